/*
 * Turns a receipt document into a PDF page or a preview image. receiptDocumentPage loads the logo,
 * sets the paper size and margins, and calls the roll, A4 or voucher layout, each of which builds
 * a tree of nodes from the document alone. The PDF and the preview both go through that function,
 * so they show the same content. Both run it on a worker thread with a copy of the document, after
 * the font family has been obtained on the calling thread. Amounts and quantities are formatted by
 * the shared receipt helpers, so the layouts write them alike.
 */
#include "documents/receipt_document_pdf.h"

#include <QtConcurrent/QtConcurrentRun>
#include <cmath>

#include "platform/core/numbers.h"
#include "platform/pdf/resources.h"

namespace bk::documents {

namespace {

using pdf::Align;
using pdf::Insets;
using pdf::NodePtr;
using pdf::Nodes;
using pdf::TextStyle;

// Applies to each side, so an 80 mm roll has 72 mm left for content and a 58 mm roll has 50 mm.
// The roll and voucher margins go through pdf::mm before use, while the A4 margin is already in
// points.
constexpr qreal kRollMargin = 4;     // mm
constexpr qreal kA4Margin = 32;      // pt
constexpr qreal kVoucherMargin = 10; // mm

const QColor kBlack(0, 0, 0);
const QColor kLightGrey(245, 245, 245);
const QColor kBorderGrey(224, 224, 224);
const QColor kLabelGrey(117, 117, 117);
const QColor kDarkGrey(97, 97, 97);
const QColor kRefundFill(255, 235, 238);
const QColor kRefundBorder(244, 67, 54);
const QColor kDarkRed(183, 28, 28);
const QColor kBlueGrey(96, 125, 139);
const QColor kDarkBlueGrey(55, 71, 79);
const QColor kLightBlueGrey(176, 190, 197);
const QColor kBlue(21, 101, 192);
const QColor kDarkBlue(13, 71, 161);
const QColor kLightBlue(227, 242, 253);
const QColor kPaleRed(255, 205, 210);

// Italic comes last, so an italic text must also spell out its weight and colour, as in style(7,
// false, kBlack, true).
TextStyle style(qreal size, bool bold = false, const QColor& color = kBlack, bool italic = false) {
    TextStyle s;
    s.size = size;
    s.bold = bold;
    s.italic = italic;
    s.color = color;
    return s;
}

// Centres by default, which suits headings and notes; left-aligned texts call pdf::text directly.
NodePtr line(const QString& text, const TextStyle& s, Align align = Align::center) { return pdf::text(text, s, align); }

// Label at the left edge, value at the right edge. On a narrow roll the
// label wraps; an amount is never broken.
NodePtr labelValue(const QString& label, const QString& value, const TextStyle& labelStyle,
                   const TextStyle& valueStyle) {
    return pdf::row({pdf::expanded(pdf::text(label, labelStyle)), pdf::gap(4), pdf::text(value, valueStyle, Align::end)},
                    Align::center);
}

NodePtr rule(qreal thickness, const QColor& color = kBlack) {
    pdf::LineStyle s;
    s.thickness = thickness;
    // The band grows with the line, keeping 6 points beyond its thickness: a 0.8 rule gets a band
    // of 6.8.
    s.band = thickness + 6;
    s.color = color;
    return pdf::divider(s);
}

// Cells of a row sharing its width in the given proportions.
NodePtr shares(const std::vector<std::pair<NodePtr, int>>& cells, Align cross = Align::start) {
    Nodes nodes;
    // Each row is laid out on its own, so a heading and its item rows line up only if they pass
    // the same proportions.
    for (const auto& [node, share] : cells) nodes.push_back(pdf::expanded(node, share));
    return pdf::row(std::move(nodes), cross);
}

// Converts to the device's time zone before formatting, so the printed day can differ from the UTC
// day: 01:30 UTC prints as 22:30 of the day before at UTC-3. In the patterns, MM is the month and
// mm the minutes.
QString dateText(Instant date) { return date.toLocal().toString(QStringLiteral("dd/MM/yyyy")); }
QString timeText(Instant date) { return date.toLocal().toString(QStringLiteral("HH:mm")); }

bool isRefund(const ReceiptDocument& d) { return d.type == DocumentType::refund; }

// --------------------------------------------------------------- roll

NodePtr rollPage(const ReceiptDocument& d, const QImage& logo, int widthMm) {
    const bool refund = isRefund(d);
    const TextStyle small = style(8);
    Nodes c;
    if (!logo.isNull()) {
        // Gives a square of side 60 on the 80 mm roll and 38 on the 58 mm one.
        const qreal side = widthMm - 20;
        c.push_back(pdf::image(logo, side, side));
        c.push_back(pdf::gap(8));
    }
    c.push_back(line(d.businessName.toUpper(), style(14, true)));
    if (!d.businessTaxId.isEmpty()) c.push_back(line(QStringLiteral("CUIT/NIT: ") + d.businessTaxId, style(9)));
    if (!d.businessAddress.isEmpty()) c.push_back(line(d.businessAddress, small));
    if (!d.businessPhone.isEmpty()) c.push_back(line(QStringLiteral("Tel: ") + d.businessPhone, small));
    c.push_back(rule(0.8));

    Nodes titleLines{line(d.title, style(11, true, refund ? kDarkRed : kBlack))};
    if (!d.subtitle.isEmpty()) titleLines.push_back(line(d.subtitle, style(9)));
    pdf::BoxStyle titleBox;
    titleBox.padding = {6, 3, 6, 3};
    // The refund colours follow the document type, not the title text, so an altered title does
    // not change them.
    titleBox.fill = refund ? kRefundFill : kLightGrey;
    titleBox.border = refund ? kRefundBorder : kBlack;
    titleBox.borderWidth = 1;
    c.push_back(pdf::box(pdf::column(std::move(titleLines), Align::center), titleBox));
    c.push_back(pdf::gap(4));

    c.push_back(line(QStringLiteral("Fecha: ") + dateText(d.date) + QLatin1Char(' ') + timeText(d.date), small));
    if (!d.paymentMethod.isEmpty()) c.push_back(line(QStringLiteral("Pago: ") + d.paymentMethod, small));
    // A name or a document number opens this block; an address alone does not.
    if (!d.clientName.isEmpty() || !d.clientDocument.isEmpty()) {
        c.push_back(rule(0.5));
        Nodes client{pdf::text(QStringLiteral("Cliente: ") + d.clientName, small)};
        if (!d.clientDocument.isEmpty()) client.push_back(pdf::text(QStringLiteral("Doc: ") + d.clientDocument, small));
        if (!d.clientAddress.isEmpty()) client.push_back(pdf::text(QStringLiteral("Dir: ") + d.clientAddress, small));
        // The column is aligned to the start because the page's outer column centres its children.
        c.push_back(pdf::aligned(pdf::column(std::move(client)), Align::start));
    }
    c.push_back(rule(0.8));

    const TextStyle head = style(8, true);
    // The 5:2:3 shares must match those of the item rows below. On the 72 mm of an 80 mm roll they
    // give 36, 14.4 and 21.6 mm.
    c.push_back(shares({{pdf::text(QStringLiteral("DESCRIPCIÓN"), head), 5},
                        {pdf::text(QStringLiteral("CANT"), head, Align::center), 2},
                        {pdf::text(QStringLiteral("SUBTOTAL"), head, Align::end), 3}}));
    c.push_back(rule(0.5));
    // The roll shows each line's subtotal but neither its unit price nor its own discount; those
    // appear in the A4 table.
    for (const ReceiptDocumentLine& l : d.lines)
        c.push_back(pdf::padded(shares({{pdf::text(l.description, small), 5},
                                        {pdf::text(receiptQuantity(l.quantity), small, Align::center), 2},
                                        {pdf::text(receiptMoney(l.subtotal), small, Align::end), 3}}),
                                {0, 1.5, 0, 1.5}));
    c.push_back(rule(0.8));

    // Needs both the switch and an amount above zero, so a sale without discounts prints no row
    // and no extra rule.
    if (d.showDiscounts && d.discountAmount > 0) {
        c.push_back(labelValue(QStringLiteral("Descuentos:"), receiptDiscount(d.discountAmount), small, small));
        c.push_back(rule(0.5));
    }
    // With taxes shown, the net is printed even at zero, while VAT and the exempt amount appear
    // only above zero.
    if (d.showTaxes) {
        c.push_back(labelValue(QStringLiteral("Neto Gravado:"), receiptMoney(d.netAmount), small, small));
        if (d.vatAmount > 0)
            c.push_back(labelValue(QStringLiteral("Impuestos/IVA:"), receiptMoney(d.vatAmount), small, small));
        if (d.exemptAmount > 0)
            c.push_back(labelValue(QStringLiteral("Exento/No Grav:"), receiptMoney(d.exemptAmount), small, small));
        c.push_back(rule(0.5));
    }
    const QColor totalColor = refund ? kDarkRed : kBlack;
    // The total is printed as the document holds it and is not added up from the rows above, so
    // hiding taxes or discounts does not change it.
    c.push_back(labelValue(refund ? QStringLiteral("TOTAL ACREDITADO:") : QStringLiteral("TOTAL:"),
                           receiptMoney(d.total), style(11, true, totalColor), style(12, true, totalColor)));
    c.push_back(pdf::gap(10));
    if (!d.sellerName.isEmpty()) c.push_back(line(QStringLiteral("Atendió: ") + d.sellerName, small));
    if (!d.footerText.isEmpty()) {
        c.push_back(pdf::gap(8));
        c.push_back(line(d.footerText, small));
    }
    if (!d.policyNotes.isEmpty()) {
        c.push_back(pdf::gap(8));
        c.push_back(line(d.policyNotes, style(7, false, kBlack, true)));
    }
    c.push_back(pdf::gap(4));
    c.push_back(line(QStringLiteral("*** GRACIAS POR SU COMPRA ***"), style(8, true)));
    return pdf::column(std::move(c), Align::center);
}

// --------------------------------------------------------------- A4

NodePtr tableCell(const QString& text, const TextStyle& s, Align align) {
    // Heading and item cells all pass through here, so they share the same padding and their
    // columns line up.
    return pdf::middle(pdf::padded(pdf::text(text, s, align), Insets::symmetric(6, 5)));
}

// `cutTable`: the item table takes only the room the page leaves and is cut
// there, so a sale too long for one page still shows its totals and notes.
NodePtr a4Page(const ReceiptDocument& d, const QImage& logo, bool cutTable = false) {
    Nodes left;
    if (!logo.isNull()) {
        left.push_back(pdf::image(logo, 80, 80));
        left.push_back(pdf::gap(10));
    }
    left.push_back(pdf::text(d.businessName, style(20, true)));
    if (!d.businessTaxId.isEmpty()) left.push_back(pdf::text(QStringLiteral("NIT/CUIT: ") + d.businessTaxId, style(10)));
    if (!d.businessAddress.isEmpty()) left.push_back(pdf::text(d.businessAddress, style(10)));
    if (!d.businessPhone.isEmpty()) left.push_back(pdf::text(QStringLiteral("Tel: ") + d.businessPhone, style(10)));

    Nodes right{line(d.title, style(18, true, kDarkBlueGrey))};
    if (!d.subtitle.isEmpty()) right.push_back(line(d.subtitle, style(12)));
    right.push_back(pdf::gap(8));
    right.push_back(line(QStringLiteral("Fecha: ") + dateText(d.date), style(10)));
    right.push_back(line(QStringLiteral("Hora: ") + timeText(d.date), style(10)));
    pdf::BoxStyle titleBox;
    titleBox.padding = Insets::all(12);
    titleBox.border = kBlueGrey;
    titleBox.borderWidth = 2;
    titleBox.radius = 8;

    Nodes c;
    // The business column takes the width left by the title box, so a long name or address wraps
    // instead of pushing the box off the page.
    c.push_back(pdf::row({pdf::expanded(pdf::column(std::move(left))), pdf::gap(16),
                          pdf::box(pdf::column(std::move(right), Align::center), titleBox)},
                         Align::start));
    c.push_back(pdf::gap(20));

    const TextStyle caption = style(9, true, kLabelGrey);
    // The client box is always drawn, so an empty name, for example one cleared in the editor, is
    // replaced by the final-consumer text. The payment column does the same with "Contado".
    Nodes client{pdf::text(QStringLiteral("Señor(es):"), caption),
                 pdf::text(d.clientName.isEmpty() ? QStringLiteral("Consumidor Final") : d.clientName, style(12, true))};
    if (!d.clientDocument.isEmpty()) client.push_back(pdf::text(QStringLiteral("Doc/NIT: ") + d.clientDocument, style(10)));
    if (!d.clientAddress.isEmpty())
        client.push_back(pdf::text(QStringLiteral("Dirección: ") + d.clientAddress, style(10)));
    Nodes payment{pdf::text(QStringLiteral("Condición de Pago:"), caption),
                  pdf::text(d.paymentMethod.isEmpty() ? QStringLiteral("Contado") : d.paymentMethod, style(12))};
    if (!d.sellerName.isEmpty()) {
        payment.push_back(pdf::gap(4));
        payment.push_back(pdf::text(QStringLiteral("Vendedor:"), caption));
        payment.push_back(pdf::text(d.sellerName, style(12)));
    }
    pdf::BoxStyle clientBox;
    clientBox.padding = Insets::all(10);
    clientBox.fill = kLightGrey;
    clientBox.border = kBorderGrey;
    clientBox.borderWidth = 1;
    clientBox.radius = 6;
    clientBox.fillWidth = true;
    // Equal shares split the box in half between client and payment, whatever the length of their
    // texts.
    c.push_back(pdf::box(shares({{pdf::column(std::move(client)), 1}, {pdf::column(std::move(payment)), 1}}), clientBox));
    c.push_back(pdf::gap(20));

    pdf::TableSpec table;
    const TextStyle head = style(10, true, Qt::white);
    table.rows.push_back({tableCell(QStringLiteral("Descripción"), head, Align::start),
                          tableCell(QStringLiteral("Cantidad"), head, Align::center),
                          tableCell(QStringLiteral("Precio Unit."), head, Align::end),
                          tableCell(QStringLiteral("Desc."), head, Align::end),
                          tableCell(QStringLiteral("Subtotal"), head, Align::end)});
    // The one fill belongs to the heading row, which was pushed first. Its white text depends on
    // this dark background, so the two must stay together.
    table.rowFills.push_back(kDarkBlueGrey);
    const TextStyle cell = style(10);
    for (const ReceiptDocumentLine& l : d.lines)
        table.rows.push_back({tableCell(l.description, cell, Align::start),
                              tableCell(receiptQuantity(l.quantity), cell, Align::center),
                              tableCell(receiptMoney(l.unitPrice), cell, Align::end),
                              tableCell(receiptMoney(l.discount), cell, Align::end),
                              tableCell(receiptMoney(l.subtotal), cell, Align::end)});
    NodePtr items = pdf::table(std::move(table));
    // Left uncut, the table keeps its full height, which is what lets the fit check notice that a
    // long sale overflows the page.
    c.push_back(cutTable ? pdf::expanded(pdf::clipped(items)) : items);
    c.push_back(pdf::gap(20));

    const TextStyle amount = style(10);
    Nodes totals;
    // Here VAT is printed even at zero, whereas the roll leaves it out.
    if (d.showTaxes) {
        totals.push_back(labelValue(QStringLiteral("Subtotal:"), receiptMoney(d.netAmount), amount, amount));
        totals.push_back(labelValue(QStringLiteral("Impuestos:"), receiptMoney(d.vatAmount), amount, amount));
    }
    if (d.showDiscounts && d.discountAmount > 0)
        totals.push_back(labelValue(QStringLiteral("Descuentos:"), receiptDiscount(d.discountAmount), amount, amount));
    totals.push_back(rule(1, kLightBlueGrey));
    totals.push_back(labelValue(QStringLiteral("TOTAL:"), receiptMoney(d.total), style(14, true), style(14, true)));
    pdf::BoxStyle totalsBox;
    totalsBox.padding = Insets::all(10);
    totalsBox.border = kLightBlueGrey;
    totalsBox.borderWidth = 1;
    totalsBox.radius = 6;
    // A fixed width keeps the totals in a compact block at the right edge instead of stretching
    // the labels and amounts across the page.
    totalsBox.width = 250;
    c.push_back(pdf::aligned(pdf::box(pdf::column(std::move(totals)), totalsBox), Align::end));

    // Takes up the spare height so that the notes sit at the foot of the page when the sale is
    // short.
    c.push_back(pdf::flexSpace());
    // The box is skipped when both texts are empty, so no empty grey strip is drawn.
    if (!d.policyNotes.isEmpty() || !d.footerText.isEmpty()) {
        Nodes notes;
        if (!d.policyNotes.isEmpty()) notes.push_back(pdf::text(d.policyNotes, style(9, false, kDarkGrey, true)));
        if (!d.footerText.isEmpty()) {
            notes.push_back(pdf::gap(4));
            notes.push_back(pdf::text(d.footerText, style(9)));
        }
        pdf::BoxStyle notesBox;
        notesBox.padding = Insets::all(10);
        notesBox.fill = kLightGrey;
        notesBox.radius = 6;
        notesBox.fillWidth = true;
        c.push_back(pdf::box(pdf::column(std::move(notes)), notesBox));
    }
    return pdf::column(std::move(c));
}

// --------------------------------------------------------------- voucher

NodePtr voucherPage(const ReceiptDocument& d, const QImage& logo) {
    const bool refund = isRefund(d);
    Nodes c;
    if (!logo.isNull()) {
        c.push_back(pdf::image(logo, 40, 40));
        c.push_back(pdf::gap(8));
    }
    c.push_back(line(d.businessName, style(14, true, kBlue)));
    c.push_back(pdf::gap(8));
    pdf::BoxStyle label;
    label.padding = {8, 4, 8, 4};
    label.fill = refund ? kPaleRed : kLightBlue;
    label.radius = 4;
    c.push_back(pdf::box(line(d.title, style(12, true, refund ? kDarkRed : kDarkBlue)), label));
    c.push_back(pdf::gap(12));
    if (!d.clientName.isEmpty()) c.push_back(line(QStringLiteral("Hola, ") + d.clientName + QLatin1Char('!'), style(11)));
    c.push_back(pdf::gap(8));

    Nodes lines;
    const TextStyle bold = style(9, true);
    // The quantity and the amount keep their own width, and the description gets the rest and
    // wraps there.
    for (const ReceiptDocumentLine& l : d.lines)
        lines.push_back(pdf::padded(pdf::row({pdf::text(receiptQuantity(l.quantity) + QStringLiteral(" x "), bold),
                                              pdf::expanded(pdf::text(l.description, style(9))),
                                              pdf::text(receiptMoney(l.subtotal), bold, Align::end)},
                                             Align::start),
                                    {0, 2, 0, 2}));
    // The lines take what the card leaves; those that do not fit are cut,
    // the total stays at the foot.
    c.push_back(pdf::expanded(pdf::clipped(pdf::column(std::move(lines)))));
    c.push_back(rule(1, kBorderGrey));
    c.push_back(labelValue(QStringLiteral("TOTAL"), receiptMoney(d.total), style(14, true), style(16, true, kDarkBlue)));
    c.push_back(pdf::gap(10));
    if (!d.footerText.isEmpty()) c.push_back(line(d.footerText, style(9)));
    if (!d.policyNotes.isEmpty()) {
        c.push_back(pdf::gap(4));
        c.push_back(line(d.policyNotes, style(7, false, kLabelGrey)));
    }

    // The whole column goes inside this bordered card, so its padding comes on top of the page
    // margin.
    pdf::BoxStyle card;
    card.padding = Insets::all(12);
    card.fill = Qt::white;
    card.border = kBorderGrey;
    card.borderWidth = 2;
    card.radius = 12;
    card.fillWidth = true;
    card.shadow = kBorderGrey;
    card.shadowOffset = QPointF(0, 2);
    card.shadowBlur = 4;
    return pdf::box(pdf::column(std::move(c), Align::center), card);
}

}  // namespace

QString receiptMoney(double value) { return formatMoney(value); }
// The sign is flipped for display, so callers pass the discount as a positive amount: 100 is
// printed as minus 100.
QString receiptDiscount(double value) { return formatMoney(-value); }

QString receiptQuantity(double quantity) {
    // Whole numbers print without decimals, so 2.0 gives "2" while 2.5 goes to formatAmount. The
    // finite check is needed because infinity equals its own floor, and the limit of 1e15 keeps
    // the cast within the range of qint64, outside which its result is undefined.
    if (std::isfinite(quantity) && quantity == std::floor(quantity) && std::abs(quantity) < 1e15)
        return QString::number(static_cast<qint64>(quantity));
    return formatAmount(quantity);
}

// Sale 57 gives comprobante_57.pdf, and the template sample gives comprobante_MUESTRA-0001.pdf.
QString receiptShareFileName(const ReceiptDocument& document) {
    return QStringLiteral("comprobante_") + document.number + QStringLiteral(".pdf");
}

// This and the next two functions make the file-local layouts callable from outside. They return
// content only, without paper size or margins.
pdf::NodePtr buildThermalTicketPage(const ReceiptDocument& document, const QImage& logo, int widthMm) {
    return rollPage(document, logo, widthMm);
}
// Always the uncut layout; receiptDocumentPage switches to the cut one itself.
pdf::NodePtr buildFormalInvoicePage(const ReceiptDocument& document, const QImage& logo) { return a4Page(document, logo); }
pdf::NodePtr buildDigitalVoucherPage(const ReceiptDocument& document, const QImage& logo) {
    return voucherPage(document, logo);
}

// The paper widths here repeat those in receiptDocumentPage, so a change of size belongs in both
// places. The margins are set separately there. previewDpiFor reads only the width.
pdf::PageFormat pageFormatFor(const ReceiptDocument& document) {
    pdf::PageFormat page;
    switch (document.format) {
        case ExportFormat::a4Invoice:
            page.width = pdf::kA4Width;
            page.height = pdf::kA4Height;
            page.margins = Insets::all(pdf::mm(20));
            break;
        case ExportFormat::digitalVoucher:
            page.width = pdf::mm(100);
            page.height = pdf::mm(150);
            break;
        case ExportFormat::thermal80: page.width = pdf::mm(80); break;
        case ExportFormat::thermal58: page.width = pdf::mm(58); break;
    }
    return page;
}

// Chooses paper and layout together, so content is always built for the size it goes on. The font
// family is not set here; both callers fill it in on the returned page.
pdf::Document receiptDocumentPage(const ReceiptDocument& document) {
    // A missing, unreadable or undecodable logo is left out.
    QImage logo;
    // With no path the image stays null, and each layout tests for that before adding a logo and
    // its gap.
    if (document.logoPath && !document.logoPath->isEmpty()) logo = pdf::cachedImage(*document.logoPath);

    pdf::Document page;
    switch (document.format) {
        case ExportFormat::thermal58:
        case ExportFormat::thermal80: {
            const int widthMm = document.format == ExportFormat::thermal58 ? 58 : 80;
            page.page.width = pdf::mm(widthMm);
            // A roll has no fixed height, so the ticket can be as long as its content and needs no
            // cutting.
            page.page.height.reset();
            page.page.margins = Insets::all(pdf::mm(kRollMargin));
            page.content = buildThermalTicketPage(document, logo, widthMm);
            break;
        }
        case ExportFormat::a4Invoice:
            page.page.width = pdf::kA4Width;
            page.page.height = pdf::kA4Height;
            page.page.margins = Insets::all(kA4Margin);
            page.content = buildFormalInvoicePage(document, logo);
            // The size and margins must be set before this check, since it measures the content
            // against them. An overflowing sale is then laid out a second time with the table cut.
            if (!pdf::fitsPage(page)) page.content = a4Page(document, logo, true);
            break;
        case ExportFormat::digitalVoucher:
            // The voucher needs no second attempt, because its layout already clips the lines to
            // the room available.
            page.page.width = pdf::mm(100);
            page.page.height = pdf::mm(150);
            page.page.margins = Insets::all(pdf::mm(kVoucherMargin));
            page.content = buildDigitalVoucherPage(document, logo);
            break;
    }
    // A fixed page cuts what does not fit rather than shrinking it.
    page.minZoom = 1;
    return page;
}

QFuture<pdf::Document> buildReceiptDocumentPdf(const ReceiptDocument& document) {
    // The font family is settled on the calling thread: the first call
    // registers the font files with the application.
    const QString family = pdf::documentFontFamily();
    // Document and family are captured by value, so the caller may change or destroy its own copy
    // while the worker is still running.
    return QtConcurrent::run([document, family] {
        pdf::Document page = receiptDocumentPage(document);
        page.fontFamily = family;
        return page;
    });
}

}  // namespace bk::documents

namespace bk::documents {

qreal previewDpiFor(const ReceiptDocument& document) {
    // The width is in points, 72 to the inch, so the division gives the resolution at which the
    // page is 900 pixels wide. An 80 mm roll would need about 286 dpi and is held to 200, some 630
    // pixels; A4, 8.27 inches wide, gets about 109. The explicit qreal is needed because std::min
    // cannot deduce one type from an int and a qreal.
    return std::min<qreal>(200, 900 / (pageFormatFor(document).width / 72.0));
}

// The resolution is used as given; previewDpiFor supplies one that bounds the width of the image.
QFuture<QImage> renderReceiptPreview(const ReceiptDocument& document, qreal dpi) {
    // Obtained before the worker starts, for the same reason as in buildReceiptDocumentPdf.
    const QString family = pdf::documentFontFamily();
    return QtConcurrent::run([document, family, dpi] {
        pdf::Document page = receiptDocumentPage(document);
        page.fontFamily = family;
        // Drawing happens on the worker too, so the calling thread only receives the finished
        // image through the future.
        return pdf::toImage(page, dpi);
    });
}

}  // namespace bk::documents
