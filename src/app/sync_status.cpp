/*
 * Gives the process one shared status source and turns a status into the Spanish text shown.
 */
#include "app/sync_status.h"

namespace bk::app {

SyncStatusSource& SyncStatusSource::instance() {
    static SyncStatusSource source;
    return source;
}

QString syncStatusText(const SyncStatus& status) {
    // Tested first, so without a server neither the phase nor the pending count matters.
    if (!status.serverConfigured) return QStringLiteral("No hay un servidor de la nube configurado.");
    switch (status.phase) {
        case SyncPhase::offline: return QStringLiteral("Sin conexión");
        case SyncPhase::syncing: return QStringLiteral("Sincronizando…");
        case SyncPhase::idle: break;
    }
    // Reached when idle: 0 reads "Sincronizado", 3 reads "3 pendientes".
    if (status.pendingCount < 1) return QStringLiteral("Sincronizado");
    return QString::number(status.pendingCount) + QStringLiteral(" pendientes");
}

}  // namespace bk::app
