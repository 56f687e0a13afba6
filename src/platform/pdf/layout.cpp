/*
 * Turns a tree of nodes into a painted page in two steps: measure() gives the size a node wants
 * within a width, then paint() draws it into the box its parent chose. Containers keep no sizes
 * between the two; their paint asks the children again at the box width, so measure and paint must
 * follow the same arithmetic or content leaves its place. Laying out text is what makes this
 * costly, so text nodes remember recent results behind a mutex. Context supplies fonts, unit
 * conversion and an optional trace, in which boxes open frames and text lines record the frame
 * around them. The functions at the end build the nodes.
 */
#include "platform/pdf/layout.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QTextLayout>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <mutex>
#include <numeric>
#include <optional>

namespace bk::pdf {

namespace {

// Room for "as wide as it likes": some 35 metres, well inside the range of the
// fixed-point widths text layout works in.
constexpr qreal kUnbounded = 1e7;

// Gives the distance from the left or top edge at which content starts when `free` units are left
// over: with 30 free, start gives 0, center 15 and end 30. Rows use it vertically, the other
// callers horizontally.
qreal alignedOffset(Align align, qreal free) {
    switch (align) {
        case Align::start: return 0;
        case Align::center: return free / 2;
        case Align::end: return free;
    }
    return 0;
}

// The lines of a text at a width. Line feeds become forced breaks; a word
// wider than the width alone breaks inside it, so nothing leaves its box.
class TextLines {
public:
    // Breaks the whole text at once and stacks the lines from y = 0, leaving the widest line and
    // the total height for size(). A negative width counts as 0, and one above kUnbounded is cut
    // to it.
    TextLines(const QString& content, const QFont& font, qreal width) : layout_(content, font) {
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        // Design metrics keep glyph advances independent of the device resolution, so that lines
        // break at the same words on a screen and on paper.
        option.setUseDesignMetrics(true);
        layout_.setTextOption(option);
        // Widths are compared in 1/64 of a unit: a box given exactly the
        // width measured must not lose a word to rounding.
        const qreal lineWidth = std::clamp<qreal>(width, 0, kUnbounded) + 1.0 / 32;
        layout_.beginLayout();
        qreal y = 0;
        while (true) {
            QTextLine line = layout_.createLine();
            if (!line.isValid()) break;
            // The width has to be set first: it decides where the line ends, and the height and
            // natural width read below belong to the line so broken.
            line.setLineWidth(lineWidth);
            line.setPosition(QPointF(0, y));
            y += line.height();
            width_ = std::max(width_, line.naturalTextWidth());
        }
        layout_.endLayout();
        height_ = y;
        // A layout without lines still takes the height of one line of the font, so the text does
        // not collapse to nothing.
        if (layout_.lineCount() == 0) height_ = QFontMetricsF(font).height();
    }

    QSizeF size() const { return {width_, height_}; }
    // Not const, because painting moves the lines to their aligned positions after the breaks are
    // settled.
    QTextLayout& layout() { return layout_; }

private:
    QTextLayout layout_;
    qreal width_ = 0, height_ = 0;
};

// QTextLayout breaks a line at U+2028 but not at a plain line feed. One character replaces one, so
// positions within the text stay the same.
QString withLineBreaks(QString content) {
    content.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return content;
}

// Text in one style. The content never changes after construction, so results remembered in the
// mutable members stay valid for a given font family, pixel size and width; bold and italic are
// left out of the comparison because they are fixed per node.
class TextNode : public Node {
public:
    TextNode(const QString& content, TextStyle style, Align align)
        : content_(withLineBreaks(content)), style_(std::move(style)), align_(align) {}

