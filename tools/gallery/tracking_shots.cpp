/*
 * Fills the follow-ups module with debts, cheques, card coupons and expenses and photographs its
 * tabs at three window sizes, then its dialogs at full size. One SeededApp serves for everything,
 * so each dialog is rejected and destroyed before the next is opened. The dialogs are opened
 * through the tabs' own methods or by clicking buttons found by object name, many of them in rows
 * that exist because of the seeded records. A dialog missing from the common helper counts as a
 * failure without stopping the rest.
 */
#include "gallery.h"

#include <QMenu>

#include "data/finance_repository.h"
#include "clients/ui/clients_screen.h"
#include "clients/ui/tracking_screen.h"
#include "data/payment_records.h"
#include "platform/core/ids.h"

namespace gallery {

namespace {

// Each list is a table of tuples with one row per record, and the loops add details to chosen
// rows. The very long name is used for a client, a supplier, a cheque issuer and a coupon's
// client, to show how the layouts cope with it.
void seedFollowUps(store::Database& db) {
    data::FinanceRepository repo(db);
    const QString longName =
        QStringLiteral("Distribuidora Mayorista del Litoral Sociedad Anónima Comercial e Industrial");
    const std::tuple<QString, double, QString, QString> debtors[] = {
        {QStringLiteral("Juan Pérez"), 15230.5, QStringLiteral("+54 9 11 5555-1234"), QStringLiteral("Av. Corrientes 1234, CABA")},
        {longName, 987.5, QStringLiteral("0341 455-1200"),
         QStringLiteral("Ruta Nacional 9 km 312, Parque Industrial Sur, Rosario, Santa Fe")},
        {QStringLiteral("Kiosco El Sol"), 820, QString(), QString()}};
    int doc = 1;
    for (const auto& [name, balance, phone, address] : debtors) {
        data::Client c;
        c.name = name;
        // doc goes up here, so the supplier below already sees the next value: the first round
        // gives client 20000001 and supplier 30-72-9.
        c.documentNumber = QString::number(20000000 + doc++);
        c.accountType = QStringLiteral("Consumidor Final");
        c.defaultInvoiceType = QStringLiteral("Ticket");
        c.balance = balance;
        // Empty texts leave the field unset, so Kiosco El Sol has neither phone nor address.
        if (!phone.isEmpty()) c.phone = phone;
        if (!address.isEmpty()) c.address = address;
        c.syncId = newId();
        db.write([&] { data::clients(db).put(c); });
        data::Supplier s;
        s.name = name == QStringLiteral("Juan Pérez") ? QStringLiteral("Molinos Río de la Plata") : name;
        s.documentNumber = QStringLiteral("30-7%1-9").arg(doc);
        // Suppliers are owed twice the client's balance, 30461 against 15230.5 in the first round,
        // which keeps the two tabs easy to tell apart.
        s.balance = balance * 2;
        if (!phone.isEmpty()) s.phone = phone;
        db.write([&] { data::suppliers(db).put(s); });
    }
    const Instant now = SystemClock::instance().now();
    const std::tuple<QString, double, data::CheckType, data::CheckStatus, std::optional<double>> cheques[] = {
        {QStringLiteral("Galicia"), 150000, data::CheckType::thirdParty, data::CheckStatus::inPortfolio, 12.0},
        {QStringLiteral("Santander"), 48250.75, data::CheckType::own, data::CheckStatus::deposited, std::nullopt},
        {QStringLiteral("Nación"), 9800, data::CheckType::thirdParty, data::CheckStatus::transferredToSupplier,
         std::nullopt},
        {QStringLiteral("Macro"), 3200, data::CheckType::thirdParty, data::CheckStatus::bounced, std::nullopt}};
    int n = 0;
    for (const auto& [bank, amount, type, status, tax] : cheques) {
        data::CheckRecord c;
        c.bank = bank;
        // The increment happens here, so below this line n is 1 for the first cheque. Cheque 1
        // gets number 00041 and is due in 5 days, cheque 4 gets 00044 and is due in 20.
        c.checkNumber = QStringLiteral("0004%1").arg(++n);
        c.amount = amount;
        c.checkType = type;
        c.status = status;
        c.issuerName = n == 1 ? longName : QStringLiteral("Juan Pérez");
        if (n == 1) c.issuerCuit = QStringLiteral("30-71234567-9");
        c.clientName = n == 1 ? std::optional<QString>(QStringLiteral("Juan Pérez")) : std::nullopt;
        if (status == data::CheckStatus::transferredToSupplier) c.recipientSupplierName = QStringLiteral("Molinos");
        if (n == 2) c.notes = QStringLiteral("Pago alquiler de marzo");
        c.taxAmount = tax;
        c.issueDate = now;
        c.paymentDate = now.plusDays(5 * n);
        repo.saveCheque(c);
    }
    const std::tuple<QString, QString, int, double, QString> coupons[] = {
        {QStringLiteral("Visa"), QStringLiteral("Crédito"), 3, 1000, QStringLiteral("pending")},
        {QStringLiteral("Mastercard"), QStringLiteral("Débito"), 1, 2000, QStringLiteral("settled")},
        {QStringLiteral("Naranja"), QStringLiteral("Crédito"), 6, 500, QStringLiteral("pending")}};
    n = 0;
    for (const auto& [brand, type, installments, gross, status] : coupons) {
        data::CardTransaction c;
        c.cardBrand = brand;
        c.cardType = type;
        c.installments = installments;
        c.grossAmount = gross;
        c.commissionRate = 3;
        // The 0.03 must stay in step with the rate of 3 above. A gross amount of 1000 gives a
        // commission of 30 and a net of 970.
        c.commissionAmount = gross * 0.03;
        c.netAmount = gross - c.commissionAmount;
        c.status = status;
        // n starts at zero in this loop and goes up at its end: the coupons date from today,
        // yesterday and the day before, and settle in 10, 9 and 8 days.
        c.transactionDate = now.plusDays(-n);
        c.estimatedSettlementDate = now.plusDays(10 - n);
        if (n == 0) {
            c.terminalName = QStringLiteral("Posnet Mostrador");
            c.authorizationCode = QStringLiteral("845123");
            c.clientName = longName;
        }
        ++n;
        repo.saveCardTransaction(c);
    }
    const std::tuple<QString, QString, double, QString> expenses[] = {
        {QStringLiteral("Alquiler"), QStringLiteral("Alquiler local marzo"), 350000, QStringLiteral("Transferencia")},
        {QStringLiteral("Servicios (Luz/Gas/Agua)"), QStringLiteral("Factura de luz Edenor bimestral"), 48210.3,
         QStringLiteral("Efectivo")},
        {QStringLiteral("Insumos / Limpieza"), QStringLiteral("Bolsas y lavandina"), 5400, QStringLiteral("Efectivo")}};
    n = 0;
    for (const auto& [category, description, amount, method] : expenses) {
        data::OperatingExpense e;
        e.category = category;
        e.description = description;
        e.amount = amount;
        e.paymentMethod = method;
        e.date = now.plusDays(-n);
        // Raised after the date is set, so the first expense is dated today and is the one with a
        // receipt number.
        if (n++ == 0) e.receiptNumber = QStringLiteral("0003-00012345");
        repo.saveExpense(e);
    }
}

}  // namespace

// Every follow-ups tab wide and compact, and every dialog of the module.
void trackingShots(Gallery& g) {
    g.setTheme(QStringLiteral("Claro"));
    SeededApp app(true, kWindowSize);
    // The registry is a single instance for the whole process and outlives any one app. Emptying
    // it before the install keeps tabs registered earlier from showing up here.
    app::ui::TrackingTabRegistry::instance().clear();
    app.install({"clients"});
    seedFollowUps(data::database());
    MainShell* shell = app.logIn();
    if (!shell) {
        ++g.failures;
        return;
    }
    shell->selectModule(9);
    auto* screen = qobject_cast<clients::ui::TrackingScreen*>(shell->moduleScreen());
    if (!screen) {
        ++g.failures;
        return;
    }
    // Pairs the position that showPosition and content take with the part used in the file name:
    // position 3 at the first size gives tracking_cheques_wide. Six tabs at three sizes make 18
    // pictures.
    const std::pair<int, const char*> tabs[] = {{1, "receivables"}, {2, "payables"}, {3, "cheques"},
                                                {4, "coupons"},     {7, "expenses"}, {8, "agenda"}};
    for (const QSize size : {kWindowSize, QSize(1366, 768), QSize(820, 640)}) {
        app.window->resize(size);
        g.wait(150);
        const QString suffix = size == kWindowSize ? QStringLiteral("wide")
                               : size.width() == 1366 ? QStringLiteral("1366")
                                                      : QStringLiteral("compact");
        for (const auto& [position, name] : tabs) {
            screen->showPosition(position);
            g.wait(150);
            g.save(app.window.get(), QStringLiteral("tracking_%1_%2").arg(QLatin1String(name), suffix));
        }
    }
    app.window->resize(kWindowSize);
    g.wait(150);

    // Shows a tab, lets openIt act on that tab's content, then finds the dialog by object name
    // under the screen, saves it and rejects it. openIt must return while the dialog is still
    // open, or there would be nothing left to photograph.
    auto dialogShot = [&](int position, const std::function<void(QWidget*)>& openIt, const QString& dialogName,
                          const QString& shot) {
        screen->showPosition(position);
        g.wait(100);
        openIt(screen->content(position));
        g.wait(200);
        QDialog* d = screen->findChild<QDialog*>(dialogName);
        if (!d) {
            QTextStream(stderr) << "no dialog " << dialogName << '\n';
            ++g.failures;
            return;
        }
        g.save(d, shot);
        d->reject();
        // Delivers pending deleteLater calls now. A rejected dialog still waiting for deletion
        // would otherwise be found again by its name, and chequeDialog is opened twice.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        g.wait(100);
    };
    using namespace clients::ui;
    dialogShot(7, [](QWidget* t) { qobject_cast<ExpensesTab*>(t)->openExpenseDialog(); }, QStringLiteral("expenseDialog"),
               QStringLiteral("tracking_dialog_expense"));
    dialogShot(7,
               [](QWidget* t) {
                   // Takes the first button with this name. It belongs to a row, so it depends on
                   // the seeded expenses; the same goes for the cheque, coupon, payable and
                   // receivable buttons below.
                   t->findChild<QToolButton*>(QStringLiteral("expenseDelete"))->click();
               },
               QStringLiteral("expenseDeleteDialog"), QStringLiteral("tracking_dialog_expense_delete"));
    dialogShot(3, [](QWidget* t) { qobject_cast<ChequesTab*>(t)->showNewChequeDialog(); }, QStringLiteral("chequeDialog"),
               QStringLiteral("tracking_dialog_cheque"));
    // The date picker over the new-cheque dialog.
    screen->showPosition(3);
    // Done without dialogShot because the dialog has to stay open while its date button opens a
    // second one. The picker is a child of the dialog, so it is rejected first.
    qobject_cast<ChequesTab*>(screen->content(3))->showNewChequeDialog();
    g.wait(200);
    if (QDialog* d = screen->findChild<QDialog*>(QStringLiteral("chequeDialog"))) {
        d->findChild<QPushButton*>(QStringLiteral("chequeDate"))->click();
        g.wait(200);
        if (auto* picker = d->findChild<QDialog*>(QStringLiteral("datePickerDialog"))) {
            g.save(picker, QStringLiteral("tracking_dialog_cheque_date"));
            picker->reject();
        }
        d->reject();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        g.wait(100);
    }
    dialogShot(3,
               [](QWidget* t) {
                   // A blank record is enough to bring up the transfer dialog, which is rejected
                   // and not confirmed.
                   data::CheckRecord c;
                   qobject_cast<ChequesTab*>(t)->changeChequeStatus(c, data::CheckStatus::transferredToSupplier);
               },
               QStringLiteral("chequeTransferDialog"), QStringLiteral("tracking_dialog_cheque_transfer"));
    dialogShot(3, [](QWidget* t) { t->findChild<QToolButton*>(QStringLiteral("chequeDelete"))->click(); },
               QStringLiteral("chequeDeleteDialog"), QStringLiteral("tracking_dialog_cheque_delete"));
    dialogShot(4, [](QWidget* t) { t->findChild<QToolButton*>(QStringLiteral("couponDelete"))->click(); },
               QStringLiteral("couponDeleteDialog"), QStringLiteral("tracking_dialog_coupon_delete"));
    dialogShot(2, [](QWidget* t) { t->findChild<QPushButton*>(QStringLiteral("payablePay"))->click(); },
               QStringLiteral("supplierPaymentDialog"), QStringLiteral("tracking_dialog_supplier_payment"));
    dialogShot(1, [](QWidget* t) { t->findChild<QPushButton*>(QStringLiteral("receivableCollect"))->click(); },
               QStringLiteral("clientCollectionDialog"), QStringLiteral("tracking_dialog_collection"));
    dialogShot(1, [](QWidget* t) { t->findChild<QPushButton*>(QStringLiteral("receivableWhatsApp"))->click(); },
               QStringLiteral("reminderDialog"), QStringLiteral("tracking_dialog_reminder"));
    // The state menu of a cheque.
    screen->showPosition(3);
    g.wait(100);
    if (auto* menu = screen->findChild<QMenu*>(QStringLiteral("chequeStateMenuList"))) {
        // popup returns at once, where exec would wait for a choice, so the menu can be saved
        // while open. The point is in screen coordinates.
        menu->popup(QPoint(900, 300));
        g.save(menu, QStringLiteral("tracking_cheque_state_menu"));
        menu->hide();
    }
}

}  // namespace gallery
