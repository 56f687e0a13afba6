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
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "data/sale.h"
#include "platform/core/instant.h"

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
// With a cloud account: whether the shop's cloud confirmed the counter
// number (absent on an installation from before: its chosen number counts
// as confirmed), the number published and waiting for it ("<number> <ISO
// time>"), and the first complete pull after this computer took another's
// place, which brings that terminal's earlier sales.
// A number written with no cloud account is kept unconfirmed: once the shop
// types one in, it is published and waits for the cloud like any other.
inline constexpr const char* kCounterConfirmedKey = "counter_number_confirmed";
inline constexpr const char* kCounterClaimKey = "counter_number_claim";
inline constexpr const char* kCounterInheritsKey = "counter_number_inherits";
// When it took that terminal's place (microseconds): what that terminal rang
// later is another computer's.
inline constexpr const char* kCounterInheritsUntilKey = "counter_number_inherits_until";
// Since when this installation holds its confirmed number under its
// identity (microseconds; absent from before: since always), which of two
// installations found under one identity tells the one that moves: the later.
inline constexpr const char* kCounterHeldSinceKey = "counter_number_held_since";
// Another installation took this identity after this one: the next push
// publishes this one's holding, so that one moves at its next pull; and the
// installations that did so, whose sales never move this one.
inline constexpr const char* kCounterShowHoldingKey = "counter_number_show_holding";
inline constexpr const char* kLaterHoldersKey = "counter_number_later_holders";
// The installation's own identifier on the wire, never taken from a copy.
inline constexpr const char* kInstallationIdKey = "installation_id";
// Hashes of the computer's hardware (firmware UUID, network cards), which a
// disk image does not carry.
inline constexpr const char* kTerminalHardwareKey = "terminal_hardware";
// The identities this installation rang under before another computer was
// found using them (newest last, bounded).
inline constexpr const char* kFormerTerminalIdsKey = "former_terminal_ids";
// The wire identifiers this installation had before ("<id> <micros>", newest
// last, bounded): the computer it replaced, or its own before other hardware
// made it confirm its number again. What they made up to then is its own.
inline constexpr const char* kFormerInstallationsKey = "former_installations";
// Published counter numbers travel as delete markers of sales with this
// prefix and the terminal's identifier as sync id: a peer that does not know
// them finds no sale to delete.
inline const QString kCounterClaimPrefix = QStringLiteral("counter-claim-");
using data::kMaxCounterNumber;

// A wire identifier this installation had, and until when.
struct FormerInstallation {
    QString id;
    Instant until;
    // The installation this one was copied from (its disk on other
    // hardware): what it held then is this one's, but that installation may
    // go on ringing, and its holding of the counter number is its own.
    bool copiedFrom = false;
    friend bool operator==(const FormerInstallation&, const FormerInstallation&) = default;
};

struct TerminalIdentity {
    QString id;
    int counterNumber = 1;
    // Where the highest sequence it handed out is kept; none: the store alone
    // says.
    prefs::Preferences* preferences = nullptr;
    // The installation ringing under `id` (its wire identifier); empty: `id`.
    QString installationId{};
    // The shop has a cloud account: an unconfirmed counter number gives
    // provisional receipt numbers.
    bool cloud = false;
    // Identities it rang under before (kFormerTerminalIdsKey): the shifts
    // and sales of its drawer under them are still its own.
    QStringList formerIds{};
    std::vector<FormerInstallation> formerInstallations{};
    // The preferences could not keep this identity: it lives for this run
    // only, with provisional receipt numbers when the shop has a cloud
    // account, and no number is asked.
    bool runOnly = false;

