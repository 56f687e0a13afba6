#include "invoicing/arca_service.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdlib>
#include <tuple>
#include <qcoro/qcoroprocess.h>
#include <qcoro/qcorotimer.h>

#include "data/database_service.h"
#include "data/sale.h"
#include "invoicing/arca_state.h"
#include "platform/core/durable_file.h"
#include "platform/system/paths.h"
#include "platform/system/secret_box.h"

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace bk::invoicing {

namespace detail {
// What FECompConsultar tells of an authorised voucher.
struct VoucherFound {
    QString cae;
    QString caeDueDate;  // yyyyMMdd
    QString date;        // yyyyMMdd
    int documentType = 0;
    QString documentNumber;
    int64_t totalCents = 0;
};
}  // namespace detail

struct RetriedReply {
    net::HttpReply reply;
    // An attempt failed after it may have reached the server.
    bool attemptLost = false;
};

namespace {

const QString kSoapNs = QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/");
const QString kWsaaNs = QStringLiteral("http://wsaa.view.sua.dvadac.desein.afip.gov");
const QString kWsfeNs = QStringLiteral("http://ar.gov.afip.dif.FEV1/");
constexpr int64_t kRenewalMarginMicros = 10LL * 60 * 1'000'000;
constexpr int64_t kRequestedTicketLifeSeconds = 12LL * 3600;

const QString kMissingFiles =
    QStringLiteral("Los archivos de Certificado (.crt) o Clave (.key) no están configurados.");
const QString kInvalidWsaaReply = QStringLiteral("Respuesta inválida de WSAA.");
const QString kUnconfirmed = QStringLiteral(
    "No se pudo confirmar con ARCA si el último comprobante pedido quedó autorizado; para no perderlo ni "
    "repetirlo, no se pidió otro número. Volvé a intentar en unos minutos.");

const QString kLoginNotSaved = QStringLiteral(
    " No se pudo guardar ese aviso en %1 (disco lleno o sin permiso): si cerrás el programa, no lo va a tener en "
    "cuenta.");

ArcaOptions& storedDefaults() {
    static ArcaOptions o;
    return o;
}

QString cuitOf(const data::BusinessProfile& p) {
    return p.taxId ? QString(*p.taxId).remove(QLatin1Char('-')).trimmed() : QString();
}

QString decodeBody(const net::HttpReply& reply) {
    const QByteArray charset = net::charsetOf(reply.contentType);
    if (charset == "utf-8" || charset == "utf8") return QString::fromUtf8(reply.body);
    // Latin-1 when named, when none is named, and for ASCII (a subset of it).
    return QString::fromLatin1(reply.body);
}

std::optional<int64_t> integerOf(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    bool ok = false;
    const qlonglong v = text->trimmed().toLongLong(&ok);
    if (!ok) return std::nullopt;
    return v;
}

QString isoUtc(Instant t) {
    QString text = t.toUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    const int64_t micro = ((t.micros % 1000) + 1000) % 1000;
    if (micro != 0) text += QStringLiteral("%1").arg(micro, 3, 10, QLatin1Char('0'));
    return text + QLatin1Char('Z');
}

std::optional<QDate> dateOf8(const QString& text) {
    const QString t = text.trimmed();
    if (t.size() != 8) return std::nullopt;
    const QDate d = QDate::fromString(t, QStringLiteral("yyyyMMdd"));
    if (!d.isValid()) return std::nullopt;
    return d;
}

bool sameDocumentNumber(const QString& a, const QString& b) {
    const auto x = integerOf(a), y = integerOf(b);
    if (x && y) return *x == *y;
    return a.trimmed() == b.trimmed();
}

// Whether a stored document bears this voucher's point of sale, type and
// number with its total: the same voucher even when the CAE it keeps was
// not read back. Numbers repeat between CUITs and environments, so the
// total has to agree too.
bool storedDocumentNumbered(const detail::PendingVoucher& p, std::optional<QDate> day) {
    if (p.number <= 0 || !data::DatabaseService::instance().isOpen()) return false;
    auto query = data::sales(data::database()).query();
    const auto start = [](QDate d) { return Instant::fromLocal(d.year(), d.month(), d.day()); };
    if (day && day->isValid())
        query = query
                    .filter(store::QueryCondition::greaterThan(QStringLiteral("invoiceDate"),
                                                               start(day->addDays(-1)), true))
                    .filter(store::QueryCondition::lessThan(QStringLiteral("invoiceDate"), start(day->addDays(2))));
    query = query.filter(store::QueryCondition::equalTo(QStringLiteral("invoiceNumber"), p.number))
                .filter(store::QueryCondition::equalTo(QStringLiteral("invoiceType"), int64_t(p.voucherType)))
                .filter(store::QueryCondition::equalTo(QStringLiteral("pointOfSale"), int64_t(p.pointOfSale)));
    for (const data::Sale& sale : query.findAll())
        if (sale.isFiscal && std::llabs(toCents(sale.total)) == p.totalCents) return true;
    return false;
}

// Settled: a stored sale, receipt or credit note carries the voucher, by its
// CAE or by its number. Without an open store nothing can be told, and the
// voucher stays kept.
bool carriedByStoredDocument(const detail::PendingVoucher& p) {
    const auto day = dateOf8(p.date);
    return storedDocumentCarries(p.cae, day, day) || storedDocumentNumbered(p, day);
}

// The one test of what "Verificar facturación" lists among the client's
// records: authorised, and settled by no stored document (one handed to a
// caller of this run is still on its way to being stored, and is listed).
bool listedWithoutSale(const detail::PendingVouchers& store, const detail::PendingVoucher& p) {
    return p.authorised && (store.isClaimed(p.key, p.number) || !carriedByStoredDocument(p));
}

QString withoutFirstExceptionPrefix(QString text) {
    const int i = text.indexOf(QLatin1String("Exception: "));
    if (i >= 0) text.remove(i, 11);
    return text;
}

// Whether a request that failed may have been received: anything but a
// connection or handshake that never came up.
bool mayHaveReachedServer(const net::NetworkError& e) {
    return e.kind() != net::NetworkError::Kind::connection ||
           (e.cause() != net::NetworkError::Cause::socket && e.cause() != net::NetworkError::Cause::tls);
}

QString joinedTexts(const XmlDocument& doc, const QString& name) {
    QStringList parts;
    for (int i : doc.all(name)) parts << doc.text(i);
    return parts.join(QStringLiteral(" - "));
}

}  // namespace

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

// --- Options ----------------------------------------------------------------------

QUrl ArcaEndpoints::loginCmsUrl(bool production) const {
    QUrl url = production ? wsaaProduction : wsaaTesting;
    url.setPath(QStringLiteral("/ws/services/LoginCms"));
    return url;
}

QUrl ArcaEndpoints::wsfeUrl(bool production) const {
    QUrl url = production ? wsfeProduction : wsfeTesting;
    url.setPath(QStringLiteral("/wsfev1/service.asmx"));
    return url;
}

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
void ArcaOptions::setDefaults(ArcaOptions options) {
    storedDefaults() = std::move(options);
}

ArcaService::ArcaService() : ArcaService(ArcaOptions::defaults()) {}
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
    return folder;
}

