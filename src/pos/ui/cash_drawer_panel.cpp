/*
 * Shows the cash in the drawer on a title bar chip and runs the dialogs behind it. The chip
 * follows the register and shift summary providers; a click opens the drawer breakdown when a
 * register is open and the opening form when none is. From the breakdown the cashier goes on to
 * the register page or to the withdrawal and expense form. Both forms write through the service of
 * the current register provider, then invalidate providers so that what depends on them is read
 * again. Dialogs are opened without blocking, so their handlers run after the function that built
 * them has returned or suspended.
 */
#include "pos/ui/cash_drawer_panel.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

#include "app/layout.h"
#include "app/session.h"
#include "app/ui/dialog_frame.h"
#include "app/ui/form_field.h"
#include "app/ui/icons.h"
#include "app/ui/number_fields.h"
#include "app/ui/snack_bar.h"
#include "app/ui/theme_style.h"
#include "app/ui/plain_text.h"
#include "cash/cash_register_service.h"
#include "cash/ui/cash_register_screen.h"
#include "documents/ui/dialog_support.h"
#include "platform/core/money.h"
#include "platform/core/numbers.h"
#include "platform/state/providers.h"
#include "pos/ui/pos_screen.h"

namespace bk::pos::ui {

namespace {

// The chosen text itself is passed to the service as the category of the withdrawal, so rewording
// an entry changes what gets recorded. The first entry is the initial selection, which means the
// list must not be empty.
const QStringList kWithdrawalReasons = {
    QStringLiteral("Retiro de Recaudación / Dueño"), QStringLiteral("Depósito a Banco / Caja Fuerte"),
    QStringLiteral("Retiro Personal"), QStringLiteral("Cambio / Sencillo"),
    QStringLiteral("Otro Retiro de Efectivo")};
// Used like the withdrawal reasons, but for expenses: the text is the recorded category and the
// first entry is preselected.
const QStringList kExpenseCategories = {
    QStringLiteral("Fletes / Logística"), QStringLiteral("Insumos / Limpieza"),
    QStringLiteral("Servicios (Luz/Gas/Agua)"), QStringLiteral("Alquiler"),
    QStringLiteral("Sueldos / Honorarios"), QStringLiteral("Mantenimiento"), QStringLiteral("Varios")};


// Gives nothing as long as the summary provider holds no data, so callers can tell totals that are
// not there yet from totals that are zero.
std::optional<cash::ShiftTotals> loadedTotals(cash::CashProviders& cash) {
    const auto& v = cash.cashShiftSummary.value();
    if (v.hasData()) return *v.data;
    return std::nullopt;
}

const QColor kDarkGreen(0x1B, 0x5E, 0x20);
const QColor kDeepOrange(0xE6, 0x4A, 0x19);

// Dialogs open over the window, never inside the title bar that holds the
// chip, whose colours would reach them.
QWidget* dialogParent(QWidget* from) { return from ? from->window() : nullptr; }

// A tinted line with a Material icon in front (the available cash, the note).
QFrame* tintedLine(const QString& icon, const QColor& iconColor, const QString& text, const QString& background,
                   const QString& name = {}) {
    // Built without a parent: the caller has to add the frame to a dialog layout, which then takes
    // it over.
    auto* frame = new QFrame;
    if (!name.isEmpty()) frame->setObjectName(name);
    app::ui::setOwnStyleSheet(frame, QStringLiteral("background: %1; border-radius: 8px;").arg(background));
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(8);
    auto* mark = new QLabel;
    mark->setPixmap(app::ui::materialPixmap(icon, iconColor, 20));
    row->addWidget(mark, 0, Qt::AlignTop);
    auto* label = app::ui::plainLabel(text);
    // The text gets its own object name derived from the frame's: "egressAvailable" yields
    // "egressAvailableText". An unnamed frame leaves its label unnamed too.
    label->setObjectName(name.isEmpty() ? QString() : name + QStringLiteral("Text"));
    label->setWordWrap(true);
    // The tint is light in every theme, so the text stays dark.
    app::ui::setOwnStyleSheet(label, QStringLiteral("color: #263238; background: transparent;"));
    row->addWidget(label, 1);
    return frame;
}

// A caption over a field, as the form fields of the other dialogs have.
QLabel* caption(const QString& text) {
    auto* l = app::ui::plainLabel(text);
    app::ui::setOwnStyleSheet(l, QStringLiteral("font-size: 13px; font-weight: 500;"));
    return l;
}

QLabel* label(const QString& text, const QString& name = {}) {
    auto* l = app::ui::plainLabel(text);
    if (!name.isEmpty()) l->setObjectName(name);
    l->setWordWrap(true);
    return l;
}

}  // namespace

// Prefers the expected cash of the shift totals and falls back to the opening float, or to zero
// without a register. The key is tested with contains, so an expected cash of exactly zero is
// still used: with a float of 5000 and an expected cash of 0 the result is 0, while missing totals
// give 5000.
Money drawerTotal(const std::optional<data::CashRegister>& reg, const std::optional<cash::ShiftTotals>& totals) {
    if (totals && totals->contains(cash::keys::expectedCash)) return totals->value(cash::keys::expectedCash);
    return Money::fromAmount(reg ? reg->initialAmount : 0);
}

// Subscribes to both providers because the label combines them: the register says whether a shift
// is open, the summary supplies its amounts. The two may change at different times, and either
// change redraws the whole chip.
CashDrawerChip::CashDrawerChip(state::AppScope& scope, QWidget* parent) : QPushButton(parent), scope_(scope) {
    setObjectName(QStringLiteral("cashDrawerChip"));
    setCursor(Qt::PointingHandCursor);
    setIconSize(QSize(18, 18));
    auto& cash = scope_.get<cash::CashProviders>();
    connect(&cash.currentCashRegister, &state::Provider::changed, this, &CashDrawerChip::refresh);
    connect(&cash.cashShiftSummary, &state::Provider::changed, this, &CashDrawerChip::refresh);
    // Providers are read at the moment of the click, so the dialog gets the current register and
    // totals rather than those of the last redraw.
    connect(this, &QPushButton::clicked, this, [this] {
        auto& c = scope_.get<cash::CashProviders>();
        const auto& state = c.currentCashRegister.value();
        if (!state.hasData()) return;
        // Two levels are tested in turn: hasData tells whether the register state is known, and
        // the optional inside tells whether a register is open. A known but empty optional leads
        // to the opening form.
        if (*state.data) {
            const auto totals = loadedTotals(c);
            // Without loaded totals the dialog gets an empty set for its rows, while the headline
            // amount falls back to the opening float through drawerTotal.
            showCashDrawerDialog(scope_, dialogParent(this), **state.data, totals.value_or(cash::ShiftTotals()),
                                 drawerTotal(*state.data, totals));
        } else {
            // The dialog is a coroutine that ends when the user answers. The chip is the context
            // of the connection, so the callback is dropped if the chip is destroyed first; the
            // answer itself is not used.
            QCoro::connect(showOpenRegisterDialog(scope_, dialogParent(this)), this, [](bool) {});
        }
    });
    // The signals report only later changes, so the first state has to be drawn by hand.
    refresh();
}

// Picks one of three looks: hidden while the register state is unknown, green with the amount
// while a register is open, orange when none is. Each visible branch sets text, tooltip, icon and
// style together, since the previous state may have left the other look behind.
void CashDrawerChip::refresh() {
    auto& cash = scope_.get<cash::CashProviders>();
    const auto& state = cash.currentCashRegister.value();
    if (!state.hasData()) {
        // Hidden rather than shown as closed, because without data it is not known whether a
        // register is open.
        setVisible(false);
        return;
    }
    setVisible(true);
    if (const auto& reg = *state.data) {
        const auto totals = loadedTotals(cash);
        const Money total = drawerTotal(reg, totals);
        // Until the summary has loaded, cash sales read as zero and the total is the float. With a
        // float of 1000 the chip first shows 1000 and 0 in sales; the summary's change signal then
        // brings the real figures.
        const Money cashSales = totals ? totals->value(cash::keys::cash) : Money();
        setText(QStringLiteral("Gaveta: ") + formatMoney(total));
        setToolTip(app::ui::plainToolTip(QStringLiteral("Fondo: ") + formatMoney(reg->initialAmount) +
                                         QStringLiteral(" | Ventas Ef.: ") + formatMoney(cashSales) +
                                         QStringLiteral(" | Gaveta: ") + formatMoney(total) +
                                         QStringLiteral(" (Click para ver detalle)")));
        setIcon(app::ui::materialIcon(QStringLiteral("point_of_sale"), kDarkGreen, 18));
        app::ui::setOwnStyleSheet(this, QStringLiteral("SELF { color: #1B5E20; background: #E8F5E9; border: 1px solid #43A047;"
                                                       " border-radius: 12px; padding: 4px 14px; font-weight: bold; }"
                                                       "SELF:hover { background: #C8E6C9; }"));
    } else {
        setText(QStringLiteral("Caja Cerrada"));
        setToolTip(QStringLiteral("Click para abrir caja"));
        setIcon(app::ui::materialIcon(QStringLiteral("lock_clock"), QColor(0xE6, 0x51, 0x00), 18));
        app::ui::setOwnStyleSheet(this, QStringLiteral("SELF { color: #E65100; background: #FFF3E0; border: 1px solid #FB8C00;"
                                                       " border-radius: 12px; padding: 4px 14px; font-weight: bold; }"
                                                       "SELF:hover { background: #FFE0B2; }"));
    }
}

// Shows a snapshot: the amounts come from the caller and are not updated while the dialog is open.
// The headline total is displayed as given, not summed from the rows, so a new row here does not
// change it. The scope is captured by reference in the button handlers and has to outlive the
// dialog.
void showCashDrawerDialog(state::AppScope& scope, QWidget* parent, const data::CashRegister& reg,
                          const cash::ShiftTotals& totals, Money total) {
    auto parts = app::ui::makeDialog(parent, QStringLiteral("cashDrawerDialog"),
                                     QStringLiteral("Gaveta de Efectivo - ") + reg.openedBy, 440,
                                     QStringLiteral("point_of_sale"), kDarkGreen);
    QDialog* dialog = parts.dialog;
    QVBoxLayout* layout = parts.body;
    layout->setSpacing(8);

    auto* box = new QFrame;
    box->setObjectName(QStringLiteral("drawerTotalBox"));
    app::ui::setOwnStyleSheet(box, QStringLiteral("background: #E8F5E9; border: 1px solid #A5D6A7; border-radius: 10px;"));
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(14, 10, 14, 10);
    boxLayout->setSpacing(2);
    auto* heading = label(QStringLiteral("TOTAL ESPERADO EN GAVETA"));
    app::ui::setOwnStyleSheet(heading, QStringLiteral("font-size: 12px; font-weight: bold; color: #2E7D32;"));
    heading->setAlignment(Qt::AlignCenter);
    boxLayout->addWidget(heading);
    auto* totalLabel = label(formatMoney(total), QStringLiteral("drawerTotal"));
    totalLabel->setAlignment(Qt::AlignCenter);
    app::ui::setOwnStyleSheet(totalLabel, QStringLiteral("font-size: 32px; font-weight: bold; color: #1B5E20;"));
    boxLayout->addWidget(totalLabel);
    layout->addWidget(box);
    layout->addSpacing(4);

    // Adds one caption and amount row with a thin divider under it. It captures by reference, so
    // it may only be called while this function is running, unlike the button handlers below. An
    // empty colour leaves the amount in the default text colour.
    auto line = [&](const QString& text, const QString& amount, const QString& colour) {
        auto* row = new QHBoxLayout;
        row->addWidget(label(text), 1);
        auto* a = app::ui::plainLabel(amount);
        app::ui::setOwnStyleSheet(a, QStringLiteral("font-weight: bold; font-size: 14px;") +
                                         (colour.isEmpty() ? QString() : QStringLiteral(" color: %1;").arg(colour)));
        row->addWidget(a);
        layout->addLayout(row);
        auto* divider = new QFrame;
        divider->setFixedHeight(1);
        app::ui::setOwnStyleSheet(divider, QStringLiteral("background: palette(mid); border: none;"));
        layout->addWidget(divider);
    };
    // Puts a plus before zero and positive amounts; a negative one gets no plus, as the two signs
    // would contradict each other.
    auto plus = [](Money v) { return (v.isNegative() ? QString() : QStringLiteral("+")) + formatMoney(v); };
    // Drops the sign, so money that left the drawer is shown as a plain amount and told apart by
    // caption and colour.
    auto unsignedMoney = [](Money v) { return formatMoney(v.abs()); };
    line(QStringLiteral("Fondo Inicial de Caja"), unsignedMoney(Money::fromAmount(reg.initialAmount)), {});
    // The float and the cash sales are listed even at zero; the four rows after them appear only
    // for amounts above zero.
    line(QStringLiteral("Ventas en Efectivo del Turno"), plus(totals.value(cash::keys::cash)), {});
    if (const Money v = totals.value(cash::keys::clientPayments); v > Money())
        line(QStringLiteral("Cobranzas Cta. Cte. (Efectivo)"), plus(v), {});
    if (const Money v = totals.value(cash::keys::drawerExpenses); v > Money())
        line(QStringLiteral("Gastos Operativos Pagados"), unsignedMoney(v), QStringLiteral("#c62828"));
    if (const Money v = totals.value(cash::keys::drawerWithdrawals); v > Money())
        line(QStringLiteral("Retiros de Efectivo"), unsignedMoney(v), QStringLiteral("#e64a19"));
    if (const Money v = totals.value(cash::keys::supplierPayments); v > Money())
        line(QStringLiteral("Pagos a Proveedores"), unsignedMoney(v), QStringLiteral("#6d4c41"));

    auto* manage = app::ui::dialogButton(parts, QStringLiteral("Gestión de Caja"), QStringLiteral("drawerManage"));
    manage->setIcon(app::ui::materialIcon(QStringLiteral("point_of_sale"), app::ui::appliedTheme().scheme.primary, 18));
    auto* close = app::ui::dialogButton(parts, QStringLiteral("Cerrar"), QStringLiteral("drawerClose"));
    auto* egress = app::ui::primaryButton(parts, QStringLiteral("Retiro / Gasto"), QStringLiteral("drawerEgress"),
                                          QStringLiteral("outbox"), app::ui::dangerColor());

    // Nothing to confirm here: Enter closes it, never opens another window.
    app::ui::confirmWithEnter(close);
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
    // The parent may be destroyed before a button is pressed; the guarded pointer then turns null
    // instead of dangling.
    QPointer<QWidget> anchor(parent);
    QObject::connect(manage, &QPushButton::clicked, dialog, [dialog, &scope, anchor] {
        // The breakdown is closed first, so the register page does not open beneath a modal
        // dialog.
        dialog->reject();
        // Over the sale screen, which keeps its cart underneath.
        QWidget* host = anchor.data();
        while (host && !qobject_cast<PosScreen*>(host)) host = host->parentWidget();
        // Reached when neither the anchor nor one of its ancestors is a sale screen, as when the
        // anchor is already the top window. If the anchor is gone, host stays null and no page
        // opens.
        if (!host && anchor) host = anchor->window();
        if (host) cash::ui::openCashRegisterPage(scope, host);
    });
    // Register and total are captured by value, because the caller's objects behind the references
    // may be gone when the button is pressed. The total handed on is therefore the one this dialog
    // displayed.
    QObject::connect(egress, &QPushButton::clicked, dialog, [dialog, &scope, anchor, reg, total] {
        dialog->reject();
        showCashEgressDialog(scope, anchor.data(), reg, total);
    });
    dialog->open();
}

// One form serves two kinds of outgoing cash. The segment buttons choose the kind, rebuild adapts
// wording, list and colours to it, and the confirm handler checks the input and registers it. The
// available amount only feeds the notice line and the warning; it does not limit what can be
// confirmed.
void showCashEgressDialog(state::AppScope& scope, QWidget* parent, const data::CashRegister& reg,
                          Money available) {
    auto parts = app::ui::makeDialog(parent, QStringLiteral("cashEgressDialog"), QString(), 440,
                                     QStringLiteral("outbox"), kDeepOrange);
    QDialog* dialog = parts.dialog;
    QVBoxLayout* layout = parts.body;
    // The dialog is created with an empty title, since the wording depends on the kind and is set
    // by rebuild.
    QLabel* title = parts.title;
    title->setObjectName(QStringLiteral("egressTitle"));
    app::ui::setOwnStyleSheet(title, QStringLiteral("font-size: 20px; font-weight: bold;"));
    QLabel* titleIcon = parts.icon;
    layout->addWidget(tintedLine(QStringLiteral("point_of_sale"), kDarkGreen,
                                 QStringLiteral("Disponible en gaveta: ") + formatMoney(available), QStringLiteral("#E8F5E9"),
                                 QStringLiteral("egressAvailable")));

    // The two-way selector.
    auto* segments = new QFrame;
    segments->setObjectName(QStringLiteral("egressKinds"));
    const auto& scheme = app::ui::appliedTheme().scheme;
    app::ui::setOwnStyleSheet(segments, QStringLiteral(
        "SELF { border: 1px solid palette(dark); border-radius: 12px; background: transparent; }"
        "SELF QPushButton { background: transparent; color: palette(text); border-radius: 10px; padding: 6px 10px; }"
        "SELF QPushButton:checked { background: %1; color: %2; }").arg(scheme.secondaryContainer.name(),
                                                                    scheme.onSecondaryContainer.name()));
    auto* kindRow = new QHBoxLayout(segments);
    kindRow->setContentsMargins(2, 2, 2, 2);
    kindRow->setSpacing(2);
    auto* withdrawal = new QPushButton(QStringLiteral("Retiro"));
    withdrawal->setObjectName(QStringLiteral("egressWithdrawal"));
    withdrawal->setIcon(app::ui::materialIcon(QStringLiteral("outbox"), kDeepOrange, 18));
    auto* expense = new QPushButton(QStringLiteral("Gasto"));
    expense->setObjectName(QStringLiteral("egressExpense"));
    expense->setIcon(app::ui::materialIcon(QStringLiteral("receipt_long"), app::ui::dangerColor(), 18));
    // A button group is exclusive by default: checking one kind unchecks the other, so exactly one
    // is chosen and the code below only has to ask the withdrawal button.
    auto* kinds = new QButtonGroup(segments);
    for (QPushButton* b : {withdrawal, expense}) {
        b->setCheckable(true);
        b->setCursor(Qt::PointingHandCursor);
        kinds->addButton(b);
        kindRow->addWidget(b, 1);
    }
    // Checked before the toggled signal is connected, so this does not trigger a rebuild while the
    // remaining fields do not exist yet.
    withdrawal->setChecked(true);
    layout->addWidget(segments);

    auto* amountCaption = caption(QStringLiteral("Importe ($)"));
    layout->addWidget(amountCaption);
    auto* amount = new QLineEdit;
    app::ui::makeMoneyField(amount);
    amount->setObjectName(QStringLiteral("egressAmount"));
    amount->setMinimumHeight(40);
    amount->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    app::ui::addLeadingIcon(amount, QStringLiteral("attach_money"));
    layout->addWidget(amount);
    // The error line belongs to a refused confirmation, while the warning below it follows the
    // typing and blocks nothing.
    auto* amountError = label({}, QStringLiteral("egressAmountError"));
    app::ui::setOwnStyleSheet(amountError, QStringLiteral("color: #C62828;"));
    amountError->hide();
    layout->addWidget(amountError);
    auto* warning = label({}, QStringLiteral("egressWarning"));
    app::ui::setOwnStyleSheet(warning, QStringLiteral("color: #E64A19; font-weight: bold;"));
    warning->hide();
    layout->addWidget(warning);

    // Caption left empty here, like the one of the description, because rebuild writes it for the
    // chosen kind.
    auto* choiceLabel = caption({});
    layout->addWidget(choiceLabel);
    auto* choice = new QComboBox;
    choice->setObjectName(QStringLiteral("egressChoice"));
    choice->setMinimumHeight(40);
    layout->addWidget(choice);
    auto* descriptionLabel = caption({});
    layout->addWidget(descriptionLabel);
    auto* description = new QLineEdit;
    description->setObjectName(QStringLiteral("egressDescription"));
    description->setMinimumHeight(40);
    layout->addWidget(description);
    auto* descriptionError = label(QStringLiteral("Requerido"), QStringLiteral("egressDescriptionError"));
    app::ui::setOwnStyleSheet(descriptionError, QStringLiteral("color: #C62828;"));
    descriptionError->hide();
    layout->addWidget(descriptionError);

    auto* cancel = app::ui::dialogButton(parts, QStringLiteral("Cancelar"), QStringLiteral("egressCancel"));
    auto* confirm = app::ui::primaryButton(parts, QString(), QStringLiteral("egressConfirm"));
    confirm->setIcon(app::ui::materialIcon(QStringLiteral("check"), Qt::white, 18));
    // Enter in any field confirms the kind chosen; the segments never take it.
    app::ui::confirmWithEnter(confirm);

    // Both choices are kept so switching kinds keeps each selection.
    auto chosenReason = std::make_shared<QString>(kWithdrawalReasons.first());
    auto chosenCategory = std::make_shared<QString>(kExpenseCategories.first());
    // Blank or unreadable text counts as zero here, so a half-typed amount raises no warning.
    // Refusing bad text is left to the confirm handler.
    auto typedAmount = [amount] { return tryParseAmount(amount->text()).value_or(0.0); };
    // Brings every part that depends on the kind or the amount up to date. It runs once at the
    // start, on each change of kind and on each edit of the amount, so it must not lose what the
    // user has chosen or typed.
    auto rebuild = [=] {
        const bool isWithdrawal = withdrawal->isChecked();
        title->setText(isWithdrawal ? QStringLiteral("Retiro de Dinero de Gaveta")
                                    : QStringLiteral("Pagar Gasto con Dinero de Caja"));
        choiceLabel->setText(isWithdrawal ? QStringLiteral("Motivo *") : QStringLiteral("Categoría *"));
        {
            // Refilling the list changes the current text, which would reach the handler that
            // stores the selection. With "Alquiler" chosen, addItems would first select "Fletes /
            // Logística" and store it, and the next line would restore the wrong entry. As rebuild
            // also runs while the amount is typed, each keystroke would reset the choice.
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
        app::ui::paintButton(confirm, isWithdrawal ? kDeepOrange : app::ui::dangerColor());
        titleIcon->setPixmap(isWithdrawal ? app::ui::materialPixmap(QStringLiteral("outbox"), kDeepOrange, 26)
                                          : app::ui::materialPixmap(QStringLiteral("receipt_long"),
                                                                    app::ui::dangerColor(), 26));
        const Money typed = Money::fromAmount(typedAmount());
        // Warns only above the available cash, and only if there is some: with 1000 available,
        // 1200 warns and 1000 does not; with 0 available, no amount warns.
        warning->setVisible(typed > available && available > Money());
        warning->setText(QStringLiteral("⚠️ Atención: supera el efectivo disponible en gaveta (") +
                         formatMoney(available) + QStringLiteral(")."));
        // A withdrawal needs no description, so an error left from an expense attempt is cleared
        // on switching. Going the other way shows nothing until the next confirmation.
        if (isWithdrawal) descriptionError->hide();
    };
    // One button is enough to watch: in the exclusive pair this signal fires both when the
    // withdrawal is checked and when the expense takes over.
    QObject::connect(withdrawal, &QPushButton::toggled, dialog, rebuild);
    QObject::connect(amount, &QLineEdit::textChanged, dialog, rebuild);
    QObject::connect(choice, &QComboBox::currentTextChanged, dialog, [=](const QString& text) {
        // An empty text is no list entry, so it must not replace the stored choice. The assignment
        // below goes to the string of the active kind and leaves the other kind's choice alone.
        if (text.isEmpty()) return;
        (withdrawal->isChecked() ? *chosenReason : *chosenCategory) = text;
    });
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    // The default copy capture also copies the register behind the reference parameter, which is
    // needed because the click comes after the function has returned. Only the scope stays a
    // reference.
    QObject::connect(confirm, &QPushButton::clicked, dialog, [=, &scope] {
        // submitCashEgress
        const bool isWithdrawal = withdrawal->isChecked();
        const FieldNumber typed = readAmountField(QStringLiteral("Importe ($)"), amount->text());
        const double value = typed.value.value_or(0.0);
        // An amount is accepted only if it was read and lies above zero, so blank text and 0 are
        // both refused.
        const bool amountValid = typed.value && value > 0;
        // A message from reading the field takes precedence; the general one covers input that was
        // read without an error but gives no positive amount, such as 0.
        amountError->setText(typed.error.isEmpty() ? QStringLiteral("Ingrese un importe mayor a $0") : typed.error);
        amountError->setVisible(!amountValid);
        const QString typedDescription = description->text().trimmed();
        const bool descriptionValid = isWithdrawal || !typedDescription.isEmpty();
        // Both checks set their error lines before the return below, so a user with two mistakes
        // sees both at once, and a line corrected since the last attempt disappears.
        descriptionError->setVisible(!descriptionValid);
        if (!amountValid || !descriptionValid) return;
        const QString category = isWithdrawal ? *chosenReason : *chosenCategory;
        // Only a withdrawal can get here without a description; the reason then stands in for it.
        // "Retiro Personal" with a blank detail is registered with that text as both category and
        // description.
        const QString text = typedDescription.isEmpty() ? category : typedDescription;
        auto& cash = scope.get<cash::CashProviders>();
        auto service = cash.currentCashRegister.service();
        try {
            service->registerCashEgress(category, text, isWithdrawal, reg.openedBy, value);
        } catch (const std::exception&) {
            return;  // the form stays open
        }
        // Reached only after the service call returned without throwing. The chip listens to the
        // first two providers, so its amount follows the new movement.
        cash.currentCashRegister.invalidate();
        cash.cashShiftSummary.invalidate();
        cash.openShiftSales.invalidate();
        // Taken before the dialog closes: the message belongs on the widget underneath, which
        // stays visible, not on the dialog itself.
        QWidget* anchor = dialog->parentWidget();
        dialog->accept();
        app::ui::showSnackBar(anchor,
                              isWithdrawal ? QStringLiteral("¡Retiro de ") + formatMoney(value) +
                                                 QStringLiteral(" descontado de la gaveta!")
                                           : QStringLiteral("¡Gasto de ") + formatMoney(value) +
                                                 QStringLiteral(" pagado con dinero de caja!"),
                              app::ui::SnackKind::success);
    });
    // The first run fills in title, captions, list, button text and icon, which have been empty
    // until now.
    rebuild();
    dialog->open();
    // The amount is what the cashier types first.
    amount->setFocus();
}

// Asks for the opening float and notes and opens the shift. The result is true only if the shift
// was opened; cancelling gives false. The caller has to keep the scope alive until the dialog has
// ended, since the confirm handler uses it by reference.
QCoro::Task<bool> showOpenRegisterDialog(state::AppScope& scope, QWidget* parent) {
    auto parts = app::ui::makeDialog(parent, QStringLiteral("openRegisterDialog"),
                                     QStringLiteral("Apertura de Caja Diaria"), 420, QStringLiteral("point_of_sale"),
                                     app::ui::successColor());
    QDialog* dialog = parts.dialog;
    QVBoxLayout* layout = parts.body;
    layout->addWidget(label(QStringLiteral(
        "Para comenzar a cobrar y registrar el dinero en efectivo, ingresa el fondo inicial de cambio.")));
    app::ui::FormField floatInput =
        app::ui::makeFormField(QStringLiteral("Fondo Inicial de Caja (Efectivo)"), QStringLiteral("openFloat"), dialog);
    QLineEdit* floatField = floatInput.edit;
    floatField->setPlaceholderText(QStringLiteral("0.00"));
    floatField->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    app::ui::addLeadingIcon(floatField, QStringLiteral("attach_money"));
    app::ui::makeMoneyField(floatField);
    layout->addWidget(floatInput.container);
    app::ui::FormField notesInput =
        app::ui::makeFormField(QStringLiteral("Observaciones (opcional)"), QStringLiteral("openNotes"), dialog);
    QLineEdit* notes = notesInput.edit;
    notes->setPlaceholderText(QStringLiteral("Ej: Turno Mañana / Tarde"));
    layout->addWidget(notesInput.container);
    layout->addWidget(tintedLine(QStringLiteral("info"), QColor(0x15, 0x65, 0xC0),
                                 QStringLiteral("Si realizaste ventas hoy antes de abrir, se incluirán automáticamente "
                                                "en este turno."),
                                 QStringLiteral("#E3F2FD"), QStringLiteral("openNote")));
    auto* cancel = app::ui::dialogButton(parts, QStringLiteral("Cancelar / Posponer"), QStringLiteral("openCancel"));
    auto* open = app::ui::primaryButton(parts, QStringLiteral("ABRIR CAJA"), QStringLiteral("openConfirm"),
                                        QStringLiteral("lock_open"), app::ui::successColor());
    app::ui::confirmWithEnter(open);  // Enter in either field opens the register

    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    // Closes the dialog only after the shift has been opened; a refused float or a failed service
    // call returns early and leaves the typed values in place for another try.
    QObject::connect(open, &QPushButton::clicked, dialog, [=, &scope] {
        // confirmOpenRegister. The float is read like every amount field, so
        // "1.500,50" is 1500.5; text that is no amount is refused, never a silent 0.
        const FieldNumber typed =
            readAmountField(QStringLiteral("Fondo Inicial de Caja (Efectivo)"), floatField->text(), Sign::notNegative);
        if (app::ui::sayIfRefused(dialog, typed)) return;
        const double initial = typed.value.value_or(0.0);  // a blank float is none
        const QString remarks = notes->text().trimmed();
        auto& cash = scope.get<cash::CashProviders>();
        auto service = cash.currentCashRegister.service();
        try {
            // In the name of who is logged in; the fixed name only when no
            // one is (the sale screen is never shown so).
            const auto& user = scope.get<app::Session>().currentUser.value();
            // Blank notes are passed as no value rather than as an empty string; the text was
            // trimmed above, so spaces alone count as blank.
            service->openShift(user ? user->name : QStringLiteral("Cajero POS"), initial,
                               remarks.isEmpty() ? std::nullopt : std::optional<QString>(remarks));
        } catch (const std::exception&) {
            return;  // the dialog stays open
        }
        // Done before accept, so the shift totals and the sales list are already marked stale when
        // the awaiting caller resumes.
        cash.cashShiftSummary.invalidate();
        cash.openShiftSales.invalidate();
        dialog->accept();
    });
    // A tap outside does not close it: the dialog is modal and has no close
    // action but its buttons.
    dialog->setWindowFlag(Qt::WindowCloseButtonHint, false);
    // Opening does not block; the coroutine suspends on the next line and the event loop keeps
    // running until the user answers.
    dialog->open();
    const int result = co_await documents::ui::awaitDialog(dialog);
    // The answer is a plain number by now, so nothing here touches the dialog after it has
    // finished.
    co_return result == QDialog::Accepted;
}

}  // namespace bk::pos::ui

#include "moc_cash_drawer_panel.cpp"
