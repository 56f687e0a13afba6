/*
 * Passes the installation request on to installSaleOperations, adding nothing itself.
 */
#include "pos/ui/sale_flows.h"

#include "pos/sale_operations.h"

namespace bk::pos::ui {

void installSaleFlows() { installSaleOperations(); }

}  // namespace bk::pos::ui
