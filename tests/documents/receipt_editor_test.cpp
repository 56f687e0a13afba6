// The receipt editor opened from the receipt dialog: the form drives the
// document and its preview, printing and sharing go through the print
// service, and only the latest preview build is ever shown.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPromise>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

#include "app/ui/snack_bar.h"
#include "document_fixtures.h"
#include "documents/receipt_document_pdf.h"
#include "documents/sale_document_service.h"
#include "documents/ui/receipt_editor_screen.h"
#include "documents/ui/receipt_preview_pane.h"
#include "support/await.h"
#include "support/snacks.h"

using namespace bk;
using namespace bk::documents;
using bk::documents::ui::ReceiptEditorScreen;
using bk::documents::ui::ReceiptPreviewPane;
using bk::test::readPdf;

namespace {

// Builds the document straight from the sale for the test that needs no receipt dialog, with the
// same title the dialog gives this sale.
ReceiptDocument sampleFor57() {
    return receiptDocumentFromSale(test::shopProfile(), test::internalSale(),
                                   {false, QStringLiteral("COMPROBANTE DE VENTA (X) #57"), 1210, 1000, 210, 0});
}

class ReceiptEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(1280, 800);
        window.show();
    }

    void TearDown() override {
        // Comes before the event loop runs again: a renderer set by a test captures that test's
        // local variables, which are gone by now, and the setting is static, so it would also
        // carry over to the next test.
        ReceiptPreviewPane::setRenderer({});
        // Dialogs still open would be found by the next test. deleteLater takes effect in the
        // event loop, which the short wait below runs.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QDialog*>(w)) w->deleteLater();
        QTest::qWait(1);
    }

    // Opens the receipt dialog of `sale` and presses its edit button.
    ReceiptEditorScreen* openFromDialog(const data::Sale& sale) {
        // The task ends when the dialog closes, so it is kept in the fixture for a test to await.
        showing.emplace(SaleDocumentService::showReceiptDialog(&window, test::shopProfile(), sale));
        QDialog* dialog = test::shownDialog("bkReceiptDialog");
        if (!dialog) return nullptr;
        auto* edit = dialog->findChild<QToolButton*>("bkReceiptEdit");
        // Each failed step returns null instead of failing here, so callers must check the pointer
        // before using it.
        if (!edit || edit->toolTip() != QStringLiteral("Editar comprobante antes de imprimir")) return nullptr;
        QTest::mouseClick(edit, Qt::LeftButton);
        return dynamic_cast<ReceiptEditorScreen*>(test::shownDialog("bkReceiptEditor"));
    }

    // True as soon as the build is over, even if it failed; a test that needs the picture must
    // also check for `shown`.
    static bool previewReady(ReceiptEditorScreen* editor) {
        return QTest::qWaitFor(
            [&] { return editor->previewPane()->state() != ReceiptPreviewPane::State::building; }, 10000);
    }

    // Finds a widget by object name and gives null if there is none. Renaming a widget in the
    // editor therefore breaks these tests.
    template <class T>
    static T* child(QWidget* parent, const char* name) {
        return parent->findChild<T*>(QString::fromLatin1(name));
    }

    QMainWindow window;
    // Keeps the PDFs that are printed or shared so they can be read back, and makes an output fail
    // when `failure` is set.
    test::RecordingPrints printer;
    std::optional<QCoro::Task<void>> showing;
};

}  // namespace

