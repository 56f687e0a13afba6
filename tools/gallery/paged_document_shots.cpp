/*
 * Writes paged documents and a slow export to the gallery's output folder. A long sale is built in
 * memory, turned into a PDF and pictured page by page; label sheets are read back from their own
 * PDF bytes, so the pictures show what the file holds. Only then is a SeededApp logged in, and a
 * catalogue export started, pictured midway and cancelled. Failures are counted in g.failures; a
 * failed label sheet is passed over, but a missing shell or progress dialog ends the function, as
 * the later steps need it.
 */
#include "gallery.h"

#include <poppler/qt6/poppler-qt6.h>

#include <QPointer>
#include <QProgressDialog>
#include <QTest>

#include "sales/sale_amounts.h"
#include "inventory/catalogue_pdf.h"
#include "inventory/product_labels.h"
#include "inventory/ui/catalogue_dialog.h"

namespace gallery {

namespace {

// A short write counts as a failure as well, since write may return fewer bytes than given, or -1.
// The caller gets no result back; it shows only in g.failures.
void writeFile(Gallery& g, const QString& name, const QByteArray& bytes) {
    QFile file(g.out.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) ++g.failures;
}

// Treats a null picture as a failed one, so callers may hand over a renderer's result without
// testing it.
void savePicture(Gallery& g, const QImage& picture, const QString& name) {
    const QString path = g.out.filePath(name + QStringLiteral(".png"));
    if (picture.isNull() || !picture.save(path)) {
        QTextStream(stderr) << "could not write " << path << '\n';
        ++g.failures;
        return;
    }
    QTextStream(stdout) << path << '\n';
}

data::SaleItem item(const QString& name, double quantity, double price, double rate) {
    data::SaleItem i;
    i.productName = name;
    i.quantity = quantity;
    i.unitPrice = price;
    i.subtotal = quantity * price;
    i.vatRate = rate;
    return i;
}

// A hardware store's Factura A of 45 items, authorised with CAE and QR.
data::Sale longInvoice() {
    data::Sale s;
    s.id = 4512;
    s.date = Instant::fromLocal(2026, 12, 22, 10, 41);
    s.isFiscal = true;
    s.invoiceLetter = QStringLiteral("A");
    s.invoiceType = 1;
    s.pointOfSale = 3;
    s.invoiceNumber = 1287;
    s.cae = QStringLiteral("76512345678901");
    s.caeVoidDate = Instant::fromLocal(2027, 1, 1);
    s.qrDataUrl = QStringLiteral("https://www.afip.gob.ar/fe/qr/?p=eyJ2ZXIiOjEsImZlY2hhIjoiMjAyNi0xMi0yMiJ9");
    s.clientName = QStringLiteral("Constructora del Sur S.R.L.");
    s.clientDocument = QStringLiteral("30-71555444-2");
    s.clientVatCondition = QStringLiteral("Responsable Inscripto");
    s.paymentMethod = QStringLiteral("Transferencia");
    const QString kinds[] = {QStringLiteral("Tornillo hexagonal M8x40 inox"), QStringLiteral("Tuerca autofrenante M8"),
                             QStringLiteral("Arandela plana 8 mm"), QStringLiteral("Taco fisher 8 mm x100"),
                             QStringLiteral("Mecha para hormigón 10 mm"), QStringLiteral("Cinta aisladora 20 m")};
    // Quantities run from 1 to 4, and every fifth line has the lower rate. For i = 5 the line is
    // kinds[5], quantity 1 + 5 % 4 = 2, price 350 + 185 = 535, subtotal 1070, rate 10.5. That
    // makes 9 lines at 10.5 and 36 at 21, so the invoice has two rates to show.
    for (int i = 1; i <= 45; ++i)
        s.items.push_back(
            item(kinds[i % 6] + QStringLiteral(" (lote %1)").arg(i), 1 + i % 4, 350 + 37 * i, i % 5 == 0 ? 10.5 : 21));
    // Stored as a sale stores them: what its lines carry at each rate.
    int64_t net = 0, vat = 0;
    // Needs s.items filled first, because the table is worked out from the sale. Summing whole
    // cents avoids the drift of adding doubles.
    for (const auto& [rate, parts] : sales::saleRateTable(s)) {
        net += parts.base.cents();
        vat += parts.vat.cents();
    }
    s.netAmount = double(net) / 100;
    s.vatAmount = double(vat) / 100;
    // Taken from the same integers as the two amounts above, so net and VAT add up to the total to
    // the cent.
    s.total = double(net + vat) / 100;
    return s;
}

}  // namespace

// A Factura A of 45 items over its A4 pages; classic labels of a one-, a
// two- and a fourteen-character code as a 203 dpi printer prints them; and
// a large catalogue's progress at 1366x768.
void pagedDocumentShots(Gallery& g) {
    g.setTheme(QStringLiteral("Claro"));
    data::BusinessProfile profile;
    profile.businessName = QStringLiteral("Ferretería Industrial Korvat");
    profile.legalName = QStringLiteral("Korvat Hermanos S.A.");
    profile.taxId = QStringLiteral("30-71234567-9");
    profile.vatCondition = QStringLiteral("Responsable Inscripto");
    profile.address = QStringLiteral("Av. San Martín 2450, Rosario");
    profile.receiptShowTaxes = true;
    const pdf::Document invoice =
        documents::SaleDocumentService::buildSaleDocumentPdf(false, false, profile, longInvoice());
    writeFile(g, QStringLiteral("invoice_a4_45_items.pdf"), pdf::toPdf(invoice));
    const std::vector<pdf::Document> pages = pdf::pagesOf(invoice);
    for (size_t i = 0; i < pages.size(); ++i)
        savePicture(g, pdf::toImage(pages[i], 110), QStringLiteral("invoice_a4_45_items_page%1").arg(i + 1));

    for (const auto& [barcode, name] : {std::pair{QStringLiteral("X"), QStringLiteral("labels_classic_x")},
                                        std::pair{QStringLiteral("07"), QStringLiteral("labels_classic_07")},
                                        std::pair{QStringLiteral("TOR-M8X40-INOX"),
                                                  QStringLiteral("labels_classic_tor_m8x40_inox")}}) {
        data::Product p;
        p.name = QStringLiteral("Tornillo hexagonal M8x40 inoxidable");
        p.barcode = barcode;
        // The result may be empty, so it is tested before being dereferenced.
        const auto labels = inventory::buildProductLabels(p, 6, inventory::LabelCode::classic);
        if (!labels) {
            QTextStream(stderr) << "labels refused for " << barcode << '\n';
            ++g.failures;
            continue;
        }
        const QByteArray bytes = pdf::toPdf(*labels);
        writeFile(g, name + QStringLiteral(".pdf"), bytes);
        // The first two lines of labels, black and white as the printer's dots.
        std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(bytes);
        // Declared after the document so that it is destroyed first: a Poppler page must not
        // outlive its document. Unreadable bytes or a missing first page both end up as null here.
        std::unique_ptr<Poppler::Page> page = document ? document->page(0) : nullptr;
        if (!page) {
            ++g.failures;
            continue;
        }
        const QImage sheet = page->renderToImage(203, 203);
        // PDF lengths are in points, 72 to the inch, so 210 points at 203 dpi are 42630 / 72 = 592
        // rows. The multiplication must come first: in integers 210 / 72 is 2, which would cut the
        // picture at 406.
        savePicture(g, sheet.copy(0, 0, sheet.width(), 203 * 210 / 72), name + QStringLiteral("_203dpi"));
    }

    // A catalogue of thousands of pages, on its way.
    SeededApp app(true, QSize(1366, 768));
    MainShell* shell = app.logIn();
    if (!shell) {
        ++g.failures;
        return;
    }
    auto products = std::make_shared<std::vector<data::Product>>();
    for (int i = 0; i < 50000; ++i) {
        data::Product p;
        p.name = QStringLiteral("Artículo de ferretería %1").arg(i + 1);
        // Padded with zeros to six digits: FER-000001 up to FER-050000.
        p.barcode = QStringLiteral("FER-%1").arg(i + 1, 6, 10, QLatin1Char('0'));
        p.price = 100 + i % 900;
        p.stock = i % 12;
        products->push_back(p);
    }
    auto* dialog = inventory::ui::showCatalogOptionsDialog(*app.scope, shell, products);
    // Set before the export starts, so that the export runs without photos.
    dialog->options().includePhotos = false;
    dialog->exportCatalogPdf();
    QProgressDialog* progress = nullptr;
    SeededApp::waitFor(
        [&] {
            // Looked up anew at each poll, as the dialog appears only once the export is under
            // way. A value above 0 makes sure the picture shows a bar that has moved.
            progress = dialog->findChild<QProgressDialog*>(QStringLiteral("catalogProgress"));
            return progress && progress->isVisible() && progress->value() > 0;
        },
        60000);
    if (!progress || !progress->isVisible()) {
        ++g.failures;
        return;
    }
    g.save(progress, QStringLiteral("catalogue_progress_dialog"));
    // "Cancelar", as the user presses it.
    for (auto* button : progress->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Cancelar")) QTest::mouseClick(button, Qt::LeftButton);
    // Becomes null if the dialog is destroyed during the wait, where the raw pointer would dangle.
    QPointer<QDialog> options(dialog);
    SeededApp::waitFor(
        [&] { return !options || !options->findChild<QProgressDialog*>(QStringLiteral("catalogProgress")); }, 60000);
    // The options dialog has to survive the cancelled export, as it is the subject of the last
    // picture.
    if (!options) {
        ++g.failures;
        return;
    }
    g.wait(200);
    g.save(options, QStringLiteral("catalogue_cancelled_dialog"));
    options->close();
}

}  // namespace gallery
