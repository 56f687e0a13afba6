// The pull: merge rules per collection, the rows applied after the last
// page, paging against the fake cloud service, and two real terminals
// converging through it.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "data/records.h"
#include "platform/core/errors.h"
#include "platform/core/ids.h"
#include "support/await.h"
#include "support/fake_cloud_server.h"
#include "support/temp_dir.h"
#include "sync/sync_pull.h"
#include "sync/sync_push.h"
#include "sync/sync_rows.h"
#include "sync/wire_json.h"

using namespace bk;
using namespace bk::sync;
using bk::test::await;
using bk::test::FakeCloudServer;

namespace {

// Checks how pulled rows turn into local records. Most tests call apply, which hands a page made
// by the row builders to applyPulledPage and then runs applyDeferred on the same PullState, where
// movements, sale lines and opening stock are settled. The database lives through a test, so a
// later page meets what an earlier one left. The paging tests go through pullChanges and the fake
// cloud service, with PullProgress carrying a cut sequence into the next call. The last fixture
// pushes from one database and pulls into another, to see that two terminals end up equal.
const QString kKey = QStringLiteral("LIC-PULL");
const QString kMachine = QStringLiteral("WIN-PULL-0001");
// The default source of the movement rows, so a movement counts as another terminal's unless a
// test says otherwise.
const QString kOther = QStringLiteral("WIN-PULL-0002");

// Days order the rows: at(3) is newer than at(2). They all lie in the past, so a record stamped
// with the real clock beats any of them; tests that need a row to win after that take their date
// from the system clock.
QString at(int day, int hour = 10) { return isoDateTimeText(Instant::fromLocal(2025, 3, day, hour)); }

// The stock defaults to 0, which asks for no opening stock. Pass another value when the test is
// about opening stock, or about a stock that must be ignored.
QJsonObject productRow(const QString& id, const QString& barcode, const QString& updated, double stock = 0) {
    return {{"local_id", id},     {"barcode", barcode},     {"name", "Yerba " + id}, {"sale_price", 1500.0},
            {"cost_price", 900.0}, {"stock_quantity", stock}, {"updated_at", updated}, {"is_deleted", 0}};
}
// Sends no is_deleted at all; a missing flag reads as not deleted.
QJsonObject clientRow(const QString& id, const QString& doc, const QString& updated) {
    return {{"local_id", id}, {"document_number", doc}, {"name", "Cliente " + doc}, {"updated_at", updated}};
}
// The day of the sale stays fixed, so updated alone decides which of two rows is the newer.
QJsonObject saleRow(const QString& id, const QString& updated) {
    return {{"local_id", id},          {"sale_date", at(2)},    {"total_amount", 3000.0},
            {"payment_method", "Efectivo"}, {"updated_at", updated}, {"is_deleted", 0}};
}
// The change is signed: a sale of two units is -2. The product is named by its sync id, as its
// local record id means nothing on another terminal.
QJsonObject movementRow(const QString& id, const QString& productSyncId, double change,
                        const QString& source = kOther) {
    return {{"local_id", id},          {"product_sync_id", productSyncId}, {"quantity_change", change},
            {"source_machine_id", source}, {"description", "Venta"},        {"updated_at", at(2)}};
}

class Pull : public test::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        db = data::openDatabase(dir());
    }

    // Each applier starts with no memory of earlier pulls; what carries over between calls is the
    // database and whatever state the test passes on.
    SyncPullApplier applier() { return SyncPullApplier(*db, fake.baseUrl(), kMachine, kKey); }

    // One page applied as the pull applies it, the deferred steps after.
    PullState apply(const QJsonObject& page) {
        SyncPullApplier a = applier();
        PullState state;
        // The page comes first: the deferred step works on what this one collected in state, and
        // needs the products and sales of the page to be stored already.
        a.applyPulledPage(page, state);
        // The null progress marks the sequence as finished, so opening stock is given now. The
        // test on a kept pull passes a PullProgress here instead, and its new products stay at 0.
        await(a.applyDeferred(state, nullptr));
        return state;
    }

    // Goes through the service, page by page. Without resume it starts a new sequence; with the
    // progress of an earlier result it goes on from there.
    SyncPullResult pull(const QString& lastSync = kPullFromTheStart, std::optional<PullProgress> resume = {}) {
        SyncPullApplier a = applier();
        return await(a.pullChanges(lastSync, std::move(resume)));
    }

    // Returns a copy of the record as it is now. After another apply look it up again, or the test
    // compares old values.
    std::optional<data::Product> product(const QString& syncId) {
        return data::productWithSyncId(data::products(*db).query(), syncId).findFirst();
    }
    std::optional<data::Client> client(const QString& doc) {
        return data::clientWithDocumentNumber(data::clients(*db).query(), doc).findFirst();
    }

    FakeCloudServer fake;
    std::unique_ptr<store::Database> db;
};

TEST(PullReaders, FlagsNumbersTextsAndDates) {
    EXPECT_TRUE(readSyncFlag(QJsonValue(1)));
    EXPECT_TRUE(readSyncFlag(QJsonValue(1.0)));
    // Text is trimmed before it is read, here and in the number readers below.
    EXPECT_TRUE(readSyncFlag(QJsonValue(" 1 ")));
    // JSON true does not count as a set flag, neither as a value nor as text; the flag is the
    // number 1 or the text "1".
    EXPECT_FALSE(readSyncFlag(QJsonValue(true)));
    EXPECT_FALSE(readSyncFlag(QJsonValue("true")));
    EXPECT_FALSE(readSyncFlag(QJsonValue(0)));
    EXPECT_FALSE(readSyncFlag(QJsonValue()));
    // Fractions are cut towards zero: -7.9 gives -7, where rounding down would give -8.
    EXPECT_EQ(readSyncInt(QJsonValue(-7.9)), -7);
    EXPECT_EQ(readSyncInt(QJsonValue(" 42 ")), 42);
    // Digits followed by something else are no number. The result is empty, not 4, so the caller
    // can tell unreadable from zero.
    EXPECT_EQ(readSyncInt(QJsonValue("4x")), std::nullopt);
    EXPECT_EQ(readSyncDouble(QJsonValue(" 12.5 ")), 12.5);  // a point, whatever the locale
    EXPECT_EQ(readSyncDouble(QJsonValue("12,5")), std::nullopt);
    // A whole number becomes text without a decimal part, so an id or code sent as a number still
    // equals its text form.
    EXPECT_EQ(readSyncText(QJsonValue(10.0)), QStringLiteral("10"));
    EXPECT_EQ(readSyncText(QJsonValue(QJsonValue::Null)), std::nullopt);
    EXPECT_EQ(readSyncDate(QJsonValue("2025-03-02T10:00:00.000")), Instant::fromLocal(2025, 3, 2, 10));
    EXPECT_EQ(readSyncDate(QJsonValue("ayer")), std::nullopt);
    // Lists may travel as JSON text inside a string. Broken text reads as an empty list, not as an
    // error.
    EXPECT_EQ(readSyncList(QJsonValue("[1,2]")).size(), 2);
    EXPECT_TRUE(readSyncList(QJsonValue("{")).isEmpty());
}

