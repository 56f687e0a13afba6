// The open shift's receipts on the cash register screen: kinds, titles,
// counts, filter and search; the detail of each kind; cancelling with an
// "NC-X", editing the client data and payment method, and invoicing an
// internal receipt against the fake tax agency.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QAbstractButton>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QApplication>
#include <QTest>

#include "app/permissions.h"
#include "app/session.h"
#include "app/ui/snack_bar.h"
#include "cash/cash_register_service.h"
#include "cash/shift_receipts.h"
#include "cash/ui/cash_register_screen.h"
#include "cash/ui/receipt_flows.h"
#include "cash/ui/shift_receipts_section.h"
#include "data/database_service.h"
#include "data/client.h"
#include "data/records.h"
#include "invoicing/arca_fixture.h"
#include "platform/prefs/preferences.h"
#include "sales/service/sales_service.h"
#include "pos/ui/exchange_dialog.h"
#include "support/await.h"
#include "support/log_in.h"
#include "support/painted_text.h"
#include "support/snacks.h"

using namespace bk;
using namespace bk::cash;
using namespace bk::cash::ui;
using bk::test::FakeArcaServer;

namespace {

// Exercises the receipt rules on hand-built sales, then drives a real cash register screen by
// mouse and keyboard. The fixture prepares a fixed clock, an open register and a business profile.
// A screen test logs in, stores sales, opens the screen, clicks a row and finds the resulting
// dialog by object name. It then compares labels, rows, snack bar texts, database records and what
// the fake server received. Sales are loaded asynchronously, so rows and totals are read after
// settle(), and dialogs are waited for rather than expected at once.
Instant at(int hour, int minute = 0) { return Instant::fromLocal(2024, 5, 10, hour, minute); }

// Builds a sale with the fewest fields the rules need. It has no items, so its row says "0
// productos", and its time is 10:00 unless the test moves it. The letter stays "X" unless passed,
// so a fiscal receipt needs its own letter. Screen tests pass 0 as the id because put() replaces
// it.
data::Sale receipt(int64_t id, double total, bool fiscal = false, const QString& letter = "X") {
    data::Sale s;
    s.id = id;
    s.date = at(10);
    s.total = total;
    s.isFiscal = fiscal;
    s.invoiceLetter = letter;
    s.paymentMethod = "Efectivo";
    return s;
}

// The subtotal is derived from price and quantity: price 50 with quantity 0.5 gives 25. Passing
// std::nullopt as the rate leaves the line without a stored VAT rate, which DetailOfEachKind uses
// to check the rate shown in its place.
data::SaleItem item(const QString& name, double price, std::optional<double> rate = 21.0, double quantity = 1) {
    data::SaleItem i;
    i.productName = name;
    i.quantity = quantity;
    i.unitPrice = price;
    i.subtotal = price * quantity;
    i.vatRate = rate;
    return i;
}

}  // namespace

// Uses plain sales with fixed ids, without a database or screen, so expected ids can be written
// out by hand. One set of seven sales feeds the titles, the counts, the search and the model.
TEST(ShiftReceiptsRules, KindsTitlesCountsAndTheFilter) {
    // A fiscal sale with neither letter, point of sale nor invoice number checks the fallbacks in
    // the title: letter B, point of sale 1 and the sale's id as number, giving "FACTURA B
    // 0001-00000042".
    data::Sale fiscal42 = receipt(42, 100, true, {});
    fiscal42.invoiceLetter.reset();
    data::Sale fiscalA = receipt(43, 100, true, "A");
    // With its own point of sale and number, the title uses those and ignores the id: 3 and 125
    // become "0003-00000125", not a number made from 43.
    fiscalA.pointOfSale = 3;
    fiscalA.invoiceNumber = 125;
    fiscalA.cae = "75123";
    data::Sale zero = receipt(44, 0);
    zero.clientName = "Lucía";
    data::Sale cancellation = receipt(45, -1500, false, "NC-X");
    // Fiscal and a credit note at once. The expected kind is cancellation, so the "NC-" letter has
    // to win over the fiscal flag. If the flag were tested first, this sale would be counted among
    // the invoices.
    data::Sale fiscalNote = receipt(46, -200, true, "NC-B");
    data::Sale boxer = receipt(47, 300, true, "B");
    boxer.clientName = "Max Box";
    boxer.items = {item("Mate", 100)};
    data::Sale three = receipt(15, 50);
    three.items = {item("a", 1), item("b", 1), item("c", 1)};
    three.clientDocument = "20-11111111-2";

    // Pairs each sale with both its kind and its title, since the two must agree. The title also
    // serves as the failure message for the kind, which would otherwise print as a bare enum
    // value.
    struct Case {
        data::Sale sale;
        ShiftReceiptKind kind;
        QString title;
    } cases[] = {
        {fiscal42, ShiftReceiptKind::fiscal, "FACTURA B 0001-00000042"},
        {fiscalA, ShiftReceiptKind::fiscal, "FACTURA A 0003-00000125"},
        {zero, ShiftReceiptKind::internal, "COMPROBANTE X #44"},
        {cancellation, ShiftReceiptKind::cancellation, "ANULACIÓN / NC #45"},
        {fiscalNote, ShiftReceiptKind::cancellation, "ANULACIÓN / NC #46"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shiftReceiptKind(c.sale), c.kind) << c.title.toStdString();
        EXPECT_EQ(shiftReceiptTitle(c.sale), c.title);
    }
    EXPECT_EQ(shiftReceiptClient(zero), "Lucía");
    EXPECT_EQ(shiftReceiptClient(cancellation), "Consumidor Final");
    EXPECT_EQ(shiftReceiptDetailLine(boxer), "10:00 | Cobro: Efectivo | 1 producto");
    EXPECT_EQ(shiftReceiptDetailLine(three), "10:00 | Cobro: Efectivo | 3 productos");
    EXPECT_EQ(shiftReceiptDetailLine(zero), "10:00 | Cobro: Efectivo | 0 productos");

    // The kinds split the seven sales without overlap: internal 44 and 15, fiscal 42, 43 and 47,
    // cancellations 45 and 46. So 2 + 3 + 2 equals the total of 7.
    const ShiftReceipts all = shiftReceipts({fiscal42, fiscalA, zero, cancellation, fiscalNote, boxer, three});
    const ShiftReceiptCounts counts = countShiftReceipts(all);
    EXPECT_EQ(counts.all, 7);
    EXPECT_EQ(counts.internal, 2);
    EXPECT_EQ(counts.fiscal, 3);
    EXPECT_EQ(counts.cancellations, 2);

    // Returns the matching ids in list order. The expected vectors therefore also check that
    // shiftReceipts() keeps the order it was given, with 15 last although its id is the lowest.
    auto ids = [&](const QString& filter, const QString& query) {
        std::vector<int64_t> out;
        for (const ShiftReceipt& r : all)
            if (matchesReceiptFilter(r, filter, query)) out.push_back(r.sale.id);
        return out;
    };
    using V = std::vector<int64_t>;
    // An empty query matches everything, so these four lines test the filter alone.
    EXPECT_EQ(ids(kReceiptFilterAll, ""), (V{42, 43, 44, 45, 46, 47, 15}));
    EXPECT_EQ(ids(kReceiptFilterInternal, ""), (V{44, 15}));
    EXPECT_EQ(ids(kReceiptFilterFiscal, ""), (V{42, 43, 47}));
    EXPECT_EQ(ids(kReceiptFilterRefund, ""), (V{45, 46}));
    // "x": the internal receipts, the "NC-X" and a client with an x.
    EXPECT_EQ(ids(kReceiptFilterAll, "x"), (V{44, 45, 47, 15}));
    // By number (the sale's id, not the voucher number), document and CAE.
    EXPECT_EQ(ids(kReceiptFilterAll, "15"), (V{15}));
    EXPECT_EQ(ids(kReceiptFilterAll, "125"), V{});
    // Part of a CAE is enough: "7512" is found inside "75123".
    EXPECT_EQ(ids(kReceiptFilterAll, "7512"), (V{43}));
    EXPECT_EQ(ids(kReceiptFilterAll, "20-111"), (V{15}));
    // Filter and query must both match. "x" alone finds 44, 45, 47 and 15; of these only 47, the
    // invoice of "Max Box", is fiscal.
    EXPECT_EQ(ids(kReceiptFilterFiscal, "x"), (V{47}));

    // The model has to apply the same rules as the free functions and also normalise the query
    // itself: "  MAX  " is trimmed and lowercased to "max" before matching.
    ShiftReceiptsModel model;
    model.setReceipts(std::make_shared<const ShiftReceipts>(all));
    model.setFilter(kReceiptFilterAll, "  MAX  ");
    EXPECT_EQ(model.query(), "max");
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.receiptAt(0).sale.id, 47);
    model.setFilter(kReceiptFilterRefund, "max");
    EXPECT_EQ(model.rowCount(), 0);
    // Counts cover the whole shift, not the visible rows. The filter has just left 0 rows and the
    // total is still 7, which is what keeps the chip numbers steady while someone searches.
    EXPECT_EQ(model.counts().all, 7);
    // A client's name typed without its accent.
    model.setFilter(kReceiptFilterAll, "LUCIA");
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(shiftReceiptClient(model.receiptAt(0).sale), "Lucía");
}

