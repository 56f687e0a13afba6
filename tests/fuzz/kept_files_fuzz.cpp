// What the program reads back from its own files after a restart, whatever
// a damaged disk or a hand left in them: the agency's login file, the log-in
// throttle's count and wait, the kept interrupted pull and the last server
// timestamp. The first byte picks the file; each is read within bounds.

#include <QJsonObject>
#include <QTemporaryDir>
#include <cstring>

#include "app/login_throttle.h"
#include "data/sale.h"
#include "data/stock_movement.h"
#include "fuzz/fuzz_target.h"
#include "invoicing/arca_service.h"
#include "invoicing/arca_state.h"
#include "platform/core/numbers.h"
#include "platform/prefs/preferences.h"
#include "platform/system/secret_box.h"
#include "support/own_preferences.h"
#include "sync/sync_pull.h"
#include "sync/sync_service.h"
#include "sync/sync_wire_tables.h"
#include "sync/wire_json.h"

// Each target in its own namespace: the suite builds them in one batch.
namespace bk::fuzz::kept_files_target {

using namespace bk;

namespace {

const QString kKey = QStringLiteral("20111111112|homologacion|abc");

void instant(const std::optional<Instant>& t, const char* what) {
    if (t) BK_FUZZ_CHECK(t->isReadable(), std::string(what) + " = " + std::to_string(t->micros));
}

void loginFile(const QTemporaryDir& dir, const QByteArray& bytes) {
    const system::SecretBox box(dir.filePath(QStringLiteral("secretos.key")));
    const QString folder = dir.filePath(QStringLiteral("arca"));
    if (!invoicing::detail::writePrivateFile(invoicing::detail::loginFilePath(folder, kKey), bytes))
        fail("cannot write the login file");
    const invoicing::detail::StoredLogin stored = invoicing::detail::loadLogin(folder, kKey, box);
    instant(stored.lostLoginUntil, "lost login until");
    instant(stored.lostLoginAskedAt, "lost login asked");
    instant(stored.loginSentAt, "login sent");
    if (!stored.ticket) return;
    instant(stored.ticket->expirationTime, "ticket expiry");
    // Validity is plain arithmetic on a readable instant, at any time the clock may tell.
    for (const Instant now : {Instant(0), Instant::fromLocal(2026, 3, 2, 10), Instant::fromLocal(2200, 12, 31)}) {
        FakeClock clock(now);
        invoicing::ArcaOptions o;
        o.clock = &clock;
        o.stateFolder = folder;
        o.secrets = &box;
        (void)invoicing::ArcaService(o).isTicketValid(*stored.ticket);
    }
}

// Two 64-bit numbers as the preferences keep them: the count and the end of the wait.
void throttleValues(const QTemporaryDir& dir, const uint8_t* data, size_t size) {
    int64_t values[2] = {0, 0};
    std::memcpy(values, data, std::min(size, sizeof values));
    const test::OwnPreferences own(dir.filePath(QStringLiteral("preferencias.ini")));
    auto& prefs = prefs::Preferences::instance();
    prefs.setInt(QString::fromLatin1(app::kPinFailuresKey), values[0]);
    prefs.setInt(QString::fromLatin1(app::kPinLockedUntilKey), values[1]);
    // The clock is the computer's; only the file is hostile.
    for (const Instant now : {Instant(0), Instant::fromLocal(2026, 3, 2, 10), Instant::fromLocal(2200, 12, 31)}) {
        FakeClock clock(now);
        app::LoginThrottle throttle(app::LoginThrottle::Form::pin, clock);
        BK_FUZZ_CHECK(throttle.failures() >= 0 && throttle.failures() <= app::kMaxCountedLoginFailures,
                      std::to_string(throttle.failures()));
        BK_FUZZ_CHECK(throttle.secondsLeft() >= 0 && throttle.secondsLeft() <= app::kMaxLoginWaitSeconds,
                      std::to_string(throttle.secondsLeft()));
    }
}

void keptPull(const QByteArray& bytes) {
    const std::optional<sync::PullProgress> kept = sync::PullProgress::fromJson(bytes);
    if (!kept) return;
    BK_FUZZ_CHECK(kept->pagesDone >= 0, std::to_string(kept->pagesDone));
    for (const sync::StockOpening& o : kept->stockSnapshot)
        BK_FUZZ_CHECK(!o.productSyncId.isEmpty() && quantityInRange(o.quantity) && o.movementId.startsWith("base-"),
                      show(o.productSyncId) + " " + show(o.quantity) + " " + show(o.movementId));
    for (const QJsonObject& row : kept->saleItems)
        BK_FUZZ_CHECK(sync::wireNumbersInBounds<data::SaleItem>(sync::wireTableOf<data::SaleItem>(), row), "line");
    for (const QJsonObject& row : kept->stockMovements)
        BK_FUZZ_CHECK(
            sync::wireNumbersInBounds<data::StockMovement>(sync::wireTableOf<data::StockMovement>(), row),
            "movement");
    for (int64_t id : kept->createdClients) BK_FUZZ_CHECK(id > 0, std::to_string(id));
    // Written back and read again, it is the same state.
    const std::optional<sync::PullProgress> again = sync::PullProgress::fromJson(kept->toJson());
    BK_FUZZ_CHECK(again && again->toJson() == kept->toJson(), "round trip");
}

void lastServerTimestamp(const QTemporaryDir& dir, const QString& stored) {
    const test::OwnPreferences own(dir.filePath(QStringLiteral("preferencias.ini")));
    auto& prefs = prefs::Preferences::instance();
    prefs.setString(sync::kLastServerTimestampKey, stored);
    const QString sent = sync::SyncService::lastServerTimestamp(prefs);
    // Sent as stored when unreadable; otherwise a readable instant.
    if (sent != stored)
        if (const auto parsed = sync::parseIsoDateTime(sent)) instant(parsed->at, "last server timestamp");
}

}  // namespace

BK_FUZZ_TARGET(kept_files) {
    if (size == 0) return;
    QTemporaryDir dir(QStringLiteral("/dev/shm/bk-kept-XXXXXX"));
    if (!dir.isValid()) fail("no scratch folder");
    const QByteArray rest = bytes(data + 1, size - 1);
    switch (data[0] % 4) {
        case 0:
            loginFile(dir, rest);
            break;
        case 1:
            throttleValues(dir, data + 1, size - 1);
            break;
        case 2:
            keptPull(rest);
            break;
        default:
            lastServerTimestamp(dir, QString::fromUtf8(rest));
            break;
    }
}

}  // namespace bk::fuzz::kept_files_target
