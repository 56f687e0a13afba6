// The route sheet screen over a real store: header figures, the stop actions
// with their dialogs and the automatic start and completion offer, phone
// numbers for WhatsApp, the shared text with its directions link and QR code,
// and the links handed to a recording URL opener.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "app/ui/snack_bar.h"
#include "data/database_service.h"
#include "data/records.h"
#include "platform/system/url_launcher.h"
#include "logistics/delivery_service.h"
#include "logistics/ui/route_sheet.h"
#include "logistics/ui/shipping_module.h"
#include "app/permissions.h"
#include <QListView>
#include "platform/core/ids.h"
#include "platform/prefs/preferences.h"
#include "screen_fixture.h"
#include "support/await.h"
#include "support/store_faults.h"
#include "support/temp_dir.h"
#include "support/whole_texts.h"

using namespace bk;
using namespace bk::logistics;
using namespace bk::logistics::ui;

namespace {

// Drives the route sheet through its buttons and checks both the widgets and the stored rows. A
// test first writes clients, sales and a sheet with the helpers, then builds the screen from the
// returned route, answers the dialogs by object name, and reads the sale or route back by id.
// Links end up in the opened list through an opener installed in SetUp, which answers with
// canOpen, so a test can make launching fail. Rows have to be in the store before the screen that
// shows them is opened. The helper functions for phone numbers, figures and QR codes are tested
// without a store.
class RouteSheet : public test::LogisticsScreenTest {
protected:
    void SetUp() override {
        LogisticsScreenTest::SetUp();
        // The opener is global and captures this fixture, so it has to be replaced before the
        // fixture goes away.
        system::setUrlOpener([this](const QUrl& url) {
            // Fully encoded text keeps the percent escapes, so the expected links can be compared
            // character by character, %20 included.
            opened << url.toString(QUrl::FullyEncoded);
            return canOpen;
        });
    }
    void TearDown() override {
        // Dropped before the base class deletes the screens, so no later call can reach the
        // lambda's dangling pointer to this test.
        system::setUrlOpener({});
        LogisticsScreenTest::TearDown();
    }

    // The record is returned after the write, because callers need its id to link sales to it. An
    // address or phone left as nullopt is stored as absent, which the screen treats differently
    // from an empty string.
    data::Client client(const QString& name, std::optional<QString> address, std::optional<QString> phone = {}) {
        data::Client c;
        c.name = name;
        c.documentNumber = name;
        c.accountType = "Consumidor Final";
        c.defaultInvoiceType = "Ticket";
        c.address = address;
        c.phone = phone;
        db().write([&] { data::clients(db()).put(c); });
        return c;
    }
    // The caller chooses the id, so a test can read the same row back later or put the returned
    // record again with more fields. With no status given the stop counts as pending.
    data::Sale sale(int64_t id, double total, bool cod, std::optional<int64_t> clientId = {},
                    std::optional<QString> status = {}) {
        data::Sale s;
        s.id = id;
        s.date = SystemClock::instance().now();
        s.total = total;
        s.clientId = clientId;
        s.isCashOnDelivery = cod;
        s.shippingStatus = status;
        s.paymentMethod = "Efectivo";
        db().write([&] { data::sales(db()).put(s); });
        return s;
    }
    // The driver is written first, since the route copies both its id and its name. The order of
    // ids is the order of the stops, so stopCard(0) belongs to the first id.
    data::DeliveryRoute sheet(std::vector<int64_t> ids, const QString& status = kRoutePending) {
        data::LogisticsProvider p;
        p.name = "Beto";
        p.type = "Chofer Interno";
        p.syncId = newId();
        db().write([&] { data::logisticsProviders(db()).put(p); });
        data::DeliveryRoute r;
        r.date = SystemClock::instance().now();
        r.driverId = p.id;
        r.driverName = p.name;
        r.status = status;
        r.saleIds = std::move(ids);
        r.syncId = newId();
        db().write([&] { data::deliveryRoutes(db()).put(r); });
        return r;
    }
    // The host is the parent and owns the screen; the base TearDown deletes it with the host's
    // other direct children.
    RouteSheetScreen* open(const data::DeliveryRoute& r) {
        auto* screen = new RouteSheetScreen(scope, r, &host);
        screen->resize(host.size());
        screen->show();
        return screen;
    }
    // Polls for up to three seconds while the event loop runs, because dialogs may open after the
    // action that asked for them. The result is null on a time-out, so a check that no dialog came
    // up costs the full three seconds.
    QDialog* dialogNamed(const QString& name) {
        QDialog* found = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                // A dismissed dialog can still be a child of the host for a while, so a match
                // counts only when it is visible.
                for (auto* d : host.findChildren<QDialog*>(name))
                    if (d->isVisible()) found = d;
                return found != nullptr;
            },
            3000);
        return found;
    }
    // Clicks the button `name` inside `parent` with the mouse, as the driver does.
    static void press(QWidget* parent, const QString& name) {
        // A failed ASSERT leaves this helper but not the calling test, which goes on with its next
        // line.
        ASSERT_NE(parent, nullptr);
        // A redraw during the wait below may delete the button. The guarded pointer then turns
        // null and the condition stays false, where a plain pointer would dangle.
        QPointer<QAbstractButton> b = parent->findChild<QAbstractButton*>(name);
        ASSERT_NE(b, nullptr) << name.toStdString();
        // A redrawn card shows its buttons once the event loop gets to it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return b && b->isVisible() && b->isEnabled(); })) << name.toStdString();
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // Waits for the dialog and then triggers the button directly, without a mouse event.
    void click(const QString& dialog, const QString& button) {
        QDialog* d = dialogNamed(dialog);
        ASSERT_NE(d, nullptr) << dialog.toStdString();
        d->findChild<QPushButton*>(button)->click();
        // Lets the event loop run what the answer set off, so that the store and the labels are up
        // to date when the caller checks them.
        QTest::qWait(20);
    }

    // Links in the order they were requested, also those for which the opener reported failure.
    QStringList opened;
    bool canOpen = true;
};

