// The web-store builder's answers: any body is read into an object or
// refused, and every text made from an answer for the screen is made
// without failing and says something.

#include "fuzz/fuzz_target.h"
#include "platform/core/errors.h"
#include "webstore/store_client.h"
#include "webstore/store_setup.h"

// Each target in its own namespace: the suite builds them in one batch.
namespace bk::fuzz::store_builder_target {

using namespace bk::webstore;

BK_FUZZ_TARGET(store_builder) {
    const QString body = bk::fuzz::text(data, size);
    QJsonObject reply;
    try {
        reply = decodeJsonObject(body);
    } catch (const bk::AppError&) {
    }
    for (int status : {200, 400, 401, 404, 500}) {
        BK_FUZZ_CHECK(!describeStoreError(status, reply).isEmpty(), std::to_string(status));
        BK_FUZZ_CHECK(!storeServiceErrorText(status, body, reply).isEmpty(), std::to_string(status));
        (void)isDeviceNotRegistered(status, body);
    }
    (void)domainResultText(reply);
    (void)publishedText(reply);
    (void)subdomainChangedText(reply);
    (void)storeCreatedText(reply);
    (void)slugify(body);
}

}  // namespace bk::fuzz::store_builder_target
