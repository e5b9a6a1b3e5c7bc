/*
 * Tests the date dialog against a clock hook fixed at 14 December 2026, 10:30, with no real
 * window: each form is handed to a scripted callback queued in ui.formAnswers before executa shows
 * it. NormalizeDateText and ReadDialogDate are tested as plain functions. The picker's MarcaDia
 * and DiaMarcado are tested directly. The TF_Calen form is driven by typing into EData, clicking
 * or double-clicking cal, and setting the LAno spin. A loaded translation table must be freed at
 * the end, so the later tests see the untranslated texts.
 */
#include "controls/date_dialog.h"

#include <QTest>
#include <gtest/gtest.h>

#include "foundation/pascal_format.h"
#include "foundation/translation.h"
#include "tests/support/test_paths.h"
#include "platform/base/text1252.h"
#include "platform/ui/ui_service.h"

using namespace controls;
using foundation::EncodeDate;

namespace {

// A fixed "today": 14 December 2026, 10:30.
class DateDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The fraction is the time of day: 0.4375 × 24 = 10.5 hours, so 10:30.
        foundation::setClockHook([] { return EncodeDate(2026, 12, 14) + 0.4375; });
    }
    // An empty hook is installed so that tests after this fixture do not see the fixed clock.
    void TearDown() override { foundation::setClockHook({}); }
    platform::ScriptedUiService ui;
    // Members are destroyed in reverse order, so this scope ends before ui, the service it
    // installed, is destroyed.
    platform::ScopedUiService scope{&ui};
    foundation::ScopedFormatSettings settings;
};

}  // namespace

// Expected texts are Free Pascal's FormatDateTime('d/m/y') with "/" as the
// date separator (tests/fixtures/date_dialog_dates.pas).
TEST_F(DateDialogTest, NormalizeDateText) {
    // Two-digit years in expected texts are the printed form: "4/3/2126" and "4/3/26" differ only
    // in the century shown.
    struct Case {
        const char* typed;
        const char* expected;
    } cases[] = {
        {"5", "5/12/26"},           {" 5/3 ", "5/3/26"},       {"abc", "1/12/26"},      {"", "1/12/26"},
        {"28/2/26", "28/2/26"},     {"29/2/24", "29/2/24"},    {"31/12/1999", "31/12/99"}, {"9/1/2005", "9/1/05"},
        {"14/7/2030", "14/7/30"},   {"4/3/2126", "4/3/26"},    {"1/1/0001", "1/1/01"},  {"31/12/9999", "31/12/99"},
        {"30/12/1899", "???"},      {"45", "??"},              {"31/2", "??"},          {"1/2/3/4", "??"},
        {"5/x/2026", "??"},
    };
    // The typed text is quoted in the failure message, so an empty case still shows which one
    // failed.
    for (const Case& c : cases) EXPECT_EQ(NormalizeDateText(c.typed), c.expected) << '"' << c.typed << '"';
    // The system's short date format does not change the dialog's order.
    foundation::formatSettings().shortDateFormat = "mm/dd/yyyy";
    EXPECT_EQ(NormalizeDateText("5/3"), "5/3/26");
    // Read back in day/month/year order as well, despite the month-first format set above.
    EXPECT_EQ(ReadDialogDate("5/3/26"), EncodeDate(2026, 3, 5));
    // Neither call writes the format back to the shared settings.
    EXPECT_EQ(foundation::formatSettings().shortDateFormat, "mm/dd/yyyy");
}

TEST_F(DateDialogTest, MarkedDays) {
    TFCalen picker(nullptr);
    // An unmarked day reads as 0, and Marks() stays null until the first MarcaDia.
    EXPECT_EQ(picker.DiaMarcado(EncodeDate(2026, 1, 1)), 0);
    EXPECT_EQ(picker.Marks(), nullptr);
    picker.MarcaDia(7, EncodeDate(2026, 1, 1));
    // Marking the same date again replaces its value, 7 becomes 9. The count stays at the two
    // distinct dates.
    MarkedDay* again = picker.MarcaDia(9, EncodeDate(2026, 1, 1));
    picker.MarcaDia(3, EncodeDate(2026, 1, 2));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->value, 9);
    ASSERT_NE(picker.Marks(), nullptr);
    EXPECT_EQ(picker.Marks()->count, 2);
    EXPECT_EQ(picker.Marks()->elementSize, 12);
    EXPECT_EQ(picker.Marks()->tagName, "mem171");
    EXPECT_EQ(picker.DiaMarcado(EncodeDate(2026, 1, 1)), 9);
    EXPECT_EQ(picker.DiaMarcado(EncodeDate(2026, 1, 2)), 3);
    EXPECT_EQ(picker.DiaMarcado(EncodeDate(2026, 1, 3)), 0);
}

