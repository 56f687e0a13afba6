// Imported orders as sales: the web store's orders, the shared write of
// every imported order and its fiscal invoice.

#include <QDebug>
#include <QJsonValue>

#include "data/business_profile.h"
#include "sales/sale_amounts.h"
#include "data/product.h"
#include "inventory/stock_movement_recorder.h"
#include "inventory/stock_reasons.h"
#include "invoicing/voucher_classes.h"
#include "sales/service/sales_service.h"
#include "sync/wire_json.h"
#include "platform/system/log_categories.h"

namespace bk::sales {

namespace {

// Only a missing or null value takes the fallback. A number sent as text, such as "3", is not
// converted: it throws, so a malformed order stops instead of being stored with a guessed quantity
// or price.
double numberOr(const QJsonObject& line, const char* key, double fallback) {
    const QJsonValue value = line.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull()) return fallback;
    if (!value.isDouble()) throw AppError(QStringLiteral("El pedido trae un valor que no es un número en \"%1\".")
                                              .arg(QLatin1String(key)));
    return value.toDouble();
}

}  // namespace

// Turns the order's lines into a sale with its VAT sums and a list of stock to take, all in
// memory; the database is written only in commitWebOrderSale. An empty result means the reference
// is already stored, whether found here or during the write.
QCoro::Task<std::optional<data::Sale>> SalesService::createWebOrderSale(std::vector<QJsonObject> lines,
                                                                        double shippingCost, double total,
                                                                        Instant date, QString customerName,
                                                                        QString reference) {
    const std::shared_ptr<SalesService> keepAlive = weak_from_this().lock();
    if (!hasPermission_(QStringLiteral("billing.blank"))) throw ImportPermissionError(kBlankReceiptDeniedText);
    // Spares the work for an order already imported. It does not settle the matter, since
    // commitImportedSale looks again inside its write.
    if (data::saleByMarketplaceOrderId(data::sales(db_).query(), reference).findFirst()) co_return std::nullopt;

    // These two calls serve as checks alone: their results are dropped and the sale takes both
    // amounts as they were passed.
    checkedOrderAmount(total, reference, QStringLiteral("total"));
    checkedOrderAmount(shippingCost, reference, QStringLiteral("shipping_cost"));
    const Instant now = clock_.now();
    SaleSums sums;
    ImportedStock stock;
    data::Sale sale;
    for (const QJsonObject& line : lines) {
        const QString productSyncId = sync::jsonTextForm(line.value(QLatin1String("product_sync_id")));
        const QJsonValue nameValue = line.value(QLatin1String("name"));
        const double quantity = checkedOrderQuantity(numberOr(line, "quantity", 1), reference);
        const double price = checkedOrderAmount(numberOr(line, "price", 0), reference, QStringLiteral("price"));
        std::optional<data::Product> product;
        // A line with no product id, or whose product is not found here, still becomes a sale
        // line: it goes by the order's name, takes 21.0 as its VAT rate and moves no stock.
        if (!line.value(QLatin1String("product_sync_id")).isUndefined() && !productSyncId.isEmpty())
            product = data::productWithSyncId(data::products(db_).query(), productSyncId).findFirst();
        const QString name = product ? product->name
                             : nameValue.isUndefined() || nameValue.isNull() ? QStringLiteral("Producto")
                                                                             : sync::jsonTextForm(nameValue);
        const QJsonValue skuValue = line.value(QLatin1String("sku"));
        const QString sku = skuValue.isUndefined() || skuValue.isNull() ? QString() : sync::jsonTextForm(skuValue);
        const data::ProductVariant* variant = product ? importedLineVariant(*product, sku, reference) : nullptr;
        data::SaleItem item = importedSaleLine(product ? std::optional<int64_t>(product->id) : std::nullopt, name,
                                               price, quantity, product ? product->vatRate : 21.0, sums, now);
        setImportedLineVariant(item, variant);
        // The position is read before the push, so the first line gets 0 and the second 1; moving
        // this below the push would shift the ids.
        item.syncId = importedLineSyncId(reference, int(sale.items.size()));
        sale.items.push_back(std::move(item));
        if (product) addImportedStock(stock, product->id, quantity, variant);
    }
    sale.date = date;
    // The total is the order's own figure, not a sum of the lines; the net, VAT and exempt parts
    // come from the lines.
    sale.total = total;
    sale.clientName = customerName.isEmpty() ? std::nullopt : std::optional<QString>(customerName);
    sale.paymentMethod = kWebStorePaymentMethod;
    sale.netAmount = sums.net.amount();
    sale.vatAmount = sums.vat.amount();
    sale.exemptAmount = sums.exempt.amount();
    sale.marketplaceOrderId = reference;
    if (shippingCost > 0) {
        sale.shippingProvider = kWebStoreShippingProvider;
        sale.shippingCost = shippingCost;
    }
    sale.invoiceLetter = QStringLiteral("X");
    sale.isFiscal = false;
    sale.isSynced = false;
    sale.lastUpdated = now;
    // Takes no arguments and works from the sale itself, so the total and the three parts must be
    // set before it.
    sale.balanceExemptAmount();

    // The sale is passed by copy, so the sync id and receipt number set during the write exist
    // only in the returned one.
    std::optional<data::Sale> stored = commitWebOrderSale(sale, stock);
    if (!stored) co_return std::nullopt;
    // The invoice waits for the store service to accept this terminal's
    // confirmation: another terminal may hold the same order.
    co_return stored;
}

