/*
 * Drives the product editor through two visits and pictures its sections. The first visit opens an
 * empty form, adds photos, builds variants and goes through the photo dialog of one of them; the
 * second opens a stored product to show its channel card and share dialog. No file dialog or sales
 * channel needs a person or a network: file questions are answered with generated pictures, and
 * the channel operations are replaced by local coroutines. These, the documents folder and the
 * stored product must be in place before the pages open. At the end the overrides are lifted and
 * the temporary folder is deleted.
 */
#include "gallery.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QScrollArea>
#include <QTest>

#include "app/ui/file_dialogs.h"
#include "catalog/sales_channels.h"
#include "catalog/ui/product_form_screen.h"
#include "catalog/ui/product_sections.h"
#include "catalog/ui/sales_channels_card.h"
#include "platform/core/ids.h"
#include "platform/system/paths.h"

namespace gallery {

namespace {

using catalog::ui::ProductFormScreen;

// Makes n pictures of 320 x 240, each a plain colour with a white disc in the middle, and returns
// their paths in order. Colours repeat after five, so the five asked for below can be told apart.
QStringList samplePhotos(const QString& folder, int n) {
    QDir().mkpath(folder);
    const QColor colors[] = {QColor(0xE5, 0x39, 0x35), QColor(0x1E, 0x88, 0xE5), QColor(0x43, 0xA0, 0x47),
                             QColor(0xFB, 0x8C, 0x00), QColor(0x8E, 0x24, 0xAA)};
    QStringList paths;
    for (int i = 0; i < n; ++i) {
        QImage image(320, 240, QImage::Format_RGB32);
        image.fill(colors[i % 5]);
        QPainter p(&image);
        p.setBrush(Qt::white);
        p.drawEllipse(QPoint(160, 120), 60, 60);
        // The painter has to let go of the image before it is saved.
        p.end();
        const QString path = QDir(folder).filePath(QStringLiteral("muestra%1.png").arg(i));
        image.save(path);
        paths << path;
    }
    return paths;
}

// Accepts null for either argument and then does nothing, so callers can pass findChild results
// directly.
void showWidget(QScrollArea* scroll, QWidget* w) {
    if (scroll && w) scroll->ensureWidgetVisible(w, 0, 0);
}

}  // namespace

// The product editor's photos, variants (with the photo dialog), sales
// channels and WhatsApp share.
void productSectionShots(Gallery& g) {
    g.setTheme(QStringLiteral("Claro"));
    SeededApp app(true, kWindowSize);
    store::Database& db = data::database();
    // The fresh id gives each run a folder of its own, so nothing is shared with an earlier run
    // and the whole folder can be deleted at the end.
    const QString docs = QDir(QDir::tempPath()).filePath(QStringLiteral("bk_gallery_docs_") + newId());
    system::overrideDocumentsFolder(docs);
    const QStringList photos = samplePhotos(QDir(docs).filePath(QStringLiteral("muestras")), 5);
    // Every file question gets the same five paths, whether it asks for one picture or several.
    // The list is captured by value, so the answerer does not depend on this function's variable.
    app::ui::setFileDialogAnswerer([photos](QWidget*, const app::ui::FileQuestion&) { return photos; });
    auto& channels = app.scope->get<catalog::SalesChannelOps>();
    data::Product remera;
    remera.name = QStringLiteral("Remera Algodón Peinado Estampada Edición Otoño-Invierno Manga Larga");
    remera.barcode = QStringLiteral("REM-001");
    remera.companyId = QStringLiteral("VERAVER_I");
    remera.price = 15999.9;
    remera.stock = 12;
    remera.syncId = newId();
    remera.wooCommerceId = QStringLiteral("1234");
    remera.shortDescription = QStringLiteral("<p>Remera de <strong>algodón</strong> peinado.</p>");
    db.write([&] { data::products(db).put(remera); });
    // Copied out so that the marketplace lambda below holds just the id and not the whole product.
    const QString syncId = *remera.syncId;
    channels.woo = catalog::WooChannelOps{[](data::Product) -> QCoro::Task<void> { co_return; }};
    channels.marketplace = catalog::MarketplaceChannelOps{
        [syncId]() -> QCoro::Task<QVariantMap> {
            // The item carries the stored product's own sync id, which ties the paused listing to
            // it. The channel card of the second visit waits for this listing.
            co_return QVariantMap{{QStringLiteral("success"), true},
                                  {QStringLiteral("items"),
                                   QVariantList{QVariantMap{{QStringLiteral("product_sync_id"), syncId},
                                                            {QStringLiteral("ml_status"), QStringLiteral("PAUSED")}}}}};
        },
        [](QString, double, int) -> QCoro::Task<QVariantMap> { co_return QVariantMap{}; },
        [](QWidget*, data::Product, QStringList) -> QCoro::Task<std::optional<QVariantMap>> { co_return std::nullopt; }};
    if (!app.logIn()) {
        ++g.failures;
        return;
    }
    app.window->resize(1366, 768);

    catalog::ui::openProductFormPage(*app.scope, app.window.get(), std::nullopt);
    auto* page = app.window->findChild<ProductFormScreen*>();
    if (!page) {
        ++g.failures;
        return;
    }
    auto* scroll = page->findChild<QScrollArea*>(QStringLiteral("productFormScroll"));
    g.save(page->imagesSection(), QStringLiteral("product_images_empty"));
    page->findChild<QLineEdit*>(QStringLiteral("productBarcode"))->setText(QStringLiteral("REM"));
    {
        // Both tasks stay in scope while the wait runs. Five is the number of paths the answerer
        // returns, so the wait ends once all of them are in the form's gallery.
        auto main = page->imagesSection()->pickMainImage();
        auto gallery = page->imagesSection()->pickGalleryImages();
        SeededApp::waitFor([&] { return page->form().galleryImages.size() == 5; });
    }
    g.save(page->imagesSection(), QStringLiteral("product_images_filled"));
    g.save(app.window.get(), QStringLiteral("product_images_page_1366"));

    auto* variants = page->variantsSection();
    page->findChild<QAbstractButton*>(QStringLiteral("productVariantsSwitch"))->click();
    variants->addAxis();
    variants->addAxis();
    g.wait(20);
    auto names = page->findChildren<QLineEdit*>(QStringLiteral("variantAxisName"));
    auto values = page->findChildren<QLineEdit*>(QStringLiteral("variantAxisValues"));
    // Guards the indexing below, which pairs name and value fields by position and so relies on
    // both lists having the same order.
    if (names.size() == 2 && values.size() == 2) {
        names[0]->setText(QStringLiteral("Color"));
        values[0]->setText(QStringLiteral("Rojo, Azul marino oscuro"));
        names[1]->setText(QStringLiteral("Talle"));
        // Two colours and three sizes allow 2 x 3 = 6 combinations; the manual row is added after
        // these are generated.
        values[1]->setText(QStringLiteral("S, M, XXL"));
    }
    { auto generated = variants->generateCombinations(); }
    variants->addManualRow();
    showWidget(scroll, variants);
    g.wait(50);
    g.save(variants, QStringLiteral("product_variants_table"));
    g.save(app.window.get(), QStringLiteral("product_variants_page_1366"));

    {
        // The task is held for as long as the dialog is used, and the dialog is rejected before
        // the block ends.
        auto dialogTask = variants->openVariantPhotosDialog(0);
        catalog::ui::VariantPhotosDialog* dialog = nullptr;
        SeededApp::waitFor([&] { return (dialog = page->findChild<catalog::ui::VariantPhotosDialog*>()) != nullptr; });
        if (dialog) {
            g.wait(50);
            g.save(dialog, QStringLiteral("product_variant_photos_empty"));
            { auto a = dialog->pickVariantImage(); }
            { auto b = dialog->pickVariantGalleryImages(); }
            // The answerer offers five paths here too, yet the wait is for exactly three extra
            // photos; any other count leaves the condition unmet.
            SeededApp::waitFor([&] { return dialog->extraPhotos().size() == 3; });
            g.wait(50);
            g.save(dialog, QStringLiteral("product_variant_photos_filled"));
            dialog->reject();
        } else {
            ++g.failures;
        }
    }
    g.wait(50);
    // The first editor must be gone before the next is looked up, since the search below takes any
    // ProductFormScreen in the window.
    page->close();
    g.wait(50);

    // An edited product: the channel card with a paused listing, the share dialog.
    catalog::ui::openProductFormPage(*app.scope, app.window.get(), remera);
    // Each poll overwrites page, so a failed search leaves null and not the pointer to the closed
    // editor.
    SeededApp::waitFor([&] { return (page = app.window->findChild<ProductFormScreen*>()) != nullptr; });
    if (!page) {
        ++g.failures;
        return;
    }
    SeededApp::waitFor([&] { return page->channelsCard()->listing().has_value(); });
    // Looked up again because the earlier scroll area belonged to the first page.
    scroll = page->findChild<QScrollArea*>(QStringLiteral("productFormScroll"));
    showWidget(scroll, page->channelsCard());
    g.wait(50);
    g.save(page->channelsCard(), QStringLiteral("product_channels_card"));
    g.save(app.window.get(), QStringLiteral("product_channels_page_1366"));
    {
        auto share = page->openShareDialog();
        QDialog* dialog = nullptr;
        SeededApp::waitFor([&] { return (dialog = page->findChild<QDialog*>(QStringLiteral("shareDialog"))) != nullptr; });
        if (dialog) {
            g.wait(50);
            g.save(dialog, QStringLiteral("product_share_dialog"));
            dialog->reject();
        } else {
            ++g.failures;
        }
    }
    g.wait(50);
    page->close();
    g.wait(50);
    // Both overrides outlast this function unless cleared, and would otherwise reach the shots
    // made after it. The folder goes last, when nothing is directed to it any more.
    app::ui::setFileDialogAnswerer({});
    system::overrideDocumentsFolder({});
    QDir(docs).removeRecursively();
}

}  // namespace gallery
