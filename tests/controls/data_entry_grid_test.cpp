// The data-entry grid: the field form from its campos lines, field access by
// name, the clipboard through the system clipboard, keys through QTest, the
// drop-down list of combo cells, table-bound lists over real table files,
// and the painted cells.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QScrollBar>
#include <QTest>
#include <cstring>
#include <stdexcept>

#include "controls/data_entry_grid.h"
#include "database/table_component.h"
#include "platform/base/text1252.h"
#include "tests/support/test_paths.h"

using namespace controls;

namespace {

// Builds a TStringList holding the given strings in order, one Add each, so a campos form can be
// written inline as a list of C strings.
database::TStringList lines(std::initializer_list<const char*> l) {
    database::TStringList s;
    for (const char* x : l) s.Add(x);
    return s;
}

// A TGEX with no owner and no parent that is shown at 400 by 300 and given focus before any test
// runs, so that QTest key clicks reach it and painting has a surface to read.
struct EntryGrid : TGEX {
    // processEvents lets the show, activation and focus requests take effect before the
    // constructor returns; without it the first key click could reach no focused widget.
    EntryGrid() : TGEX(nullptr, nullptr) {
        resize(400, 300);
        show();
        activateWindow();
        setFocus();
        QApplication::processEvents();
    }
    // Reads the painted surface at (x, y) and masks the result to its low 24 bits, so comparisons
    // with plain RGB constants ignore any bits above the colour.
    platform::TColor pixel(int x, int y) { return platform::fromQRgb(Surface().image().pixel(x, y)) & 0xFFFFFF; }
};

// The four-line form of the field-form example.
void layOutExample(TGEX& g) {
    // The four lines are a titled field, a "&&" section header, a field hidden by a leading "/" on
    // its name, and a field made read-only by a "/" before its title.
    g.SetCampos(lines({"NOME\tNome:", "&&Endereco", "/CODIGO\tCodigo", "RUA\t/Rua"}));
    g.LayoutFields();
}

// The system clipboard is shared, so each test that reads it writes it first or reads it straight
// after a copy.
std::string clipboardText() { return platform::fromQString(QGuiApplication::clipboard()->text()); }
void setClipboard(const std::string& s) { QGuiApplication::clipboard()->setText(platform::toQString(s)); }

// A table file: NOME:STRING;[20] with a caption, CODIGO:LONGINT;.
std::string writeCities(const std::string& dir, const std::vector<std::pair<std::string, std::int32_t>>& rows) {
    // Two field declarations separated by CR LF: NOME is a 20-character string with a caption, and
    // CODIGO is a long integer with a caption written in 1252 encoding.
    const std::string decl = "NOME:STRING;[20] Cidade\r\nCODIGO:LONGINT; C\xF3" "digo";
    std::string bytes = "\x4C\x42\x37\x01\x07\x05\x08\x01";
    const auto n = static_cast<std::uint32_t>(decl.size());
    // The declaration length goes in twice as raw 4-byte integers in host byte order, straight
    // after the fixed header bytes.
    bytes.append(reinterpret_cast<const char*>(&n), 4);
    bytes.append(reinterpret_cast<const char*>(&n), 4);
    bytes += decl;
    for (const auto& [name, code] : rows) {
        // Each record is 25 bytes: a length byte, 20 bytes of name and a 4-byte code at offset 21.
        // For example "Campinas" with 15 gives r[0] = 8 and 15 in bytes 21 to 24.
        std::string r(25, '\0');
        r[0] = static_cast<char>(name.size());
        std::memcpy(r.data() + 1, name.data(), name.size());
        std::memcpy(r.data() + 21, &code, 4);
        bytes += r;
    }
    const std::string path = dir + "CIDADES.LBX";
    // The returned path is what the tests hand to TLbancox::SetNome before FazLista.
    testing_support::writeFileBytes(path, bytes);
    return path;
}

}  // namespace

TEST(DataEntryGrid, ConstructorGivesTheInitialValues) {
    EntryGrid g;
    EXPECT_FALSE(g.CamposVerticais);
    EXPECT_TRUE(g.SoNumeros);
    EXPECT_TRUE(g.ENTERVERT);
    EXPECT_FALSE(g.ENTERTECLA);
    EXPECT_EQ(0xC8C8C8u, g.CorInplace);
    EXPECT_EQ("0.########", g.FormatoFixo);
    EXPECT_EQ(1, g.ModGAUGE);
    EXPECT_FALSE(g.DefaultDrawing);
    // The default row height is 17; only the large-font path tested further down changes it.
    EXPECT_EQ(17, g.DefaultRowHeight());
    EXPECT_EQ(bsNone, g.BorderStyle());
    EXPECT_TRUE(g.HasOption(goEditing));
    EXPECT_TRUE(g.HasOption(goRangeSelect));
    EXPECT_FALSE(g.HasOption(goRowSizing));
    // The drop-down list exists from construction and stays hidden until DropDown opens it, with
    // its draw, click and dismiss handlers already wired.
    ASSERT_NE(nullptr, g.List());
    EXPECT_FALSE(g.List()->isVisible());
    EXPECT_TRUE(g.List()->OnDesenhaLinha && g.List()->OnClica && g.List()->OnClicaDesaparece);
    // The grid installs its own OnKeyDown and OnKeyPress; a test further down shows that replacing
    // OnKeyDown drops the grid's key rules.
    EXPECT_TRUE(g.OnKeyDown && g.OnKeyPress);
}

