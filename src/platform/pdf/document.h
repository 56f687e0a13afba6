#pragma once

// One page of layout with its paper, painted to a PDF in memory, to a
// printer or to an image. A page without a fixed height (a roll) is as long
// as its content: the content is measured first, then painted. The layout
// does not depend on the device, so a page printed at 203 dpi is the page
// shown at 150.

#include <QByteArray>
#include <QImage>
#include <optional>
#include <vector>

#include "platform/pdf/layout.h"

class QPagedPaintDevice;

namespace bk::pdf {

inline constexpr qreal kA4Width = 595.28;
inline constexpr qreal kA4Height = 841.89;

struct PageFormat {
    qreal width = kA4Width;         // points
    std::optional<qreal> height;    // points; none: as tall as the content
    Insets margins;
};

struct Document {
    PageFormat page;
    NodePtr content;
    // Further pages of the same paper and fixed height, each laid out on its
    // own as `content` is: toPdf and print give them all, toImage the first.
    std::vector<NodePtr> morePages;
    QString fontFamily;  // empty: documentFontFamily()
    // On a page of fixed height, content taller than the page is shrunk as a
    // whole, down to this zoom at most; what still does not fit is cut.
    qreal minZoom = 1;
};

// The page size in points and the zoom its content is laid out at.
struct PageLayout {
    QSizeF page;
    qreal zoom = 1;
    bool fits = true;  // the content fits the page at that zoom
};
PageLayout layoutPage(const Document& document);

// True when the content fits its fixed page at the smallest zoom allowed.
bool fitsPage(const Document& document);

// Each page of the document as a document of its own.
std::vector<Document> pagesOf(const Document& document);

// The document as PDF bytes (fonts embedded).
QByteArray toPdf(const Document& document, const QString& title = {});
// Several pages as one PDF, each page at its own size.
QByteArray toPdf(const std::vector<Document>& pages, const QString& title = {});
// The (first) page drawn on a white image at `dpi`.
QImage toImage(const Document& document, qreal dpi = 150);
// Sets the device's paper to the page and paints every page at the device's
// resolution (a printer, through pdf::print of the screens). False when the
// device cannot be painted on. With `trace`, what was painted is recorded there.
bool paintOn(const Document& document, QPagedPaintDevice& device, PaintTrace* trace = nullptr);

}  // namespace bk::pdf
