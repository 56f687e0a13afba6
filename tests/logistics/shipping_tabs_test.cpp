// The "Despachos Externos" and "Carriers" tabs and the carrier sheets over a
// real store and a fake cloud service on 127.0.0.1: shipment cards and the
// dialog's choices and save, the carrier list's states, cards and actions,
// and what the setup and edit sheets send.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

#include "app/permissions.h"
#include "app/session.h"
#include "app/ui/snack_bar.h"
#include "data/database_service.h"
#include "data/records.h"
#include "fake_carrier_server.h"
#include "logistics/delivery_service.h"
#include "logistics/shipping_api_service.h"
#include "logistics/ui/carriers_tab.h"
#include "logistics/ui/external_shipments.h"
#include "logistics/ui/logistics_parts.h"
#include "platform/prefs/preferences.h"
#include "screen_fixture.h"
#include "support/await.h"
#include "support/hostile_text.h"
#include "support/store_faults.h"
#include "support/temp_dir.h"

using namespace bk;
using namespace bk::logistics;
using namespace bk::logistics::ui;

namespace {

// Runs the two shipping tabs and their dialogs against stored sales and a fake carrier service.
// SetUp puts a CarrierProviders into the scope that talks to the fake server; the tabs built
// afterwards use it. A test queues the server's answer with reply before the action that will
// fetch it, waits with settle or await, and then checks cards, snack bar, stored rows or the
// request the server recorded. Where permissions matter, logIn comes before the tab is built. The
// constant is the service's base path, to which the tests append /add, /update, /toggle and
// /delete.
const std::string kPath = "/api/shipping/providers";

// Adds the fake service to the shared screen fixture. The callbacks in the configuration hold a
// pointer to this object and look up the server address and the permission when they are called.
class ShippingTabs : public test::LogisticsScreenTest {
protected:
    void SetUp() override {
        LogisticsScreenTest::SetUp();
        ShippingApiConfig c;
        // The pair is the service's base address and the licence key; the key turns up as
        // license_key in the request bodies.
        c.account = [this] { return std::make_pair(server.apiBase(), QStringLiteral("LIC")); };
        c.machineId = [] { return QStringLiteral("PC-1"); };
        // Evaluated when asked, so a login made later in the test counts.
        c.mayManage = [this] { return app::hasPermission(scope, QStringLiteral("shipping.manage")); };
        // Has to happen before a tab is created, or the tab would not work with the fake service.
        scope.put(std::make_shared<CarrierProviders>(scope, c));
    }
    // Closes dialogs that a test left open, before the base class deletes the widgets that own
    // them.
    void TearDown() override {
        for (auto* w : QApplication::topLevelWidgets())
            for (auto* d : w->findChildren<QDialog*>()) d->close();
        LogisticsScreenTest::TearDown();
    }

    // Stores a sale that the shipments tab lists if it has a carrier; without one it is an
    // ordinary sale. The record is put under the caller's id, so tests can read it back directly.
    data::Sale shipment(int64_t id, std::optional<QString> carrier, std::optional<QString> status, bool cod = false) {
        data::Sale s;
        s.id = id;
        // The minute grows with the id, which fixes the order of the list and the time on the
        // card: id 1 gives 09:08. Ids above 52 would run past minute 59.
        s.date = Instant::fromLocal(2025, 3, 5, 9, 7 + int(id));
        s.total = 1000;
        s.paymentMethod = "Efectivo";
        s.shippingProvider = carrier;
        s.shippingStatus = status;
        s.isCashOnDelivery = cod;
        // Sale 1 alone has a client name; the others exercise the fallback Consumidor Final.
        s.clientName = id == 1 ? std::optional<QString>("Marta") : std::nullopt;
        db().write([&] { data::sales(db()).put(s); });
        return s;
    }

