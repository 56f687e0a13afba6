#pragma once

// The modules' start-up installs as one ordered list: the program runs all of
// it, the gallery the entries a shot needs, by name. Each module names its
// installs in its CMake call; the configure step writes the table from them.

#include <QString>
#include <QStringList>
#include <algorithm>
#include <stdexcept>
#include <vector>

namespace bk::state {
class AppScope;
}

namespace bk::app {

struct ModuleInstall {
    const char* name;      // e.g. "pos", what the gallery asks for
    const char* library;   // the library that declares it, e.g. "pos_ui"
    const char* header;    // relative to src/
    const char* function;  // qualified, e.g. "bk::pos::ui::install"
    void (*install)(state::AppScope& scope);
};

// Every install of the program, lowest module first (the print service before
// any screen). Defined by the generated table (library module_installs).
const std::vector<ModuleInstall>& programModules();

// Runs every entry of `list`, in its order.
inline void installModules(const std::vector<ModuleInstall>& list, state::AppScope& scope) {
    for (const ModuleInstall& entry : list) entry.install(scope);
}

// Runs the entries of `list` named in `names`, in the list's order, each once.
// Raises std::invalid_argument naming the first name the list does not hold,
// before running any.
inline void installModules(const std::vector<ModuleInstall>& list, state::AppScope& scope, const QStringList& names) {
    for (const QString& name : names) {
        const bool listed = std::any_of(list.begin(), list.end(),
                                        [&](const ModuleInstall& e) { return name == QLatin1String(e.name); });
        if (!listed) throw std::invalid_argument("no module install named " + name.toStdString());
    }
    for (const ModuleInstall& entry : list)
        if (names.contains(QLatin1String(entry.name))) entry.install(scope);
}

}  // namespace bk::app
