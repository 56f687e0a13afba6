#pragma once

#include <QStringList>

// "Gestión de Caja": the open shift with its totals and expected cash, or the
// form that opens one; the close with the counted cash; the previous shifts.
// Opening, closing and every drawer egress need "cash.manage".

#include <QFrame>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>
#include <qcoro/qcorotask.h>

#include "cash/shift_totals.h"
#include "data/cash_register.h"

class QBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QTabWidget;
class QToolButton;
class QVBoxLayout;

namespace bk::state {
class AppScope;
}

namespace bk::cash::ui {

inline const QString kCashGuideId = QStringLiteral("caja");
inline const QString kGuideOpenRegister = QStringLiteral("caja_open_register");
inline const QString kGuideEgress = QStringLiteral("caja_egress");
inline const QString kGuideCloseRegister = QStringLiteral("caja_close_register");
inline QStringList cashGuideAnchors() { return {kGuideOpenRegister, kGuideEgress, kGuideCloseRegister}; }
inline const QString kManageCashPermission = QStringLiteral("cash.manage");

// Registers the screen as module 2 of the main shell.
void installCashModule();

// True when the current user holds "cash.manage"; otherwise shows the
// "Permiso requerido" notice over `screen` and answers false.
bool requireCashManage(state::AppScope& scope, QWidget* screen);

// Recomputes the totals, the shift's sales and the open register.
void refreshCashRegisterData(state::AppScope& scope);

// The screen as a page over `host` (the sale screen) with a back arrow that
// closes it; `host` and what it holds stay as they are underneath.
QWidget* openCashRegisterPage(state::AppScope& scope, QWidget* host);

// "Confirmar Cierre de Caja": true only for "Cerrar Caja".
QCoro::Task<bool> confirmCloseShift(QWidget* parent, double expected, double counted);

// The open shift's header: who opened it and when, beside the "Retiro /
// Gasto" and refresh buttons, or with the buttons on a row of their own
// when it is under 450 wide.
class ShiftHeader : public QFrame {
    Q_OBJECT
public:
    explicit ShiftHeader(QWidget* parent = nullptr);
    void setRegister(const data::CashRegister& reg);
    bool isStacked() const { return stacked_; }

    QPushButton* egressButton() const { return egress_; }
    QToolButton* refreshButton() const { return refresh_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QBoxLayout* row_ = nullptr;
    QLabel* openedBy_ = nullptr;
    QLabel* openedAt_ = nullptr;
    QPushButton* egress_ = nullptr;
    QToolButton* refresh_ = nullptr;
    bool stacked_ = false;
};

class CashRegisterScreen : public QWidget {
    Q_OBJECT
public:
    // With `onBack` the title bar starts with a back arrow that runs it.
    explicit CashRegisterScreen(state::AppScope& scope, QWidget* parent = nullptr,
                                std::function<void()> onBack = {});

    // The expected cash the open shift shows: the totals' "Efectivo
    // Esperado", or the opening float while the totals are not there.
    Money expectedCash() const;
    // The figures on screen: the totals, or the zero placeholders.
    ShiftTotals shownTotals() const;
    std::optional<data::CashRegister> openRegister() const;

    void openShift();
    QCoro::Task<void> closeShift();

private:
    void refresh();
    void refreshCurrent();
    void refreshHistory();
    void appendHistoryCards();
    QWidget* buildClosedPage();
    QWidget* buildOpenPage();
    QWidget* buildHistoryTab();
    QWidget* historyCard(const data::CashRegister& reg);
    void registerGuideTargets();

    state::AppScope& scope_;
    QTabWidget* tabs_ = nullptr;

    QStackedWidget* current_ = nullptr;
    QWidget* loading_ = nullptr;
    QLabel* error_ = nullptr;
    QWidget* closedPage_ = nullptr;
    QWidget* openPage_ = nullptr;

    QFrame* earlierNotice_ = nullptr;
    QLabel* earlierSales_ = nullptr;
    QLineEdit* openingAmount_ = nullptr;
    QPushButton* openButton_ = nullptr;

    ShiftHeader* header_ = nullptr;
    std::map<QString, QLabel*> tiles_;  // by totals key; "" for the opening float
    QLabel* expectedTile_ = nullptr;
    QLabel* expectedNotice_ = nullptr;
    QLineEdit* countedAmount_ = nullptr;
    QLineEdit* closingNotes_ = nullptr;
    QPushButton* closeButton_ = nullptr;

    QStackedWidget* history_ = nullptr;
    QWidget* historyLoading_ = nullptr;
    QLabel* historyError_ = nullptr;
    QLabel* historyEmpty_ = nullptr;
    QScrollArea* historyList_ = nullptr;
    QVBoxLayout* historyColumn_ = nullptr;
    std::vector<data::CashRegister> closed_;
    size_t historyShown_ = 0;

    std::optional<data::CashRegister> register_;
    std::optional<ShiftTotals> totals_;  // the last computed figures
    bool refreshing_ = false;
    bool refreshAgain_ = false;
};

}  // namespace bk::cash::ui
