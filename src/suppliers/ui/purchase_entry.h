#pragma once

// "Cargar Compra": one purchase from one supplier, filled from the
// catalogue, by barcode or from a read invoice, and recorded with its stock,
// costs, prices and, on current account, the supplier's balance.

#include <QAbstractListModel>
#include <QDate>
#include <QStringList>
#include <QStyledItemDelegate>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

#include "clients/ui/client_pages.h"
#include "suppliers/ui/purchase_lines.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedWidget;
class QTabWidget;
class QToolButton;
class QVBoxLayout;

namespace bk::state {
class AppScope;
}

namespace bk::suppliers::ui {

inline constexpr int kPurchaseWideMin = 800;

// The catalogue filtered by a lower-cased piece of name or barcode.
class PurchaseProductModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    // The link dialog's entries also show the sale price.
    explicit PurchaseProductModel(bool withPrice, QObject* parent = nullptr)
        : QAbstractListModel(parent), withPrice_(withPrice) {}
    void setProducts(reading::ProductList products);
    // The text as typed; folded here as the names are (foldForSearch).
    void setSearch(const QString& typed);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    const data::Product& productAt(int row) const { return (*products_)[size_t(visible_[size_t(row)])]; }

private:
    void refilter();
    reading::ProductList products_ = std::make_shared<const std::vector<data::Product>>();
    std::vector<QString> haystacks_;  // name and barcode, folded
    std::vector<int> visible_;
    QString search_;
    bool withPrice_ = false;
};

class PurchaseProductDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // A labelled button at the end of each entry instead of the add mark.
    PurchaseProductDelegate(QString actionText, QObject* parent)
        : QStyledItemDelegate(parent), actionText_(std::move(actionText)) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QString actionText_;
};

// Opens the invoice reader and gives what it handed over, or nothing.
using InvoiceReaderOpener = std::function<QCoro::Task<std::optional<ScannedInvoiceResult>>(
    QWidget* parent, data::Supplier supplier, reading::ProductList products, std::optional<QString> filePath)>;

class PurchaseEntryScreen : public clients::ui::ClientPage {
    Q_OBJECT
public:
    PurchaseEntryScreen(state::AppScope& scope, data::Supplier supplier, QWidget* parent = nullptr);

    const PurchaseDraft& draft() const { return draft_; }
    const QString& paymentMethod() const { return paymentMethod_; }
    const std::optional<QDate>& dueDate() const { return dueDate_; }
    PurchaseProductModel* productModel() const { return model_; }
    bool wideLayout() const;

    void setReaderOpener(InvoiceReaderOpener opener) { openReader_ = std::move(opener); }
    // The file dialog of "Adjuntar"; an empty answer is a cancel.
    void setAttachmentPicker(std::function<QString(QWidget*)> picker) { pickAttachment_ = std::move(picker); }
    void addProductToPurchase(const data::Product& product);
    void addProductByBarcode(const QString& text);
    void setPaymentMethod(const QString& method);
    void setDueDate(std::optional<QDate> date);
    void removeLine(size_t index);
    // The line editor of one line (returned for the caller to drive).
    QDialog* editLine(size_t index);
    int mergeScannedLines(const ScannedInvoiceResult& result);
    QCoro::Task<void> loadScannedInvoiceItems();
    void submitPurchase();
    void pickPurchaseDueDate();
    void pickPurchaseAttachment();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refreshProducts();
    const std::vector<data::Product>* loadedProducts();
    // The loaded product whose barcode is `code` (any case), if any.
    const data::Product* productWithBarcode(const QString& code);
    // Codes scanned while a window was over the purchase, added in turn.
    void takeScans();
    void ringQueuedCodes();
    void refreshLines();
    void placePanes();
    QWidget* buildProductPane();
    QWidget* buildDetailPane();

    state::AppScope& scope_;
    data::Supplier supplier_;
    PurchaseDraft draft_;
    QString paymentMethod_ = QStringLiteral("Contado");
    std::optional<QDate> dueDate_;
    InvoiceReaderOpener openReader_;
    std::function<QString(QWidget*)> pickAttachment_;
    bool recording_ = false;
    bool wide_ = true;
    QStringList queuedCodes_;
    bool pickingVariant_ = false;

    PurchaseProductModel* model_ = nullptr;
    // The last load's list while the products are read again.
    std::shared_ptr<const std::vector<data::Product>> heldProducts_;
    QWidget* productPane_ = nullptr;
    QWidget* detailPane_ = nullptr;
    QWidget* split_ = nullptr;
    QWidget* divider_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    QStackedWidget* productStack_ = nullptr;
    QLabel* productError_ = nullptr;
    QLineEdit* search_ = nullptr;
    QListView* list_ = nullptr;
    QLineEdit* invoiceNumber_ = nullptr;
    QComboBox* payment_ = nullptr;
    QWidget* dueRow_ = nullptr;
    QPushButton* dueButton_ = nullptr;
    QToolButton* dueClear_ = nullptr;
    QLabel* attachment_ = nullptr;
    QVBoxLayout* lineList_ = nullptr;
    QLabel* total_ = nullptr;
    QPushButton* submit_ = nullptr;
};

// Pushes the page for `supplier` over the window of `from`.
PurchaseEntryScreen* openPurchaseEntry(state::AppScope& scope, const data::Supplier& supplier, QWidget* from);

}  // namespace bk::suppliers::ui
