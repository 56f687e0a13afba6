// The supplier payables tab: balances owed to suppliers and their payment.

#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QVBoxLayout>

#include "app/ui/dialog_frame.h"
#include "app/ui/form_field.h"
#include "app/ui/number_fields.h"
#include "app/ui/snack_bar.h"
#include "clients/ui/tracking_parts.h"
#include "clients/ui/tracking_screen.h"
#include "clients/ui/tracking_tab_parts.h"
#include "data/finance_repository.h"
#include "platform/core/numbers.h"

namespace bk::clients::ui {

using namespace parts;

SupplierPayablesTab::SupplierPayablesTab(state::AppScope& scope, QWidget* parent) : TrackingTab(scope, parent) {
    setObjectName(QStringLiteral("payablesTab"));
    watch(&scope_.get<data::FinanceProviders>().suppliersWithBalance);
}

void SupplierPayablesTab::build(QVBoxLayout* column) {
    const auto& value = scope_.get<data::FinanceProviders>().suppliersWithBalance.value();
    if (showsLoadState(column, value)) return;
    const auto& suppliers = *value.data;
    double total = 0;
    for (const auto& s : suppliers) total += s.balance;
    column->addWidget(headerBand(QStringLiteral("local_shipping"), QStringLiteral("TOTAL DEUDA CON PROVEEDORES"),
                                 formatMoney(total),
                                 QString::number(suppliers.size()) + QStringLiteral(" Proveedores con Saldo"), kPurple,
                                 QStringLiteral("payables")));
    column->addWidget(text(QStringLiteral("Proveedores con Saldo Pendiente de Pago"), {}, 15, true));
    QVBoxLayout* list = scrollingList(column, QStringLiteral("payablesList"));
    const bool isWide = wide();
    const bool manage = mayManage();
    for (const data::Supplier& s : suppliers) {
        QStringList lines;
        const QString phone = s.phone.value_or(QString());
        if (!phone.isEmpty()) lines << QStringLiteral("📞 ") + phone;
        if (!s.documentNumber.isEmpty())
            lines << (isWide ? QStringLiteral("CUIT / Doc: ") : QStringLiteral("CUIT: ")) + s.documentNumber;
        std::vector<QPushButton*> buttons;
        if (manage) {
            QPushButton* pay = filledButton(QStringLiteral("Registrar Pago"), kPurple, QStringLiteral("payablePay"));
            connect(pay, &QPushButton::clicked, this, [this, s] { showSupplierPaymentDialog(s); });
            buttons.push_back(pay);
        }
        list->addWidget(balanceCard(QStringLiteral("payableCard"), initialOf(s.name, QStringLiteral("P")), kPurple,
                                    s.name, lines, isWide ? QStringLiteral("SALDO A PAGAR:") : QStringLiteral("A PAGAR:"),
                                    s.balance, buttons, isWide));
    }
    if (suppliers.empty())
        list->addWidget(emptyText(QStringLiteral("No hay saldos pendientes con proveedores"),
                                  QStringLiteral("payablesEmpty")));
    list->addStretch(1);
}

void SupplierPayablesTab::showSupplierPaymentDialog(const data::Supplier& supplier) {
    if (!mayManage()) return;
    app::ui::DialogParts parts = app::ui::makeDialog(this, QStringLiteral("supplierPaymentDialog"),
                                                     QStringLiteral("Pago a Proveedor: ") + supplier.name, 420);
    QDialog* dialog = parts.dialog;
    parts.body->addWidget(text(QStringLiteral("Saldo a Pagar: ") + formatMoney(supplier.balance), kPurple, 15, true,
                               QStringLiteral("supplierPaymentBalance")));
    app::ui::FormField amount = app::ui::makeFormField(QStringLiteral("Monto a Pagar ($)"),
                                                       QStringLiteral("supplierPaymentAmount"), dialog);
    amount.edit->setText(formatAmount(supplier.balance));
    amount.edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    app::ui::makeMoneyField(amount.edit);
    parts.body->addWidget(amount.container);
    app::ui::FormField note = app::ui::makeFormField(QStringLiteral("Nota / Medio de Pago"),
                                                     QStringLiteral("supplierPaymentNote"), dialog);
    parts.body->addWidget(note.container);
    QPushButton* cancel =
        app::ui::dialogButton(parts, QStringLiteral("Cancelar"), QStringLiteral("supplierPaymentCancel"));
    QPushButton* pay =
        app::ui::primaryButton(parts, QStringLiteral("Registrar Pago"), QStringLiteral("supplierPaymentSave"), {}, kPurple);
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QPointer<SupplierPayablesTab> self(this);
    const int64_t id = supplier.id;
    const QString name = supplier.name;
    const double balance = supplier.balance;
    connect(pay, &QPushButton::clicked, dialog, [=, this, a = amount.edit, n = note.edit] {
        if (!mayManage()) return;
        const auto value = payableAmount(dialog, QStringLiteral("Monto a Pagar ($)"), a->text(), balance);
        if (!value) return;
        const QString noteText = n->text().trimmed();
        try {
            scope_.get<data::FinanceProviders>().repository().paySupplierBalance(
                id, noteText.isEmpty() ? std::nullopt : std::optional<QString>(noteText), *value, balance);
        } catch (const std::exception& e) {
            showWriteError(dialog, e);
            return;
        }
        dialog->accept();
        if (!self) return;
        refreshAll();
        app::ui::showSnackBar(this,
                              QStringLiteral("Pago de ") + formatMoney(*value) + QStringLiteral(" registrado para ") + name,
                              kPurple);
    });
    dialog->open();
}

}  // namespace bk::clients::ui
