// The sale screen on its own over a real store: layouts, scanning variant
// SKUs, the variant dialog and the price lists.

#include "pos/sale_screen_fixture.h"

using namespace bk;
using namespace bk::test::sale_screen;

TEST_F(SaleScreenTest, VariantsPriceListsAndLayouts) {
    data::Product shirt;
    shirt.name = "Remera";
    shirt.barcode = "REM-000";
    shirt.price = 5000;
    shirt.hasVariants = true;
    shirt.variants = std::vector<data::ProductVariant>(2);
    (*shirt.variants)[0].name = "Talle S";
    (*shirt.variants)[0].sku = "REM-S";
    (*shirt.variants)[1].name = "Talle M";
    (*shirt.variants)[1].sku = "REM-M";
    (*shirt.variants)[1].stock = 2;
    data::PriceTier wholesale, distributor;
    wholesale.name = " Mayorista ";
    wholesale.price = 4000;
    distributor.name = "Distribuidor";
    distributor.price = 3500;
    shirt.customPrices = std::vector<data::PriceTier>{wholesale, distributor};
    shirt = put(shirt);
    ASSERT_NO_FATAL_FAILURE(open(QSize(1000, 600)));
    EXPECT_TRUE(screen->isWide());
    EXPECT_NE(screen->findChild<app::ui::ScreenGuideButton*>(), nullptr);  // the tour on request

    auto* lists = screen->findChild<QComboBox*>("posPriceList");
    QStringList names;
    for (int i = 0; i < lists->count(); ++i) names << lists->itemText(i);
    EXPECT_EQ(names, (QStringList{"Minorista", "Distribuidor", "Mayorista"}));

    // A variant SKU adds that variant without asking.
    scan("rem-m");
    auto& cart = scope.get<sales::CartProvider>();
    ASSERT_EQ(cart.lines().size(), 1u);
    EXPECT_EQ(cart.lines()[0].variantSku().value_or(""), "REM-M");

    // The product's own barcode asks for the variant.
    scan("REM-000");
    QPushButton* card = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (card = screen->findChild<QPushButton*>("variantCard_0")) != nullptr; }, 5000));
    QTest::mouseClick(card, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return cart.lines().size() == 2; }, 5000));
    EXPECT_EQ(cart.lines()[1].variantSku().value_or(""), "REM-S");

    // Typing one letter lists every match, variant names included.
    QTest::keyClicks(screen->findChild<QLineEdit*>("posSearch"), "talle m");
    EXPECT_EQ(screen->index().search("talle m").size(), 1u);

    screen->resize(1000, 500);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->isWide(); }, 2000));
    EXPECT_TRUE(screen->findChild<QTabWidget*>("posTabs")->isVisible());
    auto* tabs = screen->findChild<QTabWidget*>("posTabs");
    EXPECT_EQ(tabs->tabText(1), "Ticket / Cobrar");
    EXPECT_EQ(tabs->tabBar()->tabData(1).toInt(), 2);  // the badge on the cart icon
    // The tab strip spans the screen.
    EXPECT_TRUE(QTest::qWaitFor([&] { return tabs->tabBar()->width() == tabs->width(); }, 2000))
        << tabs->tabBar()->width() << " of " << tabs->width();
}


