// The delivery scanned into the purchase page, keys stamped as a scanner or a
// hand gives them and sent to whatever holds the focus at each key: a code
// scanned while the variant picker or a line's editor is open chooses and
// types nothing there and is added to the purchase once the window closes.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <map>
#include <memory>
#include <vector>
#include <qcoro/qcorotask.h>

#include "app/permissions.h"
#include "app/session.h"
#include "data/database_service.h"
#include "data/records.h"
#include "inventory/product_repository.h"
#include "platform/core/ids.h"
#include "pos/pos_records.h"
#include "suppliers/ui/invoice_reader.h"
#include "suppliers/ui/purchase_entry.h"
#include "support/scan_paces.h"
#include "support/store_test.h"

using namespace bk;
using suppliers::ui::PurchaseEntryScreen;

namespace {

const QString kShirtCode = QStringLiteral("REMERA-LISA");

// One purchase page inside a shown host window, over a store holding four plain products and one
// shirt with variants. The page is built once per test and never reset between paces, so the tests
// compare running totals. names and products are keyed by barcode, which lets a pace's code lead
// straight to the line name expected for it.
class PurchaseScansTest : public test::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        data::User user;
        user.name = "Ana";
        user.email = "ana@kiosco.com";
        user.pinCode = "x";
        user.role = "VENDEDOR";
        user.companyId = "VERAVER_I";
        user.permissionExtras = QStringList{"suppliers.view", "suppliers.manage"};
        db().write([&] { data::users(db()).put(user); });
        scope.get<app::Session>().setSessionUser(user);
        // The code is both the barcode and the end of the name, so no two of these products can
        // fall under the same key in lines().
        for (const QString& code : {test::kShortCode, test::kEan8, test::kEan13, test::kLongSku}) {
            data::Product p = test::storeProduct(db(), QStringLiteral("Producto ") + code, 100, 5);
            p.barcode = code;
            db().write([&] { data::products(db()).put(p); });
            names[code] = p.name;
            products[code] = p;
        }
        shirt = test::storeShirt(db(), "Remera lisa", 5000);
        shirt.barcode = kShirtCode;
        db().write([&] { data::products(db()).put(shirt); });
        data::Supplier sur;
        sur.name = "Distribuidora Sur";
        sur.syncId = newId();
        db().write([&] { data::suppliers(db()).put(sur); });
        host.resize(1366, 768);
        host.show();
        // Focus and key events need a window that is really on screen, so nothing is built on the
        // host before it is exposed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        page = new PurchaseEntryScreen(scope, sur, &host);
        page->resize(host.size());
        page->show();
        // The snapshot is null until the products have been loaded. Without this wait a test could
        // send its first code before there is a list to find it in.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return scope.get<inventory::ProductProviders>().productsSnapshot() != nullptr; }, 5000));
        backToTheSearch();
    }
    void TearDown() override {
        // The page goes before the store is torn down. Left to its parent, it would live until the
        // host member is destroyed, which happens after TearDown.
        delete page.data();
        // A turn of the event loop handles what is already posted while the store still stands.
        QTest::qWait(1);
        StoreTest::TearDown();
    }
    // An ASSERT in here only leaves this function, so the tests wrap their calls in
    // ASSERT_NO_FATAL_FAILURE to stop as well. Both waits matter: keys go to the widget holding
    // the focus, and a search box without it would miss the next code.
    void backToTheSearch() {
        host.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
        auto* search = page->findChild<QLineEdit*>("purchaseSearch");
        search->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == search; }, 3000));
    }
    // Units per line: "name" or "name (variant)".
    std::map<QString, int64_t> lines() const {
        // Lines under the same key are summed, so two lines of "Remera lisa (Talle M)" with 1 and
        // 2 units read as 3. A line without a quantity counts 0 but still makes its key, and so
        // differs from no line at all.
        std::map<QString, int64_t> out;
        for (const auto& l : page->draft().lines)
            out[l.productName.value_or(QString()) +
                (l.variantName ? QStringLiteral(" (") + *l.variantName + QStringLiteral(")") : QString())] +=
                l.quantity.value_or(0);
        return out;
    }
    template <class T>
    T* shown(const QString& name) {
        // findChild searches below a window and never returns the window itself, so a dialog is
        // found through its parent. After a time-out w may still point at a hidden widget, which
        // is why found decides the result.
        T* w = nullptr;
        const bool found = QTest::qWaitFor(
            [&] {
                for (auto* top : QApplication::topLevelWidgets())
                    if ((w = top->findChild<T*>(name)) && w->isVisible()) return true;
                return false;
            },
            3000);
        return found ? w : nullptr;
    }
    // Joins the visible scan notices of a window. The result is empty when there are none, so a
    // contains() on a code fails until its notice is on screen.
    static QString said(QWidget* window) {
        QStringList texts;
        for (auto* l : window->findChildren<QLabel*>())
            if (l->isVisible() && l->text().startsWith("Se escaneó el código")) texts << l->text();
        return texts.join(" | ");
    }

    // Members are destroyed in reverse order, so the host and anything still under it go before
    // the scope that the page was built on.
    state::AppScope scope;
    QWidget host;
    QPointer<PurchaseEntryScreen> page;
    data::Product shirt;
    std::map<QString, QString> names;
    std::map<QString, data::Product> products;
};

}  // namespace

