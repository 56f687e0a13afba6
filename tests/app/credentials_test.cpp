/*
 * Checks how log-in secrets are derived, stored and compared, first through plain functions and
 * then through a user repository over a real store. The function tests need no database. The
 * repository tests add users whose secrets are either plain text, as legacy rows hold them, or
 * already hashed; they log in through awaited tasks and read the stored row back to see what the
 * log-in wrote. Preferences and the database service are shared by the whole process, so the
 * fixture points both at its temporary folder before it builds the repository.
 */
#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

#include "app/credentials.h"
#include "app/user_repository.h"
#include "data/database_service.h"
#include "platform/prefs/preferences.h"
#include "support/await.h"
#include "support/temp_dir.h"

using namespace bk;
using namespace bk::app;

namespace {

QByteArray hex(const char* text) {
    return QByteArray::fromHex(text);
}

// A stored value with a chosen iteration count and key length.
QString storedForm(const QString& secret, int iterations, int keyLength = 32,
                   const QByteArray& salt = "0123456789abcdef") {
    // The count fills %1 in a call of its own because it is a number; the two texts then fill %2
    // and %3 together. Base64 never contains a dollar sign, so the result always splits into four
    // parts, whatever bytes the salt and key hold.
    return QStringLiteral("pbkdf2$%1$%2$%3")
        .arg(iterations)
        .arg(QString::fromLatin1(salt.toBase64()),
             QString::fromLatin1(pbkdf2Sha256(secret, salt, iterations, keyLength).toBase64()));
}

}  // namespace

// Lengths are in bytes, so 64 is written as 128 hex digits and 20 as 40. SHA-256 yields 32 bytes
// per block: the 64-byte rows need two blocks joined, the 32-byte row exactly one, and the 20-byte
// row a block cut short.
TEST(Pbkdf2Sha256, MatchesPublishedVectors) {
    struct Case {
        const char* password;
        const char* salt;
        int iterations;
        int length;
        const char* expected;
    } cases[] = {
        // RFC 7914, section 11.
        {"passwd", "salt", 1, 64,
         "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
         "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"},
        {"Password", "NaCl", 80000, 64,
         "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
         "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d"},
        {"password", "salt", 4096, 32,
         "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a"},
        // The typed text enters as UTF-8; the output is cut to the asked length.
        {"contraseña", "sal", 1000, 20, "d4996e8b0b264ed5b91018cf85c3357c29dbf41e"},
    };
    // Both sides are compared as hex text so that a mismatch prints readable digits instead of raw
    // bytes.
    for (const auto& c : cases)
        EXPECT_EQ(pbkdf2Sha256(QString::fromUtf8(c.password), c.salt, c.iterations, c.length).toHex(),
                  hex(c.expected).toHex())
            << c.password << " " << c.iterations;
}

TEST(StoredSecrets, HashPasswordWritesTheFourPartForm) {
    const QString a = hashPassword("1234");
    const QString b = hashPassword("1234");
    EXPECT_NE(a, b);  // a new salt each time
    for (const QString& stored : {a, b}) {
        const QStringList parts = stored.split('$');
        // Stops here on a wrong count, because the lines below index up to parts[3].
        ASSERT_EQ(parts.size(), 4) << stored.toStdString();
        EXPECT_EQ(parts[0], "pbkdf2");
        EXPECT_EQ(parts[1], "100000");
        // Sizes are those of the decoded bytes: a 16-byte salt takes 24 Base64 characters and a
        // 32-byte key takes 44.
        EXPECT_EQ(QByteArray::fromBase64(parts[2].toLatin1()).size(), 16);
        EXPECT_EQ(QByteArray::fromBase64(parts[3].toLatin1()).size(), 32);
        EXPECT_TRUE(isHashedSecret(stored));
        EXPECT_TRUE(verifyPassword("1234", stored));
        EXPECT_FALSE(verifyPassword("1235", stored));
    }
}

