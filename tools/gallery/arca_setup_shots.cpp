/*
 * Drives the real ARCA setup wizard and invoicing check through their states inside a seeded app,
 * saving a picture of each. The wizard generates a key, a certificate is made from that key, and a
 * local fake agency then answers its point-of-sale queries. The check dialog mostly gets prepared
 * reports through a replaceable runner, and runs its real checks at the end. Options, downloads
 * folder, file answers and runner are shared by the whole process, so they are set before the
 * widget that reads them opens, and the first three are put back at the end.
 */
#include "gallery.h"

#include <QLineEdit>
#include <QProcess>
#include <memory>
#include <qcoro/qcorotimer.h>

#include "app/ui/file_dialogs.h"
#include "invoicing/arca_diagnostics.h"
#include "invoicing/arca_service.h"
#include "invoicing/ui/arca_check_dialog.h"
#include "invoicing/ui/arca_setup_wizard.h"
#include "platform/core/errors.h"
#include "platform/system/secret_box.h"
#include "settings/ui/settings_widgets.h"
#include "support/fake_arca_server.h"

namespace gallery {

namespace {

using invoicing::ArcaCheckItem;
using invoicing::ArcaCheckReport;
using invoicing::ArcaCheckStatus;
using invoicing::ui::ArcaCheckDialog;
using invoicing::ui::ArcaSetupWizard;
using Fake = bk::test::FakeArcaServer;

// The condition is never true, so waitFor uses its full 60 ms, giving the resized dialog time to
// lay itself out before the shot.
void fit(QDialog* dialog) {
    dialog->adjustSize();
    SeededApp::waitFor([] { return false; }, 60);
}

// Waits at most 30 seconds and reports nothing back, so the shot that follows is taken whether or
// not the state was reached.
template <class Done>
void until(Done done) {
    SeededApp::waitFor(done, 30'000);
}

// Opens the wizard for point of sale 2, the number the agency's answers in step 4 are built
// around. The callback accepts whatever it is given and does nothing.
ArcaSetupWizard* wizardOver(QWidget* parent) {
    auto* w = new ArcaSetupWizard(parent, QStringLiteral("20-12345678-6"),
                                  QStringLiteral("Almacén y Despensa Don Pepe"), 2, false, [](auto&&...) {});
    // Closing the wizard also deletes it, so the pointer is dead after close() and has to be
    // replaced before further use.
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->show();
    fit(w);
    return w;
}

// The agency on 127.0.0.1, trusting a certificate made for `key`.
std::unique_ptr<Fake> agencyFor(const QString& key, const QString& folder, const system::SecretBox* box) {
    const QString cert = folder + QStringLiteral("/certificado_arca.crt");
    QProcess p;
    // Signs the certificate with the wizard's own key, so the two match when it is chosen. The
    // subject carries the CUIT as plain digits: 20-12345678-6 becomes 20123456786.
    p.start(QStringLiteral("openssl"), {"req", "-x509", "-new", "-key", key, "-out", cert, "-days", "2", "-subj",
                                        "/CN=prueba/serialNumber=CUIT 20123456786"});
    // The certificate must be on disk before its path is handed to the server on the next line.
    p.waitForFinished(60'000);
    auto server = std::make_unique<Fake>(cert.toStdString());
    // Copies the current defaults, which keeps the state folder set by the caller.
    invoicing::ArcaOptions o = invoicing::ArcaOptions::defaults();
    const QUrl url(QString::fromStdString(server->url()));
    // Testing and production both point at the local server, so the requests stay on this machine
    // whichever environment is in use.
    o.endpoints.wsaaTesting = o.endpoints.wsaaProduction = url;
    o.endpoints.wsfeTesting = o.endpoints.wsfeProduction = url;
    // Only a pointer is kept: the box has to outlive these defaults, which is why the caller
    // restores the saved ones before it returns.
    o.secrets = box;
    // A query left hanging ends after 3 seconds, well within the 30 that until allows.
    o.requestTimeout = std::chrono::milliseconds(3'000);
    invoicing::ArcaOptions::setDefaults(o);
    // Answers the file question with the certificate, so no system dialog opens. The path is
    // captured by value because the answerer outlives this function.
    app::ui::setFileDialogAnswerer([cert](QWidget*, const app::ui::FileQuestion&) { return QStringList{cert}; });
    return server;
}

ArcaCheckItem item(const char* title, ArcaCheckStatus status, const QString& detail,
                   std::optional<QString> hint = std::nullopt) {
    ArcaCheckItem i;
    i.title = QString::fromUtf8(title);
    i.status = status;
    i.detail = detail;
    // Without a hint the field stays empty, which is how a row that passed is built.
    i.fixHint = std::move(hint);
    return i;
}

}  // namespace

// The certificate wizard's four steps (the error banner, generating, both
// point-of-sale results, blocked, the compact stepper) and the invoicing
// check (running, ready, pending with hints, the vouchers without a sale,
// a failure).
void arcaSetupShots(Gallery& g) {
    g.setTheme(QStringLiteral("Claro"));
    SeededApp app(true, QSize(1366, 768));
    QDir(app.dir.path()).mkpath(QStringLiteral("Descargas"));
    system::overrideDownloadsFolder(app.dir.filePath(QStringLiteral("Descargas")));
    // Taken before the defaults are replaced below, so that the last lines can put them back.
    const invoicing::ArcaOptions saved = invoicing::ArcaOptions::defaults();
    invoicing::ArcaOptions base;
    base.stateFolder = app.dir.filePath(QStringLiteral("arca"));
    invoicing::ArcaOptions::setDefaults(base);
    system::SecretBox box(app.dir.filePath(QStringLiteral("secrets.key")));
    QWidget* window = app.window.get();

    // Where both open: Ajustes → Fiscal (ARCA), with the switch on.
    app.install({"settings", "arca_setup"});
    if (MainShell* shell = app.logIn()) {
        shell->selectModule(settings::ui::kSettingsModuleIndex);
        settings::ui::SettingsScreen* screen = nullptr;
        // The screen may not exist yet after the module is selected, so it is looked up again on
        // each try until it shows its sections.
        SeededApp::waitFor([&] {
            screen = app.window->findChild<settings::ui::SettingsScreen*>();
            return screen && screen->view() == settings::ui::SettingsScreen::View::sections;
        });
        if (screen && screen->selectSection(QStringLiteral("fiscal"))) {
            screen->form().electronicInvoicingOn = true;
            screen->form().taxId = QStringLiteral("20-12345678-6");
            // Writing to the form's fields tells nobody, so the change is announced by hand before
            // the picture.
            screen->formChanged();
            SeededApp::waitFor([] { return false; }, 150);
            g.save(window, QStringLiteral("arca_settings_fiscal"));
        } else {
            ++g.failures;
        }
    }

    // Step 1, its error banner and the generation under way.
    auto* w = wizardOver(window);
    g.save(w, QStringLiteral("arca_wizard_1_data"));
    // Seven digits in the middle instead of eight, ten in all where a CUIT has eleven, so
    // generate() stops at the error banner.
    w->findChild<QLineEdit*>(QStringLiteral("arcaWizardCuit"))->setText(QStringLiteral("20-1234567-6"));
    w->generate();
    fit(w);
    g.save(w, QStringLiteral("arca_wizard_1_error"));
    w->findChild<QLineEdit*>(QStringLiteral("arcaWizardCuit"))->setText(QStringLiteral("20-12345678-6"));
    w->generate();
    fit(w);
    // Saved before the wait below: once isGenerating() turns false this state is gone.
    g.save(w, QStringLiteral("arca_wizard_1_generating"));
    until([&] { return !w->isGenerating(); });
    fit(w);
    g.save(w, QStringLiteral("arca_wizard_2_upload"));

    // Step 3 before and after choosing the certificate.
    auto server = agencyFor(*w->keyPath(), app.dir.path(), &box);
    w->findChild<QPushButton*>(QStringLiteral("arcaWizardHaveCrt"))->click();
    fit(w);
    g.save(w, QStringLiteral("arca_wizard_3_no_certificate"));
    w->pickCertificateFile();
    fit(w);
    g.save(w, QStringLiteral("arca_wizard_3_certificate"));

    // Step 4: asking, not enabled, blocked, enabled.
    server->queueFault("FEParamGetPtosVenta", Fake::Fault::hang);
    w->findChild<QPushButton*>(QStringLiteral("arcaWizardVerifyContinue"))->click();
    fit(w);
    g.save(w, QStringLiteral("arca_wizard_4_verifying"));
    until([&] { return !w->isVerifying(); });
    // The agency lists 3 and 1 while the wizard asks for 2, which gives "not enabled". Next, 2 is
    // listed with its blocked flag set, and finally 1 and 2 are both open.
    server->setPointsOfSale(Fake::pointOfSale(3) + Fake::pointOfSale(1));
    w->verifyWizardPointOfSale();
    until([&] { return !w->isVerifying(); });
    fit(w);
    g.save(w, QStringLiteral("arca_wizard_4_not_enabled"));
    server->setPointsOfSale(Fake::pointOfSale(2, true));
    w->verifyWizardPointOfSale();
    until([&] { return !w->isVerifying(); });
    fit(w);
    g.save(w, QStringLiteral("arca_wizard_4_blocked"));
    server->setPointsOfSale(Fake::pointOfSale(1) + Fake::pointOfSale(2));
    w->verifyWizardPointOfSale();
    until([&] { return !w->isVerifying(); });
    fit(w);
    g.save(w, QStringLiteral("arca_wizard_4_ready"));
    w->close();

    // A small window: the steps stacked.
    window->resize(680, 760);
    g.wait(50);
    w = wizardOver(window);
    // Steps count from zero, so this shows the first one whichever step the wizard opened on.
    w->tapStep(0);
    fit(w);
    g.save(w, QStringLiteral("arca_wizard_compact"));
    w->close();
    // The check dialogs below are opened over the window at its full size again.
    window->resize(1366, 768);
    g.wait(50);

    // The check: running, ready, pending with hints, vouchers without a sale, a failure.
    data::BusinessProfile profile = app::defaultBusinessProfile();
    profile.businessName = QStringLiteral("Almacén y Despensa Don Pepe");
    profile.taxId = QStringLiteral("20-12345678-6");
    // The runner is set before the dialog opens, because opening it starts the check. With wait
    // false the picture is taken while the check is still loading.
    auto show = [&](const QString& name, std::function<QCoro::Task<ArcaCheckReport>(data::BusinessProfile)> run,
                    bool wait = true) {
        ArcaCheckDialog::setRunner(std::move(run));
        auto* d = ArcaCheckDialog::open(window, profile);
        if (wait) until([&] { return !d->isLoading(); });
        fit(d);
        g.save(d, name);
        d->close();
        g.wait(20);
    };
    show(QStringLiteral("arca_check_running"),
         [](data::BusinessProfile) -> QCoro::Task<ArcaCheckReport> {
             co_await QCoro::sleepFor(std::chrono::seconds(2));
             co_return ArcaCheckReport{};
         },
         false);
    // Slightly longer than the runner's 2 second sleep, so that the check left running behind the
    // closed dialog ends before the next runner takes its place.
    g.wait(2'100);
    ArcaCheckReport ready;
    ready.checks = {item("Certificado (.crt) y clave (.key)", ArcaCheckStatus::ok,
                         QStringLiteral("Los archivos están presentes en este equipo.")),
                    item("Autenticación con ARCA", ArcaCheckStatus::ok,
                         QStringLiteral("Certificado válido y WSFE delegado en Homologación.")),
                    item("Punto de venta 2 habilitado", ArcaCheckStatus::ok,
                         QStringLiteral("Habilitado y activo para Web Services en Homologación.")),
                    item("Numeración de comprobantes", ArcaCheckStatus::ok,
                         QStringLiteral("Próximo comprobante disponible: 00000042."))};
    // The coroutine reads the report from the lambda object, which must stay alive until
    // co_return; it never suspends before that.
    show(QStringLiteral("arca_check_ready"), [ready](data::BusinessProfile) -> QCoro::Task<ArcaCheckReport> {
        co_return ready;
    });
    // Point of sale 3 is asked for while the agency has 1 and 2. Only that failing row carries a
    // hint.
    ArcaCheckReport pending;
    pending.checks = {
        item("Certificado (.crt) y clave (.key)", ArcaCheckStatus::ok,
             QStringLiteral("Los archivos están presentes en este equipo.")),
        item("Autenticación con ARCA", ArcaCheckStatus::ok,
             QStringLiteral("Certificado válido y WSFE delegado en Homologación.")),
        item("Punto de venta 3 habilitado", ArcaCheckStatus::fail,
             QStringLiteral("El punto de venta 3 no está habilitado. En Homologación tenés: 00001, 00002."),
             QStringLiteral("Creá un punto de venta de Web Services en ARCA → \"Administración de puntos de venta y "
                            "domicilios\" → \"A/B/M de puntos de venta\" → Agregar → Sistema: Web Services. Si ya "
                            "tenés uno de la lista, cambiá el número en \"Pto. Venta\" de Ajustes → Fiscal.")),
        item("Numeración de comprobantes", ArcaCheckStatus::ok,
             QStringLiteral("Próximo comprobante disponible: 00000001."))};
    show(QStringLiteral("arca_check_pending"), [pending](data::BusinessProfile) -> QCoro::Task<ArcaCheckReport> {
        co_return pending;
    });
    ArcaCheckReport failed;
    failed.checks = {item("Certificado (.crt) y clave (.key)", ArcaCheckStatus::fail,
                          QStringLiteral("Faltan archivos: certificado .crt y clave .key."),
                          QStringLiteral("Cargalos en Ajustes → Fiscal → Certificados Digitales, o usá el Asistente "
                                         "1 Clic.")),
                     item("Autenticación con ARCA", ArcaCheckStatus::fail,
                          QStringLiteral("Los archivos de Certificado (.crt) o Clave (.key) no están configurados."),
                          QStringLiteral("Los archivos de Certificado (.crt) o Clave (.key) no están configurados."))};
    show(QStringLiteral("arca_check_auth_failed"), [failed](data::BusinessProfile) -> QCoro::Task<ArcaCheckReport> {
        co_return failed;
    });
    show(QStringLiteral("arca_check_error"), [](data::BusinessProfile) -> QCoro::Task<ArcaCheckReport> {
        throw AppError(QStringLiteral("No se pudo leer la carpeta de estado de ARCA."));
        // Never reached, but it makes the lambda a coroutine. Without it the error would be thrown
        // at the call itself instead of travelling through the task to whoever awaits it.
        co_return ArcaCheckReport{};
    });

    // A long report on a 1366x768 screen, painted over the window it opens
    // over: the body scrolls and the buttons stay on the screen.
    ArcaCheckReport longReport = pending;
    QStringList kept;
    // Six vouchers, 1231 to 1236. The number also ends the CAE, so 1231 gives 75123456781231, with
    // the usual 14 digits.
    for (int n = 1231; n <= 1236; ++n)
        kept << QStringLiteral("Factura B, punto de venta 2, número %1, CAE 7512345678%2, fecha 17/12/2026, total "
                               "$15800.50")
                    .arg(n)
                    .arg(n);
    longReport.checks.insert(
        longReport.checks.begin(),
        {item("Comprobantes autorizados sin venta guardada", ArcaCheckStatus::warning, kept.join(QLatin1Char('\n')),
              QStringLiteral("Registrá cada venta a mano con estos datos y después quitala de la lista.")),
         item("Pedidos a ARCA sin respuesta", ArcaCheckStatus::warning,
              QStringLiteral("Pedido sin respuesta: Factura B, punto de venta 2, total $980.00, pedido el 17/12/2026 "
                             "10:42; se consultará a ARCA."),
              QStringLiteral("Antes del próximo comprobante de ese tipo y punto de venta se le pregunta a ARCA qué "
                             "pasó con cada pedido. Si quedó autorizado y no es de esa venta, aparece en esta lista "
                             "como comprobante sin venta guardada."))});
    ArcaCheckDialog::setRunner([longReport](data::BusinessProfile) -> QCoro::Task<ArcaCheckReport> {
        co_return longReport;
    });
    if (auto* d = ArcaCheckDialog::open(window, profile)) {
        until([&] { return !d->isLoading(); });
        g.wait(60);
        g.settle();
        // Grabbing the window leaves out the dialog, which is a window of its own, so it is
        // painted on top afterwards.
        QPixmap shot = window->grab();
        {
            // The block ends the painter before the picture is saved; a pixmap should not be read
            // while a painter is still active on it.
            QPainter painter(&shot);
            // The difference between the two global origins is the dialog's position inside the
            // window's picture.
            painter.drawPixmap(d->mapToGlobal(QPoint()) - window->mapToGlobal(QPoint()), d->grab());
        }
        const QString path = g.out.filePath(QStringLiteral("arca_check_long_1366x768.png"));
        // This picture is composed here instead of going through g.save, so the path is printed
        // and a failure counted by hand.
        if (shot.save(path)) QTextStream(stdout) << path << '\n';
        else ++g.failures;
        d->close();
        g.wait(20);
    }

    // The real checks with vouchers without a sale, ARCA off.
    ArcaCheckDialog::setRunner({});
    // The journal is filled in directly, one line per voucher with its parts separated by " | ":
    // an invoice, and a credit note with a negative total that names its sale.
    prefs::Preferences::instance().setStringList(
        invoicing::kCaeRecoveryJournalKey,
        {QStringLiteral("17/12/2026 10:30 | Factura B (tipo 6), punto de venta 2, número 1234, CAE 75123456789012 | "
                        "total $15800.50 | disco lleno"),
         QStringLiteral("17/12/2026 11:05 | Nota de Crédito C (tipo 13), punto de venta 2, número 88, CAE "
                        "75123456789877, de la venta #311 | total $-2300.00 | base bloqueada")});
    profile.enableArcaBilling = false;
    auto* d = ArcaCheckDialog::open(window, profile);
    until([&] { return !d->isLoading(); });
    fit(d);
    g.save(d, QStringLiteral("arca_check_unsaved_vouchers"));
    d->findChild<QPushButton*>(QStringLiteral("arcaCheckVoucherRemove"))->click();
    // The confirmation is found as a child of the check dialog, and may appear only some time
    // after the click.
    SeededApp::waitFor([&] { return d->findChild<QDialog*>(QStringLiteral("arcaCheckRemoveDialog")) != nullptr; });
    if (auto* confirm = d->findChild<QDialog*>(QStringLiteral("arcaCheckRemoveDialog"))) {
        confirm->adjustSize();
        g.save(confirm, QStringLiteral("arca_check_remove_confirm"));
        // Only the picture is wanted, so the removal is not confirmed.
        confirm->reject();
    }
    d->close();
    g.wait(20);

    server.reset();
    app::ui::setFileDialogAnswerer({});
    // The current defaults still hold the address of the stopped server and a pointer to the local
    // box, so they must be replaced before this function returns.
    invoicing::ArcaOptions::setDefaults(saved);
    system::overrideDownloadsFolder(std::nullopt);
}

}  // namespace gallery