// The letter replaces a condition only where the two conflict. A turns a final consumer into
// "Responsable Inscripto" and B does the reverse, while C and M leave the given conditions as they
// were. The invoicing dialog test sees the same A and B changes in its combo box.
TEST(ShiftReceiptsRules, LetterChangesTheVatCondition) {
    EXPECT_EQ(vatConditionForLetter("A", "Consumidor Final"), "Responsable Inscripto");
    EXPECT_EQ(vatConditionForLetter("B", "Responsable Inscripto"), "Consumidor Final");
    EXPECT_EQ(vatConditionForLetter("C", "Monotributo"), "Monotributo");
    EXPECT_EQ(vatConditionForLetter("M", "Responsable Inscripto"), "Responsable Inscripto");
}

namespace {

// Adds an open cash register, its providers and the real screen to ArcaTest, which supplies the
// database, the fake server and the business profile. The helpers that use ASSERT return void, as
// GoogleTest requires, and a failed ASSERT leaves only the helper: the test itself goes on.
class ShiftReceiptsScreenTest : public test::ArcaTest {
protected:
    void SetUp() override {
        ArcaTest::SetUp();
        // The defaults are shared by the whole process, so the previous ones are kept here and put
        // back in TearDown. Otherwise later tests would go on using this fixture's options.
        savedDefaults = invoicing::ArcaOptions::defaults();
        invoicing::ArcaOptions::setDefaults(options());
        // The clock stands at 18:00 and the register opened at 9:00, so the receipts, dated
        // between 10:00 and 11:00, fall inside the shift. Moving any of these times can empty the
        // list.
        cashClock.set(at(18));
        scope.put(std::make_shared<cash::CashProviders>(scope, cashClock, &db()));
        data::CashRegister r;
        r.openedAt = at(9);
        r.openedBy = "Ana";
        r.status = "OPEN";
        db().write([&] { data::cashRegisters(db()).put(r); });
        storeProfile(true);
    }
    // The screen goes first because it was built on the scope and its providers. The short wait
    // then lets pending events run while the database still exists, and only afterwards are the
    // defaults restored and the base fixture torn down.
    void TearDown() override {
        screen.reset();
        QTest::qWait(1);
        invoicing::ArcaOptions::setDefaults(savedDefaults);
        ArcaTest::TearDown();
    }
    // Writes a copy of the profile, always to the same row. The first call has profileId 0 and
    // asks for a new id, which put() writes back into p; later calls reuse it. Tests change
    // profile and call this again to switch the shop's VAT condition or ARCA billing.
    void storeProfile(bool arca) {
        db().write([&] {
            data::BusinessProfile p = profile;
            p.id = profileId ? profileId : store::autoIncrementId;
            p.enableArcaBilling = arca;
            data::businessProfiles(db()).put(p);
            profileId = p.id;
        });
    }
    // Can be called again while the screen is open. Several tests change the role that way and
    // expect the next dialog to follow the new permissions.
    void logIn(const QString& role) { test::logInAs(scope, role); }
    // Discards the id passed in and returns the sale with the one the database assigned. Use the
    // returned value: the argument is a copy, so the caller's own sale keeps its old id unless it
    // is reassigned.
    data::Sale put(data::Sale s) {
        s.id = store::autoIncrementId;
        db().write([&] { data::sales(db()).put(s); });
        return s;
    }
    // Shows a real window of fixed size, because clickRow() needs laid-out rows to aim at. Sales
    // are normally stored before this call; anything written later needs settle() before rows or
    // totals are read.
    void open() {
        screen = std::make_unique<CashRegisterScreen>(scope);
        screen->resize(1000, 800);
        screen->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
        settle();
    }
    // Waits until the register, its sales and its summary have finished loading, for 5 seconds at
    // most. The extra wait of 1 ms gives the event loop a turn, so that widgets can take up the
    // new values.
    void settle() {
        auto& cash = scope.get<cash::CashProviders>();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return !cash.currentCashRegister.value().isLoading() && !cash.openShiftSales.value().isLoading() &&
                       !cash.cashShiftSummary.value().isLoading();
            },
            5000));
        QTest::qWait(1);
    }
    ShiftReceiptsSection* section() { return screen->findChild<ShiftReceiptsSection*>(); }
    // Reads the model rather than the painted view, so rows scrolled out of sight are included, in
    // display order and after filter and search.
    std::vector<int64_t> rows() {
        std::vector<int64_t> out;
        auto* m = section()->model();
        for (int i = 0; i < m->rowCount(); ++i) out.push_back(m->receiptAt(i).sale.id);
        return out;
    }
    // Gives -1 both for an unknown sale and for one hidden by the current filter or search, so
    // clear those before clicking a row.
    int rowOf(int64_t id) {
        auto* m = section()->model();
        for (int i = 0; i < m->rowCount(); ++i)
            if (m->receiptAt(i).sale.id == id) return i;
        return -1;
    }
    // The row's button is drawn by the delegate and is no widget that could be found by name, so
    // its place is asked of the delegate itself. For the rest of the row, a point near the top
    // left corner stays clear of the button.
    QPoint rowPoint(int64_t id, bool button) {
        auto* view = section()->view();
        const QRect r = view->visualRect(section()->model()->index(rowOf(id)));
        return button ? ShiftReceiptDelegate::buttonRect(r).center() : r.topLeft() + QPoint(80, 20);
    }
    // Clicks the viewport, since that is the widget on which an item view receives its mouse
    // events. The row is checked first, because with -1 the click would land on an empty
    // rectangle.
    void clickRow(int64_t id, bool button = false) {
        ASSERT_GE(rowOf(id), 0) << id;
        QTest::mouseClick(section()->view()->viewport(), Qt::LeftButton, {}, rowPoint(id, button));
    }
    // Waits up to 3 seconds for a visible dialog of this name. Visibility matters because a closed
    // dialog can remain a child of the screen under the same name. When null is the expected
    // answer, the call takes the full 3 seconds and so shows that nothing opened in that time.
    QDialog* dialog(const QString& name) {
        QDialog* d = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                d = nullptr;
                for (auto* c : screen->findChildren<QDialog*>(name))
                    if (c->isVisible()) d = c;
                return d != nullptr;
            },
            3000);
        return d;
    }
    // Also true if no such dialog ever existed, so it proves something only after the dialog has
    // been seen open.
    bool closed(const QString& name) {
        return QTest::qWaitFor(
            [&] {
                for (auto* c : screen->findChildren<QDialog*>(name))
                    if (c->isVisible()) return false;
                return true;
            },
            3000);
    }
    // Lists texts in the order findChildren returns the buttons, and the tests compare that order
    // too. Buttons hidden inside the dialog are left out.
    QStringList buttons(QDialog* d) {
        QStringList out;
        for (auto* b : d->findChildren<QPushButton*>())
            if (b->isVisibleTo(d)) out << b->text();
        return out;
    }
    // Accepts null, so a dialog that did not open gives a failure naming the missing button
    // instead of a crash.
    void press(QDialog* d, const QString& name) {
        auto* b = d ? d->findChild<QPushButton*>(name) : nullptr;
        ASSERT_NE(b, nullptr) << name.toStdString();
        QTest::mouseClick(b, Qt::LeftButton);
    }
    QString label(QDialog* d, const QString& name) {
        auto* l = d ? d->findChild<QLabel*>(name) : nullptr;
        return l ? l->text() : "<none>";
    }
    // Needs the exact text, and keeps the last one seen so that a timeout reports what the snack
    // bar said instead.
    bool snackShows(const QString& text) {
        QString last;
        const bool shown = QTest::qWaitFor(
            [&] {
                last = test::lastSnack();
                return last == text;
            },
            5000);
        if (!shown) ADD_FAILURE() << "snack bar: " << last.toStdString();
        return shown;
    }
    // setCurrentIndex() does not emit activated(), which Qt reserves for a choice made by the
    // user. It is emitted by hand so that handlers connected to it run as they would after a real
    // selection.
    void pick(QComboBox* box, const QString& shown) {
        const int i = box->findText(shown);
        ASSERT_GE(i, 0) << shown.toStdString();
        box->setCurrentIndex(i);
        emit box->activated(i);
    }

    // Members are destroyed in reverse order, so the scope goes before the clock its CashProviders
    // were built with. Keep the clock declared first.
    FakeClock cashClock;
    state::AppScope scope;
    std::unique_ptr<CashRegisterScreen> screen;
    invoicing::ArcaOptions savedDefaults;
    int64_t profileId = 0;
};

}  // namespace

