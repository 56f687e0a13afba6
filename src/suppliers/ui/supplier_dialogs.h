#pragma once

// The dialogs of the suppliers directory: paying a debt, the purchase and
// payment history, the invoices falling due, the reorder list, and the
// account statement handed to the PDF share service. The long lists are
// models over the loaded records, so a supplier with years of invoices
// opens at once.

#include <QAbstractItemModel>
#include <QDialog>
#include <QStyledItemDelegate>
#include <map>
#include <qcoro/qcorotask.h>
#include <vector>

#include "data/payment_records.h"
#include "data/product.h"
#include "data/purchase_order.h"
#include "data/supplier.h"
#include "platform/core/instant.h"

class QLabel;
class QPushButton;

namespace bk::state {
class AppScope;
}

namespace bk::suppliers::ui {

// Roles the history and due-invoice rows give their delegate.
enum HistoryRole {
    kTitleRole = Qt::UserRole + 1,
    kSubtitleRole,
    kAmountRole,
    kIconRole,       // Material icon name; none for a detail line
    kIconColorRole,
    kSubtitleColorRole,
    kDetailRole,     // a line inside an expanded order
};

// "Facturas / Remitos": one expandable row per order, newest first; its
// children are the attachment path (when set) and the bought lines.
class PurchaseOrderTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    using QAbstractItemModel::QAbstractItemModel;
    void setOrders(std::vector<data::PurchaseOrder> orders);
    const std::vector<data::PurchaseOrder>& orders() const { return orders_; }

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<data::PurchaseOrder> orders_;
};

// "Pagos Realizados", newest first.
class PaymentListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    void setPayments(std::vector<data::SupplierPayment> payments);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<data::SupplierPayment> payments_;
};

// The invoices falling due, soonest first; overdue ones (due before `now`) in red.
class DueInvoiceModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    void setOrders(std::vector<data::PurchaseOrder> orders, Instant now);
    bool isOverdue(int row) const;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<data::PurchaseOrder> orders_;
    Instant now_;
};

// Paints a row of the models above: icon, bold title, coloured subtitle and
// the amount at the right; a detail line as text left and amount right.
class HistoryRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    static constexpr int kHeight = 54;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// "Pedido de Reposición": the products at or below their minimum with the
// quantity to order, adjusted with minus and plus.
class ReorderDialog : public QDialog {
    Q_OBJECT
public:
    ReorderDialog(data::Supplier supplier, std::vector<data::Product> products, QWidget* parent = nullptr);

    const std::map<int64_t, double>& quantities() const { return quantities_; }
    QString orderText() const;
    // Copies the order, shows the snack bar and closes.
    void copyOrder();
    void change(int64_t productId, double delta);

private:
    void refreshRow(int64_t productId);

    data::Supplier supplier_;
    std::vector<data::Product> products_;
    std::map<int64_t, double> quantities_;
    std::map<int64_t, std::pair<QLabel*, QPushButton*>> rows_;  // quantity text, minus button
};

// The pay-debt dialog, opened (not awaited).
QDialog* showPayDebtDialog(state::AppScope& scope, QWidget* parent, const data::Supplier& supplier);
// Registers the amount typed in the dialog; false when nothing was registered.
// `shownBalance` is the debt the dialog showed: a debt changed since refuses.
bool confirmSupplierPayment(state::AppScope& scope, QDialog* dialog, int64_t supplierId, const QString& amountText,
                            const QString& noteText, std::optional<double> shownBalance = std::nullopt);
QDialog* showSupplierHistory(state::AppScope& scope, QWidget* parent, const data::Supplier& supplier);
QDialog* showDueInvoices(QWidget* parent, std::vector<data::PurchaseOrder> orders, Instant now);
// Reads the supplier's low-stock products and opens the reorder dialog over
// `card` (nothing when it is gone meanwhile).
QCoro::Task<void> showReorderList(state::AppScope& scope, QWidget* card, data::Supplier supplier);
// Reads the orders and payments, builds the statement and shares it.
QCoro::Task<void> exportSupplierStatementPdf(state::AppScope& scope, QWidget* parent, data::Supplier supplier);

}  // namespace bk::suppliers::ui
