/*
 * Stores the shop's money records and derives the agenda and the card totals from them. Writes go
 * through one FinanceRepository, made on first use, and each runs inside a database write labelled
 * with what changed. The list providers follow their collections and read on a worker through a
 * short-lived repository of their own, which has no permission demand. The two summaries are then
 * worked out in memory from whatever those lists hold. The database must be open before a list is
 * loaded or the repository is asked for, as both take the handle from database().
 */
#include "data/finance_repository.h"

#include <algorithm>

#include "data/account_payment.h"
#include "data/balance.h"
#include "data/database_service.h"
#include "data/payment_records.h"
#include "platform/core/errors.h"
#include "platform/state/worker.h"

namespace bk::data {

namespace {

const QString kSyncSupplierPayment = QStringLiteral("pago a proveedor");
const QString kSyncClientPayment = QStringLiteral("pago de cuenta");
// Records kept on this terminal: announced to the screens, never synced.
const QString kNoteExpense = QStringLiteral("gasto");
const QString kNoteCoupon = QStringLiteral("cupón de tarjeta");
const QString kNoteCheque = QStringLiteral("cheque");

// An empty string counts as missing, which value_or would not do: a coupon with an empty
// authorization code shows "S/N".
QString orDefault(const std::optional<QString>& s, const QString& fallback) {
    return s && !s->isEmpty() ? *s : fallback;
}

// Works on its own copy of the list. The sort is stable, so records owing 50, 200 and 50 come out
// as 200, 50, 50 with the two equal ones in the order they were read.
template <class T>
std::vector<T> withBalanceHighestFirst(std::vector<T> all) {
    std::erase_if(all, [](const T& r) { return !owesSomething(r.balance); });
    std::stable_sort(all.begin(), all.end(),
                     [](const T& a, const T& b) { return balanceOf(a.balance) > balanceOf(b.balance); });
    return all;
}

// Returns a copy, so the calculation that uses it holds no reference into the provider's state.
template <class T>
std::vector<T> listOrEmpty(state::FutureProvider<std::vector<T>>& provider) {
    const auto& v = provider.value();
    return v.hasData() ? *v.data : std::vector<T>{};
}

}  // namespace

// Three passes each add entries and totals, then the entries are sorted together. With a
// third-party cheque of 1000 whose net amount is 950, a pending coupon of 300 net and an invoice
// of 400, income is 950 + 300 = 1250, outflow is 400 and net is 850.
AgendaSummary computeAgenda(const std::vector<CheckRecord>& cheques,
                            const std::vector<CardTransaction>& coupons,
                            const std::vector<PurchaseOrder>& duePurchaseOrders) {
    AgendaSummary s;
    for (const auto& c : cheques) {
        // Only these two states are still open; a cheque in another state adds neither an entry
        // nor an amount, whoever issued it.
        if (c.status != CheckStatus::inPortfolio && c.status != CheckStatus::deposited) continue;
        AgendaEntry e;
        e.date = c.paymentDate;
        if (c.checkType == CheckType::thirdParty) {
            // The test is whether a net amount is stored, not whether it is above zero, so a
            // stored net of 0 counts as 0 and does not fall back to the full amount.
            e.amount = c.netAmount ? *c.netAmount : c.amount;
            e.isIncome = true;
            e.title = QStringLiteral("Cheque ") + c.bank + QStringLiteral(" N°") + c.checkNumber;
            e.subtitle = QStringLiteral("Emisor: ") + c.issuerName + QStringLiteral(" (") +
                         (c.status == CheckStatus::deposited ? QStringLiteral("Depositado")
                                                                  : QStringLiteral("En Cartera")) +
                         QStringLiteral(")");
            e.group = QStringLiteral("Cheques a Cobrar");
            s.incomeTotal += e.amount;
        } else {
            // Every type other than thirdParty lands here and is counted as money going out, at
            // its full amount.
            e.amount = c.amount;
            e.isIncome = false;
            e.title = QStringLiteral("Cheque Propio ") + c.bank + QStringLiteral(" N°") + c.checkNumber;
            e.subtitle = QStringLiteral("A debitar / vencer");
            e.group = QStringLiteral("Cheques Propios Emitidos");
            s.outflowTotal += e.amount;
        }
        s.entries.push_back(std::move(e));
    }
    for (const auto& t : coupons) {
        // Once a coupon is settled it leaves the agenda, and its amount leaves the expected income
        // with it.
        if (t.status != QLatin1String(cardTransactionPending)) continue;
        AgendaEntry e;
        e.amount = t.netAmount;
        e.date = t.estimatedSettlementDate;
        e.isIncome = true;
        e.title = QStringLiteral("Liquidación ") + t.cardBrand + QStringLiteral(" ") + t.cardType;
        e.subtitle = QStringLiteral("Cupón: ") + orDefault(t.authorizationCode, QStringLiteral("S/N")) +
                     QStringLiteral(" | Terminal: ") + orDefault(t.terminalName, QStringLiteral("POS")) +
                     QStringLiteral(" (") + QString::number(t.installments) + QStringLiteral(" cuota/s)");
        e.group = QStringLiteral("Liquidación Tarjetas");
        s.incomeTotal += e.amount;
        s.entries.push_back(std::move(e));
    }
    for (const auto& o : duePurchaseOrders) {
        // duePurchaseOrders() has already dropped undated orders, but this function accepts any
        // list and the date is dereferenced below.
        if (!o.dueDate) continue;
        AgendaEntry e;
        e.amount = o.total;
        e.date = *o.dueDate;
        e.isIncome = false;
        e.title = QStringLiteral("Vto. Factura ") + o.invoiceNumber.value_or(QString());
        e.subtitle = QStringLiteral("Proveedor ID #") + QString::number(o.supplierId);
        e.group = QStringLiteral("Facturas por Pagar");
        s.outflowTotal += e.amount;
        s.entries.push_back(std::move(e));
    }
    // Stable, so entries with the same date stay in the order of the passes: cheques, coupons,
    // then invoices.
    std::stable_sort(s.entries.begin(), s.entries.end(),
                     [](const AgendaEntry& a, const AgendaEntry& b) { return a.date < b.date; });
    s.net = s.incomeTotal - s.outflowTotal;
    return s;
}

// Gross and commission add up over all coupons, while the net is split by status. A pending coupon
// of 100 gross, 3 commission and 97 net with a settled one of 200, 6 and 194 gives 300 gross, 9
// commission, 97 pending and 194 settled. A coupon with some other status counts in the first two
// totals only.
CardSummary computeCardSummary(const std::vector<CardTransaction>& coupons) {
    CardSummary s;
    for (const auto& t : coupons) {
        s.grossTotal += t.grossAmount;
        s.commissionTotal += t.commissionAmount;
        if (t.status == QLatin1String(cardTransactionSettled)) {
            ++s.settledCount;
            s.settledNet += t.netAmount;
        } else if (t.status == QLatin1String(cardTransactionPending)) {
            ++s.pendingCount;
            s.pendingNet += t.netAmount;
        }
    }
    return s;
}

FinanceRepository::FinanceRepository(store::Database& db, const Clock& clock, state::ChangeNotes& notes)
    : db_(db), clock_(clock), notes_(notes) {
    // Runs at each construction, so also for the temporary repositories that readOnWorker makes;
    // follow() meets the same database many times.
    notes_.follow(db_);
}

void FinanceRepository::saveExpense(OperatingExpense& expense) {
    db_.write({kNoteExpense}, [&] { operatingExpenses(db_).put(expense); });
}

void FinanceRepository::deleteExpense(int64_t expenseId) {
    db_.write({kNoteExpense}, [&] { operatingExpenses(db_).remove(expenseId); });
}

void FinanceRepository::saveCardTransaction(CardTransaction& coupon) {
    db_.write({kNoteCoupon}, [&] { cardTransactions(db_).put(coupon); });
}

void FinanceRepository::settleCardTransaction(int64_t couponId) {
    db_.write({kNoteCoupon}, [&] {
        // The stored coupon is read again and changed, not one passed in by the caller, so its
        // other fields are put back as they were stored.
        std::optional<CardTransaction> t = cardTransactions(db_).get(couponId);
        // An unknown id changes nothing and raises no error, so the caller cannot tell it from a
        // success.
        if (!t) return;
        t->status = QString::fromLatin1(cardTransactionSettled);
        t->actualSettlementDate = clock_.now();
        cardTransactions(db_).put(*t);
    });
}

void FinanceRepository::deleteCardTransaction(int64_t couponId) {
    db_.write({kNoteCoupon}, [&] { cardTransactions(db_).remove(couponId); });
}

void FinanceRepository::saveCheque(CheckRecord& cheque) {
    db_.write({kNoteCheque}, [&] { checkRecords(db_).put(cheque); });
}

void FinanceRepository::deleteCheque(int64_t chequeId) {
    db_.write({kNoteCheque}, [&] { checkRecords(db_).remove(chequeId); });
}

void FinanceRepository::updateChequeStatus(int64_t chequeId, CheckStatus status,
                                           const std::optional<QString>& recipientSupplierName) {
    db_.write({kNoteCheque}, [&] {
        std::optional<CheckRecord> c = checkRecords(db_).get(chequeId);
        if (!c) return;
        c->status = status;
        c->statusUpdatedAt = clock_.now();
        // Without a recipient both supplier fields stay, so a cheque handed over earlier keeps its
        // recipient through later status changes. With one, the id is cleared so that it cannot
        // point to a different supplier than the name does.
        if (recipientSupplierName) {
            c->recipientSupplierName = recipientSupplierName;
            c->supplierId.reset();
        }
        checkRecords(db_).put(*c);
    });
}

void FinanceRepository::paySupplierBalance(int64_t supplierId, const std::optional<QString>& note, double amount,
                                           std::optional<double> shownBalance) {
    // Asked before the write begins, so a refused user causes no read and no change.
    if (demand_) demand_(QStringLiteral("tracking.manage"));
    db_.write({kSyncSupplierPayment}, [&] {
        std::optional<Supplier> s = suppliers(db_).get(supplierId);
        if (!s) return;
        // Both checks use the balance just read inside this write, and they come before the first
        // put. The stale check goes first: if the payer was shown 500, the stored balance is 300
        // and the amount is 400, the refusal is about the changed balance, not about the amount
        // being too high.
        if (const auto stale = staleDebtRefusal(shownBalance, s->balance)) throw AppError(*stale);
        if (const auto refusal = paymentRefusal(amount, s->balance)) throw AppError(*refusal);
        // One reading of the clock serves both records, so the supplier's lastUpdated equals the
        // payment's date.
        const Instant now = clock_.now();
        // The payment goes in as a negative change: a balance of 500 with a payment of 200 becomes
        // 300.
        s->balance = changedBalance(s->balance, -Money::fromAmount(amount));
        s->isSynced = false;
        s->lastUpdated = now;
        suppliers(db_).put(*s);

        SupplierPayment payment;
        payment.supplierId = supplierId;
        payment.amount = amount;
        payment.note = note;
        payment.date = now;
        // Belongs in the same write as the lower balance, so that each reduction has its payment
        // record.
        supplierPayments(db_).put(payment);
    });
}

void FinanceRepository::collectClientBalance(int64_t clientId, double amount, const std::optional<QString>& note,
                                             std::optional<double> shownBalance,
                                             const std::optional<QString>& terminalId,
                                             const std::optional<QString>& installation) {
    db_.write({kSyncClientPayment}, [&] {
        // Called inside this write with the same database, so what it stores goes out under the
        // client payment label.
        applyAccountPayment(db_, clientId, amount, clock_.now(), note, shownBalance, terminalId, installation);
    });
}

std::vector<PurchaseOrder> FinanceRepository::duePurchaseOrders() {
    auto all = sortPurchaseOrdersByDueDate(purchaseOrders(db_).query()).findAll();
    // Removing entries keeps the order of the rest, so the list is still sorted by due date.
    std::erase_if(all, [](const PurchaseOrder& o) { return !o.dueDate; });
    return all;
}

std::vector<PurchaseOrder> FinanceRepository::duePurchaseOrdersBefore(Instant limit) {
    auto due = sortPurchaseOrdersByDueDate(
                   purchaseOrders(db_).query().filter(
                       store::QueryCondition::lessThan(QStringLiteral("dueDate"), limit)))
                   .findAll();
    // The result does not depend on how the condition treats a missing due date: each order
    // returned has one.
    std::erase_if(due, [](const PurchaseOrder& o) { return !o.dueDate; });
    return due;
}

std::vector<CardTransaction> FinanceRepository::cardTransactionsNewestFirst() {
    return sortCardTransactionsByDateDesc(cardTransactions(db_).query()).findAll();
}

std::vector<CheckRecord> FinanceRepository::chequesLatestFirst() {
    return sortChequesByPaymentDateDesc(checkRecords(db_).query()).findAll();
}

std::vector<OperatingExpense> FinanceRepository::expensesNewestFirst() {
    return sortExpensesByDateDesc(operatingExpenses(db_).query()).findAll();
}

// Reads the whole collection and does the filtering and sorting in memory, through owesSomething
// and balanceOf.
std::vector<Supplier> FinanceRepository::suppliersWithBalance() {
    return withBalanceHighestFirst(suppliers(db_).query().findAll());
}

std::vector<Client> FinanceRepository::clientsWithBalance() {
    return withBalanceHighestFirst(clients(db_).query().findAll());
}

namespace {

// Every list of the module grows with the years (a coupon per card sale, an
// expense a day): read on a worker.
template <class T>
QCoro::Task<std::vector<T>> readOnWorker(store::Database* db, std::vector<T> (FinanceRepository::*read)()) {
    // The worker builds its own repository, so the shared one is not used from another thread.
    // Only two pointers are captured, so the database has to stay open until the read ends.
    co_return co_await state::onWorker([db, read] { return (FinanceRepository(*db).*read)(); });
}

}  // namespace

// The handle is asked for inside the loaders, not while this constructor sets them up. They
// capture this, so the object must stay at the address where it was built.
FinanceProviders::FinanceProviders(state::AppScope& scope)
    : duePurchaseOrders([this] { return readOnWorker(&database(), &FinanceRepository::duePurchaseOrders); }),
      cardTransactions([this] { return readOnWorker(&database(), &FinanceRepository::cardTransactionsNewestFirst); }),
      cheques([this] { return readOnWorker(&database(), &FinanceRepository::chequesLatestFirst); }),
      operatingExpenses([this] { return readOnWorker(&database(), &FinanceRepository::expensesNewestFirst); }),
      suppliersWithBalance([this] { return readOnWorker(&database(), &FinanceRepository::suppliersWithBalance); }),
      clientsWithBalance([this] { return readOnWorker(&database(), &FinanceRepository::clientsWithBalance); }),
      agenda([this] {
          return computeAgenda(listOrEmpty(cheques), listOrEmpty(cardTransactions),
                               listOrEmpty(duePurchaseOrders));
      }),
      cardSummary([this] { return computeCardSummary(listOrEmpty(cardTransactions)); }),
      scope_(scope) {
    // The watched lists match the ones each summary reads above; a list added to a calculation
    // needs its watch here as well.
    agenda.watch(&cheques);
    agenda.watch(&cardTransactions);
    agenda.watch(&duePurchaseOrders);
    cardSummary.watch(&cardTransactions);
    using state::Collection;
    duePurchaseOrders.follow(Collection::purchaseOrders);
    cardTransactions.follow(Collection::cardTransactions);
    cheques.follow(Collection::cheques);
    operatingExpenses.follow(Collection::expenses);
    suppliersWithBalance.follow(Collection::suppliers);
    clientsWithBalance.follow(Collection::clients);
}

FinanceRepository& FinanceProviders::repository() {
    // Built on first use because database() fails while nothing is open; later calls return the
    // same object, with its permission demand in place.
    if (!repository_) {
        repository_ = std::make_unique<FinanceRepository>(database());
        // Asked at each write: the app may hand its demand in after this.
        repository_->setPermissionDemand([&scope = scope_](const QString& code) {
            // This wrapper is itself always set, so the repository's own test passes and the check
            // for a demand not yet handed in happens here. The scope is held by reference and must
            // outlive the repository.
            if (const PermissionDemand& demand = scope.get<ServicePermissions>().demand) demand(code);
        });
    }
    return *repository_;
}

// The agenda and the card summary are not named because they watch lists that are. The shift
// figures are reached through the scope, and the default implementation there does nothing.
void FinanceProviders::refreshTrackingData() {
    cheques.invalidate();
    cardTransactions.invalidate();
    clientsWithBalance.invalidate();
    suppliersWithBalance.invalidate();
    duePurchaseOrders.invalidate();
    operatingExpenses.invalidate();
    scope_.get<CashShiftRefresh>().invalidateShift();
}

}  // namespace bk::data
