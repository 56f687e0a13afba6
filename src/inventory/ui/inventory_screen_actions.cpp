// The inventory screen's actions: clicks on the lists, the product card's
// menu, deletions and the tools menu.

#include "inventory/ui/inventory_screen.h"

#include <QAction>
#include <QEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QStringList>

#include "app/ui/dialog_frame.h"
#include "app/ui/icons.h"
#include "app/ui/permission_dialog.h"
#include "app/ui/registries.h"
#include "app/ui/snack_bar.h"
#include "app/ui/theme_style.h"
#include "inventory/product_repository.h"
#include "inventory/stock_adjustment.h"
#include "inventory/taxonomy_repository.h"
#include "inventory/ui/bulk_edit_screen.h"
#include "inventory/ui/catalogue_dialog.h"
#include "inventory/ui/csv_tools.h"
#include "inventory/ui/inventory_screen_parts.h"
#include "inventory/ui/low_stock_screen.h"
#include "inventory/ui/product_dialogs.h"
#include "inventory/ui/product_label_dialog.h"
#include "inventory/ui/valuation_screen.h"
#include "platform/core/errors.h"
#include "webstore/woo_hooks.h"
#include "platform/system/log_categories.h"

namespace bk::inventory::ui {

namespace {

using app::ui::appliedTheme;
using screen_parts::kRed;
using screen_parts::productProviders;

// Shown by refuseWithoutManage() each time an action that needs the manage permission is stopped.
const QString kDeniedText = QStringLiteral(
    "Tu usuario no tiene el permiso \"Crear, editar y eliminar productos\".\n\nSolicitale a un administrador que te "
    "lo asigne.");
}  // namespace

// ------------------------------------------------------------------ clicks

bool InventoryScreen::eventFilter(QObject* watched, QEvent* event) {
    // Events may arrive while the lists are still being built.
    const bool products = productList_ && watched == productList_->viewport();
    const bool items = taxonomyList_ && watched == taxonomyList_->viewport();
    // Only the two list viewports are handled here. For them, false lets the list process the
    // event as well and true ends it here.
    if (!products && !items) return QWidget::eventFilter(watched, event);
    // Only the product list tracks the press, because a long press exists there alone; taxonomy
    // cards act on the release by itself.
    if (event->type() == QEvent::MouseButtonPress && products) {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() != Qt::LeftButton) return false;
        const QModelIndex index = productList_->indexAt(me->position().toPoint());
        // -1 marks a press that missed every card. No valid row equals it, so the release that
        // follows cannot count as a click.
        pressedRow_ = index.isValid() ? index.row() : -1;
        longPressed_ = false;
        // The timer runs only for a press on a card. If longPressed_ gets set before the release,
        // that release is not treated as a click.
        if (pressedRow_ >= 0) pressTimer_->start();
        return false;
    }
    // Both lists act on the release. The event is consumed, so the list view does not handle the
    // left button's release itself.
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() != Qt::LeftButton) return false;
        if (items) {
            taxonomyListClick(me);
            return true;
        }
        // Stopped before anything else, so a short press cannot turn into a long one after the
        // button is up.
        pressTimer_->stop();
        // Read and cleared before the click runs, so the next press starts clean whatever the
        // click opens.
        const bool wasLong = longPressed_;
        longPressed_ = false;
        // pressedRow_ must still hold the pressed row during this call, since productListClick()
        // compares against it; it is reset only afterwards.
        if (!wasLong) productListClick(me);
        pressedRow_ = -1;
        return true;
    }
    return false;
}

// Turns a short click into a card action or a tap. It works from the release position, using the
// same rectangles the delegate offers for its buttons, so hit areas and drawing have to come from
// the same functions.
void InventoryScreen::productListClick(QMouseEvent* me) {
    const QPoint pos = me->position().toPoint();
    const QModelIndex index = productList_->indexAt(pos);
    // Press and release must be on the same card: pressing row 3 and releasing on row 4 does
    // nothing.
    if (!index.isValid() || index.row() != pressedRow_) return;
    const QRect cell = productList_->visualRect(index);
    // A copy, because productAt() refers into the model's current list, which a reload may replace
    // while the action runs.
    const data::Product product = productModel_->productAt(index.row());
    // In selection mode the button areas are ignored, so a click anywhere on the card goes to
    // tapProduct().
    if (!selectionMode_) {
        if (wide_) {
            const QStringList keys = productModel_->actionKeys(product);
            // The rectangles come in key order, so rectangle i belongs to keys[i]; with two keys,
            // a hit on the second rectangle runs keys[1].
            const auto rects = ProductCardDelegate::actionRects(cell, int(keys.size()));
            for (size_t i = 0; i < rects.size(); ++i)
                if (rects[i].contains(pos)) {
                    runCardAction(keys[int(i)], product);
                    return;
                }
        } else if (ProductCardDelegate::menuRect(cell).contains(pos)) {
            showCardMenu(product, productList_->viewport()->mapToGlobal(pos));
            return;
        }
    }
    tapProduct(index.row());
}

