/*
 * Turns new orders from the store service into local sales and tells the service which ones were
 * taken. A run goes through importInTurn, which lets one import in at a time, then importOnce,
 * which fetches the list, repeats unanswered confirmations and handles each order in turn. An
 * order is stored first, confirmed second and invoiced last, once the service has accepted the
 * confirmation. Orders that fail are kept in broken_ with a growing wait that binds the job but
 * not a manual import. Confirmations without a clear answer are kept in the preferences, or in
 * memory while saving fails.
 */
#include "webstore/web_orders.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <qcoro/qcorotimer.h>

#include "data/business_profile.h"
#include "platform/core/errors.h"
#include "platform/prefs/preferences.h"
#include "platform/store/database.h"
#include "platform/system/log_categories.h"
#include "sales/service/imported_sales.h"
#include "sales/service/sales_service.h"
#include "sync/wire_json.h"

namespace bk::webstore {

namespace {

// JSON null reads as absent, as the store service sends it for a blank field.
double amountOf(const QJsonObject& order, const char* key) {
    const QJsonValue value = order.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull()) return 0;
    // A number sent as text, such as "12.5", is refused too. The order then counts as broken
    // instead of being stored with an amount of 0.
    if (!value.isDouble())
        throw AppError(QStringLiteral("El pedido trae \"%1\" que no es un número.").arg(QLatin1String(key)));
    return value.toDouble();
}

// The job's waits before trying a broken order again: 1, 5, 30 and then
// every 60 minutes.
constexpr int kBrokenOrderWaitsMinutes[] = {1, 5, 30, 60};

}  // namespace

// A missing or unreadable date falls back to now, so a bad date alone does not stop an import.
Instant orderDate(const QJsonObject& order, Instant now) {
    const QJsonValue value = order.value(QLatin1String("created_at"));
    if (value.isUndefined() || value.isNull()) return now;
    const std::optional<sync::IsoDateTime> parsed = sync::parseIsoDateTime(sync::jsonTextForm(value));
    return parsed ? parsed->at : now;
}

// Both functions capture the shared pointer, so the sales service lives at least as long as the
// returned operations.
WebOrderSales webOrderSales(std::shared_ptr<sales::SalesService> sales) {
    WebOrderSales ops;
    ops.create = [sales](std::vector<QJsonObject> lines, double shippingCost, double total, Instant date,
                         QString customerName, QString reference) {
        return sales->createWebOrderSale(std::move(lines), shippingCost, total, date, std::move(customerName),
                                         std::move(reference));
    };
    ops.invoice = [sales](data::Sale sale) { return sales->invoiceImportedSale(std::move(sale)); };
    return ops;
}

QCoro::Task<StoreActionResult> WebOrderImporter::importWebOrders(store::Database& db, WebOrderSales sales,
                                                                 bool retried) {
    // The final false marks a manual import, which tries broken orders at once, whatever their
    // wait.
    auto importing = importInTurn(db, std::move(sales), retried, false);
    co_return co_await importing;
}

QCoro::Task<StoreActionResult> WebOrderImporter::importInTurn(store::Database& db, WebOrderSales sales,
                                                              bool retried, bool job) {
    // One import at a time: the job and the button would both store an order
    // offered to each of them.
    while (running_) co_await QCoro::sleepFor(std::chrono::milliseconds(20));
    // Nothing suspends between the loop's last test and this line, so two imports on the same
    // thread cannot both get through.
    running_ = true;
    try {
        // A list that could not be saved earlier gets another chance before new orders add to it.
        if (unsavedUnanswered_) saveUnanswered(*unsavedUnanswered_);
        auto importing = importOnce(db, sales, retried, job);
        StoreActionResult result = co_await importing;
        running_ = false;
        if (unsavedUnanswered_) {
            // This run still asks them again; the disk must hold them before it counts as done.
            result.ok = false;
            if (!result.message.isEmpty()) result.message += QLatin1Char(' ');
            result.message += QStringLiteral("No se pudo guardar la lista de pedidos web sin confirmar: ") +
                              unsavedReason_;
        }
        co_return result;
    } catch (...) {
        // Without this reset after an exception, each later import would wait in the loop above
        // for good.
        running_ = false;
        throw;
    }
}

