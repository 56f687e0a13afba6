// The sale screen driven by a scanner at the counter: gifts and codes by
// Enter, scans into its dialogs, the payment and the receipt, and every road
// back to the search.

#include "pos/sale_screen_fixture.h"

#include "data/quote.h"

using namespace bk;
using namespace bk::test::sale_screen;

// A promotion's gift of a product sold by variants that names none of them:
// "Agregar Gratis" asks which one goes, and the gift line carries it.
TEST_F(KeyboardSaleTest, AGiftSoldByVariantsAsksWhichOneGoes) {
    const data::Product shirt = test::storeShirt(data::database(), "Remera de regalo", 5000);
    data::Promotion gift;
    gift.name = "Remera gratis";
    gift.type = QStringLiteral("BONUS_PRODUCT");
    gift.companyId = "VERAVER_I";
    gift.bonusProductId = shirt.id;
    gift.bonusProductName = shirt.name;
    gift.bonusQty = 1;
    data::database().write([&] { data::promotions(data::database()).put(gift); });
    ASSERT_NO_FATAL_FAILURE(openActive());
    ASSERT_NO_FATAL_FAILURE(scanAtTheCounter("MAR-1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return cart().lines().size() == 1; }, 2000));

    QPushButton* grant = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (grant = screen->findChild<QPushButton*>("posGrantBonus")) && grant->isVisible(); }, 5000));
    grant->click();
    QDialog* picker = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (picker = screen->findChild<QDialog*>("variantDialog")) && picker->isVisible(); }, 2000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return keyboardFocus() && keyboardFocus()->objectName() == "variantCard_0"; }, 2000));
    ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_Tab));
    ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_Return));
    ASSERT_TRUE(QTest::qWaitFor([&] { return cart().lines().size() == 2; }, 2000));
    const sales::CartLine& given = cart().lines()[1];
    EXPECT_TRUE(given.isBonus);
    EXPECT_EQ(given.product.id, shirt.id);
    EXPECT_EQ(given.variantSku().value_or(""), "REM-M");
}

// Enter adds what the code names exactly, or the suggestion chosen with the
// arrows; a text found only inside other codes adds nothing. The notice
// names every code not found until Escape or a click clears it.
TEST_F(KeyboardSaleTest, EnterAddsOnlyWhatTheCodeNamesAndTheNoticeKeepsEveryCodeNotFound) {
    put(coded("Sellador siliconado 280 ml", "7791234567890", 9850));
    put(coded("Tornillos caja 2000018", "TOR-20000185", 3100));
    ASSERT_NO_FATAL_FAILURE(openActive());
    ASSERT_TRUE(QTest::qWaitFor([&] { return keyboardFocus() == search(); }, 2000));

    ASSERT_NO_FATAL_FAILURE(scanAtTheCounter("1234567"));
    EXPECT_TRUE(cart().lines().empty());
    EXPECT_EQ(message(), "No se encontró el código 1234567");
    // A good scan rings and leaves the notice; a second unknown joins it.
    ASSERT_NO_FATAL_FAILURE(scanAtTheCounter("MAR-1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return cart().lines().size() == 1; }, 2000));
    EXPECT_EQ(message(), "No se encontró el código 1234567");
    ASSERT_NO_FATAL_FAILURE(scanAtTheCounter("2000018"));
    EXPECT_EQ(cart().lines().size(), 1u);
    EXPECT_EQ(message(), "No se encontraron los códigos 1234567, 2000018");
    ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_Escape));
    EXPECT_EQ(message(), "");

    // A click clears it too.
    ASSERT_NO_FATAL_FAILURE(scanAtTheCounter("0000"));
    EXPECT_EQ(message(), "No se encontró el código 0000");
    QTest::mouseClick(screen->findChild<QLabel*>("posSearchMessage"), Qt::LeftButton);
    EXPECT_EQ(message(), "");
    EXPECT_EQ(keyboardFocus(), search());

    // The full code adds its product; the arrows choose a suggestion.
    ASSERT_NO_FATAL_FAILURE(scanAtTheCounter("7791234567890"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return cart().lines().size() == 2; }, 2000));
    ASSERT_TRUE(test::typeByHand("tornillos", false));
    ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_Down));
    ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_Return));
    ASSERT_TRUE(QTest::qWaitFor([&] { return cart().lines().size() == 3; }, 2000));
    EXPECT_EQ(cartQuantities(), (std::map<QString, double>{{"Martillo carpintero", 1},
                                                           {"Sellador siliconado 280 ml", 1},
                                                           {"Tornillos caja 2000018", 1}}));
}

