/*
 * Checks three platform pieces. First, a component's owner list is kept apart from its Qt parent.
 * Second, runGuarded swallows exceptions and counts them. Third, a ScriptedUiService installed
 * through ScopedUiService answers prompts from queued answers and records every prompt.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QWidget>

#include "platform/ui/component.h"
#include "platform/base/guard.h"
#include "platform/ui/ui_service.h"

using namespace platform;

TEST(Component, OwnerKeepsCreationOrderApartFromQtParents) {
    auto* form = new Control<QWidget>(nullptr);
    form->setName("Form1");
    auto* panel = new Control<QWidget>(form, form);
    panel->setName("Panel1");
    auto* edit = new Control<QLineEdit>(form, panel);  // shown on the panel, owned by the form
    edit->setName("Edit1");
    edit->helpContext = 1;
    edit->hint = "hint";
    // Only components the form owns are counted, so the panel has none even though it is the
    // edit's Qt parent.
    ASSERT_EQ(form->componentCount(), 2);
    EXPECT_EQ(form->component(0), panel);
    EXPECT_EQ(form->component(1), edit);
    EXPECT_EQ(panel->componentCount(), 0);
    EXPECT_EQ(edit->objectName(), "Edit1");
    // The lookup matches "EDIT1" to "Edit1", so names are compared without regard to case.
    EXPECT_EQ(form->findComponent("EDIT1"), edit);
    EXPECT_NE(edit->as<QLineEdit>(), nullptr);
    delete edit;
    // Deleting a component takes it off its owner's list.
    EXPECT_EQ(form->componentCount(), 1);
    delete form;  // frees the panel too; no double free under the sanitizer
}

TEST(Guard, SwallowsAndReports) {
    int before = swallowedCount();
    EXPECT_FALSE(runGuarded("test", [] { throw std::runtime_error("boom"); }));
    EXPECT_TRUE(runGuarded("test", [] {}));
    // Only the throwing call adds to the count.
    EXPECT_EQ(swallowedCount(), before + 1);
}

TEST(UiService, ScriptedAnswersAndRestores) {
    ScriptedUiService scripted;
    scripted.confirmAnswers = {true};
    scripted.inputAnswers = {"42"};
    {
        ScopedUiService scope(&scripted);
        ui().warning("WARNING", "text");
        EXPECT_TRUE(ui().confirm("CONFIRMATION", "sure?"));
        // The single queued answer is used up, so this call returns false.
        EXPECT_FALSE(ui().confirm("CONFIRMATION", "again?"));
        std::string value = "default";
        EXPECT_TRUE(ui().inputBox("Entrada", "value", value));
        EXPECT_EQ(value, "42");
        EXPECT_FALSE(ui().inputBox("Entrada", "value", value));
    }
    // Five prompts are recorded (one warning, two confirms, two input boxes), including those that
    // had no answer left.
    ASSERT_EQ(scripted.shown.size(), 5u);
    EXPECT_EQ(scripted.shown[0].kind, "warning");
    // Once the scope ends, ui() no longer returns the scripted service.
    EXPECT_EQ(&ui(), &ui());
    EXPECT_NE(&ui(), static_cast<UiService*>(&scripted));
}
