#pragma once

// The data service of the follow-ups module: operating expenses, card
// coupons, cheques, payments to suppliers and collections from clients, with
// the module's shared list providers and derived summaries.
//
// Cheques, card coupons, expenses and supplier payments carry no sync fields
// and stay on this terminal: their writes are announced to the screens but
// ask for no sync. A supplier's or client's balance is synchronised: those
// writes mark the record unsynced and request a sync.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "data/card_transaction.h"
#include "data/check_record.h"
#include "data/client.h"
#include "data/operating_expense.h"
#include "data/purchase_order.h"
#include "data/supplier.h"
#include "platform/core/instant.h"
#include "platform/state/change_notes.h"
#include "platform/state/providers.h"

namespace bk::data {

// One dated commitment of the agenda.
struct AgendaEntry {
    Instant date;
    QString title;
    QString subtitle;
    double amount = 0;  // positive magnitude; the direction is isIncome
    bool isIncome = false;
    QString group;  // "Cheques a Cobrar", "Cheques Propios Emitidos", "Liquidación Tarjetas", "Facturas por Pagar"
};

struct AgendaSummary {
    double incomeTotal = 0;
    double outflowTotal = 0;
    double net = 0;  // incomeTotal - outflowTotal
    std::vector<AgendaEntry> entries;  // ascending date
};

struct CardSummary {
    double grossTotal = 0;
    double pendingNet = 0;
    int pendingCount = 0;
    double settledNet = 0;
    int settledCount = 0;
    double commissionTotal = 0;
};

// The open commitments as one dated list: cheques still to collect or to be
// debited, pending card coupons and supplier invoices with a due date. The
// inputs are in their providers' order.
AgendaSummary computeAgenda(const std::vector<CheckRecord>& cheques,
                            const std::vector<CardTransaction>& coupons,
                            const std::vector<PurchaseOrder>& duePurchaseOrders);
CardSummary computeCardSummary(const std::vector<CardTransaction>& coupons);

// The acting user's permission demand: raises AppError when the user does
// not hold `code`. This layer cannot name the app's permissions, so the app
// hands it in; unset (a worker's reading copy, a test) checks nothing.
using PermissionDemand = std::function<void(const QString& code)>;

// Where the app puts that demand for the services of this layer.
struct ServicePermissions {
    explicit ServicePermissions(state::AppScope&) {}
    PermissionDemand demand;
};

class FinanceRepository {
public:
    explicit FinanceRepository(store::Database& db, const Clock& clock = SystemClock::instance(),
                               state::ChangeNotes& notes = state::ChangeNotes::instance());
    void setPermissionDemand(PermissionDemand demand) { demand_ = std::move(demand); }

    // Stored exactly as given (insert, or replace by id).
    void saveExpense(OperatingExpense& expense);
    void deleteExpense(int64_t expenseId);
    void saveCardTransaction(CardTransaction& coupon);
    // Marks the coupon "settled" as of now (again, if it already was).
    void settleCardTransaction(int64_t couponId);
    void deleteCardTransaction(int64_t couponId);
    void saveCheque(CheckRecord& cheque);
    void deleteCheque(int64_t chequeId);
    // With a recipient, the cheque is handed to that supplier by name and
    // loses its supplier id; every other field stays.
    void updateChequeStatus(int64_t chequeId, CheckStatus status,
                            const std::optional<QString>& recipientSupplierName = std::nullopt);

    // Lowers what the shop owes the supplier and stores the payment of the
    // full amount; then requests a sync. An amount that is not positive or
    // exceeds the stored balance raises AppError (paymentRefusal) and writes
    // nothing.
    // With the balance the payer was shown, a stored balance that differs
    // refuses the payment too (staleDebtRefusal). Needs "tracking.manage".
    void paySupplierBalance(int64_t supplierId, const std::optional<QString>& note, double amount,
                            std::optional<double> shownBalance = std::nullopt);
    // The same write as a payment registered in the client profile; a
    // non-blank note is kept on the payment record, and the terminal and
    // installation that took it on the record so that its drawer counts it.
    void collectClientBalance(int64_t clientId, double amount, const std::optional<QString>& note = std::nullopt,
                              std::optional<double> shownBalance = std::nullopt,
                              const std::optional<QString>& terminalId = std::nullopt,
                              const std::optional<QString>& installation = std::nullopt);

    // The lists behind the module's providers.
    std::vector<PurchaseOrder> duePurchaseOrders();
    // The same, keeping those due strictly before `limit` (overdue included).
    std::vector<PurchaseOrder> duePurchaseOrdersBefore(Instant limit);
    std::vector<CardTransaction> cardTransactionsNewestFirst();
    std::vector<CheckRecord> chequesLatestFirst();
    std::vector<OperatingExpense> expensesNewestFirst();
    // Soft-deleted records included: a debt is still a debt.
    std::vector<Supplier> suppliersWithBalance();
    std::vector<Client> clientsWithBalance();

private:
    store::Database& db_;
    const Clock& clock_;
    state::ChangeNotes& notes_;
    PermissionDemand demand_;
};

// The open cash shift's providers live in the cash module, which puts its
// own implementation of this into the root scope; by default nothing is
// refreshed.
class CashShiftRefresh {
public:
    CashShiftRefresh() = default;
    explicit CashShiftRefresh(state::AppScope&) {}
    virtual ~CashShiftRefresh() = default;
    // Invalidates currentCashRegisterProvider, then cashShiftSummaryProvider.
    virtual void invalidateShift() {}
};

// financeRepositoryProvider and the follow-ups module's providers.
class FinanceProviders {
public:
    explicit FinanceProviders(state::AppScope& scope);

    FinanceRepository& repository();

    state::FutureProvider<std::vector<PurchaseOrder>> duePurchaseOrders;
    state::FutureProvider<std::vector<CardTransaction>> cardTransactions;
    state::FutureProvider<std::vector<CheckRecord>> cheques;
    state::FutureProvider<std::vector<OperatingExpense>> operatingExpenses;
    state::FutureProvider<std::vector<Supplier>> suppliersWithBalance;
    state::FutureProvider<std::vector<Client>> clientsWithBalance;
    // Derived: recomputed when a list they read changes; a list still loading
    // or failed counts as empty, so they never wait and never fail.
    state::StateProvider<AgendaSummary> agenda;
    state::StateProvider<CardSummary> cardSummary;

    // Reloads every list of the module and the open shift's figures.
    void refreshTrackingData();

private:
    state::AppScope& scope_;
    std::unique_ptr<FinanceRepository> repository_;
};

}  // namespace bk::data
