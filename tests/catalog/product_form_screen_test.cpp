// The product editor page over a real store: its two layouts, the VAT
// panel, the descriptions, the save with its checks, the similar-name
// dialog, the duplicate barcode, the pushes after a save, and the way in
// from the sale screen's "+".

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QApplication>
#include <QScrollBar>
#include <QScrollArea>
#include <QTextBrowser>

#include "app/ui/screen_guides.h"
#include "app/permissions.h"
#include "app/session.h"
#include "app/ui/registries.h"
#include "app/ui/snack_bar.h"
#include "inventory/taxonomy_repository.h"
#include "catalog/ui/product_form_screen.h"
#include "catalog/ui/product_sections.h"
#include "catalog/ui/sales_channels_card.h"
#include "platform/system/url_launcher.h"
#include <QUrlQuery>
#include "catalog/ai_description.h"
#include "app/business_profile_repository.h"
#include "support/fake_gemini_server.h"
#include "support/file_answers.h"
#include "platform/system/secret_box.h"
#include "platform/system/paths.h"
#include <QDir>
#include <QImage>
#include <QToolButton>
#include "catalog/ui/suggestion_text_field.h"
#include "data/database_service.h"
#include "data/records.h"
#include "inventory/product_repository.h"
#include "inventory/stock_movement_recorder.h"
#include "inventory/stock_reasons.h"
#include "platform/core/ids.h"
#include "platform/core/numbers.h"
#include "platform/prefs/preferences.h"
#include "pos/ui/pos_screen.h"
#include "support/await.h"
#include "support/store_faults.h"
#include "support/store_test.h"
#include "support/snacks.h"

using namespace bk;
using namespace bk::catalog;
using namespace bk::catalog::ui;

namespace {

class ProductFormScreenTest : public test::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        auto& hooks = scope.get<ProductPushHooks>();
        hooks.pushProductToWoo = [this](data::Product p) -> QCoro::Task<void> {
            wooPushes.push_back(p);
            co_return;
        };
        hooks.pushMarketplaceListing = [this](data::Product p) -> QCoro::Task<void> {
            marketPushes.push_back(p);
            co_return;
        };
    }
    void TearDown() override {
        screen.reset();
        pos.reset();
        // The scope's repositories (and a backfill still running) go before the store.
        scopeHolder.reset();
        app::ui::setProductFormOpener(nullptr);
        QTest::qWait(1);
        StoreTest::TearDown();
    }

    void logIn(const QString& role) {
        if (users.count(role)) {
            scope.get<app::Session>().setSessionUser(users[role]);
            test::await(scope.get<app::PermissionProviders>().permissionSet.future());
            return;
        }
        data::User user;
        user.name = role;
        user.email = role.toLower() + "@kiosco.com";
        user.pinCode = "x";
        user.role = role;
        user.companyId = "VERAVER_I";
        db().write([&] { data::users(db()).put(user); });
        users[role] = user;
        scope.get<app::Session>().setSessionUser(user);
        test::await(scope.get<app::PermissionProviders>().permissionSet.future());
    }
    data::Product storeProduct(const QString& name, const QString& barcode) {
        data::Product p;
        p.name = name;
        p.barcode = barcode;
        p.price = 100;
        p.companyId = "VERAVER_I";
        p.syncId = newId();
        db().write([&] { data::products(db()).put(p); });
        return p;
    }
    void shopCondition(const QString& condition) {
        app::BusinessProfileRepository repo(data::database(), system::SecretBox::instance());
        data::BusinessProfile profile = repo.businessProfileOrDefault();
        profile.vatCondition = condition;
        repo.saveBusinessProfile(profile);
        scope.get<app::BusinessProfileProviders>().profile.invalidate();
        test::await(scope.get<app::BusinessProfileProviders>().profile.future());
    }
    // The texts of the page's labels the user can see.
    QStringList visibleTexts() {
        QStringList out;
        for (auto* l : screen->findChildren<QLabel*>())
            if (l->isVisible()) out << l->text();
        return out;
    }
    QDialog* discardDialog() {
        QDialog* d = nullptr;
        (void)QTest::qWaitFor([&] { return (d = screen->findChild<QDialog*>("productDiscardDialog")) && d->isVisible(); }, 3000);
        return d && d->isVisible() ? d : nullptr;
    }
    void back() { QTest::mouseClick(screen->findChild<QToolButton*>("productFormBack"), Qt::LeftButton); }
    void taxonomy(const QString& kind, const QString& name) {
        scope.get<inventory::TaxonomyProviders>().repository().ensureTaxonomyItem(kind, name);
    }
    void open(std::optional<data::Product> product = std::nullopt, QSize size = QSize(900, 700)) {
        screen = std::make_unique<ProductFormScreen>(scope, std::move(product));
        screen->resize(size);
        screen->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
    }
    QLineEdit* field(const char* name) { return screen->findChild<QLineEdit*>(name); }
    void type(const char* name, const QString& text) {
        auto* edit = field(name);
        edit->clear();
        QTest::keyClicks(edit, text);
    }
    QPushButton* button(QWidget* in, const char* name) { return in->findChild<QPushButton*>(name); }
    QString snackText() {
        return test::lastSnack();
    }
    QDialog* similarDialog() {
        QDialog* d = nullptr;
        (void)QTest::qWaitFor([&] { return (d = screen->findChild<QDialog*>("similarNameDialog")) && d->isVisible(); }, 3000);
        return d && d->isVisible() ? d : nullptr;
    }
    std::vector<data::Product> products() { return data::products(db()).query().findAll(); }
    void save() { QTest::mouseClick(button(screen.get(), "productSave"), Qt::LeftButton); }

    std::map<QString, data::User> users;
    std::unique_ptr<state::AppScope> scopeHolder = std::make_unique<state::AppScope>();
    state::AppScope& scope = *scopeHolder;
    std::unique_ptr<ProductFormScreen> screen;
    std::unique_ptr<pos::ui::PosScreen> pos;
    std::vector<data::Product> wooPushes;
    std::vector<data::Product> marketPushes;
};

