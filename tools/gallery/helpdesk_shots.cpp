/*
 * Shoots the guided tour, the help desk and the AI settings section in one seeded window. Guide
 * mode is turned on before login, so tours can open by themselves; each must be finished before
 * the next screen is shot, or it would cover it. The sale screen gets products, a promotion and a
 * filled cart first, to give its tour something to point at. A missing shell or help desk ends the
 * group early, while other failures are counted and the group goes on.
 */
#include "gallery.h"

#include <QScrollArea>
#include <QScrollBar>

#include "app/ui/screen_guides.h"
#include "settings/ui/help_desk_screen.h"

namespace gallery {

namespace {

// Waits for a running tour, moves it on `steps` times and saves the whole window. Steps count from
// where the tour stands, not from its start: a call with 0 and then one with 4 on the same tour
// show its first and fifth steps.
void tourShot(Gallery& g, SeededApp& app, const QString& name, int steps = 0) {
    app::ui::GuideTour* tour = nullptr;
    SeededApp::waitFor([&] { return (tour = app::ui::activeGuideTour()) != nullptr; });
    if (!tour) {
        ++g.failures;
        return;
    }
    // The active tour is checked before each advance, because advancing past the last step may end
    // it and leave the pointer stale.
    for (int i = 0; i < steps && app::ui::activeGuideTour(); ++i) tour->advance();
    g.save(app.window.get(), name);
}

// Does nothing when no tour is running, so it can be called just in case.
void finishTour() {
    if (auto* tour = app::ui::activeGuideTour()) tour->finish();
}

}  // namespace

// The tour over the dashboard and the sale screen, the help desk's three
// tabs, and the AI settings section.
void helpDeskShots(Gallery& g) {
    g.setTheme(QStringLiteral("Claro"));
    {
        SeededApp app(true, kWindowSize);
        // The SeededApp constructor switches guide mode off; it has to be back on before logIn()
        // for the dashboard tour to start unasked.
        prefs::Preferences::instance().setBool(QString::fromLatin1(prefs::keys::guideModeEnabled), true);
        app.install({"dashboard", "pos", "helpdesk", "settings"});
        store::Database& db = data::database();
        std::vector<data::Product> products;
        for (const auto& [name, price] : {std::pair{QStringLiteral("Yerba Mate Playadito 1kg"), 4200.0},
                                          std::pair{QStringLiteral("Queso Cremoso"), 8900.0}}) {
            data::Product p;
            p.name = name;
            // The size is read before the product is added, so the codes are HLP-1 and HLP-2.
            p.barcode = QStringLiteral("HLP-%1").arg(products.size() + 1);
            p.companyId = QStringLiteral("VERAVER_I");
            p.price = price;
            p.stock = 20;
            db.write([&] { data::products(db).put(p); });
            products.push_back(p);
        }
        data::Promotion promo;
        promo.name = QStringLiteral("Queso por peso");
        promo.type = QStringLiteral("PERCENTAGE_VOL");
        promo.companyId = QStringLiteral("VERAVER_I");
        // The cart below holds 1.75 of the cheese, above this minimum of 1.5.
        promo.minQty = 1.5;
        promo.discountPercent = 10;
        db.write([&] { data::promotions(db).put(promo); });

        MainShell* shell = app.logIn();
        if (!shell) {
            ++g.failures;
            return;
        }
        tourShot(g, app, QStringLiteral("helpdesk_tour_dashboard"));
        tourShot(g, app, QStringLiteral("helpdesk_tour_dashboard_step2"), 1);
        finishTour();

        shell->selectModule(1);
        g.wait(100);
        // Closes a tour that opened by itself on arrival, so that the button click below starts a
        // new one over the filled cart.
        finishTour();
        auto* pos = qobject_cast<pos::ui::PosScreen*>(shell->moduleScreen());
        if (pos) {
            // The screen loads its product index on its own time; the cart is filled only after
            // both products are in it or the wait runs out.
            SeededApp::waitFor([&] { return pos->index().products().size() == products.size(); });
            auto& cart = app.scope->get<sales::CartProvider>();
            cart.addCartLine(products[0], 2);
            cart.addCartLine(products[1], 1.75);
            g.wait(100);
            if (auto* button = pos->findChild<app::ui::ScreenGuideButton*>()) button->click();
            tourShot(g, app, QStringLiteral("helpdesk_tour_pos"));
            tourShot(g, app, QStringLiteral("helpdesk_tour_pos_promotions"), 4);
            finishTour();
            // The window is resized between tours, so the next one is laid out for the new size
            // from its first step. It then advances 5 times, to the sixth step.
            app.window->resize(1366, 768);
            g.wait(50);
            if (auto* button = pos->findChild<app::ui::ScreenGuideButton*>()) button->click();
            tourShot(g, app, QStringLiteral("helpdesk_tour_pos_1366x768"), 5);
            finishTour();
            app.window->resize(kWindowSize);
            g.wait(50);
        } else {
            ++g.failures;
        }

        shell->selectModule(settings::ui::kHelpDeskModuleIndex);
        g.wait(100);
        auto* desk = qobject_cast<settings::ui::HelpDeskScreen*>(shell->moduleScreen());
        if (!desk) {
            ++g.failures;
            return;
        }
        // One question about the program and one that has nothing to do with it, to show both
        // kinds of answer in a single shot.
        desk->answerHelpQuestion(QStringLiteral("¿Cómo cerrar la caja?"));
        desk->answerHelpQuestion(QStringLiteral("¿Cómo hago un asado?"));
        g.wait(600);
        g.save(app.window.get(), QStringLiteral("helpdesk_chat"));
        desk->tabs()->setCurrentIndex(1);
        // If the header is not found the shot is still saved, only without the click, and no
        // failure is counted.
        if (auto* header = desk->findChild<QPushButton*>(QStringLiteral("helpDeskManual1Header"))) header->click();
        g.save(app.window.get(), QStringLiteral("helpdesk_manual"));
        desk->tabs()->setCurrentIndex(2);
        g.save(app.window.get(), QStringLiteral("helpdesk_guides"));
        if (auto* header = desk->findChild<QPushButton*>(QStringLiteral("helpDeskDiagnosticHeader"))) header->click();
        g.wait(50);
        // Read after the wait above, since the scroll range grows only once the layout has taken
        // in the clicked section.
        if (auto* scroll = desk->findChild<QScrollArea*>(QStringLiteral("helpDeskGuidesTab")))
            scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        g.save(app.window.get(), QStringLiteral("helpdesk_diagnostic"));
        app.window->resize(1366, 768);
        desk->tabs()->setCurrentIndex(0);
        g.wait(50);
        g.save(app.window.get(), QStringLiteral("helpdesk_chat_1366x768"));
        app.window->resize(kWindowSize);

        shell->selectModule(settings::ui::kSettingsModuleIndex);
        auto* settingsScreen = qobject_cast<settings::ui::SettingsScreen*>(shell->moduleScreen());
        // A null screen keeps this condition false, so the wait runs its full 5 seconds before the
        // failure is counted below.
        SeededApp::waitFor([&] {
            return settingsScreen && settingsScreen->view() == settings::ui::SettingsScreen::View::sections;
        });
        finishTour();
        if (settingsScreen && settingsScreen->selectSection(QStringLiteral("ia"))) {
            g.wait(50);
            g.save(app.window.get(), QStringLiteral("helpdesk_ai_section"));
        } else {
            ++g.failures;
        }
    }
}

}  // namespace gallery
