#include "app/bacnet_main_window.h"

#include <QCloseEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScopedValueRollback>
#include <QScreen>
#include <QSignalBlocker>
#include <QStringList>
#include <utility>

#include "app/bacnet_listing.h"
#include "app/status_display.h"
#include "app/status_texts.h"
#include "foundation/general_utils.h"
#include "foundation/saved_fields.h"
#include "foundation/tool_runner.h"
#include "foundation/wait_window.h"
#include "platform/base/guard.h"
#include "platform/files/paths.h"
#include "platform/processes/port_rights.h"
#include "platform/base/text1252.h"

namespace app {
namespace {

std::string gCachedOutput;

QFont arialPixels(int pixels, bool bold = false) {
    QFont font("Arial");
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// Connects a Qt signal to a handler that runs guarded.
template <class Sender, class Signal>
void onSignal(Sender* sender, Signal signal, QObject* context, const char* where, std::function<void()> handler) {
    QObject::connect(sender, signal, context, [where, handler = std::move(handler)] { platform::runGuarded(where, handler); });
}

void putEnvironment(const char* name, const std::string& value) {
    qputenv(name, QByteArray(value.data(), static_cast<qsizetype>(value.size())));
}

QStringList toQStringList(const std::vector<std::string>& texts) {
    QStringList list;
    list.reserve(static_cast<qsizetype>(texts.size()));
    for (const std::string& t : texts) list.push_back(platform::toQString(t));
    return list;
}

}  // namespace

TFBacneti1::TFBacneti1()
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint),
      Component(nullptr) {
    setName("FBacneti1");
    setWindowTitle("BACNET List");
    setFixedSize(646, 509);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);
    setFont(arialPixels(12));

    auto label = [this](const char* name, int left, int top, const char* caption) {
        auto* l = new platform::Control<QLabel>(this, this);
        l->setName(name);
        l->setText(caption);
        l->adjustSize();
        l->move(left, top);
        return l;
    };
    auto edit = [this](const char* name, int left, int top, int width, const char* text, int helpContext) {
        auto* e = new platform::Control<QLineEdit>(this, this);
        e->setName(name);
        e->setGeometry(left, top, width, 23);
        e->setText(text);
        e->helpContext = helpContext;
        return e;
    };

    Listi1 = new platform::Control<QListWidget>(this, this);
    Listi1->setName("Listi1");
    Listi1->setGeometry(29, 168, 299, 264);
    Listi1->setFont(arialPixels(12, true));
    Listi1->setSelectionMode(QAbstractItemView::SingleSelection);

    Button1 = new platform::Control<QPushButton>(this, this);
    Button1->setName("Button1");
    Button1->setGeometry(568, 16, 72, 41);
    Button1->setText("Update");
    Button1->setVisible(false);

    Label1 = label("Label1", 29, 29, "Device instance: ");
    di = edit("di", 136, 26, 64, "1231", 1);
    Label2 = label("Label2", 224, 29, "Port:");
    port1 = edit("port1", 264, 26, 64, "47808", 1);
    Label3 = label("Label3", 352, 29, "IP: ");
    ip1 = edit("ip1", 384, 26, 168, kDefaultDeviceAddress, 1);

    Propi1 = new platform::Control<QListWidget>(this, this);
    Propi1->setName("Propi1");
    Propi1->setGeometry(344, 136, 275, 296);
    Propi1->setFont(arialPixels(12));
    Propi1->setSelectionMode(QAbstractItemView::SingleSelection);

    Label4 = label("Label4", 29, 104, "Objects:");
    Label5 = label("Label5", 344, 104, "Properties:");
    Searcher1 = edit("Searcher1", 29, 136, 299, "", 0);

    apply1 = new platform::Control<QPushButton>(this, this);
    apply1->setName("apply1");
    apply1->setGeometry(507, 448, 112, 41);
    apply1->setText("Apply");

