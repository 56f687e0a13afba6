// Renders screens offscreen, one PNG per screen, into the folder given as the
// first argument:  gallery <output folder> [group ...]
// (with group names, only those groups of `shots()` are rendered)
//
// A screen is one entry of `shots()`: a file name and a function that builds
// what to grab. Add new screens there; larger groups live in files of their
// own (*_shots.cpp) declared in gallery.h.

#include "gallery.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>

#include "app/startup.h"
#include "app/ui/controls.h"
#include "app/ui/startup_error.h"
#include "platform/system/paths.h"

#include "data/quote.h"
#include "app/login_throttle.h"
#include "pos/quote_pdf.h"
#include "data/cloud_account.h"


namespace {

// ---------------------------------------------------------------- screens

void rootWithSnackBars(Gallery& g) {
    // All four bars go on the shared root window, one after the other. Each picture is taken
    // before the next bar is shown, so this order is what ties a text to its file name.
    g.setTheme(QStringLiteral("Claro"));
    showSnackBar(g.root, QStringLiteral("Exception: ¡Configuración guardada con éxito!"), SnackKind::success);
    g.save(g.root, QStringLiteral("root_snackbar_success"));
    showSnackBar(g.root, QStringLiteral("Copia de seguridad guardada en:\n/home/usuario/Documentos/backup_brenca_1700000000000.db"),
                 SnackKind::info);
    g.save(g.root, QStringLiteral("root_snackbar_info"));
    showSnackBar(g.root, QStringLiteral("Error al crear backup: disco lleno"), SnackKind::error);
    g.save(g.root, QStringLiteral("root_snackbar_error"));
    showSnackBar(g.root, QStringLiteral("Ingresa tu PIN de acceso"), SnackKind::warning);
    g.save(g.root, QStringLiteral("root_snackbar_warning"));
}

// showPermissionDenied() hands back the dialog while it is still open, which is what allows the
// picture. It is closed here because g.root serves later groups as well.
void permissionDialog(Gallery& g) {
    g.setTheme(QStringLiteral("Claro"));
    QDialog* dialog = showPermissionDenied(
        g.root, QStringLiteral("Tu usuario no tiene el permiso \"Emitir devoluciones\".\n\nSolicitale a un "
                               "administrador que te lo asigne para poder anular ventas."));
    g.save(dialog, QStringLiteral("permission_dialog"));
    dialog->close();
}

// A sample page of themed widgets, to review a theme as a whole.
QWidget* themeSample(const AppTheme& theme) {
    // The page has no parent, so it belongs to the caller. The widgets below are made without one
    // too and get it when their layout is installed on a widget or added to one that is; deleting
    // the page then frees them all.
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new QFrame;
    bar->setProperty(kRoleProperty, QStringLiteral("titleBar"));
    auto* barColumn = new QVBoxLayout(bar);
    barColumn->setContentsMargins(0, 0, 0, 0);
    auto* barRow = new QHBoxLayout;
    barRow->setContentsMargins(8, 6, 8, 0);
    auto* menu = new QToolButton;
    // The icon is drawn in the theme's colour at this moment. It does not follow a later theme
    // change, so a new sample is built for each theme.
    menu->setIcon(materialIcon(QStringLiteral("menu"), theme.titleBar.iconColor));
    auto* title = new QLabel(QStringLiteral("Tema \"%1\"").arg(theme.name));
    title->setProperty(kRoleProperty, QStringLiteral("title"));
    auto* help = new QToolButton;
    help->setIcon(materialIcon(QStringLiteral("help_outline"), theme.titleBar.iconColor));
    barRow->addWidget(menu);
    barRow->addWidget(title, 1);
    barRow->addWidget(help);
    barColumn->addLayout(barRow);
    auto* tabs = new QTabBar;
    // Tabs keep their natural width instead of stretching over the whole bar.
    tabs->setExpanding(false);
    tabs->addTab(QStringLiteral("Negocio"));
    tabs->addTab(QStringLiteral("Apariencia"));
    tabs->addTab(QStringLiteral("Ventas"));
    barColumn->addWidget(tabs);
    column->addWidget(bar);

    auto* body = new QFrame;
    body->setProperty(kRoleProperty, QStringLiteral("page"));
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(24, 24, 24, 24);
    auto* card = new QFrame;
    card->setProperty(kRoleProperty, QStringLiteral("card"));
    auto* grid = new QGridLayout(card);
    grid->setContentsMargins(20, 20, 20, 20);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(12);
    auto* heading = new QLabel(QStringLiteral("Identidad Comercial"));
    heading->setProperty(kRoleProperty, QStringLiteral("heading"));
    // The card's grid has four columns. The heading spans them all, the two text fields below take
    // two each, and the row after that holds four controls of one column.
    grid->addWidget(heading, 0, 0, 1, 4);
    auto* name = new QLineEdit(QStringLiteral("Almacén Don Pepe"));
    auto* empty = new QLineEdit;
    // Left without text so that the placeholder's colour can be seen beside a filled field.
    empty->setPlaceholderText(QStringLiteral("Razón Social"));
    auto* combo = new QComboBox;
    combo->addItems({QStringLiteral("Consumidor Final"), QStringLiteral("Responsable Inscripto")});
    auto* spin = new QSpinBox;
    spin->setValue(21);
    auto* date = new QDateEdit(QDate(2024, 3, 5));
    date->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    auto* check = new QCheckBox(QStringLiteral("Activar guías automáticas"));
    check->setChecked(true);
    grid->addWidget(name, 1, 0, 1, 2);
    grid->addWidget(empty, 1, 2, 1, 2);
    grid->addWidget(combo, 2, 0);
    grid->addWidget(spin, 2, 1);
    grid->addWidget(date, 2, 2);
    grid->addWidget(check, 2, 3);
    auto* muted = new QLabel(QStringLiteral("Los cambios se aplican en tiempo real."));
    muted->setProperty(kRoleProperty, QStringLiteral("muted"));
    grid->addWidget(muted, 3, 0, 1, 4);
    auto* buttons = new QHBoxLayout;
    // This one gets no variant property, so it shows how a plain button looks; the next three name
    // a variant, and the last is plain but disabled.
    auto* filled = new QPushButton(QStringLiteral("Guardar Cambios"));
    auto* tonal = new QPushButton(QStringLiteral("Tonal"));
    tonal->setProperty(kVariantProperty, QStringLiteral("tonal"));
    auto* outlined = new QPushButton(QStringLiteral("Subir Logo"));
    outlined->setProperty(kVariantProperty, QStringLiteral("outlined"));
    auto* text = new QPushButton(QStringLiteral("Cancelar"));
    text->setProperty(kVariantProperty, QStringLiteral("text"));
    auto* disabled = new QPushButton(QStringLiteral("Deshabilitado"));
    disabled->setEnabled(false);
    for (QPushButton* b : {filled, tonal, outlined, text, disabled}) buttons->addWidget(b);
    // The stretch takes up the free width and keeps the buttons together at the left.
    buttons->addStretch(1);
    grid->addLayout(buttons, 4, 0, 1, 4);
    bodyLayout->addWidget(card);

    auto* table = new QTableWidget(4, 3);
    table->setHorizontalHeaderLabels({QStringLiteral("Producto"), QStringLiteral("Stock"), QStringLiteral("Precio")});
    table->setAlternatingRowColors(true);
    table->horizontalHeader()->setStretchLastSection(true);
    table->verticalHeader()->hide();
    const QStringList products = {QStringLiteral("Yerba 1 kg"), QStringLiteral("Azúcar"), QStringLiteral("Fideos"),
                                  QStringLiteral("Aceite")};
    // Stock and price grow with the row: row 0 has 10 and $1500,00, row 3 has 10 + 3 x 7 = 31 and
    // $2250,00.
    for (int r = 0; r < products.size(); ++r) {
        table->setItem(r, 0, new QTableWidgetItem(products[r]));
        table->setItem(r, 1, new QTableWidgetItem(QString::number(10 + r * 7)));
        table->setItem(r, 2, new QTableWidgetItem(QStringLiteral("$%1,00").arg(1500 + r * 250)));
    }
    // A selected row shows the selection colour next to both alternating row colours.
    table->selectRow(1);
    bodyLayout->addWidget(table, 1);
    column->addWidget(body, 1);
    return page;
}

// Gives each theme a fresh sample page on the shared root window, with a success bar over it, and
// saves it under a name made from the theme's. The theme is switched before the sample is built.
void themes(Gallery& g) {
    for (const QString& name : themeNames()) {
        g.setTheme(name);
        const AppTheme theme = buildAppTheme(name);
        // The same name feeds setTheme() and buildAppTheme(), so the colours the sample uses for
        // its icons agree with the rest of the window.
        g.root->setHome(themeSample(theme));
        showSnackBar(g.root, QStringLiteral("¡Venta completada con éxito!\nComprobante X interno registrado."),
                     SnackKind::success);
        QString slug = name.toLower();
        // Lower case comes first, so a capital accented letter is caught by the replacement too.
        // "Océano" gives the file name theme_oceano. Other accents and single spaces would stay as
        // they are.
        slug.replace(QStringLiteral("é"), QStringLiteral("e")).replace(QStringLiteral(" & "), QStringLiteral("_"));
        g.save(g.root, QStringLiteral("theme_") + slug);
    }
    // Later groups draw on the same root window, so the last sample is replaced by an empty page
    // and the light theme comes back.
    g.root->setHome(new QWidget);
    g.setTheme(QStringLiteral("Claro"));
}

// ---------------------------------------------------------------- start gate, wizard and shell


void loginShots(Gallery& g) {
    g.setTheme(QStringLiteral("Claro"));
    // With true the app opens at the login form; with false, as in wizardShots(), it opens at the
    // first-run wizard.
    SeededApp app(true, kWindowSize);
    g.save(app.window.get(), QStringLiteral("login_pin"));
    app.find<QLineEdit>("bkLoginPin")->setText(QStringLiteral("12"));
    // The message is put up by hand. The two digits typed above are never submitted, so this
    // picture does not count as a failed attempt.
    showSnackBar(app.window.get(), QStringLiteral("PIN incorrecto o usuario inactivo"), SnackKind::error);
    g.save(app.window.get(), QStringLiteral("login_pin_wrong"));
    app.login->selectTab(LoginScreen::Tab::password);
    app.find<QLineEdit>("bkLoginEmail")->setText(QStringLiteral("ana@donpepe.com.ar"));
    app.find<QLineEdit>("bkLoginPassword")->setText(QStringLiteral("clave"));
    showSnackBar(app.window.get(), QStringLiteral("Ingresa tu email y contraseña"), SnackKind::warning);
    g.save(app.window.get(), QStringLiteral("login_email"));
    // Narrow enough for the form's small layout. The window keeps this size for both tabs and for
    // the waiting form, until it is set back further down.
    app.window->resize(420, 760);
    g.save(app.window.get(), QStringLiteral("login_email_narrow"));
    app.login->selectTab(LoginScreen::Tab::pin);
    g.save(app.window.get(), QStringLiteral("login_pin_narrow"));
    // Five wrong PINs in a row: the form waits.
    prefs::Preferences::instance().setInt(QString::fromLatin1(kPinFailuresKey), 5);
    // The end of the wait is stored as an absolute time in microseconds, 30 seconds from now.
    prefs::Preferences::instance().setInt(QString::fromLatin1(kPinLockedUntilKey),
                                          SystemClock::instance().now().plusSeconds(30).micros);
    // Called after both values are written, and again after both are removed. The form shows the
    // wait in the picture taken between the two calls.
    app.login->setClock(SystemClock::instance());
    g.save(app.window.get(), QStringLiteral("login_pin_wait"));
    // Both keys have to go before the form is used again, or the shots that follow would still
    // find it waiting.
    prefs::Preferences::instance().remove(QString::fromLatin1(kPinFailuresKey));
    prefs::Preferences::instance().remove(QString::fromLatin1(kPinLockedUntilKey));
    app.login->setClock(SystemClock::instance());
    app.login->selectTab(LoginScreen::Tab::password);
    app.window->resize(kWindowSize);
    // From here the theme is changed through the app's own provider, the way a setting in the
    // running program would do it, and not through g.setTheme().
    app.scope->get<ThemeProviders>().themeNameProvider.set(QStringLiteral("Oscuro"));
    // The colours fade from one theme to the next. The extra 100 ms keeps the picture from
    // catching the end of the fade.
    g.wait(kThemeFadeMs + 100);
    g.save(app.window.get(), QStringLiteral("login_email_oscuro"));
    app.login->selectTab(LoginScreen::Tab::pin);
    g.save(app.window.get(), QStringLiteral("login_pin_oscuro"));
    app.scope->get<ThemeProviders>().themeNameProvider.set(QStringLiteral("Claro"));
    g.wait(kThemeFadeMs + 100);
}

void wizardShots(Gallery& g) {
    g.setTheme(QStringLiteral("Claro"));
    {
        // Each app lives in its own block, so the first one is gone before the second, with its
        // narrow window, is built.
        SeededApp app(false, kWindowSize);
        g.save(app.window.get(), QStringLiteral("wizard_step1"));
        app.find<QLineEdit>("bkWizardBusinessName")->setText(QStringLiteral("Kiosco Sol"));
        app.find<QLineEdit>("bkWizardTaxId")->setText(QStringLiteral("20-12345678-9"));
        app.find<QPushButton>("bkWizardContinue")->click();
        app.find<QLineEdit>("bkWizardAdminName")->setText(QStringLiteral("Ana Pérez"));
        app.find<QLineEdit>("bkWizardAdminEmail")->setText(QStringLiteral("ana@kiosco.com"));
        app.find<QLineEdit>("bkWizardPassword")->setText(QStringLiteral("clave"));
        // A PIN of three digits, shorter than the four the user dialog in settingsShots() asks
        // for. The second step is pictured after the click on the finish button.
        app.find<QLineEdit>("bkWizardPin")->setText(QStringLiteral("123"));
        app.find<QPushButton>("bkWizardFinish")->click();
        g.save(app.window.get(), QStringLiteral("wizard_step2"));
    }
    {
        SeededApp app(false, QSize(420, 860));
        g.save(app.window.get(), QStringLiteral("wizard_step1_narrow"));
        // Nothing is typed in this run, so both narrow pictures show the steps with their fields
        // as they start.
        app.find<QPushButton>("bkWizardContinue")->click();
        g.save(app.window.get(), QStringLiteral("wizard_step2_narrow"));
    }
}

void shellShots(Gallery& g) {
    g.setTheme(QStringLiteral("Claro"));
    SeededApp app(true, kWindowSize);
    MainShell* shell = app.logIn();
    // Without a shell the rest of the group has nothing to show. The failure is counted and the
    // other groups still run; main() returns 1 at the end.
    if (!shell) {
        ++g.failures;
        return;
    }
    shell->selectModule(1);
    g.save(app.window.get(), QStringLiteral("shell_wide"));
    shell->confirmLogout();
    // The dialog is looked up by its object name. It is rejected after the picture, so the session
    // goes on and the shell can be used for the shots below.
    if (auto* dialog = app.find<QDialog>("bkLogoutDialog")) {
        g.save(dialog, QStringLiteral("shell_logout_dialog"));
        dialog->reject();
    }
    // At this width the shell drops to its narrow layout, where the menu is a drawer that has to
    // be opened.
    app.window->resize(900, 700);
    g.save(app.window.get(), QStringLiteral("shell_narrow"));
    shell->openDrawer();
    g.save(app.window.get(), QStringLiteral("shell_narrow_drawer"));
    // Closed before the window grows again, so the drawer does not lie over the wide picture.
    shell->closeDrawer();
    app.window->resize(kWindowSize);
    app.scope->get<ThemeProviders>().themeNameProvider.set(QStringLiteral("Océano"));
    g.wait(kThemeFadeMs + 100);
    g.save(app.window.get(), QStringLiteral("shell_wide_oceano"));
    app.scope->get<ThemeProviders>().themeNameProvider.set(QStringLiteral("Claro"));
    g.wait(kThemeFadeMs + 100);
}

// Shows the start gate when the store can't be read. The database is taken away first and the
// check for existing users is thrown away second; in the other order the check could run again on
// a database that is still there.
void gateErrorShot(Gallery& g) {
    g.setTheme(QStringLiteral("Claro"));
    SeededApp app(false, kWindowSize);
    data::DatabaseService::instance().setForTesting(nullptr);
    app.scope->get<app::Session>().usersExist.invalidate();
    // The gate reaches its error page some time after invalidate() returns, so the picture waits
    // for that page.
    SeededApp::waitFor([&] { return app.login->page() == LoginScreen::Page::error; });
    g.save(app.window.get(), QStringLiteral("gate_error"));
}

// The toolkit's own dialogs, as the program shows them: in Spanish.
void toolkitShots(Gallery& g) {
    g.setTheme(QStringLiteral("Claro"));
    {
        // The box comes back as an owned pointer and is opened with show(). exec() would block
        // here until somebody pressed a button.
        std::unique_ptr<QMessageBox> box(startupErrorBox(QStringLiteral("database is locked")));
        box->show();
        g.save(box.get(), QStringLiteral("toolkit_startup_error"));
    }
    {
        QFileDialog dialog(g.root, QStringLiteral("Seleccionar archivo de recuperación (.bkdb)"),
                           QDir::homePath(), QStringLiteral("Base de datos (*.bkdb)"));
        // Qt's own dialog is an ordinary widget that can be pictured and that follows the
        // installed translation. A native one would be drawn by the system.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.resize(820, 520);
        dialog.show();
        // The file list is read in the background and needs a moment to fill.
        g.wait(200);
        g.save(&dialog, QStringLiteral("toolkit_file_dialog"));
    }
    {
        // On the stack with a parent: it is destroyed at the end of the block and takes itself off
        // g.root, which must not delete it a second time.
        QDialog dialog(g.root);
        auto* layout = new QVBoxLayout(&dialog);
        auto* calendar = newCalendar();
        calendar->setSelectedDate(QDate(2026, 12, 17));
        layout->addWidget(calendar);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel | QDialogButtonBox::Ok);
        layout->addWidget(buttons);
        dialog.resize(380, 340);
        dialog.show();
        g.save(&dialog, QStringLiteral("toolkit_date_picker"));
    }
}

