#include "platform/net/http_client.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>
#include <QThreadStorage>
#include <map>
#include <memory>
#include <qcoro/qcoronetworkreply.h>

namespace bk::net {

namespace {

QNetworkAccessManager* threadManager() {
    // The application thread's manager is a child of the application, so it
    // goes before the application does; other threads' go with the thread.
    auto* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread()) {
        static QPointer<QNetworkAccessManager> shared;
        if (!shared) shared = new QNetworkAccessManager(app);
        return shared;
    }
    static QThreadStorage<QNetworkAccessManager*> managers;
    if (!managers.hasLocalData()) managers.setLocalData(new QNetworkAccessManager());
    return managers.localData();
}

struct DeleteLater {
    void operator()(QNetworkReply* r) const {
        if (r) r->deleteLater();
    }
};

bool isTransportError(QNetworkReply::NetworkError e) {
    // Codes below 200 are connection and proxy failures; the rest name an
    // HTTP status the server did send.
    return (e > QNetworkReply::NoError && e < 200) || e == QNetworkReply::ProtocolUnknownError ||
           e == QNetworkReply::ProtocolFailure;
}

}  // namespace

HttpClient::HttpClient(QNetworkAccessManager* manager) : manager_(manager ? manager : threadManager()) {}

QCoro::Task<HttpReply> HttpClient::post(QUrl url, Headers headers, QByteArray body, RequestOptions options) {
    return send(QByteArrayLiteral("POST"), std::move(url), std::move(headers), std::move(body), std::move(options));
}

QCoro::Task<HttpReply> HttpClient::get(QUrl url, Headers headers, RequestOptions options) {
    return send(QByteArrayLiteral("GET"), std::move(url), std::move(headers), {}, std::move(options));
}

QCoro::Task<HttpReply> HttpClient::send(QByteArray verb, QUrl url, Headers headers, QByteArray body,
                                        RequestOptions options) {
    QNetworkRequest request(url);
    for (const auto& [name, value] : headers) request.setRawHeader(name, value);
    request.setTransferTimeout(static_cast<int>(options.timeout.count()));
    if (options.ssl) request.setSslConfiguration(*options.ssl);

    std::unique_ptr<QNetworkReply, DeleteLater> reply(verb == "GET" ? manager_->get(request)
                                                                    : manager_->post(request, body));
    QNetworkReply* raw = reply.get();
    co_await raw;

    const auto error = reply->error();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QString host = url.host();
    if (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError) {
        // The transfer time-out aborts the reply; nothing else here cancels one.
        throw NetworkError(NetworkError::Kind::timeout,
                           QStringLiteral("El servidor %1 no respondió a tiempo.").arg(host));
    }
    if (isTransportError(error) || !status.isValid()) {
        throw NetworkError(NetworkError::Kind::connection,
                           QStringLiteral("No se pudo comunicar con %1: %2").arg(host, reply->errorString()));
    }
    HttpReply out;
    out.status = status.toInt();
    out.body = reply->readAll();
    out.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    co_return out;
}

QNetworkAccessManager* separateManager(const QString& name) {
    static QThreadStorage<std::map<QString, QPointer<QNetworkAccessManager>>*> pools;
    if (!pools.hasLocalData()) pools.setLocalData(new std::map<QString, QPointer<QNetworkAccessManager>>());
    auto& slot = (*pools.localData())[name];
    if (!slot) {
        // Owned like the thread's shared manager: by the application on its
        // thread, by the caller's thread storage elsewhere.
        QObject* owner = threadManager();
        slot = new QNetworkAccessManager(owner);
    }
    return slot;
}

QSslConfiguration sslConfigurationWithSecurityLevel(int level) {
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    // Handed to OpenSSL's SSL_CONF_cmd for this configuration's context only.
    config.setBackendConfigurationOption(QByteArrayLiteral("CipherString"),
                                         QByteArray("DEFAULT:@SECLEVEL=") + QByteArray::number(level));
    return config;
}

QByteArray charsetOf(const QByteArray& contentType) {
    for (QByteArray part : contentType.split(';')) {
        part = part.trimmed();
        if (part.toLower().startsWith("charset=")) {
            QByteArray value = part.mid(8).trimmed();
            if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
                value = value.mid(1, value.size() - 2);
            return value.toLower();
        }
    }
    return {};
}

}  // namespace bk::net
