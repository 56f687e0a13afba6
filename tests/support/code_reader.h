#pragma once

// Reads printed codes back as a shop's scanner would: pages rendered at a
// printer's resolution, decoded by zbar (Debian's zbar-tools, installed by
// scripts/bootstrap.sh), a reader this program did not write.

#include <poppler/qt6/poppler-qt6.h>

#include <QByteArray>
#include <QImage>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <stdexcept>

namespace bk::test {

// Why codes cannot be read back here (zbarimg is not installed), or empty.
inline QString codeReaderMissing() {
    QProcess zbar;
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--version")});
    if (zbar.waitForFinished(-1) && zbar.exitStatus() == QProcess::NormalExit) return {};
    return QStringLiteral("zbarimg is not installed (scripts/bootstrap.sh installs zbar-tools)");
}

// Every code zbar finds in the picture, its text as UTF-8 decoded; throws
// when the reader cannot run.
inline QStringList readCodes(const QImage& picture) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("page.png"));
    if (!dir.isValid() || !picture.save(path, "PNG")) throw std::runtime_error("cannot write the picture to read");
    QProcess zbar;
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), path});
    if (!zbar.waitForFinished(-1) || zbar.exitStatus() != QProcess::NormalExit)
        throw std::runtime_error("zbarimg did not run (scripts/bootstrap.sh installs zbar-tools)");
    // 0: codes found; 4: none.
    if (zbar.exitCode() != 0 && zbar.exitCode() != 4)
        throw std::runtime_error("zbarimg failed: " + zbar.readAllStandardError().toStdString());
    QStringList codes = QString::fromUtf8(zbar.readAllStandardOutput()).split(QLatin1Char('\n'));
    codes.removeAll(QString());
    return codes;
}

// Page `index` of a PDF as a printer at `dpi` puts it on paper: every dot
// black or white (`smooth` adds a screen's grey edges).
inline QImage renderPage(const QByteArray& pdf, int index, int dpi, bool smooth = false) {
    std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(pdf);
    if (!document || index >= document->numPages()) return {};
    document->setRenderHint(Poppler::Document::Antialiasing, smooth);
    document->setRenderHint(Poppler::Document::TextAntialiasing, smooth);
    std::unique_ptr<Poppler::Page> page = document->page(index);
    return page ? page->renderToImage(dpi, dpi) : QImage();
}

}  // namespace bk::test
