// The shipping-carrier accounts answer: any body is refused with a message
// or read into accounts with their whole ids.

#include "fuzz/fuzz_target.h"
#include "logistics/shipping_api_service.h"
#include "platform/core/errors.h"

// Each target in its own namespace: the suite builds them in one batch.
namespace bk::fuzz::shipping_api_target {

BK_FUZZ_TARGET(shipping_api) {
    try {
        const auto accounts = bk::logistics::readCarrierList(200, bk::fuzz::bytes(data, size));
        for (const auto& a : accounts) BK_FUZZ_CHECK(a.id > -9.1e15 && a.id < 9.1e15, std::to_string(a.id));
    } catch (const bk::AppError& e) {
        BK_FUZZ_CHECK(!e.message().isEmpty(), "an empty refusal");
    }
}

}  // namespace bk::fuzz::shipping_api_target
