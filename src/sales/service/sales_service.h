#pragma once

// The one writer of new sales from the counter. createSale checks that the
// user may sell and issue the chosen receipt, turns the cart into sale lines
// with their net / VAT split, obtains the CAE for a fiscal invoice before
// anything is stored, and then stores the sale with all its effects in one
// write transaction (commitSale): the sale, the stock of every sold product
// with its "Venta" movement, the current-account debit, the vouchers spent
// and the cheque or card coupon taken as payment. The change note "venta"
// and the stock pushes follow the commit.
//
// Amounts: each promotion's discount is taken off the lines it covers, in
// proportion to their totals (the rounding rest on the last of them), before
// the net / VAT split, so every VAT rate keeps its own base and net + VAT +
// exempt is the sale's total to the cent: the amounts sent to the tax agency
// are the ones it authorises.

#include <QStringList>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

#include "data/business_profile.h"
#include "data/client.h"
#include "data/product.h"
#include "sync/terminal.h"
#include "data/quote.h"
#include "data/sale.h"
#include "sales/sale_amounts.h"
#include "data/user.h"
#include "inventory/stock_movement_recorder.h"
#include "invoicing/arca_diagnostics.h"
#include "invoicing/arca_service.h"
#include "invoicing/voucher_classes.h"
#include "platform/core/errors.h"
#include "platform/core/instant.h"
#include "platform/state/change_notes.h"
#include "platform/state/providers.h"
#include "sales/cart.h"
#include "sales/service/imported_sales.h"
#include "platform/state/computed_provider.h"
#include "sales/promotions.h"
#include "sales/service/stock_push_hooks.h"
#include "sales/payment_means.h"

