/*
 * Draws a popup menu of its own in a frameless, always-on-top tool window. TLMenu flattens a
 * QMenu's actions into Lista, where each entry is "id;caption|hint" (the id indexes refs_) or "-"
 * for a separator, and marks_ and images_ are kept by entry index. TF_LMenu is the window: it
 * hands painting, mouse and keys to its TLMenu, and its search edit restarts a one-second timer
 * that reloads Lista from MenuRaiz and shows the popup again. Choosing an entry either opens a
 * child TLMenu, linked back through MenuPai, or triggers the action and closes the whole chain.
 */
#include "controls/popup_menu.h"

#include <QAction>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <charconv>

#include "controls/ini_edit.h"
#include "controls/speed_button.h"
#include "foundation/drawing_routines.h"
#include "foundation/general_utils.h"
#include "platform/base/guard.h"
#include "platform/base/text1252.h"

namespace controls {

using namespace platform;

namespace {

// rows() stops after 17 entries, so later entries are neither drawn nor hit by the mouse.
constexpr int kMaxShown = 17;
// The search panel sits 7 pixels in, and entries begin 2*7 plus the panel's height below DY.
constexpr int kSearchInset = 7;

// The text after the item reference (the whole entry when it has none).
std::string_view afterReference(std::string_view entry) {
    // The first ';' anywhere counts: "12;Open" gives "Open", while "-" comes back whole.
    const std::size_t semi = entry.find(';');
    return semi == std::string_view::npos ? entry : entry.substr(semi + 1);
}

// The reference of an entry: true and the id when the entry begins with
// digits and ";".
bool referenceOf(std::string_view entry, int& id) {
    // Everything before ';' must parse as an int: "12;Open" gives 12; ";x", "a1;x" and "1a;x" give
    // false, the last because parsing stops before the ';'. A negative id parses here, and ItemOf
    // rejects it.
    const std::size_t semi = entry.find(';');
    if (semi == std::string_view::npos || semi == 0) return false;
    const auto r = std::from_chars(entry.data(), entry.data() + semi, id);
    return r.ec == std::errc() && r.ptr == entry.data() + semi;
}

std::string expandTabs(std::string text) {
    std::string out;
    for (char c : text) {
        if (c == '\t')
            out.append(8 - out.size() % 8, ' ');
        else
            out += c;
    }
    return out;
}

std::string captionOf(const QAction* action) { return fromQString(action->text()); }

}  // namespace

bool LMenuEntryMatches(const std::string& entry, const std::string& search) {
    const std::string key = upperText(foundation::TrimControls(search));
    // A blank search matches every entry, separators included.
    if (key.empty()) return true;
    // The hint after '|' stays in the searched text, so a search also matches hints; only the
    // first '&' is dropped. Example: "3;&Open|Opens a file" becomes "OPEN|OPENS A FILE", which
    // contains "OPE".
    std::string text = upperText(foundation::TrimControls(afterReference(entry)));
    const std::size_t amp = text.find('&');
    if (amp != std::string::npos) text.erase(amp, 1);
    return text.find(key) != std::string::npos;
}

// Example: "3;Open|Opens a file" shows as "Open".
std::string LMenuShownText(const std::string& entry) {
    std::string_view text = afterReference(entry);
    const std::size_t bar = text.find('|');
    if (bar != std::string_view::npos) text = text.substr(0, bar);
    return std::string(text);
}

// ---------------------------------------------------------------- the form

TF_LMenu::TF_LMenu(TLMenu* owningMenu) : Control(static_cast<Component*>(nullptr)), menu(owningMenu) {
    setName("F_LMenu");
    setWindowTitle(QStringLiteral("F_LMenu"));
    // Closing this popup never counts as the last window closing, so it cannot end the
    // application.
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_QuitOnClose, false);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);

    // The search panel stays hidden until show() runs with ComPesquisa set.
    PPesquisa = new Control<QWidget>(this, this);
    PPesquisa->setName("PPesquisa");
    PPesquisa->setAutoFillBackground(true);
    QPalette p = PPesquisa->palette();
    p.setColor(QPalette::Window, toQColor(clWindow));
    PPesquisa->setPalette(p);
    PPesquisa->resize(300, 43);
    PPesquisa->hide();
    EInicie1 = new TAtlEdit(this, PPesquisa);
    EInicie1->setName("EInicie1");
    EInicie1->setGeometry(8, 12, 285, 21);
    EInicie1->setFrame(false);
    TFont f;
    f.Name = "Arial";
    f.setHeight(-16);
    EInicie1->setFont(toQFont(f));
    EInicie1->setPlaceholderText(QStringLiteral("Pesquisar comandos"));
    Panel2 = new Control<QWidget>(this, PPesquisa);
    Panel2->setName("Panel2");
    Panel2->hide();
    SBM1 = new TSBM(this, Panel2);
    SBM1->setName("SBM1");
    SBM1->SetCaption("Pesquisar");
    SBM1->hint = "Op\xE7\xF5" "es";
    TimerPesquisa = new Control<QTimer>(this, this);
    TimerPesquisa->setName("TimerPesquisa");
    // One second is the pause after the last keystroke; SearchTimerFired stops the timer, so it
    // fires once per pause.
    TimerPesquisa->setInterval(1000);

    QObject::connect(EInicie1, &QLineEdit::textChanged, this, [this] {
        if (menu) menu->restartSearch();
    });
    QObject::connect(TimerPesquisa, &QTimer::timeout, this, [this] {
        if (menu) menu->SearchTimerFired();
    });
    // The filter lets navigation keys typed into the search edit drive the menu.
    EInicie1->installEventFilter(this);
}

