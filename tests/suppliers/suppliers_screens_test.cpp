// The suppliers module on screen over a real store: the directory's
// permissions, search, card actions and bulk deletion, the pay-debt,
// history, due-invoice and reorder dialogs, the statement handed to the
// share service, suppliers from products, and the editor.

#include <gtest/gtest.h>

#include <QFile>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include "app/permissions.h"
#include "app/session.h"
#include "app/ui/registries.h"
#include "app/ui/screen_guides.h"
#include "app/ui/snack_bar.h"
#include "clients/address_search.h"
#include "data/finance_repository.h"
#include "clients/ui/client_form.h"
#include "data/database_service.h"
#include "data/records.h"
#include "platform/system/url_launcher.h"
#include "inventory/product_repository.h"
#include "platform/core/ids.h"
#include "platform/pdf/print_service.h"
#include "platform/prefs/preferences.h"
#include "pos/pos_records.h"
#include "suppliers/suppliers_repository.h"
#include "suppliers/ui/supplier_dialogs.h"
#include "suppliers/ui/supplier_editor.h"
#include "suppliers/ui/suppliers_screen.h"
#include "support/hostile_text.h"
#include "support/await.h"
#include "support/row_press.h"
#include "support/store_faults.h"
#include "support/store_test.h"
#include "support/snacks.h"
#include "support/recording_prints.h"

using namespace bk;
using namespace bk::suppliers::ui;

namespace {

// The argument is ignored: the text is that of the last snack shown, by whichever widget. A check
// therefore has to follow the action it is about, before another snack replaces it.
QString snackText(QWidget*) {
    return test::lastSnack();
}


// Each test stores its records, logs in, and then opens a screen or dialog under `host`. The tests
// check both what is shown and what the store holds afterwards, reaching the repositories through
// the same scope the screens receive.
class SuppliersScreensTest : public test::StoreTest {
protected:
    // Keeps the tests off the network and the desktop: address searches go to a local port, and
    // links meant for the browser are collected in `opened`.
    void SetUp() override {
        StoreTest::SetUp();
        prefs::Preferences::instance().setString(QString::fromLatin1(clients::kAddressSearchUrlKey),
                                                 "http://127.0.0.1:9/search");
        system::setUrlOpener([this](const QUrl& url) {
            opened.push_back(url);
            return true;
        });
        host.resize(1100, 760);
        host.show();
    }
    // The opener is cleared first because its lambda captures this fixture. The widgets go next,
    // while the store and the scope are still there for their destructors.
    void TearDown() override {
        system::setUrlOpener({});
        for (auto* w : host.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete w;
        QTest::qWait(1);
        StoreTest::TearDown();
    }
    suppliers::SuppliersRepository& repo() { return scope.get<suppliers::SuppliersProviders>().repository(); }

    // Denied codes are stored beside the granted extras, so a test can take away one permission
    // the user would otherwise have. The counter gives each login its own email, which lets a test
    // log in more than once.
    void logIn(QStringList denied = {}) {
        data::User user;
        user.name = "Ana";
        user.email = QStringLiteral("ana%1@kiosco.com").arg(++logins);
        user.pinCode = "x";
        user.role = "VENDEDOR";
        user.companyId = "VERAVER_I";
        // The follow-ups pay suppliers too, under their own code.
        user.permissionExtras = QStringList{"suppliers.view", "suppliers.manage", "tracking.manage"};
        user.permissionDenies = denied;
        db().write([&] { data::users(db()).put(user); });
        scope.get<app::Session>().setSessionUser(user);
        // The permission set loads asynchronously. Screens opened before it is ready could not yet
        // know which actions to offer.
        test::await(scope.get<app::PermissionProviders>().permissionSet.future());
    }
    // The returned copy carries the id that `put` assigned, which tests use to find the card and
    // the stored record. Its balance stays as given here, so after a payment the record must be
    // read again.
    data::Supplier supplier(const QString& name, const QString& document, double balance = 0,
                            std::optional<QString> address = std::nullopt) {
        data::Supplier s;
        s.name = name;
        s.documentNumber = document;
        s.balance = balance;
        s.address = address;
        s.syncId = newId();
        db().write([&] { data::suppliers(db()).put(s); });
        return s;
    }
    // Waits until the suppliers have loaded, then gives the event loop a moment to lay out the
    // cards, whose rectangles the helpers click. It uses EXPECT because ASSERT cannot be used in a
    // function that returns a value.
    SuppliersScreen* openList() {
        auto* screen = new SuppliersScreen(scope, &host);
        screen->resize(host.size());
        screen->show();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return !scope.get<suppliers::SuppliersProviders>().suppliers.value().isLoading(); }, 5000));
        QTest::qWait(20);
        return screen;
    }
    // Clicks the wide card's action `key`, as the user does.
    void clickAction(SuppliersScreen* screen, const data::Supplier& s, const QString& key) {
        ASSERT_TRUE(screen->wideLayout());
        const auto actions = visibleSupplierActions(screen->canManage());
        // The actions are painted by the delegate, so the click point comes from laying the card
        // out again with the same rectangle and permission. Rectangles and actions share their
        // index.
        const auto l = SupplierCardDelegate::layoutCard(screen->cardRect(s.id), s, false, screen->canManage(), true);
        for (size_t i = 0; i < actions.size(); ++i)
            if (actions[i].key == key) {
                QTest::mouseClick(screen->list()->viewport(), Qt::LeftButton, {}, l.actionRects[i].center());
                return;
            }
        // Reached when the action is not offered to this user, so a missing permission shows up as
        // a named failure and not as a click that does nothing.
        FAIL() << "no action " << key.toStdString();
    }
    // The point is taken before the press, since entering selection mode may redraw the list, and
    // the release has to land where the press did.
    void longPress(SuppliersScreen* screen, int64_t id) {
        const QPoint at = screen->cardRect(id).center();
        QTest::mousePress(screen->list()->viewport(), Qt::LeftButton, {}, at);
        test::waitForLongPress(screen);
        QTest::mouseRelease(screen->list()->viewport(), Qt::LeftButton, {}, at);
    }
    // Unlike a polling search, this answers at once and gives null when no descendant has that
    // type and name.
    template <class T>
    T* child(QWidget* parent, const QString& name) {
        return parent->findChild<T*>(name);
    }

    // Comes before `host` so that it outlives it on destruction.
    state::AppScope scope;
    QWidget host;
    std::vector<QUrl> opened;
    int logins = 0;
};

