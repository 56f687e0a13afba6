// The whole road of a sale on the real window: PIN log-in, shift opening,
// scanning, weighing, promotions, payment, checkout and the stored effects,
// over a real store in a temporary folder and the fake tax agency.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTcpServer>
#include <QTest>
#include <optional>
#include <set>

#include "app/periodic_jobs.h"
#include "app/session.h"
#include "app/ui/login_screen.h"
#include "app/ui/main_shell.h"
#include "app/ui/registries.h"
#include "app/ui/root_app.h"
#include "app/ui/snack_bar.h"
#include "app/credentials.h"
#include "app/user_repository.h"
#include "cash/cash_register_service.h"
#include "data/cash_register.h"
#include "data/database_service.h"
#include "data/promotion.h"
#include "data/records.h"
#include "data/stock_movement.h"
#include "data/voucher.h"
#include "invoicing/arca_fixture.h"
#include "platform/core/ids.h"
#include "platform/prefs/preferences.h"
#include "sales/promotions.h"
#include "sales/service/sales_service.h"
#include "pos/ui/cash_drawer_panel.h"
#include "pos/ui/payment_dialog.h"
#include "app/ui/controls.h"
#include "pos/ui/pos_screen.h"
#include "platform/system/secret_box.h"
#include "support/store_faults.h"
#include "app/business_profile_repository.h"
#include "support/await.h"
#include "support/fake_cloud_server.h"
#include "support/keys.h"
#include "support/own_preferences.h"
#include "sync/sync_service.h"
#include "sync/terminal.h"
#include "sync/ui/terminal_notice.h"
#include "support/snacks.h"
#include "platform/core/numbers.h"

using namespace bk;
using app::ui::LoginScreen;
using app::ui::MainShell;

namespace {

// Each test stores its products first, then openAsCashier adds the role, user and business, builds
// the state scope and the window on it, and logs in as far as the sale screen. From there the
// helpers act through widgets found by object name, and results are read back from three places:
// labels, the shared cart of the scope, and the store. Registries and agency options are
// process-wide, so SetUp and TearDown both reset them. Nearly every step of the window is
// asynchronous, so a check on it follows a wait; the helpers that assert return void, as the fatal
// macros require. The rule tests in between need no window and call the sales and invoicing
// functions directly.
class SaleRoadTest : public test::ArcaTest {
protected:
    void SetUp() override {
        test::ArcaTest::SetUp();
        // The documents folder is redirected into the test's own folder, so nothing lands in the
        // folder of the person running the suite.
        system::overrideDocumentsFolder(dir());
        // Set before the scope exists, because the services built later take these defaults. A
        // test that changes them afterwards must also invalidate the sales service.
        invoicing::ArcaOptions::setDefaults(options());
        // Cleared before the install below, so a module left by an earlier test in the same
        // process cannot shift the positions that selectModule counts on.
        app::ui::ModuleRegistry::instance().clear();
        app::PeriodicJobs::instance().clear();
        pos::ui::install();
    }
    // The order matters: the window was built on the scope and goes first, then the scope. The
    // short wait runs the event loop so that deferred deletions happen while the registries and
    // the base fixture are still up. The default agency options come back before the base fixture
    // is torn down, so the next test does not inherit this one's endpoints.
    void TearDown() override {
        root.reset();
        scope.reset();
        QTest::qWait(1);
        app::ui::ModuleRegistry::instance().clear();
        app::PeriodicJobs::instance().clear();
        invoicing::ArcaOptions::setDefaults(invoicing::ArcaOptions());
        test::ArcaTest::TearDown();
    }

    // Call it before the log-in or wait for the screen's index to hold the product, since a scan
    // needs it there. A fractional product is sold by weight: its scan opens the weight dialog
    // instead of adding one unit.
    data::Product addProduct(const QString& name, const QString& barcode, double price, double stock,
                             bool fractional = false) {
        data::Product p;
        p.name = name;
        p.barcode = barcode;
        p.companyId = "VERAVER_I";
        p.price = price;
        p.stock = stock;
        p.vatRate = 21;
        p.syncId = newId();
        p.isFractional = fractional;
        if (fractional) p.unitOfMeasure = "Kg";
        // The lambda holds p by reference, so the id given by the store ends up in the returned
        // copy; tests look the stored row up by that id later.
        db().write([&] { data::products(db()).put(p); });
        return p;
    }

