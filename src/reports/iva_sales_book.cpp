#include "reports/iva_sales_book.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <unordered_map>

#include "sales/sale_amounts.h"
#include "data/sale.h"
#include "data/sale_slices.h"
#include "platform/core/csv.h"
#include "platform/core/money.h"
#include "platform/core/numbers.h"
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
        data::Sale::schema(), {"cae", "caeVoidDate", "clientDocument", "clientName", "clientVatCondition", "counterMark",
                               "counterNumber", "counterSequence", "date",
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


// The rows of the book: the head, one row per sale with the running sums,
// and the totals.
class BookRows {
public:
    explicit BookRows(const std::optional<QString>& shopCondition)
        : shopCondition_(shopCondition), withoutVat_(sales::shopChargesNoVat(shopCondition)) {}

    // A shop that charges no VAT keeps a sales book without VAT debit: its
    // title says so and it has no base, VAT or exempt columns.
    std::vector<QStringList> head(const ReportPeriod& period, const Clock& clock) const {
        QStringList columns{QStringLiteral("Fecha"), QStringLiteral("Tipo Comprobante"), QStringLiteral("Punto de Venta"),
                            QStringLiteral("Nro. Comprobante"), QStringLiteral("CAE"), QStringLiteral("Vto. CAE"),
                            QStringLiteral("Cliente"), QStringLiteral("CUIT/DNI"), QStringLiteral("Condición IVA"),
                            QStringLiteral("Total Facturado")};
        if (!withoutVat_)
            columns << QStringLiteral("Base Imponible Neta") << QStringLiteral("IVA Débito Fiscal")
                    << QStringLiteral("Exento/No Gravado");
        columns << QStringLiteral("Tipo Emisión");
        const QString title = withoutVat_ ? QStringLiteral("LIBRO DE VENTAS — SIN DÉBITO FISCAL DE IVA (") +
                                                shopCondition_->trimmed() + QLatin1Char(')')
                                          : QStringLiteral("LIBRO IVA VENTAS — DÉBITO FISCAL");
        return {{title},
                {QStringLiteral("Período:"), periodText(period, clock)},
                {QStringLiteral("Generado:"), csvTimestamp(clock.now())},
                {},
                columns};
    }

    QStringList row(const data::Sale& s) {
        const bool creditNote = isReportCreditNote(s);
        const sales::SaleSums sums = sales::saleSums(s, shopCondition_);
        const auto signedAs = [creditNote](Money m) { return creditNote ? -m : m; };
        const Money total = signedAs(Money::fromAmount(std::fabs(s.total))), net = signedAs(sums.net),
                    tax = signedAs(sums.vat), free = signedAs(sums.exempt);
        sumTotal_ += total;
        sumBase_ += net;
        sumVat_ += tax;
        sumExempt_ += free;
        // A receipt without a fiscal number is filed by the number it
        // printed: its counter as the point of sale, its sequence as the
        // number ("Caja 2 · N° 000021" is 0002-00000021), a provisional one
        // with its mark ("Caja 2-7F3A · N° 000001 (provisorio)" is
        // 0002-7F3A, 00000001 (provisorio)), alike on every counter. One
        // with neither (rung before counters numbered their receipts) goes
        // under point of sale 0000, which no counter uses, by its record id.
        QString pointOfSale, number;
        if (s.invoiceNumber) {
            pointOfSale = padded(s.pointOfSale.value_or(1), 4);
            number = padded(*s.invoiceNumber, 8);
        } else if (s.counterNumber && s.counterSequence) {
            pointOfSale = padded(*s.counterNumber, 4);
            number = padded(*s.counterSequence, 8);
        } else if (s.counterMark && data::isCounterMark(*s.counterMark) && s.counterSequence) {
            const qsizetype dash = s.counterMark->indexOf(QLatin1Char('-'));
            pointOfSale = padded(s.counterMark->left(dash).toLongLong(), 4) + s.counterMark->mid(dash);
            number = padded(*s.counterSequence, 8) + QStringLiteral(" (provisorio)");
        } else {
            pointOfSale = padded(0, 4);
            number = padded(s.id, 8);
        }
        QStringList fields{days_.of(data::voucherDate(s)),
                           ivaBookVoucherKind(s),
                           pointOfSale,
                           number,
                           s.cae.value_or(kNone),
                           s.caeVoidDate ? days_.of(*s.caeVoidDate) : kNone,
                           s.clientName.value_or(kWalkIn),
                           s.clientDocument ? *s.clientDocument : kNone,
                           s.clientVatCondition.value_or(kWalkIn),
                           formatAmount(total)};
        if (!withoutVat_) fields << formatAmount(net) << formatAmount(tax) << formatAmount(free);
        fields << (s.isFiscal ? QStringLiteral("FISCAL (AFIP)") : QStringLiteral("INTERNO (X)"));
        return fields;
    }

    std::vector<QStringList> tail() const {
        QStringList totals{QStringLiteral("TOTALES NETOS")};
        for (int i = 0; i < 8; ++i) totals << QString();
        totals << formatAmount(sumTotal_);
        if (!withoutVat_) totals << formatAmount(sumBase_) << formatAmount(sumVat_) << formatAmount(sumExempt_);
        totals << QString();
        return {{}, totals};
    }

private:
    std::optional<QString> shopCondition_;
    bool withoutVat_ = false;
    Money sumTotal_, sumBase_, sumVat_, sumExempt_;
    LocalDays days_;
};

}  // namespace

