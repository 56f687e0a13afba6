// The help desk: the guide list that takes the user to a module's tour, the
// guide-mode switch, the diagnostic, and the assistant chat with and
// without a Gemini key (a fake service on 127.0.0.1).

#include <QAction>
#include <QClipboard>
#include <QElapsedTimer>
#include <QTabWidget>

#include "app/sync_status.h"
#include "app/ui/screen_guides.h"
#include "settings/ui/help_desk_screen.h"
#include "settings/ui/sections.h"
#include "settings/settings_fixture.h"
#include "support/fake_gemini_server.h"

using namespace bk;
using namespace bk::test;
using settings::ui::HelpDeskScreen;

namespace {

// Tests store preferences and keys first and then call openHelpDesk(), which logs a user in and
// fills shell.
class HelpDesk : public SettingsFixture {
protected:
    void SetUp() override {
        SettingsFixture::SetUp();
        settings::ui::installHelpDesk();
    }
    void TearDown() override {
        // The status source is shared by the whole process, so a provider set by one test would
        // otherwise still answer in the next.
        app::SyncStatusSource::instance().provider = nullptr;
        SettingsFixture::TearDown();
    }

    // Loads the profile, changes the key and saves it, so the other fields keep their values. The
    // key is stored as given, outer spaces included.
    void setKey(const QString& key) {
        app::BusinessProfileRepository repo(db(), system::SecretBox::instance());
        data::BusinessProfile p = repo.businessProfileOrDefault();
        p.geminiApiKey = key;
        repo.saveBusinessProfile(p);
    }

    // Returns null as soon as a step fails, because the ASSERT macros cannot be used in a function
    // that returns a value. Callers must check the result before using it or shell.
    HelpDeskScreen* openHelpDesk() {
        const data::User user = addUser("Ana", "ana@kiosco.com", "clave", "1234");
        openApp();
        if (!waitPage(LoginScreen::Page::form)) return nullptr;
        shell = loginAs(user);
        if (!shell) return nullptr;
        shell->selectModule(settings::ui::kHelpDeskModuleIndex);
        auto* screen = root->findChild<HelpDeskScreen*>();
        if (screen) QTest::qWait(20);
        return screen;
    }

    // back() needs at least one message; the greeting provides it from the start.
    QStringList suggestionsOfLast(HelpDeskScreen* screen) { return screen->messages().back().suggestions; }

    // The start buttons are on the third tab. The short wait lets the event loop show that tab
    // before the click, and the button is named after the module key, as in helpDeskStart_ajustes.
    void start(HelpDeskScreen* screen, const QString& key) {
        screen->tabs()->setCurrentIndex(2);
        QTest::qWait(1);
        click(QStringLiteral("helpDeskStart_") + key);
    }