void TF_LMenu::Paint() {
    if (menu) menu->paint(Canvas());
}

void TF_LMenu::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    // While busy (a submenu is open) moves are ignored. skipNextMove drops one move after keyboard
    // navigation, so a single move event does not at once replace the selection the keys just
    // made.
    if (busy || !menu) return;
    if (skipNextMove) {
        skipNextMove = false;
        return;
    }
    // lastMouse is kept for changeEvent, which decides from it whether the parent popup comes
    // back.
    lastMouse = at;
    menu->Hover(at.x(), at.y());
}

void TF_LMenu::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    // Releasing chooses whatever row is under the pointer.
    if (menu) runGuarded("TLMenu choice", [&] { menu->Release(at.x(), at.y()); });
}

void TF_LMenu::keyPressEvent(QKeyEvent* event) {
    bool consumed = false;
    if (menu) runGuarded("TLMenu key", [&] { consumed = menu->Key(event->key()); });
    if (!consumed) Control::keyPressEvent(event);
}

bool TF_LMenu::eventFilter(QObject* watched, QEvent* event) {
    // Only Up, Down, Return, Enter and Escape reach Key from the edit; other keys edit the text,
    // and while busy every key is swallowed.
    if (watched == EInicie1 && event->type() == QEvent::KeyPress && menu) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (busy) return true;
        if (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Return || key == Qt::Key_Enter ||
            key == Qt::Key_Escape) {
            bool consumed = false;
            runGuarded("TLMenu key", [&] { consumed = menu->Key(key); });
            return consumed;
        }
    }
    return Control::eventFilter(watched, event);
}

void TF_LMenu::changeEvent(QEvent* event) {
    Control::changeEvent(event);
    // Only losing activation while visible goes on past here.
    if (event->type() != QEvent::ActivationChange || isActiveWindow() || !isVisible()) return;
    // Deactivated (a click outside): the popup hides unless a submenu of it is open.
    if (busy || !handleFocusLoss || !menu) return;
    // When this popup is a submenu and the last pointer position was not within the search panel's
    // band, the parent popup is released from busy and shown again.
    const bool belowSearch = !PPesquisa->isVisible() || lastMouse.y() < 0 ||
                             lastMouse.y() > PPesquisa->y() + PPesquisa->height();
    TLMenu* owner = menu;
    hide();
    EInicie1->clear();
    if (belowSearch && owner->MenuPai && owner->MenuPai->form_) {
        owner->MenuPai->form_->busy = false;
        owner->MenuPai->form_->show();
    }
}

