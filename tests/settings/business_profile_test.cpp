#include <gtest/gtest.h>

#include <sqlite3.h>

#include "data/business_profile.h"
#include "settings/business_profile_repository.h"
#include "support/temp_dir.h"

using namespace bk;

class BusinessProfileRepo : public test::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        db = store::Database::open(dir(), "default", {&data::BusinessProfile::schema()});
        box = std::make_unique<system::SecretBox>(file("k.key"));
        repo = std::make_unique<settings::BusinessProfileRepository>(*db, *box);
    }
    std::unique_ptr<store::Database> db;
    std::unique_ptr<system::SecretBox> box;
    std::unique_ptr<settings::BusinessProfileRepository> repo;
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
    EXPECT_EQ(data::businessProfiles(*db).count(), 1u);
}

TEST_F(BusinessProfileRepo, SaveAlwaysReplacesRecordOne) {
    data::BusinessProfile p = repo->businessProfileOrDefault();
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
    const QByteArray walBytes = wal.open(QIODevice::ReadOnly) ? wal.readAll() : QByteArray();
    EXPECT_FALSE(all.contains("AIza-clave"));
    EXPECT_FALSE(walBytes.contains("AIza-clave"));
}

TEST_F(BusinessProfileRepo, ValuesStoredBeforeEncryptionStillRead) {
    data::BusinessProfile p = settings::defaultBusinessProfile();
    p.geminiApiKey = QString("viejo-en-claro");
    db->write([&] { data::businessProfiles(*db).put(p); });
    EXPECT_EQ(repo->businessProfileOrDefault().geminiApiKey, QString("viejo-en-claro"));
}
