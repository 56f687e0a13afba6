#pragma once

// The pictures of the product cards, 50 x 50: local files read once, web
// addresses fetched through the file cache. Each source is loaded once per
// list; the list repaints when a fetched picture arrives.

#include <QHash>
#include <QObject>
#include <QPixmap>
#include <QString>
#include <memory>
#include <qcoro/qcorotask.h>

#include "platform/net/image_cache.h"

namespace bk::inventory::ui {

class CardImages : public QObject {
    Q_OBJECT
public:
    enum class State { loading, ready, broken };
    static constexpr int kSide = 50;

    explicit CardImages(QString cacheFolder, QObject* parent = nullptr);

    // The state of `source` (a file path or an http address), its load
    // started on the first call; `out` gets the picture when ready.
    State picture(const QString& source, QPixmap* out);

signals:
    void arrived();

private:
    struct Entry {
        State state = State::loading;
        QPixmap pixmap;
    };
    QCoro::Task<void> fetch(QString source);
    static QPixmap fromBytes(const QByteArray& bytes);

    QHash<QString, Entry> entries_;
    // Shared with the fetches under way, which may outlive the list.
    std::shared_ptr<net::ImageFileCache> cache_;
    std::shared_ptr<char> life_ = std::make_shared<char>();
};

}  // namespace bk::inventory::ui
