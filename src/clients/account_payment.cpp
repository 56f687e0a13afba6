/*
 * Loads the client, lowers the balance and stores a matching payment record, both left unsynced
 * and stamped with the same time.
 */
#include "clients/account_payment.h"

#include "data/client.h"
#include "data/payment_records.h"
#include "platform/core/ids.h"

namespace bk::clients {

bool applyAccountPayment(store::Database& db, int64_t clientId, double amount, Instant now,
                         const std::optional<QString>& note) {
    std::optional<data::Client> client = data::clients(db).get(clientId);
    if (!client) return false;
    client->balance -= amount;
    // A balance of 100 and a payment of 150 leave 0, while the record below still holds 150.
    if (client->balance < 0) client->balance = 0;
    client->isSynced = false;
    client->lastUpdated = now;
    data::clients(db).put(*client);

    data::PaymentRecord payment;
    payment.clientId = clientId;
    payment.amount = amount;
    payment.date = now;
    payment.syncId = newId();
    payment.isDeleted = false;
    payment.isSynced = false;
    payment.lastUpdated = now;
    // A blank note counts as no note and leaves the field unset.
    if (note && !note->trimmed().isEmpty()) payment.note = note->trimmed();
    data::paymentRecords(db).put(payment);
    return true;
}

}  // namespace bk::clients
