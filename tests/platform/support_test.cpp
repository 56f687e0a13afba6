#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>

#include "platform/core/errors.h"
#include "platform/core/numbers.h"
#include "platform/prefs/preferences.h"
#include "platform/system/secret_box.h"
#include "support/temp_dir.h"

using namespace bk;

TEST(Numbers, MoneyReaderReadsWhatAShopTypes) {
    struct Case {
        const char* in;
        double out;
    } cases[] = {
        {"1500,50", 1500.5},      {"1500.50", 1500.5},        {"1.500,50", 1500.5},   {"1.500", 1500},
        {"8.900", 8900},          {"12.345.678,9", 12345678.9}, {"$ 1.500", 1500},    {"1.5", 1.5},
        {"1.50", 1.5},            {"0.250", 0.25},            {"1,500.50", 1500.5},   {"1,5", 1.5},
        {"  12 ", 12},            {"-3,5", -3.5},             {"-1.500", -1500},      {"1.234.567", 1234567},
        {"$ 99,9", 99.9},         {",5", 0.5},                {".500", 0.5},          {"\u00a01.500,50 ", 1500.5},
        {"999.999.999,99", 999999999.99}, {"1,50000", 1.5}, {"", 0},                  {"   ", 0},
    };
    for (const auto& c : cases) {
        const auto v = tryParseAmount(QString::fromUtf8(c.in));
        ASSERT_TRUE(v.has_value()) << c.in;
        EXPECT_DOUBLE_EQ(*v, c.out) << c.in;
    }
    for (const char* bad : {"abc", "12abc", "1e5", "1e308", "inf", "-inf", "nan", "--5", "5-", "1,5x", "1e400",
                            "1.5,5", "1.50.000", "1.500,50,5", "1.000.000.000", "1000000000", "-", "$", ".",
                            "1,2345", "1,505", "0,001"})
        EXPECT_FALSE(tryParseAmount(QString::fromUtf8(bad)).has_value()) << bad;
    // Decimals beyond the cent are refused however small, never read as 0.
    const QString tiny = QStringLiteral("0,") + QString(70, QLatin1Char('0')) + QLatin1Char('1');
    EXPECT_FALSE(typedAmount(tiny).has_value());
    EXPECT_EQ(readAmountField("Precio", tiny).error, tooManyDecimalsAmountMessage("Precio"));
    EXPECT_EQ(parseAmount("abc"), 0);
    EXPECT_FALSE(typedAmount("  ").has_value());
    EXPECT_EQ(typedAmount("8.900"), 8900);
}

TEST(Numbers, QuantityReaderTakesEitherDecimalPoint) {
    struct Case {
        const char* in;
        double out;
    } cases[] = {{"1.500", 1.5}, {"1,500", 1.5}, {"2", 2},  {"0.250", 0.25},
                 {"-5", -5},     {" 3,75 ", 3.75}, {"", 0}, {"0,001", 0.001}};
    for (const auto& c : cases) {
        const auto v = tryParseQuantity(QString::fromUtf8(c.in));
        ASSERT_TRUE(v.has_value()) << c.in;
        EXPECT_DOUBLE_EQ(*v, c.out) << c.in;
    }
    for (const char* bad : {"1.500,5", "1.000.000", "1e308", "inf", "nan", "$5", "abc", "1000000000", "0,0001", "1,2345"})
        EXPECT_FALSE(tryParseQuantity(QString::fromUtf8(bad)).has_value()) << bad;
    EXPECT_EQ(readQuantityField("Cantidad", "0,0005").error, tooManyDecimalsQuantityMessage("Cantidad"));
    EXPECT_FALSE(typedQuantity("").has_value());
}

TEST(Numbers, FileNumbersKeepALonePointAsTheDecimalPoint) {
    const std::pair<const char*, double> cases[] = {
        {"12.345", 12.345}, {"2.125", 2.125}, {"1500,5", 1500.5}, {"1.500,50", 1500.5}, {"12.345.678", 12345678}, {"7", 7}};
    for (const auto& [text, value] : cases) EXPECT_EQ(readFileNumber(text), value) << text;
    for (const char* bad : {"", "abc", "inf", "1e308", "1.5,5", "1.2345", "0.0000001"})
        EXPECT_FALSE(readFileNumber(bad).has_value()) << bad;
    // A value another program wrote with binary noise keeps its decimals.
    EXPECT_EQ(readFileNumber("130.13000000000002"), 130.13);
}

