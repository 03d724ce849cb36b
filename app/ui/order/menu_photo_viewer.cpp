/*
 * Shows one dish picture in a dialog and suspends the calling coroutine until that dialog's task
 * is done. The entry function fills the dialog options; their content builder loads the picture
 * from the photo store's files and hands it to a widget that paints it, or a glyph when there is
 * none.
 */
#include "ui/order/menu_photo_viewer.h"

#include "data/photo_store.h"
#include "ui/design/v2_dialog.h"
#include "ui/design/v2_theme.h"
#include "ui/order/menu_glyphs.h"
#include "ui/order/menu_widget.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QVBoxLayout>

namespace zarn {

namespace {

// The picture at aspect 4:3 with rounded corners, or the placeholder.
class PhotoView : public QWidget
{
public:
    PhotoView(QPixmap photo, QWidget* parent) : QWidget(parent), photo_(std::move(photo))
    {
        setObjectName(QStringLiteral("dish_photo_view"));
        // The constructor argument has been moved from by now, so the test reads the member.
        setAccessibleName(photo_.isNull() ? QStringLiteral("Фото немає") : QStringLiteral("Фото страви"));
        setMinimumSize(280, 210);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }
    bool hasHeightForWidth() const override { return true; }
    // A width of 480 gives 360, the same shape as sizeHint().
    int heightForWidth(int w) const override { return w * 3 / 4; }
    QSize sizeHint() const override { return {480, 360}; }
    bool hasPhoto() const { return !photo_.isNull(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const auto& c = v2Colors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 16, 16);
        p.setClipPath(clip);
        p.fillRect(rect(), c.mutedSurface);
        if (photo_.isNull()) {
            paintMenuGlyph(p, MenuGlyph::dish, QRectF(width() / 2.0 - 32, height() / 2.0 - 32, 64, 64), c.faintText);
            return;
        }
        // The whole picture is fitted and centred, not cropped: a square photo in a 480 x 360 view
        // is drawn 360 x 360, with 60 px of the muted surface on each side.
        const QSizeF scaled = QSizeF(photo_.size()).scaled(size(), Qt::KeepAspectRatio);
        p.drawPixmap(
            QRectF((width() - scaled.width()) / 2, (height() - scaled.height()) / 2, scaled.width(), scaled.height()),
            photo_, QRectF(photo_.rect()));
    }

private:
    QPixmap photo_;
};

// Tries the master file first, then the tile. A file that does not load as a picture is passed
// over like an absent one, and a null pixmap means neither was usable.
QPixmap bestPhoto(const QString& guidNomenclature)
{
    PhotoStore& store = PhotoStore::instance();
    for (const auto& file : {store.masterFileIfCached(guidNomenclature), store.tileFileIfCached(guidNomenclature)}) {
        if (!file) continue;
        QPixmap photo(*file);
        if (!photo.isNull()) return photo;
    }
    return {};
}

} // namespace

QCoro::Task<> showDishPhotoViewer(std::shared_ptr<const MenuItem> node)
{
    if (!node) co_return;
    const QString guid = node->guidNomenclature;
    V2AdaptiveDetailOptions options;
    options.title = node->name;
    options.subtitle = menu_format::price(node->price);
    options.maxWidth = 620;
    // The builder holds its own copy of the guid, so it does not depend on the node when it is
    // called.
    options.contentBuilder = [guid]() -> QWidget* {
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(new PhotoView(bestPhoto(guid), content));
        return content;
    };
    options.actions = {{QStringLiteral("Закрити"), QVariant(), false, QStringLiteral("dish_photo_close")}};
    // The options are a local of this coroutine and so stay alive while the task is awaited.
    auto task = showV2AdaptiveDetail(options);
    co_await std::move(task);
}

} // namespace zarn