void shellNoPermissionShot(Gallery& g) {
    g.setTheme(QStringLiteral("Claro"));
    SeededApp app(true, kWindowSize);
    // The role is changed in the session's copy of the user and not in the database. Setting the
    // session user is also what brings up the shell here, so logIn() is not called.
    app.admin.role = QStringLiteral("SIN_ROL");
    app.scope->get<app::Session>().setSessionUser(app.admin);
    // shell() is null until the shell is built, so it is tested before its view is read.
    SeededApp::waitFor([&] { return app.login->shell() && app.login->shell()->view() == MainShell::View::noPermission; });
    g.save(app.window.get(), QStringLiteral("shell_no_permission"));
}

// ---------------------------------------------------------------- home dashboard

// A shop's day so far: an open shift, sales since the morning and two
// deliveries to remember (one already late).
void seedDashboardDay() {
    store::Database& db = data::database();
    // The clock is read once and all the dates below are worked out from this value, so they agree
    // with each other.
    const Instant now = SystemClock::instance().now();
    const Instant morning = Instant::startOfLocalDay(now.toLocal().date());
    // Microseconds since local midnight, used to place the sales within the part of the day that
    // has already passed.
    const int64_t span = now.micros - morning.micros;
    data::CashRegister shift;
    shift.openedAt = morning;
    shift.openedBy = QStringLiteral("Ana Pérez");
    shift.initialAmount = 5000;
    shift.status = QStringLiteral("OPEN");
    const std::pair<double, const char*> sales[] = {
        {3450.00, "Efectivo"},  {12800.50, "Tarjeta Débito"}, {7200.00, "Transferencia"},
        {1890.75, "Efectivo"},  {24500.00, "Tarjeta Crédito"}, {980.00, "Efectivo"},
    };
    db.write([&] {
        data::cashRegisters(db).put(shift);
        int i = 0;
        for (const auto& [total, method] : sales) {
            data::Sale s;
            // i goes from 1 to 6 over a divisor of 7, so the six sales are evenly spaced and none
            // falls at midnight or in the future once the day has begun. At 14:00 they land at
            // 2:00, 4:00 and so on up to 12:00.
            s.date = morning.plusMicros(span * ++i / 7);
            s.total = total;
            s.paymentMethod = QString::fromUtf8(method);
            data::sales(db).put(s);
        }
        data::Sale late;
        // Sold yesterday, so its 18350 is not part of today's sales. Its reminder was due three
        // hours ago.
        late.date = now.plusDays(-1);
        late.total = 18350;
        late.paymentMethod = QStringLiteral("Efectivo");
        late.clientName = QStringLiteral("María López");
        late.shippingProvider = QStringLiteral("Andreani");
        late.deliveryReminderDate = now.plusSeconds(-3 * 3600);
        late.deliveryReminderNotes = QStringLiteral("Entregar en el local de calle Mitre 1450 antes del mediodía");
        data::sales(db).put(late);
        data::Sale soon = late;
        // The copy is taken after the put of the first sale, so the id is reset. With the same id,
        // put() would replace that sale instead of adding one.
        soon.id = store::autoIncrementId;
        // This delivery has neither client nor carrier, which shows how a reminder looks without
        // them.
        soon.clientName.reset();
        soon.shippingProvider.reset();
        soon.deliveryReminderDate = now.plusSeconds(5 * 3600);
        soon.deliveryReminderNotes = QStringLiteral("Pasa a retirar el pedido de mercadería");
        data::sales(db).put(soon);
        data::Sale later = late;
        later.id = store::autoIncrementId;
        // Three days ahead, well after the other two. It keeps the client, carrier and notes of
        // the sale it was copied from.
        later.deliveryReminderDate = now.plusDays(3);
        data::sales(db).put(later);
    });
}