TEST_F(ProductFormScreenTest, LayoutVatPanelAndDescriptionsOfANewProduct) {
    logIn("ADMIN");
    shopCondition("Responsable Inscripto");
    ASSERT_NO_FATAL_FAILURE(open(std::nullopt, QSize(599, 800)));
    EXPECT_NE(screen->findChild<app::ui::ScreenGuideButton*>(), nullptr);  // the tour on request
    EXPECT_EQ(screen->findChild<QLabel*>("productFormTitle")->text(), "Agregar Nuevo Producto");
    EXPECT_EQ(button(screen.get(), "productSave")->text(), "Guardar Producto");
    auto* stock = field("productStock");
    auto* minStock = field("productMinStock");
    EXPECT_TRUE(screen->isCompact());
    EXPECT_GT(minStock->mapTo(screen.get(), QPoint()).y(), stock->mapTo(screen.get(), QPoint()).y());
    screen->resize(600, 800);
    QTest::qWait(20);
    EXPECT_FALSE(screen->isCompact());
    EXPECT_EQ(minStock->mapTo(screen.get(), QPoint()).y(), stock->mapTo(screen.get(), QPoint()).y());

    // VAT summary: hidden for no price, then the split of 1210 at 21%.
    auto* summary = screen->findChild<QWidget*>("vatSummary");
    EXPECT_FALSE(summary->isVisible());
    type("productPrice", "1210");
    EXPECT_TRUE(summary->isVisible());
    EXPECT_EQ(screen->findChild<QLabel*>("vatFinalValue")->text(), "$1210.00");
    EXPECT_EQ(screen->findChild<QLabel*>("vatNetValue")->text(), "$1000.00");
    EXPECT_EQ(screen->findChild<QLabel*>("vatAmountLabel")->text(), "IVA 21%");
    EXPECT_EQ(screen->findChild<QLabel*>("vatAmountValue")->text(), "$210.00");
    auto* rates = screen->findChild<QComboBox*>("productVatRate");
    rates->setCurrentIndex(5);
    emit rates->activated(5);
    EXPECT_EQ(screen->findChild<QLabel*>("vatAmountLabel")->text(), "IVA (Exento)");
    EXPECT_EQ(screen->findChild<QLabel*>("vatAmountValue")->text(), "$0.00");
    type("productPrice", "0");
    EXPECT_FALSE(summary->isVisible());

    // Both descriptions open in preview; blanks read "Sin descripción".
    auto* shortBox = screen->findChild<DescriptionBox*>("shortDescriptionBox");
    EXPECT_FALSE(shortBox->codeMode());
    shortBox->setText("   \n  ");
    EXPECT_EQ(shortBox->previewText(), "Sin descripción");
    shortBox->setText("<p>Yerba <strong>suave</strong></p><img src=\"file:///etc/passwd\">");
    EXPECT_EQ(shortBox->previewText().trimmed().left(11), "Yerba suave");
    // The preview never reads what the HTML points at.
    auto* preview = shortBox->findChild<QTextBrowser*>("shortDescriptionBoxPreview");
    QFile outside(file("foto.png"));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.write("not really a picture");
    outside.close();
    EXPECT_TRUE(preview->document()->resource(QTextDocument::ImageResource, QUrl::fromLocalFile(file("foto.png"))).isNull());

    // The guide targets of the new-product page.
    auto& guides = app::ui::GuideTargetRegistry::instance();
    const auto targets = guides.targets(kProductGuideId);
    ASSERT_EQ(targets.size(), 4u);
    EXPECT_EQ(targets[0].widget(), field("productName"));
    EXPECT_EQ(targets[3].widget(), button(screen.get(), "productSave"));
}

TEST_F(ProductFormScreenTest, LoadedProductShowsItsValuesAndAForeignRate) {
    logIn("VENDEDOR");  // no "inventory.cost": the cost field is gone
    data::Product p = storeProduct("Vino Tinto Malbec de la Casa con un nombre muy largo para el título", "779001");
    p.vatRate = 12;
    p.stock = 12;
    p.price = 1500;
    p.unitOfMeasure = "Caja";
    ASSERT_NO_FATAL_FAILURE(open(p));
    EXPECT_TRUE(screen->findChild<QLabel*>("productFormTitle")->toolTip().startsWith("Editar Producto: Vino Tinto"));
    EXPECT_EQ(screen->findChild<app::ui::ScreenGuideButton*>(), nullptr);  // no tour for an existing product
    EXPECT_EQ(field("productPrice")->text(), "1500.0");
    EXPECT_EQ(field("productStock")->text(), "12");
    EXPECT_FALSE(field("productCost")->isVisible());
    auto* rates = screen->findChild<QComboBox*>("productVatRate");
    EXPECT_EQ(rates->count(), 7);
    EXPECT_EQ(rates->currentText(), "12.0%");
    auto* units = screen->findChild<QComboBox*>("productUnit");
    EXPECT_EQ(units->count(), 5);
    EXPECT_EQ(units->currentText(), "Caja");
    EXPECT_EQ(button(screen.get(), "productSave")->text(), "Actualizar Producto");
}

// Every number the editor fills a field with reads back, through the reader
// the save uses, as the stored value; an older price finer than a cent, which
// no one can type any more, shows to the cent. Saving the product unchanged
// stores the same numbers, to their last digit.
TEST_F(ProductFormScreenTest, PrefilledNumbersReadBackToTheirValues) {
    logIn("ADMIN");
    data::Product p = storeProduct("Tornillos por gramo", "TOR-1");
    p.price = 1.125;  // "1.125" would read as one thousand one hundred and twenty-five
    p.costPrice = 1234.56;
    p.stock = 2.5;
    p.minStock = 3;
    p.weight = 0.25;
    data::PriceTier wholesale, distributor;
    wholesale.name = "Mayorista";
    wholesale.price = 12.345;
    distributor.name = "Distribuidor";
    distributor.price = 1500;
    p.customPrices = std::vector<data::PriceTier>{wholesale, distributor};
    p.hasVariants = true;
    p.variants = std::vector<data::ProductVariant>(2);
    (*p.variants)[0].name = "Zincado";
    (*p.variants)[0].sku = "TOR-Z";
    (*p.variants)[0].stock = 1.5;
    (*p.variants)[0].minStock = 0.5;
    (*p.variants)[0].price = 10.125;
    (*p.variants)[1].name = "Bronce";
    (*p.variants)[1].sku = "TOR-B";
    (*p.variants)[1].stock = 1;
    (*p.variants)[1].price = 1500.5;
    db().write([&] { data::products(db()).put(p); });
    ASSERT_NO_FATAL_FAILURE(open(p, QSize(1366, 768)));

    auto money = [&](QLineEdit* f, double v) {
        EXPECT_EQ(typedAmount(f->text()), v) << f->objectName().toStdString() << " shows " << f->text().toStdString();
    };
    auto quantity = [&](QLineEdit* f, double v) {
        EXPECT_EQ(typedQuantity(f->text()), v) << f->objectName().toStdString() << " shows " << f->text().toStdString();
    };
    money(field("productPrice"), 1.13);
    EXPECT_EQ(field("productPrice")->text(), "1.13");
    money(field("productCost"), 1234.56);
    EXPECT_EQ(field("productCost")->text(), "1234.56");  // the plain form wherever it reads back
    quantity(field("productStock"), 2.5);
    quantity(field("productMinStock"), 3);
    quantity(field("productWeight"), 0.25);
    const auto tiers = screen->findChildren<QLineEdit*>("priceListPrice");
    ASSERT_EQ(tiers.size(), 2);
    money(tiers[0], 12.35);
    money(tiers[1], 1500);
    const auto stocks = screen->findChildren<QLineEdit*>("variantStock");
    const auto minimums = screen->findChildren<QLineEdit*>("variantMinStock");
    const auto prices = screen->findChildren<QLineEdit*>("variantPrice");
    ASSERT_EQ(stocks.size(), 2);
    ASSERT_EQ(prices.size(), 2);
    quantity(stocks[0], 1.5);
    quantity(stocks[1], 1);
    quantity(minimums[0], 0.5);
    money(prices[0], 10.13);
    money(prices[1], 1500.5);
    EXPECT_EQ(prices[1]->text(), "1500.50");

    save();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->isVisible(); }, 5000)) << snackText().toStdString();
    const auto stored = data::products(db()).get(p.id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->price, 1.125);
    EXPECT_EQ(stored->costPrice, 1234.56);
    EXPECT_EQ(stored->minStock, 3);
    EXPECT_EQ(stored->weight, 0.25);
    ASSERT_TRUE(stored->customPrices && stored->customPrices->size() == 2);
    EXPECT_EQ((*stored->customPrices)[0].price, 12.345);
    ASSERT_TRUE(stored->variants && stored->variants->size() == 2);
    EXPECT_EQ((*stored->variants)[0].price, 10.125);
    EXPECT_EQ((*stored->variants)[0].stock, 1.5);
    EXPECT_EQ((*stored->variants)[1].price, 1500.5);
    EXPECT_EQ(stored->stock, 2.5);  // the variants' sum
}