// By the expected values, punctuation goes, then a leading 0 or 15, and 549 is put in front: (011)
// 2233-4455 becomes 01122334455, then 1122334455, then 5491122334455. A 15 further inside stays,
// as in 0351 15 123456. A number that already starts with 54 is left alone, and input without
// digits yields the bare prefix 549.
TEST(RouteSheetHelpers, WhatsAppNumbersAndEncoding) {
    const std::pair<QString, QString> cases[] = {
        {"(011) 2233-4455", "5491122334455"}, {"15-2233-4455", "54922334455"},
        {"+54 9 11 2233-4455", "5491122334455"}, {"0351 15 123456", "54935115123456"}, {"5411 2233", "54112233"},
        {"abc", "549"},
    };
    for (const auto& [phone, expected] : cases) {
        QString want = expected;
        want.remove(QLatin1Char(' '));
        EXPECT_EQ(whatsAppNumber(phone), want) << phone.toStdString();
    }
    // Works like JavaScript's function of that name: parentheses, the full stop and the
    // exclamation mark stay, while º becomes its two UTF-8 bytes, %C2%BA.
    EXPECT_EQ(encodeUriComponent("Av. Mitre 123, 1º (fondo)!"), "Av.%20Mitre%20123%2C%201%C2%BA%20(fondo)!");
}

TEST(RouteSheetHelpers, FiguresCountFailedCashOnDeliveryAsStillToCollect) {
    auto stop = [](double total, bool cod, const char* status) {
        data::Sale s;
        s.total = total;
        s.isCashOnDelivery = cod;
        // A null status leaves the optional empty, which is how a stop nobody has handled yet
        // looks.
        if (status) s.shippingStatus = QString::fromUtf8(status);
        return s;
    };
    const auto f = routeFigures({stop(100, true, "Cobrado"), stop(200, true, "NO_ENTREGADO"), stop(50, false, "ENTREGADO"),
                                 stop(70, true, nullptr), stop(30, false, nullptr)});
    // Five stops: Cobrado and ENTREGADO are done, NO_ENTREGADO failed, and the two without a
    // status are pending. Collected is the 100 alone, because the delivered 50 was not cash on
    // delivery. Still to collect are the failed 200 and the pending 70, so 270. Progress counts
    // failed stops as handled: (2 + 1) / 5 = 0.6.
    EXPECT_EQ(f.stops, 5);
    EXPECT_EQ(f.done, 2);
    EXPECT_EQ(f.failed, 1);
    EXPECT_EQ(f.pending, 2);
    EXPECT_DOUBLE_EQ(f.collected, 100);
    EXPECT_DOUBLE_EQ(f.toCollect, 270);
    EXPECT_DOUBLE_EQ(f.progress, 0.6);
    // An empty route has to give 0 here, not the result of a division by zero stops.
    EXPECT_DOUBLE_EQ(routeFigures({}).progress, 0);
}

