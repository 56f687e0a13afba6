// The cash register screen over a real store: opening with the day's earlier
// sales, closing with the counted cash, previous shifts, the "cash.manage"
// checks, drawer withdrawals and expenses with their list, and the shift's
// card coupons and cheques.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include "app/permissions.h"
#include "app/session.h"
#include "app/ui/registries.h"
#include "app/ui/screen_guides.h"
#include "app/ui/snack_bar.h"
#include "cash/cash_register_service.h"
#include "cash/shift_records.h"
#include "cash/ui/cash_register_screen.h"
#include "cash/ui/egress_dialogs.h"
#include "cash/ui/shift_lookups.h"
#include "data/database_service.h"
#include "data/records.h"
#include "platform/prefs/preferences.h"
#include "support/await.h"
#include "support/store_faults.h"
#include "support/store_test.h"
#include "support/snacks.h"

using namespace bk;
using namespace bk::cash::ui;

namespace {

// Local time on a day of May 2024, the 10th unless told otherwise. SetUp puts the clock at 18:00
// on that same day, so at(9) is this morning and at(9, 0, 0, 9) is yesterday. Local time matters
// because the screen prints hours and dates that the tests compare as text.
Instant at(int hour, int minute = 0, int second = 0, int day = 10) {
    return Instant::fromLocal(2024, 5, day, hour, minute, second);
}

// Drives the real screen through the object names of its widgets, over the store of StoreTest and
// a clock that moves only when a test sets it. The helpers that add rows write straight to the
// store, so a screen that is already open shows them only after its providers are refreshed. The
// usual order is logIn, rows, open, then clicks.
class CashScreenTest : public test::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        // The time is set before the providers are built on this clock, so whatever they read
        // first is already dated 10 May, 18:00.
        clock.set(at(18));
        scope.put(std::make_shared<cash::CashProviders>(scope, clock, &db()));
    }
    void TearDown() override {
        // The screen goes while the store it reads is still open. The short wait then runs the
        // event loop, so that events and deletions still queued are dealt with before the base
        // class takes the store down.
        screen.reset();
        QTest::qWait(1);
        StoreTest::TearDown();
    }
    cash::CashProviders& cash() { return scope.get<cash::CashProviders>(); }

    // Stores a user and makes it the session's. The role decides what the tests may do: "ADMIN"
    // passes the "cash.manage" check and "CAJERO" is refused. The name is the one the screen later
    // writes as opener, closer and author of an egress.
    void logIn(const QString& role, const QString& name = QStringLiteral("Marta")) {
        data::User user;
        user.name = name;
        user.email = role.toLower() + "@kiosco.com";
        user.pinCode = "x";
        user.role = role;
        user.companyId = "VERAVER_I";
        db().write([&] { data::users(db()).put(user); });
        scope.get<app::Session>().setSessionUser(user);
        // Waits for the permission set, so that the first click of a test is judged by the user's
        // real permissions and not while they are still loading.
        test::await(scope.get<app::PermissionProviders>().permissionSet.future());
    }
    // Builds and shows the screen, then waits until it is exposed and its data has arrived. An
    // ASSERT in a helper like this one leaves only the helper: the failure is recorded, but the
    // calling test goes on.
    void open(QSize size = QSize(1000, 800)) {
        screen = std::make_unique<CashRegisterScreen>(scope);
        screen->resize(size);
        screen->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
        settle();
    }
    // Every provider the screen reads has its value.
    void settle() {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return !cash().currentCashRegister.value().isLoading() && !cash().cashShiftSummary.value().isLoading() &&
                       !cash().closedCashRegisters.value().isLoading();
            },
            5000));
        // One more turn of the event loop, so that the widgets can take in the values that have
        // just arrived.
        QTest::qWait(1);
    }
    // Polls for up to 3 seconds until a widget of that name exists and is visible, and gives null
    // otherwise. isVisible also needs every parent to be visible, so a widget on a tab that is not
    // selected counts as absent. When several widgets share a name, as in lists, findChild yields
    // the first it meets.
    template <class T>
    T* shown(const QString& name) {
        T* w = nullptr;
        (void)QTest::qWaitFor([&] { return (w = screen->findChild<T*>(name)) && w->isVisible(); }, 3000);
        // Checked again after the wait, because a timeout can leave w pointing to a widget that
        // exists but is hidden.
        return w && w->isVisible() ? w : nullptr;
    }
    // Shown right now, without waiting.
    bool visibleNow(const QString& name) {
        auto* w = screen->findChild<QWidget*>(name);
        return w && w->isVisible();
    }
    template <class T>
    T* in(QWidget* parent, const QString& name) {
        return parent ? parent->findChild<T*>(name) : nullptr;
    }
    void click(const QString& name) {
        auto* b = shown<QAbstractButton>(name);
        ASSERT_NE(b, nullptr) << name.toStdString();
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // Replaces the text and enters the new one key by key, so the field passes through its
    // intermediate values as it does under a user's hands.
    void type(const QString& name, const QString& text) {
        auto* e = shown<QLineEdit>(name);
        ASSERT_NE(e, nullptr) << name.toStdString();
        e->clear();
        QTest::keyClicks(e, text);
    }
    QString textOf(const QString& name) {
        auto* l = shown<QLabel>(name);
        return l ? l->text() : QStringLiteral("<none>");
    }
    enum class SnackKindCheck { any, error };
    // The snack bar comes to hold `part`.
    bool snackShows(const QString& part, SnackKindCheck kind = SnackKindCheck::any);

    // The sale names no terminal, and the drawer counts such sales as its own. With the default
    // method it enters the expected cash; with a card it enters only the sales total.
    void addSale(Instant date, double total, const QString& method = QStringLiteral("Efectivo")) {
        data::Sale s;
        s.date = date;
        s.total = total;
        s.paymentMethod = method;
        db().write([&] { data::sales(db()).put(s); });
    }
    // Writes a shift without going through the service, so no other open shift is closed by it. A
    // "CLOSED" one ends an hour after its opening and carries no expected, counted or difference
    // figures.
    data::CashRegister addRegister(Instant openedAt, double initial, const QString& status = "OPEN") {
        data::CashRegister r;
        r.openedAt = openedAt;
        r.openedBy = QStringLiteral("Ana");
        r.initialAmount = initial;
        r.status = status;
        if (status == "CLOSED") {
            r.closedAt = openedAt.plusSeconds(3600);
            r.closedBy = QStringLiteral("Ana");
        }
        db().write([&] { data::cashRegisters(db()).put(r); });
        return r;
    }
    // Sets no paidFromCashRegister: the record's default counts as paid from the drawer, which is
    // why the list test has to turn it off for its transfer.
    void addEgress(Instant date, const QString& category, double amount) {
        data::OperatingExpense e;
        e.date = date;
        e.category = category;
        e.description = category;
        e.amount = amount;
        e.paymentMethod = QStringLiteral("Efectivo");
        db().write([&] { data::operatingExpenses(db()).put(e); });
    }
    size_t registers() { return data::cashRegisters(db()).count(); }
    size_t egresses() { return data::operatingExpenses(db()).count(); }
    // Looks among all descendants of the screen, so it also finds a dialog opened on top of
    // another one, such as the question over the egress list.
    QDialog* dialog(const QString& name) {
        QDialog* d = nullptr;
        (void)QTest::qWaitFor([&] { return (d = screen->findChild<QDialog*>(name)) && d->isVisible(); }, 3000);
        return d && d->isVisible() ? d : nullptr;
    }
    // True once no dialog of that name exists, hidden ones included. Tests wait for this before
    // opening the same dialog again, since otherwise dialog() could return the one that is on its
    // way out.
    bool gone(const QString& name) {
        return QTest::qWaitFor([&] { return screen->findChild<QDialog*>(name) == nullptr; }, 3000);
    }
    // The notice of a refused "cash.manage", dismissed.
    void expectPermissionNotice() {
        QDialog* notice = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // Goes through all the notices, because one dismissed earlier in the same test may
                // still exist hidden; findChild could return that one instead of the notice now on
                // view.
                for (auto* d : screen->findChildren<QDialog*>(QStringLiteral("bkPermissionDialog")))
                    if (d->isVisible()) notice = d;
                return notice != nullptr;
            },
            3000));
        EXPECT_EQ(notice->findChild<QLabel*>("bkPermissionTitle")->text(), "Permiso requerido");
        EXPECT_EQ(notice->findChild<QLabel*>("bkPermissionBody")->text(),
                  "Tu usuario no tiene el permiso \"Abrir, cerrar y retirar fondos\".\n\n"
                  "Solicitale a un administrador que te lo asigne.");
        notice->close();
        QTest::qWait(1);
    }

    // Members are destroyed in reverse order: the screen before the scope whose providers it uses,
    // and the scope before the clock those providers were given.
    FakeClock clock;
    state::AppScope scope;
    std::unique_ptr<CashRegisterScreen> screen;
};