// The save button stays in sight wherever the page is scrolled; Ctrl+S saves
// and Enter in a one-line field goes on to the next field.
TEST_F(ProductFormScreenTest, SaveStaysInSightAndTheKeysFillAndSave) {
    logIn("ADMIN");
    ASSERT_NO_FATAL_FAILURE(open(std::nullopt, QSize(1366, 768)));
    screen->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(screen.get()));
    auto* saveButton = button(screen.get(), "productSave");
    auto* scroll = screen->findChild<QScrollArea*>("productFormScroll");
    ASSERT_GT(scroll->verticalScrollBar()->maximum(), 0);  // the page is longer than the window
    for (int at : {0, scroll->verticalScrollBar()->maximum() / 2, scroll->verticalScrollBar()->maximum()}) {
        scroll->verticalScrollBar()->setValue(at);
        EXPECT_TRUE(saveButton->isVisible());
        const QRect shown(saveButton->mapTo(screen.get(), QPoint(0, 0)), saveButton->size());
        EXPECT_TRUE(screen->rect().contains(shown)) << at;
        EXPECT_FALSE(scroll->isAncestorOf(saveButton));
    }
    scroll->verticalScrollBar()->setValue(0);

    field("productName")->setFocus();
    QTest::keyClicks(field("productName"), "Yerba Playadito");
    QTest::keyClick(field("productName"), Qt::Key_Return);
    EXPECT_TRUE(field("productBarcode")->hasFocus());
    QTest::keyClick(field("productBarcode"), Qt::Key_Return);
    EXPECT_TRUE(field("productPrice")->hasFocus());
    QTest::keyClicks(field("productPrice"), "2500");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->isVisible(); }, 5000)) << snackText().toStdString();
    ASSERT_EQ(products().size(), 1u);
    EXPECT_EQ(products()[0].name, "Yerba Playadito");
    EXPECT_EQ(products()[0].price, 2500);
}

TEST_F(ProductFormScreenTest, SaveStoresOnceCallsEachPushOnceAndCloses) {
    logIn("ADMIN");
    ASSERT_NO_FATAL_FAILURE(open());
    type("productName", "Yerba Playadito");
    type("productPrice", "8.900");
    type("productCost", "1.500,50");
    screen->addPriceTierRow("Mayorista", "1200,5");
    auto* units = screen->findChild<QComboBox*>("productUnit");
    units->setCurrentIndex(1);
    emit units->activated(1);
    screen->addTag("Oferta");
    save();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->isVisible(); }, 5000));
    const auto stored = products();
    ASSERT_EQ(stored.size(), 1u);
    const data::Product& p = stored[0];
    EXPECT_EQ(p.price, 8900);
    EXPECT_EQ(p.costPrice, 1500.5);
    EXPECT_TRUE(p.isFractional);
    EXPECT_EQ(p.barcode.size(), 13);
    EXPECT_EQ((*p.customPrices)[0].price, 1200.5);
    EXPECT_EQ(p.tags.value_or(QStringList()), QStringList{"Oferta"});
    EXPECT_FALSE(p.syncId.value_or("").isEmpty());
    ASSERT_EQ(wooPushes.size(), 1u);
    ASSERT_EQ(marketPushes.size(), 1u);
    EXPECT_EQ(wooPushes[0].id, p.id);
    EXPECT_EQ(marketPushes[0].syncId, p.syncId);
    // The save invalidated the lists: the tag is now a taxonomy item.
    const auto tags = test::await(scope.get<inventory::TaxonomyProviders>().tags.future());
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(tags[0].name, "Oferta");
}

TEST_F(ProductFormScreenTest, RefusalsLeaveTheFormAndStoreNothing) {
    struct Case {
        const char* role;
        const char* name;
        const char* price;
        QString message;
    };
    const Case cases[] = {
        {"ADMIN", "  ", "10", kProductNameRequiredText},
        {"ADMIN", "Yerba", "1.5,0", kInvalidSalePriceText},
        {"ADMIN", "Yerba", "inf", kInvalidSalePriceText},
        {"ADMIN", "Yerba", "-1", kInvalidSalePriceText},
    };
    for (const auto& c : cases) {
        logIn(c.role);
        ASSERT_NO_FATAL_FAILURE(open());
        type("productName", c.name);
        type("productPrice", c.price);
        save();
        EXPECT_TRUE(QTest::qWaitFor([&] { return snackText() == c.message; }, 3000)) << c.price << " " << snackText().toStdString();
        EXPECT_TRUE(screen->isVisible());
        EXPECT_EQ(field("productPrice")->text(), c.price);
        EXPECT_TRUE(button(screen.get(), "productSave")->isEnabled());
        screen.reset();
    }
    EXPECT_TRUE(products().empty());
    EXPECT_TRUE(wooPushes.empty());
}

TEST_F(ProductFormScreenTest, DuplicateBarcodeStoresNothingAndKeepsTheOpenedProduct) {
    logIn("ADMIN");
    storeProduct("Alfajor", "7790040");
    const data::Product cookie = storeProduct("Galletitas", "7790041");
    ASSERT_NO_FATAL_FAILURE(open(cookie));
    type("productBarcode", "7790040");
    type("productName", "Galletitas Rellenas");
    save();
    ASSERT_TRUE(QTest::qWaitFor([&] { return snackText() == kDuplicateBarcodeText; }, 3000)) << snackText().toStdString();
    EXPECT_TRUE(screen->isVisible());
    EXPECT_TRUE(button(screen.get(), "productSave")->isEnabled());
    // The form's product is the one it was opened with.
    EXPECT_EQ(screen->form().product->barcode, "7790041");
    EXPECT_EQ(screen->form().product->name, "Galletitas");
    const auto stored = *data::products(db()).get(cookie.id);
    EXPECT_EQ(stored.barcode, "7790041");
    EXPECT_EQ(stored.name, "Galletitas");
    EXPECT_EQ(products().size(), 2u);
    EXPECT_EQ(data::stockMovements(db()).count(), 0u);
    EXPECT_TRUE(wooPushes.empty());

    // A new product with a used barcode likewise.
    screen.reset();
    ASSERT_NO_FATAL_FAILURE(open());
    type("productName", "Otro");
    type("productPrice", "10");
    type("productBarcode", "7790040");
    save();
    ASSERT_TRUE(QTest::qWaitFor([&] { return snackText() == kDuplicateBarcodeText; }, 3000));
    EXPECT_EQ(products().size(), 2u);
}

TEST_F(ProductFormScreenTest, SavingOverASaleKeepsItsStockAndADeletedProductIsNotMadeAgain) {
    logIn("ADMIN");
    data::Product yerba = storeProduct("Yerba", "7790050");
    yerba.stock = 10;
    db().write([&] { data::products(db()).put(yerba); });
    ASSERT_NO_FATAL_FAILURE(open(yerba));
    // A sale of 2 while the page is open, as the counter's transaction writes it.
    db().write([&] {
        data::Product p = *data::products(db()).get(yerba.id);
        p.stock -= 2;
        inventory::recordStockMovement(db(), -2, inventory::reasons::sale, p);
    });
    type("productPrice", "1800");
    save();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->isVisible(); }, 5000)) << snackText().toStdString();
    data::Product p = *data::products(db()).get(yerba.id);
    EXPECT_EQ(p.price, 1800);
    EXPECT_EQ(p.stock, 8);
    for (const auto& m : data::stockMovements(db()).query().findAll())
        EXPECT_NE(m.description, inventory::reasons::manualAdjustment);
    ASSERT_EQ(wooPushes.size(), 1u);
    EXPECT_EQ(wooPushes[0].stock, 8);

    // Deleted while the page is open: said, and not stored again.
    ASSERT_NO_FATAL_FAILURE(open(p));
    scope.get<inventory::ProductProviders>().repository().deleteProduct(yerba.id);
    type("productPrice", "1900");
    save();
    ASSERT_TRUE(QTest::qWaitFor([&] { return snackText() == inventory::kEditedProductGoneText; }, 3000))
        << snackText().toStdString();
    EXPECT_TRUE(screen->isVisible());
    EXPECT_TRUE(button(screen.get(), "productSave")->isEnabled());
    p = *data::products(db()).get(yerba.id);
    EXPECT_TRUE(p.isDeleted);
    EXPECT_EQ(p.price, 1800);
}

