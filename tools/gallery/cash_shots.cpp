/*
 * Fills a store with sales, shifts and drawer movements, then drives the real cash register screen
 * through a shift and photographs its states. Earlier sales and two closed shifts are stored
 * before logging in; opening the shift by its own button must come before the later movements,
 * which are dated after it. Records are put straight into the store, so the screen is refreshed
 * and its providers awaited before the next picture. Every dialog is rejected or submitted before
 * the next step, and the shift stays open to the end. A screen or dialog that fails to appear
 * mostly adds to g.failures and the run goes on.
 */
#include "gallery.h"

#include <QScrollArea>
#include <QScrollBar>

#include "cash/ui/cash_register_screen.h"
#include "cash/ui/egress_dialogs.h"
#include "data/card_transaction.h"
#include "data/check_record.h"
#include "data/operating_expense.h"
#include "data/payment_records.h"
#include "pos/ui/pos_screen.h"

namespace gallery {

namespace {

// Local wall-clock time on the current date, so the shifts and sales fall on "today" whenever the
// gallery runs.
Instant todayAt(int hour, int minute = 0) {
    const QDate d = QDate::currentDate();
    return Instant::fromLocal(d.year(), d.month(), d.day(), hour, minute, 0);
}

void putSale(store::Database& db, Instant when, double total, const QString& method) {
    data::Sale s;
    s.date = when;
    s.total = total;
    s.paymentMethod = method;
    db.write([&] { data::sales(db).put(s); });
}

// An egress is always paid in cash here; only the receipt number may be left out.
void putEgress(store::Database& db, Instant when, const QString& category, const QString& description, double amount,
               std::optional<QString> receipt = std::nullopt) {
    data::OperatingExpense e;
    e.date = when;
    e.category = category;
    e.description = description;
    e.amount = amount;
    e.paymentMethod = QStringLiteral("Efectivo");
    e.receiptNumber = receipt;
    db.write([&] { data::operatingExpenses(db).put(e); });
}

// Polls for a child of this type and object name until it is visible. The lambda stores each
// look-up in w, and visibility is tested again after the wait, so a child that exists but stays
// hidden gives null just like one that was never found. Callers must test the result.
template <class T>
T* shownChild(QWidget* in, const char* name) {
    T* w = nullptr;
    SeededApp::waitFor([&] { return (w = in->findChild<T*>(QString::fromLatin1(name))) && w->isVisible(); });
    return w && w->isVisible() ? w : nullptr;
}

// Waits until none of the three providers behind the screen is loading. Call it after each change
// to the register and before a picture, or the shot may catch a half-loaded page.
void settleCash(SeededApp& app) {
    auto& cash = app.scope->get<cash::CashProviders>();
    SeededApp::waitFor([&] {
        return !cash.currentCashRegister.value().isLoading() && !cash.cashShiftSummary.value().isLoading() &&
               !cash.closedCashRegisters.value().isLoading();
    });
}

}  // namespace

// The closed form with the day's earlier sales, the open shift wide and
// narrow, the close confirmation, the previous shifts, the egress form of
// both kinds with its warning, the egress list and the two look-ups.
void cashShots(Gallery& g) {
    g.setTheme(QStringLiteral("Claro"));
    SeededApp app(true, QSize(1366, 768));
    app.install({"cash"});
    store::Database& db = data::database();
    // One hour ago (3600'000'000 microseconds), but not before 00:05 today. At 14:00 this gives
    // 13:00; at 00:30 an hour back would be 23:30 yesterday, so 00:05 is used and the sales still
    // count as today's.
    const Instant earliest = Instant::fromMicros(std::max<int64_t>(todayAt(0, 5).micros, SystemClock::instance().now().micros - 3600'000'000LL));
    putSale(db, earliest, 1250, QStringLiteral("Efectivo"));
    putSale(db, earliest.plusSeconds(60), 3400, QStringLiteral("Tarjeta Débito"));

    // Two earlier shifts: one closed with its count, one closed by the next opening.
    {
        data::CashRegister r;
        r.openedAt = todayAt(8).plusDays(-2);
        r.openedBy = QStringLiteral("María de los Ángeles Fernández Etcheverry");
        r.initialAmount = 5000;
        r.status = QStringLiteral("CLOSED");
        r.closedAt = r.openedAt.plusSeconds(9 * 3600);
        r.closedBy = r.openedBy;
        // The difference is counted less expected: 48150.5 - 48250.5 = -100, the shortage the
        // notes explain. Change the three figures together.
        r.finalExpectedAmount = 48250.5;
        r.finalRealAmount = 48150.5;
        r.difference = -100;
        r.notes = QStringLiteral("Faltan $100 por gasto no registrado de artículos de limpieza comprados en el "
                                 "almacén de enfrente");
        // This shift has no final amounts, since nobody counted the drawer. It closes at 00:01,
        // ahead of the earliest possible sale at 00:05, so the day's first sales fall after the
        // last closed shift.
        data::CashRegister auto_;
        auto_.openedAt = todayAt(8).plusDays(-1);
        auto_.openedBy = QStringLiteral("Cajero POS");
        auto_.initialAmount = 3000;
        auto_.status = QStringLiteral("CLOSED");
        auto_.closedAt = todayAt(0, 1);
        auto_.closedBy = QStringLiteral("Sistema");
        db.write([&] {
            data::cashRegisters(db).put(r);
            data::cashRegisters(db).put(auto_);
        });
    }

    MainShell* shell = app.logIn();
    // Without a shell there is nothing to photograph, so the run counts one failure and stops
    // here.
    if (!shell) {
        ++g.failures;
        return;
    }
    shell->selectModule(2);
    // The module is chosen by position; the cast makes sure that position really holds the
    // register before the names below are looked up in it.
    auto* screen = qobject_cast<cash::ui::CashRegisterScreen*>(shell->moduleScreen());
    if (!screen) {
        ++g.failures;
        return;
    }
    settleCash(app);
    g.save(app.window.get(), QStringLiteral("cash_closed"));

    // Open with a float, then a busy shift.
    if (auto* amount = shownChild<QLineEdit>(screen, "cashOpeningAmount")) amount->setText(QStringLiteral("5000"));
    if (auto* open = shownChild<QPushButton>(screen, "cashOpen")) open->click();
    settleCash(app);
    // Taken once the opening has settled, so the movements below are not dated before the shift
    // they belong to.
    const Instant now = SystemClock::instance().now();
    putSale(db, now, 8200, QStringLiteral("Transferencia"));
    putSale(db, now, 15000, QStringLiteral("Tarjeta Crédito"));
    putSale(db, now, 2300, QStringLiteral("Cuenta Corriente"));
    putSale(db, now, 12000, QStringLiteral("Cheque"));
    putEgress(db, now, QStringLiteral("Depósito a Banco / Caja Fuerte"), QStringLiteral("Depósito banco Galicia"), 2000);
    putEgress(db, now, QStringLiteral("Fletes / Logística"),
              QStringLiteral("Pago de flete a Transportes Rápido del Sur por la entrega de mercadería del proveedor"),
              750, QStringLiteral("Factura B 0001-00004523"));
    // Together the three egresses take 2000 + 750 + 300 = 3050 out of the drawer.
    putEgress(db, now, QStringLiteral("Cambio / Sencillo"), QStringLiteral("Cambio / Sencillo"), 300);
    {
        data::PaymentRecord p;
        p.date = now;
        p.amount = 1800;
        p.clientId = 1;
        db.write([&] { data::paymentRecords(db).put(p); });
        data::CardTransaction visa, debit;
        visa.transactionDate = now.plusSeconds(1);
        visa.estimatedSettlementDate = now;
        visa.cardBrand = QStringLiteral("Visa");
        visa.cardType = QStringLiteral("Crédito");
        visa.installments = 3;
        visa.grossAmount = 15000;
        visa.netAmount = 14220.75;
        visa.authorizationCode = QStringLiteral("004512");
        visa.terminalName = QStringLiteral("Posnet Mostrador");
        // The debit coupon starts as a copy and keeps the dates of the first. Its optional
        // authorisation code and terminal are reset, or it would show those of the Visa coupon.
        // The gross amounts, 15000 and 3400, match the credit and debit card sales above.
        debit = visa;
        debit.cardBrand = QStringLiteral("Maestro");
        debit.cardType = QStringLiteral("Débito");
        debit.installments = 1;
        debit.grossAmount = 3400;
        debit.netAmount = 3366;
        debit.authorizationCode.reset();
        debit.terminalName.reset();
        data::CheckRecord cheque, other;
        cheque.issueDate = now.plusSeconds(1);
        cheque.paymentDate = now.plusDays(30);
        cheque.amount = 10000;
        cheque.taxAmount = 150;
        cheque.bank = QStringLiteral("Banco de la Provincia de Buenos Aires");
        cheque.checkNumber = QStringLiteral("00045871");
        cheque.issuerName = QStringLiteral("Distribuidora El Progreso S.R.L.");
        // Copied for the issue date. The two cheques, 10000 and 2000, add up to the 12000 cheque
        // sale; the second has its tax reset so the list shows a row without one.
        other = cheque;
        other.paymentDate = now.plusDays(12);
        other.amount = 2000;
        other.taxAmount.reset();
        other.bank = QStringLiteral("Banco Nación");
        other.checkNumber = QStringLiteral("1203");
        other.issuerName = QStringLiteral("Juan Pérez");
        db.write([&] {
            data::cardTransactions(db).put(visa);
            data::cardTransactions(db).put(debit);
            data::checkRecords(db).put(cheque);
            data::checkRecords(db).put(other);
        });
    }
    // The records went into the store behind the screen's back, so its data is refreshed by hand
    // and awaited before the shot.
    cash::ui::refreshCashRegisterData(*app.scope);
    settleCash(app);
    g.save(app.window.get(), QStringLiteral("cash_open_wide"));
    if (auto* page = screen->findChild<QScrollArea*>(QStringLiteral("cashOpenPage"))) {
        // Scrolled to the end for the lower half of the page, then back to the top so the later
        // window shots start from there.
        page->verticalScrollBar()->setValue(page->verticalScrollBar()->maximum());
        g.save(app.window.get(), QStringLiteral("cash_open_wide_bottom"));
        page->verticalScrollBar()->setValue(0);
    }

    // The close confirmation.
    if (auto* counted = shownChild<QLineEdit>(screen, "cashCountedAmount")) counted->setText(QStringLiteral("9800,50"));
    if (auto* close = shownChild<QPushButton>(screen, "cashClose")) close->click();
    // The dialog is looked for after click() returns, so the screen must open it without a nested
    // event loop; exec() there would hold the run at the click. Rejecting it leaves the shift open
    // for the remaining pictures.
    if (auto* ask = shownChild<QDialog>(screen, "cashCloseConfirm")) {
        g.save(ask, QStringLiteral("cash_close_confirm"));
        ask->reject();
    } else {
        ++g.failures;
    }
    g.wait(50);

    // The egress form: a withdrawal above the drawer, then an expense.
    if (auto* egress = shownChild<QPushButton>(screen, "cashHeaderEgress")) egress->click();
    if (auto* form = shownChild<cash::ui::EgressForm>(screen, "cashEgressForm")) {
        if (auto* amount = form->findChild<QLineEdit*>(QStringLiteral("cashEgressAmount")))
            amount->setText(QStringLiteral("50000"));
        g.save(form, QStringLiteral("cash_egress_withdrawal"));
        // The same form is switched to its expense kind, which saves closing it and opening
        // another.
        form->setWithdrawal(false);
        if (auto* d = form->findChild<QLineEdit*>(QStringLiteral("cashEgressDescription")))
            d->setText(QStringLiteral("Compra de artículos de limpieza"));
        if (auto* r = form->findChild<QLineEdit*>(QStringLiteral("cashEgressReceipt")))
            r->setText(QStringLiteral("Factura B 0001-00004523"));
        g.save(form, QStringLiteral("cash_egress_expense"));
        form->submit();
    } else {
        ++g.failures;
    }
    g.wait(100);
    settleCash(app);
    g.save(app.window.get(), QStringLiteral("cash_egress_snack"));
    if (auto* egress = shownChild<QPushButton>(screen, "cashHeaderEgress")) egress->click();
    if (auto* form = shownChild<cash::ui::EgressForm>(screen, "cashEgressForm")) {
        // A newly opened form is confirmed with nothing typed, to show its messages for empty
        // fields.
        form->findChild<QPushButton*>(QStringLiteral("cashEgressConfirm"))->click();
        g.save(form, QStringLiteral("cash_egress_errors"));
        form->reject();
    }
    g.wait(50);

    // The egress list and the two look-ups.
    const std::pair<const char*, const char*> lists[] = {{"cashQuickEgressList", "cashEgressList"},
                                                         {"cashQuickCoupons", "cashCouponsDialog"},
                                                         {"cashQuickCheques", "cashChequesDialog"}};
    const QString names[] = {QStringLiteral("cash_egress_list"), QStringLiteral("cash_coupons"),
                             QStringLiteral("cash_cheques")};
    for (int i = 0; i < 3; ++i) {
        if (auto* b = shownChild<QPushButton>(screen, lists[i].first)) b->click();
        // A button that was not found needs no count of its own: its dialog does not appear
        // either, and that adds the failure.
        if (auto* d = shownChild<QDialog>(screen, lists[i].second)) {
            g.save(d, names[i]);
            d->reject();
        } else {
            ++g.failures;
        }
        g.wait(50);
    }

    // Previous shifts, one expanded.
    if (auto* tabs = screen->findChild<QTabWidget*>(QStringLiteral("cashTabs"))) tabs->setCurrentIndex(1);
    settleCash(app);
    // Checks each head found in turn; how many stay expanded is up to the heads themselves.
    for (auto* head : screen->findChildren<QAbstractButton*>(QStringLiteral("cashHistoryHead"))) head->setChecked(true);
    g.save(app.window.get(), QStringLiteral("cash_history"));
    // Back to the first tab, which the narrow picture shows.
    if (auto* tabs = screen->findChild<QTabWidget*>(QStringLiteral("cashTabs"))) tabs->setCurrentIndex(0);

    // Narrow: the header buttons drop to their own row.
    app.window->resize(470, 900);
    g.wait(300);
    g.save(app.window.get(), QStringLiteral("cash_open_narrow"));
    app.window->resize(1366, 768);
    g.wait(100);

    // From the sale screen's drawer panel: the screen as a page over the sale.
    app.install({"pos"});
    shell->selectModule(1);
    g.wait(200);
    // Searched from the window, because the chip and the drawer panel belong to the sale screen
    // and not to the register screen used so far.
    if (auto* chip = shownChild<QPushButton>(app.window.get(), "cashDrawerChip")) chip->click();
    if (auto* manage = shownChild<QPushButton>(app.window.get(), "drawerManage")) manage->click();
    // shownChild demands visibility, so a register screen that exists but is hidden counts as a
    // failure.
    if (shownChild<cash::ui::CashRegisterScreen>(app.window.get(), "cashRegisterScreen"))
        g.save(app.window.get(), QStringLiteral("cash_over_sale"));
    else
        ++g.failures;
}

}  // namespace gallery