TEST(RouteSheetHelpers, LongRoutesHaveNoQrCode) {
    EXPECT_FALSE(routeQrImage(kMapsBase + "/dir/a/b").isNull());
    EXPECT_EQ(routeQrImage(kMapsBase + "/dir/a/b").size(), QSize(190, 190));
    // The filler alone is kQrMaxBytes long, so with the base address in front the link is over the
    // limit and a null image comes back.
    EXPECT_TRUE(routeQrImage(kMapsBase + "/dir/" + QString(kQrMaxBytes, QLatin1Char('a'))).isNull());
}

TEST_F(RouteSheet, DeliveringTheFirstStopStartsTheSheetAndTheLastOffersCompletion) {
    const auto ana = client("Ana", "Mitre 1", "1122334455");
    sale(1, 100, true, ana.id);
    sale(2, 50, false);
    auto* screen = open(sheet({1, 2}));
    EXPECT_EQ(screen->progressText()->text(), "Entregadas: 0 / 2  •  Pendientes: 2");
    // Sale 2 is not cash on delivery, so its 50 is left out of the amount.
    EXPECT_EQ(screen->toCollectText()->text(), "Resta cobrar: $100.00");

    press(screen->stopCard(0), "stopDeliver");
    click("confirmDeliveryDialog", "confirmDeliveryOk");
    // Delivering a cash on delivery stop stores Cobrado, since handing it over also means the
    // money was received.
    EXPECT_EQ(data::sales(db()).get(1)->shippingStatus, "Cobrado");
    // One delivery out of two is enough to move the sheet from pending to in progress.
    EXPECT_EQ(screen->statusCopy(), kRouteInProgress);
    EXPECT_EQ(snackText(&host), "Estado de la hoja de ruta: EN_CURSO");
    EXPECT_EQ(screen->collectedText()->text(), "$100.00");
    // Nothing remains to be collected, so the label is hidden. The check is relative to the screen
    // and does not depend on whether the window itself is showing.
    EXPECT_FALSE(screen->toCollectText()->isVisibleTo(screen));
    EXPECT_EQ(screen->stopCard(0)->findChild<QLabel*>("stopState")->text(), "ENTREGADO Y COBRADO");

    press(screen->stopCard(1), "stopProblem");
    QDialog* problem = dialogNamed("failDeliveryDialog");
    ASSERT_NE(problem, nullptr);
    problem->findChild<QPushButton*>("failReason_1")->click();
    problem->findChild<QLineEdit*>("failDetail")->setText("  portón cerrado ");
    problem->findChild<QPushButton*>("failDeliveryOk")->click();
    QTest::qWait(20);
    const auto failed = *data::sales(db()).get(2);
    EXPECT_EQ(failed.shippingStatus, "NO_ENTREGADO");
    // The chosen reason comes first, then a dash and the typed detail with its outer spaces
    // removed.
    EXPECT_EQ(failed.deliveryNote, "Dirección No Encontrada - portón cerrado");
    // One stop delivered and one failed leave none pending, which is what brings up the offer to
    // complete the sheet.
    click("routeDoneDialog", "routeDoneOk");
    EXPECT_EQ(screen->statusCopy(), kRouteCompleted);
    EXPECT_EQ(data::deliveryRoutes(db()).get(screen->route().id)->status, kRouteCompleted);

    // Reopening on a completed sheet changes nothing else and offers nothing.
    press(screen->stopCard(1), "stopChange");
    click("reopenStopDialog", "reopenStopOk");
    // Reopening writes the status PENDIENTE; it does not clear the field.
    EXPECT_EQ(data::sales(db()).get(2)->shippingStatus, "PENDIENTE");
    EXPECT_EQ(screen->statusCopy(), kRouteCompleted);
}

