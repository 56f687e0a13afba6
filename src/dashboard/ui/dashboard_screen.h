#pragma once

// The home dashboard (module 0): today's sales of the cash shift, the
// delivery reminders due within a day, cards added by other modules, and the
// quick-access tiles the user chooses.

#include <QAbstractButton>
#include <QDialog>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <map>
#include <qcoro/qcorotask.h>

#include "dashboard/dashboard_shortcuts.h"

class QCheckBox;
class QLabel;
class QStackedWidget;
class QVBoxLayout;

namespace bk::state {
class AppScope;
}

namespace bk::dashboard {

class DashboardProviders;

inline const QString kGuideId = QStringLiteral("dashboard");
inline const QString kGuidePosTile = QStringLiteral("dashboard_pos_tile");
inline const QString kGuideQuickAccess = QStringLiteral("dashboard_quick_access");
inline const QString kNoStoreText =
    QStringLiteral("Todavía no tenés una tienda publicada. Creala desde De Zavuvi.");

// One quick-access tile, or the "Agregar Acceso" tile when `tile` is null.
class ShortcutTile : public QAbstractButton {
    Q_OBJECT
public:
    ShortcutTile(const DashboardShortcut* tile, QWidget* parent);
    const DashboardShortcut* shortcut() const { return tile_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    const DashboardShortcut* tile_;
};

// A wrapping row of tiles, 16 apart both ways; the tile width follows the
// width the grid is given.
class TileGrid : public QWidget {
    Q_OBJECT
public:
    explicit TileGrid(QWidget* parent);
    void setTiles(const std::vector<ShortcutTile*>& tiles);
    const std::vector<ShortcutTile*>& tiles() const { return tiles_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    int place(int width, bool move) const;
    std::vector<ShortcutTile*> tiles_;
};

// "Personalizar Accesos Directos": a check box per catalogue tile over a
// copy of the chosen ids; "Guardar" hands the copy back.
class ShortcutsDialog : public QDialog {
    Q_OBJECT
public:
    ShortcutsDialog(const QStringList& chosen, QWidget* parent);
    const QStringList& selection() const { return copy_; }
    QCheckBox* checkBox(const QString& id) const;

    std::function<void(const QStringList&)> onSave;

private:
    QStringList copy_;
    std::map<QString, QCheckBox*> boxes_;
};

class DashboardScreen : public QWidget {
    Q_OBJECT
public:
    using Navigate = std::function<void(int moduleIndex)>;

    // Without a navigation callback the tiles switch the enclosing shell's module.
    DashboardScreen(state::AppScope& scope, Navigate navigate = {}, QWidget* parent = nullptr);

    bool isLoading() const { return loading_; }
    const QStringList& chosenIds() const { return chosen_; }

    // Reads `dashboard_shortcuts` into the chosen ids and shows the tiles.
    void loadDashboardShortcuts();
    // Stores the ids and shows them; ids that cannot be stored leave the tiles
    // as they were, and the screen says so.
    void saveDashboardShortcuts(const QStringList& ids);

    // Opens the customising dialog (non-blocking) and returns it.
    ShortcutsDialog* openCustomizeDialog();

    // Runs what a tap on the tile does.
    void activate(const DashboardShortcut& tile);

    TileGrid* tileGrid() const { return grid_; }

private:
    void buildContent();
    void refreshSummary();
    void refreshReminders();
    void refreshTiles();
    void refreshTheme();
    void registerGuideTargets();

    state::AppScope& scope_;
    DashboardProviders& providers_;
    Navigate navigate_;
    QStringList chosen_;
    bool loading_ = true;

    QStackedWidget* pages_ = nullptr;
    QWidget* summary_ = nullptr;
    QVBoxLayout* summaryLayout_ = nullptr;
    QWidget* reminders_ = nullptr;
    QVBoxLayout* remindersLayout_ = nullptr;
    QWidget* quickHeader_ = nullptr;
    TileGrid* grid_ = nullptr;
};

// "Ver De Zavuvi Web": opens the published store in the browser, or says
// why it cannot.
QCoro::Task<void> openPublishedStore(QPointer<QWidget> context);

// Tests replace how an address is opened; an empty opener puts back the desktop's.
void setStoreUrlOpener(std::function<bool(const QUrl&)> opener);

}  // namespace bk::dashboard
