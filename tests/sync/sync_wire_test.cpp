// The wire tables: every record the push writes comes back key for key when
// another terminal's pull reads it, rows carry the keys in table order, and
// no row key is spelled outside the tables.

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <map>
#include <random>
#include <set>
#include <string>

#include "sales/payment_means.h"
#include "data/balance.h"
#include "data/records.h"
#include "support/await.h"
#include "support/record_roundtrip.h"
#include "support/temp_dir.h"
#include "sync/sync_pull.h"
#include "sync/sync_rows.h"
#include "sync/sync_wire_tables.h"

using namespace bk;
using namespace bk::sync;

namespace {

// Names the machine in both encodings, the row that is pushed and the row written again from the
// pulled record, so both are written from the same name. The applier in pull() runs under another
// one, WIN-WIRE-0002, so it reads the page as a different terminal.
const QString kWireMachine = QStringLiteral("WIN-WIRE-0001");

// A time a shop's records hold: within ten years from 2020, microseconds kept.
void plausible(Instant& t) {
    // The leading int64_t makes the whole product 64-bit; 315,360,000 seconds times 1'000'000
    // would overflow an int. Years count 365 days, so with three leap days in the range the latest
    // time falls just before 29 December 2029.
    constexpr int64_t span = int64_t(10) * 365 * 24 * 3600 * 1'000'000;
    int64_t m = t.micros % span;
    // The remainder takes the sign of the dividend, so a random time below zero leaves a negative
    // m. Adding span once brings it into 0 to span - 1: -1 becomes span - 1.
    if (m < 0) m += span;
    t = Instant(Instant::fromLocal(2020, 1, 1).micros + m);
}
void plausible(std::optional<Instant>& t) {
    if (t) plausible(*t);
}
// Ids and counters a shop holds.
void plausible(std::optional<int64_t>& n) {
    // The sign survives: -250'007 becomes -50'007, so values run from -99'999 to 99'999. An absent
    // number stays absent, which keeps that case in the round trip.
    if (n) *n %= 100'000;
}
// An empty list travels as "[]" and reads back as none, as the pull has
// always taken it; the round trip starts from none.
void noEmptyList(std::optional<QStringList>& list) {
    if (list && list->isEmpty()) list.reset();
}

// QJsonObject holds its keys sorted, not as written, so this form is for comparing values; the
// order check reads the raw bytes through keysInOrder. Text that is not a JSON object gives an
// empty one.
QJsonObject parsed(const QByteArray& row) { return QJsonDocument::fromJson(row).object(); }

// The top-level keys of a row in the order written.
std::vector<std::string> keysInOrder(const QByteArray& row) {
    // A quote after a backslash cannot open a key, so a list carried as JSON text adds none of its
    // inner keys: {"a":"x","b":"[{\"c\":1}]"} gives a and b, not c. Matches come left to right,
    // which is the order written.
    static const QRegularExpression key(QStringLiteral(R"re((?<![\\\w])"([a-z_]+)":)re"));
    std::vector<std::string> out;
    for (auto it = key.globalMatch(QString::fromUtf8(row)); it.hasNext();) out.push_back(it.next().captured(1).toStdString());
    return out;
}

// The expected counterpart of keysInOrder. Tests compare the two vectors whole, so a missing,
// extra, repeated or moved key fails, and the writer has to emit each written key even for a
// record that has no value for it.
template <class R>
std::vector<std::string> writtenKeys() {
    std::vector<std::string> out;
    for (const WireField<R>* f : wireTableOf<R>())
        if (f->write) out.emplace_back(f->key);
    return out;
}

// Local ids of the seeded records, taken from the pushing store. Normalisers put them into random
// records so that the references point at something both stores hold.
struct Shared {
    int64_t client = 0, product = 0, sale = 0, provider = 0;
};

// Two stores in one temporary folder play two terminals. A record is encoded against the pushing
// store, applied to the pulling one, read back by its sync id and encoded again against the
// pulling store; the two rows are then compared key by key. References are therefore resolved once
// on each side, which a comparison of the structs would not show.
class WireRoundTrip : public test::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        pushing = data::openDatabase(file(QStringLiteral("a")));
        pulling = data::openDatabase(file(QStringLiteral("b")));
        // Both terminals already hold the records rows refer to, under the
        // same ids (sent as the sending terminal's ids by some keys).
        shared = seed(*pushing);
        // Both stores are new and seed() puts the same records in the same order, so the ids are
        // expected to match. If they did not, a row carrying a local id would point elsewhere on
        // the other side; a fatal failure here keeps the test body from running.
        const Shared there = seed(*pulling);
        ASSERT_EQ(there.client, shared.client);
        ASSERT_EQ(there.sale, shared.sale);
        ASSERT_EQ(there.provider, shared.provider);
    }

    // Other code relies on these literals: the product normaliser names the category "Almacén" and
    // the supplier "Distribuidora Sur", and the stock movements use "wire-prod". Change them
    // together, or those references resolve to nothing.
    static Shared seed(store::Database& db) {
        const Instant when = Instant::fromLocal(2024, 5, 10, 9, 5);
        data::TaxonomyItem category;
        category.type = QStringLiteral("category");
        category.name = QStringLiteral("Almacén");
        category.normalized = QStringLiteral("almacen");
        category.companyId = data::kCompanyId;
        category.syncId = QStringLiteral("wire-cat");
        data::Supplier supplier;
        supplier.name = QStringLiteral("Distribuidora Sur");
        supplier.documentNumber = QStringLiteral("30-7");
        supplier.syncId = QStringLiteral("wire-sup");
        data::Client client;
        client.name = QStringLiteral("Ana Gómez");
        client.documentNumber = QStringLiteral("20-1");
        client.accountType = QStringLiteral("Consumidor Final");
        client.defaultInvoiceType = QStringLiteral("Ticket Interno");
        client.syncId = QStringLiteral("wire-cli");
        data::Product product;
        product.barcode = QStringLiteral("779-WIRE");
        product.name = QStringLiteral("Yerba 1kg");
        product.companyId = data::kCompanyId;
        product.price = 10;
        product.syncId = QStringLiteral("wire-prod");
        data::Sale sale;
        sale.date = when;
        sale.total = 10;
        sale.paymentMethod = sales::kCashMethod;
        sale.syncId = QStringLiteral("wire-sale");
        sale.isSynced = true;
        data::LogisticsProvider provider;
        provider.name = QStringLiteral("Moto Juan");
        provider.syncId = QStringLiteral("wire-prov");
        // The ids returned below are read from these locals after the write has run, so they rely
        // on put having filled them in.
        db.write([&] {
            db.collection<data::TaxonomyItem>().put(category);
            db.collection<data::Supplier>().put(supplier);
            db.collection<data::Client>().put(client);
            db.collection<data::Product>().put(product);
            db.collection<data::Sale>().put(sale);
            db.collection<data::LogisticsProvider>().put(provider);
        });
        return {client.id, product.id, sale.id, provider.id};
    }

    // The writer method comes in as a member pointer, so one helper serves every record type. The
    // store passed decides whose ids the lookups resolve, and they are built anew on each call so
    // that nothing looked up for an earlier row is carried over.
    template <class R>
    static QByteArray rowOf(store::Database& db, void (SyncRowWriter::*write)(JsonWriter&, const R&), const R& r) {
        SyncLookups lookups(db);
        SyncRowWriter writer(lookups, kWireMachine);
        return writer.rowOf(write, r);
    }

    // Applies a page built in memory, then completes it with applyDeferred. Both steps share one
    // PullState and run in this order, and the await ends before the return, so callers look at
    // skippedRows and the store only when the pull has finished.
    PullState pull(const QJsonObject& page) {
        SyncPullApplier applier(*pulling, QStringLiteral("http://127.0.0.1:9"), QStringLiteral("WIN-WIRE-0002"),
                                QStringLiteral("LIC-WIRE"));
        PullState state;
        applier.applyPulledPage(page, state);
        test::await(applier.applyDeferred(state, nullptr));
        return state;
    }

    // Every key the pull reads comes back as it went; keys it does not read
    // (WireRead::No) cannot.
    template <class R>
    static void expectSameRow(const QByteArray& pushed, const QByteArray& back, const std::string& what) {
        const QJsonObject a = parsed(pushed), b = parsed(back);
        for (const WireField<R>* f : wireTableOf<R>()) {
            if (!f->write || f->read == WireRead::No) continue;
            // A key missing from a row reads as Undefined, which differs from null, so a value
            // sent as null must come back as null and not vanish. EXPECT lets the loop go on and
            // report each key that differs.
            EXPECT_TRUE(a.value(f->name()) == b.value(f->name()))
                << what << " " << f->key << ": " << jsonTextForm(a.value(f->name())).toStdString() << " came back as "
                << jsonTextForm(b.value(f->name())).toStdString();
        }
    }

    // Seeded random records of R, each with what `normalise` makes of it,
    // pushed from one terminal and pulled by the other.
    template <class R, class Normalise, class Find>
    void roundTrips(const QString& collection, void (SyncRowWriter::*write)(JsonWriter&, const R&),
                    Normalise normalise, Find find) {
        // The fixed seed gives the same records on each run, so a failure reported as "#5" can be
        // repeated. Normalisers draw from the same generator: one draw more or less in them
        // changes the records of the rounds that follow.
        std::mt19937 rng(91);
        for (int i = 0; i < 16; ++i) {
            const std::string what = collection.toStdString() + " #" + std::to_string(i);
            R r = test::randomRecord<R>(*pushing, rng);
            // Each round has a sync id of its own, unlike the unnumbered ones seed() uses, so no
            // earlier record can be found in its place and the lookup below can only return what
            // this pull brought.
            r.syncId = QStringLiteral("wire-%1-%2").arg(collection).arg(i);
            // A deletion reaches only a terminal that holds the record.
            r.isDeleted = false;
            plausible(r.lastUpdated);
            normalise(r, rng);
            // Encoded only after normalise, since these bytes are the reference for the
            // comparison. This function does not put r into the pushing store; it needs that store
            // just to resolve the references.
            const QByteArray pushed = rowOf(*pushing, write, r);
            EXPECT_EQ(keysInOrder(pushed), writtenKeys<R>()) << what;
            const PullState state = pull(QJsonObject{{collection, QJsonArray{parsed(pushed)}}});
            // Looks only at this record's collection, and comes before the lookup so that a
            // skipped row is reported as such. The ASSERT on the lookup guards the dereference of
            // back; it leaves this function alone, so the test goes on with its next record type.
            EXPECT_EQ(state.skippedRows.count(collection), 0u) << what;
            const std::optional<R> back = find(*r.syncId);
            ASSERT_TRUE(back) << what << " was not pulled: " << pushed.toStdString();
            expectSameRow<R>(pushed, rowOf(*pulling, write, *back), what);
        }
    }

    // Absent about one time in three, so that both a linked record and one without a link pass
    // through the 16 rounds.
    std::optional<int64_t> sharedOrNone(std::mt19937& rng, int64_t id) {
        return rng() % 3 == 0 ? std::nullopt : std::optional<int64_t>(id);
    }

    std::unique_ptr<store::Database> pushing, pulling;
    Shared shared;
};

