#pragma once

// A fresh store for each input, in memory-backed temporary space, and the
// promise every reader that stores makes: what it stored reads back, and
// each amount and quantity is finite and within the bounds.

#include <QTemporaryDir>
#include <memory>

#include "platform/state/change_notes.h"
#include "platform/state/scheduler.h"
#include "platform/store/database.h"
#include "support/own_preferences.h"

namespace bk::sales {
class SalesService;
}

namespace bk::fuzz {

struct FreshStore {
    FreshStore();
    // A sales service that may do everything, over this store and its notes.
    std::shared_ptr<sales::SalesService> salesService();
    QTemporaryDir dir;
    // What the services read of the installation stays in the scratch folder.
    test::OwnPreferences preferences{dir.filePath(QStringLiteral("preferencias.ini"))};
    test::OwnTerminal terminal;
    std::unique_ptr<store::Database> db;
    state::FakeScheduler scheduler;
    state::ChangeNotes notes{scheduler};
};

// Reads back every product, sale, client, supplier and stock movement and
// checks their amounts and quantities, and that every date they hold falls
// in the readable years (none wrapped, none from a far year).
void checkStoredNumbers(store::Database& db, const std::string& input);

}  // namespace bk::fuzz
