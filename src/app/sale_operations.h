#pragma once

// What the point of sale does to a stored sale, for the screens of the
// modules below it (the cash register's receipts). The point of sale
// registers the operations from its install function; an operation that
// nobody registered raises std::bad_function_call, which the screens show as
// any other failure.

#include <QString>
#include <cstdint>
#include <functional>
#include <qcoro/qcorotask.h>

#include "data/sale.h"

namespace bk::state {
class AppScope;
}

namespace bk::app {

struct SaleOperations {
    // A stored internal receipt invoiced in ARCA with voucher class `letter`.
    std::function<QCoro::Task<data::Sale>(state::AppScope&, QString documentNumber, QString clientName,
                                          QString clientVatCondition, QString letter, int64_t saleId)>
        issueFiscalInvoice;
    // The buyer's name, document and VAT condition and the payment method of
    // a stored sale (an empty payment method keeps the stored one).
    std::function<QCoro::Task<data::Sale>(state::AppScope&, int64_t saleId, QString clientName,
                                          QString clientDocument, QString clientVatCondition, QString paymentMethod)>
        updateCustomerData;
};

void setSaleOperations(SaleOperations operations);
const SaleOperations& saleOperations();

}  // namespace bk::app
