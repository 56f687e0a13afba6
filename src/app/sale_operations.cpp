/*
 * Keeps one process-wide set of sale operations, empty until setSaleOperations() replaces it as a
 * whole.
 */
#include "app/sale_operations.h"

#include <utility>

namespace bk::app {

namespace {
SaleOperations& registered() {
    static SaleOperations operations;
    return operations;
}
}  // namespace

void setSaleOperations(SaleOperations operations) { registered() = std::move(operations); }

const SaleOperations& saleOperations() { return registered(); }

}  // namespace bk::app