TEST_F(DateDialogTest, ExecutaFromZeroConfirmedGivesToday) {
    TFCalen picker(nullptr);
    EXPECT_EQ(picker.Titulo, "Calend\xE1rio");
    ui.formAnswers.push_back([](QDialog& dialog) {
        auto& form = dynamic_cast<TF_Calen&>(dialog);
        EXPECT_EQ(form.size(), QSize(688, 507));
        EXPECT_EQ(platform::fromQString(form.EData->text()), "14/12/26");
        EXPECT_EQ(form.LAno->Value(), 2026);
        EXPECT_EQ(form.cal->AnoTela(), 2026);
        EXPECT_EQ(form.cal->Cols(), 4);
        EXPECT_EQ(form.cal->Lins(), 3);
        EXPECT_TRUE(form.cal->SemScrollBar);
        EXPECT_EQ(platform::fromQString(form.Label1->text()), "Ano:");
        QTest::mouseClick(form.Button1, Qt::LeftButton);
    });
    // A picker whose DataHora was never set opens on today. Confirming gives the date without the
    // 10:30 time part.
    EXPECT_TRUE(picker.executa());
    EXPECT_EQ(picker.DataHora, EncodeDate(2026, 12, 14));
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown[0].caption, "Calend\xE1rio");

    // Cancelled: DataHora stays.
    picker.DataHora = EncodeDate(2020, 5, 6);
    ui.formAnswers.push_back([](QDialog& dialog) {
        auto& form = dynamic_cast<TF_Calen&>(dialog);
        form.EData->setText("7/8/2021");
        // Button2 cancels, so the date typed into EData is dropped and DataHora keeps 6 May 2020.
        QTest::mouseClick(form.Button2, Qt::LeftButton);
    });
    EXPECT_FALSE(picker.executa());
    EXPECT_EQ(picker.DataHora, EncodeDate(2020, 5, 6));
}

TEST_F(DateDialogTest, TypingClickingAndTheYearMoveTheCalendar) {
    TFCalen picker(nullptr);
    picker.DataHora = EncodeDate(2025, 6, 30);
    picker.MarcaDia(1, EncodeDate(2026, 3, 9));
    ui.formAnswers.push_back([](QDialog& dialog) {
        auto& form = dynamic_cast<TF_Calen&>(dialog);
        EXPECT_EQ(form.cal->GetDate(), EncodeDate(2025, 6, 30));
        form.EData->setText("5");
        // A bare day takes today's month and year, December 2026, even though the dialog opened on
        // a 2025 date. The year spin follows it.
        EXPECT_EQ(form.cal->GetDate(), EncodeDate(2026, 12, 5));
        EXPECT_EQ(form.LAno->Value(), 2026);
        EXPECT_EQ(form.cal->AnoTela(), 2026);
        form.EData->setText("5/3");
        EXPECT_EQ(form.cal->GetDate(), EncodeDate(2026, 3, 5));
        form.EData->setText("99/99");  // unreadable: the calendar stays
        EXPECT_EQ(form.cal->GetDate(), EncodeDate(2026, 3, 5));
        // The marked day is boxed in grey.
        form.cal->Repaint();
        const QPoint mark = *form.cal->DayPosition(3, 9);
        // The grey box is checked 2 pixels left of and 3 pixels below the point DayPosition gives
        // for 9 March.
        EXPECT_EQ(platform::fromQRgb(form.cal->image().pixel(mark.x() - 2, mark.y() + 3)), 0x808080u);
        // A click on a day writes it into the edit.
        const QPoint day = *form.cal->DayPosition(3, 20) + QPoint(form.cal->ColumnWidth() / 2, form.cal->RowHeight() / 2);
        QTest::mouseClick(form.cal, Qt::LeftButton, {}, day);
        EXPECT_EQ(platform::fromQString(form.EData->text()), "20/3/26");
        // The year from the spin keeps month and day.
        form.LAno->SetValue(2027);
        form.LAnoChangeUser();
        EXPECT_EQ(form.cal->GetDate(), EncodeDate(2027, 3, 20));
        EXPECT_EQ(platform::fromQString(form.EData->text()), "20/3/27");
        form.LAno->SetValue(10000);  // no date can hold it: refused
        form.LAnoChangeUser();
        EXPECT_EQ(form.cal->AnoTela(), 2027);
        const QPoint later = *form.cal->DayPosition(4, 2) + QPoint(form.cal->ColumnWidth() / 2, form.cal->RowHeight() / 2);
        // A double click on 2 April both picks that day and closes the dialog as Button1 would, so
        // executa returns true with that date.
        QTest::mouseDClick(form.cal, Qt::LeftButton, {}, later);  // as OK
    });
    EXPECT_TRUE(picker.executa());
    EXPECT_EQ(picker.DataHora, EncodeDate(2027, 4, 2));
}

TEST_F(DateDialogTest, EnglishCaptionsWithATranslationTable) {
    // The table is loaded before the picker is built, because Titulo takes its text at
    // construction.
    ASSERT_TRUE(foundation::LoadTranslationFile(testing_support::fixturesFolder() + "translation/exact.dat"));
    TFCalen picker(nullptr);
    EXPECT_EQ(picker.Titulo, "Calendar");
    ui.formAnswers.push_back([](QDialog& dialog) {
        auto& form = dynamic_cast<TF_Calen&>(dialog);
        EXPECT_EQ(platform::fromQString(form.windowTitle()), "Select date");
        EXPECT_EQ(platform::fromQString(form.Button2->text()), "Cancel");
        EXPECT_EQ(platform::fromQString(form.Label1->text()), "Year:");
        EXPECT_EQ(CalendarMonthName(3), "MARCH");
    });
    // The answer presses no button, so executa reports no confirmation.
    EXPECT_FALSE(picker.executa());
    foundation::FreeTranslationTable();
    // Once the table is freed, the untranslated month name returns.
    EXPECT_EQ(CalendarMonthName(3), "MAR\xC7O");
}
