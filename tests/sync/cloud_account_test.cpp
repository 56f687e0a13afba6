// The cloud account settings, the sync base address and the terminal
// identifier.

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "platform/core/errors.h"
#include "platform/net/http_client.h"
#include "platform/prefs/preferences.h"
#include "platform/system/secret_box.h"
#include "support/own_preferences.h"
#include "support/temp_dir.h"
#include "data/cloud_account.h"
#include "sync/machine_id.h"

using namespace bk;
using namespace bk::sync;
using namespace bk::data;

namespace {

// Checks how a configured address becomes the sync API base, which URLs may be contacted, how
// account settings are read back, and how a terminal identifier is computed, cached and kept per
// installation. The URL tests run tables of literals through plain functions, with endpoints()
// supplying the default server that an empty or placeholder address falls back to. The settings
// tests share a fixture that writes raw preference values, sealed or plain, and reads them through
// the same functions the program calls. The identifier tests replace the hardware with canned
// answers and recompute the expected hash on their own.
CloudEndpoints endpoints(const QString& defaultServer = QStringLiteral("https://nube.negocio.test/brenca")) {
    CloudEndpoints e;
    e.defaultServerUrl = defaultServer;
    return e;
}

// At most one trailing slash is dropped, then /api is appended unless the text already ends in
// exactly that. So x/api/ becomes x/api and stays, while x/api/v2 ends differently and gains a
// second /api. An empty address, or a host that is example.com or below it, gives the default
// server's base.
TEST(SyncBaseUrl, DerivesTheApiBaseFromTheConfiguredAddress) {
    const QString fallback = QStringLiteral("https://nube.negocio.test/brenca/api");
    const struct {
        const char* configured;
        QString expected;
    } cases[] = {
        {"https://x/api/", "https://x/api"},
        {"https://x/api", "https://x/api"},
        {"https://x", "https://x/api"},
        {"https://x/", "https://x/api"},
        {"https://x//", "https://x//api"},  // only one trailing slash goes
        {"https://x/API", "https://x/API/api"},  // the ending is case-sensitive
        {"https://x/api/v2", "https://x/api/v2/api"},
        {"", fallback},
        {"https://example.com", fallback},
        {"https://tienda.example.com/api/", fallback},
    };
    for (const auto& c : cases)
        EXPECT_EQ(syncBaseUrl(QString::fromUtf8(c.configured), endpoints()), c.expected) << c.configured;
}

TEST(CloudUrls, OnlyHttpsOrLoopbackHttpIsAllowed) {
    const struct {
        const char* url;
        bool allowed;
    } cases[] = {
        {"https://nube.negocio.test/api/sync/push", true},
        {"http://127.0.0.1:8080/api/sync/push", true},
        {"http://localhost:8080/api", true},
        {"http://[::1]:8080/api", true},
        {"http://nube.negocio.test/api/sync/push", false},
        {"http://10.0.0.1/api", false},
        {"ftp://127.0.0.1/api", false},
        {"/api/sync/push", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isAllowedCloudUrl(QUrl(QString::fromUtf8(c.url))), c.allowed) << c.url;

    try {
        // The licence key travels in the query, so the refusal must carry neither the parameter's
        // name nor its value into text that may be shown or logged.
        requireAllowedCloudUrl(QUrl(QStringLiteral("http://nube.negocio.test/api/sync/pull?license_key=SECRETA")));
        FAIL() << "an http address elsewhere must be refused";
    } catch (const net::NetworkError& e) {
        EXPECT_EQ(e.kind(), net::NetworkError::Kind::connection);
        EXPECT_FALSE(e.message().contains(QStringLiteral("SECRETA")));
        EXPECT_FALSE(e.message().contains(QStringLiteral("license_key")));
    }
    // A server not set up yet (the placeholder) is never sent anything.
    for (const char* placeholder : {"https://example.com/brenca/api/sync/push", "https://tienda.EXAMPLE.com/api"}) {
        // Both addresses are https, so the scheme rule alone would accept them; comparing the
        // exact message proves that the placeholder rule refused them. The upper-case host checks
        // that case does not get round it.
        try {
            requireAllowedCloudUrl(QUrl(QString::fromUtf8(placeholder)));
            FAIL() << placeholder;
        } catch (const net::NetworkError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("No hay un servidor de la nube configurado.")) << placeholder;
        }
    }
}

class CloudSettings : public test::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        prefs = std::make_unique<prefs::Preferences>(file("prefs.ini"));
        box = std::make_unique<system::SecretBox>(file("secretos.key"));
    }
    // Stores the text exactly as given. A test that wants a sealed value has to call box->seal()
    // itself, which is how sealed and plain keys can both be tried.
    void set(const char* key, const QString& value) { prefs->setString(QString::fromLatin1(key), value); }

    std::unique_ptr<prefs::Preferences> prefs;
    std::unique_ptr<system::SecretBox> box;
};

