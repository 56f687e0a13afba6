/*
 * Flows a body of blocks over as many pages as it needs, with the header repeated on each. Blocks
 * go one at a time into the pager, which measures them and places whole blocks or runs of table
 * rows. When a page is full the pager calls back into paintAll, which paints it at once, so
 * painting happens while the body is still being fed. Only finish brings out the last page. Placed
 * blocks are held until their page is painted, so a streamed body need not be in memory as a
 * whole.
 */
#include "platform/pdf/flow.h"

#include <QBuffer>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPagedPaintDevice>
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <numeric>

#include "platform/pdf/resources.h"

namespace bk::pdf {

namespace {

constexpr int kPdfResolution = 1200;
// Offered as the width when a cell is measured for its own size, so that the column does not limit
// it.
constexpr qreal kUnbounded = 1e9;

// Widths per column and heights per row of the whole table. Slices on different pages share them,
// which keeps the columns aligned from page to page.
struct TableMetrics {
    std::vector<qreal> widths;
    std::vector<qreal> heights;
};

// A block with what painting it needs, kept until its last page is painted.
struct HeldBlock {
    std::optional<FlowBlock> owned;  // a streamed block lives here
    // Points into `owned` or into the caller's document. In the first case a copy or move of this
    // struct would leave it pointing at the old place, so held blocks stay behind a shared_ptr.
    const FlowBlock* block = nullptr;
    TableMetrics table;  // empty for whole blocks
};

// What one page holds: whole blocks and slices of tables, at their offset
// below the header (device units).
struct Placement {
    // Slices of one table share its block; the last one released frees it.
    std::shared_ptr<const HeldBlock> held;
    size_t firstRow = 0, endRow = 0;  // table rows [firstRow, endRow)
    qreal y = 0;
    qreal height = 0;
};
using Page = std::vector<Placement>;

// Flowed pages need a fixed height to break at, so a format without one gets that of A4.
qreal pageHeightOf(const PageFormat& page) { return page.height.value_or(kA4Height); }

QString familyOr(const QString& family) { return family.isEmpty() ? documentFontFamily() : family; }

// Rows may differ in length and cells may be null: the longest row sets the number of columns, and
// a null cell adds neither width nor height.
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
    // Without any natural width the columns share the space equally; the check on columns avoids a
    // division by zero.
    if (total <= 0) {
        std::fill(m.widths.begin(), m.widths.end(), columns ? width / columns : 0);
    } else {
        // Scaled in proportion so the table fills the width exactly: columns of 100 and 300 become
        // 50 and 150 in a width of 200, or 200 and 600 in 800.
        for (qreal& w : m.widths) w = w * width / total;
    }
    m.heights.reserve(spec.rows.size());
    for (size_t r = 0; r < spec.rows.size(); ++r) {
        const Nodes& cells = spec.rows[r];
        qreal height = 0;
        for (size_t c = 0; c < cells.size(); ++c) {
            if (!cells[c]) continue;
            const QSizeF& own = natural[r][c];
            // In the 150 column a cell 300 wide is measured again, as wrapping may make it taller;
            // one 120 wide keeps its first height.
            height = std::max(height, own.width() <= m.widths[c] ? own.height()
                                                                 : cells[c]->measure(ctx, m.widths[c]).height());
        }
        m.heights.push_back(height);
    }
    return m;
}

// Places the blocks on pages in the order they come and hands each page over
// as soon as nothing more goes on it, so its blocks can go.
class Pager {
public:
    using PageDone = std::function<void(const Pager&, const Page&)>;

    // The context is kept by reference and must outlive the pager.
    Pager(const PageFormat& page, const NodePtr& header, const Context& ctx, PageDone done)
        : ctx_(ctx), done_(std::move(done)) {
        const qreal base = ctx.px(1);
        const Insets& m = page.margins;
        area_ = QRectF(m.left * base, m.top * base, (page.width - m.left - m.right) * base,
                       (pageHeightOf(page) - m.top - m.bottom) * base);
        if (header) headerHeight_ = header->measure(ctx, area_.width()).height();
        // What is left below the header, kept at 1 or more even when the header fills the page.
        room_ = std::max<qreal>(area_.height() - headerHeight_, 1);
    }

    const QRectF& area() const { return area_; }
    qreal headerHeight() const { return headerHeight_; }

