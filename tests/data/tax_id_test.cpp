/*
 * Pins down the check digit of an 11-digit tax id, the handling of digits from other scripts, and
 * when a typed document gets a warning.
 */
#include "data/tax_id.h"

#include <gtest/gtest.h>

using namespace bk::data;

namespace {

TEST(TaxId, TheCheckDigitOfACuitOrCuil) {
    struct Case {
        const char* digits;
        bool valid;
    };
    // The first ten digits are weighted 5, 4, 3, 2, 7, 6, 5, 4, 3, 2. For 2012345678 the sum is
    // 148, 148 mod 11 is 5, and 11 - 5 gives the check digit 6. For 2000000001 the sum is 12, the
    // remainder 1, and the digit would have to be 10.
    for (const auto& c : {Case{"20123456786", true}, Case{"20123456780", false}, Case{"30712345671", true},
                          Case{"30712345679", false}, Case{"20111111112", true}, Case{"27222222228", true},
                          // A remainder that needs 10 is never a valid id.
                          Case{"20000000010", false}, Case{"20000000019", false}, Case{"2012345678", false}, Case{"2012345678a", false}}) {
        EXPECT_EQ(hasValidCheckDigit(QString::fromLatin1(c.digits)), c.valid) << c.digits;
    }
}

TEST(TaxId, DigitsOfOtherScriptsBecomeAsciiAndNothingElseChanges) {
    EXPECT_EQ(withAsciiDigits(QString::fromUtf8("２０-１２３４５６７８-６")), "20-12345678-6");
    EXPECT_EQ(withAsciiDigits(QString::fromUtf8("٢٠١٢٣٤٥٦٧٨٦")), "20123456786");
    EXPECT_EQ(withAsciiDigits(QString::fromUtf8("۲۰ DNI")), "20 DNI");  // Persian
    EXPECT_EQ(withAsciiDigits(QString::fromUtf8("𝟐𝟎")), "20");        // outside the basic plane
    EXPECT_EQ(withAsciiDigits(QString::fromUtf8("S/N ²")), QString::fromUtf8("S/N ²"));  // not a decimal digit
    EXPECT_TRUE(hasForeignDigits(QString::fromUtf8("20-１")));
    EXPECT_FALSE(hasForeignDigits("20-12345678-6"));
    // The full-width 1 is dropped along with the dash, not converted.
    EXPECT_EQ(asciiDigitsOf(QString::fromUtf8("20-１2")), "202");
}

TEST(TaxId, TheWarningUnderATypedDocument) {
    EXPECT_EQ(typedTaxIdWarning("20-12345678-0"), "El CUIT no es válido: revisá el dígito verificador");
    EXPECT_EQ(typedTaxIdWarning(QString::fromUtf8("٢٠١٢٣٤٥٦٧٨٠")), "El CUIT no es válido: revisá el dígito verificador");
    EXPECT_FALSE(typedTaxIdWarning("20-12345678-6"));
    // Eight digits are not judged as a CUIT, so no warning appears.
    EXPECT_FALSE(typedTaxIdWarning("28.765.432"));
    EXPECT_FALSE(typedTaxIdWarning(""));
}

}  // namespace