    // Returns without waiting for the rows, so callers settle on the row count or the message page
    // first.
    ExternalShipmentsTab* shipmentsTab() {
        auto* tab = new ExternalShipmentsTab(scope, &host);
        tab->resize(host.size());
        tab->show();
        return tab;
    }
    CarriersTab* carriersTab() {
        auto* tab = new CarriersTab(scope, &host);
        tab->resize(host.size());
        tab->show();
        // Page 0 is the state before an answer has come. Afterwards it is 1 for an error, 2 for an
        // empty list and 3 for the cards. A time-out records a failure but the tab is still
        // returned.
        settle([&] { return tab->pages()->currentIndex() != 0; });
        return tab;
    }

    // GoogleTest builds a new fixture for each test, so the request counts start from zero.
    test::FakeCarrierServer server;
};

TEST_F(ShippingTabs, ShipmentCardsTellCarrierTrackingStatusAndCollection) {
    shipment(1, "Andreani", "Enviado", true);
    shipment(2, "Mercado Libre", "DESPACHADO");
    shipment(3, std::nullopt, "Enviado");  // not a shipment
    shipment(4, "Correo Argentino", std::nullopt);
    auto* tab = shipmentsTab();
    // Four sales were stored, but the third has no carrier and is left out.
    settle([&] { return tab->model()->rowCount() == 3; });
    // The newest sale comes first, so sale 1 with the earliest time is in the last row, and sale 4
    // is in row 0.
    const CardRow& cod = tab->model()->row(2);
    EXPECT_EQ(cod.title, "Andreani - Marta");
    EXPECT_EQ(cod.lines, (QStringList{"Venta #1 | 05/03/2025 09:08", "Tracking: Pendiente | Estado: Enviado"}));
    EXPECT_EQ(cod.alertLine, "CONTRA REEMBOLSO (COD)");
    EXPECT_EQ(cod.leadColor, QColor(0x21, 0x96, 0xF3));
    const CardRow& ml = tab->model()->row(1);
    EXPECT_EQ(ml.title, "Mercado Libre - Consumidor Final");
    EXPECT_EQ(ml.lines[1], "Tracking: Pendiente | Estado: DESPACHADO");
    EXPECT_EQ(ml.leadColor, QColor(0xFF, 0x98, 0x00));
    EXPECT_TRUE(ml.alertLine.isEmpty());
    // A missing status is shown as Pendiente, just like a missing tracking number.
    EXPECT_EQ(tab->model()->row(0).lines[1], "Tracking: Pendiente | Estado: Pendiente");
    EXPECT_EQ(shipmentStatusColor("Cancelado"), QColor(0xF4, 0x43, 0x36));
    EXPECT_EQ(shipmentStatusColor("Entregado"), QColor(0x4C, 0xAF, 0x50));
    // Cobrado shares its orange with DESPACHADO above, while Enviado, Entregado and Cancelado have
    // colours of their own.
    EXPECT_EQ(shipmentStatusColor("Cobrado"), QColor(0xFF, 0x98, 0x00));
}

TEST_F(ShippingTabs, EmptyShipmentListSaysSo) {
    auto* tab = shipmentsTab();
    // The tab switches to its message page once it knows there are no rows, so the text is read
    // after that.
    settle([&] { return tab->pages()->currentWidget() == tab->message(); });
    EXPECT_EQ(tab->message()->text(), "No hay despachos externos.");
}

TEST_F(ShippingTabs, CollectingACashOnDeliveryShipmentStoresStatusAndMethod) {
    logIn("ADMIN");
    shipment(1, "Andreani", "Enviado", true);
    auto* tab = shipmentsTab();
    settle([&] { return tab->model()->rowCount() == 1; });
    // A click on the card opens its dialog, as the user opens it.
    QTest::mouseClick(tab->list()->viewport(), Qt::LeftButton, {},
                      tab->list()->visualRect(tab->model()->index(0, 0)).center());
    // The dialog can be deleted once it closes, so it is held by a guarded pointer that turns null
    // when that happens.
    QPointer<ShipmentEditDialog> dialog;
    settle([&] { return (dialog = host.findChild<ShipmentEditDialog*>("shipmentDialog")) && dialog->isVisible(); });
    // settle merely records a time-out and goes on; this stops the test before a null dialog is
    // used.
    ASSERT_TRUE(dialog && dialog->isVisible());
    // The payment method matters when a cash on delivery shipment is collected, so the row stays
    // hidden until the status is Cobrado.
    EXPECT_FALSE(dialog->methodRow()->isVisibleTo(dialog));
    dialog->status()->setCurrentText("Cobrado");
    EXPECT_TRUE(dialog->methodRow()->isVisibleTo(dialog));
    EXPECT_EQ(dialog->method()->currentText(), "Efectivo");
    dialog->method()->setCurrentText("Transferencia");
    dialog->tracking()->setText("  AR123  ");
    QTest::mouseClick(dialog->findChild<QPushButton*>("shipmentSave"), Qt::LeftButton);
    settle([&] { return dialog.isNull() || !dialog->isVisible(); });
    ASSERT_TRUE(dialog.isNull() || !dialog->isVisible());
    const auto stored = *data::sales(db()).get(1);
    EXPECT_EQ(stored.shippingStatus, "Cobrado");
    EXPECT_EQ(stored.paymentMethod, "Transferencia");
    // Tracking numbers are stored trimmed.
    EXPECT_EQ(stored.trackingNumber, "AR123");
    // The card is redrawn through the event loop after the store changes, so the new line has to
    // be waited for.
    settle([&] { return tab->model()->row(0).lines[1] == "Tracking: AR123 | Estado: Cobrado"; });

    // Back to "Enviado" after showing the list: the method stays.
    auto* again = tab->openShipment(0);
    // Choosing Cobrado brings the method list back, and a different method is picked while it is
    // showing.
    again->status()->setCurrentText("Cobrado");
    again->method()->setCurrentText("Tarjeta Débito");
    // With the status back at Enviado the method chosen above no longer applies, so the save
    // leaves Transferencia in place.
    again->status()->setCurrentText("Enviado");
    again->tracking()->setText("   ");
    // The save finishes before it returns, which is why the store can be read on the next line.
    EXPECT_TRUE(again->saveExternalShipment());
    const auto back = *data::sales(db()).get(1);
    EXPECT_EQ(back.paymentMethod, "Transferencia");
    // A tracking number of spaces is stored as absent, not as an empty string.
    EXPECT_FALSE(back.trackingNumber);
}

TEST_F(ShippingTabs, UnknownCarrierAndStatusAreOfferedAndKept) {
    shipment(2, "Mercado Libre", "DESPACHADO");
    shipment(5, "Andreani", "Cobrado");  // collected but not cash on delivery
    auto* tab = shipmentsTab();
    settle([&] { return tab->model()->rowCount() == 2; });
    // Row 1 is sale 2, since sale 5 has the later time and comes first.
    auto* dialog = tab->openShipment(1);
    QStringList carriers;
    for (int i = 0; i < dialog->carrier()->count(); ++i) carriers << dialog->carrier()->itemText(i);
    // The sale's own carrier is not among the three standard ones, so it is added at the end.
    // Without it the dialog could not show what is stored.
    EXPECT_EQ(carriers, (QStringList{"Correo Argentino", "Andreani", "Manual", "Mercado Libre"}));
    EXPECT_EQ(dialog->carrier()->currentText(), "Mercado Libre");
    // DESPACHADO is not one of the choices, so nothing is selected. Saving in this state must keep
    // the stored status, as checked below.
    EXPECT_EQ(dialog->status()->currentIndex(), -1);
    dialog->tracking()->setText("ML-9");
    EXPECT_TRUE(dialog->saveExternalShipment());
    const auto stored = *data::sales(db()).get(2);
    EXPECT_EQ(stored.shippingStatus, "DESPACHADO");
    EXPECT_EQ(stored.shippingProvider, "Mercado Libre");
    EXPECT_EQ(stored.trackingNumber, "ML-9");

    auto* collected = tab->openShipment(0);
    EXPECT_EQ(collected->status()->currentText(), "Cobrado");
    // The row depends on both conditions: this sale is Cobrado but was not cash on delivery.
    EXPECT_FALSE(collected->methodRow()->isVisibleTo(collected));

    // Carriers passed in come first and the standard ones follow. Andreani is in both groups and
    // appears once.
    EXPECT_EQ(shipmentCarrierChoices({"Andreani", "Mi Flete"}, "Andreani"),
              (QStringList{"Andreani", "Mi Flete", "Correo Argentino", "Manual"}));
}

TEST_F(ShippingTabs, AFailedShipmentSaveKeepsTheListAndShowsTheError) {
    shipment(1, "Andreani", "Enviado", true);
    auto* tab = shipmentsTab();
    settle([&] { return tab->model()->rowCount() == 1; });
    auto* dialog = tab->openShipment(0);
    dialog->status()->setCurrentText("Entregado");
    // Set up after the dialog is open, so loading is not disturbed and the save is the step that
    // fails.
    test::runStoreSql(db().path(), R"(CREATE TRIGGER no_sale BEFORE UPDATE ON "Sale"
                                      BEGIN SELECT RAISE(ABORT, 'disco lleno'); END;)");
    EXPECT_FALSE(dialog->saveExternalShipment());
    // The dialog stays open after the error, so what the user entered is not lost.
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(snackText(&host).contains("disco lleno"));
    // The tab's copy must not run ahead of the store, so both still say Enviado.
    EXPECT_EQ(tab->shipments()[0].shippingStatus, "Enviado");
    EXPECT_EQ(data::sales(db()).get(1)->shippingStatus, "Enviado");
}

TEST_F(ShippingTabs, CarrierListFailuresAreShownWithRetryNotAsEmpty) {
    // Set before the tab is built, because building it already fetches the list.
    server.reply(401, R"({"success":false,"message":"Licencia inválida"})");
    auto* tab = carriersTab();
    EXPECT_EQ(tab->pages()->currentIndex(), 1);
    // The text comes from the body of the 401 answer, so the user reads the service's own reason.
    EXPECT_EQ(tab->errorText()->text(), "Licencia inválida");
    server.reply(200, R"({"success":true,"providers":[]})");
    tab->findChild<QPushButton*>("carriersRetry")->click();
    // After the retry an empty list has a page of its own, separate from the error page.
    settle([&] { return tab->pages()->currentIndex() == 2; });
    EXPECT_NE(tab->findChild<QWidget*>("carriersEmpty"), nullptr);
}

TEST_F(ShippingTabs, CarrierCardsFollowTheKindAndState) {
    logIn("ADMIN");
    server.reply(200, R"({"success":true,"providers":[
        {"id":1,"provider_name":"Andreani","display_name":"Andreani Express","default_service_type":"EST","is_active":1},
        {"id":2,"provider_name":"custom","display_name":"Mi Flete","default_service_type":"","is_active":0}]})");
    auto* tab = carriersTab();
    ASSERT_EQ(tab->pages()->currentIndex(), 3);
    EXPECT_EQ(carrierLook("Andreani").color, QColor(0xFF, 0x6B, 0x35));
    EXPECT_EQ(carrierLook("custom").color, QColor(0x6C, 0x63, 0xFF));
    // A kind it does not know gets the same icon as custom.
    EXPECT_EQ(carrierLook("otro").icon, carrierLook("custom").icon);
    auto* first = tab->cards()->findChild<QWidget*>("carrierCard0");
    auto* second = tab->cards()->findChild<QWidget*>("carrierCard1");
    EXPECT_EQ(first->findChild<QLabel*>("carrierKind")->text(), "Andreani");
    EXPECT_NE(first->findChild<QLabel*>("carrierService"), nullptr);
    // An empty service type leaves the label out altogether; the card has no blank line for it.
    EXPECT_EQ(second->findChild<QLabel*>("carrierService"), nullptr);
    EXPECT_EQ(first->findChild<QPushButton*>("carrierState")->text(), "● Activo");
    EXPECT_EQ(second->findChild<QPushButton*>("carrierState")->text(), "○ En Pausa");
    QStringList entries;
    for (auto* a : second->findChild<QMenu*>("carrierMenuList")->actions())
        if (!a->isSeparator()) entries << a->text();
    // The second carrier is paused, so the middle entry offers to activate it.
    EXPECT_EQ(entries, (QStringList{"Editar Configuración", "Activar Carrier", "Eliminar"}));

    // Pausing: the server's message in green, then the reloaded list.
    server.reply(200, R"({"success":true,"message":"Carrier pausado","is_active":false})");
    test::await(tab->toggle(0));
    EXPECT_EQ(snackText(&host), "Carrier pausado");
    // The request carries the state wanted, not the present one: card 0 was active, so 0 is sent.
    EXPECT_EQ(server.body(kPath + "/toggle").value("is_active").toInt(), 0);
    server.reply(200, R"({"success":false,"message":"No se pudo"})");
    test::await(tab->toggle(1));
    // A refusal that arrives with status 200 is recognised by its success flag, and its message
    // reaches the snack bar too.
    EXPECT_EQ(snackText(&host), "No se pudo");
}