TEST_F(SuppliersScreensTest, ModuleSixOpensTheDirectory) {
    // Has to run before the lookup, which finds the module by its number in the registry.
    install();
    const auto* entry = app::ui::ModuleRegistry::instance().find(6);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->viewPermission, "suppliers.view");
    logIn();
    // The smart pointer deletes the screen at the end of the test. A deleted widget removes itself
    // from its parent, so the teardown does not meet it again.
    std::unique_ptr<QWidget> screen(entry->create(scope, &host));
    EXPECT_NE(qobject_cast<SuppliersScreen*>(screen.get()), nullptr);
    EXPECT_NE(screen->findChild<app::ui::ScreenGuideButton*>(), nullptr);
}

TEST_F(SuppliersScreensTest, WithoutManageOnlyTheReadingActionsRemain) {
    logIn({"suppliers.manage"});
    const auto sur = supplier("Distribuidora Sur", "20-30111222-3", 100);
    SuppliersScreen* screen = openList();
    EXPECT_FALSE(child<QToolButton>(screen, "suppliersNew")->isVisible());
    EXPECT_FALSE(child<QToolButton>(screen, "suppliersBulk")->isVisible());
    EXPECT_TRUE(child<QToolButton>(screen, "suppliersDue")->isVisible());
    EXPECT_TRUE(child<QToolButton>(screen, "suppliersSync")->isVisible());
    // The long press that starts a selection elsewhere must do nothing here, as a selection leads
    // to bulk deletion.
    longPress(screen, sur.id);
    EXPECT_FALSE(screen->selectionMode());

    QStringList keys;
    for (const auto& a : visibleSupplierActions(false)) keys << a.key;
    // Lists are compared in order, so this also fixes the sequence of the actions. The menu
    // further down must show the same four in the same sequence.
    EXPECT_EQ(keys, (QStringList{"pdf", "pedido", "pagar", "historial"}));
    // The narrow card keeps them behind its menu.
    host.resize(800, 500);
    screen->resize(host.size());
    QTest::qWait(20);
    // The host starts 1100 wide, enough for the wide card. At 800 the actions fold into a menu,
    // and without this check the click below would look for a button that the wide card may not
    // have.
    ASSERT_FALSE(screen->wideLayout());
    const QRect card = screen->cardRect(sur.id);
    const auto layout = SupplierCardDelegate::layoutCard(card, sur, false, false, false);
    QTest::mouseClick(screen->list()->viewport(), Qt::LeftButton, {}, layout.menuButton.center());
    auto* menu = screen->findChild<QMenu*>("supplierCardMenu");
    ASSERT_NE(menu, nullptr);
    QStringList texts;
    for (QAction* a : menu->actions()) texts << a->text();
    EXPECT_EQ(texts, (QStringList{"Estado de Cuenta (PDF)", "Generar Pedido", "Saldar Deuda", "Historial Facturas/Pagos"}));
    menu->close();
}

// Matching ignores case and accents: "lacteos" and "LÁCTEOS" both find "Lácteos Norte". A piece of
// the number is enough, so "20-3" finds 20-30111222-3 but not 30-71234567-9. Clearing the text
// brings both suppliers back.
TEST_F(SuppliersScreensTest, SearchByPieceOfCuitOrNameInCapitals) {
    logIn();
    const auto sur = supplier("Distribuidora Sur", "30-71234567-9");
    const auto norte = supplier("Lácteos Norte", "20-30111222-3");
    SuppliersScreen* screen = openList();
    const struct {
        QString text;
        std::vector<int64_t> ids;
    } cases[] = {{"20-3", {norte.id}}, {"SUR", {sur.id}}, {"lacteos", {norte.id}}, {"LÁCTEOS", {norte.id}},
                 {"zzz", {}},          {"", {sur.id, norte.id}}};
    for (const auto& c : cases) {
        screen->setSearchText(c.text);
        EXPECT_EQ(screen->model()->visibleIds(), c.ids) << c.text.toStdString();
    }
}