    MainShell* shell = nullptr;
};

TEST_F(HelpDesk, TheSwitchShowsTheStoredGuideMode) {
    prefs().setBool("guide_mode_enabled", false);
    HelpDeskScreen* screen = openHelpDesk();
    ASSERT_NE(screen, nullptr);
    // A second screen, looked at before the event loop has run again, so its starting value can
    // still be seen. It has no parent and is deleted by hand.
    auto* early = new HelpDeskScreen(*scope);
    EXPECT_TRUE(early->guideMode());  // on until the stored value is read
    ASSERT_TRUE(QTest::qWaitFor([&] { return !early->guideMode(); }));
    delete early;
    auto* tile = screen->findChild<settings::ui::SwitchTile*>("helpDeskGuideMode");
    ASSERT_NE(tile, nullptr);
    EXPECT_FALSE(tile->isOn());
    screen->tabs()->setCurrentIndex(2);
    QTest::qWait(1);
    QTest::mouseClick(tile->toggle(), Qt::LeftButton);
    // The default given here is false, so true can only be a value stored by the click.
    EXPECT_TRUE(prefs().getBool("guide_mode_enabled", false));
}

TEST_F(HelpDesk, StartTakesTheUserToTheModuleTour) {
    HelpDeskScreen* screen = openHelpDesk();
    ASSERT_NE(screen, nullptr);
    start(screen, "ajustes");
    // The module changes first and its tour opens later, so each is waited for separately.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shell->currentModule() == settings::ui::kSettingsModuleIndex; }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return app::ui::activeGuideTour() != nullptr; }, 10000));
    EXPECT_EQ(app::ui::activeGuideTour()->currentAnchor(), settings::ui::kAnchorSettingsTabs);
    // The request left for the module has been taken back, and the guide already counts as seen
    // although the tour is still open.
    EXPECT_FALSE(prefs().contains("guide_pending_module"));
    EXPECT_TRUE(prefs().getBool("guide_seen_ajustes", false));
}

TEST_F(HelpDesk, StartOnTheHelpDeskOrAModuleNotBuilt) {
    HelpDeskScreen* screen = openHelpDesk();
    ASSERT_NE(screen, nullptr);
    // Its own tour starts here, over what is on screen.
    start(screen, "ayuda");
    // No waiting here: this tour needs no change of module and is open as soon as the click
    // returns.
    ASSERT_NE(app::ui::activeGuideTour(), nullptr);
    EXPECT_EQ(app::ui::activeGuideTour()->anchors(), QStringList{settings::ui::kGuideHelpGuidesHeader});
    EXPECT_EQ(shell->currentModule(), settings::ui::kHelpDeskModuleIndex);
    EXPECT_FALSE(prefs().contains("guide_pending_module"));
    // Closed before the next start, so that the first tour is not still active when the second
    // guide is asked for.
    app::ui::activeGuideTour()->finish();
    QTest::qWait(1);

    // "Envíos" is not in this build: no key would ever be taken back.
    start(screen, "envios");
    EXPECT_TRUE(waitSnack("Esta pantalla todavía no tiene pasos de la guía cargados."));
    EXPECT_FALSE(prefs().contains("guide_pending_module"));
    EXPECT_EQ(shell->currentModule(), settings::ui::kHelpDeskModuleIndex);
}

TEST_F(HelpDesk, RepeatAndCopyDiagnostic) {
    prefs().setBool("guide_seen_pos", true);
    HelpDeskScreen* screen = openHelpDesk();
    ASSERT_NE(screen, nullptr);
    screen->tabs()->setCurrentIndex(2);
    QTest::qWait(1);
    click("helpDeskRepeat");
    EXPECT_TRUE(waitSnack("Listo: las guías volverán a mostrarse al entrar a cada módulo."));
    // The flag is removed, not stored as false.
    EXPECT_FALSE(prefs().contains("guide_seen_pos"));

    click("helpDeskDiagnosticHeader");
    click("helpDeskCopyDiagnostic");
    EXPECT_TRUE(waitSnack("Diagnóstico copiado al portapapeles."));
    // With no provider set, the sync counts as up to date and there is no error line. The second
    // text below gains one because its status carries an error.
    EXPECT_EQ(QApplication::clipboard()->text(),
              "Mini-diagnóstico Brenca Korvat\nVersión: v1.0.9\nSincronización: Sincronizado\nARCA: desactivada");

    app::SyncStatusSource::instance().provider = [] {
        app::SyncStatus s;
        s.phase = app::SyncPhase::offline;
        s.lastError = "Sin red";
        return s;
    };
    // Called directly, it reads the status again and replaces the text on the clipboard, with no
    // second click on the button.
    screen->buildDiagnostic();
    EXPECT_EQ(QApplication::clipboard()->text().split('\n'),
              QStringList({"Mini-diagnóstico Brenca Korvat", "Versión: v1.0.9", "Sincronización: Sin conexión",
                           "Último error sync: Sin red", "ARCA: desactivada"}));
}

// The rows depend only on the two values passed in, so this test needs neither a database nor the
// app.
TEST(Diagnostic, RowsFollowTheProfileAndTheSync) {
    using settings::ui::ProfileRead;
    auto value = [](const std::vector<std::pair<QString, QString>>& rows, const QString& label) {
        for (const auto& [l, v] : rows)
            if (l == label) return v;
        // A marker for a row that is missing, which an empty string would not tell from a row with
        // an empty value. Both returns have to be QString, since the return type is deduced from
        // them.
        return QStringLiteral("(sin fila)");
    };
    ProfileRead read;
    read.state = ProfileRead::State::loaded;
    read.profile.enableArcaBilling = true;
    // Only spaces, which the row below reports as not configured.
    read.profile.builderUrl = "   ";
    read.profile.wooStoreUrl = "https://tienda.com";
    auto rows = settings::ui::diagnosticRows(read, {});
    EXPECT_EQ(value(rows, "Punto de venta ARCA"), "PV 1");
    EXPECT_EQ(value(rows, "Facturación ARCA"), "Activada · Homologación");
    EXPECT_EQ(value(rows, "Tienda web (Builder)"), "Sin configurar");
    EXPECT_EQ(value(rows, "WooCommerce"), "Configurado (sync apagado)");
    // Without a last sync time the row is left out altogether, not shown empty.
    EXPECT_EQ(value(rows, "Última sincronización"), "(sin fila)");

    read.profile.pointOfSale = 4;
    read.profile.isProduction = true;
    read.profile.builderUrl = " https://api.zavuvi.com ";
    read.profile.wooEnableSync = true;
    app::SyncStatus sync;
    sync.pendingCount = 3;
    // The half second is there to be dropped: 18:05:09.500 is shown as 18:05:09, cut and not
    // rounded up.
    sync.lastSync = Instant::fromDateTime(QDateTime(QDate(2025, 3, 14), QTime(18, 5, 9, 500)));
    rows = settings::ui::diagnosticRows(read, sync);
    EXPECT_EQ(value(rows, "Punto de venta ARCA"), "PV 4");
    EXPECT_EQ(value(rows, "Facturación ARCA"), "Activada · Producción");
    // The address is shown as stored, spaces included, even though a blank one is judged without
    // them.
    EXPECT_EQ(value(rows, "Tienda web (Builder)"), "API:  https://api.zavuvi.com ");
    EXPECT_EQ(value(rows, "WooCommerce"), "Sincronización activa");
    EXPECT_EQ(value(rows, "Sincronización"), "3 pendientes");
    EXPECT_EQ(value(rows, "Última sincronización"), "2025-03-14 18:05:09");

    read.state = ProfileRead::State::loading;
    // The profile still holds the values set above, but while it is loading or has failed the
    // state decides what the row says.
    EXPECT_EQ(value(settings::ui::diagnosticRows(read, sync), "WooCommerce"), "Consultando…");
    read.state = ProfileRead::State::failed;
    EXPECT_EQ(value(settings::ui::diagnosticRows(read, sync), "Punto de venta ARCA"), "No disponible");
    EXPECT_TRUE(settings::ui::diagnosticText(read, sync).endsWith("ARCA: desactivada"));
}

TEST_F(HelpDesk, TheAssistantAnswersFromTopicsTheModelOrTheFallback) {
    // Started before the screen opens, so that any request would be counted. The check at the end
    // expects none.
    FakeGeminiServer gemini;
    HelpDeskScreen* screen = openHelpDesk();
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(screen->messages().size(), 1u);  // the greeting
    EXPECT_EQ(screen->messages().front().suggestions.size(), 4);

    // A known topic answers at once, without the service.
    auto* input = find<QLineEdit>("helpDeskInput");
    input->setText("¿Cómo cerrar la caja?");
    QTest::keyClick(input, Qt::Key_Return);
    EXPECT_TRUE(input->text().isEmpty());
    // Three messages: the greeting, the question and its answer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->messages().size() == 3; }));
    EXPECT_TRUE(screen->messages().back().text.startsWith("### 🪙 ¿Cómo cerrar la Caja Diaria?"));

    // No key: the fallback after a short wait, with its suggestions.
    QElapsedTimer clock;
    clock.start();
    // This word scores too low for any topic, so it goes past them. The outer spaces are gone from
    // the message shown.
    screen->answerHelpQuestion("  producto  ");
    EXPECT_TRUE(screen->isBusy());
    EXPECT_EQ(screen->messages().back().text, "producto");
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->messages().size() == 5; }));
    // Only a lower limit is checked, since a busy machine can take longer.
    EXPECT_GE(clock.elapsed(), 340);
    EXPECT_FALSE(screen->isBusy());
    EXPECT_EQ(screen->messages().back().text, settings::fallbackAnswer("producto"));
    EXPECT_EQ(suggestionsOfLast(screen), settings::fallbackSuggestions());
    EXPECT_EQ(gemini.requests(), 0);
}

