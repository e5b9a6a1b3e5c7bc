// The file dialogs and the styled message box of the UI services.
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include "platform/files/paths.h"
#include "platform/ui/show_now.h"
#include "platform/base/text1252.h"
#include "platform/ui/ui_service.h"

namespace platform {
namespace {

// Splits at every '|' and keeps empty pieces: "a||b" gives "a", "" and "b", and text without a bar
// gives itself as the only piece.
std::vector<std::string> splitBars(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t bar = text.find('|', start);
        parts.push_back(text.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    return parts;
}

// "Desc|*.a;*.b|..." as Qt's name filters "Desc (*.a *.b)"; a description
// that already ends with its patterns in parentheses is kept as it is.
QStringList qtNameFilters(const std::string& filter) {
    QStringList filters;
    std::vector<std::string> parts = splitBars(filter);
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
        std::string patterns = parts[i + 1];
        for (char& c : patterns)
            if (c == ';') c = ' ';
        std::string text = parts[i];
        const std::string tail = "(" + patterns + ")";
        if (text.size() < tail.size() || text.compare(text.size() - tail.size(), tail.size(), tail) != 0)
            text += (text.empty() ? "" : " ") + tail;
        filters << toQString(text);
    }
    return filters;
}

QMessageBox::Icon qtIcon(unsigned style) {
    // Reads only the icon bits; any other value in them gives no icon.
    switch (style & 0xF0) {
        case kMbIconHand: return QMessageBox::Critical;
        case kMbIconQuestion: return QMessageBox::Question;
        case kMbIconExclamation: return QMessageBox::Warning;
        case kMbIconAsterisk: return QMessageBox::Information;
        default: return QMessageBox::NoIcon;
    }
}

// The buttons of a style with the answer each gives, in the platform's order.
std::vector<std::pair<QMessageBox::StandardButton, int>> styleButtons(unsigned style) {
    // Reads only the button bits; values not listed, and kMbOk, give OK alone.
    switch (style & 0xF) {
        case kMbOkCancel: return {{QMessageBox::Ok, kIdOk}, {QMessageBox::Cancel, kIdCancel}};
        case kMbAbortRetryIgnore:
            return {{QMessageBox::Abort, kIdAbort}, {QMessageBox::Retry, kIdRetry}, {QMessageBox::Ignore, kIdIgnore}};
        case kMbYesNoCancel:
            return {{QMessageBox::Yes, kIdYes}, {QMessageBox::No, kIdNo}, {QMessageBox::Cancel, kIdCancel}};
        case kMbYesNo: return {{QMessageBox::Yes, kIdYes}, {QMessageBox::No, kIdNo}};
        case kMbRetryCancel: return {{QMessageBox::Retry, kIdRetry}, {QMessageBox::Cancel, kIdCancel}};
        default: return {{QMessageBox::Ok, kIdOk}};
    }
}

}  // namespace

std::optional<std::string> UiService::fileDialog(const FileDialogRequest&) { return std::nullopt; }

int UiService::messageBox(const std::string&, const std::string&, unsigned) { return 0; }

namespace {

// The Qt dialog of a request; with indexOut the filter index and default
// extension are used and the chosen filter's index handed back.
std::optional<std::string> runQtFileDialog(const FileDialogRequest& request, int* indexOut) {
    QFileDialog dialog(boxOwner(), toQString(request.title));
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Save dialogs, and open dialogs without kOfFileMustExist, accept names of files that do not
    // exist. kOfPathMustExist and kOfHideReadOnly are not read here.
    dialog.setFileMode(request.save || !(request.options & kOfFileMustExist) ? QFileDialog::AnyFile
                                                                             : QFileDialog::ExistingFile);
    // A relative folder is resolved against the current folder.
    if (!request.initialFolder.empty()) dialog.setDirectory(toQString(resolveFilePath(request.initialFolder, currentFolder())));
    const QStringList filters = qtNameFilters(request.filter);
    // Without a complete pair no filter is set.
    if (!filters.isEmpty()) dialog.setNameFilters(filters);
    if (indexOut) {
        // An index outside 1..count is ignored, and Qt then starts on its first filter.
        if (request.filterIndex >= 1 && request.filterIndex <= filters.size())
            dialog.selectNameFilter(filters[request.filterIndex - 1]);
    }
    if (!request.fileName.empty()) dialog.selectFile(toQString(request.fileName));
    if (!request.defaultExt.empty()) dialog.setDefaultSuffix(toQString(request.defaultExt));
    // On cancelling, the path is nullopt and the filter index is left as it came in.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    if (indexOut) {
        // Looks the filter up by its text; when it is not found (-1) the index is left as it was.
        const int chosen = static_cast<int>(filters.indexOf(dialog.selectedNameFilter()));
        if (chosen >= 0) *indexOut = chosen + 1;
    }
    return fromQString(dialog.selectedFiles().front());
}

}  // namespace

