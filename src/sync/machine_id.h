#pragma once

// The terminal identifier sent as `machine_id`: "WIN-" and three groups of
// four upper-case hexadecimal digits. Peers store it in that shape, so it
// keeps the "WIN-" prefix on every platform.
//
// It names an installation, not a computer: drawn at random once and kept in
// the installation's preferences, so two installations on one computer never
// take each other's records for their own. The computer's system
// identifier tells a copy of the installation on another computer, which
// then draws its own; its hardware marks only make a shop's cloud confirm
// the counter again (sync/terminal.h).

#include <QString>
#include <QStringList>
#include <functional>
#include <mutex>
#include <optional>

namespace bk::prefs {
class Preferences;
}

namespace bk::sync {

// Preference keys of the terminal identifier and of the computer it was drawn on.
inline constexpr const char* kTerminalIdKey = "terminal_id";
inline constexpr const char* kTerminalComputerKey = "terminal_id_computer";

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
    // What the hardware itself tells (the firmware's product UUID, the
    // network cards' addresses), none of which a disk image carries; empty
    // when nothing is readable.
    virtual QStringList hardwareIds() { return {}; }
};

// QSysInfo::machineUniqueId, then /sys/class/dmi/id/product_uuid.
class SystemHardwareIdSource final : public HardwareIdSource {
public:
    QString primaryId() override;
    QString secondaryId() override;
    QString hostName() override;
    QString osVersion() override;
    QStringList hardwareIds() override;
};

// Short hashes of the source's hardware identifiers, sorted; two lists that
// share one are the same computer (a card added or removed changes one).
QStringList hardwareMarksFrom(HardwareIdSource& source);
// Whether two lists of marks, both known, name one computer (they share a mark).
bool hardwareMatches(const QStringList& kept, const QStringList& now);

inline const QString kMachineIdSalt = QStringLiteral("BRENCAKORVAT:");

// An identifier that says nothing: empty, or holding "FFFFFFFF" or "00000000".
bool isUnusableHardwareId(const QString& id);

// The identifier's shape made from what the source reports (reads it every
// time); it stands for the computer in the preferences.
QString machineIdFrom(HardwareIdSource& source);

// Whether the text has the identifier's shape.
bool isTerminalId(const QString& text);

// The installation's identifier kept in `preferences`; one drawn at random
// and kept there when none is, or when it was drawn on another computer. A
// write that fails leaves the new one for this run only.
QString terminalIdFrom(prefs::Preferences& preferences, HardwareIdSource& source);

// Computes the identifier once and then hands out the same text.
class MachineIdCache {
public:
    QString get(const std::function<QString()>& compute);

private:
    std::mutex mutex_;
    std::optional<QString> value_;
};

// This installation's identifier: the one the start settled (sync/terminal.h),
// or before that the preferences' (read at the first call). Never fails.
QString getMachineId();

}  // namespace bk::sync
