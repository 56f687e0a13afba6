#include "sync/terminal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <mutex>

#include "data/records.h"
#include "platform/core/errors.h"
#include "platform/prefs/preferences.h"
#include "platform/store/database.h"
#include "platform/system/log_categories.h"
#include "sync/machine_id.h"

namespace bk::sync {

namespace {

// The mark list of the database file that names the installation using it:
// one entry, "<terminal id> <counter number>".
const QString kTerminalMarks = QStringLiteral("this_terminal");

QString sequenceKey(int counterNumber) { return QStringLiteral("counter_sequence_%1").arg(counterNumber); }

bool validNumber(qint64 number) { return number >= 1 && number <= kMaxCounterNumber; }
void requireValidNumber(qint64 number) {
    if (!validNumber(number)) throw AppError(QStringLiteral("El número de caja va de 1 a %1.").arg(kMaxCounterNumber));
}

std::mutex& terminalMutex() {
    static std::mutex m;
    return m;
}
std::optional<TerminalIdentity>& settled() {
    static std::optional<TerminalIdentity> t;
    return t;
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
void sayOnce(const QString& notice) {
    std::function<void(const QString&)> show;
    {
        NoticeSeam& seam = noticeSeam();
        std::lock_guard lock(seam.mutex);
        if (seam.said || !seam.show) return;
        seam.said = true;
        show = seam.show;
    }
    show(notice);
}

QString drawnTerminalId() {
    // 48 random bits from the system's secure source.
    const quint64 bits = QRandomGenerator::system()->generate64() & 0xFFFFFFFFFFFFull;
    return QStringLiteral("WIN-%1-%2-%3")
        .arg(bits >> 32, 4, 16, QLatin1Char('0'))
        .arg((bits >> 16) & 0xFFFF, 4, 16, QLatin1Char('0'))
        .arg(bits & 0xFFFF, 4, 16, QLatin1Char('0'))
        .toUpper();
}

QString unwritableNotice(const QString& error, int number) {
    return QStringLiteral(
               "No se pudo guardar la configuración de esta computadora. %1\n\nEsta caja sigue siendo la %2, "
               "con su turno abierto y su numeración, tomados de la base de datos. Liberá espacio en el disco o "
               "pedí que tu usuario pueda escribir en esa carpeta, y volvé a abrir el programa.")
        .arg(error, counterName(number));
}

}  // namespace

int counterNumber(const prefs::Preferences& preferences) {
    const qint64 number = preferences.getInt(QString::fromLatin1(kCounterNumberKey)).value_or(1);
    return validNumber(number) ? int(number) : 1;
}

void setCounterNumber(prefs::Preferences& preferences, int number) {
    requireValidNumber(number);
    preferences.setValues({{QString::fromLatin1(kCounterNumberKey), number},
                           {QString::fromLatin1(kCounterNumberChosenKey), true}});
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

void stampReceiptNumber(store::Database& db, data::Sale& sale, const TerminalIdentity& terminal) {
    const int number = validNumber(terminal.counterNumber) ? terminal.counterNumber : 1;
    int64_t highest = data::highestCounterSequence(db, number);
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
        try {
            keepCounterSequence(*terminal.preferences, number, next);
        } catch (const std::exception& e) {
            qCWarning(lcSync).noquote() << "receipt sequence not kept in the preferences:" << errorText(e);
            sayOnce(unwritableNotice(errorText(e), number));
        }
    }
    sale.terminalId = terminal.id;
    sale.counterNumber = number;
    sale.counterSequence = next;
}

void setTerminalNoticeShown(std::function<void(const QString&)> show, bool alreadySaid) {
    NoticeSeam& seam = noticeSeam();
    std::lock_guard lock(seam.mutex);
    seam.show = std::move(show);
    seam.said = alreadySaid;
}

std::optional<StoredTerminal> storedTerminal(store::Database& db) {
    const QStringList entries = db.marks(kTerminalMarks);
    if (entries.size() != 1) return std::nullopt;
    const QStringList parts = entries.front().split(QLatin1Char(' '));
    if (parts.size() != 2 || !isTerminalId(parts[0])) return std::nullopt;
    bool ok = false;
    const int number = parts[1].toInt(&ok);
    if (!ok || !validNumber(number)) return std::nullopt;
    return StoredTerminal{parts[0], number};
}

void keepStoredTerminal(store::Database& db, const StoredTerminal& terminal) {
    if (storedTerminal(db) == terminal) return;
    db.write([&] {
        db.replaceMarks(kTerminalMarks, terminal.id + QLatin1Char(' ') + QString::number(terminal.counterNumber));
    });
}

TerminalStart settleTerminal(prefs::Preferences& preferences, store::Database& db, HardwareIdSource& source) {
    const QString computer = machineIdFrom(source);
    const QString keptId = preferences.getString(QString::fromLatin1(kTerminalIdKey)).value_or(QString());
    const QString keptComputer = preferences.getString(QString::fromLatin1(kTerminalComputerKey)).value_or(QString());
    const bool hasKeptNumber = validNumber(preferences.getInt(QString::fromLatin1(kCounterNumberKey)).value_or(0));
    std::optional<StoredTerminal> stored;
    try {
        stored = storedTerminal(db);
    } catch (const std::exception& e) {
        qCWarning(lcSync).noquote() << "terminal named by the database unreadable:" << errorText(e);
    }

    TerminalStart start;
    start.identity.preferences = &preferences;
    start.identity.counterNumber = counterNumber(preferences);
    bool write = true;
    bool copied = false;
    std::optional<QString> clash;
    if (isTerminalId(keptId) && keptComputer == computer) {
        start.identity.id = keptId;
        write = false;
        if (!hasKeptNumber && stored && stored->id == keptId) start.identity.counterNumber = stored->counterNumber;
    } else if (stored && !isTerminalId(keptId)) {
        // The preferences lost it (or never could keep it): the database
        // still knows which terminal this is.
        start.identity.id = stored->id;
        if (!hasKeptNumber) start.identity.counterNumber = stored->counterNumber;
    } else {
        // A first start, or a copy of the installation on another computer.
        start.identity.id = drawnTerminalId();
        if (isTerminalId(keptId)) {
            // A copy: its counter number is the original's, which goes on
            // printing it. It takes a free one, to be chosen again.
            copied = true;
            const int original = start.identity.counterNumber;
            int free = 0;
            try {
                for (int n = 1; n <= kMaxCounterNumber && !free; ++n)
                    if (n != original && !data::counterNumberUsedElsewhere(db, n, start.identity.id)) free = n;
            } catch (const std::exception& e) {
                qCWarning(lcSync).noquote() << "counter numbers of the store unreadable:" << errorText(e);
            }
            if (free)
                start.identity.counterNumber = free;
            else
                clash = counterNumberSharedText(original);
        }
    }
    if (write) {
        std::vector<std::pair<QString, QVariant>> values{{QString::fromLatin1(kTerminalIdKey), start.identity.id},
                                                         {QString::fromLatin1(kTerminalComputerKey), computer}};
        if (!hasKeptNumber || copied)
            values.emplace_back(QString::fromLatin1(kCounterNumberKey), start.identity.counterNumber);
        if (copied) values.emplace_back(QString::fromLatin1(kCounterNumberChosenKey), false);
        try {
            preferences.setValues(values);
        } catch (const std::exception& e) {
            qCWarning(lcSync).noquote() << "terminal identity not kept in the preferences:" << errorText(e);
            start.notice = unwritableNotice(errorText(e), start.identity.counterNumber);
        }
    }
    if (clash) start.notice = start.notice ? *start.notice + QStringLiteral("\n\n") + *clash : *clash;
    try {
        keepStoredTerminal(db, {start.identity.id, start.identity.counterNumber});
    } catch (const std::exception& e) {
        qCWarning(lcSync).noquote() << "terminal identity not kept in the database:" << errorText(e);
    }
    return start;
}

std::optional<QString> settleThisTerminal(store::Database& db) {
    SystemHardwareIdSource source;
    TerminalStart start = settleTerminal(prefs::Preferences::instance(), db, source);
    std::lock_guard lock(terminalMutex());
    settled() = start.identity;
    return start.notice;
}

TerminalIdentity thisTerminal() {
    {
        std::lock_guard lock(terminalMutex());
        if (settled()) return *settled();
    }
    static MachineIdCache cache;
    prefs::Preferences& preferences = prefs::Preferences::instance();
    const QString id = cache.get([&] {
        SystemHardwareIdSource source;
        return terminalIdFrom(preferences, source);
    });
    // Not settled (a tool, a test): the store alone numbers its sales.
    return TerminalIdentity{id, counterNumber(preferences), nullptr};
}

QString getMachineId() { return thisTerminal().id; }

std::optional<TerminalIdentity> setThisTerminalForTesting(std::optional<TerminalIdentity> terminal) {
    std::lock_guard lock(terminalMutex());
    std::swap(settled(), terminal);
    return terminal;
}

void chooseCounterNumber(store::Database& db, prefs::Preferences& preferences, const QString& terminalId,
                         int number) {
    requireValidNumber(number);
    if (data::counterNumberUsedElsewhere(db, number, terminalId)) throw AppError(counterNumberTakenText(number));
    // Kept first: a number the preferences refuse changes nothing, so the
    // run never prints one the card said was not taken.
    setCounterNumber(preferences, number);
    // The database keeps it too, for a start whose preferences were lost.
    try {
        keepStoredTerminal(db, {terminalId, number});
    } catch (const std::exception& e) {
        qCWarning(lcSync).noquote() << "counter number not kept in the database:" << errorText(e);
    }
    std::lock_guard lock(terminalMutex());
    if (settled() && settled()->id == terminalId) settled()->counterNumber = number;
}

bool counterNumberChosen(const prefs::Preferences& preferences) {
    return preferences.getBool(QString::fromLatin1(kCounterNumberChosenKey), false);
}

std::optional<BackupTerminal> backupOfAnotherTerminal(const QString& preparedCopy, const QString& here) {
    const QFileInfo file(preparedCopy);
    const QString name = file.fileName().chopped(store::Database::fileExtension().size());
    std::optional<BackupTerminal> found;
    {
        std::unique_ptr<store::Database> copy =
            store::Database::open(file.dir().path(), name, data::allSchemas(), true);
        const std::optional<StoredTerminal> named = storedTerminal(*copy);
        if (named && named->id != here) {
            found = BackupTerminal{*named, {}, 0};
            for (int n = 1; n <= kMaxCounterNumber; ++n) {
                // The copied computer keeps its own number, sales or not.
                if (n == named->counterNumber || data::counterNumberUsedElsewhere(*copy, n, here))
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

void adoptBackupTerminal(prefs::Preferences& preferences, HardwareIdSource& source, const StoredTerminal& terminal) {
    requireValidNumber(terminal.counterNumber);
    // In one write: this computer is wholly the copy's terminal, or still its own.
    preferences.setValues({{QString::fromLatin1(kTerminalIdKey), terminal.id},
                           {QString::fromLatin1(kTerminalComputerKey), machineIdFrom(source)},
                           {QString::fromLatin1(kCounterNumberKey), terminal.counterNumber},
                           {QString::fromLatin1(kCounterNumberChosenKey), true}});
}

}  // namespace bk::sync
