#include "controls/calendar.h"

#include <QTest>
#include <gtest/gtest.h>

#include <sstream>

#include "foundation/pascal_format.h"
#include "foundation/tool_runner.h"
#include "tests/support/test_paths.h"

using namespace controls;
using foundation::EncodeDate;

namespace {

// A fixed "today": Monday 14 December 2026, 10:30.
class CalendarTest : public ::testing::Test {
protected:
    void SetUp() override {
        foundation::setClockHook([] { return EncodeDate(2026, 12, 14) + 0.4375; });
    }
    void TearDown() override { foundation::setClockHook({}); }
};

QPoint centreOf(TCalen& cal, int month, int day) {
    const QPoint at = *cal.DayPosition(month, day);
    return at + QPoint(cal.ColumnWidth() / 2, cal.RowHeight() / 2);
}

}  // namespace

// Python's calendar module is the reference for the first day's column and
// the length of every month from 1600 to 2400.
TEST_F(CalendarTest, MonthsAgreeWithPythonsCalendar) {
    std::istringstream answer(foundation::RunAndCapture(testing_support::pythonCommand() + " " +
                                                        testing_support::fixturesFolder() + "calendar_check.py 1600 2400"));
    int rows = 0, year, month, column, length;
    while (answer >> year >> month >> column >> length) {
        ++rows;
        ASSERT_EQ(CalenWeekday(year, month), column) << year << "-" << month;
        ASSERT_EQ(CalenMonthDays(year, month), length) << year << "-" << month;
    }
    EXPECT_EQ(rows, 801 * 12);
    EXPECT_EQ(CalenWeekday(2026, 12), 3);  // Tuesday
    EXPECT_EQ(CalenMonthDays(1900, 2), 28);
    EXPECT_EQ(CalenMonthDays(2000, 2), 29);
    EXPECT_EQ(CalenMonthDays(2024, 2), 29);
    EXPECT_EQ(CalenMonthDays(2026, 2), 28);
    // Years the date type cannot hold.
    EXPECT_EQ(CalenWeekday(0, 1), 0);
    EXPECT_EQ(CalenWeekday(10000, 1), 0);
}

TEST_F(CalendarTest, DefaultsAndYears) {
    TCalen cal(nullptr, nullptr);
    EXPECT_EQ(cal.Dia(), 14);
    EXPECT_EQ(cal.Mes(), 12);
    EXPECT_EQ(cal.Ano(), 2026);
    EXPECT_EQ(cal.AnoTela(), 2026);
    EXPECT_EQ(cal.Cols(), 3);
    EXPECT_EQ(cal.Lins(), 4);
    EXPECT_TRUE(cal.ChangeEvento);
    EXPECT_TRUE(cal.SetAno(1999));
    EXPECT_EQ(cal.AnoTela(), 2026);  // the shown year stays
    EXPECT_FALSE(cal.SetAno(0));
    EXPECT_FALSE(cal.SetAnoTela(10000));
    EXPECT_EQ(cal.Ano(), 1999);
    EXPECT_EQ(cal.AnoTela(), 2026);
    EXPECT_EQ(cal.GetDate(), EncodeDate(1999, 12, 14));
    cal.SetDia(31);
    cal.SetMes(2);
    EXPECT_EQ(cal.GetDate(), EncodeDate(2026, 12, 14) + 0.4375);  // no such date: now
    cal.SetDate(EncodeDate(2024, 2, 29));
    EXPECT_EQ(cal.Ano(), 2024);
    EXPECT_EQ(cal.Mes(), 2);
    EXPECT_EQ(cal.Dia(), 29);
}

TEST_F(CalendarTest, LayoutOfMonthsAndDays) {
    TCalen cal(nullptr, nullptr);
    cal.SetCols(4);
    cal.SetLins(3);
    cal.SemScrollBar = true;
    cal.resize(900, 700);
    cal.Repaint();
    const int cw = cal.ColumnWidth(), rh = cal.RowHeight();
    EXPECT_EQ(cal.Tamanho() + cal.Tamanho() / 9, rh);
    // Four columns of three rows: March ends the first row, December the last.
    const QPoint jan1 = *cal.DayPosition(1, 1);
    const QPoint apr1 = *cal.DayPosition(4, 1);
    const QPoint may1 = *cal.DayPosition(5, 1);
    const QPoint dec1 = *cal.DayPosition(12, 1);
    // 1 January 2026 is a Thursday (column 5), 1 April a Wednesday, 1 May a Friday.
    EXPECT_EQ(jan1, QPoint(cw / 2 + 4 * cw, rh));
    EXPECT_EQ(apr1, QPoint(3 * cal.CellWidth() + cw / 2 + 3 * cw, rh));
    EXPECT_EQ(may1, QPoint(cw / 2 + 5 * cw, cal.CellHeight() + rh));
    EXPECT_EQ(dec1, QPoint(3 * cal.CellWidth() + cw / 2 + 2 * cw, 2 * cal.CellHeight() + rh));
    // 31 January is on the fifth week row, column 7.
    EXPECT_EQ(*cal.DayPosition(1, 31), QPoint(cw / 2 + 6 * cw, 5 * rh));
    EXPECT_FALSE(cal.DayPosition(2, 30).has_value());
    // The hit test finds those days back.
    const TCalen::Hit hit = cal.HitTest(centreOf(cal, 7, 19));
    EXPECT_EQ(hit.day, 19);
    EXPECT_EQ(hit.month, 7);
    EXPECT_EQ(hit.year, 2026);
    EXPECT_EQ(cal.HitTest(QPoint(2, 2)).day, 0);
}