// The shirt asks for its variant; the next item of the delivery, scanned
// at once (part of it while the picker opens), presses no card and is added
// once the variant is chosen by hand.
TEST_F(PurchaseScansTest, TheVariantPickerChoosesNothingByAScan) {
    std::map<QString, int64_t> expected;
    for (const test::ScanPace& s : test::scanPaces()) {
        ASSERT_TRUE(test::sendPacedKeys(kShirtCode, 4, false, true)) << s.what();
        ASSERT_TRUE(test::scanAtPace(s)) << s.what();
        QDialog* picker = shown<QDialog>("variantDialog");
        ASSERT_NE(picker, nullptr) << s.what();
        // The notice shows that the whole code has been taken in. Comparing the lines earlier
        // could pass just because the scan was still being handled.
        ASSERT_TRUE(QTest::qWaitFor([&] { return said(picker).contains(s.code); }, 3000))
            << s.what() << ": " << said(picker).toStdString();
        // Nothing of this round is in the purchase yet: the shirt waits for its variant and the
        // scanned item for the picker to close.
        EXPECT_EQ(lines(), expected) << s.what();
        // This card is Talle M, while Enter on the focused card takes Talle S, as the next test
        // shows. A choice made by the scan's own Enter would therefore appear under another key.
        QTest::mouseClick(picker->findChild<QPushButton*>("variantCard_1"), Qt::LeftButton);
        expected["Remera lisa (Talle M)"] += 1;
        expected[names[s.code]] += 1;
        ASSERT_TRUE(QTest::qWaitFor([&] { return lines() == expected; }, 3000)) << s.what();
        ASSERT_NO_FATAL_FAILURE(backToTheSearch());
    }
}

// A hand's keys are no scan there: its Enter takes the focused variant.
TEST_F(PurchaseScansTest, AHandsEnterInTheVariantPickerTakesTheFocusedVariant) {
    std::map<QString, int64_t> expected;
    for (const test::HandPace& h : test::handPaces()) {
        ASSERT_TRUE(test::sendPacedKeys(kShirtCode, 4, false, true)) << h.what();
        // The picker may be deleted once it closes, so a QPointer is held and the last wait
        // accepts either a null pointer or a hidden dialog.
        QPointer<QDialog> picker = shown<QDialog>("variantDialog");
        ASSERT_NE(picker, nullptr) << h.what();
        picker->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(picker));
        ASSERT_TRUE(QTest::qWaitFor([&] { return picker->isAncestorOf(QApplication::focusWidget()); }, 3000));
        ASSERT_TRUE(test::typeHand(h, true)) << h.what();
        expected["Remera lisa (Talle S)"] += 1;
        ASSERT_TRUE(QTest::qWaitFor([&] { return lines() == expected; }, 3000)) << h.what();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !picker || !picker->isVisible(); }, 3000)) << h.what();
        ASSERT_NO_FATAL_FAILURE(backToTheSearch());
    }
}

