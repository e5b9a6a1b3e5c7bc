/*
 * Implements the browser dialog: a frameless, always-on-top form with a type combo (objects or
 * commands) and three grids, for groups (LGeral), items (LLista) and members (LProps). Each grid
 * is filled on demand by asking the owning TLSBrowser's OnCarrega handler and then copying its
 * Geral, Lista or Props list. RefillLists cascades from the chosen level downward, BuildExpression
 * turns the three current rows into an expression, and UpdateExpression shows that expression with
 * a comment. The same list walk builds the command index when none can be loaded, and search and
 * GoToIndexEntry move the selection to an index entry. Each grid keeps a row count and a "no
 * current row" flag beside it, since the grids always hold at least one row; a file-wide quiet
 * flag stops rows selected by code from running the click handlers.
 */
#include "controls/command_browser_form.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QResizeEvent>
#include <QShowEvent>
#include <QStyledItemDelegate>

#include "controls/command_browser_index.h"
#include "controls/command_browser_search.h"
#include "controls/text_editor.h"
#include "foundation/general_utils.h"
#include "foundation/hourglass.h"
#include "foundation/translation.h"
#include "platform/base/guard.h"
#include "platform/base/text1252.h"

namespace controls {

using platform::Control;
using platform::runGuarded;
using platform::TBitmap;
using platform::TCanvas;
using platform::TColor;
using platform::TRect;

namespace {

constexpr int kFormWidth = 760;
constexpr int kFormHeight = 500;
// Heights of the top panel (combo and expression) and of the bottom panel (comment and buttons);
// the splitter gets the rest, 500 − 60 − 84 = 356 pixels at the default size.
constexpr int kTopHeight = 60;
constexpr int kBottomHeight = 84;
constexpr int kIconSize = 16;

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }
bool startsWithNoCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && platform::sameTextNoCase(s.substr(0, prefix.size()), prefix);
}
bool contains(std::string_view s, char c) { return s.find(c) != std::string_view::npos; }

// A blank or an accented letter: such member names are written quoted.
bool hasBlankOrAccent(std::string_view s) {
    return contains(s, ' ') || foundation::RemoveAccents(s) != std::string(s);
}

// TranslateText of the part before the first "(" (trimmed), keeping "(" and the rest.
std::string translateHead(const std::string& text) {
    const size_t paren = text.find('(');
    if (paren == std::string::npos) return foundation::TranslateText(text);
    // For "Soma(a, b)" only "Soma" goes through TranslateText; "(a, b)" is appended as it was.
    return foundation::TranslateText(foundation::TrimControls(text.substr(0, paren))) + text.substr(paren);
}

// The placeholder pictures: a square of one colour on white (white is the
// transparent colour: the bottom-left pixel).
void paintIcon(TBitmap& b, TColor face, bool round) {
    b.SetSize(kIconSize, kIconSize);
    TCanvas& c = b.Canvas();
    c.Brush.Style = platform::bsSolid;
    c.Brush.Color = platform::clWhite;
    c.FillRect({0, 0, kIconSize, kIconSize});
    c.Brush.Color = face;
    c.Pen.Style = platform::psSolid;
    c.Pen.Width = 1;
    c.Pen.Color = platform::clGray;
    if (round) c.Ellipse(2, 2, kIconSize - 2, kIconSize - 2);
    else c.Rectangle(2, 2, kIconSize - 2, kIconSize - 2);
    b.Transparent = true;
}

// Combo items drawn by a handler that draws nothing.
class NothingDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter*, const QStyleOptionViewItem&, const QModelIndex&) const override {}
};

// Selects rows without running the click handlers meanwhile.
class QuietSelect {
public:
    // Saves the flag's old value and restores it on exit, so nested scopes leave it true until the
    // outermost one ends.
    explicit QuietSelect(bool& flag) : flag_(flag), old_(flag) { flag_ = true; }
    ~QuietSelect() { flag_ = old_; }

private:
    bool& flag_;
    bool old_;
};
// Shared by every TF_Browser; the grids' click handlers do nothing while it is true.
bool quiet = false;

}  // namespace

