#pragma once

// The reason texts written into StockMovement::description, one place for
// every writer of the stock ledger. Reports read waste from the "Merma:"
// prefix, so these texts are data, not decoration.

#include <QString>
#include <QStringList>
#include <optional>

namespace bk::inventory::reasons {

// Written through recordStockMovement.
inline const QString sale = QStringLiteral("Venta");
inline const QString saleCancellation = QStringLiteral("Anulación de venta");
inline const QString creditNoteReturn = QStringLiteral("Devolución por nota de crédito");
inline const QString webStoreSale = QStringLiteral("Venta tienda web");
inline const QString marketplaceSale = QStringLiteral("Venta Mercado Libre");
inline const QString fromWooCommerce = QStringLiteral("Stock desde WooCommerce");
inline const QString bulkEdit = QStringLiteral("Edición masiva de stock");
inline const QString stockBase = QStringLiteral("Stock base");

// Written directly by their owners.
inline const QString initialLoad = QStringLiteral("Carga Inicial de Inventario");
inline const QString manualAdjustment = QStringLiteral("Ajuste Manual de Stock");
inline const QString csvInitialImport = QStringLiteral("Importación Inicial CSV");
inline const QString csvUpdate = QStringLiteral("Actualización vía CSV");
inline const QString serverSnapshot = QStringLiteral("Stock base (snapshot del servidor)");
inline const QString synced = QStringLiteral("Sincronizado");

// Descriptions with this prefix count as waste.
inline const QString wastePrefix = QStringLiteral("Merma:");

// "Devolución Venta " and the number the sale's customer holds ("Caja 2 · N°
// 000021", an invoice's "Nº 0003-00000120"): goods returned at the point of
// sale.
QString saleReturn(const QString& saleNumber);
// "Variante eliminada: <name>": the stock a variant held when the product
// editor removed it.
QString variantRemoved(const QString& variantName);
// "Compra a Proveedor: <name> (Comp: <invoice number, or S/N>)".
QString supplierPurchase(const QString& supplierName, const std::optional<QString>& invoiceNumber);
bool isWaste(const QString& description);

// The manual adjustment reasons: exits ("Baja") and entries ("Alta"), in
// the order the adjustment dialog offers them.
const QStringList& stockExitReasons();
const QStringList& stockEntryReasons();

}  // namespace bk::inventory::reasons
