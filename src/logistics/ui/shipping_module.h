#pragma once

// "Repartos y Envíos": module 7 of the shell. Three tabs (local route sheets,
// external shipments, carriers) under a floating button that follows the
// tab. The routes tab lists the live route sheets; a long press deletes one.

#include <QWidget>
#include <qcoro/qcorotask.h>
#include <vector>

#include "data/delivery_route.h"

class QLabel;
class QListView;
class QPushButton;
class QStackedWidget;
class QTabBar;
class QTimer;

namespace bk::state {
class AppScope;
}

namespace bk::logistics::ui {

class CardListModel;
class CarriersTab;
class ExternalShipmentsTab;

inline const QString kShippingGuideId = QStringLiteral("envios");
inline const QString kGuideShippingTabs = QStringLiteral("envios_tabs");
inline const QString kGuideNewRoute = QStringLiteral("envios_new_route");
inline constexpr int kRouteLongPressMs = 500;

// Registers module 7 (route sheets and shipments) and module 8 (drivers).
void install();

class DeliveryRoutesTab : public QWidget {
    Q_OBJECT
public:
    explicit DeliveryRoutesTab(state::AppScope& scope, QWidget* parent = nullptr);

    CardListModel* model() const { return model_; }
    QListView* list() const { return list_; }
    const std::vector<data::DeliveryRoute>& routes() const { return routes_; }
    // The deletion dialog of a card, then the soft delete.
    QCoro::Task<void> askDelete(int row);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();

    state::AppScope& scope_;
    QStackedWidget* pages_ = nullptr;
    QLabel* error_ = nullptr;
    QLabel* empty_ = nullptr;
    QListView* list_ = nullptr;
    CardListModel* model_ = nullptr;
    std::vector<data::DeliveryRoute> routes_;
    QTimer* pressTimer_ = nullptr;
    int pressedRow_ = -1;
    bool refreshing_ = false;
};

class ShippingModuleScreen : public QWidget {
    Q_OBJECT
public:
    explicit ShippingModuleScreen(state::AppScope& scope, QWidget* parent = nullptr);

    QTabBar* tabBar() const { return tabs_; }
    QPushButton* fab() const { return fab_; }
    DeliveryRoutesTab* routesTab() const { return routes_; }
    ExternalShipmentsTab* shipmentsTab() const { return shipments_; }
    CarriersTab* carriersTab() const { return carriers_; }
    void setCurrentTab(int index);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fabClicked();
    void followTab();

    state::AppScope& scope_;
    QTabBar* tabs_ = nullptr;
    QStackedWidget* body_ = nullptr;
    DeliveryRoutesTab* routes_ = nullptr;
    ExternalShipmentsTab* shipments_ = nullptr;
    CarriersTab* carriers_ = nullptr;
    QPushButton* fab_ = nullptr;
};

}  // namespace bk::logistics::ui
