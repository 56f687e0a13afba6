/*
 * Turns a cart into a stored sale, and also cancels, edits and quotes. createSale checks
 * permissions, builds the sale in memory with its discounts and VAT split by line, asks the tax
 * agency for an authorisation when the receipt is fiscal, and then commits. The commit is one
 * database write that numbers the sale and settles stock, the client's account, vouchers and the
 * payment record; the stock pushes to the shops follow it and cannot undo it. Amounts are worked
 * in whole cents, so that the lines, the rates and the total agree. Once the agency has authorised
 * a voucher, a failed commit has to leave its data somewhere it can be recovered, and the helpers
 * for that are here too.
 */
#include "sales/service/sales_service.h"
#include "sales/service/exchange_service.h"

#include <QDebug>
#include <algorithm>
#include <cstdlib>
#include <unordered_map>

#include "app/permissions.h"
#include "app/session.h"
#include "data/card_transaction.h"
#include "data/check_record.h"
#include "data/balance.h"
#include "data/database_service.h"
#include "sales/sale_amounts.h"
#include "data/voucher.h"
#include "data/client.h"
#include "inventory/stock_movement_recorder.h"
#include "invoicing/voucher_classes.h"
#include "inventory/stock_reasons.h"
#include "platform/core/errors.h"
#include "platform/core/ids.h"
#include "platform/core/money.h"
#include "platform/core/numbers.h"
#include "platform/prefs/preferences.h"
#include "platform/system/log_categories.h"

