/*
 * Checks quotes on their way from the cart to the stored record, back into the cart and out as a
 * PDF. The fixture runs a SalesService on the test store, with a clock the tests set and a
 * ChangeNotes object whose signal they can record. Tests of saving and converting await the
 * service and then read the quote back from the store, so they judge what was written and not just
 * what was returned. The PDF tests build quotes in memory, render them and compare the text
 * extracted from the pages.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <memory>
#include <poppler-qt6.h>

#include "data/database_service.h"
#include "data/quote.h"
#include "data/records.h"
#include "platform/prefs/preferences.h"
#include "platform/state/scheduler.h"
#include "pos/quote_pdf.h"
#include "pos/quotes.h"
#include "pos/pos_records.h"
#include "sales/service/sales_service.h"
#include "support/await.h"
#include "support/store_test.h"

using namespace bk;
using namespace bk::pos;
using namespace bk::sales;

namespace {

class QuotesTest : public test::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        // The base set-up has to run first, as it prepares the database that this pointer and the
        // service use.
        db = &data::database();
        // A fixed time lets tests compare stored dates exactly with clock.now().
        clock.set(Instant::fromLocal(2024, 5, 10, 9, 5));
        invoicing::ArcaOptions options;
        // Quotes never reach the tax agency: a closed local port.
        options.endpoints.wsaaTesting = options.endpoints.wsfeTesting = QUrl("http://127.0.0.1:9");
        options.stateFolder = file("arca");
        SalesServiceEnvironment env;
        // The service gets plain pointers to the fixture's clock and notes, so these must live as
        // long as it does.
        env.clock = &clock;
        env.notes = &notes;
        // The first callback answers false to whatever it is asked and the second returns no user.
        // The saving and converting tests pass like this, so neither step depends on a yes or on a
        // user.
        service = std::make_shared<SalesService>([](const QString&) { return false; },
                                                 [] { return std::optional<data::User>(); }, *db,
                                                 invoicing::ArcaService(options), env);
    }
    void TearDown() override {
        // Released before the base tear-down, because the service works on the store's database.
        service.reset();
        StoreTest::TearDown();
    }

    // The price goes into both the product and the line. A bonus line keeps its price here, and it
    // is cartSubtotal() and the stored subtotal that count it as 0.
    static CartLine line(int64_t id, const QString& name, double quantity, double price, bool bonus = false) {
        CartLine l;
        l.product.id = id;
        l.product.name = name;
        l.product.price = price;
        l.quantity = quantity;
        l.unitPrice = price;
        l.isBonus = bonus;
        return l;
    }

    // Each note with the state of the quote it is about at that moment.
    struct Note {
        QString reason;
        bool stored = false;
        bool converted = false;
    };
    // The quote is read inside the handler, so the entry shows what the store held when the note
    // arrived. A note sent before the write would be recorded as not stored or not converted.
    // Notes sent before this call are not recorded, and calling it twice would record later ones
    // twice.
    void recordNotes(int64_t quoteId) {
        QObject::connect(&notes, &state::ChangeNotes::noted, &notes, [this, quoteId](const QString& reason) {
            const auto quote = data::quotes(*db).get(quoteId);
            noted.push_back({reason, quote.has_value(), quote && quote->isConvertedToSale});
        });
    }

    store::Database* db = nullptr;
    FakeClock clock;
    // Must be declared before notes, which is constructed from it.
    state::FakeScheduler scheduler;
    state::ChangeNotes notes{scheduler};
    std::shared_ptr<SalesService> service;
    std::vector<Note> noted;
};

// pageTexts allows checks on a single page, while all joins the pages for searches over the whole
// document.
struct PdfText {
    int pages = 0;
    std::vector<QString> pageTexts;
    QString all;
};

PdfText readPdf(const QByteArray& bytes) {
    PdfText result;
    std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(bytes);
    // Bytes that do not load give zero pages and empty text, so a test fails on its page count or
    // text and does not crash.
    if (!document) return result;
    result.pages = document->numPages();
    for (int i = 0; i < result.pages; ++i) {
        // The empty rectangle asks Poppler for the whole page. simplified() turns line breaks and
        // runs of spaces into single spaces, so a table row can be matched as one string whatever
        // the gaps between its columns.
        result.pageTexts.push_back(document->page(i)->text(QRectF()).simplified());
        // The added space keeps the last word of a page from running into the first word of the
        // next.
        result.all += result.pageTexts.back() + QLatin1Char(' ');
    }
    return result;
}

TEST_F(QuotesTest, SavesTheCartAsAPendingQuoteWithoutTouchingStock) {
    data::Client client;
    client.id = 5;
    client.name = "María Gómez";
    const std::vector<CartLine> cart = {line(1, "Yerba", 3, 100), line(2, "Queso", 1.5, 80),
                                        line(1, "Yerba", 1, 100, true)};
    // The promotion's $100 is not taken off: the total is the subtotal.
    const data::Quote saved =
        test::await(service->saveQuote(cart, client, QStringLiteral("  entrega el lunes "), cartSubtotal(cart)));

    const auto stored = data::quotes(*db).get(saved.id);
    ASSERT_TRUE(stored);
    EXPECT_GT(stored->id, 0);
    EXPECT_EQ(stored->date, clock.now());
    EXPECT_EQ(stored->lastUpdated, clock.now());
    // 3 × 100 + 1.5 × 80 = 300 + 120 = 420; the bonus line adds nothing.
    EXPECT_DOUBLE_EQ(stored->total, 420);
    EXPECT_EQ(stored->clientId, 5);
    EXPECT_EQ(stored->clientName, QStringLiteral("María Gómez"));
    // The spaces around the note are trimmed before it is stored.
    EXPECT_EQ(stored->notes, QStringLiteral("entrega el lunes"));
    EXPECT_FALSE(stored->isConvertedToSale);
    EXPECT_FALSE(stored->isSynced);
    EXPECT_FALSE(stored->isDeleted);
    ASSERT_TRUE(stored->syncId);
    // The form of a random (version 4) UUID: the third group starts with 4 and the fourth with 8,
    // 9, a or b.
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")
                    .match(*stored->syncId)
                    .hasMatch());

    ASSERT_EQ(stored->items.size(), 3u);
    struct Expected {
        int64_t id;
        QString name;
        double quantity, unitPrice, subtotal;
    };
    // The bonus row keeps its unit price of 100 but has a subtotal of 0, so the subtotals still
    // add up to the quote's total.
    const Expected expected[] = {{1, "Yerba", 3, 100, 300}, {2, "Queso", 1.5, 80, 120}, {1, "Yerba", 1, 100, 0}};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const data::QuoteItem& item = stored->items[i];
        EXPECT_EQ(item.productId, expected[i].id);
        EXPECT_EQ(item.productName, expected[i].name);
        EXPECT_EQ(item.quantity, expected[i].quantity);
        EXPECT_EQ(item.unitPrice, expected[i].unitPrice);
        EXPECT_EQ(item.subtotal, expected[i].subtotal);
    }

    // Products 1 and 2 and client 5 are not in the store, and saving must not create them: the
    // quote holds its own copy of their names and prices.
    EXPECT_EQ(data::products(*db).count(), 0u);
    EXPECT_EQ(data::clients(*db).count(), 0u);
}

TEST_F(QuotesTest, BlankNoteAndNoClientAreStoredAsNoneAndEachQuoteGetsItsOwnSyncId) {
    const data::Quote first = test::await(service->saveQuote({line(1, "Pan", 1, 10)}, std::nullopt,
                                                             QStringLiteral("   "), 10));
    const data::Quote second = test::await(service->saveQuote({line(1, "Pan", 1, 10)}, std::nullopt,
                                                              std::nullopt, 10));
    const auto a = data::quotes(*db).get(first.id);
    const auto b = data::quotes(*db).get(second.id);
    // Stops here if either lookup found nothing, since the lines below dereference both.
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->id, b->id);
    EXPECT_FALSE(a->notes);
    EXPECT_FALSE(b->notes);
    EXPECT_FALSE(a->clientId);
    EXPECT_FALSE(a->clientName);
    EXPECT_NE(a->syncId, b->syncId);
}

TEST_F(QuotesTest, ChangeNotesFollowTheCommit) {
    // The id the first quote of a new store gets.
    recordNotes(1);
    const data::Quote saved = test::await(service->saveQuote({line(1, "Pan", 1, 10)}, std::nullopt, {}, 10));
    // The id had to be assumed before saving, as the handler must be connected first. If it were
    // not 1, the recorded entries would be about another quote.
    ASSERT_EQ(saved.id, 1);
    ASSERT_EQ(noted.size(), 1u);
    EXPECT_EQ(noted[0].reason, QStringLiteral("presupuesto"));
    EXPECT_TRUE(noted[0].stored) << "the note came before the quote was stored";

    test::await(service->markQuoteConverted(saved.id));
    // One more entry, so converting sends exactly one note, just as saving did.
    ASSERT_EQ(noted.size(), 2u);
    EXPECT_EQ(noted[1].reason, QStringLiteral("presupuesto convertido"));
    EXPECT_TRUE(noted[1].converted) << "the note came before the quote was stored converted";
}

TEST_F(QuotesTest, MarkingConvertedRenewsTheQuoteForSync) {
    const data::Quote saved = test::await(service->saveQuote({line(1, "Pan", 2, 10)}, std::nullopt, {}, 20));
    // Sets the quote as already synced, because a new quote starts unsynced and the later check
    // would otherwise pass without the service clearing anything.
    db->write([&] {
        auto q = *data::quotes(*db).get(saved.id);
        q.isSynced = true;
        data::quotes(*db).put(q);
    });
    // Moves on 60 seconds, so lastUpdated can be told apart from the date, which must stay as it
    // was.
    clock.advanceMicros(60'000'000);

    test::await(service->markQuoteConverted(saved.id));
    const auto stored = data::quotes(*db).get(saved.id);
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->isConvertedToSale);
    EXPECT_FALSE(stored->isSynced);
    EXPECT_EQ(stored->lastUpdated, clock.now());
    EXPECT_EQ(stored->date, saved.date);
    EXPECT_EQ(stored->items.size(), 1u);
    EXPECT_DOUBLE_EQ(stored->total, 20);

    // An unknown id stores nothing and notes nothing.
    recordNotes(saved.id);
    test::await(service->markQuoteConverted(999));
    EXPECT_EQ(data::quotes(*db).count(), 1u);
    EXPECT_TRUE(noted.empty());
}

// Three kinds of row: a whole quantity, a fractional one with a price that needs rounding, and one
// left at its defaults. The total of 300 is the sum of the first two subtotals, 200 + 100.
data::Quote sampleQuote() {
    data::Quote q;
    q.id = 42;
    q.date = Instant::fromLocal(2024, 3, 7, 9, 5);
    q.total = 300;
    data::QuoteItem whole;
    whole.productId = 1;
    whole.productName = QStringLiteral("Yerba Mate");
    whole.quantity = 2;
    whole.unitPrice = 100;
    whole.subtotal = 200;
    data::QuoteItem weighed;
    weighed.productId = 2;
    weighed.productName = QStringLiteral("Queso Cremoso");
    weighed.quantity = 1.5;
    weighed.unitPrice = 66.666;
    weighed.subtotal = 100;
    data::QuoteItem bare;  // nothing set
    q.items = {whole, weighed, bare};
    return q;
}

// A quote of two colours of one product keeps each line's variant: charged,
// each colour's stock moves, never the product's alone; a colour gone since
// comes back without one, and COBRAR asks for it.
TEST_F(QuotesTest, AQuoteOfTwoColoursChargesEachColour) {
    const data::Product shirt = test::storeShirt(*db, "Remera", 2500);
    // Replaces the product made by line() with the full shirt, so that the line carries its
    // variants, and picks one by index: 0 is REM-S and 1 is REM-M.
    const auto lineOf = [&](size_t variant, double quantity) {
        CartLine l = line(shirt.id, shirt.name, quantity, 2500);
        l.product = shirt;
        l.variant = (*shirt.variants)[variant];
        return l;
    };
    data::Quote quote;
    quote.items = {toQuoteLine(lineOf(0, 1)), toQuoteLine(lineOf(1, 2))};
    EXPECT_EQ(quote.items[1].selectedVariantSku, QStringLiteral("REM-M"));

    CartProvider cart;
    // Both items have the same product id, so merging by product alone would leave one line of 3.
    // The variant has to count as part of a line's identity.
    addQuoteToCart(cart, quote, {shirt});
    ASSERT_EQ(cart.lines().size(), 2u);
    EXPECT_EQ(cart.lines()[0].variantSku(), QStringLiteral("REM-S"));
    EXPECT_EQ(cart.lines()[1].variantSku(), QStringLiteral("REM-M"));
    EXPECT_DOUBLE_EQ(cart.lines()[1].quantity, 2);

    // A second service on the same store, clock and notes, whose first callback answers true,
    // unlike the fixture's.
    SalesService seller([](const QString&) { return true; }, [] { return std::optional<data::User>(); }, *db,
                        invoicing::ArcaService(), SalesServiceEnvironment{.clock = &clock, .notes = &notes});
    SaleRequest request;
    request.lines = cart.lines();
    request.paymentMethod = QStringLiteral("Efectivo");
    // One shirt and two more at 2500 each: 3 × 2500.
    request.total = 7500;
    data::Sale sale;
    sale.syncId = QStringLiteral("s-quote");
    sale.date = clock.now();
    sale.paymentMethod = request.paymentMethod;
    sale.total = request.total;
    // commitSale() is called directly with a sale the test filled in itself, including its sync id
    // and date.
    seller.commitSale(sale, request);
    const data::Product after = *data::products(*db).get(shirt.id);
    // One REM-S and two REM-M are sold, leaving 4 and 2. The product's own stock is their sum, 6,
    // so it moves together with the variants.
    EXPECT_EQ((*after.variants)[0].stock, 4);
    EXPECT_EQ((*after.variants)[1].stock, 2);
    EXPECT_EQ(after.stock, 6);

    // REM-S removed meanwhile: its line comes without a variant.
    data::Product without = after;
    without.variants->erase(without.variants->begin());
    // Without the reset, the quote would be added to the lines already in the cart.
    cart.resetCart();
    addQuoteToCart(cart, quote, {without});
    ASSERT_EQ(cart.lines().size(), 2u);
    // The line is kept and merely loses its variant, while the other colour is matched by its SKU
    // although its index has changed.
    EXPECT_FALSE(cart.lines()[0].variant);
    EXPECT_EQ(cart.lines()[1].variantSku(), QStringLiteral("REM-M"));
}

TEST_F(QuotesTest, PdfShowsHeaderLinesAndTotal) {
    const PdfText pdf = readPdf(quotePdfBytes(sampleQuote()));
    ASSERT_EQ(pdf.pages, 1);
    const QString& t = pdf.all;
    // The number is padded to six digits. A whole quantity prints as 2 and a fractional one with
    // three decimals, 1.500, while 66.666 is rounded to $66.67. The default item prints as
    // quantity 1 at $0.00 with no description.
    for (const char* expected :
         {"PRESUPUESTO / COTIZACIÓN", "Nº: 000042", "Fecha: 07/03/2024 09:05", "Cliente: Consumidor Final",
          "Cant. Descripción P. Unitario Subtotal", "2 Yerba Mate $100.00 $200.00",
          "1.500 Queso Cremoso $66.67 $100.00", "1 $0.00 $0.00", "TOTAL PRESUPUESTO: $300.00",
          "* Validez de este presupuesto: 7 días corridos."})
        EXPECT_TRUE(t.contains(QString::fromUtf8(expected))) << expected << "\nin: " << t.toStdString();
    // The label is left out altogether when the quote has no notes, and appears below once they
    // are set.
    EXPECT_FALSE(t.contains(QStringLiteral("Observaciones")));

    data::Quote withClient = sampleQuote();
    withClient.clientName = QStringLiteral("María Gómez");
    withClient.notes = QStringLiteral("Retira el sábado");
    const QString t2 = readPdf(quotePdfBytes(withClient)).all;
    EXPECT_TRUE(t2.contains(QStringLiteral("Cliente: María Gómez"))) << t2.toStdString();
    EXPECT_TRUE(t2.contains(QStringLiteral("Observaciones: Retira el sábado"))) << t2.toStdString();
}

TEST_F(QuotesTest, LongPdfFlowsOverPagesWithTheHeaderOnEach) {
    data::Quote q = sampleQuote();
    q.items.clear();
    for (int i = 1; i <= 120; ++i) {
        data::QuoteItem item;
        // Padding to three digits keeps one name from being the start of another: Articulo1 would
        // also be found inside Articulo10, which would spoil the count of one per row.
        item.productName = QStringLiteral("Articulo%1").arg(i, 3, 10, QLatin1Char('0'));
        item.quantity = 1;
        item.unitPrice = 1;
        item.subtotal = 1;
        q.items.push_back(item);
    }
    q.total = 120;
    const PdfText pdf = readPdf(quotePdfBytes(q));
    ASSERT_GT(pdf.pages, 1);
    for (const QString& page : pdf.pageTexts) {
        EXPECT_TRUE(page.contains(QStringLiteral("PRESUPUESTO / COTIZACIÓN")));
        EXPECT_TRUE(page.contains(QStringLiteral("Nº: 000042")));
    }
    // Every row printed once, in order.
    int last = -1;
    // Each name must be found further on than the one before. Starting last at -1 accepts a first
    // match even at position 0.
    for (int i = 1; i <= 120; ++i) {
        const QString name = QStringLiteral("Articulo%1").arg(i, 3, 10, QLatin1Char('0'));
        EXPECT_EQ(pdf.all.count(name), 1) << name.toStdString();
        const int at = static_cast<int>(pdf.all.indexOf(name));
        EXPECT_GT(at, last) << name.toStdString();
        last = at;
    }
    // The total belongs after the last row, so it is printed once, on the final page, and not
    // repeated like the header.
    EXPECT_TRUE(pdf.pageTexts.back().contains(QStringLiteral("TOTAL PRESUPUESTO: $120.00")));
    EXPECT_EQ(pdf.all.count(QStringLiteral("TOTAL PRESUPUESTO")), 1);
}

TEST_F(QuotesTest, SharedFileName) {
    data::Quote q;
    q.id = 42;
    // The time goes from microseconds to milliseconds, dropping the final 456. The id is not
    // padded here, unlike the 000042 inside the PDF.
    EXPECT_EQ(quotePdfFileName(q, Instant::fromMicros(1'700'000'000'123'456)),
              QStringLiteral("Presupuesto_42_1700000000123.pdf"));
}

}  // namespace
