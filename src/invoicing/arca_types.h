#pragma once

// Values exchanged with the tax agency's services (WSAA, WSFEv1) and the
// codes and amounts of a voucher request.

#include <QDate>
#include <QString>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "sales/sale_amounts.h"
#include "invoicing/xml_document.h"
#include "platform/core/errors.h"
#include "platform/core/instant.h"
#include "platform/core/money.h"

namespace bk::invoicing {

// A login ticket granted by WSAA for the "wsfe" service.
struct WsaaTicket {
    QString token;
    QString sign;
    Instant expirationTime;
};

// An ARCA error code (or the HTTP status of a failed transport) and its text.
struct ArcaError {
    int code = 0;
    QString message;
    // The service answered that it is unavailable (a 5xx status), not a refusal.
    bool unavailable = false;
};

// How a request to the agency ended without what it asked for, told by what
// happened, never by the wording of its message.
enum class AgencyFailure {
    refused,      // the agency answered and refused
    unreachable,  // nothing reached it: connection refused, unknown host, no network
    tls,          // the secure handshake failed
    timeout,      // it did not answer in time
    interrupted,  // the connection dropped before its answer
    unavailable,  // it answered that its service is unavailable
    other,        // anything else on the way (certificate files, signing, an unreadable answer)
};

// A failure of the agency's road, with its kind.
class AgencyError : public AppError {
public:
    AgencyError(AgencyFailure failure, const QString& message) : AppError(message), failure_(failure) {}
    AgencyFailure failure() const { return failure_; }

private:
    AgencyFailure failure_;
};

// One WSFEv1 call: the parsed reply and the first error it carried.
struct WsfeResponse {
    std::optional<XmlDocument> document;
    std::optional<ArcaError> error;
};

// Either the last authorised number or the reason it is unknown.
// The highest voucher number of a point of sale and voucher type (8 digits).
inline constexpr int64_t kMaxVoucherNumber = 99'999'999;

struct LastVoucherResult {
    std::optional<int64_t> number;
    std::optional<QString> errorMessage;
    // The agency named a number beyond the voucher range: no voucher may
    // be asked for after it (errorMessage says so).
    bool numberOutOfRange = false;
};

struct ArcaPointOfSale {
    int number = 0;
    bool blocked = false;
    std::optional<QString> dropDate;  // as ARCA sent it
};

// The outcome of one authorisation request.
struct CaeResult {
    bool success = false;
    QString cae;
    std::optional<Instant> caeDueDate;
    int64_t voucherNumber = 0;
    // The voucher's date as ARCA holds it (CbteFch): today, or the day an
    // earlier request whose answer was lost was authorised.
    QDate voucherDate;
    QString qrUrl;
    QString errorMessage;
    // Why there is no CAE, when there is none.
    AgencyFailure failure = AgencyFailure::refused;
    // The voucher's record is on disk, marked authorised, until the caller
    // says its document was stored (ArcaService::voucherStored): should
    // that store fail or the program stop first, it is not lost.
    bool kept = false;
};

// A voucher ARCA authorised for a request whose answer was lost and that no
// sale has taken yet: the lookup found it, and the sale it was asked for
// did not come back for it. Kept for someone to review.
struct VoucherWithoutSale {
    int pointOfSale = 0;
    int voucherType = 0;
    int64_t number = 0;
    QDate date;  // CbteFch
    QString cae;
    int documentType = 0;
    QString documentNumber;
    double total = 0;
    QString key;  // CUIT, environment, point of sale and voucher type
};

// An authorisation request whose answer never arrived (a time-out, a cut,
// the program closed): ARCA is asked what became of it before the next
// request of its point of sale and voucher type.
struct UnansweredRequest {
    int pointOfSale = 0;
    int voucherType = 0;
    int64_t number = 0;  // the number it asked for
    double total = 0;
    QDate date;  // CbteFch sent
    // When it was sent; unknown for requests recorded before this was kept.
    std::optional<Instant> askedAt;
    QString key;
};

// The optional arguments of requestCae.
struct CaeRequestOptions {
    // Per rate, the taxed base and VAT, the exempt amount under rate 0. The
    // AlicIva lines go highest rate first, whatever order the lines had.
    std::optional<sales::RateTable> rates = std::nullopt;
    // The voucher a credit note refers to; sent only when all three are given.
    std::optional<int> associatedType = std::nullopt;
    std::optional<int> associatedPointOfSale = std::nullopt;
    std::optional<int64_t> associatedNumber = std::nullopt;
    // The buyer's tax condition as stored ("Consumidor Final", "Responsable
    // Inscripto", "Monotributo", "Exento").
    std::optional<QString> receiverVatCondition = std::nullopt;
};

// --- Voucher and document codes -------------------------------------------

// "Factura B", "Nota de Crédito C"...; "tipo N" for a code the system does not issue.
QString voucherTypeName(int voucherType);

// "A" 1, "B" 6, "C" 11, "M" 51; none for any other letter.
std::optional<int> invoiceTypeForLetter(const QString& letter);
// The credit note of an invoice type: 1 gives 3, 6 gives 8, 51 gives 53, any other 13.
int creditNoteTypeFor(int invoiceType);

struct BuyerDocument {
    int type = 99;
    QString number = QStringLiteral("0");
};
// The buyer's document as every voucher sends it (sale, later invoicing,
// credit note): its ASCII digits only; 11 digits a CUIT (80), 7 or 8 a DNI
// (96), anything else a final consumer (99, "0").
BuyerDocument buyerDocument(const QString& document);

// Why a buyer's document may not reach the agency, said before any request:
// it holds digits of another script (its number would not be the one the
// client has), or it is an 11-digit CUIT or CUIL whose check digit is wrong.
// Names the client (the document typed for this voucher alone when
// `clientName` is empty). None when it may be sent.
std::optional<QString> buyerDocumentRefusal(const QString& document, const QString& clientName);

// A refusal of buyerDocumentRefusal for a stored client, whom the screen
// offers to open.
class BuyerDocumentError : public AppError {
public:
    BuyerDocumentError(const QString& message, std::optional<int64_t> clientId)
        : AppError(message), clientId_(clientId) {}
    std::optional<int64_t> clientId() const { return clientId_; }

private:
    std::optional<int64_t> clientId_;
};

// The agency's VAT-rate identifier (AlicIva Id) of a rate in percent.
int vatRateId(double rate);
// The agency's code of the receiver's VAT condition (CondicionIVAReceptorId).
int receiverVatConditionId(const std::optional<QString>& condition, int voucherType);
// Types whose request carries the VAT detail (letters A, B and M).
bool hasVatDetail(int voucherType);

// --- Amounts ----------------------------------------------------------------

struct AlicIvaAmounts {
    int id = 0;
    Money base;
    Money vat;
};

// A voucher's amounts; net + vat + exempt always equals the total, and the
// AlicIva lines add up to net and vat. Written through formatAmount.
struct VoucherAmounts {
    Money total;
    Money net;
    Money vat;
    Money exempt;
    bool hasVatBlock = false;
    std::vector<AlicIvaAmounts> alicIva;
};

VoucherAmounts voucherAmounts(int voucherType, Money total, const sales::RateTable* rates);

// --- Fiscal QR ----------------------------------------------------------------

struct FiscalQrData {
    QDate date;
    QString cuit;
    int pointOfSale = 0;
    int voucherType = 0;
    int64_t voucherNumber = 0;
    double total = 0;
    int documentType = 0;
    QString documentNumber;
    QString cae;
};

// The compact JSON object the fiscal QR code carries.
QByteArray fiscalQrJson(const FiscalQrData& data);
// base + "/fe/qr/?p=" + Base64 of the JSON.
QString fiscalQrUrl(const QString& base, const FiscalQrData& data);

}  // namespace bk::invoicing