TEST_F(ProductFormScreenTest, SimilarCategoryAsksAndTheSaveButtonWaits) {
    logIn("ADMIN");
    taxonomy(inventory::taxonomy_kinds::category, "Lácteos");
    taxonomy(inventory::taxonomy_kinds::category, "Bebidas");
    taxonomy(inventory::taxonomy_kinds::brand, "Arcor");
    ASSERT_NO_FATAL_FAILURE(open());
    type("productName", "Leche");
    type("productPrice", "900");
    type("productCategory", "Lacteos");
    save();
    QDialog* dialog = similarDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->findChild<QLabel*>("similarNameTitle")->text(), "Categoría similar detectada");
    EXPECT_EQ(dialog->findChild<QLabel*>("similarNameText")->text(),
              "Escribiste \"Lacteos\", pero ya existe la Categoría registrada \"Lácteos\".");
    // No second save while the first one waits.
    EXPECT_FALSE(button(screen.get(), "productSave")->isEnabled());
    EXPECT_TRUE(screen->isSaving());
    QTest::mouseClick(button(dialog, "similarNameCancel"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->isSaving(); }, 3000));
    EXPECT_TRUE(products().empty());
    EXPECT_EQ(field("productCategory")->text(), "Lacteos");

    // "Usar": the field takes the stored name, then a new category with a
    // brand that stops: the category stays stored, the product does not.
    save();
    dialog = similarDialog();
    ASSERT_TRUE(dialog);
    QTest::mouseClick(button(dialog, "similarNameUseExisting"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->isVisible(); }, 3000));
    EXPECT_EQ(products().at(0).category.value_or(""), "Lácteos");

    screen.reset();
    ASSERT_NO_FATAL_FAILURE(open());
    type("productName", "Chocolate");
    type("productPrice", "900");
    type("productCategory", "Golosinas");
    type("productBrand", "Arcr");
    save();
    dialog = similarDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->findChild<QLabel*>("similarNameTitle")->text(), "Marca similar detectada");
    dialog->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->isSaving(); }, 3000));
    EXPECT_EQ(products().size(), 1u);
    auto& repo = scope.get<inventory::TaxonomyProviders>().repository();
    EXPECT_EQ(repo.taxonomyItemsOfType(inventory::taxonomy_kinds::category).size(), 3u);

    // A change of case opens nothing: the typed text is stored.
    type("productCategory", "bebidas");
    type("productBrand", "");
    save();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->isVisible(); }, 3000));
    EXPECT_FALSE(screen->findChild<QDialog*>("similarNameDialog"));
    EXPECT_EQ(products().at(1).category.value_or(""), "bebidas");
    EXPECT_EQ(repo.taxonomyItemsOfType(inventory::taxonomy_kinds::category).size(), 3u);
}

TEST_F(ProductFormScreenTest, AnErrorOfTheCategoryStepIsShown) {
    logIn("ADMIN");
    ASSERT_NO_FATAL_FAILURE(open());
    test::runStoreSql(db().path(), R"(CREATE TRIGGER no_taxonomy BEFORE INSERT ON "TaxonomyItem"
                                      BEGIN SELECT RAISE(ABORT, 'disco lleno'); END;)");
    type("productName", "Leche");
    type("productPrice", "900");
    type("productCategory", "Lacteos");
    save();
    ASSERT_TRUE(QTest::qWaitFor([&] { return snackText().startsWith(kProductSaveErrorPrefix); }, 3000))
        << snackText().toStdString();
    EXPECT_TRUE(snackText().contains("disco lleno"));
    EXPECT_TRUE(products().empty());
    EXPECT_TRUE(button(screen.get(), "productSave")->isEnabled());
}

// The suggestion lists are made off the page's thread and follow the
// products written while the page is open.
TEST_F(ProductFormScreenTest, SuggestionsComeInAndFollowAProductWrittenMeanwhile) {
    logIn("ADMIN");
    data::Product stored = storeProduct("Yerba", "779001");
    stored.supplierName = "Molinos del Sur";
    db().write([&] { data::products(db()).put(stored); });
    ASSERT_NO_FATAL_FAILURE(open());
    auto* supplier = screen->findChild<SuggestionTextField*>("productSupplierBox");
    ASSERT_TRUE(QTest::qWaitFor([&] { return supplier->suggestions() == QStringList{"Molinos del Sur"}; }, 5000));

    // Only the product gave that name: the list of the open page loses it.
    stored.supplierName = "Distribuidora Norte";
    inventory::ProductRepository(db()).saveProduct(stored);
    ASSERT_TRUE(QTest::qWaitFor([&] { return supplier->suggestions() == QStringList{"Distribuidora Norte"}; }, 5000))
        << supplier->suggestions().join(", ").toStdString();
    EXPECT_EQ(screen->suggestionLists().suppliers, QStringList{"Distribuidora Norte"});
}

TEST_F(ProductFormScreenTest, TagDialogOffersUnusedTagsAndAsksForSimilarOnes) {
    logIn("ADMIN");
    taxonomy(inventory::taxonomy_kinds::tag, "Oferta");
    taxonomy(inventory::taxonomy_kinds::tag, "Vegano");
    test::await(scope.get<inventory::TaxonomyProviders>().tags.future());
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->suggestionLists().tags.size() == 2; }, 3000));
    screen->addTag("Vegano");
    screen->openTagDialog();
    QDialog* dialog = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = screen->findChild<QDialog*>("tagDialog")) != nullptr; }, 3000));
    const auto chips = dialog->findChildren<QPushButton*>("tagDialogChip");
    ASSERT_EQ(chips.size(), 1);
    EXPECT_EQ(chips[0]->text(), "Oferta");

    // An empty name keeps the dialog open; a similar one asks.
    QTest::mouseClick(button(dialog, "tagDialogAdd"), Qt::LeftButton);
    EXPECT_TRUE(dialog->isVisible());
    QTest::keyClicks(dialog->findChild<QLineEdit*>("tagDialogName"), "ofertas");
    QTest::mouseClick(button(dialog, "tagDialogAdd"), Qt::LeftButton);
    QDialog* similar = similarDialog();
    ASSERT_TRUE(similar);
    EXPECT_EQ(similar->findChild<QLabel*>("similarNameTitle")->text(), "Etiqueta similar detectada");
    QTest::mouseClick(button(similar, "similarNameUseExisting"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->findChild<QDialog*>("tagDialog"); }, 3000));
    EXPECT_EQ(screen->form().tags, (QStringList{"Vegano", "Oferta"}));
}

