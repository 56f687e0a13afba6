#pragma once

// What the logistics screen tests share: a real store and preferences in a
// temporary folder, a shown host for the screens, logging in with a role and
// the text of the snack bar on show.

#include <QLabel>
#include <QTest>
#include <QWidget>

#include "app/permissions.h"
#include "app/session.h"
#include "app/ui/snack_bar.h"
#include "data/database_service.h"
#include "data/records.h"
#include "platform/prefs/preferences.h"
#include "support/await.h"
#include "support/store_test.h"
#include "support/snacks.h"

namespace bk::test {

class LogisticsScreenTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        host.resize(1100, 760);
        host.show();
    }
    void TearDown() override {
        for (auto* w : host.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete w;
        QTest::qWait(1);
        StoreTest::TearDown();
    }

    static QString snackText(QWidget*) {
        return test::lastSnack();
    }

    void logIn(const QString& role) {
        data::User user;
        user.name = "Ana";
        user.email = QStringLiteral("ana%1@kiosco.com").arg(++logins);
        user.pinCode = "x";
        user.role = role;
        user.companyId = "VERAVER_I";
        db().write([&] { data::users(db()).put(user); });
        scope.get<app::Session>().setSessionUser(user);
        test::await(scope.get<app::PermissionProviders>().permissionSet.future());
    }

    template <class F>
    void settle(F done) {
        EXPECT_TRUE(QTest::qWaitFor(done, 5000));
        QTest::qWait(10);
    }

    state::AppScope scope;
    QWidget host;
    int logins = 0;
};

}  // namespace bk::test
