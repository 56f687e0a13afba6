// The product editor page over a real store: its two layouts, the VAT
// panel, the descriptions, the save with its checks, the similar-name
// dialog, the duplicate barcode, the pushes after a save, and the way in
// from the sale screen's "+".

#include "catalog/product_form_screen_fixture.h"

using namespace bk;
using namespace bk::catalog;
using namespace bk::catalog::ui;
using namespace bk::test::product_form;

namespace {

// Follows one new-product page from its narrow to its wide layout, then through the VAT figures,
// the description preview and the guide's targets.
TEST_F(ProductFormScreenTest, LayoutVatPanelAndDescriptionsOfANewProduct) {
    logIn("ADMIN");
    shopCondition("Responsable Inscripto");
    // One pixel below the 600 at which the layout changes, so the two sizes pin the limit: 599 is
    // compact, 600 is not.
    ASSERT_NO_FATAL_FAILURE(open(std::nullopt, QSize(599, 800)));
    EXPECT_NE(screen->findChild<app::ui::ScreenGuideButton*>(), nullptr);  // the tour on request
    EXPECT_EQ(screen->findChild<QLabel*>("productFormTitle")->text(), "Agregar Nuevo Producto");
    EXPECT_EQ(button(screen.get(), "productSave")->text(), "Guardar Producto");
    auto* stock = field("productStock");
    auto* minStock = field("productMinStock");
    EXPECT_TRUE(screen->isCompact());
    // Both positions are mapped to the page, since the fields may sit in different containers. In
    // the compact layout the minimum stock lies below the stock; in the wide one they share a row,
    // so their heights are equal.
    EXPECT_GT(minStock->mapTo(screen.get(), QPoint()).y(), stock->mapTo(screen.get(), QPoint()).y());
    screen->resize(600, 800);
    // The new layout is applied through the event loop, so positions are read after a short wait.
    QTest::qWait(20);
    EXPECT_FALSE(screen->isCompact());
    EXPECT_EQ(minStock->mapTo(screen.get(), QPoint()).y(), stock->mapTo(screen.get(), QPoint()).y());

    // VAT summary: hidden for no price, then the split of 1210 at 21%.
    auto* summary = screen->findChild<QWidget*>("vatSummary");
    EXPECT_FALSE(summary->isVisible());
    // The typed price already includes the tax: 1210 / 1.21 = 1000 net, which leaves 210 of VAT.
    type("productPrice", "1210");
    EXPECT_TRUE(summary->isVisible());
    EXPECT_EQ(screen->findChild<QLabel*>("vatFinalValue")->text(), "$1210.00");
    EXPECT_EQ(screen->findChild<QLabel*>("vatNetValue")->text(), "$1000.00");
    EXPECT_EQ(screen->findChild<QLabel*>("vatAmountLabel")->text(), "IVA 21%");
    EXPECT_EQ(screen->findChild<QLabel*>("vatAmountValue")->text(), "$210.00");
    auto* rates = screen->findChild<QComboBox*>("productVatRate");
    rates->setCurrentIndex(5);
    // Setting the index from code does not emit activated, which Qt keeps for a user's choice, so
    // the test emits it itself.
    emit rates->activated(5);
    EXPECT_EQ(screen->findChild<QLabel*>("vatAmountLabel")->text(), "IVA (Exento)");
    EXPECT_EQ(screen->findChild<QLabel*>("vatAmountValue")->text(), "$0.00");
    // A price of zero hides the split just as an empty field does.
    type("productPrice", "0");
    EXPECT_FALSE(summary->isVisible());

    // Both descriptions open in preview; blanks read "Sin descripción".
    auto* shortBox = screen->findChild<DescriptionBox*>("shortDescriptionBox");
    EXPECT_FALSE(shortBox->codeMode());
    // Spaces and line breaks alone count as blank.
    shortBox->setText("   \n  ");
    EXPECT_EQ(shortBox->previewText(), "Sin descripción");
    shortBox->setText("<p>Yerba <strong>suave</strong></p><img src=\"file:///etc/passwd\">");
    // The tags are gone from the text. Only the first 11 characters, the length of the two words,
    // are compared, so whatever the image leaves behind them does not matter.
    EXPECT_EQ(shortBox->previewText().trimmed().left(11), "Yerba suave");
    // The preview never reads what the HTML points at.
    auto* preview = shortBox->findChild<QTextBrowser*>("shortDescriptionBoxPreview");
    // A real file is written first, so a null resource cannot be put down to a missing one.
    QFile outside(file("foto.png"));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.write("not really a picture");
    outside.close();
    EXPECT_TRUE(preview->document()->resource(QTextDocument::ImageResource, QUrl::fromLocalFile(file("foto.png"))).isNull());

    // The guide targets of the new-product page.
    auto& guides = app::ui::GuideTargetRegistry::instance();
    const auto targets = guides.targets(kProductGuideId);
    // Fatal on a mismatch, because the checks below index up to the fourth target. The order
    // matters too: the name comes first and the save button last.
    ASSERT_EQ(targets.size(), 4u);
    EXPECT_EQ(targets[0].widget(), field("productName"));
    EXPECT_EQ(targets[3].widget(), button(screen.get(), "productSave"));
}

// The changes made to the product here are not put back in the store, so what the fields show
// comes from the object handed to the page.
TEST_F(ProductFormScreenTest, LoadedProductShowsItsValuesAndAForeignRate) {
    logIn("VENDEDOR");  // no "inventory.cost": the cost field is gone
    data::Product p = storeProduct("Vino Tinto Malbec de la Casa con un nombre muy largo para el título", "779001");
    // A rate outside the usual choices. The page lists it as an entry of its own, \"12.0%\", and
    // selects it, so the product's rate is not swapped for a standard one.
    p.vatRate = 12;
    p.stock = 12;
    p.price = 1500;
    p.unitOfMeasure = "Caja";
    ASSERT_NO_FATAL_FAILURE(open(p));
    // The name is too long for the title, so the full text is looked for in the tooltip.
    EXPECT_TRUE(screen->findChild<QLabel*>("productFormTitle")->toolTip().startsWith("Editar Producto: Vino Tinto"));
    EXPECT_EQ(screen->findChild<app::ui::ScreenGuideButton*>(), nullptr);  // no tour for an existing product
    // A whole price is shown with one decimal, a whole quantity with none.
    EXPECT_EQ(field("productPrice")->text(), "1500.0");
    EXPECT_EQ(field("productStock")->text(), "12");
    // The cost field still exists as a widget and is merely hidden, so looking it up does not give
    // null.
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
    // Covers each kind of number: prices, cost, stocks, weight, price tiers and variants. The
    // first half compares what the fields show, the second what an unedited save leaves in the
    // store.
    logIn("ADMIN");
    data::Product p = storeProduct("Tornillos por gramo", "TOR-1");
    p.price = 1.125;  // "1.125" would read as one thousand one hundred and twenty-five
    p.costPrice = 1234.56;
    // Equal to the sum of the variants below, 1.5 + 1, since the save works out the stock from
    // them.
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
    // The second variant gets no minimum stock, so an unset value also goes through the form.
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

    // The comparison is exact, with no tolerance: the text must read back to the very same double.
    // On a failure the message names the field and its text.
    auto money = [&](QLineEdit* f, double v) {
        EXPECT_EQ(typedAmount(f->text()), v) << f->objectName().toStdString() << " shows " << f->text().toStdString();
    };
    auto quantity = [&](QLineEdit* f, double v) {
        EXPECT_EQ(typedQuantity(f->text()), v) << f->objectName().toStdString() << " shows " << f->text().toStdString();
    };
    // 1.125 lies exactly between two cents and goes up to 1.13. The same holds for the variant at
    // 10.125, shown as 10.13, where rounding half to even would give 10.12.
    money(field("productPrice"), 1.13);
    EXPECT_EQ(field("productPrice")->text(), "1.13");
    money(field("productCost"), 1234.56);
    EXPECT_EQ(field("productCost")->text(), "1234.56");  // the plain form wherever it reads back
    quantity(field("productStock"), 2.5);
    quantity(field("productMinStock"), 3);
    quantity(field("productWeight"), 0.25);
    // The rows share one object name, so they are told apart by position; the size is asserted
    // before indexing.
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
    // Cents are padded to two digits, so 1500.5 shows as \"1500.50\", while a whole price such as
    // 1500 keeps a single decimal.
    EXPECT_EQ(prices[1]->text(), "1500.50");

    // Nothing was typed, yet several fields show a rounded figure.
    save();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->isVisible(); }, 5000)) << snackText().toStdString();
    const auto stored = data::products(db()).get(p.id);
    ASSERT_TRUE(stored);
    // The field said 1.13. The stored 1.125 survives only if the save keeps the old value of a
    // field nobody edited, instead of writing back what the field shows. The tier at 12.345 and
    // the variant at 10.125 check the same rule for rows.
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
    // A widget has the focus only while its window is active, and the checks on Enter below depend
    // on that.
    screen->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(screen.get()));
    auto* saveButton = button(screen.get(), "productSave");
    auto* scroll = screen->findChild<QScrollArea*>("productFormScroll");
    // Without anything to scroll, the loop would pass for a button that scrolls away.
    ASSERT_GT(scroll->verticalScrollBar()->maximum(), 0);  // the page is longer than the window
    // Top, middle and bottom of the page.
    for (int at : {0, scroll->verticalScrollBar()->maximum() / 2, scroll->verticalScrollBar()->maximum()}) {
        scroll->verticalScrollBar()->setValue(at);
        EXPECT_TRUE(saveButton->isVisible());
        // The whole button has to lie inside the page's rectangle, not just a part of it. It also
        // sits outside the scroll area, which is why scrolling cannot move it.
        const QRect shown(saveButton->mapTo(screen.get(), QPoint(0, 0)), saveButton->size());
        EXPECT_TRUE(screen->rect().contains(shown)) << at;
        EXPECT_FALSE(scroll->isAncestorOf(saveButton));
    }
    scroll->verticalScrollBar()->setValue(0);

    field("productName")->setFocus();
    QTest::keyClicks(field("productName"), "Yerba Playadito");
    // Enter leads from the name to the barcode and from there to the price. A blank barcode does
    // not hold it back, and Enter does not save.
    QTest::keyClick(field("productName"), Qt::Key_Return);
    EXPECT_TRUE(field("productBarcode")->hasFocus());
    QTest::keyClick(field("productBarcode"), Qt::Key_Return);
    EXPECT_TRUE(field("productPrice")->hasFocus());
    QTest::keyClicks(field("productPrice"), "2500");
    // Sent to whichever widget has the focus, to show that the shortcut works from inside a field.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->isVisible(); }, 5000)) << snackText().toStdString();
    ASSERT_EQ(products().size(), 1u);
    EXPECT_EQ(products()[0].name, "Yerba Playadito");
    EXPECT_EQ(products()[0].price, 2500);
}

