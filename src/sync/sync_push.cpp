/*
 * Gathers the unsynced records of every collection into one JSON body, posts it, and marks as
 * synced what the service accepted. readPending gives missing sync ids in the store before
 * anything is sent; addRows or gatherSales then writes the rows and keeps a stamp of each record
 * as it was read. They share one Gathered, whose keys and stamps later decide how the reply is
 * read. markPushed compares the stamps with the store, so a record changed during the request
 * stays unsynced. If the request throws, nothing is marked and the rows travel again under the
 * same ids.
 */
#include "sync/sync_push.h"

#include <algorithm>

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include "platform/core/ids.h"
#include "sync/sync_request.h"
#include "sync/sync_rows.h"
#include "sync/wire_json.h"

namespace bk::sync {

namespace {

// The sync's own marks (sync ids, sent stamps, a resend) change nothing
// anyone shows.
const store::WriteNote kPushMarks{QString(), store::WriteNote::Origin::bookkeeping};


const QString kOk = QStringLiteral("ok");

// An empty text counts as no id, so such a record is given one too.
bool hasSyncId(const std::optional<QString>& id) { return id && !id->isEmpty(); }

// What one push gathers before it sends.
struct Gathered {
    explicit Gathered(store::Database& database, const QString& machineId)
        : db(database), lookups(database), rows(lookups, machineId) {}

