/*
 * Connects the sales service to the operation slots that the app layer offers to other modules.
 * Installing fills an app::SaleOperations with the two coroutines below and hands it over. A later
 * call through a slot looks the service up in the scope passed in, starts the service's task and
 * gives back its sale.
 */
#include "pos/sale_operations.h"

#include <memory>

#include "app/sale_operations.h"
#include "pos/sales_service.h"

namespace bk::pos {

namespace {

// Each operation keeps the service it reads alive until its work ends.
std::shared_ptr<SalesService> service(state::AppScope& scope) {
    return scope.get<SalesProviders>().salesService.value();
}

QCoro::Task<data::Sale> issueFiscalInvoice(state::AppScope& scope, QString documentNumber, QString clientName,
                                           QString clientVatCondition, QString letter, int64_t saleId) {
    // Only this lookup uses the scope; after the suspension the coroutine needs just its own
    // shared pointer.
    std::shared_ptr<SalesService> sales = service(scope);
    auto issuing = sales->issueFiscalInvoice(std::move(documentNumber), std::move(clientName),
                                             std::move(clientVatCondition), std::move(letter), saleId);
    co_return co_await issuing;
}

QCoro::Task<data::Sale> updateCustomerData(state::AppScope& scope, int64_t saleId, QString clientName,
                                           QString clientDocument, QString clientVatCondition, QString paymentMethod) {
    std::shared_ptr<SalesService> sales = service(scope);
    // The strings are parameters held by value, so they can be moved on.
    auto updating = sales->updateSaleCustomerData(saleId, std::move(clientName), std::move(clientDocument),
                                                  std::move(clientVatCondition), std::move(paymentMethod));
    co_return co_await updating;
}

}  // namespace

void installSaleOperations() {
    app::SaleOperations operations;
    operations.issueFiscalInvoice = issueFiscalInvoice;
    operations.updateCustomerData = updateCustomerData;
    app::setSaleOperations(std::move(operations));
}

}  // namespace bk::pos
