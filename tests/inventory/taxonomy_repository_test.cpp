// The taxonomy over a real store: find-or-create by folded name, the
// backfill from the products' texts (also on its worker thread), and the
// rename and deletion cascades into the products.

#include <gtest/gtest.h>

#include "inventory/taxonomy_repository.h"
#include "data/database_service.h"
#include "data/records.h"
#include "platform/core/ids.h"
#include "support/await.h"
#include "support/recorded_notes.h"
#include "support/temp_dir.h"

using namespace bk;
using namespace bk::inventory;

namespace {

// Runs each test against a real store opened in the test's directory, with `recorded` collecting
// the sync notes the repository sends. The helpers write straight to the store and bypass the
// repository, so a changed flag or a note in a test comes from the repository call under test. The
// repository holds references to the database and the notes, so it is declared last and destroyed
// first.
class TaxonomyRepositoryTest : public test::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        db = data::openDatabase(dir());
        repo = std::make_unique<inventory::TaxonomyRepository>(*db, SystemClock::instance(), recorded.notes);
    }

    // Records start as synced, so a later isSynced of false proves that the repository wrote to
    // them. The tests go on to use the returned id, which put() has to fill in; the lambda
    // captures by reference so that it lands in the returned record.
    data::TaxonomyItem item(const QString& type, const QString& name, bool deleted = false) {
        data::TaxonomyItem i;
        i.companyId = data::kCompanyId;
        i.type = type;
        i.name = name;
        i.normalized = data::normalizeTaxonomyName(name);
        i.syncId = newId();
        i.isSynced = true;
        i.isDeleted = deleted;
        db->write([&] { data::taxonomyItems(*db).put(i); });
        return i;
    }
    // `change` runs after the defaults and may override them, as the soft-deleted products do. The
    // barcode is a new id each time, so products never clash on it.
    data::Product product(const QString& name, std::function<void(data::Product&)> change = {}) {
        data::Product p;
        p.name = name;
        p.barcode = newId();
        p.companyId = data::kCompanyId;
        p.isSynced = true;
        if (change) change(p);
        db->write([&] { data::products(*db).put(p); });
        return p;
    }
    // No filter on kind or isDeleted, so soft-deleted items count here, unlike in names().
    std::vector<data::TaxonomyItem> all() { return data::taxonomyItems(*db).query().findAll(); }
    // A product held by a test is the copy from before the repository call, so checks must read it
    // again. The id must exist, since the result is dereferenced unchecked.
    data::Product reread(const data::Product& p) { return *data::products(*db).get(p.id); }
    QStringList names(const QString& type) {
        QStringList out;
        for (const auto& i : repo->taxonomyItemsOfType(type)) out << i.name;
        return out;
    }

    test::RecordedNotes recorded;
    std::unique_ptr<store::Database> db;
    std::unique_ptr<inventory::TaxonomyRepository> repo;
};