TEST_F(CloudSettings, AccountIsReadAfreshWithEmptyTextsWhenUnset) {
    CloudAccount account = readCloudAccount(*prefs, *box);
    EXPECT_EQ(account.accountKey, "");
    EXPECT_EQ(account.serverUrl, "");

    set(data::cloudKeys::cloudAccountKey, box->seal(QStringLiteral("LIC-123")));
    set(data::cloudKeys::cloudServerUrl, QStringLiteral(" https://nube.negocio.test/api "));
    // The same prefs and box objects are read again, so a value remembered from the first call
    // would fail here. The spaces around the address are trimmed, but its /api ending stays: that
    // part is left to syncBaseUrl().
    account = readCloudAccount(*prefs, *box);
    EXPECT_EQ(account.accountKey, "LIC-123");
    EXPECT_EQ(account.serverUrl, "https://nube.negocio.test/api");

    // A key stored before sealing existed reads as it is.
    set(data::cloudKeys::cloudAccountKey, QStringLiteral("LIC-PLANA"));
    EXPECT_EQ(readCloudAccount(*prefs, *box).accountKey, "LIC-PLANA");
}

TEST_F(CloudSettings, KeySealedOnAnotherInstallationIsAnErrorWithoutTheKey) {
    // A box over a different key file seals with a different key, so the fixture's box cannot open
    // the result.
    system::SecretBox other(file("otra.key"));
    const QString sealed = other.seal(QStringLiteral("LIC-AJENA"));
    set(data::cloudKeys::cloudAccountKey, sealed);
    try {
        // The result is ignored because the call has to throw. Returning an empty key instead
        // would make a damaged setting look like an account that was never set.
        readCloudAccount(*prefs, *box);
        FAIL() << "a key that does not open must not be sent as empty";
    } catch (const AppError& e) {
        EXPECT_FALSE(e.message().contains(sealed));
        EXPECT_FALSE(e.message().isEmpty());
    }
}

TEST_F(CloudSettings, EndpointsHavePlaceholdersUntilSet) {
    // The defaults sit on example.com, the host requireAllowedCloudUrl() refuses, so an
    // installation nobody has configured cannot send anything to them.
    CloudEndpoints e = readCloudEndpoints(*prefs, *box);
    EXPECT_EQ(e.defaultServerUrl, "https://example.com/brenca");
    EXPECT_EQ(e.storeApiBase, "https://example.com/brenca/api/store");
    EXPECT_EQ(e.storeDefaultDomain, "example.com");
    EXPECT_EQ(e.storeRegistrationKey, "");

    set(data::cloudKeys::cloudDefaultServerUrl, QStringLiteral("https://nube.negocio.test/brenca"));
    set(data::cloudKeys::cloudStoreApiBase, QStringLiteral("https://tiendas.negocio.test/api/store/"));
    set(data::cloudKeys::storeDefaultDomain, QStringLiteral("tiendas.negocio.test"));
    set(data::cloudKeys::storeRegistrationKey, box->seal(QString(64, QLatin1Char('a'))));
    e = readCloudEndpoints(*prefs, *box);
    EXPECT_EQ(e.defaultServerUrl, "https://nube.negocio.test/brenca");
    // Stored with a trailing slash and read without it, so a path can be appended with its own
    // slash.
    EXPECT_EQ(e.storeApiBase, "https://tiendas.negocio.test/api/store");
    EXPECT_EQ(e.storeDefaultDomain, "tiendas.negocio.test");
    EXPECT_EQ(e.storeRegistrationKey, QString(64, QLatin1Char('a')));
    // Joins the two halves: with no address configured, the endpoint just read supplies the base
    // and gains /api.
    EXPECT_EQ(syncBaseUrl(QString(), e), "https://nube.negocio.test/brenca/api");
}

// ------------------------------------------------------------------ terminal identifier

struct CannedSource final : HardwareIdSource {
    QString primary, secondary;
    int reads = 0;
    QString primaryId() override { return ++reads, primary; }
    QString secondaryId() override { return ++reads, secondary; }
    // Host name and system version are fixed, so the last-resort source is a known text, the one
    // the MachineId table calls dev.
    QString hostName() override { return ++reads, QStringLiteral("CAJA-1"); }
    QString osVersion() override { return ++reads, QStringLiteral("Debian GNU/Linux 12"); }
};

