#pragma once

// What the new route sheet works on: the candidate sales with their clients
// and zones, the filter of the visible cards, the ordered selection and its
// fiscal and non-fiscal totals.

#include <QString>
#include <QStringList>
#include <optional>
#include <unordered_map>
#include <vector>

#include "data/client.h"
#include "data/sale.h"

namespace bk::clients {
class ClientsRepository;
}

namespace bk::logistics {

class DeliveryService;

struct RouteCandidates {
    std::vector<data::Sale> sales;  // newest first
    std::unordered_map<int64_t, data::Client> clients;
    QStringList zones;  // trimmed, distinct by exact text, in code order
};

// The candidates and, in one read, the clients they name.
RouteCandidates loadRouteCandidates(const DeliveryService& delivery, clients::ClientsRepository& clients);

// The zones of the clients: trimmed, empty ones left out, distinct, sorted by character codes.
QStringList clientZones(const std::unordered_map<int64_t, data::Client>& clients);

const data::Client* clientOf(const RouteCandidates& candidates, const data::Sale& sale);
// The sale's client name, else its client's name, else "Consumidor Final".
QString candidateName(const RouteCandidates& candidates, const data::Sale& sale);

// Rows of `candidates.sales` that pass the zone filter (none or empty: all)
// and the search (client name, address, phone or sale number).
std::vector<int> filterRouteCandidates(const RouteCandidates& candidates, const std::optional<QString>& zoneFilter,
                                       const QString& search);

// The chosen sale ids in the order they were chosen.
class RouteSelection {
public:
    const std::vector<int64_t>& ids() const { return ids_; }
    bool contains(int64_t id) const;
    size_t size() const { return ids_.size(); }
    bool empty() const { return ids_.empty(); }
    // Unchosen and chosen again: the sale goes to the end.
    void set(int64_t id, bool chosen);
    void toggle(int64_t id) { set(id, !contains(id)); }
    void remove(const std::vector<int64_t>& ids);

private:
    std::vector<int64_t> ids_;
};

struct SelectionTotals {
    double fiscal = 0;
    double nonFiscal = 0;
    double total() const { return fiscal + nonFiscal; }
};
// Over the candidates that are chosen; a chosen id that is no candidate counts nowhere.
SelectionTotals selectionTotals(const std::vector<data::Sale>& candidates, const RouteSelection& selection);

}  // namespace bk::logistics
