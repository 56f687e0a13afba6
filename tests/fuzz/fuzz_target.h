#pragma once

// One fuzz target: a body that feeds one reader of outside input with the
// bytes it is given and checks that reader's promises. The same body runs
// under libFuzzer (a campaign, scripts/fuzz.sh) and in the suite, which
// replays every kept input of tests/fuzz/corpus/<target>/.

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace bk::fuzz {

using Body = void (*)(const uint8_t* data, size_t size);

struct Target {
    const char* name;
    Body body;
};

// Called by BK_FUZZ_TARGET at start-up.
bool registerTarget(const char* name, Body body);
const Target* findTarget(const std::string& name);

// A broken promise. A campaign stops the process so libFuzzer keeps the
// input; the replay turns it into a failed test of that input.
[[noreturn]] void fail(const std::string& what);
using FailureHandler = void (*)(const std::string& what);  // must not return
void setFailureHandler(FailureHandler handler);

// The input as bytes, as UTF-8 text, and as the lines of that text.
QByteArray bytes(const uint8_t* data, size_t size);
QString text(const uint8_t* data, size_t size);

// Text for a failure message.
std::string show(const QString& text);
std::string show(double value);

}  // namespace bk::fuzz

#define BK_FUZZ_CHECK(condition, detail)                                                   \
    do {                                                                                   \
        if (!(condition)) ::bk::fuzz::fail(std::string(#condition) + " | " + (detail));    \
    } while (0)

#define BK_FUZZ_TARGET(name)                                                                       \
    static void bkFuzzBody_##name(const uint8_t* data, size_t size);                               \
    [[maybe_unused]] static const bool bkFuzzRegistered_##name =                                   \
        ::bk::fuzz::registerTarget(#name, &bkFuzzBody_##name);                                     \
    static void bkFuzzBody_##name(const uint8_t* data, size_t size)