// Polls the latest snack bar for up to 3 seconds. With SnackKindCheck::error the background must
// be the error colour too, so the right words in another colour still fail. `last` lives outside
// the lambda so that the failure can tell what was on view instead. An earlier snack holding the
// same words would match at once, so give each expected message words of its own.
bool CashScreenTest::snackShows(const QString& part, SnackKindCheck kind) {
    QString last;
    const bool shown = QTest::qWaitFor(
        [&] {
            last = test::lastSnack();
            if (kind == SnackKindCheck::error &&
                test::lastSnackBackground() != app::ui::snackBarColor(app::ui::SnackKind::error))
                return false;
            return last.contains(part);
        },
        3000);
    if (!shown) ADD_FAILURE() << "snack bar: " << last.toStdString();
    return shown;
}

// ------------------------------------------------------------------ opening and closing

TEST_F(CashScreenTest, ClosedFormOffersTheDaysEarlierSalesAndReadsTheFloatAsAnAmount) {
    logIn("ADMIN");
    // One sale by card and one in cash keep the two figures of the notice apart: 50 + 80 = 130 in
    // all, of which 80 in cash.
    addSale(at(12), 50, QStringLiteral("Tarjeta Débito"));
    addSale(at(15), 80);
    open();
    ASSERT_EQ(textOf("cashClosedTitle"), "La caja está cerrada");
    EXPECT_EQ(textOf("cashEarlierSales"),
              "Hay $130.00 en ventas previas de hoy (en efectivo: $80.00). Al abrir la caja se vincularán "
              "automáticamente a este turno.");

    // Text that is no amount opens nothing.
    type("cashOpeningAmount", "mil");
    click("cashOpen");
    EXPECT_TRUE(snackShows("El valor de \"Monto Inicial\" no es un importe válido.", SnackKindCheck::error));
    EXPECT_EQ(data::cashRegisters(db()).count(), 0u);

    // The dot groups thousands and the comma marks the decimals, so this is 1500.50.
    type("cashOpeningAmount", "1.500,50");
    click("cashOpen");
    auto* header = shown<QLabel>("cashOpenedBy");
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->text(), "Caja abierta por Marta");
    // Opened at the moment it was opened; the day's earlier sales follow
    // apart and count in the shift.
    EXPECT_EQ(textOf("cashOpenedAt"), "Hora de apertura: 10/05/2024 18:00");
    EXPECT_EQ(textOf("shiftEarlierTitle"), "Ventas sin caja abierta");
    EXPECT_EQ(textOf("shiftEarlierSummary"),
              "2 ventas de hoy antes de abrir la caja, por $130.00: se cuentan en este turno.");
    const auto reg = data::cashRegisters(db()).query().findFirst();
    EXPECT_DOUBLE_EQ(reg->initialAmount, 1500.50);
    EXPECT_EQ(reg->openedBy, "Marta");
    // The header already shows the open shift, but the tiles wait for the new summary. The card
    // sale counts in the total, 130.00, and not in the drawer: 1500.50 + 80 = 1580.50.
    settle();
    EXPECT_EQ(textOf("cashTileInitial"), "$1500.50");
    EXPECT_EQ(textOf("cashTileTotal"), "$130.00");
    EXPECT_EQ(textOf("cashTileExpected"), "$1580.50");
    EXPECT_EQ(textOf("cashExpectedNotice"),
              "Efectivo esperado en gaveta: $1580.50\n(Fondo Inicial + Ventas Efectivo + Cobro Deudas - Gastos Caja - "
              "Pagos Prov.)");

    // Closed again with nothing sold since: no notice, and an empty float opens with 0.
    type("cashCountedAmount", "1580,5");
    click("cashClose");
    click("cashCloseConfirmButton");
    ASSERT_NE(shown<QLabel>("cashClosedTitle"), nullptr);
    // Asked without waiting, since shown() would spend its whole timeout on a widget that is
    // expected to be absent.
    EXPECT_FALSE(visibleNow("cashEarlierSales"));
    EXPECT_TRUE(shown<QLineEdit>("cashOpeningAmount")->text().isEmpty());
    // An hour later than the first opening, so that the time stored below can only come from the
    // second one.
    clock.set(at(19));
    click("cashOpen");
    ASSERT_NE(shown<QLabel>("cashOpenedBy"), nullptr);
    const auto open = **cash().currentCashRegister.value().data;
    EXPECT_EQ(open.initialAmount, 0);
    EXPECT_EQ(open.openedAt, at(19));
}

