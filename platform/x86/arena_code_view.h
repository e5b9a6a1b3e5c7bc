#pragma once
// A second view of the guest-memory arena (platform/x86/arena.h). Where the
// system allows, the arena is a memory file mapped twice: once at its fixed
// place for reading and writing, and once more, read-only, at another host
// address. Both show the same memory, so the view always holds what the
// arena holds; the x86 machine fetches code through it.

namespace platform {

// The view of the whole arena (maps the arena first when needed); nullptr
// when the system could not make one.
const void* arenaCodeView() noexcept;

}  // namespace platform
