// The readiness checks against the fake agency, their diagnosis, the
// authorised vouchers without a sale, and the "Verificar facturación" dialog.

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QSettings>
#include <QToolButton>

#include "app/ui/layout.h"
#include "app/ui/snack_bar.h"
#include "invoicing/arca_diagnostics.h"
#include "invoicing/arca_fixture.h"
#include "invoicing/arca_setup.h"
#include "invoicing/ui/arca_check_dialog.h"
#include "platform/core/errors.h"
#include "platform/prefs/preferences.h"
#include "support/snacks.h"

namespace bk::test {
namespace {

using invoicing::ui::ArcaCheckDialog;
using invoicing::ArcaCheckItem;
using invoicing::ArcaCheckReport;
using invoicing::ArcaCheckStatus;
using invoicing::ArcaDiagnostics;
using invoicing::ArcaOptions;
using invoicing::ArcaService;
using S = FakeArcaServer;
using Status = ArcaCheckStatus;

// One row of a report as a test expects it. A hint of nullopt means the item must carry no hint,
// which is not the same as an empty text.
struct Expected {
    QString title;
    Status status;
    QString detail;
    std::optional<QString> hint;
};

// Base of the tests below. It puts the fixture's options in as the process-wide defaults, because
// the dialogs and the ArcaDiagnostics built without arguments are given no options of their own.
// The profile starts with billing on and as Monotributo, which makes Factura C (type 11) the type
// whose numbering is asked.
class ReadinessChecks : public ArcaTest {
protected:
    void SetUp() override {
        ArcaTest::SetUp();
        // Kept before they are overwritten: the defaults are static and outlive the test, so
        // TearDown has to put them back or the next test would run with this one's set-up.
        saved = ArcaOptions::defaults();
        ArcaOptions::setDefaults(options());
        profile.enableArcaBilling = true;
        profile.vatCondition = QStringLiteral("Monotributo");
    }
    void TearDown() override {
        ArcaOptions::setDefaults(saved);
        ArcaTest::TearDown();
    }

    // The fixture's options, with the state folder swapped when a test has set stateFolder. While
    // that is empty, this gives the same folder as options(), so what a service built from
    // options() left on disk is what run() reads.
    ArcaOptions checkOptions() {
        ArcaOptions o = options();
        if (!stateFolder.isEmpty()) o.stateFolder = stateFolder;
        return o;
    }

    // Builds a new service for each run, so a report depends on what is on disk, in the
    // preferences, in the process state and at the fake agency, not on an object left from an
    // earlier call.
    ArcaCheckReport run(const data::BusinessProfile& p) {
        ArcaDiagnostics diagnostics{ArcaService(checkOptions())};
        return await(diagnostics.runArcaChecks(p));
    }

    // Compares by position, so the order of the items is part of what is checked. A wrong count
    // returns from here before indexing, but it ends this helper alone: the calling test goes on.
    static void expectItems(const ArcaCheckReport& report, const std::vector<Expected>& expected) {
        ASSERT_EQ(report.checks.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(report.checks[i].title, expected[i].title);
            EXPECT_EQ(report.checks[i].status, expected[i].status);
            EXPECT_EQ(report.checks[i].detail, expected[i].detail);
            EXPECT_EQ(report.checks[i].fixHint, expected[i].hint);
        }
    }

    // An authorised voucher the client keeps: its answer and the check after it were lost.
    void keepAnAuthorisedVoucher() {
        // Point of sale 3 has 41 as its last Factura B (type 6), so the request below takes number
        // 42. The agency authorises it and then closes the connection, which leaves the client
        // without the answer.
        server->setLastAuthorized(3, 6, 41);
        server->queueFault("FECAESolicitar", S::Fault::closeAfterProcessing);
        // Queued replies are used in order. This one answers the question asked before the
        // request, with the same 41 the agency would give; it is here so that the drop queued next
        // falls on the second question, the one that would have told the client that 42 exists.
        server->queueFault("FECompUltimoAutorizado", S::Fault::reply, 200,
                           S::wsfeReply("FECompUltimoAutorizado", "<CbteNro>41</CbteNro>"));
        server->queueFault("FECompUltimoAutorizado", S::Fault::drop);
        ArcaService arca(options());
        invoicing::CaeRequestOptions o;
        o.receiverVatCondition = QStringLiteral("Consumidor Final");
        EXPECT_FALSE(await(arca.requestCae("20333444", 96, 6, profile, 500, o)).success);
        // Drops what the process remembers, as a restart would, so the next request has to work
        // from what was saved on disk.
        ArcaService::forgetProcessState();
        // Another buyer and another amount, so the voucher found at the agency cannot be taken for
        // this sale. The request fails, and the earlier voucher is now listed as authorised
        // without a sale.
        EXPECT_FALSE(await(arca.requestCae("0", 99, 6, profile, 80, o)).success);
        ASSERT_EQ(arca.vouchersWithoutSale().size(), 1u);
        server->setLastAuthorized(3, 6, 42);
    }

