#pragma once

// The data service of the clients module: saving a client from the form,
// logical deletion, and payments on the current account. Each write is one
// write transaction followed by a debounced sync request with its reason.

#include <map>
#include <memory>
#include <vector>

#include "data/client.h"
#include "data/payment_records.h"
#include "data/sale.h"
#include "platform/core/instant.h"
#include "platform/state/change_notes.h"
#include "platform/state/providers.h"

namespace bk::clients {

class ClientsRepository {
public:
    explicit ClientsRepository(store::Database& db, const Clock& clock = SystemClock::instance(),
                               state::ChangeNotes& notes = state::ChangeNotes::instance());

    store::Database& database() const { return db_; }
    // The terminal its payments name: this installation unless given (a test
    // playing two terminals in one process).
    void setTerminalId(QString id) { terminalId_ = std::move(id); }

    // Stores a client from the form. An edited client is re-read inside the
    // transaction and only the form's fields (name, document, tax condition,
    // invoice type, address, phone, e-mail, zone) are copied onto it, so its
    // balance, deletion mark and sync id stay as stored even when they changed
    // while the form was open. The caller's client becomes the stored record.
    // A duplicate document number raises DatabaseError and stores nothing.
    void saveClient(data::Client& client);

    // Lowers the balance by the amount (never below 0) and records the full
    // amount. With the balance the payer was shown, a stored balance that
    // differs refuses the payment (AppError with the current figure).
    void registerAccountPayment(int64_t clientId, double amount, std::optional<double> shownBalance = std::nullopt);

    void deleteClient(int64_t clientId);
    void deleteClients(const std::vector<int64_t>& clientIds);

    // Clients not deleted, in creation order.
    std::vector<data::Client> activeClients();
    // One read for many ids: the clients found, in the order of the ids.
    std::vector<data::Client> clientsByIds(const std::vector<int64_t>& clientIds);
    // Newest first, no other filter.
    std::vector<data::PaymentRecord> paymentsOf(int64_t clientId);
    std::vector<data::Sale> salesOf(int64_t clientId);

private:
    store::Database& db_;
    const Clock& clock_;
    state::ChangeNotes& notes_;
    std::optional<QString> terminalId_;
};

// clientsRepositoryProvider, clientsProvider, clientPaymentsProvider and
// clientSalesProvider.
class ClientsProviders {
public:
    explicit ClientsProviders(state::AppScope& scope);

    ClientsRepository& repository();
    state::FutureProvider<std::vector<data::Client>> clients;
    state::FutureProvider<std::vector<data::PaymentRecord>>& clientPayments(int64_t clientId);
    state::FutureProvider<std::vector<data::Sale>>& clientSales(int64_t clientId);
    // One stored client (none once it is gone), for a page that shows it.
    state::FutureProvider<std::optional<data::Client>>& client(int64_t clientId);

private:
    std::unique_ptr<ClientsRepository> repository_;
    std::map<int64_t, std::unique_ptr<state::FutureProvider<std::vector<data::PaymentRecord>>>> payments_;
    std::map<int64_t, std::unique_ptr<state::FutureProvider<std::vector<data::Sale>>>> sales_;
    std::map<int64_t, std::unique_ptr<state::FutureProvider<std::optional<data::Client>>>> client_;
};

}  // namespace bk::clients
