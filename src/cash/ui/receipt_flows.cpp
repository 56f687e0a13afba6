/*
 * Shows a shift's receipt in a detail dialog and runs what can be done with it: turn it into a
 * fiscal invoice, edit its client and payment data, exchange it, annul it or print it. The detail
 * dialog hands a copy of the sale to its buttons; those that start another flow close the dialog
 * first. Invoicing and editing write through the `SalesService` and then refresh the cash register
 * data, which other widgets depend on. Since dialogs open without blocking and the service calls
 * are awaited, widgets are held in `QPointer` and tested before use. The `AppScope` is held by
 * plain reference and must outlive every dialog opened here.
 */
#include "cash/ui/receipt_flows.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cmath>

#include "app/permissions.h"
#include "app/ui/registries.h"
#include "app/ui/form_field.h"
#include "app/ui/icons.h"
#include "app/ui/layout.h"
#include "app/ui/permission_dialog.h"
#include "app/ui/progress_ring.h"
#include "app/ui/snack_bar.h"
#include "app/ui/theme_style.h"
#include "app/ui/plain_text.h"
#include "cash/shift_receipts.h"
#include "cash/ui/cash_format.h"
#include "cash/ui/cash_register_screen.h"
#include "cash/ui/dialog_parts.h"
#include "data/business_profile.h"
#include "data/client.h"
#include "data/database_service.h"
#include "sales/sale_amounts.h"
#include "data/tax_id.h"
#include "documents/sale_document_service.h"
#include "documents/ui/dialog_support.h"
#include "invoicing/voucher_classes.h"
#include "platform/core/errors.h"
#include "platform/core/numbers.h"
#include "platform/state/providers.h"
#include "sales/payment_means.h"
#include "sales/service/ui/sale_annulment.h"
#include "sales/service/sales_service.h"

namespace bk::cash::ui {

namespace {

using app::ui::kRoleProperty;
using app::ui::kVariantProperty;

// The colours carry meaning across the dialogs: green for a fiscal voucher, amber for an internal
// receipt, red for a cancellation or an error, blue for neutral information. The dark green is
// used for the total of an ordinary sale.
const QColor kRed(0xc6, 0x28, 0x28);
const QColor kGreen(0x2e, 0x7d, 0x32);
const QColor kDarkGreen(0x1b, 0x5e, 0x20);
const QColor kAmber(0xff, 0x8f, 0x00);
const QColor kBlue(0x15, 0x65, 0xc0);
const QColor kPurple(0x6a, 0x1b, 0x9a);

// These keys decide which action buttons the detail dialog offers: the first gates annulling, the
// second exchanges and returns, the third invoicing. The exchange and invoice flows test their key
// again when they start.
const QString kVoidPermission = QStringLiteral("pos.void");
const QString kRefundPermission = QStringLiteral("pos.refund");
const QString kArcaPermission = QStringLiteral("billing.arca");

// The first text of a pair is the value that is stored and compared, the second is what the combo
// box shows, so "Responsable Inscripto" appears as "Resp. Inscripto". The values must stay equal
// to the texts `vatConditionForLetter` returns, or `setVatCondition` won't find them in the box.
// "Consumidor Final" must stay first, since index 0 is the fallback.
const std::vector<std::pair<QString, QString>>& vatChoices() {
    static const std::vector<std::pair<QString, QString>> choices = {
        {QStringLiteral("Consumidor Final"), QStringLiteral("Consumidor Final")},
        {QStringLiteral("Responsable Inscripto"), QStringLiteral("Resp. Inscripto")},
        {QStringLiteral("Monotributo"), QStringLiteral("Monotributo")},
        {QStringLiteral("Exento"), QStringLiteral("Exento")}};
    return choices;
}

// These texts serve both as the shown entry and as the saved value. Cash comes first because the
// edit form shows entry 0 when the sale's method isn't in the list. Being local to the function,
// the list is built on the first call and not among the globals at start-up.
const QStringList& paymentChoices() {
    static const QStringList choices = {sales::kCashMethod,     sales::kDebitCardMethod,
                                        sales::kCreditCardMethod, sales::kTransferMethod,
                                        QStringLiteral("Cheques"), sales::kCurrentAccountMethod};
    return choices;
}

QString money(double amount) { return formatMoney(amount); }

// A valid `fill` gives a solid button with white text and a darker hover shade. The default
// `QColor` is invalid and gives a flat button in the theme's text variant, whose icon takes the
// primary colour in force at that moment.
QPushButton* actionButton(const QString& name, const QString& text, const QString& icon = {},
                          const QColor& fill = {}) {
    auto* b = new QPushButton(text);
    b->setObjectName(name);
    // Push buttons in a `QDialog` are auto-default, so Enter in a text field would press one of
    // them. Without this, finishing a field with Enter could start an invoice or a save.
    b->setAutoDefault(false);
    b->setCursor(Qt::PointingHandCursor);
    if (fill.isValid()) {
        b->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:white;font-weight:bold;}"
                                        "QPushButton:hover{background:%2;}"
                                        "QPushButton:disabled{background:#bdbdbd;color:#f5f5f5;}")
                             .arg(fill.name(), fill.darker(115).name()));
        if (!icon.isEmpty()) b->setIcon(app::ui::materialIcon(icon, Qt::white, 18));
    } else {
        b->setProperty(kVariantProperty, QStringLiteral("text"));
        if (!icon.isEmpty()) b->setIcon(app::ui::materialIcon(icon, app::ui::appliedTheme().scheme.primary, 18));
    }
    return b;
}

// Client and product names end up in these labels, so the format is fixed to plain text and markup
// in a name is shown as typed. Wrapping is on; the fixed-width table cells switch it off again.
QLabel* plain(const QString& text, const QString& name = {}) {
    auto* l = app::ui::plainLabel(text);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    if (!name.isEmpty()) l->setObjectName(name);
    return l;
}

// A box tinted with `colour`, an icon at its left and a column for its lines.
QVBoxLayout* tintedBox(QVBoxLayout* into, const QString& name, const QColor& colour, const QString& icon,
                       int alpha = 30) {
    auto* box = new QFrame;
    box->setObjectName(name);
    // The selector names the object, so the tint and border stay on the frame and don't spread to
    // the labels inside it. Each `arg` fills the lowest marker left, and %2 to %4 are used twice:
    // `kGreen` with the default alpha gives a background of rgba(46,125,50,30) and a border of the
    // same colour at 90.
    box->setStyleSheet(QStringLiteral("QFrame#%1{background:rgba(%2,%3,%4,%5);border:1px solid rgba(%2,%3,%4,90);"
                                      "border-radius:8px;}")
                           .arg(name)
                           .arg(colour.red())
                           .arg(colour.green())
                           .arg(colour.blue())
                           .arg(alpha));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);
    if (!icon.isEmpty()) {
        auto* glyph = new QLabel;
        glyph->setPixmap(app::ui::materialPixmap(icon, colour, 22));
        row->addWidget(glyph, 0, Qt::AlignTop);
    }
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    row->addLayout(column, 1);
    into->addWidget(box);
    // The caller gets the inner column for its lines, not the frame. Whoever needs to hide the
    // whole box has to take the frame from `into`, as `InvoiceDialog` does with `itemAt(0)`.
    return column;
}

// Without a stored profile the receipt is still shown, with a default one that exists in memory
// and isn't written. The invoice flow doesn't use this, because there a missing profile has to
// stop the flow.
data::BusinessProfile profileOrDefault() {
    if (auto p = data::businessProfiles(data::database()).query().findFirst()) return *p;
    data::BusinessProfile defaults;
    defaults.id = 1;
    return defaults;
}

