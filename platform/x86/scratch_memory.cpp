#include "platform/x86/scratch_memory.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace platform {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Below this a block comes from the allocator: too small for a huge page.
constexpr std::size_t kMapFrom = kHugePage;

// `bytes` (a multiple of kHugePage) mapped at a huge-page boundary, so that
// every 2 MB of it can be one huge page; nullptr when the system has none.
void* mapAligned(std::size_t bytes) {
    const std::size_t span = bytes + kHugePage;
    void* raw = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
    if (aligned > start) ::munmap(raw, aligned - start);
    const std::uintptr_t end = start + span, used = aligned + bytes;
    if (end > used) ::munmap(reinterpret_cast<void*>(used), end - used);
    auto* block = reinterpret_cast<void*>(aligned);
    // Advice only: without it (or where it is unknown) the block still works.
    ::madvise(block, bytes, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
    ::madvise(block, bytes, MADV_POPULATE_WRITE);
#endif
    return block;
}

}  // namespace

ScratchMemory::~ScratchMemory() { release(); }

void ScratchMemory::release() noexcept {
    if (!block_) return;
    if (mapped_)
        ::munmap(block_, capacity_);
    else
        ::operator delete[](block_);
    block_ = nullptr;
    capacity_ = 0;
    mapped_ = false;
}

void* ScratchMemory::reserve(std::size_t bytes) {
    if (bytes <= capacity_ && block_) return block_;
    if (bytes > (std::size_t{1} << 62)) throw std::bad_alloc();
    release();
    if (bytes >= kMapFrom) {
        const std::size_t rounded = (bytes + kHugePage - 1) & ~(kHugePage - 1);
        if (void* block = mapAligned(rounded)) {
            block_ = block;
            capacity_ = rounded;
            mapped_ = true;
            return block_;
        }
    }
    block_ = ::operator new[](bytes == 0 ? 1 : bytes);
    capacity_ = bytes;
    return block_;
}

}  // namespace platform
