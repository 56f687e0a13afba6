#pragma once

// "Mi Inventario": module 3 of the shell. Section chips switch between the
// product list and the four taxonomy lists (categories, brands, attributes,
// tags); the toolbar holds the stock alerts, the WooCommerce import and the
// bulk deletion; the floating button creates a product or a taxonomy item.
// Wide from 900 x 550 logical pixels of window, else the tools sit in a menu.

#include <QAbstractListModel>
#include <QListView>
#include <QSet>
#include <QStyledItemDelegate>
#include <QWidget>
#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

#include "data/product.h"
#include "data/taxonomy_item.h"
#include "inventory/inventory_list.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QStackedWidget;
class QTimer;
class QToolButton;

namespace bk::state {
class AppScope;
}

namespace bk::inventory::ui {

class CardImages;

inline const QString kInventoryGuideId = QStringLiteral("inventario");
inline const QString kGuideSections = QStringLiteral("inventario_secciones");
inline const QString kGuideNewItem = QStringLiteral("inventario_nuevo");
inline const QString kGuideImport = QStringLiteral("inventario_importar");
inline QStringList inventoryGuideAnchors() { return {kGuideSections, kGuideNewItem, kGuideImport}; }
inline constexpr int kLongPressMs = 500;

inline const QString kManagePermission = QStringLiteral("inventory.manage");

// Registers the screen as module 3.
void install();

// The wide layout: a window at least 900 wide and 550 high.
bool isWideInventory(const QWidget* widget);

// The products that pass the search and filters, over the list of the last load.
class ProductListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    void setProducts(std::shared_ptr<const std::vector<data::Product>> products);
    // With the list's index made elsewhere, over the same list.
    void setProducts(std::shared_ptr<const std::vector<data::Product>> products, InventoryIndex index);
    void setFilters(const InventoryFilters& filters);
    void setView(const QSet<int64_t>* selected, bool selectionMode, bool canManage, bool wide);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    const data::Product& productAt(int row) const { return (*products_)[size_t(visible_[size_t(row)])]; }
    size_t totalCount() const { return products_ ? products_->size() : 0; }
    const InventoryIndex& listIndex() const { return index_; }
    std::vector<int64_t> visibleIds() const;
    int rowOf(int64_t productId) const;

    bool selectionMode() const { return selectionMode_; }
    bool canManage() const { return canManage_; }
    bool wide() const { return wide_; }
    bool isSelected(int64_t id) const { return selected_ && selected_->contains(id); }
    // The card's actions ("variantes", "ajustar", "historial", "eliminar"),
    // in order, for this product and user.
    QStringList actionKeys(const data::Product& product) const;

private:
    void refilter();

    std::shared_ptr<const std::vector<data::Product>> products_;
    InventoryIndex index_;
    InventoryFilters filters_;
    std::vector<int> visible_;
    const QSet<int64_t>* selected_ = nullptr;
    bool selectionMode_ = false;
    bool canManage_ = false;
    bool wide_ = true;
};

// One product card, painted: picture or checkbox, name and variant badge,
// "SKU: … | Stock: … | $…", tag chips, and the actions (icons when wide, a
// menu button when narrow).
class ProductCardDelegate : public QStyledItemDelegate {
public:
    ProductCardDelegate(CardImages* images, QObject* parent);
    static constexpr int kHeight = 92;
    // Where each wide action button is drawn, in key order.
    static std::vector<QRect> actionRects(const QRect& cell, int count);
    static QRect menuRect(const QRect& cell);
    static QString actionHint(const QString& key);
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

private:
    CardImages* images_;
};

// The items of one taxonomy kind that pass the search, with their counts.
class TaxonomyListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    void setItems(QString type, std::vector<data::TaxonomyItem> items, const TaxonomyCounts* counts,
                  bool canManage);
    // Already lower-cased and trimmed.
    void setSearch(const QString& text);
    void refreshCounts();

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    const data::TaxonomyItem& itemAt(int row) const { return items_[size_t(visible_[size_t(row)])]; }
    int countAt(int row) const;
    const QString& type() const { return type_; }
    bool canManage() const { return canManage_; }
    int rowOf(const QString& name) const;
    // "Ver" for a card: products linked and not an attribute.
    bool showsView(int row) const;

