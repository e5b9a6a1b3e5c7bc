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

// The platform's file-open and file-save dialogs as their callers set them up.
// Filter: pairs of a description and patterns joined by "|"
// ("Texto (*.txt)|*.txt|Todos (*.*)|*.*"; patterns of a pair separated by ";").
inline constexpr unsigned kOfHideReadOnly = 0x1;
inline constexpr unsigned kOfPathMustExist = 0x2;
inline constexpr unsigned kOfFileMustExist = 0x4;
struct FileDialogRequest {
    bool save = false;          // the save dialog, else the open dialog
    std::string title;          // empty: the platform's own title
    std::string filter;
    std::string initialFolder;  // as the caller wrote it ("\" or "/")
    std::string fileName;       // the name offered in the dialog
    unsigned options = 0;       // kOf* flags
    // chooseFile only: the filter entry chosen, 1-based (in: the one shown
    // first; out: the one the user ended with).
    int filterIndex = 1;
    std::string defaultExt;     // added to a name typed without one ("EMF", no dot)
};

// The platform's font dialog with its effects (underline, strike-out, colour)
// as its caller fills it and as the user leaves it.
struct FontChoice {
    std::string name;
    std::int32_t size = 8;   // points
    unsigned style = 0;      // 1 bold, 2 italic, 4 underline, 8 strike-out
    std::uint32_t color = 0; // 0x00BBGGRR
};

// Message-box styles and answers, with the platform's values: the buttons in
// the low four bits, the icon in the next four, the default button above.
inline constexpr unsigned kMbOk = 0x0, kMbOkCancel = 0x1, kMbAbortRetryIgnore = 0x2, kMbYesNoCancel = 0x3,
                          kMbYesNo = 0x4, kMbRetryCancel = 0x5;
inline constexpr unsigned kMbIconHand = 0x10, kMbIconQuestion = 0x20, kMbIconExclamation = 0x30,
                          kMbIconAsterisk = 0x40;
inline constexpr unsigned kMbDefButton2 = 0x100, kMbDefButton3 = 0x200;
inline constexpr int kIdOk = 1, kIdCancel = 2, kIdAbort = 3, kIdRetry = 4, kIdIgnore = 5, kIdYes = 6, kIdNo = 7;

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
    // The platform's full colour dialog, starting at `rgb` (0x00BBGGRR), with
    // the dialog's custom colours (at most sixteen, 0x00BBGGRR); true when the
    // user confirmed, `rgb` then holding the choice. By default: cancelled.
    virtual bool chooseColor(std::uint32_t& rgb, const std::vector<std::uint32_t>& customColors = {});
    // The platform's font dialog starting at `font`; true when the user
    // confirmed, `font` then holding the choice. By default: cancelled.
    virtual bool chooseFont(FontChoice& font);
    // The print and printer-setup dialogs on `printer`; true when confirmed
    // (the printer then holds the choices). Unanswered by default.
    virtual bool printDialog(QPrinter& printer);
    virtual bool printerSetupDialog(QPrinter& printer);
    // The file-open or file-save dialog; the chosen file's full path, or
    // nullopt when cancelled. Cancelled by default.
    virtual std::optional<std::string> fileDialog(const FileDialogRequest& request);
    // The same dialog with a filter index in and out and a default extension
    // (request.filterIndex is updated). By default: fileDialog's answer.
    virtual std::optional<std::string> chooseFile(FileDialogRequest& request);
    // A message box with the buttons and icon of `style` (kMb* flags); the
    // button pressed (kId*). By default no box is shown and the answer is 0.
    virtual int messageBox(const std::string& caption, const std::string& text, unsigned style);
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
    bool chooseColor(std::uint32_t& rgb, const std::vector<std::uint32_t>& customColors = {}) override;
    bool chooseFont(FontChoice& font) override;
    bool printDialog(QPrinter& printer) override;
    bool printerSetupDialog(QPrinter& printer) override;
    std::optional<std::string> fileDialog(const FileDialogRequest& request) override;
    std::optional<std::string> chooseFile(FileDialogRequest& request) override;
    int messageBox(const std::string& caption, const std::string& text, unsigned style) override;
};

// Canned answers for tests: records every box and answers from queues
// (confirm: false, input: cancelled, when the queue is empty).
class ScriptedUiService : public UiService {
public:
    struct Shown {
        std::string kind;  // "warning", "error", "confirm", "input", "form", "color", "font", "print" or "printer setup"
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
    // The custom colours each colour dialog was given.
    std::vector<std::vector<std::uint32_t>> colorCustoms;
    // Font dialogs ("font", the font's name): each request is kept; each
    // answer is the chosen font, or nullopt for cancelled (cancelled when none
    // are left).
    std::vector<FontChoice> fontRequests;
    std::deque<std::optional<FontChoice>> fontAnswers;
    // Print and printer-setup dialogs: confirmed or not (not when empty).
    std::deque<bool> printAnswers;

    void warning(const std::string& caption, const std::string& text) override;
    void error(const std::string& caption, const std::string& text) override;
    bool confirm(const std::string& caption, const std::string& text) override;
    bool inputBox(const std::string& caption, const std::string& prompt, std::string& value) override;
    EntryBoxAnswer entryBox(const EntryBoxRequest& request) override;
    int showModalForm(QDialog& form) override;
    bool chooseColor(std::uint32_t& rgb, const std::vector<std::uint32_t>& customColors = {}) override;
    bool chooseFont(FontChoice& font) override;
    bool printDialog(QPrinter& printer) override;
    bool printerSetupDialog(QPrinter& printer) override;

    // File dialogs ("file open" or "file save", the initial folder): each
    // request is kept; each answer is the chosen path, or nullopt for
    // cancelled (cancelled when none are left).
    std::vector<FileDialogRequest> fileRequests;
    std::deque<std::optional<std::string>> fileAnswers;
    std::optional<std::string> fileDialog(const FileDialogRequest& request) override;
    // chooseFile: kept and answered like fileDialog; each entry of
    // fileIndexAnswers (when any are left) is the filter index chosen.
    std::deque<int> fileIndexAnswers;
    std::optional<std::string> chooseFile(FileDialogRequest& request) override;
    // Message boxes ("message box", caption, text): the style of each is kept;
    // each answer is the button pressed. None left: the box's last button
    // (OK, Cancel, Ignore or No) as closing it would give.
    std::vector<unsigned> messageBoxStyles;
    std::deque<int> messageBoxAnswers;
    int messageBox(const std::string& caption, const std::string& text, unsigned style) override;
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
