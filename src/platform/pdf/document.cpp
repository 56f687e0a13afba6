/*
 * Lays pages out in points and paints them through one routine for PDF, printer and image.
 * layoutPage measures the content and settles page size and zoom; paintPage needs that layout,
 * since the zoom and the clipping come from it. pagesOf splits a document with further pages into
 * single-page ones, so each gets a zoom of its own. The paper size is set before the painter
 * begins, because that is when the first page opens.
 */
#include "platform/pdf/document.h"

#include <QBuffer>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPagedPaintDevice>
#include <cmath>

#include "platform/pdf/resources.h"

namespace bk::pdf {

namespace {

// PDF pages are written at this resolution: positions to 1/1200 inch.
constexpr int kPdfResolution = 1200;

QString familyOf(const Document& document) {
    return document.fontFamily.isEmpty() ? documentFontFamily() : document.fontFamily;
}

qreal contentWidth(const PageFormat& page) { return page.width - page.margins.left - page.margins.right; }

// The content's height in points at `zoom`.
qreal contentHeight(const Document& document, qreal zoom) {
    // The content must not be null. It is measured in layout units and the height divided back, so
    // callers compare points with points.
    const Context ctx(familyOf(document), zoom);
    return document.content->measure(ctx, contentWidth(document.page) * kUnitsPerPoint).height() / kUnitsPerPoint;
}

QPageSize pageSizeOf(const QSizeF& points) {
    if (std::abs(points.width() - kA4Width) < 0.5 && std::abs(points.height() - kA4Height) < 0.5)
        return QPageSize(QPageSize::A4);
    // A point is 25.4 / 72 mm: a roll 226.77 points wide becomes 80 mm. ExactMatch keeps Qt from
    // substituting a standard size that is merely close.
    return QPageSize(QSizeF(points.width() * 25.4 / 72, points.height() * 25.4 / 72), QPageSize::Millimeter,
                     QString(), QPageSize::ExactMatch);
}

// Paints in layout units: the painter is scaled from them to the device's dots.
void paintPage(const Document& document, const PageLayout& layout, QPainter& painter, qreal dpiX, qreal dpiY,
               PaintTrace* trace = nullptr) {
    painter.save();
    // At 1200 dpi a point is 1200 / 72 = 16.67 dots; dividing by kUnitsPerPoint gives the dots of
    // one layout unit.
    painter.scale(dpiX / 72.0 / kUnitsPerPoint, dpiY / 72.0 / kUnitsPerPoint);
    const Insets& m = document.page.margins;
    // The height comes from the layout, since the format of a roll has none.
    const QRectF area(m.left * kUnitsPerPoint, m.top * kUnitsPerPoint, contentWidth(document.page) * kUnitsPerPoint,
                      (layout.page.height() - m.top - m.bottom) * kUnitsPerPoint);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Content that is still too tall would otherwise run into the bottom margin.
    if (!layout.fits) painter.setClipRect(area);
    const Context ctx(familyOf(document), layout.zoom, trace);
    document.content->paint(ctx, painter, area);
    painter.restore();
}

}  // namespace

PageLayout layoutPage(const Document& document) {
    const PageFormat& page = document.page;
    const qreal vertical = page.margins.top + page.margins.bottom;
    qreal height = contentHeight(document, 1);
    // A roll is not shrunk, whatever minZoom says: its page grows to the content plus the margins.
    if (!page.height) return {QSizeF(page.width, height + vertical), 1, true};

    PageLayout layout{QSizeF(page.width, *page.height), 1, true};
    const qreal available = *page.height - vertical;
    if (height <= available) return layout;
    // Narrower text wraps less once shrunk, so the fitting zoom is found in a
    // few steps rather than by one division.
    qreal zoom = 1;
    // With 800 points available and 1000 measured, the first step tries 800 / 1000 * 0.995 = 0.796
    // and measures again. With minZoom at 1 the loop is not entered.
    for (int step = 0; step < 4 && height > available && zoom > document.minZoom; ++step) {
        zoom = std::max(document.minZoom, zoom * available / height * 0.995);
        height = contentHeight(document, zoom);
    }
    layout.zoom = zoom;
    // Judged on the last height measured, whether the loop stopped by fitting, at minZoom or after
    // four steps.
    layout.fits = height <= available;
    return layout;
}

bool fitsPage(const Document& document) { return layoutPage(document).fits; }

std::vector<Document> pagesOf(const Document& document) {
    std::vector<Document> pages;
    Document first = document;
    // Cleared so that a page passed through pagesOf again stays one page.
    first.morePages.clear();
    pages.push_back(first);
    for (const NodePtr& content : document.morePages) {
        Document page = first;
        page.content = content;
        pages.push_back(std::move(page));
    }
    return pages;
}

QByteArray toPdf(const Document& document, const QString& title) { return toPdf(std::vector<Document>{document}, title); }

QByteArray toPdf(const std::vector<Document>& documents, const QString& title) {
    std::vector<Document> pages;
    for (const Document& document : documents)
        for (Document& page : pagesOf(document)) pages.push_back(std::move(page));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        // Leaving this scope ends the painter, then the writer, which completes the PDF in the
        // buffer before bytes is returned.
        QPdfWriter writer(&buffer);
        writer.setResolution(kPdfResolution);
        writer.setCreator(QStringLiteral("Brenca Korvat"));
        if (!title.isEmpty()) writer.setTitle(title);
        // The margins are already part of the painted area; the writer's own would shift it a
        // second time.
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        std::vector<PageLayout> layouts;
        for (const Document& page : pages) layouts.push_back(layoutPage(page));
        if (!layouts.empty()) writer.setPageSize(pageSizeOf(layouts.front().page));
        QPainter painter(&writer);
        for (size_t i = 0; i < pages.size(); ++i) {
            if (i > 0) {
                // A new size applies from the next page on, so it must be set before newPage.
                writer.setPageSize(pageSizeOf(layouts[i].page));
                writer.newPage();
            }
            paintPage(pages[i], layouts[i], painter, writer.logicalDpiX(), writer.logicalDpiY());
        }
    }
    return bytes;
}

QImage toImage(const Document& document, qreal dpi) {
    const int dotsPerMeter = qRound(dpi / 0.0254);
    const PageLayout layout = layoutPage(document);
    // Rounded up to whole dots: A4 at 150 dpi is 1240.17 by 1753.94, which gives 1241 by 1754.
    QImage picture(qCeil(layout.page.width() * dpi / 72), qCeil(layout.page.height() * dpi / 72),
                   QImage::Format_RGB32);
    picture.setDotsPerMeterX(dotsPerMeter);
    picture.setDotsPerMeterY(dotsPerMeter);
    // A new QImage starts with undefined pixels.
    picture.fill(Qt::white);
    QPainter painter(&picture);
    paintPage(document, layout, painter, dpi, dpi);
    return picture;
}

bool paintOn(const Document& document, QPagedPaintDevice& device, PaintTrace* trace) {
    const std::vector<Document> pages = pagesOf(document);
    const PageLayout first = layoutPage(pages.front());
    // The paper is set once, from the first page; later pages are laid out one by one but do not
    // change it.
    device.setPageSize(pageSizeOf(first.page));
    device.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter;
    if (!painter.begin(&device)) return false;
    for (size_t i = 0; i < pages.size(); ++i) {
        // False can also come after earlier pages have been painted.
        if (i > 0 && !device.newPage()) return false;
        paintPage(pages[i], i == 0 ? first : layoutPage(pages[i]), painter, device.logicalDpiX(),
                  device.logicalDpiY(), trace);
    }
    return painter.end();
}

}  // namespace bk::pdf
