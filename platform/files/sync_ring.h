#pragma once
// Files written out and flushed by the kernel's own workers (an io_uring
// ring) rather than by threads of this process: the calling thread hands
// the work over and waits only for the answers, so writing the files out and
// waiting for the file system's commits is not done on the caller's core.
// Where the workers run is the opener's choice (Cores): a ring that works
// while the caller goes on working keeps its workers off the cores the
// calling thread may use (where the system has others), so that a process
// pinned to one core keeps it; a ring the caller only waits for lets them
// run there too, so that on a machine whose other cores are busy each answer
// does not wait for a turn on them while the caller's own core stands idle.
//
// Where the system gives no ring (an old kernel, io_uring switched off by
// the administrator, a sandbox that refuses the call) or a ring without the
// operations needed, open() says so and the caller does the work itself.
//
// A ring is used from one thread. The descriptors handed over stay open
// until their answers came (waitWriteOuts, syncEach).
#include <cstddef>
#include <cstdint>
#include <vector>

#include <linux/io_uring.h>

namespace platform {

class SyncRing {
public:
    SyncRing() = default;
    ~SyncRing();
    SyncRing(const SyncRing&) = delete;
    SyncRing& operator=(const SyncRing&) = delete;

    // Where the ring's workers may run: only on cores the calling thread
    // may not use (all of them where it may use every one), or on any.
    enum class Cores { besideCaller, any };
    // False when the system gives no ring, or one that cannot say it has
    // the write-out and sync operations.
    bool open(Cores cores);
    // Hands over the start of the write-out of each of `fds` from `first`
    // on (a head start for a later sync; it makes nothing sure) and returns
    // without waiting for it.
    void startWriteOut(const std::vector<int>& fds, std::size_t first = 0);
    // Until every write-out handed over has been started.
    void waitWriteOuts();
    // Flushes the data and size of each of `fds` to the medium, after every
    // write-out handed over before has been started (so that the files'
    // blocks are given out together and each commit of the file system's
    // journal takes many files), and returns when every sync answered.
    // Whether every file reached the medium: every file is tried, and a
    // sync the medium refused is never asked again (its error would not be
    // told twice).
    bool syncEach(const std::vector<int>& fds);

private:
    void hand(std::uint8_t opcode, int fd, std::uint64_t tag);
    void exchange(unsigned waitFor);
    void release();
    void handBacklog();
    int fd_ = -1;
    bool broken_ = false;  // the ring failed: answers not read are unknown
    io_uring_params params_{};
    void* rings_ = nullptr;
    std::size_t ringsBytes_ = 0;
    void* completions_ = nullptr;  // rings_ where the kernel maps both queues at once
    std::size_t completionsBytes_ = 0;
    io_uring_sqe* sqes_ = nullptr;
    std::size_t sqesBytes_ = 0;
    unsigned* sqTail_ = nullptr;
    unsigned sqMask_ = 0;
    unsigned* sqArray_ = nullptr;
    unsigned* cqHead_ = nullptr;
    unsigned* cqTail_ = nullptr;
    unsigned cqMask_ = 0;
    io_uring_cqe* cqes_ = nullptr;
    std::size_t unsent_ = 0;     // queued, not yet taken by the kernel
    std::size_t handed_ = 0;     // queued and not answered
    std::size_t writeOuts_ = 0;  // write-outs queued and not answered
    std::vector<int> backlog_;      // write-outs asked for, from handedBacklog_ on not handed over yet
    std::size_t handedBacklog_ = 0;
    std::vector<int> syncAnswers_;  // per file of syncEach: 0, minus an errno value, or 1 while waiting
};

}  // namespace platform
