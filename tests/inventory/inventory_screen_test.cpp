// The inventory module on screen over a real store: layout and permissions,
// the product list's search, filters and deletions (a WooCommerce shop that
// cannot be reached included), the taxonomy tabs and their dialogs, the
// variants, adjustment and purchase-history dialogs, the low-stock list, the
// card pictures, and reaching the screen from the shell.

#include <gtest/gtest.h>

#include <httplib.h>

#include <QBuffer>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <thread>

#include "app/ui/screen_guides.h"
#include "app/business_profile_repository.h"
#include "app/gate_fixture.h"
#include "app/permissions.h"
#include "app/session.h"
#include "app/ui/snack_bar.h"
#include "inventory/taxonomy_repository.h"
#include "app/ui/registries.h"
#include "catalog/ui/product_form_screen.h"
#include "dashboard/ui/dashboard_module.h"
#include "data/database_service.h"
#include "data/records.h"
#include "inventory/product_repository.h"
#include "inventory/stock_adjustment.h"
#include "inventory/ui/bulk_edit_screen.h"
#include "inventory/ui/card_images.h"
#include "inventory/ui/csv_tools.h"
#include "inventory/ui/inventory_screen.h"
#include "inventory/ui/low_stock_screen.h"
#include "inventory/ui/product_dialogs.h"
#include "platform/core/ids.h"
#include "platform/net/http_client.h"
#include "platform/pdf/print_service.h"
#include "platform/prefs/preferences.h"
#include "platform/system/paths.h"
#include "platform/system/secret_box.h"
#include "webstore/woo_hooks.h"
#include "support/await.h"
#include "support/code_reader.h"
#include "support/fake_woo_server.h"
#include "support/file_answers.h"
#include "support/pdf_text.h"
#include "support/hostile_text.h"
#include "support/store_test.h"
#include "support/snacks.h"
#include "support/recording_prints.h"

// Drives the real inventory screen in a host window over a temporary store: tests write records,
// log a user in, open the screen and then click and type as a user would. Results are checked in
// three places, the widgets and models, the last snack message, and the records read back from the
// store. Work finishes through the event loop, so most checks follow a wait, and records written
// behind the screen's back need the providers invalidated before they show. Product and taxonomy
// cards are painted rather than built of widgets, so clicks on them go to rectangles computed by
// their delegates.
void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

using namespace bk;
using namespace bk::inventory::ui;

