/*
 * Keeps the cards and web-store hooks that other modules hand to the dashboard, in one
 * process-wide registry sorted on each add.
 */
#include "dashboard/ui/dashboard_cards.h"

#include <algorithm>

namespace bk::dashboard {

DashboardCardRegistry& DashboardCardRegistry::instance() {
    static DashboardCardRegistry registry;
    return registry;
}

void DashboardCardRegistry::add(DashboardCard card) {
    auto it = std::find_if(cards_.begin(), cards_.end(), [&](const auto& c) { return c.key == card.key; });
    if (it != cards_.end()) *it = std::move(card);
    else cards_.push_back(std::move(card));
    // Stable, so cards of equal order keep their sequence; a replaced card keeps its slot among
    // them.
    std::stable_sort(cards_.begin(), cards_.end(), [](const auto& a, const auto& b) { return a.order < b.order; });
}

std::vector<const DashboardCard*> DashboardCardRegistry::cards() const {
    std::vector<const DashboardCard*> out;
    // These pointers lead into cards_, so a later add or clear invalidates them.
    for (const auto& c : cards_) out.push_back(&c);
    return out;
}

void DashboardCardRegistry::clear() {
    cards_.clear();
    siteEditor_ = {};
    webStore_.reset();
}

}  // namespace bk::dashboard