TF_Browser::TF_Browser(platform::Component* owner, QWidget* parent) : QDialog(parent), Component(owner) {
    setName("F_Browser");
    setWindowTitle(platform::toQString("Selecione o comando ou o objeto"));
    // No border, on top, a pop-up window.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    resize(kFormWidth, kFormHeight);
    QFont f("Arial");
    f.setPixelSize(12);
    setFont(f);

    Panel4 = new TMPanel(this, this);
    Panel4->setName("Panel4");
    Label1 = new Control<QLabel>(this, Panel4);
    Label1->setName("Label1");
    Label1->setText("Tipo:  ");
    Label1->hint = "Type:  ";
    Label1->setGeometry(8, 8, 40, 20);
    CTipo = new TAtlComboBox(this, Panel4);
    CTipo->setName("CTipo");
    CTipo->setStyle(TAtlCustomComboBox::Style::OwnerDrawFixed);
    CTipo->addItem("Objetos");
    CTipo->addItem("Comandos");
    CTipo->setItemDelegate(new NothingDelegate(CTipo));
    QFont bold = CTipo->font();
    bold.setBold(true);
    CTipo->setFont(bold);
    CTipo->setGeometry(50, 5, 170, 24);
    // activated fires only on the user's choice, so SelectType's setCurrentIndex does not refill
    // the lists.
    QObject::connect(CTipo, &QComboBox::activated, this,
                     [this](int) { runGuarded("TF_Browser.CTipoClick", [this] { CTipoClick(); }); });
    Button3 = new Control<QPushButton>(this, Panel4);
    Button3->setName("Button3");
    Button3->setText("...");
    Button3->setGeometry(226, 5, 28, 24);
    Button3->setFocusPolicy(Qt::NoFocus);
    QObject::connect(Button3, &QPushButton::clicked, this,
                     [this] { runGuarded("TF_Browser.Button3Click", [this] { Button3Click(); }); });
    LComando = new Control<QLabel>(this, Panel4);
    LComando->setName("LComando");
    LComando->setGeometry(8, 34, kFormWidth - 16, 22);
    QFont exprFont = LComando->font();
    exprFont.setBold(true);
    LComando->setFont(exprFont);

    // Row icons and group icons: hidden pictures on the top panel.
    auto picture = [&](TImage*& slot, const char* name, std::intptr_t tag, TColor face, bool round) {
        slot = new TImage(this, Panel4);
        slot->setName(name);
        slot->tag = tag;
        paintIcon(slot->Picture, face, round);
        slot->setGeometry(0, 0, kIconSize, kIconSize);
        slot->hide();
        pictures_.push_back(slot);
    };
    // For EXP_ pictures the tag packs the command type in bit 0 (0 Objetos, 1 Comandos, the
    // combo's order) and the group row above it; the Image pictures have tag 0 and no EXP_ name,
    // so they never serve as group icons.
    picture(Image1, "Image1", 0, 0x00A0E0, true);   // quoted member names
    picture(Image2, "Image2", 0, 0xC0C0C0, false);
    picture(Image3, "Image3", 0, 0xE0E0E0, false);  // no group icon
    picture(Image4, "Image4", 0, 0x808080, false);  // no group icon, "#" rows
    picture(Image5, "Image5", 0, 0x2020C0, true);   // ">" rows
    picture(Image6, "Image6", 0, 0x20A020, true);   // beside "#" rows
    picture(Image7, "Image7", 0, 0xA0A0A0, true);
    picture(Image9, "Image9", 0, 0x606060, true);
    // Tag 7 gives type 1, group row 3; EXP_ARQUIVO's 10 gives type 0, row 5.
    picture(EXP_TEMPO, "EXP_TEMPO", 7, 0x00C0FF, false);
    picture(EXP_ARQUIVO, "EXP_ARQUIVO", 10, 0x4080C0, false);
    picture(EXP_PLANILHA, "EXP_PLANILHA", 4, 0x40C040, false);
    picture(EXP_LB, "EXP_LB", 6, 0xC08040, false);
    picture(EXP_PAINEL, "EXP_PAINEL", 2, 0xFF8080, false);
    picture(EXP_LEITURAS, "EXP_LEITURAS", 12, 0x8080FF, false);
    picture(EXP_GRID, "EXP_GRID", 8, 0x80C0C0, false);
    picture(EXP_MEMORIA, "EXP_MEMORIA", 19, 0xC040C0, false);
    picture(EXP_BITS, "EXP_BITS", 5, 0x404040, false);
    picture(EXP_COMUNICACAO, "EXP_COMUNICACAO", 3, 0xFFC040, false);
    picture(EXP_TEXTO, "EXP_TEXTO", 1, 0x40FFFF, false);
    picture(EXP_MATEMATICA, "EXP_MATEMATICA", 9, 0x0040FF, false);
    // 4095 gives type 1, group row 2047.
    picture(EXP_TAGs, "EXP_TAGs", 4095, 0x00FF80, false);

    VSplit2 = new TVSplit(this, this);
    VSplit2->setName("VSplit2");
    VSplit2->SetHorizontal(true);
    VSplit1 = new TVSplit(this, VSplit2);
    VSplit1->setName("VSplit1");
    VSplit1->SetHorizontal(true);
    VSplit1->SetPosic(170);
    Panel1 = new TMPanel(this, VSplit2);
    Panel1->setName("Panel1");
    Panel1->BevelOuter = bvNone;
    Panel1->BevelInner = bvLowered;

    auto grid = [&](TGEX*& slot, const char* name, QWidget* parent) {
        slot = new TGEX(this, parent);
        slot->setName(name);
        // The grid starts with one row; rows_ keeps the real count, so an empty list still shows
        // one blank row.
        slot->ChangeColCount(1);
        slot->ChangeFixedCols(0);
        slot->ChangeFixedRows(0);
        slot->ChangeRowCount(1);
        slot->SetColumnWidth(0, 1024);
        slot->ChangeDefaultRowHeight(18);
        slot->ChangeOptions(gridOpt(goRowSelect) | gridOpt(goThumbTracking));
        slot->SetScrollBars(ssVertical);
        slot->SoNumeros = false;
        TGEX* g = slot;
        // The grid's own text is not drawn: every cell is drawn here.
        slot->OnTexto = [](platform::Component*, std::string& text, std::int32_t, std::int32_t) { text.clear(); };
        slot->OnDrawCellCanvas = [this, g](platform::Component*, std::int32_t col, std::int32_t row, const TRect& rect,
                                           TGrids1_GridDrawState, TCanvas& canvas, bool& drawn, bool) {
            LGeralDrawCell(g, col, row, rect, canvas);
            drawn = true;
        };
        // Keys reach the form's preview; the grid only moves.
        slot->OnKeyPress = [](platform::Component*, char&) {};
    };
    grid(LGeral, "LGeral", VSplit1);
    grid(LLista, "LLista", VSplit1);
    grid(LProps, "LProps", Panel1);
    // The members grid fills Panel1's inner area after each resize.
    Panel1->OnResize = [this](platform::Component*) { LProps->setGeometry(Panel1->ChildArea()); };
    // quiet is checked so rows selected by code (SelectRow, copyIntoGrid) do not start a refill
    // from inside another one.
    LGeral->OnClick = [this](platform::Component*) {
        if (!quiet) runGuarded("TF_Browser.LGeralClick", [this] { LGeralClick(); });
    };
    LLista->OnClick = [this](platform::Component*) {
        if (!quiet) runGuarded("TF_Browser.LListaClick", [this] { LListaClick(); });
    };
    LProps->OnClick = [this](platform::Component*) {
        if (!quiet) runGuarded("TF_Browser.LPropsClick", [this] { LPropsClick(); });
    };
    // LGeralDblClick: no effect. The items' and members' double click confirms.
    LLista->OnDblClick = [this](platform::Component*) { runGuarded("TF_Browser.LListaDblClick", [this] { Button1Click(); }); };
    LProps->OnDblClick = [this](platform::Component*) { runGuarded("TF_Browser.LPropsDblClick", [this] { Button1Click(); }); };

    Panel2 = new TMPanel(this, this);
    Panel2->setName("Panel2");
    LComentario = new Control<QLabel>(this, Panel2);
    LComentario->setName("LComentario");
    LComentario->setAlignment(Qt::AlignCenter);
    LComentario->setWordWrap(true);
    Button1 = new Control<QPushButton>(this, Panel2);
    Button1->setName("Button1");
    Button1->setText("OK");
    Button1->setDefault(true);
    Button2 = new Control<QPushButton>(this, Panel2);
    Button2->setName("Button2");
    Button2->setText("Cancelar");
    Button2->hint = "Cancel";
    QObject::connect(Button1, &QPushButton::clicked, this,
                     [this] { runGuarded("TF_Browser.Button1Click", [this] { Button1Click(); }); });
    QObject::connect(Button2, &QPushButton::clicked, this,
                     [this] { runGuarded("TF_Browser.Button2Click", [this] { Button2Click(); }); });

    // Placed once here, and again after every resize.
    layOutPanels();
    foundation::TranslateForm(*this, true);
    // Key preview: the form sees every key of its controls first.
    installEventFilter(this);
    // Only widgets that exist now get the filter; all of them are created above.
    for (QWidget* w : findChildren<QWidget*>()) w->installEventFilter(this);
}