const system::SecretBox& ArcaService::Impl::secrets() const {
    return options_.secrets ? *options_.secrets : system::SecretBox::instance();
}

void ArcaService::voucherStored(const CaeResult& result) const {
    if (!result.success || result.cae.isEmpty()) return;
    auto& store = detail::PendingVouchers::forFolder(impl_->stateFolder());
    for (const auto& p : store.all()) {
        if (p.authorised && p.cae == result.cae) {
            // Should this write fail, the stored document settles it when next seen.
            store.remove(p.key, p.number);
            return;
        }
    }
}

void ArcaService::voucherNotStored(const CaeResult& result) const {
    if (!result.success || result.cae.isEmpty()) return;
    auto& store = detail::PendingVouchers::forFolder(impl_->stateFolder());
    for (const auto& p : store.all())
        if (p.authorised && p.cae == result.cae) store.release(p.key, p.number);
}

QStringList ArcaService::setAsideFiles() const {
    return detail::setAsideFiles(impl_->stateFolder());
}

std::vector<VoucherWithoutSale> ArcaService::vouchersWithoutSale() const {
    std::vector<VoucherWithoutSale> out;
    auto& store = detail::PendingVouchers::forFolder(impl_->stateFolder());
    std::vector<detail::PendingVoucher> settled;
    for (const auto& p : store.all()) {
        if (!p.authorised) continue;
        if (!listedWithoutSale(store, p)) {
            settled.push_back(p);  // stored, but its record outlived the store
            continue;
        }
        out.push_back({p.pointOfSale, p.voucherType, p.number, dateOf8(p.date).value_or(QDate()), p.cae,
                       p.documentType, p.documentNumber, p.total, p.key});
    }
    for (const auto& p : settled) store.remove(p.key, p.number);
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        return std::tie(a.pointOfSale, a.voucherType, a.number) < std::tie(b.pointOfSale, b.voucherType, b.number);
    });
    return out;
}

std::vector<UnansweredRequest> ArcaService::unansweredRequests() const {
    std::vector<UnansweredRequest> out;
    for (const auto& p : detail::PendingVouchers::forFolder(impl_->stateFolder()).all()) {
        if (p.authorised) continue;
        out.push_back({p.pointOfSale, p.voucherType, p.number, p.total, dateOf8(p.date).value_or(QDate()), p.askedAt,
                       p.key});
    }
    // Oldest day first; within a series, in the order its numbers were asked for.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        return std::tie(a.date, a.pointOfSale, a.voucherType, a.number) <
               std::tie(b.date, b.pointOfSale, b.voucherType, b.number);
    });
    return out;
}

bool ArcaService::removeVoucherWithoutSale(const VoucherWithoutSale& voucher) const {
    auto& store = detail::PendingVouchers::forFolder(impl_->stateFolder());
    for (const auto& p : store.all()) {
        if (p.authorised && p.key == voucher.key && p.number == voucher.number) {
            store.removeOrRaise(voucher.key, voucher.number);
            return true;
        }
    }
    return false;
}

void ArcaService::forgetProcessState() {
    detail::forgetHeldTickets();
    detail::PendingVouchers::forgetAll();
}

QString wsfeAction(const QString& operation) {
    return kWsfeNs + operation;
}

void WsfeWriter::start(const QString& name) { writer_.writeStartElement(kWsfeNs, name); }

void WsfeWriter::end() { writer_.writeEndElement(); }

void WsfeWriter::text(const QString& name, const QString& value) { writer_.writeTextElement(kWsfeNs, name, value); }

void WsfeWriter::number(const QString& name, qint64 value) { text(name, QString::number(value)); }

QByteArray wsfeRequest(const QString& operation, const WsaaTicket& ticket, const QString& cuit,
                       const WsfeFields& fields) {
    XmlOutput out;
    QXmlStreamWriter& w = out.writer();
    w.writeNamespace(kSoapNs, QStringLiteral("soap"));
    w.writeNamespace(kWsfeNs, QStringLiteral("ar"));
    w.writeStartElement(kSoapNs, QStringLiteral("Envelope"));
    w.writeStartElement(kSoapNs, QStringLiteral("Body"));
    WsfeWriter ar(w);
    ar.start(operation);
    ar.start(QStringLiteral("Auth"));
    ar.text(QStringLiteral("Token"), ticket.token);
    ar.text(QStringLiteral("Sign"), ticket.sign);
    ar.text(QStringLiteral("Cuit"), cuit);
    ar.end();
    if (fields) fields(ar);
    ar.end();
    w.writeEndElement();
    w.writeEndElement();
    return out.finish();
}

bool storedDocumentCarries(const QString& cae, std::optional<QDate> from, std::optional<QDate> to) {
    if (cae.isEmpty() || !data::DatabaseService::instance().isOpen()) return false;
    auto query = data::sales(data::database()).query();
    // Its document carries the voucher's day: that column narrows the search.
    const auto start = [](QDate d) { return Instant::fromLocal(d.year(), d.month(), d.day()); };
    if (from && from->isValid())
        query = query.filter(
            store::QueryCondition::greaterThan(QStringLiteral("invoiceDate"), start(from->addDays(-1)), true));
    if (to && to->isValid())
        query = query.filter(store::QueryCondition::lessThan(QStringLiteral("invoiceDate"), start(to->addDays(2))));
    return query.filter(store::QueryCondition::equalTo(QStringLiteral("cae"), cae)).count() > 0;
}

