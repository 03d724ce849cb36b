// Writes the Windows icon (zarn.ico) from the SVG icon: the small sizes as 32-bit bitmaps, which
// every resource compiler and Windows version reads, and 256 as PNG, as Windows expects it.
// Usage: zarn_make_icon <icon.svg> <icon.ico>

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

namespace {

// Appends the low 16 bits, low byte first as the icon format wants it on any host: 256 becomes the
// bytes 00 01.
void put16(QByteArray& out, int value)
{
    out.append(char(value & 0xff));
    out.append(char((value >> 8) & 0xff));
}

// The low half goes first, so 40 becomes 28 00 00 00; bits above the 32nd are dropped.
void put32(QByteArray& out, qint64 value)
{
    put16(out, int(value & 0xffff));
    put16(out, int((value >> 16) & 0xffff));
}

QImage render(QSvgRenderer& svg, int size)
{
    QImage image(size, size, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels; without the fill they would show wherever the drawing
    // leaves the canvas bare.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    svg.render(&painter);
    return image;
}

// A BITMAPINFOHEADER, the colours bottom-up in BGRA and an all-clear AND mask.
QByteArray bitmapEntry(const QImage& image)
{
    const int size = image.width();
    QByteArray out;
    put32(out, 40);
    put32(out, size);
    put32(out, size * 2); // colour rows and mask rows
    put16(out, 1);
    put16(out, 32);
    // The first zero means uncompressed; the size, resolution and palette fields after it may then
    // stay 0.
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    for (int y = size - 1; y >= 0; --y) {
        for (int x = 0; x < size; ++x) {
            const QRgb p = image.pixel(x, y);
            out.append(char(qBlue(p)));
            out.append(char(qGreen(p)));
            out.append(char(qRed(p)));
            out.append(char(qAlpha(p)));
        }
    }
    // The mask has one bit per pixel and rows padded to four bytes: 16, 24 and 32 pixels take 4
    // bytes a row, 48 and 64 take 8.
    const int maskRow = ((size + 31) / 32) * 4;
    out.append(QByteArray(maskRow * size, '\0'));
    return out;
}

QByteArray pngEntry(const QImage& image)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    // The exit code is 2 for wrong usage and 1 for a file that cannot be read or written.
    if (argc != 3) {
        std::fprintf(stderr, "usage: zarn_make_icon <icon.svg> <icon.ico>\n");
        return 2;
    }
    QSvgRenderer svg(QString::fromLocal8Bit(argv[1]));
    if (!svg.isValid()) {
        std::fprintf(stderr, "zarn_make_icon: cannot read %s\n", argv[1]);
        return 1;
    }
    const int sizes[] = {16, 24, 32, 48, 64, 256};
    QList<QByteArray> entries;
    for (int size : sizes) {
        const QImage image = render(svg, size);
        entries.append(size >= 256 ? pngEntry(image) : bitmapEntry(image));
    }
    QByteArray ico;
    put16(ico, 0);
    put16(ico, 1); // icon
    put16(ico, int(entries.size()));
    // Image data begins after the 6-byte header and one 16-byte record for each size: 6 + 16 * 6 =
    // 102. Offsets count from the start of the file.
    qint64 offset = 6 + 16 * entries.size();
    for (qsizetype i = 0; i < entries.size(); ++i) {
        // entries was filled in the order of sizes, so one index serves both.
        const int size = sizes[i];
        ico.append(char(size >= 256 ? 0 : size)); // 0 means 256
        ico.append(char(size >= 256 ? 0 : size));
        ico.append(char(0)); // no palette
        ico.append(char(0));
        put16(ico, 1);  // planes
        put16(ico, 32); // bits per pixel
        put32(ico, entries[i].size());
        put32(ico, offset);
        offset += entries[i].size();
    }
    // Must keep the order of the records above, whose offsets were added up in that order.
    for (const QByteArray& entry : entries)
        ico.append(entry);
    QFile file(QString::fromLocal8Bit(argv[2]));
    if (!file.open(QIODevice::WriteOnly) || file.write(ico) != ico.size()) {
        std::fprintf(stderr, "zarn_make_icon: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