    store::Database& db;
    // Declared before rows, which is built with a reference to it; a copied Gathered would still
    // write through the lookups of the first.
    SyncLookups lookups;
    SyncRowWriter rows;
    JsonWriter body;
    // The members written under "data", in order; a failure of the whole push is reported once for
    // each.
    std::vector<QString> keys;
    // What markPushed compares with the store, per collection. The sale lines have no entry, as
    // they are marked through their sales.
    std::vector<std::pair<QString, std::vector<PushedRowStamp>>> stamps;
    SyncPushResult result;
};

// The oldest unsynced records of a collection, one more than a push sends
// so that the rest is known to wait; every one of them has a sync id after.
template <class T>
std::vector<T> readPending(Gathered& g, const QString& wireName, const store::Query<T>& unsynced) {
    // With 201 or more waiting this reads 201, which sets morePending below, and 200 are sent;
    // with exactly 200, morePending stays false.
    std::vector<T> records = unsynced.limit(kPushBatchSize + 1).findAll();
    const auto lacksSyncId = [](const T& r) { return !hasSyncId(r.syncId); };
    // The write is entered only when some record lacks an id; otherwise the first read is what
    // gets sent.
    if (std::any_of(records.begin(), records.end(), lacksSyncId)) {
        std::vector<int64_t> ids;
        g.db.write(kPushMarks, [&] {
            // Read again inside the write: a record changed since the first
            // read keeps that change, and what is sent is what is stored.
            records = unsynced.limit(kPushBatchSize + 1).findAll();
            const auto collection = g.db.collection<T>();
            for (T& r : records)
                if (lacksSyncId(r)) {
                    r.syncId = newId();
                    collection.put(r);
                    ids.push_back(r.id);
                }
        });
        // Comes before this collection's rows are written: the lookups drop what they cached about
        // these records and, for the collections they track, withhold the ids given just now.
        g.lookups.markNewSyncIds(wireName, ids);
    }
    if (records.size() > size_t(kPushBatchSize)) {
        g.result.morePending = true;
        // The record cut off here keeps any sync id it was just given and waits for a later push.
        records.resize(kPushBatchSize);
    }
    return records;
}

// An empty collection gets no key, stamp or count, so resultOf gives an empty text for it. Records
// must come from readPending, because the stamp dereferences their sync id.
template <class T>
void addRows(Gathered& g, const QString& wireName, const std::vector<T>& records,
             void (SyncRowWriter::*write)(JsonWriter&, const T&)) {
    if (records.empty()) return;
    std::vector<PushedRowStamp> stamps;
    stamps.reserve(records.size());
    g.body.key(wireName).beginArray();
    for (const T& r : records) {
        (g.rows.*write)(g.body, r);
        // Taken from the same copy as the row, so a later change in the store shows as a different
        // lastUpdated.
        stamps.push_back({r.id, *r.syncId, r.lastUpdated});
    }
    g.body.endArray();
    g.keys.push_back(wireName);
    g.stamps.emplace_back(wireName, std::move(stamps));
    g.result.sentCounts.emplace_back(wireName, int(records.size()));
}

template <class T>
void gather(Gathered& g, const QString& wireName, const store::Query<T>& unsynced,
            void (SyncRowWriter::*write)(JsonWriter&, const T&)) {
    addRows(g, wireName, readPending(g, wireName, unsynced), write);
}

// The callback may add no id, one or several per record; repeats stay in and are dropped by the
// prefetch.
template <class T, class Ids>
std::vector<int64_t> idsOf(const std::vector<T>& records, Ids ids) {
    std::vector<int64_t> out;
    for (const T& r : records) ids(r, out);
    return out;
}

// Writes two keys where gather writes one, and adds the claim. A claim without sales sends the
// sales key alone; with neither, no key is written.
void gatherSales(Gathered& g, const std::optional<data::Sale>& claim) {
    const std::vector<data::Sale> sales = readPending(g, wire::sales, data::saleNotSynced(data::sales(g.db).query()));
    if (sales.empty() && !claim) return;
    if (!sales.empty()) {
        // Fills the cache in one read for the whole batch; otherwise each product not yet cached
        // would cost a read of its own.
        g.lookups.prefetchProducts(idsOf(sales, [](const data::Sale& s, std::vector<int64_t>& out) {
            for (const auto& item : s.items)
                if (item.productId) out.push_back(*item.productId);
        }));
        g.lookups.prefetchClients(idsOf(sales, [](const data::Sale& s, std::vector<int64_t>& out) {
            if (!s.clientDocument && s.clientId) out.push_back(*s.clientId);
        }));
        // The lines travel just before their sales; they are marked with them.
        g.body.key(wire::saleItems).beginArray();
        // A line without a sync id is left out, but the key is written all the same, so the list
        // may be empty.
        for (const data::Sale& sale : sales)
            for (const data::SaleItem& item : sale.items)
                if (hasSyncId(item.syncId)) g.rows.saleItem(g.body, item, sale.syncId);
        g.body.endArray();
        g.keys.push_back(wire::saleItems);
    }
    std::vector<PushedRowStamp> stamps;
    g.body.key(wire::sales).beginArray();
    for (const data::Sale& r : sales) {
        g.rows.sale(g.body, r);
        stamps.push_back({r.id, *r.syncId, r.lastUpdated});
    }
    // The published counter number rides along; it is no record to mark.
    if (claim) g.rows.sale(g.body, *claim);
    g.body.endArray();
    g.keys.push_back(wire::sales);
    g.stamps.emplace_back(wire::sales, std::move(stamps));
    // The claim counts as a sent row but has no stamp: 3 sales and a claim give a count of 4 and 3
    // stamps.
    g.result.sentCounts.emplace_back(wire::sales, int(sales.size()) + (claim ? 1 : 0));
}

// Stamps and records are paired by position, so the ids must keep the order of the stamps. A
// record that is gone comes back empty and is skipped.
template <class T>
void markCollection(store::Database& db, const std::vector<PushedRowStamp>& stamps) {
    std::vector<int64_t> ids;
    ids.reserve(stamps.size());
    for (const PushedRowStamp& stamp : stamps) ids.push_back(stamp.id);
    // Reading and comparing inside the write leaves no gap in which a newer change could be
    // overwritten by the put.
    db.write(kPushMarks, [&] {
        const auto collection = db.collection<T>();
        std::vector<std::optional<T>> records = collection.getAll(ids);
        for (size_t i = 0; i < stamps.size(); ++i) {
            std::optional<T>& record = records[i];
            // Changed since it was read: its new content goes in a later push.
            if (!record || record->syncId != stamps[i].syncId || record->lastUpdated != stamps[i].lastUpdated)
                continue;
            record->isSynced = true;
            collection.put(*record);
        }
    });
}

// A missing or null answer counts as accepted; any other text than "ok", or a value that is no
// text, is an error.
bool isOk(const QJsonValue& v) { return v.isUndefined() || v.isNull() || (v.isString() && v.toString() == kOk); }

}  // namespace

QString SyncPushResult::resultOf(const QString& wireName) const {
    for (const auto& [key, text] : results)
        if (key == wireName) return text;
    // Differs from both "ok" and an error, which is how pushChanges tells that no sale lines were
    // sent.
    return {};
}

int SyncPushResult::sentCount(const QString& wireName) const {
    for (const auto& [key, count] : sentCounts)
        if (key == wireName) return count;
    return 0;
}

// Includes the claim and leaves out the sale lines, as sentCounts does.
int SyncPushResult::totalSent() const {
    int sum = 0;
    for (const auto& entry : sentCounts) sum += entry.second;
    return sum;
}

QStringList SyncPushResult::errors() const {
    QStringList out;
    for (const auto& entry : results)
        if (entry.second != kOk) out << entry.second;
    return out;
}

// A client passed in is not owned and must outlive the exchange; without one, client_ points at
// this builder's own member.
SyncPushBuilder::SyncPushBuilder(store::Database& db, QString baseUrl, QString machineId, QString accountKey,
                                 net::HttpClient* client)
    : db_(db),
      baseUrl_(std::move(baseUrl)),
      machineId_(std::move(machineId)),
      accountKey_(std::move(accountKey)),
      client_(client ? client : &ownClient_) {}

// Uses the builder again after the reply, to mark records, so the builder and its database must
// outlive the task. Set timeout and counterClaim before the call.
QCoro::Task<SyncPushResult> SyncPushBuilder::pushChanges() {
    Gathered g(db_, machineId_);
    g.body.beginObject();
    g.body.key("machine_id").string(machineId_);
    g.body.key("license_key").string(accountKey_);
    g.body.key("data").beginObject();

    // The order of these calls is the order of the keys and results. It also registers the ids
    // given to categories, suppliers and products as new before later rows ask the lookups for
    // them.
    gather(g, wire::categories,
           data::taxonomyItemNotSynced(
               data::taxonomyItemTypeEquals(data::taxonomyItems(db_).query(), QStringLiteral("category"))),
           &SyncRowWriter::category);
    gather(g, wire::suppliers, data::supplierNotSynced(data::suppliers(db_).query()), &SyncRowWriter::supplier);
    gather(g, wire::products, data::productNotSynced(data::products(db_).query()), &SyncRowWriter::product);
    gather(g, wire::clients, data::clientNotSynced(data::clients(db_).query()), &SyncRowWriter::client);
    gather(g, wire::paymentRecords, data::paymentRecordNotSynced(data::paymentRecords(db_).query()),
           &SyncRowWriter::paymentRecord);
    gatherSales(g, counterClaim);
    gather(g, wire::vouchers, data::voucherNotSynced(data::vouchers(db_).query()), &SyncRowWriter::voucher);
    gather(g, wire::quotes, data::quoteNotSynced(data::quotes(db_).query()), &SyncRowWriter::quote);
    gather(g, wire::promotions, data::promotionNotSynced(data::promotions(db_).query()), &SyncRowWriter::promotion);
    gather(g, wire::stockMovements, data::stockMovementNotSynced(data::stockMovements(db_).query()),
           &SyncRowWriter::stockMovement);
    gather(g, wire::logisticsProviders, data::logisticsProviderNotSynced(data::logisticsProviders(db_).query()),
           &SyncRowWriter::logisticsProvider);
    gather(g, wire::deliveryRoutes, data::deliveryRouteNotSynced(data::deliveryRoutes(db_).query()),
           &SyncRowWriter::deliveryRoute);
    gather(g, wire::logisticsPayments, data::logisticsPaymentNotSynced(data::logisticsPayments(db_).query()),
           &SyncRowWriter::logisticsPayment);

    // A claim alone adds the sales key, so it is sent even when no record waits.
    if (g.keys.empty()) co_return SyncPushResult{};
    g.body.endObject();
    g.body.endObject();

    const net::HttpReply reply =
        co_await postSyncJson(client_, QUrl(baseUrl_ + QStringLiteral("/sync/push")), g.body.take(), timeout);

    SyncPushResult result = std::move(g.result);
    // Repeats one reason for each key: three keys refused with status 500 and no error text give
    // "error: HTTP 500" three times.
    auto failAll = [&](const QString& reason) {
        for (const QString& key : g.keys) result.results.emplace_back(key, QStringLiteral("error: ") + reason);
    };
    // The status is only the fallback reason; an "error" member in the body replaces it. A body
    // that is no JSON object raises nothing here, unlike that of a 200 reply.
    if (reply.status != 200) {
        QString reason = QStringLiteral("HTTP ") + QString::number(reply.status);
        const QJsonDocument doc = QJsonDocument::fromJson(jsonReplyText(reply).toUtf8());
        if (doc.isObject()) {
            const QJsonValue error = doc.object().value(QStringLiteral("error"));
            if (!error.isUndefined() && !error.isNull()) reason = jsonTextForm(error);
        }
        failAll(reason);
        co_return result;
    }

    const QJsonObject answer = syncAnswerObject(reply);
    const QJsonValue status = answer.value(QStringLiteral("status"));
    QString outcome;
    // A status member decides when present. Without it only the boolean true passes: {"success":
    // true} gives "success", while {"success": "true"} or neither member gives "error".
    if (status.isUndefined() || status.isNull()) {
        const QJsonValue success = answer.value(QStringLiteral("success"));
        outcome = success.isBool() && success.toBool() ? QStringLiteral("success") : QStringLiteral("error");
    } else {
        outcome = jsonTextForm(status);
    }
    if (outcome != QLatin1String("success")) {
        const QJsonValue error = answer.value(QStringLiteral("error"));
        failAll(error.isUndefined() || error.isNull() ? kRefusedByServerText : jsonTextForm(error));
        co_return result;
    }

    const QJsonValue results = answer.value(QStringLiteral("results"));
    for (const QString& key : g.keys) {
        // Without a results object each member is undefined, which isOk accepts, so a bare success
        // accepts every key. If results only holds an error text for products, products fails and
        // the other keys get "ok".
        const QJsonValue member = results.isObject() ? results.toObject().value(key) : QJsonValue(QJsonValue::Undefined);
        result.results.emplace_back(key, isOk(member) ? kOk : QStringLiteral("error: ") + jsonTextForm(member));
    }
    // Also true when no lines were sent, as with a claim alone.
    const bool linesAccepted = result.resultOf(wire::saleItems).isEmpty() || result.resultOf(wire::saleItems) == kOk;
    // Each collection is marked in a write of its own, so one refused collection does not hold
    // back the others.
    for (const auto& [key, stamps] : g.stamps) {
        if (result.resultOf(key) != kOk) continue;
        // A sale is only synced together with its lines.
        if (key == wire::sales && !linesAccepted) continue;
        // The stamps are empty when only the claim was sent.
        if (!stamps.empty()) markPushed(key, stamps);
    }
    co_return result;
}

// Turns the run-time name into the record type markCollection needs. A collection added to
// pushChanges needs a branch here too, or its records would be sent again with every push.
void SyncPushBuilder::markPushed(const QString& wireName, const std::vector<PushedRowStamp>& stamps) {
    using namespace data;
    if (wireName == wire::categories) markCollection<TaxonomyItem>(db_, stamps);
    else if (wireName == wire::suppliers) markCollection<Supplier>(db_, stamps);
    else if (wireName == wire::products) markCollection<Product>(db_, stamps);
    else if (wireName == wire::clients) markCollection<Client>(db_, stamps);
    else if (wireName == wire::paymentRecords) markCollection<PaymentRecord>(db_, stamps);
    else if (wireName == wire::sales) markCollection<Sale>(db_, stamps);
    else if (wireName == wire::vouchers) markCollection<Voucher>(db_, stamps);
    else if (wireName == wire::quotes) markCollection<Quote>(db_, stamps);
    else if (wireName == wire::promotions) markCollection<Promotion>(db_, stamps);
    else if (wireName == wire::stockMovements) markCollection<StockMovement>(db_, stamps);
    else if (wireName == wire::logisticsProviders) markCollection<LogisticsProvider>(db_, stamps);
    else if (wireName == wire::deliveryRoutes) markCollection<DeliveryRoute>(db_, stamps);
    else if (wireName == wire::logisticsPayments) markCollection<LogisticsPayment>(db_, stamps);
}

// Products already waiting or without a sync id are neither touched nor counted, so a second call
// before the next push gives 0 if nothing else changed.
int markProductsWithVariantsForResend(store::Database& db) {
    int marked = 0;
    db.write(kPushMarks, [&] {
        const auto collection = data::products(db);
        std::vector<data::Product> resend;
        for (data::Product& p : collection.query().findAll())
            if (p.isSynced && hasSyncId(p.syncId) && p.sellsByVariants()) {
                p.isSynced = false;
                resend.push_back(std::move(p));
            }
        collection.putAll(resend);
        marked = int(resend.size());
    });
    return marked;
}

}  // namespace bk::sync
