/*
 * Shows one tab for each registered entry and builds its content late. The constructor adds empty
 * placeholder pages and records which position each tab index stands for; ensureBuilt then fills a
 * page when its tab becomes current or when content() asks for it. A page whose layout is empty
 * counts as not built.
 */
#include "app/ui/tracking_tabs.h"

#include <QFrame>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/ui/form_field.h"
#include "app/ui/icons.h"
#include "app/ui/registries.h"
#include "app/ui/theme_style.h"
#include "app/ui/title_bar.h"

namespace bk::app::ui {

TrackingTabHost::TrackingTabHost(state::AppScope& scope, QWidget* parent) : QWidget(parent), scope_(scope) {
    setObjectName(QStringLiteral("trackingScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    titleBar_ = makeModuleTitleBar(QStringLiteral("Seguimientos Financieros"), QStringLiteral("assignment"),
                                   QStringLiteral("tracking"), this);
    column->addWidget(titleBar_.bar);

    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("trackingTabs"));
    tabs_->setDocumentMode(true);
    tabs_->tabBar()->setExpanding(false);
    tabs_->tabBar()->setUsesScrollButtons(true);
    tabs_->setIconSize(QSize(20, 20));
    const QColor iconColor = appliedTheme().tabs.unselectedLabel;
    for (const TrackingTabEntry* entry : TrackingTabRegistry::instance().all()) {
        auto* placeholder = new QWidget;
        placeholder->setLayout(new QVBoxLayout);
        placeholder->layout()->setContentsMargins(0, 0, 0, 0);
        // "&" would mark a shortcut letter in a tab label.
        QString label = entry->label;
        label.replace(QLatin1Char('&'), QStringLiteral("&&"));
        const int index = tabs_->addTab(placeholder, materialIcon(entry->iconName, iconColor, 20), label);
        // Index and position differ when positions are skipped: entries at 1 and 3 get the indexes
        // 0 and 1.
        positions_[index] = entry->position;
    }
    column->addWidget(tabs_, 1);
    connect(tabs_, &QTabWidget::currentChanged, this, &TrackingTabHost::ensureBuilt);
    // The first tab became current while it was added, before the connection existed, so it has to
    // be built by hand.
    if (tabs_->count() > 0) ensureBuilt(0);
}

void TrackingTabHost::ensureBuilt(int index) {
    auto it = positions_.find(index);
    if (it == positions_.end()) return;
    QWidget* page = tabs_->widget(index);
    // A filled page is left alone, so repeated calls never create the content twice.
    if (!page || page->layout()->count() > 0) return;
    const TrackingTabEntry* entry = TrackingTabRegistry::instance().find(it->second);
    if (!entry || !entry->create) return;
    page->layout()->addWidget(entry->create(scope_, page));
}

QWidget* TrackingTabHost::content(int position) {
    for (const auto& [index, p] : positions_) {
        if (p != position) continue;
        // Builds the page without switching to it; the item stays null when the entry could not
        // create anything.
        ensureBuilt(index);
        QLayoutItem* item = tabs_->widget(index)->layout()->itemAt(0);
        return item ? item->widget() : nullptr;
    }
    return nullptr;
}

bool TrackingTabHost::showPosition(int position) {
    for (const auto& [index, p] : positions_)
        if (p == position) {
            // The change of tab emits currentChanged, which builds the page.
            tabs_->setCurrentIndex(index);
            return true;
        }
    return false;
}

}  // namespace bk::app::ui
