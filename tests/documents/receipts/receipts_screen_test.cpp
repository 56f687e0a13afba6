// The receipts screen as the user sees it: chips and their counts, the
// period button, the row actions of both layouts, the exchange behind
// "pos.refund", and the annulment flows against the fake tax agency, from
// the confirmation to the snack bar or the "Error al Anular" dialog.

#include "documents/receipts/ui/receipts_screen.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>

#include "app/permissions.h"
#include "app/session.h"
#include "app/ui/registries.h"
#include "app/ui/snack_bar.h"
#include "app/ui/tracking_tabs.h"
#include "data/database_service.h"
#include "data/records.h"
#include "data/stock_movement.h"
#include "data/voucher.h"
#include "documents/receipts/ui/receipt_annulment.h"
#include "documents/receipts/receipt_rows.h"
#include "invoicing/arca_fixture.h"
#include "platform/core/ids.h"
#include "platform/pdf/print_service.h"
#include "platform/prefs/preferences.h"
#include "sales/service/sales_service.h"
#include "pos/ui/exchange_dialog.h"
#include "reports/report_period.h"
#include "platform/system/secret_box.h"
#include "app/business_profile_repository.h"
#include "support/store_faults.h"
#include "support/painted_text.h"
#include "support/snacks.h"

using namespace bk;
using namespace bk::documents::receipts;

