#pragma once

// What the point of sale lends the screens below it for a stored sale:
// the sales service's operations (app/sale_operations.h).

namespace bk::pos::ui {

void installSaleFlows();

}  // namespace bk::pos::ui