    QSizeF measure(const Context& ctx, qreal maxWidth) const override {
        const QFont font = ctx.font(style_);
        const Measured key{font.family(), font.pixelSize(), maxWidth, {}};
        {
            // The lock covers the lookup only and is taken again to store the result, so other
            // threads do not wait while this one lays out text. Two threads may then measure the
            // same width and store two equal entries, which does no harm.
            std::lock_guard lock(mutex_);
            for (const Measured& m : measured_)
                if (m.pixelSize == key.pixelSize && m.width == key.width && m.family == key.family) return m.size;
        }
        TextLines lines(content_, font, maxWidth);
        const QSizeF natural = lines.size();
        // The breaking tolerance lets a line be up to 1/32 wider than asked, so the width is
        // capped: at a maximum of 100, a line of 100.02 is reported as 100 and parents never add
        // up more than they offered.
        const QSizeF size(std::min(natural.width(), maxWidth), natural.height());
        std::lock_guard lock(mutex_);
        // The oldest entry makes room for the new one; a lookup does not renew an entry's place.
        if (measured_.size() >= kRemembered) measured_.erase(measured_.begin());
        measured_.push_back({key.family, key.pixelSize, key.width, size});
        // A text on one line keeps its shaped glyphs: it is the same line in
        // any box at least that wide, so the paint need not shape it again.
        if (lines.layout().lineCount() == 1 &&
            (!oneLine_ || oneLine_->pixelSize != key.pixelSize || oneLine_->family != key.family)) {
            // The glyph runs are taken with the line at (0, 0), so painting only has to add the
            // box corner and the alignment offset. They are replaced only when the family or pixel
            // size changes, since another width gives the same single line.
            const QTextLine line = lines.layout().lineAt(0);
            oneLine_ = OneLine{key.family, key.pixelSize, line.naturalTextWidth(), line.height(), line.glyphRuns()};
        }
        return size;
    }

    // The very lines measured at this width, each placed by `align`.
    void paint(const Context& ctx, QPainter& painter, const QRectF& box) const override {
        // The usual short text ends here. Text of several lines, text not measured before, or a
        // font size other than the one kept goes through the full layout below.
        if (paintOneLine(ctx, painter, box)) return;
        TextLines lines(content_, ctx.font(style_), box.width());
        QTextLayout& layout = lines.layout();
        for (int i = 0; i < layout.lineCount(); ++i) {
            QTextLine line = layout.lineAt(i);
            // Each line is aligned on its own natural width, so centred lines of different lengths
            // get different offsets. Only x changes; y stays as stacked when the lines were
            // broken.
            const qreal x = alignedOffset(align_, box.width() - line.naturalTextWidth());
            line.setPosition(QPointF(x, line.position().y()));
            traceLine(ctx, box, x, line.position().y(), line.naturalTextWidth(), line.height(),
                      content_.mid(line.textStart(), line.textLength()));
        }
        painter.save();
        painter.setPen(style_.color);
        layout.draw(&painter, box.topLeft());
        painter.restore();
    }

private:
    // Tables and columns ask a text for its size at the same few widths
    // again and again; laying out text is the costly part of a page.
    struct Measured {
        QString family;
        int pixelSize;
        qreal width;
        QSizeF size;
    };
    // Small enough for a linear search. A table cell, for example, is asked at kUnbounded for its
    // natural width and then at its column width, so both answers stay at hand.
    static constexpr size_t kRemembered = 4;

    struct OneLine {
        QString family;
        int pixelSize;
        qreal width;
        qreal height;
        QList<QGlyphRun> runs;
    };

    // Draws the kept glyphs and returns true, or returns false without having drawn anything, so
    // that the caller can lay the text out afresh.
    bool paintOneLine(const Context& ctx, QPainter& painter, const QRectF& box) const {
        std::optional<OneLine> one;
        {
            // Works on a copy, because a measure on another thread may replace the kept line while
            // this one is painting.
            std::lock_guard lock(mutex_);
            one = oneLine_;
        }
        if (!one) return false;
        const QFont font = ctx.font(style_);
        // The same tolerance the line breaking allows.
        if (one->pixelSize != font.pixelSize() || one->family != font.family() ||
            one->width > std::clamp<qreal>(box.width(), 0, kUnbounded) + 1.0 / 32)
            return false;
        // Within the tolerance the free width can be slightly negative; the line then starts a
        // fraction of a unit before the box when centred or aligned to the end.
        const qreal x = alignedOffset(align_, box.width() - one->width);
        traceLine(ctx, box, x, 0, one->width, one->height, content_);
        painter.save();
        painter.setPen(style_.color);
        for (const QGlyphRun& run : one->runs) painter.drawGlyphRun(box.topLeft() + QPointF(x, 0), run);
        painter.restore();
        return true;
    }

    // Records a painted line for the trace: its trimmed text, its rectangle converted from layout
    // units to points, its colour, and the index of the innermost open frame, or -1 when no drawn
    // box surrounds it. Does nothing without a trace.
    void traceLine(const Context& ctx, const QRectF& box, qreal x, qreal y, qreal width, qreal height,
                   const QString& text) const {
        PaintTrace* trace = ctx.trace();
        if (!trace) return;
        const QRectF rect(box.left() + x, box.top() + y, width, height);
        trace->lines.push_back({text.trimmed(),
                                QRectF(rect.topLeft() / kUnitsPerPoint, rect.size() / kUnitsPerPoint),
                                style_.color, trace->open.empty() ? -1 : trace->open.back()});
    }

