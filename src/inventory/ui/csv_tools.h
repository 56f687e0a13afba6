#pragma once

// The inventory's CSV tools: the import with its column mapping dialog, the
// template and the backup.

#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

#include "inventory/product_csv.h"

class QDialog;
class QWidget;

namespace bk::state {
class AppScope;
}

namespace bk::inventory::ui {

// The mapping dialog, not yet shown; accepted means "import".
QDialog* buildCsvMappingDialog(QWidget* parent, const CsvColumnAnalysis& analysis);
QCoro::Task<bool> showCsvMappingDialog(QWidget* parent, CsvColumnAnalysis analysis);

QCoro::Task<void> saveCsvTemplate(QWidget* view);
QCoro::Task<void> exportInventoryBackup(state::AppScope& scope, QWidget* view);
QCoro::Task<void> importProductsCsv(state::AppScope& scope, QWidget* view);

}  // namespace bk::inventory::ui
