// The near-duplicate test for category, brand and tag names.

#include <gtest/gtest.h>

#include "inventory/similar_names.h"

using namespace bk::inventory;

namespace {

struct NamePair {
    const char* a;
    const char* b;
    bool similar;
};

TEST(SimilarNames, TableOfPairsGivesTheSameAnswerInEitherOrder) {
    const NamePair pairs[] = {
        {"vino", "Vinos", true},              // plural "s"
        {"Pantalón", "pantalones", true},     // folded, then "es"
        {"Lácteos", "lacteos", true},         // folding only
        {"Casa", "Cosa", true},               // 4 characters, one edit
        {"Remera", "Remeras", true},
        {"Zapatilla", "Zapatillo", true},
        {"Campera", "Campara", true},
        {"  Bebidas ", "bebidas", true},      // blanks around
        {"", "   ", true},                    // two blank names
        {"Sol", "Pan", false},                // distance 3
        {"Casa", "Cama S", false},            // 6 characters, distance 3
        {"Té", "Tos", false},                 // 3 characters, distance 2
        {"", "Vino", false},
        {"abcd", "abef", false},              // 4 characters, distance 2
        {"abcde", "abcfg", true},             // 5 characters, distance 2
        {"Niño", "Nino", true},               // "ñ" stays, one edit apart
    };
    for (const auto& p : pairs) {
        const QString a = QString::fromUtf8(p.a), b = QString::fromUtf8(p.b);
        EXPECT_EQ(isSimilarName(a, b), p.similar) << p.a << " / " << p.b;
        EXPECT_EQ(isSimilarName(b, a), p.similar) << p.b << " / " << p.a;
    }
}

TEST(SimilarNames, DistanceCountsEveryCharacterExactly) {
    EXPECT_EQ(levenshteinDistance("kitten", "sitting"), 3);
    EXPECT_EQ(levenshteinDistance("", "abc"), 3);
    EXPECT_EQ(levenshteinDistance("abc", ""), 3);
    EXPECT_EQ(levenshteinDistance("Casa", "casa"), 1);           // case counts
    EXPECT_EQ(levenshteinDistance(QString::fromUtf8("Té"), "Te"), 1);  // accents count
    EXPECT_EQ(levenshteinDistance("flaw", "lawn"), 2);
}

}  // namespace
