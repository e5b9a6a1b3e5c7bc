// The controls that paint through their own image, on the screen: each shown
// in a window at a normal size, then used as a user would (a click, a drag, a
// key, a value set through its interface) and enlarged. After each step the
// screen shows the control's image with its child widgets over it, and a full
// repaint changes nothing on the screen (a gesture's leftovers, an area a
// resize uncovered and nobody painted).
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPainter>
#include <QStyleHints>
#include <QTest>
#include <QVBoxLayout>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "controls/calendar.h"
#include "controls/drop_down_list.h"
#include "controls/list_combo.h"
#include "controls/mulfig.h"
#include "controls/page_control.h"
#include "controls/panel_button.h"
#include "controls/picture_control.h"
#include "controls/popup_menu.h"
#include "controls/speed_button.h"
#include "controls/spin.h"
#include "controls/splitter.h"
#include "controls/tab_strip.h"
#include "controls/text_editor.h"
#include "platform/ui/canvas_widget.h"
#include "tests/support/fake_tick.h"
#include "tests/support/screen_grab.h"

using namespace controls;
using platform::CanvasWidget;

namespace {

// Marks the control and every CanvasWidget nested anywhere below it for repainting, so a full
// repaint also redraws child canvases such as the splitter's panes or the panels on the page
// control's pages.
void repaintEverything(CanvasWidget& w) {
    w.Invalidate();
    // CanvasWidget has no meta-object of its own: findChildren would take any widget for one.
    for (QWidget* inner : w.findChildren<QWidget*>())
        if (auto* canvas = dynamic_cast<CanvasWidget*>(inner)) canvas->Invalidate();
}

// `fromWholePaint`: the control's whole painting draws what the screen shows
// (not so after a hover or focus mark its whole painting leaves out).
void expectCanvasShown(CanvasWidget& w, const std::string& state, bool fromWholePaint = true) {
    SCOPED_TRACE(state);
    // Settles the whole window, not just the control, so pending paints of its children and any
    // layout change reach the screen before it is grabbed.
    screen_grab::settle(*w.window());
    // An image that was not resized with the widget fails here; as a fatal assertion inside a
    // helper it only leaves this function, and the test goes on with its next step.
    ASSERT_EQ(w.image().size(), w.size());
    // The screen must show the control's own image with its child widgets drawn over it.
    EXPECT_TRUE(screen_grab::screenShowsWithChildren(w, w.image()));
    if (fromWholePaint) {
        // Repainting everything must leave the screen unchanged: a difference means the screen
        // held pixels the control's whole painting no longer produces, such as a drag's leftovers
        // or an area uncovered by a resize.
        EXPECT_TRUE(screen_grab::sameAfterFullRepaint(w, [&] { repaintEverything(w); }));
    }
}

// A left click with no modifiers, at a point in the widget's own coordinates.
void clickCanvasAt(QWidget& w, QPoint at) { QTest::mouseClick(&w, Qt::LeftButton, {}, at); }

// One user step on a control; `what` is the trace label of the check that follows it.
struct CanvasGesture {
    const char* what;
    std::function<void(CanvasWidget&)> act;
    // The gesture leaves a mark the control's whole painting does not draw
    // (the image grid's hover and focus marks): the screen is compared with
    // the image only.
    bool transient = false;
};

// One control under test: `name` becomes the test instance's name, and `make` builds the control
// under the given parent. Its gestures run in order on that same control, so each step starts from
// the state the step before left (a release follows its press).
struct CanvasCase {
    const char* name;
    std::function<CanvasWidget*(QWidget* parent)> make;
    std::vector<CanvasGesture> gestures;
};

template <typename T>
T& canvasAs(CanvasWidget& w) {
    // A reference cast: a control of another type throws std::bad_cast instead of yielding null.
    return dynamic_cast<T&>(w);
}

// The spin steps again once the tick count is past its repeat delay: held
// with the tick count standing still it steps at the press alone, however long
// the screen checks between press and release take on a busy machine.
std::optional<testing_support::FakeTick> gSpinHeldTick;

// Builds a checkerboard of 8-pixel squares: pixel (x, y) takes `a` when x / 8 + y / 8 is odd, else
// `b`, so (8, 0) is `a` and (8, 8) is `b`.
QImage stripes(int width, int height, QColor a, QColor b) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.setPixelColor(x, y, ((x / 8 + y / 8) & 1) ? a : b);
    return image;
}

