#pragma once

// The pages of a receipt document: a roll ticket 58 or 80 mm wide as long as
// its content, a formal A4 invoice, and a 100 x 150 mm digital voucher for
// phones. One page each, with Roboto when it loads (Helvetica otherwise) and
// the business logo when its file is a readable image.

#include <QImage>
#include <QtCore/QFuture>

#include "documents/receipt_document.h"
#include "platform/pdf/document.h"

namespace bk::documents {

// The one page of the document, laid out. Reads the document, the logo
// file (kept in memory until the file changes) and the fonts.
pdf::Document receiptDocumentPage(const ReceiptDocument& document);
// The same, built on a worker thread.
QFuture<pdf::Document> buildReceiptDocumentPdf(const ReceiptDocument& document);

// The page format a preview starts from: A4 with 2 cm margins, the voucher
// page without margins, or the roll's width with no fixed height.
pdf::PageFormat pageFormatFor(const ReceiptDocument& document);

pdf::NodePtr buildThermalTicketPage(const ReceiptDocument& document, const QImage& logo, int widthMm);
pdf::NodePtr buildFormalInvoicePage(const ReceiptDocument& document, const QImage& logo);
pdf::NodePtr buildDigitalVoucherPage(const ReceiptDocument& document, const QImage& logo);

// Text forms of the pages: "$1000.00"; a discount "-$100.00"; a whole
// quantity "2", any other "0.50".
QString receiptMoney(double value);
QString receiptDiscount(double value);
QString receiptQuantity(double quantity);

// The shared file's name: "comprobante_" and the document's number.
QString receiptShareFileName(const ReceiptDocument& document);

}  // namespace bk::documents

namespace bk::documents {

// The page drawn on a white image at `dpi`, on a worker thread: what the
// editors show as their preview.
QFuture<QImage> renderReceiptPreview(const ReceiptDocument& document, qreal dpi);
// The resolution a preview is drawn at: about 900 pixels across the page,
// at most 200 dpi, sharp in the pane without making an A4 page costly to
// draw on every keystroke.
qreal previewDpiFor(const ReceiptDocument& document);

}  // namespace bk::documents