// A scan into the quantity dialog of a product sold by measure is no
// quantity: the dialog stays and says so, and the code is rung once the
// quantity typed by hand closes it (or named in the notice when unknown).
TEST_F(KeyboardSaleTest, AScanIntoTheMeasureDialogIsNoQuantityAndIsNotLost) {
    data::Product cable = coded("Cable unipolar 2.5 mm", "CAB-25", 890);
    cable.unitOfMeasure = "Mts";
    cable.isFractional = true;
    put(cable);
    put(coded("Arandela 8 mm", "07", 40));
    ASSERT_NO_FATAL_FAILURE(openActive());
    ASSERT_TRUE(QTest::qWaitFor([&] { return keyboardFocus() == search(); }, 2000));

    ASSERT_NO_FATAL_FAILURE(scanAtTheCounter("CAB-25"));
    QDialog* weight = nullptr;
    ASSERT_NO_FATAL_FAILURE(dialogInFront("weightDialog", "weightField", weight));
    auto* field = weight->findChild<QLineEdit*>("weightField");

    ASSERT_NO_FATAL_FAILURE(scanAtTheCounter("07"));
    ASSERT_NO_FATAL_FAILURE(scanAtTheCounter("7790009999999"));
    EXPECT_TRUE(weight->isVisible());
    EXPECT_EQ(field->text(), "");
    auto* notice = weight->findChild<QLabel*>("weightScanNotice");
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_TRUE(notice->text().contains("7790009999999")) << notice->text().toStdString();
    EXPECT_TRUE(cart().lines().empty());

    // Typed by hand, the quantity goes in; then the scanned codes.
    ASSERT_TRUE(test::typeByHand("2,5", true));
    ASSERT_TRUE(QTest::qWaitFor([&] { return cart().lines().size() == 2; }, 3000));
    EXPECT_EQ(cartQuantities(), (std::map<QString, double>{{"Cable unipolar 2.5 mm", 2.5}, {"Arandela 8 mm", 1}}));
    EXPECT_EQ(message(), "No se encontró el código 7790009999999");
    ASSERT_NO_FATAL_FAILURE(backToTheScreen());
    ASSERT_NO_FATAL_FAILURE(scanAtTheCounter("MAR-1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return cart().lines().size() == 3; }, 2000));
}

// A product picked by hand from the suggestions while one scanned before it
// still waits to ask its measure waits its turn like a scan: it is added
// after the measure is typed, not before it.
TEST_F(KeyboardSaleTest, AProductPickedByHandWaitsForTheScannedOneBeforeIt) {
    data::Product cable = coded("Cable unipolar 2.5 mm", "CAB-25", 890);
    cable.unitOfMeasure = "Mts";
    cable.isFractional = true;
    put(cable);
    put(coded("Arandela 8 mm", "07", 40));
    ASSERT_NO_FATAL_FAILURE(openActive());
    ASSERT_TRUE(QTest::qWaitFor([&] { return keyboardFocus() == search(); }, 2000));

    // The keys come on before the measure dialog shows.
    ASSERT_NO_FATAL_FAILURE(scanAtTheCounter("CAB-25"));
    ASSERT_TRUE(test::typeByHand("arandela", false));
    ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_Down));
    ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_Return));
    QDialog* weight = nullptr;
    ASSERT_NO_FATAL_FAILURE(dialogInFront("weightDialog", "weightField", weight));
    EXPECT_TRUE(cart().lines().empty());
    ASSERT_TRUE(test::typeByHand("2,5", true));
    ASSERT_TRUE(QTest::qWaitFor([&] { return cart().lines().size() == 2; }, 3000));
    EXPECT_EQ(cart().lines()[0].product.name, "Cable unipolar 2.5 mm");
    EXPECT_EQ(cartQuantities(), (std::map<QString, double>{{"Cable unipolar 2.5 mm", 2.5}, {"Arandela 8 mm", 1}}));
    ASSERT_NO_FATAL_FAILURE(backToTheScreen());
    ASSERT_NO_FATAL_FAILURE(scanAtTheCounter("07"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return cartQuantities()["Arandela 8 mm"] == 2; }, 2000));
}