TEST_F(ShiftReceiptsScreenTest, ListCountsFiltersAndSearchesTheWholeShift) {
    logIn("ADMIN");
    // The four sales get ids 1 to 4 in the order they are stored, with rising times, so newest
    // first reads 4, 3, 2, 1.
    data::Sale x = receipt(0, 100);
    x.clientName = "Ana";
    put(x);
    data::Sale invoice = receipt(0, 200, true, "B");
    invoice.clientName = "Bruno";
    invoice.date = at(10, 10);
    put(invoice);
    data::Sale note = receipt(0, -100, false, "NC-X");
    note.date = at(10, 20);
    put(note);
    data::Sale zero = receipt(0, 0);
    zero.clientName = "Xavier";
    zero.date = at(11);
    put(zero);
    open();

    auto* s = section();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->chip(kReceiptFilterAll)->text(), "Todos (4)");
    EXPECT_EQ(s->chip(kReceiptFilterInternal)->text(), "Comprobantes X (2)");
    EXPECT_EQ(s->chip(kReceiptFilterFiscal)->text(), "Facturas ARCA (1)");
    EXPECT_EQ(s->chip(kReceiptFilterRefund)->text(), "Anulaciones / NC (1)");
    EXPECT_EQ(rows(), (std::vector<int64_t>{4, 3, 2, 1}));  // newest first

    QTest::mouseClick(s->chip(kReceiptFilterRefund), Qt::LeftButton);
    EXPECT_EQ(rows(), (std::vector<int64_t>{3}));
    EXPECT_TRUE(s->chip(kReceiptFilterRefund)->isChecked());
    QTest::keyClicks(s->searchBox(), "  BRUNO ");
    EXPECT_EQ(s->shownText(), "No se encontraron comprobantes con el filtro aplicado.");
    EXPECT_EQ(s->chip(kReceiptFilterAll)->text(), "Todos (4)");
    QTest::mouseClick(s->chip(kReceiptFilterAll), Qt::LeftButton);
    EXPECT_EQ(rows(), (std::vector<int64_t>{2}));
    // Finds 4 and 1 as internal receipts and 3 through "NC-X". Sale 2 has letter B and client
    // Bruno, without an x anywhere the search looks.
    s->searchBox()->setText("x");
    EXPECT_EQ(rows(), (std::vector<int64_t>{4, 3, 1}));

    // The filter and search survive a refresh.
    refreshCashRegisterData(scope);
    settle();
    EXPECT_EQ(rows(), (std::vector<int64_t>{4, 3, 1}));
    EXPECT_EQ(s->searchBox()->text(), "x");
}