    QString content_;
    TextStyle style_;
    Align align_;
    mutable std::mutex mutex_;
    mutable std::vector<Measured> measured_;
    mutable std::optional<OneLine> oneLine_;
};

// Empty room of a fixed size. It measures the same both ways, so one node serves as a horizontal
// gap in a row and a vertical one in a column.
class GapNode : public Node {
public:
    explicit GapNode(qreal points) : points_(points) {}
    QSizeF measure(const Context& ctx, qreal) const override { return {ctx.px(points_), ctx.px(points_)}; }
    void paint(const Context&, QPainter&, const QRectF&) const override {}

private:
    qreal points_;
};

// Has no size of its own and draws nothing; it takes room only through flex(), as a share of the
// spare width in a row or of the spare height in a column.
class FlexNode : public Node {
public:
    explicit FlexNode(int flex) : flex_(flex) {}
    QSizeF measure(const Context&, qreal) const override { return {0, 0}; }
    void paint(const Context&, QPainter&, const QRectF&) const override {}
    int flex() const override { return flex_; }

private:
    int flex_;
};

// Gives a child a flex share without changing what it measures. The child is painted into the
// whole box, so it has to place itself within the extra room.
class ExpandedNode : public Node {
public:
    ExpandedNode(NodePtr child, int flex) : child_(std::move(child)), flex_(flex) {}
    QSizeF measure(const Context& ctx, qreal maxWidth) const override { return child_->measure(ctx, maxWidth); }
    void paint(const Context& ctx, QPainter& painter, const QRectF& box) const override {
        child_->paint(ctx, painter, box);
    }
    bool fillsWidth() const override { return true; }
    int flex() const override { return flex_; }

private:
    NodePtr child_;
    int flex_;
};

class ColumnNode : public Node {
public:
    ColumnNode(Nodes children, Align cross) : children_(std::move(children)), cross_(cross) {
        // Settled once, as the children do not change later. Each one is dereferenced, so none may
        // be null, unlike the cells of a table.
        fills_ = std::any_of(children_.begin(), children_.end(), [](const NodePtr& c) { return c->fillsWidth(); });
    }

    QSizeF measure(const Context& ctx, qreal maxWidth) const override {
        qreal width = 0, height = 0;
        for (const NodePtr& child : children_) {
            const QSizeF size = child->measure(ctx, maxWidth);
            width = std::max(width, size.width());
            height += size.height();
        }
        // One child that fills the width makes the column claim all that is offered; otherwise it
        // is as wide as its widest child.
        return {fills_ ? maxWidth : std::min(width, maxWidth), height};
    }

    void paint(const Context& ctx, QPainter& painter, const QRectF& box) const override {
        std::vector<QSizeF> sizes;
        sizes.reserve(children_.size());
        qreal used = 0;
        int flexTotal = 0;
        for (const NodePtr& child : children_) {
            sizes.push_back(child->measure(ctx, box.width()));
            used += sizes.back().height();
            flexTotal += child->flex();
        }
        // Spare height goes to flexible children on top of their own height. In a box 200 high
        // with children of 40 and 60 and two flex spaces of 1 and 3, 100 is left, so the spaces
        // get 25 and 75. When the children are taller than the box the spare height is 0 and they
        // run past its bottom, as nothing here shrinks or clips them.
        const qreal extra = std::max<qreal>(0, box.height() - used);
        qreal y = box.top();
        for (size_t i = 0; i < children_.size(); ++i) {
            const NodePtr& child = children_[i];
            qreal height = sizes[i].height();
            if (flexTotal > 0 && child->flex() > 0) height += extra * child->flex() / flexTotal;
            const qreal width = child->fillsWidth() ? box.width() : std::min(sizes[i].width(), box.width());
            // A child that fills the width starts at the left edge whatever `cross_` says; the
            // alignment applies to narrower ones.
            const qreal x = box.left() + (child->fillsWidth() ? 0 : alignedOffset(cross_, box.width() - width));
            child->paint(ctx, painter, QRectF(x, y, width, height));
            y += height;
        }
    }

    bool fillsWidth() const override { return fills_; }

private:
    Nodes children_;
    Align cross_;
    bool fills_ = false;
};

class RowNode : public Node {
public:
    RowNode(Nodes children, Align cross) : children_(std::move(children)), cross_(cross) {
        for (const NodePtr& c : children_) flexTotal_ += c->flex();
    }

