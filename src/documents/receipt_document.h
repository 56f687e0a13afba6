#pragma once

// A receipt ready for printing, held in memory only: business identity,
// client, lines, amounts, display switches, free texts and the page it goes
// on. The layouts read nothing else, so a stored sale opened in the receipt
// editor and the print template's sample print the same way. Editing one
// never touches the sale or the business profile.

#include <QString>
#include <optional>
#include <vector>

#include "data/business_profile.h"
#include "data/sale.h"
#include "platform/core/instant.h"

namespace bk::documents {

// The order matters: the page is chosen by position.
enum class ExportFormat { thermal58, thermal80, a4Invoice, digitalVoucher };
enum class DocumentType { saleTicket, refund };

// "ExportFormat.thermal58", "DocumentType.refund".
QString exportFormatText(ExportFormat format);
QString documentTypeText(DocumentType type);

struct ReceiptDocumentLine {
    QString description;
    double quantity = 0;
    double unitPrice = 0;
    double discount = 0;  // the line's discount amount
    double subtotal = 0;
};

struct ReceiptDocument {
    QString number;  // names the shared file; printed nowhere
    Instant date;
    DocumentType type = DocumentType::saleTicket;
    QString title;
    QString subtitle;
    QString businessName;
    QString businessTaxId;
    QString businessAddress;
    QString businessPhone;
    std::optional<QString> logoPath;
    QString clientName;      // editable
    QString clientDocument;  // editable
    QString clientAddress;
    std::vector<ReceiptDocumentLine> lines;
    double netAmount = 0;
    double vatAmount = 0;
    double discountAmount = 0;  // printed only above 0
    double total = 0;           // never negative
    double exemptAmount = 0;    // printed only above 0
    bool showTaxes = true;
    bool showDiscounts = true;
    QString sellerName;
    QString paymentMethod;
    QString policyNotes;  // editable
    QString footerText;
    ExportFormat format = ExportFormat::thermal80;  // editable
};

// What the receipt dialog holds for the sale it shows: its credit-note flag,
// its title and the absolute amounts it prints.
struct ReceiptDialogValues {
    bool creditNote = false;
    QString title;
    double total = 0;
    double net = 0;
    double vat = 0;
    double exempt = 0;
};

// The starting page of a receipt from the profile: "a4", then "digital",
// then an "80mm" roll; anything else the 58 mm roll.
ExportFormat defaultExportFormat(const QString& defaultPrintFormat, const QString& paperWidth);

// The editable receipt of a stored sale as the receipt dialog shows it.
ReceiptDocument receiptDocumentFromSale(const data::BusinessProfile& profile, const data::Sale& sale,
                                        const ReceiptDialogValues& shown);

// The print template editor's choices.
struct PrintTemplateState {
    QString policy;
    QString footer;
    QString format = QStringLiteral("ticket");  // "ticket", "a4" or "digital"
    QString width = QStringLiteral("80mm");     // "58mm" or "80mm"
    bool showTaxes = true;
    bool showDiscounts = true;
};

// The sample receipt of the template editor: the business's own data where
// the profile has it (none: sample data), fixed sample lines and amounts.
ReceiptDocument templatePreviewDocument(const PrintTemplateState& state,
                                        const std::optional<data::BusinessProfile>& profile, Instant now);

}  // namespace bk::documents
