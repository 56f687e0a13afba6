// The payment dialog's checkout: the sale sent to the sales service, what
// the screens refresh after it, and the error shown when it fails.

#include "pos/ui/payment_dialog.h"

#include <QDialog>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <optional>

#include "app/permissions.h"
#include "app/ui/dialog_frame.h"
#include "app/ui/registries.h"
#include "app/ui/snack_bar.h"
#include "cash/cash_register_service.h"
#include "clients/client_form_opener.h"
#include "clients/clients_repository.h"
#include "data/database_service.h"
#include "data/finance_repository.h"
#include "sales/payment_means.h"
#include "invoicing/voucher_classes.h"
#include "documents/sale_document_service.h"
#include "documents/ui/dialog_support.h"
#include "inventory/product_repository.h"
#include "invoicing/arca_types.h"
#include "platform/core/errors.h"
#include "platform/core/next_turn.h"
#include "platform/core/numbers.h"
#include "sales/service/sales_service.h"
#include "pos/ui/payment_dialog_parts.h"

namespace bk::pos::ui {

namespace {

using payment_parts::kCash;
// Cash received beyond this many times the total is asked before the sale.
constexpr double kFarBeyondTheTotal = 100;
using payment_parts::text;

// The first number field of the chosen method that holds text which is no
// number, named as the form labels it.
std::optional<QString> fieldThatIsNotANumber(const sales::PaymentState& s) {
    struct Field {
        bool shown;
        const QString& text;
        const char* label;
    };
    const bool isCard = s.paymentMethod == sales::kDebitCardMethod || s.paymentMethod == sales::kCreditCardMethod;
    const Field fields[] = {
        {s.paymentMethod == kCash && !s.coveredByVouchers(), s.cashReceivedText, "Paga con (Monto Recibido)"},
        {s.paymentMethod == sales::kChequeMethod, s.chequeTaxRateText, "Imp. Cheque %"},
        {isCard, s.commissionRateText, "Comisión %"},
        {s.needsShipping, s.shippingCostText, "Costo de Envío"},
        {s.needsShipping, s.marketplaceCommissionText, "Comisión Plataforma"},
    };
    for (const auto& f : fields)
        if (f.shown && !f.text.trimmed().isEmpty() && !tryParseAmount(f.text)) return QString::fromUtf8(f.label);
    return std::nullopt;
}

}  // namespace

void refreshAfterSale(state::AppScope& scope, const data::Sale& sale) {
    store::Database& db = data::database();
    // Only the sold products and the sale's client changed: their stored
    // copies replace the loaded ones, instead of reading the catalogue and
    // the client list again.
    std::vector<int64_t> soldIds;
    QList<qint64> sold;
    for (const auto& item : sale.items)
        if (item.productId && !sold.contains(*item.productId)) {
            sold << *item.productId;
            soldIds.push_back(*item.productId);
        }
    if (!soldIds.empty()) {
        QHash<int64_t, data::Product> stored;
        for (auto& p : data::products(db).getAll(soldIds))
            if (p) stored.insert(p->id, std::move(*p));
        scope.get<inventory::ProductProviders>().products.patch(
            [&](std::vector<data::Product>& list) {
                for (auto& p : list)
                    if (auto it = stored.constFind(p.id); it != stored.constEnd()) p = *it;
            },
            sold);
    }
    if (sale.clientId) {
        if (const auto client = data::clients(db).get(*sale.clientId))
            scope.get<clients::ClientsProviders>().clients.patch(
                [&](std::vector<data::Client>& list) {
                    for (auto& c : list)
                        if (c.id == client->id) c = *client;
                },
                {client->id});
    }
    auto& finance = scope.get<data::FinanceProviders>();
    if (sale.paymentMethod == sales::kChequeMethod) finance.cheques.invalidate();
    if (sale.paymentMethod == sales::kDebitCardMethod || sale.paymentMethod == sales::kCreditCardMethod)
        finance.cardTransactions.invalidate();
    // The register first: the figures then wait for its check and are
    // computed once.
    auto& cashProviders = scope.get<cash::CashProviders>();
    cashProviders.currentCashRegister.invalidate();
    cashProviders.cashShiftSummary.invalidate();
    cashProviders.openShiftSales.invalidate();
}

QCoro::Task<void> PaymentDialog::checkoutSale(QString receiptType) {
    if (state_.isProcessing) co_return;  // one checkout at a time
    QPointer<PaymentDialog> self(this);
    if (receiptType.startsWith(QStringLiteral("Factura")) && !state_.businessProfile.enableArcaBilling) {
        // Only the classes this shop issues.
        app::ui::showSnackBar(this,
                              QStringLiteral("Para emitir Facturas %1 debes activar ARCA en los Ajustes.")
                                  .arg(invoicing::issuedVoucherLettersText(state_.businessProfile.vatCondition,
                                                                       QStringLiteral("o"))),
                              app::ui::SnackKind::error);
        co_return;
    }
    if (const auto field = fieldThatIsNotANumber(state_)) {
        app::ui::showSnackBar(this, invalidAmountMessage(*field), app::ui::SnackKind::error);
        co_return;
    }
    // A code read as the cash received would confirm the sale with millions
    // of change: an amount that far beyond the total is asked first.
    if (state_.paymentMethod == kCash && !state_.coveredByVouchers()) {
        const double remaining = state_.remaining();
        const std::optional<double> received = typedAmount(state_.cashReceivedText);
        if (received && remaining > 0 && *received > remaining * kFarBeyondTheTotal) {
            const bool sure = co_await app::ui::confirmDanger(
                this, QStringLiteral("cashFarBeyondDialog"), QStringLiteral("cashFarBeyond"),
                QStringLiteral("¿El cliente paga con ") + formatMoney(*received) + QStringLiteral("?"),
                QStringLiteral("El monto recibido (") + formatMoney(*received) +
                    QStringLiteral(") es más de 100 veces el total a cobrar (") + formatMoney(remaining) +
                    QStringLiteral("). Revisá que no sea un código escaneado."),
                QStringLiteral("Cobrar igual"), 440);
            if (!self || !sure || state_.isProcessing) co_return;
        }
    }
    state_.isProcessing = true;
    refresh();
    // Everything the checkout needs is copied now: the dialog may close.
    const sales::PaymentState s = state_;
    state::AppScope& scope = scope_;
    const PaymentHooks hooks = hooks_;
    QPointer<QWidget> anchor(parentWidget());
    std::optional<QString> failure;
    std::optional<int64_t> refusedClient;
    bool agencyFailed = false;
    try {
        sales::SaleRequest request;
        request.lines = s.cartLines;
        for (const auto& applied : s.appliedPromotions)
            if (applied.promotion && !request.promotionNames.contains(applied.promotion->name))
                request.promotionNames << applied.promotion->name;
        request.voucherCodes = s.appliedVoucherCodes;
        request.vouchersAmount = s.appliedVouchersAmount;
        request.client = s.client;
        request.receiptType = receiptType;
        request.paymentMethod = s.recordedPaymentMethod();
        request.total = s.totalToCollect;
        request.totalDiscount = s.promotionDiscount;
        request.promotions = s.appliedPromotions;
        request.businessProfile = s.businessProfile;
        if (s.needsShipping) {
            auto trimmedOrNone = [](const QString& t) {
                const QString v = t.trimmed();
                return v.isEmpty() ? std::nullopt : std::optional<QString>(v);
            };
            request.shipping.carrier = s.shippingProvider;
            request.shipping.trackingNumber = trimmedOrNone(s.trackingNumberText);
            request.shipping.status = QStringLiteral("Pendiente");
            request.shipping.cost = typedAmount(s.shippingCostText).value_or(0);
            request.shipping.platformCommission = typedAmount(s.marketplaceCommissionText).value_or(0);
            request.shipping.cashOnDelivery = s.isCashOnDelivery;
            request.shipping.deliveryNote = trimmedOrNone(s.deliveryNoteText);
            request.shipping.reminderNotes = trimmedOrNone(s.deliveryReminderNotesText);
            if (s.deliveryReminderDate) request.shipping.reminderDate = Instant::startOfLocalDay(*s.deliveryReminderDate);
        }
        request.cheque.bank = s.chequeBankText;
        request.cheque.number = s.chequeNumberText;
        request.cheque.holder = s.chequeIssuerText;
        request.cheque.dueDate = Instant::startOfLocalDay(s.chequeDueDate);
        request.cheque.taxRate = s.chequeTaxRate();
        request.card.brand = s.cardBrand;
        request.card.installments = s.installments;
        request.card.terminalName = s.terminalName;
        request.card.authorizationCode = s.authorizationCodeText;
        request.card.commissionRate = s.cardCommissionRate();

        // The sales service stores the cheque or card coupon in the sale's
        // own transaction, so it is written once, with the sale.
        std::shared_ptr<sales::SalesService> service = scope.get<sales::SalesProviders>().salesService.value();
        const data::Sale sale = co_await service->createSale(std::move(request));

        refreshAfterSale(scope, sale);
        scope.get<sales::CartProvider>().resetCart();
        if (hooks.clearClient) hooks.clearClient();

        if (self && self->isVisible()) {
            self->accept();
            if (hooks.focusSearch) hooks.focusSearch();
            QString message = QStringLiteral("¡Venta completada con éxito!");
            if (sale.isFiscal)
                message += QStringLiteral("\nFactura ") + sale.invoiceLetter.value_or(QString()) + QStringLiteral(" Nº ") +
                           QString::number(sale.invoiceNumber.value_or(0)) + QStringLiteral(" autorizada.");
            else
                message += QStringLiteral("\nComprobante X interno registrado.");
            app::ui::showSnackBar(anchor.data(), message, app::ui::SnackKind::success);
            // The screen is ready for the next customer in this turn; the
            // printouts and the receipt come in the turns after it.
            co_await nextTurn();
            if (s.printGiftTicket)
                co_await documents::SaleDocumentService::printSaleDocument(anchor.data(), s.businessProfile, sale,
                                                                           {false, true, true});
            if (s.businessProfile.printReceiptAfterSale && anchor) {
                // A customer who changes their mind at the counter: the
                // exchange is one button away for whoever may take returns.
                documents::SaleDocumentService::Callback onExchange;
                if (app::hasPermission(scope, QStringLiteral("pos.refund"))) {
                    state::AppScope* at = &scope;
                    onExchange = [at, anchor, sale] {
                        if (anchor) app::ui::openSaleExchange(*at, anchor.data(), sale);
                    };
                }
                co_await documents::SaleDocumentService::showReceiptDialog(anchor.data(), s.businessProfile, sale,
                                                                           onExchange, {}, hooks.ringScanned);
            }
        }
    } catch (const invoicing::BuyerDocumentError& e) {
        failure = errorText(e).replace(QStringLiteral("Exception: "), QString());
        refusedClient = e.clientId();
    } catch (const invoicing::AgencyError& e) {
        // Refused, or not reached at all: the sale may still be kept.
        failure = errorText(e).replace(QStringLiteral("Exception: "), QString());
        agencyFailed = true;
    } catch (const std::exception& e) {
        failure = errorText(e).replace(QStringLiteral("Exception: "), QString());
    }
    if (failure && self) {
        self->state_.isProcessing = false;
        self->refresh();
        if (self->isVisible()) co_await self->showCheckoutError(receiptType, *failure, refusedClient, agencyFailed);
    }
}

QCoro::Task<void> PaymentDialog::showCheckoutError(QString receiptType, QString message,
                                                   std::optional<int64_t> clientId, bool agencyFailed) {
    auto parts = app::ui::makeDialog(this, QStringLiteral("checkoutError"), QStringLiteral("Error"), 440,
                                     QStringLiteral("error"), app::ui::dangerColor());
    QDialog* box = parts.dialog;
    parts.body->addWidget(text(message, QStringLiteral("checkoutErrorText")));
    auto chosenFallback = std::make_shared<bool>(false);
    if (receiptType.startsWith(QStringLiteral("Factura")) && agencyFailed &&
        state_.permissions.contains(QStringLiteral("billing.blank"))) {
        auto* fallback = app::ui::dialogButton(parts, QStringLiteral("Guardar como Comprobante X"),
                                               QStringLiteral("checkoutFallback"));
        connect(fallback, &QPushButton::clicked, box, [chosenFallback, box] {
            *chosenFallback = true;
            box->accept();
        });
    }
    // A client's data the agency would refuse is fixed in the client's own form.
    std::optional<data::Client> refused;
    if (clientId && data::DatabaseService::instance().isOpen()) refused = data::clients(data::database()).get(*clientId);
    auto chosenClient = std::make_shared<bool>(false);
    if (refused) {
        auto* open = app::ui::dialogButton(parts, QStringLiteral("Abrir cliente"), QStringLiteral("checkoutOpenClient"));
        connect(open, &QPushButton::clicked, box, [chosenClient, box] {
            *chosenClient = true;
            box->accept();
        });
    }
    auto* understood = app::ui::primaryButton(parts, QStringLiteral("Entendido"), QStringLiteral("checkoutUnderstood"));
    connect(understood, &QPushButton::clicked, box, &QDialog::reject);
    // Enter closes the error, never keeps the sale another way by itself.
    app::ui::confirmWithEnter(understood);
    QPointer<PaymentDialog> self(this);
    box->open();
    co_await documents::ui::awaitDialog(box);
    if (self && *chosenFallback) co_await self->checkoutSale(sales::kInternalReceiptType);
    if (self && *chosenClient && refused) {
        // The form is a page of the window: the payment dialog gives way to
        // it, and the sale takes the client as stored once the form closes.
        QPointer<QWidget> window(self->parentWidget());
        state::AppScope* scope = &self->scope_;
        const PaymentHooks hooks = self->hooks_;
        const int64_t id = refused->id;
        self->QDialog::reject();
        if (window)
            clients::openClientFormFor(*scope, window.data(), *refused, [id, hooks] {
                // Back on the sale, ready for the next scan.
                if (hooks.focusSearch) hooks.focusSearch();
                if (!hooks.selectClient || !data::DatabaseService::instance().isOpen()) return;
                if (const auto stored = data::clients(data::database()).get(id)) hooks.selectClient(*stored);
            });
    }
}

}  // namespace bk::pos::ui