TEST_F(TaxonomyRepositoryTest, EnsureFindsByFoldedNameRevivesAndKeepsTheStoredName) {
    const auto drinks = item(inventory::taxonomy_kinds::category, "Bebidas");
    recorded.noted.clear();
    // The search text is trimmed and folded to "bebidas", which equals the stored normalized name.
    // The stored spelling wins over the one passed in.
    const auto found = repo->ensureTaxonomyItem(inventory::taxonomy_kinds::category, " bebidas ");
    EXPECT_EQ(found.id, drinks.id);
    EXPECT_EQ(found.name, "Bebidas");
    // Finding an item is enough to mark it unsynced and to send one note, even though its name did
    // not change.
    EXPECT_FALSE(data::taxonomyItems(*db).get(drinks.id)->isSynced);
    EXPECT_EQ(all().size(), 1u);
    EXPECT_EQ(recorded.noted, std::vector<QString>{"taxonomía"});

    // The same folded name of another kind is another item.
    repo->ensureTaxonomyItem(inventory::taxonomy_kinds::brand, "Bebidas");
    EXPECT_EQ(all().size(), 2u);

    // A soft-deleted item comes back under its old name; empty values keep its values.
    auto color = item(inventory::taxonomy_kinds::attribute, "Color", true);
    // item() stores no values, so the record is put again under the id it already has, which
    // updates it and adds no second row.
    color.values = QStringList{"Rojo"};
    db->write([&] { data::taxonomyItems(*db).put(color); });
    auto back = repo->ensureTaxonomyItem(inventory::taxonomy_kinds::attribute, "COLOR", std::nullopt, QStringList{});
    EXPECT_EQ(back.id, color.id);
    EXPECT_EQ(back.name, "Color");
    EXPECT_FALSE(back.isDeleted);
    EXPECT_EQ(back.values.value_or(QStringList()), QStringList{"Rojo"});
    // A list with entries replaces the old one and is not merged into it: "Rojo" is gone
    // afterwards.
    back = repo->ensureTaxonomyItem(inventory::taxonomy_kinds::attribute, "color", std::nullopt, QStringList{"Azul", "Verde"});
    EXPECT_EQ(back.values.value_or(QStringList()), (QStringList{"Azul", "Verde"}));

    // A new one gets a sync id and the trimmed name.
    const auto fresh = repo->ensureTaxonomyItem(inventory::taxonomy_kinds::tag, "  Oferta ");
    EXPECT_EQ(fresh.name, "Oferta");
    EXPECT_EQ(fresh.normalized, "oferta");
    EXPECT_FALSE(fresh.syncId.value_or("").isEmpty());
    EXPECT_EQ(names(inventory::taxonomy_kinds::tag), QStringList{"Oferta"});
}

// "Cas" and "Casa" both resemble "Casa". "Casa" is stored first and is the exact match, yet "Cas"
// is returned, because name order decides and not closeness or age.
TEST_F(TaxonomyRepositoryTest, SimilarLookupTakesTheFirstActiveNameInOrder) {
    item(inventory::taxonomy_kinds::category, "Casa");
    item(inventory::taxonomy_kinds::category, "Cas");
    item(inventory::taxonomy_kinds::category, "Lácteos");
    item(inventory::taxonomy_kinds::category, "Vinos", true);
    EXPECT_EQ(repo->findSimilarTaxonomyItem(inventory::taxonomy_kinds::category, "Casa")->name, "Cas");
    // Both the leading space and the missing accent are folded away before comparing.
    EXPECT_EQ(repo->findSimilarTaxonomyItem(inventory::taxonomy_kinds::category, " Lacteos")->name, QString::fromUtf8("Lácteos"));
    EXPECT_FALSE(repo->findSimilarTaxonomyItem(inventory::taxonomy_kinds::category, "vino"));  // deleted items are never offered
    EXPECT_FALSE(repo->findSimilarTaxonomyItem(inventory::taxonomy_kinds::category, "   "));
    EXPECT_FALSE(repo->findSimilarTaxonomyItem(inventory::taxonomy_kinds::brand, "Casa"));
}