    // A kilo of yerba charged with the register closed, as a "Factura B":
    // the payment dialog it opens.
    void chargeAnInvoiceB(pos::ui::PaymentDialog*& dialog) {
        addProduct("Yerba Mate 1kg", "YRB-001", 1000, 10);
        ASSERT_NO_FATAL_FAILURE(openAsCashier());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !screen()->index().products().empty(); }, 10000));
        scan("YRB-001");
        ASSERT_EQ(cart().lines().size(), 1u);
        click("posCharge");
        click("openCancel");
        ASSERT_NE(waitFor<QDialog>("registerClosedDialog"), nullptr);
        click("registerClosedContinue");
        dialog = waitFor<pos::ui::PaymentDialog>("paymentDialog");
        ASSERT_NE(dialog, nullptr);
        // No client is chosen and the shop is a Responsable Inscripto, so "Factura B" is the first
        // type offered and becomes the default.
        ASSERT_EQ(dialog->state().receiptType, "Factura B");
    }

    // Everything the log-in and the sale screen read is stored before the window is built. The
    // waits follow the start-up in order: the login form, the shell page, the shell done loading,
    // and at last a visible sale screen; skipping one would click on widgets that do not exist
    // yet.
    void openAsCashier(QSize size = QSize(1280, 800)) {
        data::Role role;
        role.code = "CAJERO";
        role.name = "Cajero";
        // Both billing permissions are needed here: with "billing.blank" alone the internal
        // receipt would be the one type offered, and the tests could not reach "Factura B".
        role.permissions = QStringList{"dashboard.view", "pos.view", "pos.sale", "pos.refund", "cash.view",
                                       "billing.blank", "billing.arca", "clients.view", "inventory.view"};
        db().write([&] { data::roles(db()).put(role); });
        data::User u;
        u.name = "Carla";
        u.email = app::normalizedEmail("carla@tienda.com");
        u.password = app::hashPassword("clave-segura-1");
        // The PIN is stored hashed, like the password, while the log-in below types the plain
        // digits.
        u.pinCode = app::hashPassword("4321");
        u.role = "CAJERO";
        u.companyId = "VERAVER_I";
        u.isActive = true;
        db().write([&] { data::users(db()).put(u); });

        scope = std::make_unique<state::AppScope>();
        auto& repo = scope->get<app::BusinessProfileProviders>().repository();
        // Starts from the stored or default profile and overlays the taxpayer data of the base
        // fixture, so the certificate, key and point of sale are the ones the fake agency is used
        // with.
        data::BusinessProfile business = repo.businessProfileOrDefault();
        business.taxId = profile.taxId;
        business.certificatePath = profile.certificatePath;
        business.privateKeyPath = profile.privateKeyPath;
        business.pointOfSale = profile.pointOfSale;
        business.isProduction = false;
        business.enableArcaBilling = true;
        // This condition decides the invoice class of every ticket in the fixture: "Factura B" for
        // a walk-in buyer, "Factura A" for a registered buyer with a CUIT.
        business.vatCondition = QStringLiteral("Responsable Inscripto");
        business.printReceiptAfterSale = true;
        // Stored as the shop set it up, before anyone logs in.
        app::BusinessProfileRepository(data::database(), system::SecretBox::instance()).saveBusinessProfile(business);

        root = std::make_unique<app::ui::RootApp>(*scope);
        login = new LoginScreen(*scope);
        root->setHome(login);
        root->resize(size);
        root->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(root.get()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return login->page() == LoginScreen::Page::form; }, 10000));
        click("bkLoginTabPin");
        auto* pin = find<QLineEdit>("bkLoginPin");
        ASSERT_NE(pin, nullptr);
        QTest::keyClicks(pin, "4321");
        click("bkLoginPinButton");
        ASSERT_TRUE(QTest::qWaitFor([&] { return login->page() == LoginScreen::Page::shell; }, 10000));
        MainShell* shell = login->shell();
        ASSERT_TRUE(QTest::qWaitFor([&] { return shell->view() != MainShell::View::loading; }, 10000));
        // Position 1 is the sale module in this set-up. The screen may not exist until it is
        // selected, so the wait checks for null before asking whether it is visible.
        shell->selectModule(1);
        ASSERT_TRUE(QTest::qWaitFor([&] { return screen() != nullptr && screen()->isVisible(); }, 10000));
    }

    // Null until the sale module has been opened, and looked up afresh on each call so that no
    // stale pointer is kept.
    pos::ui::PosScreen* screen() { return root->findChild<pos::ui::PosScreen*>(); }
    // Returns the first match below the root window at once, hidden or not, and null when there is
    // none. That suits checks that something is absent; use waitFor for something about to appear.
    template <class T>
    T* find(const char* name) {
        return root->findChild<T*>(QString::fromLatin1(name));
    }
    // Polls for up to ten seconds until the widget both exists and is visible. It gives null on a
    // timeout, so a caller has to check the result before using it.
    template <class T>
    T* waitFor(const char* name) {
        T* w = nullptr;
        if (!QTest::qWaitFor([&] { return (w = find<T>(name)) && w->isVisible(); }, 10000)) return nullptr;
        return w;
    }
    // A button that never shows records a failure but returns from this helper alone; the calling
    // test runs on to its next line. The click goes to the button even if it is disabled, in which
    // case nothing happens.
    void click(const char* name) {
        auto* button = waitFor<QAbstractButton>(name);
        ASSERT_NE(button, nullptr) << name;
        QTest::mouseClick(button, Qt::LeftButton);
    }
    QString snackText() {
        return test::lastSnack();
    }
    // Behaves like a barcode reader set up as a keyboard: the code, then Return. The keys are sent
    // straight to the search field, so the window need not be active, but the sale screen must
    // already be open.
    void scan(const QString& code) {
        auto* search = find<QLineEdit>("posSearch");
        search->setFocus();
        QTest::keyClicks(search, code);
        QTest::keyClick(search, Qt::Key_Return);
    }
    // Unlike scan, this types into whatever holds the focus, so it first makes sure that the
    // dialog's window is active and the weight field focused. It ends by waiting for the field to
    // be gone, which means the weight was accepted and the next scan cannot meet the old dialog.
    void typeWeight(const QString& amount) {
        auto* field = waitFor<QLineEdit>("weightField");
        ASSERT_NE(field, nullptr);
        // The keys go to the focus, as from a keyboard: the dialog's window holds it.
        if (QApplication::activeWindow() != field->window()) {
            field->window()->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(field->window()));
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == field; }, 5000));
        ASSERT_TRUE(test::typeByHand(amount, true));
        ASSERT_TRUE(QTest::qWaitFor([&] { return find<QLineEdit>("weightField") == nullptr; }, 5000));
    }
    // Fits a ticket charged with the shift open. With the register closed the opening question
    // comes first, so this would time out and return null; those tests click "posCharge" and
    // answer the questions themselves.
    pos::ui::PaymentDialog* charge() {
        click("posCharge");
        return waitFor<pos::ui::PaymentDialog>("paymentDialog");
    }
    size_t salesCount() { return data::sales(db()).count(); }
    sales::CartProvider& cart() { return scope->get<sales::CartProvider>(); }
    // The receipt is rejected, not accepted, and the event loop then runs briefly so the code
    // waiting on the dialog can finish before the test goes on.
    void closeReceipt() {
        QDialog* receipt = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (receipt = find<QDialog>("bkReceiptDialog")) != nullptr; }, 10000));
        receipt->reject();
        QTest::qWait(10);
    }

    // Declared before the window, so that even without TearDown the window would be destroyed
    // first and the scope it refers to after it.
    std::unique_ptr<state::AppScope> scope;
    std::unique_ptr<app::ui::RootApp> root;
    // Handed to the root window through setHome and not deleted by the fixture; usable while the
    // root lives.
    LoginScreen* login = nullptr;
};

