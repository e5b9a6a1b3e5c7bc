#pragma once
// Every modal box of the framework (warnings, confirmations, input boxes) goes
// through one service, so tests can answer them without a blocking dialog.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QDialog;
class QWidget;
class QPrinter;

namespace platform {

// One showing of the framework's entry box (a line of text, a password, a
// number, a combo, a message or a yes/no question) or of its list-choice box,
// as its caller has set it up.
struct EntryBoxRequest {
    bool listChoice = false;  // the list-choice box: `items`, a search, `selected`
    std::string caption;      // window caption
    std::string title;        // the prompt above the entry
    std::string okCaption = "OK";
    std::string cancelCaption = "Cancel";
    bool question = false;     // yes/no: no entry field
    bool messageOnly = false;  // OK alone, no entry field
    bool useCombo = false;     // a combo instead of the text edit
    bool comboEditable = true; // false: a drop-down list, nothing typed
    char passwordChar = 0;     // 0: the text shows
    bool keyboard = false;     // the on-screen keyboard is wanted
    std::string text;          // the edit's or the editable combo's text
    std::vector<std::string> items;
    int selected = -1;         // the combo's or the list's selection, -1 for none
    // Number entry: limits and step of the up/down buttons (none when
    // maximum <= minimum).
    double maximum = 0, minimum = 0, step = 1;
    // Asked with the entry when the user confirms; false keeps the box open
    // (it has told the user why). Empty: every entry is accepted.
    std::function<bool(const std::string& entry)> acceptEntry;
};

struct EntryBoxAnswer {
    bool confirmed = false;
    std::string text;  // the entry (for a list choice or a drop-down list: the chosen item)
    int selected = -1; // the chosen index of a combo or list
};

// An entry box shown without waiting; its caller pumps events until it has
// finished or the caller's time is up.
class EntryBoxSession {
public:
    virtual ~EntryBoxSession() = default;
    virtual bool finished() const = 0;
    virtual EntryBoxAnswer answer() const = 0;
    // Closes the box unanswered (not confirmed).
    virtual void close() = 0;
};

class UiService {
public:
    virtual ~UiService() = default;
    // A message box with an OK button.
    virtual void warning(const std::string& caption, const std::string& text) = 0;
    // The same box with the error icon. By default: warning().
    virtual void error(const std::string& caption, const std::string& text) { warning(caption, text); }
    // A Yes/No box; true for Yes.
    virtual bool confirm(const std::string& caption, const std::string& text) = 0;
    // An input box; true when confirmed, `value` then holds the answer
    // (it holds the default on entry).
    virtual bool inputBox(const std::string& caption, const std::string& prompt, std::string& value) = 0;
    // The entry or list-choice box, waiting for the answer. Unanswered by default.
    virtual EntryBoxAnswer entryBox(const EntryBoxRequest& request);
    // The same box shown without waiting. By default: entryBox's answer at once.
    virtual std::unique_ptr<EntryBoxSession> openEntryBox(const EntryBoxRequest& request);
    // One of the framework's own forms, shown modally until it closes; the
    // dialog's result code. By default the form is not shown (rejected).
    virtual int showModalForm(QDialog& form);
    // The platform's full colour dialog, starting at `rgb` (0x00BBGGRR); true
    // when the user confirmed, `rgb` then holding the choice. By default: cancelled.
    virtual bool chooseColor(std::uint32_t& rgb);
    // The print and printer-setup dialogs on `printer`; true when confirmed
    // (the printer then holds the choices). Unanswered by default.
    virtual bool printDialog(QPrinter& printer);
    virtual bool printerSetupDialog(QPrinter& printer);
};

// The service in force: the Qt one unless a test installed another.
UiService& ui();
// Installs `service` (not owned); nullptr restores the Qt service.
void setUiService(UiService* service);

// The window a modal box belongs to: the active window, else the active modal
// one; nullptr when the program has none.
QWidget* boxOwner();

// Modal Qt boxes, owned by boxOwner() and kept above it; texts are Windows-1252.
class QtUiService : public UiService {
public:
    void warning(const std::string& caption, const std::string& text) override;
    void error(const std::string& caption, const std::string& text) override;
    bool confirm(const std::string& caption, const std::string& text) override;
    bool inputBox(const std::string& caption, const std::string& prompt, std::string& value) override;
    EntryBoxAnswer entryBox(const EntryBoxRequest& request) override;
    std::unique_ptr<EntryBoxSession> openEntryBox(const EntryBoxRequest& request) override;
    int showModalForm(QDialog& form) override;
    bool chooseColor(std::uint32_t& rgb) override;
    bool printDialog(QPrinter& printer) override;
    bool printerSetupDialog(QPrinter& printer) override;
};

// Canned answers for tests: records every box and answers from queues
// (confirm: false, input: cancelled, when the queue is empty).
class ScriptedUiService : public UiService {
public:
    struct Shown {
        std::string kind;  // "warning", "error", "confirm", "input", "form", "color", "print" or "printer setup"
        std::string caption;
        std::string text;
    };
    std::vector<Shown> shown;
    std::deque<bool> confirmAnswers;
    std::deque<std::string> inputAnswers;  // each confirms with this text
    // Entry boxes: each request is kept; each answer is one try of the user.
    // A confirmed try that the box's check refuses is followed by the next
    // one; no answers left means cancelled.
    std::vector<EntryBoxRequest> entryRequests;
    std::deque<EntryBoxAnswer> entryAnswers;
    // Modal forms ("form", the window title): each is shown without blocking
    // and handed to the next answer, which acts on it as a user would; a
    // form still open afterwards is rejected. No answers left: rejected at once.
    std::deque<std::function<void(QDialog& form)>> formAnswers;
    // Colour dialogs ("color", the starting colour in hexadecimal): each
    // answer is the chosen colour, or nullopt for cancelled.
    std::deque<std::optional<std::uint32_t>> colorAnswers;
    // Print and printer-setup dialogs: confirmed or not (not when empty).
    std::deque<bool> printAnswers;

    void warning(const std::string& caption, const std::string& text) override;
    void error(const std::string& caption, const std::string& text) override;
    bool confirm(const std::string& caption, const std::string& text) override;
    bool inputBox(const std::string& caption, const std::string& prompt, std::string& value) override;
    EntryBoxAnswer entryBox(const EntryBoxRequest& request) override;
    int showModalForm(QDialog& form) override;
    bool chooseColor(std::uint32_t& rgb) override;
    bool printDialog(QPrinter& printer) override;
    bool printerSetupDialog(QPrinter& printer) override;
};

// Installs a service for the lifetime of the object, then restores the previous one.
class ScopedUiService {
public:
    explicit ScopedUiService(UiService* service);
    ~ScopedUiService();
    ScopedUiService(const ScopedUiService&) = delete;
    ScopedUiService& operator=(const ScopedUiService&) = delete;

private:
    UiService* previous_;
};

}  // namespace platform
