#include "platform/pdf/document.h"

#include <QBuffer>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <cmath>

#include "platform/pdf/resources.h"

namespace bk::pdf {

namespace {

// PDF pages are written at this resolution: positions to 1/1200 inch.
constexpr int kPdfResolution = 1200;

QString familyOf(const Document& document) {
    return document.fontFamily.isEmpty() ? documentFontFamily() : document.fontFamily;
}

qreal unitsPerPoint(const QPaintDevice& device) { return device.logicalDpiY() / 72.0; }

qreal contentWidth(const PageFormat& page) { return page.width - page.margins.left - page.margins.right; }

// The content's height in points at `zoom`.
qreal contentHeight(const Document& document, const QPaintDevice& device, qreal zoom) {
    const Context ctx(&device, familyOf(document), zoom);
    const qreal base = unitsPerPoint(device);
    return document.content->measure(ctx, contentWidth(document.page) * base).height() / base;
}

QPageSize pageSizeOf(const QSizeF& points) {
    if (std::abs(points.width() - kA4Width) < 0.5 && std::abs(points.height() - kA4Height) < 0.5)
        return QPageSize(QPageSize::A4);
    return QPageSize(QSizeF(points.width() * 25.4 / 72, points.height() * 25.4 / 72), QPageSize::Millimeter,
                     QString(), QPageSize::ExactMatch);
}

void paintPage(const Document& document, const PageLayout& layout, QPainter& painter, const QPaintDevice& device) {
    const qreal base = unitsPerPoint(device);
    const Insets& m = document.page.margins;
    const QRectF area(m.left * base, m.top * base, contentWidth(document.page) * base,
                      (layout.page.height() - m.top - m.bottom) * base);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    if (!layout.fits) painter.setClipRect(area);
    const Context ctx(&device, familyOf(document), layout.zoom);
    document.content->paint(ctx, painter, area);
}

}  // namespace

PageLayout layoutPage(const Document& document, const QPaintDevice& device) {
    const PageFormat& page = document.page;
    const qreal vertical = page.margins.top + page.margins.bottom;
    qreal height = contentHeight(document, device, 1);
    if (!page.height) return {QSizeF(page.width, height + vertical), 1, true};

    PageLayout layout{QSizeF(page.width, *page.height), 1, true};
    const qreal available = *page.height - vertical;
    if (height <= available) return layout;
    // Narrower text wraps less once shrunk, so the fitting zoom is found in a
    // few steps rather than by one division.
    qreal zoom = 1;
    for (int step = 0; step < 4 && height > available && zoom > document.minZoom; ++step) {
        zoom = std::max(document.minZoom, zoom * available / height * 0.995);
        height = contentHeight(document, device, zoom);
    }
    layout.zoom = zoom;
    layout.fits = height <= available;
    return layout;
}

bool fitsPage(const Document& document) {
    QImage reference(1, 1, QImage::Format_RGB32);
    const int dotsPerMeter = qRound(kPdfResolution / 0.0254);
    reference.setDotsPerMeterX(dotsPerMeter);
    reference.setDotsPerMeterY(dotsPerMeter);
    return layoutPage(document, reference).fits;
}

QByteArray toPdf(const Document& document, const QString& title) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setResolution(kPdfResolution);
        writer.setCreator(QStringLiteral("Brenca Korvat"));
        if (!title.isEmpty()) writer.setTitle(title);
        const PageLayout layout = layoutPage(document, writer);
        writer.setPageSize(pageSizeOf(layout.page));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter painter(&writer);
        paintPage(document, layout, painter, writer);
    }
    return bytes;
}

QImage toImage(const Document& document, qreal dpi) {
    const int dotsPerMeter = qRound(dpi / 0.0254);
    QImage reference(1, 1, QImage::Format_RGB32);
    reference.setDotsPerMeterX(dotsPerMeter);
    reference.setDotsPerMeterY(dotsPerMeter);
    const PageLayout layout = layoutPage(document, reference);
    QImage picture(qCeil(layout.page.width() * dpi / 72), qCeil(layout.page.height() * dpi / 72),
                   QImage::Format_RGB32);
    picture.setDotsPerMeterX(dotsPerMeter);
    picture.setDotsPerMeterY(dotsPerMeter);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    paintPage(document, layout, painter, picture);
    return picture;
}

bool print(const Document& document, QPrinter& printer) {
    const PageLayout layout = layoutPage(document, printer);
    printer.setFullPage(true);
    printer.setPageSize(pageSizeOf(layout.page));
    printer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter;
    if (!painter.begin(&printer)) return false;
    paintPage(document, layout, painter, printer);
    return painter.end();
}

}  // namespace bk::pdf