std::optional<std::string> QtUiService::fileDialog(const FileDialogRequest& request) {
    return runQtFileDialog(request, nullptr);
}

std::optional<std::string> QtUiService::chooseFile(FileDialogRequest& request) {
    // Passes the request's own field, so the chosen index is written back into `request`.
    return runQtFileDialog(request, &request.filterIndex);
}

// The default ignores the filter index and default extension and leaves filterIndex unchanged.
std::optional<std::string> UiService::chooseFile(FileDialogRequest& request) { return fileDialog(request); }

int QtUiService::messageBox(const std::string& caption, const std::string& text, unsigned style) {
    QWidget* owner = boxOwner();
    QMessageBox box(qtIcon(style), toQString(caption), toQString(text), QMessageBox::NoButton, owner);
    box.setWindowModality(Qt::ApplicationModal);
    if (owner && (owner->windowFlags() & Qt::WindowStaysOnTopHint)) box.setWindowFlag(Qt::WindowStaysOnTopHint);
    const auto buttons = styleButtons(style);
    for (const auto& [button, id] : buttons) box.addButton(button);
    // kMbDefButton3 wins when both bits are set. An index past the last button is ignored:
    // kMbOk|kMbDefButton2 has one button, so no default is set.
    const std::size_t defaultIndex = (style & kMbDefButton3) ? 2 : (style & kMbDefButton2) ? 1 : 0;
    if (defaultIndex < buttons.size()) box.setDefaultButton(buttons[defaultIndex].first);
    // Closing the box answers as its last (cancelling) button does.
    box.setEscapeButton(buttons.back().first);
    // With standard buttons, exec returns the pressed StandardButton value, which is mapped back
    // to a kId answer below.
    const int pressed = execPainted(box);
    for (const auto& [button, id] : buttons)
        if (pressed == button) return id;
    // A result that matches no button answers as the last button.
    return buttons.back().second;
}

std::optional<std::string> ScriptedUiService::fileDialog(const FileDialogRequest& request) {
    fileRequests.push_back(request);
    shown.push_back({request.save ? "file save" : "file open", request.title, request.initialFolder});
    if (fileAnswers.empty()) return std::nullopt;
    std::optional<std::string> answer = fileAnswers.front();
    fileAnswers.pop_front();
    return answer;
}

std::optional<std::string> ScriptedUiService::chooseFile(FileDialogRequest& request) {
    std::optional<std::string> answer = fileDialog(request);
    // The index is only taken for a chosen path; on cancelling, both filterIndex and
    // fileIndexAnswers stay untouched.
    if (answer && !fileIndexAnswers.empty()) {
        request.filterIndex = fileIndexAnswers.front();
        fileIndexAnswers.pop_front();
    }
    return answer;
}

int ScriptedUiService::messageBox(const std::string& caption, const std::string& text, unsigned style) {
    shown.push_back({"message box", caption, text});
    messageBoxStyles.push_back(style);
    if (!messageBoxAnswers.empty()) {
        int answer = messageBoxAnswers.front();
        messageBoxAnswers.pop_front();
        return answer;
    }
    // Empty queue: the last button, so kMbYesNoCancel answers kIdCancel and kMbYesNo answers
    // kIdNo.
    return styleButtons(style).back().second;
}

}  // namespace platform