// A cancellation is recognised by its negative total alone. A sale with a total of 0 counts as an
// ordinary one and keeps its actions.
bool isCancellationSale(const data::Sale& sale) { return sale.total < 0; }

// A dialog that only its own buttons close.
class StickyDialog : public QDialog {
public:
    using QDialog::QDialog;
    // Starts locked; `closeDialog` lifts the lock just before closing.
    bool locked = true;
    // In `QDialog` both Escape and a close event of a visible dialog arrive at `reject`, so this
    // one override holds them all back. That includes a call to `close()` from code, which has no
    // effect while the lock is on.
    void reject() override {
        if (!locked) QDialog::reject();
    }
};

// Closes either kind of dialog. The lock must be lifted before `close()`, because `close()` runs
// `reject` and a locked `StickyDialog` would stay open.
void closeDialog(QDialog* dialog) {
    if (auto* sticky = dynamic_cast<StickyDialog*>(dialog)) sticky->locked = false;
    dialog->close();
}

// ------------------------------------------------------------------ detail

QString itemQuantity(double q) {
    // Whole quantities lose their decimals: 3.0 gives "3", while 1.25 takes the line below and
    // gives "1.25". The bound of 1e15 keeps the cast well inside the range of `long long`; larger
    // values are printed as floating point with 15 significant digits.
    if (q == std::floor(q) && std::abs(q) < 1e15) return QString::number(static_cast<long long>(q));
    return QString::number(q, 'g', 15);
}

// Without `showsVat` (a class C voucher, or a receipt of a shop that charges
// no VAT) the row has no rate column.
QWidget* buildReceiptItemRow(const data::SaleItem& item, bool showsVat) {
    // The margins, the spacing and the fixed widths of 45, 65, 50 and 75 repeat those of the table
    // header in `buildReceiptDetailDialog`. Change them in both places, or the columns no longer
    // line up with their headings.
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("receiptItemRow"));
    auto* grid = new QHBoxLayout(row);
    grid->setContentsMargins(8, 6, 8, 6);
    grid->setSpacing(6);
    // Missing values are filled so that the row can still be shown: quantity 1, price 0, and the
    // subtotal as price times quantity. With 3 units at 150 and no stored subtotal the row shows
    // 450; a stored subtotal wins even when it differs from the product.
    const double q = item.quantity.value_or(1.0);
    const double u = item.unitPrice.value_or(0.0);
    const double s = item.subtotal.value_or(u * q);
    auto* qty = plain(itemQuantity(q), QStringLiteral("itemQuantity"));
    qty->setFixedWidth(45);
    grid->addWidget(qty, 0, Qt::AlignTop);
    auto* product = new QVBoxLayout;
    product->setSpacing(2);
    auto* name = new QLabel;
    name->setObjectName(QStringLiteral("itemName"));
    name->setTextFormat(Qt::PlainText);
    name->setText(item.productName.value_or(QStringLiteral("Producto")));
    // The horizontal policy ignores the text's own width, so a long name is cut at the column's
    // edge instead of pushing the amounts out of the dialog. The tooltip carries the full name.
    name->setMinimumWidth(40);
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    app::ui::setPlainToolTip(name, name->text());
    product->addWidget(name);
    if (item.selectedVariantName && !item.selectedVariantName->isEmpty()) {
        auto* variant = plain(QStringLiteral("Var: ") + *item.selectedVariantName);
        variant->setStyleSheet(QStringLiteral("color:#757575;font-size:11px;"));
        product->addWidget(variant);
    }
    if (item.isBonus) {
        auto* bonus = app::ui::plainLabel(item.promotionName.value_or(QStringLiteral("Bonificado")));
        bonus->setObjectName(QStringLiteral("itemBonus"));
        bonus->setStyleSheet(QStringLiteral("background:#f3e5f5;color:#6a1b9a;font-size:10px;font-weight:bold;"
                                            "border-radius:4px;padding:1px 6px;"));
        product->addWidget(bonus, 0, Qt::AlignLeft);
    }
    grid->addLayout(product, 1);
    // Builds a right-aligned amount cell. `plain` turned wrapping on, so it is turned off here to
    // keep an amount on a single line.
    auto cell = [&](const QString& text, int width, const QString& name, bool bold = false) {
        auto* l = plain(text, name);
        l->setWordWrap(false);
        l->setFixedWidth(width);
        l->setAlignment(Qt::AlignRight | Qt::AlignTop);
        if (bold) l->setStyleSheet(QStringLiteral("font-weight:bold;"));
        grid->addWidget(l, 0, Qt::AlignTop);
    };
    cell(money(u), 65, QStringLiteral("itemUnitPrice"));
    // An item without a stored rate is shown with 21. The flag is the same one that decides the
    // "IVA %" heading, so heading and cell appear or vanish together.
    if (showsVat)
        cell(percentText(item.vatRate.value_or(21.0), 1), 50, QStringLiteral("itemVatRate"));
    cell(money(s), 75, QStringLiteral("itemSubtotal"), true);
    return row;
}

// The order of the tests matters: a cancellation that is also fiscal is titled as an annulment and
// not as an invoice. What is neither gets the title of an internal X receipt.
QString detailTitle(const data::Sale& sale) {
    if (isCancellationSale(sale)) return QStringLiteral("Detalle de Anulación ") + data::receiptNumberText(sale);
    if (sale.isFiscal) return QStringLiteral("Factura Fiscal ") + fiscalNumberOf(sale);
    return QStringLiteral("Comprobante de Venta (X) ") + data::receiptNumberText(sale);
}

