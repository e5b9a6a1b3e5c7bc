/*
 * Runs one touch-screen prompt: the constructor places every widget at fixed positions and wires
 * the handlers, setUp shows or hides them for one request, and each showing runs FormShow, which
 * starts the update1 countdown that each change of the entry restarts and whose expiry cancels. OK
 * checks the entry before accepting, the up and down buttons step a number with Timer1 repeating
 * while held, and the keypad types by sending key events to the visible entry. Return and Escape
 * are caught in the entries' event filter and in the dialog's key handler, and done, through which
 * accept and reject pass, stops both timers.
 */
#include "controls/touch_entry_dialog.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStyledItemDelegate>
#include <QTimer>

#include "controls/lbox.h"
#include "foundation/pascal_format.h"
#include "foundation/tolerant_number.h"
#include "foundation/translation.h"
#include "controls/touch_font.h"
#include "platform/base/guard.h"
#include "platform/base/text1252.h"

namespace controls {

using namespace platform;

namespace {

void whitePanel(QWidget* w) {
    // Without auto-fill the palette's Window colour is not painted, so the white would not show.
    w->setAutoFillBackground(true);
    QPalette p = w->palette();
    p.setColor(QPalette::Window, Qt::white);
    w->setPalette(p);
}

// A small filled triangle, pointing up or down, as the stepping buttons' glyph.
void arrowGlyph(TBitmap& glyph, bool up) {
    glyph.SetSize(9, 5);
    TCanvas& c = glyph.Canvas();
    c.Brush.Color = clBtnFace;
    c.FillRect({0, 0, 9, 5});
    // Row r covers the columns 4 − r to 4 + r, one pixel wide at the tip and nine at row 4; up
    // puts row 0 at the top, down flips it so row 0 lands at y = 4.
    for (int row = 0; row < 5; ++row) {
        const int y = up ? row : 4 - row;
        for (int x = 4 - row; x <= 4 + row; ++x) c.SetPixel(x, y, clBlack);
    }
}

TSBM* button(Component* owner, QWidget* parent, const std::string& name, const std::string& caption, int x, int y,
             int w, int h, const TFont& font) {
    // The button is given to owner and placed on parent at absolute coordinates, since none of
    // these panels has a layout.
    auto* b = new TSBM(owner, parent);
    b->setName(name);
    b->SetCaption(caption);
    b->Font = font;
    b->setGeometry(x, y, w, h);
    return b;
}

// Rows of one fixed height in a combo's list.
class FixedRowHeight : public QStyledItemDelegate {
public:
    FixedRowHeight(int height, QObject* parent) : QStyledItemDelegate(parent), height_(height) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // Keeps the base delegate's width and replaces only the height, so every row of the list
        // is the same height.
        return {QStyledItemDelegate::sizeHint(option, index).width(), height_};
    }

private:
    int height_;
};

}  // namespace

