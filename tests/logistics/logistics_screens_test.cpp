// The shipping and drivers modules on screen over a real store: the route
// sheet cards and the deletion, the new sheet's choices, totals and save,
// the drivers list, editor, profile and payment, and who may create and pay.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

#include "app/permissions.h"
#include "app/session.h"
#include "app/ui/dialog_frame.h"
#include "app/ui/registries.h"
#include "app/ui/snack_bar.h"
#include "data/database_service.h"
#include "data/operating_expense.h"
#include "data/records.h"
#include "logistics/delivery_service.h"
#include "logistics/logistics_provider_service.h"
#include "logistics/ui/drivers_screens.h"
#include "logistics/ui/new_route_sheet.h"
#include "logistics/ui/shipping_module.h"
#include "platform/core/ids.h"
#include "platform/prefs/preferences.h"
#include "screen_fixture.h"
#include "support/whole_texts.h"
#include "support/await.h"
#include "support/store_faults.h"
#include "support/temp_dir.h"

using namespace bk;
using namespace bk::logistics;
using namespace bk::logistics::ui;

namespace {

// Drives the shipping and driver screens as a user would, then checks both what they show and what
// the store holds. The helpers write records straight to the database, past the services, so a
// screen finds them when it loads. Screens load in their own time: a test logs in, opens a screen
// on the shared host, settles until rows or texts arrive, and then clicks. Dialogs are found by
// object name, and results are read back from the store or the services, because a screen could
// show a value that was not saved.
class LogisticsScreens : public test::LogisticsScreenTest {
protected:
    // Writes the driver past the service, so it also works under a role that may not manage
    // drivers. The record is returned after the put and its id is then used to build sheets and
    // read balances, so the put has to come first.
    data::LogisticsProvider driver(const QString& name, double balance, std::optional<QString> phone = {}) {
        data::LogisticsProvider p;
        p.name = name;
        p.type = QStringLiteral("Chofer Interno");
        p.balance = balance;
        p.phone = phone;
        p.syncId = newId();
        db().write([&] { data::logisticsProviders(db()).put(p); });
        return p;
    }

    // Uses the name as document number too, so clients with different names also differ there. The
    // zone is stored exactly as given, which lets a test pass one with stray spaces.
    data::Client client(const QString& name, std::optional<QString> zone, std::optional<QString> address = {}) {
        data::Client c;
        c.name = name;
        c.documentNumber = name;
        c.accountType = "Consumidor Final";
        c.defaultInvoiceType = "Ticket";
        c.zone = zone;
        c.address = address;
        db().write([&] { data::clients(db()).put(c); });
        return c;
    }

    // The caller picks the id, because the tests search by it and expect it in texts. The date
    // goes back an hour plus one second per id, so a higher id is an older sale: #12 is 3612
    // seconds old and #123 is 3723, which fixes the order of the rows.
    data::Sale sale(int64_t id, double total, bool fiscal, std::optional<int64_t> clientId = {}) {
        data::Sale s;
        s.id = id;
        s.date = SystemClock::instance().now().plusSeconds(-3600 - id);
        s.total = total;
        s.isFiscal = fiscal;
        s.clientId = clientId;
        s.paymentMethod = "Efectivo";
        db().write([&] { data::sales(db()).put(s); });
        return s;
    }

    // Stores a sheet without any check of its sales: ids of sales that do not exist are accepted,
    // and so is a status the program does not know. The driver must have been stored already, as
    // its id is copied here.
    data::DeliveryRoute route(const data::LogisticsProvider& p, Instant date, const QString& status,
                              std::vector<int64_t> saleIds, std::optional<QString> zone = {}) {
        data::DeliveryRoute r;
        r.date = date;
        r.driverId = p.id;
        r.driverName = p.name;
        r.status = status;
        r.saleIds = std::move(saleIds);
        r.zone = zone;
        r.syncId = newId();
        db().write([&] { data::deliveryRoutes(db()).put(r); });
        return r;
    }

