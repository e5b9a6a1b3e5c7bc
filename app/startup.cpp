#include "app/startup.h"

#include <QApplication>
#include <QGuiApplication>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "app/bacnet_main_window.h"
#include "platform/files/paths.h"
#include "platform/processes/quit_signals.h"
#include "spreadsheet/framework_units.h"

namespace app {

const std::vector<UnitRow>& UnitTable() {
    // The framework's units, then the main window.
    static const std::vector<UnitRow> table = [] {
        std::vector<UnitRow> rows = spreadsheet::FrameworkUnitTable();
        rows.push_back({"main window", nullptr, &FinalizeMainWindowUnit});
        return rows;
    }();
    return table;
}

int RunMainForm(UnitSequence& units) {
    auto mainForm = std::make_unique<TFBacneti1>();
    // A logout (SIGTERM, SIGHUP) ends the program as closing its window does:
    // the fields typed are saved first, all three in one write; then every
    // loop ends, a box's too.
    platform::QuitSignals quitSignals([&mainForm](int) {
        mainForm->close();
        QCoreApplication::exit(0);
    });
    mainForm->show();
    int exitCode = QApplication::exec();
    // The units go first; the windows after them.
    units.finalize();
    mainForm.reset();
    return exitCode;
}

int RunProgram() {
    try {
        // Declared before the units, so that however this ends the units'
        // shut-down (which frees the windows they keep) runs while the
        // application object still lives.
        std::unique_ptr<QApplication> application;
        UnitSequence units(UnitTable());
        units.initialize();

        // Forms are laid out in 96-dpi pixels and scaled to the screen's density.
        QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
        // Qt sees no argument but the program's own name: the command line is not read.
        static std::string programName = platform::executableName();
        static int argc = 1;
        static char* argv[] = {programName.data(), nullptr};
        application = std::make_unique<QApplication>(argc, argv);

        int exitCode = RunMainForm(units);
        application.reset();
        return exitCode;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", platform::executableName().c_str(), e.what());
    } catch (...) {
        std::fprintf(stderr, "%s: start-up failed\n", platform::executableName().c_str());
    }
    return 1;
}

}  // namespace app