namespace {

// Sets up the host window, the application scope and the helpers the tests share. The usual order
// is to store records, log in and then open(), because the screen takes its products and
// permissions from the scope.
class InventoryScreenTest : public test::StoreTest {
protected:
    // The configuration folder is redirected before the scope exists, so what the scope creates
    // already works inside the test's own folder.
    void SetUp() override {
        StoreTest::SetUp();
        system::overrideConfigFolder(dir());
        scope = std::make_unique<state::AppScope>();
        // The catalog registers the product editor the screens open.
        catalog::ui::install();
        host.resize(1100, 760);
        host.show();
        // The layout belongs to the host. Without margins the screen gets the host's full size, so
        // resizing the host decides whether the screen is wide or narrow.
        new QVBoxLayout(&host);
        host.layout()->setContentsMargins(0, 0, 0, 0);
    }
    void TearDown() override {
        // Takes back the opener that installing the catalog registered, so it does not outlast
        // this test.
        app::ui::setProductFormOpener(nullptr);
        // The screens hold a reference to the scope, so they go first. The short wait after them
        // lets pending events run while the scope still exists, and the one after the reset does
        // the same before the store closes.
        for (auto* w : host.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete w;
        QTest::qWait(1);
        scope.reset();
        QTest::qWait(1);
        system::overrideConfigFolder({});
        StoreTest::TearDown();
    }

    // The web store's service as its install holds it, over `shop`.
    void connectShop(test::FakeWooServer& shop) {
        data::BusinessProfile profile;
        profile.wooEnableSync = true;
        profile.wooStoreUrl = shop.url();
        profile.wooConsumerKey = QStringLiteral("ck_prueba");
        profile.wooConsumerSecret = QStringLiteral("cs_prueba");
        // The service gets functions rather than values: the database is looked up at each call,
        // while the profile is a copy captured here, so changing the local one later has no
        // effect.
        auto service = std::make_shared<webstore::WooCommerceService>(
            [this]() -> store::Database& { return db(); },
            [profile] { return std::optional<data::BusinessProfile>(profile); });
        // Having this object in the scope is what makes the screen offer the shop import, so tests
        // call connectShop before open().
        scope->put(std::make_shared<webstore::WooCommerceProviders>(std::move(service)));
    }

    // "ADMIN" manages the inventory; "VENDEDOR" only sees it.
    void logIn(const QString& role = "ADMIN", QStringList extras = {}) {
        // Each login creates a new user, and the counter keeps the addresses different when a test
        // changes role halfway.
        data::User user;
        user.name = "Ana";
        user.email = QStringLiteral("ana%1@kiosco.com").arg(++logins);
        user.pinCode = "x";
        user.role = role;
        user.companyId = "VERAVER_I";
        user.permissionExtras = extras;
        // The user is stored before the session receives it. The last line waits for the
        // permission set, so that a screen opened next already knows what this role may do.
        db().write([&] { data::users(db()).put(user); });
        scope->get<app::Session>().setSessionUser(user);
        test::await(scope->get<app::PermissionProviders>().permissionSet.future());
    }

    // Stores a product priced 1500 with a barcode of its own, 779001 for the first one. It returns
    // a copy; tests that need another field change the copy and put it again, which updates the
    // same record.
    data::Product put(const QString& name, double stock = 10, std::optional<QString> category = std::nullopt,
                      std::optional<QString> brand = std::nullopt, std::optional<QStringList> tags = std::nullopt) {
        data::Product p;
        p.name = name;
        p.barcode = QStringLiteral("77900%1").arg(++barcodes);
        p.companyId = "VERAVER_I";
        p.price = 1500;
        p.stock = stock;
        p.category = category;
        p.brand = brand;
        p.tags = tags;
        p.syncId = newId();
        db().write([&] { data::products(db()).put(p); });
        return p;
    }
    // Expects a product already stored, because its id goes into the SKUs. Each pair is stock and
    // price, and a missing price means the variant sells at the product's. The product's own stock
    // is left as it was.
    data::Product withVariants(data::Product p, std::vector<std::pair<double, std::optional<double>>> variants) {
        p.hasVariants = true;
        // The variants field is optional, so it must hold an empty list before anything can be
        // appended.
        p.variants.emplace();
        int i = 0;
        for (auto [stock, price] : variants) {
            data::ProductVariant v;
            v.name = QStringLiteral("Talle %1").arg(++i);
            v.sku = QStringLiteral("SKU-%1-%2").arg(p.id).arg(i);
            v.stock = stock;
            v.price = price;
            p.variants->push_back(v);
        }
        db().write([&] { data::products(db()).put(p); });
        return p;
    }
    // Reads the current record, unlike the copies the tests keep. The id must exist; a deleted
    // product still does, since deletion only sets a flag.
    data::Product stored(int64_t id) { return *data::products(db()).get(id); }

    // Builds the screen in the host and returns once categories and products have loaded and the
    // list shows them. Clicking a card before that would find no rectangle.
    InventoryScreen* open(QSize size = QSize(1100, 760)) {
        host.resize(size);
        screen = new InventoryScreen(*scope, &host);
        host.layout()->addWidget(screen);
        QTest::qWait(1);
        EXPECT_TRUE(QTest::qWaitFor([&] {
            return scope->get<inventory::TaxonomyProviders>().categories.value().hasData() &&
                   scope->get<inventory::ProductProviders>().products.value().hasData() && screen->productsInStep();
        }));
        QTest::qWait(1);
        return screen;
    }
    // Makes the providers read the store again after a test wrote to it directly. It also works
    // when no screen was ever opened.
    void reload() {
        scope->get<inventory::ProductProviders>().products.invalidate();
        scope->get<inventory::TaxonomyProviders>().invalidateAll();
        EXPECT_TRUE(QTest::qWaitFor([&] {
            return scope->get<inventory::TaxonomyProviders>().tags.value().hasData() && (!screen || screen->productsInStep());
        }));
        QTest::qWait(1);
    }

    QString snackText() {
        return test::lastSnack();
    }
    // Compares with the latest snack only, and the whole text must match. A test that expects
    // several messages has to wait for each one before causing the next.
    bool waitSnack(const QString& text) { return QTest::qWaitFor([&] { return snackText() == text; }, 5000); }

    // Searches by object name among the host's descendants for up to three seconds and returns
    // null on failure, so callers assert on the result before using it.
    template <class T = QDialog>
    T* waitDialog(const QString& name) {
        T* d = nullptr;
        // Only a dialog the user can see counts: one built and never shown is a fault.
        const bool shown =
            QTest::qWaitFor([&] { return (d = host.findChild<T*>(name)) != nullptr && d->isVisible(); }, 3000);
        return shown ? d : nullptr;
    }
    // A failed assertion leaves only this helper, not the calling test, and it is also why the
    // helper returns nothing.
    void click(QWidget* in, const QString& name) {
        auto* b = in->findChild<QAbstractButton*>(name);
        ASSERT_NE(b, nullptr) << name.toStdString();
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // Clicks a card's wide action button.
    void clickAction(const data::Product& p, const QString& key) {
        // The card is painted in the list's viewport, so there is no button widget to find. The
        // cell must be valid, which means the product is in the filtered list.
        const QRect cell = screen->productCardRect(p.id);
        ASSERT_TRUE(cell.isValid());
        // The buttons depend on the product and the user's permissions, and their rectangles
        // follow the same order as the keys. For a seller the keys are "historial" and
        // "etiquetas", so "etiquetas" is index 1 and the click lands in the middle of the second
        // rectangle.
        const QStringList keys = screen->productModel()->actionKeys(p);
        const auto rects = ProductCardDelegate::actionRects(cell, int(keys.size()));
        ASSERT_TRUE(keys.contains(key)) << key.toStdString();
        QTest::mouseClick(screen->productList()->viewport(), Qt::LeftButton, {}, rects[size_t(keys.indexOf(key))].center());
    }
    // Reads the names from the model in row order, after search and filters.
    QStringList visibleNames() {
        QStringList names;
        for (int r = 0; r < screen->productModel()->rowCount(); ++r) names << screen->productModel()->productAt(r).name;
        return names;
    }

    QWidget host;
    std::unique_ptr<state::AppScope> scope;
    // Owned by the host as its parent. A test that deletes it must call open() before using a
    // helper that touches the screen.
    InventoryScreen* screen = nullptr;
    int logins = 0;
    int barcodes = 0;
};

TEST_F(InventoryScreenTest, LayoutAndPermissions) {
    // At its minimum exactly, 5 of 5, which already counts as low.
    data::Product atMin = put("Yerba", 5);
    atMin.minStock = 5;
    db().write([&] { data::products(db()).put(atMin); });
    // One variant has 1 against a minimum of 5, but the product's own stock is 9. The badge goes
    // by the latter, so this product must not raise it.
    data::Product variantsLow = withVariants(put("Remera", 9), {{1, {}}, {8, {}}});
    variantsLow.minStock = 5;
    db().write([&] { data::products(db()).put(variantsLow); });
    put("Sin mínimo", 0);

    logIn("ADMIN");
    open();
    auto* bell = screen->findChild<QToolButton*>("inventoryStockAlerts");
    EXPECT_NE(screen->findChild<app::ui::ScreenGuideButton*>(), nullptr);  // the tour on request
    auto* menu = screen->findChild<QToolButton*>("inventoryMenu");
    auto* fab = screen->findChild<QPushButton*>("inventoryNewItem");
    EXPECT_TRUE(screen->isWide());
    EXPECT_TRUE(bell->isVisible());
    EXPECT_FALSE(menu->isVisible());
    // Only Yerba counts: Remera's own stock is above its minimum, and the product at 0 has no
    // minimum at all.
    EXPECT_EQ(screen->findChild<QLabel*>("inventoryStockBadge")->text(), "1");
    EXPECT_TRUE(screen->findChild<QToolButton*>("inventoryBulkDelete")->isVisible());
    // Without the store module the import is not offered.
    EXPECT_FALSE(screen->findChild<QToolButton*>("inventoryWooSync")->isVisible());
    EXPECT_TRUE(fab->isVisible());
    EXPECT_EQ(fab->text(), "Nuevo Producto");
    // The section button carries the number of products, here the three stored above.
    EXPECT_EQ(screen->findChild<QPushButton*>("inventorySection0")->text(), "Productos  3");
    screen->selectSection(3);
    EXPECT_EQ(fab->text(), "Nueva Atributo");
    screen->selectSection(0);

    // 1000 x 500 is narrow: a menu and no bell.
    host.resize(1000, 500);
    // The resize has to reach the screen through the event loop before its layout can be asked
    // about.
    QTest::qWait(1);
    EXPECT_FALSE(screen->isWide());
    EXPECT_FALSE(bell->isVisible());
    EXPECT_TRUE(menu->isVisible());
    // The number is the code onInventoryMenu takes, and 8 starts the mass deletion below. The
    // vector is in the order shown, which is not numeric, so codes must not be derived from
    // positions.
    std::vector<std::pair<int, QString>> entries = {{1, "Alertas de Stock"}, {2, "Catálogo PDF"},
                                                    {7, "Valoración Inventario"}, {3, "Edición Masiva"},
                                                    {4, "Exportar CSV"},         {5, "Importar CSV"},
                                                    {8, "Eliminar en masa"}};
    EXPECT_EQ(screen->menuEntries(), entries);
    screen->onInventoryMenu(8);
    EXPECT_TRUE(screen->selectionMode());
    screen->exitSelectionMode();

    // A seller sees the list only.
    delete screen;
    logIn("VENDEDOR");
    open();
    EXPECT_FALSE(screen->findChild<QPushButton*>("inventoryNewItem")->isVisible());
    EXPECT_FALSE(screen->findChild<QToolButton*>("inventoryBulkDelete")->isVisible());
    // The product is the same one; only the role removes the buttons that change it.
    EXPECT_EQ(screen->productModel()->actionKeys(atMin), (QStringList{"historial", "etiquetas"}));
    // The long press and the direct call are two ways into selection mode, and both must check the
    // permission themselves, since hiding the button stops neither.
    screen->longPressProduct(0);
    EXPECT_FALSE(screen->selectionMode());
    screen->startSelection();
    EXPECT_FALSE(screen->selectionMode());
}

TEST_F(InventoryScreenTest, SearchFiltersAndEmptyStates) {
    logIn();
    open();
    // With nothing stored the screen shows the label for an empty inventory, which is a different
    // one from the label for a search without matches further down.
    EXPECT_EQ(screen->findChild<QLabel*>("inventoryEmpty")->isVisible(), true);
    delete screen;

    put("Leche Entera 1L");
    // The name does not contain "leche", so the search can only find this product through its
    // barcode.
    data::Product yogur = put("Yogur");
    yogur.barcode = "LECHE-42";
    db().write([&] { data::products(db()).put(yogur); });
    put("Café Molido");
    put("Agua", 10, QString("bebidas"), QString("Ivess"), QStringList{"Oferta"});
    put("Soda", 10, QString(" Bebidas"), QString("Ivess"));
    // The first open already loaded an empty list into the provider, and the products were written
    // past it.
    scope->get<inventory::ProductProviders>().products.invalidate();
    open();
    auto* search = screen->findChild<QLineEdit*>("inventorySearch");
    QTest::keyClicks(search, "leche");
    EXPECT_EQ(visibleNames(), (QStringList{"Leche Entera 1L", "Yogur"}));
    search->clear();
    QTest::keyClicks(search, "cafe");
    EXPECT_EQ(visibleNames(), QStringList{"Café Molido"});
    search->clear();
    // No product contains this text, though "caf" alone would match one. The list empties and the
    // label for no matches appears.
    QTest::keyClicks(search, "cafetera");
    EXPECT_TRUE(visibleNames().isEmpty());
    EXPECT_TRUE(screen->findChild<QLabel*>("inventoryNoMatch")->isVisible());
    search->clear();

    // The backfilled item "bebidas" comes first, then " Bebidas" trimmed; the
    // filter "Bebidas" passes "bebidas", not " Bebidas".
    auto* category = screen->findChild<QComboBox*>("inventoryCategoryFilter");
    QStringList options;
    for (int i = 0; i < category->count(); ++i) options << category->itemText(i);
    EXPECT_EQ(options, (QStringList{"Categoría: Todas", "bebidas", "Bebidas"}));
    category->setCurrentIndex(2);
    // Qt emits activated only when the user picks an item, not when the index is set from code, so
    // the test emits it itself.
    emit category->activated(2);
    EXPECT_EQ(visibleNames(), QStringList{"Agua"});
    auto* clear = screen->findChild<QPushButton*>("inventoryClearFilters");
    EXPECT_TRUE(clear->isVisible());
    auto* tags = screen->findChild<QComboBox*>("inventoryTagFilter");
    // Entry 0 stands for all tags, so the first real tag is at 1, shown with a hash sign in front.
    EXPECT_EQ(tags->itemText(1), "#Oferta");
    QTest::mouseClick(clear, Qt::LeftButton);
    EXPECT_EQ(visibleNames().size(), 5);
    EXPECT_FALSE(clear->isVisible());
}

TEST_F(InventoryScreenTest, DeletionsOneLinkedToARefusingShopAndThreeAtOnce) {
    test::FakeWooServer shop;
    // Every write to the shop is answered with error 500, so the deletion of the linked product
    // succeeds only locally.
    shop.refuseWrites(500, R"({"message":"caído"})");
    connectShop(shop);
    // Lists the paths of the DELETE requests the fake shop received, which shows both how many
    // there were and for which product.
    const auto wooDeletes = [&shop] {
        QStringList paths;
        for (const auto& r : shop.requests("DELETE")) paths << QString::fromStdString(r.path);
        return paths;
    };
    data::Product linked = put("Fernet 750");
    // This id is what ends up in the request path, /products/4711. The other three products have
    // none.
    linked.wooCommerceId = "4711";
    db().write([&] { data::products(db()).put(linked); });
    const data::Product a = put("A"), b = put("B"), c = put("C");
    logIn();
    open();

    clickAction(linked, "eliminar");
    auto* ask = waitDialog("productDeleteDialog");
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(ask->findChild<QLabel*>("productDeleteText")->text(),
              "¿Estás seguro de que deseas eliminar \"Fernet 750\"? Esta acción no se puede deshacer.");
    click(ask, "productDeleteConfirm");
    // The message reports success although the shop refused, because the local deletion does not
    // depend on the shop's answer.
    EXPECT_TRUE(waitSnack("Producto \"Fernet 750\" eliminado."));
    EXPECT_EQ(wooDeletes(), QStringList{"/wp-json/wc/v3/products/4711"});
    // The record stays in the store with its flag set, so it can still be read here while the list
    // drops from four products to three.
    EXPECT_TRUE(stored(linked.id).isDeleted);
    EXPECT_TRUE(QTest::qWaitFor([&] { return screen->productModel()->totalCount() == 3; }));

    // Long press selects one; taps add the others.
    screen->longPressProduct(screen->productModel()->rowOf(a.id));
    // Once selection mode is on, a tap selects instead of opening the product. These two calls
    // take a row, whereas toggleProductSelection takes a product id.
    screen->tapProduct(screen->productModel()->rowOf(b.id));
    screen->toggleProductSelection(c.id);
    EXPECT_EQ(screen->findChild<QLabel*>("inventoryTitle")->text(), "3 productos seleccionados");
    click(screen, "inventoryDeleteSelected");
    auto* bulk = waitDialog("productsBulkDeleteDialog");
    ASSERT_NE(bulk, nullptr);
    // The button repeats the size of the selection, a last check before the three are deleted.
    EXPECT_EQ(bulk->findChild<QAbstractButton*>("productsBulkDeleteConfirm")->text(), "Eliminar (3)");
    click(bulk, "productsBulkDeleteConfirm");
    EXPECT_TRUE(waitSnack("3 productos eliminados."));
    EXPECT_FALSE(screen->selectionMode());
    for (const auto& p : {a, b, c}) EXPECT_TRUE(stored(p.id).isDeleted);
    // WooCommerce copies are not touched by a mass deletion.
    EXPECT_EQ(wooDeletes().size(), 1);
}

TEST_F(InventoryScreenTest, WooImportOnlyOnceInstalledAndReportsItsResult) {
    test::FakeWooServer shop;
    for (int id : {11, 12, 13})
        shop.addProduct(QJsonObject{{"id", id}, {"name", QStringLiteral("Vino %1").arg(id)}, {"price", "900"}});
    connectShop(shop);
    logIn();
    open();
    EXPECT_TRUE(screen->findChild<QToolButton*>("inventoryWooSync")->isVisible());
    // Calls the flow directly and waits for its future, so the message is already there when it is
    // read on the next line.
    test::await(screen->syncInventoryFromWoo());
    EXPECT_EQ(snackText(), "Sincronización completa. Productos importados/actualizados: 3");
    // The first page now fails with 503. The message must name both the status and the page, here
    // 503 and 1.
    shop.failPage(1, 503, R"({"message":"La tienda no responde"})");
    test::await(screen->syncInventoryFromWoo());
    EXPECT_EQ(snackText(), "Error al sincronizar: WooCommerce respondió con el error 503 en la página 1.");
}

TEST_F(InventoryScreenTest, TaxonomyTabs) {
    // These products carry the category and the brand only as text; their taxonomy entries are not
    // created by the test. "Congelados" is the one entry added by hand, and it has no products.
    for (int i = 0; i < 3; ++i) put(QStringLiteral("Leche %1").arg(i), 10, QString("Lácteos"));
    put("Tinto", 10, std::nullopt, QString("Vino"));
    auto& repo = scope->get<inventory::TaxonomyProviders>().repository();
    repo.ensureTaxonomyItem("category", "Congelados");
    logIn();
    open();
    screen->selectSection(1);
    reload();
    auto* model = screen->taxonomyModel();
    // "Congelados" and "Lácteos", in alphabetical order, so row 0 has no products and row 1 has
    // three.
    ASSERT_EQ(model->rowCount(), 2);
    EXPECT_EQ(model->itemAt(0).name, "Congelados");
    EXPECT_FALSE(model->showsView(0));  // no products
    EXPECT_TRUE(model->showsView(1));
    EXPECT_EQ(model->countAt(1), 3);

    // The search folds accents through the stored folded name.
    QTest::keyClicks(screen->findChild<QLineEdit*>("taxonomySearch"), "lacteos");
    ASSERT_EQ(model->rowCount(), 1);
    EXPECT_EQ(model->itemAt(0).name, "Lácteos");

    // Deleting warns about the three products.
    const QRect card = screen->taxonomyCardRect("Lácteos");
    // Edit, delete and view are painted on the card, so the delegate says where each one is.
    QTest::mouseClick(screen->taxonomyList()->viewport(), Qt::LeftButton, {},
                      TaxonomyCardDelegate::deleteRect(card).center());
    auto* ask = waitDialog("taxonomyDeleteDialog");
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(ask->findChild<QLabel*>("taxonomyDeleteLinked")->text(),
              "Hay 3 producto(s) asignados a esta Categoría. Se desvincularán automáticamente, pero los productos no "
              "se borrarán.");
    click(ask, "taxonomyDeleteCancel");
    QTest::qWait(1);
    // Cancelling must leave both categories in the store.
    EXPECT_EQ(repo.taxonomyItemsOfType("category").size(), 2u);

    // "Eliminar" on an unused category takes it away.
    screen->findChild<QLineEdit*>("taxonomySearch")->clear();
    // The card for "Congelados" must be back in the list before its rectangle can be asked for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->rowCount() == 2; }));
    QTest::mouseClick(screen->taxonomyList()->viewport(), Qt::LeftButton, {},
                      TaxonomyCardDelegate::deleteRect(screen->taxonomyCardRect("Congelados")).center());
    ask = waitDialog("taxonomyDeleteDialog");
    ASSERT_NE(ask, nullptr);
    click(ask, "taxonomyDeleteConfirm");
    EXPECT_TRUE(waitSnack("Categoría \"Congelados\" eliminada."));
    ASSERT_EQ(repo.taxonomyItemsOfType("category").size(), 1u);
    EXPECT_EQ(repo.taxonomyItemsOfType("category").front().name, "Lácteos");
    // The search is typed again so that there is a text for "Ver" to clear, which is checked
    // further down.
    QTest::keyClicks(screen->findChild<QLineEdit*>("taxonomySearch"), "lacteos");

    // "Ver" shows the products of the category.
    QTest::mouseClick(screen->taxonomyList()->viewport(), Qt::LeftButton, {},
                      TaxonomyCardDelegate::viewRect(screen->taxonomyCardRect("Lácteos"), true).center());
    // "Ver" changes to the products section, sets the category filter and leaves only the three
    // products of "Lácteos".
    EXPECT_EQ(screen->selectedSection(), 0);
    EXPECT_EQ(screen->filters().categoryFilter, "Lácteos");
    EXPECT_EQ(screen->productModel()->rowCount(), 3);
    EXPECT_TRUE(screen->taxonomySearchText().isEmpty());

    // A brand next to a similar one asks first; "Usar" creates nothing.
    screen->selectSection(2);
    // Both rounds type "Vinos" while "Vino" exists. The first answer keeps the existing brand, the
    // second creates the new one, so the order decides what each round finds and there are two
    // brands at the end.
    for (const char* answer : {"taxonomySimilarUse", "taxonomySimilarCreate"}) {
        click(screen, "taxonomyNewItem");
        auto* form = waitDialog("taxonomyNewDialog");
        ASSERT_NE(form, nullptr);
        auto* name = form->findChild<QLineEdit*>("taxonomyNewName");
        name->setText("Vinos");
        // Saved by the button once, by Enter in the name field the other time.
        if (QString::fromLatin1(answer) == "taxonomySimilarUse") click(form, "taxonomyNewSave");
        else QTest::keyClick(name, Qt::Key_Return);
        // The form must still hold the typed name while the question is open.
        EXPECT_EQ(name->text(), "Vinos");
        auto* similar = waitDialog("taxonomySimilarDialog");
        ASSERT_NE(similar, nullptr);
        EXPECT_EQ(similar->findChild<QLabel*>("taxonomySimilarDialogTitle")->text(), "Elemento Similar Existente");
        EXPECT_EQ(similar->findChild<QLabel*>("taxonomySimilarText")->text(),
                  "Ya existe \"Marca\" con un nombre similar: \"Vino\".\n\n¿Deseas crear \"Vinos\" de todas formas?");
        click(similar, answer);
        // The form closes after either answer. Waiting until it is gone keeps the next round from
        // finding the old form under the same name.
        EXPECT_TRUE(QTest::qWaitFor([&] { return host.findChild<QDialog*>("taxonomyNewDialog") == nullptr; }));
    }
    EXPECT_TRUE(waitSnack("¡Marca creada exitosamente!"));
    EXPECT_EQ(repo.taxonomyItemsOfType("brand").size(), 2u);

    // The card's pencil renames the brand where it is stored.
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->taxonomyCardRect("Vinos").isValid(); }));
    QTest::mouseClick(screen->taxonomyList()->viewport(), Qt::LeftButton, {},
                      TaxonomyCardDelegate::editRect(screen->taxonomyCardRect("Vinos")).center());
    auto* edit = waitDialog("taxonomyEditDialog");
    ASSERT_NE(edit, nullptr);
    auto* newName = edit->findChild<QLineEdit*>("taxonomyEditName");
    EXPECT_EQ(newName->text(), "Vinos");
    newName->setText("Vinos Finos");
    click(edit, "taxonomyEditSave");
    EXPECT_TRUE(waitSnack("¡Marca actualizada con éxito!"));
    // The renamed brand is looked for in the repository, not on the card. The count after it stays
    // at 2, which shows that the entry was changed and not added again.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (const auto& b : repo.taxonomyItemsOfType("brand"))
            if (b.name == "Vinos Finos") return true;
        return false;
    }));
    EXPECT_EQ(repo.taxonomyItemsOfType("brand").size(), 2u);

    // Without "inventory.manage" nothing is edited or deleted, even when asked.
    logIn("VENDEDOR");
    // The screen stays open across the change of user, so the new permissions have to reach it
    // before they are checked.
    QTest::qWait(1);
    reload();
    EXPECT_FALSE(screen->taxonomyModel()->canManage());
    // The flow is called directly, past the buttons. It must finish by itself without opening a
    // dialog, or this wait would hang on an answer nobody gives.
    test::await(screen->deleteTaxonomyItemFlow(repo.taxonomyItemsOfType("brand").front()));
    EXPECT_EQ(host.findChild<QDialog*>("taxonomyDeleteDialog"), nullptr);
    EXPECT_EQ(repo.taxonomyItemsOfType("brand").size(), 2u);
}

