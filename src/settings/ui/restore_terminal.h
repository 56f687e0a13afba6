#pragma once

// Before a backup of another computer of the shop replaces the database:
// whether this computer takes that counter's place (its identity, open shift
// and numbering go on here) or stays a counter of its own with a free
// counter number.

#include <QString>
#include <qcoro/qcorotask.h>

class QWidget;

namespace bk::settings::ui {

// Asks what the checked copy `preparedCopy` needs and keeps the answer in
// the preferences; gives false when the user gave up the restore. A copy of
// this computer's own backup, or one that names no terminal, asks nothing.
// Raises AppError (the database untouched) when the answer cannot be kept.
QCoro::Task<bool> askCounterOfRestoredBackup(QWidget* parent, QString preparedCopy);

}  // namespace bk::settings::ui
