/*
 * Writes a sale as the text of a WhatsApp message and turns a number and a text into a
 * click-to-chat link. The message is gathered line by line, from the business heading through
 * voucher, client, payment and items to totals and footer, and joined at the end. Three facts
 * steer it: a gift ticket leaves out item prices and totals, a credit note changes the headings,
 * and the VAT test decides whether tax is shown. The asterisks are WhatsApp's marks for bold.
 */
#include "documents/whatsapp_receipt.h"

#include "sales/sale_amounts.h"

#include <QUrl>
#include <cmath>

#include "documents/sale_document_service.h"
#include "platform/core/numbers.h"

namespace bk::documents {

namespace {
const QString kSeparator = QStringLiteral("----------------------------------------");
}  // namespace

QString SaleDocumentService::buildWhatsAppReceiptText(bool gift, const data::BusinessProfile& profile,
                                                      const data::Sale& sale) {
    const bool creditNote = isCreditNote(sale);
    const DocumentAmounts amounts = documentAmounts(sale, profile.vatCondition);
    QStringList lines;
    lines << QStringLiteral("🧾 *") + profile.businessName.toUpper() + QStringLiteral("*");
    if (hasText(profile.taxId)) lines << QStringLiteral("CUIT: ") + *profile.taxId;
    if (hasText(profile.address)) lines << QStringLiteral("📍 ") + *profile.address;
    lines << kSeparator;
    // The order of the tests matters: a gift ticket wins over a credit note, and a credit note
    // over the non-fiscal receipt. Without a letter a credit note is headed NC-X and an invoice B.
    if (gift) {
        lines << QStringLiteral("🎁 *TICKET DE CAMBIO*") << QStringLiteral("Válido para cambios de mercadería");
    } else if (creditNote) {
        lines << QStringLiteral("🔄 *NOTA DE CRÉDITO ") + sale.invoiceLetter.value_or(QStringLiteral("NC-X")) +
                     QStringLiteral("*")
              << voucherNumberLine(sale);
    } else if (!sale.isFiscal) {
        lines << QStringLiteral("📄 *COMPROBANTE DE VENTA (X)* ") + data::receiptNumberLine(sale);
    } else {
        lines << QStringLiteral("📄 *FACTURA ") + sale.invoiceLetter.value_or(QStringLiteral("B")) + QStringLiteral("*")
              << voucherNumberLine(sale);
    }
    lines << QStringLiteral("📅 Fecha: ") + saleDateText(sale);
    lines << QStringLiteral("👤 Cliente: ") + sale.clientName.value_or(QStringLiteral("Consumidor Final"));
    if (hasText(sale.clientDocument)) lines << QStringLiteral("💳 Doc/CUIT: ") + *sale.clientDocument;
    const QStringList paid = paymentLines(sale, !gift);
    // The icon goes on the first payment line and the rest follow plain; front() needs the list to
    // hold at least one line.
    lines << QStringLiteral("💰 ") + paid.front() << paid.mid(1);
    lines << kSeparator;
    lines << (creditNote ? QStringLiteral("*ÍTEMS ANULADOS/DEVUELTOS:*") : QStringLiteral("*DETALLE DE COMPRA:*"));
    const bool showsVat = sales::documentShowsVat(sale, profile.vatCondition);
    for (const data::SaleItem& item : sale.items) {
        QString line = QStringLiteral("• ") + documentQuantityText(item.quantity) + QStringLiteral("x ") +
                       item.productName.value_or(QStringLiteral("Ítem"));
        if (!gift) {
            // The sign is dropped, so a subtotal of -1500 is written as 1500, and a missing
            // subtotal counts as 0.
            line += QStringLiteral(" - ") + formatMoney(std::abs(item.subtotal.value_or(0)));
            if (item.vatRate && showsVat)
                line += QStringLiteral(" (IVA ") + wholePercentText(*item.vatRate) + QStringLiteral(")");
        }
        lines << line;
    }
    lines << kSeparator;
    if (!gift) {
        if ((sale.isFiscal || creditNote) && showsVat)
            lines << QStringLiteral("Base Neta: ") + formatMoney(amounts.net) + QStringLiteral(" | IVA: ") +
                         formatMoney(amounts.vat);
        lines << (creditNote ? QStringLiteral("*TOTAL ACREDITADO: ") : QStringLiteral("*TOTAL A PAGAR: ")) +
                     formatMoney(amounts.total) + QStringLiteral("*");
        // Nested in the test for gifts, so a gift ticket carries no CAE even when the sale is
        // fiscal.
        if (sale.isFiscal && hasText(sale.cae)) {
            lines << kSeparator;
            lines << QStringLiteral("🏛️ *CAE:* ") + *sale.cae;
            if (sale.caeVoidDate) lines << QStringLiteral("⏳ *Vto. CAE:* ") + documentDateText(*sale.caeVoidDate);
            lines << QStringLiteral("Comprobante Autorizado por AFIP/ARCA");
        }
    }
    lines << kSeparator;
    lines << (hasText(profile.receiptFooter) ? *profile.receiptFooter
                                             : QStringLiteral("¡Muchas gracias por su confianza!"));
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QString whatsAppDigits(const QString& number) {
    QString digits;
    // Compared with the ASCII range because QChar::isDigit would also accept the digits of other
    // scripts.
    for (const QChar c : number)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) digits += c;
    return digits;
}

QString whatsAppLink(const QString& number, const QString& message) {
    // Encoding "&", "#" and line breaks keeps the whole message inside the text parameter: "a & b"
    // becomes "a%20%26%20b".
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(message));
    return QString::fromLatin1(kWhatsAppAddress) + QLatin1Char('/') + whatsAppDigits(number) +
           QStringLiteral("?text=") + encoded;
}

}  // namespace bk::documents
