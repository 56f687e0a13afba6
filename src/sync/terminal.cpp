/*
 * Works out which terminal and counter number this computer uses, and stamps sales with receipt
 * numbers from that identity. At start settleThisTerminal hands the preferences, the database
 * marks and the hardware identifiers to settleTerminal, which applies the decision of
 * rule::whichTerminal and writes the result to both stores; thisTerminal then serves the settled
 * identity from memory under a mutex. With a cloud account a number passes from chosen to claimed
 * to confirmed, and until it is confirmed sales carry a provisional mark in place of the counter
 * number. The claims of other terminals are kept as database marks and consulted whenever a number
 * is picked. The last part reads the terminal named in a backup and lets this computer take its
 * place.
 */
#include "sync/terminal.h"

#include <algorithm>
#include <set>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrl>
#include <atomic>
#include <mutex>

#include "data/cloud_account.h"
#include "data/payment_records.h"
#include "data/records.h"
#include "platform/core/errors.h"
#include "platform/prefs/preferences.h"
#include "platform/store/database.h"
#include "platform/system/log_categories.h"
#include "sync/machine_id.h"
#include "sync/terminal_parts.h"
#include "sync/terminal_rule.h"

namespace bk::sync {

namespace detail {

// The mark list of the database file that names the installation using it:
// one entry, "<terminal id> <counter number>".
const QString kTerminalMarks = QStringLiteral("this_terminal");
// The installations it had before, one entry each ("<id> <micros>[ c]").
const QString kTerminalInstallationMarks = QStringLiteral("this_terminal_installations");

// One key per counter number, so going back to a number used before goes on from its own last
// sequence: counter 3 uses counter_sequence_3.
QString sequenceKey(int counterNumber) { return QStringLiteral("counter_sequence_%1").arg(counterNumber); }
// Provisional numbers count under their own key, so they do not advance the sequence of the
// confirmed counter number.
QString markSequenceKey(const QString& mark) { return QStringLiteral("counter_mark_sequence_") + mark; }

// Takes 64 bits so that a stored value is checked at full width before the callers narrow it to
// int; the other way round, a huge value could wrap into the valid range.
bool validNumber(qint64 number) { return number >= 1 && number <= kMaxCounterNumber; }
void requireValidNumber(qint64 number) {
    if (!validNumber(number)) throw AppError(QStringLiteral("El número de caja va de 1 a %1.").arg(kMaxCounterNumber));
}

// Guards settled(). Being a local static, it is built at first use and does not depend on the
// order in which source files initialise their globals.
std::mutex& terminalMutex() {
    static std::mutex m;
    return m;
}
// Empty until settleThisTerminal or a test fills it. Take terminalMutex() before touching the
// returned reference.
std::optional<TerminalIdentity>& settled() {
    static std::optional<TerminalIdentity> t;
    return t;
}
std::atomic<int>& generation() {
    static std::atomic<int> g{0};
    return g;
}

// Malformed identifiers go first and the list is cut to its last kMaxFormerIds entries after that,
// so a bad entry does not use up the place of a good one. A missing list reads as empty.
QStringList formerIdsIn(const prefs::Preferences& preferences) {
    QStringList ids = preferences.getStringList(QString::fromLatin1(kFormerTerminalIdsKey)).value_or(QStringList());
    ids.removeIf([](const QString& id) { return !isTerminalId(id); });
    return ids.mid(std::max<qsizetype>(0, ids.size() - kMaxFormerIds));
}

// The same limit holds for the list in the preferences and the one in the database marks.
constexpr int kMaxFormerInstallations = 64;
std::vector<FormerInstallation> formerInstallationsIn(const prefs::Preferences& preferences) {
    std::vector<FormerInstallation> out;
    const QStringList entries =
        preferences.getStringList(QString::fromLatin1(kFormerInstallationsKey)).value_or(QStringList());
    // Keeps the tail of the list, where addFormerInstallation puts the newest: of 70 entries,
    // mid(6) leaves the last 64. The max keeps the start from going negative on shorter lists.
    for (const QString& entry : entries.mid(std::max<qsizetype>(0, entries.size() - kMaxFormerInstallations))) {
        const QStringList parts = entry.split(QLatin1Char(' '));
        bool ok = false;
        const bool copied = parts.size() == 3 && parts[2] == QLatin1String("c");
        // Two parts, or three with a final "c", are the accepted shapes. With another shape
        // toLongLong is not called, ok stays false and the entry is skipped without failing the
        // rest.
        const qint64 until = parts.size() == 2 || copied ? parts[1].toLongLong(&ok) : 0;
        if (ok && isTerminalId(parts[0])) out.push_back({parts[0], Instant::fromMicros(until), copied});
    }
    return out;
}
// Adds `id` as a wire identifier this installation had up to `until`.
void addFormerInstallation(std::vector<FormerInstallation>& list, const QString& id, Instant until, bool copiedFrom) {
    // An identifier appears once: an earlier entry is removed, so the new `until` and copied flag
    // replace the old ones and the entry moves to the end as the newest.
    std::erase_if(list, [&](const FormerInstallation& f) { return f.id == id; });
    list.push_back({id, until, copiedFrom});
    // Trims from the front, so the oldest entries go first: with 65 in the list, one is dropped.
    if (list.size() > size_t(kMaxFormerInstallations))
        list.erase(list.begin(), list.end() - kMaxFormerInstallations);
}
// The reverse of formerInstallationsIn; the two must agree on the "<id> <micros>[ c]" form. The
// database marks use the same text and are parsed in storedTerminal.
QStringList formerInstallationsText(const std::vector<FormerInstallation>& list) {
    QStringList out;
    for (const FormerInstallation& f : list)
        out << f.id + QLatin1Char(' ') + QString::number(f.until.micros) + (f.copiedFrom ? QStringLiteral(" c") : QString());
    return out;
}

Instant heldByTheStore(store::Database& db, Instant now) {
    // The latest sale or payment the file holds: the original rang what is
    // dated after it once the copy was made.
    Instant latest;
    // Sorted newest first, so the first row gives the latest sale date; an empty store leaves
    // `latest` at its default.
    if (const auto sale = data::sales(db).query().sortBy(QStringLiteral("date"), store::SortOrder::desc).findFirst())
        latest = sale->date;
    // Payments count as well, since one may be dated after the last sale; max keeps the later of
    // the two dates.
    if (const auto payment = data::paymentRecords(db)
                                 .query()
                                 .sortBy(QStringLiteral("date"), store::SortOrder::desc)
                                 .findFirst())
        latest = std::max(latest, payment->date);
    // Falls back to `now` when the store holds no dated record or its latest one is not in the
    // past, so the result is never later than `now`.
    return latest.micros > 0 && latest < now ? latest : now;
}

// Where a notice found during the run goes, and whether the run gave one.
struct NoticeSeam {
    std::mutex mutex;
    std::function<void(const QString&)> show;
    bool said = false;
};
NoticeSeam& noticeSeam() {
    static NoticeSeam seam;
    return seam;
}
// Shows at most one notice until setTerminalNoticeShown resets the flag. A failing preferences
// write would otherwise raise the same notice at each sale.
void sayOnce(const QString& notice) {
    std::function<void(const QString&)> show;
    {
        NoticeSeam& seam = noticeSeam();
        std::lock_guard lock(seam.mutex);
        // With no callback set the notice is not marked as said, so a later one can still be shown
        // once the window exists.
        if (seam.said || !seam.show) return;
        seam.said = true;
        // The callback is copied out and called after the lock is released: it may run for long or
        // come back into this code, and the mutex is not recursive.
        show = seam.show;
    }
    show(notice);
}

// Draws a new identifier, used for terminals and installations alike. It is random and not derived
// from hardware, so two computers cloned from one disk still draw different ones.
QString drawnTerminalId() {
    // 48 random bits from the system's secure source.
    const quint64 bits = QRandomGenerator::system()->generate64() & 0xFFFFFFFFFFFFull;
    // The 48 bits are split into three groups of 16, padded with zeros: 0x00AB12CD34EF gives
    // WIN-00AB-12CD-34EF. The padding keeps the length fixed, which counterClaimIn relies on.
    return QStringLiteral("WIN-%1-%2-%3")
        .arg(bits >> 32, 4, 16, QLatin1Char('0'))
        .arg((bits >> 16) & 0xFFFF, 4, 16, QLatin1Char('0'))
        .arg(bits & 0xFFFF, 4, 16, QLatin1Char('0'))
        .toUpper();
}

// The mark list of the counter numbers other terminals published: one JSON
// entry, {"<terminal>": [number, micros], ...}.
const QString kClaimMarks = QStringLiteral("counter_claims");
// Bounds the JSON entry. Claims past this count lose their owner but not their number, which goes
// to the list below.
constexpr int kMaxKeptClaims = 500;
// The numbers of claims beyond those kept, one entry each: whose they were
// is not known, but those numbers are taken.
const QString kClaimsBeyondMarks = QStringLiteral("counter_claims_beyond");

// Holds the replacement that tests install through setCloudAccountInUseForTesting; an empty
// function means the real settings are read.
std::function<bool()>& cloudTest() {
    static std::function<bool()> test;
    return test;
}

// Passes related keys in one setValues call, so that number, chosen, confirmed and claim change
// together. The decision is logged before the write, so the log shows it even when the write
// throws; the exception goes on to the caller.
void writeCounterState(prefs::Preferences& preferences, const std::vector<std::pair<QString, QVariant>>& values,
                       const QString& decision) {
    qCInfo(lcSync).noquote() << "counter number:" << decision;
    preferences.setValues(values);
}

// A missing or negative value becomes 0 micros, so the claim built from it does not carry a date
// before the epoch.
Instant counterHeldSince(const prefs::Preferences& preferences) {
    const qint64 held = preferences.getInt(QString::fromLatin1(kCounterHeldSinceKey)).value_or(0);
    return Instant::fromMicros(std::max<qint64>(0, held));
}

// Number, a space and the instant in micros, as in "3 1700000000000000". pendingCounterClaim
// splits it on that space.
QString claimText(int number, Instant at) { return QString::number(number) + QLatin1Char(' ') + QString::number(at.micros); }

// For a number still waiting for the cloud, whose receipts carry the provisional mark;
// unwritableNotice below tells that the counter keeps its normal numbering.
QString provisionalUnwritableNotice(const QString& error, int number) {
    return QStringLiteral(
               "No se pudo guardar la configuración de esta computadora. %1\n\nEsta caja sigue siendo la %2, con su "
               "turno abierto, y vende con números de comprobante provisorios hasta poder guardar su configuración. "
               "Liberá espacio en el disco o pedí que tu usuario pueda escribir en esa carpeta, y volvé a abrir el "
               "programa.")
        .arg(error, counterName(number));
}

QString unwritableNotice(const QString& error, int number) {
    return QStringLiteral(
               "No se pudo guardar la configuración de esta computadora. %1\n\nEsta caja sigue siendo la %2, "
               "con su turno abierto y su numeración, tomados de la base de datos. Liberá espacio en el disco o "
               "pedí que tu usuario pueda escribir en esa carpeta, y volvé a abrir el programa.")
        .arg(error, counterName(number));
}

}  // namespace detail
using namespace detail;

// Missing and out-of-range values both read as 1. Code that must tell "none kept" from "1" reads
// the key itself, as settleTerminal does for hasKeptNumber.
int counterNumber(const prefs::Preferences& preferences) {
    const qint64 number = preferences.getInt(QString::fromLatin1(kCounterNumberKey)).value_or(1);
    return validNumber(number) ? int(number) : 1;
}

// Leaves the number chosen, unconfirmed and without a claim. That is the state in which
// claimToPublish creates a claim, once there is a cloud account to send it to.
void setCounterNumber(prefs::Preferences& preferences, int number) {
    requireValidNumber(number);
    // No cloud confirmed it: typing an account in later publishes it.
    writeCounterState(preferences,
                      {{QString::fromLatin1(kCounterNumberKey), number},
                       {QString::fromLatin1(kCounterNumberChosenKey), true},
                       {QString::fromLatin1(kCounterConfirmedKey), false},
                       {QString::fromLatin1(kCounterClaimKey), QString()}},
                      QStringLiteral("%1 chosen with no cloud account").arg(counterName(number)));
}

QString counterName(int number) { return QStringLiteral("Caja ") + QString::number(number); }

QString counterNumberTakenText(int number) {
    return QStringLiteral("La %1 ya la usa otra computadora del comercio").arg(counterName(number));
}

QString counterNumberSharedText(int number) {
    return QStringLiteral("La %1 también la usa otra computadora del comercio: elegí otro número de caja para que "
                          "los comprobantes no se repitan.")
        .arg(counterName(number));
}

// Returns 0 for a missing or out-of-range value, which leaves the number to the highest sequence
// found in the database. A corrupt huge value taken as it stands would make stampReceiptNumber
// refuse further sales.
int64_t keptCounterSequence(const prefs::Preferences& preferences, int counterNumber) {
    const qint64 kept = preferences.getInt(sequenceKey(counterNumber)).value_or(0);
    if (kept < 0 || kept > data::kMaxCounterSequence) {
        qCWarning(lcSync) << "kept receipt sequence out of range, ignored:" << kept;
        return 0;
    }
    return kept;
}

void keepCounterSequence(prefs::Preferences& preferences, int counterNumber, int64_t sequence) {
    preferences.setInt(sequenceKey(counterNumber), sequence);
}

// Joins the counter number and the last four characters of the installation: counter 2 on
// WIN-00AB-12CD-34EF gives 2-34EF. Two installations that both believe they are counter 2 thus
// normally print different receipts.
QString TerminalIdentity::provisionalMark() const {
    const int number = validNumber(counterNumber) ? counterNumber : 1;
    return QString::number(number) + QLatin1Char('-') + installation().right(4).toUpper();
}

// Without a cloud account nobody else confirms numbers, so the result is false. With one, a run
// that keeps nothing, an identity without preferences and an unconfirmed number all count as
// provisional.
bool TerminalIdentity::provisional() const {
    // Preferences that cannot keep a confirmation never confirm one.
    return cloud && (runOnly || !preferences || !counterNumberConfirmed(*preferences));
}

bool TerminalIdentity::madeHere(const std::optional<QString>& terminal, const std::optional<QString>& installation,
                                Instant date) const {
    // When the record names an installation, that alone decides and the terminal is not looked at:
    // two computers may carry the same terminal identifier, and the terminal would credit one with
    // the sales of the other.
    if (installation && !installation->isEmpty()) {
        if (*installation == this->installation()) return true;
        return std::any_of(formerInstallations.begin(), formerInstallations.end(), [&](const FormerInstallation& f) {
            // The limit is inclusive. With `until` at 18:00 a sale of 18:00 under that
            // installation is ours, and one of 18:01 belongs to the computer that went on using
            // it.
            return f.id == *installation && date <= f.until;
        });
    }
    // Records without an installation are judged by terminal. One that names neither counts as
    // made here.
    return !terminal || *terminal == id || formerIds.contains(*terminal);
}

namespace {
// A number no other installation can print: its own mark, its own sequence.
void stampProvisionalNumber(store::Database& db, data::Sale& sale, const TerminalIdentity& terminal) {
    const QString mark = terminal.provisionalMark();
    const QString key = markSequenceKey(mark);
    // Takes the higher of what the database holds and what the preferences kept, since either may
    // lag behind: the file can be replaced by an older one, and the preferences can fail to write.
    int64_t highest = data::highestMarkedSequence(db, mark);
    if (terminal.preferences) {
        const qint64 kept = terminal.preferences->getInt(key).value_or(0);
        if (kept > 0 && kept <= data::kMaxCounterSequence) highest = std::max<int64_t>(highest, kept);
    }
    if (highest >= data::kMaxCounterSequence)
        throw AppError(QStringLiteral("La %1 ya usó su último número de comprobante provisorio: la venta no se "
                                      "guardó. Sincronizá para que se confirme el número de caja.")
                           .arg(counterName(terminal.counterNumber)));
    // The sequence is kept before the caller saves the sale. If that save fails, the next sale
    // skips a number instead of repeating one.
    const int64_t next = highest + 1;
    if (terminal.preferences) {
        // Failing to keep the sequence does not stop the sale. The sale carries the number itself,
        // and once saved it is found again through highestMarkedSequence.
        try {
            terminal.preferences->setInt(key, next);
        } catch (const std::exception& e) {
            qCWarning(lcSync).noquote() << "provisional receipt sequence not kept in the preferences:" << errorText(e);
        }
    }
    sale.terminalId = terminal.id;
    sale.sourceMachineId = terminal.installation();
    // A sale has either a counter number or a mark. Leaving the number set would place a
    // provisional sale in the sequence of the confirmed counter.
    sale.counterNumber.reset();
    sale.counterMark = mark;
    sale.counterSequence = next;
}
}  // namespace

// Fills in terminal, installation and number but does not save: the caller must store the sale
// before the next one is stamped, because the next number also comes from the stored sales. Throws
// when the sequence is used up, leaving the sale untouched.
void stampReceiptNumber(store::Database& db, data::Sale& sale, const TerminalIdentity& terminal) {
    if (terminal.provisional()) {
        stampProvisionalNumber(db, sale, terminal);
        return;
    }
    const int number = validNumber(terminal.counterNumber) ? terminal.counterNumber : 1;
    int64_t highest = data::highestCounterSequence(db, number);
    // The higher of the two sources wins: with 120 in the database and 125 in the preferences, the
    // next receipt is 126.
    if (terminal.preferences) highest = std::max(highest, keptCounterSequence(*terminal.preferences, number));
    // A receipt number past the last one would print wider than the others,
    // or repeat once cut.
    if (highest >= data::kMaxCounterSequence)
        throw AppError(QStringLiteral("La %1 ya usó su último número de comprobante (N° %2): la venta no se guardó. "
                                      "Elegí otro número de caja para esta computadora en Configuración, en "
                                      "«Sincronización entre terminales».")
                           .arg(counterName(number), QString::number(data::kMaxCounterSequence)));
    const int64_t next = highest + 1;
    if (terminal.preferences) {
        // The sale goes on with its number when the preferences refuse the write, as the database
        // still gives the highest one. The cashier is told once rather than at each sale.
        try {
            keepCounterSequence(*terminal.preferences, number, next);
        } catch (const std::exception& e) {
            qCWarning(lcSync).noquote() << "receipt sequence not kept in the preferences:" << errorText(e);
            sayOnce(unwritableNotice(errorText(e), number));
        }
    }
    // Written after the throwing checks, so a refused sale keeps whatever fields it came with.
    sale.terminalId = terminal.id;
    sale.sourceMachineId = terminal.installation();
    sale.counterNumber = number;
    sale.counterMark.reset();
    sale.counterSequence = next;
}

// Passing alreadySaid as true silences sayOnce, for a start that has already shown its notice;
// sayOverWindow still uses the callback.
void setTerminalNoticeShown(std::function<void(const QString&)> show, bool alreadySaid) {
    NoticeSeam& seam = noticeSeam();
    std::lock_guard lock(seam.mutex);
    seam.show = std::move(show);
    seam.said = alreadySaid;
}

// Reads "<id> <number>[ <computer>[ <hardware>[ <installation>]]]". The first two fields are
// required and a bad one voids the whole entry; a bad later field is dropped and reads as empty.
std::optional<StoredTerminal> storedTerminal(store::Database& db) {
    const QStringList entries = db.marks(kTerminalMarks);
    // No entry, or more than one, names no terminal: with several there is nothing to tell which
    // one holds.
    if (entries.size() != 1) return std::nullopt;
    const QStringList parts = entries.front().split(QLatin1Char(' '));
    if (parts.size() < 2 || parts.size() > 5 || !isTerminalId(parts[0])) return std::nullopt;
    bool ok = false;
    const int number = parts[1].toInt(&ok);
    if (!ok || !validNumber(number)) return std::nullopt;
    const QString computer = parts.size() >= 3 && isTerminalId(parts[2]) ? parts[2] : QString();
    QStringList hardware;
    // Hardware marks mean something only together with the computer they belong to, so without a
    // valid computer they are left out.
    if (parts.size() >= 4 && !computer.isEmpty()) {
        static const QRegularExpression mark(QStringLiteral("^[0-9A-F]{12}$"));
        hardware = parts[3].split(QLatin1Char(','), Qt::SkipEmptyParts).mid(0, 16);
        // Keeps marks of exactly 12 uppercase hex digits. This also removes the "-" that
        // keepStoredTerminal writes when there is no hardware, so that reads back as an empty
        // list.
        hardware.removeIf([](const QString& m) { return !mark.match(m).hasMatch(); });
    }
    const QString installation = parts.size() == 5 && isTerminalId(parts[4]) ? parts[4] : QString();
    std::vector<FormerInstallation> installations;
    for (const QString& entry : db.marks(kTerminalInstallationMarks)) {
        const QStringList f = entry.split(QLatin1Char(' '));
        bool ok = false;
        const qint64 until = f.size() >= 2 ? f[1].toLongLong(&ok) : 0;
        // A malformed former installation is skipped by itself; the terminal and the other entries
        // stay valid.
        if (ok && isTerminalId(f[0]) && installations.size() < size_t(kMaxFormerInstallations))
            installations.push_back({f[0], Instant::fromMicros(until), f.size() == 3 && f[2] == QLatin1String("c")});
    }
    // Oldest first, the order addFormerInstallation expects when it trims from the front. Sorting
    // here spares the code from relying on the order in which the marks come back.
    std::sort(installations.begin(), installations.end(),
              [](const FormerInstallation& a, const FormerInstallation& b) { return a.until.micros < b.until.micros; });
    return StoredTerminal{parts[0], number, computer, hardware, installation, installations};
}

void keepStoredTerminal(store::Database& db, const StoredTerminal& terminal) {
    // An unchanged identity costs a read and no write, which is the usual case at start.
    if (storedTerminal(db) == terminal) return;
    const auto put = [&] {
        // The fields are positional, so one is written only when those before it are there. With
        // no hardware but a named installation the entry reads "<id> 2 <computer> -
        // <installation>", the dash keeping the installation in fifth place.
        QString entry = terminal.id + QLatin1Char(' ') + QString::number(terminal.counterNumber);
        if (!terminal.computer.isEmpty()) {
            entry += QLatin1Char(' ') + terminal.computer;
            const bool named = isTerminalId(terminal.installation);
            if (!terminal.hardware.isEmpty() || named)
                entry += QLatin1Char(' ') +
                         (terminal.hardware.isEmpty() ? QStringLiteral("-") : terminal.hardware.join(QLatin1Char(',')));
            if (named) entry += QLatin1Char(' ') + terminal.installation;
        }
        db.replaceMarks(kTerminalMarks, entry);
        // An empty list leaves the former installations in the file as they are.
        // chooseCounterNumber depends on this, since it passes none and must not erase them.
        if (!terminal.installations.empty()) {
            const QStringList all = formerInstallationsText(terminal.installations);
            // The first entry replaces the old list and the rest are added to it. Replacing for
            // each entry would leave just the last one.
            db.replaceMarks(kTerminalInstallationMarks, all.front());
            for (const QString& more : all.mid(1)) db.addMark(kTerminalInstallationMarks, more);
        }
    };
    // Joins a write transaction that is already open, or opens one, so both mark lists change
    // together.
    if (db.inWriteTransaction()) put();
    else db.write(put);
}

// Works in stages: gather what the preferences, the database and the hardware say, let the rule
// decide, build the identity and the values to keep, write those in one go, and last copy the
// identity into the database. Storage errors turn into notices or log lines here, so the shop can
// go on selling.
TerminalStart settleTerminal(prefs::Preferences& preferences, store::Database& db, HardwareIdSource& source,
                             bool cloud, const ReplacesQuestion& replaces) {
    const QString computer = machineIdFrom(source);
    const QStringList hardware = hardwareMarksFrom(source);
    const Instant now = SystemClock::instance().now();
    const QString keptId = preferences.getString(QString::fromLatin1(kTerminalIdKey)).value_or(QString());
    const QString keptComputer = preferences.getString(QString::fromLatin1(kTerminalComputerKey)).value_or(QString());
    const QString keptInstallation = preferences.getString(QString::fromLatin1(kInstallationIdKey)).value_or(QString());
    const QStringList keptHardware =
        preferences.getStringList(QString::fromLatin1(kTerminalHardwareKey)).value_or(QStringList());
    // 0 stands for a missing key and is outside the valid range, so this is true just when a
    // usable number was kept. counterNumber() would hide that behind its default of 1.
    const bool hasKeptNumber = validNumber(preferences.getInt(QString::fromLatin1(kCounterNumberKey)).value_or(0));
    std::optional<StoredTerminal> stored;
    // An unreadable entry is treated as a database that names no terminal, so the start goes on
    // from the preferences alone.
    try {
        stored = storedTerminal(db);
    } catch (const std::exception& e) {
        qCWarning(lcSync).noquote() << "terminal named by the database unreadable:" << errorText(e);
    }
    // Gives 0 both when no number is free and when the store cannot be read; the branches below
    // handle the two alike.
    const auto freeNumber = [&](const QString& terminal, int besides) {
        try {
            return freeCounterNumber(db, terminal, besides);
        } catch (const std::exception& e) {
            qCWarning(lcSync).noquote() << "counter numbers of the store unreadable:" << errorText(e);
        }
        return 0;
    };

    TerminalStart start;
    start.identity.preferences = &preferences;
    start.identity.cloud = cloud;
    start.identity.counterNumber = counterNumber(preferences);
    start.identity.formerInstallations = formerInstallationsIn(preferences);
    // Changes are collected here and written together further down, so a failed write does not
    // leave half of an identity in the preferences.
    std::vector<std::pair<QString, QVariant>> values;
    const auto put = [&](const char* key, QVariant value) { values.emplace_back(QString::fromLatin1(key), std::move(value)); };
    std::optional<QString> clash;
    // What to tell when the preferences cannot keep the identity.
    std::function<QString(const QString&)> unkept = [&](const QString& error) {
        return unwritableNotice(error, start.identity.counterNumber);
    };
    // Set just when this run must not go on with the chosen identity if it cannot be kept; it then
    // takes the place of start.identity.
    std::optional<TerminalIdentity> ifUnkept;
    // Whether the identity needs what the preferences are asked to keep: if
    // they cannot, it lives for this run only.
    bool needsKept = true;
    // Which terminal this computer is, and whether a database of another
    // computer takes that one's place: asked of the one rule.
    const rule::ComputerSeen seen{computer,
                                  hardware,
                                  keptId,
                                  keptComputer,
                                  keptHardware,
                                  stored.has_value(),
                                  stored ? stored->id : QString(),
                                  stored ? stored->computer : QString(),
                                  stored ? stored->hardware : QStringList(),
                                  cloud};
    // The question goes in as a function, so the user is asked only if the rule gets that far.
    // Without a stored terminal or without someone to ask, the answer is no.
    const rule::TerminalDecision decision =
        rule::whichTerminal(seen, [&] { return stored && replaces && replaces(*stored); });
    if (decision.terminal == rule::Terminal::Kept) {
        // The preferences name it and this is the computer it was named on:
        // it stays itself whatever its cards do.
        needsKept = false;
        if (decision.systemChanged) put(kTerminalComputerKey, computer);
        start.identity.id = keptId;
        // An installation without an identifier of its own uses the terminal's, and the line below
        // writes that down so the two can differ later.
        start.identity.installationId = isTerminalId(keptInstallation) ? keptInstallation : keptId;
        start.identity.formerIds = formerIdsIn(preferences);
        if (!isTerminalId(keptInstallation)) put(kInstallationIdKey, start.identity.installationId);
        // An empty hardware reading does not overwrite the kept marks, or a moment without
        // readable cards would erase what later starts compare against.
        if (!hardware.isEmpty() && keptHardware != hardware) put(kTerminalHardwareKey, hardware);
        // The number in the database fills in for a lost one only if it belongs to this same
        // terminal; otherwise it is another computer's number.
        if (!hasKeptNumber && stored && stored->id == keptId) start.identity.counterNumber = stored->counterNumber;
        if (decision.otherHardware) {
            // Other hardware: a new card, or a copy of the disk on another
            // computer. A wire identifier of its own tells the two apart
            // from now on (what it rang until now stays its own).
            // What the file held at this first start is its own; what the
            // computer it may be a copy of rang later is not.
            Instant held = now;
            try {
                // If the records cannot be read the limit stays at `now`, which keeps what this
                // installation rang rather than disowning it.
                held = heldByTheStore(db, now);
            } catch (const std::exception& e) {
                qCWarning(lcSync).noquote() << "records of the store unreadable:" << errorText(e);
            }
            // The old identifier has to go into the list before a new one is drawn over it;
            // madeHere would otherwise stop recognising the sales made under it. The final true
            // marks the entry as possibly shared with the original.
            addFormerInstallation(start.identity.formerInstallations, start.identity.installationId, held, true);
            qCInfo(lcSync).noquote() << "terminal" << keptId << "on other hardware: installation"
                                     << start.identity.installationId << "kept as its records up to" << held.micros;
            start.identity.installationId = drawnTerminalId();
            put(kInstallationIdKey, start.identity.installationId);
            put(kFormerInstallationsKey, formerInstallationsText(start.identity.formerInstallations));
            if (decision.reconfirm) {
                // Its number waits for the shop's cloud again, which finds a
                // copy by the sales of the computer it was copied from.
                needsKept = true;
                // A number that was chosen or confirmed keeps its choice and is claimed again, so
                // the shop is not asked about it a second time. For a number that was neither, no
                // claim is written here.
                if (counterNumberConfirmed(preferences) || counterNumberChosen(preferences)) {
                    put(kCounterNumberChosenKey, true);
                    put(kCounterClaimKey, claimText(start.identity.counterNumber, now));
                }
                put(kCounterConfirmedKey, false);
                const int number = start.identity.counterNumber;
                // The counter is about to be provisional, so the default text, which promises its
                // normal numbering, would not hold.
                unkept = [number](const QString& error) { return provisionalUnwritableNotice(error, number); };
            }
        }
    } else if (decision.terminal == rule::Terminal::KeptByStore) {
        // The preferences lost it (or never could keep it) on the computer
        // the database names, or a shop without a cloud account, which has one
        // counter: the database still knows which terminal this is.
        needsKept = false;
        // `stored` is dereferenced without a check in this branch and the next: the rule was told
        // through `seen` whether it exists, and must return these two cases only when it does.
        start.identity.id = stored->id;
        start.identity.installationId = isTerminalId(stored->installation) ? stored->installation : stored->id;
        // A number that survived in the preferences wins over the one in the database, which just
        // fills the gap.
        if (!hasKeptNumber) start.identity.counterNumber = stored->counterNumber;
        // Writes the identity back to the preferences. If this fails the identity still stands,
        // because the database goes on naming it; that is why needsKept is false here.
        put(kTerminalIdKey, start.identity.id);
        put(kTerminalComputerKey, computer);
        put(kInstallationIdKey, start.identity.installationId);
        put(kTerminalHardwareKey, hardware);
        if (!hasKeptNumber) put(kCounterNumberKey, start.identity.counterNumber);
    } else if (decision.terminal == rule::Terminal::OtherStore) {
        // A database from another computer: this one takes its place only when told so.
        const QString own = drawnTerminalId();
        const bool takes = decision.replaces;
        // When replacing, 0 excludes nothing; otherwise the number of the other computer is
        // skipped. With counter 1 stored and 2 in use, a computer that does not replace gets 3. A
        // result of 0 becomes 1, as 0 is not a counter number.
        const int free = std::max(1, freeNumber(own, takes ? 0 : stored->counterNumber));
        // The installation is new in both cases, while the terminal is the stored one only when
        // this computer takes its place. The cloud can therefore tell the two computers apart even
        // under one terminal identifier.
        start.identity.installationId = own;
        start.identity.id = takes ? stored->id : own;
        start.identity.counterNumber = takes ? stored->counterNumber : free;
        put(kTerminalIdKey, start.identity.id);
        put(kTerminalComputerKey, computer);
        put(kInstallationIdKey, own);
        put(kTerminalHardwareKey, hardware);
        put(kCounterNumberKey, start.identity.counterNumber);
        // Taking the place counts as having chosen the number; otherwise the free number is a
        // proposal, and with a cloud account counterNumberToAsk has the shop choose.
        put(kCounterNumberChosenKey, takes);
        put(kCounterConfirmedKey, false);
        put(kCounterInheritsKey, takes);
        if (takes) put(kCounterInheritsUntilKey, qint64(now.micros));
        // Replaces a claim left in the preferences by an earlier identity, which would otherwise
        // be published for this terminal. An empty text means no claim.
        put(kCounterClaimKey, takes && cloud ? claimText(stored->counterNumber, now) : QString());
        if (takes && isTerminalId(stored->installation)) {
            // Its drawer goes on with what that computer rang until now,
            // under every installation it had.
            std::vector<FormerInstallation> formers = start.identity.formerInstallations;
            // The limits are carried over unchanged, so what was rung under an older installation
            // after it was given up is still not counted.
            for (const FormerInstallation& f : stored->installations)
                if (f.id != own) addFormerInstallation(formers, f.id, f.until);
            // Added last and up to `now`: sales the replaced computer rings from here on are not
            // taken as this one's.
            addFormerInstallation(formers, stored->installation, now);
            put(kFormerInstallationsKey, formerInstallationsText(formers));
            start.identity.formerInstallations = formers;
        }
        const QString other = counterName(stored->counterNumber);
        if (takes) {
            // Never that terminal without the answer kept: another counter, provisional.
            ifUnkept = start.identity;
            ifUnkept->id = own;
            ifUnkept->counterNumber = free;
            // Read again from the preferences, because the list in start.identity now includes
            // installations inherited from the other computer.
            ifUnkept->formerInstallations = formerInstallationsIn(preferences);
            unkept = [other, free](const QString& error) {
                return QStringLiteral("No se pudo guardar la configuración de esta computadora. %1\n\nSin poder "
                                      "guardar que reemplaza a la %2, esta computadora no usa su identidad: vende "
                                      "como otra caja, la %3, con números de comprobante provisorios. Liberá "
                                      "espacio en el disco o pedí que tu usuario pueda escribir en esa carpeta, y "
                                      "volvé a abrir el programa.")
                    .arg(error, other, counterName(free));
            };
        } else {
            unkept = [free](const QString& error) {
                return QStringLiteral("No se pudo guardar la configuración de esta computadora. %1\n\nVende como "
                                      "la %2, con números de comprobante provisorios. Liberá espacio en el disco o "
                                      "pedí que tu usuario pueda escribir en esa carpeta, y volvé a abrir el "
                                      "programa.")
                    .arg(error, counterName(free));
            };
        }
    } else {
        // A first start, or a copy of the installation on another computer.
        start.identity.id = drawnTerminalId();
        start.identity.installationId = start.identity.id;
        put(kTerminalIdKey, start.identity.id);
        put(kTerminalComputerKey, computer);
        put(kInstallationIdKey, start.identity.id);
        put(kTerminalHardwareKey, hardware);
        if (decision.terminal == rule::Terminal::Copy) {
            // A copy: its counter number is the original's, which goes on
            // printing it. It takes a free one, to be chosen again.
            const int original = start.identity.counterNumber;
            // Excludes the number of the original explicitly: a copied database shows it as used
            // only if the original has sales or a claim under another identifier.
            const int free = freeNumber(start.identity.id, original);
            // With no free number the copy stays on the original's, and the shop is told to choose
            // another one.
            if (free)
                start.identity.counterNumber = free;
            else
                clash = counterNumberSharedText(original);
            // The former installations came along with the copied files and belong to the
            // original. Keeping them would make madeHere count the original's sales as rung here.
            start.identity.formerInstallations.clear();
            put(kCounterNumberKey, start.identity.counterNumber);
            put(kCounterNumberChosenKey, false);
            put(kCounterConfirmedKey, false);
            put(kCounterInheritsKey, false);
            put(kCounterClaimKey, QString());
            put(kFormerTerminalIdsKey, QStringList());
            put(kFormerInstallationsKey, QStringList());
        } else if (!hasKeptNumber) {
            put(kCounterNumberKey, start.identity.counterNumber);
        }
    }
    // An earlier version kept no confirmation for a number chosen with no
    // cloud account, and no key reads as confirmed: once the shop types one
    // in, that number waits for the cloud like any other.
    const QString confirmedKey = QString::fromLatin1(kCounterConfirmedKey);
    // Tests whether the key exists, not whether it is true, as a stored false needs nothing more.
    // The search through `values` keeps this from adding a second entry for a key that a branch
    // above has already set.
    if (!cloud && !preferences.getBool(confirmedKey) &&
        std::none_of(values.begin(), values.end(), [&](const auto& v) { return v.first == confirmedKey; }))
        put(kCounterConfirmedKey, false);
    if (!values.empty()) {
        try {
            writeCounterState(preferences, values,
                              QStringLiteral("start as terminal %1 (installation %2) of %3, on system %4")
                                  .arg(start.identity.id, start.identity.installation(),
                                       counterName(start.identity.counterNumber), computer));
        } catch (const std::exception& e) {
            qCWarning(lcSync).noquote() << "terminal identity not kept in the preferences:" << errorText(e);
            // The notice is made before the identity is swapped below, because the default text
            // reads the counter number from start.identity.
            start.notice = unkept(errorText(e));
            if (ifUnkept) start.identity = *ifUnkept;
            // A number the cloud has not confirmed cannot be chosen or
            // confirmed with preferences that keep nothing: provisional for
            // the run, asked nothing.
            const bool unconfirmed = cloud && !counterNumberConfirmed(preferences);
            // The identity itself survives but its number is unconfirmed, so receipts will be
            // provisional and the text must say so. A fallback identity already has its own text.
            if (!needsKept && unconfirmed && !ifUnkept)
                start.notice = provisionalUnwritableNotice(errorText(e), start.identity.counterNumber);
            // Must follow the swap to ifUnkept, which would overwrite the flag. With a cloud
            // account runOnly makes provisional() true and stops both the question and the claim.
            start.identity.runOnly = needsKept || unconfirmed;
        }
    }
    // Asked before the next sale only when the answer can be kept.
    if (!start.identity.runOnly && counterNumberToAsk(start.identity)) {
        try {
            writeCounterState(preferences, {{QString::fromLatin1(kCounterNumberKey), start.identity.counterNumber}},
                              QStringLiteral("%1 kept until the shop chooses the number")
                                  .arg(counterName(start.identity.counterNumber)));
        } catch (const std::exception& e) {
            qCWarning(lcSync).noquote() << "counter number cannot be asked:" << errorText(e);
            // A notice from the first write stays, since it tells more about what happened to the
            // identity.
            if (!start.notice) start.notice = provisionalUnwritableNotice(errorText(e), start.identity.counterNumber);
            start.identity.runOnly = true;
        }
    }
    // The clash is a separate matter from a failed write, so both texts are shown, one after the
    // other.
    if (clash) start.notice = start.notice ? *start.notice + QStringLiteral("\n\n") + *clash : *clash;
    try {
        // Records the identity this run really uses, including a fallback one, so that a later
        // start without preferences can find it. A failure is only logged: the identity already
        // stands for this run.
        keepStoredTerminal(db, {start.identity.id, start.identity.counterNumber, computer, hardware,
                                start.identity.installation(), start.identity.formerInstallations});
    } catch (const std::exception& e) {
        qCWarning(lcSync).noquote() << "terminal identity not kept in the database:" << errorText(e);
    }
    return start;
}

namespace {

// Doubtful cases count as an account in use. Wrongly assuming a cloud leads to provisional
// receipts, while wrongly assuming none could print numbers another counter also prints.
bool cloudAccountInUseNow() {
    data::CloudAccount account;
    try {
        account = data::readCloudAccount();
    } catch (const std::exception&) {
        return true;  // a key that does not open is still the shop's account
    }
    if (account.accountKey.trimmed().isEmpty()) return false;
    // A key with no server to sync with (kept for other services) never
    // confirms a number: that shop numbers as a single counter.
    try {
        // Matches the placeholder host and its subdomains. The dot in the suffix keeps a longer
        // name that merely ends in the same letters from matching.
        const QString host = QUrl(data::syncBaseUrl(account.serverUrl)).host().toLower();
        return !(host == data::kPlaceholderHost || host.endsWith(QLatin1Char('.') + data::kPlaceholderHost));
    } catch (const std::exception&) {
        return true;
    }
}

}  // namespace

bool cloudAccountInUse() {
    // The test replacement is asked on each call and skips the cache below, so a test can change
    // its answer at will.
    if (const auto& test = cloudTest()) return test();
    // Asked at every sale: opening the sealed keys is done again only when
    // the stored cloud settings change.
    const prefs::Preferences& preferences = prefs::Preferences::instance();
    QStringList stored;
    // These raw strings are the cache key. A further setting that comes to affect the answer must
    // be added here, or a change to it goes unnoticed until one of the others changes.
    for (const char* key : {data::cloudKeys::cloudAccountKey, data::cloudKeys::cloudServerUrl,
                            data::cloudKeys::cloudDefaultServerUrl, data::cloudKeys::cloudStoreApiBase,
                            data::cloudKeys::storeDefaultDomain, data::cloudKeys::storeRegistrationKey})
        stored << preferences.getString(QString::fromLatin1(key)).value_or(QString());
    static std::mutex mutex;
    static std::optional<std::pair<QStringList, bool>> last;
    {
        std::lock_guard lock(mutex);
        // Compares the strings as stored, which costs no opening of sealed keys; a single
        // different one means working the answer out again.
        if (last && last->first == stored) return last->second;
    }
    // Worked out without the lock, so a slow read does not hold up other threads. Two of them may
    // do the work at once, and the later one stores its result.
    const bool inUse = cloudAccountInUseNow();
    std::lock_guard lock(mutex);
    last = std::pair{stored, inUse};
    return inUse;
}

void setCloudAccountInUseForTesting(std::function<bool()> inUse) { cloudTest() = std::move(inUse); }

// Call this before sales are stamped; until then thisTerminal gives a fallback identity. The
// returned notice, if there is one, is for the caller to show.
std::optional<QString> settleThisTerminal(store::Database& db, const ReplacesQuestion& replaces,
                                          HardwareIdSource* source) {
    SystemHardwareIdSource system;
    // Runs before the mutex is taken, since it may wait for the user to answer. The finished
    // identity is then stored in one step under the lock.
    TerminalStart start =
        settleTerminal(prefs::Preferences::instance(), db, source ? *source : system, cloudAccountInUse(), replaces);
    std::lock_guard lock(terminalMutex());
    settled() = start.identity;
    return start.notice;
}

TerminalIdentity thisTerminal() {
    {
        std::lock_guard lock(terminalMutex());
        if (settled()) {
            // Returns a copy, so the caller's identity does not change halfway through a sale when
            // the number is chosen again.
            TerminalIdentity t = *settled();
            // Refreshed on each call, so typing in or removing an account takes effect at the next
            // sale without a restart. This takes the mutex of cloudAccountInUse while
            // terminalMutex is held; code under that mutex must not ask for this one.
            t.cloud = cloudAccountInUse();
            return t;
        }
    }
    static MachineIdCache cache;
    prefs::Preferences& preferences = prefs::Preferences::instance();
    const QString id = cache.get([&] {
        SystemHardwareIdSource source;
        return terminalIdFrom(preferences, source);
    });
    // Not settled (a tool, a test): the store alone numbers its sales.
    TerminalIdentity t;
    t.id = id;
    t.counterNumber = counterNumber(preferences);
    return t;
}

int thisTerminalGeneration() { return generation().load(); }

// Gives the installation and not the terminal: after one computer has replaced another they
// differ, and records must tell which of the two made them.
QString getMachineId() { return thisTerminal().installation(); }

// Swaps and hands back the former identity, so a test can put it back when it ends. An empty
// argument returns to the unsettled state.
std::optional<TerminalIdentity> setThisTerminalForTesting(std::optional<TerminalIdentity> terminal) {
    std::lock_guard lock(terminalMutex());
    std::swap(settled(), terminal);
    return terminal;
}

void chooseCounterNumber(store::Database& db, prefs::Preferences& preferences, const QString& terminalId,
                         int number, bool cloud) {
    requireValidNumber(number);
    // A claim by this same terminal does not count against it, so choosing the current number
    // again is allowed as far as claims go.
    if (counterNumberTaken(db, number, terminalId, publishedCounterNumbers(db)))
        throw AppError(counterNumberTakenText(number));
    // Kept first: a number the preferences refuse changes nothing, so the
    // run never prints one the card said was not taken. With the cloud it is
    // published with the next push and numbers receipts once confirmed.
    setCounterNumber(preferences, number, cloud);
    // The database keeps it too, for a start whose preferences were lost.
    try {
        const std::optional<StoredTerminal> stored = storedTerminal(db);
        // Computer, hardware and installation are carried over only from an entry of this same
        // terminal; those of another would tie this one to the wrong computer. The former
        // installations are left out, which keeps the ones in the file.
        const bool same = stored && stored->id == terminalId;
        keepStoredTerminal(db, {terminalId, number, same ? stored->computer : QString(),
                                same ? stored->hardware : QStringList(), same ? stored->installation : QString()});
    } catch (const std::exception& e) {
        qCWarning(lcSync).noquote() << "counter number not kept in the database:" << errorText(e);
    }
    // The running identity changes last, once the preferences hold the number, and takes effect at
    // the next sale. Another terminal's identity is left alone.
    std::lock_guard lock(terminalMutex());
    if (settled() && settled()->id == terminalId) settled()->counterNumber = number;
}

bool counterNumberConfirmed(const prefs::Preferences& preferences) {
    // A stored false and a missing key mean different things: false is still waiting for the
    // cloud, while a missing key falls back to whether the number was chosen.
    if (const std::optional<bool> confirmed = preferences.getBool(QString::fromLatin1(kCounterConfirmedKey)))
        return *confirmed;
    // Chosen by a version from before confirmations.
    return counterNumberChosen(preferences);
}

// Returns the claim the preferences hold, if it still applies. The confirmation is checked first,
// since a claim text may remain after its number was confirmed.
std::optional<CounterClaim> pendingCounterClaim(const prefs::Preferences& preferences, const QString& terminalId) {
    if (counterNumberConfirmed(preferences)) return std::nullopt;
    const QStringList parts =
        preferences.getString(QString::fromLatin1(kCounterClaimKey)).value_or(QString()).split(QLatin1Char(' '));
    // An empty text splits into a single part, so "no claim" ends here together with malformed
    // texts.
    if (parts.size() != 2) return std::nullopt;
    bool numberOk = false, atOk = false;
    const int number = parts[0].toInt(&numberOk);
    const qint64 at = parts[1].toLongLong(&atOk);
    // A claim for a number other than the current one is out of date and ignored: "3 ..." no
    // longer counts once the counter is 5.
    if (!numberOk || !atOk || !validNumber(number) || number != counterNumber(preferences)) return std::nullopt;
    return CounterClaim{terminalId, number, Instant::fromMicros(at)};
}

// Carries the claim as a sale row that is already deleted and has a zero total, so it can travel
// with the sales without adding to them. counterClaimIn recognises it by the prefix of its
// identifier.
data::Sale counterClaimRow(const CounterClaim& claim) {
    data::Sale row;
    // The installation the terminal was first drawn as keeps the row it always had.
    const bool own = claim.installation.isEmpty() || claim.installation == claim.terminalId;
    // The identifier is the prefix and the terminal, followed by "-" and the installation when
    // that differs. Two installations of one terminal thus send separate rows instead of
    // overwriting each other.
    row.syncId = kCounterClaimPrefix + claim.terminalId + (own ? QString() : QLatin1Char('-') + claim.installation);
    if (!claim.installation.isEmpty()) row.sourceMachineId = claim.installation;
    row.isDeleted = true;
    row.date = claim.at;
    // The date keeps the instant of the claim, while lastUpdated moves to the publication when
    // that is later, so a row sent again is newer than its earlier copy.
    row.lastUpdated = claim.published.micros > claim.at.micros ? claim.published : claim.at;
    row.total = 0;
    row.terminalId = claim.terminalId;
    row.counterNumber = claim.number;
    return row;
}

// Takes the row of counterClaimRow apart again. Returns nothing for an ordinary sale or a row with
// a missing or invalid part, so callers can try it on whatever arrives.
std::optional<CounterClaim> counterClaimIn(const QString& localId, const QString& terminalId,
                                           std::optional<int64_t> number, std::optional<Instant> at) {
    if (!localId.startsWith(kCounterClaimPrefix) || !isTerminalId(terminalId) || !number || !validNumber(*number) || !at)
        return std::nullopt;
    const QString rest = localId.mid(kCounterClaimPrefix.size());
    // Accepts "<terminal>-<installation>" with both identifiers of equal length: for 18 characters
    // each, the rest must be 37 long. The dash alone could not separate them, as the identifiers
    // contain dashes too.
    const bool ofInstallation = rest.size() == terminalId.size() * 2 + 1 && rest.startsWith(terminalId + QLatin1Char('-')) &&
                                isTerminalId(rest.mid(terminalId.size() + 1));
    if (rest != terminalId && !ofInstallation) return std::nullopt;
    // Leaves `installation` unset even when the row named one; a caller that needs it must take it
    // from the row.
    return CounterClaim{terminalId, int(*number), *at};
}

// Lists the claims with a known terminal first, then the bare numbers. Malformed entries are
// skipped one by one, and text that is not JSON reads as an empty object.
std::vector<CounterClaim> publishedCounterNumbers(store::Database& db) {
    std::vector<CounterClaim> out;
    // Numbers claimed beyond what is kept stay taken, by no terminal known.
    std::set<int> beyond;
    for (const QString& entry : db.marks(kClaimsBeyondMarks)) {
        bool ok = false;
        const int number = entry.toInt(&ok);
        if (ok && validNumber(number)) beyond.insert(number);
    }
    const QStringList entries = db.marks(kClaimMarks);
    if (entries.size() == 1) {
        const QJsonObject all = QJsonDocument::fromJson(entries.front().toUtf8()).object();
        for (auto it = all.begin(); it != all.end(); ++it) {
            const QJsonArray pair = it.value().toArray();
            const qint64 number = pair.at(0).toInteger(0);
            if (!isTerminalId(it.key()) || !validNumber(number) || !pair.at(1).isDouble()) continue;
            // A stored object larger than the limit gives up the owners past 500 but keeps their
            // numbers as taken. The set also removes repeated numbers.
            if (int(out.size()) < kMaxKeptClaims)
                out.push_back({it.key(), int(number), Instant::fromMicros(pair.at(1).toInteger())});
            else
                beyond.insert(int(number));
        }
    }
    // The empty identifier matches no real terminal, so counterNumberTaken counts these numbers as
    // taken for everybody.
    for (int number : beyond) out.push_back({QString(), number, Instant()});
    return out;
}

void keepPublishedCounterNumber(store::Database& db, const CounterClaim& claim) {
    const QStringList entries = db.marks(kClaimMarks);
    QJsonObject all = entries.size() == 1 ? QJsonDocument::fromJson(entries.front().toUtf8()).object() : QJsonObject();
    // A terminal already listed updates its own entry even when the list is full. With 500 kept,
    // the claim of a new terminal for number 7 is stored just as "7 is taken".
    if (!all.contains(claim.terminalId) && all.size() >= kMaxKeptClaims) {
        // Never dropped: a number with a claim not kept is confirmed to no one.
        qCWarning(lcSync).noquote() << "counter claims beyond" << kMaxKeptClaims << "; number" << claim.number
                                    << "kept as taken";
        db.addMark(kClaimsBeyondMarks, QString::number(claim.number));
        return;
    }
    // One claim per terminal: a new one replaces the old, which frees the former number as far as
    // claims go.
    all.insert(claim.terminalId, QJsonArray{claim.number, qint64(claim.at.micros)});
    db.replaceMarks(kClaimMarks, QString::fromUtf8(QJsonDocument(all).toJson(QJsonDocument::Compact)));
}

// Taken means used in another terminal's records or claimed by another terminal. Both are needed,
// as a counter may have claimed a number without having sold yet.
bool counterNumberTaken(store::Database& db, int number, const QString& terminalId,
                        const std::vector<CounterClaim>& claims) {
    if (data::counterNumberUsedElsewhere(db, number, terminalId)) return true;
    return std::any_of(claims.begin(), claims.end(),
                       [&](const CounterClaim& c) { return c.number == number && c.terminalId != terminalId; });
}

// Returns the lowest free number, or 0 when there is none. Passing 0 as `besides` excludes
// nothing, since the numbers start at 1.
int freeCounterNumber(store::Database& db, const QString& terminalId, int besides) {
    // Read once for the whole search, which spares parsing the marks again for each number tried.
    const std::vector<CounterClaim> claims = publishedCounterNumbers(db);
    for (int n = 1; n <= kMaxCounterNumber; ++n)
        if (n != besides && !counterNumberTaken(db, n, terminalId, claims)) return n;
    return 0;
}

// True when nothing has settled the number yet: not confirmed, not chosen and with no claim on its
// way. A run that cannot keep the answer is not asked.
bool counterNumberToAsk(const TerminalIdentity& terminal) {
    if (!terminal.cloud || !terminal.preferences || terminal.runOnly) return false;
    const prefs::Preferences& preferences = *terminal.preferences;
    return !counterNumberConfirmed(preferences) && !counterNumberChosen(preferences) &&
           !pendingCounterClaim(preferences, terminal.id);
}

namespace {
std::optional<CounterClaim> claimToPublish(const TerminalIdentity& terminal);
}
std::optional<CounterClaim> counterClaimToPublish(const TerminalIdentity& terminal) {
    // The installation is added here for each kind of claim, so claimToPublish need not set it on
    // its separate return paths.
    std::optional<CounterClaim> claim = claimToPublish(terminal);
    if (claim) claim->installation = terminal.installation();
    return claim;
}
namespace {
std::optional<CounterClaim> claimToPublish(const TerminalIdentity& terminal) {
    if (!terminal.cloud || !terminal.preferences || terminal.runOnly) return std::nullopt;
    prefs::Preferences& preferences = *terminal.preferences;
    // A waiting claim goes out again with its first instant, so repeated pushes do not make it
    // look newer than the claim of another terminal.
    if (auto claim = pendingCounterClaim(preferences, terminal.id)) return claim;
    if (counterNumberConfirmed(preferences)) {
        // Another installation took this identity later: this one shows it holds it.
        if (!preferences.getBool(QString::fromLatin1(kCounterShowHoldingKey), false)) return std::nullopt;
        // `at` is the time since when the number is held and the last value is the time of this
        // publication, so the row is new while the claim keeps its age.
        return CounterClaim{terminal.id, counterNumber(preferences), counterHeldSince(preferences),
                            SystemClock::instance().now()};
    }
    // A number nobody chose is not claimed; counterNumberToAsk has the shop choose it first.
    if (!counterNumberChosen(preferences)) return std::nullopt;
    const int number = counterNumber(preferences);
    const CounterClaim claim{terminal.id, number, SystemClock::instance().now()};
    try {
        // Kept before it is returned: the next call then finds it as pending and sends the same
        // instant. If it cannot be kept nothing is published, as a claim with a new instant would
        // go out at each push.
        writeCounterState(preferences, {{QString::fromLatin1(kCounterClaimKey), claimText(number, claim.at)}},
                          QStringLiteral("%1 published for the cloud to confirm").arg(counterName(number)));
    } catch (const std::exception& e) {
        qCWarning(lcSync).noquote() << "counter number not published:" << errorText(e);
        return std::nullopt;
    }
    return claim;
}
}  // namespace

// Shows the notice each time it is called: it neither looks at nor sets the flag of sayOnce. As
// there, the callback runs after the lock is released.
void sayOverWindow(const QString& notice) {
    std::function<void(const QString&)> show;
    {
        NoticeSeam& seam = noticeSeam();
        std::lock_guard lock(seam.mutex);
        show = seam.show;
    }
    if (show) show(notice);
}

bool counterNumberChosen(const prefs::Preferences& preferences) {
    return preferences.getBool(QString::fromLatin1(kCounterNumberChosenKey), false);
}

// Tells whether a prepared backup names a terminal other than `here`, and which counter numbers
// this computer could use if it does not take that one's place. Empty when the backup names no
// terminal or this same one.
std::optional<BackupTerminal> backupOfAnotherTerminal(const QString& preparedCopy, const QString& here,
                                                      store::Database* current) {
    const QFileInfo file(preparedCopy);
    // Database::open takes the folder and the bare name, so the extension is cut off.
    const QString name = file.fileName().chopped(store::Database::fileExtension().size());
    std::optional<BackupTerminal> found;
    {
        // The inner block closes the copy before its side files are looked at below; `found` lives
        // outside it because it is the result.
        std::unique_ptr<store::Database> copy =
            store::Database::open(file.dir().path(), name, data::allSchemas(), true);
        const std::optional<StoredTerminal> named = storedTerminal(*copy);
        if (named && named->id != here) {
            found = BackupTerminal{*named, {}, 0};
            std::vector<CounterClaim> published = publishedCounterNumbers(*copy);
            // The store in use may know of claims made after the backup, so both lists count.
            // Without a current store the copy alone decides.
            if (current) {
                const std::vector<CounterClaim> known = publishedCounterNumbers(*current);
                published.insert(published.end(), known.begin(), known.end());
            }
            // A number used in either database is taken, unless the use or claim is by `here`
            // itself.
            const auto taken = [&](int n) {
                if (data::counterNumberUsedElsewhere(*copy, n, here)) return true;
                if (current && data::counterNumberUsedElsewhere(*current, n, here)) return true;
                return std::any_of(published.begin(), published.end(),
                                   [&](const CounterClaim& c) { return c.number == n && c.terminalId != here; });
            };
            // Runs through the whole range, as the list of used numbers must be complete. If the
            // copy names counter 1 and another terminal used 3, the used ones are 1 and 3 and the
            // free one is 2; freeCounterNumber stays 0 when none is left.
            for (int n = 1; n <= kMaxCounterNumber; ++n) {
                // The copied computer keeps its own number, sales or not.
                if (n == named->counterNumber || taken(n))
                    found->usedElsewhere.push_back(n);
                else if (found->freeCounterNumber == 0) found->freeCounterNumber = n;
            }
        }
    }
    // The copy is renamed into place alone: nothing may stay beside it.
    for (const char* side : {"-wal", "-shm"})
        if (QFileInfo(preparedCopy + QLatin1String(side)).size() == 0) QFile::remove(preparedCopy + QLatin1String(side));
    return found;
}

// Writes to the preferences alone; the identity already settled in memory does not change here. A
// failed write throws to the caller.
void adoptBackupTerminal(prefs::Preferences& preferences, HardwareIdSource& source, const StoredTerminal& terminal,
                         bool cloud) {
    // Checked before anything is drawn or written, since the number comes from a backup file.
    requireValidNumber(terminal.counterNumber);
    // This installation keeps its own wire identifier: the cloud then tells
    // it apart from the computer it replaces, should that one go on ringing.
    QString own = preferences.getString(QString::fromLatin1(kInstallationIdKey)).value_or(QString());
    // An installation that has no identifier of its own has been using its terminal's, so that one
    // is carried on as the installation.
    if (!isTerminalId(own)) own = preferences.getString(QString::fromLatin1(kTerminalIdKey)).value_or(QString());
    // The installation must differ from the adopted terminal, whose first installation uses that
    // same identifier; sharing it would mix the records of the two computers.
    if (!isTerminalId(own) || own == terminal.id) own = drawnTerminalId();
    // One instant serves as the date of the claim, the end of what is inherited and the limit of
    // the replaced installation, so no sale falls between them.
    const Instant now = SystemClock::instance().now();
    // In one write: this computer is wholly the copy's terminal, or still its own.
    // Its numbering waits for the shop's cloud, now or once the shop types its
    // account in, which brings what the replaced computer rang until now.
    std::vector<std::pair<QString, QVariant>> values{{QString::fromLatin1(kTerminalIdKey), terminal.id},
                                                     {QString::fromLatin1(kTerminalComputerKey), machineIdFrom(source)},
                                                     {QString::fromLatin1(kInstallationIdKey), own},
                                                     {QString::fromLatin1(kTerminalHardwareKey), hardwareMarksFrom(source)},
                                                     {QString::fromLatin1(kCounterNumberKey), terminal.counterNumber},
                                                     {QString::fromLatin1(kCounterNumberChosenKey), true},
                                                     {QString::fromLatin1(kCounterConfirmedKey), false},
                                                     {QString::fromLatin1(kCounterInheritsKey), true},
                                                     {QString::fromLatin1(kCounterInheritsUntilKey), qint64(now.micros)},
                                                     {QString::fromLatin1(kCounterClaimKey),
                                                      cloud ? claimText(terminal.counterNumber, now) : QString()}};
    // Its drawer goes on with what that computer rang until now, under
    // every installation it had.
    std::vector<FormerInstallation> formers = formerInstallationsIn(preferences);
    // The identifier this computer goes on using is left out, as an entry for it would put an end
    // date on the current installation.
    for (const FormerInstallation& f : terminal.installations)
        if (f.id != own) addFormerInstallation(formers, f.id, f.until);
    if (isTerminalId(terminal.installation) && terminal.installation != own)
        addFormerInstallation(formers, terminal.installation, now);
    // Joined to the other values before the write, so the new terminal is not kept without the
    // installations whose sales it inherits.
    values.emplace_back(QString::fromLatin1(kFormerInstallationsKey), formerInstallationsText(formers));
    writeCounterState(preferences, values,
                      QStringLiteral("this computer replaces terminal %1 (%2), inheriting %3 installation(s)")
                          .arg(terminal.id, counterName(terminal.counterNumber))
                          .arg(formers.size()));
}

// With a cloud the claim is written together with the number, so the next push finds it as
// pending. Until it is confirmed the number shows on receipts as part of the provisional mark.
void setCounterNumber(prefs::Preferences& preferences, int number, bool cloud) {
    if (!cloud) {
        setCounterNumber(preferences, number);
        return;
    }
    requireValidNumber(number);
    writeCounterState(preferences,
                      {{QString::fromLatin1(kCounterNumberKey), number},
                       {QString::fromLatin1(kCounterNumberChosenKey), true},
                       {QString::fromLatin1(kCounterConfirmedKey), false},
                       {QString::fromLatin1(kCounterClaimKey), claimText(number, SystemClock::instance().now())}},
                      QStringLiteral("%1 chosen, waiting for the cloud").arg(counterName(number)));
}

}  // namespace bk::sync