    template <class T>
    T* child(QWidget* parent, const QString& name) {
        return parent->findChild<T*>(name);
    }

    // Waits up to three seconds for a visible dialog of this name and returns null on timeout, so
    // callers assert the result before using it. The wait runs the event loop, which lets timers
    // and pending loads finish. findChildren leaves out the widget it is called on, so a dialog is
    // found only below a parent, and a hidden one left from an earlier step is passed over.
    QDialog* dialogNamed(const QString& name) {
        QDialog* found = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                for (QWidget* w : QApplication::topLevelWidgets())
                    for (auto* d : w->findChildren<QDialog*>(name))
                        if (d->isVisible()) found = d;
                return found != nullptr;
            },
            3000);
        return found;
    }
};

TEST_F(LogisticsScreens, ModulesSevenAndEightOpenByTheirViewPermissions) {
    install();
    const auto* shipping = app::ui::ModuleRegistry::instance().find(7);
    const auto* drivers = app::ui::ModuleRegistry::instance().find(8);
    // Both entries are checked before they are dereferenced; ASSERT ends the test here if a module
    // is not registered.
    ASSERT_TRUE(shipping && drivers);
    EXPECT_EQ(shipping->viewPermission, "shipping.view");
    EXPECT_EQ(drivers->viewPermission, "logistics.view");
    logIn("ADMIN");
    // The host is the parent, but the unique_ptr destroys the screen first, and a QObject being
    // destroyed takes itself off its parent, so nothing is deleted twice.
    std::unique_ptr<QWidget> a(shipping->create(scope, &host));
    std::unique_ptr<QWidget> b(drivers->create(scope, &host));
    EXPECT_NE(qobject_cast<ShippingModuleScreen*>(a.get()), nullptr);
    EXPECT_NE(qobject_cast<DriversScreen*>(b.get()), nullptr);
}

TEST_F(LogisticsScreens, RouteCardsButtonByTabAndDeletionThatKeepsTheFee) {
    logIn("VENDEDOR");
    const auto beto = driver("Beto", 2500);
    const auto s1 = sale(1, 100, true);
    // Only sale 1 is stored. The card still shows three stops, because it counts the ids on the
    // sheet and not the sales found for them.
    route(beto, Instant::fromLocal(2025, 3, 5, 9, 0), kRouteCompleted, {s1.id, 2, 3});
    // An unknown status with no stops: the card has to show the status text as it is stored and
    // fall back to the orange colour.
    route(beto, Instant::fromLocal(2025, 3, 6, 9, 0), "RARO", {}, QStringLiteral("Norte"));
    auto* screen = new ShippingModuleScreen(scope, &host);
    screen->resize(host.size());
    screen->show();
    DeliveryRoutesTab* tab = screen->routesTab();
    settle([&] { return tab->model()->rowCount() == 2; });

    // The newest sheet comes first, so the one of 5 March is row 1 and the one of 6 March is row
    // 0.
    const CardRow& completed = tab->model()->row(1);
    EXPECT_EQ(completed.title, "Chofer: Beto - 05/03");
    EXPECT_EQ(completed.lines, (QStringList{"Zona: General | Paradas: 3", "Estado: COMPLETADO"}));
    EXPECT_EQ(completed.leadColor, QColor(0x4C, 0xAF, 0x50));
    EXPECT_EQ(tab->model()->row(0).lines[0], "Zona: Norte | Paradas: 0");
    EXPECT_EQ(tab->model()->row(0).leadColor, QColor(0xFF, 0x98, 0x00));

    // The routes tab comes last on purpose: the loop leaves it current, and the deletion steps
    // below need its list on screen.
    const std::pair<int, QString> labels[] = {{1, "ACTUALIZAR"}, {2, "AGREGAR CARRIER"}, {0, "NUEVO REPARTO"}};
    for (const auto& [index, label] : labels) {
        screen->tabBar()->setCurrentIndex(index);
        EXPECT_EQ(screen->fab()->text(), label);
    }

    // Cancelling changes nothing.
    auto cancelled = tab->askDelete(1);
    QDialog* ask = dialogNamed("deleteRouteDialog");
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(child<QLabel>(ask, "deleteRouteText")->text(),
              "¿Seguro que deseas eliminar esta planilla de reparto? Las ventas volverán a estar pendientes.");
    QTest::mouseClick(child<QPushButton>(ask, "deleteRouteCancel"), Qt::LeftButton);
    settle([&] { return !ask->isVisible(); });
    // The count alone is enough here, since a deletion would have taken the row out of the model.
    EXPECT_EQ(tab->model()->rowCount(), 2);

    // A long press on the card asks, as the user deletes it.
    const QPoint at = tab->list()->visualRect(tab->list()->model()->index(1, 0)).center();
    // Only presses, without releasing. The long press needs the button held while time passes, and
    // that time is spent in the event loop of dialogNamed on the next line.
    QTest::mousePress(tab->list()->viewport(), Qt::LeftButton, {}, at);
    ask = dialogNamed("deleteRouteDialog");
    // Releases before the assertion, so a missing dialog does not end the test with the button
    // still down.
    QTest::mouseRelease(tab->list()->viewport(), Qt::LeftButton, {}, at);
    ASSERT_NE(ask, nullptr);
    QTest::mouseClick(child<QPushButton>(ask, "deleteRouteConfirm"), Qt::LeftButton);
    settle([&] { return tab->model()->rowCount() == 1; });
    // Read from the store, not from the card: the driver keeps the 2500 although the completed
    // sheet is gone.
    EXPECT_DOUBLE_EQ(data::logisticsProviders(db()).get(beto.id)->balance, 2500);
    EXPECT_EQ(tab->model()->row(0).lines[1], "Estado: RARO");
}