TF_Browser::~TF_Browser() = default;

void TF_Browser::layOutPanels() {
    // At the default 760 × 500 the splitter area is 356 high at y 60, OK sits at x 576 and
    // Cancelar at x 668, both 28 below the bottom panel's top.
    const int W = width(), H = height();
    Panel4->setGeometry(0, 0, W, kTopHeight);
    LComando->setGeometry(8, 34, W - 16, 22);
    VSplit2->setGeometry(0, kTopHeight, W, H - kTopHeight - kBottomHeight);
    Panel2->setGeometry(0, H - kBottomHeight, W, kBottomHeight);
    LComentario->setGeometry(8, 4, W - 200, kBottomHeight - 8);
    Button1->setGeometry(W - 184, 28, 84, 28);
    Button2->setGeometry(W - 92, 28, 84, 28);
}

// ---- lists ----------------------------------------------------------------------

int TF_Browser::listIndex(const TGEX* grid) const { return grid == LGeral ? 0 : grid == LLista ? 1 : 2; }

// The stored count, not the grid's, which is at least 1 even for an empty list.
std::int32_t TF_Browser::RowCountOf(const TGEX* grid) const { return rows_[static_cast<size_t>(listIndex(grid))]; }

std::string TF_Browser::RowText(const TGEX* grid, std::int32_t row) const {
    // Rows outside the list, -1 included, read as empty text, so callers may pass CurrentRowOf's
    // -1 directly.
    if (row < 0 || row >= RowCountOf(grid)) return {};
    return grid->GetCellText(0, row);
}

std::int32_t TF_Browser::CurrentRowOf(const TGEX* grid) const {
    const size_t i = static_cast<size_t>(listIndex(grid));
    // -1 after SelectRow(grid, -1) or when the list is empty; the grid's own current row is then
    // ignored.
    if (noCurrent_[i] || rows_[i] == 0) return -1;
    return grid->CurrentRow();
}