// A scan while the variant picker is open chooses no variant: the picker
// stays and says so, and the codes are rung once a variant chosen by hand
// closes it (a space inside a code presses no card either).
TEST_F(KeyboardSaleTest, AScanIntoTheVariantPickerChoosesNothingAndIsNotLost) {
    paintByVariants();
    ASSERT_NO_FATAL_FAILURE(openActive());
    ASSERT_TRUE(QTest::qWaitFor([&] { return keyboardFocus() == search(); }, 2000));

    ASSERT_NO_FATAL_FAILURE(scanAtTheCounter("PIN-000"));
    QDialog* picker = nullptr;
    ASSERT_NO_FATAL_FAILURE(dialogInFront("variantDialog", "variantCard_0", picker));

    ASSERT_NO_FATAL_FAILURE(scanAtTheCounter("MAR-1"));
    ASSERT_NO_FATAL_FAILURE(scanAtTheCounter("ZZ 99"));
    EXPECT_TRUE(picker->isVisible());
    EXPECT_TRUE(cart().lines().empty());
    auto* notice = picker->findChild<QLabel*>("variantScanNotice");
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_TRUE(notice->text().contains("ZZ 99")) << notice->text().toStdString();

    // By hand: an arrow to the second card and Space take it; then the codes.
    ASSERT_TRUE(test::sendStampedKey(Qt::Key_Down, QString(), test::nextKeyStamp(test::kPauseMs)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return keyboardFocus() && keyboardFocus()->objectName() == "variantCard_1"; }, 2000));
    ASSERT_TRUE(test::sendStampedKey(Qt::Key_Space, QStringLiteral(" "), test::nextKeyStamp(test::kHandKeyGapMs)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return cart().lines().size() == 2; }, 3000));
    EXPECT_EQ(cart().lines()[0].variantSku().value_or(""), "PIN-GC4");
    EXPECT_EQ(cart().lines()[1].product.name, "Martillo carpintero");
    EXPECT_EQ(message(), "No se encontró el código ZZ 99");
}

// A scan into a line's quantity editor is no quantity: the line keeps its
// own, and the code is rung once the quantity typed by hand is saved.
TEST_F(KeyboardSaleTest, AScanIntoALinesQuantityEditorIsNoQuantityAndIsNotLost) {
    ASSERT_NO_FATAL_FAILURE(openActive());
    ASSERT_NO_FATAL_FAILURE(scanAtTheCounter("MAR-1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return cart().lines().size() == 1; }, 2000));
    QToolButton* quantity = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (quantity = screen->findChild<QToolButton*>("lineQuantity")); }, 2000));
    QTest::mouseClick(quantity, Qt::LeftButton);
    QDialog* editor = nullptr;
    ASSERT_NO_FATAL_FAILURE(dialogInFront("lineQuantityDialog", "lineQuantityField", editor));
    auto* field = editor->findChild<QLineEdit*>("lineQuantityField");

    ASSERT_NO_FATAL_FAILURE(scanAtTheCounter("MAR-2"));
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(field->text(), "1");
    EXPECT_TRUE(editor->findChild<QLabel*>("lineQuantityScanNotice")->isVisible());
    EXPECT_EQ(cartQuantities(), (std::map<QString, double>{{"Martillo carpintero", 1}}));

    ASSERT_TRUE(test::sendStampedKey(Qt::Key_Backspace, QString(), test::nextKeyStamp(test::kPauseMs)));
    ASSERT_TRUE(test::typeByHand("3", true));
    ASSERT_TRUE(QTest::qWaitFor([&] { return cart().lines().size() == 2; }, 3000));
    EXPECT_EQ(cartQuantities(), (std::map<QString, double>{{"Martillo carpintero", 3}, {"Martillo de goma", 1}}));
}