TEST_F(SuppliersScreensTest, PayDebtDialogPrefillsReadsAnArgentineAmountAndRefusesOverpaying) {
    logIn();
    const auto sur = supplier("Distribuidora Sur", "20-30111222-3", 10400.5);
    SuppliersScreen* screen = openList();
    clickAction(screen, sur, "pagar");
    auto* dialog = screen->findChild<QDialog*>("payDebtDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    auto* amount = dialog->findChild<QLineEdit*>("payDebtAmount");
    EXPECT_EQ(amount->text(), "10400.50");
    // The last entry has to stay last, because the snack checked after the loop is its own. The
    // point is read as a thousands separator, so "99.999" means 99999, which is more than the
    // 10400.50 owed.
    for (const QString bad : {"0", "-3", "abc", "", "inf", "99.999"}) {
        amount->setText(bad);
        QTest::mouseClick(dialog->findChild<QPushButton*>("payDebtConfirm"), Qt::LeftButton);
        EXPECT_TRUE(dialog->isVisible()) << bad.toStdString();
    }
    EXPECT_EQ(snackText(screen), "El pago supera la deuda de $10400.50");
    EXPECT_TRUE(repo().paymentsOf(sur.id).empty());
    // Point for thousands and comma for decimals: 1500.50, which leaves 10400.50 - 1500.50 = 8900.
    amount->setText("1.500,50");
    // Closing may delete the dialog, so from here on it is asked about through the guard.
    QPointer<QDialog> guard(dialog);
    QTest::mouseClick(dialog->findChild<QPushButton*>("payDebtConfirm"), Qt::LeftButton);
    QTest::qWait(1);
    EXPECT_TRUE(guard.isNull() || !guard->isVisible());
    const auto payments = repo().paymentsOf(sur.id);
    ASSERT_EQ(payments.size(), 1u);
    EXPECT_DOUBLE_EQ(payments[0].amount, 1500.5);
    EXPECT_DOUBLE_EQ(data::suppliers(db()).get(sur.id)->balance, 8900);
    EXPECT_EQ(snackText(screen), "¡Pago registrado con éxito!");
    // The open list must pick up the new balance by itself; nothing in the test asks it to reload.
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->model()->supplierAt(0).balance == 8900; }, 5000));
}

TEST_F(SuppliersScreensTest, PaymentsOfEitherModuleReachTheOther) {
    logIn();
    const auto sur = supplier("Distribuidora Sur", "20-3", 800);
    SuppliersScreen* screen = openList();
    auto& finance = scope.get<data::FinanceProviders>();
    // Loads the other module's list before any payment, so that what is tested later is the
    // refresh of a value already held and not a first load.
    test::await(finance.suppliersWithBalance.future());
    finance.repository().paySupplierBalance(sur.id, std::nullopt, 300);
    finance.refreshTrackingData();
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->model()->supplierAt(0).balance == 500; }, 5000));

    // Takes the supplier from the model, which now owes 500; `sur` still says 800. The dialog
    // comes filled with the whole debt, so confirming it unchanged clears the balance and empties
    // the finance list.
    screen->handleSupplierMenuAction("pagar", screen->model()->supplierAt(0));
    auto* dialog = screen->findChild<QDialog*>("payDebtDialog");
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(dialog->findChild<QPushButton*>("payDebtConfirm"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const auto& v = finance.suppliersWithBalance.value();
        return v.hasData() && v.data->empty();
    }, 5000));
}

TEST_F(SuppliersScreensTest, AFailedPaymentKeepsTheDialogOpenWithTheError) {
    logIn();
    const auto sur = supplier("Distribuidora Sur", "20-30111222-3", 1500);
    SuppliersScreen* screen = openList();
    // The trigger makes SQLite refuse the payment's row with a message of its own, which the snack
    // must carry to the user. The unchanged balance at the end shows that the debt is not reduced
    // without a recorded payment.
    test::runStoreSql(db().path(), R"(CREATE TRIGGER no_payments BEFORE INSERT ON "SupplierPayment"
                                      BEGIN SELECT RAISE(ABORT, 'disco lleno'); END;)");
    screen->handleSupplierMenuAction("pagar", sur);
    auto* dialog = screen->findChild<QDialog*>("payDebtDialog");
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QLineEdit*>("payDebtNote")->setText("Efectivo");
    QTest::mouseClick(dialog->findChild<QPushButton*>("payDebtConfirm"), Qt::LeftButton);
    EXPECT_TRUE(dialog->isVisible());
    // What the user typed has to survive the failure so that the payment can be tried again.
    EXPECT_EQ(dialog->findChild<QLineEdit*>("payDebtNote")->text(), "Efectivo");
    EXPECT_TRUE(snackText(screen).contains("disco lleno"));
    EXPECT_DOUBLE_EQ(data::suppliers(db()).get(sur.id)->balance, 1500);
}