TEST_F(ShippingTabs, DeletingAsksFirstAndWithoutManageNothingIsOffered) {
    logIn("ADMIN");
    server.reply(200, R"({"success":true,"providers":[{"id":4,"provider_name":"manual","display_name":"Moto","is_active":1}]})");
    auto* tab = carriersTab();
    // Returns with the question still open; the result is kept while the test answers the dialog.
    auto asked = tab->askDelete(0);
    QDialog* ask = nullptr;
    settle([&] { return (ask = host.findChild<QDialog*>("deleteCarrierDialog")) != nullptr; });
    EXPECT_EQ(ask->findChild<QLabel*>("deleteCarrierText")->text(),
              "¿Estás seguro de que deseas eliminar \"Moto\"?\n\nEsta acción no se puede deshacer.");
    ask->findChild<QPushButton*>("deleteCarrierCancel")->click();
    // Gives a request that was wrongly sent time to arrive, otherwise the zero below would prove
    // little.
    QTest::qWait(20);
    EXPECT_EQ(server.seen(kPath + "/delete").count, 0);

    // From the card's menu: "Eliminar", then confirmed, sends the deletion.
    QAction* remove = nullptr;
    for (auto* a : tab->cards()->findChild<QMenu*>("carrierMenuList")->actions())
        if (a->text() == "Eliminar") remove = a;
    ASSERT_NE(remove, nullptr);
    remove->trigger();
    QPointer<QDialog> confirm;
    // The cancelled dialog may still exist under the same name, so the search is repeated until
    // the one found is visible.
    settle([&] {
        confirm = host.findChild<QDialog*>("deleteCarrierDialog");
        return confirm && confirm->isVisible();
    });
    ASSERT_TRUE(confirm && confirm->isVisible());
    // Set before the confirming click, since the deletion is sent as soon as the answer is given.
    server.reply(200, R"({"success":true,"message":"Carrier eliminado"})");
    QTest::mouseClick(confirm->findChild<QPushButton*>("deleteCarrierConfirm"), Qt::LeftButton);
    settle([&] { return snackText(&host) == "Carrier eliminado"; });
    EXPECT_EQ(snackText(&host), "Carrier eliminado");
    EXPECT_EQ(server.seen(kPath + "/delete").count, 1);
    // On a failure the raw body is printed, which shows whether the id was missing or of another
    // type.
    EXPECT_EQ(server.body(kPath + "/delete").value("id").toInt(), 4) << server.seen(kPath + "/delete").body.toStdString();

    // The list the service gives once more, for the seller's look at it.
    server.reply(200, R"({"success":true,"providers":[{"id":4,"provider_name":"manual","display_name":"Moto","is_active":1}]})");
    // Drops the list held by the provider, so that it is fetched again and gets the answer set
    // just above.
    scope.get<CarrierProviders>().carriers.invalidate();
    settle([&] { return tab->cards()->findChild<QWidget*>("carrierCard0") != nullptr; });
    // The role changes before the second tab is built. A seller has no menu, cannot press the
    // state button, and gets null from openSetup.
    logIn("VENDEDOR");
    auto* plain = carriersTab();
    EXPECT_EQ(plain->cards()->findChild<QToolButton*>("carrierMenu"), nullptr);
    EXPECT_FALSE(plain->cards()->findChild<QPushButton*>("carrierState")->isEnabled());
    EXPECT_EQ(plain->openSetup(), nullptr);
}