void TF_Browser::SelectRow(TGEX* grid, std::int32_t row) {
    const size_t i = static_cast<size_t>(listIndex(grid));
    // -1 keeps the grid's row but marks it as not current: CurrentRowOf then returns -1, and the
    // row is drawn unselected.
    if (row == -1) {
        noCurrent_[i] = true;
        grid->InvalidateGrid();
        return;
    }
    // Other out-of-range rows are ignored, leaving the selection and the flag as they were.
    if (row < 0 || row >= rows_[i]) return;
    noCurrent_[i] = false;
    // Moved quietly, so any click handler the move triggers does nothing.
    QuietSelect q(quiet);
    grid->SetCurrentRow(row);
    grid->InvalidateGrid();
}

void TF_Browser::SelectType(std::int32_t type) {
    // Out-of-range types are ignored.
    if (type >= 0 && type < CTipo->count()) CTipo->setCurrentIndex(type);
}

std::int32_t TF_Browser::CurrentType() const { return CTipo->currentIndex(); }

const TBitmap* TF_Browser::GroupIconFor(std::int32_t type, std::int32_t groupRow) const {
    const TBitmap* icon = nullptr;
    // Scans every picture; the last EXP_ one whose tag matches wins, and none gives nullptr, as
    // for group row -1.
    for (TImage* p : pictures_)
        if (startsWithNoCase(p->name(), "EXP_") && (p->tag & 1) == type && (p->tag >> 1) == groupRow) icon = &p->Picture;
    return icon;
}

void TF_Browser::copyIntoGrid(TGEX* grid, const database::TStringList& list) {
    const size_t i = static_cast<size_t>(listIndex(grid));
    rows_[i] = list.Count();
    noCurrent_[i] = false;
    QuietSelect q(quiet);
    // At least one row: an empty list shows one blank cell while rows_ says 0.
    grid->ChangeRowCount(std::max(1, list.Count()));
    for (int r = 0; r < list.Count(); ++r) grid->SetCellText(0, r, list[r]);
    if (list.Empty()) grid->SetCellText(0, 0, {});
    // A filled list starts at its first row; noCurrent_ was reset above.
    if (list.Count() > 0) grid->SetCurrentRow(0);
    grid->InvalidateGrid();
}

void TF_Browser::FillList(std::int32_t type, const std::string& text) {
    // Starts true; the handler may set it false to keep the grid as it was.
    bool carrega = true;
    if (onCarrega) {
        foundation::HourglassScope hourglass(true);
        onCarrega(browser, type, text, carrega);
    }
    // When browser is null, nothing is copied, whatever the handler said.
    if (!carrega || !browser) return;
    if (type == 1) {
        copyIntoGrid(LGeral, browser->Geral());
    } else if (type == 2) {
        copyIntoGrid(LLista, browser->Lista());
    } else if (type == 3) {
        showMembers(browser->Props());
    }
    // After every fill of any type: item rows are 25 high when any item begins with "!", otherwise
    // 20.
    bool heading = false;
    for (std::int32_t r = 0; r < RowCountOf(LLista); ++r)
        if (startsWith(RowText(LLista, r), "!")) heading = true;
    LLista->ChangeDefaultRowHeight(heading ? 25 : 20);
}

void TF_Browser::showMembers(const database::TStringList& members) {
    // The bar is placed (laid out and repainted) only when its place
    // changes: an index build fills the members of every item in turn.
    auto placeBar = [this](bool contrario, std::int32_t posic) {
        if (VSplit2->Contrario == contrario && VSplit2->Posic() == posic) return;
        VSplit2->Contrario = contrario;
        VSplit2->SetPosic(posic);
    };
    if (members.Empty()) {
        // No members: the groups and items take the whole width.
        copyIntoGrid(LProps, {});
        LProps->hide();
        Panel1->BevelInner = bvNone;
        Panel1->Invalidate();
        placeBar(true, 0);
    } else {
        LProps->show();
        placeBar(false, 331);
        copyIntoGrid(LProps, members);
    }
}

void TF_Browser::RefillLists(std::int32_t level) {
    // Level 1 refills groups, items and members, level 2 items and members, and level 3 only
    // members, each list from the current row of the list above it.
    if (level <= 1) {
        // The combo shows translated text; the handler gets it untranslated.
        if (CTipo->count() > 0)
            FillList(1, foundation::UntranslateText(platform::fromQString(CTipo->currentText())));
    }
    if (level <= 2) {
        if (RowCountOf(LGeral) == 0) {
            // No groups: no items of one either, nor members.
            copyIntoGrid(LLista, {});
            showMembers({});
            return;
        }
        const std::int32_t g = CurrentRowOf(LGeral);
        // The group icon follows the current group; -1 (no current group) gives none.
        groupIcon = GroupIconFor(CurrentType(), g);
        FillList(2, StripItemMarkers(RowText(LGeral, g)));
    }
    if (RowCountOf(LLista) == 0) {
        // No items, no members: the items keep their width rather than
        // the bar's place of the last item that had members (or none yet).
        showMembers({});
        return;
    }
    FillList(3, StripItemMarkers(RowText(LLista, CurrentRowOf(LLista))));
}