TEST_F(LogisticsScreens, NewSheetChoosesOrdersTotalsAndSaves) {
    logIn("VENDEDOR");
    const auto beto = driver("Beto", 0);
    // The leading space is deliberate. This client and the next must end up in one zone, so the
    // zones offered are trimmed and listed once.
    const auto north = client("Ana", QStringLiteral(" Norte"), QStringLiteral("Calle 1"));
    const auto north2 = client("Bruno", QStringLiteral("Norte"));
    const auto centre = client("Carla", QStringLiteral("Centro"));
    sale(12, 1000, true, north.id);
    sale(7, 250.50, true, north2.id);
    sale(30, 500, false, centre.id);
    // A sale with no client has no zone, yet it still counts among the four available ones.
    sale(123, 80, false);

    // "NUEVO REPARTO" on the routes tab opens the sheet, as the user opens it.
    auto* module = new ShippingModuleScreen(scope, &host);
    module->resize(host.size());
    module->show();
    settle([&] { return module->fab()->isVisible() && module->fab()->text() == "NUEVO REPARTO"; });
    QTest::mouseClick(module->fab(), Qt::LeftButton);
    NewRouteSheetScreen* sheet = nullptr;
    // The sheet is created by the click, so it is searched for again on each round until it exists
    // and is visible.
    settle([&] { return (sheet = host.findChild<NewRouteSheetScreen*>()) && sheet->isVisible(); });
    ASSERT_NE(sheet, nullptr);
    // The candidates arrive after the sheet is shown; reading zones or counts before loading ends
    // would see an empty list.
    settle([&] { return !sheet->isLoading(); });
    EXPECT_EQ(sheet->candidates().zones, (QStringList{"Centro", "Norte"}));
    EXPECT_EQ(child<QLabel>(sheet, "newRouteAvailable")->text(), "Ventas Pendientes (4 disponibles)");

    // "12" finds #123 and #12.
    child<QLineEdit>(sheet, "newRouteSearch")->setText("12");
    ASSERT_EQ(sheet->visibleRows().size(), 2u);
    // Newest first puts #12 in row 0 and the older #123 in row 1.
    EXPECT_EQ(sheet->model()->saleAt(1).id, 123);
    // The filter must be lifted before the clicks below, because sales 7 and 30 have no row while
    // "12" is being searched.
    child<QLineEdit>(sheet, "newRouteSearch")->clear();

    // Looks only through the rows shown now, so a sale hidden by a filter gives -1, which is no
    // valid row.
    auto rowOf = [&](int64_t id) {
        for (int r = 0; r < sheet->model()->rowCount(); ++r)
            if (sheet->model()->saleAt(r).id == id) return r;
        return -1;
    };
    // An item view takes its mouse events on the viewport, and visualRect is in viewport
    // coordinates, so the centre of the card can be clicked directly.
    for (int64_t id : {12, 7, 30}) {
        const QRect card = sheet->list()->visualRect(sheet->model()->index(rowOf(id)));
        QTest::mouseClick(sheet->list()->viewport(), Qt::LeftButton, {}, card.center());
    }
    // Two toggles untick sale 7 and tick it again, which moves it behind the others: 12, 7, 30
    // becomes 12, 30, 7. That order is the order of the stops, so it must survive until the sheet
    // is stored.
    sheet->toggleRow(rowOf(7));
    sheet->toggleRow(rowOf(7));
    EXPECT_EQ(sheet->selection().ids(), (std::vector<int64_t>{12, 30, 7}));
    EXPECT_EQ(child<QLabel>(sheet, "newRouteStops")->text(), "3 paradas asignadas");
    // The fiscal part is 1000 + 250.50 = 1250.50 and the other part is 500, together 1750.50. The
    // unticked sale of 80 is in neither.
    EXPECT_EQ(child<QLabel>(sheet, "newRouteTotals")->text(), "Total: $1750.50  (F: $1250.50 | X: $500.00)");
    EXPECT_EQ(child<QLabel>(sheet, "newRouteChosen")->text(), "3 seleccionadas");

    // The zone filter fills an empty zone text.
    sheet->chooseZoneFilter(QStringLiteral("Norte"));
    EXPECT_EQ(child<QLineEdit>(sheet, "newRouteZone")->text(), "Norte");
    // The filter hides sale 30 of the other zone but does not untick it: the stored sheet below
    // still has three stops. Selection and visible rows are separate things.
    EXPECT_EQ(sheet->visibleRows().size(), 2u);

    // Without a driver the save is refused, and the sheet stays open with its selection, so the
    // second click can save the same choice.
    QTest::mouseClick(child<QPushButton>(sheet, "newRouteSave"), Qt::LeftButton);
    EXPECT_EQ(snackText(&host), "Debes seleccionar un chofer o transporte.");
    sheet->chooseDriver(beto.id);
    QTest::mouseClick(child<QPushButton>(sheet, "newRouteSave"), Qt::LeftButton);
    EXPECT_EQ(snackText(&host), "Planilla creada correctamente");
    const auto routes = scope.get<DeliveryProviders>().service().routeSheets();
    // One sheet also shows that the refused attempt stored nothing.
    ASSERT_EQ(routes.size(), 1u);
    EXPECT_EQ(routes[0].saleIds, (std::vector<int64_t>{12, 30, 7}));
    EXPECT_EQ(routes[0].status, "PENDIENTE");
    EXPECT_EQ(routes[0].zone, "Norte");
    EXPECT_EQ(routes[0].driverId, beto.id);
    // The totals are stored on the sheet itself and match the ones the screen showed before
    // saving.
    EXPECT_DOUBLE_EQ(routes[0].totalFiscal, 1250.50);
    EXPECT_DOUBLE_EQ(routes[0].totalNonFiscal, 500);
}