    // Appends one block, starting pages as needed. The table's metrics are stored in the held
    // block because painting needs them later, perhaps on several pages.
    void add(std::shared_ptr<HeldBlock> held) {
        const FlowBlock& block = *held->block;
        const qreal width = area_.width();
        if (block.node) {
            const qreal height = block.node->measure(ctx_, width).height();
            // A whole block is not split. With room for 700 and 600 used, one of 150 moves to a
            // new page; one taller than a page is placed at the top of an empty page and runs
            // over.
            if (y_ > 0 && y_ + height > room_) newPage();
            page_.push_back({std::move(held), 0, 0, y_, height});
            y_ += height;
            return;
        }
        if (!block.table || block.table->rows.empty()) return;
        held->table = measureTable(ctx_, *block.table, width);
        const std::vector<qreal>& heights = held->table.heights;
        size_t first = 0;
        qreal sliceHeight = 0;
        for (size_t r = 0; r < heights.size(); ++r) {
            // Breaks fall between rows. With room 100, y_ at 70 and three rows of 20, the second
            // would reach 110: row 0 stays at 70, and rows 1 and 2 open the next page with a slice
            // of 40. The last condition lets a row taller than the page go on an empty one instead
            // of leaving blank pages before it.
            if (y_ + sliceHeight + heights[r] > room_ && (y_ > 0 || r > first)) {
                if (r > first) page_.push_back({held, first, r, y_, sliceHeight});
                newPage();
                first = r;
                sliceHeight = 0;
            }
            sliceHeight += heights[r];
        }
        // `heights` stays valid after the move, since it belongs to the held block and the new
        // placement now owns that.
        page_.push_back({std::move(held), first, heights.size(), y_, sliceHeight});
        y_ += sliceHeight;
    }

    // The last page, also when the body is empty.
    void finish() { done_(*this, page_); }

private:
    void newPage() {
        // The page must be handed over before it is cleared: clearing drops its blocks, and a
        // streamed block goes with its last reference.
        done_(*this, page_);
        page_.clear();
        y_ = 0;
    }

