/*
 * Takes cash out of the drawer as a withdrawal or an operating expense, lists what left it during
 * a shift and deletes single entries. The form keeps one flag for the kind; its handlers change
 * the flag or the amount and rebuild() redraws from them, until submit() checks the input and
 * passes it to the service. The list is read once on opening and leads to the same form or to the
 * delete question. After a successful write refreshCashRegisterData() runs, so the totals follow.
 * The dialogs open without blocking and delete themselves on closing, so later handlers must not
 * count on them.
 */
#include "cash/ui/egress_dialogs.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <functional>

#include "app/ui/await_dialog.h"
#include "app/session.h"
#include "app/ui/form_field.h"
#include "app/ui/icons.h"
#include "app/ui/layout.h"
#include "app/ui/number_fields.h"
#include "app/ui/snack_bar.h"
#include "app/ui/theme_style.h"
#include "app/ui/plain_text.h"
#include "cash/cash_register_service.h"
#include "cash/shift_records.h"
#include "cash/shift_totals.h"
#include "cash/ui/cash_format.h"
#include "cash/ui/cash_register_screen.h"
#include "cash/ui/dialog_parts.h"
#include "platform/core/errors.h"
#include "platform/core/numbers.h"
#include "platform/state/providers.h"

namespace bk::cash::ui {

namespace {

using app::ui::kRoleProperty;
using app::ui::kVariantProperty;

// Orange marks a withdrawal and red an expense, in the form and in the list; red also serves the
// row amounts and the delete controls.
const QColor kOrange(0xe6, 0x4a, 0x19);
const QColor kRed(0xc6, 0x28, 0x28);
const QColor kGreen(0x2e, 0x7d, 0x32);

QLabel* errorLine(const QString& name) {
    auto* l = new QLabel;
    l->setObjectName(name);
    l->setWordWrap(true);
    l->setStyleSheet(QStringLiteral("color:#c62828;font-size:12px;"));
    // Hidden explicitly, so that showing the form does not bring the line up with it; submit()
    // turns it on when its check fails.
    l->hide();
    return l;
}

// An egress is shown as what leaves the drawer.
QString minus(double amount) { return formatMoney(-amount); }

}  // namespace

// Gives an amount only for a finite number above zero; zero, a negative figure or text that yields
// no number gives nullopt. The finite test is needed beside the sign test, since NaN <= 0 is false
// and infinity is above zero.
std::optional<double> egressAmount(const QString& text) {
    const auto value = typedAmount(text);
    if (!value || !std::isfinite(*value) || *value <= 0) return std::nullopt;
    return value;
}

// ------------------------------------------------------------------ form

EgressForm::EgressForm(state::AppScope& scope, QWidget* screen, const data::CashRegister& reg, Money expectedCash)
    : QDialog(screen), scope_(scope), screen_(screen), register_(reg), expected_(expectedCash) {
    // Widgets whose wording or colour depends on the kind are created blank in this constructor
    // and filled by the rebuild() near its end.
    setObjectName(QStringLiteral("cashEgressForm"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    setFixedWidth(app::responsiveDialogWidth(screen, 480));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea;
    scroll_->setFrameShape(QFrame::NoFrame);
    // The content follows the width of the scroll area, so long texts wrap; with the sideways bar
    // off, anything wider would be cut.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Has no parent until setWidget() below hands it to the scroll area, which then owns it.
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(12);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(10);
    titleIcon_ = new QLabel;
    titleRow->addWidget(titleIcon_, 0, Qt::AlignTop);
    title_ = new QLabel;
    title_->setObjectName(QStringLiteral("cashEgressTitle"));
    title_->setWordWrap(true);
    title_->setStyleSheet(QStringLiteral("font-size:19px;font-weight:bold;"));
    titleRow->addWidget(title_, 1);
    layout->addLayout(titleRow);

    auto* box = new QFrame;
    box->setObjectName(QStringLiteral("cashEgressExpectedBox"));
    box->setStyleSheet(QStringLiteral("QFrame#cashEgressExpectedBox{background:#e8f5e9;border-radius:8px;}"));
    auto* boxRow = new QHBoxLayout(box);
    boxRow->setContentsMargins(12, 8, 12, 8);
    auto* boxIcon = new QLabel;
    boxIcon->setPixmap(app::ui::materialPixmap(QStringLiteral("point_of_sale"), kGreen, 22));
    boxRow->addWidget(boxIcon);
    // The expected cash is the figure passed in on opening. It is not read again while the form is
    // up, so this box and the warning in rebuild() always use the same value.
    auto* boxText = app::ui::plainLabel(QStringLiteral("Dinero esperado en gaveta: ") + formatMoney(expected_));
    boxText->setObjectName(QStringLiteral("cashEgressExpected"));
    boxText->setStyleSheet(QStringLiteral("color:#1b5e20;font-weight:bold;"));
    boxText->setWordWrap(true);
    boxRow->addWidget(boxText, 1);
    layout->addWidget(box);

    // The segmented kind selector: one of the two is always chosen.
    auto* segments = new QHBoxLayout;
    segments->setSpacing(0);
    auto* kinds = new QButtonGroup(this);
    kinds->setExclusive(true);
    withdrawalKind_ = new QPushButton(QStringLiteral("Retiro de Dinero"));
    withdrawalKind_->setObjectName(QStringLiteral("cashEgressWithdrawal"));
    expenseKind_ = new QPushButton(QStringLiteral("Gasto Operativo"));
    expenseKind_->setObjectName(QStringLiteral("cashEgressExpense"));
    // %1 is the text colour, %2 the side whose corners are rounded and %3 the fill once checked.
    // With "left" the first button rounds only its left corners and with "right" the second only
    // its right ones, so the pair reads as one pill.
    const QString segment = QStringLiteral(
        "QPushButton{background:transparent;color:%1;border:1px solid #9e9e9e;padding:8px 12px;font-weight:bold;"
        "border-top-%2-radius:18px;border-bottom-%2-radius:18px;}"
        "QPushButton:checked{background:%3;color:white;border-color:%3;}");
    withdrawalKind_->setStyleSheet(segment.arg(QStringLiteral("#424242"), QStringLiteral("left"), kOrange.name()));
    expenseKind_->setStyleSheet(segment.arg(QStringLiteral("#424242"), QStringLiteral("right"), kRed.name()));
    for (QPushButton* b : {withdrawalKind_, expenseKind_}) {
        b->setCheckable(true);
        b->setAutoDefault(false);
        b->setCursor(Qt::PointingHandCursor);
        kinds->addButton(b);
        segments->addWidget(b, 1);
    }
    withdrawalKind_->setIcon(app::ui::materialIcon(QStringLiteral("outbox"), QColor(0x42, 0x42, 0x42), 18));
    expenseKind_->setIcon(app::ui::materialIcon(QStringLiteral("receipt"), QColor(0x42, 0x42, 0x42), 18));
    withdrawalKind_->setChecked(true);
    // clicked comes from a click and not from setChecked(), so neither the initial choice above
    // nor the setChecked() inside setWithdrawal() runs these handlers.
    connect(withdrawalKind_, &QPushButton::clicked, this, [this] { setWithdrawal(true); });
    connect(expenseKind_, &QPushButton::clicked, this, [this] { setWithdrawal(false); });
    layout->addLayout(segments);

    auto amount = app::ui::makeFormField(QStringLiteral("Importe a Descontar ($)"), QStringLiteral("cashEgressAmount"),
                                         content);
    amount_ = amount.edit;
    app::ui::makeMoneyField(amount_);
    amount_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    app::ui::addLeadingIcon(amount_, QStringLiteral("attach_money"));
    layout->addWidget(amount.container);
    amountError_ = errorLine(QStringLiteral("cashEgressAmountError"));
    layout->addWidget(amountError_);
    // Each edit clears the old error and rebuilds, so the warning follows the typing. rebuild()
    // reads this field but never writes it, which keeps the signal from looping.
    connect(amount_, &QLineEdit::textChanged, this, [this] {
        amountError_->hide();
        rebuild();
    });

    // Icon and text share one wrapper, so rebuild() shows or hides both with a single call.
    warning_ = new QWidget;
    warning_->setObjectName(QStringLiteral("cashEgressWarning"));
    auto* warningRow = new QHBoxLayout(warning_);
    warningRow->setContentsMargins(0, 0, 0, 0);
    auto* warningIcon = new QLabel;
    warningIcon->setPixmap(app::ui::materialPixmap(QStringLiteral("warning"), kOrange, 20));
    warningRow->addWidget(warningIcon, 0, Qt::AlignTop);
    warningText_ = new QLabel;
    warningText_->setObjectName(QStringLiteral("cashEgressWarningText"));
    warningText_->setWordWrap(true);
    warningText_->setStyleSheet(QStringLiteral("color:#e64a19;font-weight:bold;"));
    warningRow->addWidget(warningText_, 1);
    warning_->hide();
    layout->addWidget(warning_);

    categoryLabel_ = new QLabel;
    categoryLabel_->setStyleSheet(QStringLiteral("font-size: 13px; font-weight: 500;"));
    layout->addWidget(categoryLabel_);
    category_ = new QComboBox;
    category_->setObjectName(QStringLiteral("cashEgressCategory"));
    // textActivated fires only when the user picks an entry, not when rebuild() refills the combo.
    // The pick is stored under the current kind, so each kind keeps its own category across
    // switches.
    connect(category_, &QComboBox::textActivated, this, [this](const QString& text) {
        (withdrawal_ ? withdrawalCategory_ : expenseCategory_) = text;
    });
    layout->addWidget(category_);

    // The label is empty here because its wording, optional or required, changes with the kind.
    auto description = app::ui::makeFormField({}, QStringLiteral("cashEgressDescription"), content);
    descriptionLabel_ = description.label;
    description_ = description.edit;
    layout->addWidget(description.container);
    descriptionError_ = errorLine(QStringLiteral("cashEgressDescriptionError"));
    layout->addWidget(descriptionError_);
    connect(description_, &QLineEdit::textChanged, descriptionError_, &QLabel::hide);

    auto receipt = app::ui::makeFormField(QStringLiteral("Nº Factura / Ticket del Gasto (Opcional)"),
                                          QStringLiteral("cashEgressReceipt"), content);
    // The container is kept beside the edit so that the label disappears with the field for a
    // withdrawal.
    receipt_ = receipt.container;
    receiptNumber_ = receipt.edit;
    receiptNumber_->setPlaceholderText(QStringLiteral("Ej: Factura B 0001-00004523"));
    layout->addWidget(receipt_);

    info_ = new QLabel;
    info_->setObjectName(QStringLiteral("cashEgressInfo"));
    info_->setWordWrap(true);
    info_->setProperty(kRoleProperty, QStringLiteral("muted"));
    layout->addWidget(info_);

    auto* cancel = new QPushButton(QStringLiteral("Cancelar"));
    cancel->setObjectName(QStringLiteral("cashEgressCancel"));
    cancel->setProperty(kVariantProperty, QStringLiteral("text"));
    confirm_ = new QPushButton;
    confirm_->setObjectName(QStringLiteral("cashEgressConfirm"));
    confirm_->setIcon(app::ui::materialIcon(QStringLiteral("check"), Qt::white, 20));
    layout->addLayout(dialogActions({cancel, confirm_}));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(confirm_, &QPushButton::clicked, this, [this] { submit(); });

    scroll_->setWidget(content);
    outer->addWidget(scroll_);
    // Must come after setWidget(), because fitHeight() measures the scroll area's widget, and
    // after all the fields exist, because rebuild() touches nearly all of them.
    rebuild();
    amount_->setFocus();
}

// Switches the kind and redraws the form. Clicking the segment that is already chosen changes
// nothing, and the typed amount, description and receipt number survive a switch.
void EgressForm::setWithdrawal(bool withdrawal) {
    if (withdrawal_ == withdrawal) return;
    withdrawal_ = withdrawal;
    (withdrawal ? withdrawalKind_ : expenseKind_)->setChecked(true);
    // A missing description is an error only for an expense, so the message from the previous kind
    // no longer applies.
    descriptionError_->hide();
    rebuild();
}

// Redraws what depends on the kind or on the typed amount. It may run at any time, as it keeps the
// typed texts and puts the remembered category back.
void EgressForm::rebuild() {
    title_->setText(withdrawal_ ? QStringLiteral("Registrar Retiro de Efectivo")
                                : QStringLiteral("Registrar Gasto de Caja"));
    titleIcon_->setPixmap(app::ui::materialPixmap(withdrawal_ ? QStringLiteral("outbox") : QStringLiteral("receipt"),
                                                  withdrawal_ ? kOrange : kRed, 26));
    // Empty or half-typed text counts as 0, which leaves the warning off instead of raising an
    // error while the user types.
    const Money typed = Money::fromAmount(typedAmount(amount_->text()).value_or(0));
    // With 5000 expected, typing 6000 warns and typing exactly 5000 does not. When nothing is
    // expected in the drawer there is no warning for any amount. It only informs: submit() does
    // not look at it.
    const bool over = typed > expected_ && expected_ > Money();
    if (over)
        warningText_->setText(QStringLiteral("Atención: El importe (") + formatMoney(typed) +
                              QStringLiteral(") supera el efectivo actual en gaveta (") + formatMoney(expected_) +
                              QStringLiteral(")."));
    warning_->setVisible(over);

    categoryLabel_->setText(withdrawal_ ? QStringLiteral("Motivo del Retiro *") : QStringLiteral("Categoría del Gasto *"));
    {
        // Keeps the combo silent while its entries are swapped, so that the passing selections of
        // clear() and addItems() reach no listener.
        const QSignalBlocker block(category_);
        category_->clear();
        category_->addItems(withdrawal_ ? kWithdrawalCategories : kExpenseCategories);
        // Refilling selects the first entry. As rebuild() also runs on each edit of the amount,
        // the user's choice would be lost at the next keystroke without this line.
        category_->setCurrentText(withdrawal_ ? withdrawalCategory_ : expenseCategory_);
    }
    descriptionLabel_->setText(withdrawal_ ? QStringLiteral("Detalle / Destino (Opcional)")
                                           : QStringLiteral("Descripción del Gasto *"));
    description_->setPlaceholderText(withdrawal_ ? QStringLiteral("Ej: Retiro socio Juan / Depósito banco")
                                                 : QStringLiteral("Ej: Pago de flete / Compra de artículos de limpieza"));
    receipt_->setVisible(!withdrawal_);
    info_->setText(withdrawal_
                       ? QStringLiteral("Este retiro se restará directamente del dinero de la gaveta.")
                       : QStringLiteral("Este gasto se pagará con efectivo de caja y aparecerá en el módulo de Gastos "
                                        "Operativos."));
    confirm_->setText(withdrawal_ ? QStringLiteral("Confirmar Retiro") : QStringLiteral("Registrar y Pagar"));
    const QColor fill = withdrawal_ ? kOrange : kRed;
    // The button takes the colour of the kind; darker(110) makes the hover shade about a tenth
    // darker.
    confirm_->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:white;font-weight:bold;}"
                                           "QPushButton:hover{background:%2;}")
                                .arg(fill.name(), fill.darker(110).name()));
    // Hiding the receipt, showing the warning or a longer text changes the height the form needs,
    // so this comes last.
    fitHeight();
}

