#include "app/preview.h"

#include "core/Common.h"
#include "imaging/decode.h"
#include "imaging/jpeg.h"
#include "imaging/kinddecoders.h"
#include "imaging/kinds.h"
#include "platform/files.h"
#include "platform/folder.h"

#include <QBuffer>
#include <QByteArray>
#include <QColorSpace>
#include <QImageReader>
#include <QPainter>

#include <utility>
#include <vector>

namespace pictavo {

namespace {

Bytes bytesOf(const std::string &data)
{
    return Bytes(reinterpret_cast<const std::uint8_t *>(data.data()), data.size());
}

// ---- JPEG ----

QImage::Format formatOf(PixelLayout layout)
{
    switch (layout) {
    case PixelLayout::Grey: return QImage::Format_Grayscale8;
    case PixelLayout::Rgba: return QImage::Format_RGBA8888;
    case PixelLayout::Rgb:
    case PixelLayout::InvertedCmyk: break;
    }
    return QImage::Format_RGB888;
}

// The decoded rows as an image in sRGB, which takes over their memory (no copy).
QImage imageOf(DecodedPicture &&rows)
{
    if (rows.width <= 0 || rows.height <= 0)
        return {};
    auto *pixels = new std::vector<std::uint8_t>(std::move(rows.pixels));
    QImage image(pixels->data(), rows.width, rows.height, static_cast<qsizetype>(rows.width) * rows.channels(),
                 formatOf(rows.layout), [](void *kept) { delete static_cast<std::vector<std::uint8_t> *>(kept); },
                 pixels);
    if (image.isNull()) {
        delete pixels;
        throw InvalidPicture("Out of memory");
    }
    image.setColorSpace(QColorSpace::SRgb);
    return image;
}

// Decoded by the decoding of every kind, in sRGB as the web copies are; read from the open
// file. Fitted: no smaller than the size the editor shows the picture at.
Preview previewJpeg(const std::string &path, const std::string &name, PreviewScale scale)
{
    PlainFile file;
    if (file.open(path) != 0)
        throw Error("Cannot open file " + name);
    if (file.size() == 0)
        return {}; // an empty file is a picture of 0 x 0
    DecodeRequest request;
    if (scale == PreviewScale::Fitted) {
        JpegDecoder headers;
        JpegInfo info;
        if (const int code = headers.readHeaders(file.fd(), info); code != 0)
            throw InvalidPicture(jpegErrorText(code));
        const PictureSize upright = uprightSize(info);
        const FitResult shown = FitForEditor(upright.width, upright.height);
        request.atLeast = {shown.width, shown.height};
    }
    PictureDecoder decoder;
    DecodedPicture rows;
    const DecodeResult result = decoder.decode(PictureKind::Jpeg, PictureInput::file(file.fd()), request, rows);
    if (result.outcome == DecodeOutcome::ReadFailed)
        throw Error("Cannot open file " + name);
    if (!result.decoded())
        throw InvalidPicture(decodeFailureText(PictureKind::Jpeg, result));
    Preview preview;
    preview.size = rows.fullSize;
    preview.image = imageOf(std::move(rows));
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

Preview previewBitmap(const std::string &data, const PictureKindRow &kind)
{
    const PictureSize size = probed([&] { return kind.probe(bytesOf(data), data.size()); });
    if (size.width == 0 && size.height == 0)
        return {}; // an empty file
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
Preview previewIcon(const std::string &data, const PictureKindRow &kind)
{
    probed([&] { return kind.probe(bytesOf(data), data.size()); });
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

// ---- the kinds of the option AllKinds ----

// Decoded as the web copies are, upright and in sRGB, at the picture's own size; a file
// whose header is damaged has its probe's text.
Preview previewDecoded(const std::string &data, const PictureKindRow &kind)
{
    probed([&] {
        MemorySource source(bytesOf(data));
        return kind.probeSource(source).upright();
    });
    if (decodedByLibheif(kind.kind))
        prepareHeifDecoding();
    PictureDecoder decoder;
    DecodedPicture decoded;
    const DecodeResult result = decoder.decode(kind.kind, PictureInput::memory(bytesOf(data)), {}, decoded);
    if (!result.decoded())
        throw InvalidPicture(decodeFailureText(kind.kind, result));
    Preview preview;
    preview.size = decoded.fullSize;
    preview.image = imageOf(std::move(decoded));
    return preview;
}

// Metafiles are not drawn: a light, framed rectangle with the word "Metafile" stands in.
Preview previewMetafile(const std::string &data, const PictureKindRow &kind, PreviewScale scale)
{
    Preview preview;
    preview.size = probed([&] { return kind.probe(bytesOf(data), data.size()); });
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

Preview loadPreview(const std::string &name, PreviewScale scale, bool allKinds)
{
    const PictureKindRow *kind = pictureKindRowOf(name, allKinds);
    if (!kind)
        throw InvalidPicture(unknownExtensionText(name));
    if (kind->kind == PictureKind::Jpeg)
        return previewJpeg(resolveNoCase(name), name, scale);
    std::string data;
    if (readWholeFile(resolveNoCase(name), data) != 0)
        throw Error("Cannot open file " + name);
    switch (kind->kind) {
    case PictureKind::Jpeg:
        break;
    case PictureKind::Bitmap:
        return previewBitmap(data, *kind);
    case PictureKind::Icon:
        return previewIcon(data, *kind);
    case PictureKind::Metafile:
        return previewMetafile(data, *kind, scale);
    case PictureKind::Png:
    case PictureKind::Gif:
    case PictureKind::WebP:
    case PictureKind::Avif:
    case PictureKind::Heic:
        return previewDecoded(data, *kind);
    }
    throw InvalidPicture(unknownExtensionText(name));
}

} // namespace pictavo
