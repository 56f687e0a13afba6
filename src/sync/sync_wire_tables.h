#pragma once

// The wire table of every synchronised record: each key of its row once, in
// the order the row carries them, with how the push writes it and how the
// pull reads it (sync_wire_fields.h). The row writer (sync_rows.cpp) and the
// pull's merges (sync_pull*.cpp) name keys only through these entries.
//
// Keys on purpose on one side only are marked: written for peers and not read
// here (WireRead::No), and those the merge reads itself (WireRead::Merge):
// references by sync id, barcode or document, second keys, guards, and the
// local-id keys read only from peers that send no sync-id key beside them.

#include <array>

#include "sync/sync_rows.h"
#include "sync/sync_wire_fields.h"

namespace bk::sync {

// Row texts that hold lists of objects, written in sync_rows.cpp.
QString productVariantsText(WireContext& c, const data::Product& r);
QString productAttributesText(WireContext& c, const data::Product& r);
QString quoteItemsText(WireContext& c, const data::Quote& r);
// The barcodes of the known products among `ids`, in list order.
std::optional<QString> productBarcodesText(WireContext& c, const std::optional<std::vector<int64_t>>& ids);

namespace fields {

using enum WireType;
using enum WireRead;

// Keys every row has.
inline constexpr char kLocalId[] = "local_id";
inline constexpr char kIsDeleted[] = "is_deleted";
inline constexpr char kUpdatedAt[] = "updated_at";
// The terminal a row comes from: its texts are bounded where they enter.
inline constexpr int kTerminalChars = 64;

template <class R>
inline constexpr WireField<R> localId = merged<Text, &R::syncId>(kLocalId);
template <class R>
inline constexpr WireField<R> isDeleted = merged<Flag, &R::isDeleted>(kIsDeleted);
template <class R>
inline constexpr WireField<R> updatedAt = merged<DateTime, &R::lastUpdated>(kUpdatedAt);

namespace category {
using R = data::TaxonomyItem;
// Blank names do not overwrite one.
inline constexpr auto name = merged<Text, &R::name>("name");
// Peers keep these; this program has neither.
inline constexpr auto color = computed<R>("color", Null, [](WireContext&, JsonWriter& w, const R&) { w.null(); }, No);
inline constexpr auto icon = computed<R>("icon", Null, [](WireContext&, JsonWriter& w, const R&) { w.null(); }, No);
inline constexpr std::array row{&localId<R>, &name, &color, &icon, &isDeleted<R>, &updatedAt<R>};
}  // namespace category

namespace supplier {
using R = data::Supplier;
inline constexpr auto name = plain<Text, &R::name, Keep>("name");
inline constexpr auto contactInfo = plain<Text, &R::phone>("contact_info");
// Its CUIT, unique here too: read by the merge. A number that is only the
// supplier's own sync id (what older pulls stored) is no number and travels
// as null; rows of counters that send no such key carry none.
inline constexpr int kDocumentChars = 64;
inline constexpr auto documentNumber = bounded(
    computed<R>("document_number", Text,
                [](WireContext&, JsonWriter& w, const R& r) {
                    const bool none = r.documentNumber.trimmed().isEmpty() || r.documentNumber == r.syncId;
                    w.string(none ? std::nullopt : std::optional<QString>(r.documentNumber));
                }),
    kDocumentChars);
inline constexpr std::array row{&localId<R>, &name, &contactInfo, &documentNumber, &isDeleted<R>, &updatedAt<R>};
}  // namespace supplier

// The lists inside a product row's `variants` and `variant_attributes`.
namespace variant {
using R = data::ProductVariant;
inline constexpr auto sku = merged<Text, &R::sku>("sku");
inline constexpr auto name = merged<Text, &R::name>("name");
inline constexpr auto attributePairs = merged<Array, &R::attributePairs>("attribute_pairs");
inline constexpr auto price = merged<Number, &R::price>("price");
inline constexpr auto minStock = merged<Number, &R::minStock>("min_stock");
// This terminal's figure; a terminal new to the variant starts from base_stock.
inline constexpr auto stock = merged<Number, &R::stock>("stock");
// Written by the product's row writer, which knows the variant's movements.
inline constexpr auto baseStock = computed<R>("base_stock", Number, nullptr);
// The variant's identity; rows from counters not yet upgraded carry none
// and their variants are matched by SKU.
inline constexpr auto localId = computed<R>(
    kLocalId, Text, [](WireContext&, JsonWriter& w, const R& r) { w.string(data::variantIdentity(r)); });
inline constexpr std::array row{&sku, &name, &attributePairs, &price, &minStock, &stock, &baseStock, &localId};
}  // namespace variant

namespace attribute {
using R = data::ProductAttributeDefinition;
inline constexpr auto name = merged<Text, &R::name>("name");
inline constexpr auto values = merged<Array, &R::values>("values");
inline constexpr std::array row{&name, &values};
}  // namespace attribute

namespace product {
using R = data::Product;
inline constexpr auto barcode = merged<Text, &R::barcode>("barcode");
inline constexpr auto name = plain<Text, &R::name, Keep>("name");
inline constexpr auto description = readsInto<Text, &R::description, Keep>(computed<R>(
    "description", Text,
    [](WireContext&, JsonWriter& w, const R& r) { w.string(r.description ? r.description : r.shortDescription); }));
inline constexpr auto costPrice = plain<NumberOrZero, &R::costPrice, Keep>("cost_price");
inline constexpr auto salePrice = plain<Number, &R::price, Keep>("sale_price");
// Settles the opening stock of a product the pull creates, nothing after.
inline constexpr auto stockQuantity = merged<Number, &R::stock>("stock_quantity");
inline constexpr auto minStock = plain<NumberOrZero, &R::minStock, Keep>("min_stock");
inline constexpr auto categoryLocalId = computed<R>(
    "category_local_id", Text,
    [](WireContext& c, JsonWriter& w, const R& r) { w.string(c.lookups.categorySyncId(r.category)); });
inline constexpr auto supplierLocalId = computed<R>(
    "supplier_local_id", Text,
    [](WireContext& c, JsonWriter& w, const R& r) { w.string(c.lookups.supplierSyncId(r.supplierName)); });
inline constexpr auto hasVariants = merged<Flag, &R::hasVariants>("has_variants");
inline constexpr auto variantAttributes = computed<R>(
    "variant_attributes", JsonText,
    [](WireContext& c, JsonWriter& w, const R& r) { w.string(productAttributesText(c, r)); });
inline constexpr auto variants = computed<R>(
    "variants", JsonText, [](WireContext& c, JsonWriter& w, const R& r) { w.string(productVariantsText(c, r)); });
// The variants removed from it: a removal travels, an absence does not.
inline constexpr auto removedVariantIds = computed<R>(
    "removed_variant_ids", JsonText,
    [](WireContext&, JsonWriter& w, const R& r) {
        w.string(r.removedVariantIds && !r.removedVariantIds->isEmpty() ? jsonTextOfStrings(r.removedVariantIds)
                                                                        : std::nullopt);
    });
// The stock travels as movements; the row is as new as its catalogue.
inline constexpr auto updated = computed<R>(
    kUpdatedAt, DateTime, [](WireContext&, JsonWriter& w, const R& r) { w.dateTime(r.catalogChangedAt()); });
inline constexpr std::array row{
    &localId<R>, &barcode, &name, &description, &costPrice, &salePrice, &stockQuantity, &minStock, &categoryLocalId,
    &supplierLocalId, &hasVariants, &variantAttributes, &variants, &isDeleted<R>, &updated, &removedVariantIds};
}  // namespace product

namespace client {
using R = data::Client;
// Trimmed; a row without one is left out.
inline constexpr auto documentNumber = merged<Text, &R::documentNumber>("document_number");
inline constexpr auto name = plain<Text, &R::name, Keep>("name");
inline constexpr auto address = plain<Text, &R::address>("address");
inline constexpr auto zone = plain<Text, &R::zone>("zone");
inline constexpr auto phone = plain<Text, &R::phone>("phone");
inline constexpr auto email = plain<Text, &R::email>("email");
inline constexpr auto accountType = plain<Text, &R::accountType, Keep>("account_type");
inline constexpr auto defaultInvoiceType = plain<Text, &R::defaultInvoiceType, Keep>("default_invoice_type");
// This terminal's debt follows the movements it pulls; another's figure
// only starts a client this terminal did not know.
inline constexpr auto balance = plain<Number, &R::balance, OnCreate>("balance");
inline constexpr std::array row{
    &localId<R>, &documentNumber, &name, &address, &zone, &phone, &email, &accountType, &defaultInvoiceType,
    &balance, &isDeleted<R>, &updatedAt<R>};
}  // namespace client

namespace payment {
using R = data::PaymentRecord;
inline constexpr auto clientDocument = computed<R>(
    "client_document", Text,
    [](WireContext& c, JsonWriter& w, const R& r) { w.string(c.lookups.clientDocument(r.clientId)); });
inline constexpr auto date = plain<DateTime, &R::date, Keep>("date");
inline constexpr auto amount = merged<Number, &R::amount>("amount");
inline constexpr auto terminalId = bounded(computed<R>("terminal_id", Text,
                                                       [](WireContext& c, JsonWriter& w, const R& r) {
                                                           w.string(r.terminalId ? *r.terminalId : c.machineId);
                                                       }),
                                           kTerminalChars);
// The installation that took it, which a change of identity or an edit on
// another counter leaves as it was; one taken before installations were
// named travels naming none.
inline constexpr auto sourceMachineId = bounded(computed<R>("source_machine_id", Text,
                                                            [](WireContext&, JsonWriter& w, const R& r) {
                                                                if (r.sourceMachineId) w.string(*r.sourceMachineId);
                                                                else w.null();
                                                            }),
                                                kTerminalChars);
inline constexpr std::array row{
    &localId<R>, &clientDocument, &date, &amount, &terminalId, &sourceMachineId, &isDeleted<R>, &updatedAt<R>};
}  // namespace payment

namespace sale {
using R = data::Sale;
inline constexpr auto totalAmount = plain<Number, &R::total, Keep>("total_amount");
inline constexpr auto paymentMethod = plain<Text, &R::paymentMethod, Keep>("payment_method");
inline constexpr auto saleDate = plain<DateTime, &R::date, Keep>("sale_date");
// The sending terminal's user id.
inline constexpr auto sellerId = plain<Integer, &R::sellerId>("seller_id");
inline constexpr auto sellerName = plain<Text, &R::sellerName>("seller_name");
// Kept as it is, and the client found by it.
inline constexpr auto clientDocument = readsInto<Text, &R::clientDocument, Keep>(
    computed<R>("client_document", Text, [](WireContext& c, JsonWriter& w, const R& r) {
        w.string(r.clientDocument ? r.clientDocument : c.lookups.clientDocument(r.clientId));
    }));
inline constexpr auto clientName = plain<Text, &R::clientName, Keep>("client_name");
inline constexpr auto clientVatCondition = plain<Text, &R::clientVatCondition, Keep>("client_vat_condition");
inline constexpr auto isFiscal = plain<Flag, &R::isFiscal>("is_fiscal");
inline constexpr auto invoiceLetter = plain<Text, &R::invoiceLetter, Keep>("invoice_letter");
inline constexpr auto invoiceType = plain<Integer, &R::invoiceType>("invoice_type");
inline constexpr auto pointOfSale = plain<Integer, &R::pointOfSale>("point_of_sale");
inline constexpr auto invoiceNumber = plain<Integer, &R::invoiceNumber>("invoice_number");
inline constexpr auto cae = plain<Text, &R::cae>("cae");
inline constexpr auto caeVoidDate = plain<DateTime, &R::caeVoidDate>("cae_void_date");
inline constexpr auto qrDataUrl = plain<Text, &R::qrDataUrl>("qr_data_url");
inline constexpr auto netAmount = plain<Number, &R::netAmount, Keep>("net_amount");
inline constexpr auto vatAmount = plain<Number, &R::vatAmount, Keep>("vat_amount");
inline constexpr auto exemptAmount = plain<Number, &R::exemptAmount, Keep>("exempt_amount");
inline constexpr auto totalDiscount = plain<Number, &R::totalDiscount>("total_discount");
inline constexpr auto appliedPromoNames = plain<JsonText, &R::appliedPromoNames, Keep>("applied_promo_names");
inline constexpr auto appliedVoucherCodes = plain<JsonText, &R::appliedVoucherCodes, Keep>("applied_voucher_codes");
inline constexpr auto appliedVouchersAmount = plain<Number, &R::appliedVouchersAmount>("applied_vouchers_amount");
inline constexpr auto isReturned = plain<Flag, &R::isReturned>("is_returned");
inline constexpr auto hasPartialReturn = plain<Flag, &R::hasPartialReturn>("has_partial_return");
inline constexpr auto returnedOnAccountAmount =
    plain<Number, &R::returnedOnAccountAmount>("returned_on_account_amount");
// A second key: a marketplace order is one sale on every terminal.
inline constexpr auto marketplaceOrderId = merged<Text, &R::marketplaceOrderId>("marketplace_order_id");
inline constexpr auto shippingProvider = plain<Text, &R::shippingProvider>("shipping_provider");
inline constexpr auto deliveryNote = plain<Text, &R::deliveryNote>("delivery_note");
inline constexpr auto deliveryReminderDate = plain<DateTime, &R::deliveryReminderDate>("delivery_reminder_date");
inline constexpr auto deliveryReminderNotes = plain<Text, &R::deliveryReminderNotes>("delivery_reminder_notes");
inline constexpr auto trackingNumber = plain<Text, &R::trackingNumber>("tracking_number");
inline constexpr auto shippingStatus = plain<Text, &R::shippingStatus>("shipping_status");
inline constexpr auto shippingCost = plain<Number, &R::shippingCost>("shipping_cost");
inline constexpr auto marketplaceCommission = plain<Number, &R::marketplaceCommission>("marketplace_commission");
// Rows from terminals from before they were told apart name none.
inline constexpr auto terminalId = bounded(computed<R>("terminal_id", Text,
                                                       [](WireContext& c, JsonWriter& w, const R& r) {
                                                           w.string(r.terminalId ? *r.terminalId : c.machineId);
                                                       }),
                                           kTerminalChars);
// Read together and bounded by the merge (saleReceiptNumberIn).
inline constexpr auto counterNumber = merged<Integer, &R::counterNumber>("counter_number");
inline constexpr auto counterSequence = merged<Integer, &R::counterSequence>("counter_sequence");
// A provisional receipt number's mark ("2-7F3A"), with counter_sequence.
inline constexpr auto counterMark = merged<Text, &R::counterMark>("counter_mark");
// The installation that rang it, which a change of identity or an edit on
// another counter leaves as it was; one rung before installations were
// named travels naming none.
inline constexpr auto sourceMachineId = bounded(computed<R>("source_machine_id", Text,
                                                            [](WireContext&, JsonWriter& w, const R& r) {
                                                                if (r.sourceMachineId) w.string(*r.sourceMachineId);
                                                                else w.null();
                                                            }),
                                                kTerminalChars);
inline constexpr auto isCashOnDelivery = plain<Flag, &R::isCashOnDelivery>("is_cash_on_delivery");
inline constexpr std::array row{
    &localId<R>, &totalAmount, &paymentMethod, &saleDate, &sellerId, &sellerName, &clientDocument, &clientName,
    &clientVatCondition, &isFiscal, &invoiceLetter, &invoiceType, &pointOfSale, &invoiceNumber, &cae, &caeVoidDate,
    &qrDataUrl, &netAmount, &vatAmount, &exemptAmount, &totalDiscount, &appliedPromoNames, &appliedVoucherCodes,
    &appliedVouchersAmount, &isReturned, &hasPartialReturn, &returnedOnAccountAmount, &marketplaceOrderId,
    &shippingProvider, &deliveryNote, &deliveryReminderDate, &deliveryReminderNotes, &trackingNumber,
    &shippingStatus, &shippingCost, &marketplaceCommission, &terminalId, &counterNumber, &counterSequence,
    &counterMark, &sourceMachineId, &isCashOnDelivery, &isDeleted<R>, &updatedAt<R>};
}  // namespace sale

namespace saleItem {
using R = data::SaleItem;
inline constexpr auto saleLocalId = computed<R>(
    "sale_local_id", Text, [](WireContext& c, JsonWriter& w, const R&) { w.string(*c.ownerSyncId); });
inline constexpr auto productLocalId = computed<R>(
    "product_local_id", Text,
    [](WireContext& c, JsonWriter& w, const R& r) { w.string(c.lookups.productSyncId(r.productId)); });
inline constexpr auto productBarcode = computed<R>(
    "product_barcode", Text,
    [](WireContext& c, JsonWriter& w, const R& r) { w.string(c.lookups.productBarcode(r.productId)); });
inline constexpr auto productName = plain<Text, &R::productName, Keep>("product_name");
inline constexpr auto quantity = plain<Number, &R::quantity, Keep>("quantity");
inline constexpr auto unitPrice = plain<Number, &R::unitPrice, Keep>("unit_price");
inline constexpr auto subtotal = plain<Number, &R::subtotal, Keep>("subtotal");
inline constexpr auto discountAmount = plain<Number, &R::discountAmount>("discount_amount");
inline constexpr auto isBonus = plain<Flag, &R::isBonus>("is_bonus");
inline constexpr auto promotionName = plain<Text, &R::promotionName>("promotion_name");
inline constexpr auto vatRate = plain<Number, &R::vatRate>("vat_rate");
inline constexpr auto netAmount = plain<Number, &R::netAmount>("net_amount");
inline constexpr auto vatAmount = plain<Number, &R::vatAmount>("vat_amount");
inline constexpr auto returnedQuantity = plain<Number, &R::returnedQuantity>("returned_quantity");
inline constexpr auto cancelledQuantity = plain<Number, &R::cancelledQuantity>("cancelled_quantity");
// A line lives inside its sale: its flag is a field like the others.
inline constexpr auto deleted = plain<Flag, &R::isDeleted>(kIsDeleted);
inline constexpr auto updated = plain<DateTime, &R::lastUpdated, Keep>(kUpdatedAt);
// The variant sold; bounded and kept when absent by the line's fill.
inline constexpr auto variantLocalId = merged<Text, &R::selectedVariantSyncId>("variant_local_id");
inline constexpr auto variantSku = merged<Text, &R::selectedVariantSku>("variant_sku");
inline constexpr auto variantName = merged<Text, &R::selectedVariantName>("variant_name");
inline constexpr std::array row{
    &localId<R>, &saleLocalId, &productLocalId, &productBarcode, &productName, &quantity, &unitPrice, &subtotal,
    &discountAmount, &isBonus, &promotionName, &vatRate, &netAmount, &vatAmount, &returnedQuantity,
    &cancelledQuantity, &deleted, &updated, &variantLocalId, &variantSku, &variantName};
}  // namespace saleItem

namespace voucher {
using R = data::Voucher;
// A second key.
inline constexpr auto code = merged<Text, &R::code>("code");
inline constexpr auto amount = plain<Number, &R::amount, Keep>("amount");
inline constexpr auto remainingAmount = plain<Number, &R::remainingAmount, Keep>("remaining_amount");
inline constexpr auto issueDate = plain<DateTime, &R::issueDate, OnCreate>("issue_date");
inline constexpr auto expiryDate = plain<DateTime, &R::expiryDate, Keep>("expiry_date");
inline constexpr auto isUsed = plain<Flag, &R::isUsed>("is_used");
inline constexpr auto usedDate = plain<DateTime, &R::usedDate>("used_date");
inline constexpr auto clientDocument = computed<R>(
    "client_document", Text,
    [](WireContext& c, JsonWriter& w, const R& r) { w.string(c.lookups.clientDocument(r.clientId)); });
inline constexpr auto clientName = plain<Text, &R::clientName, Keep>("client_name");
inline constexpr auto originSaleSyncId = computed<R>(
    "origin_sale_sync_id", Text,
    [](WireContext& c, JsonWriter& w, const R& r) { w.string(c.lookups.saleSyncId(r.saleIdOrigin)); });
// A voucher always travels as live; peers take no deletion from it.
inline constexpr auto deleted =
    computed<R>(kIsDeleted, Flag, [](WireContext&, JsonWriter& w, const R&) { w.flag(false); }, No);
inline constexpr std::array row{
    &localId<R>, &code, &amount, &remainingAmount, &issueDate, &expiryDate, &isUsed, &usedDate, &clientDocument,
    &clientName, &originSaleSyncId, &deleted, &updatedAt<R>};
}  // namespace voucher

// One line inside a quote's `items_json`.
namespace quoteItem {
using R = data::QuoteItem;
inline constexpr auto productBarcode = computed<R>(
    "product_barcode", Text,
    [](WireContext& c, JsonWriter& w, const R& r) { w.string(c.lookups.productBarcode(r.productId)); });
inline constexpr auto productName = plain<Text, &R::productName>("product_name");
// A line with an amount that is no JSON number makes its quote unusable.
inline constexpr auto unitPrice = merged<Number, &R::unitPrice>("unit_price");
inline constexpr auto quantity = merged<Number, &R::quantity>("quantity");
inline constexpr auto subtotal = merged<Number, &R::subtotal>("subtotal");
inline constexpr auto variantLocalId = merged<Text, &R::selectedVariantSyncId>("variant_local_id");
inline constexpr auto variantSku = merged<Text, &R::selectedVariantSku>("variant_sku");
inline constexpr auto variantName = merged<Text, &R::selectedVariantName>("variant_name");
inline constexpr std::array row{&productBarcode, &productName, &unitPrice, &quantity, &subtotal,
                                &variantLocalId, &variantSku, &variantName};
}  // namespace quoteItem

namespace quote {
using R = data::Quote;
inline constexpr auto date = plain<DateTime, &R::date, Keep>("date");
inline constexpr auto total = plain<Number, &R::total, Keep>("total");
inline constexpr auto clientDocument = computed<R>(
    "client_document", Text,
    [](WireContext& c, JsonWriter& w, const R& r) { w.string(c.lookups.clientDocument(r.clientId)); });
inline constexpr auto clientName = plain<Text, &R::clientName, Keep>("client_name");
inline constexpr auto notes = plain<Text, &R::notes>("notes");
inline constexpr auto isConvertedToSale = plain<Flag, &R::isConvertedToSale>("is_converted_to_sale");
inline constexpr auto itemsJson = computed<R>(
    "items_json", JsonText, [](WireContext& c, JsonWriter& w, const R& r) { w.string(quoteItemsText(c, r)); });
inline constexpr std::array row{
    &localId<R>, &date, &total, &clientDocument, &clientName, &notes, &isConvertedToSale, &itemsJson, &isDeleted<R>,
    &updatedAt<R>};
}  // namespace quote

namespace promotion {
using R = data::Promotion;
inline constexpr auto name = plain<Text, &R::name, Keep>("name");
inline constexpr auto description = plain<Text, &R::description>("description");
inline constexpr auto type = plain<Text, &R::type, Keep>("type");
inline constexpr auto isActive = plain<Flag, &R::isActive>("is_active");
inline constexpr auto startsAt = plain<DateTime, &R::startsAt>("starts_at");
inline constexpr auto endsAt = plain<DateTime, &R::endsAt>("ends_at");
inline constexpr auto applicablePriceTier = plain<Text, &R::applicablePriceTier>("applicable_price_tier");
inline constexpr auto triggerQty = plain<Number, &R::triggerQty>("trigger_qty");
inline constexpr auto payQty = plain<Number, &R::payQty>("pay_qty");
inline constexpr auto minQty = plain<Number, &R::minQty>("min_qty");
inline constexpr auto discountPercent = plain<Number, &R::discountPercent>("discount_percent");
inline constexpr auto fixedUnitPrice = plain<Number, &R::fixedUnitPrice>("fixed_unit_price");
inline constexpr auto bonusProductBarcode = computed<R>(
    "bonus_product_barcode", Text,
    [](WireContext& c, JsonWriter& w, const R& r) { w.string(c.lookups.productBarcode(r.bonusProductId)); });
inline constexpr auto bonusProductName = plain<Text, &R::bonusProductName>("bonus_product_name");
inline constexpr auto bonusQty = plain<Number, &R::bonusQty>("bonus_qty");
inline constexpr auto bonusVariantSku = plain<Text, &R::bonusVariantSku>("bonus_variant_sku");
inline constexpr auto bonusIsService = plain<Flag, &R::bonusIsService>("bonus_is_service");
inline constexpr auto comboProductBarcodes = computed<R>(
    "combo_product_barcodes", JsonText,
    [](WireContext& c, JsonWriter& w, const R& r) { w.string(productBarcodesText(c, r.comboProductIds)); });
inline constexpr auto applicableProductBarcodes = computed<R>(
    "applicable_product_barcodes", JsonText,
    [](WireContext& c, JsonWriter& w, const R& r) { w.string(productBarcodesText(c, r.applicableProductIds)); });
inline constexpr auto applicableCategories = plain<JsonText, &R::applicableCategories, Keep>("applicable_categories");
inline constexpr auto applicableBrands = plain<JsonText, &R::applicableBrands, Keep>("applicable_brands");
inline constexpr auto isAccumulable = plain<Flag, &R::isAccumulable>("is_accumulable");
inline constexpr std::array row{
    &localId<R>, &name, &description, &type, &isActive, &startsAt, &endsAt, &applicablePriceTier, &triggerQty,
    &payQty, &minQty, &discountPercent, &fixedUnitPrice, &bonusProductBarcode, &bonusProductName, &bonusQty,
    &bonusVariantSku, &bonusIsService, &comboProductBarcodes, &applicableProductBarcodes, &applicableCategories,
    &applicableBrands, &isAccumulable, &isDeleted<R>, &updatedAt<R>};
}  // namespace promotion

// Movements are only ever created by a pull, never merged: the merge reads
// each key itself.
namespace movement {
using R = data::StockMovement;
inline constexpr auto productSyncId = computed<R>(
    "product_sync_id", Text, [](WireContext& c, JsonWriter& w, const R& r) {
        w.string(r.productSyncId ? r.productSyncId : c.lookups.productSyncId(r.productId));
    });
inline constexpr auto productBarcode = computed<R>(
    "product_barcode", Text,
    [](WireContext& c, JsonWriter& w, const R& r) { w.string(c.lookups.productBarcode(r.productId)); });
inline constexpr auto productName = merged<Text, &R::productName>("product_name");
inline constexpr auto quantityChange = merged<Number, &R::quantityChange>("quantity_change");
// What the sending terminal had; this one works out its own.
inline constexpr auto resultingStock = plain<Number, &R::resultingStock, No>("resulting_stock");
inline constexpr auto description = merged<Text, &R::description>("description");
inline constexpr auto date = merged<DateTime, &R::date>("date");
inline constexpr auto originSaleSyncId = plain<Text, &R::originSaleSyncId>("origin_sale_sync_id");
inline constexpr auto sourceMachineId = computed<R>(
    "source_machine_id", Text, [](WireContext& c, JsonWriter& w, const R& r) {
        w.string(r.sourceMachineId ? *r.sourceMachineId : c.machineId);
    });
inline constexpr auto variantSku = merged<Text, &R::variantSku>("variant_sku");
// The variant by its identity; movements from counters not yet upgraded name its SKU only.
inline constexpr auto variantLocalId = merged<Text, &R::variantSyncId>("variant_local_id");
inline constexpr std::array row{
    &localId<R>, &productSyncId, &productBarcode, &productName, &quantityChange, &resultingStock, &description,
    &date, &originSaleSyncId, &sourceMachineId, &variantSku, &isDeleted<R>, &updatedAt<R>, &variantLocalId};
}  // namespace movement

namespace provider {
using R = data::LogisticsProvider;
inline constexpr auto name = plain<Text, &R::name, Keep>("name");
inline constexpr auto type = plain<Text, &R::type, Keep>("type");
inline constexpr auto phone = plain<Text, &R::phone>("phone");
inline constexpr auto vehicleDetails = plain<Text, &R::vehicleDetails>("vehicle_details");
inline constexpr auto balance = plain<Number, &R::balance, Keep>("balance");
inline constexpr auto paymentType = plain<Text, &R::paymentType, Keep>("payment_type");
inline constexpr auto paymentRate = plain<Number, &R::paymentRate, Keep>("payment_rate");
inline constexpr auto createdAt = plain<DateTime, &R::createdAt, OnCreate>("created_at");
inline constexpr std::array row{
    &localId<R>, &name, &type, &phone, &vehicleDetails, &balance, &paymentType, &paymentRate, &createdAt,
    &isDeleted<R>, &updatedAt<R>};
}  // namespace provider

namespace route {
using R = data::DeliveryRoute;
inline constexpr auto date = plain<DateTime, &R::date, Keep>("date");
inline constexpr auto driverName = plain<Text, &R::driverName, Keep>("driver_name");
// The sending terminal's user id.
inline constexpr auto driverId = plain<Integer, &R::driverId>("driver_id");
inline constexpr auto zone = plain<Text, &R::zone>("zone");
inline constexpr auto status = plain<Text, &R::status, Keep>("status");
// The sending terminal's sale ids: read only from peers that send no sale_local_ids.
inline constexpr auto saleIds = computed<R>("sale_ids", Array, [](WireContext&, JsonWriter& w, const R& r) {
    w.beginArray();
    for (int64_t id : r.saleIds) w.integer(id);
    w.endArray();
});
inline constexpr auto totalFiscal = plain<NumberOrZero, &R::totalFiscal, Keep>("total_fiscal");
inline constexpr auto totalNonFiscal = plain<NumberOrZero, &R::totalNonFiscal, Keep>("total_non_fiscal");
inline constexpr auto startedAt = plain<DateTime, &R::startedAt>("started_at");
inline constexpr auto completedAt = plain<DateTime, &R::completedAt>("completed_at");
inline constexpr auto calculatedCost = plain<NumberOrZero, &R::calculatedCost, Keep>("calculated_cost");
// Sale ids mean nothing on another terminal; the sales' sync ids do.
inline constexpr auto saleLocalIds = computed<R>("sale_local_ids", Array, [](WireContext& c, JsonWriter& w, const R& r) {
    c.lookups.prefetchSales(r.saleIds);
    w.beginArray();
    for (int64_t id : r.saleIds) w.string(c.lookups.currentSaleSyncId(id));
    w.endArray();
});
inline constexpr std::array row{
    &localId<R>, &date, &driverName, &driverId, &zone, &status, &saleIds, &totalFiscal, &totalNonFiscal, &startedAt,
    &completedAt, &calculatedCost, &isDeleted<R>, &updatedAt<R>, &saleLocalIds};
}  // namespace route

namespace logisticsPayment {
using R = data::LogisticsPayment;
// The sending terminal's provider id: read only from peers that send no provider_local_id.
inline constexpr auto providerId = merged<Integer, &R::logisticsProviderId>("provider_id");
inline constexpr auto date = plain<DateTime, &R::date, Keep>("date");
inline constexpr auto amount = plain<Number, &R::amount, Keep>("amount");
inline constexpr auto notes = plain<Text, &R::description>("notes");
// The provider id means nothing on another terminal; its sync id does.
inline constexpr auto providerLocalId = computed<R>(
    "provider_local_id", Text,
    [](WireContext& c, JsonWriter& w, const R& r) { w.string(c.lookups.providerSyncId(r.logisticsProviderId)); });
inline constexpr std::array row{
    &localId<R>, &providerId, &date, &amount, &notes, &isDeleted<R>, &updatedAt<R>, &providerLocalId};
}  // namespace logisticsPayment

}  // namespace fields

// The table of each record type, for the common merge.
template <class R>
constexpr WireTable<R> wireTableOf();
template <> constexpr WireTable<data::TaxonomyItem> wireTableOf<data::TaxonomyItem>() { return fields::category::row; }
template <> constexpr WireTable<data::Supplier> wireTableOf<data::Supplier>() { return fields::supplier::row; }
template <> constexpr WireTable<data::Product> wireTableOf<data::Product>() { return fields::product::row; }
template <> constexpr WireTable<data::Client> wireTableOf<data::Client>() { return fields::client::row; }
template <> constexpr WireTable<data::PaymentRecord> wireTableOf<data::PaymentRecord>() { return fields::payment::row; }
template <> constexpr WireTable<data::Sale> wireTableOf<data::Sale>() { return fields::sale::row; }
template <> constexpr WireTable<data::SaleItem> wireTableOf<data::SaleItem>() { return fields::saleItem::row; }
template <> constexpr WireTable<data::Voucher> wireTableOf<data::Voucher>() { return fields::voucher::row; }
template <> constexpr WireTable<data::Quote> wireTableOf<data::Quote>() { return fields::quote::row; }
template <> constexpr WireTable<data::Promotion> wireTableOf<data::Promotion>() { return fields::promotion::row; }
template <> constexpr WireTable<data::StockMovement> wireTableOf<data::StockMovement>() { return fields::movement::row; }
template <> constexpr WireTable<data::LogisticsProvider> wireTableOf<data::LogisticsProvider>() { return fields::provider::row; }
template <> constexpr WireTable<data::DeliveryRoute> wireTableOf<data::DeliveryRoute>() { return fields::route::row; }
template <> constexpr WireTable<data::LogisticsPayment> wireTableOf<data::LogisticsPayment>() { return fields::logisticsPayment::row; }

}  // namespace bk::sync