namespace bk::sales {

inline const QString kSaleDeniedText =
    QStringLiteral("Tu usuario no tiene permiso para registrar ventas y cobrar.");
inline const QString kArcaBillingDeniedText =
    QStringLiteral("Tu usuario no tiene permiso para facturar electrónicamente en ARCA.");
inline const QString kBlankReceiptDeniedText =
    QStringLiteral("Tu usuario no tiene permiso para emitir comprobantes en blanco.");
inline const QString kUnknownArcaErrorText = QStringLiteral("Error desconocido al facturar en ARCA.");
inline const QString kRefundDeniedText =
    QStringLiteral("Tu usuario no tiene permiso para emitir devoluciones.");
inline const QString kVoidDeniedText = QStringLiteral("Tu usuario no tiene permiso para anular ventas.");
inline const QString kDiscountDeniedText =
    QStringLiteral("Tu usuario no tiene permiso para vender por debajo del precio de lista.");
inline const QString kSaleNotFoundText = QStringLiteral("Comprobante no encontrado.");
inline const QString kAlreadyCancellationText =
    QStringLiteral("Esta operación ya corresponde a una anulación previa.");
inline const QString kAlreadyCancelledText =
    QStringLiteral("Esta venta ya fue anulada o devuelta por completo.");
inline const QString kUnknownInvoiceRejectionText =
    QStringLiteral("Error desconocido al autorizar la factura en ARCA.");
inline const QString kArcaDisabledText = QStringLiteral(
    "Para emitir Facturas ARCA debes activar y configurar la Facturación Electrónica en Ajustes.");
using invoicing::kInvoiceACuitText;
inline const QString kInvoicingRunningText = QStringLiteral("Este comprobante ya se está facturando en ARCA.");
inline const QString kCancellationLetter = QStringLiteral("NC-X");
inline const QString kCreditNoteDeniedText =
    QStringLiteral("Tu usuario no tiene el permiso \"Emitir Notas de Crédito fiscales\".");
inline const QString kNotFiscalInvoiceText =
    QStringLiteral("Esta venta no es una factura electrónica: solo puede anularse internamente.");

inline const QString kFiscalNeedsCreditNoteText = QStringLiteral(
    "Esta venta es una Factura electrónica: anulala con una Nota de Crédito AFIP desde Seguimientos → "
    "Comprobantes y NC (Anular / Nota de Crédito) o desde la ficha del cliente.");

inline const QString kInternalReceiptType = QStringLiteral("Comprobante X (Uso Interno)");

// Preference key: one text per authorised voucher whose sale could not be
// stored, oldest first, so the voucher can be recovered by hand (the
// invoicing check lists them).
using invoicing::kCaeRecoveryJournalKey;
// Keeps an authorised voucher that could not be stored in the recovery
// journal (on disk at once): its date, `voucher` (type, point of sale,
// number and CAE), its total and the error. Raises AppError when the
// journal cannot be written.
void journalUnstoredVoucher(const data::Sale& sale, const QString& voucher, const QString& error);
// An authorised voucher as the cashier notes it down: "Factura B (tipo 6),
// punto de venta 3, número 120, CAE …", with the number of the sale it
// belongs to ("de la venta Caja 2 · N° 000021").
QString authorisedVoucherText(const QString& kind, const data::Sale& voucher,
                              const std::optional<QString>& saleNumber = std::nullopt);

// The external shipment asked for in the payment dialog; all none (and cash
// on delivery false) for a sale without shipping.
struct ShippingDetails {
    std::optional<QString> carrier;
    std::optional<QString> trackingNumber;
    std::optional<QString> status;  // "Pendiente" when shipping is requested
    std::optional<double> cost;
    std::optional<double> platformCommission;
    bool cashOnDelivery = false;
    std::optional<QString> deliveryNote;
    std::optional<Instant> reminderDate;
    std::optional<QString> reminderNotes;
};

// The cheque fields of the payment dialog, as typed (used for "Cheque").
struct ChequeDetails {
    QString bank;
    QString number;
    QString holder;
    Instant dueDate;
    double taxRate = 1.2;  // percent
};

// The card fields of the payment dialog (used for the two card methods).
struct CardDetails {
    QString brand = QStringLiteral("Visa");
    int64_t installments = 1;
    QString terminalName = QStringLiteral("Posnet / Payway");
    QString authorizationCode;
    double commissionRate = 0.8;  // percent
};

// Everything the checkout hands over.
struct SaleRequest {
    std::vector<CartLine> lines;  // in cart order
    QStringList promotionNames;
    // The engine's results for these lines: what each takes off which lines.
    std::vector<AppliedPromotion> promotions;
    QStringList voucherCodes;  // in the order they were applied
    double vouchersAmount = 0;  // their remaining amounts when applied
    std::optional<data::Client> client;
    QString receiptType;
    QString paymentMethod;
    double total = 0;  // cart subtotal less the promotions' discount
    double totalDiscount = 0;
    data::BusinessProfile businessProfile;
    ShippingDetails shipping;
    ChequeDetails cheque;
    CardDetails card;
};

// One cart line as a sale line. `amount` is the line's total after its
// share of the promotions' discount (kept as the line's discountAmount); its
// net and VAT parts, or for rate 0 the whole amount as exempt, are added to
// the sums.
data::SaleItem toSaleLine(const CartLine& line, Money amount, SaleSums& sums, Instant now);

// A line of a cancellation: the sold line's product, variant, price and rate
// with its quantity (1 when it has none), what was paid and its net and VAT
// negated.
data::SaleItem negatedSaleLine(const data::SaleItem& line, Instant now);

// Moves `change` units of the product's stock: for a product sold by
// variants, the stock of the variant `identity` (else `sku`) names, the
// product then holding their sum. Returns false, changing nothing, when the
// product is sold by variants and that variant is not there; `links` then
// receives the variant that moved, if any.
bool moveSoldUnits(data::Product& product, const std::optional<QString>& identity, const std::optional<QString>& sku,
                   double change, inventory::MovementLinks& links);
// The units of a sold line going back to its variant, or to the product.
bool putBackSoldUnits(data::Product& product, const data::SaleItem& line, double quantity,
                      inventory::MovementLinks& links);

// Why a line of a product sold by variants cannot be stored: its variant is
// gone, or it names none.
QString variantGoneText(const QString& productName, const QString& variantName);
QString variantNeededText(const QString& productName);

// What an annulment of `sale` credits: what was paid for the units still
// out, and the sale's exempt amount no line carries.
Money creditNoteAmount(const data::Sale& sale);

// What the agency is told per rate, highest rate first: the taxed base and
// its VAT, exempt amounts under rate 0; empty rates are left out.

// The voucher's date as the tax agency gave it (today's when it gave none),
// at local midnight.
Instant agencyDate(const invoicing::CaeResult& cae, Instant now);

// One cart line as a quote item: product id and name (no variant), unit
// price, quantity and the line's total (0 for a bonus line).
data::QuoteItem toQuoteLine(const CartLine& line);

// What each line contributes, in cents, to a sale whose total is
// `totalCents`: each promotion result's discount comes off the lines it
// covers, in proportion to their totals with the rounding rest on the last
// of them; whatever else separates the lines from the total (rounding, or a
// discount with no result to place it) is spread over all lines the same
// way. No line goes below 0.
std::vector<int64_t> discountedLineCents(const std::vector<CartLine>& lines, int64_t totalCents,
                                         const std::vector<AppliedPromotion>& promotions = {});

// What the write transaction stored, for the pushes that follow it.
struct CommitResult {
    std::vector<data::Product> soldProducts;  // as stored, each once, in line order
};

// What a service uses besides its four values; tests hold time still and
// watch the notes and pushes.
struct SalesServiceEnvironment {
    const Clock* clock = nullptr;           // the system clock when null
    state::ChangeNotes* notes = nullptr;    // the process-wide notes when null
    WooStockPushHook* wooPush = nullptr;    // pushes nothing when null
    MeliStockPushHook* meliPush = nullptr;  // pushes nothing when null
};

class SalesService : public std::enable_shared_from_this<SalesService> {
public:
    using PermissionTest = std::function<bool(const QString& code)>;
    using CurrentUserGetter = std::function<std::optional<data::User>()>;

