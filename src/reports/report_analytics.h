#pragma once

// The analytics of one report period: revenue, cost, waste and profit;
// totals by day, hour, weekday and payment method; vouchers by kind; the
// taxable base and VAT of sales and credit notes, fiscal and internal and by
// rate; profitability by category and product; client and supplier
// rankings; and growth against the previous period of equal length. Built in
// one walk over the period's sales.

#include <QDate>
#include <QHash>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

#include "data/user.h"
#include "platform/core/instant.h"
#include "reports/report_period.h"

namespace bk::reports {

// A map that keeps its keys in the order they were first inserted.
template <class K, class V>
class OrderedMap {
public:
    V& operator[](const K& key) {
        auto it = index_.constFind(key);
        if (it != index_.constEnd()) return entries_[*it].second;
        index_.insert(key, entries_.size());
        entries_.emplace_back(key, V{});
        return entries_.back().second;
    }
    V value(const K& key, V fallback = {}) const {
        auto it = index_.constFind(key);
        return it == index_.constEnd() ? fallback : entries_[*it].second;
    }
    bool contains(const K& key) const { return index_.contains(key); }
    size_t size() const { return entries_.size(); }
    const std::vector<std::pair<K, V>>& entries() const { return entries_; }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

private:
    std::vector<std::pair<K, V>> entries_;
    QHash<K, size_t> index_;
};

struct ProductRankingRow {
    int position = 0;
    int64_t productId = 0;
    QString name;
    double qty = 0;      // signed
    double revenue = 0;  // signed sum of the line subtotals
    double profit = 0;
    double margin = 0;
    bool hasCost = false;
};

struct ClientRankingRow {
    int position = 0;
    QString name;
    int count = 0;
    double total = 0;
};

struct SupplierRankingRow {
    int position = 0;
    QString name;
    int count = 0;
    double total = 0;
};

struct CategoryProfitRow {
    QString name;
    double qty = 0;
    double revenue = 0;
    double cost = 0;
    double profit = 0;
    double margin = 0;
};

struct PeriodGrowth {
    double revenueGrowth = 0;
    double profitGrowth = 0;
};

struct VatRateRow {
    double rate = 0;
    double grossBase = 0;
    double creditNotesBase = 0;
    double netBase = 0;
    double grossVat = 0;
    double creditNotesVat = 0;
    double netVat = 0;
    QString label;
};

// Money in the sales' currency, percentages as plain numbers (12.5 is 12.5 %).
struct ReportAnalytics {
    double revenue = 0;
    double costOfGoods = 0;
    double netProfit = 0;
    double wasteCost = 0;
    int salesCount = 0;
    double averageTicket = 0;
    double marginPercent = 0;
    double markupPercent = 0;
    int productsWithoutCost = 0;
    OrderedMap<QString, double> paymentTotals;
    OrderedMap<QDate, double> revenueByDay;
    OrderedMap<QDate, double> costByDay;
    OrderedMap<QDate, double> profitByDay;
    OrderedMap<int, double> revenueByHour;     // 0 to 23
    OrderedMap<int, double> revenueByWeekday;  // 1 (Monday) to 7
    std::vector<CategoryProfitRow> categoryRows;
    std::optional<PeriodGrowth> growth;
    std::vector<ProductRankingRow> productRanking;
    std::vector<ClientRankingRow> clientRanking;
    std::vector<SupplierRankingRow> supplierRanking;
    double grossSales = 0;
    double creditNotesTotal = 0;
    double netTaxBase = 0;
    double grossTaxBase = 0;
    double creditNotesTaxBase = 0;
    double grossVat = 0;
    double creditNotesVat = 0;
    double netVat = 0;
    double exemptTotal = 0;
    double fiscalGrossVat = 0;
    double fiscalCreditNotesVat = 0;
    double fiscalNetVat = 0;
    double internalGrossVat = 0;
    double internalCreditNotesVat = 0;
    double internalNetVat = 0;
    OrderedMap<QString, int> voucherCounts;
    std::vector<VatRateRow> vatRateRows;
    // The shop's stored VAT condition; a Monotributo or Exento shop owes no
    // VAT debit, so its figures carry none.
    std::optional<QString> shopVatCondition;
};

// "21% — Tasa General" and the other named rates; any other as "19.0%".
QString vatRateLabel(double rate);

// Percent change from `previous` to `current`; from 0: 100 when current is
// above 0, -100 when below (a loss), else 0.
double growthPercent(double current, double previous);

// Whether the sale is a credit note: negative total, or a letter beginning "NC".
bool isReportCreditNote(const data::Sale& sale);

// The analytics of the period for the user (or nobody), read from the store
// on the calling thread. Soft-deleted sales count nowhere; units given back
// for a voucher count neither as sold nor in revenue and cost; each variant
// sold ranks as a product of its own; what vouchers paid is the payment
// means "Voucher". The sales are read and worked on by `threads` threads,
// and every figure comes out the same whatever their number.
ReportAnalytics computeAnalytics(store::Database& db, const ReportPeriod& period,
                                 const std::optional<data::User>& user, const Clock& clock = SystemClock::instance(),
                                 size_t threads = 4);

}  // namespace bk::reports
