#pragma once

// Copies of product photos in "product_images" under the Documents folder:
// picked files and downloaded addresses are stored there under a name that
// starts with a prefix taken from the product's barcode or the variant's SKU.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <qcoro/qcorotask.h>

#include "platform/core/private_files.h"

namespace bk::catalog {

inline const QStringList kAcceptedImageExtensions = {QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                                     QStringLiteral("png"), QStringLiteral("webp"),
                                                     QStringLiteral("gif"), QStringLiteral("bmp"),
                                                     QStringLiteral("jfif")};
// The file-dialog filter of the accepted images.
QString imageFileFilter();

// A downloaded image larger than this is not kept.
inline constexpr qint64 kMaxDownloadedImageBytes = 10 * 1024 * 1024;

// The folder of the copies (created on demand); empty without a Documents folder.
QString productImagesFolder();

// The prefixes of the four pickers.
QString mainImagePrefix(const QString& barcodeField);
QString galleryImagePrefix(const QString& barcodeField);
QString variantImagePrefix(const QString& sku);
QString variantGalleryImagePrefix(const QString& sku);

// The name a local file's copy gets: prefix, "_", the milliseconds, "_", the
// file's own name.
QString localCopyName(const QString& prefix, int64_t epochMs, const QString& sourcePath);
// The name a downloaded image gets: the address's last segment (or prefix,
// "_", the milliseconds, ".jpg" when it has none) after a short hash of the
// whole address, so two addresses ending alike never share a copy.
QString downloadCopyName(const QString& prefix, int64_t epochMs, const QString& address);

// An address a picture may be downloaded from: http or https with a host.
// Anything else (a path, "file:", "data:", a relative name) is not one.
bool isRemoteImageUrl(const QString& source);
// Whether the path names a file directly inside the pictures folder (links
// resolved), the only pictures the program ever uploads.
bool isOwnProductImage(const QString& path);

// Stores a copy of a local file or an "http(s)://" image and returns its
// path; a file already in the folder, or an address downloaded before, is
// returned as it is. None when the
// file is missing, cannot be copied, or the download fails (not 200, over
// 10 MB, not an image, 30 s without an answer); the cause goes to the debug log.
QCoro::Task<std::optional<QString>> saveImageLocally(QString source, QString prefix);
// For a picture named by a remote party: only an address that
// `isRemoteImageUrl` accepts is downloaded; any other source gives none.
QCoro::Task<std::optional<QString>> saveRemoteImage(QString source, QString prefix);

}  // namespace bk::catalog