TEST(Numbers, OutsideBoundsKeepTheDecimalsOfTheirKind) {
    EXPECT_TRUE(amountInBounds(0.1 + 0.2));
    EXPECT_TRUE(amountInBounds(-999999999.99));
    EXPECT_FALSE(amountInBounds(0.001));
    EXPECT_FALSE(amountInBounds(1e-71));
    EXPECT_FALSE(amountInBounds(55555555555555.0));
    EXPECT_FALSE(amountInBounds(std::nan("")));
    EXPECT_TRUE(quantityInBounds(0.125));
    EXPECT_FALSE(quantityInBounds(0.0001));
    EXPECT_FALSE(quantityInBounds(1e19));
    EXPECT_TRUE(amountInRange(1000.0 / 3));  // a unit cost computed from a line amount
}

TEST(Numbers, DoublesBecomeIntegersOnlyWhenTheyFit) {
    EXPECT_EQ(checkedInt64(12), 12);
    EXPECT_EQ(checkedInt64(-9223372036854775808.0), std::numeric_limits<int64_t>::min());
    for (double bad : {9223372036854775808.0, 1e19, 1e308, -1e300, 1.5, std::nan(""), HUGE_VAL})
        EXPECT_FALSE(checkedInt64(bad).has_value()) << bad;
}

TEST(Numbers, FieldReadingNamesTheRefusal) {
    EXPECT_TRUE(readAmountField("Precio", " ").blank());
    EXPECT_EQ(readAmountField("Precio", "8.900").value, 8900);
    EXPECT_EQ(readAmountField("Precio", "abc").error, invalidAmountMessage("Precio"));
    EXPECT_EQ(readAmountField("Precio", "1000000000").error, tooLargeAmountMessage("Precio"));
    EXPECT_EQ(readAmountField("Precio", QString(400, QLatin1Char('9'))).error, tooLargeAmountMessage("Precio"));
    EXPECT_EQ(readAmountField("Precio", "-1", Sign::notNegative).error, negativeValueMessage("Precio"));
    EXPECT_EQ(readAmountField("Precio", "-1").value, -1);
    EXPECT_EQ(readQuantityField("Cantidad", "-24", Sign::notNegative).error, negativeValueMessage("Cantidad"));
    EXPECT_EQ(readQuantityField("Cantidad", "1e308").error, invalidQuantityMessage("Cantidad"));
    EXPECT_TRUE(negativeValueMessage("Cantidad").contains("\"Cantidad\""));
}

TEST(Numbers, TypedTextReadsBackToTheSameValue) {
    // The form every list and ticket writes, which the reader takes back.
    EXPECT_EQ(typedAmountText(8900), "8900.00");
    EXPECT_EQ(typedAmountText(1500.5), "1500.50");
    EXPECT_EQ(typedAmountText(-1234567.25), "-1234567.25");
    EXPECT_EQ(typedAmountText(0), "0.00");
    for (double v : {8900.0, 1500.5, 0.1, 999999999.99, -42.0, 1234.56})
        EXPECT_EQ(tryParseAmount(typedAmountText(v)), v) << v;
    EXPECT_EQ(typedQuantityText(1.5), "1.5");
    EXPECT_EQ(typedQuantityText(12), "12");
    EXPECT_EQ(tryParseQuantity(typedQuantityText(0.125)), 0.125);
    // A stored value with more decimals, or none worth showing, is shown to
    // the cent (the gram) and every character comes from the value.
    EXPECT_EQ(typedAmountText(130.13000000000002), "130.13");
    EXPECT_EQ(typedAmountText(1e-71), "0.00");
    EXPECT_EQ(typedAmountText(-1e-71), "0.00");
    EXPECT_EQ(typedQuantityText(1e-71), "0");
    const QString huge = typedAmountText(5.6e124);
    EXPECT_TRUE(huge.endsWith(".00")) << huge.toStdString();
    EXPECT_EQ(huge.size(), 128) << huge.toStdString();
    EXPECT_EQ(typedQuantityText(1e300).size(), 301);
}

