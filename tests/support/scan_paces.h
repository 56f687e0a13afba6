#pragma once

// The one table of how codes and hands come to the counter: the shop's codes
// from scanners at 3 to 26 ms a key, and those of eight keys or more also at
// a slow wireless scanner's or a remote desktop's 40 to 80 ms a key, with and
// without one pause inside them; amounts, a DNI and a detail typed by hand
// at 50 to 200 ms a key, as fast hands and slow ones type them. The keys are
// stamped, so the pace does not depend on how busy the machine is.

#include <QString>
#include <string>
#include <vector>

#include "support/keys.h"

namespace bk::test {

// The shop's codes: a two-key one, an EAN-8, an EAN-13 and a long SKU.
inline const QString kShortCode = QStringLiteral("07");
inline const QString kEan8 = QStringLiteral("77900017");
inline const QString kEan13 = QStringLiteral("7790001000017");
inline const QString kLongSku = QStringLiteral("HER-TALADRO-650");

struct ScanPace {
    QString code;
    int gapMs;
    bool pause;  // one 60 ms pause after the fifth key
    std::string what() const {
        return (code + QStringLiteral(" at %1 ms%2").arg(gapMs).arg(pause ? " with a pause" : "")).toStdString();
    }
};
struct HandPace {
    QString text;
    int gapMs;
    std::string what() const { return (text + QStringLiteral(" typed at %1 ms").arg(gapMs)).toStdString(); }
};

// A code shorter than eight keys only at a scanner's own pace.
inline std::vector<ScanPace> scanPaces(const std::vector<QString>& codes = {kShortCode, kEan8, kEan13, kLongSku}) {
    std::vector<ScanPace> out;
    for (const QString& code : codes) {
        if (code.size() < 8) {
            for (int gap : {3, 20, 25, 26}) out.push_back({code, gap, false});
            continue;
        }
        for (int gap : {3, 20, 25, 26, 40, 60, 80})
            for (bool pause : {false, true}) out.push_back({code, gap, pause});
    }
    return out;
}
// Codes no product of the shop carries, from scanners with one pause: scans
// by their pace all the same (an EAN-8 at 20 ms a key with an 80 ms pause
// averages 27.5 ms).
inline std::vector<ScanPace> unknownScanPaces() {
    std::vector<ScanPace> out;
    for (const char* code : {"77900093", "7790009999999", "HER-NO-EXISTE-99"})
        for (int gap : {3, 20, 25}) out.push_back({QString::fromLatin1(code), gap, true});
    return out;
}
// None of these is a code of the shop.
inline std::vector<HandPace> handPaces() {
    std::vector<HandPace> out;
    for (const char* text : {"10", "0,5", "1500", "12,5", "1000000", "1300000", "1.000.000", "10.000,00",
                             "28.765.432", "Pago de flete"})
        for (int gap : {50, 60, 80, 100, 120, 180, 200}) out.push_back({QString::fromUtf8(text), gap});
    return out;
}

// Keys to whatever holds the focus at each key, after a pause of the hand;
// one 60 ms pause after the fifth key when asked. False when the focus was
// nowhere.
inline bool sendPacedKeys(const QString& text, int gapMs, bool pause, bool enter) {
    int gap = kPauseMs;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const int key = c.isLetter() ? c.toUpper().unicode() : c.unicode();
        if (!sendStampedKey(key, QString(c), nextKeyStamp(gap))) return false;
        gap = gapMs + (pause && i == 4 ? 60 : 0);
    }
    return !enter || sendStampedKey(Qt::Key_Return, QStringLiteral("\r"), nextKeyStamp(gap));
}
inline bool scanAtPace(const ScanPace& s) { return sendPacedKeys(s.code, s.gapMs, s.pause, true); }
inline bool typeHand(const HandPace& h, bool enter) { return sendPacedKeys(h.text, h.gapMs, false, enter); }

}  // namespace bk::test
