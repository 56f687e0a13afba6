// A day of sales with promotions over 21 %, 10.5 % and exempt lines,
// exchanges and annulments (fiscal and internal, by every road the screens
// take) against the fake tax agency: per rate, what the agency authorised
// equals the IVA book, the VAT report and the printed documents, vouchers
// give back what was paid and cancellations carry what they cancel. Sales
// of 1 to 120 lines are authorised with each rate's VAT within a cent of its
// base, and their lines carry what was sent.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "data/database_service.h"
#include "data/records.h"
#include "sales/sale_amounts.h"
#include "documents/receipt_document.h"
#include "documents/sale_document_data.h"
#include "documents/sale_document_service.h"
#include "platform/pdf/document.h"

#include "support/pdf_text.h"
#include "invoicing/arca_fixture.h"
#include "invoicing/arca_types.h"
#include "platform/core/errors.h"
#include "platform/core/money.h"
#include "platform/prefs/preferences.h"
#include "platform/state/scheduler.h"
#include "sales/service/exchange_service.h"
#include "sales/service/sales_service.h"
#include "pos/pos_records.h"
#include "reports/iva_sales_book.h"
#include "reports/report_analytics.h"
#include "reports/report_pdf.h"
#include "support/await.h"
#include "support/sales_service_for.h"

using namespace bk;
using namespace bk::sales;
using bk::test::FakeArcaServer;
using Kind = SalesService::AnnulmentKind;

namespace {

const QSet<QString> kAll = {"pos.sale", "billing.blank", "billing.arca", "pos.refund", "pos.void", "billing.creditNote"};

struct Cents {
    long long base = 0, vat = 0;
};
using PerRate = std::map<double, Cents>;  // rate 0: exempt

long long amountCents(const std::string& text) {
    return text.empty() ? 0 : toCents(QString::fromStdString(text).toDouble());
}

long long c(double amount) { return toCents(amount); }

class BooksAgreeTest : public test::ArcaTest {
protected:
    void SetUp() override {
        ArcaTest::SetUp();
        db = &data::database();
        // One clock for the program and the agency: each voucher is dated by it.
        business = profile;
        business.enableArcaBilling = true;
        db->write([&] { data::businessProfiles(*db).put(business); });
    }
    std::shared_ptr<SalesService> service() {
        return test::salesService(*db, {.codes = kAll, .arca = options(), .environment = {.clock = &clock, .notes = &notes}});
    }
    // Lines of (product, quantity); promotions as (discount, covered lines).
    data::Sale sell(std::vector<std::pair<data::Product, double>> lines, const QString& receipt,
                    std::vector<std::pair<double, std::vector<size_t>>> promos = {},
                    std::optional<data::Client> client = std::nullopt) {
        SaleRequest r;
        r.client = std::move(client);
        double discount = 0;
        for (auto& [p, q] : lines) {
            CartLine l;
            l.product = p;
            l.quantity = q;
            l.unitPrice = p.price;
            r.lines.push_back(l);
        }
        for (auto& [amount, covered] : promos) {
            AppliedPromotion a;
            a.discount = amount;
            a.lines = covered;
            r.promotions.push_back(a);
            discount += amount;
        }
        r.receiptType = receipt;
        r.paymentMethod = "Efectivo";
        r.total = roundMoney(cartTotal(r.lines, 0) - discount);
        r.totalDiscount = discount;
        r.businessProfile = business;
        return test::await(service()->createSale(std::move(r)));
    }
    data::Sale stored(int64_t id) { return *data::sales(*db).get(id); }

    // Per rate, invoices less credit notes, as the agency holds them.
    PerRate authorised() {
        PerRate out;
        const std::map<int, double> rates{{3, 0}, {4, 10.5}, {5, 21}, {6, 27}, {8, 5}, {9, 2.5}};
        for (const auto& v : server->vouchers()) {
            const long long sign = (v.voucherType == 3 || v.voucherType == 8 || v.voucherType == 13) ? -1 : 1;
            for (const auto& a : v.alicIva) {
                out[rates.at(a.id)].base += sign * a.baseCents;
                out[rates.at(a.id)].vat += sign * a.vatCents;
            }
            out[0].base += sign * amountCents(v.exempt);
            // ImpTotal holds exactly its parts (the fake refuses otherwise).
            EXPECT_EQ(amountCents(v.total),
                      amountCents(v.net) + amountCents(v.vat) + amountCents(v.exempt));
        }
        return out;
    }