// A scan into the quote's note saves no quote: the dialog stays, and the
// code is rung into the sale once the cashier closes it.
TEST_F(KeyboardSaleTest, AScanIntoTheQuoteNoteSavesNothingAndIsNotLost) {
    ASSERT_NO_FATAL_FAILURE(openActive());
    ASSERT_NO_FATAL_FAILURE(scanAtTheCounter("MAR-1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return cart().lines().size() == 1; }, 2000));
    QTest::mouseClick(screen->findChild<QPushButton*>("posQuote"), Qt::LeftButton);
    QDialog* save = nullptr;
    ASSERT_NO_FATAL_FAILURE(dialogInFront("saveQuoteDialog", "quoteNote", save));
    auto* note = save->findChild<QLineEdit*>("quoteNote");

    ASSERT_NO_FATAL_FAILURE(scanAtTheCounter("MAR-2"));
    EXPECT_TRUE(save->isVisible());
    EXPECT_EQ(note->text(), "");
    EXPECT_TRUE(save->findChild<QLabel*>("quoteScanNotice")->isVisible());
    EXPECT_FALSE(data::quotes(data::database()).query().findFirst());

    QTest::mouseClick(save->findChild<QPushButton*>("quoteCancel"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return cart().lines().size() == 2; }, 3000));
    EXPECT_EQ(cartQuantities(), (std::map<QString, double>{{"Martillo carpintero", 1}, {"Martillo de goma", 1}}));
}

// After every road that leaves the sale screen and comes back (the payment
// cancelled and completed, the receipt closed by Enter and by Escape, the
// exchange page, the first-run guide closed by Escape) the next scan lands in
// the cart: the search holds the focus again.
TEST_F(KeyboardSaleTest, AScanLandsInTheCartAfterEveryRoad) {
    showReceiptAfterSale();
    pos::ui::installExchangeOpener();
    logIn("ADMIN");  // takes returns: the receipt offers the exchange
    ASSERT_NO_FATAL_FAILURE(openActive());
    ASSERT_TRUE(QTest::qWaitFor([&] { return keyboardFocus() == search(); }, 2000));
    size_t lines = 0;
    auto scanLands = [&](const char* code, const char* after) {
        SCOPED_TRACE(after);
        ASSERT_NO_FATAL_FAILURE(backToTheScreen());
        ASSERT_NO_FATAL_FAILURE(scanAtTheCounter(code));
        ASSERT_TRUE(QTest::qWaitFor([&] { return cart().lines().size() == lines + 1; }, 3000))
            << "the scan was lost " << after;
        ++lines;
    };
    ASSERT_NO_FATAL_FAILURE(scanLands("MAR-1", "at the start"));

    // The payment cancelled.
    ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_F12));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog() != nullptr; }, 5000));
    ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_Escape));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog() == nullptr; }, 2000));
    ASSERT_NO_FATAL_FAILURE(scanLands("MAR-2", "the payment cancelled"));

    // A sale by keys: F12, transfer, Enter.
    auto sellByKeys = [&] {
        ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_F12));
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog() != nullptr; }, 5000));
        ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_F4));
        ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_Return));
        ASSERT_TRUE(QTest::qWaitFor([&] { return cart().lines().empty(); }, 10000));
        lines = 0;
    };
    // Two sales, their receipts closed by Enter and by Escape.
    for (const Qt::Key close : {Qt::Key_Return, Qt::Key_Escape}) {
        ASSERT_NO_FATAL_FAILURE(sellByKeys());
        QDialog* receipt = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (receipt = screen->findChild<QDialog*>("bkReceiptDialog")) && receipt->isVisible(); }, 5000));
        receipt->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(receipt));
        ASSERT_NO_FATAL_FAILURE(pressKey(close));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->findChild<QDialog*>("bkReceiptDialog"); }, 3000));
        ASSERT_NO_FATAL_FAILURE(scanLands("CLA-2", close == Qt::Key_Return ? "the receipt closed by Enter"
                                                                           : "the receipt closed by Escape"));
    }

    // The exchange page, opened from the receipt of a sale and left with Escape.
    ASSERT_NO_FATAL_FAILURE(sellByKeys());
    QPushButton* exchange = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (exchange = screen->findChild<QPushButton*>("bkReceiptExchange")) && exchange->isVisible(); }, 5000));
    QTest::mouseClick(exchange, Qt::LeftButton);
    QWidget* page = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (page = app::ui::pageOverWindow(screen.get())) != nullptr; }, 5000));
    ASSERT_NO_FATAL_FAILURE(backToTheScreen());
    ASSERT_TRUE(QTest::qWaitFor([&] { return keyboardFocus() && (page->isAncestorOf(keyboardFocus()) || keyboardFocus() == page); }, 2000));
    ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_Escape));
    ASSERT_TRUE(QTest::qWaitFor([&] { return app::ui::pageOverWindow(screen.get()) == nullptr; }, 3000));
    ASSERT_NO_FATAL_FAILURE(scanLands("MAR-1", "the exchange page"));

    // With the focus moved to the ticket's lines or a counter button, a scan
    // still reaches the search.
    for (const auto& [stop, code] : {std::pair{"posLinesHost", "MAR-2"}, std::pair{"posCancel", "CLA-2"}}) {
        for (int i = 0; i < 12 && !(keyboardFocus() && keyboardFocus()->objectName() == stop); ++i)
            ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_Tab));
        ASSERT_EQ(keyboardFocus()->objectName(), stop);
        ASSERT_NO_FATAL_FAILURE(scanLands(code, stop));
        EXPECT_EQ(keyboardFocus(), search());
    }
}

