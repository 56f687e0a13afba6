#pragma once

// The counter number asked where the cashier works: before the first sale of
// a terminal whose shop has a cloud account and no number confirmed or
// waiting for the cloud's answer.

#include <QString>
#include <qcoro/qcorotask.h>

class QWidget;

namespace bk::store {
class Database;
}
namespace bk::prefs {
class Preferences;
}

namespace bk::sync {
struct TerminalIdentity;
}

namespace bk::sync::ui {

// Asks for the number when it is due ("bkCounterQuestion"), prefilled with
// the lowest one neither sales nor published numbers use, and publishes the
// one chosen. The sale goes on in any case: until the cloud confirms a
// number its receipts are provisional.
QCoro::Task<void> askCounterNumberBeforeSale(QWidget* parent, store::Database& db, prefs::Preferences& preferences,
                                             TerminalIdentity terminal);
// The same for this installation (the program's database, preferences and terminal).
QCoro::Task<void> askThisCounterNumberBeforeSale(QWidget* parent);

}  // namespace bk::sync::ui
