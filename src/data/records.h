#pragma once

#include <memory>
#include <vector>

#include "platform/store/database.h"

namespace bk::data {

// The record types in the order the database is opened with them.
std::vector<const store::RecordSchemaBase*> allSchemas();

// Opens the application's database (instance "default") in a folder.
std::unique_ptr<store::Database> openDatabase(const QString& directory,
                                              const QString& name = QStringLiteral("default"));

}  // namespace bk::data
