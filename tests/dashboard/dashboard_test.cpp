/*
 * Drives the dashboard with real widgets and mouse clicks, over a store and preferences in a test
 * folder and a clock that moves only when told to. Tests first write preferences or sales, then
 * open the screen, act on it and check both the widgets and what was stored. Objects outside the
 * fixture, namely the card registry, the address opener and the guide host, outlive a single
 * screen and have to be reset. A second fixture runs the dashboard inside the application shell
 * after a login, and the last test follows the guided tour over two visits.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

#include "app/gate_fixture.h"
#include "app/ui/screen_guides.h"
#include "cash/cash_register_service.h"
#include "dashboard/delivery_reminders.h"
#include "dashboard/ui/dashboard_cards.h"
#include "dashboard/ui/dashboard_module.h"
#include "dashboard/ui/dashboard_screen.h"
#include "data/database_service.h"
#include "data/records.h"
#include "data/sale.h"
#include "platform/prefs/preferences.h"
#include "platform/state/change_notes.h"
#include "support/store_test.h"
#include "support/snacks.h"

// Readable failure messages.
void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

using namespace bk;
using namespace bk::test;
using dashboard::DashboardScreen;

namespace {

const QString kShortcutsKey = QString::fromLatin1(prefs::keys::dashboardShortcuts);
const QStringList kDefaultTitles = {"Punto de Venta", "Catálogo", "Clientes", "Caja"};

// One dashboard over a real store, preferences in the same folder and a
// clock held at 10 May 2024, 12:00.
class Dashboard : public StoreTest {
protected:
    // The clock is set before the scope is built, so the providers find noon from the start.
    void SetUp() override {
        StoreTest::SetUp();
        clock.set(Instant::fromLocal(2024, 5, 10, 12, 0));
        makeScope();
    }

    // The screen goes first because it was built on the scope. The registry and the opener are
    // shared by the whole process, so cards or callbacks left in them would show up in the next
    // test. The base class closes down last, when nothing here uses the store any more.
    void TearDown() override {
        closeScreen();
        scope.reset();
        QTest::qWait(1);
        dashboard::DashboardCardRegistry::instance().clear();
        dashboard::setStoreUrlOpener({});
        StoreTest::TearDown();
    }

    // Opens the database in the test's folder and makes it the one the service hands out. The
    // restart test calls it to read the same file again.
    void openStore() { data::DatabaseService::instance().setForTesting(data::openDatabase(dir())); }

    // Builds fresh providers around the fixture's clock. A second call after a reset stands for a
    // new start of the program, with no state carried over in memory.
    void makeScope() {
        scope = std::make_unique<state::AppScope>();
        scope->put(std::make_shared<cash::CashProviders>(*scope, clock));
        scope->put(std::make_shared<dashboard::DashboardProviders>(*scope, clock));
    }

    // Replaces any open screen with a new one and returns once it is exposed and has finished
    // loading, so callers can look for widgets at once. The waits use EXPECT because ASSERT cannot
    // be used in a function that returns a value.
    DashboardScreen* openScreen(int width = 1000, int height = 1400) {
        closeScreen();
        window = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(window.get());
        // Without margins the screen is as wide as the window, which the tile width test relies
        // on.
        column->setContentsMargins(0, 0, 0, 0);
        screen = new DashboardScreen(*scope, [this](int index) { navigated.push_back(index); }, window.get());
        column->addWidget(screen);
        window->resize(width, height);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !screen->isLoading(); }));
        QTest::qWait(1);
        return screen;
    }

    // The window owns the screen as its child, so deleting the window deletes both and the plain
    // pointer has to be cleared. The short wait lets pending events run before the caller goes on.
    void closeScreen() {
        window.reset();
        screen = nullptr;
        QTest::qWait(1);
    }

    // Titles of the tiles in display order; the last one is "Agregar Acceso".
    QStringList tileTitles() {
        QStringList out;
        for (auto* tile : screen->tileGrid()->tiles()) out << tile->text();
        return out;
    }

    // Stores a sale with a reminder and returns it, so that a test can find it again by its id. It
    // is dated two days back, which keeps it out of today's sales, and is marked as synchronised
    // so that a later change of that flag can be seen.
    data::Sale addReminder(std::optional<Instant> when, const std::optional<QString>& client = std::nullopt,
                           const std::optional<QString>& provider = std::nullopt, bool deleted = false) {
        data::Sale s;
        s.date = clock.now().plusDays(-2);
        s.total = 1000;
        s.paymentMethod = QStringLiteral("Efectivo");
        s.isSynced = true;
        s.isDeleted = deleted;
        s.clientName = client;
        s.shippingProvider = provider;
        s.deliveryReminderDate = when;
        s.deliveryReminderNotes = QStringLiteral("Llamar antes de salir");
        db().write([&] { data::sales(db()).put(s); });
        return s;
    }

    // Hidden cards are left out, and findChildren promises no visual order, so the cards are
    // sorted by height on the screen. Tests can then treat index 0 as the top card. The pointers
    // hold only until the list is rebuilt, so call this again after a click.
    std::vector<QFrame*> reminderCards() {
        std::vector<QFrame*> out;
        for (auto* card : screen->findChildren<QFrame*>(QStringLiteral("bkReminderCard")))
            if (card->isVisible()) out.push_back(card);
        // Layout order is top to bottom.
        std::sort(out.begin(), out.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
        return out;
    }

    static QString titleOf(QFrame* card) {
        return card->findChild<QLabel*>(QStringLiteral("bkReminderTitle"))->text();
    }

    // Members are destroyed in reverse order, so the window goes before the scope and the scope
    // before the clock it was given.
    FakeClock clock;
    std::unique_ptr<state::AppScope> scope;
    std::unique_ptr<QWidget> window;
    DashboardScreen* screen = nullptr;
    // Module numbers the screen asked for, in click order. Opening another screen does not empty
    // the list.
    std::vector<int> navigated;
};

TEST_F(Dashboard, ShortcutsFollowTheStoredListWithDefaultsWhenMissingOrEmpty) {
    struct Case {
        // No value means that the preference is absent; an empty list means that it is stored with
        // nothing in it. Both must show the defaults.
        std::optional<QStringList> stored;
        QStringList titles;
    };
    // An unknown id is dropped and a repeated one counts only at its first place: "meli",
    // "unknown", "pos", "meli" leaves two tiles, in the order "meli", "pos".
    const Case cases[] = {
        {std::nullopt, kDefaultTitles},
        {QStringList{}, kDefaultTitles},
        {QStringList{"meli", "unknown", "pos", "meli"}, {"Mercado Libre", "Punto de Venta"}},
        {QStringList{"helpdesk", "web", "helpdesk", "cash"}, {"Mesa de Ayuda", "Ver De Zavuvi Web", "Caja"}},
    };
    auto& prefs = prefs::Preferences::instance();
    for (const Case& c : cases) {
        // Each pass must set or remove the key, or the list of the pass before would still be
        // there.
        if (c.stored) prefs.setStringList(kShortcutsKey, *c.stored);
        else prefs.remove(kShortcutsKey);
        openScreen();
        EXPECT_EQ(tileTitles(), c.titles + QStringList{"Agregar Acceso"}) << c.titles.join(",").toStdString();
        // The default is shown, never written back.
        EXPECT_EQ(prefs.getStringList(kShortcutsKey), c.stored);
    }
}

TEST_F(Dashboard, TilesOpenTheirModuleOrRunTheirAction) {
    prefs::Preferences::instance().setStringList(kShortcutsKey, {"clients", "helpdesk", "editor"});
    openScreen();
    QTest::mouseClick(screen->findChild<QWidget*>("bkDashboardTile_clients"), Qt::LeftButton);
    QTest::mouseClick(screen->findChild<QWidget*>("bkDashboardTile_helpdesk"), Qt::LeftButton);
    // The site editor comes with the online store; until then the tile has no action.
    QTest::mouseClick(screen->findChild<QWidget*>("bkDashboardTile_editor"), Qt::LeftButton);
    // The first two numbers are the modules of their tiles. The editor tile, with no callback
    // registered yet, asks for module 0.
    EXPECT_EQ(navigated, (std::vector<int>{4, 12, 0}));

    int editorOpened = 0;
    // The callback is registered while the screen is already open, so the tile must look it up at
    // the click and not when it is built.
    dashboard::DashboardCardRegistry::instance().setSiteEditor([&](QWidget*) { ++editorOpened; });
    QTest::mouseClick(screen->findChild<QWidget*>("bkDashboardTile_editor"), Qt::LeftButton);
    EXPECT_EQ(editorOpened, 1);
    // Still three entries: with a callback the editor tile runs it instead of navigating.
    EXPECT_EQ(navigated.size(), 3u);
}

TEST_F(Dashboard, TileWidthFollowsTheAvailableWidth) {
    prefs::Preferences::instance().setStringList(kShortcutsKey, {"pos", "cash", "clients"});
    struct Case {
        int available;
        int tileWidth;
        int perRow;
    };
    // At 440 two tiles share the row and fill it: (440 - 16) / 2 = 212. At 450 they have the fixed
    // width of 200, and a third would need 3 * 200 + 2 * 16 = 632, so it wraps. At 700 three fit.
    for (const Case c : {Case{440, 212, 2}, Case{450, 200, 2}, Case{700, 200, 3}}) {
        // The grid gets the screen's width less the page padding on both sides.
        openScreen(c.available + 32);
        ASSERT_EQ(screen->tileGrid()->width(), c.available);
        const auto& tiles = screen->tileGrid()->tiles();
        // Three shortcuts and the add tile. The fourth is needed for the case with three per row,
        // where index 3 is the first tile of the second row.
        ASSERT_EQ(tiles.size(), 4u);
        for (auto* tile : tiles) EXPECT_EQ(tile->width(), c.tileWidth) << c.available;
        EXPECT_EQ(tiles[1]->x(), c.tileWidth + 16) << c.available;
        EXPECT_EQ(tiles[c.perRow]->x(), 0) << c.available;
        EXPECT_EQ(tiles[c.perRow]->y(), tiles[0]->y() + tiles[0]->height() + 16) << c.available;
    }
}

// Of five sales only two may show. With the clock at noon, the one due in 23 hours is inside the
// day and the one due in 25 hours is not; the deleted sale and the one without a date are left
// out.
TEST_F(Dashboard, RemindersDueWithinADayOverdueFirstAndHighlighted) {
    const Instant now = clock.now();
    addReminder(now.plusSeconds(23 * 3600));  // no client, no carrier
    addReminder(now.plusSeconds(25 * 3600), QStringLiteral("Beto"), QStringLiteral("Andreani"));
    addReminder(now.plusDays(-1), QStringLiteral("Ana Gómez"), QStringLiteral("OCA"));
    addReminder(now.plusSeconds(3600), QStringLiteral("Borrada"), std::nullopt, true);
    addReminder(std::nullopt, QStringLiteral("Sin recordatorio"));
    openScreen();

    const auto cards = reminderCards();
    ASSERT_EQ(cards.size(), 2u);
    // This sale was stored after the other visible one, so its place at the top comes from its due
    // date and not from the order of storing.
    EXPECT_EQ(titleOf(cards[0]), "Ana Gómez - OCA");
    EXPECT_TRUE(cards[0]->property("overdue").toBool());
    EXPECT_EQ(cards[0]->findChild<QLabel*>("bkReminderDate")->text(), "Programado: 09/05/2024 12:00");
    EXPECT_EQ(cards[0]->findChild<QLabel*>("bkReminderNotes")->text(), "Llamar antes de salir");
    // A missing client gets the default name, while a missing carrier leaves the separator with
    // nothing after it.
    EXPECT_EQ(titleOf(cards[1]), "Consumidor Final - ");
    EXPECT_FALSE(cards[1]->property("overdue").toBool());
    EXPECT_EQ(cards[1]->findChild<QLabel*>("bkReminderDate")->text(), "Programado: 11/05/2024 11:00");
}

TEST_F(Dashboard, NoRemindersHidesTheSection) {
    addReminder(clock.now().plusDays(3));
    openScreen();
    // The section still exists as a widget and is only hidden, so it is found first and then asked
    // whether it is visible.
    EXPECT_FALSE(screen->findChild<QWidget*>("bkDashboardReminders")->isVisible());
    EXPECT_TRUE(reminderCards().empty());
}

TEST_F(Dashboard, DismissedReminderStaysDismissedAfterARestart) {
    const data::Sale kept = addReminder(clock.now().plusSeconds(3600), QStringLiteral("Kept"));
    const data::Sale dismissed = addReminder(clock.now().plusSeconds(-3600), QStringLiteral("Ana"));
    openScreen();
    ASSERT_EQ(reminderCards().size(), 2u);

    // Moving the clock on gives the dismissal a time of its own, so the check of lastUpdated below
    // shows that the stamp was taken at the click and not when the screen loaded.
    clock.advanceMicros(5'000'000);
    // The overdue reminder is the top card, so index 0 is the one to dismiss.
    QTest::mouseClick(reminderCards()[0]->findChild<QToolButton*>("bkReminderDismiss"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return reminderCards().size() == 1; }));
    EXPECT_EQ(titleOf(reminderCards()[0]), "Kept - ");

    // Stored like a shipment: unsynchronised, stamped, with a sync request.
    const auto stored = data::sales(db()).get(dismissed.id);
    // A fatal check, because the lines below read through the pointer.
    ASSERT_TRUE(stored);
    EXPECT_FALSE(stored->deliveryReminderDate.has_value());
    EXPECT_FALSE(stored->isSynced);
    EXPECT_EQ(stored->lastUpdated, clock.now());
    EXPECT_EQ(stored->clientName, "Ana");
    EXPECT_EQ(state::ChangeNotes::instance().lastReason(), "envío externo");
    // The other sale must not be touched: had it been written along with the dismissed one, its
    // flag would have been cleared too.
    EXPECT_TRUE(data::sales(db()).get(kept.id)->isSynced);

    // Restart: a new scope over the store opened again from its file.
    closeScreen();
    scope.reset();
    // Letting go of the open store first makes the next step read what is in the file, so the
    // result cannot come from objects still in memory.
    data::DatabaseService::instance().setForTesting(nullptr);
    openStore();
    makeScope();
    openScreen();
    const auto cards = reminderCards();
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(titleOf(cards[0]), "Kept - ");
}

// The screen loaded its copy of the sale before the other change was stored. Dismissing must
// therefore start from the stored sale and clear only the reminder; writing back the loaded copy
// would lose the new shipping status.
TEST_F(Dashboard, DismissKeepsChangesMadeSinceTheListWasLoaded) {
    const data::Sale sale = addReminder(clock.now().plusSeconds(3600), QStringLiteral("Ana"));
    openScreen();
    ASSERT_EQ(reminderCards().size(), 1u);
    // Another terminal's change arrives while the card is on screen.
    data::Sale changed = *data::sales(db()).get(sale.id);
    changed.shippingStatus = QStringLiteral("Entregado");
    db().write([&] { data::sales(db()).put(changed); });

    QTest::mouseClick(reminderCards()[0]->findChild<QToolButton*>("bkReminderDismiss"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return reminderCards().empty(); }));
    const auto stored = data::sales(db()).get(sale.id);
    EXPECT_EQ(stored->shippingStatus, "Entregado");
    EXPECT_FALSE(stored->deliveryReminderDate.has_value());
}

TEST_F(Dashboard, SummaryShowsTodaysSalesWithoutAnOpenShift) {
    for (double total : {100.0, 50.5}) {
        data::Sale s;
        // Earlier on the same local day as the held clock, so both sales count for today: 100 +
        // 50.5 is shown as $150.50.
        s.date = Instant::fromLocal(2024, 5, 10, 9, 30);
        s.total = total;
        s.paymentMethod = QStringLiteral("Efectivo");
        db().write([&] { data::sales(db()).put(s); });
    }
    openScreen();
    EXPECT_EQ(screen->findChild<QLabel*>("bkDashboardHeading")->text(), "Resumen de Hoy (10/05/2024)");
    auto* total = screen->findChild<QLabel*>("bkDashboardTotal");
    // The label is looked up again on each turn, so the test still works if the summary replaces
    // its widgets while it loads. The pointer keeps the last one found for the check below.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        total = screen->findChild<QLabel*>("bkDashboardTotal");
        return total && total->isVisible();
    }));
    EXPECT_EQ(total->text(), "$150.50");
}

TEST_F(Dashboard, CustomisingAppendsInCheckOrderAndCancelChangesNothing) {
    openScreen();
    auto* dialog = screen->openCustomizeDialog();
    dialog->checkBox("meli")->click();
    dialog->checkBox("helpdesk")->click();
    dialog->checkBox("inventory")->click();
    dialog->reject();
    QTest::qWait(1);  // the closed dialog is deleted
    EXPECT_EQ(tileTitles(), kDefaultTitles + QStringList{"Agregar Acceso"});
    // Cancelling must not even store the defaults: the key stays absent.
    EXPECT_FALSE(prefs::Preferences::instance().contains(kShortcutsKey));

    QTest::mouseClick(screen->findChild<QPushButton*>("bkDashboardCustomize"), Qt::LeftButton);
    dialog = screen->findChild<dashboard::ShortcutsDialog*>("bkShortcutsDialog");
    ASSERT_NE(dialog, nullptr);
    // The new dialog starts from the tiles in use, not from the boxes ticked before the cancel.
    EXPECT_TRUE(dialog->checkBox("cash")->isChecked());
    EXPECT_FALSE(dialog->checkBox("meli")->isChecked());
    dialog->checkBox("meli")->click();
    dialog->checkBox("helpdesk")->click();
    dialog->checkBox("inventory")->click();
    QTest::mouseClick(dialog->findChild<QPushButton*>("bkShortcutsSave"), Qt::LeftButton);
    // "inventory" was ticked by default, so its click removes it. The tiles that stay keep their
    // order, and the new ones follow in the order in which they were ticked, not in catalogue
    // order.
    const QStringList saved = {"pos", "clients", "cash", "meli", "helpdesk"};
    EXPECT_EQ(prefs::Preferences::instance().getStringList(kShortcutsKey), saved);
    EXPECT_EQ(tileTitles(),
              (QStringList{"Punto de Venta", "Clientes", "Caja", "Mercado Libre", "Mesa de Ayuda", "Agregar Acceso"}));
}

TEST_F(Dashboard, SavingNoTilesShowsOnlyAddThenTheDefaultsNextVisit) {
    openScreen();
    // "Agregar Acceso" opens the same dialog.
    QTest::mouseClick(screen->findChild<QWidget*>("bkDashboardAddTile"), Qt::LeftButton);
    auto* dialog = screen->findChild<dashboard::ShortcutsDialog*>("bkShortcutsDialog");
    ASSERT_NE(dialog, nullptr);
    // Only ticked boxes are clicked, since a click on an empty one would add a tile.
    for (const auto& tile : dashboard::shortcutCatalog())
        if (dialog->checkBox(tile.id)->isChecked()) dialog->checkBox(tile.id)->click();
    QTest::mouseClick(dialog->findChild<QPushButton*>("bkShortcutsSave"), Qt::LeftButton);

    // Right after saving, the screen shows the choice as made. The stored empty list reads as "use
    // the defaults" only when a screen is opened anew, as the last check shows.
    EXPECT_EQ(tileTitles(), QStringList{"Agregar Acceso"});
    EXPECT_EQ(prefs::Preferences::instance().getStringList(kShortcutsKey), QStringList{});

    openScreen();
    EXPECT_EQ(tileTitles(), kDefaultTitles + QStringList{"Agregar Acceso"});
}

TEST_F(Dashboard, CardsOfLaterModulesSitAboveTheQuickAccess) {
    // The card must be registered before the screen opens. The registry holds a function and not a
    // widget, so each screen makes its own card, and the parent passed in becomes its owner.
    dashboard::DashboardCardRegistry::instance().add(
        {QStringLiteral("store_status"), 0, [](state::AppScope&, QWidget* parent) -> QWidget* {
             auto* card = new QLabel(QStringLiteral("Tienda web publicada"), parent);
             card->setObjectName(QStringLiteral("storeStatusCard"));
             return card;
         }});
    openScreen();
    auto* card = screen->findChild<QLabel*>("storeStatusCard");
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->isVisible());
    auto* header = screen->findChild<QWidget*>("bkDashboardQuickAccess");
    EXPECT_LT(card->y(), header->y());
}

// What the web tile does for each answer of the online store.
class FakeWebStore : public dashboard::WebStoreLinks {
public:
    // The answers are set by the test before the click. The counter tells whether the second
    // question was asked at all, which the opened address alone would not show.
    dashboard::SiteStatusSummary status;
    std::optional<QString> storeUrl;
    int urlRequests = 0;

    // Neither coroutine waits for anything, so the answer is ready at once and a single short wait
    // after the click is enough.
    QCoro::Task<dashboard::SiteStatusSummary> fetchSiteStatus() override { co_return status; }
    QCoro::Task<std::optional<QString>> fetchStoreUrl() override {
        ++urlRequests;
        co_return storeUrl;
    }
};

// The site status is asked first. A failure shows its own message and ends there; an address in it
// is opened directly; only a good status without an address leads to a second request for the
// store address. If that gives nothing, or text that is not a valid address, the message for a
// missing store appears.
TEST_F(Dashboard, PublishedStoreOpensTheAddressOrSaysWhy) {
    struct Case {
        const char* name;
        bool withStore;
        dashboard::SiteStatusSummary status;
        std::optional<QString> storeUrl;
        QString opened;
        QString snack;
        int urlRequests;
    };
    const QString offline = QStringLiteral("Sin conexión. Revisá tu internet e intentá de nuevo.");
    const Case cases[] = {
        {"no online store", false, {}, std::nullopt, {}, dashboard::kNoStoreText, 0},
        {"status fails", true, {false, offline, {}}, QStringLiteral("https://x.example"), {}, offline, 0},
        {"site address", true, {true, {}, QStringLiteral("https://kiosco.dezavuvi.com")}, std::nullopt,
         QStringLiteral("https://kiosco.dezavuvi.com"), {}, 0},
        {"store address", true, {true, {}, {}}, QStringLiteral("https://tienda.example/kiosco"),
         QStringLiteral("https://tienda.example/kiosco"), {}, 1},
        {"nothing published", true, {true, {}, {}}, std::nullopt, {}, dashboard::kNoStoreText, 1},
        {"unparsable address", true, {true, {}, {}}, QStringLiteral("http://[bad"), {}, dashboard::kNoStoreText, 1},
    };
    prefs::Preferences::instance().setStringList(kShortcutsKey, {"web"});
    for (const Case& c : cases) {
        openScreen();
        // Made even for the case without a store, where it is not registered, so that its counter
        // can be checked as 0 in the same way.
        auto store = std::make_shared<FakeWebStore>();
        store->status = c.status;
        store->storeUrl = c.storeUrl;
        dashboard::DashboardCardRegistry::instance().setWebStore(c.withStore ? store : nullptr);
        QStringList opened;
        // Takes the place of the real opener, so no browser starts, and answers true as if the
        // opening had worked. Each pass installs a new one that fills its own list.
        dashboard::setStoreUrlOpener([&](const QUrl& url) {
            opened << url.toString();
            return true;
        });
        // A message left from the pass before would otherwise pass for the answer to this click.
        test::forgetSnacks();
        QTest::mouseClick(screen->findChild<QWidget*>("bkDashboardTile_web"), Qt::LeftButton);
        QTest::qWait(1);
        EXPECT_EQ(test::lastSnack(), c.snack) << c.name;
        EXPECT_EQ(opened, c.opened.isEmpty() ? QStringList{} : QStringList{c.opened}) << c.name;
        EXPECT_EQ(store->urlRequests, c.urlRequests) << c.name;
        EXPECT_TRUE(navigated.empty()) << c.name;
    }
}

// ------------------------------------------------------------------ inside the shell

class DashboardInShell : public GateFixture {
protected:
    void SetUp() override {
        GateFixture::SetUp();
        // Runs after the base setup and before the test opens the application, so that the shell
        // has the dashboard when it builds its first module.
        dashboard::install();
    }
};

TEST_F(DashboardInShell, IsModuleZeroAndItsTilesSwitchModules) {
    const data::User admin = addUser("Ana", "ana@kiosco.com", "clave", "1234");
    openApp();
    ASSERT_TRUE(waitPage(LoginScreen::Page::form));
    MainShell* shell = loginAs(admin);
    ASSERT_NE(shell, nullptr);
    ASSERT_EQ(shell->currentModule(), 0);
    // The cast gives null if module 0 shows some other screen, and the next check stops the test
    // then.
    auto* screen = qobject_cast<DashboardScreen*>(shell->moduleScreen());
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->isLoading(); }));

    // "Clientes" (module 4) is not built in this fixture: the shell ignores it.
    QTest::mouseClick(screen->findChild<QWidget*>("bkDashboardTile_clients"), Qt::LeftButton);
    // The shell stays where it was, so a tile may ask for a module that is not there without
    // leaving an empty page.
    EXPECT_EQ(shell->currentModule(), 0);
    QTest::mouseClick(screen->findChild<QWidget*>("bkDashboardTile_pos"), Qt::LeftButton);
    EXPECT_EQ(shell->currentModule(), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return find<QWidget>("fakeModule_1") != nullptr; }));
}

}  // namespace

TEST_F(Dashboard, FirstVisitRunsItsTourOnceAfterTheFirstFrame) {
    // Builds the window by hand instead of using openScreen, because the guide host has to be set
    // before the screen is created. The requested module numbers are ignored here.
    auto visit = [&] {
        closeScreen();
        window = std::make_unique<QWidget>();
        app::ui::setGuideHost(window.get());
        auto* column = new QVBoxLayout(window.get());
        screen = new DashboardScreen(*scope, [](int) {}, window.get());
        column->addWidget(screen);
        window->resize(1000, 900);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    };
    visit();
    app::ui::GuideTour* tour = nullptr;
    // The assignment inside the condition keeps the tour that ended the wait. It must be waited
    // for because it starts only after the screen has been shown.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (tour = app::ui::activeGuideTour()) != nullptr; }));
    EXPECT_EQ(tour->anchors(), QStringList({dashboard::kGuidePosTile, dashboard::kGuideQuickAccess}));
    EXPECT_TRUE(tour->currentText().startsWith("¡Bienvenido! Comienza presionando aquí"));
    // The flag is already stored while the tour is still running, so leaving in the middle does
    // not bring it back on the next visit.
    EXPECT_TRUE(prefs::Preferences::instance().getBool("guide_seen_dashboard", false));

    visit();
    // Nothing signals that a tour will not start, so the test allows time for one to appear before
    // it checks that there is none.
    QTest::qWait(50);
    EXPECT_EQ(app::ui::activeGuideTour(), nullptr);
    // The help button runs it whatever the flags say.
    auto* button = screen->findChild<app::ui::ScreenGuideButton*>();
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_NE(app::ui::activeGuideTour(), nullptr);
    closeScreen();
    // The host is set outside the fixture and TearDown does not reset it. Left alone, it would
    // still refer to the window that has just been deleted.
    app::ui::setGuideHost(nullptr);
}
