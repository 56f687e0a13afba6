#pragma once

// The purchase page's lines and what a read invoice hands over to them: the
// rules shared by the purchase entry page and the invoice reader, kept apart
// from the widgets so they can be checked alone.

#include <QString>
#include <optional>
#include <vector>

#include "data/product.h"
#include "data/purchase_order.h"
#include "data/supplier.h"
#include "suppliers/reading/invoice_types.h"
#include "suppliers/suppliers_repository.h"

namespace bk::suppliers::ui {

inline const QStringList kPurchasePaymentMethods = {QStringLiteral("Contado"), QStringLiteral("Transferencia"),
                                                    kCuentaCorriente};
// The extensions the file dialogs of a purchase accept.
inline const QStringList kInvoiceFileExtensions = {QStringLiteral("pdf"), QStringLiteral("png"), QStringLiteral("jpg"),
                                                   QStringLiteral("jpeg"), QStringLiteral("webp"), QStringLiteral("bmp")};
QString invoiceFileFilter();
// A new product's price when the reader gives none (or none above 0).
inline constexpr double kDefaultMarkup = 1.3;

struct ScannedInvoiceResult {
    std::optional<QString> invoiceNumber;
    QString filePath;
    std::vector<data::PurchaseItem> items;
    PriceOverrides priceOverrides;
    std::vector<data::Product> newProducts;  // not stored yet
};

// What the purchase page holds before it is recorded.
struct PurchaseDraft {
    QString invoiceNumber;
    std::optional<QString> attachmentPath;
    PriceOverrides priceOverrides;
    std::vector<data::PurchaseItem> lines;
    // Read products waiting for the recording, at most one per name.
    std::vector<data::Product> newProducts;

    double total() const;
    // One more unit of the product (of that variant, for one sold by variants).
    void addProduct(const data::Product& product, const std::optional<data::ProductVariant>& variant = std::nullopt);
    void removeLine(size_t index);
    // Puts a reading on the page; the number of read lines that landed.
    int merge(const ScannedInvoiceResult& result);
    // The new products whose line is still on the page.
    std::vector<data::Product> pendingNewProducts() const;
};

// The line's product name, with its variant in brackets when it has one.
QString lineTitle(const data::PurchaseItem& line);

// The file name after the last "/" or "\".
QString fileNameOf(const QString& path);

// The change from the previous cost to the typed one, in percent; none
// unless both are above zero and differ.
std::optional<double> costChangePercent(double previousCost, double typedCost);
// The line editor's variation badge: empty when there is none.
struct CostVariation {
    QString text;
    bool rise = false;
};
std::optional<CostVariation> costVariation(double previousCost, double typedCost);
// The sale price that keeps the product's ratio of price to cost at `cost`.
std::optional<double> priceKeepingMargin(const data::Product& product, double cost);

// The reader's hand-over: the result, or the reason nothing was handed over.
struct HandOver {
    std::optional<ScannedInvoiceResult> result;
    std::optional<QString> error;
};
HandOver handOverLines(const std::vector<reading::InvoiceLine>& lines, const QString& invoiceNumber,
                       const QString& filePath, const data::Supplier& supplier, Instant now);

}  // namespace bk::suppliers::ui
