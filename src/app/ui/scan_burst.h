#pragma once

// Tells the keys a barcode scanner sends from keys typed by hand, in one
// place for every window. A scan is a run of keys ending in Enter: at a
// scanner's pace (a scanner set to 25 ms a key or faster, from two keys on)
// whatever it spells; or, from eight keys on, at up to a slow wireless
// scanner's or a remote desktop's 60 to 80 ms a key with one pause inside,
// only when it spells one of the shop's own codes. Nothing is a code by its
// digits or its shape: amounts reach millions and DNIs are typed by hand.

#include <QAbstractNativeEventFilter>
#include <QKeyEvent>
#include <QObject>
#include <QPointer>
#include <QElapsedTimer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

class QDialog;
class QLabel;
class QLineEdit;

namespace bk::app::ui {

// A field that takes a scanned code as its text (a product's barcode in its
// form): the reader leaves its keys and Enter alone, whatever is under it.
inline constexpr const char* kTakesCodesProperty = "bkTakesCodes";

class ScanBurst {
public:
    // A key this long after the one before is no scanner's: it starts a new
    // run (a pause inside a scan is far shorter).
    static constexpr uint64_t kRunBreakMs = 300;
    // One key before Enter is no code.
    static constexpr int kMinKeys = 2;
    // No hand keeps this average a key, however short the run. The window
    // system stamps keys in whole milliseconds, so a scanner set to 25 ms a
    // key arrives at 24 to 27: the limit sits midway between that and a fast
    // hand's 50 ms, with room both ways.
    static constexpr uint64_t kScannerAverageMs = 38;
    // A slower run may be a scan from this many keys on, when it spells a
    // code of the shop: a wireless scanner's buffer or a remote desktop.
    static constexpr int kSlowScanMinKeys = 8;
    static constexpr uint64_t kSlowScanAverageMs = 90;
    // In a slow scan no key but the one pause comes slower than this.
    static constexpr uint64_t kSlowScanKeyMs = 150;

    // Whether what a run spells is one of the shop's codes.
    using KnownCode = std::function<bool(const QString&)>;

    enum class Pace { hand, slowScanner, scanner };
    // The pace of `keys` characters, with `gaps` between them and Enter (one
    // gap per key: after each one).
    static Pace pace(int keys, std::vector<uint64_t> gaps);

    // A key with text at `timestamp` (the event's, in milliseconds). Returns
    // true when it starts a new run.
    bool key(const QString& text, uint64_t timestamp);
    // Enter at `timestamp`: the code the run spells when it was a scan, else
    // none. The run ends either way.
    std::optional<QString> enter(uint64_t timestamp, const KnownCode& known = {});
    // What enter() would give, leaving the run as it is.
    std::optional<QString> spells(uint64_t timestamp, const KnownCode& known = {}) const;
    void clear();

    // One key press: Enter ends the run (`code` when it was a scan); a key
    // with text joins it (`typed`, and `fresh` when it starts a new run).
    // Shortcuts and keys without text are neither.
    struct Press {
        bool enter = false;
        std::optional<QString> code;
        bool typed = false;
        bool fresh = false;
        // A space inside a code: it must press no focused button.
        bool innerSpace = false;
    };
    Press press(const QKeyEvent& key, const KnownCode& known = {});

private:
    QString keys_;
    std::vector<uint64_t> gaps_;  // after each key but the last
    uint64_t last_ = 0;
    bool untimed_ = false;
};

class ScanGuard;

// The one reader of a scanner's keys, for the whole application: it follows
// every run of keys whoever receives them (a window opening in the middle of
// a scan takes the rest of its keys), and at a scan's Enter hands the code to
// the screen that takes codes (the sale, the purchase) or to the window over
// it, which chooses, types and confirms nothing with it.
class ScanWatch : public QObject {
public:
    static ScanWatch& instance();

    // A screen that takes scanned codes: `ring` adds them, `knownCode` tells
    // a code it can ring, `addedTo` ends "El código se agrega ..." ("al
    // ticket"). It stops taking them once `screen` is gone.
    struct Counter {
        QPointer<QWidget> screen;
        QPointer<QLineEdit> entry;  // where its scans are typed
        std::function<void(QStringList)> ring;
        ScanBurst::KnownCode knownCode;
        QString addedTo;
    };
    void addCounter(Counter counter);

    // A key handed on to another widget (to the sale's search): read once.
    static void forwardKey(QWidget* to, const QKeyEvent& key);