TEST_F(ProductFormScreenTest, SaleScreenPlusOpensTheEditorAndTheSearchFindsTheSavedProduct) {
    logIn("ADMIN");
    storeProduct("Pan", "1");
    install();
    pos = std::make_unique<pos::ui::PosScreen>(scope);
    pos->resize(1100, 700);
    pos->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pos.get()));
    QTest::mouseClick(pos->findChild<QPushButton*>("posNewProduct"), Qt::LeftButton);
    ProductFormScreen* page = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (page = pos->findChild<ProductFormScreen*>()) != nullptr; }, 3000));
    EXPECT_EQ(page->findChild<QLabel*>("productFormTitle")->text(), "Agregar Nuevo Producto");
    EXPECT_EQ(page->geometry(), pos->rect());
    QTest::keyClicks(page->findChild<QLineEdit*>("productName"), "Medialunas");
    QTest::keyClicks(page->findChild<QLineEdit*>("productPrice"), "350");
    QTest::keyClicks(page->findChild<QLineEdit*>("productBarcode"), "MED-1");
    QPointer<ProductFormScreen> guard(page);
    QTest::mouseClick(page->findChild<QPushButton*>("productSave"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return guard.isNull(); }, 5000));
    EXPECT_EQ(test::lastSnack(), "¡Producto guardado con éxito!");
    ASSERT_TRUE(QTest::qWaitFor([&] { return pos->index().search("medialunas").size() == 1; }, 5000));
    auto* search = pos->findChild<QLineEdit*>("posSearch");
    ASSERT_TRUE(QTest::qWaitFor([&] { return search->hasFocus(); }, 3000));
    pos->addScannedCode("MED-1");
    EXPECT_TRUE(QTest::qWaitFor([&] { return scope.get<sales::CartProvider>().lines().size() == 1; }, 3000));
}

}  // namespace

namespace {

QStringList pickedImages(const QString& folder, int n) {
    QDir().mkpath(folder);
    QStringList paths;
    for (int i = 0; i < n; ++i) {
        const QString path = QDir(folder).filePath(QStringLiteral("foto%1.png").arg(i));
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::blue);
        image.save(path);
        paths << path;
    }
    return paths;
}

struct PickerScope : test::FileAnswers {
    explicit PickerScope(QStringList files) { answerAll(std::move(files)); }
};

}  // namespace

TEST_F(ProductFormScreenTest, ImagesSectionStoresCopiesUnderTheBarcode) {
    system::overrideDocumentsFolder(file("Documents"));
    logIn("ADMIN");
    ASSERT_NO_FATAL_FAILURE(open());
    auto* images = screen->imagesSection();
    ASSERT_NE(images, nullptr);
    EXPECT_TRUE(images->isVisible());
    EXPECT_EQ(app::ui::GuideTargetRegistry::instance().targets(kProductGuideId)[2].widget(), images->mainBox());
    const QStringList files = pickedImages(file("picked"), 5);
    PickerScope pickers(files);
    type("productBarcode", "779123");
    test::await(images->pickMainImage());
    ASSERT_TRUE(screen->form().mainImage);
    EXPECT_TRUE(QFileInfo(*screen->form().mainImage).fileName().startsWith("779123_"));
    EXPECT_TRUE(QFileInfo(*screen->form().mainImage).fileName().endsWith("_foto0.png"));
    EXPECT_TRUE(button(screen.get(), "productRemoveMainImage")->isVisible());

    test::await(images->pickGalleryImages());
    ASSERT_EQ(screen->form().galleryImages.size(), 5);
    const QStringList gallery = screen->form().galleryImages;
    images->removeGalleryImage(1);
    QStringList expected = gallery;
    expected.removeAt(1);
    EXPECT_EQ(screen->form().galleryImages, expected);
    EXPECT_TRUE(QFileInfo(gallery[0]).fileName().startsWith("gal_779123_"));

    type("productName", "Mate");
    type("productPrice", "1500");
    save();
    ASSERT_TRUE(QTest::qWaitFor([&] { return products().size() == 1; }, 3000));
    EXPECT_EQ(products()[0].galleryImages.value_or(QStringList()), expected);
    system::overrideDocumentsFolder({});
}

TEST_F(ProductFormScreenTest, VariantsSectionGeneratesAsksAndSavesTheRowStock) {
    system::overrideDocumentsFolder(file("Documents"));
    logIn("ADMIN");
    ASSERT_NO_FATAL_FAILURE(open());
    auto* variants = screen->variantsSection();
    ASSERT_NE(variants, nullptr);
    EXPECT_TRUE(screen->findChild<QLabel*>("productVariantsHint")->isVisible());
    screen->findChild<QAbstractButton*>("productVariantsSwitch")->click();
    EXPECT_FALSE(screen->findChild<QLabel*>("productVariantsHint")->isVisible());
    type("productBarcode", "ABC");
    button(screen.get(), "variantAddAxis")->click();
    button(screen.get(), "variantAddAxis")->click();
    QTest::qWait(1);  // the redrawn lines replace the old ones
    auto axisNames = screen->findChildren<QLineEdit*>("variantAxisName");
    auto axisValues = screen->findChildren<QLineEdit*>("variantAxisValues");
    ASSERT_EQ(axisNames.size(), 2);
    QTest::keyClicks(axisNames[0], "Color");
    QTest::keyClicks(axisValues[0], "Rojo, Azul");
    QTest::keyClicks(axisNames[1], "Talle");
    QTest::keyClicks(axisValues[1], "S,M");
    test::await(variants->generateCombinations());
    ASSERT_EQ(screen->form().variantRows.size(), 4u);
    EXPECT_TRUE(screen->form().variantRows[0].skuField.startsWith("ABC-ROJO/S-"));

    // Over existing rows it asks first; "Cancelar" keeps them.
    auto ask = [&](const char* answer) {
        auto task = variants->generateCombinations();
        QDialog* d = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (d = screen->findChild<QDialog*>("variantGenerateConfirm")) && d->isVisible(); }, 3000));
        bool asked = false;
        for (auto* l : d->findChildren<QLabel*>())
            asked = asked || l->text() == "Esto reemplazará la lista actual de variantes. ¿Deseas continuar?";
        EXPECT_TRUE(asked);
        button(d, answer)->click();
        test::await(std::move(task));
    };
    QTest::qWait(1);
    auto rows = screen->findChildren<QLineEdit*>("variantStock");
    ASSERT_EQ(rows.size(), 4);
    rows[0]->setText("9");
    ASSERT_NO_FATAL_FAILURE(ask("variantGenerateCancel"));
    EXPECT_EQ(screen->form().variantRows[0].stockField, "9");
    ASSERT_NO_FATAL_FAILURE(ask("variantGenerateGo"));
    EXPECT_EQ(screen->form().variantRows[0].stockField, "0");

    // Five further photos on a variant without any: three are added.
    PickerScope pickers(pickedImages(file("picked"), 5));
    {
        auto task = variants->openVariantPhotosDialog(0);
        VariantPhotosDialog* d = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (d = screen->findChild<VariantPhotosDialog*>()) && d->isVisible(); }, 3000));
        test::await(d->pickVariantGalleryImages());
        test::await(d->pickVariantImage());
        EXPECT_EQ(d->extraPhotos().size(), 3);
        EXPECT_TRUE(QFileInfo(d->extraPhotos()[0]).fileName().startsWith("var_gal_ABC-ROJO_S-"));
        EXPECT_EQ(QFileInfo(*d->mainPhoto()).absolutePath(), QDir(file("Documents")).filePath("product_images"));
        button(d, "variantPhotosSave")->click();
        test::await(std::move(task));
    }
    EXPECT_EQ(screen->form().variantRows[0].additionalImagePaths.size(), 3);
    QTest::qWait(1);
    EXPECT_TRUE(screen->findChildren<QToolButton*>("variantPhotos")[0]->property("hasPhotos").toBool());

    // Two rows of stock 3 and 4.5 save 7.5.
    variants->removeRow(3);
    variants->removeRow(2);
    QTest::qWait(1);
    rows = screen->findChildren<QLineEdit*>("variantStock");
    ASSERT_EQ(rows.size(), 2);
    rows[0]->setText("3");
    rows[1]->setText("4,5");
    EXPECT_EQ(variants->footerText(), "2 variantes • Stock total: 8 unidades");
    type("productName", "Remera");
    type("productPrice", "1500");
    save();
    ASSERT_TRUE(QTest::qWaitFor([&] { return products().size() == 1; }, 3000));
    EXPECT_DOUBLE_EQ(products()[0].stock, 7.5);
    ASSERT_TRUE(products()[0].variants);
    EXPECT_EQ(products()[0].variants->size(), 2u);
    EXPECT_EQ((*products()[0].variants)[0].attributePairs, QStringList({"Color:Rojo", "Talle:S"}));
    system::overrideDocumentsFolder({});
}