bool TF_LMenu::event(QEvent* event) {
    // Arrow keys and Tab reach keyPressEvent rather than moving the focus.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // While busy every key is swallowed; Escape closes this popup at once, and Up and Down go
        // straight to keyPressEvent.
        if (busy) return true;
        if (!menu) return Control::event(event);
        if (key->key() == Qt::Key_Escape) {
            menu->CloseNow();
            return true;
        }
        if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
            keyPressEvent(key);
            return true;
        }
    }
    return Control::event(event);
}

// ---------------------------------------------------------------- the menu

TLMenu::TLMenu(Component* owner) : Control(owner) {
    Font.Name = "MS Sans Serif";
    Font.setSize(8);
}

TLMenu::~TLMenu() {
    // form_ is checked first, so a form that CloseNow handed to deleteLater is not deleted again
    // here.
    if (form_) delete form_.data();
}

void TLMenu::SetValor(std::int32_t value) {
    // When ApplySelection returns false nothing else happens; otherwise OnDepoisSeleciona runs
    // unless SemEvento is set.
    if (!ApplySelection(this, SemEvento, OnAntesSeleciona, valor_, value)) return;
    if (!SemEvento && OnDepoisSeleciona) OnDepoisSeleciona(this);
}

void TLMenu::SetFiguraInsere(bool value) {
    // Only true acts, passing FiguraNum and the last entry's index; false is ignored and nothing
    // is stored.
    if (value) images_.askInsert(FiguraNum, Lista.Count() - 1);
}

void TLMenu::SetFiguraApaga(bool value) {
    if (value) images_.askRemove(FiguraNum, Lista.Count() - 1);
}

// Indices outside marks_ read as unmarked.
bool TLMenu::Marca(int index) const { return index >= 0 && index < static_cast<int>(marks_.size()) && marks_[static_cast<std::size_t>(index)]; }

void TLMenu::SetMarca(int index, bool value) {
    if (index < 0) return;
    // marks_ grows with false up to the index; negative indices are ignored.
    if (index >= static_cast<int>(marks_.size())) marks_.resize(static_cast<std::size_t>(index) + 1, false);
    marks_[static_cast<std::size_t>(index)] = value;
}

int TLMenu::refer(QAction* item) {
    // An id is the item's position in refs_: the third call after a clear returns 2. Ids are not
    // reused until LoadFromMenuItem clears refs_.
    refs_.emplace_back(item);
    return static_cast<int>(refs_.size()) - 1;
}

QAction* TLMenu::ItemOf(int index) const {
    // Null for an out-of-range index, a separator or other entry without a reference, or an id
    // outside refs_.
    if (index < 0 || index >= Lista.Count()) return nullptr;
    int id = -1;
    if (!referenceOf(Lista[index], id) || id < 0 || id >= static_cast<int>(refs_.size())) return nullptr;
    return refs_[static_cast<std::size_t>(id)].data();
}

std::string TLMenu::listEntry(QAction* item, const std::string& parentCaption, bool searching, bool withHint) {
    std::string caption = captionOf(item);
    // Searching prefixes the parent's caption unless it is "Alias", giving e.g. "4;File -
    // Open|hint"; the hint is added only for items without sub-items.
    if (searching && !parentCaption.empty() && parentCaption != "Alias") caption = parentCaption + " - " + caption;
    std::string entry = std::to_string(refer(item)) + ";" + caption;
    if (withHint) entry += "|" + fromQString(item->statusTip());
    return entry;
}

