#pragma once
// The run-time entries through which compiled scripts reach what lies
// outside their code, served on the x86 machine's trap page (arguments from
// the top of the stack; each entry removes its own):
//   "zantscriptGeral"    (name cell, operation, type, count, first-argument
//                        cell, result number, argument block, result cell):
//                        a real call of the current script member callback.
//                        Operation, type and count are number cells read as
//                        integers. The callee sees slot 1 of the block
//                        holding argument 1, as the formula component fills
//                        it. Afterwards operation, type and the number are
//                        written back; a text result goes into the result
//                        cell (a command result cell of capacity 512, cut to
//                        511 characters and a 0 byte), a number result as 8
//                        bytes at the result cell's start, which is where the
//                        code reads it. Without a callback nothing happens.
//   "zantPoeParametro"   (slot k, argument block, address of a cell's text):
//                        the text into slot k (2 .. what the block's cell
//                        holds; other slots are left alone)
//   "zantPoeStringZ"     (destination cell, address of a zero-terminated
//                        text): copies the text (a declared function's
//                        STRING result) into the cell
//   "zantFtStrNormal"    (address of a slot, number): the number as text
//                        (as "zantFtStr" writes it) into the slot
//   "zantDblInt"         (number): a 32-bit integer in EAX, rounded to the
//                        nearest with halves to even, as the x87 unit stores
//                        it; NaN and values beyond 32 bits give 80000000h
//   "zantIntDbl"         (32-bit integer): the number on the x87 stack
//   "zantscriptprocINICIAGRAVAGLOBAL" (): the next transfer starts at the
//                        first 8 bytes of the global value area
//   "zantscriptprocGRAVAGLOBAL8" (address of an 8-byte cell): the cell into
//                        the area at the current position, which advances
//   "zantscriptprocLEGLOBAL8"    (address of an 8-byte cell): 8 bytes of the
//                        area into the cell, and the position advances
// The global value area holds kGlobalAreaValues values of 8 bytes: a write
// past its end is dropped and a read there gives 0 (zero bytes).
// "zantLOADLIBRARY" and "zantGETPROCADDRESS" are declared_functions.h's.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/x86/x86_machine.h"

namespace script {

inline constexpr std::uint32_t kGlobalAreaValues = 1024;
// The capacity of the cell that takes a sheet command's result.
inline constexpr std::uint16_t kCommandResultCapacity = 512;
// The slots of the argument cell "SV.PARAM" (capacity 5200): arguments 2..18.
inline constexpr std::int32_t kCommandArgumentSlots = 18;

// Defines every entry above and the declared-function entries (once per
// process; later calls do nothing).
void DefineScriptCallEntries();
// The global value area back to zero, its position to the start (tests).
void ResetGlobalValueArea();

// How built-ins become callable names of the script language: X is called
// through "zantscript" + X (a number on the x87 stack), "zantscripts" + X (a
// text; the entry hands the code a string cell holding it, cut to 511
// characters) or "zantscriptproc" + X (no result). The handler reads its
// arguments from the call (each removes argumentBytes).
platform::GuestAddress DefineScriptNumberEntry(const std::string& name, std::uint32_t argumentBytes,
                                               std::function<double(platform::X86Call&)> handler);
platform::GuestAddress DefineScriptTextEntry(const std::string& name, std::uint32_t argumentBytes,
                                             std::function<std::string(platform::X86Call&)> handler);
platform::GuestAddress DefineScriptProcEntry(const std::string& name, std::uint32_t argumentBytes,
                                             std::function<void(platform::X86Call&)> handler);

}  // namespace script