// One complete save of a new product: how typed amounts are read, what the page fills in by
// itself, and that each push runs exactly once.
TEST_F(ProductFormScreenTest, SaveStoresOnceCallsEachPushOnceAndCloses) {
    logIn("ADMIN");
    ASSERT_NO_FATAL_FAILURE(open());
    type("productName", "Yerba Playadito");
    // A dot before three digits groups thousands, so this is 8900 and not 8.9. In the cost below
    // the dot groups and the comma starts the decimals, which gives 1500.5.
    type("productPrice", "8.900");
    type("productCost", "1.500,50");
    screen->addPriceTierRow("Mayorista", "1200,5");
    auto* units = screen->findChild<QComboBox*>("productUnit");
    // The second unit is one sold in fractions, which the isFractional check below relies on. As
    // setCurrentIndex does not emit activated, the signal is sent by hand.
    units->setCurrentIndex(1);
    emit units->activated(1);
    screen->addTag("Oferta");
    save();
    // The page hides only after a successful save, so this wait also stands for the save's end.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->isVisible(); }, 5000));
    const auto stored = products();
    ASSERT_EQ(stored.size(), 1u);
    const data::Product& p = stored[0];
    EXPECT_EQ(p.price, 8900);
    EXPECT_EQ(p.costPrice, 1500.5);
    EXPECT_TRUE(p.isFractional);
    // No barcode was typed, so the save made one of 13 characters.
    EXPECT_EQ(p.barcode.size(), 13);
    EXPECT_EQ((*p.customPrices)[0].price, 1200.5);
    EXPECT_EQ(p.tags.value_or(QStringList()), QStringList{"Oferta"});
    // A new product also leaves the save with a sync id.
    EXPECT_FALSE(p.syncId.value_or("").isEmpty());
    ASSERT_EQ(wooPushes.size(), 1u);
    ASSERT_EQ(marketPushes.size(), 1u);
    // The pushes get the product as stored, with its id and sync id, not the form's version from
    // before the save.
    EXPECT_EQ(wooPushes[0].id, p.id);
    EXPECT_EQ(marketPushes[0].syncId, p.syncId);
    // The save invalidated the lists: the tag is now a taxonomy item.
    const auto tags = test::await(scope.get<inventory::TaxonomyProviders>().tags.future());
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(tags[0].name, "Oferta");
}