// Removing a colour that still holds stock asks, naming its units; on
// "Eliminar" the save takes them off the product with a movement that says
// why. A row made in the editor goes without asking.
TEST_F(ProductFormScreenTest, RemovingAVariantWithStockAsksAndTheMovementSaysWhy) {
    logIn("ADMIN");
    data::Product p = storeProduct("Remera", "REM-1");
    p.hasVariants = true;
    p.variants = std::vector<data::ProductVariant>(2);
    (*p.variants)[0].name = "Rojo";
    (*p.variants)[0].sku = "REM-R";
    (*p.variants)[0].stock = 3;
    (*p.variants)[1].name = "Azul";
    (*p.variants)[1].sku = "REM-A";
    (*p.variants)[1].stock = 35;
    p.stock = 38;
    db().write([&] { data::products(db()).put(p); });
    ASSERT_NO_FATAL_FAILURE(open(p, QSize(1366, 768)));
    const auto removeButtons = [&] { return screen->findChildren<QToolButton*>("variantRemove"); };
    const auto askedText = [&](QDialog* d) {
        QStringList texts;
        for (auto* l : d->findChildren<QLabel*>()) texts << l->text();
        return texts.join('\n');
    };
    const auto answer = [&](const char* choice) {
        QDialog* d = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (d = screen->findChild<QDialog*>("variantRemoveConfirm")) && d->isVisible(); }, 3000));
        EXPECT_TRUE(askedText(d).contains("«Rojo» todavía tiene 3 unidades en stock.")) << askedText(d).toStdString();
        EXPECT_TRUE(askedText(d).contains("«Variante eliminada: Rojo»"));
        QTest::mouseClick(button(d, choice), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !d->isVisible(); }, 3000));
    };
    ASSERT_EQ(removeButtons().size(), 2);
    QTest::mouseClick(removeButtons()[0], Qt::LeftButton);
    ASSERT_NO_FATAL_FAILURE(answer("variantRemoveCancel"));
    EXPECT_EQ(screen->form().variantRows.size(), 2u);
    QTest::mouseClick(removeButtons()[0], Qt::LeftButton);
    ASSERT_NO_FATAL_FAILURE(answer("variantRemoveGo"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return removeButtons().size() == 1; }, 3000));
    EXPECT_EQ(screen->form().variantRows[0].name, "Azul");
    button(screen.get(), "variantAddAnother")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return removeButtons().size() == 2; }, 3000));
    screen->findChildren<QLineEdit*>("variantStock")[1]->setText("4");
    QTest::mouseClick(removeButtons()[1], Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return removeButtons().size() == 1; }, 3000));
    for (auto* d : screen->findChildren<QDialog*>("variantRemoveConfirm")) EXPECT_FALSE(d->isVisible());

    save();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->isVisible(); }, 5000)) << snackText().toStdString();
    const auto stored = data::products(db()).get(p.id);
    ASSERT_TRUE(stored && stored->variants && stored->variants->size() == 1);
    EXPECT_EQ(stored->stock, 35);
    int removed = 0;
    for (const data::StockMovement& m : data::stockMovementsOfProduct(db(), p.id).findAll())
        if (m.description == inventory::reasons::variantRemoved("Rojo")) {
            ++removed;
            EXPECT_EQ(m.quantityChange, -3);
            EXPECT_EQ(m.variantSku, "REM-R");
            EXPECT_EQ(m.resultingStock, 35);
        }
    EXPECT_EQ(removed, 1);
}

namespace {

void setGeminiKey(const QString& key) {
    app::BusinessProfileRepository repo(data::database(), system::SecretBox::instance());
    data::BusinessProfile p = repo.businessProfileOrDefault();
    p.geminiApiKey = key;
    repo.saveBusinessProfile(p);
}

}  // namespace

TEST(ProductDescriptionPrompt, DataLinesInOrder) {
    const struct {
        QString category, tags;
        double price;
        QString tail;
    } cases[] = {
        {"General", "", 1500, "- Nombre: Mate\n- Categoría: General\n- Precio: 1500.0\n- Palabras clave / Tags: \n\n"},
        {"Bazar", "Oferta, Vegano", 12.5,
         "- Nombre: Mate\n- Categoría: Bazar\n- Precio: 12.5\n- Palabras clave / Tags: Oferta, Vegano\n\n"},
    };
    for (const auto& c : cases) {
        const QString prompt = productDescriptionPrompt(c.category, "Mate", c.tags, c.price);
        EXPECT_TRUE(prompt.startsWith("Eres un experto en e-commerce y SEO."));
        EXPECT_TRUE(prompt.contains("Datos del Producto:\n" + c.tail)) << prompt.toStdString();
        EXPECT_TRUE(prompt.endsWith("sin bloques de código Markdown (```json).\n"));
    }
}

