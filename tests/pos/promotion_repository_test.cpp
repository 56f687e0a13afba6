// The promotions' writes over a real store: stamps and sync requests, soft
// deletion, the screen's and the engine's lists, and the refusal of every
// write to a user without "promotions.manage".

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "app/permissions.h"
#include "app/session.h"
#include "data/database_service.h"
#include "data/records.h"
#include "platform/core/errors.h"
#include "platform/prefs/preferences.h"
#include "platform/state/scheduler.h"
#include "pos/promotion_providers.h"
#include "pos/promotion_repository.h"
#include "support/await.h"
#include "support/store_test.h"

using namespace bk;
using namespace bk::pos;

namespace {

// Each test builds its repositories through repository(), which wires the store, clock and change
// notes held here to a permission check that the test chooses. The members are declared so that
// notes comes after the scheduler it is built from; the reverse order would hand it an object not
// yet constructed. db stays null until SetUp has run.
class PromotionRepositoryTest : public test::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        db = &data::database();
        clock.set(Instant::fromLocal(2025, 3, 1, 10, 0));
    }
    // The flag is captured by value, so the check stays valid after this call returns. It answers
    // true for "promotions.manage" alone; a repository asking for another code would be refused
    // even with mayManage set.
    PromotionRepository repository(bool mayManage) {
        return PromotionRepository(
            *db, [mayManage](const QString& code) { return mayManage && code == "promotions.manage"; }, clock,
            notes);
    }
    static data::Promotion promo(const QString& name, const QString& company = "VERAVER_I") {
        data::Promotion p;
        p.name = name;
        p.type = "N_FOR_M";
        p.companyId = company;
        return p;
    }
    // Reads the row afresh from the store, so an expectation compares what was written and not the
    // caller's own struct. The id must exist, because the result is dereferenced unchecked.
    data::Promotion stored(int64_t id) { return *data::promotions(*db).get(id); }

    store::Database* db = nullptr;
    FakeClock clock;
    state::FakeScheduler scheduler;
    state::ChangeNotes notes{scheduler};
};

TEST_F(PromotionRepositoryTest, WritesStampAskForSyncAndDeleteSoftly) {
    auto repo = repository(true);
    QSignalSpy noted(&notes, &state::ChangeNotes::noted);

    data::Promotion a = promo("3x2 Yerba");
    // Set on purpose: the later expectation that the stored row is unsynced then shows that saving
    // clears the flag.
    a.isSynced = true;
    repo.savePromotion(a);
    ASSERT_GT(a.id, 0);
    ASSERT_TRUE(a.syncId && !a.syncId->isEmpty());
    // savePromotion writes the id and sync id back into its argument. The copy is taken now
    // because a itself is saved again below.
    const QString syncId = *a.syncId;
    data::Promotion b = promo("Otra empresa", "OTRA");
    repo.savePromotion(b);
    data::Promotion c = promo("Combo");
    repo.savePromotion(c);
    EXPECT_FALSE(stored(a.id).isSynced);
    EXPECT_EQ(stored(a.id).lastUpdated, clock.now());

    // An edit keeps its sync id.
    clock.advanceMicros(1000);
    a.name = "3x2 Yerba Playadito";
    repo.savePromotion(a);
    EXPECT_EQ(stored(a.id).syncId, syncId);
    // The clock moved on 1000 microseconds since the first save, so an edit that kept the old
    // stamp would fail here.
    EXPECT_EQ(stored(a.id).lastUpdated, clock.now());

    repo.setPromotionActive(a.id, false);
    EXPECT_FALSE(stored(a.id).isActive);
    auto names = [](const std::vector<data::Promotion>& list) {
        QStringList out;
        for (const auto& p : list) out << p.name;
        return out;
    };
    // "Otra empresa" is missing because it belongs to "OTRA". The promotion just switched off
    // stays in this list and drops out of the active one.
    EXPECT_EQ(names(repo.allPromotions()), (QStringList{"3x2 Yerba Playadito", "Combo"}));
    EXPECT_EQ(names(repo.activePromotions()), QStringList{"Combo"});

    // Saving left this row unsynced, so it is marked synced by a direct write; otherwise the
    // deletion's own reset of the flag could not be seen.
    data::Promotion synced = stored(c.id);
    synced.isSynced = true;
    db->write([&] { data::promotions(*db).put(synced); });
    repo.deletePromotion(c.id);
    const data::Promotion deleted = stored(c.id);
    EXPECT_TRUE(deleted.isDeleted);
    EXPECT_FALSE(deleted.isSynced);
    EXPECT_EQ(names(repo.allPromotions()), QStringList{"3x2 Yerba Playadito"});
    EXPECT_TRUE(repo.activePromotions().empty());

    // A gone id writes nothing, and nothing is announced.
    const auto before = data::promotions(*db).count();
    repo.setPromotionActive(9999, true);
    repo.deletePromotion(9999);
    EXPECT_EQ(data::promotions(*db).count(), before);

    QStringList reasons;
    for (const auto& call : noted) reasons << call.at(0).toString();
    // Five saves and the switch, this test's own write that marked one synced, the deletion.
    EXPECT_EQ(reasons, (QStringList{"promoción", "promoción", "promoción", "promoción", "promoción", "promoción",
                                    "promoción eliminada"}));
}