    SalesService(PermissionTest permissionTest, CurrentUserGetter currentUser, store::Database& db,
                 invoicing::ArcaService arca, SalesServiceEnvironment environment = {});

    // Stores the sale and returns it with its id. Raises AppError with the
    // user's text on a refusal or a tax-agency failure (nothing stored), or
    // the store's error when the transaction fails (nothing stored).
    QCoro::Task<data::Sale> createSale(SaleRequest request);

    // The body of the sale's one write transaction, which it opens itself.
    // `sale` gets its id; on failure every write is undone and `sale` is
    // left as it came.
    CommitResult commitSale(data::Sale& sale, const SaleRequest& request);

    // The terminal its sales are rung on (this installation unless set):
    // its sales and credit notes name it, and its receipts number from it.
    void setTerminal(std::function<sync::TerminalIdentity()> terminal) { terminal_ = std::move(terminal); }

    // Annuls a stored sale with a new internal "NC-X" sale (the negated
    // total and lines) and puts back in stock what is still out: each line's
    // quantity less what an exchange already returned. What an exchange
    // returned was paid back with a voucher, so the "NC-X" leaves it out of
    // its lines and its total (at the price paid per unit). The annulled sale's
    // lines are then marked returned in full, so neither a second
    // cancellation nor an exchange can put the same units back again. An
    // on-account sale's debit (its total less the vouchers) leaves the
    // client's balance, never below 0. Each means goes back as it was paid:
    // the sale's method up to what it paid, and what vouchers paid as a new
    // voucher of the client, named on the "NC-X" as its applied voucher.
    // Raises AppError on a refusal, or the
    // store's error (nothing stored, no change note).
    QCoro::Task<data::Sale> cancelSale(int64_t saleId);