std::string TF_Browser::BuildExpression(std::int32_t a, std::int32_t b, std::int32_t c) {
    // Sets kind as a side effect: the first letter of a plain command, "#" for marked items, "@",
    // or empty.
    kind.clear();
    // With no groups or no items the expression is empty.
    if (RowCountOf(LGeral) == 0 || RowCountOf(LLista) == 0) return {};
    const std::string G = foundation::TranslateText(RowText(LGeral, a));
    std::string I = RowText(LLista, b);
    // A group whose name has a dot is a prefix for its items: group "Painel." and item "Botao"
    // give "Painel.Botao" when TranslateText leaves the group as it is. An item starting with ">"
    // is taken alone, without the ">".
    if (contains(G, '.')) {
        if (contains(I, '\\')) I = FileNamePartOfRow(I);
        if (startsWith(I, ">")) I.erase(0, 1);
        else I = G + I;
    }
    // Members count only while their grid is shown; showMembers hides it for an item without
    // members.
    if (!LProps->isHidden() && RowCountOf(LProps) > 0) {
        std::string M = RowText(LProps, c);
        const bool tagItem = startsWithNoCase(I, "#tag=");
        // An item without a dot is a command, and its member row replaces it; a "#tag=" item
        // instead gets ".member" appended, unless the member is "valor" in any case.
        if (!contains(I, '.')) {
            if (!tagItem) I = M;
            else if (!M.empty() && !platform::sameTextNoCase(M, "valor")) I += "." + M;
            kind = I.empty() ? std::string() : I.substr(0, 1);
        } else {
            // A member written with a leading quote loses the quote, and blanks and accents are
            // removed from its name.
            if (startsWith(M, "'")) {
                M.erase(0, 1);
                if (hasBlankOrAccent(M)) M = foundation::RemoveAccentsAndBlanks(M);
            }
            M = StripItemMarkers(M);
            if (!tagItem) {
                I += "." + foundation::TranslateText(M);
            } else {
                // Drops "tag=" after the marker: "#tag=A.B|c" with member row "Min" becomes
                // "#A.B.Min|c", the member going before the first "|" or at the end.
                I.erase(1, 4);
                const std::string row = RowText(LProps, c);
                if (!row.empty() && !platform::sameTextNoCase(row, "valor")) {
                    const size_t bar = I.find('|');
                    I.insert(bar == std::string::npos ? I.size() : bar, "." + row);
                }
            }
        }
        // Only the first ".." is reduced to ".", as when an item ending in "." is joined to
        // ".member".
        if (const size_t dd = I.find(".."); dd != std::string::npos) I.erase(dd, 1);
    }
    const std::string head = I.substr(0, I.find('|'));
    // Only the text before the first "|" is checked for ">", "!" or "#"; "@" counts only as the
    // first character.
    if (contains(head, '>') || contains(head, '!') || contains(head, '#')) kind = "#";
    else if (startsWith(I, "@")) kind = "@";
    I = StripItemMarkers(StripItemMarkers(I));
    if (foundation::TranslationTableLoaded()) {
        // With a translation table, the part before the first dot and the head of the rest are
        // translated separately: for "Painel.Cor(1)" that is "Painel" and "Cor", with "(1)" kept.
        if (const size_t dot = I.find('.'); dot != std::string::npos)
            I = foundation::TranslateText(I.substr(0, dot)) + "." + translateHead(I.substr(dot + 1));
    }
    return I;
}

void TF_Browser::UpdateExpression() {
    // Items or members may give -1 here; RowText then yields empty text.
    expression = BuildExpression(CurrentRowOf(LGeral), CurrentRowOf(LLista), CurrentRowOf(LProps));
    // The label shows the placeholders expanded, while expression keeps them; InsertIntoEditor
    // expands them again.
    LComando->setText(platform::toQString(ExpandTagPlaceholders(expression)));
    // Comment priority: the item's own note first, then an "Object:" caption when members are
    // shown (replaced for Painel.EsteObjeto. expressions), else nothing.
    const std::string note = ItemComment(RowText(LLista, CurrentRowOf(LLista)));
    if (!note.empty()) {
        comment = expression + ":\r\n" + note;
    } else if (!LProps->isHidden()) {
        comment = foundation::TranslatePair("Objeto:", "Object:") + "\r\n" + expression;
        if (startsWith(expression, "Painel.EsteObjeto.") || startsWith(expression, "Panel.ThisObject."))
            comment = foundation::TranslatePair("Objeto visual relativo ao evento atual. Ex: s=Painel.EsteObjeto.Texto",
                                                "Visual object related to the current event. Ex: s=Panel.ThisObject.Text");
    } else {
        comment.clear();
    }
    LComentario->setText(platform::toQString(comment));
}

// ---- the command index ----------------------------------------------------------

