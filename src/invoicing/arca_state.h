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
};

StoredLogin loadLogin(const QString& folder, const QString& key, const system::SecretBox& box);
void saveLogin(const QString& folder, const QString& key, const StoredLogin& login, const system::SecretBox& box);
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
    // Set once FECompConsultar showed the voucher authorised.
    bool authorised = false;
    QString cae;
    QString caeDueDate;  // yyyyMMdd
};

// The requests of one state folder, loaded from its file on first use; every
// change is written back at once (add and update raise AppError when the file
// cannot be written; a request is never sent without its record).
class PendingVouchers {
public:
    static PendingVouchers& forFolder(const QString& folder);
    static void forgetAll();

    std::vector<PendingVoucher> forKey(const QString& key) const;
    const std::vector<PendingVoucher>& all() const { return entries_; }
    void add(const PendingVoucher& voucher);
    // Replaces the entry with the same key and number.
    void update(const PendingVoucher& voucher);
    void remove(const QString& key, int64_t number);

private:
    explicit PendingVouchers(QString path);
    void save() const;

    QString path_;
    std::vector<PendingVoucher> entries_;
};

// Writes a file readable by the owner only, replacing it whole.
bool writePrivateFile(const QString& path, const QByteArray& bytes);

}  // namespace bk::invoicing::detail
