/*
 * Builds the shipping module's screen and its list of route sheets, and registers this module and
 * the drivers module with the shell. The list follows the routes provider: a changed signal leads
 * to refresh(), which swaps between progress, error, empty and list pages and keeps the routes in
 * the same order as the cards, so a card's row is also an index into them. Taps and long presses
 * are told apart by one timer shared with the event filter. In the module screen the tab bar
 * drives everything else: the page shown, the floating button's look and what a click on it does.
 */
#include "logistics/ui/shipping_module.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/ui/dialog_frame.h"
#include "app/ui/icons.h"
#include "app/ui/progress_ring.h"
#include "app/ui/registries.h"
#include "app/ui/screen_guides.h"
#include "app/ui/snack_bar.h"
#include "app/ui/theme_style.h"
#include "app/ui/title_bar.h"
#include "logistics/delivery_service.h"
#include "logistics/logistics_provider_service.h"
#include "logistics/shipping_api_service.h"
#include "logistics/ui/carriers_tab.h"
#include "logistics/ui/drivers_screens.h"
#include "logistics/ui/external_shipments.h"
#include "logistics/ui/logistics_parts.h"
#include "logistics/ui/new_route_sheet.h"
#include "logistics/ui/route_sheet.h"
#include "platform/core/errors.h"
#include "platform/state/providers.h"

