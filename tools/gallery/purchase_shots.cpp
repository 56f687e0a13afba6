/*
 * Seeds a shop with one supplier and five products, logs in and saves pictures of the purchase
 * entry page at three window sizes, of its line editor, and of the invoice reader with no file,
 * while reading, after a failure and with a result. The records are stored before the login, and
 * the page is used once its model holds the five products. The reader runs on canned services, so
 * the answer passed in decides which state is pictured. Reader screens are children of the
 * purchase page, so that page is closed last.
 */
#include "gallery.h"

#include <QLineEdit>
#include <QPushButton>
#include <qcoro/qcorotimer.h>

#include "data/product.h"
#include "platform/core/ids.h"
#include "suppliers/ui/invoice_reader.h"
#include "suppliers/ui/purchase_entry.h"

namespace gallery {

namespace {

// Returns the same object that went through put, so the caller can add it to the purchase or
// attach it to an invoice line as its match. A new syncId is made on each call, so two calls with
// the same barcode give two separate syncIds.
data::Product putProduct(store::Database& db, const QString& name, const QString& code, double price, double cost,
                         double stock) {
    data::Product p;
    p.name = name;
    p.barcode = code;
    p.companyId = QStringLiteral("VERAVER_I");
    p.price = price;
    p.costPrice = cost;
    p.stock = stock;
    p.syncId = newId();
    db.write([&] { data::products(db).put(p); });
    return p;
}

// The subtotal is derived here, so quantity and cost can't disagree with it: 6 units at 2700 give
// 16200. Passing std::nullopt as the product makes a line that matched nothing in the shop.
suppliers::reading::InvoiceLine readLine(const QString& name, double qty, double cost,
                                         std::optional<data::Product> product, double suggested) {
    suppliers::reading::InvoiceLine l;
    l.name = name;
    l.description = name;
    l.quantity = qty;
    l.unitCost = cost;
    l.subtotal = qty * cost;
    l.matchedProduct = std::move(product);
    l.suggestedSalePrice = suggested;
    return l;
}

// A reading that never ends, or ends at once with a fixed answer.
suppliers::ui::InvoiceReaderServices fakeServices(std::optional<suppliers::reading::InvoiceReading> answer) {
    suppliers::ui::InvoiceReaderServices s;
    // The answer is captured by value because read is called after fakeServices has returned, when
    // its parameter no longer exists.
    s.read = [answer](QString, data::Supplier, suppliers::reading::ProductList,
                      std::optional<QString>) -> QCoro::Task<suppliers::reading::InvoiceReading> {
        // With no answer the task stays suspended for an hour, far longer than a shot takes, so
        // the screen is still reading when it is saved. With an answer it goes straight to
        // co_return.
        if (!answer) co_await QCoro::sleepFor(std::chrono::hours(1));
        co_return answer.value_or(suppliers::reading::InvoiceReading{});
    };
    // Returns at once without opening a file dialog, which would hold up an unattended run.
    s.pickFile = [](QWidget*) { return QString(); };
    return s;
}

}  // namespace

void purchaseShots(Gallery& g) {
    g.setTheme(QStringLiteral("Claro"));
    SeededApp app(true, kWindowSize);
    store::Database& db = data::database();
    data::Supplier sur;
    sur.name = QStringLiteral("Distribuidora Sur SA");
    sur.syncId = newId();
    db.write([&] { data::suppliers(db).put(sur); });
    const auto yerba = putProduct(db, QStringLiteral("Yerba Mate Playadito 1kg"), QStringLiteral("7790387000012"),
                                  3600, 2400, 12);
    const auto cola = putProduct(db, QStringLiteral("Gaseosa Cola 2.25L Retornable"), QStringLiteral("7790895000997"),
                                 1800, 1200, 30);
    putProduct(db, QStringLiteral("Azúcar Ledesma 1kg"), QStringLiteral("7792540250450"), 1300, 950, 40);
    // The very long name and the fractional stock of 3.5 bring text fitting and decimals into the
    // pictures.
    putProduct(db,
               QStringLiteral("Queso Cremoso La Serenísima Horma Grande por Kilo Fraccionado en el Local"),
               QStringLiteral("2000011"), 9800, 7200, 3.5);
    putProduct(db, QStringLiteral("Fideos Matarazzo Tallarines 500g"), QStringLiteral("7790070318107"), 1450, 980,
               60);

    MainShell* shell = app.logIn();
    if (!shell) {
        ++g.failures;
        return;
    }
    auto* page = suppliers::ui::openPurchaseEntry(*app.scope, sur, shell);
    // The five products stored above must have reached the model first. Adding or removing a
    // putProduct call means changing this number too, or the wait can't be met.
    SeededApp::waitFor([&] { return page->productModel()->rowCount() == 5; });
    // The same product goes in twice, so the pictures also cover a repeated product.
    page->addProductToPurchase(yerba);
    page->addProductToPurchase(yerba);
    page->addProductToPurchase(cola);
    page->setPaymentMethod(QStringLiteral("Cuenta Corriente"));
    // Counted from the current day, so the date in the picture changes from one run to the next.
    page->setDueDate(QDate::currentDate().addDays(30));
    g.save(app.window.get(), QStringLiteral("purchase_entry_wide"));
    app.window->resize(1366, 768);
    g.wait(100);
    g.save(app.window.get(), QStringLiteral("purchase_entry_1366"));
    app.window->resize(760, 640);
    g.wait(100);
    g.save(app.window.get(), QStringLiteral("purchase_entry_tabs"));
    app.window->resize(kWindowSize);
    g.wait(100);
    if (QDialog* d = page->editLine(0)) {
        auto* cost = d->findChild<QLineEdit*>(QStringLiteral("purchaseLineCost"));
        cost->setText(QStringLiteral("2700"));
        // setText doesn't emit textEdited, which Qt keeps for typing by the user, so the signal is
        // sent by hand to make the dialog react as if 2700 had been typed.
        emit cost->textEdited(cost->text());
        d->findChild<QAbstractButton*>(QStringLiteral("purchaseLinePriceSwitch"))->setChecked(true);
        g.save(d, QStringLiteral("purchase_line_editor"));
        d->reject();
    }

    auto list = std::make_shared<const std::vector<data::Product>>(std::vector<data::Product>{yerba, cola});
    // Opens a reader, saves it and returns it still open. The caller has to close it, either right
    // away or after opening further dialogs from it.
    auto shoot = [&](std::optional<QString> file, std::optional<suppliers::reading::InvoiceReading> answer,
                     const QString& name) {
        auto* r = new suppliers::ui::InvoiceReaderScreen(*app.scope, sur, list, file, fakeServices(answer), page);
        // Closing the screen also deletes it, so the returned pointer must not be used after
        // close().
        r->setAttribute(Qt::WA_DeleteOnClose);
        r->show();
        g.wait(80);
        g.save(r, name);
        return r;
    };
    shoot(std::nullopt, std::nullopt, QStringLiteral("invoice_reader_no_file"))->close();
    shoot(QStringLiteral("/tmp/factura.pdf"), std::nullopt, QStringLiteral("invoice_reader_reading"))->close();
    suppliers::reading::InvoiceReading failed;
    failed.errorMessage = QStringLiteral("No se detectaron productos en el comprobante. Probá con una foto más nítida.");
    shoot(QStringLiteral("/tmp/factura.pdf"), failed, QStringLiteral("invoice_reader_failure"))->close();

    suppliers::reading::ParsedInvoice parsed;
    parsed.invoiceNumber = QStringLiteral("0003-00012345");
    parsed.date = QDate(2025, 3, 7);
    parsed.total = 39000;
    // The suggested prices are 50% over cost on the two matched lines (2700 gives 4050, 1100 gives
    // 1650) and 30% on the unmatched one (1500 gives 1950).
    parsed.lines = {readLine(QStringLiteral("Yerba Mate Playadito 1kg"), 6, 2700, yerba, 4050),
                    readLine(QStringLiteral("Gaseosa Cola 2.25L Retornable"), 12, 1100, cola, 1650),
                    readLine(QStringLiteral("Galletitas Criollitas Bagley Paquete Familiar 500g x 3"), 5, 1500,
                             std::nullopt, 1950)};
    suppliers::reading::InvoiceReading ok{parsed, std::nullopt};
    auto* wide = shoot(QStringLiteral("/tmp/factura.pdf"), ok, QStringLiteral("invoice_reader_result_wide"));
    // Index 2 is the third line, the one read without a matched product. The reader stays open
    // until its three dialogs have been saved.
    if (QDialog* d = wide->linkLineToProduct(2)) {
        g.wait(50);
        g.save(d, QStringLiteral("invoice_reader_link"));
        d->reject();
    }
    if (QDialog* d = wide->editAiRules()) {
        g.save(d, QStringLiteral("invoice_reader_rules"));
        d->reject();
    }
    if (QDialog* d = wide->editAiKey()) {
        g.save(d, QStringLiteral("invoice_reader_key"));
        d->reject();
    }
    wide->close();
    // The main window is shrunk before the next reader is created, so that reader opens over the
    // small window from the start.
    app.window->resize(780, 640);
    g.wait(100);
    shoot(QStringLiteral("/tmp/factura.pdf"), ok, QStringLiteral("invoice_reader_result_narrow"))->close();
    app.window->resize(kWindowSize);
    page->close();
    g.wait(50);
}

}  // namespace gallery
