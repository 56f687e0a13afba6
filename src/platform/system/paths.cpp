/*
 * Each folder getter asks Qt's QStandardPaths for the platform location, while documents,
 * downloads and config first consult a process-wide override held in a function-local static. The
 * setters at the end assign through the references those accessors return, so a change shows from
 * the next call on.
 */
#include "platform/system/paths.h"

#include <QDir>
#include <QStandardPaths>

#include "platform/core/private_files.h"

namespace bk::system {

namespace {
QString& docsOverride() {
    static QString s;
    return s;
}
QString& configOverride() {
    static QString s;
    return s;
}
// Optional, unlike the other two: an empty text here is itself an answer and is returned as is,
// whereas an empty documents or config override means the platform's folder.
std::optional<QString>& downloadsOverride() {
    static std::optional<QString> s;
    return s;
}
}  // namespace

QString documentsFolder() {
    if (!docsOverride().isEmpty()) return docsOverride();
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString downloadsFolder() {
    if (downloadsOverride()) return *downloadsOverride();
    return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
}

QString homeFolder() { return QStandardPaths::writableLocation(QStandardPaths::HomeLocation); }

QString picturesFolder() {
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    return !pictures.isEmpty() && QDir(pictures).exists() ? pictures : homeFolder();
}

QString configFolder() {
    QString path = configOverride();
    if (path.isEmpty())
        path = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
               QStringLiteral("/BrencaKorvat");
    // Keys and preferences live here: for the shop's own account only.
    makePrivateFolder(path);
    return path;
}

void overrideDocumentsFolder(const QString& path) { docsOverride() = path; }
void overrideConfigFolder(const QString& path) { configOverride() = path; }
void overrideDownloadsFolder(const std::optional<QString>& path) { downloadsOverride() = path; }

}  // namespace bk::system