TEST_F(InventoryScreenTest, VariantsDialog) {
    // The first variant has no price of its own and must show the product's 1500; the second keeps
    // its 1800.5.
    const data::Product shirt = withVariants(put("Remera"), {{4, {}}, {6, 1800.5}});
    logIn();
    open();
    clickAction(shirt, "variantes");
    auto* d = waitDialog("productVariantsDialog");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->findChild<QLabel*>("productVariantsSummary")->text(), "2 variantes • Stock total: 10.0 Unidad");
    // The labels share one object name, so they are told apart by their order, which is that of
    // the variants.
    auto prices = d->findChildren<QLabel*>("variantPrice");
    ASSERT_EQ(prices.size(), 2);
    EXPECT_EQ(prices[0]->text(), "$1500.00");  // the product's price
    EXPECT_EQ(prices[1]->text(), "$1800.50");
    EXPECT_NE(d->findChild<QPushButton*>("productVariantsEdit"), nullptr);
    // Reaches the editor through the opener the catalog registered in SetUp.
    click(d, "productVariantsEdit");
    EXPECT_TRUE(QTest::qWaitFor([&] { return host.findChild<catalog::ui::ProductFormScreen*>() != nullptr; }));
}

TEST_F(InventoryScreenTest, StockAdjustment) {
    const data::Product yerba = put("Yerba", 10);
    const data::Product shirt = withVariants(put("Remera"), {{4, {}}, {6, {}}});
    logIn();
    open();

    clickAction(yerba, "ajustar");
    auto* d = waitDialog<StockAdjustmentDialog>("stockAdjustDialog");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->currentStockLabel()->text(), "Stock actual: 10.0 Unidad");
    // The dialog starts as an exit, with breakage as its reason.
    EXPECT_EQ(d->reasonBox()->currentText(), "Merma: Rotura / Dañado");
    // Confirmed without typing anything: the quantity starts at 1 and counts as an exit, so 10
    // becomes 9 and the message shows -1.0.
    click(d, "stockAdjustConfirm");
    EXPECT_TRUE(waitSnack("¡Stock ajustado! Movimiento asentado: Merma: Rotura / Dañado (-1.0)"));
    EXPECT_EQ(stored(yerba.id).stock, 9);

    // The product is read again because the test's copy still says 10.
    d = showStockAdjustmentDialog(*scope, screen, stored(yerba.id));
    click(d, "stockAdjustEntry");
    // Changing the kind replaces a reason that does not belong to it, and changing back restores
    // the exit's default.
    EXPECT_EQ(d->reasonBox()->currentText(), "Ajuste por Conteo Físico (Sobrante)");
    click(d, "stockAdjustExit");
    EXPECT_EQ(d->reason(), "Merma: Rotura / Dañado");
    // Zero does nothing and keeps the dialog.
    d->quantityEdit()->setText("0");
    click(d, "stockAdjustConfirm");
    EXPECT_TRUE(d->isVisible());
    click(d, "stockAdjustEntry");
    // A comma works as the decimal mark. Entered as an entry, 2.5 on top of 9 gives 11.5.
    d->quantityEdit()->setText("2,5");
    click(d, "stockAdjustConfirm");
    EXPECT_TRUE(waitSnack("¡Stock ajustado! Movimiento asentado: Ajuste por Conteo Físico (Sobrante) (2.5)"));
    EXPECT_EQ(stored(yerba.id).stock, 11.5);

    // A product with variants adjusts the chosen variant.
    auto* v = showStockAdjustmentDialog(*scope, screen, shirt);
    // The box for choosing a variant must exist here, and the first variant is chosen at the
    // start, which is why the label says 4.0.
    ASSERT_NE(v->variantBox(), nullptr);
    EXPECT_EQ(v->currentStockLabel()->text(), "Stock actual: 4.0 Unidad");
    v->variantBox()->setCurrentIndex(1);
    EXPECT_EQ(v->currentStockLabel()->text(), "Stock actual: 6.0 Unidad");
    // An exit of 2 from the second variant takes it from 6 to 4. The product's effective stock is
    // then 4 + 4 = 8, the sum of the variants and not its own stock field.
    v->quantityEdit()->setText("2");
    click(v, "stockAdjustConfirm");
    EXPECT_TRUE(QTest::qWaitFor([&] { return stored(shirt.id).effectiveStock() == 8; }));
    EXPECT_EQ((*stored(shirt.id).variants)[1].stock, 4);
}

