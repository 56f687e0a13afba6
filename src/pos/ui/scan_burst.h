#pragma once

// Tells the keys a barcode scanner sends from keys typed by hand, by the
// time stamps of the key events: a scanner sends the whole code and Enter a
// few milliseconds apart, while a hand needs far more between two keys.

#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

class QDialog;
class QLabel;

namespace bk::pos::ui {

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

private:
    uint64_t gap(uint64_t timestamp) const { return timestamp >= last_ ? timestamp - last_ : last_ - timestamp; }

    QString keys_;  // the current run; a key after a pause starts a new one
    uint64_t last_ = 0;
};

// Guards a dialog opened over the sale against the scanner: keys that reach
// it at a scanner's speed and end in Enter are a code, never a choice or a
// quantity. The Enter does nothing, a field gets back what it held before
// the keys, `notice` says a code was scanned and that `byHand` ("la cantidad
// se escribe a mano"), and the dialog stays open; the codes are kept for the
// caller to ring once it closes.
class ScanGuard : public QObject {
public:
    ScanGuard(QDialog* dialog, QLabel* notice, const QString& byHand);
    const QStringList& scanned() const { return scanned_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QDialog* dialog_;
    QLabel* notice_;
    QString refusal_;
    QStringList scanned_;
    ScanBurst burst_;
    QString before_;  // the focused field before the current run of keys
};

}  // namespace bk::pos::ui
