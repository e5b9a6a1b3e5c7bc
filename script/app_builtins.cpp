/*
 * Runs the script engine's application built-ins. CallAppBuiltin first tries a static table of
 * simple names, where text results are set in entrada and numeric ones in retorno. It then
 * compares the name against the built-ins that check their argument count: title, window state,
 * priority and hourglass. Two pieces of file state outlive each call: the origin folder and the
 * hourglass flag. The flag mirrors the application's override cursor. Screen, window and cursor
 * calls do nothing when no GUI application instance exists.
 */
#include "script/app_builtins.h"

#include <QApplication>
#include <QCursor>
#include <QScreen>
#include <QWidget>

#include "foundation/general_utils.h"
#include "foundation/registry_settings.h"
#include "platform/ui/esc_latch.h"
#include "platform/files/paths.h"
#include "platform/processes/process.h"
#include "platform/base/text1252.h"

namespace script {
namespace {

std::string gOrigin;
bool gHourglass = false;

// qobject_cast gives null both with no application and with a console-only one, so either case
// counts as having no GUI.
bool haveGui() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }

std::string exeFullPath() { return platform::programFolder() + platform::executableName(); }

QRect screenGeometry() {
    if (!haveGui()) return {};
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry() : QRect();
}

// Only windows that are visible or already minimized are changed; on restore, windows that are not
// minimized are left as they are.
void setWindowsState(bool minimized) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() && !w->isMinimized()) continue;
        if (minimized)
            w->showMinimized();
        else if (w->isMinimized())
            w->showNormal();
    }
}

const FunctionTable& functions() {
    static const FunctionTable table = {
        {"APP.PROGRAMFILESPATH",
         {true,
          [](BuiltinCall& c) {
              std::string folder = foundation::ReadMachineRegistryValue(kProgramFilesKey, kProgramFilesValue);
              // A non-empty registry folder gets a trailing backslash; an empty value stays "".
              if (!folder.empty() && folder.back() != '\\') folder.push_back('\\');
              c.entrada = folder;
          }}},
        {"APP.PATH", {true, [](BuiltinCall& c) { c.entrada = platform::programFolder(); }}},
        {"APP.EXENAME", {true, [](BuiltinCall& c) { c.entrada = exeFullPath(); }}},
        {"APP.PATHORIGIN",
         {true,
          [](BuiltinCall& c) {
              // If start-up never recorded it, the current folder at the first query becomes the
              // origin, and later folder changes do not alter it.
              if (gOrigin.empty()) RecordOriginFolder();
              c.entrada = gOrigin;
          }}},
        {"WINDOWSPATH", {true, [](BuiltinCall& c) { c.entrada = foundation::GetWindowsFolder(); }}},
        {"WINDIR", {true, [](BuiltinCall& c) { c.entrada = foundation::GetWindowsFolder(); }}},
        {"SCREENWIDTH", {false, [](BuiltinCall& c) { c.retorno = screenGeometry().width(); }}},
        {"SCREENHEIGHT", {false, [](BuiltinCall& c) { c.retorno = screenGeometry().height(); }}},
        {"ESCPRESSED", {false, [](BuiltinCall& c) { c.retorno = platform::escPressedSinceLastQuery() ? 1 : 0; }}},
    };
    return table;
}

}  // namespace

void RecordOriginFolder() { gOrigin = platform::currentFolder(); }

std::string& ApplicationTitle() {
    static std::string title;
    return title;
}

bool ScreenCursorIsHourglass() { return gHourglass; }

// Returning early on an unchanged value keeps setOverrideCursor and restoreOverrideCursor paired,
// so repeated calls never stack cursors. The flag also changes when there is no GUI.
void SetScreenCursorHourglass(bool hourglass) {
    if (hourglass == gHourglass) return;
    gHourglass = hourglass;
    if (!haveGui()) return;
    if (hourglass)
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    else
        QGuiApplication::restoreOverrideCursor();
}

bool CallAppBuiltin(BuiltinCall& c) {
    if (CallFromTable(functions(), c.nome, c)) return true;
    if (c.nome == "APP.TITLE") {
        if (c.declare(1, c.np == 0 ? 1 : 0)) return true;
        if (c.np == 0) {
            const std::string& title = ApplicationTitle();
            // With no title set, the result is the executable's file name without its last
            // extension: "report.exe" gives "report". A dot at position 0 is kept, so ".exe" stays
            // ".exe".
            c.entrada = !title.empty() ? title : platform::fileNamePart(platform::executableName());
            if (title.empty())
                if (std::size_t dot = c.entrada.rfind('.'); dot != std::string::npos && dot > 0) c.entrada.resize(dot);
        } else {
            ApplicationTitle() = c.arg(1);
            if (haveGui()) QGuiApplication::setApplicationDisplayName(platform::toQString(c.arg(1)));
        }
        return true;
    }
    if (c.nome == "APP.MINIMIZE" || c.nome == "APP.RESTORE") {
        if (c.declare(0, 0)) return true;
        setWindowsState(c.nome == "APP.MINIMIZE");
        return true;
    }
    if (c.nome == "APP.PRIORITY") {
        if (c.declare(1, c.np == 0 ? 1 : 0)) return true;
        if (c.np == 1) {
            const std::string level = c.arg(1);
            // A refusal of the system changes nothing, as any other text does.
            if (level == "0") platform::setProcessPriority(platform::PriorityClass::Normal);
            else if (level == "1") platform::setProcessPriority(platform::PriorityClass::High);
            else if (level == "2") platform::setProcessPriority(platform::PriorityClass::RealTime);
        }
        // Whatever the argument, and even when there is none, the result is the executable's full
        // path.
        c.entrada = exeFullPath();
        return true;
    }
    if (c.nome == "AMPULHETA") {
        if (c.declare(0, c.np == 0 ? 1 : 0)) return true;
        if (c.np == 0)
            c.retorno = ScreenCursorIsHourglass() ? 1 : 0;
        else
            SetScreenCursorHourglass(c.arg(1) == "1");
        return true;
    }
    return false;
}

}  // namespace script
