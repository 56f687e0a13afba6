#pragma once

#include "data/database_service.h"
#include "data/records.h"
#include "platform/prefs/preferences.h"
#include "support/temp_dir.h"

namespace bk::test {

// A fresh folder per test holding the test's own preferences file and the
// real store, installed as the process-wide database. A fixture whose screens
// or dialogs read the store overrides TearDown, drops them there and calls
// StoreTest::TearDown() last: nothing may read the store once it is gone.
class StoreTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        prefs::Preferences::setInstancePath(file("prefs.ini"));
        data::DatabaseService::instance().setForTesting(data::openDatabase(dir()));
    }
    void TearDown() override {
        data::DatabaseService::instance().setForTesting(nullptr);
        prefs::Preferences::setInstancePath({});
        TempDirTest::TearDown();
    }
    store::Database& db() { return data::database(); }
};

}  // namespace bk::test
