/*
 * Pins down the stored layout, the read defaults, the queries and the unique indexes of sales,
 * clients, promotions, quotes and vouchers. Store tests open a database in a temporary folder, put
 * records in write transactions and compare the ids a query returns with the ids those records
 * were given. Query cases are rows of StepCase run by expectSteps, while expectUniqueClash covers
 * refused writes and their rollback. Records must be stored before such a table is built, because
 * the expected ids are copied into it at that moment. The sale balancing and voucher issue tests
 * need no store and work on plain objects.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <functional>
#include <set>

#include "data/client.h"
#include "data/promotion.h"
#include "data/quote.h"
#include "data/sale.h"
#include "data/voucher.h"
#include "support/record_roundtrip.h"
#include "support/temp_dir.h"
#include "support/xxh3.h"

using namespace bk;
using namespace bk::data;
using namespace bk::store;

namespace {

using test::xxh3;

using Ids = std::vector<int64_t>;


// "name:type" per property in id order, "?" marking the nullable ones.
QString describeProperties(const SchemaBase& s) {
    QStringList out;
    for (const auto& p : s.properties()) {
        QString d = p.name + ":" + storageTypeName(p.type);
        // An object list also names its element type, so the items of a sale read
        // "items:objectList<SaleItem>" and a change of element type shows up in the text.
        if (p.type == StorageType::ObjectList) d += "<" + p.embeddedName + ">";
        if (p.nullable) d += "?";
        out << d;
    }
    return out.join(", ");
}

// Writes "name:kind" per index and adds " on property" only when the index is not named after its
// first property. Only that first property is described: the index counterNumber_counterSequence
// reads "value on counterNumber". front() needs every index to have at least one property.
QString describeIndexes(const RecordSchemaBase& s) {
    QStringList out;
    for (const auto& i : s.indexes()) {
        const auto& p = i.properties.front();
        // A hash index is expected to be case-sensitive and a value index not to be. When the two
        // disagree, " wrong-case" is added, which no expected text contains, so the comparison in
        // the layout test fails.
        out << i.name + ":" + (p.type == IndexType::hash ? "hash" : "value") +
                   (i.unique ? " unique" : "") + (p.property != i.name ? " on " + p.property : "") +
                   (i.replace ? " replace" : "") +
                   (p.caseSensitive != (p.type == IndexType::hash) ? " wrong-case" : "");
        // The id is derived from the name, so renaming an index also gives it another id.
        EXPECT_EQ(i.id, xxh3(i.name)) << i.name.toStdString();
    }
    return out.join(", ");
}

// Takes its argument by value, so the lists held by the caller keep their order.
Ids sorted(Ids ids) {
    std::sort(ids.begin(), ids.end());
    return ids;
}

// One step or composed query and the records it must return.
struct StepCase {
    const char* name;
    // Runs only when expectSteps reaches the row, whereas expected is filled while the table is
    // being built. Ids used there must therefore already have been assigned.
    std::function<Ids()> run;
    Ids expected;
    bool ordered = false;  // compare in order (sort steps) or as a set
};

// Sorting both sides makes the order irrelevant but keeps repeats, so a query that returns the
// same id twice still fails. The checks are EXPECT rather than ASSERT, so one failing row does not
// hide those after it.
void expectSteps(const std::vector<StepCase>& cases) {
    for (const auto& c : cases) {
        const Ids got = c.run();
        if (c.ordered) EXPECT_EQ(got, c.expected) << c.name;
        else EXPECT_EQ(sorted(got), sorted(c.expected)) << c.name;
    }
}

// Turns the result of a query for at most one record into a list, so that finding nothing can be
// written as {} in a StepCase.
template <class T>
Ids idsOf(const std::optional<T>& r) {
    return r ? Ids{r->id} : Ids{};
}

// Opens a store with the five record schemas. SaleItem and QuoteItem are embedded types and are
// not passed to open, yet their offsets can be looked up through allOffsets, which
// readHeaderOnlyElement relies on.
class CommerceRecords : public test::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        db = Database::open(dir(), "default", {&Client::schema(), &Sale::schema(), &Quote::schema(),
                                               &Voucher::schema(), &Promotion::schema()});
    }

    // A record read from a buffer written before any property existed.
    template <class T>
    T readHeaderOnly() {
        const std::vector<uint8_t> headerOnly = {0x02, 0x00};
        RecordReader r(headerOnly.data(), headerOnly.size());
        // The 9 is handed in as the record's id, since the buffer does not carry one; the defaults
        // test checks that it comes back.
        return T::schema().deserialize(9, r, db->info(&T::schema()).offsets, db->allOffsets());
    }
    template <class E>
    E readHeaderOnlyElement() {
        const std::vector<uint8_t> headerOnly = {0x02, 0x00};
        RecordReader r(headerOnly.data(), headerOnly.size());
        // An embedded element has no id of its own, and its offsets come from allOffsets rather
        // than from the info of a collection.
        return E::schema().deserialize(r, db->allOffsets().of(&E::schema()), db->allOffsets());
    }

    // Stores one record in its own transaction. The reference is not const because the put fills
    // in the id, which the tests read from the same object afterwards.
    template <class T>
    void put(T& r) {
        db->write([&] { db->collection<T>().put(r); });
    }

    // Expects the write to break a unique index and to store nothing at all,
    // not even the other record written in the same transaction.
    template <class T>
    void expectUniqueClash(T first, T clashing, const QString& where) {
        // Both records are taken by value, so callers can pass temporaries. The first must be
        // storable by itself, otherwise the exception would not prove that the second one clashed.
        const size_t before = db->collection<T>().count();
        try {
            db->write([&] {
                db->collection<T>().put(first);
                db->collection<T>().put(clashing);
            });
            // Reached only when the write did not throw. It records the failure and lets the count
            // check below run as well.
            ADD_FAILURE() << "no unique clash on " << where.toStdString();
        } catch (const DatabaseError& e) {
            EXPECT_TRUE(e.message().contains("Unique")) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(where)) << e.message().toStdString();
        }
        // Without a rollback the first record would stay behind and the count would be one higher
        // than before.
        EXPECT_EQ(db->collection<T>().count(), before);
    }

    std::unique_ptr<Database> db;
};

// ------------------------------------------------------------------ schemas

TEST_F(CommerceRecords, SchemasHaveTheStoredLayout) {
    // The pointer is to the common base, so record types and embedded types can share one table.
    struct Expected {
        const SchemaBase* schema;
        const char* name;
        QString properties;
        QString indexes;  // record types only
    };
    // The texts must match the output of describeProperties and describeIndexes character by
    // character, with properties in id order. A change here means that the stored layout has
    // changed, not just its description. For embedded types the index text stays empty.
    const std::vector<Expected> table = {
        {&Sale::schema(), "Sale",
         "appliedPromoNames:stringList?, appliedVoucherCodes:stringList?, "
         "appliedVouchersAmount:double?, cae:string?, caeVoidDate:dateTime?, "
         "clientDocument:string?, clientId:long?, clientName:string?, clientVatCondition:string?, counterMark:string?, "
         "counterNumber:long?, counterSequence:long?, "
         "date:dateTime, deliveryNote:string?, deliveryReminderDate:dateTime?, "
         "deliveryReminderNotes:string?, exemptAmount:double?, hasPartialReturn:bool, "
         "invoiceDate:dateTime?, invoiceLetter:string?, invoiceNumber:long?, invoiceType:long?, "
         "isCashOnDelivery:bool, "
         "isDeleted:bool, isFiscal:bool, isReturned:bool, isSynced:bool, "
         "items:objectList<SaleItem>, lastUpdated:dateTime, marketplaceCommission:double?, "
         "marketplaceOrderId:string?, netAmount:double?, paymentMethod:string, "
         "pointOfSale:long?, qrDataUrl:string?, returnedOnAccountAmount:double?, sellerId:long?, sellerName:string?, "
         "shippingCost:double?, shippingProvider:string?, shippingStatus:string?, sourceMachineId:string?, "
         "syncId:string?, terminalId:string?, total:double, totalDiscount:double?, trackingNumber:string?, "
         "vatAmount:double?",
         "sellerId:value, syncId:hash unique, isSynced:value, isDeleted:value, "
         "counterNumber_counterSequence:value on counterNumber, counterNumber_terminalId:value on counterNumber, "
         "counterMark_counterSequence:value on counterMark"},
        {&SaleItem::schema(), "SaleItem",
         "cancelledQuantity:double?, discountAmount:double?, isBonus:bool, isDeleted:bool, lastUpdated:dateTime, "
         "netAmount:double?, productId:long?, productName:string?, promotionName:string?, "
         "quantity:double?, returnedQuantity:double, selectedVariantName:string?, "
         "selectedVariantSku:string?, selectedVariantSyncId:string?, subtotal:double?, syncId:string?, "
         "unitPrice:double?, vatAmount:double?, vatRate:double?",
         ""},
        {&Client::schema(), "Client",
         "accountType:string, address:string?, balance:double, defaultInvoiceType:string, "
         "documentNumber:string, email:string?, isDeleted:bool, isSynced:bool, "
         "lastUpdated:dateTime, name:string, phone:string?, syncId:string?, zone:string?",
         "documentNumber:hash unique, syncId:hash unique, isSynced:value, isDeleted:value"},
        {&Promotion::schema(), "Promotion",
         "applicableBrands:stringList?, applicableCategories:stringList?, "
         "applicablePriceTier:string?, applicableProductIds:longList?, bonusIsService:bool, "
         "bonusProductId:long?, bonusProductName:string?, bonusQty:double?, "
         "bonusVariantSku:string?, comboProductIds:longList?, comboProductNames:stringList?, "
         "companyId:string, description:string?, discountPercent:double?, endsAt:dateTime?, "
         "fixedUnitPrice:double?, isAccumulable:bool, isActive:bool, isDeleted:bool, "
         "isSynced:bool, lastUpdated:dateTime, minQty:double?, name:string, payQty:double?, "
         "startsAt:dateTime?, syncId:string?, triggerQty:double?, type:string",
         "companyId:hash, syncId:hash unique, isSynced:value, isDeleted:value"},
        {&Quote::schema(), "Quote",
         "clientId:long?, clientName:string?, date:dateTime, isConvertedToSale:bool, "
         "isDeleted:bool, isSynced:bool, items:objectList<QuoteItem>, lastUpdated:dateTime, "
         "notes:string?, syncId:string?, total:double",
         "syncId:hash unique, isSynced:value, isDeleted:value"},
        {&QuoteItem::schema(), "QuoteItem",
         "productId:long?, productName:string?, quantity:double?, selectedVariantName:string?, "
         "selectedVariantSku:string?, selectedVariantSyncId:string?, subtotal:double?, unitPrice:double?",
         ""},
        {&Voucher::schema(), "Voucher",
         "amount:double, clientId:long?, clientName:string?, code:string, expiryDate:dateTime, "
         "isDeleted:bool, isSynced:bool, isUsed:bool, issueDate:dateTime, lastUpdated:dateTime, "
         "remainingAmount:double, saleIdOrigin:long?, syncId:string?, usedDate:dateTime?",
         "code:hash unique, syncId:hash unique, isSynced:value, isDeleted:value"},
    };
    const std::vector<uint8_t> headerOnly = {0x02, 0x00};
    RecordReader reader(headerOnly.data(), headerOnly.size());
    for (const auto& e : table) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(e.schema->name().toStdString(), e.name);
        // The schema id is the hash of the name, so renaming a type gives it a different id in the
        // store.
        EXPECT_EQ(e.schema->schemaId(), xxh3(e.name));
        EXPECT_EQ(describeProperties(*e.schema).toStdString(), e.properties.toStdString());
        // The cast succeeds only for record schemas, so the index text of an embedded type is
        // never compared.
        if (auto rs = dynamic_cast<const RecordSchemaBase*>(e.schema)) {
            EXPECT_EQ(describeIndexes(*rs).toStdString(), e.indexes.toStdString());
        }
        // One above the last property id is unknown.
        const int unknown = int(e.schema->properties().size());
        // Ids count from zero, so the number of properties is the first id not in use. QuoteItem
        // has 8 properties with ids 0 to 7, and 8 must be refused with the exact message below.
        try {
            e.schema->deserializeProperty(reader, unknown, 0, db->allOffsets());
            ADD_FAILURE() << "property " << unknown << " was accepted";
        } catch (const DatabaseError& err) {
            EXPECT_EQ(err.message(), "Unknown property with id " + QString::number(unknown));
        }
    }
}

TEST_F(CommerceRecords, RandomRecordsRoundTrip) {
    test::expectRandomRoundTrips<Sale>(*db, 1105);
    test::expectRandomRoundTrips<Client>(*db, 1107);
    test::expectRandomRoundTrips<Promotion>(*db, 1110);
    test::expectRandomRoundTrips<Quote>(*db, 1111);
    test::expectRandomRoundTrips<Voucher>(*db, 1112);
}

// ------------------------------------------------------------------ defaults and absent slots

TEST_F(CommerceRecords, NewRecordsAndOldRecordsReadDifferently) {
    // A new record takes its lastUpdated from the clock, so no fixed value can be expected.
    // Reading the clock before and after the constructors gives a range that each of the times
    // must fall into.
    const Instant before = SystemClock::instance().now();
    const Sale sale;
    const SaleItem line;
    const Client client;
    const Promotion promo;
    const Quote quote;
    const Voucher voucher;
    const Instant after = SystemClock::instance().now();
    for (Instant t : {sale.lastUpdated, line.lastUpdated, client.lastUpdated, promo.lastUpdated,
                      quote.lastUpdated, voucher.lastUpdated}) {
        EXPECT_GE(t, before);
        EXPECT_LE(t, after);
    }
    // autoIncrementId marks a record that has no id yet. The promotions test sets it again to
    // store a changed copy as a new record.
    EXPECT_EQ(sale.id, autoIncrementId);
    EXPECT_FALSE(sale.items.size() || sale.appliedPromoNames || sale.exemptAmount || sale.syncId);
    EXPECT_EQ(line.returnedQuantity, 0.0);
    EXPECT_EQ(client.balance, 0.0);
    EXPECT_TRUE(promo.isActive);
    EXPECT_FALSE(promo.isAccumulable || promo.bonusIsService || promo.isDeleted || promo.isSynced);
    EXPECT_FALSE(voucher.isUsed || voucher.usedDate || voucher.syncId);

    // Stored before the properties existed: the storage types' read defaults,
    // never the creation defaults above.
    const Sale oldSale = readHeaderOnly<Sale>();
    EXPECT_EQ(oldSale.id, 9);
    // An absent double that cannot be null reads as NaN. NaN is not equal even to itself, so
    // EXPECT_EQ could not check this.
    EXPECT_TRUE(std::isnan(oldSale.total));
    EXPECT_EQ(oldSale.date, Instant(0));
    EXPECT_EQ(oldSale.lastUpdated, Instant(0));
    EXPECT_EQ(oldSale.paymentMethod, "");
    EXPECT_FALSE(oldSale.isFiscal || oldSale.isCashOnDelivery || oldSale.isReturned ||
                 oldSale.hasPartialReturn || oldSale.isSynced || oldSale.isDeleted);
    EXPECT_TRUE(oldSale.items.empty());
    // These are optionals, so each operand asks whether a value is held, not what it is. A stored
    // 0 or an empty list in place of null would fail here too.
    EXPECT_FALSE(oldSale.appliedPromoNames || oldSale.appliedVoucherCodes || oldSale.clientId ||
                 oldSale.caeVoidDate || oldSale.invoiceDate || oldSale.exemptAmount || oldSale.cae ||
                 oldSale.sellerId);

    const SaleItem oldLine = readHeaderOnlyElement<SaleItem>();
    // A line created in code starts with 0.0, but one read without the slot gives NaN. Arithmetic
    // on returnedQuantity of old lines therefore yields NaN unless the reader handles it.
    EXPECT_TRUE(std::isnan(oldLine.returnedQuantity));
    EXPECT_FALSE(oldLine.isBonus || oldLine.isDeleted);
    EXPECT_EQ(oldLine.lastUpdated, Instant(0));
    EXPECT_FALSE(oldLine.productId || oldLine.quantity || oldLine.subtotal || oldLine.vatRate ||
                 oldLine.productName || oldLine.syncId);

    const Client oldClient = readHeaderOnly<Client>();
    // The same split as for returnedQuantity: a new client has a balance of 0.0, an old one
    // without the slot reads NaN.
    EXPECT_TRUE(std::isnan(oldClient.balance));
    EXPECT_EQ(oldClient.accountType, "");
    EXPECT_EQ(oldClient.defaultInvoiceType, "");
    EXPECT_EQ(oldClient.documentNumber, "");
    EXPECT_EQ(oldClient.name, "");
    EXPECT_EQ(oldClient.lastUpdated, Instant(0));
    EXPECT_FALSE(oldClient.isDeleted || oldClient.isSynced);
    EXPECT_FALSE(oldClient.address || oldClient.email || oldClient.phone || oldClient.zone ||
                 oldClient.syncId);

    const Promotion oldPromo = readHeaderOnly<Promotion>();
    EXPECT_FALSE(oldPromo.isActive);  // although a new promotion starts active
    EXPECT_EQ(oldPromo.type, "");
    EXPECT_EQ(oldPromo.companyId, "");
    EXPECT_EQ(oldPromo.name, "");
    EXPECT_EQ(oldPromo.lastUpdated, Instant(0));
    EXPECT_FALSE(oldPromo.startsAt || oldPromo.endsAt || oldPromo.applicableProductIds ||
                 oldPromo.applicableBrands || oldPromo.minQty || oldPromo.bonusProductId);

    const Quote oldQuote = readHeaderOnly<Quote>();
    EXPECT_TRUE(oldQuote.items.empty());
    EXPECT_TRUE(std::isnan(oldQuote.total));
    EXPECT_EQ(oldQuote.date, Instant(0));
    EXPECT_FALSE(oldQuote.isConvertedToSale || oldQuote.clientId || oldQuote.notes);

    const QuoteItem oldQuoteLine = readHeaderOnlyElement<QuoteItem>();
    EXPECT_FALSE(oldQuoteLine.productId || oldQuoteLine.productName || oldQuoteLine.quantity ||
                 oldQuoteLine.subtotal || oldQuoteLine.unitPrice);

    const Voucher oldVoucher = readHeaderOnly<Voucher>();
    EXPECT_EQ(oldVoucher.code, "");
    EXPECT_TRUE(std::isnan(oldVoucher.amount));
    EXPECT_TRUE(std::isnan(oldVoucher.remainingAmount));
    EXPECT_EQ(oldVoucher.issueDate, Instant(0));
    EXPECT_EQ(oldVoucher.expiryDate, Instant(0));
    EXPECT_FALSE(oldVoucher.usedDate.has_value());
    EXPECT_FALSE(oldVoucher.isUsed);
}

TEST_F(CommerceRecords, NullAndEmptyStayApart) {
    Sale withNulls;
    withNulls.paymentMethod = "Efectivo";
    // Copied before either sale is stored, while there is no id yet. A copy made after the put
    // would carry the id of withNulls and would not be a second record.
    Sale withEmpties = withNulls;
    withEmpties.appliedPromoNames = QStringList();
    withEmpties.appliedVoucherCodes = QStringList();
    SaleItem imported;  // an order item that matched no product
    imported.productName = QString("Artículo web");
    imported.quantity = 0.75;
    withEmpties.items = {imported};
    put(withNulls);
    put(withEmpties);

    const Sale a = *sales(*db).get(withNulls.id);
    EXPECT_FALSE(a.appliedPromoNames.has_value());
    EXPECT_FALSE(a.appliedVoucherCodes.has_value());
    EXPECT_TRUE(a.items.empty());
    const Sale b = *sales(*db).get(withEmpties.id);
    // Must be an ASSERT, because the next line dereferences both optionals.
    ASSERT_TRUE(b.appliedPromoNames && b.appliedVoucherCodes);
    EXPECT_TRUE(b.appliedPromoNames->isEmpty() && b.appliedVoucherCodes->isEmpty());
    ASSERT_EQ(b.items.size(), 1u);
    EXPECT_FALSE(b.items[0].productId.has_value());
    EXPECT_EQ(b.items[0].quantity, 0.75);

    Promotion open;
    open.companyId = "VERAVER_I";
    open.name = "Sin límites";
    open.type = "N_FOR_M";
    // Differs from open only in holding an empty product list where open holds none. The two must
    // stay distinct after a round trip, as must the lists of the sales above.
    Promotion emptyList = open;
    emptyList.applicableProductIds = std::vector<int64_t>{};
    put(open);
    put(emptyList);
    const Promotion p = *promotions(*db).get(open.id);
    EXPECT_FALSE(p.applicableProductIds || p.startsAt || p.endsAt || p.triggerQty || p.payQty);
    const Promotion e = *promotions(*db).get(emptyList.id);
    ASSERT_TRUE(e.applicableProductIds.has_value());
    EXPECT_TRUE(e.applicableProductIds->empty());

    Quote quote;
    quote.date = Instant::fromLocal(2024, 5, 2, 10, 30);
    quote.total = 75;
    QuoteItem unnamed;
    unnamed.productId = 4;
    unnamed.quantity = 0.75;
    unnamed.unitPrice = 100;
    unnamed.subtotal = 75;
    // The second line has no value set at all. It must still take up its place in the list, so
    // that two items come back and not one.
    quote.items = {unnamed, QuoteItem{}};
    put(quote);
    const Quote q = *quotes(*db).get(quote.id);
    ASSERT_EQ(q.items.size(), 2u);
    EXPECT_FALSE(q.items[0].productName.has_value());
    EXPECT_EQ(q.items[0].quantity, 0.75);
    EXPECT_FALSE(q.items[1].productId || q.items[1].quantity || q.items[1].subtotal ||
                 q.items[1].unitPrice || q.items[1].productName);
}

// ------------------------------------------------------------------ sale helpers

TEST(SaleHelpers, BalanceExemptAmount) {
    // net, vat and exempt are what the sale holds before the call, with null standing for an
    // amount never set. expected is the exempt amount afterwards.
    struct Case {
        double total;
        std::optional<double> net, vat, exempt;
        double expected;
    };
    // The rows follow one calculation: total less net, VAT and previous exempt amount, rounded, is
    // added to the previous exempt amount. For 70.5 that is 70.5 - 50 - 10.5 - 5 = 5, and 5 + 5 =
    // 10. For 60 the difference is -5.5, the candidate -0.5, and the previous 5 stays. In the
    // rounding rows 0.125 is exact in binary and so a true tie, going up to 0.13, while 2.675 and
    // 1.005 are held slightly below their decimal value and go down.
    const std::vector<Case> cases = {
        {100, 82.64, 17.36, std::nullopt, 0},  // the float residue rounds away
        {110, 82.64, 17.36, std::nullopt, 10},
        {95, 82.64, 17.36, std::nullopt, 0},  // below the parts: previous, null read as 0
        {70.5, 50, 10.5, 5, 10},
        {60, 50, 10.5, 5, 5},  // candidate -0.5: the previous value stays
        {0.6, 0.2, std::nullopt, 0.1, 0.4},
        {0.008, std::nullopt, std::nullopt, 0.004, 0},  // the difference is rounded before adding
        {-100, -82.64, -17.36, std::nullopt, 0},  // a credit note's parts add up already
        // Money rounding from the exact double, ties away from zero.
        {0.125, std::nullopt, std::nullopt, std::nullopt, 0.13},
        {2.675, std::nullopt, std::nullopt, std::nullopt, 2.67},
        {1.005, std::nullopt, std::nullopt, std::nullopt, 1.0},
        {100.125, 100, std::nullopt, std::nullopt, 0.13},
    };
    for (const auto& c : cases) {
        Sale s;
        s.total = c.total;
        s.netAmount = c.net;
        s.vatAmount = c.vat;
        s.exemptAmount = c.exempt;
        s.balanceExemptAmount();
        // Even a sale without an exempt amount must have one after the call. The ASSERT also
        // guards the dereference on the next line.
        ASSERT_TRUE(s.exemptAmount.has_value()) << c.total;
        EXPECT_EQ(*s.exemptAmount, c.expected) << "total " << c.total;
        // Balancing may change the exempt amount only; net, VAT and total must come out as they
        // went in.
        EXPECT_EQ(s.netAmount, c.net);
        EXPECT_EQ(s.vatAmount, c.vat);
        EXPECT_EQ(s.total, c.total);
    }

    // A total that is not a number gives no number.
    Sale nan;
    nan.total = std::nan("");
    nan.exemptAmount = 5;
    nan.balanceExemptAmount();
    ASSERT_TRUE(nan.exemptAmount.has_value());
    // The previous 5 must not survive, or a broken total would look like a balanced sale.
    EXPECT_TRUE(std::isnan(*nan.exemptAmount));
}

// ------------------------------------------------------------------ sale steps

class SaleSteps : public CommerceRecords {
protected:
    // Stores eight sales whose dates, totals and flags sit on the limits that the query tests
    // probe. The base SetUp must run first because it opens db.
    void SetUp() override {
        CommerceRecords::SetUp();
        // Fills in only what the sales have in common. Anything special is set through all.back(),
        // so those lines must directly follow the push_back of their sale.
        auto sale = [&](Instant date, double total) {
            Sale s;
            s.date = date;
            s.total = total;
            s.paymentMethod = "Efectivo";
            return s;
        };
        std::vector<Sale> all;
        all.push_back(sale(t0.plusDays(-1), 100));  // s1
        all.back().shippingProvider = QString("Andreani");
        all.back().syncId = QString("S-1");
        all.back().isSynced = true;
        all.back().marketplaceOrderId = QString("ML:555");
        // Dated exactly t0 with a total of exactly 0, which shows whether a date limit is included
        // and that a zero total is not greater than zero.
        all.push_back(sale(t0, 0));  // s2
        all.push_back(sale(t0.plusSeconds(3600), -50));  // s3: a deleted cancellation
        all.back().isDeleted = true;
        all.back().shippingProvider = QString("Manual");
        // Together with s6 this brackets the tolerance of saleTotalGreaterThan: 0.00001 counts as
        // more than zero, but 0.000005 does not.
        all.push_back(sale(t0.plusSeconds(7200), 0.00001));  // s4
        all.back().shippingProvider = QString("Correo Argentino");
        all.push_back(sale(now().plusDays(-30), 200));  // s5: exactly 30 days before now
        all.push_back(sale(t0.plusSeconds(3 * 3600), 0.000005));  // s6
        all.back().marketplaceOrderId = QString("STORE:12");
        // s7 and s8 stand on either side of midnight: the last instant of day and the first of the
        // next. salesOfPeriod ending on day must return s7 and leave out s8.
        all.push_back(sale(Instant::endOfLocalDay(day), 10));  // s7
        all.push_back(sale(Instant::startOfLocalDay(day.addDays(1)), 10));  // s8
        all.back().isSynced = true;
        db->write([&] { sales(*db).putAll(all); });
        // The sales are stored in order and s is filled from index 1, so s[4] is the sale marked
        // s4. s[0] stays 0 and belongs to no sale.
        for (size_t i = 0; i < all.size(); ++i) s[i + 1] = all[i].id;
    }
    // Four hours after t0, that is 16:00. It comes after s6 but before s7 and s8, so those two lie
    // in the future for pendingDeliveries.
    Instant now() const { return t0.plusSeconds(4 * 3600); }
    Query<Sale> q() { return sales(*db).query(); }

    // day and t0 spell out the same date separately. Changing only one would move the day limits
    // away from the sales built around t0.
    const QDate day{2024, 3, 10};
    const Instant t0 = Instant::fromLocal(2024, 3, 10, 12, 0);
    int64_t s[9] = {};
};

TEST_F(SaleSteps, StepsSelectExactlyTheirSales) {
    // Each step applies its own condition and nothing else, which is why the deleted s3 appears in
    // results such as saleNotSynced. salesAfter leaves out its limit unless told otherwise, while
    // dateBetween includes both ends: s2 lies on the first and s4 on the last. The sort steps are
    // compared in order.
    expectSteps({
        {"saleNotDeleted", [&] { return saleNotDeleted(q()).findIds(); },
         {s[1], s[2], s[4], s[5], s[6], s[7], s[8]}},
        {"saleNotSynced", [&] { return saleNotSynced(q()).findIds(); },
         {s[2], s[3], s[4], s[5], s[6], s[7]}},
        {"saleWithSyncId", [&] { return saleWithSyncId(q(), "S-1").findIds(); }, {s[1]}},
        {"saleWithSyncId other case", [&] { return saleWithSyncId(q(), "s-1").findIds(); }, {}},
        {"saleByMarketplaceOrderId",
         [&] { return saleByMarketplaceOrderId(q(), "ML:555").findIds(); }, {s[1]}},
        {"saleByMarketplaceOrderId other case",
         [&] { return saleByMarketplaceOrderId(q(), "ml:555").findIds(); }, {}},
        {"salesWithShippingProvider", [&] { return salesWithShippingProvider(q()).findIds(); },
         {s[1], s[3], s[4]}},
        {"salesAfter", [&] { return salesAfter(q(), t0).findIds(); },
         {s[3], s[4], s[6], s[7], s[8]}},
        {"salesAfter included", [&] { return salesAfter(q(), t0, true).findIds(); },
         {s[2], s[3], s[4], s[6], s[7], s[8]}},
        {"salesUntil", [&] { return salesUntil(q(), t0).findIds(); }, {s[1], s[2], s[5]}},
        {"dateBetween", [&] { return dateBetween(q(), t0, t0.plusSeconds(7200)).findIds(); },
         {s[2], s[3], s[4]}},
        {"saleTotalGreaterThan", [&] { return saleTotalGreaterThan(q()).findIds(); },
         {s[1], s[4], s[5], s[7], s[8]}},
        {"sortByDateDesc", [&] { return sortByDateDesc(q()).findIds(); },
         {s[8], s[7], s[6], s[4], s[3], s[2], s[1], s[5]}, true},
        {"sortSalesByDate", [&] { return sortSalesByDate(q()).findIds(); },
         {s[5], s[1], s[2], s[3], s[4], s[6], s[7], s[8]}, true},
    });
}

TEST_F(SaleSteps, ComposedQueries) {
    // Here several conditions act together. externalShipments drops s3, which is deleted and has
    // the provider "Manual", whereas salesOfShift and salesOfPeriod keep it although it is
    // deleted. pendingDeliveries also leaves out s2 and s6 for their totals. earliestSaleBefore
    // includes both ends: the first case finds s1 at its start, the second finds s2 at its end.
    expectSteps({
        {"externalShipments", [&] { return externalShipments(*db).findIds(); }, {s[4], s[1]}, true},
        {"unsyncedSales", [&] { return unsyncedSales(*db).findIds(); },
         {s[2], s[4], s[5], s[6], s[7]}},
        {"salesOfShift", [&] { return salesOfShift(*db, t0).findIds(); },
         {s[8], s[7], s[6], s[4], s[3], s[2]}, true},
        {"earliestSaleBefore from a sale",
         [&] { return idsOf(earliestSaleBefore(*db, t0.plusDays(-1), t0.plusSeconds(3600))); },
         {s[1]}},
        {"earliestSaleBefore up to a sale",
         [&] { return idsOf(earliestSaleBefore(*db, t0.plusDays(-1).plusMicros(1), t0)); }, {s[2]}},
        {"earliestSaleBefore none",
         [&] { return idsOf(earliestSaleBefore(*db, now(), now().plusSeconds(60))); }, {}},
        // s5 lies exactly 30 days back and is left out; later sales count.
        {"pendingDeliveries", [&] { return pendingDeliveries(*db, now()).findIds(); },
         {s[8], s[7], s[4], s[1]}, true},
        // Up to the last microsecond of the last day, not 23:59:59.
        {"salesOfPeriod", [&] { return salesOfPeriod(*db, day.addDays(-1), day).findIds(); },
         {s[7], s[6], s[4], s[3], s[2], s[1]}, true},
        {"salesOfPeriod oldest first",
         [&] { return salesOfPeriod(*db, day.addDays(-1), day, SortOrder::asc).findIds(); },
         {s[1], s[2], s[3], s[4], s[6], s[7]}, true},
        {"saleForOrder", [&] { return idsOf(saleForOrder(*db, "STORE:12")); }, {s[6]}},
        {"saleForOrder missing", [&] { return idsOf(saleForOrder(*db, "STORE:13")); }, {}},
    });
}

TEST_F(SaleSteps, SecondSaleWithTheSameSyncIdIsRefused) {
    // "S-2" is not in use, so this sale could be stored alone. Only the copy clashes, with the
    // "S-1" held by s1.
    Sale fresh;
    fresh.paymentMethod = "Efectivo";
    fresh.syncId = QString("S-2");
    Sale dup = fresh;
    dup.syncId = QString("S-1");
    expectUniqueClash(fresh, dup, "Sale.syncId");
}

// ------------------------------------------------------------------ clients

TEST_F(CommerceRecords, ClientStepsAndDocumentNumbers) {
    // Returns the client without storing it, so the same lambda also supplies the pairs for
    // expectUniqueClash.
    auto client = [&](const char* doc, bool deleted, bool synced, const char* sync) {
        Client c;
        c.name = "Cliente";
        c.accountType = "Consumidor Final";
        c.defaultInvoiceType = "Ticket";
        c.documentNumber = doc;
        c.isDeleted = deleted;
        c.isSynced = synced;
        // Without a sync id the field stays null. c3, c4 and c5 are all stored that way, so the
        // unique index does not treat nulls as equal.
        if (sync) c.syncId = QString(sync);
        return c;
    };
    Client c1 = client("20-111", true, false, "C-1");  // soft-deleted
    Client c2 = client("20-222", false, true, "C-2");
    Client c3 = client("AB12", false, false, nullptr);
    Client c4 = client("ab12", false, false, nullptr);   // differs in case only
    Client c5 = client("20-111 ", false, false, nullptr);  // untrimmed: another number
    // Goes through pointers so that the ids land in c1 to c5 themselves; a loop over copies would
    // leave them unset.
    for (Client* c : {&c1, &c2, &c3, &c4, &c5}) put(*c);

    auto q = [&] { return clients(*db).query(); };
    // Document numbers are matched exactly, with no trimming and no folding of case, so "AB12"
    // finds c3 alone and "Ab12" finds nobody. The lookup does not skip deleted clients: "20-111"
    // returns c1.
    expectSteps({
        {"clientNotDeleted", [&] { return clientNotDeleted(q()).findIds(); },
         {c2.id, c3.id, c4.id, c5.id}},
        {"clientNotSynced", [&] { return clientNotSynced(q()).findIds(); },
         {c1.id, c3.id, c4.id, c5.id}},
        {"clientWithSyncId", [&] { return clientWithSyncId(q(), "C-1").findIds(); }, {c1.id}},
        {"clientWithSyncId other case", [&] { return clientWithSyncId(q(), "c-1").findIds(); }, {}},
        {"document of a deleted client",
         [&] { return clientWithDocumentNumber(q(), "20-111").findIds(); }, {c1.id}},
        {"document with a trailing space",
         [&] { return clientWithDocumentNumber(q(), "20-111 ").findIds(); }, {c5.id}},
        {"document upper case", [&] { return clientWithDocumentNumber(q(), "AB12").findIds(); },
         {c3.id}},
        {"document mixed case", [&] { return clientWithDocumentNumber(q(), "Ab12").findIds(); },
         {}},
        {"document nobody has", [&] { return clientWithDocumentNumber(q(), "20-333").findIds(); },
         {}},
    });

    // The number of a soft-deleted client stays taken.
    expectUniqueClash(client("30-444", false, false, nullptr),
                      client("20-111", false, false, nullptr), "Client.documentNumber");
    // Both document numbers are unused, so the sync id "C-2", held by c2, is the only possible
    // cause of the clash.
    expectUniqueClash(client("30-555", false, false, "C-9"), client("30-556", false, false, "C-2"),
                      "Client.syncId");
    // Only one client can have an empty number.
    Client blank = client("", false, false, nullptr);
    put(blank);
    expectUniqueClash(client("30-666", false, false, nullptr), client("", false, false, nullptr),
                      "Client.documentNumber");
}

// ------------------------------------------------------------------ promotions

TEST_F(CommerceRecords, PromotionsOfTheCompany) {
    // Unlike the client lambda, this one stores the promotion at once and returns only its id.
    auto promo = [&](const char* company, bool active, bool deleted, bool synced,
                     const char* sync) {
        Promotion p;
        p.companyId = company;
        p.name = "3x2 gaseosas";  // names may repeat
        p.type = "N_FOR_M";
        p.isActive = active;
        p.isDeleted = deleted;
        p.isSynced = synced;
        if (sync) p.syncId = QString(sync);
        put(p);
        return p.id;
    };
    // Each later promotion departs from p1 in one flag or in its company: p2 is inactive, p3
    // deleted, p4 of another company, p5 synced, and p6 has the company in lower case. A missing
    // condition thus shows up as one extra id.
    const int64_t p1 = promo("VERAVER_I", true, false, false, "P-1");
    const int64_t p2 = promo("VERAVER_I", false, false, false, nullptr);
    const int64_t p3 = promo("VERAVER_I", true, true, false, nullptr);
    const int64_t p4 = promo("OTRA", true, false, false, nullptr);
    const int64_t p5 = promo("VERAVER_I", true, false, true, "P-5");
    const int64_t p6 = promo("veraver_i", true, false, false, nullptr);

    auto q = [&] { return promotions(*db).query(); };
    // The company queries narrow step by step: promotionsOfCompany still returns the deleted p3,
    // promotionList drops it, and activePromotions drops the inactive p2 as well. p6 is in none of
    // them, since the company is compared with its case. The single steps look at all companies.
    expectSteps({
        {"promotionsOfCompany", [&] { return promotionsOfCompany(*db).findIds(); },
         {p1, p2, p3, p5}},
        {"promotionList", [&] { return promotionList(*db).findIds(); }, {p1, p2, p5}},
        {"activePromotions", [&] { return activePromotions(*db).findIds(); }, {p1, p5}},
        {"promotionActive", [&] { return promotionActive(q()).findIds(); }, {p1, p3, p4, p5, p6}},
        {"promotionNotDeleted", [&] { return promotionNotDeleted(q()).findIds(); },
         {p1, p2, p4, p5, p6}},
        {"promotionNotSynced", [&] { return promotionNotSynced(q()).findIds(); },
         {p1, p2, p3, p4, p6}},
        {"promotionWithSyncId", [&] { return promotionWithSyncId(q(), "P-5").findIds(); }, {p5}},
        {"promotionWithSyncId other case",
         [&] { return promotionWithSyncId(q(), "p-5").findIds(); }, {}},
    });

    Promotion fresh = *promotions(*db).get(p2);
    // Clearing the id makes the put store a new record; with the id of p2 it would write over p2.
    // It must happen before dup is copied, so that both start without one.
    fresh.id = autoIncrementId;
    fresh.syncId = QString("P-7");
    Promotion dup = fresh;
    dup.syncId = QString("P-1");
    expectUniqueClash(fresh, dup, "Promotion.syncId");
}

// ------------------------------------------------------------------ quotes

TEST_F(CommerceRecords, QuoteSteps) {
    const Instant t0 = Instant::fromLocal(2024, 7, 1, 9, 0);
    auto quote = [&](Instant date, bool deleted, bool synced, const char* sync) {
        Quote qt;
        qt.date = date;
        qt.total = 10;
        qt.isDeleted = deleted;
        qt.isSynced = synced;
        if (sync) qt.syncId = QString(sync);
        put(qt);
        return qt.id;
    };
    const int64_t q1 = quote(t0, false, false, "Q-1");
    const int64_t q2 = quote(t0.plusSeconds(3600), true, false, nullptr);
    // One microsecond earlier than q1 but stored last, so the expected order q2, q1, q3 can come
    // only from the dates and not from the ids.
    const int64_t q3 = quote(t0.plusMicros(-1), false, true, "Q-3");

    auto q = [&] { return quotes(*db).query(); };
    expectSteps({
        {"sortQuotesByDateDesc", [&] { return sortQuotesByDateDesc(q()).findIds(); },
         {q2, q1, q3}, true},
        {"quoteNotDeleted", [&] { return quoteNotDeleted(q()).findIds(); }, {q1, q3}},
        {"quoteNotSynced", [&] { return quoteNotSynced(q()).findIds(); }, {q1, q2}},
        {"quoteWithSyncId", [&] { return quoteWithSyncId(q(), "Q-3").findIds(); }, {q3}},
        {"quoteWithSyncId other case", [&] { return quoteWithSyncId(q(), "q-3").findIds(); }, {}},
    });

    Quote fresh;
    fresh.syncId = QString("Q-4");
    Quote dup;
    dup.syncId = QString("Q-1");
    // Neither quote has a date or a total set, and that is enough here: only the sync ids matter,
    // and "Q-1" belongs to q1.
    expectUniqueClash(fresh, dup, "Quote.syncId");
}

// ------------------------------------------------------------------ vouchers

TEST(VoucherIssue, CodeFormatAndExpiry) {
    const QRegularExpression format("^VCH-[0-9A-F]{8}$");
    QSet<QString> seen;
    // Eight hexadecimal digits allow 4,294,967,296 codes. If they are drawn evenly, a repeat among
    // 200 has odds of about 1 in 216,000, so a duplicate here points to poor randomness rather
    // than bad luck.
    for (int i = 0; i < 200; ++i) {
        const QString code = newVoucherCode();
        EXPECT_TRUE(format.match(code).hasMatch()) << code.toStdString();
        seen.insert(code);
    }
    EXPECT_EQ(seen.size(), 200);

    const Instant issued = Instant::fromLocal(2024, 2, 10, 18, 30, 15, 123456);
    // 30 days of 86,400 seconds in microseconds: 30 * 86,400 * 1,000,000 = 2,592,000,000,000. It
    // is a fixed span of elapsed time, so a change of local clock time or the length of the month
    // does not alter it.
    EXPECT_EQ(voucherExpiryDate(issued).micros - issued.micros, 2592000000000LL);

    Voucher v;
    v.amount = v.remainingAmount = 1000;
    v.issueDate = issued;
    v.expiryDate = voucherExpiryDate(issued);
    const Instant expiry = v.expiryDate;
    // The moment of expiry still counts as valid, and the voucher lapses one microsecond later.
    EXPECT_TRUE(isVoucherUsable(v, expiry.plusMicros(-1)));
    EXPECT_TRUE(isVoucherUsable(v, expiry));
    EXPECT_FALSE(isVoucherUsable(v, expiry.plusMicros(1)));

    // Each copy changes a single field and is checked at the issue time, long before expiry, so
    // the result depends on that field alone. A partly spent voucher stays usable, an empty one
    // does not, and isUsed blocks a voucher even with its full 1000 remaining.
    Voucher partly = v;
    partly.remainingAmount = 600;
    EXPECT_TRUE(isVoucherUsable(partly, issued));
    Voucher spent = v;
    spent.remainingAmount = 0;
    EXPECT_FALSE(isVoucherUsable(spent, issued));
    Voucher used = v;
    used.isUsed = true;
    EXPECT_FALSE(isVoucherUsable(used, issued));
}

TEST_F(CommerceRecords, VoucherSteps) {
    auto voucher = [&](const QString& code, bool deleted, bool synced, const char* sync) {
        Voucher v;
        v.code = code;
        v.amount = v.remainingAmount = 500;
        v.issueDate = Instant::fromLocal(2024, 6, 1, 10, 0);
        v.expiryDate = voucherExpiryDate(v.issueDate);
        v.isDeleted = deleted;
        v.isSynced = synced;
        if (sync) v.syncId = QString(sync);
        return v;
    };
    // Uses a generated code, so the lookup is also tried with what newVoucherCode really returns.
    // The fixed codes of the other two make the clash tests below repeatable.
    Voucher v1 = voucher(newVoucherCode(), false, false, "V-1");
    Voucher v2 = voucher("VCH-BBBB0002", true, false, nullptr);
    Voucher v3 = voucher("VCH-CCCC0003", false, true, "V-3");
    for (Voucher* v : {&v1, &v2, &v3}) put(*v);

    auto q = [&] { return vouchers(*db).query(); };
    // The "VCH" prefix has letters in every code, so toLower changes the text even if the
    // generated part holds digits only.
    expectSteps({
        {"voucherWithCode", [&] { return voucherWithCode(q(), v1.code).findIds(); }, {v1.id}},
        {"voucherWithCode lower case",
         [&] { return voucherWithCode(q(), v1.code.toLower()).findIds(); }, {}},
        {"voucherNotDeleted", [&] { return voucherNotDeleted(q()).findIds(); }, {v1.id, v3.id}},
        {"voucherNotSynced", [&] { return voucherNotSynced(q()).findIds(); }, {v1.id, v2.id}},
        {"voucherWithSyncId", [&] { return voucherWithSyncId(q(), "V-3").findIds(); }, {v3.id}},
        {"voucherWithSyncId other case", [&] { return voucherWithSyncId(q(), "v-3").findIds(); },
         {}},
    });

    // A stored voucher keeps its expiry to the microsecond and a null usedDate.
    const Voucher back = *vouchers(*db).get(v1.id);
    // Compares the stored span with the shared constant, whereas the issue test above checks the
    // function against a literal number.
    EXPECT_EQ(back.expiryDate.micros - back.issueDate.micros, voucherValidityMicros);
    EXPECT_FALSE(back.usedDate.has_value());

    // v2 is soft-deleted, yet its code remains taken, just as the document number of a deleted
    // client does.
    expectUniqueClash(voucher("VCH-DDDD0004", false, false, nullptr),
                      voucher("VCH-BBBB0002", false, false, nullptr), "Voucher.code");
    // "VCH-DDDD0004" can be used again only because the previous clash was rolled back. Had that
    // voucher been kept, this write would fail on Voucher.code and not on the sync id.
    expectUniqueClash(voucher("VCH-DDDD0004", false, false, "V-4"),
                      voucher("VCH-EEEE0005", false, false, "V-1"), "Voucher.syncId");
}

}  // namespace
