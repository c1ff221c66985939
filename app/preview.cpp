#include "app/preview.h"

#include "core/Common.h"
#include "platform/files.h"
#include "platform/folder.h"
#include "platform/probes/jpeg_error.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QPainter>
#include <QTransform>

#include <cstring>
#include <optional>

#include <jpeglib.h>

namespace pictavo {

namespace {

Bytes bytesOf(const std::string &data)
{
    return Bytes(reinterpret_cast<const std::uint8_t *>(data.data()), data.size());
}

// ---- JPEG ----

// What one decode is asked for and what it gives back. Only trivial types, so that the
// decoding function may be left by longjmp.
struct JpegJob {
    const unsigned char *data = nullptr;
    unsigned long size = 0;
    bool fitted = true;
    QImage *image = nullptr; // owned by the caller
    int orientation = 0;
    int width = 0;  // the frame's own size, before turning upright
    int height = 0;
};

constexpr int JpegOutOfMemory = -1;
// How much of an APP1 segment is kept, as the JPEG measuring keeps it: IFD0 with its
// Orientation lies near the start of the EXIF block.
constexpr unsigned int ExifKeepLimit = 1024;

int exifOrientationOf(const jpeg_decompress_struct &cinfo)
{
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m != nullptr; m = m->next) {
        if (m->marker == JPEG_APP0 + 1 && m->data_length >= 6 && std::memcmp(m->data, "Exif\0\0", 6) == 0)
            return exifOrientation(Bytes(m->data, m->data_length));
    }
    return 0;
}

// A fresh image for the decoded rows; nullptr when it cannot be allocated.
unsigned char *allocateRows(QImage *image, int width, int height, QImage::Format format)
{
    *image = QImage(width, height, format);
    return image->isNull() ? nullptr : image->bits();
}

// Adobe's CMYK JPEG pictures store inverted inks: the row is turned into RGB32 in place.
void cmykRowToRgb32(unsigned char *row, int width)
{
    auto *out = reinterpret_cast<QRgb *>(row);
    for (int x = 0; x < width; ++x) {
        const unsigned char *p = row + 4 * x;
        const unsigned k = p[3];
        out[x] = qRgb(static_cast<int>(p[0] * k / 255), static_cast<int>(p[1] * k / 255),
                      static_cast<int>(p[2] * k / 255));
    }
}

// Returns 0, libjpeg's message number of an error, or JpegOutOfMemory.
int decodeJpeg(JpegJob *job)
{
    jpeg_decompress_struct cinfo;
    JpegErrorManager err;
    // Warnings (damaged scan data, a premature end) are dropped: the picture shows what it holds.
    useJpegErrorManager(cinfo, err);
    if (setjmp(err.jump)) {
        const int code = err.pub.msg_code;
        jpeg_destroy_decompress(&cinfo);
        return code;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, job->data, job->size);
    jpeg_save_markers(&cinfo, JPEG_APP0 + 1, ExifKeepLimit);
    jpeg_read_header(&cinfo, TRUE);

    job->orientation = exifOrientationOf(cinfo);
    job->width = static_cast<int>(cinfo.image_width);
    job->height = static_cast<int>(cinfo.image_height);
    if (job->fitted) {
        const bool swap = orientationSwapsSides(job->orientation);
        const FitResult shown = swap ? FitForEditor(job->height, job->width) : FitForEditor(job->width, job->height);
        const int minWidth = swap ? shown.height : shown.width;
        const int minHeight = swap ? shown.width : shown.height;
        cinfo.scale_num = static_cast<unsigned>(jpegScaleNumerator(job->width, job->height, minWidth, minHeight));
        cinfo.scale_denom = 8;
    }
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_start_decompress(&cinfo);

    const int outWidth = static_cast<int>(cinfo.output_width);
    const int outHeight = static_cast<int>(cinfo.output_height);
    unsigned char *bits = allocateRows(job->image, outWidth, outHeight,
                                       cmyk ? QImage::Format_RGB32 : QImage::Format_RGB888);
    if (bits == nullptr) {
        jpeg_destroy_decompress(&cinfo);
        return JpegOutOfMemory;
    }
    const auto stride = static_cast<std::size_t>(job->image->bytesPerLine());
    while (cinfo.output_scanline < cinfo.output_height) {
        unsigned char *row = bits + stride * cinfo.output_scanline;
        JSAMPROW rows[1] = {row};
        jpeg_read_scanlines(&cinfo, rows, 1);
        if (cmyk)
            cmykRowToRgb32(row, outWidth);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return 0;
}

Preview previewJpeg(const std::string &data, PreviewScale scale)
{
    if (data.empty())
        return {}; // an empty file is a picture of 0 x 0
    QImage image;
    JpegJob job;
    job.data = reinterpret_cast<const unsigned char *>(data.data());
    job.size = static_cast<unsigned long>(data.size());
    job.fitted = scale == PreviewScale::Fitted;
    job.image = &image;
    const int code = decodeJpeg(&job);
    if (code == JpegOutOfMemory)
        throw InvalidPicture("Out of memory");
    if (code != 0)
        throw InvalidPicture("JPEG error #" + std::to_string(code));
    Preview preview;
    preview.image = uprightImage(image, job.orientation);
    preview.size = orientationSwapsSides(job.orientation) ? PictureSize{job.height, job.width} : PictureSize{job.width, job.height};
    return preview;
}

// ---- bitmaps, icons, metafiles ----

// Reads the kind's header through its probe; the probe's error is an invalid picture.
template <typename Probe>
PictureSize probed(Probe &&probe)
{
    try {
        return probe();
    } catch (const Error &e) {
        throw InvalidPicture(e.what());
    }
}

Preview previewBitmap(const std::string &data)
{
    if (data.empty())
        return {};
    probed([&] { return probeBmp(bytesOf(data), data.size()); });
    Preview preview;
    preview.image = QImage::fromData(QByteArray::fromRawData(data.data(), static_cast<qsizetype>(data.size())), "BMP");
    if (preview.image.isNull())
        throw InvalidPicture("Bitmap image is not valid");
    preview.image = preview.image.copy(); // the raw data goes when this function returns
    preview.size = {static_cast<std::int32_t>(preview.image.width()),
                    static_cast<std::int32_t>(preview.image.height())};
    return preview;
}

// An icon is the standard icon size: the file's image of that size, else its largest
// scaled to it. Images that cannot be read leave the icon blank.
Preview previewIcon(const std::string &data)
{
    probed([&] { return probeIco(bytesOf(data)); });
    QByteArray bytes = QByteArray::fromRawData(data.data(), static_cast<qsizetype>(data.size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "ICO");
    const QSize standard(StandardIconSize, StandardIconSize);
    QImage best;
    for (int i = 0; i < reader.imageCount(); ++i) {
        if (!reader.jumpToImage(i))
            break;
        const QImage image = reader.read();
        if (image.isNull())
            continue;
        if (image.size() == standard) {
            best = image;
            break;
        }
        if (best.isNull() || image.width() * image.height() > best.width() * best.height())
            best = image;
    }
    Preview preview;
    preview.size = {StandardIconSize, StandardIconSize};
    if (best.isNull()) {
        preview.image = QImage(standard, QImage::Format_ARGB32_Premultiplied);
        preview.image.fill(Qt::transparent);
    } else if (best.size() != standard) {
        preview.image = best.scaled(standard, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    } else {
        preview.image = best.copy();
    }
    return preview;
}

// Metafiles are not drawn: a light, framed rectangle with the word "Metafile" stands in.
Preview previewMetafile(const std::string &data, PreviewScale scale)
{
    Preview preview;
    preview.size = probed([&] { return probeMetafile(bytesOf(data)); });
    if (preview.size.width <= 0 || preview.size.height <= 0)
        return preview;
    QSize drawn(preview.size.width, preview.size.height);
    if (scale == PreviewScale::Fitted) {
        const FitResult shown = FitForEditor(preview.size.width, preview.size.height);
        drawn = QSize(shown.width, shown.height);
    }
    if (drawn.isEmpty())
        return preview;
    preview.image = QImage(drawn, QImage::Format_RGB32);
    preview.image.fill(QColor(0xf4, 0xf4, 0xf4));
    QPainter painter(&preview.image);
    painter.setPen(QColor(0x80, 0x80, 0x80));
    painter.drawRect(0, 0, drawn.width() - 1, drawn.height() - 1);
    painter.drawText(QRect(QPoint(0, 0), drawn), Qt::AlignCenter, QStringLiteral("Metafile"));
    return preview;
}

} // namespace

int jpegScaleNumerator(int width, int height, int minWidth, int minHeight)
{
    // libjpeg's output side at M/8 is the side times M divided by 8, rounded up.
    const auto scaled = [](long long side, int m) { return (side * m + 7) / 8; };
    for (int m = 1; m < 8; ++m) {
        if (scaled(width, m) >= minWidth && scaled(height, m) >= minHeight)
            return m;
    }
    return 8;
}

QImage uprightImage(const QImage &image, int orientation)
{
    switch (orientation) {
    case 2:
        return image.mirrored(true, false);
    case 3:
        return image.mirrored(true, true);
    case 4:
        return image.mirrored(false, true);
    case 5: // transposed: rows become columns
        return image.transformed(QTransform().rotate(90)).mirrored(true, false);
    case 6:
        return image.transformed(QTransform().rotate(90));
    case 7: // transverse
        return image.transformed(QTransform().rotate(90)).mirrored(false, true);
    case 8:
        return image.transformed(QTransform().rotate(270));
    default:
        return image;
    }
}

Preview loadPreview(const std::string &name, PreviewScale scale)
{
    const std::optional<PictureKind> kind = pictureKindOf(name);
    if (!kind)
        throw InvalidPicture("Unknown picture file extension (." + std::string(pictureExtensionOf(name)) + ")");
    std::string data;
    if (readWholeFile(resolveNoCase(name), data) != 0)
        throw Error("Cannot open file " + name);
    switch (*kind) {
    case PictureKind::Jpeg:
        return previewJpeg(data, scale);
    case PictureKind::Bitmap:
        return previewBitmap(data);
    case PictureKind::Icon:
        return previewIcon(data);
    case PictureKind::Metafile:
        return previewMetafile(data, scale);
    }
    return {};
}

} // namespace pictavo