TF_LBOX::TF_LBOX() : Control<QDialog>(nullptr) {
    setName("F_LBOX");
    setWindowTitle(QStringLiteral("Escreva"));
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // Closing this dialog does not count toward quitting the application when it is the last
    // window open.
    setAttribute(Qt::WA_QuitOnClose, false);
    setFixedSize(650, 428);
    whitePanel(this);

    LTitulo = new Control<QLabel>(this, this);
    LTitulo->setName("LTitulo");
    LTitulo->setGeometry(18, 26, 599, 59);
    LTitulo->setFont(TouchFont(15, true));
    LTitulo->setWordWrap(true);
    LTitulo->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    // ETexto and ECombo share nearly the same rectangle; setUp shows exactly one of them, and the
    // combo starts hidden here.
    ETexto = new Control<QLineEdit>(this, this);
    ETexto->setName("ETexto");
    ETexto->setGeometry(21, 111, 540, 27);
    ETexto->setFont(TouchFont(17, true));

    ECombo = new Control<QComboBox>(this, this);
    ECombo->setName("ECombo");
    ECombo->setGeometry(22, 111, 539, 27);
    ECombo->setFont(TouchFont(17, true));
    // The delegate is parented to ECombo, which deletes it with itself.
    ECombo->setItemDelegate(new FixedRowHeight(kComboItemHeight, ECombo));
    ECombo->setEditable(true);
    ECombo->hide();

    TFont small;
    small.Name = "MS Sans Serif";
    SBM1 = button(this, this, "SBM1", "", 575, 100, 41, 23, small);
    arrowGlyph(SBM1->Glyph, true);
    SBM2 = button(this, this, "SBM2", "", 575, 126, 41, 23, small);
    arrowGlyph(SBM2->Glyph, false);

    Timer1 = new Control<QTimer>(this, this);
    Timer1->setName("Timer1");
    // The first repeat of a held step button comes after 500 ms; Timer1Timer then shortens the
    // interval.
    Timer1->setInterval(500);

    Panel1 = new Control<QWidget>(this, this);
    Panel1->setName("Panel1");
    Panel1->setGeometry(716, 58, 129, 216);
    TFont keyFont;
    keyFont.Name = "Arial";
    keyFont.setHeight(-12);
    keyFont.Style = fsBold;
    static const char* const keys[] = {"7", "8", "9", "4", "5", "6", "1", "2", "3", "0", ".", "Del"};
    for (int i = 0; i < 12; ++i) {
        // Three keys per row, 42 pixels apart across and 44 down: key 4 ("5") lands at x = 45, y =
        // 47. The "0" (i = 9) spans two columns at width 80, "." (i = 10) moves to the third
        // column at x = 87, and "Del" (i = 11) takes a full-width row at y = 179, below the fourth
        // row, which ends at 177.
        int x = 3 + (i % 3) * 42, y = 3 + (i / 3) * 44, w = 40, h = 42;
        if (i == 9) w = 80;  // "0"
        if (i == 10) x = 3 + 2 * 42;
        if (i == 11) x = 3, y = 179, w = 120, h = 37;
        // Button names run SBM3 to SBM14, from i + 3.
        Keypad[static_cast<std::size_t>(i)] = button(this, Panel1, "SBM" + std::to_string(i + 3), keys[i], x, y, w, h, keyFont);
    }

    update1 = new Control<QTimer>(this, this);
    update1->setName("update1");
    update1->setInterval(kEntryInactivityMs);

    Panel2 = new Control<QWidget>(this, this);
    Panel2->setName("Panel2");
    // Panel2 is the bottom strip, 67 pixels high, ending at the dialog's bottom edge of 428.
    Panel2->setGeometry(0, 428 - 67, 650, 67);
    whitePanel(Panel2);
    TFont big;
    big.Name = "Arial";
    big.setHeight(-15);
    big.Style = fsBold;
    B1 = button(this, Panel2, "B1", "&OK", 180, 6, 109, 33, big);
    B2 = button(this, Panel2, "B2", "&Cancela", 340, 6, 109, 33, big);
    B2->hint = "Cancel";

    Panel3 = new Control<QWidget>(this, this);
    Panel3->setName("Panel3");
    Panel3->setGeometry(16, 172, 609, 171);
    whitePanel(Panel3);
    Teclado = new TouchKeyboard(this, Panel3, 45);
    Teclado->setName("Teclado");
    Teclado->setGeometry(3, 4, 602, 163);
    Teclado->Font.Name = "Arial";
    Teclado->Font.setHeight(-12);
    Teclado->Font.Style = fsBold;
    Teclado->hide();

    // Typing in the edit, editing the combo's text and choosing another item each restart the
    // inactivity countdown.
    QObject::connect(ETexto, &QLineEdit::textChanged, this, [this] { EntryChange(); });
    QObject::connect(ECombo, &QComboBox::editTextChanged, this, [this] { EntryChange(); });
    QObject::connect(ECombo, &QComboBox::currentIndexChanged, this, [this] { EntryChange(); });
    QObject::connect(update1, &QTimer::timeout, this, [this] { update1Timer(); });
    QObject::connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    B1->OnClick = [this](Component*) { B1Click(); };
    B2->OnClick = [this](Component*) { B2Click(); };
    SBM1->OnMouseDown = [this](Component*) { SBM1MouseDown(); };
    SBM2->OnMouseDown = [this](Component*) { SBM2MouseDown(); };
    SBM1->OnMouseUp = [this](Component*) { StepMouseUp(); };
    SBM2->OnMouseUp = [this](Component*) { StepMouseUp(); };
    // Only the first eleven keys, the digits and ".", type through SBM3Click, each lambda
    // capturing its own button; "Del" clears instead.
    for (int i = 0; i < 11; ++i) {
        TSBM* key = Keypad[static_cast<std::size_t>(i)];
        key->OnClick = [this, key](Component*) { SBM3Click(key); };
    }
    Keypad[11]->OnClick = [this](Component*) { SBM14Click(); };
    // The form previews the keys of its entries.
    ETexto->installEventFilter(this);
    // Key presses delivered to either entry go first to eventFilter, which takes Return and
    // Escape.
    ECombo->installEventFilter(this);
}

// isHidden reads the explicit hide flag, so these answers hold before the dialog is first shown,
// when isVisible would be false for every child.
bool TF_LBOX::comboShown() const { return !ECombo->isHidden(); }
bool TF_LBOX::editShown() const { return !ETexto->isHidden(); }
// A non-editable combo only lets the user pick one of its items.
bool TF_LBOX::dropDownList() const { return !ECombo->isEditable(); }

