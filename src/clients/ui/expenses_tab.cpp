// The operating expenses tab: the list by category and the expense dialog.

#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/ui/controls.h"
#include "app/ui/dialog_frame.h"
#include "app/ui/form_field.h"
#include "app/ui/icons.h"
#include "app/ui/number_fields.h"
#include "app/ui/snack_bar.h"
#include "cash/cash_register_service.h"
#include "clients/ui/tracking_parts.h"
#include "clients/ui/tracking_screen.h"
#include "clients/ui/tracking_tab_parts.h"
#include "data/finance_repository.h"
#include "platform/core/numbers.h"

namespace bk::clients::ui {

using namespace parts;

namespace {
// Shows the operating expenses with their total and category filter, and records or deletes single
// entries. The tab watches one shared expense state; build() lays out a column from its current
// value, and the handlers it connects change either the shared filter or the stored data. Saving
// and deleting go through the finance repository, and refreshAll() runs only after a write has
// gone through. Permission is asked for when the buttons are drawn, again when the expense dialog
// opens and once more when it saves. The drawer balance shown in that dialog is a snapshot from
// the moment it opened.
const QStringList kExpenseCategories{
    QStringLiteral("Alquiler"),           QStringLiteral("Servicios (Luz/Gas/Agua)"),
    QStringLiteral("Sueldos / Honorarios"), QStringLiteral("Fletes / Logística"),
    QStringLiteral("Mantenimiento"),      QStringLiteral("Insumos / Limpieza"),
    QStringLiteral("Impuestos / Tasas"),  QStringLiteral("Retiro de Efectivo / Dueño"),
    QStringLiteral("Depósito Bancario / Caja Fuerte"), QStringLiteral("Varios")};
// The first entry means no filter, and build() tests for that exact text. The others are compared
// with the stored category character by character, so a renamed category has to change in both
// lists. A category without a chip, such as Insumos / Limpieza, is reached through Todas.
const QStringList kExpenseFilters{QStringLiteral("Todas"),
                                  QStringLiteral("Alquiler"),
                                  QStringLiteral("Servicios (Luz/Gas/Agua)"),
                                  QStringLiteral("Sueldos / Honorarios"),
                                  QStringLiteral("Fletes / Logística"),
                                  QStringLiteral("Mantenimiento"),
                                  QStringLiteral("Impuestos / Tasas"),
                                  QStringLiteral("Varios")};
// Efectivo is also a key in the code: the dialog compares against it to show the drawer tile and
// to decide whether the expense is paid from the drawer. Renaming it here alone would break both
// tests.
const QStringList kExpenseMethods{QStringLiteral("Efectivo"), QStringLiteral("Transferencia"),
                                  QStringLiteral("Tarjeta"), QStringLiteral("Cheque")};

// Adds a caption and a combo box below it to the column and returns the combo, so the caller can
// read it when saving. The text in current should be one of items: on a combo that can't be
// edited, setCurrentText() ignores a text it doesn't find and the first item stays selected.
QComboBox* addCombo(QVBoxLayout* column, QWidget* parent, const QString& label, const QString& name,
                    const QStringList& items, const QString& current) {
    column->addWidget(text(label, {}, 13, true));
    auto* combo = new QComboBox(parent);
    combo->setObjectName(name);
    combo->addItems(items);
    combo->setCurrentText(current);
    column->addWidget(combo);
    return combo;
}

}  // namespace

// The button is created once here and kept in fab_, while the rest of the tab is laid out by
// build(), which only switches the button's visibility.
ExpensesTab::ExpensesTab(state::AppScope& scope, QWidget* parent) : TrackingTab(scope, parent) {
    setObjectName(QStringLiteral("expensesTab"));
    watch(&scope_.get<data::FinanceProviders>().operatingExpenses);
    auto* fab = fabButton(this, QStringLiteral("Registrar Gasto"), QStringLiteral("add"), QStringLiteral("expensesNew"));
    connect(fab, &QPushButton::clicked, this, &ExpensesTab::openExpenseDialog);
    fab_ = fab;
}

// Lays out the tab from the current state: total band, filter chips, then one card per expense
// that passes the filter. It reads the filter and the permission once each, so all cards of one
// pass agree.
void ExpensesTab::build(QVBoxLayout* column) {
    fab_->setVisible(mayManage());
    const auto& value = scope_.get<data::FinanceProviders>().operatingExpenses.value();
    // A true result means there is no list to draw, so build() ends here. The dereference of
    // value.data below depends on this check.
    if (showsLoadState(column, value)) return;
    const auto& expenses = *value.data;
    double total = 0;
    // The sum runs over the whole list before filtering, so the band keeps showing the overall
    // total and count whichever chip is selected. With 100 for Alquiler and 50 for Varios it shows
    // 150 under either chip.
    for (const auto& e : expenses) total += e.amount;
    column->addWidget(headerBand(QStringLiteral("receipt_long"), QStringLiteral("TOTAL GASTOS OPERATIVOS REGISTRADOS"),
                                 formatMoney(total), QString::number(expenses.size()) + QStringLiteral(" Registros"),
                                 kBlue, QStringLiteral("expenses")));
    std::vector<QPushButton*> chips;
    const QString filter = filters().expenseCategoryFilter;
    for (const QString& category : kExpenseFilters) {
        QPushButton* c = chip(category, category == filter, QStringLiteral("expenseChip"));
        // The category is captured by value because the loop variable is gone by the time of the
        // click. The handler only stores the choice and asks for a rebuild; the clicked chip
        // belongs to the column being replaced, so build() isn't called from inside its own
        // signal.
        connect(c, &QPushButton::clicked, this, [this, category] {
            filters().expenseCategoryFilter = category;
            scheduleRebuild();
        });
        chips.push_back(c);
    }
    column->addWidget(chipRow(chips));
    QVBoxLayout* list = scrollingList(column, QStringLiteral("expensesList"));
    const bool manage = mayManage();
    int shown = 0;
    for (const auto& expense : expenses) {
        // Skipped expenses don't raise shown, which is what later decides whether the empty text
        // appears.
        if (filter != QStringLiteral("Todas") && expense.category != filter) continue;
        ++shown;
        QFrame* frame = card(nullptr, nullptr, QStringLiteral("expenseCard"));
        // A widget holds only one layout, and Qt refuses a second while the first is installed.
        // The layout that came with the card has to go before the row below can take its place.
        delete frame->layout();
        auto* row = new QHBoxLayout(frame);
        row->setContentsMargins(12, 10, 12, 10);
        row->addWidget(circleIcon(QStringLiteral("receipt"), kRed, 40), 0, Qt::AlignTop);
        auto* middle = new QVBoxLayout;
        middle->setSpacing(3);
        middle->addWidget(badge(expense.category.toUpper() + QStringLiteral(" • ") + day(expense.date), kBlue),
                          0, Qt::AlignLeft);
        middle->addWidget(text(expense.description, {}, 14, true, QStringLiteral("expenseDescription")));
        QString payment = QStringLiteral("Pago: ") + expense.paymentMethod;
        // The receipt number is optional and may also be present but empty; both cases leave the
        // payment line without the Comp part.
        if (expense.receiptNumber && !expense.receiptNumber->isEmpty())
            payment += QStringLiteral(" | Comp: ") + *expense.receiptNumber;
        middle->addWidget(text(payment, kGrey, 12, false, QStringLiteral("expensePayment")));
        row->addLayout(middle, 1);
        auto* right = new QVBoxLayout;
        QLabel* amount = text(formatMoney(expense.amount), kRed, 15, true, QStringLiteral("expenseAmount"));
        // Keeps the amount on one line, so a narrow row wraps the description and not the figure.
        amount->setWordWrap(false);
        right->addWidget(amount, 0, Qt::AlignRight);
        if (manage) {
            auto* remove = new QToolButton;
            remove->setObjectName(QStringLiteral("expenseDelete"));
            remove->setToolTip(QStringLiteral("Eliminar Gasto"));
            remove->setIcon(app::ui::materialIcon(QStringLiteral("delete_outline"), kRed, 20));
            remove->setAutoRaise(true);
            // Captures a copy of the expense, since the reference points into the shared list,
            // which a refresh may replace before the click.
            connect(remove, &QToolButton::clicked, this, [this, expense] { confirmDeleteExpense(expense); });
            right->addWidget(remove, 0, Qt::AlignRight);
        }
        row->addLayout(right);
        list->addWidget(frame);
    }
    // Covers both an empty list and a filter that matches nothing.
    if (shown == 0)
        list->addWidget(emptyText(QStringLiteral("No hay gastos registrados en esta categoría"),
                                  QStringLiteral("expensesEmpty")));
    // The stretch takes up the spare height, so a few cards stay at the top and aren't spread over
    // the list.
    list->addStretch(1);
}

// Builds the dialog, connects its handlers and returns without waiting for an answer. The saving
// is done later by the handler of the save button, which is why everything it needs is captured by
// value.
void ExpensesTab::openExpenseDialog() {
    if (!mayManage()) return;
    // The drawer is read once, when the dialog opens.
    auto& cash = scope_.get<cash::CashProviders>();
    std::optional<data::CashRegister> shift;
    const auto& state = cash.currentCashRegister.value();
    // Two levels are tested: the state must have loaded, and the loaded value must hold an open
    // shift. A loaded state with no shift leaves shift empty, which selects the closed drawer text
    // below.
    if (state.hasData() && *state.data) shift = **state.data;
    Money available;
    const auto& totals = cash.cashShiftSummary.value();
    // The expected cash of the shift summary wins; the opening amount is only a fallback. With an
    // opening amount of 5000 and an expected cash of 7200 the tile shows 7200, and without that
    // entry it shows 5000. If there is neither, the amount stays at its default and isn't
    // displayed.
    if (totals.hasData() && totals.data->contains(cash::keys::expectedCash))
        available = totals.data->value(cash::keys::expectedCash);
    else if (shift)
        available = Money::fromAmount(shift->initialAmount);
    // This becomes the date of the expense. A dialog opened at 10:00 and saved at 10:20 records
    // 10:00.
    const Instant openedAt = SystemClock::instance().now();

    app::ui::DialogParts parts =
        app::ui::makeDialog(this, QStringLiteral("expenseDialog"), QStringLiteral("Registrar Gasto Operativo"), 460,
                            QStringLiteral("receipt_long"), kBlue);
    QDialog* dialog = parts.dialog;
    QVBoxLayout* body = app::ui::scrollingBody(parts, QStringLiteral("expenseDialogBody"));
    QComboBox* category = addCombo(body, dialog, QStringLiteral("Categoría *"), QStringLiteral("expenseCategory"),
                                   kExpenseCategories, QStringLiteral("Alquiler"));
    CheckedField description = addField(body, dialog, QStringLiteral("Descripción del Gasto *"),
                                        QStringLiteral("expenseDescription"));
    CheckedField amount = addField(body, dialog, QStringLiteral("Importe ($)"), QStringLiteral("expenseAmount"));
    app::ui::makeMoneyField(amount.field.edit);
    app::ui::addLeadingIcon(amount.field.edit, QStringLiteral("attach_money"));
    amount.field.edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    QComboBox* method = addCombo(body, dialog, QStringLiteral("Método de Pago"), QStringLiteral("expenseMethod"),
                                 kExpenseMethods, QStringLiteral("Efectivo"));

    auto* drawer = new QFrame(dialog);
    drawer->setObjectName(QStringLiteral("expenseDrawerTile"));
    auto* drawerRow = new QHBoxLayout(drawer);
    auto* drawerText = new QVBoxLayout;
    drawerText->addWidget(text(QStringLiteral("Pagar con Dinero de Caja Diaria (Gaveta)"), {}, 13, true));
    QLabel* drawerInfo =
        shift ? text(QStringLiteral("Disponible en gaveta: ") + formatMoney(available) +
                         QStringLiteral(". Se descontará automáticamente."),
                     kGreen, 12, false, QStringLiteral("expenseDrawerInfo"))
              : text(QStringLiteral("La caja diaria está cerrada actualmente."), kGrey, 12, false,
                     QStringLiteral("expenseDrawerInfo"));
    drawerText->addWidget(drawerInfo);
    drawerRow->addLayout(drawerText, 1);
    auto* toggle = new app::ui::Toggle(drawer);
    toggle->setObjectName(QStringLiteral("expenseDrawerSwitch"));
    toggle->setCheckable(true);
    // Matches the preselected method Efectivo. The handler for method changes is connected later
    // and doesn't run for the initial selection, so the two defaults have to agree here.
    toggle->setChecked(true);
    drawerRow->addWidget(toggle);
    // Colours the border by the state of the toggle: green when on, grey when off. The lambda
    // copies two pointers, so it stays usable after this method returns.
    auto paintDrawer = [drawer, toggle] {
        app::ui::setOwnStyleSheet(drawer, QStringLiteral("SELF{border:1px solid %1;border-radius:10px;}")
                                              .arg(toggle->isChecked() ? kGreen.name() : QStringLiteral("#BDBDBD")));
    };
    // The toggle was switched on before the signal was connected, so the first painting has to be
    // called by hand.
    paintDrawer();
    connect(toggle, &QAbstractButton::toggled, drawer, paintDrawer);
    body->addWidget(drawer);
    // Leaving Efectivo switches the toggle off and hides the tile; returning switches it on again,
    // even if the user had turned it off before. The change of the toggle also repaints the border
    // through its own signal.
    connect(method, &QComboBox::currentTextChanged, dialog, [drawer, toggle](const QString& m) {
        const bool cashMethod = m == QStringLiteral("Efectivo");
        toggle->setChecked(cashMethod);
        drawer->setVisible(cashMethod);
    });
    CheckedField receipt = addField(body, dialog, QStringLiteral("N° Factura / Ticket (Opcional)"),
                                    QStringLiteral("expenseReceipt"));

    QPushButton* cancel = app::ui::dialogButton(parts, QStringLiteral("Cancelar"), QStringLiteral("expenseCancel"));
    QPushButton* save = app::ui::primaryButton(parts, QStringLiteral("Guardar Gasto"), QStringLiteral("expenseSave"),
                                               QStringLiteral("save"));
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    // Lets the save handler find out whether the tab still exists after the dialog has closed.
    QPointer<ExpensesTab> self(this);
    connect(save, &QPushButton::clicked, dialog, [=, this] {
        // Both checks run before either result is tested, so an empty description and a bad amount
        // are marked in the same attempt. Joining them with && would hide the second message until
        // the first was corrected.
        const bool okDescription = check(description, validateRequired(description.field.edit->text()));
        const bool okAmount = check(amount, validatePositiveAmount(amount.field.edit->text()));
        if (!okDescription || !okAmount) return;
        // The permission may have changed while the dialog was open, so it is asked for again just
        // before writing.
        if (!mayManage()) return;
        data::OperatingExpense expense;
        expense.category = category->currentText();
        expense.description = description.field.edit->text().trimmed();
        // The dereference relies on the amount check above having accepted the same text.
        expense.amount = *typedAmount(amount.field.edit->text());
        expense.date = openedAt;
        expense.paymentMethod = method->currentText();
        // Both conditions count: Efectivo with the toggle on gives true, Efectivo with it off
        // gives false, and Tarjeta gives false whatever the toggle says. The same flag later picks
        // the success message.
        const bool fromDrawer = expense.paymentMethod == QStringLiteral("Efectivo") && toggle->isChecked();
        expense.paidFromCashRegister = fromDrawer;
        const QString receiptText = receipt.field.edit->text().trimmed();
        // An empty field leaves the optional unset, so a blank text isn't stored as a receipt
        // number.
        if (!receiptText.isEmpty()) expense.receiptNumber = receiptText;
        try {
            scope_.get<data::FinanceProviders>().repository().saveExpense(expense);
        } catch (const std::exception& e) {
            // The dialog stays open after a failed write, so the typed values are kept and the
            // user can try again.
            showWriteError(dialog, e);
            return;
        }
        dialog->accept();
        // From here on the handler uses the tab itself, so it stops if the tab is gone. The
        // expense is already saved at this point.
        if (!self) return;
        refreshAll();
        app::ui::showSnackBar(this,
                              fromDrawer ? QStringLiteral("Gasto registrado y descontado del efectivo de caja diaria")
                                         : QStringLiteral("Gasto registrado exitosamente"),
                              app::ui::SnackKind::success);
    });
    dialog->open();
    app::ui::fitDialogHeight(dialog);
}

// Asks before deleting and hands over two callbacks, one for the delete and one for the refresh.
// They capture the id and not the reference, because the expense passed in need not outlive this
// call.
void ExpensesTab::confirmDeleteExpense(const data::OperatingExpense& expense) {
    const int64_t id = expense.id;
    confirmDeletion(QStringLiteral("expenseDelete"), QStringLiteral("Eliminar Gasto"),
                    QStringLiteral("¿Deseas eliminar el registro \"") + expense.description + QStringLiteral("\" de ") +
                        formatMoney(expense.amount) + QStringLiteral("?"),
                    [this, id] { scope_.get<data::FinanceProviders>().repository().deleteExpense(id); },
                    [this] { refreshAll(); });
}

}  // namespace bk::clients::ui
