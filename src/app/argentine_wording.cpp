#include "app/argentine_wording.h"

#include <cstdlib>

namespace bk::app {

namespace {

struct Rewrite {
    const char16_t* from;
    const char16_t* to;
};

// In order: the longer phrases before the words inside them. Each reads as
// whole words where it stands in Qt's texts.
constexpr Rewrite kRewrites[] = {
    // Spain's words.
    {u"Ficheros", u"Archivos"},
    {u"ficheros", u"archivos"},
    {u"Fichero", u"Archivo"},
    {u"fichero", u"archivo"},
    {u"El ordenador", u"La computadora"},
    {u"el ordenador", u"la computadora"},
    {u"Este ordenador", u"Esta computadora"},
    {u"este ordenador", u"esta computadora"},
    {u"del ordenador", u"de la computadora"},
    {u"un ordenador", u"una computadora"},
    {u"Ordenadores", u"Computadoras"},
    {u"ordenadores", u"computadoras"},
    {u"Ordenador", u"Computadora"},
    {u"ordenador", u"computadora"},
    // Questions and requests in the program's voseo.
    {u"¿Está seguro de que quiere ", u"¿Seguro que querés "},
    {u"¿Desea ", u"¿Querés "},
    {u"Verifique ", u"Verificá "},
    {u"Compruebe ", u"Revisá "},
    {u"Elija ", u"Elegí "},
    {u"Introduzca ", u"Ingresá "},
    {u"Intente ", u"Intentá "},
    {u"Seleccione ", u"Seleccioná "},
    {u"Selecciona color", u"Seleccioná un color"},
    {u"Presiona ", u"Presioná "},
    {u"desactiva una de", u"desactivá una de"},
};

QString rewritten(QString text) {
    for (const Rewrite& r : kRewrites) {
        const QString from = QString::fromUtf16(r.from);
        if (text.contains(from)) text.replace(from, QString::fromUtf16(r.to));
    }
    return text;
}

// Where the mnemonic's letter goes in the new text: the same letter nearest
// to where it stood, any case, else the first character.
qsizetype mnemonicPlace(const QString& text, QChar key, qsizetype was) {
    qsizetype best = -1;
    for (Qt::CaseSensitivity cs : {Qt::CaseSensitive, Qt::CaseInsensitive}) {
        for (qsizetype i = text.indexOf(key, 0, cs); i >= 0; i = text.indexOf(key, i + 1, cs)) {
            if (i > 0 && text[i - 1] == QLatin1Char('&')) continue;  // a literal "&&"
            if (best < 0 || std::abs(i - was) < std::abs(best - was)) best = i;
        }
        if (best >= 0) return best;
    }
    return 0;
}

}  // namespace

QString argentineWording(const QString& text) {
    // The mnemonic comes off while the words are read ("fic&heros"); "&&" is a
    // plain ampersand and stays.
    QString plain;
    plain.reserve(text.size());
    qsizetype mnemonic = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&') && i + 1 < text.size()) {
            if (text[i + 1] == QLatin1Char('&')) {
                plain += QStringLiteral("&&");
                ++i;
                continue;
            }
            if (mnemonic < 0) {
                mnemonic = plain.size();
                continue;
            }
        }
        plain += text[i];
    }
    QString out = rewritten(plain);
    if (out == plain) return text;
    if (mnemonic >= 0 && mnemonic < plain.size()) out.insert(mnemonicPlace(out, plain[mnemonic], mnemonic), QLatin1Char('&'));
    return out;
}

ArgentineWording::ArgentineWording(QObject* parent) : QTranslator(parent) {}

QString ArgentineWording::translate(const char* context, const char* sourceText, const char* disambiguation,
                                    int n) const {
    const QString text = QTranslator::translate(context, sourceText, disambiguation, n);
    return text.isEmpty() ? text : argentineWording(text);
}

}  // namespace bk::app