    ArcaOptions saved;
    // Empty means the folder of options(). The table test sets a new one for each row.
    QString stateFolder;
};

// These constants are initialised in the order they are written, and kFilesOk and kAuthOk copy the
// titles, so the titles must stay above them.
const QString kFilesTitle = "Certificado (.crt) y clave (.key)";
const QString kAuthTitle = "Autenticación con ARCA";
const QString kNumbering = "Numeración de comprobantes";
const QString kRetry = "Reintentá en unos minutos. Si persiste, revisá la configuración en ARCA.";
const Expected kFilesOk{kFilesTitle, Status::ok, "Los archivos están presentes en este equipo.", std::nullopt};
// Names Homologación, so it fits the rows that leave isProduction unset; the production row writes
// out its own text.
const Expected kAuthOk{kAuthTitle, Status::ok, "Certificado válido y WSFE delegado en Homologación.", std::nullopt};

// Runs the checks over a table of set-ups. When the files are missing or authentication fails the
// report stops at two items; once authenticated it has four, and a failed point of sale does not
// keep the numbering from being asked.
TEST_F(ReadinessChecks, ReportItemsForEachSituation) {
    // Shared by the two rows where the point is not usable because the agency does not list it:
    // other points exist, or none do.
    const QString posHint =
        "Creá un punto de venta de Web Services en ARCA → \"Administración de puntos de venta y domicilios\" → "
        "\"A/B/M de puntos de venta\" → Agregar → Sistema: Web Services. Si ya tenés uno de la lista, cambiá el "
        "número en \"Pto. Venta\" de Ajustes → Fiscal.";
    // prepare receives a copy of the profile and runs after the fake agency has been replaced, so
    // the faults and points it sets reach the agency that this row will use.
    struct Case {
        const char* name;
        std::function<void(data::BusinessProfile&)> prepare;
        std::vector<Expected> items;
    };
    const std::vector<Case> cases = {
        {"arca off",
         [](auto& p) { p.enableArcaBilling = false; },
         {{"Facturación electrónica ARCA", Status::skipped,
           "Desactivada. Las ventas se registran como Comprobante X.", std::nullopt}}},
        {"no files",
         [](auto& p) {
             // One path is unset and the other is an empty text: both count as missing, and both
             // are named in the detail.
             p.certificatePath.reset();
             p.privateKeyPath = QString();
         },
         {{kFilesTitle, Status::fail, "Faltan archivos: certificado .crt y clave .key.",
           "Cargalos en Ajustes → Fiscal → Certificados Digitales, o usá el Asistente 1 Clic."},
          {kAuthTitle, Status::fail, "Los archivos de Certificado (.crt) o Clave (.key) no están configurados.",
           "Los archivos de Certificado (.crt) o Clave (.key) no están configurados."}}},
        {"key gone, authentication refused",
         [this](auto& p) {
             // A path with no file behind it. The report names the missing key in both items
             // rather than the refusal queued on the next line, so the files are looked at before
             // the agency's answer could matter.
             p.privateKeyPath = file("otra.key");
             server->queueFault("LoginCms", S::Fault::reply, 500, S::soapFault("ns1:cms.bad", "Firma inválida"));
         },
         {{kFilesTitle, Status::fail, "Faltan archivos: clave .key.",
           "Cargalos en Ajustes → Fiscal → Certificados Digitales, o usá el Asistente 1 Clic."},
          {kAuthTitle, Status::fail, "Los archivos de Certificado (.crt) o Clave (.key) no están configurados.",
           "Los archivos de Certificado (.crt) o Clave (.key) no están configurados."}}},
        {"point 3 not at the agency, the next number still asked",
         [this](auto&) {
             // The profile uses point 3 and the agency lists 1 and 2, which the detail shows
             // padded to five digits: 00001, 00002.
             server->setPointsOfSale(S::pointOfSale(1) + S::pointOfSale(2));
             // Last number 41 for type 11, so the next is 42, shown padded to eight digits as
             // 00000042. With nothing authorised yet, as in the following row, it is 00000001.
             server->setLastAuthorized(3, 11, 41);
         },
         {kFilesOk, kAuthOk,
          {"Punto de venta 3 habilitado", Status::fail,
           "El punto de venta 3 no está habilitado. En Homologación tenés: 00001, 00002.", posHint},
          {kNumbering, Status::ok, "Próximo comprobante disponible: 00000042.", std::nullopt}}},
        {"no points at all",
         [](auto&) {},
         {kFilesOk, kAuthOk,
          {"Punto de venta 3 habilitado", Status::fail,
           "En Homologación no hay ningún punto de venta de Web Services para este CUIT.", posHint},
          {kNumbering, Status::ok, "Próximo comprobante disponible: 00000001.", std::nullopt}}},
        {"blocked without a drop date",
         [this](auto&) { server->setPointsOfSale(S::pointOfSale(3, true)); },
         {kFilesOk, kAuthOk,
          {"Punto de venta 3 habilitado", Status::warning, "El punto de venta 3 está bloqueado en ARCA.",
           "Contactá a ARCA para conocer el motivo del bloqueo."},
          {kNumbering, Status::ok, "Próximo comprobante disponible: 00000001.", std::nullopt}}},
        {"blocked with a drop date, point of sale unset",
         [this](auto& p) {
             // With no point of sale set, point 1 is the one checked, as the expected title shows.
             // The agency therefore has to list 1 here, not 3.
             p.pointOfSale.reset();
             // The drop date goes into the hint just as the agency sends it, 20240131, without
             // being reformatted.
             server->setPointsOfSale(S::pointOfSale(1, true, "20240131"));
         },
         {kFilesOk, kAuthOk,
          {"Punto de venta 1 habilitado", Status::warning, "El punto de venta 1 está bloqueado en ARCA.",
           "Contactá a ARCA para conocer el motivo del bloqueo (fecha de baja: 20240131)."},
          {kNumbering, Status::ok, "Próximo comprobante disponible: 00000001.", std::nullopt}}},
        {"registered VAT payer, production: Factura B is numbered",
         [this](auto& p) {
             p.vatCondition = QStringLiteral("Responsable Inscripto");
             p.isProduction = true;
             server->setPointsOfSale(S::pointOfSale(3));
             // The two types are given different counts so that a wrong choice shows: type 6 leads
             // to 00000042, while asking for type 11 would give 00000008.
             server->setLastAuthorized(3, 6, 41);
             server->setLastAuthorized(3, 11, 7);
         },
         {kFilesOk,
          {kAuthTitle, Status::ok, "Certificado válido y WSFE delegado en Producción.", std::nullopt},
          {"Punto de venta 3 habilitado", Status::ok, "Habilitado y activo para Web Services en Producción.",
           std::nullopt},
          {kNumbering, Status::ok, "Próximo comprobante disponible: 00000042.", std::nullopt}}},
        {"the agency fails both queries",
         [this](auto&) {
             // An HTTP failure: its code becomes the ARCA code in the detail and the hint is to
             // try again. As the list of points did not arrive, the title is the general one,
             // without a point number.
             server->queueFault("FEParamGetPtosVenta", S::Fault::reply, 503, "no");
             // Here the HTTP answer is a good 200 and the error is inside the reply, so the
             // agency's own code and text are shown, with a hint about the point and the voucher
             // type. It is asked even though the query before it failed.
             server->queueFault("FECompUltimoAutorizado", S::Fault::reply, 200,
                                S::wsfeError("FECompUltimoAutorizado", 10015, "Punto de venta inexistente"));
         },
         {kFilesOk, kAuthOk,
          {"Puntos de venta habilitados", Status::fail, "Código ARCA 503: ARCA no responde momentáneamente. Reintentá en unos minutos.", kRetry},
          {kNumbering, Status::fail, "Código ARCA 10015: Punto de venta inexistente",
           "Verificá el punto de venta y el tipo de comprobante en ARCA."}}},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new agency each time, and a client that holds no ticket of the last one.
        server = std::make_unique<FakeArcaServer>(certificate.toStdString());
        ArcaService::forgetProcessState();
        // Forgetting the process state does not touch the disk, so each row also gets its own
        // folder, from arca-1 onwards. Without it, a ticket saved by one row could be found by the
        // next.
        stateFolder = file(QStringLiteral("arca-%1").arg(++round));
        // A copy, so that what one row changes does not carry over into the rows after it.
        data::BusinessProfile p = profile;
        c.prepare(p);
        const auto report = run(p);
        expectItems(report, c.items);
    }
    // The numbering asked the invoice type the business issues.
    EXPECT_EQ(S::tag(server->lastRequest("FECompUltimoAutorizado"), "CbteTipo"), "11");
}

// A ticket lost in a cut shows in the check as at the counter: the hour it
// was asked, and the hour fiscal invoices come back.
TEST_F(ReadinessChecks, ATicketLostInACutIsSaidWithTheHourInvoicingComesBack) {
    // stateFolder is empty in this test, so this is the folder that run() will read below. The
    // lost ticket has to be recorded there for the check to know of it.
    loseATicketInACut(checkOptions().stateFolder);
    const ArcaCheckReport report = run(profile);
    const auto auth = std::find_if(report.checks.begin(), report.checks.end(),
                                   [](const ArcaCheckItem& i) { return i.title == kAuthTitle; });
    // Stops the test before the iterator is used if no item has that title.
    ASSERT_NE(auth, report.checks.end());
    EXPECT_EQ(auth->status, Status::fail);
    // The expected text is built from the fixture's clock, not from the computer's, so the hours
    // in it match whatever time the test is run.
    EXPECT_EQ(auth->detail, lostTicketText(clock.now()));
}

// Checks the text that the dialog copies, and which statuses count as ready, on reports built by
// hand, without asking the agency.
TEST_F(ReadinessChecks, TheDiagnosisText) {
    ArcaCheckReport report;
    const auto ok = [](const QString& t) { return ArcaCheckItem{t, Status::ok, "bien", std::nullopt, {}}; };
    report.checks = {ok("Uno"), ok("Dos"),
                     ArcaCheckItem{"Tres", Status::warning, "bloqueado", QString("Llamá a ARCA."), {}}, ok("Cuatro")};
    // A warning alone is enough for the report not to be ready, though the other three items are
    // ok.
    EXPECT_FALSE(report.isReady());
    EXPECT_EQ(invoicing::formatArcaDiagnosis(report),
              "Diagnóstico de facturación ARCA\n"
              "[OK] Uno: bien\n"
              "[OK] Dos: bien\n"
              "[AVISO] Tres: bloqueado\n"
              "  Cómo solucionarlo: Llamá a ARCA.\n"
              "[OK] Cuatro: bien\n"
              "Estado: hay pasos pendientes.\n");
    // A detail of two lines keeps one item together: "x\ny" puts x after the title and y on its
    // own line, indented by two blanks like the hint.
    report.checks = {ArcaCheckItem{"A", Status::skipped, "no", std::nullopt, {}},
                     ArcaCheckItem{"B", Status::fail, "x\ny", QString("h"), {}}};
    EXPECT_EQ(invoicing::formatArcaDiagnosis(report),
              "Diagnóstico de facturación ARCA\n[SALTADO] A: no\n[FALTA] B: x\n  y\n  Cómo solucionarlo: h\n"
              "Estado: hay pasos pendientes.\n");
    // Leaves just the skipped item. Skipped does not count as pending, so the same report is now
    // ready.
    report.checks.pop_back();
    EXPECT_TRUE(report.isReady());
    EXPECT_TRUE(invoicing::formatArcaDiagnosis(report).endsWith("\nEstado: listo para facturar.\n"));
}

// The check compares the profile on screen with the stored one, since invoicing uses the stored
// one: a report that passes on values not yet saved would promise what the next invoice cannot do.
TEST_F(ReadinessChecks, ValuesInvoicingWouldNotFindAreNamedAsUnsaved) {
    data::BusinessProfile stored = profile;
    stored.pointOfSale = std::nullopt;
    // What saving normalises is the same set-up: blanks, none and 1.
    data::BusinessProfile same = stored;
    same.taxId = QStringLiteral(" 20-11111111-2 ");
    same.pointOfSale = 1;
    // The business name differs and still nothing is reported: it is not among the values this
    // check compares.
    same.businessName = QStringLiteral("Otro nombre");
    EXPECT_EQ(invoicing::unsavedSetupCheck(same, stored), std::nullopt);

    // One change per row with the label it must be reported under. The last row changes two
    // values, which are named in one item, separated by a comma.
    const std::vector<std::pair<std::function<void(data::BusinessProfile&)>, QString>> cases = {
        {[](auto& p) { p.enableArcaBilling = false; }, "Facturación Electrónica ARCA"},
        {[](auto& p) { p.taxId = std::nullopt; }, "CUIT"},
        {[](auto& p) { p.vatCondition = QStringLiteral("Exento"); }, "Condición IVA"},
        {[](auto& p) { p.pointOfSale = 2; }, "Pto. Venta"},
        {[](auto& p) { p.isProduction = true; }, "Entorno de Producción"},
        {[](auto& p) { p.certificatePath = QStringLiteral("/otro.crt"); }, "Certificado (.crt)"},
        {[](auto& p) {
             // The two ways of having no path, an empty text and nullopt, both differ from a
             // stored path and are both named.
             p.certificatePath = QString();
             p.privateKeyPath = std::nullopt;
         },
         "Certificado (.crt), Clave Privada (.key)"},
    };
    for (const auto& [change, named] : cases) {
        SCOPED_TRACE(named.toStdString());
        // Starts from the stored profile each time, so the changes do not add up and the detail
        // names just this row's fields.
        data::BusinessProfile checked = stored;
        change(checked);
        const auto item = invoicing::unsavedSetupCheck(checked, stored);
        ASSERT_TRUE(item.has_value());
        EXPECT_EQ(item->title, "Configuración sin guardar");
        EXPECT_EQ(item->status, Status::fail);
        EXPECT_EQ(item->detail, "Se verificó lo que está en pantalla, pero para facturar se usa lo guardado. Sin "
                                "guardar: " + named + ".");
    }
}

// Vouchers come from two places: those the service keeps after a lost answer, and the recovery
// journal in the preferences. They are joined in one item, and removing them in the dialog must
// clear both places.
TEST_F(ReadinessChecks, AuthorisedVouchersWithoutASaleOpenTheReportUntilRemoved) {
    // With billing off the report is a single skipped item, so whatever else appears comes from
    // the vouchers, and the agency's points need no setting up.
    profile.enableArcaBilling = false;
    EXPECT_EQ(run(profile).checks.size(), 1u);  // none: no such item

    keepAnAuthorisedVoucher();
    // A journal entry is one line of text with its parts divided by bars. The report reorders it:
    // the date moves behind the CAE, "(tipo 11)" is left out, and so is the last part, "disco
    // lleno".
    prefs::Preferences::instance().setStringList(
        invoicing::kCaeRecoveryJournalKey,
        {"17/12/2026 10:30 | Factura C (tipo 11), punto de venta 3, número 7, CAE 75123456789012 | total $1500.50 | "
         "disco lleno"});
    // The fake agency gave this voucher its CAE and date, so they are read back here to build the
    // expected text.
    const auto kept = ArcaService(options()).vouchersWithoutSale().front();
    auto report = run(profile);
    // The vouchers come first, followed by the skipped item for billing.
    ASSERT_EQ(report.checks.size(), 2u);
    const ArcaCheckItem& item = report.checks.front();
    EXPECT_EQ(item.title, "Comprobantes autorizados sin venta guardada");
    EXPECT_EQ(item.status, Status::warning);
    EXPECT_EQ(item.fixHint, "Registrá cada venta a mano con estos datos y después quitala de la lista.");
    // The journal's entry comes before the voucher kept by the service. The journal has the hour
    // in its date and the kept voucher has the day alone; the amount 500 is written as $500.00.
    EXPECT_EQ(item.detail,
              "Factura C, punto de venta 3, número 7, CAE 75123456789012, fecha 17/12/2026 10:30, total "
              "$1500.50\n"
              "Factura B, punto de venta 3, número 42, CAE " +
                  kept.cae + ", fecha " + kept.date.toString("dd/MM/yyyy") + ", total $500.00");
    // Billing being off does not hide the vouchers: they still have to be entered as sales.
    EXPECT_FALSE(report.isReady());
    EXPECT_TRUE(invoicing::formatArcaDiagnosis(report).contains(
        "[AVISO] Comprobantes autorizados sin venta guardada: Factura C, punto de venta 3, número 7"));

    // The dialog removes one at a time, after asking.
    QWidget parent;
    parent.resize(1280, 800);
    parent.show();
    // A QPointer, because the dialog is deleted after closing and the pointer then becomes null
    // instead of dangling.
    QPointer<ArcaCheckDialog> dialog = ArcaCheckDialog::open(&parent, profile);
    // Waiting this way keeps the event loop turning, which the run and its network replies need in
    // order to finish.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->isLoading(); }, 20'000));
    auto removes = dialog->findChildren<QPushButton*>("arcaCheckVoucherRemove");
    ASSERT_EQ(removes.size(), 2);
    // The buttons follow the order of the detail, so the first one belongs to the journal's entry,
    // as the emptied journal below confirms.
    QTest::mouseClick(removes[0], Qt::LeftButton);
    QDialog* confirm = nullptr;
    // The assignment inside the condition is intended: it keeps the confirmation once it is found,
    // and a null result goes on waiting.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (confirm = dialog->findChild<QDialog*>("arcaCheckRemoveDialog")); }));
    EXPECT_EQ(confirm->findChild<QLabel*>("arcaCheckRemoveText")->text(),
              "¿Ya registraste este comprobante? Se quitará de la lista.");
    QTest::mouseClick(confirm->findChild<QPushButton*>("arcaCheckRemoveConfirm"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->findChildren<QPushButton*>("arcaCheckVoucherRemove").size() == 1; }));
    EXPECT_EQ(prefs::Preferences::instance().getStringList(invoicing::kCaeRecoveryJournalKey), QStringList());
    // Looked up again instead of using removes[1], since the list of buttons changed when the
    // first voucher was removed.
    QTest::mouseClick(dialog->findChild<QPushButton*>("arcaCheckVoucherRemove"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return (confirm = dialog->findChild<QDialog*>("arcaCheckRemoveDialog")); }));
    QTest::mouseClick(confirm->findChild<QPushButton*>("arcaCheckRemoveConfirm"), Qt::LeftButton);
    // Waits on the report and not on the buttons: with the last voucher gone, the whole item must
    // leave it and just the skipped one remains.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->report()->checks.size() == 1; }));
    EXPECT_TRUE(ArcaService(options()).vouchersWithoutSale().empty());
    EXPECT_EQ(dialog->findChild<QLabel*>("arcaCheckVerdictText")->text(), "Todo listo para facturar en ARCA.");
    dialog->close();
    // A run outside the dialog finds nothing either, so the vouchers were removed from where they
    // are stored and not merely from the screen.
    EXPECT_EQ(run(profile).checks.size(), 1u);
}