namespace bk::logistics::ui {

namespace {

// Pads with a zero to two characters: 7 gives "07", 12 stays "12".
QString twoDigits(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

// Turns one route into the text and icons of its card. A route dated 5 March with three sales and
// no zone reads "- 05/03" after the driver's name, then "Zona: General | Paradas: 3".
CardRow routeCard(const data::DeliveryRoute& r) {
    CardRow row;
    row.key = r.id;
    row.leadIcon = QStringLiteral("local_shipping");
    row.leadColor = routeStatusColor(r.status);
    // The day is taken after converting to local time, since a moment late in the evening can
    // already belong to the next day in UTC.
    const QDate day = r.date.toLocal().date();
    row.title = QStringLiteral("Chofer: ") + r.driverName + QStringLiteral(" - ") + twoDigits(day.day()) +
                QLatin1Char('/') + twoDigits(day.month());
    row.lines << QStringLiteral("Zona: ") + r.zone.value_or(QStringLiteral("General")) +
                     QStringLiteral(" | Paradas: ") + QString::number(r.saleIds.size())
              << QStringLiteral("Estado: ") + r.status;
    row.trailingIcon = QStringLiteral("chevron_right");
    return row;
}

}  // namespace

// Only the entries are made here. Each create function captures nothing and gets the scope and
// parent from its caller, so a screen exists only once its module is asked for.
void install() {
    app::ui::ModuleEntry shipping;
    shipping.index = 7;
    shipping.key = QStringLiteral("shipping");
    shipping.title = QStringLiteral("Envíos");
    shipping.iconName = QStringLiteral("local_shipping");
    shipping.viewPermission = QStringLiteral("shipping.view");
    shipping.create = [](state::AppScope& scope, QWidget* parent) -> QWidget* {
        return new ShippingModuleScreen(scope, parent);
    };
    app::ui::ModuleRegistry::instance().add(std::move(shipping));

    app::ui::ModuleEntry drivers;
    drivers.index = 8;
    drivers.key = QStringLiteral("logistics");
    drivers.title = QStringLiteral("Choferes");
    drivers.iconName = QStringLiteral("delivery_dining");
    drivers.viewPermission = QStringLiteral("logistics.view");
    drivers.create = [](state::AppScope& scope, QWidget* parent) -> QWidget* { return new DriversScreen(scope, parent); };
    app::ui::ModuleRegistry::instance().add(std::move(drivers));
}

// ------------------------------------------------------------------ routes tab

DeliveryRoutesTab::DeliveryRoutesTab(state::AppScope& scope, QWidget* parent) : QWidget(parent), scope_(scope) {
    // The progress page must be added first, because refresh() reaches it by index 0; the other
    // pages are reached by pointer.
    setObjectName(QStringLiteral("deliveryRoutesTab"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    pages_ = new QStackedWidget;
    pages_->addWidget(app::ui::progressPage());
    error_ = centredText(QStringLiteral("routesError"));
    pages_->addWidget(error_);
    empty_ = centredText(QStringLiteral("routesEmpty"));
    empty_->setText(QStringLiteral("No hay planillas de reparto creadas."));
    pages_->addWidget(empty_);
    model_ = new CardListModel(this);
    auto* cards = cardList(model_, QStringLiteral("routesList"));
    // Room for the floating button under the last card.
    cards->setViewportMargins(0, 12, 0, 72);
    list_ = cards;
    // Mouse events of a scroll area arrive at its viewport, so the filter sits there and not on
    // the list itself.
    list_->viewport()->installEventFilter(this);
    pages_->addWidget(list_);
    column->addWidget(pages_);

    pressTimer_ = new QTimer(this);
    pressTimer_->setSingleShot(true);
    pressTimer_->setInterval(kRouteLongPressMs);
    connect(pressTimer_, &QTimer::timeout, this, [this] {
        // The row is taken and cleared before the dialog opens, so the release that ends this long
        // press finds no pressed row and cannot open the sheet as well.
        const int row = pressedRow_;
        pressedRow_ = -1;
        if (row >= 0) askDelete(row);
    });

    // Connected before the first refresh(), which then shows whatever state the provider is
    // already in.
    connect(&scope_.get<DeliveryProviders>().routes, &state::Provider::changed, this, &DeliveryRoutesTab::refresh);
    refresh();
}

// Shows the provider's present state. While loading, or after an error, routes_ and the model keep
// their last contents.
void DeliveryRoutesTab::refresh() {
    if (refreshing_) return;
    // The flag is up only while the value is read, so a changed signal raised by that very read
    // returns at once instead of entering again.
    refreshing_ = true;
    const auto& value = scope_.get<DeliveryProviders>().routes.value();
    refreshing_ = false;
    if (value.isLoading()) {
        // The ring appears only when there is nothing to show yet; a reload over existing cards
        // leaves the current page alone and avoids a flicker.
        if (routes_.empty()) pages_->setCurrentIndex(0);
        return;
    }
    if (value.hasError()) {
        error_->setText(QStringLiteral("Error: ") + value.error);
        pages_->setCurrentWidget(error_);
        return;
    }
    // routes_ and the model's rows are replaced together and in the same order, which the tap and
    // delete code relies on when it uses a row as an index.
    routes_ = *value.data;
    std::vector<CardRow> rows;
    rows.reserve(routes_.size());
    for (const auto& r : routes_) rows.push_back(routeCard(r));
    model_->setRows(std::move(rows));
    // The cast gives both branches of the conditional one common pointer type.
    pages_->setCurrentWidget(routes_.empty() ? static_cast<QWidget*>(empty_) : list_);
}

// Watches presses without consuming them: the base class's answer is returned at the end, so the
// list still handles its own events.
bool DeliveryRoutesTab::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_->viewport()) {
        if (event->type() == QEvent::MouseButtonPress) {
            auto* e = static_cast<QMouseEvent*>(event);
            const QModelIndex index = list_->indexAt(e->position().toPoint());
            // A press on empty space or with another button stores -1, which starts no timer and
            // makes the later release do nothing.
            pressedRow_ = index.isValid() && e->button() == Qt::LeftButton ? index.row() : -1;
            if (pressedRow_ >= 0) pressTimer_->start();
        } else if (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::Leave) {
            // A release before the long press fired is a tap: it opens the sheet.
            const bool tap = event->type() == QEvent::MouseButtonRelease && pressTimer_->isActive() && pressedRow_ >= 0;
            // The tap test above has to come before these resets, as it reads both the timer and
            // the pressed row. With the 500 ms limit, a release after 200 ms opens the sheet,
            // while one after 600 ms comes when the timer has already fired. Leaving the viewport
            // cancels the press.
            const int row = pressedRow_;
            pressTimer_->stop();
            pressedRow_ = -1;
            // The row is checked again because a refresh between press and release may have
            // shortened the list.
            if (tap && row < int(routes_.size())) openRouteSheet(scope_, routes_[size_t(row)], this);
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Asks first, then deletes and refreshes what depended on the route. A row outside the list ends
// it quietly.
QCoro::Task<void> DeliveryRoutesTab::askDelete(int row) {
    if (row < 0 || row >= int(routes_.size())) co_return;
    // A copy, since routes_ can be replaced while the dialog is open and the row may then mean
    // another route.
    const data::DeliveryRoute route = routes_[size_t(row)];
    // The tab can be destroyed during the wait, so this guard is tested before any member is
    // touched again.
    QPointer<DeliveryRoutesTab> self(this);
    const bool confirmed = co_await app::ui::confirmDanger(
        this, QStringLiteral("deleteRouteDialog"), QStringLiteral("deleteRoute"), QStringLiteral("Eliminar Planilla"),
        QStringLiteral("¿Seguro que deseas eliminar esta planilla de reparto? Las ventas volverán a estar pendientes."),
        QStringLiteral("Eliminar"), 420);
    if (!self || !confirmed) co_return;
    try {
        scope_.get<DeliveryProviders>().service().deleteRoute(route.id);
    } catch (const std::exception& e) {
        // When the deletion throws, the message is shown and no provider is refreshed, so the card
        // stays.
        app::ui::showSnackBar(this, errorText(e), app::ui::SnackKind::error);
        co_return;
    }
    // The driver's data is refreshed too, as the route belonged to that driver. The list itself is
    // redrawn by refresh() once the routes provider signals its change.
    scope_.get<DriverProviders>().refreshDriver(route.driverId);
    scope_.get<DeliveryProviders>().routes.invalidate();
}

// ------------------------------------------------------------------ module

ShippingModuleScreen::ShippingModuleScreen(state::AppScope& scope, QWidget* parent) : QWidget(parent), scope_(scope) {
    setObjectName(QStringLiteral("shippingModule"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto bar = app::ui::makeModuleTitleBar(QStringLiteral("Repartos y Envíos"), QStringLiteral("local_shipping"),
                                           QStringLiteral("shipping"));
    // The help button and the guide scheduled below share this list of anchors; each needs a
    // target registered under the same name.
    const QStringList anchors = {kGuideShippingTabs, kGuideNewRoute};
    auto* help = new app::ui::ScreenGuideButton(kShippingGuideId, anchors);
    bar.actions->addWidget(help);
    auto* refresh = app::ui::titleBarIconButton(QStringLiteral("refresh"), QStringLiteral("Actualizar"),
                                                QStringLiteral("shippingRefresh"));
    // Reloads the data of all three tabs, whichever one is showing.
    connect(refresh, &QToolButton::clicked, this, [this] {
        scope_.get<DeliveryProviders>().routes.invalidate();
        scope_.get<DeliveryProviders>().shipments.invalidate();
        scope_.get<CarrierProviders>().carriers.invalidate();
    });
    bar.actions->addWidget(refresh);
    root->addWidget(bar.bar);

    const auto& theme = app::ui::appliedTheme();
    tabs_ = new QTabBar;
    tabs_->setObjectName(QStringLiteral("shippingTabs"));
    tabs_->setExpanding(true);
    tabs_->setDrawBase(false);
    tabs_->setIconSize(QSize(20, 20));
    // A theme may leave the unselected label colour unset; the scheme's colour then stands in.
    const QColor ink = theme.tabs.unselectedLabel.isValid() ? theme.tabs.unselectedLabel : theme.scheme.onSurfaceVariant;
    tabs_->addTab(app::ui::materialIcon(QStringLiteral("local_shipping"), ink, 20), QStringLiteral("Repartos Locales"));
    tabs_->addTab(app::ui::materialIcon(QStringLiteral("flight_takeoff"), ink, 20), QStringLiteral("Despachos Externos"));
    tabs_->addTab(app::ui::materialIcon(QStringLiteral("settings"), ink, 20), QStringLiteral("Carriers"));
    root->addWidget(tabs_);

    // Pages go in the same order as the tabs, because followTab() uses the tab index directly as
    // the page index.
    body_ = new QStackedWidget;
    routes_ = new DeliveryRoutesTab(scope_);
    body_->addWidget(routes_);
    shipments_ = new ExternalShipmentsTab(scope_);
    body_->addWidget(shipments_);
    carriers_ = new CarriersTab(scope_);
    body_->addWidget(carriers_);
    root->addWidget(body_, 1);

    // The button is a child of the screen and in no layout, so it floats over the pages and
    // placeFab() has to position it.
    fab_ = extendedFab(QStringLiteral("NUEVO REPARTO"), QStringLiteral("add"), QStringLiteral("shippingFab"), this);
    connect(fab_, &QPushButton::clicked, this, &ShippingModuleScreen::fabClicked);
    // Connected only now: adding the first tab already changes the current index, and followTab()
    // needs the pages, the carriers tab and the button to exist.
    connect(tabs_, &QTabBar::currentChanged, this, &ShippingModuleScreen::followTab);

    // The registry outlives this screen, so its callbacks hold a guarded pointer and answer null
    // once the screen is gone. Targets left by an earlier instance are cleared first.
    QPointer<ShippingModuleScreen> self(this);
    auto& guides = app::ui::GuideTargetRegistry::instance();
    guides.clearScreen(kShippingGuideId);
    guides.registerTarget(kShippingGuideId,
                          {kGuideShippingTabs, {},
                           QStringLiteral("Acá cambiás entre repartos locales, despachos externos y los carriers "
                                          "(transportistas) que contratás."),
                           [self]() -> QWidget* { return self ? self->tabs_ : nullptr; }});
    guides.registerTarget(kShippingGuideId,
                          {kGuideNewRoute, {},
                           QStringLiteral("Creá un reparto nuevo: elegís el chofer, la fecha y las ventas a repartir, "
                                          "y queda armada la planilla."),
                           [self]() -> QWidget* {
                               // The button creates a route only on the first tab; elsewhere it
                               // has another job, so the guide gets no target.
                               return self && self->tabs_->currentIndex() == 0 ? self->fab_ : nullptr;
                           }});
    app::ui::GuideService::instance().scheduleScreenGuide(this, kShippingGuideId, anchors);
    // No tab change has been signalled since the connection, so the button's first look is set by
    // hand.
    followTab();
}

// Goes through the tab bar, whose signal brings the page and button along.
void ShippingModuleScreen::setCurrentTab(int index) { tabs_->setCurrentIndex(index); }

// Brings page and button in line with the current tab. The defaults describe the first tab, and
// the others override only what differs; the carriers tab keeps the "add" icon.
void ShippingModuleScreen::followTab() {
    const int index = tabs_->currentIndex();
    body_->setCurrentIndex(index);
    const auto& s = app::ui::appliedTheme().scheme;
    QColor fill = s.primaryContainer, ink = s.onPrimaryContainer;
    QString text = QStringLiteral("NUEVO REPARTO"), icon = QStringLiteral("add");
    if (index == 1) {
        text = QStringLiteral("ACTUALIZAR");
        icon = QStringLiteral("refresh");
    } else if (index == 2) {
        text = QStringLiteral("AGREGAR CARRIER");
        fill = QColor(0x6C, 0x63, 0xFF);
        ink = Qt::white;
    }
    // On the carriers tab the button is shown only to those who may manage carriers.
    fab_->setVisible(index != 2 || carriers_->mayManage());
    fab_->setText(text);
    styleFab(fab_, icon, fill, ink);
    // Placed last, after the text and icon that can alter the button's size.
    placeFab(fab_);
}

// The action is chosen from the tab at the moment of the click, so these cases must stay in step
// with the labels set in followTab().
void ShippingModuleScreen::fabClicked() {
    switch (tabs_->currentIndex()) {
    case 0:
        openNewRouteSheet(scope_, this);
        break;
    case 1:
        scope_.get<DeliveryProviders>().shipments.invalidate();
        break;
    default:
        carriers_->openSetup();
        break;
    }
}

void ShippingModuleScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // No layout moves the button, so each resize has to place it again.
    placeFab(fab_);
}

}  // namespace bk::logistics::ui
