/*
 * Keeps login tickets and unanswered voucher requests, so that a restart can pick up where the
 * program stopped. Logins are stored one JSON file per key by saveLogin and loadLogin, while a
 * separate in-memory map holds tickets for this run; neither updates the other. PendingVouchers
 * holds one list per folder and rewrites its whole file on changes, with claims kept in memory
 * only. Both kinds of file are written through writePrivateFile, and damaged ones are moved away
 * by setAside. The shared maps have no thread synchronisation of their own, so calls must come
 * from one thread.
 */
#include "invoicing/arca_state.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonParseError>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <map>
#include <memory>

#include "platform/core/durable_file.h"
#include "platform/core/errors.h"
#include "platform/system/secret_box.h"

namespace bk::invoicing::detail {

namespace {

std::map<QString, HeldTicket>& held() {
    static std::map<QString, HeldTicket> m;
    return m;
}

// Instants are stored as decimal strings of microseconds. A JSON number, text that is not a
// number, a value too large for 64 bits or an unreadable instant all give none.
std::optional<Instant> instantOf(const QJsonValue& v) {
    if (!v.isString()) return std::nullopt;
    bool ok = false;
    const qlonglong micros = v.toString().toLongLong(&ok);
    if (!ok || !Instant(micros).isReadable()) return std::nullopt;
    return Instant(micros);
}

// Written as text because a JSON number may be read back as a double, which is exact only up to
// 2^53.
QJsonValue jsonOf(Instant t) {
    return QString::number(t.micros);
}

}  // namespace

// Returns a copy, which stays valid after the map is changed or cleared.
std::optional<HeldTicket> heldTicket(const QString& key) {
    auto it = held().find(key);
    if (it == held().end()) return std::nullopt;
    return it->second;
}

void holdTicket(const QString& key, const HeldTicket& ticket) {
    held()[key] = ticket;
}

// Clears memory only; the login files stay, and loadLogin can still read them.
void forgetHeldTickets() {
    held().clear();
}

// Only AppError becomes false; any other exception passes through to the caller.
bool writePrivateFile(const QString& path, const QByteArray& bytes) {
    try {
        durable::writeFile(path, bytes);
    } catch (const AppError&) {
        return false;
    }
    return true;
}

// Hashing lets the key hold characters a file name cannot. The first 32 hex digits keep 128 of the
// 256 bits, and loadLogin compares the full key stored inside the file.
QString loginFilePath(const QString& folder, const QString& key) {
    const QByteArray digest = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex();
    return folder + QStringLiteral("/wsaa_") + QString::fromLatin1(digest.left(32)) + QStringLiteral(".json");
}

bool setAside(const QString& path) {
    QString target = path + QStringLiteral(".damaged");
    // Numbering starts at 2 because the first name has no number: with ".damaged" and ".damaged-2"
    // taken, the file becomes ".damaged-3". Earlier copies are never replaced.
    for (int n = 2; QFileInfo::exists(target); ++n) target = path + QStringLiteral(".damaged-%1").arg(n);
    try {
        durable::rename(path, target);
    } catch (const AppError&) {
        return false;
    }
    return true;
}

QStringList setAsideFiles(const QString& folder) {
    QDir dir(folder);
    QStringList out;
    // Directories are listed too, since setAside does not check what kind of entry it moves.
    for (const QString& name : dir.entryList({QStringLiteral("*.damaged"), QStringLiteral("*.damaged-*")},
                                             QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        out << dir.filePath(name);
    return out;
}

// A file that is absent or cannot be opened gives an empty login. Expiry is not compared with the
// current time, so the caller must check the returned ticket's expirationTime.
StoredLogin loadLogin(const QString& folder, const QString& key, const system::SecretBox& box) {
    StoredLogin out;
    const QString path = loginFilePath(folder, key);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return out;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    // Closed before setAside may move it, because some platforms refuse to rename an open file.
    file.close();
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        setAside(path);
        return out;
    }
    const QJsonObject o = document.object();
    // A file written for another key reads as none and is left where it is.
    if (o.value(QStringLiteral("key")).toString() != key) return out;
    out.lostLoginUntil = instantOf(o.value(QStringLiteral("lostLoginUntil")));
    // The time asked and the in-force flag only qualify lostLoginUntil, so without it they are
    // ignored; saveLogin leaves them out by the same rule.
    if (out.lostLoginUntil) out.lostLoginAskedAt = instantOf(o.value(QStringLiteral("lostLoginAskedAt")));
    if (out.lostLoginUntil) out.lostLoginInForce = o.value(QStringLiteral("lostLoginInForce")).toBool(false);
    out.loginSentAt = instantOf(o.value(QStringLiteral("loginSentAt")));
    const auto expiration = instantOf(o.value(QStringLiteral("expirationTime")));
    if (expiration) {
        // Only the token and sign are sealed. If opening them fails, just the ticket is lost, and
        // the login instants read above are still returned.
        try {
            WsaaTicket t;
            t.token = box.open(o.value(QStringLiteral("token")).toString());
            t.sign = box.open(o.value(QStringLiteral("sign")).toString());
            t.expirationTime = *expiration;
            if (!t.token.isEmpty() && !t.sign.isEmpty()) out.ticket = t;
        } catch (const std::exception&) {
            // Sealed under another key: as good as no ticket.
        }
    }
    return out;
}

// The object is built from nothing and replaces the file, so a field left unset in `login`
// disappears from disk. To change one field, pass the complete state with that field altered.
bool saveLogin(const QString& folder, const QString& key, const StoredLogin& login, const system::SecretBox& box) {
    QJsonObject o;
    o.insert(QStringLiteral("key"), key);
    if (login.ticket) {
        o.insert(QStringLiteral("token"), box.seal(login.ticket->token));
        o.insert(QStringLiteral("sign"), box.seal(login.ticket->sign));
        o.insert(QStringLiteral("expirationTime"), jsonOf(login.ticket->expirationTime));
    }
    if (login.lostLoginUntil) o.insert(QStringLiteral("lostLoginUntil"), jsonOf(*login.lostLoginUntil));
    if (login.lostLoginUntil && login.lostLoginAskedAt)
        o.insert(QStringLiteral("lostLoginAskedAt"), jsonOf(*login.lostLoginAskedAt));
    if (login.lostLoginUntil && login.lostLoginInForce) o.insert(QStringLiteral("lostLoginInForce"), true);
    if (login.loginSentAt) o.insert(QStringLiteral("loginSentAt"), jsonOf(*login.loginSentAt));
    return writePrivateFile(loginFilePath(folder, key), QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// Equal names share one mutex and different names never block each other. Entries are not erased,
// so the reference can be held across suspensions.
AsyncMutex& lockFor(const QString& name) {
    static std::map<QString, std::unique_ptr<AsyncMutex>> locks;
    auto& slot = locks[name];
    if (!slot) slot = std::make_unique<AsyncMutex>();
    return *slot;
}

// --- PendingVouchers ----------------------------------------------------------

namespace {

std::map<QString, std::unique_ptr<PendingVouchers>>& stores() {
    static std::map<QString, std::unique_ptr<PendingVouchers>> m;
    return m;
}

// The voucher number and the cents are 64-bit and go as strings to stay exact; fromJson expects
// them in that form.
QJsonObject toJson(const PendingVoucher& p) {
    QJsonObject o;
    o.insert(QStringLiteral("key"), p.key);
    o.insert(QStringLiteral("pointOfSale"), p.pointOfSale);
    o.insert(QStringLiteral("voucherType"), p.voucherType);
    o.insert(QStringLiteral("number"), QString::number(p.number));
    o.insert(QStringLiteral("documentType"), p.documentType);
    o.insert(QStringLiteral("documentNumber"), p.documentNumber);
    o.insert(QStringLiteral("totalCents"), QString::number(p.totalCents));
    o.insert(QStringLiteral("total"), p.total);
    o.insert(QStringLiteral("date"), p.date);
    if (p.askedAt) o.insert(QStringLiteral("askedAt"), jsonOf(*p.askedAt));
    o.insert(QStringLiteral("authorised"), p.authorised);
    o.insert(QStringLiteral("cae"), p.cae);
    o.insert(QStringLiteral("caeDueDate"), p.caeDueDate);
    return o;
}

// Missing or mistyped fields become zero, false or empty instead of failing. The constructor then
// rejects an entry with no key or an impossible number; the other fields are not checked.
PendingVoucher fromJson(const QJsonObject& o) {
    PendingVoucher p;
    p.key = o.value(QStringLiteral("key")).toString();
    p.pointOfSale = o.value(QStringLiteral("pointOfSale")).toInt();
    p.voucherType = o.value(QStringLiteral("voucherType")).toInt();
    p.number = o.value(QStringLiteral("number")).toString().toLongLong();
    p.documentType = o.value(QStringLiteral("documentType")).toInt();
    p.documentNumber = o.value(QStringLiteral("documentNumber")).toString();
    p.totalCents = o.value(QStringLiteral("totalCents")).toString().toLongLong();
    p.total = o.value(QStringLiteral("total")).toDouble();
    p.date = o.value(QStringLiteral("date")).toString();
    p.askedAt = instantOf(o.value(QStringLiteral("askedAt")));
    p.authorised = o.value(QStringLiteral("authorised")).toBool();
    p.cae = o.value(QStringLiteral("cae")).toString();
    p.caeDueDate = o.value(QStringLiteral("caeDueDate")).toString();
    return p;
}

}  // namespace

// A file that does not exist is a normal empty start. One that exists but cannot be opened is
// treated like one that does not parse.
PendingVouchers::PendingVouchers(QString path) : path_(std::move(path)) {
    if (!QFileInfo::exists(path_)) return;
    QFile file(path_);
    bool readable = file.open(QIODevice::ReadOnly);
    QJsonParseError error{};
    const QJsonDocument document = readable ? QJsonDocument::fromJson(file.readAll(), &error) : QJsonDocument();
    file.close();
    readable = readable && error.error == QJsonParseError::NoError && document.isArray();
    std::vector<PendingVoucher> read;
    for (const auto& v : document.array()) {
        const PendingVoucher p = fromJson(v.toObject());
        // A single bad entry condemns the whole file, so no record is dropped silently. Number
        // 99999999 is accepted; 0 and 100000000 are not.
        if (!v.isObject() || p.key.isEmpty() || p.number <= 0 || p.number > kMaxVoucherNumber) readable = false;
        read.push_back(p);
    }
    if (readable) {
        entries_ = std::move(read);
        return;
    }
    // What it held may be authorised vouchers without a sale: kept aside for
    // review, and the requests start again from an empty record.
    if (!setAside(path_)) blocked_ = true;
}

// The folder text itself is the map key, so a folder must be spelled the same way each time;
// another spelling would get a second store over the same file.
PendingVouchers& PendingVouchers::forFolder(const QString& folder) {
    auto& slot = stores()[folder];
    if (!slot) slot.reset(new PendingVouchers(folder + QStringLiteral("/pending_vouchers.json")));
    return *slot;
}

// Destroys the stores, so references obtained from forFolder must not be used afterwards. Claims
// vanish with them, while the files stay and are read again on the next forFolder.
void PendingVouchers::forgetAll() {
    stores().clear();
}

// Returns copies, so the caller may add or remove entries while going through them, which is not
// possible with the reference from all().
std::vector<PendingVoucher> PendingVouchers::forKey(const QString& key) const {
    std::vector<PendingVoucher> out;
    for (const auto& p : entries_)
        if (p.key == key) out.push_back(p);
    return out;
}

// Removing first keeps one entry per key and number, and also drops any claim on it. `voucher`
// must not refer to an element of all(), since that removal would destroy it before it is added.
void PendingVouchers::add(const PendingVoucher& voucher) {
    remove(voucher.key, voucher.number);
    entries_.push_back(voucher);
    save();
}

// Any claim is kept, unlike in add. When nothing matches, the list stays as it was but the file is
// still rewritten.
void PendingVouchers::update(const PendingVoucher& voucher) {
    for (auto& p : entries_)
        if (p.key == voucher.key && p.number == voucher.number) p = voucher;
    save();
}

void PendingVouchers::remove(const QString& key, int64_t number) {
    const auto before = entries_.size();
    std::erase_if(entries_, [&](const PendingVoucher& p) { return p.key == key && p.number == number; });
    // Comes before the early return, so the claim is dropped even when no entry matches.
    release(key, number);
    if (entries_.size() == before) return;
    try {
        save();
    } catch (const AppError&) {
    }
}

void PendingVouchers::removeOrRaise(const QString& key, int64_t number) {
    // The copy allows the list to be put back if the write fails, so memory and file still agree
    // when the exception leaves.
    const std::vector<PendingVoucher> before = entries_;
    std::erase_if(entries_, [&](const PendingVoucher& p) { return p.key == key && p.number == number; });
    if (entries_.size() == before.size()) return;
    try {
        save();
    } catch (const AppError&) {
        entries_ = before;
        throw;
    }
    // Released only after the write succeeded: on failure the voucher stays claimed and nobody
    // else can take it.
    release(key, number);
}

// Does not tell whether the voucher was already claimed, so a caller that needs it exclusively
// must ask isClaimed first.
void PendingVouchers::claim(const QString& key, int64_t number) {
    if (!isClaimed(key, number)) claimed_.emplace_back(key, number);
}

void PendingVouchers::release(const QString& key, int64_t number) {
    std::erase(claimed_, std::make_pair(key, number));
}

bool PendingVouchers::isClaimed(const QString& key, int64_t number) const {
    return std::find(claimed_.begin(), claimed_.end(), std::make_pair(key, number)) != claimed_.end();
}

// Writes the full list each time; an empty one is stored as "[]", which loads as an empty store.
// blocked_ is not cleared once set, so writes are refused until the store is built again.
void PendingVouchers::save() const {
    if (blocked_)
        throw AppError(QStringLiteral("El registro de facturas en curso (%1) está dañado y no se pudo apartar para "
                                      "revisarlo; no se pide ningún comprobante hasta que se revise ese archivo.")
                           .arg(path_));
    QJsonArray array;
    for (const auto& p : entries_) array.append(toJson(p));
    if (!writePrivateFile(path_, QJsonDocument(array).toJson(QJsonDocument::Compact)))
        throw AppError(QStringLiteral("No se pudo guardar el registro de facturas en curso en %1.").arg(path_));
}

}  // namespace bk::invoicing::detail
