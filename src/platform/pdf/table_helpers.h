#pragma once

// Small building blocks of report pages: table cells, label and value lines
// and borders.

#include <QColor>
#include <QString>

#include "platform/pdf/layout.h"

namespace bk::pdf {

// The text at 9 pt with 5 pt of padding on every side.
NodePtr pdfCell(const QString& text, bool bold = false);
// The heading cell of a table: a cell, always bold.
NodePtr pdfHeaderCell(const QString& text);

// A full-width line with the label at its left end and the value at its
// right end, both 10 pt, with 2 pt above and below.
NodePtr pdfLabelValueRow(const QString& label, const QString& value, bool bold = false);

// The same solid line on the four sides of a box.
struct Border {
    QColor color;
    qreal width = 1;
};
Border pdfBorder(const QColor& color, qreal width = 1);
// The box style with that border.
BoxStyle withBorder(BoxStyle style, const Border& border);

}  // namespace bk::pdf