TEST_F(SaleRoadTest, CashSaleFromScanToReceipt) {
    const auto yerba = addProduct("Yerba Mate 1kg", "YRB-001", 1000, 10);
    const auto cookies = addProduct("Galletitas", "GAL-002", 500, 10);
    const auto cheese = addProduct("Queso Cremoso", "QSO-003", 2000, 5, true);
    data::Promotion promo;
    promo.name = "Queso x peso";
    promo.type = sales::promotion_types::percentageVol;
    promo.companyId = "VERAVER_I";
    // The cheese reaches 1.5 + 0.25 = 1.75, over this minimum. The other two products stay at one
    // unit each, so the discount is expected on the cheese alone.
    promo.minQty = 1.5;
    promo.discountPercent = 10;
    db().write([&] { data::promotions(db()).put(promo); });
    ASSERT_NO_FATAL_FAILURE(openAsCashier());

    // No shift yet: the chip offers to open one; the float is typed the local way.
    auto* chip = waitFor<QPushButton>("cashDrawerChip");
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(chip->text(), "Caja Cerrada");
    QTest::mouseClick(chip, Qt::LeftButton);
    // The dot groups thousands and the comma starts the decimals, so this text must become 1500.5.
    // Read the other way round it would be 1.5 or fail to parse.
    QTest::keyClicks(waitFor<QLineEdit>("openFloat"), "1.500,50");
    click("openConfirm");
    ASSERT_TRUE(QTest::qWaitFor([&] { return chip->text() == "Gaveta: $1500.50"; }, 10000)) << chip->text().toStdString();
    const auto reg = data::cashRegisters(db()).query().findFirst();
    ASSERT_TRUE(reg);
    EXPECT_DOUBLE_EQ(reg->initialAmount, 1500.5);
    EXPECT_EQ(reg->openedBy, "Carla");  // who is logged in

    // Scans, one typed in lower case; a suggestion is not picked by Enter.
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen()->index().products().size() == 3; }, 10000));
    scan("YRB-001");
    scan("gal-002");
    ASSERT_TRUE(QTest::qWaitFor([&] { return cart().lines().size() == 2; }, 5000));
    EXPECT_EQ(find<QLineEdit>("posSearch")->text(), "");
    // The search keeps the focus of its window; whether the window itself is
    // active again after the shift dialog is the window system's business.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        auto* search = find<QLineEdit>("posSearch");
        return search->window()->focusWidget() == search;
    }, 5000));
    scan("QSO-003");
    // One weight uses a dot and the next a comma, and both must be read as decimals. Two weighings
    // of the same cheese join in one line: 1.5 + 0.25 = 1.75, which leaves three lines after four
    // scans.
    ASSERT_NO_FATAL_FAILURE(typeWeight("1.5"));
    scan("qso-003");
    ASSERT_NO_FATAL_FAILURE(typeWeight("0,25"));
    ASSERT_EQ(cart().lines().size(), 3u);
    EXPECT_DOUBLE_EQ(cart().lines()[2].quantity, 1.75);
    // The title is looked for in a wait because it does not exist until a promotion applies.
    ASSERT_TRUE(QTest::qWaitFor([&] { return find<QLabel>("posPromotionsTitle") != nullptr; }, 5000));
    EXPECT_TRUE(find<QLabel>("posPromotionsTitle")->text().endsWith("Promociones Aplicadas (1)"));
    // 1000 for the yerba, 500 for the cookies and 1.75 × 2000 = 3500 for the cheese, less 10% of
    // it, 350: 1000 + 500 + 3150 = 4650.
    EXPECT_EQ(find<QLabel>("posTotal")->text(), "$4650.00");

    // Pay cash with change.
    auto* dialog = charge();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(find<QLabel>("payTotal")->text(), "$4650.00");
    // A cashier is a Responsable Inscripto business selling to a final consumer.
    EXPECT_EQ(dialog->state().receiptType, "Factura B");
    // Switched from the default invoice to the internal receipt, so this sale ends without an
    // authorization from the agency.
    find<QComboBox>("payReceiptType")->setCurrentText(sales::kInternalReceiptType);
    auto* received = find<QLineEdit>("payCashReceived");
    // The field starts filled with the amount due, so typing without clearing would join the two
    // numbers. The change is then 5000 - 4650 = 350.
    received->clear();
    QTest::keyClicks(received, "5000");
    EXPECT_EQ(find<QLabel>("payChange")->text(), "Vuelto a entregar: $350.00");
    click("payConfirm");
    // The stored sale and the message are waited for separately, since the message may come a
    // little after the row is written.
    ASSERT_TRUE(QTest::qWaitFor([&] { return salesCount() == 1; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return snackText().startsWith("¡Venta completada con éxito!"); }, 10000));
    EXPECT_EQ(snackText(), "¡Venta completada con éxito!\nComprobante X interno registrado.");
    ASSERT_NO_FATAL_FAILURE(closeReceipt());
    EXPECT_TRUE(cart().lines().empty());
    EXPECT_EQ(find<QLabel>("posEmptyCart")->text(), "El carrito está vacío");

    const auto sale = data::sales(db()).query().findFirst();
    ASSERT_TRUE(sale);
    ASSERT_EQ(sale->items.size(), 3u);
    EXPECT_DOUBLE_EQ(sale->total, 4650);
    EXPECT_EQ(sale->paymentMethod, "Efectivo");
    // Reads the product again from the store, since the copies made at the start still hold the
    // old stock. The cheese must go from 5 to 5 - 1.75 = 3.25.
    auto stockOf = [&](int64_t id) { return data::products(db()).get(id)->stock; };
    EXPECT_DOUBLE_EQ(stockOf(yerba.id), 9);
    EXPECT_DOUBLE_EQ(stockOf(cookies.id), 9);
    EXPECT_DOUBLE_EQ(stockOf(cheese.id), 3.25);
    // A set of product ids: it shows that the three products each got a "Venta" movement, but not
    // how many, since repeats fall together.
    std::set<int64_t> soldWithMovement;
    for (const auto& m : data::stockMovements(db()).query().findAll())
        if (m.description == "Venta") soldWithMovement.insert(m.productId);
    EXPECT_EQ(soldWithMovement, (std::set<int64_t>{yerba.id, cookies.id, cheese.id}));
}

// A shop with a cloud account: the counter number is asked before the first
// sale, its receipts are provisional until the cloud confirms it, and a sale
// of another computer under this identity is said over the sale screen, with
// the number asked again before the next sale.
TEST_F(SaleRoadTest, WithACloudAccountTheCounterNumberIsAskedBeforeTheFirstSaleAndAClashShowsOverTheSaleScreen) {
    prefs::Preferences& preferences = prefs::Preferences::instance();
    // The last group of this id, 00C1, comes back in the provisional receipt number further down.
    const QString id = QStringLiteral("WIN-7E57-0000-00C1");
    const test::CloudTerminal terminal(id, preferences);

    addProduct("Yerba Mate 1kg", "YRB-001", 1000, 10);
    ASSERT_NO_FATAL_FAILURE(openAsCashier());
    // Gives later terminal notices the root window to show over; the clash brought in by the sync
    // below relies on it.
    sync::ui::showLaterTerminalNoticeOver(root.get(), false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen()->index().products().size() == 1; }, 10000));
    scan("YRB-001");
    click("posCharge");
    auto* number = waitFor<QSpinBox>("bkCounterQuestionNumber");
    ASSERT_NE(number, nullptr);
    EXPECT_EQ(number->value(), 1);
    // Looked up without waiting: while the counter question is open the payment must not be there.
    // The question also precedes the one about the closed register, which is answered two clicks
    // later.
    EXPECT_EQ(find<pos::ui::PaymentDialog>("paymentDialog"), nullptr);
    click("bkCounterQuestionUse");
    click("openCancel");
    click("registerClosedContinue");
    ASSERT_NE(waitFor<pos::ui::PaymentDialog>("paymentDialog"), nullptr);
    // The chosen number is held as a pending claim under this terminal's id. It is usable for
    // sales at once, but the receipts stay provisional while the claim waits.
    const std::optional<sync::CounterClaim> claim = sync::pendingCounterClaim(preferences, id);
    ASSERT_TRUE(claim);
    EXPECT_EQ(claim->number, 1);
    click("payConfirm");
    ASSERT_TRUE(QTest::qWaitFor([&] { return salesCount() == 1; }, 10000));
    const data::Sale sold = data::sales(db()).query().findAll().front();
    // The parts are the counter number, the end of the terminal id, the sequence padded to six
    // digits and the mark of a number not yet confirmed.
    EXPECT_EQ(data::receiptNumberText(sold),
              QStringLiteral("Caja 1-00C1 · N° 000001 (provisorio)"));
    closeReceipt();

    // The cloud brings a sale of another computer under this identity.
    test::FakeCloudServer cloud;
    // The row clashes by its terminal id, not by a repeated receipt number: this counter has
    // issued sequence 1 and the row carries 4. Its local id is unknown to this store, so it can
    // only be a sale made elsewhere.
    cloud.queuePullRows("sales", QJsonArray{QJsonObject{{"local_id", "sale-of-the-other-computer"},
                                                        {"total_amount", 50.0},
                                                        {"payment_method", "Efectivo"},
                                                        {"sale_date", "2026-03-03T09:00:00.000"},
                                                        {"terminal_id", id},
                                                        {"counter_number", 1},
                                                        {"counter_sequence", 4},
                                                        {"updated_at", "2026-03-03T09:00:00.000"}}});
    sync::SyncServiceDeps deps;
    deps.database = []() -> store::Database& { return data::database(); };
    // The lambda holds the fake cloud by reference and asks for its address when called, so the
    // cloud is declared before the service and outlives it.
    deps.account = [&] { return data::CloudAccount{QStringLiteral("LIC-SHOP"), cloud.url()}; };
    sync::SyncService service(deps);
    // The pull has finished when this returns; the notice it causes may still need a turn of the
    // event loop, hence the wait for it.
    test::await(service.syncNow());
    auto* notice = waitFor<QMessageBox>("terminalNotice");
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->text().contains("Caja 1 · N° 000004")) << notice->text().toStdString();
    // After the clash this computer takes a new identity, so its next sales cannot be confused
    // with those of the other one. The number goes with the identity, which is why it is asked
    // again below.
    EXPECT_NE(sync::thisTerminal().id, id);
    notice->close();
    // Before the next sale, the number is asked again.
    scan("YRB-001");
    click("posCharge");
    EXPECT_NE(waitFor<QSpinBox>("bkCounterQuestionNumber"), nullptr);
    click("bkCounterQuestionLater");
}

