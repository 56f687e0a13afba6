#include "platform/prefs/preferences.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "platform/core/durable_file.h"
#include "platform/core/errors.h"
#include "platform/core/private_files.h"
#include "platform/system/paths.h"

namespace bk::prefs {

namespace {
// The file exists with mode 0600 before the settings object first writes it;
// its atomic rewrites keep the mode of the file they replace.
const QString& privateFile(const QString& path) {
    try {
        durable::makeFolder(QFileInfo(path).path());
    } catch (const AppError&) {
        // Said by the first write.
    }
    makePrivateFile(path);
    return path;
}

// The settings object replaces its file by a rename of its own: only the
// synced folder keeps the new name after a power cut.
bool durablySynced(const QSettings& settings) {
    if (settings.status() != QSettings::NoError) return false;
    try {
        durable::syncReplaced(settings.fileName());
    } catch (const AppError&) {
        return false;
    }
    return true;
}
}  // namespace

Preferences::Preferences(const QString& iniPath)
    : settings_(std::make_unique<QSettings>(privateFile(iniPath), QSettings::IniFormat)),
      longValuesFolder_(iniPath + QStringLiteral(".d")) {
    durable::removeLeftovers(longValuesFolder_);
}

void Preferences::clearStaleError() {
    // QSettings keeps the first error it met, also one from reading the file
    // while it could not be read: a write after the disk was fixed would
    // still look failed. A new object reads the file as it now stands.
    if (settings_->status() == QSettings::NoError) return;
    const QString file = settings_->fileName();
    settings_ = std::make_unique<QSettings>(file, QSettings::IniFormat);
}

void Preferences::commit(const Earlier& before) {
    settings_->sync();
    if (durablySynced(*settings_)) return;
    // The change lives only in memory (and in every settings object of this
    // file): undone, so nothing in this run takes for kept what the disk
    // does not hold. A new object clears the error for the next write.
    for (auto it = before.rbegin(); it != before.rend(); ++it) {
        if (it->second)
            settings_->setValue(it->first, *it->second);
        else
            settings_->remove(it->first);
    }
    const QString file = settings_->fileName();
    settings_ = std::make_unique<QSettings>(file, QSettings::IniFormat);
    throw AppError(QStringLiteral("No se pudo guardar la configuración en %1: el archivo no se puede escribir "
                                  "(disco lleno o sin permiso).")
                       .arg(file));
}

std::optional<QVariant> Preferences::stored(const QString& key) const {
    return settings_->contains(key) ? std::optional<QVariant>(settings_->value(key)) : std::nullopt;
}

QString Preferences::longValuePath(const QString& key) const {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_]{1,100}$"));
    if (!plain.match(key).hasMatch()) return {};
    return longValuesFolder_ + QLatin1Char('/') + key + QStringLiteral(".txt");
}

QString Preferences::existingLongValue(const QString& key) const {
    const QString file = longValuePath(key);
    return !file.isEmpty() && QFileInfo::exists(file) ? file : QString();
}

bool Preferences::contains(const QString& key) const {
    return settings_->contains(key) || !existingLongValue(key).isEmpty();
}

QStringList Preferences::allKeys() const {
    QStringList keys = settings_->allKeys();
    const QStringList files = QDir(longValuesFolder_).entryList({QStringLiteral("*.txt")}, QDir::Files);
    for (const QString& f : files) {
        const QString key = f.chopped(4);
        if (!keys.contains(key)) keys << key;
    }
    return keys;
}

void Preferences::remove(const QString& key) {
    clearStaleError();
    // The INI's copy first: should the program stop in between, the value
    // in the file is still read, as if nothing had been removed.
    const auto before = stored(key);
    settings_->remove(key);
    commit(key, before);
    const QString file = existingLongValue(key);
    if (file.isEmpty()) return;
    try {
        durable::remove(file);
    } catch (const AppError&) {
        throw AppError(QStringLiteral("No se pudo borrar %1 de la configuración.").arg(file));
    }
}

std::optional<bool> Preferences::getBool(const QString& key) const {
    if (!settings_->contains(key)) return std::nullopt;
    const QVariant v = settings_->value(key);
    const QString t = v.toString().toLower();
    if (t == "true" || t == "1") return true;
    if (t == "false" || t == "0") return false;
    return std::nullopt;
}

bool Preferences::getBool(const QString& key, bool fallback) const {
    return getBool(key).value_or(fallback);
}

void Preferences::setBool(const QString& key, bool value) {
    clearStaleError();
    const auto before = stored(key);
    settings_->setValue(key, value);
    commit(key, before);
}

std::optional<qint64> Preferences::getInt(const QString& key) const {
    if (!settings_->contains(key)) return std::nullopt;
    bool ok = false;
    const qint64 v = settings_->value(key).toLongLong(&ok);
    return ok ? std::optional<qint64>(v) : std::nullopt;
}

