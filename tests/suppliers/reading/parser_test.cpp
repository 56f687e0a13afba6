/*
 * Checks the invoice text parser from the smallest piece up: number tokens, item lines, product
 * names, header fields and noise lines, then parseInvoiceText, which reads a whole invoice, and
 * last the matching of a line to a known product. Many tests run a table of cases through one
 * static method and print the input that failed. The inputs are plain strings, so no file, server
 * or OCR program takes part.
 */
#include <gtest/gtest.h>

#include "reading_fixtures.h"
#include "suppliers/reading/invoice_text_parser.h"

using namespace bk;
using namespace bk::suppliers::reading;
using P = InvoiceTextParser;

namespace {

// Built from its code point, because in the source it would look like a plain blank.
const QChar kNbsp(0x00A0);

}  // namespace

// With both separators present the later one is the decimal mark: 2.345,67 and 2,345.67 both give
// 2345.67. A single comma is decimal too (1,500 gives 1.5), while a single dot before three digits
// groups thousands (1.500 gives 1500), except after a lone 0 or a minus sign: 0.500 gives 0.5 and
// -1.500 gives -1.5.
TEST(InvoiceNumberTokens, ReadArgentineAndEnglishStyles) {
    struct Case {
        QString token;
        std::optional<double> value;
    };
    // 900ML must be no number, or the size in a product's name would be taken for an amount.
    // Currency signs, USD and % around a number are dropped, but letters in place of digits, as in
    // X.500, refuse the token.
    const Case cases[] = {
        {"1.500", 1500},         {"0.500", 0.5},          {"12.50", 12.5},       {"X.500", std::nullopt},
        {"12,5", 12.5},          {"1,500", 1.5},          {"2.345,67", 2345.67}, {"2,345.67", 2345.67},
        {"3.456.789,01", 3456789.01}, {"$1.250,00", 1250}, {"21%", 21},         {"USD 30", 30},
        {"-500", -500},          {"-1.500", -1.5},        {"", std::nullopt},    {"ABC", std::nullopt},
        {"1.2.3", std::nullopt}, {"NaN", std::nullopt},   {"Infinity", std::nullopt}, {"900ML", std::nullopt},
        {QString("1") + kNbsp + "500,00", 1500},
    };
    for (const Case& c : cases) {
        const auto value = P::parseNumberToken(c.token);
        // Stops the test on a mismatch, so that below a value on one side means a value on both.
        ASSERT_EQ(value.has_value(), c.value.has_value()) << c.token.toStdString();
        if (value) {
            EXPECT_DOUBLE_EQ(*value, *c.value) << c.token.toStdString();
        }
    }
}

// The figures are found by arithmetic: among the amounts of a line, three where quantity times
// price gives the total, as 2 x 1250 = 2500. The quantity may stand before the name or after it,
// as in 3 x 1500 = 4500. With fewer numbers the rest is derived: ESCOBA 3500 is one piece at 3500,
// and 5 TORNILLOS 250 is five for 250, so 50 each.
TEST(InvoiceItemLines, FindQuantityPriceAndTotal) {
    struct Case {
        QString text;
        std::optional<QString> name;  // none: no item
        // Left at zero in the cases without an item, where the loop goes on before comparing them.
        double quantity = 0, unitCost = 0, subtotal = 0;
    };
    // In the MANTECOSOS case 7 x 820 is 5740 and not 990, so the 7 is no quantity: it stays in the
    // name and the quantity falls back to 1.
    const Case cases[] = {
        {"2 ACEITE GIRASOL 900ML 1.250,00 2.500,00", "ACEITE GIRASOL 900ML", 2, 1250, 2500},
        {"10,00 KG ESTAB CREM X 746,00 7.460,00", "ESTAB CREM X", 10, 746, 7460},
        {"4 YERBA SUAVE 1KG 1.800,00 7.200,00", "YERBA SUAVE 1KG", 4, 1800, 7200},
        {"GALLETITAS SURTIDAS 3 1.500,00 4.500,00", "GALLETITAS SURTIDAS", 3, 1500, 4500},
        {"ESCOBA 3500", "ESCOBA", 1, 3500, 3500},
        {"5 TORNILLOS 250", "TORNILLOS", 5, 50, 250},
        // No product of three amounts: the last two are price and total.
        {"MANTECOSOS 7 820,00 990,00", "MANTECOSOS 7", 1, 820, 990},
        {"$ 100 USD", std::nullopt},
        {"YERBA", std::nullopt},
        // One number that is not among the last two tokens gives nothing.
        {"PACK 6 BOTELLAS DE AGUA", std::nullopt},
        // A non-breaking space separates tokens like any blank.
        {QString("2") + kNbsp + "ARROZ" + kNbsp + "500,00" + kNbsp + "1.000,00", "ARROZ", 2, 500, 1000},
    };
    for (const Case& c : cases) {
        const auto line = P::parseItemLine(c.text);
        ASSERT_EQ(line.has_value(), c.name.has_value()) << c.text.toStdString();
        if (!line) continue;
        EXPECT_EQ(line->name, *c.name) << c.text.toStdString();
        // The description keeps the text exactly as read, non-breaking spaces included; only the
        // name is cleaned.
        EXPECT_EQ(line->description, c.text);
        EXPECT_DOUBLE_EQ(line->quantity, c.quantity) << c.text.toStdString();
        EXPECT_DOUBLE_EQ(line->unitCost, c.unitCost) << c.text.toStdString();
        EXPECT_DOUBLE_EQ(line->subtotal, c.subtotal) << c.text.toStdString();
    }
}

