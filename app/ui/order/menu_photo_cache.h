#pragma once

#include <QCache>
#include <QObject>
#include <QPixmap>
#include <QSet>
#include <QString>

namespace zarn {

// Decoded dish tiles for the menu's cards, shared by every menu. A tile is decoded off the UI
// thread the first time a card asks for it; the card shows its placeholder until loaded() tells
// the menus to look again. A file that cannot be read stays a placeholder.
class MenuPhotoCache : public QObject
{
    Q_OBJECT

public:
    static constexpr int kMaxTiles = 400;
    static constexpr int kTileWidth = 480;

    static MenuPhotoCache& instance();

    // The decoded tile of the file, or a null pixmap while it loads (or when it cannot be read).
    QPixmap tile(const QString& path);
    bool isFailed(const QString& path) const { return failed_.contains(path); }
    void clear();

Q_SIGNALS:
    void loaded();

private:
    MenuPhotoCache() = default;

    QCache<QString, QPixmap> tiles_{kMaxTiles};
    QSet<QString> loading_;
    QSet<QString> failed_;
    quint64 generation_ = 0;
};

} // namespace zarn