// A variant's line names the product and the variant, "Product (Variant)";
// a text too long for the line is cut at its end and shown whole in the tooltip.
TEST_F(SaleScreenTest, AVariantLineNamesTheProductAndTheVariant) {
    data::Product paint;
    paint.name = "Pintura látex exterior";
    paint.barcode = "PIN-000";
    paint.price = 42000;
    paint.hasVariants = true;
    paint.variants = std::vector<data::ProductVariant>(2);
    (*paint.variants)[0].name = "Blanco mate 20 litros";
    (*paint.variants)[0].sku = "PIN-BM20";
    (*paint.variants)[1].name = "Gris cemento satinado para frentes y medianeras, lata de 20 litros";
    (*paint.variants)[1].sku = "PIN-GC20";
    put(paint);
    ASSERT_NO_FATAL_FAILURE(open(QSize(1366, 768)));
    scan("PIN-BM20");
    scan("PIN-GC20");
    ASSERT_EQ(scope.get<sales::CartProvider>().lines().size(), 2u);
    auto titleOf = [&](int row) -> app::ui::ElidedLabel* {
        auto* tile = screen->findChild<QWidget*>(QStringLiteral("posLine_%1").arg(row));
        return tile ? tile->findChild<app::ui::ElidedLabel*>("lineTitle") : nullptr;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return titleOf(1) && titleOf(1)->isVisible(); }, 5000));
    const QString whole = "Pintura látex exterior (Blanco mate 20 litros)";
    EXPECT_EQ(titleOf(0)->fullText(), whole);
    EXPECT_EQ(titleOf(0)->text(), whole);  // it fits at 1366 x 768
    EXPECT_EQ(titleOf(0)->toolTip(), whole);
    const QString longer = "Pintura látex exterior (" + (*paint.variants)[1].name + ")";
    EXPECT_EQ(titleOf(1)->fullText(), longer);
    EXPECT_EQ(titleOf(1)->toolTip(), longer);
    const QString cut = titleOf(1)->text();
    ASSERT_TRUE(cut.endsWith(QChar(0x2026))) << cut.toStdString();
    EXPECT_TRUE(longer.startsWith(cut.chopped(1))) << cut.toStdString();  // cut at the end, never the start
}

TEST_F(SaleScreenTest, LineEditorsChangeQuantityAndPriceAndRefuseBadInput) {
    data::Product cheese;
    cheese.name = "Queso";
    cheese.barcode = "QUE-1";
    cheese.price = 8900;
    cheese.unitOfMeasure = "Kg";
    put(cheese);
    ASSERT_NO_FATAL_FAILURE(open(QSize(1200, 700)));
    scan("QUE-1");
    auto& cart = scope.get<sales::CartProvider>();
    ASSERT_EQ(cart.lines().size(), 1u);

    auto edit = [&](const char* name, const QString& text) {
        auto* button = screen->findChild<QToolButton*>(name);
        ASSERT_TRUE(button);
        QTest::mouseClick(button, Qt::LeftButton);
        QDialog* dialog = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return (dialog = screen->findChild<QDialog*>(QString(name) + "Dialog")) != nullptr;
        }, 2000));
        auto* field = dialog->findChild<QLineEdit*>(QString(name) + "Field");
        field->selectAll();
        QTest::keyClicks(field, text);
        QTest::mouseClick(dialog->findChild<QPushButton*>(QString(name) + "Save"), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return screen->findChild<QDialog*>(QString(name) + "Dialog") == nullptr; }, 2000));
    };
    ASSERT_NO_FATAL_FAILURE(edit("lineQuantity", "1,75"));
    EXPECT_DOUBLE_EQ(cart.lines()[0].quantity, 1.75);
    ASSERT_NO_FATAL_FAILURE(edit("lineQuantity", "0"));  // not a quantity: unchanged
    EXPECT_DOUBLE_EQ(cart.lines()[0].quantity, 1.75);
    ASSERT_NO_FATAL_FAILURE(edit("linePrice", "9500"));
    EXPECT_DOUBLE_EQ(cart.lines()[0].unitPrice, 9500);
    ASSERT_NO_FATAL_FAILURE(edit("linePrice", "8.900"));  // thousands, as a shop types them
    EXPECT_DOUBLE_EQ(cart.lines()[0].unitPrice, 8900);
    ASSERT_NO_FATAL_FAILURE(edit("lineQuantity", "1.500"));  // a quantity: one and a half
    EXPECT_DOUBLE_EQ(cart.lines()[0].quantity, 1.5);
    // Below the list price is a manual discount: a cashier without
    // "pos.discount" is told so and the price stays.
    logIn("CAJERO");
    ASSERT_NO_FATAL_FAILURE(edit("linePrice", "1.234,50"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->findChild<QDialog*>("bkPermissionDialog") != nullptr; }, 2000));
    delete screen->findChild<QDialog*>("bkPermissionDialog");
    EXPECT_DOUBLE_EQ(cart.lines()[0].unitPrice, 8900);
    logIn("VENDEDOR");
    ASSERT_NO_FATAL_FAILURE(edit("linePrice", "1.234,50"));
    EXPECT_DOUBLE_EQ(cart.lines()[0].unitPrice, 1234.5);

    // Letters are no price: refused by the field's name, the dialog stays and
    // the old price with it.
    QTest::mouseClick(screen->findChild<QToolButton*>("linePrice"), Qt::LeftButton);
    QDialog* dialog = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = screen->findChild<QDialog*>("linePriceDialog")) != nullptr; }, 2000));
    auto* field = dialog->findChild<QLineEdit*>("linePriceField");
    field->selectAll();
    QTest::keyClicks(field, "abc");
    QTest::mouseClick(dialog->findChild<QPushButton*>("linePriceSave"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return test::lastSnack().contains("\"Nuevo Precio\""); }, 30'000))
        << test::lastSnack().toStdString();
    EXPECT_EQ(screen->findChild<QDialog*>("linePriceDialog"), dialog);
    EXPECT_DOUBLE_EQ(cart.lines()[0].unitPrice, 1234.5);
    dialog->reject();
}