TEST_F(InventoryScreenTest, LowStockListAndPurchaseHistory) {
    logIn();
    open();
    click(screen, "inventoryStockAlerts");
    LowStockScreen* low = nullptr;
    // The low-stock list is looked up by its type rather than by name, so it has its own wait. The
    // assignment inside the condition keeps the pointer for the rest of the test.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (low = host.findChild<LowStockScreen*>()) && low->isVisible(); }));
    ASSERT_NE(low, nullptr);
    EXPECT_TRUE(low->findChild<QLabel*>("lowStockAllGoodTitle")->isVisible());
    EXPECT_EQ(low->findChild<QLabel*>("lowStockAllGoodTitle")->text(), "¡Todo en orden!");

    // With a product minimum of 5, the variant with 7 is fine and the one with 4 is low, so only
    // "Talle 2" gets a chip.
    data::Product shirt = withVariants(put("Remera"), {{7, {}}, {4, {}}});
    shirt.minStock = 5;
    db().write([&] { data::products(db()).put(shirt); });
    put("Con stock", 50);
    // The low-stock list is already open and must follow the change without being reopened.
    reload();
    ASSERT_EQ(low->lowProducts().size(), 1u);
    EXPECT_EQ(low->banner()->text(), "Tienes 1 productos que necesitan reposición urgente.");
    const auto texts = LowStockScreen::cardTexts(low->lowProducts()[0]);
    EXPECT_EQ(texts.variantChips, QStringList{"Talle 2: 4.0 u. (mín 5.0)"});
    // The card adds up the variants, 7 + 4, and ignores the product's own stock.
    EXPECT_EQ(texts.stock, "Stock: 11.0");
    EXPECT_EQ(texts.minimum, "Mínimo: 5.0");
    low->openCard(0);
    EXPECT_NE(host.findChild<catalog::ui::ProductFormScreen*>(), nullptr);

    auto* history = showPurchaseHistoryDialog(*scope, screen, shirt);
    EXPECT_EQ(history->findChild<QLabel*>("purchaseHistoryEmpty")->text(),
              "Aún no hay compras registradas para este producto.");
    history->reject();

    // The order gets no receipt number, which the dialog shows as "S/N". The subtotal is stored on
    // the line and not worked out here: 12 units at 950 make 11400.
    data::PurchaseOrder o;
    o.date = Instant::fromLocal(2025, 3, 4, 9, 5);
    o.supplierName = "Distribuidora Sur";
    o.paymentMethod = "Contado";
    data::PurchaseItem line;
    line.productId = shirt.id;
    line.quantity = 12;
    line.costPrice = 950;
    line.subtotal = 11400;
    o.items.push_back(line);
    db().write([&] { data::purchaseOrders(db()).put(o); });
    // From the card's "historial", as the user opens it.
    clickAction(shirt, "historial");
    history = waitDialog("purchaseHistoryDialog");
    ASSERT_NE(history, nullptr);
    EXPECT_EQ(history->findChild<QLabel*>("purchaseDetails")->text(),
              "Fecha: 04/03/2025 09:05\nComprobante: S/N • Ingresaron: 12.0 un. • Costo: $950.00");
    EXPECT_EQ(history->findChild<QLabel*>("purchaseSubtotal")->text(), "$11400.00");
}

