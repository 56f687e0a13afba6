/*
 * Builds a supplier's account statement as a PDF document, writes the text of a reorder, and
 * registers suppliers that so far exist only as names on products. For a statement, orders and
 * payments are first merged into dated rows, which are then laid out as a table between a header
 * and the balance box. For a reorder, each product's quantity comes from the caller or from a
 * suggestion based on its stock. Only the supplier registration writes to the repository; the rest
 * just turns its arguments into a result.
 */
#include "suppliers/supplier_reports.h"

#include <QSet>
#include <algorithm>
#include <cmath>

#include "platform/core/numbers.h"
#include "platform/pdf/table_helpers.h"
#include "suppliers/suppliers_repository.h"

namespace bk::suppliers {

namespace {

using namespace pdf;

const QColor kGrey(0x75, 0x75, 0x75);
const QColor kHeadingFill(0xEE, 0xEE, 0xEE);
const QColor kGridLine(0xE0, 0xE0, 0xE0);
const QColor kCreditGreen(0x2E, 0x7D, 0x32);
const QColor kBalanceFill(0xFF, 0xEB, 0xEE);
const QColor kBalanceBorder(0xE5, 0x73, 0x73);
const QColor kBalanceText(0xB7, 0x1C, 0x1C);

NodePtr cell(const QString& content, qreal size, bool bold = false, QColor color = Qt::black) {
    TextStyle style;
    style.size = size;
    style.bold = bold;
    style.color = color;
    return padded(text(content, style), Insets::all(6));
}

NodePtr statementHeader(const data::Supplier& supplier, const QDate& today) {
    TextStyle title;
    title.size = 20;
    title.bold = true;
    TextStyle small;
    small.size = 10;
    small.color = kGrey;
    TextStyle name;
    name.size = 14;
    name.bold = true;
    const QString date = today.toString(QStringLiteral("dd/MM/yyyy"));
    const QString phone = supplier.phone ? *supplier.phone : QStringLiteral("-");
    LineStyle line;
    line.thickness = 1;
    line.band = 9;
    line.color = QColor(0xBD, 0xBD, 0xBD);
    return column({row({text(QStringLiteral("ESTADO DE CUENTA CORRIENTE"), title), flexSpace(),
                        text(QStringLiteral("Fecha: ") + date, small)},
                       Align::center),
                   gap(6), text(QStringLiteral("Proveedor: ") + supplier.name, name),
                   text(QStringLiteral("CUIT / Doc: ") + supplier.documentNumber + QStringLiteral(" | Tel: ") + phone,
                        small),
                   divider(line), gap(10)});
}

}  // namespace

std::vector<StatementRow> statementRows(const std::vector<data::PurchaseOrder>& orders,
                                        const std::vector<data::SupplierPayment>& payments) {
    std::vector<StatementRow> rows;
    rows.reserve(orders.size() + payments.size());
    for (const auto& o : orders) {
        StatementRow r;
        r.date = o.date;
        r.conceptText = QStringLiteral("Factura/Remito: ") + o.invoiceNumber.value_or(QStringLiteral("S/N")) +
                    QStringLiteral(" (") + o.paymentMethod + QStringLiteral(")");
        // Orders paid any other way are still listed, but with a zero debit, which the statement
        // prints as a dash.
        r.debit = o.paymentMethod == kCuentaCorriente ? o.total : 0;
        rows.push_back(std::move(r));
    }
    for (const auto& p : payments) {
        StatementRow r;
        r.date = p.date;
        r.conceptText = QStringLiteral("Recibo de Pago");
        if (p.note) r.conceptText += QStringLiteral(" - ") + *p.note;
        r.credit = p.amount;
        rows.push_back(std::move(r));
    }
    // Orders were added before payments and the sort is stable, so at the same timestamp an order
    // stays above a payment, and entries of one kind keep the sequence they were given in.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const StatementRow& a, const StatementRow& b) { return a.date.micros < b.date.micros; });
    return rows;
}

QString statementAmount(double amount) {
    // Zero and negative amounts both give the dash, so an order row leaves the payments column
    // dashed and a payment row the purchases column.
    return amount > 0 ? formatMoney(amount) : QStringLiteral("-");
}

// Prints the rows in the sequence given, so sorting them is up to the caller; statementRows
// returns them sorted by date. The closing balance is read from the supplier record and not summed
// from the rows, so passing only part of the rows leaves it unchanged.
pdf::FlowDocument buildSupplierStatement(const data::Supplier& supplier, const std::vector<StatementRow>& rows,
                                         const QDate& today) {
    FlowDocument document;
    document.page.width = kA4Width;
    document.page.height = kA4Height;
    document.page.margins = Insets::all(32);
    document.header = statementHeader(supplier, today);

    TableSpec table;
    table.rows.reserve(rows.size() + 1);
    table.rows.push_back({cell(QStringLiteral("Fecha"), 10, true), cell(QStringLiteral("Concepto / Comprobante"), 10, true),
                          cell(QStringLiteral("Compras (Debe)"), 10, true), cell(QStringLiteral("Pagos (Haber)"), 10, true)});
    table.rowFills = {kHeadingFill};
    table.lineWidth = 0.5;
    table.lineColor = kGridLine;
    for (const StatementRow& r : rows) {
        // The moment is converted to local time before its day is taken, so an entry near midnight
        // shows the local calendar day.
        table.rows.push_back({cell(r.date.toLocal().toString(QStringLiteral("dd/MM/yyyy")), 9), cell(r.conceptText, 9),
                              cell(statementAmount(r.debit), 9), cell(statementAmount(r.credit), 9, false, kCreditGreen)});
    }
    document.body.push_back(flowTable(std::move(table)));
    document.body.push_back(flowBlock(gap(20)));

    TextStyle balance;
    balance.size = 14;
    balance.bold = true;
    balance.color = kBalanceText;
    BoxStyle style;
    style.padding = Insets::all(10);
    style.fill = kBalanceFill;
    style.radius = 6;
    NodePtr total = box(text(QStringLiteral("SALDO TOTAL PENDIENTE: ") + formatMoney(supplier.balance), balance),
                        withBorder(style, pdfBorder(kBalanceBorder, 1)));
    document.body.push_back(flowBlock(aligned(total, Align::end)));
    return document;
}

// Each character other than a letter, digit, hyphen or underscore becomes one underscore, which
// keeps path separators and blanks out of the name. Accented letters stay: "Díaz & Hijos" gives
// "Díaz___Hijos". The milliseconds tell apart statements of the same supplier made at different
// moments.
QString statementFileName(const QString& supplierName, int64_t epochMillis) {
    QString name;
    name.reserve(supplierName.size());
    for (const QChar c : supplierName)
        name += (c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_')) ? c : QLatin1Char('_');
    return QStringLiteral("EstadoCuenta_") + name + QLatin1Char('_') + QString::number(epochMillis) +
           QStringLiteral(".pdf");
}

double suggestedReorderQuantity(const data::Product& product) {
    // Aims at twice the minimum stock: a minimum of 10 with 4 in stock gives 16. With 25 in stock
    // the result would be -5, so the fixed 5 is used; the same happens when there is no minimum
    // and the stock is zero or more.
    const double q = 2 * product.minStock.value_or(0) - product.stock;
    return q > 0 ? q : 5;
}

QString reorderQuantityText(double quantity) {
    // Rounded first, so a sum that missed a whole number by binary noise reads whole.
    const QString text = formatQuantity(quantity);
    // Only a final ".0" is cut: "16.0" reads "16", while "2.5" stays as it is.
    return text.endsWith(QStringLiteral(".0")) ? text.chopped(2) : text;
}

QString buildReorderText(const QString& supplierName, const std::vector<data::Product>& products,
                         const std::map<int64_t, double>& quantities) {
    QString out = QStringLiteral("PEDIDO DE REPOSICIÓN: ") + supplierName + QLatin1Char('\n');
    out += QString(35, QLatin1Char('-')) + QLatin1Char('\n');
    for (const auto& p : products) {
        auto it = quantities.find(p.id);
        // A quantity in the map is taken as it stands, even zero, and its product is still listed;
        // the suggestion serves only products without an entry.
        const double q = it != quantities.end() ? it->second : suggestedReorderQuantity(p);
        out += QStringLiteral("• ") + p.name + QStringLiteral(": ") + reorderQuantityText(q) + QLatin1Char(' ') +
               p.unitOfMeasure + QLatin1Char('\n');
    }
    return out;
}

int createSuppliersFromProducts(SuppliersRepository& repository, const std::vector<data::Product>& products,
                                const std::vector<data::Supplier>& registered, int64_t epochMillis) {
    // Names are compared trimmed and lower-cased, so " Acme" on a product matches a registered
    // "ACME". The new supplier keeps the product's own capitals.
    QSet<QString> known;
    for (const auto& s : registered) known.insert(s.name.trimmed().toLower());
    int n = 0;
    for (const auto& p : products) {
        const QString name = p.supplierName.value_or(QString()).trimmed();
        if (name.isEmpty() || known.contains(name.toLower())) continue;
        data::Supplier s;
        s.name = name;
        // The suppliers of one run share the same milliseconds, so the running count is what keeps
        // their document numbers distinct.
        s.documentNumber = QStringLiteral("PROV-") + QString::number(epochMillis) + QLatin1Char('-') + QString::number(n);
        s.contactPerson = QString();
        s.phone = QString();
        s.email = QString();
        s.address = QString();
        s.balance = 0;
        repository.saveSupplier(s);
        // Without this, a second product of the same supplier would register it again.
        known.insert(name.toLower());
        ++n;
    }
    return n;
}

}  // namespace bk::suppliers