bool TF_Browser::LoadOrBuildIndex() {
    // false means an index was already loaded or came from file and the lists are untouched; true
    // means a build walked the lists, kept or not, so the caller must restart them.
    if (CommandIndexLoaded() || LoadCommandIndexFile()) return false;
    // Built from the handler's lists: every member row of every item of every
    // group, commands first. Only a build that reaches its end is kept.
    database::TStringList entries;
    try {
        foundation::HourglassScope hourglass(true);
        // Type 1 (Comandos) first, then 0 (Objetos).
        for (std::int32_t type : {1, 0}) {
            SelectType(type);
            RefillLists(1);
            for (std::int32_t i = 0; i < RowCountOf(LGeral); ++i) {
                // Rows move quietly; RefillLists then fills the next list from the row just
                // chosen.
                SelectRow(LGeral, i);
                RefillLists(2);
                for (std::int32_t j = 0; j < RowCountOf(LLista); ++j) {
                    SelectRow(LLista, j);
                    RefillLists(3);
                    if (!LProps->isHidden()) {
                        for (std::int32_t k = 0; k < RowCountOf(LProps); ++k)
                            entries.Add(MakeIndexEntry(BuildExpression(i, j, k), type, i, j, k));
                    } else {
                        // An item with no members gets one entry, with member -1.
                        entries.Add(MakeIndexEntry(BuildExpression(i, j, CurrentRowOf(LProps)), type, i, j, -1));
                    }
                }
            }
        }
    } catch (const std::exception& e) {
        // A failed build keeps nothing; the error is logged, and true still tells the caller to
        // restart the lists.
        platform::logSwallowed("command index build", e.what());
        return true;
    } catch (...) {
        platform::logSwallowed("command index build", "unknown exception");
        return true;
    }
    // Handed over only after the whole walk has finished.
    KeepBuiltCommandIndex(std::move(entries));
    return true;
}

void TF_Browser::startLists() {
    // Failures of the handler while the lists fill are ignored.
    runGuarded("TF_Browser.FormShow", [this] {
        for (TGEX* g : {LGeral, LLista, LProps}) g->Color = platform::clWindow;
        SelectType(0);
        RefillLists(1);
        UpdateExpression();
    });
}

void TF_Browser::FormShow() {
    // Reset on every call, so a failed search leaves both false.
    found = false;
    confirmed = false;
    if (LGeral->isVisible() && LGeral->isEnabled()) LGeral->setFocus();
    startLists();
    // A build walks every list: the lists start again from the objects.
    if (LoadOrBuildIndex()) startLists();
    if (searchText.empty()) return;
    // S, W and F below come from this rewrite of the raw search text.
    const BrowserSearchText t = RewriteBrowserSearch(searchText);
    runGuarded("TF_Browser.FormShow search", [&] { search(t); });
    // The selection's expression and comment, as the user sees them.
    runGuarded("TF_Browser.FormShow expression", [this] { UpdateExpression(); });
}

void TF_Browser::search(const BrowserSearchText& t) {
    const std::string& S = t.S;
    const std::string& W = t.W;
    auto restart = [this] {
        SelectType(0);
        RefillLists(1);
    };
    // Painel.EsteObjeto selects objects group row 1, no current item and the first member; found
    // stays false.
    if (S == "PAINEL.ESTEOBJETO" || S == "PANEL.THISOBJECT") {
        restart();
        SelectRow(LGeral, 1);
        RefillLists(2);
        SelectRow(LLista, -1);
        RefillLists(3);
        SelectRow(LProps, 0);
        return;
    }
    // TAGS selects objects group row 2 and, through the refill, its first item.
    if (W == "TAGS" || W == "TAGS.") {
        found = true;
        restart();
        SelectRow(LGeral, 2);
        RefillLists(2);
        return;
    }
    // The tag functions: rows counted from the end of the first objects group's items.
    const size_t sDot = S.find('.');
    const std::string H = sDot == std::string::npos ? W : S.substr(0, sDot);
    static const char* const tagHeads[] = {"TAG", "TAG$", "TAG&&&", "TAG$&&&"};
    for (int n = 0; n < 4; ++n) {
        if (H != tagHeads[n]) continue;
        found = true;
        restart();
        SelectRow(LGeral, 0);
        RefillLists(2);
        // The four tag heads sit 6, 5, 4 and 3 rows before the end: with 20 items "TAG" is row 14
        // and "TAG$&&&" row 17; a row that does not exist is ignored.
        SelectRow(LLista, RowCountOf(LLista) - (6 - n));
        RefillLists(3);
        SelectRow(LProps, 0);
        // A member after the dot is matched against each member row upper-cased; with no match the
        // first member stays selected.
        if (sDot != std::string::npos) {
            const std::string member = S.substr(sDot + 1);
            for (std::int32_t k = 0; k < RowCountOf(LProps); ++k)
                if (platform::upperText(RowText(LProps, k)) == member) {
                    SelectRow(LProps, k);
                    break;
                }
        }
        return;
    }
    const database::TStringList& index = CommandIndex();
    const std::int32_t at = FindIndexEntry(index, S);
    // Unknown name: the lists restart from the objects and searchText is cleared; found stays
    // false.
    if (at < 0) {
        restart();
        searchText.clear();
        return;
    }
    found = true;
    const std::string& entry = index[at];
    SelectType(IndexFieldNumber(entry, 2, 0));
    RefillLists(1);
    // A search starting with "=" always uses group 0, ignoring field 3.
    const std::int32_t g = startsWith(S, "=") ? 0 : IndexFieldNumber(entry, 3, 0);
    // Each level is selected only when its row exists; an out-of-range field stops the descent
    // there.
    if (g >= 0 && g < RowCountOf(LGeral)) {
        SelectRow(LGeral, g);
        RefillLists(2);
        const std::int32_t item = IndexFieldNumber(entry, 4, 0);
        if (item >= 0 && item < RowCountOf(LLista)) {
            SelectRow(LLista, item);
            RefillLists(3);
        }
    }
    // A stored member row wins; without one, the member is chosen by name from t.F.
    const std::int32_t member = IndexFieldNumber(entry, 5, -1);
    if (member >= 0) SelectRow(LProps, member);
    else if (!t.F.empty()) selectMemberNamedIn(t.F);
}

