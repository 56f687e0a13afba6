#pragma once

// Pictures fetched over HTTP and kept as files, so a list that shows the same
// addresses again reads them from disk. Cache files are named by a hash of
// the address, never by any part of it.

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include "platform/net/http_client.h"

namespace bk::net {

class ImageFileCache {
public:
    // Larger answers are refused rather than kept.
    static constexpr qint64 kMaxBytes = 8 * 1024 * 1024;

    explicit ImageFileCache(QString folder, HttpClient client = HttpClient());

    // The bytes of the picture at `url`: the cached file when there is one,
    // else the answer of a GET (status 200 only), then stored. Raises
    // NetworkError or AppError on failure; a failure is not cached.
    QCoro::Task<QByteArray> fetch(QUrl url);

    // Where the picture of `url` is kept.
    QString cacheFileFor(const QUrl& url) const;

private:
    QString folder_;
    HttpClient client_;
};

}  // namespace bk::net
