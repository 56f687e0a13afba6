#include "pos/ui/cash_drawer_panel.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/layout.h"
#include "app/ui/snack_bar.h"
#include "cash/cash_register_service.h"
#include "documents/ui/dialog_support.h"
#include "platform/core/numbers.h"
#include "platform/state/providers.h"

namespace bk::pos::ui {

namespace {

const QStringList kWithdrawalReasons = {
    QStringLiteral("Retiro de Recaudación / Dueño"), QStringLiteral("Depósito a Banco / Caja Fuerte"),
    QStringLiteral("Retiro Personal"), QStringLiteral("Cambio / Sencillo"),
    QStringLiteral("Otro Retiro de Efectivo")};
const QStringList kExpenseCategories = {
    QStringLiteral("Fletes / Logística"), QStringLiteral("Insumos / Limpieza"),
    QStringLiteral("Servicios (Luz/Gas/Agua)"), QStringLiteral("Alquiler"),
    QStringLiteral("Sueldos / Honorarios"), QStringLiteral("Mantenimiento"), QStringLiteral("Varios")};

QString money0(double v) { return QStringLiteral("$") + QString::number(v, 'f', 0); }
QString money2(double v) { return QString::number(v, 'f', 2); }

std::optional<cash::ShiftTotals> loadedTotals(cash::CashProviders& cash) {
    const auto& v = cash.cashShiftSummary.value();
    if (v.hasData()) return *v.data;
    return std::nullopt;
}

int dialogWidth(QWidget* parent, int wanted) {
    QWidget* w = parent ? parent->window() : nullptr;
    return app::responsiveDialogWidth(w ? w->size() : QSize(1280, 800), wanted);
}

QLabel* label(const QString& text, const QString& name = {}) {
    auto* l = new QLabel(text);
    if (!name.isEmpty()) l->setObjectName(name);
    l->setWordWrap(true);
    return l;
}

}  // namespace

double drawerTotal(const std::optional<data::CashRegister>& reg, const std::optional<cash::ShiftTotals>& totals) {
    if (totals && totals->contains(cash::keys::expectedCash)) return totals->value(cash::keys::expectedCash);
    return reg ? reg->initialAmount : 0;
}

CashDrawerChip::CashDrawerChip(state::AppScope& scope, QWidget* parent) : QPushButton(parent), scope_(scope) {
    setObjectName(QStringLiteral("cashDrawerChip"));
    setCursor(Qt::PointingHandCursor);
    auto& cash = scope_.get<cash::CashProviders>();
    connect(&cash.currentCashRegister, &state::Provider::changed, this, &CashDrawerChip::refresh);
    connect(&cash.cashShiftSummary, &state::Provider::changed, this, &CashDrawerChip::refresh);
    connect(this, &QPushButton::clicked, this, [this] {
        auto& c = scope_.get<cash::CashProviders>();
        const auto& state = c.currentCashRegister.value();
        if (!state.hasData()) return;
        if (*state.data) {
            const auto totals = loadedTotals(c);
            showCashDrawerDialog(scope_, this, **state.data, totals.value_or(cash::ShiftTotals()),
                                 drawerTotal(*state.data, totals));
        } else {
            QCoro::connect(showOpenRegisterDialog(scope_, this), this, [](bool) {});
        }
    });
    refresh();
}

void CashDrawerChip::refresh() {
    auto& cash = scope_.get<cash::CashProviders>();
    const auto& state = cash.currentCashRegister.value();
    if (!state.hasData()) {
        setVisible(false);
        return;
    }
    setVisible(true);
    if (const auto& reg = *state.data) {
        const auto totals = loadedTotals(cash);
        const double total = drawerTotal(reg, totals);
        const double cashSales = totals ? totals->value(cash::keys::cash) : 0;
        setText(QStringLiteral("Gaveta: ") + money0(total));
        setToolTip(QStringLiteral("Fondo: ") + money0(reg->initialAmount) + QStringLiteral(" | Ventas Ef.: ") +
                   money0(cashSales) + QStringLiteral(" | Gaveta: ") + money0(total) +
                   QStringLiteral(" (Click para ver detalle)"));
        setStyleSheet(QStringLiteral("QPushButton{color:#1b5e20;background:#e8f5e9;border:1px solid #43a047;"
                                     "border-radius:14px;padding:4px 12px;font-weight:bold;}"));
    } else {
        setText(QStringLiteral("Caja Cerrada"));
        setToolTip(QStringLiteral("Click para abrir caja"));
        setStyleSheet(QStringLiteral("QPushButton{color:#e65100;background:#fff3e0;border:1px solid #fb8c00;"
                                     "border-radius:14px;padding:4px 12px;font-weight:bold;}"));
    }
}

void showCashDrawerDialog(state::AppScope& scope, QWidget* parent, const data::CashRegister& reg,
                          const cash::ShiftTotals& totals, double total) {
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("cashDrawerDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("Gaveta de Efectivo - ") + reg.openedBy);
    dialog->setFixedWidth(dialogWidth(parent, 440));
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(label(QStringLiteral("Gaveta de Efectivo - ") + reg.openedBy));

    auto* box = new QFrame;
    box->setStyleSheet(QStringLiteral("QFrame{background:#e8f5e9;border-radius:8px;}"));
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->addWidget(label(QStringLiteral("TOTAL ESPERADO EN GAVETA")));
    auto* totalLabel = label(QStringLiteral("$") + money2(total), QStringLiteral("drawerTotal"));
    totalLabel->setStyleSheet(QStringLiteral("font-size:26pt;font-weight:bold;color:#1b5e20;"));
    boxLayout->addWidget(totalLabel);
    layout->addWidget(box);

    auto line = [&](const QString& text, const QString& amount, const QString& colour) {
        auto* row = new QHBoxLayout;
        row->addWidget(label(text));
        row->addStretch();
        auto* a = new QLabel(amount);
        a->setStyleSheet(QStringLiteral("font-weight:bold;font-size:13pt;") +
                         (colour.isEmpty() ? QString() : QStringLiteral("color:%1;").arg(colour)));
        row->addWidget(a);
        layout->addLayout(row);
        auto* divider = new QFrame;
        divider->setFrameShape(QFrame::HLine);
        layout->addWidget(divider);
    };
    auto plus = [](double v) { return (v >= 0 ? QStringLiteral("+$") : QStringLiteral("$")) + money2(std::abs(v)); };
    auto unsignedMoney = [](double v) { return QStringLiteral("$") + money2(std::abs(v)); };
    line(QStringLiteral("Fondo Inicial de Caja"), unsignedMoney(reg.initialAmount), {});
    line(QStringLiteral("Ventas en Efectivo del Turno"), plus(totals.value(cash::keys::cash)), {});
    if (const double v = totals.value(cash::keys::clientPayments); v > 0)
        line(QStringLiteral("Cobranzas Cta. Cte. (Efectivo)"), plus(v), {});
    if (const double v = totals.value(cash::keys::drawerExpenses); v > 0)
        line(QStringLiteral("Gastos Operativos Pagados"), unsignedMoney(v), QStringLiteral("#c62828"));
    if (const double v = totals.value(cash::keys::drawerWithdrawals); v > 0)
        line(QStringLiteral("Retiros de Efectivo"), unsignedMoney(v), QStringLiteral("#e64a19"));
    if (const double v = totals.value(cash::keys::supplierPayments); v > 0)
        line(QStringLiteral("Pagos a Proveedores"), unsignedMoney(v), QStringLiteral("#6d4c41"));

    auto* buttons = new QHBoxLayout;
    auto* manage = new QPushButton(QStringLiteral("Gestión de Caja"));
    manage->setObjectName(QStringLiteral("drawerManage"));
    auto* egress = new QPushButton(QStringLiteral("Retiro / Gasto"));
    egress->setObjectName(QStringLiteral("drawerEgress"));
    egress->setStyleSheet(QStringLiteral("QPushButton{background:#c62828;color:white;}"));
    auto* close = new QPushButton(QStringLiteral("Cerrar"));
    close->setObjectName(QStringLiteral("drawerClose"));
    buttons->addWidget(manage);
    buttons->addWidget(egress);
    buttons->addWidget(close);
    layout->addLayout(buttons);

    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(manage, &QPushButton::clicked, dialog, [dialog] {
        // The cash-register screen is its own module.
        dialog->reject();
    });
    QPointer<QWidget> anchor(parent);
    QObject::connect(egress, &QPushButton::clicked, dialog, [dialog, &scope, anchor, reg, total] {
        dialog->reject();
        showCashEgressDialog(scope, anchor.data(), reg, total);
    });
    dialog->open();
}

void showCashEgressDialog(state::AppScope& scope, QWidget* parent, const data::CashRegister& reg,
                          double available) {
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("cashEgressDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFixedWidth(dialogWidth(parent, 440));
    auto* layout = new QVBoxLayout(dialog);
    auto* title = label({}, QStringLiteral("egressTitle"));
    title->setStyleSheet(QStringLiteral("font-weight:bold;font-size:15pt;"));
    layout->addWidget(title);
    auto* availableLine = label(QStringLiteral("Disponible en gaveta: $") + money2(available));
    availableLine->setStyleSheet(QStringLiteral("background:#e8f5e9;padding:6px;border-radius:6px;"));
    layout->addWidget(availableLine);

    auto* withdrawal = new QRadioButton(QStringLiteral("Retiro"));
    withdrawal->setObjectName(QStringLiteral("egressWithdrawal"));
    auto* expense = new QRadioButton(QStringLiteral("Gasto"));
    expense->setObjectName(QStringLiteral("egressExpense"));
    withdrawal->setChecked(true);
    auto* kindRow = new QHBoxLayout;
    kindRow->addWidget(withdrawal);
    kindRow->addWidget(expense);
    layout->addLayout(kindRow);

    layout->addWidget(label(QStringLiteral("Importe ($)")));
    auto* amount = new QLineEdit;
    amount->setObjectName(QStringLiteral("egressAmount"));
    amount->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    layout->addWidget(amount);
    auto* amountError = label({}, QStringLiteral("egressAmountError"));
    amountError->setStyleSheet(QStringLiteral("color:#c62828;"));
    amountError->hide();
    layout->addWidget(amountError);
    auto* warning = label({}, QStringLiteral("egressWarning"));
    warning->setStyleSheet(QStringLiteral("color:#e64a19;font-weight:bold;"));
    warning->hide();
    layout->addWidget(warning);

    auto* choiceLabel = label({});
    layout->addWidget(choiceLabel);
    auto* choice = new QComboBox;
    choice->setObjectName(QStringLiteral("egressChoice"));
    layout->addWidget(choice);
    auto* descriptionLabel = label({});
    layout->addWidget(descriptionLabel);
    auto* description = new QLineEdit;
    description->setObjectName(QStringLiteral("egressDescription"));
    layout->addWidget(description);
    auto* descriptionError = label(QStringLiteral("Requerido"), QStringLiteral("egressDescriptionError"));
    descriptionError->setStyleSheet(QStringLiteral("color:#c62828;"));
    descriptionError->hide();
    layout->addWidget(descriptionError);

    auto* buttons = new QHBoxLayout;
    auto* cancel = new QPushButton(QStringLiteral("Cancelar"));
    cancel->setObjectName(QStringLiteral("egressCancel"));
    auto* confirm = new QPushButton;
    confirm->setObjectName(QStringLiteral("egressConfirm"));
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    layout->addLayout(buttons);

    // Both choices are kept so switching kinds keeps each selection.
    auto chosenReason = std::make_shared<QString>(kWithdrawalReasons.first());
    auto chosenCategory = std::make_shared<QString>(kExpenseCategories.first());
    auto typedAmount = [amount] { return tryParseAmount(amount->text()).value_or(0.0); };
    auto rebuild = [=] {
        const bool isWithdrawal = withdrawal->isChecked();
        title->setText(isWithdrawal ? QStringLiteral("Retiro de Dinero de Gaveta")
                                    : QStringLiteral("Pagar Gasto con Dinero de Caja"));
        choiceLabel->setText(isWithdrawal ? QStringLiteral("Motivo *") : QStringLiteral("Categoría *"));
        {
            const QSignalBlocker block(choice);
            choice->clear();
            choice->addItems(isWithdrawal ? kWithdrawalReasons : kExpenseCategories);
            choice->setCurrentText(isWithdrawal ? *chosenReason : *chosenCategory);
        }
        descriptionLabel->setText(isWithdrawal ? QStringLiteral("Detalle (Opcional)")
                                               : QStringLiteral("Descripción del Gasto *"));
        description->setPlaceholderText(isWithdrawal ? QStringLiteral("Ej: Retiro socio")
                                                     : QStringLiteral("Ej: Pago de flete"));
        confirm->setText(isWithdrawal ? QStringLiteral("Confirmar Retiro") : QStringLiteral("Pagar Gasto"));
        confirm->setStyleSheet(isWithdrawal ? QStringLiteral("QPushButton{background:#e64a19;color:white;}")
                                            : QStringLiteral("QPushButton{background:#c62828;color:white;}"));
        const double typed = typedAmount();
        warning->setVisible(typed > available && available > 0);
        warning->setText(QStringLiteral("⚠️ Atención: supera el efectivo disponible en gaveta ($") +
                         money2(available) + QStringLiteral(")."));
        if (isWithdrawal) descriptionError->hide();
    };
    QObject::connect(withdrawal, &QRadioButton::toggled, dialog, rebuild);
    QObject::connect(amount, &QLineEdit::textChanged, dialog, rebuild);
    QObject::connect(choice, &QComboBox::currentTextChanged, dialog, [=](const QString& text) {
        if (text.isEmpty()) return;
        (withdrawal->isChecked() ? *chosenReason : *chosenCategory) = text;
    });
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(confirm, &QPushButton::clicked, dialog, [=, &scope] {
        // submitCashEgress
        const bool isWithdrawal = withdrawal->isChecked();
        const auto typed = tryParseAmount(amount->text());
        const double value = typed.value_or(0.0);
        const bool amountValid = typed && value > 0;
        amountError->setText(typed ? QStringLiteral("Ingrese un importe mayor a $0")
                                   : invalidAmountMessage(QStringLiteral("Importe ($)")));
        amountError->setVisible(!amountValid);
        const QString typedDescription = description->text().trimmed();
        const bool descriptionValid = isWithdrawal || !typedDescription.isEmpty();
        descriptionError->setVisible(!descriptionValid);
        if (!amountValid || !descriptionValid) return;
        const QString category = isWithdrawal ? *chosenReason : *chosenCategory;
        const QString text = typedDescription.isEmpty() ? category : typedDescription;
        auto& cash = scope.get<cash::CashProviders>();
        auto service = cash.currentCashRegister.service();
        try {
            service->registerCashEgress(category, text, isWithdrawal, reg.openedBy, value);
        } catch (const std::exception&) {
            return;  // the form stays open
        }
        cash.currentCashRegister.invalidate();
        cash.cashShiftSummary.invalidate();
        cash.openShiftSales.invalidate();
        QWidget* anchor = dialog->parentWidget();
        dialog->accept();
        app::ui::showSnackBar(anchor,
                              isWithdrawal ? QStringLiteral("¡Retiro de $") + money2(value) +
                                                 QStringLiteral(" descontado de la gaveta!")
                                           : QStringLiteral("¡Gasto de $") + money2(value) +
                                                 QStringLiteral(" pagado con dinero de caja!"),
                              app::ui::SnackKind::success);
    });
    rebuild();
    dialog->open();
}

QCoro::Task<bool> showOpenRegisterDialog(state::AppScope& scope, QWidget* parent) {
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("openRegisterDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("Apertura de Caja Diaria"));
    dialog->setFixedWidth(dialogWidth(parent, 420));
    auto* layout = new QVBoxLayout(dialog);
    auto* title = label(QStringLiteral("Apertura de Caja Diaria"));
    title->setStyleSheet(QStringLiteral("font-weight:bold;font-size:15pt;"));
    layout->addWidget(title);
    layout->addWidget(label(QStringLiteral(
        "Para comenzar a cobrar y registrar el dinero en efectivo, ingresa el fondo inicial de cambio.")));
    layout->addWidget(label(QStringLiteral("Fondo Inicial de Caja (Efectivo)")));
    auto* floatRow = new QHBoxLayout;
    floatRow->addWidget(new QLabel(QStringLiteral("$ ")));
    auto* floatField = new QLineEdit;
    floatField->setObjectName(QStringLiteral("openFloat"));
    floatField->setPlaceholderText(QStringLiteral("0.00"));
    floatField->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    floatRow->addWidget(floatField);
    layout->addLayout(floatRow);
    layout->addWidget(label(QStringLiteral("Observaciones (opcional)")));
    auto* notes = new QLineEdit;
    notes->setObjectName(QStringLiteral("openNotes"));
    notes->setPlaceholderText(QStringLiteral("Ej: Turno Mañana / Tarde"));
    layout->addWidget(notes);
    auto* info = label(QStringLiteral(
        "Si realizaste ventas hoy antes de abrir, se incluirán automáticamente en este turno."));
    info->setStyleSheet(QStringLiteral("background:#e3f2fd;padding:6px;border-radius:6px;"));
    layout->addWidget(info);
    auto* buttons = new QHBoxLayout;
    auto* cancel = new QPushButton(QStringLiteral("Cancelar / Posponer"));
    cancel->setObjectName(QStringLiteral("openCancel"));
    auto* open = new QPushButton(QStringLiteral("ABRIR CAJA"));
    open->setObjectName(QStringLiteral("openConfirm"));
    open->setStyleSheet(QStringLiteral("QPushButton{background:#2e7d32;color:white;font-weight:bold;}"));
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(open);
    layout->addLayout(buttons);

    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(open, &QPushButton::clicked, dialog, [=, &scope] {
        // confirmOpenRegister. The float is read like every amount field, so
        // "1.500,50" is 1500.5; text that is no amount is refused, never a silent 0.
        const auto typed = tryParseAmount(floatField->text());
        if (!typed) {
            app::ui::showSnackBar(dialog, invalidAmountMessage(QStringLiteral("Fondo Inicial de Caja (Efectivo)")),
                                  app::ui::SnackKind::error);
            return;
        }
        const double initial = *typed;
        const QString remarks = notes->text().trimmed();
        auto& cash = scope.get<cash::CashProviders>();
        auto service = cash.currentCashRegister.service();
        try {
            service->openShift(QStringLiteral("Cajero POS"), initial,
                               remarks.isEmpty() ? std::nullopt : std::optional<QString>(remarks));
        } catch (const std::exception&) {
            return;  // the dialog stays open
        }
        cash.cashShiftSummary.invalidate();
        cash.openShiftSales.invalidate();
        dialog->accept();
    });
    // A tap outside does not close it: the dialog is modal and has no close
    // action but its buttons.
    dialog->setWindowFlag(Qt::WindowCloseButtonHint, false);
    dialog->open();
    const int result = co_await documents::ui::awaitDialog(dialog);
    co_return result == QDialog::Accepted;
}

}  // namespace bk::pos::ui

#include "moc_cash_drawer_panel.cpp"