// Pictures: a local file, a missing one, an address on a fake server and
// one it does not have; a second list reads the address from the cache.
TEST_F(InventoryScreenTest, CardPictures) {
    QImage image(80, 60, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(file("foto.png")));
    // The same picture again, encoded in memory as the bytes the server will send.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    httplib::Server server;
    // Atomic because the handler counts on the server's thread while the test reads it on its own.
    std::atomic<int> served{0};
    server.Get("/foto.png", [&](const httplib::Request&, httplib::Response& res) {
        ++served;
        res.set_content(png.toStdString(), "image/png");
    });
    // Without keep-alive the server does not sit waiting on idle connections, which would delay
    // the end of the test.
    server.set_keep_alive_timeout(0);
    // The system picks a free port, so the address can only be put together after this call.
    const int port = server.bind_to_any_port("127.0.0.1");
    // Listening blocks, so it runs on a thread of its own, and the test goes on once the server
    // reports that it is running.
    std::thread thread([&] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);

    const QString cache = file("cache");
    QPixmap out;
    {
        // The inner block destroys this object before the second one opens the same folder, so
        // nothing kept in memory can help the second.
        CardImages images(cache);
        // A local file is answered at once, ready or broken. An address answers loading on the
        // first call, which also starts the download; the caller asks again later.
        EXPECT_EQ(images.picture(file("foto.png"), &out), CardImages::State::ready);
        EXPECT_FALSE(out.isNull());
        EXPECT_EQ(images.picture(file("no-existe.png"), nullptr), CardImages::State::broken);
        EXPECT_EQ(images.picture(base + "/foto.png", nullptr), CardImages::State::loading);
        images.picture(base + "/falta.png", nullptr);
        // Asking for a picture is also how its state is read, so the loop polls both addresses
        // until neither is loading.
        EXPECT_TRUE(QTest::qWaitFor([&] {
            return images.picture(base + "/foto.png", nullptr) != CardImages::State::loading &&
                   images.picture(base + "/falta.png", nullptr) != CardImages::State::loading;
        }));
        EXPECT_EQ(images.picture(base + "/foto.png", &out), CardImages::State::ready);
        // The server has no handler for this path, so the download fails and the picture counts as
        // broken.
        EXPECT_EQ(images.picture(base + "/falta.png", nullptr), CardImages::State::broken);
    }
    CardImages again(cache);
    again.picture(base + "/foto.png", nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return again.picture(base + "/foto.png", nullptr) == CardImages::State::ready; }));
    // The picture was ready in both objects but sent once, so the second one must have read it
    // from the cache folder.
    EXPECT_EQ(served.load(), 1);
    // Stopping the server ends the listening call, and only then can the thread be joined. A
    // std::thread destroyed without joining ends the whole program.
    server.stop();
    thread.join();
}