// A carrier named by the cloud service with markup shows as typed on its card
// and in the delete and edit dialogs.
TEST_F(ShippingTabs, ACarrierNameWithMarkupShowsAsTyped) {
    // Produces the names with markup; the same object is later handed to the check, which looks at
    // how they are shown.
    test::HostileText hostile;
    logIn("ADMIN");
    const QJsonObject carrier{{"id", 4},
                              {"provider_name", hostile.name("manual")},
                              {"display_name", hostile.name("Moto")},
                              {"default_service_type", hostile.name("EST")},
                              {"is_active", 1}};
    const QJsonObject answer{{"success", true}, {"providers", QJsonArray{carrier}}};
    // Built with the JSON classes so that quotes and angle brackets in the names are escaped
    // properly on the way.
    server.reply(200, QJsonDocument(answer).toJson().toStdString());
    auto* tab = carriersTab();
    ASSERT_NE(tab->cards()->findChild<QWidget*>("carrierCard0"), nullptr);
    // Repeated for the card, the delete question and the edit sheet, as each sets its texts
    // separately.
    test::everyShownAsPlainText(hostile);

    auto asked = tab->askDelete(0);
    QDialog* ask = nullptr;
    settle([&] { return (ask = host.findChild<QDialog*>("deleteCarrierDialog")) != nullptr; });
    ASSERT_NE(ask, nullptr);
    test::everyShownAsPlainText(hostile);
    ask->findChild<QPushButton*>("deleteCarrierCancel")->click();
    QTest::qWait(1);

    ASSERT_NE(tab->openEdit(0), nullptr);
    test::everyShownAsPlainText(hostile);
}