// A counter whose preferences could not keep its identity sells for the
// run as its notice says: COBRAR goes straight to the payment, sale after
// sale, and each receipt is provisional, never asking for a number it could
// not keep.
TEST_F(SaleRoadTest, ACounterThatCannotKeepItsPreferencesSellsProvisionallyWithoutBeingAsked) {
    // A counter that already has number 3 but is marked as valid for this run alone, the state of
    // a computer that could not save its identity.
    sync::TerminalIdentity terminal;
    terminal.id = QStringLiteral("WIN-7E57-0000-00C2");
    terminal.counterNumber = 3;
    terminal.preferences = &prefs::Preferences::instance();
    terminal.runOnly = true;
    const auto previous = sync::setThisTerminalForTesting(terminal);
    // With a cloud account in use the counter number matters, so the test shows that the run-only
    // mark is what keeps the question away.
    sync::setCloudAccountInUseForTesting([] { return true; });
    // Undoes both process-wide overrides in its destructor, so they are removed even when a fatal
    // assertion leaves the test early. Without it the next test would sell as counter 3 with a
    // cloud account.
    struct PutBack {
        std::optional<sync::TerminalIdentity> terminal;
        ~PutBack() {
            sync::setCloudAccountInUseForTesting({});
            sync::setThisTerminalForTesting(terminal);
        }
    } putBack{previous};

    addProduct("Yerba Mate 1kg", "YRB-001", 1000, 10);
    ASSERT_NO_FATAL_FAILURE(openAsCashier());
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen()->index().products().size() == 1; }, 10000));
    // Two rounds, because the first sale could pass while the second still asked for the number.
    // Each round also moves the sequence on by one.
    for (int sale = 1; sale <= 2; ++sale) {
        SCOPED_TRACE(sale);
        scan("YRB-001");
        click("posCharge");
        // No question of the number: the shift's own question comes first.
        click("openCancel");
        // By now the shift dialog has been shown and dismissed. The counter question would have
        // come before it, so its absence here is conclusive without a longer wait.
        EXPECT_EQ(find<QSpinBox>("bkCounterQuestionNumber"), nullptr);
        click("registerClosedContinue");
        ASSERT_NE(waitFor<pos::ui::PaymentDialog>("paymentDialog"), nullptr);
        click("payConfirm");
        ASSERT_TRUE(QTest::qWaitFor([&] { return salesCount() == size_t(sale); }, 10000));
        closeReceipt();
    }
    QStringList printed;
    for (const data::Sale& s : data::sales(db()).query().findAll()) printed << data::receiptNumberText(s);
    // The query promises no order here, so the texts are sorted; the zero padding makes text order
    // match number order.
    printed.sort();
    EXPECT_EQ(printed, (QStringList{"Caja 3-00C2 · N° 000001 (provisorio)", "Caja 3-00C2 · N° 000002 (provisorio)"}));
}

// What stops the charge on its way is said over the counter: COBRAR never
// does nothing without a word, and the ticket stays as it was.
TEST_F(SaleRoadTest, AChargeStoppedOnItsWaySaysWhyAndKeepsTheTicket) {
    addProduct("Yerba Mate 1kg", "YRB-001", 1000, 10);
    ASSERT_NO_FATAL_FAILURE(openAsCashier());
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen()->index().products().size() == 1; }, 10000));
    scan("YRB-001");
    // The business's settings can no longer be read, as a damaged disk would leave them.
    test::runStoreSql(db().path(), R"(UPDATE "BusinessProfile" SET obj = x'ff';)");
    // Earlier messages are dropped after the damage and before the charge, so any text found below
    // was caused by this charge.
    test::forgetSnacks();
    click("posCharge");
    click("openCancel");
    click("registerClosedContinue");
    // Any wording passes, as what counts is that something is said; the background colour then
    // confirms that it is an error.
    ASSERT_TRUE(QTest::qWaitFor([] { return !test::lastSnack().isEmpty(); }, 10000)) << "COBRAR said nothing";
    EXPECT_EQ(test::lastSnackBackground(), app::ui::snackBarColor(app::ui::SnackKind::error));
    EXPECT_EQ(find<pos::ui::PaymentDialog>("paymentDialog"), nullptr);
    EXPECT_EQ(cart().lines().size(), 1u);
    EXPECT_EQ(salesCount(), 0u);
}

