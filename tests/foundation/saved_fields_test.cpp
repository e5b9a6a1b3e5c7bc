/*
 * Tests for keeping field values between runs: RestoreFieldValues and SaveFieldValues walk the
 * components a form owns and keep each marked field's value under its name in the DATABASE section
 * of an ini file, with every line break stored as "|". SetUp points the values file at a fresh
 * temporary folder and resets the restore state, so each test starts before any first restore.
 * Form builds a small component tree to walk. TableGrid and CountingGrid adapt grids to SavedGrid,
 * which lets registered kinds and RestoreSavedGrid/SaveSavedGrid be checked, including against
 * damaged files.
 */
#include "foundation/saved_fields.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTableWidget>
#include <QWidget>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "foundation/ini_file.h"
#include "platform/ui/component.h"
#include "platform/files/paths.h"
#include "platform/base/text1252.h"
#include "tests/support/random_damage.h"
#include "tests/support/test_paths.h"

using platform::Component;
using platform::Control;

namespace {

// Converts through platform::fromQString so that widget text can be compared with plain
// std::string literals.
std::string text(QLineEdit* e) { return platform::fromQString(e->text()); }

// A form like the ones the framework builds: a panel owned by the form, fields
// shown on the panel but owned by the form, and one field owned by the panel.
struct Form {
    // The other members are plain pointers into the tree rooted at form, kept only so the tests
    // can set and read the widgets.
    std::unique_ptr<Control<QWidget>> form;
    Control<QWidget>* panel;
    Control<QLineEdit>* edit;
    Control<QLineEdit>* unmarked;
    Control<QPlainTextEdit>* memo;
    Control<QComboBox>* combo;
    Control<QComboBox>* listCombo;
    Control<QCheckBox>* box;
    Control<QCheckBox>* designChecked;
    Control<QRadioButton>* radio;
    Control<QLineEdit>* ownedByPanel;

    // Creation order matters: the saved file lists keys in this order (Edit1, Memo1, Combo1,
    // Combo2, Check1, Check2, Radio1), as RoundTripThroughTheFile expects.
    Form() : form(std::make_unique<Control<QWidget>>(nullptr)) {
        form->setName("Form1");
        panel = new Control<QWidget>(form.get(), form.get());
        panel->setName("Panel1");
        // A nonzero helpContext marks a component to be kept, yet the panel never gets a line in
        // the file.
        panel->helpContext = 1;  // marked, but a panel holds no value
        edit = make<QLineEdit>("Edit1", 1, panel);
        edit->setText("design");
        // helpContext 0 leaves this field out: it is missing from the file and keeps "not kept"
        // after a restore.
        unmarked = make<QLineEdit>("Edit2", 0, panel);
        unmarked->setText("not kept");
        memo = make<QPlainTextEdit>("Memo1", 7, form.get());
        combo = make<QComboBox>("Combo1", 1, form.get());
        combo->setEditable(true);
        listCombo = make<QComboBox>("Combo2", 1, form.get());
        listCombo->addItems({"one", "two", "three"});
        box = make<QCheckBox>("Check1", 1, form.get());
        designChecked = make<QCheckBox>("Check2", 1, form.get());
        designChecked->setChecked(true);
        radio = make<QRadioButton>("Radio1", 1, form.get());
        // Its owner is the panel, not the form, so the walk over the form's components never
        // reaches it and it keeps "inner design".
        ownedByPanel = new Control<QLineEdit>(panel, panel);
        ownedByPanel->setName("Inner1");
        ownedByPanel->helpContext = 1;
        ownedByPanel->setText("inner design");
    }

