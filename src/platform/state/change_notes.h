#pragma once

// The note every business write sends after its transaction commits. A
// change to sales, quotes, products or stock restarts the 2 s web-store
// catalog timer and asks for a sync; other records only ask for a sync. The
// sync request is debounced by 500 ms (a forced one skips the wait). The
// cloud sync and the web store connect to the signals.

#include <QObject>

#include "platform/state/scheduler.h"

namespace bk::state {

class ChangeNotes : public QObject {
    Q_OBJECT
public:
    static constexpr int catalogDelayMs = 2000;
    static constexpr int syncDelayMs = 500;

    explicit ChangeNotes(Scheduler& scheduler = QtScheduler::instance(), QObject* parent = nullptr);

    // Sales, quotes, products and stock.
    void notifyDataChanged(const QString& reason);
    // Every other synchronised record.
    void requestSync(const QString& reason, bool immediate = false);

    QString lastReason() const { return lastReason_; }

    static ChangeNotes& instance();

signals:
    // The catalog push to the web store is due (2 s after the last change).
    void catalogSyncDue();
    // A sync cycle is due (500 ms after the last request, or at once).
    void syncDue(const QString& reason);
    // Every note as it is sent, before any debounce.
    void noted(const QString& reason);

private:
    Debouncer catalog_;
    Debouncer sync_;
    QString lastReason_;
};

}  // namespace bk::state