TEST_F(ShippingTabs, SetupSendsTheChosenKindOnlyAndKeepsValuesOnFailure) {
    logIn("ADMIN");
    auto* tab = carriersTab();
    // The empty list's button opens the sheet, as the user opens it.
    QTest::mouseClick(tab->findChild<QPushButton*>("carriersEmptyAdd"), Qt::LeftButton);
    CarrierSetupSheet* sheet = nullptr;
    // The assignment inside the condition keeps the last search result, so the sheet can be used
    // after the wait.
    settle([&] { return (sheet = host.findChild<CarrierSetupSheet*>()) && sheet->isVisible(); });
    ASSERT_NE(sheet, nullptr);
    // The setup sheet starts with this postal code filled in, whereas the edit sheet leaves it
    // empty.
    EXPECT_EQ(sheet->field("postal_origen")->edit()->text(), "1706");
    test::await(sheet->saveCarrier());  // required Andreani fields empty
    // The missing fields are caught before anything is sent, and the error is shown at the field.
    EXPECT_EQ(server.seen(kPath + "/add").count, 0);
    EXPECT_TRUE(sheet->field("usuario")->error()->isVisibleTo(sheet));

    // Typed for Andreani before switching to another kind. It must not appear in the next request
    // but must still be there on returning.
    sheet->field("usuario")->edit()->setText("ana");
    sheet->selectKind("correo_argentino");
    sheet->field("username")->edit()->setText(" ca ");
    sheet->field("password")->edit()->setText("pw");
    sheet->field("account_number")->edit()->setText("77");
    server.reply(200, R"({"success":false,"message":"Credenciales inválidas"})");
    test::await(sheet->saveCarrier());
    // Compares the whole body, so key order counts as well. The username is sent trimmed as ca,
    // and nothing typed for Andreani is included.
    EXPECT_EQ(server.seen(kPath + "/add").body,
              R"({"license_key":"LIC","machine_id":"PC-1","provider_name":"correo_argentino",)"
              R"("display_name":"Correo Argentino","service_type":"","credentials":)"
              R"({"username":"ca","password":"pw","account_number":"77"}})");
    EXPECT_EQ(sheet->message()->text(), "Credenciales inválidas");
    EXPECT_TRUE(sheet->isVisible());
    // Trimming applies to what is sent; after a failure the field still shows the text as it was
    // typed.
    EXPECT_EQ(sheet->field("username")->edit()->text(), " ca ");
    sheet->selectKind("andreani");
    EXPECT_EQ(sheet->field("usuario")->edit()->text(), "ana");

    sheet->selectKind("manual");
    server.reply(200, R"({"success":true,"message":"Listo","provider_id":9})");
    test::await(sheet->saveCarrier());
    const QJsonObject sent = server.body(kPath + "/add");
    // With no name entered, the kind's own label is used as the display name.
    EXPECT_EQ(sent.value("display_name").toString(), "Manual / Propio");
    // A manual carrier has no account with a service, so its credentials object is empty.
    EXPECT_TRUE(sent.value("credentials").toObject().isEmpty());
    EXPECT_EQ(sheet->message()->text(), "Listo");
    // After a success the sheet closes by itself and may be deleted, so from here it is watched
    // through a guarded pointer.
    QPointer<CarrierSetupSheet> alive(sheet);
    settle([&] { return alive.isNull() || !alive->isVisible(); });
}