    Timer1 = new platform::Control<QTimer>(this);
    Timer1->setName("Timer1");
    Timer1->setInterval(kRefreshDelayMs);
    Timer1->setTimerType(Qt::PreciseTimer);

    Status1 = new platform::Control<QLabel>(this, this);
    Status1->setName("Status1");
    // All the room under the lists left of "Apply": five lines of the
    // window's font.
    Status1->setGeometry(29, 437, 470, 70);
    Status1->setWordWrap(true);
    // What the tool or the host printed is shown as it is, never as markup.
    Status1->setTextFormat(Qt::PlainText);
    Status1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Status1->setTextInteractionFlags(Qt::TextSelectableByMouse);

    onSignal(Listi1, &QListWidget::currentRowChanged, this, "TFBacneti1.Listi1Click", [this] { Listi1Click(); });
    onSignal(Propi1, &QListWidget::currentRowChanged, this, "TFBacneti1.Propi1Click", [this] { propertyChosen(); });
    // A click on the property already selected chooses it as well.
    onSignal(Propi1, &QListWidget::itemClicked, this, "TFBacneti1.Propi1Click", [this] { propertyChosen(); });
    onSignal(Button1, &QPushButton::clicked, this, "TFBacneti1.Button1Click", [this] { Button1Click(); });
    onSignal(Searcher1, &QLineEdit::textChanged, this, "TFBacneti1.Searcher1Change", [this] { Searcher1Change(); });
    onSignal(apply1, &QPushButton::clicked, this, "TFBacneti1.apply1Click", [this] { apply1Click(); });
    onSignal(Timer1, &QTimer::timeout, this, "TFBacneti1.Timer1Timer", [this] { Timer1Timer(); });
    QLineEdit* const fields[] = {di, port1, ip1};
    for (int i = 0; i < 3; ++i) {
        QLineEdit* field = fields[i];
        fieldTexts_[i] = field->text();
        // Every edit by the user, by a key or without one (a paste by the
        // mouse, a drop), comes here before the field's text is noted below:
        // "Apply" waits for the listing of the device typed, and that listing
        // must come.
        onSignal(field, &QLineEdit::textEdited, this, "TFBacneti1.diKeyDown",
                 [this, i, field] { fieldEdited(i, field->text()); });
        QObject::connect(field, &QLineEdit::textChanged, this, [this, i](const QString& text) { fieldTexts_[i] = text; });
    }
    for (QObject* target : heldInputTargets()) target->installEventFilter(this);

    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect area = screen->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }

    Timer1->start();
    platform::runGuarded("TFBacneti1.FormCreate", [this] { FormCreate(); });
}

TFBacneti1::~TFBacneti1() {
    // The controls no longer exist once the owned components are freed.
    for (QObject* target : heldInputTargets()) target->removeEventFilter(this);
}

std::vector<QObject*> TFBacneti1::heldInputTargets() const {
    return {apply1, Listi1, Listi1->viewport(), Propi1, Propi1->viewport()};
}

bool TFBacneti1::eventFilter(QObject* watched, QEvent* event) {
    if (holdingInput_ && heldInput(watched, event)) return true;
    return QWidget::eventFilter(watched, event);
}

bool TFBacneti1::heldInput(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    const bool mouse = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
                       type == QEvent::MouseButtonDblClick || type == QEvent::Wheel;
    const bool key = type == QEvent::KeyPress || type == QEvent::KeyRelease;
    if (!mouse && !key) return false;
    const int code = key ? static_cast<QKeyEvent*>(event)->key() : 0;
    // Tab still moves the focus: it chooses nothing.
    if (code == Qt::Key_Tab || code == Qt::Key_Backtab) return false;
    if (watched == apply1) {
        if (key && code != Qt::Key_Space && code != Qt::Key_Return && code != Qt::Key_Enter) return false;
        // A press counts, also one whose release comes after the run: the
        // button never sees that press, so the release clicks nothing.
        if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease || type == QEvent::KeyPress)
            applyDuringRun_ = true;
    }
    return true;
}

