/*
 * Defines the named entry points that compiled script code calls on the emulated x86 machine, plus
 * helpers that define further number, text and procedure entries. Arguments arrive as guest
 * addresses of cells; each read or write first checks that the cell lies wholly in the arena, and
 * otherwise throws X86Error. The general entry reads the name and number cells and gives the
 * installed member callback a parameter block of its own. It then writes the outputs back into the
 * script's cells. A process-wide global area stores 8-byte values in call order for a later load
 * sequence to read back.
 */
#include "script/script_call_entries.h"

#include <array>
#include <cmath>
#include <cstring>
#include <map>

#include "foundation/text_scan_param_block.h"
#include "script/declared_functions.h"
#include "script/member_callback.h"
#include "script/script_core_entries.h"
#include "script/string_cell.h"

namespace script {

using platform::GuestAddress;
using platform::X86Call;
using platform::X86Error;

namespace {

bool inGuest(GuestAddress address, std::uint64_t bytes) {
    // Widened to 64 bits so that an address near 4 GB plus a length cannot wrap around and pass
    // the bound check.
    std::uint64_t begin = address;
    return begin >= platform::kArenaBase && begin + bytes <= std::uint64_t{platform::kArenaBase} + platform::kArenaSize;
}

double loadDouble(GuestAddress address) {
    if (!inGuest(address, 8)) throw X86Error("number cell outside guest memory");
    double v;
    std::memcpy(&v, platform::hostPointer(address), 8);
    return v;
}

void storeDouble(GuestAddress address, double v) {
    if (!inGuest(address, 8)) throw X86Error("number cell outside guest memory");
    std::memcpy(platform::hostPointer(address), &v, 8);
}

// A number cell read as an integer (a count, a kind, a code).
std::int32_t integerCell(GuestAddress address) {
    double v = loadDouble(address);
    // Non-finite or out-of-range values read as 0; lround rounds halves away from zero, so 2.5
    // reads as 3.
    if (!std::isfinite(v) || v < -2147483648.0 || v > 2147483647.0) return 0;
    return static_cast<std::int32_t>(std::lround(v));
}

// The x87 unit's store of a double as a 32-bit integer (round to nearest,
// halves to even; the "integer indefinite" when it does not fit).
std::uint32_t x87Integer(double v) {
    if (std::isnan(v)) return 0x80000000u;
    // Unlike integerCell, this sends halves to the even neighbour: 2.5 gives 2, 3.5 gives 4 and
    // -2.5 gives -2.
    double r = std::nearbyint(v);  // the default rounding mode: to nearest, halves to even
    if (r < -2147483648.0 || r > 2147483647.0) return 0x80000000u;
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(r));
}

// The slots a block cell at `cell` holds: its 4-byte header and capacity.
std::int32_t slotsOfBlockCell(GuestAddress cell) {
    if (!inGuest(cell, 4)) throw X86Error("argument block outside guest memory");
    const auto* p = static_cast<const std::uint8_t*>(platform::hostPointer(cell));
    // The capacity is the little-endian 16-bit value in the cell's first two bytes. The slot count
    // includes the 4-byte header and is capped at kCommandArgumentSlots.
    std::uint32_t capacity = static_cast<std::uint32_t>(p[0] | (p[1] << 8));
    auto slots = static_cast<std::int32_t>((4 + capacity) / foundation::kParamSlotSize);
    return std::min(slots, kCommandArgumentSlots);
}

void writeSlot(GuestAddress slot, const std::string& text) {
    if (!inGuest(slot, foundation::kParamSlotSize)) throw X86Error("argument slot outside guest memory");
    auto* p = static_cast<std::uint8_t*>(platform::hostPointer(slot));
    // The text is cut at kParamTextMax, and its length goes in front as two little-endian bytes.
    std::size_t n = std::min(text.size(), foundation::kParamTextMax);
    p[0] = static_cast<std::uint8_t>(n & 0xFF);
    p[1] = static_cast<std::uint8_t>(n >> 8);
    std::memcpy(p + 2, text.data(), n);
}

void writeCommandResult(GuestAddress cell, const std::string& text) {
    if (!inGuest(cell, 4u + kCommandResultCapacity)) throw X86Error("result cell outside guest memory");
    // A number result may have been written over the header before: the
    // cell is a command result cell, so its capacity is known.
    auto* p = static_cast<std::uint8_t*>(platform::hostPointer(cell));
    p[0] = static_cast<std::uint8_t>(kCommandResultCapacity & 0xFF);
    p[1] = static_cast<std::uint8_t>(kCommandResultCapacity >> 8);
    // Restoring the header first means WriteStringCell works with the cell's real capacity.
    WriteStringCell(cell, text);
}

void serveGeneral(X86Call& call) {
    // These are eight 4-byte cell addresses, the 32 argument bytes the entry is defined with.
    GuestAddress nameCell = call.arg(0), operationCell = call.arg(1), typeCell = call.arg(2),
                 countCell = call.arg(3), firstCell = call.arg(4), numberCell = call.arg(5), block = call.arg(6),
                 resultCell = call.arg(7);
    TOnScript callback = CompilerMemberCallback();  // a copy: the callee may install another
    // With no callback installed, every cell is left unchanged.
    if (!callback) return;
    std::string nome = ReadStringCell(nameCell);
    std::int32_t operacao = integerCell(operationCell);
    std::int32_t tipo = integerCell(typeCell);
    std::int32_t np = integerCell(countCell);
    std::string entrada = ReadStringCell(firstCell);
    double retorno = loadDouble(numberCell);
    // The callee gets a block of its own: slot 1 of the script's cell lies on
    // the cell's header.
    std::int32_t slots = slotsOfBlockCell(block);
    foundation::ScriptParamBlock params(kCommandArgumentSlots);
    foundation::ScriptParamBlock cell = foundation::ScriptParamBlock::atAddress(block, slots);
    foundation::SetParamText(params, 1, entrada);
    // Copied straight from the script's cell: the two blocks never overlap.
    for (std::int32_t k = 2; k <= slots; ++k) foundation::SetParamText(params, k, foundation::ParamView(cell, k));
    // perg is always false here, so the callee runs the name; resp is not written back to any
    // cell.
    bool perg = false, resp = false;
    callback(nome, operacao, tipo, np, entrada, retorno, &params, perg, resp);
    // The outputs go back as doubles. The result cell gets the text when tipo is 1 and the number
    // otherwise.
    storeDouble(operationCell, operacao);
    storeDouble(typeCell, tipo);
    storeDouble(numberCell, retorno);
    if (tipo == 1) writeCommandResult(resultCell, entrada);
    else storeDouble(resultCell, retorno);
}

struct GlobalArea {
    // Holds kGlobalAreaValues 8-byte values; position counts the bytes stored or loaded since the
    // last reset.
    std::array<std::uint8_t, kGlobalAreaValues * 8> bytes{};
    std::uint32_t position = 0;
};

GlobalArea& globalArea() {
    static GlobalArea area;
    return area;
}

}  // namespace

