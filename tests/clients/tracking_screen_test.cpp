// The follow-ups module on screen over a real store and the real cash
// module: its frame and tabs, the agenda, expenses against the open shift,
// card coupons, cheques, supplier payments and client collections with their
// WhatsApp reminder.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QPointer>
#include <QTest>
#include <QToolButton>

#include "app/ui/screen_guides.h"
#include "app/permissions.h"
#include "app/session.h"
#include "app/ui/controls.h"
#include "app/ui/registries.h"
#include "app/ui/snack_bar.h"
#include "cash/cash_register_service.h"
#include "cash/shift_totals.h"
#include "data/finance_repository.h"
#include "clients/ui/clients_screen.h"
#include "clients/ui/tracking_screen.h"
#include "data/database_service.h"
#include "data/payment_records.h"
#include "platform/core/numbers.h"
#include "data/records.h"
#include "platform/system/url_launcher.h"
#include "platform/core/ids.h"
#include "platform/prefs/preferences.h"
#include "support/hostile_text.h"
#include "support/await.h"
#include "support/store_test.h"
#include "support/snacks.h"

using namespace bk;
using namespace bk::clients::ui;

namespace {

// The widget argument is not used, so snackText(d) and snackText(screen) read the same most recent
// message. Which widget a test passes therefore says nothing about which window showed it.
QString snackText(QWidget*) {
    return test::lastSnack();
}

// Collects the text of each label with that object name, leaving out those hidden below root.
// isVisibleTo ignores whether root itself is on screen, so a label counts if it would show once
// root does.
QStringList labelTexts(QWidget* root, const QString& name) {
    QStringList out;
    for (auto* l : root->findChildren<QLabel*>(name))
        if (l->isVisibleTo(root)) out << l->text();
    return out;
}

// Fixture for the tests of the screen. A test usually logs in, seeds records through the
// repository or the store, calls open() for one tab and then drives widgets found by object name.
// The screen and the test read the same store, so a write made by a dialog can be checked directly
// in it, and a record added behind the screen's back needs a refresh before its card is expected.
class TrackingScreenTest : public test::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        // The cash module is built over the same store as the finance lists, which is what lets an
        // expense saved on the screen show up in the shift summary.
        scope.put(std::make_shared<cash::CashProviders>(scope, SystemClock::instance(), &db()));
        // Takes the place of the system's URL opener: it records each address and answers with the
        // opens flag, so no browser starts and a test can play a failed launch.
        system::setUrlOpener([this](const QUrl& url) {
            opened.push_back(url);
            return opens;
        });
        // Both registries are reached through a single instance that outlives the test. They are
        // emptied before install() so that entries added by an earlier test, such as the stub tab,
        // cannot stay among the tabs.
        app::ui::TrackingTabRegistry::instance().clear();
        app::ui::ModuleRegistry::instance().clear();
        clients::ui::install();
    }
    void TearDown() override {
        // The opener captured this, so it has to be replaced before the fixture goes away.
        system::setUrlOpener({});
        // The screen was built on the scope and the store, so it goes first, while both still
        // exist. Deleting a null pointer is harmless for the tests that never call open().
        delete screen;
        // Runs the event loop once more, so deletions and events already queued are handled before
        // the registries and the store are torn down.
        QTest::qWait(1);
        app::ui::TrackingTabRegistry::instance().clear();
        app::ui::ModuleRegistry::instance().clear();
        StoreTest::TearDown();
    }
    data::FinanceProviders& finance() { return scope.get<data::FinanceProviders>(); }
    data::FinanceRepository& repo() { return finance().repository(); }

    // Stores and signs in a user whose rights come from the extras. With manage false only
    // tracking.manage is left out; viewing and clients.credit stay, so a difference on screen
    // comes from that one permission.
    void logIn(bool manage = true) {
        data::User user;
        user.name = "Ana";
        // The counter gives each login its own address: ana1, ana2 and so on.
        user.email = QStringLiteral("ana%1@kiosco.com").arg(++logins);
        user.pinCode = "x";
        user.role = "VENDEDOR";
        user.companyId = "VERAVER_I";
        user.permissionExtras = manage ? QStringList{"tracking.view", "tracking.manage", "clients.credit"}
                                       : QStringList{"tracking.view", "clients.credit"};
        db().write([&] { data::users(db()).put(user); });
        scope.get<app::Session>().setSessionUser(user);
        // Permissions load asynchronously. Waiting here means a screen opened next is built with
        // the rights already known.
        test::await(scope.get<app::PermissionProviders>().permissionSet.future());
    }

    // The screen on the given tab, after its lists have settled.
    TrackingScreen* open(int position, QSize size = {1100, 700}) {
        // Call this once per test: the pointer is overwritten, and TearDown deletes only the
        // screen it holds at the end.
        screen = new TrackingScreen(scope);
        screen->resize(size);
        screen->show();
        // The number is the tab's registered position, not its index in the tab bar. The two drift
        // apart because positions may have gaps: expenses sit at 7 and the agenda at 8.
        EXPECT_TRUE(screen->showPosition(position));
        settle();
        return screen;
    }
    // Waits up to five seconds until all six finance lists hold data, then 30 ms more for the
    // widgets to catch up. A timeout is not reported here; it shows up as a failed expectation in
    // the test that called it.
    void settle() {
        (void)QTest::qWaitFor(
            [&] {
                return finance().cheques.value().hasData() && finance().cardTransactions.value().hasData() &&
                       finance().operatingExpenses.value().hasData() && finance().suppliersWithBalance.value().hasData() &&
                       finance().clientsWithBalance.value().hasData() && finance().duePurchaseOrders.value().hasData();
            },
            5000);
        QTest::qWait(30);
    }
    template <class T = QWidget>
    T* tab(int position) {
        // Gives null when the page at that position is not a T, so the class named by the caller
        // must match the tab.
        return qobject_cast<T*>(screen->content(position));
    }
    // Polls for a child for up to three seconds, because cards and dialogs can appear only after
    // the event loop has run. On timeout it returns null, which callers check with ASSERT_NE.
    template <class T>
    T* waitChild(QWidget* parent, const QString& name) {
        T* found = nullptr;
        (void)QTest::qWaitFor([&] { return (found = parent->findChild<T*>(name)) != nullptr; }, 3000);
        return found;
    }
    QDialog* dialog(const QString& name) { return waitChild<QDialog>(screen, name); }
    // Replaces the whole content of a field, including any prefilled amount. The ASSERT inside
    // leaves only this helper, not the test, which carries on after the failure; it also requires
    // the helper to return void.
    void type(QDialog* d, const QString& field, const QString& value) {
        auto* edit = d->findChild<QLineEdit*>(field);
        ASSERT_NE(edit, nullptr) << field.toStdString();
        edit->setText(value);
    }
    // Looks for QAbstractButton so that push buttons and tool buttons both work. With several
    // cards on a list the first match is pressed, so tests keep one candidate or filter the list
    // first. click() does nothing on a disabled button.
    void press(QWidget* parent, const QString& button) {
        auto* b = parent->findChild<QAbstractButton*>(button);
        ASSERT_NE(b, nullptr) << button.toStdString();
        b->click();
        QTest::qWait(30);
    }

    // Saves a cheque with fixed dates, so tests can compare the printed payment date, 01/04/2025.
    // The net amount stays unset unless given. The record is returned after saving because tests
    // look it up again by its id.
    data::CheckRecord cheque(double amount, data::CheckType type, data::CheckStatus status,
                             std::optional<double> net = std::nullopt) {
        data::CheckRecord c;
        c.amount = amount;
        c.bank = "Galicia";
        c.checkNumber = "123";
        c.checkType = type;
        c.status = status;
        c.issuerName = "Juan Pérez";
        c.issueDate = Instant::fromLocal(2025, 3, 1);
        c.paymentDate = Instant::fromLocal(2025, 4, 1);
        c.netAmount = net;
        repo().saveCheque(c);
        return c;
    }
    // Gross, commission and net are stored as given and need not add up. That lets a test tell a
    // total taken from the stored net from one worked out as gross less commission. The rate is 3
    // whatever the commission.
    data::CardTransaction coupon(double gross, double commission, double net, const QString& status,
                                 const QString& type = "Crédito") {
        data::CardTransaction c;
        c.cardBrand = "Visa";
        c.cardType = type;
        c.grossAmount = gross;
        c.commissionAmount = commission;
        c.commissionRate = 3;
        c.netAmount = net;
        c.status = status;
        c.transactionDate = Instant::fromLocal(2025, 3, 1, 10, 5);
        c.estimatedSettlementDate = Instant::fromLocal(2025, 3, 20);
        repo().saveCardTransaction(c);
        return c;
    }
    // A client with a positive balance owes money and belongs on the receivables list. The counter
    // gives each one a different document number.
    data::Client debtor(const QString& name, double balance, std::optional<QString> phone = std::nullopt) {
        data::Client c;
        c.name = name;
        c.documentNumber = QString::number(++documents);
        c.accountType = "Consumidor Final";
        c.defaultInvoiceType = "Ticket";
        c.balance = balance;
        c.phone = phone;
        c.syncId = newId();
        db().write([&] { data::clients(db()).put(c); });
        return c;
    }

    state::AppScope scope;
    TrackingScreen* screen = nullptr;
    std::vector<QUrl> opened;
    // What the replaced opener answers. Set it to false to make the reminder follow its
    // copy-to-clipboard path.
    bool opens = true;
    int logins = 0;
    int documents = 0;
};

}  // namespace