TEST(Numbers, MoneyDisplay) {
    EXPECT_EQ(formatMoney(1000), "$1000.00");
    EXPECT_EQ(formatMoney(-100), "-$100.00");
    EXPECT_EQ(formatMoney(0.125), "$0.13");
    EXPECT_EQ(formatMoney(-0.001), "$0.00");
    EXPECT_EQ(formatAmount(2.675), "2.67");
    // An overflowed or undefined total never looks like an ordinary amount.
    EXPECT_EQ(formatMoney(std::nan("")), "$—");
    EXPECT_EQ(formatMoney(HUGE_VAL), "$∞");
    EXPECT_EQ(formatMoney(-HUGE_VAL), "-$∞");
    EXPECT_EQ(formatAmount(HUGE_VAL), "∞");
}

// Every form a screen, a list or a document writes, each from its one
// writer: the corners where hand-made copies used to disagree.
TEST(Numbers, EachFormWritesItsCorners) {
    using Form = QString (*)(double);
    const struct {
        const char* form;
        Form write;
        double value;
        const char* text;
    } cases[] = {
        {"money", formatMoney, 1500, "$1500.00"},
        {"money", formatMoney, -1500.5, "-$1500.50"},
        {"money", formatMoney, 0, "$0.00"},
        {"money", formatMoney, -0.0, "$0.00"},
        {"money", formatMoney, -0.004, "$0.00"},
        {"money", formatMoney, 0.005, "$0.01"},   // half a cent goes up
        {"money", formatMoney, -0.005, "-$0.01"},  // and away from zero below it
        {"money", formatMoney, 1.015, "$1.01"},    // the double lies below the tie
        {"money", formatMoney, 999999999.99, "$999999999.99"},
        {"money", formatMoney, 12345678901234.5, "$12345678901234.50"},
        {"quantity", quantityText, 2, "2"},
        {"quantity", quantityText, 0.25, "0.250"},
        {"quantity", quantityText, 1.0006, "1.001"},
        {"quantity", quantityText, 2.9999, "3"},  // whole once rounded
        {"quantity", quantityText, -3, "-3"},
        {"quantity", quantityText, -0.0004, "0"},
        {"quantity", quantityText, 3.6500000000000004, "3.650"},
        {"quantity", quantityText, 123456789.125, "123456789.125"},
        {"stock", stockText, 3, "3"},
        {"stock", stockText, 2.5, "2.5"},
        {"stock", stockText, 2.96, "3"},
        {"stock", stockText, -1.25, "-1.3"},
        {"stock", stockText, -0.04, "0"},
        {"plain", shortestDecimal, 1500, "1500.0"},
        {"plain", shortestDecimal, 1499.5, "1499.5"},
        {"plain", shortestDecimal, 0.1 + 0.2, "0.30000000000000004"},
        {"plain", wholeOrShortest, 12, "12"},
        {"plain", wholeOrShortest, -0.0, "0"},
        {"plain", wholeOrShortest, 2.25, "2.25"},
        {"rate", rateText, 21, "21%"},
        {"rate", rateText, 10.5, "10.5%"},
        {"rate", rateText, 2.5, "2.5%"},
        {"rate", rateText, 0, "0%"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.write(c.value), QString::fromUtf8(c.text)) << c.form << " " << c.value;
    // The fixed forms: reports' shares, growth and costs.
    EXPECT_EQ(percentText(33.333, 1), "33.3%");
    EXPECT_EQ(percentText(-0.04, 1), "0.0%");
    EXPECT_EQ(percentText(12.346, 2), "12.35%");
    EXPECT_EQ(fixedText(-7.25, 1), "-7.3");
    EXPECT_EQ(formatMoney(1499.5, 0), "$1500");
    EXPECT_EQ(formatMoney(-0.4, 0), "$0");
    EXPECT_EQ(wholeOrFixed(2.5, 2), "2.50");
    EXPECT_EQ(wholeOrFixed(1.005, 2), "1");  // 1.00499... rounds to a whole
    // Nothing that is not a number is written as one, in any form.
    for (Form write : {Form(formatAmount), Form(quantityText), Form(stockText), Form(rateText)}) {
        EXPECT_EQ(write(std::nan("")).left(1), "—");
        EXPECT_EQ(write(HUGE_VAL).left(1), "∞");
    }
}

// What a field is prefilled with, the field's reader takes back as the same
// value, whatever the stored value's corner.
TEST(Numbers, PrefilledFieldsReadBack) {
    for (double v : {0.0, 0.1, 1.13, 8900.0, 1500.5, -42.0, 999999999.99, 1234.56})
        EXPECT_EQ(tryParseAmount(typedAmountText(v)), v) << v;
    for (double v : {0.0, 0.125, 0.25, 1.5, 12.0, 1000.0, 999999999.999})
        EXPECT_EQ(tryParseQuantity(typedQuantityText(v)), v) << v;
    // A price finer than the cent shows the cent it rounds to.
    EXPECT_EQ(tryParseAmount(typedAmountText(1234.125)), 1234.13);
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

// A write that does not reach the disk raises, and the store then reads
// what the disk holds, not the lost value. Root ignores permissions, so the
// files are made unwritable by what stands in their place.
TEST_F(Support, PreferenceWritesThatDoNotReachTheDiskRaise) {
    const std::vector<std::pair<const char*, std::function<void(prefs::Preferences&)>>> writes = {
        {"setBool", [](prefs::Preferences& p) { p.setBool("guide_mode_enabled", false); }},
        {"setInt", [](prefs::Preferences& p) { p.setInt("session_user_id", 7); }},
        {"setString", [](prefs::Preferences& p) { p.setString("guide_pending_module", "ventas"); }},
        {"setStringList", [](prefs::Preferences& p) { p.setStringList("cae_recovery_journal", {"una"}); }},
        {"remove", [](prefs::Preferences& p) { p.remove("session_user_id"); }},
        {"setValues",
         [](prefs::Preferences& p) { p.setValues({{"guide_pending_module", "ventas"}, {"guide_mode_enabled", true}}); }},
    };
    for (const auto& [what, write] : writes) {
        SCOPED_TRACE(what);
        // A folder where the file should be, after it was written once.
        const QString ini = file(QString("dir_%1/p.ini").arg(what));
        prefs::Preferences p(ini);
        p.setInt("session_user_id", 1);
        ASSERT_TRUE(QFile::remove(ini));
        ASSERT_TRUE(QDir().mkpath(ini));
        EXPECT_THROW(write(p), AppError);
        EXPECT_FALSE(p.getBool("guide_mode_enabled").has_value());
        EXPECT_FALSE(p.getString("guide_pending_module").has_value());
        EXPECT_FALSE(p.getStringList("cae_recovery_journal").has_value());
        // Writable again: the same store writes, the error it met is not kept.
        ASSERT_TRUE(QDir(ini).removeRecursively());
        EXPECT_NO_THROW(write(p));
        EXPECT_NO_THROW(p.setBool("guide_mode_enabled", false));
        EXPECT_EQ(prefs::Preferences(ini).getBool("guide_mode_enabled"), std::optional<bool>(false));
    }
    // A path whose folder is a plain file: the long value's own file cannot be written either.
    const QString longText(prefs::Preferences::kLongValueChars + 1, QLatin1Char('x'));
    ASSERT_TRUE(QFile(file("plain")).open(QIODevice::WriteOnly));
    prefs::Preferences p(file("plain/p.ini"));
    EXPECT_THROW(p.setStringList("cae_recovery_journal", {"una"}), AppError);
    EXPECT_THROW(p.setString("site_sync_catalog_state", longText), AppError);
    EXPECT_FALSE(p.getStringList("cae_recovery_journal").has_value());
}

// A crash between writing a long value's file and dropping its older copy
// from the INI leaves both: the file, the newer, is the one read.
TEST_F(Support, ALongValuesFileWinsOverAnOlderCopyLeftInTheIni) {
    const QString ini = file("p.ini");
    const QString state = QString(prefs::Preferences::kLongValueChars + 1, QLatin1Char('n'));
    {
        QFile text(ini);
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write("[General]\nsite_sync_catalog_state=viejo\n");
    }
    ASSERT_TRUE(QDir().mkpath(ini + ".d"));
    {
        QFile text(ini + ".d/site_sync_catalog_state.txt");
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write(state.toUtf8());
    }
    prefs::Preferences p(ini);
    EXPECT_EQ(p.getString("site_sync_catalog_state"), state);
    // Short again: the new value is read at every step of its move back.
    p.setString("site_sync_catalog_state", "nuevo");
    EXPECT_EQ(prefs::Preferences(ini).getString("site_sync_catalog_state"), "nuevo");
    p.remove("site_sync_catalog_state");
    EXPECT_FALSE(prefs::Preferences(ini).contains("site_sync_catalog_state"));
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