namespace {

// The widget argument is ignored: the text comes from test::lastSnack() whatever widget is passed.
QString snackText(QWidget*) {
    return test::lastSnack();
}

// Turns a menu into the object names of its actions, with "-" for a separator, so one comparison
// checks the entries, their order and their grouping without depending on the visible texts.
QStringList keys(QMenu* menu) {
    QStringList out;
    for (QAction* a : menu->actions()) out << (a->isSeparator() ? QStringLiteral("-") : a->objectName());
    return out;
}

// Sets up a billing shop, a client, a product and a logged-in seller on top of the fake tax
// agency. Tests create sales with sell(), which goes through the sales service, or with put(),
// which writes a bare record, and then call open() for a screen that has loaded its list.
class ReceiptsScreenTest : public test::ArcaTest {
protected:
    void SetUp() override {
        // Runs first, because the options and the profile used below belong to the base fixture.
        ArcaTest::SetUp();
        // Connects the exchange action to the real dialog; the exchange test looks for that dialog
        // under the host.
        pos::ui::installExchangeOpener();
        // The screen builds its services itself, so the agency options reach them through these
        // process-wide defaults. TearDown puts the plain ones back.
        invoicing::ArcaOptions::setDefaults(options());
        auto& repo = scope.get<app::BusinessProfileProviders>().repository();
        business = repo.businessProfileOrDefault();
        business.taxId = profile.taxId;
        business.certificatePath = profile.certificatePath;
        business.privateKeyPath = profile.privateKeyPath;
        business.pointOfSale = profile.pointOfSale;
        business.enableArcaBilling = true;
        business.vatCondition = profile.vatCondition;
        // Stored as the shop set it up, before anyone logs in.
        app::BusinessProfileRepository(data::database(), system::SecretBox::instance()).saveBusinessProfile(business);
        // The usual user may issue fiscal credit notes. A test that wants a seller without that
        // code logs in again with other extras.
        logIn({"billing.creditNote"});

        juan.name = "Juan Pérez";
        juan.documentNumber = "20-41122233-1";
        juan.accountType = "Consumidor Final";
        juan.defaultInvoiceType = "Factura B";
        juan.balance = 0;
        juan.syncId = newId();
        db().write([&] { data::clients(db()).put(juan); });
        // One unit of this product makes up each sell(): 1250.50 in money, and a stock that goes
        // from 10 to 9.
        mate = product("Mate", 1250.50);
        // 1100 pixels is wide enough for the row buttons; the layout test goes down to 700 for the
        // version with just a menu.
        host.resize(1100, 760);
        host.show();
    }
    void TearDown() override {
        // Screens go before the base fixture is torn down, while the scope they were built with
        // still exists. Direct children are enough, since deleting a widget deletes its
        // descendants; a recursive list would hold pointers already freed.
        for (auto* w : host.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete w;
        // Gives the event loop one turn, so work queued by the deleted widgets runs before the
        // fixture is gone.
        QTest::qWait(1);
        invoicing::ArcaOptions::setDefaults(invoicing::ArcaOptions());
        ArcaTest::TearDown();
    }

    // A seller with the extra codes and without the denied ones.
    void logIn(QStringList extras, QStringList denies = {}) {
        // Logging in again reuses the stored user's id, so the record is overwritten and no second
        // user appears. Extras and denies replace the earlier ones rather than adding to them,
        // which means logIn({}) takes the credit note code away.
        data::User user;
        user.id = store::autoIncrementId;
        if (const auto stored = data::users(db()).query().findFirst()) user = *stored;
        user.name = "Ana";
        user.email = "ana@kiosco.com";
        user.pinCode = "x";
        user.role = "VENDEDOR";
        user.companyId = "VERAVER_I";
        user.permissionExtras = extras;
        user.permissionDenies = denies;
        db().write([&] { data::users(db()).put(user); });
        scope.get<app::Session>().setSessionUser(user);
        // Permissions are resolved asynchronously. Waiting here keeps a menu or button from being
        // checked against the previous set.
        test::await(scope.get<app::PermissionProviders>().permissionSet.future());
    }
    data::Product product(const QString& name, double price) {
        data::Product p;
        p.name = name;
        p.barcode = newId();
        p.companyId = "VERAVER_I";
        p.price = price;
        p.stock = 10;
        p.vatRate = 21;
        p.syncId = newId();
        db().write([&] { data::products(db()).put(p); });
        return p;
    }
    // Sells one mate to Juan through the real service, so stock moves and a "Factura B" is
    // authorised by the fake agency. That sale's voucher is therefore already on the server before
    // any annulment starts.
    data::Sale sell(const QString& receipt, const QString& method = "Efectivo") {
        sales::SaleRequest r;
        sales::CartLine line;
        line.product = mate;
        line.quantity = 1;
        line.unitPrice = mate.price;
        r.lines.push_back(line);
        r.receiptType = receipt;
        r.paymentMethod = method;
        r.client = juan;
        r.total = mate.price;
        r.businessProfile = business;
        auto service = scope.get<sales::SalesProviders>().salesService.value();
        return test::await(service->createSale(std::move(r)));
    }
    // Writes the record straight to the store: no stock movement, no request to the agency and no
    // CAE. Dated now, it falls in the period that the screen opens with.
    data::Sale put(double total, std::optional<QString> letter, bool fiscal) {
        data::Sale s;
        s.date = SystemClock::instance().now();
        s.total = total;
        s.invoiceLetter = std::move(letter);
        s.isFiscal = fiscal;
        s.paymentMethod = "Efectivo";
        s.syncId = newId();
        db().write([&] { data::sales(db()).put(s); });
        return s;
    }
    // The host owns the screen and TearDown deletes it, so tests don't free it.
    ReceiptsScreen* open() {
        auto* screen = new ReceiptsScreen(scope, &host);
        screen->resize(host.size());
        screen->show();
        // The chip row becomes visible once the list has loaded, which makes it the signal that
        // counts and rows can be read.
        EXPECT_TRUE(QTest::qWaitFor([&] { return screen->chipRow()->isVisible(); }, 5000));
        return screen;
    }
    // Waits for the list to load again after an annulment.
    void reloaded(ReceiptsScreen* screen, size_t rows) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return screen->model()->totalCount() == rows; }, 5000));
    }
    template <class T = QDialog>
    T* waitDialog(QWidget* parent, const char* name) {
        // Looks the dialog up by object name and also asks for it to be visible, so one that is
        // closed but not yet deleted isn't taken for the new one. After 15 seconds without a match
        // the result is null.
        T* found = nullptr;
        if (!QTest::qWaitFor([&] { return (found = parent->findChild<T*>(name)) && found->isVisible(); }, 15000))
            return nullptr;
        return found;
    }
    void click(QWidget* dialog, const char* button) {
        auto* b = dialog->findChild<QPushButton*>(button);
        // A fatal assertion in a helper leaves just the helper: the test is marked as failed, but
        // goes on after the call.
        ASSERT_NE(b, nullptr) << button;
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // The row actions are painted by the delegate and are not widgets, so a click needs a point.
    // The delegate's own geometry supplies it, in viewport coordinates, which is why the tests
    // click on the list's viewport.
    QPoint centreOf(ReceiptsScreen* screen, int row, RowAction action) {
        const QModelIndex index = screen->model()->index(row);
        return ReceiptCardDelegate::actionRect(screen->list()->visualRect(index), screen->model()->saleAt(row),
                                               screen->wideActions(), action)
            .center();
    }
    // Finds a row by sale id, so tests don't rely on the list's order; -1 means that the sale
    // isn't shown.
    int rowOf(ReceiptsScreen* screen, int64_t id) {
        for (int r = 0; r < screen->model()->rowCount(); ++r)
            if (screen->model()->saleAt(r).id == id) return r;
        return -1;
    }

    // Members are destroyed in reverse order, so the host and anything still in it go before the
    // scope.
    state::AppScope scope;
    QWidget host;
    data::BusinessProfile business;
    data::Client juan;
    data::Product mate;
};

}  // namespace

