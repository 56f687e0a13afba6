#pragma once

// The documents of a stored sale: the A4 invoice page, the roll ticket, the
// store-credit voucher ticket, their PDF, print and share, the receipt
// dialog and the WhatsApp receipt. Static operations only: the service holds
// no state.
//
// The operations that open a window of their own (printSaleDocument,
// askPrintKind, showReceiptDialog, shareReceiptOnWhatsApp) are defined in the
// documents_ui library; link it to call them.

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include "data/business_profile.h"
#include "data/sale.h"
#include "data/voucher.h"
#include "documents/sale_document_data.h"
#include "platform/pdf/document.h"

class QWidget;

namespace bk::documents {

// Roll: 72 mm wide with 4 mm margins, as long as its content.
inline constexpr qreal kRollWidthMm = 72;
inline constexpr qreal kRollMarginMm = 4;
// A4 with a 32 pt margin on every side.
inline constexpr qreal kA4Margin = 32;
// Voucher ticket: 80 mm wide with 10 pt margins.
inline constexpr qreal kVoucherWidthMm = 80;
inline constexpr qreal kVoucherMargin = 10;

struct PrintOptions {
    bool askKind = false;  // ask first whether to print the exchange ticket
    bool gift = false;     // the exchange ticket
    bool roll = true;      // the roll ticket; false: the A4 page
};

class SaleDocumentService {
public:
    using Callback = std::function<void()>;
    using CodesCallback = std::function<void(QStringList)>;

    // One page: the roll ticket (`roll`) or the A4 invoice page, with Roboto
    // and the business logo when they load.
    static pdf::Document buildSaleDocumentPdf(bool gift, bool roll, const data::BusinessProfile& profile,
                                              const data::Sale& sale);
    static pdf::NodePtr buildA4InvoicePage(const SaleDocumentData& data);
    static pdf::NodePtr buildRollTicketPage(const SaleDocumentData& data);
    static pdf::NodePtr buildVoucherTicketPage(const data::BusinessProfile& profile, const data::Voucher& voucher);
    // The voucher ticket's page on its 80 mm roll, in the plain built-in face.
    static pdf::Document buildVoucherTicketPdf(const data::BusinessProfile& profile, const data::Voucher& voucher);

    // Saves the roll form (the exchange ticket with `gift`) as a PDF where the
    // user chooses. Raises AppError when it cannot be written.
    static QCoro::Task<void> shareSaleDocumentPdf(data::BusinessProfile profile, data::Sale sale, bool gift = false);
    // Prints the voucher ticket through the print dialog, job "Voucher_<code>.pdf".
    static QCoro::Task<void> printVoucherTicket(data::BusinessProfile profile, data::Voucher voucher,
                                                QWidget* parent = nullptr);

    // The WhatsApp text of the sale (WhatsApp markup: *bold*).
    static QString buildWhatsAppReceiptText(bool gift, const data::BusinessProfile& profile, const data::Sale& sale);

    // --- documents_ui ---

    // Builds the document and opens the print dialog. With `askKind` (and
    // not `gift`) asks first; a dismissed question prints nothing.
    static QCoro::Task<void> printSaleDocument(QWidget* parent, data::BusinessProfile profile, data::Sale sale,
                                               PrintOptions options = {});
    // true: the exchange ticket, false: the normal document, none: dismissed.
    static QCoro::Task<std::optional<bool>> askPrintKind(QWidget* parent);
    // The sale as a receipt with every output; finishes when it closes.
    // With `onScanned`, a scanner's code typed into it closes it and is
    // handed over (the next customer's first item).
    static QCoro::Task<void> showReceiptDialog(QWidget* parent, data::BusinessProfile profile, data::Sale sale,
                                               Callback onExchange = {}, Callback onCancel = {},
                                               CodesCallback onScanned = {});
    // The WhatsApp dialog: number, editable message, copy, PDF, open WhatsApp.
    static QCoro::Task<void> shareReceiptOnWhatsApp(QWidget* parent, std::optional<QString> number,
                                                    data::BusinessProfile profile, data::Sale sale, bool gift = false);
};

// Print job names: "Ticket_Cambio_<id>.pdf", "Nota_de_Credito_<id>.pdf" or
// "Comprobante_<id>.pdf".
QString printJobName(bool gift, const data::Sale& sale);
// Shared file names keep the normal name for the exchange ticket.
QString shareFileName(const data::Sale& sale);
QString voucherJobName(const data::Voucher& voucher);

// The print and share services, awaited; a failure raises AppError.
QCoro::Task<void> printDocument(QWidget* parent, QString jobName, pdf::Document document);
QCoro::Task<void> sharePdf(QWidget* parent, QByteArray pdf, QString fileName);

}  // namespace bk::documents
