#include "ui/admin/dish_photo_rules.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

namespace zarn::dish_photo_rules {

namespace {

// The pixels the decoder holds to open the picture at `target`. A JPEG is decoded straight at a
// fraction of its sides (a half, a quarter or an eighth: the smallest still as large as asked); a
// PNG is scaled row by row as it is read, unless it is interlaced: that one is decoded whole first.
qint64 decodedPixels(PhotoImageKind kind, const QByteArray& head, const QSize& size, const QSize& target)
{
    const auto area = [](const QSize& s) { return qint64(s.width()) * s.height(); };
    if (target == size) return area(size);
    if (kind == PhotoImageKind::jpeg) {
        for (int denominator = 8; denominator > 1; denominator /= 2) {
            const QSize part((size.width() + denominator - 1) / denominator,
                             (size.height() + denominator - 1) / denominator);
            if (part.width() >= target.width() && part.height() >= target.height()) return area(part);
        }
        return area(size);
    }
    // The header chunk comes first; its last byte tells the interlace method.
    const bool interlaced = head.mid(12, 4) == "IHDR" && head.size() > 28 && head.at(28) != 0;
    if (kind == PhotoImageKind::png && !interlaced) return area(target);
    return area(size);
}

// Whether the image decoder opens the picture at `target` within its allocation limit; past it
// the decoder refuses, and the picture would look damaged.
bool fitsTheDecoder(QImageReader& reader, const QByteArray& head, const QSize& size, const QSize& target)
{
    const int limitMb = QImageReader::allocationLimit();
    if (limitMb <= 0) return true;
    const QImage::Format format = reader.imageFormat();
    const qint64 bitsPerPixel = format == QImage::Format_Invalid ? 32 : QImage::toPixelFormat(format).bitsPerPixel();
    const qint64 bytes = decodedPixels(sniffImageKind(head), head, size, target) * bitsPerPixel / 8;
    return bytes <= qint64(limitMb) * 1024 * 1024;
}

QSize fittedSize(const QSize& size)
{
    if (size.width() <= kMaxSide && size.height() <= kMaxSide) return size;
    return size.scaled(kMaxSide, kMaxSide, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

} // namespace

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

QString tooManyPixelsMessage(const QSize& size)
{
    return QStringLiteral("Фото завелике (%1 × %2 пікселів) — його не вдасться відкрити. Оберіть менше фото.")
        .arg(size.width())
        .arg(size.height());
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
    const QSize fitted = fittedSize(size);
    if (!fitsTheDecoder(reader, bytes.left(32), size, fitted)) return {QByteArray(), tooManyPixelsMessage(size)};
    // Decoded at the size it is sent with: the whole picture (192 MB for 48 MP) is never held.
    if (fitted != size) reader.setScaledSize(fitted);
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

QImage decodePhoto(const QByteArray& bytes)
{
    QBuffer source;
    source.setData(bytes);
    source.open(QIODevice::ReadOnly);
    QImageReader reader(&source);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid()) {
        const QSize target = fittedSize(size);
        if (!fitsTheDecoder(reader, bytes.left(32), size, target)) return QImage();
        if (target != size) reader.setScaledSize(target);
    }
    return reader.read();
}

} // namespace zarn::dish_photo_rules
