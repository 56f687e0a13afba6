// The services check the acting user's permission themselves, not only the
// screens: each guarded write refuses a user who lacks its code, with the
// "Permiso requerido" text, and stores nothing; the same write goes through
// for a user who holds it.

#include <gtest/gtest.h>

#include <functional>

#include "app/permissions.h"
#include "app/session.h"
#include "cash/cash_register_service.h"
#include "data/database_service.h"
#include "data/finance_repository.h"
#include "data/records.h"
#include "inventory/bulk_edit.h"
#include "inventory/product_repository.h"
#include "platform/core/errors.h"
#include "platform/prefs/preferences.h"
#include "platform/system/secret_box.h"
#include "reports/report_service.h"
#include "app/business_profile_repository.h"
#include "suppliers/suppliers_repository.h"
#include "pos/pos_records.h"
#include "support/await.h"
#include "support/recorded_notes.h"
#include "support/store_faults.h"
#include "support/store_test.h"

using namespace bk;

namespace {

// Grants every code except the given one, so a refusal can only come from that code and not from a
// user who holds nothing. The code is captured by value because the returned test outlives the
// argument.
app::PermissionTest allBut(const QString& code) {
    return [code](const QString& c) { return c != code; };
}

class ServicePermissions : public test::StoreTest {
protected:
    test::RecordedNotes notes;
};

// Each case runs against the same store, first with its code withheld and then, unless it opts
// out, with everything granted. Changes from the allowed runs pile up, so a new case must not rely
// on the starting values set here.
TEST_F(ServicePermissions, EachGuardedWriteRefusesAUserWithoutItsCode) {
    const data::Product yerba = test::storeProduct(db(), "Yerba", 100, 10);
    data::Supplier sur;
    sur.name = "Distribuidora Sur";
    // Two cases below each pay 100 from this balance.
    sur.balance = 500;
    db().write([&] { data::suppliers(db()).put(sur); });
    cash::CashRegisterService(db()).openShift("Ana", 1000);
    // Without this read, the refused run of the profile case would create the row itself, and its
    // snapshot would differ although nothing was saved.
    app::BusinessProfileRepository(db(), system::SecretBox::instance()).businessProfileOrDefault();  // made on first read
    // Reads the row again on each call, so snapshots and edits see what the previous cases stored.
    // The product must exist, as the result is dereferenced unchecked.
    auto product = [&] { return *data::products(db()).get(yerba.id); };

    struct Case {
        const char* what;
        QString code;
        std::function<void(const app::PermissionTest&)> run;
        // Returned as text so that numbers, names and joined pairs can all be compared in the same
        // way.
        std::function<QString()> stored;  // what the write would change
        // When false, only the refusal is checked and the granted run is skipped.
        bool runAllowed = true;
    };
    const Case cases[] = {
        {"stock adjustment", "inventory.manage",
         [&](const app::PermissionTest& t) {
             // The snapshot joins the stock with the number of movements, so a refusal that still
             // left a movement behind would be caught.
             inventory::ProductRepository repo(db(), SystemClock::instance(), notes.notes);
             repo.setPermissionTest(t);
             repo.adjustStock(yerba.id, "Corrección de Inventario", 1);
         },
         [&] { return QString::number(product().stock) + "/" + QString::number(data::stockMovements(db()).count()); }},
        {"bulk price change", "inventory.manage",
         [&](const app::PermissionTest& t) {
             inventory::ProductRepository repo(db(), SystemClock::instance(), notes.notes);
             repo.setPermissionTest(t);
             std::vector<data::Product> list{product()};
             // Raised from the current price, so the granted run is bound to differ from the
             // snapshot.
             list[0].price += 1;
             repo.saveProductsBulk(list);
         },
         [&] { return QString::number(product().price); }},
        {"bulk edit's save", "inventory.manage",
         [&](const app::PermissionTest& t) {
             // This function takes the permission test as an argument, as there is no repository
             // object to set it on.
             inventory::saveBulkChanges(db(), {{yerba.id, product().price + 1, std::nullopt, std::nullopt}}, t);
         },
         [&] { return QString::number(product().price); }},
        {"supplier payment", "suppliers.manage",
         [&](const app::PermissionTest& t) {
             suppliers::SuppliersRepository repo(db(), SystemClock::instance(), notes.notes);
             repo.setPermissionTest(t);
             repo.registerSupplierPayment(sur.id, 100, QString("Efectivo"));
         },
         [&] {
             return QString::number(data::suppliers(db()).get(sur.id)->balance) + "/" +
                    QString::number(data::supplierPayments(db()).count());
         }},
        {"supplier payment from the follow-ups", "tracking.manage",
         [&](const app::PermissionTest& t) {
             data::FinanceRepository repo(db(), SystemClock::instance(), notes.notes);
             // This repository takes a demand instead of a test: a callback that returns nothing
             // and has to throw to refuse. The lambda adapts the case's test to that form.
             repo.setPermissionDemand([t](const QString& code) { app::requirePermission(t, code); });
             repo.paySupplierBalance(sur.id, QString("Efectivo"), 100);
         },
         [&] {
             return QString::number(data::suppliers(db()).get(sur.id)->balance) + "/" +
                    QString::number(data::supplierPayments(db()).count());
         }},
        {"business profile", "settings.manage",
         [&](const app::PermissionTest& t) {
             app::BusinessProfileRepository repo(db(), system::SecretBox::instance());
             repo.setPermissionTest(t);
             data::BusinessProfile p = repo.businessProfileOrDefault();
             // Builds the new name from the length of the old one: an empty name becomes "Kiosco
             // 0".
             p.businessName = "Kiosco " + QString::number(p.businessName.size());
             repo.saveBusinessProfile(p);
         },
         [&] {
             const auto p = data::businessProfiles(db()).get(1);
             return p ? p->businessName : QString();
         }},
        {"online store's own setting", "webstore.manage",
         [&](const app::PermissionTest& t) {
             app::BusinessProfileRepository repo(db(), system::SecretBox::instance());
             repo.setPermissionTest(t);
             data::BusinessProfile p = repo.businessProfileOrDefault();
             p.builderSyncCatalog = !p.builderSyncCatalog;
             // Names the code to check for this save. The refused user still holds
             // settings.manage, so the refusal shows that webstore.manage is what counts here.
             repo.saveBusinessProfile(p, "webstore.manage");
         },
         [&] {
             const auto p = data::businessProfiles(db()).get(1);
             return p ? QString::number(p->builderSyncCatalog) : QString();
         }},
        // Allowed, it asks where to save: its path is the report tests'.
        {"IVA sales book", "reports.fiscal",
         [&](const app::PermissionTest& t) {
             reports::ReportService service(db());
             service.setPermissionTest(t);
             // The snapshot is constant and there is no granted run, so this case rests on the
             // refusal thrown here and its message.
             test::await(service.exportIvaSalesBook(reports::ReportPeriod{}, std::nullopt));
         },
         [] { return QString(); }, false},
        // Last: the shift it closes is the one the others leave open.
        {"cash close", "cash.manage",
         [&](const app::PermissionTest& t) {
             cash::CashRegisterService service(db());
             service.setPermissionTest(t);
             service.closeShift("Ana", "", 1000);
         },
         [&] {
             return QString::number(data::cashRegisterStatusIs(data::cashRegisters(db()).query(), data::cashRegisterOpen).count());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Taken per case, since earlier granted runs have already changed the store.
        const QString before = c.stored();
        try {
            c.run(allBut(c.code));
            // Reached only if the write did not throw. The failure is not fatal, so the remaining
            // cases still run.
            ADD_FAILURE() << "done without " << c.code.toStdString();
        } catch (const AppError& e) {
            EXPECT_EQ(e.message(), *app::permissionDeniedText(c.code));
        }
        // Must come before the granted run, which changes the same data.
        EXPECT_EQ(c.stored(), before);
        if (!c.runAllowed) continue;
        c.run([](const QString&) { return true; });
        EXPECT_NE(c.stored(), before);
    }
}

}  // namespace

// The module's own instance takes the signed-in user's codes from the app.
TEST_F(ServicePermissions, TheFollowUpsPayASupplierOnlyForAUserWhoMayManageThem) {
    data::Supplier sur;
    sur.name = "Distribuidora Sur";
    sur.balance = 500;
    db().write([&] { data::suppliers(db()).put(sur); });
    state::AppScope scope;
    data::User cashier;
    cashier.name = "Caja";
    cashier.email = "caja@kiosco.com";
    cashier.companyId = "VERAVER_I";
    cashier.role = "CAJERO";
    // The user goes into the store as well as the session, because the later grant is made by
    // rewriting this row.
    db().write([&] { data::users(db()).put(cashier); });
    scope.get<app::Session>().setSessionUser(cashier);
    // Waits for the permission set to resolve before the first payment is tried.
    test::await(scope.get<app::PermissionProviders>().permissionSet.future());
    auto& finance = scope.get<data::FinanceProviders>().repository();
    try {
        finance.paySupplierBalance(sur.id, std::nullopt, 100);
        ADD_FAILURE() << "paid without tracking.manage";
    } catch (const AppError& e) {
        // The fallback makes a missing denial text fail the comparison instead of dereferencing an
        // empty optional.
        EXPECT_EQ(e.message(), app::permissionDeniedText("tracking.manage").value_or("?"));
    }
    EXPECT_DOUBLE_EQ(data::suppliers(db()).get(sur.id)->balance, 500);
    EXPECT_EQ(data::supplierPayments(db()).count(), 0u);

    cashier.permissionExtras = QStringList{"tracking.manage"};
    db().write([&] { data::users(db()).put(cashier); });
    // Same repository, with no new sign-in or wait after the grant, so the stored change has to
    // take effect at once. The payment takes the balance from 500 to 400.
    finance.paySupplierBalance(sur.id, std::nullopt, 100);
    EXPECT_DOUBLE_EQ(data::suppliers(db()).get(sur.id)->balance, 400);
}
