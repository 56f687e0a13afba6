// The follow-ups module's own tabs: operating expenses, card coupons,
// cheques, supplier payables and client receivables.

#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/permissions.h"
#include "app/ui/controls.h"
#include "app/ui/date_picker.h"
#include "app/ui/dialog_frame.h"
#include "app/ui/form_field.h"
#include "app/ui/icons.h"
#include "app/ui/number_fields.h"
#include "app/ui/progress_ring.h"
#include "app/ui/snack_bar.h"
#include "app/ui/theme_style.h"
#include "cash/cash_register_service.h"
#include "cash/shift_totals.h"
#include "data/account_payment.h"
#include "data/finance_repository.h"
#include "clients/ui/tracking_parts.h"
#include "clients/ui/tracking_screen.h"
#include "platform/system/url_launcher.h"
#include "sync/terminal.h"
#include "documents/whatsapp_receipt.h"
#include "platform/core/errors.h"
#include "platform/core/numbers.h"
#include "platform/core/text_folding.h"

namespace bk::clients::ui {

using namespace parts;

namespace {

// Draws lists of money records from the providers in the app scope and writes the user's changes
// back through the finance repository. Each constructor watches its provider, and build() lays out
// totals, filters and cards from that provider's current value. Chip and search choices are kept
// in filters() rather than in the widgets, so they outlast a rebuild. Writes share one path: ask
// for the right, validate what was typed, call the repository inside a try, and only on success
// close any dialog and refresh the data. Dialogs open without blocking, so write handlers ask for
// the right again at the click, and they guard the tab with a QPointer before using it after
// closing.
const QString kManage = QStringLiteral("tracking.manage");
// Passed together with kManage wherever a client's balance is collected: when the button is built,
// when the dialog opens and when it is saved. The other tabs ask mayManage() instead.
const QString kCredit = QStringLiteral("clients.credit");

// A labelled field with its red check line below.
struct CheckedField {
    app::ui::FormField field;
    // Null until addField() fills it, so check() may only be given a field that addField() built.
    QLabel* error = nullptr;
};

// Puts the field in the column and its error label right under it. The label is named after the
// field, so "expenseAmount" gets "expenseAmountError", and a caller can reach both through the
// returned struct.
CheckedField addField(QVBoxLayout* column, QWidget* parent, const QString& label, const QString& name,
                      const QString& initial = {}) {
    CheckedField f;
    f.field = app::ui::makeFormField(label, name, parent);
    f.field.edit->setText(initial);
    f.error = text({}, kRed, 12, false, name + QStringLiteral("Error"));
    // A hidden label takes no room in the layout, so the fields stay close together until one is
    // refused.
    f.error->hide();
    column->addWidget(f.field.container);
    column->addWidget(f.error);
    return f;
}

// Feed it the validator's text: an empty one clears an earlier complaint and returns true, any
// other one is shown and returns false. It must be called on each save attempt, or an old message
// would stay after the value was corrected.
bool check(const CheckedField& f, const QString& message) {
    f.error->setText(message);
    f.error->setVisible(!message.isEmpty());
    return message.isEmpty();
}

// The combo is not editable, so its text is one of `items` and the save handlers can store it
// without validating it.
QComboBox* addCombo(QVBoxLayout* column, QWidget* parent, const QString& label, const QString& name,
                    const QStringList& items, const QString& current) {
    column->addWidget(text(label, {}, 13, true));
    auto* combo = new QComboBox(parent);
    combo->setObjectName(name);
    combo->addItems(items);
    // A `current` that is not in `items` changes nothing and leaves the first item selected.
    combo->setCurrentText(current);
    column->addWidget(combo);
    return combo;
}

QScrollArea* scrolling(QWidget* inner) {
    auto* scroll = new QScrollArea;
    // Without this the inner widget would keep its own size, and cards would not widen with the
    // window.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Ownership moves to the scroll area here, so deleting the area deletes the content too.
    scroll->setWidget(inner);
    return scroll;
}

QWidget* chipRow(const std::vector<QPushButton*>& chips) {
    auto* inner = new QWidget;
    auto* row = new QHBoxLayout(inner);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    for (QPushButton* c : chips) row->addWidget(c);
    // Takes the spare width, so the chips keep their natural size and stay at the left.
    row->addStretch(1);
    QScrollArea* scroll = scrolling(inner);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Must come after the chips are added, since the hint is computed from them. The fixed height
    // keeps the row from competing with the list below for space, and the added 14 pixels make
    // room for the horizontal bar.
    scroll->setFixedHeight(inner->sizeHint().height() + 14);
    return scroll;
}

// Builds the rounded add button as a child of `parent`; connecting the click and deciding when it
// shows are left to the caller.
QPushButton* fabButton(QWidget* parent, const QString& label, const QString& icon, const QString& name) {
    auto* fab = new QPushButton(label, parent);
    fab->setObjectName(name);
    fab->setCursor(Qt::PointingHandCursor);
    // Read once, at construction. The colour names are then baked into the style text, so the
    // button keeps them until it is styled again.
    const auto& s = app::ui::appliedTheme().scheme;
    fab->setIcon(app::ui::materialIcon(icon, s.onPrimaryContainer, 22));
    app::ui::setOwnStyleSheet(fab, QStringLiteral("background:%1;color:%2;border:none;border-radius:16px;"
                                                  "padding:14px 20px;font-weight:bold;")
                                       .arg(s.primaryContainer.name(), s.onPrimaryContainer.name()));
    return fab;
}

// A list inside a scroll area: the column the cards go into.
QVBoxLayout* scrollingList(QVBoxLayout* column, const QString& name) {
    auto* inner = new QWidget;
    inner->setObjectName(name);
    auto* list = new QVBoxLayout(inner);
    // Leaves a blank strip after the last card so that it can be scrolled clear of the lower edge.
    list->setContentsMargins(0, 0, 0, 72);
    list->setSpacing(8);
    // The stretch gives the list whatever height the header and chips leave over. The returned
    // layout is the inner one, so cards added to it scroll.
    column->addWidget(scrolling(inner), 1);
    return list;
}

// Returned without a parent, for the caller to place. The fixed object name is the same in
// whichever tab is loading.
QWidget* spinner() {
    auto* ring = new app::ui::ProgressRing;
    ring->setObjectName(QStringLiteral("trackingLoading"));
    return ring;
}

// Shows a failed write on the window and keeps its dialog open.
void showWriteError(QWidget* over, const std::exception& e) {
    // Callers pass the open dialog as `over` while there is one, so the message appears beside the
    // values still to be corrected, and the tab itself otherwise.
    app::ui::showSnackBar(over, bk::errorText(e), app::ui::SnackKind::error);
}

// The typed payment on a balance, or none after saying why: text that is no
// amount, and a payment above the balance, are refused by name. A blank or
// zero amount is ignored as before.
std::optional<double> payableAmount(QWidget* over, const QString& field, const QString& text, double balance) {
    const FieldNumber read = readAmountField(field, text);
    // Refused text has already been explained to the user by this call, so the function ends
    // without a second message.
    if (app::ui::sayIfRefused(over, read)) return std::nullopt;
    // With a blank field there is no value, and testing that first keeps the comparison from
    // reading an empty optional.
    if (!read.value || *read.value <= 0) return std::nullopt;
    // With a balance of 1000, a typed 400 passes and is returned, while 1200 brings back a refusal
    // text that is shown before nothing is returned.
    if (const auto refusal = data::paymentRefusal(*read.value, balance)) {
        app::ui::showSnackBar(over, *refusal, app::ui::SnackKind::error);
        return std::nullopt;
    }
    return read.value;
}

}  // namespace

// Asks in a dialog and carries on in a callback, so this returns before anything is deleted. Both
// callbacks are therefore owned by the continuation, and what they capture must be copies or the
// tab itself, not references to a record in a list.
void TrackingTab::confirmDeletion(const QString& name, const QString& title, const QString& text,
                                  std::function<void()> remove, std::function<void()> after) {
    QPointer<TrackingTab> self(this);
    QCoro::connect(app::ui::confirmDanger(this, name + QStringLiteral("Dialog"), name, title, text,
                                          QStringLiteral("Eliminar"), 400),
                   this, [self, remove = std::move(remove), after = std::move(after)](bool yes) {
                       // Three things can have changed by the time the answer arrives: the user
                       // declined, the tab was closed, or the right was withdrawn. The pointer is
                       // tested before mayManage() is called through it.
                       if (!yes || !self || !self->mayManage()) return;
                       try {
                           // Repository failures arrive as exceptions. Catching them here keeps
                           // them out of the event loop and skips the refresh.
                           remove();
                       } catch (const std::exception& e) {
                           showWriteError(self, e);
                           return;
                       }
                       // Callers refresh their data here, so it has to follow the deletion: run
                       // earlier, it would load the record again.
                       after();
                   });
}

// ------------------------------------------------------------------ expenses

namespace {
// Stored in the expense as plain text and later compared word for word with the filter chips.
// Rewording an entry leaves the expenses already saved under the old text outside the new chip.
const QStringList kExpenseCategories{
    QStringLiteral("Alquiler"),           QStringLiteral("Servicios (Luz/Gas/Agua)"),
    QStringLiteral("Sueldos / Honorarios"), QStringLiteral("Fletes / Logística"),
    QStringLiteral("Mantenimiento"),      QStringLiteral("Insumos / Limpieza"),
    QStringLiteral("Impuestos / Tasas"),  QStringLiteral("Retiro de Efectivo / Dueño"),
    QStringLiteral("Depósito Bancario / Caja Fuerte"), QStringLiteral("Varios")};
// "Todas" is a marker for no filter, not a category. Supplies, cash withdrawals and bank deposits
// have no chip of their own, so those expenses are listed only under "Todas".
const QStringList kExpenseFilters{QStringLiteral("Todas"),
                                  QStringLiteral("Alquiler"),
                                  QStringLiteral("Servicios (Luz/Gas/Agua)"),
                                  QStringLiteral("Sueldos / Honorarios"),
                                  QStringLiteral("Fletes / Logística"),
                                  QStringLiteral("Mantenimiento"),
                                  QStringLiteral("Impuestos / Tasas"),
                                  QStringLiteral("Varios")};
// "Efectivo" is also compared as text in the expense dialog, where it decides whether the cash
// drawer tile is offered. Changing it here means changing it there.
const QStringList kExpenseMethods{QStringLiteral("Efectivo"), QStringLiteral("Transferencia"),
                                  QStringLiteral("Tarjeta"), QStringLiteral("Cheque")};
}  // namespace

// The add button is a child of the tab, not of the column build() fills, so it is created and
// connected once and build() only shows or hides it.
ExpensesTab::ExpensesTab(state::AppScope& scope, QWidget* parent) : TrackingTab(scope, parent) {
    setObjectName(QStringLiteral("expensesTab"));
    watch(&scope_.get<data::FinanceProviders>().operatingExpenses);
    auto* fab = fabButton(this, QStringLiteral("Registrar Gasto"), QStringLiteral("add"), QStringLiteral("expensesNew"));
    connect(fab, &QPushButton::clicked, this, &ExpensesTab::openExpenseDialog);
    fab_ = fab;
}

// Works from top to bottom: the header with the total, the category chips, then the cards that
// pass the filter. While the data loads or after it failed, only the spinner or the error text is
// placed.
void ExpensesTab::build(QVBoxLayout* column) {
    // Done before the early returns, so the button follows the user's right even when there is no
    // list to show.
    fab_->setVisible(mayManage());
    const auto& value = scope_.get<data::FinanceProviders>().operatingExpenses.value();
    if (value.isLoading()) {
        column->addWidget(spinner(), 1, Qt::AlignCenter);
        return;
    }
    if (value.hasError()) {
        column->addWidget(errorText(value.error), 1);
        return;
    }
    // The data may be dereferenced only here, past the loading and error tests.
    const auto& expenses = *value.data;
    double total = 0;
    // Sums the whole list, before any filter. With 100 in rent and 50 in sundries the header reads
    // 150 and 2 records, even when the chosen chip shows one card.
    for (const auto& e : expenses) total += e.amount;
    column->addWidget(headerBand(QStringLiteral("receipt_long"), QStringLiteral("TOTAL GASTOS OPERATIVOS REGISTRADOS"),
                                 formatMoney(total), QString::number(expenses.size()) + QStringLiteral(" Registros"),
                                 kBlue, QStringLiteral("expenses")));
    std::vector<QPushButton*> chips;
    // A copy, used for this whole pass; the chips write to the stored filter, which the next build
    // reads.
    const QString filter = filters().expenseCategoryFilter;
    for (const QString& category : kExpenseFilters) {
        QPushButton* c = chip(category, category == filter, QStringLiteral("expenseChip"));
        // The click stores the category and asks for a rebuild. Neither the chip nor the list is
        // changed in place, so the selected look and the cards come from the same stored value.
        connect(c, &QPushButton::clicked, this, [this, category] {
            filters().expenseCategoryFilter = category;
            scheduleRebuild();
        });
        chips.push_back(c);
    }
    column->addWidget(chipRow(chips));
    QVBoxLayout* list = scrollingList(column, QStringLiteral("expensesList"));
    // Asked once for the whole list, so the cards agree with each other within one build.
    const bool manage = mayManage();
    int shown = 0;
    for (const auto& expense : expenses) {
        // An exact text match, so an expense with a category outside the chip list is skipped
        // under every chip but "Todas".
        if (filter != QStringLiteral("Todas") && expense.category != filter) continue;
        ++shown;
        QFrame* frame = card(nullptr, nullptr, QStringLiteral("expenseCard"));
        // card() has already given the frame a layout, and a widget accepts only one. Without the
        // delete, the row below would not be installed and its content would not be arranged.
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
        // The number can be absent or stored as an empty text, and either way the label is left
        // out.
        if (expense.receiptNumber && !expense.receiptNumber->isEmpty())
            payment += QStringLiteral(" | Comp: ") + *expense.receiptNumber;
        middle->addWidget(text(payment, kGrey, 12, false, QStringLiteral("expensePayment")));
        row->addLayout(middle, 1);
        auto* right = new QVBoxLayout;
        QLabel* amount = text(formatMoney(expense.amount), kRed, 15, true, QStringLiteral("expenseAmount"));
        // Keeps the figure on one line; the text column beside it has the stretch and gives way
        // instead.
        amount->setWordWrap(false);
        right->addWidget(amount, 0, Qt::AlignRight);
        if (manage) {
            auto* remove = new QToolButton;
            remove->setObjectName(QStringLiteral("expenseDelete"));
            remove->setToolTip(QStringLiteral("Eliminar Gasto"));
            remove->setIcon(app::ui::materialIcon(QStringLiteral("delete_outline"), kRed, 20));
            remove->setAutoRaise(true);
            // The expense is copied into the handler because the loop variable refers to the
            // provider's data, which a refresh may replace before the click.
            connect(remove, &QToolButton::clicked, this, [this, expense] { confirmDeleteExpense(expense); });
            right->addWidget(remove, 0, Qt::AlignRight);
        }
        row->addLayout(right);
        list->addWidget(frame);
    }
    // Counts the cards drawn rather than the records held, so a filter with no match shows the
    // text as well as an empty list does.
    if (shown == 0)
        list->addWidget(emptyText(QStringLiteral("No hay gastos registrados en esta categoría"),
                                  QStringLiteral("expensesEmpty")));
    // Takes the height left over, so a few cards stay at the top instead of spreading out.
    list->addStretch(1);
}

void ExpensesTab::openExpenseDialog() {
    // A hidden button is not enough of a check, as the right can change between the last build and
    // the click.
    if (!mayManage()) return;
    // The drawer is read once, when the dialog opens.
    auto& cash = scope_.get<cash::CashProviders>();
    // Stays empty when there is no open drawer, which is what the tile further down tests. It is a
    // copy, so the provider may change while the dialog is open.
    std::optional<data::CashRegister> shift;
    const auto& state = cash.currentCashRegister.value();
    // Two levels are tested: the provider has loaded, and what it loaded is an optional that holds
    // a register.
    if (state.hasData() && *state.data) shift = **state.data;
    double available = 0;
    const auto& totals = cash.cashShiftSummary.value();
    // The expected cash of the shift is preferred over the opening amount. If the drawer opened
    // with 5000 and the summary says 7200, the tile shows 7200; without that figure it shows 5000,
    // and with no shift either it stays 0.
    if (totals.hasData() && totals.data->contains(cash::keys::expectedCash))
        available = totals.data->value(cash::keys::expectedCash);
    else if (shift)
        available = shift->initialAmount;
    // This moment becomes the expense's date, so an expense carries the time its dialog was opened
    // and not the time it was saved.
    const Instant openedAt = SystemClock::instance().now();

    app::ui::DialogParts parts =
        app::ui::makeDialog(this, QStringLiteral("expenseDialog"), QStringLiteral("Registrar Gasto Operativo"), 460,
                            QStringLiteral("receipt_long"), kBlue);
    QDialog* dialog = parts.dialog;
    // The fields go into a scrolling body, which keeps them reachable when the window is shorter
    // than the form.
    QVBoxLayout* body = app::ui::scrollingBody(parts, QStringLiteral("expenseDialogBody"));
    QComboBox* category = addCombo(body, dialog, QStringLiteral("Categoría *"), QStringLiteral("expenseCategory"),
                                   kExpenseCategories, QStringLiteral("Alquiler"));
    // The star marks a field that the save handler refuses when blank.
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
    // The amount is shown only for an open shift; otherwise the tile says the drawer is closed.
    // `available` feeds this text and nothing else in the dialog.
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
    // Starts on to match the method combo, which starts on "Efectivo". The change handler below
    // keeps the two in step from then on.
    toggle->setChecked(true);
    drawerRow->addWidget(toggle);
    // Redraws the border from the switch: green when the drawer pays, grey when it does not. It
    // captures only widgets that live inside the dialog.
    auto paintDrawer = [drawer, toggle] {
        app::ui::setOwnStyleSheet(drawer, QStringLiteral("SELF{border:1px solid %1;border-radius:10px;}")
                                              .arg(toggle->isChecked() ? kGreen.name() : QStringLiteral("#BDBDBD")));
    };
    // The switch was set before the handler was connected, so the first colour has to be painted
    // by hand.
    paintDrawer();
    connect(toggle, &QAbstractButton::toggled, drawer, paintDrawer);
    body->addWidget(drawer);
    // Any method but cash turns the switch off and hides the tile. Going back to cash turns it on
    // again, even if the user had switched it off before.
    connect(method, &QComboBox::currentTextChanged, dialog, [drawer, toggle](const QString& m) {
        const bool cashMethod = m == QStringLiteral("Efectivo");
        toggle->setChecked(cashMethod);
        drawer->setVisible(cashMethod);
    });
    // Optional, so its error label is never filled and the save handler only trims the text.
    CheckedField receipt = addField(body, dialog, QStringLiteral("N° Factura / Ticket (Opcional)"),
                                    QStringLiteral("expenseReceipt"));

    QPushButton* cancel = app::ui::dialogButton(parts, QStringLiteral("Cancelar"), QStringLiteral("expenseCancel"));
    QPushButton* save = app::ui::primaryButton(parts, QStringLiteral("Guardar Gasto"), QStringLiteral("expenseSave"),
                                               QStringLiteral("save"));
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    // Tested after the dialog closes, when the save handler goes back to the tab to refresh it.
    QPointer<ExpensesTab> self(this);
    // Copies the widget pointers and the checked fields, since this function has returned long
    // before the click. With the dialog as context, the connection ends when the dialog is
    // destroyed.
    connect(save, &QPushButton::clicked, dialog, [=, this] {
        // Both checks run before either result is tested, so a blank description and a bad amount
        // are reported in one go.
        const bool okDescription = check(description, validateRequired(description.field.edit->text()));
        const bool okAmount = check(amount, validatePositiveAmount(amount.field.edit->text()));
        if (!okDescription || !okAmount) return;
        // Asked again here because the dialog can stay open while the user's rights change.
        if (!mayManage()) return;
        data::OperatingExpense expense;
        expense.category = category->currentText();
        expense.description = description.field.edit->text().trimmed();
        // May be dereferenced only because validatePositiveAmount() has just accepted the same
        // text. Moving this above the checks would read an empty optional on bad input.
        expense.amount = *typedAmount(amount.field.edit->text());
        expense.date = openedAt;
        expense.paymentMethod = method->currentText();
        // Needs both the cash method and the switch. The method is tested as well, so the flag
        // does not rest on the switch having been turned off.
        const bool fromDrawer = expense.paymentMethod == QStringLiteral("Efectivo") && toggle->isChecked();
        expense.paidFromCashRegister = fromDrawer;
        const QString receiptText = receipt.field.edit->text().trimmed();
        // Left unset when blank, so the card later shows no receipt label.
        if (!receiptText.isEmpty()) expense.receiptNumber = receiptText;
        try {
            // A throw leads to the message and an early return, with the dialog and everything
            // typed still in place.
            scope_.get<data::FinanceProviders>().repository().saveExpense(expense);
        } catch (const std::exception& e) {
            showWriteError(dialog, e);
            return;
        }
        // Closes only after the expense is stored. What follows touches the tab, so the guarded
        // pointer is tested in between.
        dialog->accept();
        if (!self) return;
        refreshAll();
        // Uses the flag that was saved, so the message about the drawer matches the stored record.
        app::ui::showSnackBar(this,
                              fromDrawer ? QStringLiteral("Gasto registrado y descontado del efectivo de caja diaria")
                                         : QStringLiteral("Gasto registrado exitosamente"),
                              app::ui::SnackKind::success);
    });
    dialog->open();
    app::ui::fitDialogHeight(dialog);
}

// The question is worded from the record now, and only its id is kept for the deletion. The
// reference need not outlive this call, although the answer comes after it.
void ExpensesTab::confirmDeleteExpense(const data::OperatingExpense& expense) {
    const int64_t id = expense.id;
    confirmDeletion(QStringLiteral("expenseDelete"), QStringLiteral("Eliminar Gasto"),
                    QStringLiteral("¿Deseas eliminar el registro \"") + expense.description + QStringLiteral("\" de ") +
                        formatMoney(expense.amount) + QStringLiteral("?"),
                    [this, id] { scope_.get<data::FinanceProviders>().repository().deleteExpense(id); },
                    [this] { refreshAll(); });
}

// ------------------------------------------------------------------ coupons

CardCouponsTab::CardCouponsTab(state::AppScope& scope, QWidget* parent) : TrackingTab(scope, parent) {
    // There is no add button on this tab: coupons are listed, settled and deleted here, but not
    // typed in.
    setObjectName(QStringLiteral("cardCouponsTab"));
    watch(&scope_.get<data::FinanceProviders>().cardTransactions);
}

// The summary tiles and chips are drawn before the load state is tested, so they stay in place
// while the coupon list loads or fails. The list itself follows only when the transactions have
// arrived.
void CardCouponsTab::build(QVBoxLayout* column) {
    auto& finance = scope_.get<data::FinanceProviders>();
    // One copy serves the tiles and the chip labels, so their counts agree within a build.
    const data::CardSummary summary = finance.cardSummary.value();
    const bool isWide = wide();
    auto* tiles = new QWidget;
    auto* flow = new app::ui::FlowLayout(tiles, 12);
    struct Tile {
        // Colours the icon and the caption; the title and value keep their own colours.
        QColor color;
        // `name` is the base for object names: "cardKpiPending" also gives "cardKpiPendingValue"
        // and "cardKpiPendingCaption".
        QString icon, title, value, caption, name;
    };
    // The pending and settled tiles show net amounts, after commission, while the volume tile
    // shows the gross. The figures are therefore not on the same basis and should not be added up
    // across tiles.
    const Tile all[] = {
        {kTeal, QStringLiteral("hourglass_top"), QStringLiteral("A Cobrar (Pendiente)"), formatMoney(summary.pendingNet),
         QString::number(summary.pendingCount) + QStringLiteral(" cupones pendientes"), QStringLiteral("cardKpiPending")},
        {kOrange, QStringLiteral("percent"), QStringLiteral("Comisiones Retenidas"), formatMoney(summary.commissionTotal),
         QStringLiteral("Costo procesador/tarjetas"), QStringLiteral("cardKpiCommission")},
        {kGreen, QStringLiteral("check_circle"), QStringLiteral("Acreditado en Banco"), formatMoney(summary.settledNet),
         QString::number(summary.settledCount) + QStringLiteral(" cupones cobrados"), QStringLiteral("cardKpiSettled")},
        {kBlue, QStringLiteral("point_of_sale"), QStringLiteral("Volumen Bruto Total"), formatMoney(summary.grossTotal),
         QStringLiteral("Total facturado en tarjeta"), QStringLiteral("cardKpiGross")},
    };
    for (const Tile& t : all) {
        QFrame* tile = card(tiles, nullptr, t.name);
        // The layout that card() made has to go first, because the compact row below replaces it
        // and a frame can hold just one.
        delete tile->layout();
        // Keeps a tile from being squeezed until its amount no longer fits.
        tile->setMinimumWidth(165);
        auto* row = new QHBoxLayout(tile);
        row->setContentsMargins(10, 8, 10, 8);
        row->addWidget(circleIcon(t.icon, t.color, 36));
        auto* col = new QVBoxLayout;
        col->setSpacing(1);
        col->addWidget(text(t.title, kGrey, 11));
        col->addWidget(text(t.value, {}, 16, true, t.name + QStringLiteral("Value")));
        col->addWidget(text(t.caption, t.color, 11, false, t.name + QStringLiteral("Caption")));
        row->addLayout(col, 1);
        flow->addWidget(tile);
    }
    column->addWidget(tiles);
    column->addSpacing(8);
    // Holds "all" or a status as stored in the coupon, not the label on the chip.
    const QString filter = filters().cardStatusFilter;
    std::vector<QPushButton*> chips;
    // The first text of a pair is stored and compared, the second is only shown. The counts come
    // from the summary, so they do not shrink when a filter is chosen.
    const std::pair<QString, QString> options[] = {
        {QStringLiteral("all"), QStringLiteral("Todos")},
        {QStringLiteral("pending"),
         QStringLiteral("Pendientes de Acreditación (") + QString::number(summary.pendingCount) + QLatin1Char(')')},
        {QStringLiteral("settled"),
         QStringLiteral("Acreditados en Banco (") + QString::number(summary.settledCount) + QLatin1Char(')')}};
    for (const auto& [value, label] : options) {
        QPushButton* c = chip(label, value == filter, QStringLiteral("cardChip_") + value);
        // The value is copied under a new name because a structured binding cannot be captured
        // directly in C++17, and the array is gone when the click comes.
        connect(c, &QPushButton::clicked, this, [this, v = value] {
            filters().cardStatusFilter = v;
            scheduleRebuild();
        });
        chips.push_back(c);
    }
    column->addWidget(chipRow(chips));
    const auto& value = finance.cardTransactions.value();
    // From here on the real data is needed. Everything above works from the summary and the stored
    // filter alone.
    if (value.isLoading()) {
        column->addWidget(spinner(), 1, Qt::AlignCenter);
        return;
    }
    if (value.hasError()) {
        column->addWidget(errorText(value.error), 1);
        return;
    }
    QVBoxLayout* list = scrollingList(column, QStringLiteral("couponsList"));
    const bool manage = mayManage();
    int shown = 0;
    for (const data::CardTransaction& c : *value.data) {
        // The chip values double as status values, so a new status needs an entry in the options
        // above to have a chip of its own.
        if (filter != QStringLiteral("all") && c.status != filter) continue;
        ++shown;
        // Any status other than "settled" is drawn as pending and keeps its settle button.
        const bool settled = c.status == QStringLiteral("settled");
        QVBoxLayout* col = nullptr;
        QFrame* frame = card(nullptr, &col, QStringLiteral("couponCard"));
        auto* top = new QHBoxLayout;
        top->addWidget(settled ? badge(QStringLiteral("✓ ACREDITADO EN BANCO"), kGreen, QStringLiteral("couponStatus"))
                               : badge(QStringLiteral("⌛ PENDIENTE DE COBRO"), kTeal, QStringLiteral("couponStatus")));
        // The type is compared with its accent and capital letter. Anything else is treated as
        // credit, which changes both the badge colour and the installment count.
        const bool debit = c.cardType == QStringLiteral("Débito");
        QString brand = c.cardBrand.toUpper() + QLatin1Char(' ') + c.cardType.toUpper();
        // Installments are shown only for credit: a card paid in three parts adds "(3c)" after its
        // brand and type.
        if (!debit) brand += QStringLiteral(" (") + QString::number(c.installments) + QStringLiteral("c)");
        top->addWidget(badge(brand, debit ? kBlue : kPurple, QStringLiteral("couponBrand")));
        top->addStretch(1);
        auto* amounts = new QVBoxLayout;
        // The net amount comes first and larger, since it is what reaches the bank; the gross
        // stands below it in small grey text.
        QLabel* net = text(QStringLiteral("Neto Banco: ") + formatMoney(c.netAmount), kTeal, 14, true,
                           QStringLiteral("couponNet"));
        net->setAlignment(Qt::AlignRight);
        amounts->addWidget(net);
        QLabel* gross = text(QStringLiteral("Bruto: ") + formatMoney(c.grossAmount), kGrey, 11, false,
                             QStringLiteral("couponGross"));
        gross->setAlignment(Qt::AlignRight);
        amounts->addWidget(gross);
        top->addLayout(amounts);
        col->addLayout(top);
        auto* line = new QFrame;
        line->setFrameShape(QFrame::HLine);
        line->setStyleSheet(QStringLiteral("color:#E0E0E0;"));
        col->addWidget(line);

        auto* details = new QVBoxLayout;
        details->setSpacing(2);
        // A coupon without a terminal name reads "POS", and one without an authorisation code
        // reads "S/N", so the line keeps the same shape.
        details->addWidget(text(QStringLiteral("Terminal: ") + c.terminalName.value_or(QStringLiteral("POS")) +
                                    QStringLiteral(" | Cupón/Autoriz: ") +
                                    c.authorizationCode.value_or(QStringLiteral("S/N")),
                                {}, 13, true, QStringLiteral("couponTerminal")));
        details->addWidget(text(QStringLiteral("Fecha Operación: ") + dayTime(c.transactionDate), kGrey, 12));
        // The client is optional, and no line is drawn for an absent or empty name.
        if (c.clientName && !c.clientName->isEmpty())
            details->addWidget(text(QStringLiteral("Cliente: ") + *c.clientName, {}, 12, false,
                                    QStringLiteral("couponClient")));
        // The minus sign is part of the text: the commission itself is formatted as stored, next
        // to the rate it was charged at.
        details->addWidget(badge(QStringLiteral("Comisión (") + shortestDecimal(c.commissionRate) +
                                     QStringLiteral("%): -") + formatMoney(c.commissionAmount),
                                 kOrange, QStringLiteral("couponCommission")),
                           0, Qt::AlignLeft);

        // The buttons are made once, before the wide and narrow layouts part, and each branch then
        // places the same row.
        auto* actions = new QHBoxLayout;
        actions->setSpacing(6);
        // A settled coupon offers no second settlement, but it can still be deleted.
        if (manage && !settled) {
            QPushButton* settle = filledButton(isWide ? QStringLiteral("Acreditar en Banco") : QStringLiteral("Acreditar"),
                                               kTeal, QStringLiteral("couponSettle"), QStringLiteral("check"));
            // The id is copied because `c` refers to the provider's list, which may be replaced
            // before the click.
            const int64_t id = c.id;
            // The width is passed along only to choose the wording of the message after settling.
            connect(settle, &QPushButton::clicked, this, [this, id, isWide] { settleCoupon(id, isWide); });
            actions->addWidget(settle);
        }
        if (manage) {
            auto* remove = new QToolButton;
            remove->setObjectName(QStringLiteral("couponDelete"));
            remove->setToolTip(QStringLiteral("Eliminar Registro"));
            remove->setAutoRaise(true);
            remove->setIcon(app::ui::materialIcon(QStringLiteral("delete_outline"), kRed, 20));
            // Takes just the three values the question and the deletion need, each copied for the
            // same reason as the id above.
            connect(remove, &QToolButton::clicked, this,
                    [this, b = c.cardBrand, g = c.grossAmount, id = c.id] { confirmDeleteCoupon(b, g, id); });
            actions->addWidget(remove);
        }
        if (isWide) {
            auto* row = new QHBoxLayout;
            // Together with the 2 below, this shares the width at three fifths for the details and
            // two fifths for the date and buttons.
            row->addLayout(details, 3);
            auto* right = new QVBoxLayout;
            QLabel* est = text(QStringLiteral("Acreditación Est.: ") + day(c.estimatedSettlementDate), kGrey, 12, false,
                               QStringLiteral("couponSettlement"));
            est->setAlignment(Qt::AlignRight);
            right->addWidget(est);
            // The leading stretch pushes the buttons to the right edge under the date. The narrow
            // branch does not need it, as its date label takes the spare width.
            actions->insertStretch(0, 1);
            right->addLayout(actions);
            right->addStretch(1);
            row->addLayout(right, 2);
            col->addLayout(row);
        } else {
            col->addLayout(details);
            auto* row = new QHBoxLayout;
            row->addWidget(text(QStringLiteral("Acreditación: ") + day(c.estimatedSettlementDate), kGrey, 12, false,
                                QStringLiteral("couponSettlement")),
                           1);
            row->addLayout(actions);
            col->addLayout(row);
        }
        list->addWidget(frame);
    }
    // Reached with no coupons at all and also when the filter matches none, which is why the text
    // speaks of the filter.
    if (shown == 0) {
        QLabel* icon = new QLabel;
        icon->setPixmap(app::ui::materialPixmap(QStringLiteral("credit_card_off"), kGrey, 64));
        icon->setAlignment(Qt::AlignCenter);
        list->addWidget(icon);
        list->addSpacing(12);
        list->addWidget(emptyText(QStringLiteral("No hay operaciones con tarjeta con este filtro"),
                                  QStringLiteral("couponsEmpty")));
    }
    list->addStretch(1);
}

// Settles at once, without a question. The coupon is named by id only, so the card it came from
// may already have been rebuilt.
void CardCouponsTab::settleCoupon(int64_t couponId, bool fromWideCard) {
    // The button was drawn under the rights of the last build, so they are asked again before
    // writing.
    if (!mayManage()) return;
    auto& finance = scope_.get<data::FinanceProviders>();
    try {
        finance.repository().settleCardTransaction(couponId);
    } catch (const std::exception& e) {
        showWriteError(this, e);
        return;
    }
    // Comes after the write, so the reload finds the new status. A failed write has already
    // returned and leaves the list as it was.
    finance.cardTransactions.invalidate();
    app::ui::showSnackBar(this,
                          fromWideCard ? QStringLiteral("¡Cupón marcado como acreditado en cuenta bancaria!")
                                       : QStringLiteral("¡Cupón marcado como acreditado!"),
                          kTeal);
}

// Receives values instead of the record: brand and gross word the question, and the id alone is
// used for the deletion. After a confirmed deletion only the card transactions are invalidated.
void CardCouponsTab::confirmDeleteCoupon(const QString& brand, double gross, int64_t couponId) {
    confirmDeletion(QStringLiteral("couponDelete"), QStringLiteral("Eliminar Cupón"),
                    QStringLiteral("¿Deseas eliminar el registro del cupón ") + brand + QStringLiteral(" por ") +
                        formatMoney(gross) + QStringLiteral("?"),
                    [this, couponId] { scope_.get<data::FinanceProviders>().repository().deleteCardTransaction(couponId); },
                    [this] { scope_.get<data::FinanceProviders>().cardTransactions.invalidate(); });
}

// ------------------------------------------------------------------ cheques

namespace {

struct StateText {
    // The key that stateText() looks up; one entry is held for each status.
    data::CheckStatus status;
    // The wording differs by place. The deposited state reads "Depositados" on its tile and chip,
    // "DEPOSITADO" on a card's badge and "Depositado en Banco" in the menu.
    QString summary, chip, badge, menu, icon;
    // Shared by the tile, its count and the badge on the cards, so a state looks the same wherever
    // it appears.
    QColor color;
};

// Built on the first call and kept until the program ends, so references into it stay valid. Its
// order is the order of the tiles, the chips and the menu, and the figures array in
// ChequesTab::build() must follow it.
const std::vector<StateText>& chequeStates() {
    static const std::vector<StateText> states{
        {data::CheckStatus::inPortfolio, QStringLiteral("En Cartera"), QStringLiteral("En Cartera"),
         QStringLiteral("EN CARTERA"), QStringLiteral("En Cartera"), QStringLiteral("account_balance_wallet"), kBlue},
        {data::CheckStatus::deposited, QStringLiteral("Depositados"), QStringLiteral("Depositados"),
         QStringLiteral("DEPOSITADO"), QStringLiteral("Depositado en Banco"), QStringLiteral("account_balance"), kTeal},
        {data::CheckStatus::cleared, QStringLiteral("Cobrados / Acreditados"), QStringLiteral("Cobrados"),
         QStringLiteral("COBRADO / ACREDITADO"), QStringLiteral("Cobrado / Acreditado"), QStringLiteral("check_circle"),
         kGreen},
        {data::CheckStatus::transferredToSupplier, QStringLiteral("Entregados a Prov."),
         QStringLiteral("Entregados a Proveedor"), QStringLiteral("ENTREGADO A PROVEEDOR"),
         QStringLiteral("Entregado a Proveedor"), QStringLiteral("local_shipping"), kPurple},
        {data::CheckStatus::bounced, QStringLiteral("Rechazados"), QStringLiteral("Rechazados"),
         QStringLiteral("RECHAZADO"), QStringLiteral("Rechazado (Sin Fondos)"), QStringLiteral("money_off"), kRed},
    };
    return states;
}

// Looks the status up in the short table above. The reference returned points into the static
// table, so callers may hold on to it.
const StateText& stateText(data::CheckStatus status) {
    for (const StateText& s : chequeStates())
        if (s.status == status) return s;
    // A status missing from the table is shown like the first entry, in portfolio, so callers need
    // no null test.
    return chequeStates().front();
}

}  // namespace

// Sorts the cheques into five pairs of amount and count in one pass. Cheques of 100 and 50
// deposited and one of 30 bounced give 150 with 2 deposited, and 30 with 1 bounced. An empty list
// adds nothing.
ChequeSummary computeChequeSummary(const std::vector<data::CheckRecord>& cheques) {
    ChequeSummary s;
    for (const auto& c : cheques) {
        // There is no default branch, which lets a compiler warn when a status is added to the
        // enum but not here. Such a cheque would count in no pair.
        switch (c.status) {
            case data::CheckStatus::inPortfolio: s.inPortfolioAmount += c.amount; ++s.inPortfolioCount; break;
            case data::CheckStatus::deposited: s.depositedAmount += c.amount; ++s.depositedCount; break;
            case data::CheckStatus::cleared: s.clearedAmount += c.amount; ++s.clearedCount; break;
            case data::CheckStatus::bounced: s.bouncedAmount += c.amount; ++s.bouncedCount; break;
            case data::CheckStatus::transferredToSupplier:
                s.transferredAmount += c.amount;
                ++s.transferredCount;
                break;
        }
    }
    return s;
}

// Words the tax note of a cheque from what is stored. For an amount of 1000 with a tax of 12 and
// neither rate nor net recorded, it gives a rate of 1.2, a tax of 12 and a net of 988.
QString chequeTaxLine(const data::CheckRecord& c) {
    // An empty text stands for no tax, and build() takes it as a sign to draw no line.
    if (!c.taxAmount || *c.taxAmount <= 0) return {};
    // A stand-by for the label only. The tax is not worked out from this rate; it is shown as
    // stored.
    const double rate = c.taxRate.value_or(1.2);
    // A stored net has priority, and the subtraction is used only when there is none.
    const double net = c.netAmount.value_or(c.amount - *c.taxAmount);
    return QStringLiteral("Impuesto (") + shortestDecimal(rate) + QStringLiteral("%): -") + formatMoney(*c.taxAmount) +
           QStringLiteral(" | Neto: ") + formatMoney(net);
}

// The button is made once as a child of the tab and kept in fab_, so that rebuilds only need to
// change whether it is visible.
ChequesTab::ChequesTab(state::AppScope& scope, QWidget* parent) : TrackingTab(scope, parent) {
    setObjectName(QStringLiteral("chequesTab"));
    watch(&scope_.get<data::FinanceProviders>().cheques);
    auto* fab = fabButton(this, QStringLiteral("Nuevo Cheque"), QStringLiteral("add"), QStringLiteral("chequesNew"));
    connect(fab, &QPushButton::clicked, this, &ChequesTab::showNewChequeDialog);
    fab_ = fab;
}

// Draws the state tiles and the chips whatever the load state is, then the spinner, the error or
// the cards. Until there is data the tiles are computed from an empty list, so they keep their
// place on the screen.
void ChequesTab::build(QVBoxLayout* column) {
    fab_->setVisible(mayManage());
    const auto& value = scope_.get<data::FinanceProviders>().cheques.value();
    // A named empty list, so that the reference on the next line has something to refer to that
    // lasts as long as this function.
    const std::vector<data::CheckRecord> none;
    const auto& cheques = value.hasData() ? *value.data : none;
    // Computed over the whole list, before the status filter, so choosing a chip does not change
    // the tiles.
    const ChequeSummary s = computeChequeSummary(cheques);
    // Matched with chequeStates() by position: index 3 is the amount given to suppliers in both.
    // Reordering one without the other would put figures under the wrong title, and a state added
    // to the table needs a pair here or the loop would read past the end.
    const std::pair<double, int> figures[] = {{s.inPortfolioAmount, s.inPortfolioCount},
                                              {s.depositedAmount, s.depositedCount},
                                              {s.clearedAmount, s.clearedCount},
                                              {s.transferredAmount, s.transferredCount},
                                              {s.bouncedAmount, s.bouncedCount}};
    auto* cardsRow = new QWidget;
    auto* row = new QHBoxLayout(cardsRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    for (size_t i = 0; i < chequeStates().size(); ++i) {
        const StateText& st = chequeStates()[i];
        auto* tile = new QFrame;
        // Named by position, so "chequeSummary0" is the portfolio tile.
        tile->setObjectName(QStringLiteral("chequeSummary%1").arg(i));
        tile->setMinimumWidth(150);
        // The colour parts appear twice in the text, and each arg() call fills both places of its
        // number. Three calls therefore serve the fill and the border, with an alpha of 22 for the
        // first and a stronger 90 for the second.
        app::ui::setOwnStyleSheet(tile, QStringLiteral("SELF{background:rgba(%1,%2,%3,22);border:1px solid rgba(%1,%2,%3,90);"
                                                       "border-radius:12px;}")
                                            .arg(st.color.red())
                                            .arg(st.color.green())
                                            .arg(st.color.blue()));
        auto* col = new QVBoxLayout(tile);
        col->setContentsMargins(12, 10, 12, 10);
        auto* head = new QHBoxLayout;
        auto* icon = new QLabel;
        icon->setPixmap(app::ui::materialPixmap(st.icon, st.color, 22));
        head->addWidget(icon);
        head->addStretch(1);
        // A state without cheques still has its tile and amount, but no count badge.
        if (figures[i].second > 0)
            head->addWidget(badge(QString::number(figures[i].second), st.color, QStringLiteral("chequeSummaryCount")));
        col->addLayout(head);
        col->addWidget(text(st.summary, st.color, 12, true));
        col->addWidget(text(formatMoney(figures[i].first), st.color, 16, true, QStringLiteral("chequeSummaryAmount")));
        row->addWidget(tile);
    }
    // Keeps the tiles together at the left when the window is wider than the row.
    row->addStretch(1);
    QScrollArea* cardsScroll = scrolling(cardsRow);
    cardsScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Measured only after the tiles are filled. With the vertical bar off, a height taken too
    // early would cut them short with no way to scroll down.
    cardsScroll->setFixedHeight(cardsRow->sizeHint().height() + 14);
    column->addWidget(cardsScroll);

    // An optional status, where empty stands for all cheques; there is no extra marker value as in
    // the other tabs.
    const auto filter = filters().chequeStatusFilter;
    std::vector<QPushButton*> chips;
    // Lit when no status is stored. It is built apart from the loop because it clears the filter
    // instead of setting one.
    QPushButton* all = chip(QStringLiteral("Todos"), !filter, QStringLiteral("chequeChipAll"));
    connect(all, &QPushButton::clicked, this, [this] {
        filters().chequeStatusFilter.reset();
        scheduleRebuild();
    });
    chips.push_back(all);
    for (const StateText& st : chequeStates()) {
        QPushButton* c = chip(st.chip, filter == st.status, QStringLiteral("chequeChip%1").arg(int(st.status)));
        connect(c, &QPushButton::clicked, this, [this, status = st.status] {
            filters().chequeStatusFilter = status;
            scheduleRebuild();
        });
        chips.push_back(c);
    }
    column->addWidget(chipRow(chips));

    // Tested only now, so the tiles and chips above stay put while the list is reloading.
    if (value.isLoading()) {
        column->addWidget(spinner(), 1, Qt::AlignCenter);
        return;
    }
    if (value.hasError()) {
        column->addWidget(errorText(value.error), 1);
        return;
    }
    QVBoxLayout* list = scrollingList(column, QStringLiteral("chequesList"));
    const bool manage = mayManage();
    const bool isWide = wide();
    int shown = 0;
    for (const data::CheckRecord& c : cheques) {
        // The filter is tested for a value before it is dereferenced.
        if (filter && c.status != *filter) continue;
        ++shown;
        const StateText& st = stateText(c.status);
        QVBoxLayout* col = nullptr;
        QFrame* frame = card(nullptr, &col, QStringLiteral("chequeCard"));
        auto* top = new QHBoxLayout;
        top->addWidget(badge(st.badge, st.color, QStringLiteral("chequeStatus")));
        const bool own = c.checkType == data::CheckType::own;
        // Two kinds are told apart, and whatever is not the shop's own cheque is labelled as from
        // a third party.
        top->addWidget(badge(own ? QStringLiteral("PROPIO") : QStringLiteral("DE TERCEROS"), own ? kIndigo : kCyan,
                             QStringLiteral("chequeKind")));
        top->addStretch(1);
        QLabel* amount = text(formatMoney(c.amount), {}, 16, true, QStringLiteral("chequeAmount"));
        amount->setWordWrap(false);
        top->addWidget(amount);
        col->addLayout(top);
        auto* details = new QVBoxLayout;
        details->setSpacing(2);
        details->addWidget(text(c.bank + QStringLiteral(" - N° ") + c.checkNumber, {}, 14, true,
                                QStringLiteral("chequeTitle")));
        QString issuer = QStringLiteral("Emisor / Titular: ") + c.issuerName;
        // The issuer's number is put in brackets only when one is recorded.
        if (c.issuerCuit) issuer += QStringLiteral(" (") + *c.issuerCuit + QLatin1Char(')');
        details->addWidget(text(issuer, {}, 12, false, QStringLiteral("chequeIssuer")));
        if (c.clientName && !c.clientName->isEmpty())
            details->addWidget(text(QStringLiteral("Recibido de Cliente: ") + *c.clientName, {}, 12, false,
                                    QStringLiteral("chequeClient")));
        // Shown from the recorded name and not from the status, so the line appears on any cheque
        // that has a recipient stored.
        if (c.recipientSupplierName && !c.recipientSupplierName->isEmpty())
            details->addWidget(text(QStringLiteral("Entregado a Proveedor: ") + *c.recipientSupplierName, kPurple, 12,
                                    false, QStringLiteral("chequeRecipient")));
        if (c.notes && !c.notes->isEmpty()) {
            QLabel* notes = text(QStringLiteral("Notas: ") + *c.notes, kGrey, 12, false, QStringLiteral("chequeNotes"));
            // font() cannot be changed in place, so a copy is set to italics and given back; the
            // size chosen by text() is kept.
            QFont f = notes->font();
            f.setItalic(true);
            notes->setFont(f);
            details->addWidget(notes);
        }
        const QString tax = chequeTaxLine(c);
        // No label is created for an untaxed cheque, so the details leave no gap.
        if (!tax.isEmpty()) details->addWidget(text(tax, kOrange, 12, false, QStringLiteral("chequeTax")));

        // Stays empty without the right to manage, but is still placed below, so both layouts work
        // the same way.
        auto* actions = new QHBoxLayout;
        if (manage) {
            auto* stateButton = new QToolButton;
            stateButton->setObjectName(QStringLiteral("chequeStateMenu"));
            stateButton->setText(QStringLiteral("Estado"));
            stateButton->setToolTip(QStringLiteral("Cambiar Estado"));
            stateButton->setIcon(app::ui::materialIcon(QStringLiteral("swap_horiz"), kBlue, 18));
            stateButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            // The button has no action of its own, so a plain click should open the menu without a
            // delay.
            stateButton->setPopupMode(QToolButton::InstantPopup);
            // Made a child of the button because setMenu() does not take ownership; this way it
            // goes away with the card.
            auto* menu = new QMenu(stateButton);
            menu->setObjectName(QStringLiteral("chequeStateMenuList"));
            // Offers the full table, including the state the cheque is already in.
            for (const StateText& option : chequeStates()) {
                QAction* act = menu->addAction(option.menu);
                // The handler keeps its own copy of the cheque, as the list it came from may be
                // reloaded while the card is on screen.
                connect(act, &QAction::triggered, this,
                        [this, c, status = option.status] { changeChequeStatus(c, status); });
            }
            stateButton->setMenu(menu);
            actions->addWidget(stateButton);
            auto* remove = new QToolButton;
            remove->setObjectName(QStringLiteral("chequeDelete"));
            remove->setToolTip(QStringLiteral("Eliminar Cheque"));
            remove->setAutoRaise(true);
            remove->setIcon(app::ui::materialIcon(QStringLiteral("delete_outline"), kRed, 20));
            connect(remove, &QToolButton::clicked, this, [this, c] { confirmDeleteCheque(c); });
            actions->addWidget(remove);
        }
        // The same details and buttons are arranged in two ways: side by side with the date on the
        // right, or stacked with the date beside the buttons.
        if (isWide) {
            auto* body = new QHBoxLayout;
            body->addLayout(details, 1);
            auto* right = new QVBoxLayout;
            QLabel* date = text(QStringLiteral("Fecha Cobro/Vto: ") + day(c.paymentDate), {}, 12, true,
                                QStringLiteral("chequeDate"));
            date->setAlignment(Qt::AlignRight);
            date->setWordWrap(false);
            right->addWidget(date);
            // Added only in the wide layout, where the buttons would otherwise start at the left
            // of their column.
            actions->insertStretch(0, 1);
            right->addLayout(actions);
            right->addStretch(1);
            body->addLayout(right);
            col->addLayout(body);
        } else {
            col->addLayout(details);
            auto* last = new QHBoxLayout;
            last->addWidget(text(QStringLiteral("Fecha Cobro: ") + day(c.paymentDate), {}, 12, true,
                                 QStringLiteral("chequeDate")),
                            1);
            last->addLayout(actions);
            col->addLayout(last);
        }
        list->addWidget(frame);
    }
    // Covers both an empty list and a filter that matches no cheque.
    if (shown == 0) {
        auto* icon = new QLabel;
        icon->setPixmap(app::ui::materialPixmap(QStringLiteral("account_balance"), kGrey, 64));
        icon->setAlignment(Qt::AlignCenter);
        list->addWidget(icon);
        list->addWidget(emptyText(QStringLiteral("No hay cheques registrados con este criterio"),
                                  QStringLiteral("chequesEmpty")));
    }
    list->addStretch(1);
}

// Collects a new cheque and stores it on save. The handlers run after this function has returned,
// so they work on copied pointers and a shared date.
void ChequesTab::showNewChequeDialog() {
    if (!mayManage()) return;
    app::ui::DialogParts parts =
        app::ui::makeDialog(this, QStringLiteral("chequeDialog"), QStringLiteral("Registrar Nuevo Cheque"), 480,
                            QStringLiteral("credit_card"), kBlue);
    QDialog* dialog = parts.dialog;
    QVBoxLayout* body = app::ui::scrollingBody(parts, QStringLiteral("chequeDialogBody"));
    auto* kinds = new QHBoxLayout;
    // The two radio buttons share a parent, which makes Qt clear one when the other is chosen,
    // without a button group.
    auto* third = new QRadioButton(QStringLiteral("De Terceros"), dialog);
    third->setObjectName(QStringLiteral("chequeThirdParty"));
    third->setChecked(true);
    auto* own = new QRadioButton(QStringLiteral("Propio"), dialog);
    own->setObjectName(QStringLiteral("chequeOwn"));
    kinds->addWidget(third);
    kinds->addWidget(own);
    kinds->addStretch(1);
    body->addLayout(kinds);
    // Number, bank, amount and issuer are checked on save; the client and the notes may stay
    // blank.
    CheckedField number = addField(body, dialog, QStringLiteral("Número de Cheque *"), QStringLiteral("chequeNumber"));
    CheckedField bank =
        addField(body, dialog, QStringLiteral("Banco Emisor * (ej. Galicia, Santander)"), QStringLiteral("chequeBank"));
    CheckedField amount = addField(body, dialog, QStringLiteral("Importe ($)"), QStringLiteral("chequeAmount"));
    app::ui::makeMoneyField(amount.field.edit);
    amount.field.edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    CheckedField issuer = addField(body, dialog, QStringLiteral("Titular / Emisor *"), QStringLiteral("chequeIssuer"));
    CheckedField client =
        addField(body, dialog, QStringLiteral("Recibido de Cliente (Opcional)"), QStringLiteral("chequeClient"));
    // Ties the client field to the third-party choice. That choice is already made above, so the
    // field starts out visible without a first call.
    connect(third, &QRadioButton::toggled, client.field.container, &QWidget::setVisible);

    // The picker offers at least a year ahead, so the default is always in range.
    const QDateTime now = QDateTime::currentDateTime();
    // Held by a shared pointer because the tile's text, the picker's callback and the save handler
    // all use the same date after this function has ended. It starts 30 days ahead.
    auto chosen = std::make_shared<QDateTime>(now.addDays(30));
    auto* dateTile = new QPushButton(dialog);
    dateTile->setObjectName(QStringLiteral("chequeDate"));
    dateTile->setCursor(Qt::PointingHandCursor);
    dateTile->setIcon(app::ui::materialIcon(QStringLiteral("calendar_month"), kBlue, 20));
    app::ui::setOwnStyleSheet(dateTile, QStringLiteral("SELF{text-align:left;border:1px solid #BDBDBD;border-radius:8px;"
                                                       "padding:10px;background:transparent;color:palette(text);}"));
    // Captures the pointer and not the date, so calling it again prints what was picked last.
    auto showDate = [dateTile, chosen] {
        dateTile->setText(QStringLiteral("Fecha de Cobro / Vencimiento:  ") +
                          chosen->date().toString(QStringLiteral("dd/MM/yyyy")));
    };
    showDate();
    connect(dateTile, &QPushButton::clicked, dialog, [dialog, chosen, showDate] {
        const QDate first(2020, 1, 1);
        // The later of two limits. On a day in 2026 it is 1 January 2030; on 15 June 2029 it is 15
        // June 2030, so the range does not run out as the years pass.
        const QDate last = std::max(QDate(2030, 1, 1), QDate::currentDate().addYears(1));
        app::ui::openDatePicker(dialog, chosen->date(), first, last, [chosen, showDate](QDate d) {
            // Replaces the day and keeps the time of day from when the dialog opened. The label
            // must be redrawn after it, or the tile would show the old date.
            chosen->setDate(d);
            showDate();
        });
    });
    body->addWidget(dateTile);
    CheckedField notes = addField(body, dialog, QStringLiteral("Notas u Observaciones"), QStringLiteral("chequeNotes"));

    QPushButton* cancel = app::ui::dialogButton(parts, QStringLiteral("Cancelar"), QStringLiteral("chequeCancel"));
    QPushButton* save = app::ui::primaryButton(parts, QStringLiteral("Guardar Cheque"), QStringLiteral("chequeSave"));
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    // Guards the steps after closing, which refresh the tab and show a message on it.
    QPointer<ChequesTab> self(this);
    connect(save, &QPushButton::clicked, dialog, [=, this] {
        bool ok = check(number, validateRequired(number.field.edit->text()));
        // The check stands before `&& ok` on purpose. The other way round, a failure above would
        // skip it, and the user would see the mistakes one at a time.
        ok = check(bank, validateRequired(bank.field.edit->text())) && ok;
        ok = check(amount, validatePositiveAmount(amount.field.edit->text())) && ok;
        ok = check(issuer, validateRequired(issuer.field.edit->text())) && ok;
        // Nothing is built or written unless the four checks passed and the user still has the
        // right.
        if (!ok || !mayManage()) return;
        data::CheckRecord cheque;
        cheque.checkNumber = number.field.edit->text().trimmed();
        cheque.bank = bank.field.edit->text().trimmed();
        // Relies on the amount check above: an accepted text has a value, while a refused one
        // would make this read an empty optional.
        cheque.amount = *typedAmount(amount.field.edit->text());
        cheque.issuerName = issuer.field.edit->text().trimmed();
        const QString clientText = client.field.edit->text().trimmed();
        // An optional name is set only when something was typed, which is what the card tests
        // before drawing its line.
        if (!clientText.isEmpty()) cheque.clientName = clientText;
        // Taken at the moment of saving; the dialog does not ask for an issue date.
        cheque.issueDate = SystemClock::instance().now();
        // The picked day with the time of day at which the dialog was opened.
        cheque.paymentDate = Instant::fromDateTime(*chosen);
        cheque.checkType = own->isChecked() ? data::CheckType::own : data::CheckType::thirdParty;
        // A new cheque starts in the portfolio whichever kind it is, and moves on only through the
        // state menu.
        cheque.status = data::CheckStatus::inPortfolio;
        const QString notesText = notes.field.edit->text().trimmed();
        if (!notesText.isEmpty()) cheque.notes = notesText;
        try {
            // If this throws, the handler stops with the dialog still open, so the user can try
            // again without typing the cheque anew.
            scope_.get<data::FinanceProviders>().repository().saveCheque(cheque);
        } catch (const std::exception& e) {
            showWriteError(dialog, e);
            return;
        }
        dialog->accept();
        if (!self) return;
        // Comes after the write, so that the tiles and the list are drawn with the new cheque.
        refreshAll();
        app::ui::showSnackBar(this, QStringLiteral("Cheque registrado exitosamente en cartera"),
                              app::ui::SnackKind::success);
    });
    dialog->open();
    app::ui::fitDialogHeight(dialog);
}

// Two paths lead to the same write. Handing a cheque to a supplier first asks for the name in a
// dialog; the other states are written straight away.
void ChequesTab::changeChequeStatus(const data::CheckRecord& cheque, data::CheckStatus status) {
    if (!mayManage()) return;
    const int64_t id = cheque.id;
    // Returns true only when the status was stored, which is how the dialog path knows it may
    // close. It copies the id and the status because it can run after this function has returned,
    // and `over` says where a failure is shown.
    auto write = [this, id, status](const std::optional<QString>& recipient, QWidget* over) {
        // On the direct path this repeats the test above, but on the dialog path time has passed
        // and the right may be gone.
        if (!mayManage()) return false;
        try {
            scope_.get<data::FinanceProviders>().repository().updateChequeStatus(id, status, recipient);
        } catch (const std::exception& e) {
            showWriteError(over, e);
            return false;
        }
        refreshAll();
        return true;
    };
    if (status != data::CheckStatus::transferredToSupplier) {
        // The result can be ignored: a failure has been shown already, and there is no dialog to
        // keep open. The empty optional is passed as the recipient.
        write(std::nullopt, this);
        return;
    }
    app::ui::DialogParts parts = app::ui::makeDialog(this, QStringLiteral("chequeTransferDialog"),
                                                     QStringLiteral("Entregar Cheque a Proveedor"), 400);
    QDialog* dialog = parts.dialog;
    app::ui::FormField name =
        app::ui::makeFormField(QStringLiteral("Nombre del Proveedor *"), QStringLiteral("chequeTransferName"), dialog);
    parts.body->addWidget(name.container);
    QPushButton* cancel = app::ui::dialogButton(parts, QStringLiteral("Cancelar"), QStringLiteral("chequeTransferCancel"));
    QPushButton* confirm =
        app::ui::primaryButton(parts, QStringLiteral("Confirmar Entrega"), QStringLiteral("chequeTransferConfirm"));
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    // The stored write uses the tab itself, so this pointer has to be tested before calling it.
    QPointer<ChequesTab> self(this);
    connect(confirm, &QPushButton::clicked, dialog, [self, dialog, edit = name.edit, write] {
        const QString supplier = edit->text().trimmed();
        // A blank name closes the dialog and leaves the cheque in its present state. The same exit
        // is taken when the tab no longer exists.
        if (supplier.isEmpty() || !self) {
            dialog->reject();
            return;
        }
        // After a failed write the dialog stays open with the name still in it.
        if (write(supplier, dialog)) dialog->accept();
    });
    dialog->open();
}

// Number and bank go into the question so the user can tell the cheque apart; the deletion itself
// needs just the copied id.
void ChequesTab::confirmDeleteCheque(const data::CheckRecord& cheque) {
    const int64_t id = cheque.id;
    confirmDeletion(QStringLiteral("chequeDelete"), QStringLiteral("Eliminar Cheque"),
                    QStringLiteral("¿Deseas eliminar el cheque N° ") + cheque.checkNumber + QStringLiteral(" del ") +
                        cheque.bank + QStringLiteral("?"),
                    [this, id] { scope_.get<data::FinanceProviders>().repository().deleteCheque(id); },
                    [this] { refreshAll(); });
}

// ------------------------------------------------------------------ payables

SupplierPayablesTab::SupplierPayablesTab(state::AppScope& scope, QWidget* parent) : TrackingTab(scope, parent) {
    setObjectName(QStringLiteral("payablesTab"));
    // The rows are drawn in the order this provider gives them, without a filter, so the header's
    // total and the cards cover the same suppliers.
    watch(&scope_.get<data::FinanceProviders>().suppliersWithBalance);
}

namespace {

// Gives the badge its letter: "lopez" becomes "L", and a record without a name falls back to the
// letter of its kind.
QString initialOf(const QString& name, const QString& fallback) {
    return name.isEmpty() ? fallback : name.left(1).toUpper();
}

// A counterparty card: badge, name and detail lines, the balance and buttons.
QFrame* balanceCard(const QString& objectName, const QString& letter, const QColor& tone, const QString& name,
                    const QStringList& lines, const QString& caption, double balance,
                    const std::vector<QPushButton*>& buttons, bool isWide) {
    // Filled in by card() with the column inside the frame. It must be passed in before anything
    // can be added below.
    QVBoxLayout* col = nullptr;
    QFrame* frame = card(nullptr, &col, objectName);
    auto* row = new QHBoxLayout;
    // The narrow card uses a smaller circle, which leaves more width for the name.
    QLabel* avatar = circleLetter(letter, tone, isWide ? 44 : 38);
    avatar->setObjectName(objectName + QStringLiteral("Badge"));
    row->addWidget(avatar, 0, Qt::AlignTop);
    auto* middle = new QVBoxLayout;
    middle->setSpacing(2);
    middle->addWidget(text(name, {}, isWide ? 15 : 13, true, objectName + QStringLiteral("Name")));
    for (const QString& line : lines) {
        QLabel* l = text(line, kGrey, 12, false, objectName + QStringLiteral("Line"));
        // Limits a long detail to two lines on narrow cards. A line spacing of 16 gives 34 pixels,
        // and text beyond that is cut off.
        if (!isWide) l->setMaximumHeight(l->fontMetrics().lineSpacing() * 2 + 2);
        middle->addWidget(l);
    }
    // Holds the name and details at the top when the balance column is the taller one.
    middle->addStretch(1);
    row->addLayout(middle, 1);
    auto* right = new QVBoxLayout;
    QLabel* cap = text(caption, kGrey, 11, true);
    cap->setAlignment(Qt::AlignRight);
    right->addWidget(cap);
    // Orange is the tone of the receivables and turns the figure red; the payables pass purple and
    // get purple.
    QLabel* amount = text(formatMoney(balance), tone == kOrange ? kRed : kPurple, 17, true,
                          objectName + QStringLiteral("Balance"));
    amount->setAlignment(Qt::AlignRight);
    amount->setWordWrap(false);
    right->addWidget(amount);
    // On wide cards the buttons stand under the balance in the order given, first one on top.
    if (isWide)
        for (QPushButton* b : buttons) right->addWidget(b, 0, Qt::AlignRight);
    row->addLayout(right);
    col->addLayout(row);
    if (!isWide && !buttons.empty()) {
        auto* line = new QHBoxLayout;
        line->addStretch(1);
        // Walks backwards so the first button lands at the right edge. For a collect button
        // followed by a reminder button, the reminder stands left and collect right.
        for (auto it = buttons.rbegin(); it != buttons.rend(); ++it) line->addWidget(*it);
        col->addLayout(line);
    }
    return frame;
}

}  // namespace

// Shows the total owed and a card per supplier. Unlike the tabs with chips, it has no filter, so
// what the provider returns is what is drawn.
void SupplierPayablesTab::build(QVBoxLayout* column) {
    const auto& value = scope_.get<data::FinanceProviders>().suppliersWithBalance.value();
    if (value.isLoading()) {
        column->addWidget(spinner(), 1, Qt::AlignCenter);
        return;
    }
    if (value.hasError()) {
        column->addWidget(errorText(value.error), 1);
        return;
    }
    const auto& suppliers = *value.data;
    double total = 0;
    // The suppliers' balances are added as they stand, so a negative one would lower the total.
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
        // A card has from none to two detail lines: phone first, then the document number, each
        // left out when empty.
        if (!phone.isEmpty()) lines << QStringLiteral("📞 ") + phone;
        if (!s.documentNumber.isEmpty())
            lines << (isWide ? QStringLiteral("CUIT / Doc: ") : QStringLiteral("CUIT: ")) + s.documentNumber;
        std::vector<QPushButton*> buttons;
        if (manage) {
            QPushButton* pay = filledButton(QStringLiteral("Registrar Pago"), kPurple, QStringLiteral("payablePay"));
            // The supplier is copied with the balance on the card, and that is the balance the
            // payment dialog will offer.
            connect(pay, &QPushButton::clicked, this, [this, s] { showSupplierPaymentDialog(s); });
            buttons.push_back(pay);
        }
        // "P" is the letter for a supplier without a name.
        list->addWidget(balanceCard(QStringLiteral("payableCard"), initialOf(s.name, QStringLiteral("P")), kPurple,
                                    s.name, lines, isWide ? QStringLiteral("SALDO A PAGAR:") : QStringLiteral("A PAGAR:"),
                                    s.balance, buttons, isWide));
    }
    if (suppliers.empty())
        list->addWidget(emptyText(QStringLiteral("No hay saldos pendientes con proveedores"),
                                  QStringLiteral("payablesEmpty")));
    list->addStretch(1);
}

// Takes a payment of up to the whole balance. The typed amount goes through payableAmount(), is
// stored by the repository, and only then does the dialog close and the tab refresh.
void SupplierPayablesTab::showSupplierPaymentDialog(const data::Supplier& supplier) {
    if (!mayManage()) return;
    app::ui::DialogParts parts = app::ui::makeDialog(this, QStringLiteral("supplierPaymentDialog"),
                                                     QStringLiteral("Pago a Proveedor: ") + supplier.name, 420);
    QDialog* dialog = parts.dialog;
    parts.body->addWidget(text(QStringLiteral("Saldo a Pagar: ") + formatMoney(supplier.balance), kPurple, 15, true,
                               QStringLiteral("supplierPaymentBalance")));
    app::ui::FormField amount = app::ui::makeFormField(QStringLiteral("Monto a Pagar ($)"),
                                                       QStringLiteral("supplierPaymentAmount"), dialog);
    // Starts at the full balance, so the usual case needs no typing and a part payment means
    // lowering the figure.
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
    // The id, name and balance are copied because the supplier belongs to a button's handler, and
    // a rebuild may remove that button while the dialog is open.
    const int64_t id = supplier.id;
    const QString name = supplier.name;
    const double balance = supplier.balance;
    connect(pay, &QPushButton::clicked, dialog, [=, this, a = amount.edit, n = note.edit] {
        if (!mayManage()) return;
        // Checked against the balance from when the dialog opened. With 900 owed, a typed 250 goes
        // on and 950 is refused with a message, leaving the dialog open. The label is passed so a
        // refusal can name the field.
        const auto value = payableAmount(dialog, QStringLiteral("Monto a Pagar ($)"), a->text(), balance);
        if (!value) return;
        const QString noteText = n->text().trimmed();
        try {
            // The order of arguments is id, note, amount, balance, which differs from the client's
            // counterpart. Amount and balance are both plain numbers, so swapping them would still
            // compile.
            scope_.get<data::FinanceProviders>().repository().paySupplierBalance(
                id, noteText.isEmpty() ? std::nullopt : std::optional<QString>(noteText), *value, balance);
        } catch (const std::exception& e) {
            showWriteError(dialog, e);
            return;
        }
        // Past the try, so it runs only for a stored payment. The tab is tested next because the
        // message and the refresh belong to it.
        dialog->accept();
        if (!self) return;
        refreshAll();
        app::ui::showSnackBar(this,
                              QStringLiteral("Pago de ") + formatMoney(*value) + QStringLiteral(" registrado para ") + name,
                              kPurple);
    });
    dialog->open();
}

// ------------------------------------------------------------------ receivables

QString reminderNumber(const QString& phone) { return documents::whatsAppDigits(phone); }

// A first draft that sendBalanceReminder() puts in an editable box. The amount is the balance the
// client's card was built with.
QString reminderMessage(const data::Client& client) {
    return QStringLiteral("Hola ") + client.name +
           QStringLiteral("! Le escribimos de nuestro comercio para recordarle que mantiene un saldo pendiente de ") +
           formatMoney(client.balance) +
           QStringLiteral(". Quedamos a su disposición para coordinar el pago. Muchas gracias!");
}

// Finds a debtor by part of the name or of the phone. Both sides are folded for the name, while
// the phone is compared as stored, so its spacing and signs count.
bool debtorMatches(const data::Client& client, const QString& search) {
    // With nothing typed the whole list is shown, and no folding is done.
    if (search.isEmpty()) return true;
    const QString folded = foldForSearch(search);
    return foldForSearch(client.name).contains(folded) || client.phone.value_or(QString()).contains(folded);
}

// Nothing is loaded into search_ or list_ here; build() creates both and replaces them on later
// runs.
ClientReceivablesTab::ClientReceivablesTab(state::AppScope& scope, QWidget* parent) : TrackingTab(scope, parent) {
    setObjectName(QStringLiteral("receivablesTab"));
    watch(&scope_.get<data::FinanceProviders>().clientsWithBalance);
}

// Lays out the header and the search box once and leaves the cards to fillList(), so typing can
// refresh the cards without rebuilding the rest.
void ClientReceivablesTab::build(QVBoxLayout* column) {
    // Both pointers belong to the previous build. They are cleared before the early returns, or a
    // reload would leave them pointing at widgets that are no longer in use.
    search_ = nullptr;
    list_ = nullptr;
    const auto& value = scope_.get<data::FinanceProviders>().clientsWithBalance.value();
    if (value.isLoading()) {
        column->addWidget(spinner(), 1, Qt::AlignCenter);
        return;
    }
    if (value.hasError()) {
        column->addWidget(errorText(value.error), 1);
        return;
    }
    const auto& clients = *value.data;
    double total = 0;
    // Covers the whole list of debtors, so the header does not change as the user searches.
    for (const auto& c : clients) total += c.balance;
    column->addWidget(headerBand(QStringLiteral("people"), QStringLiteral("TOTAL SALDO EN CALLE (A COBRAR)"),
                                 formatMoney(total),
                                 QString::number(clients.size()) + QStringLiteral(" Clientes Deudores"), kOrange,
                                 QStringLiteral("receivables")));
    search_ = new QLineEdit;
    search_->setObjectName(QStringLiteral("receivablesSearch"));
    search_->setPlaceholderText(QStringLiteral("Buscar cliente deudor por nombre o teléfono..."));
    app::ui::addLeadingIcon(search_, QStringLiteral("search"));
    // The saved text is restored before the signal is connected. In the other order this line
    // would call the handler while the list does not exist yet.
    search_->setText(filters().debtorSearchText);
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& t) {
        // Stored on each change, so the search survives a rebuild. Refilling only the list leaves
        // the box alone, and the cursor stays where the user is typing.
        filters().debtorSearchText = t;
        fillList();
    });
    column->addWidget(search_);
    list_ = scrollingList(column, QStringLiteral("receivablesList"));
    // The first fill uses the restored search text, not an empty one.
    fillList();
}