// "Gestión de Caja" of the drawer panel covers the sale with the cash screen;
// its back arrow returns to the same sale, cart and all.
TEST_F(SaleScreenTest, CashManagementOpensOverTheSaleAndGoesBack) {
    data::Product soap;
    soap.name = "Jabón";
    soap.barcode = "JAB-1";
    soap.price = 900;
    put(soap);
    ASSERT_NO_FATAL_FAILURE(open(QSize(1000, 600)));
    scan("JAB-1");
    auto& cart = scope.get<sales::CartProvider>();
    ASSERT_EQ(cart.lines().size(), 1u);
    auto& cash = scope.get<cash::CashProviders>();
    cash.currentCashRegister.service()->openShift("Ana", 100);

    auto* chip = screen->findChild<QPushButton*>("cashDrawerChip");
    ASSERT_TRUE(QTest::qWaitFor([&] { return chip->isVisible() && chip->text().startsWith("Gaveta"); }, 5000));
    QTest::mouseClick(chip, Qt::LeftButton);
    QPushButton* manage = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (manage = screen->findChild<QPushButton*>("drawerManage")) && manage->isVisible(); }, 5000));
    QTest::mouseClick(manage, Qt::LeftButton);
    cash::ui::CashRegisterScreen* page = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (page = screen->findChild<cash::ui::CashRegisterScreen*>()) && page->isVisible(); }, 5000));
    EXPECT_EQ(page->geometry(), screen->rect());
    screen->resize(1100, 650);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->geometry() == screen->rect(); }, 2000));

    QTest::mouseClick(page->findChild<QToolButton*>("cashBack"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->findChild<cash::ui::CashRegisterScreen*>() == nullptr; }, 5000));
    EXPECT_EQ(cart.lines().size(), 1u);
    EXPECT_TRUE(screen->isVisible());
}

// A code scanned before the catalogue's first read has come back is added
// once it has, not dropped; the ring shows meanwhile.
TEST_F(SaleScreenTest, ACodeScannedWhileTheCatalogueLoadsIsAddedOnceItIsIn) {
    data::Product yerba;
    yerba.name = "Yerba";
    yerba.barcode = "779000";
    yerba.price = 2500;
    yerba.stock = 10;
    put(yerba);
    screen = std::make_unique<pos::ui::PosScreen>(scope);
    screen->show();
    auto& cart = scope.get<sales::CartProvider>();
    if (screen->index().products().empty()) {
        EXPECT_TRUE(screen->findChild<QWidget*>("posCatalogLoading")->isVisible());
        scan("779000");
        EXPECT_TRUE(cart.lines().empty());
    } else {
        scan("779000");
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return cart.lines().size() == 1; }, 5000));
    EXPECT_EQ(cart.lines()[0].product.name, "Yerba");
    EXPECT_FALSE(screen->findChild<QWidget*>("posCatalogLoading")->isVisible());
}