// Stored as the point of sale stores them: the method for what the vouchers
// left, the vouchers' codes and what they paid.
TEST_F(ShiftReceiptsScreenTest, AVoucherIsAMeansInTheRowsTheSearchAndTheTiles) {
    logIn("ADMIN");
    data::Sale mixed = receipt(0, 4000);
    // 4000 less 2950 in vouchers leaves 1050 for the stored method, which is the cash part
    // expected in the row.
    mixed.appliedVouchersAmount = 2950;
    mixed.appliedVoucherCodes = QStringList{"VCH-1A2B3C4D"};
    mixed = put(mixed);
    data::Sale whole = receipt(0, 1500);
    whole.date = at(10, 30);
    // The voucher pays the full 1500, so the row names only the voucher and no remainder of zero.
    whole.paymentMethod = "Voucher";
    whole.appliedVouchersAmount = 1500;
    whole.appliedVoucherCodes = QStringList{"VCH-00AA11BB"};
    whole = put(whole);
    data::Sale cash = receipt(0, 200);
    cash.date = at(11);
    cash = put(cash);
    open();

    // Rows are painted by a delegate and have no labels to query, so the text is captured from the
    // painting itself.
    auto rowTexts = [&] { return test::paintedTexts(section()->view()->viewport()).join('\n'); };
    const QString painted = rowTexts();
    EXPECT_TRUE(painted.contains("10:00 | Cobro: Efectivo: $1050.00 + Voucher VCH-1A2B3C4D: $2950.00 | 0 productos"))
        << painted.toStdString();
    EXPECT_TRUE(painted.contains("10:30 | Cobro: Voucher VCH-00AA11BB: $1500.00 | 0 productos")) << painted.toStdString();
    EXPECT_TRUE(painted.contains("11:00 | Cobro: Efectivo | 0 productos")) << painted.toStdString();

    // The search finds the means the rows name, not their amounts.
    section()->searchBox()->setText("voucher");
    EXPECT_EQ(rows(), (std::vector<int64_t>{whole.id, mixed.id}));
    section()->searchBox()->setText("vch-1a2b");
    EXPECT_EQ(rows(), (std::vector<int64_t>{mixed.id}));
    section()->searchBox()->setText("2950");
    EXPECT_TRUE(rows().empty());

    auto tile = [&](const QString& key) {
        auto* l = screen->findChild<QLabel*>("cashTile_" + key);
        return l && l->isVisible() ? l->text() : QStringLiteral("<none>");
    };
    // Vouchers add up to 2950 + 1500 = 4450 and cash to 1050 + 200 = 1250, together 5700. Counting
    // the mixed sale's full 4000 as cash would give 4200 in the cash tile.
    EXPECT_EQ(tile(keys::vouchers), "$4450.00");
    EXPECT_EQ(tile(keys::cash), "$1250.00");
    EXPECT_EQ(screen->findChild<QLabel*>("cashTileTotal")->text(), "$5700.00");
    // Vouchers are no drawer cash.
    EXPECT_EQ(screen->findChild<QLabel*>("cashTileExpected")->text(), "$1250.00");
}

TEST_F(ShiftReceiptsScreenTest, NoOpenShiftShowsTheEmptyText) {
    logIn("ADMIN");
    db().write([&] {
        auto r = *data::cashRegisters(db()).query().findFirst();
        r.status = "CLOSED";
        r.closedAt = at(17);
        data::cashRegisters(db()).put(r);
    });
    // The section is built alone, after the register was closed, so it never sees an open shift.
    // Its text is awaited because it is filled in only once loading is done.
    auto section = std::make_unique<ShiftReceiptsSection>(scope);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !section->shownText().isEmpty(); }, 3000));
    EXPECT_EQ(section->shownText(), "Aún no hay ventas ni comprobantes en este turno.");
}

TEST_F(ShiftReceiptsScreenTest, RowButtonInvoicesOnlyWithBillingArca) {
    // One receipt still to be invoiced and one already fiscal: the same row button must lead to
    // different dialogs for them.
    const data::Sale x = put(receipt(0, 100));
    const data::Sale fiscal = put(receipt(0, 100, true, "B"));
    logIn("DEPOSITO");
    open();
    clickRow(x.id, true);  // "Gestionar"
    QDialog* detail = dialog("receiptDetailDialog");
    ASSERT_NE(detail, nullptr);
    // The status block still offers invoicing; the actions do not.
    EXPECT_NE(detail->findChild<QPushButton*>("receiptStatusInvoice"), nullptr);
    EXPECT_EQ(detail->findChild<QPushButton*>("receiptInvoice"), nullptr);
    EXPECT_EQ(detail->findChild<QPushButton*>("receiptCancel"), nullptr);
    press(detail, "receiptStatusInvoice");
    QDialog* denied = dialog("bkPermissionDialog");
    ASSERT_NE(denied, nullptr);
    EXPECT_EQ(label(denied, "bkPermissionBody"),
              "Tu usuario no tiene el permiso \"Facturación en ARCA\".\n\nSolicitale a un administrador que te lo "
              "asigne para poder emitir facturas fiscales.");
    denied->close();
    EXPECT_TRUE(closed("bkPermissionDialog"));

    // The screen stays open while the role changes. The same button on the same row now goes
    // straight to the invoicing dialog, where DEPOSITO got the detail.
    logIn("ADMIN");
    clickRow(x.id, true);
    EXPECT_NE(dialog("invoiceArcaDialog"), nullptr);
    press(dialog("invoiceArcaDialog"), "invoiceCancel");
    EXPECT_TRUE(closed("invoiceArcaDialog"));
    // Even with the permission, an invoiced receipt has nothing left to invoice, so its button
    // opens the detail.
    clickRow(fiscal.id, true);
    EXPECT_NE(dialog("receiptDetailDialog"), nullptr);
}