TEST(InvoiceItemLines, AGuessWhoseNumbersDisagreeIsMarkedForTheUser) {
    // The doubt compares quantity times price with the total. MANTECOSOS gives 1 x 820 against 990
    // and is marked; the last case gives 1250 against 1260, under 1 % apart, and is not. ESCOBA
    // and TORNILLOS cannot disagree, since one of their figures is derived from the others.
    const std::pair<const char*, bool> cases[] = {
        {"2 ACEITE GIRASOL 900ML 1.250,00 2.500,00", false},
        {"ESCOBA 3500", false},
        {"5 TORNILLOS 250", false},
        {"MANTECOSOS 7 820,00 990,00", true},
        {"Yerba Mate Suave 1 kg 2,00 55.555.555.555.555,00", true},
        {"ACEITE 1.250,00 1.260,00", false},  // within 2 %: an invoice's rounding
    };
    for (const auto& [text, doubtful] : cases) {
        const auto line = P::parseItemLine(QString::fromUtf8(text));
        ASSERT_TRUE(line) << text;
        EXPECT_EQ(!line->doubt.isEmpty(), doubtful) << text;
    }
    // The fourteen-digit amount is read as written, and refused at the hand-over.
    const auto yerba = P::parseItemLine(QStringLiteral("Yerba Mate Suave 1 kg 2,00 55.555.555.555.555,00"));
    // Below 2^53, so a double holds this whole number exactly.
    EXPECT_DOUBLE_EQ(yerba->subtotal, 55555555555555.0);
    EXPECT_TRUE(suppliers::reading::lineOutOfBounds(*yerba));
    // A total beyond what an amount can be is no total.
    EXPECT_FALSE(P::parseInvoiceText({}, {"TOTAL 55.555.555.555.555,00"}).total);
    // Just under a thousand million is still accepted as a total, so the limit lies above this
    // value.
    EXPECT_EQ(P::parseInvoiceText({}, {"TOTAL 999.999.999,99"}).total, 999999999.99);
}

TEST(InvoiceItemLines, ALineOfManyNumbersEndsQuickly) {
    QStringList tokens{"CAJA"};
    // The amounts run from 1000 to 1693, so the product of any two is over a million and can never
    // equal a third. The search for three matching amounts therefore finds nothing, and the
    // quantity falls back to 1.
    for (int i = 0; i < 100; ++i) tokens << QString::number(1000 + i * 7);
    const auto line = P::parseItemLine(tokens.join(' '));
    ASSERT_TRUE(line.has_value());
    EXPECT_DOUBLE_EQ(line->quantity, 1);
}

