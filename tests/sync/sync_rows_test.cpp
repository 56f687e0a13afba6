// The wire form: the JSON writer, the ISO date-time text and the golden row
// of every collection.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>
#include <limits>

#include "data/records.h"
#include "support/temp_dir.h"
#include "sync/sync_rows.h"
#include "sync/wire_json.h"

using namespace bk;
using namespace bk::sync;

namespace {

// Pins down the exact text a terminal puts on the wire, from the bottom up: numbers and strings,
// then date-times written and read, then whole rows. Rows are compared as complete literals, so
// the order of members and the difference between null, 0.0 and an empty text all count. The Rows
// fixture keeps a temporary database because SyncRowWriter turns local ids and names into sync
// ids, barcodes and documents through SyncLookups on that database. Records that another row
// refers to must therefore be stored first, while the record being written is passed in directly.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Whole numbers keep ".0", so a reader can tell a double from an integer, and minus zero keeps its
// sign. Plain digits are used up to 1e20 and down to 0.000001; 1e21 and 1e-7 switch to an
// exponent. JSON has no notation for NaN or infinity, so these become null.
TEST(WireJson, NumbersKeepAPointAndHaveNoNaN) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {10, "10.0"},         {0, "0.0"},         {-0.0, "-0.0"},           {0.1, "0.1"},
        {-2.5, "-2.5"},       {1234567, "1234567.0"}, {1e20, "100000000000000000000.0"},
        {1e21, "1e+21"},      {0.000001, "0.000001"}, {1e-7, "1e-07"},
        {1499.99, "1499.99"}, {kNaN, "null"},     {kInf, "null"},           {-kInf, "null"},
    };
    for (const auto& c : cases) EXPECT_EQ(jsonNumber(c.value), QByteArray(c.text)) << c.text;

    // Contrasts the ways to write a value: numberOrZero turns NaN and a missing value into 0.0,
    // number turns a missing one into null, flag writes 1 or 0 and boolean writes true or false.
    // Choosing the wrong one changes the wire form without any compile error.
    JsonWriter w;
    w.beginObject()
        .key("z").numberOrZero(kNaN)
        .key("a").numberOrZero(std::nullopt)
        .key("n").number(std::optional<double>())
        .key("i").integer(int64_t(-42))
        .key("f").flag(true)
        .key("g").flag(false)
        .key("b").boolean(false)
        .key("l").beginArray().integer(int64_t(1)).string(QStringLiteral("x")).null().endArray()
        .key("o").beginObject().endObject()
        .endObject();
    // Members in the order written, whatever their names.
    EXPECT_EQ(w.bytes(), QByteArray(R"({"z":0.0,"a":0.0,"n":null,"i":-42,"f":1,"g":0,"b":false,"l":[1,"x",null],"o":{}})"));
}

TEST(WireJson, StringsAreEscaped) {
    // Accented letters stay as UTF-8 and the slash stays bare. Quotes, backslashes and control
    // characters are escaped, those without a short form as four hex digits.
    EXPECT_EQ(jsonString(QStringLiteral("Ñandú \"el\" 50% \\ a/b\n\t\x01")),
              QByteArray("\"Ñandú \\\"el\\\" 50% \\\\ a/b\\n\\t\\u0001\""));
    // Gives the JSON array as a text, which a row then holds as a string member.
    EXPECT_EQ(jsonTextOfStrings(QStringList{"2x1", "Día \"A\""}), QString(R"(["2x1","Día \"A\""])"));
    EXPECT_EQ(jsonTextOfStrings(QStringList{}), QString("[]"));
    // A missing list stays missing and is not the same as the empty list, whose text is "[]".
    EXPECT_EQ(jsonTextOfStrings(std::nullopt), std::nullopt);
}

TEST(WireTime, LocalTextWithMicrosecondsOnlyWhenPresent) {
    // 250000 microseconds are whole milliseconds, so three digits suffice. The 250123 below leaves
    // 123 over and needs all six, and 7 is padded to 000007.
    EXPECT_EQ(isoDateTimeText(Instant::fromLocal(2024, 5, 10, 9, 5, 0, 250000)), "2024-05-10T09:05:00.250");
    EXPECT_EQ(isoDateTimeText(Instant::fromLocal(2024, 5, 10, 9, 5, 0, 250123)), "2024-05-10T09:05:00.250123");
    EXPECT_EQ(isoDateTimeText(Instant::fromLocal(2024, 12, 31, 23, 59, 59, 7)), "2024-12-31T23:59:59.000007");
    // Years are padded to four digits, which keeps the text in the fixed ISO layout.
    EXPECT_EQ(isoDateTimeText(Instant::fromLocal(987, 1, 2)), "0987-01-02T00:00:00.000");
    const Instant utcNoon = Instant::fromDateTime(QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC));
    // With true as second argument the text is in UTC and ends in Z; without it, it is local time
    // and names no zone.
    EXPECT_EQ(isoDateTimeText(utcNoon, true), "2026-03-01T12:00:00.000Z");
    // One microsecond before the epoch. The division into seconds has to round down, giving second
    // -1 and 999999 microseconds; cutting toward zero would give a negative fraction.
    EXPECT_EQ(isoDateTimeText(Instant(-1), true), "1969-12-31T23:59:59.999999Z");
}