QCoro::Task<StoreActionResult> WebOrderImporter::importOnce(store::Database& db, WebOrderSales sales,
                                                            bool retried, bool job) {
    StoreActionResult result;
    const std::optional<data::BusinessProfile> profile = data::businessProfiles(db).query().findFirst();
    // Switched-off sync is a normal state, so it is reported as ok. Waiting confirmations are not
    // sent either.
    if (!profile || !profile->builderSyncCatalog) {
        result.ok = true;
        result.message = kSyncDisabledText;
        co_return result;
    }
    const StoreAccess access = service_.access();

    QJsonArray orders;
    try {
        std::vector<std::pair<QString, QString>> query;
        query.emplace_back(QStringLiteral("status"), QStringLiteral("new"));
        const SiteCatalogSyncService::Exchange exchange =
            co_await service_.getJson(access, QStringLiteral("/erp/orders"), std::move(query));
        if (!exchange.success()) {
            bool registered = false;
            // A device the service does not know is registered and the import tried once more. The
            // second pass has retried set, so the same answer then ends as an ordinary error.
            if (!retried && isDeviceNotRegistered(exchange.status, exchange.body))
                registered = (co_await service_.registerDevice()).ok;
            if (registered) {
                // This must call importOnce: importInTurn would wait for running_, which this very
                // run holds. Entering again also reads the access data afresh.
                auto again = importOnce(db, sales, true, job);
                co_return co_await again;
            }
            result.message = describeStoreError(exchange.status, exchange.reply);
            co_return result;
        }
        // A body that is not a JSON object is a broken answer, not an empty list.
        if (!QJsonDocument::fromJson(exchange.body.toUtf8()).isObject()) throw AppError(QStringLiteral("bad reply"));
        // A missing or null "data" or "orders" means no orders, while a wrong type is a broken
        // answer. {"data":{"orders":null}} gives an empty list; {"data":{"orders":{}}} throws and
        // ends in the no-connection message.
        const QJsonValue data = exchange.reply.value(QLatin1String("data"));
        if (!data.isUndefined() && !data.isNull()) {
            if (!data.isObject()) throw AppError(QStringLiteral("bad reply"));
            const QJsonValue list = data.toObject().value(QLatin1String("orders"));
            if (!list.isUndefined() && !list.isNull()) {
                if (!list.isArray()) throw AppError(QStringLiteral("bad reply"));
                orders = list.toArray();
            }
        }
    } catch (const std::exception&) {
        result = {};
        result.message = kNoConnectionText;
        co_return result;
    }
    // References of the orders in this answer, built as in the loop below, so that
    // askUnansweredAgain leaves them to that loop.
    QSet<QString> offered;
    for (const QJsonValue& element : orders)
        if (element.isObject())
            offered.insert(kWebOrderReferencePrefix + sync::jsonTextForm(element.toObject().value(QLatin1String("id"))));
    // Done before the empty check, so old confirmations go out even when there are no new orders.
    co_await askUnansweredAgain(db, sales, access, offered);
    if (orders.isEmpty()) {
        result.ok = true;
        result.message = kNoNewOrdersText;
        co_return result;
    }

    int imported = 0, known = 0, failed = 0;
    QStringList failedReferences;
    for (const QJsonValue& element : orders) {
        if (!element.isObject()) continue;
        const QJsonObject order = element.toObject();
        const QString id = sync::jsonTextForm(order.value(QLatin1String("id")));
        const QString reference = kWebOrderReferencePrefix + id;
        const auto held = broken_.find(reference);
        // The job passes over an order until its wait is over. Such an order enters none of the
        // counts, so the result can still be ok.
        if (job && held != broken_.end() && clock->now() < held->second.retryAt) continue;
        bool denied = false;
        bool broken = false;
        QString problem;
        try {
            std::vector<QJsonObject> lines;
            const QJsonValue items = order.value(QLatin1String("items"));
            if (items.isArray())
                for (const QJsonValue& item : items.toArray()) {
                    if (!item.isObject()) continue;
                    const QJsonObject line = item.toObject();
                    QJsonObject out;
                    const QJsonValue product = line.value(QLatin1String("product_local_id"));
                    // The store's product_local_id becomes product_sync_id. It is written even
                    // without a product, as an empty text, while the other keys are left out when
                    // absent or null.
                    out.insert(QStringLiteral("product_sync_id"),
                               product.isUndefined() || product.isNull() ? QString() : sync::jsonTextForm(product));
                    for (const char* key : {"name", "quantity", "price", "sku"}) {
                        const QJsonValue value = line.value(QLatin1String(key));
                        if (!value.isUndefined() && !value.isNull()) out.insert(QLatin1String(key), value);
                    }
                    lines.push_back(out);
                }
            const QJsonValue customer = order.value(QLatin1String("customer_name"));
            const QString customerName =
                customer.isUndefined() || customer.isNull() ? QString() : sync::jsonTextForm(customer);
            // Both amounts are read before anything is stored, so a bad one leaves no
            // half-imported order.
            const double total = amountOf(order, "total");
            const double shipping = amountOf(order, "shipping_cost");
            const Instant date = orderDate(order, SystemClock::instance().now());
            // An empty result means the order was already registered. It goes on to be confirmed
            // all the same, since the service is still offering it as new.
            const std::optional<data::Sale> sale =
                co_await sales.create(lines, shipping, total, date, customerName, reference);
            if (sale)
                ++imported;
            else
                ++known;
            // Once stored, the order loses its failure count and wait.
            broken_.erase(reference);
            // Confirming comes after storing: if the program stops in between, the order is
            // offered again and found as registered. The other way round it could be marked as
            // taken with no sale behind it.
            const WebOrderConfirmation verdict = co_await confirmWebOrder(access, id);
            co_await settleConfirmation(db, sales, reference, verdict);
        } catch (const sales::ImportPermissionError&) {
            denied = true;
        } catch (const std::exception& e) {
            broken = true;
            problem = errorText(e);
        }
        if (denied) {
            // A missing permission ends the whole run instead of marking the order as broken, so
            // no wait is set. The count still tells how many were imported before it.
            result.ok = false;
            result.message = kImportDeniedText;
            result.count = imported;
            co_return result;
        }
        if (broken) {
            ++failed;
            failedReferences << reference;
            // Said once, then tried again less and less often.
            Broken& b = broken_[reference];
            // Reported at the first failure alone; later ones just lengthen the wait.
            if (b.failures == 0 && reportProblem)
                reportProblem(QStringLiteral("Pedido web %1 sin importar: %2").arg(reference, problem));
            // The count before this failure picks the wait: 0 gives 1 minute, 1 gives 5, 2 gives
            // 30, and 3 or more stay at the last entry, 60. Failed manual tries move it on as
            // well.
            const int wait = kBrokenOrderWaitsMinutes[std::min<size_t>(size_t(b.failures),
                                                                       std::size(kBrokenOrderWaitsMinutes) - 1)];
            ++b.failures;
            b.retryAt = clock->now().plusSeconds(int64_t(wait) * 60);
            b.problem = problem;
        }
    }
    result.count = imported;
    // Orders already registered do not spoil the result; a single failed one does. With 2
    // imported, 1 known and none failed the text is "Pedidos: 2 importado(s), 1 ya registrado(s)."
    result.ok = failed == 0;
    result.message = QStringLiteral("Pedidos: %1 importado(s), %2 ya registrado(s)").arg(imported).arg(known);
    if (failed > 0)
        result.message += QStringLiteral(", %1 con error (").arg(failed) + sales::failedReferencesText(failedReferences) +
                          QLatin1Char(')');
    result.message += QLatin1Char('.');
    co_return result;
}

