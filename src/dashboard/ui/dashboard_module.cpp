/*
 * Describes the home dashboard as a module entry and adds it to the shell's registry, with a
 * factory that builds the screen on demand.
 */
#include "dashboard/ui/dashboard_module.h"

#include "app/ui/main_shell.h"
#include "app/ui/registries.h"
#include "dashboard/ui/dashboard_screen.h"

namespace bk::dashboard {

void install() {
    app::ui::ModuleEntry entry;
    entry.index = 0;
    entry.key = QStringLiteral("dashboard");
    entry.title = QStringLiteral("Dashboard");
    entry.iconName = QStringLiteral("dashboard");
    entry.viewPermission = app::ui::modulePermissionKeys().at(0);
    entry.create = [](state::AppScope& scope, QWidget* parent) -> QWidget* {
        // The empty Navigate makes the screen fall back to the shell's own module switching.
        return new DashboardScreen(scope, {}, parent);
    };
    app::ui::ModuleRegistry::instance().add(std::move(entry));
}

}  // namespace bk::dashboard
