#include "platform/ui/ui_service.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace {

struct SeenBox {
    bool seen = false;
    QWidget* parent = nullptr;
    bool modal = false;
    bool onTop = false;
    QString caption;
};

// Looks at the box the Qt service opens, then answers it with `button`.
void inspectNextBox(SeenBox& seen, QMessageBox::StandardButton button) {
    QTimer::singleShot(0, [&seen, button] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        seen.seen = true;
        seen.parent = box->parentWidget();
        seen.modal = box->isModal();
        seen.onTop = box->windowFlags() & Qt::WindowStaysOnTopHint;
        seen.caption = box->windowTitle();
        box->done(button);
    });
}

void activate(QWidget& window) {
    window.show();
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    for (int i = 0; i < 10 && QApplication::activeWindow() != &window; ++i) QApplication::processEvents();
}

// The browser's window stays on top of everything; a box without an owner
// could open behind it, so the box belongs to the active window and stays on
// top with it.
TEST(QtUiService, BoxesAreModalToAndAboveTheActiveWindow) {
    QWidget window(nullptr, Qt::Window | Qt::WindowStaysOnTopHint);
    activate(window);
    ASSERT_EQ(QApplication::activeWindow(), &window);
    ASSERT_EQ(platform::boxOwner(), &window);

    platform::QtUiService service;
    SeenBox warning;
    inspectNextBox(warning, QMessageBox::Ok);
    service.warning("WARNING", "text");
    ASSERT_TRUE(warning.seen);
    EXPECT_EQ(warning.parent, &window);
    EXPECT_TRUE(warning.modal);
    EXPECT_TRUE(warning.onTop);
    EXPECT_EQ(warning.caption, "WARNING");

    SeenBox question;
    activate(window);  // the closed box took the activation with it
    inspectNextBox(question, QMessageBox::Yes);
    EXPECT_TRUE(service.confirm("CONFIRMATION", "sure?"));
    ASSERT_TRUE(question.seen);
    EXPECT_EQ(question.parent, &window);
    EXPECT_TRUE(question.onTop);

    activate(window);
    inspectNextBox(question, QMessageBox::No);
    EXPECT_FALSE(service.confirm("CONFIRMATION", "sure?"));

    // An ordinary active window: the box is owned by it but not forced on top.
    window.hide();
    QWidget plain;
    activate(plain);
    SeenBox ordinary;
    inspectNextBox(ordinary, QMessageBox::Ok);
    service.warning("WARNING", "text");
    ASSERT_TRUE(ordinary.seen);
    EXPECT_EQ(ordinary.parent, &plain);
    EXPECT_FALSE(ordinary.onTop);
}

// Messages Qt prints while a test runs.
QStringList* capturedMessages = nullptr;
void captureMessage(QtMsgType, const QMessageLogContext&, const QString& text) {
    if (capturedMessages) capturedMessages->append(text);
}

// An entry box shown without waiting comes up active; where the platform has
// no window stack to raise it in, it is not asked to (which only warns).
TEST(QtUiService, AnOpenEntryBoxIsShownWithoutARaiseWarning) {
    QStringList messages;
    capturedMessages = &messages;
    QtMessageHandler previous = qInstallMessageHandler(captureMessage);
    platform::QtUiService service;
    platform::EntryBoxRequest request;
    request.caption = "ENTRY";
    request.title = "Value:";
    auto session = service.openEntryBox(request);
    for (int i = 0; i < 10 && !QApplication::activeWindow(); ++i) QApplication::processEvents();
    QWidget* shown = QApplication::activeWindow();
    EXPECT_FALSE(session->finished());
    session->close();
    EXPECT_TRUE(session->finished());
    qInstallMessageHandler(previous);
    capturedMessages = nullptr;
    ASSERT_NE(nullptr, shown);
    EXPECT_EQ(QString("ENTRY"), shown->windowTitle());
    // (Qt's own offscreen warnings, such as about size hints, are not ours.)
    EXPECT_TRUE(messages.filter("raise()").isEmpty()) << messages.join("; ").toStdString();
}

}  // namespace
