// The print template editor opened from Ajustes → Impresión over a real
// store: its choices drive the sample preview and "Guardar Cambios" stores
// the six printing fields, which a later save of the settings keeps.

#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QPlainTextEdit>
#include <QPointer>

#include "document_fixtures.h"
#include "documents/receipt_document_pdf.h"
#include "documents/ui/print_template_editor.h"
#include "documents/ui/receipt_preview_pane.h"
#include "settings/settings_fixture.h"
#include "support/store_faults.h"

using namespace bk;
using namespace bk::documents;
using bk::documents::ui::PrintTemplateEditor;
using bk::documents::ui::ReceiptPreviewPane;
using bk::settings::ui::SwitchTile;

namespace {

// Drives the print template editor as a user would, from the button in the settings screen to the
// profile in the store. The fixture registers the editor, signs in an administrator and opens the
// page; the tests then change its controls and look at the results in three places: the document
// built from the current choices, the image in the preview pane and the stored profile. A profile
// that a test needs must be stored before openEditor. The editor destroys itself after a
// successful save or on going back, so its pointer must not be used after that.
class PrintTemplateTest : public test::SettingsFixture {
protected:
    void SetUp() override {
        SettingsFixture::SetUp();
        ui::installPrintTemplateEditor();
    }

    // Opens Ajustes → Impresión and the editor from its button.
    PrintTemplateEditor* openEditor() {
        screen = openSettings(admin());
        if (!screen) return nullptr;
        QWidget* printing = section(screen, QStringLiteral("impresion"));
        auto* button = in<QPushButton>(printing, QStringLiteral("bkSettingsTemplateEditor"));
        // A button that is missing, hidden or labelled differently gives null, which the tests
        // report through their ASSERT_NE on the editor.
        if (!button || !button->isVisible() || button->text() != QStringLiteral("Editor Avanzado de Plantillas"))
            return nullptr;
        QTest::mouseClick(button, Qt::LeftButton);
        PrintTemplateEditor* editor = nullptr;
        (void)QTest::qWaitFor([&] {
            // The widget is found by object name and then cast, so a widget of another class under
            // that name also counts as not found.
            editor = dynamic_cast<PrintTemplateEditor*>(screen->findChild<QWidget*>("bkPrintTemplateEditor"));
            return editor && editor->isVisible();
        });
        return editor;
    }

    // Renders the document straight from the editor's current choices and bypasses the preview
    // pane, so the text can be checked right after a click without waiting for the pane to redraw.
    static QString previewText(PrintTemplateEditor* editor) {
        return test::readPdf(pdf::toPdf(receiptDocumentPage(editor->buildTemplatePreviewDocument()))).text;
    }

    static bool previewShown(PrintTemplateEditor* editor) {
        return QTest::qWaitFor(
            [&] { return editor->previewPane()->state() == ReceiptPreviewPane::State::shown; }, 10000);
    }

    // setCurrentIndex alone does not emit `activated`, which Qt reserves for a choice made by the
    // user, so it is emitted by hand. A text that is not in the list gives index -1 and clears the
    // selection.
    static void choose(QComboBox* combo, const QString& text) {
        const int index = combo->findText(text);
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    }

    data::User admin() { return addUser("Ana", "ana@kiosco.com", "clave", "1234"); }
    QPushButton* saveButton() { return find<QPushButton>("bkSettingsSaveButton"); }

    // Null until openEditor has run.
    test::SettingsScreen* screen = nullptr;
};

}  // namespace

