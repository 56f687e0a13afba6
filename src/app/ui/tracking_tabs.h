#pragma once

// The tab frame of module 9, "Seguimientos": the title bar and the tabs other
// subsystems put in the tracking-tab list, in position order, each built the
// first time it is shown. The follow-ups screen builds on it.

#include <QWidget>
#include <map>

#include "app/ui/title_bar.h"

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

protected:
    ModuleTitleBar titleBar_;

private:
    void ensureBuilt(int index);

    state::AppScope& scope_;
    QTabWidget* tabs_ = nullptr;
    std::map<int, int> positions_;  // tab index -> position
};

}  // namespace bk::app::ui
