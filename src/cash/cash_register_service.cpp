#include "cash/cash_register_service.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <exception>

#include "data/finance_repository.h"
#include "data/database_service.h"
#include "data/payment_records.h"
#include "platform/core/errors.h"
#include "platform/core/money.h"
#include "platform/prefs/preferences.h"
#include "platform/state/worker.h"
#include "platform/system/log_categories.h"
#include "sync/terminal.h"
#include "sales/payment_means.h"

namespace bk::cash {

namespace {

const QString kOpen = QString::fromLatin1(data::cashRegisterOpen);
const QString kClosed = QString::fromLatin1(data::cashRegisterClosed);
const QString kNoteShift = QStringLiteral("turno de caja");
const QString kNoteEgress = QStringLiteral("egreso de caja");

constexpr int64_t oneSecond = 1'000'000;

// The sales that can count in a window: soft-deleted ones never do.
store::Query<data::Sale> liveSalesSince(store::Database& db, Instant from) {
    return data::salesAfter(data::saleNotDeleted(data::sales(db).query()), from, true);
}

// What the figures read of a sale; its lines are never decoded.
const store::Projection& countedSaleProjection() {
    static const store::Projection projection = store::Projection().only(
        data::Sale::schema(), {"appliedVouchersAmount", "date", "isCashOnDelivery", "isDeleted", "paymentMethod",
                               "shippingStatus", "sourceMachineId", "terminalId", "total"});
    return projection;
}

// What finding the earliest sale of a window reads.
const store::Projection& datedSaleProjection() {
    static const store::Projection projection =
        store::Projection().only(data::Sale::schema(), {"date", "isDeleted", "sourceMachineId", "terminalId"});
    return projection;
}

// This installation's last close, kept in the preferences: the database
// file can be erased or replaced, the cash that was counted cannot come
// back. Kept under its wire identifier, which a change of identity leaves
// as it was (earlier versions kept it under the terminal's).
QString keptShiftCloseKey(const QString& owner) { return QStringLiteral("cash_last_close_") + owner; }

std::optional<double> keptAmount(const QJsonValue& v) {
    return v.isDouble() ? std::optional<double>(v.toDouble()) : std::nullopt;
}

// An instant the file keeps as microseconds in a double: none unless it is a
// whole number some readable date has.
std::optional<Instant> keptInstant(const QJsonValue& v) {
    if (!v.isDouble()) return std::nullopt;
    const double micros = v.toDouble();
    // Beyond ±2^62 no readable date lies, and the cast below stays defined.
    constexpr double kBound = 4.6e18;
    if (!std::isfinite(micros) || std::fabs(micros) > kBound || micros != std::trunc(micros)) return std::nullopt;
    const Instant at(static_cast<int64_t>(micros));
    if (!at.isReadable()) return std::nullopt;
    return at;
}

std::optional<data::CashRegister> readKeptShiftClose(const prefs::Preferences& preferences,
                                                     const QString& terminalId) {
    const std::optional<QString> text = preferences.getString(keptShiftCloseKey(terminalId));
    // A few hundred bytes when written here; anything longer is not ours.
    if (!text || text->size() > 4096) return std::nullopt;
    const QJsonObject o = QJsonDocument::fromJson(text->toUtf8()).object();
    const std::optional<Instant> opened = keptInstant(o.value(QStringLiteral("opened_at")));
    const std::optional<Instant> closed = keptInstant(o.value(QStringLiteral("closed_at")));
    if (!opened || !closed || *closed < *opened) {
        if (!o.isEmpty()) qCWarning(lcCash).noquote() << "kept close under" << terminalId << "ignored: times out of range";
        return std::nullopt;
    }
    data::CashRegister reg;
    reg.openedAt = *opened;
    reg.closedAt = *closed;
    reg.openedBy = o.value(QStringLiteral("opened_by")).toString().left(200);
    reg.closedBy = o.value(QStringLiteral("closed_by")).toString().left(200);
    reg.initialAmount = o.value(QStringLiteral("initial")).toDouble();
    reg.finalExpectedAmount = keptAmount(o.value(QStringLiteral("expected")));
    reg.finalRealAmount = keptAmount(o.value(QStringLiteral("counted")));
    reg.difference = keptAmount(o.value(QStringLiteral("difference")));
    reg.status = kClosed;
    reg.terminalId = terminalId;
    return reg;
}

QString keptShiftCloseText(const data::CashRegister& reg) {
    QJsonObject o;
    // Microseconds fit a double exactly for the next few centuries.
    o.insert(QStringLiteral("opened_at"), double(reg.openedAt.micros));
    o.insert(QStringLiteral("closed_at"), double(reg.closedAt ? reg.closedAt->micros : reg.openedAt.micros));
    o.insert(QStringLiteral("opened_by"), reg.openedBy);
    o.insert(QStringLiteral("closed_by"), reg.closedBy.value_or(QString()));
    o.insert(QStringLiteral("initial"), reg.initialAmount);
    if (reg.finalExpectedAmount) o.insert(QStringLiteral("expected"), *reg.finalExpectedAmount);
    if (reg.finalRealAmount) o.insert(QStringLiteral("counted"), *reg.finalRealAmount);
    if (reg.difference) o.insert(QStringLiteral("difference"), *reg.difference);
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

}  // namespace

CashRegisterService::CashRegisterService(store::Database& db, const Clock& clock, QObject* parent)
    : QObject(parent), db_(db), clock_(clock) {
    state::ChangeNotes::instance().follow(db_);
}

const sync::TerminalIdentity& CashRegisterService::owner() const {
    // Read again once the installation took another identity: the shift it
    // has open, and what it rang under the one before, stay its own.
    if (!fixedTerminal_ && (!owner_ || terminalGeneration_ != sync::thisTerminalGeneration())) {
        terminalGeneration_ = sync::thisTerminalGeneration();
        owner_ = sync::thisTerminal();
    }
    return *owner_;
}

bool CashRegisterService::isOwn(const std::optional<QString>& terminalId, const std::optional<QString>& installation,
                                Instant date) const {
    return owner().madeHere(terminalId, installation, date);
}

bool CashRegisterService::isOwnShift(const data::CashRegister& reg) const {
    return isOwn(reg.terminalId, std::nullopt, reg.openedAt);
}

// Registers are local, but a store restored from another installation's
// backup holds that terminal's shifts: they are left as they are.
std::vector<data::CashRegister> CashRegisterService::ownOpenShifts() const {
    auto open = data::openShifts(db_).findAll();
    std::erase_if(open, [this](const data::CashRegister& r) { return !isOwnShift(r); });
    return open;
}

void CashRegisterService::setState(State state) {
    state_ = std::move(state);
    emit stateChanged();
}

std::optional<data::CashRegister> CashRegisterService::keptClose() const {
    if (!keptRead_) {
        keptRead_ = true;
        try {
            if (keepsCloses_) {
                // The latest of what this installation kept under every name it had.
                const sync::TerminalIdentity& here = owner();
                QStringList names{here.installation()};
                for (const sync::FormerInstallation& f : here.formerInstallations) names << f.id;
                names << here.id << here.formerIds;
                names.removeDuplicates();
                prefs::Preferences& preferences = prefs::Preferences::instance();
                QString keptUnder;
                const Instant now = clock_.now();
                for (const QString& name : names) {
                    const auto kept = readKeptShiftClose(preferences, name);
                    // Believed only when it can be true: a close dated after
                    // now (written under a clock set ahead) would hide the
                    // day's sales since then.
                    if (kept && *kept->closedAt > now) {
                        qCWarning(lcCash).noquote() << "kept close under" << name << "ignored: dated after now";
                        continue;
                    }
                    if (kept && (!keptClose_ || *kept->closedAt > *keptClose_->closedAt)) {
                        keptClose_ = kept;
                        keptUnder = name;
                    }
                }
                if (keptClose_) keptClose_->terminalId = here.id;
                // Kept again under the name it has now: the older names are
                // dropped in time, the close must not be.
                if (keptClose_ && keptUnder != here.installation())
                    preferences.setString(keptShiftCloseKey(here.installation()), keptShiftCloseText(*keptClose_));
            }
        } catch (const std::exception& e) {
            qCWarning(lcCash).noquote() << "kept close not read:" << errorText(e);
        }
    }
    return keptClose_;
}

// Kept once the close is committed: a close that failed is never kept.
void CashRegisterService::keepClose(const data::CashRegister& closed) {
    if (!keepsCloses_ || !closed.closedAt) return;
    if (const auto kept = keptClose(); kept && kept->closedAt && *kept->closedAt >= *closed.closedAt) return;
    try {
        prefs::Preferences::instance().setString(keptShiftCloseKey(owner().installation()), keptShiftCloseText(closed));
        keptClose_ = closed;
    } catch (const std::exception& e) {
        // The store still holds the close; the next start keeps it again.
        qCWarning(lcCash).noquote() << "shift close not kept in the preferences:" << errorText(e);
    }
}

void CashRegisterService::keepStoresLatestClose() {
    if (!keepsCloses_) return;
    // Newest first, one at a time: the latest is nearly always this
    // installation's, so a start decodes one shift, never the year's. A
    // close dated after now (a clock set back) is left to the day it names.
    const auto closed = data::sortCashRegistersByClosedAtDesc(
        data::cashRegisterStatusIs(data::cashRegisters(db_).query(), kClosed)
            .filter(store::QueryCondition::lessThan(QStringLiteral("closedAt"), clock_.now(), true)));
    for (int64_t skipped = 0;; ++skipped) {
        const std::optional<data::CashRegister> reg = closed.offset(skipped).findFirst();
        if (!reg || !reg->closedAt) return;
        if (const auto kept = keptClose(); kept && kept->closedAt && *kept->closedAt >= *reg->closedAt) return;
        if (!isOwnShift(*reg)) continue;
        keepClose(*reg);
        return;
    }
}

void CashRegisterService::bringBackKeptClose() {
    const std::optional<data::CashRegister> kept = keptClose();
    // A clock set back before the close: the registers of now are left alone.
    if (!kept || !kept->closedAt || *kept->closedAt > clock_.now()) return;
    const auto sameShift = [&] {
        auto same = data::cashRegisters(db_)
                        .query()
                        .filter(store::QueryCondition::equalTo(QStringLiteral("openedAt"), kept->openedAt))
                        .findAll();
        std::erase_if(same, [this](const data::CashRegister& r) { return !isOwnShift(r); });
        return same;
    };
    const auto openBefore = [&] {
        auto open = ownOpenShifts();
        std::erase_if(open, [&](const data::CashRegister& r) { return r.openedAt > kept->openedAt; });
        return open;
    };
    const Instant midnight = Instant::startOfLocalDay(clock_.now().toLocal().date());
    const bool missing = sameShift().empty() && *kept->closedAt > midnight;
    if (!missing && openBefore().empty()) return;
    db_.write({kNoteShift}, [&] {
        const auto same = sameShift();
        // Only today's close is put back: earlier days bound no shift.
        if (same.empty() && *kept->closedAt > midnight) {
            data::CashRegister back = *kept;
            back.terminalId = terminalId();
            data::cashRegisters(db_).put(back);
        }
        for (auto reg : openBefore()) {
            reg.status = kClosed;
            if (reg.openedAt == kept->openedAt) {
                // The restored register of the kept close: closed as it was.
                reg.closedAt = kept->closedAt;
                reg.closedBy = kept->closedBy;
                reg.finalExpectedAmount = kept->finalExpectedAmount;
                reg.finalRealAmount = kept->finalRealAmount;
                reg.difference = kept->difference;
            } else {
                reg.closedAt = kept->openedAt;
                reg.closedBy = QStringLiteral("Sistema");
            }
            data::cashRegisters(db_).put(reg);
        }
    });
}

void CashRegisterService::checkCurrentStatus() {
    try {
        keepStoresLatestClose();
        bringBackKeptClose();
        auto open = ownOpenShifts();
        if (open.size() > 1) {
            db_.write({kNoteShift}, [&] {
                // Read again inside the transaction: the list to repair is the
                // one the transaction sees.
                open = ownOpenShifts();
                const Instant now = clock_.now();
                for (size_t i = 1; i < open.size(); ++i) {
                    data::CashRegister& reg = open[i];
                    reg.status = kClosed;
                    if (!reg.closedAt) reg.closedAt = now;
                    if (!reg.closedBy) reg.closedBy = QStringLiteral("Sistema");
                    data::cashRegisters(db_).put(reg);
                }
            });
        }
        State next;
        next.status = State::Status::data;
        next.data = open.empty() ? std::optional<data::CashRegister>() : open.front();
        setState(std::move(next));
    } catch (const std::exception& e) {
        qCWarning(lcCash).noquote() << "current status:" << errorText(e);
        State failed;
        failed.status = State::Status::error;
        failed.error = errorText(e);
        setState(std::move(failed));
    }
}

Instant CashRegisterService::todaysBound() const {
    const Instant midnight = Instant::startOfLocalDay(clock_.now().toLocal().date());
    const auto closedToday = data::sortCashRegistersByClosedAtDesc(
        data::cashRegisterStatusIs(data::cashRegisters(db_).query(), kClosed)
            .filter(store::QueryCondition::greaterThan(QStringLiteral("closedAt"), midnight)));
    Instant bound = midnight;
    for (const auto& reg : closedToday.findAll())
        if (reg.closedAt && isOwnShift(reg)) {
            bound = *reg.closedAt;
            break;
        }
    if (const auto kept = keptClose(); kept && kept->closedAt && *kept->closedAt > bound) bound = *kept->closedAt;
    return bound;
}

std::optional<data::Sale> CashRegisterService::earliestSaleBetween(Instant from, Instant to) const {
    const auto window = data::sortSalesByDate(data::salesUntil(liveSalesSince(db_, from), to));
    for (auto& sale : window.findAll(datedSaleProjection()))
        if (isOwn(sale.terminalId, sale.sourceMachineId, sale.date)) return std::move(sale);
    return std::nullopt;
}

Instant CashRegisterService::getShiftStart(const data::CashRegister& reg) const {
    const Instant midnight = Instant::startOfLocalDay(clock_.now().toLocal().date());
    if (reg.openedAt < midnight) return reg.openedAt;
    const Instant bound = todaysBound();
    const auto earliest = earliestSaleBetween(bound, reg.openedAt);
    if (!earliest) return reg.openedAt;
    // Never back into the shift closed before: a sale of its last second
    // was counted there.
    const Instant after = bound > midnight ? bound.plusMicros(1) : bound;
    return std::max(after, earliest->date.plusMicros(-oneSecond));
}

void CashRegisterService::openShift(const QString& openedBy, double initialAmount,
                                    const std::optional<QString>& notes) {
    // Opened now: the sales rung earlier with no shift open join it through
    // getShiftStart, shown apart, and the opening time stays the true one.
    const Instant now = clock_.now();
    data::CashRegister reg;
    reg.openedAt = now;
    reg.openedBy = openedBy;
    reg.initialAmount = initialAmount;
    reg.notes = notes;
    reg.status = kOpen;
    reg.terminalId = terminalId();

    std::vector<data::CashRegister> closed;
    db_.write({kNoteShift}, [&] {
        closed.clear();
        for (auto& old : ownOpenShifts()) {
            old.status = kClosed;
            if (!old.closedAt) old.closedAt = now;
            if (!old.closedBy) old.closedBy = openedBy;
            data::cashRegisters(db_).put(old);
            closed.push_back(old);
        }
        data::cashRegisters(db_).put(reg);
    });
    for (const auto& old : closed) keepClose(old);
    checkCurrentStatus();
}

data::OperatingExpense CashRegisterService::registerCashEgress(
    const QString& category, const QString& description, bool isWithdrawal, const QString& userName,
    double amount, const std::optional<QString>& receiptNumber) {
    data::OperatingExpense e;
    e.category = category;
    e.description = description;
    e.amount = amount;
    e.date = clock_.now();
    e.paymentMethod = sales::kCashMethod;
    e.paidFromCashRegister = true;
    e.receiptNumber = receiptNumber;
    e.terminalId = terminalId();
    e.notes = (isWithdrawal ? QStringLiteral("Retiro de efectivo de gaveta (")
                            : QStringLiteral("Gasto operativo pagado con efectivo de gaveta (")) +
              userName + QLatin1Char(')');
    db_.write({kNoteEgress}, [&] { data::operatingExpenses(db_).put(e); });
    return e;
}

void CashRegisterService::deleteCashEgress(int64_t id) {
    db_.write({kNoteEgress}, [&] { data::operatingExpenses(db_).remove(id); });
}

std::optional<data::CashRegister> CashRegisterService::currentOpenRegister() const {
    auto open = ownOpenShifts();
    if (open.empty()) return std::nullopt;
    return std::move(open.front());
}

ShiftTotals CashRegisterService::openShiftTotals(const data::CashRegister& reg) const {
    const Instant start = getShiftStart(reg);

    ShiftTotals t;
    for (const QString* key : {&keys::cash, &keys::debitCard, &keys::creditCard, &keys::transfer,
                               &keys::cheques, &keys::currentAccount, &keys::vouchers, &keys::clientPayments,
                               &keys::drawerExpenses, &keys::drawerWithdrawals,
                               &keys::supplierPayments, &keys::totalSales})
        t.insert(*key, Money());

    for (const auto& sale : liveSalesSince(db_, start).findAll(countedSaleProjection())) {
        if (!isCountedSale(sale) || !isOwn(sale.terminalId, sale.sourceMachineId, sale.date)) continue;
        t[keys::totalSales] += Money::fromAmount(sale.total);
        t[keys::vouchers] += voucherPartOf(sale);
        const auto key = paymentMethodKey(sale.paymentMethod);
        if (!key) continue;
        t[*key] += meansPartOf(sale);
    }

    const auto payments =
        data::paymentRecordsSince(data::paymentRecordNotDeleted(data::paymentRecords(db_).query()), start)
            .findAll();
    for (const auto& p : payments)
        if (isOwn(p.terminalId, p.sourceMachineId, p.date)) t[keys::clientPayments] += Money::fromAmount(p.amount);

    for (const auto& e : data::shiftExpenses(db_, start).findAll()) {
        if (!isDrawerEgress(e) || !isOwn(e.terminalId, std::nullopt, e.date)) continue;
        t[isWithdrawalCategory(e.category) ? keys::drawerWithdrawals : keys::drawerExpenses] +=
            Money::fromAmount(e.amount);
    }

    const auto supplierPayments =
        data::supplierPaymentsSince(data::supplierPayments(db_).query(), start).findAll();
    for (const auto& p : supplierPayments) t[keys::supplierPayments] += Money::fromAmount(p.amount);

    t[keys::drawerEgresses] = t[keys::drawerExpenses] + t[keys::drawerWithdrawals];
    const Money expected = Money::fromAmount(reg.initialAmount) + t[keys::cash] + t[keys::clientPayments] -
                           t[keys::drawerExpenses] - t[keys::drawerWithdrawals] - t[keys::supplierPayments];
    t[keys::expectedCash] = std::max(Money(), expected);
    t[keys::earlierSales] = Money();
    return t;
}

ShiftTotals CashRegisterService::earlierSalesTotals() const {
    Money cash;
    Money total;
    for (const auto& sale : liveSalesSince(db_, todaysBound()).findAll(countedSaleProjection())) {
        if (!isCountedSale(sale) || !isOwn(sale.terminalId, sale.sourceMachineId, sale.date)) continue;
        total += Money::fromAmount(sale.total);
        if (paymentMethodKey(sale.paymentMethod) == keys::cash) cash += meansPartOf(sale);
    }
    ShiftTotals t;
    for (const QString* key : {&keys::debitCard, &keys::creditCard, &keys::transfer, &keys::cheques,
                               &keys::currentAccount, &keys::clientPayments, &keys::drawerExpenses,
                               &keys::supplierPayments})
        t.insert(*key, Money());
    t.insert(keys::cash, cash);
    t.insert(keys::totalSales, total);
    t.insert(keys::expectedCash, cash);
    t.insert(keys::earlierSales, total);
    return t;
}

ShiftTotals CashRegisterService::getActiveSessionSales() const {
    try {
        const auto reg = currentOpenRegister();
        return reg ? openShiftTotals(*reg) : earlierSalesTotals();
    } catch (const std::exception& e) {
        qCWarning(lcCash).noquote() << "active session sales:" << errorText(e);
        throw;
    }
}

void CashRegisterService::closeShift(const QString& closedBy, const QString& notes, double countedCash) {
    if (allowed_) app::requirePermission(allowed_, QStringLiteral("cash.manage"));
    auto reg = currentOpenRegister();
    if (!reg) return;

    const ShiftTotals totals = getActiveSessionSales();
    const Money expected = totals.value(keys::expectedCash, Money::fromAmount(reg->initialAmount));

    reg->closedAt = clock_.now();
    reg->closedBy = closedBy;
    reg->finalExpectedAmount = expected.amount();
    reg->finalRealAmount = countedCash;
    reg->difference = (Money::fromAmount(countedCash) - expected).amount();
    reg->status = kClosed;
    reg->notes = notes;
    db_.write({kNoteShift}, [&] { data::cashRegisters(db_).put(*reg); });
    keepClose(*reg);
    checkCurrentStatus();
}

std::vector<data::Sale> CashRegisterService::openShiftSales() const {
    const auto reg = currentOpenRegister();
    if (!reg) return {};
    auto sales = data::sortByDateDesc(liveSalesSince(db_, getShiftStart(*reg))).findAll();
    std::erase_if(sales, [this](const data::Sale& s) { return !isOwn(s.terminalId, s.sourceMachineId, s.date); });
    return sales;
}

std::vector<data::CashRegister> CashRegisterService::closedCashRegisters() const {
    auto closed = data::closedShiftHistory(db_).findAll();
    std::erase_if(closed, [this](const data::CashRegister& r) { return !isOwnShift(r); });
    return closed;
}

// ------------------------------------------------------------------ providers

CurrentCashRegisterProvider::CurrentCashRegisterProvider(Factory factory, QObject* parent)
    : state::Provider(parent), factory_(std::move(factory)) {
    start();
}

void CurrentCashRegisterProvider::start() {
    if (service_) disconnect(service_.get(), nullptr, this, nullptr);
    service_ = factory_();
    connect(service_.get(), &CashRegisterService::stateChanged, this, [this] {
        emit changed();
        emit checked();
    });
    // Started without waiting: the check runs once the event loop turns, and
    // not at all when this service has been replaced by then.
    std::weak_ptr<CashRegisterService> weak = service_;
    QTimer::singleShot(0, this, [weak] {
        if (auto s = weak.lock()) s->checkCurrentStatus();
    });
}

void CurrentCashRegisterProvider::invalidate() {
    refreshed();
    start();
    emit changed();
}

CashProviders::CashProviders(state::AppScope& scope)
    : CashProviders(scope, SystemClock::instance(), nullptr, std::nullopt, true) {}

namespace {
// Lets the follow-ups screens refresh the open shift after they record money.
class ShiftRefresh final : public data::CashShiftRefresh {
public:
    explicit ShiftRefresh(CashProviders& cash) : cash_(cash) {}
    void invalidateShift() override {
        cash_.currentCashRegister.invalidate();
        cash_.cashShiftSummary.invalidate();
    }

private:
    CashProviders& cash_;
};
}  // namespace

CashProviders::CashProviders(state::AppScope& scope, const Clock& clock, store::Database* db,
                             std::optional<QString> terminalId, bool keepsCloses)
    : currentCashRegister([&scope, &clock, db, terminalId, keepsCloses] {
          auto service = std::make_shared<CashRegisterService>(db ? *db : data::database(), clock);
          if (terminalId) service->setTerminalId(*terminalId);
          service->setKeepsCloses(keepsCloses);
          service->setPermissionTest(app::currentUserPermissions(scope));
          return service;
      }),
      cashShiftSummary([this]() -> QCoro::Task<ShiftTotals> { return computeSummary(); }),
      openShiftSales([this]() -> QCoro::Task<std::vector<data::Sale>> {
          co_return currentCashRegister.service()->openShiftSales();
      }),
      closedCashRegisters([this]() -> QCoro::Task<std::vector<data::CashRegister>> {
          co_return currentCashRegister.service()->closedCashRegisters();
      }) {
    // Recomputed when a check ends (open, close, refresh); not for the
    // loading state in between, which would compute the same figures twice.
    // A computation already waiting for that check is enough.
    QObject::connect(&currentCashRegister, &CurrentCashRegisterProvider::checked, &cashShiftSummary, [this] {
        if (summariesAwaitingCheck_ == 0) cashShiftSummary.invalidate();
    });
    scope.put<data::CashShiftRefresh>(std::make_shared<ShiftRefresh>(*this));
    using state::Collection;
    // A shift opened or closed anywhere is checked again; the figures follow
    // the check, and every record they add up.
    currentCashRegister.follow(Collection::cashRegisters);
    cashShiftSummary.follow(Collection::sales | Collection::clientPayments | Collection::supplierPayments |
                            Collection::expenses);
    openShiftSales.follow(Collection::sales | Collection::cashRegisters);
    closedCashRegisters.follow(Collection::cashRegisters);
}

QCoro::Task<ShiftTotals> CashProviders::computeSummary() {
    const quint64 run = ++summaryRuns_;
    if (currentCashRegister.value().isLoading()) {
        // A check is on its way (a new session, or the register was just
        // invalidated): the figures are computed once, after it.
        ++summariesAwaitingCheck_;
        // The providers are being destroyed: nothing to compute, and nothing of them to touch.
        if (!co_await signalOrGone(&currentCashRegister, &CurrentCashRegisterProvider::checked))
            co_return ShiftTotals{};
        --summariesAwaitingCheck_;
        // A later computation replaced this one; the provider drops its result.
        if (run != summaryRuns_) co_return ShiftTotals{};
    }
    // A busy shift holds thousands of sales: summed on a worker thread while
    // the screens show their progress ring.
    // The worker gets the store and the moment, not the service: it owns
    // neither the service nor its clock, which may be gone before it ends.
    const CashRegisterService& service = *currentCashRegister.service();
    store::Database* db = &service.database();
    const Instant now = service.clock().now();
    // The whole owner: the copy counts what this installation rang under
    // every identity it had, as the service does.
    const sync::TerminalIdentity terminal = service.owner();
    // Read here: the preferences are the UI thread's.
    const std::optional<data::CashRegister> kept = service.keptClose();
    // Named before it is awaited: the job owns the terminal.
    auto summing = state::onWorkerOwning([db, now, terminal, kept] {
        const FakeClock moment(now);
        CashRegisterService copy(*db, moment);
        copy.setTerminal(terminal);
        copy.setKeptClose(kept);
        return copy.getActiveSessionSales();
    });
    ShiftTotals figures = co_await std::move(summing);
    co_return figures;
}

}  // namespace bk::cash