void ResetGlobalValueArea() { globalArea() = GlobalArea{}; }

void DefineScriptCallEntries() {
    // Without this guard a second call would register every entry again, so later calls return at
    // once.
    static bool defined = false;
    if (defined) return;
    defined = true;
    auto& m = platform::X86Machine::instance();
    m.defineEntry("zantscriptGeral", 32, serveGeneral);
    m.defineEntry("zantPoeParametro", 12, [](X86Call& call) {
        std::int32_t k = call.argInt(0);
        GuestAddress block = call.arg(1), text = call.arg(2);
        // The text argument points past a 4-byte header, so its string cell starts 4 bytes
        // earlier. An address below 4 is refused before the subtraction could wrap.
        if (text < 4) throw X86Error("argument text outside guest memory");
        std::string value = ReadStringCell(text - 4);
        // Slot 1 lies on the block's header, and slots past the capacity do not exist, so such
        // indices change nothing. Slot k starts (k - 1) slot sizes into the block.
        if (k < 2 || k > slotsOfBlockCell(block)) return;
        writeSlot(block + static_cast<GuestAddress>(k - 1) * foundation::kParamSlotSize, value);
    });
    m.defineEntry("zantPoeStringZ", 8, [](X86Call& call) {
        WriteStringCell(call.arg(0), platform::guestCString(call.arg(1)));
    });
    m.defineEntry("zantFtStrNormal", 12, [](X86Call& call) {
        writeSlot(call.arg(0), EntryNumberText(call.argDouble(1)));
    });
    // Converts with x87 rounding, so scripts get the same integer an x87 store would give.
    m.defineEntry("zantDblInt", 8, [](X86Call& call) { call.setResult(x87Integer(call.argDouble(0))); });
    m.defineEntry("zantIntDbl", 4, [](X86Call& call) { call.setDoubleResult(call.argInt(0)); });
    m.defineEntry("zantscriptprocINICIAGRAVAGLOBAL", 0, [](X86Call&) { globalArea().position = 0; });
    m.defineEntry("zantscriptprocGRAVAGLOBAL8", 4, [](X86Call& call) {
        GlobalArea& a = globalArea();
        GuestAddress cell = call.arg(0);
        if (!inGuest(cell, 8)) throw X86Error("global value cell outside guest memory");
        // A value past the area's end is dropped, but the position still advances, so each later
        // load stays paired with its store.
        if (a.position + 8 <= a.bytes.size()) std::memcpy(a.bytes.data() + a.position, platform::hostPointer(cell), 8);
        a.position += 8;
    });
    m.defineEntry("zantscriptprocLEGLOBAL8", 4, [](X86Call& call) {
        GlobalArea& a = globalArea();
        GuestAddress cell = call.arg(0);
        if (!inGuest(cell, 8)) throw X86Error("global value cell outside guest memory");
        // A load past the area's end gives eight zero bytes.
        if (a.position + 8 <= a.bytes.size()) std::memcpy(platform::hostPointer(cell), a.bytes.data() + a.position, 8);
        else std::memset(platform::hostPointer(cell), 0, 8);
        a.position += 8;
    });
    DefineDeclaredFunctionEntries();
}

