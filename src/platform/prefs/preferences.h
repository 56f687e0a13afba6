#pragma once

// The key-value preference store: an INI file in the application's config
// folder (a temporary file in tests). Keys are snake_case. Long text values
// (the web store's pushed-catalog state runs to megabytes) each live in a
// file of their own beside it, so saving one short key does not rewrite them;
// such a file is read before the INI, so a copy a crash left in the INI never
// shadows it. Every write reaches the disk before it returns, or raises
// AppError and leaves the store as the disk holds it.

#include <QSettings>
#include <QStringList>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace bk::prefs {

namespace keys {
inline constexpr const char* sessionUserId = "session_user_id";
inline constexpr const char* requireLoginOnStart = "require_login_on_start";
inline constexpr const char* usedResetCodes = "used_reset_codes";
inline constexpr const char* guideMigratedV1 = "guide_migrated_v1";
inline constexpr const char* hasSeenOnboarding = "hasSeenOnboarding";
inline constexpr const char* hasSeenPosOnboarding = "hasSeenPosOnboarding";
inline constexpr const char* guideSeenPrefix = "guide_seen_";
inline constexpr const char* guideModeEnabled = "guide_mode_enabled";
inline constexpr const char* guidePendingModule = "guide_pending_module";
inline constexpr const char* dashboardShortcuts = "dashboard_shortcuts";
inline constexpr const char* syncLastServerTimestamp = "sync_last_server_timestamp";
inline constexpr const char* syncLogEntries = "sync_log_entries";
inline constexpr const char* siteSyncCatalogState = "site_sync_catalog_state";
inline constexpr const char* siteSyncImageCache = "site_sync_image_cache";
inline constexpr const char* webOrdersUnconfirmed = "web_orders_unconfirmed";
}  // namespace keys

// The organisation and application names of the system-wide settings.
inline constexpr const char* kInstallationSettingsName = "BrencaKorvat";

// A setting of the installation itself, read from the system-wide
// configuration that only the computer's administrator can write (not from
// the user's preferences): on Linux /etc/xdg/BrencaKorvat/BrencaKorvat.conf,
// on Windows HKEY_LOCAL_MACHINE\Software\BrencaKorvat\BrencaKorvat. None when
// absent. Tests move it with QSettings::setPath for the system scope.
std::optional<QString> installationSetting(const QString& key);

class Preferences {
public:
    explicit Preferences(const QString& iniPath);

    bool contains(const QString& key) const;
    QStringList allKeys() const;
    void remove(const QString& key);

    std::optional<bool> getBool(const QString& key) const;
    bool getBool(const QString& key, bool fallback) const;
    void setBool(const QString& key, bool value);

    std::optional<qint64> getInt(const QString& key) const;
    void setInt(const QString& key, qint64 value);

    std::optional<QString> getString(const QString& key) const;
    void setString(const QString& key, const QString& value);

    std::optional<QStringList> getStringList(const QString& key) const;
    void setStringList(const QString& key, const QStringList& value);

    // Several short values (numbers, flags, identifiers: never one kept in a
    // file of its own) written together: all of them reach the disk, or none
    // does and AppError is raised.
    void setValues(const std::vector<std::pair<QString, QVariant>>& values);

    // Raises AppError when the file cannot be written.
    void sync();
    QString path() const;

    // Text values longer than this many characters are kept in their own file.
    static constexpr qsizetype kLongValueChars = 16 * 1024;

    // The process-wide store: the config folder's file, or the one set by tests.
    static Preferences& instance();
    static void setInstancePath(const QString& iniPath);
    // The file setInstancePath put in place; empty for the config folder's.
    static QString installedPath();

private:
    // The file of a long value; empty for a key that cannot name a file.
    QString longValuePath(const QString& key) const;
    // That file when it exists; empty otherwise.
    QString existingLongValue(const QString& key) const;
    using Earlier = std::vector<std::pair<QString, std::optional<QVariant>>>;
    // Writes the changes of the keys out; when they do not reach the file,
    // puts back what each held before (none: absent) and raises.
    void commit(const Earlier& before);
    void commit(const QString& key, const std::optional<QVariant>& before) { commit(Earlier{{key, before}}); }
    // Before a write: drops an error the settings object holds from earlier.
    void clearStaleError();
    std::optional<QVariant> stored(const QString& key) const;
    bool writeLongValue(const QString& path, const QString& value);

    std::unique_ptr<QSettings> settings_;
    QString longValuesFolder_;
};

}  // namespace bk::prefs
