// Every window that can be open over the sale: a scan at any scanner's pace,
// with or without a pause inside it, chooses, types and confirms nothing and
// is rung once; what a hand types is taken as typed.

#include "pos/scan_windows_fixture.h"

#include <QCalendarWidget>

using namespace bk;
using namespace bk::test::scan_windows;

// The whole table by the rule alone: every scan of a shop's code is one,
// nothing a hand types is, whatever its digits or separators.
TEST(ScanBurst, TellsAScannerFromAHandByThePaceAndTheShopsCodes) {
    const app::ui::ScanBurst::KnownCode known = [](const QString& code) { return kNames.count(code) > 0; };
    std::vector<Scan> all = scans();
    for (const Scan& s : test::unknownScanPaces()) all.push_back(s);
    for (const Scan& s : all) {
        app::ui::ScanBurst burst;
        uint64_t at = 1000;
        for (int i = 0; i < s.code.size(); ++i) {
            burst.key(QString(s.code.at(i)), at);
            at += uint64_t(s.gapMs + (s.pause && i == 4 ? 60 : 0));
        }
        EXPECT_EQ(burst.enter(at, known), s.code) << s.what();
    }
    for (const Hand& h : hands()) {
        app::ui::ScanBurst burst;
        uint64_t at = 1000;
        for (const QChar c : h.text) {
            burst.key(QString(c), at);
            at += uint64_t(h.gapMs);
        }
        EXPECT_EQ(burst.enter(at, known), std::nullopt) << h.what();
    }
}

// Into the product search a scan rings at once; into the client search it
// is rung as a product and types nothing there. A hand's Enter in the
// product search looks up what it typed; in the client search it looks for a
// client (a DNI typed fast finds its client) and rings nothing.
TEST_F(ScanWindowsTest, TheProductAndClientSearches) {
    std::map<QString, double> expected;
    for (const Scan& s : scans()) {
        ASSERT_TRUE(scanIn(s)) << s.what();
        expected[kNames.at(s.code)] += 1;
        ASSERT_TRUE(QTest::qWaitFor([&] { return quantities() == expected; }, 3000)) << s.what();
        EXPECT_EQ(search()->text(), "") << s.what();
    }
    auto* clients = screen->findChild<QLineEdit*>("posClientSearch");
    for (const Scan& s : scans()) {
        clients->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return focus() == clients; }, 3000));
        ASSERT_TRUE(scanIn(s)) << s.what();
        expected[kNames.at(s.code)] += 1;
        ASSERT_TRUE(QTest::qWaitFor([&] { return quantities() == expected; }, 3000)) << s.what();
        EXPECT_EQ(clients->text(), "") << s.what();
        EXPECT_FALSE(screen->selectedClient()) << s.what();
    }
    // A scanner fast enough to send a code's repeated digits within one
    // millisecond: each of them is read.
    clients->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return focus() == clients; }, 3000));
    ASSERT_TRUE(sendKeys(kEan13, 0, false, true));
    expected[kNames.at(kEan13)] += 1;
    ASSERT_TRUE(QTest::qWaitFor([&] { return quantities() == expected; }, 3000)) << notice().toStdString();
    // A code the shop does not carry, with a pause inside it, is a scan too:
    // the sale names it as not found and the client search keeps nothing.
    for (const Scan& s : test::unknownScanPaces()) {
        clients->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return focus() == clients; }, 3000));
        ASSERT_TRUE(scanIn(s)) << s.what();
        ASSERT_TRUE(QTest::qWaitFor([&] { return notice().contains(s.code); }, 3000)) << s.what();
        EXPECT_TRUE(notice().startsWith("No se encontr")) << s.what();
        EXPECT_EQ(clients->text(), "") << s.what();
        EXPECT_EQ(quantities(), expected) << s.what();
    }
    for (const Hand& h : hands()) {
        search()->setFocus();
        search()->clear();
        ASSERT_TRUE(sendKeys(h.text, h.gapMs, false, true)) << h.what();
        EXPECT_TRUE(notice().endsWith(h.text)) << h.what();
        EXPECT_EQ(quantities(), expected) << h.what();
    }
    for (const Hand& h : hands()) {
        screen->selectClient(std::nullopt);
        clients->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return focus() == clients; }, 3000)) << h.what();
        const std::string before = notice().toStdString();
        ASSERT_TRUE(sendKeys(h.text, h.gapMs, false, true)) << h.what();
        if (h.text == kClientDni) {
            ASSERT_TRUE(screen->selectedClient()) << h.what();
            EXPECT_EQ(screen->selectedClient()->name.toStdString(), "Marta Gómez") << h.what();
        } else {
            EXPECT_EQ(clients->text().toStdString(), h.text.toStdString()) << h.what();
            EXPECT_FALSE(screen->selectedClient()) << h.what();
            clients->clear();
        }
        EXPECT_EQ(notice().toStdString(), before) << h.what();
        EXPECT_EQ(quantities(), expected) << h.what();
    }
}

