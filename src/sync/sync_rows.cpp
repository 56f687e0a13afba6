#include "sync/sync_rows.h"

#include <algorithm>

namespace bk::sync {

namespace {

bool hasSyncId(const std::optional<QString>& id) { return id && !id->isEmpty(); }

QString nameKey(const QString& name) { return name.trimmed().toLower(); }

void optionalTexts(JsonWriter& w, const std::optional<QStringList>& list) {
    if (!list) {
        w.null();
        return;
    }
    w.beginArray();
    for (const QString& t : *list) w.string(t);
    w.endArray();
}

// Always a list, empty when there are none, so that a peer can tell "no
// attributes" from a row of a terminal that sends none.
QString variantAttributesText(const data::Product& r) {
    JsonWriter w;
    w.beginArray();
    if (r.variantAttributes)
        for (const auto& a : *r.variantAttributes) {
            w.beginObject();
            w.key("name").string(a.name);
            w.key("values");
            optionalTexts(w, a.values);
            w.endObject();
        }
    w.endArray();
    return QString::fromUtf8(w.bytes());
}

}  // namespace

// A variant's `stock` is this terminal's figure; `base_stock` is the part of
// it its own movements do not explain (what it was created with), so that a
// terminal new to the variant starts from that and adds the movements it
// holds or pulls, without counting any of them twice.
QString SyncRowWriter::variantsText(const data::Product& r) {
    JsonWriter w;
    w.beginArray();
    if (r.variants && !r.variants->empty()) {
        const auto moved = r.id == store::autoIncrementId ? std::unordered_map<QString, double>{}
                                                          : lookups_.variantMovementSums(r.id);
        for (const auto& v : *r.variants) {
            const auto it = moved.find(v.sku);
            w.beginObject();
            w.key("sku").string(v.sku);
            w.key("name").string(v.name);
            w.key("attribute_pairs");
            optionalTexts(w, v.attributePairs);
            w.key("price").number(v.price);
            w.key("min_stock").number(v.minStock);
            w.key("stock").number(v.stock);
            w.key("base_stock").number(it == moved.end() ? v.stock : v.stock - it->second);
            w.endObject();
        }
    }
    w.endArray();
    return QString::fromUtf8(w.bytes());
}


// ------------------------------------------------------------------ lookups

SyncLookups::SyncLookups(store::Database& db) : db_(db) {}

void SyncLookups::markNewSyncIds(const QString& wireName, const std::vector<int64_t>& ids) {
    std::unordered_set<int64_t>* set = nullptr;
    if (wireName == wire::categories) set = &newCategories_;
    else if (wireName == wire::suppliers) set = &newSuppliers_;
    else if (wireName == wire::products) set = &newProducts_;
    else if (wireName == wire::sales) set = &newSales_;
    if (!set) return;
    set->insert(ids.begin(), ids.end());
    // Anything already read about them stands for the store after the change.
    for (int64_t id : ids) {
        if (wireName == wire::products) products_.erase(id);
        if (wireName == wire::sales) sales_.erase(id);
    }
    if (wireName == wire::categories) categories_.reset();
    if (wireName == wire::suppliers) suppliers_.reset();
}

std::optional<QString> SyncLookups::categorySyncId(const std::optional<QString>& name) {
    if (!name || name->trimmed().isEmpty()) return std::nullopt;
    if (!categories_) {
        categories_.emplace();
        static const store::Projection projection =
            store::Projection().only(data::TaxonomyItem::schema(), {"name", "normalized", "syncId"});
        const auto items =
            data::taxonomyItemTypeEquals(data::taxonomyItems(db_).query(), QStringLiteral("category")).findAll(projection);
        for (const auto& item : items) {
            if (!hasSyncId(item.syncId) || newCategories_.count(item.id)) continue;
            (*categories_)[nameKey(item.name)] = *item.syncId;
            (*categories_)[nameKey(item.normalized)] = *item.syncId;
        }
    }
    const auto it = categories_->find(nameKey(*name));
    if (it == categories_->end()) return std::nullopt;
    return it->second;
}

std::optional<QString> SyncLookups::supplierSyncId(const std::optional<QString>& name) {
    if (!name || name->trimmed().isEmpty()) return std::nullopt;
    if (!suppliers_) {
        suppliers_.emplace();
        static const store::Projection projection =
            store::Projection().only(data::Supplier::schema(), {"name", "syncId"});
        for (const auto& s : data::suppliers(db_).query().findAll(projection)) {
            if (!hasSyncId(s.syncId) || newSuppliers_.count(s.id)) continue;
            (*suppliers_)[nameKey(s.name)] = *s.syncId;
        }
    }
    const auto it = suppliers_->find(nameKey(*name));
    if (it == suppliers_->end()) return std::nullopt;
    return it->second;
}

template <class T, class Value, class Make>
void SyncLookups::prefetch(std::unordered_map<int64_t, Value>& cache, const std::vector<int64_t>& ids,
                           const store::Projection& projection, Make make) {
    std::vector<int64_t> missing;
    for (int64_t id : ids)
        if (!cache.count(id)) missing.push_back(id);
    std::sort(missing.begin(), missing.end());
    missing.erase(std::unique(missing.begin(), missing.end()), missing.end());
    if (missing.empty()) return;
    std::vector<std::optional<T>> found;
    {
        const store::detail::ProjectionScope scope(&projection);
        found = db_.collection<T>().getAll(missing);
    }
    for (size_t i = 0; i < missing.size(); ++i) cache[missing[i]] = found[i] ? make(*found[i]) : Value{};
}

void SyncLookups::prefetchProducts(const std::vector<int64_t>& ids) {
    static const store::Projection projection =
        store::Projection().only(data::Product::schema(), {"barcode", "syncId"});
    prefetch<data::Product>(products_, ids, projection, [](const data::Product& p) {
        return std::optional<ProductRef>(ProductRef{p.syncId, p.barcode});
    });
}

void SyncLookups::prefetchClients(const std::vector<int64_t>& ids) {
    static const store::Projection projection = store::Projection().only(data::Client::schema(), {"documentNumber"});
    prefetch<data::Client>(clients_, ids, projection,
                           [](const data::Client& c) { return std::optional<QString>(c.documentNumber); });
}

void SyncLookups::prefetchSales(const std::vector<int64_t>& ids) {
    static const store::Projection projection = store::Projection().only(data::Sale::schema(), {"syncId"});
    prefetch<data::Sale>(sales_, ids, projection, [](const data::Sale& s) {
        return hasSyncId(s.syncId) ? s.syncId : std::optional<QString>();
    });
}

std::optional<QString> SyncLookups::productSyncId(std::optional<int64_t> id) {
    if (!id) return std::nullopt;
    prefetchProducts({*id});
    const auto& ref = products_[*id];
    if (!ref || !hasSyncId(ref->syncId) || newProducts_.count(*id)) return std::nullopt;
    return ref->syncId;
}

std::optional<QString> SyncLookups::productBarcode(std::optional<int64_t> id) {
    if (!id) return std::nullopt;
    prefetchProducts({*id});
    const auto& ref = products_[*id];
    if (!ref) return std::nullopt;
    return ref->barcode;
}

std::optional<QString> SyncLookups::clientDocument(std::optional<int64_t> id) {
    if (!id) return std::nullopt;
    prefetchClients({*id});
    return clients_[*id];
}

std::optional<QString> SyncLookups::saleSyncId(std::optional<int64_t> id) {
    if (!id || newSales_.count(*id)) return std::nullopt;
    prefetchSales({*id});
    return sales_[*id];
}

std::optional<QString> SyncLookups::currentSaleSyncId(int64_t id) {
    prefetchSales({id});
    return sales_[id];
}

std::optional<QString> SyncLookups::providerSyncId(int64_t id) {
    static const store::Projection projection =
        store::Projection().only(data::LogisticsProvider::schema(), {"syncId"});
    prefetch<data::LogisticsProvider>(providers_, {id}, projection, [](const data::LogisticsProvider& p) {
        return hasSyncId(p.syncId) ? p.syncId : std::optional<QString>();
    });
    return providers_[id];
}

std::unordered_map<QString, double> SyncLookups::variantMovementSums(int64_t productId) {
    static const store::Projection projection =
        store::Projection().only(data::StockMovement::schema(), {"quantityChange", "variantSku", "isDeleted"});
    std::unordered_map<QString, double> sums;
    const auto moves = data::stockMovements(db_).whereIndexEqualTo(QStringLiteral("productId"), productId).findAll(projection);
    for (const auto& m : moves)
        if (!m.isDeleted && m.variantSku && !m.variantSku->isEmpty()) sums[*m.variantSku] += m.quantityChange;
    return sums;
}

// ------------------------------------------------------------------ rows

SyncRowWriter::SyncRowWriter(SyncLookups& lookups, QString machineId)
    : lookups_(lookups), machineId_(std::move(machineId)) {}

void SyncRowWriter::category(JsonWriter& w, const data::TaxonomyItem& r) {
    w.beginObject();
    w.key("local_id").string(r.syncId);
    w.key("name").string(r.name);
    w.key("color").null();
    w.key("icon").null();
    w.key("is_deleted").flag(r.isDeleted);
    w.key("updated_at").dateTime(r.lastUpdated);
    w.endObject();
}

void SyncRowWriter::supplier(JsonWriter& w, const data::Supplier& r) {
    w.beginObject();
    w.key("local_id").string(r.syncId);
    w.key("name").string(r.name);
    w.key("contact_info").string(r.phone);
    w.key("is_deleted").flag(r.isDeleted);
    w.key("updated_at").dateTime(r.lastUpdated);
    w.endObject();
}

void SyncRowWriter::product(JsonWriter& w, const data::Product& r) {
    w.beginObject();
    w.key("local_id").string(r.syncId);
    w.key("barcode").string(r.barcode);
    w.key("name").string(r.name);
    w.key("description").string(r.description ? r.description : r.shortDescription);
    w.key("cost_price").numberOrZero(r.costPrice);
    w.key("sale_price").number(r.price);
    w.key("stock_quantity").number(r.stock);
    w.key("min_stock").numberOrZero(r.minStock);
    w.key("category_local_id").string(lookups_.categorySyncId(r.category));
    w.key("supplier_local_id").string(lookups_.supplierSyncId(r.supplierName));
    w.key("has_variants").flag(r.hasVariants);
    w.key("variant_attributes").string(variantAttributesText(r));
    w.key("variants").string(variantsText(r));
    w.key("is_deleted").flag(r.isDeleted);
    // The stock travels as movements; the row is as new as its catalogue.
    w.key("updated_at").dateTime(r.catalogChangedAt());
    w.endObject();
}

void SyncRowWriter::client(JsonWriter& w, const data::Client& r) {
    w.beginObject();
    w.key("local_id").string(r.syncId);
    w.key("document_number").string(r.documentNumber);
    w.key("name").string(r.name);
    w.key("address").string(r.address);
    w.key("zone").string(r.zone);
    w.key("phone").string(r.phone);
    w.key("email").string(r.email);
    w.key("account_type").string(r.accountType);
    w.key("default_invoice_type").string(r.defaultInvoiceType);
    w.key("balance").number(r.balance);
    w.key("is_deleted").flag(r.isDeleted);
    w.key("updated_at").dateTime(r.lastUpdated);
    w.endObject();
}

void SyncRowWriter::paymentRecord(JsonWriter& w, const data::PaymentRecord& r) {
    w.beginObject();
    w.key("local_id").string(r.syncId);
    w.key("client_document").string(lookups_.clientDocument(r.clientId));
    w.key("date").dateTime(r.date);
    w.key("amount").number(r.amount);
    w.key("terminal_id").string(r.terminalId ? *r.terminalId : machineId_);
    w.key("is_deleted").flag(r.isDeleted);
    w.key("updated_at").dateTime(r.lastUpdated);
    w.endObject();
}

void SyncRowWriter::sale(JsonWriter& w, const data::Sale& r) {
    w.beginObject();
    w.key("local_id").string(r.syncId);
    w.key("total_amount").number(r.total);
    w.key("payment_method").string(r.paymentMethod);
    w.key("sale_date").dateTime(r.date);
    w.key("seller_id").integer(r.sellerId);
    w.key("seller_name").string(r.sellerName);
    w.key("client_document").string(r.clientDocument ? r.clientDocument : lookups_.clientDocument(r.clientId));
    w.key("client_name").string(r.clientName);
    w.key("client_vat_condition").string(r.clientVatCondition);
    w.key("is_fiscal").flag(r.isFiscal);
    w.key("invoice_letter").string(r.invoiceLetter);
    w.key("invoice_type").integer(r.invoiceType);
    w.key("point_of_sale").integer(r.pointOfSale);
    w.key("invoice_number").integer(r.invoiceNumber);
    w.key("cae").string(r.cae);
    w.key("cae_void_date").dateTime(r.caeVoidDate);
    w.key("qr_data_url").string(r.qrDataUrl);
    w.key("net_amount").number(r.netAmount);
    w.key("vat_amount").number(r.vatAmount);
    w.key("exempt_amount").number(r.exemptAmount);
    w.key("total_discount").number(r.totalDiscount);
    w.key("applied_promo_names").string(jsonTextOfStrings(r.appliedPromoNames));
    w.key("applied_voucher_codes").string(jsonTextOfStrings(r.appliedVoucherCodes));
    w.key("applied_vouchers_amount").number(r.appliedVouchersAmount);
    w.key("is_returned").flag(r.isReturned);
    w.key("has_partial_return").flag(r.hasPartialReturn);
    w.key("returned_on_account_amount").number(r.returnedOnAccountAmount);
    w.key("marketplace_order_id").string(r.marketplaceOrderId);
    w.key("shipping_provider").string(r.shippingProvider);
    w.key("delivery_note").string(r.deliveryNote);
    w.key("delivery_reminder_date").dateTime(r.deliveryReminderDate);
    w.key("delivery_reminder_notes").string(r.deliveryReminderNotes);
    w.key("tracking_number").string(r.trackingNumber);
    w.key("shipping_status").string(r.shippingStatus);
    w.key("shipping_cost").number(r.shippingCost);
    w.key("marketplace_commission").number(r.marketplaceCommission);
    w.key("terminal_id").string(r.terminalId ? *r.terminalId : machineId_);
    w.key("counter_number").integer(r.counterNumber);
    w.key("counter_sequence").integer(r.counterSequence);
    w.key("is_cash_on_delivery").flag(r.isCashOnDelivery);
    w.key("is_deleted").flag(r.isDeleted);
    w.key("updated_at").dateTime(r.lastUpdated);
    w.endObject();
}

void SyncRowWriter::saleItem(JsonWriter& w, const data::SaleItem& r, const std::optional<QString>& saleSyncId) {
    w.beginObject();
    w.key("local_id").string(r.syncId);
    w.key("sale_local_id").string(saleSyncId);
    w.key("product_local_id").string(lookups_.productSyncId(r.productId));
    w.key("product_barcode").string(lookups_.productBarcode(r.productId));
    w.key("product_name").string(r.productName);
    w.key("quantity").number(r.quantity);
    w.key("unit_price").number(r.unitPrice);
    w.key("subtotal").number(r.subtotal);
    w.key("discount_amount").number(r.discountAmount);
    w.key("is_bonus").flag(r.isBonus);
    w.key("promotion_name").string(r.promotionName);
    w.key("vat_rate").number(r.vatRate);
    w.key("net_amount").number(r.netAmount);
    w.key("vat_amount").number(r.vatAmount);
    w.key("returned_quantity").number(r.returnedQuantity);
    w.key("cancelled_quantity").number(r.cancelledQuantity);
    w.key("is_deleted").flag(r.isDeleted);
    w.key("updated_at").dateTime(r.lastUpdated);
    w.endObject();
}

void SyncRowWriter::voucher(JsonWriter& w, const data::Voucher& r) {
    w.beginObject();
    w.key("local_id").string(r.syncId);
    w.key("code").string(r.code);
    w.key("amount").number(r.amount);
    w.key("remaining_amount").number(r.remainingAmount);
    w.key("issue_date").dateTime(r.issueDate);
    w.key("expiry_date").dateTime(r.expiryDate);
    w.key("is_used").flag(r.isUsed);
    w.key("used_date").dateTime(r.usedDate);
    w.key("client_document").string(lookups_.clientDocument(r.clientId));
    w.key("client_name").string(r.clientName);
    w.key("origin_sale_sync_id").string(lookups_.saleSyncId(r.saleIdOrigin));
    // A voucher always travels as live; peers take no deletion from it.
    w.key("is_deleted").flag(false);
    w.key("updated_at").dateTime(r.lastUpdated);
    w.endObject();
}

void SyncRowWriter::quote(JsonWriter& w, const data::Quote& r) {
    JsonWriter items;
    items.beginArray();
    for (const data::QuoteItem& item : r.items) {
        items.beginObject();
        items.key("product_barcode").string(lookups_.productBarcode(item.productId));
        items.key("product_name").string(item.productName);
        items.key("unit_price").number(item.unitPrice);
        items.key("quantity").number(item.quantity);
        items.key("subtotal").number(item.subtotal);
        items.endObject();
    }
    items.endArray();

    w.beginObject();
    w.key("local_id").string(r.syncId);
    w.key("date").dateTime(r.date);
    w.key("total").number(r.total);
    w.key("client_document").string(lookups_.clientDocument(r.clientId));
    w.key("client_name").string(r.clientName);
    w.key("notes").string(r.notes);
    w.key("is_converted_to_sale").flag(r.isConvertedToSale);
    w.key("items_json").string(QString::fromUtf8(items.bytes()));
    w.key("is_deleted").flag(r.isDeleted);
    w.key("updated_at").dateTime(r.lastUpdated);
    w.endObject();
}

namespace {

// The barcodes of the known products among `ids`, in list order.
template <class Lookup>
std::optional<QString> barcodesText(const std::optional<std::vector<int64_t>>& ids, Lookup& lookups) {
    if (!ids) return std::nullopt;
    lookups.prefetchProducts(*ids);
    QStringList barcodes;
    for (int64_t id : *ids)
        if (const auto barcode = lookups.productBarcode(id)) barcodes << *barcode;
    return jsonTextOfStrings(barcodes);
}

}  // namespace

void SyncRowWriter::promotion(JsonWriter& w, const data::Promotion& r) {
    w.beginObject();
    w.key("local_id").string(r.syncId);
    w.key("name").string(r.name);
    w.key("description").string(r.description);
    w.key("type").string(r.type);
    w.key("is_active").flag(r.isActive);
    w.key("starts_at").dateTime(r.startsAt);
    w.key("ends_at").dateTime(r.endsAt);
    w.key("applicable_price_tier").string(r.applicablePriceTier);
    w.key("trigger_qty").number(r.triggerQty);
    w.key("pay_qty").number(r.payQty);
    w.key("min_qty").number(r.minQty);
    w.key("discount_percent").number(r.discountPercent);
    w.key("fixed_unit_price").number(r.fixedUnitPrice);
    w.key("bonus_product_barcode").string(lookups_.productBarcode(r.bonusProductId));
    w.key("bonus_product_name").string(r.bonusProductName);
    w.key("bonus_qty").number(r.bonusQty);
    w.key("bonus_variant_sku").string(r.bonusVariantSku);
    w.key("bonus_is_service").flag(r.bonusIsService);
    w.key("combo_product_barcodes").string(barcodesText(r.comboProductIds, lookups_));
    w.key("applicable_product_barcodes").string(barcodesText(r.applicableProductIds, lookups_));
    w.key("applicable_categories").string(jsonTextOfStrings(r.applicableCategories));
    w.key("applicable_brands").string(jsonTextOfStrings(r.applicableBrands));
    w.key("is_accumulable").flag(r.isAccumulable);
    w.key("is_deleted").flag(r.isDeleted);
    w.key("updated_at").dateTime(r.lastUpdated);
    w.endObject();
}

void SyncRowWriter::stockMovement(JsonWriter& w, const data::StockMovement& r) {
    w.beginObject();
    w.key("local_id").string(r.syncId);
    w.key("product_sync_id").string(r.productSyncId ? r.productSyncId : lookups_.productSyncId(r.productId));
    w.key("product_barcode").string(lookups_.productBarcode(r.productId));
    w.key("product_name").string(r.productName);
    w.key("quantity_change").number(r.quantityChange);
    w.key("resulting_stock").number(r.resultingStock);
    w.key("description").string(r.description);
    w.key("date").dateTime(r.date);
    w.key("origin_sale_sync_id").string(r.originSaleSyncId);
    w.key("source_machine_id").string(r.sourceMachineId ? *r.sourceMachineId : machineId_);
    w.key("variant_sku").string(r.variantSku);
    w.key("is_deleted").flag(r.isDeleted);
    w.key("updated_at").dateTime(r.lastUpdated);
    w.endObject();
}

void SyncRowWriter::logisticsProvider(JsonWriter& w, const data::LogisticsProvider& r) {
    w.beginObject();
    w.key("local_id").string(r.syncId);
    w.key("name").string(r.name);
    w.key("type").string(r.type);
    w.key("phone").string(r.phone);
    w.key("vehicle_details").string(r.vehicleDetails);
    w.key("balance").number(r.balance);
    w.key("payment_type").string(r.paymentType);
    w.key("payment_rate").number(r.paymentRate);
    w.key("created_at").dateTime(r.createdAt);
    w.key("is_deleted").flag(r.isDeleted);
    w.key("updated_at").dateTime(r.lastUpdated);
    w.endObject();
}

void SyncRowWriter::deliveryRoute(JsonWriter& w, const data::DeliveryRoute& r) {
    w.beginObject();
    w.key("local_id").string(r.syncId);
    w.key("date").dateTime(r.date);
    w.key("driver_name").string(r.driverName);
    w.key("driver_id").integer(r.driverId);
    w.key("zone").string(r.zone);
    w.key("status").string(r.status);
    w.key("sale_ids").beginArray();
    for (int64_t id : r.saleIds) w.integer(id);
    w.endArray();
    w.key("total_fiscal").numberOrZero(r.totalFiscal);
    w.key("total_non_fiscal").numberOrZero(r.totalNonFiscal);
    w.key("started_at").dateTime(r.startedAt);
    w.key("completed_at").dateTime(r.completedAt);
    w.key("calculated_cost").numberOrZero(r.calculatedCost);
    w.key("is_deleted").flag(r.isDeleted);
    w.key("updated_at").dateTime(r.lastUpdated);
    // Sale ids mean nothing on another terminal; the sales' sync ids do.
    lookups_.prefetchSales(r.saleIds);
    w.key("sale_local_ids").beginArray();
    for (int64_t id : r.saleIds) w.string(lookups_.currentSaleSyncId(id));
    w.endArray();
    w.endObject();
}

void SyncRowWriter::logisticsPayment(JsonWriter& w, const data::LogisticsPayment& r) {
    w.beginObject();
    w.key("local_id").string(r.syncId);
    w.key("provider_id").integer(r.logisticsProviderId);
    w.key("date").dateTime(r.date);
    w.key("amount").number(r.amount);
    w.key("notes").string(r.description);
    w.key("is_deleted").flag(r.isDeleted);
    w.key("updated_at").dateTime(r.lastUpdated);
    // The provider id means nothing on another terminal; its sync id does.
    w.key("provider_local_id").string(lookups_.providerSyncId(r.logisticsProviderId));
    w.endObject();
}

}  // namespace bk::sync