// Builds one entry per action key the model allows for this product and user, in the model's
// order. The menu belongs to the parent until someone deletes it, and showing it is left to the
// caller.
QMenu* InventoryScreen::buildCardMenu(const data::Product& product, QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("inventoryCardMenu"));
    const auto& s = appliedTheme().scheme;
    for (const QString& key : productModel_->actionKeys(product)) {
        QString text = ProductCardDelegate::actionHint(key);
        // The menu has its own wording for two keys; the others reuse the hint text of the wide
        // buttons.
        if (key == QLatin1String("historial")) text = QStringLiteral("Historial Compras");
        if (key == QLatin1String("etiquetas")) text = QStringLiteral("Imprimir Etiquetas");
        // Any key not named here falls through to the delete icon, so a new action needs its own
        // case.
        const QString icon = key == QLatin1String("variantes") ? QStringLiteral("style")
                             : key == QLatin1String("ajustar") ? QStringLiteral("swap_vert")
                             : key == QLatin1String("historial") ? QStringLiteral("local_shipping")
                             : key == QLatin1String("etiquetas") ? QStringLiteral("qr_code")
                                                                 : QStringLiteral("delete");
        QAction* a = menu->addAction(
            app::ui::materialIcon(icon, key == QLatin1String("eliminar") ? kRed : s.onSurfaceVariant, 20), text);
        // Keeps the key on the entry, so it can be identified without relying on its visible text.
        a->setData(key);
        // Key and product are captured by value because the entry is triggered after this function
        // has returned. With the screen as context, the connection ends when the screen is
        // destroyed.
        connect(a, &QAction::triggered, this, [this, key, product] { runCardAction(key, product); });
    }
    return menu;
}

void InventoryScreen::showCardMenu(const data::Product& product, const QPoint& globalPos) {
    QMenu* menu = buildCardMenu(product, this);
    // popup() returns at once, so the menu has to outlive this function and delete itself when
    // closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPos);
}

// Shared by the wide buttons and the narrow menu. An unknown key does nothing.
void InventoryScreen::runCardAction(const QString& key, const data::Product& product) {
    if (key == QLatin1String("variantes")) {
        showProductVariantsDialog(scope_, this, product);
    } else if (key == QLatin1String("ajustar")) {
        if (refuseWithoutManage()) return;
        showStockAdjustmentDialog(scope_, this, product);
    } else if (key == QLatin1String("historial")) {
        showPurchaseHistoryDialog(scope_, this, product);
    } else if (key == QLatin1String("etiquetas")) {
        showProductLabelDialog(this, product);
    } else if (key == QLatin1String("eliminar")) {
        // No permission check is needed here, as confirmDeleteProduct() makes its own. Id and name
        // are passed by value, since that coroutine goes on after this call returns.
        confirmDeleteProduct(product.id, product.name);
    }
}

// Unlike a product card, a taxonomy card has no action outside its buttons; a click elsewhere on
// it is ignored.
void InventoryScreen::taxonomyListClick(QMouseEvent* me) {
    const QPoint pos = me->position().toPoint();
    const QModelIndex index = taxonomyList_->indexAt(pos);
    if (!index.isValid()) return;
    const QRect cell = taxonomyList_->visualRect(index);
    // Copied so the item stays valid if the model's items are replaced while a flow is running.
    const data::TaxonomyItem item = taxonomyModel_->itemAt(index.row());
    const bool manage = taxonomyModel_->canManage();
    // The position of "Ver" depends on whether the edit and delete buttons are present, so the
    // same manage flag must be used here.
    if (taxonomyModel_->showsView(index.row()) && TaxonomyCardDelegate::viewRect(cell, manage).contains(pos))
        showTaxonomyItemProducts(item);
    else if (manage && TaxonomyCardDelegate::editRect(cell).contains(pos))
        editTaxonomyItemFlow(item);
    else if (manage && TaxonomyCardDelegate::deleteRect(cell).contains(pos))
        deleteTaxonomyItemFlow(item);
}

// Returns true when the caller must stop, after telling the user why. Callers use it as an early
// exit.
bool InventoryScreen::refuseWithoutManage() {
    if (canManage()) return false;
    app::ui::showPermissionDenied(this, kDeniedText);
    return true;
}

