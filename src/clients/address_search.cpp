/*
 * Turns typed address text into suggestions fetched over HTTP. AddressSuggester takes each text,
 * holds it until the interval allows a request, and hands it to AddressSearchService, which builds
 * the URL and reads the JSON answer. Failures arrive as an empty list, so the suggester has no
 * error path. The text last set decides whether an answer is still wanted when it returns.
 */
#include "clients/address_search.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>

#include "platform/net/http_client.h"
#include "platform/prefs/preferences.h"

namespace bk::clients {

QUrl googleMapsSearchLink(const QString& address) {
    return QUrl::fromEncoded("https://www.google.com/maps/search/?api=1&query=" + QUrl::toPercentEncoding(address),
                             QUrl::StrictMode);
}

AddressSearchService::AddressSearchService(QUrl endpoint, std::chrono::milliseconds timeout)
    : endpoint_(std::move(endpoint)), timeout_(timeout) {}

QUrl AddressSearchService::configuredEndpoint() {
    const QString text = prefs::Preferences::instance()
                             .getString(QString::fromLatin1(kAddressSearchUrlKey))
                             .value_or(QString())
                             .trimmed();
    const QUrl url(text, QUrl::StrictMode);
    // A text that is empty, malformed or of another scheme falls back to the default. Plain http
    // passes here and is judged later by endpointRefusal().
    if (!text.isEmpty() && url.isValid() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")))
        return url;
    return QUrl(kDefaultAddressSearchUrl);
}

std::optional<QString> AddressSearchService::endpointRefusal() const {
    return net::insecureEndpointText(endpoint_, QStringLiteral("de búsqueda de direcciones (address_search_url)"));
}

QUrl AddressSearchService::requestUrl(const QString& text) const {
    QUrl base = endpoint_;
    // Any query or fragment in the configured address is dropped, since the "?q=" appended below
    // must start the only query.
    base.setQuery(QString());
    base.setFragment(QString());
    // The text is encoded before joining, so "Mitre & 3" travels as "Mitre%20%26%203" and its "&"
    // cannot split the query.
    const QByteArray encoded = base.toEncoded() + "?q=" + QUrl::toPercentEncoding(text) +
                               "&format=json&addressdetails=1&limit=5";
    return QUrl::fromEncoded(encoded, QUrl::StrictMode);
}

QStringList readAddressResults(const QByteArray& body) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray()) return {};
    QStringList out;
    for (const QJsonValue& entry : doc.array()) {
        const QJsonValue name = entry.toObject().value(QStringLiteral("display_name"));
        // One malformed entry spoils the answer, as a broken body does.
        if (!name.isString()) return {};
        out << name.toString();
    }
    return out;
}

QCoro::Task<QStringList> AddressSearchService::searchAddress(QString text) const {
    // Both checks come before the client is created, so neither case causes any network traffic.
    if (text.trimmed().isEmpty() || endpointRefusal()) co_return QStringList();
    const QUrl url = requestUrl(text);
    const std::chrono::milliseconds timeout = timeout_;
    QStringList out;
    try {
        net::HttpClient http;
        net::RequestOptions options;
        options.timeout = timeout;
        auto request = http.get(url, {{"User-Agent", kAddressSearchUserAgent}}, options);
        const net::HttpReply reply = co_await request;
        if (reply.status != 200) co_return QStringList();
        out = readAddressResults(reply.body);
    } catch (const std::exception&) {
        co_return QStringList();
    }
    co_return out;
}

std::shared_ptr<AddressSearchService> AddressSearchProviders::service() {
    const QUrl endpoint = AddressSearchService::configuredEndpoint();
    // The service is kept until the preference changes. Holders of the previous one keep it alive
    // through their shared pointer, with its old endpoint.
    if (!service_ || service_->endpoint() != endpoint) service_ = std::make_shared<AddressSearchService>(endpoint);
    return service_;
}

AddressSuggester::AddressSuggester(std::shared_ptr<AddressSearchService> service, QObject* parent,
                                   std::chrono::milliseconds interval)
    : QObject(parent), service_(std::move(service)), interval_(interval), timer_(new QTimer(this)) {
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, &AddressSuggester::pump);
}

// The latest text is recorded even when it is too short to search, so an answer still under way
// for an earlier text no longer matches and cannot refill the cleared list.
void AddressSuggester::setText(const QString& text) {
    latest_ = text;
    if (text.size() < 3 || text.trimmed().isEmpty()) {
        pending_.reset();
        timer_->stop();
        setSuggestions({});
        return;
    }
    pending_ = text;
    pump();
}

// Called for each searchable text and again by the timer. With a 1000 ms interval and texts at 0,
// 300 and 600 ms, the first is sent at once, the second starts a 700 ms wait, the third only
// replaces the pending text, and that one goes out at about 1000 ms.
void AddressSuggester::pump() {
    if (!pending_ || !service_) return;
    // The clock is invalid until the first request, which therefore never waits.
    if (lastSent_.isValid()) {
        const qint64 wait = interval_.count() - lastSent_.elapsed();
        if (wait > 0) {
            // A running timer is left alone; restarting it is unnecessary because it reads the
            // pending text only when it fires.
            if (!timer_->isActive()) timer_->start(static_cast<int>(wait));
            return;
        }
    }
    const QString text = *pending_;
    pending_.reset();
    lastSent_.start();
    ++sent_;
    fetch(text);
}

QCoro::Task<void> AddressSuggester::fetch(QString text) {
    // The suggester may be destroyed during the wait, so after co_await members are reached only
    // through this guarded pointer. The local shared pointer keeps the service alive for its own
    // coroutine.
    QPointer<AddressSuggester> self(this);
    const std::shared_ptr<AddressSearchService> service = service_;
    auto search = service->searchAddress(text);
    QStringList found = co_await search;
    if (!self || text != self->latest_) co_return;
    self->setSuggestions(std::move(found));
}

void AddressSuggester::setSuggestions(QStringList list) {
    // An unchanged list emits no signal, so listeners are not told twice about the same
    // suggestions.
    if (list == suggestions_) return;
    suggestions_ = std::move(list);
    emit suggestionsChanged(suggestions_);
}

}  // namespace bk::clients
