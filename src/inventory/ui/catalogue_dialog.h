#pragma once

// "Catálogo PDF Personalizable": the catalogue's filters, contents and design,
// then the document handed to the share service.

#include <QDialog>
#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

#include "data/product.h"
#include "inventory/catalogue_pdf.h"

class QProgressDialog;

namespace bk::state {
class AppScope;
}

namespace bk::inventory::ui {

class CatalogOptionsDialog : public QDialog {
    Q_OBJECT
public:
    CatalogOptionsDialog(state::AppScope& scope, std::shared_ptr<const std::vector<data::Product>> products,
                         QWidget* parent);

    CatalogOptions& options() { return options_; }
    // Redraws every control from the options.
    void refresh();
    QCoro::Task<void> exportCatalogPdf();

private:
    // The writing's progress, shown once it has run a second; its "Cancelar"
    // stops the worker.
    QProgressDialog* showWritingProgress(std::shared_ptr<CatalogProgress> progress, int total);

    state::AppScope& scope_;
    // Shared with the worker that writes the document, which may outlive the dialog.
    std::shared_ptr<const std::vector<data::Product>> products_;
    CatalogChoices choices_;
    CatalogOptions options_;
    bool busy_ = false;
};

inline const QString kCatalogCancelledText = QStringLiteral("Catálogo cancelado: no se guardó ningún archivo.");

CatalogOptionsDialog* showCatalogOptionsDialog(state::AppScope& scope, QWidget* parent,
                                               std::shared_ptr<const std::vector<data::Product>> products);

}  // namespace bk::inventory::ui
