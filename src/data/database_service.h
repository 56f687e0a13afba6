#pragma once

// Holds the one open database for the whole run. Every repository takes its
// handle from here; reading it before the open has finished is a programming
// error and fails at once.

#include <memory>

#include "platform/store/database.h"

namespace bk::data {

class DatabaseService {
public:
    static DatabaseService& instance();

    // Opens instance "default" in the Documents folder (or `directory`).
    void openDatabase(const QString& directory = {});
    store::Database& handle();
    bool isOpen() const { return db_ != nullptr; }

    // Tests install an already opened store (and reset it between cases).
    void setForTesting(std::unique_ptr<store::Database> db) { db_ = std::move(db); }

private:
    std::unique_ptr<store::Database> db_;
};

// The open database (shorthand for DatabaseService::instance().handle()).
inline store::Database& database() { return DatabaseService::instance().handle(); }

}  // namespace bk::data