void EgressForm::fitHeight() {
    // Tall enough for the whole form when the window allows it; it scrolls otherwise.
    QWidget* content = scroll_->widget();
    // The scroll area has no widget until the constructor calls setWidget(), and then there is
    // nothing to measure.
    if (!content) return;
    content->adjustSize();
    // Leaves 60 pixels of the window's height free; 700 stands in when there is no screen to
    // measure.
    const int room = screen_ && screen_->window() ? screen_->window()->height() - 60 : 700;
    // In a window 768 high the room is 708: content of 600 gets 604, while content of 900 gets 708
    // and scrolls. In a window 200 high the room of 140 is raised to 240, so the form stays
    // usable.
    scroll_->setMinimumHeight(std::min(content->sizeHint().height() + 4, std::max(240, room)));
    adjustSize();
}

// Answers true once the egress is stored and the form closed. On bad input or a failing service it
// answers false and leaves the form open with everything as typed.
bool EgressForm::submit() {
    const auto amount = egressAmount(amount_->text());
    const QString typedDescription = description_->text().trimmed();
    const bool descriptionOk = withdrawal_ || !typedDescription.isEmpty();
    // Both errors are set before returning, so a form with two mistakes shows them together; a
    // field that is now right loses its message.
    amountError_->setText(kInvalidEgressAmount);
    amountError_->setVisible(!amount);
    descriptionError_->setText(kMissingExpenseDescription);
    descriptionError_->setVisible(!descriptionOk);
    if (!amount || !descriptionOk) {
        // The error lines just shown need extra height.
        fitHeight();
        return false;
    }

    const QString category = withdrawal_ ? withdrawalCategory_ : expenseCategory_;
    // Only a withdrawal can get here without a description, since an expense was stopped above;
    // its category then stands in as the text.
    const QString description = typedDescription.isEmpty() ? category : typedDescription;
    // Read whatever the kind, as typed before a switch.
    const QString receipt = receiptNumber_->text().trimmed();
    const auto& user = scope_.get<app::Session>().currentUser.value();
    // With no current user the egress is put under the name of whoever opened the shift.
    const QString userName = user ? user->name : register_.openedBy;
    auto service = scope_.get<CashProviders>().currentCashRegister.service();
    try {
        // The amount is present and above zero here, as the empty case has returned. A blank
        // receipt number is passed as nullopt, not as an empty string.
        service->registerCashEgress(category, description, withdrawal_, userName, *amount,
                                    receipt.isEmpty() ? std::nullopt : std::optional<QString>(receipt));
    } catch (const std::exception& e) {
        // The notice goes on the form itself, which stays open so the user can correct the input
        // or try again.
        app::ui::showSnackBar(this, errorText(e), app::ui::SnackKind::error);
        return false;
    }
    refreshCashRegisterData(scope_);
    const QString message = withdrawal_ ? QStringLiteral("¡Retiro de ") + formatMoney(*amount) +
                                              QStringLiteral(" registrado y descontado de la gaveta!")
                                        : QStringLiteral("¡Gasto de ") + formatMoney(*amount) +
                                              QStringLiteral(" pagado con dinero de caja exitosamente!");
    // The success notice needs a widget that outlasts the form, so it is chosen before accept()
    // closes the form and schedules its deletion.
    QWidget* anchor = screen_ ? screen_.data() : parentWidget();
    accept();
    app::ui::showSnackBar(anchor, message, app::ui::SnackKind::success);
    return true;
}