TEST_F(WireRoundTrip, CatalogueRecords) {
    roundTrips<data::TaxonomyItem>(
        wire::categories, &SyncRowWriter::category, [](data::TaxonomyItem&, std::mt19937&) {},
        [&](const QString& id) { return data::taxonomyItemWithSyncId(data::taxonomyItems(*pulling).query(), id).findFirst(); });
    roundTrips<data::Supplier>(
        wire::suppliers, &SyncRowWriter::supplier,
        [](data::Supplier& s, std::mt19937& rng) {
            // A number as its writers store it: trimmed, bounded, and one of its own.
            s.documentNumber = s.documentNumber.trimmed().left(fields::supplier::kDocumentChars);
            // A number that trims to nothing is replaced by a drawn one, so that blank suppliers
            // do not all share the same empty number.
            if (s.documentNumber.isEmpty()) s.documentNumber = QString::number(rng());
        },
        [&](const QString& id) { return data::supplierWithSyncId(data::suppliers(*pulling).query(), id).findFirst(); });
    roundTrips<data::Product>(
        wire::products, &SyncRowWriter::product,
        [](data::Product& p, std::mt19937& rng) {
            p.category = rng() % 3 ? std::optional<QString>(QStringLiteral("Almacén")) : std::nullopt;
            p.supplierName = rng() % 3 ? std::optional<QString>(QStringLiteral("Distribuidora Sur")) : std::nullopt;
            plausible(p.catalogUpdatedAt);
            plausible(p.stockStampedAt);
            // Sold by variants, its stock is their sum, as the inventory keeps it.
            if (p.sellsByVariants()) {
                // The drawn stock is dropped and summed again: variants holding 3 and 4 give 7.
                // Left as drawn, the record could carry a total its variants contradict. The list
                // is dereferenced only once sellsByVariants() has held.
                p.stock = 0;
                for (const data::ProductVariant& v : *p.variants) p.stock += v.stock;
            }
        },
        [&](const QString& id) { return data::productWithSyncId(data::products(*pulling).query(), id).findFirst(); });
    roundTrips<data::Promotion>(
        wire::promotions, &SyncRowWriter::promotion,
        [&](data::Promotion& p, std::mt19937& rng) {
            p.bonusProductId = sharedOrNone(rng, shared.product);
            // Ids of products the terminals do not share travel as nothing.
            p.comboProductIds = rng() % 2 ? std::optional(std::vector<int64_t>{shared.product}) : std::nullopt;
            // Either one shared product or no list at all, never an empty list, for the reason
            // given at noEmptyList.
            p.applicableProductIds = rng() % 2 ? std::optional(std::vector<int64_t>{shared.product}) : std::nullopt;
            noEmptyList(p.applicableCategories);
            noEmptyList(p.applicableBrands);
            plausible(p.startsAt);
            plausible(p.endsAt);
        },
        [&](const QString& id) { return data::promotionWithSyncId(data::promotions(*pulling).query(), id).findFirst(); });
}

