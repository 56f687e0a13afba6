#pragma once

// The settings section "Sincronización": the live state of the sync engine,
// its two buttons and the activity log.

#include <QString>
#include <QVariantMap>
#include <QWidget>
#include <optional>

#include "platform/core/instant.h"
#include "sync/sync_service.h"

class QLabel;
class QPushButton;
class QShowEvent;
class QVBoxLayout;
class QWidget;

namespace bk::sync::ui {

// The stored log entries, newest first; any problem gives an empty list.
QList<QVariantMap> readSyncLog(const prefs::Preferences& preferences);
// "03/03 09:05": day/month hour:minute in local time.
QString formatSyncTime(Instant at);

// The state line's text and colour for a status.
QString syncStateText(const SyncStatus& status);
QColor syncStateColor(const SyncStatus& status);

class SyncStatusCard : public QWidget {
public:
    SyncStatusCard(SyncService& service, prefs::Preferences& preferences, const Clock& clock, QWidget* parent);

    // Rebuilt on every status change; also the log.
    void rebuild();

protected:
    // Shown, it counts afresh what waits to be sent: changes made while no
    // cycle ran (no cloud configured, say) count too.
    void showEvent(QShowEvent* event) override;

private:
    SyncService& service_;
    prefs::Preferences& preferences_;
    const Clock& clock_;
    QWidget* body_ = nullptr;
    QVBoxLayout* bodyLayout_ = nullptr;
    // Why the counter number typed last was refused.
    std::optional<QString> counterRefusal_;
};

// The process-wide engine, the settings section, the shell service and the
// status the help desk reads.
void installSyncModule();

}  // namespace bk::sync::ui
