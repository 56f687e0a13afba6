#include "platform/core/csv.h"

namespace bk {

QString csvField(const QString& text, QChar delimiter) {
    const bool quote = text.contains(delimiter) || text.contains(QLatin1Char('"')) ||
                       text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
    if (!quote) return text;
    QString out = text;
    out.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

QString csvText(const std::vector<QStringList>& rows, QChar delimiter, bool byteOrderMark) {
    QString out;
    if (byteOrderMark) out += QChar(0xFEFF);
    bool firstRow = true;
    for (const auto& row : rows) {
        if (!firstRow) out += QLatin1String("\r\n");
        firstRow = false;
        for (qsizetype i = 0; i < row.size(); ++i) {
            if (i > 0) out += delimiter;
            out += csvField(row[i], delimiter);
        }
    }
    return out;
}

std::vector<QStringList> parseCsv(const QString& text, QChar delimiter, const QString& lineEnd) {
    std::vector<QStringList> rows;
    QStringList row;
    QString cell;
    bool inQuotes = false;
    bool rowStarted = false;
    const qsizetype n = text.size();
    const qsizetype endLen = lineEnd.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = text[i];
        if (inQuotes) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < n && text[i + 1] == QLatin1Char('"')) {
                    cell += QLatin1Char('"');
                    i += 2;
                    continue;
                }
                inQuotes = false;
            } else {
                cell += c;
            }
            ++i;
            continue;
        }
        if (c == QLatin1Char('"')) {
            inQuotes = true;
            rowStarted = true;
            ++i;
        } else if (c == delimiter) {
            row << cell;
            cell.clear();
            rowStarted = true;
            ++i;
        } else if (endLen > 0 && QStringView(text).mid(i, endLen) == lineEnd) {
            row << cell;
            rows.push_back(std::move(row));
            row = {};
            cell.clear();
            rowStarted = false;
            i += endLen;
        } else {
            cell += c;
            rowStarted = true;
            ++i;
        }
    }
    if (rowStarted || !cell.isEmpty()) {
        row << cell;
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace bk