void openEgressForm(state::AppScope& scope, QWidget* screen, const data::CashRegister& reg, Money expectedCash) {
    // The permission is checked before the form exists; requireCashManage() shows its own notice,
    // so a refusal just returns.
    if (!requireCashManage(scope, screen)) return;
    (new EgressForm(scope, screen, reg, expectedCash))->open();
}

// ------------------------------------------------------------------ list

namespace {

QWidget* egressRow(const data::OperatingExpense& e, std::function<void()> onDelete) {
    // The kind is derived from the category, and icon and colour follow from it.
    const bool withdrawal = isWithdrawalCategory(e.category);
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("cashEgressRow_%1").arg(e.id));
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(4, 8, 0, 8);
    h->setSpacing(12);
    auto* badge = new QLabel;
    badge->setObjectName(QStringLiteral("cashEgressBadge"));
    badge->setFixedSize(36, 36);
    badge->setAlignment(Qt::AlignCenter);
    const QColor colour = withdrawal ? kOrange : kRed;
    badge->setProperty("withdrawal", withdrawal);
    // A radius of 18 on a 36 by 36 label makes a full circle, filled with a pale tint of the
    // icon's colour.
    badge->setStyleSheet(QStringLiteral("background:%1;border-radius:18px;").arg(colour.lighter(185).name()));
    badge->setPixmap(app::ui::materialPixmap(withdrawal ? QStringLiteral("outbox") : QStringLiteral("receipt"), colour, 20));
    h->addWidget(badge, 0, Qt::AlignTop);

    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    auto* first = new QHBoxLayout;
    auto* description = app::ui::plainLabel(e.description);
    description->setObjectName(QStringLiteral("cashEgressDescriptionText"));
    description->setTextFormat(Qt::PlainText);
    description->setWordWrap(true);
    description->setStyleSheet(QStringLiteral("font-weight:bold;"));
    first->addWidget(description, 1);
    auto* amount = app::ui::plainLabel(minus(e.amount));
    amount->setObjectName(QStringLiteral("cashEgressAmountText"));
    amount->setStyleSheet(QStringLiteral("font-weight:bold;color:%1;").arg(kRed.name()));
    first->addWidget(amount, 0, Qt::AlignTop);
    lines->addLayout(first);
    auto* second = new QHBoxLayout;
    // With category "X" and receipt "0001-45" the line reads "X • Comp: 0001-45"; without a
    // receipt it stops after the category.
    auto* category = app::ui::plainLabel(e.category + QLatin1Char(' ') +
                                (e.receiptNumber ? QStringLiteral("• Comp: ") + *e.receiptNumber : QString()));
    category->setObjectName(QStringLiteral("cashEgressCategoryText"));
    category->setTextFormat(Qt::PlainText);
    category->setWordWrap(true);
    category->setProperty(kRoleProperty, QStringLiteral("muted"));
    second->addWidget(category, 1);
    auto* time = app::ui::plainLabel(clockTime(e.date) + QStringLiteral(" hs"));
    time->setObjectName(QStringLiteral("cashEgressTime"));
    time->setProperty(kRoleProperty, QStringLiteral("muted"));
    second->addWidget(time, 0, Qt::AlignTop);
    lines->addLayout(second);
    h->addLayout(lines, 1);

