/*
 * Writes and reads CSV text. On the way out, csvText and CsvUtf8Writer share appendCsvRow, which
 * passes each cell through csvField to be guarded and quoted. On the way in, the CsvFileReader
 * constructor first scans the file for its encoding, delimiter and line end and rewinds; next then
 * walks a sliding buffer that fill tops up. The reader leaves a guard's apostrophe in the cell,
 * and csvUnguarded is what takes it off.
 */
#include "platform/core/csv.h"

namespace bk {

namespace {

bool formulaStart(QChar c) {
    return c == QLatin1Char('=') || c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('@') ||
           c == QLatin1Char('\t') || c == QLatin1Char('\r');
}

// Minus, digits with at most one point, an optional exponent and percent
// sign: nothing a spreadsheet could run.
bool plainNumber(const QString& text) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    if (i < n && text[i] == QLatin1Char('-')) ++i;
    bool digits = false, point = false;
    for (; i < n; ++i) {
        const QChar c = text[i];
        if (c.unicode() >= '0' && c.unicode() <= '9') {
            digits = true;
        } else if (c == QLatin1Char('.') && !point) {
            point = true;
        } else {
            break;
        }
    }
    // A lone "-" or "." has no digit and is no number.
    if (!digits) return false;
    if (i < n && (text[i] == QLatin1Char('e') || text[i] == QLatin1Char('E'))) {
        ++i;
        if (i < n && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) ++i;
        const qsizetype start = i;
        while (i < n && text[i].unicode() >= '0' && text[i].unicode() <= '9') ++i;
        // An exponent needs digits of its own: "-1e" fails, "-1e+21" passes.
        if (i == start) return false;
    }
    if (i < n && text[i] == QLatin1Char('%')) ++i;
    // Whatever is left over makes it no number: "-5+A1" stops at the "+", with i at 2 of 5, and so
    // gets guarded.
    return i == n;
}

}  // namespace

QString csvGuarded(const QString& text) {
    // A negative number is what it says; a "+" before digits (a phone) is guarded still.
    if (text.size() < 2 || !formulaStart(text.front()) || (text.front() == QLatin1Char('-') && plainNumber(text)))
        return text;
    return QLatin1Char('\'') + text;
}

QString csvUnguarded(const QString& text) {
    // Guarding the rest again must give the same text, so only an apostrophe csvGuarded would have
    // put there is removed: "'=A1" becomes "=A1", but "'-5" stays, since "-5" is never guarded.
    // The length test matches too, as a guarded text has at least two characters after the
    // apostrophe.
    if (text.size() > 2 && text.front() == QLatin1Char('\'') && formulaStart(text[1]) &&
        csvGuarded(text.mid(1)) == text)
        return text.mid(1);
    return text;
}