TEST_F(SaleRoadTest, PaymentRulesVouchersAndFiscalInvoice) {
    addProduct("Yerba Mate 1kg", "YRB-001", 1000, 10);
    data::Voucher v;
    v.code = "VCH-AB12CD34";
    // The two vouchers add up to the price exactly, 300 + 700 = 1000, so the first leaves a rest
    // to pay and the second leaves nothing.
    v.amount = v.remainingAmount = 300;
    v.expiryDate = SystemClock::instance().now().plusDays(30);
    v.syncId = newId();
    // The copy keeps the expiry date but needs its own code and sync id, or the two rows would
    // stand for the same voucher.
    data::Voucher rest = v;
    rest.code = "VCH-EF56GH78";
    rest.amount = rest.remainingAmount = 700;
    rest.syncId = newId();
    db().write([&] {
        data::vouchers(db()).put(v);
        data::vouchers(db()).put(rest);
    });
    ASSERT_NO_FATAL_FAILURE(openAsCashier());
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen()->index().products().size() == 1; }, 10000));
    scan("YRB-001");
    ASSERT_EQ(cart().lines().size(), 1u);

    // No shift: the cashier may postpone it and still charge.
    auto* chip = waitFor<QPushButton>("cashDrawerChip");
    ASSERT_NE(chip, nullptr);
    ASSERT_EQ(chip->text(), "Caja Cerrada");
    click("posCharge");
    click("openCancel");
    ASSERT_NE(waitFor<QDialog>("registerClosedDialog"), nullptr);
    click("registerClosedContinue");
    auto* dialog = waitFor<pos::ui::PaymentDialog>("paymentDialog");
    ASSERT_NE(dialog, nullptr);

    // On account needs a client.
    click("payMethod_5");  // Cuenta Corriente
    EXPECT_TRUE(find<QLabel>("payAccountWarning")->isVisible());
    EXPECT_FALSE(find<QPushButton>("payConfirm")->isEnabled());
    click("payMethod_0");  // Efectivo
    EXPECT_TRUE(find<QPushButton>("payConfirm")->isEnabled());

    // A voucher typed loosely is found, once; the cash to collect drops.
    QTest::keyClicks(find<QLineEdit>("payVoucherCode"), " vch-ab12cd34 ");
    click("payApplyVoucher");
    EXPECT_EQ(dialog->state().appliedVoucherCodes, QStringList{"VCH-AB12CD34"});
    EXPECT_EQ(find<QLabel>("payRemaining")->text(), "Restante a Pagar: $700.00");
    EXPECT_EQ(find<QLabel>("payCashNote")->text(), "💰 Este cobro sumará $700.00 al efectivo de la Caja Diaria.");
    // "Paga con" starts at what is left, so no change shows before any cash is given.
    EXPECT_EQ(find<QLineEdit>("payCashReceived")->text(), "700.00");
    EXPECT_EQ(find<QLabel>("payChange")->text(), "Vuelto a entregar: $0.00");
    // Typed without clearing the field, so the accepted code must already have left it. The repeat
    // is refused with a message and the applied amount stays at 300, not 600.
    QTest::keyClicks(find<QLineEdit>("payVoucherCode"), "VCH-AB12CD34");
    click("payApplyVoucher");
    EXPECT_EQ(snackText(), "Este voucher ya está aplicado.");
    EXPECT_DOUBLE_EQ(dialog->state().appliedVouchersAmount, 300);

    // A cheque's due date is written with two-digit day and month.
    dialog->state().chequeDueDate = QDate(2027, 1, 8);
    click("payMethod_4");  // Cheque
    EXPECT_EQ(find<QPushButton>("payChequeDue")->text(), "Vencimiento: 08/01/2027");
    click("payMethod_0");  // Efectivo

    // The second voucher pays the rest: nothing to receive, no change, and
    // the sale records the voucher as its payment.
    find<QLineEdit>("payVoucherCode")->clear();
    QTest::keyClicks(find<QLineEdit>("payVoucherCode"), "VCH-EF56GH78");
    click("payApplyVoucher");
    EXPECT_DOUBLE_EQ(dialog->state().appliedVouchersAmount, 1000);
    EXPECT_FALSE(find<QWidget>("payCashBox")->isVisible());
    EXPECT_FALSE(find<QLabel>("payChange")->isVisible());
    // Cash is still the method selected on the dialog, but with 300 + 700 covering the 1000 no
    // cash is collected, so the recorded method becomes the voucher.
    EXPECT_EQ(dialog->state().recordedPaymentMethod(), sales::kVoucherMethod);

    // With ARCA off the refusal shows on the payment dialog, in front, not behind it.
    dialog->state().businessProfile.enableArcaBilling = false;
    test::forgetSnacks();
    // The checkout is a coroutine and is started directly, past the button; the empty callback
    // just lets it run with the dialog as its context. The test follows it by the message it
    // shows, not by a result.
    QCoro::connect(dialog->checkoutSale("Factura B"), dialog, [] {});
    ASSERT_TRUE(test::waitForSnack("Para emitir Facturas A, B o M debes activar ARCA en los Ajustes."));
    // Asked for the dialog itself: a message placed on the main window would be hidden behind the
    // payment.
    QWidget* refusal = app::ui::currentSnackBar(dialog);
    ASSERT_NE(refusal, nullptr);
    EXPECT_EQ(refusal->parentWidget(), dialog);
    EXPECT_TRUE(refusal->isVisible());
    // A Monotributo shop is told only of the class it issues.
    dialog->state().businessProfile.vatCondition = QStringLiteral("Monotributo");
    test::forgetSnacks();
    QCoro::connect(dialog->checkoutSale("Factura C"), dialog, [] {});
    ASSERT_TRUE(test::waitForSnack("Para emitir Facturas C debes activar ARCA en los Ajustes."));
    // Both settings go back before the real invoice. As a Monotributo the shop could issue nothing
    // but "Factura C", and the "Factura B" below would be refused.
    dialog->state().businessProfile.vatCondition = QStringLiteral("Responsable Inscripto");
    dialog->state().businessProfile.enableArcaBilling = true;
    // Neither refusal may have left a sale behind, or the count of one after the invoice would
    // prove nothing.
    EXPECT_EQ(salesCount(), 0u);

    // A fiscal invoice against the agency; a second press while it runs stores nothing twice.
    find<QComboBox>("payReceiptType")->setCurrentText("Factura B");
    QCoro::connect(dialog->checkoutSale("Factura B"), dialog, [] {});
    // True right after the call, because the coroutine runs on the spot up to its first wait. The
    // flag is therefore set before control returns to the event loop, and a second press cannot
    // slip in between.
    EXPECT_TRUE(dialog->state().isProcessing);
    EXPECT_FALSE(find<QPushButton>("payConfirm")->isEnabled());
    EXPECT_TRUE(find<QLabel>("payProcessing")->isVisible());
    // Called directly, since the disabled button would swallow a click; this tests the guard
    // inside the checkout as well as the button.
    QCoro::connect(dialog->checkoutSale("Factura B"), dialog, [] {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return snackText().startsWith("¡Venta completada"); }, 20000)) << snackText().toStdString();
    ASSERT_EQ(salesCount(), 1u);
    const auto sale = data::sales(db()).query().findFirst();
    ASSERT_TRUE(sale && sale->isFiscal);
    // A sale without an invoice number would give -1 here and fail the comparison instead of
    // throwing.
    EXPECT_EQ(snackText(), QStringLiteral("¡Venta completada con éxito!\nFactura B Nº %1 autorizada.")
                               .arg(sale->invoiceNumber.value_or(-1)));
    EXPECT_EQ(sale->appliedVoucherCodes.value_or(QStringList()), (QStringList{"VCH-AB12CD34", "VCH-EF56GH78"}));
    EXPECT_EQ(sale->paymentMethod, "Voucher");
    ASSERT_NO_FATAL_FAILURE(closeReceipt());
    // Leaves the second call time to store something, if it were going to, before the sales are
    // counted again.
    QTest::qWait(50);
    EXPECT_EQ(salesCount(), 1u);
    // Both vouchers were spent in full, 300 of 300 and 700 of 700, so both must be marked as used.
    for (const auto& used : data::vouchers(db()).query().findAll()) EXPECT_TRUE(used.isUsed) << used.code.toStdString();
}