    // Agency = IVA book = VAT report = printed documents, per rate, over
    // everything sold today.
    void expectBooksAgreeWithTheAgency() {
        const PerRate agency = authorised();
        const QDate today = clock.now().toLocal().date();
        const auto period = reports::ReportPeriod::customRange(today, today);
        const reports::ReportAnalytics a = reports::computeAnalytics(*db, period, std::nullopt, clock);
        PerRate report;
        for (const auto& row : a.vatRateRows) {
            report[row.rate].base = c(row.netBase);
            report[row.rate].vat = c(row.netVat);
        }
        for (const auto& [rate, amounts] : agency) {
            EXPECT_EQ(report[rate].base, amounts.base) << rate;
            EXPECT_EQ(report[rate].vat, amounts.vat) << rate;
        }
        long long agencyNet = 0, agencyVat = 0;
        for (const auto& [rate, amounts] : agency)
            if (rate > 0) {
                agencyNet += amounts.base;
                agencyVat += amounts.vat;
            }
        EXPECT_EQ(c(a.netVat), agencyVat);
        EXPECT_EQ(c(a.netTaxBase), agencyNet);

        const auto sales = reports::ivaSalesBookSales(*db, period, std::nullopt, clock);
        const auto rows = reports::ivaSalesBookRows(period, sales, clock);
        const QStringList totals = rows.back();
        EXPECT_EQ(c(totals[10].toDouble()), agencyNet);
        EXPECT_EQ(c(totals[11].toDouble()), agencyVat);
        EXPECT_EQ(c(totals[12].toDouble()), agency.at(0).base);

        long long printedNet = 0, printedVat = 0, printedExempt = 0;
        for (const data::Sale& row : sales) {
            const data::Sale s = stored(row.id);  // the book reads only what it shows
            const auto doc = documents::makeSaleDocumentData(false, business, s);
            long long printedLines = 0;
            for (const auto& item : s.items) printedLines += std::llabs(c(item.subtotal.value_or(0)));
            EXPECT_EQ(printedLines - c(s.totalDiscount.value_or(0)), c(doc.total)) << s.id;
            EXPECT_EQ(c(doc.net) + c(doc.vat) + c(doc.exempt), c(doc.total)) << s.id;
            const long long sign = reports::isReportCreditNote(s) ? -1 : 1;
            printedNet += sign * c(doc.net);
            printedVat += sign * c(doc.vat);
            printedExempt += sign * c(doc.exempt);
        }
        EXPECT_EQ(printedNet, agencyNet);
        EXPECT_EQ(printedVat, agencyVat);
        EXPECT_EQ(printedExempt, agency.at(0).base);
    }

    store::Database* db = nullptr;
    state::FakeScheduler scheduler;
    state::ChangeNotes notes{scheduler};
    data::BusinessProfile business;
};

}  // namespace

