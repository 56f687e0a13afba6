#pragma once

// "Directorio de Proveedores": module 6 of the shell. The registered
// suppliers with their contact data and balance, searched by name or CUIT,
// the invoices falling due, and every supplier action: statement, reorder
// list, paying a debt, history, editing and deletion (one or many), and
// suppliers created from the names written on products.

#include <QAbstractListModel>
#include <QListView>
#include <QSet>
#include <QStyledItemDelegate>
#include <QWidget>
#include <qcoro/qcorotask.h>
#include <vector>

#include "app/ui/directory_model.h"
#include "app/ui/directory_screen.h"
#include "data/supplier.h"

class QLabel;
class QLineEdit;
class QStackedWidget;
class QToolButton;

namespace bk::state {
class AppScope;
}
namespace bk::app::ui {
class ElidedLabel;
}

namespace bk::suppliers::ui {

inline const QString kSuppliersGuideId = QStringLiteral("proveedores");
inline const QString kGuideNewSupplier = QStringLiteral("proveedores_new_supplier");
inline const QString kGuidePurchase = QStringLiteral("proveedores_purchase");
inline const QString kGuideReorder = QStringLiteral("proveedores_reorder");
inline QStringList suppliersGuideAnchors() { return {kGuideNewSupplier, kGuidePurchase, kGuideReorder}; }
inline constexpr int kSupplierLongPressMs = 500;

// Registers the suppliers directory as module 6.
void install();

// The card actions by key, in card order.
struct SupplierAction {
    QString key;
    QString tooltip;   // wide row
    QString menuText;  // narrow menu
    QString icon;
    bool manage = false;
};
const std::vector<SupplierAction>& supplierActions();
std::vector<SupplierAction> visibleSupplierActions(bool manage);

// The directory with its search by name or document (both lower-cased), and
// whether the cards are laid out wide.
class SupplierListModel : public app::ui::RecordDirectoryModel<data::Supplier> {
public:
    using RecordDirectoryModel::RecordDirectoryModel;
    void setSuppliers(std::vector<data::Supplier> suppliers) { setRecords(std::move(suppliers)); }
    const data::Supplier& supplierAt(int row) const { return recordAt(row); }
    void setState(const QSet<int64_t>* selected, bool selectionMode, bool canManage, bool wide);
    bool wide() const { return wide_; }

private:
    bool wide_ = true;
};

// Where the parts of a card sit, shared by painting and clicks.
struct SupplierCardLayout {
    QRect card;
    QRect lead;
    QRect text;
    QRect mapButton;                 // empty without an address
    std::vector<QRect> actionRects;  // wide row, in visibleSupplierActions order
    QRect menuButton;                // narrow
    int lineHeight = 0;
};

class SupplierCardDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    static SupplierCardLayout layoutCard(const QRect& rect, const data::Supplier& supplier, bool selecting,
                                         bool manage, bool wide);
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class SuppliersScreen : public QWidget {
    Q_OBJECT
public:
    explicit SuppliersScreen(state::AppScope& scope, QWidget* parent = nullptr);

    bool canManage() const;
    bool wideLayout() const;
    bool selectionMode() const { return selection_.active(); }
    const QSet<int64_t>& selectedIds() const { return selection_.ids(); }
    SupplierListModel* model() const { return model_; }
    QListView* list() const { return list_; }
    QLabel* titleLabel() const;
    QRect cardRect(int64_t supplierId) const;
    int dueCount() const;

    void setSearchText(const QString& text);
    void startSelection();
    void leaveSupplierSelection();
    void selectAllVisibleSuppliers();
    void toggleSupplierSelection(int64_t id);
    void longPress(int row);
    QCoro::Task<void> deleteSelectedSuppliers();
    QCoro::Task<void> confirmDeleteSupplier(data::Supplier supplier);
    void handleSupplierMenuAction(const QString& key, const data::Supplier& supplier);
    void showDueInvoices();
    QCoro::Task<void> syncSuppliersFromInventory();
    void openNewSupplier();
    void openSupplierAddressInMaps(const data::Supplier& supplier);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void refreshBar();
    void placeOverlays();
    void click(int row, const QPoint& pos);
    void openMenu(int row, const QPoint& at);

    state::AppScope& scope_;
    app::ui::DirectorySelection selection_;
    bool refreshing_ = false;
    app::ui::ElidedLabel* title_ = nullptr;
    QToolButton* bulk_ = nullptr;
    QToolButton* bell_ = nullptr;
    QLabel* badge_ = nullptr;
    QToolButton* sync_ = nullptr;
    QToolButton* selectAll_ = nullptr;
    QToolButton* cancelSelection_ = nullptr;
    QToolButton* deleteSelected_ = nullptr;
    QWidget* barGap_ = nullptr;
    QLineEdit* search_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QWidget* loading_ = nullptr;
    QLabel* error_ = nullptr;
    QLabel* empty_ = nullptr;
    QWidget* noMatch_ = nullptr;
    QListView* list_ = nullptr;
    SupplierListModel* model_ = nullptr;
    QToolButton* fab_ = nullptr;
    QWidget* reorderAnchor_ = nullptr;  // over the first card's reorder control
    QWidget* purchaseAnchor_ = nullptr;  // over the first card's "Cargar Compra"
    bool syncing_ = false;
};

}  // namespace bk::suppliers::ui