TEST(DataEntryGrid, LayoutFieldsBuildsTheFieldForm) {
    EntryGrid g;
    layOutExample(g);
    ASSERT_EQ(4, g.RowCount());
    EXPECT_EQ(3, g.ColCount());
    // Laying out switches the grid to the vertical field form: ENTERTECLA on, the editor always
    // shown, and TipoInplace set to 2.
    EXPECT_TRUE(g.CamposVerticais && g.ENTERTECLA && g.HasOption(goAlwaysShowEditor));
    EXPECT_EQ(2, g.TipoInplace);
    // Column 0 holds the title indented by three spaces and column 1 the field name; a "&&" header
    // gets a single-space title and keeps "&&" as its name.
    EXPECT_EQ("   Nome:", g.GetCellText(0, 0));
    EXPECT_EQ("NOME", g.GetCellText(1, 0));
    EXPECT_EQ(" Endereco", g.GetCellText(0, 1));
    EXPECT_EQ("&&", g.GetCellText(1, 1));
    EXPECT_EQ("CODIGO", g.GetCellText(1, 2));
    // A row height of -1 marks the hidden field, and the read-only field keeps a visible row.
    EXPECT_EQ(-1, g.GetRowHeight(2));
    EXPECT_GT(g.GetRowHeight(3), 0);
    EXPECT_TRUE(g.IsReadOnlyRow(3));
    // The name column is hidden with width -1, so the user sees only titles and values.
    EXPECT_EQ(-1, g.GetColumnWidth(1));
    // Focus starts on the first selectable row, in value column 2.
    EXPECT_EQ(0, g.CurrentRow());
    EXPECT_EQ(2, g.CurrentCol());
    // The value column takes the width left after the title column and two scrollbar extents. For
    // example, at width 400 with a title column of w pixels it is 400 - w - 2 * extent.
    EXPECT_EQ(g.width() - g.GetColumnWidth(0) - 2 * QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent),
              g.GetColumnWidth(2));
    // What the user sees of the titles.
    std::string t = g.GetCellText(0, 3);
    // CellDisplayText rewrites the text in place; for the read-only row it yields the title
    // without the "/" that was written in the campos line.
    g.CellDisplayText(t, 0, 3);
    EXPECT_EQ("   Rua", t);
    // A resize fits the value column again.
    g.resize(500, 300);
    QApplication::processEvents();
    EXPECT_EQ(500 - g.GetColumnWidth(0) - 2 * QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent),
              g.GetColumnWidth(2));
}

TEST(DataEntryGrid, CamposCountRuleAndLayoutFailures) {
    EntryGrid g;
    g.CamposVerticais = true;
    // With CamposVerticais set, three lines on a 3-row grid give 2 rows, while four lines on the
    // resulting grid give 4.
    g.ChangeRowCount(3);
    g.SetCampos(lines({"A", "B", "C"}));
    EXPECT_EQ(2, g.RowCount());
    g.SetCampos(lines({"A", "B", "C", "D"}));
    EXPECT_EQ(4, g.RowCount());
    EntryGrid h;
    // Without CamposVerticais the same count rule applies to columns: three lines on a 3-column
    // grid give 2 columns.
    h.ChangeColCount(3);
    h.SetCampos(lines({"A", "B", "C"}));
    EXPECT_EQ(2, h.ColCount());

    EntryGrid empty;
    // With no campos lines, LayoutFields throws std::out_of_range.
    EXPECT_THROW(empty.LayoutFields(), std::out_of_range);
    EntryGrid none;
    // Every row is either a header or a read-only field, so no cell can take focus and
    // LayoutFields throws E_Grids1_InvalidGridOperation.
    none.SetCampos(lines({"&&Dados", "X\t/Fixo"}));
    try {
        none.LayoutFields();
        FAIL() << "no selectable row";
    } catch (const E_Grids1_InvalidGridOperation& e) {
        EXPECT_STREQ("Grid index out of range", e.what());
    }
    // The rows are filled before the focus step throws, so the caller still sees the laid-out
    // names.
    EXPECT_EQ(2, none.RowCount());  // laid out before it failed
    EXPECT_EQ("X", none.GetCellText(1, 1));
}

TEST(DataEntryGrid, FieldValuesByName) {
    EntryGrid g;
    layOutExample(g);
    // Field names match without regard to case, and the value is written to column 2 of the
    // matching row.
    g.SetFieldValue("nome", "Ana");
    EXPECT_EQ("Ana", g.GetCellText(2, 0));
    std::string v = "x";
    g.GetFieldValue("Nome", v);
    EXPECT_EQ("Ana", v);
    // An unknown name empties the output string instead of leaving its old "x", and SetFieldValue
    // with an unknown name changes nothing.
    g.GetFieldValue("nada", v);
    EXPECT_EQ("", v);
    g.SetFieldValue("nada", "y");
    EXPECT_EQ(-1, g.FindFieldRow("nada"));
    EXPECT_EQ(3, g.FindFieldRow("rua"));
}

TEST(DataEntryGrid, CaptionsComeFromTheLinkedTable) {
    const std::string dir = testing_support::makeTempFolder("gex_captions");
    database::TLbancox cities;
    cities.SetNome(writeCities(dir, {{"Campinas", 17}}));
    cities.FazLista();
    EntryGrid g;
    // The field form takes default titles from the linked table's captions.
    g.LBancox = &cities;
    // A line with no tab gets the table caption plus ":"; a tab followed by a blank title does the
    // same; a given title is used as it stands, with no colon added.
    g.SetCampos(lines({"NOME", "CODIGO\t \t0", "CODIGO\tProprio"}));
    g.LayoutFields();
    EXPECT_EQ("   Cidade:", g.GetCellText(0, 0));
    EXPECT_EQ("   C\xF3" "digo:", g.GetCellText(0, 1));
    EXPECT_EQ("   Proprio", g.GetCellText(0, 2));
    // Without a table a line without a tab leaves its title cell alone.
    EntryGrid h;
    // With no linked table, a line without a tab writes no title, so the earlier "kept" survives
    // in the title cell.
    h.SetCellText(0, 0, "kept");
    h.SetCampos(lines({"NOME", "B\tBe"}));
    h.LayoutFields();
    EXPECT_EQ("kept", h.GetCellText(0, 0));
}

