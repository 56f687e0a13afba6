// The rows of the receipts list: titles, badges and amounts by kind, the
// five filters with their counts, the search, and the period's sales as the
// signed-in user may see them.

#include "documents/receipts/receipt_rows.h"

#include <gtest/gtest.h>

#include "app/session.h"
#include "data/database_service.h"
#include "data/records.h"
#include "platform/core/ids.h"
#include "support/await.h"
#include "support/store_test.h"

using namespace bk;
using namespace bk::documents::receipts;

namespace {

// Builds a sale in memory without touching the store. An empty letter means that none was
// recorded, which the title code has to cope with. The fixed local time is what the first-line
// check expects as "10/03/2026 14:05", and no client is set, which is where that line's
// "Consumidor Final" comes from.
data::Sale sale(int64_t id, double total, std::optional<QString> letter, bool fiscal) {
    data::Sale s;
    s.id = id;
    s.total = total;
    s.invoiceLetter = std::move(letter);
    s.isFiscal = fiscal;
    s.paymentMethod = "Efectivo";
    s.date = Instant::fromLocal(2026, 3, 10, 14, 5);
    return s;
}

// Reads the rows back through the model, so the result reflects the current filter and search.
// Comparing it with a list also checks the order.
std::vector<int64_t> ids(const ReceiptListModel& model) {
    std::vector<int64_t> out;
    for (int r = 0; r < model.rowCount(); ++r) out.push_back(model.saleAt(r).id);
    return out;
}

}  // namespace

