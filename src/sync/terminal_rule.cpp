/*
 * Decides which terminal identity a start goes on with, and which of two holders of one counter
 * number or identity gives way. The first decision takes a snapshot of what the preferences, the
 * database and the computer say, and tries the preferences' identity before the database's. The
 * second orders two holdings so that both sides, comparing the same pair, agree on who moves. The
 * functions write nothing but log lines; acting on the answer is up to the caller.
 */
#include "sync/terminal_rule.h"

#include "platform/system/log_categories.h"
#include "sync/machine_id.h"

namespace bk::sync::rule {

namespace {

QString computerText(const QString& id, const QString& system, const QStringList& hardware) {
    // One arg() call fills all three places in a single pass, so a "%2" inside an identifier is
    // not replaced again.
    return QStringLiteral("%1 on system %2 hardware [%3]")
        .arg(id.isEmpty() ? QStringLiteral("(none)") : id, system.isEmpty() ? QStringLiteral("(none)") : system,
             hardware.join(QLatin1Char(',')));
}

QString seenText(const ComputerSeen& seen) {
    return QStringLiteral("preferences name %1; database names %2; this computer is system %3 hardware [%4]; %5")
        .arg(computerText(seen.keptId, seen.keptSystem, seen.keptHardware),
             seen.stored ? computerText(seen.storedId, seen.storedSystem, seen.storedHardware) : QStringLiteral("none"),
             seen.system, seen.hardware.join(QLatin1Char(',')),
             seen.cloud ? QStringLiteral("cloud account") : QStringLiteral("no cloud account"));
}

// The order of the cases matters: a valid identity in the preferences is settled without looking
// at the database's, as Kept or, when neither system nor hardware match, as Copy. The database's
// name counts only when the preferences hold none.
TerminalDecision decided(const ComputerSeen& seen, const std::function<bool()>& replaces) {
    TerminalDecision d;
    const bool named = isTerminalId(seen.keptId);
    if (named && sameComputer(seen.keptSystem, seen.keptHardware, seen.system, seen.hardware)) {
        d.terminal = Terminal::Kept;
        // This and otherHardware are never both true: with another system, only matching hardware
        // could have led here.
        d.systemChanged = seen.keptSystem != seen.system;
        d.otherHardware = !sameHardware(seen.keptHardware, seen.hardware);
        d.reconfirm = d.otherHardware && seen.cloud;
        return d;
    }
    if (seen.stored && !named) {
        // Without a cloud account the database's name is enough. With one, the same system will do
        // unless both hardware lists are known and differ; on another system the hardware itself
        // must match.
        const bool sameAsStored = !seen.cloud ||
                                  (seen.storedSystem == seen.system && sameHardware(seen.storedHardware, seen.hardware)) ||
                                  hardwareMatches(seen.storedHardware, seen.hardware);
        if (sameAsStored) {
            d.terminal = Terminal::KeptByStore;
            return d;
        }
        d.terminal = Terminal::OtherStore;
        // The question is asked in this case alone; with no function to ask, the answer is no and
        // this computer is another counter.
        d.replaces = replaces && replaces();
        return d;
    }
    d.terminal = named ? Terminal::Copy : Terminal::New;
    return d;
}

QString choiceText(const TerminalDecision& d, const ComputerSeen& seen) {
    switch (d.terminal) {
    case Terminal::Kept: {
        QString out = QStringLiteral("stays terminal %1").arg(seen.keptId);
        if (d.systemChanged) out += QStringLiteral(": its machine-id changed, its hardware did not");
        if (d.otherHardware) out += QStringLiteral(": on other hardware, an installation of its own");
        if (d.reconfirm) out += QStringLiteral(", its number waits for the cloud again");
        return out;
    }
    case Terminal::KeptByStore:
        return QStringLiteral("stays terminal %1, the one its database names").arg(seen.storedId);
    case Terminal::OtherStore:
        return d.replaces ? QStringLiteral("a database of another computer: takes the place of terminal %1")
                                .arg(seen.storedId)
                          : QStringLiteral("a database of another computer: another counter beside terminal %1")
                                .arg(seen.storedId);
    case Terminal::Copy:
        return QStringLiteral("a copy of terminal %1's installation: a terminal of its own").arg(seen.keptId);
    case Terminal::New:
        break;
    }
    return QStringLiteral("a first start: a terminal of its own");
}

}  // namespace

// An empty list means the marks are unknown, which is no proof of other hardware, so it never
// makes a terminal confirm its number again.
bool sameHardware(const QStringList& kept, const QStringList& now) {
    if (kept.isEmpty() || now.isEmpty()) return true;
    return hardwareMatches(kept, now);
}

// Either match suffices, so a kept terminal can still be on other hardware.
bool sameComputer(const QString& keptSystem, const QStringList& keptHardware, const QString& system,
                  const QStringList& hardware) {
    return keptSystem == system || hardwareMatches(keptHardware, hardware);
}

TerminalDecision whichTerminal(const ComputerSeen& seen, const std::function<bool()>& replaces) {
    const TerminalDecision d = decided(seen, replaces);
    qCInfo(lcSync).noquote() << "terminal:" << seenText(seen) << "->" << choiceText(d, seen);
    return d;
}

// A strict order: printing beats claiming, then the earlier time, then the lower identifier.
// Printing since 900 comes before claiming since 100. Holdings equal in all three come before
// neither, so neither side yields.
bool holdsBefore(const Holding& a, const Holding& b) {
    if (a.printed != b.printed) return a.printed;
    if (a.since.micros != b.since.micros) return a.since.micros < b.since.micros;
    return a.who < b.who;
}

QString holdingText(const Holding& h) {
    return QStringLiteral("%1 %2 %3").arg(h.who.isEmpty() ? QStringLiteral("(unknown)") : h.who,
                                          h.printed ? QStringLiteral("printing since") : QStringLiteral("claiming since"),
                                          QString::number(h.since.micros));
}

bool yieldsTo(const QString& what, const Holding& theirs, const Holding& here) {
    const bool yields = holdsBefore(theirs, here);
    if (yields)
        qCInfo(lcSync).noquote() << what << "also held:" << holdingText(theirs) << "| this one" << holdingText(here)
                                 << "| this one moves";
    else
        qCDebug(lcSync).noquote() << what << "also held:" << holdingText(theirs) << "| this one keeps it:"
                                  << holdingText(here);
    return yields;
}

}  // namespace bk::sync::rule