    // Annuls a stored sale from the client profile or the receipts screen.
    // The credit note is a new sale dated now, with the client and payment
    // copied and, for what is still out, the lines and total negated; stock
    // and account go back as cancelSale puts them back, with the reason
    // "Devolución por nota de crédito". `internal` gives an "NC-X"; `fiscal`
    // first asks the tax agency for the credit note of the invoice (its own
    // type, number, CAE and QR, "NC-" and the invoice's letter) and needs
    // "billing.creditNote". The annulled sale keeps its number and CAE and is
    // only marked returned. Raises AppError on a refusal or a rejection
    // (nothing stored); a write that fails after the authorisation is tried
    // once more and then kept in the CAE recovery journal.
    enum class AnnulmentKind { internal, fiscal };
    QCoro::Task<data::Sale> annulSale(int64_t saleId, AnnulmentKind kind, data::BusinessProfile profile);

    // Turns a stored internal receipt into a fiscal invoice of `letter`
    // ("A", "B", "C", "M"; any other is sent as type 11). The buyer's
    // document goes to the agency with its digits only and is stored as
    // passed. The VAT breakdown comes from the stored lines (untaxed lines
    // under rate 0, lines without their split split at their rate). Only one
    // invoicing of a sale runs at a time. Raises AppError on a refusal or a
    // rejection (nothing written); a write that fails after the authorisation
    // is tried once more and then kept in the CAE recovery journal.
    QCoro::Task<data::Sale> issueFiscalInvoice(QString documentNumber, QString clientName, QString clientVatCondition,
                                               QString letter, int64_t saleId);

    // Corrects the customer data of a stored sale; an empty payment method
    // keeps the stored one. The caller passes the texts already trimmed.
    QCoro::Task<data::Sale> updateSaleCustomerData(int64_t saleId, QString clientName, QString clientDocument,
                                                   QString clientVatCondition, QString paymentMethod);

    // Stores the cart as a pending quote (no stock or balance is touched)
    // and returns it with its id; `total` is the cart subtotal the caller
    // showed. A note of blanks only is stored as none. The change note
    // "presupuesto" follows the commit.
    QCoro::Task<data::Quote> saveQuote(std::vector<CartLine> lines, std::optional<data::Client> client,
                                       std::optional<QString> note, double total);

    // Marks the quote converted (and to be synced again); an unknown id
    // changes nothing. The change note "presupuesto convertido" follows.
    QCoro::Task<void> markQuoteConverted(int64_t quoteId);

    // Stores a web-store order as an internal "X" sale paid by "Tienda web"
    // and lowers the stock of the products found by sync id, then sends the
    // change note "venta tienda web". The import invoices it (invoiceImportedSale)
    // once the store service accepted this terminal's confirmation. Each
    // line is an object with "product_sync_id", "name", "quantity" and
    // "price". None when a sale with the reference exists (nothing written).
    // Raises ImportPermissionError without "billing.blank", AppError for a
    // quantity or price that is not a number, or the store's error.
    QCoro::Task<std::optional<data::Sale>> createWebOrderSale(std::vector<QJsonObject> lines, double shippingCost,
                                                              double total, Instant date, QString customerName,
                                                              QString reference);

    // The write of an imported order in one transaction: the sale, then each
    // product's stock lowered with a movement of `reason`. The sale, its
    // lines and movements carry ids derived from the reference; `note` is the
    // write's reason in the change feed. None, with nothing written, when a
    // sale with the reference exists by then.
    std::optional<data::Sale> commitImportedSale(data::Sale sale, const ImportedStock& stock, const QString& reason,
                                                 const QString& note);
    std::optional<data::Sale> commitWebOrderSale(data::Sale sale, const ImportedStock& stock);

    // Turns a stored imported sale into a fiscal invoice for a final
    // consumer where the business invoices through ARCA and the user may:
    // "B" for a Responsable Inscripto, "C" otherwise. Never raises; a
    // failure leaves the "X" sale and is only written to the debug log.
    QCoro::Task<void> invoiceImportedSale(data::Sale sale);

    bool hasPermission(const QString& code) const { return hasPermission_(code); }
    const Clock& clock() const { return clock_; }
    state::ChangeNotes& notes() const { return notes_; }