GuestAddress DefineScriptNumberEntry(const std::string& name, std::uint32_t argumentBytes,
                                     std::function<double(X86Call&)> handler) {
    // Adds the "zantscript" prefix and sets the handler's double as the call's result.
    return platform::X86Machine::instance().defineEntry(
        "zantscript" + name, argumentBytes,
        [handler = std::move(handler)](X86Call& call) { call.setDoubleResult(handler(call)); });
}

GuestAddress DefineScriptTextEntry(const std::string& name, std::uint32_t argumentBytes,
                                   std::function<std::string(X86Call&)> handler) {
    // One result cell per entry name, for the life of the process: the code
    // copies the text out of it right after the call.
    static std::map<std::string, GuestAddress> cells;
    // Defining the same name again reuses its cell. A new cell is allocated permanently in the
    // arena, and its capacity header is written once.
    GuestAddress& cell = cells[name];
    if (!cell) {
        cell = platform::guestAddress(platform::arenaAllocatePermanent(4u + kCommandResultCapacity));
        auto* p = static_cast<std::uint8_t*>(platform::hostPointer(cell));
        p[0] = static_cast<std::uint8_t>(kCommandResultCapacity & 0xFF);
        p[1] = static_cast<std::uint8_t>(kCommandResultCapacity >> 8);
    }
    return platform::X86Machine::instance().defineEntry(
        "zantscripts" + name, argumentBytes, [cell = cell, handler = std::move(handler)](X86Call& call) {
            // Every call overwrites the same cell, so its text is valid only until the next call
            // of this entry.
            WriteStringCell(cell, handler(call));
            call.setResult(cell);
        });
}

GuestAddress DefineScriptProcEntry(const std::string& name, std::uint32_t argumentBytes,
                                   std::function<void(X86Call&)> handler) {
    // Adds the "zantscriptproc" prefix, which the global-area entries also carry, and passes the
    // handler through unchanged.
    return platform::X86Machine::instance().defineEntry("zantscriptproc" + name, argumentBytes, std::move(handler));
}

}  // namespace script