// A year outside 1900-2200 is an unreadable date: no wrapped instant is
// stored, and none wins newest-wins.
TEST(PullReaders, DatesOutsideTheReadableYearsAreUnreadable) {
    // Includes the nearest years outside the range on both sides, 1899 and 2201, besides years too
    // large or negative that could overflow a conversion.
    for (const char* text : {"300000-01-01", "-300000-01-01T00:00:00Z", "+99999-12-31T23:59:59.999Z", "0000-01-01",
                             "1899-12-31T23:59:59", "2201-01-01", "-0001-06-01T10:00:00-03:00"})
        EXPECT_EQ(readSyncDate(QJsonValue(text)), std::nullopt) << text;
    // An Instant counts microseconds from the start of 1970, hence seconds times 1,000,000. The
    // first and last readable seconds are both accepted.
    EXPECT_EQ(readSyncDate(QJsonValue("1900-01-01T00:00:00Z")), Instant(-2'208'988'800LL * 1'000'000));
    EXPECT_EQ(readSyncDate(QJsonValue("2200-12-31T23:59:59Z")), Instant(7'289'654'399LL * 1'000'000));
    // In UTC this moment already lies three hours later, in 2201. It is accepted, so the bound is
    // not put on the UTC year.
    EXPECT_TRUE(readSyncDate(QJsonValue("2200-12-31T23:59:59-03:00")).has_value());
}

// The middle row carries a date that cannot be read. What matters is what it leaves behind: had a
// wrapped date been stored with it, the row of day 3 could lose against it and the product would
// stay as it was for good.
TEST_F(Pull, AFarUpdatedAtNeverFreezesARecord) {
    apply({{"products", QJsonArray{productRow("p1", "779001", at(2))}}});
    QJsonObject far = productRow("p1", "779001", "-300000-01-01T00:00:00.000");
    far["name"] = "Del pasado lejano";
    apply({{"products", QJsonArray{far}}});
    QJsonObject later = productRow("p1", "779001", at(3));
    later["name"] = "Yerba nueva";
    apply({{"products", QJsonArray{later}}});
    EXPECT_EQ(product("p1")->name, "Yerba nueva");
    EXPECT_EQ(product("p1")->lastUpdated, Instant::fromLocal(2025, 3, 3, 10));
}

TEST_F(Pull, NewestWinsByUpdatedAt) {
    apply({{"products", QJsonArray{productRow("p1", "779001", at(2))}}});
    // Equal updated_at: nothing changes and the row is counted as stale.
    QJsonObject same = productRow("p1", "779001", at(2));
    same["name"] = "Otro nombre";
    // The same date with another name loses, as a row must be strictly newer. It is still counted
    // as applied, so appliedCounts does not tell how many records changed.
    PullState state = apply({{"products", QJsonArray{same}}});
    EXPECT_EQ(product("p1")->name, "Yerba p1");
    EXPECT_EQ(state.appliedCounts["products"], 1);
    // No updated_at: it always overwrites.
    same.remove("updated_at");
    apply({{"products", QJsonArray{same}}});
    EXPECT_EQ(product("p1")->name, "Otro nombre");
    EXPECT_TRUE(product("p1")->isSynced);
    // The row without a date changed the name but left the stored date at day 2, so later rows are
    // still compared with a real date.
    EXPECT_EQ(product("p1")->lastUpdated, Instant::fromLocal(2025, 3, 2, 10));
}

TEST_F(Pull, DeleteMarkers) {
    // A marker for a client this terminal does not hold creates nothing and counts 0.
    QJsonObject marker = clientRow("c9", "30111222", at(1));
    marker["is_deleted"] = 1;
    PullState unknown = apply({{"clients", QJsonArray{marker}}});
    EXPECT_EQ(unknown.appliedCounts["clients"], 0);
    EXPECT_FALSE(client("30111222"));

    // A marker deletes a client even when the local one is newer.
    apply({{"clients", QJsonArray{clientRow("c1", "20333444", at(5))}}});
    // The marker is four days older than the stored client and deletes it all the same:
    // newest-wins does not protect a client from a marker. It comes as the text "1", which reads
    // as set.
    QJsonObject old = clientRow("c1", "20333444", at(1));
    old["is_deleted"] = "1";
    EXPECT_EQ(apply({{"clients", QJsonArray{old}}}).appliedCounts["clients"], 1);
    EXPECT_TRUE(client("20333444")->isDeleted);
    EXPECT_EQ(apply({{"clients", QJsonArray{old}}}).appliedCounts["clients"], 0);  // already deleted

    // JSON true is no marker.
    QJsonObject notMarker = productRow("p2", "779002", at(1));
    // As true is not a set flag, this row is an ordinary product and gets created.
    notMarker["is_deleted"] = true;
    apply({{"products", QJsonArray{notMarker}}});
    ASSERT_TRUE(product("p2"));
    EXPECT_FALSE(product("p2")->isDeleted);

    // A sale with local changes not yet pushed ignores the marker, and counts it.
    apply({{"sales", QJsonArray{saleRow("s1", at(2))}}});
    data::Sale sale = *data::saleWithSyncId(data::sales(*db).query(), "s1").findFirst();
    // Stands for a change made here and not yet pushed. The marker below is newer, day 3 against
    // day 2, and yet the local change stays.
    sale.isSynced = false;
    db->write([&] { data::sales(*db).put(sale); });
    QJsonObject saleMarker = saleRow("s1", at(3));
    saleMarker["is_deleted"] = 1;
    EXPECT_EQ(apply({{"sales", QJsonArray{saleMarker}}}).appliedCounts["sales"], 1);
    EXPECT_FALSE(data::saleWithSyncId(data::sales(*db).query(), "s1").findFirst()->isDeleted);
}

TEST_F(Pull, ProductsMatchByBarcodeAndNewOnesGetAPlaceholderBarcode) {
    data::Product local;
    local.barcode = "779555";
    local.name = "Local";
    local.companyId = data::kCompanyId;
    // The local product has another sync id than the row and shares just its barcode, as happens
    // when two terminals enter the same article on their own.
    local.syncId = "mine";
    local.stock = 7;
    local.isSynced = true;
    local.lastUpdated = Instant::fromLocal(2025, 1, 1);
    db->write([&] { data::products(*db).put(local); });
    apply({{"products", QJsonArray{productRow("theirs", "779555", at(2), 50)}}});
    EXPECT_FALSE(product("mine"));
    ASSERT_TRUE(product("theirs"));
    // The record takes over the row's sync id but keeps its local id, so sales and movements here
    // that point to it by that id still find it.
    EXPECT_EQ(product("theirs")->id, local.id);
    // The row said 50. A product already held ignores that number, or the sales made here would be
    // lost with it.
    EXPECT_EQ(product("theirs")->stock, 7);  // stock only travels by movements

    apply({{"products", QJsonArray{productRow("fresh", "", at(2), 0)}}});
    const QString code = product("fresh")->barcode;
    EXPECT_TRUE(code.startsWith("PULL-"));
    // The prefix has 5 characters and 8 follow it. A row without a barcode still needs one of its
    // own, as products are matched by it.
    EXPECT_EQ(code.size(), 13);
    EXPECT_EQ(product("fresh")->stock, 0);
}

TEST_F(Pull, UpdateKeepsABarcodeOrDocumentThatAnotherRecordHolds) {
    apply({{"products", QJsonArray{productRow("a", "111", at(1)), productRow("b", "222", at(1))}},
           {"clients", QJsonArray{clientRow("ca", "1000", at(1)), clientRow("cb", "2000", at(1))}}});
    // The newer rows claim a barcode and a document that another record holds. Taking them would
    // leave two records under one key, so a and ca keep their own.
    apply({{"products", QJsonArray{productRow("a", "222", at(2))}},
           {"clients", QJsonArray{clientRow("ca", "2000", at(2))}}});
    EXPECT_EQ(product("a")->barcode, "111");
    EXPECT_EQ(product("b")->barcode, "222");
    EXPECT_EQ(data::clientWithSyncId(data::clients(*db).query(), "ca").findFirst()->documentNumber, "1000");
}

TEST_F(Pull, PoisonRowsAreSkippedAndTheRestOfThePageApplied) {
    // Stands between good rows in the page below, so s3 proves that the rows after it are still
    // reached.
    QJsonObject noDate = saleRow("bad", at(2));
    noDate.remove("sale_date");
    // One line with a quantity that is no number leaves out the whole quote, not just that line.
    QJsonObject badQuote{{"local_id", "q1"},
                         {"date", at(2)},
                         {"total", 10.0},
                         {"items_json", QJsonArray{QJsonObject{{"product_name", "X"}, {"quantity", "dos"}}}}};
    QJsonObject promo{{"local_id", "pr1"}, {"name", "2x1"}};
    QJsonObject route{{"local_id", "r1"}, {"date", at(2)}, {"status", "Pendiente"}};
    PullState state = apply({{"sales", QJsonArray{saleRow("s1", at(2)), saleRow("s2", at(2)), noDate,
                                                  saleRow("s3", at(2))}},
                             {"quotes", QJsonArray{badQuote}},
                             {"promotions", QJsonArray{promo}},
                             {"delivery_routes", QJsonArray{route}}});
    EXPECT_EQ(data::sales(*db).count(), 3u);
    EXPECT_EQ(state.appliedCounts["sales"], 3);
    EXPECT_EQ(data::quotes(*db).count(), 0u);
    // Built by hand from the counts of the page, because apply returns no result. The messages
    // come in alphabetical order of the collections, not in the order of the page.
    SyncPullResult result;
    result.skippedRows = state.skippedRows;
    EXPECT_EQ(result.errors(), (QStringList{"delivery_routes: 1 fila(s) omitida(s)", "promotions: 1 fila(s) omitida(s)",
                                            "quotes: 1 fila(s) omitida(s)", "sales: 1 fila(s) omitida(s)"}));
}

// A movement is known by its id: this terminal's own one that it no longer
// holds (a backup restored after it was made) changes the stock like any other.
TEST_F(Pull, MovementsChangeStockOnceByTheirId) {
    apply({{"products", QJsonArray{productRow("p1", "779001", at(1), 0)}}});
    // m1 takes 2, its repeat nothing, m2 takes 5 although it names this terminal, and m3 takes 1
    // with no source at all: 0 - 2 - 5 - 1 = -8. Stock may go below zero.
    PullState state = apply({{"stock_movements", QJsonArray{movementRow("m1", "p1", -2),
                                                            movementRow("m1", "p1", -2),
                                                            movementRow("m2", "p1", -5, kMachine),
                                                            movementRow("m3", "p1", -1, "")}}});
    EXPECT_EQ(product("p1")->stock, -8);
    const auto m2 = data::stockMovementWithSyncId(data::stockMovements(*db).query(), "m2").findFirst();
    ASSERT_TRUE(m2);
    EXPECT_EQ(m2->sourceMachineId, kMachine);
    const auto m3 = data::stockMovementWithSyncId(data::stockMovements(*db).query(), "m3").findFirst();
    ASSERT_TRUE(m3);
    EXPECT_EQ(m3->resultingStock, -8);  // includes the movements before it
    // The changed stock came from the cloud, so it must not mark the product as something to push.
    EXPECT_TRUE(product("p1")->isSynced);
    // Known ones, this terminal's included, never count twice.
    apply({{"stock_movements", QJsonArray{movementRow("m1", "p1", -2), movementRow("m2", "p1", -5, kMachine)}}});
    EXPECT_EQ(product("p1")->stock, -8);
}

// The two variants start at 4 and 6 and the product at 10. Taking one R-M gives 5, and the
// product's stock is set to 4 + 5 = 9.
TEST_F(Pull, VariantMovementSetsTheStockToTheVariantsSum) {
    data::Product p;
    p.barcode = "VAR";
    p.name = "Remera";
    p.companyId = data::kCompanyId;
    p.syncId = "pv";
    p.hasVariants = true;
    data::ProductVariant s, m;
    s.name = "S";
    s.sku = "R-S";
    s.stock = 4;
    m.name = "M";
    m.sku = "R-M";
    m.stock = 6;
    p.variants = std::vector<data::ProductVariant>{s, m};
    p.stock = 10;
    db->write([&] { data::products(*db).put(p); });
    QJsonObject move = movementRow("mv", "pv", -1);
    move["variant_sku"] = "R-M";
    QJsonObject unknownSku = movementRow("mx", "pv", 2);
    unknownSku["variant_sku"] = "R-XL";
    apply({{"stock_movements", QJsonArray{move}}});
    EXPECT_EQ((*product("pv")->variants)[1].stock, 5);
    EXPECT_EQ(product("pv")->stock, 9);
    // A variant not here (removed, or not pulled yet) moves nothing: the
    // product's stock stays its variants' sum, and the movement is kept for
    // the variant to start from when it comes.
    apply({{"stock_movements", QJsonArray{unknownSku}}});
    EXPECT_EQ(product("pv")->stock, 9);
    EXPECT_EQ((*product("pv")->variants)[0].stock, 4);
    const auto kept = data::stockMovementWithSyncId(data::stockMovements(*db).query(), "mx").findFirst();
    ASSERT_TRUE(kept);
    // The stored movement keeps the SKU it came with; by it the variant can find the movement when
    // it arrives.
    EXPECT_EQ(kept->variantSku, QStringLiteral("R-XL"));
}

// base is the stock before the movements that travel beside the variant, while stock is what the
// sender counted after them. Without a base, stock is the starting point.
QJsonObject variant(const QString& sku, double stock, std::optional<double> base = std::nullopt) {
    QJsonObject v{{"sku", sku}, {"name", "Color " + sku}, {"attribute_pairs", QJsonArray{"Color: " + sku}},
                  {"price", 12500.0}, {"min_stock", QJsonValue()}, {"stock", stock}};
    if (base) v["base_stock"] = *base;
    return v;
}
// The stock_quantity of 99 agrees with no sum of variants on purpose: a test that sees 99 has read
// the wrong field. The variant list and the attributes travel as JSON text inside strings.
QJsonObject variantRow(const QString& updated, const QJsonArray& variants) {
    QJsonObject row = productRow("pm", "MOCH", updated, 99);
    row["has_variants"] = 1;
    row["variant_attributes"] = R"([{"name":"Color","values":["R","A"]}])";
    row["variants"] = QString::fromUtf8(QJsonDocument(variants).toJson(QJsonDocument::Compact));
    return row;
}

TEST_F(Pull, ANewProductTakesItsVariantsAndTheirStockFromTheRow) {
    // R's base leaves out the sale the same pull brings; A has no base.
    QJsonObject sale = movementRow("m-r", "pm", -1);
    sale["variant_sku"] = "R";
    apply({{"products", QJsonArray{variantRow(at(1), {variant("R", 4, 5), variant("A", 3)})}},
           {"stock_movements", QJsonArray{sale}}});
    auto p = product("pm");
    ASSERT_TRUE(p && p->variants);
    ASSERT_EQ(p->variants->size(), 2u);
    EXPECT_TRUE(p->hasVariants);
    EXPECT_EQ((*p->variants)[0].sku, "R");
    EXPECT_EQ((*p->variants)[0].name, "Color R");
    EXPECT_EQ((*p->variants)[0].attributePairs, QStringList{"Color: R"});
    EXPECT_EQ((*p->variants)[0].price, 12500);
    EXPECT_EQ((*p->variants)[0].stock, 4);
    EXPECT_EQ((*p->variants)[1].stock, 3);
    ASSERT_TRUE(p->variantAttributes);
    EXPECT_EQ((*p->variantAttributes)[0].values, (QStringList{"R", "A"}));

    // Without movements its stock is the variants' sum, whatever stock_quantity says.
    QJsonObject other = variantRow(at(1), {variant("X", 2), variant("Y", 6)});
    other["local_id"] = "pn";
    other["barcode"] = "MOCH-2";
    apply({{"products", QJsonArray{other}}});
    EXPECT_EQ(product("pn")->stock, 8);
    EXPECT_EQ(product("pn")->effectiveStock(), 8);
    const auto base = data::stockMovementWithSyncId(data::stockMovements(*db).query(), "base-pn").findFirst();
    ASSERT_TRUE(base);
    EXPECT_EQ(base->quantityChange, 8);
}

TEST_F(Pull, ANewerRowMergesTheVariantsButTheirStockMovesOnlyByMovements) {
    apply({{"products", QJsonArray{variantRow(at(1), {variant("R", 5), variant("A", 3)})}}});
    // A sale of a variant that comes before the variant does is held here.
    QJsonObject early = movementRow("m-v", "pm", -1);
    early["variant_sku"] = "V";
    apply({{"stock_movements", QJsonArray{early}}});

    // A claims a stock of 100 and keeps its 3, being held already. V is new: its base 4 less the
    // one sold earlier gives 3, and the 50 is not used.
    QJsonArray edited{variant("A", 100), variant("V", 50, 4)};
    // An element of a QJsonArray is a value, so it is copied out, changed and put back.
    edited[0] = [&] {
        QJsonObject a = edited[0].toObject();
        a["name"] = "Azul";
        a["price"] = 13000.0;
        return a;
    }();
    apply({{"products", QJsonArray{variantRow(at(2), edited)}}});
    auto p = product("pm");
    ASSERT_TRUE(p && p->variants);
    // These variants carry no local_id. A newer row then replaces the list as a whole, so R
    // disappears by not being in it; with identities it would stay.
    ASSERT_EQ(p->variants->size(), 2u);  // R went
    EXPECT_EQ((*p->variants)[0].name, "Azul");
    EXPECT_EQ((*p->variants)[0].price, 13000);
    EXPECT_EQ((*p->variants)[0].stock, 3);  // its own, not the row's
    EXPECT_EQ((*p->variants)[1].sku, "V");
    EXPECT_EQ((*p->variants)[1].stock, 3);  // its base and the sale held here

    // An older row, and a row of a terminal that sends no variants, leave them alone.
    QJsonObject stale = variantRow(at(1), {variant("R", 9)});
    // Newer, but with no variant fields at all. A missing list means the sender knows nothing of
    // variants; it is not the same as the empty list further down, which clears them.
    QJsonObject plain = productRow("pm", "MOCH", at(3));
    plain["name"] = "Mochila escolar";
    apply({{"products", QJsonArray{stale}}});
    apply({{"products", QJsonArray{plain}}});
    p = product("pm");
    EXPECT_EQ(p->name, "Mochila escolar");
    ASSERT_EQ(p->variants->size(), 2u);
    EXPECT_EQ((*p->variants)[0].sku, "A");
    EXPECT_TRUE(p->hasVariants);

    // An empty list clears them.
    QJsonObject cleared = variantRow(at(4), {});
    cleared["has_variants"] = 0;
    apply({{"products", QJsonArray{cleared}}});
    EXPECT_FALSE(product("pm")->variants);
    EXPECT_FALSE(product("pm")->hasVariants);
}

// Gives a variant its own identity, which decides how a row is merged: by identity one at a time,
// or without it as a whole list.
QJsonObject identified(QJsonObject v, const QString& id) {
    v["local_id"] = id;
    return v;
}
// Names the variant both by identity and by SKU, so a test can make the two disagree.
QJsonObject variantMove(const QString& id, double change, const QString& variantId, const QString& sku) {
    QJsonObject m = movementRow(id, "pm", change);
    m["variant_local_id"] = variantId;
    m["variant_sku"] = sku;
    return m;
}
// Sums the stored movements of a product. The sum must equal its stock, or the stock could not be
// explained from its history.
double ledger(store::Database& db, int64_t productId) {
    double sum = 0;
    for (const data::StockMovement& m : data::stockMovementsOfProduct(db, productId).findAll()) sum += m.quantityChange;
    return sum;
}

// Rows that name their variants by identity merge them one by one: one the
// row does not carry stays (the sender had not heard of it), one goes only
// by a removal that travelled, a retyped SKU is the same variant, and a
// movement finds its variant by identity whatever SKU it was sold under.
TEST_F(Pull, VariantsNamedByIdentityMergeOneByOneAndGoOnlyByARemoval) {
    apply({{"products", QJsonArray{variantRow(at(1), {identified(variant("R", 5), "vr"), identified(variant("A", 3), "va")})}}});
    // The sender never heard of R; it added V, with 2 units.
    apply({{"products", QJsonArray{variantRow(at(2), {identified(variant("A", 3), "va"), identified(variant("V", 2), "vv")})}}});
    auto p = product("pm");
    ASSERT_TRUE(p && p->variants);
    ASSERT_EQ(p->variants->size(), 3u);
    // 5 + 3 + 2 = 10: R stays although the row did not carry it, and V arrives with its 2.
    EXPECT_EQ(p->stock, 10);
    // The sender lacks R: the product goes out again, now, with all three.
    EXPECT_FALSE(p->isSynced);
    // Marking the product to go out again stamped it with the current time. A row dated by at()
    // would now be older and lose, so the following rows are dated minutes ahead of the real
    // clock.
    const auto later = [](int minutes) {
        return isoDateTimeText(SystemClock::instance().now().plusSeconds(60 * minutes));
    };

    // A removed, R retyped as R2.
    QJsonObject removal = variantRow(later(1), {identified(variant("R2", 5), "vr"), identified(variant("V", 2), "vv")});
    removal["removed_variant_ids"] = R"(["va"])";
    apply({{"products", QJsonArray{removal}}});
    p = product("pm");
    ASSERT_EQ(p->variants->size(), 2u);
    EXPECT_EQ((*p->variants)[0].sku, "R2");
    EXPECT_EQ((*p->variants)[0].syncId, QStringLiteral("vr"));
    EXPECT_EQ(p->stock, 7);
    // A later row that still carries A (sent before the removal reached its
    // counter) does not bring it back.
    apply({{"products", QJsonArray{variantRow(later(2), {identified(variant("A", 3), "va"), identified(variant("R2", 5), "vr")})}}});
    EXPECT_EQ(product("pm")->variants->size(), 2u);

    // Sold elsewhere under the old SKU, and of the removed colour (under a
    // SKU another variant holds now).
    apply({{"stock_movements", QJsonArray{variantMove("m1", -2, "vr", "R"), variantMove("m2", -1, "va", "V")}}});
    // m1 finds R2 by identity though it was sold as R: 5 - 2 = 3. m2 names the removed colour, so
    // V keeps its 2 although the SKU is the one V has. The product ends at 3 + 2 = 5.
    p = product("pm");
    EXPECT_EQ((*p->variants)[0].stock, 3);
    EXPECT_EQ((*p->variants)[1].stock, 2);
    EXPECT_EQ(p->stock, 5);
    EXPECT_EQ(p->stock, p->effectiveStock());
}

// The removed identities a row carries never keep the product from being
// taken, however many: the newest are kept, up to their own bound, and a
// removal among them still takes its variant.
TEST_F(Pull, AProductWithManyRemovedVariantsIsTakenKeepingTheNewestRemovals) {
    apply({{"products", QJsonArray{variantRow(at(1), {identified(variant("R", 5), "vr"), identified(variant("A", 3), "va")})}}});
    // With "va" added at the end the list is 501 entries over the bound, so it has to be cut.
    const int many = data::kMaxRemovedVariantIds + 500;
    QJsonArray removed;
    for (int i = 0; i < many; ++i) removed.append(QStringLiteral("old-%1").arg(i));
    // Last in the list means newest, so this removal has to survive the cut.
    removed.append(QStringLiteral("va"));
    // The row still carries A as a variant and names it as removed as well. The removal wins, so
    // one variant is left.
    QJsonObject row = variantRow(at(2), {identified(variant("R", 5), "vr"), identified(variant("A", 3), "va")});
    row["removed_variant_ids"] = QString::fromUtf8(QJsonDocument(removed).toJson(QJsonDocument::Compact));
    row["name"] = "Mochila nueva";
    apply({{"products", QJsonArray{row}}});
    const auto p = product("pm");
    ASSERT_TRUE(p && p->variants && p->removedVariantIds);
    EXPECT_EQ(p->name, "Mochila nueva");
    ASSERT_EQ(p->variants->size(), 1u);
    EXPECT_EQ((*p->variants)[0].syncId, QStringLiteral("vr"));
    ASSERT_EQ(p->removedVariantIds->size(), data::kMaxRemovedVariantIds);
    EXPECT_EQ(p->removedVariantIds->back(), "va");
    // The cut takes the oldest entries from the front and leaves the last generated one in.
    EXPECT_FALSE(p->removedVariantIds->contains("old-0"));
    EXPECT_TRUE(p->removedVariantIds->contains(QStringLiteral("old-%1").arg(many - 1)));
}

// A malformed variant list never takes a held variant's identity: an older
// row with a variant sent without it beside identified ones, and a row
// that gives one identity to two variants (its other fields still count).
// The held variant then takes the movement that names it.
TEST_F(Pull, AMalformedVariantListNeverRenamesOrDoublesAHeldVariant) {
    apply({{"products", QJsonArray{variantRow(at(2), {identified(variant("R", 5), "v-r"), identified(variant("A", 3), "v-a")})}}});
    // Searches by identity alone, with no SKU to fall back on, and returns a copy because the
    // product it looks in ends with the lambda.
    const auto held = [&](const QString& id) -> std::optional<data::ProductVariant> {
        const data::Product p = *product("pm");
        const data::ProductVariant* v = data::findVariant(p, id, std::nullopt);
        return v ? std::optional(*v) : std::nullopt;
    };
    const struct {
        const char* name;
        QJsonObject row;
    } cases[] = {
        {"an older row with R sent without its identity",
         variantRow(at(1), {variant("R", 9), identified(variant("A", 3), "v-a"), identified(variant("V", 1), "v-v")})},
        {"a newer row with two variants under R's identity",
         [&] {
             // Dated a minute ahead of the real clock, so that it is surely the newer row.
             QJsonObject row = variantRow(isoDateTimeText(SystemClock::instance().now().plusSeconds(60)),
                                          {identified(variant("R", 5), "v-r"), identified(variant("X", 2), "v-r")});
             row["name"] = "Mochila nueva";
             return row;
         }()},
    };
    // Gives the movement of each case its own id. With a repeated id the second would be taken for
    // a known movement and change nothing.
    int moved = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        apply({{"products", QJsonArray{c.row}}});
        ASSERT_TRUE(held("v-r"));
        EXPECT_EQ(held("v-r")->sku, "R");
        int withIdentity = 0;
        // Held in a variable so that the variants walked in the loop below outlive the expression
        // that fetched them.
        const data::Product now = *product("pm");
        for (const auto& v : *now.variants) withIdentity += v.syncId == QStringLiteral("v-r") ? 1 : 0;
        EXPECT_EQ(withIdentity, 1);
        // Compared with the stock just before, as the first case has already taken one unit when
        // the second begins.
        const double before = held("v-r")->stock;
        apply({{"stock_movements", QJsonArray{variantMove("m" + QString::number(++moved), -1, "v-r", "R")}}});
        EXPECT_EQ(held("v-r")->stock, before - 1);
        EXPECT_EQ(product("pm")->stock, product("pm")->effectiveStock());
    }
    // The newer row's name was taken although its variant list could not be used as sent.
    EXPECT_EQ(product("pm")->name, "Mochila nueva");
    // The second variant, X, was not let in under an identity made from its SKU either.
    EXPECT_FALSE(held("sku:X"));
}

// Two counters that generated the same combination hold twins under one SKU
// and two identities: a movement of the other counter's twin never moves the
// one here, and waits for its own variant; only a movement naming no
// identity, or one made from the SKU, is matched by SKU.
TEST_F(Pull, AMovementOfAVariantNotHereNeverMovesATwinWithItsSku) {
    apply({{"products", QJsonArray{variantRow(at(1), {identified(variant("R", 5), "v-here")})}}});
    // Same SKU, other identity: the twin held here keeps its 5, and the movement is stored until
    // its own variant comes.
    apply({{"stock_movements", QJsonArray{variantMove("m1", -2, "v-there", "R")}}});
    auto p = product("pm");
    ASSERT_TRUE(p && p->variants);
    EXPECT_EQ((*p->variants)[0].stock, 5);
    EXPECT_EQ(p->stock, 5);

    const auto later = isoDateTimeText(SystemClock::instance().now().plusSeconds(60));
    // The twin arrives with base 3, and the held sale of 2 brings it to 1. The variant already
    // here is not touched.
    apply({{"products", QJsonArray{variantRow(later, {identified(variant("R", 5), "v-here"),
                                                      identified(variant("R", 1, 3), "v-there")})}}});
    p = product("pm");
    ASSERT_EQ(p->variants->size(), 2u);
    EXPECT_EQ(data::findVariant(*p, QStringLiteral("v-here"), std::nullopt)->stock, 5);
    EXPECT_EQ(data::findVariant(*p, QStringLiteral("v-there"), std::nullopt)->stock, 1);  // its base, the sale held

    QJsonObject bySku = movementRow("m2", "pm", -1);
    bySku["variant_sku"] = "R";
    // Two ways of saying nothing but the SKU: no identity at all, and one derived from the SKU.
    // Both fall to the variant held first, 5 - 1 - 1 = 3, and the product has 3 + 1 = 4.
    apply({{"stock_movements", QJsonArray{bySku, variantMove("m3", -1, data::legacyVariantIdentity("R"), "R")}}});
    p = product("pm");
    EXPECT_EQ(data::findVariant(*p, QStringLiteral("v-here"), std::nullopt)->stock, 3);
    EXPECT_EQ(data::findVariant(*p, QStringLiteral("v-there"), std::nullopt)->stock, 1);
    EXPECT_EQ(p->stock, 4);
}

// A product sold by variants first met in a pull, with movements of a known
// variant and of one this terminal never sees: its stock is its variants'
// sum, and its opening movement makes the ledger say the same.
TEST_F(Pull, AFirstPullOfAProductSoldByVariantsAgreesWithItsLedger) {
    // R starts from base 6 and m1 takes 2, leaving 4; with A's 4 the product has 8. m2 belongs to
    // a variant not held and changes no stock.
    apply({{"products", QJsonArray{variantRow(at(1), {identified(variant("R", 4, 6), "vr"), identified(variant("A", 4), "va")})}},
           {"stock_movements", QJsonArray{variantMove("m1", -2, "vr", "R"), variantMove("m2", -1, "v-gone", "X")}}});
    const auto p = product("pm");
    ASSERT_TRUE(p && p->variants);
    EXPECT_EQ((*p->variants)[0].stock, 4);
    EXPECT_EQ(p->stock, 8);
    EXPECT_EQ(p->effectiveStock(), 8);
    // The two movements sum to -3, so the opening one has to be 11 for the ledger to reach 8.
    // Opening with the 10 of the variants' bases would leave it one short.
    EXPECT_EQ(ledger(*db, p->id), 8);
}

// A terminal that held a product before variants travelled takes them from
// the next row even when that row is no newer; its stock follows the variant
// movements it already holds.
TEST_F(Pull, AProductKnownWithoutVariantsTakesThemFromAnOlderRow) {
    // Opens with 8 as a plain product, so the sale below lowers the product itself to 7 although
    // it names a SKU.
    apply({{"products", QJsonArray{productRow("pm", "MOCH", at(2), 8)}}});
    QJsonObject sold = movementRow("m-r", "pm", -1);
    sold["variant_sku"] = "R";
    apply({{"stock_movements", QJsonArray{sold}}});
    ASSERT_EQ(product("pm")->stock, 7);
    // Dated the same as the stored product, so by newest-wins alone it would be ignored. R gets 5
    // - 1 = 4 from the held sale, A gets 3, and the stock stays at 7.
    apply({{"products", QJsonArray{variantRow(at(2), {variant("R", 4, 5), variant("A", 3)})}}});
    auto p = product("pm");
    ASSERT_TRUE(p && p->variants);
    EXPECT_EQ((*p->variants)[0].stock, 4);
    EXPECT_EQ((*p->variants)[1].stock, 3);
    EXPECT_EQ(p->stock, 7);
    EXPECT_TRUE(p->isSynced);
}

TEST_F(Pull, AVariantListOutOfBoundsLeavesTheRowOut) {
    // Each case breaks one bound. In the last one neither stock is at fault alone, but their sum
    // is.
    const struct {
        const char* name;
        QJsonArray variants;
    } cases[] = {
        {"a stock beyond any quantity", {variant("R", 1e300)}},
        {"a price beyond any amount", {QJsonObject{{"sku", "R"}, {"price", 1e300}}}},
        {"a SKU too long", {variant(QString(600, 'x'), 1)}},
        {"stocks whose sum is beyond any quantity", {variant("R", 9e8), variant("A", 9e8)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject row = variantRow(at(1), c.variants);
        PullState state = apply({{"products", QJsonArray{row}}});
        // The whole row is left out instead of a product with part of its variants being created.
        // As nothing is stored, the cases can share one database.
        EXPECT_FALSE(product("pm"));
        EXPECT_EQ(state.skippedRows["products"], 1);
    }
}

TEST_F(Pull, SnapshotGivesNewProductsTheirOpeningStock) {
    // p12 gets an opening movement of 12. p0 needs none, as its stock is 0. p3 says 40 but has a
    // movement of 3 in the same pull, and its stock is what its movements add up to.
    apply({{"products", QJsonArray{productRow("p12", "A12", at(1), 12), productRow("p0", "A0", at(1), 0),
                                   productRow("p3", "A3", at(1), 40)}},
           {"stock_movements", QJsonArray{movementRow("m3", "p3", 3)}}});
    EXPECT_EQ(product("p12")->stock, 12);
    const auto base = data::stockMovementWithSyncId(data::stockMovements(*db).query(), "base-p12").findFirst();
    ASSERT_TRUE(base);
    EXPECT_EQ(base->description, "Stock base (snapshot del servidor)");
    EXPECT_EQ(base->quantityChange, 12);
    EXPECT_EQ(product("p0")->stock, 0);
    EXPECT_FALSE(data::stockMovementWithSyncId(data::stockMovements(*db).query(), "base-p0").findFirst());
    EXPECT_EQ(product("p3")->stock, 3);
    EXPECT_FALSE(data::stockMovementWithSyncId(data::stockMovements(*db).query(), "base-p3").findFirst());
}

// The kept state of a cut pull comes back from the preferences file: what
// the page rows it came from could not hold is left out, and its opening
// stock goes only to products that pull created, never over a stock its
// movements explain.
TEST_F(Pull, AKeptPullReadBackIsBoundedAsItsRowsAndOpensOnlyTheProductsItCreated) {
    // Held before the pull, with a stock of 7 that the movement of 7 below fully explains. No kept
    // snapshot may touch it.
    data::Product local;
    local.name = "Local";
    local.barcode = "L1";
    local.syncId = QStringLiteral("local");
    local.stock = 7;
    local.companyId = data::kCompanyId;
    db->write([&] {
        data::products(*db).put(local);
        data::StockMovement m;
        m.syncId = QStringLiteral("mov-local");
        m.productId = local.id;
        m.productSyncId = local.syncId;
        m.quantityChange = 7;
        m.resultingStock = 7;
        data::stockMovements(*db).put(m);
    });
    // A sequence cut after its first page: what it created waits for its opening stock.
    PullProgress kept;
    {
        SyncPullApplier a = applier();
        PullState state;
        a.applyPulledPage({{"products", QJsonArray{productRow("nuevo", "N1", at(1), 12), productRow("otro", "O1", at(1))}}},
                          state);
        // Passing the progress marks the sequence as cut: what is still owed is put in kept, and
        // no opening stock is given yet.
        await(a.applyDeferred(state, &kept));
    }
    // The row said 12. Until the sequence is whole a later page could still bring this product's
    // movements, so its stock waits at 0.
    ASSERT_EQ(product("nuevo")->stock, 0);

    // Takes the saved form apart to plant values that no pull would have written.
    QJsonObject file = QJsonDocument::fromJson(kept.toJson()).object();
    QJsonArray snapshot = file.value("stock_snapshot").toArray();
    // Readable values, but for a product the cut pull did not create. The entry may survive the
    // reading; it has to be refused when opening stock is handed out.
    snapshot.append(QJsonArray{"local", -5000});
    snapshot.append(QJsonArray{"grande", 1e300});
    file.insert("stock_snapshot", snapshot);
    // Of the two, the quantity beyond any bound is dropped on reading and the other is kept: one
    // bad movement does not cost the rest.
    file.insert("stock_movements", QJsonArray{movementRow("m-huge", "otro", 1e300), movementRow("m-ok", "otro", 3)});
    file.insert("pages_done", -7);
    // Record ids start above zero, so both of these are left out.
    file.insert("created_clients", QJsonArray{"-4", "0"});
    const std::optional<PullProgress> read = PullProgress::fromJson(QJsonDocument(file).toJson());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->pagesDone, 0);
    ASSERT_EQ(read->stockMovements.size(), 1u);
    EXPECT_EQ(read->stockMovements.front().value("local_id").toString(), "m-ok");
    EXPECT_TRUE(read->createdClients.isEmpty());
    for (const StockOpening& o : read->stockSnapshot) EXPECT_NE(o.productSyncId, "grande");

    // The fake service has no rows to send, so what changes here comes from the kept state alone.
    const SyncPullResult r = pull(kPullFromTheStart, read);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(product("local")->stock, 7);
    EXPECT_FALSE(data::stockMovementWithSyncId(data::stockMovements(*db).query(), "base-local").findFirst());
    // The 12 kept from the first page arrives as opening stock. The other product gets 3 from its
    // kept movement.
    EXPECT_EQ(product("nuevo")->stock, 12);
    EXPECT_EQ(product("otro")->stock, 3);
}

// The steps after the last page go in slices of their own transaction: a
// pull far bigger than one slice still applies every row once, keeps the
// lines of one sale together (also when they come apart in the pull, among
// other sales' lines) and gives each new product its opening stock.
TEST_F(Pull, ABigPullAppliesEveryDeferredRowOnce) {
    // p1 comes with stock 0 and takes all the movements. The other 700 have from 1 to 7 units,
    // never 0, so each of them needs an opening movement.
    QJsonArray products{productRow("p1", "779001", at(1))};
    for (int i = 0; i < 700; ++i)
        products.append(productRow(QStringLiteral("n%1").arg(i), QStringLiteral("A%1").arg(i), at(1), i % 7 + 1));
    QJsonArray sales, lines, movements;
    // Three sales of 250 lines each, so that the lines of a single sale are already many.
    for (int s = 0; s < 3; ++s) {
        const QString sale = QStringLiteral("s%1").arg(s);
        sales.append(saleRow(sale, at(2)));
        for (int l = 0; l < 250; ++l)
            lines.append(QJsonObject{{"local_id", QStringLiteral("%1-l%2").arg(sale).arg(l)},
                                     {"sale_local_id", sale},
                                     {"product_local_id", "p1"},
                                     {"quantity", 1.0},
                                     {"updated_at", at(2)}});
    }
    // Small sales of one to four lines, their lines interleaved.
    for (int s = 0; s < 60; ++s) sales.append(saleRow(QStringLiteral("c%1").arg(s), at(2)));
    // Walking line numbers outside and sales inside separates the lines of one sale. Sale s has s
    // % 4 + 1 lines: for s = 6, 6 % 4 = 2 lets l = 0, 1 and 2 through, three lines.
    for (int l = 0; l < 4; ++l)
        for (int s = 0; s < 60; ++s)
            if (s % 4 >= l)
                lines.append(QJsonObject{{"local_id", QStringLiteral("c%1-l%2").arg(s).arg(l)},
                                         {"sale_local_id", QStringLiteral("c%1").arg(s)},
                                         {"product_local_id", "p1"},
                                         {"quantity", 1.0},
                                         {"updated_at", at(2)}});
    for (int m = 0; m < 1000; ++m) movements.append(movementRow(QStringLiteral("m%1").arg(m), "p1", 1));
    const PullState state = apply(
        {{"products", products}, {"sales", sales}, {"sale_items", lines}, {"stock_movements", movements}});
    EXPECT_EQ(state.appliedCounts.at(wire::stockMovements), 1000);
    // Counts the sales whose lines were set, 3 large and 60 small, not the lines themselves.
    EXPECT_EQ(state.appliedCounts.at(wire::saleItems), 3 + 60);
    for (int s = 0; s < 60; ++s)
        EXPECT_EQ(data::saleWithSyncId(data::sales(*db).query(), QStringLiteral("c%1").arg(s)).findFirst()->items.size(),
                  size_t(s % 4 + 1))
            << s;
    EXPECT_EQ(product("p1")->stock, 1000);
    for (int s = 0; s < 3; ++s)
        EXPECT_EQ(data::saleWithSyncId(data::sales(*db).query(), QStringLiteral("s%1").arg(s)).findFirst()->items.size(),
                  250u);
    // The first, the last and two neighbours in between: 299 % 7 + 1 = 6 units and 300 % 7 + 1 =
    // 7.
    for (int i : {0, 299, 300, 699}) EXPECT_EQ(product(QStringLiteral("n%1").arg(i))->stock, i % 7 + 1) << i;
}

TEST_F(Pull, PaymentsAndLines) {
    // pay1 names a client not held here, who is created with a provisional name so that the
    // payment has an owner. pay2 has neither client nor date and is not stored.
    apply({{"payment_records", QJsonArray{QJsonObject{{"local_id", "pay1"},
                                                       {"client_document", "27999888"},
                                                       {"amount", 500.0},
                                                       {"date", at(2)}},
                                           QJsonObject{{"local_id", "pay2"}, {"amount", 1.0}}}}});
    ASSERT_TRUE(client("27999888"));
    EXPECT_EQ(client("27999888")->name, "Cliente (pendiente de sincronizar)");
    EXPECT_EQ(data::paymentRecords(*db).count(), 1u);

    // Of the three lines just l1 is stored: l2 is a delete marker for a line not held, and l3
    // names a sale that does not exist here.
    apply({{"products", QJsonArray{productRow("p1", "779001", at(1))}},
           {"sales", QJsonArray{saleRow("s1", at(2))}},
           {"sale_items", QJsonArray{QJsonObject{{"local_id", "l1"},
                                                 {"sale_local_id", "s1"},
                                                 {"product_local_id", "p1"},
                                                 {"quantity", 2.0},
                                                 {"updated_at", at(2)}},
                                     QJsonObject{{"local_id", "l2"}, {"sale_local_id", "s1"}, {"is_deleted", 1}},
                                     QJsonObject{{"local_id", "l3"}, {"sale_local_id", "nope"}}}}});
    const auto sale = data::saleWithSyncId(data::sales(*db).query(), "s1").findFirst();
    ASSERT_EQ(sale->items.size(), 1u);
    // The line came with the product's sync id and is stored with the id of the local record.
    EXPECT_EQ(sale->items[0].productId, product("p1")->id);
    EXPECT_EQ(sale->items[0].quantity, 2.0);
}

// A pulled carrier's balance, made or updated, is stored in whole cents and
// keeps its sign: a carrier paid ahead elsewhere stays paid ahead here.
TEST_F(Pull, ACarriersPulledBalanceIsStoredInCentsWithItsSign) {
    const auto carrier = [&](const char* id, double balance, int day) {
        return QJsonObject{{"local_id", id}, {"name", "Moto Juan"}, {"balance", balance}, {"updated_at", at(day)}};
    };
    const struct {
        // Sums of doubles such as 0.1 + 0.2 carry a tiny remainder. The comparison below is exact,
        // so a balance stored without rounding would fail it.
        double sent, stored;
    } cases[] = {{0.1 + 0.2, 0.3}, {8.3e-17, 0}, {1800.304999, 1800.30}, {-5, -5}, {-0.1 - 0.2, -0.3}, {-8.3e-17, 0}};
    // Goes up with each case, because a row no newer than the stored carrier would be ignored. The
    // first case creates the carrier and the others update it.
    int day = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent);
        apply({{"logistics_providers", QJsonArray{carrier("lp1", c.sent, day++)}}});
        const auto p = data::logisticsProviderWithSyncId(data::logisticsProviders(*db).query(), "lp1").findFirst();
        ASSERT_TRUE(p);
        EXPECT_EQ(p->balance, c.stored);
    }
    // A second carrier, so that a negative balance is also tested on creation and not just on
    // update.
    apply({{"logistics_providers", QJsonArray{carrier("lp2", -120.5, day)}}});
    EXPECT_EQ(data::logisticsProviderWithSyncId(data::logisticsProviders(*db).query(), "lp2").findFirst()->balance,
              -120.5);
}

TEST_F(Pull, LogisticsRowsByTheirSyncIds) {
    // The carrier and the sale come in a page of their own, so the rows of the next page refer to
    // records already stored.
    apply({{"logistics_providers", QJsonArray{QJsonObject{{"local_id", "lp1"}, {"name", "Moto Juan"}}}},
           {"sales", QJsonArray{saleRow("s1", at(2))}}});
    apply({{"logistics_payments", QJsonArray{QJsonObject{{"local_id", "pg1"}, {"provider_local_id", "lp1"},
                                                          {"amount", 800.0}},
                                              QJsonObject{{"local_id", "pg2"}, {"provider_local_id", "zz"}}}},
           {"delivery_routes", QJsonArray{QJsonObject{{"local_id", "r1"},
                                                      {"date", at(3)},
                                                      {"driver_name", "Juan"},
                                                      {"status", "Pendiente"},
                                                      {"sale_local_ids", QJsonArray{"s1", "zz"}}}}}});
    const auto provider = data::logisticsProviderWithSyncId(data::logisticsProviders(*db).query(), "lp1").findFirst();
    const auto pg1 = data::logisticsPaymentWithSyncId(data::logisticsPayments(*db).query(), "pg1").findFirst();
    EXPECT_EQ(pg1->logisticsProviderId, provider->id);
    // The row gave no method, so the payment takes this default.
    EXPECT_EQ(pg1->paymentMethod, "Efectivo");
    EXPECT_EQ(data::logisticsPaymentWithSyncId(data::logisticsPayments(*db).query(), "pg2").findFirst()
                  ->logisticsProviderId,
              0);
    const auto route = data::deliveryRouteWithSyncId(data::deliveryRoutes(*db).query(), "r1").findFirst();
    const auto sale = data::saleWithSyncId(data::sales(*db).query(), "s1").findFirst();
    // The id not found here is left out of the route; the known one becomes the local id of the
    // sale.
    EXPECT_EQ(route->saleIds, std::vector<int64_t>{sale->id});
}

// --- Paging against the fake service ------------------------------------------------

TEST_F(Pull, EveryPageCarriesTheSameLastSyncAndLimit) {
    // Five rows at two a page make three requests: 2, 2 and 1.
    fake.pullPageSize(2);
    // Five rows pushed by another terminal.
    {
        auto other = data::openDatabase(dir() + "/other");
        for (int i = 0; i < 5; ++i) {
            data::Product p;
            p.barcode = QString::number(1000 + i);
            p.name = "P" + QString::number(i);
            p.companyId = data::kCompanyId;
            other->write([&] { data::products(*other).put(p); });
        }
        // Pushed under another machine id, because the fake service does not send a terminal its
        // own rows back unless told to.
        SyncPushBuilder push(*other, fake.baseUrl(), kOther, kKey);
        await(push.pushChanges());
    }
    const SyncPullResult result = pull(QStringLiteral("2026-01-01T10:00:00.000"));
    EXPECT_TRUE(result.ok);
    EXPECT_TRUE(result.complete);
    // The timestamp is the service's own, not the last_sync that was sent; the two differ here on
    // purpose.
    EXPECT_EQ(result.serverTimestamp, QStringLiteral("2026-01-01T00:00:00.000Z"));
    EXPECT_EQ(result.appliedCounts.at("products"), 5);
    const auto bodies = fake.pullBodies();
    ASSERT_EQ(bodies.size(), 3u);
    for (const std::string& body : bodies) {
        const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(body)).object();
        EXPECT_EQ(o["last_sync"].toString(), "2026-01-01T10:00:00.000");
        // The limit is what the client asks for. It stays at 500 although the service hands out
        // two rows at a time.
        EXPECT_EQ(o["limit"].toInt(), 500);
    }
    // The first request has no position to go on from, so its cursors are empty.
    EXPECT_TRUE(bodies[0].find(R"("cursors":{})") != std::string::npos);
}

// Both values look like a yes, but nothing except JSON true asks for another page. Without cursors
// there is no place to go on from, so the sequence ends there too; otherwise the same page would
// be fetched again and again.
TEST_F(Pull, HasMoreEndsWithoutCursorsOrWhenNotJsonTrue) {
    for (const QJsonValue& hasMore : {QJsonValue(1), QJsonValue("true")}) {
        // A new service for each value, so that the count of pulls starts at zero.
        FakeCloudServer server;
        server.pullPageSize(1);
        server.pullHasMoreValue(hasMore);
        server.queuePullRows("products", QJsonArray{productRow("x", "1", at(1))});
        SyncPullApplier a(*db, server.baseUrl(), kMachine, kKey);
        EXPECT_TRUE(await(a.pullChanges(kPullFromTheStart)).complete);
        EXPECT_EQ(server.pullCount(), 1);
    }
    fake.pullWithoutCursors();
    fake.queuePullRows("products", QJsonArray{productRow("y", "2", at(1))});
    EXPECT_TRUE(pull().complete);
    EXPECT_EQ(fake.pullCount(), 1);
}

// The service may put its rows under another key of the reply; they are applied all the same.
TEST_F(Pull, RowsUnderChangesAreApplied) {
    fake.pullAsChanges();
    fake.queuePullRows("clients", QJsonArray{clientRow("c1", "20111", at(1))});
    EXPECT_EQ(pull().appliedCounts.at("clients"), 1);
}

TEST_F(Pull, RefusedFirstPageFailsWithNoSecondRequest) {
    fake.refusePullPage(0);
    const SyncPullResult result = pull();
    EXPECT_FALSE(result.ok);
    // With no timestamp the caller cannot move its last_sync forward, so the next pull asks for
    // the same rows again.
    EXPECT_FALSE(result.serverTimestamp);
    EXPECT_EQ(fake.pullCount(), 1);
}

// A reply that is not JSON throws, unlike a refused page, which comes back as a result with ok
// false. Callers have to handle both.
TEST_F(Pull, NonJsonReplyRaises) {
    fake.pullNonJson();
    SyncPullApplier a = applier();
    EXPECT_THROW(await(a.pullChanges(kPullFromTheStart)), AppError);
}

TEST_F(Pull, RefusedLaterPageKeepsTheTimestampBackAndTheRetryGoesOn) {
    fake.pullPageSize(1);
    auto other = data::openDatabase(dir() + "/other");
    for (int i = 0; i < 3; ++i) {
        data::Product p;
        p.barcode = QString::number(2000 + i);
        p.name = "P";
        p.companyId = data::kCompanyId;
        other->write([&] { data::products(*other).put(p); });
    }
    SyncPushBuilder push(*other, fake.baseUrl(), kOther, kKey);
    await(push.pushChanges());
    // Pages count from 0: the first is served and applied, and the second is refused.
    fake.refusePullPage(1);
    SyncPullResult first = pull();
    EXPECT_FALSE(first.ok);
    // A timestamp here would let the next pull start after rows that were not read yet. It is held
    // back until the last page, and progress keeps the place.
    EXPECT_FALSE(first.serverTimestamp);
    ASSERT_TRUE(first.progress);
    EXPECT_EQ(first.appliedCounts.at("products"), 1);
    SyncPullResult retry = pull(kPullFromTheStart, first.progress);
    EXPECT_TRUE(retry.ok);
    EXPECT_TRUE(retry.complete);
    EXPECT_EQ(retry.serverTimestamp, QStringLiteral("2026-01-01T00:00:00.000Z"));
    // One product from the first call and two from the retry: nothing is lost and nothing is
    // doubled.
    EXPECT_EQ(data::products(*db).count(), 3u);
}

TEST_F(Pull, AtThePageCapTheFollowUpFinishesTheSequence) {
    fake.pullPageSize(1);
    // The rows were pushed by this same terminal, so the service has to be told to send them back.
    fake.pullEchoOwnRows();
    for (int i = 0; i < 4; ++i) {
        data::Product p;
        p.barcode = QString::number(3000 + i);
        p.name = "P";
        p.companyId = data::kCompanyId;
        db->write([&] { data::products(*db).put(p); });
    }
    SyncPushBuilder push(*db, fake.baseUrl(), kMachine, kKey);
    await(push.pushChanges());
    SyncPullApplier a = applier();
    // Four rows at one a page need four pages, so a cap of two stops halfway.
    a.maxPages = 2;
    SyncPullResult first = await(a.pullChanges(kPullFromTheStart));
    EXPECT_TRUE(first.ok);
    // Stopping at the cap is no failure: ok stays true and complete is false. The service's
    // timestamp is kept in progress, not offered as the new last_sync.
    EXPECT_FALSE(first.complete);
    EXPECT_FALSE(first.serverTimestamp);
    ASSERT_TRUE(first.progress);
    EXPECT_EQ(first.progress->serverTimestamp, QStringLiteral("2026-01-01T00:00:00.000Z"));
    SyncPullApplier b = applier();
    SyncPullResult rest = await(b.pullChanges(kPullFromTheStart, first.progress));
    EXPECT_TRUE(rest.complete);
    EXPECT_EQ(rest.serverTimestamp, QStringLiteral("2026-01-01T00:00:00.000Z"));
    // Two requests before the cap and two after it: no page was asked for twice.
    EXPECT_EQ(fake.pullCount(), 4);
}

// --- Two terminals ----------------------------------------------------------------------

class TwoTerminals : public test::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        a = data::openDatabase(dir() + "/a");
        b = data::openDatabase(dir() + "/b");
    }
    // Pushes before it pulls, so what this terminal changed is in the cloud before it reads. Each
    // pull goes from the start, so repeated cycles meet the same rows again and must not apply
    // them twice.
    void cycle(store::Database& db, const QString& machine) {
        SyncPushBuilder push(db, fake.baseUrl(), machine, kKey);
        await(push.pushChanges());
        SyncPullApplier pull(db, fake.baseUrl(), machine, kKey);
        ASSERT_TRUE(await(pull.pullChanges(kPullFromTheStart)).ok);
    }
    FakeCloudServer fake;
    std::unique_ptr<store::Database> a, b;
};

