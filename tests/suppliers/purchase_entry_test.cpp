// The purchase page and the invoice reader over a real store, with fake
// readings and a fake camera: lines from the catalogue and by barcode, the
// line editor, recording, a read invoice merged and handed over, and the two
// AI dialogs.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <map>
#include <qcoro/qcorotimer.h>

#include "app/permissions.h"
#include "app/session.h"
#include "app/ui/snack_bar.h"
#include "data/database_service.h"
#include "data/records.h"
#include "inventory/product_repository.h"
#include "platform/core/ids.h"
#include "platform/core/numbers.h"
#include "platform/prefs/preferences.h"
#include "pos/pos_records.h"
#include "app/business_profile_repository.h"
#include "suppliers/reading/invoice_text_parser.h"
#include "suppliers/suppliers_repository.h"
#include "suppliers/ui/invoice_reader.h"
#include "platform/core/numbers.h"
#include "suppliers/ui/purchase_entry.h"
#include "suppliers/ui/suppliers_screen.h"
#include "support/await.h"
#include "support/store_faults.h"
#include "support/store_test.h"
#include "support/snacks.h"

using namespace bk;
using namespace bk::suppliers::ui;
using bk::suppliers::reading::InvoiceLine;
using bk::suppliers::reading::InvoiceReading;
using bk::suppliers::reading::ParsedInvoice;

namespace {

// The widget argument is ignored: the text comes from test::lastSnack(), so passing the host, the
// reader or a dialog makes no difference to which message is checked.
QString snackText(QWidget*) {
    return test::lastSnack();
}

// A reading that answers after a short while with what the test set.
struct FakeReadings {
    // Copied when a call starts, so a test may replace it while a reading is still waiting and
    // that reading keeps its old answer.
    InvoiceReading next;
    int calls = 0;
    // One entry per call, in call order, so back() is the key the latest reading was given.
    std::vector<std::optional<QString>> keys;
    // Long enough for a test to look at the page while it is still reading. A test that must act
    // during a reading raises it.
    int delayMs = 30;
    // The returned function holds a plain pointer to this object, so the object must outlive every
    // reader that was given it. After the wait the coroutine uses just its own local answer, which
    // lives in the coroutine frame.
    InvoiceReadFunction function() {
        return [this](QString, data::Supplier, suppliers::reading::ProductList, std::optional<QString> key)
                   -> QCoro::Task<InvoiceReading> {
            ++calls;
            keys.push_back(key);
            // Taking the copy before the wait is what lets two overlapping readings give different
            // answers: the first keeps the error set earlier, the second gets the invoice set
            // afterwards.
            const InvoiceReading answer = next;
            co_await QCoro::sleepFor(std::chrono::milliseconds(delayMs));
            co_return answer;
        };
    }
};

// Completes without waiting. A path in the prepared answer means success and its text is
// irrelevant, because it is replaced by the target the caller asked for. An answer holding just an
// error is returned unchanged.
class FakeCamera final : public PhotoCapture {
public:
    PhotoResult answer;
    QCoro::Task<PhotoResult> takePhoto(QWidget*, QString target) override {
        if (answer.path) answer.path = target;
        co_return answer;
    }
};

// Builds a line whose numbers agree: quantity 2 at cost 10 gets subtotal 20. A test that needs a
// disagreeing amount overwrites the subtotal afterwards. Without a product the line counts as a
// new article, and without a suggested price the hand-over has to work one out.
InvoiceLine line(const QString& name, double qty, double cost, std::optional<data::Product> product = std::nullopt,
                 std::optional<double> suggested = std::nullopt) {
    InvoiceLine l;
    l.name = name;
    l.description = name;
    l.quantity = qty;
    l.unitCost = cost;
    l.subtotal = qty * cost;
    l.matchedProduct = product;
    l.suggestedSalePrice = suggested;
    return l;
}

// Pages and readers are made as children of one shown host widget, over the store that StoreTest
// opens. The tests compare what a page displays with its draft and with what the store holds after
// recording.
class PurchaseEntryTest : public test::StoreTest {
protected:
    // The base set-up runs first because the records below are written through db(). The host has
    // to be shown, since isVisible() on a child is false while its parent window is hidden.
    void SetUp() override {
        StoreTest::SetUp();
        host.resize(1200, 800);
        host.show();
        sur = supplier("Distribuidora Sur");
        // Price 150 over cost 100 gives the ratio 1.5 that the proposed sale prices in the tests
        // rest on: a new cost of 120 proposes 180.
        cola = product("Cola 2L", "ABC-123", 150, 100, 10);
        yerba = product("Yerba 1kg", "779000", 3000, 2000, 5);
    }
    // The pages go first, while the store they work on is still open, and the short wait lets
    // queued events run before the base class tears the store down. findChildren returns a
    // finished list, so deleting inside the loop does not disturb it.
    void TearDown() override {
        for (auto* w : host.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete w;
        QTest::qWait(1);
        StoreTest::TearDown();
    }

    // Stores a seller with the given extra permissions, makes it the session user and waits until
    // the permission set has resolved. Call it before opening a page, so that the page's checks
    // find these permissions ready.
    void logIn(QStringList extras = {"suppliers.view", "suppliers.manage", "settings.manage"}) {
        data::User user;
        user.name = "Ana";
        // The counter gives each login within one test its own address, so a second user does not
        // repeat the first one's.
        user.email = QStringLiteral("ana%1@kiosco.com").arg(++logins);
        user.pinCode = "x";
        user.role = "VENDEDOR";
        user.companyId = "VERAVER_I";
        user.permissionExtras = extras;
        db().write([&] { data::users(db()).put(user); });
        scope.get<app::Session>().setSessionUser(user);
        test::await(scope.get<app::PermissionProviders>().permissionSet.future());
    }
    // The returned object is the same one that was handed to put(), which matters because the
    // tests look the supplier up again later by its id.
    data::Supplier supplier(const QString& name) {
        data::Supplier s;
        s.name = name;
        s.syncId = newId();
        db().write([&] { data::suppliers(db()).put(s); });
        return s;
    }
    // Stores the product through the shared helper, then adds the barcode and cost and puts it a
    // second time. That second put updates the same record: with the two products of SetUp the
    // catalogue counts 2, not 4.
    data::Product product(const QString& name, const QString& code, double price, double cost, double stock) {
        auto p = test::storeProduct(db(), name, price, stock);
        p.barcode = code;
        p.costPrice = cost;
        db().write([&] { data::products(db()).put(p); });
        return p;
    }
    // Opens the page for the fixture's supplier and waits up to five seconds for the product
    // snapshot, since the list on the page and the barcode search need the catalogue. The page
    // belongs to the host, and it may delete itself after a successful recording.
    PurchaseEntryScreen* openEntry() {
        auto* page = new PurchaseEntryScreen(scope, sur, &host);
        page->resize(host.size());
        page->show();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return scope.get<inventory::ProductProviders>().productsSnapshot() != nullptr; }, 5000));
        // Gives the page a turn of the event loop to take in the snapshot that has just arrived.
        QTest::qWait(10);
        return page;
    }
    // The reader gets the fake reading, the shared camera and a file picker that returns
    // pickedFile as it stands when asked. Its product list is a fixed copy of the two fixture
    // products, so a test needing another product must build its own reader. With a path, a
    // reading starts at once; without one, the reader waits for a file.
    InvoiceReaderScreen* openReader(std::optional<QString> path = std::nullopt) {
        InvoiceReaderServices services;
        services.read = readings.function();
        services.camera = camera;
        services.pickFile = [this](QWidget*) { return pickedFile; };
        auto list = std::make_shared<const std::vector<data::Product>>(std::vector<data::Product>{cola, yerba});
        auto* reader = new InvoiceReaderScreen(scope, sur, list, path, services, &host);
        reader->show();
        return reader;
    }
    // A timeout is reported with EXPECT, so the test carries on and later checks may fail as a
    // consequence.
    static void waitRead(InvoiceReaderScreen* r) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !r->isReading(); }, 3000));
    }
    // The search is recursive and gives null when the name is not found. Row fields repeat their
    // names in every invoice row, so search from the row widget and not from the reader when a
    // particular row is meant.
    template <class T>
    static T* child(QObject* parent, const QString& name) {
        return parent->findChild<T*>(name);
    }
    // Selecting everything first makes the typed text replace the old one. The keys go through the
    // field as a user's would, so textEdited is emitted, which setText() does not do. An empty
    // text sends no key and leaves the field as it was.
    static void type(QLineEdit* edit, const QString& text) {
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }

    // Declared before the host and therefore destroyed after it, so a widget still under the host
    // never outlives the scope it refers to.
    state::AppScope scope;
    QWidget host;
    int logins = 0;
    data::Supplier sur;
    data::Product cola, yerba;
    FakeReadings readings;
    // Shared with the reader, so a test can change the answer after the reader has been opened.
    std::shared_ptr<FakeCamera> camera = std::make_shared<FakeCamera>();
    // A null string, the initial value, stands for a file dialog that was cancelled.
    QString pickedFile;
};

