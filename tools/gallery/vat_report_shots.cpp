/*
 * Saves pictures of the VAT report from three seeded apps, each built in its own block: one with
 * mixed vouchers, one with none added and one with credit notes only. putVoucher writes sales
 * straight to the store, and does so before openScreen logs in, so the first load can find them.
 * openScreen waits for the loading placeholder to go; the scenes then scroll, resize or change
 * period and theme on that same window. A null screen ends the run, later scenes included.
 */
#include "gallery.h"

#include <QScrollArea>
#include <QScrollBar>

#include "app/ui/tracking_tabs.h"
#include "clients/ui/tracking_screen.h"
#include "documents/receipts/ui/receipts_screen.h"
#include "invoicing/vat_report/ui/vat_report_screen.h"
#include "platform/core/ids.h"
#include "reports/report_period.h"
#include "reports/report_service.h"

namespace gallery {

namespace {

using invoicing::ui::VatReportScreen;

// One sale line to seed: rate is a percentage (21 means 21 %) and subtotal includes the VAT.
struct Line {
    double rate;
    double subtotal;
};

// Stores one sale with an item per line. The total is written as given and not compared with the
// lines, so callers keep the two equal, as in 8400 + 3700 = 12100. A negative total makes a credit
// note, whose line subtotals must be negative too.
void putVoucher(store::Database& db, int daysAgo, double total, bool fiscal, const QString& letter,
                std::vector<Line> lines) {
    data::Sale s;
    // Ten minutes before now, less whole days of 24 hours, so even daysAgo 0 lies in the past.
    s.date = SystemClock::instance().now().plusSeconds(-3600LL * 24 * daysAgo - 600);
    s.total = total;
    s.isFiscal = fiscal;
    s.invoiceLetter = letter;
    s.paymentMethod = QStringLiteral("Efectivo");
    s.syncId = newId();
    double net = 0, vat = 0;
    for (const Line& l : lines) {
        data::SaleItem i;
        i.productName = QStringLiteral("Artículo");
        i.quantity = total < 0 ? -1 : 1;
        i.subtotal = l.subtotal;
        i.vatRate = l.rate;
        // Takes the VAT out of the subtotal: 45980 at 21 % gives 45980 / 1.21 = 38000 net and 7980
        // VAT. A rate of 0 leaves net equal to the subtotal.
        i.netAmount = l.subtotal / (1 + l.rate / 100);
        // VAT is the remainder rather than net times rate, so the two parts add back up to the
        // subtotal.
        i.vatAmount = l.subtotal - *i.netAmount;
        net += *i.netAmount;
        vat += *i.vatAmount;
        i.syncId = newId();
        s.items.push_back(i);
    }
    s.netAmount = net;
    s.vatAmount = vat;
    db.write([&] { data::sales(db).put(s); });
}

// The screen as module 9 shows it, at the given window size.
VatReportScreen* openScreen(SeededApp& app, Gallery& g) {
    // Gives null after adding one to g.failures, so callers only need to return.
    MainShell* shell = app.logIn();
    if (!shell) {
        ++g.failures;
        return nullptr;
    }
    shell->selectModule(9);
    auto* host = qobject_cast<TrackingTabHost*>(shell->moduleScreen());
    // The cast also gives null when position 6 holds another kind of screen, for instance after
    // the module's tabs change order.
    auto* screen = host ? qobject_cast<VatReportScreen*>(host->content(6)) : nullptr;
    if (!screen) {
        ++g.failures;
        return nullptr;
    }
    host->showPosition(6);
    SeededApp::waitFor([&] { return !screen->content()->findChild<QWidget*>(QStringLiteral("vatReportLoading")); });
    return screen;
}

// The follow-ups module with its receipts and VAT tabs.
void installFollowUps(SeededApp& app) { app.install({"receipts", "vat_report", "clients"}); }

}  // namespace

// "Control Impositivo e IVA": a month of fiscal and internal vouchers at
// three rates, wide, at 1366x768, narrow and dark; an empty month; a month of
// credit notes only.
void vatReportShots(Gallery& g) {
    g.setTheme(QStringLiteral("Claro"));
    {
        SeededApp app(true, kWindowSize);
        installFollowUps(app);
        store::Database& db = data::database();
        // The only voucher with two rates. The set covers 0, 10.5, 21 and 27 %, with fiscal totals
        // adding up to 54462 and internal ones to 2630.5 once the credit notes are taken off.
        putVoucher(db, 0, 12100, true, QStringLiteral("B"), {{21, 8400}, {10.5, 3700}});
        putVoucher(db, 0, 45980, true, QStringLiteral("A"), {{21, 45980}});
        putVoucher(db, 0, 3130.5, false, QStringLiteral("X"), {{21, 3130.5}});
        putVoucher(db, 0, 980, true, QStringLiteral("C"), {{0, 980}});
        putVoucher(db, 0, 1500, false, QStringLiteral("X"), {{27, 1500}});
        putVoucher(db, 0, -1200, false, QStringLiteral("NC-X"), {{21, -1200}});
        putVoucher(db, 0, -800, false, QStringLiteral("NC-X"), {{21, -800}});
        putVoucher(db, 0, -4598, true, QStringLiteral("NC-A"), {{21, -4598}});
        VatReportScreen* screen = openScreen(app, g);
        if (!screen) return;
        g.save(app.window.get(), QStringLiteral("vat_report_wide"));
        if (auto* scroll = screen->findChild<QScrollArea*>(QStringLiteral("vatReportScroll"))) {
            scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
            g.save(app.window.get(), QStringLiteral("vat_report_wide_bottom"));
            // Back to the top, so that the next size is not pictured half scrolled.
            scroll->verticalScrollBar()->setValue(0);
        }
        app.window->resize(1366, 768);
        g.wait(100);
        g.save(app.window.get(), QStringLiteral("vat_report_1366"));
        app.window->resize(600, 800);
        g.wait(150);
        g.save(app.window.get(), QStringLiteral("vat_report_narrow"));
        if (auto* scroll = screen->findChild<QScrollArea*>(QStringLiteral("vatReportScroll"))) {
            scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
            g.save(app.window.get(), QStringLiteral("vat_report_narrow_bottom"));
            scroll->verticalScrollBar()->setValue(0);
        }
        // A custom range: the highlighted button, no segment selected.
        app.scope->get<reports::ReportPeriodProviders>().reportPeriod.set(
            reports::ReportPeriod::customRange(QDate::currentDate().addDays(-3), QDate::currentDate()));
        app.window->resize(kWindowSize);
        // The new period loads the report again, so the placeholder has to be waited for a second
        // time.
        SeededApp::waitFor([&] { return !screen->content()->findChild<QWidget*>(QStringLiteral("vatReportLoading")); });
        g.save(app.window.get(), QStringLiteral("vat_report_custom"));
        // The window's own scope: its screens follow the theme there.
        g.setTheme(QStringLiteral("Oscuro"));
        app.scope->get<ThemeProviders>().themeNameProvider.set(QStringLiteral("Oscuro"));
        // Waits past the end of the theme fade; an earlier picture would show colours between the
        // two themes.
        g.wait(kThemeFadeMs + 100);
        g.save(app.window.get(), QStringLiteral("vat_report_wide_dark"));
        // The gallery outlives this block, and the next scenes are meant to be light.
        g.setTheme(QStringLiteral("Claro"));
    }
    {
        SeededApp app(true, kWindowSize);
        installFollowUps(app);
        VatReportScreen* screen = openScreen(app, g);
        if (!screen) return;
        g.save(app.window.get(), QStringLiteral("vat_report_empty"));
        app.window->resize(600, 800);
        g.wait(150);
        g.save(app.window.get(), QStringLiteral("vat_report_empty_narrow"));
    }
    {
        SeededApp app(true, kWindowSize);
        installFollowUps(app);
        store::Database& db = data::database();
        // Round figures to check by eye: -1210 at 21 % is -1000 net and -210 VAT, and -1105 at
        // 10.5 % is -1000 and -105.
        putVoucher(db, 0, -1210, false, QStringLiteral("NC-X"), {{21, -1210}});
        putVoucher(db, 0, -1105, true, QStringLiteral("NC-B"), {{10.5, -1105}});
        VatReportScreen* screen = openScreen(app, g);
        if (!screen) return;
        g.save(app.window.get(), QStringLiteral("vat_report_credit_notes"));
        app.window->resize(600, 800);
        g.wait(150);
        g.save(app.window.get(), QStringLiteral("vat_report_credit_notes_narrow"));
    }
    g.wait(50);
}

}  // namespace gallery
