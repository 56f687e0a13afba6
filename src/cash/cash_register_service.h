#pragma once

// The cash-register shift of this terminal: which register is open, opening
// and closing shifts, the repair of duplicate open shifts, where the open
// shift begins, the shift's figures and the withdrawals and expenses paid
// from the drawer. Sales never write to the shift; its figures are computed
// from the records dated inside it every time.
//
// Each drawer counts its own cash: a shift reads only the sales, refunds,
// debt payments and drawer egresses this installation made, under every
// identity it had (records from before terminals were told apart name none
// and are this terminal's), so two counters of one shop never count the
// same money, not even when they shared an identity.
//
// Registers are local to the terminal and drawer egresses are not
// synchronised: writes here are announced to the screens (a shift opened or
// closed elsewhere reaches the list of previous shifts) without a sync request.

#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/permissions.h"
#include "cash/shift_totals.h"
#include "data/cash_register.h"
#include "data/operating_expense.h"
#include "data/sale.h"
#include "platform/core/instant.h"
#include "platform/state/providers.h"
#include "sync/terminal.h"

namespace bk::cash {

class CashRegisterService : public QObject {
    Q_OBJECT
public:
    // Loading until the first check; then the open register or none, or the
    // failure of the check.
    using State = state::AsyncValue<std::optional<data::CashRegister>>;

    explicit CashRegisterService(store::Database& db, const Clock& clock = SystemClock::instance(),
                                 QObject* parent = nullptr);

    const State& state() const { return state_; }
    // The store the shift's records are read from.
    store::Database& database() const { return db_; }
    const Clock& clock() const { return clock_; }
    // Whose drawer this is: this installation, under every identity it had,
    // unless given (a worker's copy, a test driving two terminals in one
    // process, where a terminal id alone is its own installation too).
    void setTerminal(sync::TerminalIdentity terminal) {
        owner_ = std::move(terminal);
        fixedTerminal_ = true;
    }
    void setTerminalId(QString id) { setTerminal(sync::TerminalIdentity{std::move(id)}); }
    const sync::TerminalIdentity& owner() const;
    QString terminalId() const { return owner().id; }
    // The acting user's permission test, given by the providers to the
    // app's own instance: its writes that need a code check it here too, not
    // only on the screens. Unset (a worker's reading copy, a test) checks nothing.
    void setPermissionTest(app::PermissionTest test) { allowed_ = std::move(test); }
    // Keeps this installation's last close in the program's preferences,
    // beside the database: a factory reset or a restore erases the closed
    // shift, not the fact that its cash was counted. Off by default (tests,
    // worker copies).
    void setKeepsCloses(bool keeps) { keepsCloses_ = keeps; }
    // The last close kept for this terminal, if any; a worker's copy is given
    // the one of the service it stands for.
    std::optional<data::CashRegister> keptClose() const;
    void setKeptClose(std::optional<data::CashRegister> kept) {
        keptClose_ = std::move(kept);
        keptRead_ = true;
    }

    // Reads the open registers, closes all but the newest when there are
    // several, and sets the state. Never raises: a failure becomes the error state.
    // A close the store holds later than the kept one (a cut before it was
    // kept) is kept first; then a kept close the store no longer knows
    // (after a reset or a restore) is stored again, and a restored register
    // it closed is closed again.
    void checkCurrentStatus();

    // Midnight today, or this terminal's last close today when later (the
    // store's or the kept one).
    Instant todaysBound() const;
    // From when records belong to the register's shift: a shift opened today
    // reaches back to one second before the earliest sale this terminal made
    // between today's bound and its opening, so the sales rung with no shift
    // open join it, but never to the day's last close or before it.
    Instant getShiftStart(const data::CashRegister& reg) const;

    // Closes this terminal's open register (closed by the new opener) and
    // opens a new one at this moment, in this terminal's name.
    void openShift(const QString& openedBy, double initialAmount,
                   const std::optional<QString>& notes = std::nullopt);

    // Stores an expense or a withdrawal paid with drawer cash. The flag only
    // chooses the notes text; the category decides how the totals count it.
    data::OperatingExpense registerCashEgress(const QString& category, const QString& description,
                                              bool isWithdrawal, const QString& userName,
                                              double amount,
                                              const std::optional<QString>& receiptNumber = std::nullopt);
    // Physical delete: its amount counts again in the expected cash.
    void deleteCashEgress(int64_t id);

