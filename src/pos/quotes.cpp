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

    std::vector<Merged> merged;  // in the order products first appear
    std::map<int64_t, size_t> position;
    for (const data::QuoteItem& item : quote.items) {
        if (isGiftBesidePaid(item)) continue;
        const int64_t id = item.productId.value_or(0);
        auto [it, fresh] = position.try_emplace(id, merged.size());
        if (fresh) {
            Merged entry;
            const auto found = std::find_if(loaded.begin(), loaded.end(),
                                            [id](const data::Product& p) { return p.id == id; });
            if (found != loaded.end()) {
                entry.product = *found;
            } else {
                entry.product.id = id;
                entry.product.name = item.productName.value_or(QString());
                entry.product.price = item.unitPrice.value_or(0);
            }
            merged.push_back(std::move(entry));
        }
        Merged& entry = merged[it->second];
        entry.quantity += item.quantity.value_or(1);
        if (item.unitPrice) entry.unitPrice = item.unitPrice;
    }
    for (const Merged& entry : merged) {
        cart.addCartLine(entry.product, 1);
        cart.setCartLineQuantity(entry.product.id, entry.quantity);
        if (entry.unitPrice) cart.setCartLinePrice(entry.product.id, *entry.unitPrice);
    }
}

}  // namespace bk::pos