// ------------------------------------------------------------------ frame

TEST_F(TrackingScreenTest, WideFromNineHundredByFiveHundredFifty) {
    // Both limits are inclusive: 900 by 550 is wide, and one pixel less in either direction is
    // not.
    const std::pair<QSize, bool> cases[] = {{{900, 550}, true}, {{899, 550}, false}, {{900, 549}, false}};
    for (const auto& [size, wide] : cases) EXPECT_EQ(isTrackingWideLayout(size), wide) << size.width();
    logIn();
    open(8, {900, 550});
    EXPECT_TRUE(screen->wideLayout());
    EXPECT_NE(screen->findChild<app::ui::ScreenGuideButton*>(), nullptr);  // the tour on request
    // Resizing an open screen must switch the layout too, not just the size it was created with.
    screen->resize(899, 550);
    QTest::qWait(20);
    EXPECT_FALSE(screen->wideLayout());
}

// The stub is registered after the module's own tabs yet must appear between positions 4 and 7,
// which shows that tabs are ordered by position and not by when they were added.
TEST_F(TrackingScreenTest, TabsFollowTheRegistryAndTheMenuReachesTheScreen) {
    app::ui::TrackingTabEntry stub;
    stub.position = 5;
    stub.label = "Stub";
    stub.iconName = "receipt_long";
    stub.create = [](state::AppScope&, QWidget* parent) -> QWidget* { return new QWidget(parent); };
    app::ui::TrackingTabRegistry::instance().add(stub);
    const app::ui::ModuleEntry* module = app::ui::ModuleRegistry::instance().find(9);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->title, "Seguimientos");
    EXPECT_EQ(module->viewPermission, "tracking.view");
    logIn();
    // Created without a parent, so the unique_ptr owns it and destroys it at the end of the test
    // body, before TearDown clears the registries.
    std::unique_ptr<QWidget> shown(module->create(scope, nullptr));
    auto* frame = qobject_cast<TrackingScreen*>(shown.get());
    ASSERT_NE(frame, nullptr);
    QStringList labels;
    // Qt tab texts write a literal ampersand as two, since a single one marks a shortcut. The pair
    // is folded back before comparing.
    for (int i = 0; i < frame->tabs()->count(); ++i) labels << frame->tabs()->tabText(i).replace("&&", "&");
    EXPECT_EQ(labels, (QStringList{"Ctas. Ctes. Clientes", "Ctas. a Pagar", "Cheques", "Tarjetas & Cupones", "Stub",
                                   "Gastos Operativos", "Agenda de Pagos / Cobros"}));
    EXPECT_EQ(frame->tabs()->currentIndex(), 0);
    // The guide targets must be there as soon as the frame is built. The cheque button's target is
    // already registered although the first tab, the client accounts, is the current one.
    EXPECT_TRUE(app::ui::GuideTargetRegistry::instance().hasTarget(kTrackingGuideId, kGuideTrackingTabs));
    EXPECT_TRUE(app::ui::GuideTargetRegistry::instance().hasTarget(kTrackingGuideId, kGuideNewCheque));
}