void TF_Browser::selectMemberNamedIn(const std::string& full) {
    // The member's name: the text after its second "." (after its first when
    // it has only one).
    size_t cut = full.find('.');
    if (cut != std::string::npos) {
        if (const size_t second = full.find('.', cut + 1); second != std::string::npos) cut = second;
    }
    // Example: "PAINEL.BOTAO.COR" and "X.COR" both give "COR"; text without a dot is used whole.
    const std::string name(foundation::TrimControls(
        platform::upperText(cut == std::string::npos ? std::string_view(full) : std::string_view(full).substr(cut + 1))));
    // A row is compared without its marker; a name with blanks or accents is
    // written as a .Prop call.
    std::int32_t equal = -1, prefix = -1;
    for (std::int32_t k = 0; k < RowCountOf(LProps); ++k) {
        const std::string up = platform::upperText(RowText(LProps, k));
        // The row's first character is taken as its marker and dropped; an empty row compares as
        // empty.
        std::string compared = up.empty() ? up : up.substr(1);
        if (hasBlankOrAccent(compared)) compared = "PROP(\"" + compared + "\")";
        if (equal < 0 && compared == name) equal = k;
        // The prefix test uses the whole row, marker included, and skips row 0; an exact match is
        // preferred over it.
        if (prefix < 0 && k > 0 && startsWith(up, name)) prefix = k;
    }
    if (equal >= 0) SelectRow(LProps, equal);
    else if (prefix >= 0) SelectRow(LProps, prefix);
}

void TF_Browser::GoToIndexEntry(const std::string& entry) {
    // A missing field (-1) stops the walk at that level; a row out of range is skipped, but deeper
    // fields are still tried.
    const std::int32_t type = IndexFieldNumber(entry, 2, -1);
    if (type < 0) return;
    SelectType(type);
    RefillLists(1);
    const std::int32_t g = IndexFieldNumber(entry, 3, -1);
    if (g < 0) return;
    if (g < RowCountOf(LGeral)) {
        SelectRow(LGeral, g);
        // Called directly because SelectRow is quiet; the click refills the lists below and
        // updates the expression.
        LGeralClick();
    }
    const std::int32_t item = IndexFieldNumber(entry, 4, -1);
    if (item < 0) return;
    if (item < RowCountOf(LLista)) {
        SelectRow(LLista, item);
        LListaClick();
    }
    const std::int32_t member = IndexFieldNumber(entry, 5, -1);
    if (member < 0) return;
    if (member < RowCountOf(LProps)) {
        SelectRow(LProps, member);
        LPropsClick();
    }
}

void TF_Browser::InsertIntoEditor(TLREdit& editor) {
    // Rebuilt from the current rows first, so the inserted text matches the selection.
    UpdateExpression();
    const std::string text = ExpandTagPlaceholders(expression);
    database::TStringList& lines = editor.GetLines();
    // An empty editor gets one line, with the caret at its start.
    if (lines.Empty()) {
        lines.Add({});
        editor.SetCaret(0, 0);
    }
    const TextPlace caret = editor.Caret();
    // A caret line outside the text inserts nothing; the editor is still redrawn and focused.
    if (caret.line >= 0 && caret.line < lines.Count()) {
        std::string& line = lines[caret.line];
        // The column is clamped into the line: column 10 on a 4-character line inserts at 4 and
        // puts the caret at 4 plus the text's length; a negative column inserts at 0.
        const size_t at = std::min(static_cast<size_t>(std::max(caret.column, 0)), line.size());
        line.insert(at, text);
        editor.SetCaret(static_cast<std::int32_t>(at + text.size()), caret.line);
    }
    editor.Redraw();
    editor.FocusEditor();
}

// ---- handlers -------------------------------------------------------------------

void TF_Browser::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    layOutPanels();  // the lists and the bottom panel follow the window
}

void TF_Browser::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous shows (from the window system) and every show after the first are ignored, so
    // FormShow runs once per form.
    if (event->spontaneous() || shownOnce_) return;
    shownOnce_ = true;
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    FormShow();
}

void TF_Browser::Button1Click() {
    UpdateExpression();
    // Set before accept, so run reads it after the modal loop ends.
    confirmed = true;
    accept();
}

void TF_Browser::Button2Click() { reject(); }

void TF_Browser::chooseFromIndex(char start) {
    // An empty answer leaves the selection as it is.
    const std::string entry = ChooseFromIndex(start);
    if (!entry.empty()) GoToIndexEntry(entry);
}

// Start 0: the chooser opens with no typed letter.
void TF_Browser::Button3Click() { chooseFromIndex(0); }

