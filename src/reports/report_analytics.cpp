#include "reports/report_analytics.h"

#include "sales/sale_amounts.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <limits>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "data/business_profile.h"
#include "data/product.h"
#include "data/purchase_order.h"
#include "data/sale.h"
#include "data/sale_slices.h"
#include "data/stock_movement.h"
#include "data/voucher.h"
#include "platform/core/money.h"
#include "platform/core/parallel.h"
#include "platform/core/numbers.h"
#include "sales/payment_means.h"

namespace bk::reports {

namespace {

const QString kUncategorised = QStringLiteral("Sin Categoría");
const QString kWastePrefix = QStringLiteral("Merma:");
// The first text after every one that begins "Merma:" (";" follows ":").
const QString kWasteUpperBound = QStringLiteral("Merma;");
const QString kWalkIn = QStringLiteral("Consumidor Final");
// The payment method a sale paid wholly by store-credit vouchers stores, and
// the means the split files every voucher part under.
const QString& kVoucherMeans = sales::kVoucherMethod;

constexpr size_t kNoSlot = size_t(-1);

struct ProductInfo {
    double cost = 0;
    QString category;  // trimmed; "Sin Categoría" when empty
    // Where the walk keeps this product's sums, found on its first line.
    size_t categorySlot = kNoSlot;
    size_t rankingSlot = kNoSlot;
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

// Insertion-ordered rows under keys, kept apart from the keys so a row is
// reached by its slot once its key was looked up.
template <class K, class Row>
struct SlotTable {
    std::vector<std::pair<K, Row>> rows;
    QHash<K, size_t> index;
    size_t slotOf(const K& key) {
        auto it = index.constFind(key);
        if (it != index.constEnd()) return *it;
        index.insert(key, rows.size());
        rows.emplace_back(key, Row{});
        return rows.size() - 1;
    }
};

// The only properties the analytics read of a sale and its lines: a year
// of sales decodes in a fraction of the time.
const store::Projection& periodSalesProjection() {
    static const store::Projection projection =
        store::Projection()
            .only(data::Sale::schema(), {"appliedVouchersAmount", "clientId", "clientName", "date", "exemptAmount", "hasPartialReturn",
                                         "invoiceDate", "invoiceLetter", "invoiceType", "isDeleted", "isFiscal",
                                         "items", "marketplaceCommission", "netAmount", "paymentMethod", "sellerId",
                                         "shippingCost", "total", "vatAmount"})
            .only(data::SaleItem::schema(),
                  {"cancelledQuantity", "discountAmount", "netAmount", "productId", "productName", "quantity", "returnedQuantity",
                   "selectedVariantName", "selectedVariantSku", "selectedVariantSyncId", "subtotal", "vatAmount",
                   "vatRate"});
    return projection;
}

const store::Projection& previousSalesProjection() {
    static const store::Projection projection = store::Projection()
                                                    .only(data::Sale::schema(), {"hasPartialReturn", "invoiceLetter", "isDeleted", "items", "sellerId", "total"})
                                                    .only(data::SaleItem::schema(), {"cancelledQuantity", "discountAmount", "productId", "quantity",
                                                                                     "returnedQuantity", "subtotal"});
    return projection;
}

// Local day and hour of instants. The zone's offset is looked up once per
// six hours of UTC time and, when it is the same at both ends of that
// window, used for all of it (asking the system per sale costs a time-zone
// read each time); a window holding a clock change is worked out per
// quarter hour, since every zone's offset is a whole number of them.
class LocalTimes {
public:
    std::pair<QDate, int> of(Instant moment) {
        constexpr int64_t kWindow = 6LL * 3600 * 1'000'000;
        const int64_t window = floorDiv(moment.micros, kWindow);
        if (window != window_) {
            window_ = window;
            const int o1 = Instant(window * kWindow).toLocal().offsetFromUtc();
            const int o2 = Instant((window + 1) * kWindow - 1).toLocal().offsetFromUtc();
            steady_ = o1 == o2;
            offsetMicros_ = int64_t(o1) * 1'000'000;
        }
        if (!steady_) return byQuarter(moment);
        constexpr int64_t kDay = 24LL * 3600 * 1'000'000;
        const int64_t local = moment.micros + offsetMicros_;
        const int64_t day = floorDiv(local, kDay);
        constexpr int64_t kUnixEpochJulianDay = 2440588;
        return {QDate::fromJulianDay(day + kUnixEpochJulianDay), int((local - day * kDay) / (3600LL * 1'000'000))};
    }

private:
    static int64_t floorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : (a + 1) / b - 1; }

