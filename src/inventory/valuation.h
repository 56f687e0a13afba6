#pragma once

// The stock on hand valued at cost and at a chosen sale price, line by line,
// with the totals and the CSV and PDF exports of the same figures.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <vector>

#include "data/product.h"
#include "platform/pdf/flow.h"

namespace bk::inventory {

inline const QString kAllChoice = QStringLiteral("Todas");
inline const QString kBasePriceList = QStringLiteral("Precio de Venta Base");

struct ValuationFilter {
    QString category = kAllChoice;
    QString brand = kAllChoice;
    QString priceList = kBasePriceList;
};

struct ValuationLine {
    QString name;
    double quantity = 0;
    double unitCost = 0;
    double unitValue = 0;
};

struct ValuationTotals {
    double units = 0;
    double cost = 0;
    double value = 0;
    double margin() const { return value - cost; }
};

// The drop-down choices, each in order of first occurrence, trimmed.
struct ValuationChoices {
    QStringList categories;  // "Todas" first
    QStringList brands;      // "Todas" first
    QStringList priceLists;  // "Precio de Venta Base" first
};
ValuationChoices valuationChoices(const std::vector<data::Product>& products);

// The products the filter selects, in list order.
std::vector<const data::Product*> selectForValuation(const std::vector<data::Product>& products,
                                                     const ValuationFilter& filter);
// One line per product, or per variant, with stock above 0.
std::vector<ValuationLine> valuationLines(const std::vector<const data::Product*>& selected,
                                          const QString& priceList);
ValuationTotals valuationTotals(const std::vector<ValuationLine>& lines);

// The CSV rows: title, date, filters, the lines and the summary.
std::vector<QStringList> valuationCsvRows(const std::vector<ValuationLine>& lines, const ValuationTotals& totals,
                                          const ValuationFilter& filter, const QDateTime& now);
QString valuationCsvText(const std::vector<QStringList>& rows);
// The A4 report.
pdf::FlowDocument valuationPdf(const std::vector<ValuationLine>& lines, const ValuationTotals& totals,
                               const ValuationFilter& filter, const QDateTime& now);

// A figure with one decimal ("2.3" for 2.25).
QString oneDecimal(double value);

}  // namespace bk::inventory
