#include "pos/quotes.h"

#include <map>
#include <set>

#include "data/database_service.h"
#include "platform/state/worker.h"

namespace bk::pos {

std::vector<data::Quote> storedQuotes(store::Database& db) {
    return data::sortQuotesByDateDesc(data::quoteNotDeleted(data::quotes(db).query())).findAll();
}

QuoteProviders::QuoteProviders(state::AppScope&)
    : quotes([]() -> QCoro::Task<std::vector<data::Quote>> {
          store::Database* db = &data::database();
          co_return co_await state::onWorker([db] { return storedQuotes(*db); });
      }) {
    quotes.follow(state::Collection::quotes);
}

void addQuoteToCart(sales::CartProvider& cart, const data::Quote& quote, const std::vector<data::Product>& loaded) {
    struct Merged {
        data::Product product;
        std::optional<data::ProductVariant> variant;
        double quantity = 0;
        std::optional<double> unitPrice;
    };
    // A free item (a promotion's gift saved at price 0) next to priced items
    // of its product is the promotion's to grant again: it neither adds units
    // nor zeroes the price of the paid ones.
    std::set<int64_t> priced;
    for (const data::QuoteItem& item : quote.items)
        if (item.unitPrice.value_or(0) > 0) priced.insert(item.productId.value_or(0));
    auto isGiftBesidePaid = [&](const data::QuoteItem& item) {
        return item.unitPrice && *item.unitPrice == 0 && item.subtotal.value_or(0) == 0 &&
               priced.contains(item.productId.value_or(0));
    };

    // One line per product and variant, in the order they first appear.
    std::vector<Merged> merged;
    std::map<std::pair<int64_t, QString>, size_t> position;
    for (const data::QuoteItem& item : quote.items) {
        if (isGiftBesidePaid(item)) continue;
        const int64_t id = item.productId.value_or(0);
        const auto found = std::find_if(loaded.begin(), loaded.end(), [id](const data::Product& p) { return p.id == id; });
        const data::ProductVariant* variant =
            found == loaded.end() ? nullptr
                                  : data::findVariant(*found, item.selectedVariantSyncId, item.selectedVariantSku);
        const QString key = variant ? data::variantIdentity(*variant) : QString();
        auto [it, fresh] = position.try_emplace({id, key}, merged.size());
        if (fresh) {
            Merged entry;
            if (found != loaded.end()) {
                entry.product = *found;
            } else {
                entry.product.id = id;
                entry.product.name = item.productName.value_or(QString());
                entry.product.price = item.unitPrice.value_or(0);
            }
            if (variant) entry.variant = *variant;
            merged.push_back(std::move(entry));
        }
        Merged& entry = merged[it->second];
        entry.quantity += item.quantity.value_or(1);
        if (item.unitPrice) entry.unitPrice = item.unitPrice;
    }
    // A line whose variant is gone goes without one: the sale then asks for it.
    for (const Merged& entry : merged) {
        const std::optional<QString> sku = entry.variant ? std::optional(entry.variant->sku) : std::nullopt;
        cart.addCartLine(entry.product, 1, entry.variant);
        cart.setCartLineQuantity(entry.product.id, entry.quantity, sku);
        if (entry.unitPrice) cart.setCartLinePrice(entry.product.id, *entry.unitPrice, sku);
    }
}

}  // namespace bk::pos
