/*
 * Turns a product list into valued stock lines, sums them, and lays the result out as CSV rows or
 * a PDF document. Data flows one way: the filter selects products, the selection becomes lines,
 * the lines become totals, and both exports take lines and totals together. No state is kept
 * between calls, so the caller must pass totals and a filter that belong to the same lines.
 */
#include "inventory/valuation.h"

#include <QSet>
#include <cmath>

#include "platform/core/numbers.h"
#include "platform/pdf/table_helpers.h"
#include "reports/profitability_csv.h"
#include "reports/report_pdf.h"

namespace bk::inventory {

namespace {

// The set answers the duplicate test while the list keeps first-seen order. Absent and blank
// values are dropped; " Bebidas " after "Bebidas" trims to the same text and adds nothing.
void addDistinct(QStringList& list, QSet<QString>& seen, const std::optional<QString>& value) {
    if (!value) return;
    const QString trimmed = value->trimmed();
    if (trimmed.isEmpty() || seen.contains(trimmed)) return;
    seen.insert(trimmed);
    list.push_back(trimmed);
}

// The stored value is trimmed because the offered choices are. A product without a value passes
// only under the catch-all choice.
bool matches(const QString& choice, const std::optional<QString>& value) {
    return choice == kAllChoice || (value && value->trimmed() == choice);
}

// The first tier with the list's name decides, even when it has no price. With a fallback of 100,
// a tier priced 80 gives 80; a tier without a price, no matching tier or the base list gives 100.
double unitPrice(const data::Product& product, const QString& priceList, double fallback) {
    if (priceList == kBasePriceList || !product.customPrices) return fallback;
    for (const data::PriceTier& tier : *product.customPrices)
        if (tier.name && *tier.name == priceList) return tier.price.value_or(fallback);
    return fallback;
}

QString dateText(const QDateTime& now) { return now.toString(QStringLiteral("yyyy-MM-dd HH:mm")); }

}  // namespace

QString oneDecimal(double value) {
    return fixedText(value, 1);
}

ValuationChoices valuationChoices(const std::vector<data::Product>& products) {
    // Each list starts with the default of the matching filter field, so an untouched filter is
    // among the choices even when there are no products.
    ValuationChoices c{{kAllChoice}, {kAllChoice}, {kBasePriceList}};
    QSet<QString> categories, brands, lists;
    for (const data::Product& p : products) {
        addDistinct(c.categories, categories, p.category);
        addDistinct(c.brands, brands, p.brand);
        if (p.customPrices)
            for (const data::PriceTier& tier : *p.customPrices) addDistinct(c.priceLists, lists, tier.name);
    }
    return c;
}

// Returns pointers into the caller's vector, not copies: it must stay alive and unmoved until
// valuationLines has read them. Category and brand must both match.
std::vector<const data::Product*> selectForValuation(const std::vector<data::Product>& products,
                                                     const ValuationFilter& filter) {
    std::vector<const data::Product*> selected;
    selected.reserve(products.size());
    for (const data::Product& p : products)
        if (matches(filter.category, p.category) && matches(filter.brand, p.brand)) selected.push_back(&p);
    return selected;
}

std::vector<ValuationLine> valuationLines(const std::vector<const data::Product*>& selected,
                                          const QString& priceList) {
    std::vector<ValuationLine> lines;
    lines.reserve(selected.size());
    for (const data::Product* p : selected) {
        // A product sold by variants is valued from its variants alone; its own stock figure is
        // not read. The dereference of variants below relies on this test being true only when
        // they are present.
        const bool byVariants = p->sellsByVariants();
        if (!byVariants) {
            // Zero and negative stock give no line, so an oversold product does not lower the
            // totals.
            if (p->stock > 0)
                lines.push_back({p->name, p->stock, p->costPrice.value_or(0), unitPrice(*p, priceList, p->price)});
            continue;
        }
        for (const data::ProductVariant& v : *p->variants) {
            if (v.stock <= 0) continue;
            // Cost falls back from variant to product to 0, and a cost of 0 makes the whole value
            // count as margin. A matching tier price replaces the variant's own: variant 120,
            // product 100 and tier 90 give 90; without the tier, 120.
            lines.push_back({p->name + QStringLiteral(" - ") + v.name, v.stock,
                             v.costPrice.value_or(p->costPrice.value_or(0)),
                             unitPrice(*p, priceList, v.price.value_or(p->price))});
        }
    }
    return lines;
}

// Adds unrounded products. 3 units at cost 10 and value 15, plus 2 at 5 and 8, give 5 units, cost
// 40, value 61 and so a margin of 21.
ValuationTotals valuationTotals(const std::vector<ValuationLine>& lines) {
    ValuationTotals t;
    for (const ValuationLine& l : lines) {
        t.units += l.quantity;
        t.cost += l.quantity * l.unitCost;
        t.value += l.quantity * l.unitValue;
    }
    return t;
}

std::vector<QStringList> valuationCsvRows(const std::vector<ValuationLine>& lines, const ValuationTotals& totals,
                                          const ValuationFilter& filter, const QDateTime& now) {
    std::vector<QStringList> rows;
    // Five rows stand before the lines and six after them, so this reserve covers them all without
    // reallocating.
    rows.reserve(lines.size() + 12);
    rows.push_back({QStringLiteral("Reporte de Valoracion de Inventario")});
    rows.push_back({QStringLiteral("Fecha"), dateText(now)});
    rows.push_back({QStringLiteral("Filtros"), QStringLiteral("Categoría: ") + filter.category,
                    QStringLiteral("Marca: ") + filter.brand, QStringLiteral("Lista: ") + filter.priceList});
    rows.push_back({});
    rows.push_back({QStringLiteral("Producto"), QStringLiteral("Stock"), QStringLiteral("Costo U."),
                    QStringLiteral("Valor U."), QStringLiteral("Costo Tot."), QStringLiteral("Valor Tot.")});
    // The cells must keep the order of the heading row above, since nothing else ties a figure to
    // its column.
    for (const ValuationLine& l : lines)
        rows.push_back({l.name, formatQuantity(l.quantity), formatAmount(l.unitCost), formatAmount(l.unitValue),
                        formatAmount(l.quantity * l.unitCost), formatAmount(l.quantity * l.unitValue)});
    rows.push_back({});
    rows.push_back({QStringLiteral("Resumen Global")});
    rows.push_back({QStringLiteral("Total Items"), formatQuantity(totals.units)});
    rows.push_back({QStringLiteral("Costo Total de Inventario"), formatAmount(totals.cost)});
    rows.push_back({QStringLiteral("Valor de Venta Estimado"), formatAmount(totals.value)});
    rows.push_back({QStringLiteral("Margen de Ganancia Estimado"), formatAmount(totals.margin())});
    return rows;
}

QString valuationCsvText(const std::vector<QStringList>& rows) { return reports::csvText(rows); }

pdf::FlowDocument valuationPdf(const std::vector<ValuationLine>& lines, const ValuationTotals& totals,
                               const ValuationFilter& filter, const QDateTime& now) {
    using namespace pdf;
    const qreal below = mm(5);
    // Filling the width makes each paragraph span the page, and the gap inside its column spaces
    // it from the next block.
    auto paragraph = [below](const QString& t) {
        BoxStyle fill;
        fill.fillWidth = true;
        return flowBlock(column({box(text(t, {11}), fill), gap(below)}));
    };
    auto cell = [](const QString& t, qreal size, bool bold, Align align) {
        return padded(text(t, {size, bold}, align), Insets::all(5));
    };
    FlowDocument doc;
    doc.page.height = kA4Height;
    doc.page.margins = Insets::all(24);
    doc.body.push_back(flowBlock(column({text(QStringLiteral("Reporte de Valoracion de Inventario"), {20, true}),
                                         gap(8)})));
    doc.body.push_back(paragraph(QStringLiteral("Fecha: ") + dateText(now)));
    doc.body.push_back(paragraph(QStringLiteral("Filtros: Categoría=") + filter.category + QStringLiteral(" | Marca=") +
                                 filter.brand + QStringLiteral(" | Lista=") + filter.priceList));
    doc.body.push_back(flowBlock(gap(10)));

    TableSpec table;
    table.lineWidth = 1;
    table.lineColor = Qt::black;
    Nodes header;
    const QStringList heads{QStringLiteral("Producto"), QStringLiteral("Stock"), QStringLiteral("Costo U."),
                            QStringLiteral("Valor U."), QStringLiteral("Costo Tot."), QStringLiteral("Valor Tot.")};
    // Only the product name aligns to the start; figures align to the end, as in the body cells
    // below.
    for (int i = 0; i < heads.size(); ++i) header.push_back(cell(heads[i], 10, true, i == 0 ? Align::start : Align::end));
    table.rows.push_back(std::move(header));
    table.rows.reserve(lines.size() + 1);
    for (const ValuationLine& l : lines) {
        // The quantity is shortened to one decimal only for display: the line's cost and value are
        // still multiplied from the full figure, so 1.25 units at 10 count as 12.5.
        table.rows.push_back({cell(l.name, 9, false, Align::start), cell(oneDecimal(l.quantity), 9, false, Align::end),
                              cell(reports::reportMoney(l.unitCost), 9, false, Align::end),
                              cell(reports::reportMoney(l.unitValue), 9, false, Align::end),
                              cell(reports::reportMoney(l.quantity * l.unitCost), 9, false, Align::end),
                              cell(reports::reportMoney(l.quantity * l.unitValue), 9, false, Align::end)});
    }
    // The table is moved into the document here, so rows must be added before this point.
    doc.body.push_back(flowTable(std::move(table)));
    doc.body.push_back(flowBlock(gap(20)));
    doc.body.push_back(flowBlock(column({text(QStringLiteral("Resumen Global"), {16, true}), gap(6)})));
    doc.body.push_back(paragraph(QStringLiteral("Total Items: ") + oneDecimal(totals.units)));
    doc.body.push_back(paragraph(QStringLiteral("Costo Total de Inventario: ") + reports::reportMoney(totals.cost)));
    doc.body.push_back(paragraph(QStringLiteral("Valor de Venta Estimado: ") + reports::reportMoney(totals.value)));
    doc.body.push_back(paragraph(QStringLiteral("Margen de Ganancia Estimado: ") + reports::reportMoney(totals.margin())));
    return doc;
}

}  // namespace bk::inventory
