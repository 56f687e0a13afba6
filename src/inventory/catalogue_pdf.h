#pragma once

// The product catalogue as an A4 document for customers: the products of a
// category and brand with their pictures, prices, stock and variant chips,
// in a grid of cards or a compact list.

#include <QHash>
#include <QImage>
#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

#include "data/product.h"
#include "platform/net/http_client.h"
#include "platform/pdf/flow.h"

namespace bk::inventory {

inline const QString kRetailList = QStringLiteral("Minorista");

struct CatalogOptions {
    QString category = QStringLiteral("Todas");
    QString brand = QStringLiteral("Todas");
    QString priceList = kRetailList;
    bool includePrices = true;
    bool showListName = false;
    bool includePhotos = true;
    bool showSku = false;
    bool showStock = false;
    bool splitVariants = true;
    QString design = QStringLiteral("grid");  // or "list"
};

// Sorted choices for the dialog (without "Todas" / "Minorista").
struct CatalogChoices {
    QStringList categories;
    QStringList brands;
    QStringList priceLists;
};
CatalogChoices catalogChoices(const std::vector<data::Product>& products);

std::vector<const data::Product*> selectCatalogProducts(const std::vector<data::Product>& products,
                                                        const CatalogOptions& options);

double catalogUnitPrice(const data::Product& product, const QString& priceList);
QString catalogStockText(const data::Product& product);
QString catalogVariantStockText(const data::ProductVariant& variant);
QStringList catalogDetails(const data::Product& product, bool showSku);
// The product's picture path ("" without one).
QString catalogPictureOf(const data::Product& product);
// Every distinct picture path the document shows.
QStringList catalogPicturePaths(const std::vector<const data::Product*>& selected, const CatalogOptions& options);

// Pictures by path: addresses beginning "http" downloaded (at most six at a
// time, 20 s without progress, 10 MB at most), other paths read as files;
// each decoded and scaled down to its printed size. Failures are left out.
QCoro::Task<QHash<QString, QImage>> loadCatalogPictures(QStringList paths, net::HttpClient client = net::HttpClient());

// Shared between the screen and the worker that writes the catalogue: how
// many of the selected products are laid out, and the user's wish to stop.
struct CatalogProgress {
    std::atomic<int> productsDone{0};
    std::atomic<bool> cancel{false};
};

// The whole document, its pages made while they are written; the selected
// products must outlive it. With `progress`, the stream counts the products
// it lays out and ends early once cancelled (the bytes are then only a part).
pdf::FlowStream buildCatalogPdf(const std::vector<const data::Product*>& selected, const CatalogOptions& options,
                                  const QHash<QString, QImage>& pictures, const QString& titleName, const QImage& logo,
                                  std::shared_ptr<CatalogProgress> progress = nullptr);

// "Catalogo_" + category (other than letters, digits, "-" and "_" as "_") +
// "_" + design + "_" + milliseconds + ".pdf".
QString catalogFileName(const QString& category, const QString& design, qint64 epochMillis);

}  // namespace bk::inventory