TEST_F(CashScreenTest, ClosingShowsTheDifferenceAndStoresTheCount) {
    logIn("ADMIN");
    // With no sales or egresses the expected cash is the float itself, 1000, which makes the
    // differences below easy to follow.
    addRegister(at(9), 1000);
    open();
    ASSERT_EQ(textOf("cashTileExpected"), "$1000.00");

    // An empty field does nothing.
    click("cashClose");
    // Gives a wrongly opened dialog time to appear; checking straight after the click could pass
    // too early.
    QTest::qWait(50);
    EXPECT_EQ(screen->findChild<QDialog*>("cashCloseConfirm"), nullptr);

    // The difference is counted minus expected: 950 - 1000 = -50 is a shortage, while 1000 - 1000
    // = 0 shares its wording with a surplus.
    const struct {
        const char* counted;
        const char* difference;
    } cases[] = {{"950", "Diferencia: -$50.00 (Faltante)"}, {"1000", "Diferencia: $0.00 (Sobrante / Exacto)"}};
    for (const auto& c : cases) {
        type("cashCountedAmount", c.counted);
        click("cashClose");
        QDialog* ask = dialog("cashCloseConfirm");
        ASSERT_NE(ask, nullptr) << c.counted;
        const QString text = in<QLabel>(ask, "cashCloseConfirmText")->text();
        EXPECT_TRUE(text.contains(c.difference)) << text.toStdString();
        EXPECT_TRUE(text.startsWith("Dinero esperado en gaveta: $1000.00\nDinero real contado: $")) << text.toStdString();
        EXPECT_TRUE(text.endsWith("\n\n¿Estás seguro de cerrar la caja?"));
        // Each round is cancelled, so the shift stays open for the next count, and the dialog must
        // be gone before the next one is looked up by the same name.
        QTest::mouseClick(in<QPushButton>(ask, "cashCloseCancel"), Qt::LeftButton);
        ASSERT_TRUE(gone("cashCloseConfirm"));
    }
    EXPECT_EQ(data::cashRegisters(db()).query().findFirst()->status, "OPEN");

    // Text that is no amount does not close with nothing counted.
    type("cashCountedAmount", "950x");
    click("cashClose");
    EXPECT_TRUE(snackShows("no es un importe válido", SnackKindCheck::error));
    EXPECT_EQ(screen->findChild<QDialog*>("cashCloseConfirm"), nullptr);

    type("cashCountedAmount", "950");
    type("cashClosingNotes", "Faltan $50 del flete");
    click("cashClose");
    click("cashCloseConfirmButton");
    ASSERT_NE(shown<QLabel>("cashClosedTitle"), nullptr);
    const auto closed = *data::cashRegisters(db()).query().findFirst();
    EXPECT_EQ(closed.status, "CLOSED");
    EXPECT_EQ(closed.closedBy.value_or(""), "Marta");
    // The fallbacks are values the test does not expect, so a figure that was not stored fails
    // here instead of passing as a zero: -1 is neither 1000 nor 950, and 0 is not -50.
    EXPECT_DOUBLE_EQ(closed.finalExpectedAmount.value_or(-1), 1000);
    EXPECT_DOUBLE_EQ(closed.finalRealAmount.value_or(-1), 950);
    EXPECT_DOUBLE_EQ(closed.difference.value_or(0), -50);
    EXPECT_EQ(closed.notes.value_or(""), "Faltan $50 del flete");

    // The previous shifts show it at once.
    screen->findChild<QTabWidget*>("cashTabs")->setCurrentIndex(1);
    settle();
    EXPECT_EQ(textOf("cashHistoryTitle"), "Caja del 10/05/2024");
    // The cashier of a previous shift is whoever opened it, not the logged-in user who closed it
    // here.
    EXPECT_EQ(textOf("cashHistoryCashier"), "Cajero: Ana");
    EXPECT_EQ(textOf("cashHistoryCounted"), "$950.00");
    // The card shows its date, cashier and counted cash at once; a click on its head brings out
    // the difference and the notes.
    click("cashHistoryHead");
    EXPECT_EQ(textOf("cashHistoryDifference"), "-$50.00");
    EXPECT_TRUE(shown<QLabel>("cashHistoryDifference")->styleSheet().contains("#c62828"));
    EXPECT_EQ(textOf("cashHistoryNotes"), "Faltan $50 del flete");
}

TEST_F(CashScreenTest, PreviousShiftsWithoutFiguresReadZero) {
    logIn("ADMIN");
    open();
    screen->findChild<QTabWidget*>("cashTabs")->setCurrentIndex(1);
    EXPECT_EQ(textOf("cashHistoryEmpty"), "No hay registros de cajas anteriores.");

    // Closed by the next opening: no counted, expected or difference.
    addRegister(at(9, 0, 0, 9), 300);
    // Opening through the service closes the shift left open since the 9th, without any figures.
    // The call bypasses the screen, so the history has to be invalidated by hand to read the store
    // again.
    cash().currentCashRegister.service()->openShift(QStringLiteral("Luis"), 0);
    cash().closedCashRegisters.invalidate();
    settle();
    EXPECT_EQ(textOf("cashHistoryTitle"), "Caja del 09/05/2024");
    EXPECT_EQ(textOf("cashHistoryCounted"), "$0.00");
    click("cashHistoryHead");
    EXPECT_EQ(textOf("cashHistoryInitial"), "$300.00");
    EXPECT_EQ(textOf("cashHistoryExpected"), "$0.00");
    EXPECT_EQ(textOf("cashHistoryDifference"), "$0.00");
    // Without a difference the label gets no colour of its own, unlike the red of a shortage.
    EXPECT_FALSE(shown<QLabel>("cashHistoryDifference")->styleSheet().contains("color:"));
    EXPECT_FALSE(visibleNow("cashHistoryNotes"));
}

