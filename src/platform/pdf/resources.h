#pragma once

// Fonts and pictures that printed pages share, loaded once per process.

#include <QImage>
#include <QString>

namespace bk::pdf {

// Roboto (regular, bold, italic, bold italic) from the installed font files,
// embedded in every PDF that uses it; "Helvetica" when the files cannot be
// loaded.
QString documentFontFamily();
// The plain sans-serif face of documents that do not use Roboto.
QString builtinFontFamily();

// The image in the file at `path`, reduced to at most `maxSide` pixels on its
// longer side; a null image when there is no such file or it is not an
// image. Kept in memory and read again only when the file changes.
QImage cachedImage(const QString& path, int maxSide = 600);

}  // namespace bk::pdf