private:
    void refilter();

    QString type_;
    std::vector<data::TaxonomyItem> items_;
    std::vector<QString> lowered_;  // folded names (foldForSearch)
    std::vector<int> visible_;
    QString search_;
    const TaxonomyCounts* counts_ = nullptr;
    bool canManage_ = false;
};

class TaxonomyCardDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    static constexpr int kHeight = 84;
    static QRect deleteRect(const QRect& cell);
    static QRect editRect(const QRect& cell);
    // "Ver": left of the edit button, or at the right edge without it.
    static QRect viewRect(const QRect& cell, bool withManage);
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
};

// The taxonomy kinds by section 1 to 4.
struct TaxonomyKind {
    QString type;
    QString singular;
    QString plural;
    QString icon;
};
// The kind of a section; above 4 (and 0) the category kind.
const TaxonomyKind& taxonomyKind(int section);
// The kind of a type word; "Elemento" for an unknown type.
TaxonomyKind taxonomyKindOf(const QString& type);

class InventoryScreen : public QWidget {
    Q_OBJECT
public:
    explicit InventoryScreen(state::AppScope& scope, QWidget* parent = nullptr);
    ~InventoryScreen() override;

    state::AppScope& scope() const { return scope_; }
    bool isWide() const { return wide_; }
    bool canManage() const;
    bool canSeeCost() const;

    // ---- state
    int selectedSection() const { return selectedSection_; }
    void selectSection(int section);
    const InventoryFilters& filters() const { return filters_; }
    void setSearchText(const QString& text);
    void setCategoryFilter(const QString& value);
    void setBrandFilter(const QString& value);
    void setTagFilter(const QString& value);
    void clearFilters();
    const QString& taxonomySearchText() const { return taxonomySearchText_; }
    void setTaxonomySearch(const QString& text);
    bool selectionMode() const { return selectionMode_; }
    const QSet<int64_t>& selectedProductIds() const { return selectedProductIds_; }
    bool taxonomyBackfillStarted() const { return taxonomyBackfillStarted_; }

    // ---- derived, once per load
    const std::vector<data::Product>& loadedProducts() const;
    // The same list, shared with whoever keeps it; null before the first load.
    std::shared_ptr<const std::vector<data::Product>> sharedLoadedProducts() const { return products_; }
    // Whether the list and what is derived from it show the products' last
    // value: they are derived on a worker after each change.
    bool productsInStep() const;
    const FilterOptions& filterOptions() const { return options_; }
    int lowStockCount() const { return lowStockCount_; }
    int sectionCount(int section) const;
    QString newItemLabel() const;

    ProductListModel* productModel() const { return productModel_; }
    QListView* productList() const { return productList_; }
    TaxonomyListModel* taxonomyModel() const { return taxonomyModel_; }
    QListView* taxonomyList() const { return taxonomyList_; }
    // The card of a product or item in its list, or an invalid rect when hidden.
    QRect productCardRect(int64_t productId) const;
    QRect taxonomyCardRect(const QString& name) const;

    // ---- products tab
    void toggleProductSelection(int64_t id);
    void selectAllVisible();
    void exitSelectionMode();
    void startSelection();
    void tapProduct(int row);
    void longPressProduct(int row);
    void runCardAction(const QString& key, const data::Product& product);
    // The narrow card menu (built, not shown).
    QMenu* buildCardMenu(const data::Product& product, QWidget* parent);
    QCoro::Task<void> confirmDeleteProduct(int64_t productId, QString name);
    QCoro::Task<void> deleteSelectedProducts();

    // ---- frame
    // The narrow menu's entries: code and text, in order.
    std::vector<std::pair<int, QString>> menuEntries() const;
    void onInventoryMenu(int code);
    bool wooImportAvailable() const;
    QCoro::Task<void> syncInventoryFromWoo();
    void openLowStock();
    void openValuation();
    void openCatalogue();
    void pressNewItem();