TEST_F(SuppliersScreensTest, BulkDeleteIncludesSelectedSuppliersHiddenByTheSearch) {
    logIn();
    const auto a = supplier("Alfa", "1"), b = supplier("Beta", "2");
    const auto c = supplier("Gamma", "3");
    SuppliersScreen* screen = openList();
    EXPECT_FALSE(child<QToolButton>(screen, "suppliersDeleteSelected")->isVisible());
    longPress(screen, a.id);
    ASSERT_TRUE(screen->selectionMode());
    EXPECT_TRUE(child<QToolButton>(screen, "suppliersDeleteSelected")->isEnabled());
    // Once a selection is under way a plain click adds the card to it, which makes two.
    QTest::mouseClick(screen->list()->viewport(), Qt::LeftButton, {}, screen->cardRect(b.id).center());
    EXPECT_EQ(screen->titleLabel()->text(), "2 proveedores seleccionados");
    // A long press elsewhere leaves only that card selected.
    longPress(screen, c.id);
    EXPECT_EQ(screen->selectedIds(), (QSet<int64_t>{c.id}));
    // Removing the last selected card leaves nothing to delete, so the button turns off. The next
    // two toggles build the selection of Alfa and Beta.
    screen->toggleSupplierSelection(c.id);
    EXPECT_FALSE(child<QToolButton>(screen, "suppliersDeleteSelected")->isEnabled());
    screen->toggleSupplierSelection(a.id);
    screen->toggleSupplierSelection(b.id);
    // Hides Beta while it stays selected. The confirmation has to count it all the same, since it
    // will be deleted with Alfa.
    screen->setSearchText("alf");
    QTest::mouseClick(child<QToolButton>(screen, "suppliersDeleteSelected"), Qt::LeftButton);
    auto* dialog = screen->findChild<QDialog*>("suppliersBulkDeleteDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QPushButton*>("suppliersBulkDeleteConfirm")->text(), "Eliminar (2)");
    QTest::mouseClick(dialog->findChild<QPushButton*>("suppliersBulkDeleteConfirm"), Qt::LeftButton);
    // `totalCount` counts suppliers regardless of the search, so the one left is Gamma, though
    // "alf" does not match it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->model()->totalCount() == 1; }, 5000));
    EXPECT_EQ(snackText(screen), "2 proveedores eliminados.");
    EXPECT_FALSE(screen->selectionMode());
    // Deletion marks the record and keeps it in the store, which is why it can still be fetched by
    // id.
    EXPECT_TRUE(data::suppliers(db()).get(b.id)->isDeleted);
}

TEST_F(SuppliersScreensTest, AFailedDeleteShowsItsErrorInRed) {
    logIn();
    const auto a = supplier("Alfa", "1");
    SuppliersScreen* screen = openList();
    // Both inserts and updates on the table are refused, so the deletion fails whichever of them
    // the store uses to write the marked record. The triggers come after the supplier is stored,
    // or that would fail too.
    test::runStoreSql(db().path(), R"(CREATE TRIGGER no_updates BEFORE UPDATE ON "Supplier"
                                      BEGIN SELECT RAISE(ABORT, 'disco lleno'); END;
                                      CREATE TRIGGER no_inserts BEFORE INSERT ON "Supplier"
                                      BEGIN SELECT RAISE(ABORT, 'disco lleno'); END;)");
    screen->handleSupplierMenuAction("eliminar", a);
    auto* dialog = screen->findChild<QDialog*>("supplierDeleteDialog");
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(dialog->findChild<QPushButton*>("supplierDeleteConfirm"), Qt::LeftButton);
    // The error may arrive after the click returns, so the snack is waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return snackText(screen).contains("disco lleno"); }, 3000));
    EXPECT_FALSE(data::suppliers(db()).get(a.id)->isDeleted);
}

TEST_F(SuppliersScreensTest, DueInvoicesOverdueAreRedAndCounted) {
    // A fixed moment keeps the model's part of the test independent of the clock. At 10:00 on 10
    // June, A-1, due at 9:00 that day, is one hour late, while A-2 has until the next morning. The
    // comparison is by time, not by day.
    const Instant now = Instant::fromLocal(2025, 6, 10, 10, 0);
    auto order = [](const QString& number, Instant due) {
        data::PurchaseOrder o;
        o.dueDate = due;
        o.invoiceNumber = number;
        o.supplierName = "Distribuidora Sur";
        o.total = 1200;
        return o;
    };
    DueInvoiceModel model;
    model.setOrders({order("A-1", Instant::fromLocal(2025, 6, 10, 9, 0)), order("A-2", Instant::fromLocal(2025, 6, 11, 9, 0))},
                    now);
    EXPECT_EQ(model.index(0).data(kSubtitleRole).toString(), "Vence: 10/06/2025 (¡VENCIDA!)");
    EXPECT_EQ(model.index(0).data(kSubtitleColorRole).value<QColor>(), QColor(0xd3, 0x2f, 0x2f));
    // The trailing space belongs to the expected text: it separates the date from the overdue
    // mark, which is empty here.
    EXPECT_EQ(model.index(1).data(kSubtitleRole).toString(), "Vence: 11/06/2025 ");
    EXPECT_EQ(model.index(1).data(kSubtitleColorRole).value<QColor>(), QColor(0xef, 0x6c, 0x00));
    EXPECT_EQ(model.index(0).data(kTitleRole).toString(), "Distribuidora Sur - Remito: A-1");
    EXPECT_EQ(model.index(0).data(kAmountRole).toString(), "$1200.00");

    // On screen: the badge counts an overdue current-account purchase even after the debt was paid.
    logIn();
    const auto sur = supplier("Distribuidora Sur", "20-3");
    suppliers::PurchaseRequest r;
    r.supplier = sur;
    r.paymentMethod = "Cuenta Corriente";
    r.total = 900;
    // One day before the real clock, because the screen works with the current time and not with
    // the fixed moment used above.
    r.dueDate = SystemClock::instance().now().plusDays(-1);
    repo().registerPurchase(r);
    // Pays the whole 900, so the supplier owes nothing, and yet the purchase must still be
    // counted.
    repo().registerSupplierPayment(sur.id, 900, std::nullopt);
    SuppliersScreen* screen = openList();
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->dueCount() == 1; }, 5000));
    EXPECT_EQ(child<QLabel>(screen, "suppliersDueBadge")->text(), "1");
    QTest::mouseClick(child<QToolButton>(screen, "suppliersDue"), Qt::LeftButton);
    auto* dialog = screen->findChild<QDialog*>("dueInvoicesDialog");
    ASSERT_NE(dialog, nullptr);
    auto* list = dialog->findChild<QListView*>("dueInvoicesList");
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->model()->index(0, 0).data(kSubtitleRole).toString().endsWith("(¡VENCIDA!)"));
}

