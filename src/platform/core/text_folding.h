#pragma once

#include <QString>
#include <QStringView>

namespace bk {

// The one accent folding of the program. Letters lose their marks through
// their canonical decomposition, so "á", "Á", "ü" and "ñ" fold like the
// plain letters and no table can miss one.

// What a search compares: the text case-folded, Latin letters without their
// marks ("Café" and "CAFÉ" give "cafe", "Piña" gives "pina": a shop that
// types "pina" or "cana" expects "piña" and "caña"). Other scripts keep
// their marks, so a Cyrillic "й" or a Japanese "が" stays what it is.
// Neither trimmed nor simplified. Fold the query and every candidate
// with it, the candidates once per load.
QString foldForSearch(const QString& text);

// `text` with only the given letters folded as above, every other character
// as it is (no case change). For a folded key that is stored or shown, whose
// rule names its letters: keys written before keep matching. `letters` are
// single UTF-16 units.
QString foldLetters(const QString& text, QStringView letters);

}  // namespace bk