// One record of each kind is seeded first. Without them the lists would be empty and the absence
// of a card's buttons would prove nothing about permissions.
TEST_F(TrackingScreenTest, WithoutManageEveryListShowsButNoWritingControl) {
    logIn(false);
    cheque(1000, data::CheckType::thirdParty, data::CheckStatus::inPortfolio);
    coupon(1000, 30, 970, "pending");
    data::OperatingExpense e;
    e.category = "Varios";
    e.description = "Bolsas";
    e.amount = 10;
    e.date = SystemClock::instance().now();
    e.paymentMethod = "Efectivo";
    repo().saveExpense(e);
    data::Supplier s;
    s.name = "Molinos";
    s.documentNumber = "30-1";
    s.balance = 500;
    db().write([&] { data::suppliers(db()).put(s); });
    debtor("María", 800, QString("11 2233-4455"));
    open(1);
    // Visits the tabs in turn so that their cards exist before they are searched. Positions 5 and
    // 6 have no tab here.
    for (int position : {1, 2, 3, 4, 7, 8}) {
        screen->showPosition(position);
        QTest::qWait(30);
    }
    for (const char* name : {"receivableCard", "payableCard", "chequeCard", "couponCard", "expenseCard", "agendaEntry"})
        EXPECT_FALSE(screen->findChildren<QFrame*>(name).isEmpty()) << name;
    // The controls on the cards must not be created at all, while the two "new" buttons checked
    // next exist but stay hidden.
    for (const char* name : {"receivableCollect", "payablePay", "chequeStateMenu", "chequeDelete", "couponSettle",
                             "couponDelete", "expenseDelete"})
        EXPECT_EQ(screen->findChild<QWidget*>(name), nullptr) << name;
    EXPECT_FALSE(tab<ChequesTab>(3)->newChequeButton()->isVisible());
    EXPECT_FALSE(screen->findChild<QWidget*>("expensesNew")->isVisible());
    // The reminder remains available without tracking.manage.
    EXPECT_NE(screen->findChild<QWidget*>("receivableWhatsApp"), nullptr);
    // A write started anyway is refused when it runs.
    tab<ExpensesTab>(7)->openExpenseDialog();
    // Gives a dialog time to appear, so that finding none means the call was refused and not
    // merely that it was checked too early.
    QTest::qWait(20);
    EXPECT_EQ(screen->findChild<QDialog*>("expenseDialog"), nullptr);
}