void TLMenu::listLevel(QMenu* level, const std::string& parentCaption, int depth, bool searching) {
    for (QAction* item : level->actions()) {
        // Disabled items are always skipped, invisible ones only below the top level, and Tag 17
        // items only when not searching. Submenus are entered only when searching, so a search
        // flattens the whole tree while normal listing shows one level.
        if (!item->isEnabled()) continue;
        if (depth > 0 && !item->isVisible()) continue;
        if (!searching && item->property("Tag").toInt() == 17) continue;
        if (item->isSeparator() || item->text() == QLatin1String("-")) {
            Lista.Add("-");
            continue;
        }
        QMenu* sub = item->menu();
        const bool parent = sub && !sub->actions().isEmpty();
        Lista.Add(listEntry(item, parentCaption, searching, !parent));
        SetMarca(Lista.Count() - 1, item->isChecked());
        // A nested level is prefixed with its immediate parent's caption only.
        if (searching && parent) listLevel(sub, captionOf(item), depth + 1, searching);
    }
}

void TLMenu::LoadFromMenuItem(QMenu* root, bool searching) {
    // Everything keyed by entry index or id is cleared together, since both restart from 0.
    images_.clear();
    marks_.clear();
    refs_.clear();
    Lista.Clear();
    // The font height follows LargY: LargY 20 gives -13.
    Font.setHeight(7 - LargY);
    MenuRaiz = root;
    // The root's title acts as the parent caption for top-level items.
    if (root) listLevel(root, fromQString(root->title()), 0, searching);
}

std::string TLMenu::SearchText() const {
    // Without a form or with ComPesquisa off the search reads empty, so nothing is filtered.
    if (!form_ || !ComPesquisa) return {};
    return fromQString(form_->EInicie1->text());
}

bool TLMenu::matchesSearch(int index) const { return LMenuEntryMatches(Lista[index], SearchText()); }

bool TLMenu::isSeparator(int index) const { return index >= 0 && index < Lista.Count() && Lista[index] == "-"; }

bool TLMenu::hasSubItems(int index) const {
    QAction* item = ItemOf(index);
    return item && item->menu() && !item->menu()->actions().isEmpty();
}

int TLMenu::topOfEntries() const {
    const bool panel = form_ && ComPesquisa && !form_->PPesquisa->isHidden();
    // Example: DY 4 and a panel 43 high give 4 + 14 + 43 = 61.
    return DY + (panel ? 2 * kSearchInset + form_->PPesquisa->height() : 0);
}

int TLMenu::entryHeight(int index, bool measuring, int width) {
    std::int32_t h = LargY;
    // The height is LargY unless OnDesenhaMenu changes h; its visible, own and ok results are not
    // used while measuring.
    if (OnDesenhaMenu) {
        bool visible = true, own = false, ok = true;
        runGuarded("TLMenu OnDesenhaMenu", [&] {
            OnDesenhaMenu(this, index, offscreen_.Canvas(), BordaX, 0, width - BordaX, LargY, h, measuring, visible, own, ok);
        });
    }
    return h;
}

std::vector<TLMenu::Row> TLMenu::rows(bool measuring) {
    std::vector<Row> out;
    // Filtering needs a form, ComPesquisa and a non-blank search.
    const bool filtering = form_ && ComPesquisa && !foundation::TrimControls(SearchText()).empty();
    int top = topOfEntries();
    for (int i = 0; i < Lista.Count() && static_cast<int>(out.size()) < kMaxShown; ++i) {
        if (filtering && !matchesSearch(i)) continue;
        const int h = entryHeight(i, measuring, form_ ? form_->width() : LargX);
        out.push_back({i, top, h});
        // Example: from top 61 with heights 20 and BordaY 2, rows start at 61, 83 and 105.
        top += h + BordaY;
    }
    return out;
}

std::vector<int> TLMenu::ShownEntries() {
    std::vector<int> out;
    for (const Row& r : rows(true)) out.push_back(r.index);
    return out;
}

