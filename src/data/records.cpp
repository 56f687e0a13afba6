#include "data/records.h"

#include "data/business_profile.h"
#include "data/card_transaction.h"
#include "data/cash_register.h"
#include "data/check_record.h"
#include "data/client.h"
#include "data/delivery_route.h"
#include "data/logistics_payment.h"
#include "data/logistics_provider.h"
#include "data/operating_expense.h"
#include "data/payment_records.h"
#include "data/product.h"
#include "data/promotion.h"
#include "data/purchase_order.h"
#include "data/quote.h"
#include "data/sale.h"
#include "data/stock_movement.h"
#include "data/supplier.h"
#include "data/taxonomy_item.h"
#include "data/user.h"
#include "data/voucher.h"
#include "data/warehouse.h"

namespace bk::data {

std::vector<const store::RecordSchemaBase*> allSchemas() {
    return {
        &Product::schema(),        &TaxonomyItem::schema(),     &StockMovement::schema(),
        &Warehouse::schema(),      &Client::schema(),           &Sale::schema(),
        &Quote::schema(),          &Voucher::schema(),          &CashRegister::schema(),
        &PaymentRecord::schema(),  &Supplier::schema(),         &PurchaseOrder::schema(),
        &SupplierPayment::schema(), &BusinessProfile::schema(), &User::schema(),
        &Role::schema(),           &CheckRecord::schema(),      &OperatingExpense::schema(),
        &CardTransaction::schema(), &Promotion::schema(),       &DeliveryRoute::schema(),
        &LogisticsProvider::schema(), &LogisticsPayment::schema(),
    };
}

std::unique_ptr<store::Database> openDatabase(const QString& directory, const QString& name) {
    return store::Database::open(directory, name, allSchemas());
}

}  // namespace bk::data
