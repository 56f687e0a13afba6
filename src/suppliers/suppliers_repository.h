#pragma once

// The supplier data service: purchases with their effect on products, stock
// and the supplier's balance, suppliers and their soft deletion, payments to
// suppliers and the supplier queries. Each write is one write transaction,
// then a sync request with its own reason (no change note: supplier writes do
// not touch the web-store catalogue).

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "app/permissions.h"
#include "data/payment_records.h"
#include "data/product.h"
#include "data/purchase_order.h"
#include "data/supplier.h"
#include "platform/core/instant.h"
#include "platform/state/change_notes.h"
#include "platform/state/providers.h"
#include "sales/payment_means.h"

namespace bk::suppliers {

inline const QString kSyncPurchase = QStringLiteral("compra a proveedor");
inline const QString kSyncSupplier = QStringLiteral("proveedor");
inline const QString kSyncSupplierDeleted = QStringLiteral("proveedor eliminado");
inline const QString kSyncSuppliersDeleted = QStringLiteral("proveedores eliminados");
inline const QString kSyncSupplierPayment = QStringLiteral("pago a proveedor");

inline const QString& kCuentaCorriente = sales::kCurrentAccountMethod;
// How far ahead the due-invoice list looks.
inline constexpr int kDueWindowDays = 7;

// Product id to new sale price.
using PriceOverrides = std::map<int64_t, double>;

struct PurchaseRequest {
    data::Supplier supplier;
    std::vector<data::PurchaseItem> lines;
    QString paymentMethod = QStringLiteral("Contado");
    double total = 0;
    std::optional<QString> invoiceNumber;
    std::optional<Instant> dueDate;
    std::optional<QString> attachmentPath;
    std::optional<PriceOverrides> priceOverrides;
    // Products read from an invoice that are not stored yet. They are stored
    // first, in the purchase's transaction, and each gives its id to the
    // first line of the same name that has no product id.
    std::vector<data::Product> newProducts;
};

class SuppliersRepository {
public:
    explicit SuppliersRepository(store::Database& db, const Clock& clock = SystemClock::instance(),
                                 state::ChangeNotes& notes = state::ChangeNotes::instance());

    store::Database& database() const { return db_; }
    // The acting user's permission test, given by the providers to the
    // app's own instance: its writes that need a code check it here too, not
    // only on the screens. Unset (a worker's reading copy, a test) checks nothing.
    void setPermissionTest(app::PermissionTest test) { allowed_ = std::move(test); }

    // Stores the order and applies every line to its product (found by id,
    // else by name ignoring case and blanks around it, else created), then
    // raises the supplier's balance on "Cuenta Corriente". The request's
    // lines come back with the ids of the products they were applied to,
    // and the stored order carries them too. Nothing stays on failure.
    data::PurchaseOrder registerPurchase(PurchaseRequest& request);
    // Insert or update with fresh sync marks; a stored supplier keeps its stored
    // balance and deletion mark. A document number held by any
    // other supplier (soft-deleted ones too) raises and stores nothing.
    void saveSupplier(data::Supplier& supplier);
    void deleteSupplier(int64_t supplierId);
    void deleteSuppliers(const std::vector<int64_t>& supplierIds);
    // Lowers the balance (never below 0) and stores the full payment; a
    // stored balance other than the one the payer was shown refuses it.
    // Needs "suppliers.manage".
    void registerSupplierPayment(int64_t supplierId, double amount, const std::optional<QString>& note,
                                 std::optional<double> shownBalance = std::nullopt);

    // Products whose supplier name is exactly `supplierName`, with a minimum
    // stock set and stock at or below it, in store order.
    std::vector<data::Product> lowStockProductsOfSupplier(const QString& supplierName);

    std::vector<data::Supplier> activeSuppliers();
    // Newest first.
    std::vector<data::PurchaseOrder> purchaseOrdersOf(int64_t supplierId);
    std::vector<data::SupplierPayment> paymentsOf(int64_t supplierId);
    // Orders with a due date before `now` + 7 days, soonest first.
    std::vector<data::PurchaseOrder> dueInvoices();

private:
    store::Database& db_;
    const Clock& clock_;
    state::ChangeNotes& notes_;
    app::PermissionTest allowed_;
};

// suppliersRepositoryProvider, suppliersProvider, the per-supplier order and
// payment lists, and dueInvoicesProvider.
class SuppliersProviders {
public:
    explicit SuppliersProviders(state::AppScope& scope);

    SuppliersRepository& repository();
    state::FutureProvider<std::vector<data::Supplier>> suppliers;
    state::FutureProvider<std::vector<data::PurchaseOrder>> dueInvoices;
    state::FutureProvider<std::vector<data::PurchaseOrder>>& supplierPurchaseOrders(int64_t supplierId);
    state::FutureProvider<std::vector<data::SupplierPayment>>& supplierPayments(int64_t supplierId);

    // What a recorded purchase changed: products, suppliers, the supplier's
    // orders, the due invoices, and the follow-ups' payables and agenda.
    void purchaseRecorded(int64_t supplierId);
    // What a payment changed: suppliers, the supplier's payments and the
    // follow-ups' payables and agenda.
    void paymentRecorded(int64_t supplierId);

private:
    state::AppScope& scope_;
    std::unique_ptr<SuppliersRepository> repository_;
    std::map<int64_t, std::unique_ptr<state::FutureProvider<std::vector<data::PurchaseOrder>>>> orders_;
    std::map<int64_t, std::unique_ptr<state::FutureProvider<std::vector<data::SupplierPayment>>>> payments_;
};

}  // namespace bk::suppliers
