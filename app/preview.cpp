// The description editor's preview: the picture file decoded by imaging's one call for
// every kind (imaging/decodefile.h), fitted to the editor's box, and its rows made a QImage
// without a copy; a picture of a kind that is not drawn gets a stand-in. A video's poster
// frame is read by ffprobe and ffmpeg with the web copies' own arguments
// (album/videocopies.h).

#include "app/preview.h"

#include "album/videocopies.h"
#include "core/Common.h"
#include "imaging/decodefile.h"
#include "imaging/kinds.h"
#include "imaging/picturebytes.h"
#include "platform/files.h"
#include "platform/folder.h"
#include "platform/process.h"

#include <QColorSpace>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>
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

// What stands in for a picture that is not drawn: a light, framed rectangle with the word
// "Metafile", of this size; none when a side is not positive.
QImage standIn(PictureSize size)
{
    const QSize drawn(size.width, size.height);
    if (drawn.isEmpty())
        return {};
    QImage image(drawn, QImage::Format_RGB32);
    image.fill(QColor(0xf4, 0xf4, 0xf4));
    QPainter painter(&image);
    painter.setPen(QColor(0x80, 0x80, 0x80));
    painter.drawRect(0, 0, drawn.width() - 1, drawn.height() - 1);
    painter.drawText(QRect(QPoint(0, 0), drawn), Qt::AlignCenter, QStringLiteral("Metafile"));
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

} // namespace

Preview loadPreview(const std::string &name, PreviewScale scale, bool allKinds)
{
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
            preview.image = standIn(fitted ? editorBox(preview.size) : preview.size);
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
    return VideoPoster{std::move(image), upright, facts.duration};
}

double videoLength(const std::string &name)
{
    const VideoKindRow *kind = videoKindRowOf(name);
    PlainFile file;
    if (kind == nullptr || file.open(resolveNoCase(name)) != 0)
        return 0;
    try {
        PictureBytes source = PictureBytes::file(file.fd(), VideoFirstReadBytes);
        return static_cast<double>(probeVideo(*kind, source).durationMs) / 1000;
    } catch (const Error &) {
        return 0;
    }
}

QString lengthText(double seconds)
{
    if (!(seconds > 0))
        return {};
    // A clip under a second is not "0:00".
    const long long whole = std::max(1LL, std::llround(seconds));
    const QString minutesAndSeconds = QStringLiteral("%1:%2").arg(whole / 60 % 60).arg(whole % 60, 2, 10, QChar('0'));
    if (whole < 3600)
        return minutesAndSeconds;
    return QStringLiteral("%1:%2").arg(whole / 3600).arg(minutesAndSeconds.rightJustified(5, QChar('0')));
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
