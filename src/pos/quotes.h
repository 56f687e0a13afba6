#pragma once

// Saved quotes as the sale screen lists them, and putting a quote back into
// the cart.

#include <vector>

#include "data/product.h"
#include "data/quote.h"
#include "platform/state/providers.h"
#include "sales/cart.h"

namespace bk::pos {

// Stored quotes that are not deleted, newest first.
std::vector<data::Quote> storedQuotes(store::Database& db);

class QuoteProviders {
public:
    explicit QuoteProviders(state::AppScope& scope);

    // quotesProvider.
    state::FutureProvider<std::vector<data::Quote>> quotes;
};

// Adds the quote's items to the cart as regular lines without variant, at
// the quote's unit prices. Items of one product become one line holding
// their summed quantity (an item without quantity counts 1; a gift saved at
// price 0 beside priced items of its product is left to the promotions
// engine, which grants it again); the cart is not
// emptied first and a line of that product already there ends with the
// quote's quantity. A product that is no longer among `loaded` is stood in
// for by an unsaved product with the quoted id, name and price.
void addQuoteToCart(sales::CartProvider& cart, const data::Quote& quote, const std::vector<data::Product>& loaded);

}  // namespace bk::pos