TEST_F(CashScreenTest, WithoutCashManageNothingOpensClosesOrMovesMoney) {
    logIn("CAJERO");
    open();
    // A valid amount, so that the refusal can only come from the permission and not from the check
    // of the text.
    type("cashOpeningAmount", "500");
    click("cashOpen");
    expectPermissionNotice();
    EXPECT_EQ(registers(), 0u);

    addRegister(at(9), 1000);
    addEgress(at(10), QStringLiteral("Retiro Personal"), 250);
    // The shift and the egress went straight to the store; the refresh makes the providers read
    // them and moves the screen from the closed form to the open shift.
    refreshCashRegisterData(scope);
    settle();
    type("cashCountedAmount", "900");
    click("cashClose");
    expectPermissionNotice();
    EXPECT_EQ(screen->findChild<QDialog*>("cashCloseConfirm"), nullptr);

    // Two buttons lead to the same form, and each has to ask for the permission before showing it.
    for (const char* egress : {"cashHeaderEgress", "cashQuickEgress"}) {
        click(egress);
        expectPermissionNotice();
        EXPECT_EQ(screen->findChild<QDialog*>("cashEgressForm"), nullptr) << egress;
    }

    // Looking at the list is allowed; deleting from it is not.
    click("cashQuickEgressList");
    QDialog* list = dialog("cashEgressList");
    ASSERT_NE(list, nullptr);
    QTest::mouseClick(in<QToolButton>(list, "cashEgressDelete"), Qt::LeftButton);
    expectPermissionNotice();
    EXPECT_EQ(screen->findChild<QDialog*>("cashEgressDeleteConfirm"), nullptr);
    EXPECT_EQ(egresses(), 1u);
    EXPECT_EQ(data::cashRegisters(db()).query().findFirst()->status, "OPEN");
}

// Makes one kind of write fail at a time, with SQLite triggers that abort it with a text of their
// own. Finding that text in the snack bar shows that the error of this very write reached the
// user. Each trigger is added only when its step comes, so the steps before it can still write.
TEST_F(CashScreenTest, FailedWritesShowTheirErrorInRedAndChangeNothing) {
    logIn("ADMIN");
    open();
    test::runStoreSql(db().path(), R"(CREATE TRIGGER fail_open BEFORE INSERT ON "CashRegister"
                                      BEGIN SELECT RAISE(ABORT, 'disco lleno al abrir'); END;)");
    type("cashOpeningAmount", "100");
    click("cashOpen");
    EXPECT_TRUE(snackShows("disco lleno al abrir", SnackKindCheck::error));
    EXPECT_EQ(registers(), 0u);
    // The amount typed survives the failure, and the next click on "cashOpen" relies on it: the
    // field is not filled in again.
    EXPECT_EQ(shown<QLineEdit>("cashOpeningAmount")->text(), "100");
    test::runStoreSql(db().path(), R"(DROP TRIGGER fail_open;)");

    click("cashOpen");
    ASSERT_NE(shown<QLabel>("cashOpenedBy"), nullptr);
    settle();
    test::runStoreSql(db().path(), R"(CREATE TRIGGER fail_egress BEFORE INSERT ON "OperatingExpense"
                                      BEGIN SELECT RAISE(ABORT, 'disco lleno al retirar'); END;)");
    click("cashHeaderEgress");
    QDialog* form = dialog("cashEgressForm");
    ASSERT_NE(form, nullptr);
    QTest::keyClicks(in<QLineEdit>(form, "cashEgressAmount"), "40");
    QTest::mouseClick(in<QPushButton>(form, "cashEgressConfirm"), Qt::LeftButton);
    EXPECT_TRUE(snackShows("disco lleno al retirar", SnackKindCheck::error));
    // The form stays open with what was entered, so the user can try again; the test has to close
    // it itself.
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(egresses(), 0u);
    form->close();

    // Closing changes the row of a shift that already exists, so this trigger waits for an UPDATE
    // where the one for opening waited for an INSERT.
    test::runStoreSql(db().path(), R"(CREATE TRIGGER fail_close BEFORE UPDATE ON "CashRegister"
                                      BEGIN SELECT RAISE(ABORT, 'disco lleno al cerrar'); END;)");
    type("cashCountedAmount", "100");
    click("cashClose");
    click("cashCloseConfirmButton");
    EXPECT_TRUE(snackShows("disco lleno al cerrar", SnackKindCheck::error));
    EXPECT_EQ(data::cashRegisters(db()).query().findFirst()->status, "OPEN");
    EXPECT_EQ(shown<QLineEdit>("cashCountedAmount")->text(), "100");

    // A failed deletion keeps the egress and the list.
    test::runStoreSql(db().path(), R"(DROP TRIGGER fail_egress;)");
    // Possible only now that the insert trigger is dropped. Its time, 18:00, is the very moment
    // the shift was opened, which still belongs to the shift, so the list shows it.
    addEgress(at(18), QStringLiteral("Alquiler"), 30);
    test::runStoreSql(db().path(), R"(CREATE TRIGGER fail_delete BEFORE DELETE ON "OperatingExpense"
                                      BEGIN SELECT RAISE(ABORT, 'no se pudo borrar'); END;)");
    click("cashQuickEgressList");
    QDialog* list = dialog("cashEgressList");
    ASSERT_NE(list, nullptr);
    QTest::mouseClick(in<QToolButton>(list, "cashEgressDelete"), Qt::LeftButton);
    QTest::mouseClick(in<QPushButton>(dialog("cashEgressDeleteConfirm"), "cashEgressDeleteYes"), Qt::LeftButton);
    EXPECT_TRUE(snackShows("no se pudo borrar", SnackKindCheck::error));
    EXPECT_TRUE(list->isVisible());
    EXPECT_EQ(egresses(), 1u);
    list->close();

    // A failed query opens no list.
    ASSERT_TRUE(gone("cashEgressList"));
    // With its table renamed the query fails, and the error names the table it could not find.
    // This comes last because nothing after it could read egresses. The earlier list had to be
    // gone first, or the check for null below would find that one.
    test::runStoreSql(db().path(), R"(ALTER TABLE "OperatingExpense" RENAME TO "Gone";)");
    click("cashQuickEgressList");
    EXPECT_TRUE(snackShows("OperatingExpense", SnackKindCheck::error));
    EXPECT_EQ(screen->findChild<QDialog*>("cashEgressList"), nullptr);
}

