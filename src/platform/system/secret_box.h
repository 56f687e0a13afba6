#pragma once

// Secrets at rest: AES-256-GCM under a per-installation key kept in a 0600
// file of the config folder, outside the database and its backups. Sealed
// texts look like "enc:v1:<base64>"; any other text is taken as a value
// stored before encryption and comes back unchanged.

#include <QByteArray>
#include <QString>
#include <optional>

namespace bk::system {

class SecretBox {
public:
    // Loads the key file, creating it (random key, mode 0600) when missing.
    explicit SecretBox(const QString& keyFilePath);

    QString seal(const QString& plain) const;
    // Raises AppError when a sealed text does not open under this key.
    QString open(const QString& stored) const;
    // None when a sealed text does not open (sealed on another installation).
    std::optional<QString> tryOpen(const QString& stored) const;
    static bool isSealed(const QString& stored);

    // The installation's box, keyed from the config folder; when that
    // cannot keep the key, from a private file beside the database; when
    // neither can, from a key for this run only. Never raises.
    static SecretBox& instance();
    // The key kept at `kept`, else at `beside`, else for this run only.
    static SecretBox keptWhereItCan(const QString& kept, const QString& beside);

private:
    SecretBox() = default;
    static SecretBox forThisRun();
    QByteArray key_;
};

}  // namespace bk::system