// A request cut short with the agency late (the program closed during
// "Procesando…"): until ARCA is asked again, the check names it and is not
// ready; once the retried sale took its voucher, it is ready again.
TEST_F(ReadinessChecks, AnUnansweredRequestKeepsTheCheckPendingUntilItIsSettled) {
    // The point exists and is active, so the unanswered request is the one thing that can keep
    // this report from being ready.
    server->setPointsOfSale(S::pointOfSale(3));
    server->setLastAuthorized(3, 6, 41);
    // The agency authorises number 42 but holds back the answer. The two replies queued next serve
    // as in keepAnAuthorisedVoucher: 41 before the request, then a cut when the client asks what
    // became of it.
    server->queueFault("FECAESolicitar", S::Fault::holdAfterProcessing);
    server->queueFault("FECompUltimoAutorizado", S::Fault::reply, 200,
                       S::wsfeReply("FECompUltimoAutorizado", "<CbteNro>41</CbteNro>"));
    server->queueFault("FECompUltimoAutorizado", S::Fault::drop);
    invoicing::CaeRequestOptions o;
    o.receiverVatCondition = QStringLiteral("Consumidor Final");
    // Taken before the request is sent, because the report names the minute at which it was asked.
    const Instant asked = clock.now();
    EXPECT_FALSE(await(ArcaService(options()).requestCae("20333444", 96, 6, profile, 1500.5, o)).success);
    // Lets the held answer go once the client has already given up, so it comes too late to settle
    // the request.
    server->releaseHeld();
    ArcaService::forgetProcessState();  // the restart

    const QString line = "Pedido sin respuesta: Factura B, punto de venta 3, total $1500.50, pedido el " +
                         asked.toLocal().toString("dd/MM/yyyy HH:mm") + "; se consultará a ARCA.";
    QWidget parent;
    parent.resize(1280, 800);
    parent.show();
    QPointer<ArcaCheckDialog> dialog = ArcaCheckDialog::open(&parent, profile);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->isLoading(); }, 20'000));
    // Reads the labels anew at each call, so the same helper serves before and after the dialog is
    // filled again.
    auto texts = [&] {
        QStringList out;
        for (auto* l : dialog->findChildren<QLabel*>()) out << l->text();
        return out;
    };
    EXPECT_EQ(dialog->findChild<QLabel*>("arcaCheckVerdictText")->text(),
              "Hay pasos pendientes antes de poder facturar.");
    EXPECT_TRUE(texts().contains("Pedidos a ARCA sin respuesta"));
    EXPECT_TRUE(texts().contains(line)) << texts().join('\n').toStdString();
    EXPECT_TRUE(texts().filter("Todo listo").isEmpty());
    // Every other check passes: the request alone keeps it from being ready.
    const auto items = dialog->findChildren<QWidget*>("arcaCheckItem");
    // The request comes first, followed by the usual four: files, authentication, point of sale
    // and numbering. The count is asserted because the items are indexed below.
    ASSERT_EQ(items.size(), 5);
    EXPECT_EQ(items[0]->property("status").toString(), "AVISO");
    for (int i = 1; i < 5; ++i) EXPECT_EQ(items[i]->property("status").toString(), "OK") << i;
    // The copied text carries the same line as the screen, under the word for a warning.
    QTest::mouseClick(dialog->findChild<QToolButton*>("arcaCheckCopy"), Qt::LeftButton);
    EXPECT_TRUE(QGuiApplication::clipboard()->text().contains("[AVISO] Pedidos a ARCA sin respuesta: " + line + "\n"));

    // The sale rung again asks ARCA first and takes the voucher it had authorised.
    ArcaService arca(options());
    // Same buyer, type and amount as the lost request, so the voucher found at the agency is taken
    // for this sale: the number is 42, and no 43 is asked for.
    const auto r = await(arca.requestCae("20333444", 96, 6, profile, 1500.5, o));
    ASSERT_TRUE(r.success) << r.errorMessage.toStdString();
    EXPECT_EQ(r.voucherNumber, 42);
    // Tells the service that the sale holding this voucher is saved. It comes before the retry
    // below, whose report must no longer have anything pending.
    arca.voucherStored(r);
    QTest::mouseClick(dialog->findChild<QPushButton*>("arcaCheckRetry"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->isLoading(); }, 20'000));
    EXPECT_EQ(dialog->findChild<QLabel*>("arcaCheckVerdictText")->text(), "Todo listo para facturar en ARCA.");
    EXPECT_FALSE(texts().contains("Pedidos a ARCA sin respuesta"));
    EXPECT_EQ(dialog->findChildren<QWidget*>("arcaCheckItem").size(), 4);
    dialog->close();
}