// Each case must end with its message, the page still open, the typed text untouched and the
// button enabled again, so the user can correct the entry and retry.
TEST_F(ProductFormScreenTest, RefusalsLeaveTheFormAndStoreNothing) {
    struct Case {
        const char* role;
        const char* name;
        const char* price;
        QString message;
    };
    // A name of spaces counts as missing. \"1.5,0\" fails because a dot must be followed by a full
    // group of three digits; \"inf\" is refused although common number parsers accept it; a
    // negative price is refused as well.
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
        // The refused text stays exactly as typed and is not reformatted.
        EXPECT_EQ(field("productPrice")->text(), c.price);
        EXPECT_TRUE(button(screen.get(), "productSave")->isEnabled());
        // Each case starts from a fresh page, so nothing typed before carries over.
        screen.reset();
    }
    // Checked once after all cases: not one of them stored or pushed anything.
    EXPECT_TRUE(products().empty());
    EXPECT_TRUE(wooPushes.empty());
}

// Both ways to take a used barcode: changing an existing product and creating a new one.
TEST_F(ProductFormScreenTest, DuplicateBarcodeStoresNothingAndKeepsTheOpenedProduct) {
    logIn("ADMIN");
    storeProduct("Alfajor", "7790040");
    const data::Product cookie = storeProduct("Galletitas", "7790041");
    ASSERT_NO_FATAL_FAILURE(open(cookie));
    type("productBarcode", "7790040");
    // A second change beside the barcode shows that the refusal covers the whole save: the new
    // name is not stored either.
    type("productName", "Galletitas Rellenas");
    save();
    ASSERT_TRUE(QTest::qWaitFor([&] { return snackText() == kDuplicateBarcodeText; }, 3000)) << snackText().toStdString();
    EXPECT_TRUE(screen->isVisible());
    EXPECT_TRUE(button(screen.get(), "productSave")->isEnabled());
    // The form's product is the one it was opened with.
    EXPECT_EQ(screen->form().product->barcode, "7790041");
    EXPECT_EQ(screen->form().product->name, "Galletitas");
    // Read from the store again, to tell the stored row from the copy the page holds.
    const auto stored = *data::products(db()).get(cookie.id);
    EXPECT_EQ(stored.barcode, "7790041");
    EXPECT_EQ(stored.name, "Galletitas");
    EXPECT_EQ(products().size(), 2u);
    // A refused save leaves no stock movement behind.
    EXPECT_EQ(data::stockMovements(db()).count(), 0u);
    EXPECT_TRUE(wooPushes.empty());

    // A new product with a used barcode likewise.
    screen.reset();
    // Here the barcode belongs to another product while the form has none of its own; the count
    // stays at the two seeded products.
    ASSERT_NO_FATAL_FAILURE(open());
    type("productName", "Otro");
    type("productPrice", "10");
    type("productBarcode", "7790040");
    save();
    ASSERT_TRUE(QTest::qWaitFor([&] { return snackText() == kDuplicateBarcodeText; }, 3000));
    EXPECT_EQ(products().size(), 2u);
}

