/*
 * Keeps the taxonomy items and the plain texts on the products in agreement, in both directions.
 * The backfill reads the products and adds an item for each name the lists lack, while a rename or
 * deletion starts at the item and rewrites the products that carry its old name. All of these go
 * through db_.write under the taxonomy sync reason, and the records they touch are marked
 * unsynced. TaxonomyProviders sits on top: a list read awaits the shared backfill run on its
 * worker thread and then queries its kind. Code that resumes after such an await checks a life
 * token before it touches members again.
 */
#include "inventory/taxonomy_repository.h"

#include <QSet>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include "inventory/similar_names.h"
#include "data/database_service.h"
#include "data/product.h"
#include "platform/core/errors.h"
#include "platform/core/ids.h"

namespace bk::inventory {

namespace {

using data::kCompanyId;
using data::TaxonomyItem;
using store::QueryCondition;

QueryCondition companyIs() { return QueryCondition::equalTo(QStringLiteral("companyId"), kCompanyId); }

// `key` must be the normalized form of `name`, because lookups go by `normalized` and nothing here
// recomputes it. Description and values stay unset for the caller to fill.
TaxonomyItem newItem(const QString& type, const QString& name, const QString& key, Instant now) {
    TaxonomyItem item;
    item.companyId = kCompanyId;
    item.syncId = newId();
    item.type = type;
    item.name = name;
    item.normalized = key;
    item.isSynced = false;
    item.isDeleted = false;
    item.lastUpdated = now;
    return item;
}

// Takes the first element equal to `name` out of the list; true when one was there.
bool removeFirst(std::optional<QStringList>& list, const QString& name) {
    if (!list) return false;
    const qsizetype i = list->indexOf(name);
    if (i < 0) return false;
    list->removeAt(i);
    return true;
}

// Overwrites in place, so the name keeps its position in the list: replacing "b" by "c" in {"a",
// "b"} gives {"a", "c"}. The result tells the caller whether the product has to be stored.
bool replaceFirst(std::optional<QStringList>& list, const QString& from, const QString& to) {
    if (!list) return false;
    const qsizetype i = list->indexOf(from);
    if (i < 0) return false;
    (*list)[i] = to;
    return true;
}

}  // namespace

TaxonomyRepository::TaxonomyRepository(store::Database& db, const Clock& clock, state::ChangeNotes& notes)
    : db_(db), clock_(clock), notes_(notes) {
    notes_.follow(db_);
}

// The worker's lambda holds a bare `this`, so the members must outlive the run. An empty pending_
// means that no run is left to wait for.
TaxonomyRepository::~TaxonomyRepository() {
    if (pending_) pending_->waitForFinished();
}

std::vector<TaxonomyItem> TaxonomyRepository::taxonomyItemsOfType(const QString& type) {
    auto q = data::taxonomyItems(db_).query().filter(companyIs());
    q = data::taxonomyItemTypeEquals(q, type);
    q = data::taxonomyItemNotDeleted(q);
    return q.sortBy(QStringLiteral("name")).findAll();
}

std::optional<TaxonomyItem> TaxonomyRepository::findSimilarTaxonomyItem(const QString& type, const QString& name) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    // The query result is a list of this call's own, so the matching item can be moved out instead
    // of copied.
    for (auto& item : taxonomyItemsOfType(type))
        if (isSimilarName(item.name, trimmed)) return std::move(item);
    return std::nullopt;
}

TaxonomyItem TaxonomyRepository::ensureTaxonomyItem(const QString& type, const QString& name,
                                                    const std::optional<QString>& description,
                                                    const std::optional<QStringList>& values) {
    const QString trimmed = name.trimmed();
    const QString key = data::normalizeTaxonomyName(trimmed);
    // This query leaves out the not-deleted filter that taxonomyItemsOfType applies. That is how a
    // soft-deleted item is found and revived below instead of getting a second item with the same
    // key.
    auto q = data::taxonomyItems(db_).query().filter(companyIs());
    q = data::taxonomyItemTypeEquals(q, type);
    q = data::taxonomyItemNormalizedEquals(q, key);
    std::optional<TaxonomyItem> found = q.findFirst();
    TaxonomyItem item;
    if (!found) {
        item = newItem(type, trimmed, key, clock_.now());
        item.description = description;
        item.values = values;
    } else {
        item = std::move(*found);
        // An empty list leaves the stored values alone here, whereas updateTaxonomyItem takes an
        // empty list as the new value. The description argument has no effect on a found item.
        if (values && !values->isEmpty()) item.values = values;
        item.isDeleted = false;
        item.isSynced = false;
        item.lastUpdated = clock_.now();
    }
    db_.write({kTaxonomySyncReason}, [&] { data::taxonomyItems(db_).put(item); });
    return item;
}

