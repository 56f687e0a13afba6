#pragma once

// Holds a press until the screen's row tracker reports it as a long press, so
// a busy machine cannot turn a held press into a tap.

#include <QSignalSpy>
#include <gtest/gtest.h>

#include "app/ui/row_press.h"

namespace bk::test {

inline void waitForLongPress(QObject* screen) {
    auto* tracker = screen->findChild<app::ui::RowPressTracker*>();
    ASSERT_NE(tracker, nullptr);
    QSignalSpy pressed(tracker, &app::ui::RowPressTracker::longPressed);
    ASSERT_TRUE(pressed.wait(10'000));
}

}  // namespace bk::test
