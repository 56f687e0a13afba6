/*
 * Photographs the clients module over a small set of stored clients, sales and payments, most of
 * them tied to one client whose profile is shown. The records must exist before logging in, and
 * the waits compare the row counts of the screens' models with the number of records stored here.
 * Form, profile and dialogs are opened through the functions the program offers and closed again
 * before the next step. Sales and payments carry fixed dates, so those do not change from run to
 * run.
 */
#include "gallery.h"

#include <QListView>

#include "clients/ui/client_form.h"
#include "clients/ui/client_profile.h"
#include "clients/ui/clients_screen.h"
#include "data/payment_records.h"
#include "platform/core/ids.h"

namespace gallery {

namespace {

// Returns the client as it stands after put(), because the sales and payments stored next refer to
// it by id.
data::Client putClient(store::Database& db, const QString& name, const QString& doc, double balance,
                       const QString& kind = QStringLiteral("Consumidor Final")) {
    data::Client c;
    c.name = name;
    c.documentNumber = doc;
    c.accountType = kind;
    c.defaultInvoiceType = QStringLiteral("Factura B");
    c.balance = balance;
    c.phone = QStringLiteral("+54 9 11 5555-1234");
    c.address = QStringLiteral("Av. Corrientes 1234, CABA");
    c.zone = QStringLiteral("Centro");
    c.syncId = newId();
    db.write([&] { data::clients(db).put(c); });
    return c;
}

data::Sale putSale(store::Database& db, const data::Client& c, double total, const QString& letter, bool fiscal,
                   int daysAgo, std::vector<std::pair<QString, double>> items) {
    data::Sale s;
    // daysAgo decides the date, the payment method and the invoice number. With 1 the sale is
    // dated 19 March 2025, paid in cash (odd) and numbered 121; an even number puts it on the
    // current account.
    s.date = Instant::fromLocal(2025, 3, 20, 11, 30).plusDays(-daysAgo);
    s.total = total;
    s.paymentMethod = daysAgo % 2 ? QStringLiteral("Efectivo") : QStringLiteral("Cuenta Corriente");
    s.clientId = c.id;
    s.clientName = c.name;
    s.invoiceLetter = letter;
    s.isFiscal = fiscal;
    // A sale that is not fiscal keeps its number, CAE and expiry unset, which sets the internal
    // ticket apart from the invoice.
    if (fiscal) {
        s.pointOfSale = 3;
        s.invoiceNumber = 120 + daysAgo;
        s.invoiceType = 6;
        s.cae = QStringLiteral("75123456789012");
        s.caeVoidDate = s.date.plusDays(10);
    }
    s.syncId = newId();
    // Each item is one unit whose subtotal is the given amount. The total is not worked out from
    // them, so callers pass figures that agree: 8400 + 3700 = 12100.
    for (auto& [name, amount] : items) {
        data::SaleItem i;
        i.productName = name;
        i.quantity = 1;
        i.subtotal = amount;
        i.syncId = newId();
        s.items.push_back(i);
    }
    db.write([&] { data::sales(db).put(s); });
    return s;
}

}  // namespace

// The clients list (also in selection mode and at 1366x768), the form with
// address suggestions, the profile wide and compact with both tabs, and the
// payment and annulment dialogs.
void clientShots(Gallery& g) {
    g.setTheme(QStringLiteral("Claro"));
    SeededApp app(true, kWindowSize);
    app.install({"clients"});
    store::Database& db = data::database();
    const auto juan = putClient(db, QStringLiteral("Juan Pérez"), QStringLiteral("20-41122233-4"), 15230.5);
    putClient(db, QStringLiteral("Distribuidora Mayorista del Litoral Sociedad Anónima Comercial e Industrial"),
              QStringLiteral("30-71234567-9"), 0, QStringLiteral("Responsable Inscripto"));
    putClient(db, QStringLiteral("Ana Gómez"), QStringLiteral("27333444"), 0);
    putClient(db, QStringLiteral("Kiosco El Sol"), QStringLiteral("20-30111222-3"), 820, QStringLiteral("Monotributista"));
    putSale(db, juan, 12100, QStringLiteral("B"), true, 1,
            {{QStringLiteral("Yerba Mate Playadito 1kg"), 8400}, {QStringLiteral("Termo Stanley 1L"), 3700}});
    putSale(db, juan, 3130.5, QStringLiteral("X"), false, 2, {{QStringLiteral("Alfajor Jorgito x12"), 3130.5}});
    // A credit note: total and item are negative, and the letter carries the "NC-" prefix.
    putSale(db, juan, -1200, QStringLiteral("NC-X"), false, 3, {{QStringLiteral("Galletitas Criollitas"), -1200}});
    for (int i = 0; i < 3; ++i) {
        data::PaymentRecord p;
        p.clientId = juan.id;
        // Payments of 2000, 2500 and 3000 on 10, 11 and 12 March.
        p.amount = 2000 + 500 * i;
        p.date = Instant::fromLocal(2025, 3, 10 + i, 17, 45);
        p.syncId = newId();
        db.write([&] { data::paymentRecords(db).put(p); });
    }

    MainShell* shell = app.logIn();
    if (!shell) {
        ++g.failures;
        return;
    }
    shell->selectModule(4);
    auto* screen = qobject_cast<clients::ui::ClientsScreen*>(shell->moduleScreen());
    if (!screen) {
        ++g.failures;
        return;
    }
    // Four is the number of putClient() calls above; another client there means another number
    // here, or the wait cannot be met.
    SeededApp::waitFor([&] { return screen->model()->totalCount() == 4; });
    g.save(app.window.get(), QStringLiteral("clients_list"));
    screen->startSelection();
    screen->selectAllVisible();
    app.window->resize(1366, 768);
    g.wait(100);
    g.save(app.window.get(), QStringLiteral("clients_list_selection_1366"));
    // Selection mode is left and the size restored, so the form and the profile open over the
    // plain list.
    screen->cancelSelection();
    app.window->resize(kWindowSize);
    g.wait(100);

    auto* form = clients::ui::openClientForm(*app.scope, screen, std::nullopt);
    form->nameEdit()->setText(QStringLiteral("Marta Fernández"));
    form->documentEdit()->setText(QStringLiteral("27-28999111-5"));
    form->addressField()->setText(QStringLiteral("Av. Rivadavia 5"));
    // The suggestions are handed to the field directly, so the picture needs no address look-up
    // and shows the same three each time.
    form->addressField()->showSuggestions({QStringLiteral("Avenida Rivadavia 5000, Caballito, Buenos Aires, Argentina"),
                                           QStringLiteral("Avenida Rivadavia 500, Monserrat, Buenos Aires, Argentina"),
                                           QStringLiteral("Rivadavia 5, Quilmes, Buenos Aires, Argentina")});
    g.save(app.window.get(), QStringLiteral("client_form_suggestions"));
    form->submitClientForm();
    form->close();
    g.wait(50);

    auto* profile = clients::ui::openClientProfile(*app.scope, screen, juan);
    // The three sales stored for this client; the row expanded next must already be in the model.
    SeededApp::waitFor([&] { return profile->saleModel()->totalCount() == 3; });
    profile->saleModel()->toggleExpanded(0);
    g.save(app.window.get(), QStringLiteral("client_profile_wide_purchases"));
    profile->tabs()->setCurrentIndex(1);
    g.save(app.window.get(), QStringLiteral("client_profile_wide_payments"));
    // Opened on the payments tab and rejected before the window shrinks, so it does not cover the
    // compact pictures.
    QDialog* pay = profile->showAccountPaymentDialog();
    g.save(pay, QStringLiteral("client_payment_dialog"));
    pay->reject();
    app.window->resize(600, 780);
    g.wait(100);
    // The payments tab is still the current one, so it comes first here and the purchases follow.
    g.save(app.window.get(), QStringLiteral("client_profile_compact_payments"));
    profile->tabs()->setCurrentIndex(0);
    g.save(app.window.get(), QStringLiteral("client_profile_compact_purchases"));
    app.window->resize(kWindowSize);
    g.wait(100);

    const auto sales = data::sales(db).query().findAll();
    // The indexes follow the order of the putSale() calls: 0 is the invoice, 1 the internal
    // ticket. A sale stored ahead of them would shift both.
    profile->annul(sales[1]);  // the internal ticket
    g.wait(100);
    if (auto* d = profile->findChild<QDialog*>(QStringLiteral("annulInternalDialog"))) {
        g.save(d, QStringLiteral("client_annul_internal"));
        // Rejected so the fiscal dialog does not open on top of this one.
        d->reject();
    }
    profile->annul(sales[0]);  // the invoice
    g.wait(100);
    if (auto* d = profile->findChild<QDialog*>(QStringLiteral("annulFiscalDialog"))) {
        g.save(d, QStringLiteral("client_annul_fiscal"));
        d->reject();
    }
    g.wait(50);
}

}  // namespace gallery
