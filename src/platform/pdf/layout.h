#pragma once

// A small box layout for printed pages: a tree of nodes measured, then
// painted. Every size given to a builder is in points (1/72 inch). Nodes lay
// out in fixed layout units (1/100 point) whatever the device: fonts get an
// exact pixel size in those units and the painter is scaled to the device,
// so a page breaks its lines, and takes its height, the same at 72 dpi as at
// 203 or 600, and what is painted is exactly what was measured.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRectF>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class QPainter;

namespace bk::pdf {

// Millimetres to points.
constexpr qreal mm(qreal millimetres) { return millimetres * 72.0 / 25.4; }

struct Insets {
    qreal left = 0, top = 0, right = 0, bottom = 0;

    static constexpr Insets all(qreal v) { return {v, v, v, v}; }
    static constexpr Insets symmetric(qreal horizontal, qreal vertical) {
        return {horizontal, vertical, horizontal, vertical};
    }
};

struct TextStyle {
    qreal size = 10;
    bool bold = false;
    bool italic = false;
    QColor color = Qt::black;
};

enum class Align { start, center, end };

// Layout units per point.
inline constexpr qreal kUnitsPerPoint = 100;

// What a page painted: every text line and every box drawn with a fill or a
// border, in points from the page's top left. For checks of a finished page.
struct PaintTrace {
    struct Line {
        QString text;
        QRectF rect;
        QColor color;
        int frame = -1;  // the innermost drawn box it stands in; -1: none
    };
    std::vector<Line> lines;
    std::vector<QRectF> frames;
    std::vector<int> open;  // boxes being painted, innermost last
};

// The font family, the zoom that scales every size (a fixed page shrinks
// content that is too tall) and, when checking a page, where to record it.
class Context {
public:
    explicit Context(QString fontFamily, qreal zoom = 1, PaintTrace* trace = nullptr);

    // Points to layout units.
    qreal px(qreal points) const { return points * kUnitsPerPoint * zoom_; }
    qreal toPoints(qreal units) const { return units / (kUnitsPerPoint * zoom_); }
    QFont font(const TextStyle& style) const;
    qreal zoom() const { return zoom_; }
    const QString& fontFamily() const { return family_; }
    PaintTrace* trace() const { return trace_; }

private:
    QString family_;
    qreal zoom_;
    PaintTrace* trace_;
};

class Node {
public:
    virtual ~Node() = default;
    // The size the node takes when at most `maxWidth` layout units are free.
    virtual QSizeF measure(const Context& ctx, qreal maxWidth) const = 0;
    virtual void paint(const Context& ctx, QPainter& painter, const QRectF& box) const = 0;
    // Takes the whole width of the column it stands in.
    virtual bool fillsWidth() const { return false; }
    // Share of the space left over along a row or a column (0: none).
    virtual int flex() const { return 0; }
};

using NodePtr = std::shared_ptr<const Node>;
using Nodes = std::vector<NodePtr>;

// Text, wrapped at word boundaries (inside a word only when the word alone is
// wider than the space) and at line feeds; `align` places its lines inside
// the box it is given.
NodePtr text(const QString& content, const TextStyle& style = {}, Align align = Align::start);
// Fixed space: its height in a column, its width in a row.
NodePtr gap(qreal points);
// Flexible space: takes what is left along a row (pushing the neighbours to
// the edges) or along a column on a page of fixed height (pushing what
// follows to the page foot).
NodePtr flexSpace(int flex = 1);
// A child that takes `flex` shares of the space left along a row or column.
NodePtr expanded(NodePtr child, int flex = 1);
// Children stacked top to bottom; those that do not fill the width are
// placed by `cross`.
NodePtr column(Nodes children, Align cross = Align::start);
// Children side by side, placed vertically by `cross`.
NodePtr row(Nodes children, Align cross = Align::center);
// Takes the whole width and places the child in it.
NodePtr aligned(NodePtr child, Align align);
NodePtr padded(NodePtr child, Insets padding);
// The child at its own height, centred in the height it is given (a table
// cell in a taller row); it keeps the whole width of its box.
NodePtr middle(NodePtr child);
// Asks for no height and shows as much of the child as the box it is given
// holds, from the top: what takes "the rest of a fixed page" inside
// expanded(), so the blocks after it keep their place at the foot.
NodePtr clipped(NodePtr child);

struct BoxStyle {
    Insets padding;
    QColor fill;          // invalid: none
    QColor border;        // invalid: none
    qreal borderWidth = 0;
    qreal radius = 0;
    qreal width = 0;      // fixed width in points; 0: as the content asks
    bool fillWidth = false;
    // A soft shadow under the box, moved by the offset and spread by the
    // blur radius (points); it takes no room in the layout.
    QColor shadow;  // invalid: none
    QPointF shadowOffset;
    qreal shadowBlur = 0;
};
NodePtr box(NodePtr child, const BoxStyle& style);

struct LineStyle {
    qreal thickness = 1;
    qreal band = 16;  // height of the strip the line is centred in
    QColor color = Qt::black;
    qreal dash = 0;  // dash and gap lengths; 0: a solid line
    qreal dashGap = 0;
};
NodePtr divider(const LineStyle& style = {});

// The image scaled to fit a box of the given size, without distortion, centred.
NodePtr image(const QImage& picture, qreal widthPoints, qreal heightPoints);

// A fixed-size area painted by the caller (barcodes, QR codes).
NodePtr canvas(qreal widthPoints, qreal heightPoints,
               std::function<void(QPainter&, const QRectF&)> paint);
// The same, kept at its size when a fixed page shrinks its content: a code
// shrunk with the page gets modules too small for a scanner.
NodePtr fullSizeCanvas(qreal widthPoints, qreal heightPoints,
                       std::function<void(QPainter&, const QRectF&)> paint);

// A grid whose columns start as wide as their widest cell and then share the
// available width in proportion, with lines round and between all cells.
struct TableSpec {
    std::vector<Nodes> rows;
    std::vector<QColor> rowFills;  // by row index; missing or invalid: none
    qreal lineWidth = 0.5;
    QColor lineColor = QColor(0xE0, 0xE0, 0xE0);
};
NodePtr table(TableSpec spec);

}  // namespace bk::pdf