    QSizeF measure(const Context& ctx, qreal maxWidth) const override {
        const std::vector<QSizeF> sizes = layout(ctx, maxWidth);
        qreal width = 0, height = 0;
        for (const QSizeF& s : sizes) {
            width += s.width();
            height = std::max(height, s.height());
        }
        // A flexible child takes up whatever the fixed ones leave, so a row with one is as wide as
        // the offer.
        return {flexTotal_ > 0 ? maxWidth : std::min(width, maxWidth), height};
    }

    void paint(const Context& ctx, QPainter& painter, const QRectF& box) const override {
        const std::vector<QSizeF> sizes = layout(ctx, box.width());
        qreal x = box.left();
        for (size_t i = 0; i < children_.size(); ++i) {
            const qreal height = std::min(sizes[i].height(), box.height());
            // Children keep their own height and are not stretched to the row: a child 20 high in
            // a box of 50 starts 15 down when centred.
            const qreal y = box.top() + alignedOffset(cross_, box.height() - height);
            children_[i]->paint(ctx, painter, QRectF(x, y, sizes[i].width(), height));
            x += sizes[i].width();
        }
    }

    bool fillsWidth() const override { return flexTotal_ > 0; }

private:
    // The size of every child: fixed children at their own width (narrowed
    // in proportion when together they do not fit), flexible ones sharing
    // what is left.
    std::vector<QSizeF> layout(const Context& ctx, qreal maxWidth) const {
        // A default QSizeF is -1 by -1. The loops below split the children on flex() > 0, the
        // first taking the fixed ones and the last the flexible ones, so no entry keeps that
        // value.
        std::vector<QSizeF> sizes(children_.size());
        qreal fixed = 0;
        for (size_t i = 0; i < children_.size(); ++i) {
            if (children_[i]->flex() > 0) continue;
            sizes[i] = children_[i]->measure(ctx, maxWidth);
            fixed += sizes[i].width();
        }
        // Two fixed children of 200 in a row of 300 are scaled by 0.75 to 150 each. Their heights
        // must be measured again, since narrower text may wrap onto more lines. Flexible children
        // are then left with a width of about 0.
        if (fixed > maxWidth && fixed > 0) {
            const qreal scale = maxWidth / fixed;
            fixed = 0;
            for (size_t i = 0; i < children_.size(); ++i) {
                if (children_[i]->flex() > 0) continue;
                const qreal width = sizes[i].width() * scale;
                sizes[i] = QSizeF(width, children_[i]->measure(ctx, width).height());
                fixed += width;
            }
        }
        const qreal left = std::max<qreal>(0, maxWidth - fixed);
        for (size_t i = 0; i < children_.size(); ++i) {
            const int flex = children_[i]->flex();
            if (flex <= 0) continue;
            // With 300 offered and 100 used by fixed children, flex values of 1 and 3 get 50 and
            // 150. The height is measured only now because it depends on this width.
            const qreal width = left * flex / flexTotal_;
            sizes[i] = QSizeF(width, children_[i]->measure(ctx, width).height());
        }
        return sizes;
    }