// On a 1366x768 screen a long report scrolls inside the dialog, which keeps
// its buttons within the screen.
TEST_F(ReadinessChecks, ALongReportScrollsWithinA1366x768Screen) {
    ArcaCheckReport report;
    const QString hint = "Creá un punto de venta de Web Services en ARCA → \"Administración de puntos de venta y "
                         "domicilios\" → \"A/B/M de puntos de venta\" → Agregar → Sistema: Web Services.";
    QStringList vouchers;
    // Eight vouchers in one detail give an item of eight or more lines, which makes the report
    // taller than the dialog may be. The last digit of each CAE is the voucher's own number.
    for (int n = 1; n <= 8; ++n)
        vouchers << QString("Factura B, punto de venta 3, número %1, CAE 7512345678901%2, fecha 17/12/2026, total "
                            "$1500.50")
                        .arg(n)
                        .arg(n % 10);
    // Six items, five of them with a hint; the authentication item has none. The count of hint
    // labels further down relies on this.
    report.checks = {
        ArcaCheckItem{invoicing::kUnsavedVouchersTitle, Status::warning, vouchers.join('\n'),
                      QString("Registrá cada venta a mano con estos datos y después quitala de la lista."), {}},
        ArcaCheckItem{invoicing::kUnansweredRequestsTitle, Status::warning,
                      "Pedido sin respuesta: Factura B, punto de venta 3, total $980.00, pedido el 17/12/2026 "
                      "10:30; se consultará a ARCA.",
                      QString("Antes del próximo comprobante se le pregunta a ARCA."), {}},
        ArcaCheckItem{kFilesTitle, Status::fail, "Faltan archivos: certificado .crt y clave .key.",
                      QString("Cargalos en Ajustes → Fiscal → Certificados Digitales, o usá el Asistente 1 Clic."), {}},
        ArcaCheckItem{kAuthTitle, Status::ok, "Certificado válido y WSFE delegado en Homologación.", std::nullopt, {}},
        ArcaCheckItem{"Punto de venta 3 habilitado", Status::fail,
                      "El punto de venta 3 no está habilitado. En Homologación tenés: 00001, 00002.", hint, {}},
        ArcaCheckItem{kNumbering, Status::fail, "Código ARCA 10015: Punto de venta inexistente",
                      QString("Verificá el punto de venta y el tipo de comprobante en ARCA."), {}},
    };
    // Replaces the real run, so the length of the report does not depend on the agency. The lambda
    // is a coroutine that reads its captured report through the stored closure, so the runner has
    // to stay in place until the dialog has finished loading; it is taken out after that wait.
    ArcaCheckDialog::setRunner([report](data::BusinessProfile) -> QCoro::Task<ArcaCheckReport> { co_return report; });
    QWidget screen;
    screen.setGeometry(0, 0, 1366, 768);
    screen.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
    QPointer<ArcaCheckDialog> dialog = ArcaCheckDialog::open(&screen, profile);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->isLoading(); }, 20'000));
    ArcaCheckDialog::setRunner({});
    // Sizes and positions are settled once the window is really on screen, and the events
    // processed next let pending layout changes take effect before anything is measured.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    QApplication::processEvents();

    EXPECT_EQ(dialog->width(), app::responsiveDialogWidth(&screen, 620));
    // The upper bound is what makes the body scroll: without it the dialog would grow with the
    // report.
    EXPECT_LE(dialog->height(), app::scaledPanelHeight(&screen, 0.9));
    // Nothing of the frame is squeezed below what its layout needs.
    EXPECT_GE(dialog->height(), dialog->layout()->minimumSize().height());
    // frameGeometry is in global coordinates and includes the window's frame, so the screen widget
    // is mapped to global ones before comparing.
    const QRect onScreen(screen.mapToGlobal(QPoint()), screen.size());
    EXPECT_TRUE(onScreen.contains(dialog->frameGeometry())) << dialog->frameGeometry().y() << "+"
                                                            << dialog->frameGeometry().height();
    // These must be reachable without scrolling. Being visible is not enough, as a button can be
    // visible to Qt and still lie partly outside, so its whole rectangle is checked in the
    // dialog's coordinates.
    for (const char* name : {"arcaCheckDone", "arcaCheckRetry", "arcaCheckPortal"}) {
        auto* button = dialog->findChild<QPushButton*>(name);
        ASSERT_NE(button, nullptr) << name;
        EXPECT_TRUE(button->isVisible()) << name;
        EXPECT_TRUE(dialog->rect().contains(QRect(button->mapTo(dialog.data(), QPoint()), button->size()))) << name;
    }
    // The rest is reached by scrolling the body.
    auto* body = dialog->findChild<QScrollArea*>("arcaCheckBody");
    ASSERT_NE(body, nullptr);
    // A maximum above 0 means the content is taller than the space that shows it.
    EXPECT_GT(body->verticalScrollBar()->maximum(), 0);
    EXPECT_GT(body->height(), dialog->height() / 2);  // the room goes to the report
    const auto hints = dialog->findChildren<QLabel*>("arcaCheckItemHint");
    ASSERT_EQ(hints.size(), 5);
    // The last hint is the lowest one, so if it can be brought wholly into view, the end of the
    // report can be reached.
    body->ensureWidgetVisible(hints.back());
    QApplication::processEvents();
    EXPECT_TRUE(body->viewport()->rect().contains(
        QRect(hints.back()->mapTo(body->viewport(), QPoint()), hints.back()->size())));
    dialog->close();
}