    // The 14-key figures of the open shift, or the 12-key figures of the
    // day's sales since today's bound when no register is open.
    ShiftTotals getActiveSessionSales() const;

    // Closes the open register with expected, counted and difference; does
    // nothing when none is open. Needs "cash.manage".
    void closeShift(const QString& closedBy, const QString& notes, double countedCash);

    // Sales of the open shift, newest first; empty when none is open. Those
    // rung before its opening (ranWithNoShiftOpen) come with it.
    std::vector<data::Sale> openShiftSales() const;
    // This terminal's closed registers, newest opening first.
    std::vector<data::CashRegister> closedCashRegisters() const;

signals:
    void stateChanged();

private:
    std::optional<data::CashRegister> currentOpenRegister() const;
    std::vector<data::CashRegister> ownOpenShifts() const;
    std::optional<data::Sale> earliestSaleBetween(Instant from, Instant to) const;
    bool isOwn(const std::optional<QString>& terminalId, const std::optional<QString>& installation,
               Instant date) const;
    bool isOwnShift(const data::CashRegister& reg) const;
    void keepStoresLatestClose();
    ShiftTotals openShiftTotals(const data::CashRegister& reg) const;
    ShiftTotals earlierSalesTotals() const;
    void setState(State state);
    void bringBackKeptClose();
    void keepClose(const data::CashRegister& closed);

    store::Database& db_;
    const Clock& clock_;
    app::PermissionTest allowed_;
    // This installation as last read, and the identity change it was read after.
    mutable std::optional<sync::TerminalIdentity> owner_;
    mutable int terminalGeneration_ = 0;
    bool fixedTerminal_ = false;
    bool keepsCloses_ = false;
    mutable bool keptRead_ = false;
    mutable std::optional<data::CashRegister> keptClose_;
    State state_;
};

// A sale of the open shift `reg` that its terminal rang before the shift was
// opened, with no shift open: shown apart ("Ventas sin caja abierta") and
// counted in the shift.
inline bool ranWithNoShiftOpen(const data::Sale& sale, const data::CashRegister& reg) {
    return sale.date < reg.openedAt;
}

// currentCashRegisterProvider: holds the service as its notifier and
// publishes its state. Creating it, and every invalidation, makes a fresh
// service and starts its check on the next turn of the event loop, so readers
// first see the loading state.
class CurrentCashRegisterProvider : public state::Provider {
    Q_OBJECT
public:
    using Factory = std::function<std::shared_ptr<CashRegisterService>()>;
    explicit CurrentCashRegisterProvider(Factory factory, QObject* parent = nullptr);

    // The current service. Keep the pointer while an operation runs: an
    // invalidation replaces the provider's service but not one in use.
    std::shared_ptr<CashRegisterService> service() const { return service_; }
    const CashRegisterService::State& value() const { return service_->state(); }

    void invalidate() override;

signals:
    // A service's check ended: the state holds the open register (or none)
    // or the failure. Unlike `changed`, not sent for the loading state.
    void checked();

private:
    void start();

    Factory factory_;
    std::shared_ptr<CashRegisterService> service_;
};

// The cash register's providers in the root scope.
class CashProviders {
public:
    explicit CashProviders(state::AppScope& scope);
    // Tests give a clock, their own store and the terminal they play, and
    // whether closes are kept in the (test's own) preferences.
    CashProviders(state::AppScope& scope, const Clock& clock, store::Database* db = nullptr,
                  std::optional<QString> terminalId = std::nullopt, bool keepsCloses = false);

    CurrentCashRegisterProvider currentCashRegister;
    // cashShiftSummaryProvider: recomputed whenever the register state changes.
    state::FutureProvider<ShiftTotals> cashShiftSummary;
    // openShiftSalesProvider: the open shift's sales, newest first.
    state::FutureProvider<std::vector<data::Sale>> openShiftSales;
    // closedCashRegistersProvider: closed registers, newest opening first.
    state::FutureProvider<std::vector<data::CashRegister>> closedCashRegisters;

private:
    QCoro::Task<ShiftTotals> computeSummary();

    // Computations of the figures started, and those waiting for a check.
    quint64 summaryRuns_ = 0;
    int summariesAwaitingCheck_ = 0;
};

}  // namespace bk::cash