// There is no filter on deleted products, so renames, deletions and counts take them in as well.
std::vector<data::Product> TaxonomyRepository::companyProducts() {
    return data::products(db_).query().filter(companyIs()).findAll();
}

// Only active items count as known. A deletion must therefore also take the name off the products,
// or the next backfill would create an item from the text left behind.
void TaxonomyRepository::backfillFromProducts() {
    const std::vector<data::Product> products = companyProducts();
    if (products.empty()) return;
    // The positions matter: consider() is called with 0 to 3 as the index into both this array and
    // `known`.
    const QString kinds[] = {taxonomy_kinds::category, taxonomy_kinds::brand, taxonomy_kinds::attribute,
                             taxonomy_kinds::tag};
    QSet<QString> known[4];
    for (int k = 0; k < 4; ++k)
        for (const auto& item : taxonomyItemsOfType(kinds[k])) known[k].insert(item.normalized);

    std::vector<TaxonomyItem> fresh;
    const Instant now = clock_.now();
    auto consider = [&](int k, const QString& text) {
        const QString trimmed = text.trimmed();
        if (trimmed.isEmpty()) return;
        const QString key = data::normalizeTaxonomyName(trimmed);
        if (known[k].contains(key)) return;
        // The key is recorded at once, not after the write, so a name met again in a later product
        // adds nothing. Ten products with the category "Bebidas" yield one item, and the first
        // spelling met becomes its name.
        known[k].insert(key);
        fresh.push_back(newItem(kinds[k], trimmed, key, now));
    };
    for (const auto& p : products) {
        if (p.category) consider(0, *p.category);
        if (p.brand) consider(1, *p.brand);
        if (p.attributes)
            for (const auto& a : *p.attributes) consider(2, a);
        if (p.tags)
            for (const auto& t : *p.tags) consider(3, t);
    }
    // Every list read runs the backfill, so a run that finds nothing new leaves without opening a
    // write.
    if (fresh.empty()) return;
    // Derived from the products: they go out with the next sync that runs anyway.
    db_.write({kTaxonomySyncReason, store::WriteNote::Origin::rebuilt}, [&] { data::taxonomyItems(db_).putAll(fresh); });
}

QCoro::Task<void> TaxonomyRepository::syncTaxonomyFromProducts() {
    // A finished run is dropped so that this call starts a new one and sees products changed
    // since. A run still in progress is kept and joined.
    if (pending_ && pending_->isFinished()) pending_.reset();
    if (!pending_) {
        // The failure travels as the future's value rather than as an exception, so each caller
        // awaiting the run gets the same pointer and rethrows it for itself.
        pending_ = QtConcurrent::run([this]() -> std::exception_ptr {
            try {
                backfillFromProducts();
                return nullptr;
            } catch (...) {
                return std::current_exception();
            }
        });
    }
    // Awaits a copy of the future, since another caller resumed earlier may already have reset
    // pending_.
    QFuture<std::exception_ptr> run = *pending_;
    const std::weak_ptr<char> alive = life_;
    const std::exception_ptr error = co_await run;
    // The repository may have been destroyed during the await. The token is a local, so it can be
    // tested before any member is read.
    if (alive.expired()) throw AppError(QStringLiteral("Catálogo cerrado"));
    // The finished test is repeated because a caller resumed earlier may have started a new run,
    // which must stay in place.
    if (pending_ && pending_->isFinished()) pending_.reset();
    if (error) std::rethrow_exception(error);
}

int TaxonomyRepository::countLinkedProducts(const QString& type, const QString& name) {
    const QString n = name.trimmed();
    int count = 0;
    // An unknown kind is turned away before the products are loaded. It also lets the last branch
    // of the loop stand for attributes without a test.
    if (type != taxonomy_kinds::category && type != taxonomy_kinds::brand && type != taxonomy_kinds::tag &&
        type != taxonomy_kinds::attribute)
        return 0;
    for (const auto& p : companyProducts()) {
        // The comparison adds 0 or 1, so a product counts once even if its list holds the name
        // twice.
        if (type == taxonomy_kinds::category) count += p.category && *p.category == n;
        else if (type == taxonomy_kinds::brand) count += p.brand && *p.brand == n;
        else if (type == taxonomy_kinds::tag) count += p.tags && p.tags->contains(n);
        else count += p.attributes && p.attributes->contains(n);
    }
    return count;
}