// On a 1366x768 screen, with a long name, address and note, every dialog of
// the sheet shows its texts and buttons whole.
TEST_F(RouteSheet, EveryDialogShowsItsTextsWholeAt1366x768) {
    // Has to come before the screen is opened, because open() takes the host's size at that
    // moment.
    host.resize(1366, 768);
    const auto juan = client("Juan Carlos Domínguez de la Fuente",
                             "Bv. Oroño 3200 Piso 4 Depto B, entre Montevideo y Zeballos, Rosario", "341-5559876");
    data::Sale cod = sale(1, 3480.75, true, juan.id);
    cod.clientName = juan.name;
    cod.deliveryNote = "Tocar timbre 4B, dejar con portería";
    db().write([&] { data::sales(db()).put(cod); });
    data::Sale paid = sale(2, 12500, false, juan.id);
    paid.clientName = juan.name;
    // A fiscal sale that also has a counter number: the fiscal one wins, with 3 and 120 padded to
    // 0003-00000120. Sale 3 has counter numbers alone and shows those, and sale 1 has neither and
    // falls back to its id.
    paid.isFiscal = true;
    paid.pointOfSale = 3;
    paid.invoiceNumber = 120;
    paid.counterNumber = 12;
    paid.counterSequence = 123455;
    db().write([&] { data::sales(db()).put(paid); });
    // Named by the number its customer holds, on the card and in the dialogs.
    data::Sale delivered = sale(3, 980, false, juan.id, QStringLiteral("ENTREGADO"));
    delivered.counterNumber = 12;
    delivered.counterSequence = 123456;
    db().write([&] { data::sales(db()).put(delivered); });
    auto* screen = open(sheet({1, 2, 3}, kRouteInProgress));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    // Joins the texts that do not fit, so an empty string means success and a failure prints the
    // texts that were cut.
    auto cut = [](QWidget* w) { return test::cutTexts(w).join('\n').toStdString(); };
    EXPECT_EQ(cut(screen), "");
    QStringList numbers;
    for (const QLabel* l : screen->findChildren<QLabel*>())
        if (l->text().startsWith(QStringLiteral("Venta "))) numbers << l->text();
    EXPECT_EQ(numbers, (QStringList{"Venta #1", "Venta Nº 0003-00000120", "Venta Caja 12 · N° 123456"}));

    // Takes the dialog through one round: wait, measure, cancel. Cancelling matters, as stops 0
    // and 1 must still be open for the completion offer at the end of the test.
    auto expectWhole = [&](const QString& name, const QString& cancel) {
        QDialog* d = dialogNamed(name);
        ASSERT_NE(d, nullptr) << name.toStdString();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(d));
        EXPECT_EQ(cut(d), "") << name.toStdString();
        EXPECT_LE(d->height(), 768) << name.toStdString();
        d->findChild<QPushButton*>(cancel)->click();
        QTest::qWait(10);
    };
    // The call returns while its dialog is still open, which lets the test answer it on the next
    // line.
    auto codDelivery = screen->deliver(0);
    expectWhole("confirmDeliveryDialog", "confirmDeliveryCancel");
    auto paidDelivery = screen->deliver(1);
    expectWhole("confirmDeliveryDialog", "confirmDeliveryCancel");
    auto problem = screen->fail(0);
    expectWhole("failDeliveryDialog", "failDeliveryCancel");
    auto reopening = screen->reopen(2);
    ASSERT_NE(dialogNamed("reopenStopDialog"), nullptr);
    EXPECT_EQ(dialogNamed("reopenStopDialog")->findChild<QLabel*>("reopenStopText")->text(),
              "¿Deseas volver a poner la venta Caja 12 · N° 123456 como PENDIENTE?");
    expectWhole("reopenStopDialog", "reopenStopCancel");
    auto noting = screen->editNote(0);
    expectWhole("stopNoteDialog", "stopNoteCancel");
    screen->notifyClientOnTheWay(0);
    expectWhole("notifyClientDialog", "notifyCancel");
    screen->shareRouteOnWhatsApp();
    expectWhole("shareRouteDialog", "shareRouteClose");
    // The last open stops failed: the completion offer.
    auto failing = screen->fail(0);
    // Stop 2 was stored as delivered, so once stops 0 and 1 have failed none is pending and the
    // completion offer appears.
    click("failDeliveryDialog", "failDeliveryOk");
    auto failingToo = screen->fail(1);
    click("failDeliveryDialog", "failDeliveryOk");
    expectWhole("routeDoneDialog", "routeDoneLater");
}

TEST_F(RouteSheet, AllFailedOffersCompletionAndTheReasonAloneIsStored) {
    sale(1, 100, true);
    auto* screen = open(sheet({1}, kRouteInProgress));
    auto failing = screen->fail(0);
    click("failDeliveryDialog", "failDeliveryOk");
    // The dialog was confirmed untouched, so its preset reason is stored, with no dash since there
    // is no detail.
    EXPECT_EQ(data::sales(db()).get(1)->deliveryNote, "Cliente Ausente");
    ASSERT_NE(dialogNamed("routeDoneDialog"), nullptr);
    click("routeDoneDialog", "routeDoneLater");
    // Putting the offer off leaves the status as it was, even though no stop is pending.
    EXPECT_EQ(screen->statusCopy(), kRouteInProgress);
    EXPECT_EQ(screen->toCollectText()->text(), "Resta cobrar: $100.00");
}

