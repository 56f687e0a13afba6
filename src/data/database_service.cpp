#include "data/database_service.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QThreadPool>

#include "data/records.h"
#include "platform/core/errors.h"
#include "platform/state/change_notes.h"
#include "platform/system/paths.h"

namespace bk::data {

namespace {
// Reads still running on the pool finish first; a caller that is itself a
// pool thread (a restore run on a worker) would wait for itself.
void waitForWorkerReads() {
    QThreadPool* pool = QThreadPool::globalInstance();
    if (!pool->contains(QThread::currentThread())) pool->waitForDone();
}
}  // namespace

DatabaseService& DatabaseService::instance() {
    static DatabaseService service;
    return service;
}

void DatabaseService::openDatabase(const QString& directory) {
    std::lock_guard lock(mutex_);
    if (db_) return;
    QString dir = directory.isEmpty() ? system::documentsFolder() : directory;
    if (dir.isEmpty()) throw AppError(QStringLiteral("No se encontró la carpeta Documentos."));
    db_ = data::openDatabase(dir);
    // Every write to the one database reaches the change feed.
    state::ChangeNotes::instance().follow(*db_);
}

store::Database& DatabaseService::handle() {
    std::lock_guard lock(mutex_);
    if (!db_) throw AppError(QStringLiteral("La base de datos no está inicializada."));
    return *db_;
}

bool DatabaseService::isOpen() const {
    std::lock_guard lock(mutex_);
    return db_ != nullptr;
}

QString DatabaseService::close() {
    // Reads still running on worker threads finish on this handle first.
    waitForWorkerReads();
    std::lock_guard lock(mutex_);
    if (!db_) throw AppError(QStringLiteral("La base de datos no está inicializada."));
    const QString path = db_->path();
    db_->checkpoint();
    db_.reset();
    // The last connection removes the log itself; what is left is empty after
    // the checkpoint, unless another connection wrote meanwhile.
    const QString wal = path + QStringLiteral("-wal");
    if (QFileInfo(wal).exists() && QFileInfo(wal).size() > 0)
        throw store::DatabaseError(QStringLiteral("El registro de escritura de la base de datos no quedó vacío."));
    QFile::remove(wal);
    QFile::remove(path + QStringLiteral("-shm"));
    return path;
}

void DatabaseService::setForTesting(std::unique_ptr<store::Database> db) {
    // Reads still running on worker threads finish on the old handle first
    // (outside the lock: they may ask for the handle themselves).
    waitForWorkerReads();
    std::lock_guard lock(mutex_);
    db_ = std::move(db);
    if (db_) state::ChangeNotes::instance().follow(*db_);
}

}  // namespace bk::data