void TaxonomyRepository::deleteTaxonomyItem(int64_t id) {
    db_.write({kTaxonomySyncReason}, [&] {
        // Read inside the write, so the name used to unlink the products is the one stored at that
        // moment. An unknown id changes nothing.
        std::optional<TaxonomyItem> item = data::taxonomyItems(db_).get(id);
        if (!item) return;
        const Instant now = clock_.now();
        auto coll = data::products(db_);
        for (auto& p : companyProducts()) {
            bool changed = false;
            if (item->type == taxonomy_kinds::category && p.category && *p.category == item->name) {
                p.category.reset();
                changed = true;
            } else if (item->type == taxonomy_kinds::brand && p.brand && *p.brand == item->name) {
                p.brand.reset();
                changed = true;
            } else if (item->type == taxonomy_kinds::tag) {
                changed = removeFirst(p.tags, item->name);
            } else if (item->type == taxonomy_kinds::attribute) {
                changed = removeFirst(p.attributes, item->name);
            }
            // Products without the name are not stored again, so they keep their sync state and
            // timestamp.
            if (!changed) continue;
            p.isSynced = false;
            p.lastUpdated = now;
            coll.put(p);
        }
        // The record stays, marked deleted and unsynced, so that the deletion itself can still be
        // synced.
        item->isDeleted = true;
        item->isSynced = false;
        item->lastUpdated = now;
        data::taxonomyItems(db_).put(*item);
    });
}

void TaxonomyRepository::updateTaxonomyItem(int64_t id, const QString& newName,
                                            const std::optional<QString>& description,
                                            const std::optional<QStringList>& values) {
    const QString trimmed = newName.trimmed();
    const QString key = data::normalizeTaxonomyName(trimmed);
    db_.write({kTaxonomySyncReason}, [&] {
        std::optional<TaxonomyItem> item = data::taxonomyItems(db_).get(id);
        if (!item) return;
        // Saved before the item is overwritten, because the products still carry this text and are
        // matched by it below.
        const QString oldName = item->name;
        const Instant now = clock_.now();
        item->name = trimmed;
        item->normalized = key;
        // Assigned without a test, unlike the values: passing no description clears the stored
        // one.
        item->description = description;
        if (values) item->values = values;
        item->isSynced = false;
        item->lastUpdated = now;
        data::taxonomyItems(db_).put(*item);
        // Compares the exact texts, not the normalized keys, so a change of capitals alone
        // ("bebidas" to "Bebidas") still rewrites the products.
        if (oldName == trimmed) return;
        auto coll = data::products(db_);
        for (auto& p : companyProducts()) {
            bool changed = false;
            if (item->type == taxonomy_kinds::category && p.category && *p.category == oldName) {
                p.category = trimmed;
                changed = true;
            } else if (item->type == taxonomy_kinds::brand && p.brand && *p.brand == oldName) {
                p.brand = trimmed;
                changed = true;
            } else if (item->type == taxonomy_kinds::tag) {
                changed = replaceFirst(p.tags, oldName, trimmed);
            } else if (item->type == taxonomy_kinds::attribute) {
                changed = replaceFirst(p.attributes, oldName, trimmed);
            }
            if (!changed) continue;
            p.isSynced = false;
            p.lastUpdated = now;
            coll.put(p);
        }
    });
}

// ------------------------------------------------------------------ providers

TaxonomyProviders::TaxonomyProviders(state::AppScope&)
    : categories([this] { return listOf(taxonomy_kinds::category); }),
      brands([this] { return listOf(taxonomy_kinds::brand); }),
      attributes([this] { return listOf(taxonomy_kinds::attribute); }),
      tags([this] { return listOf(taxonomy_kinds::tag); }) {
    for (state::Provider* list : {static_cast<state::Provider*>(&categories), static_cast<state::Provider*>(&brands),
                                  static_cast<state::Provider*>(&attributes), static_cast<state::Provider*>(&tags)})
        list->follow(state::Collection::taxonomy);
}

// Created on first use, so building the providers does not yet ask for the database.
TaxonomyRepository& TaxonomyProviders::repository() {
    if (!repository_) repository_ = std::make_unique<TaxonomyRepository>(data::database());
    return *repository_;
}

// `type` is taken by value because the coroutine reads it after the await, when a reference to the
// caller's string could be dangling.
QCoro::Task<std::vector<data::TaxonomyItem>> TaxonomyProviders::listOf(QString type) {
    TaxonomyRepository& repo = repository();
    const std::weak_ptr<char> alive = life_;
    auto backfill = repo.syncTaxonomyFromProducts();
    co_await backfill;
    // `repo` belongs to this object, so the token has to be tested before the reference is used
    // again.
    if (alive.expired()) throw AppError(QStringLiteral("Catálogo cerrado"));
    co_return repo.taxonomyItemsOfType(type);
}

void TaxonomyProviders::invalidateAll() {
    categories.invalidate();
    brands.invalidate();
    attributes.invalidate();
    tags.invalidate();
}

}  // namespace bk::inventory