TEST_F(SuppliersScreensTest, HistoryShowsOrdersWithTheirLinesAndPayments) {
    logIn();
    const auto sur = supplier("Distribuidora Sur", "20-3");
    suppliers::PurchaseRequest r;
    r.supplier = sur;
    r.paymentMethod = "Cuenta Corriente";
    r.total = 1000;
    r.attachmentPath = file("factura.pdf");
    {
        QFile pdf(*r.attachmentPath);
        ASSERT_TRUE(pdf.open(QIODevice::WriteOnly));
        pdf.write("%PDF");
    }
    data::PurchaseItem item;
    item.productName = "Yerba";
    item.quantity = 2;
    item.costPrice = 500;
    item.subtotal = 1000;
    r.lines = {item};
    // Besides storing the purchase, this changes `r`: `attachmentPath` now points to the copy made
    // under comprobantes/, which is the path the dialog must show further down.
    repo().registerPurchase(r);
    repo().registerSupplierPayment(sur.id, 400, QString("Transferencia"));
    SuppliersScreen* screen = openList();
    clickAction(screen, sur, "historial");
    auto* dialog = screen->findChild<QDialog*>("supplierHistoryDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    auto* orders = dialog->findChild<QTreeView*>("historyOrders");
    ASSERT_TRUE(QTest::qWaitFor([&] { return orders->model()->rowCount() == 1; }, 5000));
    const QModelIndex top = orders->model()->index(0, 0);
    // No invoice number was given, so the title falls back to "S/N".
    EXPECT_TRUE(top.data(kTitleRole).toString().startsWith("Remito: S/N - "));
    EXPECT_EQ(top.data(kAmountRole).toString(), "$1000.00");
    // One row for the attachment and one for the single line, in that order.
    ASSERT_EQ(orders->model()->rowCount(top), 2);
    // The purchase's own copy, beside the database.
    EXPECT_EQ(orders->model()->index(0, 0, top).data(kDetailRole).toString(), "Ruta: " + *r.attachmentPath);
    EXPECT_TRUE(r.attachmentPath->startsWith(file("comprobantes/")));
    EXPECT_EQ(orders->model()->index(1, 0, top).data(kDetailRole).toString(), "2x Yerba");
    auto* payments = dialog->findChild<QListView*>("historyPayments");
    // The payments are waited for separately from the orders, as the two lists load on their own.
    ASSERT_TRUE(QTest::qWaitFor([&] { return payments->model()->rowCount() == 1; }, 5000));
    EXPECT_EQ(payments->model()->index(0, 0).data(kTitleRole).toString(), "Pago de $400.00");
    EXPECT_TRUE(payments->model()->index(0, 0).data(kSubtitleRole).toString().endsWith(" • Transferencia"));
}

// Works on products in memory, with ids set by hand, because the dialog receives its list ready
// made and needs neither a store nor a login.
TEST_F(SuppliersScreensTest, ReorderDialogAdjustsAndCopiesTheOrder) {
    data::Supplier sur;
    sur.name = "Distribuidora Sur";
    data::Product yerba;
    yerba.id = 1;
    yerba.name = "Yerba";
    yerba.minStock = 10;
    yerba.stock = 3;
    data::Product queso;
    queso.id = 2;
    queso.name = "Queso";
    queso.unitOfMeasure = "Kg";
    queso.minStock = 2;
    queso.stock = 1.5;
    auto* dialog = new ReorderDialog(sur, {yerba, queso}, &host);
    // The suggested quantity is twice the minimum less the stock: 2 x 10 - 3 = 17. For the cheese
    // it is 2 x 2 - 1.5 = 2.5, which the two steps down below bring to 0.5.
    EXPECT_DOUBLE_EQ(dialog->quantities().at(1), 17);
    dialog->change(2, -1);
    dialog->change(2, -1);
    EXPECT_DOUBLE_EQ(dialog->quantities().at(2), 0.5);
    dialog->change(2, -1);  // not below: minus is off at 1 or less
    EXPECT_DOUBLE_EQ(dialog->quantities().at(2), 0.5);
    // Takes the 17 to the 18 expected in the copied text.
    dialog->change(1, 1);
    dialog->show();
    QPointer<QDialog> guard(dialog);
    QTest::mouseClick(dialog->findChild<QPushButton*>("reorderCopy"), Qt::LeftButton);
    // Whole quantities are written without decimals and fractions keep theirs. A product with no
    // unit set is listed as "Unidad".
    EXPECT_EQ(QApplication::clipboard()->text(), QString("PEDIDO DE REPOSICIÓN: Distribuidora Sur\n") + QString(35, '-') +
                                                     "\n• Yerba: 18 Unidad\n• Queso: 0.5 Kg\n");
    QTest::qWait(1);
    EXPECT_TRUE(guard.isNull() || !guard->isVisible());

    // With nothing to reorder the dialog explains so and has no copy button at all, so an empty
    // order cannot reach the clipboard.
    auto* none = new ReorderDialog(sur, {}, &host);
    EXPECT_NE(none->findChild<QLabel*>("reorderEmpty"), nullptr);
    EXPECT_EQ(none->findChild<QPushButton*>("reorderCopy"), nullptr);
    delete none;
}

TEST_F(SuppliersScreensTest, StatementIsSharedUnderTheSuppliersName) {
    logIn();
    // Has to exist before the action, since it collects what is handed over for sharing.
    test::RecordingPrints shared;
    const auto sur = supplier("Distribuidora Sur SA", "20-3", 600);
    SuppliersScreen* screen = openList();
    screen->handleSupplierMenuAction("pdf", sur);
    // Building the PDF takes a while and finishes outside the call, hence the longer limit.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shared.shared.size() == 1; }, 10000));
    // Spaces in the supplier's name become underscores in the file name.
    EXPECT_TRUE(shared.shared[0].name.startsWith("EstadoCuenta_Distribuidora_Sur_SA_"));
    EXPECT_TRUE(shared.shared[0].name.endsWith(".pdf"));
    EXPECT_TRUE(shared.shared[0].pdf.startsWith("%PDF"));
}

TEST_F(SuppliersScreensTest, SyncFromInventoryCreatesOneSupplierPerName) {
    logIn();
    // One supplier spelled three ways. Names are compared without outer spaces and without regard
    // to case, so the three products must give a single supplier, under the cleaned first
    // spelling.
    for (const QString name : {"Distribuidora Sur", "  distribuidora sur ", "DISTRIBUIDORA SUR"}) {
        auto p = test::storeProduct(db(), "Producto", 10, 1);
        p.supplierName = name;
        db().write([&] { data::products(db()).put(p); });
    }
    SuppliersScreen* screen = openList();
    // The sync works from the inventory's products, so they are loaded first; otherwise there
    // might be no names to read.
    test::await(scope.get<inventory::ProductProviders>().products.future());
    test::await(screen->syncSuppliersFromInventory());
    EXPECT_EQ(snackText(screen), "¡Se sincronizaron 1 proveedor(es) desde el inventario!");
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->model()->totalCount() == 1; }, 5000));
    EXPECT_EQ(screen->model()->supplierAt(0).name, "Distribuidora Sur");
    // A product has no tax number to offer, so the new supplier gets a generated one with this
    // prefix.
    EXPECT_TRUE(screen->model()->supplierAt(0).documentNumber.startsWith("PROV-"));
    // A second run finds the name already registered and adds nothing, so the sync can be repeated
    // without making duplicates.
    test::await(screen->syncSuppliersFromInventory());
    EXPECT_EQ(snackText(screen), "Todos los proveedores del inventario ya estaban registrados.");
}

