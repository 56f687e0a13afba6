#include "app/ui/scan_burst_xcb.h"

#ifdef BK_XCB
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>
#include <algorithm>
#include <cstdlib>
#include <deque>
#include <xcb/xcb.h>
#endif

namespace bk::app::ui {

namespace {

// The core protocol's modifier bits.
constexpr uint16_t kShift = 0x01;
constexpr uint16_t kLock = 0x02;
constexpr uint16_t kControl = 0x04;
constexpr uint16_t kMod1 = 0x08;  // Alt
constexpr uint16_t kMod4 = 0x40;  // Super
constexpr uint16_t kMod5 = 0x80;  // AltGr

constexpr uint32_t kReturn = 0xff0d;
constexpr uint32_t kKeypadEnter = 0xff8d;
constexpr uint32_t kKeypad0 = 0xffb0;
constexpr uint32_t kKeypad9 = 0xffb9;

bool latin1(uint32_t sym) { return (sym >= 0x20 && sym <= 0x7e) || (sym >= 0xa0 && sym <= 0xff); }
bool keypad(uint32_t sym) { return sym >= 0xff80 && sym <= 0xffbd; }

// The capital of a Latin-1 small letter, when Latin-1 has one.
std::optional<uint32_t> capitalOf(uint32_t sym) {
    if (!latin1(sym) || !QChar(char16_t(sym)).isLower()) return std::nullopt;
    const char16_t upper = QChar(char16_t(sym)).toUpper().unicode();
    if (upper == sym || upper > 0xff) return std::nullopt;
    return uint32_t(upper);
}

}  // namespace

std::optional<KeyFromX> keyFromX(const std::vector<uint32_t>& keysyms, uint16_t state, uint16_t numLock) {
    if (state & (kControl | kMod1 | kMod4 | kMod5)) return std::nullopt;
    const uint32_t first = keysyms.empty() ? 0 : keysyms[0];
    uint32_t second = keysyms.size() > 1 ? keysyms[1] : 0;
    const std::optional<uint32_t> capital = capitalOf(first);
    const bool letter = capital && (second == 0 || second == *capital);
    if (second == 0) second = letter ? *capital : first;
    const bool shift = state & kShift;
    uint32_t sym = 0;
    if (numLock && (state & numLock) && keypad(second)) sym = shift ? first : second;
    else sym = shift != (letter && (state & kLock)) ? second : first;

    KeyFromX made;
    if (shift) made.modifiers |= Qt::ShiftModifier;
    if (latin1(sym)) {
        const QChar c = QChar(char16_t(sym));
        made.text = QString(c);
        const char16_t upper = c.toUpper().unicode();
        made.key = upper <= 0xff ? int(upper) : int(sym);
    } else if (sym == kReturn) {
        made.key = Qt::Key_Return;
        made.text = QStringLiteral("\r");
    } else if (sym == kKeypadEnter) {
        made.key = Qt::Key_Enter;
        made.text = QStringLiteral("\r");
        made.modifiers |= Qt::KeypadModifier;
    } else if (sym >= kKeypad0 && sym <= kKeypad9) {
        made.key = Qt::Key_0 + int(sym - kKeypad0);
        made.text = QString(QChar(char16_t(u'0' + (sym - kKeypad0))));
        made.modifiers |= Qt::KeypadModifier;
    } else {
        return std::nullopt;
    }
    return made;
}

#ifdef BK_XCB

namespace {

constexpr uint32_t kNumLock = 0xff7f;
// The keyboard extension's events that say the mapping changed.
constexpr uint8_t kXkbNewKeyboard = 0;
constexpr uint8_t kXkbMap = 1;
// A key Qt has not taken by then was taken some other way (a shortcut).
constexpr qint64 kForgetMs = 5000;

// A window's parent, or the window it is transient for.
const QWindow* above(const QWindow* window) {
    return window->parent() ? window->parent() : window->transientParent();
}

bool within(const QWindow* window, const QWindow* ancestor) {
    for (const QWindow* w = window; w; w = above(w))
        if (w == ancestor) return true;
    return false;
}

// As Qt blocks it: every window but the modal one and those over it; a
// window-modal one blocks only the windows it stands over.
bool blockedBy(const QWindow* window, const QWindow* modal) {
    if (within(window, modal)) return false;
    if (modal->modality() == Qt::ApplicationModal) return true;
    for (const QWindow* w = above(modal); w; w = above(w))
        if (within(window, w)) return true;
    return false;
}

QWindow* windowWithId(xcb_window_t id) {
    for (QWindow* w : QGuiApplication::allWindows())
        if (w->handle() && w->winId() == WId(id)) return w;
    return nullptr;
}

QWidget* widgetOf(const QWindow* window) {
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal->windowHandle() == window) return modal;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowHandle() == window) return w;
    return nullptr;
}