TEST_F(PrintTemplateTest, ChoicesDriveThePreviewAndSaveStoresTheSixFields) {
    data::BusinessProfile p = app::defaultBusinessProfile();
    p.businessName = QStringLiteral("Kiosco Sol");
    p.taxId = QString();  // present but empty: stays empty
    p.receiptFooter = QStringLiteral("Vuelva pronto");
    p.paperWidth = QStringLiteral("80mm");
    storeProfile(p);
    PrintTemplateEditor* editor = openEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->findChild<QLabel*>("bkPrintTemplateTitle")->text(), "Editor de Plantillas de Impresión");
    EXPECT_EQ(editor->findChild<QPlainTextEdit*>("bkTemplateFooter")->toPlainText(), "Vuelva pronto");
    ASSERT_TRUE(previewShown(editor));

    const ReceiptDocument sample = editor->buildTemplatePreviewDocument();
    EXPECT_EQ(sample.format, ExportFormat::thermal80);
    EXPECT_EQ(sample.businessName, "Kiosco Sol");
    EXPECT_TRUE(sample.businessTaxId.isEmpty());
    EXPECT_EQ(sample.businessAddress, "Calle Falsa 123");
    QString text = previewText(editor);
    // The sample adds up without the discount row: 1900.00 net plus 399.00 tax is 2299.00, so the
    // 100.00 is not taken off the total again.
    for (const char* part : {"KIOSCO SOL", "TICKET DE VENTA", "Neto Gravado: $1900.00", "Impuestos/IVA: $399.00",
                             "Descuentos: -$100.00", "TOTAL: $2299.00", "Atendió: Vendedor 1", "Vuelva pronto"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(part))) << part;
    EXPECT_FALSE(text.contains(QStringLiteral("CUIT/NIT")));

    // The two switches take the tax rows and the discount of 100 away.
    clickOn(editor->findChild<SwitchTile*>("bkTemplateShowTaxes"));
    clickOn(editor->findChild<SwitchTile*>("bkTemplateShowDiscounts"));
    text = previewText(editor);
    for (const char* part : {"Neto Gravado:", "Impuestos/IVA:", "-$100.00"})
        EXPECT_FALSE(text.contains(QString::fromUtf8(part))) << part;
    // The switches only hide rows; the total must not move when they are off.
    EXPECT_TRUE(text.contains(QStringLiteral("TOTAL: $2299.00")));

    // 58 mm, then A4: the width list goes away, the width chosen stays.
    auto* width = editor->findChild<QComboBox*>("bkTemplateWidth");
    choose(width, QStringLiteral("58mm (Impresora Pequeña)"));
    EXPECT_EQ(editor->buildTemplatePreviewDocument().format, ExportFormat::thermal58);
    clickOn(editor->findChild<QPushButton*>("bkTemplateFormatA4"));
    EXPECT_FALSE(width->isVisible());
    EXPECT_FALSE(editor->findChild<QLabel*>("bkTemplateWidthLabel")->isVisible());
    EXPECT_EQ(editor->buildTemplatePreviewDocument().format, ExportFormat::a4Invoice);
    ASSERT_TRUE(previewShown(editor));
    // Pixels divided by dots per metre give metres, and times 1000 millimetres: an image 1654
    // pixels wide at 7874 dots per metre is about 210 mm, the width of A4.
    EXPECT_NEAR(editor->previewPane()->image().width() * 1000.0 / editor->previewPane()->image().dotsPerMeterX(), 210,
                1);

    auto* footer = editor->findChild<QPlainTextEdit*>("bkTemplateFooter");
    footer->clear();
    footer->setFocus();
    QTest::keyClicks(footer, "  Gracias!  ");
    // The spaces typed around the text are trimmed already in the preview document, and the stored
    // footer below is the same trimmed text.
    EXPECT_EQ(editor->buildTemplatePreviewDocument().footerText, "Gracias!");

    // The QPointer turns null when the editor is destroyed, which lets the wait below detect that
    // the page has gone without touching a dead object.
    QPointer<PrintTemplateEditor> alive(editor);
    clickOn(editor->findChild<QPushButton*>("bkPrintTemplateSave"));
    EXPECT_TRUE(waitSnack("Plantilla guardada correctamente"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }));
    data::BusinessProfile stored = storedProfile();
    EXPECT_EQ(stored.defaultPrintFormat, "a4");
    // The width is stored even though A4 is the format, so the 58 mm choice is there when the user
    // goes back to the roll.
    EXPECT_EQ(stored.paperWidth, "58mm");
    EXPECT_EQ(stored.receiptFooter, std::optional<QString>(QStringLiteral("Gracias!")));
    // The policy box was left untouched, and it is stored as a present but empty text, not as a
    // missing value.
    EXPECT_EQ(stored.returnPolicyNotes, std::optional<QString>(QString()));
    EXPECT_FALSE(stored.receiptShowTaxes);
    EXPECT_FALSE(stored.receiptShowDiscounts);
    EXPECT_EQ(stored.businessName, "Kiosco Sol");

    // A later "Guardar Cambios" of the settings keeps the six fields.
    clickOn(saveButton());
    ASSERT_TRUE(waitSnack("¡Configuración guardada con éxito!"));
    stored = storedProfile();
    EXPECT_EQ(stored.defaultPrintFormat, "a4");
    EXPECT_EQ(stored.paperWidth, "58mm");
    EXPECT_EQ(stored.receiptFooter, std::optional<QString>(QStringLiteral("Gracias!")));
    EXPECT_FALSE(stored.receiptShowTaxes);
    EXPECT_FALSE(stored.receiptShowDiscounts);
}

TEST_F(PrintTemplateTest, AFailedSaveSaysWhyAndKeepsThePage) {
    PrintTemplateEditor* editor = openEditor();
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor->findChild<QPlainTextEdit*>("bkTemplatePolicy"), "Sin cambios");
    // The trigger makes the store refuse the save with a known message. It fires on INSERT and not
    // on a plain UPDATE, so the test depends on the profile being written with an INSERT. It is
    // created once the editor is open, so that it cannot disturb the opening.
    test::runStoreSql(db().path(), R"(CREATE TRIGGER no_profile BEFORE INSERT ON "BusinessProfile"
                                      BEGIN SELECT RAISE(ABORT, 'disco lleno'); END;)");
    clickOn(editor->findChild<QPushButton*>("bkPrintTemplateSave"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return snackText().contains(QStringLiteral("disco lleno")); }))
        << snackText().toStdString();
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->findChild<QPlainTextEdit*>("bkTemplatePolicy")->toPlainText(), "Sin cambios");
    // The store accepts writes again before the page is left, so a save wrongly made by going back
    // would succeed and be caught by the last check.
    test::runStoreSql(db().path(), R"(DROP TRIGGER no_profile;)");

    // Going back drops the changes.
    QPointer<PrintTemplateEditor> alive(editor);
    clickOn(editor->findChild<QToolButton*>("bkPrintTemplateBack"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }));
    EXPECT_FALSE(storedProfile().returnPolicyNotes.value_or(QString()).contains(QStringLiteral("Sin cambios")));
}
