#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <optional>

namespace zarn {

enum class PhotoImageKind { none, png, jpeg };

// A picked picture made ready to upload, or why it cannot be.
struct PreparedPhoto
{
    QByteArray bytes;
    QString refusal; // empty when bytes are ready
};

namespace dish_photo_rules {

// The longest side a dish photo is uploaded with; larger pictures are scaled down first.
constexpr int kMaxSide = 1600;
// A file larger than this is refused before it is read whole.
constexpr qint64 kMaxFileBytes = 40LL * 1024 * 1024;

// What the file's first bytes say it is (the name says nothing): the PNG signature, or the JPEG
// start-of-image marker followed by another marker.
PhotoImageKind sniffImageKind(const QByteArray& head);

// The refusal of a file that is not a PNG or JPEG picture.
QString notAPhotoMessage(const QString& fileName);
QString tooLargeMessage();
// The refusal of a picture with more pixels than can be opened, even at a reduced size.
QString tooManyPixelsMessage(const QSize& size);

// Checks the picture's kind by its bytes; a picture larger than kMaxSide (or one a camera stored
// turned) is redrawn upright at most kMaxSide on its longest side, in its own format. A large
// picture is decoded straight at that size, never whole, so a phone camera's 48 MP photo opens; one
// that even so needs more memory than the image decoder allows is refused (tooManyPixelsMessage).
// Bytes that cannot be decoded are passed on unchanged: the preview tells the user, and saving is
// refused.
PreparedPhoto preparePickedPhoto(const QByteArray& bytes, const QString& fileName);

// The picture upright, at most kMaxSide on its longest side, decoded at that size; a null image
// when the bytes are no picture or one too large to open.
QImage decodePhoto(const QByteArray& bytes);

} // namespace dish_photo_rules

} // namespace zarn
