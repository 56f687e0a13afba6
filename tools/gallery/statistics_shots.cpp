/*
 * Fills the shop's database with made-up data, opens the statistics screen on it and saves
 * pictures of its states. There are three scenes, each with its own SeededApp: a year of sales, a
 * month sold below cost, and no sales at all. Data goes in before login and before the screen is
 * opened, so that the first load already finds it. The Gallery object is shared by the scenes: it
 * saves the pictures, carries the theme and counts failures. A screen that can't be opened ends
 * the whole function, so the scenes after it are skipped too.
 */
#include "gallery.h"

#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>

#include "data/check_record.h"
#include "data/purchase_order.h"
#include "data/voucher.h"
#include "platform/core/ids.h"
#include "pos/pos_records.h"
#include "reports/report_period.h"
#include "reports/report_service.h"
#include "reports/ui/financial_charts.h"
#include "reports/ui/rankings_panel.h"
#include "reports/ui/statistics_screen.h"

namespace gallery {

namespace {

using reports::ui::StatisticsScreen;

// A year of a shop: products in nine categories (three without cost, one
// with a long name), sales on most days at varied hours, purchases and a
// few cheques ahead.
void seedYear(store::Database& db) {
    const QStringList categories = {QStringLiteral("Almacén"),  QStringLiteral("Bebidas"),   QStringLiteral("Lácteos"),
                                    QStringLiteral("Limpieza"), QStringLiteral("Perfumería"), QStringLiteral("Fiambrería"),
                                    QStringLiteral("Panadería"), QStringLiteral("Golosinas"), QStringLiteral("Verdulería")};
    // Kept in memory because the sales below pick their lines from this list by index and copy the
    // id, name and price.
    std::vector<data::Product> products;
    for (int i = 0; i < 25; ++i) {
        const QString name = i == 4 ? QStringLiteral("Aceite de girasol mezcla premium botella retornable 1,5 litros")
                                    : QStringLiteral("Producto de prueba %1").arg(i + 1);
        data::Product p = test::storeProduct(db, name, 500 + 90 * i, 100);
        p.category = categories[i % categories.size()];
        // Index 4 of the nine categories is left without cost, which hits products 4, 13 and 22,
        // all in Perfumería. The others cost 55 to 61 percent of the base amount: for i = 10 that
        // is 1400 * 0.58 = 812, so they sell at a profit.
        if (i % 9 != 4) p.costPrice = (500 + 90 * i) * (0.55 + 0.01 * (i % 7));
        db.write([&] { data::products(db).put(p); });
        products.push_back(p);
    }
    const QStringList clients = {QStringLiteral("María González"), QStringLiteral("Pérez, Juan"),
                                 QStringLiteral("Almacén Don Carlos SRL"), QStringLiteral("Lucía Fernández")};
    const QStringList methods = {QStringLiteral("Efectivo"), QStringLiteral("Tarjeta Débito"),
                                 QStringLiteral("Efectivo"), QStringLiteral("Cuenta Corriente"),
                                 QStringLiteral("Transferencia")};
    const QDate today = QDate::currentDate();
    db.write([&] {
        // n counts sales across the whole year and does not restart each day. All the variation
        // below is derived from it by remainders, so the same calendar day gives the same sales on
        // each run, apart from the new sync ids.
        int n = 0;
        for (QDate day(today.year(), 1, 1); day <= today; day = day.addDays(1)) {
            // Saturdays (day 6 in Qt) get four sales, other days one to three. 10 January is day
            // 10 of the year, so on a weekday it gets 1 + 10 % 3 = 2.
            const int count = 1 + (day.dayOfWeek() == 6 ? 3 : day.dayOfYear() % 3);
            for (int k = 0; k < count; ++k, ++n) {
                data::Sale s;
                // Hours run from 9 to 20. Since 5 and 12 share no factor, twelve sales in a row
                // cover all twelve hours: sale 0 is at 9:00, sale 1 at 14:07, sale 2 at 19:14.
                // Sales of the current day can lie ahead of the clock.
                s.date = Instant::fromLocal(day.year(), day.month(), day.day(), 9 + (n * 5) % 12, (n * 7) % 60);
                s.paymentMethod = methods[n % methods.size()];
                if (n % 3 == 0) s.clientName = clients[n % clients.size()];
                s.syncId = newId();
                double total = 0;
                // One to three lines per sale. The step of 3 keeps the products of one sale
                // distinct: sale 5 takes products 10, 13 and 16 with quantities 2, 3 and 4. The
                // sale's total is summed from these lines, so the two agree.
                for (int j = 0; j < 1 + n % 3; ++j) {
                    const data::Product& p = products[(n * 7 + j * 3) % products.size()];
                    data::SaleItem item;
                    item.productId = p.id;
                    item.productName = p.name;
                    item.quantity = 1 + (n + j) % 4;
                    item.subtotal = p.price * *item.quantity;
                    item.syncId = newId();
                    total += *item.subtotal;
                    s.items.push_back(item);
                }
                s.total = total;
                data::sales(db).put(s);
            }
        }
        for (int i = 0; i < 6; ++i) {
            data::PurchaseOrder o;
            // The remainder keeps orders out of months that have not begun. In March the six
            // orders fall in months 1, 2, 3, 1, 2, 3; in January all of them fall on 10 January.
            o.date = Instant::fromLocal(today.year(), 1 + i % std::max(1, today.month()), 10, 11, 0);
            o.supplierId = 1 + i % 3;
            o.supplierName = i % 3 == 0 ? QStringLiteral("Distribuidora del Sur") : QStringLiteral("Mayorista %1").arg(i % 3);
            o.total = 85000 + 12000 * i;
            o.paymentMethod = QStringLiteral("Contado");
            data::purchaseOrders(db).put(o);
        }
        for (int i = 0; i < 8; ++i) {
            data::CheckRecord c;
            c.amount = 40000 + 17500 * (i % 4);
            c.bank = QStringLiteral("Banco Nación");
            c.checkNumber = QString::number(1000 + i);
            c.checkType = i % 3 == 2 ? data::CheckType::own : data::CheckType::thirdParty;
            c.issuerName = QStringLiteral("Cliente %1").arg(i);
            c.issueDate = SystemClock::instance().now();
            // Due dates run from 2 to 23 days ahead in steps of three, so no cheque is due yet
            // when the picture is taken.
            const QDate due = today.addDays(2 + i * 3);
            c.paymentDate = Instant::fromLocal(due.year(), due.month(), due.day(), 0, 0);
            c.status = data::CheckStatus::inPortfolio;
            data::checkRecords(db).put(c);
        }
    });
}

// Logs in, switches to module 10 and waits until the loading indicator is gone, so that a picture
// does not catch a half-loaded screen. Returns null after counting one failure if the login fails
// or the module shows another kind of screen. Callers must test for null.
StatisticsScreen* openScreen(SeededApp& app, Gallery& g) {
    MainShell* shell = app.logIn();
    if (!shell) {
        ++g.failures;
        return nullptr;
    }
    shell->selectModule(10);
    auto* screen = qobject_cast<StatisticsScreen*>(shell->moduleScreen());
    if (!screen) {
        ++g.failures;
        return nullptr;
    }
    SeededApp::waitFor([&] { return !screen->loadingIndicator()->isVisible(); });
    return screen;
}

// Through a width below the wide layout first: its minimum stops a direct
// jump from a wide window to 600.
void narrow(SeededApp& app, Gallery& g) {
    app.window->resize(780, 800);
    // Gives the layout time to change at 780, so that its smaller minimum is in force when 600 is
    // asked for.
    g.wait(100);
    app.window->resize(600, 800);
    g.wait(150);
}

// Moves to a fraction of the scroll range: 0 is the top, 1.0 the bottom, and 0.3 of a maximum of
// 1000 is 300. The maximum is read at the moment of the call, so scroll after a resize, not before
// it. An unknown name leaves everything as it is.
void scrollTo(StatisticsScreen* screen, const char* name, double fraction) {
    if (auto* scroll = screen->findChild<QScrollArea*>(QString::fromLatin1(name)))
        scroll->verticalScrollBar()->setValue(int(scroll->verticalScrollBar()->maximum() * fraction));
}

// A month sold below cost: two variants of one product (one given back for
// a voucher), a sale paid partly with a voucher, and a category at a loss.
void seedLoss(store::Database& db) {
    // The soda sells at 900 and costs 1500, the bread sells at 1200 and costs 800. Leaving out the
    // returned bottle, three sodas bring 2700 against 4500 and two loaves 2400 against 1600, so
    // the month loses 1000 while Panadería still gains 800.
    data::Product soda = test::storeProduct(db, QStringLiteral("Gaseosa Cola 1,5 L"), 900, 40);
    soda.costPrice = 1500;
    soda.category = QStringLiteral("Bebidas");
    data::Product bread = test::storeProduct(db, QStringLiteral("Pan lactal"), 1200, 20);
    bread.costPrice = 800;
    bread.category = QStringLiteral("Panadería");
    db.write([&] {
        data::products(db).put(soda);
        data::products(db).put(bread);
    });
    // Both variants keep the soda's product id and differ in name and SKU: "Zero" becomes "Gaseosa
    // Cola 1,5 L (Zero)" with SKU "GC-ZERO". That lets one product appear in several lines.
    const auto variant = [&](const QString& name, double qty) {
        data::SaleItem item;
        item.productId = soda.id;
        item.productName = soda.name + QStringLiteral(" (") + name + QLatin1Char(')');
        item.selectedVariantName = name;
        item.selectedVariantSku = QStringLiteral("GC-") + name.toUpper();
        item.quantity = qty;
        item.unitPrice = 900;
        item.subtotal = 900 * qty;
        item.syncId = newId();
        return item;
    };
    const QDate today = QDate::currentDate();
    // The first of the month keeps both sales inside the current month whatever today's date is.
    const Instant first = Instant::fromLocal(today.year(), today.month(), 1, 10, 0);
    db.write([&] {
        data::Sale counter;
        counter.date = first;
        counter.paymentMethod = QStringLiteral("Efectivo");
        counter.items = {variant(QStringLiteral("Zero"), 1), variant(QStringLiteral("Original"), 2)};
        // One of the two Original bottles came back. The total stays at the 2700 originally sold
        // (900 + 1800); the return is recorded on the line and in the flag.
        counter.items[1].returnedQuantity = 1;
        counter.hasPartialReturn = true;
        counter.total = 2700;
        counter.syncId = newId();
        data::sales(db).put(counter);
        // Built after the sale is stored, because it points back to it through counter.id. Its 900
        // is the price of the one returned bottle, and it is marked as fully spent.
        data::Voucher given;
        given.code = QStringLiteral("VCH-7A1C22F0");
        given.amount = 900;
        given.remainingAmount = 0;
        given.isUsed = true;
        given.saleIdOrigin = counter.id;
        given.issueDate = first.plusSeconds(3600);
        given.expiryDate = data::voucherExpiryDate(given.issueDate);
        data::vouchers(db).put(given);

        data::Sale mixed;
        mixed.date = first.plusSeconds(5 * 3600);
        mixed.paymentMethod = QStringLiteral("Efectivo");
        mixed.items = {variant(QStringLiteral("Zero"), 1)};
        data::SaleItem loaf;
        loaf.productId = bread.id;
        loaf.productName = bread.name;
        loaf.quantity = 2;
        loaf.unitPrice = 1200;
        loaf.subtotal = 2400;
        loaf.syncId = newId();
        mixed.items.push_back(loaf);
        // 900 for the soda plus 2400 for the bread. With 1500 covered by the voucher, 1800 is left
        // to pay in cash.
        mixed.total = 3300;
        // Part paid with a voucher given last month.
        mixed.appliedVoucherCodes = QStringList{QStringLiteral("VCH-3F9B0D41")};
        mixed.appliedVouchersAmount = 1500;
        mixed.syncId = newId();
        data::sales(db).put(mixed);
    });
}

}  // namespace

// "Estadísticas": a year of sales wide, at 1366x768 and narrow, both tabs,
// a picked day, the rankings' missing-cost list, the report-kind dialog; and
// an empty period.
void statisticsShots(Gallery& g) {
    g.setTheme(QStringLiteral("Claro"));
    {
        SeededApp app(true, kWindowSize);
        app.install({"statistics"});
        seedYear(data::database());
        // Set before the screen is opened, so that it opens on the whole year.
        app.scope->get<reports::ReportPeriodProviders>().reportPeriod.set(
            reports::ReportPeriod::quick(reports::AnalyticsPeriod::thisYear));
        StatisticsScreen* screen = openScreen(app, g);
        if (!screen) return;
        SeededApp::waitFor([&] { return !screen->loadingIndicator()->isVisible(); });
        g.save(app.window.get(), QStringLiteral("statistics_year_wide"));
        // Picks the twentieth entry from the end: with 100 days that is index 80.
        screen->chart()->select(int(screen->chart()->days().size()) - 20);
        scrollTo(screen, "statisticsHistoryScroll", 0.3);
        g.save(app.window.get(), QStringLiteral("statistics_year_wide_chart"));
        scrollTo(screen, "statisticsHistoryScroll", 1.0);
        g.save(app.window.get(), QStringLiteral("statistics_year_wide_bottom"));
        screen->rankings()->showProductsWithoutCost();
        g.save(app.window.get(), QStringLiteral("statistics_rankings_without_cost"));
        screen->rankings()->setShowTopTen(true);
        screen->rankings()->setRankingSort(reports::ProductRankingSort::revenue);
        scrollTo(screen, "statisticsHistoryScroll", 0);
        app.window->resize(1366, 768);
        g.wait(100);
        g.save(app.window.get(), QStringLiteral("statistics_year_1366"));
        screen->tabs()->setCurrentIndex(1);
        // The projection may have no days, and then there is nothing to select.
        if (!screen->projectionChart()->days().days.empty()) screen->projectionChart()->select(2);
        g.save(app.window.get(), QStringLiteral("statistics_projection_wide"));
        narrow(app, g);
        g.save(app.window.get(), QStringLiteral("statistics_projection_narrow"));
        screen->tabs()->setCurrentIndex(0);
        g.wait(50);
        g.save(app.window.get(), QStringLiteral("statistics_year_narrow"));
        scrollTo(screen, "statisticsHistoryScroll", 0.45);
        g.save(app.window.get(), QStringLiteral("statistics_year_narrow_middle"));
        scrollTo(screen, "statisticsHistoryScroll", 1.0);
        g.save(app.window.get(), QStringLiteral("statistics_year_narrow_bottom"));
        app.window->resize(kWindowSize);
        g.wait(100);
        // The click is run by the event loop during the wait below, not at this line. With screen
        // as the context object, Qt drops the call if the screen is destroyed first.
        QTimer::singleShot(0, screen, [screen] { screen->pdfButton()->click(); });
        SeededApp::waitFor([&] { return app.find<QDialog>("reportKindDialog") != nullptr; }, 2000);
        if (auto* dialog = app.find<QDialog>("reportKindDialog")) {
            g.save(dialog, QStringLiteral("statistics_report_kind"));
            dialog->reject();
        }
        // The gallery and the running app hold the theme separately, so both are set. The wait
        // outlasts the fade, or the picture would show colours between the two themes. The gallery
        // goes back to the light theme afterwards because the next scenes use the same object.
        g.setTheme(QStringLiteral("Oscuro"));
        app.scope->get<ThemeProviders>().themeNameProvider.set(QStringLiteral("Oscuro"));
        g.wait(kThemeFadeMs + 100);
        scrollTo(screen, "statisticsHistoryScroll", 0);
        g.save(app.window.get(), QStringLiteral("statistics_year_dark"));
        g.setTheme(QStringLiteral("Claro"));
    }
    {
        SeededApp app(true, QSize(1366, 768));
        app.install({"statistics"});
        seedLoss(data::database());
        StatisticsScreen* screen = openScreen(app, g);
        if (!screen) return;
        g.save(app.window.get(), QStringLiteral("statistics_loss_1366"));
        scrollTo(screen, "statisticsHistoryScroll", 1.0);
        g.save(app.window.get(), QStringLiteral("statistics_loss_1366_bottom"));
    }
    {
        SeededApp app(true, kWindowSize);
        app.install({"statistics"});
        StatisticsScreen* screen = openScreen(app, g);
        if (!screen) return;
        g.save(app.window.get(), QStringLiteral("statistics_empty"));
        scrollTo(screen, "statisticsHistoryScroll", 1.0);
        g.save(app.window.get(), QStringLiteral("statistics_empty_bottom"));
        screen->tabs()->setCurrentIndex(1);
        g.save(app.window.get(), QStringLiteral("statistics_empty_projection"));
        screen->tabs()->setCurrentIndex(0);
        narrow(app, g);
        // The scroll area was left at the bottom two pictures ago, so it is brought back to the
        // top.
        scrollTo(screen, "statisticsHistoryScroll", 0);
        g.save(app.window.get(), QStringLiteral("statistics_empty_narrow"));
    }
    g.wait(50);
}

}  // namespace gallery
