/*
 * TFT is a page control: a TTabi strip across the top, stripHeight_ pixels high, and one TOutro
 * child per title that holds that page's controls. Only the page at pageIndex_ is shown, inset by
 * altura_ on every side. outros_, pages_ and forms_ run in parallel by index, and forms_ holds the
 * windows that pages have been torn off into. Design-time insert and delete shift controls between
 * neighbouring pages rather than moving the page widgets. Loading goes BeginLoad, then
 * AddLoadedPage for each streamed page, then Loaded, which creates the pages and binds the
 * tear-off handlers.
 */
#include "controls/page_control.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "platform/ui/arrow_keys.h"
#include "platform/base/guard.h"
#include "platform/base/text1252.h"
#include "platform/ui/ui_service.h"

namespace controls {
namespace {

using namespace platform;

// This frame colour is given to the strip and also drawn as the outer line of the border when
// BordaExterna is on.
constexpr TColor kOuterFrame = 0xDEDEDE;
// A position of kNoOutline leaves a newly torn-off window wherever the window system places it.
constexpr int kNoOutline = -1000;
const char* const kConfirmCaption = "CONFIRMA\xC7\xC3O";

void line(TCanvas& c, TColor color, int x1, int y1, int x2, int y2) {
    c.Pen.Color = color;
    c.MoveTo(x1, y1);
    c.LineTo(x2, y2);
}

}  // namespace

// The window a page is torn off into; closing it gives the page back.
class TFT::TornForm : public QWidget {
public:
    // Closing the window only hides it. RestorePage deletes it later with deleteLater, and forms_
    // keeps the pointer until then.
    TornForm(TFT& control, int page) : QWidget(nullptr, Qt::Window), control_(control), page_(page) {
        setAttribute(Qt::WA_DeleteOnClose, false);
    }
    int page() const { return page_; }

protected:
    void closeEvent(QCloseEvent* event) override {
        event->accept();
        // The restore releases this window; it may not go while its own event runs.
        TFT* control = &control_;
        const int page = page_;
        // The control and the page index are captured by value because the call runs from the
        // event loop after this handler has returned.
        QMetaObject::invokeMethod(
            control, [control, page] { runGuarded("TFT.RestorePage", [&] { control->RestorePage(page); }); },
            Qt::QueuedConnection);
    }

private:
    TFT& control_;
    int page_;
};

// The outline of a page being dragged off the strip: a frameless window that
// shows only its 2-pixel border, above everything and transparent to the mouse.
class TFT::Outline : public QWidget {
public:
    Outline()
        : QWidget(nullptr, Qt::FramelessWindowHint | Qt::Tool | Qt::WindowStaysOnTopHint |
                               Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus) {
        // The outline never takes activation or input, so the mouse keeps going to the strip while
        // the tab is dragged.
        setAttribute(Qt::WA_ShowWithoutActivating);
    }
    void place(const QRect& r) {
        setGeometry(r);
        // The mask keeps only a 2-pixel ring: a 100x80 outline shows everything except the inner
        // 96x76 block at (2,2).
        setMask(QRegion(0, 0, r.width(), r.height()) - QRegion(2, 2, r.width() - 4, r.height() - 4));
        show();
        raise();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // The whole window is filled black, but the mask lets only the ring appear.
        p.fillRect(rect(), Qt::black);
    }
};

// ---- TOutro ------------------------------------------------------------------------

TOutro::TOutro(TFT* owner, QWidget* parent) : QWidget(parent), Component(owner) {
    // A page never takes focus by tabbing and stays hidden until ShowPage picks it.
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(false);
    hide();
}

std::vector<QWidget*> TOutro::controls() const {
    std::vector<QWidget*> out;
    for (QObject* o : children())
        if (auto* w = qobject_cast<QWidget*>(o); w && !w->isWindow()) out.push_back(w);
    return out;
}

void TOutro::mousePressEvent(QMouseEvent* event) {
    // A click on an empty part of the page moves focus onto the page before the default handling
    // runs.
    runGuarded("TOutro focus", [this] { setFocus(); });
    QWidget::mousePressEvent(event);
}

// ---- TFT ---------------------------------------------------------------------------

TFT::TFT(Component* owner, QWidget* parent) : CanvasWidget(parent), Component(owner) {
    setFocusPolicy(Qt::StrongFocus);
    resize(200, 150);
    strip_ = new TTabi(this, this);
    strip_->setFocusPolicy(Qt::NoFocus);
    strip_->setGeometry(0, 0, width(), stripHeight_);
    strip_->Font = Font;  // the strip takes its parent's font
    strip_->SetPags(pages_);
    // A tab change on the strip goes through SelectPage, so OnChange can refuse it.
    strip_->OnMuda = [this](Component*) { SelectPage(strip_->Pagina); };
    outros_.push_back(newPage());
    forms_.resize(1, nullptr);
    ShowPage(0);
}

TFT::~TFT() {
    // Torn-off windows have no parent, so Qt will not delete them with the control; the destructor
    // deletes them here.
    for (TornForm*& f : forms_) {
        delete f;
        f = nullptr;
    }
}

TOutro* TFT::newPage() { return new TOutro(this, this); }

void TFT::releasePage(std::int32_t i) {
    // forms_ may be shorter than outros_, so each use of it is bounds-checked; both vectors lose
    // index i so they stay parallel.
    if (static_cast<size_t>(i) < forms_.size() && forms_[static_cast<size_t>(i)]) {
        delete forms_[static_cast<size_t>(i)];
        forms_[static_cast<size_t>(i)] = nullptr;
    }
    delete outros_[static_cast<size_t>(i)];
    outros_.erase(outros_.begin() + i);
    if (static_cast<size_t>(i) < forms_.size()) forms_.erase(forms_.begin() + i);
}

void TFT::SetPages(const std::vector<std::string>& titles) {
    // An empty list is ignored. While loading only the titles are stored, and the pages are
    // created by AddLoadedPage and Loaded.
    if (titles.empty()) return;
    pages_ = titles;
    strip_->SetPags(pages_);
    if (!loading_) {
        const size_t n = titles.size();
        if (outros_.size() < n) {
            while (outros_.size() < n) outros_.push_back(newPage());
        } else if (outros_.size() > n) {
            while (outros_.size() > n) releasePage(static_cast<std::int32_t>(outros_.size()) - 1);
            strip_->SetPagina(0);
            pageIndex_ = 0;
            ShowPage(0);
        }
        forms_.resize(outros_.size(), nullptr);
    }
    Repaint();
}

void TFT::SetPageIndex(std::int32_t i) {
    // SelectPage may refuse the change, so the strip is set from pageIndex_ and not from i.
    if (i == pageIndex_ || i < 0 || i >= PageCount()) return;
    SelectPage(i);
    // The strip shows the page in force (the old one when OnChange refused).
    strip_->SetPagina(pageIndex_);
}

void TFT::SetAlturadaorelha(std::int32_t value) {
    stripHeight_ = value;
    // The strip's geometry clamps a negative height to 0, but the value is stored as given.
    runGuarded("TFT strip height", [&] { strip_->setGeometry(0, 0, width(), std::max(0, value)); });
    Repaint();
}

void TFT::SetAltura(std::int32_t value) {
    altura_ = value;
    ArrangePage();
    Repaint();
}

void TFT::SetLargura(std::int32_t value) {
    strip_->Largura = value;
    strip_->Repaint();
}

void TFT::SetAjustaLargura(bool value) {
    strip_->AjustaLargura = value;
    strip_->Repaint();
}

void TFT::Setboldtitulo(bool value) {
    strip_->BoldTitulo = value;
    strip_->Repaint();
}

void TFT::SetBordaExterna(bool value) {
    bordaExterna_ = value;
    strip_->BordaExterna = value;
    strip_->frameColor = kOuterFrame;
    strip_->Repaint();
    Repaint();
}

void TFT::SetArrastaeTira(bool value) {
    arrastaeTira_ = value;
    // While loading, binding waits until Loaded, when the pages exist.
    if (!loading_) bindTearOff();
}

void TFT::bindTearOff() {
    strip_->tearOff = arrastaeTira_;
    if (arrastaeTira_) {
        strip_->OnTirandoForm = [this](Component*, int fase, int tab, int x, int y) { dragging(fase, tab, x, y); };
        strip_->OnTirouForm = [this](Component*, int tab, int x, int y) {
            // The window is centred horizontally on the drop point and placed 5 pixels above it: a
            // page 200 wide dropped at screen point (500,300) opens at (400,295).
            const QPoint at = strip_->mapToGlobal(QPoint(x, y));
            TOutro* page = PonteiroJanela(tab);
            const int pw = page ? page->width() : 0;
            TearOffPage(tab, at.x() - pw / 2, at.y() - 5);
        };
    } else {
        strip_->OnTirandoForm = nullptr;
        strip_->OnTirouForm = nullptr;
    }
}

void TFT::SetInsereTabs(bool value) {
    // These commands act only when set to true outside loading, and only after the user confirms.
    if (!value || loading_) return;
    if (!ui().confirm(kConfirmCaption, "Deseja mesmo inserir?")) return;
    outros_.push_back(newPage());
    forms_.push_back(nullptr);
    // Every page from the current one on hands its controls to the next page,
    // so the current page is left empty under the new title.
    for (std::int32_t k = PageCount() - 1; k > pageIndex_; --k)
        moveControls(*outros_[static_cast<size_t>(k) - 1], *outros_[static_cast<size_t>(k)]);
    pages_.insert(pages_.begin() + pageIndex_, "<Nova>");
    strip_->SetPags(pages_);
    ShowPage(pageIndex_);
    Repaint();
}

void TFT::SetApagaTabs(bool value) {
    // The last remaining page cannot be deleted.
    if (!value || loading_ || PageCount() <= 1) return;
    if (!ui().confirm(kConfirmCaption, "Deseja mesmo APAGAR?")) return;
    // The deleted page's own controls go with it.
    for (QWidget* w : outros_[static_cast<size_t>(pageIndex_)]->controls()) delete w;
    // The following pages shift their controls down one place, so the final TOutro ends up empty
    // and is released: deleting page 1 of 4 moves 2 to 1 and 3 to 2, then releases page 3.
    for (std::int32_t k = pageIndex_; k < PageCount() - 1; ++k)
        moveControls(*outros_[static_cast<size_t>(k) + 1], *outros_[static_cast<size_t>(k)]);
    releasePage(PageCount() - 1);
    if (static_cast<size_t>(pageIndex_) < pages_.size()) pages_.erase(pages_.begin() + pageIndex_);
    // Deleting the last page selects the page that is now last.
    if (pageIndex_ >= PageCount()) pageIndex_ = PageCount() - 1;
    strip_->SetPags(pages_);
    strip_->SetPagina(pageIndex_);
    ShowPage(pageIndex_);
    Repaint();
}

void TFT::moveControls(QWidget& from, QWidget& to) {
    std::vector<QWidget*> moving;
    // A TOutro supplies its own control list; any other source, such as a torn window, supplies
    // its direct non-window widget children.
    if (auto* page = dynamic_cast<TOutro*>(&from))
        moving = page->controls();
    else
        for (QObject* o : from.children())
            if (auto* w = qobject_cast<QWidget*>(o); w && !w->isWindow()) moving.push_back(w);
    for (QWidget* w : moving) {
        const bool hidden = w->isHidden();
        const QRect g = w->geometry();
        // Reparenting hides a widget, so its geometry is kept and it is shown again only if it was
        // visible before.
        w->setParent(&to);
        w->setGeometry(g);
        if (!hidden) w->show();
    }
}

void TFT::SelectPage(std::int32_t i) {
    if (i == pageIndex_ || i < 0 || i >= PageCount() || loading_) return;
    bool allow = true;
    // The handler may set allow to false to keep the current page.
    if (OnChange) runGuarded("TFT.OnChange", [&] { OnChange(this, i, allow); });
    if (allow) {
        // pageIndex_ must be set before ShowPage, because ArrangePage lays out the page at
        // pageIndex_ and not i.
        pageIndex_ = i;
        Repaint();
        ShowPage(i);
        if (OnChangeDepois) runGuarded("TFT.OnChangeDepois", [this] { OnChangeDepois(this); });
    } else {
        strip_->SetPagina(pageIndex_);
    }
}

void TFT::ShowPage(std::int32_t i) {
    if (i < 0 || i >= PageCount()) return;
    for (std::int32_t k = 0; k < PageCount(); ++k) {
        TOutro* page = outros_[static_cast<size_t>(k)];
        if (k == i) {
            // The chosen page is put back under the control if it has another parent, then shown
            // and raised; every other page is hidden.
            if (page->parentWidget() != this) page->setParent(this);
            page->show();
            page->raise();
        } else {
            page->hide();
        }
    }
    ArrangePage();
}

void TFT::ArrangePage() {
    if (pageIndex_ < 0 || pageIndex_ >= PageCount()) return;
    TOutro* page = outros_[static_cast<size_t>(pageIndex_)];
    // A hidden page is not laid out.
    if (page->isHidden()) return;
    const int S = strip_->height(), A = altura_;
    // On a 200x150 control with a 20-pixel strip and altura_ 3, the page is placed at (3,23) with
    // size 194x124.
    page->setGeometry(A, S + A, std::max(0, width() - 2 * A), std::max(0, height() - 2 * A - S));
}

void TFT::RefreshTabs() {
    strip_->SetPags(pages_);
    strip_->Repaint();
    Repaint();
}

void TFT::setPageNames(const std::vector<std::string>& names) {
    // Names beyond the current number of pages are ignored.
    for (size_t i = 0; i < names.size() && i < pages_.size(); ++i) pages_[i] = names[i];
    RefreshTabs();
}

void TFT::DesligaTabs(bool off) { strip_->setEnabled(!off); }

void TFT::JanelaEnabled(std::int32_t i, bool value) {
    strip_->fazenbled(i, value);
    // If the current page becomes hidden or disabled, the selection moves to the first page that
    // is visible and enabled, or to page 0 if there is none.
    if (!(strip_->qualvisivel(pageIndex_) && strip_->qualenbled(pageIndex_))) SetPageIndex(PrimeiraJanelaVisivel());
}

void TFT::JanelaVisivel(std::int32_t i, bool value) {
    strip_->fazvisivel(i, value);
    if (!(strip_->qualvisivel(pageIndex_) && strip_->qualenbled(pageIndex_))) SetPageIndex(PrimeiraJanelaVisivel());
}

// Unlike JanelaVisivel, this never moves the selection; it only reports whether the current page
// can still be used.
bool TFT::JanelaVisivel2(std::int32_t i, bool value) {
    strip_->fazvisivel(i, value);
    return strip_->qualvisivel(pageIndex_) && strip_->qualenbled(pageIndex_);
}

bool TFT::EhJanelaVisivel(std::int32_t i) const { return strip_->qualvisivel(i); }

std::int32_t TFT::PrimeiraJanelaVisivel() const {
    for (std::int32_t i = 0; i < PageCount(); ++i)
        if (strip_->qualvisivel(i) && strip_->qualenbled(i)) return i;
    return 0;
}

TOutro* TFT::PonteiroJanela(std::int32_t i) const {
    return i >= 0 && i < PageCount() ? outros_[static_cast<size_t>(i)] : nullptr;
}

void TFT::MudaFonte() {
    strip_->Font = Font;
    strip_->Repaint();
}

void TFT::SetFont(const TFont& font) {
    Font = font;
    MudaFonte();
    Repaint();
}

void TFT::BeginLoad() { loading_ = true; }

TOutro* TFT::AddLoadedPage() {
    // The first loaded page discards the pages and torn windows made before loading; each call
    // then appends one empty page for the streamed controls.
    if (defaultPage_) {
        defaultPage_ = false;
        for (TOutro* p : outros_) delete p;
        outros_.clear();
        for (TornForm*& f : forms_) delete f;
        forms_.clear();
    }
    outros_.push_back(newPage());
    forms_.push_back(nullptr);
    return outros_.back();
}

void TFT::Loaded() {
    loading_ = false;
    defaultPage_ = false;
    while (outros_.size() < pages_.size()) outros_.push_back(newPage());
    forms_.resize(outros_.size(), nullptr);
    pageIndex_ = 0;
    ShowPage(0);
    strip_->SetPags(pages_);
    strip_->SetPagina(0);
    bindTearOff();
    Repaint();
}

int TFT::tornCount() const {
    return static_cast<int>(std::count_if(forms_.begin(), forms_.end(), [](TornForm* f) { return f != nullptr; }));
}

QWidget* TFT::TornOffForm(std::int32_t i) const {
    return i >= 0 && static_cast<size_t>(i) < forms_.size() ? forms_[static_cast<size_t>(i)] : nullptr;
}

// The outline exists between drags but is returned only while it is visible.
QWidget* TFT::DragOutline() const { return outline_ && outline_->isVisible() ? outline_.get() : nullptr; }

void TFT::dragging(int fase, int tab, int x, int y) {
    TOutro* page = PonteiroJanela(tab);
    if (!page) return;
    // Phases 0 and 2 hide the outline; any other phase shows it, sized like the page and at least
    // 4x4 so the ring mask stays valid, positioned where a drop would open the window.
    if (fase == 0 || fase == 2) {
        if (outline_) outline_->hide();
        return;
    }
    if (!outline_) outline_ = std::make_unique<Outline>();
    const QPoint at = strip_->mapToGlobal(QPoint(x, y));
    outline_->place(QRect(at.x() - page->width() / 2, at.y() - 5, std::max(4, page->width()), std::max(4, page->height())));
}

void TFT::TearOffPage(std::int32_t i, int x, int y) {
    if (i < 0 || i >= PageCount()) return;
    if (static_cast<size_t>(i) >= forms_.size()) forms_.resize(static_cast<size_t>(i) + 1, nullptr);
    // A page that is already torn off only brings its window to the front.
    if (TornForm* f = forms_[static_cast<size_t>(i)]) {
        f->show();
        f->raise();
        return;
    }
    // At least one page must stay in the control.
    if (tornCount() >= static_cast<int>(pages_.size()) - 1) return;
    TOutro* page = outros_[static_cast<size_t>(i)];
    auto* form = new TornForm(*this, i);
    TFont font;  // "MS Sans Serif" 8
    form->setFont(toQFont(font));
    form->setWindowTitle(toQString(ShownTabTitle(static_cast<size_t>(i) < pages_.size() ? pages_[static_cast<size_t>(i)] : "")));
    form->resize(page->size());
    // The page's controls move into a window of the page's size. Hiding the tab through
    // JanelaVisivel can move the selection away from this page.
    moveControls(*page, *form);
    if (x != kNoOutline && y != kNoOutline) form->move(x, y);
    forms_[static_cast<size_t>(i)] = form;
    JanelaVisivel(i, false);
    form->show();
}

void TFT::RestorePage(std::int32_t i) {
    if (i < 0 || static_cast<size_t>(i) >= forms_.size() || !forms_[static_cast<size_t>(i)]) return;
    TornForm* form = forms_[static_cast<size_t>(i)];
    // The slot is cleared before the tab is shown again, and the window is deleted later through
    // the event loop instead of at once.
    forms_[static_cast<size_t>(i)] = nullptr;
    JanelaVisivel(i, true);
    if (i < PageCount()) moveControls(*form, *outros_[static_cast<size_t>(i)]);
    form->hide();
    form->deleteLater();
}

void TFT::Paint() {
    // The page is laid out first so the margins painted below surround it.
    ArrangePage();
    TCanvas& c = Canvas();
    const int W = width(), H = height(), S = strip_->height(), A = altura_;
    c.CopyMode = cmSrcCopy;
    c.Pen = TPen{};
    c.Brush = TBrush{};
    c.Brush.Color = Color;
    // Without a picture, the four bands of width altura_ around the page are filled with Color.
    // With a picture, it is tiled over the whole control: 200 wide with a 64-pixel picture gives
    // columns 0 to 3.
    if (Figura.Empty()) {
        c.FillRect({1, S, A, H - 2});
        c.FillRect({W - A, S, W - 2, H - 2});
        c.FillRect({1, S, W - 2, S + A});
        c.FillRect({1, H - A, W - 2, H - 2});
    } else {
        const int pw = Figura.Width(), ph = Figura.Height();
        for (int col = 0; col <= W / pw; ++col)
            for (int row = 0; row <= H / ph; ++row) c.Draw(col * pw, row * ph, Figura);
    }
    if (!bordaExterna_) {
        line(c, clBtnHighlight, 1, S, 1, H - 1);
        line(c, clBtnHighlight, 0, S, 0, H - 1);
        // The pen continues from (0,H-1), where the previous line ended, drawing the bottom edge
        // and then the right edge.
        c.Pen.Color = clBtnShadow;
        c.LineTo(W - 1, H - 1);
        c.LineTo(W - 1, S);
        line(c, clBtnShadow, 0, H - 2, W - 1, H - 2);
        line(c, clBtnShadow, W - 2, H - 2, W - 2, S);
    } else {
        line(c, clBtnHighlight, 1, S, 1, H - 1);
        line(c, clBtnHighlight, 2, S, 2, H - 1);
        line(c, clBtnShadow, 1, H - 2, W - 1, H - 2);
        line(c, clBtnShadow, W - 2, H - 2, W - 2, S);
        line(c, clBtnShadow, 2, H - 3, W - 1, H - 3);
        line(c, clBtnShadow, W - 3, H - 2, W - 3, S - 1);
        line(c, kOuterFrame, 0, S, 0, H);
        line(c, kOuterFrame, 0, H - 1, W, H - 1);
        line(c, kOuterFrame, W - 1, H - 1, W - 1, S - 3);
    }
    // The strip gets the same picture to draw behind its tabs, or nullptr when there is none.
    strip_->backgroundPicture = Figura.Empty() ? nullptr : &Figura;
}

void TFT::resizeEvent(QResizeEvent* event) {
    CanvasWidget::resizeEvent(event);
    // The strip is stretched to the new width at the stored stripHeight_.
    strip_->setGeometry(0, 0, width(), stripHeight_);
    ArrangePage();
}

bool TFT::event(QEvent* event) {
    if (claimArrowKey(event)) return true;
    return CanvasWidget::event(event);
}

void TFT::keyPressEvent(QKeyEvent* event) {
    int key = event->key();
    // Right and Left move to the next or previous visible tab, skipping hidden ones without
    // checking whether a tab is enabled. OnKeyDown is then called for every key.
    if (key == Qt::Key_Right) {
        for (std::int32_t k = pageIndex_ + 1; k < PageCount(); ++k)
            if (strip_->qualvisivel(k)) {
                SetPageIndex(k);
                break;
            }
    } else if (key == Qt::Key_Left) {
        for (std::int32_t k = pageIndex_ - 1; k >= 0; --k)
            if (strip_->qualvisivel(k)) {
                SetPageIndex(k);
                break;
            }
    }
    if (OnKeyDown) runGuarded("TFT.OnKeyDown", [&] { OnKeyDown(this, key, event->modifiers()); });
}

}  // namespace controls