// Codes scanned back to back, the first opening the measure dialog: the
// keys that come while it opens are still the second code, rung once the
// length is typed by hand.
TEST_F(DialogsAfterAScanTest, ASecondCodeWhileTheMeasureDialogOpens) {
    for (const Scan& s : scans()) {
        const std::map<QString, double> before = quantities();
        ASSERT_TRUE(sendKeys("CAB-25", 4, false, true));
        ASSERT_TRUE(scanIn(s)) << s.what();  // no wait: wherever the focus is
        QWidget* dialog = inFront("weightDialog", "weightField");
        ASSERT_NE(dialog, nullptr) << s.what();
        EXPECT_EQ(textOf(dialog, "weightField")(), "") << s.what();
        ASSERT_TRUE(sendKeys("2", 200, false, true)) << s.what();
        std::map<QString, double> expected = before;
        expected["Cable unipolar 2.5 mm"] += 2;
        expected[kNames.at(s.code)] += 1;
        ASSERT_TRUE(QTest::qWaitFor([&] { return quantities() == expected; }, 3000)) << s.what();
        ASSERT_NO_FATAL_FAILURE(backToTheScreen());
    }
}

// The same with the variant picker: the second code presses no card (the
// first has the focus) and is rung once a colour is chosen by hand.
TEST_F(DialogsAfterAScanTest, ASecondCodeWhileTheVariantPickerOpens) {
    std::map<QString, double> expected;
    for (const Scan& s : scans()) {
        ASSERT_TRUE(sendKeys("REMERA-LISA", 4, false, true));
        ASSERT_TRUE(scanIn(s)) << s.what();
        QWidget* picker = inFront("variantDialog");
        ASSERT_NE(picker, nullptr) << s.what();
        ASSERT_TRUE(QTest::qWaitFor([&] { return said(picker).contains(s.code); }, 3000))
            << s.what() << ": " << said(picker).toStdString();
        EXPECT_EQ(quantities(), expected) << s.what();
        click("variantCard_1");
        expected["Remera lisa"] += 1;
        expected[kNames.at(s.code)] += 1;
        ASSERT_TRUE(QTest::qWaitFor([&] { return quantities() == expected; }, 3000)) << s.what();
        ASSERT_NO_FATAL_FAILURE(backToTheScreen());
    }
    for (const auto& line : cart().lines()) {
        if (line.product.name == "Remera lisa") {
            EXPECT_EQ(line.variantSku(), std::optional<QString>("REM-AZUL"));
        }
    }
}

// The weight and the measure dialogs: a scan is no amount; a hand's is, or
// when it is no quantity the dialog keeps it and says so.
TEST_F(DialogsAfterAScanTest, TheWeightAndMeasureDialogs) {
    for (const char* code : {"QUESO-1", "CAB-25"}) {
        ASSERT_TRUE(sendKeys(code, 4, false, true));
        QWidget* dialog = inFront("weightDialog", "weightField");
        ASSERT_NE(dialog, nullptr);
        ASSERT_NO_FATAL_FAILURE(scansAreHeld(dialog, textOf(dialog, "weightField"), [&] { click("weightCancel"); }));
        ASSERT_NO_FATAL_FAILURE(backToTheScreen());
        const QString name = code == QString("QUESO-1") ? "Queso cremoso" : "Cable unipolar 2.5 mm";
        for (const Hand& h : hands()) {
            std::map<QString, double> expected = quantities();
            ASSERT_TRUE(sendKeys(code, 4, false, true));
            QPointer<QWidget> weight = inFront("weightDialog", "weightField");
            ASSERT_NE(weight, nullptr) << h.what();
            ASSERT_TRUE(sendKeys(h.text, h.gapMs, false, true)) << h.what();
            const std::optional<double> typed = typedQuantity(h.text);
            if (typed && *typed > 0) {
                expected[name] += *typed;
            } else {
                ASSERT_TRUE(weight && weight->isVisible()) << h.what();
                EXPECT_EQ(textOf(weight, "weightField")(), h.text) << h.what();
                EXPECT_EQ(said(weight), "") << h.what();
                click("weightCancel");
            }
            ASSERT_TRUE(QTest::qWaitFor([&] { return !weight; }, 3000)) << h.what();
            ASSERT_TRUE(QTest::qWaitFor([&] { return quantities() == expected; }, 3000))
                << h.what() << ": " << said(quantities());
            ASSERT_NO_FATAL_FAILURE(backToTheScreen());
        }
    }
}