// The whole window: the menu entry and the home tile open the screen, and a
// card opens the editor.
class InventoryInShell : public test::GateFixture {};

TEST_F(InventoryInShell, ReachedFromTheMenuAndTheHomeTile) {
    // The registry is shared by the whole process, so modules left by another test are removed
    // before these are installed.
    app::ui::ModuleRegistry::instance().clear();
    dashboard::install();
    inventory::ui::install();
    // Needed for the last step, because the card opens the catalog's editor.
    catalog::ui::install();
    data::Product p;
    p.name = "Yerba";
    p.barcode = "1";
    p.companyId = "VERAVER_I";
    p.syncId = newId();
    db().write([&] { data::products(db()).put(p); });
    const data::User admin = addUser("Ana", "ana@kiosco.com", "clave", "1234");
    openApp();
    ASSERT_TRUE(waitPage(test::LoginScreen::Page::form));
    test::MainShell* shell = loginAs(admin);
    ASSERT_NE(shell, nullptr);
    QWidget* tile = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (tile = find<QWidget>("bkDashboardTile_inventory")) != nullptr; }));
    QTest::mouseClick(tile, Qt::LeftButton);
    auto* screen = qobject_cast<InventoryScreen*>(shell->moduleScreen());
    ASSERT_NE(screen, nullptr);

    // Leaves the inventory first; otherwise the menu entry would prove nothing, the screen being
    // already there.
    shell->selectModule(0);
    ASSERT_EQ(qobject_cast<InventoryScreen*>(shell->moduleScreen()), nullptr);
    auto* entry = shell->menu()->entry(3);
    ASSERT_NE(entry, nullptr);
    // The entry may be inside a closed group, and then the group has to be opened before the entry
    // can be clicked.
    if (!entry->isVisible()) QTest::mouseClick(shell->menu()->group("Catálogo"), Qt::LeftButton);
    QTest::mouseClick(entry, Qt::LeftButton);
    screen = qobject_cast<InventoryScreen*>(shell->moduleScreen());
    ASSERT_NE(screen, nullptr);
    // The shell built a new screen whose products may still be loading, and a card has no
    // rectangle until its row exists.
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->productModel()->rowCount() == 1; }));
    const QRect card = screen->productCardRect(p.id);
    QTest::mouseClick(screen->productList()->viewport(), Qt::LeftButton, {}, card.center());
    EXPECT_TRUE(QTest::qWaitFor([&] { return root->findChild<catalog::ui::ProductFormScreen*>() != nullptr; }));
}