    // ---- taxonomy tabs
    void showTaxonomyItemProducts(const data::TaxonomyItem& item);
    QCoro::Task<void> deleteTaxonomyItemFlow(data::TaxonomyItem item);
    QCoro::Task<void> editTaxonomyItemFlow(data::TaxonomyItem item);
    QCoro::Task<void> showNewTaxonomyItemDialog(QString type);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildFrame();
    QWidget* buildProductsTab();
    QWidget* buildTaxonomyTab();
    void registerGuideTargets();
    void productsChanged();
    QCoro::Task<void> digestProducts();
    void showDigest(std::shared_ptr<const std::vector<data::Product>> products, ListDigest digest);
    void taxonomyChanged();
    void refreshFilterBar();
    void refreshProductsPage();
    void refreshTaxonomyTab();
    void refreshFrame();
    void refreshChips();
    void applyFilters();
    bool refuseWithoutManage();
    void productListClick(QMouseEvent* event);
    void taxonomyListClick(QMouseEvent* event);
    void showCardMenu(const data::Product& product, const QPoint& globalPos);
    void maybeStartBackfill();
    QCoro::Task<void> runBackfill();

    state::AppScope& scope_;
    bool wide_ = true;
    bool refreshing_ = false;

    // State of the screen.
    int selectedSection_ = 0;
    InventoryFilters filters_;
    QString taxonomySearchText_;
    bool taxonomyBackfillStarted_ = false;
    bool selectionMode_ = false;
    QSet<int64_t> selectedProductIds_;

    // The last loaded list and what is derived from it.
    // Null until the first digest is shown.
    std::shared_ptr<const std::vector<data::Product>> products_;
    // The products' values asked for and the last one shown.
    quint64 digesting_ = 0;
    quint64 digested_ = 0;
    FilterOptions productTexts_;
    FilterOptions options_;
    TaxonomyCounts counts_;
    int lowStockCount_ = 0;

    // Frame.
    QLabel* title_ = nullptr;
    QToolButton* bell_ = nullptr;
    QLabel* bellBadge_ = nullptr;
    QToolButton* wooSync_ = nullptr;
    QToolButton* bulk_ = nullptr;
    QToolButton* valuation_ = nullptr;
    QToolButton* catalogue_ = nullptr;
    QToolButton* menuButton_ = nullptr;
    QToolButton* selectAll_ = nullptr;
    QToolButton* cancelSelection_ = nullptr;
    QToolButton* deleteSelected_ = nullptr;
    // CSV tools: import (managers only) and backup.
    QToolButton* csvImport_ = nullptr;
    QToolButton* csvBackup_ = nullptr;
    QToolButton* bulkEdit_ = nullptr;
    QWidget* chipsRow_ = nullptr;
    std::vector<QPushButton*> chips_;
    QStackedWidget* sections_ = nullptr;
    QPushButton* fab_ = nullptr;

    // Products tab.
    QLineEdit* search_ = nullptr;
    QComboBox* categoryBox_ = nullptr;
    QComboBox* brandBox_ = nullptr;
    QComboBox* tagBox_ = nullptr;
    QPushButton* clearFilters_ = nullptr;
    QStackedWidget* productPages_ = nullptr;
    QWidget* productLoading_ = nullptr;
    QLabel* productError_ = nullptr;
    QLabel* productEmpty_ = nullptr;
    QLabel* productNoMatch_ = nullptr;
    QListView* productList_ = nullptr;
    ProductListModel* productModel_ = nullptr;
    CardImages* images_ = nullptr;
    QTimer* pressTimer_ = nullptr;
    int pressedRow_ = -1;
    bool longPressed_ = false;

    // Taxonomy tabs.
    QLineEdit* taxonomySearch_ = nullptr;
    QPushButton* newTaxonomyItem_ = nullptr;
    QStackedWidget* taxonomyPages_ = nullptr;
    QWidget* taxonomyLoading_ = nullptr;
    QLabel* taxonomyError_ = nullptr;
    QWidget* taxonomyEmpty_ = nullptr;
    QLabel* taxonomyEmptyIcon_ = nullptr;
    QLabel* taxonomyEmptyText_ = nullptr;
    QPushButton* taxonomyCreateFirst_ = nullptr;
    QListView* taxonomyList_ = nullptr;
    TaxonomyListModel* taxonomyModel_ = nullptr;
};

}  // namespace bk::inventory::ui
