#include "documents/receipts/ui/receipt_annulment.h"

#include "cash/cash_register_service.h"
#include "clients/clients_repository.h"
#include "documents/receipts/receipt_rows.h"
#include "inventory/product_repository.h"
#include "platform/state/providers.h"
#include "pos/ui/sale_flows.h"
#include "reports/report_service.h"

namespace bk::documents::receipts {

namespace {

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

QCoro::Task<void> annulSale(state::AppScope& scope, QWidget* screen, data::Sale sale) {
    app::ui::SaleAnnulment how;
    // What is still out: an exchange may have taken part of the sale back.
    how.internalQuestion = QStringLiteral("¿Estás seguro de anular el ticket Nº {id} por ${amount}?\n\nSe devolverá "
                                          "el stock, se restaurará el saldo del cliente y se restará el dinero de la "
                                          "caja diaria.");
    how.fiscalQuestion = QStringLiteral("El ticket Nº {id} es una Factura legal autorizada.\n\n¿Deseas generar una "
                                        "Nota de Crédito en AFIP por ${amount} o solo anularlo internamente en tu "
                                        "caja?");
    how.creditNoteNotice = QStringLiteral("Tu usuario no tiene el permiso \"Emitir Notas de Crédito fiscales\".\n\n"
                                          "Solicitale a un administrador que te lo asigne. Por ahora puedes hacer "
                                          "anulaciones de uso interno (Comprobantes X) para corregir el stock y la "
                                          "caja.");
    how.errorDialogName = QString::fromLatin1(kErrorDialogName);
    how.errorButtonName = QStringLiteral("annulErrorOk");
    how.errorTitle = QStringLiteral("Error al Anular");
    how.errorIcon = QStringLiteral("error_outline");
    how.internalDone = QStringLiteral("Venta anulada internamente. Stock restaurado.");
    how.fiscalDone = QStringLiteral("Nota de Crédito Electrónica emitida con éxito.");
    how.refresh = [&scope, sale] { refreshAfterAnnulment(scope, sale); };
    auto running = pos::ui::annulSale(scope, screen, std::move(sale), std::move(how));
    co_await running;
}

}  // namespace bk::documents::receipts
