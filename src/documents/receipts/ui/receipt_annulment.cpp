/*
 * Supplies the receipts screen's wording and dialog names to the shared annulment flow and waits
 * for it to finish. No step of the annulment is decided here.
 */
#include "documents/receipts/ui/receipt_annulment.h"

namespace bk::documents::receipts {

// The sale is taken by value, so it lives in the coroutine while dialogs are open, even if the
// list is reloaded meanwhile. The scope is held by reference and must outlive the task.
QCoro::Task<void> annulSale(state::AppScope& scope, QWidget* screen, data::Sale sale) {
    sales::ui::SaleAnnulment how;
    // What is still out: an exchange may have taken part of the sale back.
    how.internalQuestion = QStringLiteral("¿Estás seguro de anular el ticket {number} por ${amount}?\n\nSe devolverá "
                                          "el stock, se restaurará el saldo del cliente y se restará el dinero de la "
                                          "caja diaria.");
    // The {number} and {amount} marks are passed on unfilled, spelled as in the internal question.
    how.fiscalQuestion = QStringLiteral("El ticket {number} es una Factura legal autorizada.\n\n¿Deseas generar una "
                                        "Nota de Crédito en AFIP por ${amount} o solo anularlo internamente en tu "
                                        "caja?");
    how.creditNoteNotice = QStringLiteral("Tu usuario no tiene el permiso \"Emitir Notas de Crédito fiscales\".\n\n"
                                          "Solicitale a un administrador que te lo asigne. Por ahora puedes hacer "
                                          "anulaciones de uso interno (Comprobantes X) para corregir el stock y la "
                                          "caja.");
    // The error dialog has a name of its own; the header takes the other four from the shared
    // flow.
    how.errorDialogName = QString::fromLatin1(kErrorDialogName);
    how.errorButtonName = QStringLiteral("annulErrorOk");
    how.errorTitle = QStringLiteral("Error al Anular");
    how.errorIcon = QStringLiteral("error_outline");
    how.internalDone = QStringLiteral("Venta anulada internamente. Stock restaurado.");
    how.fiscalDone = QStringLiteral("Nota de Crédito Electrónica emitida con éxito.");
    auto running = sales::ui::annulSale(scope, screen, std::move(sale), std::move(how));
    co_await running;
}

}  // namespace bk::documents::receipts