TEST_F(ShiftReceiptsScreenTest, DetailOfEachKind) {
    logIn("ADMIN");
    data::Sale x = receipt(0, 300);
    // The first line has no stored rate and is expected to show 21.0%; the second keeps its own
    // 10.5%. The quantities check that 2 is shown without decimals and 0.5 with them.
    x.items = {item("Mate", 100, std::nullopt, 2), item("Bombilla", 50, 10.5, 0.5)};
    x.items[1].isBonus = true;
    x.appliedPromoNames = QStringList{"2x1"};
    x.clientDocument = "";
    x = put(x);
    // Without a point of sale or invoice number, the title falls back to 0001 and the id padded to
    // 8 digits, as in the rules test.
    data::Sale fiscal = receipt(0, 121, true, "A");
    fiscal.cae = "7512";
    fiscal.netAmount = 100;
    fiscal.vatAmount = 21;
    fiscal = put(fiscal);
    const data::Sale note = put(receipt(0, -300, false, "NC-X"));
    open();

    clickRow(x.id);
    QDialog* d = dialog("receiptDetailDialog");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(label(d, "cashDialogTitle"), "Comprobante de Venta (X) #" + QString::number(x.id));
    EXPECT_NE(d->findChild<QWidget*>("receiptInternalStatus"), nullptr);
    EXPECT_EQ(label(d, "receiptDocument"), "Doc/CUIT: ");
    EXPECT_EQ(label(d, "receiptPromos"), "Promos: 2x1");
    QStringList quantities, rates;
    for (auto* l : d->findChildren<QLabel*>("itemQuantity")) quantities << l->text();
    for (auto* l : d->findChildren<QLabel*>("itemVatRate")) rates << l->text();
    EXPECT_EQ(quantities, (QStringList{"2", "0.5"}));
    EXPECT_EQ(rates, (QStringList{"21.0%", "10.5%"}));
    EXPECT_EQ(label(d, "itemBonus"), "Bonificado");
    // This sale was stored without net and VAT amounts, so the row is missing altogether rather
    // than showing zero.
    EXPECT_EQ(d->findChild<QLabel*>("receiptNet"), nullptr);
    EXPECT_EQ(label(d, "receiptTotal"), "$300.00");
    // Invoicing is offered twice, once in the status block and once among the actions, which is
    // why two similar texts are expected.
    EXPECT_EQ(buttons(d), (QStringList{"Facturar ARCA", "Facturar en ARCA", "Modificar Datos", "Imprimir", "Cambio / Devolución", "Anular",
                                       "Cerrar"}));
    press(d, "receiptClose");
    EXPECT_TRUE(closed("receiptDetailDialog"));

    clickRow(fiscal.id);
    d = dialog("receiptDetailDialog");
    EXPECT_EQ(label(d, "cashDialogTitle"), "Factura Fiscal A 0001-" + QString::number(fiscal.id).rightJustified(8, '0'));
    EXPECT_EQ(label(d, "receiptFiscalInfo"), "CAE: 7512   Punto de Venta: 1");
    EXPECT_EQ(label(d, "receiptNet"), "$100.00");
    EXPECT_EQ(label(d, "receiptVat"), "$21.00");
    // "Anular" is offered on an invoice too, though pressing it leads to a refusal, as the
    // cancellation test shows.
    EXPECT_EQ(buttons(d), (QStringList{"Modificar Datos", "Imprimir", "Cambio / Devolución", "Anular", "Cerrar"}));
    press(d, "receiptClose");
    EXPECT_TRUE(closed("receiptDetailDialog"));

    clickRow(note.id);
    d = dialog("receiptDetailDialog");
    EXPECT_EQ(label(d, "cashDialogTitle"), "Detalle de Anulación #" + QString::number(note.id));
    EXPECT_EQ(d->findChild<QWidget*>("receiptInternalStatus"), nullptr);
    EXPECT_EQ(d->findChild<QWidget*>("receiptFiscalStatus"), nullptr);
    EXPECT_EQ(buttons(d), (QStringList{"Imprimir", "Cerrar"}));
    press(d, "receiptClose");

    // Without "pos.void": no "Anular".
    logIn("CONTADOR");
    clickRow(x.id);
    d = dialog("receiptDetailDialog");
    // "Cambio / Devolución" is gone as well, while this role keeps both ways of invoicing.
    EXPECT_EQ(buttons(d), (QStringList{"Facturar ARCA", "Facturar en ARCA", "Modificar Datos", "Imprimir", "Cerrar"}));
}

// A shop that charges no VAT sees none in the receipt detail, not even on a
// receipt stored with a VAT split; a Responsable Inscripto sees its rates,
// net and VAT. Each is offered only the voucher classes it issues.
TEST_F(ShiftReceiptsScreenTest, AShopWithoutVatSeesNoVatInTheReceiptDetail) {
    logIn("ADMIN");
    // The same stored sale, VAT split included, serves the three cases. Only the shop's profile
    // changes, so any difference in the dialog comes from there.
    data::Sale sale = receipt(0, 1210);
    sale.items = {item("Mate", 1000), item("Libro", 210, 10.5)};
    sale.netAmount = 1000;
    sale.vatAmount = 210;
    sale = put(sale);
    open();
    // The later invoicing names only the classes the shop issues.
    const struct {
        const char* condition;
        bool showsVat;
        const char* classes;
    } cases[] = {{"Monotributo", false, "C"}, {"Exento", false, "C"}, {"Responsable Inscripto", true, "A, B o M"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.condition);
        // The screen is not rebuilt between cases: the detail must read the shop's condition each
        // time it opens.
        profile.vatCondition = QString::fromUtf8(c.condition);
        storeProfile(true);
        clickRow(sale.id);
        QDialog* d = dialog("receiptDetailDialog");
        ASSERT_NE(d, nullptr);
        QStringList texts, rates;
        for (auto* l : d->findChildren<QLabel*>()) texts << l->text();
        for (auto* l : d->findChildren<QLabel*>("itemVatRate")) rates << l->text();
        EXPECT_EQ(texts.contains("IVA %"), c.showsVat);
        EXPECT_EQ(rates, c.showsVat ? QStringList({"21.0%", "10.5%"}) : QStringList());
        EXPECT_EQ(texts.contains("Subtotal Neto Gravado:"), c.showsVat);
        EXPECT_EQ(texts.contains("IVA Débito Fiscal:"), c.showsVat);
        EXPECT_EQ(label(d, "receiptTotal"), "$1210.00");
        EXPECT_EQ(label(d, "receiptInvoiceLater"),
                  QStringLiteral("Puedes convertir y emitir la Factura Fiscal %1 en ARCA en cualquier momento.")
                      .arg(QString::fromUtf8(c.classes)));
        press(d, "receiptClose");
        EXPECT_TRUE(closed("receiptDetailDialog"));
    }
}

