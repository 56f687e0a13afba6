#pragma once

// Change notes on a fake scheduler, with every reason noted kept in order.

#include <QObject>
#include <QString>
#include <vector>

#include "platform/state/change_notes.h"
#include "platform/state/scheduler.h"

namespace bk::test {

struct RecordedNotes {
    RecordedNotes() {
        QObject::connect(&notes, &state::ChangeNotes::noted, [this](const QString& r) { noted.push_back(r); });
    }

    state::FakeScheduler scheduler;
    state::ChangeNotes notes{scheduler};
    std::vector<QString> noted;
};

}  // namespace bk::test