    auto* remove = new QToolButton;
    remove->setObjectName(QStringLiteral("cashEgressDelete"));
    remove->setToolTip(QStringLiteral("Eliminar egreso"));
    remove->setAutoRaise(true);
    remove->setIconSize(QSize(22, 22));
    remove->setIcon(app::ui::materialIcon(QStringLiteral("delete"), kRed, 22));
    // The handler holds its own copy of onDelete, and with the row as context the connection ends
    // when the row is destroyed.
    QObject::connect(remove, &QToolButton::clicked, row, [onDelete] { onDelete(); });
    h->addWidget(remove, 0, Qt::AlignVCenter);
    return row;
}

// Takes the sum as a positive figure and shows it negated through minus(), in line with the
// amounts in the rows.
QWidget* sumColumn(const QString& label, double amount, const QString& name) {
    auto* w = new QWidget;
    auto* c = new QVBoxLayout(w);
    c->setContentsMargins(6, 0, 6, 0);
    c->setSpacing(2);
    auto* l = app::ui::plainLabel(label);
    l->setAlignment(Qt::AlignCenter);
    l->setWordWrap(true);
    l->setStyleSheet(QStringLiteral("font-size:12px;color:#5d4037;"));
    auto* a = app::ui::plainLabel(minus(amount));
    a->setObjectName(name);
    a->setAlignment(Qt::AlignCenter);
    a->setStyleSheet(QStringLiteral("font-size:16px;font-weight:bold;color:#bf360c;"));
    c->addWidget(l);
    c->addWidget(a);
    return w;
}

}  // namespace

