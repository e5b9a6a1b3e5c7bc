/*
 * Carries out binary file operations for scripts, each reachable under two names, and keeps two
 * static sets: the handles this code opened and the subset written since opening.
 * CallBinFileBuiltin finds the operation by name, wraps its arguments in a BuiltinCall, lets
 * declare settle how many results it has, then run dispatches and leaves any result in retorno.
 * Every operation except Open and Unpack first checks its handle against the open set, so handles
 * not opened here are refused. Close and FinalizeBinFileBuiltinsUnit sync only the written handles
 * before closing them.
 */
#include "script/binfile_builtins.h"

#include <set>
#include <unordered_map>

#include "foundation/translation.h"
#include "foundation/zip_package.h"
#include "platform/files/durable_sync.h"
#include "platform/files/file_handle.h"
#include "platform/files/paths.h"
#include "script/builtin_call.h"
#include "script/builtin_families.h"
#include "script/memory_blocks.h"

namespace script {
namespace {

enum class Op { Open, Read, Write, BlockRead, BlockWrite, Position, Size, Close, Unpack };

// The lookup is exact, so a name must arrive in the same case as written here.
const std::unordered_map<std::string, Op>& names() {
    static const std::unordered_map<std::string, Op> table = {
        {"ARQUIVOBIN.ABRE", Op::Open},          {"FILE.OPEN", Op::Open},
        {"ARQUIVOBIN.LE", Op::Read},            {"FILE.READ", Op::Read},
        {"ARQUIVOBIN.GRAVA", Op::Write},        {"FILE.WRITE", Op::Write},
        {"ARQUIVOBIN.LEBLOCO", Op::BlockRead},  {"FILE.BLOCKREAD", Op::BlockRead},
        {"ARQUIVOBIN.GRAVABLOCO", Op::BlockWrite}, {"FILE.BLOCKWRITE", Op::BlockWrite},
        {"ARQUIVOBIN.POSICAO", Op::Position},   {"FILE.POSITION", Op::Position},
        {"ARQUIVOBIN.TAMANHO", Op::Size},       {"FILE.SIZE", Op::Size},
        {"ARQUIVOBIN.FECHA", Op::Close},        {"FILE.CLOSE", Op::Close},
        {"ARQUIVOBIN.DESCOMPACTA", Op::Unpack}, {"FILE.UNPACK", Op::Unpack},
    };
    return table;
}

// The handles this family opened and has not closed.
std::set<int>& openHandles() {
    static std::set<int> handles;
    return handles;
}

// The open handles written since they were opened: synced when closed.
std::set<int>& writtenHandles() {
    static std::set<int> handles;
    return handles;
}

// The handle of argument 1 (-1 when it is no integer), and whether it is one
// of ours.
std::int32_t handleArg(const BuiltinCall& c) { return c.intArg(1, -1); }
// Negative values, including the -1 that handleArg gives for a non-integer argument, are never
// accepted.
bool accepted(std::int32_t handle) { return handle >= 0 && openHandles().count(handle) != 0; }

std::string resolveName(const std::string& name) { return platform::resolveFilePath(name, platform::currentFolder()); }

void open(BuiltinCall& c) {
    std::string path = resolveName(c.arg(1));
    // A refused access yields 0, while a failed open yields kFailedFileHandle.
    if (!foundation::ConfirmOutsideAccess(path)) {
        c.retorno = 0;
        return;
    }
    int handle = platform::openOrCreateFileHandle(path);
    if (handle < 0) {
        c.retorno = kFailedFileHandle;
        return;
    }
    openHandles().insert(handle);
    c.retorno = handle;
}

// Moves `count` bytes between the file and the memory at `address` when the
// range lies in one registered block; the bytes moved, else 0.
double blockTransfer(const BuiltinCall& c, bool reading) {
    std::int32_t handle = handleArg(c);
    std::int32_t count = c.intArg(3, 0);
    auto address = static_cast<GuestAddress>(c.intArg(2, 0));
    // The whole range from address to address+count must lie in one registered block, so the host
    // pointer covers every byte moved; a count of 0 or less returns 0 without touching the file.
    if (!accepted(handle) || count <= 0 || !RangeInRegisteredBlock(address, count)) return 0;
    void* memory = platform::hostPointer(address);
    // The handle is marked before the write, so even a failed or partial write is synced at close.
    if (!reading) writtenHandles().insert(handle);
    std::int64_t moved = reading ? platform::readFileHandle(handle, memory, count)
                                 : platform::writeFileHandle(handle, memory, count);
    // A negative result from the platform call is reported as 0 bytes.
    return moved < 0 ? 0 : static_cast<double>(moved);
}

void unpack(const BuiltinCall& c) {
    // Only one to three arguments are handled; any other count does nothing.
    if (c.np < 1 || c.np > 3) return;
    std::string archive = c.arg(1);
    // An archive name with no folder is taken from kPackageFolder under the program folder; one
    // with a folder is resolved against the current folder.
    archive = platform::folderPart(archive).empty()
                  ? platform::resolveFilePath(std::string(kPackageFolder) + archive, platform::programFolder())
                  : resolveName(archive);
    // With one argument the files go next to the archive; a third argument is the file pattern,
    // otherwise every file is extracted.
    std::string folder = c.np == 1 ? platform::folderPart(archive) : resolveName(c.arg(2));
    foundation::ExtractPackage(archive, folder, c.np == 3 ? c.arg(3) : "*.*");
}

void run(BuiltinCall& c, Op op) {
    // Read for every operation, but Open and Unpack never use it, since their first argument is a
    // name.
    std::int32_t handle = handleArg(c);
    switch (op) {
        case Op::Open: open(c); break;
        case Op::Read: {
            unsigned char byte = 0;
            // A byte 0..255 on success; -1 for a refused handle or when no byte could be read.
            c.retorno = accepted(handle) && platform::readFileHandle(handle, &byte, 1) == 1 ? byte : -1;
            break;
        }
        case Op::Write: {
            if (!accepted(handle)) {
                c.retorno = -1;
                break;
            }
            // Only the low 8 bits are written: 0x1FF writes 0xFF.
            auto byte = static_cast<unsigned char>(c.intArg(2, 0) & 0xFF);
            writtenHandles().insert(handle);
            platform::writeFileHandle(handle, &byte, 1);
            break;
        }
        case Op::BlockRead: c.retorno = blockTransfer(c, true); break;
        case Op::BlockWrite: c.retorno = blockTransfer(c, false); break;
        case Op::Position:
            if (accepted(handle)) platform::seekFileHandle(handle, c.intArg(2, -1), platform::SeekOrigin::Start);
            break;
        case Op::Size:
            // The offset returned by seeking to the end is the file size, and the file position
            // stays at the end afterwards.
            c.retorno = accepted(handle)
                            ? static_cast<double>(platform::seekFileHandle(handle, 0, platform::SeekOrigin::End))
                            : -1;
            break;
        case Op::Close:
            if (accepted(handle)) {
                // What the script wrote reaches the medium at the close (one
                // sync per file, not per byte).
                if (writtenHandles().erase(handle) != 0) (void)platform::syncFile(handle);
                platform::closeFileHandle(handle);
                openHandles().erase(handle);
            }
            break;
        case Op::Unpack: unpack(c); break;
    }
}

}  // namespace

bool CallBinFileBuiltin(void*, const std::string& nome, std::int32_t& operacao, std::int32_t& tipo, std::int32_t np,
                        std::string& entrada, double& retorno, foundation::ScriptParamBlock* p, bool& perg,
                        bool& resp) {
    auto it = names().find(nome);
    // Names outside this family return false without touching any argument.
    if (it == names().end()) return false;
    const Op op = it->second;
    BuiltinCall c{nome, operacao, tipo, np, entrada, retorno, p, perg, resp};
    // These four produce no value, so declare gets 0 for them and 1 for the rest; when declare
    // reports true the call ends without running the operation.
    const bool statement = op == Op::Write || op == Op::Position || op == Op::Close || op == Op::Unpack;
    if (c.declare(0, statement ? 0 : 1)) return true;
    run(c, op);
    return true;
}

void InitBinFileBuiltinsUnit() { SetBuiltinFamily(FamilyKind::BinFile, &CallBinFileBuiltin); }

void FinalizeBinFileBuiltinsUnit() {
    // Handles left open by the script are closed here, the written ones synced first, and both
    // sets emptied.
    for (int handle : openHandles()) {
        if (writtenHandles().count(handle) != 0) (void)platform::syncFile(handle);
        platform::closeFileHandle(handle);
    }
    openHandles().clear();
    writtenHandles().clear();
}

}  // namespace script