// A cashier takes a return at the counter: "Cambio / Devolución" on the
// shift's receipts needs "pos.refund" only, not the follow-ups module.
TEST_F(ShiftReceiptsScreenTest, ACashierTakesAReturnFromTheShiftReceipts) {
    pos::ui::installExchangeOpener();
    logIn("CAJERO");
    // A guard on the test itself: if this role ever gained the follow-ups permission, the rest
    // would no longer show that a return works without it.
    ASSERT_FALSE(app::hasPermission(scope, "tracking.view"));
    data::Product mate;
    mate.name = "Yerba Mate";
    mate.companyId = "VERAVER_I";
    mate.price = 40;
    mate.stock = 10;
    // Must come before the sale is built, since storing the product fills in mate.id, which the
    // sold line refers to.
    db().write([&] { data::products(db()).put(mate); });
    data::Sale sale = receipt(0, 120);
    sale.syncId = "venta-mate";
    data::SaleItem bought = item("Yerba Mate", 40, 21.0, 3);
    bought.productId = mate.id;
    sale.items = {bought};
    sale = put(sale);
    open();

    clickRow(sale.id);
    press(dialog("receiptDetailDialog"), "receiptExchange");
    pos::ui::ExchangeDialog* page = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (page = screen->findChild<pos::ui::ExchangeDialog*>()) != nullptr; }, 3000));
    // One press returns one of the three units sold: the voucher is worth 40, not 120, and stock
    // goes from 10 to 11. The voucher is awaited before either is read.
    QTest::mouseClick(page->findChild<QAbstractButton*>("exchangePlus_0"), Qt::LeftButton);
    QTest::mouseClick(page->findChild<QAbstractButton*>("exchangeConfirm"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return data::vouchers(db()).count() == 1; }, 5000));
    EXPECT_EQ(data::vouchers(db()).query().findAll()[0].amount, 40);
    EXPECT_EQ(data::products(db()).get(mate.id)->stock, 11);
}

TEST_F(ShiftReceiptsScreenTest, CancellingStoresAnNcxAndKeepsTheSaleRow) {
    logIn("ADMIN");
    data::Sale sale = receipt(0, 500);
    sale.items = {item("Mate", 500)};
    // With a counter and sequence, the sale is named by them instead of its id: 2 and 21 become
    // "Caja 2 · N° 000021", padded to 6 digits.
    sale.counterNumber = 2;
    sale.counterSequence = 21;
    sale = put(sale);
    // Stored only to be deleted later, while its cancellation dialog is open.
    const data::Sale gone = put(receipt(0, 80));
    data::Sale invoice = receipt(0, 1210, true, "B");
    invoice.invoiceType = 6;
    invoice.invoiceNumber = 12;
    invoice.cae = "75000000000001";
    invoice.items = {item("Mate", 1210)};
    invoice = put(invoice);
    open();

    clickRow(sale.id);
    press(dialog("receiptDetailDialog"), "receiptCancel");
    QDialog* ask = dialog("cancelSaleDialog");
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(label(ask, "cancelSaleText"), "Se cancelará la venta Caja 2 · N° 000021 por $500.00.");
    ask->findChild<QLineEdit*>("cancelSaleReason")->setText("otro motivo");
    press(ask, "cancelSaleYes");
    EXPECT_TRUE(snackShows("✅ Venta Caja 2 · N° 000021 anulada y stock reintegrado."));
    EXPECT_TRUE(closed("cancelSaleDialog"));
    settle();
    const auto stored = data::sales(db()).query().findAll();
    // Three sales were stored and the cancellation adds a fourth record. It carries the negative
    // total, and the original is kept instead of being changed into a credit note.
    ASSERT_EQ(stored.size(), 4u);
    EXPECT_EQ(stored.back().invoiceLetter, "NC-X");
    EXPECT_EQ(stored.back().total, -500);
    // The cancellation at the top, the sale still listed.
    EXPECT_EQ(rows().front(), stored.back().id);
    EXPECT_GE(rowOf(sale.id), 0);
    // The cancelled sale offers neither invoicing nor a second cancellation.
    EXPECT_FALSE(ShiftReceiptDelegate::offersInvoicing(section()->model()->receiptAt(rowOf(sale.id)), true));
    clickRow(sale.id);
    QDialog* d = dialog("receiptDetailDialog");
    // The exchange button disappears too, so goods already put back in stock cannot be returned a
    // second time from here.
    EXPECT_EQ(buttons(d), (QStringList{"Modificar Datos", "Imprimir", "Cerrar"}));
    press(d, "receiptClose");
    EXPECT_TRUE(closed("receiptDetailDialog"));

    // A sale deleted meanwhile: the error in the program's words, the dialog open.
    clickRow(gone.id);
    press(dialog("receiptDetailDialog"), "receiptCancel");
    ask = dialog("cancelSaleDialog");
    // The record goes after the dialog has opened, so the failure can only be noticed when the
    // cancellation is confirmed.
    db().write([&] { data::sales(db()).remove(gone.id); });
    press(ask, "cancelSaleYes");
    EXPECT_TRUE(snackShows("Error: Comprobante no encontrado."));
    EXPECT_NE(dialog("cancelSaleDialog"), nullptr);
    press(ask, "cancelSaleNo");
    ASSERT_TRUE(closed("cancelSaleDialog"));

    // A fiscal invoice is not annulled here: the agency would keep it. That
    // is said at once, before any reason is asked, naming where it is done.
    clickRow(invoice.id);
    press(dialog("receiptDetailDialog"), "receiptCancel");
    QDialog* refusal = dialog("annulNeedsCreditNote");
    ASSERT_NE(refusal, nullptr);
    EXPECT_EQ(dialog("cancelSaleDialog"), nullptr);
    // Taken while the refusal is showing and compared after it has been dismissed both by Enter
    // and by its button, to show that neither way stores a cancellation.
    const int before = int(data::sales(db()).count());
    auto* refusalText = refusal->findChild<QLabel*>("annulNeedsCreditNoteText");
    ASSERT_NE(refusalText, nullptr);
    EXPECT_EQ(refusalText->text(), sales::kFiscalNeedsCreditNoteText);
    EXPECT_TRUE(refusalText->text().contains("Seguimientos → Comprobantes y NC"));
    // It takes the keys at once by itself: Enter closes it; so does "Entendido".
    ASSERT_TRUE(QTest::qWaitForWindowActive(refusal));
    // Keyboard focus arrives only after the window has become active, so both are awaited in that
    // order. Otherwise the Return key could go to another widget.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return QApplication::focusWidget() == refusal->findChild<QPushButton*>("annulNeedsNoteOk"); }, 3000));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(closed("annulNeedsCreditNote"));
    clickRow(invoice.id);
    press(dialog("receiptDetailDialog"), "receiptCancel");
    refusal = dialog("annulNeedsCreditNote");
    ASSERT_NE(refusal, nullptr);
    press(refusal, "annulNeedsNoteOk");
    ASSERT_TRUE(closed("annulNeedsCreditNote"));
    EXPECT_EQ(dialog("cancelSaleDialog"), nullptr);
    EXPECT_EQ(int(data::sales(db()).count()), before);
    EXPECT_FALSE(data::sales(db()).get(invoice.id)->isReturned);
}

