#pragma once

// Barcodes and QR codes through zint: the symbol as filled rectangles, so it
// can be painted crisp at any size on a PDF page, a printer or an image.

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QString>
#include <vector>

class QPainter;

namespace bk::codes {

enum class Symbology { code128, qr };

// The dark areas of a symbol in its own coordinates (0..size). Bars only: the
// human-readable text is left to the caller.
struct Symbol {
    QSizeF size;
    std::vector<QRectF> rects;
    // Modules across: a linear code's width, a QR code's side. What the
    // printed size must give each module for a scanner to read it.
    int modules = 0;

    bool isValid() const { return !rects.empty(); }
};

// How much of a QR code may be damaged and still read: L about 7 %, M 15 %,
// Q 25 %, H 30 %. Linear codes ignore it.
enum class ErrorCorrection { L = 1, M = 2, Q = 3, H = 4 };

// An invalid (empty) symbol when the data cannot be encoded (empty text,
// too long for a QR code, or for Code 128 anything but printable ASCII:
// its extended characters need a mark common readers drop, so "CAFÉ"
// would read "CAFI"). A QR code of text beyond ASCII carries UTF-8 and says
// so (ECI 26), so readers show accents as typed.
Symbol encode(Symbology symbology, const QString& data, ErrorCorrection level = ErrorCorrection::M);

// Paints the symbol into `target`: a linear code fills it, a QR code keeps its
// square shape and is centred. Nothing is drawn for an invalid symbol.
void paint(QPainter& painter, const Symbol& symbol, const QRectF& target, const QColor& color = Qt::black);

// The symbol drawn black on white in an image of `pixels`.
QImage toImage(Symbology symbology, const QString& data, const QSize& pixels);

}  // namespace bk::codes
