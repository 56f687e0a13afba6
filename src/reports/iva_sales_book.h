#pragma once

// The IVA sales book ("Libro IVA Ventas") of a period: one row per sale,
// receipt or credit note with its voucher data, customer and amounts, and a
// row of totals. Read with its own query, apart from the analytics.

#include <QByteArray>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "data/sale.h"
#include "data/user.h"
#include "reports/report_period.h"

namespace bk::reports {

// The sales of the book: the period's whole days, oldest first, without
// deleted ones, as the user (or nobody) may see them.
std::vector<data::Sale> ivaSalesBookSales(store::Database& db, const ReportPeriod& period,
                                          const std::optional<data::User>& user,
                                          const Clock& clock = SystemClock::instance());
// The same sales handed to `use` one at a time, in the same order, read a
// week at a time: a year of them is never held decoded at once.
void forEachIvaSalesBookSale(store::Database& db, const ReportPeriod& period, const std::optional<data::User>& user,
                             const Clock& clock, const std::function<void(const data::Sale&)>& use);

// "Factura B", "Comprobante X", "Nota de Crédito (NC-X)", "Nota de Crédito NC-A"...
QString ivaBookVoucherKind(const data::Sale& sale);

// Every row of the file, from the title to the totals, for sales already
// read and filtered. A shop that charges no VAT (by its condition) keeps a
// sales book without VAT debit: no base, VAT or exempt columns.
std::vector<QStringList> ivaSalesBookRows(const ReportPeriod& period, const std::vector<data::Sale>& sales,
                                          const Clock& clock = SystemClock::instance(),
                                          const std::optional<QString>& shopCondition = std::nullopt);

// The whole file as UTF-8, each row written as its sale is read: the same
// bytes as the rows above turned into CSV text.
QByteArray ivaSalesBookCsv(store::Database& db, const ReportPeriod& period, const std::optional<data::User>& user,
                           const Clock& clock = SystemClock::instance(),
                           const std::optional<QString>& shopCondition = std::nullopt);

// "LibroIVAVentas_2025_3_1.csv": year, month and day of the period's first day.
QString ivaSalesBookFileName(const ReportPeriod& period, const Clock& clock = SystemClock::instance());

}  // namespace bk::reports