TEST_F(BooksAgreeTest, ADayOfSalesAgreesWithTheAgencyToTheCentPerRate) {
    const auto shirt = test::storeProduct(*db, "Remera", 1000, 50);          // 21 %
    const auto odd = test::storeProduct(*db, "Campera", 899.99, 50);         // 21 %
    const auto book = test::storeProduct(*db, "Libro", 500, 50, 10.5);       // 10.5 %
    const auto milk = test::storeProduct(*db, "Leche", 7500, 50, 0);         // exempt
    ExchangeService exchanges([](const QString&) { return true; }, *db, {.clock = &clock, .notes = &notes, .newVoucherCode = {}});

    // 1. Factura B: 3x2 on the shirts, 10 % off the books; the exempt line is
    // left whole (a promotion's rounding rest stays on its own lines).
    const data::Sale s1 = sell({{shirt, 3}, {book, 3}, {milk, 1}, {odd, 2}}, "Factura B",
                               {{1000, {0}}, {150.0 / 1.0001, {1}}, {390.005, {3}}});
    EXPECT_EQ(c(s1.items[2].subtotal.value() - s1.items[2].discountAmount.value_or(0)), 750000);
    long long lines = 0;
    for (const auto& item : s1.items) lines += c(*item.subtotal);
    EXPECT_EQ(lines - c(*s1.totalDiscount), c(s1.total));  // printed: lines - discount = total

    // An exchange gives back what was paid for the unit, not its list price.
    const ReturnResult back = exchanges.processReturn(s1.id, {1, 0, 0, 1});
    EXPECT_EQ(c(back.voucher->amount), (sales::lineParts(s1.items[0], 0, 1).paid +
                                           sales::lineParts(s1.items[3], 0, 1).paid).cents());
    EXPECT_EQ(c(back.voucher->amount), 66667 + sales::linePaid(s1.items[3]).cents() / 2);
    // The credit note after it follows the lines still out (receipts screen).
    const data::Sale n1 = test::await(service()->annulSale(s1.id, Kind::fiscal, business));
    EXPECT_EQ(c(-n1.total) + c(back.voucher->amount), c(s1.total));
    EXPECT_EQ(c(n1.netAmount.value() + n1.vatAmount.value() + n1.exemptAmount.value()), c(n1.total));

    // 2. Factura B cancelled at the cash register: refused, pointing to the
    // fiscal road; then an internal annulment (client profile), then its
    // credit note, which takes the place of the internal one.
    const data::Sale s2 = sell({{shirt, 2}, {milk, 1}}, "Factura B", {{200, {0}}});
    try {
        test::await(service()->cancelSale(s2.id));
        ADD_FAILURE() << "a fiscal invoice was cancelled only internally";
    } catch (const std::exception& e) {
        EXPECT_EQ(errorText(e), kFiscalNeedsCreditNoteText);
    }
    const data::Sale x2 = test::await(service()->annulSale(s2.id, Kind::internal, business));
    EXPECT_EQ(c(x2.netAmount.value()), -c(s2.netAmount.value()));
    EXPECT_EQ(c(x2.vatAmount.value()), -c(s2.vatAmount.value()));
    EXPECT_EQ(c(x2.exemptAmount.value()), -750000);
    const data::Sale n2 = test::await(service()->annulSale(s2.id, Kind::fiscal, business));
    EXPECT_EQ(n2.id, x2.id);
    EXPECT_EQ(n2.invoiceLetter, "NC-B");
    EXPECT_EQ(data::products(*db).get(shirt.id)->stock, 50);  // every unit is back, none twice
    EXPECT_EQ(c(n2.total), -c(s2.total));

    // 3. A receipt invoiced later: the exempt line is sent as ImpOpEx and
    // the voucher dated by the agency.
    const data::Sale s3 = sell({{book, 2}, {milk, 1}}, "Comprobante X", {{33.335, {0}}});
    const data::Sale f3 = test::await(service()->issueFiscalInvoice("", "CF", "Consumidor Final", "B", s3.id));
    EXPECT_EQ(server->vouchers().back().exempt, "7500.00");
    EXPECT_TRUE(f3.invoiceDate.has_value());
    EXPECT_EQ(c(f3.exemptAmount.value()), 750000);
    // Partly exchanged, then credited for what is left.
    exchanges.processReturn(s3.id, {1, 0});
    test::await(service()->annulSale(s3.id, Kind::fiscal, business));

    expectBooksAgreeWithTheAgency();
}

// Whatever order the lines came in, an invoice and its credit note list
// their rates alike, highest first: the agency sees the one mirror the other.
TEST_F(BooksAgreeTest, AnInvoiceAndItsCreditNoteListTheirRatesHighestFirst) {
    const auto book = test::storeProduct(*db, "Libro", 500, 50, 10.5);
    const auto milk = test::storeProduct(*db, "Leche", 300, 50, 0);
    const auto shirt = test::storeProduct(*db, "Remera", 1000, 50);
    const data::Sale invoice = sell({{book, 1}, {milk, 1}, {shirt, 1}}, "Factura B");
    test::await(service()->annulSale(invoice.id, Kind::fiscal, business));
    const auto sent = server->vouchers();
    ASSERT_EQ(sent.size(), 2u);
    for (const auto& v : sent) {
        std::vector<int> ids;
        for (const auto& a : v.alicIva) ids.push_back(a.id);
        EXPECT_EQ(ids, (std::vector<int>{5, 4})) << v.voucherType;
        EXPECT_EQ(v.exempt, "300.00") << v.voucherType;
    }
}

