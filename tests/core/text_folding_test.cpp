// The one accent folding: what a search compares, and the restricted form
// the stored keys use.

#include <gtest/gtest.h>

#include "platform/core/text_folding.h"

using namespace bk;

TEST(FoldForSearch, FoldsCaseAndLatinMarksAndLeavesOtherScripts) {
    const std::vector<std::pair<QString, QString>> cases = {
        {QStringLiteral("á é í ó ú ü"), QStringLiteral("a e i o u u")},
        {QStringLiteral("Á É Í Ó Ú Ü"), QStringLiteral("a e i o u u")},
        {QStringLiteral("ñ Ñ"), QStringLiteral("n n")},
        {QStringLiteral("Piña"), QStringLiteral("pina")},
        {QStringLiteral("CAFÉ"), QStringLiteral("cafe")},
        {QStringLiteral("Café con Leche"), QStringLiteral("cafe con leche")},
        {QStringLiteral("Ça, à, ë, ô, å"), QStringLiteral("ca, a, e, o, a")},
        // A mark typed as its own character folds as the composed letter does.
        {QStringLiteral("cafe\u0301"), QStringLiteral("cafe")},
        {QStringLiteral("  Yerba 1kg  "), QStringLiteral("  yerba 1kg  ")},
        {QStringLiteral("779123"), QStringLiteral("779123")},
        // Other scripts keep their marks: the letter stays what it is.
        {QStringLiteral("чай й"), QStringLiteral("чай й")},
        {QStringLiteral("が 咖啡"), QStringLiteral("が 咖啡")},
        {QStringLiteral("ελιά"), QStringLiteral("ελιά")},
        {QStringLiteral("ø ł"), QStringLiteral("ø ł")},
        {QString(), QString()},
    };
    for (const auto& [text, folded] : cases) EXPECT_EQ(foldForSearch(text), folded) << text.toStdString();
    // The query and a candidate folded alike meet whatever accents either carries.
    EXPECT_TRUE(foldForSearch(QStringLiteral("Café Molido")).contains(foldForSearch(QStringLiteral("cafe"))));
    EXPECT_TRUE(foldForSearch(QStringLiteral("café")).contains(foldForSearch(QStringLiteral("CAFÉ"))));
}

TEST(FoldLetters, FoldsOnlyTheNamedLettersAndKeepsTheRest) {
    const QStringView vowels = u"áéíóúü";
    EXPECT_EQ(foldLetters(QStringLiteral("lácteos ñandú pingüino"), vowels), QStringLiteral("lacteos ñandu pinguino"));
    // No case change and no other letter: the caller lowers first.
    EXPECT_EQ(foldLetters(QStringLiteral("Á crème ç"), vowels), QStringLiteral("Á crème ç"));
    EXPECT_EQ(foldLetters(QStringLiteral("ñ ç"), u"ñç"), QStringLiteral("n c"));
    EXPECT_EQ(foldLetters(QString(), vowels), QString());
}