TEST_F(SuppliersScreensTest, EditorChecksTrimmedFieldsAndRefusesAHeldDocument) {
    logIn();
    const auto gone = supplier("Viejo", "20-11111111-1");
    // A deleted supplier keeps its document number, so the number stays taken for new ones. The
    // refusal below depends on that.
    repo().deleteSupplier(gone.id);
    SupplierEditor* editor = openSupplierEditor(scope, &host, std::nullopt);
    EXPECT_EQ(editor->titleLabel()->text(), "Nuevo Proveedor");
    // Spaces alone count as empty once trimmed. The document was left blank, so both errors must
    // show after the same attempt.
    editor->nameEdit()->setText("   ");
    EXPECT_FALSE(editor->submitSupplierForm());
    EXPECT_TRUE(editor->nameError()->isVisible());
    EXPECT_EQ(editor->nameError()->text(), "Campo obligatorio");
    EXPECT_TRUE(editor->documentError()->isVisible());

    editor->nameEdit()->setText("Nuevo");
    editor->documentEdit()->setText("20-11111111-1");
    EXPECT_FALSE(editor->submitSupplierForm());
    EXPECT_EQ(snackText(editor), "Error: CUIT/DNI ya existente o inválido.");
    EXPECT_TRUE(editor->isVisible());
    // A refused save leaves the form open with its contents, so the user can correct the number
    // and not type everything again.
    EXPECT_EQ(editor->nameEdit()->text(), "Nuevo");

    // Two characters are too few for a search; the third sends the first request. The count is of
    // requests sent, so no answer from the server is needed.
    QTest::keyClicks(editor->addressField()->edit(), "Av");
    EXPECT_EQ(editor->addressField()->suggester()->requestsSent(), 0);
    QTest::keyClicks(editor->addressField()->edit(), ".");
    EXPECT_EQ(editor->addressField()->suggester()->requestsSent(), 1);
    // A blank address must not open the map. The real one after it gives the single link expected,
    // with its spaces encoded as %20.
    editor->addressField()->setText("  ");
    editor->verifySupplierAddressInMaps();
    EXPECT_TRUE(opened.empty());
    editor->addressField()->setText("Av. Mitre 100");
    editor->verifySupplierAddressInMaps();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].toEncoded(), "https://www.google.com/maps/search/?api=1&query=Av.%20Mitre%20100");
}

