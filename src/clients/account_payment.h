#pragma once

// The one write that lowers a client's current-account debt: used by the
// client profile's payment and by the follow-ups module's collection.

#include <QString>
#include <optional>

#include "platform/core/instant.h"
#include "platform/store/database.h"

namespace bk::clients {

// Inside the caller's write transaction: the client's balance goes down by
// the amount, never below 0, the client is marked unsynced, and a payment
// record of the full amount is stored with its own sync id. Returns false,
// writing nothing, when no client has that id. A note is kept on the record.
bool applyAccountPayment(store::Database& db, int64_t clientId, double amount, Instant now,
                         const std::optional<QString>& note = std::nullopt);

}  // namespace bk::clients
