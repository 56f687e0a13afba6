#include "platform/prefs/preferences.h"

#include <QFileInfo>

#include "platform/core/private_files.h"
#include "platform/system/paths.h"

namespace bk::prefs {

namespace {
// The file exists with mode 0600 before the settings object first writes it;
// its atomic rewrites keep the mode of the file they replace.
const QString& privateFile(const QString& path) {
    makePrivateFolder(QFileInfo(path).path());
    makePrivateFile(path);
    return path;
}
}  // namespace

Preferences::Preferences(const QString& iniPath)
    : settings_(std::make_unique<QSettings>(privateFile(iniPath), QSettings::IniFormat)) {}

bool Preferences::contains(const QString& key) const { return settings_->contains(key); }

QStringList Preferences::allKeys() const { return settings_->allKeys(); }

void Preferences::remove(const QString& key) {
    settings_->remove(key);
    settings_->sync();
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
    settings_->setValue(key, value);
    settings_->sync();
}

std::optional<qint64> Preferences::getInt(const QString& key) const {
    if (!settings_->contains(key)) return std::nullopt;
    bool ok = false;
    const qint64 v = settings_->value(key).toLongLong(&ok);
    return ok ? std::optional<qint64>(v) : std::nullopt;
}

void Preferences::setInt(const QString& key, qint64 value) {
    settings_->setValue(key, value);
    settings_->sync();
}

std::optional<QString> Preferences::getString(const QString& key) const {
    if (!settings_->contains(key)) return std::nullopt;
    return settings_->value(key).toString();
}

void Preferences::setString(const QString& key, const QString& value) {
    settings_->setValue(key, value);
    settings_->sync();
}

std::optional<QStringList> Preferences::getStringList(const QString& key) const {
    if (!settings_->contains(key)) return std::nullopt;
    return settings_->value(key).toStringList();
}

void Preferences::setStringList(const QString& key, const QStringList& value) {
    // An empty list is kept as present-and-empty, not as a missing key.
    settings_->setValue(key, value.isEmpty() ? QVariant(QStringList{}) : QVariant(value));
    settings_->sync();
}

void Preferences::sync() { settings_->sync(); }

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

void Preferences::setInstancePath(const QString& iniPath) {
    instancePath() = iniPath;
    instancePtr().reset();
}

}  // namespace bk::prefs