// A catalogue too big to index at once is indexed on the worker that reads
// it; a sale's stock is taken in place, and a later read (a product added
// elsewhere) is indexed again, with every search answering from the new one.
TEST_F(SaleScreenTest, ABigCatalogueIsIndexedOnEveryReadAndFollowsPatches) {
    std::vector<data::Product> many(2500);
    for (int i = 0; i < int(many.size()); ++i) {
        many[size_t(i)].name = QStringLiteral("Artículo %1").arg(i);
        many[size_t(i)].barcode = QStringLiteral("880%1").arg(i, 5, 10, QLatin1Char('0'));
        many[size_t(i)].price = 100 + i;
        many[size_t(i)].stock = 5;
        many[size_t(i)].companyId = "VERAVER_I";
        many[size_t(i)].syncId = newId();
    }
    data::database().write([&] { data::products(data::database()).putAll(many); });
    screen = std::make_unique<pos::ui::PosScreen>(scope);
    screen->show();
    auto& products = scope.get<inventory::ProductProviders>().products;
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->index().products().size() == 2500; }, 10000));
    EXPECT_FALSE(screen->findChild<QWidget*>("posCatalogLoading")->isVisible());
    const auto hit = screen->index().scan(QStringLiteral("88000042"));
    ASSERT_TRUE(hit);
    EXPECT_EQ(screen->index().products()[size_t(hit->product)].name, QStringLiteral("Artículo 42"));

    // A sale's stock patched in place.
    const int64_t id = many[42].id;
    products.patch([&](std::vector<data::Product>& list) {
        for (auto& p : list)
            if (p.id == id) p.stock = 2;
    }, {id});
    EXPECT_EQ(screen->index().products()[size_t(hit->product)].stock, 2);

    // A fresh read with one product more.
    data::Product added = put([] {
        data::Product p;
        p.name = QStringLiteral("Mate de calabaza");
        p.barcode = QStringLiteral("990001");
        p.price = 9000;
        return p;
    }());
    products.invalidate();
    // Scanned while that read is on its way: it waits for it, and is rung.
    scan("990001");
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->index().products().size() == 2501; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return scope.get<sales::CartProvider>().lines().size() == 1; }, 10000));
    EXPECT_EQ(scope.get<sales::CartProvider>().lines()[0].product.name, QStringLiteral("Mate de calabaza"));
    EXPECT_TRUE(screen->index().scan(QStringLiteral("990001")));
    EXPECT_EQ(screen->index().search(QStringLiteral("calabaza")).size(), 1u);
}

// A product name from a web store or a CSV, with markup in it: the cart line,
// its tooltip and the price editor's title show it as typed.
TEST_F(SaleScreenTest, AProductNameWithMarkupShowsAsTyped) {
    test::HostileText hostile;
    data::Product p;
    p.name = hostile.name("Queso");
    p.barcode = "QUE-1";
    p.price = 8900;
    put(p);
    ASSERT_NO_FATAL_FAILURE(open(QSize(1200, 700)));
    scan("QUE-1");
    ASSERT_EQ(scope.get<sales::CartProvider>().lines().size(), 1u);
    test::everyShownAsPlainText(hostile);

    QTest::mouseClick(screen->findChild<QToolButton*>("linePrice"), Qt::LeftButton);
    QDialog* dialog = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = screen->findChild<QDialog*>("linePriceDialog")) != nullptr; }, 2000));
    test::everyShownAsPlainText(hostile);
    dialog->reject();
}

// Typed without accents or in capitals, a name still finds its product and
// its client: the query and the names are folded alike.
TEST_F(SaleScreenTest, SearchesIgnoreAccentsAndCase) {
    for (const auto& [name, code] : {std::pair{"Café molido", "CAF-1"}, std::pair{"café en grano", "CAF-2"},
                                      std::pair{"Cafetera", "CAF-3"}, std::pair{"Piña en almíbar", "PIN-1"},
                                      std::pair{"Té negro", "TE-1"}}) {
        data::Product p;
        p.name = name;
        p.barcode = code;
        p.price = 1000;
        put(p);
    }
    test::storeClient(data::database(), "José Peña", 0, "20333444");
    test::storeClient(data::database(), "Ana Gómez", 0, "27111222");
    ASSERT_NO_FATAL_FAILURE(open(QSize(1200, 700)));
    auto* search = screen->findChild<QLineEdit*>("posSearch");
    auto* view = screen->findChild<QListView*>("posSuggestions");
    auto shown = [](QListView* v) {
        QStringList names;
        for (int r = 0; r < v->model()->rowCount(); ++r) names << v->model()->index(r, 0).data().toString();
        return names;
    };
    const std::vector<std::pair<QString, QStringList>> cases = {
        {"cafe", {"Café molido", "café en grano", "Cafetera"}},
        {"CAFÉ", {"Café molido", "café en grano", "Cafetera"}},
        {"cafe mol", {"Café molido"}},
        {"pina", {"Piña en almíbar"}},
        {"PIÑA", {"Piña en almíbar"}},
        {"almibar", {"Piña en almíbar"}},
        {"te n", {"Té negro"}},
    };
    for (const auto& [typed, names] : cases) {
        search->clear();
        QTest::keyClicks(search, typed);
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->isVisible() && shown(view) == names; }, 2000))
            << typed.toStdString() << ": " << shown(view).join(", ").toStdString();
    }

    auto* clientSearch = screen->findChild<QLineEdit*>("posClientSearch");
    auto* clients = screen->findChild<QListView*>("posClientSuggestions");
    // Both clients read: an empty search lists them all.
    ASSERT_TRUE(QTest::qWaitFor([&] { return clients->model()->rowCount() == 2; }, 2000));
    for (const QString typed : {"jose pena", "PEÑA", "gomez"}) {
        clientSearch->clear();
        QTest::keyClicks(clientSearch, typed);
        ASSERT_TRUE(QTest::qWaitFor([&] { return clients->isVisible() && clients->model()->rowCount() == 1; }, 2000))
            << typed.toStdString();
    }
    EXPECT_TRUE(clients->model()->index(0, 0).data().toString().startsWith("Ana Gómez\n"));
}


