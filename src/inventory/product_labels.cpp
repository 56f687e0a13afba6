#include "inventory/product_labels.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPaintDevice>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <memory>

#include "platform/codes/codes.h"
#include "platform/pdf/resources.h"
#include "platform/pdf/table_helpers.h"

namespace bk::inventory {

namespace {

constexpr qreal kMargin = 20;
constexpr qreal kSpacing = 15;
constexpr qreal kInner = 6;
constexpr qreal kNameSize = 10;
// A label printer's dot (203 dpi), in points, about 0.125 mm.
constexpr qreal kPrinterDot = 72.0 / 203.0;
// A classic module is at least two dots (0.25 mm): one-dot bars print too
// thin or too fat for many readers, and blur at 300 dpi.
constexpr int kMinModuleDots = 2;
// A QR module is at least two dots: smaller squares blur together for a
// phone's camera.
constexpr int kMinQrModuleDots = 2;
// The light space a reader needs at each end of a classic code, in modules.
constexpr int kQuietModules = 10;

bool isPlainAscii(const QString& text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7F; });
}

codes::Symbol symbolOf(const QString& barcode, LabelCode code) {
    return code == LabelCode::qr ? codes::encode(codes::Symbology::qr, barcode, codes::ErrorCorrection::L)
                                 : codes::encode(codes::Symbology::code128, barcode);
}

// Whole printer dots per module: the most whose whole symbol, quiet zones
// included, fits across the label; none when even the printer's smallest
// module does not.
std::optional<qreal> classicWidth(const codes::Symbol& symbol) {
    if (!symbol.isValid() || symbol.modules <= 0) return std::nullopt;
    const LabelGeometry g = labelGeometry(LabelCode::classic);
    const int span = symbol.modules + 2 * kQuietModules;
    // One dot more for the bars moved onto the printer's dots when painted.
    const int dots = int((g.label.width() - kPrinterDot + 1e-6) / (span * kPrinterDot));
    if (dots < kMinModuleDots) return std::nullopt;
    return symbol.modules * dots * kPrinterDot;
}

std::optional<QString> refusalOf(const QString& barcode, LabelCode code, const codes::Symbol& symbol) {
    if (barcode.isEmpty()) return kLabelWithoutCode;
    if (code == LabelCode::classic) {
        if (!isPlainAscii(barcode)) return kLabelCodeNotAscii;
        if (!classicWidth(symbol)) return kLabelCodeTooLong;
        return std::nullopt;
    }
    if (!symbol.isValid() ||
        labelGeometry(LabelCode::qr).code.width() / symbol.modules < kMinQrModuleDots * kPrinterDot)
        return kLabelQrTooLong;
    return std::nullopt;
}

// The name in bold on one line: the characters that fit, the rest cut at the
// label's edge.
pdf::NodePtr nameLine(const QString& name, qreal width) {
    const QString family = pdf::documentFontFamily();
    QFont probe(family);
    probe.setBold(true);
    probe.setPixelSize(int(kNameSize * pdf::kUnitsPerPoint));
    const QFontMetricsF metrics(probe);
    const qreal room = width * pdf::kUnitsPerPoint;
    QString shown = name;
    if (metrics.horizontalAdvance(shown) > room) {
        int fit = 0;
        qreal advance = 0;
        for (; fit < name.size(); ++fit) {
            advance = metrics.horizontalAdvance(name.left(fit + 1));
            if (advance > room) break;
        }
        shown = name.left(fit);
    }
    return pdf::text(shown, {kNameSize, true}, pdf::Align::center);
}

pdf::NodePtr codeNode(const std::shared_ptr<const codes::Symbol>& symbol, const QSizeF& size) {
    return pdf::canvas(size.width(), size.height(), [symbol](QPainter& painter, const QRectF& box) {
        codes::paint(painter, *symbol, box, Qt::black);
    });
}

// A classic code's bars on whole dots of a 203 dpi printer: the code starts
// on a dot of the page, so every edge of a module falls between two dots,
// and each bar is a quarter dot narrower at either side, so that a printer
// (or a rasteriser) that blackens every dot a bar touches prints it as wide
// as it is meant.
pdf::NodePtr classicCodeNode(const std::shared_ptr<const codes::Symbol>& symbol, const QSizeF& size) {
    return pdf::canvas(size.width(), size.height(), [symbol](QPainter& painter, const QRectF& box) {
        const QTransform t = painter.transform();
        const QPaintDevice* device = painter.device();
        if (!device || device->logicalDpiX() <= 0 || t.m11() <= 0 || t.isRotating() || symbol->size.isEmpty())
            return codes::paint(painter, *symbol, box, Qt::black);
        // Painter units per point of the page.
        const qreal perPoint = device->logicalDpiX() / 72.0 / t.m11();
        const qreal leftPoints = t.map(box.topLeft()).x() * 72.0 / device->logicalDpiX();
        const qreal onDot = std::ceil(leftPoints / kPrinterDot - 1e-6) * kPrinterDot;
        const qreal left = box.left() + (onDot - leftPoints) * perPoint;
        const qreal trim = kPrinterDot * perPoint / 4;
        const qreal sx = box.width() / symbol->size.width();
        const qreal sy = box.height() / symbol->size.height();
        QPainterPath bars;
        bars.setFillRule(Qt::WindingFill);
        for (const QRectF& r : symbol->rects)
            bars.addRect(QRectF(left + r.x() * sx + trim, box.top() + r.y() * sy, r.width() * sx - 2 * trim,
                                r.height() * sy));
        painter.fillPath(bars, Qt::black);
    });
}

