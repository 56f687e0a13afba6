/*
 * Pictures the shop integration settings: as saved, after a connection test against a fake shop,
 * and with a long address in smaller windows. The profile is saved before login, so the settings
 * screen finds the shop when it opens. After that the same window is reused for each picture.
 */
#include "gallery.h"

#include "platform/system/secret_box.h"
#include "support/fake_woo_server.h"
#include "webstore/ui/woo_settings_card.h"

namespace gallery {

// "Integraciones" of the settings with a saved shop, then the answer of a
// connection test against a fake shop.
void wooShots(Gallery& g) {
    g.setTheme(QStringLiteral("Claro"));
    bk::test::FakeWooServer shop;
    SeededApp app(true, kWindowSize);
    app.install({"settings", "woocommerce"});
    {
        app::BusinessProfileRepository repository(data::database(), system::SecretBox::instance());
        // Starts from the stored profile, so saving changes the shop fields and keeps the rest.
        data::BusinessProfile p = repository.businessProfileOrDefault();
        p.wooEnableSync = true;
        p.wooStoreUrl = shop.url();
        p.wooConsumerKey = QStringLiteral("ck_prueba");
        p.wooConsumerSecret = QStringLiteral("cs_prueba");
        repository.saveBusinessProfile(p);
    }
    MainShell* shell = app.logIn();
    if (!shell) {
        ++g.failures;
        return;
    }
    shell->selectModule(settings::ui::kSettingsModuleIndex);
    settings::ui::SettingsScreen* screen = nullptr;
    SeededApp::waitFor([&] {
        screen = app.window->findChild<settings::ui::SettingsScreen*>();
        // The screen can exist before its sections view is up, and selectSection below comes after
        // that view.
        return screen && screen->view() == settings::ui::SettingsScreen::View::sections;
    });
    if (!screen || !screen->selectSection(QStringLiteral("integraciones"))) {
        ++g.failures;
        // The registry is a shared instance that outlives app, so it is emptied before leaving, as
        // at the end.
        app::ui::SettingsSectionRegistry::instance().clear();
        return;
    }
    // A condition that never holds turns waitFor into a plain pause.
    SeededApp::waitFor([] { return false; }, 150);
    g.save(app.window.get(), QStringLiteral("woo_settings_card"));

    if (auto* test = app.window->findChild<QPushButton*>(QStringLiteral("wooTestConnection"))) test->click();
    SeededApp::waitFor([&] { return shop.requests().size() > 0; }, 3000);
    // The request reaching the shop comes before its answer reaches the card, hence the extra
    // pause.
    SeededApp::waitFor([] { return false; }, 400);
    g.save(app.window.get(), QStringLiteral("woo_settings_connected"));

    // A long address in a small window.
    screen->form().storeUrl =
        QStringLiteral("https://www.almacenydespensadonpepe-sucursal-centro.com.ar/tienda-online/");
    // Setting the field directly does not tell the screen, so this call does.
    screen->formChanged();
    app.window->resize(1366, 768);
    SeededApp::waitFor([] { return false; }, 150);
    g.save(app.window.get(), QStringLiteral("woo_settings_card_1366x768"));
    app.window->resize(860, 700);
    SeededApp::waitFor([] { return false; }, 150);
    g.save(app.window.get(), QStringLiteral("woo_settings_card_narrow"));
    app::ui::SettingsSectionRegistry::instance().clear();
}

}  // namespace gallery