TEST_F(CashScreenTest, HeaderPutsItsButtonsBelowWhenNarrow) {
    // The header is tested alone, without a screen or a store: at 400 pixels its buttons go below
    // the text, at 600 they stand beside it.
    ShiftHeader header;
    header.resize(400, 80);
    header.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&header));
    EXPECT_TRUE(header.isStacked());
    EXPECT_GT(header.egressButton()->geometry().top(), header.findChild<QLabel*>("cashOpenedBy")->geometry().bottom());
    header.resize(600, 80);
    // Lets the event loop run before the layout is asked about again at the new width.
    QTest::qWait(1);
    EXPECT_FALSE(header.isStacked());
}

TEST_F(CashScreenTest, ModuleAndGuideTargetsAreRegistered) {
    // Registers the module under id 2. Seeing it asks for "cash.view", a separate permission from
    // the "cash.manage" that guards opening, closing and moving money.
    installCashModule();
    const auto* entry = app::ui::ModuleRegistry::instance().find(2);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->title, "Caja Diaria");
    EXPECT_EQ(entry->viewPermission, "cash.view");

    logIn("ADMIN");
    open();
    const auto targets = app::ui::GuideTargetRegistry::instance().targets(kCashGuideId);
    ASSERT_EQ(targets.size(), 3u);
    EXPECT_EQ(targets[0].anchor, kGuideOpenRegister);
    EXPECT_EQ(targets[1].anchor, kGuideEgress);
    EXPECT_EQ(targets[2].anchor, kGuideCloseRegister);
    EXPECT_EQ(targets[1].description,
              "Acá registrás retiros de dinero (al dueño, al banco) y gastos pagados con el efectivo de la gaveta.");
    // A closed drawer offers step 1 only, an open one steps 2 and 3.
    EXPECT_NE(targets[0].widget(), nullptr);
    // widget() looks its widget up at the moment of the call. That is why the list fetched once
    // above can be asked again after the opening, when the same targets give the opposite answers.
    EXPECT_EQ(targets[1].widget(), nullptr);
    click("cashOpen");
    ASSERT_NE(shown<QLabel>("cashOpenedBy"), nullptr);
    EXPECT_EQ(targets[0].widget(), nullptr);
    EXPECT_NE(targets[1].widget(), nullptr);
    EXPECT_NE(targets[2].widget(), nullptr);
    // Every quick action gets its room, at this width and narrower.
    for (const QSize size : {QSize(1000, 800), QSize(420, 800)}) {
        screen->resize(size);
        QTest::qWait(20);
        for (const char* name : {"cashQuickEgress", "cashQuickEgressList", "cashQuickCheques", "cashQuickCoupons"}) {
            auto* b = shown<QPushButton>(name);
            // A button can be cut in three ways, each with its own check: squeezed under its
            // minimum height, reaching below the bottom of its parent, or running past the right
            // edge of the screen, found by mapping the button's right edge into the screen's
            // coordinates.
            EXPECT_GE(b->height(), b->minimumHeight()) << name;
            EXPECT_TRUE(QTest::qWaitFor([&] { return b->parentWidget()->height() > b->geometry().bottom(); }, 2000))
                << name;  // not clipped away
            EXPECT_LE(b->mapTo(screen.get(), QPoint(b->width(), 0)).x(), size.width()) << name;
        }
    }
}

// ------------------------------------------------------------------ withdrawals and expenses

