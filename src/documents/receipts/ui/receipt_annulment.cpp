#include "documents/receipts/ui/receipt_annulment.h"

#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/permissions.h"
#include "app/ui/await_dialog.h"
#include "app/ui/dialog_frame.h"
#include "app/ui/permission_dialog.h"
#include "app/ui/progress_ring.h"
#include "app/ui/snack_bar.h"
#include "app/ui/plain_text.h"
#include "cash/cash_register_service.h"
#include "clients/clients_repository.h"
#include "documents/receipts/receipt_rows.h"
#include "inventory/product_repository.h"
#include "platform/core/errors.h"
#include "platform/core/numbers.h"
#include "platform/state/providers.h"
#include "pos/sales_service.h"
#include "reports/report_service.h"
#include "app/business_profile_repository.h"

namespace bk::documents::receipts {

namespace {

using Kind = pos::SalesService::AnnulmentKind;

enum Answer { cancelled = 0, internalAnswer = 10, fiscalAnswer = 11, yes = 12 };

// A progress dialog that neither Escape nor the window's close ends.
class BusyDialog : public QDialog {
public:
    explicit BusyDialog(QWidget* parent)
        : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
        setObjectName(QString::fromLatin1(kProgressDialogName));
        setWindowModality(Qt::WindowModal);
        setAttribute(Qt::WA_DeleteOnClose);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(32, 28, 32, 28);
        column->addWidget(new app::ui::ProgressRing(44), 0, Qt::AlignCenter);
    }
    void reject() override {}
    void finish() { QDialog::done(Accepted); }
};

QLabel* bodyText(const app::ui::DialogParts& parts, const QString& text) {
    auto* label = app::ui::plainLabel(text, parts.dialog);
    label->setObjectName(parts.dialog->objectName() + QStringLiteral("Text"));
    label->setWordWrap(true);
    parts.body->addWidget(label);
    // The dialog's width is fixed: reserve every wrapped line up front.
    label->setMinimumHeight(label->heightForWidth(parts.dialog->width() - 48));
    return label;
}

QCoro::Task<int> ask(app::ui::DialogParts parts, std::vector<std::pair<QPushButton*, int>> answers) {
    for (const auto& [button, code] : answers) {
        QDialog* dialog = parts.dialog;
        const int answer = code;
        QObject::connect(button, &QPushButton::clicked, dialog, [dialog, answer] { dialog->done(answer); });
    }
    parts.dialog->open();
    auto waiting = app::ui::awaitDialog(parts.dialog);
    co_return co_await waiting;
}

void showError(QWidget* screen, const QString& text) {
    QString shown = text;
    shown.remove(QStringLiteral("Exception: "));
    app::ui::DialogParts parts = app::ui::makeDialog(screen, QString::fromLatin1(kErrorDialogName),
                                                     QStringLiteral("Error al Anular"), 460,
                                                     QStringLiteral("error_outline"));
    QLabel* body = bodyText(parts, shown);
    body->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPushButton* ok = app::ui::dialogButton(parts, QStringLiteral("Aceptar"), QStringLiteral("annulErrorOk"));
    QObject::connect(ok, &QPushButton::clicked, parts.dialog, &QDialog::accept);
    parts.dialog->open();
}

// Every list an annulment changes: the period's receipts and figures, the
// products, the open shift and the clients' accounts.
void refreshAfterAnnulment(state::AppScope& scope, const data::Sale& sale) {
    scope.get<reports::ReportProviders>().reportAnalytics.invalidate();
    scope.get<reports::ReportPeriodProviders>().periodSales.invalidate();
    scope.get<inventory::ProductProviders>().products.invalidate();
    scope.get<ReceiptsProviders>().salesInPeriod.invalidate();
    auto& cash = scope.get<cash::CashProviders>();
    cash.currentCashRegister.invalidate();
    cash.cashShiftSummary.invalidate();
    cash.openShiftSales.invalidate();
    auto& clients = scope.get<clients::ClientsProviders>();
    clients.clients.invalidate();
    if (sale.clientId) clients.clientSales(*sale.clientId).invalidate();
}

}  // namespace