// Hands the image to the picture control through a platform::TBitmap filled by Assign.
void setPicture(TImage& control, const QImage& image) {
    platform::TBitmap picture;
    picture.Assign(image);
    control.SetPicture(picture);
}

// Each entry becomes one test instance: the control is built, shown, put through its gestures in
// order and then enlarged.
const CanvasCase kCanvasControls[] = {
    {"calendar",
     [](QWidget* parent) -> CanvasWidget* {
         auto* c = new TCalen(nullptr, parent);
         c->SetAno(2024);
         c->SetAnoTela(2024);
         return c;
     },
     {{"day clicked",
       [](CanvasWidget& w) {
           auto& c = canvasAs<TCalen>(w);
           // When DayPosition gives no point for the day, the click is skipped and only the screen
           // check runs; otherwise the click lands 3 pixels right of and below the returned point.
           if (auto at = c.DayPosition(2, 14)) clickCanvasAt(c, *at + QPoint(3, 3));
       }},
      {"dragged over days",
       [](CanvasWidget& w) {
           auto& c = canvasAs<TCalen>(w);
           // Without a position for the day, the drag starts from (20, 40); it ends three columns
           // to the right and one row down, where both the move and the release land.
           const QPoint from = c.DayPosition(3, 3).value_or(QPoint(20, 40)) + QPoint(3, 3);
           QTest::mousePress(&c, Qt::LeftButton, {}, from);
           QTest::mouseMove(&c, from + QPoint(c.ColumnWidth() * 3, c.RowHeight()));
           QTest::mouseRelease(&c, Qt::LeftButton, {}, from + QPoint(c.ColumnWidth() * 3, c.RowHeight()));
       }},
      {"arrow key", [](CanvasWidget& w) { QTest::keyClick(&w, Qt::Key_Right); }},
      {"month set", [](CanvasWidget& w) { canvasAs<TCalen>(w).SetMes(7); }}}},
    {"splitter",
     [](QWidget* parent) -> CanvasWidget* {
         auto* s = new TVSplit(nullptr, parent);
         // Two panes with raised bevels and captions become the splitter's children, so the screen
         // check also covers child widgets drawn over its image.
         for (const char* caption : {"Acima", "Abaixo"}) {
             auto* pane = new TMPanel(nullptr, s);
             pane->SetCaption(caption);
             pane->BevelOuter = bvRaised;
         }
         s->SetPosic(180);
         return s;
     },
     {{"bar dragged",
       [](CanvasWidget& w) {
           auto& s = canvasAs<TVSplit>(w);
           // The press is on the bar: half-way across and at the splitter's current Posic().
           const QPoint from(s.width() / 2, s.Posic());
           QTest::mousePress(&s, Qt::LeftButton, {}, from);
           QTest::mouseMove(&s, from + QPoint(0, 60));
           // Letting the window settle while the bar is still held puts the mid-drag painting on
           // the screen, so the checks after the release catch whatever it leaves behind.
           screen_grab::settle(*s.window());
           QTest::mouseRelease(&s, Qt::LeftButton, {}, from + QPoint(0, 60));
       }},
      {"side by side", [](CanvasWidget& w) { canvasAs<TVSplit>(w).SetHorizontal(true); }}}},
    {"panel",
     [](QWidget* parent) -> CanvasWidget* {
         auto* p = new TMPanel(nullptr, parent);
         p->BevelOuter = bvRaised;
         p->BevelInner = bvLowered;
         p->BevelWidth = 2;
         p->SetCaption("Painel");
         return p;
     },
     {{"clicked", [](CanvasWidget& w) { clickCanvasAt(w, w.rect().center()); }},
      {"caption set", [](CanvasWidget& w) { canvasAs<TMPanel>(w).SetCaption("Outro painel mais comprido"); }}}},
    {"panel with a picture",
     [](QWidget* parent) -> CanvasWidget* {
         auto* p = new TMPanel(nullptr, parent);
         p->Figura.Assign(stripes(40, 30, Qt::darkCyan, Qt::yellow));
         p->Tipo = tpLadoaLado;
         p->SetCaption("Figura");
         return p;
     },
     {{"stretched",
       [](CanvasWidget& w) {
           canvasAs<TMPanel>(w).Tipo = tpStretch;
           canvasAs<TMPanel>(w).SetCaption("Esticada");
       }}}},
    {"button",
     [](QWidget* parent) -> CanvasWidget* {
         auto* b = new TMButton(nullptr, parent);
         b->SetCaption("&Salvar");
         return b;
     },
     {{"held down",
       [](CanvasWidget& w) {
           QTest::mousePress(&w, Qt::LeftButton, {}, w.rect().center());
           // The press alone must leave the button down; the next gesture releases it at the same
           // point.
           EXPECT_TRUE(canvasAs<TMButton>(w).Down());
       }},
      {"released", [](CanvasWidget& w) { QTest::mouseRelease(&w, Qt::LeftButton, {}, w.rect().center()); }},
      {"hovered and left",
       [](CanvasWidget& w) {
           QTest::mouseMove(&w, w.rect().center() + QPoint(5, 5));
           // The move stays inside the button, so the pointer's leaving is given as a Leave event
           // sent straight to it.
           QEvent leave(QEvent::Leave);
           QCoreApplication::sendEvent(&w, &leave);
       }},
      {"coloured",
       [](CanvasWidget& w) {
           canvasAs<TMButton>(w).Cores = true;
           canvasAs<TMButton>(w).SetCaption("&Gravar");
       }}}},
    {"speed button",
     [](QWidget* parent) -> CanvasWidget* {
         auto* b = new TSBM(nullptr, parent);
         b->SetCaption("&Abrir");
         return b;
     },
     {{"held down", [](CanvasWidget& w) { QTest::mousePress(&w, Qt::LeftButton, {}, w.rect().center()); }},
      {"released", [](CanvasWidget& w) { QTest::mouseRelease(&w, Qt::LeftButton, {}, w.rect().center()); }}}},
    {"picture",
     [](QWidget* parent) -> CanvasWidget* {
         auto* i = new TImage(nullptr, parent);
         // A 300 by 200 picture; the later step swaps in a 500 by 400 one with other colours.
         setPicture(*i, stripes(300, 200, Qt::red, Qt::white));
         return i;
     },
     {{"picture changed", [](CanvasWidget& w) { setPicture(canvasAs<TImage>(w), stripes(500, 400, Qt::blue, Qt::green)); }}}},
    {"button grid",
     [](QWidget* parent) -> CanvasWidget* {
         auto* m = new TMulfig(nullptr, parent);
         for (const char* caption : {"Novo", "Abrir", "-", "Salvar", "Imprimir", "Sair"}) m->Lista.Add(caption);
         m->Tipo = 0;
         m->LargX = 80;
         m->LargY = 30;
         return m;
     },
     {{"button clicked", [](CanvasWidget& w) { clickCanvasAt(w, QPoint(100, 15)); }},
      {"hovered", [](CanvasWidget& w) { QTest::mouseMove(&w, QPoint(180, 15)); }, true},
      {"focused", [](CanvasWidget& w) { w.setFocus(); }, true},
      {"held down", [](CanvasWidget& w) { QTest::mousePress(&w, Qt::LeftButton, {}, QPoint(20, 15)); }},
      {"released", [](CanvasWidget& w) { QTest::mouseRelease(&w, Qt::LeftButton, {}, QPoint(20, 15)); }},
      {"value set", [](CanvasWidget& w) { canvasAs<TMulfig>(w).SetValor(4); }}}},
    {"tab strip",
     [](QWidget* parent) -> CanvasWidget* {
         auto* t = new TTabi(nullptr, parent);
         // Five pages, so a click, a key and SetPagina(3) can each select another tab.
         t->SetPags({"Geral", "Valores", "Alarmes", "Historico", "Comentarios"});
         return t;
     },
     {{"tab clicked", [](CanvasWidget& w) { clickCanvasAt(w, QPoint(canvasAs<TTabi>(w).Largura + 20, 10)); }},
      {"key", [](CanvasWidget& w) { QTest::keyClick(&w, Qt::Key_Right); }},
      {"page set", [](CanvasWidget& w) { canvasAs<TTabi>(w).SetPagina(3); }}}},
    {"page control",
     [](QWidget* parent) -> CanvasWidget* {
         auto* f = new TFT(nullptr, parent);
         f->SetPages({"Primeira", "Segunda", "Terceira"});
         // Each page's window gets its own panel, 40 pixels further right per page (x 10, 50, 90),
         // so the pages differ and switching pages changes the screen.
         for (int i = 0; i < f->PageCount(); ++i) {
             auto* pane = new TMPanel(nullptr, f->PonteiroJanela(i));
             pane->setGeometry(10 + 40 * i, 10, 200, 80);
             pane->SetCaption("Pagina " + std::to_string(i + 1));
         }
         return f;
     },
     {{"tab clicked",
       [](CanvasWidget& w) {
           // The click goes to the tab strip inside the page control, in the strip's own
           // coordinates.
           TTabi& strip = canvasAs<TFT>(w).Strip();
           clickCanvasAt(strip, QPoint(strip.Largura + 20, strip.height() / 2));
       }},
      {"page set", [](CanvasWidget& w) { canvasAs<TFT>(w).SetPageIndex(2); }}}},
    {"spin",
     [](QWidget* parent) -> CanvasWidget* {
         auto* s = new TLSpin(nullptr, parent);
         s->Valor = 10;
         return s;
     },
     {{"upper half held",
       [](CanvasWidget& w) {
           // The tick count is frozen before the press and stays frozen until the release step
           // resets it.
           gSpinHeldTick.emplace();
           QTest::mousePress(&w, Qt::LeftButton, {}, QPoint(w.width() / 2, 5));
       }},
      {"released",
       [](CanvasWidget& w) {
           QTest::mouseRelease(&w, Qt::LeftButton, {}, QPoint(w.width() / 2, 5));
           gSpinHeldTick.reset();
           // Exactly one step from 10: a repeat while the button was held would give more.
           EXPECT_EQ(canvasAs<TLSpin>(w).Valor, 11);
       }}}},
    {"list combo",
     [](QWidget* parent) -> CanvasWidget* {
         auto* c = new TCombarq(nullptr, parent);
         c->SetText("Primeiro");
         c->SetLinhas(12);
         return c;
     },
     {{"button held",
       [](CanvasWidget& w) {
           // 5 pixels in from the right edge, half-way down, where the combo's button is expected
           // to take the press.
           QTest::mousePress(&w, Qt::LeftButton, {}, QPoint(w.width() - 5, w.height() / 2));
           EXPECT_TRUE(canvasAs<TCombarq>(w).ButtonHeld());
       }},
      {"button released, its list shown and closed",
       [](CanvasWidget& w) {
           QTest::mouseRelease(&w, Qt::LeftButton, {}, QPoint(w.width() - 5, w.height() / 2));
           // The release opens the drop-down list. It is checked on screen as a window of its own,
           // then closed before the next step so it does not stay open over the later checks.
           TJanif& list = *canvasAs<TCombarq>(w).List();
           ASSERT_TRUE(list.isVisible());
           expectCanvasShown(list, "list open");
           list.Close();
       }},
      {"text set", [](CanvasWidget& w) { canvasAs<TCombarq>(w).SetText("Segundo"); }}}},
};