void TF_LBOX::setUp(const EntryBoxRequest& request) {
    setWindowTitle(toQString(request.caption));
    LTitulo->setText(toQString(request.title));
    // The steps run in order: each later kind of request hides more of what earlier lines showed,
    // so a message-only request ends with no entry, step buttons, keyboard or Cancel, whatever the
    // other flags said.
    const bool combo = request.useCombo;
    ETexto->setVisible(!combo);
    ECombo->setVisible(combo);
    if (request.passwordChar) ETexto->setEchoMode(QLineEdit::Password);
    Teclado->setVisible(request.keyboard);
    // Only the plain caption "OK" gains the & that makes Alt+O its shortcut; other captions are
    // used as given.
    B1->SetCaption(request.okCaption == "OK" ? "&OK" : request.okCaption);
    B2->SetCaption(request.cancelCaption);
    if (request.question) {
        ETexto->hide();
        Teclado->hide();
        setFixedWidth(697);
    }
    ECombo->setEditable(request.comboEditable);
    if (request.messageOnly) {
        ECombo->hide();
        ETexto->hide();
        SBM1->hide();
        SBM2->hide();
        Teclado->hide();
        Panel1->hide();
        B2->hide();
        setFixedHeight(313);
        Panel2->setGeometry(0, 313 - 67, width(), 67);
        // Centres OK in the strip: at a width of 650 and OK's 109, x = 325 − 54 = 271.
        B1->move(width() / 2 - B1->width() / 2, B1->y());
        const int left = LTitulo->x();
        // The title keeps its left margin on both sides: 18 on each side leaves 650 − 36 = 614
        // pixels.
        LTitulo->setGeometry(left, 57, width() - 2 * left, 120);
        LTitulo->setAlignment(Qt::AlignCenter);
        LTitulo->setFont(TouchFont(17, true));  // size 13 points
    }
    if (combo) {
        for (const std::string& item : request.items) ECombo->addItem(toQString(item));
        // A selected of −1 leaves no item chosen, and only then does an editable combo receive the
        // request's text.
        ECombo->setCurrentIndex(request.selected);
        if (request.comboEditable && request.selected < 0) ECombo->setEditText(toQString(request.text));
    } else {
        ETexto->setText(toQString(request.text));
    }
    Maximo = request.maximum;
    Minimo = request.minimum;
    Passo = request.step;
    // The limit check is switched on only when the request brings its own acceptEntry.
    ChecaLimites = static_cast<bool>(request.acceptEntry);
    acceptEntry = request.acceptEntry;
}

EntryBoxAnswer TF_LBOX::answer() const {
    EntryBoxAnswer a;
    a.confirmed = confirmed;
    // selected is filled in only for a combo; for the edit it keeps EntryBoxAnswer's default.
    if (comboShown()) a.selected = ECombo->currentIndex();
    a.text = entryText();
    return a;
}

std::string TF_LBOX::entryText() const {
    return fromQString(comboShown() ? ECombo->currentText() : ETexto->text());
}

void TF_LBOX::setEntryText(const std::string& text) {
    if (comboShown()) {
        // A non-editable combo has no text to set, so the call does nothing there.
        if (ECombo->isEditable()) {
            ECombo->setEditText(toQString(text));
            // Selecting all lets the next key typed on the keypad replace the stepped value rather
            // than append to it.
            ECombo->lineEdit()->selectAll();
        }
    } else {
        ETexto->setText(toQString(text));
        ETexto->selectAll();
    }
}

void TF_LBOX::showEvent(QShowEvent* event) {
    Control<QDialog>::showEvent(event);
    // FormShow runs at every showing, after the base class has handled the event.
    FormShow();
}

void TF_LBOX::FormShow() {
    SetMulfigFaceColor(clBtnFace);
    Teclado->UsaCorBotao = true;
    Teclado->CorBotao = clWhite;
    Teclado->Font.Color = 0x333333;
    // The step buttons stay only when there is a range, Maximo above Minimo, and setUp has not
    // hidden them; reading isHidden keeps a message-only request's hide in force.
    const bool range = Maximo > Minimo;
    SBM1->setVisible(range && !SBM1->isHidden());
    SBM2->setVisible(range && !SBM2->isHidden());
    // Equal limits turn the check off, so OK accepts anything.
    if (Maximo == Minimo) ChecaLimites = false;
    foundation::TranslateFormByTable(*this, false);
    // The 31-second countdown starts only once the dialog is on screen.
    update1->start();
}

void TF_LBOX::EntryChange() {
    // Stopping and starting again counts the time-out from this change, not from the showing.
    update1->stop();
    update1->start();
}

void TF_LBOX::update1Timer() {
    // Stopped first so it cannot fire again while the dialog closes; the time-out then closes as
    // Cancel.
    update1->stop();
    B2Click();
}