// Builds the dialog once from the given copy of the sale; later changes to the record don't reach
// it while it is open. What the dialog offers follows from three facts, fiscal, cancellation and
// closed, combined with the user's permissions.
void buildReceiptDetailDialog(state::AppScope& scope, QPointer<QWidget> row, const data::BusinessProfile& profile,
                              const data::Sale& sale) {
    const bool cancellation = isCancellationSale(sale);
    const bool fiscal = sale.isFiscal;
    // Annulled or returned in full: neither invoiced nor cancelled again.
    const bool closed = sale.isReturned;
    // One answer for the whole dialog: it governs the rate heading, the rate cell of the items and
    // the net and VAT lines of the totals.
    const bool showsVat = sales::documentShowsVat(sale, profile.vatCondition);
    auto* dialog = newCashDialog(row, QStringLiteral("receiptDetailDialog"), 600);
    auto* outer = dialogColumn(dialog);
    QLabel* title = nullptr;
    // Cancellation is tested before fiscal here and in the colour below, in the same order as in
    // `detailTitle`, so icon, colour and title agree.
    const QString icon = cancellation ? QStringLiteral("remove_shopping_cart")
                         : fiscal     ? QStringLiteral("verified")
                                      : QStringLiteral("receipt_long");
    outer->addLayout(dialogTitle(icon, cancellation ? kRed : fiscal ? kGreen : kAmber, detailTitle(sale), &title));
    title->setStyleSheet(QStringLiteral("font-size:18px;font-weight:bold;"));

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("receiptDetailScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    auto* body = new QVBoxLayout(content);
    body->setContentsMargins(0, 0, 4, 0);
    body->setSpacing(12);

    // Status.
    auto closeThen = [dialog, &scope, row, sale](auto flow) {
        // Makes a click handler that closes this dialog and then starts `flow` on the row behind
        // it. It owns a copy of the sale, because it runs long after the building function has
        // returned. If the row has gone in the meantime, for example through a rebuilt list, the
        // flow isn't started.
        return [dialog, &scope, row, sale, flow] {
            dialog->close();
            if (row) flow(scope, row.data(), sale);
        };
    };
    // These wrappers give the flows one common shape, since some return a `QCoro::Task` and one
    // returns nothing. The task is dropped on purpose: a QCoro coroutine starts at once and runs
    // to its end without anyone holding the task.
    auto invoiceFlow = [](state::AppScope& s, QWidget* r, const data::Sale& v) { openInvoiceInArcaDialog(s, r, v); };
    auto cancelFlow = [](state::AppScope& s, QWidget* r, const data::Sale& v) { startSaleCancellation(s, r, v); };
    auto exchangeFlow = [](state::AppScope& s, QWidget* r, const data::Sale& v) { startSaleExchange(s, r, v); };
    auto editFlow = [](state::AppScope& s, QWidget* r, const data::Sale& v) { openReceiptDataEdit(s, r, v); };
    // A fiscal sale gets the green box, even when it is a cancellation. A cancellation that isn't
    // fiscal gets no status box at all, as it can't be invoiced.
    if (fiscal) {
        auto* lines = tintedBox(body, QStringLiteral("receiptFiscalStatus"), kGreen, QStringLiteral("check_circle"));
        auto* head = plain(QStringLiteral("Comprobante Fiscal Autorizado en ARCA / AFIP ✅"));
        head->setStyleSheet(QStringLiteral("font-weight:bold;color:#1b5e20;"));
        lines->addWidget(head);
        // A missing CAE is shown as "-" and a missing point of sale as 1, while the due date is
        // left out altogether when there is none.
        QStringList parts = {QStringLiteral("CAE: ") + sale.cae.value_or(QStringLiteral("-"))};
        if (sale.caeVoidDate) parts << QStringLiteral("Vto. CAE: ") + paddedDate(*sale.caeVoidDate);
        parts << QStringLiteral("Punto de Venta: ") + QString::number(sale.pointOfSale.value_or(1));
        auto* info = plain(parts.join(QStringLiteral("   ")), QStringLiteral("receiptFiscalInfo"));
        lines->addWidget(info);
    } else if (!cancellation) {
        auto* lines = tintedBox(body, QStringLiteral("receiptInternalStatus"), kAmber, QStringLiteral("info"));
        auto* head = plain(QStringLiteral("Comprobante X (Uso Interno / No Fiscal)"));
        head->setStyleSheet(QStringLiteral("font-weight:bold;color:#e65100;"));
        lines->addWidget(head);
        // Only the classes this shop issues.
        lines->addWidget(plain(QStringLiteral("Puedes convertir y emitir la Factura Fiscal %1 en ARCA en cualquier momento.")
                                   .arg(invoicing::issuedVoucherLettersText(profile.vatCondition, QStringLiteral("o"))),
                               QStringLiteral("receiptInvoiceLater")));
        auto* invoice = actionButton(QStringLiteral("receiptStatusInvoice"), QStringLiteral("Facturar ARCA"),
                                     QStringLiteral("bolt"), kAmber.darker(115));
        QObject::connect(invoice, &QPushButton::clicked, dialog, closeThen(invoiceFlow));
        lines->addWidget(invoice, 0, Qt::AlignLeft);
        // Hidden once the sale is annulled or returned in full. The invoicing permission isn't
        // part of this condition; without it, a click leads to the explanation that
        // `openInvoiceInArcaDialog` shows.
        invoice->setVisible(!closed);
    }

    // Client.
    auto* client = new QFrame;
    client->setObjectName(QStringLiteral("receiptClientBox"));
    client->setStyleSheet(QStringLiteral("QFrame#receiptClientBox{background:rgba(158,158,158,30);border-radius:8px;}"));
    auto* cg = new QGridLayout(client);
    cg->setContentsMargins(12, 10, 12, 10);
    cg->setHorizontalSpacing(12);
    cg->setVerticalSpacing(6);
    // Adds one line of two labels to the client box and returns both, so that the caller can style
    // or hide one of them.
    auto pair = [&](int line, const QString& left, const QString& right, const QString& leftName,
                    const QString& rightName) {
        auto* l = plain(left, leftName);
        auto* r = plain(right, rightName);
        r->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        cg->addWidget(l, line, 0);
        cg->addWidget(r, line, 1);
        return std::make_pair(l, r);
    };
    // A missing name and an empty one are treated alike, and both read "Consumidor Final".
    const QString name = sale.clientName.value_or(QString());
    auto first = pair(0, QStringLiteral("Cliente: ") + (name.isEmpty() ? QStringLiteral("Consumidor Final") : name),
                      QStringLiteral("Doc/CUIT: ") + sale.clientDocument.value_or(QStringLiteral("Sin identificar")),
                      QStringLiteral("receiptClient"), QStringLiteral("receiptDocument"));
    first.first->setStyleSheet(QStringLiteral("font-weight:bold;"));
    pair(1, QStringLiteral("Condición IVA: ") + sale.clientVatCondition.value_or(QStringLiteral("Consumidor Final")),
         QStringLiteral("Medio de Pago: ") + documents::paymentText(sale), QStringLiteral("receiptVatCondition"),
         QStringLiteral("receiptPayment"));
    const QStringList promos = sale.appliedPromoNames.value_or(QStringList());
    auto third = pair(2, QStringLiteral("Fecha: ") + paddedDate(sale.date) + QLatin1Char(' ') + clockTime(sale.date),
                      promos.isEmpty() ? QString() : QStringLiteral("Promos: ") + promos.join(QStringLiteral(", ")),
                      QStringLiteral("receiptDate"), QStringLiteral("receiptPromos"));
    third.second->setStyleSheet(QStringLiteral("color:#6a1b9a;"));
    // The right cell of this line exists even without promotions, with an empty text, and is then
    // hidden.
    third.second->setVisible(!promos.isEmpty());
    cg->setColumnStretch(0, 1);
    cg->setColumnStretch(1, 1);
    body->addWidget(client);

    // Items.
    auto* itemsTitle = plain(QStringLiteral("Productos Comprados:"));
    itemsTitle->setStyleSheet(QStringLiteral("font-weight:bold;"));
    body->addWidget(itemsTitle);
    auto* table = new QFrame;
    table->setObjectName(QStringLiteral("receiptItems"));
    table->setStyleSheet(QStringLiteral("QFrame#receiptItems{border:1px solid #e0e0e0;border-radius:6px;}"));
    auto* tv = new QVBoxLayout(table);
    tv->setContentsMargins(0, 0, 0, 0);
    tv->setSpacing(0);
    auto* header = new QWidget;
    auto* hr = new QHBoxLayout(header);
    hr->setContentsMargins(8, 6, 8, 6);
    hr->setSpacing(6);
    // A width of 0 marks the column that stretches, which is the product name; the others are
    // fixed and don't stretch.
    auto headCell = [&](const QString& text, int width, bool right) {
        auto* l = plain(text);
        l->setWordWrap(false);
        l->setStyleSheet(QStringLiteral("font-weight:bold;font-size:12px;color:#616161;"));
        if (width) l->setFixedWidth(width);
        if (right) l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        hr->addWidget(l, width ? 0 : 1);
    };
    headCell(QStringLiteral("Cant"), 45, false);
    headCell(QStringLiteral("Producto"), 0, false);
    headCell(QStringLiteral("P. Unit"), 65, true);
    if (showsVat) headCell(QStringLiteral("IVA %"), 50, true);
    headCell(QStringLiteral("Subtotal"), 75, true);
    tv->addWidget(header);
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color:#e0e0e0;"));
    tv->addWidget(divider);
    for (const data::SaleItem& item : sale.items) tv->addWidget(buildReceiptItemRow(item, showsVat));
    body->addWidget(table);

    // Totals.
    auto* totals = new QFrame;
    totals->setObjectName(QStringLiteral("receiptTotals"));
    totals->setStyleSheet(QStringLiteral("QFrame#receiptTotals{background:rgba(158,158,158,22);border-radius:8px;}"));
    auto* tg = new QGridLayout(totals);
    tg->setContentsMargins(12, 10, 12, 10);
    tg->setVerticalSpacing(6);
    // The next free row of the totals grid. `total` writes at this row and advances it, so an
    // omitted line leaves no gap: with no net, VAT or discount the rule takes row 0 and the total
    // row 1, with all three present they take rows 3 and 4.
    int line = 0;
    auto total = [&](const QString& label, const QString& value, const QString& name, const QString& style) {
        auto* l = plain(label);
        auto* v = plain(value, name);
        v->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        l->setStyleSheet(style);
        v->setStyleSheet(style);
        tg->addWidget(l, line, 0);
        tg->addWidget(v, line, 1);
        ++line;
    };
    // A class C voucher, or any receipt of a shop that charges no VAT, has no
    // net and VAT lines, whatever an older record stored.
    if (showsVat && sale.netAmount.value_or(0) > 0)
        total(QStringLiteral("Subtotal Neto Gravado:"), money(*sale.netAmount), QStringLiteral("receiptNet"), {});
    if (showsVat && sale.vatAmount.value_or(0) > 0)
        total(QStringLiteral("IVA Débito Fiscal:"), money(*sale.vatAmount), QStringLiteral("receiptVat"), {});
    // The discount is stored as a positive amount, so the minus sign is added for display. Zero or
    // missing gives no line.
    if (sale.totalDiscount.value_or(0) > 0)
        total(QStringLiteral("Descuentos Aplicados:"), QStringLiteral("-") + money(*sale.totalDiscount),
              QStringLiteral("receiptDiscount"), QStringLiteral("color:#6a1b9a;"));
    auto* rule = new QFrame;
    rule->setFrameShape(QFrame::HLine);
    rule->setStyleSheet(QStringLiteral("color:#bdbdbd;"));
    tg->addWidget(rule, line++, 0, 1, 2);
    // A cancellation carries a negative total. The sign is dropped and the red colour tells it
    // apart instead: -1500 is shown as 1500 in red.
    total(QStringLiteral("TOTAL COMPROBANTE:"), money(std::abs(sale.total)), QStringLiteral("receiptTotal"),
          QStringLiteral("font-size:18px;font-weight:bold;color:%1;")
              .arg(cancellation ? kRed.name() : kDarkGreen.name()));
    tg->setColumnStretch(0, 1);
    body->addWidget(totals);
    body->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    // Actions.
    const bool canInvoice = app::hasPermission(scope, kArcaPermission);
    const bool canVoid = app::hasPermission(scope, kVoidPermission);
    const bool canRefund = app::hasPermission(scope, kRefundPermission);
    std::vector<QPushButton*> actions;
    if (!fiscal && !cancellation && !closed && canInvoice) {
        auto* b = actionButton(QStringLiteral("receiptInvoice"), QStringLiteral("Facturar en ARCA"),
                               QStringLiteral("bolt"), kGreen);
        QObject::connect(b, &QPushButton::clicked, dialog, closeThen(invoiceFlow));
        actions.push_back(b);
    }
    // Editing the client and payment data is offered for fiscal and for closed sales too; a
    // cancellation record alone is excluded.
    if (!cancellation) {
        auto* b = actionButton(QStringLiteral("receiptEdit"), QStringLiteral("Modificar Datos"), QStringLiteral("edit"));
        QObject::connect(b, &QPushButton::clicked, dialog, closeThen(editFlow));
        actions.push_back(b);
    }
    {
        auto* b = actionButton(QStringLiteral("receiptPrint"), QStringLiteral("Imprimir"), QStringLiteral("print"));
        QPointer<QDialog> self(dialog);
        // Printing leaves this dialog open and shows the receipt above it. Permissions are read
        // again at the click, as they may differ from those at building time. A callback that
        // isn't allowed is passed on unset.
        QObject::connect(b, &QPushButton::clicked, dialog, [self, &scope, row, sale, profile, cancellation, closed] {
            documents::SaleDocumentService::Callback onExchange, onCancel;
            if (!cancellation && !closed && app::hasPermission(scope, kRefundPermission))
                onExchange = [self, &scope, row, sale] {
                    // The detail dialog is closed before the flow starts, as in `closeThen`. It
                    // may already be gone when the callback runs, hence the test.
                    if (self) self->close();
                    if (row) startSaleExchange(scope, row.data(), sale);
                };
            if (!cancellation && !closed && app::hasPermission(scope, kVoidPermission))
                onCancel = [self, &scope, row, sale] {
                    if (self) self->close();
                    if (row) startSaleCancellation(scope, row.data(), sale);
                };
            documents::SaleDocumentService::showReceiptDialog(self, profile, sale, onExchange, onCancel);
        });
        actions.push_back(b);
    }
    if (!cancellation && !closed && canRefund) {
        auto* b = actionButton(QStringLiteral("receiptExchange"), QStringLiteral("Cambio / Devolución"),
                               QStringLiteral("swap_horiz"), kAmber);
        QObject::connect(b, &QPushButton::clicked, dialog, closeThen(exchangeFlow));
        actions.push_back(b);
    }
    if (!cancellation && !closed && canVoid) {
        auto* b = actionButton(QStringLiteral("receiptCancel"), QStringLiteral("Anular"), QStringLiteral("cancel"));
        // This style and the red icon below replace the look that `actionButton` gave the button,
        // whose icon was drawn in the theme's primary colour.
        b->setStyleSheet(QStringLiteral("QPushButton{color:#c62828;}"));
        b->setIcon(app::ui::materialIcon(QStringLiteral("cancel"), kRed, 18));
        QObject::connect(b, &QPushButton::clicked, dialog, closeThen(cancelFlow));
        actions.push_back(b);
    }
    auto* close = actionButton(QStringLiteral("receiptClose"), QStringLiteral("Cerrar"));
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::close);
    actions.push_back(close);
    for (QPushButton* b : actions) b->setCursor(Qt::PointingHandCursor);
    outer->addLayout(documents::ui::wrappedButtons(actions, dialog->width() - 48));

    // The height follows the content plus 120 for what lies outside the scroll area, but stays 40
    // below the window's height. In a window of 900, content of 500 gives 620, and content of 1000
    // gives 860 and scrolls. Without a window 768 is assumed.
    const int available = row && row->window() ? row->window()->height() : 768;
    dialog->resize(dialog->width(), std::min(available - 40, content->sizeHint().height() + 120));
    // `open` returns immediately, so everything the handlers use has to be captured by value or
    // owned by the dialog.
    dialog->open();
}