// A whole sale with the keyboard alone, into the real widgets: search by name,
// Enter, arrows, quantities, Delete, a scan, F12, the means of payment by its
// key and Enter; Escape goes back with the cart whole.
TEST_F(KeyboardSaleTest, AWholeSaleByKeysAlone) {
    ASSERT_NO_FATAL_FAILURE(openActive());
    ASSERT_TRUE(QTest::qWaitFor([&] { return search()->hasFocus(); }, 2000));

    // A name is no code: Enter adds nothing and says so; Down twice and
    // Enter add the second match.
    ASSERT_NO_FATAL_FAILURE(typeKeysIntoFocus("martillo"));
    ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_Return));
    EXPECT_TRUE(cart().lines().empty());
    EXPECT_EQ(message(), "No se encontró el código martillo");
    ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_Escape));
    EXPECT_EQ(message(), "");
    ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_Down));
    ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_Down));
    ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_Return));
    ASSERT_TRUE(QTest::qWaitFor([&] { return cart().lines().size() == 1; }, 2000));
    EXPECT_EQ(cart().lines()[0].product.name, "Martillo de goma");
    EXPECT_EQ(search()->text(), "");
    EXPECT_TRUE(QTest::qWaitFor([&] { return search()->hasFocus(); }, 5000));

    // The single match of a name, chosen with Down; "3*" and "+" change the
    // line just added.
    ASSERT_NO_FATAL_FAILURE(typeKeysIntoFocus("clavos"));
    ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_Down));
    ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_Return));
    ASSERT_TRUE(QTest::qWaitFor([&] { return cart().lines().size() == 2; }, 2000));
    ASSERT_NO_FATAL_FAILURE(typeKeysIntoFocus("3*"));
    EXPECT_EQ(search()->text(), "");
    ASSERT_NO_FATAL_FAILURE(typeKeysIntoFocus("+"));
    EXPECT_EQ(cartQuantities(), (std::map<QString, double>{{"Clavos 2 pulgadas (caja)", 4}, {"Martillo de goma", 1}}));

    // Up selects the hammer's line, Supr removes it; a scan adds the other one.
    ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_Up));
    ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_Delete));
    EXPECT_EQ(cartQuantities(), (std::map<QString, double>{{"Clavos 2 pulgadas (caja)", 4}}));
    ASSERT_NO_FATAL_FAILURE(typeKeysIntoFocus("MAR-1"));
    ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_Return));
    ASSERT_TRUE(QTest::qWaitFor([&] { return cart().lines().size() == 2; }, 2000));

    // F12 opens the payment; Escape goes back, cart and focus as they were.
    ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_F12));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog() != nullptr; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return keyboardFocus() && dialog()->isAncestorOf(keyboardFocus()); }, 2000));
    ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_Escape));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog() == nullptr; }, 2000));
    EXPECT_EQ(cart().lines().size(), 2u);
    EXPECT_EQ(screen->focusWidget(), search());
    ASSERT_NO_FATAL_FAILURE(backToTheScreen());

    // Ctrl+Enter opens it too. Cash short of the total: Enter keeps the dialog.
    ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_Return, Qt::ControlModifier));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog() != nullptr; }, 5000));
    auto* received = dialog()->findChild<QLineEdit*>("payCashReceived");
    ASSERT_TRUE(QTest::qWaitFor([&] { return received->hasFocus(); }, 2000));
    EXPECT_EQ(received->selectedText(), "8300.00");  // typing replaces it
    ASSERT_TRUE(test::typeByHand("5000", true));
    EXPECT_NE(dialog(), nullptr);
    EXPECT_EQ(received->text(), "5000");
    EXPECT_EQ(data::sales(data::database()).count(), 0u);

    // F4 is "Transferencia", as its button shows; Enter confirms.
    auto* transfer = dialog()->findChild<QPushButton*>("payMethod_3");
    ASSERT_NE(transfer, nullptr);
    EXPECT_EQ(transfer->text(), "Transferencia\nF4");
    ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_F4));
    EXPECT_TRUE(transfer->isChecked());
    ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_Return));
    ASSERT_TRUE(QTest::qWaitFor([&] { return data::sales(data::database()).count() == 1; }, 10000));
    const auto sale = data::sales(data::database()).query().findFirst();
    ASSERT_TRUE(sale);
    EXPECT_EQ(sale->paymentMethod, "Transferencia");
    EXPECT_DOUBLE_EQ(sale->total, 8300);
    std::map<QString, double> sold;
    for (const auto& item : sale->items) sold[item.productName.value_or(QString())] = item.quantity.value_or(0);
    EXPECT_EQ(sold, (std::map<QString, double>{{"Clavos 2 pulgadas (caja)", 4}, {"Martillo carpintero", 1}}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return cart().lines().empty(); }, 5000));
    // The receipt, when the shop shows one, closes with Escape; then the
    // search has the focus for the next customer.
    QDialog* receipt = nullptr;
    if (QTest::qWaitFor([&] { return (receipt = screen->findChild<QDialog*>("bkReceiptDialog")) && receipt->isVisible(); }, 3000))
        receipt->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->focusWidget() == search(); }, 3000));
    ASSERT_NO_FATAL_FAILURE(backToTheScreen());
    EXPECT_TRUE(QTest::qWaitFor([&] { return search()->hasFocus(); }, 5000));
}