    store::Database& database() const { return db_; }

private:
    void checkPermissions(const SaleRequest& request) const;
    // The sale with its lines and amounts, and the per-rate amounts for the
    // tax agency (exempt amounts under rate 0).
    data::Sale buildSale(const SaleRequest& request, Instant now, RateTable& rates) const;
    void writePaymentRecord(const data::Sale& sale, const SaleRequest& request, Money charged,
                            Instant now);
    // The stores of an authorised voucher's document: once committed its
    // record at the agency's client goes; when the store fails it stays kept
    // there for a later sale to adopt, and the journal names it.
    CommitResult commitAuthorisedSale(data::Sale& sale, const SaleRequest& request,
                                      const invoicing::CaeResult& cae);
    void pushStock(const CommitResult& result);
    // The write of a cancellation or credit note `stored` of sale `saleId`
    // (its lines and total filled in here): the units still out go back
    // with `stockReason`, the sale is marked returned and an on-account
    // debit leaves the client's balance. With `expectedTotal`, a total
    // other than that one (the sale changed meanwhile) is refused.
    void writeCancellation(int64_t saleId, data::Sale& stored, const QString& stockReason, const QString& note, Instant now,
                           std::optional<Money> expectedTotal = std::nullopt);
    // A new cancellation or credit note of `original`, dated `now`: the
    // current user as seller, the client and payment copied.
    data::Sale newCreditNoteOf(const data::Sale& original, Instant now) const;
    data::Sale commitFiscalInvoice(const data::Sale& invoiced, Money expectedTotal,
                                   const invoicing::CaeResult& cae);
    // With `replacesInternalNote`, `creditNote` is an earlier internal
    // cancellation of the sale rewritten as its fiscal credit note.
    data::Sale commitAuthorisedCreditNote(int64_t saleId, const data::Sale& creditNote, Instant now,
                                          const invoicing::CaeResult& cae, bool replacesInternalNote = false);
    // After both tries to store an authorised voucher's document failed:
    // the voucher stays with the agency's client and goes to the journal.
    // Whether it is kept anywhere on disk.
    bool keepUnstoredVoucher(const data::Sale& sale, const QString& voucher, const QString& error,
                             const invoicing::CaeResult& cae) const;
    // What the cashier is told when an authorised voucher could not be
    // stored: `kept` when it went to the journal, `lost` when nothing
    // holds it; `%1` names the voucher.
    struct UnstoredTexts {
        QString kept;
        QString lost;
    };
    // The write of an authorised voucher's document `record`, described as
    // `voucher`: a failed write gets one more try, and should that fail
    // too the voucher is kept for recovery and the error names it.
    template <class Write>
    auto storeAuthorised(Write&& write, const data::Sale& record, const QString& voucher,
                         const invoicing::CaeResult& cae, const UnstoredTexts& texts) -> decltype(write()) {
        for (int attempt = 0;; ++attempt) {
            try {
                return write();
            } catch (const std::exception& e) {
                if (attempt == 0) continue;
                if (!keepUnstoredVoucher(record, voucher, errorText(e), cae)) throw AppError(texts.lost.arg(voucher));
                throw AppError(texts.kept.arg(voucher));
            }
        }
    }

    PermissionTest hasPermission_;
    CurrentUserGetter currentUser_;
    store::Database& db_;
    invoicing::ArcaService arca_;
    const Clock& clock_;
    state::ChangeNotes& notes_;
    WooStockPushHook* wooPush_;
    MeliStockPushHook* meliPush_;
    std::function<sync::TerminalIdentity()> terminal_;
};

// salesServiceProvider: a service built over the current user and permission
// set as they are now, built again whenever either changes. Read it at the
// moment of use and keep no service of your own; a sale in progress keeps
// the service it started with.
class SalesProviders {
public:
    explicit SalesProviders(state::AppScope& scope);

    state::ComputedProvider<std::shared_ptr<SalesService>> salesService;
};

}  // namespace bk::sales