TEST_F(ReceiptEditorTest, EditButtonClosesTheDialogAndOpensTheEditorOnTheSale) {
    ReceiptEditorScreen* editor = openFromDialog(test::internalSale());
    ASSERT_NE(editor, nullptr);
    // Returns only if pressing edit really closed the receipt dialog.
    test::await(std::move(*showing));  // the receipt dialog has closed
    EXPECT_EQ(child<QLabel>(editor, "bkReceiptEditorTitle")->text(), "Editor de Comprobante");
    EXPECT_EQ(editor->document().title, "COMPROBANTE DE VENTA (X) #57");
    EXPECT_EQ(child<QLineEdit>(editor, "bkReceiptEditorClientName")->text(), "Consumidor Final");
    EXPECT_EQ(child<QComboBox>(editor, "bkReceiptEditorFormat")->currentText(), "Ticket Térmico (80mm)");
    QStringList items;
    // The list compares whole label texts, so quantity and amount must each be a label of their
    // own. The editor writes "2.0" where the printed pages write "2".
    for (QLabel* l : child<QWidget>(editor, "bkReceiptEditorItems")->findChildren<QLabel*>()) items << l->text();
    for (const char* text : {"Yerba Mate 1kg", "Cant: 2.0", "$1000.00", "Azúcar 1kg", "Cant: 1.0", "$210.00"})
        EXPECT_TRUE(items.contains(QString::fromUtf8(text))) << text;
    ASSERT_TRUE(previewReady(editor));
    EXPECT_EQ(editor->previewPane()->state(), ReceiptPreviewPane::State::shown);

    // Closing drops the editor; nothing comes back.
    QPointer<ReceiptEditorScreen> alive(editor);
    QTest::mouseClick(child<QToolButton>(editor, "bkReceiptEditorClose"), Qt::LeftButton);
    // QPointer turns null when the object is destroyed, so this tells a deleted editor from one
    // that is merely hidden.
    EXPECT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }));
    for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_FALSE(qobject_cast<QDialog*>(w) && w->isVisible());
}

TEST_F(ReceiptEditorTest, TypedTextsFollowTheDocumentAcrossFormats) {
    data::Sale sale = test::fiscalSale();
    ReceiptEditorScreen* editor = openFromDialog(sale);
    ASSERT_NE(editor, nullptr);
    auto* name = child<QLineEdit>(editor, "bkReceiptEditorClientName");
    auto* document = child<QLineEdit>(editor, "bkReceiptEditorClientDocument");
    auto* notes = child<QPlainTextEdit>(editor, "bkReceiptEditorNotes");
    name->clear();
    document->clear();
    // Spaces alone count as empty in the document, so the printed page gets no client line, though
    // the field keeps what was typed.
    QTest::keyClicks(name, "   ");
    QTest::keyClicks(document, "  ");
    EXPECT_TRUE(editor->document().clientName.isEmpty());
    EXPECT_TRUE(editor->document().clientDocument.isEmpty());
    ASSERT_TRUE(previewReady(editor));
    // Lays out the editor's document afresh, so the check reads real page text and not the preview
    // picture.
    QString text = readPdf(pdf::toPdf(receiptDocumentPage(editor->document()))).text;
    EXPECT_FALSE(text.contains(QStringLiteral("Cliente:"))) << text.toStdString();

    notes->setFocus();
    QTest::keyClicks(notes, "  Sin cambios  ");
    EXPECT_EQ(editor->document().policyNotes, "Sin cambios");

    auto* format = child<QComboBox>(editor, "bkReceiptEditorFormat");
    // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user, so
    // the signal is sent by hand.
    const auto choose = [&](const QString& entry) {
        const int index = format->findText(entry);
        format->setCurrentIndex(index);
        emit format->activated(index);
    };
    // Goes through two formats in a row to show that a change of format neither resets the fields
    // nor writes the trimmed text back into them.
    choose(QStringLiteral("Comprobante Digital"));
    EXPECT_EQ(editor->document().format, ExportFormat::digitalVoucher);
    choose(QStringLiteral("Ticket Térmico (58mm)"));
    EXPECT_EQ(editor->document().format, ExportFormat::thermal58);
    EXPECT_EQ(name->text(), "   ");
    EXPECT_EQ(notes->toPlainText(), "  Sin cambios  ");
    EXPECT_EQ(editor->document().policyNotes, "Sin cambios");
    ASSERT_TRUE(previewReady(editor));
    EXPECT_EQ(editor->previewPane()->state(), ReceiptPreviewPane::State::shown);
    // 58 mm at the pane's resolution: the drawn page has that width.
    const QImage shown = editor->previewPane()->image();
    // Pixels over pixels per metre give metres, times 1000 millimetres: 457 pixels at 7874 per
    // metre are 58.04 mm.
    EXPECT_NEAR(shown.width() * 1000.0 / shown.dotsPerMeterX(), 58, 1);
}

