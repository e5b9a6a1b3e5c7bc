/*
 * Makes DECLARE lines callable from the x86 machine. Library texts go into one process-wide table
 * whose handles are index plus one, and each library stays open once opened. A found export is
 * bound to a trap-page entry together with its parsed signature and a prepared libffi call shape.
 * When compiled code calls that entry, serveBound reads the arguments off the guest stack as the
 * signature says, calls the native function and places the result for the guest. Shapes are shared
 * by signature text, and bindings are keyed by library, export and signature. Compiled scripts
 * first call zantLOADLIBRARY for a handle, then zantGETPROCADDRESS for a slot.
 */
#include "script/declared_functions.h"

#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "platform/x86/native_library.h"
#include "platform/files/paths.h"
#include "platform/x86/x86_machine.h"

namespace script {

using platform::GuestAddress;
using platform::NativeType;

// ---- Signatures -----------------------------------------------------------------

std::string DeclaredSignature::text() const { return paramCodes + ":" + std::to_string(resultType); }

bool DeclaredSignature::valid() const {
    // An odd number of codes fails. Each pair must be a passing code of 1 or 2 followed by a type
    // code from 1 to 7, so none is accepted only as a result type.
    if (paramCodes.size() % 2 != 0 || resultType < kDeclaredNone || resultType > kDeclaredByte) return false;
    for (std::size_t i = 0; i < paramCodes.size(); i += 2) {
        if (paramCodes[i] != '1' && paramCodes[i] != '2') return false;
        if (paramCodes[i + 1] < '1' || paramCodes[i + 1] > '7') return false;
    }
    return true;
}

bool DeclaredSignature::parse(std::string_view text, DeclaredSignature& out) {
    std::size_t colon = text.find(':');
    // Exactly one character, the result digit, must follow the colon. "2113:1" passes, while
    // "2113:" and "2113:12" fail here before any type is checked.
    if (colon == std::string_view::npos || colon + 2 != text.size()) return false;
    DeclaredSignature s;
    s.paramCodes = std::string(text.substr(0, colon));
    s.resultType = text[colon + 1] - '0';
    if (!s.valid()) return false;
    // out is written only after validation, so a failed parse leaves it as it was.
    // zantGETPROCADDRESS relies on this.
    out = std::move(s);
    return true;
}

std::uint32_t DeclaredSignature::argumentBytes() const {
    std::uint32_t n = 0;
    // For example, "2113" holds a DOUBLE and then a LONG, which take 8 + 4 = 12 bytes.
    for (int i = 0; i < parameterCount(); ++i) n += parameterType(i) == kDeclaredDouble ? 8 : 4;
    return n;
}

namespace {

// ---- Libraries ------------------------------------------------------------------

struct Library {
    std::string text;   // as the script wrote it
    std::string path;   // what was handed to the loader
    void* native = nullptr;
    std::string error;
    // Counts handles given out and not yet released. Nothing shown closes the library when the
    // count falls to zero.
    int holders = 0;
};

struct Tables {
    // Libraries are only appended, so a handle names the same entry for the life of the process.
    // handleByText maps each distinct text to its handle.
    std::vector<Library> libraries;  // handle = index + 1
    std::map<std::string, std::uint32_t> handleByText;
    // Prepared call shapes by signature text, and the bound slots by entry name.
    std::map<std::string, std::unique_ptr<platform::NativeSignature>> shapes;
    struct Bound {
        void* function = nullptr;
        DeclaredSignature signature;
        // Points at an entry of shapes, which are created once and kept.
        const platform::NativeSignature* shape = nullptr;
        void* textCopy = nullptr;  // guest buffer of a STRING result from outside guest memory
    };
    std::map<std::string, std::unique_ptr<Bound>> bound;
};

Tables& tables() {
    static Tables t;
    return t;
}

bool endsWithDll(std::string_view s) {
    if (s.size() < 4) return false;
    std::string_view e = s.substr(s.size() - 4);
    // Setting bit 0x20 lowers the letters, so ".DLL", ".Dll" and ".dll" all match.
    return e[0] == '.' && (e[1] | 0x20) == 'd' && (e[2] | 0x20) == 'l' && (e[3] | 0x20) == 'l';
}

Library* libraryOf(std::uint32_t handle) {
    auto& libs = tables().libraries;
    // Handle 0 and handles past the end of the table give nullptr.
    if (handle == 0 || handle > libs.size()) return nullptr;
    return &libs[handle - 1];
}

void tryLoad(Library& lib) {
    // A library that is already open is kept. A failed one has its path recomputed and its error
    // cleared before each new attempt.
    if (lib.native) return;
    lib.path = DeclaredLibraryPath(lib.text);
    lib.error.clear();
    lib.native = platform::openNativeLibrary(lib.path, lib.error);
}

NativeType nativeArgument(int type) {
    switch (type) {
    case kDeclaredDouble: return NativeType::Double;
    case kDeclaredString: return NativeType::Pointer;
    case kDeclaredLong: return NativeType::Int32;
    case kDeclaredInteger: return NativeType::Int16;
    case kDeclaredWord: return NativeType::UInt16;
    case kDeclaredDWord: return NativeType::UInt32;
    case kDeclaredByte: return NativeType::UInt8;
    default: return NativeType::Int32;
    }
}

NativeType nativeResult(int type) {
    switch (type) {
    case kDeclaredNone: return NativeType::Void;
    case kDeclaredDouble: return NativeType::Double;
    case kDeclaredString: return NativeType::Pointer;
    // Every integer result travels as the whole 32-bit register: the
    // generated code narrows INTEGER, WORD and BYTE itself.
    default: return NativeType::UInt32;
    }
}

const platform::NativeSignature* shapeOf(const DeclaredSignature& s) {
    auto& shapes = tables().shapes;
    // The signature text is the cache key, so every binding with the same parameter and result
    // codes shares one shape, built on first use.
    std::string key = s.text();
    auto it = shapes.find(key);
    if (it != shapes.end()) return it->second.get();
    std::vector<NativeType> args;
    for (int i = 0; i < s.parameterCount(); ++i) args.push_back(nativeArgument(s.parameterType(i)));
    auto shape = std::make_unique<platform::NativeSignature>(nativeResult(s.resultType), std::move(args));
    return shapes.emplace(key, std::move(shape)).first->second.get();
}

void serveBound(Tables::Bound& b, platform::X86Call& call) {
    const DeclaredSignature& s = b.signature;
    std::vector<platform::NativeValue> values(static_cast<std::size_t>(s.parameterCount()));
    // word counts 32-bit stack words, not parameters. For "2113" the DOUBLE reads words 0 and 1
    // and the LONG reads word 2.
    int word = 0;
    for (int i = 0; i < s.parameterCount(); ++i) {
        platform::NativeValue& v = values[static_cast<std::size_t>(i)];
        int type = s.parameterType(i);
        if (type == kDeclaredDouble) {
            v.d = call.argDouble(word);
            word += 2;
        } else if (type == kDeclaredString) {
            std::uint32_t a = call.arg(word++);
            // A guest address of 0 becomes a null host pointer; any other address is translated
            // into host memory.
            v.p = a ? platform::hostPointer(a) : nullptr;
        } else {
            // Every integer type is taken from one whole 32-bit stack word.
            v.u = call.arg(word++);
        }
    }
    platform::NativeValue r = b.shape->call(b.function, values.data());
    switch (s.resultType) {
    case kDeclaredNone: call.setResult(0); break;
    case kDeclaredDouble: call.setDoubleResult(r.d); break;
    case kDeclaredString: {
        if (!r.p) {
            call.setResult(0);
        } else if (platform::inArena(r.p)) {
            call.setResult(platform::guestAddress(r.p));
        } else {
            const char* text = static_cast<const char*>(r.p);
            std::size_t n = std::strlen(text);
            // The slot has one buffer, resized to the text plus its terminator on each call. An
            // earlier result text is therefore overwritten by the next call.
            b.textCopy = platform::arenaResize(b.textCopy, n + 1, false);
            std::memcpy(b.textCopy, text, n + 1);
            call.setResult(platform::guestAddress(b.textCopy));
        }
        break;
    }
    default: call.setResult(static_cast<std::uint32_t>(r.u)); break;
    }
}

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

}  // namespace

std::string DeclaredLibraryPath(std::string_view libraryText) {
    std::string name(libraryText);
    // For example, "Util.DLL" becomes "Util.so" before the search.
    if (endsWithDll(name)) name = name.substr(0, name.size() - 4) + ".so";
    // A slash, a backslash or a percent sign marks a folder or a placeholder, and such names go
    // only through resolvePath.
    bool hasFolder = name.find('/') != std::string::npos || name.find('\\') != std::string::npos ||
                     name.find('%') != std::string::npos;
    if (hasFolder) return platform::resolvePath(name);
    std::string local = platform::resolvePath(name);  // in the program folder, any case
    // The program-folder path is kept only when a file exists there; otherwise the bare name goes
    // to the loader.
    if (platform::fileExists(local)) return local;
    return name;
}

std::uint32_t DeclaredLibraryHandle(std::string_view libraryText) {
    Tables& t = tables();
    std::string key(libraryText);
    std::uint32_t handle;
    // A text always gets the handle it got first. A new text is appended, so its handle is the new
    // table size.
    auto it = t.handleByText.find(key);
    if (it != t.handleByText.end()) {
        handle = it->second;
    } else {
        t.libraries.push_back(Library{key, {}, nullptr, {}, 0});
        handle = static_cast<std::uint32_t>(t.libraries.size());
        t.handleByText.emplace(key, handle);
    }
    Library& lib = *libraryOf(handle);
    // Loading is retried on every call while the library is not open, and the holder count rises
    // even when the load fails.
    tryLoad(lib);
    ++lib.holders;
    return handle;
}

std::uint32_t LoadDeclaredLibrary(std::string_view libraryText) {
    std::uint32_t h = DeclaredLibraryHandle(libraryText);
    if (DeclaredLibraryLoaded(h)) return h;
    // A failed load gives back the hold just taken and answers 0, but the text keeps its handle in
    // the table.
    --libraryOf(h)->holders;
    return 0;
}

bool DeclaredLibraryLoaded(std::uint32_t handle) {
    Library* lib = libraryOf(handle);
    return lib && lib->native;
}

std::string DeclaredLibraryText(std::uint32_t handle) {
    Library* lib = libraryOf(handle);
    return lib ? lib->text : std::string();
}

std::string DeclaredLibraryError(std::uint32_t handle) {
    Library* lib = libraryOf(handle);
    return lib ? lib->error : std::string();
}

void ReleaseDeclaredLibrary(std::uint32_t handle) {
    // The count never drops below zero, and a handle outside the table is ignored.
    if (Library* lib = libraryOf(handle); lib && lib->holders > 0) --lib->holders;
}

GuestAddress DeclaredFunctionSlot(std::uint32_t handle, const std::string& exportName,
                                  const DeclaredSignature& signature) {
    Library* lib = libraryOf(handle);
    if (!lib || !lib->native || !signature.valid()) return 0;
    void* fn = platform::nativeSymbol(lib->native, exportName);
    if (!fn) return 0;
    Tables& t = tables();
    // The key joins library text, export name and signature text, so one export declared with two
    // signatures gets two slots.
    std::string entry = "dll|" + lib->text + "|" + exportName + "|" + signature.text();
    auto& machine = platform::X86Machine::instance();
    auto it = t.bound.find(entry);
    // An existing binding is reused only when the library still resolves the name to the same
    // function. Otherwise a new binding replaces it.
    if (it != t.bound.end() && it->second->function == fn) return machine.entryAddress(entry);
    auto b = std::make_unique<Tables::Bound>();
    b->function = fn;
    b->signature = signature;
    b->shape = shapeOf(signature);
    // The heap object keeps its address when the unique_ptr moves into the map, so the pointer
    // captured by the entry keeps naming this binding.
    Tables::Bound* raw = b.get();
    GuestAddress slot = machine.defineEntry(entry, signature.argumentBytes(),
                                            [raw](platform::X86Call& call) { serveBound(*raw, call); });
    if (it != t.bound.end()) {
        // The replaced binding's text buffer is freed from the arena before the binding itself is
        // destroyed.
        platform::arenaFree(it->second->textCopy);
        it->second = std::move(b);
    } else {
        t.bound.emplace(entry, std::move(b));
    }
    return slot;
}

std::string DeclaredFunctionMissingText(std::uint32_t handle, const std::string& exportName,
                                        const DeclaredSignature& signature) {
    // The checks follow DeclaredFunctionSlot's order, so the first reason that applies is the one
    // reported. When every check passes, the export itself was missing.
    Library* lib = libraryOf(handle);
    if (!lib) return "declared function " + quoted(exportName) + ": its library was not loaded";
    if (!lib->native)
        return "declared function " + quoted(exportName) + ": library " + quoted(lib->text) + " cannot be loaded (" +
               lib->error + ")";
    if (!signature.valid())
        return "declared function " + quoted(exportName) + " of library " + quoted(lib->text) +
               ": the declaration's types are not valid";
    return "declared function " + quoted(exportName) + " not found in library " + quoted(lib->text);
}

GuestAddress DeclaredFunctionSlotOrFault(std::uint32_t handle, const std::string& exportName,
                                         const DeclaredSignature& signature) {
    if (GuestAddress slot = DeclaredFunctionSlot(handle, exportName, signature)) return slot;
    Library* lib = libraryOf(handle);
    std::string message = DeclaredFunctionMissingText(handle, exportName, signature);
    // A handle outside the table gives an empty library text in the key.
    std::string libraryText = lib ? lib->text : std::string();
    // Slots are keyed by what they report, so a missing function costs one
    // slot however often its code is compiled.
    std::string entry = "dll?|" + libraryText + "|" + exportName;
    // message is captured by value, so the entry raises the text built at this call.
    return platform::X86Machine::instance().defineEntry(entry, 0, [message](platform::X86Call&) {
        throw DeclaredFunctionError(message);
    });
}

void DefineDeclaredFunctionEntries() {
    auto& m = platform::X86Machine::instance();
    // The byte counts 4 and 12 are one and three 32-bit stack words of arguments.
    m.defineEntry("zantLOADLIBRARY", 4, [](platform::X86Call& call) {
        // The argument is the guest address of the library text. The handle comes back even for a
        // library that failed to load.
        call.setResult(DeclaredLibraryHandle(platform::guestCString(call.arg(0))));
    });
    m.defineEntry("zantGETPROCADDRESS", 12, [](platform::X86Call& call) {
        std::uint32_t handle = call.arg(0);
        std::string name = platform::guestCString(call.arg(1));
        DeclaredSignature signature;
        // A signature text that cannot be read becomes the single code "x", whose odd length is
        // invalid. The call then gets a faulting slot instead of address 0; with a loaded library,
        // its message says the types are not valid.
        if (!DeclaredSignature::parse(platform::guestCString(call.arg(2)), signature)) signature.paramCodes = "x";
        call.setResult(DeclaredFunctionSlotOrFault(handle, name, signature));
    });
}

}  // namespace script
