#pragma once

#include <QByteArray>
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

// Checks the picture's kind by its bytes; a picture larger than kMaxSide (or one a camera stored
// turned) is redrawn upright at most kMaxSide on its longest side, in its own format. Bytes that
// cannot be decoded are passed on unchanged: the preview tells the user, and saving is refused.
PreparedPhoto preparePickedPhoto(const QByteArray& bytes, const QString& fileName);

} // namespace dish_photo_rules

} // namespace zarn
