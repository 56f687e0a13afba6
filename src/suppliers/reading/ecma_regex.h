#pragma once

// Patterns written in ECMAScript's terms on QRegularExpression: without
// Unicode properties `\b`, `\w` and `\d` count ASCII only, as in ECMAScript,
// and `\s` is rewritten into ECMAScript's set of Unicode blanks.

#include <QRegularExpression>
#include <QString>

namespace bk::suppliers::reading {

QString ecmaPattern(const QString& pattern);
QRegularExpression ecmaRegex(const QString& pattern, bool caseInsensitive);

}  // namespace bk::suppliers::reading
