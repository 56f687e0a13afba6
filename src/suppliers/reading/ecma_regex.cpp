/*
 * Rewrites a pattern so that `\s` stands for an explicit list of blanks, then compiles the result
 * as a QRegularExpression.
 */
#include "suppliers/reading/ecma_regex.h"

namespace bk::suppliers::reading {

namespace {

// Must list the same characters as isBlank.
const QString kBlankSet = QStringLiteral(
    "\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}");

}  // namespace

QString ecmaPattern(const QString& pattern) {
    QString out;
    bool inClass = false;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        // An escape is consumed as a pair, so `\[` does not open a class and the `s` in `\\s`
        // stays a plain letter.
        if (c == QLatin1Char('\\') && i + 1 < pattern.size()) {
            const QChar next = pattern.at(++i);
            if (next == QLatin1Char('s')) {
                // Inside a class the bare list is inserted, as in `[\s,]`; outside it needs
                // brackets of its own, so that `\s+` repeats the whole set.
                out += inClass ? kBlankSet : QLatin1Char('[') + kBlankSet + QLatin1Char(']');
            } else {
                out += c;
                out += next;
            }
            continue;
        }
        if (!inClass && c == QLatin1Char('['))
            inClass = true;
        else if (inClass && c == QLatin1Char(']'))
            inClass = false;
        out += c;
    }
    return out;
}

QRegularExpression ecmaRegex(const QString& pattern, bool caseInsensitive) {
    QRegularExpression regex(ecmaPattern(pattern), caseInsensitive ? QRegularExpression::CaseInsensitiveOption
                                                                     : QRegularExpression::NoPatternOption);
    // Compiles the pattern now instead of at its first match.
    regex.optimize();
    return regex;
}

}  // namespace bk::suppliers::reading