// A record of requests that does not parse may hold authorised vouchers
// without a sale: it is set aside as it was, never written over, and listed.
TEST_F(ReadinessChecks, AnUnreadableRecordOfRequestsIsSetAsideAndListed) {
    const QString folder = options().stateFolder;
    const QString pending = folder + "/pending_vouchers.json";
    // The damaged file is written before any service has run here, so the folder may not exist
    // yet.
    ASSERT_TRUE(QDir().mkpath(folder));
    // Two ways of being unreadable: text cut off in the middle, and valid JSON that is an object
    // where a list is expected.
    const QByteArray damaged[] = {"[{\"key\":\"20111111112|homolo", "{\"no\": \"una lista\"}"};
    for (const QByteArray& bytes : damaged) {
        {
            // The inner block closes the file, and so writes it out, before the service reads it.
            // Opening for writing also empties the record left by the first round.
            QFile f(pending);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }
        ArcaService::forgetProcessState();  // read at the next start
        ArcaService arca(options());
        // A damaged record does not stop invoicing: the request goes through and a new record is
        // begun.
        const auto r = await(arca.requestCae("0", 99, 11, profile, 100));
        ASSERT_TRUE(r.success) << r.errorMessage.toStdString();
        // Settles the voucher just issued, so the new record ends up as an empty list and adds
        // nothing of its own to the report.
        arca.voucherStored(r);
    }
    // The second damaged file gets a number in its name instead of replacing the first, so both
    // remain byte for byte.
    for (const auto& [name, bytes] : {std::pair{QString(".damaged"), damaged[0]}, {QString(".damaged-2"), damaged[1]}}) {
        QFile f(pending + name);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), bytes);
    }
    QFile record(pending);
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    EXPECT_EQ(record.readAll(), "[]");

    // Leaves the skipped item as the only other one, so no checks against the agency mix with the
    // warning about the records.
    profile.enableArcaBilling = false;
    const auto report = run(profile);
    ASSERT_EQ(report.checks.size(), 2u);
    EXPECT_EQ(report.checks[0].title, "Registros de facturación dañados");
    EXPECT_EQ(report.checks[0].status, Status::warning);
    // Full paths, one to a line in the order they were set aside, so that they can be found on the
    // computer.
    EXPECT_EQ(report.checks[0].detail, "No se podían leer y se apartaron sin cambios:\n" + pending + ".damaged\n" +
                                           pending + ".damaged-2");
    EXPECT_FALSE(report.isReady());
}

