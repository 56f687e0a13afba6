/*
 * Makes a PDF catalogue of the products that pass a category and brand filter, as a grid of cards
 * or a list of rows. The selection comes first, then the paths of the pictures it needs, which are
 * loaded from disk or the network into a hash keyed by path. buildCatalogPdf takes both and
 * returns a stream that makes one block whenever it is asked. The drawing helpers look pictures up
 * by the same path and do without those that are absent. Products travel as pointers, so the
 * caller's list must outlive the stream.
 */
#include "inventory/catalogue_pdf.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <memory>

#include "platform/core/numbers.h"
#include "platform/pdf/resources.h"
#include "platform/pdf/table_helpers.h"

namespace bk::inventory {

namespace {

constexpr qreal kPageMargin = 28;
// Upper limit on the download workers that run side by side in loadCatalogPictures.
constexpr int kParallelDownloads = 6;
// Limit on the body of one download, 10 MiB; files read from disk are not held to it.
constexpr qint64 kMaxPictureBytes = 10 * 1024 * 1024;
// Pictures are kept at about twice their largest printed size in points.
constexpr int kMaxPicturePixels = 520;

const QColor kLightGrey(0xE0, 0xE0, 0xE0);
const QColor kGrey(0x75, 0x75, 0x75);
const QColor kGreen(0x2E, 0x7D, 0x32);
const QColor kLightGreen(0xE8, 0xF5, 0xE9);
const QColor kRed(0xC6, 0x28, 0x28);
const QColor kPanel(0xF5, 0xF5, 0xF5);

// A text given the whole width of its column: a text placed at its own
// measured width can break its last word onto a line that was not measured.
pdf::NodePtr wide(const QString& content, const pdf::TextStyle& style, pdf::Align align = pdf::Align::start) {
    pdf::BoxStyle fill;
    fill.fillWidth = true;
    return pdf::box(pdf::text(content, style, align), fill);
}

bool hasVariants(const data::Product& p) { return p.sellsByVariants(); }



// A QSet has no fixed order, so sorting also keeps the choices the same from run to run. The
// comparison goes by character code, which puts capitals before small letters.
QStringList sortedDistinct(QSet<QString> set) {
    QStringList list(set.begin(), set.end());
    std::sort(list.begin(), list.end(), [](const QString& a, const QString& b) { return a < b; });
    return list;
}

QImage scaledForPrint(const QImage& picture) {
    // Small pictures are returned as they are and never enlarged. A larger one is fitted with its
    // proportions kept: 1040 by 520 becomes 520 by 260.
    if (picture.width() <= kMaxPicturePixels && picture.height() <= kMaxPicturePixels) return picture;
    return picture.scaled(kMaxPicturePixels, kMaxPicturePixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// The centre of the picture, square, for a thumbnail that fills its box.
QImage cropped(const QImage& picture) {
    // For 400 by 300 the side is 300 and the cut starts at 50, 0, so 50 pixels go from the left
    // and 50 from the right.
    const int side = std::min(picture.width(), picture.height());
    return picture.copy((picture.width() - side) / 2, (picture.height() - side) / 2, side, side);
}

// The run's pictures, with the square thumbnails cut once per picture: the
// document then holds each picture once however many products show it.
class Pictures {
public:
    explicit Pictures(QHash<QString, QImage> pictures) : pictures_(std::move(pictures)) {}
    bool has(const QString& path) const { return !path.isEmpty() && pictures_.contains(path); }
    QImage picture(const QString& path) const { return pictures_.value(path); }
    // Cuts the thumbnail on the first request and keeps it. The reference points into the hash, so
    // use it before asking for another one, whose insertion may move the entries. Callers test
    // has() first.
    const QImage& thumbnail(const QString& path) {
        auto found = thumbnails_.find(path);
        if (found == thumbnails_.end()) found = thumbnails_.insert(path, cropped(pictures_.value(path)));
        return *found;
    }

private:
    QHash<QString, QImage> pictures_;
    QHash<QString, QImage> thumbnails_;
};

pdf::BoxStyle bordered(qreal width, qreal radius, qreal padding, QColor fill = {}) {
    pdf::BoxStyle style;
    style.padding = pdf::Insets::all(padding);
    style.radius = radius;
    style.fill = fill;
    return pdf::withBorder(style, pdf::pdfBorder(kLightGrey, width));
}

// A fixed height with the child centred in it.
pdf::NodePtr heightOf(qreal height, pdf::NodePtr child) {
    // The empty drawing has no width and is there to give the row its height; the child takes the
    // remaining width.
    return pdf::row({pdf::canvas(0, height, [](QPainter&, const QRectF&) {}), pdf::expanded(pdf::middle(child))});
}

// Draws one variant as a small bordered label: picture, name, stock, SKU and price in a row. Parts
// switched off or without a value are left out together with their gap, so no hole remains.
pdf::NodePtr chip(const data::ProductVariant& v, const CatalogOptions& o, Pictures& pictures) {
    pdf::Nodes parts;
    const QString path = v.imagePath.value_or(QString());
    if (o.includePhotos && pictures.has(path)) {
        parts.push_back(pdf::image(pictures.thumbnail(path), 12, 12));
        parts.push_back(pdf::gap(3));
    }
    parts.push_back(pdf::text(v.name.toUpper(), {6.5, true}));
    if (o.showStock) {
        const QString stock = catalogVariantStockText(v);
        // Compares with the exact text catalogVariantStockText gives for no stock; if that wording
        // changes, this must change too or the red mark is lost.
        const bool out = stock == QLatin1String("Agotado");
        parts.push_back(pdf::gap(3));
        parts.push_back(pdf::text(QStringLiteral("(") + stock + QStringLiteral(")"), {6, out, false, out ? kRed : kGrey}));
    }
    if (o.showSku && !v.sku.isEmpty()) {
        parts.push_back(pdf::gap(3));
        parts.push_back(pdf::text(QStringLiteral("[") + v.sku + QStringLiteral("]"), {5.5, false, false, kGrey}));
    }
    // The price is the variant's own, whatever price list was chosen; a variant without one shows
    // none.
    if (o.includePrices && v.price) {
        parts.push_back(pdf::gap(3));
        parts.push_back(pdf::text(formatMoney(*v.price, 0), {6, true, false, kGreen}));
    }
    return pdf::box(pdf::row(std::move(parts)), bordered(0.5, 3, 3, Qt::white));
}

// The chips packed into lines of `width` points, 3 pt apart, on a light panel.
pdf::NodePtr chipPanel(const data::Product& p, const CatalogOptions& o, Pictures& pictures, qreal width) {
    // Chips are measured with the document's font, because the line breaks are decided here,
    // before anything is drawn.
    const pdf::Context ctx(pdf::documentFontFamily());
    // The panel's padding of 4 on both sides takes 8 points, and the rest is converted to the unit
    // in which chips are measured.
    const qreal room = ctx.px(width - 8);
    pdf::Nodes lines, line;
    qreal used = 0;
    // The variants are dereferenced without a test, so callers must ask hasVariants first.
    for (const data::ProductVariant& v : *p.variants) {
        pdf::NodePtr c = chip(v, o, pictures);
        // The huge width lets a chip be measured unbroken on one line; the 3 points added are the
        // gap that follows it.
        const qreal w = c->measure(ctx, 1e9).width() + ctx.px(3);
        // A chip that does not fit closes the current line. With room for 100 and chips of 43 with
        // their gap, two take 86 and the third starts a new line. The test for an empty line lets
        // a chip wider than the panel stand alone without leaving a blank line before it.
        if (!line.empty() && used + w > room) {
            lines.push_back(pdf::row(std::move(line), pdf::Align::start));
            lines.push_back(pdf::gap(3));
            // A moved-from vector is left in an unspecified state, so it is cleared before it is
            // filled again.
            line.clear();
            used = 0;
        }
        line.push_back(c);
        line.push_back(pdf::gap(3));
        used += w;
    }
    // The loop closes a line only when the next chip overflows it, so the last one is still open
    // here.
    if (!line.empty()) lines.push_back(pdf::row(std::move(line), pdf::Align::start));
    pdf::BoxStyle panel;
    panel.padding = pdf::Insets::all(4);
    panel.fill = kPanel;
    panel.radius = 4;
    panel.fillWidth = true;
    return pdf::box(pdf::column(std::move(lines)), panel);
}

pdf::NodePtr priceTag(double price, qreal size) {
    pdf::BoxStyle tag;
    tag.padding = pdf::Insets::symmetric(6, 2);
    tag.fill = kLightGreen;
    tag.radius = 4;
    return pdf::box(pdf::text(formatMoney(price), {size, true, false, kGreen}), tag);
}

pdf::NodePtr header(const CatalogOptions& o, const QString& titleName, const QImage& logo) {
    pdf::Nodes parts;
    // The height is tested because the width is found by dividing by it: a logo of 200 by 100 is
    // printed 84 wide and 42 high.
    if (!logo.isNull() && logo.height() > 0) {
        parts.push_back(pdf::image(logo, 42.0 * logo.width() / logo.height(), 42));
        parts.push_back(pdf::gap(6));
    }
    parts.push_back(pdf::text(titleName.toUpper(), {13, true, false, QColor(0x42, 0x42, 0x42)}, pdf::Align::center));
    parts.push_back(pdf::text(QStringLiteral("CATÁLOGO DE PRODUCTOS"), {20, true}, pdf::Align::center));
    QStringList filters;
    // "Todas" stands for no filter, here as in selectCatalogProducts, so it is not printed as one.
    if (o.category != QLatin1String("Todas")) filters << QStringLiteral("Categoría: ") + o.category;
    if (o.brand != QLatin1String("Todas")) filters << QStringLiteral("Marca: ") + o.brand;
    if (o.includePrices && o.showListName) filters << QStringLiteral("Lista: ") + o.priceList;
    if (!filters.isEmpty())
        parts.push_back(pdf::text(filters.join(QStringLiteral("   •   ")), {9.5, false, false, kGrey}, pdf::Align::center));
    parts.push_back(pdf::divider({1, 17, kLightGrey}));
    return pdf::column(std::move(parts), pdf::Align::center);
}

// Builds one card of the grid. The inner width is handed in because the picture and the chip lines
// are sized before the card is laid out; gridBlock works it out from this card's padding and
// border.
pdf::NodePtr gridCard(const data::Product& p, const CatalogOptions& o, Pictures& pictures, qreal innerWidth) {
    pdf::Nodes parts;
    if (o.includePhotos) {
        const QString path = catalogPictureOf(p);
        // Pictures that are missing or failed to load take the same path: a low panel reading "Sin
        // foto" instead of the 85-point picture.
        if (pictures.has(path)) {
            parts.push_back(pdf::aligned(pdf::image(pictures.picture(path), innerWidth, 85), pdf::Align::center));
        } else {
            pdf::BoxStyle none = bordered(0.5, 4, 0, kPanel);
            none.fillWidth = true;
            parts.push_back(pdf::box(
                heightOf(36, pdf::aligned(pdf::text(QStringLiteral("Sin foto"), {7.5, false, false, kGrey}),
                                          pdf::Align::center)),
                none));
        }
        parts.push_back(pdf::gap(6));
    }
    // Two lines at most: longer names are shortened.
    QString name = p.name;
    // A name of 64 characters stays whole; one of 65 keeps 63 and gains the ellipsis, so the
    // result is 64 again.
    if (name.size() > 64) name = name.left(63) + QChar(0x2026);
    parts.push_back(wide(name, {10, true}));
    const QStringList details = catalogDetails(p, o.showSku);
    if (!details.isEmpty()) parts.push_back(wide(details.join(QStringLiteral("  |  ")), {7.5, false, false, kGrey}));
    // The chips take the place of the product's own stock line, since they carry the stock of the
    // variants when it is shown.
    if (o.splitVariants && hasVariants(p)) {
        parts.push_back(pdf::gap(4));
        parts.push_back(chipPanel(p, o, pictures, innerWidth));
    } else if (o.showStock) {
        const bool out = p.effectiveStock() <= 0;
        parts.push_back(out ? wide(QStringLiteral("Sin stock disponible"), {7.5, false, false, kRed})
                            : wide(QStringLiteral("Stock: ") + catalogStockText(p), {7.5, false, false, kGrey}));
    }
    if (o.includePrices) {
        parts.push_back(pdf::gap(4));
        parts.push_back(pdf::aligned(priceTag(catalogUnitPrice(p, o.priceList), 10.5), pdf::Align::end));
    }
    pdf::BoxStyle style = bordered(0.8, 6, 8);
    style.fillWidth = true;
    return pdf::box(pdf::column(std::move(parts)), style);
}

// Which optional columns are present. The heading and the rows fill it from the same options, and
// both go through listRow, so their columns line up.
struct ListColumns {
    bool photo, stock, price;
};

// Lays out one line of the list. Photo, stock and price have fixed widths, while product and
// details share what is left 4 to 3. Cells of absent columns are simply dropped, so callers may
// build them regardless.
pdf::NodePtr listRow(const ListColumns& c, pdf::NodePtr photo, pdf::NodePtr product, pdf::NodePtr details,
                     pdf::NodePtr stock, pdf::NodePtr price) {
    auto fixed = [](pdf::NodePtr child, qreal width) {
        pdf::BoxStyle s;
        s.width = width;
        return pdf::box(std::move(child), s);
    };
    pdf::Nodes cells;
    if (c.photo) cells.push_back(fixed(photo, 42));
    cells.push_back(pdf::expanded(product, 4));
    cells.push_back(pdf::gap(4));
    cells.push_back(pdf::expanded(details, 3));
    if (c.stock) cells.push_back(fixed(stock, 70));
    if (c.price) cells.push_back(fixed(price, 75));
    return pdf::row(std::move(cells));
}

}  // namespace

CatalogChoices catalogChoices(const std::vector<data::Product>& products) {
    QSet<QString> categories, brands, lists;
    for (const data::Product& p : products) {
        if (p.category && !p.category->isEmpty()) categories.insert(*p.category);
        if (p.brand && !p.brand->isEmpty()) brands.insert(*p.brand);
        if (p.customPrices)
            for (const data::PriceTier& t : *p.customPrices)
                if (t.name && !t.name->trimmed().isEmpty()) lists.insert(t.name->trimmed());
    }
    return {sortedDistinct(categories), sortedDistinct(brands), sortedDistinct(lists)};
}

// Keeps the order of the list and returns pointers into it, so the list must not be changed, moved
// or freed while they are in use. A product without a category or brand passes only when that
// filter is "Todas".
std::vector<const data::Product*> selectCatalogProducts(const std::vector<data::Product>& products,
                                                        const CatalogOptions& o) {
    std::vector<const data::Product*> selected;
    for (const data::Product& p : products)
        if ((o.category == QLatin1String("Todas") || p.category.value_or(QString()) == o.category) &&
            (o.brand == QLatin1String("Todas") || p.brand.value_or(QString()) == o.brand))
            selected.push_back(&p);
    return selected;
}

// The first tier with the chosen name and a price wins. A product that lacks the list, or has no
// price in it, falls back to its normal price, so there is always a figure to print.
double catalogUnitPrice(const data::Product& p, const QString& priceList) {
    if (priceList == kRetailList || !p.customPrices) return p.price;
    for (const data::PriceTier& t : *p.customPrices)
        if (t.name && *t.name == priceList && t.price) return *t.price;
    return p.price;
}

QString catalogStockText(const data::Product& p) {
    // Zero and negative stock both read as none, in line with the red colouring in the card and
    // the row.
    const double q = p.effectiveStock();
    return q > 0 ? stockText(q) + QLatin1Char(' ') + p.unitOfMeasure : QStringLiteral("Sin stock");
}

QString catalogVariantStockText(const data::ProductVariant& v) {
    return v.stock > 0 ? stockText(v.stock) + QStringLiteral(" un.") : QStringLiteral("Agotado");
}

QStringList catalogDetails(const data::Product& p, bool showSku) {
    QStringList details;
    if (showSku && !p.barcode.trimmed().isEmpty()) details << QStringLiteral("SKU: ") + p.barcode.trimmed();
    const QString category = p.category.value_or(QString()).trimmed();
    // These category names mean that none was given, so they are not printed as details.
    if (!category.isEmpty() && category != QStringLiteral("Sin categoría") && category != QLatin1String("Sin categ"))
        details << category;
    return details;
}

// Picks the picture that stands for the product: its main image, else the first found in the order
// of the variants. A variant's extra picture is tried before the next variant, so it wins over
// that one's own image. Without any the path is empty.
QString catalogPictureOf(const data::Product& p) {
    if (p.mainImage && !p.mainImage->isEmpty()) return *p.mainImage;
    if (p.hasVariants && p.variants)
        for (const data::ProductVariant& v : *p.variants) {
            if (v.imagePath && !v.imagePath->isEmpty()) return *v.imagePath;
            if (v.additionalImagePaths && !v.additionalImagePaths->isEmpty()) return v.additionalImagePaths->first();
        }
    return {};
}

// Lists what the pages will look up: the product's picture, plus those of the variants when chips
// are drawn. A path left out here would be missing from the print. Repeated paths are listed once,
// so a shared picture is loaded a single time.
QStringList catalogPicturePaths(const std::vector<const data::Product*>& selected, const CatalogOptions& o) {
    QStringList paths;
    QSet<QString> seen;
    auto add = [&](const QString& path) {
        if (!path.isEmpty() && !seen.contains(path)) {
            seen.insert(path);
            paths << path;
        }
    };
    if (!o.includePhotos) return paths;
    for (const data::Product* p : selected) {
        add(catalogPictureOf(*p));
        if (o.splitVariants && hasVariants(*p))
            for (const data::ProductVariant& v : *p->variants) add(v.imagePath.value_or(QString()));
    }
    return paths;
}

// Reads local files at once and queues the network addresses for the workers. A picture that is
// missing, unreadable or not an image gets no entry in the result, and the loading goes on. The
// arguments are copies, so they stay valid while the coroutine is suspended.
QCoro::Task<QHash<QString, QImage>> loadCatalogPictures(QStringList paths, net::HttpClient client) {
    auto pictures = std::make_shared<QHash<QString, QImage>>();
    auto queue = std::make_shared<QStringList>();
    for (const QString& path : paths) {
        if (path.startsWith(QLatin1String("http"))) {
            *queue << path;
            continue;
        }
        QFile file(path);
        if (!QFileInfo(path).isFile() || QFileInfo(path).size() == 0 || !file.open(QIODevice::ReadOnly)) continue;
        const QImage picture = QImage::fromData(file.readAll());
        if (!picture.isNull()) pictures->insert(path, scaledForPrint(picture));
    }
    // A few downloads at a time, each worker taking the next address.
    auto worker = [](std::shared_ptr<QStringList> pending, std::shared_ptr<QHash<QString, QImage>> into,
                     net::HttpClient http) -> QCoro::Task<void> {
        // Nothing is awaited between the test and the take, so another worker on the same thread
        // cannot empty the queue in between.
        while (!pending->isEmpty()) {
            const QString address = pending->takeFirst();
            try {
                net::RequestOptions options;
                options.timeout = std::chrono::seconds(20);
                options.deadline = std::chrono::seconds(20);
                options.maxBodyBytes = kMaxPictureBytes;
                const net::HttpReply reply = co_await http.get(QUrl(address), {}, options);
                // Goes on to the next address in the queue; the failed one is not tried again.
                if (reply.status != 200) continue;
                const QImage picture = QImage::fromData(reply.body);
                if (!picture.isNull()) into->insert(address, scaledForPrint(picture));
            } catch (const std::exception&) {
                // A picture that cannot be fetched is left out.
            }
        }
    };
    std::vector<QCoro::Task<void>> workers;
    // QCoro tasks begin running when they are called, so the downloads already overlap before the
    // first wait below.
    for (int i = 0; i < kParallelDownloads && i < queue->size(); ++i) workers.push_back(worker(queue, pictures, client));
    // The hash is complete only when the last worker has ended, so all are awaited before it is
    // copied out.
    for (auto& w : workers) co_await w;
    co_return *pictures;
}

namespace {

// What the body's blocks are made from, one block at a time while the pages
// are written.
struct CatalogueBody {
    std::vector<const data::Product*> selected;
    CatalogOptions o;
    Pictures pictures;
    // Index of the first product not yet put into a block; it moves by one in the list and by up
    // to two in the grid.
    size_t next = 0;
    bool listHeading = false;
};

constexpr qreal kBodyWidth = pdf::kA4Width - 2 * kPageMargin;

pdf::FlowBlock listHeadingBlock(const CatalogOptions& o) {
    const ListColumns c{o.includePhotos, o.showStock, o.includePrices};
    auto bold = [](const QString& t, pdf::Align a = pdf::Align::start) { return wide(t, {9, true}, a); };
    pdf::BoxStyle band;
    band.fill = kLightGrey;
    band.padding = pdf::Insets::symmetric(4, 5);
    band.fillWidth = true;
    band.radius = 3;
    return pdf::flowBlock(pdf::column(
        {pdf::box(listRow(c, bold(QStringLiteral("Foto")), bold(QStringLiteral("Producto")),
                          bold(o.showSku ? QStringLiteral("SKU / Categoría") : QStringLiteral("Categoría")),
                          bold(QStringLiteral("Stock"), pdf::Align::center),
                          bold(QStringLiteral("Precio"), pdf::Align::end)),
                  band),
         pdf::gap(4)}));
}

pdf::FlowBlock listBlock(const data::Product& p, CatalogueBody& body) {
    const CatalogOptions& o = body.o;
    const ListColumns c{o.includePhotos, o.showStock, o.includePrices};
    const QString path = catalogPictureOf(p);
    // A dash fills the photo cell when there is no picture, so the row keeps its column.
    pdf::NodePtr photo = o.includePhotos && body.pictures.has(path)
                             ? pdf::image(body.pictures.thumbnail(path), 36, 36)
                             : pdf::text(QStringLiteral("-"), {9, false, false, kGrey});
    pdf::Nodes details;
    for (const QString& d : catalogDetails(p, o.showSku)) details.push_back(wide(d, {8, false, false, kGrey}));
    const bool out = p.effectiveStock() <= 0;
    pdf::Nodes content{listRow(c, photo, wide(p.name, {9.5, true}), pdf::column(std::move(details)),
                               wide(catalogStockText(p), {8.5, false, false, out ? kRed : Qt::black}, pdf::Align::center),
                               wide(formatMoney(catalogUnitPrice(p, o.priceList)),
                                    {10, true, false, kGreen}, pdf::Align::end))};
    if (o.splitVariants && hasVariants(p)) {
        // Moves the chips in past the 42-point photo column, so that they sit under the product's
        // name.
        const qreal indent = o.includePhotos ? 44 : 0;
        content.push_back(pdf::gap(4));
        // The width must allow for the row's padding of 5 on both sides and for the indent; packed
        // for more, the chip lines would run past the border.
        content.push_back(pdf::padded(chipPanel(p, o, body.pictures, kBodyWidth - 10 - indent), {indent, 0, 0, 0}));
    }
    pdf::BoxStyle rowStyle = bordered(0.5, 4, 5);
    rowStyle.fillWidth = true;
    return pdf::flowBlock(pdf::column({pdf::box(pdf::column(std::move(content)), rowStyle), pdf::gap(4)}));
}

pdf::FlowBlock gridBlock(const data::Product& left, const data::Product* right, CatalogueBody& body) {
    // Half the body after the gap of 10 between the cards, less the card's two paddings of 8 and
    // two borders of 0.8. These numbers repeat those in gridCard and in the row below, so change
    // them together.
    const qreal cardInner = (kBodyWidth - 10) / 2 - 16 - 1.6;
    pdf::NodePtr first = gridCard(left, body.o, body.pictures, cardInner);
    // With an odd number of products the last right half is an empty space, which keeps the left
    // card at half width.
    pdf::NodePtr second = right ? gridCard(*right, body.o, body.pictures, cardInner) : pdf::gap(0);
    return pdf::flowBlock(pdf::column(
        {pdf::row({pdf::expanded(first), pdf::gap(10), pdf::expanded(second)}, pdf::Align::start), pdf::gap(10)}));
}

}  // namespace

// Prepares the page and the header and returns without laying out any product; the blocks are made
// later, as the stream's next function is called. The pictures and options are kept in the
// stream's own state, but the products stay the caller's.
pdf::FlowStream buildCatalogPdf(const std::vector<const data::Product*>& selected, const CatalogOptions& o,
                                const QHash<QString, QImage>& pictures, const QString& titleName, const QImage& logo,
                                std::shared_ptr<CatalogProgress> progress) {
    pdf::FlowStream doc;
    doc.page.height = pdf::kA4Height;
    doc.page.margins = pdf::Insets::all(kPageMargin);
    doc.header = header(o, titleName, logo);
    // Shared with the function below, which keeps the position and the cut thumbnails alive from
    // one call to the next.
    auto body = std::make_shared<CatalogueBody>(CatalogueBody{selected, o, Pictures(pictures)});
    const bool list = o.design == QLatin1String("list");
    body->listHeading = list;
    doc.next = [body, list, progress]() -> std::optional<pdf::FlowBlock> {
        CatalogueBody& b = *body;
        if (progress) {
            // Counts the products in blocks already handed out, not the block about to be made.
            progress->productsDone.store(int(b.next));
            // Cancelling ends the stream just as running out of products does, so whoever reads it
            // must look at the flag to tell a cut catalogue from a full one.
            if (progress->cancel.load()) return std::nullopt;
        }
        // Handed out once, before the first product, and even when the selection is empty.
        if (b.listHeading) {
            b.listHeading = false;
            return listHeadingBlock(b.o);
        }
        if (b.next >= b.selected.size()) return std::nullopt;
        if (list) return listBlock(*b.selected[b.next++], b);
        const data::Product* left = b.selected[b.next++];
        // Takes products in pairs, so five of them give three blocks, the last with no right card.
        const data::Product* right = b.next < b.selected.size() ? b.selected[b.next++] : nullptr;
        return gridBlock(*left, right, b);
    };
    return doc;
}

QString catalogFileName(const QString& category, const QString& design, qint64 epochMillis) {
    QString safe = category;
    // Characters that could upset a file name, such as "/" or a space, become underscores one for
    // one, while accented letters stay: "Frutas & Té" gives "Frutas___Té".
    for (QChar& ch : safe)
        if (!ch.isLetterOrNumber() && ch != QLatin1Char('-') && ch != QLatin1Char('_')) ch = QLatin1Char('_');
    return QStringLiteral("Catalogo_") + safe + QLatin1Char('_') + design + QLatin1Char('_') +
           QString::number(epochMillis) + QStringLiteral(".pdf");
}

}  // namespace bk::inventory
