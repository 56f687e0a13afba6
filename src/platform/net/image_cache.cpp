/*
 * Fetches look on disk first and use the network only when no usable file is there. A downloaded
 * picture is written under the hash of its address and returned from memory, so a failed write
 * does not fail the fetch.
 */
#include "platform/net/image_cache.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <chrono>

namespace bk::net {

ImageFileCache::ImageFileCache(QString folder, HttpClient client)
    : folder_(std::move(folder)), client_(client) {}

QString ImageFileCache::cacheFileFor(const QUrl& url) const {
    const QByteArray hash = QCryptographicHash::hash(url.toEncoded(), QCryptographicHash::Sha256).toHex();
    return QDir(folder_).filePath(QString::fromLatin1(hash) + QStringLiteral(".img"));
}

QCoro::Task<QByteArray> ImageFileCache::fetch(QUrl url) {
    const QString path = cacheFileFor(url);
    // Copied before the await: the code that runs after it uses locals, not members.
    const QString folder = folder_;
    {
        QFile cached(path);
        // A missing file has size 0, so it falls through to the download, as an empty or
        // over-sized one does.
        if (cached.size() > 0 && cached.size() <= kMaxBytes && cached.open(QIODevice::ReadOnly))
            co_return cached.readAll();
    }
    if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))
        throw AppError(QStringLiteral("Dirección de imagen no válida"));
    RequestOptions options;
    options.timeout = std::chrono::milliseconds(15'000);
    auto request = client_.get(url, {}, options);
    HttpReply reply = co_await request;
    if (reply.status != 200) throw AppError(QStringLiteral("La imagen no está disponible (HTTP %1)").arg(reply.status));
    if (reply.body.isEmpty() || reply.body.size() > kMaxBytes)
        throw AppError(QStringLiteral("La imagen no está disponible"));
    // A cache that cannot be written only costs a download next time.
    if (QDir().mkpath(folder)) {
        // Written aside and put in place by commit, so a later fetch does not find a half-written
        // picture.
        QSaveFile file(path);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(reply.body);
            file.commit();
        }
    }
    co_return reply.body;
}

}  // namespace bk::net
