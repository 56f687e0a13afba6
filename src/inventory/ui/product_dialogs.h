#pragma once

// The dialogs a product card opens: its variants, a stock adjustment and the
// purchases that brought it in ("Historial de Ingresos").

#include <QDialog>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include "data/product.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace bk::state {
class AppScope;
}

namespace bk::inventory::ui {

// Read-only overview of the variants; "Editar en Producto" for managers.
QDialog* showProductVariantsDialog(state::AppScope& scope, QWidget* over, const data::Product& product);

// A manual exit ("Baja") or entry ("Alta") with its reason. For a product
// with variants the variant to adjust is chosen too.
class StockAdjustmentDialog : public QDialog {
    Q_OBJECT
public:
    StockAdjustmentDialog(state::AppScope& scope, const data::Product& product, QWidget* parent);

    const QString& kind() const { return kind_; }
    const QString& reason() const { return reason_; }
    void setKind(const QString& kind);
    void setReason(const QString& reason);
    QLineEdit* quantityEdit() const { return quantity_; }
    QComboBox* reasonBox() const { return reasons_; }
    QComboBox* variantBox() const { return variants_; }
    QLabel* currentStockLabel() const { return current_; }

    // "Asentar Movimiento".
    QCoro::Task<void> applyStockAdjustment();

private:
    void rebuild();
    double shownStock() const;

    state::AppScope& scope_;
    data::Product product_;
    QString kind_;
    QString reason_;
    QLabel* icon_ = nullptr;
    QLabel* current_ = nullptr;
    QPushButton* exitChoice_ = nullptr;
    QPushButton* entryChoice_ = nullptr;
    QLineEdit* quantity_ = nullptr;
    QComboBox* reasons_ = nullptr;
    QComboBox* variants_ = nullptr;
    QPushButton* confirm_ = nullptr;
    bool applying_ = false;
};

StockAdjustmentDialog* showStockAdjustmentDialog(state::AppScope& scope, QWidget* over, const data::Product& product);

QDialog* showPurchaseHistoryDialog(state::AppScope& scope, QWidget* over, const data::Product& product);

}  // namespace bk::inventory::ui
