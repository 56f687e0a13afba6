#pragma once

// The A4 report PDF: the header repeated on every page and the body chosen
// by the title (IVA sales book, profitability, or one ranking table).

#include <QDate>
#include <QString>
#include <vector>

#include "platform/pdf/flow.h"
#include "reports/report_analytics.h"

namespace bk::reports {

inline const QString kIvaSalesBookTitle = QStringLiteral("Libro IVA Ventas y Débito Fiscal");

// "INFORME: " + the title in capitals, "Emitido: " + the day, the period
// text and a rule.
pdf::NodePtr buildReportPdfHeader(const QString& title, const QDate& today, const QString& periodText);
// The body blocks for the title.
std::vector<pdf::FlowBlock> buildReportPdfContent(const QString& title, const ReportAnalytics& analytics);
// The whole document.
pdf::FlowDocument buildReportPdf(const QString& title, const QDate& today, const QString& periodText,
                                 const ReportAnalytics& analytics);
// "Informe_" + the title with blanks as "_" + "_" + the milliseconds + ".pdf".
QString reportPdfFileName(const QString& title, int64_t epochMillis);

// "$" and the amount with two decimals ("$-150.00" for a negative one).
QString reportMoney(double amount);
// "-$" and the amount: a deduction.
QString reportDeduction(double amount);
// A quantity: whole when it has no fraction (3), else with two decimals (2.50).
QString reportQuantity(double qty);
// The number with `decimals` decimals and "%".
QString reportPercent(double value, int decimals);

}  // namespace bk::reports