TEST_F(SuppliersScreensTest, ACuitWithAWrongCheckDigitIsWarnedUnderTheFieldAndStillSaved) {
    logIn();
    SupplierEditor* editor = openSupplierEditor(scope, &host, std::nullopt);
    editor->nameEdit()->setText("Distribuidora");
    // The last digit checks the other ten. With weights 5, 4, 3, 2, 7, 6, 5, 4, 3, 2 the digits
    // 2012345678 add up to 148; 148 mod 11 is 5, and 11 - 5 = 6. So 20-12345678-6 is right and the
    // same number ending in 0 is not.
    QTest::keyClicks(editor->documentEdit(), "20-12345678-0");
    EXPECT_TRUE(editor->documentWarning()->isVisible());
    EXPECT_EQ(editor->documentWarning()->text(), "El CUIT no es válido: revisá el dígito verificador");
    editor->documentEdit()->clear();
    QTest::keyClicks(editor->documentEdit(), "20-12345678-6");
    EXPECT_FALSE(editor->documentWarning()->isVisible());
    editor->documentEdit()->setText("20-12345678-0");
    // The warning informs but does not block: the number is stored exactly as written.
    EXPECT_TRUE(editor->submitSupplierForm());
    ASSERT_EQ(repo().activeSuppliers().size(), 1u);
    EXPECT_EQ(repo().activeSuppliers()[0].documentNumber, "20-12345678-0");

    // A stored number is warned about when the editor opens on it.
    SupplierEditor* again = openSupplierEditor(scope, &host, repo().activeSuppliers()[0]);
    // `isHidden` looks at the label's own state, so the check does not depend on its ancestors
    // being on screen.
    EXPECT_FALSE(again->documentWarning()->isHidden());
}

TEST_F(SuppliersScreensTest, EditingStoresClearedPhoneAsEmptyAndClearedRulesAsNone) {
    logIn();
    data::Supplier s;
    s.name = "Distribuidora Sur";
    s.documentNumber = "20-3";
    s.phone = "011-4444";
    s.aiParsingContext = "Ignorar percepciones";
    s.balance = 250;
    db().write([&] { data::suppliers(db()).put(s); });
    SupplierEditor* editor = openSupplierEditor(scope, &host, s);
    EXPECT_EQ(editor->titleLabel()->text(), "Editar Proveedor");
    EXPECT_EQ(editor->aiRulesEdit()->toPlainText(), "Ignorar percepciones");
    editor->phoneEdit()->clear();
    // Rules made of spaces count as no rules and are stored as an absent value, whereas a cleared
    // phone is stored as an empty string. The two fields must not be treated alike.
    editor->aiRulesEdit()->setPlainText("   ");
    QPointer<SupplierEditor> guard(editor);
    EXPECT_TRUE(editor->submitSupplierForm());
    QTest::qWait(1);
    // A successful save closes and deletes the editor, so the results are read from the store.
    EXPECT_TRUE(guard.isNull());
    const auto stored = *data::suppliers(db()).get(s.id);
    EXPECT_EQ(stored.phone, "");
    EXPECT_FALSE(stored.aiParsingContext.has_value());
    // The form has no part in the balance, so saving it must leave the debt as it was.
    EXPECT_DOUBLE_EQ(stored.balance, 250);
    EXPECT_EQ(snackText(&host), "¡Proveedor guardado con éxito!");
}