// A line's quantity and price editors: a hand's number is the line's; text
// that is no number keeps the editor open as typed.
TEST_F(ScanWindowsTest, ALinesQuantityAndPriceEditors) {
    ASSERT_TRUE(sendKeys(kShortCode, 4, false, true));
    ASSERT_TRUE(QTest::qWaitFor([&] { return cart().lines().size() == 1; }, 3000));
    struct Editor {
        const char* name;
        std::function<std::optional<double>(const QString&)> read;
        std::function<double()> value;
    };
    const Editor editors[] = {
        {"lineQuantity", [](const QString& t) { return typedQuantity(t); }, [&] { return cart().lines()[0].quantity; }},
        {"linePrice", [](const QString& t) { return typedAmount(t); }, [&] { return cart().lines()[0].unitPrice; }},
    };
    for (const Hand& h : hands()) {
        for (const Editor& e : editors) {
            const std::string dialogName = e.name + std::string("Dialog"), field = e.name + std::string("Field");
            const double before = e.value();
            click(e.name);
            QPointer<QWidget> editor = inFront(dialogName.c_str(), field.c_str());
            ASSERT_NE(editor, nullptr) << e.name << " " << h.what();
            editor->findChild<QLineEdit*>(field.c_str())->selectAll();
            ASSERT_TRUE(sendKeys(h.text, h.gapMs, false, true)) << e.name << " " << h.what();
            const std::optional<double> typed = e.read(h.text);
            if (!typed) {
                ASSERT_TRUE(editor && editor->isVisible()) << e.name << " " << h.what();
                EXPECT_EQ(textOf(editor, field.c_str())(), h.text) << e.name << " " << h.what();
                EXPECT_EQ(said(editor), "") << e.name << " " << h.what();
                click((e.name + std::string("Cancel")).c_str());
            }
            ASSERT_TRUE(QTest::qWaitFor([&] { return !editor; }, 3000)) << e.name << " " << h.what();
            const double now = typed && *typed > 0 ? *typed : before;
            ASSERT_TRUE(QTest::qWaitFor([&] { return e.value() == now; }, 3000)) << e.name << " " << h.what();
            EXPECT_EQ(cart().lines().size(), 1u) << e.name << " " << h.what();
            ASSERT_NO_FATAL_FAILURE(backToTheScreen());
        }
    }
    for (const char* editor : {"lineQuantity", "linePrice"}) {
        click(editor);
        QWidget* dialog = inFront((editor + std::string("Dialog")).c_str(), (editor + std::string("Field")).c_str());
        ASSERT_NE(dialog, nullptr);
        ASSERT_NO_FATAL_FAILURE(scansAreHeld(dialog, textOf(dialog, (editor + std::string("Field")).c_str()),
                                             [&] { click((editor + std::string("Cancel")).c_str()); }));
        ASSERT_NO_FATAL_FAILURE(backToTheScreen());
    }
}

