/*
 * Exercises a local message channel between processes over Unix stream sockets. A ChannelWindow
 * binds a socket named after its class in channelFolder(), which the fixture points at a fresh
 * temporary XDG_RUNTIME_DIR. serve answers a waiting connection by passing a complete frame to a
 * handler and writing back its result. sendChannelMessage connects by class name, writes the frame
 * and waits for a result within its timeout. A request frame is a little-endian message and
 * lParam, a flag byte, a length byte and the text, while a result frame is the flag, the length
 * and the text.
 */
#include "platform/processes/local_channel.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <thread>

#include "tests/support/bounded_child.h"
#include "tests/support/random_damage.h"
#include "tests/support/test_paths.h"

using namespace platform;

namespace {

// Points the channel at a fresh private folder for one test.
class LocalChannel : public ::testing::Test {
protected:
    // Saves the old value, and whether it was set at all, so TearDown can put back an empty value
    // or remove the variable.
    void SetUp() override {
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        saved_ = old ? old : "";
        hadOld_ = old != nullptr;
        folder = testing_support::makeTempFolder("chan");
        // Drops the trailing slash makeTempFolder leaves, so folder compares equal to
        // channelFolder() and joins names with '/'.
        folder.pop_back();
        ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    }
    void TearDown() override {
        if (hadOld_) ::setenv("XDG_RUNTIME_DIR", saved_.c_str(), 1);
        else ::unsetenv("XDG_RUNTIME_DIR");
    }
    std::string folder;

private:
    std::string saved_;
    bool hadOld_ = false;
};

// Serves a window on its own thread until stopped.
class Server {
public:
    // Polls with a 20 ms timeout, so a stop request is seen within about that time, and calls
    // serve only when a connection is waiting. The window is captured by reference and must
    // outlive the server.
    Server(ChannelWindow& w, ChannelWindow::Handler h) : thread_([this, &w, h] {
        while (!stop_) {
            pollfd p{w.fd(), POLLIN, 0};
            if (::poll(&p, 1, 20) > 0) w.serve(h);
        }
    }) {}
    // Joining is required here, because destroying a joinable std::thread ends the program.
    ~Server() {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A socket file nobody listens on, as a program that died leaves it.
void makeStaleSocket(const std::string& path) {
    // Binding creates the socket file, and closing without unlinking leaves it with nothing
    // listening. The zeroed address keeps sun_path null-terminated, since at most its size minus
    // one byte is copied.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    path.copy(addr.sun_path, sizeof addr.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
}

TEST_F(LocalChannel, MessageAndResultTravelWhole) {
    ChannelWindow window("TWIN");
    // A window's socket is its class name inside the channel folder.
    EXPECT_EQ(window.socketPath(), folder + "/TWIN");
    std::vector<ChannelMessage> seen;
    Server server(window, [&](const ChannelMessage& m) {
        seen.push_back(m);
        ChannelResult r;
        if (m.hasText) {
            r.hasText = true;
            r.text = m.text == "long" ? std::string(400, 'L') : "re:" + m.text;
        }
        return r;
    });

    // Text crosses with embedded nul and 0xFF bytes intact, and a message without text gets a
    // result without text. Results over 255 bytes are cut: the 400-byte answer to "long" arrives
    // as 255 L, and "re:" plus 255 m (258 bytes) keeps 252 m.
    struct Case {
        ChannelMessage message;
        ChannelStatus status;
        bool hasText;
        std::string text;
    } cases[] = {
        {{0x0403, 771, true, std::string("a\0b\xFF", 4)}, ChannelStatus::Answered, true, std::string("re:a\0b\xFF", 7)},
        {{0x0400, 7, false, ""}, ChannelStatus::Answered, false, ""},
        {{0x0403, 771, true, "long"}, ChannelStatus::Answered, true, std::string(255, 'L')},
        {{0x0403, 771, true, std::string(255, 'm')}, ChannelStatus::Answered, true, "re:" + std::string(252, 'm')},  // cut
    };
    for (const Case& c : cases) {
        ChannelResult r;
        EXPECT_EQ(sendChannelMessage("TWIN", c.message, r, 1000), c.status);
        EXPECT_EQ(r.hasText, c.hasText);
        EXPECT_EQ(r.text, c.text);
    }
    // The handler was called once per message, with the number fields and no-text flag as sent.
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[1].message, 0x0400u);
    EXPECT_EQ(seen[1].lParam, 7u);
    EXPECT_FALSE(seen[1].hasText);

    ChannelResult r;
    // 256 bytes no longer fits the one-byte length, so sending throws instead of cutting the text.
    ChannelMessage tooLong{0x0403, 771, true, std::string(256, 'x')};
    EXPECT_THROW(sendChannelMessage("TWIN", tooLong, r, 1000), std::length_error);
    // A class with no socket, or a name reaching out of the folder, finds no window.
    EXPECT_EQ(sendChannelMessage("OTHER", ChannelMessage{}, r, 1000), ChannelStatus::NoWindow);
    EXPECT_EQ(sendChannelMessage("../TWIN", ChannelMessage{}, r, 1000), ChannelStatus::NoWindow);
}

// Only one live window per class: a second one throws, and the first keeps its socket until its
// destructor removes it.
TEST_F(LocalChannel, OneWindowPerClassAndNothingLeftBehind) {
    {
        ChannelWindow first("TFTS");
        EXPECT_THROW(ChannelWindow second("TFTS"), std::runtime_error);
        EXPECT_TRUE(std::filesystem::exists(folder + "/TFTS"));  // the live one keeps its socket
    }
    EXPECT_FALSE(std::filesystem::exists(folder + "/TFTS"));

    // A program that died left its socket: no window answers, and a new one takes its place.
    makeStaleSocket(folder + "/TFTS");
    ChannelResult r;
    EXPECT_EQ(sendChannelMessage("TFTS", ChannelMessage{}, r, 1000), ChannelStatus::NoWindow);
    {
        ChannelWindow again("TFTS");
        Server server(again, [](const ChannelMessage&) { return ChannelResult{true, "ok"}; });
        EXPECT_EQ(sendChannelMessage("TFTS", ChannelMessage{}, r, 1000), ChannelStatus::Answered);
        EXPECT_EQ(r.text, "ok");
    }
    // Once the window is gone the folder holds nothing, stale file included.
    EXPECT_TRUE(std::filesystem::is_empty(folder));

    // A file of another kind under that name is never removed.
    std::FILE* f = std::fopen((folder + "/TFTS").c_str(), "w");
    std::fclose(f);
    EXPECT_EQ(sendChannelMessage("TFTS", ChannelMessage{}, r, 1000), ChannelStatus::NoWindow);
    EXPECT_THROW(ChannelWindow("TFTS"), std::runtime_error);
    EXPECT_TRUE(std::filesystem::is_regular_file(folder + "/TFTS"));
}

// channelFolder uses XDG_RUNTIME_DIR only when it is an absolute folder others cannot enter.
// Otherwise it falls back to a per-user folder under /tmp, which exists with mode 0700 after the
// call.
TEST_F(LocalChannel, RuntimeFolderMustBePrivate) {
    EXPECT_EQ(channelFolder(), folder);
    ::chmod(folder.c_str(), 0755);  // others may enter: not used
    std::string fallback = "/tmp/bb-runtime-" + std::to_string(::geteuid());
    EXPECT_EQ(channelFolder(), fallback);
    struct stat st;
    ASSERT_EQ(::lstat(fallback.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(channelFolder(), fallback);
    ::setenv("XDG_RUNTIME_DIR", "relative/folder", 1);
    EXPECT_EQ(channelFolder(), fallback);
}

TEST_F(LocalChannel, WindowOfAnotherUserIsRefused) {
    // Root is needed to make the peer run as uid and gid 65534.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a peer as another user";
    std::string path = folder + "/TFTS";
    int ready[2];
    // The child writes one byte here once it listens, so the send below cannot come before listen.
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The peer: binds where the user's windows live, then listens as "nobody".
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        path.copy(addr.sun_path, sizeof addr.sun_path - 1);
        // setgid must come before setuid, since after setuid drops root the process may no longer
        // change its group. Exit codes 100 and 101 mark setup failures, apart from 1 for a
        // received byte.
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::setgid(65534) != 0 ||
            ::setuid(65534) != 0 || ::listen(fd, 4) != 0)
            ::_exit(100);
        char byte = 1;
        if (::write(ready[1], &byte, 1) != 1) ::_exit(101);
        int c = ::accept(fd, nullptr, nullptr);
        char buf[300];
        ssize_t total = 0, n;
        // Reads until the sender closes or 2 s pass without data, counting every byte that
        // arrives.
        pollfd p{c, POLLIN, 0};
        while (::poll(&p, 1, 2000) > 0 && (n = ::read(c, buf, sizeof buf)) > 0) total += n;
        ::_exit(total > 0 ? 1 : 0);  // 0: not one byte of the message reached it
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(testing_support::readWithin(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ChannelResult r;
    ChannelMessage m{0x0403, 771, true, "PLANILHA.LINHA"};
    // The sender refuses a window owned by another user before writing any of the message, which
    // the child's exit status 0 confirms.
    EXPECT_EQ(sendChannelMessage("TFTS", m, r, 1000), ChannelStatus::Refused);
    EXPECT_FALSE(r.hasText);
    int status = 0;
    status = testing_support::waitForChild(child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ::unlink(path.c_str());
}

}  // namespace

namespace {

// A well-formed frame: 4 + 4 bytes of numbers, a flag 0 or 1, a length and its text.
std::string channelFrame(std::uint32_t message, std::uint32_t lParam, bool hasText, const std::string& text) {
    // Numbers go least significant byte first. Only the low byte of the text's size is stored, and
    // callers here pass at most 39 bytes.
    std::string f;
    for (std::uint32_t v : {message, lParam})
        for (int i = 0; i < 4; ++i) f.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    f.push_back(hasText ? 1 : 0);
    f.push_back(static_cast<char>(text.size()));
    return f + text;
}

// Connects to a socket path, returning -1 after closing the socket if nothing accepts.
int connectTo(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    path.copy(addr.sun_path, sizeof addr.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Collects everything received until the peer closes or recv fails.
std::string readToEnd(int fd) {
    std::string out;
    char buf[512];
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    return out;
}

}  // namespace

// Damaged frames from a peer, both ways: the handler sees only complete
// frames, and a caller gets an answer only from a complete result.
TEST_F(LocalChannel, DamagedFramesAreRefusedBothWays) {
    // A fixed seed repeats the same damaged frames on every run.
    std::mt19937 gen(606);
    const int rounds = testing_support::fuzzRounds(100);
    {
        ChannelWindow window("FuzzWindow");
        for (int round = 0; round < rounds; ++round) {
            const std::string valid = channelFrame(gen(), gen(), gen() % 2, testing_support::randomBytes(gen, gen() % 40));
            // The damage draws on bytes that include both valid flag values, 0 and 1, and the
            // largest length, 0xFF.
            const std::string sent = testing_support::damageBytes(gen, valid, std::string("\0\1\2\xFF", 4), 3);
            int client = connectTo(window.socketPath());
            ASSERT_GE(client, 0);
            ASSERT_EQ(::send(client, sent.data(), sent.size(), MSG_NOSIGNAL), static_cast<ssize_t>(sent.size()));
            ::shutdown(client, SHUT_WR);
            int calls = 0;
            ChannelMessage seen;
            window.serve([&](const ChannelMessage& m) {
                ++calls;
                seen = m;
                return ChannelResult{true, "ok"};
            }, 200);
            const std::string reply = readToEnd(client);
            ::close(client);
            // A frame is complete when its 10 header bytes are there, the flag byte is 0 or 1, and
            // the length byte's worth of text follows; extra bytes are allowed. For example,
            // length 5 in a 12-byte frame needs 15 bytes, so the handler is never called and
            // nothing is written back.
            const bool complete = sent.size() >= 10 && (sent[8] == 0 || sent[8] == 1) &&
                                  sent.size() >= 10u + static_cast<unsigned char>(sent[9]);
            ASSERT_EQ(calls, complete ? 1 : 0) << round;
            if (!complete) {
                ASSERT_EQ(reply, "") << round;
                continue;
            }
            // The handler's result, framed as flag 1, length 2 and the text.
            ASSERT_EQ(reply, std::string("\1\2ok", 4)) << round;
            // The text is compared only for a frame flagged as carrying text.
            ASSERT_EQ(seen.hasText, sent[8] == 1);
            if (seen.hasText) {
                ASSERT_EQ(seen.text, sent.substr(10, static_cast<unsigned char>(sent[9])));
            }
        }
    }
    // A fake window that answers with damaged results.
    const std::string path = channelSocketPath("FuzzFake");
    // A plain listener at the path a window of that class would use, answering each connection
    // itself.
    int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    path.copy(addr.sun_path, sizeof addr.sun_path - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    for (int round = 0; round < rounds; ++round) {
        // A valid result frame: a flag byte of 0 or 1, then the length byte and text taken from a
        // request frame after its first 9 bytes.
        const std::string valid = std::string(1, static_cast<char>(gen() % 2)) +
                                  channelFrame(0, 0, false, testing_support::randomBytes(gen, gen() % 40)).substr(9);
        const std::string reply = testing_support::damageBytes(gen, valid, std::string("\0\1\2\xFF", 4), 3);
        std::thread fake([&] {
            int c = ::accept(listener, nullptr, nullptr);
            if (c < 0) return;
            // The request has no text, so it is exactly 10 bytes, and MSG_WAITALL reads it whole
            // before the reply goes out.
            char request[10];
            ::recv(c, request, sizeof request, MSG_WAITALL);
            ::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
            ::close(c);
        });
        // Preset, so the answered fields checked below must come from the reply.
        ChannelResult result{true, "left over"};
        const ChannelStatus status = sendChannelMessage("FuzzFake", ChannelMessage{7, 8, false, ""}, result, 1000);
        fake.join();
        // Complete means two header bytes, a flag of 0 or 1, and the whole text; anything else is
        // reported as Failed.
        const bool complete = reply.size() >= 2 && (reply[0] == 0 || reply[0] == 1) &&
                              reply.size() >= 2u + static_cast<unsigned char>(reply[1]);
        ASSERT_EQ(status, complete ? ChannelStatus::Answered : ChannelStatus::Failed) << round;
        if (complete) {
            ASSERT_EQ(result.hasText, reply[0] == 1);
            // A result flagged without text has empty text even when its length byte is not zero.
            ASSERT_EQ(result.text, result.hasText ? reply.substr(2, static_cast<unsigned char>(reply[1])) : "");
        }
    }
    ::close(listener);
    ::unlink(path.c_str());
}