void dashboardShots(Gallery& g) {
    g.setTheme(QStringLiteral("Claro"));
    SeededApp app(true, kWindowSize);
    // The module, the day's rows and the shortcuts are all in place before logIn(), because the
    // dashboard is read from the shell right after it.
    app.install({"dashboard"});
    seedDashboardDay();
    prefs::Preferences::instance().setStringList(QString::fromLatin1(prefs::keys::dashboardShortcuts),
                                                 {"pos", "inventory", "clients", "cash", "shipping", "stats", "meli"});
    MainShell* shell = app.logIn();
    // The cast gives null when the shell's current screen is of another class, so one test covers
    // both a failed login and a wrong module.
    auto* screen = shell ? qobject_cast<dashboard::DashboardScreen*>(shell->moduleScreen()) : nullptr;
    if (!screen) {
        ++g.failures;
        return;
    }
    // The end of loading alone is not enough: the label with the total must exist and be visible
    // as well. It is looked up on each pass because it may not have been made yet.
    SeededApp::waitFor([&] {
        auto* total = screen->findChild<QLabel*>(QStringLiteral("bkDashboardTotal"));
        return !screen->isLoading() && total && total->isVisible();
    });
    g.save(app.window.get(), QStringLiteral("dashboard_wide"));
    screen->openCustomizeDialog();
    if (auto* dialog = app.find<QDialog>("bkShortcutsDialog")) {
        g.save(dialog, QStringLiteral("dashboard_customize"));
        // Rejected, so the shortcuts stay as they were stored above for the remaining pictures.
        dialog->reject();
    }
    app.window->resize(440, 860);
    g.save(app.window.get(), QStringLiteral("dashboard_narrow"));
    app.window->resize(kWindowSize);
    // The window is back at its full size before the theme changes, so this picture can be
    // compared with the first one.
    app.scope->get<ThemeProviders>().themeNameProvider.set(QStringLiteral("Oscuro"));
    g.wait(kThemeFadeMs + 100);
    g.save(app.window.get(), QStringLiteral("dashboard_oscuro"));
    app.scope->get<ThemeProviders>().themeNameProvider.set(QStringLiteral("Claro"));
    g.wait(kThemeFadeMs + 100);
}

