#pragma once

// The quick-access tiles of the home dashboard: the catalogue of tiles, the
// chosen ids kept in the preference `dashboard_shortcuts`, and the sizing of
// the tile grid.

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace bk::prefs {
class Preferences;
}

namespace bk::dashboard {

// Which theme colour pair a tile is painted in.
enum class TileTone { primary, secondary, tertiary, neutral };

// What a tile does instead of switching modules.
enum class TileAction { none, openSiteEditor, openPublishedStore };

struct DashboardShortcut {
    QString id;
    QString title;
    QString iconName;  // Material icon name
    std::optional<int> moduleIndex;
    TileAction action = TileAction::none;
    TileTone tone = TileTone::primary;
};

// Every tile, in the order of the customising dialog.
const std::vector<DashboardShortcut>& shortcutCatalog();
const DashboardShortcut* findShortcut(const QString& id);

// "pos", "inventory", "clients", "cash".
const QStringList& defaultShortcutIds();

// The stored ids in their order; the defaults when the key is missing or the
// list is empty (the defaults are not written back).
QStringList loadShortcutIds(const prefs::Preferences& prefs);
void saveShortcutIds(prefs::Preferences& prefs, const QStringList& ids);

// The tiles of the chosen ids in their order: unknown ids are dropped and
// each tile appears once, at its first occurrence.
std::vector<const DashboardShortcut*> visibleShortcuts(const QStringList& ids);

inline constexpr int kTileSpacing = 16;
inline constexpr int kTileWidth = 200;
inline constexpr int kTwoTileThreshold = 450;

// 200 from 450 available up; below that two tiles share a row.
int tileWidthFor(int availableWidth);

}  // namespace bk::dashboard
