#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <thread>

#include "platform/core/errors.h"
#include "platform/core/numbers.h"
#include "platform/prefs/preferences.h"
#include "platform/system/secret_box.h"
#include "support/temp_dir.h"

using namespace bk;

TEST(Numbers, AmountParserReadsEveryFormAlike) {
    struct Case {
        const char* in;
        double out;
    } cases[] = {
        {"1500,50", 1500.5}, {"1500.50", 1500.5}, {"1.500,50", 1500.5}, {"1,500.50", 1500.5},
        {"", 0},             {"abc", 0},          {"  12 ", 12},         {"-3,5", -3.5},
        {"1.234.567", 1234567}, {"$ 99,9", 99.9}, {"1e400", 0},  {"12abc", 0},         {",5", 0.5},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(parseAmount(QString::fromUtf8(c.in)), c.out) << c.in;
}

TEST(Numbers, TextThatIsNoAmountHasNoValue) {
    for (const char* bad : {"abc", "12abc", "1e5", "inf", "nan", "--5", "5-", "1,5x", "1e400"})
        EXPECT_FALSE(tryParseAmount(QString::fromUtf8(bad)).has_value()) << bad;
    EXPECT_EQ(tryParseAmount("   "), 0.0);
    EXPECT_EQ(tryParseAmount("1.000,25"), 1000.25);
    EXPECT_EQ(tryParseAmount("\u00a01.500,50 "), 1500.5);
    EXPECT_TRUE(invalidAmountMessage("Monto").contains("\"Monto\""));
}

TEST(Numbers, MoneyDisplay) {
    EXPECT_EQ(formatMoney(1000), "$1000.00");
    EXPECT_EQ(formatMoney(-100), "-$100.00");
    EXPECT_EQ(formatMoney(0.125), "$0.13");
    EXPECT_EQ(formatMoney(-0.001), "$0.00");
    EXPECT_EQ(formatMoney(std::nan("")), "$0.00");
    EXPECT_EQ(formatAmount(2.675), "2.67");
}

class Support : public test::TempDirTest {};

TEST_F(Support, PreferencesKeepTypesAndAbsence) {
    prefs::Preferences p(file("p.ini"));
    EXPECT_FALSE(p.getBool("guide_mode_enabled").has_value());
    EXPECT_TRUE(p.getBool("guide_mode_enabled", true));
    p.setBool("guide_mode_enabled", false);
    p.setInt("session_user_id", 42);
    p.setStringList("dashboard_shortcuts", {});
    prefs::Preferences again(file("p.ini"));
    EXPECT_EQ(again.getBool("guide_mode_enabled"), false);
    EXPECT_EQ(again.getInt("session_user_id"), 42);
    ASSERT_TRUE(again.getStringList("dashboard_shortcuts").has_value());
    EXPECT_TRUE(again.getStringList("dashboard_shortcuts")->isEmpty());
    again.remove("session_user_id");
    EXPECT_FALSE(prefs::Preferences(file("p.ini")).getInt("session_user_id").has_value());
}

// A long value lives beside the INI, so short keys are saved without
// rewriting it; it still reads, lists and removes like any other key.
TEST_F(Support, LongPreferenceValuesLiveInTheirOwnFile) {
    const QString ini = file("p.ini");
    const QString state = QStringLiteral("{\"a\":\"ñ") + QString(prefs::Preferences::kLongValueChars, QLatin1Char('x')) +
                          QStringLiteral("\"}");
    {
        prefs::Preferences p(ini);
        p.setString("site_sync_catalog_state", QStringLiteral("{}"));
        p.setString("site_sync_catalog_state", state);
        p.setString("weird/key", state);
        p.setBool("guide_mode_enabled", true);
    }
    {
        QFile text(ini);
        ASSERT_TRUE(text.open(QIODevice::ReadOnly));
        const QByteArray written = text.readAll();
        EXPECT_FALSE(written.contains("site_sync_catalog_state"));
        EXPECT_TRUE(written.contains("guide_mode_enabled"));
    }
    prefs::Preferences again(ini);
    EXPECT_EQ(again.getString("site_sync_catalog_state"), state);
    EXPECT_EQ(again.getString("weird/key"), state);
    EXPECT_TRUE(again.contains("site_sync_catalog_state"));
    EXPECT_TRUE(again.allKeys().contains("site_sync_catalog_state"));
    EXPECT_EQ(QFile(ini + ".d/site_sync_catalog_state.txt").permissions() &
                  (QFileDevice::ReadGroup | QFileDevice::ReadOther),
              QFileDevice::Permissions());

    again.setString("site_sync_catalog_state", QStringLiteral("{}"));  // short again: back in the INI
    EXPECT_FALSE(QFileInfo::exists(ini + ".d/site_sync_catalog_state.txt"));
    EXPECT_EQ(prefs::Preferences(ini).getString("site_sync_catalog_state"), "{}");

    again.setString("site_sync_catalog_state", state);
    again.remove("site_sync_catalog_state");
    EXPECT_FALSE(again.contains("site_sync_catalog_state"));
    EXPECT_FALSE(prefs::Preferences(ini).getString("site_sync_catalog_state").has_value());
}

TEST_F(Support, SecretsAreSealedUnderAPrivateKeyFile) {
    system::SecretBox box(file("k.key"));
    EXPECT_EQ(QFile(file("k.key")).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
              QFileDevice::Permissions());
    const QString sealed = box.seal("AIza-secreta");
    EXPECT_TRUE(system::SecretBox::isSealed(sealed));
    EXPECT_FALSE(sealed.contains("secreta"));
    EXPECT_NE(box.seal("AIza-secreta"), sealed);  // a fresh nonce each time
    EXPECT_EQ(system::SecretBox(file("k.key")).open(sealed), "AIza-secreta");
    EXPECT_EQ(box.open("valor-viejo"), "valor-viejo");  // stored before encryption
    // Another installation's key, or a tampered text, does not open it.
    system::SecretBox other(file("otra.key"));
    EXPECT_THROW(other.open(sealed), AppError);
    QString tampered = sealed;
    // A character well inside the text: every one of its bits is used.
    const qsizetype at = QString("enc:v1:").size() + 20;
    tampered[at] = tampered[at] == 'A' ? 'B' : 'A';
    EXPECT_THROW(box.open(tampered), AppError);
}

TEST_F(Support, SecretBoxesCreatedTogetherShareOneKey) {
    std::vector<std::unique_ptr<system::SecretBox>> boxes(8);
    std::vector<std::thread> threads;
    for (auto& b : boxes)
        threads.emplace_back([&b, this] { b = std::make_unique<system::SecretBox>(file("k.key")); });
    for (auto& t : threads) t.join();
    const QString sealed = boxes[0]->seal("x");
    for (auto& b : boxes) EXPECT_EQ(b->open(sealed), "x");
}