// --- Transport ----------------------------------------------------------------------

QCoro::Task<net::HttpReply> ArcaService::Impl::post(QUrl url, net::Headers headers, QByteArray body,
                                                    std::chrono::milliseconds timeout) {
    net::RequestOptions request;
    request.timeout = timeout;
    if (options_.endpoints.usesLegacyTls(url)) {
        request.ssl = net::sslConfigurationWithSecurityLevel(1);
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

QCoro::Task<RetriedReply> ArcaService::Impl::postWithRetry(QUrl url, net::Headers headers, QByteArray body) {
    RetriedReply out;
    std::optional<net::HttpReply> last;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt > 0) co_await QCoro::sleepFor(options_.loginRetryDelay);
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
        const bool reached = mayHaveReachedServer(*failure);
        out.attemptLost = out.attemptLost || reached;
        if (reached || attempt == 1) {
            if (!last) throw *failure;
            out.reply = std::move(*last);
            co_return out;
        }
    }
    out.reply = std::move(*last);
    co_return out;
}

QCoro::Task<net::HttpReply> ArcaService::Impl::postSoapWithRetry(QUrl url, net::Headers headers, QByteArray body) {
    const auto keep = shared_from_this();
    auto result = co_await postWithRetry(std::move(url), std::move(headers), std::move(body));
    co_return result.reply;
}

void ArcaService::deleteFileQuietly(const QString& path) {
    if (QFile::exists(path)) QFile::remove(path);
}

// --- Login ticket ---------------------------------------------------------------------

bool ArcaService::Impl::isTicketValid(const WsaaTicket& ticket) const {
    return now().micros < ticket.expirationTime.micros - kRenewalMarginMicros;
}

std::optional<QString> ArcaService::Impl::findOpenssl() const {
    if (!options_.opensslPath.isEmpty() && QFileInfo(options_.opensslPath).isFile()) return options_.opensslPath;
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (!onPath.isEmpty()) return onPath;
#ifdef Q_OS_WIN
    for (const char* p :
         {"C:\\Program Files\\Git\\usr\\bin\\openssl.exe", "C:\\Program Files (x86)\\Git\\usr\\bin\\openssl.exe",
          "C:\\OpenSSL-Win64\\bin\\openssl.exe", "C:\\Program Files\\OpenSSL-Win64\\bin\\openssl.exe"}) {
        if (QFileInfo(QString::fromLatin1(p)).isFile()) return QString::fromLatin1(p);
    }
#endif
    return std::nullopt;
}

QString ArcaService::buildTra(Instant t) {
    XmlOutput out(2);
    QXmlStreamWriter& w = out.writer();
    w.writeStartElement(QStringLiteral("loginTicketRequest"));
    w.writeAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
    w.writeStartElement(QStringLiteral("header"));
    w.writeTextElement(QStringLiteral("uniqueId"), QString::number(t.micros / 1'000'000));
    w.writeTextElement(QStringLiteral("generationTime"), isoUtc(t.plusSeconds(-5 * 60)));
    w.writeTextElement(QStringLiteral("expirationTime"), isoUtc(t.plusSeconds(kRequestedTicketLifeSeconds)));
    w.writeEndElement();
    w.writeTextElement(QStringLiteral("service"), QStringLiteral("wsfe"));
    w.writeEndElement();
    return QString::fromUtf8(out.finish());
}

QCoro::Task<WsaaTicket> ArcaService::Impl::getLoginTicket(data::BusinessProfile profile) {
    const auto keep = shared_from_this();
    const QString certificate = profile.certificatePath.value_or(QString());
    const QString privateKey = profile.privateKeyPath.value_or(QString());
    if (certificate.isEmpty() || privateKey.isEmpty() || !QFileInfo(certificate).isFile() ||
        !QFileInfo(privateKey).isFile())
        throw AppError(kMissingFiles);

    // One ticket per CUIT, environment and certificate: a ticket granted to one
    // of them is refused by WSFEv1 for any other.
    QFile certFile(certificate);
    if (!certFile.open(QIODevice::ReadOnly)) throw AppError(kMissingFiles);
    const QString key =
        cuitOf(profile) + (profile.isProduction ? QStringLiteral("|produccion|") : QStringLiteral("|homologacion|")) +
        QString::fromLatin1(QCryptographicHash::hash(certFile.readAll(), QCryptographicHash::Sha256).toHex());
    certFile.close();

    auto usable = [this](const detail::HeldTicket& h) {
        return isTicketValid(h.ticket) || (h.renewalRefusedUntil && now().micros < h.renewalRefusedUntil->micros);
    };
    if (auto h = detail::heldTicket(key); h && usable(*h)) co_return h->ticket;

    AsyncMutex& lock = detail::lockFor(QStringLiteral("login|") + key);
    auto guard = co_await lock.lock();
    if (auto h = detail::heldTicket(key); h && usable(*h)) co_return h->ticket;
    const auto stored = detail::loadLogin(stateFolder(), key, secrets());
    if (stored.ticket && isTicketValid(*stored.ticket)) {
        detail::holdTicket(key, {*stored.ticket, std::nullopt});
        co_return *stored.ticket;
    }
    auto ticket = co_await login(std::move(profile), key);
    co_return ticket;
}