// The modal window that blocks keys now, unless a list open over the
// windows takes them itself.
QWindow* blockingWindow() {
    if (QApplication::activePopupWidget()) return nullptr;
    return QGuiApplication::modalWindow();
}

// Qt reads a batch of the window system's events before it delivers any of
// them: keys this filter let through while no window was modal may reach Qt
// only after a modal window has opened, and are dropped then. So the keys
// let through are followed until Qt takes them, and those it would drop are
// given to the modal window in their turn, before any key after them.
class BlockedWindowKeys : public QObject, public QAbstractNativeEventFilter {
public:
    explicit BlockedWindowKeys(xcb_connection_t* connection) : connection_(connection) {
        clock_.start();
        qApp->installEventFilter(this);
    }
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Key {
        uint32_t time = 0;
        uint8_t code = 0;
        uint16_t state = 0;
        xcb_window_t window = 0;
        qint64 seen = 0;  // on clock_
    };
    // The server's keyboard mapping, read at the first key and again after
    // it changes.
    void readMapping();
    std::vector<uint32_t> keysymsOf(uint8_t keycode);
    std::optional<KeyFromX> made(const Key& key);
    // Gives `key` to the modal window: false when it is no key a window types.
    bool giveToModal(const Key& key, QWindow* modal);
    // The keys let through that a modal window now blocks, in order.
    void rescueDropped();
    void forgetOld();

    xcb_connection_t* connection_;
    bool mapped_ = false;
    uint8_t firstKeycode_ = 0;
    int perKeycode_ = 0;
    std::vector<uint32_t> keysyms_;
    uint16_t numLock_ = 0;
    bool xkbAsked_ = false;
    uint8_t xkbEvent_ = 0;  // the keyboard extension's first event, 0 without it
    QElapsedTimer clock_;
    std::deque<Key> passed_;   // let through to Qt, not taken by it yet
    std::deque<Key> rescued_;  // given to a modal window: Qt's own copy, if it comes, goes nowhere
};

}  // namespace

void BlockedWindowKeys::readMapping() {
    mapped_ = true;
    if (!xkbAsked_) {
        xkbAsked_ = true;
        static const char name[] = "XKEYBOARD";
        const auto asked = xcb_query_extension(connection_, uint16_t(sizeof name - 1), name);
        const std::unique_ptr<xcb_query_extension_reply_t, decltype(&std::free)> xkb(
            xcb_query_extension_reply(connection_, asked, nullptr), &std::free);
        if (xkb && xkb->present) xkbEvent_ = xkb->first_event;
    }
    keysyms_.clear();
    perKeycode_ = 0;
    numLock_ = 0;
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    firstKeycode_ = setup->min_keycode;
    const int count = int(setup->max_keycode) - int(setup->min_keycode) + 1;
    const auto keys = xcb_get_keyboard_mapping(connection_, setup->min_keycode, uint8_t(count));
    const auto modifiers = xcb_get_modifier_mapping(connection_);
    const std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&std::free)> mapping(
        xcb_get_keyboard_mapping_reply(connection_, keys, nullptr), &std::free);
    const std::unique_ptr<xcb_get_modifier_mapping_reply_t, decltype(&std::free)> held(
        xcb_get_modifier_mapping_reply(connection_, modifiers, nullptr), &std::free);
    if (!mapping) return;
    perKeycode_ = mapping->keysyms_per_keycode;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(mapping.get());
    keysyms_.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(mapping.get()));
    if (!held) return;
    // The modifier whose keys include Num Lock turns the keypad to digits.
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(held.get());
    const int per = held->keycodes_per_modifier;
    for (int modifier = 0; modifier < 8; ++modifier)
        for (int i = 0; i < per; ++i) {
            const xcb_keycode_t code = codes[modifier * per + i];
            if (code == 0) continue;
            for (uint32_t s : keysymsOf(code))
                if (s == kNumLock) numLock_ = uint16_t(1u << modifier);
        }
}

std::vector<uint32_t> BlockedWindowKeys::keysymsOf(uint8_t keycode) {
    if (!mapped_) readMapping();
    if (perKeycode_ <= 0 || keycode < firstKeycode_) return {};
    const size_t at = size_t(keycode - firstKeycode_) * size_t(perKeycode_);
    if (at + size_t(perKeycode_) > keysyms_.size()) return {};
    const auto from = keysyms_.begin() + std::ptrdiff_t(at);
    return std::vector<uint32_t>(from, from + perKeycode_);
}

