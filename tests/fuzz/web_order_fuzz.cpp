// A web-store order made a sale: any order is refused with its reference or
// stored with every amount and quantity finite and within bounds, dated by
// its "created_at" when that is a readable date.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "fuzz/fuzz_store.h"
#include "fuzz/fuzz_target.h"
#include "invoicing/arca_service.h"
#include "platform/core/errors.h"
#include "sales/service/sales_service.h"
#include "support/await.h"
#include "webstore/web_orders.h"

// Each target in its own namespace: the suite builds them in one batch.
namespace bk::fuzz::web_order_target {

using namespace bk;

namespace {

// As the importer reads an order's amounts: absent is 0, anything but a
// number refuses the order.
std::optional<double> amountOf(const QJsonObject& order, const char* key) {
    const QJsonValue v = order.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) return 0.0;
    if (!v.isDouble()) return std::nullopt;
    return v.toDouble();
}

}  // namespace

BK_FUZZ_TARGET(web_order) {
    const QJsonDocument doc = QJsonDocument::fromJson(fuzz::bytes(data, size));
    if (!doc.isObject()) return;
    const QJsonObject order = doc.object();
    const auto total = amountOf(order, "total");
    const auto shipping = amountOf(order, "shipping_cost");
    if (!total || !shipping) return;
    std::vector<QJsonObject> lines;
    for (const QJsonValue& v : order.value(QLatin1String("items")).toArray())
        if (v.isObject()) lines.push_back(v.toObject());

    fuzz::FreshStore s;
    auto sales = s.salesService();
    try {
        (void)test::await(sales->createWebOrderSale(lines, *shipping, *total, webstore::orderDate(order, Instant(0)),
                                                    QStringLiteral("Cliente"), QStringLiteral("BUILDER:1")));
    } catch (const AppError&) {
        // refused with the order's reference
    }
    fuzz::checkStoredNumbers(*s.db, "web order");
}

}  // namespace bk::fuzz::web_order_target