// The payment dialog's cash: a code is never the cash received and confirms
// nothing; a hand's amount is taken as typed and Enter does what it does
// with it: short cash stays to be typed, text that is no amount is refused,
// an amount up to 100 times the total is charged, and past that it asks.
TEST_F(PaymentWindowsTest, ThePaymentsCash) {
    // No receipt after each sale: the next payment follows at once.
    app::BusinessProfileRepository profiles(data::database(), system::SecretBox::instance());
    data::BusinessProfile business = profiles.businessProfileOrDefault();
    business.printReceiptAfterSale = false;
    profiles.saveBusinessProfile(business);
    scope.get<app::BusinessProfileProviders>().profile.invalidate();
    auto openPayment = [&]() -> QWidget* {
        if (cart().lines().empty()) {
            if (!sendKeys(kShortCode, 4, false, true) ||
                !QTest::qWaitFor([&] { return cart().lines().size() == 1; }, 3000))
                return nullptr;
        }
        if (!screen->findChild<QWidget*>("paymentDialog")) QTest::keyClick(focus(), Qt::Key_F12);
        return inFront("paymentDialog", "payCashReceived");
    };
    size_t sold = 0;
    for (const Hand& h : hands()) {
        QPointer<QWidget> payment = openPayment();
        ASSERT_NE(payment, nullptr) << h.what();
        auto* cash = payment->findChild<QLineEdit*>("payCashReceived");
        cash->selectAll();
        ASSERT_TRUE(sendKeys(h.text, h.gapMs, false, true)) << h.what();
        EXPECT_EQ(said(payment), "") << h.what();
        const std::optional<double> received = typedAmount(h.text);
        if (received && *received > 40 * 100) {
            QWidget* asked = inFront("cashFarBeyondDialog");
            ASSERT_NE(asked, nullptr) << h.what();
            EXPECT_TRUE(screen->findChild<QLabel*>("cashFarBeyondText")->text().contains(formatMoney(*received)))
                << h.what();
            click("cashFarBeyondCancel");
            ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->findChild<QWidget*>("cashFarBeyondDialog"); }, 3000));
        }
        if (received && *received >= 40 && *received <= 40 * 100) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return data::sales(data::database()).count() == sold + 1; }, 10000))
                << h.what();
            ++sold;
            ASSERT_TRUE(QTest::qWaitFor([&] { return !payment; }, 3000)) << h.what();
            ASSERT_NO_FATAL_FAILURE(backToTheScreen());
            EXPECT_TRUE(cart().lines().empty()) << h.what();
        } else {
            ASSERT_TRUE(payment && payment->isVisible()) << h.what();
            // As typed (an amount asked about comes back written out).
            if (received) EXPECT_EQ(typedAmount(cash->text()), received) << h.what();
            else EXPECT_EQ(cash->text().toStdString(), h.text.toStdString()) << h.what();
            EXPECT_EQ(data::sales(data::database()).count(), sold) << h.what();
            EXPECT_EQ(quantities(), (std::map<QString, double>{{kNames.at(kShortCode), 1}})) << h.what();
        }
    }
    QPointer<QWidget> payment = openPayment();
    ASSERT_NE(payment, nullptr);
    auto* cash = payment->findChild<QLineEdit*>("payCashReceived");
    cash->setText("40.00");
    cash->selectAll();
    ASSERT_NO_FATAL_FAILURE(scansAreHeld(payment, textOf(payment, "payCashReceived"), [&] { pressEscape(); }));
    ASSERT_NO_FATAL_FAILURE(backToTheScreen());

    // $1.300.000 received for a $1.250.000 TV is charged, with its change.
    cart().resetCart();
    ASSERT_TRUE(sendKeys(kShortCode, 4, false, true));
    ASSERT_TRUE(QTest::qWaitFor([&] { return cart().lines().size() == 1; }, 3000));
    cart().setCartLinePrice(cart().lines()[0].product.id, 1250000);
    payment = openPayment();
    ASSERT_NE(payment, nullptr);
    payment->findChild<QLineEdit*>("payCashReceived")->selectAll();
    ASSERT_TRUE(sendKeys("1300000", 180, false, false));
    EXPECT_EQ(payment->findChild<QLabel*>("payChange")->text(), "Vuelto a entregar: $50000.00");
    ASSERT_TRUE(sendKeys("", 0, false, true));
    ASSERT_TRUE(QTest::qWaitFor([&] { return data::sales(data::database()).count() == sold + 1; }, 10000));
    ++sold;
    EXPECT_DOUBLE_EQ(data::sales(data::database()).query().findAll().back().total, 1250000);
    ASSERT_NO_FATAL_FAILURE(backToTheScreen());

    // $50000 for a total of $40 asks first; "Cancelar" leaves the payment.
    payment = openPayment();
    ASSERT_NE(payment, nullptr);
    payment->findChild<QLineEdit*>("payCashReceived")->selectAll();
    ASSERT_TRUE(sendKeys("50000", 200, false, true));
    auto asked = [&] {
        auto* w = screen->findChild<QWidget*>("cashFarBeyondDialog");
        return w && w->isVisible();
    };
    ASSERT_TRUE(QTest::qWaitFor(asked, 3000));
    EXPECT_TRUE(screen->findChild<QLabel*>("cashFarBeyondText")->text().contains("$40.00"));
    click("cashFarBeyondCancel");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->findChild<QWidget*>("cashFarBeyondDialog"); }, 3000));
    EXPECT_EQ(data::sales(data::database()).count(), sold);
    ASSERT_NE(inFront("paymentDialog", "payCashReceived"), nullptr);
    ASSERT_TRUE(sendKeys("", 0, false, true));
    ASSERT_TRUE(QTest::qWaitFor(asked, 3000));
    click("cashFarBeyondConfirm");
    ASSERT_TRUE(QTest::qWaitFor([&] { return data::sales(data::database()).count() == sold + 1; }, 10000));
}

