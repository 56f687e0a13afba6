#pragma once

// What the terminal's files share: the settled identity of the run and the
// preferences' lists of what this installation was before.

#include <QString>
#include <QStringList>
#include <QVariant>
#include <utility>
#include <atomic>
#include <mutex>
#include <optional>
#include <vector>

#include "sync/terminal.h"

namespace bk::sync::detail {

std::mutex& terminalMutex();
std::optional<TerminalIdentity>& settled();
std::atomic<int>& generation();
inline constexpr int kMaxFormerIds = 16;
QStringList formerIdsIn(const prefs::Preferences& preferences);
std::vector<FormerInstallation> formerInstallationsIn(const prefs::Preferences& preferences);
void addFormerInstallation(std::vector<FormerInstallation>& list, const QString& id, Instant until,
                           bool copiedFrom = false);
// Until when a copy's file holds its own records (see FormerInstallation).
Instant heldByTheStore(store::Database& db, Instant now);
QStringList formerInstallationsText(const std::vector<FormerInstallation>& list);
QString drawnTerminalId();
QString markSequenceKey(const QString& mark);
QString claimText(int number, Instant at);
void sayOnce(const QString& notice);
// The one writer of this terminal's counter-number state in the
// preferences: one log line for each decision (what it saw, what it chose),
// then the values in one write. Raises what the preferences raise.
void writeCounterState(prefs::Preferences& preferences, const std::vector<std::pair<QString, QVariant>>& values,
                       const QString& decision);
// Since when this installation holds its confirmed number (kCounterHeldSinceKey).
Instant counterHeldSince(const prefs::Preferences& preferences);

}  // namespace bk::sync::detail