    // Resumes once no key has come for a run break: a window a scan opens
    // waits for the rest of the scanner's burst, which the window system
    // would otherwise drop while the window takes the focus. At once where
    // those keys are caught and given to the window (on X).
    QCoro::Task<void> afterTheKeys();
    // Resumes once the codes held by windows that closed before the call
    // have been handed on (rung, or given to the window still over the
    // counter): what opens next sees the counter with them.
    QCoro::Task<void> afterHandOvers();
    // The items `queue` gained until the keys stopped, split off it: what a
    // window a scan opens is to say and hand back. None once `owner` is gone.
    template <typename Item>
    QCoro::Task<std::optional<QList<Item>>> queuedUntilTheKeysStop(QPointer<QObject> owner, QList<Item>* queue) {
        const qsizetype before = queue->size();
        co_await afterTheKeys();
        if (!owner) co_return std::nullopt;
        // Another split meanwhile may have taken some of ours already.
        const qsizetype from = std::min(before, queue->size());
        QList<Item> meanwhile = queue->mid(from);
        queue->resize(from);
        co_return meanwhile;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ScanWatch();
    friend class ScanGuard;
    // What a field held before a run typed into it.
    struct Snapshot {
        QPointer<QWidget> widget;
        QVariant value;
    };
    using Snapshots = std::vector<Snapshot>;
    void addGuard(ScanGuard* guard);
    const Counter* counterFor(const QWidget* widget) const;
    QWidget* overCounter(const Counter& counter, const QWidget* receiver) const;
    ScanGuard* guardOf(const QWidget* widget) const;
    // A field whose keys and Enter go on as typed (it takes codes itself).
    bool leftAlone(const QWidget* widget) const;
    static void remember(Snapshots& into, QWidget* receiver);
    static void restore(const Snapshots& from);
    ScanBurst::KnownCode knownFor(const QWidget* widget) const;
    // Codes scanned while `window` was over the counter: said there and
    // rung (or passed to the window under it) once it closes.
    void hold(QWidget* window, const QStringList& codes, QPointer<QWidget> counterScreen);
    void handOver(QWidget* window, QStringList codes, QPointer<QWidget> counterScreen);
    void release(const QObject* window);
    void sayIn(QWidget* window, const QString& code, const Counter* counter);
    bool onKey(QWidget* receiver, QKeyEvent* key);

    ScanBurst burst_;
    Snapshots run_;  // fields the current run typed into
    std::vector<Counter> counters_;
    QList<QPointer<ScanGuard>> guards_;
    struct Held {
        const QObject* key;  // the window, also once it is being deleted
        QPointer<QWidget> window;
        QStringList codes;
        QPointer<QWidget> counterScreen;
    };
    std::vector<Held> held_;
    int handingOver_ = 0;  // released, not yet handed on
    const QEvent* lastEvent_ = nullptr;  // only compared, never read: it may be gone
    QPointer<QWidget> lastReader_;       // the widget it was last at
    uint64_t lastStamp_ = 0;
    int lastKey_ = 0;
    QElapsedTimer sinceKey_;  // since the last key
    bool enterTaken_ = false;  // the last key was a scan's Enter, kept from its window
    // The keys the window system sends to a window a modal one blocks.
    std::unique_ptr<QAbstractNativeEventFilter> blockedKeys_;
    static bool forwarding_;
};

// A window over a counter that says so itself: a code scanned into it
// chooses, types and confirms nothing; `notice` says a code was scanned and
// that `byHand` ("la cantidad se escribe a mano"), and the window stays. The
// codes are kept for the caller to ring once it closes, or rung by the
// counter when the guard hands them over.
class ScanGuard : public QObject {
public:
    ScanGuard(QWidget* window, QLabel* notice, const QString& byHand);
    QWidget* window() const { return window_; }
    const QStringList& scanned() const { return scanned_; }
    // A field that takes scanned codes of its own (a voucher's): its keys
    // and Enter go on as typed.
    void leaveAlone(QWidget* field) { free_.insert(field); }
    bool leavesAlone(const QWidget* field) const { return free_.contains(field); }
    // The codes go to the counter under the window once it closes.
    void handOverOnClose();
    // Instead of the notice: what a code does here (the receipt gives way).
    void onCode(std::function<void(const QString&)> take) { take_ = std::move(take); }

    void take(const QString& code, const QString& addedTo);
    // Codes scanned after what opened the window, before it showed: said
    // and kept as if scanned into it, to be added to `addedTo` (by default
    // the counter's the window opens over).
    void takeWaiting(const QStringList& codes, std::optional<QString> addedTo = std::nullopt);

private:
    QWidget* window_;
    QLabel* notice_;
    QString byHand_;
    QStringList scanned_;
    QSet<const QObject*> free_;
    std::function<void(const QString&)> take_;
};

}  // namespace bk::app::ui