TEST_F(ReceiptsScreenTest, ChipsKeepTheirCountsWhileSearchingAndThePeriodButtonNamesItsDays) {
    put(1000, "B", true);
    put(500, "X", false);
    // No letter and not fiscal: the negative total puts it among the credit notes, and it also
    // counts as a Comprobante X. That is how the last chip gets to 2.
    put(-200, std::nullopt, false);
    ReceiptsScreen* screen = open();
    const QStringList labels = {
        screen->chip(kFilterAll)->text(), screen->chip(kFilterInvoices)->text(),
        screen->chip(kFilterCreditNotes)->text(), screen->chip(kFilterFiscal)->text(),
        screen->chip(kFilterInternal)->text()};
    EXPECT_EQ(labels, (QStringList{"Todos (3)", "Facturas / Ventas (2)", "Notas de Crédito (1)",
                                   "Fiscales AFIP / CAE (1)", "Comprobantes X (2)"}));
    EXPECT_TRUE(screen->chip(kFilterAll)->isChecked());

    QTest::keyClicks(screen->searchField(), "zzz");
    EXPECT_TRUE(screen->clearAction()->isVisible());
    // The chips count the whole period, so a search without a match leaves them at 3 while the
    // list gives way to the empty page.
    EXPECT_EQ(screen->chip(kFilterAll)->text(), "Todos (3)");
    EXPECT_EQ(screen->pages()->currentWidget(), screen->emptyText()->parentWidget());
    EXPECT_EQ(screen->emptyText()->text(), "No se encontraron comprobantes con los filtros seleccionados.");
    screen->clearAction()->trigger();
    EXPECT_TRUE(screen->searchField()->text().isEmpty());
    EXPECT_FALSE(screen->clearAction()->isVisible());
    EXPECT_EQ(screen->model()->rowCount(), 3);

    QTest::mouseClick(screen->chip(kFilterCreditNotes), Qt::LeftButton);
    EXPECT_TRUE(screen->chip(kFilterCreditNotes)->isChecked());
    EXPECT_FALSE(screen->chip(kFilterAll)->isChecked());
    EXPECT_EQ(screen->model()->rowCount(), 1);

    // A range elsewhere: the list reloads empty, the filter stays.
    scope.get<reports::ReportPeriodProviders>().reportPeriod.set(
        reports::ReportPeriod::customRange(QDate(2025, 3, 10), QDate(2025, 3, 12)));
    // The label changes at once, before the reload ends, and leaves out the year: the range is in
    // 2025.
    EXPECT_EQ(screen->periodButton()->text(), "10/03 - 12/03");
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->chipRow()->isVisible(); }, 5000));
    EXPECT_EQ(screen->chip(kFilterAll)->text(), "Todos (0)");
    // The empty text names the chosen filter here. The general wording seen earlier belongs to a
    // search that finds nothing.
    EXPECT_EQ(screen->emptyText()->text(), "No hay Notas de Crédito registradas en este período.");

    EXPECT_TRUE(screen->oneLineHeader());
    screen->resize(520, 700);
    EXPECT_FALSE(screen->oneLineHeader());
}

