/*
 * Builds the command browser's search dialog in code: a name field, a two-column grid inside a
 * lowered panel, OK and Cancel buttons, a refill timer and a context menu. Keys typed into the
 * name field reach ENomeKeyDown and ENomeKeyPress through the event filter. Each of these keys
 * restarts the timer, and when it fires, FillSearchList reloads the grid with the CommandIndex
 * lines whose name contains the typed text. Up and Down in the field move the grid's current row
 * instead. ChooseFromIndex runs the dialog modally and returns the confirmed row's column 0.
 */
#include "controls/command_browser_search.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QShowEvent>
#include <algorithm>
#include <utility>
#include <vector>

#include "controls/command_browser_index.h"
#include "foundation/translation.h"
#include "platform/base/guard.h"
#include "platform/base/text1252.h"
#include "platform/ui/ui_service.h"

namespace controls {

using platform::Control;
using platform::runGuarded;
using platform::TColor;

namespace {

constexpr int kWidth = 420;
constexpr int kHeight = 360;


}  // namespace

TF_ListaBrowser::TF_ListaBrowser(platform::Component* owner, QWidget* parent) : QDialog(parent), Component(owner) {
    setName("F_ListaBrowser");
    setWindowTitle("Procurar");
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);  // no border icons
    resize(kWidth, kHeight);
    QFont f("Arial");
    f.setPixelSize(12);
    setFont(f);

    Label1 = new Control<QLabel>(this, this);
    Label1->setName("Label1");
    Label1->setText("Nome: ");
    Label1->hint = "Name: ";
    ENome = new Control<QLineEdit>(this, this);
    ENome->setName("ENome");
    PanelGrid1 = new TMPanel(this, this);
    PanelGrid1->setName("PanelGrid1");
    PanelGrid1->SetCaption("Nenhum");
    PanelGrid1->hint = "None";
    PanelGrid1->BevelOuter = bvLowered;
    // The grid is a child of the panel, and the panel's OnResize keeps it filling the panel's
    // child area.
    glistabrowser = new TGEX(this, PanelGrid1);
    glistabrowser->setName("glistabrowser");
    // The grid starts with only a header row and no fixed rows; FillSearchList adds a fixed row
    // only when it finds entries.
    glistabrowser->ChangeColCount(2);
    glistabrowser->ChangeFixedCols(0);
    glistabrowser->ChangeRowCount(1);
    glistabrowser->ChangeFixedRows(0);
    glistabrowser->ChangeDefaultRowHeight(18);
    glistabrowser->ChangeOptions(gridOpt(goFixedVertLine) | gridOpt(goFixedHorzLine) | gridOpt(goRowSelect) |
                                 gridOpt(goThumbTracking));
    glistabrowser->SetScrollBars(ssVertical);
    glistabrowser->SoNumeros = false;
    glistabrowser->OnKeyPress = [](platform::Component*, char&) {};
    // Row colours come from glistabrowserAtributo, and the text shown in a cell can be rewritten
    // by glistabrowserTexto.
    glistabrowser->OnAtributo = [this](platform::Component*, TColor& cor, const platform::TRect&, platform::TCanvas& cnv,
                                       double&, std::int32_t, std::int32_t row, const std::string&) {
        glistabrowserAtributo(cor, cnv, row);
    };
    glistabrowser->OnTexto = [this](platform::Component*, std::string& text, std::int32_t, std::int32_t) {
        glistabrowserTexto(text);
    };
    glistabrowser->OnDblClick = [this](platform::Component*) {
        runGuarded("TF_ListaBrowser.glistabrowserDblClick", [this] { Button2Click(); });
    };
    PanelGrid1->OnResize = [this](platform::Component*) { glistabrowser->setGeometry(PanelGrid1->ChildArea()); };

    Button2 = new Control<QPushButton>(this, this);
    Button2->setName("Button2");
    Button2->setText("&OK");
    Button2->setDefault(true);
    Button1 = new Control<QPushButton>(this, this);
    Button1->setName("Button1");
    Button1->setText("&Cancelar");
    Button1->hint = "&Cancel";
    QObject::connect(Button2, &QPushButton::clicked, this,
                     [this] { runGuarded("TF_ListaBrowser.Button2Click", [this] { Button2Click(); }); });
    QObject::connect(Button1, &QPushButton::clicked, this,
                     [this] { runGuarded("TF_ListaBrowser.Button1Click", [this] { Button1Click(); }); });

    Timer1 = new Control<QTimer>(this, this);
    Timer1->setName("Timer1");
    // The refill waits kRefillDelay (530 ms) after the last key that restarted the timer.
    Timer1->setInterval(kRefillDelay);
    QObject::connect(Timer1, &QTimer::timeout, this,
                     [this] { runGuarded("TF_ListaBrowser.Timer1Timer", [this] { Timer1Timer(); }); });

