/*
 * Checks the core value types and their text forms: money kept as whole cents, instants kept as
 * microseconds, clocks, ids and number formatting. Many tests walk a table of inputs with
 * hand-worked results, while the bit-exact rounding test compares generated doubles with an
 * independent calculation on decimal text. An amount is rounded once, where it enters Money; from
 * there sums stay in integers that clamp at the ends of int64_t, so the expected totals are exact.
 * No fixture is shared, but the time zone and the locale belong to the whole process: one test
 * changes TZ and puts it back, and another asserts that the decimal comma is in force.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTimeZone>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iomanip>
#include <string>
#include <vector>
#include <cstdlib>
#include <clocale>
#include <ctime>
#include <limits>

#include "platform/core/ids.h"
#include "platform/core/instant.h"
#include "platform/core/money.h"
#include "platform/core/numbers.h"

using namespace bk;

// The tie is judged on the value the double really holds, not on the literal. 0.125 is held
// exactly, so it is a true tie and goes to 0.13; 2.675 is held slightly below the tie and goes
// down to 2.67.
TEST(Money, RoundsTiesOfTheExactValueAwayFromZero) {
    struct Case {
        double in, out;
    } cases[] = {
        {0.125, 0.13}, {-0.125, -0.13}, {0.375, 0.38}, {2.675, 2.67}, {1.005, 1.0},
        {1.115, 1.11},  // exact value 1.11499999...
        {0.0, 0.0},     {99.999, 100.0}, {-99.995, -100.0},  // -99.99500000000000455
        {12345678.905, 12345678.9}, {0.004999, 0.0}, {1e15 + 0.25, 1e15 + 0.25},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(roundMoney(c.in), c.out) << c.in;
    // EXPECT_DOUBLE_EQ takes -0.0 and 0.0 as equal, so only the sign bit can show that a small
    // negative amount rounds to plain zero.
    EXPECT_FALSE(std::signbit(roundMoney(-0.001)));
    EXPECT_TRUE(std::isnan(roundMoney(NAN)));
    EXPECT_TRUE(std::isinf(roundMoney(INFINITY)));
}

// The same double, to the last bit, as cutting the exact decimal expansion
// and reading the kept digits back: near every tie of amounts up to
// billions, around each power of ten, and at the ends of the fast range; for
// cents and for the whole units, tenths and thousandths the texts round to.
TEST(Money, RoundsToTheSameBitsAsTheExactDecimalText) {
    // Works out the expected result without any floating-point rounding step of its own. The sign
    // is set aside and put back at the end, which makes ties go away from zero on both sides. The
    // optional pointer also receives the signed count of units, such as cents.
    const auto byText = [](double value, int decimals, long long* signedUnits = nullptr) {
        // No double has more than 1074 decimals, so 1100 of them give the exact expansion. With up
        // to 309 digits before the point, the text still fits in 1500 characters.
        std::string text(1500, '\0');
        text.resize(size_t(std::to_chars(text.data(), text.data() + text.size(), std::fabs(value),
                                         std::chars_format::fixed, 1100).ptr - text.data()));
        const size_t dot = text.find('.');
        // Dropping the point turns the kept digits into a whole number of units. For 0.125 at two
        // decimals, "0" and "12" give 12, the next digit 5 lifts it to 13, and padding and the
        // point make it "0.13".
        const std::string digits = text.substr(0, dot) + text.substr(dot + 1, size_t(decimals));
        unsigned long long units = 0;
        std::from_chars(digits.data(), digits.data() + digits.size(), units);
        // The text is exact and was cut, not rounded, so the first dropped digit alone tells
        // whether the rest is at least half a unit.
        if (text[dot + 1 + size_t(decimals)] >= '5') units += 1;
        if (signedUnits) *signedUnits = value < 0 ? -static_cast<long long>(units) : static_cast<long long>(units);
        std::string kept = std::to_string(units);
        while (kept.size() < size_t(decimals) + 1) kept.insert(0, "0");
        kept.insert(kept.size() - size_t(decimals), ".");
        double out = 0;
        std::from_chars(kept.data(), kept.data() + kept.size(), out);
        // A result of zero stays positive even for a negative input, as the rounding under test
        // must do.
        return value < 0 && out != 0.0 ? -out : out;
    };
    for (int decimals : {2, 0, 1, 3}) {
        // Half of the last kept unit, 0.005 for cents. Stepping by it from a base lands
        // alternately on round values and on ties.
        const double half = 0.5 * std::pow(10.0, -decimals);
        const int reach = decimals == 2 ? 200 : 40;
        std::vector<double> values;
        for (double base : {0.0, 0.5, 1.0, 2.67, 99.99, 1234.56, 15466.49, 9999999.99, 123456789.01, 9.99e12})
            for (int k = -reach; k <= reach; ++k) {
                const double tie = base + k * half;
                // Takes the tie and the two doubles just above it; the next loop takes the two
                // below. These neighbours are where scaling by a power of ten could tip a value
                // over to the wrong side.
                for (double v = tie, i = 0; i < 3; ++i, v = std::nextafter(v, 1e300)) values.push_back(v);
                for (double v = tie, i = 0; i < 3; ++i, v = std::nextafter(v, -1e300)) values.push_back(v);
            }
        for (int e = -12; e <= 12; ++e) values.push_back(std::pow(10.0, e));
        // A fixed seed with wrapping unsigned arithmetic gives the same sequence on each run, so a
        // failing value can be reproduced.
        uint64_t state = 0x9e3779b97f4a7c15ull;
        for (int i = 0; i < 5000; ++i) {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            // The top 53 bits make a fraction from 0 up to but not including 1, and the power of
            // ten then spreads it over sizes from 1 to 10^13.
            values.push_back(double(state >> 11) / double(1ull << 53) * std::pow(10.0, int(state % 14)));
        }
        // 1e13 comes with the doubles directly below and above it, and 4.9e-324 is the smallest
        // positive double.
        for (double v : {9.999999999999998e12, 1e13, 1.0000000000000002e13, 1e12, 1e15, 4.9e-324, 0.005, 0.015,
                         0.025, 0.0005, 0.0625})
            values.push_back(v);
        int wrong = 0;
        for (double v : values)
            for (double signed_ : {v, -v}) {
                const double got = decimals == 2 ? roundMoney(signed_) : roundTo(signed_, decimals);
                long long wantUnits = 0;
                const double want = byText(signed_, decimals, &wantUnits);
                // Comparing bytes also tells -0.0 from 0.0, which == would not. The counter rises
                // only on a mismatch, and just the first five are printed; the check after the
                // loop still fails on the full count.
                if (std::memcmp(&got, &want, sizeof got) != 0 && ++wrong <= 5)
                    ADD_FAILURE() << std::setprecision(17) << signed_ << " to " << decimals << " decimals gave "
                                  << got << ", not " << want;
                // Whole cents, by the conversion and by the type, are the kept digits.
                if (decimals == 2 && (toCents(signed_) != wantUnits || Money::fromAmount(signed_).cents() != wantUnits) &&
                    ++wrong <= 5)
                    ADD_FAILURE() << std::setprecision(17) << signed_ << " gave " << toCents(signed_) << " and "
                                  << Money::fromAmount(signed_).cents() << " cents, not " << wantUnits;
            }
        EXPECT_EQ(wrong, 0) << decimals << " decimals";
    }
}

TEST(Money, AddsSubtractsAndComparesWholeCents) {
    struct Case {
        double a, b;
        int64_t sum, difference;
    } cases[] = {
        {0.1, 0.2, 30, -10},        {2.675, 0.005, 268, 266},  // 2.67 and 0.01: each rounded once where it enters
        {-0.125, 0.125, 0, -26},    {1500.5, -1500.5, 0, 300100},
        {999999999.99, 0.01, 100000000000, 99999999998}, {-0.004, -0.006, -1, 1},
    };
    for (const auto& c : cases) {
        const Money a = Money::fromAmount(c.a), b = Money::fromAmount(c.b);
        EXPECT_EQ((a + b).cents(), c.sum) << c.a << " + " << c.b;
        EXPECT_EQ((a - b).cents(), c.difference) << c.a << " - " << c.b;
        Money running = a;
        running += b;
        running -= b;
        // Adding and taking away the same amount must give back exactly the start, which holds for
        // integers as long as no step reaches the limits.
        EXPECT_EQ(running, a);
        EXPECT_EQ(-(-a), a);
        EXPECT_EQ((a - b) + b, a);
        EXPECT_EQ(a < b, a.cents() < b.cents());
        EXPECT_EQ(a.abs().cents(), std::llabs(a.cents()));
    }
    EXPECT_EQ(Money(), Money::fromCents(0));
    EXPECT_TRUE(Money::fromAmount(-0.001).isZero());
    EXPECT_TRUE(Money::fromCents(-1).isNegative());
    EXPECT_DOUBLE_EQ(Money::fromCents(-150050).amount(), -1500.5);
    // An amount written out as a double and read in again must keep its cents, since callers may
    // pass through the double form.
    EXPECT_EQ(Money::fromAmount(Money::fromCents(123456789).amount()).cents(), 123456789);
}

// A million lines of 0.10 and of 0.07 come to their exact totals, where the
// same doubles added drift away from them.
TEST(Money, ManyLinesAddUpWithoutDrift) {
    for (const auto& [line, total] : {std::pair{0.1, int64_t(10000000)}, {0.07, int64_t(7000000)}, {-0.01, int64_t(-1000000)}}) {
        Money sum;
        double doubles = 0;
        for (int i = 0; i < 1000000; ++i) {
            sum += Money::fromAmount(line);
            doubles += line;
        }
        EXPECT_EQ(sum.cents(), total) << line;
        // An exact comparison on purpose: if the added doubles ever met the total, this test would
        // no longer show a difference between the two ways of adding.
        EXPECT_NE(doubles, Money::fromCents(total).amount()) << line;  // what the type is for
        EXPECT_EQ(formatAmount(sum), formatAmount(Money::fromCents(total).amount()));
    }
}

// Results outside int64_t stop at the nearer limit instead of wrapping to the other sign, and a
// value that is not a number becomes 0. The amount 9.3e16 is 9.3e18 cents, just past the largest
// int64_t of about 9.22e18.
TEST(Money, SaturatesWhereToCentsDoes) {
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max(), kMin = std::numeric_limits<int64_t>::min();
    for (double v : {1e300, 9.3e16, -1e300, -9.3e16, double(NAN), double(INFINITY), -double(INFINITY)})
        EXPECT_EQ(Money::fromAmount(v).cents(), toCents(v)) << v;
    EXPECT_EQ(Money::fromAmount(1e300).cents(), kMax);
    EXPECT_EQ(Money::fromAmount(-1e300).cents(), kMin);
    EXPECT_EQ(Money::fromAmount(NAN).cents(), 0);
    const Money top = Money::fromCents(kMax), bottom = Money::fromCents(kMin);
    EXPECT_EQ((top + Money::fromCents(1)).cents(), kMax);
    EXPECT_EQ((bottom - Money::fromCents(1)).cents(), kMin);
    EXPECT_EQ((top - bottom).cents(), kMax);
    // The lowest int64_t has no positive counterpart, so both negation and abs must answer with
    // the highest value, one cent short.
    EXPECT_EQ((-bottom).cents(), kMax);
    EXPECT_EQ(bottom.abs().cents(), kMax);
    EXPECT_EQ(top.times(2).cents(), kMax);
    EXPECT_EQ(top.times(-2).cents(), kMin);
    EXPECT_EQ(top.times(NAN).cents(), 0);
    // An infinite factor gives 0, as NaN does; only finite products that are too large are
    // clamped.
    EXPECT_EQ(Money::fromCents(5).times(INFINITY).cents(), 0);
    // The product needs about 126 bits although the quotient fits in 64, so clamping or wrapping
    // before the division would give a wrong result here. With a divisor of 1 the quotient itself
    // is too large and is clamped.
    EXPECT_EQ(top.scaled(kMax, kMax).cents(), kMax);
    EXPECT_EQ(bottom.scaled(kMin, kMin).cents(), kMin);
    EXPECT_EQ(top.scaled(kMax, 1).cents(), kMax);
    EXPECT_EQ(bottom.scaled(kMax, 1).cents(), kMin);
}

// Both scalings round halves away from zero, whatever the signs.
TEST(Money, ScalingRoundsHalvesAwayFromZero) {
    struct Times {
        int64_t cents;
        double factor;
        int64_t out;
    } times[] = {{1005, 0.5, 503}, {-1005, 0.5, -503}, {1005, -0.5, -503}, {1000, 1.0 / 3, 333},
                 {2000, 2.0 / 3, 1333}, {999, 0.0, 0},  {12345, 1.0, 12345}};
    for (const auto& c : times) EXPECT_EQ(Money::fromCents(c.cents).times(c.factor).cents(), c.out) << c.cents << " " << c.factor;
    // The sign is that of the exact quotient: 5 * 1 / -2 is -2.5 and becomes -3. 100000 * 10000 /
    // 11050 is about 90497.74 and becomes 90498. A zero denominator yields 0 instead of dividing.
    struct Scaled {
        int64_t cents, numerator, denominator, out;
    } scaled[] = {{5, 1, 2, 3},          {-5, 1, 2, -3},        {5, -1, 2, -3},       {5, 1, -2, -3},
                  {-5, -1, -2, -3},      {121, 10000, 12100, 100}, {100000, 10000, 11050, 90498},
                  {-100000, 10000, 11050, -90498}, {7, 3, 3, 7}, {7, 0, 3, 0}, {7, 3, 0, 0}};
    for (const auto& c : scaled)
        EXPECT_EQ(Money::fromCents(c.cents).scaled(c.numerator, c.denominator).cents(), c.out)
            << c.cents << " * " << c.numerator << " / " << c.denominator;
}

// Whole cents write as the double of the same cents writes, in both forms;
// the integer keeps its last digits where the double would not.
TEST(Money, WritesAsTheOneFormatterWritesItsAmount) {
    uint64_t state = 0x2545f4914f6cdd1dull;
    std::vector<int64_t> cents{0, 1, -1, 5, -5, 99, -99, 100, -100, 150050, -150050, 99999999999, -99999999999};
    for (int i = 0; i < 2000; ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // The remainder keeps amounts below 10^12, where a double still tells neighbouring cents
        // apart, so both overloads can be expected to write the same text. Signs alternate.
        cents.push_back(int64_t(state >> 14) % 100000000000000ll * (i % 2 ? -1 : 1));
    }
    for (int64_t c : cents) {
        EXPECT_EQ(formatMoney(Money::fromCents(c)), formatMoney(fromCents(c))) << c;
        EXPECT_EQ(formatAmount(Money::fromCents(c)), formatAmount(fromCents(c))) << c;
    }
    EXPECT_EQ(formatMoney(Money::fromCents(-5)), QStringLiteral("-$0.05"));
    // The magnitude of this value does not fit in int64_t, so the sign cannot simply be stripped
    // by negating it. Its 19 digits are also more than a double can carry.
    EXPECT_EQ(formatAmount(Money::fromCents(std::numeric_limits<int64_t>::min())),
              QStringLiteral("-92233720368547758.08"));
    EXPECT_EQ(formatMoney(Money::fromCents(std::numeric_limits<int64_t>::max())), QStringLiteral("$92233720368547758.07"));
}

// The same wall-clock time is read under two zones. At three hours behind UTC, 10:00 in the first
// zone is 13:00 UTC, so its number is larger by three hours of microseconds.
TEST(Instant, StoredNumberDoesNotDependOnTheTimeZone) {
    const char* old = std::getenv("TZ");
    // The text is copied because the pointer from getenv may no longer be valid once setenv has
    // run.
    const std::string saved = old ? old : "";
    setenv("TZ", "America/Argentina/Buenos_Aires", 1);
    tzset();
    const Instant ba = Instant::fromLocal(2026, 3, 1, 10, 0, 0, 250);
    setenv("TZ", "UTC", 1);
    tzset();
    const Instant utc = Instant::fromLocal(2026, 3, 1, 10, 0, 0, 250);
    EXPECT_EQ(ba.micros - utc.micros, 3LL * 3600 * 1'000'000);
    EXPECT_EQ(ba.micros % 1'000'000, 250);
    // The same instant presented in local time is the same moment.
    EXPECT_EQ(ba.toLocal().toMSecsSinceEpoch() * 1000, ba.micros - 250);
    // The checks are EXPECT and not ASSERT, so a failure still reaches the lines below that
    // restore the zone for later tests. An unset variable is unset again, not left empty.
    EXPECT_EQ(ba.toUtc().time().hour(), 13);
    if (old) setenv("TZ", saved.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

TEST(Instant, NegativeMicrosFloorToTheEarlierMillisecond) {
    // Dividing with truncation would move -1 microsecond up to millisecond 0, a later moment;
    // flooring gives -1. For positive numbers both agree: 1999 gives 1.
    EXPECT_EQ(Instant(-1).toUtc().toMSecsSinceEpoch(), -1);
    EXPECT_EQ(Instant(1999).toUtc().toMSecsSinceEpoch(), 1);
}

// A date far beyond what microseconds hold never wraps into another one,
// and a reader takes only the readable years.
TEST(Instant, FarDatesSaturateAndOnlyTheReadableYearsAreRead) {
    // An int64_t of microseconds spans roughly 292,000 years on either side of 1970, while
    // QDateTime counts milliseconds and reaches much further. Year 300000 is thus valid for Qt but
    // not for Instant.
    const QDateTime farAhead(QDate(300000, 1, 1), QTime(0, 0), QTimeZone::utc());
    const QDateTime farBack(QDate(-300000, 1, 1), QTime(0, 0), QTimeZone::utc());
    ASSERT_TRUE(farAhead.isValid());
    EXPECT_EQ(Instant::fromDateTime(farAhead), Instant(INT64_MAX));
    EXPECT_EQ(Instant::fromDateTime(farBack), Instant(INT64_MIN));
    EXPECT_EQ(Instant::fromLocal(300000, 1, 1), Instant(INT64_MAX));
    EXPECT_EQ(Instant::startOfLocalDay(QDate(-300000, 1, 1)), Instant(INT64_MIN));
    EXPECT_EQ(Instant::endOfLocalDay(QDate(-300000, 1, 1)), Instant(INT64_MIN));

    EXPECT_EQ(Instant::readable(farAhead), std::nullopt);
    EXPECT_EQ(Instant::readable(QDateTime()), std::nullopt);
    // One minute before 1900 and the first moment of 2201 lie just outside; the first and last
    // moments of the readable years are tested as inside below.
    EXPECT_EQ(Instant::readable(QDateTime(QDate(1899, 12, 31), QTime(23, 59), QTimeZone::utc())), std::nullopt);
    EXPECT_EQ(Instant::readable(QDateTime(QDate(2201, 1, 1), QTime(0, 0), QTimeZone::utc())), std::nullopt);
    const QDateTime first(QDate(kEarliestReadableYear, 1, 1), QTime(0, 0), QTimeZone::utc());
    const QDateTime last(QDate(kLatestReadableYear, 12, 31), QTime(23, 59, 59), QTimeZone::utc());
    EXPECT_EQ(Instant::readable(first), Instant::fromDateTime(first));
    EXPECT_EQ(Instant::readable(last), Instant::fromDateTime(last));
    EXPECT_TRUE(Instant::fromDateTime(first).isReadable());
    EXPECT_TRUE(Instant::fromDateTime(last).isReadable());
    // The clamped ends count as unreadable, so a saturated date is not taken for a real one.
    EXPECT_FALSE(Instant(INT64_MIN).isReadable());
    EXPECT_FALSE(Instant(INT64_MAX).isReadable());
}

TEST(Clock, FakeClockHoldsAndAdvances) {
    FakeClock clock(Instant(100));
    EXPECT_EQ(clock.now(), Instant(100));
    clock.advanceMicros(5);
    EXPECT_EQ(clock.now(), Instant(105));
    // A lower bound is enough to show that the system clock counts microseconds: milliseconds
    // since 1970 would be a thousand times smaller.
    EXPECT_GT(SystemClock::instance().now().micros, 1'700'000'000'000'000LL);
}

TEST(Ids, NewIdIsLowerCaseVersion4Uuid) {
    // The third group must start with 4, the version, and the fourth with 8, 9, a or b, the
    // variant. The anchors rule out braces around the id.
    static const QRegularExpression re(
        "^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    const QString a = newId(), b = newId();
    EXPECT_TRUE(re.match(a).hasMatch()) << a.toStdString();
    EXPECT_NE(a, b);
}

TEST(Instant, WholeDaysEndAtTheirLastMicrosecond) {
    const QDate day(2026, 12, 17);
    const Instant start = Instant::startOfLocalDay(day), end = Instant::endOfLocalDay(day);
    // Holds for a day of exactly 24 hours in the local zone. The end is the last microsecond
    // inside the day, so one more microsecond is the next day's start and no moment falls between
    // or into both.
    EXPECT_EQ(end.micros - start.micros, 86'400'000'000LL - 1);
    EXPECT_EQ(end.plusMicros(1), Instant::startOfLocalDay(day.addDays(1)));
    EXPECT_EQ(start.toLocal().date(), day);
    EXPECT_EQ(end.toLocal().time(), QTime(23, 59, 59, 999));
}

// The suite runs in the shop PCs' locale, where the C library reads and writes
// "1234,56": money must not notice.
TEST(Locale, SuiteRunsUnderTheArgentineLocale) {
    const char* numeric = std::setlocale(LC_NUMERIC, nullptr);
    ASSERT_NE(numeric, nullptr);
    // Only the start of the name is compared, so an encoding suffix after it is accepted. The null
    // check above must come first, since a string cannot be built from null.
    EXPECT_EQ(std::string(numeric).rfind("es_AR", 0), 0u) << "LC_NUMERIC is " << numeric;
    EXPECT_STREQ(std::localeconv()->decimal_point, ",");
    EXPECT_DOUBLE_EQ(roundMoney(1234.56), 1234.56);
    EXPECT_DOUBLE_EQ(roundMoney(0.125), 0.13);
    EXPECT_EQ(formatMoney(0.5), "$0.50");
    EXPECT_EQ(formatMoney(1400.25), "$1400.25");
}

// The one money format of screens and paper: "$", two decimals, a point, no
// grouping, "-$" before a negative amount and never a negative zero.
TEST(Numbers, MoneyIsWrittenOneWay) {
    struct Case {
        double in;
        const char* out;
    } cases[] = {
        {0, "$0.00"},
        {-0.0, "$0.00"},
        {-0.004, "$0.00"},
        {0.005, "$0.01"},
        {-0.005, "-$0.01"},
        {8900, "$8900.00"},
        {7950.5, "$7950.50"},
        {-1100, "-$1100.00"},
        {15466.49, "$15466.49"},
        {2764.6428571428573, "$2764.64"},
        {0.125, "$0.13"},
        {2.675, "$2.67"},
        {1234567.891, "$1234567.89"},
        {999999999.99, "$999999999.99"},
        {std::numeric_limits<double>::infinity(), "$∞"},
        {-std::numeric_limits<double>::infinity(), "-$∞"},
        {std::numeric_limits<double>::quiet_NaN(), "$—"},
    };
    // The expected texts hold signs outside Latin-1, so they are read as UTF-8.
    for (const auto& c : cases) EXPECT_EQ(formatMoney(c.in), QString::fromUtf8(c.out)) << c.out;
}

// Quantities round to three decimals, then lose trailing zeros but keep one decimal: 12 gives
// "12.0" and 0.0005 gives "0.001". A large value is written out in full, not with an exponent.
TEST(Numbers, QuantitiesShowNoBinaryNoise) {
    struct Case {
        double in;
        const char* out;
    } cases[] = {
        {3.6500000000000004, "3.65"}, {0.1 + 0.2, "0.3"}, {12, "12.0"},      {1.5, "1.5"},
        {0.0005, "0.001"},            {0.0004, "0.0"},    {-0.0004, "0.0"},  {-2.25, "-2.25"},
        {19, "19.0"},                 {1e17, "100000000000000000.0"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatQuantity(c.in), QString::fromLatin1(c.out)) << c.out;
}

TEST(Numbers, ShortestDecimalReadsBackAndKeepsAFraction) {
    struct Case {
        double in;
        const char* out;
    } cases[] = {
        {1500, "1500.0"}, {0.1, "0.1"},       {0, "0.0"},           {-150.5, "-150.5"},
        {0.1 + 0.2, "0.30000000000000004"},   {123456789, "123456789.0"},
        {1e21, "1e+21"},  {1.5e-7, "1.5e-7"}, {1e20, "100000000000000000000.0"},
    };
    for (const auto& c : cases) EXPECT_EQ(shortestDecimal(c.in), QString::fromLatin1(c.out)) << c.out;
    for (double v : {0.1 + 0.2, 1234.56, 1.0 / 3, 98765.4321})
        EXPECT_EQ(shortestDecimal(v).toDouble(), v);
}
