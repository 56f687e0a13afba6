/*
 * Gathers the sales waiting for delivery with their clients, decides which of them a zone and a
 * search text let through, and adds up the chosen ones. loadRouteCandidates() takes one snapshot,
 * and the other functions read that snapshot without going back to the services. Filter results
 * are row indexes into the snapshot's sales, so they hold only while that vector stays unchanged.
 * RouteSelection keeps sale ids instead, which still mean the same sale after a reload.
 */
#include "logistics/route_candidates.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "clients/clients_repository.h"
#include "documents/sale_document_data.h"
#include "logistics/delivery_service.h"
#include "platform/core/text_folding.h"

namespace bk::logistics {

RouteCandidates loadRouteCandidates(const DeliveryService& delivery, clients::ClientsRepository& clients) {
    RouteCandidates out;
    out.sales = delivery.pendingDeliverySales();
    std::vector<int64_t> ids;
    std::unordered_set<int64_t> seen;
    // insert() reports true only for an id not met before: sales of clients 7, 7 and 9 ask for 7
    // and 9. Sales without a client ask for nothing.
    for (const auto& s : out.sales)
        if (s.clientId && seen.insert(*s.clientId).second) ids.push_back(*s.clientId);
    for (auto& c : clients.clientsByIds(ids)) {
        const int64_t id = c.id;
        out.clients.emplace(id, std::move(c));
    }
    // Has to follow the loop above, since the zones are taken from the clients it stored.
    out.zones = clientZones(out.clients);
    return out;
}

QStringList clientZones(const std::unordered_map<int64_t, data::Client>& clients) {
    QStringList zones;
    for (const auto& [id, c] : clients) {
        if (!c.zone) continue;
        const QString z = c.zone->trimmed();
        if (!z.isEmpty()) zones << z;
    }
    // Plain code order, as QString compares.
    std::sort(zones.begin(), zones.end());
    // unique() drops only neighbours that are equal, so it depends on the sort before it. "Norte"
    // and "norte" both stay.
    zones.erase(std::unique(zones.begin(), zones.end()), zones.end());
    return zones;
}

// Null when the sale has no client or the load did not return it. The pointer leads into the
// candidates' map and must not outlive it.
const data::Client* clientOf(const RouteCandidates& candidates, const data::Sale& sale) {
    if (!sale.clientId) return nullptr;
    auto it = candidates.clients.find(*sale.clientId);
    return it == candidates.clients.end() ? nullptr : &it->second;
}

namespace {
// Gives an empty text, not the fallback label, so that a search for "consumidor" does not hit
// every nameless sale.
QString nameOrEmpty(const RouteCandidates& candidates, const data::Sale& sale) {
    if (sale.clientName && !sale.clientName->isEmpty()) return *sale.clientName;
    if (const data::Client* c = clientOf(candidates, sale)) return c->name;
    return {};
}
}  // namespace

QString candidateName(const RouteCandidates& candidates, const data::Sale& sale) {
    const QString name = nameOrEmpty(candidates, sale);
    return name.isEmpty() ? QStringLiteral("Consumidor Final") : name;
}

std::vector<int> filterRouteCandidates(const RouteCandidates& candidates, const std::optional<QString>& zoneFilter,
                                       const QString& search) {
    const QString zone = zoneFilter ? zoneFilter->toLower() : QString();
    const QString needle = foldForSearch(search.trimmed());
    std::vector<int> rows;
    for (int i = 0; i < int(candidates.sales.size()); ++i) {
        const data::Sale& sale = candidates.sales[size_t(i)];
        const data::Client* client = clientOf(candidates, sale);
        if (!zone.isEmpty()) {
            // A sale with no client or zone compares as empty and drops out once a zone is asked
            // for.
            const QString clientZone = client && client->zone ? client->zone->trimmed().toLower() : QString();
            if (clientZone != zone) continue;
        }
        if (!needle.isEmpty()) {
            // One match is enough. Sale ids match on part of their digits, so "12" finds sale
            // 3125.
            const bool hit = foldForSearch(nameOrEmpty(candidates, sale)).contains(needle) ||
                             (client && client->address && foldForSearch(*client->address).contains(needle)) ||
                             (client && client->phone && foldForSearch(*client->phone).contains(needle)) ||
                             QString::number(sale.id).contains(needle) ||
                             foldForSearch(documents::heldNumberText(sale)).contains(needle);
            if (!hit) continue;
        }
        rows.push_back(i);
    }
    return rows;
}

bool RouteSelection::contains(int64_t id) const { return std::find(ids_.begin(), ids_.end(), id) != ids_.end(); }

// Choosing a sale that is already chosen changes nothing, so it keeps its place.
void RouteSelection::set(int64_t id, bool chosen) {
    auto it = std::find(ids_.begin(), ids_.end(), id);
    if (chosen && it == ids_.end()) ids_.push_back(id);
    if (!chosen && it != ids_.end()) ids_.erase(it);
}

void RouteSelection::remove(const std::vector<int64_t>& ids) {
    const std::unordered_set<int64_t> gone(ids.begin(), ids.end());
    // remove_if() keeps the remaining ids in their chosen order.
    ids_.erase(std::remove_if(ids_.begin(), ids_.end(), [&](int64_t id) { return gone.count(id) > 0; }), ids_.end());
}

SelectionTotals selectionTotals(const std::vector<data::Sale>& candidates, const RouteSelection& selection) {
    const std::unordered_set<int64_t> chosen(selection.ids().begin(), selection.ids().end());
    SelectionTotals t;
    for (const auto& s : candidates) {
        if (!chosen.count(s.id)) continue;
        (s.isFiscal ? t.fiscal : t.nonFiscal) += s.total;
    }
    // A sum that became infinite or NaN shows as 0, without touching the other sum.
    if (!std::isfinite(t.fiscal)) t.fiscal = 0;
    if (!std::isfinite(t.nonFiscal)) t.nonFiscal = 0;
    return t;
}

}  // namespace bk::logistics
