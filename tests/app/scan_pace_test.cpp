// The pace rule at its limits, with time stamps as the window system gives
// them: whole milliseconds, so a scanner set to 25 or 26 ms a key arrives a
// millisecond early or late, and a fast hand's 50 ms a key.

#include <gtest/gtest.h>

#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/ui/scan_burst.h"

using bk::app::ui::ScanBurst;

namespace {

// The keys of `text` and Enter after it, from 1000 on: gap i is `gapMs` plus
// jitter[i % size] (one gap after each key, the last before Enter).
std::optional<QString> runOf(const QString& text, int gapMs, const std::vector<int>& jitter) {
    ScanBurst burst;
    uint64_t at = 1000;
    for (int i = 0; i < text.size(); ++i) {
        burst.key(QString(text.at(i)), at);
        at += uint64_t(gapMs + jitter[size_t(i) % jitter.size()]);
    }
    return burst.enter(at);
}

const std::vector<std::vector<int>> kJitters = {
    {0}, {1}, {-1}, {1, -1}, {-1, 1}, {1, 1, -1}, {0, 1}, {1, 0, 0, 1, -1, 1, 1},
};

TEST(ScanPace, AScannerAt25Or26MsAKeyIsAScanWhateverTheStampsJitter) {
    // Codes no product need carry: the pace alone tells them.
    for (const char* code : {"07", "77900017", "7790001000017"})
        for (int gap : {25, 26})
            for (const auto& jitter : kJitters) {
                const QString text = QString::fromLatin1(code);
                EXPECT_EQ(runOf(text, gap, jitter), text)
                    << code << " at " << gap << " ms, jitter starting " << jitter.front();
            }
}

TEST(ScanPace, AHandAt50MsAKeyIsTyping) {
    for (const char* text : {"07", "10", "0,5", "1500", "1000000", "28.765.432", "77900017", "7790001000017"})
        for (const auto& jitter : kJitters)
            EXPECT_EQ(runOf(QString::fromLatin1(text), 50, jitter), std::nullopt)
                << text << " at 50 ms, jitter starting " << jitter.front();
}

}  // namespace