TEST_F(WireRoundTrip, ClientsPaymentsVouchersAndQuotes) {
    // Passing Money() as the change adds nothing; it only puts the random balance through the rule
    // the stored ones follow, so the pull has no reason to alter it.
    roundTrips<data::Client>(
        wire::clients, &SyncRowWriter::client,
        // A balance as its one writer keeps it: whole cents, never below 0.
        [](data::Client& c, std::mt19937&) { c.balance = data::changedBalance(c.balance, Money()); },
        [&](const QString& id) { return data::clientWithSyncId(data::clients(*pulling).query(), id).findFirst(); });
    roundTrips<data::PaymentRecord>(
        wire::paymentRecords, &SyncRowWriter::paymentRecord,
        [&](data::PaymentRecord& p, std::mt19937&) {
            p.clientId = shared.client;
            plausible(p.date);
        },
        [&](const QString& id) {
            return data::paymentRecordWithSyncId(data::paymentRecords(*pulling).query(), id).findFirst();
        });
    roundTrips<data::Voucher>(
        wire::vouchers, &SyncRowWriter::voucher,
        [&](data::Voucher& v, std::mt19937& rng) {
            v.clientId = sharedOrNone(rng, shared.client);
            v.saleIdOrigin = sharedOrNone(rng, shared.sale);
            plausible(v.issueDate);
            plausible(v.expiryDate);
            plausible(v.usedDate);
        },
        [&](const QString& id) { return data::voucherWithSyncId(data::vouchers(*pulling).query(), id).findFirst(); });
    roundTrips<data::Quote>(
        wire::quotes, &SyncRowWriter::quote,
        [&](data::Quote& q, std::mt19937& rng) {
            q.clientId = sharedOrNone(rng, shared.client);
            plausible(q.date);
            // A quote travels with its lines, each with its amounts.
            if (q.items.empty()) q.items.emplace_back();
            for (data::QuoteItem& line : q.items) {
                line.productId = sharedOrNone(rng, shared.product);
                // Only absent amounts are filled; drawn ones stay. The three agree (2 x 1250.5 =
                // 2501) when all were absent, and otherwise need not, since the test compares each
                // as sent.
                line.unitPrice = line.unitPrice.value_or(1250.5);
                line.quantity = line.quantity.value_or(2);
                line.subtotal = line.subtotal.value_or(2501);
            }
        },
        [&](const QString& id) { return data::quoteWithSyncId(data::quotes(*pulling).query(), id).findFirst(); });
}

