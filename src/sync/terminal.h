#pragma once

// This terminal as the records it makes name it: its sync identifier and its
// counter number ("Caja N"), which the shop chooses per terminal so that a
// receipt number names one sale shop-wide.
//
// The identity lives in two places: the installation's preferences and the
// database file (which a backup carries). The start settles one from both,
// so that preferences that cannot be written never make a new terminal, and
// a backup restored on another computer can hand its counter over.

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "data/sale.h"

namespace bk::prefs {
class Preferences;
}
namespace bk::store {
class Database;
}

namespace bk::sync {

class HardwareIdSource;

inline constexpr const char* kCounterNumberKey = "counter_number";
// Set once this terminal's counter number was chosen for the shop (turning
// sync on asks for it; a terminal that had sync on before is asked once).
inline constexpr const char* kCounterNumberChosenKey = "counter_number_chosen";
using data::kMaxCounterNumber;

struct TerminalIdentity {
    QString id;
    int counterNumber = 1;
    // Where the highest sequence it handed out is kept; none: the store alone
    // says.
    prefs::Preferences* preferences = nullptr;
};

// The counter number kept in the preferences; 1 when none was chosen.
int counterNumber(const prefs::Preferences& preferences);
// Keeps it; raises AppError (a text for the user) outside 1 to 99 or when
// it cannot be written.
void setCounterNumber(prefs::Preferences& preferences, int number);
// "Caja 2".
QString counterName(int number);
// "La Caja 2 ya la usa otra computadora del comercio".
QString counterNumberTakenText(int number);
// What to do when another computer's sales print the same counter number.
QString counterNumberSharedText(int number);

// The highest sequence of "Caja `counterNumber`" this terminal handed out, as
// its preferences keep it; 0 when none (or when what is kept is out of range).
int64_t keptCounterSequence(const prefs::Preferences& preferences, int counterNumber);
void keepCounterSequence(prefs::Preferences& preferences, int counterNumber, int64_t sequence);

// Gives the sale the next receipt number of the terminal: one more than the
// highest sequence of its counter number known anywhere (the store, pulled
// sales included, and the preferences), and names the terminal on it. Call
// inside the write transaction that stores it, so two sales never share a
// number. The new highest sequence reaches the preferences' disk before this
// returns, so before the sale commits; when it cannot, the sale is numbered
// from the store all the same and the user is told once a run (see
// setTerminalNoticeShown). Raises AppError when the counter has handed out
// its last sequence (the sale is not stored).
void stampReceiptNumber(store::Database& db, data::Sale& sale, const TerminalIdentity& terminal);

// Where a notice about this terminal found during the run goes (the start
// puts one that shows it over the window; any thread may call it). Only the
// first notice of the run is given, none when `alreadySaid` (the start
// showed one).
void setTerminalNoticeShown(std::function<void(const QString&)> show, bool alreadySaid);

// The terminal the database file names as the installation that uses it.
struct StoredTerminal {
    QString id;
    int counterNumber = 1;
    friend bool operator==(const StoredTerminal&, const StoredTerminal&) = default;
};
std::optional<StoredTerminal> storedTerminal(store::Database& db);
// Names `terminal` in the file (its own write transaction).
void keepStoredTerminal(store::Database& db, const StoredTerminal& terminal);

// What the start settled: the identity and, when the preferences could not
// be written, what to tell the user.
struct TerminalStart {
    TerminalIdentity identity;
    std::optional<QString> notice;
};
// The identity kept in the preferences when it was drawn on this computer;
// else the one the database names (the preferences were lost or cannot be
// written); else, on a copy of the installation moved to another computer or
// on a first start, a new one. A copy takes a counter number no other
// terminal the store knows uses, to be chosen again (a notice when none is
// free). Keeps the result in both places.
TerminalStart settleTerminal(prefs::Preferences& preferences, store::Database& db, HardwareIdSource& source);

// Settles this installation over the program's preferences and `db` for the
// rest of the run; gives the notice to show, if any.
std::optional<QString> settleThisTerminal(store::Database& db);
// This installation: the settled identity, or the preferences' before the
// start settled one (whose receipt numbers then come from the store alone).
TerminalIdentity thisTerminal();
// Tests put a terminal of their own in place (none: back to unsettled); gives
// the one that was in place.
std::optional<TerminalIdentity> setThisTerminalForTesting(std::optional<TerminalIdentity> terminal);

// Makes `number` the counter number of the terminal `terminalId`, kept in
// `preferences` (then in `db`, and for the rest of the run when it is this
// installation): refused with counterNumberTakenText when another
// terminal's sales in `db` use it, and with the preferences' error (nothing
// changed) when it cannot be kept.
void chooseCounterNumber(store::Database& db, prefs::Preferences& preferences, const QString& terminalId,
                         int number);
// Whether the shop chose this terminal's counter number (else it is asked).
bool counterNumberChosen(const prefs::Preferences& preferences);

// A backup about to be restored: the terminal it names, when it is not the
// terminal `here` (none for this installation's own backup or one that names
// no terminal), and the counter numbers taken: its own and those other
// terminals' sales in it use.
struct BackupTerminal {
    StoredTerminal terminal;
    std::vector<int> usedElsewhere;
    // The lowest number among the others, for a computer that keeps its own
    // identity; 0 when all are used.
    int freeCounterNumber = 1;
};
std::optional<BackupTerminal> backupOfAnotherTerminal(const QString& preparedCopy, const QString& here);
// This computer takes the place of the backup's terminal: its identity and
// counter number from the next start on, with its numbering going on from
// the copy's. Raises AppError when the preferences cannot be written (they
// keep this computer's own identity then).
void adoptBackupTerminal(prefs::Preferences& preferences, HardwareIdSource& source, const StoredTerminal& terminal);

}  // namespace bk::sync
