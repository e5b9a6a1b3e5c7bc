// Enter on a focused push button clicks it in every form, and a dialog's
// default button still takes Enter from everywhere else.
#include "platform/button_keys.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <string>

#include "platform/component.h"

namespace {

// A form of the system (a component) with an edit and two buttons; as a
// dialog, "OK" is its default button and "Other" is no auto-default one, as
// the search dialogs set theirs.
template <class Base>
struct Form {
    platform::Control<Base> window{nullptr};
    QLineEdit* edit = new QLineEdit(&window);
    QPushButton* ok = new QPushButton("OK", &window);
    QPushButton* other = new QPushButton("Other", &window);
    std::string clicked;
    Form() {
        other->move(0, 40);
        ok->move(0, 80);
        QObject::connect(ok, &QPushButton::clicked, [this] { clicked += "ok "; });
        QObject::connect(other, &QPushButton::clicked, [this] { clicked += "other "; });
        window.show();
        window.activateWindow();
        (void)QTest::qWaitForWindowActive(&window);
    }
    std::string press(QWidget* focus, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        clicked.clear();
        focus->setFocus();
        EXPECT_TRUE(focus->hasFocus());
        QTest::keyClick(focus, key, modifiers);
        return clicked;
    }
};

TEST(EnterClicksFocusedButton, PlainForm) {
    Form<QWidget> form;
    EXPECT_EQ(form.press(form.other, Qt::Key_Return), "other ");
    EXPECT_EQ(form.press(form.ok, Qt::Key_Enter, Qt::KeypadModifier), "ok ");
    EXPECT_EQ(form.press(form.ok, Qt::Key_Space), "ok ") << "Space as before";
    EXPECT_EQ(form.press(form.edit, Qt::Key_Return), "") << "Enter in an edit clicks nothing";
    EXPECT_EQ(form.press(form.other, Qt::Key_Return, Qt::ControlModifier), "") << "Ctrl+Enter is another key";
}

TEST(EnterClicksFocusedButton, DialogKeepsItsDefaultButton) {
    Form<QDialog> form;
    form.ok->setDefault(true);
    form.other->setAutoDefault(false);
    EXPECT_EQ(form.press(form.edit, Qt::Key_Return), "ok ") << "Enter in an edit clicks the default button";
    EXPECT_EQ(form.press(form.other, Qt::Key_Return), "other ") << "Enter on a focused button clicks that one";
    EXPECT_EQ(form.press(form.edit, Qt::Key_Enter, Qt::KeypadModifier), "ok ") << "and the default is back";
    EXPECT_EQ(form.press(form.ok, Qt::Key_Return), "ok ") << "once only";
}

}  // namespace