// Sales do not go through roundTrips because their lines travel as rows of a second collection.
// The sale and its lines are encoded apart, sent in one page, and compared apart after the pull
// has joined them again.
TEST_F(WireRoundTrip, SalesWithTheirLinesAndStockMovements) {
    std::mt19937 rng(7);
    for (int i = 0; i < 16; ++i) {
        const std::string what = "sale #" + std::to_string(i);
        data::Sale s = test::randomRecord<data::Sale>(*pushing, rng);
        s.syncId = QStringLiteral("wire-sale-%1").arg(i);
        s.isDeleted = false;
        s.clientId = sharedOrNone(rng, shared.client);
        // A braced list in a range-for holds a single type, so the pointers are grouped by field
        // type and each group picks its own overload of plausible.
        for (auto* t : {&s.date, &s.lastUpdated}) plausible(*t);
        for (auto* t : {&s.caeVoidDate, &s.deliveryReminderDate}) plausible(*t);
        for (auto* n : {&s.sellerId, &s.invoiceType, &s.pointOfSale, &s.invoiceNumber}) plausible(*n);
        // A receipt number travels whole and within its ranges (out of them
        // it is dropped, as the counter tests show).
        // A provisional one names its mark instead of the counter number.
        if (s.counterNumber || s.counterSequence || s.counterMark) {
            // The remainder alone would run from 0 to the maximum less one; adding 1 makes it 1 to
            // the maximum. The same shift is used for the counter number. Sales drawn with none of
            // the three fields are left without a receipt number.
            s.counterSequence = 1 + int64_t(rng() % data::kMaxCounterSequence);
            // Odd rounds take the provisional form and even ones the numbered form. Each branch
            // clears the other field, so exactly one of number and mark is set.
            if (i % 2) {
                s.counterNumber.reset();
                // The second part is padded to four hexadecimal digits and put in capitals:
                // counter 3 with 0x2af gives "3-02AF".
                s.counterMark = QStringLiteral("%1-%2").arg(1 + rng() % data::kMaxCounterNumber).arg(rng() % 0x10000, 4, 16, QLatin1Char('0')).toUpper();
            } else {
                s.counterNumber = 1 + int64_t(rng() % data::kMaxCounterNumber);
                s.counterMark.reset();
            }
        }
        noEmptyList(s.appliedPromoNames);
        noEmptyList(s.appliedVoucherCodes);
        for (size_t k = 0; k < s.items.size(); ++k) {
            data::SaleItem& line = s.items[k];
            // Built from the round and the position, such as "wire-line-2-0", so lines stay
            // distinct across all the sales in the pulling store.
            line.syncId = QStringLiteral("wire-line-%1-%2").arg(i).arg(k);
            line.isDeleted = false;
            line.productId = sharedOrNone(rng, shared.product);
            plausible(line.lastUpdated);
        }
        const QByteArray pushed = rowOf(*pushing, &SyncRowWriter::sale, s);
        EXPECT_EQ(keysInOrder(pushed), writtenKeys<data::Sale>()) << what;
        QJsonArray lines;
        std::vector<QByteArray> pushedLines;
        {
            SyncLookups lookups(*pushing);
            SyncRowWriter writer(lookups, kWireMachine);
            for (const data::SaleItem& line : s.items) {
                JsonWriter w;
                // The line is given its sale's sync id, as the row stands on its own and has to
                // say which sale it belongs to.
                writer.saleItem(w, line, s.syncId);
                pushedLines.push_back(w.take());
                EXPECT_EQ(keysInOrder(pushedLines.back()), writtenKeys<data::SaleItem>()) << what;
                lines.append(parsed(pushedLines.back()));
            }
        }
        const PullState state = pull(QJsonObject{{wire::sales, QJsonArray{parsed(pushed)}}, {wire::saleItems, lines}});
        // Wants no skipped row in any collection, where roundTrips looks at one, because a line
        // can be skipped while its sale is taken.
        EXPECT_TRUE(state.skippedRows.empty()) << what;
        const std::optional<data::Sale> back = data::saleWithSyncId(data::sales(*pulling).query(), *s.syncId).findFirst();
        ASSERT_TRUE(back) << what;
        expectSameRow<data::Sale>(pushed, rowOf(*pulling, &SyncRowWriter::sale, *back), what);
        // Fatal, because the loop below indexes pushedLines by the pulled sale's lines. Comparing
        // by position also requires the pull to keep the lines in the order sent.
        ASSERT_EQ(back->items.size(), s.items.size()) << what;
        // Built after the pull and on the pulling store, so the lines' product ids are resolved
        // with that terminal's own records.
        SyncLookups lookups(*pulling);
        SyncRowWriter writer(lookups, kWireMachine);
        for (size_t k = 0; k < back->items.size(); ++k) {
            JsonWriter w;
            writer.saleItem(w, back->items[k], back->syncId);
            expectSameRow<data::SaleItem>(pushedLines[k], w.take(), what + " line " + std::to_string(k));
        }
    }

    roundTrips<data::StockMovement>(
        wire::stockMovements, &SyncRowWriter::stockMovement,
        [&](data::StockMovement& m, std::mt19937& rng) {
            m.productId = shared.product;
            // Half the movements carry the product's sync id and the rest only its local id; both
            // forms must give the same row again after the pull.
            m.productSyncId = rng() % 2 ? std::optional<QString>(QStringLiteral("wire-prod")) : std::nullopt;
            plausible(m.date);
        },
        [&](const QString& id) {
            return data::stockMovementWithSyncId(data::stockMovements(*pulling).query(), id).findFirst();
        });
}