TEST_F(LogisticsScreens, NewSheetDropsSalesAnotherSheetTookMeanwhile) {
    logIn("VENDEDOR");
    const auto beto = driver("Beto", 0);
    sale(1, 100, true);
    sale(2, 200, true);
    auto* sheet = openNewRouteSheet(scope, &host);
    settle([&] { return !sheet->isLoading(); });
    // Ticks both sales while they are still free. What follows depends on the screen having loaded
    // them before the other sheet appears.
    sheet->selectAllVisible();
    sheet->chooseDriver(beto.id);
    route(beto, SystemClock::instance().now(), kRoutePending, {2});  // another window was faster

    auto saving = sheet->saveNewRouteSheet();
    EXPECT_EQ(snackText(&host), "1 ventas ya están en otra planilla abierta y se quitaron de la selección.");
    // Only the sale that was taken leaves the selection; the free one stays ticked, so the user
    // can look at the sheet and save again.
    EXPECT_EQ(sheet->selection().ids(), std::vector<int64_t>{1});
    EXPECT_TRUE(sheet->isVisible());
    // The one sheet is the other window's. The attempt does not go on to store the remaining sale
    // by itself.
    EXPECT_EQ(scope.get<DeliveryProviders>().service().routeSheets().size(), 1u);
}

TEST_F(LogisticsScreens, NarrowSheetStacksDriverAboveZone) {
    logIn("VENDEDOR");
    driver("Beto", 0);
    // Resized before the sheet is opened, so the narrow layout is the one it starts with.
    host.resize(600, 700);
    auto* sheet = openNewRouteSheet(scope, &host);
    settle([&] { return !sheet->isLoading(); });
    QWidget* driverLabel = child<QLabel>(sheet, "newRouteDriverLabel");
    QWidget* zone = child<QLineEdit>(sheet, "newRouteZone");
    // mapTo puts both corners in the sheet's coordinates, since the two widgets can have different
    // parents. The 30 pixels leave room for the driver field between its label and the zone.
    EXPECT_LT(driverLabel->mapTo(sheet, QPoint()).y() + 30, zone->mapTo(sheet, QPoint()).y());
    // Joins the texts reported as cut into one string, so a failure prints which ones they are; an
    // empty string means none were reported.
    auto cut = [&] { return test::cutTexts(sheet).join('\n').toStdString(); };
    EXPECT_EQ(cut(), "");
    host.resize(900, 700);
    // The layout follows a resize through events, so the loop has to run before positions are
    // measured again.
    QTest::qWait(20);
    // In the wide layout the two fields stand side by side, so their tops may differ by no more
    // than 30 pixels.
    EXPECT_NEAR(driverLabel->mapTo(sheet, QPoint()).y(), zone->parentWidget()->mapTo(sheet, QPoint()).y(), 30);
    // The smallest shop screen.
    host.resize(1366, 768);
    QTest::qWait(20);
    EXPECT_EQ(cut(), "");
}

