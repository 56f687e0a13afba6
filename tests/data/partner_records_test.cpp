/*
 * Checks the supplier, purchase, payment and delivery record types against a real database in a
 * temporary directory. The schema tests compare names, ids, property tables and indexes with lists
 * written out here, since stored data depends on them. Further tests write records and read them
 * back, or decode a record too short to hold any property, to fix what defaults, nulls and absent
 * values turn into. The remaining tests store a few hand-made records and compare the ids that the
 * query steps return. The fixture opens the database before each test and holds the helpers that
 * several tests share.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "data/delivery_route.h"
#include "data/logistics_payment.h"
#include "data/logistics_provider.h"
#include "data/payment_records.h"
#include "data/purchase_order.h"
#include "data/supplier.h"
#include "support/record_roundtrip.h"
#include "support/temp_dir.h"
#include "support/xxh3.h"

using namespace bk;
using namespace bk::data;
using namespace bk::store;

namespace {

using test::xxh3;

// Takes its list by value, so the caller's list keeps its order. It serves comparisons where a
// query promises no particular order.
std::vector<int64_t> sorted(std::vector<int64_t> v) {
    std::sort(v.begin(), v.end());
    return v;
}

using S = StorageType;
struct ExpectedProperty {
    const char* name;
    StorageType type;
    bool nullable;
};
struct ExpectedIndex {
    const char* name;
    IndexType type;
    bool unique;
};

// Expects the rows in id order, because a property's id must equal its position. In the Supplier
// table, for example, address is 0 and zone is 12.
void expectTable(const SchemaBase& s, const std::vector<ExpectedProperty>& props) {
    SCOPED_TRACE(s.name().toStdString());
    // Puts the schema name into every failure reported below, as the same helper runs for many
    // types.
    ASSERT_EQ(s.properties().size(), props.size());
    for (size_t i = 0; i < props.size(); ++i) {
        const PropertySchema& p = s.properties()[i];
        EXPECT_EQ(p.id, int(i));
        EXPECT_EQ(p.name, QString::fromLatin1(props[i].name));
        EXPECT_EQ(p.type, props[i].type) << props[i].name;
        EXPECT_EQ(p.nullable, props[i].nullable) << props[i].name;
    }
}

// Looks indexes up by name, so the order of the wanted list does not matter. The size check comes
// first and catches an index that the list leaves out.
void expectIndexes(const RecordSchemaBase& s, const std::vector<ExpectedIndex>& want) {
    SCOPED_TRACE(s.name().toStdString());
    ASSERT_EQ(s.indexes().size(), want.size());
    for (const ExpectedIndex& w : want) {
        const IndexSchema* idx = s.index(QString::fromLatin1(w.name));
        ASSERT_NE(idx, nullptr) << w.name;
        // An index id is the hash of its name, so renaming an index also changes its id.
        EXPECT_EQ(idx->id, xxh3(idx->name)) << w.name;
        EXPECT_EQ(idx->unique, w.unique) << w.name;
        EXPECT_FALSE(idx->replace);
        // Fatal, because the lines below read the first element. Each expected index covers
        // exactly one property and carries that property's name.
        ASSERT_EQ(idx->properties.size(), 1u);
        EXPECT_EQ(idx->properties[0].property, idx->name);
        EXPECT_EQ(idx->properties[0].type, w.type);
        // Hash indexes must compare text exactly, which is why a sync id in other letter case
        // finds nothing in the sync tests below.
        EXPECT_EQ(idx->properties[0].caseSensitive, w.type == IndexType::hash);
    }
}

// Shared by the types whose only indexes are the three sync ones. Supplier has a fourth and spells
// out its own list.
const std::vector<ExpectedIndex> syncIndexes = {
    {"syncId", IndexType::hash, true},
    {"isSynced", IndexType::value, false},
    {"isDeleted", IndexType::value, false},
};

class PartnerRecords : public test::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // PurchaseItem is not opened as a collection: it is the embedded type of PurchaseOrder's
        // items and is reached through that schema.
        db = Database::open(dir(), "default",
                            {&PaymentRecord::schema(), &Supplier::schema(), &PurchaseOrder::schema(),
                             &SupplierPayment::schema(), &DeliveryRoute::schema(),
                             &LogisticsProvider::schema(), &LogisticsPayment::schema()});
    }

    // A record written when its type had no properties yet: every slot is absent.
    template <class T>
    T readHeaderOnly() {
        const uint8_t bytes[] = {0x02, 0x00};
        RecordReader r(bytes, sizeof bytes);
        // The id is not part of the bytes, so the 5 passed here becomes the id of the result. The
        // offsets come from the open database, so the decoder looks for the slots where a full
        // record would have them.
        return T::schema().deserialize(5, r, db->info(&T::schema()).offsets, db->allOffsets());
    }

    template <class T>
    void putAll(std::vector<T*> records) {
        // One transaction covers the whole list, so a failing put leaves none of it stored.
        // Records come in as pointers because put fills in their ids, which the tests then use as
        // expected results.
        db->write([&] {
            for (T* r : records) db->collection<T>().put(*r);
        });
    }

    // Four records covering the deleted/synced combinations, read through the
    // shared sync steps of a type.
    template <class T, class Make>
    void expectSyncSteps(Make make, Query<T> (*notDeleted)(Query<T>), Query<T> (*notSynced)(Query<T>),
                         Query<T> (*withSyncId)(Query<T>, const QString&)) {
        SCOPED_TRACE(T::schema().name().toStdString());
        // The number goes to make so that a type with a unique field of its own can give the four
        // records different values. The sync fields are set afterwards and override whatever make
        // chose.
        auto rec = [&](int i, bool deleted, bool synced, std::optional<QString> syncId) {
            T r = make(i);
            r.isDeleted = deleted;
            r.isSynced = synced;
            r.syncId = syncId;
            return r;
        };
        // The four records fill a two by two table: a is live and unsynced, b deleted and
        // unsynced, c live and synced, d deleted and synced. Each filter therefore keeps two of
        // them, and both filters together keep only a.
        T a = rec(1, false, false, QString("Abc-1"));
        T b = rec(2, true, false, QString("def-2"));
        // Has no sync id, so the record with a missing value also passes through the unique syncId
        // index.
        T c = rec(3, false, true, std::nullopt);
        T d = rec(4, true, true, QString("ghi-4"));
        putAll<T>({&a, &b, &c, &d});
        // The base query is reused for every case and again after the later update; each find runs
        // against what is stored at that moment.
        const Query<T> q = db->collection<T>().query();

        struct Case {
            const char* what;
            Query<T> query;
            std::vector<int64_t> want;
        };
        // The sync id lookup does not filter by itself: def-2 still finds the deleted record b. A
        // caller that wants live records only has to add the not-deleted step.
        const std::vector<Case> cases = {
            {"not deleted", notDeleted(q), {a.id, c.id}},
            {"not synced", notSynced(q), {a.id, b.id}},
            {"sync id", withSyncId(q, "Abc-1"), {a.id}},
            {"sync id of a deleted record", withSyncId(q, "def-2"), {b.id}},
            {"sync id in other letter case", withSyncId(q, "abc-1"), {}},
            {"unknown sync id", withSyncId(q, "zzz"), {}},
            {"pending sync count", notDeleted(notSynced(q)), {a.id}},
        };
        // Both sides are sorted because these steps set no result order.
        for (const Case& c : cases) EXPECT_EQ(sorted(c.query.findIds()), sorted(c.want)) << c.what;

        // Storing isSynced true takes a record out of the not-synced result.
        a.isSynced = true;
        // The record already has its id, so this put replaces the stored one instead of adding
        // another, and its own sync id does not count as a repeat.
        putAll<T>({&a});
        // Before the update the result was a and b. Only b is left, which shows that the isSynced
        // index dropped the old entry.
        EXPECT_EQ(notSynced(q).findIds(), std::vector<int64_t>{b.id});
    }

    // Filled by SetUp. A new fixture object is built for each test, so no handle passes from one
    // test to the next.
    std::unique_ptr<Database> db;
};

}  // namespace

TEST_F(PartnerRecords, SchemaAndIndexIdsAreHashesOfTheirNames) {
    // PurchaseItem is listed although it has no collection, because embedded types follow the same
    // naming and id rule.
    const std::vector<std::pair<const SchemaBase*, QString>> schemas = {
        {&Supplier::schema(), "Supplier"},
        {&PurchaseOrder::schema(), "PurchaseOrder"},
        {&PurchaseItem::schema(), "PurchaseItem"},
        {&PaymentRecord::schema(), "PaymentRecord"},
        {&SupplierPayment::schema(), "SupplierPayment"},
        {&DeliveryRoute::schema(), "DeliveryRoute"},
        {&LogisticsProvider::schema(), "LogisticsProvider"},
        {&LogisticsPayment::schema(), "LogisticsPayment"},
    };
    for (const auto& [s, name] : schemas) {
        EXPECT_EQ(s->name(), name);
        EXPECT_EQ(s->schemaId(), xxh3(name)) << name.toStdString();
    }
    // The other checks compare ids with whatever xxh3 returns; this literal ties the hash function
    // itself to a known value.
    EXPECT_EQ(xxh3("syncId"), 7538593479801827566LL);

    // documentNumber is unique here and never null in the property table, unlike syncId, which is
    // unique but may be missing.
    expectIndexes(Supplier::schema(), {{"documentNumber", IndexType::hash, true},
                                       {"syncId", IndexType::hash, true},
                                       {"isSynced", IndexType::value, false},
                                       {"isDeleted", IndexType::value, false}});
    expectIndexes(PaymentRecord::schema(), syncIndexes);
    expectIndexes(DeliveryRoute::schema(), syncIndexes);
    expectIndexes(LogisticsProvider::schema(), syncIndexes);
    expectIndexes(LogisticsPayment::schema(), syncIndexes);
    // An empty list still checks something: the size comparison fails as soon as one of these two
    // types gains an index.
    expectIndexes(PurchaseOrder::schema(), {});
    expectIndexes(SupplierPayment::schema(), {});
}

// Nullability decides the stored bytes (a null long and the lowest long are
// stored alike), so a byte round trip alone cannot catch a wrong flag.
TEST_F(PartnerRecords, PropertyTables) {
    // The rows of each table run in alphabetical order and a row's position is its id. A property
    // added in the middle therefore shifts the ids of those after it, and the last ids listed in
    // UnknownPropertyIdIsRefused must be raised as well.
    expectTable(Supplier::schema(), {{"address", S::String, true},
                                     {"aiParsingContext", S::String, true},
                                     {"balance", S::Double, false},
                                     {"contactPerson", S::String, true},
                                     {"documentNumber", S::String, false},
                                     {"email", S::String, true},
                                     {"isDeleted", S::Bool, false},
                                     {"isSynced", S::Bool, false},
                                     {"lastUpdated", S::DateTime, false},
                                     {"name", S::String, false},
                                     {"phone", S::String, true},
                                     {"syncId", S::String, true},
                                     {"zone", S::String, true}});
    expectTable(PurchaseOrder::schema(), {{"date", S::DateTime, false},
                                          {"dueDate", S::DateTime, true},
                                          {"invoiceNumber", S::String, true},
                                          {"items", S::ObjectList, false},
                                          {"paymentMethod", S::String, false},
                                          {"receiptAttachmentPath", S::String, true},
                                          {"supplierId", S::Long, false},
                                          {"supplierName", S::String, false},
                                          {"total", S::Double, false}});
    // Property 3 is items. The null element case in AbsentSlotsReadByTheGeneralRule relies on the
    // same position when it writes a list by hand.
    EXPECT_EQ(PurchaseOrder::schema().properties()[3].embeddedName, "PurchaseItem");
    // Every property of a line is nullable, which is what lets a blank line come back with its
    // numbers missing instead of zero.
    expectTable(PurchaseItem::schema(), {{"costPrice", S::Double, true},
                                         {"productId", S::Long, true},
                                         {"productName", S::String, true},
                                         {"quantity", S::Long, true},
                                         {"subtotal", S::Double, true},
                                         {"variantName", S::String, true},
                                         {"variantSku", S::String, true}});
    expectTable(SupplierPayment::schema(), {{"amount", S::Double, false},
                                            {"date", S::DateTime, false},
                                            {"note", S::String, true},
                                            {"supplierId", S::Long, false}});
    expectTable(PaymentRecord::schema(), {{"amount", S::Double, false},
                                          {"clientId", S::Long, false},
                                          {"date", S::DateTime, false},
                                          {"isDeleted", S::Bool, false},
                                          {"isSynced", S::Bool, false},
                                          {"lastUpdated", S::DateTime, false},
                                          {"note", S::String, true},
                                          {"sourceMachineId", S::String, true},
                                          {"syncId", S::String, true},
                                          {"terminalId", S::String, true}});
    // saleIds is a list that cannot be null, so a route without sales has an empty list, while
    // driverId is nullable and can be missing.
    expectTable(DeliveryRoute::schema(), {{"calculatedCost", S::Double, false},
                                          {"completedAt", S::DateTime, true},
                                          {"date", S::DateTime, false},
                                          {"driverId", S::Long, true},
                                          {"driverName", S::String, false},
                                          {"isDeleted", S::Bool, false},
                                          {"isSynced", S::Bool, false},
                                          {"lastUpdated", S::DateTime, false},
                                          {"saleIds", S::LongList, false},
                                          {"startedAt", S::DateTime, true},
                                          {"status", S::String, false},
                                          {"syncId", S::String, true},
                                          {"totalFiscal", S::Double, false},
                                          {"totalNonFiscal", S::Double, false},
                                          {"zone", S::String, true}});
    expectTable(LogisticsProvider::schema(), {{"balance", S::Double, false},
                                              {"createdAt", S::DateTime, true},
                                              {"isDeleted", S::Bool, false},
                                              {"isSynced", S::Bool, false},
                                              {"lastUpdated", S::DateTime, false},
                                              {"name", S::String, false},
                                              {"paymentRate", S::Double, false},
                                              {"paymentType", S::String, false},
                                              {"phone", S::String, true},
                                              {"syncId", S::String, true},
                                              {"type", S::String, false},
                                              {"vehicleDetails", S::String, true}});
    expectTable(LogisticsPayment::schema(), {{"amount", S::Double, false},
                                             {"date", S::DateTime, false},
                                             {"description", S::String, true},
                                             {"isDeleted", S::Bool, false},
                                             {"isSynced", S::Bool, false},
                                             {"lastUpdated", S::DateTime, false},
                                             {"logisticsProviderId", S::Long, false},
                                             {"paymentMethod", S::String, false},
                                             {"syncId", S::String, true}});
}

TEST_F(PartnerRecords, RandomRoundTrips) {
    test::expectRandomRoundTrips<Supplier>(*db, 2107);
    test::expectRandomRoundTrips<PurchaseOrder>(*db, 2108);
    test::expectRandomRoundTrips<PaymentRecord>(*db, 2109);
    test::expectRandomRoundTrips<SupplierPayment>(*db, 21090);
    test::expectRandomRoundTrips<DeliveryRoute>(*db, 2110);
    test::expectRandomRoundTrips<LogisticsProvider>(*db, 2111);
    test::expectRandomRoundTrips<LogisticsPayment>(*db, 2112);
}

TEST_F(PartnerRecords, UnknownPropertyIdIsRefused) {
    // Each number is the row count of the matching property table less one. Supplier has 13 rows,
    // so its last id is 12 and the id tried below is 13.
    const std::vector<std::pair<const SchemaBase*, int>> lastIds = {
        {&Supplier::schema(), 12},       {&PurchaseOrder::schema(), 8},
        {&PurchaseItem::schema(), 6},    {&SupplierPayment::schema(), 3},
        {&PaymentRecord::schema(), 9},   {&DeliveryRoute::schema(), 14},
        {&LogisticsProvider::schema(), 11}, {&LogisticsPayment::schema(), 8},
    };
    const uint8_t bytes[] = {0x02, 0x00};
    const RecordReader r(bytes, sizeof bytes);
    // Each schema is asked for the first id past its end, where an off-by-one in its property
    // switch would show.
    for (const auto& [s, last] : lastIds) {
        const int bad = last + 1;
        try {
            s->deserializeProperty(r, bad, 2, db->allOffsets());
            // Reached only when no exception was thrown, so an id that is quietly accepted counts
            // as a failure.
            ADD_FAILURE() << s->name().toStdString() << " read property " << bad;
        } catch (const DatabaseError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Unknown property with id ") + QString::number(bad));
        }
    }
}

TEST_F(PartnerRecords, CreationDefaultsAndNullsReadBack) {
    // The clock is read before and after the constructors run, so their timestamps can be bounded
    // without knowing them. The records must stay between the two readings. The bounds are
    // inclusive because the clock may not advance in between.
    const Instant before = SystemClock::instance().now();
    Supplier s;
    LogisticsProvider p;
    DeliveryRoute r;
    PaymentRecord pr;
    LogisticsPayment lp;
    const Instant after = SystemClock::instance().now();
    for (Instant t : {s.lastUpdated, p.lastUpdated, r.lastUpdated, pr.lastUpdated, lp.lastUpdated}) {
        EXPECT_GE(t, before);
        EXPECT_LE(t, after);
    }

    s.name = "Distribuidora Sur";
    s.documentNumber = "30-71234567-1";
    // The result replaces the original, so the checks that follow look at the record the round
    // trip returned and not at the one built here. The same pattern is used for the other types.
    s = test::expectStoreRoundTrip(*db, s);
    EXPECT_EQ(s.balance, 0.0);
    EXPECT_FALSE(s.isDeleted);
    EXPECT_FALSE(s.isSynced);
    // Each operand asks whether an optional holds a value, so a stray empty text would fail this
    // check as surely as real text.
    EXPECT_FALSE(s.syncId || s.address || s.aiParsingContext || s.contactPerson || s.email ||
                 s.phone || s.zone);

    p.name = "Juan";
    p.type = "Chofer Interno";
    p.phone = "";  // an empty text stays empty, not null
    p = test::expectStoreRoundTrip(*db, p);
    EXPECT_EQ(p.paymentType, "FIXED_AMOUNT");
    EXPECT_EQ(p.paymentRate, 0.0);
    EXPECT_EQ(p.balance, 0.0);
    // Comparing the optional with an empty string fails when the optional is empty, so this tells
    // an empty phone from a missing one.
    EXPECT_EQ(p.phone, QString(""));
    EXPECT_FALSE(p.createdAt || p.syncId || p.vehicleDetails);

    r.status = "PENDIENTE";
    r = test::expectStoreRoundTrip(*db, r);
    EXPECT_TRUE(r.saleIds.empty());
    EXPECT_EQ(r.calculatedCost, 0.0);
    EXPECT_EQ(r.totalFiscal, 0.0);
    EXPECT_EQ(r.totalNonFiscal, 0.0);
    // driverId is tested for presence, not for zero: a stored driver id of 0 would count as a
    // value and fail here.
    EXPECT_FALSE(r.driverId || r.startedAt || r.completedAt || r.syncId || r.zone);

    pr = test::expectStoreRoundTrip(*db, pr);
    EXPECT_FALSE(pr.syncId);

    lp.description = "";
    lp = test::expectStoreRoundTrip(*db, lp);
    EXPECT_EQ(lp.description, QString(""));
    EXPECT_FALSE(lp.syncId);

    SupplierPayment sp;
    sp = test::expectStoreRoundTrip(*db, sp);
    EXPECT_FALSE(sp.note);

    // Lines with missing values keep them missing, not NaN, 0 or the lowest long.
    PurchaseOrder o;
    PurchaseItem blank;
    PurchaseItem line;
    // Zero is a real value and must stay distinct from a missing one. productId and costPrice are
    // set to zero, while subtotal is left out so that one line mixes both kinds.
    line.productId = 0;
    line.quantity = 3;
    line.costPrice = 0.0;
    // The emoji lies outside the basic plane and takes two UTF-16 units but four UTF-8 bytes, so a
    // text length counted in the wrong unit would show.
    line.productName = "Tornillo 😀";
    // The blank line comes first, so a line that took up the wrong amount of space would disturb
    // the filled one after it.
    o.items = {blank, line};
    o = test::expectStoreRoundTrip(*db, o);
    // Fatal, because the checks below index both lines.
    ASSERT_EQ(o.items.size(), 2u);
    EXPECT_FALSE(o.items[0].costPrice || o.items[0].productId || o.items[0].productName ||
                 o.items[0].quantity || o.items[0].subtotal);
    EXPECT_EQ(o.items[1].productId, 0);
    EXPECT_EQ(o.items[1].quantity, 3);
    EXPECT_EQ(o.items[1].costPrice, 0.0);
    EXPECT_EQ(o.items[1].productName, QString("Tornillo 😀"));
    EXPECT_FALSE(o.items[1].subtotal);
    EXPECT_FALSE(o.dueDate || o.invoiceNumber || o.receiptAttachmentPath);

    PurchaseOrder empty;
    empty = test::expectStoreRoundTrip(*db, empty);
    EXPECT_TRUE(empty.items.empty());
}

TEST_F(PartnerRecords, AbsentSlotsReadByTheGeneralRule) {
    const Instant epoch(0);

    // Fields that cannot be null still need a value when their slot is absent: doubles read as
    // NaN, longs as nullLong, dates as the epoch, flags as false, and texts and lists as empty.
    // Nullable fields read as missing.
    const auto s = readHeaderOnly<Supplier>();
    EXPECT_EQ(s.id, 5);
    // NaN is not equal to itself, so it has to be tested with isnan and not by comparison.
    EXPECT_TRUE(std::isnan(s.balance));
    EXPECT_EQ(s.name, "");
    // Qt treats a null and an empty QString as equal, so the comparison above cannot tell them
    // apart and the null state needs its own check.
    EXPECT_FALSE(s.name.isNull());
    EXPECT_EQ(s.documentNumber, "");
    EXPECT_EQ(s.lastUpdated, epoch);
    EXPECT_FALSE(s.isDeleted || s.isSynced);
    EXPECT_FALSE(s.syncId || s.address || s.aiParsingContext || s.contactPerson || s.email ||
                 s.phone || s.zone);

    const auto o = readHeaderOnly<PurchaseOrder>();
    EXPECT_TRUE(o.items.empty());
    EXPECT_EQ(o.date, epoch);
    // supplierId is a plain long with no missing state, so the null marker itself comes out as the
    // value. Code that uses such a field has to expect it.
    EXPECT_EQ(o.supplierId, nullLong);
    EXPECT_TRUE(std::isnan(o.total));
    EXPECT_EQ(o.paymentMethod, "");
    EXPECT_FALSE(o.dueDate || o.invoiceNumber || o.receiptAttachmentPath);

    const auto sp = readHeaderOnly<SupplierPayment>();
    EXPECT_TRUE(std::isnan(sp.amount));
    EXPECT_EQ(sp.supplierId, nullLong);
    EXPECT_EQ(sp.date, epoch);
    EXPECT_FALSE(sp.note);

    const auto pr = readHeaderOnly<PaymentRecord>();
    EXPECT_TRUE(std::isnan(pr.amount));
    EXPECT_EQ(pr.clientId, nullLong);
    EXPECT_EQ(pr.date, epoch);
    EXPECT_EQ(pr.lastUpdated, epoch);
    EXPECT_FALSE(pr.isDeleted || pr.isSynced);
    EXPECT_FALSE(pr.syncId);

    const auto r = readHeaderOnly<DeliveryRoute>();
    EXPECT_TRUE(r.saleIds.empty());
    EXPECT_EQ(r.driverName, "");
    EXPECT_EQ(r.status, "");
    EXPECT_FALSE(r.driverId || r.startedAt || r.completedAt || r.syncId || r.zone);
    // Joined with and, because each of the three must be NaN; one that read as zero is enough to
    // fail.
    EXPECT_TRUE(std::isnan(r.calculatedCost) && std::isnan(r.totalFiscal) &&
                std::isnan(r.totalNonFiscal));
    EXPECT_EQ(r.date, epoch);
    EXPECT_EQ(r.lastUpdated, epoch);
    EXPECT_FALSE(r.isDeleted || r.isSynced);

    // Not the constructor's "FIXED_AMOUNT": an old provider matches no fee kind.
    const auto p = readHeaderOnly<LogisticsProvider>();
    // Decoding sets the field from the absent slot, so the default chosen by the constructor does
    // not survive for a record that never stored it.
    EXPECT_EQ(p.paymentType, "");
    EXPECT_EQ(p.name, "");
    EXPECT_EQ(p.type, "");
    EXPECT_TRUE(std::isnan(p.balance) && std::isnan(p.paymentRate));
    EXPECT_EQ(p.lastUpdated, epoch);
    EXPECT_FALSE(p.createdAt || p.phone || p.syncId || p.vehicleDetails);
    EXPECT_FALSE(p.isDeleted || p.isSynced);

    const auto lp = readHeaderOnly<LogisticsPayment>();
    EXPECT_TRUE(std::isnan(lp.amount));
    EXPECT_EQ(lp.date, epoch);
    EXPECT_EQ(lp.lastUpdated, epoch);
    EXPECT_EQ(lp.logisticsProviderId, nullLong);
    EXPECT_EQ(lp.paymentMethod, "");
    EXPECT_FALSE(lp.description || lp.syncId);
    EXPECT_FALSE(lp.isDeleted || lp.isSynced);

    // A null element of the line list reads as a new line with every value missing.
    const auto& info = db->info(&PurchaseOrder::schema());
    std::vector<uint8_t> buf(1024);
    RecordWriter w(buf.data(), buf.size(), info.offsets.staticSize);
    // Builds a PurchaseOrder by hand with one entry in property 3, the items list. Nothing else is
    // written, so the other properties are of no interest here.
    const uint32_t table = w.beginObjectList(info.offsets.positions[3], 1);
    w.nullElement(table, 0);
    // The reader gets only the part the writer filled, not the whole 1024 bytes, so its end of
    // data is that of a real record.
    RecordReader rr(buf.data(), w.dynamicPosition());
    const auto withNull = PurchaseOrder::schema().deserialize(1, rr, info.offsets, db->allOffsets());
    // A null element still counts as a line: dropping it would give size 0 and shift the lines
    // behind it.
    ASSERT_EQ(withNull.items.size(), 1u);
    const PurchaseItem& e = withNull.items[0];
    EXPECT_FALSE(e.costPrice || e.productId || e.productName || e.quantity || e.subtotal);
}

TEST_F(PartnerRecords, SyncStepsOfEachSynchronisedType) {
    // Supplier needs distinct document numbers because that index is unique: record 1 gets 20-1
    // and record 2 gets 20-2. With one shared number the second put would be refused before any
    // sync step ran.
    expectSyncSteps<Supplier>(
        [](int i) {
            Supplier s;
            s.name = QString("Proveedor %1").arg(i);
            s.documentNumber = QString("20-%1").arg(i);
            return s;
        },
        supplierNotDeleted, supplierNotSynced, supplierWithSyncId);
    // No unique field besides the sync id here, so the number only makes the four records differ.
    expectSyncSteps<PaymentRecord>([](int i) { PaymentRecord p; p.clientId = i; return p; },
                                   paymentRecordNotDeleted, paymentRecordNotSynced,
                                   paymentRecordWithSyncId);
    expectSyncSteps<DeliveryRoute>([](int i) { DeliveryRoute r; r.driverId = i; return r; },
                                   deliveryRouteNotDeleted, deliveryRouteNotSynced,
                                   deliveryRouteWithSyncId);
    expectSyncSteps<LogisticsProvider>([](int i) { LogisticsProvider p; p.name = QString::number(i); return p; },
                                       logisticsProviderNotDeleted, logisticsProviderNotSynced,
                                       logisticsProviderWithSyncId);
    expectSyncSteps<LogisticsPayment>([](int i) { LogisticsPayment p; p.amount = i; return p; },
                                      logisticsPaymentNotDeleted, logisticsPaymentNotSynced,
                                      logisticsPaymentWithSyncId);
}

TEST_F(PartnerRecords, SupplierDocumentNumberIsUniqueAmongAllSuppliers) {
    auto make = [](const char* doc) {
        Supplier s;
        s.name = "X";
        s.documentNumber = doc;
        return s;
    };
    Supplier gone = make("ab-1");
    // Soft deletion only sets a flag. The record stays in the collection, counts in the total and
    // keeps its entry in the unique index.
    gone.isDeleted = true;
    Supplier other = make("AB-1");  // differs only in letter case: accepted
    putAll<Supplier>({&gone, &other});
    // Fatal, as the later counts of 2 and 4 build on it.
    ASSERT_EQ(suppliers(*db).count(), 2u);

    // An exact repeat is refused even though its holder is soft-deleted, and
    // nothing of that transaction is stored.
    Supplier fresh = make("30-9");
    Supplier repeat = make("ab-1");
    try {
        // fresh goes first on purpose: it is put without conflict before repeat fails, so the
        // transaction has something to undo. In the opposite order the unchanged count below would
        // prove nothing about rollback.
        putAll<Supplier>({&fresh, &repeat});
        ADD_FAILURE() << "repeated documentNumber stored";
    } catch (const DatabaseError& e) {
        EXPECT_TRUE(e.message().contains("Unique"));
        EXPECT_TRUE(e.message().contains("documentNumber"));
    }
    EXPECT_EQ(suppliers(*db).count(), 2u);

    // Any number of suppliers may lack a sync id.
    Supplier a = make("1"), b = make("2");
    // Neither has a sync id, and nor do the two stored earlier, yet the unique syncId index
    // accepts them. The count goes from 2 to 4.
    putAll<Supplier>({&a, &b});
    EXPECT_EQ(suppliers(*db).count(), 4u);
}

TEST_F(PartnerRecords, PurchaseOrderSteps) {
    auto make = [](int64_t date, std::optional<int64_t> due) {
        PurchaseOrder o;
        o.date = Instant(date);
        if (due) o.dueDate = Instant(*due);
        // The payment method follows from whether a due date is given, so cash is the one order
        // without one.
        o.paymentMethod = due ? "Cuenta Corriente" : "Contado";
        return o;
    };
    // Due order opposite to both id and date order.
    PurchaseOrder late = make(3000, 20'000), early = make(1000, 10'000), cash = make(2000, {});
    putAll<PurchaseOrder>({&late, &early, &cash});
    const auto q = purchaseOrders(*db).query();

    std::vector<int64_t> due;
    for (const auto& o : sortPurchaseOrdersByDueDate(q).findAll())
        if (o.dueDate) due.push_back(o.id);
    EXPECT_EQ(due, (std::vector<int64_t>{early.id, late.id}));

    struct Case {
        const char* what;
        Query<PurchaseOrder> query;
        std::vector<int64_t> want;
    };
    // Both bounds of dateBetween are inclusive: 1000 to 1000 finds the order dated 1000. Moving
    // each bound inwards to 1001 and 2999 loses the orders at 1000 and 3000 and leaves only the
    // one at 2000.
    const std::vector<Case> cases = {
        {"newest first", sortByDateDesc(q), {late.id, cash.id, early.id}},
        {"both bounds on one date", dateBetween(q, Instant(1000), Instant(1000)), {early.id}},
        {"a microsecond inside each end", dateBetween(q, Instant(1001), Instant(2999)), {cash.id}},
        {"whole range", sortByDateDesc(dateBetween(q, Instant(1000), Instant(3000))),
         {late.id, cash.id, early.id}},
    };
    // The ids are compared unsorted, so every case with more than one result has to sort by date
    // itself.
    for (const Case& c : cases) EXPECT_EQ(c.query.findIds(), c.want) << c.what;
}

TEST_F(PartnerRecords, PaymentsSinceIncludeTheExactMoment) {
    const Instant shiftStart = Instant::fromLocal(2024, 3, 1, 8, 30);
    std::vector<SupplierPayment> sp(3);
    std::vector<PaymentRecord> pr(3);
    // One microsecond before the moment, the moment itself and a minute after it. Only the first
    // may be left out of a query that starts at shiftStart.
    const Instant dates[] = {shiftStart.plusMicros(-1), shiftStart, shiftStart.plusSeconds(60)};
    for (size_t i = 0; i < 3; ++i) {
        sp[i].date = dates[i];
        sp[i].amount = 100;
        sp[i].supplierId = 1;
        pr[i].date = dates[i];
        pr[i].amount = 50;
        pr[i].clientId = 2;
    }
    db->write([&] {
        // putAll fills in the ids on the vector elements, which the expected lists below read
        // back.
        supplierPayments(*db).putAll(sp);
        paymentRecords(*db).putAll(pr);
    });
    const auto sq = supplierPayments(*db).query();
    const auto pq = paymentRecords(*db).query();

    EXPECT_EQ(sorted(supplierPaymentsSince(sq, shiftStart).findIds()), sorted({sp[1].id, sp[2].id}));
    EXPECT_EQ(sorted(paymentRecordsSince(pq, shiftStart).findIds()), sorted({pr[1].id, pr[2].id}));
    // The latest payment lies 60 seconds after the start, so a limit at 61 seconds finds nothing.
    EXPECT_TRUE(supplierPaymentsSince(sq, shiftStart.plusSeconds(61)).findIds().empty());
    // Moving the limit back by one microsecond brings in the earliest payment and raises the count
    // from 2 to 3.
    EXPECT_EQ(supplierPaymentsSince(sq, shiftStart.plusMicros(-1)).count(), 3u);
    EXPECT_EQ(sortByDateDesc(sq).findIds(), (std::vector<int64_t>{sp[2].id, sp[1].id, sp[0].id}));
    EXPECT_EQ(sortByDateDesc(pq).findIds(), (std::vector<int64_t>{pr[2].id, pr[1].id, pr[0].id}));
}

TEST_F(PartnerRecords, DeliveryRouteSteps) {
    auto make = [](int64_t date, std::optional<int64_t> driver, const char* status, bool deleted) {
        DeliveryRoute r;
        r.date = Instant(date);
        r.driverId = driver;
        r.driverName = "Chofer";
        r.status = status;
        r.isDeleted = deleted;
        return r;
    };
    // Ids follow the order of these four records, but their dates are 1000, 3000, 2000 and 4000,
    // so a result in plain id order fails the sorted cases.
    DeliveryRoute pendingGone = make(1000, 7, "PENDIENTE", true);
    DeliveryRoute onRoad = make(3000, 7, "EN_CURSO", false);
    DeliveryRoute done = make(2000, 8, "COMPLETADO", false);
    DeliveryRoute noDriver = make(4000, {}, "CANCELADO", false);
    // Makes this the only live route already synced, so the pending sync case has a reason to drop
    // it apart from deletion.
    done.isSynced = true;
    putAll<DeliveryRoute>({&pendingGone, &onRoad, &done, &noDriver});
    const auto q = deliveryRoutes(*db).query();

    struct Case {
        const char* what;
        Query<DeliveryRoute> query;
        std::vector<int64_t> want;
        // Says whether the order of the result is part of what the case promises. It is set only
        // for steps that sort.
        bool ordered;
    };
    // The steps differ in how they treat deleted routes. Open sheets and a driver's routes keep
    // pendingGone, while the sheet list and the pending sync step drop it. PENDIENTE and EN_CURSO
    // count as open; COMPLETADO and CANCELADO do not.
    const std::vector<Case> cases = {
        {"status", deliveryRoutesWithStatus(q, "PENDIENTE"), {pendingGone.id}, false},
        {"status in other letter case", deliveryRoutesWithStatus(q, "pendiente"), {}, false},
        {"driver", deliveryRoutesOfDriver(q, 7), {pendingGone.id, onRoad.id}, false},
        {"unknown driver", deliveryRoutesOfDriver(q, 9), {}, false},
        {"open sheets, deleted included", openDeliveryRoutes(q), {pendingGone.id, onRoad.id}, false},
        {"open sheets that are live", deliveryRouteNotDeleted(openDeliveryRoutes(q)), {onRoad.id}, false},
        {"sheet list", deliveryRouteSheetList(q), {noDriver.id, onRoad.id, done.id}, true},
        {"driver's routes", deliveryRoutesOfDriverNewestFirst(q, 7), {onRoad.id, pendingGone.id}, true},
        {"newest first", sortByDateDesc(q), {noDriver.id, onRoad.id, done.id, pendingGone.id}, true},
        {"pending sync", deliveryRoutesPendingSync(q), {onRoad.id, noDriver.id}, false},
    };
    for (const Case& c : cases) {
        const auto got = c.query.findIds();
        // Ordered cases compare the ids as returned; for the others both sides are sorted first,
        // so a change in storage order does not break them.
        EXPECT_EQ(c.ordered ? got : sorted(got), c.ordered ? c.want : sorted(c.want)) << c.what;
    }

    // A missing driver is stored as the null marker and stays null.
    const auto back = deliveryRoutes(*db).get(noDriver.id);
    // Fatal, because the next line looks inside the result.
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->driverId);
}

TEST_F(PartnerRecords, LogisticsPaymentSteps) {
    auto make = [](int64_t provider, int64_t date, bool deleted) {
        LogisticsPayment p;
        p.logisticsProviderId = provider;
        p.date = Instant(date);
        p.amount = 1000;
        p.paymentMethod = "Efectivo";
        p.isDeleted = deleted;
        return p;
    };
    // The newest payment of provider 5 is the deleted one, so it must come first in the history
    // and would be noticed at once if deleted payments were filtered out.
    LogisticsPayment first = make(5, 1000, false), latest = make(5, 3000, true),
                     otherProvider = make(6, 2000, false);
    putAll<LogisticsPayment>({&first, &latest, &otherProvider});
    const auto q = logisticsPayments(*db).query();

    struct Case {
        const char* what;
        Query<LogisticsPayment> query;
        std::vector<int64_t> want;
    };
    // The history runs from newest to oldest: for provider 5 that is the payment at 3000 and then
    // the one at 1000. The payment at 2000 belongs to provider 6 and must not appear between them.
    const std::vector<Case> cases = {
        {"provider", sortByDateDesc(logisticsPaymentsOfProvider(q, 6)), {otherProvider.id}},
        {"unknown provider", logisticsPaymentsOfProvider(q, 99), {}},
        {"history, deleted included", logisticsPaymentHistory(q, 5), {latest.id, first.id}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.query.findIds(), c.want) << c.what;
}
