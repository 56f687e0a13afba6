#pragma once

// Whether this computer is the terminal its files name, and who of two
// computers holds a counter number: decided here only, from what the
// caller saw, with one log line for each decision (what it saw, what it
// chose). The start, the restore and the pull all ask these.

#include <functional>

#include <QString>
#include <QStringList>

#include "platform/core/instant.h"

namespace bk::sync::rule {

// Two hardware lists of one computer: one that reads no hardware never
// tells it apart.
bool sameHardware(const QStringList& kept, const QStringList& now);
// The same computer by its machine-id or by a hardware mark it kept (a
// system reinstalled, or one that makes its machine-id anew).
bool sameComputer(const QString& keptSystem, const QStringList& keptHardware, const QString& system,
                  const QStringList& hardware);

// What a start sees: this computer, and the terminal its preferences and
// its database name.
struct ComputerSeen {
    QString system;
    QStringList hardware;
    QString keptId;
    QString keptSystem;
    QStringList keptHardware;
    bool stored = false;
    QString storedId;
    QString storedSystem;
    QStringList storedHardware;
    bool cloud = false;
};

enum class Terminal {
    // The terminal the preferences name.
    Kept,
    // The one the database names: the preferences lost it (or never could
    // keep it) on that computer, or a shop without a cloud account.
    KeptByStore,
    // A database from another computer, restored here.
    OtherStore,
    // A first start.
    New,
    // Preferences copied from another computer: a terminal of its own.
    Copy,
};

struct TerminalDecision {
    Terminal terminal = Terminal::New;
    // Kept: its machine-id changed, its hardware did not.
    bool systemChanged = false;
    // Kept: other hardware (a new card, or a copy of the disk): an
    // installation of its own from now on.
    bool otherHardware = false;
    // Kept on other hardware with a cloud account: its number waits for
    // the cloud again.
    bool reconfirm = false;
    // OtherStore: told it replaces that computer's counter.
    bool replaces = false;
};

// `replaces` is asked only for a database from another computer.
TerminalDecision whichTerminal(const ComputerSeen& seen, const std::function<bool()>& replaces = {});

// Who holds a number: the one whose receipts under it came first; one with
// none yet yields to one already printed under it; a tie goes to the lower
// terminal id.
struct Holding {
    bool printed = false;
    Instant since;
    QString who;
};
bool holdsBefore(const Holding& a, const Holding& b);
QString holdingText(const Holding& h);
// Whether `here` leaves what it holds (`what`: the number or the identity)
// to `theirs`.
bool yieldsTo(const QString& what, const Holding& theirs, const Holding& here);

}  // namespace bk::sync::rule