// Pointers into the static table, which outlives every test, for ValuesIn to hand one to each test
// instance.
std::vector<const CanvasCase*> canvasCases() {
    std::vector<const CanvasCase*> cases;
    for (const CanvasCase& c : kCanvasControls) cases.push_back(&c);
    return cases;
}

}  // namespace

// One test per control, so that each stays short also on a display server.
class CanvasControlsScreen : public ::testing::TestWithParam<const CanvasCase*> {};

TEST_P(CanvasControlsScreen, ShownUsedAndEnlarged) {
    const CanvasCase& c = *GetParam();
    QWidget top;
    // `fill` hands back the control c.make built with `top` as its parent, for the checks to use.
    CanvasWidget* w = screen_grab::fill(top, c.make(&top));
    screen_grab::showTopLevel(top);
    expectCanvasShown(*w, "shown");
    for (const CanvasGesture& g : c.gestures) {
        g.act(*w);
        // Transient gestures skip the full-repaint check, since their hover or focus marks are not
        // in the control's whole painting.
        expectCanvasShown(*w, g.what, !g.transient);
    }
    // Growing the window by 200 by 150 uncovers area the control must paint with a resized image.
    screen_grab::resizeTopLevel(top, screen_grab::kNormalSize + QSize(200, 150));
    expectCanvasShown(*w, "enlarged");
}