QString csvField(const QString& raw, QChar delimiter) {
    // Guarded before quoting, so the apostrophe lands inside the quotes: with ";" as delimiter,
    // =A1;B is written as "'=A1;B".
    const QString text = csvGuarded(raw);
    const bool quote = text.contains(delimiter) || text.contains(QLatin1Char('"')) ||
                       text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
    if (!quote) return text;
    QString out = text;
    out.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

namespace {

// Appends a row, with the line break before it unless it is the first.
void appendCsvRow(QString& out, const QStringList& row, QChar delimiter, bool& firstRow) {
    // A flag rather than a test for empty output: a byte-order mark is there before the first row,
    // and a first row of one empty cell adds nothing.
    if (!firstRow) out += QLatin1String("\r\n");
    firstRow = false;
    for (qsizetype i = 0; i < row.size(); ++i) {
        if (i > 0) out += delimiter;
        out += csvField(row[i], delimiter);
    }
}

}  // namespace

QString csvText(const std::vector<QStringList>& rows, QChar delimiter, bool byteOrderMark) {
    QString out;
    if (byteOrderMark) out += QChar(0xFEFF);
    bool firstRow = true;
    for (const auto& row : rows) appendCsvRow(out, row, delimiter, firstRow);
    return out;
}

CsvUtf8Writer::CsvUtf8Writer(QChar delimiter, bool byteOrderMark) : delimiter_(delimiter) {
    if (byteOrderMark) bytes_ = QString(QChar(0xFEFF)).toUtf8();
}

void CsvUtf8Writer::addRow(const QStringList& row) {
    line_.clear();
    // firstRow_ lasts from call to call and take leaves it alone, so a row added after take still
    // begins with its line break.
    appendCsvRow(line_, row, delimiter_, firstRow_);
    bytes_ += line_.toUtf8();
}

namespace {

constexpr qint64 kChunkBytes = 1 << 20;

}  // namespace

CsvFileReader::CsvFileReader(const QString& path) : file_(path) {
    if (!file_.open(QIODevice::ReadOnly)) throw AppError(file_.errorString());
    // peek leaves the read position at 0, so the UTF-8 check below sees the file from its first
    // byte.
    const QByteArray head = file_.peek(3);
    if (head.startsWith("\xFF\xFE")) {
        encoding_ = Encoding::utf16le;
        skipBytes_ = 2;
    } else if (head.startsWith("\xFE\xFF")) {
        encoding_ = Encoding::utf16be;
        skipBytes_ = 2;
    } else {
        // UTF-8 only when the whole file is: one pass over its bytes.
        if (head.startsWith("\xEF\xBB\xBF")) skipBytes_ = 3;
        // One decoder for all chunks: it keeps the state between calls, so a character split
        // across two chunks is not taken for an error.
        QStringDecoder check(QStringDecoder::Utf8);
        while (!file_.atEnd()) {
            const QByteArray chunk = file_.read(kChunkBytes);
            if (chunk.isEmpty() && file_.error() != QFileDevice::NoError) throw AppError(file_.errorString());
            // The decoding only happens when its result becomes a text.
            const QString decoded = check.decode(chunk);
            if (check.hasError()) break;
        }
        encoding_ = check.hasError() ? Encoding::latin1 : Encoding::utf8;
        // Without valid UTF-8 after them, the three mark bytes count as Latin-1 text and are read
        // like the rest.
        if (encoding_ == Encoding::latin1) skipBytes_ = 0;
    }
    // Delimiter and line end from the whole text.
    rewind();
    bool semicolon = false, crlf = false, lf = false;
    // Lives outside the loop so that a "\r\n" split between two buffers is still seen.
    QChar previous;
    while (fill()) {
        for (qsizetype i = pos_; i < buffer_.size(); ++i) {
            const QChar c = buffer_[i];
            if (c == QLatin1Char(';')) semicolon = true;
            if (c == QLatin1Char('\n')) {
                lf = true;
                if (previous == QLatin1Char('\r')) crlf = true;
            }
            previous = c;
        }
        pos_ = buffer_.size();
        // ";" outranks "," and "\r\n" outranks the other line ends, so nothing further on could
        // change the choice.
        if (semicolon && crlf) break;
    }
    delimiter_ = semicolon ? QLatin1Char(';') : QLatin1Char(',');
    // A text with no line end at all also gets "\r", which then matches nothing.
    lineEnd_ = crlf ? QStringLiteral("\r\n") : lf ? QStringLiteral("\n") : QStringLiteral("\r");
    rewind();
}

// Back to the first character after the byte-order mark. The decoder is made anew because the old
// one may hold half a character, and the buffer, end flag and line counters have to start over
// with it.
void CsvFileReader::rewind() {
    if (!file_.seek(skipBytes_)) throw AppError(file_.errorString());
    switch (encoding_) {
        case Encoding::utf8: decoder_ = QStringDecoder(QStringDecoder::Utf8); break;
        case Encoding::latin1: decoder_ = QStringDecoder(QStringDecoder::Latin1); break;
        case Encoding::utf16le: decoder_ = QStringDecoder(QStringDecoder::Utf16LE); break;
        case Encoding::utf16be: decoder_ = QStringDecoder(QStringDecoder::Utf16BE); break;
    }
    buffer_.clear();
    pos_ = 0;
    eof_ = false;
    line_ = 1;
    rowLine_ = 1;
}

bool CsvFileReader::fill() {
    // Two characters, because next looks one ahead for a doubled quote and for "\r\n". It loops
    // because a short chunk may decode to fewer than that.
    while (!eof_ && buffer_.size() - pos_ < 2) {
        const QByteArray chunk = file_.read(kChunkBytes);
        if (chunk.isEmpty()) {
            if (file_.error() != QFileDevice::NoError && !file_.atEnd()) throw AppError(file_.errorString());
            eof_ = true;
            break;
        }
        // Drops what was consumed, at most one character being left over. Positions in the buffer
        // taken before a call to fill are therefore void after it.
        buffer_.remove(0, pos_);
        pos_ = 0;
        buffer_ += decoder_.decode(chunk);
    }
    // True with a single character left at the end of the file, so a look ahead must still check
    // the size.
    return pos_ < buffer_.size();
}

bool CsvFileReader::next(QStringList& row) {
    row.clear();
    QString cell;
    bool inQuotes = false;
    bool quoted = false;      // the cell began with a quote
    bool rowStarted = false;
    qint64 quoteLine = 0;
    const QChar quote = QLatin1Char('"');
    const QStringView end(lineEnd_);
    if (!fill()) return false;
    // Set before any character is taken, since line ends inside quoted cells move line_ on while
    // the row is read.
    rowLine_ = line_;
    while (fill()) {
        const QChar c = buffer_.at(pos_);
        if (inQuotes) {
            if (c == quote) {
                // A doubled quote stands for one: "a""b" gives a"b. A single one closes the cell,
                // and text after it is still added: "a"b gives ab.
                if (pos_ + 1 < buffer_.size() && buffer_[pos_ + 1] == quote) {
                    cell += quote;
                    pos_ += 2;
                    continue;
                }
                inQuotes = false;
            } else {
                // Counts a "\r\n" once, at its "\r"; both characters still go into the cell.
                if (QStringView(buffer_).mid(pos_, end.size()) == end) ++line_;
                cell += c;
            }
            ++pos_;
            continue;
        }
        if (c == quote && cell.isEmpty() && !quoted) {
            inQuotes = true;
            quoted = true;
            quoteLine = line_;
            rowStarted = true;
            ++pos_;
        } else if (c == delimiter_) {
            row << cell;
            cell.clear();
            quoted = false;
            // Marks that a cell is due even if the file ends here: a last line "a;" gives two
            // cells, the second one empty.
            rowStarted = true;
            ++pos_;
        } else if (QStringView(buffer_).mid(pos_, end.size()) == end) {
            row << cell;
            pos_ += end.size();
            ++line_;
            return true;
        } else {
            // An ordinary character, and the run of them after it up to the
            // next delimiter or possible line end, taken at once.
            const qsizetype start = pos_;
            const QChar* text = buffer_.constData();
            const qsizetype size = buffer_.size();
            const QChar lineStart = end.front();
            // Starts one past pos_, so each pass takes at least one character. In a file with
            // "\r\n" ends, a lone "\r" stops the run before it and is then taken as ordinary text
            // here.
            qsizetype i = pos_ + 1;
            while (i < size && text[i] != delimiter_ && text[i] != lineStart) ++i;
            cell.append(text + start, i - start);
            rowStarted = true;
            pos_ = i;
        }
    }
    // Reports the line of the opening quote, as the end of the file would say nothing about where
    // to look.
    if (inQuotes)
        throw CsvFormatError(QStringLiteral("El archivo no es un CSV válido: la comilla que abre en la línea %1 "
                                            "no se cierra.")
                                 .arg(quoteLine),
                             quoteLine);
    if (rowStarted || !cell.isEmpty()) row << cell;
    return !row.isEmpty();
}

// Holds the whole table in memory. An error from the reader passes through, and the rows read so
// far are dropped.
std::vector<QStringList> parseCsvFile(const QString& path) {
    CsvFileReader reader(path);
    std::vector<QStringList> rows;
    QStringList row;
    while (reader.next(row)) rows.push_back(row);
    return rows;
}

}  // namespace bk
