#pragma once
// TTabi: a custom-drawn strip of tabs over a list of titles, with per-tab
// visible and enabled flags, tabs fitted to their text, scroll arrows when
// the tabs do not fit, and a drag gesture that reports a tab being pulled off
// the strip (the page control tears pages off with it).
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "controls/spin.h"
#include "platform/canvas/bitmap.h"
#include "platform/ui/canvas_widget.h"
#include "platform/canvas/color.h"
#include "platform/ui/component.h"
#include "platform/canvas/graphics_objects.h"

namespace controls {

// Mouse events of the framework's custom controls (client coordinates).
using TMouseEvent = std::function<void(platform::Component* Sender, Qt::MouseButton button,
                                       Qt::KeyboardModifiers shift, int x, int y)>;
using TMouseMoveEvent = std::function<void(platform::Component* Sender, Qt::KeyboardModifiers shift, int x, int y)>;
// Progress of a tab drag: fase 0 press, 1 move outside the strip, 2 release.
using TOnTirandoForm = std::function<void(platform::Component* Sender, int fase, int Pagina, int x, int y)>;
// A tab was released outside the strip.
using TOnTirouForm = std::function<void(platform::Component* Sender, int Pagina, int x, int y)>;

// Where the strip's tabs go: laid out from `first`, invisible tabs skipped,
// until the running width passes the strip.
struct TabPlace {
    int index = 0;
    int left = 0, top = 0, right = 0, bottom = 0;
};
struct TabLayout {
    std::vector<TabPlace> tabs;
    bool overflow = false;  // not every tab from `first` on was laid out
};
TabLayout LayoutTabs(int count, int first, int stripWidth, int stripHeight, int b3d,
                     const std::function<bool(int)>& visible, const std::function<int(int)>& width);
// The text a tab shows: what follows the title's first "|" (the whole title without one).
std::string ShownTabTitle(const std::string& title);

class TTabi : public platform::CanvasWidget, public platform::Component {
public:
    TTabi(platform::Component* owner, QWidget* parent);
    QObject* qobject() override { return this; }

    std::int32_t Pagina = 0;
    std::int32_t Largura = 64;        // tab width while AjustaLargura is off
    bool AjustaLargura = false;       // painting switches it on
    std::int32_t B3D = 2;             // 3D edge depth and gap between tabs
    bool BordaExterna = false;        // the framed look
    bool BoldTitulo = false;          // the selected tab's title in bold
    std::int32_t Altura = 0, Foco = 0, Op1 = 0, PorLinha = 0;  // stored only
    platform::TColor Color = platform::clBtnFace;
    platform::TFont Font;
    bool ParentFont = true;           // stored only
    TNotifyEvent OnMuda;
    TOnTirandoForm OnTirandoForm;
    TOnTirouForm OnTirouForm;
    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TMouseEvent OnMouseDown;
    TMouseMoveEvent OnMouseMove;
    TMouseEvent OnMouseUp;
    TKeyEvent OnKeyDown;

    const std::vector<std::string>& GetPags() const { return pags_; }
    // Copies the titles and repaints.
    void SetPags(const std::vector<std::string>& titles);
    // Pagina := i and repaint; OnMuda is not fired.
    void SetPagina(std::int32_t i);

    bool qualvisivel(std::int32_t i) const;
    bool qualenbled(std::int32_t i) const;
    void fazvisivel(std::int32_t i, bool value);
    void fazenbled(std::int32_t i, bool value);
    std::int32_t LarguraAjustada(std::int32_t i);

    // Set by the page control.
    bool tearOff = false;
    platform::TColor frameColor = 0xE1E1E1;
    const platform::TBitmap* backgroundPicture = nullptr;

    // State of the last painting and of the arrows (read by tests and the page control).
    bool overflow() const { return overflow_; }
    std::int32_t firstShown() const { return first_; }
    std::int32_t scrollStep() const { return step_; }
    std::int32_t draggedTab() const { return dragged_; }

protected:
    void Paint() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    TabLayout layout(int w, int h);
    void paintUnselected(const TabPlace& p, int h);
    void paintSelected(const TabPlace& p, int w, int h);
    // The tab's title with its corner at (l, t); the canvas keeps the
    // control's font and a solid brush afterwards.
    void paintTitle(const TabPlace& p, int l, int t, bool bold);
    void paintArrows(int w, int h);
    std::int32_t tabAt(int x);

    std::vector<std::string> pags_;
    std::vector<bool> visible_;  // grows with the titles; missing entries are True
    std::vector<bool> enabled_;
    std::int32_t first_ = 0;
    std::int32_t step_ = 1;
    bool overflow_ = false;
    std::int32_t dragged_ = -1;
    bool pressed_ = false;
};

}  // namespace controls
