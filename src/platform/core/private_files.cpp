/*
 * Creates folders, files and copies with owner-only modes, and turns outside text into file name
 * pieces. The modes go into the creating call itself, and copyPrivately makes its folder through
 * makePrivateFolder first.
 */
#include "platform/core/private_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace bk {

namespace {
constexpr QFileDevice::Permissions kOwnerFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions kOwnerFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
}  // namespace

bool makePrivateFolder(const QString& path) {
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    if (QFileInfo(clean).isDir()) return true;
    const QString parent = QFileInfo(clean).path();
    // Parents are made first, by recursion; it ends at an existing folder or at the root, which is
    // its own parent.
    if (parent != clean && !makePrivateFolder(parent)) return false;
    // Someone else may have made it meanwhile.
    return QDir().mkdir(clean, kOwnerFolder) || QFileInfo(clean).isDir();
}

bool makePrivateFile(const QString& path) {
    QFile f(path);
    // NewOnly fails on an existing file, whose content is thus kept; only its permissions are then
    // changed.
    if (f.open(QIODevice::WriteOnly | QIODevice::NewOnly, kOwnerFile)) return true;
    return QFileInfo::exists(path) && QFile::setPermissions(path, kOwnerFile);
}

QString safeNamePiece(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const bool keep = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                          (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                          (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.') ||
                          c == QLatin1Char('_') || c == QLatin1Char('-');
        out.append(keep ? c : QLatin1Char('_'));
    }
    if (out == QStringLiteral(".") || out == QStringLiteral("..")) return QStringLiteral("_");
    return out;
}

QString copyPrivately(const QString& source, const QString& folder, const QString& name) {
    if (!makePrivateFolder(folder)) return {};
    const QString target = QDir(folder).filePath(name);
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) return {};
    QFile out(target);
    // An existing target makes this fail and stays untouched, so the removal below only hits a
    // file created here.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly, kOwnerFile)) return {};
    char buffer[64 * 1024];
    bool ok = true;
    // read gives 0 at the end and -1 on failure; a failure or a short write clears ok and ends the
    // loop.
    for (qint64 n; ok && (n = in.read(buffer, sizeof buffer)) != 0;) ok = n > 0 && out.write(buffer, n) == n;
    ok = ok && out.flush();
    out.close();
    if (!ok) {
        QFile::remove(target);
        return {};
    }
    return target;
}

}  // namespace bk
