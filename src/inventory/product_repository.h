#pragma once

// The one service through which the catalog and the inventory write
// products. It keeps a product's stored stock and its stock ledger in step:
// every stock change leaves movements that add up to the stock. Each write is
// one write transaction followed by the change note with its reason word.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "app/permissions.h"
#include "data/product.h"
#include "data/stock_movement.h"
#include "inventory/product_csv.h"
#include "platform/core/instant.h"
#include "platform/state/change_notes.h"
#include "platform/state/providers.h"

namespace bk::inventory {

inline const QString kAdjustNeedsVariantText =
    QStringLiteral("Este producto tiene variantes: elegí la variante cuyo stock querés ajustar.");
inline const QString kUnknownVariantText =
    QStringLiteral("La variante elegida no existe en este producto.");
inline const QString kEditedProductGoneText =
    QStringLiteral("Este producto se borró mientras lo editabas: no se guardaron los cambios, "
                   "para no volver a crearlo.");
inline const QString kEditedVariantsChangedText =
    QStringLiteral("Las variantes de este producto cambiaron mientras lo editabas: no se guardaron "
                   "los cambios. Cerrá el editor y volvé a abrirlo para ver las actuales.");

// What the product editor saves over a stored product: the record it was
// opened with, the record it builds from that record untouched and the one
// it builds now. Comparing the last two tells what the user changed.
struct ProductEdit {
    data::Product opened;
    data::Product unedited;
    data::Product edited;
    // For each variant of `edited`: the position in `opened.variants` of the
    // stored variant it edits; none for a variant made in the editor.
    std::vector<std::optional<size_t>> variantOrigins;
};

// A barcode for a product the program names itself: `wanted` when no stored
// product has it (deleted ones included, the index is unique), else the first
// free of wanted-2, wanted-3 and so on. Inside the caller's write transaction.
QString freeBarcode(store::Database& db, const QString& wanted);

class ProductRepository {
public:
    explicit ProductRepository(store::Database& db, const Clock& clock = SystemClock::instance(),
                               state::ChangeNotes& notes = state::ChangeNotes::instance());

    store::Database& database() const { return db_; }
    // The acting user's permission test, given by the providers to the
    // app's own instance: its writes that need a code check it here too, not
    // only on the screens. Unset (a worker's reading copy, a test) checks nothing.
    void setPermissionTest(app::PermissionTest test) { allowed_ = std::move(test); }

    // Every product not soft-deleted, in id order.
    std::vector<data::Product> getAllProducts();

    // Stores a new or edited product; the caller's product gets its id, sync
    // id and stamps. A new product gets "Carga Inicial de Inventario", an
    // edit that changed the stock "Ajuste Manual de Stock".
    void saveProduct(data::Product& product);

    // Stores an edit of a stored product over the record read inside the
    // write transaction: only the fields the user changed are taken, the rest
    // (and what other writers changed meanwhile: a sale's stock, a pulled
    // price, the WooCommerce link, the stamps) stay as stored. A typed stock
    // moves the stored stock by what the user typed minus what the form was
    // loaded with, per variant for a product sold by variants, and each such
    // move is an "Ajuste Manual de Stock". A product deleted meanwhile raises
    // AppError and stores nothing. The stored record is returned.
    data::Product saveProductEdit(const ProductEdit& edit);

    // Adds the signed quantity to the product's stock (or, for a product with
    // variants, to the named variant's stock) and records it with the reason.
    // A product with variants needs a variant: without one, or with a SKU it
    // does not have, AppError is raised and nothing is stored. A missing
    // product writes nothing.
    void adjustStock(int64_t productId, const QString& reason, double quantity,
                     const std::optional<QString>& variantSku = std::nullopt);

    void deleteProduct(int64_t productId);
    void deleteProducts(const std::vector<int64_t>& productIds);

    // Stores the edited products in list order; each stock change is
    // recorded as "Edición masiva de stock". The caller's products get their ids.
    void saveProductsBulk(std::vector<data::Product>& products);

    // Creates or updates products from a CSV file, matched by SKU; columns by
    // the analysis, or by position without one. The count of products
    // created or updated; never raises (0 on failure, nothing stored).
    int importProductsFromCsv(const QString& path, const std::optional<CsvColumnAnalysis>& analysis);

private:
    void require(const QString& code) const {
        if (allowed_) app::requirePermission(allowed_, code);
    }

    store::Database& db_;
    const Clock& clock_;
    state::ChangeNotes& notes_;
    app::PermissionTest allowed_;
};

// productRepositoryProvider, productsProvider and productMovementsProvider.
class ProductProviders {
public:
    explicit ProductProviders(state::AppScope& scope);

    // Checks the current user's permissions on its guarded writes.
    ProductRepository& repository();
    // The result of getAllProducts; writers invalidate it after a write.
    state::FutureProvider<std::vector<data::Product>> products;
    // The list of the last load, shared: screens keep it across a reload
    // without copying it. A patch makes the next one from the previous one on
    // a worker (in place when nobody else holds it), so it is null before the
    // first load and while that copy is being made: `snapshotMade` tells
    // when it is in, and sharedProducts() waits for it.
    std::shared_ptr<const std::vector<data::Product>> productsSnapshot();
    // The shared list of the loaded products, once there is one for the
    // present value; null when the load failed.
    QCoro::Task<std::shared_ptr<const std::vector<data::Product>>> sharedProducts();
    // Announces each shared list made for a patch or a load.
    state::StateProvider<quint64> snapshotMade{[] { return quint64(0); }};
    // The one holder that takes each patch into its copy of the shared list
    // as this group does (the sale screen's index): while the two of them
    // are the list's only holders, a patch that keeps every barcode and SKU
    // is made in place in the shared list, and the holder finds it there.
    void setPatchFollower(std::weak_ptr<const std::vector<data::Product>> list) { follower_ = std::move(list); }
    // One product's movements, soft-deleted ones included, newest first.
    state::FutureProvider<std::vector<data::StockMovement>>& productMovements(int64_t productId);

    // Work done on every catalogue read, on the worker that read it, beside
    // the copy for the screens: the sale screen builds its search index
    // there instead of on a second trip to a worker once the list is in.
    using Companion =
        std::function<std::shared_ptr<void>(const std::shared_ptr<const std::vector<data::Product>>&)>;
    void setCompanion(Companion companion) { companion_ = std::move(companion); }
    // What the companion made of the products loaded now, handed over once;
    // null when nothing waits (no companion, or a sale changed the list since).
    std::shared_ptr<void> takeCompanionResult() { return std::exchange(companionResult_, {}); }

    // One patched product of the list; none when it left the list.
    struct ListChange {
        int64_t id = 0;
        std::optional<data::Product> record;
    };

private:
    void takePatch(const QList<qint64>& ids);
    QCoro::Task<void> rebuildSnapshot();
    void announceSnapshot();

    state::AppScope& scope_;
    std::unique_ptr<ProductRepository> repository_;
    std::shared_ptr<const std::vector<data::Product>> snapshot_;
    bool snapshotStale_ = true;
    bool rebuilding_ = false;
    // Patches the shared list does not have yet, oldest first.
    std::vector<ListChange> pending_;
    // Counts the lists loaded whole: a copy made from an older one is dropped.
    quint64 listsLoaded_ = 0;
    std::weak_ptr<const std::vector<data::Product>> follower_;
    quint64 loads_ = 0;
    Companion companion_;
    std::shared_ptr<void> companionResult_;
    std::map<int64_t, std::unique_ptr<state::FutureProvider<std::vector<data::StockMovement>>>>
        movements_;
};

}  // namespace bk::inventory
