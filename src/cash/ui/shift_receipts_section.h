#pragma once

// The open shift's receipts on the cash register screen: a search box, four
// chips that count and filter by kind, and one card per receipt, newest
// first; the sales rung before the shift was opened, with no shift open,
// follow apart under "Ventas sin caja abierta" (counted in the shift all the
// same). The cards are painted as the view shows them, so a busy shift
// filters at typing speed. A card opens the receipt's detail; its button
// invoices an internal receipt in ARCA or opens the detail.

#include <QListView>
#include <QStyledItemDelegate>
#include <QWidget>
#include <map>
#include <memory>

#include "cash/shift_receipts.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace bk::state {
class AppScope;
}

namespace bk::cash::ui {

class ShiftReceiptDelegate : public QStyledItemDelegate {
public:
    static constexpr int kRowHeight = 92;

    explicit ShiftReceiptDelegate(std::function<bool()> canInvoice, QObject* parent = nullptr)
        : QStyledItemDelegate(parent), canInvoice_(std::move(canInvoice)) {}

    // The row's button: "Facturar ARCA" for an internal receipt of a user
    // who may invoice, "Gestionar" otherwise.
    static bool offersInvoicing(const ShiftReceipt& receipt, bool canInvoice);
    static QRect buttonRect(const QRect& row);

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    std::function<bool()> canInvoice_;
};

// A list as tall as its rows, inside the screen's own scrolling.
class ShiftReceiptsView : public QListView {
    Q_OBJECT
public:
    explicit ShiftReceiptsView(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    void fitRows();

signals:
    void rowClicked(int row);
    void buttonClicked(int row);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
};

class ShiftReceiptsSection : public QWidget {
    Q_OBJECT
public:
    explicit ShiftReceiptsSection(state::AppScope& scope, QWidget* parent = nullptr);

    ShiftReceiptsModel* model() const { return model_; }
    ShiftReceiptsView* view() const { return view_; }
    // The sales rung before the opening.
    ShiftReceiptsModel* earlierModel() const { return earlierModel_; }
    ShiftReceiptsView* earlierView() const { return earlierView_; }
    QLineEdit* searchBox() const { return search_; }
    QPushButton* chip(const QString& key) const { return chips_.at(key); }
    // What the section shows: "" for the rows, else the shown text.
    QString shownText() const;

    void openRow(int row);
    void pressRowButton(int row);

private:
    void reload();
    void setFilter(const QString& key);
    void updateChips();
    void updateBody();

    state::AppScope& scope_;
    QStackedWidget* stack_ = nullptr;
    QWidget* loading_ = nullptr;
    QLabel* error_ = nullptr;
    QLabel* empty_ = nullptr;
    QWidget* body_ = nullptr;
    QLineEdit* search_ = nullptr;
    QAction* clear_ = nullptr;
    std::map<QString, QPushButton*> chips_;
    QLabel* noMatch_ = nullptr;
    ShiftReceiptsModel* model_ = nullptr;
    ShiftReceiptsView* view_ = nullptr;
    QWidget* earlier_ = nullptr;
    QLabel* earlierSummary_ = nullptr;
    ShiftReceiptsModel* earlierModel_ = nullptr;
    ShiftReceiptsView* earlierView_ = nullptr;
    QString filter_ = kReceiptFilterAll;
    bool shownOnce_ = false;
};

}  // namespace bk::cash::ui
