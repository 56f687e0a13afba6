/*
 * Finds the font family for printed pages and keeps decoded pictures in memory. The family is
 * settled on the first call and stays for the run, so that call must come after the application
 * object exists. A picture is served from the cache while its file's time and size are unchanged,
 * and is otherwise decoded again.
 */
#include "platform/pdf/resources.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHash>
#include <QImageReader>
#include <QMutex>

namespace bk::pdf {

namespace {

const char* const kRobotoFaces[] = {"Roboto-Regular.ttf", "Roboto-Bold.ttf", "Roboto-Italic.ttf",
                                    "Roboto-BoldItalic.ttf"};

// Fonts shipped beside the program first, then the system's fonts-roboto.
QStringList fontFolders() {
    return {QCoreApplication::applicationDirPath() + QStringLiteral("/assets/fonts"),
            QStringLiteral("/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF"),
            QStringLiteral("/usr/share/fonts/truetype/roboto/hinted"),
            QStringLiteral("/usr/share/fonts/truetype/roboto")};
}

// Each face comes from the first folder whose copy loads, so the faces may come from different
// folders. The family name is taken from the first face that gives one.
QString loadRoboto() {
    QString family;
    for (const char* face : kRobotoFaces) {
        bool loaded = false;
        for (const QString& folder : fontFolders()) {
            const QString path = QDir(folder).filePath(QString::fromLatin1(face));
            if (!QFileInfo::exists(path)) continue;
            const int id = QFontDatabase::addApplicationFont(path);
            if (id < 0) continue;
            if (family.isEmpty()) family = QFontDatabase::applicationFontFamilies(id).value(0);
            loaded = true;
            break;
        }
        // The three faces a document uses must all be there.
        if (!loaded && face != kRobotoFaces[3]) return builtinFontFamily();
    }
    return family.isEmpty() ? builtinFontFamily() : family;
}

struct CachedImage {
    QDateTime modified;
    qint64 size = -1;
    QImage image;
};

}  // namespace

QString documentFontFamily() {
    static const QString family = loadRoboto();
    return family;
}

QString builtinFontFamily() { return QStringLiteral("Helvetica"); }

QImage cachedImage(const QString& path, int maxSide) {
    static QMutex mutex;
    static QHash<QString, CachedImage> cache;
    if (path.isEmpty()) return {};
    const QFileInfo info(path);
    if (!info.isFile()) return {};
    // The size limit is part of the key, so one file asked for at 600 and at 200 pixels has two
    // entries.
    const QString key = info.absoluteFilePath() + QLatin1Char('|') + QString::number(maxSide);
    {
        // Held only for the lookup, so a slow decode does not block other threads. Two threads may
        // decode the same file at once; the later insert simply replaces the earlier.
        QMutexLocker lock(&mutex);
        const auto found = cache.constFind(key);
        if (found != cache.constEnd() && found->modified == info.lastModified() && found->size == info.size())
            return found->image;
    }
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    QImage picture = reader.read();
    // With a limit of 600, a 1200 x 800 picture becomes 600 x 400, while a 500 x 300 one is never
    // enlarged.
    if (!picture.isNull() && std::max(picture.width(), picture.height()) > maxSide)
        picture = picture.scaled(maxSide, maxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QMutexLocker lock(&mutex);
    // A failed read is stored too, as a null image, so a broken file is not decoded again until it
    // changes.
    cache.insert(key, CachedImage{info.lastModified(), info.size(), picture});
    return picture;
}

}  // namespace bk::pdf
