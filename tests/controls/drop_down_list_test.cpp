// The drop-down list TJanif (lines read from the OnDesenhaLinha calls of a
// repaint, keys against a model of the rules written here, drags, releases
// beside it, clicks elsewhere, the scroll bar) and the combo TCombarq (its
// button's pixels and the list it opens).
#include <gtest/gtest.h>

#include <QApplication>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QTest>
#include <random>

#include "controls/drop_down_list.h"
#include "controls/list_combo.h"
#include "platform/canvas/color.h"

using controls::TCombarq;
using controls::TJanif;

namespace {

// A move with the left button held (QTest's moves carry no buttons).
void drag(QWidget* w, int x, int y) {
    QMouseEvent event(QEvent::MouseMove, QPointF(x, y), w->mapToGlobal(QPointF(x, y)), Qt::NoButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

// A list with a recorder of its painted lines, opened with a window of
// `page` lines (the list's own font: 15-pixel lines).
struct RecordedList {
    TJanif list;
    struct Line {
        std::int32_t line;
        platform::TRect rect;
        bool selected;
    };
    std::vector<Line> painted;
    int clicks = 0, dismissals = 0;

    explicit RecordedList(int page, std::int32_t lines, std::int32_t value = 0) {
        list.OnDesenhaLinha = [this](TJanif*, std::int32_t line, const platform::TRect& r, bool selected) {
            painted.push_back({line, r, selected});
        };
        list.OnClica = [this](platform::Component*) { ++clicks; };
        list.OnClicaDesaparece = [this](platform::Component*) { ++dismissals; };
        list.OpenAt(QRect(100, 100, 120, page * list.LineHeight()), lines, value);
    }
    // The lines of a fresh repaint.
    std::vector<std::int32_t> repaintedLines() {
        painted.clear();
        list.Repaint();
        return lines();
    }
    std::vector<std::int32_t> lines() const {
        std::vector<std::int32_t> out;
        for (const Line& l : painted) out.push_back(l.line);
        return out;
    }
};

std::vector<std::int32_t> range(std::int32_t first, std::int32_t count) {
    std::vector<std::int32_t> out;
    for (std::int32_t i = 0; i < count; ++i) out.push_back(first + i);
    return out;
}

TEST(DropDownList, StartsHiddenAndEmpty) {
    TJanif list;
    EXPECT_FALSE(list.isVisible());
    EXPECT_EQ(-1, list.Valor());
    EXPECT_EQ(0, list.Linhas());
    EXPECT_EQ(QSize(100, 100), list.size());
    EXPECT_EQ(15, list.LineHeight());  // a -13 font
    EXPECT_EQ(100, list.LastTopLine());
    EXPECT_TRUE(list.windowFlags() & Qt::Popup);
}

TEST(DropDownList, PaintsTheVisibleLinesThroughItsOwner) {
    RecordedList r(8, 3, 1);
    ASSERT_TRUE(r.list.isVisible());
    EXPECT_FALSE(r.list.ScrollNeeded());
    EXPECT_FALSE(r.list.ScrollBar()->isVisible());
    EXPECT_EQ((std::vector<std::int32_t>{0, 1, 2}), r.repaintedLines());
    EXPECT_EQ((platform::TRect{1, 15, 119, 30}), r.painted[1].rect);
    EXPECT_TRUE(r.painted[1].selected);
    EXPECT_FALSE(r.painted[0].selected);
    // Below the last line the window colour, and a frame round the area.
    const platform::TCanvas& c = r.list.Canvas();
    EXPECT_EQ(platform::colorRGB(platform::clWindow), c.Pixel(50, 80));
    EXPECT_EQ(platform::colorRGB(platform::clWindowFrame), c.Pixel(0, 80));
    EXPECT_EQ(platform::colorRGB(platform::clWindowFrame), c.Pixel(60, 119));

    // Many lines: a scroll bar, and the lines from the top line that fit.
    RecordedList many(8, 40, 20);
    EXPECT_TRUE(many.list.ScrollNeeded());
    EXPECT_TRUE(many.list.ScrollBar()->isVisible());
    EXPECT_EQ(33, many.list.LastTopLine());
    EXPECT_EQ(range(20, 8), many.repaintedLines());
    EXPECT_EQ(many.list.ClientWidth() - 1, many.painted[0].rect.Right);
    EXPECT_EQ(20 * 15, many.list.ScrollBar()->value());
    // A value past the last top line shows the end.
    many.list.SetValor(39);
    EXPECT_EQ(range(33, 7), many.repaintedLines());  // line 40 would start below the area
}

TEST(DropDownList, LineAtAPoint) {
    RecordedList r(8, 3);
    const std::pair<int, std::int32_t> cases[] = {{0, 0}, {14, 0}, {15, 0}, {16, 1}, {30, 1}, {31, 2}, {45, 2},
                                                  {46, -1}, {-1, -1}, {120, -1}};
    for (auto [y, line] : cases) EXPECT_EQ(line, r.list.LineAt(y)) << "y " << y;
}

TEST(DropDownList, KeysOfTheEdgeCases) {
    RecordedList few(8, 3, 0);
    QTest::keyClick(&few.list, Qt::Key_PageDown);
    EXPECT_EQ(2, few.list.Highlighted());
    QTest::keyClick(&few.list, Qt::Key_Down);
    EXPECT_EQ(2, few.list.Highlighted());

    RecordedList many(8, 40, 5);
    QTest::keyClick(&many.list, Qt::Key_PageUp);
    EXPECT_EQ(1, many.list.Highlighted());  // never 0 by Page Up
    QTest::keyClick(&many.list, Qt::Key_PageUp);
    EXPECT_EQ(1, many.list.Highlighted());
    QTest::keyClick(&many.list, Qt::Key_Up);
    EXPECT_EQ(0, many.list.Highlighted());
    QTest::keyClick(&many.list, Qt::Key_Up);
    EXPECT_EQ(0, many.list.Highlighted());

    // Enter chooses; keys not listed do nothing.
    QTest::keyClick(&many.list, Qt::Key_Down);
    QTest::keyClick(&many.list, Qt::Key_A);
    QTest::keyClick(&many.list, Qt::Key_Escape);
    EXPECT_TRUE(many.list.isVisible());
    EXPECT_EQ(0, many.clicks);
    QTest::keyClick(&many.list, Qt::Key_Return);
    EXPECT_FALSE(many.list.isVisible());
    EXPECT_EQ(1, many.list.Valor());
    EXPECT_EQ(1, many.clicks);
    EXPECT_EQ(0, many.dismissals);
}

// The keyboard rules of the list, for 40 lines in a window of 8.
struct KeyModel {
    std::int32_t lines = 40, page = 8, top = 0, lastTop = 33, h = 0;
    void key(int k) {
        if (k == Qt::Key_Up && h > 0) --h;
        if (k == Qt::Key_Down && h < lines - 1) ++h;
        if (k == Qt::Key_PageUp && h > 0) h = h - page <= 0 ? 1 : h - page;
        if (k == Qt::Key_PageDown && h < lines - 1) h = std::min(h + page, lines - 1);
        if (h > top + page - 1 && top < lastTop - 1)
            top = std::min(lastTop, top + (k == Qt::Key_Down ? 1 : page));
        else if (h < top && top > 0)
            top = std::max(0, top - (k == Qt::Key_Up ? 1 : page));
    }
};

TEST(DropDownList, SeededKeyRunsFollowTheRules) {
    const int keys[] = {Qt::Key_Up, Qt::Key_Down, Qt::Key_PageUp, Qt::Key_PageDown};
    for (unsigned seed = 1; seed <= 6; ++seed) {
        std::mt19937 random(seed);
        const std::int32_t start = static_cast<std::int32_t>(random() % 40);
        RecordedList r(8, 40, start);
        KeyModel model;
        model.h = start;
        model.top = std::min(start, model.lastTop);
        for (int step = 0; step < 120; ++step) {
            // Runs of one key, so that the list reaches its ends.
            const int k = keys[random() % 4];
            const int run = 1 + static_cast<int>(random() % 6);
            for (int i = 0; i < run; ++i) {
                r.painted.clear();
                QTest::keyClick(&r.list, static_cast<Qt::Key>(k));
                model.key(k);
                ASSERT_EQ(model.h, r.list.Highlighted()) << "seed " << seed << " step " << step;
                ASSERT_EQ(model.top, r.list.TopLine()) << "seed " << seed << " step " << step;
                ASSERT_FALSE(r.painted.empty());
                EXPECT_EQ(model.top, r.painted.front().line);
                for (const auto& l : r.painted) EXPECT_EQ(l.line == model.h, l.selected);
            }
        }
    }
}

TEST(DropDownList, DraggingAboveAndBelowScrollsAndReleasingChooses) {
    RecordedList r(8, 40, 20);
    QTest::mousePress(&r.list, Qt::LeftButton, {}, QPoint(10, 7));
    EXPECT_TRUE(r.list.Tracking());
    EXPECT_EQ(20, r.list.Highlighted());
    drag(&r.list, 10, -4);
    EXPECT_EQ(19, r.list.TopLine());
    EXPECT_EQ(19, r.list.Highlighted());
    drag(&r.list, 10, -4);
    EXPECT_EQ(18, r.list.Highlighted());
    drag(&r.list, 10, 200);
    EXPECT_EQ(19, r.list.TopLine());
    EXPECT_EQ(26, r.list.Highlighted());  // the last visible line
    EXPECT_EQ(range(19, 8), r.repaintedLines());
    drag(&r.list, 10, 40);
    EXPECT_EQ(21, r.list.Highlighted());
    QTest::mouseRelease(&r.list, Qt::LeftButton, {}, QPoint(10, 40));
    EXPECT_FALSE(r.list.isVisible());
    EXPECT_FALSE(r.list.Tracking());
    EXPECT_EQ(21, r.list.Valor());
    EXPECT_EQ(1, r.clicks);

    // Below the last of a few lines: the last line.
    RecordedList few(8, 3, 0);
    QTest::mousePress(&few.list, Qt::LeftButton, {}, QPoint(10, 5));
    drag(&few.list, 10, 100);
    EXPECT_EQ(2, few.list.Highlighted());
    QTest::mouseRelease(&few.list, Qt::LeftButton, {}, QPoint(10, 100));
    EXPECT_EQ(2, few.list.Valor());
}

TEST(DropDownList, AReleaseBesideTheListGivesNoLineAndStillTells) {
    RecordedList r(8, 40, 3);
    QTest::mousePress(&r.list, Qt::LeftButton, {}, QPoint(10, 7));
    drag(&r.list, -20, 7);
    EXPECT_EQ(-1, r.list.Highlighted());
    QTest::mouseRelease(&r.list, Qt::LeftButton, {}, QPoint(-20, 7));
    EXPECT_EQ(-1, r.list.Valor());
    EXPECT_FALSE(r.list.isVisible());
    EXPECT_EQ(1, r.clicks);
    EXPECT_EQ(0, r.dismissals);
    EXPECT_EQ(0, r.list.TopLine());  // no line: the view stays at the top
}

TEST(DropDownList, AClickElsewhereHidesItWithoutAChoice) {
    QWidget other;
    other.setGeometry(400, 400, 100, 100);
    other.show();
    RecordedList r(8, 10, 2);
    ASSERT_EQ(&r.list, QApplication::activePopupWidget());
    // Through the window system, as a real click arrives.
    QTest::mouseClick(other.windowHandle(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(r.list.isVisible());
    EXPECT_EQ(1, r.dismissals);
    EXPECT_EQ(0, r.clicks);
    EXPECT_EQ(2, r.list.Valor());

    // Losing the focus to another window dismisses it too; the focus moving
    // for a pop-up of its own does not.
    r.list.OpenAt(QRect(100, 100, 120, 120), 10, 0);
    QFocusEvent popupFocus(QEvent::FocusOut, Qt::PopupFocusReason);
    QApplication::sendEvent(&r.list, &popupFocus);
    EXPECT_TRUE(r.list.isVisible());
    QFocusEvent lost(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(&r.list, &lost);
    EXPECT_FALSE(r.list.isVisible());
    EXPECT_EQ(2, r.dismissals);

    // An owner closing the list tells nobody.
    r.list.OpenAt(QRect(100, 100, 120, 120), 10, 0);
    r.list.Close();
    EXPECT_FALSE(r.list.isVisible());
    EXPECT_EQ(2, r.dismissals);
}

TEST(DropDownList, ScrollCodesMoveTheTopLineWithinBounds) {
    RecordedList r(8, 40, 0);
    using Code = TJanif::ScrollCode;
    const std::tuple<Code, int, std::int32_t> steps[] = {
        {Code::LineUp, 0, 0},        {Code::LineDown, 0, 1},  {Code::PageDown, 0, 9},    {Code::PageDown, 0, 17},
        {Code::PageDown, 0, 25},     {Code::PageDown, 0, 33}, {Code::PageDown, 0, 33},   {Code::LineDown, 0, 33},
        {Code::PageUp, 0, 25},       {Code::ThumbTrack, 152, 10}, {Code::ThumbPosition, 30, 2}, {Code::PageUp, 0, 0},
    };
    for (auto [code, position, top] : steps) {
        r.list.Scroll(code, position);
        EXPECT_EQ(top, r.list.TopLine());
    }
    // The bar's own buttons and track go the same way.
    r.list.ScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(1, r.list.TopLine());
    EXPECT_EQ(15, r.list.ScrollBar()->value());
    r.list.ScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(9, r.list.TopLine());
    EXPECT_EQ(range(9, 8), r.repaintedLines());
}

// ---- TCombarq -----------------------------------------------------------------

struct ComboPixels {
    const platform::TCanvas& c;
    ::testing::AssertionResult is(int x, int y, platform::TColor color) const {
        if (c.Pixel(x, y) == platform::colorRGB(color)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << std::hex << c.Pixel(x, y)
                                             << ", not " << platform::colorRGB(color);
    }
};

TEST(ListCombo, TheButtonIsDrawnAtItsPlacesInBothStates) {
    QWidget window;
    TCombarq combo(nullptr, &window);
    window.show();
    EXPECT_EQ(QSize(200, 25), combo.size());
    EXPECT_EQ(QRect(0, 1, 178, 23), combo.Edit()->geometry());
    combo.Repaint();
    ComboPixels p{combo.Canvas()};
    using namespace platform;
    // The well, in either state.
    for (bool pressed : {false, true}) {
        combo.DrawButton(pressed);
        EXPECT_TRUE(p.is(185, 0, clBtnShadow));
        EXPECT_TRUE(p.is(185, 1, clWindowText));
        EXPECT_TRUE(p.is(185, 23, clBtnFace));
        EXPECT_TRUE(p.is(185, 24, clBtnHighlight));
        EXPECT_TRUE(p.is(199, 10, clBtnHighlight));
        EXPECT_TRUE(p.is(198, 10, clBtnFace));
        EXPECT_TRUE(p.is(183, 6, clBtnFace));
    }
    combo.DrawButton(false);
    EXPECT_TRUE(p.is(185, 2, clBtnHighlight));
    EXPECT_TRUE(p.is(180, 10, clBtnHighlight));
    EXPECT_TRUE(p.is(197, 10, clBtnShadow));
    EXPECT_TRUE(p.is(185, 22, clBtnShadow));
    // The arrow: 6, 4 and 2 pixels from (186, 12).
    for (int x = 186; x <= 191; ++x) EXPECT_TRUE(p.is(x, 12, clWindowText));
    for (int x = 187; x <= 190; ++x) EXPECT_TRUE(p.is(x, 13, clWindowText));
    EXPECT_TRUE(p.is(188, 14, clWindowText));
    EXPECT_TRUE(p.is(189, 14, clWindowText));
    EXPECT_TRUE(p.is(185, 12, clBtnFace));
    EXPECT_TRUE(p.is(192, 12, clBtnFace));
    EXPECT_TRUE(p.is(186, 13, clBtnFace));
    EXPECT_TRUE(p.is(190, 14, clBtnFace));
    EXPECT_TRUE(p.is(188, 15, clBtnFace));

    combo.DrawButton(true);
    EXPECT_TRUE(p.is(185, 2, clWindowText));
    EXPECT_TRUE(p.is(180, 10, clWindowText));
    EXPECT_TRUE(p.is(197, 10, clWindowText));
    EXPECT_TRUE(p.is(185, 22, clWindowText));
    // One more pixel right and down.
    for (int x = 187; x <= 192; ++x) EXPECT_TRUE(p.is(x, 13, clWindowText));
    EXPECT_TRUE(p.is(189, 15, clWindowText));
    EXPECT_TRUE(p.is(190, 15, clWindowText));
    EXPECT_TRUE(p.is(186, 12, clBtnFace));
    EXPECT_TRUE(p.is(191, 12, clBtnFace));
}

TEST(ListCombo, APressDraggedOffTheButtonStillOpensTheList) {
    QWidget window;
    window.setGeometry(50, 40, 400, 300);
    TCombarq combo(nullptr, &window);
    combo.move(30, 20);
    window.show();
    combo.Repaint();
    int dropDowns = 0;
    combo.OnDropDown = [&](platform::Component*) { ++dropDowns; };
    combo.SetLinhas(12);
    combo.SetLinha(4);
    ComboPixels p{combo.Canvas()};

    QTest::mousePress(&combo, Qt::LeftButton, {}, QPoint(190, 12));
    EXPECT_TRUE(combo.ButtonHeld());
    EXPECT_TRUE(p.is(185, 2, platform::clWindowText));  // pressed
    EXPECT_EQ(combo.Edit(), window.focusWidget());
    drag(&combo, -30, 100);
    EXPECT_TRUE(p.is(185, 2, platform::clBtnHighlight));  // off the button: unpressed
    drag(&combo, 195, 5);
    EXPECT_TRUE(p.is(185, 2, platform::clWindowText));
    drag(&combo, -30, 100);
    QTest::mouseRelease(&combo, Qt::LeftButton, {}, QPoint(-30, 100));
    EXPECT_FALSE(combo.ButtonHeld());
    EXPECT_EQ(1, dropDowns);
    TJanif* list = combo.List();
    ASSERT_TRUE(list->isVisible());
    // Under the combo, 4 pixels narrower, 50 - 10 x (-11) high.
    EXPECT_EQ(-11, list->Font.Height());
    EXPECT_EQ(QRect(combo.mapToGlobal(QPoint(0, 23)), QSize(196, 160)), list->geometry());
    EXPECT_EQ(12, list->Linhas());
    EXPECT_EQ(4, list->Valor());
    EXPECT_EQ(12, list->Page());
    list->Close();

    // A plain click on the button opens it too; a bare combo's list closes
    // on a choice without changing the text.
    combo.SetText("abc");
    QTest::mouseClick(&combo, Qt::LeftButton, {}, QPoint(190, 12));
    EXPECT_EQ(2, dropDowns);
    ASSERT_TRUE(list->isVisible());
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ("abc", combo.Text());
}

TEST(ListCombo, TextVariavelAndTheStoredProperties) {
    TCombarq combo(nullptr, nullptr);
    combo.show();
    int edits = 0;
    QObject::connect(combo.Edit(), &QLineEdit::textChanged, [&] { ++edits; });
    combo.SetText("um");
    EXPECT_EQ("um", combo.Text());
    EXPECT_EQ("um", combo.LastText());
    combo.TextoPoe("dois");
    EXPECT_EQ("dois", combo.Text());
    EXPECT_EQ("um", combo.LastText());
    EXPECT_EQ(0, edits);  // text set by code is no user change
    combo.SetVariavel("CAMPO");
    EXPECT_EQ("CAMPO", combo.Edit()->Variavel);
    combo.SetMaxLength(9);
    EXPECT_EQ(9, combo.MaxLength());
    combo.resize(120, 30);
    EXPECT_EQ(QRect(0, 1, 98, 28), combo.Edit()->geometry());
}

}  // namespace