QCoro::Task<void> annulSale(state::AppScope& scope, QWidget* screenPtr, data::Sale sale) {
    QPointer<QWidget> screen(screenPtr);
    if (!screen || sale.invoiceLetter.value_or(QString()).startsWith(QStringLiteral("NC"))) co_return;
    if (!app::hasPermission(scope, QStringLiteral("pos.void"))) {
        app::ui::showPermissionDenied(screen, app::kVoidDeniedText);
        co_return;
    }
    const bool canIssueCreditNote = app::hasPermission(scope, QStringLiteral("billing.creditNote"));
    data::BusinessProfile profile;
    try {
        profile = scope.get<app::BusinessProfileProviders>().repository().businessProfileOrDefault();
    } catch (const std::exception& e) {
        showError(screen, errorText(e));
        co_return;
    }
    // What is still out: an exchange may have taken part of the sale back.
    const QString amount = QStringLiteral("$") + formatAmount(pos::creditNoteAmount(sale));
    const QColor red = app::ui::dangerColor();

    Kind kind = Kind::internal;
    if (!sale.isFiscal) {
        app::ui::DialogParts parts = app::ui::makeDialog(screen, QString::fromLatin1(kInternalDialogName),
                                                         QStringLiteral("Anular Venta Interna"), 480);
        app::ui::setOwnStyleSheet(parts.title, QStringLiteral("font-size: 20px; font-weight: bold; color: %1;")
                                                   .arg(red.name()));
        bodyText(parts, QStringLiteral("¿Estás seguro de anular el ticket Nº ") + QString::number(sale.id) +
                            QStringLiteral(" por ") + amount +
                            QStringLiteral("?\n\nSe devolverá el stock, se restaurará el saldo del cliente y se "
                                           "restará el dinero de la caja diaria."));
        QPushButton* no = app::ui::dialogButton(parts, QStringLiteral("Cancelar"), QStringLiteral("annulCancel"));
        QPushButton* confirm =
            app::ui::dialogButton(parts, QStringLiteral("Anular y Devolver"), QStringLiteral("annulConfirm"), red);
        auto answering = ask(parts, {{no, cancelled}, {confirm, yes}});
        if (co_await answering != yes) co_return;
    } else {
        if (!canIssueCreditNote) {
            if (!screen) co_return;
            app::ui::DialogParts notice = app::ui::makeDialog(
                screen, QString::fromLatin1(kCreditNoteNoticeName), QStringLiteral("Nota de Crédito no disponible"),
                460, QStringLiteral("lock"));
            bodyText(notice, QStringLiteral("Tu usuario no tiene el permiso \"Emitir Notas de Crédito fiscales\".\n\n"
                                            "Solicitale a un administrador que te lo asigne. Por ahora puedes hacer "
                                            "anulaciones de uso interno (Comprobantes X) para corregir el stock y la "
                                            "caja."));
            QPushButton* ok =
                app::ui::dialogButton(notice, QStringLiteral("Entendido"), QStringLiteral("annulNoticeOk"));
            auto closing = ask(notice, {{ok, QDialog::Accepted}});
            co_await closing;
        }
        if (!screen) co_return;
        app::ui::DialogParts parts = app::ui::makeDialog(screen, QString::fromLatin1(kFiscalDialogName),
                                                         QStringLiteral("Anular Factura Electrónica"), 520);
        bodyText(parts, QStringLiteral("El ticket Nº ") + QString::number(sale.id) +
                            QStringLiteral(" es una Factura legal autorizada.\n\n¿Deseas generar una Nota de "
                                           "Crédito en AFIP por ") +
                            amount + QStringLiteral(" o solo anularlo internamente en tu caja?"));
        QPushButton* no = app::ui::dialogButton(parts, QStringLiteral("Cancelar"), QStringLiteral("annulCancel"));
        QPushButton* internal = app::ui::dialogButton(parts, QStringLiteral("Anulación Interna"),
                                                      QStringLiteral("annulInternal"), QColor(0x75, 0x75, 0x75));
        QPushButton* fiscal =
            app::ui::dialogButton(parts, QStringLiteral("Nota de Crédito AFIP"), QStringLiteral("annulFiscal"), red);
        fiscal->setEnabled(canIssueCreditNote);
        auto answering = ask(parts, {{no, cancelled}, {internal, internalAnswer}, {fiscal, fiscalAnswer}});
        const int answer = co_await answering;
        if (answer != internalAnswer && answer != fiscalAnswer) co_return;
        if (answer == fiscalAnswer) kind = Kind::fiscal;
    }
    if (!screen) co_return;

    QPointer<BusyDialog> busy = new BusyDialog(screen);
    busy->open();
    try {
        std::shared_ptr<pos::SalesService> service = scope.get<pos::SalesProviders>().salesService.value();
        auto annulling = service->annulSale(sale.id, kind, profile);
        co_await annulling;
    } catch (const std::exception& e) {
        const QString text = errorText(e);
        if (busy) busy->finish();
        if (screen) showError(screen, text);
        co_return;
    }
    if (busy) busy->finish();
    refreshAfterAnnulment(scope, sale);
    if (!screen) co_return;
    app::ui::showSnackBar(screen,
                          kind == Kind::fiscal ? QStringLiteral("Nota de Crédito Electrónica emitida con éxito.")
                                               : QStringLiteral("Venta anulada internamente. Stock restaurado."),
                          app::ui::SnackKind::success);
}

}  // namespace bk::documents::receipts