// The page works on a copy taken when it opened, so a save has to respect what happened to the
// stored product since.
TEST_F(ProductFormScreenTest, SavingOverASaleKeepsItsStockAndADeletedProductIsNotMadeAgain) {
    logIn("ADMIN");
    data::Product yerba = storeProduct("Yerba", "7790050");
    // The numbers: the page opens with 10, a sale takes 2 and leaves 8, and the page still shows
    // 10.
    yerba.stock = 10;
    db().write([&] { data::products(db()).put(yerba); });
    ASSERT_NO_FATAL_FAILURE(open(yerba));
    // A sale of 2 while the page is open, as the counter's transaction writes it.
    db().write([&] {
        // Reads the stored product again inside the transaction, so the sale does not change the
        // page's copy.
        data::Product p = *data::products(db()).get(yerba.id);
        p.stock -= 2;
        inventory::recordStockMovement(db(), -2, inventory::reasons::sale, p);
    });
    // Only the price is edited. As the stock field was not touched, its stale 10 must not
    // overwrite the 8.
    type("productPrice", "1800");
    save();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->isVisible(); }, 5000)) << snackText().toStdString();
    data::Product p = *data::products(db()).get(yerba.id);
    EXPECT_EQ(p.price, 1800);
    EXPECT_EQ(p.stock, 8);
    // Writing the 10 back would have appeared as a manual adjustment of +2, so there must be none.
    for (const auto& m : data::stockMovements(db()).query().findAll())
        EXPECT_NE(m.description, inventory::reasons::manualAdjustment);
    ASSERT_EQ(wooPushes.size(), 1u);
    // The push sends the stock read at the save, not the one the page was opened with.
    EXPECT_EQ(wooPushes[0].stock, 8);

    // Deleted while the page is open: said, and not stored again.
    ASSERT_NO_FATAL_FAILURE(open(p));
    // Deleting keeps the row and marks it, which is why it can still be read below.
    scope.get<inventory::ProductProviders>().repository().deleteProduct(yerba.id);
    type("productPrice", "1900");
    save();
    ASSERT_TRUE(QTest::qWaitFor([&] { return snackText() == inventory::kEditedProductGoneText; }, 3000))
        << snackText().toStdString();
    EXPECT_TRUE(screen->isVisible());
    EXPECT_TRUE(button(screen.get(), "productSave")->isEnabled());
    p = *data::products(db()).get(yerba.id);
    EXPECT_TRUE(p.isDeleted);
    // The price of the first save: the 1900 typed after the deletion was dropped.
    EXPECT_EQ(p.price, 1800);
}

