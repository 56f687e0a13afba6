#pragma once

// Keys sent where a keyboard sends them, to the widget that holds the focus,
// stamped with the times a hand or a barcode scanner gives them: a scanner
// sends a code's keys and Enter a few milliseconds apart, a hand far slower.
// The stamps are the events' own, so the pace does not depend on how busy the
// machine running the test is.

#include <QApplication>
#include <QKeyEvent>
#include <QString>
#include <QWidget>
#include <cstdint>

namespace bk::test {

inline constexpr int kScannerKeyGapMs = 4;
inline constexpr int kHandKeyGapMs = 180;
inline constexpr int kPauseMs = 2000;

// The clock the stamps come from: it only moves forward, as the keys go.
inline uint64_t nextKeyStamp(int gapMs) {
    static uint64_t now = 10'000'000;
    now += uint64_t(gapMs);
    return now;
}

// One key pressed and released on the focus widget at `stamp`; false when
// nothing holds the focus.
inline bool sendStampedKey(int key, const QString& text, uint64_t stamp) {
    QWidget* focus = QApplication::focusWidget();
    if (!focus) return false;
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    press.setTimestamp(stamp);
    QApplication::sendEvent(focus, &press);
    if (QWidget* now = QApplication::focusWidget()) {
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
        release.setTimestamp(stamp);
        QApplication::sendEvent(now, &release);
    }
    return true;
}

// `text` typed into the focus, `gapMs` between keys, after a pause; Enter at
// the end when asked. False when the focus was nowhere.
inline bool typeAtPace(const QString& text, int gapMs, bool enter) {
    int gap = kPauseMs;
    for (const QChar c : text) {
        const int key = c.isLetter() ? c.toUpper().unicode() : c.unicode();
        if (!sendStampedKey(key, QString(c), nextKeyStamp(gap))) return false;
        gap = gapMs;
    }
    return !enter || sendStampedKey(Qt::Key_Return, QStringLiteral("\r"), nextKeyStamp(gap));
}

// A scanner reading `code`: its keys and Enter in quick succession.
inline bool scanIntoFocus(const QString& code) { return typeAtPace(code, kScannerKeyGapMs, true); }

// A hand typing `text`, and Enter when asked.
inline bool typeByHand(const QString& text, bool enter) { return typeAtPace(text, kHandKeyGapMs, enter); }

}  // namespace bk::test
