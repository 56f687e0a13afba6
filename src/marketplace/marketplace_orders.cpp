/*
 * Turns the relay's orders into stored sales and later brings shipment data into those sales. The
 * import fetches the orders and the listing map, has orderToSale build and commit a sale for each
 * new payable order, reports the outcome, and invoices once the relay has accepted the report. The
 * shipment pass runs separately and finds its sales by the same "ML:" reference the import wrote.
 * The object keeps no progress between runs: the stored sales and the relay's `processed` mark
 * decide what is left to do.
 */
#include "marketplace/marketplace_orders.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "data/product.h"
#include "inventory/stock_reasons.h"
#include "sales/service/imported_sales.h"
#include "sales/service/sales_service.h"
#include "sync/wire_json.h"

namespace bk::marketplace {

namespace {

const QString kBadOrderText = QStringLiteral("La orden de Mercado Libre trae datos que no se pueden leer.");

// A number of the record, `fallback` when missing; raises for another kind.
double numberOr(const QJsonObject& object, const char* key, std::optional<double> fallback,
                bool* present = nullptr) {
    const QJsonValue value = object.value(QLatin1String(key));
    // Set before the kind check, so a caller can tell a missing amount from one sent as 0; both
    // come back as 0 when there is no fallback.
    if (present) *present = !value.isUndefined() && !value.isNull();
    if (value.isUndefined() || value.isNull()) return fallback.value_or(0);
    // A number sent as text raises here too, whereas the order number below is read through its
    // text form.
    if (!value.isDouble()) throw AppError(kBadOrderText);
    return value.toDouble();
}

// Text that is not wholly an integer, or does not fit 64 bits, gives none just like a missing key.
// Zero and negative numbers do pass, so the caller has to check the range.
std::optional<int64_t> orderNumberOf(const QJsonObject& order) {
    const QJsonValue value = order.value(QLatin1String("meli_order_id"));
    if (value.isUndefined() || value.isNull()) return std::nullopt;
    bool ok = false;
    const qlonglong n = sync::jsonTextForm(value).trimmed().toLongLong(&ok);
    if (!ok) return std::nullopt;
    return n;
}

// Missing, null and empty text all come back as an empty string, so callers test isEmpty() and
// cannot tell them apart.
QString textOf(const QJsonObject& object, const char* key) {
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isUndefined() || value.isNull() ? QString() : sync::jsonTextForm(value);
}

}  // namespace

// The comparison is case-sensitive. Any status not listed, including the empty text of a shipment
// without one, counts as still to be dispatched.
QString shippingStatusFor(const QString& shipmentStatus) {
    if (shipmentStatus == QLatin1String("delivered")) return QStringLiteral("ENTREGADO");
    if (shipmentStatus == QLatin1String("shipped")) return QStringLiteral("DESPACHADO");
    if (shipmentStatus == QLatin1String("returned") || shipmentStatus == QLatin1String("cancelled"))
        return QStringLiteral("DEVUELTO");
    return QStringLiteral("PENDIENTE_DESPACHO");
}

// The factory is kept instead of a client, and each pass calls it once at its start, so a pass
// works with the account as it is at that moment.
MarketplaceOrders::MarketplaceOrders(std::shared_ptr<sales::SalesService> sales, ClientFactory makeClient)
    : sales_(std::move(sales)), makeClient_(std::move(makeClient)) {}

namespace {

// True when the relay took the report; a failure to reach it is no error of
// the import, the order simply comes again.
QCoro::Task<bool> reportReceived(MarketplaceClient& client, int64_t number, std::optional<QString> saleSyncId,
                                 std::optional<QString> error) {
    // Both the call and the await sit inside the try, so a request that raises ends as false, the
    // same answer as a refusal by the relay.
    try {
        auto reporting = client.reportOrderReceived(number, std::move(saleSyncId), std::move(error));
        const QJsonObject reply = co_await reporting;
        // QJsonValue compares by type as well, so the number 1 or the text "true" is not an
        // acceptance.
        co_return reply.value(QLatin1String("success")) == QJsonValue(true);
    } catch (const std::exception&) {
        co_return false;
    }
}

}  // namespace

QCoro::Task<MarketplaceImportCounts> MarketplaceOrders::importMarketplaceOrders() {
    // Checked before any request, so a user without the permission causes no traffic and no sale.
    if (!sales_->hasPermission(QStringLiteral("billing.blank"))) throw AppError(sales::kBlankReceiptDeniedText);
    // This local shared pointer keeps the client alive across every co_await below; reportReceived
    // holds just a reference to it.
    const std::shared_ptr<MarketplaceClient> client = makeClient_();
    const QJsonObject reply = co_await client->fetchMeliOrders(true);
    if (reply.value(QLatin1String("success")) != QJsonValue(true)) {
        const QString error = textOf(reply, "error");
        throw AppError(error.isEmpty() ? kOrdersNotFetchedText : error);
    }
    const QJsonArray orders = reply.value(QLatin1String("orders")).toArray();

    // Listing id to product sync id. When a listing appears twice the later entry wins, and
    // entries lacking either id are left out.
    QHash<QString, QString> listingMap;
    try {
        const QJsonObject items = co_await client->fetchItemsMap();
        if (items.value(QLatin1String("success")) == QJsonValue(true))
            for (const QJsonValue& entry : items.value(QLatin1String("items")).toArray()) {
                const QJsonObject e = entry.toObject();
                const QString listing = textOf(e, "ml_item_id");
                const QString product = textOf(e, "product_sync_id");
                if (!listing.isEmpty() && !product.isEmpty()) listingMap.insert(listing, product);
            }
    } catch (const std::exception&) {
        // Without the map the lines carry no product.
    }

    MarketplaceImportCounts counts;
    for (const QJsonValue& element : orders) {
        const QJsonObject order = element.toObject();
        const QJsonValue processed = order.value(QLatin1String("processed"));
        // Orders the relay marks as processed, as true or as 1, are passed over without a report
        // and without being counted.
        if (processed == QJsonValue(true) || (processed.isDouble() && processed.toDouble() == 1)) continue;
        const std::optional<int64_t> number = orderNumberOf(order);
        // A report is addressed by order number, so an order without a usable one cannot be
        // answered and is passed over uncounted.
        if (!number || *number < 1) continue;
        const QString status = textOf(order, "status").toLower();
        if (status == QLatin1String("cancelled")) {
            // The result is not looked at: if the report did not arrive, the relay offers the
            // order again and it is reported then.
            co_await reportReceived(*client, *number, QStringLiteral("CANCELLED"), std::nullopt);
            ++counts.skipped;
            continue;
        }
        // Unpaid: no stock leaves and nothing is invoiced until it is paid.
        if (status == QLatin1String("payment_required")) continue;

        const QString reference = kMarketplaceReferencePrefix + QString::number(*number);
        // The error is carried out of the catch block as text because C++ does not allow co_await
        // inside a handler. An empty `failure` means success, which is why an error without text
        // is replaced by "Error" below.
        QString failure;
        std::optional<data::Sale> created;
        try {
            created = orderToSale(order, listingMap);
        } catch (const std::exception& e) {
            failure = errorText(e);
            if (failure.isEmpty()) failure = QStringLiteral("Error");
        }
        if (!failure.isEmpty()) {
            // One unreadable order does not stop the import: its error goes to the relay and the
            // loop moves on to the next.
            co_await reportReceived(*client, *number, std::nullopt, failure);
            ++counts.failed;
            counts.failedReferences << reference;
            continue;
        }
        if (created) ++counts.created;
        else ++counts.skipped;
        // The relay offers the order until a report reaches it, so a sale
        // stored while the report failed is invoiced when it comes again.
        const std::optional<data::Sale> sale = created ? created : data::saleForOrder(sales_->database(), reference);
        const QString said = created ? created->syncId.value_or(QString()) : QStringLiteral("EXISTING");
        // The report must come before the invoice. If it is not accepted, the order returns in a
        // later run, orderToSale finds its sale and gives none, "EXISTING" is reported, and the
        // invoice is made then.
        if (!co_await reportReceived(*client, *number, said, std::nullopt)) continue;
        // The isFiscal test keeps an order that comes back after its sale was invoiced from being
        // invoiced twice.
        if (sale && !sale->isFiscal) co_await sales_->invoiceImportedSale(*sale);
    }
    co_return counts;
}

// Everything is collected in memory first and handed to commitImportedSale at the end, so an order
// that raises halfway leaves no partial sale or stock movement.
std::optional<data::Sale> MarketplaceOrders::orderToSale(const QJsonObject& order,
                                                         const QHash<QString, QString>& listingMap) {
    store::Database& db = sales_->database();
    const int64_t number = orderNumberOf(order).value_or(0);
    const QString reference = kMarketplaceReferencePrefix + QString::number(number);
    // This lookup makes a repeated import harmless: order 2000 has the reference "ML:2000", and a
    // sale carrying it ends the method here.
    if (data::saleByMarketplaceOrderId(data::sales(db).query(), reference).findFirst()) return std::nullopt;

    QJsonArray lines;
    // The lines arrive as a text that itself holds a JSON array. Missing or unparsable text leaves
    // the sale without lines, while an element that is not an object raises below.
    const QJsonValue itemsJson = order.value(QLatin1String("items_json"));
    if (itemsJson.isString() && !itemsJson.toString().isEmpty()) {
        const QJsonDocument document = QJsonDocument::fromJson(itemsJson.toString().toUtf8());
        if (document.isArray()) lines = document.array();
    }

    // Read once, so the fallback date, the lines and lastUpdated share one instant.
    const Instant now = sales_->clock().now();
    Instant date = now;
    const QString orderDate = textOf(order, "order_date");
    if (!orderDate.isEmpty()) {
        QString text = orderDate;
        // Puts the ISO "T" where the relay writes a space between day and hour. A date that still
        // cannot be parsed leaves the sale dated now.
        text.replace(QLatin1Char(' '), QLatin1Char('T'));
        if (const auto parsed = sync::parseIsoDateTime(text)) date = parsed->at;
    }

    sales::SaleSums sums;
    sales::ImportedStock stock;
    data::Sale sale;
    for (const QJsonValue& value : lines) {
        if (!value.isObject()) throw AppError(kBadOrderText);
        const QJsonObject line = value.toObject();
        const QString listing = textOf(line, "item_id");
        const QJsonValue title = line.value(QLatin1String("title"));
        const double quantity = sales::checkedOrderQuantity(numberOr(line, "quantity", 1), reference);
        const double unitPrice =
            sales::checkedOrderAmount(numberOr(line, "unit_price", 0), reference, QStringLiteral("unit_price"));
        std::optional<data::Product> product;
        // An unknown listing gives an empty id, so the line gets no product and moves no stock.
        const QString productSyncId = listingMap.value(listing);
        if (!productSyncId.isEmpty())
            product = data::productWithSyncId(data::products(db).query(), productSyncId).findFirst();
        const QString name = product ? product->name
                             : title.isUndefined() || title.isNull() ? kMarketplaceLineName
                                                                     : sync::jsonTextForm(title);
        QString sku = textOf(line, "seller_sku");
        if (sku.isEmpty()) sku = textOf(line, "sku");
        const data::ProductVariant* variant = product ? sales::importedLineVariant(*product, sku, reference) : nullptr;
        // `sums` gathers the amounts of all lines and is read after the loop. A line without a
        // product is taxed at 21 percent, the others at their product's rate.
        data::SaleItem item =
            sales::importedSaleLine(product ? std::optional<int64_t>(product->id) : std::nullopt, name, unitPrice,
                                  quantity, product ? product->vatRate : 21.0, sums, now);
        sales::setImportedLineVariant(item, variant);
        // Must run before push_back: the size is then the line's position, 0 for the first, and
        // the id is built from that and the reference.
        item.syncId = sales::importedLineSyncId(reference, int(sale.items.size()));
        sale.items.push_back(std::move(item));
        if (product) sales::addImportedStock(stock, product->id, quantity, variant);
    }

    bool hasTotal = false;
    // `hasTotal` keeps a total sent as 0 as it is. Only a missing one is computed from the lines:
    // net 100, VAT 21 and exempt 0 give 121.
    const double total = numberOr(order, "total_amount", std::nullopt, &hasTotal);
    if (hasTotal) sales::checkedOrderAmount(total, reference, QStringLiteral("total_amount"));
    const double fees = sales::checkedOrderAmount(numberOr(order, "fees_amount", 0), reference, QStringLiteral("fees_amount"));
    const double shipping =
        sales::checkedOrderAmount(numberOr(order, "shipping_amount", 0), reference, QStringLiteral("shipping_amount"));
    sale.date = date;
    sale.total = hasTotal ? total : (sums.net + sums.vat + sums.exempt).amount();
    if (!hasTotal) sales::checkedOrderAmount(sale.total, reference, QStringLiteral("total_amount"));
    const QJsonValue buyer = order.value(QLatin1String("buyer_nickname"));
    if (!buyer.isUndefined() && !buyer.isNull()) sale.clientName = sync::jsonTextForm(buyer);
    sale.paymentMethod = kMarketplacePaymentMethod;
    sale.netAmount = sums.net.amount();
    sale.vatAmount = sums.vat.amount();
    sale.exemptAmount = sums.exempt.amount();
    sale.marketplaceOrderId = reference;
    // Zero fees, like zero shipping below, leave the field unset instead of storing 0.
    if (fees > 0) sale.marketplaceCommission = fees;
    sale.shippingProvider = kMarketplaceShippingProvider;
    if (shipping > 0) sale.shippingCost = shipping;
    // The sale starts as a non-fiscal "X" receipt; importMarketplaceOrders asks for the invoice
    // later, after the report.
    sale.invoiceLetter = QStringLiteral("X");
    sale.isFiscal = false;
    sale.isSynced = false;
    sale.lastUpdated = now;
    sale.balanceExemptAmount();

    std::optional<data::Sale> stored =
        sales_->commitImportedSale(std::move(sale), stock, inventory::reasons::marketplaceSale, QStringLiteral("venta meli"));
    return stored;
}

QCoro::Task<ShipmentSyncCounts> MarketplaceOrders::syncShipmentsIntoSales() {
    const std::shared_ptr<MarketplaceClient> client = makeClient_();
    const QJsonObject reply = co_await client->fetchMeliShipments(true);
    if (reply.value(QLatin1String("success")) != QJsonValue(true)) {
        const QString error = textOf(reply, "error");
        throw AppError(error.isEmpty() ? kShipmentsNotFetchedText : error);
    }
    store::Database& db = sales_->database();
    ShipmentSyncCounts counts;
    for (const QJsonValue& element : reply.value(QLatin1String("shipments")).toArray()) {
        const QJsonObject shipment = element.toObject();
        const int64_t orderNumber = int64_t(numberOr(shipment, "meli_order_id", 0));
        const int64_t shipmentNumber = int64_t(numberOr(shipment, "meli_shipment_id", 0));
        // A missing id reads as 0 and lands here, counted together with shipments whose order has
        // no sale.
        if (orderNumber < 1 || shipmentNumber < 1) {
            ++counts.noSale;
            continue;
        }
        std::optional<data::Sale> sale = data::saleByMarketplaceOrderId(
            data::sales(db).query(), kMarketplaceReferencePrefix + QString::number(orderNumber)).findFirst();
        if (!sale) {
            ++counts.noSale;
            continue;
        }
        const QString state = shippingStatusFor(textOf(shipment, "status"));
        const QString tracking = textOf(shipment, "tracking_number");
        const double cost = numberOr(shipment, "shipping_cost", 0);
        // Each field is compared before it is assigned, so a shipment seen again with the same
        // data causes no write.
        bool changed = false;
        if (sale->shippingProvider != kMarketplaceShippingProvider) {
            sale->shippingProvider = kMarketplaceShippingProvider;
            changed = true;
        }
        // An empty tracking number, or a cost of 0 below, never erases a value the sale already
        // has.
        if (!tracking.isEmpty() && sale->trackingNumber != tracking) {
            sale->trackingNumber = tracking;
            changed = true;
        }
        if (sale->shippingStatus != state) {
            sale->shippingStatus = state;
            changed = true;
        }
        if (cost > 0 && sale->shippingCost.value_or(0) != cost) {
            sale->shippingCost = cost;
            changed = true;
        }
        if (!changed) continue;
        sale->isSynced = false;
        sale->lastUpdated = sales_->clock().now();
        // Each sale has its own write, so an unreadable shipment further on does not undo the ones
        // before it.
        db.write([&] { data::sales(db).put(*sale); });
        ++counts.updated;
    }
    co_return counts;
}

}  // namespace bk::marketplace
