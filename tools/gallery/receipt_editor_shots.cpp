// The receipt document pages in their four formats (a sale and a refund),
// the receipt editor on a wide and a compact window, and the print template
// editor over a seeded shop.

#include <QMainWindow>
#include <QProcess>
#include <QPlainTextEdit>

#include "gallery.h"

#include "documents/receipt_document.h"
#include "documents/receipt_document_pdf.h"
#include "documents/ui/print_template_editor.h"
#include "documents/ui/receipt_editor_screen.h"
#include "documents/ui/receipt_preview_pane.h"

namespace gallery {

namespace {

using namespace bk::documents;

// Draws the logo, writes it into the output folder and returns its path. The documents carry only
// that path, so the file has to stay in place while they are rendered.
QString jpegLogo(const QDir& out) {
    QImage logo(320, 200, QImage::Format_RGB32);
    logo.fill(QColor(0xFF, 0xF8, 0xE1));
    QPainter p(&logo);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0xE6, 0x51, 0x00));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(10, 10, 300, 180), 30, 30);
    // The pen was turned off so that the rectangle got no outline. Text is drawn with the pen, so
    // without this line the letters would not appear.
    p.setPen(Qt::white);
    QFont f(appFontFamily());
    f.setPixelSize(90);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRectF(0, 0, 320, 200), Qt::AlignCenter, QStringLiteral("LS"));
    // Painting has to end before the image is saved.
    p.end();
    const QString path = out.filePath(QStringLiteral("receipt_logo.jpg"));
    logo.save(path, "JPG", 90);
    return path;
}

ReceiptDocument sampleDocument(const QString& logo) {
    ReceiptDocument d;
    d.number = QStringLiteral("57");
    d.date = Instant::fromLocal(2025, 3, 5, 14, 7);
    d.title = QStringLiteral("COMPROBANTE DE VENTA (X) #57");
    d.businessName = QStringLiteral("La Serenísima Almacén de Barrio y Fiambrería");
    d.businessTaxId = QStringLiteral("30-71234567-9");
    d.businessAddress = QStringLiteral("Av. Rivadavia 12345, Ramos Mejía");
    d.businessPhone = QStringLiteral("11 4658-1234");
    d.logoPath = logo;
    d.clientName = QStringLiteral("Ferretería y Corralón El Tornillo Feliz SRL");
    d.clientDocument = QStringLiteral("30-70987654-3");
    const std::pair<const char*, double> items[] = {
        {"Yerba Mate Playadito 1 kg", 2},   {"Queso Cremoso Barraza por kg", 0.75},
        {"Aceite de Girasol Natura 1,5 L", 1}, {"Galletitas Criollitas pack x3", 3},
        {"Leche La Serenísima 1 L", 6},     {"Pan Francés por kg", 1.5},
        {"Dulce de Leche Repostero 400 g", 1}, {"Fideos Don Vicente Tallarines 500 g", 4},
        {"Café Cabrales Molido 250 g", 1},  {"Azúcar Ledesma 1 kg", 2},
    };
    double total = 0;
    for (const auto& [name, quantity] : items) {
        // The size is read before the line is pushed, so prices climb by 137.5 from 1137.5 on the
        // first line to 2375 on the tenth. The second line, 0.75 of 1275, comes to 956.25.
        const double price = 1000 + 137.5 * (d.lines.size() + 1);
        d.lines.push_back({QString::fromUtf8(name), quantity, price, 0, std::round(price * quantity * 100) / 100});
        total += d.lines.back().subtotal;
    }
    d.discountAmount = 500;
    d.total = total - 500;
    // Takes 21% VAT out of a total that includes it. The lines add up to 39506.25, less 500 is
    // 39006.25, and dividing by 1.21 gives a net of 32236.57.
    d.netAmount = std::round(d.total / 1.21 * 100) / 100;
    // Taken as the remainder and not computed from the rate, so net and VAT add up to the total
    // whatever the rounding did: 39006.25 - 32236.57 = 6769.68.
    d.vatAmount = d.total - d.netAmount;
    d.exemptAmount = 0;
    d.paymentMethod = QStringLiteral("Tarjeta Débito");
    d.policyNotes = QStringLiteral("Los cambios se realizan dentro de los 30 días con ticket original.");
    d.footerText = QStringLiteral("¡Gracias por su compra! Vuelva pronto.");
    // Only a starting value: saveFormats replaces it in its own copy, while the receipt editor
    // receives the document with this format.
    d.format = ExportFormat::thermal80;
    return d;
}

