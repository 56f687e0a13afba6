/*
 * Loads product pictures and hands them out as square pixmaps, keeping one entry per source so
 * that a repeated request costs only a lookup. A local file is read and decoded inside picture()
 * itself, while an http source is entered as loading and finished later by fetch(), which then
 * emits arrived(). Both ways end in readScaled() and squared(), and a null pixmap from them marks
 * the entry broken.
 */
#include "inventory/ui/card_images.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>

namespace bk::inventory::ui {

namespace {

// The picture cropped to a square and scaled to the card's side.
QPixmap squared(const QImage& image) {
    if (image.isNull()) return {};
    // For a 300 x 200 image the side is 200 and the crop starts at x = 50, y = 0. The result is
    // 100 x 100 pixels, drawn as 50 x 50 because of the pixel ratio of 2.
    const int side = std::min(image.width(), image.height());
    const QImage crop = image.copy((image.width() - side) / 2, (image.height() - side) / 2, side, side);
    const int px = CardImages::kSide * 2;  // sharp on high-density screens
    QPixmap pixmap = QPixmap::fromImage(crop.scaled(px, px, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    pixmap.setDevicePixelRatio(2);
    return pixmap;
}

QImage readScaled(QIODevice* device) {
    QImageReader reader(device);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // Decoding a large photo at full size only to shrink it wastes the UI thread.
    if (size.isValid() && std::min(size.width(), size.height()) > CardImages::kSide * 4) {
        // The shorter side is brought to about 200: a 4000 x 3000 photo gets f = 0.067 and is
        // decoded at roughly 266 x 200.
        const double f = double(CardImages::kSide * 4) / std::min(size.width(), size.height());
        reader.setScaledSize(QSize(std::max(1, int(size.width() * f)), std::max(1, int(size.height() * f))));
    }
    return reader.read();
}

}  // namespace

CardImages::CardImages(QString cacheFolder, QObject* parent) : QObject(parent), cache_(std::make_shared<net::ImageFileCache>(std::move(cacheFolder))) {}

QPixmap CardImages::fromBytes(const QByteArray& bytes) {
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return squared(readScaled(&buffer));
}

CardImages::State CardImages::picture(const QString& source, QPixmap* out) {
    auto it = entries_.find(source);
    if (it == entries_.end()) {
        Entry entry;
        if (source.startsWith(QLatin1String("http"))) {
            entry.state = State::loading;
            it = entries_.insert(source, entry);
            // The entry goes in first, so a second request meanwhile finds it loading. The
            // iterator is looked up again because fetch() may change the hash before it returns.
            fetch(source);
            it = entries_.find(source);
        } else {
            QFile file(source);
            if (file.open(QIODevice::ReadOnly)) entry.pixmap = squared(readScaled(&file));
            entry.state = entry.pixmap.isNull() ? State::broken : State::ready;
            it = entries_.insert(source, entry);
        }
    }
    if (it->state == State::ready && out) *out = it->pixmap;
    return it->state;
}

QCoro::Task<void> CardImages::fetch(QString source) {
    std::weak_ptr<char> alive = life_;
    QByteArray bytes;
    bool ok = true;
    try {
        std::shared_ptr<net::ImageFileCache> cache = cache_;
        auto request = cache->fetch(QUrl(source));
        bytes = co_await request;
    } catch (const std::exception&) {
        ok = false;
    }
    // The object may be gone after the wait: no member may be touched before this test.
    if (alive.expired()) co_return;
    Entry& entry = entries_[source];
    if (ok) entry.pixmap = fromBytes(bytes);
    entry.state = entry.pixmap.isNull() ? State::broken : State::ready;
    emit arrived();
}

}  // namespace bk::inventory::ui
