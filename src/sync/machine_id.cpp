#include "sync/machine_id.h"

#include <QFile>
#include <QSysInfo>
#include <openssl/evp.h>

namespace bk::sync {

namespace {

QString normalized(const QString& id) { return id.trimmed().toUpper(); }

QString sha256Hex(const QByteArray& data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data.constData(), size_t(data.size()), digest, &length, EVP_sha256(), nullptr) != 1) return {};
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex()).toUpper();
}

}  // namespace

QString SystemHardwareIdSource::primaryId() { return QString::fromLatin1(QSysInfo::machineUniqueId()); }

QString SystemHardwareIdSource::secondaryId() {
    QFile file(QStringLiteral("/sys/class/dmi/id/product_uuid"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromLatin1(file.read(256));
}

QString SystemHardwareIdSource::hostName() { return QSysInfo::machineHostName(); }

QString SystemHardwareIdSource::osVersion() { return QSysInfo::prettyProductName(); }

bool isUnusableHardwareId(const QString& id) {
    return id.isEmpty() || id.contains(QLatin1String("FFFFFFFF")) || id.contains(QLatin1String("00000000"));
}

QString machineIdFrom(HardwareIdSource& source) {
    QString id = normalized(source.primaryId());
    if (isUnusableHardwareId(id)) {
        const QString second = normalized(source.secondaryId());
        if (!second.isEmpty()) id = second;
    }
    if (isUnusableHardwareId(id))
        id = QStringLiteral("DEV-") + source.hostName() + QLatin1Char('-') + source.osVersion();
    QString hex = sha256Hex((kMachineIdSalt + id).toUtf8());
    if (hex.size() < 12) hex = hex.leftJustified(12, QLatin1Char('0'));
    return QStringLiteral("WIN-") + hex.mid(0, 4) + QLatin1Char('-') + hex.mid(4, 4) + QLatin1Char('-') +
           hex.mid(8, 4);
}

QString MachineIdCache::get(HardwareIdSource& source) {
    std::lock_guard lock(mutex_);
    if (!value_) value_ = machineIdFrom(source);
    return *value_;
}

QString getMachineId() {
    static MachineIdCache cache;
    static SystemHardwareIdSource source;
    return cache.get(source);
}

}  // namespace bk::sync
