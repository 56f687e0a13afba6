#include "platform/state/change_notes.h"

namespace bk::state {

ChangeNotes::ChangeNotes(Scheduler& scheduler, QObject* parent)
    : QObject(parent),
      catalog_(scheduler, catalogDelayMs, [this] { emit catalogSyncDue(); }),
      sync_(scheduler, syncDelayMs, [this] { emit syncDue(lastReason_); }) {}

void ChangeNotes::notifyDataChanged(const QString& reason, Collections touched,
                                    std::map<Collection, QList<qint64>> ids) {
    catalog_.trigger();
    requestSync(reason, touched, std::move(ids));
}

void ChangeNotes::requestSync(const QString& reason, Collections touched, std::map<Collection, QList<qint64>> ids) {
    requestSync(reason);
    announce(reason, touched, std::move(ids));
}

void ChangeNotes::requestSync(const QString& reason, bool immediate) {
    lastReason_ = reason;
    emit noted(reason);
    if (immediate) sync_.fireNow();
    else sync_.trigger();
}

void ChangeNotes::announce(const QString& reason, Collections touched, std::map<Collection, QList<qint64>> ids) {
    if (!touched) return;
    emit dataChanged(DataChange{reason, touched, std::move(ids)});
}

ChangeNotes& ChangeNotes::instance() {
    static ChangeNotes notes;
    return notes;
}

}  // namespace bk::state
