/*
 * Checks TMButton and TMPanel by sending mouse events straight to the widget, repainting, and
 * reading single pixels of the image the control renders, together with the fields and callbacks
 * it exposes. The panelMouse and px helpers are shared by every test, and PanelForm gives
 * AddTextureBackground an owner that is both a widget and a component. Later tests cover
 * SetWindowTransparency on child, top-level and keyed widgets, the call counter of
 * TimerTransparenter, and the caption accelerators. TextureBackgroundOncePerForm writes a PNG into
 * the program folder and deletes it at the end, so its first "no picture" check relies on that
 * file being absent at the start.
 */
#include "controls/panel_button.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QTest>
#include <cstdio>
#include <string>
#include <vector>

#include "controls/speed_button.h"
#include "platform/files/paths.h"

using namespace controls;

namespace {

// Uses sendEvent, so the widget's handler has finished before the caller checks Down() or the
// recorded events. A release reports no buttons still held, while a press or a move reports the
// left button held, which makes a move count as a drag.
void panelMouse(QWidget* w, QEvent::Type type, int x, int y) {
    QMouseEvent event(type, QPointF(x, y), w->mapToGlobal(QPointF(x, y)), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

// Forces the alpha byte to 0xFF, so comparisons with opaque colours do not depend on the image
// format's alpha. For example, 0x00FFFFFF compares as 0xFFFFFFFF.
QRgb px(const platform::CanvasWidget& w, int x, int y) { return w.image().pixel(x, y) | 0xFF000000; }

// A bare widget that is also a platform::Component, so it has components() and findComponent() for
// AddTextureBackground to search and add to.
class PanelForm : public QWidget, public platform::Component {
public:
    QObject* qobject() override { return this; }
};

}  // namespace

// Every press is at the centre of an 80 x 30 button. The release points cover the middle (clicks),
// x 0 and y 0 (no click), the last pixel 79,29 (clicks) and x 80, one column past the right edge
// (no click).
TEST(MButton, ClicksOnlyOnAReleaseInside) {
    TMButton button(nullptr, nullptr);
    button.resize(80, 30);
    std::vector<std::string> events;
    button.OnClick = [&](platform::Component*) { events.push_back("click"); };
    // Expected after OnClick, so a click records the pair "click", "after" in that order.
    button.OnClickDepois = [&](platform::Component*) { events.push_back("after"); };
    struct Case {
        QPoint release;
        bool clicks;
    } cases[] = {{{40, 15}, true}, {{0, 15}, false}, {{40, 0}, false}, {{79, 29}, true}, {{80, 15}, false}};
    for (const Case& c : cases) {
        // Cleared for each case, so each expectation sees only the events of its own release.
        events.clear();
        panelMouse(&button, QEvent::MouseButtonPress, 40, 15);
        // Down is true after every press and false after every release, wherever the release
        // lands.
        EXPECT_TRUE(button.Down());
        panelMouse(&button, QEvent::MouseButtonRelease, c.release.x(), c.release.y());
        EXPECT_FALSE(button.Down());
        const std::vector<std::string> expected =
            c.clicks ? std::vector<std::string>{"click", "after"} : std::vector<std::string>{};
        EXPECT_EQ(events, expected) << c.release.x() << "," << c.release.y();
    }
    // Dragged out and back in: drawn up outside, clicks when released inside.
    events.clear();
    panelMouse(&button, QEvent::MouseButtonPress, 40, 15);
    // Moves out while the button is still held: Down drops to false without a release, and moving
    // back inside sets it again.
    panelMouse(&button, QEvent::MouseMove, 200, 15);
    EXPECT_FALSE(button.Down());
    panelMouse(&button, QEvent::MouseMove, 40, 15);
    EXPECT_TRUE(button.Down());
    panelMouse(&button, QEvent::MouseButtonRelease, 40, 15);
    // Two events, click and after, so a release made after returning inside still clicks.
    EXPECT_EQ(events.size(), 2u);
}

TEST(MButton, FacesAndBorders) {
    TMButton plain(nullptr, nullptr);
    plain.resize(60, 40);
    plain.Fundo = false;
    plain.Borda3D = false;
    // Repaint draws into the image that px reads, so the pixel checks see the current fields.
    plain.Repaint();
    EXPECT_EQ(px(plain, 30, 5), 0xFFFFFFFFu);  // no face painted
    EXPECT_EQ(px(plain, 30, 35), 0xFFFFFFFFu);

    TMButton gradient(nullptr, nullptr);
    gradient.resize(60, 40);
    gradient.Repaint();
    EXPECT_GT(qGray(px(gradient, 30, 2)), qGray(px(gradient, 30, 37)));  // lighter at the top
    EXPECT_EQ(px(gradient, 0, 20), platform::toQRgb(platform::clSilver));  // the outline while up

    TMButton coloured(nullptr, nullptr);
    coloured.resize(60, 40);
    coloured.Cores = true;
    // No Repaint call here: the press alone redraws the face in CorDown, and the release redraws
    // it in Cor.
    panelMouse(&coloured, QEvent::MouseButtonPress, 30, 20);
    EXPECT_EQ(px(coloured, 30, 20), platform::toQRgb(coloured.CorDown));
    EXPECT_EQ(px(coloured, 0, 20), 0xFF000000u);  // black outer edge while down
    EXPECT_EQ(px(coloured, 1, 20), platform::toQRgb(platform::clBtnShadow));
    panelMouse(&coloured, QEvent::MouseButtonRelease, 30, 20);
    EXPECT_EQ(px(coloured, 30, 20), platform::toQRgb(coloured.Cor));
}

TEST(MPanel, BevelsTilesAndOwnPainting) {
    TMPanel panel(nullptr, nullptr);
    panel.resize(100, 100);
    // On the 100 x 100 panel, row 99 and column 99 are the last ones. A raised outer bevel shades
    // the bottom and right edges and highlights the top, and the inside is clBtnFace.
    panel.BevelOuter = bvRaised;
    panel.Repaint();
    EXPECT_EQ(px(panel, 50, 99), platform::toQRgb(platform::clBtnShadow));
    EXPECT_EQ(px(panel, 99, 50), platform::toQRgb(platform::clBtnShadow));
    EXPECT_EQ(px(panel, 50, 0), platform::toQRgb(platform::clBtnHighlight));
    EXPECT_EQ(px(panel, 50, 50), platform::toQRgb(platform::clBtnFace));
    panel.BevelInner = bvLowered;
    panel.BorderWidth = 2;
    panel.TracoBtn = true;
    // ChildArea is checked without a repaint: 6 pixels off each side leaves 100 - 12 = 88 both
    // ways.
    EXPECT_EQ(panel.ChildArea(), QRect(6, 6, 88, 88));  // 2 + 1 + 2 + 1 on each side

    // A 64 x 64 picture on 100 x 100 tiles 2 x 2 from the corner.
    panel.Figura.SetSize(64, 64);
    // The fill colour 0x0000FF reads back as qRgb(255, 0, 0) at 99,99, so the canvas colour keeps
    // red in its low byte. The green marker at 0,0 is the same in either layout.
    panel.Figura.Canvas().Brush.Color = 0x0000FF;
    panel.Figura.Canvas().FillRect({0, 0, 64, 64});
    panel.Figura.Canvas().SetPixel(0, 0, 0x00FF00);
    panel.Repaint();
    // Tiles start at 0 and 64 on each axis, so the marker at the picture's origin shows at each
    // tile corner. 99,99 lies at offset 35,35 inside the last tile.
    for (QPoint p : {QPoint(0, 0), QPoint(64, 0), QPoint(0, 64), QPoint(64, 64)})
        EXPECT_EQ(px(panel, p.x(), p.y()), qRgb(0, 255, 0)) << p.x() << "," << p.y();
    EXPECT_EQ(px(panel, 99, 99), qRgb(255, 0, 0));

    // OnPaint replaces the drawing; Invalidate calls it at once.
    TMPanel own(nullptr, nullptr);
    own.resize(50, 50);
    int calls = 0;
    own.OnPaint = [&](platform::Component*) { ++calls; };
    own.Repaint();
    EXPECT_EQ(calls, 1);
    // Stays white because the handler draws nothing and the panel's own drawing is skipped.
    EXPECT_EQ(px(own, 25, 25), 0xFFFFFFFFu);
    own.Invalidate();
    EXPECT_EQ(calls, 2);
}

TEST(MPanel, TransparencyValues) {
    QWidget parent;
    TMPanel panel(nullptr, &parent);
    // 300 is outside the accepted range, so opacity stays 1 and mouse events still reach the
    // panel. -33 gives an opacity of 33 / 255 and lets mouse events pass through. -300 again gives
    // full opacity.
    SetWindowTransparency(&panel, 300);
    // The same effect object is read after the later calls, so each call updates the effect the
    // first call installed.
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(panel.graphicsEffect());
    ASSERT_NE(effect, nullptr);
    EXPECT_DOUBLE_EQ(effect->opacity(), 1.0);
    EXPECT_FALSE(panel.testAttribute(Qt::WA_TransparentForMouseEvents));
    SetWindowTransparency(&panel, -33);
    EXPECT_NEAR(effect->opacity(), 33 / 255.0, 1e-9);
    EXPECT_TRUE(panel.testAttribute(Qt::WA_TransparentForMouseEvents));
    SetWindowTransparency(&panel, -300);
    EXPECT_DOUBLE_EQ(effect->opacity(), 1.0);

    QWidget window;
    // A window without a parent gets windowOpacity set directly instead of an opacity effect.
    SetWindowTransparency(&window, 128);
    EXPECT_NEAR(window.windowOpacity(), 128 / 255.0, 0.01);
    TMPanel keyed(nullptr, nullptr);
    keyed.resize(20, 20);
    keyed.Repaint();
    SetWindowTransparency(&keyed, -7);
    // Passes if 5,5 is outside the mask or its pixel is not white, so a painted white pixel may
    // not stay in the mask.
    EXPECT_FALSE(keyed.mask().contains(QPoint(5, 5)) && keyed.image().pixel(5, 5) == qRgb(255, 255, 255));
}

// The timer's call counter: the attached timer runs for five calls and is
// switched off from the sixth; every call applies the transparency.
TEST(MPanel, TimerTransparenterStopsTheTimerFromItsSixthCall) {
    QWidget parent;
    TMPanel panel(nullptr, &parent);
    panel.TimerTransparenter();  // no timer attached: counted all the same
    EXPECT_EQ(panel.TimerCalls(), 1);
    QTimer timer;
    // The long interval keeps the timer from firing during the test, so only TimerTransparenter
    // changes whether it is active.
    timer.start(100000);
    panel.TransparencyTimer = &timer;
    panel.TransparentValue = -33;
    for (int call = 2; call <= 7; ++call) {
        // Restarted before call 6, so its inactive state afterwards comes from that call. Call 7
        // then checks that it stays off.
        if (call == 6) timer.start(100000);
        panel.TimerTransparenter();
        EXPECT_EQ(panel.TimerCalls(), call);
        EXPECT_EQ(timer.isActive(), call < 6) << call;
    }
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(panel.graphicsEffect());
    ASSERT_NE(effect, nullptr);
    // After the loop the effect carries TransparentValue -33, the same as SetWindowTransparency
    // with -33.
    EXPECT_NEAR(effect->opacity(), 33 / 255.0, 1e-9);
    EXPECT_TRUE(panel.testAttribute(Qt::WA_TransparentForMouseEvents));
}

// Properties a form sets and nothing reads: kept as set.
TEST(MPanel, StoredOnlyPropertiesOfPanelAndButton) {
    TMPanel panel(nullptr, nullptr);
    int resized = 0;
    panel.BorderStyle = bsSingle;
    panel.FullRepaint = false;
    panel.Locked = true;
    panel.OnResize = [&](platform::Component*) { ++resized; };
    panel.resize(90, 40);
    panel.Repaint();
    EXPECT_EQ(panel.BorderStyle, bsSingle);
    EXPECT_FALSE(panel.FullRepaint);
    EXPECT_TRUE(panel.Locked);
    // OnResize was set before resize(90, 40), yet the counter stays 0.
    EXPECT_EQ(resized, 0);
    TMButton button(nullptr, nullptr);
    EXPECT_FALSE(button.Cancel);
    EXPECT_FALSE(button.Default);
    EXPECT_EQ(button.ModalResult, 0);
    button.Cancel = true;
    button.Default = true;
    button.ModalResult = 2;
    EXPECT_TRUE(button.Cancel && button.Default);
    EXPECT_EQ(button.ModalResult, 2);
}

TEST(MPanel, TextureBackgroundOncePerForm) {
    // The picture is looked up in the program folder. The test creates it after the first call and
    // removes it at the end.
    const std::string picture = platform::programFolder() + "backtexture1.png";
    PanelForm form;
    AddTextureBackground(&form);  // no picture: nothing
    EXPECT_EQ(form.findComponent("TextureOver"), nullptr);
    QImage texture(8, 8, QImage::Format_RGB32);
    texture.fill(Qt::gray);
    // An 8 x 8 grey PNG, so the following calls find a picture and Figura.Width() can be checked
    // against 8.
    ASSERT_TRUE(texture.save(QString::fromStdString(picture), "PNG"));
    AddTextureBackground(&form);
    // Called twice on the same form, yet exactly one component named TextureOver is expected.
    AddTextureBackground(&form);
    int panels = 0;
    for (platform::Component* c : form.components()) panels += c->name() == "TextureOver";
    EXPECT_EQ(panels, 1);
    auto* panel = dynamic_cast<TMPanel*>(form.findComponent("TextureOver"));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->TransparentValue, -33);
    EXPECT_EQ(panel->Figura.Width(), 8);
    EXPECT_EQ(panel->Tipo, tpLadoaLado);

    // A control on a form gets one panel per call, beside it.
    auto* child = new platform::Control<QWidget>(&form, &form);
    // For a control, the panel is added to the control's own components, one per call.
    child->setGeometry(10, 20, 30, 40);
    AddTextureBackground(child);
    AddTextureBackground(child);
    EXPECT_EQ(child->componentCount(), 2);
    // The panel takes the control's position and width but a height one less, 39 instead of 40.
    EXPECT_EQ(dynamic_cast<QWidget*>(child->component(0)->qobject())->geometry(), QRect(10, 20, 30, 39));
    // Removing the file keeps the "no picture" case at the start true on the next run.
    std::remove(picture.c_str());
}

TEST(MButton, CaptionAcceleratorsClickButtonsOfTheActiveWindow) {
    // Alt and the marked letter click the button (TMButton and TSBM alike), as
    // long as it is enabled; "&&" is a plain "&" and no accelerator.
    QWidget form;
    auto* save = new TMButton(nullptr, &form);
    save->SetCaption("&Salvar");
    auto* open = new TSBM(nullptr, &form);
    open->SetCaption("&Abrir");
    open->move(100, 0);
    auto* plain = new TMButton(nullptr, &form);
    plain->SetCaption("P&&B");
    plain->move(200, 0);
    std::vector<std::string> clicks;
    save->OnClick = [&](platform::Component*) { clicks.push_back("save"); };
    open->OnClick = [&](platform::Component*) { clicks.push_back("open"); };
    plain->OnClick = [&](platform::Component*) { clicks.push_back("plain"); };
    form.show();
    // Accelerators act only on the active window, so the test waits until the form is active
    // before sending keys.
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    QTest::keyClick(&form, Qt::Key_S, Qt::AltModifier);
    QTest::keyClick(&form, Qt::Key_A, Qt::AltModifier);
    // "P&&B" shows a plain "&" and marks no letter, so Alt+B clicks nothing and only "save" and
    // "open" are recorded.
    QTest::keyClick(&form, Qt::Key_B, Qt::AltModifier);
    QTest::keyClick(&form, Qt::Key_S);  // without Alt: nothing
    EXPECT_EQ(clicks, (std::vector<std::string>{"save", "open"}));
    clicks.clear();
    save->setEnabled(false);
    // The disabled button ignores its accelerator.
    QTest::keyClick(&form, Qt::Key_S, Qt::AltModifier);
    EXPECT_TRUE(clicks.empty());
    // A changed caption moves the accelerator.
    open->SetCaption("A&brir");
    QTest::keyClick(&form, Qt::Key_A, Qt::AltModifier);
    QTest::keyClick(&form, Qt::Key_B, Qt::AltModifier);
    // After the caption change, Alt+A no longer clicks and Alt+B does, so exactly one "open" is
    // recorded.
    EXPECT_EQ(clicks, (std::vector<std::string>{"open"}));
}
