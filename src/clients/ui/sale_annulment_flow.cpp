/*
 * Fills in the texts, widths and object names for annulling a client's sale, then waits while
 * sales::ui::annulSale does the work on the given page.
 */
#include <QPointer>

#include "clients/ui/client_profile.h"
#include "sales/service/ui/sale_annulment.h"

namespace bk::clients::ui {

// The profile's texts over the one annulment flow.
QCoro::Task<void> annulClientSale(ClientProfileScreen* pagePtr, data::Sale sale) {
    // A weak pointer, so a page closed during the flow reads as null rather than dangling.
    QPointer<ClientProfileScreen> page(pagePtr);
    if (!page) co_return;
    state::AppScope& scope = page->scope();

    sales::ui::SaleAnnulment how;
    how.ignoresNegativeTotals = true;
    how.internalQuestion = QStringLiteral("¿Estás seguro de anular el ticket {number} por ${amount}?");
    how.fiscalQuestion = QStringLiteral("El ticket {number} es una Factura legal autorizada.\n\n¿Deseas generar una "
                                        "Nota de Crédito en AFIP o solo anularlo internamente en tu caja?");
    how.fiscalQuestionWidth = 480;
    how.errorDialogName = QStringLiteral("annulmentError");
    how.errorButtonName = QStringLiteral("annulmentErrorOk");
    how.errorTitle = QStringLiteral("Error");
    how.errorTitleColor = QColor(0xe5, 0x39, 0x35);
    how.internalDone = QStringLiteral("Venta anulada correctamente.");
    // Both outcomes report the same text; copied after internalDone is set, or it would be empty.
    how.fiscalDone = how.internalDone;
    // The sale and the settings are moved from here and must not be read afterwards.
    auto running = sales::ui::annulSale(scope, page, std::move(sale), std::move(how));
    co_await running;
}

}  // namespace bk::clients::ui