// Loads first and builds the dialog after, so a failed read leaves only a notice on the screen.
// Viewing asks for no permission here; adding and deleting each go through a function that does.
void showShiftEgresses(state::AppScope& scope, QWidget* screen, const data::CashRegister& reg, Money expectedCash) {
    ShiftEgresses loaded;
    try {
        auto service = scope.get<CashProviders>().currentCashRegister.service();
        // Covers the drawer egresses from the start of this shift, for the service's owner. Count,
        // sums and rows all come from this one read, so they agree with each other.
        loaded = shiftDrawerEgresses(service->database(), service->getShiftStart(reg), service->owner());
    } catch (const std::exception& e) {
        app::ui::showSnackBar(screen, errorText(e), app::ui::SnackKind::error);
        return;
    }
    // No dialog is opened over a screen that is gone or hidden.
    if (!screen || !screen->isVisible()) return;

    QDialog* dialog = newCashDialog(screen, QStringLiteral("cashEgressList"), 580);
    auto* layout = dialogColumn(dialog);
    layout->addLayout(dialogTitle(QStringLiteral("outbox"), kOrange,
                                  QStringLiteral("Gastos y Retiros del Turno (") +
                                      QString::number(loaded.egresses.size()) + QLatin1Char(')')));
    auto* summary = new QFrame;
    summary->setObjectName(QStringLiteral("cashEgressSummary"));
    summary->setStyleSheet(QStringLiteral("QFrame#cashEgressSummary{background:#fbe9e7;border-radius:8px;}"));
    auto* sums = new QHBoxLayout(summary);
    sums->setContentsMargins(8, 10, 8, 10);
    auto divider = [] {
        auto* d = new QFrame;
        d->setFrameShape(QFrame::VLine);
        d->setStyleSheet(QStringLiteral("color:#ffccbc;"));
        return d;
    };
    sums->addWidget(sumColumn(QStringLiteral("Gastos Operativos"), loaded.expenses, QStringLiteral("cashSumExpenses")), 1);
    sums->addWidget(divider());
    sums->addWidget(sumColumn(QStringLiteral("Retiros de Dinero"), loaded.withdrawals,
                              QStringLiteral("cashSumWithdrawals")),
                    1);
    sums->addWidget(divider());
    sums->addWidget(sumColumn(QStringLiteral("Total Egresos Caja"), loaded.total(), QStringLiteral("cashSumTotal")), 1);
    layout->addWidget(summary);

    // The button handlers run long after this function has returned, so they reach the screen
    // through a pointer that turns null if it is destroyed.
    QPointer<QWidget> anchor(screen);
    if (loaded.egresses.empty()) {
        auto* none = new QLabel(QStringLiteral("No hay gastos ni retiros registrados en este turno."));
        none->setObjectName(QStringLiteral("cashEgressListEmpty"));
        none->setWordWrap(true);
        none->setAlignment(Qt::AlignCenter);
        none->setProperty(kRoleProperty, QStringLiteral("muted"));
        none->setMinimumHeight(60);
        layout->addWidget(none);
    } else {
        std::vector<QWidget*> rows;
        // Each handler captures its egress by value, because the loaded list ends with this
        // function while the dialog stays open.
        for (const auto& egress : loaded.egresses)
            rows.push_back(egressRow(egress, [&scope, dialog, anchor, egress] {
                // The returned task is dropped on purpose: a QCoro coroutine starts at once and
                // carries on without its handle.
                confirmDeleteEgress(scope, dialog, anchor.data(), egress);
            }));
        auto* scroll = dividedRows(QStringLiteral("cashEgressRows"), rows);
        // Rows needing 200 get 204 and show in full; rows needing 500 are held at 380 and scroll.
        scroll->setFixedHeight(std::min(380, scroll->widget()->sizeHint().height() + 4));
        layout->addWidget(scroll);
    }

    auto* add = new QPushButton(QStringLiteral("Nuevo Retiro / Gasto"));
    add->setObjectName(QStringLiteral("cashEgressListNew"));
    add->setProperty(kVariantProperty, QStringLiteral("tonal"));
    app::ui::setThemedIcon(add, QStringLiteral("add"), QStringLiteral("onSurfaceVariant"), 20);
    auto* close = new QPushButton(QStringLiteral("Cerrar"));
    close->setObjectName(QStringLiteral("cashEgressListClose"));
    close->setProperty(kVariantProperty, QStringLiteral("text"));
    layout->addLayout(dialogActions({add, close}));
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(add, &QPushButton::clicked, dialog, [&scope, dialog, anchor, reg, expectedCash] {
        // The list closes first, since a new egress would leave its rows and sums out of date, and
        // the form then opens over the screen. Deletion of the dialog is deferred, so the captured
        // values can still be used on the next line.
        dialog->reject();
        if (anchor) openEgressForm(scope, anchor.data(), reg, expectedCash);
    });
    dialog->open();
}

