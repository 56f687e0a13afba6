/*
 * Builds the reason texts stored with stock movements and holds the lists of reasons offered for
 * manual entries and exits.
 */
#include "inventory/stock_reasons.h"

#include "data/stock_movement.h"

namespace bk::inventory::reasons {

QString saleReturn(const QString& saleNumber) { return QStringLiteral("Devolución Venta ") + saleNumber; }

QString variantRemoved(const QString& variantName) { return data::kVariantRemovedPrefix + variantName; }

QString supplierPurchase(const QString& supplierName, const std::optional<QString>& invoiceNumber) {
    // A missing and an empty invoice number read the same: supplier "X" gives "Compra a Proveedor:
    // X (Comp: S/N)".
    const QString number =
        invoiceNumber && !invoiceNumber->isEmpty() ? *invoiceNumber : QStringLiteral("S/N");
    return QStringLiteral("Compra a Proveedor: ") + supplierName + QStringLiteral(" (Comp: ") + number +
           QStringLiteral(")");
}

// Case-sensitive, and only the start of the text counts.
bool isWaste(const QString& description) { return description.startsWith(wastePrefix); }

// The order matters: reasonForKind falls back to the first entry, so the list must not be empty
// and its head is the default exit reason.
const QStringList& stockExitReasons() {
    static const QStringList list{
        QStringLiteral("Merma: Rotura / Dañado"),
        QStringLiteral("Merma: Vencimiento"),
        QStringLiteral("Merma: Pérdida / Robo"),
        QStringLiteral("Merma: Consumo Interno"),
        QStringLiteral("Ajuste por Conteo Físico (Faltante)"),
    };
    return list;
}

// As with the exits, the first entry is the fallback, here when the kind changes to an entry.
const QStringList& stockEntryReasons() {
    static const QStringList list{
        QStringLiteral("Ajuste por Conteo Físico (Sobrante)"),
        QStringLiteral("Devolución de Cliente sin comprobante"),
        QStringLiteral("Corrección de Inventario"),
    };
    return list;
}

}  // namespace bk::inventory::reasons
