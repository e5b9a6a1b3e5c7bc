// The print and printer-setup dialogs of the UI services.
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>

#include "platform/ui/ui_service.h"

namespace platform {

// Base defaults show nothing, so the caller sees the dialog as not confirmed and the printer is
// not touched.
bool UiService::printDialog(QPrinter&) { return false; }
bool UiService::printerSetupDialog(QPrinter&) { return false; }

// The Qt dialog works on `printer` itself, and only Accepted counts as confirmed, so closing the
// window counts as cancelling.
bool QtUiService::printDialog(QPrinter& printer) {
    QPrintDialog dialog(&printer, boxOwner());
    return dialog.exec() == QDialog::Accepted;
}

bool QtUiService::printerSetupDialog(QPrinter& printer) {
    QPageSetupDialog dialog(&printer, boxOwner());
    return dialog.exec() == QDialog::Accepted;
}

namespace {
// Takes one scripted answer off the front; an empty queue answers false, meaning not confirmed.
bool nextAnswer(std::deque<bool>& answers) {
    if (answers.empty()) return false;
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
}
}  // namespace

bool ScriptedUiService::printDialog(QPrinter&) {
    shown.push_back({"print", "", ""});
    return nextAnswer(printAnswers);
}

bool ScriptedUiService::printerSetupDialog(QPrinter&) {
    shown.push_back({"printer setup", "", ""});
    // Shares printAnswers with printDialog, so a test scripts both kinds of dialog in one queue,
    // in the order they are called.
    return nextAnswer(printAnswers);
}

}  // namespace platform
