#pragma once

// The terminal identifier sent as `machine_id`: "WIN-" and three groups of
// four upper-case hexadecimal digits, taken from the SHA-256 of a salt and
// the computer's hardware identifier. Peers store it in that shape, so it
// keeps the "WIN-" prefix on every platform.

#include <QString>
#include <mutex>
#include <optional>

namespace bk::sync {

// Where the hardware identifier comes from, in order of preference.
class HardwareIdSource {
public:
    virtual ~HardwareIdSource() = default;
    // The platform's machine identifier (empty when none).
    virtual QString primaryId() = 0;
    // The firmware's product UUID (empty when unreadable).
    virtual QString secondaryId() = 0;
    virtual QString hostName() = 0;
    virtual QString osVersion() = 0;
};

// QSysInfo::machineUniqueId, then /sys/class/dmi/id/product_uuid.
class SystemHardwareIdSource final : public HardwareIdSource {
public:
    QString primaryId() override;
    QString secondaryId() override;
    QString hostName() override;
    QString osVersion() override;
};

inline const QString kMachineIdSalt = QStringLiteral("BRENCAKORVAT:");

// An identifier that says nothing: empty, or holding "FFFFFFFF" or "00000000".
bool isUnusableHardwareId(const QString& id);

// The identifier for what the source reports (reads it every time).
QString machineIdFrom(HardwareIdSource& source);

// Computes the identifier once and then hands out the same text.
class MachineIdCache {
public:
    QString get(HardwareIdSource& source);

private:
    std::mutex mutex_;
    std::optional<QString> value_;
};

// This computer's identifier, computed at the first call of the run. Never fails.
QString getMachineId();

}  // namespace bk::sync