// Codes, quantities and units in brackets go; the words that name the
// product (a brand of two words, a size, a weight) always stay.
TEST(InvoiceItemNames, KeepEveryWordThatNamesTheProduct) {
    // Several codes in a row go together, as A12 and 0034 do. A unit standing alone at the start
    // goes (KG, UN), but the same letters joined to a number are a size and stay, as in 1KG. Runs
    // of blanks become one.
    const std::pair<QString, QString> cases[] = {
        {"COCA COLA 2.25L", "COCA COLA 2.25L"},
        {"PAN LACTAL BIMBO", "PAN LACTAL BIMBO"},
        {"YERBA SUAVE 1KG", "YERBA SUAVE 1KG"},
        {"ARROZ GALLO 1KG", "ARROZ GALLO 1KG"},
        {"LA SERENISIMA LECHE 1LT", "LA SERENISIMA LECHE 1LT"},
        {"KG ESTAB CREM X", "ESTAB CREM X"},
        {"AB-778 ARROZ LARGO FINO", "ARROZ LARGO FINO"},
        {"7790895000997 ACEITE COCINERO 1.5L", "ACEITE COCINERO 1.5L"},
        {"A12 0034 FIDEOS MOSTACHOL 500G", "FIDEOS MOSTACHOL 500G"},
        {"UN  YERBA", "YERBA"},
        {"GALLETITAS OREO (X 12 UN)", "GALLETITAS OREO"},
        {"QUESO CREMOSO [KG]", "QUESO CREMOSO"},
        {"ACEITE GIRASOL 900ML", "ACEITE GIRASOL 900ML"},
        {"  PAN   LACTAL  ", "PAN LACTAL"},
        // Nothing but a code: kept as read rather than emptied.
        {"AB-778 500G", "AB-778 500G"},
    };
    for (const auto& [description, name] : cases) EXPECT_EQ(P::cleanItemName(description), name) << description.toStdString();
}

// An invoice number is normalised to four digits, a hyphen and eight digits, so 003-29154 and
// 0003-00029154 compare equal.
TEST(InvoiceHeaderFields, NumberDateAndTotal) {
    EXPECT_EQ(P::parseInvoiceNumber("FACTURA A Nº 0003-00029154 Fecha 15/03/2024"), QString("0003-00029154"));
    EXPECT_EQ(P::parseInvoiceNumber("Remito 003-29154"), QString("0003-00029154"));
    // An en dash with blanks around it counts as the hyphen, so this line fails only for its short
    // second group; the next one, with five digits, is read.
    EXPECT_EQ(P::parseInvoiceNumber(QString("Nº 0001 ") + QChar(0x2013) + " 1234"), std::nullopt);  // 4 digits after
    EXPECT_EQ(P::parseInvoiceNumber(QString("Nº 0001 ") + QChar(0x2013) + " 12345"), QString("0001-00012345"));
    EXPECT_EQ(P::parseInvoiceNumber("0003 - 00029154"), QString("0003-00029154"));
    EXPECT_EQ(P::parseInvoiceNumber("Fecha 15/03/2024"), std::nullopt);

    // Day first, then month; a two-digit year falls in this century.
    EXPECT_EQ(P::parseInvoiceDate("Fecha: 5/3/24"), QDate(2024, 3, 5));
    EXPECT_EQ(P::parseInvoiceDate("15-03-2024"), QDate(2024, 3, 15));
    // A day past the end of its month rolls over instead of being refused: February 2024 has 29
    // days, so the 31st becomes 2 March.
    EXPECT_EQ(P::parseInvoiceDate("31/02/2024"), QDate(2024, 3, 2));
    EXPECT_EQ(P::parseInvoiceDate("sin fecha"), std::nullopt);

    EXPECT_TRUE(P::isTotalLine("total $ 15.250,50"));
    EXPECT_TRUE(P::isTotalLine("importe total 100"));
    EXPECT_TRUE(P::isTotalLine("neto total: 100"));
    // The word total inside another word or in the middle of a product's name must not count, or a
    // subtotal or an item would be taken for the invoice's total.
    EXPECT_FALSE(P::isTotalLine("subtotal 12.000,00"));
    EXPECT_FALSE(P::isTotalLine("aceite total 5 l"));
    // Zero and negative amounts are returned as well, in the order of the line; choosing among
    // them is left to the caller.
    const std::vector<double> amounts = P::extractLineAmounts("TOTAL $ 15.250,50 0 -3");
    EXPECT_EQ(amounts, (std::vector<double>{15250.5, 0, -3}));
}

