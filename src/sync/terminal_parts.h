#pragma once

// What the terminal's files share: the settled identity of the run and the
// preferences' lists of what this installation was before.

#include <QString>
#include <QStringList>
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
void addFormerInstallation(std::vector<FormerInstallation>& list, const QString& id, Instant until);
QStringList formerInstallationsText(const std::vector<FormerInstallation>& list);
QString drawnTerminalId();
QString markSequenceKey(const QString& mark);
QString claimText(int number, Instant at);
void sayOnce(const QString& notice);
// Since when this installation holds its confirmed number (kCounterHeldSinceKey).
Instant counterHeldSince(const prefs::Preferences& preferences);

}  // namespace bk::sync::detail
