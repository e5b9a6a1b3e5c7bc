#pragma once
// A sheet's event scripts: the source as lines, split into blocks opened by
// "Sub " + object + "." + event and closed by "End Sub", and the compiled
// code of up to 100 handlers, each under its key event + "." + object (keys
// compare without regard to case). The code of the key at index i lives in
// slot i + 1. A handler compiles from its block on first run; its variables
// live in its code and keep their values while the code stays.
//
// The store is owned through one pointer; every operation accepts nullptr
// and then does nothing (queries answer false). UI thread only.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/memory_list.h"

namespace script {

inline constexpr int kEventScriptSlots = 100;

struct EventScriptStore {
    // Compiled code; slot 0 is never used; nullptr: no code. Shared so that
    // a handler that resets or recompiles its own store keeps running.
    std::array<std::shared_ptr<foundation::TIMem32>, kEventScriptSlots + 1> code{};
    // Bytes put back from a sheet file: kept to be written out again, never
    // run (the handler compiles from its source on first run).
    std::array<bool, kEventScriptSlots + 1> fromFile{};
    std::vector<std::string> keys;
    std::vector<std::string> source;
    std::vector<std::string> work;
};

void CreateEventScripts(EventScriptStore*& store);
void FreeEventScripts(EventScriptStore*& store);
// Drops every key and all code; the source stays.
void ResetEventScripts(EventScriptStore*& store);

// Indexes of the block's header and of its "End Sub" line, -1 when absent.
void FindEventScriptBlock(const EventScriptStore* store, const std::string& event, const std::string& object,
                          int& start, int& end);
// The lines between header and "End Sub" (one empty line counts as none).
void GetEventScriptBody(const EventScriptStore* store, std::vector<std::string>& list, const std::string& event,
                        const std::string& object);
// Removes the block, then appends it anew at the end of the source with the
// given body: nullptr leaves an empty block, an empty list no block.
void SetEventScriptBody(EventScriptStore* store, const std::vector<std::string>* body, const std::string& event,
                        const std::string& object);
bool EventScriptHasBody(const EventScriptStore* store, const std::string& event, const std::string& object);
// Whether the key event + "." + object exists (a block found empty has one).
bool HasEventScript(const EventScriptStore* store, const std::string& event, const std::string& object);
// Compiles every block whose header begins "SUB " at its first character.
void CompileAllEventScripts(EventScriptStore* store);
// Runs the handler, compiling it first when it has no code yet. Errors of the
// code are raised (the sheet's runners swallow them); a run stopped by the
// x86 machine's time limit, or by the call of a declared function whose
// library or entry is missing (DeclaredFunctionError), is shown first, naming
// the handler.
void RunEventScript(EventScriptStore* store, const std::string& event, const std::string& object);

// The sheet file's seam: a key and the bytes stored with it, put back in the
// file's numbering (key i, slot i + 1), and the bytes to write out again.
void PutStoredHandler(EventScriptStore* store, const std::string& key, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> StoredHandlerBytes(const EventScriptStore* store, int keyIndex);

}  // namespace script
