/*
 * Builds the page trees of the A4 invoice, the roll ticket and the voucher ticket. Each builder
 * pushes nodes into a list that ends up in one column, so the order of the pushes is the order on
 * paper. Both sale pages take their ready amounts and titles from SaleDocumentData and share the
 * helpers for item names, line subtotals, discounts, CAE and QR code. Only the A4 invoice can be
 * cut into slices, with the client box on the first page and the totals and CAE on the last. The
 * voucher ticket needs just the profile and the voucher.
 */
#include "documents/sale_document_pages.h"

#include <QPainter>
#include <cmath>

#include "documents/sale_document_service.h"
#include "sales/sale_amounts.h"
#include "platform/codes/codes.h"
#include "platform/core/numbers.h"
#include "platform/core/money.h"

namespace bk::documents {

using namespace pdf;

namespace {

const QColor kBlack(Qt::black);

// Colour comes before italic here but after it in TextStyle, so the initialiser swaps the two;
// keep that in mind when adding a parameter.
TextStyle style(qreal size, bool bold = false, QColor color = kBlack, bool italic = false) {
    return TextStyle{size, bold, italic, std::move(color)};
}

QString itemName(const data::SaleItem& item) {
    QString name = item.productName.value_or(QStringLiteral("Ítem"));
    if (item.isBonus) name += QStringLiteral(" [BONIFICADO]");
    return name;
}

// Both callers check that the discount is above 0 first, so the minus goes before a positive
// amount: 12.5 gives "-$12.50".
QString discountText(double discount) { return QStringLiteral("-") + documentMoney(discount); }

// A page that prints no discount prints each line at what it cost, so its
// lines still add up to its total.
QString itemSubtotal(const data::SaleItem& item, bool discountsShown) {
    if (item.isBonus) return QStringLiteral("$0.00");
    // With a subtotal of 100 and a discount share of 10, a page that shows discounts prints
    // $100.00 here and -$10.00 on a row of its own. With discounts hidden there is no such row, so
    // the figure has to be what was paid for the line.
    const Money amount = discountsShown ? Money::fromAmount(item.subtotal.value_or(0)) : sales::linePaid(item);
    // Negative line amounts lose their sign here, in keeping with the absolute totals of the
    // document.
    return documentMoney(std::abs(amount.amount()));
}

QString promoNames(const data::Sale& sale) {
    // The empty result tells both callers to leave the names line out; two names come out as "(A,
    // B)".
    if (!sale.appliedPromoNames || sale.appliedPromoNames->isEmpty()) return {};
    return QStringLiteral("(") + sale.appliedPromoNames->join(QStringLiteral(", ")) + QStringLiteral(")");
}


// This is also the precondition for reading sale.cae: the A4 box and the roll ticket dereference
// it without a test of their own, after asking here.
bool showsCae(const data::Sale& sale) { return sale.isFiscal && hasText(sale.cae); }

// --------------------------------------------------------------- A4 page

struct A4Colors {
    QColor titleFill, titleBorder, titleText, total;
};

A4Colors a4Colors(bool creditNote) {
    // The values follow the field order of A4Colors. The total turns red on a credit note and
    // stays black on an invoice, whose title box is blue.
    if (creditNote) return {colors::creditFill, colors::creditBorder, colors::creditRed, colors::creditRed};
    return {QColor(0xE3, 0xF2, 0xFD), QColor(0x21, 0x96, 0xF3), QColor(0x0D, 0x47, 0xA1), kBlack};
}

// `page`: "Página k de n" under the date, for a document of several pages.
NodePtr a4Header(const SaleDocumentData& d, const A4Colors& c, const QString& page = {}) {
    const data::BusinessProfile& p = d.profile;
    Nodes business{text(p.businessName, style(18, true))};
    if (p.legalName) business.push_back(text(QStringLiteral("Razón Social: ") + *p.legalName, style(10)));
    if (p.taxId) business.push_back(text(QStringLiteral("CUIT: ") + *p.taxId, style(10)));
    if (p.vatCondition) business.push_back(text(QStringLiteral("Condición IVA: ") + *p.vatCondition, style(10)));
    if (p.address) business.push_back(text(QStringLiteral("Dirección: ") + *p.address, style(10)));

    Nodes left;
    // The logo and its gap go in together, so without a logo the business text starts at the left
    // edge.
    if (!d.logo.isNull()) {
        left.push_back(image(d.logo, 80, 80));
        left.push_back(gap(16));
    }
    left.push_back(column(std::move(business), Align::start));

    BoxStyle titleBox;
    titleBox.padding = Insets::all(12);
    titleBox.fill = c.titleFill;
    titleBox.border = c.titleBorder;
    titleBox.borderWidth = 1.5;
    titleBox.radius = 8;
    Nodes titleLines{text(d.title, style(14, true, c.titleText), Align::end),
                     text(d.numberLine, style(11), Align::end), gap(4),
                     text(QStringLiteral("Fecha: ") + d.dateText, style(9), Align::end)};
    // The page line is left out when the text is empty, which is how a document of one page
    // arrives.
    if (!page.isEmpty()) titleLines.push_back(text(page, style(9, true), Align::end));
    const NodePtr title = box(column(std::move(titleLines), Align::end), titleBox);
    // The flexible space takes up the free width and pushes the title box to the right edge.
    return row({row(std::move(left), Align::center), flexSpace(), title}, Align::center);
}

NodePtr a4ClientBox(const data::Sale& sale, bool amounts) {
    Nodes left{text(QStringLiteral("Cliente: ") + sale.clientName.value_or(QStringLiteral("Consumidor Final")),
                    style(10, true))};
    if (sale.clientDocument) left.push_back(text(QStringLiteral("Doc/CUIT: ") + *sale.clientDocument, style(9)));
    Nodes right{text(QStringLiteral("Cond. IVA: ") + sale.clientVatCondition.value_or(QStringLiteral("CF")), style(9),
                     Align::end)};
    // A gift ticket passes false for the amounts, so its client box names the means of payment
    // without saying how much was paid.
    for (const QString& line : paymentLines(sale, amounts)) right.push_back(text(line, style(9), Align::end));
    BoxStyle s;
    s.padding = Insets::all(10);
    s.fill = QColor(0xF5, 0xF5, 0xF5);
    s.radius = 6;
    s.fillWidth = true;
    return box(row({column(std::move(left), Align::start), flexSpace(), column(std::move(right), Align::end)},
                   Align::center),
               s);
}

QString a4Rate(const data::SaleItem& item) {
    // A line without a stored rate is printed as 21%. A stored one keeps one decimal, so 10.5 is
    // not rounded to 11 as wholePercentText would do.
    if (!item.vatRate) return QStringLiteral("21%");
    return percentText(*item.vatRate, 1);
}

// Prints the items from `first` up to but not including `end`. The flags `prices` and `rates`
// decide the columns, and the header, item and discount rows must all follow them to keep the same
// number of cells: two on a gift ticket, four with prices, five with the rate as well.
NodePtr a4ItemTable(const SaleDocumentData& d, size_t first, size_t end) {
    const bool prices = !d.gift;
    const bool rates = d.profile.receiptShowTaxes && d.showsVat && !d.gift;
    TableSpec spec;
    Nodes head{pdfInvoiceCell(QStringLiteral("Descripción"), true)};
    if (rates) head.push_back(pdfInvoiceCell(QStringLiteral("Alícuota IVA"), true));
    head.push_back(pdfInvoiceCell(QStringLiteral("Cantidad"), true));
    if (prices) {
        head.push_back(pdfInvoiceCell(QStringLiteral("Precio Unit."), true));
        head.push_back(pdfInvoiceCell(QStringLiteral("Subtotal"), true));
    }
    spec.rows.push_back(std::move(head));
    // Only the header row is given a fill; no entry is added for the rows that follow.
    spec.rowFills.push_back(QColor(0xEE, 0xEE, 0xEE));

    const bool discounts = d.profile.receiptShowDiscounts;
    const auto& items = d.sale.items;
    // The limit is cut to the items there are, so a slice reaching past the last one does not read
    // beyond the vector. When `first` is not below it, the table is the header row alone.
    end = std::min(end, items.size());
    for (size_t i = first; i < end; ++i) {
        const data::SaleItem& item = items[i];
        Nodes cells{pdfInvoiceCell(itemName(item))};
        if (rates) cells.push_back(pdfInvoiceCell(a4Rate(item)));
        cells.push_back(pdfInvoiceCell(documentQuantityText(item.quantity)));
        if (prices) {
            // A bonus line shows a price of zero whatever unit price is stored, to agree with its
            // zero subtotal.
            cells.push_back(pdfInvoiceCell(item.isBonus ? QStringLiteral("$0.00")
                                                        : documentMoney(item.unitPrice.value_or(0))));
            cells.push_back(pdfInvoiceCell(itemSubtotal(item, discounts), false, true));
        }
        spec.rows.push_back(std::move(cells));
        // The share gets its own row only where the line above shows its amount before the
        // discount, that is, with prices and discounts both shown. A surcharge is not zero either,
        // so it gets a row too, with a plus sign.
        if (const Money off = lineDiscount(item); prices && discounts && !off.isZero()) {
            Nodes row{pdfInvoiceCell(QStringLiteral("Descuento"))};
            // Blank cells stand under the rate, quantity and unit price, so that the amount falls
            // in the subtotal column. With rates that makes "Descuento", three blanks and the
            // amount; without them, two blanks.
            if (rates) row.push_back(pdfInvoiceCell(QString()));
            row.push_back(pdfInvoiceCell(QString()));
            row.push_back(pdfInvoiceCell(QString()));
            row.push_back(pdfInvoiceCell(lineDiscountText(off)));
            spec.rows.push_back(std::move(row));
        }
    }
    return table(std::move(spec));
}

// Stacks the promotion discount, the tax lines and the total in a box of fixed width at the right
// edge. The first two blocks each end in their own divider, so a block left out takes its line
// with it and the total stands alone.
NodePtr a4Totals(const SaleDocumentData& d, const A4Colors& c) {
    const data::Sale& sale = d.sale;
    Nodes lines;
    const double discount = sale.totalDiscount.value_or(0);
    if (discount > 0 && d.profile.receiptShowDiscounts) {
        lines.push_back(pdfTotalsLine(QStringLiteral("Descuento Promociones:"), discountText(discount)));
        const QString names = promoNames(sale);
        if (!names.isEmpty()) lines.push_back(aligned(text(names, style(8, false, colors::grey), Align::end), Align::end));
        lines.push_back(divider({0.8, 16}));
    }
    // Both the shop's setting and the voucher must allow it: where showsVat is false the whole
    // total is net and there is no tax to list.
    if (d.profile.receiptShowTaxes && d.showsVat) {
        lines.push_back(pdfTotalsLine(QStringLiteral("Neto Gravado:"), documentMoney(d.net)));
        lines.push_back(pdfTotalsLine(QStringLiteral("IVA Débito:"), documentMoney(d.vat)));
        // Lines at several rates: what VAT each rate carries, when that adds
        // up to the VAT above (a record whose lines do not carry their split
        // shows the total only).
        std::vector<std::pair<double, Money>> rates;
        Money ratesVat;
        for (const auto& [rate, parts] : sales::saleRateTable(sale))
            if (rate > 0) {
                // The parts are taken absolute one by one, since d.vat, which their sum is
                // compared with, is absolute for credit notes too.
                rates.emplace_back(rate, parts.vat.abs());
                ratesVat += parts.vat.abs();
            }
        // A single rate would only repeat the VAT line. With 210 at 21 % and 105 at 10.5 %, the
        // two lines appear if d.vat is 315; if the record stored 310, the sums differ and neither
        // is printed.
        if (rates.size() > 1 && ratesVat == Money::fromAmount(d.vat))
            for (const auto& [rate, vat] : rates)
                lines.push_back(pdfTotalsLine(QStringLiteral("   IVA ") + fixedText(rate, 1) +
                                                  QStringLiteral("%:"),
                                              documentMoney(vat.amount())));
        if (d.exempt > 0) lines.push_back(pdfTotalsLine(QStringLiteral("Exento:"), documentMoney(d.exempt)));
        lines.push_back(divider({1, 16}));
    }
    // d.total has no sign, so on a credit note the label and the red colour say that the money
    // goes back.
    lines.push_back(row({text(d.isCreditNote ? QStringLiteral("TOTAL ACREDITADO:") : QStringLiteral("TOTAL FINAL:"),
                              style(12, true, c.total)),
                         flexSpace(), text(documentMoney(d.total), style(13, true, c.total))},
                        Align::center));
    BoxStyle s;
    s.padding = Insets::all(12);
    s.border = colors::lightGrey;
    s.borderWidth = 1;
    s.radius = 6;
    s.width = 250;
    return aligned(box(column(std::move(lines), Align::center), s), Align::end);
}

// Call it only when showsCae holds, because the CAE is dereferenced unchecked. The due date is
// optional and adds a line when present.
NodePtr a4Cae(const SaleDocumentData& d) {
    const data::Sale& sale = d.sale;
    Nodes lines{text(QStringLiteral("Comprobante Autorizado por AFIP / ARCA"), style(9, true)),
                text(QStringLiteral("CAE: ") + *sale.cae, style(10, true, QColor(0x0D, 0x47, 0xA1)))};
    if (sale.caeVoidDate)
        lines.push_back(
            text(QStringLiteral("Fecha de Vencimiento de CAE: ") + documentDateText(*sale.caeVoidDate), style(9)));
    BoxStyle s;
    s.padding = Insets::all(10);
    s.fill = QColor(0xF5, 0xF5, 0xF5);
    s.border = QColor(0xE0, 0xE0, 0xE0);
    s.borderWidth = 1;
    s.radius = 6;
    const NodePtr caeBox = box(column(std::move(lines), Align::start), s);
    // The exchange ticket shows no amounts, and the fiscal QR code carries the total.
    const NodePtr qr = d.gift ? nullptr : fiscalQrCode(sale, 72);
    // fiscalQrCode can also return null for an ordinary invoice, when there is no QR text or it
    // cannot be encoded; the box then stands alone.
    if (!qr) return caeBox;
    return row({caeBox, gap(12), qr}, Align::center);
}

// -------------------------------------------------------------- roll page

NodePtr rollItemLine(const data::SaleItem& item, bool gift, bool discounts) {
    const TextStyle description = style(8, false, kBlack, item.isBonus);
    Nodes cells{expanded(text(itemName(item), description), 5),
                expanded(text(documentQuantityText(item.quantity), style(8), Align::center), 2)};
    if (!gift) cells.push_back(expanded(text(itemSubtotal(item, discounts), style(8), Align::end), 3));
    NodePtr line = padded(row(std::move(cells), Align::start), Insets::symmetric(0, 1.5));
    const Money off = lineDiscount(item);
    if (gift || !discounts || off.isZero()) return line;
    const TextStyle small = style(7, false, colors::rollGrey);
    // The weight of 7 covers the description and quantity columns together (5 + 2), so the
    // discount amount lines up under the subtotal with the same weight of 3.
    return column({std::move(line),
                   padded(row({expanded(text(QStringLiteral("Descuento"), small), 7),
                               expanded(text(lineDiscountText(off), small, Align::end), 3)},
                              Align::start),
                          Insets::symmetric(0, 1))},
                  Align::start);
}

}  // namespace

// Sets the label at the left and the value at the right of one small line; the totals of the A4
// page and of the roll ticket both use it.
NodePtr pdfTotalsLine(const QString& label, const QString& value) {
    return padded(row({text(label, style(8)), flexSpace(), text(value, style(8))}, Align::center),
                  Insets::symmetric(0, 1));
}

NodePtr pdfInvoiceCell(const QString& content, bool header, bool bold) {
    // A header cell is bold whatever `bold` says; the item rows use that flag for their subtotal.
    return padded(text(content, style(9, header || bold)), Insets::all(6));
}

// Returns null when the sale has no QR text or the text does not give a valid symbol, so callers
// must test the result before placing it in a row.
NodePtr fiscalQrCode(const data::Sale& sale, qreal side) {
    if (!hasText(sale.qrDataUrl)) return nullptr;
    // The symbol is shared with the paint callback, which holds its own reference: the node
    // outlives this function, and a captured reference to a local would dangle.
    auto symbol = std::make_shared<codes::Symbol>(codes::encode(codes::Symbology::qr, *sale.qrDataUrl));
    if (!symbol->isValid()) return nullptr;
    // Full size on a shrunk A4 page too, so a scanner still reads it.
    return fullSizeCanvas(side, side,
                          [symbol](QPainter& painter, const QRectF& area) { codes::paint(painter, *symbol, area); });
}

// Builds one page of the invoice. Each page repeats the header; the client box goes on the first
// only, and the totals and CAE on the last only. The slice numbers count from 1, so the second of
// three reads "Página 2 de 3".
NodePtr buildA4InvoicePage(const SaleDocumentData& d, const A4PageSlice& slice) {
    const A4Colors c = a4Colors(d.isCreditNote);
    const QString page = slice.count > 1 ? QStringLiteral("Página %1 de %2").arg(slice.number).arg(slice.count)
                                         : QString();
    Nodes blocks{a4Header(d, c, page), divider({1, 24})};
    if (slice.isFirst()) {
        blocks.push_back(a4ClientBox(d.sale, !d.gift));
        blocks.push_back(gap(16));
    }
    // A last page may hold only the totals.
    if (slice.first < slice.end || slice.count == 1) {
        // A document of one page gets its table even without items, as a bare header row. In a
        // longer one an empty range leaves the table out.
        blocks.push_back(a4ItemTable(d, slice.first, slice.end));
        blocks.push_back(gap(20));
    }
    // Pages before the last end here, so the totals, which cover the whole sale, are printed once.
    if (!slice.isLast()) return column(std::move(blocks), Align::start);
    if (!d.gift) blocks.push_back(a4Totals(d, c));
    if (showsCae(d.sale)) {
        // The flexible space takes the height left on the page and moves the CAE block to its
        // foot.
        blocks.push_back(flexSpace());
        blocks.push_back(a4Cae(d));
    }
    return column(std::move(blocks), Align::start);
}

NodePtr SaleDocumentService::buildA4InvoicePage(const SaleDocumentData& d) {
    // The member function hides the free one of the same name, so the call needs the namespace in
    // front to reach the overload with a slice. The slice holds all the items as page 1 of 1.
    return documents::buildA4InvoicePage(d, A4PageSlice{0, d.sale.items.size(), 1, 1});
}

// Puts the whole sale on one page, with no slices. The blocks run from business data, title, date
// and payment through client and items to totals, CAE and footer, and an optional block brings its
// own divider or gap along.
NodePtr SaleDocumentService::buildRollTicketPage(const SaleDocumentData& d) {
    const data::BusinessProfile& p = d.profile;
    const data::Sale& sale = d.sale;
    const QColor titleFill = d.isCreditNote ? colors::creditFill : QColor(0xF5, 0xF5, 0xF5);
    const QColor titleBorder = d.isCreditNote ? colors::creditBorder : kBlack;
    const QColor titleText = d.isCreditNote ? colors::creditRed : kBlack;
    const QColor totalColor = d.isCreditNote ? colors::creditRed : kBlack;

    Nodes b;
    if (!d.logo.isNull()) {
        b.push_back(image(d.logo, 60, 60));
        b.push_back(gap(8));
    }
    b.push_back(text(p.businessName.toUpper(), style(14, true), Align::center));
    // The legal name is skipped when it equals the business name, which is already printed above
    // in capitals.
    if (hasText(p.legalName) && *p.legalName != p.businessName)
        b.push_back(text(*p.legalName, style(9), Align::center));
    if (hasText(p.taxId)) b.push_back(text(QStringLiteral("CUIT: ") + *p.taxId, style(9), Align::center));
    if (hasText(p.vatCondition)) b.push_back(text(QStringLiteral("IVA: ") + *p.vatCondition, style(8), Align::center));
    if (hasText(p.grossIncomeNumber))
        b.push_back(text(QStringLiteral("IIBB: ") + *p.grossIncomeNumber, style(8), Align::center));
    if (hasText(p.address)) b.push_back(text(*p.address, style(8), Align::center));
    if (hasText(p.phone)) b.push_back(text(QStringLiteral("Tel: ") + *p.phone, style(8), Align::center));
    b.push_back(divider({0.8, 16}));

    BoxStyle titleBox;
    titleBox.padding = Insets::symmetric(6, 3);
    titleBox.fill = titleFill;
    titleBox.border = titleBorder;
    titleBox.borderWidth = 1;
    b.push_back(box(column({text(d.title, style(11, true, titleText), Align::center),
                            text(d.numberLine, style(9), Align::center)},
                           Align::center),
                    titleBox));
    b.push_back(gap(4));
    b.push_back(text(QStringLiteral("Fecha: ") + d.dateText, style(8), Align::center));
    for (const QString& line : paymentLines(sale, !d.gift)) b.push_back(text(line, style(8), Align::center));

    // Either field opens the client block, so a sale with only a document number is still headed
    // "Consumidor Final"; with neither, the block and its divider are left out.
    if (sale.clientName || sale.clientDocument) {
        b.push_back(divider({0.5, 16}));
        Nodes client{text(QStringLiteral("Cliente: ") + sale.clientName.value_or(QStringLiteral("Consumidor Final")),
                          style(8))};
        if (hasText(sale.clientDocument))
            client.push_back(text(QStringLiteral("Doc/CUIT: ") + *sale.clientDocument, style(8)));
        if (hasText(sale.clientVatCondition))
            client.push_back(text(QStringLiteral("Cond. IVA: ") + *sale.clientVatCondition, style(8)));
        b.push_back(aligned(column(std::move(client), Align::start), Align::start));
    }
    b.push_back(divider({0.8, 16}));

    // These weights must match those in rollItemLine, because the headings and the items are
    // separate rows with no table to align them. The subtotal heading disappears on a gift ticket
    // just as the item cell does.
    Nodes heads{expanded(text(QStringLiteral("DESCRIPCIÓN"), style(8, true)), 5),
                expanded(text(QStringLiteral("CANT"), style(8, true), Align::center), 2)};
    if (!d.gift) heads.push_back(expanded(text(QStringLiteral("SUBTOTAL"), style(8, true), Align::end), 3));
    b.push_back(row(std::move(heads), Align::center));
    b.push_back(divider({0.5, 16}));
    for (const data::SaleItem& item : sale.items) b.push_back(rollItemLine(item, d.gift, p.receiptShowDiscounts));
    b.push_back(divider({0.8, 16}));

    if (!d.gift) {
        const double discount = sale.totalDiscount.value_or(0);
        if (discount > 0 && p.receiptShowDiscounts) {
            b.push_back(pdfTotalsLine(QStringLiteral("Descuento Promos:"), discountText(discount)));
            const QString names = promoNames(sale);
            if (!names.isEmpty())
                b.push_back(padded(aligned(text(names, style(7, false, colors::rollGrey), Align::end), Align::end),
                                   Insets::symmetric(0, 2)));
            b.push_back(divider({0.5, 16}));
        }
        // Stricter than the A4 page: an internal receipt that is not a credit note prints no tax
        // lines here, even when showsVat is true.
        if ((sale.isFiscal || d.isCreditNote) && p.receiptShowTaxes && d.showsVat) {
            b.push_back(pdfTotalsLine(QStringLiteral("Neto Gravado:"), documentMoney(d.net)));
            // Zero VAT is left out on the roll, while the A4 totals print that line at $0.00.
            if (d.vat > 0) b.push_back(pdfTotalsLine(QStringLiteral("IVA Débito:"), documentMoney(d.vat)));
            if (d.exempt > 0) b.push_back(pdfTotalsLine(QStringLiteral("Exento / No Grav:"), documentMoney(d.exempt)));
            b.push_back(divider({0.5, 16}));
        }
        b.push_back(row({text(d.isCreditNote ? QStringLiteral("TOTAL ACREDITADO:") : QStringLiteral("TOTAL:"),
                              style(11, true, totalColor)),
                         flexSpace(), text(documentMoney(d.total), style(12, true, totalColor))},
                        Align::center));
    }

    if (showsCae(sale)) {
        b.push_back(divider({0.8, 16}));
        Nodes lines{text(QStringLiteral("COMPROBANTE AUTORIZADO AFIP/ARCA"), style(7, true), Align::center), gap(2),
                    text(QStringLiteral("CAE: ") + *sale.cae, style(8, true), Align::center)};
        if (sale.caeVoidDate)
            lines.push_back(text(QStringLiteral("Vencimiento CAE: ") + documentDateText(*sale.caeVoidDate), style(7),
                                 Align::center));
        BoxStyle s;
        s.padding = Insets::all(4);
        s.border = colors::lightGrey;
        s.borderWidth = 1;
        s.radius = 4;
        const NodePtr qr = d.gift ? nullptr : fiscalQrCode(sale, 64);
        if (qr) {
            // Beside a QR code the box stretches over the width the code leaves free. Without one
            // it goes straight into the centred column and is not told to fill the width.
            s.fillWidth = true;
            b.push_back(row({expanded(box(column(std::move(lines), Align::center), s)), gap(6), qr}, Align::center));
        } else {
            b.push_back(box(column(std::move(lines), Align::center), s));
        }
    }
    b.push_back(gap(8));
    if (hasText(p.receiptFooter))
        b.push_back(text(*p.receiptFooter, style(7, false, colors::rollGrey), Align::center));
    b.push_back(text(QStringLiteral("Sistema Brenca"), style(6, false, colors::rollLightGrey), Align::center));
    return column(std::move(b), Align::center);
}

// Prints the credit a customer holds, with its code given both as text and as a barcode. It uses
// neither SaleDocumentData nor the sale.
NodePtr SaleDocumentService::buildVoucherTicketPage(const data::BusinessProfile& profile,
                                                    const data::Voucher& voucher) {
    const LineStyle dashed{1, 16, kBlack, 3, 3};
    BoxStyle barcodeBox;
    barcodeBox.width = 150;
    // Shared with the paint callback for the same reason as the QR symbol: the bars are still
    // needed after this function returns.
    auto bars = std::make_shared<codes::Symbol>(codes::encode(codes::Symbology::code128, voucher.code));
    const NodePtr barcode = box(column({canvas(150, 40,
                                               [bars](QPainter& painter, const QRectF& area) {
                                                   codes::paint(painter, *bars, area);
                                               }),
                                        text(voucher.code, style(8), Align::center)},
                                       Align::center),
                                barcodeBox);
    // The expiry is converted to local time before the day is taken. Three hours behind UTC, a
    // moment stored as 02:00 UTC belongs to the previous day, and that is the day printed.
    const QDate expiry = voucher.expiryDate.toLocal().date();
    Nodes b{text(profile.businessName, style(16, true), Align::center),
            gap(5),
            text(QStringLiteral("TICKET DE CAMBIO / VOUCHER"), style(14, true), Align::center),
            divider(dashed),
            gap(10),
            text(QStringLiteral("Monto a Favor:"), style(12), Align::center),
            text(documentMoney(voucher.amount), style(20, true), Align::center),
            gap(15),
            text(QStringLiteral("Código del Voucher:"), style(12), Align::center),
            text(voucher.code, style(16, true), Align::center),
            gap(15),
            barcode,
            gap(15),
            divider(dashed),
            text(QStringLiteral("Válido hasta: ") + expiry.toString(QStringLiteral("dd/MM/yyyy")),
                 style(10), Align::center)};
    if (voucher.clientName)
        b.push_back(text(QStringLiteral("Cliente: ") + *voucher.clientName, style(10), Align::center));
    b.push_back(gap(20));
    b.push_back(text(QStringLiteral("Conserve este ticket para futuras compras."), style(10), Align::center));
    return column(std::move(b), Align::center);
}

}  // namespace bk::documents