bool TF_Browser::FormKeyDown(int key) {
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        Button1Click();
        return true;
    }
    if (key == Qt::Key_Escape) {
        reject();
        return true;
    }
    return false;
}

bool TF_Browser::FormKeyPress(char key) {
    // Only ASCII letters open the chooser; other keys go on to the focused control.
    if (!((key >= 'A' && key <= 'Z') || (key >= 'a' && key <= 'z'))) return false;
    chooseFromIndex(key);
    return true;
}

void TF_Browser::CTipoClick() {
    RefillLists(1);
    if (LGeral->isVisible() && LGeral->isEnabled()) LGeral->setFocus();
}

void TF_Browser::LGeralClick() {
    // A click makes the row current again after SelectRow(-1).
    noCurrent_[0] = false;
    RefillLists(2);
    UpdateExpression();
}

void TF_Browser::LListaClick() {
    noCurrent_[1] = false;
    RefillLists(3);
    UpdateExpression();
    // Refreshed after the expression, from the current group.
    groupIcon = GroupIconFor(CurrentType(), CurrentRowOf(LGeral));
}

void TF_Browser::LPropsClick() {
    noCurrent_[2] = false;
    UpdateExpression();
}

bool TF_Browser::eventFilter(QObject* watched, QEvent* event) {
    // Only key presses are previewed; every other event goes to the default filter.
    if (event->type() != QEvent::KeyPress) return QDialog::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    bool used = false;
    runGuarded("TF_Browser.FormKeyDown", [&] { used = FormKeyDown(key->key()); });
    // Return, Enter and Escape are consumed here and never reach the grids.
    if (used) return true;
    const std::string typed = platform::fromQString(key->text());
    // A single typed character without Ctrl or Alt may open the index chooser; a key used there is
    // not delivered.
    if (typed.size() == 1 && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        runGuarded("TF_Browser.FormKeyPress", [&] { used = FormKeyPress(typed[0]); });
        if (used) return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TF_Browser::LGeralDrawCell(TGEX* grid, std::int32_t, std::int32_t row, const TRect& rect, TCanvas& c) {
    const bool selected = row == CurrentRowOf(grid);
    c.Brush.Style = platform::bsSolid;
    c.Brush.Color = selected ? platform::clHighlight : platform::clWindow;
    // The background is filled even below the list's last row, which then gets no text.
    c.FillRect(rect);
    if (row >= RowCountOf(grid)) return;
    const std::string text = RowText(grid, row);
    const char mark = text.empty() ? 0 : text[0];
    // The icon of the row's group: a group row's own, else the selected group's.
    const TBitmap* own = grid == LGeral ? GroupIconFor(CurrentType(), row)
                                         : GroupIconFor(CurrentType(), CurrentRowOf(LGeral));
    // Group rows use their own group's icon, while item and member rows use the current group's.
    const TBitmap* icon = nullptr;
    // Markers: "!", "$", "%" and "*" rows get no icon; a quote gets Image1, ">" gets Image5, "#"
    // gets the group icon (or Image4) with Image6 beside it, and other rows get the group icon or
    // Image3.
    switch (mark) {
        case '!': case '$': case '%': case '*': break;
        case '\'': icon = &Image1->Picture; break;
        case '>': icon = &Image5->Picture; break;
        case '#': icon = own ? own : &Image4->Picture; break;
        default: icon = own ? own : &Image3->Picture; break;
    }
    std::string shown = StripItemMarkers(text);
    if (startsWithNoCase(shown, "tag=")) shown.erase(0, 4);
    if (startsWith(shown, "&")) shown.erase(0, 1);
    shown = " " + shown;
    if (contains(shown, '\\')) shown = " " + FileNamePartOfRow(shown);
    // Only the first "&&&" is shown as "()".
    if (const size_t amp = shown.find("&&&"); amp != std::string::npos) shown.replace(amp, 3, "()");
    // Items are shown untranslated; groups and members have their head translated.
    if (foundation::TranslationTableLoaded() && grid != LLista)
        shown = " " + translateHead(std::string(foundation::TrimControls(shown)));

    c.Font.Name = "Arial";
    c.Font.setHeight(-12);
    c.Font.Style = mark == '>' ? unsigned{platform::fsBold} : 0u;
    c.Font.Color = selected ? platform::clHighlightText : platform::clBlack;
    int x = rect.Left + 4;
    if (icon) {
        const int y = rect.Top + (rect.height() - icon->Height()) / 2;
        c.Draw(rect.Left + 4, y, *icon);
        // With a 16-pixel icon the text starts at Left + 24, or at Left + 40 when Image6 is drawn
        // too.
        x = rect.Left + icon->Width() + 8;
        if (mark == '#') {
            c.Draw(rect.Left + 4 + icon->Width(), y, Image6->Picture);
            x += Image6->Picture.Width();
        }
    }
    // A clear brush keeps the fill drawn above behind the text; the solid brush is put back
    // afterwards.
    c.Brush.Style = platform::bsClear;
    c.TextRect(rect, x, rect.Top + 4, shown);
    c.Brush.Style = platform::bsSolid;
}

}  // namespace controls