// The title uses the invoice number when there is one, padding point of sale 3 to 0003 and number
// 125 to 00000125, and otherwise falls back to "#" and the sale's id. The badge follows the CAE
// and the fiscal flag: a CAE gives AFIP, a non-fiscal sale INT, and a fiscal sale still without
// CAE gets an empty badge.
TEST(ReceiptRows, TitleBadgeAndAmountByKind) {
    data::Sale invoice = sale(12, 1250.5, "B", true);
    invoice.pointOfSale = 3;
    invoice.invoiceNumber = 125;
    invoice.cae = "75123456789012";
    data::Sale noNumber = sale(13, 100, "A", true);  // fiscal, no CAE, no number
    // The copy keeps the number, point of sale and CAE, so the note shows the invoice's own number
    // and stays AFIP; just the total and the letter change.
    data::Sale annulledInvoice = invoice;            // an old internal annulment of an invoice
    annulledInvoice.total = -1250.5;
    annulledInvoice.invoiceLetter = "NC-X";
    // With no letter at all, the negative total alone makes this a credit note, and the title
    // fills in NC-X.
    data::Sale noLetter = sale(14, -80, std::nullopt, false);
    // Three decimals on purpose: 99.999 has to be rounded to +$100.00, not cut to 99.99.
    data::Sale ticket = sale(15, 99.999, "X", false);
    // A fiscal sale with a positive total and no letter is titled as a FACTURA B.
    data::Sale fiscalNoLetter = sale(16, 10, std::nullopt, true);

    struct Case {
        data::Sale s;
        QString title, badge, amount;
    } cases[] = {
        {invoice, "FACTURA B Nº 0003-00000125", "AFIP", "+$1250.50"},
        {noNumber, "FACTURA A #13", "", "+$100.00"},
        {annulledInvoice, "NOTA DE CRÉDITO NC-X Nº 0003-00000125", "AFIP", "-$1250.50"},
        {noLetter, "NOTA DE CRÉDITO NC-X #14", "INT", "-$80.00"},
        {ticket, "COMPROBANTE X #15", "INT", "+$100.00"},
        {fiscalNoLetter, "FACTURA B #16", "", "+$10.00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(receiptTitle(c.s), c.title);
        EXPECT_EQ(receiptBadge(c.s), c.badge) << c.title.toStdString();
        EXPECT_EQ(receiptAmount(c.s), c.amount) << c.title.toStdString();
    }
    EXPECT_EQ(receiptFirstLine(ticket), "10/03/2026 14:05 • Consumidor Final");
    EXPECT_EQ(receiptSecondLine(invoice), "Pago: Efectivo • CAE: 75123456789012");
    EXPECT_EQ(receiptSecondLine(noNumber), "Pago: Efectivo");
    // A missing quantity counts as one. Whole numbers lose their decimals, and fractions are shown
    // with two.
    EXPECT_EQ(receiptQuantity(std::nullopt), "1");
    EXPECT_EQ(receiptQuantity(3.0), "3");
    EXPECT_EQ(receiptQuantity(1.5), "1.50");
}

// The mark hangs on isReturned: a partial return alone leaves the row blank. Sale 3 has isReturned
// alone and reads ANULADO, sale 4 has hasPartialReturn as well and reads DEVUELTO. The credit note
// stays blank although its flag is set.
TEST(ReceiptRows, AnAnnulledOrReturnedSaleIsMarkedInTheList) {
    data::Sale out = sale(1, 1000, "X", false);
    data::Sale partly = sale(2, 1000, "X", false);
    partly.hasPartialReturn = true;
    data::Sale annulled = sale(3, 1000, "B", true);
    annulled.isReturned = true;
    data::Sale returned = sale(4, 1000, "X", false);
    returned.isReturned = true;
    returned.hasPartialReturn = true;
    data::Sale note = sale(5, -1000, "NC-X", false);
    note.isReturned = true;
    ReceiptListModel model;
    model.setEntries(receiptEntries({out, partly, annulled, returned, note}));
    QStringList marks;
    // The mark is read from the accessible description, so the test needs no painted row.
    for (int r = 0; r < model.rowCount(); ++r)
        marks << model.data(model.index(r), Qt::AccessibleDescriptionRole).toString();
    EXPECT_EQ(marks, (QStringList{"", "", "ANULADO", "DEVUELTO", ""}));
}

// Of the five sales the deleted one drops out before counting, which leaves four. Invoices and
// credit notes split them 3 and 1, fiscal and internal 2 and 2, so each pair adds up to the total.
// Sale 4 counts as fiscal by its flag, although it has no CAE.
TEST(ReceiptRows, FiltersCountsAndSearch) {
    data::Sale a = sale(1, 1000, "B", true);
    a.invoiceNumber = 125;
    a.pointOfSale = 3;
    a.cae = "75123456789012";
    a.clientName = "ABC Ferretería";
    a.clientDocument = "30-71234567-9";
    data::Sale b = sale(2, 500, "X", false);
    b.clientName = "Juan Pérez";
    data::Sale c = sale(3, -500, "NC-X", false);
    data::Sale d = sale(4, 700, "C", true);  // fiscal without CAE
    data::Sale gone = sale(5, 900, "X", false);
    gone.isDeleted = true;

    ReceiptListModel model;
    model.setEntries(receiptEntries({a, b, c, d, gone}));
    const ReceiptCounts& n = model.counts();
    EXPECT_EQ(n.all, 4);
    EXPECT_EQ(n.invoices, 3);
    EXPECT_EQ(n.creditNotes, 1);
    EXPECT_EQ(n.fiscal, 2);
    EXPECT_EQ(n.internal, 2);

    // The query "2" shows how wide the search is: sale 2 matches by its id, sale 1 by its number
    // 125 and its CAE. Sales 3 and 4 stay out although they share the 2026 date, so dates are not
    // searched.
    struct Case {
        QString filter, query;
        std::vector<int64_t> shown;
    } cases[] = {
        {kFilterAll, "", {1, 2, 3, 4}},
        {kFilterInvoices, "", {1, 2, 4}},
        {kFilterCreditNotes, "", {3}},
        {kFilterFiscal, "", {1, 4}},
        {kFilterInternal, "", {2, 3}},
        {kFilterAll, "abc", {1}},
        {kFilterAll, " ABC ", {1}},
        {kFilterAll, "30-7123", {1}},
        {kFilterAll, "125", {1}},         // the bare invoice number
        {kFilterAll, "00000125", {}},     // not as the title pads it
        {kFilterAll, "0003", {}},         // the point of sale is not searched
        {kFilterAll, "75123", {1}},       // the CAE
        {kFilterAll, "nc-x", {3}},        // the letter
        {kFilterAll, "2", {1, 2}},        // ids, numbers and the CAE
        {kFilterAll, "pérez", {2}},
        {kFilterAll, "PEREZ", {2}},       // without its accent, in capitals
        {kFilterAll, "efectivo", {}},     // the payment method is not searched
        {kFilterInternal, "juan", {2}},
        {kFilterCreditNotes, "juan", {}},
    };
    // The cases share one model. Each call passes both filter and query, so nothing from the case
    // before carries over.
    for (const Case& k : cases) {
        model.setFilter(k.filter, k.query);
        EXPECT_EQ(ids(model), k.shown) << k.filter.toStdString() << " / " << k.query.toStdString();
        EXPECT_EQ(model.counts().all, 4);  // counts stay those of the period
    }
}

// A receipt number names one sale shop-wide: a customer's ticket from either
// counter is found by what it prints.
TEST(ReceiptRows, ATicketIsFoundByItsReceiptNumber) {
    // Both counters have reached sequence 21, so the counter number is all that tells these two
    // receipts apart.
    data::Sale here = sale(7, 300, "X", false);
    here.counterNumber = 2;
    here.counterSequence = 21;
    data::Sale other = sale(8, 400, "X", false);
    other.counterNumber = 1;
    other.counterSequence = 21;
    // Without a counter number the title falls back to the id, and the query "9" below still finds
    // the sale by it.
    data::Sale old = sale(9, 500, "X", false);
    EXPECT_EQ(receiptTitle(here), "COMPROBANTE X Caja 2 · N° 000021");
    EXPECT_EQ(receiptTitle(old), "COMPROBANTE X #9");

    ReceiptListModel model;
    model.setEntries(receiptEntries({here, other, old}));
    // The sequence is searched as printed, padded to six digits, unlike the invoice number of the
    // test above. "000021" alone therefore finds both counters' tickets, and the full text finds
    // one.
    const struct {
        QString query;
        std::vector<int64_t> shown;
    } cases[] = {
        {"Caja 2 · N° 000021", {7}},
        {"caja 1", {8}},
        {"000021", {7, 8}},
        {"9", {9}},
    };
    for (const auto& k : cases) {
        model.setFilter(kFilterAll, k.query);
        EXPECT_EQ(ids(model), k.shown) << k.query.toStdString();
    }
}

namespace {

// Runs the real period query against a test store with the clock held at 20 March 2026. The clock
// is declared before the scope, so it outlives the scope and the providers put there.
class PeriodSalesTest : public test::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        clock.set(Instant::fromLocal(2026, 3, 20, 12, 0));
        // Put in place before a test first asks the scope for the period, so that the period is
        // worked out from the fake clock.
        scope.put(std::make_shared<reports::ReportPeriodProviders>(scope, clock));
    }

    // The lambda captures by reference, so the id given by the store ends up in the returned sale;
    // the tests compare those ids.
    data::Sale put(Instant date, std::optional<int64_t> seller = std::nullopt, bool deleted = false) {
        data::Sale s;
        s.date = date;
        s.total = 100;
        s.sellerId = seller;
        s.isDeleted = deleted;
        s.syncId = newId();
        data::database().write([&] { data::sales(data::database()).put(s); });
        return s;
    }
    // Waits for the provider's current value on each call, so a period or user set just before is
    // already taken into account.
    std::vector<int64_t> listed() {
        const SharedReceipts rows = test::await(scope.get<ReceiptsProviders>().salesInPeriod.future());
        std::vector<int64_t> out;
        for (const ReceiptEntry& e : *rows) out.push_back(e.sale.id);
        return out;
    }

    FakeClock clock;
    state::AppScope scope;
};

}  // namespace

