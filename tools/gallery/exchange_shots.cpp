/*
 * Stores three products and a sale made of them, logs in, opens the exchange page on that sale and
 * saves two pictures: the page with units chosen, then the dialog that follows the confirm click.
 * The products go in first, because the sale's lines take their ids. A shell or a success dialog
 * that never comes is counted in Gallery::failures, which becomes the program's exit code.
 */
#include "gallery.h"

#include "pos/ui/exchange_dialog.h"

namespace gallery {

// The exchange page of a stored sale: a line partly returned, one returned
// in full and one sold by weight, with units chosen; then the voucher issued.
void exchangeShots(Gallery& g) {
    g.setTheme(QStringLiteral("Claro"));
    SeededApp app(true, kWindowSize);
    store::Database& db = data::database();
    auto product = [&](const QString& name, double price, double stock, bool weighed) {
        data::Product p;
        p.name = name;
        p.barcode = name.left(3).toUpper();
        p.companyId = QStringLiteral("VERAVER_I");
        p.price = price;
        p.stock = stock;
        p.isFractional = weighed;
        if (weighed) p.unitOfMeasure = QStringLiteral("Kg");
        db.write([&] { data::products(db).put(p); });
        return p;
    };
    const data::Product yerba = product(QStringLiteral("Yerba Mate Playadito 1kg"), 4200, 24, false);
    const data::Product galletitas = product(QStringLiteral("Galletitas Criollitas"), 1350, 40, false);
    const data::Product queso = product(QStringLiteral("Queso Cremoso"), 8900, 6.5, true);
    auto line = [](const data::Product& p, double quantity, double subtotal, double returned) {
        data::SaleItem item;
        item.productId = p.id;
        item.productName = p.name;
        item.quantity = quantity;
        item.unitPrice = p.price;
        item.subtotal = subtotal;
        item.returnedQuantity = returned;
        return item;
    };
    data::Sale sale;
    sale.date = SystemClock::instance().now().plusDays(-3);
    sale.paymentMethod = QStringLiteral("Efectivo");
    sale.invoiceLetter = QStringLiteral("X");
    sale.clientName = QStringLiteral("Lucía Gómez");
    // Subtotals are quantity times price: 3 x 4200 = 12600, 2 x 1350 = 2700 and 1.5 x 8900 =
    // 13350.
    sale.items = {line(yerba, 3, 12600, 1), line(galletitas, 2, 2700, 2), line(queso, 1.5, 13350, 0)};
    sale.total = 12600 + 2700 + 13350;
    sale.hasPartialReturn = true;
    db.write([&] { data::sales(db).put(sale); });

    MainShell* shell = app.logIn();
    if (!shell) {
        ++g.failures;
        return;
    }
    QPointer<pos::ui::ExchangeDialog> page = pos::ui::openExchangePage(*app.scope, shell, sale);
    page->setChosenQuantity(0, 1);
    page->setChosenQuantity(2, 1.5);
    g.save(app.window.get(), QStringLiteral("exchange_page"));

    if (auto* confirm = page->findChild<QPushButton*>(QStringLiteral("exchangeConfirm"))) confirm->click();
    // The page can be deleted while events run, so the QPointer is tested before each use.
    SeededApp::waitFor([&] { return page && page->successDialog(); });
    if (page && page->successDialog()) {
        g.save(page->successDialog(), QStringLiteral("exchange_success"));
        page->successDialog()->accept();
    } else {
        ++g.failures;
    }
    SeededApp::waitFor([&] { return page.isNull(); }, 2000);
}

}  // namespace gallery
