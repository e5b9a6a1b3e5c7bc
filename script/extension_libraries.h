#pragma once
// Extension libraries: at start-up every shared object of the program folder
// named like "CMDEXT*.DLL" (any case; regular files only) is loaded by its
// full path, which runs its own initialisation, and its entry
// "ComandosDLLDireta" is looked up; at the end they are unloaded in the order
// they were loaded. No operation of the system calls the entries yet: the
// list and the exchange buffer are kept for the day one does.
#include <cstdint>
#include <string>

#include "foundation/memory_list.h"

namespace script {

inline constexpr const char* kExtensionPattern = "CMDEXT*.DLL";
inline constexpr const char* kExtensionEntry = "ComandosDLLDireta";
inline constexpr const char* kExtensionListName = "driver ddl extern";
inline constexpr std::int32_t kExtensionBufferChars = 65000;

// One element of the library list: the module handle and the entry's
// address (0 when the library has none), both 64-bit.
struct ExtensionLibrary {
    std::uint64_t handle = 0;
    std::uint64_t entry = 0;
};

// The folder searched at start-up; empty (the default) means the program folder.
void SetExtensionLibraryFolder(const std::string& folder);

// Start-up: the exchange buffer, then the libraries. A library that cannot
// be loaded is skipped silently.
void LoadExtensionLibraries();
// Shut-down: unloads the libraries in list order, frees the list and the buffer.
void UnloadExtensionLibraries();

// The list (nullptr until a library was loaded) and the exchange buffer
// (an arena block of kExtensionBufferChars characters; nullptr when not loaded).
foundation::TIMem32* ExtensionLibraryList();
char* ExtensionExchangeBuffer();

}  // namespace script
