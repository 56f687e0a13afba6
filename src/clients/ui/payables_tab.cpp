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
#include "data/balance.h"

namespace bk::clients::ui {

using namespace parts;

// Lists the suppliers with an outstanding balance and lets permitted users pay it down. The tab
// watches a shared supplier state, and build() turns its current value into a total and one card
// per supplier. A card's button opens the shared balance payment dialog, which gets its texts,
// permission check, write and follow-up as callbacks from here. The balance seen when the dialog
// opened travels with the payment to the repository, and the tab is refreshed in the follow-up
// step.
SupplierPayablesTab::SupplierPayablesTab(state::AppScope& scope, QWidget* parent) : TrackingTab(scope, parent) {
    setObjectName(QStringLiteral("payablesTab"));
    watch(&scope_.get<data::FinanceProviders>().suppliersWithBalance);
}

// Draws the total band and the cards from one reading of the state. Width and permission are read
// once before the loop, so all cards share the same layout and the same set of buttons.
void SupplierPayablesTab::build(QVBoxLayout* column) {
    const auto& value = scope_.get<data::FinanceProviders>().suppliersWithBalance.value();
    // Stops when there is no list to show; the dereference below needs this check to have passed.
    if (showsLoadState(column, value)) return;
    const auto& suppliers = *value.data;
    Money total;
    // Each balance is converted by balanceOf() and summed as Money, and only the finished sum goes
    // back to a plain amount for formatting.
    for (const auto& s : suppliers) total += data::balanceOf(s.balance);
    column->addWidget(headerBand(QStringLiteral("local_shipping"), QStringLiteral("TOTAL DEUDA CON PROVEEDORES"),
                                 formatMoney(total.amount()),
                                 QString::number(suppliers.size()) + QStringLiteral(" Proveedores con Saldo"), kPurple,
                                 QStringLiteral("payables")));
    column->addWidget(text(QStringLiteral("Proveedores con Saldo Pendiente de Pago"), {}, 15, true));
    QVBoxLayout* list = scrollingList(column, QStringLiteral("payablesList"));
    const bool isWide = wide();
    const bool manage = mayManage();
    for (const data::Supplier& s : suppliers) {
        QStringList lines;
        // A missing phone and an empty one are treated alike: neither adds a line to the card.
        const QString phone = s.phone.value_or(QString());
        if (!phone.isEmpty()) lines << QStringLiteral("📞 ") + phone;
        if (!s.documentNumber.isEmpty())
            lines << (isWide ? QStringLiteral("CUIT / Doc: ") : QStringLiteral("CUIT: ")) + s.documentNumber;
        std::vector<QPushButton*> buttons;
        if (manage) {
            QPushButton* pay = filledButton(QStringLiteral("Registrar Pago"), kPurple, QStringLiteral("payablePay"));
            // The supplier is captured as a copy, because the list behind the reference may have
            // been replaced by the time the button is clicked.
            connect(pay, &QPushButton::clicked, this, [this, s] { showSupplierPaymentDialog(s); });
            buttons.push_back(pay);
        }
        // The letter P is handed over as the fallback for the initial. Without permission the
        // buttons list is empty and the card only informs.
        list->addWidget(balanceCard(QStringLiteral("payableCard"), initialOf(s.name, QStringLiteral("P")), kPurple,
                                    s.name, lines, isWide ? QStringLiteral("SALDO A PAGAR:") : QStringLiteral("A PAGAR:"),
                                    s.balance, buttons, isWide));
    }
    // This tab has no filter, so testing the list itself is enough and no count of drawn cards is
    // needed.
    if (suppliers.empty())
        list->addWidget(emptyText(QStringLiteral("No hay saldos pendientes con proveedores"),
                                  QStringLiteral("payablesEmpty")));
    list->addStretch(1);
}

// Describes a supplier payment for the shared dialog. The permission is checked here and handed
// over again as a callback, so the dialog can ask for the current answer and not rely on this one.
void SupplierPayablesTab::showSupplierPaymentDialog(const data::Supplier& supplier) {
    if (!mayManage()) return;
    const int64_t id = supplier.id;
    const QString name = supplier.name;
    // Both the dialog and the write get this same figure. If the card showed 900 and the user pays
    // 300, the repository receives 300 as the amount and 900 as the balance the payment was based
    // on.
    const double balance = supplier.balance;
    // Designated initialisers have to follow the order in which the fields are declared, so new
    // entries can't be placed freely.
    openBalancePayment(this, {.name = QStringLiteral("supplierPayment"),
                              .title = QStringLiteral("Pago a Proveedor: ") + name,
                              .balanceCaption = QStringLiteral("Saldo a Pagar: "),
                              .balanceTone = kPurple,
                              .amountLabel = QStringLiteral("Monto a Pagar ($)"),
                              .noteLabel = QStringLiteral("Nota / Medio de Pago"),
                              .saveLabel = QStringLiteral("Registrar Pago"),
                              .saveTone = kPurple,
                              .balance = balance,
                              .allowed = [this] { return mayManage(); },
                              .record =
                                  [this, id, balance](double amount, std::optional<QString> note) {
                                      // The note comes before the amount here, while the client
                                      // collection call takes the amount first. Keep this in mind
                                      // when copying one call to the other.
                                      scope_.get<data::FinanceProviders>().repository().paySupplierBalance(
                                          id, note, amount, balance);
                                  },
                              .done =
                                  [this, name](double amount) {
                                      // Works with the copied name, since the refresh may replace
                                      // the supplier list the name came from.
                                      refreshAll();
                                      app::ui::showSnackBar(this,
                                                            QStringLiteral("Pago de ") + formatMoney(amount) +
                                                                QStringLiteral(" registrado para ") + name,
                                                            kPurple);
                                  }});
}

}  // namespace bk::clients::ui