// The receipt after a sale gives way to the next customer's first item.
TEST_F(PaymentWindowsTest, TheReceipt) {
    app::BusinessProfileRepository profiles(data::database(), system::SecretBox::instance());
    data::BusinessProfile business = profiles.businessProfileOrDefault();
    business.printReceiptAfterSale = true;
    profiles.saveBusinessProfile(business);
    scope.get<app::BusinessProfileProviders>().profile.invalidate();
    ASSERT_TRUE(sendKeys(kShortCode, 4, false, true));
    ASSERT_TRUE(QTest::qWaitFor([&] { return cart().lines().size() == 1; }, 3000));
    size_t sold = 0;
    for (const Scan& s : scans()) {
        QTest::keyClick(focus(), Qt::Key_F12);
        ASSERT_NE(inFront("paymentDialog", "payCashReceived"), nullptr) << s.what();
        ASSERT_TRUE(sendKeys("", 0, false, true));
        ASSERT_TRUE(QTest::qWaitFor([&] { return data::sales(data::database()).count() == sold + 1; }, 10000));
        ++sold;
        ASSERT_NE(inFront("bkReceiptDialog"), nullptr) << s.what();
        ASSERT_TRUE(scanIn(s)) << s.what();
        ASSERT_TRUE(QTest::qWaitFor([&] { return quantities() == std::map<QString, double>{{kNames.at(s.code), 1}}; },
                                    3000))
            << s.what();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->findChild<QWidget*>("bkReceiptDialog"); }, 3000));
        ASSERT_NO_FATAL_FAILURE(backToTheScreen());
    }
    // A hand's keys and Enter close it as Enter does, and ring nothing.
    for (const Hand& h : hands()) {
        QTest::keyClick(focus(), Qt::Key_F12);
        ASSERT_NE(inFront("paymentDialog", "payCashReceived"), nullptr) << h.what();
        ASSERT_TRUE(sendKeys("", 0, false, true));
        ASSERT_TRUE(QTest::qWaitFor([&] { return data::sales(data::database()).count() == sold + 1; }, 10000));
        ++sold;
        ASSERT_NE(inFront("bkReceiptDialog"), nullptr) << h.what();
        ASSERT_TRUE(sendKeys(h.text, h.gapMs, false, true)) << h.what();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->findChild<QWidget*>("bkReceiptDialog"); }, 3000))
            << h.what();
        ASSERT_NO_FATAL_FAILURE(backToTheScreen());
        EXPECT_TRUE(cart().lines().empty()) << h.what();
        EXPECT_FALSE(screen->findChild<QLabel*>("posSearchMessage")->isVisible()) << h.what();
        ASSERT_TRUE(sendKeys(kShortCode, 4, false, true));
        ASSERT_TRUE(QTest::qWaitFor([&] { return cart().lines().size() == 1; }, 3000));
    }
}

// Windows without a field: the permission notice, the quotes list and the
// drawer panel. A scan presses none of their buttons; a hand's Enter does.
TEST_F(ScanWindowsTest, TheNoticeTheQuotesListAndTheDrawerPanel) {
    const std::vector<std::pair<const char*, std::function<void()>>> windows = {
        {"bkPermissionDialog", [&] { app::ui::showPermissionDenied(screen.get(), "No podés hacer descuentos."); }},
        {"quotesDialog", [&] { click("posQuotes"); }},
        {"cashDrawerDialog", [&] { click("cashDrawerChip"); }},
    };
    for (const auto& [name, open] : windows) {
        open();
        QWidget* window = inFront(name);
        ASSERT_NE(window, nullptr) << name;
        ASSERT_NO_FATAL_FAILURE(scansAreHeld(window, [] { return QString(); }, [&] { pressEscape(); })) << name;
        ASSERT_NO_FATAL_FAILURE(backToTheScreen());
    }
    // A hand's keys and Enter in the notice press its "Entendido"; in the
    // list and the panel they are no scan either: nothing is said or rung.
    for (const Hand& h : hands()) {
        const auto before = quantities();
        QPointer<QDialog> notice = app::ui::showPermissionDenied(screen.get(), "No podés hacer descuentos.");
        ASSERT_NE(inFront("bkPermissionDialog"), nullptr) << h.what();
        ASSERT_TRUE(sendKeys(h.text, h.gapMs, false, true)) << h.what();
        ASSERT_TRUE(QTest::qWaitFor([&] { return notice.isNull() || !notice->isVisible(); }, 3000)) << h.what();
        EXPECT_EQ(quantities(), before) << h.what();
        ASSERT_NO_FATAL_FAILURE(backToTheScreen());
    }
    for (size_t i = 1; i < windows.size(); ++i) {
        const char* name = windows[i].first;
        windows[i].second();
        QPointer<QWidget> window = inFront(name);
        ASSERT_NE(window, nullptr) << name;
        const auto before = quantities();
        for (const Hand& h : hands()) {
            if (!window || !window->isVisible()) break;
            ASSERT_TRUE(sendKeys(h.text, h.gapMs, false, true)) << name << " " << h.what();
            if (window) {
                EXPECT_EQ(said(window), "") << name << " " << h.what();
            }
        }
        // Whatever the hand's Enter opened closes too.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            if (window && window->isVisible() && focus()) QTest::keyClick(focus(), Qt::Key_Escape);
            return !window || !window->isVisible();
        }, 3000)) << name;
        EXPECT_EQ(quantities(), before) << name;
        ASSERT_NO_FATAL_FAILURE(backToTheScreen());
    }
}