// ---------------------------------------------------------------- Google sign-in and recovery

// A recovery code signed with a key made here, so the dialog's second step can be shown.
QString galleryRecoveryCode(const QString& accountKey, qint64 expiry, QString* publicKey) {
    // A new Ed25519 key pair on each call. The private half never leaves this function, and the
    // caller gets the public half to store where the dialog looks for it.
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    // A raw Ed25519 public key is 32 bytes long, and the signature below is 64.
    unsigned char raw[32];
    size_t rawLength = sizeof raw;
    EVP_PKEY_get_raw_public_key(key, raw, &rawLength);
    // The URL alphabet without padding: 32 bytes become 43 characters and 64 become 86. That
    // alphabet contains the hyphen, so a reader of the code can't take each hyphen as a separator.
    const auto url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;
    *publicKey = QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(raw), qsizetype(rawLength)).toBase64(url));
    // The account key is signed but does not appear in the finished code. For expiry 1700000000
    // the signed text is RST:<account>:1700000000 while the code starts with RST-1700000000-, so
    // whoever checks it must know the account already.
    const QByteArray message = ("RST:" + accountKey + ":" + QString::number(expiry)).toUtf8();
    unsigned char signature[64];
    size_t length = sizeof signature;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // No digest is named because Ed25519 hashes by itself; OpenSSL wants null here. For the same
    // reason the message is signed in a single call and not in pieces.
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key);
    // length goes in as the size of the buffer and comes out as the size of the signature.
    EVP_DigestSign(ctx, signature, &length, reinterpret_cast<const unsigned char*>(message.constData()),
                   size_t(message.size()));
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    return "RST-" + QString::number(expiry) + "-" +
           QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(signature), qsizetype(length)).toBase64(url));
}

void googleAndRecoveryShots(Gallery& g) {
    g.setTheme(QStringLiteral("Claro"));
    {
        SeededApp app(true, kWindowSize);
        app.login->selectTab(LoginScreen::Tab::password);
        g.save(app.window.get(), QStringLiteral("login_alternatives"));
        app.login->selectTab(LoginScreen::Tab::pin);
        g.save(app.window.get(), QStringLiteral("login_alternatives_pin"));

        // Waiting for the browser: the button spins and "Cancelar" shows.
        auto& google = app.scope->get<app::GoogleSignInService>();
        google.defaults.openBrowser = [](const QUrl&) { return true; };
        prefs::Preferences::instance().setString(QString::fromLatin1(app::kGoogleClientIdKey),
                                                 QStringLiteral("galeria.apps.googleusercontent.com"));
        app.find<QPushButton>("bkLoginGoogle")->click();
        // Time for the running state to be drawn. The sign-in cannot finish meanwhile, since no
        // browser was opened to answer it.
        g.wait(200);
        g.save(app.window.get(), QStringLiteral("login_google_running"));
        app.login->cancelGoogleSignIn();
        // cancelGoogleSignIn() only asks for the end; the form is pictured once the sign-in has
        // really stopped.
        SeededApp::waitFor([&] { return !app.login->isGoogleRunning(); });
        g.save(app.window.get(), QStringLiteral("login_google_cancelled"));

        // The recovery dialog, both steps.
        QString publicKey;
        // The code expires 86400 seconds from now, one day, so it is still good when the dialog
        // checks it moments later.
        const QString code = galleryRecoveryCode(QStringLiteral("LIC-GALERIA"),
                                                 QDateTime::currentSecsSinceEpoch() + 86400, &publicKey);
        auto& prefs = prefs::Preferences::instance();
        {
            // The installation's system-wide settings, in the gallery's own folder.
            QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope,
                               system::configFolder() + QStringLiteral("/sistema"));
            const QString name = QString::fromLatin1(prefs::kInstallationSettingsName);
            // The path set above holds for QSettings objects made after it, which is why this one
            // comes second. Its destructor at the end of the block writes the key out, before the
            // dialog is opened.
            QSettings installation(QSettings::NativeFormat, QSettings::SystemScope, name, name);
            installation.setValue(QString::fromLatin1(app::kRecoveryPublicKeyKey), publicKey);
        }
        // This has to be the same account key that was signed above, otherwise the signature would
        // not match.
        prefs.setString(QString::fromLatin1(data::cloudKeys::cloudAccountKey), QStringLiteral("LIC-GALERIA"));
        app.find<QPushButton>("bkLoginRecover")->click();
        if (auto* dialog = app.find<RecoveryDialog>("bkRecoveryDialog")) {
            g.save(dialog, QStringLiteral("recovery_step1"));
            // Has the outer shape of a code but no real signature, which gives the error picture.
            // The good code then goes through the same field and the same method.
            app.find<QLineEdit>("bkRecoveryCode")->setText(QStringLiteral("RST-1700000000-abc"));
            dialog->validateRecoveryCode();
            g.save(dialog, QStringLiteral("recovery_step1_error"));
            app.find<QLineEdit>("bkRecoveryCode")->setText(code);
            dialog->validateRecoveryCode();
            app.find<QLineEdit>("bkRecoveryPassword")->setText(QStringLiteral("nueva-clave"));
            app.find<QLineEdit>("bkRecoveryRepeat")->setText(QStringLiteral("nueva-clave"));
            // Both passwords agree but the PIN has two digits. The second step is pictured after
            // recoverAdministrator() has run on these values.
            app.find<QLineEdit>("bkRecoveryPin")->setText(QStringLiteral("12"));
            dialog->recoverAdministrator();
            // A generous pause, since recoverAdministrator() may still be working when it returns.
            g.wait(1500);
            g.save(dialog, QStringLiteral("recovery_step2"));
            dialog->reject();
        } else {
            ++g.failures;
        }
        app.find<QPushButton>("bkLoginReset")->click();
        if (auto* dialog = app.find<QDialog>("bkResetDialog")) {
            app.find<QLineEdit>("bkResetEmail")->setText(QStringLiteral("ana@donpepe.com.ar"));
            app.find<QLineEdit>("bkResetPassword")->setText(QStringLiteral("clave"));
            g.save(dialog, QStringLiteral("reset_dialog"));
            // The dialog is filled in for the picture and then rejected, so the reset is not
            // confirmed and the same app can go on.
            dialog->reject();
        } else {
            ++g.failures;
        }
        app.scope->get<ThemeProviders>().themeNameProvider.set(QStringLiteral("Oscuro"));
        g.wait(kThemeFadeMs + 100);
        g.save(app.window.get(), QStringLiteral("login_alternatives_oscuro"));
        app.scope->get<ThemeProviders>().themeNameProvider.set(QStringLiteral("Claro"));
        g.wait(kThemeFadeMs + 100);
    }
    {
        // An app without users, since this picture needs the wizard and not the login form.
        SeededApp app(false, kWindowSize);
        app.find<QPushButton>("bkWizardContinue")->click();
        g.save(app.window.get(), QStringLiteral("wizard_step2_google"));
    }
}


// ------------------------------------------------------- settings