// Each instance is named from its case's name through screen_grab::testName.
INSTANTIATE_TEST_SUITE_P(Each, CanvasControlsScreen, ::testing::ValuesIn(canvasCases()),
                         [](const auto& info) { return screen_grab::testName(info.param->name); });

// The drop-down list is a pop-up window of its own: opened over the screen,
// scrolled by keys and its value set, it shows the lines its owner paints.
TEST(CanvasWindowsScreen, DropDownList) {
    TJanif list;
    list.OnDesenhaLinha = [](TJanif* sender, std::int32_t line, const platform::TRect& rect, bool selected) {
        platform::TCanvas& c = sender->Canvas();
        c.Brush.Style = platform::bsSolid;
        c.Brush.Color = selected ? platform::clNavy : platform::TColor(0xE0F0FF - line * 0x000300);
        c.FillRect(rect);
        c.Font.Color = selected ? platform::clWhite : platform::clBlack;
        c.TextOut(rect.Left + 2, rect.Top, "Linha " + std::to_string(line));
    };
    screen_grab::showTopLevel(list);
    // 200 lines, so the keys and SetValor(150) have lines to move through.
    list.SetLinhas(200);
    list.SetValor(3);
    expectCanvasShown(list, "opened");
    QTest::keyClick(&list, Qt::Key_Down);
    expectCanvasShown(list, "down key");
    QTest::keyClick(&list, Qt::Key_PageDown);
    expectCanvasShown(list, "page down");
    list.SetValor(150);
    expectCanvasShown(list, "value set");
    screen_grab::resizeTopLevel(list, screen_grab::kNormalSize + QSize(200, 150));
    expectCanvasShown(list, "enlarged");
    list.Close();
}

