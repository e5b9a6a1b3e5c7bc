#include "platform/files/sync_ring.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/files/durable_sync.h"

namespace platform {

namespace {

// Operations handed over and not answered at most: the completion queue,
// twice as large, never overflows. Write-outs beyond it wait in the ring's
// backlog (the caller is not held up for them).
constexpr unsigned kRingEntries = 1024;
// Syncs the kernel's workers run at once, also on a machine of few cores
// (where the kernel would give four a core). Each sync ends in a flush of the
// disk's cache, and the block layer sends the flushes asked for while one is
// on its way as one: the more syncs wait at once, the fewer flushes and the
// fewer rounds. 10,000 files of 2 KiB on a virtual disk with a write-back
// cache and no journal: 128 synced them in 128 ms where 32 took 160 to 190;
// 256 did no better. Workers mostly wait for the disk.
constexpr unsigned kWorkers = 128;
// The tag of a write-out's answer; a sync's is the file's index.
constexpr std::uint64_t kWriteOutTag = ~std::uint64_t{0};

template <typename T>
T* at(void* base, std::uint32_t offset) {
    return reinterpret_cast<T*>(static_cast<char*>(base) + offset);
}

void* mapRing(int fd, std::size_t bytes, off_t what) {
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, what);
    return p == MAP_FAILED ? nullptr : p;
}

// The kernel's workers placed: on every core, or on the cores the calling
// thread may not use where there are any (a mask the system refuses leaves
// them where they were).
void placeWorkers(int ringFd, SyncRing::Cores cores) {
    cpu_set_t mine, allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof mine, &mine) != 0) return;
    const long count = ::sysconf(_SC_NPROCESSORS_ONLN);
    for (long c = 0; c < count && c < CPU_SETSIZE; ++c)
        if (cores == SyncRing::Cores::any || !CPU_ISSET(static_cast<int>(c), &mine)) CPU_SET(static_cast<int>(c), &allowed);
    if (CPU_COUNT(&allowed) == 0) return;
    (void)::syscall(__NR_io_uring_register, ringFd, IORING_REGISTER_IOWQ_AFF, &allowed, sizeof allowed);
}

// A kernel that cannot say which operations it has is not trusted with
// them: one it lacked would answer as a file with nothing to sync.
bool supportsSyncs(int ringFd) {
    constexpr unsigned kOps = 256;
    std::vector<unsigned char> buffer(sizeof(io_uring_probe) + kOps * sizeof(io_uring_probe_op), 0);
    auto* probe = reinterpret_cast<io_uring_probe*>(buffer.data());
    if (::syscall(__NR_io_uring_register, ringFd, IORING_REGISTER_PROBE, probe, kOps) < 0) return false;
    for (const unsigned op : {IORING_OP_SYNC_FILE_RANGE, IORING_OP_FSYNC})
        if (op > probe->last_op || !(probe->ops[op].flags & IO_URING_OP_SUPPORTED)) return false;
    return true;
}

}  // namespace

SyncRing::~SyncRing() {
    // Write-outs may still be on their way: their answers are not wanted,
    // and closing the ring does not stop them.
    release();
}

void SyncRing::release() {
    if (sqes_) ::munmap(sqes_, sqesBytes_);
    if (completions_ && completions_ != rings_) ::munmap(completions_, completionsBytes_);
    if (rings_) ::munmap(rings_, ringsBytes_);
    if (fd_ >= 0) ::close(fd_);
    sqes_ = nullptr;
    completions_ = rings_ = nullptr;
    fd_ = -1;
}

bool SyncRing::open(Cores cores) {
    if (fd_ >= 0) return true;
    fd_ = static_cast<int>(::syscall(__NR_io_uring_setup, kRingEntries, &params_));
    if (fd_ < 0) return false;
    const io_sqring_offsets& sq = params_.sq_off;
    const io_cqring_offsets& cq = params_.cq_off;
    ringsBytes_ = sq.array + params_.sq_entries * sizeof(unsigned);
    completionsBytes_ = cq.cqes + params_.cq_entries * sizeof(io_uring_cqe);
    const bool single = (params_.features & IORING_FEAT_SINGLE_MMAP) != 0;
    if (single && completionsBytes_ > ringsBytes_) ringsBytes_ = completionsBytes_;
    rings_ = mapRing(fd_, ringsBytes_, IORING_OFF_SQ_RING);
    completions_ = single ? rings_ : mapRing(fd_, completionsBytes_, IORING_OFF_CQ_RING);
    sqesBytes_ = params_.sq_entries * sizeof(io_uring_sqe);
    sqes_ = static_cast<io_uring_sqe*>(mapRing(fd_, sqesBytes_, IORING_OFF_SQES));
    if (!rings_ || !completions_ || !sqes_ || !supportsSyncs(fd_)) {
        release();
        return false;
    }
    sqTail_ = at<unsigned>(rings_, sq.tail);
    sqMask_ = *at<unsigned>(rings_, sq.ring_mask);
    sqArray_ = at<unsigned>(rings_, sq.array);
    cqHead_ = at<unsigned>(completions_, cq.head);
    cqTail_ = at<unsigned>(completions_, cq.tail);
    cqMask_ = *at<unsigned>(completions_, cq.ring_mask);
    cqes_ = at<io_uring_cqe>(completions_, cq.cqes);
    unsigned workers[2] = {kWorkers, 0};  // bounded work (files); 0 keeps the other kind's
    (void)::syscall(__NR_io_uring_register, fd_, IORING_REGISTER_IOWQ_MAX_WORKERS, workers, 2);
    placeWorkers(fd_, cores);
    return true;
}

