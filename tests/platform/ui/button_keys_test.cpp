// Enter on a focused push button clicks it in every form, and a dialog's
// default button still takes Enter from everywhere else.
#include "platform/ui/button_keys.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <string>

#include "platform/ui/component.h"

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
    // A key held down as the window system reports it: the first press, then
    // for each repeat a release and a press, then the last release. X gives
    // a repeat's release and press one time stamp; Qt marks them as repeats
    // only some of the time (`marked`).
    std::string hold(QWidget* focus, Qt::Key key, int repeats, bool marked) {
        clicked.clear();
        focus->setFocus();
        EXPECT_TRUE(focus->hasFocus());
        QString text = key == Qt::Key_Space ? QStringLiteral(" ") : QStringLiteral("\r");
        auto send = [&](QEvent::Type type, bool repeat, quint64 time) {
            QKeyEvent event(type, key, Qt::NoModifier, text, repeat && marked);
            event.setTimestamp(time);
            QApplication::sendEvent(focus, &event);
        };
        quint64 time = ++clock * 1000;
        send(QEvent::KeyPress, false, time);
        for (int i = 0; i < repeats; ++i) {
            time += 33;
            send(QEvent::KeyRelease, true, time);
            send(QEvent::KeyPress, true, time);
        }
        send(QEvent::KeyRelease, false, time + 20);
        return clicked;
    }
    quint64 clock = 0;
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

namespace {

TEST(EnterClicksFocusedButton, HeldKeyClicksOnce) {
    for (const bool marked : {true, false}) {
        SCOPED_TRACE(marked ? "repeats marked by Qt" : "repeats known by their time stamps alone");
        Form<QWidget> form;
        EXPECT_EQ(form.hold(form.other, Qt::Key_Return, 5, marked), "other ");
        EXPECT_EQ(form.hold(form.ok, Qt::Key_Enter, 5, marked), "ok ");
        EXPECT_EQ(form.hold(form.ok, Qt::Key_Space, 5, marked), "ok ");
        EXPECT_EQ(form.hold(form.edit, Qt::Key_Return, 5, marked), "");
        EXPECT_EQ(form.hold(form.ok, Qt::Key_Return, 0, marked), "ok ") << "the next press clicks again";
        EXPECT_EQ(form.press(form.ok, Qt::Key_Return), "ok ") << "as a press of a program's own, without a time stamp";
        EXPECT_EQ(form.press(form.ok, Qt::Key_Return), "ok ");

        Form<QDialog> dialog;
        dialog.ok->setDefault(true);
        dialog.other->setAutoDefault(false);
        EXPECT_EQ(dialog.hold(dialog.other, Qt::Key_Return, 5, marked), "other ");
        EXPECT_EQ(dialog.hold(dialog.edit, Qt::Key_Return, 5, marked), "ok ") << "the default button once too";
        EXPECT_EQ(dialog.hold(dialog.ok, Qt::Key_Space, 5, marked), "ok ");
    }
}

}  // namespace
