/*
 * Builds table cells and label lines from the layout nodes and keeps no state of its own.
 */
#include "platform/pdf/table_helpers.h"

namespace bk::pdf {

NodePtr pdfCell(const QString& content, bool bold) {
    TextStyle style;
    style.size = 9;
    style.bold = bold;
    return padded(text(content, style), Insets::all(5));
}

NodePtr pdfHeaderCell(const QString& content) { return pdfCell(content, true); }

NodePtr pdfLabelValueRow(const QString& label, const QString& value, bool bold) {
    TextStyle style;
    style.size = 10;
    style.bold = bold;
    // The flexible space between the texts takes the spare width, which pushes the value to the
    // right end.
    return padded(row({text(label, style), flexSpace(), text(value, style)}, Align::center),
                  Insets::symmetric(0, 2));
}

Border pdfBorder(const QColor& color, qreal width) { return {color, width}; }

// Works on a copy, so a style shared by several boxes stays as it was.
BoxStyle withBorder(BoxStyle style, const Border& border) {
    style.border = border.color;
    style.borderWidth = border.width;
    return style;
}

}  // namespace bk::pdf