// Submits what is queued and reads the answers there are, after waiting for
// `waitFor` of them (at most as many as the kernel took and has not
// answered).
void SyncRing::exchange(unsigned waitFor) {
    while (unsent_ > 0) {
        const long sent = ::syscall(__NR_io_uring_enter, fd_, static_cast<unsigned>(unsent_), 0u, 0u, nullptr, 0);
        if (sent > 0) {
            unsent_ -= static_cast<std::size_t>(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0 && errno != EAGAIN && errno != EBUSY) {
            broken_ = true;
            return;
        }
        break;  // answers to read first
    }
    const std::size_t taken = handed_ - unsent_;
    waitFor = static_cast<unsigned>(std::min<std::size_t>(waitFor, taken));
    while (waitFor > 0) {
        const long r = ::syscall(__NR_io_uring_enter, fd_, 0u, waitFor, IORING_ENTER_GETEVENTS, nullptr, 0);
        if (r >= 0) break;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EBUSY) {
            broken_ = true;
            return;
        }
        break;
    }
    unsigned head = *cqHead_;
    const unsigned tail = __atomic_load_n(cqTail_, __ATOMIC_ACQUIRE);
    for (; head != tail; ++head) {
        const io_uring_cqe& cqe = cqes_[head & cqMask_];
        --handed_;
        if (cqe.user_data == kWriteOutTag)
            --writeOuts_;
        else if (cqe.user_data < syncAnswers_.size())
            syncAnswers_[cqe.user_data] = cqe.res;
    }
    __atomic_store_n(cqHead_, head, __ATOMIC_RELEASE);
}

void SyncRing::hand(std::uint8_t opcode, int fd, std::uint64_t tag) {
    // Room made a quarter of the ring at a time: each wake of this thread
    // reads many answers.
    while (!broken_ && handed_ >= params_.sq_entries) exchange(params_.sq_entries / 4);
    if (broken_) return;
    const unsigned tail = *sqTail_;  // only this thread moves it
    const unsigned slot = tail & sqMask_;
    io_uring_sqe& sqe = sqes_[slot];
    std::memset(&sqe, 0, sizeof sqe);
    sqe.opcode = opcode;
    sqe.fd = fd;
    sqe.user_data = tag;
    if (opcode == IORING_OP_SYNC_FILE_RANGE) sqe.sync_range_flags = SYNC_FILE_RANGE_WRITE;  // off 0, len 0: all of it
    sqArray_[slot] = slot;
    __atomic_store_n(sqTail_, tail + 1, __ATOMIC_RELEASE);
    ++unsent_;
    ++handed_;
}

void SyncRing::startWriteOut(const std::vector<int>& fds, std::size_t first) {
    for (std::size_t i = first; i < fds.size(); ++i) backlog_.push_back(fds[i]);
    handBacklog();
}

// Hands over what the backlog holds while the ring has room, without waiting.
void SyncRing::handBacklog() {
    while (!broken_ && handedBacklog_ < backlog_.size()) {
        if (handed_ >= params_.sq_entries) {
            exchange(0);
            if (handed_ >= params_.sq_entries) break;
        }
        hand(IORING_OP_SYNC_FILE_RANGE, backlog_[handedBacklog_++], kWriteOutTag);
        ++writeOuts_;
    }
    if (unsent_ > 0 && !broken_) exchange(0);
    if (handedBacklog_ == backlog_.size()) {
        backlog_.clear();
        handedBacklog_ = 0;
    }
}

void SyncRing::waitWriteOuts() {
    for (handBacklog(); !broken_ && (writeOuts_ > 0 || !backlog_.empty()); handBacklog())
        exchange(static_cast<unsigned>(backlog_.empty() ? writeOuts_ : std::min<std::size_t>(writeOuts_, params_.sq_entries / 4)));
}

bool SyncRing::syncEach(const std::vector<int>& fds) {
    waitWriteOuts();
    syncAnswers_.assign(fds.size(), 1);
    for (std::size_t i = 0; i < fds.size() && !broken_; ++i) hand(IORING_OP_FSYNC, fds[i], i);
    while (handed_ > 0 && !broken_) exchange(static_cast<unsigned>(handed_));  // woken once, by the last answer
    bool ok = !broken_;
    for (std::size_t i = 0; i < fds.size(); ++i) {
        const int answer = syncAnswers_[i];
        if (answer == 0) continue;
        const int error = -answer;
        if (answer > 0) {
            ok = false;  // handed over before the ring failed, perhaps run: its answer is lost
            continue;
        }
        if (error == ECANCELED || error == EAGAIN || error == EINTR) {
            // Never run (the kernel had no worker for it): synced here.
            if (!syncFile(fds[i])) ok = false;
            continue;
        }
        // As syncFile: a file system that keeps nothing to sync loses nothing.
        if (error != EINVAL && error != EROFS && error != ENOTSUP) ok = false;
    }
    syncAnswers_.clear();
    return ok;
}

}  // namespace platform
