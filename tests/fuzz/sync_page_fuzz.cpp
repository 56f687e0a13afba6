// A page of the cloud sync: applied into a fresh store, whatever it holds,
// and every amount and quantity stored from it is finite and within bounds.

#include <QJsonDocument>
#include <QJsonObject>

#include "fuzz/fuzz_store.h"
#include "fuzz/fuzz_target.h"
#include "platform/core/errors.h"
#include "sync/sync_pull.h"

// Each target in its own namespace: the suite builds them in one batch.
namespace bk::fuzz::sync_page_target {

using namespace bk;

BK_FUZZ_TARGET(sync_page) {
    const QJsonDocument doc = QJsonDocument::fromJson(fuzz::bytes(data, size));
    if (!doc.isObject()) return;
    fuzz::FreshStore s;
    sync::SyncPullApplier applier(*s.db, QStringLiteral("http://127.0.0.1:9"), QStringLiteral("m1"),
                                  QStringLiteral("clave"));
    sync::PullState state;
    try {
        applier.applyPulledPage(doc.object(), state);
        applier.applyPulledPaymentRecords(state.paymentRecords);
        applier.applyPulledSaleItems(state.saleItems);
        applier.applyPulledStockMovements(state.stockMovements, state.productsWithPulledMovements);
        applier.applyStockSnapshot(state.stockSnapshot, state.productsWithPulledMovements);
        applier.settleCreatedClientBalances(state.createdClients);
    } catch (const AppError&) {
        // a refused page stores nothing of its own transaction
    }
    fuzz::checkStoredNumbers(*s.db, "sync page");
}

}  // namespace bk::fuzz::sync_page_target