// The cheque and the shift are both written behind the screen's back after it opened on an empty
// list. The refresh button alone has to bring them in, so the test does not invalidate the shift
// itself.
TEST_F(TrackingScreenTest, RefreshReloadsTheListsAndTheShift) {
    logIn();
    open(3);
    EXPECT_NE(screen->findChild<QLabel*>("chequesEmpty"), nullptr);
    cheque(1000, data::CheckType::thirdParty, data::CheckStatus::inPortfolio);
    auto& cash = scope.get<cash::CashProviders>();
    (void)QTest::qWaitFor([&] { return !cash.currentCashRegister.value().isLoading(); }, 3000);
    cash.currentCashRegister.service()->openShift("Ana", 1000);
    screen->refreshButton()->click();
    EXPECT_EQ(screen->refreshButton()->toolTip(), "Actualizar Datos");
    settle();
    (void)QTest::qWaitFor([&] { return screen->findChild<QFrame*>("chequeCard") != nullptr; }, 3000);
    EXPECT_NE(screen->findChild<QFrame*>("chequeCard"), nullptr);
    (void)QTest::qWaitFor([&] { return cash.currentCashRegister.value().hasData(); }, 3000);
    // Two levels: hasData says the shift finished loading, while has_value on the loaded data says
    // that a shift is really open. A loaded result with no shift would pass the first and not the
    // second.
    EXPECT_TRUE(cash.currentCashRegister.value().data->has_value());
}

// ------------------------------------------------------------------ agenda

TEST_F(TrackingScreenTest, AgendaListsOpenCommitmentsOnly) {
    logIn();
    const auto c = cheque(1000, data::CheckType::thirdParty, data::CheckStatus::inPortfolio, 950);
    // The status is compared with its case: "Pending" is not "pending", so this coupon stays off
    // the agenda and its 485 must not appear.
    coupon(500, 15, 485, "Pending");
    data::CardTransaction bare = coupon(800, 0, 800, "pending", "Débito");
    bare.installments = 1;
    // Saving the same record again updates it instead of adding another, which is why two entries,
    // not three, are expected below.
    repo().saveCardTransaction(bare);
    open(8);
    const QStringList amounts = labelTexts(screen, "agendaAmount");
    const QStringList details = labelTexts(screen, "agendaDetail");
    ASSERT_EQ(amounts.size(), 2);
    EXPECT_TRUE(amounts.contains("+$950.00"));
    EXPECT_FALSE(amounts.contains("+$485.00"));
    EXPECT_TRUE(details.filter("Cheques a Cobrar | 01/04/2025").filter("(En Cartera)").size() == 1) << details.join("|").toStdString();
    // The helper sets neither a coupon number nor a terminal, so the line falls back to S/N and
    // POS.
    EXPECT_EQ(details.filter("Cupón: S/N | Terminal: POS (1 cuota/s)").size(), 1) << details.join("|").toStdString();
    // Clearing the cheque closes that commitment. After the reload only the 800 coupon is left.
    repo().updateChequeStatus(c.id, data::CheckStatus::cleared);
    screen->refreshTrackingData();
    settle();
    EXPECT_EQ(labelTexts(screen, "agendaAmount"), QStringList{"+$800.00"});
}

// ------------------------------------------------------------------ expenses

TEST_F(TrackingScreenTest, ExpenseAmountsAreReadWithTheMoneyReader) {
    for (const char* bad : {"0", "-3", "abc", "inf", "1e308", ""})
        EXPECT_EQ(validatePositiveAmount(bad), "Ingrese un importe válido") << bad;
    for (const char* good : {"12,5", "1.234,50", "8.900"}) EXPECT_EQ(validatePositiveAmount(good), "") << good;
    EXPECT_EQ(validateRequired("   "), "Requerido");
}

TEST_F(TrackingScreenTest, ExpenseDialogWithoutShiftStoresTheTypedAmount) {
    logIn();
    open(7);
    press(screen, "expensesNew");
    QDialog* d = dialog("expenseDialog");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->findChild<QLabel*>("expenseDrawerInfo")->text(), "La caja diaria está cerrada actualmente.");
    auto* method = d->findChild<QComboBox*>("expenseMethod");
    auto* drawer = d->findChild<QWidget*>("expenseDrawerTile");
    auto* toggle = d->findChild<app::ui::Toggle*>("expenseDrawerSwitch");
    // The drawer applies to cash only. Another method hides the tile and turns the switch off;
    // going back to "Efectivo" shows it and turns it on again.
    method->setCurrentText("Transferencia");
    EXPECT_FALSE(drawer->isVisibleTo(d));
    EXPECT_FALSE(toggle->isChecked());
    method->setCurrentText("Efectivo");
    EXPECT_TRUE(drawer->isVisibleTo(d));
    EXPECT_TRUE(toggle->isChecked());
    type(d, "expenseDescription", "  ");
    // Refused because the dot is not followed by a group of three digits. Both fields are wrong on
    // purpose: the two errors must show together and nothing may be stored.
    type(d, "expenseAmount", "1.5,0");
    press(d, "expenseSave");
    EXPECT_EQ(d->findChild<QLabel*>("expenseDescriptionError")->text(), "Requerido");
    EXPECT_EQ(d->findChild<QLabel*>("expenseAmountError")->text(), "Ingrese un importe válido");
    EXPECT_TRUE(data::operatingExpenses(db()).query().findAll().empty());
    type(d, "expenseDescription", " Luz ");
    type(d, "expenseAmount", "12,5");
    press(d, "expenseSave");
    const auto stored = data::operatingExpenses(db()).query().findAll();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_DOUBLE_EQ(stored[0].amount, 12.5);
    EXPECT_EQ(stored[0].description, "Luz");
    // The switch was left on, so the flag is stored even though no shift is open. The receipt
    // field was not filled in, and that is kept as no value rather than as an empty text.
    EXPECT_TRUE(stored[0].paidFromCashRegister);
    EXPECT_FALSE(stored[0].receiptNumber.has_value());
    EXPECT_EQ(snackText(screen), "Gasto registrado y descontado del efectivo de caja diaria");
    settle();
    EXPECT_EQ(labelTexts(screen, "expensePayment"), QStringList{"Pago: Efectivo"});
}

