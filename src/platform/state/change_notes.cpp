#include "platform/state/change_notes.h"

namespace bk::state {

ChangeNotes::ChangeNotes(Scheduler& scheduler, QObject* parent)
    : QObject(parent),
      catalog_(scheduler, catalogDelayMs, [this] { emit catalogSyncDue(); }),
      sync_(scheduler, syncDelayMs, [this] { emit syncDue(lastReason_); }) {}

void ChangeNotes::notifyDataChanged(const QString& reason) {
    catalog_.trigger();
    requestSync(reason);
}

void ChangeNotes::requestSync(const QString& reason, bool immediate) {
    lastReason_ = reason;
    emit noted(reason);
    if (immediate) sync_.fireNow();
    else sync_.trigger();
}

ChangeNotes& ChangeNotes::instance() {
    static ChangeNotes notes;
    return notes;
}

}  // namespace bk::state