void TLMenu::show(int x, int y, bool create) {
    popupX_ = x;
    popupY_ = y;
    // With create false (a search refresh) only an existing form is reused; without one nothing is
    // shown.
    if (!form_ && create) form_ = new TF_LMenu(this);
    if (!form_) return;
    QWidget* panel = ComPesquisa ? form_->PPesquisa : nullptr;
    int minWidth = 0;
    if (panel) {
        panel->move(kSearchInset, kSearchInset);
        panel->show();
        minWidth = 2 * kSearchInset + panel->width();
    }
    // Measuring.
    TCanvas& c = offscreen_.Canvas();
    c.Font = Font;
    int height = topOfEntries();
    int width = 0;
    for (const Row& r : rows(true)) {
        height += r.height + BordaY;
        // The width is the widest shown text padded by a space each side plus 2*DX, then at least
        // LargX and the search panel's width.
        width = std::max(width, c.TextWidth(" " + LMenuShownText(Lista[r.index]) + " ") + 2 * DX);
    }
    // The last BordaY is removed and DY added as a bottom margin: 61 + 3*(20+2) - 2 + 4 = 129 for
    // three 20-high rows with DY 4.
    height = height - BordaY + DY;
    width = std::max({width, LargX, minWidth});
    // Placing inside the screen.
    const QRect screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry() : QRect(0, 0, 1024, 768);
    // Only the right and bottom are kept on screen, with a 5-pixel gap: x 1800 and width 200 on a
    // 1920-wide screen become 1715.
    if (x + width > screen.width()) x = screen.width() - width - 5;
    if (y + height > screen.height()) y = screen.height() - height - 5;
    lastX_ = x;
    lastY_ = y;
    form_->setGeometry(x, y, width, height);
    form_->show();
    form_->raise();
    form_->activateWindow();
    // Focus goes to the search edit, so typing searches at once.
    if (panel) form_->EInicie1->setFocus();
    form_->Repaint();
}

void TLMenu::Popup(Component* sender, int x, int y) {
    Remetente = sender;
    show(x, y, true);
}

void TLMenu::PopupAtCursor(Component* sender) {
    Remetente = sender;
    const QPoint at = QCursor::pos();
    popupX_ = at.x();
    popupY_ = at.y();
    show(popupX_, popupY_, true);
}

void TLMenu::PopupAgain(Component* sender) {
    Remetente = sender;
    // When both stored coordinates are negative, the cursor position is used and stored.
    if (popupX_ < 0 && popupY_ < 0) {
        const QPoint at = QCursor::pos();
        popupX_ = at.x();
        popupY_ = at.y();
    }
    show(popupX_, popupY_, true);
}

void TLMenu::paint(TCanvas& canvas) {
    const int w = form_ ? form_->width() : 0, h = form_ ? form_->height() : 0;
    canvas.Pen = TPen{};
    canvas.Brush = TBrush{};
    if (Ctl3D) {
        canvas.Brush.Color = clBtnFace;
        canvas.FillRect({0, 0, w, h});
        auto edge = [&](TColor colour, int x1, int y1, int x2, int y2) {
            canvas.Pen.Color = colour;
            canvas.MoveTo(x1, y1);
            canvas.LineTo(x2, y2);
        };
        const TColor shadow = colorRGB(clBtnShadow);
        // The inner right and bottom edges are the shadow raised by 10 per channel, capped at 255:
        // (160,160,160) gives (170,170,170).
        const TColor lighter = RGB(std::min(redOf(shadow) + 10, 255), std::min(greenOf(shadow) + 10, 255),
                                   std::min(blueOf(shadow) + 10, 255));
        edge(clBtnFace, 0, h - 1, 0, 0);
        edge(clBtnFace, 0, 0, w - 1, 0);
        edge(clBtnHighlight, 1, h - 2, 1, 1);
        edge(clBtnHighlight, 1, 1, w - 2, 1);
        edge(clBtnShadow, w - 1, 0, w - 1, h - 1);
        edge(clBtnShadow, w - 1, h - 1, -1, h - 1);
        edge(lighter, w - 2, 1, w - 2, h - 2);
        edge(lighter, w - 2, h - 2, 0, h - 2);
    } else {
        canvas.Brush.Color = CorTras;
        canvas.FillRect({0, 0, w, h});
    }
    // rows(false) tells OnDesenhaMenu it is painting, not measuring.
    for (const Row& r : rows(false)) drawEntry(canvas, r, w);
}

