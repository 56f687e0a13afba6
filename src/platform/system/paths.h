#pragma once

#include <QString>
#include <optional>

namespace bk::system {

// The user's Documents folder (where the database lives); empty when the
// platform has none.
QString documentsFolder();
// The user's Downloads folder; empty when the platform has none.
QString downloadsFolder();
// The user's Pictures folder when it exists, otherwise the home folder.
QString picturesFolder();
// The user's home folder.
QString homeFolder();
// The application's own config folder (preferences, the secrets key), created on demand.
QString configFolder();

// Tests point these elsewhere.
void overrideDocumentsFolder(const QString& path);
void overrideConfigFolder(const QString& path);
// None puts back the platform's folder; an empty text stands for a platform without one.
void overrideDownloadsFolder(const std::optional<QString>& path);

}  // namespace bk::system