void settingsShots(Gallery& g) {
    g.setTheme(QStringLiteral("Claro"));
    SeededApp app(true, kWindowSize);
    app.install({"settings"});
    {
        store::Database& db = data::database();
        // The profile with id 1 must exist already, because the result of get() is dereferenced
        // directly. The copy is changed and put back under the same id.
        data::BusinessProfile p = *data::businessProfiles(db).get(1);
        p.legalName = QStringLiteral("José Pérez S.R.L.");
        p.phone = QStringLiteral("11 4567-8901");
        p.email = QStringLiteral("ventas@donpepe.com.ar");
        p.address = QStringLiteral("Av. Corrientes 1234");
        p.city = QStringLiteral("CABA");
        p.taxId = QStringLiteral("30712345679");
        p.vatCondition = QStringLiteral("Responsable Inscripto");
        p.certificatePath = QStringLiteral("C:\\Users\\ana\\Documents\\arca_certs\\donpepe_produccion_2024.crt");
        p.receiptFooter = QStringLiteral("¡Gracias por su compra! Cambios dentro de los 30 días.");
        data::User cashier;
        cashier.name = QStringLiteral("Carolina Gómez");
        cashier.email = QStringLiteral("caro@donpepe.com.ar");
        // The store holds hashes, for the PIN as well as for the password.
        cashier.password = app::hashPassword(QStringLiteral("clave"));
        cashier.pinCode = app::hashPassword(QStringLiteral("5555"));
        cashier.role = QStringLiteral("CAJERO");
        cashier.companyId = QStringLiteral("VERAVER_I");
        cashier.permissionExtras = QStringList{QStringLiteral("reports.view")};
        // Written before logIn(), so the sections find the full profile and the second user when
        // they load.
        db.write([&] {
            data::businessProfiles(db).put(p);
            data::users(db).put(cashier);
        });
    }
    MainShell* shell = app.logIn();
    if (!shell) {
        ++g.failures;
        return;
    }
    shell->selectModule(settings::ui::kSettingsModuleIndex);
    settings::ui::SettingsScreen* screen = nullptr;
    // The screen is built some time after selectModule(), so it is searched for again on each
    // pass. The last result stays in screen and is tested below.
    SeededApp::waitFor([&] {
        screen = app.window->findChild<settings::ui::SettingsScreen*>();
        return screen && screen->view() == settings::ui::SettingsScreen::View::sections;
    });
    if (!screen) {
        ++g.failures;
        return;
    }
    const QStringList keys = {"negocio", "apariencia", "ventas", "usuarios", "roles",
                              "seguridad", "fiscal", "impresion", "respaldo"};
    // The keys serve twice, to choose the section and to name the file: "negocio" is saved as
    // settings_negocio.
    for (const QString& key : keys) {
        screen->selectSection(key);
        // The condition is never true, so this is a plain pause of 150 ms during which events are
        // still handled. The same form is used throughout this function.
        SeededApp::waitFor([] { return false; }, 150);
        g.save(app.window.get(), QStringLiteral("settings_") + key);
    }

    // Dialogs of the users, roles and backup sections.
    auto dialogShot = [&](const char* button, const char* dialogName, const QString& name,
                          const std::function<void(QDialog*)>& prepare = {}) {
        // An empty button name means that the caller has opened the dialog already. Otherwise
        // click() must return with the dialog still open: one run with exec() would hold the
        // program here.
        if (*button)
            if (auto* b = app.window->findChild<QAbstractButton*>(QString::fromLatin1(button))) b->click();
        QDialog* dialog = nullptr;
        SeededApp::waitFor([&] {
            dialog = app.window->findChild<QDialog*>(QString::fromLatin1(dialogName));
            // A dialog that exists but is not on screen yet, or not any more, doesn't end the
            // wait.
            return dialog && dialog->isVisible();
        });
        if (!dialog) {
            ++g.failures;
            return;
        }
        SeededApp::waitFor([] { return false; }, 150);
        // prepare runs on the settled dialog and before the picture, so what it types or clicks is
        // what gets saved.
        if (prepare) prepare(dialog);
        g.save(dialog, name);
        dialog->reject();
        // Lets the closing be handled before the next dialog is searched for by name.
        SeededApp::waitFor([] { return false; }, 50);
    };
    screen->selectSection(QStringLiteral("usuarios"));
    SeededApp::waitFor([] { return false; }, 150);
    // The fields are used without a null test, so their object names must match those in the
    // dialog.
    dialogShot("bkUsersNew", "bkNewUserDialog", QStringLiteral("settings_new_user"), [](QDialog* d) {
        d->findChild<QLineEdit*>(QStringLiteral("bkNewUserName"))->setText(QStringLiteral("Martín"));
        d->findChild<QLineEdit*>(QStringLiteral("bkNewUserPin"))->setText(QStringLiteral("12"));
        if (auto* combo = d->findChild<QComboBox*>(QStringLiteral("bkNewUserRole"))) combo->setCurrentIndex(2);
        auto* error = d->findChild<QLabel*>(QStringLiteral("bkNewUserError"));
        // The error is written into the label directly, without trying to save; the PIN typed
        // above fits the message.
        error->setText(QStringLiteral("El PIN debe tener al menos 4 dígitos."));
        error->show();
    });
    const auto rows = app.window->findChildren<QWidget*>();
    for (QWidget* row : rows) {
        // Skips the user whose row name ends in 1, so bkUserRow_1 is passed over and bkUserRow_2
        // is taken. An id such as 11 would be passed over as well.
        if (!row->objectName().startsWith(QStringLiteral("bkUserRow_")) || row->objectName().endsWith('1')) continue;
        if (auto* edit = row->findChild<QToolButton*>(QStringLiteral("bkUserEdit"))) {
            // The edit buttons go by the same name in any row, while dialogShot() searches the
            // whole window and takes the first match. A name of its own makes it find this one.
            edit->setObjectName(QStringLiteral("galleryEditCashier"));
            dialogShot("galleryEditCashier", "bkEditUserDialog", QStringLiteral("settings_edit_user"), [](QDialog* d) {
                // Opens the permissions part, so that the picture shows it unfolded.
                d->findChild<QPushButton*>(QStringLiteral("bkEditUserPermToggle"))->click();
            });
        }
        // One row is enough. Stopping here also avoids walking on through a list of widgets that
        // the dialog may have changed.
        break;
    }
    screen->selectSection(QStringLiteral("roles"));
    SeededApp::waitFor([] { return false; }, 150);
    if (auto* card = app.window->findChild<QWidget*>(QStringLiteral("bkRoleCard_CAJERO"))) {
        // The card is a plain widget without click(), so a mouse press and release are sent to its
        // centre. On the release the button is already up, hence NoButton as the state.
        const QPointF at = card->rect().center();
        QMouseEvent press(QEvent::MouseButtonPress, at, card->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
        QMouseEvent release(QEvent::MouseButtonRelease, at, card->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, {});
        QApplication::sendEvent(card, &press);
        QApplication::sendEvent(card, &release);
        // The release above has opened the dialog, so no button is named.
        dialogShot("", "bkRoleDialog", QStringLiteral("settings_role_dialog"));
    }
    screen->selectSection(QStringLiteral("respaldo"));
    SeededApp::waitFor([] { return false; }, 150);
    // As the section stands while a chosen copy is checked.
    if (auto* checking = screen->findChild<QLabel*>(QStringLiteral("bkRestoreChecking"))) {
        // The state is set by hand and no copy is being checked. It must be undone afterwards:
        // click() does nothing on a disabled button, and the factory reset button is clicked next.
        checking->show();
        for (const char* name : {"bkBackupCreate", "bkBackupRestore", "bkFactoryReset"})
            if (auto* b = screen->findChild<QPushButton*>(QString::fromLatin1(name))) b->setEnabled(false);
        SeededApp::waitFor([] { return false; }, 150);
        g.save(app.window.get(), QStringLiteral("settings_respaldo_checking"));
        checking->hide();
        for (const char* name : {"bkBackupCreate", "bkBackupRestore", "bkFactoryReset"})
            if (auto* b = screen->findChild<QPushButton*>(QString::fromLatin1(name))) b->setEnabled(true);
    }
    // Pictured and rejected by dialogShot(), so nothing is reset.
    dialogShot("bkFactoryReset", "bkResetDialog", QStringLiteral("settings_reset_dialog"));

    // Narrow window and a dark theme.
    app.window->resize(860, 700);
    // Three sections are enough to judge the narrow layout; the window gets its full size back
    // before the dark theme.
    for (const QString& key : {QStringLiteral("negocio"), QStringLiteral("fiscal"), QStringLiteral("respaldo")}) {
        screen->selectSection(key);
        SeededApp::waitFor([] { return false; }, 150);
        g.save(app.window.get(), QStringLiteral("settings_narrow_") + key);
    }
    app.window->resize(kWindowSize);
    screen->selectSection(QStringLiteral("apariencia"));
    app.scope->get<ThemeProviders>().themeNameProvider.set(QStringLiteral("Oscuro"));
    // Waits for the fade and for the section chosen just before it, in one pause.
    SeededApp::waitFor([] { return false; }, kThemeFadeMs + 150);
    g.save(app.window.get(), QStringLiteral("settings_apariencia_oscuro"));
    screen->selectSection(QStringLiteral("usuarios"));
    SeededApp::waitFor([] { return false; }, 150);
    g.save(app.window.get(), QStringLiteral("settings_usuarios_oscuro"));
    app.scope->get<ThemeProviders>().themeNameProvider.set(QStringLiteral("Claro"));
    SeededApp::waitFor([] { return false; }, kThemeFadeMs + 100);
    // The registry is reached through instance() and outlives this app, so the sections are taken
    // out before another group runs.
    app::ui::SettingsSectionRegistry::instance().clear();
}

// ---------------------------------------------------------------- point of sale

void posShots(Gallery& g) {
    g.setTheme(QStringLiteral("Claro"));
    SeededApp app(true, kWindowSize);
    app.install({"pos"});
    store::Database& db = data::database();
    // Later code picks products by position: 0 and 1 are sold by unit, 2 by weight, 3 stays out of
    // the cart until it is scanned, 4 has the long name and 5 has variants. A new product must not
    // shift these.
    std::vector<data::Product> products;
    // Stores the product and then keeps a copy in the list, so the copies are taken after the put.
    auto product = [&](const QString& name, const QString& barcode, double price, double stock, bool weighed) {
        data::Product p;
        p.name = name;
        p.barcode = barcode;
        p.companyId = QStringLiteral("VERAVER_I");
        p.price = price;
        p.stock = stock;
        p.vatRate = 21;
        p.category = QStringLiteral("Almacén");
        p.isFractional = weighed;
        if (weighed) p.unitOfMeasure = QStringLiteral("Kg");
        db.write([&] { data::products(db).put(p); });
        products.push_back(p);
    };
    product(QStringLiteral("Yerba Mate Playadito 1kg"), QStringLiteral("7790387000016"), 4200, 24, false);
    product(QStringLiteral("Galletitas Criollitas"), QStringLiteral("7790040000021"), 1350, 40, false);
    product(QStringLiteral("Queso Cremoso"), QStringLiteral("QSO-003"), 8900, 6.5, true);
    product(QStringLiteral("Galletitas de Agua"), QStringLiteral("7790040000038"), 980, 12, false);
    // 61 characters: long names must elide, never push the line's buttons out.
    product(QStringLiteral("Aceite de Oliva Extra Virgen Cocinero Premium Botella 1 Litro"), QStringLiteral("ACE-061"),
            12500, 8, false);
    // A long name on purpose, to see how the client's place on the screen copes with it.
    data::Client longClient;
    longClient.name = QStringLiteral("Distribuidora Mayorista del Litoral Sociedad Anónima Comercial");
    longClient.documentNumber = QStringLiteral("30-71234567-8");
    longClient.accountType = QStringLiteral("Responsable Inscripto");
    db.write([&] { data::clients(db).put(longClient); });
    data::Promotion promo;
    promo.name = QStringLiteral("Queso por peso");
    promo.type = QStringLiteral("PERCENTAGE_VOL");
    promo.companyId = QStringLiteral("VERAVER_I");
    // The cart filled below has two quantities that reach 1.5: two units of the first product and
    // 1.75 kg of the one sold by weight.
    promo.minQty = 1.5;
    promo.discountPercent = 10;
    db.write([&] { data::promotions(db).put(promo); });
    // A variant's line names the product and the variant.
    const data::Product paint = storeVariantProduct(
        db, QStringLiteral("Pintura látex exterior"), QStringLiteral("PIN-200"), 42000,
        {{QStringLiteral("Blanco mate 20 litros"), QStringLiteral("PIN-200-BM"), 6},
         {QStringLiteral("Gris cemento 4 litros"), QStringLiteral("PIN-200-GC"), 3}});
    // Added by hand because it does not go through product(). The wait on the index below compares
    // with the size of this list, six by then.
    products.push_back(paint);
    // An open shift is what lets the charge button lead to payment. It is closed with the same
    // 15000 near the end, to show the other case.
    cash::CashRegisterService(db).openShift(QStringLiteral("Cajero POS"), 15000);

    MainShell* shell = app.logIn();
    if (!shell) {
        ++g.failures;
        return;
    }
    shell->selectModule(1);
    // The module's screen must be the point of sale; any other class gives null and counts as a
    // failure.
    auto* screen = qobject_cast<pos::ui::PosScreen*>(shell->moduleScreen());
    if (!screen) {
        ++g.failures;
        return;
    }
    // The index is filled after the screen appears, and a search made earlier would come out
    // short.
    SeededApp::waitFor([&] { return screen->index().products().size() == products.size(); });
    auto& cart = app.scope->get<sales::CartProvider>();
    // Five lines, put in through the provider and not by clicks. The list shows them because the
    // screen watches the same cart.
    cart.addCartLine(products[0], 2);
    cart.addCartLine(products[1], 1);
    cart.addCartLine(products[2], 1.75);
    cart.addCartLine(products[4], 1);
    // Takes the first variant, so the stored product has to have at least one.
    cart.addCartLine(paint, 1, paint.variants->front());
    screen->selectClient(longClient);
    // Matches two of the product names, so the results and the cart are seen together.
    if (auto* search = screen->findChild<QLineEdit*>(QStringLiteral("posSearch"))) search->setText(QStringLiteral("galle"));
    // The chip's text begins this way once the open shift has been read. Without the wait the
    // picture could show the drawer before its state is known.
    SeededApp::waitFor([&] {
        auto* chip = app.find<QPushButton>("cashDrawerChip");
        return chip && chip->isVisible() && chip->text().startsWith(QStringLiteral("Gaveta"));
    });
    g.save(app.window.get(), QStringLiteral("pos_wide"));
    app.scope->get<ThemeProviders>().themeNameProvider.set(QStringLiteral("Oscuro"));
    g.wait(kThemeFadeMs + 100);
    g.save(app.window.get(), QStringLiteral("pos_wide_oscuro"));
    app.scope->get<ThemeProviders>().themeNameProvider.set(QStringLiteral("Claro"));
    g.wait(kThemeFadeMs + 100);
    // The common shop laptop and a short screen: every control in view.
    for (const QSize size : {QSize(1366, 768), QSize(1280, 720)}) {
        app.window->resize(size);
        // A short pause for the layout to settle at the new size.
        g.wait(50);
        // The size goes into the file name, for example pos_1366x768.
        g.save(app.window.get(), QStringLiteral("pos_%1x%2").arg(size.width()).arg(size.height()));
    }
    // A scanned code that finds nothing: said in red, the code kept selected.
    app.window->resize(QSize(1366, 768));
    g.wait(50);
    if (auto* search = screen->findChild<QLineEdit*>(QStringLiteral("posSearch"))) {
        search->setText(QStringLiteral("7790001234567"));
        // Emits the field's own signal, as the Enter at the end of a scan would, without going
        // through a key event.
        emit search->returnPressed();
        g.wait(50);
        g.save(app.window.get(), QStringLiteral("pos_unknown_code"));
        // A second unknown code joins the first in the notice.
        search->setText(QStringLiteral("1234567"));
        emit search->returnPressed();
        g.wait(50);
        g.save(app.window.get(), QStringLiteral("pos_unknown_codes"));
    }
    // Window and search field return to their usual state, so the unknown codes do not show in the
    // pictures below.
    app.window->resize(kWindowSize);
    g.wait(50);
    if (auto* search = screen->findChild<QLineEdit*>(QStringLiteral("posSearch"))) search->clear();
    // The line dialogs and the weight of a product sold by weight.
    if (auto* price = screen->findChild<QToolButton*>(QStringLiteral("linePrice"))) {
        // findChild() gives the first matching button, so the price dialog belongs to one of the
        // cart's lines. It is rejected below and the price stays.
        price->click();
        SeededApp::waitFor([&] { return app.find<QDialog>("linePriceDialog") != nullptr; });
        if (auto* dialog = app.find<QDialog>("linePriceDialog")) {
            g.save(dialog, QStringLiteral("pos_line_price"));
            dialog->reject();
        }
    }
    g.wait(50);
    {
        // addProductToCart() comes back while the weight dialog is still open. Its result is held
        // until the end of the block, past the reject(), so it outlives the dialog.
        auto adding = screen->addProductToCart(products[2]);
        SeededApp::waitFor([&] { return app.find<QDialog>("weightDialog") != nullptr; });
        if (auto* dialog = app.find<QDialog>("weightDialog")) {
            g.save(dialog, QStringLiteral("pos_weight"));
            // A code scanned into it: its keys a few milliseconds apart, then Enter.
            if (auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("weightField"))) {
                field->setFocus();
                g.scan(dialog, QStringLiteral("07"), 4);
                g.save(dialog, QStringLiteral("pos_weight_scanned"));
            }
            // Rejected without a weight being accepted, so the cart keeps its five lines.
            dialog->reject();
        }
        g.wait(50);
    }
    // The variant picker with long variant names, one out of stock.
    {
        const data::Product shirt = storeVariantProduct(
            db, QStringLiteral("Remera Algodón Peinado Manga Corta Cuello Redondo Estampada"), QStringLiteral("REM-100"),
            15900,
            {{QStringLiteral("Talle S / Azul Marino Oscuro"), QStringLiteral("REM-100-S"), 4},
             {QStringLiteral("Talle M / Blanco Tiza con Vivos en Contraste"), QStringLiteral("REM-100-M"), 0},
             {QStringLiteral("Talle XXL / Verde Militar"), QStringLiteral("REM-100-XXL"), 12}});
        // One of the three variants has no stock, so the picker is seen with a choice that can't
        // be sold beside two that can. As above, the result is held until the dialog is closed.
        auto adding = screen->addProductToCart(shirt);
        SeededApp::waitFor([&] { return app.find<QDialog>("variantDialog") != nullptr; });
        if (auto* dialog = app.find<QDialog>("variantDialog")) {
            g.save(dialog, QStringLiteral("pos_variant_picker"));
            dialog->reject();
        }
        g.wait(50);
    }

    if (auto* chip = app.find<QPushButton>("cashDrawerChip")) {
        chip->click();
        SeededApp::waitFor([&] { return app.find<QDialog>("cashDrawerDialog") != nullptr; });
        if (auto* dialog = app.find<QDialog>("cashDrawerDialog")) {
            g.save(dialog, QStringLiteral("pos_drawer"));
            dialog->reject();
        }
        g.wait(50);
        // The drawer was closed after its picture and is opened again here, because the button for
        // taking money out is inside it.
        chip->click();
        SeededApp::waitFor([&] { return app.find<QPushButton>("drawerEgress") != nullptr; });
        if (auto* egress = app.find<QPushButton>("drawerEgress")) {
            egress->click();
            SeededApp::waitFor([&] { return app.find<QDialog>("cashEgressDialog") != nullptr; });
            if (auto* dialog = app.find<QDialog>("cashEgressDialog")) {
                // 99999 is more than the 15000 the shift was opened with, and no sale has added to
                // the drawer.
                if (auto* amount = dialog->findChild<QLineEdit*>(QStringLiteral("egressAmount")))
                    amount->setText(QStringLiteral("99999"));
                g.save(dialog, QStringLiteral("pos_drawer_egress"));
                dialog->reject();
            }
        }
    }
    g.wait(50);
    if (auto* search = screen->findChild<QLineEdit*>(QStringLiteral("posSearch"))) search->clear();
    if (auto* charge = app.find<QPushButton>("posCharge")) {
        charge->click();
        SeededApp::waitFor([&] { return app.find<pos::ui::PaymentDialog>("paymentDialog") != nullptr; });
        if (auto* dialog = app.find<pos::ui::PaymentDialog>("paymentDialog")) {
            // At list prices the cart adds up to 79825 (8400 + 1350 + 15575 + 12500 + 42000), so
            // 30000 in cash does not cover it.
            if (auto* received = dialog->findChild<QLineEdit*>(QStringLiteral("payCashReceived")))
                received->setText(QStringLiteral("30000"));
            g.save(dialog, QStringLiteral("pos_payment"));
            // Each means of payment by its button (its key, F1 to F6, on it).
            const std::pair<int, const char*> methods[] = {{1, "pos_payment_debit"},
                                                           {2, "pos_payment_card"},
                                                           {3, "pos_payment_transfer"},
                                                           {4, "pos_payment_cheque"},
                                                           {5, "pos_payment_account"}};
            // The buttons are named by position: payMethod_1 gives the debit picture. Position 0
            // is left out of the table above because the dialog has just been pictured as it
            // opens.
            auto chooseMethod = [&](int i) {
                if (auto* b = dialog->findChild<QPushButton*>(QStringLiteral("payMethod_%1").arg(i))) b->click();
            };
            for (const auto& [method, shot] : methods) {
                chooseMethod(method);
                g.save(dialog, QString::fromLatin1(shot));
            }
            if (auto* receipt = dialog->findChild<QComboBox*>(QStringLiteral("payReceiptType")))
                receipt->setCurrentText(QStringLiteral("Factura A"));
            // Back to the first method, so the invoice type is seen with it and not with the last
            // method of the loop.
            chooseMethod(0);
            g.save(dialog, QStringLiteral("pos_payment_factura_a"));
            // No sale is made, and the cart is still full for the quote dialog that follows.
            dialog->reject();
        }
    }
    g.wait(50);
    // Quotes: the save dialog over the cart, the list, and the printed quote.
    if (auto* quote = app.find<QPushButton>("posQuote")) {
        quote->click();
        SeededApp::waitFor([&] { return app.find<QDialog>("saveQuoteDialog") != nullptr; });
        if (auto* dialog = app.find<QDialog>("saveQuoteDialog")) {
            if (auto* note = dialog->findChild<QLineEdit*>(QStringLiteral("quoteNote")))
                note->setText(QStringLiteral("Retira el sábado por la mañana"));
            g.save(dialog, QStringLiteral("pos_quote_save"));
            // The quote is not saved from here; the list below shows the three that are written
            // straight to the store.
            dialog->reject();
        }
    }
    {
        // Sets the subtotal without fail, which the sum over the items further down relies on.
        auto quoteItem = [](const data::Product& p, double quantity) {
            data::QuoteItem item;
            item.productId = p.id;
            item.productName = p.name;
            item.quantity = quantity;
            item.unitPrice = p.price;
            item.subtotal = roundMoney(quantity * p.price);
            return item;
        };
        // The middle quote has no client, to show a card without a name.
        const QString clients[] = {QStringLiteral("Juan Carlos Fernández"), QString(), QStringLiteral("Kiosco La Esquina")};
        for (int i = 0; i < 3; ++i) {
            data::Quote q;
            // Fixed dates, the 10th to the 12th, so the cards and the document carry the same
            // dates on any day the gallery runs.
            q.date = Instant::fromLocal(2026, 12, 10 + i, 11, 30);
            if (!clients[i].isEmpty()) q.clientName = clients[i];
            // The third quote gets 4 x 4200 = 16800, 1.25 x 8900 = 11125 and, from the next line,
            // 6 x 980 = 5880: 33805 in all.
            q.items = {quoteItem(products[0], 2 + i), quoteItem(products[2], 1.25)};
            if (i == 2) q.items.push_back(quoteItem(products[3], 6));
            q.total = 0;
            for (const auto& item : q.items) q.total += *item.subtotal;
            // The first quote counts as sold already, so the list shows both states.
            q.isConvertedToSale = i == 0;
            if (i == 2) q.notes = QStringLiteral("Precios sujetos a disponibilidad de stock");
            db.write([&] { data::quotes(db).put(q); });
            // The third quote has the most to print, with three items and a note. The first
            // element of what buildQuotePdf() returns is saved, so it must not be empty.
            if (i == 2) saveDocument(g, pos::buildQuotePdf(q).front(), QStringLiteral("pos_quote_pdf"));
        }
        if (auto* list = app.find<QToolButton>("posQuotes")) {
            list->click();
            // The dialog appears before its cards do, so the wait is for a card.
            SeededApp::waitFor([&] {
                auto* dialog = app.find<QDialog>("quotesDialog");
                return dialog && dialog->findChild<QFrame*>(QStringLiteral("quoteCard1")) != nullptr;
            });
            if (auto* dialog = app.find<QDialog>("quotesDialog")) {
                g.save(dialog, QStringLiteral("pos_quotes_list"));
                dialog->reject();
            }
            // On the shop laptop, the next item scanned by a slow wireless
            // scanner while the list is open: the list says so, and the code
            // is rung once it closes.
            g.wait(50);
            app.window->resize(QSize(1366, 768));
            g.wait(50);
            // The list is opened a second time. This wait also asks for a visible dialog, because
            // the one rejected above may still exist for a moment.
            list->click();
            SeededApp::waitFor([&] {
                auto* dialog = app.find<QDialog>("quotesDialog");
                return dialog && dialog->isVisible() && dialog->findChild<QFrame*>(QStringLiteral("quoteCard1"));
            });
            if (auto* dialog = app.find<QDialog>("quotesDialog")) {
                // Keys 40 ms apart, ten times slower than the 4 ms used in the weight dialog.
                g.scan(dialog, products[3].barcode, 40);
                g.save(dialog, QStringLiteral("pos_quotes_list_scanned"));
                dialog->reject();
                // The product scanned was not in the cart, so its line is the sixth. It arrives
                // after the dialog has closed, hence the wait.
                SeededApp::waitFor([&] { return cart.lines().size() == 6; });
                // The later shots show the cart as it was.
                for (const auto& line : cart.lines())
                    if (line.product.id == products[3].id) {
                        // Removing a line changes the list being walked, so the loop has to stop
                        // at once.
                        cart.removeCartLine(line);
                        break;
                    }
            }
            app.window->resize(kWindowSize);
        }
    }
    g.wait(50);
    // The main window keeps a minimum size, so the tabbed layout is shown
    // on a screen of its own at a phone-like size.
    {
        // A second screen over the same scope, so it shows the same cart. The client is chosen
        // again for it. It is destroyed at the end of the block, before the shift is closed.
        pos::ui::PosScreen narrow(*app.scope);
        narrow.selectClient(longClient);
        narrow.resize(480, 860);
        narrow.show();
        SeededApp::waitFor([&] { return !narrow.isWide() && narrow.index().products().size() == products.size(); }, 2000);
        g.save(&narrow, QStringLiteral("pos_narrow"));
        if (auto* tabs = narrow.findChild<QTabWidget*>(QStringLiteral("posTabs"))) {
            // The ticket is on the second tab.
            tabs->setCurrentIndex(1);
            g.save(&narrow, QStringLiteral("pos_narrow_ticket"));
        }
    }
    app.window->resize(kWindowSize);
    // With the shift closed: the opening dialog, then "Caja Cerrada".
    cash::CashRegisterService(db).closeShift(QStringLiteral("Cajero POS"), QString(), 15000);
    // The shift was closed through the service, and the provider may still hold the open one.
    // Dropping its value makes the screen read the shift again before the charge button is
    // clicked.
    app.scope->get<cash::CashProviders>().currentCashRegister.invalidate();
    g.wait(100);
    if (auto* charge = app.find<QPushButton>("posCharge")) {
        // The same button that led to payment now leads to the opening dialog, since there is no
        // shift.
        charge->click();
        SeededApp::waitFor([&] { return app.find<QDialog>("openRegisterDialog") != nullptr; });
        if (auto* dialog = app.find<QDialog>("openRegisterDialog")) {
            g.save(dialog, QStringLiteral("pos_open_register"));
            dialog->reject();
        }
        // Turning down the opening dialog is what brings up this second one, so the order of the
        // two pictures can't be changed.
        SeededApp::waitFor([&] { return app.find<QDialog>("registerClosedDialog") != nullptr; });
        if (auto* dialog = app.find<QDialog>("registerClosedDialog")) {
            g.save(dialog, QStringLiteral("pos_register_closed"));
            dialog->reject();
        }
    }
    g.wait(50);
    cart.resetCart();
}