void TFBacneti1::FormCreate() { RestoreSavedFields(); }

void TFBacneti1::closeEvent(QCloseEvent* event) {
    // Fields typed within the refresh's delay before the window closed are
    // saved too; a file that cannot be written is logged (the line under
    // the lists said so at the refreshes before).
    platform::runGuarded("TFBacneti1.FormClose", [this] { SaveSavedFields(); });
    QWidget::closeEvent(event);
}

void TFBacneti1::diKeyDown() {
    // Off and on again: the 2-second delay starts over from this key.
    Timer1->stop();
    Timer1->start();
}

void TFBacneti1::Timer1Timer() {
    Timer1->stop();
    Button1Click();
}

void TFBacneti1::fieldEdited(int field, const QString& text) {
    // A key that leaves the text as it was (an arrow, End, Return, a copy)
    // asks for nothing new: the lists stay as they are, and "Apply" with them.
    if (text == fieldTexts_[field]) return;
    diKeyDown();
}

namespace {

// `status` with the browser's `notes` ("" for none); red when there are any.
StatusLine withNotes(StatusLine status, const std::vector<std::string>& notes) {
    for (const std::string& note : notes) {
        if (note.empty()) continue;
        status.notes.push_back(note);
        status.failure = true;
    }
    return status;
}

}  // namespace

void TFBacneti1::Button1Click() {
    // The end of a refresh delivers the input of its run, and with it may come
    // the delay's end of another: that one waits for its own delay again.
    if (refreshing_) {
        Timer1->start();
        return;
    }
    // Said at every refresh until a save works: a note said once is gone
    // with the next line, and the fields typed since are lost all the same.
    SaveSavedFields();
    const std::string saveNote = saveFailure_.empty() ? "" : StatusText(Status::FieldsNotSaved, {saveFailure_});
    listed_.reset();
    {
        QSignalBlocker block(Listi1);
        Listi1->clear();
    }
    Propi1->clear();

    const std::string tool = platform::programFolder() + kBacnetToolName;
    DeviceTarget target{FieldValue(*di), FieldValue(*port1), FieldValue(*ip1),
                        qEnvironmentVariable("BACNET_IFACE").toStdString(), platform::firstPortAllowedTo(tool)};
    // A field the tool cannot use is named at once: the tool would read what
    // it can of it (an instance's leading digits, no port at all) or time out
    // as it does for every other mistake.
    if (StatusLine mistake = FieldMistake(target); mistake.failure) {
        ShowStatus(withNotes(mistake, {saveNote}));
        return;
    }

    // The last run's line would stand for this one while the tool runs, and
    // the UI thread paints nothing then: the line says now what is asked,
    // and the lists show now that they are empty (else the old ones stay on
    // the screen, half covered by the wait window, as if still there).
    ShowStatus(AskingStatus(target));
    Status1->repaint();
    Listi1->viewport()->repaint();
    Propi1->viewport()->repaint();
    listDevice(target, tool, saveNote);
}

void TFBacneti1::listDevice(const DeviceTarget& target, const std::string& tool, std::string notes) {
    const std::optional<Choice> before = choice_;
    // "Apply" writes nothing while the lists are on their way: a box that
    // runs its own event loop meanwhile could let it be clicked.
    refreshing_ = true;
    struct RefreshEnds {
        bool& refreshing;
        ~RefreshEnds() { refreshing = false; }
    } refreshEnds{refreshing_};

    std::string waitResult;
    foundation::ShowWait({}, waitResult);
    // From here on the wait window must be told to close, whatever happens.
    struct EndWaitAtExit {
        ~EndWaitAtExit() { foundation::EndWait(); }
    } endWait;

    SetBacnetToolEnvironment(target.port, target.address);
    foundation::ToolRun run = foundation::RunToolWithTimeout(tool, target.instance);
    if (!run.output.empty()) ShowToolOutput(run.output);
    const bool applyPressed = deliverInputOfTheRun();
    const StatusLine status = RefreshStatus(run, Listi1->count(), tool, target);
    const std::string choiceNote = keepChoice(before);
    // Until the user chooses in a listing, "Apply" would write the listing's
    // own first choice, which the user never made.
    if (!choiceNote.empty()) choiceAwaited_ = true;
    ShowStatus(withNotes(status, {choiceNote, applyPressed ? StatusText(Status::ApplyDuringRefresh) : "",
                                  std::move(notes)}));
}