// Blank texts such as "   " and "" create nothing, and "Oferta" with " oferta" make one tag. Of
// "Lácteos" and "lacteos" the spelling of the product stored first remains.
TEST_F(TaxonomyRepositoryTest, BackfillCreatesOneItemPerFoldedTextAndNoSyncRequest) {
    product("Leche", [](auto& p) {
        p.category = QString::fromUtf8("Lácteos");
        p.brand = "   ";
        p.tags = QStringList{"Oferta", " oferta", ""};
        p.attributes = QStringList{"Color"};
    });
    product("Yogur", [](auto& p) {
        p.category = "lacteos";
        p.brand = "La Serenísima";
        p.isDeleted = true;  // soft-deleted products count too
    });
    item(inventory::taxonomy_kinds::brand, "Arcor", true);  // a deleted item does not stop a new one
    recorded.noted.clear();

    repo->backfillFromProducts();
    EXPECT_EQ(names(inventory::taxonomy_kinds::category), QStringList{QString::fromUtf8("Lácteos")});
    EXPECT_EQ(names(inventory::taxonomy_kinds::brand), QStringList{QString::fromUtf8("La Serenísima")});
    EXPECT_EQ(names(inventory::taxonomy_kinds::tag), QStringList{"Oferta"});
    EXPECT_EQ(names(inventory::taxonomy_kinds::attribute), QStringList{"Color"});
    EXPECT_TRUE(recorded.noted.empty());
    // Created items wait as unsynced although no note was sent for them. "Arcor" is exempt because
    // item() stored it as synced and the backfill leaves it alone.
    for (const auto& i : all()) EXPECT_TRUE(i.name == "Arcor" || !i.isSynced) << i.name.toStdString();

    // all() also counts deleted rows, so an equal size shows that the second run added no row at
    // all.
    const size_t before = all().size();
    repo->backfillFromProducts();
    EXPECT_EQ(all().size(), before);

    // On its worker thread; overlapping callers share one run.
    product("Vino", [](auto& p) { p.category = "Vinos"; });
    // Both tasks are started before either is awaited; awaiting the first at once would leave
    // nothing to overlap. "Vinos" must still appear only once.
    auto first = repo->syncTaxonomyFromProducts();
    auto second = repo->syncTaxonomyFromProducts();
    test::await(std::move(first));
    test::await(std::move(second));
    EXPECT_EQ(names(inventory::taxonomy_kinds::category), (QStringList{QString::fromUtf8("Lácteos"), "Vinos"}));
}

// The providers read the database through the service, so the fixture's one is moved there. `db`
// is empty from then on, and the test writes through `shared`.
TEST_F(TaxonomyRepositoryTest, ListProvidersBackfillFirstAndShowStoredItemsWithoutProducts) {
    data::DatabaseService::instance().setForTesting(std::move(db));
    store::Database& shared = data::database();
    {
        // The inner block ends the scope, and the providers with it, before the database is taken
        // out of the service below.
        state::AppScope scope;
        auto& providers = scope.get<inventory::TaxonomyProviders>();
        data::TaxonomyItem stored;
        stored.companyId = data::kCompanyId;
        stored.type = inventory::taxonomy_kinds::brand;
        stored.name = "Arcor";
        stored.normalized = "arcor";
        shared.write([&] { data::taxonomyItems(shared).put(stored); });
        EXPECT_EQ(test::await(providers.brands.future()).size(), 1u);

        data::Product p;
        p.name = "Alfajor";
        p.barcode = "1";
        p.companyId = data::kCompanyId;
        p.brand = "Guaymallén";
        shared.write([&] { data::products(shared).put(p); });
        // The product was written behind the providers' back. Invalidating makes the next future
        // load again, and that load runs the backfill that turns "Guaymallén" into an item.
        providers.invalidateAll();
        const auto brands = test::await(providers.brands.future());
        ASSERT_EQ(brands.size(), 2u);
        EXPECT_EQ(brands[0].name, "Arcor");
        EXPECT_EQ(brands[1].name, QString::fromUtf8("Guaymallén"));
    }
    data::DatabaseService::instance().setForTesting(nullptr);
}