std::optional<KeyFromX> BlockedWindowKeys::made(const Key& key) {
    return keyFromX(keysymsOf(key.code), key.state, numLock_);
}

bool BlockedWindowKeys::giveToModal(const Key& key, QWindow* modal) {
    QWidget* window = widgetOf(modal);
    const std::optional<KeyFromX> k = made(key);
    if (!window || !k) return false;
    const std::vector<uint32_t> syms = keysymsOf(key.code);
    QKeyEvent press(QEvent::KeyPress, k->key, Qt::KeyboardModifiers(k->modifiers), key.code,
                    syms.empty() ? 0 : syms.front(), key.state, k->text);
    // The clock Qt stamps the window system's keys with.
    press.setTimestamp(key.time);
    QApplication::sendEvent(window->focusWidget() ? window->focusWidget() : window, &press);
    return true;
}

void BlockedWindowKeys::forgetOld() {
    const qint64 now = clock_.elapsed();
    for (auto* keys : {&passed_, &rescued_})
        while (!keys->empty() && now - keys->front().seen > kForgetMs) keys->pop_front();
}

void BlockedWindowKeys::rescueDropped() {
    forgetOld();
    QWindow* modal = blockingWindow();
    if (!modal) return;
    for (auto it = passed_.begin(); it != passed_.end();) {
        const QWindow* target = windowWithId(it->window);
        if (!target || !blockedBy(target, modal)) {
            ++it;
            continue;
        }
        const Key key = *it;
        it = passed_.erase(it);
        if (giveToModal(key, modal)) rescued_.push_back(key);
    }
}

bool BlockedWindowKeys::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const uint8_t type = event->response_type & 0x7f;
    if (type == XCB_MAPPING_NOTIFY) {
        const auto* change = reinterpret_cast<const xcb_mapping_notify_event_t*>(event);
        if (change->request == XCB_MAPPING_KEYBOARD || change->request == XCB_MAPPING_MODIFIER) mapped_ = false;
        return false;
    }
    // Qt follows the keyboard through its extension, whose clients may hear
    // of a new mapping only there: a new keyboard or a new map.
    if (xkbEvent_ && type == xkbEvent_) {
        const uint8_t kind = reinterpret_cast<const uint8_t*>(event)[1];
        if (kind == kXkbNewKeyboard || kind == kXkbMap) mapped_ = false;
        return false;
    }
    if (type != XCB_KEY_PRESS) return false;
    const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(event);
    const Key key{press->time, press->detail, press->state, press->event, clock_.elapsed()};
    // Those before it first, wherever this one goes.
    rescueDropped();
    const QWindow* target = windowWithId(press->event);
    if (!target) return false;
    if (QWindow* modal = blockingWindow(); modal && blockedBy(target, modal))
        // Any other key Qt drops, as before.
        return giveToModal(key, modal);
    if (made(key)) passed_.push_back(key);
    return false;
}

bool BlockedWindowKeys::eventFilter(QObject* watched, QEvent* event) {
    if (!watched->isWindowType()) return false;
    const QEvent::Type type = event->type();
    if (type == QEvent::Show) {
        // A window that opens modal: the keys Qt still holds for the
        // windows under it go to it once it has its focus field.
        if (static_cast<QWindow*>(watched)->modality() != Qt::NonModal && !passed_.empty())
            QTimer::singleShot(0, this, [this] { rescueDropped(); });
        return false;
    }
    if ((type != QEvent::ShortcutOverride && type != QEvent::KeyPress) || !event->spontaneous()) return false;
    // Qt takes a key it let through: first its shortcut check, then the press.
    const auto* k = static_cast<const QKeyEvent*>(event);
    auto same = [k](const Key& key) {
        return key.time == uint32_t(k->timestamp()) && key.code == k->nativeScanCode();
    };
    if (auto it = std::find_if(passed_.begin(), passed_.end(), same); it != passed_.end()) {
        passed_.erase(it);
        return false;
    }
    if (auto it = std::find_if(rescued_.begin(), rescued_.end(), same); it != rescued_.end()) {
        // Already given to the modal window.
        if (type == QEvent::KeyPress) rescued_.erase(it);
        event->accept();
        return true;
    }
    return false;
}

std::unique_ptr<QAbstractNativeEventFilter> blockedWindowKeys() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
    auto* x = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x || !x->connection()) return nullptr;
    return std::make_unique<BlockedWindowKeys>(x->connection());
}

#else

std::unique_ptr<QAbstractNativeEventFilter> blockedWindowKeys() { return nullptr; }

#endif

}  // namespace bk::app::ui