// The expense is paid in cash with the drawer switch off. The message then no longer mentions the
// drawer, but the shift's expected cash must still fall by the 200 spent.
TEST_F(TrackingScreenTest, ACashExpenseLowersTheExpectedCash) {
    logIn();
    auto& cash = scope.get<cash::CashProviders>();
    (void)QTest::qWaitFor([&] { return !cash.currentCashRegister.value().isLoading(); }, 3000);
    cash.currentCashRegister.service()->openShift("Ana", 1000);
    // The shift was opened directly on the service, so the provider is told to reload before the
    // starting summary is read.
    cash.currentCashRegister.invalidate();
    const auto before = test::await(cash.cashShiftSummary.future());
    open(7);
    press(screen, "expensesNew");
    QDialog* d = dialog("expenseDialog");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->findChild<QLabel*>("expenseDrawerInfo")->text(),
              "Disponible en gaveta: $1000.00. Se descontará automáticamente.");
    d->findChild<app::ui::Toggle*>("expenseDrawerSwitch")->setChecked(false);
    type(d, "expenseDescription", "Flete");
    type(d, "expenseAmount", "200");
    press(d, "expenseSave");
    EXPECT_EQ(snackText(screen), "Gasto registrado exitosamente");
    (void)QTest::qWaitFor([&] { return !cash.cashShiftSummary.value().isLoading(); }, 3000);
    const auto after = test::await(cash.cashShiftSummary.future());
    EXPECT_DOUBLE_EQ(after.value(cash::keys::expectedCash).amount(), before.value(cash::keys::expectedCash).amount() - 200);
}

// ------------------------------------------------------------------ coupons

TEST_F(TrackingScreenTest, CouponFiguresAndSettling) {
    logIn();
    // The nets are chosen not to match gross less commission. Pending must be 950 + 470 = 1420;
    // subtracting commissions would give 970 + 485 = 1455. Commission and gross run over all three
    // coupons: 30 + 60 + 15 = 105 and 1000 + 2000 + 500 = 3500.
    const auto first = coupon(1000, 30, 950, "pending");
    coupon(2000, 60, 1900, "settled");
    coupon(500, 15, 470, "pending");
    open(4);
    const std::pair<const char*, const char*> figures[] = {{"cardKpiPendingValue", "$1420.00"},
                                                           {"cardKpiPendingCaption", "2 cupones pendientes"},
                                                           {"cardKpiCommissionValue", "$105.00"},
                                                           {"cardKpiSettledValue", "$1900.00"},
                                                           {"cardKpiSettledCaption", "1 cupones cobrados"},
                                                           {"cardKpiGrossValue", "$3500.00"}};
    for (const auto& [name, value] : figures) EXPECT_EQ(screen->findChild<QLabel*>(name)->text(), value) << name;
    EXPECT_EQ(screen->findChild<QPushButton*>("cardChip_pending")->text(), "Pendientes de Acreditación (2)");
    EXPECT_TRUE(labelTexts(screen, "couponCommission").contains("Comisión (3.0%): -$30.00"));
    EXPECT_TRUE(labelTexts(screen, "couponTerminal").contains("Terminal: POS | Cupón/Autoriz: S/N"));
    tab<CardCouponsTab>(4)->settleCoupon(first.id, true);
    EXPECT_EQ(snackText(screen), "¡Cupón marcado como acreditado en cuenta bancaria!");
    settle();
    // The settled coupon moves its net across: 1900 + 950 = 2850. One pending coupon is left for
    // the chip to filter.
    EXPECT_EQ(screen->findChild<QLabel*>("cardKpiSettledValue")->text(), "$2850.00");
    press(screen, "cardChip_pending");
    EXPECT_EQ(screen->findChildren<QFrame*>("couponCard").size(), 1);
}

// ------------------------------------------------------------------ cheques