TEST_F(ReceiptsScreenTest, ARowNamesEveryMeansTheSaleWasPaidWith) {
    data::Voucher voucher;
    voucher.code = "VCH-1A2B3C4D";
    // The voucher covers 1000 of the 1250.50, so 250.50 is left for cash; the painted row must
    // show both amounts.
    voucher.amount = voucher.remainingAmount = 1000;
    voucher.issueDate = SystemClock::instance().now().plusDays(-1);
    // The expiry is derived from the issue date by the application's own rule. Issued yesterday,
    // the voucher is still valid for this sale.
    voucher.expiryDate = data::voucherExpiryDate(voucher.issueDate);
    db().write([&] { data::vouchers(db()).put(voucher); });
    sales::SaleRequest r;
    sales::CartLine line;
    line.product = mate;
    line.quantity = 1;
    line.unitPrice = mate.price;
    r.lines.push_back(line);
    r.receiptType = "Comprobante X";
    r.paymentMethod = "Efectivo";
    r.voucherCodes = {voucher.code};
    r.vouchersAmount = voucher.remainingAmount;
    r.total = mate.price;
    r.businessProfile = business;
    auto service = scope.get<sales::SalesProviders>().salesService.value();
    const data::Sale mixed = test::await(service->createSale(std::move(r)));
    // Stops here if the service didn't apply the voucher, since the painted text below would then
    // fail for another reason.
    ASSERT_EQ(mixed.appliedVouchersAmount, 1000);
    sell("Comprobante X");  // cash alone

    ReceiptsScreen* screen = open();
    ASSERT_EQ(screen->model()->rowCount(), 2);
    // Rows are painted, not built from labels, so their texts are collected from the viewport. The
    // line breaks let the next checks tell a bare "Pago: Efectivo" from the mixed sale's "Pago:
    // Efectivo: $250.50".
    const QString painted = test::paintedTexts(screen->list()->viewport()).join('\n');
    EXPECT_TRUE(painted.contains("Pago: Efectivo: $250.50 + Voucher VCH-1A2B3C4D: $1000.00")) << painted.toStdString();
    EXPECT_TRUE(painted.contains("Pago: Efectivo\n") || painted.endsWith("Pago: Efectivo")) << painted.toStdString();
    EXPECT_EQ(painted.count("Pago: "), 2);
}

TEST_F(ReceiptsScreenTest, RowActionsFollowTheLayoutTheKindAndThePermission) {
    const data::Sale invoice = put(1000, "B", true);
    const data::Sale credit = put(-200, "NC-X", false);
    data::Sale returned = put(300, "X", false);
    // The flag is set after the first write, so the sale is stored a second time under the same
    // id.
    returned.isReturned = true;
    db().write([&] { data::sales(db()).put(returned); });
    ReceiptsScreen* screen = open();
    ASSERT_TRUE(screen->wideActions());

    using A = RowAction;
    // The buttons depend on the sale and the width, not on the user. A credit note loses both
    // exchange and menu, a returned sale loses the exchange but keeps the menu for its A4 print,
    // and the narrow layout folds everything into the menu.
    EXPECT_EQ(ReceiptCardDelegate::actionsOf(invoice, true),
              (std::vector<A>{A::print, A::whatsApp, A::detail, A::exchange, A::menu}));
    EXPECT_EQ(ReceiptCardDelegate::actionsOf(credit, true), (std::vector<A>{A::print, A::whatsApp, A::detail}));
    EXPECT_EQ(ReceiptCardDelegate::actionsOf(returned, true),
              (std::vector<A>{A::print, A::whatsApp, A::detail, A::menu}));
    EXPECT_EQ(ReceiptCardDelegate::actionsOf(invoice, false), (std::vector<A>{A::menu}));

    // Exchanges need "pos.refund", annulments "pos.void".
    struct Case {
        // The wide menu holds what has no button, so "cambio" appears just in the narrow one. A
        // denied code removes its entry, and the separator goes too when nothing is left below it:
        // without "pos.void" the wide menu of an invoice is down to "print_a4".
        bool wide;
        QStringList denies;
        const data::Sale& sale;
        QStringList menu;
    } cases[] = {
        {true, {}, invoice, {"print_a4", "-", "anular"}},
        {true, {"pos.void"}, invoice, {"print_a4"}},
        {true, {}, returned, {"print_a4"}},
        {false, {}, invoice, {"detail", "print", "whatsapp", "-", "cambio", "anular"}},
        {false, {"pos.refund"}, invoice, {"detail", "print", "whatsapp", "-", "anular"}},
        {false, {"pos.void"}, invoice, {"detail", "print", "whatsapp", "-", "cambio"}},
        {false, {"pos.refund", "pos.void"}, invoice, {"detail", "print", "whatsapp"}},
        {false, {}, credit, {"detail", "print", "whatsapp"}},
        {false, {}, returned, {"detail", "print", "whatsapp"}},
    };
    for (const Case& c : cases) {
        // Logs in before the menu is built, because rowMenu() reads the permissions of the moment.
        logIn({}, c.denies);
        host.resize(c.wide ? 1100 : 700, 760);
        screen->resize(host.size());
        // Lets the resize take effect before the layout is checked.
        QCoreApplication::processEvents();
        ASSERT_EQ(screen->wideActions(), c.wide);
        QMenu* menu = screen->rowMenu(c.sale);
        EXPECT_EQ(keys(menu), c.menu) << c.wide << c.denies.join(',').toStdString() << c.sale.id;
        delete menu;
    }
}