TEST_F(BooksAgreeTest, InternalCancellationsCarryWhatTheyCancel) {
    const auto shirt = test::storeProduct(*db, "Remera", 1000, 50);
    const auto book = test::storeProduct(*db, "Libro", 500, 50, 10.5);
    const auto milk = test::storeProduct(*db, "Leche", 15000, 50, 0);
    ExchangeService exchanges([](const QString&) { return true; }, *db, {.clock = &clock, .notes = &notes, .newVoucherCode = {}});

    // Cash register: the whole receipt.
    const data::Sale x1 = sell({{milk, 1}}, "Comprobante X");
    const data::Sale nc1 = test::await(service()->cancelSale(x1.id));
    EXPECT_EQ(c(nc1.exemptAmount.value()), -1500000);
    EXPECT_EQ(c(nc1.netAmount.value()), 0);
    EXPECT_EQ(c(nc1.vatAmount.value()), 0);
    const auto doc = documents::makeSaleDocumentData(false, business, nc1);
    EXPECT_EQ(c(doc.net), 0);
    EXPECT_EQ(c(doc.exempt), 1500000);

    // Receipts screen, after an exchange: what is still out, at what was paid.
    const data::Sale x2 = sell({{shirt, 3}, {book, 2}}, "Comprobante X", {{1000, {0}}, {100, {1}}});
    exchanges.processReturn(x2.id, {1, 1});
    const data::Sale nc2 = test::await(service()->annulSale(x2.id, Kind::internal, business));
    const sales::LineParts shirts = sales::lineParts(x2.items[0], 1, 3);
    const sales::LineParts books = sales::lineParts(x2.items[1], 1, 2);
    EXPECT_EQ(c(nc2.total), -(shirts.paid + books.paid).cents());
    EXPECT_EQ(c(nc2.netAmount.value()), -(shirts.net + books.net).cents());
    EXPECT_EQ(c(nc2.vatAmount.value()), -(shirts.vat + books.vat).cents());
    ASSERT_EQ(nc2.items.size(), 2u);
    EXPECT_EQ(c(nc2.items[0].vatAmount.value()), -shirts.vat.cents());
    EXPECT_EQ(c(nc2.items[1].netAmount.value()), -books.net.cents());
}

