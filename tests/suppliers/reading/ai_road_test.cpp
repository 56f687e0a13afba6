/*
 * Checks how a supplier's invoice is read with the help of vision models, from single values up to
 * the whole service. The first tests call the parsing functions directly: amounts, media types,
 * the JSON of an answer and the matching of its lines to products. The InvoiceAiRoad tests then
 * send requests to a fake server, which gives a set answer per model and keeps what it received.
 * readInvoice asks for structured data first, and when that fails or leaves no lines it goes on to
 * a transcription and, for a PDF with text, to the text of the file itself.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "fake_vision_server.h"
#include "reading_fixtures.h"
#include "suppliers/reading/gemini_vision_service.h"
#include "suppliers/reading/invoice_reading_service.h"
#include "support/await.h"
#include "support/temp_dir.h"

using namespace bk;
using namespace bk::suppliers::reading;
using namespace std::chrono_literals;

namespace {

// The fake server sets its answers by model name, so both names must equal the ones the services
// put in their request paths.
const std::string kStructured = "gemini-3.6-flash";
const std::string kTranscription = "gemini-1.5-flash";

// The items go in last, so they would replace an "items" key given in extra.
QString itemsAnswer(const QJsonArray& items, const QJsonObject& extra = {}) {
    QJsonObject object = extra;
    object.insert(QStringLiteral("items"), items);
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

data::Supplier supplier(std::optional<QString> rules = std::nullopt) {
    data::Supplier s;
    s.name = QStringLiteral("Distribuidora Sur");
    s.documentNumber = QStringLiteral("30-11111111-1");
    s.aiParsingContext = std::move(rules);
    return s;
}

ProductList productList(std::vector<data::Product> products) {
    return std::make_shared<const std::vector<data::Product>>(std::move(products));
}

// Each test gets its own server, already standing when the test body builds its service, and with
// no requests left over from another test.
class InvoiceAiRoad : public test::TempDirTest {
protected:
    test::FakeVisionServer server;
};

}  // namespace

TEST(InvoiceAiAmounts, NumbersAndTextsKeepingALeadingMinus) {
    // A lone comma is a decimal mark, so "1,5" is 1.5, but a text with both marks, as "1.234,56",
    // gives no amount rather than a guessed one. A minus counts only in front of the digits, also
    // after the currency sign: "$ -500" is -500, while "12-" is 12. Booleans, null and arrays are
    // no amounts.
    const std::pair<QJsonValue, std::optional<double>> cases[] = {
        {QJsonValue(1500.5), 1500.5},     {QJsonValue("$ 1500"), 1500}, {QJsonValue("1,5"), 1.5},
        {QJsonValue("1.234,56"), std::nullopt}, {QJsonValue("-5"), -5}, {QJsonValue("$ -500"), -500},
        {QJsonValue("12-"), 12},          {QJsonValue(""), std::nullopt}, {QJsonValue("abc"), std::nullopt},
        {QJsonValue(true), std::nullopt}, {QJsonValue(), std::nullopt}, {QJsonValue(QJsonArray{1}), std::nullopt},
    };
    for (const auto& [value, expected] : cases) {
        const auto amount = parseAmount(value);
        // Presence is compared first, so the values are only dereferenced when both exist. The
        // value is wrapped in an array because a JSON document holds only an array or an object at
        // its root.
        ASSERT_EQ(amount.has_value(), expected.has_value()) << QJsonDocument(QJsonArray{value}).toJson().toStdString();
        if (amount) {
            EXPECT_DOUBLE_EQ(*amount, *expected);
        }
    }
}

TEST(InvoiceAiMediaTypes, ByTheTextAfterTheLastPoint) {
    // The case of the extension does not matter, and a path without a point falls back to
    // image/jpeg.
    EXPECT_EQ(invoiceMediaType("/tmp/f.PDF"), "application/pdf");
    EXPECT_EQ(invoiceMediaType("/tmp/f.webp"), "image/webp");
    EXPECT_EQ(invoiceMediaType("/tmp/f.png"), "image/png");
    EXPECT_EQ(invoiceMediaType("/tmp/f.jpeg"), "image/jpeg");
    EXPECT_EQ(invoiceMediaType("/tmp/factura"), "image/jpeg");
}

TEST(InvoiceAiLines, DropNonProductsAndRepairUnitCosts) {
    const std::vector<data::Product> products = {
        test::readingProduct("Fideos", "AB-12", 900, 600),
        test::readingProduct("Yerba 1 Kg Suave", "", 2500, 2000),
    };
    // For a dropped item only the item itself matters, so the other fields keep their defaults and
    // are not compared.
    struct Case {
        QJsonObject item;
        std::optional<QString> name;  // none: dropped
        double quantity = 0, unitCost = 0, subtotal = 0;
        std::optional<QString> matched = std::nullopt;
        double suggested = 0;
    };
    // A quantity of 0 or below becomes 1. A missing cost comes from the subtotal, 1500 / 3 = 500,
    // and a missing subtotal from the cost, 2 x 250 = 500. When both are given they may differ a
    // little: 10 x 100 against 1040 keeps the cost of 100, but against 1200 the subtotal wins and
    // the cost becomes 1200 / 10 = 120. Without a matched product the suggested price is the cost
    // plus 30 %, here 156. With one it is the product's own price.
    const Case cases[] = {
        {{{"name", "Factura A"}, {"subtotal", 100}}, std::nullopt},
        {{{"name", "Subtotal neto"}, {"subtotal", 100}}, std::nullopt},
        {{{"name", "Hoja 1"}, {"subtotal", 100}}, std::nullopt},
        {{{"name", "X"}, {"subtotal", 100}}, std::nullopt},
        {{{"name", "Aceite total 5 L"}, {"quantity", 2}, {"costPrice", 50}}, "Aceite total 5 L", 2, 50, 100, {}, 65},
        {{{"name", " Arroz "}, {"quantity", 0}, {"subtotal", 80}}, "Arroz", 1, 80, 80, {}, 104},
        {{{"name", "Arroz"}, {"quantity", -2}, {"unitPrice", "$ 80"}}, "Arroz", 1, 80, 80, {}, 104},
        {{{"description", "Azúcar"}, {"price", "10"}, {"total", "30"}, {"quantity", "3"}}, "Azúcar", 3, 10, 30, {}, 13},
        {{{"name", "Harina"}, {"quantity", 10}, {"costPrice", 100}, {"subtotal", 1040}}, "Harina", 10, 100, 1040, {}, 130},
        {{{"name", "Harina"}, {"quantity", 10}, {"costPrice", 100}, {"subtotal", 1200}}, "Harina", 10, 120, 1200, {}, 156},
        {{{"name", "Harina"}, {"quantity", 3}, {"subtotal", 1500}}, "Harina", 3, 500, 1500, {}, 650},
        {{{"name", "Harina"}, {"quantity", 2}, {"costPrice", 250}}, "Harina", 2, 250, 500, {}, 325},
        {{{"name", "Harina"}, {"costPrice", 0}, {"subtotal", 0}}, std::nullopt},
        // A discount keeps its minus and is no product.
        {{{"name", "Bonificación especial"}, {"subtotal", "-500"}}, std::nullopt},
        {{{"name", "Tallarines"}, {"code", "ab-12 "}, {"costPrice", 700}}, "Tallarines", 1, 700, 700, "Fideos", 900},
        {{{"name", "Yerba 1 kg"}, {"costPrice", 2100}}, "Yerba 1 kg", 1, 2100, 2100, "Yerba 1 Kg Suave", 2500},
    };
    for (const Case& c : cases) {
        const QString text = itemsAnswer(QJsonArray{c.item});
        const ParsedInvoice invoice = readStructuredInvoice(text, products);
        // Must stop the test on a mismatch, since lines[0] is read right after it.
        ASSERT_EQ(invoice.lines.size(), c.name ? 1u : 0u) << text.toStdString();
        if (!c.name) continue;
        const InvoiceLine& line = invoice.lines[0];
        EXPECT_EQ(line.name, *c.name) << text.toStdString();
        EXPECT_EQ(line.description, *c.name);
        EXPECT_DOUBLE_EQ(line.quantity, c.quantity) << text.toStdString();
        EXPECT_DOUBLE_EQ(line.unitCost, c.unitCost) << text.toStdString();
        EXPECT_DOUBLE_EQ(line.subtotal, c.subtotal) << text.toStdString();
        EXPECT_EQ(line.matchedProduct ? std::optional<QString>(line.matchedProduct->name) : std::nullopt, c.matched)
            << text.toStdString();
        // Cost times 1.3 is not exact in a double, hence the tolerance. A missing suggestion turns
        // into -1, which no case expects.
        EXPECT_NEAR(line.suggestedSalePrice.value_or(-1), c.suggested, 1e-9) << text.toStdString();
    }
}

TEST(InvoiceAiLines, CodesAndNamesBeforeContainmentAndShortNamesNeverContained) {
    // The blank name and "Az" stand first on purpose: if such short names could match by
    // containment, "Azúcar" would take the product priced 20. Each price is different, so the
    // price alone tells which product was matched.
    const std::vector<data::Product> products = {
        test::readingProduct(" ", "", 10), test::readingProduct("Az", "", 20),
        test::readingProduct("Azúcar blanca 1 kg", "", 30), test::readingProduct("azúcar", "", 40),
        test::readingProduct("Otro", "779-1", 50)};
    // The rules run from strongest to weakest. " 779-1 " finds "Otro" by its trimmed code although
    // the fourth product has the very name of the line, and that equal name in turn beats the
    // third product, which merely contains it and comes earlier in the list.
    const std::tuple<QString, std::optional<QString>, std::optional<double>> cases[] = {
        {"Azúcar", std::nullopt, 40},        // the equal name beats the earlier containment
        {"Azúcar blanca", std::nullopt, 30},  // contained in the third
        {"Azúcar", QString(" 779-1 "), 50},   // the code first
        {"Sal fina", QString(""), std::nullopt},
    };
    for (const auto& [name, code, price] : cases) {
        InvoiceLine line;
        line.name = name;
        line.unitCost = 10;
        matchInvoiceItem(line, products, code);
        EXPECT_EQ(line.matchedProduct ? std::optional<double>(line.matchedProduct->price) : std::nullopt, price)
            << name.toStdString();
        // A matched line suggests the product's price, an unmatched one its cost of 10 plus 30 %,
        // which is 13.
        EXPECT_DOUBLE_EQ(*line.suggestedSalePrice, price.value_or(13)) << name.toStdString();
    }
    // With no cost set there is still a suggestion, and it is 0.
    InvoiceLine free;
    free.name = "Sal";
    matchInvoiceItem(free, products, std::nullopt);
    EXPECT_EQ(free.suggestedSalePrice, 0.0);
}

TEST(InvoiceAiLines, DocumentFieldsAndMalformedAnswers) {
    // A number given as JSON number becomes text, and the time is cut from the date. The items 7
    // and "texto" are not objects and are skipped without spoiling the one after them.
    const ParsedInvoice invoice = readStructuredInvoice(
        R"({"invoiceNumber": 29154, "invoiceDate": "2024-03-15T10:30:00", "total": "$ 15250.50",
            "items": [7, "texto", {"name": "Arroz", "subtotal": 100}]})",
        {});
    EXPECT_EQ(invoice.invoiceNumber, QString("29154"));
    EXPECT_EQ(invoice.date, QDate(2024, 3, 15));
    EXPECT_EQ(invoice.total, 15250.5);
    ASSERT_EQ(invoice.lines.size(), 1u);
    EXPECT_DOUBLE_EQ(*invoice.lines[0].suggestedSalePrice, 130);

    // A day-first date is not accepted here and leaves the date empty. Missing items simply mean
    // no lines.
    const ParsedInvoice bare = readStructuredInvoice(R"({"invoiceDate": "15/03/2024"})", {});
    EXPECT_FALSE(bare.invoiceNumber);
    EXPECT_FALSE(bare.date);
    EXPECT_TRUE(bare.lines.empty());

    // Unlike missing items, these answers have the wrong shape: no JSON, a root that is no object,
    // or items that are no array. They throw, so that the caller can tell a broken answer from an
    // empty invoice.
    for (const char* text : {"esto no es JSON", "[1, 2]", R"({"items": {"name": "Arroz"}})"})
        EXPECT_THROW(readStructuredInvoice(QString::fromUtf8(text), {}), AppError) << text;
}

TEST(InvoiceAiLines, NumbersBeyondBoundsAreKeptForTheHandOverToRefuse) {
    const ParsedInvoice invoice = readStructuredInvoice(
        R"({"total": 5.6e124, "items": [{"name": "Yerba", "quantity": 1e19, "costPrice": 2, "subtotal": 2},
                                       {"name": "Arroz", "quantity": 1e308, "costPrice": "2,00"},
                                       {"name": "Sal", "quantity": 1, "costPrice": 2, "subtotal": 5.6e124}]})",
        {});
    // An impossible total is dropped, while the lines keep their numbers and are flagged one by
    // one. The message names the row, so the user knows which one to correct; a silently dropped
    // line would be missed.
    EXPECT_FALSE(invoice.total);
    ASSERT_EQ(invoice.lines.size(), 3u);
    for (const InvoiceLine& line : invoice.lines) EXPECT_TRUE(lineOutOfBounds(line)) << line.name.toStdString();
    EXPECT_EQ(*lineOutOfBounds(invoice.lines[0]),
              "La fila \"Yerba\" tiene una cantidad fuera de rango: corregila antes de cargarla.");
}

TEST_F(InvoiceAiRoad, TheRequestMatchesTheGoldenBodyAndTheKeyTravelsInTheHeaderOnly) {
    const QString path = file("factura.png");
    // The content need not be a real picture, since the media type comes from the file name.
    test::writeBytes(path, QByteArray("\x89PNG fake picture bytes"));
    server.answerText(kStructured, itemsAnswer({QJsonObject{{"name", "Arroz"}, {"subtotal", 100}}}));
    GeminiVisionService vision;
    const auto invoice = test::await(vision.extractStructuredInvoice(
        "clave-secreta-123", supplier(QStringLiteral("La columna Art es el código. Ignorar las filas de Percepciones.")),
        productList({}), path));
    ASSERT_TRUE(invoice);
    EXPECT_EQ(invoice->lines.size(), 1u);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/v1beta/models/gemini-3.6-flash:generateContent");
    EXPECT_EQ(requests[0].keyHeader, "clave-secreta-123");
    EXPECT_EQ(requests[0].contentType, "application/json");
    EXPECT_EQ(requests[0].body.find("clave-secreta-123"), std::string::npos);
    // The body is compared byte for byte, apart from blanks around the stored text. Any change to
    // what the request says, even the order of its keys, needs structured_request.json to change
    // with it.
    QFile golden(QStringLiteral(BK_READING_TEST_DATA "/structured_request.json"));
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
    EXPECT_EQ(requests[0].body, golden.readAll().trimmed().toStdString());
}

TEST_F(InvoiceAiRoad, EveryFailureGivesNone) {
    const QString path = file("factura.jpg");
    test::writeBytes(path, "jpeg");
    // Each answer is a status, a body and a delay. The last one is well formed but waits 1500 ms,
    // against the 300 ms the service below allows.
    const std::pair<const char*, test::FakeVisionServer::Answer> cases[] = {
        {"status 500", {500, R"({"error":{"code":500}})", {}}},
        {"no candidates", {200, R"({"candidates": []})", {}}},
        {"not JSON", {200, "<html>Bad gateway</html>", {}}},
        {"slower than the time-out", {200, R"({"candidates": []})", 1500ms}},
    };
    GeminiVisionService vision(300ms);
    for (const auto& [label, answer] : cases) {
        server.answer(kStructured, answer);
        EXPECT_FALSE(test::await(vision.extractStructuredInvoice("k", supplier(), productList({}), path))) << label;
    }
    // Here the server's reply itself is sound and only the text inside it is bad.
    // readStructuredInvoice throws on such text, and the service has to turn that into no invoice.
    for (const QString& text : {QStringLiteral("no es JSON"), QStringLiteral(R"({"items": "Arroz"})"), QString()}) {
        server.answerText(kStructured, text);
        EXPECT_FALSE(test::await(vision.extractStructuredInvoice("k", supplier(), productList({}), path)))
            << text.toStdString();
    }
    EXPECT_FALSE(test::await(vision.extractStructuredInvoice("k", supplier(), productList({}), file("no-existe.jpg"))));
}

TEST_F(InvoiceAiRoad, AGoodAnswerIsTheReading) {
    const QString path = file("factura.pdf");
    test::writeBytes(path, "%PDF-1.4 fake");
    // The first two items are headings and are dropped. The other two subtotals, 1040 + 1200, make
    // the stated total of 2240. Fideos costs 1200 / 10 = 120 after the repair and finds Tallarines
    // by its code, whatever the case of the letters.
    server.answerText(kStructured,
                      itemsAnswer({QJsonObject{{"name", "Factura A"}, {"subtotal", 100}},
                                   QJsonObject{{"name", "Hoja 1"}, {"subtotal", 100}},
                                   QJsonObject{{"name", "Harina 000"}, {"quantity", 10}, {"costPrice", 100}, {"subtotal", 1040}},
                                   QJsonObject{{"name", "Fideos"}, {"quantity", 10}, {"costPrice", 100}, {"subtotal", 1200},
                                               {"code", "ab-12"}}},
                                  {{"invoiceNumber", "0003-00029154"}, {"invoiceDate", "2024-03-15"}, {"total", 2240}}));
    InvoiceReadingService reading;
    // The blanks around the key are cut before it is sent: the header checked below holds just
    // "k".
    const InvoiceReading result = test::await(reading.readInvoice(
        path, supplier(), productList({test::readingProduct("Tallarines", "AB-12", 180, 100)}), QStringLiteral("  k  ")));
    ASSERT_TRUE(result.ok()) << result.errorMessage.value_or("").toStdString();
    const ParsedInvoice& invoice = *result.invoice;
    EXPECT_EQ(invoice.invoiceNumber, QString("0003-00029154"));
    EXPECT_EQ(invoice.date, QDate(2024, 3, 15));
    EXPECT_TRUE(invoice.totalMatches());
    ASSERT_EQ(invoice.lines.size(), 2u);
    EXPECT_DOUBLE_EQ(invoice.lines[0].unitCost, 100);
    EXPECT_DOUBLE_EQ(invoice.lines[1].unitCost, 120);
    ASSERT_TRUE(invoice.lines[1].matchedProduct);
    EXPECT_EQ(invoice.lines[1].matchedProduct->name, "Tallarines");
    EXPECT_DOUBLE_EQ(*invoice.lines[1].suggestedSalePrice, 180);
    // A single request shows that a good structured answer ends the search and no transcription is
    // asked for.
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].keyHeader, "k");
}

TEST_F(InvoiceAiRoad, WhenEveryItemIsDroppedTheTextRoadSuppliesTheDocument) {
    const QString path = file("factura.png");
    test::writeBytes(path, "png");
    // The number and total given here must not survive. Once no line is left, the whole document
    // comes from the transcription, so fields of two readings are never mixed.
    server.answerText(kStructured, itemsAnswer({QJsonObject{{"name", "Factura A"}, {"subtotal", 100}}},
                                               {{"invoiceNumber", "9999-99999999"}, {"total", 1}}));
    // The text road reads what the structured one refuses, day-first dates and amounts like
    // 2.500,00. The two kinds of line ending are mixed here as well.
    server.answerText(kTranscription, QStringLiteral("FACTURA A Nº 0003-00029154\r\nFecha 15/03/2024\n\n"
                                                     "2 ACEITE GIRASOL 900ML 1.250,00 2.500,00\nTOTAL $ 2.500,00\n"));
    InvoiceReadingService reading;
    const InvoiceReading result = test::await(reading.readInvoice(path, supplier(), productList({}), QStringLiteral("k")));
    ASSERT_TRUE(result.ok()) << result.errorMessage.value_or("").toStdString();
    EXPECT_EQ(result.invoice->invoiceNumber, QString("0003-00029154"));
    EXPECT_EQ(result.invoice->date, QDate(2024, 3, 15));
    EXPECT_EQ(result.invoice->total, 2500);
    ASSERT_EQ(result.invoice->lines.size(), 1u);
    EXPECT_DOUBLE_EQ(result.invoice->lines[0].quantity, 2);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].model, kTranscription);
    // The transcription sends the prompt and the file, and no generation settings.
    const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(requests[1].body)).object();
    // Order matters in the parts: the prompt comes first, then the file as base64 with the media
    // type of its extension.
    EXPECT_EQ(body.keys(), QStringList{"contents"});
    const QJsonArray parts = body["contents"][0]["parts"].toArray();
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(parts[0]["text"].toString(), transcriptionPrompt());
    EXPECT_EQ(parts[1]["inline_data"]["mime_type"].toString(), "image/png");
    EXPECT_EQ(parts[1]["inline_data"]["data"].toString(), QByteArray("png").toBase64());
}

TEST_F(InvoiceAiRoad, AStalledAnswerGivesWayToTheNextSource) {
    const QString path = file("factura.pdf");
    // The PDF holds real text, so it can still be read when neither model answers.
    test::writeTextPdf(path, {"FACTURA B 0001-00000077", "3 MERMELADAS FRUTILLA 2.000,00 6.000,00"});
    server.answer(kStructured, {200, R"({"candidates": []})", 1500ms});
    server.answer(kTranscription, {200, R"({"candidates": []})", 1500ms});
    InvoiceOcrOptions options;
    // Both models take 1500 ms, so each is given up after 300 ms. The number and the line can then
    // only come from the PDF's own text, with the quantity and amounts split off from the name.
    options.aiTimeout = 300ms;
    InvoiceReadingService reading(options);
    const InvoiceReading result = test::await(reading.readInvoice(path, supplier(), productList({}), QStringLiteral("k")));
    ASSERT_TRUE(result.ok()) << result.errorMessage.value_or("").toStdString();
    EXPECT_EQ(result.invoice->invoiceNumber, QString("0001-00000077"));
    ASSERT_EQ(result.invoice->lines.size(), 1u);
    EXPECT_EQ(result.invoice->lines[0].name, "MERMELADAS FRUTILLA");
}

TEST_F(InvoiceAiRoad, AKeyOfBlanksSendsNothing) {
    const QString path = file("factura.pdf");
    test::writeTextPdf(path, {"2 ACEITE GIRASOL 900ML 1.250,00 2.500,00"});
    InvoiceReadingService reading;
    // A key of blanks counts as no key at all. In both cases the models are skipped and the line
    // is read from the PDF's text.
    for (const std::optional<QString>& key : {std::optional<QString>(" \t "), std::optional<QString>()}) {
        const InvoiceReading result = test::await(reading.readInvoice(path, supplier(), productList({}), key));
        ASSERT_TRUE(result.ok());
        EXPECT_EQ(result.invoice->lines.size(), 1u);
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(InvoiceAiRoad, AMissingFileIsReportedWithoutAsking) {
    InvoiceReadingService reading;
    const InvoiceReading result =
        test::await(reading.readInvoice(file("no-existe.png"), supplier(), productList({}), QStringLiteral("k")));
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.errorMessage, QString("El archivo seleccionado no existe en el disco."));
    // The key is usable, so only the missing file can have stopped the request: it is looked for
    // before anything is sent.
    EXPECT_TRUE(server.requests().empty());
}