    Nodes children_;
    Align cross_;
    int flexTotal_ = 0;
};

// Takes the whole width offered and places the child within it, so the alignment shows even where
// the parent would otherwise hand out just the child's own width.
class AlignedNode : public Node {
public:
    AlignedNode(NodePtr child, Align align) : child_(std::move(child)), align_(align) {}
    QSizeF measure(const Context& ctx, qreal maxWidth) const override {
        return {maxWidth, child_->measure(ctx, maxWidth).height()};
    }
    void paint(const Context& ctx, QPainter& painter, const QRectF& box) const override {
        const QSizeF size = child_->measure(ctx, box.width());
        // A child that fills the width leaves nothing to align and gets the full box.
        const qreal width = child_->fillsWidth() ? box.width() : std::min(size.width(), box.width());
        child_->paint(ctx, painter,
                      QRectF(box.left() + alignedOffset(align_, box.width() - width), box.top(), width, box.height()));
    }
    bool fillsWidth() const override { return true; }

private:
    NodePtr child_;
    Align align_;
};

// Centres the child vertically. It asks for no more than the child's height, so it has an effect
// only where the parent gives more, such as a table cell in a row made taller by another cell: a
// child of 20 in a row of 60 starts 20 down.
class MiddleNode : public Node {
public:
    explicit MiddleNode(NodePtr child) : child_(std::move(child)) {}
    QSizeF measure(const Context& ctx, qreal maxWidth) const override { return child_->measure(ctx, maxWidth); }
    void paint(const Context& ctx, QPainter& painter, const QRectF& box) const override {
        const qreal height = std::min(child_->measure(ctx, box.width()).height(), box.height());
        child_->paint(ctx, painter, QRectF(box.left(), box.top() + (box.height() - height) / 2, box.width(), height));
    }
    bool fillsWidth() const override { return child_->fillsWidth(); }

private:
    NodePtr child_;
};

// Shows as much of the child as fits without asking for any height. The measured height is 0, so
// the child never makes its parent taller; what is visible depends on the height others bring
// about, for example the neighbouring cells of a table row.
class ClipNode : public Node {
public:
    explicit ClipNode(NodePtr child) : child_(std::move(child)) {}
    QSizeF measure(const Context& ctx, qreal maxWidth) const override {
        return {child_->measure(ctx, maxWidth).width(), 0};
    }
    void paint(const Context& ctx, QPainter& painter, const QRectF& box) const override {
        const qreal height = child_->measure(ctx, box.width()).height();
        painter.save();
        // Intersecting keeps a clip already set by an outer node in force; replacing it would let
        // this child draw outside that one.
        painter.setClipRect(box, Qt::IntersectClip);
        child_->paint(ctx, painter, QRectF(box.left(), box.top(), box.width(), height));
        painter.restore();
    }
    bool fillsWidth() const override { return child_->fillsWidth(); }

private:
    NodePtr child_;
};

// Padding, fill, border and shadow around one child. The border takes no room of its own in the
// measurement: only the padding keeps the child clear of it.
class BoxNode : public Node {
public:
    BoxNode(NodePtr child, BoxStyle style) : child_(std::move(child)), style_(std::move(style)) {}

    QSizeF measure(const Context& ctx, qreal maxWidth) const override {
        const qreal horizontal = ctx.px(style_.padding.left + style_.padding.right);
        const qreal vertical = ctx.px(style_.padding.top + style_.padding.bottom);
        qreal outer = maxWidth;
        if (style_.width > 0) outer = std::min(maxWidth, ctx.px(style_.width));
        const QSizeF inner = child_->measure(ctx, std::max<qreal>(0, outer - horizontal));
        // A set width wins over the child's, though never beyond the offer. Without one the box
        // wraps its child: a child of 80 with padding of 10 on both sides gives 100, or the whole
        // offer if the box fills the width.
        const qreal width = (style_.width > 0 || fillsWidth()) ? outer : std::min(outer, inner.width() + horizontal);
        return {width, inner.height() + vertical};
    }

    void paint(const Context& ctx, QPainter& painter, const QRectF& box) const override {
        const bool drawn = style_.fill.isValid() || (style_.border.isValid() && style_.borderWidth > 0);
        if (style_.shadow.isValid()) paintShadow(ctx, painter, box);
        if (drawn) {
            const qreal stroke = style_.border.isValid() ? ctx.px(style_.borderWidth) : 0;
            // A stroke is centred on its path, so the frame moves in by half the stroke: a border
            // of 4 is drawn on a path 2 inside, and its outer edge meets the box.
            const QRectF frame = box.adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
            QPainterPath path;
            path.addRoundedRect(frame, ctx.px(style_.radius), ctx.px(style_.radius));
            if (style_.fill.isValid()) painter.fillPath(path, style_.fill);
            if (stroke > 0) {
                QPen pen(style_.border, stroke);
                // Mitred joins keep the corners sharp when the radius is 0.
                pen.setJoinStyle(Qt::MiterJoin);
                painter.strokePath(path, pen);
            }
        }
        const QRectF inner = box.adjusted(ctx.px(style_.padding.left), ctx.px(style_.padding.top),
                                          -ctx.px(style_.padding.right), -ctx.px(style_.padding.bottom));
        // Only a box with a visible fill or border opens a frame. Text in a box that merely pads
        // is recorded under the next drawn box outside it.
        PaintTrace* trace = drawn ? ctx.trace() : nullptr;
        if (trace) {
            // The index is taken before the frame is added, so it is the frame's own position in
            // the list. `open` works as a stack: the entry must stay on it while the child paints
            // and be popped right after, or later text would be recorded under this box.
            trace->open.push_back(static_cast<int>(trace->frames.size()));
            trace->frames.push_back(QRectF(box.topLeft() / kUnitsPerPoint, box.size() / kUnitsPerPoint));
        }
        child_->paint(ctx, painter, inner);
        if (trace) trace->open.pop_back();
    }

