#pragma once

// The one CSV reader and writer: double-quote quoting, any line end.

#include <QFile>
#include <QString>
#include <QStringDecoder>
#include <QStringList>
#include <vector>

#include "platform/core/errors.h"

namespace bk {

// A cell a spreadsheet would run as a formula: one that starts with "=",
// "+", "-", "@", a tab or a carriage return gets a leading "'", unless it is
// a lone character or a negative number ("-5", "-1.5e+21", "-12.50%").
QString csvGuarded(const QString& text);
// The reverse for a file read back: a "'" that stands before one of those
// characters goes away.
QString csvUnguarded(const QString& text);

// The field as written: guarded, then enclosed in double quotes (inner ones
// doubled) only when it holds the delimiter, a double quote or a line break.
// Every CSV the program writes goes through here.
QString csvField(const QString& text, QChar delimiter);
// Fields joined by the delimiter, rows by CRLF, no break after the last
// row; the byte-order mark first when asked.
QString csvText(const std::vector<QStringList>& rows, QChar delimiter, bool byteOrderMark = false);

// The same text built a row at a time straight into UTF-8, for a file too
// big to hold as rows first.
class CsvUtf8Writer {
public:
    explicit CsvUtf8Writer(QChar delimiter, bool byteOrderMark = false);
    void addRow(const QStringList& row);
    QByteArray take() { return std::move(bytes_); }

private:
    QChar delimiter_;
    bool firstRow_ = true;
    QString line_;
    QByteArray bytes_;
};

// A file that is not well-formed CSV; `line` is where it breaks (the first
// line is 1).
class CsvFormatError : public AppError {
public:
    CsvFormatError(const QString& message, qint64 line) : AppError(message), line(line) {}
    qint64 line;
};

// A CSV file read row by row, never whole: UTF-16 with its byte-order mark,
// else UTF-8 (with or without one) when the whole file is valid UTF-8, else
// Latin-1. The delimiter is ";" when the text holds one anywhere, else ",";
// the line end "\r\n" when the text holds one, else "\n", else "\r".
// A double quote at the start of a cell encloses it: it may then hold the
// delimiter, line ends and doubled quotes. A quote inside an unquoted cell is
// an ordinary character. Every cell stays text. A line end at the very end
// adds no row; an empty line gives one empty cell.
class CsvFileReader {
public:
    // Raises AppError when the file cannot be opened or read.
    explicit CsvFileReader(const QString& path);

    // The next row; false at the end of the file. Raises CsvFormatError for
    // a quoted cell that is still open at the end of the file.
    bool next(QStringList& row);
    // The line where the row last returned begins.
    qint64 rowLine() const { return rowLine_; }
    QChar delimiter() const { return delimiter_; }

private:
    enum class Encoding { utf8, latin1, utf16le, utf16be };
    void rewind();
    // Makes at least two characters available from pos_ unless the file ends.
    bool fill();

    QFile file_;
    Encoding encoding_ = Encoding::utf8;
    qint64 skipBytes_ = 0;  // the byte-order mark
    QChar delimiter_ = QLatin1Char(',');
    QString lineEnd_;
    QStringDecoder decoder_;
    QString buffer_;
    qsizetype pos_ = 0;
    bool eof_ = false;
    qint64 line_ = 1;
    qint64 rowLine_ = 1;
};

// Every row of a text, as the reader above reads a file.
std::vector<QStringList> parseCsvFile(const QString& path);

}  // namespace bk