TEST_F(TwoTerminals, SaleMadeOnAAppearsOnBAndLowersItsStockOnce) {
    // Both know the product from B, with stock 10.
    data::Product p;
    p.barcode = "779100";
    p.name = "Fideos";
    p.companyId = data::kCompanyId;
    p.price = 100;
    p.stock = 10;
    b->write([&] { data::products(*b).put(p); });
    cycle(*b, "B");
    cycle(*a, "A");
    auto onA = data::productWithBarcode(data::products(*a).query(), "779100").findFirst();
    ASSERT_TRUE(onA);
    // A had no such product; its 10 units come as the opening stock of the new record.
    EXPECT_EQ(onA->stock, 10);

    // A sells two lines of it, with a movement.
    data::Sale sale;
    sale.syncId = newId();
    sale.date = Instant::fromLocal(2025, 3, 4, 9);
    sale.paymentMethod = "Efectivo";
    sale.total = 300;
    // Lines of 1 and 2 units, 100 + 200 = 300, which is the total set above.
    for (double qty : {1.0, 2.0}) {
        data::SaleItem line;
        line.syncId = newId();
        line.productId = onA->id;
        line.productName = onA->name;
        line.quantity = qty;
        line.unitPrice = 100;
        line.subtotal = 100 * qty;
        sale.items.push_back(line);
    }
    // One movement of -3 covers both lines, so B has to take its stock from the movement and not
    // from the lines.
    data::StockMovement m;
    m.syncId = newId();
    m.productId = onA->id;
    m.productSyncId = onA->syncId;
    m.productName = onA->name;
    m.quantityChange = -3;
    m.resultingStock = 7;
    m.description = "Venta";
    m.date = sale.date;
    m.sourceMachineId = "A";
    // The records are written directly here, so the test itself lowers the stock by what the
    // movement says: 10 - 3 = 7.
    onA->stock = 7;
    onA->isSynced = false;
    onA->lastUpdated = Instant::fromLocal(2025, 3, 4, 9);
    // Sale, movement and product go in one write, so the three are stored together.
    a->write([&] {
        data::sales(*a).put(sale);
        data::stockMovements(*a).put(m);
        data::products(*a).put(*onA);
    });
    cycle(*a, "A");
    cycle(*b, "B");
    // The second cycle of B brings the same movement once more. The stock must stay at 7 and not
    // fall to 4.
    cycle(*b, "B");
    const auto onB = data::saleWithSyncId(data::sales(*b).query(), *sale.syncId).findFirst();
    ASSERT_TRUE(onB);
    EXPECT_EQ(onB->items.size(), 2u);
    EXPECT_EQ(data::productWithBarcode(data::products(*b).query(), "779100").findFirst()->stock, 7);
    // A gets to see the cloud's rows after its own sale, and its 7 must not be lowered a second
    // time.
    cycle(*a, "A");
    EXPECT_EQ(data::productWithBarcode(data::products(*a).query(), "779100").findFirst()->stock, 7);
    EXPECT_EQ(data::sales(*b).count(), 1u);
    EXPECT_EQ(data::products(*b).count(), 1u);
    EXPECT_EQ(data::products(*a).count(), 1u);
}