TEST_F(ReceiptsScreenTest, TheExchangeAsksForTheRefundPermissionWhenChosen) {
    const data::Sale ticket = sell(sales::kInternalReceiptType);
    logIn({}, {"pos.refund"});
    ReceiptsScreen* screen = open();
    ASSERT_EQ(screen->model()->rowCount(), 1);

    // The wide row shows the button anyway; choosing it asks.
    QTest::mouseClick(screen->list()->viewport(), Qt::LeftButton, {}, centreOf(screen, 0, RowAction::exchange));
    auto* denied = waitDialog(screen, "bkPermissionDialog");
    ASSERT_NE(denied, nullptr);
    EXPECT_TRUE(denied->findChild<QLabel*>("bkPermissionBody")->text().contains("\"Emitir devoluciones\""));
    // The refusal has to come instead of the exchange, not on top of it.
    EXPECT_EQ(host.findChild<pos::ui::ExchangeDialog*>(), nullptr);
    denied->close();
    QCoreApplication::processEvents();

    // The receipt dialog's own button asks too.
    screen->openReceiptDetail(ticket);
    auto* detail = waitDialog(screen, "bkReceiptDialog");
    ASSERT_NE(detail, nullptr);
    // Annulling needs "pos.void", which this user holds: only the exchange asks.
    EXPECT_NE(detail->findChild<QPushButton*>("bkReceiptCancel"), nullptr);
    click(detail, "bkReceiptExchange");
    // The earlier notice was closed and its events processed, so the one found here comes from the
    // receipt dialog's button.
    EXPECT_TRUE(QTest::qWaitFor([&] { return screen->findChild<QDialog*>("bkPermissionDialog"); }, 2000));
    EXPECT_EQ(host.findChild<pos::ui::ExchangeDialog*>(), nullptr);
    for (auto* d : screen->findChildren<QDialog*>()) d->close();
    QCoreApplication::processEvents();

    // Logging in without denies gives the refund code back: it belongs to the seller's role and
    // needs no extra.
    logIn({});
    // Takes the same key that the menu entry has as its object name, so this runs the menu's path
    // without opening the menu.
    screen->runAction("cambio", ticket);
    EXPECT_NE(host.findChild<pos::ui::ExchangeDialog*>(), nullptr);
}