    // A set width stops a filling child from stretching the box, unless the style itself asks to
    // fill.
    bool fillsWidth() const override { return style_.fillWidth || (style_.width <= 0 && child_->fillsWidth()); }

private:
    // PDF has no blur: the shadow is a few nested translucent rounded
    // rectangles, widest and faintest outside, which reads as a soft edge on
    // paper and on screen alike.
    void paintShadow(const Context& ctx, QPainter& painter, const QRectF& box) const {
        const QRectF base = box.translated(ctx.px(style_.shadowOffset.x()), ctx.px(style_.shadowOffset.y()));
        const qreal blur = ctx.px(std::max<qreal>(0, style_.shadowBlur));
        const int layers = blur > 0 ? 4 : 1;
        painter.save();
        painter.setPen(Qt::NoPen);
        // Drawn from the outside in. With a blur of 8 the four layers spread by 4, 2, 0 and -2;
        // without blur there is a single layer the size of the box.
        for (int i = layers; i >= 1; --i) {
            // Spread from half the blur outside the box to half inside.
            const qreal spread = blur * (qreal(i) / layers - 0.5);
            QColor color = style_.shadow;
            // Each layer carries an equal part of the opacity, and they add up where they overlap:
            // an alpha of 0.4 becomes four layers of 0.1, about 0.34 together in the middle and
            // 0.1 at the outer rim.
            color.setAlphaF(style_.shadow.alphaF() / layers);
            QPainterPath path;
            // The radius grows with the spread so that the corners of the layers run parallel; it
            // stops at 0 for layers that shrink by more than the corner radius.
            const qreal radius = std::max<qreal>(0, ctx.px(style_.radius) + spread);
            path.addRoundedRect(base.adjusted(-spread, -spread, spread, spread), radius, radius);
            painter.fillPath(path, color);
        }
        painter.restore();
    }

    NodePtr child_;
    BoxStyle style_;
};

// A horizontal line over the full width. `band` is the height it takes in the layout, and the line
// runs through the middle of it, so the band sets the space above and below.
class DividerNode : public Node {
public:
    explicit DividerNode(LineStyle style) : style_(std::move(style)) {}
    QSizeF measure(const Context& ctx, qreal maxWidth) const override { return {maxWidth, ctx.px(style_.band)}; }
    void paint(const Context& ctx, QPainter& painter, const QRectF& box) const override {
        QPen pen(style_.color, ctx.px(style_.thickness));
        pen.setCapStyle(Qt::FlatCap);
        // Qt counts dash patterns in pen widths, hence the division: a dash of 6 and a gap of 3 at
        // a thickness of 1.5 become 4 and 2. The thickness check prevents a division by zero, and
        // the flat cap keeps dashes from growing into the gaps.
        if (style_.dash > 0 && style_.thickness > 0)
            pen.setDashPattern({style_.dash / style_.thickness, style_.dashGap / style_.thickness});
        painter.setPen(pen);
        const qreal y = box.center().y();
        painter.drawLine(QPointF(box.left(), y), QPointF(box.right(), y));
    }
    bool fillsWidth() const override { return true; }

private:
    LineStyle style_;
};

class ImageNode : public Node {
public:
    ImageNode(QImage picture, qreal width, qreal height) : picture_(std::move(picture)), width_(width), height_(height) {}
    // Only the width gives way when room is short; the height stays as asked, and painting fits
    // the picture into whatever box results.
    QSizeF measure(const Context& ctx, qreal maxWidth) const override {
        return {std::min(maxWidth, ctx.px(width_)), ctx.px(height_)};
    }
    void paint(const Context&, QPainter& painter, const QRectF& box) const override {
        // A null picture still takes its room in the layout and leaves it empty.
        if (picture_.isNull()) return;
        // Scaled to fit inside the box without distortion and centred: a picture of 400 by 200 in
        // a box of 100 by 100 is drawn 100 by 50, with 25 free above and below.
        const QSizeF fitted = QSizeF(picture_.size()).scaled(box.size(), Qt::KeepAspectRatio);
        const QRectF target(box.left() + (box.width() - fitted.width()) / 2,
                            box.top() + (box.height() - fitted.height()) / 2, fitted.width(), fitted.height());
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, picture_);
        painter.restore();
    }

private:
    QImage picture_;
    qreal width_, height_;
};

// Room for a drawing made by a callback, which gets the painter and its box in layout units.
class CanvasNode : public Node {
public:
    CanvasNode(qreal width, qreal height, std::function<void(QPainter&, const QRectF&)> paint, bool keepsSize)
        : width_(width), height_(height), paint_(std::move(paint)), keepsSize_(keepsSize) {}
    QSizeF measure(const Context& ctx, qreal maxWidth) const override {
        // With `keepsSize_` the drawing ignores the zoom of the context and keeps its size in
        // points while the content around it scales.
        const qreal zoom = keepsSize_ ? 1 : ctx.zoom();
        return {std::min(maxWidth, width_ * kUnitsPerPoint * zoom), height_ * kUnitsPerPoint * zoom};
    }
    void paint(const Context&, QPainter& painter, const QRectF& box) const override {
        // The callback may set pens, transforms or clips; saving the state keeps them from
        // reaching the nodes painted next.
        painter.save();
        paint_(painter, box);
        painter.restore();
    }

private:
    qreal width_, height_;
    std::function<void(QPainter&, const QRectF&)> paint_;
    bool keepsSize_;
};

// A grid whose columns are shared by all rows. Rows may be shorter than the longest one and cells
// may be null; both leave blank space.
class TableNode : public Node {
public:
    explicit TableNode(TableSpec spec) : spec_(std::move(spec)) {
        for (const Nodes& r : spec_.rows) columns_ = std::max(columns_, r.size());
    }