// A supplier name with markup (from cloud sync or a CSV) shows as typed in
// the payment and history dialogs.
TEST_F(SuppliersScreensTest, ANameWithMarkupShowsAsTyped) {
    test::HostileText hostile;
    logIn();
    const auto sur = supplier(hostile.name("Sur"), "20-3", 500);
    SuppliersScreen* screen = openList();
    test::everyShownAsPlainText(hostile, true);
    // Both dialogs put the supplier's name in a title and are checked in the same way, first for
    // the title's text format and then for everything on show.
    for (const char* action : {"pagar", "historial"}) {
        screen->handleSupplierMenuAction(action, sur);
        const QString name = action == QString("pagar") ? "payDebtDialog" : "supplierHistoryDialog";
        auto* dialog = screen->findChild<QDialog*>(name);
        ASSERT_NE(dialog, nullptr) << action;
        // The title is cut to the dialog's width, so it may not hold the whole markup.
        EXPECT_EQ(dialog->findChild<QLabel*>(name + "Title")->textFormat(), Qt::PlainText);
        test::everyShownAsPlainText(hostile, true);
        // Removes this dialog before the next one opens, so the next check does not cover both.
        delete dialog;
    }
}

}  // namespace

// ------------------------------------------------------------------ roads from the list's buttons

// Each button of the list opens its window as the user meets it, and what
// the window confirms is what the store keeps.
TEST_F(SuppliersScreensTest, TheListsButtonsOpenTheirWindowsAndKeepWhatTheyConfirm) {
    logIn();
    const auto sur = supplier("Distribuidora Sur", "20-30111222-3", 0);
    // The product names `sur` as its supplier and has 3 in stock against a minimum of 10, so it is
    // short and the order must suggest 2 x 10 - 3 = 17.
    data::Product yerba = test::storeProduct(db(), "Yerba", 500, 3);
    yerba.supplierName = sur.name;
    yerba.minStock = 10;
    db().write([&] { data::products(db()).put(yerba); });
    SuppliersScreen* screen = openList();

    // "+" opens a blank editor; saving it stores the supplier.
    QTest::mouseClick(child<QToolButton>(screen, "suppliersNew"), Qt::LeftButton);
    SupplierEditor* editor = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (editor = host.findChild<SupplierEditor*>()) && editor->isVisible(); }));
    EXPECT_EQ(editor->titleLabel()->text(), "Nuevo Proveedor");
    editor->nameEdit()->setText("Lácteos Norte");
    QTest::keyClicks(editor->documentEdit(), "30-71234567-9");
    // Saving deletes the editor. Waiting for the guard to turn null also ensures that a later
    // search of the host cannot find this one again.
    QPointer<SupplierEditor> page(editor);
    QTest::mouseClick(child<QPushButton>(editor, "supplierSave"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.isNull(); }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->model()->totalCount() == 2; }, 5000));
    // The editor created the record, so its id is not known here and it is looked up by name. If
    // it is missing, an empty supplier comes back and the next check fails on its document number.
    const auto norte = [&] {
        for (const auto& s : data::suppliers(db()).query().findAll())
            if (s.name == "Lácteos Norte") return s;
        return data::Supplier{};
    }();
    EXPECT_EQ(norte.documentNumber, "30-71234567-9");

    // "Generar Pedido" lists what runs short from this supplier.
    clickAction(screen, sur, "pedido");
    QDialog* reorder = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        // Searches the application's top-level windows, not the screen's children, and takes the
        // dialog only once it is visible.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "reorderDialog" && w->isVisible()) reorder = qobject_cast<QDialog*>(w);
        return reorder != nullptr;
    }, 5000));
    auto* order = qobject_cast<ReorderDialog*>(reorder);
    ASSERT_NE(order, nullptr);
    EXPECT_DOUBLE_EQ(order->quantities().at(yerba.id), 17);
    // Closes the order without copying it, so it does not cover the steps that follow.
    reorder->reject();

    // "Editar" opens the stored supplier; what it saves replaces it.
    clickAction(screen, norte, "editar");
    ASSERT_TRUE(QTest::qWaitFor([&] { return (editor = host.findChild<SupplierEditor*>()) && editor->isVisible(); }));
    EXPECT_EQ(editor->titleLabel()->text(), "Editar Proveedor");
    EXPECT_EQ(editor->nameEdit()->text(), "Lácteos Norte");
    editor->nameEdit()->setText("Lácteos del Norte");
    // The guard is moved to the second editor; the first is already gone and would make the wait
    // below succeed at once.
    page = editor;
    QTest::mouseClick(child<QPushButton>(editor, "supplierSave"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.isNull(); }));
    EXPECT_EQ(data::suppliers(db()).get(norte.id)->name, "Lácteos del Norte");

    // "Eliminar" asks; confirming marks the supplier deleted.
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->cardRect(sur.id).isValid(); }, 5000));
    clickAction(screen, sur, "eliminar");
    QDialog* ask = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (ask = screen->findChild<QDialog*>("supplierDeleteDialog")) && ask->isVisible(); }));
    QTest::mouseClick(ask->findChild<QPushButton*>("supplierDeleteConfirm"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->model()->totalCount() == 1; }, 5000));
    // The list drops the supplier but the store keeps its record, marked as deleted.
    EXPECT_TRUE(data::suppliers(db()).get(sur.id)->isDeleted);
    EXPECT_EQ(snackText(screen), "Proveedor \"Distribuidora Sur\" eliminado.");
}