// ------------------------------------------------------------------ invoicing

class InvoiceDialog : public StickyDialog {
public:
    // Takes its own copies of the sale, the clients and the profile, since it stays open after the
    // function that created it has ended.
    InvoiceDialog(state::AppScope& scope, QPointer<QWidget> row, data::Sale sale, std::vector<data::Client> clients,
                  data::BusinessProfile profile);

    // Checks the fields, has the invoice issued and shows the result. It may outlive the dialog it
    // was started from.
    QCoro::Task<void> authorize();

private:
    void setLetter(const QString& letter);
    void setVatCondition(const QString& condition);
    void setBusy(bool busy);
    void setError(const QString& text);
    void fitHeight();

    state::AppScope& scope_;
    QWidget* content_ = nullptr;
    // The row that opened the dialog. It can disappear while the invoice is being issued, so it is
    // tested before each use.
    QPointer<QWidget> row_;
    // The sale as it was when the dialog opened. `authorize` sends its id; the buyer's data come
    // from the fields.
    data::Sale sale_;
    // The client picker stores positions in this vector, so it must not be changed or reordered
    // while the dialog is open.
    std::vector<data::Client> clients_;
    data::BusinessProfile profile_;
    // The chosen voucher class. The constructor replaces this start value with the first class the
    // business issues, which is the button shown as checked.
    QString letter_ = QStringLiteral("B");
    // The buyer's VAT condition that gets sent. It changes with the combo box, with the chosen
    // letter and with a picked client; the last of these to act wins.
    QString vat_;
    // True from the moment an invoice is requested until it fails or the dialog closes; it stops a
    // second request.
    bool busy_ = false;

