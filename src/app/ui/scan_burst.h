#pragma once

// Tells the keys a barcode scanner sends from keys typed by hand, in one
// place for every window. A scan is a run of keys ending in Enter whose
// average time per key is a scanner's for its length: a short code comes
// within a few milliseconds a key, a long one may come at a wireless
// scanner's or a remote desktop's 60 to 80 ms a key with one pause inside.
// A short entry typed fast is still a hand's. In a number field the shape
// decides as well: seven or more digits, or a product's barcode, is a code.

#include <QKeyEvent>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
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

    // Whether `keys` characters, with `gaps` between them and Enter (one gap
    // per key: after each one), came at a scanner's pace.
    static bool scannerPace(int keys, std::vector<uint64_t> gaps);
    // Seven or more digits with no separator: a code, never an amount.
    static bool codeShaped(const QString& entry);

    // A key with text at `timestamp` (the event's, in milliseconds). Returns
    // true when it starts a new run.
    bool key(const QString& text, uint64_t timestamp);
    // Enter at `timestamp`: the code the run spells when it came at a
    // scanner's pace, else none. The run ends either way.
    std::optional<QString> enter(uint64_t timestamp);
    // What enter() would give, leaving the run as it is.
    std::optional<QString> spells(uint64_t timestamp) const;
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
    Press press(const QKeyEvent& key);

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
    // a product's barcode, `addedTo` ends "El código se agrega ..." ("al
    // ticket"). It stops taking them once `screen` is gone.
    struct Counter {
        QPointer<QWidget> screen;
        QPointer<QLineEdit> entry;  // where its scans are typed
        std::function<void(QStringList)> ring;
        std::function<bool(const QString&)> knownCode;
        QString addedTo;
    };
    void addCounter(Counter counter);

    // A key handed on to another widget (to the sale's search): read once.
    static void forwardKey(QWidget* to, const QKeyEvent& key);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ScanWatch();
    friend class ScanGuard;
    struct Snapshot {
        QPointer<QWidget> widget;
        QString text;
        int index = -1;
    };
    using Snapshots = std::vector<Snapshot>;
    void addGuard(ScanGuard* guard);
    const Counter* counterFor(const QWidget* widget) const;
    QWidget* overCounter(const Counter& counter, const QWidget* receiver) const;
    ScanGuard* guardOf(const QWidget* widget) const;
    // A field whose keys and Enter go on as typed (it takes codes itself).
    bool leftAlone(const QWidget* widget) const;
    static void remember(Snapshots& into, QWidget* widget);
    static void restore(const Snapshots& from);
    // Codes scanned while `window` was over the counter: said there and
    // rung (or passed to the window under it) once it closes.
    void hold(QWidget* window, const QStringList& codes, QPointer<QWidget> counterScreen);
    void handOver(QWidget* window, QStringList codes, QPointer<QWidget> counterScreen);
    void release(const QObject* window);
    void sayIn(QWidget* window, const QString& code, const Counter* counter);
    bool onKey(QWidget* receiver, QKeyEvent* key);

    ScanBurst burst_;
    Snapshots run_, entry_;  // widgets the current run / entry typed into
    std::vector<Counter> counters_;
    QList<QPointer<ScanGuard>> guards_;
    struct Held {
        const QObject* key;  // the window, also once it is being deleted
        QPointer<QWidget> window;
        QStringList codes;
        QPointer<QWidget> counterScreen;
    };
    std::vector<Held> held_;
    const QEvent* lastEvent_ = nullptr;
    uint64_t lastStamp_ = 0;
    int lastKey_ = 0;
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
    // The whole line said for a code (%1).
    void setRefusal(const QString& refusal) { refusal_ = refusal; }
    // A field that takes scanned codes of its own (a voucher's): its keys
    // and Enter go on as typed.
    void leaveAlone(QWidget* field) { free_.insert(field); }
    bool leavesAlone(const QWidget* field) const { return free_.contains(field); }
    // The codes go to the counter under the window once it closes.
    void handOverOnClose();
    // Instead of the notice: what a code does here (the receipt gives way).
    void onCode(std::function<void(const QString&)> take) { take_ = std::move(take); }

    void take(const QString& code, const QString& addedTo);

private:
    QWidget* window_;
    QLabel* notice_;
    QString byHand_, refusal_;
    QStringList scanned_;
    QSet<const QObject*> free_;
    std::function<void(const QString&)> take_;
};

}  // namespace bk::app::ui