TEST_F(PurchaseEntryTest, LinesFromTheListAndByBarcode) {
    logIn();
    auto* page = openEntry();
    page->addProductToPurchase(cola);
    // Adding the same product again raises the quantity of its line instead of adding a line: 2 x
    // 100 gives the subtotal of 200.
    page->addProductToPurchase(cola);
    ASSERT_EQ(page->draft().lines.size(), 1u);
    EXPECT_EQ(page->draft().lines[0].quantity, 2);
    EXPECT_DOUBLE_EQ(*page->draft().lines[0].subtotal, 200);

    auto* search = child<QLineEdit>(page, "purchaseSearch");
    // Unknown code: nothing changes, not even the field.
    type(search, "NO-EXISTE");
    QTest::keyClick(search, Qt::Key_Return);
    EXPECT_EQ(page->draft().lines.size(), 1u);
    EXPECT_EQ(search->text(), "NO-EXISTE");
    // The code in another case adds its product and clears the field.
    type(search, "abc-123");
    QTest::keyClick(search, Qt::Key_Return);
    EXPECT_EQ(page->draft().lines[0].quantity, 3);
    EXPECT_TRUE(search->text().isEmpty());
    // Clearing the field after the barcode hit also lifts the filter, so both products are listed
    // again.
    EXPECT_EQ(page->productModel()->rowCount(), 2);
    type(search, "YERBA");
    ASSERT_EQ(page->productModel()->rowCount(), 1);
    EXPECT_EQ(page->productModel()->data(page->productModel()->index(0), Qt::UserRole).toString(),
              "Stock: 5.0 | Costo: $2000.00");
    // Three units at cost 100. The text filter on the catalogue has no effect on the purchase
    // total.
    EXPECT_EQ(child<QLabel>(page, "purchaseTotal")->text(), "$300.00");
}

TEST_F(PurchaseEntryTest, AProductSoldByVariantsAsksForTheVariantAndStocksIt) {
    logIn();
    const auto shirt = test::storeShirt(db(), "Remera", 5000);
    auto* page = openEntry();
    // The page deletes itself after recording, and this pointer then turns null. The raw pointer
    // must not be used beyond that point.
    QPointer<PurchaseEntryScreen> guard(page);
    // The card is polled for because the chooser may take a moment to appear, and the condition
    // itself stores the button it finds. A failed ASSERT in here leaves just the lambda, not the
    // whole test.
    auto pick = [&](const QString& card) {
        QPushButton* button = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (button = child<QPushButton>(page, card)) != nullptr; }, 5000));
        QTest::mouseClick(button, Qt::LeftButton);
    };
    page->addProductToPurchase(shirt);
    EXPECT_TRUE(page->draft().lines.empty());  // nothing until a variant is chosen
    pick("variantCard_1");
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->draft().lines.size() == 1; }, 5000));
    // Choosing the same variant a second time joins the existing line, so the quantity becomes 2
    // and there is still one line.
    page->addProductToPurchase(shirt);
    pick("variantCard_1");
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->draft().lines[0].quantity == 2; }, 5000));
    page->addProductToPurchase(shirt);
    pick("variantCancel");
    // Leaves time for a wrongly added line to show up before the count is checked; a cancelled
    // choice must change nothing.
    QTest::qWait(20);
    ASSERT_EQ(page->draft().lines.size(), 1u);
    EXPECT_EQ(page->draft().lines[0].variantSku, "REM-M");
    EXPECT_EQ(child<QLabel>(page, "purchaseLineName")->text(), "Remera (Talle M)");

    QTest::mouseClick(child<QPushButton>(page, "purchaseSubmit"), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return guard.isNull(); }, 2000));
    const auto stored = *data::products(db()).get(shirt.id);
    // Two units went into this variant, which held 4 before. The other one stays at 5, and the
    // product's own stock is their sum, 5 + 6 = 11.
    EXPECT_DOUBLE_EQ((*stored.variants)[1].stock, 6);
    EXPECT_DOUBLE_EQ((*stored.variants)[0].stock, 5);
    EXPECT_DOUBLE_EQ(stored.stock, 11);
}