// A save may stop to ask about a name close to a stored one. The test walks through each answer in
// turn: cancel, take the stored name, and dismiss the dialog at the brand.
TEST_F(ProductFormScreenTest, SimilarCategoryAsksAndTheSaveButtonWaits) {
    logIn("ADMIN");
    taxonomy(inventory::taxonomy_kinds::category, "Lácteos");
    taxonomy(inventory::taxonomy_kinds::category, "Bebidas");
    taxonomy(inventory::taxonomy_kinds::brand, "Arcor");
    ASSERT_NO_FATAL_FAILURE(open());
    type("productName", "Leche");
    type("productPrice", "900");
    // Differs from the stored category only by the accent, which is close enough to ask but not
    // equal.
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
    // Cancelling ends the save and leaves the page open, so the wait is on the saving flag rather
    // than on the page hiding.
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
    // The product carries the stored spelling with its accent, not the one typed.
    EXPECT_EQ(products().at(0).category.value_or(""), "Lácteos");

    screen.reset();
    ASSERT_NO_FATAL_FAILURE(open());
    type("productName", "Chocolate");
    type("productPrice", "900");
    // Resembles no stored category, so it is registered without a question and the save goes on to
    // the brand.
    type("productCategory", "Golosinas");
    // One letter short of the stored \"Arcor\", so the brand step asks.
    type("productBrand", "Arcr");
    save();
    dialog = similarDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->findChild<QLabel*>("similarNameTitle")->text(), "Marca similar detectada");
    // Dismissing the dialog counts as cancelling: the save ends there.
    dialog->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->isSaving(); }, 3000));
    // Still only the milk saved before.
    EXPECT_EQ(products().size(), 1u);
    auto& repo = scope.get<inventory::TaxonomyProviders>().repository();
    // The two seeded categories and \"Golosinas\", which was registered before the brand step
    // stopped the save.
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