TEST_F(ShiftReceiptsScreenTest, EditingKeepsAnUnlistedPaymentAndMovesTheTotals) {
    logIn("ADMIN");
    const data::Sale cheque = put(receipt(0, 300));
    // Neither value is in the dialog's lists, so the combo boxes show their defaults. Saving
    // without touching them must not write those defaults over "Cheque" and "Otro"; the client
    // name, in contrast, is saved as shown.
    db().write([&] {
        auto s = *data::sales(db()).get(cheque.id);
        s.paymentMethod = "Cheque";
        s.clientVatCondition = "Otro";
        data::sales(db()).put(s);
    });
    const data::Sale cash = put(receipt(0, 200));
    open();

    clickRow(cheque.id);
    press(dialog("receiptDetailDialog"), "receiptEdit");
    QDialog* edit = dialog("receiptEditDialog");
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->findChild<QComboBox*>("editPayment")->currentText(), "Efectivo");
    EXPECT_EQ(edit->findChild<QComboBox*>("editVatCondition")->currentText(), "Consumidor Final");
    EXPECT_EQ(edit->findChild<QLineEdit*>("editClientName")->text(), "Consumidor Final");
    press(edit, "editSave");
    EXPECT_TRUE(snackShows(kReceiptEditedText));
    EXPECT_TRUE(closed("receiptEditDialog"));
    auto stored = *data::sales(db()).get(cheque.id);
    EXPECT_EQ(stored.paymentMethod, "Cheque");
    EXPECT_EQ(stored.clientVatCondition, "Otro");
    EXPECT_EQ(stored.clientName, "Consumidor Final");

    settle();
    // Reads the provider afresh on each call, and dereferences its data, so it must follow
    // settle().
    auto totals = [&] { return *scope.get<cash::CashProviders>().cashShiftSummary.value().data; };
    // Only the 200 paid in cash count here. The 300 of the cheque would make it 500 if saving had
    // turned the payment into "Efectivo".
    EXPECT_EQ(totals().value(keys::cash).amount(), 200);
    clickRow(cash.id);
    press(dialog("receiptDetailDialog"), "receiptEdit");
    edit = dialog("receiptEditDialog");
    // Changing the method moves the 200 from cash to transfer in the shift's summary, leaving 0 in
    // cash.
    pick(edit->findChild<QComboBox*>("editPayment"), "Transferencia");
    press(edit, "editSave");
    EXPECT_TRUE(snackShows(kReceiptEditedText));
    settle();
    EXPECT_EQ(totals().value(keys::cash).amount(), 0);
    EXPECT_EQ(totals().value(keys::transfer).amount(), 200);
}

TEST_F(ShiftReceiptsScreenTest, InvoicingDialogAuthorisesAndShowsTheReceipt) {
    logIn("ADMIN");
    data::Sale sale = receipt(0, 1210);
    sale.items = {item("Mate", 1210)};
    sale.items[0].netAmount = 1000;
    sale.items[0].vatAmount = 210;
    sale.clientName = "";
    sale = put(sale);
    data::Client client;
    client.name = "Ferretería Sur";
    client.documentNumber = "30-71234567-1";
    client.accountType = "Monotributo";
    db().write([&] { data::clients(db()).put(client); });
    open();

    clickRow(sale.id, true);
    QDialog* d = dialog("invoiceArcaDialog");
    ASSERT_NE(d, nullptr);
    // These pointers are reused through several refused attempts, which works because a refusal
    // leaves the same dialog open.
    auto* vat = d->findChild<QComboBox*>("invoiceVatCondition");
    auto* name = d->findChild<QLineEdit*>("invoiceClientName");
    auto* taxId = d->findChild<QLineEdit*>("invoiceTaxId");
    EXPECT_EQ(name->text(), "Consumidor Final");
    EXPECT_EQ(vat->currentText(), "Consumidor Final");

    // Letter rules.
    press(d, "invoiceLetterA");
    EXPECT_EQ(vat->currentText(), "Resp. Inscripto");
    EXPECT_TRUE(d->findChild<QWidget*>("invoiceANotice")->isVisible());
    press(d, "invoiceLetterB");
    EXPECT_EQ(vat->currentText(), "Consumidor Final");
    // Only the classes a registered shop issues.
    EXPECT_EQ(d->findChild<QPushButton*>("invoiceLetterC"), nullptr);
    EXPECT_EQ(d->findChild<QPushButton*>("invoiceLetterM"), nullptr);

    // "B" to a registered buyer with a CUIT: refused here with the reason, nothing sent.
    taxId->setText("20-33445566-7");
    // Has to follow the press on B, because choosing that letter sets the condition back to
    // "Consumidor Final" and would undo this choice.
    pick(vat, "Resp. Inscripto");
    press(d, "invoiceAuthorize");
    EXPECT_EQ(label(d, "invoiceError"), "A un cliente Responsable Inscripto con CUIT le corresponde Factura A, no Factura B.");
    EXPECT_EQ(server->count("FECAESolicitar"), 0);

    // "A" with 10 digits: refused here, nothing sent.
    press(d, "invoiceLetterA");
    taxId->setText("2033445566");
    press(d, "invoiceAuthorize");
    EXPECT_EQ(label(d, "invoiceError"), "Para Factura A debes ingresar un CUIT fiscal válido de 11 dígitos.");
    EXPECT_EQ(server->count("FECAESolicitar"), 0);

    // A rejection: the text in the box, the sale unchanged.
    auto* picker = d->findChild<QComboBox*>("invoiceClientPicker");
    ASSERT_NE(picker, nullptr);
    // The one stored client is at index 1 of the picker. Choosing it fills in name, CUIT and
    // condition, and the letter stays A, as the voucher sent later confirms.
    pick(picker, picker->itemText(1));
    EXPECT_EQ(name->text(), "Ferretería Sur");
    EXPECT_EQ(taxId->text(), "30-71234567-1");
    EXPECT_EQ(vat->currentText(), "Monotributo");
    // Affects a single reply: the first authorisation fails and the second, with the same data,
    // succeeds.
    server->rejectNext(10015, "El documento del receptor es invalido");
    press(d, "invoiceAuthorize");
    // Busy while the agency answers.
    EXPECT_TRUE(d->findChild<QWidget*>("invoiceBusy")->isVisible());
    // Checked before the event loop runs again, since the reply is handled there. Both buttons are
    // locked, so the request can be neither sent twice nor abandoned halfway.
    EXPECT_FALSE(d->findChild<QPushButton*>("invoiceAuthorize")->isEnabled());
    EXPECT_FALSE(d->findChild<QPushButton*>("invoiceCancel")->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return label(d, "invoiceError").contains("invalido"); }, 10000));
    EXPECT_TRUE(d->findChild<QPushButton*>("invoiceAuthorize")->isEnabled());
    EXPECT_FALSE(data::sales(db()).get(sale.id)->isFiscal);

    press(d, "invoiceAuthorize");
    const auto vouchers = [&] { return server->vouchers(); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vouchers().empty(); }, 10000));
    // The expected snack bar text is built from what the server recorded, so number and CAE must
    // have come back from its answer.
    const FakeArcaServer::Voucher sent = vouchers().back();
    EXPECT_EQ(sent.voucherType, 1);
    EXPECT_EQ(sent.documentType, "80");
    EXPECT_EQ(sent.documentNumber, "30712345671");
    EXPECT_TRUE(snackShows("✅ ¡Factura A Nº " + QString::number(sent.number) +
                           " autorizada con éxito! CAE: " + QString::fromStdString(sent.cae)));
    EXPECT_TRUE(closed("invoiceArcaDialog"));
    EXPECT_NE(dialog("bkReceiptDialog"), nullptr);
    const data::Sale stored = *data::sales(db()).get(sale.id);
    EXPECT_TRUE(stored.isFiscal);
    EXPECT_EQ(stored.clientDocument, "30712345671");  // the dialog sends it without dashes
    EXPECT_EQ(stored.clientName, "Ferretería Sur");
    EXPECT_EQ(stored.clientVatCondition, "Monotributo");
    // The receipt opens by itself after authorisation and is closed before the list is checked,
    // where the sale must no longer offer invoicing.
    dialog("bkReceiptDialog")->close();
    settle();
    EXPECT_FALSE(ShiftReceiptDelegate::offersInvoicing(section()->model()->receiptAt(rowOf(sale.id)), true));
}

