#include <QPointer>

#include "app/ui/sale_annulment.h"
#include "cash/cash_register_service.h"
#include "clients/clients_repository.h"
#include "clients/ui/client_profile.h"
#include "data/database_service.h"
#include "inventory/product_repository.h"
#include "platform/state/providers.h"

namespace bk::clients::ui {

// The profile's texts and lists over the one annulment flow.
QCoro::Task<void> annulClientSale(ClientProfileScreen* pagePtr, data::Sale sale) {
    QPointer<ClientProfileScreen> page(pagePtr);
    if (!page) co_return;
    state::AppScope& scope = page->scope();

    app::ui::SaleAnnulment how;
    how.ignoresNegativeTotals = true;
    how.internalQuestion = QStringLiteral("¿Estás seguro de anular el ticket Nº {id} por ${amount}?");
    how.fiscalQuestion = QStringLiteral("El ticket Nº {id} es una Factura legal autorizada.\n\n¿Deseas generar una "
                                        "Nota de Crédito en AFIP o solo anularlo internamente en tu caja?");
    how.fiscalQuestionWidth = 480;
    how.errorDialogName = QStringLiteral("annulmentError");
    how.errorButtonName = QStringLiteral("annulmentErrorOk");
    how.errorTitle = QStringLiteral("Error");
    how.errorTitleColor = QColor(0xe5, 0x39, 0x35);
    how.internalDone = QStringLiteral("Venta anulada correctamente.");
    how.fiscalDone = how.internalDone;
    const std::optional<int64_t> saleClient = sale.clientId;
    how.refresh = [&scope, page, saleClient] {
        scope.get<inventory::ProductProviders>().products.invalidate();
        auto& clients = scope.get<ClientsProviders>();
        if (saleClient) clients.clientSales(*saleClient).invalidate();
        if (page) clients.clientSales(page->client().id).invalidate();
        clients.clients.invalidate();
        auto& cash = scope.get<cash::CashProviders>();
        cash.currentCashRegister.invalidate();
        cash.cashShiftSummary.invalidate();
        cash.openShiftSales.invalidate();
        if (!page) return;
        if (std::optional<data::Client> stored = data::clients(data::database()).get(page->client().id))
            page->setBalance(stored->balance);
    };
    auto running = app::ui::runSaleAnnulment(scope, page, std::move(sale), std::move(how));
    co_await running;
}

}  // namespace bk::clients::ui
