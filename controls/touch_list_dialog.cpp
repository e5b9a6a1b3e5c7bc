/*
 * Lets the user pick one item from a list by typing the start of it. The constructor stacks a
 * title and search field, an on-screen keyboard shown only when TOUCHSCREEN.INI asks for it, the
 * list, and OK and Cancel in a vertical layout; setUp fills the list and keeps its own copy of the
 * items. Keys typed in the search field restart Timer1, and when it fires the first item that
 * starts with the text becomes current; Up and Down are passed on to the list. OK needs a selected
 * row, and answer reports that row and its item.
 */
#include "controls/touch_list_dialog.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "foundation/general_utils.h"
#include "foundation/ini_file.h"
#include "controls/touch_font.h"
#include "platform/base/guard.h"
#include "platform/base/text1252.h"

namespace controls {

using namespace platform;

namespace {


// Items drawn as the list's owner: the highlight colours for the selected
// item, the window colours for the others, the text at x = 17 centred on
// the row.
class ItemPainter : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // Everything is drawn here without calling the base paint, so the style's own highlight
        // and focus marks do not appear.
        const bool selected = option.state & QStyle::State_Selected;
        painter->save();
        painter->fillRect(option.rect, toQColor(selected ? clHighlight : clWindow));
        painter->setPen(toQColor(selected ? clHighlightText : clWindowText));
        painter->setFont(option.font);
        const int fontHeight = option.fontMetrics.height();
        // The text is centred on the row: a row from 40 to 63 with an 18-pixel font gives top =
        // 104 / 2 − 9 = 43.
        const int top = (option.rect.top() + option.rect.bottom() + 1) / 2 - fontHeight / 2;
        painter->drawText(QRect(17, top, option.rect.width(), fontHeight), Qt::AlignLeft | Qt::AlignTop,
                          index.data().toString());
        // save and restore keep this item's pen and font from leaking into the next item.
        painter->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // Every row is kItemHeight high, the unit PlaceList sizes the list by.
        return {QStyledItemDelegate::sizeHint(option, index).width(), TF_LBoxLista1::kItemHeight};
    }
};

TSBM* listButton(Component* owner, QWidget* parent, const std::string& name, const std::string& caption, int x) {
    auto* b = new TSBM(owner, parent);
    b->setName(name);
    b->SetCaption(caption);
    b->Font.Name = "Arial";
    b->Font.setHeight(-15);
    b->Font.Style = fsBold;
    // Placed by hand inside Panel3, which has no layout.
    b->setGeometry(x, 13, 109, 33);
    b->setFocusPolicy(Qt::NoFocus);  // no tab stops
    return b;
}

}  // namespace

int ListPrefixSearch(const std::vector<std::string>& items, const std::string& text) {
    // Control characters are trimmed and both sides upper-cased, so the match ignores case as far
    // as upperText folds it.
    const std::string key = upperText(foundation::TrimControls(text));
    for (std::size_t i = 0; i < items.size(); ++i)
        if (upperText(std::string_view(items[i]).substr(0, key.size())) == key) return static_cast<int>(i);
    return -1;
}