TEST_F(ShippingTabs, EditSendsCredentialsOnlyWhenAsked) {
    logIn("ADMIN");
    server.reply(200, R"({"success":true,"providers":[{"id":3,"provider_name":"andreani","display_name":"Andreani","is_active":1}]})");
    auto* tab = carriersTab();
    // "Editar Configuración" in the card's menu opens the sheet.
    QAction* edit = nullptr;
    // Found by the action's data and not by its text, so a reworded entry would not break this
    // test.
    for (auto* a : tab->cards()->findChild<QMenu*>("carrierMenuList")->actions())
        if (a->data().toString() == "edit") edit = a;
    ASSERT_NE(edit, nullptr);
    edit->trigger();
    CarrierEditDialog* sheet = nullptr;
    settle([&] { return (sheet = host.findChild<CarrierEditDialog*>()) && sheet->isVisible(); });
    ASSERT_NE(sheet, nullptr);
    // Four fields in a fixed order: usuario is at index 0 and the postal code at index 3.
    EXPECT_EQ(sheet->credentialFields().size(), 4u);
    EXPECT_TRUE(sheet->credentialFields()[3].second->text().isEmpty());  // postal code starts empty here
    sheet->displayName()->setText("  ");
    test::await(sheet->saveChanges());
    // A display name of spaces counts as empty, and the save stops before a request is made.
    EXPECT_EQ(server.seen(kPath + "/update").count, 0);

    sheet->displayName()->setText(" Andreani Sur ");
    sheet->active()->setChecked(false);
    server.reply(200, R"({"success":true,"message":"Actualizado"})");
    test::await(sheet->saveChanges());
    QJsonObject sent = server.body(kPath + "/update");
    EXPECT_EQ(sent.value("display_name").toString(), "Andreani Sur");
    EXPECT_EQ(sent.value("is_active").toInt(), 0);
    // The key is missing altogether when the box is not ticked, so an edit of the name does not
    // send blank credentials.
    EXPECT_FALSE(sent.contains("credentials"));

    auto* again = tab->openEdit(0);
    again->updateCredentials()->setChecked(true);
    test::await(again->saveChanges());  // required credentials empty
    // Still the one request from the first edit: ticking the box makes the credentials required,
    // and they are empty.
    EXPECT_EQ(server.seen(kPath + "/update").count, 1);
    again->credentialFields()[0].second->setText("u");
    again->credentialFields()[1].second->setText("p");
    again->credentialFields()[2].second->setText("c");
    test::await(again->saveChanges());
    sent = server.body(kPath + "/update");
    // The three fields filled in above are enough. The postal code is optional and reads as empty
    // in the request.
    EXPECT_EQ(sent.value("credentials").toObject().value("postal_origen").toString(), "");
    EXPECT_EQ(sent.value("credentials").toObject().value("usuario").toString(), "u");
}

}  // namespace
