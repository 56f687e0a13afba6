// The service's handle, its options and endpoints, the WSFEv1 envelope and
// the transport every request goes through.

#include "invoicing/arca_service.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <mutex>
#include <qcoro/qcorotimer.h>

#include "invoicing/arca_service_parts.h"
#include "platform/core/durable_file.h"
#include "platform/system/paths.h"
#include "platform/system/secret_box.h"

namespace bk::invoicing {

namespace {

// The trailing slash matters: the same text is the XML namespace of the elements and the prefix
// that wsfeAction joins straight to the operation name.
const QString kWsfeNs = QStringLiteral("http://ar.gov.afip.dif.FEV1/");

// Built on the first call, so code that runs during static initialisation can use it too.
ArcaOptions& storedDefaults() {
    static ArcaOptions o;
    return o;
}

// The state folders whose leftovers this run removed already.
struct CleanedFolders {
    // Guards the set and is also held while a folder is being cleaned, see stateFolder.
    std::mutex mutex;
    QSet<QString> folders;
};
CleanedFolders& cleanedFolders() {
    static CleanedFolders cleaned;
    return cleaned;
}

}  // namespace

namespace detail {

// Only hyphens and outer spaces go, so "12-345-6" becomes "123456", while a dot or an inner space
// would stay. A profile without a tax id gives an empty string, not an error.
QString cuitOf(const data::BusinessProfile& p) {
    return p.taxId ? QString(*p.taxId).remove(QLatin1Char('-')).trimmed() : QString();
}

QString decodeBody(const net::HttpReply& reply) {
    const QByteArray charset = net::charsetOf(reply.contentType);
    if (charset == "utf-8" || charset == "utf8") return QString::fromUtf8(reply.body);
    // Latin-1 when named, when none is named, and for ASCII (a subset of it).
    return QString::fromLatin1(reply.body);
}

// The whole trimmed text has to be one decimal number: " 12 " gives 12, while "12a", an empty text
// or a value beyond 64 bits gives nothing. Callers can therefore tell a missing number from a real
// 0.
std::optional<int64_t> integerOf(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    bool ok = false;
    const qlonglong v = text->trimmed().toLongLong(&ok);
    if (!ok) return std::nullopt;
    return v;
}

// The agency's text is cut to 40 characters, so an unexpectedly long answer cannot swamp the
// message.
QString lastNumberOutOfRangeText(const QString& sent) {
    return QStringLiteral("ARCA informó como último comprobante autorizado el número %1, fuera del rango de los "
                          "comprobantes (1 a 99.999.999). No se pidió ningún comprobante: revisá el punto de venta en "
                          "Ajustes → Fiscal.")
        .arg(sent.trimmed().left(40));
}

// The length is tested on the trimmed text and the calendar afterwards: "20240229" is a date,
// "20230229" has eight digits but gives nothing.
std::optional<QDate> dateOf8(const QString& text) {
    const QString t = text.trimmed();
    if (t.size() != 8) return std::nullopt;
    const QDate d = QDate::fromString(t, QStringLiteral("yyyyMMdd"));
    if (!d.isValid()) return std::nullopt;
    return d;
}

// Compared as numbers when both parse, so "00123" equals "123". If either does not parse, the
// trimmed texts must match exactly, and there leading zeros do count.
bool sameDocumentNumber(const QString& a, const QString& b) {
    const auto x = integerOf(a), y = integerOf(b);
    if (x && y) return *x == *y;
    return a.trimmed() == b.trimmed();
}

// Doubt counts as reached: a timeout, an oversized reply and a connection failure without a known
// cause all return true. Only a socket or TLS failure of the connection kind proves that nothing
// was processed, and postWithRetry repeats a failed request on that proof alone.
bool mayHaveReachedServer(const net::NetworkError& e) {
    return e.kind() != net::NetworkError::Kind::connection ||
           (e.cause() != net::NetworkError::Cause::socket && e.cause() != net::NetworkError::Cause::tls);
}

// The kind decides first, and only a connection failure goes on to its cause. The two causes
// mayHaveReachedServer takes as not sent become unreachable and tls; the remaining ones end as
// interrupted.
AgencyFailure agencyFailureOf(const net::NetworkError& e) {
    switch (e.kind()) {
        case net::NetworkError::Kind::timeout: return AgencyFailure::timeout;
        case net::NetworkError::Kind::tooLarge: return AgencyFailure::other;
        case net::NetworkError::Kind::connection: break;
    }
    switch (e.cause()) {
        case net::NetworkError::Cause::socket: return AgencyFailure::unreachable;
        case net::NetworkError::Cause::tls: return AgencyFailure::tls;
        case net::NetworkError::Cause::none:
        case net::NetworkError::Cause::other: break;
    }
    return AgencyFailure::interrupted;
}

void raise(const ArcaError& error) {
    throw AgencyError(error.unavailable ? AgencyFailure::unavailable : AgencyFailure::refused,
                      arcaErrorMessage(error));
}

}  // namespace detail

// --- Options ----------------------------------------------------------------------

QUrl ArcaEndpoints::loginCmsUrl(bool production) const {
    // setPath replaces any path in the configured address, while its scheme, host and port stay.
    // An override of the endpoint therefore needs only those.
    QUrl url = production ? wsaaProduction : wsaaTesting;
    url.setPath(QStringLiteral("/ws/services/LoginCms"));
    return url;
}

QUrl ArcaEndpoints::wsfeUrl(bool production) const {
    QUrl url = production ? wsfeProduction : wsfeTesting;
    url.setPath(QStringLiteral("/wsfev1/service.asmx"));
    return url;
}

// The dot put before the domain keeps the match on whole labels: "wsaa.afip.gov.ar" matches
// "afip.gov.ar", "otherafip.gov.ar" does not. Plain http has no handshake to relax, so it returns
// false.
bool ArcaEndpoints::usesLegacyTls(const QUrl& url) const {
    if (url.scheme() != QLatin1String("https")) return false;
    const QString host = url.host().toLower();
    for (const QString& domain : legacyTlsDomains) {
        const QString d = domain.toLower();
        if (host == d || host.endsWith(QLatin1Char('.') + d)) return true;
    }
    return false;
}

ArcaOptions ArcaOptions::defaults() {
    return storedDefaults();
}
// Affects only services constructed afterwards, since each one takes its own copy of the options.
void ArcaOptions::setDefaults(ArcaOptions options) {
    storedDefaults() = std::move(options);
}

ArcaService::ArcaService() : ArcaService(ArcaOptions::defaults()) {}
// Impl has to be owned by a shared_ptr, because its coroutines call shared_from_this to stay
// alive.
ArcaService::ArcaService(ArcaOptions options) : impl_(std::make_shared<Impl>(std::move(options))) {}

const ArcaOptions& ArcaService::options() const {
    return impl_->options_;
}
bool ArcaService::isTicketValid(const WsaaTicket& ticket) const {
    return impl_->isTicketValid(ticket);
}
std::optional<QString> ArcaService::findOpenssl() const {
    return impl_->findOpenssl();
}

// The coroutines run on the shared state, so a task outlives the service
// object that started it.
QCoro::Task<WsaaTicket> ArcaService::getLoginTicket(data::BusinessProfile profile) {
    return impl_->getLoginTicket(std::move(profile));
}
QCoro::Task<net::HttpReply> ArcaService::postSoapWithRetry(QUrl url, net::Headers headers, QByteArray body) {
    return impl_->postSoapWithRetry(std::move(url), std::move(headers), std::move(body));
}
QCoro::Task<WsfeResponse> ArcaService::callWsfe(QString operation, WsfeFields fields, data::BusinessProfile profile) {
    return impl_->callWsfe(std::move(operation), std::move(fields), std::move(profile));
}
QCoro::Task<LastVoucherResult> ArcaService::queryLastAuthorizedVoucher(int voucherType, int pointOfSale,
                                                                       data::BusinessProfile profile) {
    return impl_->queryLastAuthorizedVoucher(voucherType, pointOfSale, std::move(profile));
}
QCoro::Task<int64_t> ArcaService::getLastVoucherNumber(int voucherType, int pointOfSale,
                                                       data::BusinessProfile profile) {
    return impl_->getLastVoucherNumber(voucherType, pointOfSale, std::move(profile));
}
QCoro::Task<std::vector<ArcaPointOfSale>> ArcaService::getPointsOfSale(data::BusinessProfile profile) {
    return impl_->getPointsOfSale(std::move(profile));
}
QCoro::Task<CaeResult> ArcaService::requestCae(QString documentNumber, int documentType, int voucherType,
                                               data::BusinessProfile profile, double total, CaeRequestOptions options) {
    return impl_->requestCae(std::move(documentNumber), documentType, voucherType, std::move(profile), total,
                             std::move(options));
}

Instant ArcaService::Impl::now() const {
    return options_.clock ? options_.clock->now() : SystemClock::instance().now();
}

// Returns the path even when the folder could not be created, so a caller cannot take the result
// as proof that it exists.
QString ArcaService::Impl::stateFolder() const {
    QString folder = options_.stateFolder;
    if (folder.isEmpty()) folder = system::configFolder() + QStringLiteral("/arca");
    if (!QFileInfo::exists(folder)) {
        try {
            durable::makeFolder(folder);
        } catch (const AppError&) {
            // Said by the first write into it.
        }
    }
    // What a cut left of a write into it, once per run.
    CleanedFolders& cleaned = cleanedFolders();
    // Held until removeLeftovers is done, so a second thread asking for the same folder waits and
    // cannot start writing there while leftovers are being deleted.
    std::lock_guard lock(cleaned.mutex);
    if (!cleaned.folders.contains(folder)) {
        // Marked before the cleaning, so a folder is not cleaned again in this run even if the
        // cleaning throws.
        cleaned.folders.insert(folder);
        durable::removeLeftovers(folder);
    }
    return folder;
}

// The options hold a plain pointer and do not own the box, so a box passed in must outlive the
// service and its tasks.
const system::SecretBox& ArcaService::Impl::secrets() const {
    return options_.secrets ? *options_.secrets : system::SecretBox::instance();
}

void ArcaService::forgetProcessState() {
    {
        // The inner block releases this lock before the other two stores are cleared, so it is not
        // held during those calls. With the set empty, the next stateFolder call cleans its folder
        // again.
        CleanedFolders& cleaned = cleanedFolders();
        std::lock_guard lock(cleaned.mutex);
        cleaned.folders.clear();
    }
    detail::forgetHeldTickets();
    detail::PendingVouchers::forgetAll();
}

QString wsfeAction(const QString& operation) {
    return kWsfeNs + operation;
}

// The element is named by namespace; the "ar" prefix comes from the declaration in wsfeRequest. On
// a writer without that declaration, Qt would invent a prefix.
void WsfeWriter::start(const QString& name) { writer_.writeStartElement(kWsfeNs, name); }

void WsfeWriter::end() { writer_.writeEndElement(); }

void WsfeWriter::text(const QString& name, const QString& value) { writer_.writeTextElement(kWsfeNs, name, value); }

void WsfeWriter::number(const QString& name, qint64 value) { text(name, QString::number(value)); }

QByteArray wsfeRequest(const QString& operation, const WsaaTicket& ticket, const QString& cuit,
                       const WsfeFields& fields) {
    XmlOutput out;
    QXmlStreamWriter& w = out.writer();
    // Both namespaces are declared before the first element, which makes Qt write them on the
    // Envelope and use these prefixes throughout the request.
    w.writeNamespace(detail::kSoapNs, QStringLiteral("soap"));
    w.writeNamespace(kWsfeNs, QStringLiteral("ar"));
    w.writeStartElement(detail::kSoapNs, QStringLiteral("Envelope"));
    w.writeStartElement(detail::kSoapNs, QStringLiteral("Body"));
    WsfeWriter ar(w);
    ar.start(operation);
    ar.start(QStringLiteral("Auth"));
    ar.text(QStringLiteral("Token"), ticket.token);
    ar.text(QStringLiteral("Sign"), ticket.sign);
    ar.text(QStringLiteral("Cuit"), cuit);
    ar.end();
    // An empty function is allowed and leaves Auth as the operation's only content; calling it
    // unchecked would throw.
    if (fields) fields(ar);
    ar.end();
    w.writeEndElement();
    w.writeEndElement();
    return out.finish();
}

// --- Transport ----------------------------------------------------------------------

QCoro::Task<net::HttpReply> ArcaService::Impl::post(QUrl url, net::Headers headers, QByteArray body,
                                                    std::chrono::milliseconds timeout) {
    net::RequestOptions request;
    request.timeout = timeout;
    if (options_.endpoints.usesLegacyTls(url)) {
        request.ssl = net::sslConfigurationWithSecurityLevel(1);
        // This client lives in the coroutine's frame, so it lasts until the awaited reply has
        // arrived. Its separate manager keeps lowered-security connections apart from those of
        // http_.
        net::HttpClient legacy(net::separateManager(QStringLiteral("arca-legacy-tls")));
        auto reply = co_await legacy.post(std::move(url), std::move(headers), std::move(body), std::move(request));
        co_return reply;
    }
    auto reply = co_await http_.post(std::move(url), std::move(headers), std::move(body), std::move(request));
    co_return reply;
}

QCoro::Task<net::HttpReply> ArcaService::Impl::postOnce(QUrl url, net::Headers headers, QByteArray body,
                                                        std::chrono::milliseconds timeout) {
    net::RequestOptions request;
    request.timeout = timeout;
    if (options_.endpoints.usesLegacyTls(url)) request.ssl = net::sslConfigurationWithSecurityLevel(1);
    auto reply = co_await net::postOnce(std::move(url), std::move(headers), std::move(body), std::move(request));
    co_return reply;
}

// Makes at most two attempts. A status below 500, 4xx included, ends it at once; a 5xx or a
// connection that never came up leads to the second. For example, a 503 followed by a timeout
// returns the 503 with attemptLost set, while a timeout on the first attempt throws without a
// retry.
QCoro::Task<RetriedReply> ArcaService::Impl::postWithRetry(QUrl url, net::Headers headers, QByteArray body) {
    RetriedReply out;
    std::optional<net::HttpReply> last;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt > 0) co_await QCoro::sleepFor(options_.loginRetryDelay);
        // Kept outside the try block so that the decision below can rethrow it. Errors of other
        // types are not caught and leave at once.
        std::optional<net::NetworkError> failure;
        try {
            // Each attempt goes out once: the transport never repeats it by itself.
            auto reply = co_await postOnce(url, headers, body, options_.requestTimeout);
            if (reply.status < 500) {
                out.reply = std::move(reply);
                co_return out;
            }
            last = std::move(reply);
        } catch (const net::NetworkError& e) {
            failure = e;
        }
        if (!failure) continue;
        // A request that may have reached the server is never sent again: a
        // second login is refused while the ticket the first one got is lost.
        const bool reached = detail::mayHaveReachedServer(*failure);
        out.attemptLost = out.attemptLost || reached;
        if (reached || attempt == 1) {
            // An earlier 5xx reply is preferred to the exception, as it carries the server's own
            // answer; without one the failure itself is thrown.
            if (!last) throw *failure;
            out.reply = std::move(*last);
            co_return out;
        }
    }
    // Set whenever the loop runs out: a failure on the second attempt returns or throws inside it,
    // so only a second 5xx gets here.
    out.reply = std::move(*last);
    co_return out;
}

QCoro::Task<net::HttpReply> ArcaService::Impl::postSoapWithRetry(QUrl url, net::Headers headers, QByteArray body) {
    // Holds the shared state in the coroutine's frame across the waits. The private transport
    // methods take no such hold, so whichever task awaits them must.
    const auto keep = shared_from_this();
    auto result = co_await postWithRetry(std::move(url), std::move(headers), std::move(body));
    // Only the reply is passed on; attemptLost is dropped, so code that needs it has to call
    // postWithRetry.
    co_return result.reply;
}

// A missing file is fine, and a failed removal goes unreported, so callers cannot rely on the file
// being gone.
void ArcaService::deleteFileQuietly(const QString& path) {
    if (QFile::exists(path)) QFile::remove(path);
}

}  // namespace bk::invoicing
