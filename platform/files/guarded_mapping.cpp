#include "platform/files/guarded_mapping.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace platform {

namespace guarded_detail {
MapEntry g_maps[kMapEntries];
std::size_t g_pageSize = 4096;
}  // namespace guarded_detail

namespace {

using guarded_detail::g_maps;
using guarded_detail::kMapEntries;
using guarded_detail::MapEntry;
static_assert(std::atomic<std::uintptr_t>::is_always_lock_free && std::atomic<std::size_t>::is_always_lock_free &&
                  std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the bus-error handler reads the mapping table without locks");
struct sigaction g_previousBus {};
std::once_flag g_busOnce;

// Only system calls and lock-free atomics here: the handler may interrupt
// any code, the allocator included.
void onBus(int sig, siginfo_t* info, void* context) {
    // si_code > 0: raised by the kernel for a memory access, so si_addr is
    // the faulting address (a signal sent with kill() carries no address).
    if (info && info->si_code > 0) {
        auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
        for (auto& e : g_maps) {
            std::uintptr_t base = e.base.load(std::memory_order_acquire);
            std::size_t length = e.length.load(std::memory_order_acquire);
            if (base != 0 && address >= base && address < base + length) {
                std::uintptr_t page = address & ~(guarded_detail::g_pageSize - 1);
                void* fill = mmap(reinterpret_cast<void*>(page), guarded_detail::g_pageSize,
                                  e.protection.load(std::memory_order_acquire),
                                  MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
                if (fill == MAP_FAILED) break;
                e.cut.store(true, std::memory_order_release);
                return;
            }
        }
    }
    // Not ours: whoever handled it before, or the default action.
    if (g_previousBus.sa_flags & SA_SIGINFO) {
        if (g_previousBus.sa_sigaction) {
            g_previousBus.sa_sigaction(sig, info, context);
            return;
        }
    } else if (g_previousBus.sa_handler == SIG_IGN) {
        // Ignored before: a sent signal stays ignored; a fault cannot be
        // ignored (the kernel kills the process), so it takes the default.
        if (!info || info->si_code <= 0) return;
    } else if (g_previousBus.sa_handler != SIG_DFL) {
        g_previousBus.sa_handler(sig);
        return;
    }
    signal(SIGBUS, SIG_DFL);
    // A fault repeats when the handler returns and then takes the default
    // action; a sent signal has to be raised again to do so.
    if (!info || info->si_code <= 0) raise(sig);
}

void installBusHandler() {
    std::call_once(g_busOnce, [] {
        guarded_detail::g_pageSize = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        struct sigaction sa {};
        sa.sa_sigaction = onBus;
        sa.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGBUS, &sa, &g_previousBus);
    });
}

}  // namespace

int guardMapping(void* base, std::size_t length, int protection) {
    installBusHandler();
    for (int i = 0; i < kMapEntries; ++i) {
        std::uintptr_t expected = 0;
        if (g_maps[i].base.compare_exchange_strong(expected, reinterpret_cast<std::uintptr_t>(base))) {
            g_maps[i].cut.store(false, std::memory_order_release);
            g_maps[i].protection.store(protection, std::memory_order_release);
            g_maps[i].length.store(length, std::memory_order_release);
            return i;
        }
    }
    return -1;
}

void unguardMapping(int slot) {
    if (slot < 0 || slot >= kMapEntries) return;
    MapEntry& e = g_maps[slot];
    void* base = reinterpret_cast<void*>(e.base.load());
    std::size_t length = e.length.load();
    e.length.store(0, std::memory_order_release);
    munmap(base, length);
    e.cut.store(false);
    e.base.store(0, std::memory_order_release);
}

std::size_t pageSize() {
    installBusHandler();
    return guarded_detail::g_pageSize;
}

}  // namespace platform