    QButtonGroup* letters_ = nullptr;
    QLabel* taxLabel_ = nullptr;
    QLineEdit* taxId_ = nullptr;
    QComboBox* vatBox_ = nullptr;
    QLineEdit* name_ = nullptr;
    QWidget* notice_ = nullptr;
    QWidget* errorBox_ = nullptr;
    QLabel* error_ = nullptr;
    QWidget* busyRow_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* confirm_ = nullptr;
};

// Builds the whole form and leaves each part that depends on the state in place but hidden, so
// that the setters later just switch visibility and texts. `setLetter` isn't called here; the
// texts and the hidden notice already suit the first letter, which is B or C.
InvoiceDialog::InvoiceDialog(state::AppScope& scope, QPointer<QWidget> row, data::Sale sale,
                             std::vector<data::Client> clients, data::BusinessProfile profile)
    : StickyDialog(row), scope_(scope), row_(row), sale_(std::move(sale)), clients_(std::move(clients)),
      profile_(std::move(profile)) {
    setObjectName(QStringLiteral("invoiceArcaDialog"));
    // The dialog deletes itself when it closes, so code that resumes after an `await` must not
    // rely on `this`.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    // The width never changes after this; `fitHeight` adjusts the height alone. The picker below
    // derives the room for its texts from it.
    setFixedWidth(app::responsiveDialogWidth(row, 550));
    vat_ = sale_.clientVatCondition.value_or(QStringLiteral("Consumidor Final"));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    auto* v = new QVBoxLayout(content);
    v->setContentsMargins(24, 20, 24, 16);
    v->setSpacing(12);
    v->addLayout(dialogTitle(QStringLiteral("bolt"), kAmber.darker(110), QStringLiteral("Facturar Comprobante X en ARCA")));

    auto* original = tintedBox(v, QStringLiteral("invoiceOriginal"), kBlue, QStringLiteral("receipt"), 20);
    original->addWidget(plain(QStringLiteral("Comprobante original: ") + data::receiptNumberText(sale_) +
                                  QStringLiteral(" | Total a facturar: ") + formatMoney(sale_.total),
                              QStringLiteral("invoiceOriginalText")));

    v->addWidget(plain(QStringLiteral("Selecciona el Tipo de Factura:")));
    auto* segments = new QWidget;
    auto* seg = new QHBoxLayout(segments);
    seg->setContentsMargins(0, 0, 0, 0);
    seg->setSpacing(0);
    letters_ = new QButtonGroup(this);
    letters_->setExclusive(true);
    // Only the classes this business issues; which one suits the buyer is checked on confirming.
    const QStringList letters = invoicing::shopDiscriminatesVat(profile_.vatCondition)
                                    ? QStringList{QStringLiteral("B"), QStringLiteral("A")}
                                    : QStringList{QStringLiteral("C")};
    const int count = int(letters.size());
    for (int i = 0; i < count; ++i) {
        auto* b = new QPushButton(QStringLiteral("Factura ") + letters[i]);
        b->setObjectName(QStringLiteral("invoiceLetter") + letters[i]);
        b->setCheckable(true);
        b->setAutoDefault(false);
        b->setCursor(Qt::PointingHandCursor);
        // The first class starts checked, and `letter_` is set to the same one after the loop. The
        // two must agree, because setting the check from code doesn't emit `clicked`.
        b->setChecked(i == 0);
        QString radius;
        // The buttons look like one segmented bar: the first is rounded on the left, the last on
        // the right. With B and A each gets one side; a lone C is both first and last and is
        // rounded on both.
        if (i == 0) radius += QStringLiteral("border-top-left-radius:16px;border-bottom-left-radius:16px;");
        if (i == count - 1) radius += QStringLiteral("border-top-right-radius:16px;border-bottom-right-radius:16px;");
        b->setStyleSheet(QStringLiteral("QPushButton{border:1px solid #9e9e9e;border-radius:0;%1padding:6px 8px;"
                                        "background:transparent;color:%2;}"
                                        "QPushButton:checked{background:rgba(46,125,50,40);color:#1b5e20;"
                                        "font-weight:bold;}")
                             .arg(radius, app::ui::appliedTheme().scheme.onSurface.name()));
        letters_->addButton(b, i);
        seg->addWidget(b, 1);
        const QString letter = letters[i];
        connect(b, &QPushButton::clicked, this, [this, letter] { setLetter(letter); });
    }
    v->addWidget(segments);
    letter_ = letters.first();

    // Without registered clients there is no picker, and the fields below are filled by hand.
    if (!clients_.empty()) {
        v->addWidget(plain(QStringLiteral("Cargar datos de cliente existente:")));
        auto* picker = new QComboBox;
        picker->setObjectName(QStringLiteral("invoiceClientPicker"));
        picker->setPlaceholderText(QStringLiteral("Seleccionar cliente registrado (opcional)"));
        // The entry for manual input carries an invalid `QVariant`, by which the handler tells it
        // from a client.
        picker->addItem(QStringLiteral("Ninguno (ingreso manual)"), QVariant());
        const QFontMetrics fm(picker->font());
        // With the full width of 550 an entry gets 450 pixels and is shortened with dots beyond
        // that.
        const int room = width() - 100;
        for (size_t i = 0; i < clients_.size(); ++i) {
            const QString text = clients_[i].name + QStringLiteral(" (") + clients_[i].documentNumber + QLatin1Char(')');
            // The position in `clients_` is stored with the entry, because the manual entry shifts
            // the list by one: client 0 sits at index 1 of the box.
            picker->addItem(fm.elidedText(text, Qt::ElideRight, room), qlonglong(i));
        }
        // No entry is selected at first, so the placeholder is shown. The size policy below keeps
        // the longest entry from widening the box.
        picker->setCurrentIndex(-1);
        picker->setMinimumContentsLength(10);
        picker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        // `activated` is emitted for the user's choices alone, so filling the box doesn't
        // overwrite the fields. `name_` and `taxId_` are created further down, which is fine
        // because this can't run before the dialog is shown.
        connect(picker, &QComboBox::activated, this, [this, picker](int index) {
            const QVariant data = picker->itemData(index);
            // Choosing manual entry keeps whatever the fields hold, including the data of a client
            // picked before.
            if (!data.isValid()) return;
            const data::Client& c = clients_[size_t(data.toLongLong())];
            name_->setText(c.name);
            taxId_->setText(c.documentNumber);
            setVatCondition(c.accountType.isEmpty() ? QStringLiteral("Consumidor Final") : c.accountType);
        });
        v->addWidget(picker);
    }

    auto* pairRow = new QHBoxLayout;
    pairRow->setSpacing(12);
    auto tax = app::ui::makeFormField(QStringLiteral("DNI / CUIT (Opcional)"), QStringLiteral("invoiceTaxId"), content);
    taxLabel_ = tax.label;
    taxId_ = tax.edit;
    taxId_->setText(sale_.clientDocument.value_or(QString()));
    taxId_->setPlaceholderText(QStringLiteral("0 para Consumidor Final"));
    // A CUIT pasted in digits of another script keeps the ASCII ones the agency reads.
    connect(taxId_, &QLineEdit::textChanged, this, [this](const QString& typed) {
        // Most input ends here; the text is rewritten only when it holds digits of another script.
        if (!data::hasForeignDigits(typed)) return;
        // `setText` moves the cursor to the end, so its position is saved and put back; otherwise
        // typing in the middle of the number would jump.
        const int cursor = taxId_->cursorPosition();
        // Keeps the `setText` below from emitting `textChanged` and entering this handler again.
        const QSignalBlocker quiet(taxId_);
        taxId_->setText(data::withAsciiDigits(typed));
        taxId_->setCursorPosition(cursor);
    });
    pairRow->addWidget(tax.container, 1);
    auto* vatColumn = new QVBoxLayout;
    vatColumn->setSpacing(4);
    auto* vatLabel = plain(QStringLiteral("Condición de IVA"));
    vatColumn->addWidget(vatLabel);
    vatBox_ = new QComboBox;
    vatBox_->setObjectName(QStringLiteral("invoiceVatCondition"));
    for (const auto& [value, shown] : vatChoices()) vatBox_->addItem(shown, value);
    connect(vatBox_, &QComboBox::activated, this,
            [this](int index) { vat_ = vatBox_->itemData(index).toString(); });
    vatColumn->addWidget(vatBox_);
    vatColumn->addStretch(1);
    pairRow->addLayout(vatColumn, 1);
    v->addLayout(pairRow);
    // Must come after the box is filled, since it looks for the condition among the entries.
    setVatCondition(vat_);

    auto nameField = app::ui::makeFormField(QStringLiteral("Nombre / Razón Social del Cliente"),
                                            QStringLiteral("invoiceClientName"), content);
    name_ = nameField.edit;
    const QString stored = sale_.clientName.value_or(QString());
    name_->setText(stored.isEmpty() ? QStringLiteral("Consumidor Final") : stored);
    v->addWidget(nameField.container);

    // The box gets a layout of its own so that its frame is the item at position 0 and can be
    // fetched from there: `tintedBox` returns just the inner column. Hiding the frame hides the
    // icon and the text with it. The error box below works the same way.
    auto* noticeHost = new QVBoxLayout;
    auto* noticeLines = tintedBox(noticeHost, QStringLiteral("invoiceANotice"), kBlue, QStringLiteral("info"), 22);
    noticeLines->addWidget(plain(QStringLiteral("AFIP/ARCA exige CUIT válido de 11 dígitos para emitir Factura A.")));
    notice_ = noticeHost->itemAt(0)->widget();
    v->addLayout(noticeHost);
    notice_->hide();

    auto* errorHost = new QVBoxLayout;
    auto* errorLines = tintedBox(errorHost, QStringLiteral("invoiceErrorBox"), kRed, QStringLiteral("error"), 26);
    error_ = plain({}, QStringLiteral("invoiceError"));
    error_->setStyleSheet(QStringLiteral("color:#b71c1c;"));
    errorLines->addWidget(error_);
    errorBox_ = errorHost->itemAt(0)->widget();
    v->addLayout(errorHost);
    errorBox_->hide();

    busyRow_ = new QWidget;
    busyRow_->setObjectName(QStringLiteral("invoiceBusy"));
    auto* br = new QHBoxLayout(busyRow_);
    br->setContentsMargins(0, 0, 0, 0);
    br->addWidget(new app::ui::ProgressRing(22));
    br->addWidget(plain(QStringLiteral("Conectando con ARCA y autorizando factura fiscal...")), 1);
    busyRow_->hide();
    v->addWidget(busyRow_);

    cancel_ = actionButton(QStringLiteral("invoiceCancel"), QStringLiteral("Cancelar"));
    confirm_ = actionButton(QStringLiteral("invoiceAuthorize"), QStringLiteral("AUTORIZAR EN ARCA"),
                            QStringLiteral("check_circle"), kGreen);
    // A plain `close()` would be refused by the lock of `StickyDialog`, so the button goes through
    // `closeDialog`.
    connect(cancel_, &QPushButton::clicked, this, [this] { closeDialog(this); });
    // The returned task is dropped and the coroutine runs on by itself; it reports errors in the
    // dialog and doesn't pass them to this handler.
    connect(confirm_, &QPushButton::clicked, this, [this] { authorize(); });
    v->addLayout(dialogActions({cancel_, confirm_}));
    v->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll);
    // `fitHeight` reads this member, so it has to be set before the first call.
    content_ = content;
    fitHeight();
}

