/*
 * Reads and writes clients, account payments and sales in the store, and feeds the screens through
 * providers that follow its collections. Writes go through ClientsRepository, each inside one
 * db_.write with its sync reason; client records are marked unsynced and stamped with the time
 * before they are put. ClientsProviders makes one repository on first use and one provider per
 * client id on demand. The larger reads take only the database pointer to a worker and build a
 * short-lived repository there.
 */
#include "clients/clients_repository.h"

#include "data/account_payment.h"
#include "data/database_service.h"
#include "platform/core/ids.h"
#include "platform/state/worker.h"
#include "sync/terminal.h"

namespace bk::clients {

namespace {

const QString kSyncClient = QStringLiteral("cliente");
const QString kSyncPayment = QStringLiteral("pago de cuenta");
const QString kSyncDelete = QStringLiteral("borrado de cliente");
const QString kSyncDeleteMany = QStringLiteral("borrado masivo de clientes");

// An unset sync id and an empty one count the same: either makes saveClient look for another.
bool hasText(const std::optional<QString>& s) { return s && !s->isEmpty(); }

// What the client form edits; everything else belongs to other writers.
void copyFormFields(const data::Client& from, data::Client& to) {
    // A field added to the form has to be copied here too, or editing a stored client leaves its
    // old value in place.
    to.name = from.name;
    to.documentNumber = from.documentNumber;
    to.accountType = from.accountType;
    to.defaultInvoiceType = from.defaultInvoiceType;
    to.address = from.address;
    to.phone = from.phone;
    to.email = from.email;
    to.zone = from.zone;
}

}  // namespace

ClientsRepository::ClientsRepository(store::Database& db, const Clock& clock, state::ChangeNotes& notes)
    : db_(db), clock_(clock), notes_(notes) {
    // Runs for each repository built, including the short-lived ones the providers make on a
    // worker.
    notes_.follow(db_);
}

void ClientsRepository::saveClient(data::Client& client) {
    data::Client toStore = client;
    db_.write({kSyncClient}, [&] {
        std::optional<data::Client> stored;
        // A new client, or an id with no stored record, skips the merge below and is put as the
        // form gave it.
        if (client.id != store::autoIncrementId) stored = data::clients(db_).get(client.id);
        if (stored) {
            toStore = *stored;
            copyFormFields(client, toStore);
            // The sync id is taken from the stored record, then from the caller, and only then
            // made new, so an edit keeps an id already given.
            if (!hasText(toStore.syncId)) toStore.syncId = client.syncId;
        }
        if (!hasText(toStore.syncId)) toStore.syncId = newId();
        toStore.isSynced = false;
        toStore.lastUpdated = clock_.now();
        data::clients(db_).put(toStore);
    });
    // Reached only if the write did not throw, so a failed save leaves the caller's client as it
    // was.
    client = toStore;
}

void ClientsRepository::registerAccountPayment(int64_t clientId, double amount, std::optional<double> shownBalance) {
    // A terminal given (a test playing one) is its own installation too.
    const sync::TerminalIdentity here = terminalId_ ? sync::TerminalIdentity{*terminalId_} : sync::thisTerminal();
    db_.write({kSyncPayment}, [&] {
        data::applyAccountPayment(db_, clientId, amount, clock_.now(), std::nullopt, shownBalance, here.id,
                                  here.installation());
    });
}

void ClientsRepository::deleteClient(int64_t clientId) {
    db_.write({kSyncDelete}, [&] {
        std::optional<data::Client> c = data::clients(db_).get(clientId);
        // An unknown id changes nothing. A client already deleted is stamped and queued again
        // here, while deleteClients skips it.
        if (!c) return;
        c->isDeleted = true;
        c->isSynced = false;
        c->lastUpdated = clock_.now();
        data::clients(db_).put(*c);
    });
}

void ClientsRepository::deleteClients(const std::vector<int64_t>& clientIds) {
    if (clientIds.empty()) return;
    db_.write({kSyncDeleteMany}, [&] {
        const Instant now = clock_.now();
        std::vector<data::Client> toDelete;
        // Ids with no record and clients already deleted are left out: for ids 1, 2 and 3, with 2
        // deleted and 3 not found, only 1 is written.
        for (auto& c : data::clients(db_).getAll(clientIds))
            if (c && !c->isDeleted) toDelete.push_back(std::move(*c));
        if (toDelete.empty()) return;
        for (auto& c : toDelete) {
            c.isDeleted = true;
            c.isSynced = false;
            c.lastUpdated = now;
        }
        data::clients(db_).putAll(toDelete);
    });
}

std::vector<data::Client> ClientsRepository::activeClients() {
    return data::clientNotDeleted(data::clients(db_).query()).findAll();
}

std::vector<data::Client> ClientsRepository::clientsByIds(const std::vector<int64_t>& clientIds) {
    std::vector<data::Client> out;
    if (clientIds.empty()) return out;
    // Ids with no record are dropped, so the result can be shorter than the list. Deleted clients
    // are kept; the filter given to the patcher deals with them.
    for (auto& c : data::clients(db_).getAll(clientIds))
        if (c) out.push_back(std::move(*c));
    return out;
}

std::vector<data::PaymentRecord> ClientsRepository::paymentsOf(int64_t clientId) {
    return data::sortByDateDesc(data::paymentRecords(db_).query().filter(
                                    store::QueryCondition::equalTo(QStringLiteral("clientId"), clientId)))
        .findAll();
}

std::vector<data::Sale> ClientsRepository::salesOf(int64_t clientId) {
    return data::sortByDateDesc(data::sales(db_).query().filter(
                                    store::QueryCondition::equalTo(QStringLiteral("clientId"), clientId)))
        .findAll();
}

ClientsProviders::ClientsProviders(state::AppScope&)
    : clients([this]() -> QCoro::Task<std::vector<data::Client>> {
          // Thousands of clients: read on a worker, as the catalogue is.
          store::Database* db = &repository().database();
          // The repository is made before the worker starts, on the calling thread. The worker
          // gets only the database pointer and does not touch repository_.
          co_return co_await state::onWorker([db] { return ClientsRepository(*db).activeClients(); });
      }) {
    // A payment, a sale on account or an edit names its client: only that
    // one is read again.
    clients.follow(state::Collection::clients, state::Collection::clients,
                   state::recordPatcher<data::Client>(
                       clients, [this](const std::vector<int64_t>& ids) { return repository().clientsByIds(ids); },
                       [](const data::Client& c) { return !c.isDeleted; }));
}

ClientsRepository& ClientsProviders::repository() {
    if (!repository_) repository_ = std::make_unique<ClientsRepository>(data::database());
    return *repository_;
}

namespace {

// One member of a per-client family, made on first use; it follows the
// collection it holds records of.
template <class T>
state::FutureProvider<T>& familyMember(std::map<int64_t, std::unique_ptr<state::FutureProvider<T>>>& family,
                                       int64_t clientId, typename state::FutureProvider<T>::Compute compute,
                                       state::Collection holds) {
    // A new id gets an empty slot, filled just below; on later calls compute is dropped unused. No
    // slot is erased here, so the returned reference stays valid as the map grows.
    auto& slot = family[clientId];
    if (!slot) {
        slot = std::make_unique<state::FutureProvider<T>>(std::move(compute));
        slot->follow(holds);
    }
    return *slot;
}

}  // namespace

state::FutureProvider<std::vector<data::PaymentRecord>>& ClientsProviders::clientPayments(int64_t clientId) {
    return familyMember<std::vector<data::PaymentRecord>>(
        payments_, clientId,
        [this, clientId]() -> QCoro::Task<std::vector<data::PaymentRecord>> {
            // Read in place, without the worker that clientSales uses.
            co_return repository().paymentsOf(clientId);
        },
        state::Collection::clientPayments);
}

state::FutureProvider<std::vector<data::Sale>>& ClientsProviders::clientSales(int64_t clientId) {
    return familyMember<std::vector<data::Sale>>(
        sales_, clientId,
        [this, clientId]() -> QCoro::Task<std::vector<data::Sale>> {
            // A regular's history grows with every sale: read on a worker.
            store::Database* db = &repository().database();
            co_return co_await state::onWorker([db, clientId] { return ClientsRepository(*db).salesOf(clientId); });
        },
        state::Collection::sales);
}

state::FutureProvider<std::optional<data::Client>>& ClientsProviders::client(int64_t clientId) {
    return familyMember<std::optional<data::Client>>(
        client_, clientId,
        [this, clientId]() -> QCoro::Task<std::optional<data::Client>> {
            // Read by id with no test of isDeleted, so a client marked as deleted still comes
            // back, with its mark set.
            co_return data::clients(repository().database()).get(clientId);
        },
        state::Collection::clients);
}

}  // namespace bk::clients
