/*
 * Turns a finished ReportAnalytics into a PDF flow document; it computes no totals itself, only
 * selects, formats and lays out figures. buildReportPdf joins a header and a body, and the body is
 * chosen by comparing the report title with fixed strings. The layout helpers build headings,
 * frames and tables, and the per-report functions string these together as a list of flow blocks
 * in reading order. Amounts, quantities and percentages pass through the report formatters, so a
 * change there shows in several reports. No state is kept between calls.
 */
#include "reports/report_pdf.h"

#include <cmath>

#include "sales/sale_amounts.h"
#include "platform/core/numbers.h"
#include "platform/pdf/table_helpers.h"

namespace bk::reports {

namespace {

using namespace pdf;

const QColor kGrey(0x75, 0x75, 0x75);
const QColor kDarkGrey(0x42, 0x42, 0x42);
const QColor kLightGrey(0xBD, 0xBD, 0xBD);
const QColor kHeaderFill(0xEE, 0xEE, 0xEE);
// This fill and kBookBorder belong to the two VAT book frames; the profitability frame takes
// kLightGrey as its border and no fill.
const QColor kTint(0xF3, 0xF6, 0xFB);
const QColor kBookBorder(0x90, 0xA4, 0xC8);

// The gap under the text is part of the returned node, so callers add space only above a heading
// or after the block that follows it.
NodePtr heading(const QString& content, qreal size = 11) {
    TextStyle style;
    style.size = size;
    style.bold = true;
    return column({text(content, style), gap(6)});
}

NodePtr rule() {
    LineStyle line;
    line.thickness = 0.8;
    line.band = 9;
    line.color = kLightGrey;
    return divider(line);
}

// Takes the lines by value and moves them into the column. Leaving out the fill passes a default
// QColor, which Qt treats as invalid, not as black.
NodePtr framed(Nodes lines, const Border& border, QColor fill = {}) {
    BoxStyle style;
    style.padding = Insets::all(12);
    style.radius = 6;
    style.fill = fill;
    style.fillWidth = true;
    return box(column(std::move(lines)), withBorder(style, border));
}

// The headings become row 0 and the data rows follow. Each row must hold as many cells as there
// are headings, in the same order; nothing here checks it. With no data rows the result is a table
// of headings alone.
FlowBlock table(const QStringList& headings, std::vector<Nodes> rows) {
    TableSpec spec;
    Nodes head;
    for (const QString& h : headings) head.push_back(pdfHeaderCell(h));
    // One more than the data rows, for the heading row.
    spec.rows.reserve(rows.size() + 1);
    spec.rows.push_back(std::move(head));
    for (Nodes& r : rows) spec.rows.push_back(std::move(r));
    // A single entry, matching the heading row that was pushed first.
    spec.rowFills = {kHeaderFill};
    spec.lineWidth = 0.5;
    spec.lineColor = kLightGrey;
    return flowTable(std::move(spec));
}

// Shared by both forms of the VAT book, which each end with it. Kinds come out in the order they
// were first inserted, as OrderedMap iterates its entries. Kinds with a zero count are left out,
// and such entries can exist because OrderedMap's operator[] inserts a zero when a key is first
// looked up. The heading and table appear even when no kind is left.
void appendVoucherSummary(std::vector<FlowBlock>& body, const ReportAnalytics& a) {
    body.push_back(flowBlock(column({gap(16), heading(QStringLiteral("RESUMEN DE COMPROBANTES EMITIDOS"))})));
    std::vector<Nodes> kinds;
    for (const auto& [kind, count] : a.voucherCounts)
        if (count > 0)
            kinds.push_back({pdfCell(kind), pdfCell(QString::number(count) + QStringLiteral(" comprobantes"), true)});
    body.push_back(table({QStringLiteral("Tipo de Comprobante"), QStringLiteral("Cantidad Emitida")}, std::move(kinds)));
}

std::vector<FlowBlock> ivaSalesBook(const ReportAnalytics& a) {
    std::vector<FlowBlock> body;
    TextStyle title;
    title.size = 12;
    title.bold = true;
    // This branch returns early, so the rate table is never built for such a shop. It dereferences
    // shopVatCondition, so the test must hold only when a condition is set. The figure shown as
    // net billing here is netTaxBase, the same field the other branch shows as the net taxable
    // base.
    if (sales::shopChargesNoVat(a.shopVatCondition)) {
        // A Monotributo or Exento shop owes no VAT debit: nothing to liquidate, no rates.
        // Its sales carry no taxable base nor VAT: the book names neither.
        body.push_back(flowBlock(framed(
            {text(QStringLiteral("RESUMEN DE VENTAS SIN DÉBITO FISCAL (AFIP / ARCA)"), title), gap(8),
             pdfLabelValueRow(QStringLiteral("Facturación Bruta (Facturas emitidas):"), reportMoney(a.grossSales)),
             pdfLabelValueRow(QStringLiteral("Notas de Crédito Emitidas:"), reportDeduction(a.creditNotesTotal)),
             pdfLabelValueRow(QStringLiteral("Facturación Neta (neta de Notas de Crédito):"), reportMoney(a.netTaxBase)),
             rule(), pdfLabelValueRow(QStringLiteral("IVA a liquidar / pagar:"), QStringLiteral("Sin IVA a pagar"), true),
             gap(4), text(*a.shopVatCondition + QStringLiteral(": no genera Débito Fiscal"))},
            pdfBorder(kBookBorder), kTint)));
        appendVoucherSummary(body, a);
        return body;
    }
    // The credit note lines go through reportDeduction, so they are passed on as negative
    // whichever sign the analytics hold: 500 and -500 both become -500. The last two lines split
    // the net VAT above them into its fiscal and internal parts; they are read from their own
    // fields, not derived here.
    body.push_back(flowBlock(framed(
        {text(QStringLiteral("RESUMEN DE DÉBITO FISCAL E IMPUESTOS (AFIP / ARCA)"), title), gap(8),
         pdfLabelValueRow(QStringLiteral("Facturación Bruta (Facturas emitidas):"), reportMoney(a.grossSales)),
         pdfLabelValueRow(QStringLiteral("Notas de Crédito Emitidas:"), reportDeduction(a.creditNotesTotal)),
         pdfLabelValueRow(QStringLiteral("Base Imponible Neta Liquidación:"), reportMoney(a.netTaxBase)),
         pdfLabelValueRow(QStringLiteral("Exento / No Gravado:"), reportMoney(a.exemptTotal)), rule(),
         pdfLabelValueRow(QStringLiteral("IVA Débito Fiscal Facturas:"), reportMoney(a.grossVat)),
         pdfLabelValueRow(QStringLiteral("IVA Deducible Notas de Crédito:"), reportDeduction(a.creditNotesVat)),
         rule(),
         pdfLabelValueRow(QStringLiteral("IVA DÉBITO FISCAL NETO A LIQUIDAR / PAGAR:"), reportMoney(a.netVat), true),
         gap(4),
         pdfLabelValueRow(QStringLiteral("  • IVA Oficial Autorizado (con CAE):"), reportMoney(a.fiscalNetVat)),
         pdfLabelValueRow(QStringLiteral("  • IVA Interno Estimado (Comprobantes X):"), reportMoney(a.internalNetVat))},
        pdfBorder(kBookBorder), kTint)));

    body.push_back(flowBlock(column({gap(16), heading(QStringLiteral("DESGLOSE DE DÉBITO FISCAL POR ALÍCUOTA DE IVA"))})));
    // One row per rate, in the order of vatRateRows. Unlike the frame above, the credit note
    // columns use reportMoney, so they keep the sign they are stored with. The seven cells must
    // stay in step with the seven headings below.
    std::vector<Nodes> rates;
    for (const VatRateRow& r : a.vatRateRows)
        rates.push_back({pdfCell(r.label), pdfCell(reportMoney(r.grossBase)), pdfCell(reportMoney(r.creditNotesBase)),
                         pdfCell(reportMoney(r.netBase)), pdfCell(reportMoney(r.grossVat)),
                         pdfCell(reportMoney(r.creditNotesVat)), pdfCell(reportMoney(r.netVat), true)});
    body.push_back(table({QStringLiteral("Alícuota"), QStringLiteral("Base Facturas"), QStringLiteral("Base NCs"),
                          QStringLiteral("Base Neta"), QStringLiteral("IVA Débito"), QStringLiteral("IVA NCs"),
                          QStringLiteral("IVA Neto")},
                         std::move(rates)));

    appendVoucherSummary(body, a);
    return body;
}

std::vector<FlowBlock> profitability(const ReportAnalytics& a) {
    std::vector<FlowBlock> body;
    TextStyle title;
    title.size = 13;
    title.bold = true;
    // Gross billing here is the revenue field, while the VAT book prints grossSales under a
    // similar label, so the two reports read different figures. Cost and waste are shown as
    // deductions; net profit is printed as given, not recomputed from the lines above it.
    body.push_back(flowBlock(framed(
        {text(QStringLiteral("BALANCE Y RENTABILIDAD FINANCIERA"), title), gap(8),
         pdfLabelValueRow(QStringLiteral("Facturación Bruta:"), reportMoney(a.revenue)),
         pdfLabelValueRow(QStringLiteral("Costo de Mercadería (CMV):"), reportDeduction(a.costOfGoods)),
         pdfLabelValueRow(QStringLiteral("Pérdidas por Mermas / Ajustes:"), reportDeduction(a.wasteCost)), rule(),
         pdfLabelValueRow(QStringLiteral("GANANCIA NETA REAL:"), reportMoney(a.netProfit), true), gap(6),
         pdfLabelValueRow(QStringLiteral("Margen Bruto sobre Ventas (%):"), reportPercent(a.marginPercent, 2)),
         pdfLabelValueRow(QStringLiteral("Markup sobre Costo (%):"), reportPercent(a.markupPercent, 2)),
         pdfLabelValueRow(QStringLiteral("Total de Operaciones:"), QString::number(a.salesCount) + QStringLiteral(" tickets")),
         pdfLabelValueRow(QStringLiteral("Ticket Promedio:"), reportMoney(a.averageTicket))},
        pdfBorder(kLightGrey))));
    body.push_back(flowBlock(gap(16)));

    // With no categories the heading, the table and its trailing gap are all skipped, so the gap
    // pushed before this test is the only space left above the product list.
    if (!a.categoryRows.empty()) {
        body.push_back(flowBlock(heading(QStringLiteral("RENTABILIDAD POR CATEGORÍA"))));
        std::vector<Nodes> rows;
        for (const CategoryProfitRow& c : a.categoryRows)
            rows.push_back({pdfCell(c.name), pdfCell(fixedText(c.qty, 1)), pdfCell(reportMoney(c.revenue)),
                            pdfCell(reportMoney(c.profit)), pdfCell(reportPercent(c.margin, 1))});
        body.push_back(table({QStringLiteral("Categoría"), QStringLiteral("Unidades"), QStringLiteral("Facturado"),
                              QStringLiteral("Ganancia"), QStringLiteral("Margen %")},
                             std::move(rows)));
        body.push_back(flowBlock(gap(16)));
    }

    body.push_back(flowBlock(heading(QStringLiteral("TOP PRODUCTOS MÁS RENTABLES"))));
    std::vector<Nodes> top;
    // Takes the first ten rows as they stand, without sorting, so productRanking must arrive
    // already ranked. With 14 products rows 0 to 9 are printed; with 3, all three.
    for (size_t i = 0; i < a.productRanking.size() && i < 10; ++i) {
        const ProductRankingRow& p = a.productRanking[i];
        top.push_back({pdfCell(QString::number(p.position)), pdfCell(p.name), pdfCell(reportQuantity(p.qty)),
                       pdfCell(reportMoney(p.revenue)), pdfCell(reportMoney(p.profit)), pdfCell(reportPercent(p.margin, 1))});
    }
    body.push_back(table({QStringLiteral("#"), QStringLiteral("Producto"), QStringLiteral("Vendidas"),
                          QStringLiteral("Facturado"), QStringLiteral("Ganancia"), QStringLiteral("Margen %")},
                         std::move(top)));
    return body;
}

// Prints the whole ranking, where the profitability report stops at ten, and adds a unit suffix to
// the quantity.
std::vector<FlowBlock> productRankingTable(const ReportAnalytics& a) {
    std::vector<Nodes> rows;
    rows.reserve(a.productRanking.size());
    for (const ProductRankingRow& p : a.productRanking)
        rows.push_back({pdfCell(QString::number(p.position)), pdfCell(p.name),
                        pdfCell(reportQuantity(p.qty) + QStringLiteral(" un.")), pdfCell(reportMoney(p.revenue)),
                        pdfCell(reportMoney(p.profit)), pdfCell(reportPercent(p.margin, 1))});
    std::vector<FlowBlock> body;
    body.push_back(table({QStringLiteral("Pos."), QStringLiteral("Producto"), QStringLiteral("Unidades"),
                          QStringLiteral("Facturado"), QStringLiteral("Ganancia"), QStringLiteral("Margen %")},
                         std::move(rows)));
    return body;
}

// Serves clients and suppliers alike: Row needs only position, name, count and total. The unit is
// appended straight to the count, so it must bring its own leading space, as in 3 and " tickets"
// giving "3 tickets".
template <class Row>
std::vector<FlowBlock> rankingTable(const std::vector<Row>& ranking, const QStringList& headings, const QString& unit) {
    std::vector<Nodes> rows;
    rows.reserve(ranking.size());
    for (const Row& r : ranking)
        rows.push_back({pdfCell(QString::number(r.position)), pdfCell(r.name), pdfCell(QString::number(r.count) + unit),
                        pdfCell(reportMoney(r.total), true)});
    std::vector<FlowBlock> body;
    body.push_back(table(headings, std::move(rows)));
    return body;
}

}  // namespace

QString reportMoney(double amount) { return formatMoney(amount); }

// What is taken off, whatever the sign it was stored with; nothing to take
// off reads "$0.00", never "-$0.00".
QString reportDeduction(double amount) { return formatMoney(-std::fabs(amount)); }

// Whole quantities print without decimals: 3.0 gives "3" and -2.0 gives "-2", while 2.5 goes to
// fixedText with two decimals. The isfinite test must come before the cast, since infinity equals
// its own trunc and converting it to an integer is undefined.
QString reportQuantity(double qty) {
    if (std::isfinite(qty) && qty == std::trunc(qty)) return QString::number(qint64(qty));
    return fixedText(qty, 2);
}

// The value is already a percentage, so 12.5 is passed as 12.5 and not as 0.125.
QString reportPercent(double value, int decimals) { return percentText(value, decimals); }

// Upper case is applied to the printed text only; the caller's title stays as it was, which
// matters because buildReportPdfContent compares it exactly.
NodePtr buildReportPdfHeader(const QString& title, const QDate& today, const QString& periodText) {
    TextStyle big;
    big.size = 18;
    big.bold = true;
    TextStyle issued;
    issued.size = 10;
    issued.color = kGrey;
    TextStyle period;
    period.size = 11;
    period.color = kDarkGrey;
    LineStyle line;
    line.thickness = 1;
    line.band = 9;
    line.color = kDarkGrey;
    return column({row({text((QStringLiteral("INFORME: ") + title).toUpper(), big), flexSpace(),
                        text(QStringLiteral("Emitido: ") + shortDate(today), issued)},
                       Align::center),
                   gap(4), text(QStringLiteral("Período evaluado: ") + periodText, period), divider(line), gap(8)});
}

// Titles are matched exactly, with case and accents, so a title renamed by the caller must be
// renamed here too. "General" shares the profitability report.
std::vector<FlowBlock> buildReportPdfContent(const QString& title, const ReportAnalytics& analytics) {
    if (title == kIvaSalesBookTitle) return ivaSalesBook(analytics);
    if (title == QStringLiteral("Rentabilidad y Márgenes") || title == QStringLiteral("General"))
        return profitability(analytics);
    if (title == QStringLiteral("Ranking de Productos")) return productRankingTable(analytics);
    if (title == QStringLiteral("Ranking de Clientes"))
        return rankingTable(analytics.clientRanking,
                            {QStringLiteral("Pos."), QStringLiteral("Cliente"), QStringLiteral("Compras Realizadas"),
                             QStringLiteral("Total Comprado")},
                            QStringLiteral(" tickets"));
    // The fallback: any title not matched above gets the supplier ranking, so a new report needs
    // its own test before this point.
    return rankingTable(analytics.supplierRanking,
                        {QStringLiteral("Pos."), QStringLiteral("Proveedor"), QStringLiteral("Facturas / Remitos"),
                         QStringLiteral("Volumen Adquirido")},
                        QStringLiteral(" remitos"));
}

// The same title feeds both the printed header and the choice of body, so it must be passed
// unaltered.
pdf::FlowDocument buildReportPdf(const QString& title, const QDate& today, const QString& periodText,
                                 const ReportAnalytics& analytics) {
    pdf::FlowDocument document;
    document.page.width = pdf::kA4Width;
    document.page.height = pdf::kA4Height;
    document.page.margins = pdf::Insets::all(32);
    document.header = buildReportPdfHeader(title, today, periodText);
    document.body = buildReportPdfContent(title, analytics);
    return document;
}

// Only plain spaces are replaced; accented letters stay. "Ranking de Clientes" with 1700000000000
// gives "Informe_Ranking_de_Clientes_1700000000000.pdf". The time keeps apart files of one title
// made at different milliseconds.
QString reportPdfFileName(const QString& title, int64_t epochMillis) {
    QString name = title;
    name.replace(QLatin1Char(' '), QLatin1Char('_'));
    return QStringLiteral("Informe_") + name + QLatin1Char('_') + QString::number(epochMillis) + QStringLiteral(".pdf");
}

}  // namespace bk::reports