// A failure before the product is written must reach the user with its cause and leave the page
// usable.
TEST_F(ProductFormScreenTest, AnErrorOfTheCategoryStepIsShown) {
    logIn("ADMIN");
    ASSERT_NO_FATAL_FAILURE(open());
    // The trigger makes each insert into the taxonomy table fail. The typed category is new and
    // has to be inserted, so the save breaks at that step, ahead of the product.
    test::runStoreSql(db().path(), R"(CREATE TRIGGER no_taxonomy BEFORE INSERT ON "TaxonomyItem"
                                      BEGIN SELECT RAISE(ABORT, 'disco lleno'); END;)");
    type("productName", "Leche");
    type("productPrice", "900");
    type("productCategory", "Lacteos");
    save();
    ASSERT_TRUE(QTest::qWaitFor([&] { return snackText().startsWith(kProductSaveErrorPrefix); }, 3000))
        << snackText().toStdString();
    // The database's own message follows the fixed prefix.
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
    // Put again, because the supplier was set on the copy after it had been stored.
    db().write([&] { data::products(db()).put(stored); });
    ASSERT_NO_FATAL_FAILURE(open());
    auto* supplier = screen->findChild<SuggestionTextField*>("productSupplierBox");
    // The lists are not ready when the page opens, so the test waits for the first one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return supplier->suggestions() == QStringList{"Molinos del Sur"}; }, 5000));

    // Only the product gave that name: the list of the open page loses it.
    stored.supplierName = "Distribuidora Norte";
    // Written through a repository of its own and not the scope's, so the page has to notice the
    // change in the store itself.
    inventory::ProductRepository(db()).saveProduct(stored);
    ASSERT_TRUE(QTest::qWaitFor([&] { return supplier->suggestions() == QStringList{"Distribuidora Norte"}; }, 5000))
        << supplier->suggestions().join(", ").toStdString();
    // The page's lists and the field must agree; a name no product uses any more is gone from
    // both.
    EXPECT_EQ(screen->suggestionLists().suppliers, QStringList{"Distribuidora Norte"});
}

// The dialog's chips depend on the tags already on the product, and its text box goes through the
// same similar-name question as the save.
TEST_F(ProductFormScreenTest, TagDialogOffersUnusedTagsAndAsksForSimilarOnes) {
    logIn("ADMIN");
    taxonomy(inventory::taxonomy_kinds::tag, "Oferta");
    taxonomy(inventory::taxonomy_kinds::tag, "Vegano");
    test::await(scope.get<inventory::TaxonomyProviders>().tags.future());
    ASSERT_NO_FATAL_FAILURE(open());
    // The page fills its own copy of the tag list later, and the dialog opened below offers tags
    // from it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->suggestionLists().tags.size() == 2; }, 3000));
    screen->addTag("Vegano");
    screen->openTagDialog();
    QDialog* dialog = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = screen->findChild<QDialog*>("tagDialog")) != nullptr; }, 3000));
    const auto chips = dialog->findChildren<QPushButton*>("tagDialogChip");
    // Two tags exist and \"Vegano\" is already on the product, so a single chip remains.
    ASSERT_EQ(chips.size(), 1);
    EXPECT_EQ(chips[0]->text(), "Oferta");

    // An empty name keeps the dialog open; a similar one asks.
    QTest::mouseClick(button(dialog, "tagDialogAdd"), Qt::LeftButton);
    EXPECT_TRUE(dialog->isVisible());
    // The plural is close to the stored \"Oferta\" but not equal to it.
    QTest::keyClicks(dialog->findChild<QLineEdit*>("tagDialogName"), "ofertas");
    QTest::mouseClick(button(dialog, "tagDialogAdd"), Qt::LeftButton);
    QDialog* similar = similarDialog();
    ASSERT_TRUE(similar);
    EXPECT_EQ(similar->findChild<QLabel*>("similarNameTitle")->text(), "Etiqueta similar detectada");
    QTest::mouseClick(button(similar, "similarNameUseExisting"), Qt::LeftButton);
    // Using the stored name finishes the tag dialog as well; no second confirmation is needed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->findChild<QDialog*>("tagDialog"); }, 3000));
    // The stored \"Oferta\" is added, not the typed plural, behind the tag that was there before.
    EXPECT_EQ(screen->form().tags, (QStringList{"Vegano", "Oferta"}));
}

