/*
 * Checks that form translation rewrites the captions of a Qt form's controls and of nested menus.
 * Form builds one control of each Qt kind, some with an English hint. It also adds FakeOwnControl
 * objects for the framework's tab, speed-button and captioned controls, and these count each write
 * of a caption or page list. Each test may load a fixture table, then runs TranslateForm,
 * TranslateFormByTable or TranslateMenu and compares the texts that result. TearDown frees the
 * process-wide table, so no test sees another's.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>

#include "foundation/translation.h"
#include "platform/ui/component.h"
#include "platform/ui/translatable_control.h"
#include "platform/base/text1252.h"
#include "tests/support/test_paths.h"

using namespace foundation;
using platform::Control;
using platform::TranslatableControl;

namespace {

// The framework's own controls as the translation sees them.
class FakeOwnControl : public platform::Component, public TranslatableControl {
public:
    // Passes the owner on to Component; kind_ is what translationKind reports, and it is fixed for
    // the object's life.
    FakeOwnControl(Component* owner, Kind kind) : Component(owner), kind_(kind) {}
    Kind translationKind() const override { return kind_; }
    std::string captionText() const override { return caption; }
    // Counting writes lets the by-table test prove the custom control's caption was set exactly
    // once, not rewritten by a second pass.
    void setCaptionText(const std::string& text) override {
        caption = text;
        ++captionWrites;
    }
    std::vector<std::string> pageNames() const override { return pages; }
    // Counts whole-list replacements: the tests expect 0 without a table and 1 after
    // TranslateForm, so the pages arrive as one list, not page by page.
    void setPageNames(const std::vector<std::string>& names) override {
        pages = names;
        ++refreshes;
    }
    std::string caption;
    std::vector<std::string> pages;
    int captionWrites = 0;
    int refreshes = 0;

private:
    Kind kind_;
};

// The form is both the QWidget and the Component owner of every control, and qobject returns the
// widget itself. The controls cover each case the tests tell apart: a caption with a hint or with
// an empty one, a group title, combo items, tab pages, and speed buttons with and without a hint.
class Form : public QWidget, public platform::Component {
public:
    Form() {
        setWindowTitle("Janela");
        hint = "Main window";
        label = add<QLabel>("Abrir", "Open it");
        button = add<QPushButton>("arquivo", "");
        check = add<QCheckBox>("Abrir", "Open check");
        radio = add<QRadioButton>("Abrir", "");
        group = new Control<QGroupBox>(this, this);
        group->setTitle("arquivo");
        group->hint = "Files";
        combo = new Control<QComboBox>(this, this);
        combo->addItems({"Abrir", "Outro"});
        tabs = new FakeOwnControl(this, TranslatableControl::Kind::Tabs);
        tabs->pages = {"Abrir", "arquivo", "Fim"};
        speedWithHint = new FakeOwnControl(this, TranslatableControl::Kind::SpeedButton);
        speedWithHint->caption = "Abrir";
        speedWithHint->hint = "Open speed";
        speedBare = new FakeOwnControl(this, TranslatableControl::Kind::SpeedButton);
        speedBare->caption = "Abrir";
        customButton = new FakeOwnControl(this, TranslatableControl::Kind::Captioned);
        customButton->caption = "arquivo";
    }
    QObject* qobject() override { return this; }

    // An empty english argument leaves the hint empty, which the hint pass treats as no hint:
    // button and radio keep their captions in the hints test.
    template <class W>
    Control<W>* add(const char* caption, const char* english) {
        auto* w = new Control<W>(this, this);
        w->setText(caption);
        w->hint = english;
        return w;
    }

    Control<QLabel>* label;
    Control<QPushButton>* button;
    Control<QCheckBox>* check;
    Control<QRadioButton>* radio;
    Control<QGroupBox>* group;
    Control<QComboBox>* combo;
    FakeOwnControl* tabs;
    FakeOwnControl* speedWithHint;
    FakeOwnControl* speedBare;
    FakeOwnControl* customButton;
};

class TranslateFormTest : public ::testing::Test {
protected:
    // Without this, a table loaded by one test would still be in effect for the next test.
    void TearDown() override { FreeTranslationTable(); }
    void load(const char* name) {
        // ASSERT inside a helper returns only from load, so a missing fixture marks the test
        // failed while the test body goes on.
        ASSERT_TRUE(LoadTranslationFile(testing_support::fixturesFolder() + "translation/" + name));
    }
};

}  // namespace

// With no table loaded, both passes leave every caption, item and page alone and never refresh the
// tabs.
TEST_F(TranslateFormTest, NothingChangesWithoutATable) {
    Form form;
    TranslateForm(form, true);
    TranslateFormByTable(form, true);
    EXPECT_EQ(form.windowTitle(), "Janela");
    EXPECT_EQ(form.label->text(), "Abrir");
    EXPECT_EQ(form.combo->itemText(0), "Abrir");
    EXPECT_EQ(form.tabs->refreshes, 0);
}

// With exact.dat, the hint pass copies each non-empty hint over the caption. Controls without a
// hint keep their Portuguese text, even where the table has a row for it.
TEST_F(TranslateFormTest, FromHintsTakesTheEnglishOfControlsThatHaveOne) {
    load("exact.dat");
    Form form;
    TranslateForm(form, true);
    EXPECT_EQ(form.windowTitle(), "Main window");
    EXPECT_EQ(form.label->text(), "Open it");
    EXPECT_EQ(form.check->text(), "Open check");
    EXPECT_EQ(form.group->title(), "Files");
    EXPECT_EQ(form.button->text(), "arquivo");  // no Hint
    EXPECT_EQ(form.radio->text(), "Abrir");
    EXPECT_EQ(form.speedWithHint->caption, "Open speed");
    EXPECT_EQ(form.speedBare->caption, "Abrir");
    EXPECT_EQ(form.customButton->caption, "arquivo");
    // Tab pages and combo items go through the table.
    EXPECT_EQ(form.tabs->pages, (std::vector<std::string>{"Open", "file", "Fim"}));
    // A single refresh, although two of the three pages changed.
    EXPECT_EQ(form.tabs->refreshes, 1);
    EXPECT_EQ(form.combo->itemText(0), "Open");
    EXPECT_EQ(form.combo->itemText(1), "Outro");
}

// With partial.dat, each caption is looked up in the table, and hints that differ from the table's
// translation are ignored: the label's hint is not used.
TEST_F(TranslateFormTest, ByTableTranslatesEveryCaptionOnce) {
    load("partial.dat");
    Form form;
    TranslateFormByTable(form, false);
    EXPECT_EQ(form.windowTitle(), "Main window");
    EXPECT_EQ(form.label->text(), "Open");
    EXPECT_EQ(form.button->text(), "file");
    EXPECT_EQ(form.check->text(), "Open");
    EXPECT_EQ(form.radio->text(), "Open");
    EXPECT_EQ(form.group->title(), "file");
    EXPECT_EQ(form.customButton->caption, "file");
    EXPECT_EQ(form.customButton->captionWrites, 1);
    EXPECT_EQ(form.speedWithHint->caption, "Open");  // only with a Hint
    EXPECT_EQ(form.speedBare->caption, "Abrir");
    EXPECT_EQ(form.combo->itemText(0), "Abrir");  // combo items not asked for
}

// Translation walks into submenus at any depth; index 1 of the top menu is the separator, so the
// submenu's own action is at index 2.
TEST_F(TranslateFormTest, MenusAreTranslatedWithTheirSubMenus) {
    load("exact.dat");
    QMenu menu;
    menu.addAction("Abrir");
    menu.addSeparator();
    QMenu* sub = menu.addMenu("arquivo");
    sub->addAction("&Sair");
    QMenu* deeper = sub->addMenu("Outro");
    // The accented entry goes through platform::toQString so the deepest submenu holds it as a
    // QString before translation.
    deeper->addAction(platform::toQString("Configura\xE7\xE3o"));
    TranslateMenu(menu);
    EXPECT_EQ(menu.actions()[0]->text(), "Open");
    EXPECT_EQ(menu.actions()[2]->text(), "file");
    EXPECT_EQ(sub->actions()[0]->text(), "Exit");
    EXPECT_EQ(sub->actions()[1]->text(), "Outro");
    EXPECT_EQ(deeper->actions()[0]->text(), "Settings");
}
