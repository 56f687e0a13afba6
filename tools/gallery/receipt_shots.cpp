/*
 * Fills a shop with fifteen receipts of different kinds, logs in, opens the receipt list and saves
 * it in several sizes and themes together with its menus and annulment dialogs. Each annulment is
 * started with annulSale, and waitDialog then picks up the dialog by its object name. The steps
 * share one store and one session, so their order matters: the user is switched to a seller and
 * back to the administrator before the last part. That part stores one more sale, paid with a
 * voucher and cash, and annuls it through the sales service.
 */
#include "gallery.h"

#include <QListView>
#include <QMenu>

#include "app/ui/tracking_tabs.h"
#include "clients/ui/tracking_screen.h"
#include "documents/receipts/ui/receipt_annulment.h"
#include "documents/receipts/receipt_rows.h"
#include "documents/receipts/ui/receipts_screen.h"
#include "app/business_profile_repository.h"
#include "app/permissions.h"
#include "data/voucher.h"
#include "sales/service/sales_service.h"
#include "platform/core/errors.h"
#include "platform/core/ids.h"
#include "support/await.h"

namespace gallery {

namespace {

using documents::receipts::ReceiptsScreen;

// Writes a finished sale straight to the store without going through the sales service. For fiscal
// receipts hoursAgo also feeds the invoice number and the CAE, so two of them need different
// values: 1 gives number 121 and a CAE ending in 001.
data::Sale putReceipt(store::Database& db, int hoursAgo, double total, const QString& letter, bool fiscal,
                      const QString& client, const QString& method,
                      std::vector<std::pair<QString, double>> items, bool withCae = true) {
    data::Sale s;
    s.date = SystemClock::instance().now().plusSeconds(-3600LL * hoursAgo);
    s.total = total;
    s.invoiceLetter = letter;
    s.isFiscal = fiscal;
    if (!client.isEmpty()) s.clientName = client;
    s.clientDocument = QStringLiteral("20-41122233-4");
    s.paymentMethod = method;
    if (fiscal) {
        s.pointOfSale = 3;
        s.invoiceNumber = 120 + hoursAgo;
        // Looks at the end of the letter so that a credit note gets the same type as its invoice:
        // both "A" and "NC-A" give 1, while "B" gives 6.
        s.invoiceType = letter.endsWith(QLatin1Char('A')) ? 1 : 6;
        // Without the CAE the sale is still fiscal and numbered, which puts a receipt lacking its
        // authorization in the list.
        if (withCae) {
            s.cae = QStringLiteral("75123456789%1").arg(hoursAgo, 3, 10, QLatin1Char('0'));
            s.caeVoidDate = s.date.plusDays(10);
        }
    }
    s.syncId = newId();
    for (auto& [name, amount] : items) {
        data::SaleItem i;
        i.productName = name;
        // The sign of the amount picks the direction, so a credit note line of -1200 is stored
        // with quantity -1 and subtotal -1200.
        i.quantity = amount < 0 ? -1 : 1;
        i.subtotal = amount;
        i.syncId = newId();
        s.items.push_back(i);
    }
    db.write([&] { data::sales(db).put(s); });
    return s;
}

// The dialog may not exist yet when this is called, so each pass searches again, and being found
// isn't enough: it must also be visible. Callers check the result for null before using it.
QDialog* waitDialog(QWidget* parent, const char* name) {
    QDialog* d = nullptr;
    SeededApp::waitFor([&] { return (d = parent->findChild<QDialog*>(QString::fromLatin1(name))) && d->isVisible(); });
    return d;
}

// A $4000 sale paid with a $2950 voucher and $1050 cash: its ticket, its
// invoice page and its receipt dialog list both means, and its annulment
// gives the voucher part back as a new voucher.
void voucherAndCashShots(Gallery& g, SeededApp& app) {
    store::Database& db = data::database();
    data::Voucher spent;
    spent.code = QStringLiteral("VCH-7F3A9C21");
    spent.amount = 2950;
    // The sale below is written directly, so nothing redeems the voucher along the way. It is
    // stored as already spent, to agree with a sale that used it.
    spent.remainingAmount = 0;
    spent.isUsed = true;
    spent.issueDate = SystemClock::instance().now().plusDays(-3);
    spent.expiryDate = data::voucherExpiryDate(spent.issueDate);
    spent.syncId = newId();
    db.write([&] { data::vouchers(db).put(spent); });
    data::Sale sale = putReceipt(db, 0, 4000, QStringLiteral("X"), false, QStringLiteral("Marta Ríos"),
                                 QStringLiteral("Efectivo"),
                                 {{QStringLiteral("Yerba Mate Playadito 1kg"), 2500},
                                  {QStringLiteral("Termo Stanley 1L"), 1500}});
    // putReceipt leaves the unit price unset. Both amounts are positive, so each line has quantity
    // 1 and its price equals its subtotal.
    for (data::SaleItem& line : sale.items) line.unitPrice = line.subtotal;
    sale.appliedVoucherCodes = QStringList{spent.code};
    sale.appliedVouchersAmount = 2950;
    // Stores the same sale a second time, now with the voucher: 2950 of the 4000 is covered by it,
    // which leaves 1050 for cash. The service finds the sale by id later, so the store has to hold
    // these fields by then.
    db.write([&] { data::sales(db).put(sale); });

    const data::BusinessProfile profile =
        app.scope->get<app::BusinessProfileProviders>().repository().businessProfileOrDefault();
    // Rendered as a roll here and as an A4 page next, from the same sale and profile, so the two
    // layouts can be compared.
    saveDocument(g, documents::SaleDocumentService::buildSaleDocumentPdf(false, true, profile, sale),
                 QStringLiteral("document_roll_voucher_and_cash"), true);
    saveDocument(g, documents::SaleDocumentService::buildSaleDocumentPdf(false, false, profile, sale),
                 QStringLiteral("document_a4_voucher_and_cash"));
    auto receipt = documents::SaleDocumentService::showReceiptDialog(app.window.get(), profile, sale, [] {}, [] {});
    if (QDialog* d = waitDialog(app.window.get(), "bkReceiptDialog")) {
        g.save(d, QStringLiteral("receipt_dialog_voucher_and_cash"));
        d->close();
    }
    try {
        const auto service = app.scope->get<sales::SalesProviders>().salesService.value();
        // Runs the real annulment and waits for it. The sale it returns is the cancelling
        // document, which is printed next.
        const data::Sale note = bk::test::await(service->cancelSale(sale.id));
        saveDocument(g, documents::SaleDocumentService::buildSaleDocumentPdf(false, true, profile, note),
                     QStringLiteral("document_roll_voucher_and_cash_annulled"), true);
    } catch (const std::exception& e) {
        // A refused annulment counts as one failure and is logged. Without the catch the exception
        // would leave this function and end the shots.
        ++g.failures;
        qWarning().noquote() << "the voucher and cash sale could not be annulled:" << errorText(e);
    }
}

}  // namespace

// "Comprobantes y NC" in the follow-ups module: wide with a row expanded and
// both row menus, narrow, 1366x768; the three annulment dialogs (internal,
// the notice without the credit-note code, the choice) and the error dialog;
// a sale paid by voucher and cash, printed, shown and annulled.
void receiptShots(Gallery& g) {
    g.setTheme(QStringLiteral("Claro"));
    SeededApp app(true, kWindowSize);
    app.install({"receipts", "clients"});
    store::Database& db = data::database();
    const data::Sale invoice = putReceipt(db, 1, 12100, QStringLiteral("B"), true, QStringLiteral("Juan Pérez"),
                                          QStringLiteral("Tarjeta Débito"),
                                          {{QStringLiteral("Yerba Mate Playadito 1kg"), 8400},
                                           {QStringLiteral("Termo Stanley 1L"), 3700}});
    const data::Sale ticket = putReceipt(db, 2, 3130.5, QStringLiteral("X"), false, {}, QStringLiteral("Efectivo"),
                                         {{QStringLiteral("Alfajor Jorgito x12"), 3130.5}});
    putReceipt(db, 3, -1200, QStringLiteral("NC-X"), false, QStringLiteral("Ana Gómez"), QStringLiteral("Efectivo"),
               {{QStringLiteral("Galletitas Criollitas"), -1200}});
    // This credit note and the invoice after it carry the same client and the same amount with
    // opposite signs. The long client name tests how the rows fit their text.
    putReceipt(db, 4, -45980, QStringLiteral("NC-A"), true,
               QStringLiteral("Distribuidora Mayorista del Litoral Sociedad Anónima Comercial e Industrial"),
               QStringLiteral("Transferencia"), {{QStringLiteral("Aceite Natura 1.5L x12"), -45980}});
    putReceipt(db, 5, 45980, QStringLiteral("A"), true,
               QStringLiteral("Distribuidora Mayorista del Litoral Sociedad Anónima Comercial e Industrial"),
               QStringLiteral("Transferencia"), {{QStringLiteral("Aceite Natura 1.5L x12"), 45980}});
    // The last argument withholds the CAE from this fiscal receipt.
    putReceipt(db, 6, 980, QStringLiteral("B"), true, QStringLiteral("Kiosco El Sol"), QStringLiteral("Cuenta Corriente"),
               {{QStringLiteral("Coca-Cola 2.25L"), 980}}, false);
    data::Sale returned = putReceipt(db, 7, 2500, QStringLiteral("X"), false, QStringLiteral("Lucía Gómez"),
                                     QStringLiteral("Efectivo"), {{QStringLiteral("Queso Cremoso"), 2500}});
    // The returned mark isn't a parameter of putReceipt, so the sale is stored again with it set.
    // That updates the existing record, and the sale still counts once in the total awaited below.
    returned.isReturned = true;
    db.write([&] { data::sales(db).put(returned); });
    // Eight plain receipts, 8 to 15 hours old, with totals from 1500 to 3250, make the list
    // longer.
    for (int i = 0; i < 8; ++i)
        putReceipt(db, 8 + i, 1500 + 250 * i, QStringLiteral("X"), false, QStringLiteral("Cliente %1").arg(i + 1),
                   QStringLiteral("Efectivo"), {{QStringLiteral("Pan Lactal"), 1500 + 250 * i}});

    MainShell* shell = app.logIn();
    if (!shell) {
        ++g.failures;
        return;
    }
    // The module and the tab are chosen by position. If either order changes, the casts give null
    // and the function counts a failure instead of working on the wrong screen.
    shell->selectModule(9);
    auto* host = qobject_cast<TrackingTabHost*>(shell->moduleScreen());
    auto* screen = host ? qobject_cast<ReceiptsScreen*>(host->content(5)) : nullptr;
    if (!screen) {
        ++g.failures;
        return;
    }
    // Seven receipts stored one by one plus eight from the loop. This number has to follow a
    // change in the seeded receipts.
    SeededApp::waitFor([&] { return screen->model()->totalCount() == 15; });
    screen->model()->toggleExpanded(0);
    g.save(app.window.get(), QStringLiteral("receipts_wide"));
    QMenu* menu = screen->rowMenu(invoice);
    // popup returns at once, unlike exec, so the menu can be saved and closed from here.
    menu->popup(QPoint(900, 200));
    g.save(menu, QStringLiteral("receipts_wide_menu"));
    menu->close();

    app.window->resize(1366, 768);
    g.wait(100);
    g.save(app.window.get(), QStringLiteral("receipts_1366"));

    app.window->resize(600, 800);
    g.wait(150);
    g.save(app.window.get(), QStringLiteral("receipts_narrow"));
    menu = screen->rowMenu(invoice);
    menu->popup(QPoint(400, 200));
    g.save(menu, QStringLiteral("receipts_narrow_menu"));
    menu->close();
    app.window->resize(kWindowSize);
    g.wait(100);
    g.setTheme(QStringLiteral("Oscuro"));
    g.save(app.window.get(), QStringLiteral("receipts_wide_dark"));
    g.setTheme(QStringLiteral("Claro"));

    auto internal = documents::receipts::annulSale(*app.scope, screen, ticket);
    if (QDialog* d = waitDialog(screen, documents::receipts::kInternalDialogName)) {
        g.save(d, QStringLiteral("receipts_annul_internal"));
        // Rejecting leaves the sale as it was. The same holds for the fiscal dialog below, whose
        // invoice is needed again in the seller's part.
        d->reject();
    }
    auto fiscal = documents::receipts::annulSale(*app.scope, screen, invoice);
    if (QDialog* d = waitDialog(screen, documents::receipts::kFiscalDialogName)) {
        g.save(d, QStringLiteral("receipts_annul_fiscal"));
        d->reject();
    }
    // The sale was annulled meanwhile: the service refuses it.
    auto stale = documents::receipts::annulSale(*app.scope, screen, [&] {
        // Only this copy has the mark cleared, while the store still holds the sale as returned.
        // The confirmation dialog therefore opens as for a live sale, and the refusal comes after
        // the confirmation.
        data::Sale s = returned;
        s.isReturned = false;
        return s;
    }());
    if (QDialog* d = waitDialog(screen, documents::receipts::kInternalDialogName)) {
        // Confirmed for real, unlike the dialogs rejected above, because the error appears only
        // once the annulment is attempted.
        if (auto* b = d->findChild<QPushButton*>(QStringLiteral("annulConfirm"))) b->click();
    }
    if (QDialog* d = waitDialog(screen, documents::receipts::kErrorDialogName)) {
        g.save(d, QStringLiteral("receipts_annul_error"));
        d->accept();
    }

    // A seller without the credit-note code: the notice, then the choice.
    data::User seller = app.admin;
    // The seller starts as a copy of the administrator and would carry the same id. Resetting it
    // makes put add a new user and not overwrite the administrator.
    seller.id = store::autoIncrementId;
    seller.email = QStringLiteral("vendedor@donpepe.com.ar");
    seller.role = QStringLiteral("VENDEDOR");
    db.write([&] { data::users(db).put(seller); });
    app.scope->get<app::Session>().setSessionUser(seller);
    // Permissions follow the session change with a delay, so both are awaited: the credit-note one
    // must be gone and the refund one present. Starting earlier could still show the
    // administrator's dialogs.
    SeededApp::waitFor([&] { return !app::hasPermission(*app.scope, QStringLiteral("billing.creditNote")) &&
                                    app::hasPermission(*app.scope, QStringLiteral("pos.refund")); });
    auto denied = documents::receipts::annulSale(*app.scope, app.window.get(), invoice);
    if (QDialog* d = waitDialog(app.window.get(), documents::receipts::kCreditNoteNoticeName)) {
        g.save(d, QStringLiteral("receipts_annul_notice"));
        // The notice has to be accepted for the flow to go on to the choice dialog saved next.
        d->accept();
    }
    if (QDialog* d = waitDialog(app.window.get(), documents::receipts::kFiscalDialogName)) {
        g.save(d, QStringLiteral("receipts_annul_fiscal_disabled"));
        d->reject();
    }
    g.wait(50);
    // The administrator is put back first, so the annulment in the last part doesn't run with the
    // seller's permissions.
    app.scope->get<app::Session>().setSessionUser(app.admin);
    // Comes last because it adds further sales to the store, which would upset the count of
    // fifteen awaited earlier.
    voucherAndCashShots(g, app);
    g.wait(50);
}

}  // namespace gallery
