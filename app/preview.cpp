// The description editor's preview: the picture file decoded by imaging's one call for
// every kind (imaging/decodefile.h), fitted to the editor's box, and its rows made a QImage
// without a copy; a picture of a kind that is not drawn, and a video, gets a stand-in. A
// video's poster frame is read by ffprobe and ffmpeg with the web copies' own arguments
// (album/videocopies.h).

#include "app/preview.h"

#include "album/videocopies.h"
#include "core/Common.h"
#include "imaging/decodefile.h"
#include "imaging/kinds.h"
#include "platform/files.h"
#include "platform/folder.h"
#include "platform/process.h"

#include <QColorSpace>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace pictavo {

namespace {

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

// The size the editor shows a picture of this upright size at.
PictureSize editorBox(PictureSize upright)
{
    const FitResult shown = FitForEditor(upright.width, upright.height);
    return {shown.width, shown.height};
}

// What stands in for a picture that is not drawn: a light, framed rectangle of this size
// with the text (the word "Metafile", a video's name, size and length) in its middle; none
// when a side is not positive.
QImage standIn(PictureSize size, const QString &text)
{
    const QSize drawn(size.width, size.height);
    if (drawn.isEmpty())
        return {};
    QImage image(drawn, QImage::Format_RGB32);
    image.fill(QColor(0xf4, 0xf4, 0xf4));
    QPainter painter(&image);
    painter.setPen(QColor(0x80, 0x80, 0x80));
    painter.drawRect(0, 0, drawn.width() - 1, drawn.height() - 1);
    painter.drawText(QRect(QPoint(0, 0), drawn), Qt::AlignCenter | Qt::TextWordWrap, text);
    return image;
}

// The clip as the programs read it: the descriptor it is open as, which they get as 3.
constexpr std::string_view ClipInput = "file:/dev/fd/3";

// The poster's frame as ffmpeg writes it (rgb24, rows one after the other) as an image.
QImage rgbImage(const std::string &bytes, PictureSize frame)
{
    const std::size_t row = static_cast<std::size_t>(frame.width) * 3;
    if (bytes.size() != row * static_cast<std::size_t>(frame.height))
        return {};
    QImage image(frame.width, frame.height, QImage::Format_RGB888);
    if (image.isNull())
        return {};
    for (int y = 0; y < frame.height; ++y)
        std::memcpy(image.scanLine(y), bytes.data() + row * static_cast<std::size_t>(y), row);
    image.setColorSpace(QColorSpace::SRgb);
    return image;
}

// A video's stand-in: its header read for its shown size and length.
Preview videoPreview(const VideoKindRow &kind, const std::string &name, PreviewScale scale)
{
    PictureMeasurer measurer;
    ProbedVideo video;
    try {
        video = measurer.measureVideo(kind, name, resolveNoCase(name));
    } catch (const Error &e) {
        if (std::string_view(e.what()) == kind.invalidText)
            throw InvalidPicture(e.what());
        throw;
    }
    Preview preview;
    preview.size = video.shown();
    preview.videoMs = video.durationMs;
    const QString text = QString::fromStdString(name) + "\n" + QString::number(preview.size.width) + " x " +
                         QString::number(preview.size.height) +
                         (video.durationMs > 0 ? "\n" + QString::fromStdString(videoLengthText(video.durationMs))
                                               : QString());
    preview.image = standIn(scale == PreviewScale::Fitted ? editorBox(preview.size) : preview.size, text);
    return preview;
}

} // namespace

std::string videoLengthText(std::int64_t milliseconds)
{
    const std::int64_t seconds = (std::max<std::int64_t>(milliseconds, 0) + 500) / 1000;
    const auto two = [](std::int64_t n) { return (n < 10 ? "0" : "") + std::to_string(n); };
    if (seconds >= 3600)
        return std::to_string(seconds / 3600) + ":" + two(seconds / 60 % 60) + ":" + two(seconds % 60);
    return std::to_string(seconds / 60) + ":" + two(seconds % 60);
}

Preview loadPreview(const std::string &name, PreviewScale scale, bool allKinds, bool videos)
{
    if (const VideoKindRow *video = videos ? videoKindRowOf(name) : nullptr)
        return videoPreview(*video, name, scale);
    const bool fitted = scale == PreviewScale::Fitted;
    DecodedFile decoded = decodePictureFile(name, fitted ? DecodeFit(editorBox) : DecodeFit(), allKinds);
    Preview preview;
    preview.size = decoded.picture.fullSize;
    switch (decoded.outcome) {
    case DecodedFile::Outcome::Decoded:
        preview.image = imageOf(std::move(decoded.picture));
        break;
    case DecodedFile::Outcome::NotDrawn:
        if (preview.size.width > 0 && preview.size.height > 0)
            preview.image = standIn(fitted ? editorBox(preview.size) : preview.size, QStringLiteral("Metafile"));
        break;
    case DecodedFile::Outcome::Invalid:
        throw InvalidPicture(decoded.invalidText);
    }
    return preview;
}

std::optional<VideoPoster> loadVideoPoster(int clip, std::stop_token stop)
{
    const ProcessResult probed =
        runProcess({.program = VideoProbeProgram, .arguments = probeArguments(ClipInput), .inherited = {clip},
                    .timeLimit = VideoProbeTimeLimit, .stop = stop, .outputLimit = std::size_t{1} << 16});
    if (!probed.succeeded())
        return std::nullopt;
    const VideoFacts facts = parseVideoProbe(probed.output);
    const PictureSize upright = facts.upright();
    if (!facts.hasVideo || upright.width <= 0 || upright.height <= 0)
        return std::nullopt;
    const PictureSize frame = editorBox(upright);
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    const ProcessResult decoded = runProcess(
        {.program = VideoCopyProgram,
         .arguments = posterArguments(ClipInput, facts, posterSeconds(facts.duration), frame, threads),
         .inherited = {clip}, .timeLimit = PosterTimeLimit, .stop = stop,
         .outputLimit = static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height) * 3});
    if (!decoded.succeeded())
        return std::nullopt;
    QImage image = rgbImage(decoded.output, frame);
    if (image.isNull())
        return std::nullopt;
    return VideoPoster{std::move(image), upright, std::llround(facts.duration * 1000)};
}

PosterMaker::~PosterMaker()
{
    stop();
}

bool PosterMaker::start(const std::string &name, Done done)
{
    stop();
    auto clip = std::make_shared<PlainFile>();
    if (clip->open(resolveNoCase(name)) != 0)
        return false;
    thread = std::jthread([clip, done = std::move(done)](std::stop_token stopped) {
        std::optional<VideoPoster> poster;
        try {
            poster = loadVideoPoster(clip->fd(), stopped);
        } catch (const std::exception &) {
            poster.reset();
        }
        if (!stopped.stop_requested())
            done(std::move(poster));
    });
    return true;
}

void PosterMaker::stop()
{
    // A jthread that is replaced is asked to stop, then joined.
    thread = std::jthread();
}

} // namespace pictavo