bool TFBacneti1::deliverInputOfTheRun() {
    holdingInput_ = true;
    applyDuringRun_ = false;
    // Two passes: the window system's events become the widgets' input events
    // in the first. Keys for the fields arrive as typed.
    for (int pass = 0; pass < 2; ++pass) QCoreApplication::processEvents(QEventLoop::AllEvents);
    holdingInput_ = false;
    return std::exchange(applyDuringRun_, false);
}

void TFBacneti1::rememberChoice(bool byUser) {
    const int property = Propi1->currentRow();
    if (!listed_ || Listi1->currentRow() < 0 || property < 0 || property >= Propi1->count()) return;
    choice_ = Choice{*listed_, ChosenObjectKey(), platform::fromQString(Propi1->item(property)->text()), byUser};
}

std::string TFBacneti1::keepChoice(const std::optional<Choice>& before) {
    if (!before || !listed_ || Listi1->count() == 0) return {};
    if (before->device != *listed_)
        return before->byUser ? StatusText(Status::ChoiceOfAnotherDevice,
                                           {before->object, before->property, before->device.instance})
                              : "";
    const std::vector<std::string> items = ObjectItems();
    size_t row = 0;
    while (row < items.size() && ObjectKey(foundation::TrimControls(items[row])) != before->object) ++row;
    if (row < items.size()) {
        selectObject(static_cast<int>(row));
        for (int p = 0; p < Propi1->count(); ++p)
            if (platform::fromQString(Propi1->item(p)->text()) == before->property) {
                const QScopedValueRollback<bool> filling(fillingProperties_, true);
                Propi1->setCurrentRow(p);
                choice_ = before;
                return {};
            }
    } else {
        selectObject(0);
    }
    // What the lists show now is the listing's choice, not the user's.
    rememberChoice(false);
    return before->byUser ? StatusText(Status::ChoiceGone, {before->object, before->property}) : "";
}

void TFBacneti1::ShowStatus(const StatusLine& status) {
    QPalette pal = Status1->palette();
    pal.setColor(QPalette::WindowText, status.failure ? QColor(0xB0, 0x00, 0x00) : QColor(0x33, 0x33, 0x33));
    Status1->setPalette(pal);
    ShowFittedStatus(*Status1, status);
}

void TFBacneti1::ShowToolOutput(std::string output) {
    // The fields cannot change while the tool runs (it holds the UI thread):
    // they name the device listed.
    listed_ = TypedDevice();
    SetCachedToolOutput(std::move(output));
    {
        QSignalBlocker block(Listi1);
        Listi1->addItems(toQStringList(ObjectListItems(gCachedOutput)));
    }
    if (Listi1->count() > 0) selectObject(0);
    rememberChoice(false);
}

void TFBacneti1::Listi1Click() {
    {
        const QScopedValueRollback<bool> filling(fillingProperties_, true);
        Propi1->clear();
        if (Listi1->currentRow() < 0) return;
        Propi1->addItems(toQStringList(PropertyNames(gCachedOutput, ObjectKey(SelectedObjectItem()))));
        if (Propi1->count() > 0) Propi1->setCurrentRow(0);
    }
    rememberChoice(true);
}

void TFBacneti1::propertyChosen() {
    if (fillingProperties_ || Propi1->currentRow() < 0) return;
    rememberChoice(true);
    // A property chosen in this listing is the choice a "choose again" asked for.
    if (listed_) choiceAwaited_ = false;
}