// Each malformed row breaks one part and keeps the others usable, so a refusal can be traced to
// that part. Broken stored values must give a plain false and never an exception, since they are
// read in the middle of a log-in.
TEST(StoredSecrets, VerifyPasswordRules) {
    const QString valid1000 = storedForm("clave", 1000);
    const QString salt = QString::fromLatin1(QByteArray("0123456789abcdef").toBase64());
    // This key is the right one for 999 rounds, so that row can only be refused because of its
    // count: 1000 is accepted and 999 is not.
    const QString key999 =
        QString::fromLatin1(pbkdf2Sha256("clave", "0123456789abcdef", 999, 32).toBase64());
    // Takes the fourth field, counted from 0, which is the correct key for "clave". The rows that
    // reuse it would have a matching key if their count or salt were readable.
    const QString key1000 = valid1000.section('$', 3, 3);
    struct Case {
        const char* name;
        QString typed;
        std::optional<QString> stored;
        bool expected;
    } cases[] = {
        {"none", "clave", std::nullopt, false},
        {"empty", "", QString(""), false},
        {"legacy equal", "0042", QString("0042"), true},
        {"legacy without leading zero", "42", QString("0042"), false},
        {"legacy with a trailing space", "0042 ", QString("0042"), false},
        {"legacy is case-sensitive", "Clave", QString("clave"), false},
        {"count 1000 matching", "clave", valid1000, true},
        {"count 1000 other text", "Clave", valid1000, false},
        {"count 999 matching", "clave", "pbkdf2$999$" + salt + "$" + key999, false},
        {"short key still compared whole", "clave", storedForm("clave", 1000, 16), true},
        {"three parts", "clave", "pbkdf2$1000$" + salt, false},
        {"five parts", "clave", valid1000 + "$x", false},
        {"prefix only", "clave", QString("pbkdf2$"), false},
        {"count not a number", "clave", "pbkdf2$mil$" + salt + "$" + key1000, false},
        {"count beyond an int", "clave", "pbkdf2$99999999999$" + salt + "$" + key1000, false},
        {"salt not Base64", "clave", "pbkdf2$1000$@@@@$" + key1000, false},
        {"key not Base64", "clave", "pbkdf2$1000$" + salt + "$*&^%", false},
        {"empty key", "clave", "pbkdf2$1000$" + salt + "$", false},
    };
    for (const auto& c : cases) {
        // Starts as the opposite of the expected answer: if the call throws, nothing is assigned
        // and the second check fails too.
        bool result = !c.expected;
        EXPECT_NO_THROW(result = verifyPassword(c.typed, c.stored)) << c.name;
        EXPECT_EQ(result, c.expected) << c.name;
    }
    EXPECT_FALSE(isHashedSecret(std::nullopt));
    EXPECT_FALSE(isHashedSecret(QString("1234")));
    // The prefix is matched with its letter case, so the upper-case form counts as a legacy plain
    // value.
    EXPECT_FALSE(isHashedSecret(QString("PBKDF2$1000$a$b")));
}

TEST(StoredSecrets, AdministratorIsTheExactRoleCode) {
    data::User u;
    // Only the first pair spells out its type; the bare braces after it are read as the same type.
    for (auto [role, expected] : {std::pair{"ADMIN", true}, {"admin", false}, {"Admin", false},
                                  {"CAJERO", false}, {"", false}}) {
        u.role = role;
        EXPECT_EQ(isAdministrator(u), expected) << role;
    }
}

class UserRepositoryTest : public test::TempDirTest {
protected:
    // The base class goes first because file() and dir() need its folder, and the service must
    // hold the new database before data::database() is asked for it.
    void SetUp() override {
        TempDirTest::SetUp();
        prefs::Preferences::setInstancePath(file("prefs.ini"));
        data::DatabaseService::instance().setForTesting(
            store::Database::open(dir(), "default", {&data::User::schema(), &data::Role::schema()}));
        repo = std::make_unique<UserRepository>(data::database());
    }
    // The repository goes before the database it was built on is detached.
    void TearDown() override {
        repo.reset();
        data::DatabaseService::instance().setForTesting(nullptr);
    }

