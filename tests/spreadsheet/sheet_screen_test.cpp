// The sheet and its own dialogs on the screen: the sheet shown in a window at
// a normal size, enlarged, clicked and typed into, its cells showing the
// sheet's own image (a full repaint changing nothing on the screen); a list
// cell's drop-down list over it; the format, formula and find dialogs and the
// driver wizard's forms showing on the screen what they render.
#include <gtest/gtest.h>

#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <string>

#include "platform/ui/ui_service.h"
#include "script/event_scripts.h"
#include "spreadsheet/driver_wizard_byte.h"
#include "spreadsheet/driver_wizard_form.h"
#include "spreadsheet/sheet_find_replace.h"
#include "spreadsheet/sheet_flowchart.h"
#include "spreadsheet/sheet_format_dialog.h"
#include "spreadsheet/sheet_formula_dialog.h"
#include "spreadsheet/sheet_list_box.h"
#include "spreadsheet/sheet_model.h"
#include "spreadsheet/sheet_script_editor.h"
#include "tests/support/screen_grab.h"

using spreadsheet::TLGEX;

namespace {

// The sheet's cell area: the widget without its visible scroll bars, which
// are widgets of their own over the sheet's image.
QRect cellArea(const TLGEX& sheet) {
    QRect area = sheet.rect();
    for (const QScrollBar* bar : sheet.findChildren<QScrollBar*>()) {
        if (!bar->isVisible()) continue;
        if (bar->orientation() == Qt::Vertical)
            area.setRight(std::min(area.right(), bar->x() - 1));
        else
            area.setBottom(std::min(area.bottom(), bar->y() - 1));
    }
    return area;
}

void expectSheetShown(TLGEX& sheet, const char* state) {
    SCOPED_TRACE(state);
    screen_grab::settle(*sheet.window());
    ASSERT_EQ(sheet.image().size(), sheet.size());
    const QRect area = cellArea(sheet);
    EXPECT_TRUE(screen_grab::sameImage(screen_grab::grabShown(sheet).copy(area), sheet.image().copy(area)));
    EXPECT_TRUE(screen_grab::sameAfterFullRepaint(sheet, [&] { sheet.Invalidate(); }));
}

}  // namespace

TEST(SheetScreen, ShownEnlargedClickedAndTyped) {
    QWidget top;
    auto* sheet = screen_grab::fill(top, new TLGEX(nullptr, &top));
    sheet->SetColCount(30);
    sheet->SetRowCount(80);
    for (int r = 1; r < 80; ++r)
        for (int c = 1; c < 30; ++c) sheet->SetCellText(c, r, std::to_string(r * 100 + c));
    sheet->SetCellBackground(2, 2, 4, 6, 0x80E0FF);
    screen_grab::showTopLevel(top);
    expectSheetShown(*sheet, "shown");
    // Larger by 200 x 150: the cells fill what the resize uncovered.
    screen_grab::resizeTopLevel(top, screen_grab::kNormalSize + QSize(200, 150));
    expectSheetShown(*sheet, "enlarged");
    QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(sheet->DefaultColWidth * 3 / 2 + 40, 3 * sheet->DefaultRowHeight));
    expectSheetShown(*sheet, "clicked");
    QTest::keyClick(sheet, Qt::Key_Down);
    expectSheetShown(*sheet, "typed into");
    // More changed cells than the repaint queue holds between two paints.
    for (int r = 1; r < 25; ++r) sheet->SetCellText(1 + r % 5, r, "x" + std::to_string(r));
    expectSheetShown(*sheet, "many cells changed");
}

TEST(SheetScreen, FormatFormulaAndFindDialogs) {
    platform::ScriptedUiService ui;
    platform::ScopedUiService scope(&ui);
    TLGEX sheet(nullptr);
    sheet.DesenhaSempre = false;
    sheet.SetCellText(1, 1, "0.5");
    sheet.Col = 1;
    sheet.Row = 1;
    bool seen = false;
    ui.formAnswers.push_back([&](QDialog& dialog) {
        auto& f = dynamic_cast<spreadsheet::TF_ALGEX_Formato&>(dialog);
        seen = true;
        SCOPED_TRACE("format");
        f.FT1->SetPageIndex(spreadsheet::TF_ALGEX_Formato::pgBorda);
        screen_grab::expectFormOnScreen(f, *f.pb, Qt::Key_Tab);
    });
    sheet.FormatCellsDialog();
    EXPECT_TRUE(seen);

    spreadsheet::TF_ALGEX_Formula formula(nullptr);
    {
        SCOPED_TRACE("formula");
        screen_grab::expectFormOnScreen(formula, *formula.EFormula, Qt::Key_A);
    }
    spreadsheet::TF_ALGEX_Localizar find(&sheet);
    find.Sheet = &sheet;
    SCOPED_TRACE("find");
    screen_grab::expectFormOnScreen(find, *find.ELocalizar, Qt::Key_B);
}

