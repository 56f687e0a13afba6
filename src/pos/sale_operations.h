#pragma once

// Registers the sales service's operations on stored sales
// (app/sale_operations.h) for the screens of the modules below the point
// of sale.

namespace bk::pos {

void installSaleOperations();

}  // namespace bk::pos