TEST_F(ProductFormScreenTest, AiDescriptionAsksTheServiceWithTheKeyInTheHeaderOnly) {
    logIn("ADMIN");
    test::FakeGeminiServer server;
    ASSERT_NO_FATAL_FAILURE(open());
    screen->aiRetryPauseMs = 10;
    auto errorDialogText = [&]() -> QString {
        QDialog* d = nullptr;
        if (!QTest::qWaitFor([&] { return (d = screen->findChild<QDialog*>("aiErrorDialog")) && d->isVisible(); }, 3000))
            return {};
        const QString text = d->findChild<QLabel*>("aiErrorText")->text();
        d->findChild<QPushButton*>("aiErrorClose")->click();
        (void)QTest::qWaitFor([&] { return screen->findChild<QDialog*>("aiErrorDialog") == nullptr; }, 3000);
        return text;
    };

    test::await(screen->generateAiDescription());
    EXPECT_EQ(snackText(), "Debe ingresar el Nombre del producto primero.");
    type("productName", "Mate");
    type("productPrice", "1500");
    test::await(screen->generateAiDescription());
    EXPECT_EQ(errorDialogText(), "Exception: La clave de API de Gemini no está configurada. Ve a Configuración -> IA.");
    EXPECT_EQ(server.requests(), 0);

    setGeminiKey("AIza-secreta");
    scope.get<app::BusinessProfileProviders>().profile.invalidate();
    server.setText(R"({\"short_description\":\"Mate de calabaza\",\"description\":\"<p>Un <strong>mate</strong></p>\"})");
    server.failNext(1, 503);
    test::await(screen->generateAiDescription());
    EXPECT_EQ(server.requests(), 2);
    EXPECT_NE(server.lastPath().find("gemini-3.5-flash:generateContent"), std::string::npos);
    EXPECT_EQ(server.lastKeyHeader(), "AIza-secreta");
    EXPECT_EQ(server.lastTarget().find("AIza"), std::string::npos);
    EXPECT_NE(server.lastBody().find("application/json"), std::string::npos);
    EXPECT_EQ(screen->form().shortDescription, "Mate de calabaza");
    EXPECT_EQ(screen->form().description, "<p>Un <strong>mate</strong></p>");
    EXPECT_EQ(snackText(), "✅ Descripción generada con éxito.");

    // Answers that end in the error dialog, and one that changes nothing.
    const struct {
        test::FakeGeminiServer::Mode mode;
        int status;
        std::string text;
        QString expectedStart;
    } cases[] = {
        {test::FakeGeminiServer::Mode::ok, 200, "```json\\n{}\\n```", "Exception: Error al generar contenido con IA: "},
        {test::FakeGeminiServer::Mode::status, 404, "", "Exception: Error al generar contenido con IA: "},
        {test::FakeGeminiServer::Mode::notJson, 200, "", "Exception: Error al generar contenido con IA: "},
        {test::FakeGeminiServer::Mode::ok, 200, "", ""},
    };
    for (const auto& c : cases) {
        server.reply(c.mode, c.status);
        server.setText(c.text);
        test::await(screen->generateAiDescription());
        if (c.expectedStart.isEmpty()) {
            EXPECT_EQ(screen->findChild<QDialog*>("aiErrorDialog"), nullptr);
        } else {
            EXPECT_TRUE(errorDialogText().startsWith(c.expectedStart)) << c.status;
        }
        EXPECT_EQ(screen->form().shortDescription, "Mate de calabaza");
    }
}

namespace {

// Recording fakes of the two channel modules.
struct FakeChannels {
    explicit FakeChannels(state::AppScope& scope) {
        auto& ops = scope.get<SalesChannelOps>();
        ops.woo = WooChannelOps{[this](data::Product p) -> QCoro::Task<void> {
            wooPushes.push_back(p);
            co_return;
        }};
        ops.marketplace = MarketplaceChannelOps{
            [this]() -> QCoro::Task<QVariantMap> {
                co_return QVariantMap{{"success", true},
                                      {"items", QVariantList{QVariantMap{{"product_sync_id", "otro"}, {"ml_status", "ACTIVE"}},
                                                             QVariantMap{{"product_sync_id", syncId}, {"ml_status", status}}}}};
            },
            [this](QString id, double price, int stock) -> QCoro::Task<QVariantMap> {
                updates.push_back({id, price, stock});
                co_return QVariantMap{{"success", true}};
            },
            [](QWidget*, data::Product, QStringList) -> QCoro::Task<std::optional<QVariantMap>> { co_return std::nullopt; }};
    }
    struct Update {
        QString syncId;
        double price;
        int stock;
    };
    QString syncId, status = "CLOSED";
    std::vector<data::Product> wooPushes;
    std::vector<Update> updates;
};

}  // namespace

TEST_F(ProductFormScreenTest, ChannelCardSendsTheStoredProductAndHidesMarketplaceWithoutPermission) {
    FakeChannels channels(scope);
    logIn("ADMIN");
    ASSERT_NO_FATAL_FAILURE(open());
    auto* card = screen->channelsCard();
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->isVisible());
    EXPECT_TRUE(screen->findChild<QLabel*>("channelsSaveNote")->isVisible());
    EXPECT_EQ(screen->findChild<QLabel*>("channelsSaveNote")->text(),
              "Guardá el producto para habilitar la publicación en canales.");
    button(card, "wooPublish")->click();
    test::await(card->syncProductToWoo());
    EXPECT_TRUE(channels.wooPushes.empty());

    data::Product p = storeProduct("Mate", "123");
    p.stock = 5.7;
    p.price = 1500;
    db().write([&] { data::products(db()).put(p); });
    channels.syncId = *p.syncId;
    screen.reset();
    ASSERT_NO_FATAL_FAILURE(open(p));
    card = screen->channelsCard();
    ASSERT_TRUE(QTest::qWaitFor([&] { return card->listing().has_value(); }, 3000));
    EXPECT_FALSE(screen->findChild<QLabel*>("channelsSaveNote")->isVisible());
    EXPECT_EQ(screen->findChild<QLabel*>("meliChannelChip")->text(), "No publicado");
    EXPECT_EQ(button(card, "meliPublish")->text(), "Publicar");
    EXPECT_FALSE(button(card, "meliUpdate")->isVisible());
    EXPECT_EQ(screen->findChild<QLabel*>("wooChannelChip")->text(), "No vinculado");

    channels.status = "ACTIVE";
    test::await(card->loadMarketplaceListing());
    EXPECT_EQ(screen->findChild<QLabel*>("meliChannelChip")->text(), "Publicado");
    type("productPrice", "9999");  // unsaved: "Actualizar" sends the stored figures
    test::await(card->updateMarketplaceListing());
    ASSERT_EQ(channels.updates.size(), 1u);
    EXPECT_EQ(channels.updates[0].syncId, *p.syncId);
    EXPECT_EQ(channels.updates[0].price, 1500);
    EXPECT_EQ(channels.updates[0].stock, 5);
    EXPECT_EQ(snackText(), "Precio y stock enviados a Mercado Libre.");
    test::await(card->syncProductToWoo());
    ASSERT_EQ(channels.wooPushes.size(), 1u);
    EXPECT_EQ(channels.wooPushes[0].price, 1500);

    logIn("VENDEDOR");
    EXPECT_FALSE(screen->findChild<QWidget*>("meliChannelRow")->isVisible());
    EXPECT_TRUE(screen->findChild<QWidget*>("wooChannelRow")->isVisible());
}

TEST_F(ProductFormScreenTest, ShareSendsTheChosenLinesThroughTheLauncher) {
    logIn("ADMIN");
    {
        app::BusinessProfileRepository repo(data::database(), system::SecretBox::instance());
        data::BusinessProfile profile = repo.businessProfileOrDefault();
        profile.wooStoreUrl = "mitienda.com.ar";
        repo.saveBusinessProfile(profile);
    }
    data::Product p = storeProduct("Mate", "123");
    p.price = 1500;
    p.shortDescription = "<p>Mate de <strong>calabaza</strong>&nbsp;</p>";
    p.wooCommerceId = "77";
    db().write([&] { data::products(db()).put(p); });
    std::vector<QUrl> opened;
    system::setUrlOpener([&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    ASSERT_NO_FATAL_FAILURE(open(p));
    auto share = [&](int untick) {
        auto task = screen->openShareDialog();
        QDialog* d = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (d = screen->findChild<QDialog*>("shareDialog")) && d->isVisible(); }, 3000));
        const auto boxes = d->findChildren<QCheckBox*>("shareChoice");
        ASSERT_EQ(boxes.size(), 5);
        for (int i = 0; i < untick; ++i) boxes[i]->setChecked(false);
        button(d, "shareSend")->click();
        test::await(std::move(task));
    };
    ASSERT_NO_FATAL_FAILURE(share(0));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].host(), "wa.me");
    EXPECT_EQ(QUrlQuery(opened[0]).queryItemValue("text", QUrl::FullyDecoded),
              "*Mate*\nSKU: 123\nPrecio: $1500.0\n\nMate de calabaza\n\nVer en la web: https://mitienda.com.ar/?p=77\n");
    ASSERT_NO_FATAL_FAILURE(share(5));
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(QUrlQuery(opened[1]).queryItemValue("text", QUrl::FullyDecoded), "");
    system::setUrlOpener({});
}