// The end of a wait does not take an order off this list; storing it does.
std::vector<std::pair<QString, QString>> WebOrderImporter::heldOrders() const {
    std::vector<std::pair<QString, QString>> out;
    for (const auto& [reference, b] : broken_) out.emplace_back(reference, b.problem);
    return out;
}

QCoro::Task<WebOrderConfirmation> WebOrderImporter::confirmWebOrder(const StoreAccess& access, QString orderId) {
    try {
        StoreFields fields;
        fields.emplace_back(QStringLiteral("status"), QStringLiteral("confirmed"));
        // Encoding keeps the id within one path segment: "a/b" becomes "a%2Fb".
        const QString path = QStringLiteral("/erp/orders/") + QString::fromLatin1(QUrl::toPercentEncoding(orderId));
        const SiteCatalogSyncService::Exchange exchange =
            co_await service_.sendJson(access, "PATCH", path, std::move(fields));
        if (exchange.success()) co_return WebOrderConfirmation::accepted;
        // A refusal about the order itself (taken, gone); not one about this
        // terminal, its key or the service's load.
        const int s = exchange.status;
        // 404 or 409 is final and the order is not asked about again. 401, 403, 408, 429 and codes
        // from 500 up may pass, so they give unknown and the confirmation is repeated later.
        if (s >= 400 && s <= 499 && s != 401 && s != 403 && s != 408 && s != 429)
            co_return WebOrderConfirmation::refused;
        co_return WebOrderConfirmation::unknown;
    } catch (const std::exception&) {
        co_return WebOrderConfirmation::unknown;
    }
}

