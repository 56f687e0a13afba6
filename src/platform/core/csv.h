#pragma once

// The one CSV reader and writer: double-quote quoting, any line end.

#include <QString>
#include <QStringList>
#include <vector>

namespace bk {

// The field as written: enclosed in double quotes (inner ones doubled) only
// when it holds the delimiter, a double quote or a line break.
QString csvField(const QString& text, QChar delimiter);
// Fields joined by the delimiter, rows by CRLF, no break after the last
// row; the byte-order mark first when asked.
QString csvText(const std::vector<QStringList>& rows, QChar delimiter, bool byteOrderMark = false);

// Rows of cells. A quoted cell may hold the delimiter, line ends and doubled
// quotes; every cell stays text. `lineEnd` is "\r\n", "\n" or "\r". A line
// end at the very end adds no row; an empty line gives one empty cell.
std::vector<QStringList> parseCsv(const QString& text, QChar delimiter, const QString& lineEnd);

}  // namespace bk