namespace {

// Who may not save products (a cashier) sees the product but cannot change
// it: no field takes typing, no save button, and the save refuses anyway.
TEST_F(ProductFormScreenTest, ReadOnlyForWhoCannotSaveProducts) {
    logIn("CAJERO");
    data::Product p = storeProduct("Yerba", "7790070");
    p.price = 1500;
    p.stock = 12;
    p.shortDescription = "<p>Suave</p>";
    db().write([&] { data::products(db()).put(p); });
    ASSERT_NO_FATAL_FAILURE(open(p));
    EXPECT_TRUE(screen->isReadOnly());
    EXPECT_FALSE(button(screen.get(), "productSave")->isVisible());
    for (const char* name : {"productName", "productPrice", "productStock", "productBarcode", "productWeight"}) {
        EXPECT_FALSE(field(name)->isEnabled()) << name;
        EXPECT_EQ(field(name)->isVisible(), true) << name;
    }
    EXPECT_EQ(field("productPrice")->text(), "1500.0");
    EXPECT_FALSE(screen->findChild<QComboBox*>("productUnit")->isEnabled());
    EXPECT_FALSE(button(screen.get(), "productAddTag")->isEnabled());
    EXPECT_FALSE(button(screen.get(), "priceListAdd")->isEnabled());
    EXPECT_FALSE(button(screen.get(), "productGenerateAi")->isEnabled());
    // The description reads as shown, without the switch to its code.
    auto* shortBox = screen->findChild<DescriptionBox*>("shortDescriptionBox");
    EXPECT_FALSE(button(shortBox, "shortDescriptionBoxMode")->isVisible());
    EXPECT_EQ(shortBox->previewText().trimmed(), "Suave");
    // Typing reaches nothing; the save, if reached, still refuses.
    QTest::keyClicks(field("productPrice"), "9");
    EXPECT_EQ(field("productPrice")->text(), "1500.0");
    test::await(screen->saveProductForm());
    EXPECT_EQ(snackText(), kNoProductPermissionText);
    EXPECT_EQ(data::products(db()).get(p.id)->price, 1500);
    EXPECT_TRUE(wooPushes.empty());
    // Leaving asks nothing.
    back();
    EXPECT_FALSE(screen->isVisible());
    EXPECT_EQ(screen->findChild<QDialog*>("productDiscardDialog"), nullptr);

    // Permissions that arrive (or change) while the page is open are followed.
    ASSERT_NO_FATAL_FAILURE(open(p));
    logIn("DEPOSITO");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->isReadOnly(); }, 3000));
    EXPECT_TRUE(button(screen.get(), "productSave")->isVisible());
    EXPECT_TRUE(field("productPrice")->isEnabled());
    EXPECT_TRUE(button(shortBox = screen->findChild<DescriptionBox*>("shortDescriptionBox"), "shortDescriptionBoxMode")->isVisible());
}

// The back arrow drops nothing typed without asking; with nothing typed it
// just closes.
TEST_F(ProductFormScreenTest, BackAsksBeforeDiscardingWhatWasTyped) {
    logIn("ADMIN");
    ASSERT_NO_FATAL_FAILURE(open());
    back();
    EXPECT_FALSE(screen->isVisible());
    EXPECT_EQ(screen->findChild<QDialog*>("productDiscardDialog"), nullptr);

    ASSERT_NO_FATAL_FAILURE(open());
    type("productName", "Yerba Playadito");
    back();
    QDialog* ask = discardDialog();
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(ask->findChild<QLabel*>("productDiscardText")->text(), kDiscardProductText);
    QTest::mouseClick(button(ask, "productDiscardCancel"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ask->isVisible(); }, 3000));
    EXPECT_TRUE(screen->isVisible());
    EXPECT_EQ(field("productName")->text(), "Yerba Playadito");
    back();
    ask = discardDialog();
    ASSERT_NE(ask, nullptr);
    QTest::mouseClick(button(ask, "productDiscardConfirm"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->isVisible(); }, 3000));
    EXPECT_TRUE(products().empty());

    // An existing product: as loaded (a blank price-list line added is
    // nothing) closes at once; any change asks.
    data::Product p = storeProduct("Mate", "7790080");
    p.price = 1500.5;
    p.stock = 2.5;
    p.tags = QStringList{"Oferta"};
    db().write([&] { data::products(db()).put(p); });
    struct Case {
        const char* what;
        std::function<void()> edit;
        bool asks;
    };
    const Case cases[] = {
        {"nothing", [] {}, false},
        {"a blank price list", [&] { screen->addPriceTierRow(); }, false},
        {"the price", [&] { type("productPrice", "1600"); }, true},
        {"a tag", [&] { screen->removeTag("Oferta"); }, true},
        {"the unit", [&] {
             auto* units = screen->findChild<QComboBox*>("productUnit");
             units->setCurrentIndex(1);
             emit units->activated(1);
         }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(open(p));
        c.edit();
        back();
        if (c.asks) {
            ask = discardDialog();
            ASSERT_NE(ask, nullptr);
            QTest::mouseClick(button(ask, "productDiscardConfirm"), Qt::LeftButton);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->isVisible(); }, 3000));
        if (!c.asks) {
            EXPECT_EQ(screen->findChild<QDialog*>("productDiscardDialog"), nullptr);
        }
    }
    EXPECT_EQ(data::products(db()).get(p.id)->price, 1500.5);
}

// A shop that charges no VAT sees neither the rate nor the net / VAT split,
// and a save keeps the product's stored rate.
TEST_F(ProductFormScreenTest, AShopWithoutVatSeesNoVatAndKeepsTheStoredRate) {
    logIn("ADMIN");
    data::Product p = storeProduct("Aceite", "7790090");
    p.price = 1210;
    p.vatRate = 10.5;
    db().write([&] { data::products(db()).put(p); });
    const struct {
        const char* condition;
        bool showsVat;
    } cases[] = {{"Monotributo", false}, {"Exento", false}, {"Responsable Inscripto", true}};
    double price = 1300;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.condition);
        shopCondition(c.condition);
        ASSERT_NO_FATAL_FAILURE(open(*data::products(db()).get(p.id), QSize(1366, 768)));
        const QStringList texts = visibleTexts();
        EXPECT_EQ(texts.contains("Neto Gravado (sin IVA)"), c.showsVat);
        EXPECT_EQ(texts.contains("IVA 10.5%"), c.showsVat);
        EXPECT_EQ(texts.contains("Impuestos y Alícuota de IVA"), c.showsVat);
        EXPECT_EQ(screen->findChild<QComboBox*>("productVatRate")->isVisible(), c.showsVat);
        type("productPrice", QString::number(price));
        save();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->isVisible(); }, 5000)) << snackText().toStdString();
        const data::Product stored = *data::products(db()).get(p.id);
        EXPECT_EQ(stored.price, price);
        EXPECT_EQ(stored.vatRate, 10.5);
        price += 100;
    }
    // The profile changed while the page is open is followed.
    ASSERT_NO_FATAL_FAILURE(open(*data::products(db()).get(p.id)));
    EXPECT_TRUE(screen->findChild<QWidget*>("vatPanel")->isVisible());
    shopCondition("Monotributo");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->findChild<QWidget*>("vatPanel")->isVisible(); }, 3000));
}

}  // namespace