TEST_F(HelpDesk, WithAKeyTheModelAnswersWhatTheTopicsDoNot) {
    FakeGeminiServer gemini;
    // The spaces are stored with the key, and the header checked below shows that they are removed
    // before it is sent.
    setKey("  clave-gemini  ");
    HelpDeskScreen* screen = openHelpDesk();
    ASSERT_NE(screen, nullptr);
    struct Case {
        FakeGeminiServer::Mode mode;
        int status;
        QString answer;  // empty: the fallback
        bool chips;
    };
    // Both failures show the same fallback text, but not the same chips. For a 403,
    // askHelpAssistant returns the fallback itself and the screen shows it like any answer. A
    // dropped connection or an unreadable reply raises instead, and the screen then adds the
    // suggestions.
    const Case cases[] = {
        {FakeGeminiServer::Mode::ok, 200, "Respuesta del modelo", false},
        {FakeGeminiServer::Mode::status, 403, {}, false},
        {FakeGeminiServer::Mode::drop, 200, {}, true},
        {FakeGeminiServer::Mode::notJson, 200, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        gemini.reply(c.mode, c.status);
        // The conversation grows with every case, so the count is relative: one message for the
        // question and one for the answer.
        const size_t before = screen->messages().size();
        // Normalising leaves nothing of this question, so no topic can answer it and the model is
        // asked.
        screen->answerHelpQuestion("¿Cómo?");
        ASSERT_TRUE(QTest::qWaitFor([&] { return screen->messages().size() == before + 2; }, 10000));
        EXPECT_EQ(screen->messages().back().text, c.answer.isEmpty() ? settings::fallbackAnswer("¿Cómo?") : c.answer);
        EXPECT_EQ(suggestionsOfLast(screen).isEmpty(), !c.chips);
        EXPECT_EQ(gemini.lastKeyHeader(), "clave-gemini");
    }
}

TEST_F(HelpDesk, AiSectionTestsTheTypedKeyAndStoresItOnlyOnSave) {
    FakeGeminiServer gemini;
    setKey("vieja");
    SettingsScreen* screen = openSettings(addUser("Bea", "bea@kiosco.com", "clave", "5678"));
    ASSERT_NE(screen, nullptr);
    QWidget* page = section(screen, "ia");
    ASSERT_NE(page, nullptr);
    auto* key = in<QLineEdit>(page, "bkSettingsAiKey");
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->text(), "vieja");
    EXPECT_EQ(key->echoMode(), QLineEdit::Password);

    // The field's help icon explains where the key comes from.
    auto* help = key->findChild<QAction*>("bkSettingsAiHelp");
    ASSERT_NE(help, nullptr);
    QToolButton* helpButton = nullptr;
    // Qt shows an action inside a line edit as a tool button of its own, so the button to click is
    // found through its default action.
    for (auto* b : key->findChildren<QToolButton*>())
        if (b->defaultAction() == help) helpButton = b;
    ASSERT_NE(helpButton, nullptr);
    clickOn(helpButton);
    QDialog* howTo = waitDialog("bkAiHowToDialog");
    ASSERT_NE(howTo, nullptr);
    EXPECT_TRUE(in<QLabel>(howTo, "bkAiHowToText")->text().contains("Google AI Studio"));
    clickOn(in<QPushButton>(howTo, "bkAiHowToOk"));
    // The order matters: once the dialog can no longer be found, howTo may have been deleted and
    // must not be touched. It is only asked for its visibility while the dialog still exists.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !find<QDialog>("bkAiHowToDialog") || !howTo->isVisible(); }));

    key->clear();
    // keyClicks adds to what is in the field, hence the clear() before it. A key of spaces counts
    // as none, and no request is sent.
    QTest::keyClicks(key, "   ");
    clickOn(in<QPushButton>(page, "bkSettingsAiTest"));
    EXPECT_TRUE(waitSnack("Por favor, ingresa una API Key de Gemini para probar."));
    EXPECT_EQ(gemini.requests(), 0);

    key->clear();
    QTest::keyClicks(key, " nueva ");
    gemini.reply(FakeGeminiServer::Mode::ok);
    clickOn(in<QPushButton>(page, "bkSettingsAiTest"));
    EXPECT_TRUE(waitSnack("✅ ¡Conexión con Gemini AI validada con éxito!"));
    // The key under test is the one typed, trimmed, and not the stored "vieja".
    EXPECT_EQ(gemini.lastKeyHeader(), "nueva");
    gemini.reply(FakeGeminiServer::Mode::status, 403);
    clickOn(in<QPushButton>(page, "bkSettingsAiTest"));
    EXPECT_TRUE(waitSnack("❌ Error al validar API Key (Código 403)"));

    app::BusinessProfileRepository repo(db(), system::SecretBox::instance());
    // Neither test of the key has stored it. The value is read through a separate repository, not
    // from the screen's own copy.
    EXPECT_EQ(repo.businessProfileOrDefault().geminiApiKey, "vieja");
    QTest::mouseClick(find<QPushButton>("bkSettingsSaveButton"), Qt::LeftButton);
    // Read again until it changes, as the save may finish after the click returns. The typed "
    // nueva " is stored without its spaces.
    ASSERT_TRUE(QTest::qWaitFor([&] { return repo.businessProfileOrDefault().geminiApiKey == "nueva"; }));
}

}  // namespace
