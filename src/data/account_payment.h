#pragma once

// The one write that lowers a client's current-account debt: used by the
// client profile's payment and by the follow-ups module's collection.

#include <QString>
#include <optional>

#include "platform/core/instant.h"
#include "platform/store/database.h"

namespace bk::data {

// Why a payment of `amount` on a debt of `debt` cannot be taken: an amount
// that is not a positive finite number, or one above the debt ("El pago
// supera la deuda de $8.050,00"). None when it may be stored. The same rule
// for what clients pay and what the shop pays its suppliers.
std::optional<QString> paymentRefusal(double amount, double debt);

// Why a payment typed against the debt `shown` cannot be taken now that the
// stored debt is `stored`: the debt changed since (another screen or
// terminal collected, or a sale added to it), and the payer must see the
// current figure first. None when they agree to the cent, or nothing was shown.
std::optional<QString> staleDebtRefusal(std::optional<double> shown, double stored);

// Inside the caller's write transaction: a payment that staleDebtRefusal or
// paymentRefusal refuses against the stored balance raises AppError with
// that text and writes nothing. Otherwise the client's balance goes down by
// the amount, the client is marked unsynced, and a payment record of the
// full amount is stored with its own sync id, naming the terminal and the
// installation that took it (whose drawer counts it). Returns false, writing
// nothing, when no client has that id. A note is kept on the record.
bool applyAccountPayment(store::Database& db, int64_t clientId, double amount, Instant now,
                         const std::optional<QString>& note = std::nullopt,
                         std::optional<double> shownBalance = std::nullopt,
                         const std::optional<QString>& terminalId = std::nullopt,
                         const std::optional<QString>& installation = std::nullopt);

}  // namespace bk::data
