#pragma once

// Withdrawals and expenses paid with drawer cash: the form that records
// them, and the list of the shift's drawer egresses with their sums, from
// which one can be deleted so that its money counts again as expected cash.

#include <QDialog>
#include <QPointer>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

#include "data/cash_register.h"
#include "data/operating_expense.h"
#include "platform/core/money.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QWidget;

namespace bk::state {
class AppScope;
}

namespace bk::cash::ui {

inline const QStringList kWithdrawalCategories = {
    QStringLiteral("Retiro de Recaudación / Dueño"), QStringLiteral("Depósito a Banco / Caja Fuerte"),
    QStringLiteral("Retiro Personal"), QStringLiteral("Cambio / Sencillo"), QStringLiteral("Otro Retiro de Efectivo")};
inline const QStringList kExpenseCategories = {
    QStringLiteral("Alquiler"),           QStringLiteral("Servicios (Luz/Gas/Agua)"),
    QStringLiteral("Sueldos / Honorarios"), QStringLiteral("Fletes / Logística"),
    QStringLiteral("Mantenimiento"),      QStringLiteral("Insumos / Limpieza"),
    QStringLiteral("Impuestos / Tasas"),  QStringLiteral("Varios")};
inline const QString kInvalidEgressAmount = QStringLiteral("Ingresa un importe válido mayor a $0");
inline const QString kMissingExpenseDescription = QStringLiteral("La descripción del gasto es requerida");

// The amount of the egress form when it may be recorded: a number above 0.
std::optional<double> egressAmount(const QString& text);

class EgressForm : public QDialog {
    Q_OBJECT
public:
    EgressForm(state::AppScope& scope, QWidget* screen, const data::CashRegister& reg, Money expectedCash);

    bool isWithdrawal() const { return withdrawal_; }
    void setWithdrawal(bool withdrawal);
    // Checks the fields and records the egress; false when a check or the
    // write failed (the form stays open).
    bool submit();

private:
    void rebuild();
    void fitHeight();

    state::AppScope& scope_;
    QPointer<QWidget> screen_;
    data::CashRegister register_;
    Money expected_;
    bool withdrawal_ = true;
    QString withdrawalCategory_ = kWithdrawalCategories.first();
    QString expenseCategory_ = QStringLiteral("Fletes / Logística");

    QScrollArea* scroll_ = nullptr;
    QLabel* titleIcon_ = nullptr;
    QLabel* title_ = nullptr;
    QPushButton* withdrawalKind_ = nullptr;
    QPushButton* expenseKind_ = nullptr;
    QLineEdit* amount_ = nullptr;
    QLabel* amountError_ = nullptr;
    QWidget* warning_ = nullptr;
    QLabel* warningText_ = nullptr;
    QLabel* categoryLabel_ = nullptr;
    QComboBox* category_ = nullptr;
    QLabel* descriptionLabel_ = nullptr;
    QLineEdit* description_ = nullptr;
    QLabel* descriptionError_ = nullptr;
    QWidget* receipt_ = nullptr;
    QLineEdit* receiptNumber_ = nullptr;
    QLabel* info_ = nullptr;
    QPushButton* confirm_ = nullptr;
};

// Runs requireCashManage and, when allowed, shows the form.
void openEgressForm(state::AppScope& scope, QWidget* screen, const data::CashRegister& reg, Money expectedCash);

// Loads the shift's drawer egresses and shows them with their sums.
void showShiftEgresses(state::AppScope& scope, QWidget* screen, const data::CashRegister& reg, Money expectedCash);

// A row's delete action: asks, deletes, closes the list and says so.
QCoro::Task<void> confirmDeleteEgress(state::AppScope& scope, QDialog* list, QWidget* screen,
                                      data::OperatingExpense egress);

}  // namespace bk::cash::ui
