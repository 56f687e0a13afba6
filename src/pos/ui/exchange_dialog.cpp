/*
 * Lets the cashier pick how many units of each line of a sale come back, then carries out the
 * return and shows its outcome. The choices live in chosen_, which runs parallel to the sale's
 * items; the step buttons and setChosenQuantity() change it and then call refresh(), which redraws
 * the quantities, the refund total and the confirm button. The confirm button starts
 * processReturn(), which hands the sale's id and the choices to the exchange service and keeps the
 * updated sale, the voucher and the account credit it gets back. showSuccessDialog() reads those
 * stored results, and closing that dialog closes the page too.
 */
#include "pos/ui/exchange_dialog.h"

#include "app/ui/registries.h"

#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/ui/window_page.h"
#include "app/ui/controls.h"
#include "app/ui/icons.h"
#include "app/ui/layout.h"
#include "app/ui/progress_ring.h"
#include "app/ui/snack_bar.h"
#include "app/ui/theme_style.h"
#include "app/ui/plain_text.h"
#include "documents/sale_document_data.h"
#include "inventory/product_repository.h"
#include "platform/core/errors.h"
#include "platform/core/numbers.h"
#include "platform/state/providers.h"
#include "sales/service/exchange_service.h"
#include "sales/service/ui/sale_annulment.h"

