// A small program that starts the program's units, uses one window a unit
// keeps for the life of the process once, runs the units' shut-down, ends the
// application object and returns from main. The test of clean exits runs it
// once per window and wants exit code 0: a window freed by the exit handlers,
// after the application object is gone, ends it with a signal instead.
//
//   exitprobe remote <port>   the remote client's "Aguarde o Servidor..." box
//   exitprobe package         the package extraction's progress box
//   exitprobe progress        the shared progress display
//   exitprobe balloon         the hint balloon
// A last word "nounits" leaves the unit table out altogether (as a program
// that does not run it would).
#include <QApplication>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/startup.h"
#include "controls/hint_balloon.h"
#include "database/remote_client.h"
#include "database/remote_protocol.h"
#include "foundation/progress_window.h"
#include "foundation/zip_package.h"

namespace {

bool useOnce(const std::string& what, const std::string& port) {
    if (what == "remote") {
        const std::string reply = database::RemoteTableRequest(
            nullptr, "LESERVIDOR", "IP=127.0.0.1:" + port + ";C:\\DADOS\\T.LBX", {"", database::ClientIdentifier(), "0"},
            "127.0.0.1", port);
        return reply == "AB" && database::ServerProgressWindow() != nullptr;
    }
    if (what == "package") {
        foundation::ExtractPackage("/nonexistent/setup.zip", "/nonexistent/target/", "");
        return true;
    }
    if (what == "progress") {
        foundation::UpdateSharedProgress(nullptr, "Probe", 4, 10, 0, 3);
        return foundation::SharedProgress() != nullptr;
    }
    if (what == "balloon") {
        QWidget control;
        control.setGeometry(10, 10, 100, 40);
        control.show();
        controls::ShowHintBalloon(&control, "probe", 0);
        controls::HintBalloonTimerFired(control.mapToGlobal(QPoint(50, 20)));
        return controls::HintBalloonWindow() != nullptr;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string what = argv[1];
    const std::string port = argc > 2 ? argv[2] : "";
    const bool units = !(argc > 2 && std::string(argv[argc - 1]) == "nounits");
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::unique_ptr<QApplication> application;
    std::unique_ptr<app::UnitSequence> sequence;
    if (units) {
        sequence = std::make_unique<app::UnitSequence>(app::UnitTable());
        sequence->initialize();
    }
    static int qtArgc = 1;
    application = std::make_unique<QApplication>(qtArgc, argv);
    if (!useOnce(what, port)) {
        std::fprintf(stderr, "exitprobe: %s was not used\n", what.c_str());
        return 3;
    }
    if (sequence) sequence->finalize();
    application.reset();
    return 0;
}
