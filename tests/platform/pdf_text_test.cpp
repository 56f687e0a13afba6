#include <gtest/gtest.h>

#include <QPainter>
#include <QPicture>

#include "platform/pdf/layout.h"
#include "platform/pdf/resources.h"

using namespace bk;

// A text given exactly the width it measured paints on one line, whatever
// its face, size and weight: tables size their columns from these widths.
TEST(PdfText, ATextGivenItsMeasuredWidthStaysOnOneLine) {
    const QString texts[] = {"Galletitas Surtidas 1", "Producto de almacén número 9999", "AVATAR Te Vino", "$1.234.567,89",
                             "Ítem", "Yerba Mate Suave 1 kg (x10)", "WAVE-ROJO/S", "fi ffi ff ligaduras"};
    for (const QString& family : {pdf::documentFontFamily(), pdf::builtinFontFamily()})
        for (const qreal size : {7.0, 8.0, 9.5, 12.0, 20.0})
            for (const bool bold : {false, true}) {
                pdf::PaintTrace trace;
                const pdf::Context ctx(family, 1, &trace);
                pdf::TextStyle style;
                style.size = size;
                style.bold = bold;
                for (const QString& t : texts) {
                    const pdf::NodePtr node = pdf::text(t, style);
                    const QSizeF measured = node->measure(ctx, ctx.px(1000));
                    trace.lines.clear();
                    QPicture picture;
                    QPainter painter(&picture);
                    node->paint(ctx, painter, QRectF(QPointF(0, 0), measured));
                    painter.end();
                    EXPECT_EQ(trace.lines.size(), 1u) << family.toStdString() << " " << size << " " << bold << " "
                                                     << t.toStdString();
                    // The same text wrapped at a narrow width measures as more than one line.
                    EXPECT_GT(node->measure(ctx, measured.width() * 0.6).height(), measured.height() * 1.5)
                        << t.toStdString();
                }
            }
}