// To be called after anything that shows, hides or rewords a part. `adjustSize` brings the
// content's size up to date, then the dialog takes that height plus 4, at most the window's height
// less 40: in a window of 800, content of 600 gives 604, and content of 900 gives 760 and scrolls.
void InvoiceDialog::fitHeight() {
    const int available = row_ && row_->window() ? row_->window()->height() : 768;
    content_->adjustSize();
    resize(width(), std::min(available - 40, content_->sizeHint().height() + 4));
}

// Sets the value and the box together. `setCurrentIndex` doesn't emit `activated`, so the handler
// of the box isn't triggered and can't write `vat_` back.
void InvoiceDialog::setVatCondition(const QString& condition) {
    vat_ = condition;
    int shown = 0;
    for (int i = 0; i < vatBox_->count(); ++i)
        if (vatBox_->itemData(i).toString() == condition) shown = i;
    vatBox_->setCurrentIndex(shown);
}

// Switches the class and whatever depends on it. The condition is adjusted to the letter: choosing
// A sets "Responsable Inscripto", and going back to B then gives "Consumidor Final", not the
// condition chosen before A. The label, the placeholder and the notice tell the user that A needs
// a CUIT.
void InvoiceDialog::setLetter(const QString& letter) {
    letter_ = letter;
    if (letter == QStringLiteral("A") || letter == QStringLiteral("B") || letter == QStringLiteral("C"))
        setVatCondition(vatConditionForLetter(letter, vat_));
    const bool a = letter == QStringLiteral("A");
    taxLabel_->setText(a ? QStringLiteral("CUIT (Obligatorio 11 dígitos)") : QStringLiteral("DNI / CUIT (Opcional)"));
    taxId_->setPlaceholderText(a ? QStringLiteral("20334455667") : QStringLiteral("0 para Consumidor Final"));
    notice_->setVisible(a);
    fitHeight();
}

// While busy both buttons are off and the lock of `StickyDialog` holds back Escape, so the user
// can't dismiss the dialog during the request. The height is fitted because the progress line
// takes room.
void InvoiceDialog::setBusy(bool busy) {
    busy_ = busy;
    busyRow_->setVisible(busy);
    fitHeight();
    cancel_->setEnabled(!busy);
    confirm_->setEnabled(!busy);
}

