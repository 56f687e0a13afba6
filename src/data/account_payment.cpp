/*
 * Decides whether a payment against a debt can be taken and, for a client, records it. The two
 * refusal functions only compare figures and return a text or nothing. The write path loads the
 * client, runs both checks on the stored balance and throws before its first put. Balance and
 * payment record go in as separate puts, so the caller's transaction is what keeps them together.
 */
#include "data/account_payment.h"

#include <algorithm>
#include <cmath>

#include "data/balance.h"
#include "data/client.h"
#include "data/payment_records.h"
#include "platform/core/errors.h"
#include "platform/core/ids.h"
#include "platform/core/money.h"
#include "platform/core/numbers.h"

namespace bk::data {

std::optional<QString> paymentRefusal(double amount, double debt) {
    // Runs before any conversion to Money, so NaN, infinities and amounts over the typing limit
    // never reach it.
    if (!std::isfinite(amount) || !(amount > 0) || amount > kMaxTypedAmount)
        return QStringLiteral("Ingrese un importe válido");
    // A balance in the client's favour counts as no debt: with -50 stored, a payment of 10 is
    // refused.
    const Money owed = std::max(Money(), balanceOf(debt));
    if (Money::fromAmount(amount) > owed) return QStringLiteral("El pago supera la deuda de ") + formatMoney(owed.amount());
    return std::nullopt;
}

std::optional<QString> staleDebtRefusal(std::optional<double> shown, double stored) {
    if (!shown) return std::nullopt;
    // Both sides are floored at zero, so a change from -20 to -5 is not stale.
    const Money current = std::max(Money(), balanceOf(stored));
    const Money seen = std::max(Money(), balanceOf(*shown));
    if (seen == current) return std::nullopt;
    return QStringLiteral("La deuda cambió mientras cargabas el pago: ahora es de ") + formatMoney(current.amount()) +
           QStringLiteral(". Revisá el monto y volvé a intentar.");
}

bool applyAccountPayment(store::Database& db, int64_t clientId, double amount, Instant now,
                         const std::optional<QString>& note, std::optional<double> shownBalance,
                         const std::optional<QString>& terminalId, const std::optional<QString>& installation) {
    std::optional<Client> client = clients(db).get(clientId);
    if (!client) return false;
    // Staleness goes first: shown 100, stored 60, paying 80 reports the changed debt, not an
    // excessive payment.
    if (const auto stale = staleDebtRefusal(shownBalance, client->balance)) throw AppError(*stale);
    if (const auto refusal = paymentRefusal(amount, client->balance)) throw AppError(*refusal);
    client->balance = changedBalance(client->balance, -Money::fromAmount(amount));
    client->isSynced = false;
    client->lastUpdated = now;
    clients(db).put(*client);

    PaymentRecord payment;
    payment.clientId = clientId;
    payment.amount = amount;
    payment.date = now;
    payment.syncId = newId();
    payment.isDeleted = false;
    payment.isSynced = false;
    payment.lastUpdated = now;
    payment.terminalId = terminalId;
    payment.sourceMachineId = installation;
    if (note && !note->trimmed().isEmpty()) payment.note = note->trimmed();
    paymentRecords(db).put(payment);
    return true;
}

}  // namespace bk::data
