/*
 * Supplies the catalogue for both invoice fuzz targets and checks what their readers return. The
 * reading is checked first, total and lines, then the lines go through handOverLines, and its
 * refusal or its resulting purchase is checked in turn.
 */
#include "fuzz/invoice_promises.h"

#include <cmath>

#include "fuzz/fuzz_target.h"
#include "platform/core/numbers.h"
#include "suppliers/ui/purchase_lines.h"

namespace bk::fuzz {

// The three products differ in their codes: a 13-digit barcode, a short one with letters, and none
// at all.
std::vector<data::Product> invoiceCatalogue() {
    std::vector<data::Product> list;
    const std::pair<const char*, const char*> items[] = {
        {"Yerba Mate Suave 1 kg", "7790387000123"}, {"ACEITE GIRASOL 900ML", "AB-778"}, {"Galletitas surtidas", ""}};
    int64_t id = 1;
    for (const auto& [name, barcode] : items) {
        data::Product p;
        p.id = id++;
        p.name = QString::fromUtf8(name);
        p.barcode = QString::fromUtf8(barcode);
        p.price = 1500;
        p.costPrice = 1000;
        list.push_back(p);
    }
    return list;
}

void checkReadInvoice(const suppliers::reading::ParsedInvoice& invoice, const QString& input, Road road) {
    using suppliers::reading::lineOutOfBounds;
    using suppliers::reading::numbersAgree;
    if (invoice.total) BK_FUZZ_CHECK(amountInRange(*invoice.total), show(*invoice.total));
    for (const auto& line : invoice.lines) {
        // Checked before the doubt test below, so a doubtful line may not hold NaN either.
        BK_FUZZ_CHECK(!std::isnan(line.quantity) && !std::isnan(line.unitCost) && !std::isnan(line.subtotal),
                      show(line.name));
        // The AI road allows a gap of 5 % of the subtotal. For 3 x 100, a subtotal of 310 agrees
        // (gap 10, limit 15.5) and one of 320 does not (gap 20, limit 16). The 1e-9 leaves room
        // for rounding when the subtotal is 0.
        const bool agree =
            road == Road::text
                ? numbersAgree(line.quantity, line.unitCost, line.subtotal)
                : std::abs(line.quantity * line.unitCost - line.subtotal) <= 0.05 * std::abs(line.subtotal) + 1e-9;
        if (line.doubt.isEmpty() && !lineOutOfBounds(line))
            BK_FUZZ_CHECK(agree,
                          show(line.name) + ": " + show(line.quantity) + " x " + show(line.unitCost) + " = " +
                              show(line.subtotal));
    }
    data::Supplier supplier;
    supplier.name = QStringLiteral("Proveedor");
    // Number, path, supplier and date are fixed, so the outcome varies with the lines alone.
    const auto out = suppliers::ui::handOverLines(invoice.lines, QStringLiteral("0001-00000001"),
                                                  QStringLiteral("/tmp/factura.pdf"), supplier, Instant(0));
    // A refusal is a valid outcome as long as it points to a row, and it ends the check because no
    // purchase follows.
    if (out.error) {
        BK_FUZZ_CHECK(out.error->contains(QStringLiteral("La fila \"")), show(*out.error));
        return;
    }
    if (!out.result) return;
    for (const auto& item : out.result->items) {
        // The quantity must be present, whereas an absent cost or subtotal is checked as 0.
        BK_FUZZ_CHECK(item.quantity && quantityInRange(double(*item.quantity)), show(input));
        BK_FUZZ_CHECK(amountInRange(item.costPrice.value_or(0)), show(item.productName.value_or(QString())));
        BK_FUZZ_CHECK(amountInRange(item.subtotal.value_or(0)), show(item.productName.value_or(QString())));
    }
    // Prices reach the purchase outside its items too, as overrides by product id and on new
    // products, so both are held to the same bounds.
    for (const auto& [id, price] : out.result->priceOverrides) BK_FUZZ_CHECK(amountInRange(price), show(price));
    for (const auto& p : out.result->newProducts) BK_FUZZ_CHECK(amountInRange(p.price), show(p.name));
}

}  // namespace bk::fuzz