TEST_F(BooksAgreeTest, AMonotributoShopsFacturaCAndItsCreditNoteCarryNoVatAnywhere) {
    business.vatCondition = QStringLiteral("Monotributo");
    db->write([&] { data::businessProfiles(*db).put(business); });
    server->setIssuerCondition("Monotributo");
    const auto shirt = test::storeProduct(*db, "Remera", 1210, 50);     // 21 %
    const auto book = test::storeProduct(*db, "Libro", 500, 50, 10.5);  // 10.5 %
    const auto milk = test::storeProduct(*db, "Leche", 300, 50, 0);     // exempt

    const data::Sale sale = stored(sell({{shirt, 2}, {book, 1}, {milk, 1}}, "Factura C", {{100, {0}}}).id);
    const auto sent = server->vouchers().back();
    EXPECT_EQ(sent.voucherType, 11);
    EXPECT_EQ(amountCents(sent.net), c(sale.total));
    EXPECT_EQ(amountCents(sent.vat), 0);
    EXPECT_EQ(sent.request.find("Iva>"), std::string::npos);
    const data::Sale note = stored(test::await(service()->annulSale(sale.id, Kind::fiscal, business)).id);
    EXPECT_EQ(server->vouchers().back().voucherType, 13);
    EXPECT_EQ(note.invoiceLetter, "NC-C");

    // An invoice stored by an earlier version with a VAT split reads the same.
    data::Sale older = sale;
    older.id = store::autoIncrementId;
    older.syncId = "older-factura-c";
    older.netAmount = 4000;
    older.vatAmount = c(older.total) / 100.0 - 4000;
    for (auto& item : older.items) {
        item.netAmount = item.subtotal.value_or(0) / 1.21;
        item.vatAmount = item.subtotal.value_or(0) - *item.netAmount;
    }
    db->write([&] { data::sales(*db).put(older); });
    // Its internal receipts owe no VAT either: one sold now, and one an
    // earlier version stored with a VAT split.
    const data::Sale receipt = stored(sell({{shirt, 1}, {milk, 1}}, "Comprobante X").id);
    data::Sale olderReceipt = receipt;
    olderReceipt.id = store::autoIncrementId;
    olderReceipt.syncId = "older-receipt";
    olderReceipt.netAmount = 1000;
    olderReceipt.vatAmount = 210;
    olderReceipt.exemptAmount = 300;
    for (auto& item : olderReceipt.items) item.vatAmount = item.subtotal.value_or(0) * 0.1;
    db->write([&] { data::sales(*db).put(olderReceipt); });

    // Stored with the whole amount as net and no VAT, on the sale and on each line.
    for (const data::Sale& s : {sale, note, receipt}) {
        SCOPED_TRACE(s.invoiceLetter.value_or("").toStdString());
        EXPECT_EQ(c(s.netAmount.value()), c(s.total));
        EXPECT_EQ(c(s.vatAmount.value()), 0);
        EXPECT_EQ(c(s.exemptAmount.value()), 0);
        long long lines = 0;
        for (const auto& item : s.items) {
            EXPECT_EQ(c(item.vatAmount.value()), 0);
            lines += c(item.netAmount.value());
        }
        EXPECT_EQ(lines, c(s.total));
    }
    // Printed without VAT lines, on the A4 page and on the roll.
    for (const data::Sale& s : {sale, note, stored(older.id), receipt, stored(olderReceipt.id)}) {
        SCOPED_TRACE(s.id);
        const auto doc = documents::makeSaleDocumentData(false, business, s);
        EXPECT_EQ(c(doc.vat), 0);
        EXPECT_EQ(c(doc.net), c(std::fabs(s.total)));
        for (const bool roll : {false, true}) {
            const QString text = test::pdfText(
                pdf::toPdf(documents::SaleDocumentService::buildSaleDocumentPdf(false, roll, business, s)));
            if (s.isFiscal) {
                EXPECT_TRUE(text.contains(documents::fiscalNumberText(3, s.invoiceNumber.value_or(0))))
                    << text.toStdString();
            }
            EXPECT_FALSE(text.contains("IVA Débito")) << text.toStdString();
            EXPECT_FALSE(text.contains("Neto Gravado")) << text.toStdString();
            EXPECT_FALSE(text.contains("Alícuota")) << text.toStdString();
        }
    }

    // The IVA book and the VAT report: a sales book without VAT debit, each
    // voucher with its total only.
    const QDate today = clock.now().toLocal().date();
    const auto period = reports::ReportPeriod::customRange(today, today);
    const auto rows = reports::ivaSalesBookRows(period, reports::ivaSalesBookSales(*db, period, std::nullopt, clock),
                                                clock, business.vatCondition);
    EXPECT_EQ(rows[0], QStringList{"LIBRO DE VENTAS — SIN DÉBITO FISCAL DE IVA (Monotributo)"});
    EXPECT_FALSE(rows[4].contains("IVA Débito Fiscal"));
    EXPECT_FALSE(rows[4].contains("Base Imponible Neta"));
    int vouchers = 0;
    long long booked = 0;
    for (size_t i = 5; i + 2 < rows.size(); ++i, ++vouchers) {
        ASSERT_EQ(rows[i].size(), rows[4].size()) << rows[i].join(',').toStdString();
        booked += amountCents(rows[i][9].toStdString());
    }
    EXPECT_EQ(vouchers, 5);
    ASSERT_EQ(rows.back().size(), rows[4].size());
    EXPECT_EQ(amountCents(rows.back()[9].toStdString()), booked);
    const reports::ReportAnalytics a = reports::computeAnalytics(*db, period, std::nullopt, clock);
    EXPECT_EQ(c(a.grossVat), 0);
    EXPECT_EQ(c(a.creditNotesVat), 0);
    EXPECT_EQ(c(a.netVat), 0);
    EXPECT_TRUE(a.vatRateRows.empty());
    EXPECT_EQ(a.voucherCounts.value("Factura C"), 2);
    EXPECT_EQ(a.voucherCounts.value("Nota de Crédito C"), 1);
    EXPECT_EQ(a.voucherCounts.value("Comprobante X"), 2);
    // Its report PDF has nothing to liquidate either.
    const QString report = test::pdfText(pdf::toPdf(
        reports::buildReportPdf(reports::kIvaSalesBookTitle, today, QStringLiteral("Hoy"), a)));
    EXPECT_TRUE(report.contains("Sin IVA a pagar")) << report.toStdString();
    EXPECT_TRUE(report.contains("Monotributo: no genera Débito Fiscal")) << report.toStdString();
    EXPECT_FALSE(report.contains("ALÍCUOTA")) << report.toStdString();
    EXPECT_FALSE(report.contains("IVA Débito Fiscal Facturas")) << report.toStdString();
    EXPECT_FALSE(report.contains("Base Imponible")) << report.toStdString();
    EXPECT_FALSE(report.contains("DÉBITO FISCAL NETO")) << report.toStdString();
}