// The whole way round: the editor opens over the sale screen, saves, closes, and the new product
// can then be searched for and scanned there.
TEST_F(ProductFormScreenTest, SaleScreenPlusOpensTheEditorAndTheSearchFindsTheSavedProduct) {
    logIn("ADMIN");
    storeProduct("Pan", "1");
    // Called before the sale screen is used; TearDown clears the opener again.
    install();
    pos = std::make_unique<pos::ui::PosScreen>(scope);
    pos->resize(1100, 700);
    pos->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pos.get()));
    QTest::mouseClick(pos->findChild<QPushButton*>("posNewProduct"), Qt::LeftButton);
    ProductFormScreen* page = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (page = pos->findChild<ProductFormScreen*>()) != nullptr; }, 3000));
    EXPECT_EQ(page->findChild<QLabel*>("productFormTitle")->text(), "Agregar Nuevo Producto");
    // The editor is a child of the sale screen and covers all of it.
    EXPECT_EQ(page->geometry(), pos->rect());
    QTest::keyClicks(page->findChild<QLineEdit*>("productName"), "Medialunas");
    QTest::keyClicks(page->findChild<QLineEdit*>("productPrice"), "350");
    QTest::keyClicks(page->findChild<QLineEdit*>("productBarcode"), "MED-1");
    // The page deletes itself after closing, so the raw pointer must not be used from then on; the
    // guarded one turns null and marks the end of the save.
    QPointer<ProductFormScreen> guard(page);
    QTest::mouseClick(page->findChild<QPushButton*>("productSave"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return guard.isNull(); }, 5000));
    EXPECT_EQ(test::lastSnack(), "¡Producto guardado con éxito!");
    // The search index catches up a moment after the save, hence the wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pos->index().search("medialunas").size() == 1; }, 5000));
    auto* search = pos->findChild<QLineEdit*>("posSearch");
    // The keys return to the search box once the editor is gone.
    ASSERT_TRUE(QTest::qWaitFor([&] { return search->hasFocus(); }, 3000));
    pos->addScannedCode("MED-1");
    // The scanned code is the barcode typed in the editor, so a cart line proves that the lookup
    // knows the new product.
    EXPECT_TRUE(QTest::qWaitFor([&] { return scope.get<sales::CartProvider>().lines().size() == 1; }, 3000));
}

// The first new product shows the editor's guide; closed by Escape, the
// product's name takes the keys again, as it had them when the page opened.
TEST_F(ProductFormScreenTest, AfterTheGuideIsClosedByEscapeTheNameTakesTheKeys) {
    logIn("ADMIN");
    install();
    auto& guides = app::ui::GuideService::instance();
    // The guide is shown once only, so what was seen before is forgotten. The sale screen's own
    // guide is marked as seen, to keep it from opening first.
    guides.resetAllGuides();
    guides.markGuideSeen(QStringLiteral("pos"));
    pos = std::make_unique<pos::ui::PosScreen>(scope);
    app::ui::setGuideHost(pos.get());
    // Clears the host on every way out of the test, including a failed assertion, before TearDown
    // destroys the screen it points to.
    struct NoHost {
        ~NoHost() { app::ui::setGuideHost(nullptr); }
    } noHost;
    pos->resize(1100, 700);
    pos->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pos.get()));
    pos->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(pos.get()));
    QTest::mouseClick(pos->findChild<QPushButton*>("posNewProduct"), Qt::LeftButton);
    ProductFormScreen* page = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (page = pos->findChild<ProductFormScreen*>()) != nullptr; }, 3000));
    app::ui::GuideTour* tour = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (tour = app::ui::activeGuideTour()) && tour->isVisible(); }, 5000));
    // Escape must reach the tour, so the key is sent only once the tour has the focus.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == tour; }, 3000));
    ASSERT_TRUE(test::sendStampedKey(Qt::Key_Escape, QString(), test::nextKeyStamp(test::kPauseMs)));
    auto* name = page->findChild<QLineEdit*>("productName");
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == name; }, 3000));
    // No target widget is named, so the text arrives in the name field only if the focus really
    // came back. Comparing the whole word also catches a lost first letter.
    ASSERT_TRUE(test::typeByHand("Medialunas", false));
    EXPECT_EQ(name->text().toStdString(), "Medialunas");
}

}  // namespace