TEST(DataEntryGrid, CopyAndPasteThroughTheClipboard) {
    EntryGrid g;
    g.SetCellText(1, 1, "a");
    g.SetCellText(2, 1, "b");
    g.SetCellText(1, 2, "c");
    g.SetCellText(2, 2, "d");
    // A value with an embedded NUL, built with an explicit length so the string is not cut at the
    // NUL.
    g.SetCellText(3, 1, std::string("x\0y", 3));
    int copied = 0;
    g.OnCopiarPlanilha = [&](platform::Component*) { ++copied; };
    // Selecting (1,1) and then extending to (2,2) without moving the anchor makes a 2 by 2 range.
    g.FocusCell(1, 1, true);
    g.FocusCell(2, 2, false);
    g.CopySelectionToClipboard();
    // Columns are joined by tabs and rows by CR LF, with no separator after the last cell.
    EXPECT_EQ("a\tb\r\nc\td", clipboardText());
    g.FocusCell(3, 1, true);
    g.CopySelectionToClipboard();
    EXPECT_EQ("", clipboardText());  // a text holding a NUL counts as empty
    // OnCopiarPlanilha runs once per copy, including the copy whose text came out empty.
    EXPECT_EQ(2, copied);

    struct Case {
        const char* name;
        std::string text;
        std::vector<std::tuple<int, int, std::string>> expect;
    };
    const std::vector<Case> cases = {
        {"three cells, protected kept", "A\tB\r\nC", {{1, 1, "A"}, {2, 1, "_p"}, {1, 2, "C"}, {2, 2, "old"}}},
        {"sheet text ending in CR LF", "A\tB\r\n", {{1, 1, "A"}, {2, 1, "_p"}, {1, 2, "old"}}},
        {"past the last column", "A\tB\tC\tD\tE\tF", {{1, 1, "A"}, {3, 1, "C"}, {4, 1, "D"}}},
        {"empty piece after a tab", "A\t", {{1, 1, "A"}, {2, 1, "_p"}}},
        {"a lone CR at the end", "A\r", {{1, 1, "A"}, {1, 2, "old"}}},
        {"a CR takes the character after it", "\r\r\t\tB", {{1, 1, ""}, {1, 2, ""}, {3, 2, "B"}, {1, 3, "old"}}},
    };
    // Each case starts from a grid filled with "old" and a protected "_p" at (2,1), with the paste
    // anchored at (1,1).
    for (const Case& c : cases) {
        for (int r = 0; r < g.RowCount(); ++r)
            for (int col = 0; col < g.ColCount(); ++col) g.SetCellText(col, r, "old");
        g.SetCellText(2, 1, "_p");
        g.FocusCell(1, 1, true);
        int pasted = 0;
        g.OnColarPlanilha = [&](platform::Component*) { ++pasted; };
        setClipboard(c.text);
        g.PasteAtCurrentCell();
        EXPECT_EQ(1, pasted) << c.name;
        // In the last case the first CR takes the second CR as its partner and makes one row
        // break; then "\t\tB" puts an empty piece at column 1 of row 2 and "B" at column 3, and
        // row 3 stays "old".
        for (const auto& [col, row, text] : c.expect) EXPECT_EQ(text, g.GetCellText(col, row)) << c.name << " " << col << "," << row;
    }
}

TEST(DataEntryGrid, PasteStopsAfter10001Pieces) {
    EntryGrid g;
    g.ChangeColCount(1);
    g.ChangeFixedCols(0);
    // 7001 rows in one column, so 10003 pasted lines overflow the grid and v7000 is the last one
    // that fits.
    g.ChangeRowCount(7001);
    g.ChangeFixedRows(0);
    g.FocusCell(0, 0, true);
    std::string text;
    for (int i = 0; i < 10003; ++i) text += "v" + std::to_string(i) + "\r\n";
    setClipboard(text);
    g.PasteAtCurrentCell();
    EXPECT_EQ("v0", g.GetCellText(0, 0));
    EXPECT_EQ("v7000", g.GetCellText(0, 7000));
    // 9999 pieces before two lines: the 10001st piece is the last stored.
    g.SetCellText(0, 1, "old");
    g.SetCellText(0, 2, "old");
    std::string many;
    // With one column, the 9999 "t" pieces and "A" all sit on row 0. "B" is the 10001st piece and
    // lands in row 1; "C" would be the 10002nd, so row 2 stays "old".
    for (int i = 0; i < 9999; ++i) many += "t\t";
    setClipboard(many + "A\r\nB\r\nC");
    g.PasteAtCurrentCell();
    EXPECT_EQ("t", g.GetCellText(0, 0));
    EXPECT_EQ("B", g.GetCellText(0, 1));
    EXPECT_EQ("old", g.GetCellText(0, 2));
}

