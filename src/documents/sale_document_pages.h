#pragma once

// Pieces shared by the page layouts of sale documents.

#include <QColor>
#include <QString>

#include "data/sale.h"
#include "documents/sale_document_data.h"
#include "platform/pdf/layout.h"

namespace bk::documents {

// Label at the left edge, value at the right edge, both 8 pt, 1 pt above and below.
pdf::NodePtr pdfTotalsLine(const QString& label, const QString& value);
// A 9 pt table cell with 6 pt of inner margin, bold for a header or on request.
pdf::NodePtr pdfInvoiceCell(const QString& text, bool header = false, bool bold = false);

// The fiscal QR code of an authorised voucher, `side` points square; null
// when the sale carries no QR link or the link cannot be encoded.
pdf::NodePtr fiscalQrCode(const data::Sale& sale, qreal side);

// One page of an A4 document too long for one page: the header on every
// page with "Página k de n", the client on the first, the items
// [first, end), and the totals and CAE closing the last.
struct A4PageSlice {
    size_t first = 0;
    size_t end = 0;
    int number = 1;
    int count = 1;
    bool isFirst() const { return number == 1; }
    bool isLast() const { return number == count; }
};
pdf::NodePtr buildA4InvoicePage(const SaleDocumentData& data, const A4PageSlice& slice);

namespace colors {
inline const QColor grey(0x9E, 0x9E, 0x9E);
inline const QColor lightGrey(0xBD, 0xBD, 0xBD);
inline const QColor creditRed(0xB7, 0x1C, 0x1C);
inline const QColor creditFill(0xFF, 0xEB, 0xEE);
inline const QColor creditBorder(0xF4, 0x43, 0x36);
// A thermal head dithers light greys into specks: the greys of text on a
// roll are at least 60 % black.
inline const QColor rollGrey(0x61, 0x61, 0x61);
inline const QColor rollLightGrey(0x66, 0x66, 0x66);
}  // namespace colors

}  // namespace bk::documents
