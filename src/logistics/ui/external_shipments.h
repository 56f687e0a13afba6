#pragma once

// "Despachos Externos": the sales handed to an outside carrier, each with its
// carrier, tracking number and shipment status, and the dialog that keeps
// them up to date, collections of cash-on-delivery sales included.

#include <QDialog>
#include <QWidget>
#include <qcoro/qcorotask.h>
#include <vector>

#include "data/sale.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QStackedWidget;

namespace bk::state {
class AppScope;
}

namespace bk::logistics::ui {

class CardListModel;

// In the order the dialog offers them.
const QStringList& shipmentStatuses();
const QStringList& collectionMethods();
QColor shipmentStatusColor(const QString& status);
// The carrier choices: the cloud accounts' names, the built-in carriers, then
// the sale's own carrier, each once.
QStringList shipmentCarrierChoices(const QStringList& accountNames, const QString& saleCarrier);

class ExternalShipmentsTab : public QWidget {
    Q_OBJECT
public:
    explicit ExternalShipmentsTab(state::AppScope& scope, QWidget* parent = nullptr);

    CardListModel* model() const { return model_; }
    QListView* list() const { return list_; }
    QStackedWidget* pages() const { return pages_; }
    QLabel* message() const { return message_; }
    const std::vector<data::Sale>& shipments() const { return shipments_; }
    class ShipmentEditDialog* openShipment(int row);

private:
    void refresh();

    state::AppScope& scope_;
    QStackedWidget* pages_ = nullptr;
    QLabel* message_ = nullptr;
    QListView* list_ = nullptr;
    CardListModel* model_ = nullptr;
    std::vector<data::Sale> shipments_;
};

// "Actualizar Despacho". Edits a copy of the sale; only what was stored
// reaches the list.
class ShipmentEditDialog : public QDialog {
    Q_OBJECT
public:
    ShipmentEditDialog(state::AppScope& scope, data::Sale sale, QWidget* parent = nullptr);

    QComboBox* carrier() const { return carrier_; }
    QComboBox* status() const { return status_; }
    QLineEdit* tracking() const { return tracking_; }
    QComboBox* method() const { return method_; }
    QWidget* methodRow() const { return methodRow_; }
    // Stores the choices; true when stored (the dialog then closes).
    bool saveExternalShipment();

private:
    void followStatus();

    state::AppScope& scope_;
    data::Sale loaded_;
    QComboBox* carrier_ = nullptr;
    QComboBox* status_ = nullptr;
    QLineEdit* tracking_ = nullptr;
    QComboBox* method_ = nullptr;
    QWidget* methodRow_ = nullptr;
};

}  // namespace bk::logistics::ui