    QString installation() const { return installationId.isEmpty() ? id : installationId; }
    // Whether this installation made a record that names `terminal` and
    // `installation` (its wire identifier) and is dated `date`: one it made
    // under any identity it had, never one another computer made under a
    // shared one. A record that names no installation (from before they were
    // told apart) goes by its terminal; one that names none of either was
    // made here.
    bool madeHere(const std::optional<QString>& terminal, const std::optional<QString>& installation,
                  Instant date) const;
    // "2-7F3A": the counter number and the last group of the installation's identifier.
    QString provisionalMark() const;
    // Whether the next receipt gets a provisional number.
    bool provisional() const;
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

// Whether the shop's cloud confirmed the counter number kept in `preferences`.
bool counterNumberConfirmed(const prefs::Preferences& preferences);
// The counter number published and waiting for confirmation, with when it
// was chosen.
struct CounterClaim {
    QString terminalId;
    int number = 0;
    Instant at;
    // When it was published, if later than `at` (a holding shown again).
    Instant published{};
    // The installation that publishes it; each has a row of its own, so a
    // copy's claim never hides the original's from the cloud.
    QString installation{};
    friend bool operator==(const CounterClaim&, const CounterClaim&) = default;
};
// A claim another installation published under this terminal's identity:
// that installation, since when it holds the number, when it published it.
struct IdentityClaim {
    QString installation;
    Instant held;
    Instant published;
};
std::optional<CounterClaim> pendingCounterClaim(const prefs::Preferences& preferences, const QString& terminalId);
// The delete marker that publishes it (see kCounterClaimPrefix).
data::Sale counterClaimRow(const CounterClaim& claim);
// The claim a pulled sales row publishes, if it is one (bounded).
std::optional<CounterClaim> counterClaimIn(const QString& localId, const QString& terminalId,
                                           std::optional<int64_t> number, std::optional<Instant> at);
// The counter numbers other terminals published, as this store knows them;
// a pulled one is kept inside the page's write transaction. A store keeps
// the claims of a bounded number of terminals: a number claimed beyond them
// comes with no terminal, taken for every one.
std::vector<CounterClaim> publishedCounterNumbers(store::Database& db);
void keepPublishedCounterNumber(store::Database& db, const CounterClaim& claim);
// The lowest counter number that neither another terminal's sales nor
// another terminal's published number use, other than `besides`; 0 when
// all are.
int freeCounterNumber(store::Database& db, const QString& terminalId, int besides = 0);
// Whether another terminal's sales print `number`, or another terminal
// published it among `claims`.
bool counterNumberTaken(store::Database& db, int number, const QString& terminalId,
                        const std::vector<CounterClaim>& claims);
// Whether the cashier is to be asked for this terminal's counter number
// before the next sale: a cloud account and no number confirmed, waiting or
// chosen, and preferences that keep the answer.
bool counterNumberToAsk(const TerminalIdentity& terminal);
// The counter number to publish with the next push: the one waiting for the
// cloud, or one chosen with no cloud account (or on other hardware) and
// not confirmed since, which is published from now on.
std::optional<CounterClaim> counterClaimToPublish(const TerminalIdentity& terminal);

// A pulled sale that names this terminal and that this store did not hold,
// or that prints a number a sale of this store prints too.
struct PulledReceipt {
    QString terminalId;
    QString receipt;           // its number as printed
    std::optional<int64_t> number;
    std::optional<int64_t> sequence;
    bool provisional = false;
    QString mark;              // a provisional number's mark
    std::optional<Instant> date;
    QString installation;      // the installation that rang it; empty: none named
    bool known = false;        // the store held it already (by sync id)
    QString sharedWith;        // the local sale's number when they share one
};
// What the pull found about this terminal, kept in the store inside the
// write of the page that brought it, so that a cut between the pull and the
// settlement decides the same; the settlement reads and then forgets it.
struct PulledForSettlement {
    std::vector<PulledReceipt> receipts;
    std::vector<IdentityClaim> claims;
};
void keepPulledForSettlement(store::Database& db, const std::vector<PulledReceipt>& receipts,
                             const std::vector<IdentityClaim>& claims);
PulledForSettlement pulledForSettlement(store::Database& db);
void forgetPulledForSettlement(store::Database& db);

// What the end of a complete pull settles about this terminal: another
// computer uses its identity (it takes a new one and a free number), or its
// published number is confirmed or refused. Gives what to say over the
// window, if anything.
struct CounterSettlement {
    std::optional<QString> notice;
    bool identityChanged = false;
    bool confirmed = false;
    bool refused = false;
};
// `complete`: the pull reached the end of what the cloud holds. Of two
// installations under one identity (`claims`: those the pull brought) the
// one that took it later moves; the other publishes its holding.
CounterSettlement settleCounterAfterPull(store::Database& db, TerminalIdentity& terminal,
                                         const std::vector<PulledReceipt>& pulled, bool claimPublished,
                                         bool complete = true, const std::vector<IdentityClaim>& claims = {});

// Where a notice about this terminal found during the run goes (the start
// puts one that shows it over the window; any thread may call it). Only the
// first notice of the run is given, none when `alreadySaid` (the start
// showed one).
void setTerminalNoticeShown(std::function<void(const QString&)> show, bool alreadySaid);

// The terminal the database file names as the installation that uses it.
struct StoredTerminal {
    QString id;
    int counterNumber = 1;
    // The computer it was named on (machineIdFrom) and its hardware marks
    // (hardwareMarksFrom); empty in files from before.
    QString computer{};
    QStringList hardware{};
    // The installation that rang under it (its wire identifier); empty in
    // files from before.
    QString installation{};
    // The installations it had before (kFormerInstallationsKey), so that a
    // computer that takes its place inherits every one, as its drawer
    // counted them; none leaves those the file holds as they are.
    std::vector<FormerInstallation> installations{};
    friend bool operator==(const StoredTerminal&, const StoredTerminal&) = default;
};
std::optional<StoredTerminal> storedTerminal(store::Database& db);
// Names `terminal` in the file (inside the caller's write transaction, or
// in one of its own).
void keepStoredTerminal(store::Database& db, const StoredTerminal& terminal);

// What the start settled: the identity and, when the preferences could not
// be written, what to tell the user.
struct TerminalStart {
    TerminalIdentity identity;
    std::optional<QString> notice;
};
// The identity kept in the preferences when it was drawn on this computer's
// system (its machine-id), whatever its network cards do; else the one the
// database names (the preferences were lost or cannot be written); else, on
// a copy of the installation moved to another computer or on a first start,
// a new one. A copy takes a counter number no other terminal the store knows
// uses, to be chosen again (a notice when none is free). Keeps the result in
// both places.
//
// Hardware marks other than those kept change no identity: the counter keeps
// it, its number and its open shift, and takes a wire identifier of its own;
// with a cloud account it waits for the cloud to confirm its number again (a
// copy of the disk is found by the original's sales and moves).
//
// Preferences that cannot keep what the identity needs make it one for this
// run only (TerminalIdentity::runOnly), with the notice to show.
//
// When the preferences hold no identity of this computer and the database
// names a terminal of another one, a shop with a cloud account is asked
// (`replaces`: true when this computer takes that terminal's place, false
// when it is another counter; none asks nothing and it is another counter);
// preferences that cannot keep the answer never make it that terminal.
using ReplacesQuestion = std::function<bool(const StoredTerminal&)>;
TerminalStart settleTerminal(prefs::Preferences& preferences, store::Database& db, HardwareIdSource& source,
                             bool cloud = false, const ReplacesQuestion& replaces = {});

// Settles this installation over the program's preferences and `db` for the
// rest of the run; gives the notice to show, if any. `source`: the
// computer's own hardware when none.
std::optional<QString> settleThisTerminal(store::Database& db, const ReplacesQuestion& replaces = {},
                                          HardwareIdSource* source = nullptr);
// Whether the shop has a cloud account (tests put their own answer in place).
bool cloudAccountInUse();
void setCloudAccountInUseForTesting(std::function<bool()> inUse);
// Shows a notice over the window at once (every time, unlike the notice of
// setTerminalNoticeShown); nothing before the start put a window in place.
void sayOverWindow(const QString& notice);
// This installation: the settled identity, or the preferences' before the
// start settled one (whose receipt numbers then come from the store alone).
TerminalIdentity thisTerminal();
// Grows each time this installation takes another identity during the run.
int thisTerminalGeneration();
// Tests put a terminal of their own in place (none: back to unsettled); gives
// the one that was in place.
std::optional<TerminalIdentity> setThisTerminalForTesting(std::optional<TerminalIdentity> terminal);

// Makes `number` the counter number of the terminal `terminalId`, kept in
// `preferences` (then in `db`, and for the rest of the run when it is this
// installation): refused with counterNumberTakenText when another
// terminal's sales in `db` use it, and with the preferences' error (nothing
// changed) when it cannot be kept.
// With `cloud` the number is published and numbers receipts once the shop's
// cloud confirms it (refused too when another terminal published it).
void chooseCounterNumber(store::Database& db, prefs::Preferences& preferences, const QString& terminalId,
                         int number, bool cloud = false);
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
// With `current` (the store the copy replaces), the numbers its other
// terminals' sales or published numbers use count as taken too: counters
// that joined after the copy was made.
std::optional<BackupTerminal> backupOfAnotherTerminal(const QString& preparedCopy, const QString& here,
                                                      store::Database* current = nullptr);
// This computer takes the place of the backup's terminal: its identity and
// counter number from the next start on, with its numbering going on from
// the copy's. Raises AppError when the preferences cannot be written (they
// keep this computer's own identity then).
// Its number waits for the cloud's confirmation (with `cloud` published now,
// else once the shop types its account in), which comes after a pull has
// brought what the replaced computer rang until now; its drawer counts that
// too.
void adoptBackupTerminal(prefs::Preferences& preferences, HardwareIdSource& source, const StoredTerminal& terminal,
                         bool cloud = false);
// A counter number of this computer's own: with `cloud`, published and
// waiting for confirmation (see chooseCounterNumber); without, unconfirmed
// until the shop has a cloud account to confirm it.
void setCounterNumber(prefs::Preferences& preferences, int number, bool cloud);

}  // namespace bk::sync
