#pragma once

// Every snack message shown during the running test, noted as it appears.
// A message closes by itself after a few seconds; on a loaded machine a test
// may look later than that, so tests read what was said, not what is still
// on screen.

#include <QColor>
#include <QList>
#include <QString>

namespace bk::test {

struct ShownSnack {
    QString text;
    QColor background;
};

// Oldest first; emptied when each test starts.
const QList<ShownSnack>& shownSnacks();
// The newest message, or empty when none was shown.
QString lastSnack();
QColor lastSnackBackground();
// Waits until a message with exactly `text` has been shown.
bool waitForSnack(const QString& text, int timeoutMs = 30'000);
void forgetSnacks();

}  // namespace bk::test
