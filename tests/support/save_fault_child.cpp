// The whole-file saves of the fault-injection tests, run by the trial
// server of fault_child_server.h (started under the write-failure shim,
// fault_shim.c). A trial's arguments: sheet|objects FILE old|new; it saves
// a sheet (SaveSheetFile) or an object file (GravaArquivoVetores) whose
// contents depend on the last argument, and exits 0 when the save reported
// success, 1 when not, 2 for unknown arguments.
#include <QApplication>
#include <cstdlib>
#include <string>

#include "drawing/objv.h"
#include "platform/ui/ui_service.h"
#include "spreadsheet/sheet_model.h"
#include "tests/drawing/objv_test_support.h"
#include "tests/support/fault_child_server.h"

namespace {

int saveOperation(const std::vector<std::string>& args, const std::function<void()>& started) {
    if (args.size() < 3) return 2;
    const std::string &kind = args[0], &path = args[1], &variant = args[2];
    const int rows = variant == "old" ? 40 : 70;
    if (kind == "sheet") {
        spreadsheet::TLGEX sheet(nullptr);
        sheet.DesenhaSempre = false;
        for (int r = 1; r <= rows; ++r) sheet.StoreCellText(1, r, variant + " text of row " + std::to_string(r));
        started();
        return sheet.SaveSheetFile(path, 0) ? 0 : 1;
    }
    if (kind == "objects") {
        drawing::TObjv view(nullptr);
        // The slack of short strings is random filler: seeded, two saves of
        // one drawing are the same bytes.
        view.Aleatorio.Semeia(7);
        const std::string note(static_cast<std::size_t>(rows) * 100, variant[0]);
        objv_tests::addVector(view, 1, 1, {{10, 10}, {200, 120}}, &note);
        if (variant == "new") objv_tests::addVector(view, 1, 1, {{30, 40}, {90, 80}});
        started();
        return view.GravaArquivoVetores(path) ? 0 : 1;
    }
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    platform::ScriptedUiService ui;
    platform::ScopedUiService scoped(&ui);
    // Every save in a fork of the bare application: a widget made and freed
    // here could leave state that a fork must not inherit.
    return testing_support::serveFaultTrials(saveOperation, false);
}
