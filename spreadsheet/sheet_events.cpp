// The sheet's events: the focus entering and leaving the grid (OnEnter,
// OnExit), entering and leaving a cell, clicks, and the runner of
// the sheet's own event scripts (section "<Geral>" of its script store), which
// installs the sheet's command dispatcher as the member callback for the
// length of one event.
#include <QApplication>

#include "platform/base/guard.h"
#include "script/event_scripts.h"
#include "script/member_callback.h"
#include "spreadsheet/sheet_model.h"

namespace spreadsheet {

namespace {

const std::string kSheetObject = "<Geral>";

// Switches DesenhaSempre off for its lifetime, then puts back what it found.
struct NoRepaintScope {
    TLGEX& sheet;
    bool saved;
    explicit NoRepaintScope(TLGEX& s) : sheet(s), saved(s.DesenhaSempre) { s.DesenhaSempre = false; }
    ~NoRepaintScope() { sheet.DesenhaSempre = saved; }
    NoRepaintScope(const NoRepaintScope&) = delete;
    NoRepaintScope& operator=(const NoRepaintScope&) = delete;
};

}  // namespace

void TLGEX::watchFocus() {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app) return;
    focusWatch_ = QObject::connect(app, &QApplication::focusChanged, this,
                                   [this](QWidget*, QWidget* now) { focusMoved(now); });
}

void TLGEX::focusMoved(QWidget* now) {
    // The application losing the focus, or another window taking it, leaves
    // the grid where it was among the controls of its own window.
    if (!now) return;
    bool inside = false;
    for (QWidget* w = now; w && !inside; w = w->parentWidget()) inside = w == this;
    if (inside == focusInside_ || (!inside && now->window() != window())) return;
    focusInside_ = inside;
    const TNotifyEvent& event = inside ? OnEnter : OnExit;
    if (event) platform::runGuarded(inside ? "TLGEX.OnEnter" : "TLGEX.OnExit", [&] { event(this); });
}

TLGEX::ScriptEditorRunner& TLGEX::ScriptEditorSeam() {
    static ScriptEditorRunner runner;
    return runner;
}

TLGEX::BlockProgramEventRunner& TLGEX::BlockProgramEventSeam() {
    static BlockProgramEventRunner runner = [](TLGEX& sheet, const std::string& atEvent) {
        sheet.RunEventBlockProgram(atEvent.substr(1));
    };
    return runner;
}

TLGEX::ChartDeselector& TLGEX::ChartDeselectSeam() {
    static ChartDeselector deselect;
    return deselect;
}

bool TLGEX::SelectCell(std::int32_t col, std::int32_t row) {
    if (ChartDeselectSeam() && ChartDeselectSeam()(*this)) InvalidateIfDrawing();
    if (ListMode && col != 2) {
        // Column 2 must exist and be selectable, else the move would come back here.
        if (colCount_ > 2 && fixedCols_ <= 2 && Col != 2) MoveToCol(2);
        return false;
    }
    bool ok = true;
    if (OnSelectCell) OnSelectCell(this, col, row, ok);
    return ok;
}

bool TLGEX::CellExit(std::int32_t col, std::int32_t row) {
    AcceptChange = true;
    if (HasSheetEvent("OnSairDaCelula")) RunSheetEvent("OnSairDaCelula");
    bool ok = AcceptChange;
    if (OnOffCell) OnOffCell(this, col, row, ok);
    return ok;
}

void TLGEX::RunSheetEvent(const std::string& event) {
    NoRepaintScope noRepaint(*this);
    if (BlockProgramEventSeam())
        platform::runGuarded("TLGEX: block program of an event", [&] { BlockProgramEventSeam()(*this, "@" + event); });
    if (!ScriptsEnabled) return;
    // Each run puts back exactly the callback it found, so nested events
    // leave the engine as it was before the outermost one.
    script::ScopedMemberCallback dispatcher(CommandDispatcher());
    platform::runGuarded("TLGEX: sheet event script",
                         [&] { script::RunEventScript(EventScripts, event, kSheetObject); });
}

bool TLGEX::HasSheetEvent(const std::string& event) {
    // A handler is known once compiled or read from a file; a block written
    // since and not yet compiled is a handler as well.
    return ScriptsEnabled && (script::HasEventScript(EventScripts, event, kSheetObject) ||
                              script::EventScriptHasBody(EventScripts, event, kSheetObject));
}

void TLGEX::CompileEventScriptsForSave() {
    if (!EventScripts) return;
    script::ScopedMemberCallback dispatcher(CommandDispatcher());
    platform::runGuarded("TLGEX: compiling handlers", [this] { script::CompileAllEventScripts(EventScripts); });
}

void TLGEX::SetEventScript(const std::string& event, const std::vector<std::string>& lines) {
    if (!ScriptsEnabled) return;
    script::CreateEventScripts(EventScripts);
    script::SetEventScriptBody(EventScripts, &lines, event, kSheetObject);
}

void TLGEX::GetEventScript(const std::string& event, std::vector<std::string>& lines) {
    if (!ScriptsEnabled) return;
    script::GetEventScriptBody(EventScripts, lines, event, kSheetObject);
}

void TLGEX::RunClickEvent(std::int32_t col, std::int32_t row) {
    EventCol = col;
    EventRow = row;
    RunSheetEvent("OnClick");
}

void TLGEX::FireClickLGEX(std::int32_t col, std::int32_t row) {
    if (!OnClickLGEX) return;
    ClickedListCell = false;
    ClickedButtonCell = false;
    OnClickLGEX(this, col, row);
}

void TLGEX::EditEventScript(const std::string& event) {
    ScriptEditorRunner& editor = ScriptEditorSeam();
    if (!editor) return;
    script::EventScriptStore* handedBack = editor(*this, EventScripts, event);
    if (!handedBack) return;
    if (handedBack != EventScripts) script::FreeEventScripts(EventScripts);
    EventScripts = handedBack;
    platform::runGuarded("TLGEX: recalculating", [this] { Recalculate(); });
    InvalidateIfDrawing();
}

void TLGEX::OpenScriptEditor() { EditEventScript(std::string()); }

}  // namespace spreadsheet