QCoro::Task<QByteArray> ArcaService::Impl::signTra(QString tra, QString certificatePath, QString privateKeyPath) {
    // A private folder per login (owner only), removed with its files.
    QTemporaryDir dir;
    if (!dir.isValid())
        throw AppError(
            *opensslErrorMessage(-1, QStringLiteral("no se pudo crear la carpeta temporal: ") + dir.errorString()));
    const QString traPath = dir.filePath(QStringLiteral("tra.xml"));
    const QString cmsPath = dir.filePath(QStringLiteral("tra.cms"));
    {
        QFile file(traPath);
        if (!file.open(QIODevice::WriteOnly) || file.write(tra.toUtf8()) < 0)
            throw AppError(
                *opensslErrorMessage(-1, QStringLiteral("no se pudo escribir tra.xml: ") + file.errorString()));
    }

    const QString program = findOpenssl().value_or(QStringLiteral("openssl"));
    const QStringList arguments{QStringLiteral("cms"),       QStringLiteral("-sign"),
                                QStringLiteral("-in"),       traPath,
                                QStringLiteral("-out"),      cmsPath,
                                QStringLiteral("-signer"),   certificatePath,
                                QStringLiteral("-inkey"),    privateKeyPath,
                                QStringLiteral("-outform"),  QStringLiteral("DER"),
                                QStringLiteral("-nodetach"), QStringLiteral("-md"),
                                QStringLiteral("sha256")};
    QProcess process;
#ifdef Q_OS_UNIX
    // Without a controlling terminal, a key with a pass phrase fails at once
    // instead of waiting for someone to type it.
    process.setChildProcessModifier([] { (void)::setsid(); });
#endif
    int exitCode = -1;
    QString standardError;
    const bool started = co_await qCoro(process).start(program, arguments);
    if (!started) {
        standardError = process.errorString();
    } else {
        process.closeWriteChannel();
        const bool finished = co_await qCoro(process).waitForFinished(options_.signingTimeout);
        if (!finished) {
            process.kill();
            co_await qCoro(process).waitForFinished(std::chrono::milliseconds(5'000));
            standardError = QStringLiteral("OpenSSL no terminó a tiempo.");
        } else {
            if (process.exitStatus() == QProcess::NormalExit) exitCode = process.exitCode();
            standardError = QString::fromLocal8Bit(process.readAllStandardError());
        }
    }
    if (auto message = opensslErrorMessage(exitCode, standardError)) {
        deleteFileQuietly(traPath);
        deleteFileQuietly(cmsPath);
        throw AppError(*message);
    }
    if (!QFile::exists(cmsPath))
        throw AppError(
            QStringLiteral("No se pudo firmar el comprobante: no se generó la firma. Revisá que el certificado (.crt) "
                           "y la clave (.key) estén bien cargados en Facturación."));
    QByteArray signature;
    {
        QFile file(cmsPath);
        if (file.open(QIODevice::ReadOnly)) signature = file.readAll();
    }
    deleteFileQuietly(traPath);
    deleteFileQuietly(cmsPath);
    if (auto message = checkCmsSignature(signature)) throw AppError(*message);
    co_return signature;
}

QCoro::Task<WsaaTicket> ArcaService::Impl::login(data::BusinessProfile profile, QString key) {
    const Instant started = now();
    const QString tra = buildTra(started);
    const QByteArray signature =
        co_await signTra(tra, profile.certificatePath.value_or(QString()), profile.privateKeyPath.value_or(QString()));

    XmlOutput out(2);
    QXmlStreamWriter& w = out.writer();
    w.writeNamespace(kSoapNs, QStringLiteral("soapenv"));
    w.writeNamespace(kWsaaNs, QStringLiteral("wsaa"));
    w.writeStartElement(kSoapNs, QStringLiteral("Envelope"));
    w.writeEmptyElement(kSoapNs, QStringLiteral("Header"));
    w.writeStartElement(kSoapNs, QStringLiteral("Body"));
    w.writeStartElement(kWsaaNs, QStringLiteral("loginCms"));
    w.writeTextElement(kWsaaNs, QStringLiteral("in0"), QString::fromLatin1(signature.toBase64()));
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndElement();
    const QByteArray request = out.finish();
    const net::Headers headers{{"Content-Type", "text/xml; charset=utf-8"}, {"SOAPAction", ""}};
    const QString folder = stateFolder();
    // Should the reply be lost, WSAA may still have granted a ticket and gives
    // no other one until it expires, at the latest when the request asked.
    const Instant lostBound = started.plusSeconds(kRequestedTicketLifeSeconds);

    RetriedReply result;
    std::optional<net::NetworkError> cut;
    try {
        result =
            co_await postWithRetry(options_.endpoints.loginCmsUrl(profile.isProduction), headers, request);
    } catch (const net::NetworkError& e) {
        if (!mayHaveReachedServer(e)) throw;
        cut = e;
    }
    if (cut) {
        auto stored = detail::loadLogin(folder, key, secrets());
        stored.lostLoginUntil = lostBound;
        const bool saved = detail::saveLogin(folder, key, stored, secrets());
        const QDateTime at = lostBound.toLocal();
        QString retry =
            QStringLiteral(" Volvé a intentar; si ARCA llegó a entregarlo, no da otro hasta las %1 del %2.")
                .arg(at.toString(QStringLiteral("HH:mm")), at.toString(QStringLiteral("dd/MM/yyyy")));
        if (!saved) retry += kLoginNotSaved.arg(detail::loginFilePath(folder, key));
        if (cut->kind() == net::NetworkError::Kind::timeout)
            throw AppError(QStringLiteral("ARCA no respondió a tiempo el pedido del ticket de acceso (WSAA).") + retry);
        throw AppError(QStringLiteral("Se cortó la conexión con ARCA antes de recibir el ticket de acceso (WSAA).") +
                       retry);
    }

    const QString body = decodeBody(result.reply);
    if (result.reply.status == 200 && !body.toLower().contains(QLatin1String("faultcode"))) {
        const auto doc = XmlDocument::parse(body);
        const auto ticketText = doc ? doc->firstText(QStringLiteral("loginCmsReturn")) : std::nullopt;
        if (!ticketText) throw AppError(kInvalidWsaaReply);
        const auto ticketDoc = XmlDocument::parse(*ticketText);
        if (!ticketDoc) throw AppError(kInvalidWsaaReply);
        const auto token = ticketDoc->firstText(QStringLiteral("token"));
        const auto sign = ticketDoc->firstText(QStringLiteral("sign"));
        const auto expiration = ticketDoc->firstText(QStringLiteral("expirationTime"));
        if (!token || !sign || !expiration) throw AppError(kInvalidWsaaReply);
        const QDateTime expires = QDateTime::fromString(expiration->trimmed(), Qt::ISODateWithMs);
        if (!expires.isValid())
            throw AppError(QStringLiteral("WSAA devolvió un vencimiento ilegible: ") + expiration->trimmed());
        WsaaTicket ticket{token->trimmed(), sign->trimmed(), Instant::fromDateTime(expires)};
        // Held for this run either way; WSAA gives no other one until it
        // expires, so a ticket that is not on disk is said at once.
        detail::holdTicket(key, {ticket, std::nullopt});
        if (!detail::saveLogin(folder, key, {ticket, std::nullopt}, secrets()))
            throw AppError(QStringLiteral("ARCA entregó el ticket de acceso, pero no se pudo guardar en %1 (disco "
                                          "lleno o sin permiso). Sirve mientras el programa siga abierto: volvé a "
                                          "intentar ahora. Si cerrás el programa, ARCA no da otro ticket hasta que "
                                          "venza, hasta 12 horas.")
                               .arg(detail::loginFilePath(folder, key)));
        co_return ticket;
    }

    if (isAlreadyAuthenticatedFault(body)) {
        auto stored = detail::loadLogin(folder, key, secrets());
        // WSAA keeps the ticket it gave until it expires: the one in hand is
        // still good for the minutes left before its expiration.
        std::optional<WsaaTicket> inHand = stored.ticket;
        if (auto h = detail::heldTicket(key)) inHand = h->ticket;
        if (inHand && now() < inHand->expirationTime) {
            detail::holdTicket(key, {*inHand, inHand->expirationTime});
            co_return *inHand;
        }
        bool saved = true;
        if (result.attemptLost) {
            stored.lostLoginUntil = lostBound;
            saved = detail::saveLogin(folder, key, stored, secrets());
        }
        if (stored.lostLoginUntil && now() < *stored.lostLoginUntil) {
            const QDateTime at = stored.lostLoginUntil->toLocal();
            throw AppError(QStringLiteral("ARCA ya entregó un ticket de acceso para este certificado que todavía está "
                                          "vigente (su respuesta no llegó) y no da otro hasta que venza. Volvé a "
                                          "intentar después de las %1 del %2.")
                               .arg(at.toString(QStringLiteral("HH:mm")), at.toString(QStringLiteral("dd/MM/yyyy"))) +
                           (saved ? QString() : kLoginNotSaved.arg(detail::loginFilePath(folder, key))));
        }
        throw AppError(QStringLiteral(
            "ARCA ya entregó un ticket de acceso vigente para este certificado, pedido desde otra sesión o desde "
            "otra computadora con el mismo certificado, y no da otro hasta que venza. Volvé a intentar en unos "
            "minutos; puede demorar hasta 12 horas desde ese pedido."));
    }
    throw AppError(wsaaFaultMessage(result.reply.status, body, profile.isProduction));
}

// --- WSFEv1 queries ---------------------------------------------------------------------

QCoro::Task<WsfeResponse> ArcaService::Impl::callWsfe(QString operation, WsfeFields fields,
                                                      data::BusinessProfile profile) {
    const auto keep = shared_from_this();
    const WsaaTicket ticket = co_await getLoginTicket(profile);
    const QByteArray message = wsfeRequest(operation, ticket, cuitOf(profile), fields);
    const net::Headers headers{{"Content-Type", "text/xml; charset=utf-8"},
                               {"SOAPAction", wsfeAction(operation).toUtf8()}};

    const net::HttpReply reply = co_await post(options_.endpoints.wsfeUrl(profile.isProduction), headers, message,
                                               options_.requestTimeout);
    WsfeResponse out;
    if (reply.status >= 500) {
        out.error =
            ArcaError{reply.status, QStringLiteral("ARCA no responde momentáneamente. Reintentá en unos minutos.")};
        co_return out;
    }
    out.document = XmlDocument::parse(decodeBody(reply));
    if (!out.document) {
        out.error = ArcaError{reply.status,
                              QStringLiteral("ARCA devolvió una respuesta inesperada. Reintentá en unos minutos.")};
        co_return out;
    }
    const int err = out.document->first(QStringLiteral("Err"));
    if (err < 0) co_return out;
    const auto code = integerOf(out.document->firstText(QStringLiteral("Code"), err));
    if (!code || *code == 0) co_return out;
    QString msg = out.document->firstText(QStringLiteral("Msg"), err).value_or(QString());
    if (msg.trimmed().isEmpty()) msg = QStringLiteral("Error de ARCA (%1).").arg(*code);
    out.error = ArcaError{static_cast<int>(*code), msg};
    co_return out;
}

QCoro::Task<LastVoucherResult> ArcaService::Impl::queryLastAuthorizedVoucher(int voucherType, int pointOfSale,
                                                                             data::BusinessProfile profile) {
    const auto keep = shared_from_this();
    const auto response = co_await callWsfe(
        QStringLiteral("FECompUltimoAutorizado"),
        [&](WsfeWriter& ar) {
            ar.number(QStringLiteral("PtoVta"), pointOfSale);
            ar.number(QStringLiteral("CbteTipo"), voucherType);
        },
        std::move(profile));
    LastVoucherResult out;
    if (response.error) {
        out.errorMessage = arcaErrorMessage(*response.error);
        co_return out;
    }
    const auto number = integerOf(response.document->firstText(QStringLiteral("CbteNro")));
    if (!number)
        out.errorMessage = QStringLiteral("ARCA no devolvió el último comprobante autorizado.");
    else
        out.number = *number;
    co_return out;
}

QCoro::Task<int64_t> ArcaService::Impl::getLastVoucherNumber(int voucherType, int pointOfSale,
                                                             data::BusinessProfile profile) {
    const auto keep = shared_from_this();
    const auto result = co_await queryLastAuthorizedVoucher(voucherType, pointOfSale, std::move(profile));
    co_return result.number.value_or(0);
}

QCoro::Task<std::vector<ArcaPointOfSale>> ArcaService::Impl::getPointsOfSale(data::BusinessProfile profile) {
    const auto keep = shared_from_this();
    const auto response = co_await callWsfe(QStringLiteral("FEParamGetPtosVenta"), {}, std::move(profile));
    if (response.error) throw AppError(arcaErrorMessage(*response.error));
    if (!response.document) throw AppError(QStringLiteral("ARCA no devolvió los puntos de venta."));
    const XmlDocument& doc = *response.document;
    std::vector<ArcaPointOfSale> out;
    for (int p : doc.all(QStringLiteral("PtoVenta"))) {
        ArcaPointOfSale point;
        point.number = static_cast<int>(integerOf(doc.firstText(QStringLiteral("Nro"), p)).value_or(0));
        point.blocked =
            doc.firstText(QStringLiteral("Bloqueado"), p).value_or(QString()).trimmed().toUpper() == QLatin1String("S");
        // ARCA writes "NULL" for a point of sale that was never dropped.
        const auto dropDate = doc.firstText(QStringLiteral("FchBaja"), p);
        if (dropDate && !dropDate->trimmed().isEmpty() &&
            dropDate->trimmed().compare(QLatin1String("NULL"), Qt::CaseInsensitive) != 0)
            point.dropDate = dropDate;
        if (point.number > 0) out.push_back(point);
    }
    co_return out;
}

QCoro::Task<std::optional<detail::VoucherFound>> ArcaService::Impl::consultVoucher(int voucherType, int pointOfSale,
                                                                                   int64_t number,
                                                                                   data::BusinessProfile profile) {
    const auto response = co_await callWsfe(
        QStringLiteral("FECompConsultar"),
        [&](WsfeWriter& ar) {
            ar.start(QStringLiteral("FeCompConsReq"));
            ar.number(QStringLiteral("CbteTipo"), voucherType);
            ar.number(QStringLiteral("CbteNro"), number);
            ar.number(QStringLiteral("PtoVta"), pointOfSale);
            ar.end();
        },
        std::move(profile));
    if (response.error) {
        if (response.error->code == 602) co_return std::nullopt;  // ARCA has no such voucher
        throw AppError(arcaErrorMessage(*response.error));
    }
    // Anything short of a readable voucher leaves the question open: the
    // request stays recorded rather than being taken for refused.
    const QString unreadable = QStringLiteral("ARCA devolvió el comprobante %1 sin datos legibles.").arg(number);
    const XmlDocument& doc = *response.document;
    const int result = doc.first(QStringLiteral("ResultGet"));
    if (result < 0) throw AppError(unreadable);
    detail::VoucherFound found;
    found.cae = doc.firstText(QStringLiteral("CodAutorizacion"), result).value_or(QString()).trimmed();
    found.caeDueDate = doc.firstText(QStringLiteral("FchVto"), result).value_or(QString()).trimmed();
    found.date = doc.firstText(QStringLiteral("CbteFch"), result).value_or(QString()).trimmed();
    found.documentType = static_cast<int>(integerOf(doc.firstText(QStringLiteral("DocTipo"), result)).value_or(0));
    found.documentNumber = doc.firstText(QStringLiteral("DocNro"), result).value_or(QString()).trimmed();
    bool ok = false;
    const double total = doc.firstText(QStringLiteral("ImpTotal"), result).value_or(QString()).trimmed().toDouble(&ok);
    if (!ok || found.cae.isEmpty() || !dateOf8(found.caeDueDate)) throw AppError(unreadable);
    found.totalCents = toCents(total);
    co_return found;
}

// --- Authorisation ----------------------------------------------------------------------

QCoro::Task<std::vector<detail::PendingVoucher>> ArcaService::Impl::resolvePending(QString key,
                                                                                  data::BusinessProfile profile) {
    auto& store = detail::PendingVouchers::forFolder(stateFolder());
    std::vector<PendingVoucher> unknown, authorised;
    for (const auto& p : store.forKey(key))
        if (!p.authorised) unknown.push_back(p);
    if (unknown.empty()) co_return authorised;
    std::sort(unknown.begin(), unknown.end(), [](const auto& a, const auto& b) { return a.number < b.number; });

    QString problem;
    LastVoucherResult last;
    try {
        last = co_await queryLastAuthorizedVoucher(unknown.front().voucherType, unknown.front().pointOfSale, profile);
    } catch (const std::exception& e) {
        problem = errorText(e);
    }
    if (problem.isEmpty() && last.errorMessage) problem = *last.errorMessage;
    if (!problem.isEmpty()) throw AppError(kUnconfirmed + QStringLiteral(" Detalle: ") + problem);

    for (auto& p : unknown) {
        // Not authorised so far; the next request asks for this same number,
        // and what ARCA answers it settles this one too.
        if (*last.number < p.number) continue;
        std::optional<VoucherFound> found;
        try {
            found = co_await consultVoucher(p.voucherType, p.pointOfSale, p.number, profile);
        } catch (const std::exception& e) {
            problem = errorText(e);
        }
        if (!problem.isEmpty()) throw AppError(kUnconfirmed + QStringLiteral(" Detalle: ") + problem);
        if (found && found->documentType == p.documentType &&
            sameDocumentNumber(found->documentNumber, p.documentNumber) && found->totalCents == p.totalCents) {
            // Ours, whatever day ARCA dated it: its date is the one ARCA holds.
            p.authorised = true;
            p.cae = found->cae;
            p.caeDueDate = found->caeDueDate;
            if (dateOf8(found->date)) p.date = found->date;
            // Its document was stored before the record learnt of the answer
            // (a cut, a full disk): settled, nothing left to adopt or report.
            if (carriedByStoredDocument(p)) {
                store.remove(p.key, p.number);
                continue;
            }
            store.update(p);
            authorised.push_back(p);
        } else {
            // The number went to another voucher: this request was refused.
            store.remove(p.key, p.number);
        }
    }
    co_return authorised;
}

CaeResult ArcaService::Impl::adopt(const PendingVoucher& p, const data::BusinessProfile& profile) const {
    CaeResult out;
    out.success = true;
    out.cae = p.cae;
    const QDate due = dateOf8(p.caeDueDate).value_or(QDate());
    out.caeDueDate = Instant::fromLocal(due.year(), due.month(), due.day());
    out.voucherNumber = p.number;
    out.voucherDate = dateOf8(p.date).value_or(now().toLocal().date());
    FiscalQrData qr;
    qr.date = out.voucherDate;
    qr.cuit = cuitOf(profile);
    qr.pointOfSale = p.pointOfSale;
    qr.voucherType = p.voucherType;
    qr.voucherNumber = p.number;
    qr.total = p.total;
    qr.documentType = p.documentType;
    qr.documentNumber = p.documentNumber;
    qr.cae = p.cae;
    out.qrUrl = fiscalQrUrl(options_.endpoints.qrBase, qr);
    out.kept = true;
    return out;
}

QCoro::Task<CaeResult> ArcaService::Impl::requestCae(QString documentNumber, int documentType, int voucherType,
                                                     data::BusinessProfile profile, double total,
                                                     CaeRequestOptions options) {
    const auto keep = shared_from_this();
    QString failure;
    try {
        auto result = co_await requestCaeLocked(std::move(documentNumber), documentType, voucherType,
                                                std::move(profile), total, std::move(options));
        co_return result;
    } catch (const std::exception& e) {
        const auto* app = dynamic_cast<const AppError*>(&e);
        failure = app ? app->message() : QString::fromUtf8(e.what());
    }
    CaeResult out;
    out.errorMessage = QStringLiteral("No se pudo emitir la factura: ") + withoutFirstExceptionPrefix(failure);
    co_return out;
}

QCoro::Task<CaeResult> ArcaService::Impl::requestCaeLocked(QString documentNumber, int documentType, int voucherType,
                                                           data::BusinessProfile profile, double total,
                                                           CaeRequestOptions options) {
    const WsaaTicket ticket = co_await getLoginTicket(profile);
    const QString cuit = cuitOf(profile);
    const int pointOfSale = static_cast<int>(profile.pointOfSale.value_or(1));
    const QString key = cuit +
                        (profile.isProduction ? QStringLiteral("|produccion|") : QStringLiteral("|homologacion|")) +
                        QString::number(pointOfSale) + QLatin1Char('|') + QString::number(voucherType);

    // One request per point of sale and voucher type at a time: ARCA only
    // accepts the next number, so overlapping requests would ask for the same one.
    AsyncMutex& lock = detail::lockFor(QStringLiteral("cae|") + key);
    auto guard = co_await lock.lock();

    const VoucherAmounts amounts =
        voucherAmounts(voucherType, total, options.vatByRate ? &*options.vatByRate : nullptr);
    const QDate today = now().toLocal().date();
    const QString date = today.toString(QStringLiteral("yyyyMMdd"));
    auto& store = detail::PendingVouchers::forFolder(stateFolder());
    // An authorised voucher is this sale's when buyer and total agree (the
    // series is the key), whatever day it was authorised on.
    auto matches = [&](const PendingVoucher& p) {
        return p.documentType == documentType && sameDocumentNumber(p.documentNumber, documentNumber) &&
               p.totalCents == amounts.totalCents;
    };
    // One that is not stays recorded, authorised and without a sale, and is said so.
    auto unmatched = [&](const std::vector<PendingVoucher>& found) -> std::optional<CaeResult> {
        for (const auto& p : found) {
            // Only what the check lists is said to be registered there.
            if (matches(p) || !listedWithoutSale(store, p)) continue;
            CaeResult out;
            out.errorMessage = QStringLiteral(
                                   "ARCA autorizó el comprobante %1 %2-%3 (CAE %4) pero no coincide con esta venta. "
                                   "Quedó registrado para revisarlo en Verificar facturación.")
                                   .arg(voucherTypeName(p.voucherType))
                                   .arg(p.pointOfSale, 4, 10, QLatin1Char('0'))
                                   .arg(p.number, 8, 10, QLatin1Char('0'))
                                   .arg(p.cae);
            return out;
        }
        return std::nullopt;
    };
    // Taken, not removed: its record goes only once the caller stored it.
    auto takeMatching = [&]() -> std::optional<PendingVoucher> {
        for (const auto& p : store.forKey(key)) {
            if (!p.authorised || !matches(p) || store.isClaimed(p.key, p.number)) continue;
            if (carriedByStoredDocument(p)) {
                store.remove(p.key, p.number);  // stored already; only its record was left
                continue;
            }
            store.claim(p.key, p.number);
            return p;
        }
        return std::nullopt;
    };

    // An earlier request whose answer was lost may be this very voucher,
    // already authorised: it is looked up before any new number is asked for.
    const auto earlier = co_await resolvePending(key, profile);
    if (auto adopted = takeMatching()) co_return adopt(*adopted, profile);
    if (auto report = unmatched(earlier)) co_return *report;

    const int64_t number = co_await getLastVoucherNumber(voucherType, pointOfSale, profile) + 1;

    const auto fields = [&](WsfeWriter& ar) {
        ar.start(QStringLiteral("FeCAEReq"));
        ar.start(QStringLiteral("FeCabReq"));
        ar.number(QStringLiteral("CantReg"), 1);
        ar.number(QStringLiteral("PtoVta"), pointOfSale);
        ar.number(QStringLiteral("CbteTipo"), voucherType);
        ar.end();
        ar.start(QStringLiteral("FeDetReq"));
        ar.start(QStringLiteral("FECAEDetRequest"));
        ar.number(QStringLiteral("Concepto"), 1);
        ar.number(QStringLiteral("DocTipo"), documentType);
        ar.text(QStringLiteral("DocNro"), documentNumber);
        ar.number(QStringLiteral("CbteDesde"), number);
        ar.number(QStringLiteral("CbteHasta"), number);
        ar.text(QStringLiteral("CbteFch"), date);
        ar.text(QStringLiteral("ImpTotal"), formatCents(amounts.totalCents));
        ar.text(QStringLiteral("ImpTotConc"), formatCents(0));
        ar.text(QStringLiteral("ImpNeto"), formatCents(amounts.netCents));
        ar.text(QStringLiteral("ImpOpEx"), formatCents(amounts.exemptCents));
        ar.text(QStringLiteral("ImpTrib"), formatCents(0));
        ar.text(QStringLiteral("ImpIVA"), formatCents(amounts.vatCents));
        ar.text(QStringLiteral("MonId"), QStringLiteral("PES"));
        ar.number(QStringLiteral("MonCotiz"), 1);
        ar.number(QStringLiteral("CondicionIVAReceptorId"),
                  receiverVatConditionId(options.receiverVatCondition, voucherType));
        if (options.associatedType && options.associatedPointOfSale && options.associatedNumber) {
            ar.start(QStringLiteral("CbtesAsoc"));
            ar.start(QStringLiteral("CbteAsoc"));
            ar.number(QStringLiteral("Tipo"), *options.associatedType);
            ar.number(QStringLiteral("PtoVta"), *options.associatedPointOfSale);
            ar.number(QStringLiteral("Nro"), *options.associatedNumber);
            ar.end();
            ar.end();
        }
        if (amounts.hasVatBlock) {
            ar.start(QStringLiteral("Iva"));
            for (const auto& a : amounts.alicIva) {
                ar.start(QStringLiteral("AlicIva"));
                ar.number(QStringLiteral("Id"), a.id);
                ar.text(QStringLiteral("BaseImp"), formatCents(a.baseCents));
                ar.text(QStringLiteral("Importe"), formatCents(a.vatCents));
                ar.end();
            }
            ar.end();
        }
        ar.end();
        ar.end();
        ar.end();
    };
    // Written before anything is recorded: a text that cannot be sent leaves nothing behind.
    const QByteArray request = wsfeRequest(QStringLiteral("FECAESolicitar"), ticket, cuit, fields);

    // Recorded before it is sent: should the answer never arrive (time-out,
    // dropped connection, the program closed), the number is looked up
    // before the next request instead of being asked for again blindly.
    PendingVoucher pending;
    pending.key = key;
    pending.pointOfSale = pointOfSale;
    pending.voucherType = voucherType;
    pending.number = number;
    pending.documentType = documentType;
    pending.documentNumber = documentNumber;
    pending.totalCents = amounts.totalCents;
    pending.total = total;
    pending.date = date;
    pending.askedAt = now();
    store.add(pending);

    const net::Headers headers{{"Content-Type", "text/xml; charset=utf-8"},
                               {"SOAPAction", wsfeAction(QStringLiteral("FECAESolicitar")).toUtf8()}};
    std::optional<net::HttpReply> reply;
    std::optional<net::NetworkError::Kind> lost;
    try {
        reply = co_await postOnce(options_.endpoints.wsfeUrl(profile.isProduction), headers,
                                  request, options_.authorizationTimeout);
    } catch (const net::NetworkError& e) {
        lost = e.kind();  // timed out, closed or reset: it may have been authorised
    }
    // A reply that is not XML may be a proxy's page sent after ARCA answered.
    const auto doc = reply ? XmlDocument::parse(decodeBody(*reply)) : std::nullopt;

    if (doc && doc->firstText(QStringLiteral("Resultado")) == QStringLiteral("A")) {
        const QString cae = doc->firstText(QStringLiteral("CAE")).value_or(QString()).trimmed();
        const auto due = dateOf8(doc->firstText(QStringLiteral("CAEFchVto")).value_or(QString()));
        if (!cae.isEmpty() && due) {
            // This number is taken now; any older unanswered request for it was refused.
            for (const auto& p : store.forKey(key))
                if (!p.authorised && p.number < number) store.remove(p.key, p.number);
            // Kept, authorised, until its document is stored. Should this
            // write fail, the record on disk still asks about this number.
            pending.authorised = true;
            pending.cae = cae;
            pending.caeDueDate = due->toString(QStringLiteral("yyyyMMdd"));
            bool kept = true;
            try {
                store.update(pending);
            } catch (const AppError&) {
                kept = false;
            }
            store.claim(key, number);
            CaeResult out;
            out.kept = kept;
            out.success = true;
            out.cae = cae;
            out.caeDueDate = Instant::fromLocal(due->year(), due->month(), due->day());
            out.voucherNumber = number;
            out.voucherDate = today;
            FiscalQrData qr{today, cuit, pointOfSale, voucherType, number, total, documentType, documentNumber, cae};
            out.qrUrl = fiscalQrUrl(options_.endpoints.qrBase, qr);
            co_return out;
        }
        // Authorised, but the code or its due date is unreadable: look it up.
    } else if (doc) {
        // "Not the next number" may answer a copy of a request ARCA already
        // authorised: this one stays recorded until the lookup has settled it.
        bool numbering = false;
        for (const QString& name : {QStringLiteral("Obs"), QStringLiteral("Err")})
            for (int i : doc->all(name))
                if (integerOf(doc->firstText(QStringLiteral("Code"), i)) == 10016) numbering = true;
        if (!numbering) store.remove(key, number);
        const auto remaining = store.forKey(key);
        const bool unknown =
            std::any_of(remaining.begin(), remaining.end(), [](const auto& p) { return !p.authorised; });
        if (unknown) {
            const auto found = co_await resolvePending(key, profile);
            if (auto adopted = takeMatching()) co_return adopt(*adopted, profile);
            if (auto report = unmatched(found)) co_return *report;
        }
        store.remove(key, number);  // refused: this request did not get the number
        CaeResult out;
        out.errorMessage =
            explainArcaRejection(joinedTexts(*doc, QStringLiteral("Obs")), joinedTexts(*doc, QStringLiteral("Err")));
        co_return out;
    }

    // No readable answer: ask ARCA what became of the number before anything else.
    const auto found = co_await resolvePending(key, profile);
    if (auto adopted = takeMatching()) co_return adopt(*adopted, profile);
    if (auto report = unmatched(found)) co_return *report;
    if (reply)
        throw AppError(QStringLiteral(
            "ARCA dio una respuesta ilegible y el comprobante no figura como autorizado. Volvé a intentar."));
    if (lost == net::NetworkError::Kind::timeout)
        throw AppError(QStringLiteral(
            "ARCA no respondió a tiempo y el comprobante no figura como autorizado. Volvé a intentar."));
    throw AppError(QStringLiteral("Se cortó la conexión con ARCA antes de su respuesta y el comprobante no figura "
                                  "como autorizado. Volvé a intentar."));
}

}  // namespace bk::invoicing
