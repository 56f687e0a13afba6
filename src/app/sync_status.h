#pragma once

// The cloud sync's status as the help desk reads it. The sync engine fills
// the source when it runs; until then every reader sees the initial value
// (idle, nothing pending).

#include <QString>
#include <functional>
#include <optional>

#include "platform/core/instant.h"

namespace bk::app {

enum class SyncPhase { idle, syncing, offline };

struct SyncStatus {
    SyncPhase phase = SyncPhase::idle;
    int pendingCount = 0;
    std::optional<Instant> lastSync;
    std::optional<QString> lastError;
    bool serverConfigured = true;
};

class SyncStatusSource {
public:
    static SyncStatusSource& instance();
    // Set by the sync engine; empty gives the initial value.
    std::function<SyncStatus()> provider;
    SyncStatus current() const { return provider ? provider() : SyncStatus{}; }
};

// "Sin conexión", "Sincronizando…", "Sincronizado" or "<n> pendientes"; the
// no-server text for a shop that does not use the cloud.
QString syncStatusText(const SyncStatus& status);

}  // namespace bk::app
