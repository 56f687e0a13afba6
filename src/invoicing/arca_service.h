#pragma once

// Client of the tax agency's web services: the WSAA login ticket, the WSFEv1
// queries and the authorisation of vouchers (CAE).
//
// The service object is a handle on its options; a task it started keeps
// them alive, so a temporary service may start one. What outlives every
// service is process-wide: the login tickets (per CUIT, environment and
// certificate, also kept on disk until they expire), the locks that keep one
// login per certificate and one authorisation per point of sale and voucher
// type at a time, and the record of authorisation requests whose answer
// never arrived.

#include <QStringList>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

#include "data/business_profile.h"
#include "invoicing/arca_messages.h"
#include "invoicing/arca_types.h"
#include "platform/core/instant.h"
#include "platform/net/http_client.h"

namespace bk::system {
class SecretBox;
}

namespace bk::invoicing {

struct ArcaEndpoints {
    // Scheme and host of each service; the paths are the agency's.
    QUrl wsaaTesting{QStringLiteral("https://wsaahomo.afip.gov.ar")};
    QUrl wsaaProduction{QStringLiteral("https://wsaa.afip.gov.ar")};
    QUrl wsfeTesting{QStringLiteral("https://wswhomo.afip.gov.ar")};
    QUrl wsfeProduction{QStringLiteral("https://servicios1.afip.gov.ar")};
    QString qrBase = QStringLiteral("https://www.afip.gob.ar");
    // The online-services portal, entered with the taxpayer's fiscal key.
    QUrl portal{QStringLiteral("https://auth.afip.gob.ar/contribuyente_/login.xhtml")};
    // Hosts (and their subdomains) reached with OpenSSL's security level 1:
    // the agency's production hosts still offer Diffie-Hellman keys that the
    // default level refuses.
    QStringList legacyTlsDomains{QStringLiteral("afip.gov.ar"), QStringLiteral("afip.gob.ar"),
                                 QStringLiteral("arca.gob.ar")};

    QUrl loginCmsUrl(bool production) const;
    QUrl wsfeUrl(bool production) const;
    // Whether a request to this address gets the lowered security level.
    bool usesLegacyTls(const QUrl& url) const;
};

// Writes the elements of a WSFEv1 request in the service's namespace, under
// the prefix "ar".
class WsfeWriter {
public:
    explicit WsfeWriter(QXmlStreamWriter& writer) : writer_(writer) {}
    void start(const QString& name);
    void end();
    void text(const QString& name, const QString& value);
    // Written in the C locale, as the service reads it.
    void number(const QString& name, qint64 value);

private:
    QXmlStreamWriter& writer_;
};

// What a WSFEv1 operation sends after its Auth block, in order.
using WsfeFields = std::function<void(WsfeWriter&)>;

struct ArcaOptions {
    ArcaEndpoints endpoints;
    // The OpenSSL executable; empty to look for it on the program search path.
    QString opensslPath;
    // Where tickets and unanswered requests are kept; empty for the
    // application's config folder.
    QString stateFolder;
    // Seals the tickets on disk; the installation's box when null.
    const system::SecretBox* secrets = nullptr;
    const Clock* clock = nullptr;  // the system clock when null
    std::chrono::milliseconds requestTimeout{30'000};
    std::chrono::milliseconds authorizationTimeout{60'000};
    std::chrono::milliseconds signingTimeout{60'000};
    std::chrono::milliseconds loginRetryDelay{1'500};

    // The options a default-constructed service uses.
    static ArcaOptions defaults();
    static void setDefaults(ArcaOptions options);
};

class ArcaService {
public:
    ArcaService();
    explicit ArcaService(ArcaOptions options);

    const ArcaOptions& options() const;

    // --- Login ticket ---
    QCoro::Task<WsaaTicket> getLoginTicket(data::BusinessProfile profile);
    bool isTicketValid(const WsaaTicket& ticket) const;
    std::optional<QString> findOpenssl() const;
    // POST with one retry after loginRetryDelay on a failure or a 5xx status.
    QCoro::Task<net::HttpReply> postSoapWithRetry(QUrl url, net::Headers headers, QByteArray body);
    static void deleteFileQuietly(const QString& path);
    // The login ticket request, for the given instant.
    static QString buildTra(Instant now);

    // --- WSFEv1 queries ---
    // The operation with its Auth block, sent with its SOAPAction.
    QCoro::Task<WsfeResponse> callWsfe(QString operation, WsfeFields fields, data::BusinessProfile profile);
    QCoro::Task<LastVoucherResult> queryLastAuthorizedVoucher(int voucherType, int pointOfSale,
                                                              data::BusinessProfile profile);
    QCoro::Task<int64_t> getLastVoucherNumber(int voucherType, int pointOfSale, data::BusinessProfile profile);
    QCoro::Task<std::vector<ArcaPointOfSale>> getPointsOfSale(data::BusinessProfile profile);

    // --- Authorisation ---
    // Never raises: every failure is `success` false with its text.
    QCoro::Task<CaeResult> requestCae(QString documentNumber, int documentType, int voucherType,
                                      data::BusinessProfile profile, double total, CaeRequestOptions options = {});

    // An authorised voucher (a `success` result) is kept, and no other
    // request takes it, until one of these is called: once the sale, receipt
    // or credit note carrying its CAE is committed, voucherStored forgets
    // it; when that failed, voucherNotStored leaves it kept as a voucher
    // without sale, for a sale of the same buyer and total to adopt.
    void voucherStored(const CaeResult& result) const;
    void voucherNotStored(const CaeResult& result) const;

    // The authorised vouchers kept without a sale, lowest number first;
    // those a stored document carries are forgotten on the way.
    std::vector<VoucherWithoutSale> vouchersWithoutSale() const;
    // The requests whose answer is still unknown, oldest first.
    std::vector<UnansweredRequest> unansweredRequests() const;
    // State files that did not parse and were set aside for review.
    QStringList setAsideFiles() const;
    // Forgets one of them once it was recorded by hand; false when it is no
    // longer kept. Raises AppError when its record cannot be written.
    bool removeVoucherWithoutSale(const VoucherWithoutSale& voucher) const;

    // Forgets what the process holds in memory (tickets, unanswered
    // requests), as a restart does; the files stay.
    static void forgetProcessState();

    class Impl;

private:
    std::shared_ptr<Impl> impl_;
};

// Whether a sale, receipt or credit note of the open store carries the CAE;
// the days its voucher may be dated on, when known, narrow the search (a day
// either side is searched too). False without an open store.
bool storedDocumentCarries(const QString& cae, std::optional<QDate> from = std::nullopt,
                           std::optional<QDate> to = std::nullopt);

// The SOAPAction of a WSFEv1 operation.
QString wsfeAction(const QString& operation);
// The WSFEv1 request for an operation: its Auth block with the ticket and the
// CUIT, then its fields. Raises AppError when a text holds a character XML
// cannot carry.
QByteArray wsfeRequest(const QString& operation, const WsaaTicket& ticket, const QString& cuit,
                       const WsfeFields& fields);

}  // namespace bk::invoicing