TEST_F(ReceiptsScreenTest, InternalOnAccountSaleIsAnnulledWithANewNcxAndTheListReloads) {
    db().write([&] {
        juan.balance = 1000;  // part of the 1250.50 was paid meanwhile
        data::clients(db()).put(juan);
    });
    const data::Sale sale = sell(sales::kInternalReceiptType, sales::kCurrentAccountMethod);
    // Reads the client again, because the sale on account has changed the stored record since juan
    // was saved, and then fixes the debt at 1000, less than the sale's 1250.50.
    db().write([&] {
        auto c = *data::clients(db()).get(juan.id);
        c.balance = 1000;
        data::clients(db()).put(c);
    });
    ReceiptsScreen* screen = open();
    QTest::mouseClick(screen->list()->viewport(), Qt::LeftButton, {}, centreOf(screen, 0, RowAction::menu));
    auto* menu = waitDialog<QMenu>(screen, "receiptRowMenu");
    ASSERT_NE(menu, nullptr);
    for (QAction* a : menu->actions())
        if (a->objectName() == "anular") a->trigger();
    // Triggering an action from code doesn't close the popup as a click would.
    menu->close();

    auto* ask = waitDialog(screen, kInternalDialogName);
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(ask->findChild<QLabel*>(QString(kInternalDialogName) + "Text")->text(),
              "¿Estás seguro de anular el ticket " + data::receiptNumberText(sale) +
                  " por $1250.50?\n\nSe devolverá el stock, se restaurará el saldo del cliente y se restará el "
                  "dinero de la caja diaria.");
    click(ask, "annulConfirm");
    ASSERT_TRUE(QTest::qWaitFor([&] { return snackText(screen) == "Venta anulada internamente. Stock restaurado."; },
                                15000));
    // Taking 1250.50 off a debt of 1000 would give -250.50. The balance stops at zero, so
    // annulling doesn't leave the client with credit.
    EXPECT_EQ(data::clients(db()).get(juan.id)->balance, 0);
    EXPECT_EQ(data::products(db()).get(mate.id)->stock, 10);
    const auto all = data::sales(db()).query().findAll();
    // Annulling adds a record and keeps the old one: the sale stays first with its total and is
    // flagged as returned, and the note follows with the negative amount.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1].invoiceLetter, "NC-X");
    EXPECT_EQ(all[1].total, -1250.50);
    EXPECT_EQ(all[0].total, 1250.50);
    EXPECT_TRUE(all[0].isReturned);

    reloaded(screen, 2);
    EXPECT_EQ(screen->chip(kFilterCreditNotes)->text(), "Notas de Crédito (1)");
    const int noteRow = rowOf(screen, all[1].id);
    const int saleRow = rowOf(screen, sale.id);
    // After the reload the note offers print, WhatsApp and detail, and the annulled sale's menu is
    // down to the A4 print, so neither can be annulled again from the list.
    EXPECT_EQ(ReceiptCardDelegate::actionsOf(screen->model()->saleAt(noteRow), true).size(), 3u);
    EXPECT_EQ(keys(screen->rowMenu(screen->model()->saleAt(saleRow))), QStringList{"print_a4"});

    // A letter "NC..." is ignored: no dialog at all.
    auto ignoring = annulSale(scope, screen, all[1]);
    // The absence of a dialog can't be waited for, so the test leaves a fixed time in which one
    // could have appeared.
    QTest::qWait(50);
    EXPECT_EQ(screen->findChild<QDialog*>(kInternalDialogName), nullptr);
    EXPECT_EQ(screen->findChild<QDialog*>(kFiscalDialogName), nullptr);

    // A stale row of the annulled sale: the service refuses it.
    data::Sale stale = sale;
    auto again = annulSale(scope, screen, stale);
    auto* confirm = waitDialog(screen, kInternalDialogName);
    ASSERT_NE(confirm, nullptr);
    click(confirm, "annulConfirm");
    auto* error = waitDialog(screen, kErrorDialogName);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->findChild<QLabel*>(QString(kErrorDialogName) + "Text")->text(),
              "Esta venta ya fue anulada o devuelta por completo.");
    EXPECT_EQ(data::sales(db()).count(), 2u);
}

TEST_F(ReceiptsScreenTest, FacturaBGetsAFiscalCreditNoteAndTheInvoiceStays) {
    const data::Sale invoice = sell("Factura B");
    ReceiptsScreen* screen = open();
    auto running = annulSale(scope, screen, invoice);
    auto* ask = waitDialog(screen, kFiscalDialogName);
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(ask->findChild<QLabel*>(QString(kFiscalDialogName) + "Title")->text(), "Anular Factura Electrónica");
    // The default login holds "billing.creditNote", so the fiscal way is open; the next test shows
    // the same button disabled.
    EXPECT_TRUE(ask->findChild<QPushButton*>("annulFiscal")->isEnabled());
    click(ask, "annulFiscal");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return snackText(screen) == "Nota de Crédito Electrónica emitida con éxito."; }, 15000));
    // The invoice was the first voucher sent, so the last one is the credit note. It goes out as
    // type 8 and its request names a single associated voucher, of type 6.
    const auto sent = server->vouchers().back();
    EXPECT_EQ(sent.voucherType, 8);
    EXPECT_EQ(test::FakeArcaServer::tags(sent.request, "ar:Tipo"), std::vector<std::string>{"6"});
    const auto all = data::sales(db()).query().findAll();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1].invoiceLetter, "NC-B");
    EXPECT_EQ(all[1].invoiceType, 8);
    // The stored note carries the CAE that the agency gave to the note itself, along with its
    // expiry date and QR, while the invoice keeps its own CAE and letter.
    EXPECT_EQ(all[1].cae, QString::fromStdString(sent.cae));
    EXPECT_TRUE(all[1].caeVoidDate && all[1].qrDataUrl);
    EXPECT_EQ(all[0].cae, invoice.cae);
    EXPECT_EQ(all[0].invoiceLetter, "B");
    // By the time the success message shows, the progress dialog must be gone, or it would go on
    // covering the screen.
    EXPECT_EQ(screen->findChild<QDialog*>(kProgressDialogName), nullptr);
}

