/*
 * Keeps copies of product pictures in one folder and hands back the path of the copy. A source
 * counts as either a web address or a local path: an address goes to downloadImage, which checks
 * the answer before it writes, while a local file is copied unless it already sits in the folder.
 * Both ways build the target name first and check where it lands. The folder is looked up on each
 * call, and the checked failures come back as an empty result.
 */
#include "catalog/product_images.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QUrl>
#include <QtDebug>

#include "platform/net/http_client.h"
#include "platform/core/private_files.h"
#include "platform/system/log_categories.h"
#include "platform/system/paths.h"

namespace bk::catalog {

// Builds the form Qt's file dialogs expect: a label, then patterns parted by spaces inside
// parentheses, as in "Imágenes (*.jpg *.jpeg ...)".
QString imageFileFilter() {
    QStringList patterns;
    for (const auto& ext : kAcceptedImageExtensions) patterns << QStringLiteral("*.") + ext;
    return QStringLiteral("Imágenes (") + patterns.join(QLatin1Char(' ')) + QStringLiteral(")");
}

// Empty also when makePrivateFolder fails, so callers need one isEmpty() test before they build a
// path. The call can create the folder, even when it is made only to ask a question, as in
// isOwnProductImage.
QString productImagesFolder() {
    const QString docs = system::documentsFolder();
    if (docs.isEmpty()) return {};
    // A new account may have no Documents folder yet either.
    const QString folder = QDir(docs).filePath(QStringLiteral("product_images"));
    return makePrivateFolder(folder) ? folder : QString();
}

// The other three prefixes carry fixed text of their own; this one has none, so an empty barcode
// falls back to "prod".
QString mainImagePrefix(const QString& barcodeField) {
    return barcodeField.isEmpty() ? QStringLiteral("prod") : barcodeField;
}
QString galleryImagePrefix(const QString& barcodeField) { return QStringLiteral("gal_") + barcodeField; }
QString variantImagePrefix(const QString& sku) { return QStringLiteral("var_") + sku; }
QString variantGalleryImagePrefix(const QString& sku) { return QStringLiteral("var_gal_") + sku; }

QString localCopyName(const QString& prefix, int64_t epochMs, const QString& sourcePath) {
    return safeNamePiece(prefix) + QLatin1Char('_') + QString::number(epochMs) + QLatin1Char('_') +
           safeNamePiece(QFileInfo(sourcePath).fileName());
}

QString downloadCopyName(const QString& prefix, int64_t epochMs, const QString& address) {
    // path() leaves out the query, so "/a/foto.png?v=2" gives "foto.png" as last segment. The hash
    // covers the whole address, which keeps "?v=2" and "?v=3" apart.
    const QString path = QUrl(address).path();
    const QString last = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const QString hash =
        QString::fromLatin1(QCryptographicHash::hash(address.toUtf8(), QCryptographicHash::Sha256).toHex().left(8));
    // An address whose path is empty or ends in "/" has no last segment to borrow; only here do
    // the prefix and the milliseconds enter the name.
    if (last.isEmpty())
        return hash + QLatin1Char('_') + safeNamePiece(prefix) + QLatin1Char('_') + QString::number(epochMs) +
               QStringLiteral(".jpg");
    return hash + QLatin1Char('_') + safeNamePiece(last);
}

namespace {

// The target must lie directly inside the folder.
bool insideFolder(const QString& folder, const QString& target) {
    // Works on the path alone, so the target need not exist yet. A name with a separator in it,
    // such as "a/b.jpg", would have "a" as its directory and compare unequal.
    return QFileInfo(target).absoluteDir() == QDir(folder);
}

}  // namespace

bool isRemoteImageUrl(const QString& source) {
    const QUrl url(source.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// Both sides are made canonical before comparing: the folder itself may be reached through a link,
// and a link inside it that points elsewhere must count as being elsewhere. Subfolders do not
// match, since the file's own directory has to equal the folder.
bool isOwnProductImage(const QString& path) {
    const QString folder = productImagesFolder();
    if (folder.isEmpty() || path.trimmed().isEmpty()) return false;
    const QFileInfo info(path);
    if (!info.isFile()) return false;
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
    const QString canonical = info.canonicalFilePath();
    return !canonicalFolder.isEmpty() && QFileInfo(canonical).absolutePath() == canonicalFolder;
}

namespace {

// The strings are taken by value because the coroutine outlives the call expression that starts
// it, and target is built from them before the first suspension.
QCoro::Task<std::optional<QString>> downloadImage(QString folder, QString source, QString prefix, int64_t ms) {
    const QString target = QDir(folder).filePath(downloadCopyName(prefix, ms, source));
    if (!insideFolder(folder, target)) co_return std::nullopt;
    // The name carries the address's hash: a copy already there is this picture.
    if (QFileInfo(target).isFile()) co_return target;
    try {
        net::RequestOptions options;
        options.timeout = std::chrono::seconds(30);
        options.deadline = std::chrono::seconds(30);
        options.maxBodyBytes = kMaxDownloadedImageBytes;
        const auto reply = co_await net::HttpClient().get(QUrl(source), {}, options);
        if (reply.status != 200) {
            qCWarning(lcCatalog) << "saveImageLocally: download answered" << reply.status;
            co_return std::nullopt;
        }
        // Decoded only as a test, and before the file is opened, so an error page sent with status
        // 200 leaves nothing on disk.
        if (QImage::fromData(reply.body).isNull()) {
            qCWarning(lcCatalog) << "saveImageLocally: the download is not an image";
            co_return std::nullopt;
        }
        QFile file(target);
        if (!file.open(QIODevice::WriteOnly) || file.write(reply.body) != reply.body.size()) {
            qCWarning(lcCatalog) << "saveImageLocally: cannot write" << target;
            // A partial file left behind would be taken for the finished picture by the isFile()
            // test above on the next request for the same name.
            file.remove();
            co_return std::nullopt;
        }
        co_return target;
    } catch (const std::exception& e) {
        qCWarning(lcCatalog) << "saveImageLocally: download failed:" << e.what();
        co_return std::nullopt;
    }
}

}  // namespace

QCoro::Task<std::optional<QString>> saveImageLocally(QString source, QString prefix) {
    const QString folder = productImagesFolder();
    if (folder.isEmpty()) {
        qCWarning(lcCatalog) << "saveImageLocally: no Documents folder";
        co_return std::nullopt;
    }
    const int64_t ms = QDateTime::currentMSecsSinceEpoch();
    if (isRemoteImageUrl(source)) {
        auto downloading = downloadImage(folder, source.trimmed(), prefix, ms);
        co_return co_await downloading;
    }
    const QFileInfo info(source);
    if (!info.isFile()) {
        qCWarning(lcCatalog) << "saveImageLocally: missing file" << source;
        co_return std::nullopt;
    }
    // Copying a picture that is already here would only add a second file with a longer name.
    if (info.absoluteDir() == QDir(folder)) co_return info.absoluteFilePath();
    const QString target = QDir(folder).filePath(localCopyName(prefix, ms, source));
    // QFile::copy does not overwrite: an existing target makes it return false, and the call ends
    // without a path.
    if (!insideFolder(folder, target) || !QFile::copy(source, target)) {
        qCWarning(lcCatalog) << "saveImageLocally: cannot copy" << source;
        co_return std::nullopt;
    }
    co_return target;
}

QCoro::Task<std::optional<QString>> saveRemoteImage(QString source, QString prefix) {
    // Tested before anything else because saveImageLocally would treat such a source as a local
    // path and copy that file into the folder.
    if (!isRemoteImageUrl(source)) {
        qCInfo(lcCatalog) << "saveRemoteImage: not a web address, ignored";
        co_return std::nullopt;
    }
    const QString folder = productImagesFolder();
    if (folder.isEmpty()) co_return std::nullopt;
    auto downloading = downloadImage(folder, source.trimmed(), prefix, QDateTime::currentMSecsSinceEpoch());
    co_return co_await downloading;
}

}  // namespace bk::catalog