TEST_F(RouteSheet, EmptySheetAndFailedWrites) {
    auto* empty = open(sheet({}));
    EXPECT_EQ(empty->progressText()->text(), "Entregadas: 0 / 0  •  Pendientes: 0");
    // With no address to route through, the user gets a message in place of the share dialog.
    empty->shareRouteOnWhatsApp();
    EXPECT_EQ(snackText(&host), "No hay direcciones válidas en este reparto para armar la ruta");

    sale(1, 100, false);
    auto* screen = open(sheet({1}));
    // Installed after the sale is stored and shown. From here on SQLite refuses updates to the
    // table with this text, which makes the delivery's write fail.
    test::runStoreSql(db().path(), R"(CREATE TRIGGER no_sale BEFORE UPDATE ON "Sale"
                                      BEGIN SELECT RAISE(ABORT, 'disco lleno'); END;)");
    auto delivering = screen->deliver(0);
    click("confirmDeliveryDialog", "confirmDeliveryOk");
    EXPECT_TRUE(snackText(&host).contains("disco lleno"));
    // The screen's own copy of the stop must match the store after a failed write, so it still has
    // no status.
    EXPECT_FALSE(screen->stops()[0].shippingStatus);
    EXPECT_EQ(screen->statusCopy(), kRoutePending);
    // Had the write succeeded, this single stop would have finished the sheet and brought up the
    // offer.
    EXPECT_EQ(dialogNamed("routeDoneDialog"), nullptr);
}

TEST_F(RouteSheet, PhonesCallsAndWhatsAppToTheClient) {
    const auto ana = client("Ana", "Mitre 1", " (011) 2233-4455 ");
    const auto bea = client("Bea", std::nullopt, "");
    const auto ceci = client("Ceci", std::nullopt);
    sale(1, 10, false, ana.id);
    sale(2, 10, false, bea.id);
    sale(3, 10, false, ceci.id);
    auto* screen = open(sheet({1, 2, 3}));
    // An empty phone still counts as present, so Bea's button works and leads to a message; Ceci
    // has none at all and her button is disabled.
    EXPECT_TRUE(screen->stopCard(1)->findChild<QToolButton*>("stopCall")->isEnabled());
    EXPECT_FALSE(screen->stopCard(2)->findChild<QToolButton*>("stopWhatsApp")->isEnabled());
    screen->callClient(1);
    EXPECT_EQ(snackText(&host), "El cliente no tiene teléfono registrado");
    screen->openAddressInMaps(1);
    EXPECT_EQ(snackText(&host), "No hay dirección registrada");

    screen->callClient(0);
    // The link carries the digits alone and keeps the leading 0, unlike the WhatsApp number for
    // the same client.
    EXPECT_EQ(opened.last(), "tel:01122334455");
    canOpen = false;
    screen->callClient(0);
    // The message shows the number as the client record has it, trimmed but with its punctuation.
    EXPECT_EQ(snackText(&host), "No se pudo iniciar la llamada a (011) 2233-4455");

    press(screen->stopCard(0), "stopWhatsApp");
    QPointer<QDialog> notify = dialogNamed("notifyClientDialog");
    ASSERT_NE(notify, nullptr);
    EXPECT_EQ(notify->findChild<QLineEdit*>("notifyNumber")->text(), "5491122334455");
    EXPECT_EQ(notify->findChild<QPlainTextEdit*>("notifyMessage")->toPlainText(),
              "¡Hola Ana! Te avisamos que el chofer ya está en camino a tu domicilio con tu pedido.");
    notify->findChild<QPushButton*>("notifyOpen")->click();
    QTest::qWait(20);
    // Opening still fails here, yet the link is on record because the opener notes it before
    // answering. The message then goes to the clipboard as a fallback.
    EXPECT_TRUE(opened.last().startsWith("https://wa.me/5491122334455?text=%C2%A1Hola%20Ana!"));
    EXPECT_EQ(QApplication::clipboard()->text(),
              "¡Hola Ana! Te avisamos que el chofer ya está en camino a tu domicilio con tu pedido.");
    EXPECT_EQ(snackText(&host), "Copiado al portapapeles");
    // The dialog may be hidden or already deleted by now; the guarded pointer covers both.
    EXPECT_TRUE(notify.isNull() || !notify->isVisible());

    canOpen = true;
    screen->openAddressInMaps(0);
    EXPECT_EQ(opened.last(), "https://www.google.com/maps/search/?api=1&query=Mitre%201");
}

