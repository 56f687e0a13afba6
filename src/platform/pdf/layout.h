#pragma once

// A small box layout for printed pages: a tree of nodes measured on the
// device they are painted on (a PDF writer, a printer or an image), then
// painted. Every size given to a builder is in points (1/72 inch); nodes
// convert to device units through the Context, so fonts and lines keep their
// physical size at any resolution.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRectF>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class QPainter;
class QPaintDevice;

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

// The device a layout is measured and painted on, the font family and a zoom
// that scales every size (a fixed page shrinks content that is too tall).
class Context {
public:
    Context(const QPaintDevice* device, QString fontFamily, qreal zoom = 1);

    // Points to device units.
    qreal px(qreal points) const { return points * unit_; }
    qreal toPoints(qreal deviceUnits) const { return deviceUnits / unit_; }
    QFont font(const TextStyle& style) const;
    const QPaintDevice* device() const { return device_; }
    qreal zoom() const { return zoom_; }
    const QString& fontFamily() const { return family_; }

private:
    const QPaintDevice* device_;
    QString family_;
    qreal zoom_;
    qreal unit_;
};

class Node {
public:
    virtual ~Node() = default;
    // The size the node takes when at most `maxWidth` device units are free.
    virtual QSizeF measure(const Context& ctx, qreal maxWidth) const = 0;
    virtual void paint(const Context& ctx, QPainter& painter, const QRectF& box) const = 0;
    // Takes the whole width of the column it stands in.
    virtual bool fillsWidth() const { return false; }
    // Share of the space left over along a row or a column (0: none).
    virtual int flex() const { return 0; }
};

using NodePtr = std::shared_ptr<const Node>;
using Nodes = std::vector<NodePtr>;

// Text, wrapped at word boundaries when wider than the space; `align` places
// its lines inside the box it is given.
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

struct BoxStyle {
    Insets padding;
    QColor fill;          // invalid: none
    QColor border;        // invalid: none
    qreal borderWidth = 0;
    qreal radius = 0;
    qreal width = 0;      // fixed width in points; 0: as the content asks
    bool fillWidth = false;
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
