/*
 * Photographs the Mercado Libre screen and its dialogs against a fake relay server instead of the
 * real service. The screen is built on its own, without the main shell, once a user is logged in
 * and permissions are loaded. Each scenario fills or restricts its relay first, opens a new screen
 * on it and then walks through the tabs, so that scenarios share the database and the session but
 * not the relay data. The seller's scenario comes last, because it changes the session user.
 */
#include "gallery.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QStackedWidget>

#include "app/permissions.h"
#include "inventory/product_repository.h"
#include "marketplace/ui/meli_publish_dialog.h"
#include "marketplace/ui/meli_screen.h"
#include "marketplace/ui/meli_tabs.h"
#include "pos/pos_records.h"
#include "support/fake_store_server.h"

namespace gallery {

namespace {

using bk::marketplace::MarketplaceClient;
using bk::marketplace::ui::MercadoLibreScreen;
using bk::test::FakeStoreServer;

// Fills the relay with records that are uneven on purpose: numbers sent as strings, missing
// fields, long texts and values that cannot be parsed. Keep these oddities when editing, as each
// gives the screen a case to display. It must run before the screen is opened, since opening
// starts the first requests.
void seedRelay(FakeStoreServer& relay) {
    relay.setLinkedAccounts(2);
    // The accounts are opposites: one is active with a valid token, the other expired, with a
    // warning, a long nickname and a long error. The user id is a number in the first and a string
    // in the second.
    relay.setMeliStatus(QJsonObject{
        {"app_configured", true},
        {"webhook_url", "https://nube.brenca.com.ar/api/meli/webhook"},
        {"connections",
         QJsonArray{QJsonObject{{"id", 1}, {"status", "ACTIVE"}, {"token_valid", true}, {"refresh_days_left", 152.7},
                                {"nickname", "DONPEPE_ALMACEN"}, {"site_id", "MLA"}, {"meli_user_id", 123456789}},
                    QJsonObject{{"id", 2}, {"status", "EXPIRED"}, {"token_valid", false}, {"refresh_days_left", 3},
                                {"refresh_warning", true},
                                {"nickname", "DISTRIBUIDORA_DON_PEPE_SUCURSAL_ROSARIO_CENTRO_OFICIAL_2024"},
                                {"site_id", "MLA"}, {"meli_user_id", "987654321"},
                                {"last_error", "invalid_grant: the refresh token has expired or was revoked by the user "
                                               "and the account must be linked again from the ERP"}}}}});
    // The dates come in four forms: with an offset, in UTC, without a zone, and as text that is no
    // date at all. The last question also has no item and no connection.
    relay.setQuestions(
        QJsonArray{QJsonObject{{"question_id", 11}, {"connection_id", 1}, {"status", "UNANSWERED"},
                               {"date_created", "2026-03-04T18:22:10.000-03:00"}, {"item_id", "MLA1402233445"},
                               {"question_text", "Hola! ¿Tenés stock del talle M en color azul? ¿Hacen envíos a Funes?"}},
                   QJsonObject{{"question_id", 12}, {"connection_id", 1}, {"status", "UNANSWERED"},
                               {"date_created", "2026-03-04T09:05:00Z"},
                               {"item_id", "MLA1402233999887766554433221100"},
                               {"question_text", "¿Es original? ¿Viene con factura A?"}},
                   QJsonObject{{"question_id", 13}, {"connection_id", 2}, {"status", "ANSWERED"},
                               {"date_created", "2026-03-02T11:40:00"}, {"item_id", "MLA1400000001"},
                               {"question_text", "¿Cuánto tarda en llegar a Córdoba capital?"},
                               {"answer_text", "¡Hola! Despachamos en el día; a Córdoba llega en 48 a 72 horas hábiles."}},
                   QJsonObject{{"question_id", 14}, {"status", "BANNED"}, {"date_created", "fecha rara"},
                               {"question_text", "Pregunta moderada por Mercado Libre."}}},
        2, 3);
    // The first listing has a price of 4250 against 3999.90 last sent, and the second a stock of
    // 5.6 against 5, so the local and the published figures can be compared. The third has no sent
    // values at all, and the second takes its title from title_sent because it has no name.
    relay.setItemsMap(QJsonArray{
        QJsonObject{{"ml_status", "ACTIVE"}, {"name", "Yerba Mate Playadito 1 kg"}, {"ml_item_id", "MLA1402233445"},
                    {"nickname", "DONPEPE_ALMACEN"}, {"sale_price", 4250}, {"last_price_sent", "3999.90"},
                    {"stock_quantity", 24}, {"last_stock_sent", 24}, {"product_sync_id", "p1"}, {"connection_id", 1}},
        QJsonObject{{"ml_status", "PAUSED"}, {"title_sent", "Termo Stanley Clásico 1 litro verde"},
                    {"ml_item_id", "MLA1400000001"}, {"sale_price", 98000}, {"last_price_sent", 98000},
                    {"stock_quantity", 5.6}, {"last_stock_sent", 5}, {"product_sync_id", "p2"}},
        QJsonObject{{"ml_status", "UNDER_REVIEW"},
                    {"name", "Set de mate imperial de calabaza forrado en cuero con bombilla de alpaca cincelada "
                             "a mano y virola de bronce, edición especial aniversario"},
                    {"ml_item_id", "MLA1400000002"}, {"sale_price", 35500}, {"stock_quantity", 2},
                    {"last_error", "price: el precio no puede ser menor que el mínimo de la categoría."},
                    {"product_sync_id", "p3"}},
        QJsonObject{{"ml_status", "CLOSED"}, {"name", "Bombilla pico de loro"}, {"ml_item_id", "MLA1399999999"},
                    {"sale_price", 2500}, {"last_price_sent", 2500}, {"stock_quantity", 0}, {"last_stock_sent", 0}}});
    // The items travel as JSON text inside a string and need a second parse. In the first order, 2
    // units at 4250 give the total of 8500; the second has an item without a title, the third has
    // no items, and the last holds text that is not JSON.
    relay.setRelayOrders(QJsonArray{
        QJsonObject{{"meli_order_id", 2000001}, {"status", "paid"}, {"processed", 1}, {"buyer_nickname", "MARTIN.G88"},
                    {"total_amount", 8500}, {"fees_amount", 1105.5}, {"shipping_amount", "150"},
                    {"order_date", "2026-03-04T10:12:00-03:00"},
                    {"items_json", R"([{"item_id":"MLA1402233445","title":"Yerba Mate Playadito 1 kg","quantity":2,"unit_price":4250}])"}},
        QJsonObject{{"meli_order_id", "2000002"}, {"status", "payment_required"}, {"nickname", "LAURA_ROSARIO"},
                    {"total_amount", 98000}, {"order_date", "2026-03-04T12:40:00-03:00"},
                    {"last_error", "Tu usuario no tiene permiso para emitir comprobantes en blanco."},
                    {"items_json", R"([{"title":"Termo Stanley Clásico 1 litro verde","quantity":1},{"item_id":"MLA55"}])"}},
        QJsonObject{{"meli_order_id", 2000003}, {"status", "cancelled"}, {"buyer_nickname", "COMPRADOR_CANCELADO"},
                    {"total_amount", 2500}},
        QJsonObject{{"meli_order_id", 2000004}, {"status", "PAID"}, {"items_json", "no es json"}}});
    relay.setOrdersPending(3);
    // Tied to the first order by its id. It is the only shipment, so the label step further down
    // can take index 0.
    relay.setRelayShipments(QJsonArray{QJsonObject{{"meli_order_id", 2000001}, {"meli_shipment_id", 440001},
                                                   {"status", "shipped"}, {"tracking_number", "ML-4455-AR"},
                                                   {"receiver", "Martín Gómez — Bv. Oroño 1234, Rosario"}}});
    // The empty parent id stands for the top level, and the second call gives the children of the
    // first entry. The publish dialog steps go down this same path, so the first category must
    // keep its children.
    relay.setCategories("", QJsonArray{QJsonObject{{"id", "MLA1403"}, {"name", "Alimentos y Bebidas"}},
                                       QJsonObject{{"id", "MLA1574"}, {"name", "Hogar, Muebles y Jardín"}},
                                       QJsonObject{{"id", "MLA1276"}, {"name", "Deportes y Fitness"}},
                                       QJsonObject{{"id", "MLA1430"}, {"name", "Ropa y Accesorios"}},
                                       QJsonObject{{"id", "MLA1071"}, {"name", "Animales y Mascotas"}}});
    relay.setCategories("MLA1403", QJsonArray{QJsonObject{{"id", "MLA409"}, {"name", "Infusiones"}},
                                              QJsonObject{{"id", "MLA410"}, {"name", "Almacén"}}});
}

struct MeliShot {
    // Declared before the screen because members are destroyed in reverse order: the screen goes
    // first, while the server it talks to still exists.
    FakeStoreServer relay;
    std::unique_ptr<MercadoLibreScreen> screen;