// Opens the dialog three times: with billing off, with a pending step, and with a run that throws.
// In between it waits for the closed dialog to be deleted, so the lookups and the waits belong to
// the new one.
TEST_F(ReadinessChecks, TheDialogsStates) {
    QWidget parent;
    parent.resize(1280, 800);
    parent.show();
    // ARCA off: ready, and the diagnosis is copied.
    data::BusinessProfile off = profile;
    off.enableArcaBilling = false;
    QPointer<ArcaCheckDialog> dialog = ArcaCheckDialog::open(&parent, off);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->isLoading(); }, 20'000));
    auto* copy = dialog->findChild<QToolButton*>("arcaCheckCopy");
    EXPECT_TRUE(copy->isVisible());
    EXPECT_EQ(copy->toolTip(), "Copiar diagnóstico");
    EXPECT_EQ(dialog->findChild<QLabel*>("arcaCheckVerdictText")->text(), "Todo listo para facturar en ARCA.");
    QTest::mouseClick(copy, Qt::LeftButton);
    // A skipped check counts as ready, both in the copied text and in the verdict on screen.
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              "Diagnóstico de facturación ARCA\n[SALTADO] Facturación electrónica ARCA: Desactivada. Las ventas se "
              "registran como Comprobante X.\nEstado: listo para facturar.\n");
    EXPECT_EQ(test::lastSnack(), "Diagnóstico copiado al portapapeles.");
    dialog->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }));

    // Pending steps with their hints; "Reintentar" only while nothing runs.
    server->setPointsOfSale(S::pointOfSale(3, true));
    dialog = ArcaCheckDialog::open(&parent, profile);
    // Checked before the event loop has turned, so the run cannot have ended: the dialog must
    // already be loading when open returns.
    EXPECT_TRUE(dialog->isLoading());
    EXPECT_FALSE(dialog->findChild<QPushButton*>("arcaCheckRetry")->isEnabled());
    EXPECT_FALSE(dialog->findChild<QToolButton*>("arcaCheckCopy")->isVisible());
    EXPECT_EQ(dialog->findChild<QLabel*>("arcaCheckLoading")->text(), "Consultando el estado en ARCA...");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->isLoading(); }, 20'000));
    EXPECT_TRUE(dialog->findChild<QPushButton*>("arcaCheckRetry")->isEnabled());
    EXPECT_EQ(dialog->findChild<QLabel*>("arcaCheckVerdictText")->text(),
              "Hay pasos pendientes antes de poder facturar.");
    EXPECT_EQ(dialog->findChildren<QWidget*>("arcaCheckItem").size(), 4);
    const auto hints = dialog->findChildren<QLabel*>("arcaCheckItemHint");
    ASSERT_EQ(hints.size(), 1);
    EXPECT_EQ(hints[0]->text(), "Contactá a ARCA para conocer el motivo del bloqueo.");

    dialog->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }));

    // An unexpected failure of the run, then a run again that clears it.
    ArcaCheckDialog::setRunner([](data::BusinessProfile) -> QCoro::Task<ArcaCheckReport> {
        throw AppError(QStringLiteral("Exception: el disco no responde"));
        // Not reached, but it is what makes the lambda a coroutine. The exception is then kept in
        // the task and appears when the dialog awaits it, as in a real run, instead of leaving the
        // call itself.
        co_return ArcaCheckReport{};
    });
    dialog = ArcaCheckDialog::open(&parent, profile);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->isLoading(); }, 20'000));
    // Back to the real run, so that the retry below asks the fake agency and can succeed.
    ArcaCheckDialog::setRunner({});
    EXPECT_EQ(dialog->findChild<QLabel*>("arcaCheckErrorTitle")->text(), "No se pudo consultar ARCA.");
    // The "Exception: " in front of the message is removed before it is shown.
    EXPECT_EQ(dialog->findChild<QLabel*>("arcaCheckErrorText")->text(), "el disco no responde");
    EXPECT_FALSE(dialog->findChild<QToolButton*>("arcaCheckCopy")->isVisible());
    QTest::mouseClick(dialog->findChild<QPushButton*>("arcaCheckRetry"), Qt::LeftButton);
    // The old error goes at the click itself, not when the new run ends.
    EXPECT_EQ(dialog->errorText(), std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->isLoading(); }, 20'000));
    EXPECT_TRUE(dialog->report().has_value());
    dialog->close();
}