TEST_F(WireRoundTrip, LogisticsRecords) {
    roundTrips<data::LogisticsProvider>(
        wire::logisticsProviders, &SyncRowWriter::logisticsProvider,
        [](data::LogisticsProvider& p, std::mt19937&) {
            p.balance = data::changedBalance(p.balance, Money());
            // A provider without one takes the time the pull created it.
            if (!p.createdAt) p.createdAt = Instant::fromLocal(2023, 2, 1);
            // Runs on the default as well, so the time sent need not be 1 February 2023; it only
            // has to be present and within range.
            plausible(p.createdAt);
        },
        [&](const QString& id) {
            return data::logisticsProviderWithSyncId(data::logisticsProviders(*pulling).query(), id).findFirst();
        });
    roundTrips<data::DeliveryRoute>(
        wire::deliveryRoutes, &SyncRowWriter::deliveryRoute,
        [&](data::DeliveryRoute& r, std::mt19937& rng) {
            // The empty list is kept here, so a route with no sales is covered too.
            r.saleIds = rng() % 2 ? std::vector<int64_t>{shared.sale} : std::vector<int64_t>{};
            plausible(r.date);
            plausible(r.startedAt);
            plausible(r.completedAt);
            plausible(r.driverId);
        },
        [&](const QString& id) {
            return data::deliveryRouteWithSyncId(data::deliveryRoutes(*pulling).query(), id).findFirst();
        });
    roundTrips<data::LogisticsPayment>(
        wire::logisticsPayments, &SyncRowWriter::logisticsPayment,
        [&](data::LogisticsPayment& p, std::mt19937&) {
            p.logisticsProviderId = shared.provider;
            plausible(p.date);
        },
        [&](const QString& id) {
            return data::logisticsPaymentWithSyncId(data::logisticsPayments(*pulling).query(), id).findFirst();
        });
}

