#include "reports/iva_sales_book.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "data/sale_amounts.h"
#include "platform/core/money.h"
#include "reports/profitability_csv.h"
#include "reports/report_analytics.h"

namespace bk::reports {

namespace {

const QString kWalkIn = QStringLiteral("Consumidor Final");
const QString kNone = QStringLiteral("-");

// Only what a row of the book shows: a year of sales reads in a fraction of
// the time when the lines are left out.
const store::Projection& bookProjection() {
    static const store::Projection projection = store::Projection().only(
        data::Sale::schema(), {"cae", "caeVoidDate", "clientDocument", "clientName", "clientVatCondition", "date",
                               "exemptAmount", "invoiceDate", "invoiceLetter", "invoiceNumber", "invoiceType", "isDeleted", "isFiscal",
                               "items", "netAmount", "pointOfSale", "sellerId", "total", "vatAmount"})
            .only(data::SaleItem::schema(), {"discountAmount", "netAmount", "quantity", "subtotal",
                                             "vatAmount", "vatRate"});
    return projection;
}

QString padded(int64_t value, int width) { return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0')); }

// "05/03/2025" of instants, worked out once per quarter hour of UTC time:
// every time zone's offset is a whole number of quarter hours, and turning
// an instant into local time is most of the cost of a row.
class LocalDays {
public:
    const QString& of(Instant moment) {
        constexpr int64_t kQuarter = 15LL * 60 * 1'000'000;
        const int64_t slot = moment.micros >= 0 ? moment.micros / kQuarter : (moment.micros + 1) / kQuarter - 1;
        auto it = cache_.find(slot);
        if (it == cache_.end())
            it = cache_.emplace(slot, moment.toLocal().date().toString(QStringLiteral("dd/MM/yyyy"))).first;
        return it->second;
    }

private:
    std::unordered_map<int64_t, QString> cache_;
};

// Whole cents, so the totals row is the sum of the figures as written.
// Away from a tie the scaled amount rounds the same as its exact decimal
// value; near one (and for huge amounts) the shared exact rounding decides.
int64_t cents(double amount) {
    if (!std::isfinite(amount)) return 0;
    const double scaled = amount * 100;
    if (std::fabs(scaled) < 1e9 && std::fabs(std::fabs(scaled - std::trunc(scaled)) - 0.5) > 1e-6)
        return std::llround(scaled);
    return std::llround(roundMoney(amount) * 100);
}

QString centsText(int64_t value) {
    const uint64_t magnitude = value < 0 ? uint64_t(0) - uint64_t(value) : uint64_t(value);
    QString text = value < 0 ? QStringLiteral("-") : QString();
    text += QString::number(magnitude / 100) + QLatin1Char('.');
    const int fraction = int(magnitude % 100);
    text += QLatin1Char(char('0' + fraction / 10));
    text += QLatin1Char(char('0' + fraction % 10));
    return text;
}

}  // namespace

std::vector<data::Sale> ivaSalesBookSales(store::Database& db, const ReportPeriod& period,
                                          const std::optional<data::User>& user, const Clock& clock) {
    // Whole days, as the analytics read them, so both agree on a period.
    const QDate first = periodFirstDay(period, clock), last = periodLastDay(period, clock);
    const Instant start = Instant::startOfLocalDay(first), end = Instant::endOfLocalDay(last);
    const auto inPeriod = [&](Instant moment) { return moment.micros >= start.micros && moment.micros <= end.micros; };
    std::vector<data::Sale> sales =
        data::saleNotDeleted(data::salesOfPeriod(db, first, last, store::SortOrder::asc)).findAll(bookProjection());
    // Each voucher is filed by the date the agency gave it: a sale of the
    // period invoiced after it leaves, one of an earlier period invoiced in
    // this one comes in.
    std::erase_if(sales, [&](const data::Sale& s) {
        return !inPeriod(data::voucherDate(s)) || !saleVisibleToUser(s, user);
    });
    std::vector<data::Sale> late = data::salesInvoicedInPeriod(db, first, last).findAll(bookProjection());
    std::erase_if(late, [&](const data::Sale& s) {
        return s.isDeleted || inPeriod(s.date) || !inPeriod(data::voucherDate(s)) ||
               !saleVisibleToUser(s, user);
    });
    sales.insert(sales.end(), std::make_move_iterator(late.begin()), std::make_move_iterator(late.end()));
    const auto byVoucherDate = [](const data::Sale& a, const data::Sale& b) {
        return data::voucherDate(a).micros < data::voucherDate(b).micros;
    };
    if (!std::is_sorted(sales.begin(), sales.end(), byVoucherDate))
        std::stable_sort(sales.begin(), sales.end(), byVoucherDate);
    return sales;
}

QString ivaBookVoucherKind(const data::Sale& sale) {
    if (!isReportCreditNote(sale))
        return sale.isFiscal ? QStringLiteral("Factura ") + sale.invoiceLetter.value_or(QStringLiteral("B"))
                             : QStringLiteral("Comprobante X");
    if (!sale.isFiscal) return QStringLiteral("Nota de Crédito (NC-X)");
    return QStringLiteral("Nota de Crédito ") + sale.invoiceLetter.value_or(QStringLiteral("NC-B"));
}

std::vector<QStringList> ivaSalesBookRows(const ReportPeriod& period, const std::vector<data::Sale>& sales,
                                          const Clock& clock, const std::optional<QString>& shopCondition) {
    std::vector<QStringList> rows;
    rows.reserve(sales.size() + 7);
    rows.push_back({QStringLiteral("LIBRO IVA VENTAS — DÉBITO FISCAL")});
    rows.push_back({QStringLiteral("Período:"), periodText(period, clock)});
    rows.push_back({QStringLiteral("Generado:"), csvTimestamp(clock.now())});
    rows.push_back({});
    rows.push_back({QStringLiteral("Fecha"), QStringLiteral("Tipo Comprobante"), QStringLiteral("Punto de Venta"),
                    QStringLiteral("Nro. Comprobante"), QStringLiteral("CAE"), QStringLiteral("Vto. CAE"),
                    QStringLiteral("Cliente"), QStringLiteral("CUIT/DNI"), QStringLiteral("Condición IVA"),
                    QStringLiteral("Total Facturado"), QStringLiteral("Base Imponible Neta"),
                    QStringLiteral("IVA Débito Fiscal"), QStringLiteral("Exento/No Gravado"),
                    QStringLiteral("Tipo Emisión")});

    int64_t sumTotal = 0, sumBase = 0, sumVat = 0, sumExempt = 0;
    LocalDays days;
    for (const data::Sale& s : sales) {
        const double sign = isReportCreditNote(s) ? -1 : 1;
        const double gross = std::fabs(s.total);
        const data::SaleSums sums = data::saleSums(s, shopCondition);
        const int64_t factor = sign < 0 ? -1 : 1;
        const int64_t total = cents(sign * gross), net = factor * sums.netCents, tax = factor * sums.vatCents,
                      free = factor * sums.exemptCents;
        sumTotal += total;
        sumBase += net;
        sumVat += tax;
        sumExempt += free;

        rows.push_back({days.of(data::voucherDate(s)),
                        ivaBookVoucherKind(s),
                        padded(s.pointOfSale.value_or(1), 4),
                        padded(s.invoiceNumber.value_or(s.id), 8),
                        s.cae.value_or(kNone),
                        s.caeVoidDate ? days.of(*s.caeVoidDate) : kNone,
                        s.clientName.value_or(kWalkIn),
                        s.clientDocument ? *s.clientDocument : kNone,
                        s.clientVatCondition.value_or(kWalkIn),
                        centsText(total),
                        centsText(net),
                        centsText(tax),
                        centsText(free),
                        s.isFiscal ? QStringLiteral("FISCAL (AFIP)") : QStringLiteral("INTERNO (X)")});
    }

    rows.push_back({});
    QStringList totals{QStringLiteral("TOTALES NETOS")};
    for (int i = 0; i < 8; ++i) totals << QString();
    totals << centsText(sumTotal) << centsText(sumBase) << centsText(sumVat) << centsText(sumExempt) << QString();
    rows.push_back(std::move(totals));
    return rows;
}

QString ivaSalesBookFileName(const ReportPeriod& period, const Clock& clock) {
    const QDate first = periodFirstDay(period, clock);
    return QStringLiteral("LibroIVAVentas_%1_%2_%3.csv").arg(first.year()).arg(first.month()).arg(first.day());
}

}  // namespace bk::reports
