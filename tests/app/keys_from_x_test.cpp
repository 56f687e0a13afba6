// The key events made of X key presses a modal window's showing would lose:
// the keyboard mapping's column chosen by Shift, Lock and Num Lock as X does.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/ui/scan_burst_xcb.h"

using namespace bk::app::ui;

namespace {

// The low bits of an X key event's state. Shift, Lock and Control have fixed bits, while Num Lock
// sits on whichever modifier the server's mapping gives it, so its mask is passed to keyFromX as
// an argument.
constexpr uint16_t kShift = 0x01, kLock = 0x02, kControl = 0x04, kAlt = 0x08, kNumLock = 0x10;

// One key press: keysyms holds the key's columns, unshifted first, and an empty made means that no
// event may come of it.
struct Case {
    std::string what;
    std::vector<uint32_t> keysyms;
    uint16_t state;
    std::optional<KeyFromX> made;
};

TEST(KeysFromX, TheMappingsColumnByShiftLockAndNumLock) {
    // Latin-1 keysyms equal their character codes, so 0x37 is "7" and 0x26 is "&".
    const std::vector<uint32_t> seven{0x37, 0x26}, a{0x61, 0x41}, enye{0xf1, 0xd1}, minus{0x2d, 0x5f};
    const std::vector<uint32_t> keypadSeven{0xff95, 0xffb7};  // KP_Home, KP_7
    // Lock swaps the column for letters only, and Shift on top swaps it back: "a" with both gives
    // the text "a", yet the modifiers still report Shift. Lock itself is never reported as a
    // modifier.
    const std::vector<Case> cases = {
        {"a digit", seven, 0, KeyFromX{Qt::Key_7, 0, QStringLiteral("7")}},
        {"a digit with Lock stays a digit", seven, kLock, KeyFromX{Qt::Key_7, 0, QStringLiteral("7")}},
        {"a shifted digit", seven, kShift, KeyFromX{Qt::Key_Ampersand, Qt::ShiftModifier, QStringLiteral("&")}},
        {"a letter", a, 0, KeyFromX{Qt::Key_A, 0, QStringLiteral("a")}},
        {"a shifted letter", a, kShift, KeyFromX{Qt::Key_A, Qt::ShiftModifier, QStringLiteral("A")}},
        {"a letter with Lock", a, kLock, KeyFromX{Qt::Key_A, 0, QStringLiteral("A")}},
        {"a letter with Lock and Shift", a, kLock | kShift, KeyFromX{Qt::Key_A, Qt::ShiftModifier, QStringLiteral("a")}},
        {"a letter mapped once", {0x61}, kShift, KeyFromX{Qt::Key_A, Qt::ShiftModifier, QStringLiteral("A")}},
        {"a Latin-1 letter", enye, kShift, KeyFromX{Qt::Key_Ntilde, Qt::ShiftModifier, QStringLiteral("Ñ")}},
        {"a sign", minus, 0, KeyFromX{Qt::Key_Minus, 0, QStringLiteral("-")}},
        {"Return", {0xff0d}, 0, KeyFromX{Qt::Key_Return, 0, QStringLiteral("\r")}},
        {"the keypad's Enter", {0xff8d}, 0, KeyFromX{Qt::Key_Enter, Qt::KeypadModifier, QStringLiteral("\r")}},
        {"a keypad digit with Num Lock", keypadSeven, kNumLock,
         KeyFromX{Qt::Key_7, Qt::KeypadModifier, QStringLiteral("7")}},
        {"a keypad key without Num Lock", keypadSeven, 0, std::nullopt},
        {"a keypad key with Num Lock and Shift", keypadSeven, kNumLock | kShift, std::nullopt},
        {"a key with Control", seven, kControl, std::nullopt},
        {"a key with Alt", a, kAlt, std::nullopt},
        {"a function key", {0xffc9}, 0, std::nullopt},
        {"a key the mapping leaves empty", {}, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<KeyFromX> made = keyFromX(c.keysyms, c.state, kNumLock);
        // Stops the test on a mismatch, since the lines below dereference both optionals; two
        // empty ones agree and are skipped.
        ASSERT_EQ(made.has_value(), c.made.has_value());
        if (!made) continue;
        EXPECT_EQ(made->key, c.made->key);
        EXPECT_EQ(made->modifiers, c.made->modifiers);
        EXPECT_EQ(made->text, c.made->text);
    }
}

}  // namespace