TEST_F(ReceiptsScreenTest, WithoutTheCreditNoteCodeTheNoticeComesFirstAndOnlyTheInternalRoadIsOpen) {
    const data::Sale invoice = sell("Factura B");
    // The invoice was sold while the user still had the code; dropping the extras afterwards
    // touches just the annulment.
    logIn({});
    ReceiptsScreen* screen = open();
    auto running = annulSale(scope, screen, invoice);
    auto* notice = waitDialog(screen, kCreditNoteNoticeName);
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->findChild<QLabel*>(QString(kCreditNoteNoticeName) + "Text")
                    ->text()
                    .startsWith("Tu usuario no tiene el permiso \"Emitir Notas de Crédito fiscales\"."));
    // The choice between fiscal and internal isn't offered until the notice has been acknowledged.
    EXPECT_EQ(screen->findChild<QDialog*>(kFiscalDialogName), nullptr);
    click(notice, "annulNoticeOk");
    auto* ask = waitDialog(screen, kFiscalDialogName);
    ASSERT_NE(ask, nullptr);
    EXPECT_FALSE(ask->findChild<QPushButton*>("annulFiscal")->isEnabled());
    click(ask, "annulInternal");
    ASSERT_TRUE(QTest::qWaitFor([&] { return snackText(screen) == "Venta anulada internamente. Stock restaurado."; },
                                15000));
    // The one voucher on the server is the sale's own, so the internal way sent nothing to the
    // agency.
    EXPECT_EQ(server->vouchers().size(), 1u);
    EXPECT_EQ(data::sales(db()).query().findAll()[1].invoiceLetter, "NC-X");
}

TEST_F(ReceiptsScreenTest, ARefusalOrALostWriteEndsInTheErrorDialog) {
    const data::Sale invoice = sell("Factura B");
    ReceiptsScreen* screen = open();

    // Set after the sale, because the refusal hits the next request, and that has to be the credit
    // note and not the invoice.
    server->rejectNext(10197, "El comprobante asociado no existe");
    auto refused = annulSale(scope, screen, invoice);
    click(waitDialog(screen, kFiscalDialogName), "annulFiscal");
    auto* error = waitDialog(screen, kErrorDialogName);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->findChild<QLabel*>(QString(kErrorDialogName) + "Title")->text(), "Error al Anular");
    const QString text = error->findChild<QLabel*>(QString(kErrorDialogName) + "Text")->text();
    EXPECT_TRUE(text.contains("El comprobante asociado no existe")) << text.toStdString();
    // The agency's message is shown to the user without the technical prefix of the exception.
    EXPECT_FALSE(text.contains("Exception: "));
    // A refusal leaves no trace in the store: no note, no returned flag, and the stock still at 9,
    // as the sale left it.
    EXPECT_EQ(data::sales(db()).count(), 1u);
    EXPECT_FALSE(data::sales(db()).get(invoice.id)->isReturned);
    EXPECT_EQ(data::products(db()).get(mate.id)->stock, 9);
    click(error, "annulErrorOk");
    // The next error dialog has the same name. Unless this one is gone first, waitDialog() could
    // return it and the test would read the old text.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->findChild<QDialog*>(kErrorDialogName); }, 2000));

    // Authorised, then every write fails: the voucher is journalled and named.
    test::runStoreSql(db().path(), R"(CREATE TRIGGER fail_note AFTER INSERT ON "Sale"
                                      WHEN NEW.id > 1 BEGIN SELECT RAISE(ABORT, 'disco lleno'); END;)");
    auto lost = annulSale(scope, screen, invoice);
    click(waitDialog(screen, kFiscalDialogName), "annulFiscal");
    error = waitDialog(screen, kErrorDialogName);
    ASSERT_NE(error, nullptr);
    const auto sent = server->vouchers().back();
    const QString lostText = error->findChild<QLabel*>(QString(kErrorDialogName) + "Text")->text();
    // The voucher now exists at the agency but not in the shop, so the message has to carry what
    // identifies it: type, point of sale, number and CAE.
    for (const QString& part : {QString("tipo 8"), QString("punto de venta 3"),
                                "número " + QString::number(sent.number), QString::fromStdString(sent.cae)})
        EXPECT_TRUE(lostText.contains(part)) << part.toStdString() << " in " << lostText.toStdString();
    // The journal is kept in the preferences, apart from the store whose write failed. A single
    // entry also shows that the refused attempt before it, which got no CAE, wasn't recorded.
    const QStringList journal =
        prefs::Preferences::instance().getStringList(sales::kCaeRecoveryJournalKey).value_or(QStringList());
    ASSERT_EQ(journal.size(), 1);
    EXPECT_TRUE(journal.front().contains(QString::fromStdString(sent.cae)));
    EXPECT_FALSE(data::sales(db()).get(invoice.id)->isReturned);
}