TEST(WireTime, ParsesWhatPeersWrite) {
    const Instant utcNoon = Instant::fromDateTime(QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC));
    // The zoned flag tells whether the text named an offset. The zoned cases all mean noon UTC:
    // 09:00 at -03:00 adds three hours, 15:30 at +0330 takes off three and a half. In the +02 case
    // the fraction is 0.9 microseconds, which is dropped and not rounded up. Month 13, hour 25, a
    // word and an empty text give no value.
    const struct {
        const char* text;
        std::optional<Instant> at;
        bool zoned;
    } cases[] = {
        {"2024-05-10T09:05:00.250", Instant::fromLocal(2024, 5, 10, 9, 5, 0, 250000), false},
        {" 2024-05-10 09:05:00.250123 ", Instant::fromLocal(2024, 5, 10, 9, 5, 0, 250123), false},
        {"2024-05-10T09:05", Instant::fromLocal(2024, 5, 10, 9, 5), false},
        {"2024-05-10", Instant::fromLocal(2024, 5, 10), false},
        {"2026-03-01T12:00:00.000Z", utcNoon, true},
        {"2026-03-01T09:00:00-03:00", utcNoon, true},
        {"2026-03-01T15:30:00+0330", utcNoon, true},
        {"2026-03-01T14:00:00.0000009+02", utcNoon, true},
        {"2024-13-01T00:00:00", std::nullopt, false},
        {"2024-05-10T25:00:00", std::nullopt, false},
        {"ayer", std::nullopt, false},
        {"", std::nullopt, false},
    };
    for (const auto& c : cases) {
        const auto parsed = parseIsoDateTime(QString::fromUtf8(c.text));
        ASSERT_EQ(parsed.has_value(), c.at.has_value()) << c.text;
        // For the invalid texts, agreeing that there is no value is the whole check; the lines
        // below would dereference an empty optional.
        if (!parsed) continue;
        EXPECT_EQ(parsed->at, *c.at) << c.text;
        EXPECT_EQ(parsed->zoned, c.zoned) << c.text;
    }
    const Instant t = Instant::fromLocal(2025, 7, 1, 18, 30, 12, 345678);
    // Writing and reading back must lose nothing, down to the microsecond, in local form and in
    // UTC form.
    EXPECT_EQ(parseIsoDateTime(isoDateTimeText(t))->at, t);
    EXPECT_EQ(parseIsoDateTime(isoDateTimeText(t, true))->at, t);
}

