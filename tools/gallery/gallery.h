/*
 * Takes screenshots of the application and keeps each run away from the user's own data. Gallery
 * turns a widget into a PNG in the output folder and counts what could not be written, so one
 * failure does not stop the run. SeededApp builds a window, login screen and scope over a
 * temporary folder, and puts the process-wide database, preferences, folders and registries back
 * to empty when it goes. Because that state is shared by the whole process, two SeededApp objects
 * must not overlap. A group usually sets the theme, creates a SeededApp, installs modules, logs in
 * and then saves shots.
 */
#pragma once

// What every group of gallery shots shares: the output folder and a seeded
// window over a temporary store.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFrame>
#include <QKeyEvent>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTableWidget>
#include <QTextStream>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <functional>
#include <tuple>
#include <vector>

#include "app/theme.h"
#include "app/ui/icons.h"
#include "app/ui/permission_dialog.h"
#include "app/ui/root_app.h"
#include "app/ui/snack_bar.h"
#include "app/ui/theme_style.h"
#include "platform/state/providers.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <memory>

#include "app/credentials.h"
#include "app/module_list.h"
#include "app/periodic_jobs.h"
#include "app/session.h"
#include "app/ui/login_screen.h"
#include "app/ui/main_shell.h"
#include "app/ui/registries.h"
#include "app/ui/setup_wizard.h"
#include "app/admin_recovery.h"
#include "app/google_sign_in.h"
#include "app/ui/recovery_dialog.h"
#include <QDateTime>
#include <openssl/evp.h>
#include "app/user_repository.h"
#include "data/database_service.h"
#include "data/records.h"
#include "data/user.h"
#include "platform/prefs/preferences.h"
#include "platform/system/paths.h"
#include "app/business_profile_repository.h"
#include "settings/ui/settings_screen.h"
#include "data/sale.h"
#include "data/voucher.h"
#include "documents/sale_document_service.h"
#include "platform/core/money.h"
#include "platform/pdf/document.h"
#include "data/cash_register.h"
#include "dashboard/ui/dashboard_cards.h"
#include "dashboard/ui/dashboard_screen.h"
#include "cash/cash_register_service.h"
#include "data/promotion.h"
#include "sales/cart.h"
#include <QTabWidget>
#include "pos/ui/payment_dialog.h"
#include "pos/ui/pos_screen.h"

using namespace bk;
using namespace bk::app;
using namespace bk::app::ui;

namespace gallery {

// Default window size of the shots; groups that resize the window come back to it before going on.
const QSize kWindowSize(1280, 800);

// Shared by the shot groups, which receive it by reference, so output folder, failure count and
// key clock carry over from one group to the next.
struct Gallery {
    QDir out;
    state::AppScope scope;
    RootApp* root = nullptr;
    // Raised by save() and by the groups themselves when a screen, dialog or tool they need does
    // not turn up.
    int failures = 0;

    // Handling one event often posts another, such as a layout followed by a repaint, so a single
    // pass is not enough. It does not wait for timers or animations; use wait() for those.
    void settle() {
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
    }

    // Settles first so that pending layout is in the picture. The name comes without extension:
    // "helpdesk_chat" becomes helpdesk_chat.png in the output folder. Written paths go to stdout,
    // errors to stderr.
    void save(QWidget* widget, const QString& name) {
        settle();
        const QString path = out.filePath(name + QStringLiteral(".png"));
        if (!widget->grab().save(path)) {
            QTextStream(stderr) << "could not write " << path << '\n';
            ++failures;
            return;
        }
        QTextStream(stdout) << path << '\n';
    }

    // Runs the event loop for `ms`, so animations finish.
    void wait(int ms) {
        // A nested loop keeps timers and repaints running, which a plain sleep would block. The
        // caller resumes once the timer quits it.
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    }

    // A scanner reading `code` into `window`: its keys `gapMs` apart, then
    // Enter, to whatever holds the focus there.
    void scan(QWidget* window, const QString& code, int gapMs) {
        // Runs one step past the last character, and that extra step is Enter: a code of 3
        // characters sends 4 key presses.
        for (int i = 0; i <= code.size(); ++i) {
            const bool enter = i == code.size();
            QKeyEvent key(QEvent::KeyPress, enter ? int(Qt::Key_Return) : int(code.at(i).unicode()), Qt::NoModifier,
                          enter ? QStringLiteral("\r") : QString(code.at(i)));
            // The gap exists only in the event's timestamp; the keys are sent back to back without
            // waiting. With a gap of 10 the first stamps are 5000010 and 5000020, so code that
            // measures typing speed must read the timestamp, not a clock.
            key.setTimestamp(keyStamp += ulong(gapMs));
            // Focus is read again for each key, since a key may move it. If nothing inside the
            // window has focus, the window itself gets the key.
            QWidget* to = QApplication::focusWidget();
            QApplication::sendEvent(to && window->isAncestorOf(to) ? to : window, &key);
        }
        wait(50);
    }
    // Carries on from one scan to the next instead of restarting, so the first key of a scan is
    // stamped one gap after the Enter of the previous scan.
    ulong keyStamp = 5'000'000;