TEST_F(LogisticsScreens, DriversListBalancesAndAPaymentFromTheProfile) {
    logIn("ADMIN");
    const auto beto = driver("beto", 1000, QStringLiteral("341-555"));
    driver("Cadetes SA", 2500.5);
    // A phone that is present but empty is not the same as none: this card ends in "Tel: " with
    // nothing after it, while the driver above, stored without a phone, shows "N/A".
    driver("Flete", -300, QString());
    auto* screen = new DriversScreen(scope, &host);
    screen->resize(host.size());
    screen->show();
    settle([&] { return screen->model()->rowCount() == 3; });
    const auto& rows = screen->model()->rows();
    // The name is stored in lower case; only the letter on the card is made upper case.
    EXPECT_EQ(rows[0].leadLetter, "B");
    EXPECT_EQ(rows[0].lines[0], "Chofer Interno - Tel: 341-555");
    EXPECT_EQ(rows[1].trailing, "$2500.50");
    // The sign decides the colour: a positive balance is money owed to the driver and shows as
    // danger, a negative one is an advance and shows as success, with the minus before the
    // currency sign.
    EXPECT_EQ(rows[1].trailingColor, app::ui::dangerColor());
    EXPECT_EQ(rows[1].lines[0], "Chofer Interno - Tel: N/A");
    EXPECT_EQ(rows[2].trailing, "-$300.00");
    EXPECT_EQ(rows[2].trailingColor, app::ui::successColor());
    EXPECT_EQ(rows[2].lines[0], "Chofer Interno - Tel: ");

    screen->openProfile(0);
    auto* profile = host.findChild<DriverProfileScreen*>();
    ASSERT_NE(profile, nullptr);
    // The click below needs a visible button, and the empty history is the starting point for the
    // count of one after paying.
    settle([&] { return profile->paymentsModel()->rowCount() == 0 && profile->payButton()->isVisible(); });
    QTest::mouseClick(profile->payButton(), Qt::LeftButton);
    QDialog* pay = dialogNamed("driverPaymentDialog");
    ASSERT_NE(pay, nullptr);
    EXPECT_EQ(child<QLabel>(pay, "driverPaymentBalance")->text(), "Balance actual: $1000.00");
    auto* amount = child<QLineEdit>(pay, "driverPaymentAmount");
    // Nothing to pay: the dialog stays.
    QTest::mouseClick(child<QPushButton>(pay, "driverPaymentConfirm"), Qt::LeftButton);
    EXPECT_TRUE(pay->isVisible());
    // More than is owed: taken, and the advance shows as such, in green.
    QTest::keyClicks(amount, "1500,5");
    QTest::mouseClick(child<QPushButton>(pay, "driverPaymentConfirm"), Qt::LeftButton);
    settle([&] { return profile->paymentsModel()->rowCount() == 1; });
    // The comma is read as the decimal mark: 1000 - 1500.50 = -500.50. Reading it as a thousands
    // mark would give a very different balance.
    EXPECT_EQ(profile->balanceLabel()->text(), "-$500.50");
    EXPECT_TRUE(profile->balanceLabel()->styleSheet().contains(app::ui::successColor().name()));
    EXPECT_DOUBLE_EQ(data::logisticsProviders(db()).get(beto.id)->balance, -500.5);
    EXPECT_EQ(profile->paymentsModel()->row(0).title, "$1500.50");
    // No description was typed, so the history shows this standard text, and the payment method
    // left untouched is cash.
    EXPECT_EQ(profile->paymentsModel()->row(0).lines[1], "Pago por servicios logísticos");
    EXPECT_EQ(profile->paymentsModel()->row(0).trailing, "Efectivo");
    EXPECT_EQ(snackText(&host), "Pago registrado correctamente");
    // The list reads the new balance.
    settle([&] { return screen->model()->row(0).trailing == "-$500.50"; });
    EXPECT_EQ(screen->model()->row(0).trailingColor, app::ui::successColor());
}

