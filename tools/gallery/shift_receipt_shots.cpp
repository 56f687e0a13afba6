/*
 * Seeds an open cash shift with an internal receipt, a fiscal one, a cancelled one and its
 * cancellation note, then saves pictures of the receipt list and the dialogs reached from it. The
 * records go in through one write before the login, and their ids are kept so that later steps can
 * find the rows again. Invoicing options are replaced for the run, so an authorization attempt
 * fails locally and its error can be pictured. Dialogs are found through shownIn, and one that
 * doesn't appear is counted as a failure while the remaining shots go on.
 */
#include "gallery.h"

#include <QComboBox>
#include <QFile>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include "cash/ui/cash_register_screen.h"
#include "cash/ui/shift_receipts_section.h"
#include "data/client.h"
#include "invoicing/arca_service.h"

namespace gallery {

namespace {

// Returns the last visible widget with that object name, or null if none turns up in time.
// Visibility matters because a closed dialog may still be a hidden child of the screen when the
// next one with the same name opens.
template <class T>
T* shownIn(QWidget* in, const char* name) {
    T* w = nullptr;
    SeededApp::waitFor([&] {
        // Cleared on each pass, so a widget seen earlier but hidden or deleted since is not
        // returned.
        w = nullptr;
        for (auto* c : in->findChildren<T*>(QString::fromLatin1(name)))
            if (c->isVisible()) w = c;
        return w != nullptr;
    });
    return w;
}

// The subtotal follows from price and quantity: 2300 by 2 gives 4600. A rate of std::nullopt
// leaves the line without a VAT rate.
data::SaleItem line(const QString& name, double price, double quantity, std::optional<double> rate) {
    data::SaleItem i;
    i.productName = name;
    i.quantity = quantity;
    i.unitPrice = price;
    i.subtotal = price * quantity;
    i.vatRate = rate;
    return i;
}

}  // namespace

// The shift's receipts of every kind, the detail of each, the cancel and
// edit dialogs and the invoicing dialog (B, A with its notice, an error, busy).
void shiftReceiptShots(Gallery& g) {
    g.setTheme(QStringLiteral("Claro"));
    SeededApp app(true, QSize(1366, 768));
    app.install({"cash"});
    store::Database& db = data::database();
    // Nothing leaves the machine: the agency's address answers nobody.
    const invoicing::ArcaOptions saved = invoicing::ArcaOptions::defaults();
    invoicing::ArcaOptions nowhere = saved;
    const QUrl dead(QStringLiteral("http://127.0.0.1:9/"));
    // The testing and the production endpoints are both replaced, so it doesn't matter which mode
    // the shop is in.
    nowhere.endpoints.wsaaTesting = nowhere.endpoints.wsaaProduction = dead;
    nowhere.endpoints.wsfeTesting = nowhere.endpoints.wsfeProduction = dead;
    // The state goes into the folder of this seeded shop, which keeps the run apart from the state
    // folder in the saved options.
    nowhere.stateFolder = app.dir.filePath(QStringLiteral("arca"));
    invoicing::ArcaOptions::setDefaults(nowhere);

    const Instant now = SystemClock::instance().now();
    std::vector<int64_t> ids;
    db.write([&] {
        // Dereferenced without a check: this relies on the seeded shop having a business profile.
        auto profile = *data::businessProfiles(db).query().findFirst();
        profile.enableArcaBilling = true;
        // Files that are there but sign nothing: the login waits for
        // OpenSSL, then fails.
        for (const char* name : {"cert.crt", "key.key"}) {
            QFile f(app.dir.filePath(QString::fromLatin1(name)));
            if (f.open(QIODevice::WriteOnly)) f.write("no es un certificado\n");
        }
        profile.certificatePath = app.dir.filePath(QStringLiteral("cert.crt"));
        profile.privateKeyPath = app.dir.filePath(QStringLiteral("key.key"));
        data::businessProfiles(db).put(profile);

        data::CashRegister r;
        // The shift opens four hours ago and the receipts below date from three hours to thirty
        // minutes ago, so they fall inside it. Moving a sale further back than the opening would
        // take it out of the shift's time.
        r.openedAt = now.plusSeconds(-4 * 3600);
        r.openedBy = QStringLiteral("Ana Pérez");
        r.initialAmount = 5000;
        r.status = QStringLiteral("OPEN");
        data::cashRegisters(db).put(r);

        data::Sale x;
        x.date = now.plusSeconds(-3 * 3600);
        x.total = 4850;
        x.paymentMethod = QStringLiteral("Efectivo");
        x.invoiceLetter = QStringLiteral("X");
        x.clientName = QStringLiteral("María de los Ángeles Fernández Etcheverry y Compañía Distribuidora del Sur");
        x.items = {line(QStringLiteral("Yerba Mate Playadito 1 kg"), 2300, 2, 21),
                   line(QStringLiteral("Bombilla de alpaca"), 250, 1, std::nullopt)};
        x.items[1].isBonus = true;
        x.items[1].promotionName = QStringLiteral("Regalo por compra");
        x.appliedPromoNames = QStringList{QStringLiteral("Regalo por compra")};
        // 4850 divided by 1.21 is 4008.26, and the remaining 841.74 is the VAT, so the two add up
        // to the total.
        x.netAmount = 4008.26;
        x.vatAmount = 841.74;
        // Part paid with a store-credit voucher: the row names both means.
        x.appliedVouchersAmount = 2000;
        // The voucher covers 2000 of the 4850, which leaves 2850 for the cash named as the payment
        // method.
        x.appliedVoucherCodes = QStringList{QStringLiteral("VCH-7F3A91C2")};
        data::sales(db).put(x);

        data::Sale fiscal;
        fiscal.date = now.plusSeconds(-2 * 3600);
        fiscal.total = 12100;
        // A net of 10000 plus 21% VAT of 2100 gives the total of 12100.
        fiscal.netAmount = 10000;
        fiscal.vatAmount = 2100;
        fiscal.paymentMethod = QStringLiteral("Tarjeta Crédito");
        fiscal.isFiscal = true;
        fiscal.invoiceLetter = QStringLiteral("A");
        fiscal.invoiceType = 1;
        fiscal.pointOfSale = 3;
        fiscal.invoiceNumber = 125;
        fiscal.cae = QStringLiteral("75123456789012");
        fiscal.caeVoidDate = now.plusDays(10);
        fiscal.clientName = QStringLiteral("Ferretería Sur S.R.L.");
        fiscal.clientDocument = QStringLiteral("30-71234567-1");
        fiscal.clientVatCondition = QStringLiteral("Responsable Inscripto");
        fiscal.items = {line(QStringLiteral("Taladro percutor 650 W"), 12100, 1, 21)};
        data::sales(db).put(fiscal);

        data::Sale cancelled = x;
        // The copy was taken after x had been stored, so it carries the id of x. Without this
        // reset put would overwrite that receipt and not add another. The note below needs the
        // same.
        cancelled.id = store::autoIncrementId;
        cancelled.date = now.plusSeconds(-3600);
        cancelled.clientName = QStringLiteral("Juan Pérez");
        cancelled.total = 1500;
        cancelled.items = {line(QStringLiteral("Galletitas surtidas"), 750, 2, 21)};
        // These fields belong to the promotion and the voucher of x and would otherwise show up on
        // a receipt that had neither.
        cancelled.appliedPromoNames.reset();
        cancelled.appliedVouchersAmount.reset();
        cancelled.appliedVoucherCodes.reset();
        cancelled.paymentMethod = QStringLiteral("Transferencia");
        cancelled.isReturned = true;
        data::sales(db).put(cancelled);
        data::Sale note = cancelled;
        note.id = store::autoIncrementId;
        note.date = now.plusSeconds(-1800);
        note.total = -1500;
        note.invoiceLetter = QStringLiteral("NC-X");
        for (auto& i : note.items) {
            // Quantity and subtotal change sign while the unit price stays positive: -2 at 750
            // gives -1500, the total of the note. The dereference relies on line() having set both
            // values.
            i.quantity = -*i.quantity;
            i.subtotal = -*i.subtotal;
        }
        data::sales(db).put(note);

        // Has the same name and document number as the client on the fiscal receipt, so the shop
        // knows that client as well.
        data::Client c;
        c.name = QStringLiteral("Ferretería Sur S.R.L.");
        c.documentNumber = QStringLiteral("30-71234567-1");
        c.accountType = QStringLiteral("Responsable Inscripto");
        data::clients(db).put(c);
        // Read after the puts, once the records have their ids. The order has to match the names
        // array used for the detail shots.
        ids = {x.id, fiscal.id, note.id};
    });

    MainShell* shell = app.logIn();
    if (!shell) {
        ++g.failures;
        return;
    }
    // The module is chosen by position, and the cast after it checks that the cash screen is
    // really there.
    shell->selectModule(2);
    auto* screen = qobject_cast<cash::ui::CashRegisterScreen*>(shell->moduleScreen());
    auto* section = screen ? screen->findChild<cash::ui::ShiftReceiptsSection*>() : nullptr;
    if (!section) {
        ++g.failures;
        return;
    }
    auto& cash = app.scope->get<cash::CashProviders>();
    // Waits for the sales to be loaded and for the rows to be in the model, since an empty list
    // could otherwise be saved or searched.
    SeededApp::waitFor([&] { return !cash.openShiftSales.value().isLoading() && section->model()->rowCount() > 0; });
    if (auto* page = screen->findChild<QScrollArea*>(QStringLiteral("cashOpenPage"))) {
        page->ensureWidgetVisible(section, 0, 0);
        // Scrolls so that the section starts 40 pixels below the top of the view: a section at 900
        // in the page sets the bar to 860.
        page->verticalScrollBar()->setValue(section->mapTo(page->widget(), QPoint(0, 0)).y() - 40);
    }
    g.save(app.window.get(), QStringLiteral("shift_receipts_list"));
    section->searchBox()->setText(QStringLiteral("x"));
    g.save(section, QStringLiteral("shift_receipts_search_x"));
    section->searchBox()->setText(QStringLiteral("zzz"));
    g.save(section, QStringLiteral("shift_receipts_no_match"));
    // The filter must be gone before rows are looked up, because rowOf searches only what the
    // model currently shows.
    section->searchBox()->clear();

    // Looks the row up again on each use, so no position is kept while the list may change. Gives
    // -1 when no row holds the id.
    auto rowOf = [&](int64_t id) {
        for (int i = 0; i < section->model()->rowCount(); ++i)
            if (section->model()->receiptAt(i).sale.id == id) return i;
        return -1;
    };
    const char* names[] = {"shift_receipt_detail_x", "shift_receipt_detail_fiscal", "shift_receipt_detail_cancellation"};
    for (int k = 0; k < 3; ++k) {
        section->openRow(rowOf(ids[size_t(k)]));
        // The dialog is awaited here because it may not be visible yet when openRow returns.
        if (auto* d = shownIn<QDialog>(screen, "receiptDetailDialog")) {
            g.save(d, QString::fromLatin1(names[k]));
            d->close();
        } else {
            ++g.failures;
        }
        g.wait(50);
    }

    // The internal receipt of a Responsable Inscripto (the shop above) and of
    // a Monotributo shop, which sees no VAT: its detail and its receipt dialog.
    auto detailAndReceipt = [&](const QString& shop) {
        section->openRow(rowOf(ids[0]));
        if (auto* d = shownIn<QDialog>(screen, "receiptDetailDialog")) {
            g.save(d, QStringLiteral("shift_receipt_detail_x_") + shop);
            // The receipt dialog is reached through the print button of the detail, so the detail
            // stays open until the receipt has been saved and accepted.
            if (auto* print = d->findChild<QPushButton*>(QStringLiteral("receiptPrint"))) print->click();
            if (auto* r = shownIn<QDialog>(screen, "bkReceiptDialog")) {
                g.save(r, QStringLiteral("receipt_dialog_x_") + shop);
                r->accept();
            } else {
                ++g.failures;
            }
            d->close();
        } else {
            ++g.failures;
        }
        g.wait(50);
    };
    auto shopCondition = [&](const QString& condition) {
        db.write([&] {
            // Reads the stored profile and writes it back with one field changed, so the billing
            // settings made above are kept.
            auto profile = *data::businessProfiles(db).query().findFirst();
            profile.vatCondition = condition;
            data::businessProfiles(db).put(profile);
        });
    };
    // Remembered so that the later dialogs see the shop's own condition again and not the last one
    // pictured.
    const std::optional<QString> before = data::businessProfiles(db).query().findFirst()->vatCondition;
    shopCondition(QStringLiteral("Responsable Inscripto"));
    detailAndReceipt(QStringLiteral("inscripto"));
    shopCondition(QStringLiteral("Monotributo"));
    detailAndReceipt(QStringLiteral("monotributo"));
    shopCondition(before.value_or(QStringLiteral("Monotributo")));

    // Cancel and edit, from the internal receipt's detail.
    auto fromDetail = [&](const char* button, const char* dialog, const QString& shot) {
        // Opens the detail of the internal receipt and presses the named button. The resulting
        // dialog is searched for under the screen, so it is found whether or not the detail stays
        // open. If the detail never appears, the missing dialog is still counted, as one failure.
        section->openRow(rowOf(ids[0]));
        if (auto* d = shownIn<QDialog>(screen, "receiptDetailDialog"))
            if (auto* b = d->findChild<QPushButton*>(QString::fromLatin1(button))) b->click();
        if (auto* d = shownIn<QDialog>(screen, dialog)) {
            g.save(d, shot);
            d->close();
        } else {
            ++g.failures;
        }
        g.wait(50);
    };
    fromDetail("receiptCancel", "cancelSaleDialog", QStringLiteral("shift_receipt_cancel"));
    fromDetail("receiptEdit", "receiptEditDialog", QStringLiteral("shift_receipt_edit"));

    // Invoicing: B, A with its notice, busy, then the failure.
    section->pressRowButton(rowOf(ids[0]));
    if (auto* d = shownIn<QDialog>(screen, "invoiceArcaDialog")) {
        g.save(d, QStringLiteral("shift_invoice_b"));
        if (auto* a = d->findChild<QPushButton*>(QStringLiteral("invoiceLetterA"))) a->click();
        // The tax number is the one of the client stored above, who has the VAT condition
        // "Responsable Inscripto".
        if (auto* tax = d->findChild<QLineEdit*>(QStringLiteral("invoiceTaxId"))) tax->setText(QStringLiteral("30-71234567-1"));
        g.save(d, QStringLiteral("shift_invoice_a"));
        if (auto* go = d->findChild<QPushButton*>(QStringLiteral("invoiceAuthorize"))) go->click();
        // Grabbed at once, before the answer can come in.
        d->grab().save(g.out.filePath(QStringLiteral("shift_invoice_busy.png")));
        // The limit is raised to 20000 because the failure comes only after OpenSSL has been run
        // on the unusable certificate files.
        SeededApp::waitFor([&] { return d->findChild<QWidget*>(QStringLiteral("invoiceErrorBox"))->isVisible(); }, 20000);
        g.save(d, QStringLiteral("shift_invoice_error"));
        d->findChild<QPushButton*>(QStringLiteral("invoiceCancel"))->click();
    } else {
        ++g.failures;
    }
    g.wait(50);
    // The defaults are shared and would outlive this function, so the options read at the start
    // are put back for whatever runs next.
    invoicing::ArcaOptions::setDefaults(saved);
}

}  // namespace gallery
