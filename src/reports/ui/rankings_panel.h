#pragma once

// The rankings card of the statistics screen: products, clients and
// suppliers of the period as the analytics rank them, searched by name,
// the first ten or all, and the products re-ordered or narrowed to those
// sold without a cost. The lists are models over the analytics' rows, so
// tens of thousands of rows cost one painted row each on screen.

#include <QAbstractListModel>
#include <QFrame>
#include <QStyledItemDelegate>
#include <memory>
#include <vector>

#include "reports/report_analytics.h"
#include "reports/statistics_rules.h"

class QBoxLayout;
class QButtonGroup;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedWidget;
class QTabBar;
class QToolButton;

namespace bk::reports::ui {

enum class RankingKind { products, clients, suppliers };

// One list of the panel: indexes into the analytics' rows of one kind.
class RankingListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        PositionRole = Qt::UserRole + 1,  // int
        BadgeRole,                        // text after the title, or empty
        BadgeWarningRole,                 // bool: the amber badge
        SubtitleRole,
        AmountRole,
        BadgeLossRole,                    // bool: the margin of a product sold at a loss, red
    };
    explicit RankingListModel(RankingKind kind, QObject* parent = nullptr);

    RankingKind kind() const { return kind_; }
    void setRows(std::shared_ptr<const ReportAnalytics> analytics, std::vector<int> rows);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    RankingKind kind_;
    std::shared_ptr<const ReportAnalytics> analytics_;
    std::vector<int> rows_;
};

// Paints a row as a card: the position circle, title and badge, subtitle
// and the amount at the right.
class RankingRowDelegate : public QStyledItemDelegate {
public:
    explicit RankingRowDelegate(RankingKind kind, QObject* parent = nullptr);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    RankingKind kind_;
};

class RankingsPanel : public QFrame {
    Q_OBJECT
public:
    explicit RankingsPanel(QWidget* parent = nullptr);

    // New analytics refill the lists with the state unchanged.
    void setAnalytics(std::shared_ptr<const ReportAnalytics> analytics);
    // The chips beside the tabs when wide, below them otherwise.
    void setWide(bool wide);
    // "Ver Lista" of the missing-cost warning: the products tab, without
    // cost, all rows; the search stays.
    void showProductsWithoutCost();

    int currentTab() const;
    void setCurrentTab(int tab);
    bool showTopTen() const { return showTopTen_; }
    void setShowTopTen(bool topTen);
    const QString& rankingSearch() const { return search_; }
    ProductRankingSort rankingSort() const { return sort_; }
    void setRankingSort(ProductRankingSort sort);

    QTabBar* tabBar() const { return tabs_; }
    QPushButton* topTenChip() const { return topTen_; }
    QPushButton* allChip() const { return all_; }
    QLineEdit* searchField() const { return searchField_; }
    QToolButton* sortButton() const { return sortButton_; }
    // The clients' and suppliers' lists exist once their tab was shown.
    RankingListModel* model(RankingKind kind) const { return models_[int(kind)]; }
    QListView* list(RankingKind kind) const { return lists_[int(kind)]; }
    // The empty text of a list, shown instead of it when it has no rows.
    QLabel* emptyText(RankingKind kind) const { return empties_[int(kind)]; }
    void styleForTheme();

private:
    void refill();
    // The list and empty text of one tab, and its rows.
    void buildList(int k);
    void fill(int k);

    std::shared_ptr<const ReportAnalytics> analytics_;
    bool showTopTen_ = true;
    QString search_;
    ProductRankingSort sort_ = ProductRankingSort::revenue;
    QBoxLayout* header_ = nullptr;
    QTabBar* tabs_ = nullptr;
    QPushButton* topTen_ = nullptr;
    QPushButton* all_ = nullptr;
    QLineEdit* searchField_ = nullptr;
    QToolButton* sortButton_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QStackedWidget* listPages_[3] = {};
    QListView* lists_[3] = {};
    QLabel* empties_[3] = {};
    RankingListModel* models_[3] = {};
};

}  // namespace bk::reports::ui