// An empty text hides the box, so this is also the way to clear an earlier error.
void InvoiceDialog::setError(const QString& text) {
    error_->setText(text);
    errorBox_->setVisible(!text.isEmpty());
    fitHeight();
}

QCoro::Task<void> InvoiceDialog::authorize() {
    // A second call while a request runs ends here. The buttons are disabled as well, but this
    // holds for any caller.
    if (busy_) co_return;
    // Tells after the `await` whether the dialog still exists.
    QPointer<InvoiceDialog> self(this);
    // A CUIT may be typed with hyphens: "20-33445566-7" becomes "20334455667", which has the 11
    // characters that class A needs. The text is copied first because `remove` changes it in
    // place.
    const QString taxId = QString(taxId_->text()).remove(QLatin1Char('-')).trimmed();
    QString name = name_->text().trimmed();
    if (name.isEmpty())
        name = letter_ == QStringLiteral("A") ? QStringLiteral("Cliente Factura A") : QStringLiteral("Consumidor Final");
    // Class A needs a full CUIT, so an 8-digit DNI stops here with a message and the dialog stays
    // open. The other classes accept an empty number at this point.
    if (letter_ == QStringLiteral("A") && taxId.size() != 11) {
        setError(QStringLiteral("Para Factura A debes ingresar un CUIT fiscal válido de 11 dígitos."));
        co_return;
    }
    // A class the agency would refuse for this buyer is said before anything is sent.
    if (const auto refusal = invoicing::voucherLetterRefusal(profile_.vatCondition, vat_, taxId, letter_)) {
        setError(*refusal);
        co_return;
    }
    // Set before the first suspension, so a second click can't slip in between. The old error is
    // cleared next, so it isn't shown beside the progress line.
    setBusy(true);
    setError({});
    // From here on the dialog may be destroyed while the coroutine waits. What is needed
    // afterwards is copied into locals, which live in the coroutine's frame; past the `await` the
    // members are reached through `self` alone.
    state::AppScope& scope = scope_;
    const QPointer<QWidget> row = row_;
    const data::BusinessProfile profile = profile_;
    data::Sale invoiced;
    try {
        // The service stays alive until the agency's answer is stored.
        const std::shared_ptr<sales::SalesService> sales = scope.get<sales::SalesProviders>().salesService.value();
        auto issuing = sales->issueFiscalInvoice(taxId, name, vat_, letter_, sale_.id);
        // An exception thrown in the service comes out of this `co_await` and is handled below.
        invoiced = co_await issuing;
    } catch (const std::exception& e) {
        if (self) {
            // The buttons come back before the message appears, so the user can correct the data
            // and try again in the same dialog.
            self->setBusy(false);
            QString text = errorText(e);
            // Drops the first "Exception: ", 11 characters with the space, and keeps the rest:
            // "Exception: CUIT inválido" is shown as "CUIT inválido".
            const int at = text.indexOf(QStringLiteral("Exception: "));
            if (at >= 0) text.remove(at, 11);
            self->setError(text);
        }
        co_return;
    }
    // The invoice stands; a refresh that fails shows again at the next one.
    try {
        refreshCashRegisterData(scope);
    } catch (const std::exception& e) {
        // Logged and not shown. This has its own `try` so that a failed refresh isn't reported as
        // a failed invoice, which would invite the user to issue it again.
        qWarning().noquote() << "Refresco de caja tras facturar:" << errorText(e);
    }
    // The dialog closes before the success message, which belongs to the row behind it.
    if (self) closeDialog(self);
    // The refresh may have replaced the row. Without it there is no place to show anything, and
    // the invoice is stored all the same.
    if (!row) co_return;
    app::ui::showSnackBar(row,
                          QStringLiteral("✅ ¡Factura ") + invoiced.invoiceLetter.value_or(QString()) +
                              QStringLiteral(" Nº ") + QString::number(invoiced.invoiceNumber.value_or(0)) +
                              QStringLiteral(" autorizada con éxito! CAE: ") + invoiced.cae.value_or(QString()),
                          app::ui::SnackKind::success);
    // Shows the sale returned by the service and not the dialog's copy, because the returned one
    // carries the letter, the number and the CAE.
    auto showing = documents::SaleDocumentService::showReceiptDialog(row, profile, invoiced);
    co_await showing;
}

}  // namespace

// Class A always means "Responsable Inscripto". B and C change just that one condition, to
// "Consumidor Final", and leave the others: B with "Monotributo" stays "Monotributo". Any other
// letter returns the current condition.
QString vatConditionForLetter(const QString& letter, const QString& current) {
    if (letter == QStringLiteral("A")) return QStringLiteral("Responsable Inscripto");
    if ((letter == QStringLiteral("B") || letter == QStringLiteral("C")) &&
        current == QStringLiteral("Responsable Inscripto"))
        return QStringLiteral("Consumidor Final");
    return current;
}

// Nothing is awaited here, so the dialog is already open when the call returns. The sale is taken
// by value and passed on as it is, without being read again from the database.
QCoro::Task<void> openShiftReceiptDetail(state::AppScope& scope, QWidget* rowPtr, data::Sale sale) {
    QPointer<QWidget> row(rowPtr);
    const data::BusinessProfile profile = profileOrDefault();
    if (!row) co_return;
    buildReceiptDetailDialog(scope, row, profile, sale);
}

// The permission is tested here as well as where the buttons are made, so each way into the
// exchange gives the same answer, and a refusal is explained to the user.
void startSaleExchange(state::AppScope& scope, QWidget* row, const data::Sale& sale) {
    if (!app::hasPermission(scope, kRefundPermission)) {
        app::ui::showPermissionDenied(row, app::kRefundDeniedText);
        return;
    }
    app::ui::openSaleExchange(scope, row, sale);
}

// Fills in the cash register's wording and leaves the work to `annulSale`. The marks {number} and
// {amount} are passed on unreplaced and have to be kept when a text is changed.
QCoro::Task<void> startSaleCancellation(state::AppScope& scope, QWidget* row, data::Sale sale) {
    sales::ui::SaleAnnulment how;
    how.kind = sales::ui::SaleAnnulment::Kind::cancellation;
    how.ignoresCreditNotes = false;
    how.cancelTitle = QStringLiteral("¿Anular esta Venta?");
    how.cancelText = QStringLiteral("Se cancelará la venta {number} por ${amount}.");
    how.cancelNotes = QStringLiteral("• Se generará un registro de anulación en caja.\n• Las unidades vendidas se "
                                     "reintegrarán automáticamente al stock de inventario.");
    how.reasonLabel = QStringLiteral("Motivo de anulación");
    how.reasonText = QStringLiteral("Cancelación solicitada en caja");
    how.cancelConfirm = QStringLiteral("Sí, Anular Venta");
    how.cancelDone = QStringLiteral("✅ Venta {number} anulada y stock reintegrado.");
    how.failurePrefix = QStringLiteral("Error: ");
    // `sale` and `how` are moved away and must not be used after this line.
    auto running = sales::ui::annulSale(scope, row, std::move(sale), std::move(how));
    co_await running;
}

