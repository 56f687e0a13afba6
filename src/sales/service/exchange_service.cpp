#include "sales/service/exchange_service.h"

#include <algorithm>
#include <cmath>

#include "app/permissions.h"
#include "data/client.h"
#include "data/balance.h"
#include "data/database_service.h"
#include "data/product.h"
#include "documents/sale_document_data.h"
#include "sales/sale_amounts.h"
#include "inventory/stock_movement_recorder.h"
#include "inventory/stock_reasons.h"
#include "platform/core/errors.h"
#include "platform/core/money.h"
#include "sales/service/sales_service.h"

namespace bk::sales {

namespace {

// Quantities are sums of decimals (1.5 kg less 0.3 kg ...): compare with a
// tolerance far below any weighed unit.
constexpr double kQuantityTolerance = 1e-9;

QString shortNumber(double v) { return QString::number(v, 'g', QLocale::FloatingPointShortest); }


}  // namespace

QString returnExceedsText(const data::SaleItem& line) {
    return QStringLiteral("No se puede devolver más de lo vendido: de \"") +
           line.productName.value_or(kUnknownProductText) + QStringLiteral("\" quedan ") +
           shortNumber(std::max(0.0, availableQuantity(line))) + QStringLiteral(" por devolver.");
}

double availableQuantity(const data::SaleItem& line) { return line.quantity.value_or(0) - line.returnedQuantity; }

double pricePaidPerUnit(const data::SaleItem& line) {
    const double quantity = soldUnits(line);
    if (quantity == 0) return 0;
    return linePaid(line).amount() / quantity;
}

Money refundTotal(const data::Sale& sale, const std::vector<double>& chosen) {
    Money total;
    for (size_t i = 0; i < sale.items.size() && i < chosen.size(); ++i) {
        if (!(chosen[i] > 0)) continue;
        const data::SaleItem& line = sale.items[i];
        // The next units back: what an earlier return took is not paid twice.
        total += lineParts(line, line.returnedQuantity, line.returnedQuantity + chosen[i]).paid;
    }
    return total;
}

double stepUp(double chosen, double available) {
    if (chosen >= available - kQuantityTolerance) return chosen;
    if (chosen + 1 <= available + kQuantityTolerance) return std::min(chosen + 1, available);
    return available;
}

double stepDown(double chosen) {
    if (chosen <= kQuantityTolerance) return 0;
    const double whole = std::floor(chosen + kQuantityTolerance);
    const double below = std::abs(chosen - whole) <= kQuantityTolerance ? whole - 1 : whole;
    return std::max(0.0, below);
}

ExchangeService::ExchangeService(PermissionTest permissionTest, store::Database& db, ExchangeEnvironment environment)
    : hasPermission_(std::move(permissionTest)),
      db_(db),
      clock_(environment.clock ? *environment.clock : SystemClock::instance()),
      notes_(environment.notes ? *environment.notes : state::ChangeNotes::instance()),
      vouchers_(db, clock_, notes_, std::move(environment.newVoucherCode)) {
    notes_.follow(db_);
}

ReturnResult ExchangeService::processReturn(int64_t saleId, const std::vector<double>& quantities) {
    if (!hasPermission_ || !hasPermission_(QStringLiteral("pos.refund"))) throw AppError(kRefundDeniedText);

    ReturnResult result = db_.write({kStockReturnNote}, [&] {
        // Read here, not from the page: another page or an earlier try may
        // have returned units since it was opened.
        std::optional<data::Sale> sale = data::sales(db_).get(saleId);
        if (!sale) throw AppError(kSaleNotFoundText);
        if (quantities.size() != sale->items.size()) throw AppError(kSaleChangedText);
        for (size_t i = 0; i < quantities.size(); ++i) {
            const double q = quantities[i];
            if (q == 0) continue;
            if (!std::isfinite(q) || q < 0 || q > availableQuantity(sale->items[i]) + kQuantityTolerance)
                throw AppError(returnExceedsText(sale->items[i]));
        }
        const Money refund = refundTotal(*sale, quantities);
        if (refund <= Money()) throw AppError(kNothingToReturnText);

        const Instant now = clock_.now();
        const bool onAccount = sale->paymentMethod == kCurrentAccountMethod && sale->clientId;
        // Read before the lines change: older returns are valued by their units.
        const Money owedBefore = onAccount ? saleStillOwed(*sale) : Money();
        const Money creditedBefore = onAccount ? returnedOnAccount(*sale) : Money();
        const QString reason = inventory::reasons::saleReturn(documents::heldNumberText(*sale));
        for (size_t i = 0; i < quantities.size(); ++i) {
            const double q = quantities[i];
            if (q <= 0) continue;
            data::SaleItem& line = sale->items[i];
            line.returnedQuantity += q;
            line.lastUpdated = now;
            if (!line.productId) continue;
            std::optional<data::Product> product = data::products(db_).get(*line.productId);
            if (!product) continue;
            // The same rule as a cancellation: a line sold by variant goes
            // back to that variant, the product then holding their sum.
            inventory::MovementLinks links{.originSaleSyncId = sale->syncId};
            if (!putBackSoldUnits(*product, line, q, links)) continue;
            inventory::recordStockMovement(db_, q, reason, *product, links, clock_);
        }

        bool allBack = true;
        for (const data::SaleItem& line : sale->items)
            if (line.returnedQuantity < line.quantity.value_or(0) - kQuantityTolerance) allBack = false;
        sale->hasPartialReturn = true;
        sale->isReturned = allBack;
        // The other terminals must see the returned units.
        sale->isSynced = false;
        sale->lastUpdated = now;

        // Goods not paid for yet come off the debt, never below zero: a
        // voucher for them would pay the client for what they never paid.
        // What the client paid since (a balance below what the sale owes)
        // comes back as the voucher.
        Money credit;
        if (owedBefore > Money()) {
            if (std::optional<data::Client> client = data::clients(db_).get(*sale->clientId)) {
                const Money balance = data::balanceOf(client->balance);
                credit = std::min({refund, owedBefore, std::max(Money(), balance)});
                if (credit > Money()) {
                    client->balance = data::changedBalance(client->balance, -credit);
                    client->isSynced = false;
                    client->lastUpdated = now;
                    data::clients(db_).put(*client);
                }
            }
        }
        // The other terminals take off the debt what was taken here, not
        // what the units were worth: the balance may have held it to less.
        if (onAccount) sale->returnedOnAccountAmount = (creditedBefore + credit).amount();
        data::sales(db_).put(*sale);

        ReturnResult out{*sale, std::nullopt, credit};
        if (const Money voucher = refund - credit; voucher > Money())
            out.voucher = vouchers_.storeNewVoucher({sale->clientId, sale->clientName, sale->id, voucher.amount()});
        return out;
    });

    return result;
}

std::shared_ptr<ExchangeService> exchangeServiceFor(state::AppScope& scope) {
    return std::make_shared<ExchangeService>(
        [&scope](const QString& code) { return app::hasPermission(scope, code); }, data::database());
}

}  // namespace bk::sales
