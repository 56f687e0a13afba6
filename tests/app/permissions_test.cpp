/*
 * Tests how stored roles, a user's own extras and denies, and the login session together decide
 * which permission codes are granted. The fixture gives each role test its own temporary database
 * and preferences file. Those tests put a role or user row into a chosen state, run roleCatalog()
 * to bring stored roles in line with the built-in ones, and read the rows back or resolve a user
 * against them. The session tests go one layer up, through the state providers, which settle
 * asynchronously and so are waited for before a result is checked. Plain tests at both ends cover
 * the catalogue itself and the refusal texts.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <atomic>
#include <sqlite3.h>
#include <thread>

#include <QTest>
#include <qcoro/qcorotask.h>

#include "app/permissions.h"
#include "app/session.h"
#include "data/database_service.h"
#include "platform/prefs/preferences.h"
#include "support/temp_dir.h"

using namespace bk;
using namespace bk::app;

namespace {

// An unlisted code yields an empty list, so a misspelt role code does not fail here but turns the
// expectation built from it into "no permissions".
QStringList defaultsOf(const QString& code) {
    for (const auto& row : builtInRoles())
        if (row.code == code) return row.defaultKeys;
    return {};
}

QStringList sorted(QStringList l) {
    l.sort();
    return l;
}

// Drops order and duplicates. Comparing its size with the list's size is therefore a uniqueness
// check.
QSet<QString> setOf(const QStringList& l) {
    return QSet<QString>(l.begin(), l.end());
}

// Counts commits made by other connections to the same file.
class CommitWatcher {
public:
    explicit CommitWatcher(const QString& path) {
        sqlite3_open_v2(path.toUtf8().constData(), &db_, SQLITE_OPEN_READONLY, nullptr);
    }
    ~CommitWatcher() { sqlite3_close(db_); }
    int64_t version() {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db_, "PRAGMA data_version", -1, &st, nullptr);
        int64_t v = -1;
        if (sqlite3_step(st) == SQLITE_ROW) v = sqlite3_column_int64(st, 0);
        // The statement has to be finalized here, since sqlite3_close() refuses to close a
        // connection that still has one open.
        sqlite3_finalize(st);
        return v;
    }

private:
    sqlite3* db_ = nullptr;
};

// The provider's settled value, read without awaiting its future.
template <class T>
const state::AsyncValue<T>& settled(state::FutureProvider<T>& p) {
    // qWaitFor() runs the event loop while it polls, which lets the provider's pending work
    // finish. EXPECT is used because ASSERT macros cannot appear in a function that returns a
    // value.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !p.value().isLoading(); }));
    return p.value();
}

}  // namespace

TEST(PermissionCatalog, KeysAreUniqueAndEveryDefaultIsKnown) {
    // The totals are pinned on purpose: adding or removing a permission fails here until the
    // numbers are updated with it.
    EXPECT_EQ(permissionCatalog().size(), 16u);
    const QStringList& keys = allPermissionKeys();
    EXPECT_EQ(keys.size(), 39);
    EXPECT_EQ(setOf(keys).size(), 39);
    EXPECT_EQ(keys.first(), "dashboard.view");
    EXPECT_EQ(keys.last(), "helpdesk.view");
    EXPECT_EQ(keys.filter(QRegularExpression("\\.view$")).size(), 15);
    ASSERT_EQ(builtInRoles().size(), 6u);
    for (const auto& row : builtInRoles())
        for (const auto& key : row.defaultKeys) EXPECT_TRUE(isKnownPermission(key)) << key.toStdString();
    // Later tests use cash.manage as the code a CAJERO lacks, for extras and for withdrawn
    // defaults, so they depend on this.
    EXPECT_FALSE(defaultsOf("CAJERO").contains("cash.manage"));
}

// Fixture that puts a temporary database behind the global DatabaseService. No roles are seeded by
// SetUp() explicitly; tests that edit a built-in role call roleCatalog() first.
class RolesTest : public test::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        prefs::Preferences::setInstancePath(file("prefs.ini"));
        data::DatabaseService::instance().setForTesting(
            store::Database::open(dir(), "default", {&data::User::schema(), &data::Role::schema()}));
        // Built last, because db() looks the database up through the service that was filled just
        // above.
        repo = std::make_unique<RoleRepository>(db());
    }
    void TearDown() override {
        // The repository was built on db(), so it goes before the database is taken away.
        repo.reset();
        data::DatabaseService::instance().setForTesting(nullptr);
    }

    store::Database& db() { return data::database(); }
    // Dereferences the lookup without a check, so the role must exist already.
    data::Role role(const QString& code) { return *repo->findRoleByCode(code); }
    void save(data::Role& r) {
        db().write([&] { data::roles(db()).put(r); });
    }
    // Rewrites a stored role as an older version (or an administrator) left it.
    void setRole(const QString& code, QStringList permissions, std::optional<QStringList> seed = {}) {
        data::Role r = role(code);
        r.permissions = std::move(permissions);
        // Leaving seed out keeps the stored record of defaults already handed out, while passing
        // an empty list erases it. The upgrade test relies on that difference.
        if (seed) r.seedSynced = *seed;
        save(r);
    }
    // Joins each stored role's id and raw bytes, so two results are equal only if no record
    // changed, including in fields the tests do not read.
    QByteArray rawRoles() {
        QByteArray out;
        auto& info = db().info(&data::Role::schema());
        std::vector<int64_t> ids;
        for (const auto& r : data::roles(db()).query().findAll()) ids.push_back(r.id);
        db().getRaw(info, ids, [&](size_t i, const uint8_t* d, size_t n) {
            out += QByteArray::number(qlonglong(ids[i])) + ':';
            out += QByteArray(reinterpret_cast<const char*>(d), qsizetype(n));
        });
        return out;
    }
    data::User user(const QString& roleCode, QStringList extras = {}, QStringList denies = {},
                    bool active = true) {
        data::User u;
        u.id = 7;
        u.email = "ana@kiosco.com";
        u.role = roleCode;
        u.isActive = active;
        // Empty lists are not assigned, which leaves the field as a user without extras or denies
        // has it.
        if (!extras.isEmpty()) u.permissionExtras = extras;
        if (!denies.isEmpty()) u.permissionDenies = denies;
        return u;
    }

    std::unique_ptr<RoleRepository> repo;
};

TEST_F(RolesTest, FreshDatabaseGetsTheSixBuiltInRoles) {
    const auto roles = repo->listRoles();
    ASSERT_EQ(roles.size(), 6u);
    for (size_t i = 0; i < roles.size(); ++i) {
        const auto& row = builtInRoles()[i];
        const auto& r = roles[i];
        EXPECT_EQ(r.id, int64_t(i + 1));
        EXPECT_EQ(r.code, row.code);
        EXPECT_EQ(r.name, row.name);
        EXPECT_EQ(r.description, row.description);
        EXPECT_EQ(r.grantsAll, row.code == "ADMIN");
        EXPECT_TRUE(r.isActive);
        EXPECT_TRUE(r.isSystem);
        // First seeding keeps the catalogue's order; a later sync that changes the list stores it
        // sorted.
        EXPECT_EQ(r.permissions, row.defaultKeys) << r.code.toStdString();  // row order
        EXPECT_EQ(r.seedSynced, row.defaultKeys);
    }
    // ADMIN needs no stored codes, as its access comes from grantsAll and its code.
    EXPECT_TRUE(roles[0].permissions.isEmpty());
    // Role codes are matched with exact case.
    EXPECT_FALSE(repo->findRoleByCode("admin"));
    EXPECT_FALSE(repo->findRoleByCode("Cajero"));
}

TEST_F(RolesTest, UpToDateRolesAreNotWritten) {
    repo->roleCatalog();
    // A default removed by hand is not offered again, so this is up to date too.
    QStringList vendedor = defaultsOf("VENDEDOR");
    vendedor.removeAll("pos.discount");
    setRole("VENDEDOR", vendedor);

    // Opened after the seeding and the manual edit, so those commits fall before the first
    // reading.
    CommitWatcher watcher(db().path());
    const int64_t before = watcher.version();
    const QByteArray bytes = rawRoles();
    repo->roleCatalog();
    repo->listRoles();
    EXPECT_EQ(watcher.version(), before);
    EXPECT_EQ(rawRoles(), bytes);
    EXPECT_FALSE(role("VENDEDOR").permissions.contains("pos.discount"));
}

TEST_F(RolesTest, UpgradeGrantsNewDefaultsOnceAndWithdrawsOldOnes) {
    repo->roleCatalog();
    const QStringList cajero = defaultsOf("CAJERO");

    // An older catalogue did not grant pos.refund: it is added once, sorted.
    QStringList older = cajero;
    older.removeAll("pos.refund");
    setRole("CAJERO", older, older);
    // The seed record lacks pos.refund and the current defaults have it, so it counts as new and
    // is granted.
    repo->roleCatalog();
    EXPECT_EQ(role("CAJERO").permissions, sorted(cajero));
    EXPECT_EQ(role("CAJERO").seedSynced, cajero);
    // ... and stays away after an administrator takes it off.
    setRole("CAJERO", older);
    // Now seedSynced already lists pos.refund, so its absence from permissions reads as a
    // deliberate removal.
    repo->roleCatalog();
    EXPECT_FALSE(role("CAJERO").permissions.contains("pos.refund"));

    // An older catalogue granted cash.manage by default: it goes, although kept;
    // a code an administrator added by hand stays.
    setRole("CAJERO", cajero + QStringList{"cash.manage", "clients.credit"}, cajero + QStringList{"cash.manage"});
    // cash.manage is in the seed record but no longer a default, so it is withdrawn.
    // clients.credit was never in the seed record, which marks it as added by hand.
    repo->roleCatalog();
    EXPECT_EQ(role("CAJERO").permissions, sorted(cajero + QStringList{"clients.credit"}));
    EXPECT_EQ(role("CAJERO").seedSynced, cajero);

    // A seed record that no longer matches is brought up to date.
    setRole("CHOFER", defaultsOf("CHOFER"), QStringList{});
    // With an empty seed record every default looks new, yet the role holds them all already, so
    // only the record changes.
    repo->roleCatalog();
    EXPECT_EQ(role("CHOFER").seedSynced, defaultsOf("CHOFER"));
    EXPECT_EQ(setOf(role("CHOFER").permissions), setOf(defaultsOf("CHOFER")));
}

TEST_F(RolesTest, UnknownCodesLeaveSystemRolesOnly) {
    repo->roleCatalog();
    setRole("DEPOSITO", defaultsOf("DEPOSITO") + QStringList{"stock.teleport"});
    setRole("ADMIN", {"stock.teleport"});
    data::Role custom;
    custom.code = "SUPERVISOR";
    custom.name = "Supervisor";
    custom.isSystem = false;
    custom.permissions = {"pos.view", "stock.teleport"};
    save(custom);

    repo->roleCatalog();
    EXPECT_EQ(role("DEPOSITO").permissions, sorted(defaultsOf("DEPOSITO")));
    // ADMIN is a system role too, but its list is left as stored.
    EXPECT_EQ(role("ADMIN").permissions, QStringList{"stock.teleport"});
    EXPECT_EQ(role("SUPERVISOR").permissions, (QStringList{"pos.view", "stock.teleport"}));
    EXPECT_EQ(role("SUPERVISOR").name, "Supervisor");
}

// Nothing is seeded before the threads start, so all six may find the table empty and try to fill
// it at once.
TEST_F(RolesTest, OverlappingCatalogueRunsAllSucceed) {
    std::vector<std::thread> threads;
    std::atomic<int> failures = 0;
    for (int i = 0; i < 6; ++i)
        threads.emplace_back([&] {
            // An exception leaving a thread function would end the whole process, so it is counted
            // instead.
            try {
                RoleRepository(db()).roleCatalog();
            } catch (...) {
                ++failures;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures, 0);
    const auto roles = data::roles(db()).query().findAll();
    ASSERT_EQ(roles.size(), 6u);
    // Six rows ending at id 6 show that no run inserted a second set.
    EXPECT_EQ(roles.back().id, 6);
}

TEST_F(RolesTest, StoreRolePermissionsDropsUnknownCodes) {
    repo->roleCatalog();
    data::Role cajero = role("CAJERO");
    cajero.permissions = {"pos.view", "pos.fly", "cash.manage"};
    repo->storeRolePermissions(cajero);
    // The unknown code goes and the given order stays: sorted, cash.manage would come first.
    EXPECT_EQ(role("CAJERO").permissions, (QStringList{"pos.view", "cash.manage"}));

    data::Role gerente;
    gerente.code = "GERENTE";
    gerente.name = "Gerente";
    gerente.isSystem = false;
    gerente.grantsAll = true;
    gerente.permissions = {"pos.fly"};
    repo->storeRolePermissions(gerente);
    // For a grants-all role the submitted list is replaced by the full sorted catalogue.
    EXPECT_EQ(role("GERENTE").permissions, sorted(allPermissionKeys()));
}

TEST_F(RolesTest, ResolvesRoleExtrasAndDenies) {
    repo->roleCatalog();
    data::Role gerente;
    gerente.code = "GERENTE";
    gerente.name = "Gerente";
    gerente.isSystem = false;
    gerente.grantsAll = true;
    // Saved directly with an empty permission list, so full access in the cases below can only
    // come from grantsAll.
    save(gerente);
    data::Role chofer = role("CHOFER");
    chofer.isActive = false;
    save(chofer);
    data::Role admin = role("ADMIN");
    admin.isActive = false;  // the ADMIN code does not depend on its record
    save(admin);

    const QSet<QString> all = setOf(allPermissionKeys());
    const QSet<QString> cajero = setOf(defaultsOf("CAJERO"));
    struct Case {
        const char* name;
        data::User user;
        QSet<QString> expected;
    } cases[] = {
        {"role defaults", user("VENDEDOR"), setOf(defaultsOf("VENDEDOR"))},
        {"extras and denies", user("CAJERO", {"cash.manage", "caja.volar"}, {"pos.refund"}),
         (cajero + QSet<QString>{"cash.manage"}) - QSet<QString>{"pos.refund"}},
        {"extra and deny of one code", user("CAJERO", {"cash.manage"}, {"cash.manage"}), cajero},
        {"ADMIN ignores denies", user("ADMIN", {}, {"pos.refund", "users.manage"}), all},
        {"grants-all role ignores denies", user("GERENTE", {}, {"pos.refund"}), all},
        {"inactive user", user("ADMIN", {}, {}, false), {}},
        {"inactive role", user("CHOFER"), {}},
        {"unknown role", user("SUPERVISOR"), {}},
        {"role code in other case", user("admin"), {}},
        {"no role", user(""), {}},
    };
    // The expected sets follow role defaults plus known extras, minus denies. For CAJERO,
    // cash.manage is added, caja.volar is ignored as unknown and pos.refund is taken away. When
    // one code is both extra and deny, the deny wins.
    for (const auto& c : cases) EXPECT_EQ(resolvePermissions(*repo, c.user), c.expected) << c.name;
}

TEST_F(RolesTest, PermissionSetFollowsTheCurrentUser) {
    repo->roleCatalog();
    data::User cajero = user("CAJERO");
    // Has the store assign an id in place of the helper's fixed 7, since this user is really saved
    // and reread.
    cajero.id = store::autoIncrementId;
    cajero.name = "Ana";
    cajero.companyId = "VERAVER_I";
    cajero.pinCode = "1234";
    db().write([&] { data::users(db()).put(cajero); });

    state::AppScope scope;
    auto& session = scope.get<Session>();
    auto& perms = scope.get<PermissionProviders>();
    // With nobody logged in the set settles as empty, not as an error.
    EXPECT_TRUE(settled(perms.permissionSet).data->isEmpty());
    EXPECT_FALSE(hasPermission(scope, "dashboard.view"));

    session.setSessionUser(cajero);
    EXPECT_EQ(*settled(perms.permissionSet).data, setOf(defaultsOf("CAJERO")));
    EXPECT_TRUE(hasPermission(scope, "pos.sale"));
    EXPECT_FALSE(hasPermission(scope, "cash.manage"));

    // An administrator grants cash.manage to the logged-in user.
    cajero.permissionExtras = QStringList{"cash.manage"};
    db().write([&] { data::users(db()).put(cajero); });
    reloadCurrentUser(session);
    // Called only to wait, so that hasPermission() is not asked while the set is still being
    // recomputed.
    settled(perms.permissionSet);
    EXPECT_TRUE(hasPermission(scope, "cash.manage"));

    // Deactivated while logged in: the reload logs the user out.
    cajero.isActive = false;
    db().write([&] { data::users(db()).put(cajero); });
    reloadCurrentUser(session);
    EXPECT_FALSE(session.currentUser.value());
    // The logout also forgets the remembered user id.
    EXPECT_FALSE(prefs::Preferences::instance().contains("session_user_id"));
    settled(perms.permissionSet);
    EXPECT_FALSE(hasPermission(scope, "pos.sale"));

    // Roles and their map by code.
    EXPECT_EQ(settled(perms.roles).data->size(), 6u);
    EXPECT_EQ(perms.rolesByCode.value().value("CAJERO").name, "Cajero");
}

TEST_F(RolesTest, FailedResolutionRefuses) {
    state::AppScope scope;
    auto& session = scope.get<Session>();
    auto& perms = scope.get<PermissionProviders>();
    // The database goes before the user is set, so resolving that user's role has to fail.
    data::DatabaseService::instance().setForTesting(nullptr);
    session.currentUser.set(user("CAJERO"));
    EXPECT_TRUE(settled(perms.permissionSet).hasError());
    // An error counts as a refusal, even for a code the role may grant.
    EXPECT_FALSE(hasPermission(scope, "dashboard.view"));
}

// Every code has its "Permiso requerido" text, named by its label; the
// screens' own constants are the same words.
TEST(PermissionTexts, EachCodeIsNamedByItsLabel) {
    const std::pair<const char*, QString> fixed[] = {
        {"pos.refund", app::kRefundDeniedText},
        {"cash.manage", app::kCashManageDeniedText},
        {"settings.manage", app::kSettingsManageDeniedText},
        {"backup.manage", app::kBackupManageDeniedText},
        {"pos.void", app::kVoidDeniedText},
        {"pos.discount", app::kDiscountDeniedText},
        {"billing.arca", app::kArcaDeniedText},
    };
    // The function returns an optional, so equality also proves that a text exists for the code.
    for (const auto& [code, text] : fixed) EXPECT_EQ(app::permissionDeniedText(code), text) << code;
    EXPECT_EQ(app::permissionDeniedText("inventory.manage"),
              QString("Tu usuario no tiene el permiso \"Crear, editar y eliminar productos\".\n\n"
                      "Solicitale a un administrador que te lo asigne."));
    // An unknown code gives no text at all, not a generic message.
    EXPECT_EQ(app::permissionDeniedText("caja.volar"), std::nullopt);
}
