/*
 * Keeps a document's event handlers. The store's source lines hold each handler as a "Sub
 * object.event" … "End Sub" block, and up to kEventScriptSlots compiled handlers are keyed
 * "event.object". A key sits at position i of store->keys, while its code and from-file flag sit
 * at slot i+1 of the parallel arrays. Code is compiled all at once by CompileAllEventScripts, or
 * by RunEventScript on the first run of a key. Entries loaded by PutStoredHandler are flagged
 * from-file, and RunEventScript compiles the source in their place instead of running those bytes.
 */
#include "script/event_scripts.h"

#include <cstring>

#include "foundation/general_utils.h"
#include "foundation/hourglass.h"
#include "foundation/progress_window.h"
#include "platform/base/text1252.h"
#include "platform/ui/ui_service.h"
#include "platform/x86/x86_machine.h"
#include "script/assembler.h"
#include "script/declared_functions.h"
#include "script/script_compiler.h"

namespace script {

namespace {

using Code = std::shared_ptr<foundation::TIMem32>;

// The deleter hands the list to AsmDiscardCode rather than deleting it directly.
Code shareCode(foundation::TIMem32* list) {
    return Code(list, [](foundation::TIMem32* c) { AsmDiscardCode(c); });
}

// Case-insensitive linear search that returns the first matching key's position, or -1.
int findKey(const EventScriptStore* store, const std::string& key) {
    std::string wanted = platform::upperText(key);
    for (std::size_t i = 0; i < store->keys.size(); ++i)
        if (platform::upperText(store->keys[i]) == wanted) return static_cast<int>(i);
    return -1;
}

// Compiles a body into a byte list tagged `tag`; nullptr when it fails.
Code compileBody(const std::vector<std::string>& body, const char* tag) {
    // A progress window appears only for bodies of more than 100 lines.
    std::unique_ptr<foundation::TGAG> progress;
    if (body.size() > 100) {
        progress = std::make_unique<foundation::TGAG>(nullptr);
        scriptCompiler().progress = progress.get();
    }
    bool ok = CompileScriptToCode(body);
    // Cleared before the progress window is destroyed on return, so the compiler keeps no pointer
    // to it.
    scriptCompiler().progress = nullptr;
    if (!ok) return nullptr;
    std::unique_ptr<foundation::TIMem32> compiled(TakeCompiledCode());
    if (!compiled) return nullptr;
    auto* list = new foundation::TIMem32(tag);
    // The compiled storage moves into a list carrying the given tag, and the emptied list is freed
    // with `compiled`.
    list->TakeStorage(*compiled);
    return shareCode(list);
}

// Appends a key with its code; the 101st key has no slot and is refused.
bool addHandler(EventScriptStore* store, const std::string& key, Code code) {
    if (store->keys.size() >= static_cast<std::size_t>(kEventScriptSlots)) {
        platform::ui().warning("ERRO", "SCRIPT: mais de " + std::to_string(kEventScriptSlots) +
                                           " eventos; " + key + " n\xE3o ser\xE1 executado");
        return false;
    }
    store->keys.push_back(key);
    // A key's slot is one past its position in keys.
    std::size_t slot = store->keys.size();
    store->code[slot] = std::move(code);
    store->fromFile[slot] = false;
    return true;
}

void runCode(const Code& code, const std::string& key) {
    // A null, data-less or empty code list is silently not run.
    if (!code || !code->data || code->count <= 0) return;
    Code running = code;  // alive until the run returns, whatever the handler does to its store
    platform::X86Registers r;
    // The code receives its own start address in eax and its byte count in edx.
    r.eax = running->DataAddress();
    r.edx = static_cast<std::uint32_t>(running->count);
    try {
        platform::X86Machine::instance().run(running->DataAddress(), r);
    } catch (const platform::X86TimeLimit&) {
        // The user is warned, and the rethrown error carries the message naming the handler.
        std::string message = "SCRIPT: " + key + " excedeu o tempo limite de " +
                              std::to_string(platform::X86Machine::instance().timeLimit().count()) + " ms";
        platform::ui().warning("ERRO", message);
        throw platform::X86TimeLimit(message);
    } catch (const DeclaredFunctionError& e) {
        // The call was refused and the run ends there, before its result
        // could reach a variable; the user is told which function is missing.
        std::string message = "SCRIPT: " + key + ": " + e.what();
        platform::ui().warning("ERRO", message);
        throw DeclaredFunctionError(message);
    }
}

}  // namespace

void CreateEventScripts(EventScriptStore*& store) {
    // Only creates a store when there is none; an existing store is left untouched.
    if (!store) store = new EventScriptStore();
}

void FreeEventScripts(EventScriptStore*& store) {
    delete store;
    store = nullptr;
}

// Keeps only the source lines; compiled code, keys and flags are dropped.
void ResetEventScripts(EventScriptStore*& store) {
    if (!store) return;
    std::vector<std::string> source = store->source;
    FreeEventScripts(store);
    CreateEventScripts(store);
    store->source = std::move(source);
}

void FindEventScriptBlock(const EventScriptStore* store, const std::string& event, const std::string& object,
                          int& start, int& end) {
    start = -1;
    end = -1;
    if (!store) return;
    // Matches whole lines after upper-casing, without trimming spaces.
    std::string header = "SUB " + foundation::FoldUpper(object) + "." + foundation::FoldUpper(event);
    for (std::size_t i = 0; i < store->source.size(); ++i) {
        std::string line = foundation::FoldUpper(store->source[i]);
        // A later matching header moves the start, so the block runs from the last matching header
        // before the first "END SUB" that follows it; without that "END SUB" both stay -1.
        if (line == header) {
            start = static_cast<int>(i);
        } else if (start >= 0 && line == "END SUB") {
            end = static_cast<int>(i);
            return;
        }
    }
}

void GetEventScriptBody(const EventScriptStore* store, std::vector<std::string>& list, const std::string& event,
                        const std::string& object) {
    list.clear();
    int start, end;
    FindEventScriptBlock(store, event, object, start, end);
    if (start < 0 || end < 0) return;
    for (int i = start + 1; i < end; ++i) list.push_back(store->source[static_cast<std::size_t>(i)]);
    // A body consisting only of one empty line counts as no body.
    if (list.size() == 1 && list[0].empty()) list.clear();
}

void SetEventScriptBody(EventScriptStore* store, const std::vector<std::string>* body, const std::string& event,
                        const std::string& object) {
    if (!store) return;
    int start, end;
    FindEventScriptBlock(store, event, object, start, end);
    // The old block, header and "End Sub" included, is removed, and any new block is appended at
    // the end.
    if (start >= 0 && end >= start)
        store->source.erase(store->source.begin() + start, store->source.begin() + end + 1);
    // A null body writes an empty block (header and "End Sub" only), while an empty vector just
    // removes the block.
    if (!body || !body->empty()) {
        store->source.push_back("Sub " + object + "." + event);
        if (body) store->source.insert(store->source.end(), body->begin(), body->end());
        store->source.push_back("End Sub");
    }
}

bool EventScriptHasBody(const EventScriptStore* store, const std::string& event, const std::string& object) {
    int start, end;
    FindEventScriptBlock(store, event, object, start, end);
    if (start < 0 || end < 0) return false;
    std::string joined;
    for (int i = start + 1; i < end; ++i) {
        if (i > start + 1) joined += "\r\n";
        joined += store->source[static_cast<std::size_t>(i)];
    }
    // True only when something is left after TrimControls of the lines joined by CRLF.
    return !foundation::TrimControls(joined).empty();
}

bool HasEventScript(const EventScriptStore* store, const std::string& event, const std::string& object) {
    if (!store) return false;
    // Counts a key even when it has no code, such as one added for an empty body.
    return findKey(store, event + "." + object) >= 0;
}

void CompileAllEventScripts(EventScriptStore* store) {
    if (!store) return;
    // Every key, code and flag is dropped first, so from-file handlers are replaced by compiled
    // source.
    for (auto& c : store->code) c.reset();
    store->fromFile.fill(false);
    store->keys.clear();
    foundation::TGAG progress(nullptr);
    progress.Tipo = 3;
    progress.SetTexto("Compilando...");
    progress.Ativa();
    const int count = static_cast<int>(store->source.size());
    for (int i = 0; i < count; ++i) {
        progress.mm(count - 1, 0, i);
        std::string line = platform::upperText(store->source[static_cast<std::size_t>(i)]);
        // rfind at position 0 is a starts-with test.
        if (line.rfind("SUB ", 0) != 0) continue;
        // The first dot after "SUB " splits object from event: "SUB BTN.CLICK" gives object "BTN"
        // and event "CLICK", so keys added here are upper case.
        std::size_t dot = line.find('.', 4);
        if (dot == std::string::npos) continue;
        std::string object = line.substr(4, dot - 4);
        std::string event = line.substr(dot + 1);
        // store->work serves as a scratch list for the body.
        GetEventScriptBody(store, store->work, event, object);
        if (store->work.empty()) continue;
        Code code = compileBody(store->work, "event memo asm");
        // A failed compile adds no key, so RunEventScript tries this handler again.
        if (!code) continue;
        addHandler(store, event + "." + object, std::move(code));
    }
    progress.Desativa();
}

void RunEventScript(EventScriptStore* store, const std::string& event, const std::string& object) {
    if (!store) return;
    std::string key = event + "." + object;
    int index = findKey(store, key);
    Code code;
    // Compiled, non-file code is reused; a missing key or from-file code compiles the source
    // first.
    if (index >= 0 && !store->fromFile[static_cast<std::size_t>(index) + 1]) {
        code = store->code[static_cast<std::size_t>(index) + 1];
    } else {
        {
            foundation::HourglassScope hourglass(true);
            GetEventScriptBody(store, store->work, event, object);
            if (store->work.empty()) {
                // A key with no code is added for an empty body, so later runs find it and do
                // nothing without reading the source again.
                if (index < 0) addHandler(store, key, nullptr);
                return;
            }
            code = compileBody(store->work, "event memo asm 2 e");
        }
        if (!code) return;  // the next run tries again
        if (index >= 0) {
            std::size_t slot = static_cast<std::size_t>(index) + 1;
            // The new code replaces the slot's old code and clears its from-file flag.
            store->code[slot] = code;
            store->fromFile[slot] = false;
        } else if (!addHandler(store, key, code)) {
            return;
        }
    }
    // Runs after the hourglass scope has closed.
    runCode(code, key);
}

void PutStoredHandler(EventScriptStore* store, const std::string& key, const std::vector<std::uint8_t>& bytes) {
    // A full store drops the key silently, unlike addHandler, which warns.
    if (!store || store->keys.size() >= static_cast<std::size_t>(kEventScriptSlots)) return;
    store->keys.push_back(key);
    std::size_t slot = store->keys.size();
    store->code[slot].reset();
    // An empty byte list adds the key with no code and no from-file flag.
    store->fromFile[slot] = !bytes.empty();
    if (bytes.empty()) return;
    auto* list = new foundation::TIMem32("event memo asm");
    list->elementSize = 1;
    // A list of single bytes sized to the data, then filled by copying.
    list->SetCount(static_cast<std::int32_t>(bytes.size()));
    std::memcpy(list->data, bytes.data(), bytes.size());
    store->code[slot] = shareCode(list);
}

std::vector<std::uint8_t> StoredHandlerBytes(const EventScriptStore* store, int keyIndex) {
    // keyIndex is a key's position and is turned into its slot; the bytes are returned as a copy.
    if (!store || keyIndex < 0 || keyIndex >= kEventScriptSlots) return {};
    const Code& c = store->code[static_cast<std::size_t>(keyIndex) + 1];
    if (!c || !c->data || c->count <= 0) return {};
    return std::vector<std::uint8_t>(c->data, c->data + c->count);
}

}  // namespace script