TEST_F(LogisticsScreens, ProfileTabsListSheetsTheirSalesAndNoticesWhenEmpty) {
    logIn("ADMIN");
    const auto beto = driver("Beto", 0);
    const auto lone = driver("Solo", 0);
    data::Sale a = sale(1, 100, true);
    a.clientName = QStringLiteral("Ana");
    // The helper has already stored this sale, so putting it again with the same id replaces it
    // and adds the client's name.
    db().write([&] { data::sales(db()).put(a); });
    sale(2, 250, false);
    // Sale 999 does not exist. The sheet's line counts it, as it goes by the ids, but the sales
    // tab cannot list it.
    route(beto, Instant::fromLocal(2025, 3, 5, 9, 30), kRoutePending, {1, 2, 999});
    // A deleted sheet that shares sale 1 with the open one. It must still show in the driver's
    // history, and so must its sale.
    data::DeliveryRoute gone = route(beto, Instant::fromLocal(2025, 3, 4, 9, 30), kRouteCompleted, {1});
    gone.isDeleted = true;
    db().write([&] { data::deliveryRoutes(db()).put(gone); });

    auto* profile = openDriverProfile(scope, beto, &host);
    // Three rows are sales 1 and 2 of the newer sheet and sale 1 again from the deleted one: a
    // sale is listed once for each sheet that carries it, not once overall.
    settle([&] { return profile->salesModel()->rowCount() == 3; });
    ASSERT_EQ(profile->routesModel()->rowCount(), 2);
    EXPECT_EQ(profile->routesModel()->row(0).title, "Reparto 05/03/2025 09:30");
    EXPECT_EQ(profile->routesModel()->row(0).lines[0], "Estado: PENDIENTE - Ventas: 3");
    EXPECT_EQ(profile->salesModel()->row(0).title, "Ana");
    // Sale 2 has no client name, so the general consumer text stands in for it.
    EXPECT_EQ(profile->salesModel()->row(1).title, "Consumidor Final");
    // The nine characters include the space after the number, so "Venta #1" cannot be confused
    // with #10 or #12.
    EXPECT_EQ(profile->salesModel()->row(2).lines[0].left(9), "Venta #1 ");
    profile->close();

    auto* empty = openDriverProfile(scope, lone, &host);
    // The notice replaces whatever stood there once loading ends, so the text itself is what the
    // test waits for.
    settle([&] { return child<QLabel>(empty, "driverSalesText")->text() == "No hay cobranzas."; });
    EXPECT_EQ(child<QLabel>(empty, "driverRoutesText")->text(), "No hay repartos registrados.");
    settle([&] { return child<QLabel>(empty, "driverPaymentsText")->text() == "No hay pagos registrados."; });
}