TEST_F(ShiftReceiptsScreenTest, TheInvoicingDialogTakesOtherDigitsAsAsciiAndRefusesAWrongCheckDigit) {
    logIn("ADMIN");
    data::Sale sale = receipt(0, 1210);
    sale.items = {item("Mate", 1210)};
    sale = put(sale);
    open();
    clickRow(sale.id, true);
    QDialog* d = dialog("invoiceArcaDialog");
    ASSERT_NE(d, nullptr);
    auto* taxId = d->findChild<QLineEdit*>("invoiceTaxId");
    press(d, "invoiceLetterA");
    // Arabic-Indic digits are turned into ASCII as soon as the text is set, before any attempt to
    // authorise.
    taxId->setText(QString::fromUtf8("٣٠-٧١٢٣٤٥٦٧-١"));
    EXPECT_EQ(taxId->text(), "30-71234567-1");
    // Eleven digits, so the length is right, but the last one is wrong. The weighted sum of
    // 3071234567 is 142, which leaves 10 when divided by 11, so the check digit is 11 - 10 = 1,
    // not 9.
    taxId->setText("30-71234567-9");
    press(d, "invoiceAuthorize");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !label(d, "invoiceError").isEmpty(); }, 10000));
    EXPECT_EQ(label(d, "invoiceError"), "El CUIT ingresado no es válido: revisá el dígito verificador");
    EXPECT_EQ(server->count("FECAESolicitar"), 0);
    EXPECT_FALSE(data::sales(db()).get(sale.id)->isFiscal);
}

TEST_F(ShiftReceiptsScreenTest, AMonotributoShopInvoicesOnlyClassCAndStoresNoVat) {
    logIn("ADMIN");
    // The shop's condition is set on both sides, in the stored profile and at the fake server, so
    // that they agree on the class to issue.
    profile.vatCondition = QStringLiteral("Monotributo");
    storeProfile(true);
    server->setIssuerCondition("Monotributo");
    data::Sale sale = receipt(0, 1210);
    sale.items = {item("Mate", 1210)};
    // The sale starts with a VAT split of 1000 + 210. Class C shows no VAT, so the voucher must go
    // out with net 1210 and VAT 0, and the stored sale and its line are rewritten to match.
    sale.items[0].netAmount = 1000;
    sale.items[0].vatAmount = 210;
    sale.netAmount = 1000;
    sale.vatAmount = 210;
    sale = put(sale);
    open();

    clickRow(sale.id, true);
    QDialog* d = dialog("invoiceArcaDialog");
    ASSERT_NE(d, nullptr);
    for (const QString letter : {"A", "B", "M"})
        EXPECT_EQ(d->findChild<QPushButton*>("invoiceLetter" + letter), nullptr) << letter.toStdString();
    auto* c = d->findChild<QPushButton*>("invoiceLetterC");
    ASSERT_NE(c, nullptr);
    // The only class on offer is already selected, so the test can authorise without choosing a
    // letter.
    EXPECT_TRUE(c->isChecked());
    press(d, "invoiceAuthorize");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server->vouchers().empty(); }, 10000));
    const FakeArcaServer::Voucher sent = server->vouchers().back();
    EXPECT_EQ(sent.voucherType, 11);
    EXPECT_EQ(sent.vat, "0.00");
    EXPECT_EQ(sent.net, "1210.00");
    // closed() gives up after 3 seconds by itself; the outer wait repeats it for a slower reply.
    ASSERT_TRUE(QTest::qWaitFor([&] { return closed("invoiceArcaDialog"); }, 10000));
    const data::Sale stored = *data::sales(db()).get(sale.id);
    EXPECT_EQ(stored.invoiceLetter, "C");
    EXPECT_EQ(stored.netAmount, 1210);
    EXPECT_EQ(stored.vatAmount, 0);
    EXPECT_EQ(stored.items[0].netAmount, 1210);
    EXPECT_EQ(stored.items[0].vatAmount, 0);
    if (QDialog* receipt = dialog("bkReceiptDialog")) receipt->close();
    settle();
}

TEST_F(ShiftReceiptsScreenTest, InvoicingNeedsArcaSwitchedOn) {
    logIn("ADMIN");
    const data::Sale sale = put(receipt(0, 100));
    // Overwrites the profile row made in SetUp, so there is still a single profile, now with
    // billing off.
    storeProfile(false);
    open();
    clickRow(sale.id, true);
    QDialog* d = dialog("arcaDisabledDialog");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(label(d, "cashDialogTitle"), "ARCA No Activado");
    // Looks among the screen's children directly instead of calling dialog(), so it does not wait,
    // and even a hidden invoicing dialog would fail the test.
    EXPECT_EQ(screen->findChild<QDialog*>("invoiceArcaDialog"), nullptr);
}