// The popup menu's window, hovered and moved through with keys.
TEST(CanvasWindowsScreen, PopupMenu) {
    TLMenu menu(nullptr);
    for (const char* entry : {"Abrir", "Salvar", "-", "Imprimir", "Exportar", "Sair"}) menu.Lista.Add(entry);
    // Popup builds the menu's form; the test then shows that form itself at its own size.
    menu.Popup(nullptr, 0, 0);
    ASSERT_NE(menu.Form(), nullptr);
    TF_LMenu& form = *menu.Form();
    screen_grab::showTopLevel(form, form.size());
    expectCanvasShown(form, "shown");
    QTest::mouseMove(&form, QPoint(form.width() / 2, form.height() / 3));
    // The same point goes to the menu's Hover as well as being sent as a mouse move.
    menu.Hover(form.width() / 2, form.height() / 3);
    expectCanvasShown(form, "hovered");
    QTest::keyClick(&form, Qt::Key_Down);
    expectCanvasShown(form, "down key");
    // Grows the form 100 by 60 past its own size.
    screen_grab::resizeTopLevel(form, form.size() + QSize(100, 60));
    expectCanvasShown(form, "enlarged");
    menu.CloseNow();
}

// The script editor: its viewport shows the editor's image, with the caret
// kept steady so that both pictures agree.
TEST(CanvasWindowsScreen, TextEditor) {
    // A flash time of 0 stops the caret from blinking, so its look does not change between the
    // grab and the comparison.
    QGuiApplication::styleHints()->setCursorFlashTime(0);
    QWidget top;
    auto* editor = screen_grab::fill(top, new TLREdit(nullptr, &top));
    database::TStringList lines;
    // 120 lines, so the page-down key has text to scroll through.
    for (int i = 0; i < 120; ++i) lines.Add("linha " + std::to_string(i) + " := valor * " + std::to_string(i * 7) + ";");
    editor->SetLines(lines);
    editor->Loaded();
    screen_grab::showTopLevel(top);
    auto expectEditorShown = [&](const char* state) {
        SCOPED_TRACE(state);
        // Stopped before each check so the blink phase read below is the one on the screen.
        editor->BlinkTimer().stop();
        screen_grab::settle(top);
        CanvasWidget& surface = editor->Surface();
        ASSERT_EQ(surface.image().size(), surface.size());
        // The caret is laid over the image when the surface is shown.
        QImage own = surface.image().convertToFormat(QImage::Format_RGB32);
        // The caret is drawn only while it is shown, in its on phase and with the editor focused;
        // XOR with white inverts the pixels under CaretRect.
        if (editor->CaretShown() && editor->BlinkPhaseOn() && editor->hasFocus()) {
            QPainter p(&own);
            p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
            p.fillRect(editor->CaretRect(), Qt::white);
        }
        EXPECT_TRUE(screen_grab::screenShows(surface, own));
        // Redraw repaints the editor's surface; the screen must not change.
        EXPECT_TRUE(screen_grab::sameAfterFullRepaint(surface, [&] { editor->Redraw(); }));
    };
    expectEditorShown("shown");
    clickCanvasAt(editor->Surface(), QPoint(120, 40));
    expectEditorShown("clicked");
    // The key goes to the editor widget, not to its surface.
    QTest::keyClick(editor, Qt::Key_X);
    expectEditorShown("typed into");
    QTest::keyClick(editor, Qt::Key_PageDown);
    expectEditorShown("page down");
    screen_grab::resizeTopLevel(top, screen_grab::kNormalSize + QSize(200, 150));
    expectEditorShown("enlarged");
}
