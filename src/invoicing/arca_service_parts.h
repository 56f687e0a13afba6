#pragma once

// Private to the files of ArcaService: the state its handle shares with the
// tasks it starts, and the helpers more than one of those files uses.

#include <QDate>
#include <QString>
#include <optional>

#include "invoicing/arca_service.h"
#include "invoicing/arca_state.h"

namespace bk::invoicing {

namespace detail {

inline const QString kSoapNs = QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/");

// What FECompConsultar tells of an authorised voucher.
struct VoucherFound {
    QString cae;
    QString caeDueDate;  // yyyyMMdd
    QString date;        // yyyyMMdd
    int documentType = 0;
    QString documentNumber;
    int64_t totalCents = 0;
};

// The CUIT of the profile, digits only.
QString cuitOf(const data::BusinessProfile& p);
// The reply's text in the charset it names.
QString decodeBody(const net::HttpReply& reply);
std::optional<int64_t> integerOf(const std::optional<QString>& text);
// "ARCA informó ... <text> ...": an agency's last number outside 0 to the
// highest, said with the text the agency sent.
QString lastNumberOutOfRangeText(const QString& sent);
// The last authorised number of an FECompUltimoAutorizado answer without
// errors: its "CbteNro", within 0 to the highest voucher number.
LastVoucherResult lastVoucherOf(const XmlDocument& answer);
// A yyyyMMdd date; none when it is not one.
std::optional<QDate> dateOf8(const QString& text);
// The same buyer's document number, leading zeros aside.
bool sameDocumentNumber(const QString& a, const QString& b);
// Whether a request that failed may have been received: anything but a
// connection or handshake that never came up.
bool mayHaveReachedServer(const net::NetworkError& e);
// The kind of agency failure a transport failure is.
AgencyFailure agencyFailureOf(const net::NetworkError& e);
// Raises an error the agency answered, as its kind.
[[noreturn]] void raise(const ArcaError& error);

// Settled: a stored sale, receipt or credit note carries the voucher, by its
// CAE or by its number. Without an open store nothing can be told, and the
// voucher stays kept.
bool carriedByStoredDocument(const PendingVoucher& p);

// The one test of what "Verificar facturación" lists among the client's
// records: authorised, and settled by no stored document (one handed to a
// caller of this run is still on its way to being stored, and is listed).
bool listedWithoutSale(const PendingVouchers& store, const PendingVoucher& p);

}  // namespace detail

struct RetriedReply {
    net::HttpReply reply;
    // An attempt failed after it may have reached the server.
    bool attemptLost = false;
};

class ArcaService::Impl : public std::enable_shared_from_this<ArcaService::Impl> {
public:
    explicit Impl(ArcaOptions options) : options_(std::move(options)) {}

    using PendingVoucher = detail::PendingVoucher;
    using VoucherFound = detail::VoucherFound;

    QCoro::Task<WsaaTicket> getLoginTicket(data::BusinessProfile profile);
    bool isTicketValid(const WsaaTicket& ticket) const;
    std::optional<QString> findOpenssl() const;
    QCoro::Task<net::HttpReply> postSoapWithRetry(QUrl url, net::Headers headers, QByteArray body);
    QCoro::Task<WsfeResponse> callWsfe(QString operation, WsfeFields fields, data::BusinessProfile profile);
    QCoro::Task<LastVoucherResult> queryLastAuthorizedVoucher(int voucherType, int pointOfSale,
                                                              data::BusinessProfile profile);
    QCoro::Task<int64_t> getLastVoucherNumber(int voucherType, int pointOfSale, data::BusinessProfile profile);
    QCoro::Task<std::vector<ArcaPointOfSale>> getPointsOfSale(data::BusinessProfile profile);
    QCoro::Task<CaeResult> requestCae(QString documentNumber, int documentType, int voucherType,
                                      data::BusinessProfile profile, double total, CaeRequestOptions options);

    // Where tickets and unanswered requests are kept, created on first use.
    QString stateFolder() const;

    ArcaOptions options_;

private:
    QCoro::Task<net::HttpReply> post(QUrl url, net::Headers headers, QByteArray body,
                                     std::chrono::milliseconds timeout);
    // Sent exactly once, never again by the transport.
    QCoro::Task<net::HttpReply> postOnce(QUrl url, net::Headers headers, QByteArray body,
                                         std::chrono::milliseconds timeout);
    QCoro::Task<RetriedReply> postWithRetry(QUrl url, net::Headers headers, QByteArray body);
    QCoro::Task<WsaaTicket> login(data::BusinessProfile profile, QString key);
    QCoro::Task<QByteArray> signTra(QString tra, QString certificatePath, QString privateKeyPath);
    QCoro::Task<std::optional<VoucherFound>> consultVoucher(int voucherType, int pointOfSale, int64_t number,
                                                            data::BusinessProfile profile);
    // Looks up the requests of `key` whose answer is unknown; returns those
    // ARCA showed authorised.
    QCoro::Task<std::vector<detail::PendingVoucher>> resolvePending(QString key, data::BusinessProfile profile);
    QCoro::Task<CaeResult> requestCaeLocked(QString documentNumber, int documentType, int voucherType,
                                            data::BusinessProfile profile, double total, CaeRequestOptions options);
    CaeResult adopt(const PendingVoucher& pending, const data::BusinessProfile& profile) const;

    Instant now() const;
    const system::SecretBox& secrets() const;

    net::HttpClient http_;
};

}  // namespace bk::invoicing