    // Sets the theme through this struct's own scope, not the one a SeededApp creates. The wait
    // outlasts the fade, otherwise a shot would mix both themes.
    void setTheme(const QString& name) {
        scope.get<ThemeProviders>().themeNameProvider.set(name);
        wait(kThemeFadeMs + 100);  // past the cross-fade
    }
};

// A window of its own over a seeded store in a temporary folder, with its own
// scope, so nothing touches the real database, preferences or secrets.
struct SeededApp {
    // Declared first and so destroyed last: the folder outlives the window, the scope and the
    // files they use.
    QTemporaryDir dir;
    std::unique_ptr<state::AppScope> scope;
    std::unique_ptr<RootApp> window;
    // Set as the window's home; this struct keeps the pointer but does not delete it.
    LoginScreen* login = nullptr;
    // Filled in by seed(). Without users it stays default-constructed, so logIn() needs a
    // SeededApp made with withUsers true.
    data::User admin;

    // The order matters: folders, preferences and database are redirected before the scope and
    // window are built, so that nothing they read on creation comes from the real ones.
    SeededApp(bool withUsers, QSize size) {
        system::overrideConfigFolder(dir.path());
        system::overrideDocumentsFolder(dir.path());
        prefs::Preferences::setInstancePath(dir.filePath(QStringLiteral("prefs.ini")));
        // Screen tours are shot in a group of their own.
        prefs::Preferences::instance().setBool(QString::fromLatin1(prefs::keys::guideModeEnabled), false);
        data::DatabaseService::instance().setForTesting(data::openDatabase(dir.path()));
        if (withUsers) seed();
        sampleModules();
        scope = std::make_unique<state::AppScope>();
        window = std::make_unique<RootApp>(*scope);
        login = new LoginScreen(*scope);
        window->setHome(login);
        window->resize(size);
        window->show();
        // The login screen passes through restoring and loading first; a shot taken then would not
        // show the page it ends on.
        waitFor([&] { return login->page() != LoginScreen::Page::restoring && login->page() != LoginScreen::Page::loading; });
    }

    // Takes things down in reverse: the window refers to the scope, so it goes first. Events still
    // queued run while the database is in place, and only then are the database, registries and
    // folders cleared for the next SeededApp.
    ~SeededApp() {
        window.reset();
        scope.reset();
        QApplication::processEvents();
        data::DatabaseService::instance().setForTesting(nullptr);
        ModuleRegistry::instance().clear();
        // What the installs left that reaches this scope goes with it.
        app::PeriodicJobs::instance().clear();
        dashboard::DashboardCardRegistry::instance().clear();
        prefs::Preferences::setInstancePath({});
        system::overrideConfigFolder({});
        system::overrideDocumentsFolder({});
    }

    // The program's installs a shot needs, by their names in its start-up list.
    void install(const QStringList& names) { app::installModules(app::programModules(), *scope, names); }

    // Polls until done() holds or about `ms` milliseconds pass. It does not report which of the
    // two happened, so callers must check their condition again. The short sleep avoids a busy
    // loop, and the last ten passes let the result reach the screen.
    static void waitFor(const std::function<bool()>& done, int ms = 5000) {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < ms) {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(5);
        }
        for (int i = 0; i < 10; ++i) QApplication::processEvents();
    }

    // Stores one business profile and one administrator. The password and PIN are stored hashed
    // and the e-mail normalized, the forms the application's own helpers produce.
    void seed() {
        store::Database& db = data::database();
        data::BusinessProfile profile = app::defaultBusinessProfile();
        profile.businessName = QStringLiteral("Almacén y Despensa Don Pepe");
        admin.name = QStringLiteral("Ana Pérez");
        admin.email = app::normalizedEmail(QStringLiteral("ana@donpepe.com.ar"));
        admin.password = app::hashPassword(QStringLiteral("clave"));
        admin.pinCode = app::hashPassword(QStringLiteral("1234"));
        admin.role = QStringLiteral("ADMIN");
        // The products the shots store carry this same company id.
        admin.companyId = QStringLiteral("VERAVER_I");
        db.write([&] {
            data::businessProfiles(db).put(profile);
            data::users(db).put(admin);
        });
    }

