#pragma once

// "Comprobantes y NC": the sales of the shared report period, whatever their
// kind, with five filter chips, a free-text search, the period button, rows
// that expand to their items, and per row the print, WhatsApp, detail,
// exchange and annulment actions (icon buttons at 800 wide and more, one
// menu below that).

#include <QStyledItemDelegate>
#include <QWidget>
#include <vector>

#include "data/business_profile.h"
#include "data/sale.h"

class QBoxLayout;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QPushButton;
class QStackedWidget;
class QAction;

namespace bk::state {
class AppScope;
}

namespace bk::documents::receipts {

class ReceiptListModel;

inline constexpr int kWideActionsFrom = 800;   // window width
inline constexpr int kOneLineHeaderFrom = 600;  // header width

enum class RowAction { print, whatsApp, detail, exchange, menu };

class ReceiptCardDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void setWide(bool wide) { wide_ = wide; }
    bool isWide() const { return wide_; }
    // The icon buttons a row shows, left to right.
    static std::vector<RowAction> actionsOf(const data::Sale& sale, bool wide);
    static QRect actionRect(const QRect& row, const data::Sale& sale, bool wide, RowAction action);
    // The action under `point`, if any.
    static std::optional<RowAction> actionAt(const QRect& row, const data::Sale& sale, bool wide,
                                             const QPoint& point);
    static QString toolTip(RowAction action);

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    bool wide_ = true;
};

class ReceiptsScreen : public QWidget {
    Q_OBJECT
public:
    explicit ReceiptsScreen(state::AppScope& scope, QWidget* parent = nullptr);

    state::AppScope& scope() const { return scope_; }
    ReceiptListModel* model() const { return model_; }
    QListView* list() const { return list_; }
    QLineEdit* searchField() const { return search_; }
    QAction* clearAction() const { return clear_; }
    QPushButton* periodButton() const { return period_; }
    QPushButton* chip(const QString& filter) const;
    QWidget* chipRow() const { return chipRow_; }
    QLabel* emptyText() const { return emptyText_; }
    QLabel* errorLabel() const { return errorText_; }
    QStackedWidget* pages() const { return pages_; }
    bool wideActions() const { return delegate_->isWide(); }
    bool oneLineHeader() const;

    void setFilter(const QString& filter);
    // The row menu of the current layout; the caller pops it up.
    QMenu* rowMenu(const data::Sale& sale);
    // Runs the action of a menu key: "print", "print_a4", "whatsapp",
    // "detail", "cambio" or "anular".
    void runAction(const QString& key, const data::Sale& sale);
    // A click on the list at `point` of its viewport: an action or the
    // expansion of the row.
    void clickAt(const QPoint& point);

    // The detail dialog with its exchange and annul callbacks.
    void openReceiptDetail(const data::Sale& sale);
    void openExchange(const data::Sale& sale);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refreshList();
    void refreshChips();
    void refreshPage();
    void refreshPeriod();
    void applySearch(const QString& text);
    void updateLayouts();
    void styleForTheme();
    // False while the exchange is not allowed; the notice is shown then.
    bool mayExchange();
    bool offersRefund(const data::Sale& sale) const;
    data::BusinessProfile loadProfile();

    state::AppScope& scope_;
    ReceiptListModel* model_ = nullptr;
    ReceiptCardDelegate* delegate_ = nullptr;
    QWidget* header_ = nullptr;
    QBoxLayout* headerRow_ = nullptr;
    QLineEdit* search_ = nullptr;
    QAction* clear_ = nullptr;
    QPushButton* period_ = nullptr;
    QWidget* chipRow_ = nullptr;
    std::vector<std::pair<QString, QPushButton*>> chips_;
    QStackedWidget* pages_ = nullptr;
    QWidget* loading_ = nullptr;
    QLabel* errorText_ = nullptr;
    QWidget* empty_ = nullptr;
    QLabel* emptyText_ = nullptr;
    QListView* list_ = nullptr;
    bool loaded_ = false;
};

// Puts the screen in the follow-ups module as its tab 5, "Comprobantes y NC".
void installReceiptsTab();

}  // namespace bk::documents::receipts
