#pragma once

// Process-wide state of the ARCA client: login tickets (in memory and in
// 0600 files, token and sign sealed), the coroutine locks, and the
// authorisation requests whose answer is not known yet.

#include <QString>
#include <optional>
#include <vector>

#include "invoicing/arca_types.h"
#include "invoicing/async_mutex.h"

namespace bk::system {
class SecretBox;
}

namespace bk::invoicing::detail {

// --- Login tickets ------------------------------------------------------------

struct HeldTicket {
    WsaaTicket ticket;
    // WSAA refused to renew it early: keep using it until then.
    std::optional<Instant> renewalRefusedUntil;
};

std::optional<HeldTicket> heldTicket(const QString& key);
void holdTicket(const QString& key, const HeldTicket& held);
void forgetHeldTickets();

struct StoredLogin {
    std::optional<WsaaTicket> ticket;
    // A login whose reply was lost may have been granted; WSAA gives no
    // other ticket until that one expires, at the latest at this instant.
    std::optional<Instant> lostLoginUntil;
    // When that login was sent, known when the program itself was cut
    // while waiting for its answer (see loginSentAt).
    std::optional<Instant> lostLoginAskedAt;
    // WSAA refused a later login because of that ticket: it is in force,
    // and no login is sent before lostLoginUntil.
    bool lostLoginInForce = false;
    // A login on its way: written durably before it is sent and replaced
    // once its answer is in, so a restart that finds it knows the program
    // was cut after WSAA may have granted a ticket.
    std::optional<Instant> loginSentAt;
};

// A file that does not parse is set aside (see setAside) and reads as none;
// an instant in it outside the readable years reads as none.
StoredLogin loadLogin(const QString& folder, const QString& key, const system::SecretBox& box);
// False when the file could not be written.
[[nodiscard]] bool saveLogin(const QString& folder, const QString& key, const StoredLogin& login,
                             const system::SecretBox& box);
QString loginFilePath(const QString& folder, const QString& key);

// --- Locks ----------------------------------------------------------------------

// The lock of one name, created on first use and kept for the process.
AsyncMutex& lockFor(const QString& name);

// --- Authorisation requests without a known answer --------------------------

struct PendingVoucher {
    QString key;  // CUIT, environment, point of sale and voucher type
    int pointOfSale = 0;
    int voucherType = 0;
    int64_t number = 0;
    int documentType = 0;
    QString documentNumber;
    int64_t totalCents = 0;
    double total = 0;
    QString date;  // yyyyMMdd, as sent
    std::optional<Instant> askedAt;  // when it was sent
    // Set once ARCA's answer or FECompConsultar showed the voucher
    // authorised; kept so until what carries its CAE is stored.
    bool authorised = false;
    QString cae;
    QString caeDueDate;  // yyyyMMdd
};

// The requests of one state folder, loaded from its file on first use; every
// change is written back at once (add and update raise AppError when the file
// cannot be written; a request is never sent without its record). A file
// that does not parse is set aside and never written over; when it cannot
// be moved, every write raises instead.
class PendingVouchers {
public:
    static PendingVouchers& forFolder(const QString& folder);
    static void forgetAll();

    std::vector<PendingVoucher> forKey(const QString& key) const;
    const std::vector<PendingVoucher>& all() const { return entries_; }
    void add(const PendingVoucher& voucher);
    // Replaces the entry with the same key and number.
    void update(const PendingVoucher& voucher);
    // A failed write leaves the entry gone for this run only: its file
    // keeps it until the next write. Used by the requests, whose lookups
    // settle whatever the file still holds.
    void remove(const QString& key, int64_t number);
    // Raises AppError, the entry still there, when the file cannot be written.
    void removeOrRaise(const QString& key, int64_t number);

    // An authorised voucher handed to a caller of this run whose document is
    // not stored yet: nobody else may take it meanwhile. Not kept on disk,
    // so after a restart every authorised voucher is free again.
    void claim(const QString& key, int64_t number);
    void release(const QString& key, int64_t number);
    bool isClaimed(const QString& key, int64_t number) const;

private:
    explicit PendingVouchers(QString path);
    void save() const;

    QString path_;
    std::vector<PendingVoucher> entries_;
    std::vector<std::pair<QString, int64_t>> claimed_;
    // The damaged file could not be set aside: it is never written over.
    bool blocked_ = false;
};

// Moves a state file that does not parse out of the way, beside it as
// "<name>.damaged" (or "<name>.damaged-2"...), so it is kept for review and
// never written over. False when it could not be moved.
bool setAside(const QString& path);
// The files of `folder` set aside so, oldest name first.
QStringList setAsideFiles(const QString& folder);

// Writes a file readable by the owner only, replacing it whole and durably
// (see durable::writeFile); false when it could not be written.
bool writePrivateFile(const QString& path, const QByteArray& bytes);

}  // namespace bk::invoicing::detail