    const Context& ctx_;
    PageDone done_;
    QRectF area_;  // the page inside its margins
    qreal headerHeight_ = 0;
    qreal room_ = 1;
    Page page_;
    qreal y_ = 0;
};

void paintTableSlice(const Context& ctx, QPainter& painter, const TableSpec& spec, const TableMetrics& m,
                     const Placement& slice, const QRectF& box) {
    std::vector<qreal> rowTops;
    qreal y = box.top();
    for (size_t r = slice.firstRow; r < slice.endRow; ++r) {
        const Nodes& cells = spec.rows[r];
        const qreal height = m.heights[r];
        rowTops.push_back(y);
        // rowFills may be shorter than the rows; a row without a valid colour gets no fill. Fills
        // come before the cells and lines, which would otherwise be covered.
        if (r < spec.rowFills.size() && spec.rowFills[r].isValid())
            painter.fillRect(QRectF(box.left(), y, box.width(), height), spec.rowFills[r]);
        qreal x = box.left();
        for (size_t c = 0; c < cells.size(); ++c) {
            if (cells[c]) cells[c]->paint(ctx, painter, QRectF(x, y, m.widths[c], height));
            x += m.widths[c];
        }
        y += height;
    }
    // Each slice gets a closed outline, so a table cut by a page break has a border on both sides
    // of the cut.
    if (spec.lineWidth <= 0 || rowTops.empty()) return;
    QPen pen(spec.lineColor, ctx.px(spec.lineWidth));
    pen.setCapStyle(Qt::SquareCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const QRectF outline(box.left(), box.top(), box.width(), y - box.top());
    painter.drawRect(outline);
    // Starts at 1 because the outline already draws the top edge; the column loop below leaves out
    // the last right edge for the same reason.
    for (size_t r = 1; r < rowTops.size(); ++r)
        painter.drawLine(QPointF(outline.left(), rowTops[r]), QPointF(outline.right(), rowTops[r]));
    qreal x = box.left();
    for (size_t c = 0; c + 1 < m.widths.size(); ++c) {
        x += m.widths[c];
        painter.drawLine(QPointF(x, outline.top()), QPointF(x, outline.bottom()));
    }
}

void paintPage(const NodePtr& header, const Pager& pager, const Page& page, const Context& ctx, QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF& area = pager.area();
    if (header) header->paint(ctx, painter, QRectF(area.left(), area.top(), area.width(), pager.headerHeight()));
    // Placements count from below the header, so its height is added here.
    const qreal top = area.top() + pager.headerHeight();
    for (const Placement& placed : page) {
        const QRectF box(area.left(), top + placed.y, area.width(), placed.height);
        // The pager places only blocks with a node or a table that has rows, so a block without a
        // node has a table to read.
        const FlowBlock& block = *placed.held->block;
        if (block.node)
            block.node->paint(ctx, painter, box);
        else
            paintTableSlice(ctx, painter, *block.table, placed.held->table, placed, box);
    }
}

QPageSize pageSizeOf(const PageFormat& page) {
    const qreal height = pageHeightOf(page);
    if (std::abs(page.width - kA4Width) < 0.5 && std::abs(height - kA4Height) < 0.5) return QPageSize(QPageSize::A4);
    return QPageSize(QSizeF(page.width * 25.4 / 72, height * 25.4 / 72), QPageSize::Millimeter, QString(),
                     QPageSize::ExactMatch);
}

// Every page on the device, one after the other, each painted as soon as it
// is full; `feed` hands the body's blocks to the pager. False when the
// device cannot be painted on.
bool paintAll(const PageFormat& format, const NodePtr& header, const QString& fontFamily,
              const std::function<void(Pager&)>& feed, QPagedPaintDevice& device) {
    const Context ctx(familyOr(fontFamily));
    QPainter painter;
    if (!painter.begin(&device)) return false;
    bool first = true;
    Pager pager(format, header, ctx, [&](const Pager& placed, const Page& page) {
        // The painter's begin has already opened the first page.
        if (!first) device.newPage();
        first = false;
        // Painted in layout units, scaled to the device's dots.
        painter.save();
        // Measuring and page breaks use layout units alone, so they do not depend on the device's
        // resolution; only this scale does.
        painter.scale(device.logicalDpiX() / 72.0 / kUnitsPerPoint, device.logicalDpiY() / 72.0 / kUnitsPerPoint);
        paintPage(header, placed, page, ctx, painter);
        painter.restore();
    });
    // Full pages are painted during this call, so the painter must already be active.
    feed(pager);
    pager.finish();
    return painter.end();
}

void feedDocument(const FlowDocument& document, Pager& pager) {
    for (const FlowBlock& block : document.body) {
        auto held = std::make_shared<HeldBlock>();
        // No copy is made: the document must stay alive and unchanged until painting ends.
        held->block = &block;
        pager.add(std::move(held));
    }
}

template <class Paint>
QByteArray pdfBytes(const PageFormat& page, const QString& title, Paint paint) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setResolution(kPdfResolution);
        writer.setCreator(QStringLiteral("Brenca Korvat"));
        if (!title.isEmpty()) writer.setTitle(title);
        writer.setPageSize(pageSizeOf(page));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        paint(writer);
    }
    return bytes;
}

}  // namespace

QByteArray toPdf(const FlowDocument& document, const QString& title) {
    return pdfBytes(document.page, title, [&](QPdfWriter& writer) {
        paintAll(document.page, document.header, document.fontFamily,
                 [&](Pager& pager) { feedDocument(document, pager); }, writer);
    });
}

QByteArray toPdf(FlowStream document, const QString& title) {
    return pdfBytes(document.page, title, [&](QPdfWriter& writer) {
        paintAll(document.page, document.header, document.fontFamily,
                 [&](Pager& pager) {
                     if (!document.next) return;
                     // Blocks are drawn one by one until `next` gives none, and pages are painted
                     // in between.
                     while (std::optional<FlowBlock> block = document.next()) {
                         auto held = std::make_shared<HeldBlock>();
                         held->owned = std::move(*block);
                         // Taken only after the block has moved into its final place; a pointer to
                         // the loop variable would dangle after this round.
                         held->block = &*held->owned;
                         pager.add(std::move(held));
                     }
                 },
                 writer);
    });
}

bool paintOn(const FlowDocument& document, QPagedPaintDevice& device) {
    // Paper and margins are set before paintAll begins the painter, and hold for all pages, as
    // they share one format.
    device.setPageSize(pageSizeOf(document.page));
    device.setPageMargins(QMarginsF(0, 0, 0, 0));
    return paintAll(document.page, document.header, document.fontFamily,
                    [&](Pager& pager) { feedDocument(document, pager); }, device);
}

}  // namespace bk::pdf