// ------------------------------------------------------------------ deletions

QCoro::Task<void> InventoryScreen::confirmDeleteProduct(int64_t productId, QString name) {
    if (refuseWithoutManage()) co_return;
    // The screen may be destroyed while the dialog is open. The pointer then turns null, and no
    // member may be touched after the wait without testing it.
    QPointer<InventoryScreen> self(this);
    auto asking = app::ui::confirmDanger(this, QStringLiteral("productDeleteDialog"), QStringLiteral("productDelete"),
                                         QStringLiteral("Eliminar Producto"),
                                         QStringLiteral("¿Estás seguro de que deseas eliminar \"") + name +
                                             QStringLiteral("\"? Esta acción no se puede deshacer."),
                                         QStringLiteral("Eliminar"), 420);
    const bool yes = co_await asking;
    if (!self || !yes) co_return;
    // Checked again because the user or their permissions may have changed while the question was
    // open.
    if (refuseWithoutManage()) co_return;
    auto& providers = productProviders(scope_);
    try {
        std::optional<data::Product> found;
        // Looks the product up in the repository rather than in the screen's list, so the
        // WooCommerce id is the stored one.
        for (auto& p : providers.repository().getAllProducts())
            if (p.id == productId) {
                found = std::move(p);
                break;
            }
        auto* woo = scope_.find<webstore::WooCommerceProviders>();
        // The web shop is involved only if the product is linked to it and the scope has the
        // WooCommerce providers; otherwise the deletion is local.
        if (found && found->wooCommerceId && !found->wooCommerceId->isEmpty() && woo) {
            try {
                // Held by the deletion, so it ends even if the scope goes first.
                const std::shared_ptr<webstore::WooCommerceService> service = woo->shared();
                auto removing = service->deleteWooProduct(*found->wooCommerceId);
                co_await removing;
            } catch (const std::exception& e) {
                // A web failure is only logged, and the local deletion below still goes ahead.
                qCWarning(lcInventory).noquote() << "product not deleted in WooCommerce:" << errorText(e);
            }
            if (!self) co_return;
        }
        providers.repository().deleteProduct(productId);
    } catch (const std::exception& e) {
        if (self) app::ui::showSnackBar(this, errorText(e), app::ui::SnackKind::error);
        co_return;
    }
    // Reached only once the deletion has succeeded, since the catch above returns.
    providers.products.invalidate();
    if (!self) co_return;
    app::ui::showSnackBar(this, QStringLiteral("Producto \"") + name + QStringLiteral("\" eliminado."),
                          app::ui::SnackKind::error);
}

// Deletes the selected products after one confirmation. In contrast to confirmDeleteProduct(), it
// makes no WooCommerce call, as the question tells the user.
QCoro::Task<void> InventoryScreen::deleteSelectedProducts() {
    const int n = int(selectedProductIds_.size());
    if (n == 0) co_return;
    if (refuseWithoutManage()) co_return;
    QPointer<InventoryScreen> self(this);
    const QString count = QString::number(n);
    auto asking = app::ui::confirmDanger(
        this, QStringLiteral("productsBulkDeleteDialog"), QStringLiteral("productsBulkDelete"),
        QStringLiteral("Eliminar ") + count + QStringLiteral(" productos"),
        QStringLiteral("Se quitarán del inventario los ") + count +
            QStringLiteral(" productos seleccionados. El borrado se sincroniza con las otras terminales. La tienda web "
                           "no se modifica."),
        QStringLiteral("Eliminar (") + count + QStringLiteral(")"), 440);
    const bool yes = co_await asking;
    if (!self || !yes) co_return;
    if (refuseWithoutManage()) co_return;
    const std::vector<int64_t> ids(selectedProductIds_.begin(), selectedProductIds_.end());
    auto& providers = productProviders(scope_);
    try {
        // One call takes all the ids; their order is that of the set, which is unspecified.
        providers.repository().deleteProducts(ids);
    } catch (const std::exception& e) {
        // On failure the selection is left as it was, so the user can try again.
        app::ui::showSnackBar(this, errorText(e), app::ui::SnackKind::error);
        co_return;
    }
    providers.products.invalidate();
    if (!self) co_return;
    exitSelectionMode();
    app::ui::showSnackBar(this, count + QStringLiteral(" productos eliminados."), app::ui::SnackKind::error);
}

// ------------------------------------------------------------------ tools