TEST_F(KeyboardSaleTest, AScanLandsInTheCartAfterTheFirstRunGuideIsClosedWithEscape) {
    app::ui::GuideService::instance().resetAllGuides();
    screen = std::make_unique<pos::ui::PosScreen>(scope);
    app::ui::setGuideHost(screen.get());
    screen->resize(1366, 768);
    screen->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
    screen->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(screen.get()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->index().products().empty(); }, 5000));
    app::ui::GuideTour* tour = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (tour = app::ui::activeGuideTour()) && tour->isVisible(); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return keyboardFocus() == tour; }, 2000));
    ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_Escape));
    ASSERT_TRUE(QTest::qWaitFor([&] { return keyboardFocus() == search(); }, 2000));
    ASSERT_NO_FATAL_FAILURE(scanAtTheCounter("MAR-1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return cart().lines().size() == 1; }, 2000));
    app::ui::setGuideHost(nullptr);
}

// At 1366 x 768, with cash, the payment dialog shows the total, the cash
// received, the change and the confirmation without scrolling.
TEST_F(KeyboardSaleTest, ThePaymentShowsTotalReceivedChangeAndConfirmWithoutScrolling) {
    ASSERT_NO_FATAL_FAILURE(openActive());
    scan("MAR-1");
    scan("CLA-2");
    ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_F12));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog() != nullptr; }, 5000));
    pos::ui::PaymentDialog* d = dialog();
    QTest::mouseClick(d->findChild<QPushButton*>("payChip10000"), Qt::LeftButton);
    auto* scroll = d->findChild<QScrollArea*>("payScroll");
    ASSERT_NE(scroll, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return d->findChild<QLabel*>("payChange")->text() == "Vuelto a entregar: $4550.00"; }, 2000));
    QApplication::processEvents();
    EXPECT_LE(d->frameGeometry().height(), 768);
    EXPECT_EQ(scroll->verticalScrollBar()->value(), 0);
    const QRect seen = scroll->viewport()->rect();
    for (const char* name : {"payTotal", "payCashReceived", "payChange"}) {
        auto* w = d->findChild<QWidget*>(name);
        ASSERT_NE(w, nullptr) << name;
        EXPECT_TRUE(w->isVisible()) << name;
        const QRect at(w->mapTo(scroll->viewport(), QPoint(0, 0)), w->size());
        EXPECT_TRUE(seen.contains(at)) << name << " lies at " << at.top() << ".." << at.bottom() << " of "
                                       << seen.height();
    }
    auto* confirm = d->findChild<QPushButton*>("payConfirm");
    ASSERT_NE(confirm, nullptr);
    EXPECT_TRUE(confirm->isVisible());
    EXPECT_TRUE(d->rect().contains(QRect(confirm->mapTo(d, QPoint(0, 0)), confirm->size())));
    d->reject();
}

