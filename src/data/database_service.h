#pragma once

// Holds the one open database for the whole run. Every repository takes its
// handle from here; reading it before the open has finished is a programming
// error and fails at once.

#include <memory>
#include <mutex>

#include "platform/store/database.h"

namespace bk::data {

class DatabaseService {
public:
    static DatabaseService& instance();

    // Opens instance "default" in the Documents folder (or `directory`).
    void openDatabase(const QString& directory = {});
    store::Database& handle();
    bool isOpen() const;

    // Closes the database so its file can be replaced: the write-ahead log is
    // moved into the file first, then the handle is closed and the empty
    // -wal and -shm files beside it are removed, so nothing of the old log
    // can be replayed onto another file put in its place. Gives the closed
    // file's path. When the log cannot be emptied, raises DatabaseError and
    // the database stays open. Every reference taken from handle() is
    // invalid afterwards.
    QString close();

    // Tests install an already opened store (and reset it between cases).
    void setForTesting(std::unique_ptr<store::Database> db);

private:
    mutable std::mutex mutex_;
    std::unique_ptr<store::Database> db_;
};

// The open database (shorthand for DatabaseService::instance().handle()).
inline store::Database& database() { return DatabaseService::instance().handle(); }

}  // namespace bk::data
