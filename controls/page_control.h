#pragma once
// TFT: a page control made of a TTabi strip along its top and page containers
// (TOutro) below it. One page shows at a time; OnChange may refuse a change.
// With ArrastaeTira a tab dragged off the strip tears its page off into a
// window of its own, which gives the page's controls back when it closes.
// Forms built in code add their pages in order between BeginLoad and Loaded.
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/tab_strip.h"
#include "platform/canvas/bitmap.h"
#include "platform/ui/canvas_widget.h"
#include "platform/canvas/color.h"
#include "platform/ui/component.h"
#include "platform/canvas/graphics_objects.h"
#include "platform/ui/translatable_control.h"

namespace controls {

class TFT;

// May refuse a page change by clearing AllowChange.
using TPageChangeEventAFT = std::function<void(platform::Component* Sender, int NewTab, bool& AllowChange)>;

// One page of a TFT: holds the page's controls; hidden until shown.
class TOutro : public QWidget, public platform::Component {
public:
    TOutro(TFT* owner, QWidget* parent);
    QObject* qobject() override { return this; }
    // The page's controls (its direct child widgets), in creation order.
    std::vector<QWidget*> controls() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

class TFT : public platform::CanvasWidget, public platform::Component, public platform::TranslatableControl {
public:
    TFT(platform::Component* owner, QWidget* parent);
    ~TFT() override;
    QObject* qobject() override { return this; }

    platform::TColor Color = platform::clBtnFace;
    platform::TFont Font;  // "MS Sans Serif" 8; MudaFonte passes it to the strip
    bool LiberaRecursos = true;  // hidden pages hold no window resources here: stored only
    std::int32_t bbb = 0, ccc = 0, ddd = 0;  // stored only
    platform::TBitmap Figura;  // background picture tiled over the control and the strip
    TPageChangeEventAFT OnChange;
    TNotifyEvent OnChangeDepois;
    TKeyEvent OnKeyDown;
    TNotifyEvent OnClick;

    // Titles; setting a non-empty list rebuilds the pages.
    const std::vector<std::string>& GetPages() const { return pages_; }
    void SetPages(const std::vector<std::string>& titles);
    std::int32_t GetPageIndex() const { return pageIndex_; }
    void SetPageIndex(std::int32_t i);
    std::int32_t PageCount() const { return static_cast<std::int32_t>(outros_.size()); }

    std::int32_t Alturadaorelha() const { return stripHeight_; }
    void SetAlturadaorelha(std::int32_t value);
    std::int32_t Altura() const { return altura_; }
    void SetAltura(std::int32_t value);
    std::int32_t Largura() const { return strip_->Largura; }
    void SetLargura(std::int32_t value);
    bool AjustaLargura() const { return strip_->AjustaLargura; }
    void SetAjustaLargura(bool value);
    bool boldtitulo() const { return strip_->BoldTitulo; }
    void Setboldtitulo(bool value);
    bool BordaExterna() const { return bordaExterna_; }
    void SetBordaExterna(bool value);
    bool ArrastaeTira() const { return arrastaeTira_; }
    void SetArrastaeTira(bool value);
    // Actions: True asks to insert a page before the current one (its
    // controls move on) or to delete the current page; the value is not kept.
    void SetInsereTabs(bool value);
    void SetApagaTabs(bool value);

    void SelectPage(std::int32_t i);
    void ShowPage(std::int32_t i);
    void ArrangePage();
    // The strip takes the titles again (after they were changed in place).
    void RefreshTabs();

    void DesligaTabs(bool off);
    void JanelaEnabled(std::int32_t i, bool value);
    void JanelaVisivel(std::int32_t i, bool value);
    bool JanelaVisivel2(std::int32_t i, bool value);
    bool EhJanelaVisivel(std::int32_t i) const;
    std::int32_t PrimeiraJanelaVisivel() const;
    TOutro* PonteiroJanela(std::int32_t i) const;
    void MudaFonte();
    // A new font for the control, and so for its strip.
    void SetFont(const platform::TFont& font);
    void aaaa() {}

    // Building a form in code: BeginLoad, the pages in order (the first one
    // replaces the constructor's default page), then Loaded.
    void BeginLoad();
    TOutro* AddLoadedPage();
    void Loaded();

    // Tear-off of page i into a window at (x, y) on the screen (-1000: where
    // the window system puts it); refused when no page would be left.
    void TearOffPage(std::int32_t i, int x, int y);
    // Run when a torn-off window closes: the page gets its controls back.
    void RestorePage(std::int32_t i);
    // The window page i is torn off into, or nullptr.
    QWidget* TornOffForm(std::int32_t i) const;
    // The outline shown while a tab is dragged off the strip (nullptr when none shows).
    QWidget* DragOutline() const;

    TTabi& Strip() { return *strip_; }

    Kind translationKind() const override { return Kind::Tabs; }
    std::vector<std::string> pageNames() const override { return pages_; }
    void setPageNames(const std::vector<std::string>& names) override;

protected:
    void Paint() override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    class TornForm;
    class Outline;
    TOutro* newPage();
    void releasePage(std::int32_t i);
    void bindTearOff();
    void dragging(int fase, int tab, int x, int y);
    static void moveControls(QWidget& from, QWidget& to);
    int tornCount() const;

    TTabi* strip_ = nullptr;
    std::vector<std::string> pages_{"Primeira"};
    std::vector<TOutro*> outros_;
    std::vector<TornForm*> forms_;  // per page index; grows with the pages
    std::int32_t pageIndex_ = 0;
    std::int32_t stripHeight_ = 25;
    std::int32_t altura_ = 8;
    bool bordaExterna_ = false;
    bool arrastaeTira_ = false;
    bool loading_ = false;
    bool defaultPage_ = true;  // the page made by the constructor is still there
    std::unique_ptr<Outline> outline_;
};

}  // namespace controls