// Empties the list and draws the clients that match the stored search. Both build() and the search
// box call it, so it reads the provider, the filter and the rights afresh instead of taking them
// as arguments.
void ClientReceivablesTab::fillList() {
    // There is no list while the data is loading or has failed.
    if (!list_) return;
    // Taking an item out of a layout deletes neither the item nor its widget, so both are released
    // here. The closing stretch has no widget, hence the test.
    while (QLayoutItem* item = list_->takeAt(0)) {
        // Deferred to the event loop, so a card that is still handling an event is not destroyed
        // under it.
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    const auto& value = scope_.get<data::FinanceProviders>().clientsWithBalance.value();
    // The provider may have gone back to loading since build() ran, and then there is nothing to
    // dereference.
    if (!value.hasData()) return;
    const QString search = filters().debtorSearchText;
    const bool isWide = wide();
    // Asked once for each fill. It names both rights, while the other tabs settle for mayManage().
    const bool collect = allowed({kManage, kCredit});
    int shown = 0;
    for (const data::Client& c : *value.data) {
        if (!debtorMatches(c, search)) continue;
        ++shown;
        QStringList lines;
        const QString phone = c.phone.value_or(QString());
        const QString address = c.address.value_or(QString());
        // Lines for a missing phone or address are left out, so a card may have none of the two.
        if (!phone.isEmpty()) lines << (isWide ? QStringLiteral("📞 Tel: ") : QStringLiteral("📞 ")) + phone;
        if (!address.isEmpty()) lines << QStringLiteral("📍 ") + address;
        std::vector<QPushButton*> buttons;
        if (collect) {
            QPushButton* b = filledButton(QStringLiteral("Cobrar"), kGreen, QStringLiteral("receivableCollect"));
            // The client is copied, since the list that `c` refers to may be replaced while the
            // button is still on screen.
            connect(b, &QPushButton::clicked, this, [this, c] { showClientCollectionDialog(c); });
            buttons.push_back(b);
        }
        // The reminder depends on a phone being recorded and not on the right to collect, because
        // it writes nothing to the accounts.
        if (!phone.isEmpty()) {
            QPushButton* b = outlinedButton(QStringLiteral("WhatsApp"), kGreen, QStringLiteral("receivableWhatsApp"),
                                            QStringLiteral("chat"));
            connect(b, &QPushButton::clicked, this, [this, c] { sendBalanceReminder(c); });
            // Added after the collect button, so on a narrow card, which reverses the order,
            // collecting stays at the right edge.
            buttons.push_back(b);
        }
        list_->addWidget(balanceCard(QStringLiteral("receivableCard"), initialOf(c.name, QStringLiteral("C")), kOrange,
                                     c.name, lines,
                                     isWide ? QStringLiteral("SALDO DEUDOR:") : QStringLiteral("A COBRAR:"), c.balance,
                                     buttons, isWide));
    }
    // The same text serves an empty list and a search without a match.
    if (shown == 0)
        list_->addWidget(emptyText(QStringLiteral("No hay clientes con saldo pendiente de pago"),
                                   QStringLiteral("receivablesEmpty")));
    list_->addStretch(1);
}

// The client's side of the supplier payment: the same reading and checking of the amount, but with
// its own rights, its own repository call and the id of this terminal.
void ClientReceivablesTab::showClientCollectionDialog(const data::Client& client) {
    if (!allowed({kManage, kCredit})) return;
    app::ui::DialogParts parts = app::ui::makeDialog(this, QStringLiteral("clientCollectionDialog"),
                                                     QStringLiteral("Registrar Cobro: ") + client.name, 420);
    QDialog* dialog = parts.dialog;
    parts.body->addWidget(text(QStringLiteral("Saldo Deudor Total: ") + formatMoney(client.balance), kRed, 15, true,
                               QStringLiteral("clientCollectionBalance")));
    app::ui::FormField amount = app::ui::makeFormField(QStringLiteral("Monto a Cobrar ($)"),
                                                       QStringLiteral("clientCollectionAmount"), dialog);
    // Offers the whole debt as the amount, so a full collection needs just the save button.
    amount.edit->setText(formatAmount(client.balance));
    amount.edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    app::ui::makeMoneyField(amount.edit);
    parts.body->addWidget(amount.container);
    app::ui::FormField note = app::ui::makeFormField(QStringLiteral("Nota u Observación (Opcional)"),
                                                     QStringLiteral("clientCollectionNote"), dialog);
    parts.body->addWidget(note.container);
    QPushButton* cancel =
        app::ui::dialogButton(parts, QStringLiteral("Cancelar"), QStringLiteral("clientCollectionCancel"));
    QPushButton* save = app::ui::primaryButton(parts, QStringLiteral("Registrar Cobro"),
                                               QStringLiteral("clientCollectionSave"), {}, kGreen);
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QPointer<ClientReceivablesTab> self(this);
    // Copied so that the save handler does not depend on the card's copy of the client, which may
    // be gone by then.
    const int64_t id = client.id;
    const QString name = client.name;
    const double balance = client.balance;
    connect(save, &QPushButton::clicked, dialog, [=, this, a = amount.edit, n = note.edit] {
        // Repeats the test made on opening, with the same pair of rights. If they are gone,
        // nothing is written and the dialog stays.
        if (!allowed({kManage, kCredit})) return;
        // With a debt of 800, a typed 300 is collected as 300; a blank field does nothing, and 801
        // is refused with a message.
        const auto value = payableAmount(dialog, QStringLiteral("Monto a Cobrar ($)"), a->text(), balance);
        if (!value) return;
        const QString noteText = n->text().trimmed();
        try {
            // Here the amount comes before the note, the reverse of the supplier's call, and the
            // terminal's id closes the list. The balance passed is the one the dialog was opened
            // with.
            scope_.get<data::FinanceProviders>().repository().collectClientBalance(
                id, *value, noteText.isEmpty() ? std::nullopt : std::optional<QString>(noteText), balance,
                sync::thisTerminal().id);
        } catch (const std::exception& e) {
            showWriteError(dialog, e);
            return;
        }
        dialog->accept();
        if (!self) return;
        // Runs after the collection is stored and the tab is known to exist, so the debtor's new
        // balance reaches the list and the header.
        refreshAll();
        app::ui::showSnackBar(this,
                              QStringLiteral("Cobro de ") + formatMoney(*value) + QStringLiteral(" registrado para ") + name,
                              app::ui::SnackKind::success);
    });
    dialog->open();
}

// Prepares a reminder and hands it to WhatsApp through a link. It stores nothing and asks for no
// right, and both the number and the text can be changed before the link is opened.
void ClientReceivablesTab::sendBalanceReminder(const data::Client& client) {
    app::ui::DialogParts parts =
        app::ui::makeDialog(this, QStringLiteral("reminderDialog"), QStringLiteral("Enviar Recordatorio por WhatsApp"),
                            480, QStringLiteral("chat"), kGreen);
    QDialog* dialog = parts.dialog;
    app::ui::FormField number = app::ui::makeFormField(QStringLiteral("Número de WhatsApp (ej: 5491122334455)"),
                                                       QStringLiteral("reminderNumber"), dialog);
    // Shows the phone already in the form the link needs, so the user can correct it. A missing
    // phone is passed on as an empty text.
    number.edit->setText(reminderNumber(client.phone.value_or(QString())));
    number.edit->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    app::ui::addLeadingIcon(number.edit, QStringLiteral("phone"));
    parts.body->addWidget(number.container);
    parts.body->addWidget(text(QStringLiteral("Mensaje a enviar:"), {}, 13, true));
    auto* message = new QPlainTextEdit(dialog);
    message->setObjectName(QStringLiteral("reminderMessage"));
    // Plain text, so the message is taken back exactly as the user sees it, without markup.
    message->setPlainText(reminderMessage(client));
    message->setFixedHeight(140);
    app::ui::setOwnStyleSheet(message, QStringLiteral("SELF{background:rgba(37,211,102,18);border:1px solid "
                                                      "rgba(37,211,102,120);border-radius:10px;padding:6px;}"));
    parts.body->addWidget(message);
    QPushButton* cancel = app::ui::dialogButton(parts, QStringLiteral("Cancelar"), QStringLiteral("reminderCancel"));
    QPushButton* open = app::ui::primaryButton(parts, QStringLiteral("Abrir en WhatsApp"), QStringLiteral("reminderOpen"),
                                               QStringLiteral("send"), kWhatsApp);
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QPointer<ClientReceivablesTab> self(this);
    connect(open, &QPushButton::clicked, dialog, [self, dialog, edit = number.edit, message] {
        // Read at the click, so the user's edits go out and not the draft.
        const QString text = message->toPlainText();
        // The number is converted again because it may have been edited. Strict mode makes a
        // malformed address invalid instead of letting QUrl repair it into a different one.
        const QUrl link(documents::whatsAppLink(reminderNumber(edit->text()), text), QUrl::StrictMode);
        if (!system::openExternalUrl(link)) {
            // When the link cannot be opened, the text goes to the clipboard, so the user can
            // paste it into a chat by hand.
            QGuiApplication::clipboard()->setText(text);
            app::ui::showSnackBar(dialog, QStringLiteral("Copiado al portapapeles"));
        }
        // The dialog closes whether the link opened or the text was copied.
        dialog->accept();
    });
    dialog->open();
}

}  // namespace bk::clients::ui
