// The reads behind checkout, log-in and the dashboard on a year of sales:
// each must reach its rows through an index, never by reading the whole
// history. The store counts what SQLite did (steps through whole tables,
// virtual-machine steps, rows handed back), so a plan that turns into a scan
// fails here whatever the machine's speed.

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <QTemporaryDir>
#include <algorithm>
#include <functional>

#include "cash/cash_register_service.h"
#include "clients/clients_repository.h"
#include "dashboard/delivery_reminders.h"
#include "data/cash_register.h"
#include "data/records.h"
#include "data/sale.h"
#include "platform/state/change_notes.h"
#include "platform/state/scheduler.h"

namespace bk {
namespace {

constexpr int kSales = 100'000;
constexpr int kToday = 1'000;
constexpr int kClients = 1'000;

// 100,000 sales that all share isDeleted false, 99,000 spread over the past
// year and 1,000 in today's open shift; one sale in ten names one of 1,000
// clients; one in a thousand has a delivery reminder, half of them due.
class QueryPlans : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new QTemporaryDir;
        db_ = data::openDatabase(dir_->path()).release();
        clock_ = new FakeClock;
        const Instant now = Instant::fromLocal(2024, 5, 10, 18, 0, 0);
        clock_->set(now);
        opened_ = Instant::fromLocal(2024, 5, 10, 8, 0, 0);
        const int64_t year = 365LL * 86'400'000'000;
        db_->write([&] {
            std::vector<data::Sale> sales(kSales);
            for (int i = 0; i < kSales; ++i) {
                data::Sale& s = sales[size_t(i)];
                const int history = kSales - kToday;
                // The history ends the day before; today's sales follow the opening.
                s.date = i < history ? opened_.plusDays(-1).plusMicros(-year + year / history * i)
                                     : opened_.plusSeconds(60 + (i - history) * 30);
                s.total = 100 + i % 50;
                s.paymentMethod = i % 3 ? QStringLiteral("Efectivo") : QStringLiteral("Transferencia");
                if (i % 10 == 0) s.clientId = 1 + (i / 10) % kClients;
                if (i % 1000 == 500) s.deliveryReminderDate = now.plusSeconds((i / 1000) % 2 ? 3600 : 7 * 86'400);
            }
            data::sales(*db_).putAll(sales);
            data::CashRegister closed;
            closed.openedAt = opened_.plusDays(-1);
            closed.closedAt = opened_.plusDays(-1).plusSeconds(36'000);
            closed.openedBy = QStringLiteral("Ana");
            closed.status = QString::fromLatin1(data::cashRegisterClosed);
            data::cashRegisters(*db_).put(closed);
            data::CashRegister open;
            open.openedAt = opened_;
            open.openedBy = QStringLiteral("Ana");
            open.initialAmount = 1000;
            open.status = QString::fromLatin1(data::cashRegisterOpen);
            data::cashRegisters(*db_).put(open);
        });
    }
    static void TearDownTestSuite() {
        delete db_;
        delete clock_;
        delete dir_;
    }

    static store::Database::ReadStats costOf(const std::function<void()>& read) {
        db_->resetReadStats();
        read();
        return db_->readStats();
    }

    static QTemporaryDir* dir_;
    static store::Database* db_;
    static FakeClock* clock_;
    static Instant opened_;
};

QTemporaryDir* QueryPlans::dir_ = nullptr;
store::Database* QueryPlans::db_ = nullptr;
FakeClock* QueryPlans::clock_ = nullptr;
Instant QueryPlans::opened_;

// What a read through an index costs here at most: a few thousand rows, and
// no walk through a whole table (the few shift registers aside).
void expectIndexed(const store::Database::ReadStats& s, const char* read) {
    EXPECT_LT(s.rows, 5'000) << read;
    EXPECT_LT(s.fullScanSteps, 100) << read;
    EXPECT_LT(s.vmSteps, 300'000) << read;
}

TEST_F(QueryPlans, EveryReadOfCheckoutLogInAndDashboardGoesThroughAnIndex) {
    cash::CashRegisterService service(*db_, *clock_);
    state::FakeScheduler scheduler;
    state::ChangeNotes notes{scheduler};
    clients::ClientsRepository clients(*db_, *clock_, notes);
    const auto reg = *data::openShifts(*db_).findFirst();

    struct Case {
        const char* name;
        std::function<void()> read;
    };
    const std::vector<Case> cases = {
        {"shift start", [&] { EXPECT_EQ(service.getShiftStart(reg), opened_); }},
        {"shift figures",
         [&] {
             const auto totals = service.getActiveSessionSales();
             double expected = 0;
             for (int i = kSales - kToday; i < kSales; ++i) expected += 100 + i % 50;
             EXPECT_DOUBLE_EQ(totals.value(cash::keys::totalSales).amount(), expected);
         }},
        {"open shift sales", [&] { EXPECT_EQ(service.openShiftSales().size(), size_t(kToday)); }},
        {"delivery reminders",
         [&] {
             const auto due = dashboard::findDeliveryReminders(*db_, clock_->now());
             EXPECT_EQ(due.size(), size_t(kSales / 1000 / 2));
         }},
        {"sales of one client", [&] { EXPECT_EQ(clients.salesOf(7).size(), size_t(kSales / 10 / kClients)); }},
        {"payments of one client", [&] { EXPECT_TRUE(clients.paymentsOf(7).empty()); }},
    };
    for (const auto& c : cases) expectIndexed(costOf(c.read), c.name);
}

// Without a selective condition's own sort, the store still hands records
// back in id order, offset and limit applied after it.
TEST_F(QueryPlans, AnIndexedFilterStillReturnsIdOrder) {
    const auto all = data::sales(*db_).query().filter(store::QueryCondition::greaterThan(
        QStringLiteral("date"), opened_, true)).findIds();
    ASSERT_EQ(all.size(), size_t(kToday));
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
    const auto page = data::saleNotDeleted(data::sales(*db_).query())
                          .filter(store::QueryCondition::greaterThan(QStringLiteral("date"), opened_, true))
                          .offset(10)
                          .limit(5)
                          .findIds();
    EXPECT_EQ(page, std::vector<int64_t>(all.begin() + 10, all.begin() + 15));
}

// The guard itself: with the date index gone, the same read walks the whole
// history and the limits above catch it.
TEST_F(QueryPlans, DroppingTheDateIndexShowsAsAScan) {
    cash::CashRegisterService service(*db_, *clock_);
    auto onSide = [&](const char* sql) {
        sqlite3* side = nullptr;
        ASSERT_EQ(sqlite3_open(db_->path().toUtf8().constData(), &side), SQLITE_OK);
        sqlite3_busy_timeout(side, 5000);
        EXPECT_EQ(sqlite3_exec(side, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(side);
        sqlite3_close(side);
    };
    onSide("DROP INDEX \"Sale_date\"");
    const auto scanned = costOf([&] { EXPECT_EQ(service.openShiftSales().size(), size_t(kToday)); });
    onSide("CREATE INDEX \"Sale_date\" ON \"Sale\"(\"p_date\")");
    EXPECT_GE(scanned.fullScanSteps, kSales - kToday);
    const auto indexed = costOf([&] { EXPECT_EQ(service.openShiftSales().size(), size_t(kToday)); });
    expectIndexed(indexed, "open shift sales, index back");
}

}  // namespace
}  // namespace bk
