#pragma once

// The screen a logged-in user works in: one module screen at a time, the
// module menu (fixed at the left on a wide window, in a drawer otherwise),
// log-out and user switch, and the background jobs that run while it is open.

#include <QPointer>
#include <QSet>
#include <QSize>
#include <QString>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>
#include <vector>

class QAbstractButton;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace bk::state {
class AppScope;
}
namespace bk::app {
class PeriodicJobRunner;
}

namespace bk::app::ui {

inline constexpr int kModuleCount = 15;
inline constexpr int kWideLayoutMinWidth = 950;
inline constexpr int kWideLayoutMinHeight = 550;
inline constexpr int kModuleMenuWidth = 250;

// At least 950 x 550 logical pixels.
bool isWideLayout(QSize window);

// Module index (0 to 14) to its view permission.
const std::map<int, QString>& modulePermissionKeys();

inline const QString kDefaultBusinessName = QStringLiteral("Mi Negocio");
inline const QString kNoPermissionText =
    QStringLiteral("Tu usuario no tiene permisos para acceder a ningún módulo.\nContactá al administrador.");
inline const QString kPermissionErrorPrefix = QStringLiteral("No se pudieron resolver los permisos: ");
inline const QString kLogoutTitle = QStringLiteral("Cerrar sesión");
inline const QString kLogoutText = QStringLiteral(
    "Se cerrará la sesión actual y volverá la pantalla de acceso. Otro operador podrá ingresar con su PIN.");
inline const QString kSwitchUserText = QStringLiteral("Cambiar de usuario");

class MenuRow;

// A module screen that may hold unsaved work. Before the shell leaves it
// (another module, log-out, the window closing) it asks: false lets it go at
// once; true means the screen asked the user and calls `leave` once they let
// it go, never when they stay.
class LeaveGuard {
public:
    virtual bool askBeforeLeaving(std::function<void()> leave) = 0;

protected:
    ~LeaveGuard() = default;
};

// The side menu: business header, the modules the user may open (grouped),
// and the footer with "Cambiar de usuario" and "Cerrar sesión". Only modules
// present in the ModuleRegistry are listed.
class ModuleMenu : public QWidget {
    Q_OBJECT
public:
    explicit ModuleMenu(QWidget* parent = nullptr);

    void setSelectedIndex(int index);
    void setBusinessName(const QString& name);
    void setLogoPath(const std::optional<QString>& path);
    void setPermissions(const QSet<QString>& permissions);

    std::function<void(int)> onSelect;
    std::function<void()> onLogout;
    std::function<void()> onSwitchUser;

    int selectedIndex() const { return selected_; }
    QString businessName() const { return businessName_; }
    // The entry of a module, or null when it is not listed.
    QAbstractButton* entry(int index) const;
    // The row of a group by its title, or null when the group is not shown.
    QAbstractButton* group(const QString& title) const;
    bool isGroupExpanded(const QString& title) const;
    // The logo box: the image, or the initial letter as its text.
    QLabel* logoBox() const { return logo_; }

    // Redraws the header and rows in the colours of a new theme.
    void refreshTheme();

private:
    void rebuild();
    void refreshHeader();
    void refreshSelection();
    void setGroupExpanded(const QString& title, bool expanded);

    int selected_ = 0;
    QString businessName_;
    std::optional<QString> logoPath_;
    QSet<QString> permissions_;
    bool built_ = false;

    QLabel* logo_ = nullptr;
    QLabel* name_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* list_ = nullptr;
    std::map<int, MenuRow*> entries_;
    struct GroupView {
        MenuRow* header = nullptr;
        QWidget* body = nullptr;
        std::vector<int> members;
    };
    std::map<QString, GroupView> groups_;
    std::map<QString, bool> expanded_;
};

class MainShell : public QWidget {
    Q_OBJECT
public:
    enum class View { loading, error, noPermission, modules };

    explicit MainShell(state::AppScope& scope, QWidget* parent = nullptr);
    ~MainShell() override;

    // Switches to a module the user may open; anything else is ignored.
    void selectModule(int index);
    // The user holds the module's view permission and its screen is built.
    bool canOpenModule(int index) const;

    int currentModule() const { return current_; }
    View view() const { return view_; }
    bool isWide() const { return wide_; }
    QWidget* moduleScreen() const { return screen_; }
    ModuleMenu* menu() const { return menu_; }
    bool isDrawerOpen() const;
    void openDrawer();
    void closeDrawer();

    // Asks before logging out ("Cerrar sesión" of the menu).
    void confirmLogout();
    // Stops the background jobs; the gate calls it at log-out, before the
    // shell is deleted.
    void shutdown();
    // The module screen's LeaveGuard, when it has one: true while it asks the
    // user, and `leave` runs once they let it go; false when it can go now.
    bool askBeforeLeaving(std::function<void()> leave);

    // The shell that holds `widget`, or null.
    static MainShell* enclosing(QWidget* widget);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void build();
    void refreshProfile();
    void updateLayoutMode();
    void showModuleScreen();
    void switchTo(int index);
    void logout();
    QWidget* buildModulesPage();
    QWidget* buildNoPermissionPage();

    state::AppScope& scope_;
    PeriodicJobRunner* jobs_ = nullptr;

    int current_ = 0;
    QSet<QString> lastPermissions_;
    View view_ = View::loading;
    bool wide_ = true;
    bool layoutApplied_ = false;

    QStackedWidget* pages_ = nullptr;
    QWidget* loadingPage_ = nullptr;
    QWidget* errorPage_ = nullptr;
    QLabel* errorText_ = nullptr;
    QWidget* noPermissionPage_ = nullptr;
    QWidget* modulesPage_ = nullptr;

    QWidget* titleBar_ = nullptr;
    QWidget* menuPanel_ = nullptr;
    QVBoxLayout* menuPanelLayout_ = nullptr;
    QWidget* divider_ = nullptr;
    QWidget* content_ = nullptr;
    QVBoxLayout* contentLayout_ = nullptr;
    class Drawer* drawer_ = nullptr;
    ModuleMenu* menu_ = nullptr;

    QPointer<QWidget> screen_;
    int screenIndex_ = -1;
};

// selectModule of the shell that holds `from` (the dashboard and the help
// desk switch modules this way). False when `from` is not inside a shell.
bool selectModule(QWidget* from, int index);
// Whether the shell that holds `from` can open the module.
bool canOpenModule(QWidget* from, int index);

}  // namespace bk::app::ui