QString expectedId(const QString& source) {
    const QString hex = QString::fromLatin1(
        QCryptographicHash::hash((QStringLiteral("BRENCAKORVAT:") + source).toUtf8(), QCryptographicHash::Sha256)
            .toHex()
            .toUpper());
    // Only the first 12 hex digits of the SHA-256 are used: digits 0-3, 4-7 and 8-11 form the
    // three groups.
    return "WIN-" + hex.mid(0, 4) + "-" + hex.mid(4, 4) + "-" + hex.mid(8, 4);
}

// The primary identifier is tried first, then the secondary, then the host name with the system
// version. Each is trimmed and upper-cased; an empty one, or one made only of zeros or only of Fs,
// dashes aside, is passed over.
TEST(MachineId, FallsThroughUnusableSourcesAndKeepsItsShape) {
    static const QRegularExpression shape(QStringLiteral("^WIN-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}$"));
    const QString dev = QStringLiteral("DEV-CAJA-1-Debian GNU/Linux 12");
    const struct {
        const char* primary;
        const char* secondary;
        QString source;
    } cases[] = {
        {"4c4c4544004e3510", "", "4C4C4544004E3510"},  // upper-cased before use
        {" 4C4C4544004E3510\n", "BBBB", "4C4C4544004E3510"},
        {"00000000000000000000000000000000", "4C4C4544-0051-3510-8052-B7C04F4A4E32",
         "4C4C4544-0051-3510-8052-B7C04F4A4E32"},
        {"ffffffffffffffffffffffffffffffff", "03000200-0400-0500-0006-000700080009",
         "03000200-0400-0500-0006-000700080009"},
        {"", "ffffffff-ffff-ffff-ffff-ffffffffffff", dev},
        {"00000000000000000000000000000000", "", dev},
        {"", "", dev},
    };
    for (const auto& c : cases) {
        CannedSource source;
        source.primary = QString::fromUtf8(c.primary);
        source.secondary = QString::fromUtf8(c.secondary);
        const QString id = machineIdFrom(source);
        EXPECT_TRUE(shape.match(id).hasMatch()) << id.toStdString();
        // The shape would match whichever source was picked; only comparing the hash shows that
        // the right one was used.
        EXPECT_EQ(id, expectedId(c.source)) << c.primary << " / " << c.secondary;
    }
}

TEST(MachineId, ComputedOnceThenHandedOutWithoutReading) {
    MachineIdCache cache;
    int computed = 0;
    const QString first = cache.get([&] { return ++computed, QStringLiteral("WIN-AAAA-BBBB-CCCC"); });
    // The second function would give a different text and raise the count, so either would reveal
    // that it had run.
    EXPECT_EQ(cache.get([&] { return ++computed, QStringLiteral("WIN-1111-2222-3333"); }), first);
    EXPECT_EQ(computed, 1);

    // This installation's identifier is stable within the run.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Declared after dir, so it is destroyed before the folder that holds its file.
    const test::OwnPreferences own(dir.filePath("program.ini"));
    EXPECT_TRUE(isTerminalId(getMachineId()));
    EXPECT_EQ(getMachineId(), getMachineId());
}

// Two installations on one computer, or one copied to another computer,
// are different terminals; one installation stays the same terminal.
TEST(MachineId, EachInstallationDrawsItsOwnAndKeepsIt) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Both installations see identical hardware, so any difference between their identifiers has
    // to come from their own preferences.
    CannedSource computer;
    computer.primary = QStringLiteral("4C4C4544004E3510");

    prefs::Preferences first(dir.filePath("primera.ini")), second(dir.filePath("segunda.ini"));
    const QString a = terminalIdFrom(first, computer);
    const QString b = terminalIdFrom(second, computer);
    EXPECT_TRUE(isTerminalId(a)) << a.toStdString();
    EXPECT_TRUE(isTerminalId(b)) << b.toStdString();
    EXPECT_NE(a, b);
    // An identifier derived from the hardware alone would be equal here, and would make both
    // installations the same terminal.
    EXPECT_NE(a, machineIdFrom(computer));

    // The next start of the same installation.
    prefs::Preferences firstAgain(dir.filePath("primera.ini"));
    EXPECT_EQ(terminalIdFrom(firstAgain, computer), a);

    // Its preferences copied to another computer (a cloned disk).
    CannedSource other;
    other.primary = QStringLiteral("03000200-0400-0500-0006-000700080009");
    const QString moved = terminalIdFrom(firstAgain, other);
    EXPECT_TRUE(isTerminalId(moved));
    EXPECT_NE(moved, a);
    // The identifier drawn for the new computer replaces the old one in the preferences; otherwise
    // each start there would draw another.
    EXPECT_EQ(terminalIdFrom(firstAgain, other), moved);
}

}  // namespace