    QSizeF measure(const Context& ctx, qreal maxWidth) const override {
        const std::vector<qreal> widths = columnWidths(ctx, maxWidth);
        qreal height = 0;
        for (const Nodes& r : spec_.rows) height += rowHeight(ctx, r, widths);
        return {maxWidth, height};
    }

    void paint(const Context& ctx, QPainter& painter, const QRectF& box) const override {
        // The widths are worked out again from the box. They match those of measure() as long as
        // the box is as wide as the width measured, which keeps the row heights the same too.
        const std::vector<qreal> widths = columnWidths(ctx, box.width());
        std::vector<qreal> rowTops;
        qreal y = box.top();
        for (size_t r = 0; r < spec_.rows.size(); ++r) {
            const Nodes& cells = spec_.rows[r];
            const qreal height = rowHeight(ctx, cells, widths);
            rowTops.push_back(y);
            // The list of fills may be shorter than the rows, and an invalid colour means no fill.
            // The fill goes down before the cells of its row, so it lies behind them.
            if (r < spec_.rowFills.size() && spec_.rowFills[r].isValid())
                painter.fillRect(QRectF(box.left(), y, box.width(), height), spec_.rowFills[r]);
            qreal x = box.left();
            for (size_t c = 0; c < cells.size(); ++c) {
                // Every cell gets the full height of the row, not its own, so a cell can centre or
                // clip itself within it.
                if (cells[c]) cells[c]->paint(ctx, painter, QRectF(x, y, widths[c], height));
                x += widths[c];
            }
            y += height;
        }
        // Lines come after all rows, otherwise the row fills would cover half of their thickness.
        if (spec_.lineWidth <= 0 || spec_.rows.empty()) return;
        QPen pen(spec_.lineColor, ctx.px(spec_.lineWidth));
        pen.setCapStyle(Qt::SquareCap);
        painter.setPen(pen);
        // drawRect also fills with the current brush, so a brush left over from earlier drawing
        // would paint over the cells.
        painter.setBrush(Qt::NoBrush);
        // The outline ends where the last row ended, even if the box is taller.
        const QRectF outline(box.left(), box.top(), box.width(), y - box.top());
        painter.drawRect(outline);
        for (size_t r = 1; r < rowTops.size(); ++r)
            painter.drawLine(QPointF(outline.left(), rowTops[r]), QPointF(outline.right(), rowTops[r]));
        qreal x = box.left();
        // Stops before the last column, whose right edge is already part of the outline; the row
        // lines start at 1 for the same reason at the top.
        for (size_t c = 0; c + 1 < widths.size(); ++c) {
            x += widths[c];
            painter.drawLine(QPointF(x, outline.top()), QPointF(x, outline.bottom()));
        }
    }

