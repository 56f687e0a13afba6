#pragma once

// Makes writes of a store file fail on demand: SQL (usually a trigger that
// raises) run over a connection of its own, so a write of the program's
// transaction fails as a full disk would.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QString>
#include <string>

namespace bk::test {

inline void runStoreSql(const QString& storePath, const QString& sql) {
    sqlite3* c = nullptr;
    ASSERT_EQ(sqlite3_open(storePath.toUtf8().constData(), &c), SQLITE_OK);
    sqlite3_busy_timeout(c, 5000);
    char* error = nullptr;
    const int rc = sqlite3_exec(c, sql.toUtf8().constData(), nullptr, nullptr, &error);
    const std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(c);
    ASSERT_EQ(rc, SQLITE_OK) << message;
}

}  // namespace bk::test