void TLMenu::drawEntry(TCanvas& canvas, const Row& row, int popupWidth) {
    // Each row is drawn into offscreen_, sized to the popup width less both BordaX and to the row
    // height (at least 1x1), then copied to (BordaX, row.top).
    const int w = std::max(popupWidth - 2 * BordaX, 1), h = std::max(row.height, 1);
    offscreen_.SetSize(w, h);
    TCanvas& c = offscreen_.Canvas();
    c.Font = Font;
    c.Pen = TPen{};
    c.Brush = TBrush{};
    std::int32_t height = row.height;
    bool visible = true, own = false, ok = true;
    // When the handler sets own, built-in drawing is skipped but offscreen_ is still copied; its
    // height, visible and ok results are not used.
    if (OnDesenhaMenu)
        runGuarded("TLMenu OnDesenhaMenu", [&] { OnDesenhaMenu(this, row.index, c, 0, 0, w, h, height, false, visible, own, ok); });
    if (!own) {
        const bool separator = isSeparator(row.index);
        // The row equal to valor_ is highlighted unless it is a separator.
        const bool lit = row.index == valor_ && !separator;
        const TColor back = lit ? CorSelecao : CorFundo;
        const TColor text = lit ? CorTextoSelecionado : CorTexto;
        c.Brush.Color = back;
        if (separator) {
            c.FillRect({0, 0, w, h});
            c.Pen.Color = clBtnShadow;
            c.MoveTo(0, h / 2);
            c.LineTo(w, h / 2);
            c.Pen.Color = clBtnHighlight;
            c.MoveTo(0, h / 2 + 1);
            c.LineTo(w, h / 2 + 1);
        } else {
            if (Degrade) {
                const int plain = h * 2 / 3;
                c.FillRect({DX, 0, w, plain});
                const TColor rgb = colorRGB(back);
                for (int y = plain; y < h; ++y) {
                    const int step = h - plain > 1 ? 51 * (y - plain) / (h - plain - 1) : 51;
                    c.Brush.Color = RGB(std::max(redOf(rgb) - step, 0), std::max(greenOf(rgb) - step, 0),
                                        std::max(blueOf(rgb) - step, 0));
                    c.FillRect({DX, y, w, y + 1});
                }
                c.Brush.Color = back;
            } else {
                c.FillRect({DX, 0, w, h});
            }
            // The highlight frame starts 5 pixels left of DX.
            if (lit) foundation::DrawBevelFrame(c, DX - 5, 0, w, h - 1);
            c.Font.Color = text;
            c.Brush.Style = bsClear;
            const std::string shown = expandTabs("  " + LMenuShownText(Lista[row.index]));
            c.TextOut(DX, (h - c.TextHeight(shown)) / 2, shown);
            c.Brush.Style = bsSolid;
            if (hasSubItems(row.index)) {
                c.Pen = TPen{};
                c.Pen.Color = text;
                c.Brush.Color = text;
                const int mid = h / 2;
                // Entries with sub-items get a right-pointing triangle 5 wide and 10 high near the
                // right edge.
                c.Polygon({{w - 10, mid - 5}, {w - 10, mid + 5}, {w - 5, mid}});
            }
        }
        c.Pen = TPen{};
        c.Brush = TBrush{};
        c.Brush.Color = clBtnFace;
        // The first DX columns are refilled with the button face as the gutter for icon and mark,
        // as the row background began at DX.
        c.FillRect({0, 0, DX, h});
        if (TBitmap* image = images_.at(row.index); image && !image->Empty()) {
            TBitmap copy;
            copy.Assign(*image);
            // Silver pixels become the button face on a copy, so the stored image stays unchanged.
            ReplacePixels(copy.image(), clSilver, colorRGB(clBtnFace));
            c.Draw(7, (h - copy.Height()) / 2, copy);
        }
        if (Marca(row.index)) {
            c.Pen = TPen{};
            c.Pen.Color = clBlack;
            c.Pen.Width = 2;
            // The mark is a 2-pixel black tick from (9,9) down to (11,h-7) and up to (17,5).
            c.MoveTo(9, 9);
            c.LineTo(11, h - 7);
            c.LineTo(17, 5);
        }
    }
    canvas.Draw(BordaX, row.top, offscreen_);
}

