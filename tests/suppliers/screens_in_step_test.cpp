// Two screens open on one real store: a write made in one (or by the
// services behind another screen) reaches what the other shows, and a
// payment dialog opened before the debt changed refuses to pay it again.

#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <type_traits>

#include "app/permissions.h"
#include "app/session.h"
#include "app/ui/registries.h"
#include "cash/cash_register_service.h"
#include "cash/ui/cash_register_screen.h"
#include "clients/clients_repository.h"
#include "data/finance_repository.h"
#include "clients/ui/client_profile.h"
#include "clients/ui/clients_screen.h"
#include "clients/ui/tracking_screen.h"
#include "data/database_service.h"
#include "data/records.h"
#include "inventory/ui/inventory_screen.h"
#include "platform/core/ids.h"
#include "platform/prefs/preferences.h"
#include "platform/system/paths.h"
#include "pos/pos_records.h"
#include "sales/service/sales_service.h"
#include "suppliers/ui/purchase_entry.h"
#include "support/await.h"
#include "support/snacks.h"
#include "support/store_test.h"

using namespace bk;

namespace {

// Waits until `read` gives `expected`; a failure names the last value seen.
template <class T>
::testing::AssertionResult becomes(const std::function<T()>& read, const T& expected) {
    // qWaitFor keeps the event loop running while it polls, so store notifications and repaints
    // can arrive between two reads. It stops as soon as the values match, and 30 seconds is the
    // limit, not a fixed delay. On failure `read` is called once more below, so the message shows
    // the value after the timeout.
    if (QTest::qWaitFor([&] { return read() == expected; }, 30'000)) return ::testing::AssertionSuccess();
    // The branch has to be chosen at compile time: toStdString() does not exist on double, so a
    // plain if would not compile for becomes<double>.
    if constexpr (std::is_same_v<T, QString>)
        return ::testing::AssertionFailure() << "shows \"" << read().toStdString() << "\"";
    else
        return ::testing::AssertionFailure() << "shows " << read();
}

// Gives the text of the first label with that name that is not hidden within root. Without a match
// it gives an empty string, so a caller waiting through becomes() keeps polling while a screen is
// still being built.
QString labelText(QWidget* root, const QString& name) {
    for (auto* l : root->findChildren<QLabel*>(name))
        if (l->isVisibleTo(root)) return l->text();
    return {};
}

class ScreensInStepTest : public test::StoreTest {
protected:
    // The registries are process-wide instances that outlive a test, so they are emptied before
    // install() fills them. The scope comes after the store is open, and the login comes last
    // because it needs both the database and the scope.
    void SetUp() override {
        StoreTest::SetUp();
        system::overrideConfigFolder(dir());
        app::ui::TrackingTabRegistry::instance().clear();
        app::ui::ModuleRegistry::instance().clear();
        clients::ui::install();
        scope = std::make_unique<state::AppScope>();
        host.resize(1100, 760);
        host.show();
        logIn();
    }
    // Runs SetUp backwards. The screens were built on *scope, so they must be gone before
    // scope.reset(), and the scope must be gone before the base class tears the store down.
    void TearDown() override {
        // host is a plain member and cannot be deleted itself, so its direct children are; each
        // takes its own descendants with it. findChildren returns a separate list, so deleting
        // during the loop does not disturb it.
        for (auto* w : host.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete w;
        for (QWidget* w : windows) delete w;
        // One turn of the event loop lets deferred deletions and queued calls finish while the
        // scope still exists.
        QTest::qWait(1);
        scope.reset();
        // A second turn handles what dropping the scope has posted, before the registries and the
        // store go.
        QTest::qWait(1);
        app::ui::TrackingTabRegistry::instance().clear();
        app::ui::ModuleRegistry::instance().clear();
        system::overrideConfigFolder({});
        StoreTest::TearDown();
    }

    // The user is stored before the session names it, and the wait for the permission set means
    // that screens opened by a test start with permissions already loaded.
    void logIn() {
        data::User user;
        user.name = "Ana";
        user.email = "ana@kiosco.com";
        user.pinCode = "x";
        user.role = "ADMIN";
        user.companyId = "VERAVER_I";
        db().write([&] { data::users(db()).put(user); });
        scope->get<app::Session>().setSessionUser(user);
        test::await(scope->get<app::PermissionProviders>().permissionSet.future());
    }
    // Registers a top-level widget for deletion in TearDown. A test that deletes one earlier must
    // also take it out of `windows`, or it would be deleted twice.
    template <class T>
    T* window(T* w) {
        windows.push_back(w);
        w->resize(1100, 760);
        w->show();
        return w;
    }
    // Returns once the client's sales have loaded, so a later change in the page comes from the
    // test's own write and not from the first load. It uses EXPECT because gtest's ASSERT macros
    // cannot be used in a function that returns a value.
    clients::ui::ClientProfileScreen* profile(const data::Client& c) {
        auto* page = clients::ui::openClientProfile(*scope, &host, c);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return scope->get<clients::ClientsProviders>().clientSales(c.id).value().hasData(); }, 30'000));
        return page;
    }
    // Waits for a collect button to appear, so a debtor must be stored before this is called; both
    // callers store clients owing 800.
    clients::ui::TrackingScreen* receivables() {
        auto* screen = window(new clients::ui::TrackingScreen(*scope));
        EXPECT_TRUE(screen->showPosition(1));
        // Settled: the debtors are listed with their buttons.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return !screen->findChildren<QPushButton*>("receivableCollect").isEmpty(); }, 30'000));
        return screen;
    }
    // Clicks the button and polls until a visible dialog of that name exists below `over`. A
    // missing button or a timeout gives null, which callers check with ASSERT_NE before paying.
    // The click has to return for polling to start, so this suits dialogs that do not block inside
    // the click.
    QDialog* openDialog(QWidget* over, const QString& button, const QString& name) {
        auto* b = over->findChild<QPushButton*>(button);
        if (!b) return nullptr;
        b->click();
        QDialog* d = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                // The visibility check passes over a dialog that was closed but is not yet
                // deleted. With several visible ones the last found wins.
                for (auto* found : over->findChildren<QDialog*>(name))
                    if (found->isVisible()) d = found;
                return d != nullptr;
            },
            30'000);
        return d;
    }
    // Expects the field and the button to exist, as neither pointer is checked. It returns right
    // after the click, so what other screens show has to be awaited by the caller.
    static void pay(QDialog* d, const QString& field, const QString& amount, const QString& confirm) {
        d->findChild<QLineEdit*>(field)->setText(amount);
        d->findChild<QPushButton*>(confirm)->click();
    }
    std::shared_ptr<sales::SalesService> sales() { return scope->get<sales::SalesProviders>().salesService.value(); }
    // Sells one line at the product's own price and waits for the sale to finish. Two units at 100
    // give a total of 200, the figure the client's balance reaches in the current-account test.
    // Without a client the sale is anonymous.
    data::Sale sell(const data::Product& p, double quantity, const QString& method,
                    std::optional<data::Client> client = std::nullopt) {
        sales::CartLine line;
        line.product = p;
        line.quantity = quantity;
        line.unitPrice = p.price;
        sales::SaleRequest r;
        r.lines = {line};
        r.receiptType = sales::kInternalReceiptType;
        r.paymentMethod = method;
        r.total = sales::cartTotal(r.lines, 0);
        r.client = std::move(client);
        return test::await(sales()->createSale(std::move(r)));
    }
    // Reads the store directly, so it checks what was written and not what a screen shows. The
    // client must exist, since the result is dereferenced unchecked.
    double balanceOf(int64_t clientId) { return data::clients(db()).get(clientId)->balance; }

    // Held by pointer so that it can be created after the store opens and dropped before the store
    // closes.
    std::unique_ptr<state::AppScope> scope;
    QWidget host;
    std::vector<QWidget*> windows;
};

}  // namespace

// A collection in the follow-ups module lowers the debt the open profile
// shows, and a payment in the profile lowers the one the debtors list shows.
TEST_F(ScreensInStepTest, APaymentInOneScreenReachesTheOther) {
    const data::Client maria = test::storeClient(db(), "María", 800);
    auto* page = profile(maria);
    auto* tracking = receivables();
    // The starting figure is asserted first, so the later $500.00 can only come from the
    // collection: 800 - 300.
    ASSERT_EQ(labelText(page, "clientAccountBalance"), "$800.00");

    QDialog* collect = openDialog(tracking, "receivableCollect", "clientCollectionDialog");
    ASSERT_NE(collect, nullptr);
    pay(collect, "clientCollectionAmount", "300", "clientCollectionSave");
    EXPECT_TRUE(becomes<QString>([&] { return labelText(page, "clientAccountBalance"); }, "$500.00"));

    QDialog* settle = openDialog(page, "clientPay", "accountPaymentDialog");
    ASSERT_NE(settle, nullptr);
    pay(settle, "accountPaymentAmount", "200", "accountPaymentConfirm");
    // The second payment goes the other way: 500 - 200 leaves 300 on the debtor's card, and the
    // store must agree.
    EXPECT_TRUE(becomes<QString>([&] { return labelText(tracking, "receivableCardBalance"); }, "$300.00"));
    EXPECT_EQ(balanceOf(maria.id), 300);
}

// Either dialog, opened on a debt that the other screen changed since, refuses
// the payment with the current figure and stores nothing.
TEST_F(ScreensInStepTest, AStalePaymentDialogRefusesWithTheCurrentDebt) {
    // In the first case tracking collects the full 800, so the profile's dialog must report 0.00.
    // In the second the profile pays 300 and leaves 500, and 500 is typed in the stale dialog.
    // That amount fits the new debt exactly, so the refusal must come from the debt having changed
    // and not from the amount being too high.
    const struct {
        bool staleInProfile;
        const char* typed;
        const char* current;
        data::Client debtor;
    } cases[] = {{true, "300", "0.00", test::storeClient(db(), "María", 800, "20111")},
                 {false, "500", "500.00", test::storeClient(db(), "Pedro", 800, "20222")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const data::Client& maria = c.debtor;
        auto* page = profile(maria);
        auto* tracking = receivables();
        // Both debtors are stored before the loop, so the list may hold more than one card. The
        // button and labels are looked up by taking the first match, so the list must be narrowed
        // to this debtor.
        tracking->findChild<QLineEdit*>("receivablesSearch")->setText(maria.name);
        ASSERT_TRUE(becomes<QString>([&] { return labelText(tracking, "receivableCardName"); }, maria.name));
        QDialog* inProfile = openDialog(page, "clientPay", "accountPaymentDialog");
        QDialog* inTracking = openDialog(tracking, "receivableCollect", "clientCollectionDialog");
        ASSERT_NE(inProfile, nullptr);
        ASSERT_NE(inTracking, nullptr);
        // Payments from the first case remain in the store during the second, so the test compares
        // against a count taken here and not against a fixed number.
        const size_t before = data::paymentRecords(db()).query().findAll().size();
        if (c.staleInProfile) pay(inTracking, "clientCollectionAmount", "800", "clientCollectionSave");
        else pay(inProfile, "accountPaymentAmount", "300", "accountPaymentConfirm");
        // Read straight after the click, so the test relies on the payment being stored by the
        // time pay() returns. It gives 0 in the first case and 500 in the second.
        const double left = balanceOf(maria.id);

        QDialog* stale = c.staleInProfile ? inProfile : inTracking;
        // A dialog that took the payment closes and goes.
        const QPointer<QDialog> staleShown(stale);
        if (c.staleInProfile) pay(stale, "accountPaymentAmount", c.typed, "accountPaymentConfirm");
        else pay(stale, "clientCollectionAmount", c.typed, "clientCollectionSave");
        EXPECT_TRUE(test::waitForSnack(QString("La deuda cambió mientras cargabas el pago: ahora es de $") + c.current +
                                       ". Revisá el monto y volvé a intentar."))
            << test::lastSnack().toStdString();
        // If the dialog had wrongly accepted the payment and been destroyed, the QPointer would be
        // null and this would fail without touching a dead object.
        EXPECT_TRUE(staleShown && staleShown->isVisible());
        EXPECT_EQ(balanceOf(maria.id), left);
        EXPECT_EQ(data::paymentRecords(db()).query().findAll().size(), before + 1);
        // receivables() pushed this screen last, so pop_back() removes the same pointer and
        // TearDown does not delete it again. The page needs no such step, because a deleted widget
        // leaves its parent's children.
        delete tracking;
        windows.pop_back();
        delete page;
    }
}

// A sale to the client reaches the purchases of the open profile.
TEST_F(ScreensInStepTest, ASaleReachesTheClientsProfile) {
    const data::Client juan = test::storeClient(db(), "Juan", 0);
    const data::Product yerba = test::storeProduct(db(), "Yerba", 100, 10);
    auto* page = profile(juan);
    auto* all = page->findChild<QPushButton*>("clientChip_Todos");
    ASSERT_NE(all, nullptr);
    ASSERT_EQ(all->text(), "Todos (0)");
    sell(yerba, 2, sales::kCurrentAccountMethod, juan);
    // `all` still points to the button found before the sale, so the chip must be relabelled in
    // place; a rebuilt chip would leave this pointer dangling.
    EXPECT_TRUE(becomes<QString>([&] { return all->text(); }, "Todos (1)"));
    EXPECT_TRUE(becomes<QString>([&] { return labelText(page, "clientAccountBalance"); }, "$200.00"));
}

// A sale annulled the way the daily cash annuls it puts its units back in
// the inventory and on the purchase page, both open meanwhile.
TEST_F(ScreensInStepTest, AnAnnulmentReachesInventoryAndThePurchasePage) {
    const data::Product yerba = test::storeProduct(db(), "Yerba", 100, 10);
    data::Supplier supplier;
    supplier.name = "Distribuidora Sur";
    supplier.syncId = newId();
    db().write([&] { data::suppliers(db()).put(supplier); });

    auto* inventory = window(new inventory::ui::InventoryScreen(*scope));
    auto* purchase = suppliers::ui::openPurchaseEntry(*scope, supplier, &host);
    ASSERT_NE(purchase, nullptr);
    // Gives -1 while the list, its model or its single row is not there yet. No expected stock is
    // negative, so -1 reads as "not ready" and the wait goes on.
    const std::function<double()> shownInInventory = [&]() -> double {
        auto* view = inventory->findChild<QListView*>("inventoryProductList");
        auto* model = view ? qobject_cast<inventory::ui::ProductListModel*>(view->model()) : nullptr;
        return model && model->rowCount() == 1 ? model->productAt(0).effectiveStock() : -1;
    };
    // The page can have several list views, so the right one is recognised by its model type and
    // by holding exactly one row.
    const std::function<QString()> shownOnPurchase = [&]() -> QString {
        for (auto* view : purchase->findChildren<QListView*>()) {
            auto* model = qobject_cast<suppliers::ui::PurchaseProductModel*>(view->model());
            if (model && model->rowCount() == 1) return model->data(model->index(0), Qt::UserRole).toString();
        }
        return {};
    };
    ASSERT_TRUE(becomes<double>(shownInInventory, 10));
    // storeProduct sets no cost, which the page shows as $0.00.
    ASSERT_TRUE(becomes<QString>(shownOnPurchase, "Stock: 10.0 | Costo: $0.00"));

    const data::Sale sold = sell(yerba, 2, "Efectivo");
    EXPECT_TRUE(becomes<double>(shownInInventory, 8));
    EXPECT_TRUE(becomes<QString>(shownOnPurchase, "Stock: 8.0 | Costo: $0.00"));

    // The two units come back, 8 + 2 = 10, and both screens must follow without being reopened.
    test::await(sales()->cancelSale(sold.id));
    EXPECT_TRUE(becomes<double>(shownInInventory, 10));
    EXPECT_TRUE(becomes<QString>(shownOnPurchase, "Stock: 10.0 | Costo: $0.00"));
}

// A shift closed elsewhere (another window's register) joins the previous
// shifts of the open daily cash.
TEST_F(ScreensInStepTest, AShiftClosedElsewhereJoinsThePreviousShifts) {
    // This service is built directly on the database and not taken from the scope, so the screen
    // cannot learn of the closing through a shared service object.
    cash::CashRegisterService elsewhere(db());
    elsewhere.openShift("Ana", 1000);
    auto* screen = window(new cash::ui::CashRegisterScreen(*scope));
    auto& closed = scope->get<cash::CashProviders>().closedCashRegisters;
    ASSERT_TRUE(QTest::qWaitFor([&] { return closed.value().hasData(); }, 30'000));
    // The list must be loaded and empty before the closing; otherwise the shift could arrive with
    // the first load and prove nothing about updates.
    ASSERT_TRUE(closed.value().data->empty());

    elsewhere.closeShift("Caja POS", "", 1000);
    EXPECT_TRUE(becomes<QString>(
        [&] {
            const auto cashiers = screen->findChildren<QLabel*>("cashHistoryCashier");
            // With any number of labels other than one, the count itself is returned, so a failure
            // reads as "0" or "2" and tells a missing entry from a repeated one.
            return cashiers.size() == 1 ? cashiers[0]->text() : QString::number(cashiers.size());
        },
        "Cajero: Ana"));
}