TEST_F(CalendarTest, MouseSelectsAndOnMudaMayRefuse) {
    TCalen cal(nullptr, nullptr);
    cal.SetCols(4);
    cal.SetLins(3);
    cal.resize(900, 700);
    cal.show();
    cal.Repaint();
    int clicks = 0;
    cal.OnClick = [&](platform::Component*) { ++clicks; };
    QTest::mouseClick(&cal, Qt::LeftButton, {}, centreOf(cal, 3, 10));
    EXPECT_EQ(cal.Mes(), 3);
    EXPECT_EQ(cal.Dia(), 10);
    EXPECT_EQ(cal.Marcado2(), EncodeDate(2026, 3, 10));  // the release stores it
    EXPECT_EQ(clicks, 1);
    cal.OnMuda = [](platform::Component*, std::uint16_t, std::uint16_t, std::uint16_t, bool& marca) { marca = false; };
    QTest::mouseClick(&cal, Qt::LeftButton, {}, centreOf(cal, 5, 2));
    EXPECT_EQ(cal.Mes(), 3);
    EXPECT_EQ(cal.Dia(), 10);
    // Month mode: a month's title selects its first day.
    cal.OnMuda = nullptr;
    cal.PorMes = true;
    const QPoint title(cal.CellWidth() + cal.CellWidth() / 2, 2);
    QTest::mouseClick(&cal, Qt::LeftButton, {}, title);
    EXPECT_EQ(cal.Mes(), 2);
    EXPECT_EQ(cal.Dia(), 1);
}

TEST_F(CalendarTest, KeysMoveWithinTheYear) {
    TCalen cal(nullptr, nullptr);
    cal.resize(600, 100);  // every row of months can scroll to the top
    int changes = 0;
    cal.OnMuda = [&](platform::Component*, std::uint16_t, std::uint16_t, std::uint16_t, bool& marca) {
        EXPECT_FALSE(marca);
        ++changes;
    };
    struct Case {
        int month, day, key, toMonth, toDay;
    };
    const Case cases[] = {
        {12, 31, Qt::Key_Right, 12, 31}, {12, 28, Qt::Key_Down, 12, 28}, {1, 1, Qt::Key_Left, 1, 1},
        {1, 3, Qt::Key_Up, 1, 3},        {12, 24, Qt::Key_Down, 12, 31}, {1, 31, Qt::Key_Right, 2, 1},
        {3, 1, Qt::Key_Left, 2, 28},     {6, 10, Qt::Key_Up, 6, 3},
    };
    for (const Case& c : cases) {
        cal.SetDate(EncodeDate(2026, c.month, c.day));
        changes = 0;
        QTest::keyClick(&cal, Qt::Key(c.key));
        EXPECT_EQ(cal.Mes(), c.toMonth) << c.month << "/" << c.day;
        EXPECT_EQ(cal.Dia(), c.toDay) << c.month << "/" << c.day;
        const bool moved = c.month != c.toMonth || c.day != c.toDay;
        EXPECT_EQ(changes, moved ? 1 : 0);
        if (moved) {
            EXPECT_EQ(cal.Marcado2(), EncodeDate(2026, c.toMonth, c.toDay));
        }
    }
    // The shown year follows a keyboard move; the month row goes to the top.
    cal.SetAnoTela(2030);
    cal.SetDate(EncodeDate(2026, 8, 1));
    QTest::keyClick(&cal, Qt::Key_Right);
    EXPECT_EQ(cal.AnoTela(), 2026);
    EXPECT_EQ(cal.VerticalPosition(), 3);
    // Month mode steps months, kept within the year.
    cal.PorMes = true;
    cal.SetDate(EncodeDate(2026, 12, 15));
    QTest::keyClick(&cal, Qt::Key_Down);
    EXPECT_EQ(cal.Mes(), 12);
    EXPECT_EQ(cal.Dia(), 1);
    QTest::keyClick(&cal, Qt::Key_Left);
    EXPECT_EQ(cal.Mes(), 11);
}

TEST_F(CalendarTest, PaintsMarksRingAndColours) {
    TCalen cal(nullptr, nullptr);
    cal.SetCols(4);
    cal.SetLins(3);
    cal.SemScrollBar = true;
    cal.resize(900, 700);
    cal.OnDia = [](platform::Component*, std::uint16_t d, std::uint16_t m, std::uint16_t, int, int, int, int, bool& marca) {
        marca = m == 6 && d == 9;
    };
    cal.SetDate(EncodeDate(2026, 6, 20));
    cal.Repaint();
    const QImage& image = cal.image();
    // The marked day's box: grey outline and light grey inside.
    const QPoint mark = *cal.DayPosition(6, 9);
    EXPECT_EQ(platform::fromQRgb(image.pixel(mark.x() - 2, mark.y() + 3)), 0x808080u);
    EXPECT_EQ(platform::fromQRgb(image.pixel(mark.x() - 1, mark.y() + 1)), 0xEEEEEEu);
    // An unmarked day keeps the white background there.
    const QPoint plain = *cal.DayPosition(6, 10);
    EXPECT_EQ(platform::fromQRgb(image.pixel(plain.x() - 1, plain.y() + 1)), 0xFFFFFFu);
    // The selected day is ringed in red.
    const QPoint sel = *cal.DayPosition(6, 20);
    bool red = false;
    for (int y = sel.y() - 2; y < sel.y() + cal.Tamanho(); ++y)
        if (platform::fromQRgb(image.pixel(sel.x() - 3, y)) == 0x0000FFu || platform::fromQRgb(image.pixel(sel.x() - 2, y)) == 0x0000FFu)
            red = true;
    EXPECT_TRUE(red);
    // The sunken border: black outer top-left.
    EXPECT_EQ(platform::fromQRgb(image.pixel(0, 5)), 0x000000u);
}