// Codes scanned into the payment and into the agency's refusal over it: the
// refusal says they are added when the window closes, "Guardar como
// Comprobante X" stores the ticket as it stood, and the codes start the next
// one, each once.
TEST_F(SaleRoadTest, CodesScannedIntoARefusedInvoiceStartTheNextTicketOnce) {
    addProduct("Fideos tirabuzón", "7790001000017", 1200, 10);
    addProduct("Arroz largo fino", "7790002000016", 900, 10);
    pos::ui::PaymentDialog* dialog = nullptr;
    ASSERT_NO_FATAL_FAILURE(chargeAnInvoiceB(dialog));
    // The scanned keys go to the focused widget, so the window must be active and hold the focus
    // first. A failed assertion leaves just the lambda, hence the ASSERT_NO_FATAL_FAILURE around
    // its calls.
    auto scanInto = [&](QWidget* window, const QString& code) {
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() && window->isAncestorOf(QApplication::focusWidget()); }, 5000));
        ASSERT_TRUE(test::scanIntoFocus(code));
    };
    ASSERT_NO_FATAL_FAILURE(scanInto(dialog, "7790001000017"));
    // Queued before the confirmation, because it applies to the next invoice request the fake
    // agency receives.
    server->rejectNext(10015, "El documento del receptor no es valido");
    click("payConfirm");
    // A guarded pointer, since the dialog may be deleted when it closes; it then reads as null
    // instead of dangling.
    QPointer<QDialog> error = waitFor<QDialog>("checkoutError");
    ASSERT_NE(error, nullptr);
    ASSERT_NO_FATAL_FAILURE(scanInto(error, "7790002000016"));
    EXPECT_TRUE(error->findChild<QLabel*>("bkScanNotice")->text().endsWith(
        "El código se agrega al ticket al cerrar esta ventana."));
    click("checkoutFallback");
    ASSERT_TRUE(QTest::qWaitFor([&] { return salesCount() == 1; }, 20000));
    const auto sale = data::sales(db()).query().findFirst();
    ASSERT_TRUE(sale);
    EXPECT_FALSE(sale->isFiscal);
    // The two codes were scanned before this sale was stored, yet it must hold the yerba alone:
    // that is the ticket the buyer was charged for.
    ASSERT_EQ(sale->items.size(), 1u);
    EXPECT_EQ(sale->items[0].productName.value_or(QString()).toStdString(), "Yerba Mate 1kg");
    ASSERT_NO_FATAL_FAILURE(closeReceipt());
    // The codes enter the new ticket in the order they were scanned, the one from the payment
    // first and the one from the error after it. Two lines with a total quantity of 2 mean one
    // unit each; a code added twice would give 3.
    ASSERT_TRUE(QTest::qWaitFor([&] { return cart().lines().size() == 2; }, 5000));
    EXPECT_EQ(cart().lines()[0].product.name.toStdString(), "Fideos tirabuzón");
    EXPECT_EQ(cart().lines()[1].product.name.toStdString(), "Arroz largo fino");
    EXPECT_DOUBLE_EQ(cart().lines()[0].quantity + cart().lines()[1].quantity, 2);
}

// Each row gives a shop, a buyer and the list expected for them, and the other expectations are
// derived from that list: the default type, the letters refused and whether a reason is given. A
// new row therefore tests several functions at once, and they must agree with each other.
TEST(SaleRoadRules, ReceiptTypesFollowTheShopAndTheBuyer) {
    const QString ri = "Responsable Inscripto", mono = "Monotributo", x = sales::kInternalReceiptType;
    struct Case {
        const char* name;
        QString shop;
        std::optional<QString> buyer;  // none: no client chosen
        QString document;
        QStringList offered;
    };
    // The order inside each list counts, as its first entry is the expected default. A CUIT is
    // recognised with or without hyphens, while an eight-digit document is not one. In the last
    // row a registered buyer without CUIT gets no invoice at all, just the internal receipt.
    const Case cases[] = {
        {"monotributo, walk-in", mono, std::nullopt, "", {"Factura C", x}},
        {"monotributo, registered buyer with CUIT", mono, ri, "20-33445566-7", {"Factura C", x}},
        {"exento, consumer", "Exento", "Consumidor Final", "28.765.432", {"Factura C", x}},
        {"registered, walk-in", ri, std::nullopt, "", {"Factura B", x}},
        {"registered, consumer with DNI", ri, "Consumidor Final", "28.765.432", {"Factura B", x}},
        {"registered, exempt buyer with CUIT", ri, "Exento", "30-71234567-1", {"Factura B", x}},
        {"registered, registered buyer with CUIT", ri, ri, "20-33445566-7", {"Factura A", x}},
        {"registered, monotributo buyer with CUIT", ri, mono, "20334455667", {"Factura A", x}},
        {"registered, monotributo buyer without CUIT", ri, mono, "", {"Factura B", x}},
        {"registered, registered buyer without CUIT", ri, ri, "28765432", {x}},
    };
    const QSet<QString> both = {"billing.arca", "billing.blank"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        data::BusinessProfile business;
        business.enableArcaBilling = true;
        business.vatCondition = c.shop;
        std::optional<data::Client> client;
        // With no buyer the client stays empty, which is how a walk-in reaches the rules; it is
        // not the same as a client with blank fields.
        if (c.buyer) {
            client.emplace();
            client->accountType = *c.buyer;
            client->documentNumber = c.document;
        }
        const QStringList offered = sales::allowedReceiptTypes(both, business, client);
        EXPECT_EQ(offered, c.offered);
        EXPECT_EQ(sales::defaultReceiptType(offered, business), c.offered.first());
        // What is not offered is refused with a reason; what is offered is not.
        for (const QString letter : {"A", "B", "C", "M"}) {
            const bool valid = c.offered.contains("Factura " + letter);
            const auto refusal =
                invoicing::voucherLetterRefusal(business.vatCondition, c.buyer, c.document, letter);
            EXPECT_EQ(refusal.has_value(), !valid) << letter.toStdString();
        }
        // A user who may invoice learns why a client gets no invoice.
        EXPECT_EQ(sales::missingFiscalClassReason(both, business, client).isEmpty(), c.offered.size() > 1);
        // Permissions cut the list down whatever the buyer: without "billing.arca" the internal
        // receipt remains, and without either permission nothing does.
        EXPECT_EQ(sales::allowedReceiptTypes({"billing.blank"}, business, client), QStringList{x});
        EXPECT_TRUE(sales::allowedReceiptTypes({}, business, client).isEmpty());
        // Turning ARCA off changes the default even when the same list, starting with an invoice,
        // is passed in. This comes last in the loop because it alters the profile the earlier
        // checks use.
        business.enableArcaBilling = false;
        EXPECT_EQ(sales::defaultReceiptType(offered, business), x);
    }
    EXPECT_EQ(*invoicing::voucherLetterRefusal(QString("Monotributo"), std::nullopt, "", "A"),
              "Tu negocio está registrado como Monotributo en IVA: solo puede emitir Factura C.");
    EXPECT_EQ(*invoicing::voucherLetterRefusal(ri, ri, "20334455667", "B"),
              "A un cliente Responsable Inscripto con CUIT le corresponde Factura A, no Factura B.");
    EXPECT_EQ(*invoicing::voucherLetterRefusal(ri, QString("Consumidor Final"), "20334455667", "A"),
              "La Factura A es para clientes Responsables Inscriptos o Monotributistas: a un cliente Consumidor "
              "Final le corresponde Factura B.");
}