void Preferences::setInt(const QString& key, qint64 value) {
    clearStaleError();
    const auto before = stored(key);
    settings_->setValue(key, value);
    commit(key, before);
}

std::optional<QString> Preferences::getString(const QString& key) const {
    // A value's own file wins over the settings file: it is replaced in one
    // rename, so a copy left in the settings file by a crash never shadows it.
    const QString path = existingLongValue(key);
    if (!path.isEmpty()) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) return QString::fromUtf8(file.readAll());
    }
    if (settings_->contains(key)) return settings_->value(key).toString();
    return std::nullopt;
}

bool Preferences::writeLongValue(const QString& path, const QString& value) {
    // Written whole or not at all, never as an empty file first: the file is
    // read before the settings file. Its folder is private.
    try {
        durable::writeFile(path, value.toUtf8());
    } catch (const AppError&) {
        return false;
    }
    return true;
}

void Preferences::setString(const QString& key, const QString& value) {
    clearStaleError();
    const QString path = longValuePath(key);
    const bool inFile = !path.isEmpty() && QFileInfo::exists(path);
    const auto unwritable = [&] {
        return AppError(QStringLiteral("No se pudo guardar la configuración en %1: el archivo no se puede escribir "
                                       "(disco lleno o sin permiso).")
                            .arg(path));
    };
    if (!path.isEmpty() && value.size() > kLongValueChars) {
        if (writeLongValue(path, value)) {
            if (const auto before = stored(key)) {
                // A leftover the file already shadows: dropping it may wait for a later write.
                settings_->remove(key);
                try {
                    commit(key, before);
                } catch (const AppError&) {
                }
            }
            return;
        }
        if (inFile) throw unwritable();
    } else if (inFile) {
        // Back to the settings file in steps that each leave the new value
        // read: into the file that shadows it, the settings, then the file goes.
        if (!writeLongValue(path, value)) throw unwritable();
        const auto before = stored(key);
        settings_->setValue(key, value);
        try {
            commit(key, before);
        } catch (const AppError&) {
            return;  // kept in the file, which is read first; it moves at a later write
        }
        try {
            durable::remove(path);
        } catch (const AppError&) {
            // Holds the same value as the settings file; it goes at a later write.
        }
        return;
    }
    const auto before = stored(key);
    settings_->setValue(key, value);
    commit(key, before);
}

void Preferences::setValues(const std::vector<std::pair<QString, QVariant>>& values) {
    clearStaleError();
    Earlier before;
    for (const auto& [key, value] : values) {
        before.emplace_back(key, stored(key));
        settings_->setValue(key, value);
    }
    commit(before);
}

std::optional<QStringList> Preferences::getStringList(const QString& key) const {
    if (!settings_->contains(key)) return std::nullopt;
    return settings_->value(key).toStringList();
}

void Preferences::setStringList(const QString& key, const QStringList& value) {
    clearStaleError();
    // An empty list is kept as present-and-empty, not as a missing key.
    const auto before = stored(key);
    settings_->setValue(key, value.isEmpty() ? QVariant(QStringList{}) : QVariant(value));
    commit(key, before);
}

void Preferences::sync() {
    clearStaleError();
    settings_->sync();
    if (durablySynced(*settings_)) return;
    const QString file = settings_->fileName();
    settings_ = std::make_unique<QSettings>(file, QSettings::IniFormat);
    throw AppError(QStringLiteral("No se pudo guardar la configuración en %1: el archivo no se puede escribir "
                                  "(disco lleno o sin permiso).")
                       .arg(file));
}

std::optional<QString> installationSetting(const QString& key) {
    const QString name = QString::fromLatin1(kInstallationSettingsName);
    const QSettings system(QSettings::NativeFormat, QSettings::SystemScope, name, name);
    if (!system.contains(key)) return std::nullopt;
    return system.value(key).toString();
}

QString Preferences::path() const { return settings_->fileName(); }

namespace {
QString& instancePath() {
    static QString path;
    return path;
}
std::unique_ptr<Preferences>& instancePtr() {
    static std::unique_ptr<Preferences> p;
    return p;
}
}  // namespace

Preferences& Preferences::instance() {
    auto& p = instancePtr();
    if (!p) {
        QString path = instancePath();
        if (path.isEmpty()) path = system::configFolder() + QStringLiteral("/preferencias.ini");
        p = std::make_unique<Preferences>(path);
    }
    return *p;
}

QString Preferences::installedPath() { return instancePath(); }

void Preferences::setInstancePath(const QString& iniPath) {
    instancePath() = iniPath;
    instancePtr().reset();
}

}  // namespace bk::prefs