TEST_F(ReceiptsScreenTest, TheFollowUpsFrameShowsTheReceiptsTab) {
    // The registry is shared by the whole process, so tabs left by other tests are removed before
    // counting.
    app::ui::TrackingTabRegistry::instance().clear();
    installReceiptsTab();
    // This local host hides the fixture's member of the same name; the tab host creates the
    // receipts screen itself.
    app::ui::TrackingTabHost host(scope);
    ASSERT_EQ(host.tabs()->count(), 1);
    EXPECT_EQ(host.tabs()->tabText(0), "Comprobantes y NC");
    // The 5 isn't the tab's position, which is 0 here.
    EXPECT_NE(qobject_cast<ReceiptsScreen*>(host.content(5)), nullptr);
}

// The row's printer asks which paper first: the exchange ticket chosen there
// is the job that goes to the printer; closing the question prints nothing.
TEST_F(ReceiptsScreenTest, TheRowsPrintButtonAsksTheKindAndPrintsTheChosenOne) {
    // Stands in for the printer by making itself the print service's instance for as long as it
    // lives. Both ways of printing note the job name in one list and report success immediately,
    // so nothing waits for a real device.
    struct Printer final : pdf::PrintService {
        Printer() { setInstance(this); }
        ~Printer() override { setInstance(nullptr); }
        void print(QWidget*, const QString& job, const pdf::Document&, Done done) override {
            jobs << job;
            done({});
        }
        void printPages(QWidget*, const QString& job, const pdf::FlowDocument&, Done done) override {
            jobs << job;
            done({});
        }
        void share(QWidget*, const QByteArray&, const QString&, Done done) override { done({}); }
        QStringList jobs;
    } printer;
    const data::Sale ticket = sell(sales::kInternalReceiptType);
    ReceiptsScreen* screen = open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->model()->rowCount() == 1; }, 5000));
    // Closing comes first. Had it printed anything, the final list would hold two jobs instead of
    // one.
    for (const char* answer : {"close", "bkPrintKindExchange"}) {
        QTest::mouseClick(screen->list()->viewport(), Qt::LeftButton, {}, centreOf(screen, 0, RowAction::print));
        QDialog* ask = waitDialog(screen, "bkPrintKindDialog");
        ASSERT_NE(ask, nullptr) << answer;
        if (QByteArray(answer) == "close") QTest::keyClick(ask, Qt::Key_Escape);
        else click(ask, answer);
        // Waits until the question is hidden or deleted, so the next round finds its own dialog
        // and not the last one.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            auto* d = screen->findChild<QDialog*>("bkPrintKindDialog");
            return !d || !d->isVisible();
        })) << answer;
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return printer.jobs.size() == 1; }, 5000));
    // The job name shows both which paper was chosen and which sale it belongs to.
    EXPECT_EQ(printer.jobs, QStringList{"Ticket_Cambio_" + QString::number(ticket.id) + ".pdf"});
}
