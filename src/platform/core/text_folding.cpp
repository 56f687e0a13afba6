#include "platform/core/text_folding.h"

namespace bk {

namespace {

bool isAscii(const QString& text) {
    for (QChar c : text)
        if (c.unicode() >= 0x80) return false;
    return true;
}

// The base letter of a single character, when its decomposition starts with
// a Latin letter followed by marks only; else the character itself.
QChar baseLetter(QChar c) {
    if (c.unicode() < 0x80) return c;
    const QString d = QString(c).normalized(QString::NormalizationForm_D);
    if (d.size() < 2 || d.at(0).script() != QChar::Script_Latin) return c;
    for (qsizetype i = 1; i < d.size(); ++i)
        if (d.at(i).category() != QChar::Mark_NonSpacing) return c;
    return d.at(0);
}

}  // namespace

QString foldForSearch(const QString& text) {
    // Most names and every barcode are plain ASCII: only the case changes.
    if (isAscii(text)) return text.toLower();
    const QString decomposed = text.toCaseFolded().normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    bool afterLatin = false;
    for (QChar c : decomposed) {
        if (c.category() == QChar::Mark_NonSpacing) {
            if (afterLatin) continue;
        } else {
            afterLatin = c.script() == QChar::Script_Latin;
        }
        out += c;
    }
    // What other scripts decomposed goes back together.
    return isAscii(out) ? out : out.normalized(QString::NormalizationForm_C);
}

QString foldLetters(const QString& text, QStringView letters) {
    QString out = text;
    for (QChar& c : out)
        if (c.unicode() >= 0x80 && letters.contains(c)) c = baseLetter(c);
    return out;
}

}  // namespace bk
