#pragma once

// The executive profitability report as CSV text, and the save dialog it is
// written through.

#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

#include "reports/report_analytics.h"

namespace bk::reports {

// Where the user wants a file saved. The system dialog lives with the
// screens; tests install their own.
class CsvSaveDialog {
public:
    virtual ~CsvSaveDialog() = default;
    // The chosen path, or none when the user cancelled; raises when the
    // dialog cannot be shown.
    virtual QCoro::Task<std::optional<QString>> chooseSavePath(QString title, QString extension,
                                                               QString suggestedName) = 0;

    // The installed dialog, or null when none is.
    static CsvSaveDialog* instance();
    // The caller keeps ownership; null removes it.
    static void setInstance(CsvSaveDialog* dialog);
};

// A field quoted when it holds a comma, a double quote or a line break, and
// guarded against formulas (bk::csvField).
QString csvField(const QString& text);
// Fields joined by ",", rows by CRLF, no break after the last row.
QString csvText(const std::vector<QStringList>& rows);

// "2026-12-14 20:11:03", to the second.
QString csvTimestamp(Instant moment);

// The rows of the report.
std::vector<QStringList> profitabilityCsvRows(const ReportPeriod& period, const ReportAnalytics& analytics,
                                              const Clock& clock);
// "Rentabilidad_2026_12_1.csv": year, month and day of the period start.
QString suggestedCsvName(const ReportPeriod& period, const Clock& clock);

}  // namespace bk::reports
