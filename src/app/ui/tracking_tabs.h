#pragma once

// Module 9, "Seguimientos": until the follow-ups screen takes the module, a
// plain host that shows the tabs other subsystems put in the tracking-tab
// list, each built the first time it is shown.

#include <QWidget>
#include <map>

class QTabWidget;

namespace bk::state {
class AppScope;
}

namespace bk::app::ui {

class TrackingTabHost : public QWidget {
    Q_OBJECT
public:
    explicit TrackingTabHost(state::AppScope& scope, QWidget* parent = nullptr);

    QTabWidget* tabs() const { return tabs_; }
    // The content of the tab at `position` (1 to 8), built if it was not yet.
    QWidget* content(int position);
    // Shows the tab at `position`; false when there is none.
    bool showPosition(int position);

private:
    void ensureBuilt(int index);

    state::AppScope& scope_;
    QTabWidget* tabs_ = nullptr;
    std::map<int, int> positions_;  // tab index -> position
};

struct ModuleEntry;
// Module 9 as the host: "Seguimientos", for "tracking.view".
ModuleEntry trackingModuleEntry();
// Puts the host in the shell as module 9 unless a screen already holds it.
void installTrackingModule();

}  // namespace bk::app::ui