TEST_F(BooksAgreeTest, SalesOfAnyLengthAreAuthorisedAndTheirLinesAddUpToWhatWasSent) {
    // Prices whose lines each round their VAT by up to half a cent, at every
    // rate the product editor offers.
    const std::vector<std::pair<double, double>> catalogue = {
        {137.37, 21}, {89.99, 10.5}, {1234.56, 21}, {15.43, 27},  {999.99, 0},  {47.11, 21},
        {333.33, 10.5}, {12.51, 5}, {76.67, 21},  {2499.9, 2.5}, {5.55, 21},  {640.01, 10.5}};
    std::vector<data::Product> products;
    for (size_t i = 0; i < catalogue.size(); ++i)
        products.push_back(test::storeProduct(*db, QString("Artículo %1").arg(i), catalogue[i].first, 100000,
                                              catalogue[i].second));
    data::Client company;
    company.id = 1;
    company.name = "Distribuidora del Sur";
    company.accountType = "Responsable Inscripto";
    company.documentNumber = "30-71234567-1";
    ExchangeService exchanges([](const QString&) { return true; }, *db,
                              {.clock = &clock, .notes = &notes, .newVoucherCode = {}});

    struct Case {
        int lines;
        QString receipt;
        enum { keep, invoiceLater, exchangeThenCredit, credit } then = keep;
    };
    const Case cases[] = {{1, "Factura B"},   {2, "Factura B"},  {7, "Factura A"},
                          {30, "Factura B"},  {40, "Factura B"}, {45, "Factura A"},
                          {60, "Comprobante X", Case::invoiceLater},
                          {90, "Factura B", Case::exchangeThenCredit},
                          {120, "Factura A", Case::credit}};
    std::vector<int64_t> vouchers;  // stored invoices and credit notes
    for (const Case& k : cases) {
        SCOPED_TRACE(k.lines);
        std::vector<std::pair<data::Product, double>> lines;
        double covered = 0;
        for (int i = 0; i < k.lines; ++i) {
            const data::Product& p = products[size_t(i * 5 + k.lines) % products.size()];
            lines.push_back({p, double(1 + i % 3)});
            if (i < 5) covered += p.price * (1 + i % 3);
        }
        // 7 % off the first lines, and a promotion over the whole cart.
        std::vector<size_t> first, all;
        for (int i = 0; i < k.lines; ++i) {
            if (i < 5) first.push_back(size_t(i));
            all.push_back(size_t(i));
        }
        std::vector<std::pair<double, std::vector<size_t>>> promos = {{roundMoney(covered * 0.07), first}};
        if (k.lines > 5) promos.push_back({123.45, all});
        const std::optional<data::Client> buyer =
            k.receipt == "Factura A" ? std::optional<data::Client>(company) : std::nullopt;

        data::Sale sale;
        ASSERT_NO_THROW(sale = sell(lines, k.receipt, promos, buyer));
        if (k.then == Case::invoiceLater) {
            ASSERT_NO_THROW(sale = test::await(service()->issueFiscalInvoice("", "CF", "Consumidor Final", "B", sale.id)));
        }
        vouchers.push_back(sale.id);
        if (k.then == Case::exchangeThenCredit) {
            std::vector<double> back(size_t(k.lines), 0);
            for (size_t i = 0; i < back.size(); i += 4) back[i] = 1;
            exchanges.processReturn(sale.id, back);
        }
        if (k.then == Case::exchangeThenCredit || k.then == Case::credit) {
            data::Sale note;
            ASSERT_NO_THROW(note = test::await(service()->annulSale(sale.id, Kind::fiscal, business)));
            vouchers.push_back(note.id);
        }
    }
    const auto authorised = server->vouchers();
    ASSERT_EQ(authorised.size(), vouchers.size());

    // Each voucher as authorised: every AlicIva within a cent of its base
    // times its rate, and the stored lines, the sale and its printed document
    // carrying exactly what was sent.
    const std::map<int, long long> permille{{4, 105}, {5, 210}, {6, 270}, {8, 50}, {9, 25}};
    for (int64_t id : vouchers) {
        const data::Sale s = stored(id);
        SCOPED_TRACE(s.items.size());
        const auto v = std::find_if(authorised.begin(), authorised.end(), [&](const auto& x) {
            return x.voucherType == s.invoiceType.value_or(0) && x.number == s.invoiceNumber.value_or(0);
        });
        ASSERT_NE(v, authorised.end());
        std::map<int, Cents> sent;
        for (const auto& a : v->alicIva) {
            const long long exact = a.baseCents * permille.at(a.id);  // in thousandths of a cent
            EXPECT_LE(std::llabs(a.vatCents * 1000 - exact), 1000) << a.id << " " << a.baseCents;
            sent[a.id] = {a.baseCents, a.vatCents};
        }
        const long long sign = s.total < 0 ? -1 : 1;
        std::map<int, Cents> lines;
        long long exempt = 0;
        for (const auto& item : s.items) {
            const sales::LineParts parts = sales::lineParts(item);
            if (sales::lineRate(item) > 0) {
                Cents& entry = lines[invoicing::vatRateId(sales::lineRate(item))];
                entry.base += sign * parts.net.cents();
                entry.vat += sign * parts.vat.cents();
            } else {
                exempt += sign * parts.exempt.cents();
            }
        }
        for (const auto& [rateId, amounts] : sent) {
            EXPECT_EQ(lines[rateId].base, amounts.base) << rateId;
            EXPECT_EQ(lines[rateId].vat, amounts.vat) << rateId;
        }
        EXPECT_EQ(exempt, amountCents(v->exempt));
        EXPECT_EQ(c(std::fabs(s.netAmount.value())), amountCents(v->net));
        EXPECT_EQ(c(std::fabs(s.vatAmount.value())), amountCents(v->vat));
        EXPECT_EQ(c(std::fabs(s.exemptAmount.value())), amountCents(v->exempt));
        const auto doc = documents::makeSaleDocumentData(false, business, s);
        EXPECT_EQ(c(doc.net), amountCents(v->net));
        EXPECT_EQ(c(doc.vat), amountCents(v->vat));
        EXPECT_EQ(c(doc.total), amountCents(v->total));
    }
    expectBooksAgreeWithTheAgency();
}