// Both end days count in full. 9 March 23:59:59 and 13 March 00:00:00 lie one second outside the
// range, while the first second of the 10th and the last of the 12th are inside. The sale of the
// 11th is in range but deleted. Sales are stored oldest first, so the expected order shows a real
// sort.
TEST_F(PeriodSalesTest, ACustomRangeCoversWholeDaysNewestFirstWithoutDeletedSales) {
    put(Instant::fromLocal(2026, 3, 9, 23, 59, 59));
    const auto first = put(Instant::fromLocal(2026, 3, 10, 0, 0, 0));
    const auto last = put(Instant::fromLocal(2026, 3, 12, 23, 59, 59));
    put(Instant::fromLocal(2026, 3, 13, 0, 0, 0));
    put(Instant::fromLocal(2026, 3, 11, 10, 0), std::nullopt, true);
    scope.get<reports::ReportPeriodProviders>().reportPeriod.set(
        reports::ReportPeriod::customRange(QDate(2026, 3, 10), QDate(2026, 3, 12)));
    EXPECT_EQ(listed(), (std::vector<int64_t>{last.id, first.id}));
}

// No range is set, so the default period for 20 March has to include 2 to 4 March. Seller 7 gets
// the own sale and the one without a seller, but not that of seller 8. User 9 has sold nothing and
// still sees all three, because of the role.
TEST_F(PeriodSalesTest, ASellerSeesOwnAndSellerlessSalesAnAdministratorAll) {
    const auto none = put(Instant::fromLocal(2026, 3, 2, 9, 0));
    const auto own = put(Instant::fromLocal(2026, 3, 3, 9, 0), 7);
    const auto other = put(Instant::fromLocal(2026, 3, 4, 9, 0), 8);
    data::User seller;
    seller.id = 7;
    seller.role = "VENDEDOR";
    scope.get<app::Session>().setSessionUser(seller);
    EXPECT_EQ(listed(), (std::vector<int64_t>{own.id, none.id}));
    data::User admin;
    admin.id = 9;
    admin.role = "ADMIN";
    // Changing the session user is enough: the next listed() gives the new user's rows without an
    // explicit reload.
    scope.get<app::Session>().setSessionUser(admin);
    EXPECT_EQ(listed(), (std::vector<int64_t>{other.id, own.id, none.id}));
}
