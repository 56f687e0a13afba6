#pragma once

// The shop's lists of categories, brands, attributes and tags. Products keep
// these as plain texts; the taxonomy keeps one item per kind and folded name,
// so the editor can offer known names and catch near-duplicates, and so a
// rename or deletion reaches every product carrying the name. Changes (but
// the backfill) ask for a sync with the reason "taxonomía".

#include <QFuture>
#include <QStringList>
#include <exception>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

#include "data/product.h"
#include "data/taxonomy_item.h"
#include "platform/core/instant.h"
#include "platform/state/change_notes.h"
#include "platform/state/providers.h"

namespace bk::inventory {

namespace taxonomy_kinds {
inline const QString category = QStringLiteral("category");
inline const QString brand = QStringLiteral("brand");
inline const QString attribute = QStringLiteral("attribute");
inline const QString tag = QStringLiteral("tag");
}  // namespace taxonomy_kinds

inline const QString kTaxonomySyncReason = QStringLiteral("taxonomía");

class TaxonomyRepository {
public:
    explicit TaxonomyRepository(store::Database& db, const Clock& clock = SystemClock::instance(),
                                state::ChangeNotes& notes = state::ChangeNotes::instance());
    // Waits for a backfill still running on its worker thread.
    ~TaxonomyRepository();
    TaxonomyRepository(const TaxonomyRepository&) = delete;
    TaxonomyRepository& operator=(const TaxonomyRepository&) = delete;

    // Active items of the kind, by name (the store's text order, ties by id).
    std::vector<data::TaxonomyItem> taxonomyItemsOfType(const QString& type);

    // The first active item of the kind, in name order, whose name is similar
    // to the trimmed name; none for a blank name.
    std::optional<data::TaxonomyItem> findSimilarTaxonomyItem(const QString& type, const QString& name);

    // Finds the item of the kind by folded name (soft-deleted ones included,
    // which come back) or creates it. A found item keeps its name; non-empty
    // values replace its values.
    data::TaxonomyItem ensureTaxonomyItem(const QString& type, const QString& name,
                                          const std::optional<QString>& description = std::nullopt,
                                          const std::optional<QStringList>& values = std::nullopt);

    // Creates the items that the products' texts name and no active item has
    // yet, in one write. No sync request: they travel with the next cycle.
    // Runs on the calling thread.
    void backfillFromProducts();

    // The backfill on a worker thread, one run at a time: a call while one
    // runs awaits that run and shares its failure.
    QCoro::Task<void> syncTaxonomyFromProducts();

    // Products (soft-deleted ones included) whose text of the kind is the
    // trimmed name exactly; 0 for an unknown kind.
    int countLinkedProducts(const QString& type, const QString& name);

    // Unlinks the item's name from the products, then soft-deletes the item.
    void deleteTaxonomyItem(int64_t id);

    // Renames the item and, when the name changed, the products' texts.
    // `values` none leaves them; an empty list clears them.
    void updateTaxonomyItem(int64_t id, const QString& newName, const std::optional<QString>& description,
                            const std::optional<QStringList>& values);

private:
    std::vector<data::Product> companyProducts();

    store::Database& db_;
    const Clock& clock_;
    state::ChangeNotes& notes_;
    std::optional<QFuture<std::exception_ptr>> pending_;
    // Lets a resumed backfill await see that the repository is gone.
    std::shared_ptr<char> life_ = std::make_shared<char>();
};

// taxonomyRepositoryProvider and the four list providers. Each list first
// awaits the backfill, then reads its kind.
class TaxonomyProviders {
public:
    explicit TaxonomyProviders(state::AppScope& scope);

    TaxonomyRepository& repository();

    state::FutureProvider<std::vector<data::TaxonomyItem>> categories;
    state::FutureProvider<std::vector<data::TaxonomyItem>> brands;
    state::FutureProvider<std::vector<data::TaxonomyItem>> attributes;
    state::FutureProvider<std::vector<data::TaxonomyItem>> tags;

    // The four lists, in the order a product save invalidates them.
    void invalidateAll();

private:
    QCoro::Task<std::vector<data::TaxonomyItem>> listOf(QString type);
    std::unique_ptr<TaxonomyRepository> repository_;
    std::shared_ptr<char> life_ = std::make_shared<char>();
};

}  // namespace bk::inventory