TF_LBoxLista1::TF_LBoxLista1(const std::string& iniFolder) : Control<QDialog>(nullptr) {
    setName("F_LBoxLista1");
    setWindowTitle(QStringLiteral("Escolha:"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    setAttribute(Qt::WA_QuitOnClose, false);
    resize(800, 580);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    Timer1 = new Control<QTimer>(this, this);
    Timer1->setName("Timer1");
    Timer1->setInterval(1000);

    Panel1 = new Control<QWidget>(this, this);
    Panel1->setName("Panel1");
    Panel1->setFixedHeight(109);
    LTitulo = new Control<QLabel>(this, Panel1);
    LTitulo->setName("LTitulo");
    LTitulo->setGeometry(13, 10, 466, 44);
    LTitulo->setFont(TouchFont(15, true));
    ETexto = new Control<QLineEdit>(this, Panel1);
    ETexto->setName("ETexto");
    ETexto->setGeometry(12, 60, 753, 37);
    ETexto->setFont(TouchFont(23, false));
    layout->addWidget(Panel1);

    PTeclado = new Control<QWidget>(this, this);
    PTeclado->setName("PTeclado");
    PTeclado->setFixedHeight(288);
    Teclado = new TouchKeyboard(this, PTeclado, 73);
    Teclado->setName("Teclado");
    Teclado->setGeometry(11, 2, 974, 281);
    Teclado->Font.Name = "Arial";
    Teclado->Font.setHeight(-16);
    Teclado->Font.Style = fsBold;
    layout->addWidget(PTeclado);

    Panel4 = new Control<QWidget>(this, this);
    Panel4->setName("Panel4");
    Lista1 = new Control<QListWidget>(this, Panel4);
    Lista1->setName("Lista1");
    Lista1->setFont(TouchFont(16, false));
    Lista1->setItemDelegate(new ItemPainter(Lista1));
    Lista1->setUniformItemSizes(true);
    // Rows are whole: a horizontal bar would cut the last one.
    Lista1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Panel4's resizes are watched so PlaceList can refit the list.
    Panel4->installEventFilter(this);
    // Only Panel4 grows with the dialog; the other panels have fixed heights.
    layout->addWidget(Panel4, 1);

    Panel2 = new Control<QWidget>(this, this);
    Panel2->setName("Panel2");
    Panel2->setFixedHeight(59);
    auto* bottom = new QHBoxLayout(Panel2);
    bottom->setContentsMargins(0, 0, 0, 0);
    // The stretch pushes Panel3 and its buttons to the right edge.
    bottom->addStretch(1);
    Panel3 = new Control<QWidget>(this, Panel2);
    Panel3->setName("Panel3");
    Panel3->setFixedSize(261, 59);
    bottom->addWidget(Panel3);
    B1 = listButton(this, Panel3, "B1", "&OK", 14);
    B2 = listButton(this, Panel3, "B2", "&Cancela", 138);
    layout->addWidget(Panel2);

    B1->OnClick = [this](Component*) { B1Click(); };
    B2->OnClick = [this](Component*) { B2Click(); };
    QObject::connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    // A double click on an item confirms like OK.
    QObject::connect(Lista1, &QListWidget::itemDoubleClicked, this, [this] { B1Click(); });
    ETexto->installEventFilter(this);
    Lista1->installEventFilter(this);

    // FormCreate: the touch-screen setting.
    keyboardWanted_ = foundation::ReadIniString(iniFolder + "TOUCHSCREEN.INI", "KeyBoard", "Use", "0") != "0";
    // Any value other than "0" turns the keyboard on, and a missing file or key reads as "0"; the
    // folder is prefixed as given, so it needs its trailing separator.
    PTeclado->setVisible(keyboardWanted_);
    // With the keyboard shown the dialog opens maximized.
    if (keyboardWanted_) setWindowState(windowState() | Qt::WindowMaximized);
    ETexto->setFocus();
}

void TF_LBoxLista1::setUp(const EntryBoxRequest& request) {
    setWindowTitle(toQString(request.caption));
    LTitulo->setText(toQString(request.title));
    items_ = request.items;
    for (const std::string& item : items_) Lista1->addItem(toQString(item));
    // An out-of-range selected leaves no row current.
    if (request.selected >= 0 && request.selected < Lista1->count()) Lista1->setCurrentRow(request.selected);
}

EntryBoxAnswer TF_LBoxLista1::answer() const {
    EntryBoxAnswer a;
    a.confirmed = confirmed;
    a.selected = Lista1->currentRow();
    // text comes from the kept copy of the items and stays at its default when no row is current.
    if (a.selected >= 0 && a.selected < static_cast<int>(items_.size())) a.text = items_[static_cast<std::size_t>(a.selected)];
    return a;
}

void TF_LBoxLista1::showEvent(QShowEvent* event) {
    Control<QDialog>::showEvent(event);
    FormShow();
}

void TF_LBoxLista1::FormShow() {
    // Both flags are reset on every showing, so a reused dialog starts fresh.
    closed = false;
    confirmed = false;
    ETexto->setFocus();
}

void TF_LBoxLista1::ETextoKeyPress() {
    // Restarting counts the second from the last key, so the search waits until typing pauses.
    Timer1->stop();
    Timer1->start();
}

void TF_LBoxLista1::Timer1Timer() {
    Timer1->stop();
    PrefixSearch(fromQString(ETexto->text()));
}

void TF_LBoxLista1::PrefixSearch(const std::string& text) {
    const int found = ListPrefixSearch(items_, text);
    // No match leaves the current row where it was.
    if (found >= 0) Lista1->setCurrentRow(found);
}

void TF_LBoxLista1::B1Click() {
    // A current row is not enough: its item must also be selected.
    if (Lista1->currentRow() < 0 || !Lista1->currentItem() || !Lista1->currentItem()->isSelected()) return;
    confirmed = true;
    accept();
}

void TF_LBoxLista1::B2Click() { reject(); }

void TF_LBoxLista1::done(int result) {
    // accept and reject both pass here, and stopping Timer1 keeps a late search from running after
    // the close.
    closed = true;
    Timer1->stop();
    Control<QDialog>::done(result);
}

void TF_LBoxLista1::PlaceList() {
    // Inside Panel4's 12-pixel border, as high as whole items allow: the
    // list never shows part of an item at its bottom.
    const int border = 12;
    // frameWidth is counted on both sides.
    const int frame = 2 * Lista1->frameWidth();
    const int room = std::max(0, Panel4->height() - 2 * border - frame);
    // Panel4 200 high with a 1-pixel frame gives room = 200 − 24 − 2 = 174, and the list is made
    // 174 / kItemHeight whole rows high plus the frame, never fewer than one row.
    const int items = std::max(1, room / kItemHeight);
    Lista1->setGeometry(border, border, std::max(0, Panel4->width() - 2 * border), items * kItemHeight + frame);
}

bool TF_LBoxLista1::eventFilter(QObject* watched, QEvent* event) {
    // The resize is only noted; the event still goes on to the base filter.
    if (watched == Panel4 && event->type() == QEvent::Resize) PlaceList();
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Return, Enter and Escape are taken from the search field and the list alike, and
        // consumed.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            runGuarded("TF_LBoxLista1 OK", [this] { B1Click(); });
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            runGuarded("TF_LBoxLista1 Cancel", [this] { B2Click(); });
            return true;
        }
        if (watched == ETexto) {
            // The arrows of the search field move through the list, so the
            // keyboard's "Cima" and "Baixo" reach it.
            if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
                // A copy of the press goes to the list, whose own handling moves its current row;
                // the original is consumed so the search field does not act on it.
                QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->text());
                QCoreApplication::sendEvent(Lista1, &copy);
                return true;
            }
            // The filter runs before ETexto applies the key, so only the timer is restarted here
            // and the text is read when it fires.
            if (!key->text().isEmpty()) ETextoKeyPress();
        }
    }
    return Control<QDialog>::eventFilter(watched, event);
}

void TF_LBoxLista1::keyPressEvent(QKeyEvent* event) {
    // Keys that reach the dialog itself take the same OK and Cancel paths.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        runGuarded("TF_LBoxLista1 OK", [this] { B1Click(); });
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        runGuarded("TF_LBoxLista1 Cancel", [this] { B2Click(); });
        return;
    }
    Control<QDialog>::keyPressEvent(event);
}

}  // namespace controls
