// What the end of a complete pull settles about this terminal: whether
// another computer rings under its identity, and whether the shop's cloud
// confirms its published counter number.

#include <algorithm>
#include <limits>
#include <map>
#include <mutex>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "data/records.h"
#include "platform/core/errors.h"
#include "platform/prefs/preferences.h"
#include "platform/store/database.h"
#include "platform/system/log_categories.h"
#include "sync/machine_id.h"
#include "sync/terminal.h"
#include "sync/terminal_parts.h"
#include "sync/terminal_rule.h"

namespace bk::sync {

using namespace detail;

namespace {

// What pulled pages found and the settlement has not read yet: one JSON entry.
const QString kPulledMarks = QStringLiteral("counter_pulled");
constexpr size_t kMaxPulledReceipts = 1000;
constexpr size_t kMaxPulledClaims = 100;

QJsonValue optionalInt(const std::optional<int64_t>& v) { return v ? QJsonValue(qint64(*v)) : QJsonValue(); }
std::optional<int64_t> intIn(const QJsonValue& v) {
    if (!v.isDouble()) return std::nullopt;
    return v.toInteger();
}

QJsonObject receiptJson(const PulledReceipt& r) {
    return {{"t", r.terminalId},
            {"r", r.receipt},
            {"n", optionalInt(r.number)},
            {"s", optionalInt(r.sequence)},
            {"p", r.provisional},
            {"m", r.mark},
            {"d", r.date ? QJsonValue(qint64(r.date->micros)) : QJsonValue()},
            {"i", r.installation},
            {"k", r.known},
            {"w", r.sharedWith}};
}
PulledReceipt receiptFrom(const QJsonObject& o) {
    PulledReceipt r;
    r.terminalId = o.value("t").toString().left(64);
    r.receipt = o.value("r").toString().left(64);
    r.number = intIn(o.value("n"));
    r.sequence = intIn(o.value("s"));
    r.provisional = o.value("p").toBool();
    r.mark = o.value("m").toString().left(16);
    if (const auto d = intIn(o.value("d"))) r.date = Instant::fromMicros(*d);
    r.installation = o.value("i").toString().left(64);
    r.known = o.value("k").toBool();
    r.sharedWith = o.value("w").toString().left(64);
    return r;
}

// When a terminal began printing "Caja `number`": its first receipt under
// it. Once found it is read from the store no more this run (a restore ends
// the run): only a pulled receipt can bring an earlier one, so the pull's own
// receipts keep it current and no cycle reads a terminal's sales again. None
// found is asked again (an empty read is one step): the terminal may print.
std::optional<Instant> firstReceiptUnder(store::Database& db, int number, const QString& terminalId,
                                         const std::vector<PulledReceipt>& pulled) {
    static std::mutex mutex;
    static std::map<QString, Instant> found;
    const QString key = db.path() + QLatin1Char(' ') + QString::number(number) + QLatin1Char(' ') + terminalId;
    std::optional<Instant> earliest;
    for (const PulledReceipt& r : pulled)
        if (r.terminalId == terminalId && r.number == number && r.date && (!earliest || *r.date < *earliest))
            earliest = r.date;
    std::lock_guard lock(mutex);
    const auto it = found.find(key);
    if (it == found.end()) {
        const std::optional<data::Sale> first =
            data::sales(db)
                .query()
                .filter(store::QueryCondition::equalTo(QStringLiteral("counterNumber"), qint64(number)))
                .filter(store::QueryCondition::equalTo(QStringLiteral("terminalId"), terminalId))
                .sortBy(QStringLiteral("counterSequence"))
                .findFirst();
        // The pulled receipts are stored before the settlement: the read saw them.
        if (!first) return std::nullopt;
        found.emplace(key, first->date);
        return first->date;
    }
    if (earliest && *earliest < it->second) it->second = *earliest;
    return it->second;
}

// The other terminals whose sales the store holds printing "Caja `number`"
// (bounded), in the index's order: one read per terminal.
QStringList terminalsPrinting(store::Database& db, int number, const QString& here, const QStringList& former) {
    QStringList out;
    QString after;
    for (int i = 0; i < 32; ++i) {
        const std::optional<data::Sale> next =
            data::sales(db)
                .query()
                .filter(store::QueryCondition::equalTo(QStringLiteral("counterNumber"), qint64(number)))
                .filter(store::QueryCondition::greaterThan(QStringLiteral("terminalId"), after))
                .sortBy(QStringLiteral("counterNumber"))
                .sortBy(QStringLiteral("terminalId"))
                .findFirst();
        if (!next || !next->terminalId) break;
        after = *next->terminalId;
        if (after != here && !former.contains(after)) out << after;
    }
    return out;
}

using rule::Holding;
using rule::holdingText;

Holding holdingOf(store::Database& db, int number, const QString& terminal, Instant unprintedSince,
                  const std::vector<PulledReceipt>& pulled) {
    const std::optional<Instant> first = firstReceiptUnder(db, number, terminal, pulled);
    return {first.has_value(), first.value_or(unprintedSince), terminal};
}
}  // namespace

void keepPulledForSettlement(store::Database& db, const std::vector<PulledReceipt>& receipts,
                             const std::vector<IdentityClaim>& claims) {
    if (receipts.empty() && claims.empty()) return;
    PulledForSettlement all = pulledForSettlement(db);
    for (const PulledReceipt& r : receipts)
        if (all.receipts.size() < kMaxPulledReceipts) all.receipts.push_back(r);
    for (const IdentityClaim& c : claims)
        if (all.claims.size() < kMaxPulledClaims) all.claims.push_back(c);
    QJsonArray rs, cs;
    for (const PulledReceipt& r : all.receipts) rs.append(receiptJson(r));
    for (const IdentityClaim& c : all.claims)
        cs.append(QJsonObject{{"i", c.installation}, {"h", qint64(c.held.micros)}, {"p", qint64(c.published.micros)}});
    const QString entry =
        QString::fromUtf8(QJsonDocument(QJsonObject{{"receipts", rs}, {"claims", cs}}).toJson(QJsonDocument::Compact));
    if (db.inWriteTransaction()) db.replaceMarks(kPulledMarks, entry);
    else db.write([&] { db.replaceMarks(kPulledMarks, entry); });
}

PulledForSettlement pulledForSettlement(store::Database& db) {
    PulledForSettlement out;
    const QStringList entries = db.marks(kPulledMarks);
    if (entries.size() != 1) return out;
    const QJsonObject all = QJsonDocument::fromJson(entries.front().toUtf8()).object();
    for (const QJsonValue& v : all.value("receipts").toArray())
        if (v.isObject() && out.receipts.size() < kMaxPulledReceipts) out.receipts.push_back(receiptFrom(v.toObject()));
    for (const QJsonValue& v : all.value("claims").toArray()) {
        const QJsonObject o = v.toObject();
        const QString installation = o.value("i").toString();
        if (!isTerminalId(installation) || out.claims.size() >= kMaxPulledClaims) continue;
        out.claims.push_back({installation, Instant::fromMicros(o.value("h").toInteger()),
                              Instant::fromMicros(o.value("p").toInteger())});
    }
    return out;
}

void forgetPulledForSettlement(store::Database& db) {
    if (db.marks(kPulledMarks).isEmpty()) return;
    db.write([&] { db.replaceMarks(kPulledMarks, QStringLiteral("{}")); });
}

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
        writeCounterState(preferences, {{showKey, false}}, QStringLiteral("holding shown to the cloud"));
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
    const auto copiedFrom = [&](const QString& installation) {
        return std::any_of(terminal.formerInstallations.begin(), terminal.formerInstallations.end(),
                           [&](const FormerInstallation& f) { return f.copiedFrom && f.id == installation; });
    };
    for (const IdentityClaim& c : claims) {
        // Its own, or one of what it took over published before it did. The
        // installation its disk was copied from holds what it held: the copy
        // only carries its receipts.
        if (c.installation.isEmpty() || c.installation == terminal.installation()) continue;
        if (terminal.madeHere(terminal.id, c.installation, c.published) && !copiedFrom(c.installation)) continue;
        if (rule::yieldsTo(QStringLiteral("terminal %1:").arg(terminal.id), {false, c.held, c.installation},
                           {false, mine, terminal.installation()}))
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
        // Another terminal's: who holds the number tells (below).
        if (r.terminalId != terminal.id || laterHolder(r)) continue;
        const bool neverRang = !r.known && !inherited(r) && !handedOut(r) && !newcomer(r);
        if (!r.sharedWith.isEmpty() || neverRang) shared << r.receipt;
    }
    shared.removeDuplicates();
    if (!shared.isEmpty())
        qCInfo(lcSync).noquote() << "counter number:" << counterName(terminal.counterNumber) << "under terminal"
                                 << terminal.id << "rung by another installation:" << shared.mid(0, 10).join(", ");
    if (!earlier.isEmpty())
        qCInfo(lcSync).noquote() << "counter number: installation" << earlier << "holds terminal" << terminal.id
                                 << "since before installation" << terminal.installation();
    // Another terminal printing this number: the one whose receipts under
    // it came first keeps it; a confirmed number with none yet yields to one
    // already printed under. The one that keeps it is never told.
    const int number = terminal.counterNumber;
    // Read only when another terminal prints or claims the number: the
    // store's first receipt of this terminal under it.
    std::optional<Holding> ownHolding;
    const auto heldHere = [&]() -> const Holding& {
        if (!ownHolding) ownHolding = holdingOf(db, number, terminal.id, mine, pulled);
        return *ownHolding;
    };
    QString yieldTo;
    if (confirmedHere || pending) {
        for (const QString& other : terminalsPrinting(db, number, terminal.id, terminal.formerIds)) {
            const Holding theirs = holdingOf(db, number, other, Instant(), pulled);
            if (!rule::yieldsTo(QStringLiteral("counter number %1:").arg(counterName(number)), theirs, heldHere()))
                continue;
            yieldTo = other;
            break;
        }
    }
    if (!yieldTo.isEmpty()) {
        for (const PulledReceipt& r : pulled)
            if (r.terminalId == yieldTo && !r.sharedWith.isEmpty()) shared << r.receipt;
        shared.removeDuplicates();
        if (shared.isEmpty()) earlier = yieldTo;
    }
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
            writeCounterState(preferences, {{QString::fromLatin1(kTerminalIdKey), fresh},
                                   {QString::fromLatin1(kFormerTerminalIdsKey), former},
                                   {QString::fromLatin1(kCounterNumberKey), free},
                                   {QString::fromLatin1(kCounterNumberChosenKey), false},
                                   {QString::fromLatin1(kCounterConfirmedKey), false},
                                   {QString::fromLatin1(kCounterInheritsKey), false},
                                   {QString::fromLatin1(kCounterClaimKey), QString()},
                                   {QString::fromLatin1(kCounterHeldSinceKey), qint64(0)},
                                   {showKey, false},
                                   {laterKey, QStringList()}},
                              QStringLiteral("terminal %1 leaves %2 to the computer that holds it: becomes %3, %4")
                                  .arg(terminal.id, before, fresh, counterName(free)));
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
        writeCounterState(preferences, {{laterKey, later}, {showKey, true}},
                          QStringLiteral("terminal %1 held by this installation before %2: shown again")
                              .arg(terminal.id, later.join(QStringLiteral(", "))));
    }
    if (inherits && complete)
        writeCounterState(preferences, {{QString::fromLatin1(kCounterInheritsKey), false}},
                          QStringLiteral("what the replaced counter rang has been pulled"));
    // The published number: confirmed once it reached the cloud and a pull
    // after that finds no other terminal publishing or printing it. Each
    // terminal publishes before it pulls, so of two that chose one number
    // at once at least the later one sees the other's: it never prints for
    // both (both may have to choose again).
    const std::optional<CounterClaim>& claim = pending;
    if (!claim || !claimPublished) return out;
    // Confirmed against every claim the store knows of the number: one
    // that holds it first refuses it.
    std::optional<Holding> refusedBy;
    for (const CounterClaim& c : publishedCounterNumbers(db)) {
        if (c.number != claim->number || c.terminalId == terminal.id) continue;
        const Holding& here = heldHere();
        const Holding theirs = c.terminalId.isEmpty() ? Holding{false, Instant(), QString()}
                                                      : holdingOf(db, claim->number, c.terminalId, c.at, pulled);
        if (rule::yieldsTo(QStringLiteral("counter number %1 claimed:").arg(counterName(claim->number)), theirs, here)) {
            refusedBy = theirs;
            break;
        }
    }
    const Holding& here = heldHere();
    if (!refusedBy) {
        const Instant held = here.printed && here.since.micros < claim->at.micros ? here.since : claim->at;
        writeCounterState(preferences,
                          {{QString::fromLatin1(kCounterConfirmedKey), true},
                           {QString::fromLatin1(kCounterClaimKey), QString()},
                           {QString::fromLatin1(kCounterHeldSinceKey), qint64(held.micros)}},
                          QStringLiteral("%1 confirmed for terminal %2: %3, no claim or receipt before it")
                              .arg(counterName(claim->number), terminal.id, holdingText(here)));
        out.confirmed = true;
    } else {
        // Asked again before the next sale.
        writeCounterState(preferences,
                          {{QString::fromLatin1(kCounterClaimKey), QString()},
                           {QString::fromLatin1(kCounterNumberChosenKey), false}},
                          QStringLiteral("%1 refused for terminal %2: %3 before %4")
                              .arg(counterName(claim->number), terminal.id, holdingText(*refusedBy), holdingText(here)));
        out.refused = true;
        out.notice = QStringLiteral("%1: elegí otro número de caja para esta computadora antes de la próxima venta.")
                         .arg(counterNumberTakenText(claim->number));
    }
    return out;
}

}  // namespace bk::sync
