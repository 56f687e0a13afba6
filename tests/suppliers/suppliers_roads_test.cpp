// A purchase loaded the way the shopkeeper loads it: from the supplier's card
// in the directory to the purchase page, a line corrected in its editor, the
// due date chosen in the calendar, the invoice attached, and the purchase
// recorded in the store;
// and the invoice reader opened from the page, whose two AI buttons store the
// key and the supplier's reading rules.

#include <gtest/gtest.h>

#include <QCalendarWidget>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "app/business_profile_repository.h"
#include "app/permissions.h"
#include "app/session.h"
#include "data/database_service.h"
#include "data/records.h"
#include "inventory/product_repository.h"
#include "platform/core/ids.h"
#include "platform/prefs/preferences.h"
#include "pos/pos_records.h"
#include "suppliers/ui/invoice_reader.h"
#include "suppliers/ui/purchase_entry.h"
#include "suppliers/ui/suppliers_screen.h"
#include "support/await.h"
#include "support/store_test.h"

using namespace bk;
using namespace bk::suppliers::ui;

namespace {

// The screens under test are children of `host` and take their session, providers and repositories
// from `scope`, so what a test reads through the scope is what the page works with.
class SupplierRoads : public test::StoreTest {
protected:
    // The host is shown first because a child widget counts as visible only while its ancestors
    // are. The user is stored before becoming the session's user, and the permission set is
    // awaited so that no screen is built while it is still loading.
    void SetUp() override {
        StoreTest::SetUp();
        host.resize(1200, 800);
        host.show();
        data::User user;
        user.name = "Ana";
        user.email = "ana@kiosco.com";
        user.pinCode = "x";
        user.role = "VENDEDOR";
        user.companyId = "VERAVER_I";
        user.permissionExtras = {"suppliers.view", "suppliers.manage", "settings.manage"};
        db().write([&] { data::users(db()).put(user); });
        scope.get<app::Session>().setSessionUser(user);
        test::await(scope.get<app::PermissionProviders>().permissionSet.future());
    }
    // Screens go before the base fixture's teardown, while the store and the scope they use still
    // exist. The short wait then lets the event loop handle work they left queued.
    void TearDown() override {
        for (auto* w : host.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete w;
        QTest::qWait(1);
        StoreTest::TearDown();
    }

    // Looks through all of the host's descendants by type and object name, polling for up to three
    // seconds while the event loop runs. It gives null when the widget is absent or stays hidden,
    // so callers assert on the result before using it.
    template <class T = QDialog>
    T* shown(const char* name) {
        T* found = nullptr;
        (void)QTest::qWaitFor([&] { return (found = host.findChild<T*>(name)) && found->isVisible(); }, 3000);
        return found && found->isVisible() ? found : nullptr;
    }
    // Returns void because the ASSERT macros need it. A failed assertion leaves this helper, not
    // the calling test. The QPointer matters while waiting: if a redraw deletes the button it
    // turns null and the wait times out, instead of reading a dead widget.
    static void press(QWidget* in, const char* name) {
        ASSERT_NE(in, nullptr) << name;
        QPointer<QAbstractButton> b = in->findChild<QAbstractButton*>(name);
        ASSERT_NE(b, nullptr) << name;
        // A redrawn list shows its buttons once the event loop gets to it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return b && b->isVisible(); })) << name;
        QTest::mouseClick(b, Qt::LeftButton);
    }

    // Declared before `host` so that it is destroyed after it: members go in reverse order.
    state::AppScope scope;
    QWidget host;
};

}  // namespace

TEST_F(SupplierRoads, APurchaseFromTheCardWithAnEditedLineAndADueDateIsRecorded) {
    data::Supplier sur;
    sur.name = "Distribuidora Sur";
    sur.syncId = newId();
    db().write([&] { data::suppliers(db()).put(sur); });
    // Ten in stock at the start; the three bought below must bring it to 13.
    data::Product cola = test::storeProduct(db(), "Cola 2L", 150, 10);
    cola.costPrice = 100;
    db().write([&] { data::products(db()).put(cola); });

    auto* list = new SuppliersScreen(scope, &host);
    list->resize(host.size());
    list->show();
    // The list loads asynchronously, and the card has no place to click until its row exists.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->model()->rowCount() == 1; }, 5000));
    ASSERT_TRUE(list->wideLayout());
    // The card's "Cargar Compra" action, where the card draws it.
    const auto actions = visibleSupplierActions(true);
    // Repeats the delegate's own layout for this card, because the actions are painted and are not
    // widgets. `actionRects` runs parallel to the visible actions, so the index of "comprar" also
    // finds its rectangle.
    const auto card = SupplierCardDelegate::layoutCard(list->cardRect(sur.id), sur, false, true, true);
    for (size_t i = 0; i < actions.size(); ++i)
        if (actions[i].key == "comprar")
            QTest::mouseClick(list->list()->viewport(), Qt::LeftButton, {}, card.actionRects[i].center());
    auto* page = shown<PurchaseEntryScreen>("purchaseEntry");
    if (!page) page = host.findChild<PurchaseEntryScreen*>();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->isVisible(); }));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return scope.get<inventory::ProductProviders>().productsSnapshot() != nullptr; }, 5000));
    page->addProductToPurchase(cola);

    // The line's pencil opens its editor; what it takes is the line.
    press(page, "purchaseLineEdit");
    QDialog* editor = shown("purchaseLineEditor");
    ASSERT_NE(editor, nullptr);
    // The comma is the decimal separator here: "120,50" has to reach the draft as 120.5.
    editor->findChild<QLineEdit*>("purchaseLineCost")->setText("120,50");
    editor->findChild<QLineEdit*>("purchaseLineQuantity")->setText("3");
    press(editor, "purchaseLineUpdate");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !editor->isVisible(); }));
    ASSERT_EQ(page->draft().lines.size(), 1u);
    EXPECT_DOUBLE_EQ(*page->draft().lines[0].costPrice, 120.5);

    // On account, the due date comes from the calendar.
    page->findChild<QComboBox*>("purchasePayment")->setCurrentText("Cuenta Corriente");
    press(page, "purchaseDueDate");
    QDialog* picker = shown("datePickerDialog");
    ASSERT_NE(picker, nullptr);
    // Taken once and reused, so the button's text and the stored order are compared with the same
    // day.
    const QDate due = QDate::currentDate().addDays(20);
    picker->findChild<QCalendarWidget*>("datePickerCalendar")->setSelectedDate(due);
    press(picker, "datePickerAccept");
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return page->findChild<QPushButton*>("purchaseDueDate")->text() == "Vence: " + due.toString("dd/MM/yyyy");
    }));

    // "Adjuntar" keeps the picked file with the purchase, copied beside the store.
    const QString picked = file("factura-sur.pdf");
    {
        // The inner block closes the file, which flushes its bytes to disk before the page copies
        // it.
        QFile f(picked);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("%PDF-1.4 factura");
    }
    // Stands in for the file chooser, which would otherwise wait for a person.
    page->setAttachmentPicker([picked](QWidget*) { return picked; });
    press(page, "purchaseAttach");
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return page->findChild<QLabel*>("purchaseAttachment")->toolTip().contains(picked);
    }));

    // Recording the purchase closes and deletes the page. The guard turning null is the sign that
    // it finished, and `page` must not be used after that.
    QPointer<PurchaseEntryScreen> guard(page);
    press(page, "purchaseSubmit");
    ASSERT_TRUE(QTest::qWaitFor([&] { return guard.isNull(); }, 5000));
    const auto orders = data::purchaseOrders(db()).query().findAll();
    ASSERT_EQ(orders.size(), 1u);
    ASSERT_EQ(orders[0].items.size(), 1u);
    EXPECT_EQ(orders[0].items[0].costPrice, 120.5);
    EXPECT_EQ(orders[0].items[0].quantity, 3);
    ASSERT_TRUE(orders[0].dueDate.has_value());
    // The due date is stored as an instant, so it is turned back to local time before the days are
    // compared.
    EXPECT_EQ(orders[0].dueDate->toLocal().date(), due);
    ASSERT_TRUE(orders[0].receiptAttachmentPath.has_value());
    // The stored path differs from the picked one but keeps the file's name. Reading it back below
    // shows that the contents were copied too.
    EXPECT_NE(*orders[0].receiptAttachmentPath, picked);
    EXPECT_TRUE(orders[0].receiptAttachmentPath->endsWith("factura-sur.pdf"));
    QFile kept(*orders[0].receiptAttachmentPath);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "%PDF-1.4 factura");
    EXPECT_DOUBLE_EQ(data::products(db()).get(cola.id)->stock, 13);
    // 3 units at 120.50 make 361.50, all of it owed because the purchase went on account.
    EXPECT_DOUBLE_EQ(data::suppliers(db()).get(sur.id)->balance, 361.5);
}

