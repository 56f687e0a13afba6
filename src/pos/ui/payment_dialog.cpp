/*
 * Runs the payment step of a sale: checks that it may start, shows the modal window and keeps its
 * figures right while the cashier chooses how the customer pays. openPaymentDialog settles the
 * cash register question, reads the ticket and fills a PaymentState that the dialog then owns.
 * build() creates the controls once, and their signals write into that state; whatever changes a
 * figure or a box then calls refresh(), which redraws the window from the state. Vouchers and late
 * changes to the ticket take the same road. Enter and the confirm button end in checkoutSale, and
 * isProcessing locks the main controls meanwhile.
 */
#include "pos/ui/payment_dialog.h"

#include "invoicing/voucher_classes.h"

#include <QCalendarWidget>
#include <QHash>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QApplication>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <qcoro/qcorotimer.h>

#include "app/layout.h"
#include "app/permissions.h"
#include "app/ui/date_picker.h"
#include "app/ui/registries.h"
#include "app/ui/controls.h"
#include "app/ui/dialog_frame.h"
#include "app/ui/icons.h"
#include "app/ui/number_fields.h"
#include "app/ui/snack_bar.h"
#include "app/ui/theme_style.h"
#include "app/ui/plain_text.h"
#include "cash/cash_register_service.h"
#include "clients/client_form_opener.h"
#include "clients/clients_repository.h"
#include "data/finance_repository.h"
#include "data/database_service.h"
#include "data/voucher.h"
#include "documents/sale_document_service.h"
#include "documents/ui/dialog_support.h"
#include "inventory/product_repository.h"
#include "platform/core/errors.h"
#include "platform/core/money.h"
#include "platform/core/next_turn.h"
#include "platform/core/numbers.h"
#include "pos/promotion_providers.h"
#include "sales/service/sales_service.h"
#include "pos/ui/cash_drawer_panel.h"
#include "pos/ui/payment_dialog_parts.h"
#include "pos/ui/product_search.h"
#include "app/ui/scan_burst.h"
#include "app/business_profile_repository.h"