// The groups by name, in the order main() runs them. The list is built on the first call and kept,
// so the reference stays good. Groups share one Gallery and its root window, so a new one should
// leave the light theme and an idle window behind.
const std::vector<std::pair<const char*, std::function<void(Gallery&)>>>& shots() {
    static const std::vector<std::pair<const char*, std::function<void(Gallery&)>>> list = {
        {"root", rootWithSnackBars},
        {"permission", permissionDialog},
        {"themes", themes},
        {"login", loginShots},
        {"wizard", wizardShots},
        {"shell", shellShots},
        {"shell_no_permission", shellNoPermissionShot},
        {"gate_error", gateErrorShot},
        {"toolkit", toolkitShots},
        {"sale_documents", saleDocumentShots},
        {"dashboard", dashboardShots},
        {"google_recovery", googleAndRecoveryShots},
        {"pos", posShots},
        {"settings", settingsShots},
        {"promotions", promotionShots},
        {"exchange", exchangeShots},
        {"catalog", catalogShots},
        {"clients", clientShots},
        {"cash", cashShots},
        {"shift_receipts", shiftReceiptShots},
        {"reports", reportShots},
        {"receipts", receiptShots},
        {"tracking", trackingShots},
        {"inventory", inventoryShots},
        {"vat_report", vatReportShots},
        {"receipt_editor", receiptEditorShots},
        {"arca_setup", arcaSetupShots},
        {"helpdesk", helpDeskShots},
        {"product_sections", productSectionShots},
        {"inventory_tools", inventoryToolsShots},
        {"logistics", logisticsShots},
        {"statistics", statisticsShots},
        {"suppliers", supplierShots},
        {"purchases", purchaseShots},
        {"sync", syncShots},
        {"woo", wooShots},
        {"meli", meliShots},
        {"webstore", webstoreShots},
        {"paged_documents", pagedDocumentShots},
    };
    return list;
}

}  // namespace