// The withdrawal and the expense: a code is neither the amount nor the
// detail, and confirms nothing; a hand's amount and detail are typed, and
// the hand's Enter confirms what was typed, stored as typed.
TEST_F(ScanWindowsTest, TheWithdrawalAndExpenseDialogs) {
    auto openEgress = [&](const char* kind) -> QWidget* {
        click("cashDrawerChip");
        if (!inFront("cashDrawerDialog")) return nullptr;
        click("drawerEgress");
        // It opens with the amount taking the keys.
        if (!QTest::qWaitFor([&] { return focus() && focus()->objectName() == "egressAmount"; }, 3000)) return nullptr;
        click(kind);
        return inFront("cashEgressDialog", "egressAmount");
    };
    for (const char* kind : {"egressWithdrawal", "egressExpense"}) {
        QWidget* egress = openEgress(kind);
        ASSERT_NE(egress, nullptr) << kind;
        for (const Hand& h : hands()) {
            for (const char* field : {"egressAmount", "egressDescription"}) {
                ASSERT_NE(inFront("cashEgressDialog", field), nullptr) << field << " " << h.what();
                egress->findChild<QLineEdit*>(field)->clear();
                ASSERT_TRUE(sendKeys(h.text, h.gapMs, false, false)) << field << " " << h.what();
                ASSERT_TRUE(egress->isVisible()) << field << " " << h.what();
                EXPECT_EQ(textOf(egress, field)(), h.text) << field << " " << h.what();
                EXPECT_EQ(said(egress), "") << field << " " << h.what();
            }
        }
        std::map<QString, double> owed = quantities();
        for (const char* field : {"egressAmount", "egressDescription"}) {
            ASSERT_NE(inFront("cashEgressDialog", field), nullptr);
            egress->findChild<QLineEdit*>(field)->clear();
            ASSERT_NO_FATAL_FAILURE(scansAreHeld(egress, textOf(egress, field), owed));
        }
        ASSERT_NO_FATAL_FAILURE(ringOnceClosed([&] { click("egressCancel"); }, owed));
        ASSERT_NO_FATAL_FAILURE(backToTheScreen());
    }
    // $1.500.000 and "Pago de flete" typed fast, then confirmed: stored so.
    QWidget* egress = openEgress("egressExpense");
    ASSERT_NE(egress, nullptr);
    ASSERT_TRUE(sendKeys("1500000", 150, false, false));
    ASSERT_NE(inFront("cashEgressDialog", "egressDescription"), nullptr);
    ASSERT_TRUE(sendKeys("Pago de flete", 86, false, true));
    ASSERT_TRUE(QTest::qWaitFor([&] { return data::operatingExpenses(data::database()).count() == 1; }, 3000));
    const auto expense = data::operatingExpenses(data::database()).query().findFirst();
    ASSERT_TRUE(expense);
    EXPECT_DOUBLE_EQ(expense->amount, 1500000);
    EXPECT_EQ(expense->description, "Pago de flete");
}

// The new client's form over the sale: a code is not its name; once the
// form closes the codes ring and the product search has the keys.
TEST_F(ScanWindowsTest, TheClientForm) {
    click("posNewClient");
    QWidget* form = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (form = screen->findChild<clients::ui::ClientFormDialog*>()) && form->isVisible(); }, 3000));
    auto* name = static_cast<clients::ui::ClientFormDialog*>(form)->nameEdit();
    name->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return focus() == name; }, 3000));
    for (const Hand& h : hands()) {
        name->clear();
        ASSERT_TRUE(sendKeys(h.text, h.gapMs, false, false)) << h.what();
        EXPECT_EQ(name->text(), h.text) << h.what();
    }
    name->clear();
    ASSERT_NO_FATAL_FAILURE(scansAreHeld(form, [name] { return name->text(); }, [&] { pressEscape(); }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return focus() == search(); }, 3000));
}

