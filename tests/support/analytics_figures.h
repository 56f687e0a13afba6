/*
 * Flattens one analytics result into a single string, so that comparing two results is one string
 * comparison. Fields come in a fixed order: scalars, keyed totals in the order of their maps, rows
 * as stored, and growth last. The order of rows in a ranking therefore counts as part of the
 * result.
 */
#pragma once

// Every figure of the analytics as text, numbers to their last bit: two ways of
// working out one period must give the same text.

#include <QStringList>

#include "reports/report_analytics.h"

namespace bk::test {

inline QString analyticsFigures(const reports::ReportAnalytics& a) {
    QStringList out;
    // 17 significant digits tell any two different doubles apart: 0.1 + 0.2 gives
    // 0.30000000000000004 while 0.3 gives 0.29999999999999999.
    const auto n = [&](double v) { out << QString::number(v, 'g', 17); };
    for (double v : {a.revenue, a.costOfGoods, a.netProfit, a.wasteCost, a.averageTicket, a.marginPercent,
                     a.markupPercent, a.grossSales, a.creditNotesTotal, a.netTaxBase, a.grossTaxBase,
                     a.creditNotesTaxBase, a.grossVat, a.creditNotesVat, a.netVat, a.exemptTotal, a.fiscalGrossVat,
                     a.fiscalCreditNotesVat, a.fiscalNetVat, a.internalGrossVat, a.internalCreditNotesVat,
                     a.internalNetVat})
        n(v);
    out << QString::number(a.salesCount) << QString::number(a.productsWithoutCost);
    // Keys are written beside their values, so equal amounts filed under different keys still
    // differ.
    for (const auto& [k, v] : a.paymentTotals) {
        out << k;
        n(v);
    }
    // Pointers spare a copy of each map, which a list of the maps themselves would make.
    for (const auto* days : {&a.revenueByDay, &a.costByDay, &a.profitByDay})
        for (const auto& [k, v] : *days) {
            out << k.toString(Qt::ISODate);
            n(v);
        }
    for (const auto* keyed : {&a.revenueByHour, &a.revenueByWeekday})
        for (const auto& [k, v] : *keyed) {
            out << QString::number(k);
            n(v);
        }
    for (const auto& r : a.categoryRows) {
        out << r.name;
        for (double v : {r.qty, r.revenue, r.cost, r.profit, r.margin}) n(v);
    }
    for (const auto& r : a.productRanking) {
        out << QString::number(r.position) << QString::number(r.productId) << r.name << QString::number(r.hasCost);
        for (double v : {r.qty, r.revenue, r.profit, r.margin}) n(v);
    }
    for (const auto& r : a.clientRanking) {
        out << QString::number(r.position) << r.name << QString::number(r.count);
        n(r.total);
    }
    for (const auto& r : a.supplierRanking) {
        out << QString::number(r.position) << r.name << QString::number(r.count);
        n(r.total);
    }
    for (const auto& [k, v] : a.voucherCounts) out << k << QString::number(v);
    for (const auto& r : a.vatRateRows) {
        out << r.label;
        for (double v : {r.rate, r.grossBase, r.creditNotesBase, r.netBase, r.grossVat, r.creditNotesVat, r.netVat}) n(v);
    }
    // Absent growth adds no field, so it differs from a growth of zero, which adds two.
    if (a.growth) {
        n(a.growth->revenueGrowth);
        n(a.growth->profitGrowth);
    }
    return out.join(QLatin1Char('|'));
}

}  // namespace bk::test