    data::User addUser(const QString& email, const QString& pin, std::optional<QString> password = {},
                       bool active = true) {
        data::User u;
        u.name = email.section('@', 0, 0);
        u.email = email;
        u.companyId = "VERAVER_I";
        u.role = "CAJERO";
        u.pinCode = pin;
        u.password = std::move(password);
        u.isActive = active;
        // Saving fills in the id of u, which the tests use later, so the record is returned only
        // after this call.
        repo->putUser(u);
        return u;
    }
    // Reads from the store and not through the repository, so it shows what was really saved. The
    // id must exist: the result is dereferenced without a check.
    data::User stored(int64_t id) { return *data::users(data::database()).get(id); }

    PinAuthResult pinLogin(const QString& pin) { return test::await(repo->authenticatePin(pin)); }
    std::optional<data::User> passwordLogin(const QString& email, const QString& password) {
        return test::await(repo->authenticatePassword(email, password));
    }

    std::unique_ptr<UserRepository> repo;
};

TEST_F(UserRepositoryTest, LegacyPinIsAcceptedOnceThenStoredHashed) {
    const auto ana = addUser("ana@kiosco.com", "0042");
    // A second user with a hashed PIN, so that both stored forms are present while PINs are looked
    // up.
    addUser("beto@kiosco.com", hashPassword("9999"));

    EXPECT_FALSE(pinLogin("42").user);  // leading zeros count
    EXPECT_EQ(stored(ana.id).pinCode, "0042");

    const PinAuthResult first = pinLogin("0042");
    ASSERT_TRUE(first.user);
    EXPECT_FALSE(first.message);
    EXPECT_EQ(first.user->id, ana.id);
    const QString rewritten = stored(ana.id).pinCode;
    EXPECT_TRUE(rewritten.startsWith("pbkdf2$100000$")) << rewritten.toStdString();
    // The returned user carries the new hash too, not the plain PIN that was read before the
    // rewrite.
    EXPECT_EQ(first.user->pinCode, rewritten);

    // The hashed PIN keeps working and is not rewritten again.
    const PinAuthResult again = pinLogin("0042");
    ASSERT_TRUE(again.user);
    EXPECT_EQ(again.user->id, ana.id);
    // Hashing again would draw a new salt and change the text, so equal text proves that the row
    // was left alone.
    EXPECT_EQ(stored(ana.id).pinCode, rewritten);
    EXPECT_EQ(pinLogin("9999").user->email, "beto@kiosco.com");
}

TEST_F(UserRepositoryTest, PinMatchesOnlyOneActiveUser) {
    // Two users share one PIN in different stored forms, so the clash can only be found by
    // verifying the typed PIN against each user, not by comparing stored texts.
    addUser("ana@kiosco.com", hashPassword("1111"));
    addUser("beto@kiosco.com", "1111");  // legacy copy of the same PIN
    const auto carla = addUser("carla@kiosco.com", hashPassword("2222"), {}, false);
    addUser("dani@kiosco.com", hashPassword("3333"), {}, false);
    const auto eva = addUser("eva@kiosco.com", hashPassword("3333"));

    const PinAuthResult shared = pinLogin("1111");
    EXPECT_FALSE(shared.user);
    EXPECT_EQ(shared.message,
              "Este PIN está asignado a más de un usuario. Solicitá al administrador que lo regenere.");
    // Beto was added second and so has id 2; his plain PIN must survive the refused log-in.
    EXPECT_EQ(stored(2).pinCode, "1111");  // nothing rewritten without a single match

    const PinAuthResult inactive = pinLogin("2222");
    EXPECT_FALSE(inactive.user);
    EXPECT_EQ(inactive.message, "PIN incorrecto o usuario inactivo");
    EXPECT_EQ(stored(carla.id).isActive, false);

    // An inactive user holding the same PIN does not make it ambiguous.
    const PinAuthResult one = pinLogin("3333");
    ASSERT_TRUE(one.user);
    EXPECT_EQ(one.user->id, eva.id);

    // An empty PIN gets the same message as a wrong one.
    EXPECT_EQ(pinLogin("").message, "PIN incorrecto o usuario inactivo");
}