namespace bk::pos::ui {

namespace {

using payment_parts::kCash;

// What the cash field is filled with: two decimals and a point, which the
// money reader reads back as the same amount.
QString f2(double v) { return formatAmount(v); }
using payment_parts::text;
// The text goes in through the constructor, before a caller connects anything, so the starting
// value sends no signal and cannot call refresh() while build() is still creating the controls it
// would touch.
QLineEdit* field(const QString& name, const QString& value, QWidget* parent = nullptr) {
    auto* e = new QLineEdit(value, parent);
    e->setObjectName(name);
    return e;
}
// The frame has no parent yet. It gets one, and with it an owner, when the caller adds it to a
// layout that is installed on a widget, so a box must not be left out of the layout.
QFrame* boxFrame(const QString& name, const QString& style) {
    auto* f = new QFrame;
    f->setObjectName(name);
    app::ui::setOwnStyleSheet(f, style);
    return f;
}
// A bold caption with a Material icon in front, at the top of a box.
QWidget* boxTitle(const QString& icon, const QColor& color, QLabel* text) {
    // The label is made by the caller, who can keep the pointer: the card box does so, because
    // refresh() rewrites its title for debit or credit. The stretch of 1 gives the label the width
    // that the icon leaves.
    auto* w = new QWidget;
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* mark = new QLabel;
    mark->setPixmap(app::ui::materialPixmap(icon, color, 20));
    row->addWidget(mark);
    app::ui::setOwnStyleSheet(text, QStringLiteral("font-weight: bold;"));
    row->addWidget(text, 1);
    return w;
}
QLabel* caption(const QString& t) {
    auto* l = text(t);
    app::ui::setOwnStyleSheet(l, QStringLiteral("font-size: 13px; font-weight: 500;"));
    return l;
}
// Rows of a label at the left and an amount at the right, each row on its own
// line; `color` empty keeps the text colour.
struct FigureRow {
    QString label;
    QString value;
    QString color;
    // Last and with a default, so a row can stop at its value or its colour; a bold row without a
    // colour passes {} for the colour.
    bool bold = false;
};
// Builds rich text, so the label that shows it must accept it: build() calls allowRichText on the
// fiscal, cheque and card labels for this reason. Label and amount are escaped here, while the
// colour goes in as it is and has to be a plain CSS colour.
QString figureTable(const std::vector<FigureRow>& rows) {
    QString html = QStringLiteral("<table width='100%' cellspacing='0' cellpadding='2'>");
    for (const auto& r : rows) {
        const QString style = (r.color.isEmpty() ? QString() : QStringLiteral("color:%1;").arg(r.color)) +
                              (r.bold ? QStringLiteral("font-weight:bold;") : QString());
        // One arg() call with three strings replaces all the marks in a single pass. Chained calls
        // would search the inserted text again, and a label with a percent sign and a digit in it
        // could swallow the next value.
        html += QStringLiteral("<tr><td style='%1'>%2</td><td align='right' style='%1'>%3</td></tr>")
                    .arg(style, r.label.toHtmlEscaped(), r.value.toHtmlEscaped());
    }
    return html + QStringLiteral("</table>");
}

// The ticket as it stands on the sale screen: its lines, promotions and
// the total they leave to collect.
void readTicket(state::AppScope& scope, sales::PaymentState& s) {
    // Overwrites only what comes from the cart and its promotions. Method, vouchers, receipt type
    // and typed fields stay, so this can run again on a dialog in use. The discount is read ready
    // made from the promotions, which therefore must have caught up with the cart.
    auto& promotions = scope.get<PromotionProviders>();
    s.cartLines = scope.get<sales::CartProvider>().lines();
    s.promotionDiscount = promotions.promoDiscountTotal.value();
    s.appliedPromotions = promotions.appliedPromotions.value();
    // The lines must be copied before this, as the subtotal is taken from the copy. A subtotal of
    // 5000 with 800 in promotions leaves 4200; a subtotal of 500 with the same 800 leaves 0, never
    // a negative amount to collect.
    s.totalToCollect = std::max(0.0, sales::cartSubtotal(s.cartLines) - s.promotionDiscount);
}

}  // namespace

// Plain pointers to the controls that are needed after build(). Qt's parent tree owns the
// controls, so nothing is deleted here, and the pointers are null until build() has filled them.
struct PaymentDialog::Widgets {
    QLabel* total = nullptr;
    QLabel* remaining = nullptr;
    QComboBox* receiptType = nullptr;
    QLabel* fiscalPreview = nullptr;
    QLineEdit* voucherCode = nullptr;
    QLabel* scanNotice = nullptr;
    QPushButton* applyVoucher = nullptr;
    QFrame* vouchersBox = nullptr;
    QLabel* vouchersList = nullptr;
    // In the same order as state_.paymentMethods: refresh() uses one index for both, so a button
    // added or left out here would mark the wrong method.
    std::vector<QPushButton*> methods;
    QFrame* cashBox = nullptr;
    QLineEdit* cashReceived = nullptr;
    QLabel* change = nullptr;
    QLabel* cashNote = nullptr;
    QFrame* chequeBox = nullptr;
    QLineEdit *chequeBank = nullptr, *chequeNumber = nullptr, *chequeIssuer = nullptr, *chequeTax = nullptr;
    QPushButton* chequeDue = nullptr;
    QLabel* chequeFigures = nullptr;
    QFrame* cardBox = nullptr;
    QLabel* cardTitle = nullptr;
    QComboBox *cardBrand = nullptr, *installments = nullptr, *terminal = nullptr;
    // Kept apart from the combo boxes because a caption has to be hidden together with its combo:
    // instalments go with credit, the terminal with debit.
    QLabel *installmentsLabel = nullptr, *terminalLabel = nullptr;
    QLineEdit *authorization = nullptr, *commission = nullptr;
    QLabel* cardFigures = nullptr;
    QCheckBox* shipping = nullptr;
    QFrame* shippingBox = nullptr;
    QComboBox* carrier = nullptr;
    QLineEdit *tracking = nullptr, *shippingCost = nullptr, *platformCommission = nullptr, *deliveryNote = nullptr,
              *reminderNotes = nullptr;
    QPushButton* reminderDate = nullptr;
    QCheckBox* cod = nullptr;
    QLabel* accountWarning = nullptr;
    QCheckBox* giftTicket = nullptr;
    QLabel* processing = nullptr;
    QPushButton* cancel = nullptr;
    QPushButton* confirm = nullptr;
};

namespace {
// Opens the date picker between min and max and waits for it without blocking the event loop.
// Gives no date when the picker is cancelled, so callers leave the stored date as it was.
QCoro::Task<std::optional<QDate>> pickDate(QWidget* parent, QDate min, QDate max, QDate start) {
    // Shared between the picker's callback and this coroutine, so it lives as long as either still
    // holds it. It starts as an invalid date, which is how an accepted picker without a choice is
    // told apart below.
    auto chosen = std::make_shared<QDate>();
    QDialog* dialog = app::ui::openDatePicker(parent, start, min, max, [chosen](QDate d) { *chosen = d; });
    const int r = co_await documents::ui::awaitDialog(dialog);
    if (r != QDialog::Accepted || !chosen->isValid()) co_return std::nullopt;
    co_return *chosen;
}
}  // namespace

// Takes a state that is already filled in: receipt types, methods, client and ticket have to be
// there, since build() makes buttons and lists from them only once.
PaymentDialog::PaymentDialog(state::AppScope& scope, sales::PaymentState state, PaymentHooks hooks, QWidget* parent)
    : QDialog(parent), scope_(scope), state_(std::move(state)), hooks_(std::move(hooks)),
      w_(std::make_shared<Widgets>()) {
    setObjectName(QStringLiteral("paymentDialog"));
    setWindowTitle(QStringLiteral("Confirmar Pago"));
    setModal(true);
    // The order matters: build() creates the controls, refresh() fills and hides them, and the
    // scan guard below needs the notice label that build() made.
    build();
    refresh();
    auto* guard = new app::ui::ScanGuard(this, w_->scanNotice, QStringLiteral("este cobro no lo toma"));
    // The voucher field is exempt, as it is the one place in this window where a code is what
    // belongs in the field.
    guard->leaveAlone(w_->voucherCode);
    // Runs for both endings, accepted and rejected, since finished is sent for either. Codes
    // caught during the payment are handed on only now, when the window no longer covers the sale.
    connect(this, &QDialog::finished, this, [this, guard] {
        // Cancelled, the sale on the screen takes them; stored, the next one.
        if (!guard->scanned().isEmpty() && hooks_.ringScanned) hooks_.ringScanned(guard->scanned());
    });
    // What reaches the ticket while the payment shows (a code scanned into a
    // window before it, rung once that closed) is charged with it. Queued:
    // the promotions follow the cart first.
    connect(&scope_.get<sales::CartProvider>(), &state::Provider::changed, this, &PaymentDialog::followTicket,
            Qt::QueuedConnection);
}

// Brings a changed cart into the open payment. The call arrives through the event queue, so the
// dialog may have been hidden or may have begun storing the sale since the change was signalled;
// both are checked first.
void PaymentDialog::followTicket() {
    // While a sale is being stored the ticket is that sale's; once stored it is emptied.
    if (state_.isProcessing || !isVisible()) return;
    // Has to be taken before readTicket replaces the total, or there would be nothing to compare
    // the typed amount with. Without vouchers, a ticket that goes from 1000 to 1500 turns a field
    // showing 1000 into 1500, while a typed 2000 stays and its change drops from 1000 to 500.
    const double remainingBefore = state_.remaining();
    readTicket(scope_, state_);
    // "Paga con" follows what is left to pay unless the cashier typed another amount.
    if (typedAmount(state_.cashReceivedText) == roundMoney(remainingBefore))
        w_->cashReceived->setText(f2(state_.remaining()));
    // Still needed when the field was updated: a typed amount that was kept sends no signal, and
    // the total, the fiscal figures and the change must follow the ticket all the same.
    refresh();
}

// Creates the controls once and connects them; refresh() decides later what is shown. The numbers
// in the section comments are not the order on the screen, which is the order in which things are
// added to v. Starting values are set before the signals are connected, so no handler runs against
// controls that do not exist yet.
void PaymentDialog::build() {
    Widgets& w = *w_;
    frame_ = app::ui::buildDialogFrame(this, QStringLiteral("Confirmar Pago"), 480, QStringLiteral("payments"),
                                       app::ui::appliedTheme().scheme.primary);
    QVBoxLayout* v = app::ui::scrollingBody(frame_, QStringLiteral("payScroll"));
    v->setSpacing(10);

    // 1. Total.
    auto* totalBox = boxFrame(QStringLiteral("payTotalBox"),
                              QStringLiteral("background: %1; border-radius: 12px;")
                                  .arg(app::ui::appliedTheme().scheme.primaryContainer.name()));
    auto* totalRow = new QHBoxLayout(totalBox);
    totalRow->setContentsMargins(14, 10, 14, 10);
    auto* totalCaption = text(QStringLiteral("TOTAL A COBRAR:"));
    app::ui::setOwnStyleSheet(totalCaption, QStringLiteral("font-weight: bold;"));
    totalRow->addWidget(totalCaption, 1);
    w.total = new QLabel;
    w.total->setObjectName(QStringLiteral("payTotal"));
    app::ui::setOwnStyleSheet(w.total, QStringLiteral("font-size: 28px; font-weight: bold;"));
    totalRow->addWidget(w.total, 0, Qt::AlignRight);
    v->addWidget(totalBox);
    w.remaining = text({}, QStringLiteral("payRemaining"));
    app::ui::setOwnStyleSheet(w.remaining, QStringLiteral("color: #EF6C00; font-weight: bold;"));
    v->addWidget(w.remaining);
    // A scanner's code is no amount and confirms nothing: it waits for the
    // sale screen, where it is rung or named once the dialog closes.
    w.scanNotice = app::ui::errorLine(this, QStringLiteral("payScanNotice"));
    v->addWidget(w.scanNotice);

    // 6. Method: one button per means of payment, each with its key (F1 on).
    v->addWidget(caption(QStringLiteral("Método de Pago:")));
    auto* methodGrid = new QGridLayout;
    methodGrid->setSpacing(6);
    const QColor primary = app::ui::appliedTheme().scheme.primary;
    const QColor chosen = app::ui::appliedTheme().scheme.primaryContainer;
    // The captured method name is what links a button to the state, while the index gives the key
    // and the place. Six methods take F1 to F6 in two rows of three; the fifth, index 4, gets F5
    // and lands in row 1, column 1.
    for (int i = 0; i < int(state_.paymentMethods.size()); ++i) {
        const QString method = state_.paymentMethods[i];
        const QString key = QKeySequence(Qt::Key(Qt::Key_F1 + i)).toString();
        auto* b = new QPushButton(method + QLatin1Char('\n') + key);
        b->setObjectName(QStringLiteral("payMethod_%1").arg(i));
        b->setCheckable(true);
        b->setAutoDefault(false);  // Enter confirms the sale, never picks a method
        b->setCursor(Qt::PointingHandCursor);
        b->setMinimumHeight(52);
        // The width of the caption is ignored, so the grid shares the columns out evenly and a
        // long method name cannot widen the window.
        b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        b->setToolTip(method + QStringLiteral(" (") + key + QLatin1Char(')'));
        b->setProperty(app::ui::kVariantProperty, QStringLiteral("outlined"));
        // The selected look hangs on the dynamic property "chosen", not on the checked state.
        // refresh() sets that property and has the style read again, because a style sheet does
        // not notice the change by itself.
        app::ui::setOwnStyleSheet(b, QStringLiteral("SELF { padding: 4px 2px; border-radius: 10px; font-size: 13px; }"
                                                    "SELF[chosen=\"true\"] { background: %1; border: 2px solid %2;"
                                                    " font-weight: bold; }")
                                         .arg(chosen.name(), primary.name()));
        // Connected to clicked, which setChecked does not send, so refresh() can mark buttons
        // without coming back here. A click on the method already chosen unchecks the button, and
        // the refresh() inside chooseMethod checks it again.
        connect(b, &QPushButton::clicked, this, [this, method] { chooseMethod(method); });
        // Belongs to the dialog, so the key works whichever field has the focus. It goes through
        // the button's click, which keeps key and mouse on one path.
        auto* shortcut = new QShortcut(QKeySequence(Qt::Key(Qt::Key_F1 + i)), this);
        connect(shortcut, &QShortcut::activated, b, [b] {
            if (b->isEnabled()) b->click();
        });
        methodGrid->addWidget(b, i / 3, i % 3);
        w.methods.push_back(b);
    }
    v->addLayout(methodGrid);

    // 7. Cash.
    w.cashBox = boxFrame(QStringLiteral("payCashBox"), QStringLiteral("border: 1px solid #66BB6A; border-radius: 10px;"));
    auto* cb = new QVBoxLayout(w.cashBox);
    cb->setContentsMargins(12, 10, 12, 10);
    cb->setSpacing(8);
    auto* cashTitle = new QHBoxLayout;
    cashTitle->addWidget(boxTitle(QStringLiteral("payments"), app::ui::successColor(),
                                  text(QStringLiteral("Cobro en Efectivo & Vuelto"))), 1);
    auto* badge = new QLabel(QStringLiteral("Ingresa a Caja"));
    app::ui::setOwnStyleSheet(badge, QStringLiteral("background: #C8E6C9; color: #1B5E20; border-radius: 8px;"
                                                    " padding: 2px 8px; font-size: 12px; font-weight: bold;"));
    cashTitle->addWidget(badge, 0, Qt::AlignRight);
    cb->addLayout(cashTitle);
    cb->addWidget(caption(QStringLiteral("Paga con (Monto Recibido) *")));
    auto* receivedRow = new QHBoxLayout;
    receivedRow->addWidget(new QLabel(QStringLiteral("$")));
    w.cashReceived = field(QStringLiteral("payCashReceived"), state_.cashReceivedText);
    w.cashReceived->setMinimumHeight(40);
    app::ui::makeMoneyField(w.cashReceived);
    // The single way into cashReceivedText after the start. The chips, the voucher code and
    // followTicket only set the field's text, and this handler stores it and redraws the change.
    connect(w.cashReceived, &QLineEdit::textChanged, this, [this](const QString& t) {
        state_.cashReceivedText = t;
        refresh();
    });
    receivedRow->addWidget(w.cashReceived);
    cb->addLayout(receivedRow);
    auto* chips = new QGridLayout;
    chips->setSpacing(6);
    auto chipLook = [](QPushButton* chip) {
        chip->setProperty(app::ui::kVariantProperty, QStringLiteral("outlined"));
        chip->setCursor(Qt::PointingHandCursor);
        app::ui::setOwnStyleSheet(chip, QStringLiteral("padding: 4px 8px; border-radius: 8px;"));
    };
    auto* exact = new QPushButton(QStringLiteral("Exacto"));
    chipLook(exact);
    exact->setObjectName(QStringLiteral("payExact"));
    // Reads the rest at the moment of the click, so vouchers applied meanwhile are already taken
    // off.
    connect(exact, &QPushButton::clicked, this, [this] { w_->cashReceived->setText(f2(state_.remaining())); });
    chips->addWidget(exact, 0, 0);
    // Starts at 1 because "Exacto" holds the first cell. The chip for 20000 gets index 5 and so
    // row 1, column 2, which fills the second row.
    int chipIndex = 1;
    for (int amount : {1000, 2000, 5000, 10000, 20000}) {
        auto* chip = new QPushButton(formatMoney(amount, 0));
        chip->setObjectName(QStringLiteral("payChip%1").arg(amount));
        chipLook(chip);
        // Replaces the amount and does not add to it: pressing 1000 and then 2000 leaves 2000. The
        // text is plain digits, without the currency sign or separators that the chip itself
        // shows.
        connect(chip, &QPushButton::clicked, this, [this, amount] { w_->cashReceived->setText(QString::number(amount)); });
        chips->addWidget(chip, chipIndex / 3, chipIndex % 3);
        ++chipIndex;
    }
    cb->addLayout(chips);
    w.change = text({}, QStringLiteral("payChange"));
    cb->addWidget(w.change);
    w.cashNote = text({}, QStringLiteral("payCashNote"));
    cb->addWidget(w.cashNote);
    v->addWidget(w.cashBox);

    // 8. Cheque.
    w.chequeBox = boxFrame(QStringLiteral("payChequeBox"), QStringLiteral("border: 1px solid #90A4AE; border-radius: 10px;"));
    auto* chb = new QVBoxLayout(w.chequeBox);
    chb->setContentsMargins(12, 10, 12, 10);
    chb->setSpacing(8);
    chb->addWidget(boxTitle(QStringLiteral("account_balance"), QColor(0x45, 0x5A, 0x64),
                            text(QStringLiteral("Datos del Cheque"))));
    // Puts two captioned fields side by side. The layout it returns has no owner until the caller
    // adds it to a box, and at that point the fields get their parent too.
    auto pair = [&](const QString& l1, QLineEdit* e1, const QString& l2, QLineEdit* e2) {
        auto* row = new QHBoxLayout;
        auto* c1 = new QVBoxLayout;
        e1->setMinimumHeight(40);
        e2->setMinimumHeight(40);
        c1->addWidget(caption(l1));
        c1->addWidget(e1);
        auto* c2 = new QVBoxLayout;
        c2->addWidget(caption(l2));
        c2->addWidget(e2);
        row->addLayout(c1);
        row->addLayout(c2);
        return row;
    };
    w.chequeBank = field(QStringLiteral("payChequeBank"), {});
    w.chequeNumber = field(QStringLiteral("payChequeNumber"), {});
    w.chequeIssuer = field(QStringLiteral("payChequeIssuer"), state_.chequeIssuerText);
    w.chequeTax = field(QStringLiteral("payChequeTax"), state_.chequeTaxRateText);
    w.chequeIssuer->setCursorPosition(0);  // a long client name shows its start
    chb->addLayout(pair(QStringLiteral("Banco Emisor *"), w.chequeBank, QStringLiteral("Nº Cheque *"), w.chequeNumber));
    chb->addLayout(pair(QStringLiteral("Titular / Emisor"), w.chequeIssuer, QStringLiteral("Imp. Cheque %"), w.chequeTax));
    // Bank, number and issuer are only stored. No figure depends on them, so they skip the
    // refresh() that the tax rate below needs.
    connect(w.chequeBank, &QLineEdit::textChanged, this, [this](const QString& t) { state_.chequeBankText = t; });
    connect(w.chequeNumber, &QLineEdit::textChanged, this, [this](const QString& t) { state_.chequeNumberText = t; });
    connect(w.chequeIssuer, &QLineEdit::textChanged, this, [this](const QString& t) { state_.chequeIssuerText = t; });
    connect(w.chequeTax, &QLineEdit::textChanged, this, [this](const QString& t) {
        state_.chequeTaxRateText = t;
        refresh();
    });
    w.chequeDue = new QPushButton;
    w.chequeDue->setObjectName(QStringLiteral("payChequeDue"));
    w.chequeDue->setProperty(app::ui::kVariantProperty, QStringLiteral("text"));
    w.chequeDue->setIcon(app::ui::materialIcon(QStringLiteral("calendar_today"), app::ui::appliedTheme().scheme.primary, 18));
    // Offers dates from 30 days back to a year ahead, starting from the date now in the state.
    connect(w.chequeDue, &QPushButton::clicked, this, [this] {
        const QDate today = QDate::currentDate();
        // The dialog can be gone by the time the picker answers; the pointer then reads null and
        // the date is dropped. An empty answer, from a cancelled picker, changes nothing either.
        QPointer<PaymentDialog> self(this);
        QCoro::connect(pickDate(this, today.addDays(-30), today.addDays(365), state_.chequeDueDate), this,
                       [self](std::optional<QDate> d) {
                           if (self && d) {
                               self->state_.chequeDueDate = *d;
                               self->refresh();
                           }
                       });
    });
    chb->addWidget(w.chequeDue);
    w.chequeFigures = text({}, QStringLiteral("payChequeFigures"));
    app::ui::allowRichText(w.chequeFigures);
    chb->addWidget(w.chequeFigures);
    v->addWidget(w.chequeBox);

    // 9. Card.
    w.cardBox = boxFrame(QStringLiteral("payCardBox"), QStringLiteral("border: 1px solid #7986CB; border-radius: 10px;"));
    auto* cdb = new QVBoxLayout(w.cardBox);
    cdb->setContentsMargins(12, 10, 12, 10);
    cdb->setSpacing(8);
    w.cardTitle = text({}, QStringLiteral("payCardTitle"));
    cdb->addWidget(boxTitle(QStringLiteral("credit_card"), QColor(0x39, 0x49, 0xAB), w.cardTitle));
    cdb->addWidget(caption(QStringLiteral("Marca")));
    w.cardBrand = new QComboBox;
    w.cardBrand->setMinimumHeight(40);
    w.cardBrand->setObjectName(QStringLiteral("payCardBrand"));
    // Filled before the signal is connected: a combo box selects its first entry as soon as it has
    // one, and that would otherwise overwrite the brand in the state. The terminal list below
    // follows the same order.
    w.cardBrand->addItems({"Visa", "Mastercard", "Cabal", "Amex", "Naranja", "Maestro", "Otra"});
    connect(w.cardBrand, &QComboBox::currentTextChanged, this, [this](const QString& t) { state_.cardBrand = t; });
    cdb->addWidget(w.cardBrand);
    w.installmentsLabel = caption(QStringLiteral("Cuotas"));
    cdb->addWidget(w.installmentsLabel);
    w.installments = new QComboBox;
    w.installments->setMinimumHeight(40);
    w.installments->setObjectName(QStringLiteral("payInstallments"));
    // The number travels as the entry's data, so the handler does not have to read it back out of
    // the caption.
    for (int n : {1, 3, 6, 12, 18, 24}) w.installments->addItem(QString::number(n) + QStringLiteral(" cuota/s"), n);
    // Sent only when the user picks an entry, even the one already selected. Picking a plan puts
    // its own commission back over a rate typed by hand.
    connect(w.installments, &QComboBox::activated, this, [this](int i) {
        const int n = w_->installments->itemData(i).toInt();
        state_.installments = n;
        state_.commissionRateText = sales::installmentsCommissionText(n);
        w_->commission->setText(state_.commissionRateText);
        refresh();
    });
    cdb->addWidget(w.installments);
    w.terminalLabel = caption(QStringLiteral("Terminal"));
    cdb->addWidget(w.terminalLabel);
    w.terminal = new QComboBox;
    w.terminal->setMinimumHeight(40);
    w.terminal->setObjectName(QStringLiteral("payTerminal"));
    w.terminal->addItems({"Posnet / Payway", "Mercado Pago", "Clover", "Otra"});
    connect(w.terminal, &QComboBox::currentTextChanged, this, [this](const QString& t) { state_.terminalName = t; });
    cdb->addWidget(w.terminal);
    w.authorization = field(QStringLiteral("payAuthorization"), {});
    w.commission = field(QStringLiteral("payCommission"), state_.commissionRateText);
    cdb->addLayout(pair(QStringLiteral("Nº Cupón / Autorización"), w.authorization, QStringLiteral("Comisión %"),
                        w.commission));
    connect(w.authorization, &QLineEdit::textChanged, this,
            [this](const QString& t) { state_.authorizationCodeText = t; });
    // textEdited answers typing only. The instalments and chooseMethod store the rate themselves
    // before they set this text, so their change does not come through here and redraw the window
    // a second time.
    connect(w.commission, &QLineEdit::textEdited, this, [this](const QString& t) {
        state_.commissionRateText = t;
        refresh();
    });
    w.cardFigures = text({}, QStringLiteral("payCardFigures"));
    app::ui::allowRichText(w.cardFigures);
    cdb->addWidget(w.cardFigures);
    v->addWidget(w.cardBox);

    // 2. Receipt type, under what is paid and how: at 1366 x 768 the total,
    // the cash received, the change and the confirmation show without scrolling.
    v->addWidget(caption(QStringLiteral("Tipo de Comprobante:")));
    w.receiptType = new QComboBox;
    w.receiptType->setMinimumHeight(40);
    w.receiptType->setObjectName(QStringLiteral("payReceiptType"));
    // List first, then the selection, then the connection. If the handler were connected earlier,
    // adding the first type would overwrite state_.receiptType before setCurrentText could use it,
    // and refresh() would run in the middle of build().
    w.receiptType->addItems(state_.receiptTypes);
    w.receiptType->setCurrentText(state_.receiptType);
    connect(w.receiptType, &QComboBox::currentTextChanged, this, [this](const QString& t) {
        state_.receiptType = t;
        refresh();
    });
    v->addWidget(w.receiptType);
    // Decided once, since the note comes from the user, the business and the client, and none of
    // these is changed by the dialog.
    if (!state_.receiptNote.isEmpty()) {
        auto* note = text(state_.receiptNote, QStringLiteral("payReceiptNote"));
        note->setWordWrap(true);
        app::ui::setOwnStyleSheet(note, QStringLiteral("color: #EF6C00;"));
        v->addWidget(note);
    }
    // 3. Fiscal preview.
    w.fiscalPreview = text({}, QStringLiteral("payFiscalPreview"));
    app::ui::allowRichText(w.fiscalPreview);
    v->addWidget(w.fiscalPreview);

    // 4-5. Vouchers.
    v->addWidget(caption(QStringLiteral("Voucher / Nota de Crédito (Opcional):")));
    auto* voucherRow = new QHBoxLayout;
    w.voucherCode = field(QStringLiteral("payVoucherCode"), {});
    w.voucherCode->setPlaceholderText(QStringLiteral("Ej: VCH-AB12CD34"));
    w.voucherCode->setMinimumHeight(40);
    // Only stores the text; nothing is looked up until "Aplicar" is pressed or Enter is hit in
    // this field.
    connect(w.voucherCode, &QLineEdit::textChanged, this, [this](const QString& t) { state_.voucherCodeText = t; });
    w.applyVoucher = new QPushButton(QStringLiteral("Aplicar"));
    w.applyVoucher->setProperty(app::ui::kVariantProperty, QStringLiteral("tonal"));
    w.applyVoucher->setMinimumHeight(40);
    w.applyVoucher->setObjectName(QStringLiteral("payApplyVoucher"));
    connect(w.applyVoucher, &QPushButton::clicked, this, &PaymentDialog::applyVoucherCode);
    voucherRow->addWidget(w.voucherCode, 1);
    voucherRow->addWidget(w.applyVoucher);
    v->addLayout(voucherRow);
    w.vouchersBox = boxFrame(QStringLiteral("payVouchersBox"),
                             QStringLiteral("background: #E8F5E9; border: 1px solid #66BB6A; border-radius: 8px;"));
    auto* vb = new QVBoxLayout(w.vouchersBox);
    w.vouchersList = text({}, QStringLiteral("payVouchers"));
    app::ui::setOwnStyleSheet(w.vouchersList, QStringLiteral("color: #1B5E20;"));
    vb->addWidget(w.vouchersList);
    v->addWidget(w.vouchersBox);

    // 10. Shipping.
    w.shipping = new QCheckBox(QStringLiteral("Requiere Envío / Despacho Externo"));
    w.shipping->setObjectName(QStringLiteral("payShipping"));
    // Needs the refresh() because it shows or hides the whole shipping box and with it changes the
    // height of the dialog.
    connect(w.shipping, &QCheckBox::toggled, this, [this](bool on) {
        state_.needsShipping = on;
        refresh();
    });
    v->addWidget(w.shipping);
    w.shippingBox = boxFrame(QStringLiteral("payShippingBox"), QStringLiteral("border: 1px solid #BDBDBD; border-radius: 10px;"));
    auto* sb = new QVBoxLayout(w.shippingBox);
    sb->setContentsMargins(12, 10, 12, 10);
    sb->setSpacing(8);
    sb->addWidget(caption(QStringLiteral("Proveedor de Envío")));
    w.carrier = new QComboBox;
    w.carrier->setMinimumHeight(40);
    w.carrier->setObjectName(QStringLiteral("payCarrier"));
    w.carrier->addItems({"Mercado Libre", "Correo Argentino", "Andreani", "OCA", "Otro"});
    connect(w.carrier, &QComboBox::currentTextChanged, this, [this](const QString& t) { state_.shippingProvider = t; });
    sb->addWidget(w.carrier);
    sb->addWidget(caption(QStringLiteral("Número de Seguimiento (Opcional)")));
    w.tracking = field(QStringLiteral("payTracking"), {});
    connect(w.tracking, &QLineEdit::textChanged, this, [this](const QString& t) { state_.trackingNumberText = t; });
    sb->addWidget(w.tracking);
    w.shippingCost = field(QStringLiteral("payShippingCost"), state_.shippingCostText);
    w.platformCommission = field(QStringLiteral("payPlatformCommission"), state_.marketplaceCommissionText);
    app::ui::makeMoneyField(w.shippingCost);
    app::ui::makeMoneyField(w.platformCommission);
    // Cost and platform commission are kept as typed and go into no figure that the dialog prints,
    // so there is no redraw.
    connect(w.shippingCost, &QLineEdit::textChanged, this, [this](const QString& t) { state_.shippingCostText = t; });
    connect(w.platformCommission, &QLineEdit::textChanged, this,
            [this](const QString& t) { state_.marketplaceCommissionText = t; });
    sb->addLayout(pair(QStringLiteral("Costo de Envío"), w.shippingCost, QStringLiteral("Comisión Plataforma"),
                       w.platformCommission));
    sb->addWidget(caption(QStringLiteral("Nota de entrega (Opcional)")));
    w.deliveryNote = field(QStringLiteral("payDeliveryNote"), {});
    connect(w.deliveryNote, &QLineEdit::textChanged, this, [this](const QString& t) { state_.deliveryNoteText = t; });
    sb->addWidget(w.deliveryNote);
    sb->addWidget(caption(QStringLiteral("Recordatorio Logístico (Opcional)")));
    auto* reminderRow = new QHBoxLayout;
    w.reminderNotes = field(QStringLiteral("payReminderNotes"), {});
    connect(w.reminderNotes, &QLineEdit::textChanged, this,
            [this](const QString& t) { state_.deliveryReminderNotesText = t; });
    w.reminderDate = new QPushButton;
    w.reminderDate->setObjectName(QStringLiteral("payReminderDate"));
    w.reminderDate->setProperty(app::ui::kVariantProperty, QStringLiteral("outlined"));
    w.reminderDate->setIcon(app::ui::materialIcon(QStringLiteral("calendar_today"), app::ui::appliedTheme().scheme.primary, 18));
    // Unlike the cheque, a reminder cannot lie in the past: the range starts today. Without a
    // stored date the picker opens on tomorrow. The answer is guarded against a closed dialog in
    // the same way.
    connect(w.reminderDate, &QPushButton::clicked, this, [this] {
        const QDate today = QDate::currentDate();
        QPointer<PaymentDialog> self(this);
        QCoro::connect(pickDate(this, today, today.addDays(365), state_.deliveryReminderDate.value_or(today.addDays(1))),
                       this, [self](std::optional<QDate> d) {
                           if (self && d) {
                               self->state_.deliveryReminderDate = *d;
                               self->refresh();
                           }
                       });
    });
    reminderRow->addWidget(w.reminderNotes, 1);
    reminderRow->addWidget(w.reminderDate);
    sb->addLayout(reminderRow);
    w.cod = new QCheckBox(QStringLiteral("Pago Contrareembolso (COD)"));
    w.cod->setObjectName(QStringLiteral("payCod"));
    connect(w.cod, &QCheckBox::toggled, this, [this](bool on) { state_.isCashOnDelivery = on; });
    sb->addWidget(w.cod);
    auto* codNote = text(QStringLiteral("El cobro ingresa cuando el correo rinde el dinero."));
    app::ui::setOwnStyleSheet(codNote, QStringLiteral("color: #757575; font-size: 12px;"));
    sb->addWidget(codNote);
    v->addWidget(w.shippingBox);

    // 11. Current account without a client.
    w.accountWarning = text(QStringLiteral("Debes seleccionar un cliente registrado para anotar fiado."),
                            QStringLiteral("payAccountWarning"));
    app::ui::setOwnStyleSheet(w.accountWarning, QStringLiteral("color: #C62828; font-weight: bold;"));
    v->addWidget(w.accountWarning);

    // 12. Gift ticket.
    auto* divider = new QFrame;
    divider->setFixedHeight(1);
    app::ui::setOwnStyleSheet(divider, QStringLiteral("background: palette(mid); border: none;"));
    v->addWidget(divider);
    w.giftTicket = new QCheckBox(QStringLiteral("Imprimir Ticket de Cambio (para regalo)"));
    w.giftTicket->setObjectName(QStringLiteral("payGiftTicket"));
    connect(w.giftTicket, &QCheckBox::toggled, this, [this](bool on) { state_.printGiftTicket = on; });
    v->addWidget(w.giftTicket);
    auto* giftNote = text(QStringLiteral("Si marcas esta opción, luego de cobrar se imprimirá un ticket sin precios."));
    app::ui::setOwnStyleSheet(giftNote, QStringLiteral("color: #757575; font-size: 12px;"));
    v->addWidget(giftNote);
    // Takes up spare height below the last control, so that the boxes above keep their size when
    // others are hidden.
    v->addStretch();

    // 13. Processing and actions.
    w.processing = text(QStringLiteral("Procesando..."), QStringLiteral("payProcessing"));
    // Placed in the frame's own body and not in the scrolling one, so it stays in sight wherever
    // the cashier has scrolled to.
    frame_.body->addWidget(w.processing);
    w.cancel = app::ui::dialogButton(frame_, QStringLiteral("Cancelar"), QStringLiteral("payCancel"));
    w.cancel->setToolTip(QStringLiteral("Volver al ticket sin cobrar (Esc)"));
    // A focused auto-default button answers Enter itself. With this off, the key goes up to
    // keyPressEvent, where it confirms and does not cancel.
    w.cancel->setAutoDefault(false);
    connect(w.cancel, &QPushButton::clicked, this, &PaymentDialog::reject);
    w.confirm = app::ui::primaryButton(frame_, QStringLiteral("CONFIRMAR Y COBRAR"), QStringLiteral("payConfirm"),
                                       QStringLiteral("check"));
    w.confirm->setToolTip(QStringLiteral("Confirmar y cobrar (Enter)"));
    w.confirm->setAutoDefault(false);
    app::ui::setOwnStyleSheet(w.confirm, QStringLiteral("font-weight: bold;"));
    // checkoutSale is a coroutine, so the click returns while the sale may still be under way. The
    // receipt type is read from the state at the click, and the empty callback means nothing here
    // waits for the result.
    connect(w.confirm, &QPushButton::clicked, this,
            [this] { QCoro::connect(checkoutSale(state_.receiptType), this, [] {}); });
    // Enter is read below (keyPressEvent); no other button is pressed by it.
    app::ui::confirmWithEnter(w.confirm);
}

// Redraws the window from state_ and changes no part of the state itself. It is cheap enough to
// run on each keystroke, and a caller has to update the state first. Controls for another method
// are hidden, not cleared, so their entries are still there if the cashier comes back to it.
void PaymentDialog::refresh() {
    Widgets& w = *w_;
    const sales::PaymentState& s = state_;
    const double remaining = s.remaining();
    w.total->setText(formatMoney(s.totalToCollect));
    // Without vouchers the rest equals the total shown above it, so the line appears only once a
    // voucher covers something.
    w.remaining->setVisible(s.appliedVouchersAmount > 0);
    w.remaining->setText(QStringLiteral("Restante a Pagar: ") + formatMoney(remaining));
    w.receiptType->setEnabled(!s.isProcessing);

    // The fiscal preview works on the whole total, not on the rest: vouchers change how the sale
    // is paid, not what the receipt is made out for.
    const double total = s.totalToCollect;
    auto amount = [](double v) { return formatMoney(v); };
    // The total already contains the tax, so it is divided and not multiplied: 1210 gives a net of
    // 1000 and 210 of IVA. The exact names A and C must be tested before the general "Factura"
    // prefix, which would match them as well and show the wrong breakdown.
    if (s.receiptType == QStringLiteral("Factura A")) {
        w.fiscalPreview->setText(QStringLiteral("<b>Detalle Fiscal — Factura A (IVA Discriminado)</b>") +
                                 figureTable({{QStringLiteral("Neto Gravado (est.)"), amount(total / 1.21), {}},
                                              {QStringLiteral("IVA 21% (est.)"), amount(total - total / 1.21), {}},
                                              {QStringLiteral("Total Final"), amount(total), {}, true}}));
    } else if (s.receiptType == QStringLiteral("Factura C")) {
        // A class C voucher carries no VAT.
        w.fiscalPreview->setText(QStringLiteral("<b>Detalle — Factura C</b>") +
                                 figureTable({{QStringLiteral("Total al cliente"), amount(total), {}, true}}));
    } else if (s.receiptType.startsWith(QStringLiteral("Factura"))) {
        // Other invoice types put the total first and give the tax as a part contained in it, by
        // the same division by 1.21.
        w.fiscalPreview->setText(QStringLiteral("<b>Detalle — ") + s.receiptType.toHtmlEscaped() +
                                 QStringLiteral(" (IVA incluido)</b>") +
                                 figureTable({{QStringLiteral("Total al cliente"), amount(total), {}, true},
                                              {QStringLiteral("IVA contenido (est.)"), amount(total - total / 1.21), {}}}));
    } else {
        // Rich text can show an image only by its source, so the icon is asked for as a file here
        // and not as a pixmap.
        const QString info = app::ui::materialIconFile(QStringLiteral("info"), QColor(0x15, 0x65, 0xC0), 18);
        w.fiscalPreview->setText(QStringLiteral("<img src='%1' width='18' height='18' style='vertical-align:middle'>"
                                                "&nbsp;Comprobante X: uso interno. IVA no discriminado.")
                                     .arg(info.toHtmlEscaped()));
    }

    w.vouchersBox->setVisible(!s.appliedVoucherCodes.isEmpty());
    QStringList lines;
    for (const QString& code : s.appliedVoucherCodes) lines << QStringLiteral("Voucher ") + code;
    lines << QStringLiteral("──────────────") << QStringLiteral("Cubierto por Vouchers: ") + formatMoney(s.appliedVouchersAmount);
    w.vouchersList->setText(lines.join(QLatin1Char('\n')));

    for (size_t i = 0; i < w.methods.size(); ++i) {
        w.methods[i]->setEnabled(!s.isProcessing);
        const bool chosen = s.paymentMethods[qsizetype(i)] == s.paymentMethod;
        w.methods[i]->setChecked(chosen);
        // Reading a style sheet again costs time, so it is done only for buttons whose mark really
        // changes: two at a change of method, none while an amount is being typed.
        if (w.methods[i]->property("chosen").toBool() != chosen) {
            w.methods[i]->setProperty("chosen", chosen);
            w.methods[i]->style()->unpolish(w.methods[i]);
            w.methods[i]->style()->polish(w.methods[i]);
        }
    }
    const bool isCash = s.paymentMethod == kCash;
    const bool isCheque = s.paymentMethod == sales::kChequeMethod;
    const bool isDebit = s.paymentMethod == sales::kDebitCardMethod;
    const bool isCard = isDebit || s.paymentMethod == sales::kCreditCardMethod;
    // Vouchers that pay it all leave nothing to receive and no change to give.
    w.cashBox->setVisible(isCash && !s.coveredByVouchers());
    if (isCash) {
        // An empty or unreadable field counts as exactly the rest, so it shows a change of zero.
        // With 1500 to pay, a typed 2000 shows 500 to give back and a typed 1000 shows 500 still
        // missing.
        const double received = typedAmount(s.cashReceivedText).value_or(remaining);
        const double d = received - remaining;
        if (d >= 0) {
            w.change->setText(QStringLiteral("Vuelto a entregar: ") + formatMoney(d));
            app::ui::setOwnStyleSheet(w.change, QStringLiteral("color: #2E7D32; font-weight: bold; font-size: 16px;"));
        } else {
            w.change->setText(QStringLiteral("Falta recibir: ") + formatMoney(std::abs(d)));
            app::ui::setOwnStyleSheet(w.change, QStringLiteral("color: #C62828; font-weight: bold; font-size: 16px;"));
        }
        // Vouchers are no cash: the drawer grows by what is actually collected,
        // as the shift figures count it.
        w.cashNote->setText(QStringLiteral("💰 Este cobro sumará ") + formatMoney(remaining) +
                            QStringLiteral(" al efectivo de la Caja Diaria."));
    }
    w.chequeBox->setVisible(isCheque);
    if (isCheque) {
        const QDate& due = s.chequeDueDate;
        w.chequeDue->setText(QStringLiteral("Vencimiento: ") + due.toString(QStringLiteral("dd/MM/yyyy")));
        const double rate = s.chequeTaxRate();
        // The tax comes off what the business receives and is not added to what the client pays:
        // at a rate of 1.2, a cheque for 10000 shows 120 of tax and 9880 net.
        const double tax = rate / 100 * remaining;
        w.chequeFigures->setText(
            figureTable({{QStringLiteral("Impuesto (-%1%):").arg(wholeOrShortest(rate)), formatMoney(tax),
                          QStringLiteral("#C62828")},
                         {QStringLiteral("Neto a Cobrar:"), formatMoney(remaining - tax),
                          QStringLiteral("#2E7D32"), true}}));
    }
    w.cardBox->setVisible(isCard);
    if (isCard) {
        w.cardTitle->setText(isDebit ? QStringLiteral("Liquidación Tarjeta de Débito")
                                     : QStringLiteral("Liquidación Tarjeta de Crédito"));
        // Each kind of card hides the other's control, and the hidden one keeps its value in the
        // state.
        w.installmentsLabel->setVisible(!isDebit);
        w.installments->setVisible(!isDebit);
        w.terminalLabel->setVisible(isDebit);
        w.terminal->setVisible(isDebit);
        const double rate = s.cardCommissionRate();
        // Taken on the rest after vouchers, as only that part goes through the card: 1.8% of 10000
        // is 180, which leaves 9820 for the bank line.
        const double commission = rate / 100 * remaining;
        // Debit has to be tested first, because the state may still hold a number of instalments
        // chosen earlier under credit.
        const QString settlement = isDebit                ? QStringLiteral("24/48hs hábiles")
                                   : s.installments == 1 ? QStringLiteral("2 a 8 días hábiles")
                                                         : QStringLiteral("Plan Cuotas");
        w.cardFigures->setText(
            figureTable({{QStringLiteral("Comisión (-%1%):").arg(wholeOrShortest(rate)), formatMoney(commission),
                          QStringLiteral("#EF6C00")},
                         {QStringLiteral("Neto en Banco:"), formatMoney(remaining - commission), {}, true},
                         {QStringLiteral("Acreditación estimada:"), settlement, QStringLiteral("#616161")}}));
    }
    w.shipping->setEnabled(!s.isProcessing);
    w.shippingBox->setVisible(s.needsShipping);
    w.cod->setEnabled(!s.isProcessing);
    w.reminderDate->setText(s.deliveryReminderDate
                                ? s.deliveryReminderDate->toString(QStringLiteral("dd/MM/yyyy"))
                                : QStringLiteral("Programar"));
    // A debt needs someone to owe it, so the current account asks for a client. When vouchers
    // cover the whole sale nothing is left to owe, and the sale may go on without one.
    const bool accountWithoutClient =
        s.paymentMethod == sales::kCurrentAccountMethod && !s.client && !s.coveredByVouchers();
    w.accountWarning->setVisible(accountWithoutClient);
    w.giftTicket->setEnabled(!s.isProcessing);
    w.processing->setVisible(s.isProcessing);
    w.cancel->setEnabled(!s.isProcessing);
    // This is also the lock against a second confirmation: keyPressEvent looks at this button
    // before it acts, so Enter is held back just as the mouse is.
    w.confirm->setEnabled(!s.isProcessing && !accountWithoutClient);
    // Comes last, as the height depends on which boxes were shown or hidden above.
    app::ui::fitDialogHeight(this);
}

// Esc, "Cancelar" and closing the window all end up here, since QDialog sends them through this
// virtual method. While a sale is being stored the call does nothing and the dialog stays. The
// base call sends finished, so scanned codes are handed over before the search field gets the
// focus.
void PaymentDialog::reject() {
    if (state_.isProcessing) return;
    QDialog::reject();
    // Back to the ticket as it was, ready for the next key.
    if (hooks_.focusSearch) hooks_.focusSearch();
}

// Call it after the dialog is shown: isVisible() is false for a child of a hidden window, and the
// focus would then go to the first method button even for cash.
void PaymentDialog::focusFirstField() {
    // Cash: the amount received, selected, so typing replaces it; other
    // methods need no key but their own.
    if (w_->cashReceived->isVisible()) {
        w_->cashReceived->setFocus();
        w_->cashReceived->selectAll();
    } else if (!w_->methods.empty()) {
        w_->methods.front()->setFocus();
    }
}

// Common end of the method buttons and their F keys. The state is changed first, the window
// redrawn next, and the focus moved last, because the cash field becomes visible only through
// refresh().
void PaymentDialog::chooseMethod(const QString& method) {
    state_.paymentMethod = method;
    // Each card method starts from its own rate, 0.8 for debit and 1.8 for credit, which replaces
    // a rate typed before. Other methods leave the text alone.
    if (method == sales::kDebitCardMethod) state_.commissionRateText = QStringLiteral("0.8");
    if (method == sales::kCreditCardMethod) state_.commissionRateText = QStringLiteral("1.8");
    w_->commission->setText(state_.commissionRateText);
    refresh();
    // When vouchers already cover the sale the cash box stays hidden even for cash, and the focus
    // is left where it was.
    if (method == kCash && w_->cashReceived->isVisible()) {
        w_->cashReceived->setFocus();
        w_->cashReceived->selectAll();
    }
}

// Only cash can fall short; for the other methods the amount is the rest by definition, and a sale
// covered by vouchers has nothing to receive.
bool PaymentDialog::amountComplete() const {
    if (state_.paymentMethod != kCash || state_.coveredByVouchers()) return true;
    // Unreadable text is refused by name when confirming; blank means the rest.
    const auto received = typedAmount(state_.cashReceivedText);
    // Both sides are rounded so that the tail of a floating point sum does not refuse an exact
    // payment. With 1500 to pay, 1500 and 2000 pass and 1499.99 does not.
    return !received || roundMoney(*received) >= roundMoney(state_.remaining());
}

// Gives Enter one meaning for the window as a whole. Keys that the focused control does not use
// come up to the dialog; Esc and the rest go on to QDialog.
void PaymentDialog::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // The Enter key of the number pad carries the keypad modifier, so that one is taken out before
    // the test. Enter together with Ctrl, Shift or Alt is no confirmation and is passed on.
    if (!enter || (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return QDialog::keyPressEvent(event);
    // Tested before the confirm button, so a voucher can be applied by Enter even while confirming
    // is disabled, for example on a current account without a client.
    if (focusWidget() == w_->voucherCode) return applyVoucherCode();
    // Anywhere else (on a chip, a date, "Cancelar" or a switch too: Space
    // presses those) Enter confirms once the amount is complete; short cash
    // stays to be typed.
    if (!w_->confirm->isEnabled()) return QApplication::beep();
    // The beep and the selected field show what is missing; the next digits typed replace the
    // short amount.
    if (!amountComplete()) {
        QApplication::beep();
        w_->cashReceived->setFocus();
        w_->cashReceived->selectAll();
        return;
    }
    // Uses the button and does not start the checkout directly, so key and mouse share the one
    // connection made in build().
    w_->confirm->click();
}

// Adds a voucher to this payment in the state only. Nothing is written to the database here, so
// cancelling the dialog leaves the voucher as it was. Each refusal is told in a snack bar and
// leaves the typed code in place.
void PaymentDialog::applyVoucherCode() {
    // Spaces are cut and letters raised before the comparison, so " vch-ab12cd34 " and
    // "VCH-AB12CD34" count as the same code, both for the lookup and for the check against
    // applying one twice.
    const QString code = state_.voucherCodeText.trimmed().toUpper();
    // With an empty field, Enter or "Aplicar" does nothing at all; in particular, Enter does not
    // confirm the sale from here.
    if (code.isEmpty()) return;
    auto say = [this](const QString& t) { app::ui::showSnackBar(this, t, app::ui::SnackKind::warning); };
    // Without this the same balance would be added twice, since the database knows nothing yet of
    // what is applied in this dialog.
    if (state_.appliedVoucherCodes.contains(code)) return say(QStringLiteral("Este voucher ya está aplicado."));
    auto& db = data::database();
    const auto voucher = data::voucherWithCode(data::voucherNotDeleted(data::vouchers(db).query()), code).findFirst();
    if (!voucher) return say(QStringLiteral("Voucher no encontrado o inválido."));
    // The expiry date is looked at only for a voucher that still has a balance, so one that is
    // both spent and expired is reported as spent.
    if (!voucher->isUsed && voucher->remainingAmount > 0) {
        if (voucher->expiryDate < SystemClock::instance().now()) return say(QStringLiteral("Este voucher está vencido."));
        // "Paga con" follows what is left to pay unless the cashier typed another amount.
        const bool receivedIsTheRest = typedAmount(state_.cashReceivedText) == roundMoney(state_.remaining());
        state_.appliedVoucherCodes << code;
        // The full balance is added, even if it is more than what is left to pay. This must come
        // after receivedIsTheRest is worked out: with 5000 to pay and 5000 in the field, a voucher
        // of 2000 moves the field to 3000, while a typed 6000 stays.
        state_.appliedVouchersAmount += voucher->remainingAmount;
        if (receivedIsTheRest) w_->cashReceived->setText(f2(state_.remaining()));
        // Clearing the field also empties voucherCodeText through its textChanged handler, so the
        // next Enter in it does not try the same code again.
        w_->voucherCode->clear();
        refresh();
        return;
    }
    say(QStringLiteral("Este voucher ya fue consumido."));
}

// Goes through the questions that come before a payment and then shows the dialog. The result is
// null when the ticket is empty, the cashier stops, the screen has gone or no receipt type is
// allowed. Otherwise it returns as soon as the dialog is open, without waiting for the payment.
QCoro::Task<QPointer<PaymentDialog>> openPaymentDialog(state::AppScope& scope, QWidget* screen,
                                                        std::optional<data::Client> client, PaymentHooks hooks) {
    // The screen can be destroyed during any co_await below, so this pointer is checked after the
    // waits before the screen is used as a parent again.
    QPointer<QWidget> guard(screen);
    auto& cart = scope.get<sales::CartProvider>();
    sales::PaymentState s;
    // Asked before any window shows, so an empty ticket does not lead to questions about the cash
    // register. It is asked again later, because the ticket can change in between.
    if (cart.lines().empty()) co_return QPointer<PaymentDialog>();

    auto& cashProviders = scope.get<cash::CashProviders>();
    // A check of the open shift still running is waited for, briefly.
    for (int i = 0; i < 20 && cashProviders.currentCashRegister.value().isLoading(); ++i)
        co_await QCoro::sleepFor(std::chrono::milliseconds(50));
    if (!guard) co_return QPointer<PaymentDialog>();
    const auto& reg = cashProviders.currentCashRegister.value();
    // The wait above ends after at most 20 times 50 ms, one second. Only a register known to be
    // closed leads to the question; if the state is still loading or failed to load, the payment
    // goes on.
    if (reg.hasData() && !*reg.data) {
        const bool opened = co_await showOpenRegisterDialog(scope, screen);
        if (!opened) {
            // The cashier did not open the shift. That does not stop the sale: the box below
            // explains what happens to the cash and asks whether to go on.
            if (!guard) co_return QPointer<PaymentDialog>();
            auto closed = app::ui::makeDialog(screen, QStringLiteral("registerClosedDialog"),
                                              QStringLiteral("Caja Cerrada"), 440, QStringLiteral("warning"),
                                              app::ui::warningColor());
            auto* message = text(QStringLiteral("La caja diaria continuará cerrada.\n\nLas ventas en efectivo que "
                                                "cobres ahora se resguardarán y se incorporarán a la caja "
                                                "automáticamente cuando abras el turno.\n\n¿Deseas continuar "
                                                "con el cobro?"),
                                 QStringLiteral("registerClosedText"));
            closed.body->addWidget(message);
            auto* stop = app::ui::dialogButton(closed, QStringLiteral("Cancelar"), QStringLiteral("registerClosedCancel"));
            auto* go = app::ui::primaryButton(closed, QStringLiteral("Continuar Cobro"),
                                              QStringLiteral("registerClosedContinue"), QStringLiteral("arrow_forward"));
            // Starts as false, so only the continue button counts as a yes; Esc or closing the box
            // means stop. It is shared because the button's handler and this coroutine both use
            // it.
            auto proceed = std::make_shared<bool>(false);
            QDialog* box = closed.dialog;
            app::ui::confirmWithEnter(go);
            QObject::connect(stop, &QPushButton::clicked, box, &QDialog::reject);
            QObject::connect(go, &QPushButton::clicked, box, [proceed, box] {
                *proceed = true;
                box->accept();
            });
            box->open();
            co_await documents::ui::awaitDialog(box);
            if (!*proceed || !guard) co_return QPointer<PaymentDialog>();
        }
    }
    // Codes scanned while a window on the way showed (the counter's number,
    // the opening, "Caja Cerrada") reach the ticket as it closes: the payment
    // charges the ticket with them.
    co_await app::ui::ScanWatch::instance().afterHandOvers();
    if (!guard) co_return QPointer<PaymentDialog>();
    // The ticket as it is now, after whatever the windows on the way added.
    readTicket(scope, s);
    // The ticket may have been emptied while the windows on the way were showing.
    if (s.cartLines.empty()) co_return QPointer<PaymentDialog>();

    // This order decides the button places and the keys F1 to F6 in build(), so moving an entry
    // also moves its key.
    s.paymentMethods = {kCash, sales::kDebitCardMethod, sales::kCreditCardMethod, sales::kTransferMethod, sales::kChequeMethod,
                        sales::kCurrentAccountMethod};
    s.businessProfile = scope.get<app::BusinessProfileProviders>().repository().businessProfileOrDefault();
    const auto& set = scope.get<app::PermissionProviders>().permissionSet.value();
    // Permissions that are not loaded count as none, so what is unknown is never treated as
    // allowed.
    s.permissions = set.hasData() ? *set.data : QSet<QString>();
    s.receiptTypes = sales::allowedReceiptTypes(s.permissions, s.businessProfile, client);
    s.receiptNote = sales::missingFiscalClassReason(s.permissions, s.businessProfile, client);
    // Without a receipt type the sale cannot be documented, so the payment does not open at all.
    if (s.receiptTypes.isEmpty()) {
        auto denied = app::ui::makeDialog(screen, QStringLiteral("billingDeniedDialog"),
                                          QStringLiteral("Facturación no permitida"), 440, QStringLiteral("lock"),
                                          app::ui::dangerColor());
        // A user who may only invoice learns why this client gets no invoice.
        denied.body->addWidget(text(!s.receiptNote.isEmpty()
                                        ? s.receiptNote
                                        : QStringLiteral("Tu usuario no tiene permisos para emitir facturas ni "
                                                         "comprobantes.\n\nConsultá con un administrador para que "
                                                         "te asigne el permiso correspondiente.")));
        auto* understood = app::ui::primaryButton(denied, QStringLiteral("Entendido"), QStringLiteral("billingDeniedOk"));
        app::ui::confirmWithEnter(understood);
        QObject::connect(understood, &QPushButton::clicked, denied.dialog, &QDialog::accept);
        // Opened without waiting for an answer: the notice stays on the screen while the caller
        // already gets its null result.
        denied.dialog->open();
        co_return QPointer<PaymentDialog>();
    }
    s.client = client;
    s.receiptType = sales::defaultReceiptType(s.receiptTypes, s.businessProfile);
    // No voucher is applied yet, so the total is also the rest. Starting with the two equal is
    // what lets the field follow later changes until the cashier types another amount.
    s.cashReceivedText = f2(s.totalToCollect);
    s.chequeIssuerText = client ? client->name : QString();
    // Only a first proposal, 30 days from today; the button in the cheque box changes it.
    s.chequeDueDate = QDate::currentDate().addDays(30);

    if (!guard) co_return QPointer<PaymentDialog>();
    auto* dialog = new PaymentDialog(scope, std::move(s), std::move(hooks), screen);
    // The dialog deletes itself once closed, and the QPointer given to the caller then turns null.
    // The caller should test it before each use and not delete the dialog.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    // After open(), because the choice of field depends on what is visible.
    dialog->focusFirstField();
    co_return QPointer<PaymentDialog>(dialog);
}

}  // namespace bk::pos::ui

#include "moc_payment_dialog.cpp"
#include "sales/payment_means.h"
