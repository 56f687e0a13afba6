#include "platform/prefs/preferences.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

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
    : settings_(std::make_unique<QSettings>(privateFile(iniPath), QSettings::IniFormat)),
      longValuesFolder_(iniPath + QStringLiteral(".d")) {}

QString Preferences::longValuePath(const QString& key) const {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_]{1,100}$"));
    if (!plain.match(key).hasMatch()) return {};
    return longValuesFolder_ + QLatin1Char('/') + key + QStringLiteral(".txt");
}

void Preferences::removeLongValue(const QString& key) {
    const QString file = longValuePath(key);
    if (!file.isEmpty()) QFile::remove(file);
}

bool Preferences::contains(const QString& key) const {
    if (settings_->contains(key)) return true;
    const QString file = longValuePath(key);
    return !file.isEmpty() && QFileInfo::exists(file);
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
    removeLongValue(key);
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
    if (settings_->contains(key)) return settings_->value(key).toString();
    const QString path = longValuePath(key);
    if (path.isEmpty()) return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return QString::fromUtf8(file.readAll());
}

void Preferences::setString(const QString& key, const QString& value) {
    const QString path = value.size() > kLongValueChars ? longValuePath(key) : QString();
    if (!path.isEmpty() && makePrivateFolder(longValuesFolder_) && makePrivateFile(path)) {
        // Written whole or not at all; the file keeps its private mode.
        QSaveFile file(path);
        if (file.open(QIODevice::WriteOnly) && file.write(value.toUtf8()) >= 0 && file.commit()) {
            if (settings_->contains(key)) {
                settings_->remove(key);
                settings_->sync();
            }
            return;
        }
    }
    removeLongValue(key);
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