namespace bk::sales {

namespace {

const QString kFacturaPrefix = QStringLiteral("Factura");



// Both conditions count. A "Factura B" in a shop with enableArcaBilling off is not fiscal: it
// needs the blank receipt permission, skips the agency and is stored with letter X.
bool isFiscalRequest(const SaleRequest& request) {
    return request.receiptType.startsWith(kFacturaPrefix) && request.businessProfile.enableArcaBilling;
}

struct FiscalVoucher {
    QString letter;
    // Matches letter C, the fallback of fiscalVoucherFor.
    int type = 11;
};

// Compares the whole text, so anything other than A, B or M, including a type not listed here,
// becomes C with type 11. Letter and type must stay paired: one is stored and printed, the other
// is also sent in the request.
FiscalVoucher fiscalVoucherFor(const QString& receiptType) {
    if (receiptType == QStringLiteral("Factura A")) return {QStringLiteral("A"), 1};
    if (receiptType == QStringLiteral("Factura B")) return {QStringLiteral("B"), 6};
    if (receiptType == QStringLiteral("Factura M")) return {QStringLiteral("M"), 51};
    return {QStringLiteral("C"), 11};
}

// The amount actually charged by the payment method: what the vouchers do
// not cover.
Money vouchersCover(const SaleRequest& request, Money total) {
    // Returns the part the vouchers pay, held between zero and the total: vouchers of 1500 on a
    // total of 1000 give 1000, and a negative amount gives 0. The total must not be negative,
    // because std::clamp needs its lower bound not to exceed the upper one; buildSale floors it
    // first.
    return std::clamp(Money::fromAmount(std::max(0.0, request.vouchersAmount)), Money(), total);
}

// Text of spaces alone counts as absent, so a caller's value_or default applies to it as well.
std::optional<QString> trimmedOrNone(const QString& text) {
    const QString t = text.trimmed();
    return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
}

// Meant for card payments only: whatever is not the debit method is treated as credit, so 3
// installments give 15 days and a single one gives 8.
int settlementDays(const SaleRequest& request) {
    if (request.paymentMethod == kDebitCardMethod) return 1;
    return request.card.installments > 1 ? 15 : 8;
}

// Lowers the stock a cart line sells on `product` as read now, or refuses
// the line with the reason: its variant is gone, or it names none.
void moveCartLineUnits(data::Product& product, const CartLine& line, inventory::MovementLinks& links) {
    const std::optional<QString> identity =
        line.variant ? std::optional(data::variantIdentity(*line.variant)) : std::nullopt;
    // The quantity is negated because moveSoldUnits adds the change it is given. Only the product
    // in memory changes here; storing it is left to the caller.
    if (!moveSoldUnits(product, identity, line.variantSku(), -line.quantity, links))
        throw AppError(line.variant ? variantGoneText(product.name, line.variant->name)
                                    : variantNeededText(product.name));
}

// The same lookup on the stored products, changing nothing: a fiscal
// voucher is never asked for a sale the store would refuse afterwards.
void refuseUnsellableLines(store::Database& db, const std::vector<CartLine>& lines) {
    for (const CartLine& line : lines) {
        std::optional<data::Product> product = data::products(db).get(line.product.id);
        // A product that is no longer stored refuses nothing; commitSale passes over the same line
        // without a stock movement.
        if (!product) continue;
        inventory::MovementLinks links;
        // Works on a copy read for this line and then dropped. Only the AppError it may throw
        // matters here.
        moveCartLineUnits(*product, line, links);
    }
}

}  // namespace

// ------------------------------------------------------------------ amounts

namespace {

// Adds `amount` to `share` over the lines of `over` in proportion to their
// cents, truncated toward zero, the rest on the last of them.
void spread(int64_t amount, const std::vector<size_t>& over, const std::vector<int64_t>& cents,
            std::vector<int64_t>& share) {
    int64_t weight = 0;
    for (size_t i : over) weight += cents[i];
    // With no weight there is nothing to divide by, and the amount stays unplaced.
    if (over.empty() || weight == 0) return;
    int64_t given = 0;
    for (size_t k = 0; k + 1 < over.size(); ++k) {
        // The 128-bit product keeps amount times cents from overflowing before the division brings
        // it back into range.
        const int64_t part = static_cast<int64_t>(static_cast<__int128>(amount) * cents[over[k]] / weight);
        share[over[k]] += part;
        given += part;
    }
    // The last line takes what truncation left, so the shares add up to the amount exactly: 100
    // cents over three equal lines give 33, 33 and 34. A negative amount works the same way, with
    // -33, -33 and -34.
    share[over.back()] += amount - given;
}

}  // namespace

// Returns what each line costs after discounts, in cart order, adding up to totalCents whenever
// some line has a price. Lines of 1000 and 500 cents with a total of 1200 and no promotions have
// 300 to give: the first gives 300 * 1000 / 1500 = 200, the last gives the other 100, and the
// result is 800 and 400.
std::vector<int64_t> discountedLineCents(const std::vector<CartLine>& lines, int64_t totalCents,
                                         const std::vector<AppliedPromotion>& promotions) {
    const size_t n = lines.size();
    std::vector<int64_t> cents(n, 0);
    std::vector<size_t> priced;
    int64_t sum = 0;
    for (size_t i = 0; i < n; ++i) {
        // A line with a negative total counts as zero, so it neither adds to the sum nor takes
        // part in the discount.
        cents[i] = std::max<int64_t>(0, toCents(cartLineTotal(lines[i])));
        sum += cents[i];
        if (cents[i] > 0) priced.push_back(i);
    }
    // Without a priced line there is nothing to share over. Any total above zero is then left for
    // buildSale, which books it as exempt.
    if (priced.empty()) return std::vector<int64_t>(n, 0);

    // Negative only when rounding left the total a few cents above the lines.
    const int64_t discount = sum - std::max<int64_t>(0, totalCents);
    std::vector<int64_t> share(n, 0);
    int64_t placed = 0;
    std::vector<size_t> promoted;
    for (const AppliedPromotion& result : promotions) {
        // Indexes beyond the cart and lines without a price are dropped, as they have nothing to
        // give.
        std::vector<size_t> covered;
        for (size_t i : result.lines)
            if (i < n && cents[i] > 0) covered.push_back(i);
        const int64_t amount = toCents(result.discount);
        // A promotion that lands on no line is not added to `placed`, so its amount stays in the
        // rest that is shared below.
        if (covered.empty() || amount <= 0) continue;
        spread(amount, covered, cents, share);
        placed += amount;
        // Each line goes in once even when two promotions cover it; a repeated index would make
        // spread weigh it twice.
        for (size_t i : covered)
            if (std::find(promoted.begin(), promoted.end(), i) == promoted.end()) promoted.push_back(i);
    }
    // The rounding rest of the promotions stays on the lines they cover, so
    // a line of another rate (an undiscounted exempt one) keeps its price.
    // A larger gap is a discount no result places: all lines share it.
    std::sort(promoted.begin(), promoted.end());
    // The rest counts as rounding while it is at most one cent per promotion. With two promotions,
    // a rest of 2 cents stays on the promoted lines, while 3 cents is spread over all priced
    // lines. It is negative when the promotions claim more than the total shows.
    const int64_t rest = discount - placed;
    const bool roundingRest = std::llabs(rest) <= static_cast<int64_t>(promotions.size());
    spread(rest, promoted.empty() || !roundingRest ? priced : promoted, cents, share);

    // A line cannot give more than it has: the excess goes to the lines
    // before it, then after it.
    for (size_t i = n; i-- > 0;) {
        // Lines of 1000 and 200 cents with shares of 0 and 300: the second is cut to 200 and its
        // excess of 100 moves to the first. The shares add up to no more than the lines are worth,
        // so there is room for the whole excess.
        int64_t excess = share[i] - cents[i];
        if (excess <= 0) continue;
        share[i] = cents[i];
        // Gives line j as much of the excess as it still has room for. A line that is itself over
        // its price has negative room and is passed over; the outer loop deals with it in its own
        // turn.
        auto take = [&](size_t j) {
            const int64_t part = std::min(excess, cents[j] - share[j]);
            if (part <= 0) return;
            share[j] += part;
            excess -= part;
        };
        for (size_t j = i; j-- > 0 && excess > 0;) take(j);
        for (size_t j = i + 1; j < n && excess > 0; ++j) take(j);
    }

    std::vector<int64_t> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = cents[i] - share[i];
    return out;
}

// `amount` is what the line costs after discounts, while unit price and subtotal keep the cart's
// figures. The line's tax parts are also added to `sums`, so one SaleSums has to be passed through
// all the lines of a sale.
data::SaleItem toSaleLine(const CartLine& line, Money amount, SaleSums& sums, Instant now) {
    data::SaleItem item;
    item.productId = line.product.id;
    item.productName = cartLineLabel(line);
    if (line.variant) {
        item.selectedVariantSku = line.variant->sku;
        item.selectedVariantName = line.variant->name;
        item.selectedVariantSyncId = data::variantIdentity(*line.variant);
    }
    item.quantity = line.quantity;
    item.unitPrice = line.unitPrice;
    const double lineTotal = cartLineTotal(line);
    item.subtotal = lineTotal;
    // A line of 1000 that ends at 800 stores 200. The figure is negative when a rounding cent
    // raised the line above its own price, and buildSale counts on that when it adds the lines'
    // discounts.
    item.discountAmount = (std::max(Money(), Money::fromAmount(lineTotal)) - amount).amount();
    item.isBonus = line.isBonus;
    item.promotionName = line.promotionName;
    const double rate = line.product.vatRate;
    item.vatRate = rate;

    // A line with no rate, or with nothing left to pay, has no VAT to split. Its amount goes to
    // the exempt sum and its own net and VAT stay at zero.
    if (rate > 0 && amount > Money()) {
        const RateParts parts = splitAtRate(rate, amount);
        item.netAmount = parts.base.amount();
        item.vatAmount = parts.vat.amount();
        sums.net += parts.base;
        sums.vat += parts.vat;
    } else {
        item.netAmount = 0.0;
        item.vatAmount = 0.0;
        sums.exempt += amount;
    }

    // A new line has nothing returned yet.
    item.returnedQuantity = 0;
    item.syncId = newId();
    item.isDeleted = false;
    item.lastUpdated = now;
    return item;
}

// ------------------------------------------------------------------ service

SalesService::SalesService(PermissionTest permissionTest, CurrentUserGetter currentUser,
                           store::Database& db, invoicing::ArcaService arca,
                           SalesServiceEnvironment environment)
    : hasPermission_(std::move(permissionTest)),
      currentUser_(std::move(currentUser)),
      db_(db),
      arca_(std::move(arca)),
      clock_(environment.clock ? *environment.clock : SystemClock::instance()),
      notes_(environment.notes ? *environment.notes : state::ChangeNotes::instance()),
      wooPush_(environment.wooPush),
      meliPush_(environment.meliPush),
      terminal_(sync::thisTerminal) {
    notes_.follow(db_);
}

// Throws at the first permission that is missing. The discount permission is asked for only when
// some line sells below list price, and the receipt permission follows isFiscalRequest, not the
// receipt type alone.
void SalesService::checkPermissions(const SaleRequest& request) const {
    if (!hasPermission_(QStringLiteral("pos.sale"))) throw AppError(kSaleDeniedText);
    if (!hasPermission_(QStringLiteral("pos.discount")) &&
        std::any_of(request.lines.begin(), request.lines.end(), sellsBelowListPrice))
        throw AppError(kDiscountDeniedText);
    if (isFiscalRequest(request)) {
        if (!hasPermission_(QStringLiteral("billing.arca"))) throw AppError(kArcaBillingDeniedText);
    } else if (!hasPermission_(QStringLiteral("billing.blank"))) {
        throw AppError(kBlankReceiptDeniedText);
    }
}

// Builds the sale without writing anything. It fills `rates` for the agency's request as well, so
// both come from the same line amounts. The receipt number is given later by commitSale, and the
// fiscal fields by createSale.
data::Sale SalesService::buildSale(const SaleRequest& request, Instant now,
                                   RateTable& rates) const {
    const Money total = std::max(Money(), Money::fromAmount(request.total));

    data::Sale sale;
    sale.date = now;
    sale.lastUpdated = now;
    sale.syncId = newId();
    sale.isSynced = false;
    sale.isDeleted = false;
    sale.isReturned = false;
    sale.hasPartialReturn = false;

    // The getter itself may be empty, and there may be no user; the sale is then stored without a
    // seller.
    if (const std::optional<data::User> user = currentUser_ ? currentUser_() : std::nullopt) {
        sale.sellerId = user->id;
        sale.sellerName = user->name;
    }
    sale.total = total.amount();
    sale.paymentMethod = request.paymentMethod;
    if (request.client) {
        sale.clientId = request.client->id;
        sale.clientName = request.client->name;
        sale.clientDocument = request.client->documentNumber;
        sale.clientVatCondition = request.client->accountType;
    }
    if (request.totalDiscount > 0) sale.totalDiscount = request.totalDiscount;
    sale.appliedPromoNames = request.promotionNames;
    sale.appliedVoucherCodes = request.voucherCodes;
    // What the vouchers pay of this sale; the rest stays on them.
    sale.appliedVouchersAmount = vouchersCover(request, total).amount();

    const ShippingDetails& s = request.shipping;
    sale.shippingProvider = s.carrier;
    sale.trackingNumber = s.trackingNumber;
    sale.shippingStatus = s.status;
    sale.shippingCost = s.cost;
    sale.marketplaceCommission = s.platformCommission;
    sale.isCashOnDelivery = s.cashOnDelivery;
    sale.deliveryNote = s.deliveryNote;
    sale.deliveryReminderDate = s.reminderDate;
    sale.deliveryReminderNotes = s.reminderNotes;
    sale.marketplaceOrderId = std::nullopt;

    SaleSums sums;
    // Has one entry for each cart line in the same order. The loop that fills `rates` relies on
    // amounts, request.lines and sale.items sharing their indexes.
    const std::vector<int64_t> amounts = discountedLineCents(request.lines, total.cents(), request.promotions);
    sale.items.reserve(request.lines.size());
    for (size_t i = 0; i < request.lines.size(); ++i)
        sale.items.push_back(toSaleLine(request.lines[i], Money::fromCents(amounts[i]), sums, now));
    // Per rate, the lines' shares add up to what the voucher declares.
    for (const auto& [rate, gained] : balanceRateShares(sale.items)) {
        // What the net gains the VAT loses, so their sum, and with it the sale's total, does not
        // move.
        sums.net += gained;
        sums.vat -= gained;
    }
    for (size_t i = 0; i < sale.items.size(); ++i) {
        const data::SaleItem& item = sale.items[i];
        // Per rate: the taxed lines' net and VAT; exempt amounts under rate 0.
        const double rate = item.vatRate.value_or(21.0);
        if (rate > 0) {
            RateParts& entry = rates[rate];
            entry.base += Money::fromAmount(item.netAmount.value_or(0));
            entry.vat += Money::fromAmount(item.vatAmount.value_or(0));
        } else {
            // toSaleLine left net and VAT at zero on such a line, so its amount has to come from
            // the discounted cents.
            rates[0].base += Money::fromCents(amounts[i]);
        }
    }
    // Only a total without any priced line leaves a rest; it has no VAT to split.
    const Money rest = total - sums.net - sums.vat - sums.exempt;
    // With every line at price zero and a total of 50, the whole 50 is booked as exempt, here and
    // under rate 0. That keeps net + VAT + exempt equal to the total.
    if (!rest.isZero()) {
        sums.exempt += rest;
        rates[0].base += rest;
    }
    sale.netAmount = sums.net.amount();
    sale.vatAmount = sums.vat.amount();
    sale.exemptAmount = sums.exempt.amount();
    // The discount printed is what the lines gave, so lines - discount =
    // total: a rounding rest no promotion claimed is printed too, never
    // hidden on a line.
    Money given;
    for (const data::SaleItem& item : sale.items) given += Money::fromAmount(item.discountAmount.value_or(0));
    if (given > Money())
        sale.totalDiscount = given.amount();
    else
        sale.totalDiscount.reset();
    return sale;
}

// The request is taken by value because the coroutine reads it again after waiting for the agency.
// Whatever can refuse the sale on local grounds runs before that wait, while no voucher exists
// yet.
QCoro::Task<data::Sale> SalesService::createSale(SaleRequest request) {
    // A service rebuilt while this sale waits for the tax agency stays alive.
    const std::shared_ptr<SalesService> keepAlive = weak_from_this().lock();

    checkPermissions(request);

    // Dates the sale at the moment of the request. commitSale reads the clock again, so stock,
    // vouchers and payment may carry a later time after a slow answer.
    const Instant now = clock_.now();
    RateTable rates;
    data::Sale sale = buildSale(request, now, rates);

    CommitResult result;
    if (isFiscalRequest(request)) {
        const FiscalVoucher voucher = fiscalVoucherFor(request.receiptType);
        // A sale without a client goes on with an empty document and no VAT condition; the two
        // checks below receive them like that.
        const QString document = request.client ? request.client->documentNumber : QString();
        const std::optional<QString> condition =
            request.client ? std::optional<QString>(request.client->accountType) : std::nullopt;
        // A document the agency would refuse (or read as another number) never reaches it.
        if (const auto refusal =
                invoicing::buyerDocumentRefusal(document, request.client ? request.client->name : QString())) {
            std::optional<int64_t> clientId;
            // Only a stored client has an id worth passing on with the error.
            if (request.client && request.client->id != store::autoIncrementId) clientId = request.client->id;
            throw invoicing::BuyerDocumentError(*refusal, clientId);
        }
        // A class the agency would refuse for this shop and buyer never reaches it.
        if (const auto refusal = invoicing::voucherLetterRefusal(request.businessProfile.vatCondition, condition,
                                                                 document, voucher.letter))
            throw AppError(*refusal);
        const invoicing::BuyerDocument buyer = invoicing::buyerDocument(document);

        // Checked again where the sale is stored; a pull may still remove
        // a variant while the agency answers.
        refuseUnsellableLines(db_, request.lines);

        invoicing::CaeRequestOptions options;
        // The rates are moved out and must not be read after this line.
        options.rates = std::move(rates);
        if (request.client) options.receiverVatCondition = request.client->accountType;

        // The point of no return: up to here a refusal costs nothing, but after a successful
        // answer the voucher exists at the agency whatever happens to the sale.
        const invoicing::CaeResult cae =
            co_await arca_.requestCae(buyer.number, buyer.type, voucher.type, request.businessProfile,
                                      sale.total, std::move(options));
        // Nothing has been written at this point, so the sale ends here without a receipt number
        // or a stock movement.
        if (!cae.success)
            throw invoicing::AgencyError(cae.failure,
                                         cae.errorMessage.isEmpty() ? kUnknownArcaErrorText : cae.errorMessage);

        sale.isFiscal = true;
        sale.invoiceLetter = voucher.letter;
        sale.invoiceType = voucher.type;
        // Changes only the figures to be stored; the rates went out with the request above.
        if (isWithoutVat(sale)) removeVat(sale);
        sale.pointOfSale = request.businessProfile.pointOfSale.value_or(1);
        // These fields have to be set before commitAuthorisedSale, which builds its recovery text
        // from them.
        sale.invoiceNumber = cae.voucherNumber;
        sale.cae = cae.cae;
        sale.caeVoidDate = cae.caeDueDate;
        sale.invoiceDate = agencyDate(cae, now);
        sale.qrDataUrl = cae.qrUrl;
        result = commitAuthorisedSale(sale, request, cae);
    } else {
        sale.isFiscal = false;
        sale.invoiceLetter = QStringLiteral("X");
        // A shop that charges no VAT keeps its receipts all net, as its books read them.
        if (shopChargesNoVat(request.businessProfile.vatCondition)) removeVat(sale);
        result = commitSale(sale, request);
    }

    // Runs after the write has ended, so a slow or failing shop neither holds the transaction open
    // nor loses the sale.
    pushStock(result);
    co_return sale;
}

// Both kinds of sale are stored here. Everything happens inside a single db_.write, so a refusal
// on the last cart line stops the sale itself as well, not just that line. Returns the products
// sold, for pushStock.
CommitResult SalesService::commitSale(data::Sale& sale, const SaleRequest& request) {
    CommitResult result;
    // Worked on a copy, so a failed attempt leaves the caller's sale as it was.
    data::Sale stored = sale;
    db_.write({QStringLiteral("venta")}, [&] {
        const Instant now = clock_.now();
        // Numbered inside the transaction: two sales never share a number,
        // and a pull that changes this terminal's identity meanwhile does so
        // before or after it, never between the identity read and the write.
        sync::stampReceiptNumber(db_, stored, terminal_());
        // The sale goes in before its payment record, which copies the sale's id.
        data::sales(db_).put(stored);

        // Stock, line by line; a product sold on two lines is read again.
        std::vector<int64_t> order;
        // `order` keeps the products in the order they were first sold, `latest` their state after
        // the last line that touched them. With a stock of 10 sold on lines of 2 and 3, the
        // product is reported once, at 5.
        std::unordered_map<int64_t, data::Product> latest;
        for (const CartLine& line : request.lines) {
            std::optional<data::Product> product = data::products(db_).get(line.product.id);
            // A product removed from the store is still sold: its line stays on the sale, without
            // a movement and without a push.
            if (!product) continue;
            const double q = line.quantity;
            inventory::MovementLinks links{.originSaleSyncId = stored.syncId};
            // A variant removed meanwhile (by a pull, say) refuses the whole
            // sale: the cart keeps the line for the cashier to change.
            moveCartLineUnits(*product, line, links);
            // The product passed in already carries its lowered stock, and `links` names the
            // variant that moveCartLineUnits found. This loop does not put the product itself.
            inventory::recordStockMovement(db_, -q, inventory::reasons::sale, *product, links, clock_);
            // Has to come before the assignment below, which would create the entry and make the
            // test fail for a new product.
            if (!latest.count(product->id)) order.push_back(product->id);
            latest[product->id] = std::move(*product);
        }
        for (int64_t id : order) result.soldProducts.push_back(std::move(latest[id]));

        const PaymentSplit split = paymentSplit(stored);

        // Current account: only what the vouchers did not pay.
        if (request.paymentMethod == kCurrentAccountMethod && request.client &&
            request.client->id != store::autoIncrementId) {
            // Read inside the write, so the charge is applied to the balance as it stands now and
            // not to the copy the cart was holding. An unsaved client has no account, and one
            // removed meanwhile is passed over.
            if (std::optional<data::Client> client = data::clients(db_).get(request.client->id)) {
                client->balance = data::changedBalance(client->balance, split.byMeans);
                client->isSynced = false;
                client->lastUpdated = now;
                data::clients(db_).put(*client);
            }
        }

        // Vouchers, in the order they were applied, up to what the sale needs.
        Money toConsume = split.byVouchers;
        for (const QString& code : request.voucherCodes) {
            if (toConsume <= Money()) break;
            std::optional<data::Voucher> voucher =
                data::voucherWithCode(data::vouchers(db_).query(), code).findFirst();
            // An unknown code, or a voucher already used or emptied, is passed over and the next
            // one is tried. Reading it here, inside the write, catches a voucher spent since it
            // was added to the cart.
            if (!voucher || voucher->isUsed || !(voucher->remainingAmount > 0)) continue;
            const Money available = Money::fromAmount(voucher->remainingAmount);
            Money consumed;
            // The comparison is strict on purpose: a voucher that covers the need exactly takes
            // the other branch and is marked used, instead of staying open with nothing on it.
            if (toConsume < available) {
                voucher->remainingAmount = (available - toConsume).amount();
                consumed = toConsume;
            } else {
                voucher->remainingAmount = 0;
                voucher->isUsed = true;
                voucher->usedDate = now;
                consumed = available;
            }
            voucher->lastUpdated = now;
            voucher->isSynced = false;
            data::vouchers(db_).put(*voucher);
            toConsume -= consumed;
        }

        writePaymentRecord(stored, request, split.byMeans, now);
    });
    // Reached only when the write did not throw; this is how the caller gets the receipt number.
    sale = std::move(stored);
    return result;
}

// Runs inside commitSale's write, so the record and the sale are stored together. Only cheques and
// cards leave a record; the other methods write nothing here. Amounts start from `charged`, the
// part the vouchers did not pay, and not from the sale's total.
void SalesService::writePaymentRecord(const data::Sale& sale, const SaleRequest& request, Money charged,
                                      Instant now) {
    if (charged <= Money()) return;  // the vouchers paid it all: nothing was handed over
    const std::optional<QString> clientName =
        request.client ? std::optional<QString>(request.client->name) : std::nullopt;
    const std::optional<int64_t> clientId =
        request.client ? std::optional<int64_t>(request.client->id) : std::nullopt;

    if (request.paymentMethod == kChequeMethod) {
        const ChequeDetails& c = request.cheque;
        data::CheckRecord cheque;
        // Blank cheque fields get a placeholder text so that the record can still be stored; a
        // missing holder falls back to the client's name first.
        cheque.checkNumber = trimmedOrNone(c.number).value_or(QStringLiteral("S/N"));
        cheque.bank = trimmedOrNone(c.bank).value_or(QStringLiteral("Sin Banco"));
        cheque.amount = charged.amount();
        cheque.issuerName = trimmedOrNone(c.holder).value_or(
            request.client ? request.client->name : QStringLiteral("Cliente POS"));
        cheque.issuerCuit = std::nullopt;
        cheque.clientName = clientName;
        cheque.clientId = clientId;
        cheque.issueDate = now;
        cheque.paymentDate = c.dueDate;
        cheque.checkType = data::CheckType::thirdParty;
        cheque.status = data::CheckStatus::inPortfolio;
        // A rate of 1.2 on 10000 gives a tax of 120 and a net of 9880. The net is obtained by
        // subtracting the rounded tax, so the two add up to the amount charged.
        const Money tax = Money::fromAmount(c.taxRate / 100.0 * charged.amount());
        cheque.taxRate = c.taxRate;
        cheque.taxAmount = tax.amount();
        cheque.netAmount = (charged - tax).amount();
        cheque.saleId = sale.id;
        data::checkRecords(db_).put(cheque);
    } else if (request.paymentMethod == kDebitCardMethod || request.paymentMethod == kCreditCardMethod) {
        const CardDetails& c = request.card;
        const bool debit = request.paymentMethod == kDebitCardMethod;
        data::CardTransaction coupon;
        coupon.cardBrand = c.brand;
        coupon.cardType = debit ? QStringLiteral("Débito") : QStringLiteral("Crédito");
        coupon.installments = c.installments;
        // Worked like the cheque's tax: a rate of 3.5 on 1000 gives 35 of commission and 965 net,
        // with no cent lost between them.
        const Money commission = Money::fromAmount(c.commissionRate / 100.0 * charged.amount());
        coupon.grossAmount = charged.amount();
        coupon.commissionRate = c.commissionRate;
        coupon.commissionAmount = commission.amount();
        coupon.netAmount = (charged - commission).amount();
        coupon.taxWithholdingAmount = 0;
        coupon.transactionDate = now;
        coupon.estimatedSettlementDate = now.plusDays(settlementDays(request));
        coupon.status = QString::fromLatin1(data::cardTransactionPending);
        coupon.authorizationCode = trimmedOrNone(c.authorizationCode);
        coupon.terminalName = c.terminalName;
        coupon.clientName = clientName;
        coupon.clientId = clientId;
        coupon.saleId = sale.id;
        coupon.actualSettlementDate = std::nullopt;
        coupon.notes = std::nullopt;
        data::cardTransactions(db_).put(coupon);
    }
}

// The agency has already authorised the voucher, so a failure must put its details in front of the
// cashier. %1 in both texts takes those details; the first text is for a voucher that was recorded
// for recovery, the second for one that was not.
CommitResult SalesService::commitAuthorisedSale(data::Sale& sale, const SaleRequest& request,
                                               const invoicing::CaeResult& cae) {
    // No mention of the agency by name: the checkout offers to store an
    // internal receipt instead when it reads it, and this sale already has
    // its fiscal voucher.
    const UnstoredTexts texts{
        QStringLiteral("La factura fue autorizada pero la venta no se pudo guardar. "
                       "Anotá estos datos: %1. Quedaron registrados para recuperarlos; "
                       "avisá a un administrador antes de volver a cobrar."),
        QStringLiteral("La factura fue autorizada pero la venta no se pudo guardar, y tampoco "
                       "quedó registrada en este equipo para recuperarla. Anotá ahora estos "
                       "datos: %1; avisá a un administrador antes de volver a cobrar.")};
    // The voucher text is built before the commit is tried, from the fields createSale has just
    // set on the sale.
    CommitResult result = storeAuthorised([&] { return commitSale(sale, request); }, sale,
                                          authorisedVoucherText(QStringLiteral("Factura"), sale), cae, texts);
    // Reached only if storeAuthorised returned normally, so arca_ is not told that a voucher is
    // stored when its sale is not.
    arca_.voucherStored(cae);
    return result;
}

QString authorisedVoucherText(const QString& kind, const data::Sale& voucher, const std::optional<QString>& saleNumber) {
    // Gives a text like "Factura B (tipo 6), punto de venta 3, número 120, CAE ...". Kind and
    // letter go in through one arg call, so a percent sign in the first is not taken for a later
    // marker. Missing values show as empty or 0, and the point of sale as 1, the same default
    // createSale stores.
    QString text = QStringLiteral("%1 %2 (tipo %3), punto de venta %4, número %5, CAE %6")
                       .arg(kind, voucher.invoiceLetter.value_or(QString()))
                       .arg(voucher.invoiceType.value_or(0))
                       .arg(voucher.pointOfSale.value_or(1))
                       .arg(voucher.invoiceNumber.value_or(0))
                       .arg(voucher.cae.value_or(QString()));
    if (saleNumber) text += QStringLiteral(", de la venta ") + *saleNumber;
    return text;
}

// Answers whether some trace of the voucher survives: the journal entry written here, or the copy
// that cae.kept reports.
bool SalesService::keepUnstoredVoucher(const data::Sale& sale, const QString& voucher, const QString& error,
                                       const invoicing::CaeResult& cae) const {
    // Free again for a later sale of the same buyer and total to take.
    arca_.voucherNotStored(cae);
    bool journalled = true;
    // A journal that cannot be written must not replace the error being handled, so it only
    // changes the answer returned.
    try {
        journalUnstoredVoucher(sale, voucher, error);
    } catch (const std::exception&) {
        journalled = false;
    }
    return journalled || cae.kept;
}

// Gives local midnight of the day the agency put on the voucher, or of today when it sent no valid
// date. The two can differ: a sale begun just before midnight may be dated the next day.
Instant agencyDate(const invoicing::CaeResult& cae, Instant now) {
    const QDate day = cae.voucherDate.isValid() ? cae.voucherDate : now.toLocal().date();
    return Instant::fromLocal(day.year(), day.month(), day.day());
}

// The journal is kept in the preferences and not in the database, whose write is what failed, so
// it does not depend on that write working. Entries are added to those already there, and a
// missing list starts empty.
void journalUnstoredVoucher(const data::Sale& sale, const QString& voucher, const QString& error) {
    auto& prefs = prefs::Preferences::instance();
    const QString key = QString::fromLatin1(kCaeRecoveryJournalKey);
    QStringList journal = prefs.getStringList(key).value_or(QStringList());
    // One entry is four parts parted by " | ": local date and time, voucher text, total and error.
    journal << QStringLiteral("%1 | %2 | total %3 | %4")
                   .arg(sale.date.toLocal().toString(QStringLiteral("dd/MM/yyyy HH:mm")), voucher,
                        formatMoney(sale.total), error);
    prefs.setStringList(key, journal);
}

// Sends each sold product to the hooks it qualifies for: a WooCommerce id selects it for one, a
// sync id for the other. A product can go to both.
void SalesService::pushStock(const CommitResult& result) {
    std::vector<data::Product> woo;
    std::vector<data::Product> meli;
    for (const auto& product : result.soldProducts) {
        if (product.wooCommerceId && !product.wooCommerceId->isEmpty()) woo.push_back(product);
        if (product.syncId && !product.syncId->isEmpty()) meli.push_back(product);
    }
    // The sale stands whatever a push does.
    try {
        // Each hook has its own try block, so a failure in the first does not keep the second from
        // running. Either pointer may be null.
        if (wooPush_ && !woo.empty()) wooPush_->pushWooStock(woo);
    } catch (const std::exception& e) {
        qCWarning(lcPos).noquote() << "stock push to WooCommerce:" << errorText(e);
    }
    try {
        if (meliPush_ && !meli.empty()) meliPush_->pushMeliStock(meli);
    } catch (const std::exception& e) {
        qCWarning(lcPos).noquote() << "stock push to Mercado Libre:" << errorText(e);
    }
}

// ------------------------------------------------------------------ stored sales

data::SaleItem negatedSaleLine(const data::SaleItem& line, Instant now) {
    // Credits the line in full, with its own sold units and amounts.
    return creditLine(line, soldUnits(line), lineParts(line), now);
}

// Only an internal receipt can be cancelled here, and only once. The checks run from the most
// general to the most specific, so the user reads the reason that fits.
QCoro::Task<data::Sale> SalesService::cancelSale(int64_t saleId) {
    const std::shared_ptr<SalesService> keepAlive = weak_from_this().lock();

    if (!hasPermission_(QStringLiteral("pos.void"))) throw AppError(kVoidDeniedText);
    std::optional<data::Sale> original = data::sales(db_).get(saleId);
    if (!original) throw AppError(kSaleNotFoundText);
    // A cancellation is told apart by its negative total, so it cannot be cancelled in turn. A
    // sale with a total of zero passes this test.
    if (original->total < 0) throw AppError(kAlreadyCancellationText);
    if (original->isReturned) throw AppError(kAlreadyCancelledText);
    // The agency would keep an invoice this program shows as annulled.
    if (original->isFiscal) throw AppError(kFiscalNeedsCreditNoteText);

    const Instant now = clock_.now();
    // This is only the header. Lines and totals are not set here; `stored` is handed to
    // writeCancellation below and is what the caller gets back.
    data::Sale cancellation = newCreditNoteOf(*original, now);
    cancellation.isFiscal = false;
    cancellation.invoiceLetter = kCancellationLetter;

    data::Sale stored = cancellation;
    writeCancellation(saleId, stored, inventory::reasons::saleCancellation, QStringLiteral("anulación"), now);

    co_return stored;
}

// Buyer and payment method come from the original sale, but seller, terminal and date are those of
// whoever issues the note now. Lines, amounts, letter and number are left for the caller.
data::Sale SalesService::newCreditNoteOf(const data::Sale& original, Instant now) const {
    data::Sale note;
    note.date = now;
    note.lastUpdated = now;
    note.syncId = newId();
    note.isSynced = false;
    // Read once, so that both fields below come from the same identity.
    const sync::TerminalIdentity terminal = terminal_();
    note.terminalId = terminal.id;
    note.sourceMachineId = terminal.installation();
    if (const std::optional<data::User> user = currentUser_ ? currentUser_() : std::nullopt) {
        note.sellerId = user->id;
        note.sellerName = user->name;
    }
    note.paymentMethod = original.paymentMethod;
    note.clientId = original.clientId;
    note.clientName = original.clientName;
    note.clientDocument = original.clientDocument;
    note.clientVatCondition = original.clientVatCondition;
    return note;
}

// Replaces the three client fields as given, even with empty text, while an empty payment method
// keeps the stored one. Amounts, stock and payment records are not touched.
QCoro::Task<data::Sale> SalesService::updateSaleCustomerData(int64_t saleId, QString clientName,
                                                             QString clientDocument, QString clientVatCondition,
                                                             QString paymentMethod) {
    const std::shared_ptr<SalesService> keepAlive = weak_from_this().lock();

    // This first read refuses an unknown sale before a write is opened.
    std::optional<data::Sale> sale = data::sales(db_).get(saleId);
    if (!sale) throw AppError(kSaleNotFoundText);
    db_.write({QStringLiteral("comprobante editado")}, [&] {
        // Read again so a change made meanwhile to other fields is kept.
        sale = data::sales(db_).get(saleId);
        if (!sale) throw AppError(kSaleNotFoundText);
        sale->clientName = clientName;
        sale->clientDocument = clientDocument;
        sale->clientVatCondition = clientVatCondition;
        if (!paymentMethod.isEmpty()) sale->paymentMethod = paymentMethod;
        sale->isSynced = false;
        sale->lastUpdated = clock_.now();
        data::sales(db_).put(*sale);
    });
    // The lambda assigned the sale it read again to this same variable, so the caller receives
    // what was stored.
    co_return *sale;
}

// ------------------------------------------------------------------ provider

bool moveSoldUnits(data::Product& product, const std::optional<QString>& identity, const std::optional<QString>& sku,
                   double change, inventory::MovementLinks& links) {
    // Cleared first, so a `links` reused from another line cannot name the wrong variant. A
    // negative change sells and a positive one puts back.
    links.variantSku.reset();
    links.variantSyncId.reset();
    if (!product.sellsByVariants()) {
        product.stock += change;
        return true;
    }
    data::ProductVariant* v = data::findVariant(product, identity, sku);
    // Nothing on the product has changed at this point, so the caller can refuse the line or carry
    // on with the product as it was.
    if (!v) return false;
    v->stock += change;
    // For a product with variants the total is worked out again from them and not moved by
    // `change`, so the two cannot drift apart.
    product.stock = product.effectiveStock();
    links.variantSku = v->sku;
    links.variantSyncId = data::variantIdentity(*v);
    return true;
}

bool putBackSoldUnits(data::Product& product, const data::SaleItem& line, double quantity,
                      inventory::MovementLinks& links) {
    // The stored line carries the identity and SKU the variant had when it was sold. The result is
    // false when neither leads to a variant of the product any more.
    return moveSoldUnits(product, line.selectedVariantSyncId, line.selectedVariantSku, quantity, links);
}

QString variantGoneText(const QString& productName, const QString& variantName) {
    // The markers are crossed on purpose: the text names the variant first, but the product is the
    // first argument.
    return QStringLiteral("La variante \"%2\" de \"%1\" ya no existe. Cambiá esa línea por otra variante.")
        .arg(productName, variantName);
}

QString variantNeededText(const QString& productName) {
    return QStringLiteral("\"%1\" se vende por variantes: elegí la variante de esa línea.").arg(productName);
}

data::QuoteItem toQuoteLine(const CartLine& line) {
    data::QuoteItem item;
    item.productId = line.product.id;
    // Keeps the plain product name, with the variant in its own fields, where toSaleLine stores
    // the cart's label. A quote line has no VAT split and no discount either.
    item.productName = line.product.name;
    if (line.variant) {
        item.selectedVariantSku = line.variant->sku;
        item.selectedVariantName = line.variant->name;
        item.selectedVariantSyncId = data::variantIdentity(*line.variant);
    }
    item.unitPrice = line.unitPrice;
    item.quantity = line.quantity;
    item.subtotal = cartLineTotal(line);
    return item;
}

// Stores the offer only: no stock is moved and no receipt number is taken. A note made of blanks
// is dropped.
QCoro::Task<data::Quote> SalesService::saveQuote(std::vector<CartLine> lines, std::optional<data::Client> client,
                                                 std::optional<QString> note, double total) {
    const Instant now = clock_.now();
    data::Quote quote;
    quote.date = now;
    // Stored as the caller gives it; it is not worked out again from the lines.
    quote.total = total;
    if (client) {
        quote.clientId = client->id;
        quote.clientName = client->name;
    }
    if (note) {
        const QString trimmed = note->trimmed();
        if (!trimmed.isEmpty()) quote.notes = trimmed;
    }
    quote.isConvertedToSale = false;
    quote.isSynced = false;
    quote.isDeleted = false;
    quote.items.reserve(lines.size());
    for (const CartLine& line : lines) quote.items.push_back(toQuoteLine(line));
    quote.syncId = newId();
    quote.lastUpdated = now;

    db_.write({QStringLiteral("presupuesto")}, [&] { data::quotes(db_).put(quote); });
    co_return quote;
}

QCoro::Task<void> SalesService::markQuoteConverted(int64_t quoteId) {
    db_.write({QStringLiteral("presupuesto convertido")}, [&] {
        std::optional<data::Quote> quote = data::quotes(db_).get(quoteId);
        // A quote that is gone is passed over without an error, so a sale made from it is not
        // disturbed.
        if (!quote) return;
        quote->isConvertedToSale = true;
        quote->isSynced = false;
        quote->lastUpdated = clock_.now();
        data::quotes(db_).put(*quote);
    });
    co_return;
}

// Builds the service from the current permissions and user, which the lambdas hold as copies. A
// service therefore keeps answering with what it was built from, and a change of either reaches
// sales through a new service; that is why both are watched below.
SalesProviders::SalesProviders(state::AppScope& scope)
    : salesService([&scope]() -> std::shared_ptr<SalesService> {
          auto& permissions = scope.get<app::PermissionProviders>();
          auto& session = scope.get<app::Session>();
          // Not loaded yet: an empty set, so every test fails until it is.
          const auto& set = permissions.permissionSet.value();
          const QSet<QString> codes = set.hasData() ? *set.data : QSet<QString>();
          const std::optional<data::User> user = session.currentUser.value();
          SalesServiceEnvironment environment;
          // The service holds plain pointers to the hooks, so these have to live at least as long
          // as it does.
          environment.wooPush = &scope.get<WooStockPushHook>();
          environment.meliPush = &scope.get<MeliStockPushHook>();
          return std::make_shared<SalesService>(
              [codes](const QString& code) { return codes.contains(code); }, [user] { return user; },
              data::database(), invoicing::ArcaService(), environment);
      }) {
    // The hooks are created first so that they outlive this group.
    scope.get<WooStockPushHook>();
    scope.get<MeliStockPushHook>();
    salesService.watch(&scope.get<app::PermissionProviders>().permissionSet);
    salesService.watch(&scope.get<app::Session>().currentUser);
}

}  // namespace bk::sales