    // Builds the screen with its outside dependencies replaced and returns once the account status
    // has loaded. The returned pointer is not owned by the caller; opening again would destroy the
    // previous screen.
    MercadoLibreScreen* open(SeededApp& app, QSize size) {
        bk::marketplace::ui::MeliScreenDeps deps;
        const QString base = relay.relayBase();
        // The base address is captured by value, so the factory does not depend on this function's
        // locals after it returns.
        deps.makeClient = [base] {
            return std::make_shared<MarketplaceClient>(base, QStringLiteral("LIC-GALERIA"), QStringLiteral("PC-1"));
        };
        // Reports success without opening anything, so links in the screen do not start a browser
        // during a run.
        deps.openUrl = [](const QUrl&) { return true; };
        screen = std::make_unique<MercadoLibreScreen>(*app.scope, nullptr, deps);
        screen->resize(size);
        screen->show();
        SeededApp::waitFor([&] { return !screen->state().loadingStatus; });
        return screen.get();
    }
    void tab(int index) {
        screen->tabBar()->setCurrentIndex(index);
        // The state is bound once and read again on each check, so the wait sees the loading flags
        // change. All three must be clear, whichever tab was chosen, so that no image shows a list
        // still loading.
        const auto& s = screen->state();
        SeededApp::waitFor([&] {
            return !s.loadingQuestions && !s.loadingListings && !s.loadingOrders;
        });
    }
};

// Makes the given role the session user. The administrator comes from the seeded app; for another
// role a copy is changed and stored first, with the id cleared so that the write does not target
// the administrator's record.
void logInAs(SeededApp& app, const QString& role) {
    data::User user = app.admin;
    if (role != QLatin1String("ADMIN")) {
        user.id = 0;
        user.email = QStringLiteral("vendedor@donpepe.com.ar");
        user.name = QStringLiteral("Vale Vendedora");
        user.role = role;
        data::database().write([&] { data::users(data::database()).put(user); });
    }
    app.scope->get<app::Session>().setSessionUser(user);
    // Permissions are loaded apart from the session, and the screens depend on them, so no screen
    // is opened until the set has data.
    SeededApp::waitFor([&] { return app.scope->get<app::PermissionProviders>().permissionSet.value().hasData(); });
}

void tabShots(Gallery& g, MeliShot& shot, const QString& prefix) {
    // The order must match the tab indexes, since the position picks both the tab and the file
    // name: index 2 with the prefix meli_1366_ gives meli_1366_listings.
    const char* names[] = {"accounts", "questions", "listings", "sales"};
    for (int i = 0; i < 4; ++i) {
        shot.tab(i);
        g.save(shot.screen.get(), prefix + QString::fromLatin1(names[i]));
    }
}

}  // namespace

void meliShots(Gallery& g) {
    g.setTheme(QStringLiteral("Claro"));
    SeededApp app(true, kWindowSize);
    store::Database& db = data::database();
    bk::test::storeProduct(db, QStringLiteral("REMERA LISA ALGODÓN PEINADO"), 8900, 12);
    bk::test::storeProduct(db, QStringLiteral("Remera estampada manga larga con capucha y bolsillo canguro, talles "
                                              "especiales XXL a 5XL"),
                           15400.5, 3.7);
    bk::test::storeProduct(db, QStringLiteral("Alfajor Havanna mixto x 12"), 12500, 40);
    data::Product noSync = bk::test::storeProduct(db, QStringLiteral("Producto sin sincronizar"), 100, 1);
    // The product is stored again without its sync id, which prepares the publish attempt at the
    // end of the first scenario.
    noSync.syncId.reset();
    db.write([&] { data::products(db).put(noSync); });
    logInAs(app, QStringLiteral("ADMIN"));

    {
        MeliShot shot;
        seedRelay(shot.relay);
        shot.open(app, kWindowSize);
        tabShots(g, shot, QStringLiteral("meli_"));
        // The same open screen serves the three sizes, so the relay data is identical in each set
        // of images.
        shot.screen->resize(1366, 768);
        tabShots(g, shot, QStringLiteral("meli_1366_"));
        shot.screen->resize(760, 700);
        tabShots(g, shot, QStringLiteral("meli_narrow_"));
        shot.screen->resize(kWindowSize);

        // Answer dialog
        shot.tab(1);
        // Index 0 is the first seeded question, still unanswered. The tab is selected first
        // because that waits for the questions to load into the state.
        shot.screen->replyToMeliQuestion(shot.screen->state().questions.at(0).toObject());
        g.settle();
        if (auto* d = shot.screen->findChild<QDialog*>(QStringLiteral("meliAnswerDialog"))) {
            g.save(d, QStringLiteral("meli_answer_dialog"));
            d->reject();
        }
        // Label dialog
        QImage label(380, 560, QImage::Format_RGB32);
        // Draws a simple label in memory, so no image file is needed. The frame leaves 10 pixels
        // on each side: 10 + 360 + 10 = 380 across and 10 + 540 + 10 = 560 down.
        label.fill(Qt::white);
        {
            // The painter lives in its own block so that it has finished with the image before the
            // image is encoded below.
            QPainter p(&label);
            p.drawRect(10, 10, 360, 540);
            p.setFont(QFont(appFontFamily(), 18, QFont::Bold));
            p.drawText(QRect(10, 30, 360, 60), Qt::AlignCenter, QStringLiteral("MERCADO ENVÍOS"));
            p.fillRect(40, 420, 300, 90, Qt::black);
        }
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        label.save(&buffer, "PNG");
        // The label must be on the relay before the dialog is requested, since the screen fetches
        // it from there.
        shot.relay.setLabel(png, "image/png");
        shot.tab(3);
        shot.screen->showShipmentLabel(shot.screen->state().shipments.at(0).toObject());
        // The dialog appears only after the label has been fetched, so the wait is for the dialog
        // itself and not for a fixed time.
        SeededApp::waitFor([&] { return shot.screen->findChild<QDialog*>(QStringLiteral("meliLabelDialog")) != nullptr; });
        if (auto* d = shot.screen->findChild<QDialog*>(QStringLiteral("meliLabelDialog"))) {
            g.save(d, QStringLiteral("meli_label_dialog"));
            d->reject();
        }
        // The sales tab must have finished its label request before the publish dialog is opened
        // on the same client.
        SeededApp::waitFor([&] { return !shot.screen->state().salesBusy; });

        // Publish dialog: picker, then the form with a chosen category
        auto* dialog = new bk::marketplace::ui::MercadoLibrePublishDialog(*app.scope, shot.screen->state().client,
                                                                          std::nullopt, {}, shot.screen.get());
        dialog->open();
        SeededApp::waitFor([&] { return !dialog->categoriesLoading; });
        g.save(dialog, QStringLiteral("meli_publish_picker"));
        // The spaces around the word and its lower case are deliberate: the products stored above
        // are written REMERA and Remera, so the search is shown with input that matches neither
        // letter for letter.
        dialog->searchField()->setText(QStringLiteral(" remera "));
        g.save(dialog, QStringLiteral("meli_publish_picker_search"));
        dialog->searchField()->setText(QStringLiteral("nada coincide"));
        g.save(dialog, QStringLiteral("meli_publish_picker_empty"));
        // This refers to the provider's own list without checking it, so the products must be
        // loaded by now and must not be reloaded before the last loop below has run.
        const auto& all = *app.scope->get<inventory::ProductProviders>().products.value().data;
        for (const auto& p : all)
            if (p.name.startsWith(QStringLiteral("Remera estampada"))) dialog->selectProduct(p);
        g.save(dialog, QStringLiteral("meli_publish_form"));
        // Opens the first top-level category, whose children were seeded as MLA409 and MLA410. The
        // wait lets that level load before one of its entries is chosen.
        dialog->openMeliCategory(dialog->categoryLevel.at(0).toObject());
        SeededApp::waitFor([&] { return !dialog->categoriesLoading; });
        dialog->chooseCategory({QStringLiteral("MLA409"), QStringLiteral("Infusiones")});
        g.save(dialog, QStringLiteral("meli_publish_form_chosen"));
        // Switches the form to the product whose sync id was removed, keeping the dialog open.
        // Publishing then shows how the dialog answers when that id is missing; the image is taken
        // at once, with no wait for the relay.
        for (const auto& p : all)
            if (!p.syncId) dialog->selectProduct(p);
        dialog->publishProductOnMeli();
        g.save(dialog, QStringLiteral("meli_publish_no_sync_id"));
        dialog->close();
        // Deleted here although it has a parent: Qt takes a deleted child off its parent's list,
        // so the screen will not delete it a second time.
        delete dialog;
    }
    {
        MeliShot shot;
        // Nothing else is filled in, so each tab is shown as it looks before the integration has
        // been configured.
        shot.relay.setMeliStatus(QJsonObject{{"app_configured", false}});
        shot.open(app, kWindowSize);
        tabShots(g, shot, QStringLiteral("meli_empty_"));
    }
    {
        MeliShot shot;
        // The refusal is set before opening because the status is requested during the opening.
        // One image is enough here, as the error concerns the screen as a whole.
        shot.relay.refuseRelayPath("/api/meli/status", QStringLiteral("Licencia inválida o terminal no autorizada."));
        shot.open(app, kWindowSize);
        g.save(shot.screen.get(), QStringLiteral("meli_status_error"));
    }
    // Done before the next screen is created, so it is built under the seller's permissions and
    // over the same data the administrator saw, which makes the two sets of images comparable.
    logInAs(app, QStringLiteral("VENDEDOR"));
    {
        MeliShot shot;
        seedRelay(shot.relay);
        shot.open(app, kWindowSize);
        tabShots(g, shot, QStringLiteral("meli_readonly_"));
    }
}

}  // namespace gallery