// Opens a form with the buyer's data and the payment method of the sale. Nothing is written until
// the save button is pressed, and closing the form drops the changes.
void openReceiptDataEdit(state::AppScope& scope, QWidget* rowPtr, data::Sale sale) {
    QPointer<QWidget> row(rowPtr);
    if (!row) return;
    struct Choices {
        QString vat;
        QString payment;
    };
    // Shared by both combo boxes and the save button, whose handlers run after this function has
    // returned. It starts with the sale's values and changes only when the user picks an entry, so
    // saving with an untouched box sends the value set here.
    auto choices = std::make_shared<Choices>(
        Choices{sale.clientVatCondition.value_or(QStringLiteral("Consumidor Final")), sale.paymentMethod});

    auto* dialog = newCashDialog(row, QStringLiteral("receiptEditDialog"), 480);
    auto* v = dialogColumn(dialog);
    v->addLayout(dialogTitle(QStringLiteral("edit_note"), kBlue,
                             QStringLiteral("Modificar Comprobante ") + data::receiptNumberText(sale)));
    auto name = app::ui::makeFormField(QStringLiteral("Nombre / Razón Social del Cliente"),
                                       QStringLiteral("editClientName"), dialog);
    name.edit->setText(sale.clientName.value_or(QStringLiteral("Consumidor Final")));
    v->addWidget(name.container);
    auto* pairRow = new QHBoxLayout;
    pairRow->setSpacing(12);
    auto document = app::ui::makeFormField(QStringLiteral("DNI / CUIT"), QStringLiteral("editClientDocument"), dialog);
    document.edit->setText(sale.clientDocument.value_or(QString()));
    pairRow->addWidget(document.container, 1);
    // Builds a labelled box that writes the picked value into the member of `Choices` given by
    // `field`. `shown` and `values` must have the same length and order. The inner handler
    // captures by value, because the references held by this lambda end with the function.
    auto combo = [&](const QString& label, const QString& objectName, const QStringList& shown,
                     const QStringList& values, const QString& current, QString Choices::*field) {
        auto* column = new QVBoxLayout;
        column->setSpacing(4);
        column->addWidget(plain(label));
        auto* box = new QComboBox;
        box->setObjectName(objectName);
        for (int i = 0; i < shown.size(); ++i) box->addItem(shown[i], values[i]);
        // A current value that isn't in the list shows the first entry; `choices` isn't touched by
        // that.
        const int at = values.indexOf(current);
        box->setCurrentIndex(at >= 0 ? at : 0);
        QObject::connect(box, &QComboBox::activated, dialog,
                         [box, choices, field](int index) { (*choices).*field = box->itemData(index).toString(); });
        column->addWidget(box);
        return column;
    };
    // Splits the pairs into two parallel lists, the form in which `combo` takes them.
    QStringList vatShown, vatValues;
    for (const auto& [value, shown] : vatChoices()) {
        vatShown << shown;
        vatValues << value;
    }
    auto* vatColumn = combo(QStringLiteral("Condición IVA"), QStringLiteral("editVatCondition"), vatShown, vatValues,
                            choices->vat, &Choices::vat);
    vatColumn->addStretch(1);
    pairRow->addLayout(vatColumn, 1);
    v->addLayout(pairRow);
    v->addLayout(combo(QStringLiteral("Medio de Pago Registrado"), QStringLiteral("editPayment"), paymentChoices(),
                       paymentChoices(), choices->payment, &Choices::payment));
    auto* hint = plain(QStringLiteral("Al cambiar el medio de pago se ajusta el arqueo de caja"));
    hint->setStyleSheet(QStringLiteral("color:#757575;font-size:12px;"));
    v->addWidget(hint);

    auto* cancel = actionButton(QStringLiteral("editCancel"), QStringLiteral("Cancelar"));
    auto* save = actionButton(QStringLiteral("editSave"), QStringLiteral("Guardar Cambios"), {}, kBlue);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::close);
    QPointer<QDialog> self(dialog);
    // Plain pointers are enough here: the fields belong to the dialog, and the dialog is the
    // context of the connection, so the handler can't run once they are gone.
    QLineEdit* nameEdit = name.edit;
    QLineEdit* documentEdit = document.edit;
    QObject::connect(save, &QPushButton::clicked, dialog, [&scope, row, self, sale, choices, nameEdit, documentEdit] {
        // A coroutine lambda without captures, called on the spot. Captures would live in the
        // lambda object, which is gone once the call reaches its first suspension, while
        // parameters are copied into the coroutine's frame. Anything it needs must therefore be
        // added as a parameter; `scope` stays a reference.
        [](state::AppScope& scope, QPointer<QWidget> row, QPointer<QDialog> self, int64_t saleId, QString name,
           QString document, QString vat, QString payment) -> QCoro::Task<void> {
            try {
                const std::shared_ptr<sales::SalesService> sales = scope.get<sales::SalesProviders>().salesService.value();
                auto updating = sales->updateSaleCustomerData(saleId, name, document, vat, payment);
                co_await updating;
            } catch (const std::exception& e) {
                // Nothing is shown: the dialog stays open as it was.
                qWarning().noquote() << "Modificar comprobante:" << errorText(e);
                co_return;
            }
            // Reached only when the update succeeded. The register data are refreshed first, as a
            // changed payment method shifts the cash count; dialog and row are tested after that,
            // since either may be gone by now.
            refreshCashRegisterData(scope);
            if (self) self->close();
            if (row) app::ui::showSnackBar(row, kReceiptEditedText, kBlue);
        }(scope, row, self, sale.id, nameEdit->text().trimmed(), documentEdit->text().trimmed(), choices->vat,
                                       choices->payment);
    });
    v->addLayout(dialogActions({cancel, save}));
    dialog->open();
}

// Passes three gates in order: the permission, an existing row to show things on, and billing
// switched on in the profile. Each failed gate ends the flow, the first and the last with an
// explanation.
QCoro::Task<void> openInvoiceInArcaDialog(state::AppScope& scope, QWidget* rowPtr, data::Sale sale) {
    QPointer<QWidget> row(rowPtr);
    if (!app::hasPermission(scope, kArcaPermission)) {
        if (row)
            app::ui::showPermissionDenied(
                row, QStringLiteral("Tu usuario no tiene el permiso \"Facturación en ARCA\".\n\nSolicitale a un "
                                    "administrador que te lo asigne para poder emitir facturas fiscales."));
        co_return;
    }
    std::vector<data::Client> clients = data::clients(data::database()).query().findAll();
    // Read as an optional on purpose: a missing profile counts as billing not activated, whereas
    // `profileOrDefault` would hide that it is missing.
    const std::optional<data::BusinessProfile> profile = data::businessProfiles(data::database()).query().findFirst();
    if (!row) co_return;
    if (!profile || !profile->enableArcaBilling) {
        auto* dialog = newCashDialog(row, QStringLiteral("arcaDisabledDialog"), 420);
        auto* v = dialogColumn(dialog);
        v->addLayout(dialogTitle(QStringLiteral("warning"), QColor(0xef, 0x6c, 0x00), QStringLiteral("ARCA No Activado")));
        v->addWidget(plain(QStringLiteral("Para emitir Facturas Fiscales en línea debes activar y configurar la "
                                          "Facturación Electrónica ARCA (AFIP) en el módulo de Ajustes.")));
        auto* ok = actionButton(QStringLiteral("arcaDisabledOk"), QStringLiteral("Entendido"));
        QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::close);
        v->addLayout(dialogActions({ok}));
        dialog->open();
        co_return;
    }
    // The dialog isn't deleted here, as it deletes itself on closing. The sale and the client list
    // are moved into it and are empty for any later use in this function.
    auto* dialog = new InvoiceDialog(scope, row, std::move(sale), std::move(clients), *profile);
    dialog->open();
}

}  // namespace bk::cash::ui