QCoro::Task<void> confirmDeleteEgress(state::AppScope& scope, QDialog* list, QWidget* screen,
                                      data::OperatingExpense egress) {
    // Both pointers are taken before the wait below, during which the list or the screen may be
    // destroyed. The egress is a by-value parameter for the same reason: a reference could dangle
    // once the coroutine is suspended.
    QPointer<QDialog> listAlive(list);
    QPointer<QWidget> anchor(screen);
    // Deleting gives the money back to the drawer: the same right as taking it.
    if (!requireCashManage(scope, list)) co_return;
    // The question is a child of the list, so it blocks the list while open and is destroyed along
    // with it.
    QDialog* ask = newCashDialog(list, QStringLiteral("cashEgressDeleteConfirm"), 420);
    auto* layout = dialogColumn(ask);
    layout->addLayout(dialogTitle(QStringLiteral("delete"), kRed, QStringLiteral("¿Eliminar egreso?")));
    auto* text = app::ui::plainLabel(QStringLiteral("Se revertirá el egreso de ") + formatMoney(egress.amount) +
                            QStringLiteral(" y el dinero volverá a sumarse al esperado en gaveta."));
    text->setObjectName(QStringLiteral("cashEgressDeleteText"));
    text->setWordWrap(true);
    layout->addWidget(text);
    auto* cancel = new QPushButton(QStringLiteral("Cancelar"));
    cancel->setObjectName(QStringLiteral("cashEgressDeleteCancel"));
    cancel->setProperty(kVariantProperty, QStringLiteral("text"));
    auto* confirm = new QPushButton(QStringLiteral("Eliminar"));
    confirm->setObjectName(QStringLiteral("cashEgressDeleteYes"));
    confirm->setStyleSheet(QStringLiteral("QPushButton{background:#c62828;color:white;}"));
    layout->addLayout(dialogActions({cancel, confirm}));
    QObject::connect(cancel, &QPushButton::clicked, ask, &QDialog::reject);
    QObject::connect(confirm, &QPushButton::clicked, ask, &QDialog::accept);
    ask->open();
    auto answer = app::ui::awaitDialog(ask);
    // The coroutine is suspended here until the question is answered; from this point on, list and
    // screen must be reached through the QPointers.
    const int result = co_await answer;
    // Cancelling or dismissing the question ends here with nothing changed.
    if (result != QDialog::Accepted) co_return;
    try {
        scope.get<CashProviders>().currentCashRegister.service()->deleteCashEgress(egress.id);
    } catch (const std::exception& e) {
        // On failure the list stays open with the row still in it, and carries the notice; if it
        // has gone, the screen does.
        app::ui::showSnackBar(listAlive ? static_cast<QWidget*>(listAlive.data()) : anchor.data(), errorText(e),
                              app::ui::SnackKind::error);
        co_return;
    }
    // Comes before the check on the list, because the egress is already deleted and the totals
    // must follow even if the list was closed meanwhile.
    refreshCashRegisterData(scope);
    if (!listAlive) co_return;
    // Chosen before reject(), as the notice has to appear on a widget that stays after the list
    // closes.
    QWidget* where = anchor ? anchor.data() : listAlive->parentWidget();
    // The list still holds the deleted row and the old sums, so it is closed rather than updated;
    // opening it again reads the data anew.
    listAlive->reject();
    app::ui::showSnackBar(where, QStringLiteral("Egreso eliminado. Dinero reintegrado a gaveta."));
}

}  // namespace bk::cash::ui

#include "moc_egress_dialogs.cpp"