TEST(DataEntryGrid, FormatCellValueAsThePascalRunTimeFormats) {
    EntryGrid g;
    struct Case {
        const char* text;
        const char* format;
        const char* expect;  // fpc's FormatFloat / FormatDateTime with "." and "/"
    };
    const Case cases[] = {
        {"0,00", "0...#,##0.00", ""},
        {"1,5", "0...#,##0.00", "1.50"},
        {"1 234 567,891", "#,##0.00", "1,234,567.89"},
        {"0,5", "0.0%%", "50.0%%"},
        {"46005,25", "dd/mm/yyyy hh:nn", "14/12/2025 06:00"},
        {"", "0.00", ""},
        {"abc", "0.00", "0.00"},
    };
    for (const Case& c : cases) {
        // The output is always overwritten: the starting "junk" never survives, even for empty
        // input.
        std::string out = "junk";
        g.FormatCellValue(c.text, c.format, out);
        EXPECT_EQ(c.expect, out) << c.text << " " << c.format;
    }
}

TEST(DataEntryGrid, CheckCellsAndKeyRules) {
    EntryGrid g;
    // A cell whose text begins with the byte \xDE is a check cell: the S key sets its digit to 1
    // and the cell is displayed as "Sim".
    g.SetCellText(1, 1, "\xDE" "0");
    g.FocusCell(1, 1, true);
    QTest::keyClick(&g, Qt::Key_S, Qt::NoModifier);
    EXPECT_EQ("\xDE" "1", g.GetCellText(1, 1));
    std::string shown = g.GetCellText(1, 1);
    g.CellDisplayText(shown, 1, 1);
    EXPECT_EQ("Sim", shown);
    // WriteEditText maps "n" to 0, and an unknown answer or an empty one leaves only the leading
    // byte.
    g.WriteEditText(1, 1, "n");
    EXPECT_EQ("\xDE" "0", g.GetCellText(1, 1));
    g.WriteEditText(1, 1, "?");
    EXPECT_EQ("\xDE", g.GetCellText(1, 1));
    g.WriteEditText(1, 1, "");
    EXPECT_EQ("\xDE", g.GetCellText(1, 1));

    // "_" is refused at the start of a cell and taken in its middle.
    g.HideEditor();
    g.FocusCell(2, 1, true);
    // "_" as a cell's first character is refused, since a leading "_" marks a protected cell.
    QTest::keyClicks(&g, "_");
    EXPECT_EQ("", g.GetCellText(2, 1));
    // The first accepted key opens the editor, which then holds focus, so the rest of the keys go
    // to the focus widget.
    QTest::keyClicks(QApplication::focusWidget(), "a_b");
    EXPECT_EQ("a_b", g.GetCellText(2, 1));

    // Ctrl+X copies the selection and empties it; OnKeyDownGEX never sees it.
    g.HideEditor();
    g.SetCellText(1, 2, "p");
    g.SetCellText(2, 2, "q");
    g.FocusCell(1, 2, true);
    g.FocusCell(2, 2, false);
    int gexKeys = 0, erased = 0;
    // OnKeyDownGEX counts the X keys it sees; the cut handles Ctrl+X before this handler would be
    // called.
    g.OnKeyDownGEX = [&](platform::Component*, int& k, Qt::KeyboardModifiers) { gexKeys += k == Qt::Key_X; };
    g.OnApagarPlanilha = [&](platform::Component*) { ++erased; };
    QTest::keyClick(&g, Qt::Key_X, Qt::ControlModifier);
    // The cut puts the selection on the clipboard, empties both cells and fires OnApagarPlanilha
    // once.
    EXPECT_EQ("p\tq", clipboardText());
    EXPECT_EQ("", g.GetCellText(1, 2));
    EXPECT_EQ("", g.GetCellText(2, 2));
    EXPECT_EQ(0, gexKeys);
    EXPECT_EQ(1, erased);
    // With Shift as well it is no cut.
    g.SetCellText(1, 2, "p");
    // With Shift added the key is no cut: the cell keeps "p" and OnKeyDownGEX sees the X once.
    QTest::keyClick(&g, Qt::Key_X, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ("p", g.GetCellText(1, 2));
    EXPECT_EQ(1, gexKeys);
}

TEST(DataEntryGrid, AFormsOwnKeyDownReplacesTheRules) {
    EntryGrid g;
    g.SetCellText(1, 1, "a");
    g.FocusCell(1, 1, true);
    setClipboard("before");
    int formKeys = 0;
    // Assigning OnKeyDown replaces the handler installed at construction, so Ctrl+C reaches only
    // the form's handler and the clipboard keeps "before".
    g.OnKeyDown = [&](platform::Component*, int& k, Qt::KeyboardModifiers) { formKeys += k == Qt::Key_C; };
    QTest::keyClick(&g, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(1, formKeys);
    EXPECT_EQ("before", clipboardText());
}

TEST(DataEntryGrid, EnterAndArrowsInTheFieldForm) {
    EntryGrid g;
    // Rows: 0 A, 1 B, 2 header, 3 hidden, 4 C, 5 read-only, 6 E. Enter moves down to the next row
    // that may take focus.
    g.SetCampos(lines({"A\tAlfa", "B\tBeta", "&&Grupo", "/H\tOculto", "C\tGama", "D\t/Fixo", "E\tEpsilon"}));
    g.LayoutFields();
    ASSERT_EQ(0, g.CurrentRow());
    QWidget* ed = QApplication::focusWidget();
    ASSERT_NE(nullptr, ed);
    QTest::keyClick(ed, Qt::Key_Return);
    EXPECT_EQ(1, g.CurrentRow());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(4, g.CurrentRow());  // past the header, the hidden row
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(6, g.CurrentRow());  // past the read-only field
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // Enter on the last selectable row of the last column stays put.
    EXPECT_EQ(6, g.CurrentRow());  // the last row of the last column
    // Up and Down skip the same rows, so from 4 Up passes the hidden row and the header to land on
    // 1.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    EXPECT_EQ(4, g.CurrentRow());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    EXPECT_EQ(1, g.CurrentRow());  // the row above the header
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_EQ(4, g.CurrentRow());
    // Typing on a section header or a read-only field is refused; the title column cannot be selected.
    EXPECT_FALSE(g.MaySelectCell(2, 2));
    EXPECT_FALSE(g.MaySelectCell(2, 5));
    EXPECT_FALSE(g.MaySelectCell(0, 4));
    EXPECT_FALSE(g.MaySelectCell(2, 3));
}

TEST(DataEntryGrid, EnterDownTheColumnsOfATable) {
    EntryGrid g;
    g.ENTERTECLA = true;
    g.ChangeRowCount(3);
    // Row 0 is the fixed row, so hiding it leaves the Enter target unchanged.
    g.SetRowHeight(0, -1);  // nothing changes with a hidden fixed row
    g.FocusCell(1, 2, true);
    // ENTERTECLA with ENTERVERT: Enter on the last row goes down to the first visible data row of
    // the next column.
    QTest::keyClick(&g, Qt::Key_Return);
    EXPECT_EQ(2, g.CurrentCol());
    EXPECT_EQ(g.NthVisibleRow(g.FixedRows()), g.CurrentRow());
    // In the last column the last row has nowhere further to go, so the focus stays on (4,2).
    g.FocusCell(4, 2, true);
    QTest::keyClick(&g, Qt::Key_Return);
    EXPECT_EQ(4, g.CurrentCol());
    EXPECT_EQ(2, g.CurrentRow());
    // With ENTERVERT off, Enter at the end of a row wraps to the first data column of the next
    // row.
    g.ENTERVERT = false;
    g.FocusCell(4, 1, true);
    QTest::keyClick(&g, Qt::Key_Return);
    EXPECT_EQ(1, g.CurrentCol());
    EXPECT_EQ(2, g.CurrentRow());
}

TEST(DataEntryGrid, DropDownListsPlacedOnTheScreen) {
    QWidget window;
    window.setGeometry(0, 0, 600, 700);
    TGEX* g = new TGEX(nullptr, &window);
    g->setGeometry(0, 0, 600, 700);
    g->ChangeRowCount(30);
    window.show();
    QApplication::processEvents();
    QRect screen(0, 0, 1024, 768);
    // ScreenGeometry is replaced so the test chooses the screen rectangle the list must fit
    // inside.
    g->ScreenGeometry = [&] { return screen; };
    std::int32_t answer = 25;
    g->OnTCombo = [&](platform::Component*, bool& tem, std::int32_t& linhas) {
        tem = true;
        linhas = answer;
    };
    TJanif* list = g->List();
    list->Canvas().Font = list->Font;
    // lh is one line of list text, measured with the list's own font; every expected height is a
    // multiple of it.
    const int lh = list->Canvas().TextHeight("jHi");

    // Near the top: the list opens below the cell.
    g->DropDown(1, 1);
    const platform::TRect c1 = g->CellBounds(1, 1);
    const QPoint c1g = g->viewport()->mapToGlobal(QPoint(c1.Left, c1.Bottom));
    EXPECT_TRUE(g->ListOpen());
    EXPECT_TRUE(list->isVisible());
    EXPECT_EQ(25, list->Linhas());
    // 25 lines are asked for but the height stops at 20 lines.
    EXPECT_EQ(20 * lh, list->height());
    // The list sits 4 pixels left of and above the cell's bottom-left corner in screen
    // coordinates, as wide as the cell.
    EXPECT_EQ(c1g.y() - 4, list->y());
    EXPECT_EQ(c1g.x() - 4, list->x());
    EXPECT_EQ(c1.width(), list->width());
    list->Close();

    // Near the bottom of the screen it opens above the cell.
    answer = -3;
    const std::int32_t lowRow = 27;
    const platform::TRect c2 = g->CellBounds(1, lowRow);
    ASSERT_FALSE(c2.isEmpty());
    const int cellTop = g->viewport()->mapToGlobal(QPoint(0, c2.Top)).y();
    const int cellBottom = g->viewport()->mapToGlobal(QPoint(0, c2.Bottom)).y();
    // The screen now ends two lines below the cell, too short for four lines, so the list opens
    // above: y = cellTop - 4 * lh - 4.
    screen = QRect(0, 0, 1024, cellBottom + 2 * lh);
    g->DropDown(1, lowRow);
    EXPECT_EQ(4, list->Linhas() + 1);
    EXPECT_EQ(4 * lh, list->height());
    EXPECT_EQ(cellTop - 4 * lh - 4, list->y());
    EXPECT_EQ(c2.width(), list->width());  // wide only under the Tag rule
    list->Close();
    // Room on neither side: the roomier one, less a line.
    screen = QRect(0, cellTop - lh, 1024, c2.height() + 3 * lh);  // a line above, two below
    g->DropDown(1, lowRow);
    EXPECT_EQ(2 * lh - lh, list->height());
    EXPECT_EQ(cellBottom - 4, list->y());
    list->Close();
    screen = QRect(0, 0, 1024, 768);

    // Tag 771: from the cell's bottom-left corner, a wide list 1.5 x + 37.
    g->tag = 771;
    g->DropDown(1, 1);
    EXPECT_EQ(c1g, list->pos());
    EXPECT_EQ(c1.width() * 3 / 2 + 37, list->width());
    EXPECT_EQ(4 * lh, list->height());

    // A choice stores the chosen line's text and tells OnSaidoTexto.
    int left = 0;
    g->OnSaidoTexto = [&](platform::Component*) { ++left; };
    g->OnCClica = [&](platform::Component*, std::int32_t line, std::string& text) { text = "linha " + std::to_string(line); };
    // Valor counts from 0 while OnCClica receives a line counted from 1, so Valor 2 gives "linha
    // 3".
    list->SetValor(2);
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_FALSE(g->ListOpen());
    EXPECT_EQ("linha 3", g->GetCellText(1, 1));
    EXPECT_EQ(1, left);

    // A dismissal keeps the cell.
    g->DropDown(1, 1);
    EXPECT_TRUE(g->ListOpen());
    // Closing the list without a choice keeps the cell text and does not fire OnSaidoTexto.
    list->close();
    EXPECT_FALSE(g->ListOpen());
    EXPECT_EQ("linha 3", g->GetCellText(1, 1));
    EXPECT_EQ(1, left);

    // No combo: nothing opens.
    answer = 0;
    // OnTCombo saying no combo leaves the list closed.
    g->OnTCombo = [](platform::Component*, bool& tem, std::int32_t&) { tem = false; };
    g->DropDown(2, 2);
    EXPECT_FALSE(g->ListOpen());
}

TEST(DataEntryGrid, TableBoundListsReadTheTableFile) {
    const std::string dir = testing_support::makeTempFolder("gex_bound");
    database::TLbancox cities;
    cities.SetNome(writeCities(dir, {{"Campinas", 15}, {"Santos", 16}, {"Sorocaba", 17}, {"Bauru", 18}}));
    cities.FazLista();
    EntryGrid g;
    // Only column 1 is bound: it lists the table's NOME field, stores CODIGO, and stores by code.
    g.OnDropBanco = [&](platform::Component*, database::TLbancox*& t, std::int32_t col, std::int32_t, std::string& texto,
                        std::string& codigo, bool&, bool& porcodigo, bool& tem) {
        if (col != 1) return;
        t = &cities;
        texto = "NOME";
        codigo = "CODIGO";
        porcodigo = true;
        tem = true;
    };
    std::string name;
    // Codes are stored with a leading "_": "_17" finds Sorocaba, an unknown code fails, and
    // unbound column 2 fails.
    EXPECT_TRUE(g.LookupNameByCode("_17", 1, 1, name));
    EXPECT_EQ("Sorocaba", name);
    EXPECT_FALSE(g.LookupNameByCode("_99", 1, 1, name));
    EXPECT_FALSE(g.LookupNameByCode("_17", 2, 1, name));
    // A lookup opens a closed table itself and closes it again afterwards.
    EXPECT_FALSE(cities.Aberto());
    std::int32_t line = 0;
    EXPECT_TRUE(g.FindLineByPrefix("san", 1, 1, line));
    EXPECT_EQ(2, line);
    EXPECT_TRUE(g.FindLineByPrefix("zzz", 1, 1, line));
    EXPECT_EQ(1, line);
    g.ComboCol = 1;
    g.ComboLin = 1;
    std::string text;
    EXPECT_TRUE(g.DropBancoText(4, text, false));
    EXPECT_EQ("Bauru", text);
    EXPECT_TRUE(g.DropBancoText(4, text, true));
    EXPECT_EQ("_18", text);
    EXPECT_FALSE(cities.Aberto());
    // An open table stays open.
    cities.Abre();
    EXPECT_TRUE(g.DropBancoText(1, text, false));
    EXPECT_TRUE(cities.Aberto());
    cities.Fecha();

    // The cell "_17" is painted as the name: the painted text is the name's.
    g.SetCellText(1, 1, "_17");
    g.SetCellText(1, 2, "Sorocaba");
    g.SetCellText(1, 3, "_17");
    // With SoNumeros off a "_" cell is a data cell, so the cell is painted and reported through
    // OnTexto.
    g.SoNumeros = false;  // a protected cell is a data cell then
    std::vector<std::string> texts;
    g.OnTexto = [&](platform::Component*, std::string& t, std::int32_t c, std::int32_t r) {
        if (c == 1 && r >= 1 && r <= 3) texts.push_back(t);
    };
    g.FocusCell(3, 3, true);
    g.InvalidateGrid();
    g.RepaintNow();
    ASSERT_GE(texts.size(), 3u);
    // The first reported text, for row 1, is the name for "_17", not the stored code.
    EXPECT_EQ("Sorocaba", texts[0]);
    // A choice in a table-bound list stores the code.
    g.OnTCombo = [](platform::Component*, bool& tem, std::int32_t& linhas) {
        tem = true;
        linhas = 4;
    };
    g.DropDown(1, 2);
    // The list opens on Sorocaba, the line the cell's text begins; it is third in the file and so
    // Valor 2 counting from 0.
    EXPECT_EQ(2, g.List()->Valor());  // the line the cell's text begins
    QTest::keyClick(g.List(), Qt::Key_Return);
    // Since the list is bound by code, the choice stores "_17" instead of the name.
    EXPECT_EQ("_17", g.GetCellText(1, 2));
}

TEST(DataEntryGrid, PaintedSpansFramesAndFocusBox) {
    EntryGrid g;
    g.ChangeColCount(5);
    g.ChangeRowCount(4);
    // The title cells of columns 1 to 3 form one span: the first holds only \xAB, the middle is
    // empty and the last ends in \xBB.
    g.SetCellText(1, 0, "\xAB");
    g.SetCellText(2, 0, "");
    g.SetCellText(3, 0, "Total\xBB");
    g.QuebraTitulo = false;
    g.FocusCell(1, 2, true);
    g.InvalidateGrid();
    g.RepaintNow();
    const platform::TRect a = g.CellBounds(1, 0), b = g.CellBounds(3, 0);
    // No inner edges: the pixels right of column 1 and of column 2 are the fixed colour.
    const platform::TColor face = platform::colorRGB(platform::clBtnFace);
    const int midY = (a.Top + a.Bottom) / 2;
    for (int col : {1, 2}) {
        const platform::TRect r = g.CellBounds(col, 0);
        // Inside the span the right edges of columns 1 and 2 keep the fixed colour, so no cell
        // borders are drawn there.
        for (int x = r.Right - 1; x <= r.Right; ++x) EXPECT_EQ(face, g.pixel(x, a.Bottom - 3)) << col << " " << x;
    }
    // The outer edges: white on the left, light grey on the right.
    EXPECT_EQ(0xFFFFFFu, g.pixel(a.Left, midY));
    EXPECT_EQ(0xCECECEu, g.pixel(b.Right - 1, midY));
    // The title is drawn once, centred on the span: text pixels lie in the middle cell.
    auto darkIn = [&](const platform::TRect& r) {
        int n = 0;
        for (int x = r.Left + 1; x < r.Right - 1; ++x)
            for (int y = r.Top + 1; y < r.Bottom - 1; ++y)
                if (qGray(platform::toQColor(g.pixel(x, y)).rgb()) < 100) ++n;
        return n;
    };
    // The span title is drawn once, centred over the three cells, so its ink falls in the middle
    // cell and none falls in cell 1.
    EXPECT_GT(darkIn(g.CellBounds(2, 0)), 0);
    EXPECT_EQ(0, darkIn(a));

    // The focus box: black on the cell's edge, grey inside it.
    const platform::TRect f = g.CellBounds(1, 2);
    // The focus box is black on the cell's outer edge, grey one pixel in, and the cell's own white
    // further inside.
    EXPECT_EQ(0x000000u, g.pixel(f.Left, (f.Top + f.Bottom) / 2));
    EXPECT_EQ(0x808080u, g.pixel(f.Left + 1, (f.Top + f.Bottom) / 2));
    EXPECT_EQ(0xFFFFFFu, g.pixel(f.Right - 3, f.Bottom - 3));

    // The field form's value cell: a two-pixel sunken frame.
    EntryGrid form;
    layOutExample(form);
    form.SetFieldValue("rua", "x");
    form.RepaintNow();
    const platform::TRect v = form.CellBounds(2, 3);
    const int my = (v.Top + v.Bottom) / 2;
    // The value cell of the field form is drawn with a two-pixel sunken frame: grey and black on
    // the left, white and the fixed colour on the right.
    EXPECT_EQ(0xCECECEu, form.pixel(v.Left, my));
    EXPECT_EQ(0x000000u, form.pixel(v.Left + 1, my));
    EXPECT_EQ(0xFFFFFFu, form.pixel(v.Right - 1, my));
    EXPECT_EQ(face, form.pixel(v.Right - 2, my));
}

TEST(DataEntryGrid, ColourTablesDeleteRowAndWriteBack) {
    EntryGrid g;
    g.TemPropCor = true;
    // Loaded builds the colour tables only when TemPropCor is set; a plain grid reports clWindow
    // without them.
    g.Loaded();
    EXPECT_EQ(platform::clBtnFace, g.CellBackground(0, 0));
    EXPECT_EQ(platform::clWindow, g.CellBackground(1, 1));
    EXPECT_EQ(platform::clWindowText, g.CellFontColour(1, 1));
    // Setting a colour beyond the table's size grows the table rather than failing.
    g.SetCellBackground(40, 40, 0x123456);  // beyond the table: it grows
    EXPECT_EQ(0x123456u, g.CellBackground(40, 40));
    EntryGrid plain;
    EXPECT_EQ(platform::clWindow, plain.CellBackground(3, 3));

    g.SetCellText(1, 1, "a");
    g.SetCellText(1, 2, "b");
    g.SetCellText(1, 4, "z");
    // DeleteRow shifts the rows below up by one and clears the last row, so RowCount stays at 5.
    g.DeleteRow(1);
    EXPECT_EQ("b", g.GetCellText(1, 1));
    EXPECT_EQ("z", g.GetCellText(1, 3));
    EXPECT_EQ("", g.GetCellText(1, 4));
    EXPECT_EQ(5, g.RowCount());

    // The horizontal write-back: armed by the form, run on the next move.
    const std::string dir = testing_support::makeTempFolder("gex_writeback");
    database::TLbancox cities;
    cities.SetNome(writeCities(dir, {{"Campinas", 15}, {"Santos", 16}}));
    cities.FazLista();
    EntryGrid h;
    h.LBancox = &cities;
    // Horizontal field lines make four columns; the "CODIGO!" column is not written back, as the
    // check of 42 against 999 shows.
    h.SetCampos(lines({"...", "NOME", "CODIGO!", "CODIGO"}));
    ASSERT_EQ(4, h.ColCount());
    // Column 0 holds the record position, 1 here, which is the record read back later.
    h.SetCellText(0, 1, "1");
    h.SetCellText(1, 1, "Santa Rita");
    h.SetCellText(2, 1, "999");
    h.SetCellText(3, 1, "42");
    int saved = -1;
    h.OnSalvouLinha = [&](platform::Component*, std::int32_t row) { saved = row; };
    h.FocusCell(1, 1, true);
    // PendingRow arms the write-back, and moving to another row then saves that row, fires
    // OnSalvouLinha and resets PendingRow to -1.
    h.PendingRow = 1;
    h.FocusCell(2, 2, true);
    EXPECT_EQ(1, saved);
    EXPECT_EQ(-1, h.PendingRow);
    cities.Abre();
    cities.Posicao = 1;
    cities.Le();
    std::string nome, codigo;
    cities.GetFieldText("NOME", nome);
    cities.GetFieldText("CODIGO", codigo);
    cities.Fecha();
    // Santos at position 1 was overwritten with the row's name and with the code from the plain
    // CODIGO column.
    EXPECT_EQ("Santa Rita", nome);
    EXPECT_EQ("42", codigo);
}

TEST(DataEntryGrid, EditorTakeOverCaretMovesAndScrollEvents) {
    EntryGrid g;
    g.SetCellText(1, 1, "ab");
    g.SetCellText(3, 1, "cd");
    // OnEntranoTexto refusing makes the editor read-only for the cell.
    bool confirm = false;
    // When OnEntranoTexto answers false, the editor opens read-only and uses the CorInplace
    // background.
    g.OnEntranoTexto = [&](platform::Component*, bool& c) { c = confirm; };
    g.TipoInplace = 1;
    g.ShowEditor();
    ASSERT_NE(nullptr, g.Editor());
    EXPECT_TRUE(g.Editor()->isVisible());
    EXPECT_TRUE(g.Editor()->isReadOnly());
    EXPECT_EQ(platform::toQColor(g.CorInplace), g.Editor()->palette().color(QPalette::Base));
    EXPECT_EQ(1, g.EditingCol());
    confirm = true;
    // An exception thrown by OnEntranoTexto is caught inside RefreshEditorContents, and the editor
    // stays shown.
    g.OnEntranoTexto = [](platform::Component*, bool&) { throw std::runtime_error("form failed"); };
    g.RefreshEditorContents();
    EXPECT_TRUE(g.Editor()->isVisible());  // the error is swallowed

    // Right at the caret's end moves one cell; a hidden column is passed over.
    g.OnEntranoTexto = nullptr;
    g.RefreshEditorContents();
    g.Editor()->setFocus();
    g.Editor()->end(false);
    // Right with the caret at the end of "ab" leaves the cell and moves to column 2.
    QTest::keyClick(g.Editor(), Qt::Key_Right);
    EXPECT_EQ(2, g.CurrentCol());
    // With column 2 hidden, Right from column 1 lands on 3 and Left from 3 comes back to 1.
    g.SetColumnWidth(2, -1);
    g.FocusCell(1, 1, true);
    g.HideEditor();
    QTest::keyClick(&g, Qt::Key_Right);
    EXPECT_EQ(3, g.CurrentCol());
    QTest::keyClick(&g, Qt::Key_Left);
    EXPECT_EQ(1, g.CurrentCol());

    // The vertical bar: the grid scrolls, then both events.
    g.ChangeRowCount(200);
    std::vector<std::string> seen;
    g.OnVScrollCompleto = [&](platform::Component*, TGEXScrollMessage& m) {
        seen.push_back("completo " + std::to_string(int(m.ScrollCode)));
    };
    g.OnVScroll = [&](platform::Component*, std::int32_t) { seen.push_back("vscroll " + std::to_string(g.FirstVisibleRow())); };
    // One step down fires OnVScrollCompleto with sbLineDown first, then OnVScroll once the grid
    // has scrolled to first visible row 2.
    g.verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    ASSERT_EQ(2u, seen.size());
    EXPECT_EQ("completo " + std::to_string(int(TGrids1_CustomGrid::sbLineDown)), seen[0]);
    EXPECT_EQ("vscroll 2", seen[1]);

    // Large fonts raise the row height when the form is loaded.
    EntryGrid big;
    // With AcertaFontesGrandes, Loaded sets the row height to the font's text height plus 2.
    big.AcertaFontesGrandes = true;
    big.Font.setSize(20);
    big.Loaded();
    big.Canvas().Font = big.Font;
    EXPECT_EQ(big.Canvas().TextHeight("Hj") + 2, big.DefaultRowHeight());
}

TEST(DataEntryGrid, RotatedAndMarkedTitles) {
    EntryGrid g;
    g.SetRowHeight(0, 90);
    g.SetColumnWidth(1, 40);
    g.SetCellText(1, 0, "Vertical");
    // "&&&~20" moves the title 20 pixels down, and the marker and everything after it are not
    // drawn.
    g.SetCellText(2, 0, "Desce&&&~20 oculto");
    g.QuebraTitulo = false;
    g.TextoVertical = true;
    g.InvalidateGrid();
    g.RepaintNow();
    // The dark pixels of a cell: their bounding box.
    auto inkBox = [&](const platform::TRect& r) {
        QRect box;
        for (int x = r.Left + 1; x < r.Right - 1; ++x)
            for (int y = r.Top + 1; y < r.Bottom - 1; ++y)
                if (qGray(platform::toQColor(g.pixel(x, y)).rgb()) < 100) box |= QRect(x, y, 1, 1);
        return box;
    };
    const QRect rotated = inkBox(g.CellBounds(1, 0));
    ASSERT_FALSE(rotated.isEmpty());
    // Rotated text is more than twice as tall as it is wide; the flat text drawn next is wider
    // than tall.
    EXPECT_GT(rotated.height(), 2 * rotated.width());
    g.TextoVertical = false;
    g.InvalidateGrid();
    g.RepaintNow();
    const QRect flat = inkBox(g.CellBounds(1, 0));
    EXPECT_GT(flat.width(), flat.height());
    // "&&&~20" moves the title 20 pixels down and hides itself and what follows.
    const platform::TRect r2 = g.CellBounds(2, 0);
    const QRect moved = inkBox(r2);
    g.SetCellText(2, 0, "Desce");
    g.InvalidateGrid();
    g.RepaintNow();
    const QRect plain = inkBox(r2);
    // The same width as plain "Desce" shows the hidden part drew no ink; the top matches plus 20
    // within a pixel.
    EXPECT_EQ(plain.width(), moved.width());
    EXPECT_NEAR(plain.top() + 20, moved.top(), 1);
}