TEST(InvoiceNoise, LetterheadTaxDataAndAddressesAreNoise) {
    const std::pair<QString, bool> cases[] = {
        {"Tel: 4567-8901", true},
        {"ab", true},
        {"C.U.I.T. 30-12345678-9", true},
        {"Ingresos  Brutos: 901-123", true},
        {"Av. Corrientes 1234", true},
        {"IVA: 21%", true},
        {QString("Señor") + kNbsp + "Pérez", true},  // the blank of `\s` includes U+00A0
        // "ó" is no word character, so the boundary after "cuit" holds.
        {"CUITó 20", true},
        {"4567-8901 ARROZ", false},  // a phone-like number alone, without "tel"
        {"2 ACEITE GIRASOL 900ML 1.250,00 2.500,00", false},
        {"ARROZ GALLO", false},
    };
    // The caller passes the line both as read and in lower case, so the two must come from the
    // same text.
    for (const auto& [line, noise] : cases)
        EXPECT_EQ(P::isNoiseLine(line, line.toLower()), noise) << line.toStdString();
}

TEST(InvoiceText, ReadsAWholeInvoice) {
    // The first product sells at 1.5 times its cost, so a new cost of 1250 suggests 1875. The
    // second has cost 0, which gives no margin to keep, so the default factor 1.3 applies.
    const std::vector<data::Product> products = {
        test::readingProduct("Aceite Girasol 900ml", "779001", 1500, 1000),
        test::readingProduct("Galletitas Surtidas", "", 2000, 0),
    };
    // The item GALLETITAS SURTIDAS is split in two: a line without amounts waits for the next one
    // and is joined to it. The two column headings must not be held that way, or their words would
    // end up in the first item's name.
    const QStringList lines = {
        "DISTRIBUIDORA EL SOL S.A.",
        "C.U.I.T. 30-12345678-9",
        "FACTURA A Nº 0003-00029154 Fecha 15/03/2024",
        "Fecha 20/03/2024",
        "",
        "Cód. Cant. Detalle P.Unit Total",
        "CANT DETALLE TOTAL",
        "2 ACEITE GIRASOL 900ML 1.250,00 2.500,00",
        "GALLETITAS SURTIDAS",
        "3 1.500,00 4.500,00",
        "10,00 KG ESTAB CREM X 746,00 7.460,00",
        "TOTAL $ 14.460,00",
        "TOTAL $ 15.250,50",
    };
    const ParsedInvoice invoice = P::parseInvoiceText(products, lines);
    EXPECT_EQ(invoice.invoiceNumber, QString("0003-00029154"));
    // The number's line is consumed whole: the date comes from the next one.
    EXPECT_EQ(invoice.date, QDate(2024, 3, 20));
    // The second TOTAL line replaces the first.
    EXPECT_EQ(invoice.total, 15250.5);
    ASSERT_EQ(invoice.lines.size(), 3u);
    EXPECT_EQ(invoice.lines[0].name, "ACEITE GIRASOL 900ML");
    ASSERT_TRUE(invoice.lines[0].matchedProduct);
    EXPECT_EQ(invoice.lines[0].matchedProduct->name, "Aceite Girasol 900ml");
    EXPECT_DOUBLE_EQ(*invoice.lines[0].suggestedSalePrice, 1875);  // keeps the 50 % margin
    EXPECT_EQ(invoice.lines[1].name, "GALLETITAS SURTIDAS");
    EXPECT_EQ(invoice.lines[1].description, "GALLETITAS SURTIDAS 3 1.500,00 4.500,00");
    EXPECT_DOUBLE_EQ(invoice.lines[1].quantity, 3);
    EXPECT_DOUBLE_EQ(invoice.lines[1].subtotal, 4500);
    ASSERT_TRUE(invoice.lines[1].matchedProduct);
    EXPECT_DOUBLE_EQ(*invoice.lines[1].suggestedSalePrice, 1500 * 1.3);  // the product has no cost
    EXPECT_EQ(invoice.lines[2].name, "ESTAB CREM X");
    EXPECT_FALSE(invoice.lines[2].matchedProduct);
    // A line that matches no product still gets a price, at the default factor.
    EXPECT_DOUBLE_EQ(*invoice.lines[2].suggestedSalePrice, 746 * 1.3);
    // The items add up to 2500 + 4500 + 7460 = 14460, which is 790.50 short of the total read.
    EXPECT_FALSE(invoice.totalMatches());
    EXPECT_DOUBLE_EQ(invoice.linesTotal(), 14460);
}

