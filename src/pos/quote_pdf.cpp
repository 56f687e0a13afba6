/*
 * Lays a quote out on A4 pages by trial: a candidate page is built whole, with header, table and
 * perhaps footer, and measured before it is accepted. The items become table rows once, and pages
 * are then filled from that list. The same function builds the trial page and the final one, so
 * what was measured is what gets printed.
 */
#include "pos/quote_pdf.h"

#include <cmath>

#include "platform/core/numbers.h"

namespace bk::pos {

using namespace pdf;

namespace {

constexpr qreal kMargin = 32;

const QColor kDarkGrey(0x42, 0x42, 0x42);
const QColor kGrey(0x75, 0x75, 0x75);
const QColor kLightGrey(0xEE, 0xEE, 0xEE);
const QColor kLineGrey(0xBD, 0xBD, 0xBD);
const QColor kLightBlue(0xE3, 0xF2, 0xFD);
const QColor kBlue(0x21, 0x96, 0xF3);
const QColor kDarkBlue(0x0D, 0x47, 0xA1);

TextStyle style(qreal size, bool bold = false, QColor color = Qt::black) {
    return TextStyle{size, bold, false, std::move(color)};
}

NodePtr cell(const QString& content, bool bold = false) {
    return padded(text(content, style(10, bold)), Insets::symmetric(4, 3));
}

QString money(double amount) { return formatMoney(amount); }

// A missing quantity prints as 1, while a stored 0 goes through quantityText.
QString itemQuantityText(const std::optional<double>& quantity) {
    return quantity ? quantityText(*quantity) : QStringLiteral("1");
}

// Built anew for each page. The id is padded with zeros to six digits: 42 prints as 000042, and a
// longer id is printed whole.
NodePtr header(const data::Quote& quote) {
    const QString date = QStringLiteral("Fecha: ") + quote.date.toLocal().toString(QStringLiteral("dd/MM/yyyy HH:mm"));
    Nodes nodes{
        row({text(kQuotePdfTitle, style(22, true)), flexSpace(),
             text(QStringLiteral("Nº: ") + QStringLiteral("%1").arg(quote.id, 6, 10, QLatin1Char('0')),
                  style(14, true))}),
        gap(6),
        text(date, style(10, false, kDarkGrey)),
        text(QStringLiteral("Cliente: ") + quote.clientName.value_or(QStringLiteral("Consumidor Final")),
             style(12, true)),
    };
    // Notes belong to the repeated header, so long ones leave less room for rows on each page.
    if (quote.notes && !quote.notes->isEmpty())
        nodes.push_back(text(QStringLiteral("Observaciones: ") + *quote.notes, style(10, false, kDarkGrey)));
    nodes.push_back(divider(LineStyle{1, 16, kLineGrey}));
    nodes.push_back(gap(10));
    return column(std::move(nodes));
}

Nodes itemRow(const data::QuoteItem& item) {
    return {cell(itemQuantityText(item.quantity)), cell(item.productName.value_or(QString())),
            cell(money(item.unitPrice.value_or(0))), cell(money(item.subtotal.value_or(0)), true)};
}

NodePtr itemTable(const std::vector<Nodes>& rows) {
    TableSpec spec;
    spec.rows.push_back({cell(QStringLiteral("Cant."), true), cell(QStringLiteral("Descripción"), true),
                         cell(QStringLiteral("P. Unitario"), true), cell(QStringLiteral("Subtotal"), true)});
    spec.rowFills.push_back(kLightGrey);
    for (const Nodes& r : rows) spec.rows.push_back(r);
    spec.lineWidth = 0.5;
    spec.lineColor = kLineGrey;
    return table(std::move(spec));
}

NodePtr footer(const data::Quote& quote) {
    BoxStyle totalBox;
    totalBox.padding = Insets::all(10);
    totalBox.fill = kLightBlue;
    totalBox.border = kBlue;
    totalBox.borderWidth = 1;
    totalBox.radius = 6;
    return column({gap(20),
                   aligned(box(text(QStringLiteral("TOTAL PRESUPUESTO: ") + money(quote.total),
                                    style(16, true, kDarkBlue)),
                               totalBox),
                           Align::end),
                   gap(30),
                   text(QStringLiteral("* Validez de este presupuesto: 7 días corridos."), style(9, false, kGrey))});
}

// A fit measured with `last` false says nothing about room for the total box, so the final page is
// measured again with it true.
Document page(const data::Quote& quote, const std::vector<Nodes>& rows, bool last) {
    Nodes parts{header(quote), itemTable(rows)};
    if (last) parts.push_back(footer(quote));
    Document doc;
    doc.page.height = kA4Height;
    doc.page.margins = Insets::all(kMargin);
    doc.content = column(std::move(parts));
    return doc;
}

}  // namespace

std::vector<Document> buildQuotePdf(const data::Quote& quote) {
    std::vector<Nodes> all;
    all.reserve(quote.items.size());
    for (const data::QuoteItem& item : quote.items) all.push_back(itemRow(item));

    // Greedy: each page takes as many rows as fit under the header; the
    // total box goes with the last rows, or on a page of its own.
    std::vector<Document> pages;
    size_t next = 0;
    while (true) {
        std::vector<Nodes> rows;
        while (next < all.size()) {
            rows.push_back(all[next]);
            // The first row is taken without measuring: a row too tall for any page still gets
            // one, and the outer loop moves forward instead of running for ever.
            if (rows.size() > 1 && !fitsPage(page(quote, rows, false))) {
                rows.pop_back();
                break;
            }
            ++next;
        }
        // A quote without items comes straight here and, if it fits, gives one page with the
        // column headings and the total.
        if (next == all.size() && fitsPage(page(quote, rows, true))) {
            pages.push_back(page(quote, rows, true));
            return pages;
        }
        // If the last 25 rows fit but the footer does not, this page keeps 24 and the next pass
        // puts the remaining row above the total. A lone row stays here, because moving it would
        // repeat the same page endlessly.
        if (next == all.size() && rows.size() > 1) {
            // The footer does not fit: move the last row on with it.
            rows.pop_back();
            --next;
        }
        pages.push_back(page(quote, rows, false));
        if (next == all.size()) {
            // Reached when a page with one row or none has no room for the footer; this page shows
            // the column headings without items.
            pages.push_back(page(quote, {}, true));
            return pages;
        }
    }
}

QByteArray quotePdfBytes(const data::Quote& quote) { return toPdf(buildQuotePdf(quote), kQuotePdfTitle); }

QString quotePdfFileName(const data::Quote& quote, Instant now) {
    return QStringLiteral("Presupuesto_") + QString::number(quote.id) + QStringLiteral("_") +
           QString::number(now.micros / 1000) + QStringLiteral(".pdf");
}

}  // namespace bk::pos