// Tab takes one fixed road and stops only at the selected line's buttons.
TEST_F(KeyboardSaleTest, TabTakesOneRoadAndSkipsTheOtherLinesButtons) {
    ASSERT_NO_FATAL_FAILURE(openActive());
    scan("MAR-1");
    scan("MAR-2");
    scan("CLA-2");
    ASSERT_EQ(cart().lines().size(), 3u);
    auto road = [&] {
        QStringList names;
        search()->setFocus();
        for (int i = 0; i < 12; ++i) {
            pressKey(Qt::Key_Tab);
            names << (keyboardFocus() ? keyboardFocus()->objectName() : QString());
            if (keyboardFocus() == screen->findChild<QWidget*>("posCharge")) break;
        }
        return names;
    };
    const QStringList expected{"posNewProduct", "posPriceList", "posClientSearch", "posNewClient", "posLinesHost",
                               "lineQuantity",  "linePrice",    "lineDelete",      "posCancel",    "posQuote",
                               "posCharge"};
    // The new lines are laid out and shown by the event loop, as between two keys.
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->findChild<QWidget*>("posLine_2")->isVisible(); }, 2000));
    EXPECT_EQ(road(), expected);
    // The selected line is the one just added; its buttons are the ones reached.
    const auto selected = screen->selectedLine();
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->productId, cart().lines()[2].product.id);
    // The same road again after the cart changed.
    scan("MAR-1");
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->findChild<QWidget*>("posLine_0")->isVisible(); }, 2000));
    EXPECT_EQ(road(), expected);
}

// An unknown scanned code is answered at once: the code stays, selected, and
// the red notice names it; the next scan replaces the code, not the notice.
TEST_F(KeyboardSaleTest, AnUnknownCodeIsSaidAndKeptSelected) {
    ASSERT_NO_FATAL_FAILURE(openActive());
    ASSERT_NO_FATAL_FAILURE(typeKeysIntoFocus("7790001234567"));
    ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_Return));
    EXPECT_TRUE(cart().lines().empty());
    EXPECT_EQ(message(), "No se encontró el código 7790001234567");
    EXPECT_EQ(search()->text(), "7790001234567");
    EXPECT_EQ(search()->selectedText(), "7790001234567");
    EXPECT_TRUE(QTest::qWaitFor([&] { return search()->hasFocus(); }, 5000));
    ASSERT_NO_FATAL_FAILURE(typeKeysIntoFocus("CLA-2"));
    ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_Return));
    ASSERT_TRUE(QTest::qWaitFor([&] { return cart().lines().size() == 1; }, 2000));
    EXPECT_EQ(search()->text(), "");
    EXPECT_EQ(message(), "No se encontró el código 7790001234567");
}

