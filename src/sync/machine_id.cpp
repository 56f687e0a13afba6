/*
 * Settles which identifier an installation goes by and whether it still sits on the computer where
 * it was drawn. terminalIdFrom hashes what a HardwareIdSource reports into a fingerprint of the
 * computer, compares that and the hardware marks with the preferences, then returns the kept
 * identifier or draws a random one. Fingerprint and identifier share one shape, but the
 * fingerprint is only stored for comparison.
 */
#include "sync/machine_id.h"

#include <QFile>
#include <QNetworkInterface>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSysInfo>
#include <QtGlobal>
#include <openssl/evp.h>

#include "platform/core/errors.h"
#include "platform/prefs/preferences.h"
#include "sync/terminal.h"
#include "sync/terminal_rule.h"

namespace bk::sync {

namespace {

QString normalized(const QString& id) { return id.trimmed().toUpper(); }

// Gives 64 upper-case digits, or an empty string when the digest fails, which machineIdFrom has to
// allow for.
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

QStringList SystemHardwareIdSource::hardwareIds() {
    QStringList ids;
    // Upper case comes first because the unusable check looks for "FFFFFFFF" case-sensitively.
    const QString firmware = secondaryId().trimmed().toUpper();
    if (!isUnusableHardwareId(firmware)) ids << firmware;
    for (const QNetworkInterface& card : QNetworkInterface::allInterfaces()) {
        if (card.flags().testFlag(QNetworkInterface::IsLoopBack) || card.type() == QNetworkInterface::Virtual)
            continue;
        const QString address = card.hardwareAddress().toUpper();
        // Six hexadecimal pairs and five colons make 17 characters; addresses of other lengths are
        // left out.
        if (address.size() == 17 && address != QLatin1String("00:00:00:00:00:00")) ids << address;
    }
    return ids;
}

QStringList hardwareMarksFrom(HardwareIdSource& source) {
    QStringList marks;
    // Bounds the work to 16 identifiers of 256 characters, each reduced to 12 digits (48 bits).
    for (const QString& id : source.hardwareIds().mid(0, 16))
        if (!id.isEmpty()) marks << sha256Hex((kMachineIdSalt + id.left(256)).toUtf8()).left(12);
    // Sorting keeps the order in which the system lists its cards from changing the result.
    marks.sort();
    marks.removeDuplicates();
    return marks;
}

bool hardwareMatches(const QStringList& kept, const QStringList& now) {
    // An empty list on either side matches nothing.
    for (const QString& mark : now)
        if (!mark.isEmpty() && kept.contains(mark)) return true;
    return false;
}

QString SystemHardwareIdSource::hostName() { return QSysInfo::machineHostName(); }

QString SystemHardwareIdSource::osVersion() { return QSysInfo::prettyProductName(); }

bool isUnusableHardwareId(const QString& id) {
    return id.isEmpty() || id.contains(QLatin1String("FFFFFFFF")) || id.contains(QLatin1String("00000000"));
}

// Needs at least 12 digits and drops the rest: "0123456789ABCDEF" gives "WIN-0123-4567-89AB".
QString shaped(const QString& hex) {
    return QStringLiteral("WIN-") + hex.mid(0, 4) + QLatin1Char('-') + hex.mid(4, 4) + QLatin1Char('-') +
           hex.mid(8, 4);
}

QString machineIdFrom(HardwareIdSource& source) {
    QString id = normalized(source.primaryId());
    if (isUnusableHardwareId(id)) {
        const QString second = normalized(source.secondaryId());
        // The second identifier may be unusable too; the next check catches that and falls back to
        // host name and system version.
        if (!second.isEmpty()) id = second;
    }
    if (isUnusableHardwareId(id))
        id = QStringLiteral("DEV-") + source.hostName() + QLatin1Char('-') + source.osVersion();
    QString hex = sha256Hex((kMachineIdSalt + id).toUtf8());
    // Only a failed digest is this short; the zeros keep the shape intact.
    if (hex.size() < 12) hex = hex.leftJustified(12, QLatin1Char('0'));
    return shaped(hex);
}

bool isTerminalId(const QString& text) {
    static const QRegularExpression shape(QStringLiteral("^WIN-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}$"));
    return shape.match(text).hasMatch();
}

QString terminalIdFrom(prefs::Preferences& preferences, HardwareIdSource& source) {
    const QString computer = machineIdFrom(source);
    const QString kept = preferences.getString(QString::fromLatin1(kTerminalIdKey)).value_or(QString());
    const QString keptComputer = preferences.getString(QString::fromLatin1(kTerminalComputerKey)).value_or(QString());
    const QStringList keptHardware = preferences.getStringList(QString::fromLatin1(kTerminalHardwareKey)).value_or(QStringList());
    // A malformed kept identifier is replaced even on the same computer.
    if (isTerminalId(kept) && rule::sameComputer(keptComputer, keptHardware, computer, hardwareMarksFrom(source)))
        return kept;
    // 48 random bits from the system's secure source.
    const quint64 bits = QRandomGenerator::system()->generate64() & 0xFFFFFFFFFFFFull;
    // Padding to 12 digits keeps small draws in shape: 0x1A2B becomes "WIN-0000-0000-1A2B".
    const QString id = shaped(QStringLiteral("%1").arg(bits, 12, 16, QLatin1Char('0')).toUpper());
    try {
        preferences.setString(QString::fromLatin1(kTerminalIdKey), id);
        preferences.setString(QString::fromLatin1(kTerminalComputerKey), computer);
        preferences.sync();
    } catch (const std::exception& e) {
        qWarning("terminal identifier not kept: %s", qPrintable(errorText(e)));
    }
    return id;
}

QString MachineIdCache::get(const std::function<QString()>& compute) {
    std::lock_guard lock(mutex_);
    // Computed under the lock, so simultaneous first callers wait for one result. If compute
    // throws, nothing is kept and the next call tries again; compute must not call get on this
    // cache, as the mutex is not recursive.
    if (!value_) value_ = compute();
    return *value_;
}

}  // namespace bk::sync