TEST_F(InventoryScreenTest, CsvToolsAndBulkEditFromTheToolbar) {
    data::Product yerba = put("Yerba", 10);
    logIn("VENDEDOR");
    open();
    // A seller may take a backup, which only reads, but is offered neither the import nor the bulk
    // edit, which write.
    EXPECT_FALSE(screen->findChild<QToolButton*>("inventoryCsvImport")->isVisible());
    EXPECT_FALSE(screen->findChild<QToolButton*>("inventoryBulkEdit")->isVisible());
    EXPECT_TRUE(screen->findChild<QToolButton*>("inventoryCsvBackup")->isVisible());
    delete screen;
    logIn("ADMIN");
    open();
    QStringList entries;
    for (const auto& [code, text] : screen->menuEntries()) entries << text;
    EXPECT_TRUE(entries.contains("Importar CSV") && entries.contains("Exportar CSV") && entries.contains("Edición Masiva"));

    test::FileAnswers dialogs;
    const QString csv = file("lista.csv");
    QFile in(csv);
    ASSERT_TRUE(in.open(QIODevice::WriteOnly));
    // The headings are not the field names, so the mapping has to recognise them: PVP becomes the
    // price, Existencias the stock and EAN the barcode. The last row has no line break and must
    // still be imported.
    in.write("Producto;PVP;Existencias;EAN\r\nQueso;2500;4;Q1");
    in.close();
    QStringList savedTo;
    // Answers in place of the file dialogs. A question about opening gets the CSV; one about
    // saving gets the suggested name inside the test's folder, and that name is noted for the
    // checks below.
    dialogs.answer = [&](const test::FileAnswers::Question& q) {
        if (q.kind != test::FileAnswers::Question::Kind::save) return QStringList{csv};
        const QString name = QFileInfo(q.path).fileName();
        savedTo << name;
        return QStringList{file(name)};
    };
    click(screen, "inventoryCsvImport");
    auto* mapping = waitDialog("csvMappingDialog");
    ASSERT_NE(mapping, nullptr);
    // Saving the template must leave the mapping open, since the import goes on from the same
    // dialog.
    click(mapping, "csvMappingTemplate");
    EXPECT_TRUE(waitSnack("Plantilla guardada: abrila en Excel y pegá tus productos ahí."));
    EXPECT_TRUE(QFile::exists(file("plantilla_productos_korvat.csv")));
    EXPECT_EQ(mapping->findChild<QPushButton*>("csvMappingImport")->text(), "Importar (1)");
    // A QPointer turns null when the dialog is deleted, so the later check holds whether the
    // dialog was destroyed or only hidden.
    QPointer<QDialog> shown(mapping);
    click(mapping, "csvMappingImport");
    EXPECT_TRUE(waitSnack("¡Éxito! Se importaron 1 productos (1 nuevos, 0 actualizados)."));
    EXPECT_TRUE(QTest::qWaitFor([&] { return screen->productModel()->totalCount() == 2; }));
    EXPECT_TRUE(!shown || !shown->isVisible());
    // Found by its barcode, which also shows that the EAN column went to the right field.
    std::optional<data::Product> queso;
    for (const data::Product& p : data::products(db()).query().findAll())
        if (p.barcode == "Q1") queso = p;
    ASSERT_TRUE(queso.has_value());
    EXPECT_EQ(queso->name, "Queso");
    EXPECT_EQ(queso->price, 2500);
    EXPECT_EQ(queso->stock, 4);

    // Cancelling the mapping imports nothing.
    click(screen, "inventoryCsvImport");
    mapping = waitDialog("csvMappingDialog");
    ASSERT_NE(mapping, nullptr);
    shown = mapping;
    click(mapping, "csvMappingCancel");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !shown || !shown->isVisible(); }));
    QTest::qWait(1);
    // Still Yerba and Queso, the same two as after the first import.
    EXPECT_EQ(data::products(db()).count(), 2u);

    click(screen, "inventoryCsvBackup");
    EXPECT_TRUE(waitSnack("¡Backup guardado con éxito!"));
    // The template and the backup are the two files saved so far, so the backup is the second
    // name.
    ASSERT_EQ(savedTo.size(), 2);
    EXPECT_TRUE(savedTo[1].startsWith("Backup_Inventario_"));

    click(screen, "inventoryBulkEdit");
    auto* bulk = host.findChild<BulkEditScreen*>();
    ASSERT_NE(bulk, nullptr);
    const auto& order = bulk->state();
    // The table has its own order, so the row is found through the product's id instead of being
    // assumed.
    int row = -1;
    for (int i = 0; i < order.size(); ++i)
        if (order.product(i).id == yerba.id) row = i;
    ASSERT_GE(row, 0);
    // The new stock is given as text, as a cell would pass it, and reaches the store only when the
    // save button is clicked.
    bulk->state().setStockText(row, "7");
    click(bulk, "bulkEditSave");
    EXPECT_TRUE(waitSnack("¡Actualización masiva exitosa!"));
    EXPECT_EQ(stored(yerba.id).stock, 7);
}


// A card's "Imprimir Etiquetas" and the toolbar's "Exportar Catálogo PDF"
// open their dialogs, and what the user asks there is printed or shared: a
// one-character code's labels read back at 203 dpi.
TEST_F(InventoryScreenTest, LabelsAndCatalogueFromTheirButtons) {
    // Catches what would be printed or shared, so it must exist before the first button is
    // clicked.
    test::RecordingPrints outputs;
    data::Product tornillo = put("Tornillo", 10);
    tornillo.barcode = "X";
    db().write([&] { data::products(db()).put(tornillo); });
    logIn();
    open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->productModel()->rowCount() == 1; }));

    clickAction(tornillo, "etiquetas");
    auto* labels = waitDialog("productLabelDialog");
    ASSERT_NE(labels, nullptr);
    auto* quantity = labels->findChild<QLineEdit*>("productLabelQuantity");
    // The field already holds a quantity, and typing without clearing it would add the digit to
    // that one.
    quantity->clear();
    QTest::keyClicks(quantity, "2");
    click(labels, "productLabelGenerate");
    ASSERT_TRUE(QTest::qWaitFor([&] { return outputs.printed.size() == 1; }));
    EXPECT_EQ(outputs.printed[0].name, "Etiquetas_X");
    // Each label carries the product's name, so two labels mean the name occurs twice.
    EXPECT_EQ(test::pdfText(outputs.printed[0].pdf).count("Tornillo"), 2);
    EXPECT_EQ(test::readCodes(test::renderPage(outputs.printed[0].pdf, 0, 203)), QStringList{"X"});

    click(screen, "inventoryCatalogue");
    auto* catalogue = waitDialog("catalogOptionsDialog");
    ASSERT_NE(catalogue, nullptr);
    // The design chosen here goes into the file name as "list", after "Todas" for the category
    // left unchanged.
    click(catalogue, "catalogDesignList");
    click(catalogue, "catalogGenerate");
    ASSERT_TRUE(QTest::qWaitFor([&] { return outputs.shared.size() == 1; }));
    EXPECT_TRUE(outputs.shared[0].name.startsWith("Catalogo_Todas_list_")) << outputs.shared[0].name.toStdString();
    EXPECT_TRUE(test::pdfText(outputs.shared[0].pdf).contains("Tornillo"));
}

