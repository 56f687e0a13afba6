#pragma once

// On X, the keys that come while a modal window is being shown, before the
// window manager gives it the keyboard, go to the window below it, which Qt
// drops as blocked: no key event is ever made of them. A scanner's code that
// starts then loses its head, and what a person types first is gone. The
// filter made here makes the key event Qt would have made and gives it to
// the modal window, where the scan reader and the window read it like any
// other key.

#include <QAbstractNativeEventFilter>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace bk::app::ui {

// What a key press gives by the keyboard mapping: its Qt key, modifiers and
// text. Only keys with text, Enter and the keypad's digits are made.
struct KeyFromX {
    int key = 0;
    int modifiers = 0;  // Qt::KeyboardModifiers
    QString text;
};
// `keysyms`: the key code's keysyms in the mapping (0 for none); `state`:
// the event's modifier bits, of which Shift and Lock choose the column (Lock
// only for letters) and `numLock`, the modifier Num Lock sets, turns the
// keypad to digits. Keys held with Control, Alt, Super or AltGr are none.
std::optional<KeyFromX> keyFromX(const std::vector<uint32_t>& keysyms, uint16_t state, uint16_t numLock = 0);

// The filter, to install in the application, where Qt runs on X and the
// program is built with libxcb; none elsewhere.
std::unique_ptr<QAbstractNativeEventFilter> blockedWindowKeys();

}  // namespace bk::app::ui