TEST_F(PurchaseEntryTest, AReadLineLinkedToAProductSoldByVariantsNamesItsVariant) {
    logIn();
    const auto shirt = test::storeShirt(db(), "Remera", 5000);
    // A reading that matched the product by itself still needs the variant.
    const auto unnamed = handOverLines({line("Remera", 3, 2000, shirt)}, "", "f", sur, Instant::fromMicros(0));
    EXPECT_FALSE(unnamed.result);
    EXPECT_EQ(*unnamed.error, "La fila \"Remera\" está vinculada a \"Remera\", que se vende por variantes: tocá "
                              "el vínculo de la fila y elegí la variante.");

    // The failing first reading leaves the reader without lines, so the manual line added below is
    // the one at index 0.
    readings.next.errorMessage = "Error";
    InvoiceReaderServices services;
    services.read = readings.function();
    services.camera = camera;
    // The reader is built by hand here because openReader() offers just the two fixture products,
    // and the shirt has to be in the list to be linked.
    auto list = std::make_shared<const std::vector<data::Product>>(std::vector<data::Product>{cola, shirt});
    auto* r = new InvoiceReaderScreen(scope, sur, list, QStringLiteral("/tmp/f.pdf"), services, &host);
    r->show();
    waitRead(r);
    r->addManualInvoiceLine();
    QDialog* link = r->linkLineToProduct(0);
    auto* found = child<QListView>(link, "invoiceLinkList");
    type(child<QLineEdit>(link, "invoiceLinkSearch"), "remera");
    ASSERT_EQ(found->model()->rowCount(), 1);
    // An item view receives its mouse events on the viewport, so the click goes there, at the
    // centre of the first row.
    QTest::mouseClick(found->viewport(), Qt::LeftButton, {}, found->visualRect(found->model()->index(0, 0)).center());
    QPushButton* card = nullptr;
    // The variant cards are looked up under the reader, not under the link dialog. The line's
    // variant is set once a card has been clicked.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (card = child<QPushButton>(r, "variantCard_0")) != nullptr; }, 5000));
    QTest::mouseClick(card, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return r->lines()[0].matchedVariant.has_value(); }, 5000));
    // A manual line starts without a cost and would be left out of the hand-over, so it needs one
    // before the button is pressed.
    type(child<QLineEdit>(child<QWidget>(r, "invoiceRow0"), "invoiceRowCost"), "2000");
    QTest::mouseClick(child<QPushButton>(r, "invoiceReaderHandOver"), Qt::LeftButton);
    ASSERT_TRUE(r->result());
    ASSERT_EQ(r->result()->items.size(), 1u);
    EXPECT_EQ(r->result()->items[0].productId, shirt.id);
    EXPECT_EQ(r->result()->items[0].variantSku, "REM-S");
    EXPECT_EQ(r->result()->items[0].variantName, "Talle S");
}

TEST_F(PurchaseEntryTest, RecordingStoresStockCostBalanceAndClosesWithoutADueDateOnCash) {
    logIn();
    auto* page = openEntry();
    QPointer<PurchaseEntryScreen> guard(page);
    // Counted beforehand so that the later check is about growth and does not depend on movements
    // the product already had.
    const size_t movementsBefore = data::stockMovementsOfProduct(db(), cola.id).findAll().size();
    page->addProductToPurchase(cola);
    page->setPaymentMethod("Cuenta Corriente");
    page->setDueDate(QDate(2030, 3, 5));
    EXPECT_EQ(child<QPushButton>(page, "purchaseDueDate")->text(), "Vence: 05/03/2030");
    // Switching to cash hides the due date but does not forget it: going back to the current
    // account shows the same date again.
    page->setPaymentMethod("Contado");
    EXPECT_FALSE(child<QPushButton>(page, "purchaseDueDate")->isVisible());
    page->setPaymentMethod("Cuenta Corriente");
    EXPECT_EQ(child<QPushButton>(page, "purchaseDueDate")->text(), "Vence: 05/03/2030");
    // The final choice is made through the combo box, so the path a user takes is covered as well
    // as the setter.
    child<QComboBox>(page, "purchasePayment")->setCurrentText("Contado");
    child<QLineEdit>(page, "purchaseInvoiceNumber")->setText("  A-0001  ");
    QTest::mouseClick(child<QPushButton>(page, "purchaseSubmit"), Qt::LeftButton);
    EXPECT_EQ(snackText(&host), "¡Stock actualizado y compra registrada con éxito!");
    EXPECT_TRUE(QTest::qWaitFor([&] { return guard.isNull(); }, 2000));

    const auto orders = data::purchaseOrders(db()).query().findAll();
    ASSERT_EQ(orders.size(), 1u);
    // A date was picked earlier, yet a cash purchase is stored without one. The invoice number is
    // stored trimmed.
    EXPECT_FALSE(orders[0].dueDate.has_value());
    EXPECT_EQ(orders[0].invoiceNumber, "A-0001");
    EXPECT_EQ(orders[0].paymentMethod, "Contado");
    // The stock was 10 and one unit was bought. Being paid in cash, the purchase leaves the
    // supplier's balance at 0.
    EXPECT_DOUBLE_EQ(data::products(db()).get(cola.id)->stock, 11);
    EXPECT_GT(data::stockMovementsOfProduct(db(), cola.id).findAll().size(), movementsBefore);
    EXPECT_DOUBLE_EQ(data::suppliers(db()).get(sur.id)->balance, 0);
}

TEST_F(PurchaseEntryTest, CurrentAccountRaisesTheBalanceAndAFailureKeepsTheLines) {
    logIn();
    auto* page = openEntry();
    page->addProductToPurchase(yerba);
    page->setPaymentMethod("Cuenta Corriente");
    page->setDueDate(QDate::currentDate().addDays(10));
    // The trigger makes the insert of the order fail inside the database, so the recording breaks
    // partway through and its error text reaches the snack.
    test::runStoreSql(db().path(), R"(CREATE TRIGGER no_orders BEFORE INSERT ON "PurchaseOrder"
                                      BEGIN SELECT RAISE(ABORT, 'disco lleno'); END;)");
    page->submitPurchase();
    EXPECT_TRUE(snackText(&host).contains("disco lleno"));
    // After a failure the lines stay and the button works again, so the user can simply retry once
    // the cause is gone.
    EXPECT_EQ(page->draft().lines.size(), 1u);
    EXPECT_TRUE(child<QPushButton>(page, "purchaseSubmit")->isEnabled());
    test::runStoreSql(db().path(), "DROP TRIGGER no_orders");
    page->submitPurchase();
    // The balance is 1 x 2000, not 4000, and there is one order: the failed attempt left neither a
    // debt nor an order behind.
    EXPECT_DOUBLE_EQ(data::suppliers(db()).get(sur.id)->balance, 2000);
    const auto orders = data::purchaseOrders(db()).query().findAll();
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_TRUE(orders[0].dueDate.has_value());
}

