#pragma once
// Working memory for large scratch arrays that the program writes whole
// before it reads them (the buffers of a sort). Nothing is zero-filled by
// the program: the system hands out zeroed pages anyway, and a second pass
// over tens of megabytes, with a page fault for every 4 KB, cost a first
// sort several times the sort itself. A large block is mapped on its own,
// asked for huge pages (one fault for 2 MB) and, where the system can,
// populated in one call instead of a fault per page.
#include <cstddef>

namespace platform {

class ScratchMemory {
public:
    ScratchMemory() = default;
    ~ScratchMemory();
    ScratchMemory(const ScratchMemory&) = delete;
    ScratchMemory& operator=(const ScratchMemory&) = delete;

    // At least `bytes` bytes (aligned for any scalar), keeping the block when
    // it is large enough; the contents are unspecified after a growth.
    // Throws std::bad_alloc when there is no memory.
    void* reserve(std::size_t bytes);
    std::size_t capacity() const { return capacity_; }
    // Lets the memory go (the next reserve maps afresh).
    void release() noexcept;

private:
    void* block_ = nullptr;
    std::size_t capacity_ = 0;
    bool mapped_ = false;  // by mmap (else by operator new)
};

}  // namespace platform
