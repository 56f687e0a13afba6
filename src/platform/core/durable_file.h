#pragma once

// Files the program reads again after a restart, written so that a power
// cut leaves either the old content or the new one, never a missing or empty
// file: the data goes to a temporary file beside the target and is synced,
// the temporary file is renamed over the target, and the folder holding the
// name is synced too. Until that last step the new name may vanish with the
// next cut, so a caller relies on a file only once the call returned.
//
// Every step goes through one seam, so a test can record the steps and
// replay only what reached the disk.

#include <QByteArray>
#include <QString>
#include <functional>

namespace bk::durable {

// Replaces `path` whole with `bytes`. The file is readable by the owner only
// (its folder is created private when missing). Raises AppError when any
// step fails; the old file, if any, is then left as it was.
void writeFile(const QString& path, const QByteArray& bytes);

// Creates the folder, owner-only, with any missing parent, and syncs the
// names it created. Raises AppError on failure.
void makeFolder(const QString& folder);

// For a file another writer has just replaced by a rename of its own (the
// settings file): syncs its data and its folder. Raises AppError on failure.
void syncReplaced(const QString& path);

// Renames `from` to `to` (replacing it) and syncs the folders involved.
// Raises AppError on failure.
void rename(const QString& from, const QString& to);

// Removes `path` when it exists and syncs its folder. Raises AppError when
// it exists and cannot be removed.
void remove(const QString& path);

// The temporary file a write of `path` goes through before its rename:
// ".<name>.<12 hexadecimal digits>.tmp" beside it.
QString temporaryPathFor(const QString& path);

// Removes from `folder` the temporary files of this writer's names that a
// cut left between their write and their rename, once untouched for a
// minute: a younger one may be another copy of the program writing. Nothing
// else is touched; a file that cannot be removed is left. Gives how many
// were removed.
int removeLeftovers(const QString& folder);

// One step on the disk, as the seam sees it.
struct Step {
    enum class Kind {
        write,       // `path` created (or truncated) and `bytes` written into it
        syncFile,    // the data of `path` synced
        rename,      // `path` renamed to `target`, replacing it
        remove,      // `path` removed
        syncFolder,  // the names in folder `path` synced
    };
    Kind kind = Kind::write;
    QString path;
    QString target;
    QByteArray bytes;
};

// Called before each step; returning false makes that step fail as a full
// disk would. Null (the default) lets every step run. Tests only.
using StepHook = std::function<bool(const Step&)>;
void setStepHook(StepHook hook);

}  // namespace bk::durable
