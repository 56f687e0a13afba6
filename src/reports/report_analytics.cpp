#include "reports/report_analytics.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "data/product.h"
#include "data/purchase_order.h"
#include "data/sale.h"
#include "data/stock_movement.h"

namespace bk::reports {

namespace {

const QString kUncategorised = QStringLiteral("Sin Categoría");
const QString kWastePrefix = QStringLiteral("Merma:");

struct ProductInfo {
    double cost = 0;
    QString category;  // trimmed; "Sin Categoría" when empty
};

struct VatBucket {
    double grossBase = 0, creditNotesBase = 0, grossVat = 0, creditNotesVat = 0;
};

struct ProductSums {
    int64_t productId = 0;
    QString name;
    bool hasCost = false;
    double qty = 0, revenue = 0, cost = 0;
};

struct CategorySums {
    double qty = 0, revenue = 0, cost = 0;
};

// Local day and hour of instants, worked out once per quarter hour of UTC
// time: every time zone's offset is a whole number of quarter hours, and a
// year of sales meets a few thousand of them.
class LocalTimes {
public:
    std::pair<QDate, int> of(Instant moment) {
        constexpr int64_t kQuarter = 15LL * 60 * 1'000'000;
        const int64_t slot = moment.micros >= 0 ? moment.micros / kQuarter : (moment.micros + 1) / kQuarter - 1;
        auto it = cache_.find(slot);
        if (it != cache_.end()) return it->second;
        const QDateTime local = moment.toLocal();
        return cache_.emplace(slot, std::make_pair(local.date(), local.time().hour())).first->second;
    }

private:
    std::unordered_map<int64_t, std::pair<QDate, int>> cache_;
};

// What is read after the walk: waste, suppliers and the previous period.
struct AfterWalk {
    double wasteCost = 0;
    std::vector<SupplierRankingRow> suppliers;
    struct Sums {
        double revenue = 0, cost = 0;
    };
    std::optional<Sums> previous;  // the previous period's, when it could be read
};

double percentOf(double part, double whole) { return whole > 0 ? part / whole * 100 : 0; }

QString voucherKind(const data::Sale& sale, bool creditNote) {
    if (!sale.isFiscal) return creditNote ? QStringLiteral("Nota de Crédito X") : QStringLiteral("Comprobante X");
    const QString letter = sale.invoiceLetter.value_or(QStringLiteral("B"));
    if (!creditNote && !letter.startsWith(QStringLiteral("NC"))) return QStringLiteral("Factura ") + letter;
    QString stripped = letter;
    stripped.remove(QStringLiteral("NC-"));
    stripped.remove(QStringLiteral("NC"));
    return QStringLiteral("Nota de Crédito ") + stripped;
}

template <class Row>
void rankByTotal(std::vector<Row>& rows) {
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.total > b.total; });
    for (size_t i = 0; i < rows.size(); ++i) rows[i].position = int(i + 1);
}

}  // namespace

QString vatRateLabel(double rate) {
    if (rate == 0) return QStringLiteral("Exento / No Gravado");
    if (rate == 21) return QStringLiteral("21% — Tasa General");
    if (rate == 10.5) return QStringLiteral("10.5% — Tasa Reducida");
    if (rate == 27) return QStringLiteral("27% — Servicios/Energía");
    if (rate == 5) return QStringLiteral("5% — Especial");
    if (rate == 2.5) return QStringLiteral("2.5% — Especial Reducida");
    return QString::number(rate, 'f', 1) + QLatin1Char('%');
}

double growthPercent(double current, double previous) {
    if (previous != 0) return (current - previous) / std::fabs(previous) * 100;
    return current > 0 ? 100 : 0;
}

bool isReportCreditNote(const data::Sale& sale) {
    return sale.total < 0 || (sale.invoiceLetter && sale.invoiceLetter->startsWith(QStringLiteral("NC")));
}