// Units a return took and units the annulment after it took leave the
// statistics once each, whichever road annuls; the list tells the annulled
// sale from the one returned in full.
TEST_F(BooksAgreeTest, AReturnThenAnAnnulmentLeaveTheStatisticsOnceAndTheListMarksEach) {
    data::Product mate = test::storeProduct(*db, "Mate", 1000, 50);
    data::Product yerba = test::storeProduct(*db, "Yerba", 500, 50);
    db->write([&] {
        mate.costPrice = 400;
        yerba.costPrice = 200;
        data::products(*db).put(mate);
        data::products(*db).put(yerba);
    });
    ExchangeService exchanges([](const QString&) { return true; }, *db, {.clock = &clock, .notes = &notes, .newVoucherCode = {}});

    struct Road {
        const char* name;
        bool cashRegister;
    };
    for (const Road road : {Road{"receipts screen", false}, Road{"cash register", true}}) {
        SCOPED_TRACE(road.name);
        const data::Sale annulled = sell({{mate, 3}}, "Comprobante X");
        exchanges.processReturn(annulled.id, {1});
        if (road.cashRegister)
            test::await(service()->cancelSale(annulled.id));
        else
            test::await(service()->annulSale(annulled.id, Kind::internal, business));
        EXPECT_EQ(documents::saleClosedMark(stored(annulled.id)), "ANULADO");
    }
    // A plain return: two of three back; and one returned in full.
    const data::Sale partly = sell({{yerba, 3}}, "Comprobante X");
    exchanges.processReturn(partly.id, {2});
    const data::Sale whole = sell({{yerba, 1}}, "Comprobante X");
    exchanges.processReturn(whole.id, {1});
    EXPECT_EQ(documents::saleClosedMark(stored(partly.id)), "");
    EXPECT_EQ(documents::saleClosedMark(stored(whole.id)), "DEVUELTO");

    const QDate today = clock.now().toLocal().date();
    const reports::ReportAnalytics a =
        reports::computeAnalytics(*db, reports::ReportPeriod::customRange(today, today), std::nullopt, clock);
    QStringList ranking;
    for (const auto& row : a.productRanking) ranking << QStringLiteral("%1 %2 %3").arg(row.name).arg(row.qty).arg(row.revenue);
    EXPECT_EQ(ranking, QStringList({"Yerba 1 500", "Mate 0 0"}));
    EXPECT_DOUBLE_EQ(a.revenue, 500);
    EXPECT_DOUBLE_EQ(a.costOfGoods, 200);
    double split = 0;
    for (const auto& [method, amount] : a.paymentTotals) split += amount;
    EXPECT_DOUBLE_EQ(split, a.revenue);
    EXPECT_EQ(data::products(*db).get(mate.id)->stock, 50);
}

namespace {

// One ticket of the table below: its lines (product, quantity), the
// discount of a promotion over some of them or of the whole ticket, and the
// total it must come to.
struct Ticket {
    const char* what;
    std::vector<std::pair<int, double>> lines;  // product index, quantity
    double promotion = 0;                       // over every line
    double global = 0;                          // a discount no promotion places
    double total = 0;
};

}  // namespace