    // Stand-ins for the module screens, so the menu shows every entry.
    static void sampleModules() {
        // Position is meaning here: it becomes the module index, picks the permission key and is
        // the number shots pass to selectModule(), such as 1 for the sale screen and 3 for the
        // inventory. Inserting a row in the middle shifts all that follow.
        const std::pair<QString, QString> modules[] = {
            {QStringLiteral("Dashboard"), QStringLiteral("dashboard")},
            {QStringLiteral("Punto de Venta"), QStringLiteral("point_of_sale")},
            {QStringLiteral("Caja Diaria"), QStringLiteral("account_balance_wallet")},
            {QStringLiteral("Inventario"), QStringLiteral("inventory_2")},
            {QStringLiteral("Clientes"), QStringLiteral("people")},
            {QStringLiteral("Promociones"), QStringLiteral("local_offer")},
            {QStringLiteral("Proveedores"), QStringLiteral("local_shipping")},
            {QStringLiteral("Envíos"), QStringLiteral("inventory")},
            {QStringLiteral("Choferes"), QStringLiteral("badge")},
            {QStringLiteral("Seguimientos"), QStringLiteral("fact_check")},
            {QStringLiteral("Estadísticas"), QStringLiteral("bar_chart")},
            {QStringLiteral("Ajustes"), QStringLiteral("settings")},
            {QStringLiteral("Mesa de Ayuda"), QStringLiteral("support_agent")},
            {QStringLiteral("De Zavuvi"), QStringLiteral("storefront")},
            {QStringLiteral("Mercado Libre"), QStringLiteral("handshake")},
        };
        // The bound must match the 15 rows above, and modulePermissionKeys() must have at least as
        // many entries.
        for (int i = 0; i < 15; ++i) {
            ModuleEntry entry;
            entry.index = i;
            entry.title = modules[i].first;
            entry.iconName = modules[i].second;
            entry.viewPermission = modulePermissionKeys().at(i);
            // The title is copied into the lambda because the table is a local array, gone by the
            // time the page is created.
            entry.create = [title = modules[i].first](state::AppScope&, QWidget* parent) -> QWidget* {
                auto* page = new QFrame(parent);
                page->setProperty(kRoleProperty, QStringLiteral("page"));
                auto* column = new QVBoxLayout(page);
                column->setContentsMargins(24, 24, 24, 24);
                auto* heading = new QLabel(title, page);
                heading->setProperty(kRoleProperty, QStringLiteral("heading"));
                column->addWidget(heading);
                auto* note = new QLabel(QStringLiteral("(pantalla del módulo)"), page);
                note->setProperty(kRoleProperty, QStringLiteral("muted"));
                column->addWidget(note);
                column->addStretch(1);
                return page;
            };
            ModuleRegistry::instance().add(std::move(entry));
        }
    }

    // Skips the login form by setting the session user directly, then waits for the shell to reach
    // its modules view. The result is null if no shell appeared in time, so callers check it.
    MainShell* logIn() {
        scope->get<app::Session>().setSessionUser(admin);
        waitFor([&] { return login->shell() && login->shell()->view() == MainShell::View::modules; });
        return login->shell();
    }

    // Looks a widget up by type and object name anywhere under the window; null when there is
    // none.
    template <class T>
    T* find(const char* name) {
        return window->findChild<T*>(QString::fromLatin1(name));
    }
};

// Stores a product sold by variants (name, SKU and stock of each), its stock
// their sum, and returns it.
inline data::Product storeVariantProduct(store::Database& db, const QString& name, const QString& sku, double price,
                                         const std::vector<std::tuple<QString, QString, double>>& variants) {
    data::Product p;
    p.name = name;
    p.barcode = sku;
    p.companyId = QStringLiteral("VERAVER_I");
    p.price = price;
    p.hasVariants = true;
    // The variant list is optional and must exist before anything is pushed into it.
    p.variants.emplace();
    for (const auto& [variantName, variantSku, stock] : variants) {
        data::ProductVariant v;
        v.name = variantName;
        v.sku = variantSku;
        v.stock = stock;
        p.variants->push_back(v);
    }
    // Must come after the loop, since the stock is worked out from the variants: stocks of 7 and 4
    // give 11.
    p.stock = p.effectiveStock();
    // Built from the SKU, so it is the same on each run; two products need different SKUs to keep
    // it distinct.
    p.syncId = QStringLiteral("gallery-") + sku;
    db.write([&] { data::products(db).put(p); });
    return p;
}

// Shot groups kept in files of their own.
void promotionShots(Gallery& g);
void exchangeShots(Gallery& g);
void catalogShots(Gallery& g);
void saleDocumentShots(Gallery& g);
void cashShots(Gallery& g);
void shiftReceiptShots(Gallery& g);
void reportShots(Gallery& g);
void inventoryShots(Gallery& g);
void inventoryToolsShots(Gallery& g);

// The page as PDF and as PNG at 150 dpi; a roll page (`thermal`) also as
// PNG at 203 dpi, the resolution of thermal printers.
void saveDocument(Gallery& g, const pdf::Document& document, const QString& name, bool thermal = false);
void clientShots(Gallery& g);
void receiptShots(Gallery& g);
void trackingShots(Gallery& g);
void vatReportShots(Gallery& g);
void receiptEditorShots(Gallery& g);
void arcaSetupShots(Gallery& g);
void helpDeskShots(Gallery& g);
void productSectionShots(Gallery& g);
void logisticsShots(Gallery& g);
void statisticsShots(Gallery& g);
void supplierShots(Gallery& g);
void purchaseShots(Gallery& g);
void syncShots(Gallery& g);
void wooShots(Gallery& g);
void meliShots(Gallery& g);
void webstoreShots(Gallery& g);
void pagedDocumentShots(Gallery& g);

}  // namespace gallery

using namespace gallery;
