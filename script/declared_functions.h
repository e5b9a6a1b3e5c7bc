#pragma once
// Declared library functions: what a DECLARE line of an event script or a
// formula program names (a library, an exported function, its parameter and
// result types) made callable from code running in the x86 machine.
//
// Libraries. A library text from a script maps to a Linux shared object by one
// rule (DeclaredLibraryPath): a name ending in ".dll" (any case) ends in ".so"
// instead; a name without a folder is sought in the program folder first
// (matched without regard to case) and otherwise handed to the system loader
// as it stands ("libm.so.6"); a name with a folder goes through the path
// helper ("\" separators, "%APP%"). Libraries are opened once per distinct
// library text and stay loaded for the life of the process. Handles are the
// 32-bit numbers 1, 2, ... of a process-wide table.
//
// Functions. A found function is bound to a slot of the machine's trap page
// together with its declared signature; the slot's address is what compiled
// code calls. The slot takes the arguments from the guest stack as the
// declaration says (a DOUBLE 8 bytes, every other type 4), removes them as
// the declared functions of the original platform did, calls the function
// through libffi and returns:
//   DOUBLE               on the x87 stack;
//   LONG, DWORD          EAX;
//   INTEGER, WORD, BYTE  EAX with all 32 bits the function left there (the
//                        caller keeps the low 16 or 8 bits it wants);
//   STRING               EAX, the address of the returned zero-terminated text;
//                        a text outside guest memory is copied into a guest
//                        buffer of the slot, valid until its next call;
//   none                 EAX 0.
// STRING arguments are the guest addresses of zero-terminated texts.
// One slot serves every call of the same library text, function name and
// signature, so compiling a script again reuses its slots.
//
// The run-time entries of compiled scripts:
//   "zantLOADLIBRARY"    (address of the library text) -> handle in EAX. The
//                        handle stays valid for a library that failed to load,
//                        so that a later call can say which library it was.
//   "zantGETPROCADDRESS" (handle, address of the function name, address of the
//                        signature text, see DeclaredSignature::text) -> slot
//                        address in EAX. When the library or the function is
//                        missing the slot is one that ends the run with a
//                        DeclaredFunctionError naming them, never address 0.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/x86/arena.h"

namespace script {

// Type codes of DECLARE parameters and results.
enum DeclaredType : int {
    kDeclaredNone = 0,
    kDeclaredDouble = 1,
    kDeclaredString = 2,
    kDeclaredLong = 3,
    kDeclaredInteger = 4,
    kDeclaredWord = 5,
    kDeclaredDWord = 6,
    kDeclaredByte = 7,
};

// Parameters as two characters each (passing "1" or "2" for BYVAL, then the
// type code "1".."7"), first parameter first, and the result type code.
struct DeclaredSignature {
    std::string paramCodes;
    int resultType = kDeclaredNone;

    // "2113:1": the codes, ":" and the result type.
    std::string text() const;
    // Reads text(); false for anything else (odd codes, unknown types).
    static bool parse(std::string_view text, DeclaredSignature& out);
    bool valid() const;
    int parameterCount() const { return static_cast<int>(paramCodes.size() / 2); }
    int parameterType(int index) const { return paramCodes[static_cast<std::size_t>(2 * index + 1)] - '0'; }
    // Bytes of guest stack the arguments take.
    std::uint32_t argumentBytes() const;
};

// Raised by a call of a declared function that could not be bound.
class DeclaredFunctionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where the library of a library text is looked for (see the rule above).
std::string DeclaredLibraryPath(std::string_view libraryText);

// Loads (once) the library of a library text. The handle, or 0 when it cannot
// be loaded.
std::uint32_t LoadDeclaredLibrary(std::string_view libraryText);
// As LoadDeclaredLibrary, but a library that cannot be loaded also gets a
// handle (whose load is tried again at every call of this).
std::uint32_t DeclaredLibraryHandle(std::string_view libraryText);
bool DeclaredLibraryLoaded(std::uint32_t handle);
// The library text of a handle ("" for none) and why it did not load.
std::string DeclaredLibraryText(std::uint32_t handle);
std::string DeclaredLibraryError(std::uint32_t handle);
// Gives a handle back (the formula programs free theirs after a run). The
// library itself stays loaded: compiled code may still hold slots bound to it.
void ReleaseDeclaredLibrary(std::uint32_t handle);

// The slot bound to the exported function with this signature; 0 when the
// handle is not a loaded library, the function is not exported or the
// signature is not valid. Throws platform::X86Error when the trap page is full.
platform::GuestAddress DeclaredFunctionSlot(std::uint32_t handle, const std::string& exportName,
                                            const DeclaredSignature& signature);
// Why DeclaredFunctionSlot gives 0 for these: the library was not loaded, the
// function is not exported, or the declaration's types are not valid.
std::string DeclaredFunctionMissingText(std::uint32_t handle, const std::string& exportName,
                                        const DeclaredSignature& signature);
// As DeclaredFunctionSlot, but instead of 0 a slot whose call raises
// DeclaredFunctionError naming the function and its library.
platform::GuestAddress DeclaredFunctionSlotOrFault(std::uint32_t handle, const std::string& exportName,
                                                   const DeclaredSignature& signature);

// Defines "zantLOADLIBRARY" and "zantGETPROCADDRESS" on the x86 machine.
void DefineDeclaredFunctionEntries();

}  // namespace script