TEST(InvoiceText, NothingReadableGivesAnEmptyInvoice) {
    const ParsedInvoice invoice = P::parseInvoiceText({}, {"", "   ", "Tel: 4567-8901", "www.ejemplo.com"});
    EXPECT_FALSE(invoice.invoiceNumber);
    EXPECT_FALSE(invoice.date);
    EXPECT_FALSE(invoice.total);
    EXPECT_TRUE(invoice.lines.empty());
    // Without a total there is nothing to disagree with, so this counts as a match.
    EXPECT_TRUE(invoice.totalMatches());
}

TEST(InvoiceFuzzyMatch, BarcodeThenEqualNameThenStrongestSimilarity) {
    struct Case {
        const char* label;
        QString name;
        QString description;
        std::vector<data::Product> products;
        std::optional<QString> matched;
    };
    // The order of the products matters: in the first three cases the wrong candidate stands
    // first, so taking the first acceptable one would fail. In the last case a blank name would be
    // contained in any text, and "la" is found inside "lactal"; both must be passed over.
    const Case cases[] = {
        {"barcode anywhere in the text, any case",
         "Tornillo",
         "x Ab-778 tornillo",
         {test::readingProduct("Tornillo grande"), test::readingProduct("Clavo", "AB-778")},
         "Clavo"},
        {"word overlap beats containment",
         "aceite girasol 900",
         "aceite girasol 900",
         {test::readingProduct("aceite girasol"), test::readingProduct("aceite de girasol 900 ml")},
         "aceite de girasol 900 ml"},
        {"equal name stops the scan",
         "Yerba Suave",
         "Yerba Suave",
         {test::readingProduct("Yerba Suave 1 kg"), test::readingProduct("yerba suave")},
         "yerba suave"},
        {"half the words is not enough", "arroz largo fino", "arroz largo fino",
         {test::readingProduct("arroz integral")}, std::nullopt},
        {"short names are never contained", "Pan lactal", "Pan lactal",
         {test::readingProduct("  "), test::readingProduct("la")}, std::nullopt},
    };
    for (const Case& c : cases) {
        InvoiceLine line;
        line.name = c.name;
        line.description = c.description;
        // Matching also works out the suggested sale price, which starts from this cost.
        line.unitCost = 100;
        P::matchInvoiceLineFuzzy(line, c.products);
        EXPECT_EQ(line.matchedProduct ? std::optional<QString>(line.matchedProduct->name) : std::nullopt, c.matched)
            << c.label;
    }
}

TEST(InvoiceFuzzyMatch, SuggestedPriceKeepsTheProductMargin) {
    InvoiceLine line;
    line.name = "Arroz";
    line.description = "Arroz";
    line.unitCost = 120;
    // 120 x 150 / 100 = 180.
    P::matchInvoiceLineFuzzy(line, {test::readingProduct("arroz", "", 150, 100)});
    EXPECT_DOUBLE_EQ(*line.suggestedSalePrice, 180);
    // Without a cost the default factor applies: 120 x 1.3 = 156.
    P::matchInvoiceLineFuzzy(line, {test::readingProduct("arroz", "", 150, std::nullopt)});
    EXPECT_DOUBLE_EQ(*line.suggestedSalePrice, 156);
    // The line still carries the match of the call before, and an empty product list has to clear
    // it.
    P::matchInvoiceLineFuzzy(line, std::vector<data::Product>{});
    EXPECT_FALSE(line.matchedProduct);
    EXPECT_DOUBLE_EQ(*line.suggestedSalePrice, 156);
}
