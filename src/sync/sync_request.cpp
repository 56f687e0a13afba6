/*
 * Sends a sync request under one time limit and parses the reply's body, leaving the check of the
 * HTTP status to the caller.
 */
#include "sync/sync_request.h"

#include <QJsonDocument>

#include "platform/core/errors.h"
#include "data/cloud_account.h"
#include "sync/wire_json.h"

namespace bk::sync {

QCoro::Task<net::HttpReply> postSyncJson(net::HttpClient* client, QUrl url, QByteArray body,
                                         std::chrono::milliseconds timeout) {
    // Comes first, so that if it throws, the body is never posted.
    data::requireAllowedCloudUrl(url);
    net::RequestOptions options;
    options.timeout = timeout;
    options.deadline = timeout;
    net::Headers headers{{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")}};
    co_return co_await client->post(std::move(url), std::move(headers), std::move(body), options);
}

QJsonObject syncAnswerObject(const net::HttpReply& reply) {
    const QJsonDocument doc = QJsonDocument::fromJson(jsonReplyText(reply).toUtf8());
    // Malformed text parses to a null document, so it raises here just as an array does.
    if (!doc.isObject()) throw AppError(QStringLiteral("La respuesta del servidor de sincronización no es válida."));
    return doc.object();
}

}  // namespace bk::sync
