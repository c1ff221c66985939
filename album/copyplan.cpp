// The plan of the web copies: which copies a picture gets, their names and the list file
// that records them.

#include "album/copyplan.h"

#include "album/Album.h"
#include "album/videocopies.h"
#include "imaging/jpegencode.h"
#include "imaging/kinds.h"
#include "imaging/pngencode.h"
#include "imaging/webpencode.h"
#include "platform/text.h"

#include <algorithm>
#include <charconv>

namespace pictavo {

namespace {

// Works out from a picture's kind and upright size which web copies it gets, and turns the record
// of them into tab-separated lines and back. The planning functions all return a WebCopyPlan; its
// picture sizes come from byWidth and byHeight, which do the rounding, once a box test has told
// which side binds. The settings texts are the key between runs: listsCopy compares the text of an
// entry read back with the one wanted now, so a changed text makes an old entry stop matching.
// Nothing here keeps state between calls; the one order to keep is the list's, its heading before
// its entries.
constexpr std::string_view IndexHeading = "pictavo web copies 1";
constexpr std::string_view KeptOriginalText = "original kept";
constexpr std::string_view DecodedSizeText = "decoded as ";
constexpr std::string_view VideoCopyEnding = ".mp4";

// The loops over endings walk these two lists, so a new format or kind has to be added here as
// well as to the table in endingOf.
constexpr WebCopyFormat AllFormats[] = {WebCopyFormat::Jpeg, WebCopyFormat::Png, WebCopyFormat::Webp};
constexpr WebCopyKind AllKinds[] = {WebCopyKind::Thumb, WebCopyKind::OneX, WebCopyKind::TwoX, WebCopyKind::Viewer};

std::string_view endingOf(WebCopyKind kind, WebCopyFormat format)
{
    // By kind, then format as AllFormats has them.
    static constexpr std::string_view endings[4][3] = {{".thumb.jpg", ".thumb.png", ".thumb.webp"},
                                                       {".1x.jpg", ".1x.png", ".1x.webp"},
                                                       {".2x.jpg", ".2x.png", ".2x.webp"},
                                                       {".view.jpg", ".view.png", ".view.webp"}};
    // The enumerators' values are the indexes, unchecked: reordering either enum without the table
    // would give copies the wrong ending.
    return endings[static_cast<std::size_t>(kind)][static_cast<std::size_t>(format)];
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Turns each %XX back into its byte, so "a%20b" gives "a b". One malformed escape fails the whole
// text instead of being kept as it stands, and parseWebIndex then drops that line.
std::optional<std::string> percentDecode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must be there: "%41" has size 3 and passes at i = 0, while "%4" has size 2
        // and fails.
        if (i + 2 >= text.size())
            return std::nullopt;
        const int hi = hexValue(text[i + 1]);
        const int lo = hexValue(text[i + 2]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

// Takes the text only if all of it is one number: "12x", an empty text, a leading space or a value
// too large for Number fail.
template <typename Number>
bool parseNumber(std::string_view text, Number &value)
{
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

// Keeps empty fields, so a line with n tabs gives n + 1 fields and an empty line gives one. The
// fields are views into line and live no longer than its text.
std::vector<std::string_view> splitTabs(std::string_view line)
{
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        if (tab == std::string_view::npos)
            return fields;
        start = tab + 1;
    }
}

// The copy of upright of this width, or height, its other side rounded to nearest from the
// picture's own ratio, so that no copy is stretched.
PictureSize byWidth(PictureSize upright, std::int64_t width)
{
    // Needs a width above zero, as it divides by it. Adding w / 2 first rounds to nearest: 4000 x
    // 3000 at width 150 gives (450000 + 2000) / 4000 = 113. The products are taken in 64 bits, and
    // the clamp keeps a very flat picture at least 1 pixel high and never higher than the
    // original.
    const std::int64_t w = upright.width;
    const std::int64_t h = upright.height;
    return {static_cast<std::int32_t>(width),
            static_cast<std::int32_t>(std::clamp<std::int64_t>((h * width + w / 2) / w, 1, h))};
}

PictureSize byHeight(PictureSize upright, std::int64_t height)
{
    const std::int64_t w = upright.width;
    const std::int64_t h = upright.height;
    return {static_cast<std::int32_t>(std::clamp<std::int64_t>((w * height + h / 2) / h, 1, w)),
            static_cast<std::int32_t>(height)};
}

// The picture fitted into a box of scale times the one FitForAlbum fits into (taken from a
// strip of each way): the side of the box that binds is exact, the other rounded.
PictureSize fitIntoAlbumBox(PictureSize upright, std::int64_t scale)
{
    // The box is asked of FitForAlbum instead of being repeated here, so the two cannot drift
    // apart.
    const std::int64_t boxWidth = FitForAlbum(1 << 30, 1).width;
    const std::int64_t boxHeight = FitForAlbum(1, 1 << 30).height;
    // Compares the ratios by cross-multiplying, without division. For 4000 x 3000 and a box of 768
    // x 400, 400 * 4000 is less than 768 * 3000, so the height binds: 533 x 400 at scale 1, 1067 x
    // 800 at scale 2. Equal ratios go by width.
    const bool heightBound = boxHeight * upright.width < boxWidth * upright.height;
    return heightBound ? byHeight(upright, scale * boxHeight) : byWidth(upright, scale * boxWidth);
}

// The viewer copy: the picture fitted into the viewer's box, or at its own size where it fits.
PictureSize fitIntoViewerBox(PictureSize upright)
{
    if (upright.width <= ViewerCopyWidth && upright.height <= ViewerCopyHeight)
        return upright;
    const bool heightBound = std::int64_t{ViewerCopyHeight} * upright.width < std::int64_t{ViewerCopyWidth} * upright.height;
    return heightBound ? byHeight(upright, ViewerCopyHeight) : byWidth(upright, ViewerCopyWidth);
}

} // namespace

PictureSize webShownSize(PictureSize upright)
{
    // A picture that already fits comes back unchanged, and a size with a side of zero is passed
    // on as it is, for planWebCopies to test before it plans a copy.
    const PictureSize fitted = FitForAlbum(upright.width, upright.height);
    if (fitted == upright || fitted.width <= 0 || fitted.height <= 0)
        return fitted;
    // FitForAlbum cuts the other side down, at times twice, where rounding from the ratio
    // gives the nearest.
    return fitIntoAlbumBox(upright, 1);
}

WebCopyPlan planWebCopies(std::optional<PictureKind> kind, PictureSize upright)
{
    WebCopyPlan plan;
    const std::int64_t w = upright.width;
    const std::int64_t h = upright.height;
    // Set before the early return below, so a picture that keeps its original still has its
    // thumbnail's height. 4000 x 3000 shown 75 wide gives 56.
    if (w > 0 && h > 0)
        plan.thumbShownHeight = static_cast<int>(std::max<std::int64_t>(1, (h * ThumbShownWidth + w / 2) / w));
    // Icons and metafiles keep their originals.
    if (!kind || *kind == PictureKind::Icon || *kind == PictureKind::Metafile || w <= 0 || h <= 0)
        return plan;
    // Browsers other than Safari cannot show a HEIC picture itself: it gets every copy,
    // those that are no smaller than it at its own size, and one copy where the 1x and the
    // 2x would be the same.
    const bool heic = *kind == PictureKind::Heic;
    if (w > ThumbCopyWidth)
        plan.thumb = byWidth(upright, ThumbCopyWidth);
    else if (heic)
        plan.thumb = upright;
    const PictureSize shown = webShownSize(upright);
    if (heic && shown == upright)
        plan.oneX = upright;
    // A strip that FitForAlbum cuts to nothing gets no copy for the page.
    if (shown != upright && shown.width > 0 && shown.height > 0) {
        plan.oneX = shown;
        // The 2x copy is scaled from the picture itself, not doubled from the 1x size, whose
        // rounding would double too: 4000 x 3000 gets 1067 x 800, not 1066 x 800. A 1000 x 750
        // picture, shown at 533 x 400, is narrower than 1066, so its 2x copy has its own size.
        plan.twoX = w >= 2 * shown.width && h >= 2 * shown.height ? fitIntoAlbumBox(upright, 2) : upright;
        // The viewer tells from the original's width alone whether there is one.
        if (w > plan.twoX.width)
            plan.viewer = fitIntoViewerBox(upright);
    }
    return plan;
}

WebCopyPlan planVideoCopies(PictureSize upright)
{
    // Planned as HEIC because that kind gets a thumbnail and a 1x copy even when the picture is
    // small, which a poster needs too.
    WebCopyPlan plan = planWebCopies(PictureKind::Heic, upright);
    // The clip itself is the viewer's, at no more than the playable copy's size.
    plan.viewer = {};
    plan.video = webVideoSize(upright);
    return plan;
}

WebCopyPlan planLiveClipCopies(PictureSize upright)
{
    WebCopyPlan plan;
    plan.video = webVideoSize(upright);
    return plan;
}

std::string webVideoName(const std::string &fileName)
{
    return fileName + std::string(VideoCopyEnding);
}

// Appending to the whole name, its own ending included, keeps the copies of a.jpg and a.png apart.
std::string webCopyName(const std::string &fileName, WebCopyKind kind, WebCopyFormat format)
{
    return fileName + std::string(endingOf(kind, format));
}

// An empty kind equals none of the kinds and so gives PNG; lossyWebp counts for WebP alone.
WebCopyFormat alphaCopyFormat(std::optional<PictureKind> kind, bool lossyWebp)
{
    return kind == PictureKind::Avif || (kind == PictureKind::WebP && lossyWebp) ? WebCopyFormat::Webp
                                                                                 : WebCopyFormat::Png;
}

// The name cannot tell whether a WebP is lossy, so the longer case is assumed. With a nameMax of
// 255, ".thumb.webp" leaves 244 bytes for the picture's name and ".thumb.jpg" 245.
bool copyNamesFit(const std::string &fileName, std::size_t nameMax)
{
    // PNG copies' endings are as long as JPEG ones.
    const WebCopyFormat widest = alphaCopyFormat(pictureKindOf(fileName, true), true);
    std::size_t longest = 0;
    for (const WebCopyKind kind : AllKinds)
        longest = std::max(longest, endingOf(kind, widest).size());
    return fileName.size() + longest <= nameMax;
}

std::string keptOriginalName(const std::string &fileName)
{
    return fileName + ".kept";
}

std::string keptOriginalSettings(KeptOriginal why)
{
    switch (why) {
    case KeptOriginal::Layout: return std::string(KeptOriginalText);
    case KeptOriginal::TooLarge: return concat(KeptOriginalText, ": too large");
    case KeptOriginal::Damaged: return concat(KeptOriginalText, ": damaged");
    case KeptOriginal::LongName: return concat(KeptOriginalText, ": name too long");
    case KeptOriginal::Animation: return concat(KeptOriginalText, ": an animation");
    case KeptOriginal::NoHeifLibrary: return concat(KeptOriginalText, ": the HEIF library is not installed");
    case KeptOriginal::NoFfmpeg: return concat(KeptOriginalText, ": ffmpeg is not installed");
    case KeptOriginal::VideoFailed: return concat(KeptOriginalText, ": ffmpeg cannot convert it");
    case KeptOriginal::VideoCutShort: return concat(KeptOriginalText, ": ffmpeg ran past its time limit or was killed");
    }
    // Reached only by a value that is none of the enumerators.
    return std::string(KeptOriginalText);
}

// Compares with each text keptOriginalSettings writes, so the two cannot disagree, but a new
// reason must join this list to be read back. The match is of the whole text, since Layout's text
// begins all the others.
std::optional<KeptOriginal> keptOriginalOf(std::string_view settings)
{
    for (const KeptOriginal why : {KeptOriginal::Layout, KeptOriginal::TooLarge, KeptOriginal::Damaged,
                                   KeptOriginal::LongName, KeptOriginal::Animation, KeptOriginal::NoHeifLibrary,
                                   KeptOriginal::NoFfmpeg, KeptOriginal::VideoFailed, KeptOriginal::VideoCutShort})
        if (settings == keptOriginalSettings(why))
            return why;
    return std::nullopt;
}

std::string decodedSizeName(const std::string &fileName)
{
    return fileName + ".decoded";
}

std::string decodedSizeSettings(PictureSize decoded)
{
    return concat(DecodedSizeText, decimal(decoded.width), "x", decimal(decoded.height));
}

std::optional<PictureSize> decodedSizeOf(std::string_view settings)
{
    if (!settings.starts_with(DecodedSizeText))
        return std::nullopt;
    settings.remove_prefix(DecodedSizeText.size());
    // Splits at the first x: "640x480" gives both sides, while "640x480x2" fails because "480x2"
    // is not wholly a number.
    const std::size_t x = settings.find('x');
    PictureSize size;
    if (x == std::string_view::npos || !parseNumber(settings.substr(0, x), size.width) ||
        !parseNumber(settings.substr(x + 1), size.height) || size.width <= 0 || size.height <= 0)
        return std::nullopt;
    return size;
}

bool isWebCopyName(std::string_view name)
{
    // Names decoded from the list can hold any byte. A slash would lead to another folder, and a
    // zero byte would end the name early for a call that takes a C string, so the ending tested
    // would not be the file's.
    if (name.find('/') != std::string_view::npos || name.find('\0') != std::string_view::npos)
        return false;
    for (const WebCopyFormat format : AllFormats)
        for (const WebCopyKind kind : AllKinds) {
            const std::string_view ending = endingOf(kind, format);
            // The name must be longer than the ending: a bare ".1x.jpg" has no picture's name
            // before it.
            if (name.size() > ending.size() && name.ends_with(ending))
                return true;
        }
    return name.size() > VideoCopyEnding.size() && name.ends_with(VideoCopyEnding);
}

// The quality and level constants are part of the text, so changing one makes listsCopy refuse the
// older copies. The method's words are plain text: a change of method must change them here too.
std::string webCopySettings(PictureSize size, WebCopyFormat format)
{
    if (format == WebCopyFormat::Png)
        return concat(decimal(size.width), "x", decimal(size.height), " png", decimal(PngCopyLevel),
                      " lanczos3 premultiplied upright");
    if (format == WebCopyFormat::Webp)
        return concat(decimal(size.width), "x", decimal(size.height), " webp q", decimal(WebpCopyQuality), " m",
                      decimal(WebpCopyMethod), " or lossless z", decimal(WebpLosslessFirstLevel), "/",
                      decimal(WebpLosslessLevel), ", the smallest, lanczos3 premultiplied exact upright");
    return concat(decimal(size.width), "x", decimal(size.height), " q", decimal(WebCopyQuality),
                  " lanczos3 420 upright");
}

bool listsCopy(const WebCopyEntry &listed, const WebCopyEntry &wanted)
{
    // The notes come after the settings, the profile's last.
    std::string_view settings = listed.settings;
    // Each note is tried once, from the end inwards. With EndedEarlyNote first, a text ending in
    // both notes would keep it, never match, and have the copy made again on each run. Only the
    // listed text is stripped, so wanted must come without notes.
    for (const std::string_view note : {BrokenProfileNote, EndedEarlyNote, videoMethodNote(VideoMethod::StreamsCopied),
                                        videoMethodNote(VideoMethod::ToneMapped)})
        if (settings.ends_with(note))
            settings.remove_suffix(note.size());
    // The time has to be equal, not just no later, so a picture replaced by an older file counts
    // as changed.
    return listed.copy == wanted.copy && listed.source == wanted.source && listed.size == wanted.size &&
           listed.mtimeNs == wanted.mtimeNs && settings == wanted.settings;
}

void appendWebIndexHeading(std::string &out)
{
    // parseWebIndex wants this line byte for byte, so with a changed heading the lists already
    // written read as empty.
    out += IndexHeading;
    out += '\n';
}

// Writes the five fields in the order parseWebIndex takes them by position. The texts are encoded
// because a raw tab or line end in a name would break the line up.
void appendWebIndexLine(std::string &out, const WebCopyEntry &e)
{
    const auto appendNumber = [&out](auto value) {
        // Room enough for any 64-bit number, which takes at most 20 characters with its sign, so
        // the result's error code need not be looked at.
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        out.append(digits, end);
    };
    appendPercentEncoded(out, e.copy);
    out += '\t';
    appendPercentEncoded(out, e.source);
    out += '\t';
    appendNumber(e.size);
    out += '\t';
    appendNumber(e.mtimeNs);
    out += '\t';
    appendPercentEncoded(out, e.settings);
    out += '\n';
}

std::string formatWebIndex(const std::vector<WebCopyEntry> &entries)
{
    std::string out;
    // 128 bytes a line is only an estimate to save reallocations; longer lines still fit.
    out.reserve(IndexHeading.size() + 1 + entries.size() * 128);
    appendWebIndexHeading(out);
    for (const WebCopyEntry &e : entries)
        appendWebIndexLine(out, e);
    return out;
}

std::vector<WebCopyEntry> parseWebIndex(std::string_view text)
{
    std::vector<WebCopyEntry> entries;
    // The heading line whole: a list of another version, or with other line ends, is not read.
    if (!text.starts_with(IndexHeading) || (text.size() > IndexHeading.size() && text[IndexHeading.size()] != '\n'))
        return entries;
    // at stands on the line end before the next line to read. A heading alone gives no entries,
    // and a last line without a line end is still read.
    std::size_t at = text.find('\n');
    while (at != std::string_view::npos && at + 1 < text.size()) {
        const std::size_t end = text.find('\n', at + 1);
        const std::string_view line = text.substr(at + 1, end == std::string_view::npos ? std::string_view::npos : end - at - 1);
        // Moved on before the checks, as a line dropped by continue would otherwise be read again
        // without end.
        at = end;
        const auto fields = splitTabs(line);
        if (fields.size() != 5)
            continue;
        WebCopyEntry e;
        const auto copy = percentDecode(fields[0]);
        const auto source = percentDecode(fields[1]);
        const auto settings = percentDecode(fields[4]);
        if (!copy || !source || !settings || !parseNumber(fields[2], e.size) || !parseNumber(fields[3], e.mtimeNs))
            continue;
        e.copy = *copy;
        e.source = *source;
        e.settings = *settings;
        entries.push_back(std::move(e));
    }
    return entries;
}

} // namespace pictavo
