#pragma once

// Search-as-you-type over the loaded catalog. The folded haystack of every
// product (foldForSearch: no case, no accents) is prepared once per load so
// a keystroke is one substring scan per product; scanned barcodes and
// variant SKUs are found through a hash map.

#include <QAbstractListModel>
#include <QHash>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

#include "data/product.h"
#include "inventory/product_repository.h"
#include "platform/state/providers.h"

namespace bk::pos::ui {

class ProductSearchIndex {
public:
    void load(std::vector<data::Product> products);
    // Shares the list instead of copying it; an update copies it first
    // unless this index is its only holder. The list must not have been
    // made const.
    void load(std::shared_ptr<const std::vector<data::Product>> products);
    // Takes the product's new copy in place of the loaded one with its id
    // (nothing when none has it). `inList`: the shared list already holds it
    // in place, with the same barcode and SKUs.
    void update(const data::Product& product, bool inList = false);
    const std::vector<data::Product>& products() const { return *products_; }
    const std::shared_ptr<const std::vector<data::Product>>& shared() const { return products_; }

    // Indexes of the products whose name, barcode or category, or (for a
    // product with variants) a variant's SKU or name holds `typed` ignoring
    // case and accents; in list order, without a limit. Empty text: none.
    std::vector<int> search(const QString& typed) const;

    struct ScanHit {
        int product = -1;
        std::optional<int> variant;
    };
    // The first product whose barcode equals the trimmed code ignoring case,
    // else the first product with variants holding a variant with that SKU.
    std::optional<ScanHit> scan(const QString& code) const;

private:
    std::shared_ptr<const std::vector<data::Product>> products_ = std::make_shared<std::vector<data::Product>>();
    // One haystack per product; the fields are separated by a character no
    // one can type so a match never spans two fields.
    std::vector<QString> haystacks_;
    static QString haystackOf(const data::Product& p);

    QHash<int64_t, int> byId_;
    QHash<QString, int> byBarcode_;
    QHash<QString, ScanHit> byVariantSku_;
};

// The sale screen's index over the loaded catalogue, kept in the root scope
// so that a visit of the screen finds it built: built again when the
// products are read again, updated in place for the products a sale
// changed (the provider's patch).
class CatalogIndex : public QObject {
    Q_OBJECT
public:
    explicit CatalogIndex(state::AppScope& scope);
    const ProductSearchIndex& index() const { return index_; }
    // Brings the index up to the loaded products; nothing to do when it is.
    // A big catalogue is indexed on a worker: `rebuilt` tells when it is in.
    void refresh();
    // Whether a catalogue has been indexed yet; before that a search or a
    // scan has nothing to look in.
    bool built() const { return built_; }
    // Whether it holds the loaded list as it is now: not while that list is
    // read again or indexed on the worker.
    bool current() const { return built_ && !stale_ && !building_; }

signals:
    void rebuilt();

private:
    QCoro::Task<void> buildOnWorker();
    void applyPatches(const QList<qint64>& ids);
    void adopted();

    inventory::ProductProviders& providers_;
    state::FutureProvider<std::vector<data::Product>>& products_;
    ProductSearchIndex index_;
    bool stale_ = true;
    bool building_ = false;
    bool built_ = false;
    bool reloadedWhileBuilding_ = false;
    QList<qint64> patchedWhileBuilding_;
};

// The suggestions list: a view over the index's matches.
class ProductSuggestionModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Roles { SubtitleRole = Qt::UserRole + 1, ProductIndexRole };
    explicit ProductSuggestionModel(const ProductSearchIndex& index, QObject* parent = nullptr);

    void setMatches(std::vector<int> matches);
    int productAt(int row) const { return matches_.at(size_t(row)); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    const ProductSearchIndex& index_;
    std::vector<int> matches_;
};

QString suggestionSubtitle(const data::Product& product);

}  // namespace bk::pos::ui
