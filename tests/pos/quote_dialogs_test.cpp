// The sale screen's quotes: saving the cart with its PDF, the list, and
// converting a quote back into the cart.

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>

#include "app/ui/snack_bar.h"
#include "data/database_service.h"
#include "data/promotion.h"
#include "data/records.h"
#include "documents/document_fixtures.h"
#include "platform/core/ids.h"
#include "platform/prefs/preferences.h"
#include "platform/state/providers.h"
#include "sales/cart.h"
#include "pos/quotes.h"
#include "pos/ui/quote_dialogs.h"
#include "pos/ui/pos_screen.h"
#include "support/hostile_text.h"
#include "support/store_test.h"
#include "support/snacks.h"

using namespace bk;

namespace {

// The screen is not built in set-up but by open(), so a test can first store the products,
// promotions and quotes that the screen is to show. The members are destroyed in reverse order, so
// printer outlives scope.
class QuoteDialogsTest : public test::StoreTest {
protected:
    void TearDown() override {
        // The screen was built with scope and works on the store, so it has to go before the base
        // class takes the store down. The short wait runs the event loop once more, which lets
        // deferred deletions finish while the store is still there.
        screen.reset();
        QTest::qWait(1);
        StoreTest::TearDown();
    }
    // Returns the product as it stands after the put, so its id can be used to look it up, to name
    // it in a promotion or to build quote items.
    data::Product putProduct(const QString& name, double price) {
        data::Product p;
        p.name = name;
        p.price = price;
        p.stock = 10;
        p.companyId = "VERAVER_I";
        p.syncId = newId();
        data::database().write([&] { data::products(data::database()).put(p); });
        return p;
    }
    // Works on its own copy, so a test that needs the stored id has to take the returned quote.
    // The list names its cards after that id.
    data::Quote putQuote(data::Quote q) {
        data::database().write([&] { data::quotes(data::database()).put(q); });
        return q;
    }
    // The subtotal is worked out here, so 2 units at 90 give 180, and a gift at price 0 gives 0.
    static data::QuoteItem item(int64_t id, const QString& name, double quantity, double price) {
        data::QuoteItem i;
        i.productId = id;
        i.productName = name;
        i.quantity = quantity;
        i.unitPrice = price;
        i.subtotal = quantity * price;
        return i;
    }
    void open() {
        screen = std::make_unique<pos::ui::PosScreen>(scope);
        screen->resize(1280, 800);
        screen->show();
        // A failed ASSERT leaves open() but not the test that called it, which is also why open()
        // returns void.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
    }
    // Looks the child up again on each poll, because dialogs and their widgets appear some time
    // after the click. After five seconds it gives back the last lookup, which is null if no child
    // has that name and otherwise may be a child that is still hidden.
    template <class T>
    T* waitFor(const QString& name) {
        T* found = nullptr;
        (void)QTest::qWaitFor([&] { return (found = screen->findChild<T*>(name)) != nullptr && found->isVisible(); }, 5000);
        return found;
    }
    QString snackText() {
        return test::lastSnack();
    }
    sales::CartProvider& cart() { return scope.get<sales::CartProvider>(); }

