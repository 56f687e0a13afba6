#pragma once

// "Nueva Planilla de Reparto": a page over the window where the driver, the
// zone and the stops of a new route sheet are chosen from the sales waiting
// for delivery, with search, zone filter and running totals.

#include <QAbstractListModel>
#include <QStyledItemDelegate>
#include <optional>
#include <qcoro/qcorotask.h>

#include "data/logistics_provider.h"
#include "logistics/route_candidates.h"
#include "logistics/ui/logistics_parts.h"

class QBoxLayout;
class QComboBox;
class QGridLayout;
class QLineEdit;
class QListView;
class QStackedWidget;

namespace bk::state {
class AppScope;
}

namespace bk::logistics::ui {

// The visible candidates; the card of a sale reads the state through it.
class CandidateListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    void setState(const RouteCandidates* candidates, const RouteSelection* selection, std::vector<int> rows);
    void selectionChanged();
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    const data::Sale& saleAt(int row) const { return candidates_->sales[size_t(rows_[size_t(row)])]; }
    const RouteCandidates& candidates() const { return *candidates_; }
    bool isChosen(int row) const { return selection_->contains(saleAt(row).id); }

private:
    const RouteCandidates* candidates_ = nullptr;
    const RouteSelection* selection_ = nullptr;
    std::vector<int> rows_;
};

// What a candidate card shows.
struct CandidateCardTexts {
    QString name;
    QString badge;  // "Fiscal" or "X"
    bool cashOnDelivery = false;
    QString location;  // the address, or "Sin dirección registrada"
    bool hasAddress = false;
    QString zone;   // empty: no chip
    QString phone;  // empty: no phone
    QString when;   // "dd/MM HH:mm"
    QString note;   // "Nota: ..." or empty
    QString total;
    QString number;
};
CandidateCardTexts candidateCardTexts(const RouteCandidates& candidates, const data::Sale& sale);

class CandidateCardDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class NewRouteSheetScreen : public LogisticsPage {
    Q_OBJECT
public:
    explicit NewRouteSheetScreen(state::AppScope& scope, QWidget* parent = nullptr);

    bool isLoading() const { return loading_; }
    const RouteCandidates& candidates() const { return candidates_; }
    const RouteSelection& selection() const { return selection_; }
    const std::vector<int>& visibleRows() const { return visible_; }
    std::optional<data::LogisticsProvider> driver() const { return driver_; }
    QListView* list() const { return list_; }
    CandidateListModel* model() const { return model_; }

    QCoro::Task<void> loadRouteCandidates();
    QCoro::Task<void> saveNewRouteSheet();
    // A tap on a card: toggles its sale.
    void toggleRow(int row);
    void selectAllVisible();
    void clearVisible();
    void chooseZoneFilter(const std::optional<QString>& zone);
    void chooseDriver(int64_t providerId);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refilter();
    void refreshCounts();
    void refreshDrivers();
    void refreshZones();
    void relayout();

    state::AppScope& scope_;
    bool loading_ = true;
    quint64 loadGeneration_ = 0;
    RouteCandidates candidates_;
    RouteSelection selection_;
    std::vector<int> visible_;
    std::optional<data::LogisticsProvider> driver_;
    std::optional<QString> zoneFilter_;
    bool refreshingDrivers_ = false;
    bool settingZones_ = false;

    QStackedWidget* pages_ = nullptr;
    QBoxLayout* panelRow_ = nullptr;
    QStackedWidget* driverChoice_ = nullptr;
    QLabel* driverError_ = nullptr;
    QComboBox* drivers_ = nullptr;
    QLineEdit* zoneText_ = nullptr;
    QGridLayout* filterGrid_ = nullptr;
    QLineEdit* search_ = nullptr;
    QWidget* zoneBox_ = nullptr;
    QComboBox* zoneFilterBox_ = nullptr;
    QPushButton* all_ = nullptr;
    QPushButton* clear_ = nullptr;
    QLabel* available_ = nullptr;
    QLabel* chosen_ = nullptr;
    QStackedWidget* listPages_ = nullptr;
    QListView* list_ = nullptr;
    CandidateListModel* model_ = nullptr;
    QLabel* stops_ = nullptr;
    QLabel* totals_ = nullptr;
    bool narrow_ = false;
};

NewRouteSheetScreen* openNewRouteSheet(state::AppScope& scope, QWidget* from);

}  // namespace bk::logistics::ui