TEST_F(BooksAgreeTest, EachTicketLineIsWhatItPrintsAndTheLinesAddUpToTheTotal) {
    const std::vector<data::Product> products = {
        test::storeProduct(*db, "Queso", 1234.55, 100, 21), test::storeProduct(*db, "Jamón", 10.05, 100, 10.5),
        test::storeProduct(*db, "Fiambre", 10, 100, 21), test::storeProduct(*db, "Pan", 50, 100, 0),
        test::storeProduct(*db, "Yerba", 100, 100, 21)};
    const std::vector<Ticket> tickets = {
        // Each line rounds once, the stored way: 617.275 is held below the
        // half cent, 15.075 and 5.025 above it.
        {"half a cent down", {{0, 0.5}, {0, 0.5}}, 0, 0, 1234.54},
        {"half a cent up", {{1, 1.5}, {1, 0.5}}, 0, 0, 20.11},
        {"three thirds", {{2, 1.0 / 3}, {2, 1.0 / 3}, {2, 1.0 / 3}}, 0, 0, 9.99},
        {"a promotion in thirds", {{2, 1}, {2, 1}, {1, 1}}, 1, 0, 29.05},
        {"a global discount", {{4, 1}, {3, 1}}, 0, 10, 140},
    };
    ExchangeService exchanges([](const QString&) { return true; }, *db,
                              {.clock = &clock, .notes = &notes, .newVoucherCode = {}});
    for (const Ticket& t : tickets) {
        SCOPED_TRACE(t.what);
        SaleRequest r;
        for (const auto& [index, quantity] : t.lines) {
            CartLine l;
            l.product = products[size_t(index)];
            l.quantity = quantity;
            l.unitPrice = l.product.price;
            r.lines.push_back(l);
        }
        if (t.promotion > 0) {
            AppliedPromotion a;
            a.discount = t.promotion;
            for (size_t i = 0; i < r.lines.size(); ++i) a.lines.push_back(i);
            r.promotions.push_back(a);
        }
        r.receiptType = "Factura B";
        r.paymentMethod = "Efectivo";
        r.total = cartTotal(r.lines, t.promotion + t.global);
        r.totalDiscount = t.promotion + t.global;
        r.businessProfile = business;
        const data::Sale sale = stored(test::await(service()->createSale(std::move(r))).id);
        EXPECT_EQ(c(sale.total), c(t.total));

        // Each line prints its amount and, under it, its share of the
        // discount; what is left is its net + VAT.
        long long printed = 0;
        std::vector<long long> lineAmounts;
        for (const data::SaleItem& item : sale.items) {
            const long long amount = c(item.subtotal.value()) - c(item.discountAmount.value_or(0));
            EXPECT_EQ(c(item.subtotal.value()), c(item.unitPrice.value() * item.quantity.value()));
            // An exempt line's amount is all exempt: it carries no net or VAT.
            const long long taxed = item.vatRate.value() > 0 ? amount : 0;
            EXPECT_EQ(c(item.netAmount.value()) + c(item.vatAmount.value()), taxed) << item.productName->toStdString();
            lineAmounts.push_back(amount);
            printed += c(item.subtotal.value());
        }
        EXPECT_EQ(printed - c(sale.totalDiscount.value_or(0)), c(sale.total));
        for (const bool roll : {true, false}) {
            const QString text = test::pdfText(
                pdf::toPdf(documents::SaleDocumentService::buildSaleDocumentPdf(false, roll, business, sale)));
            for (const data::SaleItem& item : sale.items) {
                EXPECT_TRUE(text.contains(documents::documentMoney(item.subtotal.value()))) << text.toStdString();
                if (c(item.discountAmount.value_or(0)) != 0) {
                    EXPECT_TRUE(text.contains("Descuento -" + documents::documentMoney(*item.discountAmount)))
                        << text.toStdString();
                }
            }
            EXPECT_TRUE(text.contains(documents::documentMoney(sale.total))) << text.toStdString();
        }
        // A profile that prints no discounts prints each line at what it cost.
        data::BusinessProfile plain = business;
        plain.receiptShowDiscounts = false;
        const QString bare = test::pdfText(
            pdf::toPdf(documents::SaleDocumentService::buildSaleDocumentPdf(false, true, plain, sale)));
        for (const long long amount : lineAmounts)
            EXPECT_TRUE(bare.contains(documents::documentMoney(amount / 100.0))) << bare.toStdString();

        // The receipt editor's document shows each line's share as its
        // discount and what is left as its amount.
        const documents::ReceiptDocument receipt = documents::receiptDocumentFromSale(business, sale, {});
        for (size_t i = 0; i < sale.items.size(); ++i) {
            EXPECT_EQ(c(receipt.lines[i].subtotal), lineAmounts[i]);
            EXPECT_EQ(c(receipt.lines[i].unitPrice * receipt.lines[i].quantity) - c(receipt.lines[i].discount),
                      lineAmounts[i]);
        }

        // A return of each line gives back what it printed.
        for (size_t i = 0; i < sale.items.size(); ++i) {
            std::vector<double> back(sale.items.size(), 0);
            back[i] = sale.items[i].quantity.value();
            const ReturnResult result = exchanges.processReturn(sale.id, back);
            ASSERT_TRUE(result.voucher);
            EXPECT_EQ(c(result.voucher->amount), lineAmounts[i]) << i;
        }
    }
    expectBooksAgreeWithTheAgency();
}
