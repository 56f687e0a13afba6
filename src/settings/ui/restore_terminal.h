#pragma once

// Before a backup of another computer of the shop replaces the database:
// whether this computer takes that counter's place (its identity, open shift
// and numbering go on here) or stays a counter of its own with a free
// counter number.

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

#include "sync/terminal.h"

class QWidget;

namespace bk::settings::ui {

// What the user answered for a copy of another computer: this one takes
// that terminal's place, or keeps its own identity with a free number;
// neither for a copy that asks nothing.
struct RestoredCounter {
    std::optional<sync::StoredTerminal> takesPlaceOf;
    std::optional<int> ownNumber;
};

// Asks what the checked copy `preparedCopy` needs, writing nothing; none when
// the user gave up the restore. A copy of this computer's own backup, or one
// that names no terminal, asks nothing.
QCoro::Task<std::optional<RestoredCounter>> askCounterOfRestoredBackup(QWidget* parent, QString preparedCopy);
// Keeps the answer in the program's preferences: only once the copy has
// replaced the database, so a refused restore leaves this computer as it
// was. Raises AppError when they cannot be written (nothing kept).
void keepCounterOfRestoredBackup(const RestoredCounter& answer);

}  // namespace bk::settings::ui
