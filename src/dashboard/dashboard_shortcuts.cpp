/*
 * Holds the fixed catalogue of dashboard tiles and turns a saved list of ids into the tiles to
 * draw. A screen loads the ids, passes them to visibleShortcuts, which resolves each through
 * findShortcut, and writes back an edited list with saveShortcutIds. The tile pointers handed out
 * lead into one static vector, so they stay valid while the screen is rebuilt. tileWidthFor is
 * separate arithmetic for the grid.
 */
#include "dashboard/dashboard_shortcuts.h"

#include <QSet>

#include "platform/prefs/preferences.h"

namespace bk::dashboard {

const std::vector<DashboardShortcut>& shortcutCatalog() {
    using T = TileTone;
    // Built on the first call and const afterwards, so addresses of its elements can be kept. An
    // entry has either a module index or an action: "editor" and "web" carry std::nullopt and act
    // through their TileAction. List order is independent of the indexes, as "helpdesk" (12) comes
    // after "meli" (14).
    static const std::vector<DashboardShortcut> tiles = {
        {QStringLiteral("pos"), QStringLiteral("Punto de Venta"), QStringLiteral("point_of_sale"), 1, TileAction::none, T::primary},
        {QStringLiteral("cash"), QStringLiteral("Caja"), QStringLiteral("account_balance_wallet"), 2, TileAction::none, T::primary},
        {QStringLiteral("inventory"), QStringLiteral("Catálogo"), QStringLiteral("inventory_2"), 3, TileAction::none, T::secondary},
        {QStringLiteral("clients"), QStringLiteral("Clientes"), QStringLiteral("people"), 4, TileAction::none, T::primary},
        {QStringLiteral("promotions"), QStringLiteral("Promociones"), QStringLiteral("local_offer"), 5, TileAction::none, T::secondary},
        {QStringLiteral("suppliers"), QStringLiteral("Proveedores"), QStringLiteral("factory"), 6, TileAction::none, T::neutral},
        {QStringLiteral("shipping"), QStringLiteral("Envíos Pendientes"), QStringLiteral("local_shipping"), 7, TileAction::none, T::tertiary},
        {QStringLiteral("logistics"), QStringLiteral("Logística"), QStringLiteral("delivery_dining"), 8, TileAction::none, T::tertiary},
        {QStringLiteral("tracking"), QStringLiteral("Seguimiento"), QStringLiteral("fact_check"), 9, TileAction::none, T::neutral},
        {QStringLiteral("stats"), QStringLiteral("Estadísticas"), QStringLiteral("bar_chart"), 10, TileAction::none, T::neutral},
        {QStringLiteral("settings"), QStringLiteral("Configuración"), QStringLiteral("settings"), 11, TileAction::none, T::neutral},
        {QStringLiteral("mystore"), QStringLiteral("De Zavuvi"), QStringLiteral("storefront"), 13, TileAction::none, T::tertiary},
        {QStringLiteral("editor"), QStringLiteral("Editor del Sitio"), QStringLiteral("design_services"), std::nullopt, TileAction::openSiteEditor, T::tertiary},
        {QStringLiteral("web"), QStringLiteral("Ver De Zavuvi Web"), QStringLiteral("language"), std::nullopt, TileAction::openPublishedStore, T::tertiary},
        {QStringLiteral("meli"), QStringLiteral("Mercado Libre"), QStringLiteral("handshake"), 14, TileAction::none, T::secondary},
        {QStringLiteral("helpdesk"), QStringLiteral("Mesa de Ayuda"), QStringLiteral("support_agent"), 12, TileAction::none, T::neutral},
    };
    return tiles;
}

const DashboardShortcut* findShortcut(const QString& id) {
    for (const auto& tile : shortcutCatalog())
        if (tile.id == id) return &tile;
    return nullptr;
}

const QStringList& defaultShortcutIds() {
    static const QStringList ids = {QStringLiteral("pos"), QStringLiteral("inventory"), QStringLiteral("clients"),
                                    QStringLiteral("cash")};
    return ids;
}

QStringList loadShortcutIds(const prefs::Preferences& prefs) {
    const auto stored = prefs.getStringList(QString::fromLatin1(prefs::keys::dashboardShortcuts));
    // An empty list counts as no choice, so a user who unticks everything gets the four defaults
    // back on the next load.
    if (!stored || stored->isEmpty()) return defaultShortcutIds();
    return *stored;
}

void saveShortcutIds(prefs::Preferences& prefs, const QStringList& ids) {
    prefs.setStringList(QString::fromLatin1(prefs::keys::dashboardShortcuts), ids);
}

std::vector<const DashboardShortcut*> visibleShortcuts(const QStringList& ids) {
    std::vector<const DashboardShortcut*> out;
    QSet<QString> seen;
    for (const QString& id : ids) {
        const DashboardShortcut* tile = findShortcut(id);
        // Ids stored for tiles that no longer exist must not reach the grid as null. For example
        // {"pos", "x", "pos", "cash"} gives pos, cash.
        if (!tile || seen.contains(id)) continue;
        seen.insert(id);
        out.push_back(tile);
    }
    return out;
}

int tileWidthFor(int availableWidth) {
    if (availableWidth >= kTwoTileThreshold) return kTileWidth;
    // Half of what remains after one gap: 400 gives (400 - 16) / 2 = 192. Just under the
    // threshold, 449 gives 216, wider than the fixed 200. Below 16 the difference is negative,
    // hence the floor of 0.
    return qMax(0, (availableWidth - kTileSpacing) / 2);
}

}  // namespace bk::dashboard