int main(int argc, char* argv[]) {
    // Must happen before QApplication is made, because its constructor picks the platform. A
    // platform already set in the environment is kept, which allows the screens to be watched as
    // they are drawn.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Needs the application object, and comes before the first widget so that Qt's own texts are
    // translated from the start.
    bk::app::useArgentineSpanish();
    if (argc < 2) {
        QTextStream(stderr) << "usage: gallery <output folder> [group ...]\n";
        // 2 stands for a missing argument; 1 is returned when the folder can't be made or a group
        // counted a failure.
        return 2;
    }
    Gallery g;
    g.out = QDir(QString::fromLocal8Bit(argv[1]));
    // Creates the folder itself with any missing parents, and also succeeds when it is already
    // there.
    if (!g.out.mkpath(QStringLiteral("."))) {
        QTextStream(stderr) << "cannot create " << argv[1] << '\n';
        return 1;
    }
    // Declared after g, so it is destroyed first, while the scope it was given still exists.
    // g.root is a plain pointer to this local and owns nothing.
    RootApp root(g.scope);
    g.root = &root;
    root.resize(kWindowSize);
    root.show();
    // Named groups only, when some are given.
    QStringList only;
    for (int i = 2; i < argc; ++i) only << QString::fromLocal8Bit(argv[i]);
    // Names are compared whole and with case. The order is that of shots() whatever the order of
    // the arguments, and a name given twice still runs once.
    for (const auto& [name, shot] : shots())
        if (only.isEmpty() || only.contains(QString::fromLatin1(name))) shot(g);
    return g.failures == 0 ? 0 : 1;
}
