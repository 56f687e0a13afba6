#include "data/database_service.h"

#include "data/records.h"
#include "platform/core/errors.h"
#include "platform/system/paths.h"

namespace bk::data {

DatabaseService& DatabaseService::instance() {
    static DatabaseService service;
    return service;
}

void DatabaseService::openDatabase(const QString& directory) {
    if (db_) return;
    QString dir = directory.isEmpty() ? system::documentsFolder() : directory;
    if (dir.isEmpty()) throw AppError(QStringLiteral("No se encontró la carpeta Documentos."));
    db_ = data::openDatabase(dir);
}

store::Database& DatabaseService::handle() {
    if (!db_) throw AppError(QStringLiteral("La base de datos no está inicializada."));
    return *db_;
}

}  // namespace bk::data
