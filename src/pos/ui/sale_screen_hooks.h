#pragma once

// Screens of later subsystems that the sale screen opens, filled by those
// subsystems' install functions. An empty entry opens nothing.

#include <QWidget>
#include <functional>

namespace bk::state {
class AppScope;
}

namespace bk::pos::ui {

struct SaleScreenHooks {
    static SaleScreenHooks& instance();

    // The product editor for a new product, as a full page over the window
    // of `from`; `closed` runs once the page has closed.
    std::function<void(state::AppScope&, QWidget* from, std::function<void()> closed)> openNewProduct;
};

}  // namespace bk::pos::ui