std::int32_t TLMenu::HitTest(int x, int y) {
    const int w = form_ ? form_->width() : LargX;
    for (const Row& r : rows(true))
        if (x >= 0 && x <= w && y >= r.top && y <= r.top + r.height) return r.index;
    return -1;
}

void TLMenu::Hover(int x, int y) {
    const std::int32_t i = HitTest(x, y);
    // The popup repaints only when the row changes; -1 clears the highlight.
    if (i == valor_) return;
    valor_ = i;
    if (form_) form_->Repaint();
}

void TLMenu::Release(int x, int y) {
    // Release chooses even when the row is unchanged; choose ignores -1.
    const std::int32_t i = HitTest(x, y);
    if (i != valor_) {
        valor_ = i;
        if (form_) form_->Repaint();
    }
    choose();
}

void TLMenu::CloseNow() {
    if (!form_) return;
    TF_LMenu* form = form_;
    // form_ is cleared first, so calls made meanwhile find no form. Signals are blocked so
    // clearing the edit does not restart the search timer.
    form_ = nullptr;
    form->TimerPesquisa->stop();
    form->EInicie1->blockSignals(true);
    form->EInicie1->clear();
    form->hide();
    // Freed once the event that closed it (maybe its own) has been handled.
    form->deleteLater();
}

void TLMenu::CloseChain() {
    for (TLMenu* m = this; m; m = m->MenuPai) m->CloseNow();
}

void TLMenu::choose() {
    // Out-of-range indices and separators are ignored.
    if (valor_ < 0 || valor_ >= Lista.Count() || isSeparator(valor_)) return;
    int id = -1;
    if (referenceOf(Lista[valor_], id)) {
        QAction* item = ItemOf(valor_);
        if (!item) return;  // an id this menu never gave
        if (hasSubItems(valor_)) {
            openSubmenu(item);
            return;
        }
        QPointer<QAction> guard(item);
        // The chain closes before the trigger, so the action's handler runs with the popups
        // hidden. The guard checks that the action outlived the closing, and the second pass
        // closes any form the handler showed again for these menus.
        CloseChain();
        if (guard) guard->trigger();
        CloseChain();
    } else {
        // Entries without a reference go to OnClick with their index and close this popup only.
        if (OnClick) OnClick(this, valor_);
        CloseNow();
    }
    // Reached after a triggered or clicked entry, never after opening a submenu.
    afterChoice();
}

void TLMenu::afterChoice() {
    if (!LiberaAoFechar) return;
    if (OnLiberar) runGuarded("TLMenu OnLiberar", [this] { OnLiberar(this); });
    // Freed once the handler that chose the entry has returned.
    deleteLater();
}

void TLMenu::openSubmenu(QAction* item) {
    // busy makes this popup ignore mouse and keys until the child's deactivation clears it.
    if (form_) form_->busy = true;
    // Only one child at a time: an earlier one is deleted once control returns to the event loop.
    if (submenu_) submenu_->deleteLater();
    auto* sub = new TLMenu(this);
    submenu_ = sub;
    sub->MenuPai = this;
    sub->MenuRaiz = MenuRaiz;
    sub->OnSubMenu = OnSubMenu;
    sub->CorTras = CorTras;
    sub->CorSelecao = CorSelecao;
    sub->CorFundo = CorFundo;
    sub->CorTexto = CorTexto;
    sub->CorTextoSelecionado = CorTextoSelecionado;
    sub->Ctl3D = Ctl3D;
    sub->DX = DX;
    sub->DY = DY;
    sub->Font = Font;
    sub->Individual = Individual;
    sub->LargX = LargX;
    sub->LargY = LargY;
    sub->Tipo = Tipo;
    sub->BordaX = BordaX;
    sub->BordaY = BordaY;
    // The child lists one level of visible items, without the enabled or Tag checks and without
    // hints; OnSubMenu may adjust it before it pops up at the cursor.
    for (QAction* child : item->menu()->actions()) {
        if (!child->isVisible()) continue;
        if (child->isSeparator() || child->text() == QLatin1String("-")) {
            sub->Lista.Add("-");
            continue;
        }
        sub->Lista.Add(std::to_string(sub->refer(child)) + ";" + captionOf(child));
        sub->SetMarca(sub->Lista.Count() - 1, child->isChecked());
    }
    if (OnSubMenu) OnSubMenu(sub);
    sub->PopupAtCursor(Remetente);
}

