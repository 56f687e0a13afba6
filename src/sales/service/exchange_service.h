#pragma once

// Returns at the counter: units of a stored sale come back to stock; what
// the customer still owes for an on-account sale is credited to the account
// first, and only what was paid becomes a store-credit voucher. Stock,
// the sale's returned quantities and the voucher are written in one write
// transaction, so a failure stores nothing and the same units can never be
// returned twice: the sale is read again inside the transaction and a
// quantity above what is still out is refused.
//
// Lines sold by weight may have a fractional quantity; the stepper walks in
// whole units and its last step up stops exactly at what is still out
// (available 1.5: 0, 1, 1.5), so nothing is returned beyond what was sold.

#include <memory>
#include <optional>
#include <vector>

#include "data/sale.h"
#include "data/voucher.h"
#include "platform/core/instant.h"
#include "platform/core/money.h"
#include "platform/state/change_notes.h"
#include "platform/state/providers.h"
#include "sales/service/voucher_repository.h"

namespace bk::sales {

inline const QString kNothingToReturnText = QStringLiteral("Debes seleccionar al menos un artículo para devolver.");
inline const QString kReturnErrorPrefix = QStringLiteral("Error al procesar devolución: ");
inline const QString kUnknownProductText = QStringLiteral("Producto Desconocido");
inline const QString kSaleChangedText =
    QStringLiteral("La venta cambió desde que abriste esta pantalla. Volvé a abrirla para registrar la devolución.");
inline const QString kStockReturnNote = QStringLiteral("ajuste de stock");

// "No se puede devolver más de lo vendido: de "<name>" quedan <n> por devolver."
QString returnExceedsText(const data::SaleItem& line);

// What is still out: quantity (0 when missing) less what came back.
double availableQuantity(const data::SaleItem& line);
// What was paid (subtotal less its discount share) over quantity (1 when
// missing); 0 for a line of quantity 0, which has nothing to return.
double pricePaidPerUnit(const data::SaleItem& line);
// What was paid for the next chosen units of each line (after those already
// returned), to the cent; `chosen` is by line position, missing positions
// count as 0.
Money refundTotal(const data::Sale& sale, const std::vector<double>& chosen);

// The stepper: up adds 1 while that stays within `available`, else goes to
// `available` itself (a fractional rest); down goes to the whole number
// below (1.5 -> 1, 1 -> 0), never below 0.
double stepUp(double chosen, double available);
double stepDown(double chosen);

struct ReturnResult {
    data::Sale sale;  // as stored
    // None when the whole refund went to the client's current account.
    std::optional<data::Voucher> voucher;
    Money accountCredit;  // taken off the client's debt
};

struct ExchangeEnvironment {
    const Clock* clock = nullptr;          // the system clock when null
    state::ChangeNotes* notes = nullptr;   // the process-wide notes when null
    VoucherCodeGenerator newVoucherCode;   // data::newVoucherCode when empty
};

class ExchangeService {
public:
    using PermissionTest = std::function<bool(const QString& code)>;

    ExchangeService(PermissionTest permissionTest, store::Database& db, ExchangeEnvironment environment = {});

    // Returns `quantities` (by line position) of the sale: needs
    // "pos.refund". Each line with a product puts its units back on the
    // product, or on the variant it was sold as, with a movement "Devolución
    // Venta " and the number its customer holds; every chosen line adds to its
    // returnedQuantity; the sale is marked partly or fully returned and to be
    // synced. On a sale made on current account, the refund lowers the client's debt first, by no more
    // than the sale still owes (its debit less what earlier returns took) and
    // the client's balance; a voucher for the rest, if any, is issued to the
    // sale's client. The sale records what its returns took off the debt, so
    // every terminal lowers the debt by as much. Raises AppError (or the
    // store's error) with nothing stored; the change notes follow a commit.
    ReturnResult processReturn(int64_t saleId, const std::vector<double>& quantities);

private:
    PermissionTest hasPermission_;
    store::Database& db_;
    const Clock& clock_;
    state::ChangeNotes& notes_;
    VoucherRepository vouchers_;
};

// A service over the current user's permissions and the open database.
std::shared_ptr<ExchangeService> exchangeServiceFor(state::AppScope& scope);

}  // namespace bk::sales