// Ends as soon as the pane is in a state other than building, so it tells that the work is over
// and not that it succeeded.
void waitPreview(bk::documents::ui::ReceiptPreviewPane* pane) {
    SeededApp::waitFor([&] { return pane->state() != bk::documents::ui::ReceiptPreviewPane::State::building; }, 10000);
}

// Each format as PDF, as PNG through pdftoppm (150 dpi; a roll also at
// 203 dpi) and drawn by the kit.
void saveFormats(Gallery& g, ReceiptDocument d, const QString& prefix) {
    const std::pair<ExportFormat, const char*> formats[] = {{ExportFormat::thermal58, "58mm"},
                                                            {ExportFormat::thermal80, "80mm"},
                                                            {ExportFormat::a4Invoice, "a4"},
                                                            {ExportFormat::digitalVoucher, "digital"}};
    for (const auto& [format, suffix] : formats) {
        // The document was passed by value, so switching its format here leaves the caller's one
        // as it was for the next use.
        d.format = format;
        const QString name = prefix + QLatin1Char('_') + QLatin1String(suffix);
        const bool roll = format == ExportFormat::thermal58 || format == ExportFormat::thermal80;
        // Has to come before the loop below, since pdftoppm reads the PDF saved under this name.
        saveDocument(g, receiptDocumentPage(d), name, roll);
        for (const int dpi : roll ? std::vector<int>{150, 203} : std::vector<int>{150}) {
            const QString target = g.out.filePath(name + QStringLiteral("_pdftoppm_%1").arg(dpi));
            // execute blocks until pdftoppm has ended. With -singlefile it writes just one page
            // and adds no page number, so the target gets only its extension, as in
            // receipt_doc_sale_58mm_pdftoppm_203.png.
            QProcess::execute(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-singlefile"),
                                                           QStringLiteral("-r"), QString::number(dpi),
                                                           g.out.filePath(name + QStringLiteral(".pdf")), target});
        }
    }
}

}  // namespace

void receiptEditorShots(Gallery& g) {
    g.setTheme(QStringLiteral("Claro"));
    const QString logo = jpegLogo(g.out);
    const ReceiptDocument sale = sampleDocument(logo);
    saveFormats(g, sale, QStringLiteral("receipt_doc_sale"));

    // Starts as a copy of the sale, so lines and amounts stay the same. With the client, the taxes
    // and the logo taken away, the pages also show the layout when those optional parts are
    // absent.
    ReceiptDocument refund = sale;
    refund.type = DocumentType::refund;
    refund.title = QStringLiteral("NOTA DE CRÉDITO NC-X #58");
    refund.clientName.clear();
    refund.clientDocument.clear();
    refund.showTaxes = false;
    refund.logoPath.reset();
    saveFormats(g, refund, QStringLiteral("receipt_doc_refund"));

    for (const auto& [size, name] : {std::pair{QSize(1366, 768), "receipt_editor_wide"},
                                     std::pair{QSize(680, 760), "receipt_editor_compact"}}) {
        QMainWindow window;
        window.resize(size);
        window.show();
        // The editor is a child of a window that lives for one pass of the loop, so it can't
        // outlast that pass. The window already has its size and is shown by then.
        auto* editor = new bk::documents::ui::ReceiptEditorScreen(sale, &window);
        editor->show();
        waitPreview(editor->previewPane());
        g.save(editor, QString::fromLatin1(name));
        editor->close();
        // Lets the events left by the close run while the window still exists.
        g.settle();
    }

    SeededApp app(true, QSize(1366, 768));
    // The template editor is built once the provider holds the shop's profile, not while it is
    // still loading.
    SeededApp::waitFor([&] {
        return app.scope->get<app::BusinessProfileProviders>().profile.value().hasData();
    });
    auto* editor = new bk::documents::ui::PrintTemplateEditor(*app.scope);
    editor->resize(1366, 768);
    editor->show();
    waitPreview(editor->previewPane());
    g.save(editor, QStringLiteral("print_template_editor"));
    // The format and the footer are both changed before the next wait, so the second picture shows
    // the two changes together.
    editor->findChild<QPushButton*>(QStringLiteral("bkTemplateFormatA4"))->click();
    editor->findChild<QPlainTextEdit*>(QStringLiteral("bkTemplateFooter"))
        ->setPlainText(QStringLiteral("¡Gracias por elegirnos!"));
    waitPreview(editor->previewPane());
    g.save(editor, QStringLiteral("print_template_editor_a4"));
    // The editor was created without a parent, so nothing else deletes it. It must go before app,
    // whose scope it was given, is destroyed at the end of the function.
    delete editor;
}

}  // namespace gallery
