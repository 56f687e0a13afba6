/*
 * Shoots the inventory module: the product list at several sizes, taxonomy tabs, dialogs,
 * low-stock and valuation screens, and the PDFs for labels, catalogue and valuation. The data is
 * stored first and chosen for its edge cases, such as very long names, a missing picture, no
 * stock, variants and fractional quantities. One screen object then serves the whole run, so each
 * step undoes its filter, selection, dialog or window size before the next. Screens are saved
 * through Gallery, while documents are written as PDF and turned into PNG by an outside program.
 */
#include "gallery.h"

#include <QFile>
#include <QListView>
#include <QPushButton>
#include <QProcess>

#include "inventory/taxonomy_repository.h"
#include "data/purchase_order.h"
#include "inventory/product_repository.h"
#include "inventory/ui/inventory_screen.h"
#include "inventory/ui/low_stock_screen.h"
#include "inventory/product_labels.h"
#include "inventory/catalogue_pdf.h"
#include "inventory/ui/catalogue_dialog.h"
#include "inventory/ui/product_dialogs.h"
#include "inventory/ui/product_label_dialog.h"
#include "inventory/ui/valuation_screen.h"
#include "inventory/valuation.h"
#include "platform/core/ids.h"

namespace gallery {

namespace {

using inventory::ui::InventoryScreen;

// Stores a product and returns it, so that callers can fill in more fields and store it again. An
// empty category, brand or tag list leaves that field at its default.
data::Product putProduct(store::Database& db, const QString& name, double price, double stock, const QString& category,
                         const QString& brand, QStringList tags, std::optional<double> min = std::nullopt,
                         const QString& unit = QStringLiteral("Unidad")) {
    data::Product p;
    p.name = name;
    // The remainder is below 1000000000 and is padded to ten digits, giving 13 with the prefix: a
    // remainder of 12345 makes 7790000012345. The code depends only on the name, so products need
    // different names.
    p.barcode = QStringLiteral("779%1").arg(qHash(name) % 1000000000, 10, 10, QLatin1Char('0'));
    p.companyId = QStringLiteral("VERAVER_I");
    p.price = price;
    p.stock = stock;
    p.minStock = min;
    p.unitOfMeasure = unit;
    if (!category.isEmpty()) p.category = category;
    if (!brand.isEmpty()) p.brand = brand;
    if (!tags.isEmpty()) p.tags = tags;
    p.syncId = newId();
    db.write([&] { data::products(db).put(p); });
    return p;
}

// Waits up to 2 seconds for a dialog with this object name under the given widget. Returns null if
// none appears, and callers then skip the shot without counting a failure. A dialog opened from
// another dialog is searched for under that one.
QDialog* latestDialog(QWidget* in, const char* name) {
    QDialog* found = nullptr;
    SeededApp::waitFor([&] { return (found = in->findChild<QDialog*>(QString::fromLatin1(name))) != nullptr; }, 2000);
    return found;
}

// The first page of a PDF as "<name>-1.png" at `dpi`, through pdftoppm.
void savePdfPage(Gallery& g, const QByteArray& bytes, const QString& name, int dpi = 100) {
    const QString pdfPath = g.out.filePath(name + QStringLiteral(".pdf"));
    QFile file(pdfPath);
    // A partial write counts as a failure too, since a cut-off PDF could not be rendered properly.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        ++g.failures;
        return;
    }
    // Closing flushes the buffered bytes; the other program must find the complete file on disk.
    file.close();
    QProcess p;
    // The first and last page are both 1, so one image is made. The final argument is a prefix to
    // which pdftoppm adds the page number: "inventory_labels_qr" gives inventory_labels_qr-1.png
    // beside the PDF.
    p.start(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QString::number(dpi),
                                         QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                         QStringLiteral("1"), pdfPath, g.out.filePath(name)});
    // Also fails when pdftoppm is not installed, because a process that never started cannot
    // finish.
    if (!p.waitForFinished(60'000) || p.exitCode() != 0) ++g.failures;
    else QTextStream(stdout) << g.out.filePath(name) << "-1.png\n";
}

}  // namespace

// The inventory screen wide, narrow, in selection and at 1366x768 with long
// names; each taxonomy tab and its dialogs; the variants, adjustment and
// purchase-history dialogs; the low-stock list.
void inventoryShots(Gallery& g) {
    g.setTheme(QStringLiteral("Claro"));
    SeededApp app(true, kWindowSize);
    app.install({"inventory"});
    store::Database& db = data::database();
    // A plain coloured square stands for a product photo. It is saved in the temporary folder and
    // so disappears with the SeededApp.
    QImage picture(120, 120, QImage::Format_RGB32);
    picture.fill(QColor(0x8d, 0x6e, 0x63));
    const QString photo = app.dir.filePath(QStringLiteral("yerba.png"));
    picture.save(photo);

    data::Product yerba = putProduct(db, QStringLiteral("Yerba Mate Playadito 1kg"), 4200, 36, QStringLiteral("Almacén"),
                                     QStringLiteral("Playadito"), {QStringLiteral("Destacado")}, 10);
    yerba.mainImage = photo;
    yerba.costPrice = 2950.5;
    // A second put of the same product, now with photo and cost, replaces the first record; the
    // count of 17 awaited below depends on that.
    db.write([&] { data::products(db).put(yerba); });
    // A stock of 4 under a minimum of 6, an entry for the low-stock list.
    putProduct(db, QStringLiteral("Leche Entera La Serenísima 1L"), 1250, 4, QStringLiteral("Lácteos"),
               QStringLiteral("La Serenísima"), {QStringLiteral("Oferta")}, 6);
    // Sold by weight, with a fractional stock and no minimum.
    putProduct(db, QStringLiteral("Queso Cremoso"), 9800.5, 2.5, QStringLiteral("Lácteos"), QStringLiteral("La Serenísima"),
               {}, std::nullopt, QStringLiteral("Kg"));
    // Long name, category, brand and tags together show how the table and dialogs cope with text
    // that does not fit. The stock is 0 against a minimum of 5.
    data::Product wine = putProduct(
        db, QStringLiteral("Vino Tinto Malbec Reserva de la Bodega Familiar del Valle de Uco Edición Limitada 750 ml"),
        18500, 0, QStringLiteral("Bebidas con Alcohol y Espumantes Importados"),
        QStringLiteral("Bodega Familiar del Valle de Uco"),
        {QStringLiteral("Oferta"), QStringLiteral("Vegano"), QStringLiteral("Importado de temporada"),
         QStringLiteral("Regalo empresarial")},
        5);
    // This path does not exist, so the shots show what is drawn when a picture cannot be loaded.
    wine.mainImage = QStringLiteral("/no/existe/vino.png");
    db.write([&] { data::products(db).put(wine); });
    // The product's own stock stays 0; the units are in its variants, 7 + 4 + 0 = 11.
    data::Product shirt = putProduct(db, QStringLiteral("Remera Algodón Peinado"), 8900, 0, QStringLiteral("Indumentaria"),
                                     QStringLiteral("Nike"), {QStringLiteral("Nuevo")}, 5);
    shirt.hasVariants = true;
    shirt.variants.emplace();
    // Only the second size has a price of its own; the others leave theirs unset.
    const std::tuple<const char*, double, std::optional<double>> sizes[] = {
        {"Talle S / Rojo", 7, std::nullopt}, {"Talle M / Rojo", 4, 9500}, {"Talle L / Azul Marino", 0, std::nullopt}};
    int n = 0;
    for (const auto& [name, stock, price] : sizes) {
        data::ProductVariant v;
        v.name = QString::fromUtf8(name);
        // Incremented before use, so the codes run from REM-1 to REM-3.
        v.sku = QStringLiteral("REM-%1").arg(++n);
        v.stock = stock;
        v.price = price;
        shirt.variants->push_back(v);
    }
    db.write([&] { data::products(db).put(shirt); });
    // Twelve ordinary rows to fill the list, with prices from 950 to 1060 and stocks from 20 to
    // 31.
    for (int i = 0; i < 12; ++i)
        putProduct(db, QStringLiteral("Galletitas Surtidas %1").arg(i + 1), 950 + i * 10, 20 + i, QStringLiteral("Almacén"),
                   QStringLiteral("Bagley"), {});
    data::PurchaseOrder order;
    order.date = Instant::fromLocal(2025, 3, 12, 9, 30);
    order.supplierName = QStringLiteral("Distribuidora Mayorista de Bebidas del Centro S.R.L.");
    order.invoiceNumber = QStringLiteral("A-0003-00012345");
    order.paymentMethod = QStringLiteral("Contado");
    data::PurchaseItem line;
    line.productId = yerba.id;
    line.quantity = 24;
    line.costPrice = 2950.5;
    // Written by hand as quantity times cost: 24 x 2950.5 = 70812. Change it together with those
    // two.
    line.subtotal = 70812;
    order.items.push_back(line);
    db.write([&] { data::purchaseOrders(db).put(order); });
    data::PurchaseOrder order2 = order;
    // The copy may carry the first order's id; resetting it makes the store add a second order
    // instead of overwriting the first.
    order2.id = store::autoIncrementId;
    order2.date = Instant::fromLocal(2025, 2, 3, 16, 5);
    order2.supplierName = QStringLiteral("Playadito S.A.");
    // Leaves one order without an invoice number, so the history dialog shows that case as well.
    order2.invoiceNumber.reset();
    db.write([&] { data::purchaseOrders(db).put(order2); });
    auto& taxonomy = app.scope->get<inventory::TaxonomyProviders>();
    // A category that no product here uses, so the tab also shows an entry with nothing in it.
    taxonomy.repository().ensureTaxonomyItem(QStringLiteral("category"), QStringLiteral("Congelados"),
                                             QStringLiteral("Productos de la heladera de frío"));
    taxonomy.repository().ensureTaxonomyItem(QStringLiteral("attribute"), QStringLiteral("Color"), std::nullopt,
                                             QStringList{QStringLiteral("Rojo"), QStringLiteral("Azul Marino"),
                                                         QStringLiteral("Verde")});

    MainShell* shell = app.logIn();
    if (!shell) {
        ++g.failures;
        return;
    }
    // 3 is the inventory's position in the module list that SeededApp registers.
    shell->selectModule(3);
    auto* screen = qobject_cast<InventoryScreen*>(shell->moduleScreen());
    if (!screen) {
        ++g.failures;
        return;
    }
    // 5 named products plus 12 biscuits make 17. Adding or removing a product above means changing
    // this number, otherwise the wait runs to its time limit.
    SeededApp::waitFor([&] { return screen->productModel()->totalCount() == 17 && taxonomy.tags.value().hasData(); });
    g.wait(200);
    g.save(app.window.get(), QStringLiteral("inventory_wide"));
    screen->startSelection();
    screen->toggleProductSelection(yerba.id);
    screen->toggleProductSelection(wine.id);
    g.save(app.window.get(), QStringLiteral("inventory_selection"));
    // Leaves selection mode so that its controls do not appear in the following shots.
    screen->exitSelectionMode();
    app.window->resize(1366, 768);
    g.wait(100);
    g.save(app.window.get(), QStringLiteral("inventory_1366"));
    screen->setCategoryFilter(QStringLiteral("Lácteos"));
    g.save(app.window.get(), QStringLiteral("inventory_filtered"));
    // The narrower shots below should show the full list again, not just the dairy products.
    screen->clearFilters();
    app.window->resize(1000, 500);
    g.wait(100);
    g.save(app.window.get(), QStringLiteral("inventory_narrow"));
    app.window->resize(520, 800);
    g.wait(100);
    g.save(app.window.get(), QStringLiteral("inventory_phone"));
    app.window->resize(kWindowSize);
    g.wait(100);

    // Section 0 is the product list, already shot above, so its name is empty and the loop starts
    // at 1.
    const char* tabNames[] = {"", "inventory_categories", "inventory_brands", "inventory_attributes", "inventory_tags"};
    for (int s = 1; s <= 4; ++s) {
        screen->selectSection(s);
        g.wait(50);
        g.save(app.window.get(), QString::fromLatin1(tabNames[s]));
    }
    screen->selectSection(2);
    // Matches none of the brands, to show the empty result; the search is cleared right after the
    // shot.
    screen->setTaxonomySearch(QStringLiteral("zzz"));
    g.save(app.window.get(), QStringLiteral("inventory_brands_empty_search"));
    screen->setTaxonomySearch({});

    screen->showNewTaxonomyItemDialog(QStringLiteral("brand"));
    if (auto* d = latestDialog(screen, "taxonomyNewDialog")) {
        g.save(d, QStringLiteral("inventory_taxonomy_new"));
        // One letter away from the brand Nike stored above, which is what should bring up the
        // warning about similar names.
        d->findChild<QLineEdit*>(QStringLiteral("taxonomyNewName"))->setText(QStringLiteral("Nikes"));
        d->findChild<QPushButton*>(QStringLiteral("taxonomyNewSave"))->click();
        // The warning is looked for under the dialog that opened it, and rejected so that the
        // near-duplicate is not confirmed.
        if (auto* similar = latestDialog(d, "taxonomySimilarDialog")) {
            g.wait(50);
            g.save(similar, QStringLiteral("inventory_taxonomy_similar"));
            similar->reject();
        }
        g.wait(50);
    }
    screen->selectSection(3);
    screen->showNewTaxonomyItemDialog(QStringLiteral("attribute"));
    if (auto* d = latestDialog(screen, "taxonomyNewDialog")) {
        g.save(d, QStringLiteral("inventory_taxonomy_new_attribute"));
        d->reject();
        g.wait(50);
    }
    screen->selectSection(1);
    g.wait(50);
    auto items = taxonomy.repository().taxonomyItemsOfType(QStringLiteral("category"));
    // Both the edit and the delete dialog are shot for the same category and rejected, so the
    // stored category stays for the shots that follow.
    for (const auto& item : items)
        if (item.name == QStringLiteral("Lácteos")) {
            screen->editTaxonomyItemFlow(item);
            if (auto* d = latestDialog(screen, "taxonomyEditDialog")) {
                g.save(d, QStringLiteral("inventory_taxonomy_edit"));
                d->reject();
                g.wait(50);
            }
            screen->deleteTaxonomyItemFlow(item);
            if (auto* d = latestDialog(screen, "taxonomyDeleteDialog")) {
                g.save(d, QStringLiteral("inventory_taxonomy_delete"));
                d->reject();
                g.wait(50);
            }
        }
    screen->selectSection(0);
    g.wait(50);

    // These functions return the open dialog without blocking, which lets it be shot and then
    // rejected here. Nothing is accepted, so stock and variants stay as they were stored.
    if (auto* d = inventory::ui::showProductVariantsDialog(*app.scope, screen, shirt)) {
        g.wait(50);
        g.save(d, QStringLiteral("inventory_variants"));
        d->reject();
    }
    if (auto* d = inventory::ui::showStockAdjustmentDialog(*app.scope, screen, wine)) {
        g.wait(50);
        g.save(d, QStringLiteral("inventory_adjust_exit"));
        // The first shot shows the kind the dialog opens with; this switches it to the other
        // before the second.
        d->setKind(QStringLiteral("Alta"));
        g.save(d, QStringLiteral("inventory_adjust_entry"));
        d->reject();
    }
    if (auto* d = inventory::ui::showStockAdjustmentDialog(*app.scope, screen, shirt)) {
        g.wait(50);
        g.save(d, QStringLiteral("inventory_adjust_variant"));
        d->reject();
    }
    // Both purchase orders above contain this product, while the wine in the next block has none
    // and shows the empty history.
    if (auto* d = inventory::ui::showPurchaseHistoryDialog(*app.scope, screen, yerba)) {
        g.wait(50);
        g.save(d, QStringLiteral("inventory_history"));
        d->reject();
    }
    if (auto* d = inventory::ui::showPurchaseHistoryDialog(*app.scope, screen, wine)) {
        g.wait(50);
        g.save(d, QStringLiteral("inventory_history_empty"));
        d->reject();
    }
    g.wait(50);
    screen->openLowStock();
    g.wait(100);
    g.save(app.window.get(), QStringLiteral("inventory_low_stock"));
    app.window->resize(1366, 768);
    g.wait(100);
    g.save(app.window.get(), QStringLiteral("inventory_low_stock_1366"));
    // The low-stock screen has to be closed before the label, catalogue and valuation shots, which
    // go back to the inventory screen.
    if (auto* low = app.window->findChild<inventory::ui::LowStockScreen*>()) low->close();
    app.window->resize(kWindowSize);
    g.wait(50);

    // Labels, the valuation and their documents.
    if (auto* d = inventory::ui::showProductLabelDialog(screen, wine)) {
        g.wait(50);
        g.save(d, QStringLiteral("inventory_labels_dialog"));
        d->reject();
    }
    // A code too long for classic bars a scanner reads: refused before
    // printing, with the QR label offered.
    {
        // A changed copy of the wine that is never stored, so the product count and the later
        // catalogue are unaffected.
        data::Product bolt = wine;
        bolt.name = QStringLiteral("Tornillo M8 x 40 inoxidable");
        bolt.barcode = QStringLiteral("TOR-M8X40-INOX");
        if (auto* d = inventory::ui::showProductLabelDialog(screen, bolt)) {
            g.wait(50);
            // The refusal comes in answer to this click, so the shot must be taken after it.
            if (auto* generate = d->findChild<QPushButton*>(QStringLiteral("productLabelGenerate"))) generate->click();
            g.wait(50);
            g.save(d, QStringLiteral("inventory_labels_refused"));
            d->reject();
        }
    }
    // The builder may return nothing; then no PDF is written and no failure is counted. The 203 is
    // the resolution in dpi passed on to pdftoppm.
    if (auto qr = inventory::buildProductLabels(yerba, 10, inventory::LabelCode::qr))
        savePdfPage(g, pdf::toPdf(*qr), QStringLiteral("inventory_labels_qr"), 203);
    if (auto classic = inventory::buildProductLabels(wine, 7, inventory::LabelCode::classic))
        savePdfPage(g, pdf::toPdf(*classic), QStringLiteral("inventory_labels_classic"), 203);
    if (auto* d = inventory::ui::showCatalogOptionsDialog(*app.scope, screen, screen->sharedLoadedProducts())) {
        g.wait(50);
        g.save(d, QStringLiteral("inventory_catalogue_options"));
        d->reject();
    }
    {
        const auto& all = screen->loadedProducts();
        std::vector<const data::Product*> chosen;
        // These are pointers into the screen's own list, so that list must not change until both
        // catalogues below have been built.
        for (const auto& p : all) chosen.push_back(&p);
        inventory::CatalogOptions o;
        o.showStock = true;
        o.showSku = true;
        // Keyed by the same path that the yerba holds as its main image. No other product has an
        // entry, so the catalogue shows items with and without a picture.
        const QHash<QString, QImage> pictures{{photo, picture}};
        savePdfPage(g, pdf::toPdf(inventory::buildCatalogPdf(chosen, o, pictures, QStringLiteral("Almacén Don Pepe"), {})),
                    QStringLiteral("inventory_catalogue_grid"));
        // The same options object is reused: stock and SKU stay switched on, and only the design
        // and the list name change.
        o.design = QStringLiteral("list");
        o.showListName = true;
        savePdfPage(g, pdf::toPdf(inventory::buildCatalogPdf(chosen, o, pictures, QStringLiteral("Almacén Don Pepe"), {})),
                    QStringLiteral("inventory_catalogue_list"));
    }
    screen->openValuation();
    g.wait(100);
    g.save(app.window.get(), QStringLiteral("inventory_valuation"));
    app.window->resize(1366, 768);
    g.wait(100);
    g.save(app.window.get(), QStringLiteral("inventory_valuation_1366"));
    if (auto* page = app.window->findChild<inventory::ui::InventoryValuationScreen*>()) {
        // Built from the lines, totals and filter of the open page, so the PDF agrees with the
        // shot above. It must happen before the page is closed. The current time is passed in, so
        // the document can differ from run to run.
        savePdfPage(g,
                    pdf::toPdf(inventory::valuationPdf(page->lines(), page->totals(), page->filter(),
                                                       QDateTime::currentDateTime())),
                    QStringLiteral("inventory_valuation_pdf"));
        page->close();
    }
    app.window->resize(kWindowSize);
    g.wait(50);
}

}  // namespace gallery
