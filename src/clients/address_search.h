#pragma once

// Address suggestions from an OpenStreetMap Nominatim search endpoint, for
// the client form and the supplier editor. The endpoint is a setting (the
// public service by default). The service's usage policy forbids a request
// per keystroke, so the suggester sends at most one request a second and
// shows only the answer for the latest text.

#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QTimer;

namespace bk::state {
class AppScope;
}

namespace bk::clients {

inline const QString kDefaultAddressSearchUrl = QStringLiteral("https://nominatim.openstreetmap.org/search");
// Preference key of the search endpoint (the service's /search path).
inline constexpr const char* kAddressSearchUrlKey = "address_search_url";
inline constexpr const char* kAddressSearchUserAgent = "Brenca_App/1.0";
inline constexpr std::chrono::milliseconds kAddressSearchTimeout{10'000};
inline constexpr std::chrono::milliseconds kAddressSearchInterval{1'000};

// The Google Maps search link of an address: path /maps/search/ with
// "api=1&query=" and the address percent-encoded as a URI component.
QUrl googleMapsSearchLink(const QString& address);

// The "display_name" of each result of a search answer, in its order; empty
// when the body is not a list of results.
QStringList readAddressResults(const QByteArray& body);

class AddressSearchService {
public:
    explicit AddressSearchService(QUrl endpoint, std::chrono::milliseconds timeout = kAddressSearchTimeout);

    // The endpoint of the preferences, or the public service.
    static QUrl configuredEndpoint();
    const QUrl& endpoint() const { return endpoint_; }
    // Why the endpoint is not used (neither https nor this computer): the
    // typed addresses are never sent there.
    std::optional<QString> endpointRefusal() const;

    // The "display_name" of each result, in the service's order. Never
    // fails: a blank text, a refused endpoint, a status other than 200, a body
    // that is not a list of results or no connection give an empty list.
    QCoro::Task<QStringList> searchAddress(QString text) const;
    // The request address for `text` (percent-encoded as a URI component).
    QUrl requestUrl(const QString& text) const;

private:
    QUrl endpoint_;
    std::chrono::milliseconds timeout_;
};

// addressSearchServiceProvider: one service over the configured endpoint.
class AddressSearchProviders {
public:
    explicit AddressSearchProviders(state::AppScope&) {}
    std::shared_ptr<AddressSearchService> service();

private:
    std::shared_ptr<AddressSearchService> service_;
};

// The suggestion source of one address field. A text of fewer than 3
// characters (blanks counted) or of blanks only clears the suggestions
// without a request; any other text is searched, at most one request per
// interval, the texts typed meanwhile collapsing into the latest one.
// Answers for a text other than the latest are dropped.
class AddressSuggester : public QObject {
    Q_OBJECT
public:
    AddressSuggester(std::shared_ptr<AddressSearchService> service, QObject* parent = nullptr,
                     std::chrono::milliseconds interval = kAddressSearchInterval);

    void setText(const QString& text);
    const QStringList& suggestions() const { return suggestions_; }
    const AddressSearchService& service() const { return *service_; }
    int requestsSent() const { return sent_; }

signals:
    void suggestionsChanged(const QStringList& suggestions);

private:
    void pump();
    QCoro::Task<void> fetch(QString text);
    void setSuggestions(QStringList list);

    std::shared_ptr<AddressSearchService> service_;
    std::chrono::milliseconds interval_;
    QString latest_;
    std::optional<QString> pending_;
    QStringList suggestions_;
    QElapsedTimer lastSent_;
    QTimer* timer_;
    int sent_ = 0;
};

}  // namespace bk::clients