// Local wire times read in one zone must not leak into another, and must
// agree with the clock's own local conversion on both sides of a DST change.
TEST(WireTime, LocalTimesFollowTheZone) {
    // setenv below may invalidate this pointer, so the text is copied at once. Afterwards old only
    // tells whether TZ was set at all.
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    // In Madrid the clock jumps from 02:00 to 03:00 on 29 March 2026, so 01:59:59 and 03:00:00 lie
    // one second apart. On 25 October the hour from 02:00 repeats, and 03:30 is just past it and
    // unambiguous. The last entry returns to the day and hour of the first one after times from
    // other months.
    const struct {
        int y, mo, d, h, mi, s;
    } times[] = {
        {2026, 3, 1, 9, 5, 0},   {2026, 3, 29, 1, 59, 59}, {2026, 3, 29, 3, 0, 0},
        {2026, 10, 25, 3, 30, 0}, {2026, 10, 25, 12, 0, 1}, {2026, 3, 1, 9, 59, 59},
    };
    std::vector<Instant> previous;
    for (const char* zone : {"America/Argentina/Buenos_Aires", "Europe/Madrid", "UTC"}) {
        setenv("TZ", zone, 1);
        // Makes the C library take over the new TZ value; setting the variable alone does not
        // guarantee that.
        tzset();
        std::vector<Instant> read;
        for (const auto& t : times) {
            // The fixed ".250" matches the 250000 microseconds passed to fromLocal below. The year
            // has four digits already, so only the other fields need padding.
            const QString text = QStringLiteral("%1-%2-%3T%4:%5:%6.250")
                                     .arg(t.y)
                                     .arg(t.mo, 2, 10, QLatin1Char('0'))
                                     .arg(t.d, 2, 10, QLatin1Char('0'))
                                     .arg(t.h, 2, 10, QLatin1Char('0'))
                                     .arg(t.mi, 2, 10, QLatin1Char('0'))
                                     .arg(t.s, 2, 10, QLatin1Char('0'));
            const auto parsed = parseIsoDateTime(text);
            ASSERT_TRUE(parsed) << zone << " " << text.toStdString();
            EXPECT_EQ(parsed->at, Instant::fromLocal(t.y, t.mo, t.d, t.h, t.mi, t.s, 250000))
                << zone << " " << text.toStdString();
            read.push_back(parsed->at);
        }
        // The same wall times must not give the same list of instants as in the zone before: 09:05
        // on 1 March is 12:05 UTC in Buenos Aires, 08:05 in Madrid and 09:05 in UTC. The first
        // zone is compared with an empty list.
        EXPECT_NE(read, previous) << zone;
        previous = read;
    }
    // A variable that was not set is removed again and not left behind as an empty one, since the
    // two can mean different zones.
    if (old) setenv("TZ", saved.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

// ------------------------------------------------------------------ rows

const Instant kUpdated = Instant::fromLocal(2024, 5, 10, 9, 5, 0, 250000);
// Differs from kUpdated in day and time, so a row that mixed up its event date and updated_at
// would not match. Both are built from local time and written as local time, which keeps the
// literals valid in whatever zone the tests run.
const Instant kDay = Instant::fromLocal(2024, 5, 9, 18, 0);

class Rows : public test::TempDirTest {
protected:
    // Built from the bottom up: the lookups work on the open database and the writer on the
    // lookups. The machine id given here is the one rows fall back to when a record names no
    // terminal.
    void SetUp() override {
        TempDirTest::SetUp();
        db = data::openDatabase(dir());
        lookups = std::make_unique<SyncLookups>(*db);
        rows = std::make_unique<SyncRowWriter>(*lookups, QStringLiteral("WIN-AAAA-BBBB-CCCC"));
    }

    // Takes the record by value, and put gives that copy its id. A caller that needs the id must
    // keep the returned record, as in p = stored(p).
    template <class T>
    T stored(T record) {
        db->write([&] { db->collection<T>().put(record); });
        return record;
    }

    // The normalized name is passed in and not derived, so a test controls both spellings a
    // product can match. A missing sync id gives a category that exists but cannot be referred to.
    data::TaxonomyItem category(const QString& name, const QString& normalized, std::optional<QString> syncId) {
        data::TaxonomyItem c;
        c.type = QStringLiteral("category");
        c.name = name;
        c.normalized = normalized;
        c.companyId = data::kCompanyId;
        c.syncId = std::move(syncId);
        c.lastUpdated = kUpdated;
        return stored(c);
    }

    // Price 10 and stock 5.5 are the "10.0" and "5.5" seen in the product rows.
    data::Product product(const QString& barcode, std::optional<QString> syncId) {
        data::Product p;
        p.barcode = barcode;
        p.name = QStringLiteral("Yerba 1kg");
        p.companyId = data::kCompanyId;
        p.price = 10;
        p.stock = 5.5;
        p.syncId = std::move(syncId);
        p.lastUpdated = kUpdated;
        return stored(p);
    }

    data::Client client(const QString& document) {
        data::Client c;
        c.name = QStringLiteral("Ana Gómez");
        c.documentNumber = document;
        c.accountType = QStringLiteral("Cuenta Corriente");
        c.defaultInvoiceType = QStringLiteral("Factura B");
        c.syncId = QStringLiteral("cli-1");
        c.lastUpdated = kUpdated;
        return stored(c);
    }

    // Takes the writer's method as a member pointer, so one helper serves each record type whose
    // method needs only the record. A sale line also needs its sale's sync id and is written
    // without this helper.
    template <class T>
    std::string row(void (SyncRowWriter::*write)(JsonWriter&, const T&), const T& r) {
        return rows->rowOf(write, r).toStdString();
    }

    // Members are destroyed in reverse order, so the writer goes before the lookups it uses, and
    // these go before the database.
    std::unique_ptr<store::Database> db;
    std::unique_ptr<SyncLookups> lookups;
    std::unique_ptr<SyncRowWriter> rows;
};

TEST_F(Rows, CategorySupplierClientAndPayment) {
    data::TaxonomyItem cat = category("Almacén", "almacen", QStringLiteral("cat-1"));
    // Set only on the local copy after storing. The row still says 1, because it is written from
    // the record passed in and not from the one in the database.
    cat.isDeleted = true;
    EXPECT_EQ(row(&SyncRowWriter::category, cat),
              R"({"local_id":"cat-1","name":"Almacén","color":null,"icon":null,"is_deleted":1,"updated_at":"2024-05-10T09:05:00.250"})");

    // Never stored: a supplier row refers to nothing else, so it needs no lookup.
    data::Supplier s;
    s.name = "Distribuidora Sur";
    s.documentNumber = "30-1";
    s.syncId = "sup-1";
    s.lastUpdated = kUpdated;
    EXPECT_EQ(row(&SyncRowWriter::supplier, s),
              R"({"local_id":"sup-1","name":"Distribuidora Sur","contact_info":null,"document_number":"30-1",)"
              R"("is_deleted":0,"updated_at":"2024-05-10T09:05:00.250"})");
    // Its sync id, which an earlier pull stored as its number, is no number.
    s.documentNumber = "sup-1";
    EXPECT_EQ(row(&SyncRowWriter::supplier, s),
              R"({"local_id":"sup-1","name":"Distribuidora Sur","contact_info":null,"document_number":null,)"
              R"("is_deleted":0,"updated_at":"2024-05-10T09:05:00.250"})");

    // Stored by the helper, so that the payment below can turn the client's id into a document
    // number. Phone and balance change only this copy.
    data::Client c = client("20123456789");
    c.phone = "351 555-0101";
    c.balance = 1500;
    EXPECT_EQ(row(&SyncRowWriter::client, c),
              R"({"local_id":"cli-1","document_number":"20123456789","name":"Ana Gómez","address":null,"zone":null,)"
              R"("phone":"351 555-0101","email":null,"account_type":"Cuenta Corriente","default_invoice_type":"Factura B",)"
              R"("balance":1500.0,"is_deleted":0,"updated_at":"2024-05-10T09:05:00.250"})");

    data::PaymentRecord pay;
    // The row carries no client id, only the document looked up from it; ids from this database
    // mean nothing on another terminal.
    pay.clientId = c.id;
    pay.amount = 250.5;
    pay.date = kDay;
    pay.syncId = "pay-1";
    pay.lastUpdated = kUpdated;
    // Taken before installations were named: it names none, whichever counter sends it.
    EXPECT_EQ(row(&SyncRowWriter::paymentRecord, pay),
              R"({"local_id":"pay-1","client_document":"20123456789","date":"2024-05-09T18:00:00.000","amount":250.5,)"
              R"("terminal_id":"WIN-AAAA-BBBB-CCCC","source_machine_id":null,"is_deleted":0,)"
              R"("updated_at":"2024-05-10T09:05:00.250"})");
    // A payment another terminal took, pulled here, keeps its names when pushed again.
    pay.terminalId = "WIN-1111-2222-3333";
    pay.sourceMachineId = "WIN-4444-5555-6666";
    EXPECT_NE(row(&SyncRowWriter::paymentRecord, pay).find(R"("terminal_id":"WIN-1111-2222-3333")"), std::string::npos);
    EXPECT_NE(row(&SyncRowWriter::paymentRecord, pay).find(R"("source_machine_id":"WIN-4444-5555-6666")"),
              std::string::npos);
    pay.terminalId.reset();
    pay.sourceMachineId.reset();
    // An unknown client must give null and not make the row fail.
    pay.clientId = 9999;  // no such client
    EXPECT_NE(row(&SyncRowWriter::paymentRecord, pay).find(R"("client_document":null)"), std::string::npos);
}

// Products hold the names of their category and supplier, while the wire wants sync ids. This
// covers how the names are matched and what each missing value falls back to.
TEST_F(Rows, ProductFallbacksAndReferences) {
    category("Almacén", "almacen", QStringLiteral("cat-1"));
    category("Bebidas Frías", "bebidas frias", QStringLiteral("cat-2"));
    // Exists by name but has no sync id, so a product in it has nothing to refer to.
    category("Sin id", "sin id", std::nullopt);
    data::Supplier s;
    s.name = "Distribuidora Sur";
    s.documentNumber = "30-1";
    s.syncId = "sup-1";
    stored(s);

    data::Product p = product("779001", QStringLiteral("p-1"));
    // description is unset, so the short description takes its place in the row.
    p.shortDescription = "Suave";
    // Spaces around the name and its case are ignored, so this finds "Almacén" and gives cat-1.
    // The supplier name below matches in the same way.
    p.category = "  ALMACÉN ";
    p.supplierName = "distribuidora sur ";
    EXPECT_EQ(row(&SyncRowWriter::product, p),
              R"({"local_id":"p-1","barcode":"779001","name":"Yerba 1kg","description":"Suave","cost_price":0.0,)"
              R"("sale_price":10.0,"stock_quantity":5.5,"min_stock":0.0,"category_local_id":"cat-1",)"
              R"("supplier_local_id":"sup-1","has_variants":0,"variant_attributes":"[]","variants":"[]",)"
              R"("is_deleted":0,"updated_at":"2024-05-10T09:05:00.250","removed_variant_ids":null})");

    // By the normalized name too; an empty description is no missing one.
    p.category = "BEBIDAS FRIAS";
    p.description = "";
    // NaN is treated differently by member: the cost becomes 0.0, while the sale price below
    // becomes null.
    p.costPrice = kNaN;
    p.minStock = 3;
    p.price = kNaN;
    p.isDeleted = true;
    const std::string second = row(&SyncRowWriter::product, p);
    EXPECT_NE(second.find(R"("description":"","cost_price":0.0,"sale_price":null,)"), std::string::npos) << second;
    EXPECT_NE(second.find(R"("min_stock":3.0,"category_local_id":"cat-2",)"), std::string::npos) << second;
    EXPECT_NE(second.find(R"("is_deleted":1)"), std::string::npos);

    // No name, a blank one, a category without a sync id and a name that is not stored all have to
    // end in null.
    const struct {
        std::optional<QString> name;
    } unmatched[] = {{std::nullopt}, {QString("  ")}, {QString("Sin id")}, {QString("Limpieza")}};
    for (const auto& c : unmatched) {
        p.category = c.name;
        EXPECT_NE(row(&SyncRowWriter::product, p).find(R"("category_local_id":null)"), std::string::npos);
    }
}

// A variant's base is its stock less what its own movements moved, so that a
// terminal new to it adds the movements without counting them twice.
TEST_F(Rows, ProductVariantsTravelWithTheirBaseStock) {
    data::Product p = product("MOCH", QStringLiteral("p-moch"));
    p.hasVariants = true;
    data::ProductAttributeDefinition colour;
    colour.name = "Color";
    colour.values = QStringList{"Rojo", "Azul"};
    p.variantAttributes = std::vector<data::ProductAttributeDefinition>{colour};
    data::ProductVariant red, blue;
    red.name = "Rojo";
    red.sku = "MOCH-R";
    red.attributePairs = QStringList{"Color: Rojo"};
    red.price = 12500;
    red.stock = 3;
    // Its identity travels; a variant stored before they had one goes by its SKU's.
    red.syncId = "v-red";
    // The variants travel as JSON text inside a JSON string, so these quotes are escaped twice.
    // That is where the triple backslashes in the expected row come from.
    blue.name = "Azul \"marino\"";
    blue.sku = "MOCH-A";
    blue.minStock = 1;
    blue.stock = 2.5;
    p.variants = std::vector<data::ProductVariant>{red, blue};
    // The sum of the two variants, 3 and 2.5.
    p.stock = 5.5;
    // Sent as the text of a JSON array; a product that has no such list sends null, as in the test
    // before.
    p.removedVariantIds = QStringList{"v-verde"};
    // The movements below need the id that storing gives the product.
    p = stored(p);
    // Red has moved by -2 and 0.5, together -1.5, so its base is 3 + 1.5 = 4.5. Blue has no
    // movements and its base equals its stock, 2.5. The movement of 8 names no SKU and must not
    // enter either base.
    for (const auto& [sku, change] : {std::pair<const char*, double>{"MOCH-R", -2}, {"MOCH-R", 0.5}, {nullptr, 8}}) {
        data::StockMovement m;
        m.productId = p.id;
        m.productName = p.name;
        m.quantityChange = change;
        m.description = "Venta";
        m.date = kDay;
        if (sku) m.variantSku = QString(sku);
        stored(m);
    }
    EXPECT_EQ(row(&SyncRowWriter::product, p),
              R"({"local_id":"p-moch","barcode":"MOCH","name":"Yerba 1kg","description":null,"cost_price":0.0,)"
              R"("sale_price":10.0,"stock_quantity":5.5,"min_stock":0.0,"category_local_id":null,)"
              R"("supplier_local_id":null,"has_variants":1,)"
              R"("variant_attributes":"[{\"name\":\"Color\",\"values\":[\"Rojo\",\"Azul\"]}]",)"
              R"("variants":"[{\"sku\":\"MOCH-R\",\"name\":\"Rojo\",\"attribute_pairs\":[\"Color: Rojo\"],)"
              R"(\"price\":12500.0,\"min_stock\":null,\"stock\":3.0,\"base_stock\":4.5,\"local_id\":\"v-red\"},)"
              R"({\"sku\":\"MOCH-A\",\"name\":\"Azul \\\"marino\\\"\",\"attribute_pairs\":null,)"
              R"(\"price\":null,\"min_stock\":1.0,\"stock\":2.5,\"base_stock\":2.5,\"local_id\":\"sku:MOCH-A\"}]",)"
              R"("is_deleted":0,"updated_at":"2024-05-10T09:05:00.250","removed_variant_ids":"[\"v-verde\"]"})");
}

// Both records are stored with a sync id, yet a reference to them comes out as null once they are
// marked as new. Having the id in the database is therefore not enough for it to be used.
TEST_F(Rows, RecordsGivenTheirFirstSyncIdInThisPushAreNotLookedUp) {
    const data::TaxonomyItem cat = category("Almacén", "almacen", QStringLiteral("cat-nueva"));
    const data::Product yerba = product("779001", QStringLiteral("p-nuevo"));
    // Marks go by collection and local id, so the category and the product need one call each.
    lookups->markNewSyncIds(wire::categories, {cat.id});
    lookups->markNewSyncIds(wire::products, {yerba.id});

    data::Product p = yerba;
    p.category = "Almacén";
    EXPECT_NE(row(&SyncRowWriter::product, p).find(R"("category_local_id":null)"), std::string::npos);

    // The product is found through its id all the same; only its sync id is withheld.
    data::StockMovement m;
    m.productId = yerba.id;
    m.productName = "Yerba 1kg";
    m.description = "Venta";
    m.date = kDay;
    m.syncId = "mov-1";
    const std::string movement = row(&SyncRowWriter::stockMovement, m);
    // Its barcode still travels.
    EXPECT_NE(movement.find(R"("product_sync_id":null,"product_barcode":"779001")"), std::string::npos) << movement;
}

TEST_F(Rows, SaleAndItsLines) {
    const data::Product yerba = product("779001", QStringLiteral("p-1"));
    const data::Client ana = client("20123456789");
    // The sale is passed to the writer without being stored. Its client and its line's product are
    // stored, because the rows take the document, the sync id and the barcode from them.
    data::Sale sale;
    sale.syncId = "sale-1";
    sale.total = 1210;
    sale.paymentMethod = "Efectivo";
    sale.date = kDay;
    sale.sellerId = 3;
    sale.sellerName = "Caro";
    // clientDocument is unset at first, so the document in the row comes from this client.
    sale.clientId = ana.id;
    sale.clientName = "Ana Gómez";
    sale.clientVatCondition = "Consumidor Final";
    sale.isFiscal = true;
    sale.invoiceLetter = "B";
    sale.invoiceType = 6;
    sale.pointOfSale = 2;
    sale.invoiceNumber = 15;
    sale.cae = "74123456789012";
    sale.caeVoidDate = Instant::fromLocal(2024, 5, 19);
    sale.netAmount = 1000;
    sale.vatAmount = 210;
    // Set to zero on purpose: it travels as 0.0, while the discount nobody set travels as null.
    sale.exemptAmount = 0;
    // Travels as the text of an array, whereas the unset voucher codes are null and not "[]".
    sale.appliedPromoNames = QStringList{"2x1"};
    sale.counterNumber = 2;
    // Counter number and sequence come from the sale itself, while terminal_id is unset here and
    // falls back to the writer's machine id.
    sale.counterSequence = 21;
    sale.lastUpdated = kUpdated;
    EXPECT_EQ(row(&SyncRowWriter::sale, sale),
              R"({"local_id":"sale-1","total_amount":1210.0,"payment_method":"Efectivo","sale_date":"2024-05-09T18:00:00.000",)"
              R"("seller_id":3,"seller_name":"Caro","client_document":"20123456789","client_name":"Ana Gómez",)"
              R"("client_vat_condition":"Consumidor Final","is_fiscal":1,"invoice_letter":"B","invoice_type":6,)"
              R"("point_of_sale":2,"invoice_number":15,"cae":"74123456789012","cae_void_date":"2024-05-19T00:00:00.000",)"
              R"("qr_data_url":null,"net_amount":1000.0,"vat_amount":210.0,"exempt_amount":0.0,"total_discount":null,)"
              R"("applied_promo_names":"[\"2x1\"]","applied_voucher_codes":null,"applied_vouchers_amount":null,)"
              R"("is_returned":0,"has_partial_return":0,"returned_on_account_amount":null,"marketplace_order_id":null,)"
              R"("shipping_provider":null,)"
              R"("delivery_note":null,"delivery_reminder_date":null,"delivery_reminder_notes":null,"tracking_number":null,)"
              R"("shipping_status":null,"shipping_cost":null,"marketplace_commission":null,)"
              R"("terminal_id":"WIN-AAAA-BBBB-CCCC","counter_number":2,"counter_sequence":21,"counter_mark":null,)"
              R"("source_machine_id":null,"is_cash_on_delivery":0,)"
              R"("is_deleted":0,"updated_at":"2024-05-10T09:05:00.250"})");
    // The sale's own document wins over its client's.
    sale.clientDocument = "99";
    EXPECT_NE(row(&SyncRowWriter::sale, sale).find(R"("client_document":"99")"), std::string::npos);

    data::SaleItem item;
    item.syncId = "line-1";
    // One id gives two members of the row, the product's sync id and its barcode.
    item.productId = yerba.id;
    item.productName = "Yerba 1kg";
    item.quantity = 2;
    item.unitPrice = 605;
    item.subtotal = 1210;
    item.discountAmount = 0;
    item.vatRate = 21;
    item.netAmount = 1000;
    item.vatAmount = 210;
    item.lastUpdated = kUpdated;
    JsonWriter w;
    // A line does not know its sale, so the sale's sync id is passed in. This extra argument is
    // why row() cannot be used here.
    rows->saleItem(w, item, sale.syncId);
    EXPECT_EQ(w.bytes().toStdString(),
              R"({"local_id":"line-1","sale_local_id":"sale-1","product_local_id":"p-1","product_barcode":"779001",)"
              R"("product_name":"Yerba 1kg","quantity":2.0,"unit_price":605.0,"subtotal":1210.0,"discount_amount":0.0,)"
              R"("is_bonus":0,"promotion_name":null,"vat_rate":21.0,"net_amount":1000.0,"vat_amount":210.0,)"
              R"("returned_quantity":0.0,"cancelled_quantity":null,"is_deleted":0,"updated_at":"2024-05-10T09:05:00.250",)"
              R"("variant_local_id":null,"variant_sku":null,"variant_name":null})");
}

TEST_F(Rows, VoucherQuoteAndPromotion) {
    const data::Product yerba = product("779001", QStringLiteral("p-1"));
    const data::Client ana = client("20123456789");
    data::Sale origin;
    origin.syncId = "sale-9";
    origin.paymentMethod = "Efectivo";
    origin.date = kDay;
    // The voucher refers to this sale by local id, so the sale has to be stored and the copy with
    // its id kept.
    origin = stored(origin);

    data::Voucher v;
    v.code = "VALE-1";
    v.amount = 500;
    v.remainingAmount = 125.25;
    v.issueDate = kDay;
    v.expiryDate = Instant::fromLocal(2024, 6, 8, 18, 0);
    v.clientId = ana.id;
    v.clientName = "Ana Gómez";
    // Travels as "sale-9", the sync id of the sale found under this local id.
    v.saleIdOrigin = origin.id;
    v.syncId = "v-1";
    v.isDeleted = true;  // never travels as deleted
    v.lastUpdated = kUpdated;
    EXPECT_EQ(row(&SyncRowWriter::voucher, v),
              R"({"local_id":"v-1","code":"VALE-1","amount":500.0,"remaining_amount":125.25,)"
              R"("issue_date":"2024-05-09T18:00:00.000","expiry_date":"2024-06-08T18:00:00.000","is_used":0,)"
              R"("used_date":null,"client_document":"20123456789","client_name":"Ana Gómez",)"
              R"("origin_sale_sync_id":"sale-9","is_deleted":0,"updated_at":"2024-05-10T09:05:00.250"})");

    // A quote without lines sends the text "[]" and not null; the client it does not have gives
    // null for document and name.
    data::Quote q;
    q.syncId = "q-1";
    q.date = kDay;
    q.total = 0;
    q.lastUpdated = kUpdated;
    EXPECT_EQ(row(&SyncRowWriter::quote, q),
              R"({"local_id":"q-1","date":"2024-05-09T18:00:00.000","total":0.0,"client_document":null,)"
              R"("client_name":null,"notes":null,"is_converted_to_sale":0,"items_json":"[]","is_deleted":0,)"
              R"("updated_at":"2024-05-10T09:05:00.250"})");
    // Lines travel inside items_json and name their product by barcode, with no local id. The
    // quotes in the name are there to show the double escaping.
    data::QuoteItem line;
    line.productId = yerba.id;
    line.productName = "Yerba \"suave\"";
    line.unitPrice = 605;
    line.quantity = 2;
    line.subtotal = 1210;
    q.items = {line};
    EXPECT_NE(row(&SyncRowWriter::quote, q)
                  .find(R"("items_json":"[{\"product_barcode\":\"779001\",\"product_name\":\"Yerba \\\"suave\\\"\",)"
                        R"(\"unit_price\":605.0,\"quantity\":2.0,\"subtotal\":1210.0,\"variant_local_id\":null,)"
                        R"(\"variant_sku\":null,\"variant_name\":null}]")"),
              std::string::npos)
        << row(&SyncRowWriter::quote, q);

    data::Promotion promo;
    promo.name = "Combo mate";
    promo.type = "combo";
    promo.companyId = data::kCompanyId;
    // 9999 is not a stored product. It is left out of the barcode list instead of leaving a null,
    // so the row holds just "779001".
    promo.comboProductIds = std::vector<int64_t>{yerba.id, 9999};
    promo.applicableCategories = QStringList{"Almacén"};
    promo.fixedUnitPrice = 1500;
    // Only the barcode is looked up from this id. bonus_product_name stays null although the
    // product has a name, since the promotion itself holds none.
    promo.bonusProductId = yerba.id;
    promo.syncId = "promo-1";
    promo.lastUpdated = kUpdated;
    EXPECT_EQ(row(&SyncRowWriter::promotion, promo),
              R"({"local_id":"promo-1","name":"Combo mate","description":null,"type":"combo","is_active":1,)"
              R"("starts_at":null,"ends_at":null,"applicable_price_tier":null,"trigger_qty":null,"pay_qty":null,)"
              R"("min_qty":null,"discount_percent":null,"fixed_unit_price":1500.0,"bonus_product_barcode":"779001",)"
              R"("bonus_product_name":null,"bonus_qty":null,"bonus_variant_sku":null,"bonus_is_service":0,)"
              R"("combo_product_barcodes":"[\"779001\"]","applicable_product_barcodes":null,)"
              R"("applicable_categories":"[\"Almacén\"]","applicable_brands":null,"is_accumulable":0,"is_deleted":0,)"
              R"("updated_at":"2024-05-10T09:05:00.250"})");
}

TEST_F(Rows, MovementsAndLogistics) {
    // Stored so that the movement finds both p-1 and the barcode through the local id.
    const data::Product yerba = product("779001", QStringLiteral("p-1"));
    data::StockMovement m;
    m.productId = yerba.id;
    m.productName = "Yerba 1kg";
    m.quantityChange = -2;
    m.resultingStock = 3.5;
    m.description = "Venta";
    m.date = kDay;
    m.syncId = "mov-1";
    m.lastUpdated = kUpdated;
    // Without a source of its own the movement names this machine. A payment differs here: its
    // source_machine_id stays null.
    EXPECT_EQ(row(&SyncRowWriter::stockMovement, m),
              R"({"local_id":"mov-1","product_sync_id":"p-1","product_barcode":"779001","product_name":"Yerba 1kg",)"
              R"("quantity_change":-2.0,"resulting_stock":3.5,"description":"Venta","date":"2024-05-09T18:00:00.000",)"
              R"("origin_sale_sync_id":null,"source_machine_id":"WIN-AAAA-BBBB-CCCC","variant_sku":null,)"
              R"("is_deleted":0,"updated_at":"2024-05-10T09:05:00.250","variant_local_id":null})");
    // A movement pulled from another terminal keeps its source and product.
    m.sourceMachineId = "WIN-1111-2222-3333";
    // The sync id kept in the movement wins over the p-1 that its local product id would give.
    m.productSyncId = "p-remoto";
    const std::string pulled = row(&SyncRowWriter::stockMovement, m);
    EXPECT_NE(pulled.find(R"("product_sync_id":"p-remoto")"), std::string::npos);
    EXPECT_NE(pulled.find(R"("source_machine_id":"WIN-1111-2222-3333")"), std::string::npos);

    // The payment type is never set, so FIXED_AMOUNT in the row is the default.
    data::LogisticsProvider carrier;
    carrier.name = "Moto Express";
    carrier.type = "MOTO";
    carrier.paymentRate = 800;
    carrier.createdAt = kDay;
    carrier.syncId = "lp-1";
    carrier.lastUpdated = kUpdated;
    // Kept with its id, because the payment at the end refers to this carrier by it.
    carrier = stored(carrier);
    EXPECT_EQ(row(&SyncRowWriter::logisticsProvider, carrier),
              R"({"local_id":"lp-1","name":"Moto Express","type":"MOTO","phone":null,"vehicle_details":null,)"
              R"("balance":0.0,"payment_type":"FIXED_AMOUNT","payment_rate":800.0,"created_at":"2024-05-09T18:00:00.000",)"
              R"("is_deleted":0,"updated_at":"2024-05-10T09:05:00.250"})");

    data::Sale a;
    a.syncId = "sale-a";
    a.paymentMethod = "Efectivo";
    a.date = kDay;
    a = stored(a);
    data::Sale b;  // no sync id yet
    b.paymentMethod = "Efectivo";
    b.date = kDay;
    b = stored(b);
    data::DeliveryRoute route;
    route.date = kDay;
    route.driverName = "Beto";
    route.status = "EN_CURSO";
    // The row carries two parallel lists, local ids and sync ids. Sale b has no sync id yet and
    // keeps its place as null, so that both lists still match by position.
    route.saleIds = {a.id, b.id};
    // Unlike a sale price, the totals and cost of a route become 0.0 when they are NaN or
    // infinite.
    route.totalFiscal = kNaN;
    route.totalNonFiscal = 300;
    route.calculatedCost = kInf;
    route.syncId = "r-1";
    route.lastUpdated = kUpdated;
    // The sale ids are given out by the database, so the expected text is put together from the
    // stored records and not written as one literal.
    EXPECT_EQ(row(&SyncRowWriter::deliveryRoute, route),
              R"({"local_id":"r-1","date":"2024-05-09T18:00:00.000","driver_name":"Beto","driver_id":null,"zone":null,)"
              R"("status":"EN_CURSO","sale_ids":[)" + std::to_string(a.id) + "," + std::to_string(b.id) +
                  R"(],"total_fiscal":0.0,"total_non_fiscal":300.0,"started_at":null,"completed_at":null,)"
                  R"("calculated_cost":0.0,"is_deleted":0,"updated_at":"2024-05-10T09:05:00.250",)"
                  R"("sale_local_ids":["sale-a",null]})");

    // The description travels under the name "notes", and the payment method is not part of the
    // row. The carrier appears twice: by local id, and by the sync id lp-1 looked up from it.
    data::LogisticsPayment payment;
    payment.logisticsProviderId = carrier.id;
    payment.date = kDay;
    payment.amount = 1600;
    payment.description = "Semana 19";
    payment.paymentMethod = "Efectivo";
    payment.syncId = "lpay-1";
    payment.lastUpdated = kUpdated;
    EXPECT_EQ(row(&SyncRowWriter::logisticsPayment, payment),
              R"({"local_id":"lpay-1","provider_id":)" + std::to_string(carrier.id) +
                  R"(,"date":"2024-05-09T18:00:00.000","amount":1600.0,"notes":"Semana 19","is_deleted":0,)"
                  R"("updated_at":"2024-05-10T09:05:00.250","provider_local_id":"lp-1"})");
}

}  // namespace
