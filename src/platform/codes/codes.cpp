/*
 * Turns text into a Code 128 or QR symbol with zint's vector output and draws it with QPainter.
 * encode copies zint's rectangles into a Symbol, so nothing owned by the library outlives the
 * call; paint scales them into a target, and toImage chains the two over a white picture. An empty
 * Symbol carries failure through: paint draws nothing for it, so toImage then gives a plain white
 * image.
 */
#include "platform/codes/codes.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <zint.h>

namespace bk::codes {

namespace {

bool isPlainAscii(const QString& data) {
    return std::all_of(data.begin(), data.end(), [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7F; });
}

// Owns the zint symbol, so every return from encode frees it together with the vector data it
// holds.
struct ZintSymbol {
    zint_symbol* symbol = ZBarcode_Create();
    ~ZintSymbol() {
        if (symbol) ZBarcode_Delete(symbol);
    }
};

}  // namespace

Symbol encode(Symbology symbology, const QString& data, ErrorCorrection level) {
    if (data.isEmpty()) return {};
    ZintSymbol zint;
    if (!zint.symbol) return {};
    zint_symbol* s = zint.symbol;
    s->show_hrt = 0;
    // Tells zint the input is UTF-8, which must agree with the toUtf8 conversion below.
    s->input_mode = UNICODE_MODE;
    if (symbology == Symbology::code128) {
        if (!isPlainAscii(data)) return {};
        s->symbology = BARCODE_CODE128;
        s->height = 50;
    } else {
        s->symbology = BARCODE_QRCODE;
        s->option_1 = static_cast<int>(level);
        // Without a declaration readers guess the bytes' character set.
        if (!isPlainAscii(data)) s->eci = 26;
    }
    const QByteArray utf8 = data.toUtf8();
    const int result = ZBarcode_Encode_and_Buffer_Vector(
        s, reinterpret_cast<const unsigned char*>(utf8.constData()), static_cast<int>(utf8.size()), 0);
    // Codes below ZINT_ERROR are warnings, which still come with a usable symbol.
    if (result >= ZINT_ERROR || !s->vector) return {};

    Symbol out;
    out.size = QSizeF(s->vector->width, s->vector->height);
    out.modules = s->width;
    for (const zint_vector_rect* r = s->vector->rectangles; r; r = r->next)
        out.rects.emplace_back(r->x, r->y, r->width, r->height);
    return out;
}

void paint(QPainter& painter, const Symbol& symbol, const QRectF& target, const QColor& color) {
    if (!symbol.isValid() || symbol.size.isEmpty() || target.isEmpty()) return;
    QSizeF scale(target.width() / symbol.size.width(), target.height() / symbol.size.height());
    QPointF origin = target.topLeft();
    // Judged by the symbol's size, not its symbology. In a 300 x 100 target the side is 100 and
    // the origin moves 100 to the right.
    if (symbol.size.width() == symbol.size.height()) {
        // A square symbol stays square.
        const qreal side = std::min(target.width(), target.height());
        scale = QSizeF(side / symbol.size.width(), side / symbol.size.height());
        origin += QPointF((target.width() - side) / 2, (target.height() - side) / 2);
    }
    // One path for all modules: neighbouring modules show no seams.
    QPainterPath path;
    // With the default odd-even rule, an area covered by two rectangles would be left unpainted.
    path.setFillRule(Qt::WindingFill);
    for (const QRectF& r : symbol.rects)
        path.addRect(QRectF(origin.x() + r.x() * scale.width(), origin.y() + r.y() * scale.height(),
                            r.width() * scale.width(), r.height() * scale.height()));
    painter.fillPath(path, color);
}

QImage toImage(Symbology symbology, const QString& data, const QSize& pixels) {
    QImage picture(pixels, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    paint(painter, encode(symbology, data), QRectF(QPointF(0, 0), QSizeF(pixels)));
    return picture;
}

}  // namespace bk::codes