TEST_F(ReadinessChecks, ClosingTheDialogDuringARunShowsNothing) {
    QWidget parent;
    parent.resize(1280, 800);
    parent.show();
    // The request gets no answer, which keeps the run open while the dialog is closed.
    server->queueFault("FEParamGetPtosVenta", S::Fault::hang);
    QPointer<ArcaCheckDialog> dialog = ArcaCheckDialog::open(&parent, profile);
    // Makes sure the run is under way at the agency: closing any earlier would test a run that had
    // not got this far.
    EXPECT_TRUE(QTest::qWaitFor([&] { return server->count("FEParamGetPtosVenta") >= 1; }, 20'000));
    QTest::mouseClick(dialog->findChild<QToolButton*>("arcaCheckClose"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }));
    // Past the request's time-out, the run ends without a trace.
    EXPECT_TRUE(QTest::qWaitFor([&] { return server->count("FECompUltimoAutorizado") >= 1; }, 20'000));
    // Leaves time for a late message or dialog to show up, since the two checks below are about
    // things that must not appear.
    QTest::qWait(300);
    EXPECT_TRUE(test::shownSnacks().isEmpty()) << test::lastSnack().toStdString();
    EXPECT_TRUE(parent.findChildren<QDialog*>().isEmpty());
}

// The path to openssl comes from a system-wide settings file, is placed in the defaults and is
// used by a diagnosis built without options. The wrapper's log proves that this program did the
// signing.
TEST_F(ReadinessChecks, TheInstalledOpensslSignsTheLoginTicket) {
    // A wrapper that notes each run, then runs the real one.
    const QString log = file("runs.log");
    const QString wrapper = file("openssl-instalado");
    QFile f(wrapper);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Notes the first two arguments and then hands them all to the real openssl, which takes the
    // place of the shell, so its output and exit code reach the caller unchanged.
    f.write(("#!/bin/sh\necho \"$1 $2\" >> '" + log + "'\nexec openssl \"$@\"\n").toUtf8());
    // Closed before it is run, so the whole script is on disk.
    f.close();
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Moves the system scope into the test's own folder, so the computer's real settings are
    // neither read nor written. Below it, the file is looked for by organisation and application
    // name, hence the folder and .conf made next.
    QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, file("etc"));
    QDir().mkpath(file("etc/BrencaKorvat"));
    {
        // The block ends the QSettings object, which writes the value to disk before it is read
        // back.
        QSettings s(file("etc/BrencaKorvat/BrencaKorvat.conf"), QSettings::IniFormat);
        s.setValue("openssl_path", wrapper);
    }
    // Changes the process-wide defaults; TearDown restores those saved in SetUp.
    invoicing::useInstalledOpenssl();
    ASSERT_EQ(ArcaOptions::defaults().opensslPath, wrapper);
    server->setPointsOfSale(S::pointOfSale(3));
    // Built without options on purpose, unlike in run(), so that it takes the defaults just
    // changed.
    ArcaDiagnostics diagnostics;
    const auto report = await(diagnostics.runArcaChecks(profile));
    ASSERT_EQ(report.checks.size(), 4u);
    // The second item is the authentication, which needs a signed ticket.
    EXPECT_EQ(report.checks[1].status, Status::ok);
    QFile runs(log);
    ASSERT_TRUE(runs.open(QIODevice::ReadOnly));
    // A single line: the ticket was signed once and served for the points of sale and the
    // numbering as well.
    EXPECT_EQ(runs.readAll(), "cms -sign\n");
}

}  // namespace
}  // namespace bk::test