    PopupMenu1 = new Control<QMenu>(this, this);
    PopupMenu1->setName("PopupMenu1");
    // An item with a shortcut is also added to the grid with a widget context, so the key works
    // while the grid has the focus, even with the menu closed.
    auto item = [this](const char* text, QKeySequence key, void (TF_ListaBrowser::*handler)()) {
        QAction* a = PopupMenu1->addAction(text);
        if (!key.isEmpty()) {
            a->setShortcut(key);
            a->setShortcutContext(Qt::WidgetShortcut);
            glistabrowser->addAction(a);
        }
        QObject::connect(a, &QAction::triggered, this, [this, handler] {
            runGuarded("TF_ListaBrowser menu", [this, handler] { (this->*handler)(); });
        });
    };
    item("Novo Comando...", QKeySequence(Qt::Key_Insert), &TF_ListaBrowser::NovoComando1Click);
    item("Seleciona Comando...", QKeySequence(Qt::Key_F4), &TF_ListaBrowser::SelecionaComando1Click);
    PopupMenu1->addSeparator();
    item("Apaga item", QKeySequence(Qt::Key_Delete), &TF_ListaBrowser::Apagaitem1Click);
    PopupMenu1->addSeparator();
    // With no shortcut, this item is reachable only from the menu.
    item("Modo normal", QKeySequence(), &TF_ListaBrowser::Modonormal1Click);
    glistabrowser->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(glistabrowser, &QWidget::customContextMenuRequested, this,
                     [this](const QPoint& at) { PopupMenu1->popup(glistabrowser->mapToGlobal(at)); });

    // FormCreate.
    confirmed = false;
    // Column 0 holds the whole index entry and is kept out of view; ChooseFromIndex reads the
    // result back from it.
    glistabrowser->SetColumnWidth(0, -1);
    glistabrowser->SetCellText(0, 0, "Dados");
    glistabrowser->SetCellText(1, 0, "Comando");
    foundation::TranslateForm(*this, true);
    foundation::TranslateMenu(*PopupMenu1);
    // The filter routes the field's key presses to ENomeKeyDown and ENomeKeyPress.
    ENome->installEventFilter(this);
    FormResize();
}

TF_ListaBrowser::~TF_ListaBrowser() = default;

// The grid is hidden and cut down to its header first, and it is shown again only when something
// matches. An empty result leaves it hidden, which ChooseFromIndex treats as no choice.
void TF_ListaBrowser::FillSearchList() {
    glistabrowser->hide();
    glistabrowser->ChangeRowCount(1);
    std::string t = platform::upperText(platform::fromQString(ENome->text()));
    // A "Tags." prefix is searched as "Planilha.", the reverse of glistabrowserTexto, so "tags.x"
    // becomes "PLANILHA.X".
    if (std::string_view(t).starts_with("TAGS.")) t = "PLANILHA." + t.substr(5);
    // With a translation table, the typed text is turned back into its untranslated form and
    // uppercased again, because the index names are untranslated.
    if (foundation::TranslationTableLoaded()) t = platform::upperText(foundation::UntranslateText(t));
    // An empty name is found in no name.
    std::vector<std::pair<const std::string*, std::string>> found;
    if (!t.empty()) {
        // Field 1 of each index line is the name, with any "TAG=" prefix removed. Both sides are
        // uppercased, so typing "soma" matches a name such as "SomaTotal".
        for (const std::string& entry : CommandIndex().lines) {
            std::string name = IndexField(entry, 1);
            if (std::string_view(name).starts_with("TAG=")) name.erase(0, 4);
            if (platform::upperText(name).find(t) != std::string::npos) found.emplace_back(&entry, std::move(name));
        }
    }
    const auto added = static_cast<std::int32_t>(found.size());
    // Row 0 stays the header, so matches fill rows 1 to added.
    glistabrowser->ChangeRowCount(1 + added);
    for (std::int32_t i = 0; i < added; ++i) {
        glistabrowser->SetCellText(0, i + 1, *found[static_cast<size_t>(i)].first);
        glistabrowser->SetCellText(1, i + 1, found[static_cast<size_t>(i)].second);
    }
    if (added > 0) {
        // The first match becomes current in the visible column 1.
        glistabrowser->ChangeFixedRows(1);
        glistabrowser->FocusCell(1, 1, true);
        glistabrowser->show();
    }
}

// The caret is put at the end with nothing selected, so a start character set by ChooseFromIndex
// is extended, not replaced, by the next key.
void TF_ListaBrowser::FormShow() {
    confirmed = false;
    if (ENome->isVisible() && ENome->isEnabled()) ENome->setFocus();
    ENome->deselect();
    ENome->setCursorPosition(static_cast<int>(ENome->text().size()));
}

