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
    if (parent != clean && !makePrivateFolder(parent)) return false;
    // Someone else may have made it meanwhile.
    return QDir().mkdir(clean, kOwnerFolder) || QFileInfo(clean).isDir();
}

bool makePrivateFile(const QString& path) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::NewOnly, kOwnerFile)) return true;
    return QFileInfo::exists(path) && QFile::setPermissions(path, kOwnerFile);
}

}  // namespace bk