TEST_F(PurchaseEntryTest, LineEditorBadgeProposedPriceAndOverrides) {
    logIn();
    auto* page = openEntry();
    page->addProductToPurchase(cola);
    // Each typed cost is compared with the previous cost of 100: 112 gives (112 - 100) / 100 =
    // +12.0%, 90 gives -10.0%, and an equal cost shows no badge.
    const struct {
        QString typed;
        QString badge;
    } cases[] = {{"112", "↗ Aumento del +12.0%"}, {"90", "↘ Disminución del -10.0%"}, {"100", ""}};
    for (const auto& c : cases) {
        QDialog* d = page->editLine(0);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(child<QLabel>(d, "purchaseLinePreviousCost")->text(), "Costo anterior: $100.00");
        type(child<QLineEdit>(d, "purchaseLineCost"), c.typed);
        auto* badge = child<QLabel>(d, "purchaseLineVariation");
        // A hidden badge may still hold an old text, so it counts as empty here.
        EXPECT_EQ(badge->isVisible() ? badge->text() : QString(), c.badge) << c.typed.toStdString();
        // Rejecting leaves the line unchanged, so the next case starts from the cost of 100 again.
        d->reject();
    }
    QDialog* d = page->editLine(0);
    type(child<QLineEdit>(d, "purchaseLineCost"), "120");
    // The proposal keeps the present ratio of price to cost: 150 / 100 = 1.5, and 120 x 1.5 = 180.
    EXPECT_EQ(child<QLineEdit>(d, "purchaseLinePrice")->text(), "180.00");
    type(child<QLineEdit>(d, "purchaseLineQuantity"), "3");
    child<QAbstractButton>(d, "purchaseLinePriceSwitch")->setChecked(true);
    QTest::mouseClick(child<QPushButton>(d, "purchaseLineUpdate"), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(*page->draft().lines[0].subtotal, 360);
    EXPECT_EQ(page->draft().priceOverrides.at(cola.id), 180);
    // Removing the line does not withdraw the sale price the user chose for the product; the
    // override stays in the draft. Without lines the purchase cannot be submitted.
    page->removeLine(0);
    EXPECT_TRUE(page->draft().lines.empty());
    EXPECT_EQ(page->draft().priceOverrides.at(cola.id), 180);
    EXPECT_FALSE(child<QPushButton>(page, "purchaseSubmit")->isEnabled());
}

TEST_F(PurchaseEntryTest, LineEditorReadsArgentineAmountsKeepsBlankAndRefusesNonsense) {
    logIn();
    auto* page = openEntry();
    page->addProductToPurchase(cola);
    // The cases run in order on the same line. A point groups thousands and a comma marks
    // decimals, so "8.900" is 8900 and "1.500,50" is 1500.5. The blank case comes last because it
    // must keep the cost and quantity the second one stored.
    const struct {
        const char* cost;
        const char* quantity;
        double storedCost;
        int64_t storedQuantity;
    } stored[] = {{"8.900", "2", 8900, 2}, {"1.500,50", "2", 1500.5, 2}, {"", "", 1500.5, 2}};
    for (const auto& c : stored) {
        QDialog* d = page->editLine(0);
        ASSERT_NE(d, nullptr);
        // Set directly rather than typed, because typing an empty text would not clear the field.
        child<QLineEdit>(d, "purchaseLineCost")->setText(c.cost);
        child<QLineEdit>(d, "purchaseLineQuantity")->setText(c.quantity);
        QTest::mouseClick(child<QPushButton>(d, "purchaseLineUpdate"), Qt::LeftButton);
        EXPECT_EQ(page->draft().lines[0].costPrice, c.storedCost) << c.cost;
        EXPECT_EQ(page->draft().lines[0].quantity, c.storedQuantity) << c.cost;
        EXPECT_DOUBLE_EQ(*page->draft().lines[0].subtotal, c.storedCost * double(c.storedQuantity)) << c.cost;
    }
    // A negative number, a fractional quantity, an unreadable amount and one that is too large
    // each have their own message. "1e308" is answered as invalid, while the plain digits
    // 1000000000 are answered as too large.
    const struct {
        const char* cost;
        const char* quantity;
        QString message;
    } refused[] = {
        {"100", "-24", negativeValueMessage("Cantidad a ingresar")},
        {"100", "1,5", invalidQuantityMessage("Cantidad a ingresar")},
        {"-5", "1", negativeValueMessage("Costo Unitario de Compra")},
        {"inf", "1", invalidAmountMessage("Costo Unitario de Compra")},
        {"1e308", "1", invalidAmountMessage("Costo Unitario de Compra")},
        {"1000000000", "1", tooLargeAmountMessage("Costo Unitario de Compra")},
    };
    for (const auto& c : refused) {
        QDialog* d = page->editLine(0);
        ASSERT_NE(d, nullptr);
        child<QLineEdit>(d, "purchaseLineCost")->setText(c.cost);
        child<QLineEdit>(d, "purchaseLineQuantity")->setText(c.quantity);
        QTest::mouseClick(child<QPushButton>(d, "purchaseLineUpdate"), Qt::LeftButton);
        // A refused update keeps the dialog open with what was typed. The line itself keeps 1500.5
        // and 2 from the cases above.
        EXPECT_TRUE(d->isVisible()) << c.cost;
        EXPECT_EQ(snackText(d), c.message) << c.cost << " " << c.quantity;
        d->reject();
        EXPECT_EQ(page->draft().lines[0].costPrice, 1500.5);
        EXPECT_EQ(page->draft().lines[0].quantity, 2);
    }
}

TEST_F(PurchaseEntryTest, AReadInvoiceMergesByNameAndItsNewProductsWaitForTheRecording) {
    logIn();
    auto* page = openEntry();
    page->addProductToPurchase(cola);
    ScannedInvoiceResult scanned;
    scanned.invoiceNumber = "B-77";
    scanned.filePath = file("b77.pdf");
    {
        // The inner block closes the file before the page gets its path, so the content is on disk
        // when the recording copies it.
        QFile f(scanned.filePath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("%PDF");
    }
    data::PurchaseItem same;
    same.productName = "Cola 2L";
    same.productId = cola.id;
    same.quantity = 6;
    same.costPrice = 90;
    same.subtotal = 540;
    // This item carries no product id. It is tied to the new product below by the shared name
    // "Galletitas".
    data::PurchaseItem fresh;
    fresh.productName = "Galletitas";
    fresh.quantity = 4;
    fresh.costPrice = 50;
    fresh.subtotal = 200;
    scanned.items = {same, fresh};
    data::Product galletitas;
    galletitas.name = "Galletitas";
    galletitas.barcode = "AUTO-1-1";
    galletitas.price = 65;
    galletitas.costPrice = 50;
    galletitas.companyId = "VERAVER_I";
    scanned.newProducts = {galletitas};
    // The override is applied when the purchase is recorded: the product's price goes from 150 to
    // 140.
    scanned.priceOverrides[cola.id] = 140;
    int opened = 0;
    // Stands in for opening the reader window. The lambda holds references to this test's locals
    // and reads scanned when it runs, so the local must still be alive whenever items are loaded.
    page->setReaderOpener([&](QWidget*, data::Supplier, suppliers::reading::ProductList,
                              std::optional<QString>) -> QCoro::Task<std::optional<ScannedInvoiceResult>> {
        ++opened;
        co_return scanned;
    });
    test::await(page->loadScannedInvoiceItems());
    EXPECT_EQ(snackText(&host), "¡Se cargaron 2 productos desde la factura escaneada!");
    ASSERT_EQ(page->draft().lines.size(), 2u);
    // The read line replaces the one already on the page instead of adding to it: the quantity is
    // 6, not 1 + 6, and the subtotal is 6 x 90 = 540.
    EXPECT_EQ(page->draft().lines[0].quantity, 6);
    EXPECT_DOUBLE_EQ(*page->draft().lines[0].subtotal, 540);
    EXPECT_EQ(child<QLineEdit>(page, "purchaseInvoiceNumber")->text(), "B-77");
    EXPECT_EQ(child<QLabel>(page, "purchaseAttachment")->text(), "Adjunto: b77.pdf");
    // Nothing is in the catalogue before the recording.
    EXPECT_EQ(data::products(db()).count(), 2u);
    page->submitPurchase();
    const auto stored = data::products(db()).query().findAll();
    ASSERT_EQ(stored.size(), 3u);
    const auto it = std::find_if(stored.begin(), stored.end(), [](const auto& p) { return p.name == "Galletitas"; });
    ASSERT_NE(it, stored.end());
    EXPECT_EQ(it->barcode, "AUTO-1-1");
    EXPECT_DOUBLE_EQ(it->price, 65);
    // The attachment is the purchase's own copy.
    const auto order = data::purchaseOrders(db()).query().findFirst();
    ASSERT_TRUE(order && order->receiptAttachmentPath);
    EXPECT_TRUE(order->receiptAttachmentPath->startsWith(file("comprobantes/")));
    // The new product enters the catalogue with the quantity bought as its stock.
    EXPECT_DOUBLE_EQ(it->stock, 4);
    EXPECT_DOUBLE_EQ(data::products(db()).get(cola.id)->price, 140);

    // A result without items still says so, with 0.
    scanned = {};
    scanned.filePath = "x.png";
    auto* second = openEntry();
    second->setReaderOpener([&](QWidget*, data::Supplier, suppliers::reading::ProductList,
                                std::optional<QString>) -> QCoro::Task<std::optional<ScannedInvoiceResult>> {
        co_return scanned;
    });
    test::await(second->loadScannedInvoiceItems());
    EXPECT_EQ(snackText(&host), "¡Se cargaron 0 productos desde la factura escaneada!");
    // The second page has its own opener, so the first one's counter has not moved.
    EXPECT_EQ(opened, 1);
}

// A real-looking invoice read by the local parser: two articles linked to one
// product and two new products whose names share a size. Every read line
// lands, and the stock and the debt are those of the whole invoice.
TEST_F(PurchaseEntryTest, EveryReadLineLandsWithItsQuantityAndCost) {
    logIn();
    // Known to the parser by a short name, so both oil lines, 900ml and 1.5l, should be linked to
    // it. The fixture's yerba is left out of the parser's list.
    const auto aceite = product("Aceite Girasol", "ACE-1", 2600, 2000, 3);
    const auto parsed = suppliers::reading::InvoiceTextParser::parseInvoiceText(
        {cola, aceite}, {"10 ACEITE GIRASOL 900ML 2.000,00 20.000,00", "6 ACEITE GIRASOL 1.5L 1.100,00 6.600,00",
                         "4 YERBA SUAVE 1KG 5.000,00 20.000,00", "8 ARROZ GALLO 1KG 900,00 7.200,00"});
    ASSERT_EQ(parsed.lines.size(), 4u);
    // The file path is null here, so this purchase is made without an attachment.
    const auto handed = handOverLines(parsed.lines, "A-1", {}, sur, Instant::fromMicros(5'000'000));
    ASSERT_TRUE(handed.result);
    auto* page = openEntry();
    page->setReaderOpener([&](QWidget*, data::Supplier, suppliers::reading::ProductList,
                              std::optional<QString>) -> QCoro::Task<std::optional<ScannedInvoiceResult>> {
        co_return *handed.result;
    });
    test::await(page->loadScannedInvoiceItems());
    EXPECT_EQ(snackText(&host), "¡Se cargaron 4 productos desde la factura escaneada!");
    // The two lines linked to the same product both stay, since each has its own quantity and
    // cost.
    ASSERT_EQ(page->draft().lines.size(), 4u);
    // 20000 + 6600 + 20000 + 7200 = 53800, and on the current account the same sum becomes the
    // supplier's balance.
    EXPECT_DOUBLE_EQ(page->draft().total(), 53800);

    page->setPaymentMethod("Cuenta Corriente");
    page->submitPurchase();
    EXPECT_DOUBLE_EQ(data::suppliers(db()).get(sur.id)->balance, 53800);
    EXPECT_DOUBLE_EQ(data::products(db()).get(aceite.id)->stock, 3 + 10 + 6);
    std::map<QString, double> made;
    // Indexing by name keeps one entry per product. The five are the three stored before the
    // purchase and the two it created; the known oil must not appear a second time.
    for (const auto& p : data::products(db()).query().findAll()) made[p.name] = p.stock;
    EXPECT_EQ(made["YERBA SUAVE 1KG"], 4);
    EXPECT_EQ(made["ARROZ GALLO 1KG"], 8);
    EXPECT_EQ(made.size(), 5u);
}

// handOverLines() works on plain values, so this test needs neither a login nor a page.
TEST_F(PurchaseEntryTest, HandOverRules) {
    data::Product priced = cola;  // cost 100, price 150
    const std::vector<InvoiceLine> lines = {
        line("Nuevo A", 2, 10),
        line("Manual", 1, 0),  // cost 0 and subtotal 0: left out
        line("Nuevo B", 1, 20, std::nullopt, 0.0),
        line("Cola", 2.0, 100, priced, 150.0),
        line("Cola otra", 1, 100, priced, 0.0),
    };
    // A number made of blanks counts as none. The instant becomes part of the made-up barcodes in
    // milliseconds: 5,000,000 microseconds gives "AUTO-5000-".
    const auto out = handOverLines(lines, "  ", "/x/f.jpg", sur, Instant::fromMicros(5'000'000));
    ASSERT_TRUE(out.result);
    const auto& r = *out.result;
    EXPECT_FALSE(r.invoiceNumber);
    // Five lines less the empty manual one. The rest keep their order, so the first linked line is
    // at index 2.
    ASSERT_EQ(r.items.size(), 4u);
    ASSERT_EQ(r.newProducts.size(), 2u);
    EXPECT_EQ(r.newProducts[0].barcode, "AUTO-5000-0");
    // The suffix counts the new products, not the rows: "Nuevo B" is the third row but the second
    // new product, so it ends in 1.
    EXPECT_EQ(r.newProducts[1].barcode, "AUTO-5000-1");
    EXPECT_DOUBLE_EQ(r.newProducts[0].price, 13);  // no suggested price: cost x 1.3
    EXPECT_DOUBLE_EQ(r.newProducts[1].price, 26);  // suggested 0 never gives price 0
    EXPECT_EQ(r.newProducts[1].supplierName, "Distribuidora Sur");
    EXPECT_TRUE(r.priceOverrides.empty());  // equal to the price, or 0
    EXPECT_EQ(r.items[2].productId, cola.id);
    // A linked item takes the catalogue's name, not the "Cola" that was read.
    EXPECT_EQ(r.items[2].productName, "Cola 2L");

    // One fractional quantity refuses the whole hand-over, and the message names the row.
    const auto fraction = handOverLines({line("Queso", 2.5, 100)}, "", "f", sur, Instant::fromMicros(0));
    EXPECT_FALSE(fraction.result);
    EXPECT_EQ(*fraction.error, "La fila \"Queso\" tiene una cantidad con decimales: las compras se cargan en "
                               "unidades enteras. Corregí la cantidad.");
}

TEST_F(PurchaseEntryTest, ReadNumbersBeyondWhatAPurchaseKeepsAreRefusedNamingTheLine) {
    // Huge quantities from the AI reader and a fourteen-digit amount read
    // beside a cost of 2: nothing of them reaches the page.
    InvoiceLine yerba = line("Yerba Mate Suave", 1, 2);
    yerba.subtotal = 55555555555555.0;
    // Beyond the range of a signed 64-bit integer, about 9.2e18, so it has to be refused before it
    // is turned into a whole quantity.
    InvoiceLine tooMany = line("Fideos", 1e19, 2);
    InvoiceLine endless = line("Arroz", 1e308, 2);
    // Every ordinary comparison with NaN is false, so a plain upper or lower limit would not catch
    // this cost on its own.
    InvoiceLine notANumber = line("Sal", 1, std::nan(""));
    // In the last case the cost itself still fits, but the proposed sale price, 999999999.99 x
    // 1.3, goes past the limit, so the message speaks of the sale price.
    const std::pair<InvoiceLine, QString> cases[] = {
        {yerba, "La fila \"Yerba Mate Suave\" tiene un subtotal fuera de rango: corregila antes de cargarla."},
        {tooMany, "La fila \"Fideos\" tiene una cantidad fuera de rango: corregila antes de cargarla."},
        {endless, "La fila \"Arroz\" tiene una cantidad fuera de rango: corregila antes de cargarla."},
        {notANumber, "La fila \"Sal\" tiene un costo fuera de rango: corregila antes de cargarla."},
        {line("Aceite", 1, 999999999.99),
         "La fila \"Aceite\" daría un precio de venta fuera de rango: corregí el costo o el precio sugerido."},
    };
    for (const auto& [bad, message] : cases) {
        // A good line goes first to show that one bad line refuses them all: no partial result
        // comes back.
        const auto out = handOverLines({line("Cola", 1, 100, cola), bad}, "", "f", sur, Instant::fromMicros(0));
        EXPECT_FALSE(out.result) << message.toStdString();
        ASSERT_TRUE(out.error) << message.toStdString();
        EXPECT_EQ(*out.error, message);
    }
    // A line whose amount is far from quantity x cost waits for the user.
    InvoiceLine doubtful = line("Aceite", 1, 1250);
    doubtful.subtotal = 9999;
    // The amount of 9999 is within range, so it is this text that holds the line back. Emptying it
    // is what confirming does to the outcome.
    doubtful.doubt = suppliers::reading::disagreeingNumbersDoubt();
    const auto waiting = handOverLines({doubtful}, "", "f", sur, Instant::fromMicros(0));
    ASSERT_TRUE(waiting.error);
    EXPECT_EQ(*waiting.error, "La fila \"Aceite\" tiene un importe que no coincide con cantidad × costo: "
                              "corregí la cantidad o el costo, o confirmá la fila.");
    doubtful.doubt.clear();  // confirmed
    const auto confirmed = handOverLines({doubtful}, "", "f", sur, Instant::fromMicros(0));
    ASSERT_TRUE(confirmed.result);
    // A confirmed line keeps the amount as read, 9999, and is not recomputed as 1 x 1250.
    EXPECT_DOUBLE_EQ(*confirmed.result->items[0].subtotal, 9999);
}

TEST_F(PurchaseEntryTest, AReadLineWhoseNumbersDisagreeIsMarkedUntilFixedOrConfirmed) {
    logIn();
    // The text reader's guess for lines it cannot make agree: one unit, the
    // second-last number as cost, the last as amount.
    readings.next.invoice = suppliers::reading::InvoiceTextParser::parseInvoiceText(
        {}, {"Yerba Mate Suave 1 kg 2,00 55.555.555.555.555,00", "ACEITE GIRASOL 900ML 1.250,00 9.999,00"});
    readings.next.errorMessage.reset();
    auto* r = openReader(QStringLiteral("/tmp/f.pdf"));
    waitRead(r);
    ASSERT_EQ(r->lines().size(), 2u);
    auto* yerbaRow = child<QWidget>(r, "invoiceRow0");
    auto* aceiteRow = child<QWidget>(r, "invoiceRow1");
    for (auto* row : {yerbaRow, aceiteRow}) {
        EXPECT_TRUE(child<QWidget>(row, "invoiceRowDoubt")->isVisible());
        EXPECT_EQ(child<QLabel>(row, "invoiceRowDoubtText")->text(), suppliers::reading::disagreeingNumbersDoubt());
    }
    // Both rows are in doubt, but the first one also has an amount out of range, and that is the
    // message shown.
    QTest::mouseClick(child<QPushButton>(r, "invoiceReaderHandOver"), Qt::LeftButton);
    EXPECT_EQ(snackText(r), "La fila \"Yerba Mate Suave 1 kg\" tiene un subtotal fuera de rango: corregila antes "
                            "de cargarla.");
    EXPECT_FALSE(r->result());
    // Typing the cost takes quantity x cost; confirming takes the line as read.
    type(child<QLineEdit>(yerbaRow, "invoiceRowCost"), "2000");
    EXPECT_FALSE(child<QWidget>(yerbaRow, "invoiceRowDoubt")->isVisible());
    // Typing a cost recomputes the amount as 1 x 2000, which settles the doubt and the range at
    // once. The next hand-over therefore stops at the second row.
    EXPECT_DOUBLE_EQ(r->lines()[0].subtotal, 2000);
    QTest::mouseClick(child<QPushButton>(r, "invoiceReaderHandOver"), Qt::LeftButton);
    EXPECT_EQ(snackText(r), "La fila \"ACEITE GIRASOL 900ML\" tiene un importe que no coincide con cantidad × "
                            "costo: corregí la cantidad o el costo, o confirmá la fila.");
    QTest::mouseClick(child<QPushButton>(aceiteRow, "invoiceRowConfirm"), Qt::LeftButton);
    EXPECT_FALSE(child<QWidget>(aceiteRow, "invoiceRowDoubt")->isVisible());
    QTest::mouseClick(child<QPushButton>(r, "invoiceReaderHandOver"), Qt::LeftButton);
    ASSERT_TRUE(r->result());
    ASSERT_EQ(r->result()->items.size(), 2u);
    EXPECT_DOUBLE_EQ(*r->result()->items[0].subtotal, 2000);
    // The confirmed row goes out with its read amount, while the corrected one above carries the
    // recomputed 2000.
    EXPECT_DOUBLE_EQ(*r->result()->items[1].subtotal, 9999);
}

TEST_F(PurchaseEntryTest, ReaderReadsTheInitialFileAndShowsFailureThenLines) {
    logIn();
    readings.next.errorMessage = "No se detectaron productos en el comprobante.";
    auto* r = openReader(QStringLiteral("/tmp/f.pdf"));
    // Checked without a wait in between: the reading begins with the reader itself, and both ways
    // of choosing another file are blocked while it runs.
    EXPECT_TRUE(r->isReading());
    EXPECT_FALSE(child<QPushButton>(r, "invoiceReaderCamera")->isEnabled());
    EXPECT_FALSE(child<QPushButton>(r, "invoiceReaderFile")->isEnabled());
    auto* body = child<QWidget>(r, "invoiceReaderReading");
    EXPECT_TRUE(body->isVisible());
    waitRead(r);
    EXPECT_EQ(readings.calls, 1);
    EXPECT_TRUE(child<QWidget>(r, "invoiceReaderFailure")->isVisible());
    EXPECT_EQ(child<QLabel>(r, "invoiceReaderError")->text(), "No se detectaron productos en el comprobante.");

    ParsedInvoice parsed;
    parsed.invoiceNumber = "0001-00001234";
    parsed.total = 500;
    parsed.date = QDate(2025, 3, 7);
    parsed.lines = {line("COLA 2L X6", 2, 100, cola, 150.0), line("Fideos", 3, 100)};
    // Set before the retry is clicked, because a reading copies its answer when it starts. The
    // retry reads the same file again.
    readings.next = {parsed, std::nullopt};
    QTest::mouseClick(child<QPushButton>(r, "invoiceReaderRetry"), Qt::LeftButton);
    waitRead(r);
    EXPECT_EQ(readings.calls, 2);
    ASSERT_EQ(r->lines().size(), 2u);
    EXPECT_TRUE(child<QWidget>(r, "invoiceRow0")->property("linked").toBool());
    EXPECT_FALSE(child<QWidget>(r, "invoiceRow1")->property("linked").toBool());
    EXPECT_EQ(child<QLineEdit>(r, "invoiceReaderNumber")->text(), "0001-00001234");
    EXPECT_EQ(child<QLabel>(r, "invoiceReaderDate")->text(), "📅 Fecha: 07/03/2025");
    auto* badge = child<QLabel>(r, "invoiceReaderTotalBadge");
    EXPECT_TRUE(badge->property("matches").toBool());  // 200 + 300 = 500
    EXPECT_TRUE(badge->text().contains("Total en Factura: $500.00"));

    // Cost 100, price 150: a cost of 120 gives subtotal 2 x 120 and 180.
    auto* row = child<QWidget>(r, "invoiceRow0");
    type(child<QLineEdit>(row, "invoiceRowCost"), "120");
    EXPECT_EQ(child<QLabel>(row, "invoiceRowSubtotal")->text(), "$240.00");
    EXPECT_EQ(child<QLineEdit>(row, "invoiceRowSuggested")->text(), "180.00");
    // The note compares with the linked product's present cost: (120 - 100) / 100 = +20.0%.
    EXPECT_EQ(child<QLabel>(row, "invoiceRowCostNote")->text(), "↗ Costo subió +20.0%");
    // An unlinked line proposes cost x 1.3; an unreadable quantity reads 1.
    auto* row1 = child<QWidget>(r, "invoiceRow1");
    type(child<QLineEdit>(row1, "invoiceRowCost"), "50");
    EXPECT_EQ(child<QLineEdit>(row1, "invoiceRowSuggested")->text(), "65.00");
    type(child<QLineEdit>(row1, "invoiceRowQuantity"), "abc");
    EXPECT_DOUBLE_EQ(r->lines()[1].subtotal, 50);
    // The totals no longer match: 240 + 50 against 500.
    QTest::mouseClick(child<QPushButton>(r, "invoiceReaderRetry"), Qt::LeftButton);
    parsed.total = 900;
    // The retry just clicked has already copied the total of 500, so this answer goes to the
    // reading started next. That later reading is the one shown: its lines still add up to 500,
    // against a total of 900.
    readings.next = {parsed, std::nullopt};
    r->scanInvoiceFile();
    waitRead(r);
    EXPECT_FALSE(child<QLabel>(r, "invoiceReaderTotalBadge")->property("matches").toBool());
}

TEST_F(PurchaseEntryTest, ManualLinesLinkingAndHandOver) {
    logIn();
    readings.next.errorMessage = "Error";
    auto* r = openReader(QStringLiteral("/tmp/f.pdf"));
    waitRead(r);
    QTest::mouseClick(child<QPushButton>(r, "invoiceReaderManual"), Qt::LeftButton);
    ASSERT_EQ(r->lines().size(), 1u);
    EXPECT_EQ(r->lines()[0].name, "Nuevo Ítem");
    EXPECT_TRUE(child<QWidget>(r, "invoiceReaderEditor")->isVisible());
    QDialog* link = r->linkLineToProduct(0);
    auto* list = child<QListView>(link, "invoiceLinkList");
    // Before anything is typed the dialog lists the whole product list, here two entries.
    EXPECT_EQ(list->model()->rowCount(), 2);
    EXPECT_EQ(list->model()->index(0, 0).data(Qt::UserRole).toString(), "Stock: 10.0 | Costo ant.: $100.00 | Venta: $150.00");
    type(child<QLineEdit>(link, "invoiceLinkSearch"), "zzz");
    EXPECT_EQ(list->model()->rowCount(), 0);
    EXPECT_TRUE(child<QLabel>(link, "invoiceLinkNone")->isVisible());
    // Matches the barcode 779000 by a part of it; the name "Yerba 1kg" contains no such digits.
    type(child<QLineEdit>(link, "invoiceLinkSearch"), "779");
    ASSERT_EQ(list->model()->rowCount(), 1);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
    // Linking also renames the row to the catalogue's name in place of "Nuevo Ítem".
    EXPECT_EQ(child<QLineEdit>(child<QWidget>(r, "invoiceRow0"), "invoiceRowName")->text(), "Yerba 1kg");
    EXPECT_TRUE(child<QWidget>(r, "invoiceRow0")->property("linked").toBool());

    // An untouched manual line is left out; the linked one goes with the page.
    r->addManualInvoiceLine();
    type(child<QLineEdit>(child<QWidget>(r, "invoiceRow0"), "invoiceRowCost"), "2200");
    QTest::mouseClick(child<QPushButton>(r, "invoiceReaderHandOver"), Qt::LeftButton);
    ASSERT_TRUE(r->result());
    ASSERT_EQ(r->result()->items.size(), 1u);
    EXPECT_EQ(r->result()->items[0].productId, yerba.id);
    // Price 3000 over cost 2000 is a ratio of 1.5, so a cost of 2200 proposes 3300. As this
    // differs from the present price, it is handed over as an override.
    EXPECT_DOUBLE_EQ(r->result()->priceOverrides.at(yerba.id), 3300);
    EXPECT_EQ(r->result()->filePath, "/tmp/f.pdf");
}

TEST_F(PurchaseEntryTest, PickingAFileOrAPhotoReadsItAndACameraFailureSaysWhy) {
    logIn();
    readings.next.errorMessage = "x";
    auto* r = openReader();
    EXPECT_TRUE(child<QWidget>(r, "invoiceReaderPick")->isVisible());
    EXPECT_EQ(child<QPushButton>(r, "invoiceReaderFile")->text(), "Seleccionar Factura");
    r->pickInvoiceFile();  // cancelled
    // A cancelled choice starts no reading and leaves the reader waiting for a file.
    EXPECT_EQ(readings.calls, 0);
    pickedFile = "/tmp/otra.png";
    r->pickInvoiceFile();
    // The new path is in place before its reading has finished.
    EXPECT_EQ(r->filePath(), "/tmp/otra.png");
    waitRead(r);
    EXPECT_EQ(child<QPushButton>(r, "invoiceReaderFile")->text(), "Cambiar Archivo");

    camera->answer.error = "sin permiso";
    test::await(r->takeInvoicePhoto());
    EXPECT_EQ(snackText(&host), "No se pudo acceder a la cámara: sin permiso");
    // A failed photo starts no reading; the count is still the one from the picked file.
    EXPECT_EQ(readings.calls, 1);
    // The text "foto" never reaches the reader: the fake camera replaces it with the target path,
    // which the reader has chosen with a .jpg ending.
    camera->answer = {QString("foto"), std::nullopt};
    test::await(r->takeInvoicePhoto());
    EXPECT_EQ(readings.calls, 2);
    EXPECT_TRUE(r->filePath()->endsWith(".jpg"));
    waitRead(r);
}

TEST_F(PurchaseEntryTest, AiKeyAndRulesDialogs) {
    logIn();
    readings.next.errorMessage = "x";
    // Long enough for the key dialog to be filled in and saved while the first reading is still
    // waiting with its error.
    readings.delayMs = 200;
    auto* r = openReader(QStringLiteral("/tmp/f.pdf"));
    auto& profiles = scope.get<app::BusinessProfileProviders>();
    // Saving a key during a reading starts a new one; the first is dropped.
    QDialog* d = r->editAiKey();
    auto* field = child<QLineEdit>(d, "invoiceKeyField");
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    type(field, "  AIzaSyNUEVA  ");
    readings.next = {};
    ParsedInvoice parsed;
    parsed.lines = {line("Fideos", 1, 10)};
    readings.next = {parsed, std::nullopt};
    QTest::mouseClick(child<QPushButton>(d, "invoiceKeySave"), Qt::LeftButton);
    EXPECT_EQ(snackText(&host), "✨ IA Gemini Vision activada con éxito.");
    EXPECT_EQ(profiles.repository().businessProfileOrDefault().geminiApiKey, "AIzaSyNUEVA");
    // The second reading has started by the time the click returns, without waiting for the first
    // to end.
    EXPECT_EQ(readings.calls, 2);
    waitRead(r);
    // Longer than the 200 ms of a reading, so the first one's answer has also had time to arrive.
    // Its error must not appear over the lines of the second.
    QTest::qWait(250);
    EXPECT_FALSE(r->errorMessage().has_value());
    EXPECT_EQ(r->lines().size(), 1u);
    EXPECT_EQ(readings.keys.back(), "AIzaSyNUEVA");

    d = r->editAiKey();
    type(child<QLineEdit>(d, "invoiceKeyField"), "   ");
    QTest::mouseClick(child<QPushButton>(d, "invoiceKeySave"), Qt::LeftButton);
    // A key of blanks removes the stored one, and this time no new reading starts: the count stays
    // at 2.
    EXPECT_EQ(snackText(&host), "Clave de IA eliminada.");
    EXPECT_FALSE(profiles.repository().businessProfileOrDefault().geminiApiKey.has_value());
    EXPECT_EQ(readings.calls, 2);

    d = r->editAiRules();
    child<QPlainTextEdit>(d, "invoiceRulesField")->setPlainText("   \n  ");
    QTest::mouseClick(child<QPushButton>(d, "invoiceRulesSave"), Qt::LeftButton);
    // Rules made of blanks and line breaks are stored as no rules at all, not as an empty text.
    // Other rules are stored trimmed.
    EXPECT_FALSE(data::suppliers(db()).get(sur.id)->aiParsingContext.has_value());
    d = r->editAiRules();
    child<QPlainTextEdit>(d, "invoiceRulesField")->setPlainText("  Art es el código ");
    QTest::mouseClick(child<QPushButton>(d, "invoiceRulesSave"), Qt::LeftButton);
    EXPECT_EQ(data::suppliers(db()).get(sur.id)->aiParsingContext, "Art es el código");
}

TEST_F(PurchaseEntryTest, SavingTheKeyNeedsSettingsManage) {
    // Everything the reader itself needs, but without the permission that saving the key asks for.
    logIn({"suppliers.view", "suppliers.manage"});
    auto* r = openReader();
    QDialog* d = r->editAiKey();
    type(child<QLineEdit>(d, "invoiceKeyField"), "AIzaSyX");
    QTest::mouseClick(child<QPushButton>(d, "invoiceKeySave"), Qt::LeftButton);
    QTest::qWait(10);
    bool notice = false;
    // The notice may sit in a window of its own, so all top-level widgets are searched. Being
    // visible is part of the check, since a hidden label would prove nothing.
    for (auto* w : QApplication::topLevelWidgets())
        for (auto* l : w->findChildren<QLabel*>())
            if (l->text() == "Permiso requerido" && l->isVisible()) notice = true;
    EXPECT_TRUE(notice);
    // The refusal has to come before the write: the profile still has no key.
    EXPECT_FALSE(scope.get<app::BusinessProfileProviders>()
                     .repository()
                     .businessProfileOrDefault()
                     .geminiApiKey.has_value());
}

TEST_F(PurchaseEntryTest, TheDirectoryOpensThePageAndNarrowWindowsGetTabs) {
    logIn();
    auto* screen = new SuppliersScreen(scope, &host);
    screen->resize(host.size());
    screen->show();
    QTest::qWait(20);
    QStringList keys;
    for (const auto& a : visibleSupplierActions(true)) keys << a.key;
    EXPECT_TRUE(keys.contains("comprar"));
    // The page is looked up under the host, not under the directory screen that opened it.
    screen->handleSupplierMenuAction("comprar", sur);
    auto* page = host.findChild<PurchaseEntryScreen*>();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(child<QLabel>(page, "purchaseEntryTitle")->text(), "Cargar Compra: Distribuidora Sur");
    EXPECT_TRUE(page->wideLayout());
    // The host is 1200 wide, which gives the side-by-side layout; 700 falls below the limit and
    // moves the contents into two tabs.
    page->resize(700, 600);
    QTest::qWait(10);
    EXPECT_FALSE(page->wideLayout());
    auto* tabs = child<QTabWidget>(page, "purchaseTabs");
    ASSERT_EQ(tabs->count(), 2);
    page->addProductToPurchase(cola);
    // The tab title carries the number of lines, so in the narrow layout an added product is
    // noticeable while the other tab is open.
    EXPECT_EQ(tabs->tabText(1), "Detalle Compra (1)");
}

}  // namespace