// A scan into the open payment is no amount and confirms nothing: "Paga
// con" keeps its amount and the dialog says the code is added when it
// closes; it is rung into the sale once the payment is cancelled, and into
// the next one once the sale is stored. The voucher field takes a scanned
// voucher code as typed.
TEST_F(KeyboardSaleTest, AScanIntoThePaymentConfirmsNothingAndIsNotLost) {
    ASSERT_NO_FATAL_FAILURE(openActive());
    ASSERT_TRUE(QTest::qWaitFor([&] { return keyboardFocus() == search(); }, 2000));
    ASSERT_NO_FATAL_FAILURE(scanAtTheCounter("MAR-1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return cart().lines().size() == 1; }, 2000));
    auto openPayment = [&] {
        ASSERT_NO_FATAL_FAILURE(backToTheScreen());
        ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_F12));
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog() != nullptr; }, 5000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return keyboardFocus() && keyboardFocus()->objectName() == "payCashReceived"; }, 2000));
    };

    // Cancelled: the code goes into the sale.
    ASSERT_NO_FATAL_FAILURE(openPayment());
    auto* received = dialog()->findChild<QLineEdit*>("payCashReceived");
    ASSERT_NO_FATAL_FAILURE(scanAtTheCounter("CLA-2"));
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(received->text(), "4500.00");
    auto* notice = dialog()->findChild<QLabel*>("payScanNotice");
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->text().toStdString(), "Se escaneó el código CLA-2: este cobro no lo toma. El código se agrega al "
                                            "ticket al cerrar esta ventana.");
    EXPECT_EQ(data::sales(data::database()).count(), 0u);
    EXPECT_EQ(cart().lines().size(), 1u);
    ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_Escape));
    ASSERT_TRUE(QTest::qWaitFor([&] { return cart().lines().size() == 2; }, 3000));
    EXPECT_EQ(cartQuantities(), (std::map<QString, double>{{"Clavos 2 pulgadas (caja)", 1}, {"Martillo carpintero", 1}}));

    // A voucher's code scanned into its own field is the voucher's.
    ASSERT_NO_FATAL_FAILURE(openPayment());
    auto* voucher = dialog()->findChild<QLineEdit*>("payVoucherCode");
    ASSERT_NE(voucher, nullptr);
    voucher->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return keyboardFocus() == voucher; }, 2000));
    ASSERT_NO_FATAL_FAILURE(scanAtTheCounter("VCH-NOPE1234"));
    EXPECT_EQ(voucher->text(), "VCH-NOPE1234");  // looked up and not found: kept to fix
    EXPECT_FALSE(dialog()->findChild<QLabel*>("payScanNotice")->isVisible());

    // Confirmed: the sale is stored without it, and it starts the next one.
    received = dialog()->findChild<QLineEdit*>("payCashReceived");
    received->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return keyboardFocus() == received; }, 2000));
    ASSERT_NO_FATAL_FAILURE(scanAtTheCounter("MAR-2"));
    EXPECT_EQ(received->text(), "5450.00");
    EXPECT_EQ(data::sales(data::database()).count(), 0u);
    ASSERT_TRUE(test::sendStampedKey(Qt::Key_Return, QStringLiteral("\r"), test::nextKeyStamp(test::kPauseMs)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return data::sales(data::database()).count() == 1; }, 10000));
    const auto sale = data::sales(data::database()).query().findFirst();
    ASSERT_TRUE(sale);
    EXPECT_EQ(sale->items.size(), 2u);
    EXPECT_DOUBLE_EQ(sale->total, 5450);
    ASSERT_TRUE(QTest::qWaitFor([&] { return cart().lines().size() == 1; }, 5000));
    EXPECT_EQ(cartQuantities(), (std::map<QString, double>{{"Martillo de goma", 1}}));
    EXPECT_EQ(message(), "");
}

// The cashier scanning the next customer's first item while the receipt is
// still open: the receipt closes and the item is in the new sale.
TEST_F(KeyboardSaleTest, AScanIntoTheReceiptClosesItAndLandsInTheNewSale) {
    showReceiptAfterSale();
    ASSERT_NO_FATAL_FAILURE(openActive());
    ASSERT_TRUE(QTest::qWaitFor([&] { return keyboardFocus() == search(); }, 2000));
    ASSERT_NO_FATAL_FAILURE(scanAtTheCounter("MAR-1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return cart().lines().size() == 1; }, 2000));
    ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_F12));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog() != nullptr; }, 5000));
    ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_F4));
    ASSERT_NO_FATAL_FAILURE(pressKey(Qt::Key_Return));
    ASSERT_TRUE(QTest::qWaitFor([&] { return data::sales(data::database()).count() == 1; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return cart().lines().empty(); }, 5000));
    QDialog* receipt = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (receipt = screen->findChild<QDialog*>("bkReceiptDialog")) && receipt->isVisible(); }, 5000));
    receipt->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(receipt));
    ASSERT_TRUE(QTest::qWaitFor([&] { return keyboardFocus() && receipt->isAncestorOf(keyboardFocus()); }, 2000));
    ASSERT_NO_FATAL_FAILURE(scanAtTheCounter("CLA-2"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->findChild<QDialog*>("bkReceiptDialog"); }, 3000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return cart().lines().size() == 1; }, 3000));
    EXPECT_EQ(cartQuantities(), (std::map<QString, double>{{"Clavos 2 pulgadas (caja)", 1}}));
    EXPECT_EQ(data::sales(data::database()).count(), 1u);
}

