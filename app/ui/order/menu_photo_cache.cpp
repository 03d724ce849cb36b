/*
 * Keeps decoded pictures by file path, with a path being cached, loading, failed or not yet asked
 * for. tile() answers at once and starts a background decode when needed; the finished handler
 * files the result and emits loaded().
 */
#include "ui/order/menu_photo_cache.h"

#include <QFutureWatcher>
#include <QImage>
#include <QImageReader>
#include <QtConcurrent>

namespace zarn {

namespace {

QImage decodeTile(const QString& path, int maxWidth)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() && size.width() > maxWidth) {
        // A 1920 x 1080 file is decoded at 480 x 270; the floor of 1 keeps a very flat picture
        // from getting height 0.
        reader.setScaledSize(QSize(maxWidth, std::max(1, size.height() * maxWidth / size.width())));
    }
    return reader.read();
}

} // namespace

MenuPhotoCache& MenuPhotoCache::instance()
{
    static MenuPhotoCache cache;
    return cache;
}

QPixmap MenuPhotoCache::tile(const QString& path)
{
    if (path.isEmpty() || failed_.contains(path)) return {};
    if (QPixmap* cached = tiles_.object(path)) return *cached;
    if (loading_.contains(path)) return {};
    loading_.insert(path);
    auto* watcher = new QFutureWatcher<QImage>(this);
    const quint64 generation = generation_;
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, path, generation]() {
        watcher->deleteLater();
        // After clear() this result is stale. Leaving before the remove keeps the loading mark of
        // a newer request for the same path.
        if (generation != generation_) return;
        loading_.remove(path);
        const QImage image = watcher->result();
        if (image.isNull()) {
            failed_.insert(path);
        } else {
            tiles_.insert(path, new QPixmap(QPixmap::fromImage(image)));
        }
        Q_EMIT loaded();
    });
    watcher->setFuture(QtConcurrent::run(decodeTile, path, int(kTileWidth)));
    return {};
}

void MenuPhotoCache::clear()
{
    ++generation_;
    tiles_.clear();
    loading_.clear();
    failed_.clear();
}

} // namespace zarn
