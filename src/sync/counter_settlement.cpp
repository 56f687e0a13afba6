// What the end of a complete pull settles about this terminal: whether
// another computer rings under its identity, and whether the shop's cloud
// confirms its published counter number.

#include <algorithm>
#include <limits>

#include "platform/core/errors.h"
#include "platform/prefs/preferences.h"
#include "platform/store/database.h"
#include "platform/system/log_categories.h"
#include "sync/machine_id.h"
#include "sync/terminal.h"
#include "sync/terminal_parts.h"

namespace bk::sync {

using namespace detail;

CounterSettlement settleCounterAfterPull(store::Database& db, TerminalIdentity& terminal,
                                         const std::vector<PulledReceipt>& pulled, bool claimPublished,
                                         bool complete, const std::vector<IdentityClaim>& claims) {
    CounterSettlement out;
    if (!terminal.preferences) return out;
    prefs::Preferences& preferences = *terminal.preferences;
    const QString laterKey = QString::fromLatin1(kLaterHoldersKey);
    const QString showKey = QString::fromLatin1(kCounterShowHoldingKey);
    // The holding this cycle's push published reached the cloud.
    if (claimPublished && counterNumberConfirmed(preferences) && preferences.getBool(showKey, false))
        preferences.setBool(showKey, false);
    // Of two installations under this identity, the one that holds it
    // later moves: a confirmed one since it took it, a waiting one since it
    // published its claim, one with no number after every other.
    const std::optional<CounterClaim> pending = pendingCounterClaim(preferences, terminal.id);
    const bool confirmedHere = counterNumberConfirmed(preferences);
    const Instant mine = confirmedHere ? counterHeldSince(preferences)
                         : pending    ? pending->at
                                      : Instant::fromMicros(std::numeric_limits<int64_t>::max());
    QStringList later = preferences.getStringList(laterKey).value_or(QStringList()).mid(0, kMaxFormerIds);
    const qsizetype laterBefore = later.size();
    QString earlier;
    for (const IdentityClaim& c : claims) {
        // Its own, or one of what it took over published before it did.
        if (c.installation.isEmpty() || terminal.madeHere(terminal.id, c.installation, c.published)) continue;
        if (c.held.micros < mine.micros || (c.held == mine && c.installation < terminal.installation()))
            earlier = c.installation;
        else if (!later.contains(c.installation))
            later << c.installation;
    }
    later = later.mid(std::max<qsizetype>(0, later.size() - kMaxFormerIds));
    const bool inherits = preferences.getBool(QString::fromLatin1(kCounterInheritsKey), false);
    // From an earlier version: everything the first pull brings.
    const std::optional<qint64> inheritsUntil = preferences.getInt(QString::fromLatin1(kCounterInheritsUntilKey));
    const bool waiting = terminal.provisional();
    // Another computer rings under this identity: a sale this installation
    // never rang (one the first pull after taking a terminal's place brings
    // was that terminal's, when rung before it took it), or a number it gave
    // another sale.
    // A sale it rang that its store lost (a restore of its own older copy)
    // carries a number it handed out: its own mark, a sequence it kept.
    const QString ownMarkEnd = QLatin1Char('-') + terminal.installation().right(4).toUpper();
    const auto handedOut = [&](const PulledReceipt& r) {
        if (!r.sequence) return false;
        if (r.provisional) {
            const qint64 kept = preferences.getInt(markSequenceKey(r.mark)).value_or(0);
            return r.mark.endsWith(ownMarkEnd) && *r.sequence <= kept;
        }
        return r.number && *r.sequence <= keptCounterSequence(preferences, int(*r.number));
    };
    const auto inherited = [&](const PulledReceipt& r) {
        return inherits && (!inheritsUntil || !r.date || r.date->micros <= *inheritsUntil);
    };
    // A computer that shares this identity and waits for the cloud to
    // confirm its number (a copy of this disk, a computer told it replaces
    // this one) is the one that moves: it finds this counter's sales.
    const auto newcomer = [&](const PulledReceipt& r) {
        return !waiting && r.provisional && !r.mark.endsWith(ownMarkEnd);
    };
    // One that took this identity after this installation moves when it
    // sees this one's holding: what it rang moves nothing here.
    const auto laterHolder = [&](const PulledReceipt& r) { return !r.installation.isEmpty() && later.contains(r.installation); };
    QStringList shared;
    for (const PulledReceipt& r : pulled) {
        if (laterHolder(r)) continue;
        const bool neverRang =
            r.terminalId == terminal.id && !r.known && !inherited(r) && !handedOut(r) && !newcomer(r);
        if (!r.sharedWith.isEmpty() || neverRang) shared << r.receipt;
    }
    shared.removeDuplicates();
    if (!shared.isEmpty() || !earlier.isEmpty()) {
        const QString before = counterName(terminal.counterNumber);
        const QString fresh = drawnTerminalId();
        const int free = std::max(1, freeCounterNumber(db, fresh));
        QStringList former = formerIdsIn(preferences);
        former.removeAll(terminal.id);
        former << terminal.id;
        former = former.mid(std::max<qsizetype>(0, former.size() - kMaxFormerIds));
        bool switched = false;
        const auto switchOver = [&] {
            preferences.setValues({{QString::fromLatin1(kTerminalIdKey), fresh},
                                   {QString::fromLatin1(kFormerTerminalIdsKey), former},
                                   {QString::fromLatin1(kCounterNumberKey), free},
                                   {QString::fromLatin1(kCounterNumberChosenKey), false},
                                   {QString::fromLatin1(kCounterConfirmedKey), false},
                                   {QString::fromLatin1(kCounterInheritsKey), false},
                                   {QString::fromLatin1(kCounterClaimKey), QString()},
                                   {QString::fromLatin1(kCounterHeldSinceKey), qint64(0)},
                                   {showKey, false},
                                   {laterKey, QStringList()}});
            switched = true;
            terminal.id = fresh;
            terminal.counterNumber = free;
            terminal.formerIds = former;
            std::lock_guard lock(terminalMutex());
            if (settled() && settled()->preferences == &preferences) {
                settled()->id = fresh;
                settled()->counterNumber = free;
                settled()->formerIds = former;
                ++generation();
            }
        };
        // In one write with the store: a sale committing meanwhile takes,
        // inside its own write, the identity before or the one after.
        try {
            db.write([&] {
                const std::optional<StoredTerminal> stored = storedTerminal(db);
                keepStoredTerminal(db, {fresh, free, stored ? stored->computer : QString(),
                                        stored ? stored->hardware : QStringList(), terminal.installation()});
                switchOver();
            });
        } catch (const store::DatabaseError& e) {
            // The preferences say which terminal this is; the file follows at the next start.
            qCWarning(lcSync).noquote() << "new terminal not kept in the database:" << errorText(e);
            if (!switched) switchOver();
        }
        out.identityChanged = true;
        if (shared.isEmpty()) {
            out.notice = QStringLiteral("Otra computadora del comercio es la %1 desde antes que esta.\n\nPara que los "
                                        "comprobantes no se repitan, esta computadora pasa a ser otra caja. Antes de "
                                        "la próxima venta elegí su número de caja; hasta que la nube lo confirme, sus "
                                        "comprobantes llevan un número provisorio.")
                             .arg(before);
            return out;
        }
        out.notice = QStringLiteral("Otra computadora del comercio imprime los mismos números de comprobante que "
                                    "esta caja (la %1): %2.\n\nPara que no se repitan más, esta computadora pasa a "
                                    "ser otra caja. Antes de la próxima venta elegí su número de caja; hasta que la "
                                    "nube lo confirme, sus comprobantes llevan un número provisorio.")
                         .arg(before, shared.mid(0, 10).join(QStringLiteral(", ")));
        return out;
    }
    if (later.size() != laterBefore) {
        // Shown with the next push, so that installation moves at its next pull.
        preferences.setValues({{laterKey, later}, {showKey, true}});
    }
    if (inherits && complete) preferences.setBool(QString::fromLatin1(kCounterInheritsKey), false);
    // The published number: confirmed once it reached the cloud and a pull
    // after that finds no other terminal publishing or printing it. Each
    // terminal publishes before it pulls, so of two that chose one number
    // at once at least the later one sees the other's: it never prints for
    // both (both may have to choose again).
    const std::optional<CounterClaim>& claim = pending;
    if (!claim || !claimPublished) return out;
    if (!counterNumberTaken(db, claim->number, terminal.id, publishedCounterNumbers(db))) {
        preferences.setValues({{QString::fromLatin1(kCounterConfirmedKey), true},
                               {QString::fromLatin1(kCounterClaimKey), QString()},
                               {QString::fromLatin1(kCounterHeldSinceKey), qint64(claim->at.micros)}});
        out.confirmed = true;
    } else {
        // Asked again before the next sale.
        preferences.setValues({{QString::fromLatin1(kCounterClaimKey), QString()},
                               {QString::fromLatin1(kCounterNumberChosenKey), false}});
        out.refused = true;
        out.notice = QStringLiteral("%1: elegí otro número de caja para esta computadora antes de la próxima venta.")
                         .arg(counterNumberTakenText(claim->number));
    }
    return out;
}

}  // namespace bk::sync