// The product form opened over the sale takes a scanned code as the
// product's barcode or a variant's SKU, and rings nothing.
TEST_F(ScanWindowsTest, TheProductFormTakesACodeAsTheBarcode) {
    catalog::ui::install();
    const std::map<QString, double> before = quantities();
    click("posNewProduct");
    QLineEdit* barcode = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (auto* w : QApplication::topLevelWidgets())
            if (auto* b = w->findChild<QLineEdit*>("productBarcode"); b && b->isVisible()) barcode = b;
        return barcode != nullptr;
    }, 3000));
    for (const Scan& s : scans()) {
        barcode->clear();
        barcode->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return focus() == barcode; }, 3000)) << s.what();
        ASSERT_TRUE(scanIn(s)) << s.what();
        EXPECT_EQ(barcode->text(), s.code) << s.what();
        EXPECT_EQ(said(barcode->window()), QString()) << s.what();
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(quantities(), before);
    EXPECT_EQ(data::sales(data::database()).count(), 0u);
}

// The refusal of a client's CUIT at checkout and an open drop-down of the
// payment: a scan presses neither "Entendido" nor an entry, and is rung once
// the payment is left.
TEST_F(PaymentWindowsTest, TheCheckoutErrorAndAnOpenDropDown) {
    app::BusinessProfileRepository profiles(data::database(), system::SecretBox::instance());
    data::BusinessProfile business = profiles.businessProfileOrDefault();
    business.enableArcaBilling = true;
    business.vatCondition = "Responsable Inscripto";
    profiles.saveBusinessProfile(business);
    scope.get<app::BusinessProfileProviders>().profile.invalidate();
    data::Client juan;
    juan.name = "Juan Pérez";
    juan.documentNumber = "20-12345678-0";
    juan.accountType = "Responsable Inscripto";
    juan.syncId = newId();
    data::database().write([&] { data::clients(data::database()).put(juan); });
    screen->selectClient(juan);
    ASSERT_TRUE(sendKeys(kShortCode, 4, false, true));
    ASSERT_TRUE(QTest::qWaitFor([&] { return cart().lines().size() == 1; }, 3000));
    QTest::keyClick(focus(), Qt::Key_F12);
    QWidget* payment = inFront("paymentDialog", "payCashReceived");
    ASSERT_NE(payment, nullptr);
    auto* receipt = payment->findChild<QComboBox*>("payReceiptType");
    ASSERT_GE(receipt->findText("Factura A"), 0);
    receipt->setCurrentText("Factura A");
    click("payConfirm");
    QWidget* error = inFront("checkoutError");
    ASSERT_NE(error, nullptr);
    std::map<QString, double> owed = quantities();
    ASSERT_NO_FATAL_FAILURE(scansAreHeld(error, [] { return QString(); }, owed));
    click("checkoutUnderstood");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !error->isVisible(); }, 3000));
    EXPECT_TRUE(payment->isVisible());

    QComboBox* method = receipt;
    const QString before = method->currentText();
    method->setFocus();
    method->showPopup();
    QWidget* list = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (list = QApplication::activePopupWidget()) && list->isVisible(); }, 3000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return focus() && list->isAncestorOf(focus()); }, 3000));
    for (const Scan& s : scans()) {
        ASSERT_TRUE(scanIn(s)) << s.what();
        EXPECT_EQ(method->currentText(), before) << s.what();
        owed[kNames.at(s.code)] += 1;
    }
    if (QApplication::activePopupWidget()) method->hidePopup();
    EXPECT_EQ(method->currentText(), before);
    EXPECT_EQ(data::sales(data::database()).count(), 0u);
    ASSERT_NO_FATAL_FAILURE(ringOnceClosed([&] { click("payCancel"); }, owed));
}

// A code scanned into the payment is in the sale once however the payment
// is left: by "Cancelar" or by Escape it is in the ticket. The window says
// so, as every window does.
TEST_F(PaymentWindowsTest, ACodeScannedIntoThePaymentIsRungOnceHoweverItCloses) {
    const QString said = QStringLiteral("El código se agrega al ticket al cerrar esta ventana.");
    const Scan code{kEan13, 3, false};
    struct Road {
        const char* what;
        std::function<void()> close;
    };
    const std::vector<Road> roads = {
        {"Cancelar", [&] { click("payCancel"); }},
        {"Escape", [&] { pressEscape(); }},
    };
    for (const Road& road : roads) {
        cart().resetCart();
        ASSERT_TRUE(sendKeys(kShortCode, 4, false, true)) << road.what;
        ASSERT_TRUE(QTest::qWaitFor([&] { return cart().lines().size() == 1; }, 3000)) << road.what;
        QTest::keyClick(focus(), Qt::Key_F12);
        QPointer<QWidget> payment = inFront("paymentDialog", "payCashReceived");
        ASSERT_NE(payment, nullptr) << road.what;
        ASSERT_TRUE(scanIn(code)) << road.what;
        EXPECT_TRUE(this->said(payment).endsWith(said)) << road.what << ": " << this->said(payment).toStdString();
        road.close();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !payment; }, 3000)) << road.what;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return quantities() == std::map<QString, double>{{kNames.at(kShortCode), 1}, {kNames.at(kEan13), 1}};
        }, 3000)) << road.what << ": " << this->said(quantities());
        ASSERT_NO_FATAL_FAILURE(backToTheScreen());
    }

}

