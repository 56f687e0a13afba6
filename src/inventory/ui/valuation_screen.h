/*
 * Declares a framed page that keeps one valuation filter beside the lines and totals, and hands
 * all three out by const reference, so a caller sees the screen's current members and not a
 * snapshot. The two public exports and the private save step return QCoro tasks. The scope is held
 * as a reference, so it has to outlive the screen.
 */
#pragma once

// "Valoración de Inventario": the stock valued at cost and at a chosen price,
// with CSV and PDF exports, as a page over the window.

#include <QFrame>
#include <qcoro/qcorotask.h>
#include <vector>

#include "inventory/valuation.h"

class QComboBox;
class QLabel;
class QPushButton;
class QStackedWidget;

namespace bk::state {
class AppScope;
}

namespace bk::inventory::ui {

class InventoryValuationScreen : public QFrame {
    Q_OBJECT
public:
    explicit InventoryValuationScreen(state::AppScope& scope, QWidget* parent = nullptr);

    const ValuationFilter& filter() const { return filter_; }
    const ValuationTotals& totals() const { return totals_; }
    const std::vector<ValuationLine>& lines() const { return lines_; }

    QCoro::Task<void> exportValuationCsv();
    QCoro::Task<void> exportValuationPdf();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refresh();
    void recompute();
    QComboBox* filterBox(const QString& name, const QString& label);
    void fillBox(QComboBox* box, const QStringList& values, const QString& current, const QString& label);
    // The arguments are taken by value, so a coroutine owns its title, name and bytes across a
    // suspension, even after the caller's own variables are gone.
    QCoro::Task<void> saveExport(QString title, QString extension, QString name, QByteArray bytes);

    state::AppScope& scope_;
    ValuationFilter filter_;
    ValuationTotals totals_;
    std::vector<ValuationLine> lines_;
    QStackedWidget* pages_ = nullptr;
    QLabel* message_ = nullptr;
    QComboBox* category_ = nullptr;
    QComboBox* brand_ = nullptr;
    QComboBox* priceList_ = nullptr;
    QLabel* value_ = nullptr;
    QLabel* valueLine_ = nullptr;
    QLabel* cost_ = nullptr;
    QLabel* costLine_ = nullptr;
    QLabel* margin_ = nullptr;
};

InventoryValuationScreen* openInventoryValuationScreen(state::AppScope& scope, QWidget* from);

}  // namespace bk::inventory::ui