TEST_F(SupplierRoads, TheReaderFromEscanearOcrStoresTheAiKeyAndTheSuppliersRules) {
    data::Supplier sur;
    sur.name = "Distribuidora Sur";
    sur.syncId = newId();
    db().write([&] { data::suppliers(db()).put(sur); });
    // "Escanear OCR" on the purchase page opens the reader itself; with no
    // file picked yet it reads nothing.
    auto* page = new PurchaseEntryScreen(scope, sur, &host);
    page->resize(host.size());
    page->show();
    press(page, "purchaseScanOcr");
    auto* reader = shown<InvoiceReaderScreen>("invoiceReader");
    ASSERT_NE(reader, nullptr);

    press(reader, "invoiceReaderAiButton");
    QDialog* key = shown("invoiceKeyDialog");
    ASSERT_NE(key, nullptr);
    // The surrounding spaces are there to be trimmed: the stored key is compared without them, and
    // so are the reading rules further down.
    key->findChild<QLineEdit*>("invoiceKeyField")->setText("  AIzaSyNUEVA  ");
    press(key, "invoiceKeySave");
    auto& profiles = scope.get<app::BusinessProfileProviders>().repository();
    // Polls the repository itself, so the check is on the stored profile and not on what the
    // dialog shows.
    ASSERT_TRUE(QTest::qWaitFor([&] { return profiles.businessProfileOrDefault().geminiApiKey == "AIzaSyNUEVA"; }));

    press(reader, "invoiceReaderRules");
    QDialog* rules = shown("invoiceRulesDialog");
    ASSERT_NE(rules, nullptr);
    rules->findChild<QPlainTextEdit*>("invoiceRulesField")->setPlainText(" Ignorar las percepciones ");
    press(rules, "invoiceRulesSave");
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return data::suppliers(db()).get(sur.id)->aiParsingContext == "Ignorar las percepciones";
    }));

    // Closed with nothing read, the purchase is as it was.
    QPointer<InvoiceReaderScreen> open(reader);
    // The reader may be deleted or just hidden on closing, and the guarded pointer lets the wait
    // accept either.
    press(reader, "invoiceReaderClose");
    ASSERT_TRUE(QTest::qWaitFor([&] { return open.isNull() || !open->isVisible(); }));
    EXPECT_TRUE(page->draft().lines.empty());
}