TEST_F(ReceiptEditorTest, PrintAndShareTheEditedDocument) {
    ReceiptEditorScreen* editor = openFromDialog(test::internalSale());
    ASSERT_NE(editor, nullptr);
    auto* format = child<QComboBox>(editor, "bkReceiptEditorFormat");
    const int a4 = format->findText(QStringLiteral("Factura Formal (A4)"));
    format->setCurrentIndex(a4);
    emit format->activated(a4);
    // The typed letters go after the name already in the field, giving "Consumidor Final SA".
    QTest::keyClicks(child<QLineEdit>(editor, "bkReceiptEditorClientName"), " SA");

    QTest::mouseClick(child<QPushButton>(editor, "bkReceiptEditorShare"), Qt::LeftButton);
    // The output is delivered later, from the event loop. Stopping here on a timeout also protects
    // the [0] below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return printer.shared.size() == 1; }));
    // The shared file is named after the receipt number, while the print job below goes by the
    // fixed name "Document".
    EXPECT_EQ(printer.shared[0].name, "comprobante_57.pdf");
    test::PdfPage page = readPdf(printer.shared[0].pdf);
    EXPECT_NEAR(page.size.width(), 595.28, 1);
    EXPECT_TRUE(page.text.contains(QStringLiteral("Consumidor Final SA")));

    QTest::mouseClick(child<QPushButton>(editor, "bkReceiptEditorPrint"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return printer.printed.size() == 1; }));
    EXPECT_EQ(printer.printed[0].name, "Document");
    EXPECT_NEAR(readPdf(printer.printed[0].pdf).size.height(), 841.89, 1);

    // A failed output says so in red; the editor stays.
    printer.failure = QStringLiteral("No se pudo guardar el PDF: disco lleno");
    QTest::mouseClick(child<QPushButton>(editor, "bkReceiptEditorShare"), Qt::LeftButton);
    // The message of the failure is shown word for word.
    EXPECT_TRUE(test::waitForSnack(QStringLiteral("No se pudo guardar el PDF: disco lleno"))) << test::lastSnack().toStdString();
    EXPECT_TRUE(editor->isVisible());
}

TEST_F(ReceiptEditorTest, OnlyTheLatestBuildIsShownAndAFailureSaysSo) {
    // One promise per requested build, in order of request, so the test decides when and in which
    // order they end.
    std::vector<std::shared_ptr<QPromise<QImage>>> builds;
    ReceiptPreviewPane::setRenderer([&](const ReceiptDocument&, qreal) {
        auto promise = std::make_shared<QPromise<QImage>>();
        // A promise has to be started before it reports a result and finishes.
        promise->start();
        builds.push_back(promise);
        return promise->future();
    });
    auto finish = [&](size_t i, QImage image) {
        builds[i]->addResult(image);
        builds[i]->finish();
    };
    // The different sizes tell which build is on show.
    QImage early(10, 10, QImage::Format_RGB32), late(20, 20, QImage::Format_RGB32);
    early.fill(Qt::red);
    late.fill(Qt::blue);

    auto* editor = new ReceiptEditorScreen(sampleFor57(), &window);
    editor->show();
    ReceiptPreviewPane* pane = editor->previewPane();
    ASSERT_EQ(builds.size(), 1u);
    // A single letter, because each change of the text asks for a build: a longer text would shift
    // the indexes used below.
    QTest::keyClicks(child<QLineEdit>(editor, "bkReceiptEditorClientName"), "A");
    ASSERT_EQ(builds.size(), 2u);
    EXPECT_EQ(pane->state(), ReceiptPreviewPane::State::building);

    finish(1, late);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->state() == ReceiptPreviewPane::State::shown; }));
    finish(0, early);  // the earlier build ends last
    // Gives the outdated result time to arrive; without the wait the checks would run before the
    // pane could wrongly take it.
    QTest::qWait(20);
    EXPECT_EQ(pane->shownGeneration(), pane->latestGeneration());
    EXPECT_EQ(pane->image().size(), QSize(20, 20));

    QTest::keyClicks(child<QLineEdit>(editor, "bkReceiptEditorClientName"), "B");
    // A null image is how a build reports failure.
    finish(2, QImage());
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->state() == ReceiptPreviewPane::State::failed; }));
    EXPECT_TRUE(child<QLabel>(editor, "bkReceiptPreviewError")->isVisible());
    EXPECT_EQ(child<QLabel>(editor, "bkReceiptPreviewError")->text(), "Error al previsualizar.");

    QTest::keyClicks(child<QLineEdit>(editor, "bkReceiptEditorClientName"), "C");
    // The error goes away as soon as a new build is asked for, before that build has ended.
    EXPECT_FALSE(child<QLabel>(editor, "bkReceiptPreviewError")->isVisible());
    // A failure is not final: the next good build is shown as usual.
    finish(3, late);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->state() == ReceiptPreviewPane::State::shown; }));
}