// The text is the plain decimal form of the computed number, without rounding, so 12 instalments
// read 12.600000000000001 and not 12.6. Reordering the arithmetic could change those last digits.
// From 3 instalments on the expected values grow by 0.9 each: 4.5 at 3, 7.2 at 6.
TEST(SaleRoadRules, Installments) {
    const std::vector<std::pair<int, QString>> installments = {
        {1, "1.8"}, {3, "4.5"}, {6, "7.2"}, {12, "12.600000000000001"}, {18, "18.0"}, {24, "23.400000000000002"}};
    for (const auto& [n, text] : installments) EXPECT_EQ(sales::installmentsCommissionText(n), text) << n;
}

// The three forms differ on purpose: the first keeps ".0" on whole numbers, the second drops it
// but pads fractions to three decimals, and the third drops it and leaves fractions as short as
// they are.
TEST(SaleRoadRules, NumberForms) {
    EXPECT_EQ(shortestDecimal(1500), "1500.0");
    EXPECT_EQ(shortestDecimal(1499.5), "1499.5");
    EXPECT_EQ(quantityText(2), "2");
    EXPECT_EQ(quantityText(0.25), "0.250");
    EXPECT_EQ(stockText(3), "3");
    EXPECT_EQ(stockText(2.5), "2.5");
}

// A long product and client name on the usual shop screens: every control
// of the cart stays inside the window, and the names elide with the whole
// text in their tooltip.
TEST_F(SaleRoadTest, LongNamesKeepTheCartControlsInsideTheWindow) {
    const QString longName =
        "Aceite de Oliva Extra Virgen Cocinero Premium Botella de Vidrio Oscuro 1 Litro Edición Limitada";
    // Guards the premise of the test: a shortened name, or an accent decoded as two characters,
    // would change the length and might no longer force the label to elide.
    ASSERT_EQ(longName.size(), 95);
    addProduct(longName, "ACE-061", 12500, 8);
    data::Client client;
    client.name = "Distribuidora Mayorista del Litoral Sociedad Anónima Comercial";
    client.documentNumber = "30-71234567-8";
    client.accountType = "Responsable Inscripto";
    client.syncId = newId();
    db().write([&] { data::clients(db()).put(client); });
    ASSERT_NO_FATAL_FAILURE(openAsCashier(QSize(1280, 800)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen()->index().products().size() == 1; }, 10000));
    scan("ACE-061");
    ASSERT_EQ(cart().lines().size(), 1u);
    // Selected by call instead of through the search, after the client was stored, so the object
    // passed on is the one put in the store.
    screen()->selectClient(client);
    for (const QSize size : {QSize(1280, 800), QSize(1366, 768)}) {
        SCOPED_TRACE(QString("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        root->resize(size);
        // Gives the layout time to settle after the resize, before positions are measured.
        QTest::qWait(50);
        // Returns a result instead of asserting, so that a failure names the control with its
        // position and size and the loop goes on to the rest. The rectangle is mapped to the
        // root's coordinates and must lie within it entirely, so a partly clipped button fails
        // too.
        auto inside = [&](const char* name) {
            auto* w = waitFor<QWidget>(name);
            if (!w) return ::testing::AssertionFailure() << name << " not shown";
            const QRect r(w->mapTo(root.get(), QPoint(0, 0)), w->size());
            if (!root->rect().contains(r))
                return ::testing::AssertionFailure() << name << " at " << r.x() << "," << r.y() << " " << r.width()
                                                     << "x" << r.height();
            return ::testing::AssertionSuccess();
        };
        for (const char* name : {"lineTitle", "lineTotal", "lineQuantity", "linePrice", "lineDelete", "posClientName",
                                 "posClearClient", "posCancel", "posQuote", "posCharge", "cashDrawerChip"})
            EXPECT_TRUE(inside(name));
        auto* title = waitFor<app::ui::ElidedLabel>("lineTitle");
        ASSERT_NE(title, nullptr);
        // The shown text ends in an ellipsis, so the tooltip is where the full name can still be
        // read.
        EXPECT_EQ(title->toolTip(), longName);
        EXPECT_TRUE(title->text().endsWith(QChar(0x2026))) << title->text().toStdString();
        // The panels keep their 6 : 4 split.
        const int products = find<QWidget>("posProductsPanel")->width();
        const int ticket = find<QWidget>("posCartPanel")->width();
        // 6 / (6 + 4) = 0.6 of the width shared by the two panels; the margin of 0.02 leaves room
        // for rounding. A long name that widened the cart would push the share below it.
        EXPECT_NEAR(double(products) / (products + ticket), 0.6, 0.02);
    }
}

}  // namespace

// A product that reaches the ticket while the payment shows (a code rung as
// the window it was scanned into closed) is charged with the rest: the total
// shown, the cash received that followed it and the stored sale.
TEST_F(SaleRoadTest, ThePaymentChargesWhatReachesTheTicketWhileItShows) {
    const data::Product noodles = addProduct("Fideos tirabuzón", "7790001000017", 1200, 10);
    pos::ui::PaymentDialog* dialog = nullptr;
    ASSERT_NO_FATAL_FAILURE(chargeAnInvoiceB(dialog));
    EXPECT_EQ(find<QLabel>("payTotal")->text(), "$1000.00");
    // Added to the cart directly, since the open payment dialog stands before the search field.
    // The new total is 1000 + 1200 = 2200.
    cart().addCartLine(noodles, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return find<QLabel>("payTotal")->text() == "$2200.00"; }, 5000))
        << find<QLabel>("payTotal")->text().toStdString();
    // The field had not been edited, so it follows the new total; left at 1000 it would fall short
    // of the amount due.
    EXPECT_EQ(find<QLineEdit>("payCashReceived")->text(), "2200.00");
    click("payConfirm");
    ASSERT_TRUE(QTest::qWaitFor([&] { return salesCount() == 1; }, 20000));
    const auto sale = data::sales(db()).query().findFirst();
    ASSERT_TRUE(sale);
    EXPECT_EQ(sale->items.size(), 2u);
    EXPECT_DOUBLE_EQ(sale->total, 2200);
    ASSERT_NO_FATAL_FAILURE(closeReceipt());
}