// The cheque's due date picked over the payment: a code scanned into the
// calendar leaves the date it showed, chooses nothing and leaves no date
// being typed; the codes go with the payment's once it closes.
TEST_F(PaymentWindowsTest, ACodeScannedIntoTheChequesDateLeavesTheDate) {
    ASSERT_TRUE(sendKeys(kShortCode, 4, false, true));
    ASSERT_TRUE(QTest::qWaitFor([&] { return cart().lines().size() == 1; }, 3000));
    QTest::keyClick(focus(), Qt::Key_F12);
    QPointer<QWidget> payment = inFront("paymentDialog", "payCashReceived");
    ASSERT_NE(payment, nullptr);
    click("payMethod_4");
    click("payChequeDue");
    QWidget* picker = inFront("datePickerDialog");
    ASSERT_NE(picker, nullptr);
    auto* calendar = picker->findChild<QCalendarWidget*>("datePickerCalendar");
    calendar->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return focus() && calendar->isAncestorOf(focus()); }, 3000));
    const QDate shown = calendar->selectedDate();
    std::map<QString, double> owed = quantities();
    for (const Scan& s : test::scanPaces({kEan13, kEan8})) {
        ASSERT_TRUE(scanIn(s)) << s.what();
        ASSERT_TRUE(picker->isVisible()) << s.what();
        EXPECT_EQ(calendar->selectedDate(), shown) << s.what();
        // Nor is it left as a date being typed, which the calendar would take later.
        for (auto* typed : calendar->findChildren<QLabel*>())
            EXPECT_FALSE(typed->isVisible()) << s.what() << ": " << typed->text().toStdString();
        owed[kNames.at(s.code)] += 1;
    }
    click("datePickerCancel");
    ASSERT_NO_FATAL_FAILURE(ringOnceClosed([&] { click("payCancel"); }, owed));
}

// The counter number asked before the first sale with a cloud account: a
// code scanned into its number box leaves the proposed number there, and
// "Usar este número" keeps that number; the code goes on to the payment
// that opens next and is rung once that closes.
TEST_F(PaymentWindowsTest, ACodeScannedWhileTheCounterNumberIsAskedLeavesTheProposedNumber) {
    prefs::Preferences& preferences = prefs::Preferences::instance();
    const QString id = QStringLiteral("WIN-7E57-0000-00C2");
    const test::CloudTerminal terminal(id, preferences);

    ASSERT_TRUE(sendKeys(kShortCode, 4, false, true));
    ASSERT_TRUE(QTest::qWaitFor([&] { return cart().lines().size() == 1; }, 3000));
    QTest::keyClick(focus(), Qt::Key_F12);
    QWidget* question = inFront("bkCounterQuestion", "bkCounterQuestionNumber");
    ASSERT_NE(question, nullptr);
    auto* number = question->findChild<QSpinBox*>("bkCounterQuestionNumber");
    const int proposed = number->value();
    for (const Scan& s : test::scanPaces({kEan13, kEan8})) {
        ASSERT_TRUE(scanIn(s)) << s.what();
        EXPECT_EQ(number->value(), proposed) << s.what();
        EXPECT_EQ(number->text().toStdString(), QStringLiteral("Caja %1").arg(proposed).toStdString()) << s.what();
        EXPECT_TRUE(said(question).contains(s.code)) << s.what();
    }
    const size_t scanned = test::scanPaces({kEan13, kEan8}).size();
    click("bkCounterQuestionUse");
    // The shift open is the computer's before this one: COBRAR asks for one.
    click("openCancel");
    click("registerClosedContinue");
    QPointer<QWidget> payment = inFront("paymentDialog", "payCashReceived");
    ASSERT_NE(payment, nullptr);
    const std::optional<sync::CounterClaim> claim = sync::pendingCounterClaim(preferences, id);
    ASSERT_TRUE(claim);
    EXPECT_EQ(claim->number, proposed);
    pressEscape();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !payment; }, 3000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return cart().lines().size() == 3; }, 3000)) << said(quantities());
    EXPECT_EQ(quantities(), (std::map<QString, double>{{kNames.at(kShortCode), 1},
                                                       {kNames.at(kEan13), double(scanned / 2)},
                                                       {kNames.at(kEan8), double(scanned / 2)}}));
}