prefs::Preferences& WebOrderImporter::preferences() const {
    return preferences_ ? *preferences_ : prefs::Preferences::instance();
}

QStringList WebOrderImporter::unansweredConfirmations() const {
    // The list in memory is newer than the stored one whenever a save has failed, so it goes
    // first.
    if (unsavedUnanswered_) return *unsavedUnanswered_;
    return preferences().getStringList(QLatin1String(prefs::keys::webOrdersUnconfirmed)).value_or(QStringList());
}

void WebOrderImporter::setUnanswered(const QString& reference, bool waiting) {
    // Bounded: a shop never has this many orders in the air.
    constexpr qsizetype kMaxUnanswered = 500;
    QStringList list = unansweredConfirmations();
    // Nothing is written when the list already says what is wanted, unless an earlier save is
    // still pending; then the unchanged list goes on to saveUnanswered.
    if (list.contains(reference) == waiting && !unsavedUnanswered_) return;
    if (!waiting) {
        list.removeAll(reference);
    } else if (!list.contains(reference)) {
        // New references go at the end, so the trimming below drops the oldest: adding a 501st
        // removes the first.
        list.append(reference);
        while (list.size() > kMaxUnanswered) list.removeFirst();
    }
    saveUnanswered(list);
}

void WebOrderImporter::saveUnanswered(const QStringList& list) {
    try {
        preferences().setStringList(QLatin1String(prefs::keys::webOrdersUnconfirmed), list);
        // The list may be a reference into unsavedUnanswered_ itself, as when importInTurn calls
        // this, so the reset must come after its last use.
        unsavedUnanswered_.reset();
    } catch (const std::exception& e) {
        // Held in memory, and written again by the next run or change.
        unsavedUnanswered_ = list;
        unsavedReason_ = errorText(e);
        qCWarning(lcWebstore).noquote() << "web orders:" << unsavedReason_;
    }
}

QCoro::Task<void> WebOrderImporter::settleConfirmation(store::Database& db, const WebOrderSales& sales,
                                                       const QString& reference, WebOrderConfirmation verdict) {
    // Both accepted and refused take the order off the waiting list; unknown puts or keeps it
    // there.
    setUnanswered(reference, verdict == WebOrderConfirmation::unknown);
    if (verdict != WebOrderConfirmation::accepted || !sales.invoice) co_return;
    // The sale is looked up by its reference because askUnansweredAgain also comes here, with no
    // freshly created sale at hand.
    const std::optional<data::Sale> stored =
        data::saleByMarketplaceOrderId(data::sales(db).query(), reference).findFirst();
    // A deleted sale gets no invoice, and one that is already fiscal must not get a second.
    if (!stored || stored->isDeleted || stored->isFiscal) co_return;
    co_await sales.invoice(*stored);
}

QCoro::Task<void> WebOrderImporter::askUnansweredAgain(store::Database& db, const WebOrderSales& sales,
                                                       const StoreAccess& access, const QSet<QString>& offered) {
    // The loop runs over its own copy of the list, so settleConfirmation can remove entries
    // meanwhile.
    for (const QString& reference : unansweredConfirmations()) {
        // An order still offered is confirmed with the new ones.
        if (offered.contains(reference) || !reference.startsWith(kWebOrderReferencePrefix)) continue;
        const QString id = reference.mid(kWebOrderReferencePrefix.size());
        const WebOrderConfirmation verdict = co_await confirmWebOrder(access, id);
        co_await settleConfirmation(db, sales, reference, verdict);
    }
}

QCoro::Task<void> WebOrderImporter::runSiteSyncJob(std::shared_ptr<sales::SalesService> sales) {
    try {
        if (!sales) co_return;
        // The final true makes this run respect the waits of broken orders. The sales parameter
        // keeps the database's owner alive during the await.
        auto importing = importInTurn(sales->database(), webOrderSales(sales), false, true);
        co_await importing;
    } catch (const std::exception& e) {
        // Exceptions end here as a log line, so a failed run does not reach the caller.
        qCWarning(lcWebstore).noquote() << "web orders:" << errorText(e);
    }
}

}  // namespace bk::webstore