pdf::NodePtr labelNode(const data::Product& product, LabelCode code, const std::shared_ptr<const codes::Symbol>& symbol,
                       const QSizeF& codeSize) {
    const LabelGeometry g = labelGeometry(code);
    const qreal innerWidth = g.label.width() - 2 * kInner;
    pdf::Nodes content{nameLine(product.name, innerWidth), pdf::gap(5),
                       code == LabelCode::classic ? classicCodeNode(symbol, codeSize) : codeNode(symbol, codeSize)};
    if (code == LabelCode::classic)
        content.push_back(pdf::text(product.barcode, {7}, pdf::Align::center));
    // A zero-wide strut holds the label's height; the content is centred in it.
    const pdf::NodePtr strut = pdf::canvas(0, g.label.height() - 2 * kInner, [](QPainter&, const QRectF&) {});
    pdf::BoxStyle style;
    style.padding = pdf::Insets::all(kInner);
    style.radius = 4;
    style.width = g.label.width();
    style = pdf::withBorder(style, pdf::pdfBorder(QColor(0xBD, 0xBD, 0xBD), 0.5));
    return pdf::box(pdf::row({strut, pdf::expanded(pdf::middle(pdf::column(std::move(content), pdf::Align::center)))}),
                    style);
}

pdf::NodePtr lineOf(const pdf::NodePtr& label, int count) {
    pdf::Nodes cells;
    for (int i = 0; i < count; ++i) {
        if (i > 0) cells.push_back(pdf::gap(kSpacing));
        cells.push_back(label);
    }
    return pdf::column({pdf::row(std::move(cells), pdf::Align::start), pdf::gap(kSpacing)});
}

}  // namespace

LabelGeometry labelGeometry(LabelCode code) {
    return code == LabelCode::qr ? LabelGeometry{{100, 100}, {60, 60}} : LabelGeometry{{140, 80}, {100, 30}};
}

int labelQuantity(const QString& text) {
    static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+$"));
    const QString t = text.trimmed();
    if (!whole.match(t).hasMatch() || t.startsWith(QLatin1Char('-'))) return 1;
    QString digits = t.startsWith(QLatin1Char('+')) ? t.mid(1) : t;
    while (digits.size() > 1 && digits.startsWith(QLatin1Char('0'))) digits.remove(0, 1);
    if (digits.size() > 4) return kMaxLabels;
    return std::clamp(digits.toInt(), 1, kMaxLabels);
}

std::optional<QString> labelCodeRefusal(const QString& barcode, LabelCode code) {
    return refusalOf(barcode, code, symbolOf(barcode, code));
}

std::optional<qreal> classicCodeWidth(const QString& barcode) {
    if (!isPlainAscii(barcode)) return std::nullopt;
    return classicWidth(symbolOf(barcode, LabelCode::classic));
}

std::optional<pdf::FlowDocument> buildProductLabels(const data::Product& product, int quantity, LabelCode code) {
    auto symbol = std::make_shared<const codes::Symbol>(symbolOf(product.barcode, code));
    if (refusalOf(product.barcode, code, *symbol)) return std::nullopt;
    quantity = std::clamp(quantity, 1, kMaxLabels);

    pdf::FlowDocument doc;
    doc.page.height = pdf::kA4Height;
    doc.page.margins = pdf::Insets::all(kMargin);
    const LabelGeometry g = labelGeometry(code);
    const QSizeF codeSize = code == LabelCode::qr ? g.code : QSizeF(*classicWidth(*symbol), g.code.height());
    const qreal free = pdf::kA4Width - 2 * kMargin;
    const int perLine = std::max(1, int((free + kSpacing) / (g.label.width() + kSpacing)));
    // One node of each kind, shared by every line: a thousand labels cost
    // one layout of a label.
    const pdf::NodePtr label = labelNode(product, code, symbol, codeSize);
    const pdf::NodePtr full = lineOf(label, perLine);
    for (int left = quantity; left > 0; left -= perLine)
        doc.body.push_back(pdf::flowBlock(left >= perLine ? full : lineOf(label, left)));
    return doc;
}

QString labelJobName(const data::Product& product) { return QStringLiteral("Etiquetas_") + product.barcode; }

}  // namespace bk::inventory