TEST_F(TrackingScreenTest, NewChequeTransferAndTaxLine) {
    logIn();
    open(3);
    press(screen, "chequesNew");
    QDialog* d = dialog("chequeDialog");
    ASSERT_NE(d, nullptr);
    // A new cheque is proposed for 30 days from today, so the expected text is worked out from the
    // current date.
    EXPECT_TRUE(d->findChild<QPushButton*>("chequeDate")->text().endsWith(
        QDate::currentDate().addDays(30).toString("dd/MM/yyyy")));
    type(d, "chequeNumber", "0045");
    type(d, "chequeBank", "Nación");
    type(d, "chequeAmount", "1.5,0");
    type(d, "chequeIssuer", "Kiosco Sol");
    type(d, "chequeClient", "Lucía");
    press(d, "chequeSave");
    EXPECT_EQ(d->findChild<QLabel*>("chequeAmountError")->text(), "Ingrese un importe válido");
    type(d, "chequeAmount", "1500,50");
    d->findChild<QRadioButton*>("chequeOwn")->setChecked(true);
    press(d, "chequeSave");
    auto stored = data::checkRecords(db()).query().findAll();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_DOUBLE_EQ(stored[0].amount, 1500.5);
    EXPECT_EQ(stored[0].checkType, data::CheckType::own);
    EXPECT_EQ(stored[0].clientName, "Lucía");
    EXPECT_EQ(snackText(screen), "Cheque registrado exitosamente en cartera");

    // From the card's "Estado" menu, as the user changes it.
    settle();
    // The card is built only after the list reloads, hence the wait for its menu.
    auto* state = waitChild<QToolButton>(screen, "chequeStateMenu");
    ASSERT_NE(state, nullptr);
    ASSERT_NE(state->menu(), nullptr);
    QAction* toSupplier = nullptr;
    for (QAction* a : state->menu()->actions())
        if (a->text() == "Entregado a Proveedor") toSupplier = a;
    ASSERT_NE(toSupplier, nullptr);
    // Choosing this state does not write it at once: a dialog first asks who receives the cheque.
    toSupplier->trigger();
    QDialog* transfer = dialog("chequeTransferDialog");
    ASSERT_NE(transfer, nullptr);
    // A name of blanks is refused. Both the status and its change time are checked, since an
    // update to the same status would leave only the time as evidence.
    type(transfer, "chequeTransferName", "   ");
    press(transfer, "chequeTransferConfirm");
    EXPECT_EQ(data::checkRecords(db()).get(stored[0].id)->status, data::CheckStatus::inPortfolio);
    EXPECT_FALSE(data::checkRecords(db()).get(stored[0].id)->statusUpdatedAt.has_value());

    // The rate is derived from the amounts: 12 / 1000 = 1.2%, with 1000 - 12 = 988 left as net.
    // With no tax the line is empty.
    data::CheckRecord taxed;
    taxed.amount = 1000;
    taxed.taxAmount = 12;
    EXPECT_EQ(chequeTaxLine(taxed), "Impuesto (1.2%): -$12.00 | Neto: $988.00");
    taxed.taxAmount = 0;
    EXPECT_EQ(chequeTaxLine(taxed), "");
}

// Each card's bin asks first: "Cancelar" keeps the record, "Eliminar" takes
// it out of the store and off the list.
TEST_F(TrackingScreenTest, EachCardsBinAsksAndOnlyEliminarRemoves) {
    logIn();
    const data::CheckRecord c = cheque(1000, data::CheckType::thirdParty, data::CheckStatus::inPortfolio);
    const data::CardTransaction t = coupon(1000, 30, 970, "pending");
    data::OperatingExpense e;
    e.category = "Varios";
    e.description = "Bolsas";
    e.amount = 10;
    e.date = SystemClock::instance().now();
    e.paymentMethod = "Efectivo";
    repo().saveExpense(e);
    // One row per kind of card. The prefix is the bin's object name and also the start of its
    // dialog's and buttons' names, as in chequeDelete, chequeDeleteDialog and chequeDeleteCancel.
    // The lambdas refer to the records above, which live until the test ends.
    const struct {
        int position;
        const char* card;
        const char* prefix;
        std::function<bool()> stored;
    } cases[] = {
        {3, "chequeCard", "chequeDelete", [&] { return data::checkRecords(db()).get(c.id).has_value(); }},
        {4, "couponCard", "couponDelete", [&] { return data::cardTransactions(db()).get(t.id).has_value(); }},
        {7, "expenseCard", "expenseDelete", [&] { return data::operatingExpenses(db()).get(e.id).has_value(); }},
    };
    open(1);
    for (const auto& k : cases) {
        ASSERT_TRUE(screen->showPosition(k.position)) << k.prefix;
        settle();
        const QString dialogName = QString::fromLatin1(k.prefix) + "Dialog";
        // "Cancel" has to come first, because "Confirm" removes the only record of that kind.
        for (const char* answer : {"Cancel", "Confirm"}) {
            QToolButton* bin = nullptr;
            ASSERT_TRUE(QTest::qWaitFor([&] {
                bin = nullptr;
                // Only a visible bin is taken: findChildren also returns hidden widgets, and a
                // mouse click has to land on the card actually shown.
                for (auto* b : screen->findChildren<QToolButton*>(k.prefix))
                    if (b->isVisible()) bin = b;
                return bin != nullptr;
            })) << k.prefix;
            QTest::mouseClick(bin, Qt::LeftButton);
            QDialog* ask = nullptr;
            ASSERT_TRUE(QTest::qWaitFor([&] { return (ask = screen->findChild<QDialog*>(dialogName)) && ask->isVisible(); }))
                << k.prefix;
            QTest::mouseClick(ask->findChild<QPushButton*>(QString::fromLatin1(k.prefix) + answer), Qt::LeftButton);
            // A closed dialog may be hidden first and deleted later, so either counts as gone.
            // Without this wait the second round could pick up the first round's dialog by its
            // name.
            ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->findChild<QDialog*>(dialogName) ||
                                                     !screen->findChild<QDialog*>(dialogName)->isVisible(); }));
            const bool kept = QByteArray(answer) == "Cancel";
            // After "Cancel" the record must still be in the store, after "Confirm" it must not.
            ASSERT_TRUE(QTest::qWaitFor([&] { return k.stored() == kept; })) << k.prefix << " " << answer;
        }
        EXPECT_TRUE(QTest::qWaitFor([&] {
            for (auto* f : screen->findChildren<QFrame*>(k.card))
                if (f->isVisible()) return false;
            return true;
        })) << k.card;
    }
}