TEST_F(LogisticsScreens, EditorChecksTheTrimmedNameAndReadsTheRateAsAnAmount) {
    logIn("ADMIN");
    auto* screen = new DriversScreen(scope, &host);
    screen->resize(host.size());
    screen->show();
    settle([&] { return child<QLabel>(screen, "driversEmpty")->isVisible(); });
    EXPECT_EQ(child<QLabel>(screen, "driversEmpty")->text(), "No hay choferes ni empresas registradas.");
    QTest::mouseClick(screen->fab(), Qt::LeftButton);
    auto* editor = host.findChild<DriverEditorScreen*>();
    ASSERT_NE(editor, nullptr);
    // Spaces alone count as no name. Both faults are made at once, because one save has to show
    // both messages and not stop at the first.
    child<QLineEdit>(editor, "driverName")->setText("   ");
    child<QLineEdit>(editor, "driverRate")->clear();
    QTest::mouseClick(child<QPushButton>(editor, "driverSave"), Qt::LeftButton);
    EXPECT_TRUE(child<QLabel>(editor, "driverNameError")->isVisible());
    EXPECT_TRUE(child<QLabel>(editor, "driverRateError")->isVisible());
    // Goes to the store, as a provider might be written even though the messages are shown.
    EXPECT_TRUE(data::logisticsProviders(db()).query().findAll().empty());

    child<QLineEdit>(editor, "driverName")->setText("  Moto Express ");
    // The indexes stand for the stored values checked below: 2 is the motorcycle courier kind here
    // and payment per hour in the next box. Reordering either list breaks these lines.
    child<QComboBox>(editor, "driverKind")->setCurrentIndex(2);
    child<QComboBox>(editor, "driverFeeType")->setCurrentIndex(2);
    // Spaces around the amount are ignored and the comma is the decimal mark, so 1500.5 is stored.
    child<QLineEdit>(editor, "driverRate")->setText(" 1500,50 ");
    QTest::mouseClick(child<QPushButton>(editor, "driverSave"), Qt::LeftButton);
    EXPECT_EQ(snackText(&host), "Guardado correctamente");
    const auto stored = data::logisticsProviders(db()).query().findAll();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].name, "Moto Express");
    EXPECT_EQ(stored[0].type, "Cadetería / Moto");
    EXPECT_EQ(stored[0].paymentType, "PER_HOUR");
    EXPECT_DOUBLE_EQ(stored[0].paymentRate, 1500.5);
    // The untouched phone is stored as an empty string and not as an absent value; an empty
    // optional would not compare equal to a QString.
    EXPECT_EQ(stored[0].phone, QString());
    EXPECT_TRUE(stored[0].createdAt.has_value());
    // The list behind the editor picks up the new driver without being opened again.
    settle([&] { return screen->model()->rowCount() == 1; });
}