std::optional<data::Sale> SalesService::commitWebOrderSale(data::Sale sale, const ImportedStock& stock) {
    return commitImportedSale(std::move(sale), stock, inventory::reasons::webStoreSale, QStringLiteral("venta tienda web"));
}

// Looks up the reference, stores the sale and moves its stock in a single write, so the duplicate
// check and the put cannot be split by another import. Returns nothing when the order was already
// there. The sale is this function's own copy, which the lambda changes and the caller gets back.
std::optional<data::Sale> SalesService::commitImportedSale(data::Sale sale, const ImportedStock& stock,
                                                           const QString& reason, const QString& note) {
    const QString reference = sale.marketplaceOrderId.value_or(QString());
    sale.syncId = importedSaleSyncId(reference);
    bool known = false;
    db_.write({note}, [&] {
        // Another import may have stored the order meanwhile.
        if (data::saleByMarketplaceOrderId(data::sales(db_).query(), reference).findFirst()) {
            // The return below leaves just the lambda; this flag carries the outcome to the
            // function's end.
            known = true;
            return;
        }
        // A shop that charges no VAT keeps its receipts all net, as its books read them.
        if (const auto profile = data::businessProfiles(db_).query().findFirst();
            profile && shopChargesNoVat(profile->vatCondition))
            removeVat(sale);
        // The order carries the number of the counter that stores it.
        sync::stampReceiptNumber(db_, sale, terminal_());
        // The VAT change and the receipt number come before this put, as later changes to the sale
        // would not reach the record.
        data::sales(db_).put(sale);
        for (const ImportedUnits& units : stock) {
            // Read again inside the write, so the units come off the current record and not the
            // one seen while the order was built. If the product is gone, the sale stays and no
            // movement is recorded for it.
            std::optional<data::Product> product = data::products(db_).get(units.productId);
            if (!product) continue;
            inventory::MovementLinks links;
            // Removed since the order was read: the order waits, as one that
            // names no variant. A variant made again under that SKU is
            // another one, which the next import of the order finds.
            if (!moveSoldUnits(*product, units.variantId, units.variantSku, -units.quantity, links)) {
                // Run for the error it may raise about this SKU, its result being dropped; if it
                // returns, the throw below stops the write. The sale was already put by then, so
                // keeping the order waiting depends on the whole transaction being undone.
                importedLineVariant(*product, units.variantSku.value_or(QString()), reference);
                throw AppError(QStringLiteral("El pedido %1 trae \"%2\" con una variante que cambió mientras se "
                                              "guardaba: quedó en espera y se vuelve a tomar en el próximo intento.")
                                   .arg(reference, product->name));
            }
            links.originSaleSyncId = sale.syncId;
            // The variant is part of the key so that two variants of one product in an order get
            // separate movement ids. A product with id 17 and no sync id, sold in variant "v2",
            // gives "17/v2".
            QString key = product->syncId.value_or(QString::number(units.productId));
            if (units.variantId) key += QLatin1Char('/') + *units.variantId;
            links.syncId = importedMovementSyncId(reference, key);
            inventory::recordStockMovement(db_, -units.quantity, reason, *product, links, clock_);
        }
    });
    if (known) return std::nullopt;
    return sale;
}

// Works on a sale that is already stored and needs its id. With billing switched off, no
// permission or no valid letter it ends quietly, and a standard exception is logged instead of
// reaching the caller, so the sale stands without its invoice.
QCoro::Task<void> SalesService::invoiceImportedSale(data::Sale sale) {
    // Holds the service while the coroutine is suspended on the invoice; it is null if no
    // shared_ptr owns the service.
    const std::shared_ptr<SalesService> keepAlive = weak_from_this().lock();
    try {
        const std::optional<data::BusinessProfile> profile = data::businessProfiles(db_).query().findFirst();
        if (!profile || !profile->enableArcaBilling) co_return;
        if (!hasPermission_(QStringLiteral("billing.arca"))) co_return;
        // A final consumer without a document: the class the shop issues to one.
        const QString condition = QStringLiteral("CF");
        const QStringList letters = invoicing::validVoucherLetters(profile->vatCondition, condition, QString());
        if (letters.isEmpty()) co_return;
        const QString client =
            sale.clientName && !sale.clientName->isEmpty() ? *sale.clientName : QStringLiteral("Cliente");
        // Awaited inside the try, so a failure that arrives after the suspension is caught too.
        co_await issueFiscalInvoice(QString(), client, condition, letters.first(), sale.id);
    } catch (const std::exception& e) {
        qCWarning(lcPos).noquote() << QStringLiteral("ARCA (venta importada %1): %2")
                                  .arg(sale.marketplaceOrderId.value_or(QString()), errorText(e));
    }
}

}  // namespace bk::sales