TEST_F(PromotionRepositoryTest, WithoutManagePermissionNothingIsWritten) {
    data::Promotion existing = promo("2da al 50");
    repository(true).savePromotion(existing);
    const data::Promotion before = stored(existing.id);
    // Attached after the permitted save, so the spy starts empty and a count of 0 at the end
    // speaks for the refused writes alone.
    QSignalSpy noted(&notes, &state::ChangeNotes::noted);

    auto repo = repository(false);
    data::Promotion fresh = promo("Nueva");
    data::Promotion edited = existing;
    edited.name = "Cambiada";
    const std::vector<std::pair<const char*, std::function<void()>>> writes = {
        {"create", [&] { repo.savePromotion(fresh); }},
        {"edit", [&] { repo.savePromotion(edited); }},
        {"switch", [&] { repo.setPromotionActive(existing.id, false); }},
        {"delete", [&] { repo.deletePromotion(existing.id); }},
    };
    for (const auto& [what, write] : writes) {
        // EXPECT_THROW would not let the message be compared, hence the explicit catch; what names
        // the write that failed.
        try {
            write();
            ADD_FAILURE() << what << " was allowed";
        } catch (const AppError& e) {
            EXPECT_EQ(e.message(), "Tu usuario no tiene permiso para gestionar promociones.") << what;
        }
    }
    EXPECT_EQ(data::promotions(*db).count(), 1u);
    const data::Promotion after = stored(existing.id);
    EXPECT_EQ(after.name, before.name);
    EXPECT_TRUE(after.isActive);
    EXPECT_FALSE(after.isDeleted);
    EXPECT_EQ(after.lastUpdated, before.lastUpdated);
    // The id is still the unassigned marker, so the refusal came before the argument was touched.
    EXPECT_EQ(fresh.id, store::autoIncrementId);
    EXPECT_EQ(noted.count(), 0);
    // Reading what the engine applies needs no permission.
    EXPECT_EQ(repo.activePromotions().size(), 1u);
}

// The scope's repository asks the permission set of whoever is logged in
// when it writes.
TEST_F(PromotionRepositoryTest, ScopeRepositoryFollowsTheCurrentUser) {
    state::AppScope scope;
    auto& session = scope.get<app::Session>();
    auto& permissions = scope.get<app::PermissionProviders>();
    auto logIn = [&](const QString& role) {
        data::User user;
        user.name = role;
        user.email = role.toLower() + "@kiosco.com";
        user.pinCode = "x";
        user.role = role;
        user.companyId = "VERAVER_I";
        db->write([&] { data::users(*db).put(user); });
        session.setSessionUser(user);
        // The permission set is computed asynchronously from the session. Without this wait the
        // next write could be judged by the previous role.
        test::await(permissions.permissionSet.future());
    };
    auto& providers = scope.get<PromotionProviders>();

    logIn("VENDEDOR");
    data::Promotion p = promo("Finde");
    EXPECT_THROW(providers.repository().savePromotion(p), AppError);
    EXPECT_EQ(data::promotions(*db).count(), 0u);

    logIn("ADMIN");
    // The same p that was refused a moment ago; the refusal left nothing behind that would hinder
    // this save.
    providers.repository().savePromotion(p);
    EXPECT_EQ(test::await(providers.allPromotions.future()).size(), 1u);

    session.logout();
    test::await(permissions.permissionSet.future());
    EXPECT_THROW(providers.repository().deletePromotion(p.id), AppError);
    EXPECT_FALSE(stored(p.id).isDeleted);
}

}  // namespace
