#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/store/database.h"

namespace bk::data {

// The record types in the order the database is opened with them.
std::vector<const store::RecordSchemaBase*> allSchemas();

// A collection holding records that do not decode: how many, and the id
// and error of the first.
struct UndecodableRecords {
    QString collection;
    size_t count = 0;
    int64_t firstId = 0;
    QString firstError;
};

// Decodes every record of every collection; the collections where some do
// not decode, in schema order. Called as the records come: `progress`
// (may be empty) with the records read so far and the total.
std::vector<UndecodableRecords> undecodableRecords(store::Database& db,
                                                   const std::function<void(size_t, size_t)>& progress = {});

// Opens the application's database (instance "default") in a folder.
std::unique_ptr<store::Database> openDatabase(const QString& directory,
                                              const QString& name = QStringLiteral("default"));

}  // namespace bk::data