// ------------------------------------------------------------------ tables

template <class R>
void addKeys(WireTable<R> table, std::set<std::string>& keys, const char* name) {
    // Holds this table's keys alone: a repeat within one table is a failure, while tables may
    // share a key, which then appears once in keys. The fill check works both ways, so a plain
    // read without a fill fails, and so does a fill on any other kind of read.
    std::set<std::string> own;
    for (const WireField<R>* f : table) {
        EXPECT_TRUE(own.insert(f->key).second) << name << ": " << f->key << " twice";
        keys.insert(f->key);
        // A plain read has its fill; a key the merge reads has none to skip.
        const bool plain = f->read == WireRead::Set || f->read == WireRead::Keep || f->read == WireRead::OnCreate;
        EXPECT_EQ(plain, f->fill != nullptr) << name << ": " << f->key;
    }
}

// The tables are listed by hand, including those of nested records such as variants and quote
// lines. A new table has to be added here, or its keys are neither checked for repeats nor looked
// for in the sources.
std::set<std::string> everyWireKey() {
    std::set<std::string> keys;
    addKeys<data::TaxonomyItem>(fields::category::row, keys, "category");
    addKeys<data::Supplier>(fields::supplier::row, keys, "supplier");
    addKeys<data::Product>(fields::product::row, keys, "product");
    addKeys<data::ProductVariant>(fields::variant::row, keys, "variant");
    addKeys<data::ProductAttributeDefinition>(fields::attribute::row, keys, "attribute");
    addKeys<data::Client>(fields::client::row, keys, "client");
    addKeys<data::PaymentRecord>(fields::payment::row, keys, "payment");
    addKeys<data::Sale>(fields::sale::row, keys, "sale");
    addKeys<data::SaleItem>(fields::saleItem::row, keys, "sale line");
    addKeys<data::Voucher>(fields::voucher::row, keys, "voucher");
    addKeys<data::QuoteItem>(fields::quoteItem::row, keys, "quote line");
    addKeys<data::Quote>(fields::quote::row, keys, "quote");
    addKeys<data::Promotion>(fields::promotion::row, keys, "promotion");
    addKeys<data::StockMovement>(fields::movement::row, keys, "movement");
    addKeys<data::LogisticsProvider>(fields::provider::row, keys, "provider");
    addKeys<data::DeliveryRoute>(fields::route::row, keys, "route");
    addKeys<data::LogisticsPayment>(fields::logisticsPayment::row, keys, "logistics payment");
    return keys;
}

