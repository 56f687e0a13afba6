/*
 * Lays out analytics that are already computed as rows of text for a comma-separated report, and
 * holds the pointer to the dialog used to pick where it is saved. The row builder only formats:
 * sums, sort order and positions arrive ready in the analytics. Its rows are still unescaped, so
 * they must pass through the CSV text function before being written. The dialog pointer is the
 * only state shared between calls.
 */
#include "reports/profitability_csv.h"

#include "platform/core/csv.h"

#include "platform/core/numbers.h"

namespace bk::reports {

namespace {

// Not owned: clear or replace it before the dialog is destroyed, or later callers get a dangling
// pointer.
CsvSaveDialog* installed = nullptr;


}  // namespace

CsvSaveDialog* CsvSaveDialog::instance() { return installed; }
void CsvSaveDialog::setInstance(CsvSaveDialog* dialog) { installed = dialog; }

// The bk:: prefix is needed: this function's own name hides the two-argument one in the outer
// namespace.
QString csvField(const QString& text) { return bk::csvField(text, QLatin1Char(',')); }

QString csvText(const std::vector<QStringList>& rows) { return bk::csvText(rows, QLatin1Char(',')); }

QString csvTimestamp(Instant moment) {
    // Local time on a 24-hour clock; fractions of a second are dropped, not rounded.
    return moment.toLocal().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

std::vector<QStringList> profitabilityCsvRows(const ReportPeriod& period, const ReportAnalytics& a,
                                              const Clock& clock) {
    std::vector<QStringList> rows;
    rows.push_back({QStringLiteral("REPORTE EJECUTIVO DE RENTABILIDAD Y VENTAS - BRENCA")});
    rows.push_back({QStringLiteral("Periodo:"), periodText(period, clock)});
    rows.push_back({QStringLiteral("Fecha de emision:"), csvTimestamp(clock.now())});
    rows.push_back({});
    rows.push_back({QStringLiteral("--- RESUMEN FINANCIERO Y MARGENES ---")});
    rows.push_back({QStringLiteral("Concepto"), QStringLiteral("Monto / Valor")});
    rows.push_back({QStringLiteral("Facturacion Bruta Total"), formatAmount(a.revenue)});
    rows.push_back({QStringLiteral("Costo de Mercaderia Vendida (CMV)"), formatAmount(a.costOfGoods)});
    rows.push_back({QStringLiteral("Perdidas por Mermas / Descartes"), formatAmount(a.wasteCost)});
    // Also net of marketplace commissions and shipping, which have no row here: 1000 sold, 600
    // cost, 50 waste and 30 of those give 320, not 350.
    rows.push_back({QStringLiteral("Ganancia Neta Real"), formatAmount(a.netProfit)});
    // Margin and markup leave out waste and those extras: 1000 sold at a cost of 600 gives 40 %
    // and 66.67 %.
    rows.push_back({QStringLiteral("Margen Bruto sobre Ventas (%)"), percentText(a.marginPercent, 2)});
    rows.push_back({QStringLiteral("Markup sobre Costo (%)"), percentText(a.markupPercent, 2)});
    // Credit notes count as tickets too, which also lowers the average below.
    rows.push_back({QStringLiteral("Total de Ventas (Tickets)"), QString::number(a.salesCount)});
    rows.push_back({QStringLiteral("Ticket Promedio"), formatAmount(a.averageTicket)});
    rows.push_back({});
    rows.push_back({QStringLiteral("--- RENTABILIDAD POR CATEGORIA ---")});
    rows.push_back({QStringLiteral("Categoria"), QStringLiteral("Unidades"), QStringLiteral("Facturado ($)"),
                    QStringLiteral("Costo ($)"), QStringLiteral("Ganancia ($)"), QStringLiteral("Margen (%)")});
    // Credit notes can turn a category negative; its margin is then 0, as for no revenue.
    for (const CategoryProfitRow& c : a.categoryRows)
        rows.push_back({c.name, formatQuantity(c.qty), formatAmount(c.revenue), formatAmount(c.cost),
                        formatAmount(c.profit), percentText(c.margin, 2)});
    rows.push_back({});
    rows.push_back({QStringLiteral("--- RENTABILIDAD POR PRODUCTO ---")});
    rows.push_back({QStringLiteral("Posicion"), QStringLiteral("ID"), QStringLiteral("Producto"),
                    QStringLiteral("Unidades Vendidas"), QStringLiteral("Facturado ($)"),
                    QStringLiteral("Ganancia Estimada ($)"), QStringLiteral("Margen (%)"),
                    QStringLiteral("Tiene Costo Configurado")});
    // An ID can repeat, since each variant sold ranks on its own row. Without a cost above zero
    // the profit equals the revenue, hence the alert in the last column.
    for (const ProductRankingRow& p : a.productRanking)
        rows.push_back({QString::number(p.position), QString::number(p.productId), p.name,
                        formatQuantity(p.qty), formatAmount(p.revenue), formatAmount(p.profit),
                        percentText(p.margin, 2), p.hasCost ? QStringLiteral("SI") : QStringLiteral("NO (Alerta)")});
    rows.push_back({});
    rows.push_back({QStringLiteral("--- RANKING DE CLIENTES ---")});
    rows.push_back({QStringLiteral("Posicion"), QStringLiteral("Cliente"), QStringLiteral("Tickets"),
                    QStringLiteral("Total Comprado ($)")});
    for (const ClientRankingRow& c : a.clientRanking)
        rows.push_back({QString::number(c.position), c.name, QString::number(c.count),
                        formatAmount(c.total)});
    return rows;
}

QString suggestedCsvName(const ReportPeriod& period, const Clock& clock) {
    const QDate first = periodFirstDay(period, clock);
    // Month and day are not zero-padded, so names don't sort by date: "_10_" comes before "_3_".
    return QStringLiteral("Rentabilidad_%1_%2_%3.csv").arg(first.year()).arg(first.month()).arg(first.day());
}

}  // namespace bk::reports