    // The owner is always the form while the parent may be the panel, so Edit1 shown on the panel
    // is still visited.
    template <class W>
    Control<W>* make(const char* name, int help, QWidget* parent) {
        auto* c = new Control<W>(form.get(), parent);
        c->setName(name);
        c->helpContext = help;
        return c;
    }
};

class SavedFields : public ::testing::Test {
protected:
    void SetUp() override {
        file = testing_support::makeTempFolder("saved") + "program.ini";
        foundation::SetSavedValuesFile(file);
        foundation::ResetFieldValuesState();
    }
    // An empty name returns the values file to its default, which is the executable-named file
    // checked in the next test.
    void TearDown() override {
        foundation::SetSavedValuesFile("");
        foundation::ResetFieldValuesState();
    }
    std::string file;
};

TEST_F(SavedFields, DefaultFileIsNamedAfterTheExecutable) {
    foundation::SetSavedValuesFile("");
    // The default is the program folder plus the executable's name with ".ini"; the test binary
    // here is test_foundation.
    EXPECT_EQ(foundation::SavedValuesFile(), platform::programFolder() + "test_foundation.ini");
}

TEST_F(SavedFields, NothingIsSavedBeforeTheFirstRestore) {
    Form f;
    // Saving before any restore writes nothing, so design values can never overwrite values kept
    // from an earlier run.
    foundation::SaveFieldValues(*f.form);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_FALSE(foundation::FieldValuesRestored());

    foundation::RestoreFieldValues(*f.form);  // no file: every field keeps its design value
    EXPECT_TRUE(foundation::FieldValuesRestored());
    EXPECT_EQ(text(f.edit), "design");
    EXPECT_TRUE(f.designChecked->isChecked());
    foundation::SaveFieldValues(*f.form);
    EXPECT_TRUE(std::filesystem::exists(file));
}

TEST_F(SavedFields, RoundTripThroughTheFile) {
    {
        Form f;
        foundation::RestoreFieldValues(*f.form);
        // In the file a typed "|" looks the same as a stored line break, so it is read back as
        // "\r\n".
        f.edit->setText("typed | bar");
        f.unmarked->setText("changed");
        f.memo->setPlainText("line 1\nline 2\n\nline 4");
        f.combo->setEditText("free text");
        // A list-only combo is stored by its item text ("three"), not by its index.
        f.listCombo->setCurrentIndex(2);
        f.box->setChecked(true);
        // An unchecked box saves an empty value, and on restore an empty value leaves the design
        // state alone, so Check2 comes back checked.
        f.designChecked->setChecked(false);
        f.radio->setChecked(true);
        f.ownedByPanel->setText("inner typed");
        foundation::SaveFieldValues(*f.form);
    }
    // In the components' creation order; "|" stands for each line break.
    EXPECT_EQ(testing_support::readFileBytes(file),
              "[DATABASE]\r\n"
              "Edit1=typed | bar\r\n"
              "Memo1=line 1|line 2||line 4\r\n"
              "Combo1=free text\r\n"
              "Combo2=three\r\n"
              "Check1=1\r\n"
              "Check2=\r\n"
              "Radio1=1\r\n");

    // Clears the restored flag, as a fresh start of the program would.
    foundation::ResetFieldValuesState();  // a new run of the program
    Form g;
    foundation::RestoreFieldValues(*g.form);
    EXPECT_EQ(text(g.edit), "typed \r\n bar");  // a "|" typed by the user comes back as a line break
    EXPECT_EQ(text(g.unmarked), "not kept");
    EXPECT_EQ(platform::fromQString(g.memo->toPlainText()), "line 1\nline 2\n\nline 4");
    EXPECT_EQ(platform::fromQString(g.combo->currentText()), "free text");
    EXPECT_EQ(g.listCombo->currentIndex(), 2);
    EXPECT_TRUE(g.box->isChecked());
    EXPECT_TRUE(g.designChecked->isChecked());  // an empty value never unchecks
    EXPECT_TRUE(g.radio->isChecked());
    EXPECT_EQ(text(g.ownedByPanel), "inner design");  // owned by another component: not visited
}

TEST_F(SavedFields, LineBreakRules) {
    // Each of "\r\n", "\n", "\r" and "|" becomes a single "|" in the file, and every "|" reads
    // back as "\r\n", the default value included.
    foundation::WriteSavedValue("k", "a\r\nb\nc\rd|e");
    EXPECT_EQ(foundation::IniFile(file).ReadString("DATABASE", "k", ""), "a|b|c|d|e");
    EXPECT_EQ(foundation::ReadSavedValue("k", ""), "a\r\nb\r\nc\r\nd\r\ne");
    EXPECT_EQ(foundation::ReadSavedValue("missing", "x|y"), "x\r\ny");
    // A value with a break keeps the file's other values intact.
    foundation::WriteSavedValue("after", "z");
    // The section is found with the lower-case name "database", and keys come back in the order
    // they were written.
    EXPECT_EQ(foundation::IniFile(file).ReadSection("database"), (std::vector<std::string>{"k", "after"}));
}

TEST_F(SavedFields, CheckBoxValues) {
    struct Case {
        const char* saved;  // nullptr: no key
        bool design;
        bool expected;
    } cases[] = {{"1", false, true}, {"", true, true}, {"0", true, true}, {"yes", false, false},
                 {nullptr, true, true}, {" 1", false, true}};  // " 1" reads as "1": blanks are not kept in the file
    // Only "1" (after blanks are trimmed) checks the box; "", "0", "yes" and a missing key all
    // leave the design state as it was.
    for (const Case& c : cases) {
        std::filesystem::remove(file);
        if (c.saved) {
            // The raw text, as a hand-edited file may hold it.
            std::FILE* fp = std::fopen(file.c_str(), "wb");
            std::fprintf(fp, "[DATABASE]\r\nCheck1=%s\r\n", c.saved);
            std::fclose(fp);
        }
        Form f;
        f.box->setChecked(c.design);
        foundation::RestoreFieldValues(*f.form);
        EXPECT_EQ(f.box->isChecked(), c.expected) << (c.saved ? c.saved : "<none>");
    }
}

// An adapter like the one the spreadsheet grid brings, over a plain table.
class TableGrid : public foundation::SavedGrid {
public:
    // Cell (c, r) maps to the table's item(r, c): the SavedGrid calls take the column first.
    explicit TableGrid(QTableWidget* t, int fixedCols, int fixedRows) : t_(t), fc_(fixedCols), fr_(fixedRows) {}
    int ColCount() const override { return t_->columnCount(); }
    int RowCount() const override { return t_->rowCount(); }
    int FixedCols() const override { return fc_; }
    int FixedRows() const override { return fr_; }
    void SetColCount(int n) override { t_->setColumnCount(n); }
    void SetRowCount(int n) override { t_->setRowCount(n); }
    std::string GetCellText(int c, int r) const override {
        auto* item = t_->item(r, c);
        return item ? platform::fromQString(item->text()) : std::string();
    }
    void SetCellText(int c, int r, const std::string& s) override {
        t_->setItem(r, c, new QTableWidgetItem(platform::toQString(s)));
    }
    // Deletes items from row 1 and column 1 onward, which keeps row 0 and column 0: the one fixed
    // row and column the grid tests here use.
    void ClearCells() override {
        for (int r = 1; r < t_->rowCount(); ++r)
            for (int c = 1; c < t_->columnCount(); ++c) delete t_->takeItem(r, c);
    }

private:
    QTableWidget* t_;
    int fc_, fr_;
};

// A registered kind: stands in for the grid and for a combo class that must
// stay out of the saved values even though it is a combo box.
class OwnCombo : public QComboBox {
public:
    using QComboBox::QComboBox;
};

TEST_F(SavedFields, RegisteredKindsComeFirst) {
    // A kind is a name, a match test, a restore action and a save action; registered kinds are
    // checked before the built-in ones.
    foundation::RegisterSavedFieldKind({"grid",
                                        [](Component& c) { return c.as<QTableWidget>() != nullptr; },
                                        [](Component& c) {
                                            TableGrid g(c.as<QTableWidget>(), 1, 1);
                                            foundation::RestoreSavedGrid(c.name(), g);
                                        },
                                        [](Component& c) {
                                            TableGrid g(c.as<QTableWidget>(), 1, 1);
                                            foundation::SaveSavedGrid(c.name(), g);
                                        }});
    // Null actions make a matching component skipped entirely: Own1 keeps "design" even though the
    // file holds "Own1=saved".
    foundation::RegisterSavedFieldKind({"own combo", [](Component& c) { return dynamic_cast<OwnCombo*>(c.qobject()); },
                                        nullptr, nullptr});

    auto form = std::make_unique<Control<QWidget>>(nullptr);
    auto* grid = new Control<QTableWidget>(form.get(), form.get());
    grid->setName("Grade");
    grid->helpContext = 1;
    grid->setColumnCount(5);
    grid->setRowCount(5);
    grid->setItem(2, 1, new QTableWidgetItem("stale"));
    auto* own = new Control<OwnCombo>(form.get(), form.get());
    own->setName("Own1");
    own->helpContext = 1;
    own->setEditable(true);
    own->setEditText("design");

    std::FILE* fp = std::fopen(file.c_str(), "wb");
    std::fputs("[DATABASE]\r\nOwn1=saved\r\n", fp);
    std::fclose(fp);
    // The file has no "Grade.X"/"Grade.Y", so the grid goes from 5 x 5 to 3 x 3 and its cell
    // "stale" at column 1, row 2 is emptied.
    foundation::RestoreFieldValues(*form);
    // No ".X"/".Y": 3 x 3, non-fixed cells emptied.
    EXPECT_EQ(grid->columnCount(), 3);
    EXPECT_EQ(grid->rowCount(), 3);
    EXPECT_EQ(TableGrid(grid, 1, 1).GetCellText(1, 2), "");
    EXPECT_EQ(platform::fromQString(own->currentText()), "design");

    grid->setColumnCount(3);
    grid->setRowCount(4);
    // Row 0 is fixed and never saved; with 3 columns and 4 rows the keys run over c 1..2 and r
    // 1..3, rows outer, giving six cells.
    grid->setItem(0, 1, new QTableWidgetItem("fixed"));
    grid->setItem(2, 1, new QTableWidgetItem("a\r\nb"));
    grid->setItem(3, 2, new QTableWidgetItem("last"));
    foundation::SaveFieldValues(*form);
    // Own1=saved stays in the file because its kind saves nothing, and the keys written before it
    // are kept.
    EXPECT_EQ(testing_support::readFileBytes(file),
              "[DATABASE]\r\nOwn1=saved\r\nGrade.X=3\r\nGrade.Y=4\r\n"
              "Grade(1,1)=\r\nGrade(2,1)=\r\nGrade(1,2)=a|b\r\nGrade(2,2)=\r\nGrade(1,3)=\r\nGrade(2,3)=last\r\n");

    grid->setColumnCount(1);
    grid->setRowCount(1);
    // Restore takes the size back from Grade.X=3 and Grade.Y=4 before filling the cells.
    foundation::RestoreFieldValues(*form);
    EXPECT_EQ(grid->columnCount(), 3);
    EXPECT_EQ(grid->rowCount(), 4);
    EXPECT_EQ(TableGrid(grid, 1, 1).GetCellText(1, 2), "a\r\nb");
    EXPECT_EQ(TableGrid(grid, 1, 1).GetCellText(2, 3), "last");

    foundation::UnregisterSavedFieldKind("grid");
    foundation::UnregisterSavedFieldKind("own combo");
    // Once unregistered, the table matches no kind, so its size stays 4 rows, and OwnCombo is
    // restored as an ordinary combo, showing "saved".
    foundation::RestoreFieldValues(*form);  // an unknown kind is skipped; a plain combo again
    EXPECT_EQ(grid->rowCount(), 4);
    EXPECT_EQ(platform::fromQString(own->currentText()), "saved");
}

TEST_F(SavedFields, GridSizeThatIsNotAnIntegerIsThree) {
    // "abc" is no integer and gives the default 3 columns, while "$5" is accepted as 5 rows.
    foundation::WriteSavedValue("G.X", "abc");
    foundation::WriteSavedValue("G.Y", "$5");
    QTableWidget table(7, 7);
    TableGrid grid(&table, 0, 0);
    foundation::RestoreSavedGrid("G", grid);
    EXPECT_EQ(table.columnCount(), 3);
    EXPECT_EQ(table.rowCount(), 5);
    // Cell keys are written as name(column,row), with the column first.
    EXPECT_EQ(foundation::SavedGridCellKey("Grade", 1, 2), "Grade(1,2)");
}

// A grid that only counts: any size the file names, and the texts set.
class CountingGrid : public foundation::SavedGrid {
public:
    // Holds no widget, so even a size of 2000000000 columns costs only a pair of ints.
    int ColCount() const override { return cols; }
    int RowCount() const override { return rows; }
    int FixedCols() const override { return 1; }
    int FixedRows() const override { return 1; }
    void SetColCount(int n) override { cols = n; }
    void SetRowCount(int n) override { rows = n; }
    std::string GetCellText(int c, int r) const override {
        auto it = cells.find({c, r});
        return it == cells.end() ? std::string() : it->second;
    }
    void SetCellText(int c, int r, const std::string& s) override { cells[{c, r}] = s; }
    void ClearCells() override { cells.clear(); }
    int cols = 0, rows = 0;
    std::map<std::pair<int, int>, std::string> cells;
};

// A damaged values file may name any grid size: restoring reads the file
// once, not once a cell, so a huge size costs no more than the cells saved.
TEST_F(SavedFields, HugeSavedGridSizesRestoreOnlyTheSavedCells) {
    std::FILE* fp = std::fopen(file.c_str(), "wb");
    // Only three cells should survive. "g(5,99999)" matches the key whatever the case, and the
    // first value wins over "dup". Column 0 is fixed. Row 100000 equals the row count, so it is
    // past the last row. "02" does not match the key "G(2,3)". Blanks around the key and the value
    // are trimmed. "GX" belongs to another grid.
    std::fputs("[DATABASE]\r\nG.X=2000000000\r\nG.Y=100000\r\nG(1,1)=a|b\r\ng(5,99999)=low\r\nG(5,99999)=dup\r\n"
               "G(0,3)=fixed\r\nG(2,100000)=past\r\nG(02,3)=padded\r\n G(3,4) = trimmed\r\nGX(1,2)=other\r\n",
               fp);
    std::fclose(fp);
    CountingGrid grid;
    grid.cells[{7, 7}] = "stale";
    // The restore clears cells first, so "stale" at (7, 7) disappears.
    foundation::RestoreSavedGrid("G", grid);
    EXPECT_EQ(grid.cols, 2000000000);
    EXPECT_EQ(grid.rows, 100000);
    const std::map<std::pair<int, int>, std::string> expected = {
        {{1, 1}, "a\r\nb"}, {{5, 99999}, "low"}, {{3, 4}, "trimmed"}};
    EXPECT_EQ(grid.cells, expected);
}

// Damaged values files: the grid gets exactly what a lookup of each cell's
// key gives.
TEST_F(SavedFields, DamagedGridValuesRestoreAsTheirKeysRead) {
    // G(2,2) sits under [Other] and must never reach the grid.
    const std::string valid =
        "[DATABASE]\r\nG.X=4\r\nG.Y=5\r\nG(1,1)=x\r\nG(2,1)=y|z\r\nG(3,4)=w\r\nG(1,4)=v\r\n[Other]\r\nG(2,2)=no\r\n";
    // A fixed seed makes every damaged file repeat from run to run.
    std::mt19937 gen(77);
    const int rounds = testing_support::fuzzRounds(60);
    for (int round = 0; round < rounds; ++round) {
        const std::string bytes = testing_support::damageBytes(gen, valid, "G(),0123456789=[]|\r\n ", 6);
        std::FILE* fp = std::fopen(file.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), fp);
        std::fclose(fp);
        CountingGrid grid;
        foundation::RestoreSavedGrid("G", grid);
        // Checks up to 11 x 11 non-fixed cells, each against a direct lookup of its key, so the
        // grid follows the same matching rules as ReadSavedValue.
        for (int r = 1; r < std::min(grid.rows, 12); ++r)
            for (int c = 1; c < std::min(grid.cols, 12); ++c)
                ASSERT_EQ(grid.GetCellText(c, r), foundation::ReadSavedValue(foundation::SavedGridCellKey("G", c, r), ""))
                    << round << " " << c << "," << r;
        // Restoring never sets a cell outside the non-fixed range the restored size allows.
        for (const auto& [at, value] : grid.cells) {
            ASSERT_TRUE(at.first >= 1 && at.first < grid.cols && at.second >= 1 && at.second < grid.rows) << round;
        }
    }
}

}  // namespace