    test::RecordingPrints printer;
    state::AppScope scope;
    std::unique_ptr<pos::ui::PosScreen> screen;
};

TEST_F(QuoteDialogsTest, SavingStoresTheSubtotalEmptiesTheCartAndSharesThePdf) {
    const data::Product yerba = putProduct("Yerba", 100);
    data::Promotion promo;  // 3x2: $100 off, which a quote does not take off
    promo.name = "3x2 Yerba";
    promo.type = "N_FOR_M";
    promo.companyId = "VERAVER_I";
    promo.triggerQty = 3;
    promo.payQty = 2;
    promo.applicableProductIds = std::vector<int64_t>{yerba.id};
    data::database().write([&] { data::promotions(data::database()).put(promo); });
    // The client is never stored, just selected on the screen, so the name on the quote comes from
    // the selection.
    data::Client client;
    client.id = 7;
    client.name = "María Gómez";
    open();
    // Moves the cart off the retail list, so that finding it back on retail after saving shows a
    // full reset and not the starting state.
    cart().setPriceList("Mayorista");
    cart().addCartLine(yerba, 3);
    screen->selectClient(client);

    screen->findChild<QPushButton*>("posQuote")->click();
    auto* dialog = waitFor<QDialog>("saveQuoteDialog");
    ASSERT_TRUE(dialog);
    // A note of nothing but spaces has to end up as no note at all.
    dialog->findChild<QLineEdit*>("quoteNote")->setText("   ");
    dialog->findChild<QPushButton*>("quoteSave")->click();
    // Saving and sharing finish after the click returns. The checks below do not wait again, so
    // the quote must be stored and the cart emptied by the time the PDF is shared.
    ASSERT_TRUE(QTest::qWaitFor([&] { return printer.shared.size() == 1; }, 5000));

    const auto quotes = pos::storedQuotes(data::database());
    ASSERT_EQ(quotes.size(), 1u);
    // 3 units at 100 make 300; with the promotion taken off it would be 200.
    EXPECT_DOUBLE_EQ(quotes[0].total, 300);
    EXPECT_EQ(quotes[0].clientName, QStringLiteral("María Gómez"));
    EXPECT_FALSE(quotes[0].notes);
    EXPECT_TRUE(cart().lines().empty());
    EXPECT_EQ(cart().priceList(), sales::retailPriceList);
    EXPECT_FALSE(screen->selectedClient());
    // A quote reserves nothing: the stock of 10 is untouched although 3 units were quoted.
    EXPECT_DOUBLE_EQ(data::products(data::database()).get(yerba.id)->stock, 10);

    // The name carries the quote's id and a time in milliseconds. That time is not fixed by the
    // test, so the pattern checks its 13 digits and not their value.
    const auto& shared = printer.shared[0];
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Presupuesto_%1_\\d{13}\\.pdf$").arg(quotes[0].id))
                    .match(shared.name)
                    .hasMatch())
        << shared.name.toStdString();
    const QString text = test::readPdf(shared.pdf).text;
    EXPECT_TRUE(text.contains(QStringLiteral("TOTAL PRESUPUESTO: $300.00"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Cliente: María Gómez"))) << text.toStdString();
}

TEST_F(QuoteDialogsTest, ListShowsPendingAndConvertedAndConvertingLoadsTheCart) {
    const data::Product yerba = putProduct("Yerba", 100);
    // Has no client name, so its title falls back to "Consumidor Final".
    data::Quote older;
    older.date = Instant::fromLocal(2024, 3, 1, 10, 0);
    older.total = 200;
    older.isConvertedToSale = true;
    older.items = {item(yerba.id, "Yerba", 2, 100)};
    older = putQuote(older);
    data::Quote pending;
    pending.date = Instant::fromLocal(2024, 3, 7, 10, 0);
    pending.clientName = "Juan Pérez";
    pending.total = 5285;
    // Two items of one product, and one whose product was deleted since.
    // and a promotion's gift saved at price 0, which adds nothing.
    pending.items = {item(yerba.id, "Yerba", 2, 90), item(999, "Fernet", 1, 5000), item(yerba.id, "Yerba", 1, 95),
                     item(yerba.id, "Yerba", 1, 0)};
    pending = putQuote(pending);
    // The newest of the three, so it would head the list if deleted quotes were shown. Waiting for
    // exactly two cards below shows that it is left out.
    data::Quote deleted;
    deleted.date = Instant::fromLocal(2024, 3, 9, 10, 0);
    deleted.isDeleted = true;
    putQuote(deleted);

    open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->index().products().empty(); }, 5000));
    screen->findChild<QToolButton*>("posQuotes")->click();
    auto* dialog = waitFor<QDialog>("quotesDialog");
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->findChildren<QFrame*>(QRegularExpression("^quoteCard")).size() == 2; }, 5000));

    // The 7 March quote comes before the 1 March one, although it was stored later: the list runs
    // from newest to oldest.
    QStringList titles;
    for (auto* title : dialog->findChildren<QLabel*>("quoteTitle")) titles << title->text();
    EXPECT_EQ(titles, QStringList({QStringLiteral("Nº %1 - Juan Pérez").arg(pending.id),
                                   QStringLiteral("Nº %1 - Consumidor Final").arg(older.id)}));
    auto* pendingCard = dialog->findChild<QFrame*>(QStringLiteral("quoteCard%1").arg(pending.id));
    auto* olderCard = dialog->findChild<QFrame*>(QStringLiteral("quoteCard%1").arg(older.id));
    // The count is of the quote's items, 4, and not of product units, which would be 5.
    EXPECT_EQ(pendingCard->findChild<QLabel*>("quoteSubtitle")->text(),
              QStringLiteral("Fecha: 07/03/2024 • 4 ítems • $5285.00\nPendiente"));
    EXPECT_TRUE(olderCard->findChild<QLabel*>("quoteSubtitle")->text().endsWith(QStringLiteral("Convertido a Venta")));
    // A converted quote offers no way to convert it again, but it can still be reprinted.
    EXPECT_FALSE(olderCard->findChild<QPushButton*>("quoteConvert"));

    olderCard->findChild<QToolButton*>("quoteReprint")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return printer.shared.size() == 1; }, 5000));
    EXPECT_TRUE(printer.shared[0].name.startsWith(QStringLiteral("Presupuesto_%1_").arg(older.id)));

    pendingCard->findChild<QPushButton*>("quoteConvert")->click();
    // The four items become two cart lines, because the three of Yerba merge into one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return cart().lines().size() == 2 && !dialog->isVisible(); }, 5000));
    const auto& lines = cart().lines();
    EXPECT_EQ(lines[0].product.id, yerba.id);
    EXPECT_DOUBLE_EQ(lines[0].quantity, 3);  // 2 + 1, not the last item's 1
    // The merged line takes the later item's price, 95 and not 90. The gift at 0 that follows
    // neither lowers that price nor adds to the quantity.
    EXPECT_DOUBLE_EQ(lines[0].unitPrice, 95);
    // No product 999 is in the store, so the line is made from the name and price kept in the
    // quote.
    EXPECT_EQ(lines[1].product.id, 999);
    EXPECT_EQ(lines[1].product.name, QStringLiteral("Fernet"));
    EXPECT_DOUBLE_EQ(lines[1].unitPrice, 5000);
    EXPECT_DOUBLE_EQ(lines[1].quantity, 1);
    EXPECT_FALSE(lines[1].isBonus);

    // A gift that is its product's only item still loads, as a regular line at 0.
    sales::CartProvider other;
    data::Quote giftOnly;
    giftOnly.items = {item(yerba.id, "Yerba", 1, 0)};
    pos::addQuoteToCart(other, giftOnly, {yerba});
    ASSERT_EQ(other.lines().size(), 1u);
    EXPECT_DOUBLE_EQ(other.lines()[0].unitPrice, 0);
    EXPECT_FALSE(other.lines()[0].isBonus);
    // Nothing waits between the dialog closing and this check, so the quote has to be marked
    // converted by then.
    EXPECT_TRUE(data::quotes(data::database()).get(pending.id)->isConvertedToSale);
    EXPECT_TRUE(QTest::qWaitFor([&] { return snackText() == QStringLiteral("¡Presupuesto cargado al carrito listo para cobrar!"); }, 5000));
}