// A shop that charges no VAT gets no rate column in the bulk edit, and one
// whose condition changes while the page is open sees it follow.
TEST_F(InventoryScreenTest, BulkEditShowsTheVatRateOnlyToAShopThatChargesIt) {
    data::Product oil = put("Aceite", 4.5);
    oil.price = 8900.5;
    oil.vatRate = 10.5;
    db().write([&] { data::products(db()).put(oil); });
    logIn("ADMIN");
    auto& profiles = scope->get<app::BusinessProfileProviders>();
    // Saves the condition through a repository of its own, which the provider does not notice. The
    // provider is therefore invalidated, and the wait makes sure the new profile has loaded before
    // the caller goes on.
    const auto setCondition = [&](const QString& condition) {
        app::BusinessProfileRepository repo(db(), system::SecretBox::instance());
        data::BusinessProfile profile = repo.businessProfileOrDefault();
        profile.vatCondition = condition;
        repo.saveBusinessProfile(profile);
        profiles.profile.invalidate();
        test::await(profiles.profile.future());
    };
    // Hidden columns stay in the model, so only those the table really shows are listed, by their
    // headings.
    const auto shownColumns = [](QTableView* table) {
        QStringList out;
        for (int c = 0; c < table->model()->columnCount(); ++c)
            if (!table->isColumnHidden(c)) out << table->model()->headerData(c, Qt::Horizontal).toString();
        return out;
    };
    const QStringList withVat{"Producto", "Precio Base", "IVA %", "Stock"};
    const QStringList withoutVat{"Producto", "Precio Base", "Stock"};
    // The case that charges VAT comes last; it is also the one that changes its condition while
    // the page is open.
    const struct {
        const char* condition;
        QStringList columns;
    } cases[] = {{"Monotributo", withoutVat}, {"Exento", withoutVat}, {"Responsable Inscripto", withVat}};
    host.resize(1366, 768);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.condition);
        setCondition(c.condition);
        // Read from the store in each round, in the shared, unchangeable list the bulk edit takes.
        auto products = std::make_shared<const std::vector<data::Product>>(std::vector{stored(oil.id)});
        BulkEditScreen* bulk = openBulkEditScreen(*scope, &host, products);
        ASSERT_NE(bulk, nullptr);
        auto* table = bulk->findChild<QTableView*>("bulkEditTable");
        EXPECT_EQ(shownColumns(table), c.columns);
        // The shown columns fill the row, also once the window is resized.
        const auto filled = [&] {
            // The widths of the shown columns must add up to the viewport exactly, with neither a
            // gap nor a scroll bar's worth too much.
            int width = 0;
            for (int col = 0; col < table->model()->columnCount(); ++col)
                if (!table->isColumnHidden(col)) width += table->columnWidth(col);
            return width == table->viewport()->width();
        };
        EXPECT_TRUE(QTest::qWaitFor(filled));
        // The row is already filled before the resize takes effect, so the wait also asks for a
        // changed width. Without that it would pass at once on the old layout.
        const int before = table->viewport()->width();
        host.resize(1100, 700);
        EXPECT_TRUE(QTest::qWaitFor([&] { return table->viewport()->width() != before && filled(); }));
        host.resize(1366, 768);
        EXPECT_EQ(table->model()->index(0, 1).data().toString(), "$8900.50");
        // The index is the model's, which counts the VAT column even when it is hidden, so the
        // stock is column 3 in every case.
        EXPECT_EQ(table->model()->index(0, 3).data().toString(), "4.5 Unidad");
        // Only a page that shows the rate can lose it, so just the last case switches the
        // condition and waits for the column to disappear without reopening.
        if (c.columns == withVat) {
            setCondition("Monotributo");
            EXPECT_TRUE(QTest::qWaitFor([&] { return shownColumns(table) == withoutVat; }));
        }
        // Removed before the next round, which opens its own page in the same host.
        delete bulk;
    }
}

// Names from a web store or a CSV with markup in them: the cards, the
// variants and purchase dialogs and the stock adjustment show them as typed.
TEST_F(InventoryScreenTest, NamesWithMarkupShowAsTyped) {
    // Supplies names with markup in them and is later handed to the check, which looks for them in
    // what is on screen.
    test::HostileText hostile;
    data::Product shirt = withVariants(put(hostile.name("Remera")), {{4, {}}, {6, 1800.5}});
    (*shirt.variants)[0].name = hostile.name("Talle S");
    // The variant's name was changed on the copy, so the product is stored once more before the
    // screen opens.
    db().write([&] { data::products(db()).put(shirt); });
    data::PurchaseOrder o;
    o.date = Instant::fromLocal(2025, 3, 4, 9, 5);
    o.supplierName = hostile.name("Distribuidora");
    data::PurchaseItem line;
    line.productId = shirt.id;
    line.quantity = 2;
    line.subtotal = 100;
    o.items.push_back(line);
    db().write([&] { data::purchaseOrders(db()).put(o); });
    logIn();
    open();
    test::everyShownAsPlainText(hostile, true);  // the cards paint their names

    clickAction(shirt, "variantes");
    auto* variants = waitDialog("productVariantsDialog");
    ASSERT_NE(variants, nullptr);
    test::everyShownAsPlainText(hostile);
    // Each dialog is closed before the next one opens, so a failing check points to the dialog
    // just shown.
    variants->reject();

    // Opened with the stored product, so the names come from the database as they would in use.
    auto* adjust = showStockAdjustmentDialog(*scope, screen, stored(shirt.id));
    ASSERT_NE(adjust, nullptr);
    test::everyShownAsPlainText(hostile);
    adjust->reject();

    auto* history = showPurchaseHistoryDialog(*scope, screen, stored(shirt.id));
    // The lines of the history may arrive after the dialog opens. Checking earlier would look at a
    // dialog that does not show the supplier yet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return history->findChild<QLabel*>("purchaseDetails") != nullptr; }));
    test::everyShownAsPlainText(hostile);
    history->reject();
}

}  // namespace
