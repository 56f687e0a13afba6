#pragma once

// Tells the keys a barcode scanner sends from keys typed by hand, by the
// time stamps of the key events: a scanner sends the whole code and Enter a
// few milliseconds apart, while a hand needs far more between two keys.

#include <QKeyEvent>
#include <QString>
#include <cstdint>
#include <optional>

namespace bk::app::ui {

class ScanBurst {
public:
    // Scanners send a key every 1 to 20 ms; the fastest typing leaves more
    // than this between two keys, Enter included.
    static constexpr uint64_t kMaxGapMs = 35;
    // Fewer keys than this before Enter may be a quick hand.
    static constexpr int kMinKeys = 2;

    // A key with text at `timestamp` (the event's, in milliseconds). Returns
    // true when it starts a new run of keys, so the caller can note what the
    // field held before it.
    bool key(const QString& text, uint64_t timestamp) {
        const bool fresh = keys_.isEmpty() || gap(timestamp) > kMaxGapMs;
        if (fresh) keys_.clear();
        keys_ += text;
        last_ = timestamp;
        return fresh;
    }

    // Enter at `timestamp`: the code the run of keys before it spells when
    // they came at a scanner's speed, else none. The run ends either way.
    std::optional<QString> enter(uint64_t timestamp) {
        std::optional<QString> code;
        if (keys_.size() >= kMinKeys && gap(timestamp) <= kMaxGapMs) code = keys_;
        keys_.clear();
        return code;
    }

    void clear() { keys_.clear(); }

    // One key press as it reaches the focus: Enter ends the run (`code` when
    // it was a scan); a key with text joins it (`typed`, and `fresh` when it
    // starts a new run). Shortcuts and keys without text are neither.
    struct Press {
        bool enter = false;
        std::optional<QString> code;
        bool typed = false;
        bool fresh = false;
        // A space inside a code: it must press no focused button.
        bool innerSpace = false;
    };
    Press press(const QKeyEvent& key) {
        Press p;
        if (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) {
            p.enter = true;
            p.code = enter(key.timestamp());
            if (p.code) p.code = p.code->trimmed();
            return p;
        }
        const QString text = key.text();
        if (text.isEmpty() || !text.at(0).isPrint() ||
            (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
            return p;
        p.typed = true;
        p.fresh = this->key(text, key.timestamp());
        p.innerSpace = !p.fresh && key.key() == Qt::Key_Space;
        return p;
    }

private:
    uint64_t gap(uint64_t timestamp) const { return timestamp >= last_ ? timestamp - last_ : last_ - timestamp; }

    QString keys_;  // the current run; a key after a pause starts a new one
    uint64_t last_ = 0;
};

}  // namespace bk::app::ui