// ------------------------------------------------------------------ accounts

TEST_F(TrackingScreenTest, SupplierPaymentOfTypedAmount) {
    logIn();
    open(2);
    EXPECT_EQ(screen->findChild<QLabel*>("payablesCount")->text(), "0 Proveedores con Saldo");
    EXPECT_NE(screen->findChild<QLabel*>("payablesEmpty"), nullptr);
    data::Supplier s;
    s.name = "Molinos";
    s.documentNumber = "30-1";
    s.balance = 10400.5;
    db().write([&] { data::suppliers(db()).put(s); });
    // The supplier was put straight into the store, so the open list learns of it only through
    // this reload.
    screen->refreshTrackingData();
    settle();
    press(screen, "payablePay");
    QDialog* d = dialog("supplierPaymentDialog");
    ASSERT_NE(d, nullptr);
    // The dialog proposes the whole debt.
    EXPECT_EQ(d->findChild<QLineEdit*>("supplierPaymentAmount")->text(), "10400.50");
    // Refused by name, nothing stored: no amount, no finite amount, more than owed.
    const std::pair<const char*, QString> refused[] = {
        {"abc", invalidAmountMessage("Monto a Pagar ($)")},
        {"inf", invalidAmountMessage("Monto a Pagar ($)")},
        {"1e308", invalidAmountMessage("Monto a Pagar ($)")},
        {"99.999", "El pago supera la deuda de $10400.50"},
    };
    // "99.999" reads as 99999, since the dot groups thousands, and so exceeds the debt. The dialog
    // must stay open after each refusal so that the amount can be corrected.
    for (const auto& [typed, message] : refused) {
        type(d, "supplierPaymentAmount", typed);
        press(d, "supplierPaymentSave");
        EXPECT_EQ(snackText(d), message) << typed;
        EXPECT_TRUE(d->isVisible());
    }
    EXPECT_TRUE(data::supplierPayments(db()).query().findAll().empty());
    EXPECT_DOUBLE_EQ(data::suppliers(db()).get(s.id)->balance, 10400.5);
    type(d, "supplierPaymentAmount", "1.500,50");
    // Turns null when the dialog is destroyed. The test waits for that before paying again,
    // because the next lookup by name could otherwise return the old dialog.
    const QPointer<QDialog> first(d);
    press(d, "supplierPaymentSave");
    EXPECT_EQ(snackText(screen), "Pago de $1500.50 registrado para Molinos");
    // "1.500,50" is 1500.50, and 10400.50 - 1500.50 = 8900.
    EXPECT_DOUBLE_EQ(data::suppliers(db()).get(s.id)->balance, 8900);
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.isNull(); }, 30'000));
    settle();
    press(screen, "payablePay");
    d = dialog("supplierPaymentDialog");
    ASSERT_NE(d, nullptr);
    // Reads as 8900 and not 8.9. A payment equal to the debt is accepted and leaves zero.
    type(d, "supplierPaymentAmount", "8.900");
    press(d, "supplierPaymentSave");
    EXPECT_EQ(snackText(screen), "Pago de $8900.00 registrado para Molinos");
    EXPECT_DOUBLE_EQ(data::suppliers(db()).get(s.id)->balance, 0);
}

// Calls the helpers directly, with no screen or login. The search ignores case and accents, also
// looks in the phone, and lets everyone through when empty. "maría" still does not find Mario,
// because the last letter differs.
TEST_F(TrackingScreenTest, DebtorSearchAndReminderTexts) {
    const data::Client maria = [] {
        data::Client c;
        c.name = "María";
        c.phone = "11 2233-4455";
        return c;
    }();
    data::Client mario;
    mario.name = "Mario";
    const std::tuple<const data::Client*, const char*, bool> cases[] = {
        {&maria, "maria", true}, {&maria, "MARÍA", true}, {&mario, "maría", false}, {&maria, "4455", true},
        {&mario, "MAR", true},   {&maria, "", true}};
    for (const auto& [c, search, passes] : cases) EXPECT_EQ(debtorMatches(*c, search), passes) << search;
    // Only the digits are kept; the plus sign, spaces and hyphen go.
    EXPECT_EQ(reminderNumber("+54 9 11 2233-4455"), "5491122334455");
    data::Client owes;
    owes.name = "Ana";
    owes.balance = 987.5;
    EXPECT_TRUE(reminderMessage(owes).contains("saldo pendiente de $987.50. Quedamos"));
}