// A line's cost and quantity: a hand's amount is typed; a scan is neither
// and is added to the purchase once the editor closes.
TEST_F(PurchaseScansTest, ALinesCostAndQuantityTakeNoCode) {
    page->addProductToPurchase(products[test::kEan8]);
    ASSERT_EQ(page->draft().lines.size(), 1u);
    QDialog* editor = page->editLine(0);
    auto* cost = editor->findChild<QLineEdit*>("purchaseLineCost");
    for (const test::HandPace& h : test::handPaces()) {
        cost->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == cost; }, 3000));
        // Selecting the old text makes each hand's amount replace the one before it instead of
        // being added to it.
        cost->selectAll();
        ASSERT_TRUE(test::typeHand(h, false)) << h.what();
        EXPECT_EQ(cost->text(), h.text) << h.what();
    }
    // Taken before the scans. Each pace then adds one unit per field, so two in all by the end of
    // the loop.
    std::map<QString, int64_t> expected = lines();
    for (const char* field : {"purchaseLineCost", "purchaseLineQuantity"}) {
        auto* edit = editor->findChild<QLineEdit*>(field);
        edit->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == edit; }, 3000));
        // A known text shows any stray digit, and the visibility check below shows an Enter that
        // would have closed the editor.
        edit->setText("10");
        for (const test::ScanPace& s : test::scanPaces()) {
            ASSERT_TRUE(test::scanAtPace(s)) << field << " " << s.what();
            ASSERT_TRUE(editor->isVisible()) << field << " " << s.what();
            EXPECT_EQ(edit->text(), "10") << field << " " << s.what();
            EXPECT_TRUE(said(editor).contains(s.code)) << field << " " << s.what();
            expected[names[s.code]] += 1;
        }
        // Nor is a code of no product, with a pause inside it.
        for (const test::ScanPace& s : test::unknownScanPaces()) {
            // These codes are announced like the others, but expected does not grow, since no
            // product can be added for them.
            ASSERT_TRUE(test::scanAtPace(s)) << field << " " << s.what();
            ASSERT_TRUE(editor->isVisible()) << field << " " << s.what();
            EXPECT_EQ(edit->text(), "10") << field << " " << s.what();
            EXPECT_TRUE(said(editor).contains(s.code)) << field << " " << s.what();
        }
    }
    EXPECT_NE(lines(), expected);
    // Cancelling drops the 10 typed into both fields, so the line keeps its own quantity and gains
    // only the scanned units.
    QTest::mouseClick(editor->findChild<QPushButton*>("purchaseLineCancel"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return lines() == expected; }, 3000));
}

// The invoice reader over the purchase: its variant picker takes no code
// as a choice; the codes go to the purchase once the reader is closed.
TEST_F(PurchaseScansTest, TheInvoiceReadersVariantPickerChoosesNothingByAScan) {
    suppliers::ui::InvoiceReaderServices services;
    // The reading is a stub that ends at once with an empty result. The line under test is added
    // by hand, so no file or service is needed.
    services.read = [](QString, data::Supplier, suppliers::reading::ProductList,
                       std::optional<QString>) -> QCoro::Task<suppliers::reading::InvoiceReading> { co_return {}; };
    auto list = std::make_shared<const std::vector<data::Product>>(std::vector<data::Product>{shirt});
    auto* reader = new suppliers::ui::InvoiceReaderScreen(scope, data::Supplier{}, list, std::nullopt, services, page);
    reader->open();
    reader->addManualInvoiceLine();
    QDialog* link = reader->linkLineToProduct(0);
    auto* found = link->findChild<QListView*>("invoiceLinkList");
    ASSERT_EQ(found->model()->rowCount(), 1);
    // An item view takes its mouse events on the viewport, and visualRect() is given in the
    // viewport's coordinates. Clicking the shirt, the only row, opens the variant picker.
    QTest::mouseClick(found->viewport(), Qt::LeftButton, {}, found->visualRect(found->model()->index(0, 0)).center());
    QDialog* picker = shown<QDialog>("variantDialog");
    ASSERT_NE(picker, nullptr);
    picker->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(picker));
    ASSERT_TRUE(QTest::qWaitFor([&] { return picker->isAncestorOf(QApplication::focusWidget()); }, 3000));
    std::map<QString, int64_t> expected = lines();
    for (const test::ScanPace& s : test::scanPaces()) {
        ASSERT_TRUE(test::scanAtPace(s)) << s.what();
        ASSERT_TRUE(picker->isVisible()) << s.what();
        EXPECT_TRUE(said(picker).contains(s.code)) << s.what();
        EXPECT_FALSE(reader->lines()[0].matchedVariant) << s.what();
        expected[names[s.code]] += 1;
    }
    QTest::mouseClick(picker->findChild<QPushButton*>("variantCard_1"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return reader->lines()[0].matchedVariant.has_value(); }, 3000));
    EXPECT_EQ(reader->lines()[0].matchedVariant->sku, "REM-M");
    // The picker has closed but the reader is still open, so the codes must still be waiting. Only
    // closing the reader lets them through.
    EXPECT_NE(lines(), expected);
    reader->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return lines() == expected; }, 3000));
}