void TF_LBOX::B1Click() {
    // Stopping Timer1 ends any held-button repetition before the dialog can close.
    Timer1->stop();
    if (Maximo > Minimo && ChecaLimites) {
        const std::string entry = entryText();
        const bool ok = acceptEntry ? acceptEntry(entry) : EntryWithinLimits(entry, Maximo, Minimo);
        // A refused entry leaves the dialog open, with the same text, for another try.
        if (!ok) return;
    }
    // A drop-down list with nothing chosen cannot be confirmed.
    if (comboShown() && dropDownList() && ECombo->currentIndex() < 0) return;
    confirmed = true;
    accept();
}

void TF_LBOX::B2Click() {
    Timer1->stop();
    confirmed = false;
    reject();
}

void TF_LBOX::done(int result) {
    // accept and reject both arrive here, so closed and the stopped timers cover OK, Cancel, the
    // time-out and the keys alike, and neither timer fires after the close.
    closed = true;
    Timer1->stop();
    update1->stop();
    Control<QDialog>::done(result);
}

void TF_LBOX::step(double delta) {
    // The entry is read leniently by ParseTolerantFloat and moved by delta.
    double value = foundation::ParseTolerantFloat(entryText()) + delta;
    // Only the side being moved toward is clamped: with Maximo 10, Passo 1 and "9.5", up gives
    // 10.5, held at 10; a value already under Minimo is not lifted by stepping up.
    if (ChecaLimites) {
        if (delta > 0 && value > Maximo) value = Maximo;
        if (delta < 0 && value < Minimo) value = Minimo;
    }
    // Writing the value changes the entry, so EntryChange also restarts the inactivity countdown.
    setEntryText(foundation::FloatToStr(value));
}

void TF_LBOX::SBM1MouseDown() {
    // One step is taken at once; Timer1 repeats it while the button is held, and StepMouseUp stops
    // it.
    step(Passo);
    Timer1->setInterval(500);
    Timer1->start();
    direction = 0;
}

void TF_LBOX::SBM2MouseDown() {
    step(-Passo);
    Timer1->setInterval(500);
    Timer1->start();
    direction = 1;
}

void TF_LBOX::StepMouseUp() { Timer1->stop(); }

void TF_LBOX::Timer1Timer() {
    // Only the first tick finds 500, so a held button steps at the press, at 500 ms, then every 50
    // ms.
    if (Timer1->interval() == 500) Timer1->setInterval(50);
    step(direction == 1 ? -Passo : Passo);
}

void TF_LBOX::SBM3Click(TSBM* key) {
    // Buttons without a caption type nothing.
    if (key->Caption().empty()) return;
    QWidget* target = nullptr;
    // The keys go to the plain edit, or to an editable combo's line edit; a drop-down list or a
    // message-only form gets nothing.
    if (!comboShown() && editShown())
        target = ETexto;
    else if (comboShown() && !dropDownList())
        target = ECombo->lineEdit();
    if (!target) return;
    if (target->isEnabled() && target->isVisible()) target->setFocus();
    // Only the caption's first character is sent, as a key press and release with key code 0 and
    // that text, so the line edit inserts it as if typed, replacing any selection.
    const QString text = toQString(key->Caption().substr(0, 1));
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text);
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, text);
    QCoreApplication::sendEvent(target, &release);
}

void TF_LBOX::SBM14Click() {
    if (comboShown()) {
        // A drop-down list has no text to clear.
        if (dropDownList()) return;
        if (ECombo->isVisible()) ECombo->setFocus();
        ECombo->setEditText(QString());
    } else if (editShown()) {
        if (ETexto->isVisible()) ETexto->setFocus();
        ETexto->clear();
    }
}

bool TF_LBOX::eventFilter(QObject* watched, QEvent* event) {
    // Return or Enter confirms and Escape cancels from inside either entry; returning true keeps
    // the entry from also acting on the key.
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            runGuarded("TF_LBOX OK", [this] { B1Click(); });
            return true;
        }
        if (key == Qt::Key_Escape) {
            runGuarded("TF_LBOX Cancel", [this] { B2Click(); });
            return true;
        }
    }
    return Control<QDialog>::eventFilter(watched, event);
}

void TF_LBOX::keyPressEvent(QKeyEvent* event) {
    // Keys that reach the dialog itself take the same paths, so they pass through B1Click's checks
    // instead of QDialog's default handling of Return and Escape.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        runGuarded("TF_LBOX OK", [this] { B1Click(); });
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        runGuarded("TF_LBOX Cancel", [this] { B2Click(); });
        return;
    }
    Control<QDialog>::keyPressEvent(event);
}

}  // namespace controls