void TF_ListaBrowser::FormResize() {
    // The field, the panel and the buttons are anchored to the right and bottom edges. Column 1
    // then takes the grid's width less 20 pixels.
    const int W = width(), H = height();
    Label1->setGeometry(8, 12, 44, 20);
    ENome->setGeometry(56, 8, W - 64, 24);
    PanelGrid1->setGeometry(8, 40, W - 16, H - 88);
    glistabrowser->setGeometry(PanelGrid1->ChildArea());
    Button2->setGeometry(W - 184, H - 40, 84, 28);
    Button1->setGeometry(W - 92, H - 40, 84, 28);
    glistabrowser->SetColumnWidth(1, glistabrowser->width() - 20);
}

// Stopping first makes the delay count from the latest key: keys at 0 ms and 300 ms refill the
// list once, at 830 ms.
void TF_ListaBrowser::restartTimer() {
    Timer1->stop();
    Timer1->start();
}

void TF_ListaBrowser::ENomeKeyPress() { restartTimer(); }

// Up and Down are always consumed, so the field never acts on them, even with the grid hidden.
bool TF_ListaBrowser::ENomeKeyDown(int key) {
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
        if (!glistabrowser->isHidden()) {
            const std::int32_t row = glistabrowser->CurrentRow();
            // Column 0 is hidden and cannot be current: moves go to column 1.
            if (key == Qt::Key_Up && row > 1) glistabrowser->FocusCell(1, row - 1, true);
            else if (key == Qt::Key_Down && row != glistabrowser->RowCount() - 1) glistabrowser->FocusCell(1, row + 1, true);
        }
        return true;
    }
    // Delete restarts the refill because it changes the name like a typed key.
    if (key == Qt::Key_Delete) restartTimer();
    return false;
}

void TF_ListaBrowser::Timer1Timer() {
    // Stopping makes each restart give exactly one refill.
    Timer1->stop();
    FillSearchList();
}

void TF_ListaBrowser::glistabrowserAtributo(TColor& cor, platform::TCanvas& canvas, std::int32_t row) {
    // Fixed rows (the header) keep their own colours.
    if (row < glistabrowser->FixedRows()) return;
    if (row == glistabrowser->CurrentRow()) {
        cor = platform::clHighlight;
        canvas.Font.Color = platform::clHighlightText;
    } else if (row % 2 == 1) {
        const TColor w = platform::colorRGB(platform::clWindow);
        // Odd rows darken the window colour by 14 on each channel, clamped at 0, so white
        // (255,255,255) becomes (241,241,241).
        auto less = [](int channel) { return std::clamp(channel - 14, 0, 255); };
        cor = platform::RGB(less(platform::redOf(w)), less(platform::greenOf(w)), less(platform::blueOf(w)));
    } else {
        cor = platform::clWindow;
    }
}

void TF_ListaBrowser::glistabrowserTexto(std::string& text) {
    // Entries stored as "Planilha.Nivel" are shown as "Tags.Nivel".
    if (std::string_view(text).starts_with("Planilha.")) text = "Tags." + text.substr(9);
}

void TF_ListaBrowser::Button2Click() {
    // ChooseFromIndex reads confirmed once the modal form closes.
    confirmed = true;
    accept();
}

void TF_ListaBrowser::Button1Click() {
    confirmed = false;
    reject();
}

void TF_ListaBrowser::Apagaitem1Click() {
    // Only the grid row is removed; the command index is left as it is.
    glistabrowser->DeleteRow(glistabrowser->CurrentRow());
    glistabrowser->InvalidateGrid();
}

void TF_ListaBrowser::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Shows sent by the window system are skipped, so only a show requested by the program centres
    // the form and runs FormShow.
    if (event->spontaneous()) return;
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    FormShow();
}

void TF_ListaBrowser::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    FormResize();
}

// The key is offered to ENomeKeyDown first. A key it consumes is swallowed; otherwise a key that
// produces text restarts the timer. The field still receives the key, and the refill, 530 ms
// later, reads the edited text.
bool TF_ListaBrowser::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ENome && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        bool used = false;
        runGuarded("TF_ListaBrowser.ENomeKeyDown", [&] { used = ENomeKeyDown(key->key()); });
        if (used) return true;
        if (!key->text().isEmpty()) runGuarded("TF_ListaBrowser.ENomeKeyPress", [this] { ENomeKeyPress(); });
    }
    return QDialog::eventFilter(watched, event);
}

// The form is built without an owner and lives only for this call.
std::string ChooseFromIndex(char start) {
    TF_ListaBrowser form(nullptr);
    if (start != 0) form.ENome->setText(platform::toQString(std::string(1, start)));
    // The list is filled at once, without waiting for the timer, so a start character already
    // shows its matches.
    form.FillSearchList();
    platform::ui().showModalForm(form);
    if (!form.confirmed || form.glistabrowser->isHidden()) return {};
    const std::int32_t row = form.glistabrowser->CurrentRow();
    // Row 0 is the header, so it never counts as a choice.
    if (row <= 0) return {};
    return form.glistabrowser->GetCellText(0, row);
}

}  // namespace controls
