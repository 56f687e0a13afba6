/*
 * Checks the store that keeps the shop's profile as a single record, and the permission asked for
 * before the settings form is saved. Each test gets a real database file in a temporary directory
 * with a key file beside it, and a repository built over both. Ordinary reads and writes go
 * through the repository, which creates, seals and opens. Where the stored form matters, a test
 * goes around it and reads or writes record 1 directly.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include "data/business_profile.h"
#include "platform/core/errors.h"
#include "app/business_profile_repository.h"
#include "settings/settings_form.h"
#include "support/temp_dir.h"

using namespace bk;

// The members are destroyed in reverse order, so repo goes before the box and the database it was
// built over. A test that closes db early must not use repo afterwards.
class BusinessProfileRepo : public test::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        db = store::Database::open(dir(), "default", {&data::BusinessProfile::schema()});
        box = std::make_unique<system::SecretBox>(file("k.key"));
        repo = std::make_unique<app::BusinessProfileRepository>(*db, *box);
    }
    std::unique_ptr<store::Database> db;
    std::unique_ptr<system::SecretBox> box;
    std::unique_ptr<app::BusinessProfileRepository> repo;
};

TEST_F(BusinessProfileRepo, FirstReadCreatesTheDefaultsOnce) {
    auto p = repo->businessProfileOrDefault();
    EXPECT_EQ(p.id, 1);
    EXPECT_EQ(p.businessName, "Mi Negocio");
    EXPECT_EQ(p.vatCondition, QString("Monotributo"));
    EXPECT_EQ(p.receiptFooter, QString("¡Gracias por su compra!"));
    EXPECT_EQ(p.currencySymbol, QString("$"));
    EXPECT_EQ(p.paperWidth, "80mm");
    EXPECT_EQ(p.defaultPrintFormat, "ticket");
    EXPECT_EQ(p.appTheme, "Claro");
    EXPECT_DOUBLE_EQ(p.defaultVatRate, 21);
    p.businessName = "Otro";  // not stored: the second read returns the record
    EXPECT_EQ(repo->businessProfileOrDefault().businessName, "Mi Negocio");
    // Still one record after two reads: the second found the record the first had stored.
    EXPECT_EQ(data::businessProfiles(*db).count(), 1u);
}

TEST_F(BusinessProfileRepo, SaveAlwaysReplacesRecordOne) {
    data::BusinessProfile p = repo->businessProfileOrDefault();
    // The save puts the id back to 1 in the caller's own object, so the record replaces the
    // existing one. Kept as 7, it would make a second record.
    p.id = 7;
    p.businessName = "Kiosco Ñandú";
    repo->saveBusinessProfile(p);
    EXPECT_EQ(p.id, 1);
    EXPECT_EQ(data::businessProfiles(*db).count(), 1u);
    EXPECT_EQ(repo->businessProfileOrDefault().businessName, "Kiosco Ñandú");
}

TEST_F(BusinessProfileRepo, SecretsAreStoredSealedAndReadBackOpen) {
    data::BusinessProfile p = repo->businessProfileOrDefault();
    p.geminiApiKey = QString("AIza-clave");
    p.wooConsumerKey = QString("ck_123");
    p.wooConsumerSecret = QString("cs_456");
    repo->saveBusinessProfile(p);
    EXPECT_EQ(p.geminiApiKey, QString("AIza-clave"));  // the caller's object stays readable

    // Read without the repository, which would open the values, so the fields come back as they
    // are stored.
    const auto raw = data::businessProfiles(*db).get(1);
    for (const auto& v : {raw->geminiApiKey, raw->wooConsumerKey, raw->wooConsumerSecret}) {
        ASSERT_TRUE(v.has_value());
        EXPECT_TRUE(system::SecretBox::isSealed(*v));
    }
    const auto back = repo->businessProfileOrDefault();
    EXPECT_EQ(back.geminiApiKey, QString("AIza-clave"));
    EXPECT_EQ(back.wooConsumerKey, QString("ck_123"));
    EXPECT_EQ(back.wooConsumerSecret, QString("cs_456"));

    // Nothing of the key is in the database file in the clear.
    db.reset();
    QFile f(file("default.bkdb"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray all = f.readAll();
    QFile wal(file("default.bkdb-wal"));
    // SQLite can hold recent writes in the -wal file, so that is searched too. It is normally gone
    // after a clean close, and a missing one counts as empty.
    const QByteArray walBytes = wal.open(QIODevice::ReadOnly) ? wal.readAll() : QByteArray();
    EXPECT_FALSE(all.contains("AIza-clave"));
    EXPECT_FALSE(walBytes.contains("AIza-clave"));
}

TEST_F(BusinessProfileRepo, ValuesStoredBeforeEncryptionStillRead) {
    data::BusinessProfile p = app::defaultBusinessProfile();
    p.geminiApiKey = QString("viejo-en-claro");
    // Written directly, the key skips the sealing done on save. The read has to notice that the
    // value is not sealed and hand it back unchanged.
    db->write([&] { data::businessProfiles(*db).put(p); });
    EXPECT_EQ(repo->businessProfileOrDefault().geminiApiKey, QString("viejo-en-claro"));
}

TEST_F(BusinessProfileRepo, KeysSealedOnAnotherComputerReadEmptyAndTheRestLoads) {
    // A backup made on another installation: its sealed keys were made with
    // another key file.
    system::SecretBox otherPc(file("otra-pc.key"));
    data::BusinessProfile p = app::defaultBusinessProfile();
    p.businessName = QString("Kiosco Sol");
    p.geminiApiKey = otherPc.seal("AIza-de-otra-pc");
    p.wooConsumerKey = otherPc.seal("ck_otra");
    // Only this key is sealed with the box the repository uses, so one read meets both kinds and
    // must treat each field on its own.
    p.wooConsumerSecret = box->seal("cs_de_aca");
    db->write([&] { data::businessProfiles(*db).put(p); });

    const data::BusinessProfile read = repo->businessProfileOrDefault();
    EXPECT_EQ(read.businessName, "Kiosco Sol");
    EXPECT_FALSE(read.geminiApiKey);
    EXPECT_FALSE(read.wooConsumerKey);
    EXPECT_EQ(read.wooConsumerSecret, QString("cs_de_aca"));
    // The list describes the latest read, so it is asked for after one.
    EXPECT_EQ(repo->unreadableSecrets(), QStringList({"geminiApiKey", "wooConsumerKey"}));

    // Typed again, they are sealed with this installation's key and read back.
    data::BusinessProfile again = read;
    again.geminiApiKey = QString("AIza-nueva");
    repo->saveBusinessProfile(again);
    EXPECT_EQ(repo->businessProfileOrDefault().geminiApiKey, QString("AIza-nueva"));
    // The one that did not open is not kept: this installation could never use it.
    EXPECT_TRUE(repo->unreadableSecrets().isEmpty());
}

TEST_F(BusinessProfileRepo, SavingTheSettingsNeedsTheirPermission) {
    settings::SettingsForm form;
    settings::loadSettingsForm(form, repo->businessProfileOrDefault());
    form.businessName = "Otro nombre";
    // Caught by hand because the text of the error is checked as well as its type.
    try {
        settings::saveSettingsForm(*repo, form, [](const QString&) { return false; });
        FAIL() << "saved without permission";
    } catch (const AppError& e) {
        EXPECT_EQ(e.message(), app::kSettingsManageDeniedText);
    }
    EXPECT_EQ(repo->businessProfileOrDefault().businessName, "Mi Negocio");
    QStringList asked;
    settings::saveSettingsForm(*repo, form, [&](const QString& code) {
        asked << code;
        return true;
    });
    // The list has a single entry, so a save asks for one permission, once.
    EXPECT_EQ(asked, QStringList{"settings.manage"});
    EXPECT_EQ(repo->businessProfileOrDefault().businessName, "Otro nombre");
}