void forEachIvaSalesBookSale(store::Database& db, const ReportPeriod& period, const std::optional<data::User>& user,
                             const Clock& clock, const std::function<void(const data::Sale&)>& use) {
    // Whole days, as the analytics read them, so both agree on a period.
    const QDate first = periodFirstDay(period, clock), last = periodLastDay(period, clock);
    const Instant start = Instant::startOfLocalDay(first), end = Instant::endOfLocalDay(last);
    const auto inPeriod = [&](Instant moment) { return moment.micros >= start.micros && moment.micros <= end.micros; };

    // Each voucher is filed by the date the agency gave it: a sale of the
    // period invoiced after it leaves, one of an earlier period invoiced in
    // this one comes in, and the book runs by that date. Among equal dates
    // the period's own sales come by sale date and id, then the incoming
    // ones by id.
    struct Place {
        int64_t voucher;
        bool incoming;
        int64_t date;
        int64_t id;
        auto operator<=>(const Place&) const = default;
    };
    std::map<Place, data::Sale> waiting;
    // Vouchers that belong before their sale's own place (an incoming one,
    // or one the agency dated before its sale) are known before the walk:
    // few, found on their dates alone and read whole.
    {
        const store::Projection dates = store::Projection().only(
            data::Sale::schema(), {"date", "invoiceDate", "isDeleted", "isFiscal", "sellerId"});
        std::vector<int64_t> ids;
        for (const data::Sale& s : data::salesInvoicedInPeriod(db, first, last).findAll(dates)) {
            const Instant voucher = data::voucherDate(s);
            if (s.isDeleted || !inPeriod(voucher) || !saleVisibleToUser(s, user)) continue;
            if (!inPeriod(s.date) || voucher.micros < s.date.micros) ids.push_back(s.id);
        }
        for (std::optional<data::Sale>& s : data::sales(db).getAll(ids)) {
            if (!s) continue;
            const bool incoming = !inPeriod(s->date);
            const Place place{data::voucherDate(*s).micros, incoming, incoming ? 0 : s->date.micros, s->id};
            waiting.emplace(place, std::move(*s));
        }
    }
    const auto handBefore = [&](const Place& place) {
        while (!waiting.empty() && waiting.begin()->first < place) {
            use(waiting.begin()->second);
            waiting.erase(waiting.begin());
        }
    };
    data::forSalesInSlices(db, start, end, store::SortOrder::asc, bookProjection(), [&](std::vector<data::Sale>& slice) {
        for (data::Sale& s : slice) {
            if (s.isDeleted || !saleVisibleToUser(s, user)) continue;
            const Instant voucher = data::voucherDate(s);
            if (!inPeriod(voucher) || voucher.micros < s.date.micros) continue;  // left, or waiting already
            const Place place{voucher.micros, false, s.date.micros, s.id};
            if (voucher.micros > s.date.micros) {
                waiting.emplace(place, std::move(s));
                continue;
            }
            handBefore(place);
            use(s);
        }
    });
    constexpr int64_t kLast = std::numeric_limits<int64_t>::max();
    handBefore(Place{kLast, true, kLast, kLast});
}

std::vector<data::Sale> ivaSalesBookSales(store::Database& db, const ReportPeriod& period,
                                          const std::optional<data::User>& user, const Clock& clock) {
    std::vector<data::Sale> sales;
    forEachIvaSalesBookSale(db, period, user, clock, [&](const data::Sale& s) { sales.push_back(s); });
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
    BookRows book(shopCondition);
    std::vector<QStringList> rows = book.head(period, clock);
    rows.reserve(sales.size() + 7);
    for (const data::Sale& s : sales) rows.push_back(book.row(s));
    for (QStringList& row : book.tail()) rows.push_back(std::move(row));
    return rows;
}

QByteArray ivaSalesBookCsv(store::Database& db, const ReportPeriod& period, const std::optional<data::User>& user,
                           const Clock& clock, const std::optional<QString>& shopCondition) {
    BookRows book(shopCondition);
    CsvUtf8Writer csv(QLatin1Char(','));
    for (const QStringList& row : book.head(period, clock)) csv.addRow(row);
    forEachIvaSalesBookSale(db, period, user, clock, [&](const data::Sale& s) { csv.addRow(book.row(s)); });
    for (const QStringList& row : book.tail()) csv.addRow(row);
    return csv.take();
}

QString ivaSalesBookFileName(const ReportPeriod& period, const Clock& clock) {
    const QDate first = periodFirstDay(period, clock);
    return QStringLiteral("LibroIVAVentas_%1_%2_%3.csv").arg(first.year()).arg(first.month()).arg(first.day());
}

}  // namespace bk::reports
