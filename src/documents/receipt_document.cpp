/*
 * Fills the in-memory receipt that the page layouts print, either from a stored sale or from
 * sample data for the template editor. For a sale, the title and main amounts come from the
 * dialog's values, the lines and client from the sale, and the business texts and switches from
 * the profile. Both paths end by choosing the page format with the same precedence. Optional
 * values are resolved here, mostly to empty strings, which the layouts then leave out or replace.
 */
#include "documents/receipt_document.h"

#include "sales/sale_amounts.h"
#include "documents/sale_document_data.h"
#include "sales/payment_means.h"

namespace bk::documents {

QString exportFormatText(ExportFormat format) {
    // There is no default case, so a compiler that checks enum switches can point out a format
    // added without a text. The return after the switch covers a value outside the enum.
    switch (format) {
        case ExportFormat::thermal58: return QStringLiteral("ExportFormat.thermal58");
        case ExportFormat::thermal80: return QStringLiteral("ExportFormat.thermal80");
        case ExportFormat::a4Invoice: return QStringLiteral("ExportFormat.a4Invoice");
        case ExportFormat::digitalVoucher: return QStringLiteral("ExportFormat.digitalVoucher");
    }
    return {};
}

QString documentTypeText(DocumentType type) {
    return type == DocumentType::refund ? QStringLiteral("DocumentType.refund")
                                        : QStringLiteral("DocumentType.saleTicket");
}

// The print format wins over the paper width: "a4" with "80mm" still gives the A4 page. The
// comparisons are exact, so "A4" would fall through to the roll.
ExportFormat defaultExportFormat(const QString& defaultPrintFormat, const QString& paperWidth) {
    if (defaultPrintFormat == QLatin1String("a4")) return ExportFormat::a4Invoice;
    if (defaultPrintFormat == QLatin1String("digital")) return ExportFormat::digitalVoucher;
    if (paperWidth == QLatin1String("80mm")) return ExportFormat::thermal80;
    return ExportFormat::thermal58;
}

// The subtitle, client address and seller name are not set here and stay empty, so the layouts
// omit them.
ReceiptDocument receiptDocumentFromSale(const data::BusinessProfile& profile, const data::Sale& sale,
                                        const ReceiptDialogValues& shown) {
    ReceiptDocument d;
    d.number = QString::number(sale.id);
    d.date = sale.date;
    d.type = shown.creditNote ? DocumentType::refund : DocumentType::saleTicket;
    d.title = shown.title;
    d.businessName = profile.businessName;
    d.businessTaxId = profile.taxId.value_or(QString());
    d.businessAddress = profile.address.value_or(QString());
    d.businessPhone = profile.phone.value_or(QString());
    d.logoPath = profile.logoPath;
    // Only an absent name becomes the final-consumer text; a name stored as empty stays empty.
    d.clientName = sale.clientName.value_or(QStringLiteral("Consumidor Final"));
    d.clientDocument = sale.clientDocument.value_or(QString());
    d.lines.reserve(sale.items.size());
    for (const data::SaleItem& item : sale.items) {
        ReceiptDocumentLine line;
        line.description = item.productName.value_or(QStringLiteral("Ítem"));
        // A missing quantity counts as one unit, so the unit price equals the whole gross amount.
        line.quantity = item.quantity.value_or(1);
        // The line's share of the sale's discount shows on it, and its
        // amount is what it cost: what its net and VAT add up to.
        const double gross = item.subtotal.value_or(0);
        // A bonus line keeps zero discount and zero subtotal but still shows its unit price: 2
        // units with a gross of 1000 print 500 each and a subtotal of 0.
        if (!item.isBonus) {
            line.discount = item.discountAmount.value_or(0);
            line.subtotal = sales::linePaid(item).amount();
        }
        // A quantity of 0 gives no price rather than an infinite one.
        line.unitPrice = line.quantity != 0 ? gross / line.quantity : 0;
        d.lines.push_back(std::move(line));
    }
    d.netAmount = shown.net;
    d.vatAmount = shown.vat;
    d.exemptAmount = shown.exempt;
    d.discountAmount = sale.totalDiscount.value_or(0);
    d.total = shown.total;
    // The profile's switch can only hide taxes; the sale and the VAT condition must also allow
    // them.
    d.showTaxes = profile.receiptShowTaxes && sales::documentShowsVat(sale, profile.vatCondition);
    d.showDiscounts = profile.receiptShowDiscounts;
    d.paymentMethod = paymentText(sale);
    d.policyNotes = profile.returnPolicyNotes.value_or(QString());
    d.footerText = profile.receiptFooter.value_or(QString());
    d.format = defaultExportFormat(profile.defaultPrintFormat, profile.paperWidth);
    return d;
}

ReceiptDocument templatePreviewDocument(const PrintTemplateState& state,
                                        const std::optional<data::BusinessProfile>& profile, Instant now) {
    // Sample values stand in for what the profile lacks; a text the profile
    // holds empty stays empty.
    auto field = [&](const std::optional<QString> data::BusinessProfile::*member, const QString& sample) {
        // The sample is used both when there is no profile and when the profile's field is absent.
        if (!profile) return sample;
        return ((*profile).*member).value_or(sample);
    };
    ReceiptDocument d;
    d.number = QStringLiteral("MUESTRA-0001");
    d.date = now;
    d.type = DocumentType::saleTicket;
    d.title = QStringLiteral("TICKET DE VENTA");
    d.subtitle = QStringLiteral("Ticket B - 0001-00001234");
    d.businessName = profile ? profile->businessName : QStringLiteral("Mi Negocio");
    d.businessTaxId = field(&data::BusinessProfile::taxId, QStringLiteral("20-12345678-9"));
    d.businessAddress = field(&data::BusinessProfile::address, QStringLiteral("Calle Falsa 123"));
    d.businessPhone = field(&data::BusinessProfile::phone, QStringLiteral("1122334455"));
    if (profile) d.logoPath = profile->logoPath;
    d.clientName = QStringLiteral("Cliente de Prueba");
    d.clientDocument = QStringLiteral("30123456");
    d.clientAddress = QStringLiteral("Avenida Siempre Viva 742");
    // The figures agree with each other: 1 x 1000 plus 2 x 500 less 100 gives the net 1900, 21% of
    // that is the VAT of 399, and together they make the total of 2299. Change them as a set.
    d.lines = {{QStringLiteral("Producto A"), 1, 1000, 0, 1000}, {QStringLiteral("Producto B"), 2, 500, 100, 900}};
    d.netAmount = 1900;
    d.vatAmount = 399;
    d.discountAmount = 100;
    d.total = 2299;
    d.exemptAmount = 0;
    d.showTaxes = state.showTaxes;
    d.showDiscounts = state.showDiscounts;
    d.sellerName = QStringLiteral("Vendedor 1");
    d.paymentMethod = sales::kCashMethod;
    // Trimming turns a text of only spaces into an empty one, which the layouts skip.
    d.policyNotes = state.policy.trimmed();
    d.footerText = state.footer.trimmed();
    // Same order as defaultExportFormat: the width matters only when the format is neither "a4"
    // nor "digital".
    if (state.format == QLatin1String("a4"))
        d.format = ExportFormat::a4Invoice;
    else if (state.format == QLatin1String("digital"))
        d.format = ExportFormat::digitalVoucher;
    else
        d.format = state.width == QLatin1String("80mm") ? ExportFormat::thermal80 : ExportFormat::thermal58;
    return d;
}

}  // namespace bk::documents
