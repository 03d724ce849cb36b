#include "ui/admin/dish_photo_rules.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

namespace zarn::dish_photo_rules {

PhotoImageKind sniffImageKind(const QByteArray& head)
{
    static const QByteArray png("\x89PNG\r\n\x1a\n", 8);
    if (head.startsWith(png)) return PhotoImageKind::png;
    // SOI (FF D8) and the first marker's FF: what every JPEG (JFIF, Exif, raw) starts with.
    if (head.size() >= 3 && quint8(head[0]) == 0xFF && quint8(head[1]) == 0xD8 && quint8(head[2]) == 0xFF) {
        return PhotoImageKind::jpeg;
    }
    return PhotoImageKind::none;
}

QString notAPhotoMessage(const QString& fileName)
{
    if (fileName.isEmpty()) return QStringLiteral("Це не фото PNG або JPEG. Оберіть інший файл.");
    return QStringLiteral("«%1» — не фото PNG або JPEG. Оберіть інший файл.").arg(fileName);
}

QString tooLargeMessage()
{
    return QStringLiteral("Файл завеликий: оберіть фото до %1 МБ.").arg(kMaxFileBytes / (1024 * 1024));
}

PreparedPhoto preparePickedPhoto(const QByteArray& bytes, const QString& fileName)
{
    const PhotoImageKind kind = sniffImageKind(bytes.left(16));
    if (kind == PhotoImageKind::none) return {QByteArray(), notAPhotoMessage(fileName)};
    if (bytes.size() > kMaxFileBytes) return {QByteArray(), tooLargeMessage()};

    QBuffer source;
    source.setData(bytes);
    source.open(QIODevice::ReadOnly);
    QImageReader reader(&source, kind == PhotoImageKind::png ? "png" : "jpeg");
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    const bool turned = reader.transformation() != QImageIOHandler::TransformationNone;
    if (!size.isValid()) return {bytes, QString()};
    if (size.width() <= kMaxSide && size.height() <= kMaxSide && !turned) return {bytes, QString()};
    QImage image = reader.read();
    if (image.isNull()) return {bytes, QString()};
    if (image.width() > kMaxSide || image.height() > kMaxSide) {
        image = image.scaled(kMaxSide, kMaxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    QByteArray out;
    QBuffer target(&out);
    target.open(QIODevice::WriteOnly);
    QImageWriter writer(&target, kind == PhotoImageKind::png ? "png" : "jpeg");
    if (kind == PhotoImageKind::jpeg) writer.setQuality(90);
    if (!writer.write(image)) return {bytes, QString()};
    return {out, QString()};
}

} // namespace zarn::dish_photo_rules