void TFBacneti1::Searcher1Change() {
    if (Listi1->count() == 0) return;
    int row = FindSearchMatch(ObjectItems(), platform::fromQString(Searcher1->text()));
    if (row >= 0) selectObject(row);
}

void TFBacneti1::selectObject(int row) {
    {
        QSignalBlocker block(Listi1);
        Listi1->setCurrentRow(row);
    }
    Listi1Click();
}

DeviceFields TFBacneti1::TypedDevice() const { return {FieldValue(*di), FieldValue(*port1), FieldValue(*ip1)}; }

std::vector<std::string> TFBacneti1::ObjectItems() const {
    std::vector<std::string> items;
    items.reserve(static_cast<size_t>(Listi1->count()));
    for (int i = 0; i < Listi1->count(); ++i) items.push_back(platform::fromQString(Listi1->item(i)->text()));
    return items;
}

std::string TFBacneti1::ChosenObjectKey() const {
    // The item is trimmed first: an identifier such as "( analog-input, 1)"
    // leaves a leading blank that must not cut the key to its type alone.
    return ObjectKey(foundation::TrimControls(SelectedObjectItem()));
}

std::string TFBacneti1::SelectedObjectItem() const {
    int row = Listi1->currentRow();
    if (row < 0 || row >= Listi1->count()) return {};
    return platform::fromQString(Listi1->item(row)->text());
}

void SetBacnetToolEnvironment(const std::string& portText, const std::string& addressText) {
    putEnvironment("BACNET_APDU_TIMEOUT", "100");
    putEnvironment("BACNET_IP_PORT", std::to_string(FieldNumber(portText, 1, kMaxDevicePort) + 1));
    putEnvironment("BACNET_BBMD_PORT", portText);
    putEnvironment("BACNET_BBMD_ADDRESS", addressText);
}

QString FieldText(const QLineEdit& field) {
    // A value copied from a web page or a PDF often brings a no-break space
    // or another of Unicode's spaces (figure, thin, ideographic) along, or an
    // invisible mark of a text's start or direction; one copied from a
    // hyphenated document a soft hyphen inside it. They go while the text is
    // still UTF-16, where each is still itself; in the 1252 form only the
    // no-break space and the soft hyphen exist (0xA0, 0xAD), the others turn
    // into "?". A format character is dropped wherever it stands: it shows as
    // nothing, so the value the user sees is the one without it.
    const QString text = field.text();
    QString kept;
    kept.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        const bool pair = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        const char32_t code = pair ? QChar::surrogateToUcs4(text[i], text[i + 1]) : text[i].unicode();
        const qsizetype n = pair ? 2 : 1;
        if (QChar::category(code) != QChar::Other_Format) kept += text.mid(i, n);
        i += n;
    }
    auto blank = [](QChar c) { return c.isSpace() || c.category() == QChar::Other_Control; };
    qsizetype from = 0, to = kept.size();
    while (from < to && blank(kept[from])) ++from;
    while (to > from && blank(kept[to - 1])) --to;
    return kept.mid(from, to - from);
}

bool Holds1252(const QString& text) { return platform::toQString(platform::fromQString(text)) == text; }

std::string FieldValue(const QLineEdit& field) {
    const QString text = FieldText(field);
    std::string value;
    value.reserve(static_cast<size_t>(text.size()));
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype n = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2 : 1;
        const QString one = text.mid(i, n);
        if (Holds1252(one)) {
            value += platform::fromQString(one);
        } else {
            const char32_t code = n == 2 ? QChar::surrogateToUcs4(text[i], text[i + 1]) : text[i].unicode();
            value += "<U+" + QString::number(code, 16).toUpper().rightJustified(4, '0').toStdString() + ">";
        }
        i += n;
    }
    return std::string(foundation::TrimControls(value));
}

const std::string& CachedToolOutput() { return gCachedOutput; }
void SetCachedToolOutput(std::string output) { gCachedOutput = std::move(output); }
void FinalizeMainWindowUnit() { std::string().swap(gCachedOutput); }

}  // namespace app
