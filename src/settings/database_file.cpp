#include "settings/database_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "app/database_guard.h"
#include "data/database_service.h"
#include "data/records.h"
#include "platform/core/durable_file.h"
#include "platform/core/errors.h"
#include "platform/prefs/preferences.h"
#include "platform/state/worker.h"
#include "platform/system/log_categories.h"

namespace bk::settings {

namespace {

const QString kBackupManage = QStringLiteral("backup.manage");

std::function<void()>& endStep() {
    static std::function<void()> step;
    return step;
}

void removeWithSidecars(const QString& path) {
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) QFile::remove(path + QLatin1String(suffix));
}

// A copy that is owner-only from its creation.
bool privateCopy(const QString& from, const QString& to) {
    QFile in(from);
    QFile out(to);
    if (!in.open(QIODevice::ReadOnly) ||
        !out.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return false;
    QByteArray chunk;
    while (!(chunk = in.read(1 << 20)).isEmpty())
        if (out.write(chunk) != chunk.size()) return false;
    return in.error() == QFileDevice::NoError && out.flush();
}

// The collections as the shop calls them, for the message of a damaged file.
QString collectionWords(const QString& schemaName) {
    static const std::map<QString, const char*> words{
        {QStringLiteral("Product"), "productos"},
        {QStringLiteral("TaxonomyItem"), "categorías y marcas"},
        {QStringLiteral("StockMovement"), "movimientos de stock"},
        {QStringLiteral("Warehouse"), "depósitos"},
        {QStringLiteral("Client"), "clientes"},
        {QStringLiteral("Sale"), "ventas"},
        {QStringLiteral("Quote"), "presupuestos"},
        {QStringLiteral("Voucher"), "vales"},
        {QStringLiteral("CashRegister"), "cajas"},
        {QStringLiteral("PaymentRecord"), "pagos de clientes"},
        {QStringLiteral("Supplier"), "proveedores"},
        {QStringLiteral("PurchaseOrder"), "órdenes de compra"},
        {QStringLiteral("SupplierPayment"), "pagos a proveedores"},
        {QStringLiteral("BusinessProfile"), "datos del negocio"},
        {QStringLiteral("User"), "usuarios"},
        {QStringLiteral("Role"), "roles"},
        {QStringLiteral("CheckRecord"), "cheques"},
        {QStringLiteral("OperatingExpense"), "gastos"},
        {QStringLiteral("CardTransaction"), "cupones de tarjeta"},
        {QStringLiteral("Promotion"), "promociones"},
        {QStringLiteral("DeliveryRoute"), "hojas de ruta"},
        {QStringLiteral("LogisticsProvider"), "proveedores de logística"},
        {QStringLiteral("LogisticsPayment"), "pagos de logística"},
        {QStringLiteral("PriceTier"), "listas de precios de productos"},
        {QStringLiteral("ProductVariant"), "variantes de productos"},
        {QStringLiteral("ProductAttributeDefinition"), "atributos de productos"},
        {QStringLiteral("WarehouseStock"), "stock por depósito"},
        {QStringLiteral("SaleItem"), "líneas de ventas"},
        {QStringLiteral("QuoteItem"), "líneas de presupuestos"},
        {QStringLiteral("PurchaseItem"), "líneas de compras"},
    };
    const auto it = words.find(schemaName);
    return it == words.end() ? schemaName : QString::fromUtf8(it->second);
}

// What the shop calls a collection; the file's own tables by what they hold.
QString shopWords(const QString& table) {
    if (table == QLatin1String("_schema")) return QStringLiteral("la ubicación de los datos");
    if (table == QLatin1String("_marks")) return QStringLiteral("las marcas de los datos");
    return collectionWords(table);
}

// SQLite's own tables hold nothing of the shop's.
QString wordsOf(const QStringList& tables) {
    QStringList words;
    for (const QString& t : tables)
        if (!t.startsWith(QLatin1String("sqlite_"))) words << shopWords(t);
    words.removeDuplicates();
    return words.join(QStringLiteral(", "));
}

// A record as the shop knows it: its name and code, or its date; empty when
// nothing of it reads. Read one property at a time, so a record that does
// not decode whole is still named. Texts from the file, bounded.
QString recordLabel(store::Database& db, const QString& collection, int64_t id) {
    const store::RecordSchemaBase* schema = nullptr;
    for (const store::RecordSchemaBase* s : data::allSchemas())
        if (s->name() == collection) schema = s;
    if (!schema) return {};
    const auto text = [&](const char* property) {
        const std::optional<store::PropertyValue> v = db.storedProperty(schema, id, QString::fromLatin1(property));
        return v && v->is<QString>() ? v->get<QString>().simplified().left(60) : QString();
    };
    QString name, code;
    for (const char* property : {"name", "businessName", "clientName", "driverName", "productName", "description"})
        if (name.isEmpty()) name = text(property);
    for (const char* property : {"barcode", "code", "documentNumber"})
        if (code.isEmpty()) code = text(property);
    if (!name.isEmpty())
        return code.isEmpty() ? QStringLiteral("«%1»").arg(name) : QStringLiteral("«%1», código %2").arg(name, code);
    if (!code.isEmpty()) return QStringLiteral("código ") + code;
    for (const char* property : {"date", "openedAt", "issueDate"}) {
        const std::optional<store::PropertyValue> v = db.storedProperty(schema, id, QString::fromLatin1(property));
        if (v && v->is<Instant>() && v->get<Instant>().isReadable())
            return QStringLiteral("del ") + v->get<Instant>().toLocal().toString(QStringLiteral("dd/MM/yyyy HH:mm"));
    }
    return {};
}

// "productos (1: «Yerba», código 779)", "clientes (2, el primero: «Marta»)".
QString damagedRecordsText(store::Database& db, const QString& collection, size_t count, int64_t firstId) {
    const QString label = recordLabel(db, collection, firstId);
    QString part = collectionWords(collection) + QStringLiteral(" (") + QString::number(count);
    if (!label.isEmpty()) part += (count == 1 ? QStringLiteral(": ") : QStringLiteral(", el primero: ")) + label;
    return part + QLatin1Char(')');
}

// Every record of every collection must decode: a file the screens could
// not read would take the place of a good database. Refused naming what is
// damaged.
void refuseUndecodableRecords(store::Database& db) {
    const std::vector<data::UndecodableRecords> damaged = data::undecodableRecords(db);
    if (damaged.empty()) return;
    QStringList parts;
    for (const data::UndecodableRecords& d : damaged) parts << damagedRecordsText(db, d.collection, d.count, d.firstId);
    qCWarning(lcSettings).noquote() << "restore refused, undecodable records:" << damaged.front().collection
                               << damaged.front().firstId << damaged.front().firstError;
    throw RestoreRefused(QStringLiteral("El archivo elegido tiene registros dañados que no se pueden leer: ") +
                         parts.join(QStringLiteral(", ")) + QLatin1Char('.'));
}

// A slot table this version would not have assigned makes every record of
// its type read one field from another's bytes (a price as the stock); the
// integrity check cannot see it.
[[noreturn]] void refuseMisplacedData(const QStringList& types, const char* found) {
    qCWarning(lcSettings).noquote() << "restore refused," << found << "slot tables:" << types.join(QStringLiteral(", "));
    throw RestoreRefused(QStringLiteral("El archivo elegido tiene alterada la ubicación de los datos de sus "
                                        "registros, que se leerían unos en el lugar de otros: ") +
                         wordsOf(types) + QLatin1Char('.'));
}

// A query column that differs from its record makes a search find the wrong
// records, or none (a product not found by its barcode at the counter).
void refuseMismatchedColumns(store::Database& db) {
    const std::vector<store::Database::ColumnMismatch> damaged = db.columnMismatches();
    if (damaged.empty()) return;
    QStringList parts;
    for (const auto& d : damaged) parts << damagedRecordsText(db, d.collection, d.count, d.firstId);
    parts.removeDuplicates();
    qCWarning(lcSettings).noquote() << "restore refused, query columns differ from their records:"
                                    << damaged.front().collection << damaged.front().property;
    throw RestoreRefused(QStringLiteral("El archivo elegido tiene índices de búsqueda que no coinciden con sus "
                                        "registros: ") +
                         parts.join(QStringLiteral(", ")) + QLatin1Char('.'));
}

// Runs on a worker thread: nothing here touches the open database.
QString checkedCopy(const QString& chosen, const QString& liveFile) {
    if (!store::Database::isStoreFile(chosen))
        throw RestoreRefused(QStringLiteral("El archivo elegido no es una copia de seguridad de Brenca Korvat."));

    const QFileInfo live(liveFile);
    // What an earlier restore cut short left goes first: one copy at a time.
    app::removeLeftoverRestoreCopies(liveFile);
    const QString copy = app::newRestoreCopyPath(liveFile);
    const QString name = QFileInfo(copy).completeBaseName();
    app::holdRestoreCopy(copy);
    removeWithSidecars(copy);
    if (!privateCopy(chosen, copy)) {
        discardPreparedRestore(copy);
        throw RestoreRefused(QStringLiteral("No se pudo copiar el archivo elegido junto a la base de datos."));
    }
    try {
        const store::Database::FileReport report = store::Database::inspectFile(copy);
        if (!report.ours)
            throw RestoreRefused(QStringLiteral("El archivo elegido no es una copia de seguridad de Brenca Korvat."));
        if (report.integrity != QLatin1String("ok")) {
            qCWarning(lcSettings).noquote() << "restore refused, integrity check:" << report.integrity.left(2000);
            const QString where = wordsOf(report.damagedTables);
            throw RestoreRefused(where.isEmpty()
                                     ? QStringLiteral("El archivo elegido está dañado.")
                                     : QStringLiteral("El archivo elegido está dañado en: ") + where + QLatin1Char('.'));
        }
        QStringList missing;
        for (const QString& table : expectedCollections())
            if (!report.tables.contains(table)) missing << table;
        if (!missing.isEmpty())
            throw RestoreRefused(QStringLiteral("Al archivo elegido le faltan datos del sistema: ") + wordsOf(missing) +
                                 '.');
        // Anything beside our own tables and indexes (a trigger would run on
        // later ordinary writes) is refused before the file is opened as a store.
        const QStringList foreign = store::Database::foreignSchemaObjects(copy, data::allSchemas());
        if (!foreign.isEmpty())
            throw RestoreRefused(QStringLiteral("El archivo elegido contiene elementos que Brenca Korvat no crea (") +
                                 foreign.join(QStringLiteral(", ")) + QStringLiteral(")."));
        if (const QStringList damaged = store::Database::damagedSlotTables(copy, data::allSchemas());
            !damaged.isEmpty())
            refuseMisplacedData(damaged, "damaged");
        // The next start must be able to open it, and to read what it holds
        // as it will read it: with the slots this version assigns.
        std::unique_ptr<store::Database> opened;
        try {
            opened = store::Database::open(live.dir().path(), name, data::allSchemas(), true);
        } catch (const std::exception& e) {
            throw RestoreRefused(QStringLiteral("Esta versión no puede abrir el archivo elegido: ") + errorText(e));
        }
        if (const QStringList unproven = opened->unprovenSlotTables(); !unproven.isEmpty())
            refuseMisplacedData(unproven, "unproven");
        refuseUndecodableRecords(*opened);
        refuseMismatchedColumns(*opened);
        opened.reset();
        if (QFileInfo::exists(copy + QStringLiteral("-wal")) && QFileInfo(copy + QStringLiteral("-wal")).size() > 0)
            throw RestoreRefused(QStringLiteral("No se pudo preparar el archivo elegido."));
        QFile::remove(copy + QStringLiteral("-wal"));
        QFile::remove(copy + QStringLiteral("-shm"));
    } catch (const RestoreRefused&) {
        discardPreparedRestore(copy);
        throw;
    } catch (const std::exception& e) {
        discardPreparedRestore(copy);
        throw RestoreRefused(QStringLiteral("No se pudo revisar el archivo elegido: ") + errorText(e));
    }
    return copy;
}

}  // namespace

QString proposedBackupName(qint64 msSinceEpoch) {
    return QStringLiteral("backup_brenca_") + QString::number(msSinceEpoch) + store::Database::fileExtension();
}

QString databaseFilePath() { return data::database().path(); }

QCoro::Task<void> backupDatabase(QString path, app::PermissionTest allowed) {
    if (!allowed || !allowed(kBackupManage)) throw AppError(app::kBackupManageDeniedText);
    store::Database& db = data::database();
    auto copy = [&db, path] { db.backupTo(path); };
    auto task = state::onWorkerOwning(std::move(copy));
    co_await task;
}

QStringList expectedCollections() {
    QStringList names{QStringLiteral("_schema")};
    for (const auto* schema : data::allSchemas()) names << schema->name();
    return names;
}

QCoro::Task<QString> prepareRestore(QString chosenFile, app::PermissionTest allowed) {
    if (!allowed || !allowed(kBackupManage)) throw RestoreRefused(app::kBackupManageDeniedText);
    const QString live = databaseFilePath();
    if (QFileInfo(chosenFile).canonicalFilePath() == QFileInfo(live).canonicalFilePath())
        throw RestoreRefused(QStringLiteral("El archivo elegido es la base de datos en uso."));
    auto check = [chosenFile, live] { return checkedCopy(chosenFile, live); };
    auto task = state::onWorkerOwning(std::move(check));
    QString copy = co_await task;
    co_return copy;
}

void discardPreparedRestore(const QString& preparedCopy) {
    removeWithSidecars(preparedCopy);
    app::releaseRestoreCopy(preparedCopy);
}

void replaceDatabaseFile(const QString& preparedCopy, const app::PermissionTest& allowed) {
    if (!allowed || !allowed(kBackupManage)) {
        discardPreparedRestore(preparedCopy);
        throw RestoreRefused(app::kBackupManageDeniedText);
    }
    try {
        // Another copy of the program may have the database in use.
        app::requireDatabaseLock(databaseFilePath());
    } catch (const std::exception& e) {
        discardPreparedRestore(preparedCopy);
        throw RestoreRefused(errorText(e));
    }
    try {
        // Forgotten before anything is replaced: kept with the restored data,
        // the cursor would make every later pull skip what the shop changed
        // since the backup. Forgotten in vain, it costs one pull from the start.
        app::forgetSyncCursor(prefs::Preferences::instance());
    } catch (const std::exception& e) {
        discardPreparedRestore(preparedCopy);
        throw RestoreRefused(QStringLiteral("No se pudo reiniciar la sincronización: ") + errorText(e));
    }
    QString live;
    try {
        live = data::DatabaseService::instance().close();
    } catch (const std::exception& e) {
        discardPreparedRestore(preparedCopy);
        throw RestoreRefused(QStringLiteral("No se pudo cerrar la base de datos: ") + errorText(e));
    }
    // On the disk whole before its name is the database's: a cut then
    // leaves the old database or this one, never part of a copy.
    try {
        durable::syncReplaced(preparedCopy);
    } catch (const std::exception& e) {
        discardPreparedRestore(preparedCopy);
        throw AppError(QStringLiteral("No se pudo reemplazar la base de datos: ") + errorText(e));
    }
    std::error_code ec;
    std::filesystem::rename(std::filesystem::path(preparedCopy.toStdU16String()),
                            std::filesystem::path(live.toStdU16String()), ec);
    if (ec) {
        discardPreparedRestore(preparedCopy);
        throw AppError(QStringLiteral("No se pudo reemplazar la base de datos: ") +
                       QString::fromLocal8Bit(ec.message().c_str()));
    }
    app::releaseRestoreCopy(preparedCopy);
    try {
        durable::syncReplaced(live);
    } catch (const std::exception& e) {
        // Replaced: a cut before the folder reached the disk brings the old
        // database back, and the next start removes the copy.
        qCWarning(lcSettings).noquote() << "restored database not synced:" << errorText(e);
    }
    // The file is replaced and stays so: a session id that cannot be
    // forgotten now is logged rather than reported as a failed restore.
    try {
        auto& prefs = prefs::Preferences::instance();
        prefs.remove(QString::fromLatin1(prefs::keys::sessionUserId));
        prefs.sync();
    } catch (const std::exception& e) {
        qCWarning(lcSettings).noquote() << "session not forgotten after restore:" << errorText(e);
    }
}

void endProcessAfterRestore() {
    if (endStep()) {
        endStep()();
        return;
    }
    try {
        prefs::Preferences::instance().sync();
    } catch (const std::exception& e) {
        qCWarning(lcSettings).noquote() << "preferences not written before the restart:" << errorText(e);
    }
    app::DatabaseLock::instance().release();
    // At once: nothing may touch the closed database on the way out.
    std::_Exit(0);
}

void setEndProcessAfterRestore(std::function<void()> step) { endStep() = std::move(step); }

}  // namespace bk::settings
