#include "data/records.h"

namespace bk::data {

std::vector<const store::RecordSchemaBase*> allSchemas() {
    return {};
}

std::unique_ptr<store::Database> openDatabase(const QString& directory, const QString& name) {
    return store::Database::open(directory, name, allSchemas());
}

}  // namespace bk::data