    std::pair<QDate, int> byQuarter(Instant moment) {
        constexpr int64_t kQuarter = 15LL * 60 * 1'000'000;
        const int64_t slot = floorDiv(moment.micros, kQuarter);
        auto it = cache_.find(slot);
        if (it == cache_.end()) {
            const QDateTime local = moment.toLocal();
            it = cache_.emplace(slot, std::make_pair(local.date(), local.time().hour())).first;
        }
        return it->second;
    }

    std::unordered_map<int64_t, std::pair<QDate, int>> cache_;
    int64_t window_ = std::numeric_limits<int64_t>::min();
    bool steady_ = false;
    int64_t offsetMicros_ = 0;
};

// What is read while the walk runs: waste, suppliers and the vouchers
// given for returns.
struct AfterWalk {
    double wasteCost = 0;
    // What the vouchers issued for each sale were worth, by the sale's id.
    std::unordered_map<int64_t, double> vouchersForSale;
    std::vector<SupplierRankingRow> suppliers;
};

// The previous period's revenue and cost of goods.
struct PeriodSums {
    double revenue = 0, cost = 0;
};

// 9 and 10 for one voucher: its amounts, and what goes to each VAT rate.
struct RateFacts {
    double rate = 0, base = 0, vat = 0;
};
struct VoucherFacts {
    double amount = 0, base = 0, tax = 0, exempt = 0;
    size_t firstRate = 0, rateCount = 0;  // in the rates they were added to
};

// What one line of a sale comes to, and one sale.
struct LineFacts {
    const data::SaleItem* item = nullptr;
    int64_t productId = 0;
    double qty = 0, subtotal = 0;
    QString variant;
};
struct SaleFacts {
    const data::Sale* sale = nullptr;
    bool creditNote = false;
    double returned = 0, total = 0, extra = 0, byVouchers = 0;
    bool filed = false;  // its voucher is dated in the period
    VoucherFacts voucher;
    QDate day;
    int hour = 0;
    size_t firstLine = 0, lineCount = 0;
};
// A week of the period's live sales the user may see, in the walk's order.
struct WeekFacts {
    std::vector<data::Sale> sales;  // what the facts point into
    std::vector<SaleFacts> facts;
    std::vector<LineFacts> lines;
    std::vector<RateFacts> rates;
};

double percentOf(double part, double whole) { return whole > 0 ? part / whole * 100 : 0; }

// Whether some units of a sale's lines were given back at the counter (an
// exchange marks the sale partly returned). Only those leave the sale: the
// units an annulment took are taken back by its credit note, once.
bool givenBackForVoucher(const data::Sale& sale, bool creditNote) { return !creditNote && sale.hasPartialReturn; }

// What the units given back of a sale's lines had cost the buyer. Credit
// notes carry what they take back in their own lines.
double returnedValue(const data::Sale& sale, bool creditNote) {
    if (!givenBackForVoucher(sale, creditNote)) return 0;
    return sales::exchangedUnitsValue(sale).amount();
}

// The units and subtotal of a line that the buyer kept (all of them on a
// credit note, signed negative there).
struct KeptLine {
    double qty = 0, subtotal = 0;
};
KeptLine keptLine(const data::Sale& sale, const data::SaleItem& item, bool negative, bool givenBack) {
    double qty = item.quantity.value_or(0);
    double subtotal = item.subtotal.value_or(0);
    if (givenBack && qty > 0) {
        if (const double back = data::unitsReturnedByExchange(sale, item); back > 0) {
            subtotal -= subtotal * (back / qty);
            qty -= back;
        }
    }
    if (negative) return {-std::fabs(qty), -std::fabs(subtotal)};
    return {qty, subtotal};
}

// The part of a sale's total its store-credit vouchers paid, signed as the total.
double voucherPart(const data::Sale& sale) { return sales::paymentSplit(sale).vouchers(); }

// A sold variant ranks apart from the product's other variants, by its
// identity; lines from before variants had one by their SKU (the identity
// such a variant has), then by the variant's name.
QString variantKey(const data::SaleItem& item) {
    if (item.selectedVariantSyncId && !item.selectedVariantSyncId->isEmpty()) return *item.selectedVariantSyncId;
    if (item.selectedVariantSku && !item.selectedVariantSku->isEmpty())
        return data::legacyVariantIdentity(*item.selectedVariantSku);
    const QString name = item.selectedVariantName.value_or(QString());
    return name.isEmpty() ? name : QStringLiteral("name:") + name;
}

// The ranking's name of a line: its product name, which names the variant
// sold ("Gaseosa (Zero)"); lines stored with the bare product name get the
// variant added.
QString rankingName(const data::SaleItem& item, int64_t productId) {
    QString name = item.productName.value_or(QStringLiteral("Producto #") + QString::number(productId));
    const QString variant = item.selectedVariantName.value_or(QString()).trimmed();
    if (!variant.isEmpty() && !name.contains(QLatin1Char('(') + variant + QLatin1Char(')')))
        name += QStringLiteral(" (") + variant + QLatin1Char(')');
    return name;
}

QString voucherKind(const data::Sale& sale, bool creditNote) {
    if (!sale.isFiscal) return creditNote ? QStringLiteral("Nota de Crédito X") : QStringLiteral("Comprobante X");
    const QString letter = sale.invoiceLetter.value_or(QStringLiteral("B"));
    if (!creditNote && !letter.startsWith(QStringLiteral("NC"))) return QStringLiteral("Factura ") + letter;
    QString stripped = letter;
    stripped.remove(QStringLiteral("NC-"));
    stripped.remove(QStringLiteral("NC"));
    return QStringLiteral("Nota de Crédito ") + stripped;
}

// 9 and 10 for one voucher; its rates are added to `rates`.
VoucherFacts voucherFacts(const data::Sale& s, const std::optional<QString>& shopVatCondition,
                          std::vector<RateFacts>& rates) {
    VoucherFacts v;
    v.firstRate = rates.size();
    v.amount = std::fabs(s.total);
    const bool withoutVat = !sales::documentShowsVat(s, shopVatCondition);
    if (withoutVat) {
        // Class C, or a receipt of a shop that charges no VAT: its whole
        // amount is net and it owes no VAT debit.
        v.base = v.amount;
        v.tax = 0;
        v.exempt = 0;
    } else if (!s.vatAmount || !s.netAmount) {
        // Old records stored without their net or VAT (cancellations split
        // their lines at each line's rate; without lines, 21 %), in the
        // cents the IVA book takes for them.
        const sales::SaleSums sums = sales::saleSums(s, shopVatCondition);
        v.base = sums.net.amount();
        v.tax = sums.vat.amount();
        v.exempt = sums.exempt.amount();
    } else {
        v.base = std::fabs(*s.netAmount);
        v.tax = std::fabs(*s.vatAmount);
        v.exempt = std::fabs(s.exemptAmount.value_or(0));
    }
    if (withoutVat) {
        // Taxed at no rate: no row of the rate table.
    } else if (s.items.empty()) {
        // A sale stored without lines: its amounts as read above.
        rates.push_back({21, v.base, v.tax});
        if (v.exempt != 0) rates.push_back({0, v.exempt, 0});
    } else {
        // What each line was paid, split at its rate (exempt lines and the
        // sale's exempt no line carries under 0): what the agency was told.
        for (const auto& [rate, parts] : sales::saleRateTable(s))
            rates.push_back({rate, parts.base.abs().amount(), parts.vat.abs().amount()});
    }
    v.rateCount = rates.size() - v.firstRate;
    return v;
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
    return percentText(rate, 1);
}

double growthPercent(double current, double previous) {
    if (previous != 0) return (current - previous) / std::fabs(previous) * 100;
    // From nothing to a loss is a fall, never a growth of 0.
    return current > 0 ? 100 : current < 0 ? -100 : 0;
}

bool isReportCreditNote(const data::Sale& sale) {
    return sale.total < 0 || (sale.invoiceLetter && sale.invoiceLetter->startsWith(QStringLiteral("NC")));
}

ReportAnalytics computeAnalytics(store::Database& db, const ReportPeriod& period,
                                 const std::optional<data::User>& user, const Clock& clock, size_t threads) {
    const QDate firstDay = periodFirstDay(period, clock);
    const QDate lastDay = periodLastDay(period, clock);
    const Instant start = Instant::startOfLocalDay(firstDay);
    const Instant end = Instant::endOfLocalDay(lastDay);

    // 2. Every product, deleted ones too, by id; read while the first days
    // of sales are, and first looked at when they are summed.
    std::unordered_map<int64_t, ProductInfo> products;
    const std::shared_future<void> productsRead = std::async(std::launch::async, [&db, &products] {
        const std::vector<data::Product> all =
            data::products(db).query().findAll(store::Projection().only(data::Product::schema(), {"category", "costPrice"}));
        products.reserve(all.size());
        for (const data::Product& p : all) {
            QString category = p.category ? p.category->trimmed() : QString();
            if (category.isEmpty()) category = kUncategorised;
            products.emplace(p.id, ProductInfo{p.costPrice.value_or(0), std::move(category)});
        }
    }).share();

    // 3. Seeds.
    ReportAnalytics a;
    if (const auto profile = data::businessProfiles(db).query().findFirst()) a.shopVatCondition = profile->vatCondition;
    for (const char* kind : {"Factura A", "Factura B", "Factura C", "Factura M", "Nota de Crédito A",
                             "Nota de Crédito B", "Nota de Crédito C", "Nota de Crédito M", "Comprobante X",
                             "Nota de Crédito X"})
        a.voucherCounts[QString::fromUtf8(kind)] = 0;
    for (const QString& method : {sales::kCashMethod, QStringLiteral("Tarjeta / Transferencia"), sales::kCurrentAccountMethod})
        a.paymentTotals[method] = 0;
    for (int h = 0; h < 24; ++h) a.revenueByHour[h] = 0;
    for (int d = 1; d <= 7; ++d) a.revenueByWeekday[d] = 0;

    // The reads of steps 14 and 15 and of the vouchers wait for the store
    // while this thread walks the sales.
    std::future<AfterWalk> reads = std::async(std::launch::async, [&db, &products, productsRead, start, end] {
        AfterWalk out;
        // 14. Waste: only the movements whose reason begins "Merma:" (case
        // as written) are read, and only their product and quantity.
        const auto waste =
            data::dateBetween(data::stockMovements(db).query(), start, end)
                .filter(store::QueryCondition::between(QStringLiteral("description"), kWastePrefix, kWasteUpperBound,
                                                       true, false))
                .findAll(store::Projection().only(data::StockMovement::schema(), {"productId", "quantityChange"}));
        productsRead.get();
        for (const data::StockMovement& m : waste) {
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
        // Vouchers: what each sale's returns were given back as store credit.
        for (const data::Voucher& v : data::vouchers(db).query().findAll(
                 store::Projection().only(data::Voucher::schema(), {"amount", "isDeleted", "saleIdOrigin"})))
            if (!v.isDeleted && v.saleIdOrigin) out.vouchersForSale[*v.saleIdOrigin] += std::fabs(v.amount);
        return out;
    });

    double extraCosts = 0;
    std::map<double, VatBucket, std::greater<double>> vat;
    // Clients in the order first met: by id, or "CF_" and the name typed.
    std::vector<ClientRankingRow> clients;
    std::unordered_map<int64_t, size_t> clientSlots;
    QHash<QString, size_t> walkInSlots;
    SlotTable<QString, CategorySums> categories;
    std::vector<ProductSums> productRows;
    std::unordered_map<int64_t, size_t> productIndex;  // lines of products no longer stored
    QHash<QPair<qint64, QString>, size_t> variantIndex;  // lines of a variant, by product and variant
    double paidByVouchers = 0;
    // Sales with units given back: their id, payment method and returned value.
    struct Returned {
        int64_t saleId;
        QString method;
        double value;
    };
    std::vector<Returned> returns;
    std::unordered_set<int64_t> withoutCost;
    size_t uncategorised = kNoSlot;

    // The sales come by date, so consecutive ones mostly share their day,
    // payment method and kind of voucher: those sums are looked up again
    // only when the key changes (a lookup can add a key and move the rest).
    QDate currentDay;
    double *dayRevenue = nullptr, *dayCost = nullptr, *dayProfit = nullptr;
    QString currentMethod;
    double* methodTotal = nullptr;
    struct KindKey {
        bool fiscal = false, creditNote = false;
        std::optional<QString> letter;
        bool operator==(const KindKey&) const = default;
    };
    std::optional<KindKey> currentKind;
    int* kindCount = nullptr;

    // 8 to 10: the voucher counts and the fiscal figures, filed by the
    // voucher's date (the agency's date of a sale invoiced later).
    const auto fileVoucher = [&](const data::Sale& s, bool creditNote, const VoucherFacts& v, const RateFacts* rates) {
        // 8.
        const KindKey kindKey{s.isFiscal, creditNote, s.invoiceLetter};
        if (!currentKind || !(*currentKind == kindKey)) {
            currentKind = kindKey;
            kindCount = &a.voucherCounts[voucherKind(s, creditNote)];
        }
        *kindCount += 1;
        // 9.
        if (creditNote) {
            a.creditNotesTotal += v.amount;
            a.creditNotesTaxBase += v.base;
            a.creditNotesVat += v.tax;
            (s.isFiscal ? a.fiscalCreditNotesVat : a.internalCreditNotesVat) += v.tax;
        } else {
            a.grossSales += v.amount;
            a.grossTaxBase += v.base;
            a.grossVat += v.tax;
            a.exemptTotal += v.exempt;
            (s.isFiscal ? a.fiscalGrossVat : a.internalGrossVat) += v.tax;
        }
        // 10.
        for (size_t r = 0; r < v.rateCount; ++r) {
            VatBucket& bucket = vat[rates[r].rate];
            if (creditNote) {
                bucket.creditNotesBase += rates[r].base;
                bucket.creditNotesVat += rates[r].vat;
            } else {
                bucket.grossBase += rates[r].base;
                bucket.grossVat += rates[r].vat;
            }
        }
    };
    const auto inPeriod = [start, end](Instant moment) { return moment.micros >= start.micros && moment.micros <= end.micros; };

    // 1 and 4. One walk over the period's live sales the user may see,
    // newest first, read a week at a time. What each sale comes to on its
    // own is worked out on the walk's threads, several weeks at once; the
    // sums are then made here one sale after the other in the walk's order,
    // so every figure adds up exactly as one walk does.
    const std::optional<QString> shopVat = a.shopVatCondition;
    const auto prepareWeek = [&user, &inPeriod, shopVat](std::vector<data::Sale>&& sales) {
        WeekFacts week;
        week.sales = std::move(sales);
        LocalTimes localTimes;
        for (const data::Sale& s : week.sales) {
            if (s.isDeleted || !saleVisibleToUser(s, user)) continue;
            SaleFacts f;
            f.sale = &s;
            // 6.
            f.creditNote = isReportCreditNote(s);
            // What the buyer kept: units given back for a voucher count nowhere.
            const bool givenBack = givenBackForVoucher(s, f.creditNote);
            f.returned = returnedValue(s, f.creditNote);
            f.total = s.total - f.returned;
            // 7.
            f.extra = s.marketplaceCommission.value_or(0) + s.shippingCost.value_or(0);
            f.byVouchers = voucherPart(s);
            f.filed = inPeriod(data::voucherDate(s));
            if (f.filed) f.voucher = voucherFacts(s, shopVat, week.rates);
            // 11.
            std::tie(f.day, f.hour) = localTimes.of(s.date);
            // 13.
            f.firstLine = week.lines.size();
            for (const data::SaleItem& item : s.items) {
                LineFacts line;
                line.item = &item;
                line.productId = item.productId.value_or(0);
                const KeptLine kept = keptLine(s, item, s.total < 0, givenBack);
                line.qty = kept.qty;
                line.subtotal = kept.subtotal;
                line.variant = variantKey(item);
                week.lines.push_back(std::move(line));
            }
            f.lineCount = week.lines.size() - f.firstLine;
            week.facts.push_back(std::move(f));
        }
        return week;
    };

    int salesCount = 0;
    const auto sumWeek = [&](WeekFacts& week) {
        productsRead.get();
        for (const SaleFacts& f : week.facts) {
            const data::Sale& s = *f.sale;
            ++salesCount;
            const double total = f.total;
            // 7.
            a.revenue += total;
            extraCosts += f.extra;
            if (!methodTotal || s.paymentMethod != currentMethod) {
                currentMethod = s.paymentMethod;
                methodTotal = &a.paymentTotals[currentMethod];
            }
            // Vouchers are a means of their own: the method stored holds the rest.
            *methodTotal += s.total - f.byVouchers;
            paidByVouchers += f.byVouchers;
            if (f.returned != 0) returns.push_back({s.id, s.paymentMethod, f.returned});
            if (f.filed) fileVoucher(s, f.creditNote, f.voucher, week.rates.data() + f.voucher.firstRate);
            // 11.
            const QDate day = f.day;
            if (!dayRevenue || day != currentDay) {
                currentDay = day;
                dayRevenue = &a.revenueByDay[day];
                dayCost = &a.costByDay[day];
                dayProfit = &a.profitByDay[day];
            }
            *dayRevenue += total;
            a.revenueByHour[f.hour] += total;
            a.revenueByWeekday[day.dayOfWeek()] += total;
            // 12.
            size_t clientSlot;
            if (s.clientId) {
                auto [it, inserted] = clientSlots.try_emplace(*s.clientId, clients.size());
                if (inserted) clients.push_back({0, s.clientName.value_or(kWalkIn), 0, 0});
                clientSlot = it->second;
            } else {
                const QString& name = s.clientName ? *s.clientName : kWalkIn;
                auto found = walkInSlots.constFind(name);
                if (found == walkInSlots.constEnd()) {
                    found = walkInSlots.insert(name, clients.size());
                    clients.push_back({0, name, 0, 0});
                }
                clientSlot = *found;
            }
            ClientRankingRow& client = clients[clientSlot];
            client.count += 1;
            client.total += total;
            // 13.
            double saleCost = 0;
            for (size_t l = f.firstLine; l < f.firstLine + f.lineCount; ++l) {
                const LineFacts& line = week.lines[l];
                ProductInfo* info = nullptr;
                if (line.item->productId) {
                    const auto it = products.find(*line.item->productId);
                    if (it != products.end()) info = &it->second;
                }
                const double cost = info ? info->cost : 0;
                const int64_t productId = line.productId;
                if (!(cost > 0)) withoutCost.insert(productId);
                const double lineCost = cost * line.qty;
                size_t& categorySlot = info ? info->categorySlot : uncategorised;
                if (categorySlot == kNoSlot) categorySlot = categories.slotOf(info ? info->category : kUncategorised);
                CategorySums& category = categories.rows[categorySlot].second;
                category.qty += line.qty;
                category.revenue += line.subtotal;
                category.cost += lineCost;
                size_t rankingSlot = info && line.variant.isEmpty() ? info->rankingSlot : kNoSlot;
                if (rankingSlot == kNoSlot) {
                    const auto open = [&] {
                        ProductSums fresh;
                        fresh.productId = productId;
                        fresh.name = rankingName(*line.item, productId);
                        fresh.hasCost = cost > 0;
                        productRows.push_back(std::move(fresh));
                        return productRows.size() - 1;
                    };
                    if (line.variant.isEmpty()) {
                        auto it = productIndex.find(productId);
                        if (it == productIndex.end()) it = productIndex.emplace(productId, open()).first;
                        rankingSlot = it->second;
                        if (info) info->rankingSlot = rankingSlot;
                    } else {
                        const QPair<qint64, QString> key(productId, line.variant);
                        auto it = variantIndex.constFind(key);
                        if (it == variantIndex.constEnd()) it = variantIndex.insert(key, open());
                        rankingSlot = *it;
                    }
                }
                ProductSums& product = productRows[rankingSlot];
                product.qty += line.qty;
                product.revenue += line.subtotal;
                product.cost += lineCost;
                saleCost += lineCost;
                a.costOfGoods += lineCost;
            }
            *dayCost += saleCost;
            *dayProfit += total - saleCost;
        }
    };
    data::forSalesInParallelSlices<WeekFacts>(db, start, end, store::SortOrder::desc, periodSalesProjection(),
                                              prepareWeek, sumWeek, threads);
    productsRead.get();

    // Sales of earlier periods whose voucher the agency dated in this one.
    {
        std::vector<data::Sale> late =
            data::salesInvoicedInPeriod(db, firstDay, lastDay).findAll(periodSalesProjection());
        std::vector<RateFacts> rates;
        for (const data::Sale& s : late)
            if (!s.isDeleted && !inPeriod(s.date) && inPeriod(data::voucherDate(s)) && saleVisibleToUser(s, user)) {
                rates.clear();
                const VoucherFacts v = voucherFacts(s, shopVat, rates);
                fileVoucher(s, isReportCreditNote(s), v, rates.data() + v.firstRate);
            }
    }

    // 17. The same number of whole days just before, walked as the period
    // was; a failure here only leaves the growth out.
    std::optional<PeriodSums> previous;
    try {
        const int64_t length = end.micros - start.micros + 1;
        PeriodSums sums;
        struct PreviousWeek {
            std::vector<double> revenues, costs;  // by sale and by line, in the walk's order
        };
        const auto prepare = [&products, &user](std::vector<data::Sale>&& week) {
            PreviousWeek out;
            for (const data::Sale& s : week) {
                if (s.isDeleted || !saleVisibleToUser(s, user)) continue;
                const bool creditNote = isReportCreditNote(s);
                out.revenues.push_back(s.total - returnedValue(s, creditNote));
                for (const data::SaleItem& item : s.items) {
                    auto it = item.productId ? products.find(*item.productId) : products.end();
                    const double qty = keptLine(s, item, s.total < 0, givenBackForVoucher(s, creditNote)).qty;
                    out.costs.push_back((it == products.end() ? 0 : it->second.cost) * qty);
                }
            }
            return out;
        };
        const auto sum = [&sums](PreviousWeek& week) {
            for (double r : week.revenues) sums.revenue += r;
            for (double c : week.costs) sums.cost += c;
        };
        data::forSalesInParallelSlices<PreviousWeek>(db, Instant(start.micros - length), Instant(start.micros - 1),
                                                     store::SortOrder::asc, previousSalesProjection(), prepare, sum,
                                                     threads);
        previous = sums;
    } catch (const std::exception&) {
    }

    // 14 and 15: waste and suppliers, read while the walk runs.
    const AfterWalk after = reads.get();
    a.wasteCost = after.wasteCost;
    a.supplierRanking = after.suppliers;

    // The split of payments adds up to the revenue: what vouchers paid is
    // theirs, and what a return gave back leaves the means that took it back
    // (store credit as far as vouchers were issued for it, the rest the
    // sale's own means, a current account the return credited).
    for (const Returned& r : returns) {
        const auto issued = after.vouchersForSale.find(r.saleId);
        const double asVouchers =
            std::min(r.value, issued == after.vouchersForSale.end() ? 0.0 : issued->second);
        paidByVouchers -= asVouchers;
        if (r.value - asVouchers != 0) a.paymentTotals[r.method] -= r.value - asVouchers;
    }
    if (paidByVouchers != 0 || a.paymentTotals.contains(kVoucherMeans)) a.paymentTotals[kVoucherMeans] += paidByVouchers;

    // 16. Totals.
    a.salesCount = salesCount;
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
    if (previous)
        a.growth = PeriodGrowth{growthPercent(a.revenue, previous->revenue),
                                growthPercent(grossProfit, previous->revenue - previous->cost)};

    // 18. Lists.
    for (const auto& [name, sums] : categories.rows) {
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

    a.clientRanking = std::move(clients);
    rankByTotal(a.clientRanking);

    for (const auto& [rate, b] : vat)
        a.vatRateRows.push_back({rate, b.grossBase, b.creditNotesBase, b.grossBase - b.creditNotesBase, b.grossVat,
                                 b.creditNotesVat, b.grossVat - b.creditNotesVat, vatRateLabel(rate)});
    return a;
}

}  // namespace bk::reports