// The cascade replaces one entry per product: {"A", "B", "A"} becomes {"C", "B", "A"}. A product
// without the old name is not written and so stays synced.
TEST_F(TaxonomyRepositoryTest, RenameRewritesTheFirstMatchingTextOfEachProduct) {
    const auto tagA = item(inventory::taxonomy_kinds::tag, "A");
    const auto aba = product("Remera", [](auto& p) { p.tags = QStringList{"A", "B", "A"}; });
    const auto other = product("Gorra", [](auto& p) { p.tags = QStringList{"B"}; });
    repo->updateTaxonomyItem(tagA.id, " C ", std::nullopt, std::nullopt);
    EXPECT_EQ(reread(aba).tags.value_or(QStringList()), (QStringList{"C", "B", "A"}));
    EXPECT_FALSE(reread(aba).isSynced);
    EXPECT_TRUE(reread(other).isSynced);
    const auto renamed = *data::taxonomyItems(*db).get(tagA.id);
    EXPECT_EQ(renamed.name, "C");
    EXPECT_EQ(renamed.normalized, "c");

    // A change of case alone counts; the same name touches no product.
    const auto red = item(inventory::taxonomy_kinds::attribute, "rojo");
    const auto shirt = product("Camisa", [](auto& p) { p.attributes = QStringList{"rojo"}; });
    repo->updateTaxonomyItem(red.id, "Rojo", QString("Color cálido"), QStringList{});
    EXPECT_EQ(reread(shirt).attributes.value_or(QStringList()), QStringList{"Rojo"});
    const auto shirtNow = reread(shirt);
    // The rename left the shirt unsynced. Setting it back to synced lets the next check tell
    // whether renaming to the same name writes the product again.
    db->write([&] {
        auto s = shirtNow;
        s.isSynced = true;
        data::products(*db).put(s);
    });
    repo->updateTaxonomyItem(red.id, "Rojo", std::nullopt, std::nullopt);
    EXPECT_TRUE(reread(shirt).isSynced);

    // A missing id changes nothing and asks for nothing.
    recorded.noted.clear();
    repo->updateTaxonomyItem(9999, "X", std::nullopt, std::nullopt);
    EXPECT_TRUE(recorded.noted.empty());
}

// The cascade compares the product's text exactly, so "bebidas" stays linked to nothing and
// untouched although it folds to the same name as "Bebidas".
TEST_F(TaxonomyRepositoryTest, DeleteUnlinksExactNamesOnlyAndCountsSoftDeletedProducts) {
    const auto drinks = item(inventory::taxonomy_kinds::category, "Bebidas");
    const auto exact = product("Agua", [](auto& p) { p.category = "Bebidas"; });
    const auto gone = product("Soda", [](auto& p) {
        p.category = "Bebidas";
        p.isDeleted = true;
    });
    const auto lower = product("Jugo", [](auto& p) { p.category = "bebidas"; });
    // The argument is trimmed before the exact comparison. The two are "Agua" and the soft-deleted
    // "Soda"; "Jugo" has the lower-case text and is left out.
    EXPECT_EQ(repo->countLinkedProducts(inventory::taxonomy_kinds::category, " Bebidas "), 2);
    EXPECT_EQ(repo->countLinkedProducts("marca", "Bebidas"), 0);

    recorded.noted.clear();
    repo->deleteTaxonomyItem(drinks.id);
    EXPECT_FALSE(reread(exact).category.has_value());
    EXPECT_FALSE(reread(gone).category.has_value());
    EXPECT_EQ(reread(lower).category.value_or(""), "bebidas");
    EXPECT_TRUE(reread(lower).isSynced);
    EXPECT_TRUE(data::taxonomyItems(*db).get(drinks.id)->isDeleted);
    EXPECT_TRUE(names(inventory::taxonomy_kinds::category).isEmpty());
    // One note covers the whole deletion, although two products were changed with it.
    EXPECT_EQ(recorded.noted, std::vector<QString>{"taxonomía"});

    // "Jugo" still carries its text, so the backfill makes a new item spelled "bebidas". It does
    // not revive the deleted "Bebidas", as ensureTaxonomyItem would.
    repo->backfillFromProducts();
    EXPECT_EQ(names(inventory::taxonomy_kinds::category), QStringList{"bebidas"});

    // A tag comes out of the products that carry it, only its first copy.
    const auto offer = item(inventory::taxonomy_kinds::tag, "Oferta");
    const auto tagged = product("Queso", [](auto& p) { p.tags = QStringList{"Oferta", "Nuevo", "Oferta"}; });
    const auto untagged = product("Pan", [](auto& p) { p.tags = QStringList{"Nuevo"}; });
    repo->deleteTaxonomyItem(offer.id);
    EXPECT_EQ(reread(tagged).tags.value_or(QStringList()), (QStringList{"Nuevo", "Oferta"}));
    EXPECT_TRUE(reread(untagged).isSynced);
}

}  // namespace