void TLMenu::enterChoice() {
    // Keyboard choice: only a leaf is triggered, and Enter on an entry with sub-items does
    // nothing.
    QAction* item = ItemOf(valor_);
    if (!item || hasSubItems(valor_)) return;
    item->trigger();
    for (TLMenu* m = this; m; m = m->MenuPai)
        if (m->form_) {
            m->form_->closeRequested = true;
            // Closing is queued after the trigger and flagged by closeRequested on each form in
            // the chain.
            QMetaObject::invokeMethod(this, [m] { m->CloseNow(); }, Qt::QueuedConnection);
        }
}

bool TLMenu::Key(int key) {
    // While busy every key counts as handled.
    if (form_ && form_->busy) return true;
    const int last = Lista.Count() - 1;
    const bool searching = !foundation::TrimControls(SearchText()).empty();
    auto matches = [&](int i) { return !searching || matchesSearch(i); };
    bool moved = false;
    switch (key) {
        case Qt::Key_Escape:
            CloseNow();
            return true;
        case Qt::Key_Up:
            // Up moves to the nearest earlier entry that passes the search and stays put if there
            // is none; from -1 it does nothing.
            if (valor_ > 0)
                for (int i = valor_ - 1; i >= 0; --i)
                    if (matches(i)) {
                        valor_ = i;
                        break;
                    }
            moved = true;
            break;
        case Qt::Key_Down:
            if (valor_ < last)
                for (int i = valor_ + 1; i <= last; ++i)
                    if (!isSeparator(i) && matches(i)) {
                        valor_ = i;
                        break;
                    }
            moved = true;
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter: {
            // A pending search is applied first, so Enter acts on the filtered list.
            if (form_ && form_->TimerPesquisa->isActive()) SearchTimerFired();
            const std::vector<int> shown = ShownEntries();
            // A single shown entry is chosen whatever the selection.
            if (shown.size() == 1) {
                valor_ = shown.front();
                enterChoice();
                return true;
            }
            if (valor_ >= 0) {
                // Otherwise the first matching entry from the selection onward is chosen; with no
                // selection (-1), Enter chooses nothing.
                for (int i = valor_; i <= last; ++i)
                    if (matches(i)) {
                        valor_ = i;
                        break;
                    }
                enterChoice();
            }
            moved = true;
            break;
        }
        default:
            return false;
    }
    if (moved && form_) {
        // One move event is dropped and the pending search dropped, so keyboard selection is not
        // at once undone.
        form_->skipNextMove = true;
        form_->TimerPesquisa->stop();
        form_->Repaint();
    }
    return true;
}

void TLMenu::restartSearch() {
    if (!form_) return;
    form_->TimerPesquisa->stop();
    // Stopping and starting resets the one-second wait.
    form_->TimerPesquisa->start();
}

void TLMenu::SearchTimerFired() {
    if (!form_) return;
    form_->TimerPesquisa->stop();
    // A non-blank search reloads the whole tree flattened; a blank one reloads a single level.
    if (MenuRaiz) LoadFromMenuItem(MenuRaiz, !foundation::TrimControls(SearchText()).empty());
    // The selection is clamped to the new list, to -1 when it is empty; show() then refits the
    // window at the same position without creating a form.
    valor_ = std::min(valor_, Lista.Count() - 1);
    show(popupX_, popupY_, false);
}

}  // namespace controls