TEST_F(QuoteDialogsTest, EmptyListAndEmptyCart) {
    open();
    // With nothing in the cart the button is off and the dialog does not open.
    EXPECT_FALSE(screen->findChild<QPushButton*>("posQuote")->isEnabled());
    // Goes round the disabled button to show that the dialog itself refuses an empty cart. The
    // wait gives a dialog opened by mistake time to appear.
    pos::ui::openSaveQuoteDialog(scope, screen.get(), {});
    QTest::qWait(20);
    EXPECT_FALSE(screen->findChild<QDialog*>("saveQuoteDialog"));

    screen->findChild<QToolButton*>("posQuotes")->click();
    auto* dialog = waitFor<QDialog>("quotesDialog");
    ASSERT_TRUE(dialog);
    // The message turns up once the list has loaded, which may be after the dialog is already
    // visible.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->findChild<QLabel*>("quotesEmpty") != nullptr; }, 5000));
    EXPECT_EQ(dialog->findChild<QLabel*>("quotesEmpty")->text(), QStringLiteral("No hay presupuestos guardados."));
}

// A long list builds its cards as it scrolls, newest first, and gives them
// back when it closes.
TEST_F(QuoteDialogsTest, LongListBuildsCardsAsItScrolls) {
    std::vector<data::Quote> stored(300);
    for (int i = 0; i < 300; ++i) {
        // One hour apart, so no two dates tie: the last element is the newest quote and the first
        // is the oldest.
        stored[size_t(i)].date = Instant::fromLocal(2024, 1, 1, 10, 0).plusSeconds(i * 3600);
        stored[size_t(i)].items = {item(1, "Yerba", 1, 100)};
        stored[size_t(i)].total = 100;
    }
    data::database().write([&] { data::quotes(data::database()).putAll(stored); });

    open();
    screen->findChild<QToolButton*>("posQuotes")->click();
    auto* dialog = waitFor<pos::ui::QuotesDialog>("quotesDialog");
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->builtCards() > 0; }, 5000));
    // Lets building settle before counting, so the limit below is not met merely because the count
    // was taken too early.
    QTest::qWait(20);
    const int first = dialog->builtCards();
    EXPECT_LT(first, 100);
    EXPECT_TRUE(dialog->findChild<QFrame*>(QStringLiteral("quoteCard%1").arg(stored.back().id)));

    auto* bar = dialog->findChild<QScrollArea*>("quotesScroll")->verticalScrollBar();
    // Reaching the bottom builds more cards, which moves the bottom further down, so the jump is
    // repeated. The limit of 100 rounds makes a list that stops growing fail the test instead of
    // hanging it.
    for (int i = 0; i < 100 && dialog->builtCards() < 300; ++i) {
        bar->setValue(bar->maximum());
        QApplication::processEvents();
    }
    EXPECT_EQ(dialog->builtCards(), 300);
    EXPECT_TRUE(dialog->findChild<QFrame*>(QStringLiteral("quoteCard%1").arg(stored.front().id)));

    // The QPointer turns null when the dialog is destroyed, so this tells a deleted dialog from
    // one that is just hidden.
    QPointer<QDialog> closed(dialog);
    dialog->findChild<QPushButton*>("quotesClose")->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return closed.isNull(); }, 5000));
}

TEST_F(QuoteDialogsTest, AClientNameWithMarkupShowsAsTyped) {
    test::HostileText hostile;
    const data::Product yerba = putProduct("Yerba", 100);
    data::Quote q;
    q.date = Instant::fromLocal(2024, 3, 7, 10, 0);
    q.clientName = hostile.name("Juan");
    q.total = 100;
    q.items = {item(yerba.id, hostile.name("Yerba"), 1, 100)};
    q = putQuote(q);
    open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->index().products().empty(); }, 5000));
    screen->findChild<QToolButton*>("posQuotes")->click();
    auto* dialog = waitFor<QDialog>("quotesDialog");
    ASSERT_TRUE(dialog);
    // Waits for a title first, since without cards on screen the plain text check would have no
    // quote to look at.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->findChild<QLabel*>("quoteTitle") != nullptr; }, 5000));
    test::everyShownAsPlainText(hostile);
    dialog->reject();
}

}  // namespace