TEST_F(UserRepositoryTest, PasswordLogInNormalisesTheEmailAndRehashesLegacy) {
    // The address is cleaned when it is saved, while the password keeps its trailing blank, on
    // which the checks below depend.
    const auto ana = addUser("  Ana@Kiosco.COM ", hashPassword("1111"), QString("clave "));
    EXPECT_EQ(stored(ana.id).email, "ana@kiosco.com");
    addUser("beto@kiosco.com", hashPassword("2222"), hashPassword("secreto"), false);
    addUser("gmail@kiosco.com", hashPassword("3333"));  // Google user, no password

    EXPECT_FALSE(passwordLogin("ana@kiosco.com", "clave"));  // compared as typed
    // A refused attempt must not trigger the rewrite to a hash.
    EXPECT_TRUE(stored(ana.id).password == "clave ");

    const auto user = passwordLogin(" ANA@kiosco.com  ", "clave ");
    ASSERT_TRUE(user);
    EXPECT_EQ(user->id, ana.id);
    const auto rewritten = stored(ana.id).password;
    ASSERT_TRUE(rewritten);
    EXPECT_TRUE(rewritten->startsWith("pbkdf2$100000$"));
    EXPECT_TRUE(passwordLogin("ana@kiosco.com", "clave "));
    EXPECT_EQ(stored(ana.id).password, rewritten);

    EXPECT_FALSE(passwordLogin("beto@kiosco.com", "secreto"));  // inactive
    // A missing password is not the same as an empty one, so typing nothing does not open this
    // account.
    EXPECT_FALSE(passwordLogin("gmail@kiosco.com", ""));
    EXPECT_FALSE(passwordLogin("nadie@kiosco.com", "clave "));
}

// The address added first sorts last by letter, which tells id order from e-mail order; the second
// user is inactive and must still be listed.
TEST_F(UserRepositoryTest, UsersListHoldsEveryUserInIdOrder) {
    addUser("b@kiosco.com", "1");
    addUser("a@kiosco.com", "2", {}, false);
    state::AppScope scope;
    auto& providers = scope.get<UserProviders>();
    const auto list = test::await(providers.usersList.future());
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].email, "b@kiosco.com");
    EXPECT_EQ(list[1].email, "a@kiosco.com");
}

TEST_F(UserRepositoryTest, StartUpHashesEveryLegacySecretInOneGo) {
    const auto ana = addUser("ana@kiosco.com", "0042", QString("clave vieja"));
    const auto beto = addUser("beto@kiosco.com", hashPassword("9999"), QString("solo-la-clave"));
    const auto caro = addUser("caro@kiosco.com", "1357", std::nullopt, /*active=*/false);
    const auto dani = addUser("dani@kiosco.com", hashPassword("2468"), hashPassword("ya-hasheada"));
    const QString daniPin = stored(dani.id).pinCode;

    // Counts users, not secrets: ana has two plain secrets, beto one and caro one, which makes
    // four secrets but a result of 3. Caro counts although she is inactive.
    EXPECT_EQ(hashLegacySecrets(data::database()), 3);
    for (const auto& u : {ana, beto, caro}) {
        SCOPED_TRACE(u.email.toStdString());
        const data::User s = stored(u.id);
        EXPECT_TRUE(isHashedSecret(s.pinCode));
        if (s.password) {
            EXPECT_TRUE(isHashedSecret(s.password));
        }
    }
    EXPECT_FALSE(stored(caro.id).password);  // no password stays none
    // The same secrets still open.
    EXPECT_TRUE(verifyPassword("0042", stored(ana.id).pinCode));
    EXPECT_TRUE(verifyPassword("clave vieja", stored(ana.id).password));
    EXPECT_TRUE(verifyPassword("solo-la-clave", stored(beto.id).password));
    EXPECT_TRUE(verifyPassword("1357", stored(caro.id).pinCode));
    EXPECT_EQ(stored(dani.id).pinCode, daniPin);  // already hashed: untouched
    // Nothing left to do the next time.
    EXPECT_EQ(hashLegacySecrets(data::database()), 0);
}