TEST_F(TwoTerminals, EditsBothWaysConverge) {
    data::Client c;
    c.name = "Ana";
    c.documentNumber = "27111222";
    c.accountType = "Consumidor Final";
    c.defaultInvoiceType = "Ticket Interno";
    a->write([&] { data::clients(*a).put(c); });
    cycle(*a, "A");
    cycle(*b, "B");
    auto onB = data::clientWithDocumentNumber(data::clients(*b).query(), "27111222").findFirst();
    ASSERT_TRUE(onB);
    onB->phone = "351555";
    onB->isSynced = false;
    // Dated a little ahead of the real clock, so that it is surely newer than the client stored
    // moments ago. isSynced is cleared by hand because a direct put does not do it here.
    onB->lastUpdated = SystemClock::instance().now().plusSeconds(5);
    b->write([&] { data::clients(*b).put(*onB); });
    cycle(*b, "B");
    cycle(*a, "A");
    EXPECT_EQ(data::clientWithDocumentNumber(data::clients(*a).query(), "27111222").findFirst()->phone, "351555");
    auto onA = data::clientWithDocumentNumber(data::clients(*a).query(), "27111222").findFirst();
    onA->address = "San Martín 12";
    onA->isSynced = false;
    // Ten seconds ahead beats the five of B's edit. With a plain current time this change could
    // count as the older one and lose.
    onA->lastUpdated = SystemClock::instance().now().plusSeconds(10);
    a->write([&] { data::clients(*a).put(*onA); });
    cycle(*a, "A");
    cycle(*b, "B");
    // Further cycles on both sides, to show that the edit settles and is not undone by an older
    // copy coming back.
    cycle(*b, "B");
    cycle(*a, "A");
    EXPECT_EQ(data::clientWithDocumentNumber(data::clients(*b).query(), "27111222").findFirst()->address,
              "San Martín 12");
    // The client was matched on both sides throughout, so neither terminal ends with a second
    // record.
    EXPECT_EQ(data::clients(*a).count(), 1u);
    EXPECT_EQ(data::clients(*b).count(), 1u);
}

}  // namespace