    bool fillsWidth() const override { return true; }

private:
    // Measures each cell at its natural, unwrapped width, takes the widest per column and scales
    // the columns to fill the table exactly. Natural widths of 100, 50 and 50 become 200, 100 and
    // 100 in a table of 400, or 50, 25 and 25 in one of 100, where text then wraps.
    std::vector<qreal> columnWidths(const Context& ctx, qreal maxWidth) const {
        std::vector<qreal> widths(columns_, 0);
        for (const Nodes& r : spec_.rows)
            for (size_t c = 0; c < r.size(); ++c)
                if (r[c]) widths[c] = std::max(widths[c], r[c]->measure(ctx, kUnbounded).width());
        const qreal natural = std::accumulate(widths.begin(), widths.end(), qreal(0));
        // With nothing to go by, the columns are equal. This also avoids dividing by zero, both
        // for empty cells and for a table without columns.
        if (natural <= 0) return std::vector<qreal>(columns_, columns_ ? maxWidth / columns_ : 0);
        for (qreal& w : widths) w = w * maxWidth / natural;
        return widths;
    }

    // The tallest cell decides, each measured at its final column width since wrapping depends on
    // it. A row without cells, or with null ones only, has height 0.
    static qreal rowHeight(const Context& ctx, const Nodes& cells, const std::vector<qreal>& widths) {
        qreal height = 0;
        for (size_t c = 0; c < cells.size(); ++c)
            if (cells[c]) height = std::max(height, cells[c]->measure(ctx, widths[c]).height());
        return height;
    }

    TableSpec spec_;
    size_t columns_ = 0;
};

}  // namespace

// The trace is kept as a plain pointer and may be null, in which case painting records nothing;
// one that is given has to outlive the painting.
Context::Context(QString fontFamily, qreal zoom, PaintTrace* trace)
    : family_(std::move(fontFamily)), zoom_(zoom), trace_(trace) {}

// The size is rounded to a whole layout unit and never falls below 1, because QFont does not
// accept a pixel size of 0. This rounded size is also what text nodes compare when they look up a
// remembered result.
QFont Context::font(const TextStyle& style) const {
    QFont font(family_);
    // A pixel size in layout units, not a point size: Qt rounds the pixel
    // size of a point-sized font to whole device pixels, which would make
    // text a few per cent wider or narrower from one resolution to another.
    font.setPixelSize(std::max(1, qRound(px(style.size))));
    font.setBold(style.bold);
    font.setItalic(style.italic);
    // Hinting would fit glyphs to the pixel grid of one device and shift their widths, so measured
    // lines would no longer hold on another.
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setKerning(true);
    return font;
}

NodePtr text(const QString& content, const TextStyle& style, Align align) {
    return std::make_shared<TextNode>(content, style, align);
}
NodePtr gap(qreal points) { return std::make_shared<GapNode>(points); }
NodePtr flexSpace(int flex) { return std::make_shared<FlexNode>(flex); }
NodePtr expanded(NodePtr child, int flex) { return std::make_shared<ExpandedNode>(std::move(child), flex); }
NodePtr column(Nodes children, Align cross) { return std::make_shared<ColumnNode>(std::move(children), cross); }
NodePtr row(Nodes children, Align cross) { return std::make_shared<RowNode>(std::move(children), cross); }
NodePtr aligned(NodePtr child, Align align) { return std::make_shared<AlignedNode>(std::move(child), align); }
// Padding is a box with nothing set but its insets, the rest of the style staying at its defaults.
NodePtr padded(NodePtr child, Insets padding) {
    BoxStyle style;
    style.padding = padding;
    return box(std::move(child), style);
}
NodePtr clipped(NodePtr child) { return std::make_shared<ClipNode>(std::move(child)); }
NodePtr middle(NodePtr child) { return std::make_shared<MiddleNode>(std::move(child)); }
NodePtr box(NodePtr child, const BoxStyle& style) { return std::make_shared<BoxNode>(std::move(child), style); }
NodePtr divider(const LineStyle& style) { return std::make_shared<DividerNode>(style); }
NodePtr image(const QImage& picture, qreal widthPoints, qreal heightPoints) {
    return std::make_shared<ImageNode>(picture, widthPoints, heightPoints);
}
// This canvas follows the zoom of the context; fullSizeCanvas below differs only in the flag that
// makes it ignore the zoom.
NodePtr canvas(qreal widthPoints, qreal heightPoints, std::function<void(QPainter&, const QRectF&)> paint) {
    return std::make_shared<CanvasNode>(widthPoints, heightPoints, std::move(paint), false);
}
NodePtr fullSizeCanvas(qreal widthPoints, qreal heightPoints, std::function<void(QPainter&, const QRectF&)> paint) {
    return std::make_shared<CanvasNode>(widthPoints, heightPoints, std::move(paint), true);
}
NodePtr table(TableSpec spec) { return std::make_shared<TableNode>(std::move(spec)); }

}  // namespace bk::pdf
