#pragma once

// The one exchange push and pull share: a JSON body posted to a sync
// endpoint, and the JSON object of its answer.

#include <QByteArray>
#include <QJsonObject>
#include <QUrl>
#include <chrono>
#include <qcoro/qcorotask.h>

#include "platform/net/http_client.h"

namespace bk::sync {

// Posts `body` as JSON after requireAllowedCloudUrl; `timeout` bounds both
// the wait for progress and the whole exchange.
QCoro::Task<net::HttpReply> postSyncJson(net::HttpClient* client, QUrl url, QByteArray body,
                                         std::chrono::milliseconds timeout);

// The object a 200 answer carries; raises AppError when it is none.
QJsonObject syncAnswerObject(const net::HttpReply& reply);

}  // namespace bk::sync