// Scanner or hand, told by the events' own time stamps and, for a slow run,
// by whether it spells a code of the shop.
TEST(ScanBurst, TellsAScannerFromAHandByTheKeysTimes) {
    struct Key {
        QString text;  // empty: Enter
        uint64_t at;
    };
    struct Case {
        const char* what;
        std::vector<Key> keys;
        std::optional<QString> code;
    };
    // Keys `gap` ms apart from 100 on, Enter `gap` after the last; `pauseAfter`
    // keys, one gap of `pause` instead.
    auto paced = [](const QString& text, uint64_t gap, int pauseAfter = -1, uint64_t pause = 0) {
        std::vector<Key> keys;
        uint64_t at = 100;
        for (int i = 0; i < text.size(); ++i) {
            keys.push_back({QString(text.at(i)), at});
            at += i + 1 == pauseAfter ? pause : gap;
        }
        keys.push_back({QString(), at});
        return keys;
    };
    const std::vector<Case> cases = {
        {"a scanner", {{"0", 100}, {"7", 104}, {"", 108}}, QString("07")},
        {"a hand", {{"2", 100}, {".", 300}, {"5", 480}, {"", 700}}, std::nullopt},
        {"a quick hand's two keys, then a pause before Enter", {{"1", 100}, {"5", 120}, {"", 400}}, std::nullopt},
        {"one key at speed is no code", {{"7", 100}, {"", 103}}, std::nullopt},
        {"typed by hand, then a scan", {{"1", 100}, {"7", 2000}, {"7", 2004}, {"9", 2008}, {"", 2012}}, QString("779")},
        {"a scan, then a hand ending in Enter", {{"0", 100}, {"7", 104}, {"", 108}, {"3", 900}, {"", 1200}}, std::nullopt},
        {"a short code at 25 ms a key", paced("07", 25), QString("07")},
        {"a short code of the shop at 40 ms a key is a hand's", paced("07", 40), std::nullopt},
        {"any code at a scanner's pace, known or not", paced("7790009999999", 20), QString("7790009999999")},
        {"a code of the shop at 80 ms a key", paced("7790001000017", 80), QString("7790001000017")},
        {"a code of the shop at 60 ms with one pause", paced("7790001000017", 60, 5, 280), QString("7790001000017")},
        {"two pauses are no scanner's", [&] {
             std::vector<Key> k = paced("7790001000017", 60, 5, 280);
             for (size_t i = 9; i < k.size(); ++i) k[i].at += 220;
             return k;
         }(), std::nullopt},
        {"an unknown code at 60 ms a key is a hand's", paced("7790009999999", 60), std::nullopt},
        {"an unknown EAN-8 at 20 ms with one 80 ms pause", paced("77900093", 20, 5, 80), QString("77900093")},
        {"a million typed at 50 ms a key", paced("1000000", 50), std::nullopt},
        {"a detail typed at 86 ms a key", paced("Pago de flete", 86), std::nullopt},
        {"a DNI typed at 80 ms a key", paced("28.765.432", 80), std::nullopt},
        {"a fast hand just over a scanner's pace", paced("1300000", 40), std::nullopt},
    };
    const app::ui::ScanBurst::KnownCode known = [](const QString& code) {
        return code == "07" || code == "7790001000017";
    };
    for (const Case& c : cases) {
        app::ui::ScanBurst burst;
        std::optional<QString> last;
        for (const Key& k : c.keys) {
            if (k.text.isEmpty()) last = burst.enter(k.at, known);
            else burst.key(k.text, k.at);
        }
        EXPECT_EQ(last, c.code) << c.what;
    }
}
