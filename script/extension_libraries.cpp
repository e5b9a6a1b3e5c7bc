/*
 * Loads every shared object in the search folder whose name matches the extension pattern, records
 * each one's handle and entry address in a list, and closes them again at shut-down. The folder,
 * the list and the exchange buffer are file-level state shared by the four functions. A load must
 * come before the unload, which frees the buffer and drops the list, so a later load starts again
 * from nothing.
 */
#include "script/extension_libraries.h"

#include <memory>
#include <vector>

#include "platform/x86/arena.h"
#include "platform/files/file_search.h"
#include "platform/x86/native_library.h"
#include "platform/files/paths.h"

namespace script {
namespace {

std::string gFolder;
std::unique_ptr<foundation::TIMem32> gList;
char* gBuffer = nullptr;

std::string searchFolder() {
    // An empty folder falls back to the program folder; the slash is added so names can be
    // appended, e.g. "/opt/app" becomes "/opt/app/".
    std::string folder = gFolder.empty() ? platform::programFolder() : gFolder;
    if (!folder.empty() && folder.back() != '/') folder.push_back('/');
    return folder;
}

}  // namespace

void SetExtensionLibraryFolder(const std::string& folder) { gFolder = folder; }

void LoadExtensionLibraries() {
    // Allocated only while no buffer is held, so a repeated load keeps the first block.
    if (!gBuffer) gBuffer = static_cast<char*>(platform::arenaTryAllocate(kExtensionBufferChars + 1));
    const std::string folder = searchFolder();
    try {
        std::vector<platform::FoundFile> matches;
        // A non-zero code from the search ends loading with nothing added.
        if (platform::findFiles(folder + kExtensionPattern, matches) != 0) return;
        for (const platform::FoundFile& match : matches) {
            if (match.directory) continue;
            const std::string path = folder + match.name;
            std::string error;
            void* handle = platform::openNativeLibrary(path, error);
            // A library that fails to open is skipped; its error text is not used.
            if (!handle) continue;
            // Created only when the first library opens, so the list stays nullptr when none does.
            if (!gList) {
                gList = std::make_unique<foundation::TIMem32>(kExtensionListName);
                gList->elementSize = sizeof(ExtensionLibrary);
                gList->growthStep = 10;
            }
            // Asks for the element just past the last one, which adds one element to the list.
            auto* element = static_cast<ExtensionLibrary*>(gList->GetItemGrowing(gList->count));
            element->handle = reinterpret_cast<std::uintptr_t>(handle);
            element->entry = reinterpret_cast<std::uintptr_t>(platform::nativeSymbol(handle, kExtensionEntry));
        }
    } catch (const std::exception&) {
        // The libraries loaded so far stay loaded.
    }
}

void UnloadExtensionLibraries() {
    if (gList) {
        for (std::int32_t i = 0; i < gList->count; ++i)
            platform::closeNativeLibrary(
                reinterpret_cast<void*>(static_cast<std::uintptr_t>(gList->Item<ExtensionLibrary>(i)->handle)));
        gList.reset();
    }
    platform::arenaFree(gBuffer);
    gBuffer = nullptr;
}

foundation::TIMem32* ExtensionLibraryList() { return gList.get(); }

char* ExtensionExchangeBuffer() { return gBuffer; }

}  // namespace script
