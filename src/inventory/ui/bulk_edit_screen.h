/*
 * Declares a table model and the framed screen around it for editing many products at once. The
 * model reads and writes through a BulkEditState it is given by pointer, while the screen holds
 * its own BulkEditState by value next to the filter widgets. Saving is a coroutine, so it can
 * still be under way after the call returns.
 */
#pragma once

// "Edición Masiva": price, VAT and stock of many products on one page, a
// percentage for the filtered group, and one save of what changed.

#include <QAbstractTableModel>
#include <QFrame>
#include <memory>
#include <qcoro/qcorotask.h>

#include "inventory/bulk_edit.h"

class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QTableView;

namespace bk::state {
class AppScope;
}

namespace bk::inventory::ui {

class BulkEditModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit BulkEditModel(BulkEditState* state, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void reload();

private:
    // A plain pointer to state kept elsewhere: it must stay valid for as long as the model is
    // used.
    BulkEditState* state_;
};

class BulkEditScreen : public QFrame {
    Q_OBJECT
public:
    BulkEditScreen(state::AppScope& scope, std::shared_ptr<const std::vector<data::Product>> products,
                   QWidget* parent);
    // Gives out the screen's own state, not a copy: changes made through it are changes to the
    // screen, and the reference ends with the screen.
    BulkEditState& state() { return state_; }
    QCoro::Task<void> saveBulkEdit();
    void applyPercentage();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refilter();
    void placeFilters();
    void applyVatCondition();
    void sizeColumns();

    // Held by reference, so the scope has to outlive the screen.
    state::AppScope& scope_;
    BulkEditState state_;
    BulkEditModel* model_ = nullptr;
    QTableView* table_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QGridLayout* filters_ = nullptr;
    QLineEdit* search_ = nullptr;
    QComboBox* category_ = nullptr;
    QComboBox* brand_ = nullptr;
    QLineEdit* percentage_ = nullptr;
    QLabel* count_ = nullptr;
    bool wideFilters_ = true;
};

// Pushed over the window of `from`; null when there is nothing to edit.
BulkEditScreen* openBulkEditScreen(state::AppScope& scope, QWidget* from,
                                   std::shared_ptr<const std::vector<data::Product>> products);

}  // namespace bk::inventory::ui
