/*
 * Checks the rules that turn a stored sale into the wording and amounts of its document, with no
 * page drawn. Sales are built field by field, so an optional field left unset is as much a case as
 * a filled one. Some tests call a single rule, such as the credit note check or the payment lines,
 * and others go through makeSaleDocumentData to see which rule wins when several apply. Two tests
 * walk a table of cases, whose label is printed with a failure.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "document_fixtures.h"
#include "documents/sale_document_data.h"
#include "platform/core/numbers.h"

using namespace bk;
using namespace bk::documents;

TEST(SaleDocumentRules, CreditNoteByNegativeTotalOrNcLetter) {
    data::Sale s;
    s.total = 10;
    EXPECT_FALSE(isCreditNote(s));
    // One cent below zero is enough; no letter is set yet, so the sign alone decides.
    s.total = -0.01;
    EXPECT_TRUE(isCreditNote(s));
    // The total goes back above zero so that from here on only the letter can make it a credit
    // note.
    s.total = 121;
    s.invoiceLetter = QStringLiteral("NC-B");
    EXPECT_TRUE(isCreditNote(s));
    s.invoiceLetter = QStringLiteral("B");
    EXPECT_FALSE(isCreditNote(s));
    s.invoiceLetter = QStringLiteral("nc-b");  // the prefix is case-sensitive
    EXPECT_FALSE(isCreditNote(s));
    // A NaN total compares false with zero, so it does not count as negative, and the letter is
    // still the rejected "nc-b".
    s.total = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(isCreditNote(s));
}

// Four and eight digits are minimum widths: 3 becomes 0003 and 125 becomes 00000125, while the six
// digits of 123456 are printed whole.
TEST(SaleDocumentRules, FiscalNumberIsPaddedAndNeverCut) {
    EXPECT_EQ(fiscalNumberText(3, 125), QStringLiteral("Nº 0003-00000125"));
    EXPECT_EQ(fiscalNumberText(0, 0), QStringLiteral("Nº 0000-00000000"));
    EXPECT_EQ(fiscalNumberText(123456, 1234567890), QStringLiteral("Nº 123456-1234567890"));
}

TEST(SaleDocumentRules, TitleAndNumberLineByKind) {
    struct Case {
        const char* what;
        bool gift;
        double total;
        bool fiscal;
        std::optional<QString> letter;
        std::optional<int64_t> pointOfSale, number;
        QString title, numberLine;
    };
    // Precedence runs from the exchange ticket through the credit note to the fiscal and then the
    // internal document. A missing letter falls back to NC-X on the non-fiscal credit note and to
    // B on the fiscal sale. The internal sale shows its id even though 3 and 125 are stored.
    const std::vector<Case> cases = {
        {"negative total without letter", false, -121, false, std::nullopt, std::nullopt, std::nullopt,
         "NOTA DE CRÉDITO NC-X", "Comprobante Nº #41"},
        {"NC letter on a positive total", false, 121, true, QStringLiteral("NC-B"), 3, 9, "NOTA DE CRÉDITO NC-B",
         "Nº 0003-00000009"},
        {"fiscal without number or letter", false, 121, true, std::nullopt, 3, std::nullopt, "FACTURA B",
         "Comprobante Nº #41"},
        {"fiscal invoice", false, 121, true, QStringLiteral("A"), 3, 125, "FACTURA A", "Nº 0003-00000125"},
        {"internal with a number", false, 121, false, QStringLiteral("X"), 3, 125, "COMPROBANTE DE VENTA (X)",
         "Nº #41"},
        {"exchange ticket of an invoice", true, 121, true, QStringLiteral("A"), 3, 125, "TICKET DE CAMBIO",
         "Válido para cambios de mercadería"},
    };
    for (const Case& c : cases) {
        data::Sale s;
        s.id = 41;
        s.total = c.total;
        s.isFiscal = c.fiscal;
        s.invoiceLetter = c.letter;
        s.pointOfSale = c.pointOfSale;
        s.invoiceNumber = c.number;
        const SaleDocumentData d = makeSaleDocumentData(c.gift, data::BusinessProfile{}, s);
        EXPECT_EQ(d.title, c.title) << c.what;
        EXPECT_EQ(d.numberLine, c.numberLine) << c.what;
    }
}

TEST(SaleDocumentRules, ExchangeTicketOfACreditNoteKeepsTheCreditFlag) {
    data::Sale s;
    s.total = -50;
    const SaleDocumentData d = makeSaleDocumentData(true, data::BusinessProfile{}, s);
    EXPECT_TRUE(d.isCreditNote);
    EXPECT_EQ(d.title, QStringLiteral("TICKET DE CAMBIO"));
}

TEST(SaleDocumentRules, AmountsAreAbsoluteAndNetFallsBackToTotalOver121) {
    data::Sale s;
    s.total = -121;
    // With nothing but the total stored, 121 / 1.21 gives a net of 100 and leaves 21 as VAT.
    DocumentAmounts a = documentAmounts(s);
    EXPECT_DOUBLE_EQ(a.total, 121);
    EXPECT_NEAR(a.net, 100, 1e-9);
    EXPECT_NEAR(a.vat, 21, 1e-9);
    EXPECT_DOUBLE_EQ(a.exempt, 0);

    // Stored amounts win, signed like the total; the VAT is not recomputed.
    s.netAmount = -80;
    s.vatAmount = -16.8;
    s.exemptAmount = -24.2;
    a = documentAmounts(s);
    EXPECT_DOUBLE_EQ(a.net, 80);
    EXPECT_DOUBLE_EQ(a.vat, 16.8);
    EXPECT_DOUBLE_EQ(a.exempt, 24.2);

    // A stored net without VAT: VAT is what the total holds beyond it.
    s.vatAmount.reset();
    // 121 - 80 = 41; the stored exempt amount of 24.2 is not taken off first.
    EXPECT_NEAR(documentAmounts(s).vat, 41, 1e-9);
}

TEST(SaleDocumentRules, DisplayForms) {
    const Instant moment = Instant::fromLocal(2025, 3, 5, 9, 7);
    EXPECT_EQ(documentDateTimeText(moment), QStringLiteral("05/03/2025 09:07"));
    EXPECT_EQ(documentDateText(moment), QStringLiteral("05/03/2025"));
    // A missing quantity counts as one. Whole quantities drop their decimals and others get two;
    // 0.125 is an exact tie and rounds up to 0.13.
    EXPECT_EQ(documentQuantityText(std::nullopt), QStringLiteral("1"));
    EXPECT_EQ(documentQuantityText(2.0), QStringLiteral("2"));
    EXPECT_EQ(documentQuantityText(-3.0), QStringLiteral("-3"));
    EXPECT_EQ(documentQuantityText(1.5), QStringLiteral("1.50"));
    EXPECT_EQ(documentQuantityText(0.125), QStringLiteral("0.13"));
    EXPECT_EQ(documentMoney(4250), QStringLiteral("$4250.00"));
    EXPECT_EQ(documentMoney(1234567.891), QStringLiteral("$1234567.89"));
}

TEST(SaleDocumentRules, TheDateIsTheVouchersWhenTheAgencyDatedItAnotherDay) {
    data::Sale s;
    s.date = Instant::fromLocal(2025, 3, 2, 9, 15);
    EXPECT_EQ(saleDateText(s), "02/03/2025 09:15");
    // The voucher carries the day of the sale, so the sale's own moment is kept, with its time.
    s.invoiceDate = Instant::fromLocal(2025, 3, 2);
    EXPECT_EQ(saleDateText(s), "02/03/2025 09:15");
    // A voucher authorised the day before, adopted today.
    s.invoiceDate = Instant::fromLocal(2025, 3, 1);
    // Once the days differ, the voucher's day replaces the sale's and no time is printed.
    EXPECT_EQ(saleDateText(s), "01/03/2025");
    EXPECT_EQ(makeSaleDocumentData(false, {}, s).dateText, "01/03/2025");
}

// The amount beside the main means is the absolute total less the vouchers, 4000 - 2950 = 1050. A
// single means is printed without an amount, unless it is the voucher itself.
TEST(SaleDocumentRules, PaymentLinesNameEveryMeans) {
    struct Case {
        const char* what;
        QString method;
        double total, vouchers;
        QStringList codes;
        QStringList lines;
    };
    const std::vector<Case> cases = {
        {"one means", "Efectivo", 4000, 0, {}, {"Pago: Efectivo"}},
        {"voucher and cash", "Efectivo", 4000, 2950, {"VCH-1A2B3C4D"},
         {"Pago: Efectivo: $1050.00", "Voucher VCH-1A2B3C4D: $2950.00"}},
        {"two vouchers and a card", "Tarjeta Débito", 4000, 3000, {"VCH-AAAA0001", "VCH-BBBB0002"},
         {"Pago: Tarjeta Débito: $1000.00", "Voucher VCH-AAAA0001, VCH-BBBB0002: $3000.00"}},
        {"vouchers pay it all", "Voucher", 4000, 4000, {"VCH-1A2B3C4D"}, {"Pago: Voucher VCH-1A2B3C4D: $4000.00"}},
        {"a credit note gives back both, absolute", "Efectivo", -4000, 2950, {"VCH-NEW00001"},
         {"Pago: Efectivo: $1050.00", "Voucher VCH-NEW00001: $2950.00"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        data::Sale sale;
        sale.paymentMethod = c.method;
        sale.total = c.total;
        // Zero and empty stay unset on the sale, so the plain case runs with absent optionals.
        if (c.vouchers > 0) sale.appliedVouchersAmount = c.vouchers;
        if (!c.codes.isEmpty()) sale.appliedVoucherCodes = c.codes;
        EXPECT_EQ(paymentLines(sale), c.lines);
        // mid(6) cuts the leading "Pago: ", six characters long; the one-line form joins the same
        // parts with " + ".
        EXPECT_EQ(paymentText(sale), c.lines.join(" + ").mid(6));
    }
}
