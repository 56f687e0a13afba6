#pragma once

// Files and folders only the shop's own account may read: the database and
// its logs, backups, preferences and the secrets key. Created with owner-only
// modes from the start, so there is no moment where another local account
// could open them.

#include <QString>

namespace bk {

// Creates the folder and any missing parent with mode 0700; folders that
// already exist are left as they are. False when it cannot be created.
bool makePrivateFolder(const QString& path);

// Creates an empty file with mode 0600 when missing; an existing one is
// narrowed to 0600. False when neither worked.
bool makePrivateFile(const QString& path);

// A piece of a file name made from outside text: letters, digits, ".", "_"
// and "-" stay, any other character becomes "_"; "." and ".." alone become
// "_" too, so the piece never leaves its folder.
QString safeNamePiece(const QString& text);

// Copies `source` into `folder` (made private when missing) under `name`, the
// copy owner-only (0600) from its first byte. The copy's path; empty when the
// source cannot be read or the copy cannot be written (nothing is left behind).
QString copyPrivately(const QString& source, const QString& folder, const QString& name);

}  // namespace bk