ReportAnalytics computeAnalytics(store::Database& db, const ReportPeriod& period,
                                 const std::optional<data::User>& user, const Clock& clock) {
    const QDate firstDay = periodFirstDay(period, clock);
    const QDate lastDay = periodLastDay(period, clock);
    const Instant start = Instant::startOfLocalDay(firstDay);
    const Instant end = Instant::endOfLocalDay(lastDay);

    // 1. The period's live sales the user may see, newest first.
    std::vector<data::Sale> sales = data::salesOfPeriod(db, firstDay, lastDay).findAll();
    std::erase_if(sales, [&](const data::Sale& s) { return s.isDeleted || !saleVisibleToUser(s, user); });

    // 2. Every product, deleted ones too, by id.
    std::unordered_map<int64_t, ProductInfo> products;
    {
        const std::vector<data::Product> all = data::products(db).query().findAll();
        products.reserve(all.size());
        for (const data::Product& p : all) {
            QString category = p.category ? p.category->trimmed() : QString();
            if (category.isEmpty()) category = kUncategorised;
            products.emplace(p.id, ProductInfo{p.costPrice.value_or(0), std::move(category)});
        }
    }
    auto infoOf = [&](const std::optional<int64_t>& id) -> const ProductInfo* {
        if (!id) return nullptr;
        auto it = products.find(*id);
        return it == products.end() ? nullptr : &it->second;
    };

    // 3. Seeds.
    ReportAnalytics a;
    for (const char* kind : {"Factura A", "Factura B", "Factura C", "Factura M", "Nota de Crédito A",
                             "Nota de Crédito B", "Nota de Crédito C", "Nota de Crédito M", "Comprobante X",
                             "Nota de Crédito X"})
        a.voucherCounts[QString::fromUtf8(kind)] = 0;
    for (const char* method : {"Efectivo", "Tarjeta / Transferencia", "Cuenta Corriente"})
        a.paymentTotals[QString::fromUtf8(method)] = 0;
    for (int h = 0; h < 24; ++h) a.revenueByHour[h] = 0;
    for (int d = 1; d <= 7; ++d) a.revenueByWeekday[d] = 0;

    // The reads of steps 14, 15 and 17 wait for the store while this thread
    // walks the sales.
    std::future<AfterWalk> reads = std::async(std::launch::async, [&db, &products, &user, start, end] {
        AfterWalk out;
        // 14. Waste.
        for (const data::StockMovement& m : data::dateBetween(data::stockMovements(db).query(), start, end).findAll()) {
            if (!m.description.startsWith(kWastePrefix)) continue;
            auto it = products.find(m.productId);
            out.wasteCost += (it == products.end() ? 0 : it->second.cost) * std::fabs(m.quantityChange);
        }
        // 15. Suppliers.
        OrderedMap<int64_t, SupplierRankingRow> suppliers;
        for (const data::PurchaseOrder& o : data::dateBetween(data::purchaseOrders(db).query(), start, end).findAll()) {
            if (!suppliers.contains(o.supplierId)) suppliers[o.supplierId].name = o.supplierName;
            SupplierRankingRow& row = suppliers[o.supplierId];
            row.count += 1;
            row.total += o.total;
        }
        for (const auto& [id, row] : suppliers) out.suppliers.push_back(row);
        rankByTotal(out.suppliers);
        // 17. The same number of whole days just before; a failure here
        // only leaves the growth out.
        try {
            const int64_t length = end.micros - start.micros + 1;
            double revenue = 0, cost = 0;
            for (const data::Sale& s :
                 data::dateBetween(data::sales(db).query(), Instant(start.micros - length), Instant(start.micros - 1))
                     .findAll()) {
                if (s.isDeleted || !saleVisibleToUser(s, user)) continue;
                revenue += s.total;
                for (const data::SaleItem& item : s.items) {
                    auto it = item.productId ? products.find(*item.productId) : products.end();
                    double qty = item.quantity.value_or(0);
                    if (s.total < 0) qty = -std::fabs(qty);
                    cost += (it == products.end() ? 0 : it->second.cost) * qty;
                }
            }
            out.previous = AfterWalk::Sums{revenue, cost};
        } catch (const std::exception&) {
        }
        return out;
    });

    double extraCosts = 0;
    std::map<double, VatBucket, std::greater<double>> vat;
    OrderedMap<QString, ClientRankingRow> clients;
    OrderedMap<QString, CategorySums> categories;
    std::vector<ProductSums> productRows;
    std::unordered_map<int64_t, size_t> productIndex;
    std::unordered_set<int64_t> withoutCost;
    LocalTimes localTimes;

    // 4. One walk over the sales.
    for (const data::Sale& s : sales) {
        const double total = s.total;
        // 6.
        const bool creditNote = isReportCreditNote(s);
        // 7.
        a.revenue += total;
        extraCosts += s.marketplaceCommission.value_or(0) + s.shippingCost.value_or(0);
        a.paymentTotals[s.paymentMethod] += total;
        // 8.
        a.voucherCounts[voucherKind(s, creditNote)] += 1;
        // 9.
        const double amount = std::fabs(total);
        double base, tax, exempt;
        if (!s.vatAmount || !s.netAmount) {
            base = amount / 1.21;
            tax = amount - base;
            exempt = 0;
        } else {
            base = std::fabs(*s.netAmount);
            tax = std::fabs(*s.vatAmount);
            exempt = std::fabs(s.exemptAmount.value_or(0));
        }
        if (creditNote) {
            a.creditNotesTotal += amount;
            a.creditNotesTaxBase += base;
            a.creditNotesVat += tax;
            (s.isFiscal ? a.fiscalCreditNotesVat : a.internalCreditNotesVat) += tax;
        } else {
            a.grossSales += amount;
            a.grossTaxBase += base;
            a.grossVat += tax;
            a.exemptTotal += exempt;
            (s.isFiscal ? a.fiscalGrossVat : a.internalGrossVat) += tax;
        }
        // 10.
        auto addToRate = [&](double rate, double itemBase, double itemVat) {
            VatBucket& bucket = vat[rate];
            if (creditNote) {
                bucket.creditNotesBase += itemBase;
                bucket.creditNotesVat += itemVat;
            } else {
                bucket.grossBase += itemBase;
                bucket.grossVat += itemVat;
            }
        };
        if (s.items.empty()) {
            addToRate(21, base, tax);
        } else {
            for (const data::SaleItem& item : s.items) {
                const double rate = item.vatRate.value_or(21);
                const double subtotal = item.subtotal.value_or(0);
                const double itemBase = std::fabs(item.netAmount ? *item.netAmount : subtotal / (1 + rate / 100));
                const double itemVat = std::fabs(item.vatAmount ? *item.vatAmount : std::fabs(subtotal) - itemBase);
                addToRate(rate, itemBase, itemVat);
            }
        }
        // 11.
        const auto [day, hour] = localTimes.of(s.date);
        a.revenueByDay[day] += total;
        a.revenueByHour[hour] += total;
        a.revenueByWeekday[day.dayOfWeek()] += total;
        // 12.
        const QString clientKey = s.clientId ? QString::number(*s.clientId)
                                             : QStringLiteral("CF_") + s.clientName.value_or(QStringLiteral("Consumidor Final"));
        if (!clients.contains(clientKey))
            clients[clientKey].name = s.clientName.value_or(QStringLiteral("Consumidor Final"));
        ClientRankingRow& client = clients[clientKey];
        client.count += 1;
        client.total += total;
        // 13.
        double saleCost = 0;
        for (const data::SaleItem& item : s.items) {
            const ProductInfo* info = infoOf(item.productId);
            const double cost = info ? info->cost : 0;
            const int64_t productId = item.productId.value_or(0);
            if (!(cost > 0)) withoutCost.insert(productId);
            double qty = item.quantity.value_or(0);
            double subtotal = item.subtotal.value_or(0);
            if (total < 0) {
                qty = -std::fabs(qty);
                subtotal = -std::fabs(subtotal);
            }
            const double lineCost = cost * qty;
            CategorySums& category = categories[info ? info->category : kUncategorised];
            category.qty += qty;
            category.revenue += subtotal;
            category.cost += lineCost;
            auto [it, inserted] = productIndex.try_emplace(productId, productRows.size());
            if (inserted) {
                ProductSums fresh;
                fresh.productId = productId;
                fresh.name = item.productName.value_or(QStringLiteral("Producto #") + QString::number(productId));
                fresh.hasCost = cost > 0;
                productRows.push_back(std::move(fresh));
            }
            ProductSums& product = productRows[it->second];
            product.qty += qty;
            product.revenue += subtotal;
            product.cost += lineCost;
            saleCost += lineCost;
            a.costOfGoods += lineCost;
        }
        a.costByDay[day] += saleCost;
        a.profitByDay[day] += total - saleCost;
    }

    // 14 and 15: waste and suppliers, read while the walk runs.
    const AfterWalk after = reads.get();
    a.wasteCost = after.wasteCost;
    a.supplierRanking = after.suppliers;

    // 16. Totals.
    a.salesCount = int(sales.size());
    const double grossProfit = a.revenue - a.costOfGoods;
    a.marginPercent = percentOf(grossProfit, a.revenue);
    a.markupPercent = a.costOfGoods > 0 ? grossProfit / a.costOfGoods * 100 : 0;
    a.averageTicket = a.salesCount > 0 ? a.revenue / a.salesCount : 0;
    a.netProfit = grossProfit - a.wasteCost - extraCosts;
    a.productsWithoutCost = int(withoutCost.size());
    a.netTaxBase = a.grossTaxBase - a.creditNotesTaxBase;
    a.netVat = a.grossVat - a.creditNotesVat;
    a.fiscalNetVat = a.fiscalGrossVat - a.fiscalCreditNotesVat;
    a.internalNetVat = a.internalGrossVat - a.internalCreditNotesVat;

    // 17. Growth against the previous period.
    if (after.previous)
        a.growth = PeriodGrowth{growthPercent(a.revenue, after.previous->revenue),
                                growthPercent(grossProfit, after.previous->revenue - after.previous->cost)};

    // 18. Lists.
    for (const auto& [name, sums] : categories) {
        const double profit = sums.revenue - sums.cost;
        a.categoryRows.push_back({name, sums.qty, sums.revenue, sums.cost, profit, percentOf(profit, sums.revenue)});
    }
    std::stable_sort(a.categoryRows.begin(), a.categoryRows.end(),
                     [](const CategoryProfitRow& x, const CategoryProfitRow& y) { return x.revenue > y.revenue; });

    a.productRanking.reserve(productRows.size());
    for (ProductSums& p : productRows) {
        const double profit = p.revenue - p.cost;
        a.productRanking.push_back(
            {0, p.productId, std::move(p.name), p.qty, p.revenue, profit, percentOf(profit, p.revenue), p.hasCost});
    }
    std::stable_sort(a.productRanking.begin(), a.productRanking.end(),
                     [](const ProductRankingRow& x, const ProductRankingRow& y) { return x.revenue > y.revenue; });
    for (size_t i = 0; i < a.productRanking.size(); ++i) a.productRanking[i].position = int(i + 1);

    for (const auto& [key, row] : clients) a.clientRanking.push_back(row);
    rankByTotal(a.clientRanking);

    for (const auto& [rate, b] : vat)
        a.vatRateRows.push_back({rate, b.grossBase, b.creditNotesBase, b.grossBase - b.creditNotesBase, b.grossVat,
                                 b.creditNotesVat, b.grossVat - b.creditNotesVat, vatRateLabel(rate)});
    return a;
}

}  // namespace bk::reports