TEST_F(RouteSheet, SharedTextSkipsStopsWithoutAddressAndRenumbers) {
    const auto ana = client("Ana", " Mitre 1 ", "11 5555");
    // An address of spaces counts as none, so Bea's stop is left out and Ceci's moves up from 3 to
    // 2.
    const auto bea = client("Bea", "   ");
    const auto ceci = client("Ceci", "Belgrano 2");
    sale(1, 10, false, ana.id);
    sale(2, 10, false, bea.id);
    data::Sale third = sale(3, 250, true, ceci.id);
    third.deliveryNote = " Timbre 2 ";
    db().write([&] { data::sales(db()).put(third); });
    auto* screen = open(sheet({1, 2, 3}));
    press(screen, "routeShare");
    QDialog* share = dialogNamed("shareRouteDialog");
    ASSERT_NE(share, nullptr);
    const QString link = "https://www.google.com/maps/dir/Mitre%201/Belgrano%202";
    EXPECT_EQ(share->property("routeLink").toString(), link);
    // Lines appear where there is something to say: Ana pays nothing on delivery and gets no
    // amount, and Ceci has no phone line. Address and note are trimmed.
    EXPECT_EQ(share->property("routeText").toString(),
              "*Hoja de Ruta de Reparto:*\n\n"
              "1. *Ana*\n📍 Mitre 1\n📞 11 5555\n---\n"
              "2. *Ceci*\n📍 Belgrano 2\n💰 Cobrar: $250.00 (Contra Reembolso)\n📝 Nota: Timbre 2\n---\n"
              "\n*🗺️ Abrir GPS con recorrido:*\n" + link + "\n");
    EXPECT_FALSE(share->findChild<QLabel*>("shareRouteQr")->pixmap().isNull());
    share->findChild<QPushButton*>("shareRouteSend")->click();
    // No number follows wa.me here, as the text is not bound to one client, and the dialog stays
    // open after sending.
    EXPECT_TRUE(opened.last().startsWith("https://wa.me/?text=*Hoja%20de%20Ruta"));
    EXPECT_TRUE(share->isVisible());
}

TEST_F(RouteSheet, NoteIsStoredAsTyped) {
    sale(1, 10, false);
    auto* screen = open(sheet({1}));
    press(screen->stopCard(0), "stopNote");
    QDialog* d = dialogNamed("stopNoteDialog");
    ASSERT_NE(d, nullptr);
    d->findChild<QPlainTextEdit*>("stopNoteField")->setPlainText(" Portón negro ");
    d->findChild<QPushButton*>("stopNoteSave")->click();
    QTest::qWait(20);
    EXPECT_EQ(data::sales(db()).get(1)->deliveryNote, " Portón negro ");
    // The label's own space is followed by the one that was typed, hence two after the colon.
    // Unlike the detail of a failed delivery, a note is not trimmed.
    EXPECT_EQ(screen->stopCard(0)->findChild<QLabel*>("stopNoteText")->text(), "Nota:  Portón negro ");
}

TEST_F(RouteSheet, ATapOnARouteCardOpensItsSheet) {
    sale(1, 10, false);
    sheet({1}, kRouteInProgress);
    auto* module = new ShippingModuleScreen(scope, &host);
    module->resize(host.size());
    module->show();
    // The list fills through the event loop after the module is shown, so there is no row to tap
    // until this wait succeeds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return module->routesTab()->model()->rowCount() == 1; }, 5000));
    QListView* list = module->routesTab()->list();
    // visualRect gives viewport coordinates, so the mouse events below go to the viewport and not
    // to the list itself.
    const QPoint at = list->visualRect(list->model()->index(0, 0)).center();
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, at);
    // Hides the fixture's list of links of the same name for the rest of this test.
    RouteSheetScreen* opened = nullptr;
    // Searches from the top-level window, so the sheet is found wherever in that window it was
    // placed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (opened = host.window()->findChild<RouteSheetScreen*>()) != nullptr; }, 3000));
    EXPECT_EQ(opened->titleLabel()->text(), "Hoja de Ruta: Beto");
    EXPECT_EQ(opened->stops().size(), 1u);
}

}  // namespace