TEST_F(TrackingScreenTest, CollectionKeepsTheNoteAndTheReminderOpensOrCopies) {
    logIn();
    const auto maria = debtor("María", 800, QString("+54 9 11 2233-4455"));
    debtor("Pedro", 100);
    open(1);
    EXPECT_EQ(screen->findChild<QLabel*>("receivablesCount")->text(), "2 Clientes Deudores");
    // The fragment is found only in María's phone, since Pedro has none. Narrowing the list also
    // makes sure that the buttons pressed next belong to her.
    screen->findChild<QLineEdit*>("receivablesSearch")->setText("4455");
    QTest::qWait(20);
    ASSERT_EQ(labelTexts(screen, "receivableCardName"), QStringList{"María"});
    press(screen, "receivableWhatsApp");
    QDialog* reminder = dialog("reminderDialog");
    ASSERT_NE(reminder, nullptr);
    EXPECT_EQ(reminder->findChild<QLineEdit*>("reminderNumber")->text(), "5491122334455");
    reminder->findChild<QPlainTextEdit*>("reminderMessage")->setPlainText("Hola María");
    press(reminder, "reminderOpen");
    ASSERT_EQ(opened.size(), 1u);
    // The edited message is sent, percent-encoded as UTF-8: the space becomes %20 and the accented
    // letter %C3%AD.
    EXPECT_EQ(opened[0].toString(QUrl::FullyEncoded), "https://wa.me/5491122334455?text=Hola%20Mar%C3%ADa");
    // From here the opener still records the address but reports failure, so the reminder must
    // copy its text instead.
    opens = false;
    press(screen, "receivableWhatsApp");
    reminder = dialog("reminderDialog");
    ASSERT_NE(reminder, nullptr);
    // With no number the address carries only the text. Its first 20 characters are exactly the
    // part before the message.
    reminder->findChild<QLineEdit*>("reminderNumber")->clear();
    press(reminder, "reminderOpen");
    EXPECT_EQ(opened.back().toString(QUrl::FullyEncoded).left(20), "https://wa.me/?text=");
    // The second dialog starts again from the standard message; the text edited in the first one
    // was not kept.
    EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith("Hola María!"));
    EXPECT_EQ(snackText(screen), "Copiado al portapapeles");

    press(screen, "receivableCollect");
    QDialog* d = dialog("clientCollectionDialog");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->findChild<QLineEdit*>("clientCollectionAmount")->text(), "800.00");
    // Reads as 99999, far above the 800 owed, so it is refused and no payment record is written.
    type(d, "clientCollectionAmount", "99.999");
    press(d, "clientCollectionSave");
    EXPECT_EQ(snackText(d), "El pago supera la deuda de $800.00");
    EXPECT_TRUE(data::paymentRecords(db()).query().findAll().empty());
    type(d, "clientCollectionAmount", "300");
    type(d, "clientCollectionNote", " Pagó en efectivo ");
    press(d, "clientCollectionSave");
    EXPECT_EQ(snackText(screen), "Cobro de $300.00 registrado para María");
    // 800 - 300 = 500 still owed. The note is stored without its outer blanks.
    EXPECT_DOUBLE_EQ(data::clients(db()).get(maria.id)->balance, 500);
    const auto payments = data::paymentRecords(db()).query().findAll();
    ASSERT_EQ(payments.size(), 1u);
    EXPECT_EQ(payments[0].note, "Pagó en efectivo");
}

// Names with markup (a debtor, a supplier, a cheque's issuer, an expense) show
// as typed on every list of the screen and in the payment dialog.
TEST_F(TrackingScreenTest, NamesWithMarkupShowAsTyped) {
    test::HostileText hostile;
    logIn();
    data::Supplier s;
    s.name = hostile.name("Molinos");
    s.documentNumber = "30-1";
    s.balance = 500;
    db().write([&] { data::suppliers(db()).put(s); });
    debtor(hostile.name("María"), 800);
    data::CheckRecord c;
    c.amount = 100;
    c.bank = hostile.name("Galicia");
    c.checkNumber = "1";
    c.checkType = data::CheckType::thirdParty;
    c.status = data::CheckStatus::inPortfolio;
    c.issuerName = hostile.name("Juan");
    c.issueDate = Instant::fromLocal(2025, 3, 1);
    c.paymentDate = Instant::fromLocal(2025, 4, 1);
    repo().saveCheque(c);
    data::OperatingExpense e;
    e.category = "Varios";
    e.description = hostile.name("Bolsas");
    e.amount = 10;
    e.date = SystemClock::instance().now();
    e.paymentMethod = "Efectivo";
    repo().saveExpense(e);
    open(1);
    // The card coupons at position 4 are left out: no coupon is seeded here.
    for (int position : {1, 2, 3, 7, 8}) {
        screen->showPosition(position);
        settle();
        test::everyShownAsPlainText(hostile, position == 8);
    }
    screen->showPosition(2);
    settle();
    // The supplier's name is shown again in the payment dialog, so the check is repeated while
    // that dialog is open.
    press(screen, "payablePay");
    ASSERT_NE(dialog("supplierPaymentDialog"), nullptr);
    test::everyShownAsPlainText(hostile);
}
