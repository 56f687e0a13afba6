// The product catalogue: prices, stock texts and details, pictures loaded
// once from a fake server and local files, both designs read back from the
// PDF, the file name, and the options dialog sharing the document.

#include <gtest/gtest.h>

#include <httplib.h>
#include "support/pdf_text.h"

#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <set>
#include <thread>

#include "app/ui/snack_bar.h"
#include "data/database_service.h"
#include "data/records.h"
#include "inventory/product_repository.h"
#include "inventory/catalogue_pdf.h"
#include "inventory/ui/catalogue_dialog.h"
#include "platform/pdf/print_service.h"
#include "platform/prefs/preferences.h"
#include "platform/system/paths.h"
#include "support/await.h"
#include "support/store_test.h"
#include "support/snacks.h"
#include "support/recording_prints.h"

using namespace bk;
using namespace bk::inventory;

namespace {

// Starts with one unit in stock, so a test that leaves the stock out gets a product that is
// available.
data::Product product(const QString& name, double price, double stock = 1, const QString& unit = "Unidad") {
    data::Product p;
    p.name = name;
    p.price = price;
    p.stock = stock;
    p.unitOfMeasure = unit;
    return p;
}

data::PriceTier tier(const QString& name, double price) {
    data::PriceTier t;
    t.name = name;
    t.price = price;
    return t;
}

using test::pdfText;

// Encodes a plain picture in memory, so the tests need no image files of their own.
QByteArray png(QColor colour, QSize size = QSize(40, 30)) {
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return bytes;
}

TEST(Catalogue, PricesStockAndDetails) {
    data::Product tiered = product("Aceite", 1000);
    tiered.customPrices = std::vector{tier("Minorista", 1), tier("Mayorista", 900)};
    // The product's own price wins for "Minorista" even when a tier of that name exists: 1000, not
    // the tier's 1. Other lists use their tier, and a product without one falls back to its own
    // price, as the rice does with 700.
    EXPECT_EQ(catalogUnitPrice(tiered, "Minorista"), 1000);
    EXPECT_EQ(catalogUnitPrice(tiered, "Mayorista"), 900);
    EXPECT_EQ(catalogUnitPrice(product("Arroz", 700), "Mayorista"), 700);

    // Fractions are rounded to one decimal, so 2.25 reads "2.3", and whole amounts show none. Zero
    // and negative stock both read as out of stock, with no number or unit.
    const std::pair<data::Product, const char*> stocks[] = {
        {product("Queso", 1, 2.25, "Kg"), "2.3 Kg"}, {product("Agua", 1, 12), "12 Unidad"},
        {product("Pan", 1, 2.5, "Kg"), "2.5 Kg"},    {product("Leche", 1, -3), "Sin stock"},
        {product("Sal", 1, 0), "Sin stock"}};
    for (const auto& [p, expected] : stocks) EXPECT_EQ(catalogStockText(p), expected) << expected;
    data::ProductVariant v;
    v.stock = 0;
    EXPECT_EQ(catalogVariantStockText(v), "Agotado");
    v.stock = 4;
    EXPECT_EQ(catalogVariantStockText(v), "4 un.");

    data::Product detailed = product("Yerba", 1);
    detailed.barcode = " 779 ";
    detailed.category = QString("Sin categoría");
    // The barcode is trimmed, and the placeholder "Sin categoría" is left out instead of being
    // printed as a category.
    EXPECT_EQ(catalogDetails(detailed, true), QStringList{"SKU: 779"});
    detailed.category = QString(" Almacén ");
    // With the flag off the SKU is dropped although the barcode is still set; the category is
    // trimmed too.
    EXPECT_EQ(catalogDetails(detailed, false), QStringList{"Almacén"});

    EXPECT_EQ(catalogFileName("Todas", "list", 1734000000123), "Catalogo_Todas_list_1734000000123.pdf");
    // A slash or a space would make an awkward or invalid file name, so each becomes an
    // underscore, while accented letters stay.
    EXPECT_EQ(catalogFileName("Bebidas/Frías ok", "grid", 5), "Catalogo_Bebidas_Frías_ok_grid_5.pdf");
}

TEST(Catalogue, BothDesignsReadBack) {
    // The shirt has no stock of its own but its variant has 3, and its "Mayorista" price of 900
    // differs from its base price of 8900, so the text shows which figures were used.
    data::Product shirt = product("Remera", 8900, 0);
    shirt.hasVariants = true;
    data::ProductVariant small;
    small.name = "Talle S";
    small.stock = 3;
    small.price = 9500.4;
    shirt.variants = std::vector{small};
    shirt.customPrices = std::vector{tier("Mayorista", 900)};
    std::vector<data::Product> products{shirt};
    // Only the first has stock, 2.25 Kg; the others are at -3 and must read as out of stock. None
    // has a "Mayorista" tier, so the second shows its own price, $200.00.
    for (int i = 1; i <= 4; ++i) products.push_back(product(QString("Producto%1").arg(i), 100 * i, i == 1 ? 2.25 : -3, "Kg"));
    std::vector<const data::Product*> selected;
    // The catalogue takes pointers into products, so that vector must not grow or go away while
    // selected is in use.
    for (const auto& p : products) selected.push_back(&p);

    CatalogOptions o;
    o.priceList = "Mayorista";
    o.showStock = true;
    o.includePhotos = false;
    const QByteArray grid = pdf::toPdf(buildCatalogPdf(selected, o, {}, "Almacén Don Pepe", {}));
    const QString text = pdfText(grid);
    for (const char* expected : {"ALMACÉN DON PEPE", "CATÁLOGO DE PRODUCTOS", "$900.00", "TALLE S", "(3 un.)", "$9500",
                                 "Stock: 2.3 Kg", "Sin stock disponible", "$200.00"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n" << text.toStdString();
    // The grid gives an empty stock its own phrase and does not put the "Stock:" label before it.
    EXPECT_FALSE(text.contains("Stock: Sin"));
    // Five cards in pairs: three rows.
    std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(grid);
    // Cards side by side have names at the same height, so the distinct heights count the rows:
    // five cards give 2 + 2 + 1. Rounding keeps tiny differences in position from counting as
    // extra rows.
    std::set<int> tops;
    for (const auto& box : document->page(0)->textList())
        if (box->text().startsWith("Producto") || box->text() == "Remera") tops.insert(qRound(box->boundingBox().top()));
    EXPECT_EQ(tops.size(), 3u);

    // The same options go on to the list design, so the price list and the stock setting still
    // apply; only the design, the list's name and the category are set anew.
    o.design = "list";
    o.showListName = true;
    o.category = "Todas";
    const QString list = pdfText(pdf::toPdf(buildCatalogPdf(selected, o, {}, "Catálogo", {})));
    for (const char* expected : {"Lista: Mayorista", "Producto Categoría Stock Precio", "2.3 Kg", "Sin stock", "$9500"})
        EXPECT_TRUE(list.contains(QString::fromUtf8(expected))) << expected << "\n" << list.toStdString();
}

// A catalogue of many pages is written page by page: every page carries the
// header and every product shows once, in order, in both designs (the list
// reads each product's chips after it; the grid reads a pair's names on one
// line, so only the names are compared there).
TEST(Catalogue, LongCatalogueKeepsEveryProductOnceInOrder) {
    std::vector<data::Product> products;
    for (int i = 0; i < 91; ++i) {
        // Zero padding gives names such as "Articulo007", each a single word, so splitting the
        // page text on spaces finds them whole.
        data::Product p = product(QString("Articulo%1").arg(i, 3, 10, QChar('0')), 100 + i, i % 4);
        // Every ninth product from 0 to 90 gets a variant, 11 in all, which spreads chips over the
        // pages.
        if (i % 9 == 0) {
            p.hasVariants = true;
            data::ProductVariant v;
            v.name = QString("Color%1").arg(i);
            v.stock = 1;
            p.variants = std::vector{v};
        }
        products.push_back(p);
    }
    std::vector<const data::Product*> selected;
    for (const auto& p : products) selected.push_back(&p);
    for (const char* design : {"list", "grid"}) {
        CatalogOptions o;
        o.design = design;
        o.includePhotos = false;
        o.showStock = true;
        std::unique_ptr<Poppler::Document> document =
            Poppler::Document::loadFromData(pdf::toPdf(buildCatalogPdf(selected, o, {}, "Kiosco", {})));
        ASSERT_TRUE(document) << design;
        // With fewer pages the header check and the order across page breaks would prove little.
        EXPECT_GT(document->numPages(), 2) << design;
        QStringList seen;
        for (int page = 0; page < document->numPages(); ++page) {
            const QString text = document->page(page)->text(QRectF());
            EXPECT_TRUE(text.contains(QString::fromUtf8("CATÁLOGO DE PRODUCTOS"))) << design << " page " << page;
            const bool chips = o.design == "list";
            // Chips are printed in capitals, hence the "COLOR" prefix here and toUpper() in the
            // expected words.
            for (const QString& word : text.split(QRegularExpression("\\s+")))
                if (word.startsWith("Articulo") || (chips && word.startsWith("COLOR"))) seen << word;
        }
        QStringList expected;
        for (const data::Product& p : products) {
            expected << p.name;
            if (p.variants && o.design == "list") expected << p.variants->front().name.toUpper();
        }
        // One comparison of the joined words catches a product that is lost, repeated or out of
        // order, such as a row dropped or drawn twice at a page break. The list expects 91 names
        // and 11 chips, the grid 91 names.
        EXPECT_EQ(seen.join(' '), expected.join(' ')) << design;
    }
}

// A picture shown by many products and chips is written into the file once.
TEST(Catalogue, SharedPictureIsWrittenOnce) {
    QImage picture(300, 200, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    // The test writes no file here: the path is only the key under which the picture is handed
    // over in the map.
    const QString path = "/fotos/yerba.png";
    // Thirty products that each use the picture twice, as main image and on a chip, ask for it 60
    // times.
    std::vector<data::Product> products(30, product("Yerba", 10));
    for (data::Product& p : products) {
        p.mainImage = path;
        p.hasVariants = true;
        data::ProductVariant v;
        v.name = "Suave";
        v.imagePath = path;
        p.variants = std::vector{v};
    }
    std::vector<const data::Product*> selected;
    for (const auto& p : products) selected.push_back(&p);
    const QHash<QString, QImage> pictures{{path, picture}};
    // The list shows the picture only as square thumbnails; the grid also whole.
    for (const auto& [design, images] : {std::pair{"list", 1}, std::pair{"grid", 2}}) {
        CatalogOptions o;
        o.design = design;
        const QByteArray bytes = pdf::toPdf(buildCatalogPdf(selected, o, pictures, "Kiosco", {}));
        // Counts image objects in the raw PDF bytes, so it relies on the writer leaving their
        // dictionaries uncompressed and spaced just like this.
        EXPECT_EQ(bytes.count("/Subtype /Image"), images) << design;
    }
}

TEST(Catalogue, PicturesLoadOncePerPath) {
    httplib::Server server;
    // Atomic because the handlers count on the server's threads while the test reads the total on
    // its own.
    std::atomic<int> requests{0};
    const std::string body = png(Qt::red).toStdString();
    server.Get("/shared.png", [&](const httplib::Request&, httplib::Response& res) {
        ++requests;
        res.set_content(body, "image/png");
    });
    server.Get("/broken.png", [&](const httplib::Request&, httplib::Response& res) {
        ++requests;
        res.status = 404;
    });
    // Each connection closes after one request, so no idle one is left open when the server stops.
    server.set_keep_alive_max_count(1);
    // Binding before the thread starts gives the free port that the addresses below need;
    // listening blocks, so it runs on a thread of its own.
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::yield();

    QTemporaryDir dir;
    const QString local = dir.filePath("local.png");
    QFile f(local);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Far wider than the 520 pixels allowed below, so the check fails if the picture is not scaled
    // down.
    f.write(png(Qt::blue, QSize(2000, 1000)));
    // Closing writes out what is still buffered; the loader could otherwise read an incomplete
    // picture.
    f.close();
    const QString emptyFile = dir.filePath("empty.png");
    // Opening for writing is enough to create the file with no bytes in it: a path that exists but
    // holds no picture.
    QFile(emptyFile).open(QIODevice::WriteOnly);

    const QString shared = QString("http://127.0.0.1:%1/shared.png").arg(port);
    const QString broken = QString("http://127.0.0.1:%1/broken.png").arg(port);
    std::vector<data::Product> products(5, product("P", 1));
    products[0].mainImage = shared;
    products[1].mainImage = shared;
    products[2].mainImage = broken;
    products[3].mainImage = local;
    products[4].mainImage = emptyFile;
    data::Product missing = product("M", 1);
    missing.mainImage = dir.filePath("missing.png");
    products.push_back(missing);
    std::vector<const data::Product*> selected;
    // Pointers are taken only after the last push_back, which may move the products to new memory.
    for (const auto& p : products) selected.push_back(&p);

    const QStringList paths = catalogPicturePaths(selected, {});
    // Six products give five paths, as the shared picture is listed once.
    EXPECT_EQ(paths.size(), 5);
    const auto pictures = test::await(loadCatalogPictures(paths));
    // One request for the shared picture and one for the broken one: the 404 is not tried again.
    EXPECT_EQ(requests.load(), 2);
    // A picture that fails to load has no entry at all, whether the server refuses it, the file is
    // empty or the file is missing. The failures do not stop the others.
    EXPECT_EQ(QSet<QString>(pictures.keyBegin(), pictures.keyEnd()), (QSet<QString>{shared, local}));
    // Scaled to the printed size before layout.
    EXPECT_LE(pictures.value(local).width(), 520);
    // Stopping makes the listening call return so that join can finish. A thread still joinable
    // when destroyed would end the whole program.
    server.stop();
    serving.join();
}


class CatalogueDialogTest : public test::StoreTest {
protected:
    // The config folder is redirected to the test's own folder before the scope exists, so nothing
    // the scope does can touch the user's real settings.
    void SetUp() override {
        StoreTest::SetUp();
        system::overrideConfigFolder(dir());
        scope = std::make_unique<state::AppScope>();
        host.resize(1000, 760);
        host.show();
    }
    void TearDown() override {
        // Dialogs left open were built on the scope, so they are deleted first. The short wait
        // lets pending events run, then the scope goes, and only after that are the config folder
        // and the store put back.
        for (auto* w : host.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete w;
        QTest::qWait(1);
        scope.reset();
        system::overrideConfigFolder({});
        StoreTest::TearDown();
    }
    QString snackText() {
        return test::lastSnack();
    }
    std::unique_ptr<state::AppScope> scope;
    QWidget host;
};

TEST_F(CatalogueDialogTest, EmptySelectionWarnsAndGenerateShares) {
    // Takes the place of real sharing for as long as it lives and keeps the name and bytes of each
    // PDF, so it is created before anything is exported.
    test::RecordingPrints shares;
    data::Product yerba = product("Yerba", 4200);
    yerba.category = QString("Almacén");
    data::Product soap = product("Jabón", 900);
    soap.category = QString("Limpieza");
    auto* dialog = ui::showCatalogOptionsDialog(
        *scope, &host, std::make_shared<const std::vector<data::Product>>(std::vector<data::Product>{yerba, soap}));
    auto* category = dialog->findChild<QComboBox*>("catalogCategory");
    QStringList items;
    for (int i = 0; i < category->count(); ++i) items << category->itemText(i);
    EXPECT_EQ(items, (QStringList{"Todas", "Almacén", "Limpieza"}));
    // options() gives the dialog's own options, so writing to them acts like a choice made on
    // screen. No product has this brand, which leaves the selection empty.
    dialog->options().brand = "Nadie";
    test::await(dialog->exportCatalogPdf());
    EXPECT_EQ(snackText(), "No hay productos con esos filtros.");
    // An empty selection is only a warning: the dialog stays open for another choice and nothing
    // is shared.
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(shares.shared.empty());

    dialog->options().brand = "Todas";
    // The design is picked by a real click, which shows that the button changes the options the
    // export reads.
    QTest::mouseClick(dialog->findChild<QPushButton*>("catalogDesignList"), Qt::LeftButton);
    EXPECT_EQ(dialog->options().design, "list");
    test::await(dialog->exportCatalogPdf());
    ASSERT_EQ(shares.shared.size(), 1u);
    // The 13 digits are the time in milliseconds, which differs on each run, so only the shape of
    // the name is checked.
    EXPECT_TRUE(QRegularExpression("^Catalogo_Todas_list_\\d{13}\\.pdf$").match(shares.shared[0].name).hasMatch())
        << shares.shared[0].name.toStdString();
    const QString text = pdfText(shares.shared[0].pdf);
    EXPECT_TRUE(text.contains("Yerba") && text.contains("Jabón") && text.contains("CATÁLOGO")) << text.toStdString();
}

// A catalogue of thousands of pages shows how far it has got once the snack
// bar has gone, and "Cancelar" stops it: nothing is shared or saved, and the
// dialog is ready for another one.
TEST_F(CatalogueDialogTest, ALargeCatalogueShowsItsProgressAndCancelsWithoutAFile) {
    test::RecordingPrints shares;
    std::vector<data::Product> products;
    // Enough products for the writing to be still under way when the test finds the progress
    // window and clicks on it.
    constexpr int kProducts = 20000;
    for (int i = 0; i < kProducts; ++i) products.push_back(product(QString("Articulo %1").arg(i), 100 + i));
    // One product alone gets this category, so that the last run of the test is short.
    products[0].category = QString("Uno");
    auto* dialog = ui::showCatalogOptionsDialog(*scope, &host,
                                                std::make_shared<const std::vector<data::Product>>(std::move(products)));
    dialog->options().includePhotos = false;
    // Clicked and not awaited, since the test has to act while the catalogue is still being
    // written.
    QTest::mouseClick(dialog->findChild<QPushButton*>("catalogGenerate"), Qt::LeftButton);
    EXPECT_EQ(snackText(), "Generando Catálogo PDF...");

    QProgressDialog* progress = nullptr;
    // Runs the event loop until the progress window is there, visible and past zero, looking it up
    // again each time because it does not exist at first. The minute is only an upper limit; the
    // wait ends as soon as the condition holds.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            progress = dialog->findChild<QProgressDialog*>("catalogProgress");
            return progress && progress->isVisible() && progress->value() > 0;
        },
        60000));
    EXPECT_TRUE(progress->labelText().endsWith(QString(" de %1 productos").arg(kProducts)))
        << progress->labelText().toStdString();
    // Below the total, the work is unfinished, so the click really interrupts it.
    EXPECT_LT(progress->value(), kProducts);
    QPushButton* cancel = nullptr;
    for (auto* b : progress->findChildren<QPushButton*>())
        if (b->text() == "Cancelar") cancel = b;
    ASSERT_NE(cancel, nullptr);
    QTest::mouseClick(cancel, Qt::LeftButton);
    // Cancelling takes effect some time after the click, so the test waits for the message that
    // reports it. The progress window is gone by then, and neither progress nor cancel may be used
    // from here on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return snackText() == ui::kCatalogCancelledText; }, 60000));
    EXPECT_EQ(dialog->findChild<QProgressDialog*>("catalogProgress"), nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(shares.shared.empty());
    // Both places where a file could have been left are searched: the test's folder and the
    // documents folder.
    EXPECT_TRUE(QDir(dir()).entryList({"Catalogo_*"}, QDir::Files).isEmpty());
    EXPECT_TRUE(QDir(system::documentsFolder()).entryList({"Catalogo_*"}, QDir::Files).isEmpty());

    // The next catalogue is written in full.
    dialog->options().category = "Uno";
    test::await(dialog->exportCatalogPdf());
    // Exactly one share over both runs: the cancelled one did not deliver its catalogue late, and
    // the dialog was able to start again.
    ASSERT_EQ(shares.shared.size(), 1u);
    EXPECT_TRUE(pdfText(shares.shared[0].pdf).contains("Articulo 0"));
}

}  // namespace