namespace bk::pos::ui {

using app::ui::kRoleProperty;

namespace {

// Marks what can be acted on: the step icons, the refund total and the enabled confirm button.
// kGrey is the confirm button's background while it is disabled.
const QColor kBlue(0x15, 0x65, 0xc0);
const QColor kGrey(0x9e, 0x9e, 0x9e);

// The error's own text, as the user should read it after the prefix.
QString rawErrorText(const std::exception& e) {
    // An AppError carries its own message, so that is preferred; for other exceptions what() is a
    // byte string and is decoded as UTF-8.
    if (const auto* app = dynamic_cast<const AppError*>(&e)) return app->message();
    return QString::fromUtf8(e.what());
}

// Empty arguments leave the object name or role unset. The role is set while the label is still
// being built because Qt does not restyle a widget by itself when a property used by a style sheet
// selector changes later.
QLabel* label(const QString& text, const QString& objectName = {}, const QString& role = {}) {
    auto* l = app::ui::plainLabel(text);
    if (!objectName.isEmpty()) l->setObjectName(objectName);
    if (!role.isEmpty()) l->setProperty(kRoleProperty, role);
    return l;
}

}  // namespace


// The widgets that refresh() has to reach after build(). An entry of quantities has the same index
// as its sale line and stays null for a line with nothing left to return, so check it before use.
struct ExchangeDialog::Widgets {
    std::vector<QLabel*> quantities;
    QLabel* total = nullptr;
    QPushButton* confirm = nullptr;
    app::ui::ButtonBusyIcon* busy = nullptr;
};

// sale is moved into sale_, so chosen_ must take its size from sale_ and not from the parameter.
// This relies on sale_ being declared before chosen_ in the class, since members are initialized
// in declaration order. Each line starts at 0 units.
ExchangeDialog::ExchangeDialog(state::AppScope& scope, data::Sale sale, QWidget* parent)
    : QFrame(parent), scope_(scope), sale_(std::move(sale)), chosen_(sale_.items.size(), 0.0),
      w_(std::make_unique<Widgets>()) {
    setObjectName(QStringLiteral("exchangePage"));
    setProperty(kRoleProperty, QStringLiteral("page"));
    // close() is therefore the end of the page: back button, Escape and success dialog lead to
    // deletion through it.
    setAttribute(Qt::WA_DeleteOnClose);
    // Lets the page take keyboard focus itself, which it needs for keyPressEvent() to receive
    // Escape.
    setFocusPolicy(Qt::StrongFocus);
    // build() must come first, because refresh() dereferences the total label, the confirm button
    // and its busy icon without checking them.
    build();
    refresh();
}

// Defined here, where Widgets is a complete type; the header only declares it, and unique_ptr
// cannot delete an incomplete type.
ExchangeDialog::~ExchangeDialog() = default;

// Creates the layout once: title bar, scrolling list with a card per sale line, and bottom bar
// with the total. Quantities and total are left blank here and filled in by refresh().
void ExchangeDialog::build() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new QFrame;
    bar->setProperty(kRoleProperty, QStringLiteral("titleBar"));
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(8, 6, 16, 6);
    auto* back = new QToolButton;
    back->setObjectName(QStringLiteral("exchangeBack"));
    back->setIcon(app::ui::materialIcon(QStringLiteral("arrow_back"), app::ui::appliedTheme().titleBar.iconColor));
    back->setIconSize(QSize(24, 24));
    back->setToolTip(QStringLiteral("Volver"));
    connect(back, &QToolButton::clicked, this, &QWidget::close);
    barRow->addWidget(back);
    auto* title = label(QStringLiteral("Cambio / Devolución Venta ") + documents::heldNumberText(sale_),
                        QStringLiteral("exchangeTitle"), QStringLiteral("title"));
    barRow->addWidget(title, 1);
    column->addWidget(bar);

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("exchangeLines"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* list = new QWidget;
    auto* cards = new QVBoxLayout(list);
    cards->setContentsMargins(16, 16, 16, 16);
    cards->setSpacing(10);
    // One null slot per line up front, so that index i means the same line in quantities, chosen_
    // and sale_.items even when some lines get no counter.
    w_->quantities.assign(sale_.items.size(), nullptr);
    for (size_t i = 0; i < sale_.items.size(); ++i) {
        const data::SaleItem& line = sale_.items[i];
        const QString n = QString::number(i);
        auto* card = new QFrame;
        card->setObjectName(QStringLiteral("exchangeCard_") + n);
        card->setProperty(kRoleProperty, QStringLiteral("card"));
        auto* row = new QHBoxLayout(card);
        row->setContentsMargins(16, 12, 16, 12);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(4);
        auto* name = label(line.productName.value_or(sales::kUnknownProductText), QStringLiteral("exchangeName_") + n);
        name->setStyleSheet(QStringLiteral("font-weight:bold;"));
        name->setWordWrap(true);
        texts->addWidget(name);
        texts->addWidget(label(QStringLiteral("Precio abonado: ") + formatMoney(sales::pricePaidPerUnit(line)),
                               QStringLiteral("exchangePrice_") + n));
        texts->addWidget(label(QStringLiteral("Cant. original: ") + shortestDecimal(line.quantity.value_or(0)) +
                                   QStringLiteral(" | Ya devuelto: ") + shortestDecimal(line.returnedQuantity),
                               QStringLiteral("exchangeCounts_") + n, QStringLiteral("muted")));
        row->addLayout(texts, 1);

        // Only a line with units left gets the minus and plus buttons and a counter. Any other
        // line shows a notice instead, and its slot in quantities stays null.
        if (sales::availableQuantity(line) > 0) {
            auto* minus = new QToolButton;
            minus->setObjectName(QStringLiteral("exchangeMinus_") + n);
            minus->setIcon(app::ui::materialIcon(QStringLiteral("remove"), kBlue));
            minus->setIconSize(QSize(24, 24));
            minus->setToolTip(QStringLiteral("Quitar"));
            auto* quantity = label({}, QStringLiteral("exchangeQty_") + n);
            quantity->setAlignment(Qt::AlignCenter);
            quantity->setMinimumWidth(48);
            quantity->setStyleSheet(QStringLiteral("font-weight:bold;font-size:18pt;"));
            auto* plus = new QToolButton;
            plus->setObjectName(QStringLiteral("exchangePlus_") + n);
            plus->setIcon(app::ui::materialIcon(QStringLiteral("add"), kBlue));
            plus->setIconSize(QSize(24, 24));
            plus->setToolTip(QStringLiteral("Agregar"));
            // The index is captured by value, so each button keeps its own line after the loop has
            // moved on.
            connect(minus, &QToolButton::clicked, this, [this, i] { step(i, false); });
            connect(plus, &QToolButton::clicked, this, [this, i] { step(i, true); });
            row->addWidget(minus);
            row->addWidget(quantity);
            row->addWidget(plus);
            w_->quantities[i] = quantity;
        } else {
            auto* done = label(QStringLiteral("Devuelto en su totalidad"), QStringLiteral("exchangeDone_") + n);
            done->setStyleSheet(QStringLiteral("color:#9e9e9e;"));
            row->addWidget(done);
        }
        cards->addWidget(card);
    }
    cards->addStretch(1);
    scroll->setWidget(list);
    column->addWidget(scroll, 1);

    auto* bottom = new QFrame;
    bottom->setObjectName(QStringLiteral("exchangeBottom"));
    bottom->setProperty(kRoleProperty, QStringLiteral("card"));
    auto* bottomRow = new QHBoxLayout(bottom);
    bottomRow->setContentsMargins(20, 12, 20, 12);
    auto* sums = new QVBoxLayout;
    sums->setSpacing(2);
    sums->addWidget(label(QStringLiteral("A favor del cliente:")));
    w_->total = label({}, QStringLiteral("exchangeTotal"));
    w_->total->setStyleSheet(QStringLiteral("font-weight:bold;font-size:24pt;color:%1;").arg(kBlue.name()));
    sums->addWidget(w_->total);
    bottomRow->addLayout(sums, 1);
    w_->confirm = new QPushButton(QStringLiteral("Generar Voucher"));
    w_->confirm->setObjectName(QStringLiteral("exchangeConfirm"));
    w_->confirm->setIcon(app::ui::materialIcon(QStringLiteral("receipt"), Qt::white));
    w_->confirm->setIconSize(QSize(22, 22));
    w_->confirm->setMinimumHeight(48);
    // The button sets its own background, so the disabled state needs a rule of its own or it
    // would keep the blue. The arguments become #1565c0 for %1 and #9e9e9e for %2.
    w_->confirm->setStyleSheet(
        QStringLiteral("QPushButton{background:%1;color:white;border:none;border-radius:8px;padding:12px 24px;"
                       "font-weight:bold;}QPushButton:disabled{background:%2;color:white;}")
            .arg(kBlue.name(), kGrey.name()));
    w_->busy = new app::ui::ButtonBusyIcon(w_->confirm);
    // processReturn() reports its own outcome on the page, so the continuation has nothing to do.
    connect(w_->confirm, &QPushButton::clicked, this, [this] { QCoro::connect(processReturn(), this, [] {}); });
    bottomRow->addWidget(w_->confirm);
    column->addWidget(bottom);
}

// Brings the widgets in line with chosen_ and processing_. Call it after changing either; it can
// be repeated freely, as the busy icon is started or stopped only when its state differs.
void ExchangeDialog::refresh() {
    for (size_t i = 0; i < w_->quantities.size(); ++i)
        if (w_->quantities[i])
            w_->quantities[i]->setText(QString::number(chosen_[i], 'g', QLocale::FloatingPointShortest));
    const Money total = refundTotal();
    w_->total->setText(formatMoney(total));
    if (processing_) {
        if (!w_->busy->isBusy()) w_->busy->start();
    } else {
        if (w_->busy->isBusy()) w_->busy->stop();
        // A choice worth nothing cannot be confirmed. This runs after the busy icon has stopped,
        // and is skipped while a return is in progress.
        w_->confirm->setEnabled(total > Money());
    }
}

// Sets a quantity directly, held between 0 and what the line still has available: with 3
// available, 5 becomes 3 and -1 becomes 0. An index past the last line is ignored.
void ExchangeDialog::setChosenQuantity(size_t line, double quantity) {
    if (line >= chosen_.size()) return;
    // The inner max keeps the upper bound from falling below 0, since std::clamp requires the
    // lower bound not to exceed the upper one.
    chosen_[line] = std::clamp(quantity, 0.0, std::max(0.0, sales::availableQuantity(sale_.items[line])));
    refresh();
}

// One press of plus or minus. Only the upward step is given the available quantity, as that is the
// limit it has to respect; an unknown line is ignored.
void ExchangeDialog::step(size_t line, bool up) {
    if (line >= chosen_.size()) return;
    chosen_[line] = up ? sales::stepUp(chosen_[line], sales::availableQuantity(sale_.items[line])) : sales::stepDown(chosen_[line]);
    refresh();
}

// The shown total, the confirm button's state and the check in processReturn() all use this one
// sum, so they cannot disagree.
Money ExchangeDialog::refundTotal() const { return sales::refundTotal(sale_, chosen_); }

// Checks the choice, runs the return through the service, stores its results and opens the success
// dialog. An exception ends up as a snack bar, with the choices left as they were for another try.
QCoro::Task<void> ExchangeDialog::processReturn() {
    // A second call during a return does nothing. No co_await lies between this check and setting
    // the flag, so two calls cannot both pass.
    if (processing_) co_return;
    // The button is disabled for a zero total, but this method is public and can be called without
    // it.
    if (refundTotal() <= Money()) {
        app::ui::showSnackBar(this, sales::kNothingToReturnText, app::ui::SnackKind::warning);
        co_return;
    }
    // Set before refresh(), which reads the flag to decide whether to show the busy icon.
    processing_ = true;
    refresh();
    // Becomes null if the page is deleted along the way; the error message and the final reset
    // touch the page only after checking it.
    QPointer<ExchangeDialog> self(this);
    try {
        // One transaction: stock, the sale's returned quantities and the
        // voucher land together or not at all, so a retry after an error
        // cannot return the same units twice.
        const std::shared_ptr<sales::ExchangeService> service = sales::exchangeServiceFor(scope_);
        const sales::ReturnResult result = service->processReturn(sale_.id, chosen_);
        // The return changed stock, so the loaded products are out of date.
        scope_.get<inventory::ProductProviders>().products.invalidate();
        // Later limits and totals are then worked out from the sale as the service returned it.
        // The results are stored before the dialog opens because showSuccessDialog() reads them
        // from the members.
        sale_ = result.sale;
        voucher_ = result.voucher;
        accountCredit_ = result.accountCredit;
        if (isVisible()) showSuccessDialog();
    } catch (const std::exception& e) {
        if (self)
            app::ui::showSnackBar(this, sales::kReturnErrorPrefix + rawErrorText(e), app::ui::SnackKind::error);
    }
    // Reached after success and failure alike, so the busy state ends in both cases.
    if (self) {
        processing_ = false;
        refresh();
    }
    co_return;
}

// Builds its content from what the return produced: a reduction of the client's debt, a voucher,
// or both. With neither there is nothing to announce and no dialog opens.
void ExchangeDialog::showSuccessDialog() {
    if (!voucher_ && accountCredit_ <= Money()) return;
    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("exchangeSuccessDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("Devolución Exitosa"));
    dialog->setModal(true);
    dialog->setFixedWidth(app::responsiveDialogWidth(this, 420));
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(12);
    auto* heading = label(QStringLiteral("Devolución Exitosa"), QStringLiteral("exchangeSuccessTitle"));
    heading->setStyleSheet(QStringLiteral("font-weight:bold;font-size:16pt;"));
    column->addWidget(heading);
    if (accountCredit_ > Money()) {
        auto* credit = label(QStringLiteral("Se descontaron ") + formatMoney(accountCredit_) +
                                 QStringLiteral(" de la deuda en cuenta corriente del cliente."),
                             QStringLiteral("exchangeAccountCredit"));
        credit->setWordWrap(true);
        column->addWidget(credit);
    }
    // Stays null without a voucher, which leaves the print button out of the row below.
    QPushButton* print = nullptr;
    if (voucher_) {
        const data::Voucher voucher = *voucher_;
        auto* intro = label(QStringLiteral("Se ha generado un Voucher a favor del cliente."));
        intro->setWordWrap(true);
        column->addWidget(intro);
        column->addWidget(app::ui::voucherCodeLabel(voucher.code, QStringLiteral("exchangeVoucherCode")));
        auto* amount =
            label(QStringLiteral("Monto: ") + formatMoney(voucher.amount), QStringLiteral("exchangeVoucherAmount"));
        amount->setAlignment(Qt::AlignCenter);
        column->addWidget(amount);
        auto* hint = label(QStringLiteral("Puedes anotar este código o entregarlo al cliente para su próxima compra."), {},
                           QStringLiteral("muted"));
        hint->setWordWrap(true);
        column->addWidget(hint);
        print = new QPushButton(QStringLiteral("IMPRIMIR TICKET"));
        print->setObjectName(QStringLiteral("exchangePrint"));
        print->setProperty(app::ui::kVariantProperty, QStringLiteral("text"));
        // Printing does not close the dialog, so the ticket can be printed again before leaving.
        connect(print, &QPushButton::clicked, this, [this] { printVoucher(); });
    }

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("CERRAR"));
    close->setObjectName(QStringLiteral("exchangeClose"));
    close->setProperty(app::ui::kVariantProperty, QStringLiteral("text"));
    if (print) buttons->addWidget(print);
    buttons->addWidget(close);
    column->addLayout(buttons);

    connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    // However the dialog ends (CERRAR or Escape), the page goes with it: the
    // return is done and its choices must not be confirmed again.
    QPointer<ExchangeDialog> self(this);
    connect(dialog, &QDialog::finished, this, [self] {
        if (self) self->close();
    });
    // A QPointer, so it turns null by itself once the closed dialog is deleted, and
    // successDialog() then returns null.
    success_ = dialog;
    // open() returns at once, so processReturn() finishes while the dialog is still showing; the
    // page is closed later by the finished handler.
    dialog->open();
}

// Prints the stored voucher with the success dialog as the parent widget while it exists, else the
// page. Without a voucher, or with the page hidden, nothing is printed.
void ExchangeDialog::printVoucher() {
    if (!voucher_ || !isVisible()) return;
    QWidget* anchor = success_ ? static_cast<QWidget*>(success_.data()) : this;
    sales::ui::printVoucherTicket(scope_, anchor, *voucher_);
}

void ExchangeDialog::keyPressEvent(QKeyEvent* event) {
    // Escape must not delete the page in the middle of a return, so during one the key goes to the
    // base class like any other.
    if (event->key() == Qt::Key_Escape && !processing_) {
        close();
        return;
    }
    QFrame::keyPressEvent(event);
}

// Keeps the page covering its parent when the parent changes size. The event is always passed on
// to the base class, so the parent still handles its own resize.
bool ExchangeDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return QFrame::eventFilter(watched, event);
}

ExchangeDialog* openExchangePage(state::AppScope& scope, QWidget* parent, data::Sale sale) {
    // The page is parented to the top-level window rather than to the calling widget, so it covers
    // the whole window. Without a parent there is no host.
    QWidget* host = parent ? parent->window() : nullptr;
    auto* page = new ExchangeDialog(scope, std::move(sale), host);
    app::ui::showOverWindow(page, parent, QSize(900, 700));
    return page;
}

void installExchangeOpener() {
    // The lambda captures nothing, so it can stay registered without holding on to any object. The
    // sale is copied into the page, which therefore does not depend on the caller's sale staying
    // alive.
    app::ui::setSaleExchangeOpener([](state::AppScope& scope, QWidget* from, const data::Sale& sale) -> QWidget* {
        return openExchangePage(scope, from, sale);
    });
}

}  // namespace bk::pos::ui