TEST_F(LogisticsScreens, WithoutManageThereIsNoNewDriverAndNoPayment) {
    logIn("CHOFER");
    // Works under this role only because the helper writes to the store directly; the service
    // would refuse to save the driver.
    const auto beto = driver("Beto", 1000);
    auto* screen = new DriversScreen(scope, &host);
    screen->resize(host.size());
    screen->show();
    settle([&] { return screen->model()->rowCount() == 1; });
    EXPECT_FALSE(screen->fab()->isVisible());
    EXPECT_FALSE(child<QToolButton>(screen, "driversAdd")->isVisible());
    auto* profile = openDriverProfile(scope, beto, &host);
    EXPECT_FALSE(profile->payButton()->isVisible());
    // Hiding the buttons is not the only barrier: the service checks the permission itself. The
    // driver exists and the amount is valid, so the refusal can come only from the permission.
    EXPECT_THROW(scope.get<DriverProviders>().service().registerLogisticsPayment(beto.id, QString(), 10), AppError);
}

TEST_F(LogisticsScreens, FailedWritesSayWhyAndKeepTheScreenAsItWas) {
    logIn("ADMIN");
    const auto beto = driver("Beto", 1000);
    sale(1, 100, true);
    // The triggers make SQLite abort each insert into these two tables with a known text. They are
    // added after the driver and the sale, and they leave the other tables writable, so a payment
    // fails only at its own record.
    test::runStoreSql(db().path(), R"(CREATE TRIGGER no_route BEFORE INSERT ON "DeliveryRoute"
                                      BEGIN SELECT RAISE(ABORT, 'disco lleno'); END;
                                      CREATE TRIGGER no_payment BEFORE INSERT ON "LogisticsPayment"
                                      BEGIN SELECT RAISE(ABORT, 'disco lleno'); END;)");
    auto* sheet = openNewRouteSheet(scope, &host);
    settle([&] { return !sheet->isLoading(); });
    sheet->selectAllVisible();
    sheet->chooseDriver(beto.id);
    auto saving = sheet->saveNewRouteSheet();
    EXPECT_TRUE(snackText(&host).contains("disco lleno"));
    EXPECT_TRUE(sheet->isVisible());
    // The selection outlives the failure, so the user can try again without ticking everything
    // anew.
    EXPECT_EQ(sheet->selection().ids(), std::vector<int64_t>{1});
    sheet->close();

    auto* profile = openDriverProfile(scope, beto, &host);
    profile->openPayment();
    QDialog* pay = dialogNamed("driverPaymentDialog");
    ASSERT_NE(pay, nullptr);
    QTest::keyClicks(child<QLineEdit>(pay, "driverPaymentAmount"), "300");
    QTest::mouseClick(child<QPushButton>(pay, "driverPaymentConfirm"), Qt::LeftButton);
    EXPECT_TRUE(snackText(&host).contains("disco lleno"));
    EXPECT_TRUE(pay->isVisible());
    // The screen must not show 700: it changes the balance only after a payment that was really
    // stored.
    EXPECT_EQ(profile->balanceLabel()->text(), "$1000.00");
    EXPECT_DOUBLE_EQ(data::logisticsProviders(db()).get(beto.id)->balance, 1000);
    // No cash expense may be left behind for a payment that does not exist; payment, balance and
    // expense stand or fall together.
    EXPECT_TRUE(data::allExpensesByDateDesc(db()).findAll().empty());
}

}  // namespace
