/*
 * Seeds drivers, clients, sales, routes and payments, then drives the shipping and drivers screens
 * through the logged-in window and saves an image of each state. Later records link to earlier
 * ones by id, so the seeding order matters. Carrier data comes from a fake server whose reply is
 * set before the step that asks for it. Several waits compare row counts with the seeded data, so
 * adding or removing a seeded record means adjusting those numbers too. A missing shell or module
 * screen counts as a failure and ends the run, because the later steps need it.
 */
#include "gallery.h"

#include "data/client.h"
#include "data/delivery_route.h"
#include "data/logistics_payment.h"
#include "data/logistics_provider.h"
#include "logistics/delivery_service.h"
#include "logistics/logistics_provider_service.h"
#include <QLabel>
#include <QStackedWidget>

#include "logistics/fake_carrier_server.h"
#include "logistics/shipping_api_service.h"
#include "logistics/ui/carriers_tab.h"
#include "logistics/ui/drivers_screens.h"
#include "logistics/ui/external_shipments.h"
#include "logistics/ui/route_sheet.h"
#include "logistics/ui/new_route_sheet.h"
#include "logistics/ui/shipping_module.h"
#include "platform/core/ids.h"

namespace gallery {

namespace {

// Returns the stored record because routes and payments link to a driver by its id. An absent
// phone is passed as nullopt, which gives one driver without a number to show.
data::LogisticsProvider putDriver(store::Database& db, const QString& name, const QString& type, double balance,
                                  std::optional<QString> phone, const QString& fee, double rate) {
    data::LogisticsProvider p;
    p.name = name;
    p.type = type;
    p.balance = balance;
    p.phone = phone;
    p.vehicleDetails = QStringLiteral("Renault Kangoo blanca AB123CD");
    p.paymentType = fee;
    p.paymentRate = rate;
    p.syncId = newId();
    db.write([&] { data::logisticsProviders(db).put(p); });
    return p;
}

data::Client putClient(store::Database& db, const QString& name, const QString& address, const QString& zone,
                       const QString& phone) {
    data::Client c;
    c.name = name;
    // The name doubles as the document number, so clients with different names also get different
    // document numbers.
    c.documentNumber = name;
    c.accountType = QStringLiteral("Consumidor Final");
    c.defaultInvoiceType = QStringLiteral("Factura B");
    c.address = address;
    c.zone = zone;
    c.phone = phone;
    c.syncId = newId();
    db.write([&] { data::clients(db).put(c); });
    return c;
}

// Dates are counted back from the clock: hoursAgo 5 gives now minus 18,000 seconds. The sales keep
// their relative order from run to run, while the dates in the images move with the day. With a
// null client the sale carries neither a client id nor a client name.
data::Sale putSale(store::Database& db, const data::Client* c, double total, bool fiscal, bool cod, int hoursAgo,
                   std::optional<QString> note = {}) {
    data::Sale s;
    s.date = SystemClock::instance().now().plusSeconds(-3600LL * hoursAgo);
    s.total = total;
    s.isFiscal = fiscal;
    s.isCashOnDelivery = cod;
    s.paymentMethod = QStringLiteral("Efectivo");
    if (c) {
        s.clientId = c->id;
        s.clientName = c->name;
    }
    s.deliveryNote = note;
    s.syncId = newId();
    db.write([&] { data::sales(db).put(s); });
    return s;
}

// The totals are stored as given and are not summed from the sales, so the caller must keep them
// in step with the ids. The driver's name is stored next to the id.
void putRoute(store::Database& db, const data::LogisticsProvider& p, Instant date, const QString& status,
              std::vector<int64_t> ids, std::optional<QString> zone, double fiscal, double nonFiscal) {
    data::DeliveryRoute r;
    r.date = date;
    r.driverId = p.id;
    r.driverName = p.name;
    r.status = status;
    r.saleIds = std::move(ids);
    r.zone = zone;
    r.totalFiscal = fiscal;
    r.totalNonFiscal = nonFiscal;
    r.syncId = newId();
    db.write([&] { data::deliveryRoutes(db).put(r); });
}

}  // namespace

// The routes tab, the new route sheet wide and at 600 px, the drivers list,
// the editor, the profile's three tabs and the payment dialog.
void logisticsShots(Gallery& g) {
    g.setTheme(QStringLiteral("Claro"));
    SeededApp app(true, kWindowSize);
    app.install({"shipping"});
    bk::test::FakeCarrierServer carriersServer;
    {
        logistics::ShippingApiConfig c;
        // This lambda holds a reference to the local server and asks for its base address on each
        // call, so it may only be called while that local exists.
        c.account = [&carriersServer] { return std::make_pair(carriersServer.apiBase(), QStringLiteral("LIC")); };
        c.machineId = [] { return QStringLiteral("PC-1"); };
        c.mayManage = [] { return true; };
        // Registered before the login, so the shipping screen finds these providers, and with them
        // the fake server, when it is built.
        app.scope->put(std::make_shared<logistics::CarrierProviders>(*app.scope, c));
    }
    // Set this early because the first carriers request must be refused: the error page further
    // down is the result of this reply.
    carriersServer.reply(401, R"({"success":false,"message":"La licencia no está activa para envíos."})");
    store::Database& db = data::database();
    const auto beto = putDriver(db, QStringLiteral("Roberto \"Beto\" Fernández"), QStringLiteral("Chofer Interno"),
                                2500.5, QStringLiteral("+54 9 341 555-1234"), logistics::kFeePerDelivery, 500);
    putDriver(db, QStringLiteral("Transportes Rápidos del Litoral Sociedad de Responsabilidad Limitada"),
              QStringLiteral("Flete Externo"), -300, std::nullopt, logistics::kFeeFixed, 8000);
    putDriver(db, QStringLiteral("Moto Express"), QStringLiteral("Cadetería / Moto"), 0, QStringLiteral("341-4445566"),
              logistics::kFeePerHour, 1200);

    const auto ana = putClient(db, QStringLiteral("Ana Gómez"), QStringLiteral("Av. Pellegrini 1450, Rosario"),
                               QStringLiteral("Centro"), QStringLiteral("341-5551234"));
    const auto juan = putClient(db, QStringLiteral("Juan Carlos Domínguez de la Fuente"),
                                QStringLiteral("Bv. Oroño 3200 Piso 4 Depto B, entre Montevideo y Zeballos, Rosario"),
                                QStringLiteral("Norte"), QStringLiteral("341-5559876"));
    const auto kiosco = putClient(db, QStringLiteral("Kiosco El Sol"), QString(), QStringLiteral("Sur"), QString());
    // These three sales become the stops of the route sheets, and their order matters later: index
    // 0 is a fiscal sale already paid, index 1 is cash on delivery with a note, and index 2 has a
    // client without address or phone.
    const auto s1 = putSale(db, &ana, 12500, true, false, 2);
    const auto s2 = putSale(db, &juan, 3480.75, false, true, 5, QStringLiteral("Tocar timbre 4B, dejar con portería"));
    const auto s3 = putSale(db, &kiosco, 980, true, false, 20);
    putSale(db, nullptr, 1500, false, false, 30);
    {
        auto shipped = [&db](const data::Client* c, const QString& carrier, std::optional<QString> status,
                             std::optional<QString> tracking, bool cod, int hoursAgo) {
            // The sale is written twice: putSale stores it plain, then the same record is put
            // again with the shipping fields. Because it keeps its id, the second write updates
            // that sale, and the five calls below give five shipments.
            data::Sale s = putSale(db, c, 5600, true, cod, hoursAgo);
            s.shippingProvider = carrier;
            s.shippingStatus = status;
            s.trackingNumber = tracking;
            db.write([&] { data::sales(db).put(s); });
        };
        shipped(&ana, QStringLiteral("Andreani"), QStringLiteral("Enviado"), QStringLiteral("360002345678"), false, 3);
        shipped(&juan, QStringLiteral("Correo Argentino"), QStringLiteral("Cobrado"), std::nullopt, true, 6);
        // A shipment without a client, whose status text is outside the wording of the others. It
        // is the one meant for the unknown status shot.
        shipped(nullptr, QStringLiteral("Mercado Libre"), QStringLiteral("DESPACHADO"), QStringLiteral("ML-4455"), false, 9);
        shipped(&kiosco, QStringLiteral("Manual"), QStringLiteral("Cancelado"), std::nullopt, false, 12);
        shipped(&ana, QStringLiteral("Andreani"), QStringLiteral("Entregado"), QStringLiteral("360009999"), true, 40);
    }
    putSale(db, &ana, 22100, true, true, 50);
    // The fiscal total is 12500 + 980 = 13480 from s1 and s3, and the non-fiscal one is 3480.75
    // from s2. If the sale amounts change, these figures must change with them.
    putRoute(db, beto, Instant::fromLocal(2025, 3, 5, 9, 0), logistics::kRouteCompleted, {s1.id, s2.id, s3.id},
             std::nullopt, 13480, 3480.75);
    putRoute(db, beto, Instant::fromLocal(2025, 3, 6, 9, 0), logistics::kRouteInProgress, {s3.id},
             QStringLiteral("Norte"), 980, 0);
    // A route without sales, so both totals are zero and the list also has an empty route to show.
    putRoute(db, beto, Instant::fromLocal(2025, 3, 7, 9, 0), logistics::kRoutePending, {}, QStringLiteral("Centro"), 0,
             0);
    // Gives two payments on consecutive days: 1500 on 8 March and 2000 on 9 March.
    for (int i = 0; i < 2; ++i) {
        data::LogisticsPayment p;
        p.logisticsProviderId = beto.id;
        p.amount = 1500 + 500 * i;
        p.date = Instant::fromLocal(2025, 3, 8 + i, 18, 0);
        p.paymentMethod = QStringLiteral("Efectivo");
        p.description = QStringLiteral("Pago por servicios logísticos");
        p.syncId = newId();
        db.write([&] { data::logisticsPayments(db).put(p); });
    }

    MainShell* shell = app.logIn();
    if (!shell) {
        ++g.failures;
        return;
    }
    shell->selectModule(7);
    // The cast yields null when the selected module is some other screen, so a change in the
    // module order ends here as a counted failure instead of a crash.
    auto* shipping = qobject_cast<logistics::ui::ShippingModuleScreen*>(shell->moduleScreen());
    if (!shipping) {
        ++g.failures;
        return;
    }
    // Three rows for the three routes stored above; the image must wait until the list has loaded
    // them.
    SeededApp::waitFor([&] { return shipping->routesTab()->model()->rowCount() == 3; });
    g.save(app.window.get(), QStringLiteral("logistics_routes_tab"));
    shipping->tabBar()->setCurrentIndex(2);
    // Taken without waiting for the carriers' answer. The contents of this tab get their own shots
    // further down, each after a wait for the right page.
    g.save(app.window.get(), QStringLiteral("logistics_routes_tab_carriers_button"));
    shipping->tabBar()->setCurrentIndex(0);

    // The route sheet in each status, its dialogs and the share with its QR code.
    data::DeliveryRoute working;
    // This route is built in memory and not written here, so one object can be shown in each
    // status just by changing a field. Its sale ids are real ones, so the stops have data to show.
    working.id = 999;
    working.date = Instant::fromLocal(2025, 3, 9, 9, 0);
    working.driverId = beto.id;
    working.driverName = beto.name;
    working.zone = QStringLiteral("Centro");
    working.saleIds = {s1.id, s2.id, s3.id};
    const std::pair<QString, QString> statuses[] = {{logistics::kRoutePending, QStringLiteral("pending")},
                                                    {logistics::kRouteInProgress, QStringLiteral("in_progress")},
                                                    {logistics::kRouteCompleted, QStringLiteral("completed")}};
    for (const auto& [status, suffix] : statuses) {
        working.status = status;
        auto* page = logistics::ui::openRouteSheet(*app.scope, working, shipping);
        g.wait(50);
        g.save(app.window.get(), QStringLiteral("logistics_route_sheet_") + suffix);
        page->close();
        g.wait(30);
    }
    {
        working.status = logistics::kRouteInProgress;
        auto* page = logistics::ui::openRouteSheet(*app.scope, working, shipping);
        g.wait(50);
        // Saves and dismisses the dialog that the step just before it opened. When no visible
        // dialog has that name, the failure is counted and the run goes on, so one broken dialog
        // does not cost the remaining shots.
        auto saveDialog = [&](const QString& dialogName, const QString& shot) {
            g.wait(80);
            // The one on show: an earlier dialog of the same name may still wait for its deletion.
            QDialog* d = nullptr;
            for (auto* c : app.window->findChildren<QDialog*>(dialogName))
                if (c->isVisible()) d = c;
            if (d) {
                g.save(d, shot);
                d->reject();
                g.wait(30);
            } else {
                ++g.failures;
            }
        };
        // The dialogs over a 1366x768 window, the smallest shop screen.
        app.window->resize(1366, 768);
        g.wait(150);
        // Stop 1 is the cash on delivery sale of 3480.75, and stop 0 below is the paid one, which
        // gives the two variants of the confirmation. The returned object is kept in a local, so
        // it stays alive while the dialog is saved and rejected.
        auto delivering = page->deliver(1);
        saveDialog(QStringLiteral("confirmDeliveryDialog"), QStringLiteral("logistics_route_confirm_cod"));
        auto deliveringPaid = page->deliver(0);
        saveDialog(QStringLiteral("confirmDeliveryDialog"), QStringLiteral("logistics_route_confirm_paid"));
        auto failing = page->fail(1);
        saveDialog(QStringLiteral("failDeliveryDialog"), QStringLiteral("logistics_route_problem"));
        // The dialogs before this one were all rejected, so the stops are still as they were when
        // the sheet opened.
        auto reopening = page->reopen(2);
        saveDialog(QStringLiteral("reopenStopDialog"), QStringLiteral("logistics_route_reopen"));
        auto noting = page->editNote(1);
        saveDialog(QStringLiteral("stopNoteDialog"), QStringLiteral("logistics_route_note"));
        page->notifyClientOnTheWay(0);
        saveDialog(QStringLiteral("notifyClientDialog"), QStringLiteral("logistics_route_notify"));
        page->shareRouteOnWhatsApp();
        saveDialog(QStringLiteral("shareRouteDialog"), QStringLiteral("logistics_route_share_qr"));
        g.save(app.window.get(), QStringLiteral("logistics_route_sheet_1366"));
        app.window->resize(kWindowSize);
        g.wait(50);
        page->close();
        g.wait(30);
        data::DeliveryRoute longRoute = working;
        // The same sale thirty times, chosen for its long address and note. The message to share
        // grows with the stops, which gives the case where it is too long to be offered as on the
        // shorter route.
        longRoute.saleIds.assign(30, s2.id);
        auto* longPage = logistics::ui::openRouteSheet(*app.scope, longRoute, shipping);
        g.wait(50);
        longPage->shareRouteOnWhatsApp();
        saveDialog(QStringLiteral("shareRouteDialog"), QStringLiteral("logistics_route_share_too_long"));
        longPage->close();
        g.wait(30);
    }

    // External shipments and their dialog.
    shipping->tabBar()->setCurrentIndex(1);
    // Five rows, one for each sale stored with a shipping provider; the plain sales do not count
    // here.
    SeededApp::waitFor([&] { return shipping->shipmentsTab()->model()->rowCount() == 5; });
    g.save(app.window.get(), QStringLiteral("logistics_shipments_tab"));
    // The shot names fit a list with the newest sale first: row 0 is 3 hours old, row 1 is the
    // cash on delivery one from 6 hours ago, and row 2 is the one marked DESPACHADO from 9 hours
    // ago.
    if (auto* d = shipping->shipmentsTab()->openShipment(1)) {
        g.wait(50);
        g.save(d, QStringLiteral("logistics_shipment_dialog_cod"));
        d->reject();
    }
    if (auto* d = shipping->shipmentsTab()->openShipment(2)) {
        g.wait(50);
        g.save(d, QStringLiteral("logistics_shipment_dialog_unknown_status"));
        d->reject();
    }
    g.wait(30);

    // Carriers: a refused key, no accounts, then accounts and both sheets.
    shipping->tabBar()->setCurrentIndex(2);
    auto* carriers = shipping->carriersTab();
    // The page index tells the state of the tab: 1 is the error, 2 the empty list and 3 the loaded
    // accounts. Waiting for the index keeps a page of the previous state out of the image.
    SeededApp::waitFor([&] { return carriers->pages()->currentIndex() == 1; });
    g.save(app.window.get(), QStringLiteral("logistics_carriers_error"));
    carriersServer.reply(200, R"({"success":true,"providers":[]})");
    // The new reply has to be in place before this call, since invalidating is what makes the
    // provider ask the server again.
    app.scope->get<logistics::CarrierProviders>().carriers.invalidate();
    SeededApp::waitFor([&] { return carriers->pages()->currentIndex() == 2; });
    g.save(app.window.get(), QStringLiteral("logistics_carriers_empty"));
    // The accounts differ on purpose in what the list must cope with: one is inactive with an
    // empty service type, and the last has a long name and no service type field at all.
    carriersServer.reply(200, R"({"success":true,"providers":[
        {"id":1,"provider_name":"andreani","display_name":"Andreani Express Rosario","default_service_type":"AND-ESTANDAR","is_active":1},
        {"id":2,"provider_name":"correo_argentino","display_name":"Correo Argentino","default_service_type":"","is_active":0},
        {"id":3,"provider_name":"manual","display_name":"Cadete propio","default_service_type":"Moto","is_active":1},
        {"id":4,"provider_name":"custom","display_name":"Mi servicio de envíos con un nombre bastante largo","is_active":1}]})");
    app.scope->get<logistics::CarrierProviders>().carriers.invalidate();
    SeededApp::waitFor([&] { return carriers->pages()->currentIndex() == 3; });
    g.save(app.window.get(), QStringLiteral("logistics_carriers_list"));
    if (auto* setup = carriers->openSetup()) {
        g.wait(80);
        g.save(setup, QStringLiteral("logistics_carrier_setup"));
        setup->selectKind(QStringLiteral("correo_argentino"));
        // Saved with the fields of this kind still unfilled, so the sheet shows what it requires.
        // The server's reply is not changed until after this shot.
        auto saving = setup->saveCarrier();
        g.wait(50);
        g.save(setup, QStringLiteral("logistics_carrier_setup_required"));
        setup->selectKind(QStringLiteral("manual"));
        // The refusal comes with HTTP status 200 and success set to false, so the sheet must read
        // the body to notice it. The wait then looks for the message label to become visible.
        carriersServer.reply(200, R"({"success":false,"message":"Las credenciales no son válidas."})");
        auto failing = setup->saveCarrier();
        SeededApp::waitFor([&] { return setup->message()->isVisible(); });
        g.save(setup, QStringLiteral("logistics_carrier_setup_failed"));
        setup->close();
        g.wait(30);
    }
    if (auto* edit = carriers->openEdit(0)) {
        // Ticked before the shot so that the image shows the sheet with the credentials about to
        // be replaced.
        edit->updateCredentials()->setChecked(true);
        g.wait(80);
        g.save(edit, QStringLiteral("logistics_carrier_edit"));
        edit->close();
        g.wait(30);
    }
    shipping->tabBar()->setCurrentIndex(0);

    auto* sheet = logistics::ui::openNewRouteSheet(*app.scope, shipping);
    // The driver and the rows can only be chosen once the sheet has loaded its drivers and sales,
    // so nothing is selected before this wait ends.
    SeededApp::waitFor([&] { return !sheet->isLoading(); });
    sheet->chooseDriver(beto.id);
    sheet->toggleRow(0);
    sheet->toggleRow(1);
    g.save(app.window.get(), QStringLiteral("logistics_new_sheet_wide"));
    // The selection made above is kept while the window changes size, so the three images differ
    // only in layout. The size is put back afterwards for the steps that follow.
    app.window->resize(600, 780);
    g.wait(150);
    g.save(app.window.get(), QStringLiteral("logistics_new_sheet_600"));
    app.window->resize(1366, 768);
    g.wait(150);
    g.save(app.window.get(), QStringLiteral("logistics_new_sheet_1366"));
    sheet->close();
    app.window->resize(kWindowSize);
    g.wait(100);

    // The deletion question over the routes tab at 1366x768.
    app.window->resize(1366, 768);
    g.wait(150);
    {
        auto deleting = shipping->routesTab()->askDelete(0);
        g.wait(80);
        if (auto* d = app.window->findChild<QDialog*>(QStringLiteral("deleteRouteDialog"))) {
            g.save(d, QStringLiteral("logistics_route_delete"));
            // Rejecting answers the question with no, so the seeded route stays for the profile
            // shots further down.
            d->reject();
            g.wait(30);
        } else {
            ++g.failures;
        }
    }
    app.window->resize(kWindowSize);
    g.wait(100);

    shell->selectModule(8);
    auto* drivers = qobject_cast<logistics::ui::DriversScreen*>(shell->moduleScreen());
    if (!drivers) {
        ++g.failures;
        return;
    }
    // Three rows for the three drivers stored above. The profile opened later relies on this list,
    // because it is picked by row.
    SeededApp::waitFor([&] { return drivers->model()->rowCount() == 3; });
    g.save(app.window.get(), QStringLiteral("logistics_drivers_list"));

    drivers->openEditor();
    g.wait(50);
    g.save(app.window.get(), QStringLiteral("logistics_driver_editor"));
    if (auto* editor = app.window->findChild<logistics::ui::DriverEditorScreen*>()) {
        // Two spaces rather than an empty text, so the shot covers a name that is filled in but
        // blank.
        editor->findChild<QLineEdit*>(QStringLiteral("driverName"))->setText(QStringLiteral("  "));
        editor->saveDriverForm();
        g.save(app.window.get(), QStringLiteral("logistics_driver_editor_required"));
        editor->close();
    }
    g.wait(50);

    // Row 0 has to be the driver that the routes and payments were linked to, as the others have
    // none and the wait for four sales would not be met.
    drivers->openProfile(0);
    auto* profile = app.window->findChild<logistics::ui::DriverProfileScreen*>();
    if (!profile) {
        ++g.failures;
        return;
    }
    // Four rows come from the stops of the driver's routes: 3 + 1 + 0. Sale s3 is on two routes
    // and so counts twice.
    SeededApp::waitFor([&] { return profile->salesModel()->rowCount() == 4; });
    g.save(app.window.get(), QStringLiteral("logistics_profile_routes"));
    profile->tabBar()->setCurrentIndex(1);
    g.save(app.window.get(), QStringLiteral("logistics_profile_sales"));
    profile->tabBar()->setCurrentIndex(2);
    g.save(app.window.get(), QStringLiteral("logistics_profile_payments"));
    profile->openPayment();
    g.wait(100);
    if (auto* pay = app.window->findChild<QDialog*>(QStringLiteral("driverPaymentDialog"))) {
        // Typed with a decimal comma, as a local user would write it. The dialog is rejected
        // afterwards, so the payments tab still lists just the two seeded payments.
        pay->findChild<QLineEdit*>(QStringLiteral("driverPaymentAmount"))->setText(QStringLiteral("1500,50"));
        g.save(pay, QStringLiteral("logistics_payment_dialog"));
        pay->reject();
    }
    app.window->resize(600, 780);
    g.wait(150);
    g.save(app.window.get(), QStringLiteral("logistics_profile_payments_600"));
    profile->close();

    // Last, as it changes the stops: every stop of a sheet failed, the
    // completion offer at 1366x768.
    app.window->resize(1366, 768);
    g.wait(150);
    {
        data::DeliveryRoute last = working;
        // One stop is enough here: once it is failed, no stop is left open and the sheet can offer
        // to complete the route. The copy keeps the in-progress status that was set for the
        // dialogs above.
        last.saleIds = {s3.id};
        auto* page = logistics::ui::openRouteSheet(*app.scope, last, drivers);
        g.wait(50);
        auto failing = page->fail(0);
        g.wait(80);
        // Unlike the earlier problem dialog, this one is confirmed through its own button, because
        // the offer to finish the route appears only after the failure has been recorded.
        if (auto* problem = app.window->findChild<QDialog*>(QStringLiteral("failDeliveryDialog")))
            problem->findChild<QPushButton*>(QStringLiteral("failDeliveryOk"))->click();
        g.wait(80);
        if (auto* d = app.window->findChild<QDialog*>(QStringLiteral("routeDoneDialog"))) {
            g.save(d, QStringLiteral("logistics_route_done"));
            d->reject();
            g.wait(30);
        } else {
            ++g.failures;
        }
        page->close();
    }
    app.window->resize(kWindowSize);
    g.wait(50);
}

}  // namespace gallery