// Every number the payment dialog writes into a field reads back, through
// the reader the sale uses, as the value it stands for.
TEST_F(KeyboardSaleTest, PrefilledPaymentFieldsReadBackToTheirValues) {
    data::Product washer;
    washer.name = "Arandelas (ciento)";
    washer.barcode = "ARA-1";
    washer.price = 1234.125;  // half a cent: the field shows it rounded to the cent
    put(washer);
    ASSERT_NO_FATAL_FAILURE(openActive());
    scan("MAR-1");
    scan("ARA-1");
    ASSERT_EQ(cart().lines().size(), 2u);
    ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_F12));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog() != nullptr; }, 5000));
    pos::ui::PaymentDialog* d = dialog();
    auto text = [&](const char* name) { return d->findChild<QLineEdit*>(name)->text(); };
    auto readsBack = [&](const char* name, double value) {
        // The field follows the choice as soon as the dialog has worked it out.
        (void)QTest::qWaitFor([&] { return typedAmount(text(name)) == value; }, 2000);
        EXPECT_EQ(typedAmount(text(name)), value) << name << " shows " << text(name).toStdString();
    };
    const double total = d->state().totalToCollect;
    readsBack("payCashReceived", roundMoney(total));
    QTest::mouseClick(d->findChild<QPushButton*>("payChip1000"), Qt::LeftButton);
    readsBack("payCashReceived", 1000);
    QTest::mouseClick(d->findChild<QPushButton*>("payExact"), Qt::LeftButton);
    readsBack("payCashReceived", roundMoney(total));

    ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_F5));  // Cheque
    readsBack("payChequeTax", 1.2);
    EXPECT_DOUBLE_EQ(d->state().chequeTaxRate(), 1.2);
    ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_F2));  // Tarjeta Débito
    readsBack("payCommission", 0.8);
    ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_F3));  // Tarjeta Crédito
    readsBack("payCommission", 1.8);
    auto* installments = d->findChild<QComboBox*>("payInstallments");
    for (int i = 0; i < installments->count(); ++i) {
        installments->setCurrentIndex(i);
        emit installments->activated(i);
        const int n = installments->itemData(i).toInt();
        // The field writes the rate as the installments give it (12.600000000000001);
        // the reader takes it to the cent, as every typed rate.
        const double rate = n == 1 ? 1.8 : roundMoney(n * 0.9 + 1.8);
        readsBack("payCommission", rate);
        EXPECT_EQ(d->state().cardCommissionRate(), rate) << n;
    }
    QTest::mouseClick(d->findChild<QCheckBox*>("payShipping"), Qt::LeftButton);
    readsBack("payShippingCost", 0);
    readsBack("payPlatformCommission", 0);
    d->reject();
}

// A product with variants found by name: its variant is chosen by keys too,
// and the suggestions are as wide as their text.
TEST_F(KeyboardSaleTest, VariantsAndSuggestionsByKeys) {
    const data::Product paint = paintByVariants();
    ASSERT_NO_FATAL_FAILURE(openActive());
    ASSERT_NO_FATAL_FAILURE(typeKeysIntoFocus("pintura"));
    auto* view = screen->findChild<QListView*>("posSuggestions");
    const QString line = pos::ui::suggestionSubtitle(paint);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return view->isVisible() && view->width() >= view->fontMetrics().horizontalAdvance(line) + 50;
    }, 2000)) << view->width() << " for " << line.toStdString();

    ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_Down));
    ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_Return));
    QDialog* picker = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (picker = screen->findChild<QDialog*>("variantDialog")) && picker->isVisible(); }, 2000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return keyboardFocus() && keyboardFocus()->objectName() == "variantCard_0"; }, 2000));
    ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_Tab));
    ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_Return));
    ASSERT_TRUE(QTest::qWaitFor([&] { return cart().lines().size() == 1; }, 2000));
    EXPECT_EQ(cart().lines()[0].variantSku().value_or(""), "PIN-GC4");
}