TEST(EgressAmount, TakesPositiveAmountsOnly) {
    // A single dot is read by what follows it: three digits make it a thousands mark, so "1.500"
    // is 1500, while "1500.50" keeps it as the decimal point. Zero, negative amounts, absurdly
    // large or infinite ones and text with letters all give no value, and an empty optional equals
    // only another empty one.
    const struct {
        const char* text;
        std::optional<double> amount;
    } cases[] = {
        {"1500,50", 1500.5}, {"1.500,50", 1500.5}, {"1500.50", 1500.5}, {"1.500", 1500}, {"8.900", 8900},
        {"$ 300", 300}, {"inf", std::nullopt}, {"1e308", std::nullopt},
        {"0", std::nullopt}, {"0,00", std::nullopt}, {"-5", std::nullopt}, {"", std::nullopt},
        {"abc", std::nullopt}, {"12abc", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(egressAmount(QString::fromUtf8(c.text)), c.amount) << c.text;
}

TEST_F(CashScreenTest, EgressFormChecksWarnsAndRecords) {
    logIn("ADMIN");
    // The float is the only money in the drawer, so 200 is the limit the warning is measured
    // against.
    addRegister(at(9), 200);
    open();
    click("cashHeaderEgress");
    QDialog* form = dialog("cashEgressForm");
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(in<QLabel>(form, "cashEgressTitle")->text(), "Registrar Retiro de Efectivo");
    EXPECT_EQ(in<QLabel>(form, "cashEgressExpected")->text(), "Dinero esperado en gaveta: $200.00");
    EXPECT_EQ(in<QComboBox>(form, "cashEgressCategory")->currentText(), "Retiro de Recaudación / Dueño");
    auto* amount = in<QLineEdit>(form, "cashEgressAmount");

    // Refused amounts keep the form open with the message.
    for (const char* bad : {"", "0", "-5", "1.500.50,3x"}) {
        amount->setText(QString::fromUtf8(bad));
        QTest::mouseClick(in<QPushButton>(form, "cashEgressConfirm"), Qt::LeftButton);
        EXPECT_EQ(in<QLabel>(form, "cashEgressAmountError")->text(), kInvalidEgressAmount) << bad;
        EXPECT_TRUE(in<QLabel>(form, "cashEgressAmountError")->isVisible()) << bad;
    }
    EXPECT_EQ(egresses(), 0u);

    // The warning follows the typing: only above the expected cash.
    amount->setText("200");
    // Equal is not above: 200 against 200 stays silent, 300 against 200 warns.
    EXPECT_FALSE(in<QWidget>(form, "cashEgressWarning")->isVisible());
    amount->setText("300");
    EXPECT_TRUE(in<QWidget>(form, "cashEgressWarning")->isVisible());
    EXPECT_EQ(in<QLabel>(form, "cashEgressWarningText")->text(),
              "Atención: El importe ($300.00) supera el efectivo actual en gaveta ($200.00).");

    // An expense needs its description; switching keeps each kind's category.
    in<QPushButton>(form, "cashEgressExpense")->click();
    EXPECT_EQ(in<QLabel>(form, "cashEgressTitle")->text(), "Registrar Gasto de Caja");
    auto* category = in<QComboBox>(form, "cashEgressCategory");
    EXPECT_EQ(category->currentText(), "Fletes / Logística");
    // The same combo box serves both kinds; its entries are exchanged on each switch, and this is
    // the count for expenses.
    EXPECT_EQ(category->count(), 8);
    EXPECT_EQ(in<QPushButton>(form, "cashEgressConfirm")->text(), "Registrar y Pagar");
    QTest::mouseClick(in<QPushButton>(form, "cashEgressConfirm"), Qt::LeftButton);
    EXPECT_EQ(in<QLabel>(form, "cashEgressDescriptionError")->text(), "La descripción del gasto es requerida");
    EXPECT_EQ(egresses(), 0u);
    in<QPushButton>(form, "cashEgressWithdrawal")->click();
    EXPECT_EQ(category->currentText(), "Retiro de Recaudación / Dueño");

    // A withdrawal without description stores its category.
    QTest::mouseClick(in<QPushButton>(form, "cashEgressConfirm"), Qt::LeftButton);
    // The 300 typed earlier survived both switches. The warning only informs: an amount above the
    // expected cash is still recorded.
    EXPECT_TRUE(snackShows("¡Retiro de $300.00 registrado y descontado de la gaveta!"));
    ASSERT_TRUE(gone("cashEgressForm"));
    const auto stored = *data::operatingExpenses(db()).query().findFirst();
    EXPECT_EQ(stored.category, "Retiro de Recaudación / Dueño");
    EXPECT_EQ(stored.description, "Retiro de Recaudación / Dueño");
    EXPECT_DOUBLE_EQ(stored.amount, 300);
    EXPECT_EQ(stored.notes.value_or(""), "Retiro de efectivo de gaveta (Marta)");
    EXPECT_FALSE(stored.receiptNumber.has_value());
    settle();
    // Floored at 0, not -100.
    EXPECT_EQ(textOf("cashTileExpected"), "$0.00");

    // With no expected cash there is no warning; an expense keeps its receipt number.
    click("cashQuickEgress");
    form = dialog("cashEgressForm");
    ASSERT_NE(form, nullptr);
    in<QPushButton>(form, "cashEgressExpense")->click();
    // Expected cash is now 0, and 1500.50 is far above it, yet no warning is shown.
    in<QLineEdit>(form, "cashEgressAmount")->setText("1500,50");
    EXPECT_FALSE(in<QWidget>(form, "cashEgressWarning")->isVisible());
    in<QLineEdit>(form, "cashEgressDescription")->setText("  Flete a Quilmes ");
    in<QLineEdit>(form, "cashEgressReceipt")->setText("Factura B 0001-00004523");
    QTest::mouseClick(in<QPushButton>(form, "cashEgressConfirm"), Qt::LeftButton);
    EXPECT_TRUE(snackShows("¡Gasto de $1500.50 pagado con dinero de caja exitosamente!"));
    const auto all = data::operatingExpenses(db()).query().findAll();
    const std::optional<data::OperatingExpense> expense = all.back();
    // The spaces typed around the description are trimmed before it is stored.
    EXPECT_EQ(expense->description, "Flete a Quilmes");
    EXPECT_EQ(expense->category, "Fletes / Logística");
    EXPECT_EQ(expense->receiptNumber.value_or(""), "Factura B 0001-00004523");
    EXPECT_EQ(expense->notes.value_or(""), "Gasto operativo pagado con efectivo de gaveta (Marta)");
}

TEST_F(CashScreenTest, EgressListSumsByCategoryAndDeletesGiveTheMoneyBack) {
    logIn("ADMIN");
    const auto reg = addRegister(at(9), 1000);
    // Asked of the service so that the rows can be placed exactly on the edge: with no earlier
    // sales it is the opening, 9:00. An egress at that instant belongs to the shift, one a second
    // earlier does not.
    const Instant start = cash().currentCashRegister.service()->getShiftStart(reg);
    addEgress(start, QStringLiteral("Cambio / Sencillo"), 100);  // exactly at the start
    addEgress(at(10), QStringLiteral("Depósito a Banco / Caja Fuerte"), 250);
    addEgress(at(11), QStringLiteral("Alquiler"), 50);
    addEgress(start.plusSeconds(-1), QStringLiteral("Alquiler"), 999);  // before the shift
    data::OperatingExpense transfer;
    transfer.date = at(12);
    transfer.category = QStringLiteral("Alquiler");
    transfer.description = QStringLiteral("Alquiler");
    transfer.amount = 777;
    transfer.paymentMethod = QStringLiteral("Transferencia");
    // Not paid from the drawer, so it is left out of the tiles, the expected cash and the list,
    // although its date falls within the shift.
    transfer.paidFromCashRegister = false;
    db().write([&] { data::operatingExpenses(db()).put(transfer); });
    open();
    // The totals count them alike: "Cambio / Sencillo" is an expense.
    EXPECT_EQ(textOf("cashTile_Gastos Caja"), "$150.00");
    // Of the five rows three count: 100 + 50 = 150 in expenses and 250 in withdrawals, which
    // leaves 1000 - 400 = 600 expected. The 999 and the 777 are chosen large enough to stand out
    // if they slipped in.
    EXPECT_EQ(textOf("cashTile_Retiros Caja"), "$250.00");
    EXPECT_EQ(textOf("cashTileExpected"), "$600.00");

    click("cashQuickEgressList");
    QDialog* list = dialog("cashEgressList");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(in<QLabel>(list, "cashDialogTitle")->text(), "Gastos y Retiros del Turno (3)");
    EXPECT_EQ(in<QLabel>(list, "cashSumExpenses")->text(), "-$150.00");
    EXPECT_EQ(in<QLabel>(list, "cashSumWithdrawals")->text(), "-$250.00");
    EXPECT_EQ(in<QLabel>(list, "cashSumTotal")->text(), "-$400.00");
    QStringList descriptions;
    for (auto* l : list->findChildren<QLabel*>("cashEgressDescriptionText")) descriptions << l->text();
    // Newest first: 11:00, 10:00 and then the one at the start of the shift.
    EXPECT_EQ(descriptions, QStringList({"Alquiler", "Depósito a Banco / Caja Fuerte", "Cambio / Sencillo"}));
    // Each row's name ends in the id of its egress; the deposit was the second one stored.
    auto* deposit = list->findChild<QWidget*>(QStringLiteral("cashEgressRow_2"));
    ASSERT_NE(deposit, nullptr);
    EXPECT_TRUE(in<QLabel>(deposit, "cashEgressBadge")->property("withdrawal").toBool());
    EXPECT_EQ(in<QLabel>(deposit, "cashEgressTime")->text(), "10:00 hs");
    EXPECT_EQ(in<QLabel>(deposit, "cashEgressAmountText")->text(), "-$250.00");

    // Cancelling the question keeps everything; confirming deletes and closes the list.
    QTest::mouseClick(in<QToolButton>(deposit, "cashEgressDelete"), Qt::LeftButton);
    QDialog* ask = dialog("cashEgressDeleteConfirm");
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(in<QLabel>(ask, "cashEgressDeleteText")->text(),
              "Se revertirá el egreso de $250.00 y el dinero volverá a sumarse al esperado en gaveta.");
    QTest::mouseClick(in<QPushButton>(ask, "cashEgressDeleteCancel"), Qt::LeftButton);
    ASSERT_TRUE(gone("cashEgressDeleteConfirm"));
    // All five rows are still in the store, including the two the list does not show.
    EXPECT_EQ(egresses(), 5u);
    QTest::mouseClick(in<QToolButton>(deposit, "cashEgressDelete"), Qt::LeftButton);
    QTest::mouseClick(in<QPushButton>(dialog("cashEgressDeleteConfirm"), "cashEgressDeleteYes"), Qt::LeftButton);
    EXPECT_TRUE(snackShows("Egreso eliminado. Dinero reintegrado a gaveta."));
    ASSERT_TRUE(gone("cashEgressList"));
    EXPECT_EQ(egresses(), 4u);
    settle();
    // The deleted deposit returns to the drawer: 600 + 250 = 850.
    EXPECT_EQ(textOf("cashTileExpected"), "$850.00");

    // "Nuevo Retiro / Gasto" trades the list for the form.
    click("cashQuickEgressList");
    list = dialog("cashEgressList");
    ASSERT_NE(list, nullptr);
    QTest::mouseClick(in<QPushButton>(list, "cashEgressListNew"), Qt::LeftButton);
    ASSERT_NE(dialog("cashEgressForm"), nullptr);
    EXPECT_TRUE(gone("cashEgressList"));
    EXPECT_EQ(in<QLabel>(dialog("cashEgressForm"), "cashEgressExpected")->text(),
              "Dinero esperado en gaveta: $850.00");
}

TEST_F(CashScreenTest, EmptyEgressList) {
    logIn("ADMIN");
    addRegister(at(9), 0);
    open();
    click("cashQuickEgressList");
    QDialog* list = dialog("cashEgressList");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(in<QLabel>(list, "cashEgressListEmpty")->text(), "No hay gastos ni retiros registrados en este turno.");
    // An empty sum has no minus sign, while the sums above zero are shown as "-$...".
    EXPECT_EQ(in<QLabel>(list, "cashSumTotal")->text(), "$0.00");
}

// ------------------------------------------------------------------ coupons and cheques

class ShiftLookupsTest : public CashScreenTest {
protected:
    // A coupon with gross 1000 and net 950.50. Without a code it has no authorization, which the
    // dialog shows as "S/N".
    data::CardTransaction coupon(Instant when, const QString& type, std::optional<QString> code = std::nullopt) {
        data::CardTransaction c;
        c.transactionDate = when;
        c.estimatedSettlementDate = when;
        c.cardBrand = QStringLiteral("Visa");
        c.cardType = type;
        c.authorizationCode = code;
        c.grossAmount = 1000;
        c.netAmount = 950.5;
        db().write([&] { data::cardTransactions(db()).put(c); });
        return c;
    }
    // `recorded` goes into the issue date, which decides whether the cheque belongs to the shift;
    // `due` goes into the payment date, which orders the list. The tax may be absent or 0, and the
    // dialog treats 0 as having none to deduct.
    data::CheckRecord cheque(Instant recorded, Instant due, double amount, std::optional<double> tax = std::nullopt,
                             const QString& number = QStringLiteral("0001")) {
        data::CheckRecord c;
        c.issueDate = recorded;
        c.paymentDate = due;
        c.amount = amount;
        c.taxAmount = tax;
        c.bank = QStringLiteral("Banco Nación");
        c.checkNumber = number;
        c.issuerName = QStringLiteral("Juan Pérez");
        db().write([&] { data::checkRecords(db()).put(c); });
        return c;
    }
};

TEST_F(ShiftLookupsTest, OnlyWhatWasRecordedAfterTheOpeningInItsOrder) {
    const Instant opened = at(9);
    // The edge is open here, unlike that of the egress list: a coupon at the very instant of the
    // opening is left out, and one a microsecond later is in. The coupons come newest first, so
    // the one from 11:00 leads.
    coupon(opened, QStringLiteral("Crédito"));
    coupon(opened.plusMicros(1), QStringLiteral("Débito"), QStringLiteral("A1"));
    coupon(at(11), QStringLiteral("Crédito"), QStringLiteral("B2"));
    const auto coupons = cash::shiftCardCoupons(db(), opened);
    ASSERT_EQ(coupons.size(), 2u);
    EXPECT_EQ(coupons[0].authorizationCode.value_or(""), "B2");
    EXPECT_EQ(coupons[1].authorizationCode.value_or(""), "A1");

    // Left out for the same reason. Its due date, the 20th, lies between those of the other two,
    // so it would turn up in the middle if it were let in.
    cheque(opened, at(9, 0, 0, 20), 1);
    cheque(at(12), at(9, 0, 0, 25), 2);
    cheque(at(10), at(9, 0, 0, 15), 3);
    const auto cheques = cash::shiftCheques(db(), opened);
    ASSERT_EQ(cheques.size(), 2u);
    EXPECT_EQ(cheques[0].amount, 3);  // earliest due date first
    EXPECT_EQ(cheques[1].amount, 2);
}

TEST_F(ShiftLookupsTest, DialogsFromTheQuickActions) {
    logIn("CAJERO");  // looking needs no "cash.manage"
    addRegister(at(9), 0);
    open();
    click("cashQuickCoupons");
    QDialog* coupons = dialog("cashCouponsDialog");
    ASSERT_NE(coupons, nullptr);
    EXPECT_EQ(in<QLabel>(coupons, "cashDialogTitle")->text(), "Cupones de Tarjeta del Turno (0)");
    EXPECT_EQ(in<QLabel>(coupons, "cashLookupEmpty")->text(), "No hay cobros con tarjeta en este turno.");
    QTest::mouseClick(in<QPushButton>(coupons, "cashLookupClose"), Qt::LeftButton);
    ASSERT_TRUE(gone("cashCouponsDialog"));

    // Stored without refreshing any provider: the dialog reads the coupons anew on each click, so
    // the second one shows it.
    coupon(at(10), QStringLiteral("Crédito"));
    click("cashQuickCoupons");
    coupons = dialog("cashCouponsDialog");
    ASSERT_NE(coupons, nullptr);
    EXPECT_EQ(in<QLabel>(coupons, "cashDialogTitle")->text(), "Cupones de Tarjeta del Turno (1)");
    EXPECT_EQ(in<QLabel>(coupons, "cashCouponTitle")->text(), "Visa Crédito (1c)");
    EXPECT_EQ(in<QLabel>(coupons, "cashCouponSubtitle")->text(), "Cupón: S/N | Terminal: POS");
    EXPECT_EQ(in<QLabel>(coupons, "cashCouponBadge")->property("badgeColour").toString(), "#8e24aa");
    EXPECT_EQ(in<QLabel>(coupons, "cashCouponGross")->text(), "Bruto: $1000.00");
    EXPECT_EQ(in<QLabel>(coupons, "cashCouponNet")->text(), "Neto: $950.50");
    coupons->close();

    // The net is the amount less the tax, 10000 - 150 = 9850. This cheque is due on 5 March and
    // the other on 1 April, so its labels come first and are the ones findChild returns below.
    cheque(at(10), Instant::fromLocal(2025, 3, 5, 12, 0), 10000, 150);
    cheque(at(11), Instant::fromLocal(2025, 4, 1, 12, 0), 500, 0, QStringLiteral("0002"));
    click("cashQuickCheques");
    QDialog* cheques = dialog("cashChequesDialog");
    ASSERT_NE(cheques, nullptr);
    EXPECT_EQ(in<QLabel>(cheques, "cashDialogTitle")->text(), "Cheques Ingresados Hoy (2)");
    const auto titles = cheques->findChildren<QLabel*>("cashChequeTitle");
    ASSERT_EQ(titles.size(), 2);
    EXPECT_EQ(titles[0]->text(), "Banco Nación - N° 0001");
    EXPECT_EQ(in<QLabel>(cheques, "cashChequeSubtitle")->text(), "Emisor: Juan Pérez | Vto: 05/03/2025");
    EXPECT_EQ(in<QLabel>(cheques, "cashChequeAmount")->text(), "$10000.00");
    const auto nets = cheques->findChildren<QLabel*>("cashChequeNet");
    ASSERT_EQ(nets.size(), 1);  // none for a tax of 0
    EXPECT_EQ(nets[0]->text(), "Neto: $9850.00");
}

TEST_F(ShiftLookupsTest, EmptyChequeList) {
    // Built without a parent, so nothing else deletes it and the test has to.
    auto* d = buildChequesDialog(nullptr, {});
    EXPECT_EQ(d->findChild<QLabel*>("cashLookupEmpty")->text(), "No se recibieron cheques en este turno.");
    delete d;
}

}  // namespace

TEST_F(CashScreenTest, GuideOfAnOpenShiftSkipsTheOpeningForm) {
    logIn("ADMIN");
    addRegister(at(9), 1000);
    // Repeats the steps of open() by hand, because the guide's host has to be set before the
    // screen is shown.
    screen = std::make_unique<CashRegisterScreen>(scope);
    app::ui::setGuideHost(screen.get());
    screen->resize(1000, 800);
    screen->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
    settle();
    // A tour may already be running once the screen is on view. It is finished first, so that the
    // one examined below is the one the button starts.
    if (auto* tour = app::ui::activeGuideTour()) tour->finish();
    QTest::mouseClick(screen->findChild<app::ui::ScreenGuideButton*>(), Qt::LeftButton);
    app::ui::GuideTour* tour = app::ui::activeGuideTour();
    ASSERT_NE(tour, nullptr);
    // With the shift open the opening form has no widget to point at, so its step drops out and
    // only two of the three targets remain.
    EXPECT_EQ(tour->anchors(), QStringList({cash::ui::kGuideEgress, cash::ui::kGuideCloseRegister}));
    // The host is taken back while the screen still exists, since TearDown destroys it right
    // after.
    app::ui::setGuideHost(nullptr);
}
