#pragma once

// What the dashboard's "Ver De Zavuvi Web" tile needs from the online store:
// the site's status with its public address, and the published store's
// address. The online store module provides the implementation through the
// dashboard card registry.

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace bk::dashboard {

struct SiteStatusSummary {
    bool success = false;
    QString message;    // shown when the status is a failure
    QString publicUrl;  // empty when the site has no public address yet
};

class WebStoreLinks {
public:
    virtual ~WebStoreLinks() = default;
    // Never raises: failures come back as a failed status.
    virtual QCoro::Task<SiteStatusSummary> fetchSiteStatus() = 0;
    // None when no store is published or the service cannot be reached.
    virtual QCoro::Task<std::optional<QString>> fetchStoreUrl() = 0;
};

}  // namespace bk::dashboard
