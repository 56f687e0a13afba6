/*
 * Orders file writes, renames and removals with the syncs that put them on disk. The helpers
 * report success as a bool, and those that write, sync or rename ask allowed first, so a hook can
 * record or refuse the step. The public functions that must succeed turn a false into an AppError;
 * removeLeftovers just counts what it could remove. writeFile shows the full chain: folder,
 * temporary file, data sync, rename, folder sync.
 */
#include "platform/core/durable_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QDateTime>
#include <QRegularExpression>
#include <QUuid>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "platform/core/errors.h"
#include "platform/core/private_files.h"

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#elif defined(Q_OS_WIN)
#include <io.h>
#endif

namespace bk::durable {

namespace {

// Guards hookSlot. Both are statics inside functions, made on first use, so a hook can be set even
// during the start-up of other statics.
std::mutex& hookMutex() {
    static std::mutex m;
    return m;
}

StepHook& hookSlot() {
    static StepHook h;
    return h;
}

// Whether the seam lets this step run.
bool allowed(const Step& step) {
    StepHook hook;
    {
        // The hook is copied under the lock and called outside it, so it may itself call
        // setStepHook without a deadlock. Steps on several threads can thus run the hook at the
        // same time.
        std::lock_guard lock(hookMutex());
        hook = hookSlot();
    }
    return !hook || hook(step);
}

AppError notSaved(const QString& path) {
    return AppError(QStringLiteral("No se pudo guardar %1 (disco lleno o sin permiso).").arg(path));
}

QString folderOf(const QString& path) {
    return QFileInfo(path).absolutePath();
}

// Windows takes wide paths; elsewhere the bytes are those QFile itself would use, so both name the
// same file.
std::filesystem::path native(const QString& path) {
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

bool syncDescriptor(int fd) {
#ifdef Q_OS_UNIX
    int r;
    // A signal can interrupt fsync, which is no failure of the disk, so it is tried again.
    do {
        r = ::fsync(fd);
    } while (r != 0 && errno == EINTR);
    return r == 0;
#elif defined(Q_OS_WIN)
    return ::_commit(fd) == 0;
#else
    return fd >= 0;
#endif
}

bool syncFileData(const QString& path) {
    if (!allowed({Step::Kind::syncFile, path, {}, {}})) return false;
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = syncDescriptor(fd);
    ::close(fd);
    return ok;
#else
    QFile f(path);
    // Write access because _commit needs it, and ExistingOnly so that a missing file fails instead
    // of being created empty.
    return f.open(QIODevice::ReadWrite | QIODevice::ExistingOnly) && syncDescriptor(f.handle());
#endif
}

bool syncFolder(const QString& folder) {
    if (!allowed({Step::Kind::syncFolder, folder, {}, {}})) return false;
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = syncDescriptor(fd);
    ::close(fd);
    return ok;
#else
    // The file system keeps a rename's names with the file itself.
    return true;
#endif
}

bool renameStep(const QString& from, const QString& to) {
    if (!allowed({Step::Kind::rename, from, to, {}})) return false;
    std::error_code ec;
    // Replaces an existing target, which QFile::rename would refuse to do. The error_code form
    // reports failure without throwing.
    std::filesystem::rename(native(from), native(to), ec);
    return !ec;
}

// Creates `path` owner-only, writes the bytes and syncs them.
bool writeSynced(const QString& path, const QByteArray& bytes) {
    if (!allowed({Step::Kind::write, path, {}, bytes})) return false;
    QFile f(path);
    // NewOnly refuses a name already in use, and the permissions apply from creation, so the
    // content is at no time open to others.
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return false;
    // A short write counts as failure. flush hands Qt's buffer to the system first, as the sync
    // below covers only what the system already has.
    bool ok = f.write(bytes) == bytes.size() && f.flush();
    if (ok) {
        if (!allowed({Step::Kind::syncFile, path, {}, {}}))
            ok = false;
        else
            ok = syncDescriptor(f.handle());
    }
    f.close();
    return ok;
}

// Creates the folder (private) when missing; the names of the levels it
// created are synced in their parents, so the folder outlives a cut too.
bool ensureFolder(const QString& folder) {
    QStringList created;
    // Climbs to the nearest existing folder. With only /a present, /a/b/c lists /a/b and /a/b/c,
    // and the loop below syncs /a and then /a/b.
    for (QString f = QDir::cleanPath(folder); !QFileInfo(f).isDir();) {
        created.prepend(f);
        const QString parent = QFileInfo(f).path();
        // A root is its own parent; without this the climb would not end.
        if (parent == f) break;
        f = parent;
    }
    if (created.isEmpty()) return true;
    if (!makePrivateFolder(folder)) return false;
    for (const QString& f : created)
        if (!syncFolder(QFileInfo(f).path())) return false;
    return true;
}

}  // namespace

void setStepHook(StepHook hook) {
    std::lock_guard lock(hookMutex());
    hookSlot() = std::move(hook);
}

// Beside the target, so the rename stays within one folder, and with a random part so that two
// writers of one path do not collide.
QString temporaryPathFor(const QString& path) {
    return QDir(folderOf(path))
        .filePath(QStringLiteral(".") + QFileInfo(path).fileName() + QLatin1Char('.') +
                  QUuid::createUuid().toString(QUuid::Id128).left(12) + QStringLiteral(".tmp"));
}

int removeLeftovers(const QString& folder) {
    // Must match what temporaryPathFor builds, such as ".notes.json.0123456789ab.tmp"; change the
    // two together.
    static const QRegularExpression ours(QStringLiteral("^\\..+\\.[0-9a-f]{12}\\.tmp$"));
    const QDateTime settled = QDateTime::currentDateTimeUtc().addSecs(-60);
    int removed = 0;
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QFileInfo& entry : entries) {
        if (!ours.match(entry.fileName()).hasMatch() || entry.lastModified().toUTC() > settled) continue;
        const QString path = entry.absoluteFilePath();
        if (allowed({Step::Kind::remove, path, {}, {}}) && QFile::remove(path)) ++removed;
    }
    // The result is ignored: a name that returns after a cut is simply found again by a later
    // call.
    if (removed > 0) (void)syncFolder(QDir::cleanPath(QFileInfo(folder).absoluteFilePath()));
    return removed;
}

void writeFile(const QString& path, const QByteArray& bytes) {
    const QString folder = folderOf(path);
    if (!ensureFolder(folder)) throw notSaved(path);
    const QString temp = temporaryPathFor(path);
    // Until the rename succeeds the target is untouched, so clearing away the temporary file is
    // all the undoing needed.
    if (!writeSynced(temp, bytes) || !renameStep(temp, path)) {
        QFile::remove(temp);
        throw notSaved(path);
    }
    // The new name is on disk only once its folder is.
    if (!syncFolder(folder)) throw notSaved(path);
}

void makeFolder(const QString& folder) {
    if (!ensureFolder(folder)) throw AppError(QStringLiteral("No se pudo crear la carpeta %1.").arg(folder));
}

// The data goes first, so that the name is not made lasting before its content.
void syncReplaced(const QString& path) {
    if (!syncFileData(path) || !syncFolder(folderOf(path))) throw notSaved(path);
}

void rename(const QString& from, const QString& to) {
    if (!renameStep(from, to)) throw AppError(QStringLiteral("No se pudo mover %1 a %2.").arg(from, to));
    const QString a = folderOf(from), b = folderOf(to);
    // The folder with the new name goes first, then the one that lost the old name; a move within
    // one folder needs a single sync.
    if (!syncFolder(b) || (a != b && !syncFolder(a)))
        throw AppError(QStringLiteral("No se pudo mover %1 a %2.").arg(from, to));
}

void remove(const QString& path) {
    // A missing file is already the wanted result, so no step runs and the hook is not called.
    if (!QFileInfo::exists(path)) return;
    if (!allowed({Step::Kind::remove, path, {}, {}}) || !QFile::remove(path))
        throw AppError(QStringLiteral("No se pudo borrar %1.").arg(path));
    if (!syncFolder(folderOf(path))) throw AppError(QStringLiteral("No se pudo borrar %1.").arg(path));
}

}  // namespace bk::durable
