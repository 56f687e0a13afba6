#include "platform/pdf/flow.h"

#include <QBuffer>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <algorithm>
#include <cmath>
#include <numeric>

#include "platform/pdf/resources.h"

namespace bk::pdf {

namespace {

constexpr int kPdfResolution = 1200;
constexpr qreal kUnbounded = 1e9;

// What one page holds: whole blocks and slices of tables, at their offset
// below the header (device units).
struct Placement {
    size_t block = 0;
    size_t firstRow = 0, endRow = 0;  // table rows [firstRow, endRow)
    qreal y = 0;
    qreal height = 0;
};

struct TableMetrics {
    std::vector<qreal> widths;
    std::vector<qreal> heights;
};

struct Paged {
    qreal base = 1;  // layout units per point
    QRectF area;     // the page inside its margins
    qreal headerHeight = 0;
    std::vector<std::vector<Placement>> pages;
    std::vector<TableMetrics> tables;  // by block index; empty for whole blocks
};

qreal pageHeightOf(const PageFormat& page) { return page.height.value_or(kA4Height); }

QString familyOf(const FlowDocument& document) {
    return document.fontFamily.isEmpty() ? documentFontFamily() : document.fontFamily;
}

TableMetrics measureTable(const Context& ctx, const TableSpec& spec, qreal width) {
    size_t columns = 0;
    for (const Nodes& r : spec.rows) columns = std::max(columns, r.size());
    // Each cell's own size first: a cell that fits its column keeps that
    // height, so only the wider ones are measured again.
    std::vector<std::vector<QSizeF>> natural(spec.rows.size());
    TableMetrics m;
    m.widths.assign(columns, 0);
    for (size_t r = 0; r < spec.rows.size(); ++r) {
        const Nodes& cells = spec.rows[r];
        natural[r].resize(cells.size());
        for (size_t c = 0; c < cells.size(); ++c) {
            if (!cells[c]) continue;
            natural[r][c] = cells[c]->measure(ctx, kUnbounded);
            m.widths[c] = std::max(m.widths[c], natural[r][c].width());
        }
    }
    const qreal total = std::accumulate(m.widths.begin(), m.widths.end(), qreal(0));
    if (total <= 0) {
        std::fill(m.widths.begin(), m.widths.end(), columns ? width / columns : 0);
    } else {
        for (qreal& w : m.widths) w = w * width / total;
    }
    m.heights.reserve(spec.rows.size());
    for (size_t r = 0; r < spec.rows.size(); ++r) {
        const Nodes& cells = spec.rows[r];
        qreal height = 0;
        for (size_t c = 0; c < cells.size(); ++c) {
            if (!cells[c]) continue;
            const QSizeF& own = natural[r][c];
            height = std::max(height, own.width() <= m.widths[c] ? own.height()
                                                                 : cells[c]->measure(ctx, m.widths[c]).height());
        }
        m.heights.push_back(height);
    }
    return m;
}

Paged paginate(const FlowDocument& document, const Context& ctx) {
    Paged p;
    const PageFormat& page = document.page;
    p.base = ctx.px(1);
    const Insets& m = page.margins;
    p.area = QRectF(m.left * p.base, m.top * p.base, (page.width - m.left - m.right) * p.base,
                    (pageHeightOf(page) - m.top - m.bottom) * p.base);
    const qreal width = p.area.width();
    if (document.header) p.headerHeight = document.header->measure(ctx, width).height();
    const qreal room = std::max<qreal>(p.area.height() - p.headerHeight, 1);

    p.pages.emplace_back();
    p.tables.resize(document.body.size());
    qreal y = 0;
    auto newPage = [&] {
        p.pages.emplace_back();
        y = 0;
    };
    for (size_t b = 0; b < document.body.size(); ++b) {
        const FlowBlock& block = document.body[b];
        if (block.node) {
            const qreal height = block.node->measure(ctx, width).height();
            if (y > 0 && y + height > room) newPage();
            p.pages.back().push_back({b, 0, 0, y, height});
            y += height;
            continue;
        }
        if (!block.table || block.table->rows.empty()) continue;
        p.tables[b] = measureTable(ctx, *block.table, width);
        const std::vector<qreal>& heights = p.tables[b].heights;
        size_t first = 0;
        qreal sliceHeight = 0;
        for (size_t r = 0; r < heights.size(); ++r) {
            if (y + sliceHeight + heights[r] > room && (y > 0 || r > first)) {
                if (r > first) p.pages.back().push_back({b, first, r, y, sliceHeight});
                newPage();
                first = r;
                sliceHeight = 0;
            }
            sliceHeight += heights[r];
        }
        p.pages.back().push_back({b, first, heights.size(), y, sliceHeight});
        y += sliceHeight;
    }
    return p;
}

void paintTableSlice(const Context& ctx, QPainter& painter, const TableSpec& spec, const TableMetrics& m,
                     const Placement& slice, const QRectF& box) {
    std::vector<qreal> rowTops;
    qreal y = box.top();
    for (size_t r = slice.firstRow; r < slice.endRow; ++r) {
        const Nodes& cells = spec.rows[r];
        const qreal height = m.heights[r];
        rowTops.push_back(y);
        if (r < spec.rowFills.size() && spec.rowFills[r].isValid())
            painter.fillRect(QRectF(box.left(), y, box.width(), height), spec.rowFills[r]);
        qreal x = box.left();
        for (size_t c = 0; c < cells.size(); ++c) {
            if (cells[c]) cells[c]->paint(ctx, painter, QRectF(x, y, m.widths[c], height));
            x += m.widths[c];
        }
        y += height;
    }
    if (spec.lineWidth <= 0 || rowTops.empty()) return;
    QPen pen(spec.lineColor, ctx.px(spec.lineWidth));
    pen.setCapStyle(Qt::SquareCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const QRectF outline(box.left(), box.top(), box.width(), y - box.top());
    painter.drawRect(outline);
    for (size_t r = 1; r < rowTops.size(); ++r)
        painter.drawLine(QPointF(outline.left(), rowTops[r]), QPointF(outline.right(), rowTops[r]));
    qreal x = box.left();
    for (size_t c = 0; c + 1 < m.widths.size(); ++c) {
        x += m.widths[c];
        painter.drawLine(QPointF(x, outline.top()), QPointF(x, outline.bottom()));
    }
}

void paintPage(const FlowDocument& document, const Paged& p, size_t index, const Context& ctx, QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    if (document.header)
        document.header->paint(ctx, painter, QRectF(p.area.left(), p.area.top(), p.area.width(), p.headerHeight));
    const qreal top = p.area.top() + p.headerHeight;
    for (const Placement& placed : p.pages[index]) {
        const QRectF box(p.area.left(), top + placed.y, p.area.width(), placed.height);
        const FlowBlock& block = document.body[placed.block];
        if (block.node)
            block.node->paint(ctx, painter, box);
        else
            paintTableSlice(ctx, painter, *block.table, p.tables[placed.block], placed, box);
    }
}

QPageSize pageSizeOf(const PageFormat& page) {
    const qreal height = pageHeightOf(page);
    if (std::abs(page.width - kA4Width) < 0.5 && std::abs(height - kA4Height) < 0.5) return QPageSize(QPageSize::A4);
    return QPageSize(QSizeF(page.width * 25.4 / 72, height * 25.4 / 72), QPageSize::Millimeter, QString(),
                     QPageSize::ExactMatch);
}

}  // namespace

namespace {

// Every page on the device, one after the other; false when it cannot be
// painted on.
bool paintAll(const FlowDocument& document, QPagedPaintDevice& device) {
    const Context ctx(familyOf(document));
    const Paged paged = paginate(document, ctx);
    QPainter painter;
    if (!painter.begin(&device)) return false;
    for (size_t i = 0; i < paged.pages.size(); ++i) {
        if (i > 0) device.newPage();
        // Painted in layout units, scaled to the device's dots.
        painter.save();
        painter.scale(device.logicalDpiX() / 72.0 / kUnitsPerPoint, device.logicalDpiY() / 72.0 / kUnitsPerPoint);
        paintPage(document, paged, i, ctx, painter);
        painter.restore();
    }
    return painter.end();
}

}  // namespace

QByteArray toPdf(const FlowDocument& document, const QString& title) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setResolution(kPdfResolution);
        writer.setCreator(QStringLiteral("Brenca Korvat"));
        if (!title.isEmpty()) writer.setTitle(title);
        writer.setPageSize(pageSizeOf(document.page));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        paintAll(document, writer);
    }
    return bytes;
}

bool print(const FlowDocument& document, QPrinter& printer) {
    printer.setFullPage(true);
    printer.setPageSize(pageSizeOf(document.page));
    printer.setPageMargins(QMarginsF(0, 0, 0, 0));
    return paintAll(document, printer);
}

}  // namespace bk::pdf