std::vector<std::pair<int, QString>> InventoryScreen::menuEntries() const {
    // The numbers are the codes onInventoryMenu() switches on, not positions. Someone with neither
    // cost nor manage rights gets 1, 2, 4; a manager who sees costs and has WooCommerce gets 1, 2,
    // 7, 3, 4, 5, 6, 8.
    std::vector<std::pair<int, QString>> entries;
    entries.emplace_back(1, QStringLiteral("Alertas de Stock"));
    entries.emplace_back(2, QStringLiteral("Catálogo PDF"));
    if (canSeeCost()) entries.emplace_back(7, QStringLiteral("Valoración Inventario"));
    if (canManage()) entries.emplace_back(3, QStringLiteral("Edición Masiva"));
    entries.emplace_back(4, QStringLiteral("Exportar CSV"));
    if (canManage()) entries.emplace_back(5, QStringLiteral("Importar CSV"));
    if (wooImportAvailable()) entries.emplace_back(6, QStringLiteral("Sincronizar Woo"));
    if (canManage()) entries.emplace_back(8, QStringLiteral("Eliminar en masa"));
    return entries;
}

void InventoryScreen::onInventoryMenu(int code) {
    switch (code) {
        case 1: openLowStock(); break;
        case 6:
            // Tested again because the code may arrive after the menu was built, when availability
            // could have changed.
            if (wooImportAvailable()) syncInventoryFromWoo();
            break;
        case 2: openCatalogue(); break;
        case 7: openValuation(); break;
        case 8: startSelection(); break;
        case 3:
            // products_ is null until the first load is shown, and there is nothing to edit in an
            // empty list; both cases do nothing.
            if (canManage() && products_ && !products_->empty()) openBulkEditScreen(scope_, this, products_);
            break;
        case 4: exportInventoryBackup(scope_, this); break;
        case 5: importProductsCsv(scope_, this); break;
        default: break;
    }
}

bool InventoryScreen::wooImportAvailable() const {
    return canManage() && scope_.find<webstore::WooCommerceProviders>() != nullptr;
}

QCoro::Task<void> InventoryScreen::syncInventoryFromWoo() {
    auto* woo = scope_.find<webstore::WooCommerceProviders>();
    if (!woo || !canManage()) co_return;
    // Shared ownership keeps the service alive until the import ends, even if the scope lets go of
    // it first.
    const std::shared_ptr<webstore::WooCommerceService> service = woo->shared();
    QPointer<InventoryScreen> self(this);
    app::ui::showSnackBar(this, QStringLiteral("Sincronizando con WooCommerce..."));
    try {
        auto running = service->importWooProducts();
        const int n = co_await running;
        if (!self) co_return;
        app::ui::showSnackBar(this, QStringLiteral("Sincronización completa. Productos importados/actualizados: ") +
                                        QString::number(n));
    } catch (const std::exception& e) {
        // An import can also fail after the screen has closed; there is then nowhere to show the
        // message.
        if (!self) co_return;
        // The error's own text, unchanged.
        app::ui::showSnackBar(this, QStringLiteral("Error al sincronizar: ") + QString::fromUtf8(e.what()));
    }
}

void InventoryScreen::openLowStock() { openLowStockScreen(scope_, this); }

// The list may still be null here if nothing has loaded yet.
void InventoryScreen::openCatalogue() { showCatalogOptionsDialog(scope_, this, products_); }

void InventoryScreen::openValuation() {
    if (canSeeCost()) openInventoryValuationScreen(scope_, this);
}

void InventoryScreen::pressNewItem() {
    // Returns silently, without the notice refuseWithoutManage() would show.
    if (!canManage()) return;
    // Section 0 is the product list and opens an empty product form; the other sections create an
    // item of their own taxonomy kind.
    if (selectedSection_ == 0)
        app::ui::openProductForm(scope_, this, std::nullopt);
    else
        showNewTaxonomyItemDialog(taxonomyKind(selectedSection_).type);
}

// Sets just the filter that matches the item's kind. The search text and the other filters stay,
// so they still narrow the result. An attribute matches no branch, and its card offers no "Ver".
void InventoryScreen::showTaxonomyItemProducts(const data::TaxonomyItem& item) {
    if (item.type == QLatin1String("category"))
        filters_.categoryFilter = item.name;
    else if (item.type == QLatin1String("brand"))
        filters_.brandFilter = item.name;
    else if (item.type == QLatin1String("tag"))
        filters_.tagFilter = item.name;
    // filters_ was written directly, so the model, the filter bar and the page each have to be
    // brought up to date here.
    productModel_->setFilters(filters_);
    refreshFilterBar();
    refreshProductsPage();
    // Done last, so the product list is already filtered when it comes into view.
    selectSection(0);
}

}  // namespace bk::inventory::ui
