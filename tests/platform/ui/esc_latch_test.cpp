/*
 * Checks that, once the Esc latch is installed, an Esc key press sent to any widget sets it.
 * Reading the latch clears it, and noteEscPressed sets it directly.
 */
#include "platform/ui/esc_latch.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

TEST(EscLatch, KeyPressAnywhereSetsItAndReadingClearsIt) {
    platform::installEscLatch();
    // Clears any Esc press left over from earlier events.
    platform::escPressedSinceLastQuery();
    EXPECT_FALSE(platform::escPressedSinceLastQuery());

    QLineEdit edit;
    QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    QApplication::sendEvent(&edit, &other);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&edit, &release);
    // Neither another key's press nor an Esc release sets the latch.
    EXPECT_FALSE(platform::escPressedSinceLastQuery());

    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&edit, &esc);
    EXPECT_TRUE(platform::escPressedSinceLastQuery());
    EXPECT_FALSE(platform::escPressedSinceLastQuery());

    platform::noteEscPressed();
    EXPECT_TRUE(platform::escPressedSinceLastQuery());
}
