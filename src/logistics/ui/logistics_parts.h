#pragma once

// Pieces the delivery and driver screens share: money as these screens write
// it, the colour of a sheet's status, a page pushed over the window, painted
// card lists and the extended floating button.

#include <QAbstractListModel>
#include <QColor>
#include <QFrame>
#include <QListView>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <vector>

#include "app/ui/dialog_frame.h"
#include "app/ui/window_page.h"

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace bk::logistics::ui {

// The one money format: "$", two decimals with a point, "-$" when negative.
QString money(double amount);
// Red, green, blue or orange by the sheet's status.
QColor routeStatusColor(const QString& status);
// Red when something is owed, green otherwise.
QColor balanceColor(double balance);

// The full-window page of the logistics screens.
using LogisticsPage = app::ui::WindowPage;
using app::ui::pushPage;

// One painted card of a list.
struct CardRow {
    int64_t key = 0;
    QString leadIcon;    // a Material icon on a tinted circle, or
    QString leadLetter;  // a letter on a filled circle
    QColor leadColor;
    QString title;
    QStringList lines;
    QString trailing;
    QColor trailingColor;
    int trailingSize = 14;
    bool trailingBold = false;
    QString trailingIcon;  // e.g. the chevron
    QString alertLine;     // a last line in red bold, smaller
};

class CardListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    void setRows(std::vector<CardRow> rows);
    const std::vector<CardRow>& rows() const { return rows_; }
    const CardRow& row(int i) const { return rows_[size_t(i)]; }
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<CardRow> rows_;
};

class CardDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// A list view whose margins around the cards can be set.
class CardListView : public QListView {
public:
    using QListView::QListView;
    using QListView::setViewportMargins;
};

// A list view of painted cards over `model`, scrolling by pixel.
CardListView* cardList(CardListModel* model, const QString& objectName, QWidget* parent = nullptr);

// A centred text for empty, error and notice states.
QLabel* centredText(const QString& objectName, QWidget* parent = nullptr);

// Buttons of a dialog's action row whose labels wrap onto a second line
// rather than cut when the row is narrow ("CONFIRMAR COBRO Y ENTREGA" beside
// "CANCELAR"): the text look or filled in `fill` as app::ui::dialogButton,
// and the theme's filled main action as app::ui::primaryButton.
QPushButton* wrappingDialogButton(const app::ui::DialogParts& parts, const QString& text, const QString& objectName,
                                  const QColor& fill = {});
QPushButton* wrappingPrimaryButton(const app::ui::DialogParts& parts, const QString& text, const QString& objectName);

// The extended floating button: icon and label on a filled pill.
QPushButton* extendedFab(const QString& text, const QString& icon, const QString& objectName, QWidget* parent,
                         const QColor& fill = {}, const QColor& ink = {});
// Icon and colours of an extended floating button.
void styleFab(QPushButton* fab, const QString& icon, const QColor& fill, const QColor& ink);
// Puts the button at the bottom right of its parent, 16 px in.
void placeFab(QWidget* fab);

}  // namespace bk::logistics::ui