// The push and the pull name row keys only through the tables: a key
// spelled in their own code would be a second spelling to keep in step.
TEST(WireTables, EveryKeyIsSpelledOnlyInItsTable) {
    const std::set<std::string> keys = everyWireKey();
    // Guards the scan itself: with an empty or much reduced set, no literal would match and the
    // test would pass without checking anything.
    EXPECT_GT(keys.size(), 100u);
    // Literals that happen to equal a row key but name something else.
    const std::map<std::string, std::set<std::string>> elsewhere = {
        {"sync_rows.cpp", {"name", "barcode"}},  // record properties the lookups read from the store
        {"sync_pull.cpp", {"status"}},           // the reply's status
        {"sync_push.cpp", {"status"}},
    };
    // Matches only literals made wholly of lowercase letters and underscores, so a key inside a
    // longer text is not seen. The source is read as plain text, so a quoted key in a comment
    // counts too.
    static const QRegularExpression literal(QStringLiteral(R"re("([a-z_]+)")re"));
    for (const char* name : {"sync_rows.cpp", "sync_rows.h", "sync_pull.cpp", "sync_pull.h", "sync_pull_merges.cpp",
                             "sync_pull_parts.h", "sync_push.cpp"}) {
        QFile source(QStringLiteral(BK_SYNC_SOURCE_DIR "/") + QLatin1String(name));
        // A listed source that was moved or renamed fails here instead of dropping out of the scan
        // unnoticed.
        ASSERT_TRUE(source.open(QIODevice::ReadOnly)) << name;
        const QString text = QString::fromUtf8(source.readAll());
        const auto allowed = elsewhere.find(name);
        for (auto it = literal.globalMatch(text); it.hasNext();) {
            const std::string word = it.next().captured(1).toStdString();
            if (!keys.count(word)) continue;
            // Exceptions hold per file: "barcode" passes in sync_rows.cpp but would fail in
            // sync_push.cpp. The failure is not fatal, so one run lists each stray key in all the
            // files.
            if (allowed != elsewhere.end() && allowed->second.count(word)) continue;
            ADD_FAILURE() << name << " spells the row key \"" << word << "\"; name it through its wire table";
        }
    }
}

}  // namespace