// The agency out of reach (a refused connection, an unknown host, no answer
// in time): the error offers "Guardar como Comprobante X", and Enter closes
// it by "Entendido", storing nothing and leaving the payment open.
TEST_F(SaleRoadTest, AnAgencyOutOfReachOffersTheInternalReceiptAndEnterClosesTheError) {
    // Listening for a moment obtains a free local port; once closed, nothing answers there and a
    // connection is refused at once. The port has to be read before the close, as it reads 0
    // afterwards.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const QUrl closed(QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort()));
    probe.close();
    pos::ui::PaymentDialog* dialog = nullptr;
    ASSERT_NO_FATAL_FAILURE(chargeAnInvoiceB(dialog));
    struct Case {
        const char* what;
        std::optional<QUrl> endpoint;  // none: the fake agency, which hangs
    };
    // The ".invalid" ending is reserved and never resolves, so the second case needs no outside
    // network.
    const Case cases[] = {
        {"a refused connection", closed},
        {"an unknown host", QUrl(QStringLiteral("http://agencia-fiscal.invalid"))},
        {"no answer in time", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        invoicing::ArcaOptions o = options();
        if (c.endpoint) {
            // The testing and production addresses are both replaced, for the log-in service as
            // well as the invoicing one, so the case holds whichever pair is used.
            o.endpoints.wsaaTesting = o.endpoints.wsaaProduction = *c.endpoint;
            o.endpoints.wsfeTesting = o.endpoints.wsfeProduction = *c.endpoint;
        } else {
            // The hang is set on the authorization request, so that is the call left without an
            // answer until the time limit runs out.
            server->queueFault("FECAESolicitar", test::FakeArcaServer::Fault::hang);
        }
        // The order matters: the new defaults come first, then the sales service is dropped, so
        // the one built for the next confirmation reads them. Without the second step the earlier
        // service would go on with the previous endpoint.
        invoicing::ArcaOptions::setDefaults(o);
        scope->get<sales::SalesProviders>().salesService.invalidate();
        click("payConfirm");
        QPointer<QDialog> error = waitFor<QDialog>("checkoutError");
        ASSERT_NE(error, nullptr);
        EXPECT_NE(error->findChild<QPushButton*>("checkoutFallback"), nullptr)
            << error->findChild<QLabel*>("checkoutErrorText")->text().toStdString();
        error->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(error));
        // The dialog can vanish while the wait runs, so the guarded pointer is tested first in
        // each pass.
        ASSERT_TRUE(QTest::qWaitFor([&] { return error && QApplication::focusWidget() &&
                                                 error->isAncestorOf(QApplication::focusWidget()); }, 5000));
        // No text and then Enter: the key goes to the focused widget of the error, so this checks
        // which button answers by default.
        ASSERT_TRUE(test::typeByHand(QString(), true));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !error || !error->isVisible(); }, 5000)) << "Enter left it open";
        EXPECT_EQ(salesCount(), 0u);
        EXPECT_TRUE(dialog->isVisible());
        // The confirmation button comes back once the failed attempt has ended. Waiting for it
        // here keeps the next case from clicking it while it is still disabled.
        EXPECT_TRUE(QTest::qWaitFor([&] { return find<QPushButton>("payConfirm")->isEnabled(); }, 10000));
    }
}

// A restart after a cut that lost the agency's ticket: the invoice is
// refused with the hour invoicing comes back, and the sale goes on as an
// internal receipt to invoice later from the cash register.
TEST_F(SaleRoadTest, ATicketLostInACutSaysWhenAndTheSaleGoesOnAsAnInternalReceipt) {
    // Prepared before the window is opened, so the sales service finds the loss already in its
    // state folder, as after a restart.
    loseATicketInACut(options().stateFolder);
    pos::ui::PaymentDialog* dialog = nullptr;
    ASSERT_NO_FATAL_FAILURE(chargeAnInvoiceB(dialog));
    click("payConfirm");
    QPointer<QDialog> error = waitFor<QDialog>("checkoutError");
    ASSERT_NE(error, nullptr);
    // The expected text is worked out from the fixture's clock, so the hour in the message is
    // checked without fixing one here.
    EXPECT_EQ(error->findChild<QLabel*>("checkoutErrorText")->text(),
              "No se pudo emitir la factura: " + lostTicketText(clock.now()));
    auto* fallback = error->findChild<QPushButton*>("checkoutFallback");
    ASSERT_NE(fallback, nullptr);
    QTest::mouseClick(fallback, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return salesCount() == 1; }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return snackText().startsWith("¡Venta completada con éxito!"); }, 10000));
    const auto sale = data::sales(db()).query().findFirst();
    ASSERT_TRUE(sale);
    EXPECT_FALSE(sale->isFiscal);
    // One ticket in all, even after the refused invoice and the internal receipt that replaced it.
    EXPECT_EQ(server->grantedTickets(), 1);
    ASSERT_NO_FATAL_FAILURE(closeReceipt());
}

// The agency refuses the invoice: the error shows in front of the payment
// dialog; "Entendido" stores nothing and leaves the payment open, and
// "Guardar como Comprobante X" keeps the sale as an internal receipt.
TEST_F(SaleRoadTest, ARefusedInvoiceIsKeptAsAnInternalReceiptOnlyWhenAsked) {
    pos::ui::PaymentDialog* dialog = nullptr;
    ASSERT_NO_FATAL_FAILURE(chargeAnInvoiceB(dialog));
    // The order is essential: "Entendido" leaves the same payment open for the second round, while
    // the fallback completes the sale and ends it. The refusal is queued anew in each round, as
    // one request uses it up.
    for (const char* answer : {"checkoutUnderstood", "checkoutFallback"}) {
        SCOPED_TRACE(answer);
        server->rejectNext(10015, "El documento del receptor no es valido");
        click("payConfirm");
        QPointer<QDialog> error = waitFor<QDialog>("checkoutError");
        ASSERT_NE(error, nullptr);
        EXPECT_TRUE(error->findChild<QLabel*>("checkoutErrorText")->text().contains("10015"))
            << error->findChild<QLabel*>("checkoutErrorText")->text().toStdString();
        EXPECT_NE(error->findChild<QPushButton*>("checkoutFallback"), nullptr);
        // Found inside the error dialog and clicked there, so a button of the same name elsewhere
        // in the window could not be taken by mistake.
        QTest::mouseClick(error->findChild<QPushButton*>(answer), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !error || !error->isVisible(); }, 10000));
        if (QString::fromLatin1(answer) == "checkoutUnderstood") {
            // One turn of the event loop, so that a sale stored by mistake after the dialog closed
            // would be counted.
            QTest::qWait(1);
            EXPECT_EQ(salesCount(), 0u);
            EXPECT_TRUE(dialog->isVisible());
            EXPECT_TRUE(QTest::qWaitFor([&] { return find<QPushButton>("payConfirm")->isEnabled(); }, 10000));
        }
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return salesCount() == 1; }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return snackText().startsWith("¡Venta completada con éxito!"); }, 10000));
    EXPECT_EQ(snackText(), "¡Venta completada con éxito!\nComprobante X interno registrado.");
    const auto sale = data::sales(db()).query().findFirst();
    ASSERT_TRUE(sale);
    EXPECT_FALSE(sale->isFiscal);
    EXPECT_DOUBLE_EQ(sale->total, 1000);
    // The authorization code may be missing or present but empty; both mean that the agency
    // authorized nothing.
    EXPECT_FALSE(sale->cae.has_value() && !sale->cae->isEmpty());
    ASSERT_NO_FATAL_FAILURE(closeReceipt());
}
