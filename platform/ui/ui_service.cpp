/*
 * Routes every modal box of the framework through the UiService in force. ui() returns the
 * installed service, or a function-local QtUiService when none is installed. QtUiService opens
 * real Qt boxes owned by boxOwner() and puts them on the screen painted through execPainted.
 * ScriptedUiService records each box in `shown` and answers from its deques, front first. The
 * base-class defaults answer without showing anything, and openEntryBox wraps a blocking entryBox
 * answer in a session that has already finished.
 */
#include "platform/ui/ui_service.h"

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>

#include "platform/ui/show_now.h"
#include "platform/base/text1252.h"

namespace platform {
namespace {
// The installed service, not owned; nullptr selects the Qt service.
UiService* gService = nullptr;

// Created on the first call to ui() made while no service is installed, and kept until the process
// exits.
UiService& qtService() {
    static QtUiService service;
    return service;
}
}  // namespace

// With neither an active window nor an active modal widget this gives nullptr, and the box opens
// without an owner.
QWidget* boxOwner() {
    if (QWidget* active = QApplication::activeWindow()) return active;
    return QApplication::activeModalWidget();
}

namespace {

// A box owned by the active window: modal to it and kept above it, also when
// that window stays on top of every other (a box without an owner could open
// behind it and leave the program looking frozen).
int runBox(QMessageBox::Icon icon, const std::string& caption, const std::string& text,
           QMessageBox::StandardButtons buttons) {
    QWidget* owner = boxOwner();
    QMessageBox box(icon, toQString(caption), toQString(text), buttons, owner);
    // Blocks input to every window of the program, not only to the owner.
    box.setWindowModality(Qt::ApplicationModal);
    // Copies the owner's stay-on-top flag, so the box does not open beneath that owner.
    if (owner && (owner->windowFlags() & Qt::WindowStaysOnTopHint)) box.setWindowFlag(Qt::WindowStaysOnTopHint);
    // The result is the pressed StandardButton value, which confirm compares with Yes.
    return execPainted(box);
}

}  // namespace

// Read on every call, so a service installed later takes effect at the next box.
UiService& ui() { return gService ? *gService : qtService(); }

// Nothing is deleted; the caller keeps `service` alive while it is installed.
void setUiService(UiService* service) { gService = service; }

// Saves whatever was installed, even nullptr, and the destructor puts exactly that back, so these
// objects must be destroyed in the reverse order of their creation.
ScopedUiService::ScopedUiService(UiService* service) : previous_(gService) { gService = service; }
ScopedUiService::~ScopedUiService() { gService = previous_; }

void QtUiService::warning(const std::string& caption, const std::string& text) {
    runBox(QMessageBox::Warning, caption, text, QMessageBox::Ok);
}

void QtUiService::error(const std::string& caption, const std::string& text) {
    runBox(QMessageBox::Critical, caption, text, QMessageBox::Ok);
}

bool QtUiService::confirm(const std::string& caption, const std::string& text) {
    // Any other result, including closing the box, gives false.
    return runBox(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

bool QtUiService::inputBox(const std::string& caption, const std::string& prompt, std::string& value) {
    bool ok = false;
    // `ok` stays false when the user cancels, and `value` then keeps the default it came in with.
    QString answer = QInputDialog::getText(boxOwner(), toQString(caption), toQString(prompt),
                                           QLineEdit::Normal, toQString(value), &ok);
    if (ok) value = fromQString(answer);
    return ok;
}

void ScriptedUiService::warning(const std::string& caption, const std::string& text) {
    shown.push_back({"warning", caption, text});
}

void ScriptedUiService::error(const std::string& caption, const std::string& text) {
    shown.push_back({"error", caption, text});
}

bool ScriptedUiService::confirm(const std::string& caption, const std::string& text) {
    shown.push_back({"confirm", caption, text});
    // An empty queue answers No.
    if (confirmAnswers.empty()) return false;
    bool answer = confirmAnswers.front();
    confirmAnswers.pop_front();
    return answer;
}

bool ScriptedUiService::inputBox(const std::string& caption, const std::string& prompt, std::string& value) {
    shown.push_back({"input", caption, prompt});
    // An empty queue means cancelled and `value` keeps its default; each queued string counts as
    // confirmed.
    if (inputAnswers.empty()) return false;
    value = inputAnswers.front();
    inputAnswers.pop_front();
    return true;
}

}  // namespace platform

namespace platform {
namespace {

// A session whose answer was known when it was opened.
class AnsweredSession : public EntryBoxSession {
public:
    explicit AnsweredSession(EntryBoxAnswer answer) : answer_(std::move(answer)) {}
    // Finished from the start, so a caller pumping events stops at once; close() has no box to
    // close.
    bool finished() const override { return true; }
    EntryBoxAnswer answer() const override { return answer_; }
    void close() override {}

private:
    EntryBoxAnswer answer_;
};

}  // namespace

EntryBoxAnswer UiService::entryBox(const EntryBoxRequest&) { return {}; }

std::unique_ptr<EntryBoxSession> UiService::openEntryBox(const EntryBoxRequest& request) {
    // The blocking entryBox runs here, so the caller waits inside openEntryBox.
    return std::make_unique<AnsweredSession>(entryBox(request));
}

EntryBoxAnswer ScriptedUiService::entryBox(const EntryBoxRequest& request) {
    entryRequests.push_back(request);
    // Each queued answer is one try. For example, with acceptEntry refusing "" and the queue
    // {confirmed "", confirmed "7"}, the first try is refused and dropped, and "7" is returned. An
    // unconfirmed try is returned without the check.
    while (!entryAnswers.empty()) {
        EntryBoxAnswer answer = entryAnswers.front();
        entryAnswers.pop_front();
        if (!answer.confirmed) return answer;
        if (!request.acceptEntry || request.acceptEntry(answer.text)) return answer;
    }
    return {};
}

}  // namespace platform

#include <QColorDialog>
#include <QDialog>

namespace platform {

int UiService::showModalForm(QDialog& form) {
    // Also sets the form's own result, so a caller reading form.result() sees Rejected.
    form.setResult(QDialog::Rejected);
    return QDialog::Rejected;
}

bool UiService::chooseColor(std::uint32_t&, const std::vector<std::uint32_t>&) { return false; }

int QtUiService::showModalForm(QDialog& form) { return execPainted(form); }

bool QtUiService::chooseColor(std::uint32_t& rgb, const std::vector<std::uint32_t>& customColors) {
    // Copies no more entries than Qt has custom slots, and ignores the rest. Colours are
    // 0x00BBGGRR, so 0x00FF8000 gives red 0x00, green 0x80 and blue 0xFF.
    for (std::size_t i = 0; i < customColors.size() && int(i) < QColorDialog::customCount(); ++i) {
        const std::uint32_t c = customColors[i];
        QColorDialog::setCustomColor(int(i), QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)));
    }
    QColorDialog dialog(QColor(int(rgb & 0xFF), int((rgb >> 8) & 0xFF), int((rgb >> 16) & 0xFF)), boxOwner());
    // Cancelling leaves `rgb` unchanged.
    if (dialog.exec() != QDialog::Accepted) return false;
    const QColor c = dialog.selectedColor();
    rgb = std::uint32_t(c.red()) | (std::uint32_t(c.green()) << 8) | (std::uint32_t(c.blue()) << 16);
    return true;
}

int ScriptedUiService::showModalForm(QDialog& form) {
    shown.push_back({"form", fromQString(form.windowTitle()), ""});
    // Preset, so a form that the answer leaves open or rejects reports Rejected.
    form.setResult(QDialog::Rejected);
    if (formAnswers.empty()) return QDialog::Rejected;
    auto answer = std::move(formAnswers.front());
    formAnswers.pop_front();
    form.show();
    // Lets queued events run once, so the form is shown and laid out before the answer acts on it.
    QApplication::processEvents();
    if (answer) answer(form);
    // A form that the answer accepted or closed is hidden already and keeps its own result.
    if (form.isVisible()) form.reject();
    return form.result();
}

bool ScriptedUiService::chooseColor(std::uint32_t& rgb, const std::vector<std::uint32_t>& customColors) {
    colorCustoms.push_back(customColors);
    std::string text(6, '0');
    // Six hex digits, most significant first: 0x00FF8000 gives "FF8000", blue first. Bits above
    // the low 24 are not shown.
    for (int i = 0; i < 6; ++i) text[5 - i] = "0123456789ABCDEF"[(rgb >> (4 * i)) & 0xF];
    shown.push_back({"color", "", text});
    if (colorAnswers.empty()) return false;
    std::optional<std::uint32_t> answer = colorAnswers.front();
    colorAnswers.pop_front();
    // A nullopt answer means cancelled and leaves `rgb` unchanged.
    if (!answer) return false;
    rgb = *answer;
    return true;
}

}  // namespace platform