TEST(SheetScreen, ScriptEditorAndFlowchartForms) {
    platform::ScriptedUiService ui;
    platform::ScopedUiService scope(&ui);
    spreadsheet::TF_ALGEX_Script script(nullptr);
    {
        SCOPED_TRACE("script editor");
        screen_grab::expectFormOnScreen(script, *script.MPrograma, Qt::Key_A);
    }
    // With no sheet to own it, the store the editor made is its caller's.
    script::FreeEventScripts(script.Store);
    spreadsheet::TF_AutoFluxoGrama flowchart(nullptr);
    flowchart.Script = {"X = 1", "IF A THEN", "Y = 2", "END IF"};
    SCOPED_TRACE("flowchart");
    screen_grab::expectFormOnScreen(flowchart, *flowchart.LGEX3, Qt::Key_Down);
    // The flowchart's sheet draws its own cells: the screen shows its image.
    ASSERT_TRUE(flowchart.LGEX3->isVisible());
    const QRect area = cellArea(*flowchart.LGEX3);
    EXPECT_TRUE(screen_grab::sameImage(screen_grab::grabShown(*flowchart.LGEX3).copy(area),
                                       flowchart.LGEX3->image().copy(area)));
}

// A list cell's drop-down list over the sheet: opened by the cell's arrow,
// moved through with a key; the sheet shows its image with the list (and its
// scroll bars) over it. Closed, the sheet shows its image again.
TEST(SheetScreen, ListCellDropDown) {
    QWidget top;
    auto* sheet = screen_grab::fill(top, new TLGEX(nullptr, &top));
    sheet->SetColCount(12);
    sheet->SetRowCount(40);
    sheet->SetCellFormula(3, 4, "=COMBO(\"0|Desligado\";\"1|Ligado\";\"2|Automatico\";\"3|Manual\")");
    sheet->RunMode = true;
    screen_grab::showTopLevel(top);
    auto shownWithList = [&](const char* state) {
        SCOPED_TRACE(state);
        screen_grab::settle(top);
        EXPECT_TRUE(screen_grab::screenShowsWithChildren(*sheet, sheet->image()));
        EXPECT_TRUE(screen_grab::screenShowsRendered(top));
    };
    const platform::TRect cell = sheet->CellPixelRect(3, 4);
    QTest::mouseClick(sheet, Qt::LeftButton, {}, {cell.Right - 3, (cell.Top + cell.Bottom) / 2});
    auto* list = dynamic_cast<spreadsheet::TLGListBox*>(sheet->DropDownList);
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(list->isVisible());
    shownWithList("list opened");
    QTest::keyClick(list, Qt::Key_Down);
    shownWithList("down key");
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(sheet->GetCellText(3, 4), "1");
    expectSheetShown(*sheet, "chosen and closed");
}

// The driver wizard's form with its telegram sheet, and the byte dialog.
TEST(SheetScreen, DriverWizardForms) {
    platform::ScriptedUiService ui;
    platform::ScopedUiService scope(&ui);
    spreadsheet::TF_DriverWiz wizard;
    {
        SCOPED_TRACE("driver wizard");
        screen_grab::expectFormOnScreen(wizard, *wizard.glinhas, Qt::Key_Right);
        wizard.SetTelegramCell(spreadsheet::kFirstByteCol, 2, "V1");
        expectSheetShown(*wizard.glinhas, "telegram cell set");
    }
    spreadsheet::TF_WizDriverByte byte;
    SCOPED_TRACE("byte dialog");
    screen_grab::expectFormOnScreen(byte, *byte.GTipo->Button(1), Qt::Key_Down);
}
