#pragma once

// Extension seam of the home dashboard: modules built after it add their
// own cards here and provide the web-store pieces two tiles rely on, without
// editing the dashboard.

#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "dashboard/web_store_links.h"

class QWidget;

namespace bk::state {
class AppScope;
}

namespace bk::dashboard {

// A card shown below the delivery reminders, above the quick-access tiles.
struct DashboardCard {
    QString key;
    int order = 0;  // among the added cards
    std::function<QWidget*(state::AppScope&, QWidget* parent)> create;
};

class DashboardCardRegistry {
public:
    static DashboardCardRegistry& instance();

    // Replaces a card with the same key.
    void add(DashboardCard card);
    // In order, ties in the order they were added.
    std::vector<const DashboardCard*> cards() const;

    // "Editor del Sitio": opens the site editor from the given screen.
    void setSiteEditor(std::function<void(QWidget* context)> open) { siteEditor_ = std::move(open); }
    const std::function<void(QWidget*)>& siteEditor() const { return siteEditor_; }

    // "Ver De Zavuvi Web": the site status and the published address.
    void setWebStore(std::shared_ptr<WebStoreLinks> links) { webStore_ = std::move(links); }
    std::shared_ptr<WebStoreLinks> webStore() const { return webStore_; }

    void clear();

private:
    std::vector<DashboardCard> cards_;
    std::function<void(QWidget*)> siteEditor_;
    std::shared_ptr<WebStoreLinks> webStore_;
};

}  // namespace bk::dashboard
