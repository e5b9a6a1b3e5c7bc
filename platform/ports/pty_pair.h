#pragma once
// A pseudo-terminal pair: a serial line whose far end the program holds. The
// slave side (a character device under /dev/pts) opens like any serial port;
// what is written to the master arrives there, and what the port sends can
// be read from the master. Tests use it as a real serial port with a peer.
#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

class PtyPair {
public:
    // Opens the master and unlocks the slave; ok() tells whether it worked.
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool ok() const { return master_ >= 0; }
    // The slave's device path ("/dev/pts/N").
    const std::string& slavePath() const { return slavePath_; }
    // Sends bytes towards the slave; false when not all of them went.
    bool send(std::string_view bytes);
    // What the slave side sent: waits at most `timeoutMs` for the first byte,
    // then takes bytes until `count` have come or none follows within
    // `timeoutMs`.
    std::string receive(std::size_t count, int timeoutMs);
    // Closes the master: the slave side sees its line hang up.
    void closeMaster();

private:
    int master_ = -1;
    std::string slavePath_;
};

}  // namespace platform
