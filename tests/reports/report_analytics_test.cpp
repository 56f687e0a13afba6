/*
 * Stores sales, stock movements, purchases and vouchers in the fixture's database, runs
 * `computeAnalytics` over a period, and compares the figures with sums worked out by hand or
 * alongside the data. Most cases use the period "today" through the `today` helper; others take a
 * week, a year or a custom range, and one goes through the state providers. The larger cases check
 * that splitting the read among threads, or crossing a clock change, alters no figure. Dates
 * matter throughout: a record on 14 May belongs to the previous period of 15 May and shows up in
 * the growth figures alone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <QTimeZone>
#include <map>

#include "app/session.h"
#include "data/voucher.h"
#include "reports/report_analytics.h"
#include "reports/report_service.h"
#include "reports_fixture.h"
#include "support/analytics_figures.h"
#include "support/await.h"

using namespace bk;
using namespace bk::test;
using namespace bk::reports;

namespace {

const ReportPeriod kToday = ReportPeriod::quick(AnalyticsPeriod::today);

// The exact comparison works because the rates are the same literals the sales were stored with.
// The pointer leads into `a` and is null when no row has that rate.
const VatRateRow* rateRow(const ReportAnalytics& a, double rate) {
    for (const auto& r : a.vatRateRows)
        if (r.rate == rate) return &r;
    return nullptr;
}

// Serves any ranking or category list whose rows have a `name`, and gives the first match or null.
// The pointer leads into the list passed in, so the report must be kept in a variable while it is
// used.
template <class Rows>
auto findRow(const Rows& rows, const QString& name) -> const typename Rows::value_type* {
    for (const auto& r : rows)
        if (r.name == name) return &r;
    return nullptr;
}


}  // namespace

TEST(ReportAnalyticsRules, GrowthPercentAndRateLabels) {
    // A previous value of zero gives 100, 0 or -100 by the sign of the current one. Otherwise the
    // change is divided by the size of the previous value, so going from -200 to 100 is 300 / 200,
    // a growth of 150 %, and not a fall.
    struct Growth {
        double current, previous, expected;
    } growth[] = {{50, 0, 100}, {0, 0, 0}, {-10, 0, -100}, {100, -200, 150}, {150, 100, 50}, {0, 80, -100}};
    for (const auto& g : growth) EXPECT_DOUBLE_EQ(growthPercent(g.current, g.previous), g.expected);

    // The named rates match exactly: 21.0000001 misses the general rate and gets the plain label
    // with one decimal, "21.0%".
    struct Label {
        double rate;
        const char* label;
    } labels[] = {{0, "Exento / No Gravado"},     {21, "21% — Tasa General"},
                  {10.5, "10.5% — Tasa Reducida"}, {27, "27% — Servicios/Energía"},
                  {5, "5% — Especial"},           {2.5, "2.5% — Especial Reducida"},
                  {19, "19.0%"},                  {21.0000001, "21.0%"}};
    for (const auto& l : labels) EXPECT_EQ(vatRateLabel(l.rate), QString::fromUtf8(l.label));
}

class ReportAnalyticsTest : public ReportsTest {
protected:
    // Without a user the sales of all sellers count.
    ReportAnalytics today(const std::optional<data::User>& user = std::nullopt) {
        return computeAnalytics(*db, kToday, user, clock);
    }
};

TEST_F(ReportAnalyticsTest, AnEmptyPeriodKeepsItsSeedsAndFallsAgainstThePreviousOne) {
    addSale(may(14, 10), 500);  // yesterday: the previous period of "today"
    const ReportAnalytics a = today();
    EXPECT_EQ(a.revenue, 0);
    EXPECT_EQ(a.averageTicket, 0);
    EXPECT_EQ(a.marginPercent, 0);
    EXPECT_EQ(a.markupPercent, 0);
    EXPECT_EQ(a.salesCount, 0);
    EXPECT_TRUE(a.productRanking.empty() && a.clientRanking.empty() && a.supplierRanking.empty());
    EXPECT_TRUE(a.categoryRows.empty() && a.vatRateRows.empty());
    EXPECT_EQ(a.revenueByHour.size(), 24u);
    EXPECT_EQ(a.revenueByWeekday.size(), 7u);
    // The kinds are present at zero, in a fixed order, before a sale is read. The next test relies
    // on this when it looks for a new kind at the end.
    QStringList kinds;
    for (const auto& [kind, count] : a.voucherCounts) {
        kinds << kind;
        EXPECT_EQ(count, 0);
    }
    EXPECT_EQ(kinds, QStringList({"Factura A", "Factura B", "Factura C", "Factura M", "Nota de Crédito A",
                                  "Nota de Crédito B", "Nota de Crédito C", "Nota de Crédito M", "Comprobante X",
                                  "Nota de Crédito X"}));
    QStringList methods;
    for (const auto& [method, total] : a.paymentTotals) methods << method;
    EXPECT_EQ(methods, QStringList({"Efectivo", "Tarjeta / Transferencia", "Cuenta Corriente"}));
    ASSERT_TRUE(a.growth);
    // Nothing today against 500 yesterday: (0 - 500) / 500.
    EXPECT_DOUBLE_EQ(a.growth->revenueGrowth, -100);
}

TEST_F(ReportAnalyticsTest, VouchersTaxesAndCreditNotes) {
    // The spaces around the category are trimmed, which is why the row is later found under
    // "Almacén".
    const auto yerba = addProduct(QStringLiteral("Yerba"), 50, QStringLiteral("  Almacén "));

    // An internal sale without amounts or items.
    addSale(may(15, 9), 121);
    // A fiscal credit note: letter NC-B, negative total, one line.
    auto credit = sale(may(15, 10), -121, {{yerba.id, QStringLiteral("Yerba"), 1, 121}});
    credit.isFiscal = true;
    credit.invoiceLetter = QStringLiteral("NC-B");
    put(credit);
    // A fiscal sale without letter, with stored amounts and a 10.5 % line.
    auto invoice = sale(may(15, 11), 221.0, {{yerba.id, QStringLiteral("Yerba"), 2, 221, 10.5}}, "Tarjeta Débito");
    // Fiscal but without a letter, so it is counted as "Factura B" below.
    invoice.isFiscal = true;
    invoice.netAmount = 200;
    invoice.vatAmount = 21;
    // The negative sign is dropped: the report's exempt total comes out as 0.5.
    invoice.exemptAmount = -0.5;
    put(invoice);
    // A fiscal sale with the letter E and a 19 % line.
    auto exportSale = sale(may(15, 12), 119, {{std::nullopt, QStringLiteral("Servicio"), 1, 119, 19}});
    exportSale.isFiscal = true;
    exportSale.invoiceLetter = QStringLiteral("E");
    put(exportSale);
    // A soft-deleted sale counts nowhere.
    auto deleted = sale(may(15, 13), 9999, {{yerba.id, QStringLiteral("Yerba"), 5, 9999}});
    deleted.isDeleted = true;
    put(deleted);

    const ReportAnalytics a = today();
    EXPECT_EQ(a.salesCount, 4);
    EXPECT_DOUBLE_EQ(a.revenue, 121 - 121 + 221 + 119);
    EXPECT_EQ(a.voucherCounts.value("Comprobante X"), 1);
    EXPECT_EQ(a.voucherCounts.value("Nota de Crédito B"), 1);
    EXPECT_EQ(a.voucherCounts.value("Factura B"), 1);
    // The letter E is not among the ten seeded kinds, so its entry is added after them and makes
    // eleven.
    EXPECT_EQ(a.voucherCounts.entries().back(), std::make_pair(QStringLiteral("Factura E"), 1));
    EXPECT_EQ(a.voucherCounts.size(), 11u);

    // Credit notes are kept as positive amounts on their own side: 121 splits into a base of 100
    // and VAT of 21. Gross sales leave them out, while `revenue` subtracts them.
    EXPECT_DOUBLE_EQ(a.creditNotesTotal, 121);
    EXPECT_DOUBLE_EQ(a.creditNotesTaxBase, 100);
    EXPECT_DOUBLE_EQ(a.creditNotesVat, 21);
    EXPECT_DOUBLE_EQ(a.fiscalCreditNotesVat, 21);
    EXPECT_DOUBLE_EQ(a.grossSales, 121 + 221 + 119);
    // The 19 % sale stored without its split: its line at its own rate.
    EXPECT_NEAR(a.grossTaxBase, 100 + 200 + 100, 1e-9);
    // The internal sale has no stored split, so its 121 is divided at 21 %: 121 / 1.21 leaves 100
    // and 21 of VAT.
    EXPECT_DOUBLE_EQ(a.internalGrossVat, 21);
    EXPECT_NEAR(a.fiscalGrossVat, 21 + 19, 1e-9);
    EXPECT_DOUBLE_EQ(a.exemptTotal, 0.5);
    // Gross VAT is 21 + 21 + 19 = 61, of which 40 is fiscal. The credit note is fiscal, so its 21
    // comes off the total and the fiscal figure, and the internal VAT stays whole.
    EXPECT_DOUBLE_EQ(a.netVat, a.grossVat - 21);
    EXPECT_DOUBLE_EQ(a.fiscalNetVat, a.fiscalGrossVat - 21);
    EXPECT_DOUBLE_EQ(a.internalNetVat, 21);

    // Rates highest first; the item-less sale goes to 21 %, the credit note's
    // line to the credit-note side of its rate, as positive amounts.
    std::vector<double> rates;
    for (const auto& r : a.vatRateRows) rates.push_back(r.rate);
    EXPECT_EQ(rates, (std::vector<double>{21, 19, 10.5}));
    const VatRateRow* general = rateRow(a, 21);
    EXPECT_NEAR(general->grossBase, 100, 1e-9);
    EXPECT_NEAR(general->grossVat, 21, 1e-9);
    EXPECT_NEAR(general->creditNotesBase, 100, 1e-9);
    EXPECT_NEAR(general->creditNotesVat, 21, 1e-9);
    EXPECT_NEAR(general->netVat, 0, 1e-9);
    EXPECT_EQ(rateRow(a, 19)->label, QStringLiteral("19.0%"));
    // The line's subtotal includes its VAT: 221 / 1.105 = 200.
    EXPECT_NEAR(rateRow(a, 10.5)->grossBase, 200, 1e-9);

    // The credit note takes its 121 back out of cash, leaving the 119 of the last sale.
    EXPECT_DOUBLE_EQ(a.paymentTotals.value("Efectivo"), 121 - 121 + 119);
    EXPECT_DOUBLE_EQ(a.paymentTotals.value("Tarjeta Débito"), 221);
    // A method that is not seeded is added after the three that are.
    EXPECT_EQ(a.paymentTotals.entries().back().first, QStringLiteral("Tarjeta Débito"));

    // The credit note's line counts negative in the product and category.
    const ProductRankingRow* y = findRow(a.productRanking, QStringLiteral("Yerba"));
    ASSERT_TRUE(y);
    EXPECT_DOUBLE_EQ(y->qty, 2 - 1);
    EXPECT_DOUBLE_EQ(y->revenue, 221 - 121);
    // One unit is left after the credit note: revenue of 100 less its cost of 50.
    EXPECT_DOUBLE_EQ(y->profit, 100 - 50);
    EXPECT_TRUE(y->hasCost);
    const CategoryProfitRow* shop = findRow(a.categoryRows, QStringLiteral("Almacén"));
    ASSERT_TRUE(shop);
    EXPECT_DOUBLE_EQ(shop->cost, 50);
    EXPECT_DOUBLE_EQ(a.costOfGoods, 50);
    // The line without a product: "Sin Categoría", no cost, named as sold.
    EXPECT_TRUE(findRow(a.categoryRows, QStringLiteral("Sin Categoría")));
    EXPECT_EQ(a.productsWithoutCost, 1);
    EXPECT_FALSE(findRow(a.productRanking, QStringLiteral("Servicio"))->hasCost);
    EXPECT_DOUBLE_EQ(a.revenueByHour.value(11), 221);
    // Weekdays are numbered from Monday as 1, and 15 May 2024 is a Wednesday.
    EXPECT_DOUBLE_EQ(a.revenueByWeekday.value(3), a.revenue);
    EXPECT_DOUBLE_EQ(a.revenueByDay.value(QDate(2024, 5, 15)), a.revenue);
    EXPECT_DOUBLE_EQ(a.costByDay.value(QDate(2024, 5, 15)), 50);
}

TEST_F(ReportAnalyticsTest, ProfitWasteClientsSuppliersAndGrowth) {
    // A category of blanks counts as none, so flour is expected under "Sin Categoría".
    const auto flour = addProduct(QStringLiteral("Harina"), 40, QStringLiteral("   "));
    // Sugar has no cost: its revenue counts in full, it adds nothing to the cost of goods, and it
    // is the one product reported without cost.
    const auto sugar = addProduct(QStringLiteral("Azúcar"), std::nullopt, QStringLiteral("Almacén"));
    auto ana = sale(may(15, 9), 200, {{flour.id, QStringLiteral("Harina"), 2, 200}});
    ana.clientName = QStringLiteral("Ana");
    ana.shippingCost = 15;
    ana.marketplaceCommission = 5;
    put(ana);
    // The line has no product name, so the ranking has to make one from the product's id.
    auto nameless = sale(may(15, 10), 100, {{sugar.id, {}, 1, 100}});
    put(nameless);
    auto known = sale(may(15, 11), 300, {{flour.id, QStringLiteral("Harina"), 3, 300}});
    known.clientId = 42;
    known.clientName = QStringLiteral("Carlos");
    known.sellerId = 8;
    put(known);
    addMovement(may(15, 8), flour.id, -2, QStringLiteral("Merma: vencido"));
    addMovement(may(15, 8), flour.id, -5, QStringLiteral("merma: roto"));
    addMovement(may(14, 8), flour.id, -5, QStringLiteral("Merma: ayer"));
    addPurchase(may(15, 8), 3, QStringLiteral("Molino"), 1000);
    addPurchase(may(15, 9), 3, QStringLiteral("Molino"), 500);
    addPurchase(may(15, 9), 4, QStringLiteral("Ingenio"), 2000);
    // A purchase from yesterday. If it were counted, the supplier's total would be 11000 and not
    // 2000.
    addPurchase(may(14, 9), 4, QStringLiteral("Ingenio"), 9000);
    addSale(may(14, 9), 400, {{flour.id, QStringLiteral("Harina"), 4, 400}});  // previous period

    const ReportAnalytics a = today();
    EXPECT_DOUBLE_EQ(a.revenue, 600);
    // Five units of flour at 40.
    EXPECT_DOUBLE_EQ(a.costOfGoods, 200);
    EXPECT_DOUBLE_EQ(a.wasteCost, 80);  // only "Merma:" of today
    // The last 20 is the shipping of 15 and the commission of 5 on Ana's sale. Margin and markup
    // below use the 400 left before waste and these charges: 400 / 600 and 400 / 200.
    EXPECT_DOUBLE_EQ(a.netProfit, 600 - 200 - 80 - 20);
    EXPECT_DOUBLE_EQ(a.marginPercent, 400.0 / 600 * 100);
    EXPECT_DOUBLE_EQ(a.markupPercent, 200);
    EXPECT_DOUBLE_EQ(a.averageTicket, 200);
    EXPECT_EQ(a.productsWithoutCost, 1);

    ASSERT_EQ(a.clientRanking.size(), 3u);
    // The largest total comes first: 300, 200, then 100 for the sale without a client.
    EXPECT_EQ(a.clientRanking[0].name, QStringLiteral("Carlos"));
    EXPECT_EQ(a.clientRanking[1].name, QStringLiteral("Ana"));
    EXPECT_EQ(a.clientRanking[2].name, QStringLiteral("Consumidor Final"));
    EXPECT_EQ(a.clientRanking[2].position, 3);

    ASSERT_EQ(a.supplierRanking.size(), 2u);
    // Suppliers rank by amount, not by number of purchases: one of 2000 comes before two that add
    // up to 1500.
    EXPECT_EQ(a.supplierRanking[0].name, QStringLiteral("Ingenio"));
    EXPECT_EQ(a.supplierRanking[1].count, 2);
    EXPECT_DOUBLE_EQ(a.supplierRanking[1].total, 1500);

    // Blank category and a missing product name.
    EXPECT_TRUE(findRow(a.categoryRows, QStringLiteral("Sin Categoría")));
    EXPECT_TRUE(findRow(a.productRanking, QStringLiteral("Producto #") + QString::number(sugar.id)));
    EXPECT_EQ(a.productRanking.front().name, QStringLiteral("Harina"));
    EXPECT_EQ(a.productRanking.front().position, 1);

    // Yesterday: revenue 400, cost 160, so profit 240 against 400 today.
    ASSERT_TRUE(a.growth);
    EXPECT_DOUBLE_EQ(a.growth->revenueGrowth, 50);
    // Growth compares profit before waste and charges. With them today would be 300 and yesterday,
    // after its five wasted units, 40, a growth of 650 % and not about 67 %.
    EXPECT_NEAR(a.growth->profitGrowth, (400.0 - 240) / 240 * 100, 1e-9);

    // A seller sees only the own sales and those without seller, in both periods.
    const ReportAnalytics seller = today(userWith(7, QStringLiteral("VENDEDOR")));
    // Carlos's sale belongs to seller 8, so seller 7 is left with the two sales that name no
    // seller, 200 + 100.
    EXPECT_EQ(seller.salesCount, 2);
    EXPECT_DOUBLE_EQ(seller.revenue, 300);
    EXPECT_EQ(seller.clientRanking.size(), 2u);
}

// Waste is read by the beginning of the reason alone, exact case, and only
// inside the period.
// Statistics count what was kept: units given back for a voucher leave the
// units, revenue and cost; a product's variants rank apart under their own
// names; what vouchers paid is a means of its own, and what a return gave
// back leaves the means that took it back, so the split adds up to revenue.
TEST_F(ReportAnalyticsTest, WhatWasKeptVariantsApartAndVouchersAsTheirOwnMeans) {
    const data::Product soda = addProduct(QStringLiteral("Gaseosa"), 40, QStringLiteral("Bebidas"));
    // The lines share one product id and differ by variant, so a ranking grouped by product alone
    // would merge them.
    const auto variantLine = [&](const QString& variant, double qty, double subtotal) {
        data::SaleItem item;
        item.productId = soda.id;
        item.productName = QStringLiteral("Gaseosa (") + variant + QLatin1Char(')');
        item.selectedVariantName = variant;
        item.selectedVariantSku = QStringLiteral("SKU-") + variant;
        item.quantity = qty;
        item.subtotal = subtotal;
        return item;
    };
    // Today: one Zero and two Original for cash, one Original back for a
    // voucher; a current-account sale given back whole, credited on the
    // account (no voucher).
    data::Sale counter = sale(may(15, 10), 300);
    counter.items = {variantLine(QStringLiteral("Zero"), 1, 100), variantLine(QStringLiteral("Original"), 2, 200)};
    // The sale's total stays at 300. The returned unit is worth half of the line's 200, so 100 has
    // to leave revenue.
    counter.items[1].returnedQuantity = 1;
    counter.hasPartialReturn = true;
    put(counter);
    data::Voucher given;
    given.code = QStringLiteral("VCH-0000AAAA");
    given.amount = given.remainingAmount = 100;
    given.saleIdOrigin = counter.id;
    // The voucher is issued today, which puts its -100 in today's payments.
    given.issueDate = may(15, 11);
    given.expiryDate = data::voucherExpiryDate(given.issueDate);
    db->write([&] { data::vouchers(*db).put(given); });
    data::Sale onAccount = sale(may(15, 12), 100, {}, QStringLiteral("Cuenta Corriente"));
    onAccount.items = {variantLine(QStringLiteral("Zero"), 1, 100)};
    // With no voucher pointing at this sale, the 100 goes back to the current account and leaves
    // that method at zero.
    onAccount.items[0].returnedQuantity = 1;
    onAccount.isReturned = onAccount.hasPartialReturn = true;
    put(onAccount);
    // A cancellation marks its sale returned in full and takes the units
    // back in its credit note: they leave once, not twice.
    const data::Product bread = addProduct(QStringLiteral("Pan"), 30, QStringLiteral("Panadería"));
    data::Sale annulled = sale(may(15, 13), 100, {{bread.id, QStringLiteral("Pan"), 1, 100}});
    annulled.items[0].returnedQuantity = 1;
    annulled.isReturned = true;
    put(annulled);
    data::Sale note = sale(may(15, 13, 5), -100, {{bread.id, QStringLiteral("Pan"), -1, -100}});
    note.invoiceLetter = QStringLiteral("NC-X");
    put(note);
    // Yesterday: a Zero of 150 paid with 100 of a voucher and 50 in cash.
    data::Sale mixed = sale(may(14, 18), 150);
    mixed.items = {variantLine(QStringLiteral("Zero"), 1, 150)};
    mixed.appliedVoucherCodes = QStringList{QStringLiteral("VCH-0000BBBB")};
    mixed.appliedVouchersAmount = 100;
    put(mixed);

    const auto rankingOf = [](const ReportAnalytics& a) {
        QStringList rows;
        for (const ProductRankingRow& r : a.productRanking)
            rows << QStringLiteral("%1 %2 %3").arg(r.name).arg(r.qty).arg(r.revenue);
        return rows;
    };
    // Also checks that the split adds up to the revenue. Methods at zero are left out of the text
    // but still take part in the sum.
    const auto paymentsOf = [](const ReportAnalytics& a) {
        QStringList split;
        double sum = 0;
        for (const auto& [method, amount] : a.paymentTotals) {
            if (amount != 0) split << QStringLiteral("%1 %2").arg(method).arg(amount);
            sum += amount;
        }
        EXPECT_DOUBLE_EQ(sum, a.revenue);
        return split;
    };

    const ReportAnalytics day = today();
    // The counter sale keeps 200 of its 300, the account sale nothing, and the cancelled sale and
    // its credit note cancel out.
    EXPECT_DOUBLE_EQ(day.revenue, 200);
    EXPECT_DOUBLE_EQ(day.costOfGoods, 2 * 40);
    EXPECT_EQ(rankingOf(day), QStringList({"Gaseosa (Zero) 1 100", "Gaseosa (Original) 1 100", "Pan 0 0"}));
    // Cash is 300 + 100 - 100: the counter sale was paid in cash in full, and what it gave back
    // went out as a voucher, hence the -100.
    EXPECT_EQ(paymentsOf(day), QStringList({"Efectivo 300", "Voucher -100"}));
    EXPECT_DOUBLE_EQ(day.revenueByDay.value(QDate(2024, 5, 15)), 200);
    ASSERT_EQ(day.categoryRows.size(), 2u);
    EXPECT_DOUBLE_EQ(day.categoryRows[0].qty, 2);
    // Bread sold and cancelled keeps its row with a quantity of zero.
    EXPECT_DOUBLE_EQ(day.categoryRows[1].qty, 0);
    ASSERT_TRUE(day.growth);
    EXPECT_DOUBLE_EQ(day.growth->revenueGrowth, (200.0 - 150) / 150 * 100);

    const ReportAnalytics yesterday =
        computeAnalytics(*db, ReportPeriod::customRange(QDate(2024, 5, 14), QDate(2024, 5, 14)), std::nullopt, clock);
    EXPECT_EQ(paymentsOf(yesterday), QStringList({"Efectivo 50", "Voucher 100"}));

    const ReportAnalytics week = computeAnalytics(*db, ReportPeriod::quick(AnalyticsPeriod::thisWeek), std::nullopt, clock);
    EXPECT_DOUBLE_EQ(week.revenue, 350);
    EXPECT_DOUBLE_EQ(week.costOfGoods, 3 * 40);
    EXPECT_EQ(rankingOf(week), QStringList({"Gaseosa (Zero) 2 250", "Gaseosa (Original) 1 100", "Pan 0 0"}));
    // The voucher used yesterday and the one issued today cancel out over the week, so only cash
    // remains: 300 + 50.
    EXPECT_EQ(paymentsOf(week), QStringList({"Efectivo 350"}));
}

// The first three reasons qualify, with quantities of 1, 2 and 3, so the expected cost is 10 * 6 =
// 60. Because the quantities differ, a single reason judged wrongly changes the sum.
TEST_F(ReportAnalyticsTest, OnlyReasonsBeginningMermaColonAreWaste) {
    const data::Product flour = addProduct(QStringLiteral("Harina"), 10);
    const struct {
        const char* reason;
        bool waste;
    } cases[] = {{"Merma:", true},          {"Merma: rotura", true}, {"Merma:ñandú", true},
                 {"Merma", false},          {"Merma;", false},       {"Mermas: rotura", false},
                 {"merma: rotura", false},  {"MERMA: rotura", false}, {" Merma: rotura", false},
                 {"Venta", false},          {"", false}};
    double expected = 0;
    int n = 0;
    for (const auto& c : cases) {
        const double change = -(++n);  // each case its own quantity
        addMovement(may(15, 9), flour.id, change, QString::fromUtf8(c.reason));
        if (c.waste) expected += 10 * std::fabs(change);
    }
    // One minute before midnight still belongs to yesterday.
    addMovement(may(14, 23, 59), flour.id, -100, QStringLiteral("Merma: ayer"));
    EXPECT_DOUBLE_EQ(today().wasteCost, expected);
}

TEST_F(ReportAnalyticsTest, ProviderComputesOffTheUiThreadAndFollowsThePeriod) {
    addSale(may(15, 9), 100);
    addSale(may(2, 9), 50);
    state::AppScope scope;
    // The period providers go into the scope first, since the report follows the period they hold.
    scope.put(std::make_shared<ReportPeriodProviders>(scope, clock, db.get()));
    auto reports = std::make_shared<ReportProviders>(scope, clock, db.get());
    scope.put(reports);
    EXPECT_DOUBLE_EQ(await(reports->reportAnalytics.future())->revenue, 150);  // this month
    // Changing the period makes the next `future()` give a new result: the sale of 2 May drops out
    // and 150 becomes 100.
    scope.get<ReportPeriodProviders>().reportPeriod.set(kToday);
    EXPECT_DOUBLE_EQ(await(reports->reportAnalytics.future())->revenue, 100);
}

// Enough sales for the read to be decoded on several threads, with days,
// payment methods, kinds of voucher and clients changing from one to the next.
TEST_F(ReportAnalyticsTest, AThisWeekOfManySalesAddsUpLikeOneByOne) {
    const data::Product yerba = addProduct(QStringLiteral("Yerba"), 40, QStringLiteral("Almacén"));
    // Cash appears twice, so the method changes with each sale and comes back to one already met.
    const QString methods[] = {QStringLiteral("Efectivo"), QStringLiteral("Tarjeta Débito"), QStringLiteral("Efectivo"),
                               QStringLiteral("Transferencia")};
    std::vector<data::Sale> batch;
    std::map<QDate, double> byDay;
    std::map<QString, double> byMethod;
    double revenue = 0;
    int fiscal = 0;
    for (int i = 0; i < 9'000; ++i) {
        // Monday 13 to Wednesday 15 May, all within the current week.
        const int day = 13 + i % 3;
        // Whole amounts add up exactly in a double whatever the order, so the sums here can be
        // compared with the report's.
        const double total = 100 + i % 17;
        data::Sale s = sale(may(day, 9 + i % 8, i % 60), total, {{yerba.id, QString(), 1, total}}, methods[i % 4]);
        s.isFiscal = i % 5 == 0;
        if (s.isFiscal) {
            s.invoiceLetter = QStringLiteral("B");
            ++fiscal;
        }
        // One sale in seven has a client, one of three; the rest share the walk-in row.
        if (i % 7 == 0) {
            s.clientId = 1 + i % 3;
            s.clientName = QStringLiteral("Cliente %1").arg(1 + i % 3);
        }
        byDay[QDate(2024, 5, day)] += total;
        byMethod[s.paymentMethod] += total;
        revenue += total;
        batch.push_back(s);
    }
    db->write([&] { data::sales(*db).putAll(batch); });

    const ReportAnalytics a = computeAnalytics(*db, ReportPeriod::quick(AnalyticsPeriod::thisWeek), std::nullopt, clock);
    EXPECT_EQ(a.salesCount, 9'000);
    EXPECT_DOUBLE_EQ(a.revenue, revenue);
    for (const auto& [day, total] : byDay) EXPECT_DOUBLE_EQ(a.revenueByDay.value(day), total) << day.toString().toStdString();
    for (const auto& [method, total] : byMethod) EXPECT_DOUBLE_EQ(a.paymentTotals.value(method), total) << method.toStdString();
    // One sale in five is fiscal: 1800 invoices against 7200 internal receipts.
    EXPECT_EQ(a.voucherCounts.value(QStringLiteral("Factura B")), fiscal);
    EXPECT_EQ(a.voucherCounts.value(QStringLiteral("Comprobante X")), 9'000 - fiscal);
    ASSERT_EQ(a.clientRanking.size(), 4u);  // three clients and the walk-in ones
    ASSERT_EQ(a.productRanking.size(), 1u);
    EXPECT_DOUBLE_EQ(a.productRanking.front().qty, 9'000);
    EXPECT_DOUBLE_EQ(a.costOfGoods, 9'000 * 40);
    ASSERT_EQ(a.categoryRows.size(), 1u);
    EXPECT_DOUBLE_EQ(a.categoryRows.front().revenue, revenue);
}

// Days and hours follow the local clock through its changes: sales every
// 20 minutes around both of a year's clock changes in a zone that has them.
TEST_F(ReportAnalyticsTest, DaysAndHoursFollowTheLocalClockAcrossItsChanges) {
    const char* old = std::getenv("TZ");
    // The value is copied, because `setenv` may invalidate the pointer `getenv` returned.
    const std::string saved = old ? old : "";
    setenv("TZ", "Europe/Madrid", 1);
    // Makes the C library read the new zone; without it the old one could stay in use.
    tzset();
    std::map<QDate, double> byDay;
    std::map<int, double> byHour;
    std::vector<data::Sale> batch;
    for (const QDate& day : {QDate(2026, 3, 28), QDate(2026, 10, 24)}) {
        // Starts at 18:00 UTC on the eve of each change and takes 42 steps of 20 minutes, so it
        // runs to 07:40 UTC, past the change at 01:00 UTC. In March the local hour from 2 to 3 is
        // missing; in October it comes twice and both passes add to hour 2.
        const Instant from = Instant::fromDateTime(QDateTime(day, QTime(18, 0), QTimeZone::utc()));
        for (int i = 0; i < 3 * 14; ++i) {
            const Instant at(from.micros + int64_t(i) * 20 * 60 * 1'000'000);
            // Within each run the totals differ, so a sale filed under the wrong day or hour shows
            // in the sums.
            const double total = 10 + i;
            batch.push_back(sale(at, total));
            // The expected day and hour come from converting each instant by itself while the zone
            // is in force.
            byDay[at.toLocal().date()] += total;
            byHour[at.toLocal().time().hour()] += total;
        }
    }
    db->write([&] { data::sales(*db).putAll(batch); });
    const ReportAnalytics a = computeAnalytics(
        *db, ReportPeriod::customRange(QDate(2026, 3, 27), QDate(2026, 10, 26)), std::nullopt, clock);
    // The zone belongs to the whole process, so it is put back as soon as the report is computed.
    // The expected sums are already filled and no longer depend on it.
    if (old) setenv("TZ", saved.c_str(), 1);
    else unsetenv("TZ");
    tzset();
    for (const auto& [day, total] : byDay) EXPECT_DOUBLE_EQ(a.revenueByDay.value(day), total) << day.toString().toStdString();
    for (const auto& [hour, total] : byHour) EXPECT_DOUBLE_EQ(a.revenueByHour.value(hour), total) << hour;
}

// A year of sales is walked a week at a time on several threads: whatever
// their number, every figure comes out to its last bit as one thread makes
// it, and what depends on the walk's order (names from the newest sale, keys
// in the order first met) follows the sales newest first.
TEST_F(ReportAnalyticsTest, AYearOnSeveralThreadsAddsUpAsOneThreadDoes) {
    // Costs with cents that a double cannot hold exactly, one product without cost and one with a
    // blank category, so that rounding and both special cases enter the comparison.
    const data::Product products[] = {addProduct(QStringLiteral("Yerba"), 40.1, QStringLiteral("Almacén")),
                                      addProduct(QStringLiteral("Queso"), std::nullopt, QStringLiteral("Fiambres")),
                                      addProduct(QStringLiteral("Pan"), 0.37, QStringLiteral(" ")),
                                      addProduct(QStringLiteral("Vino"), 1234.56, QStringLiteral("Bebidas"))};
    const QString methods[] = {QStringLiteral("Efectivo"), QStringLiteral("Tarjeta Débito"),
                               QStringLiteral("Cuenta Corriente"), QStringLiteral("Transferencia")};
    std::vector<data::Sale> batch;
    // From the previous period's first weeks to this morning, every 53 minutes.
    const Instant first = Instant::fromLocal(2023, 8, 20, 9, 0);
    const int64_t step = 53LL * 60 * 1'000'000;
    // The sales are created oldest first, which makes the last one in `batch` the newest.
    for (int i = 0; first.micros + i * step < may(15, 12).micros; ++i) {
        const data::Product& p = products[i % 4];
        const double qty = i % 9 == 0 ? 0.35 : 1 + i % 3;
        // Rounded to cents, most totals have no exact binary form, so adding them in another order
        // could change the last bits of a sum.
        const double total = std::round((0.1 + i % 97 * 1.07) * qty * 100) / 100;
        data::Sale s = sale(Instant(first.micros + i * step), i % 31 == 0 ? -total : total,
                            {{p.id, p.name, qty, total, i % 5 == 0 ? 10.5 : 21}, {99'999, {}, 1, 0.01}},
                            methods[i % 4]);
        if (i % 6 == 0) {
            s.isFiscal = true;
            s.invoiceLetter = i % 12 == 0 ? QStringLiteral("A") : QStringLiteral("B");
        }
        if (i % 7 == 0) {
            s.clientId = 1 + i % 3;
            // The name carries the sale's number, so one client has many names and the one shown
            // tells which sale the report took it from.
            s.clientName = QStringLiteral("Cliente %1 (%2)").arg(1 + i % 3).arg(i);
        } else if (i % 11 == 0) {
            // Clients known by name alone, without an id.
            s.clientName = QStringLiteral("Paso %1").arg(i % 2);
        }
        if (i % 13 == 0) s.items[0].selectedVariantName = QStringLiteral("Grande");
        s.shippingCost = i % 17 == 0 ? 0.3 : 0;
        s.isDeleted = i % 101 == 0;
        batch.push_back(s);
    }
    // The one sale paid by a means of its own, and the newest of client 2.
    batch.back().paymentMethod = QStringLiteral("Cheque");
    batch.back().clientId = 2;
    batch.back().clientName = QStringLiteral("Cliente dos, hoy");
    db->write([&] { data::sales(*db).putAll(batch); });

    const ReportPeriod year = ReportPeriod::quick(AnalyticsPeriod::thisYear);
    // The last argument sets the number of threads; one thread gives the reference.
    const ReportAnalytics one = computeAnalytics(*db, year, std::nullopt, clock, 1);
    // A sale every 53 minutes since 1 January comes to about 3680, less one in 101 deleted. The
    // check makes sure the comparison runs on a real load and not on an empty period.
    ASSERT_GT(one.salesCount, 3'000);
    // The earlier sales give the previous period data of its own, so growth is compared as well.
    ASSERT_TRUE(one.growth);
    for (size_t threads : {2, 4, 7}) EXPECT_EQ(analyticsFigures(computeAnalytics(*db, year, std::nullopt, clock, threads)), analyticsFigures(one)) << threads;

    // An ASSERT, because the next line reads the fourth entry.
    ASSERT_GT(one.paymentTotals.size(), 3u);
    EXPECT_EQ(one.paymentTotals.entries()[3].first, QStringLiteral("Cheque"));
    // Client 2 has to appear under the name from its newest sale.
    EXPECT_TRUE(findRow(one.clientRanking, QStringLiteral("Cliente dos, hoy")));
}
