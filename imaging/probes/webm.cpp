// The probe of WebM and Matroska files: the EBML header's DocType, then among the Segment's
// children its Info (TimecodeScale, Duration) and Tracks (the first video track's pixel and
// display size and codec id, the first audio track's codec id). Clusters are stepped over
// by their sizes without reading them; the walk stops once Info and Tracks are read, which
// writers put before the first Cluster.
//
// An element: its ID (1 to 4 bytes, the length marked by the first byte's leading zeros,
// the marker kept), its size (1 to 8 bytes, marked the same way, the marker dropped; all
// value bits set: unknown, the element reaching the end of its parent), then its body.
//
// | element     | ID         | read                                                       |
// |-------------|------------|------------------------------------------------------------|
// | EBML        | 1A 45 DF A3 | DocType 42 82: "webm" or "matroska" (the default)         |
// | Segment     | 18 53 80 67 | its children, up to Info and Tracks                       |
// | Info        | 15 49 A9 66 | TimecodeScale 2A D7 B1 (ns, 1000000 by default), Duration 44 89 (float) |
// | Tracks      | 16 54 AE 6B | TrackEntry AE: TrackType 83 (1 video, 2 audio), CodecID 86, Video E0 |
// | Video       | E0         | PixelWidth B0, PixelHeight BA, DisplayWidth 54 B0, DisplayHeight 54 BA, DisplayUnit 54 B2 |
// | Cluster     | 1F 43 B6 75 | stepped over                                              |

#include "imaging/probes/probes.h"

#include "platform/Error.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace pictavo {

namespace {

constexpr std::uint64_t FileEnd = std::numeric_limits<std::uint64_t>::max();
constexpr std::size_t MaxHeaderBytes = 4096;
constexpr std::size_t MaxInfoBytes = 64 << 10;
constexpr std::size_t MaxTracksBytes = 1 << 20;
// Elements looked at among the file's top level, the Segment's children, the children of
// one element read from memory, and an unknown-size Cluster's children.
constexpr int MaxTopElements = 16;
constexpr int MaxSegmentChildren = 64;
constexpr int MaxChildren = 1024;
constexpr int MaxClusterChildren = 4096;

namespace id {
constexpr std::uint32_t Ebml = 0x1A45DFA3;
constexpr std::uint32_t DocType = 0x4282;
constexpr std::uint32_t Segment = 0x18538067;
constexpr std::uint32_t Info = 0x1549A966;
constexpr std::uint32_t TimecodeScale = 0x2AD7B1;
constexpr std::uint32_t Duration = 0x4489;
constexpr std::uint32_t Tracks = 0x1654AE6B;
constexpr std::uint32_t TrackEntry = 0xAE;
constexpr std::uint32_t TrackType = 0x83;
constexpr std::uint32_t CodecId = 0x86;
constexpr std::uint32_t Video = 0xE0;
constexpr std::uint32_t PixelWidth = 0xB0;
constexpr std::uint32_t PixelHeight = 0xBA;
constexpr std::uint32_t DisplayWidth = 0x54B0;
constexpr std::uint32_t DisplayHeight = 0x54BA;
constexpr std::uint32_t DisplayUnit = 0x54B2;
constexpr std::uint32_t Cluster = 0x1F43B675;
} // namespace id

// The Segment's own children: where an unknown-size Cluster ends.
constexpr std::array<std::uint32_t, 8> SegmentChildren = {
    id::Cluster, id::Info, id::Tracks, 0x114D9B74 /* SeekHead */, 0x1C53BB6B /* Cues */,
    0x1254C367 /* Tags */, 0x1043A770 /* Chapters */, 0x1941A469 /* Attachments */,
};

struct Element {
    std::uint32_t id = 0;
    std::uint64_t start = 0;
    std::uint64_t body = 0;
    std::uint64_t end = 0;
    bool unknownSize = false;
    std::uint64_t bodySize() const { return end - body; }
};

// The elements of one source, or of bytes already in memory (an element's body read
// whole), each checked against its parent's range.
class ElementReader {
public:
    ElementReader(ProbeSource &source, std::string_view invalidText) : source(&source), invalidText(invalidText) {}
    ElementReader(Bytes memory, std::string_view invalidText) : memory(memory), invalidText(invalidText) {}

    [[noreturn]] void invalid() const { throw Error(std::string(invalidText)); }

    // The element whose header begins at pos, in a parent that ends at end (FileEnd at the
    // top level); none at the parent's end, or at FileEnd the file's.
    std::optional<Element> next(std::uint64_t pos, std::uint64_t end)
    {
        if (pos == end)
            return std::nullopt;
        if (pos > end)
            invalid();
        const Bytes head = bytesAt(pos, 12);
        if (head.empty() && end == FileEnd)
            return std::nullopt;
        std::size_t at = 0;
        const std::uint64_t idValue = number(head, at, 4, true);
        bool unknown = false;
        const std::uint64_t size = sizeNumber(head, at, unknown);
        Element element{static_cast<std::uint32_t>(idValue), pos, pos + at, end, unknown};
        if (element.body > end)
            invalid();
        if (!unknown) {
            if (size > end - element.body)
                invalid();
            element.end = element.body + size;
        }
        return element;
    }

    // Calls visit(element) for the elements from pos to end, at most limit of them, until
    // it returns false. An unknown-size element other than the last reaches end.
    template <typename Visit>
    void forEach(std::uint64_t pos, std::uint64_t end, int limit, Visit &&visit)
    {
        int looked = 0;
        for (std::optional<Element> element = next(pos, end); element && looked < limit && visit(*element);
             element = next(element->end, end))
            ++looked;
    }

    // The whole body of an element of at most limit bytes, valid until the next read.
    Bytes body(const Element &element, std::size_t limit)
    {
        if (element.unknownSize || element.bodySize() > limit)
            invalid();
        const auto size = static_cast<std::size_t>(element.bodySize());
        const Bytes got = bytesAt(element.body, size);
        if (got.size() < size)
            invalid();
        return got;
    }

private:
    // Up to n bytes from pos, fewer where the bytes end.
    Bytes bytesAt(std::uint64_t pos, std::size_t n)
    {
        if (source)
            return source->read(pos, n);
        const auto at = static_cast<std::size_t>(std::min<std::uint64_t>(pos, memory.size()));
        return memory.subspan(at, std::min(n, memory.size() - at));
    }

    // A variable-length number of at most maxBytes at head[at], at moved past it: an ID
    // keeps its length marker, a size drops it.
    std::uint64_t number(Bytes head, std::size_t &at, std::size_t maxBytes, bool keepMarker) const
    {
        if (at >= head.size() || head[at] == 0)
            invalid();
        const auto length = static_cast<std::size_t>(std::countl_zero(head[at])) + 1;
        if (length > maxBytes || head.size() - at < length)
            invalid();
        std::uint64_t value = keepMarker ? head[at] : head[at] & (0xFFu >> length);
        for (std::size_t k = 1; k < length; ++k)
            value = (value << 8) | head[at + k];
        at += length;
        return value;
    }

    std::uint64_t sizeNumber(Bytes head, std::size_t &at, bool &unknown) const
    {
        const std::size_t from = at;
        const std::uint64_t value = number(head, at, 8, false);
        const std::size_t length = at - from;
        unknown = value == (std::uint64_t{1} << (7 * length)) - 1;
        return value;
    }

    ProbeSource *source = nullptr;
    Bytes memory;
    std::string_view invalidText;
};

std::uint64_t unsignedOf(ElementReader &reader, Bytes b)
{
    if (b.size() > 8)
        reader.invalid();
    std::uint64_t value = 0;
    for (const std::uint8_t byte : b)
        value = (value << 8) | byte;
    return value;
}

double floatOf(ElementReader &reader, Bytes b)
{
    if (b.size() == 4)
        return std::bit_cast<float>(static_cast<std::uint32_t>(unsignedOf(reader, b)));
    if (b.size() == 8)
        return std::bit_cast<double>(unsignedOf(reader, b));
    if (b.empty())
        return 0;
    reader.invalid();
}

std::string_view textOf(Bytes b)
{
    std::string_view text(reinterpret_cast<const char *>(b.data()), b.size());
    return text.substr(0, text.find('\0'));
}

// The children of an element whose body is in memory, at most MaxChildren of them.
template <typename Visit>
void forChildren(Bytes body, std::string_view invalidText, Visit &&visit)
{
    ElementReader reader(body, invalidText);
    reader.forEach(0, body.size(), MaxChildren, [&](const Element &child) {
        visit(reader, child, body.subspan(child.body, child.bodySize()));
        return true;
    });
}

VideoCoding codingOf(std::string_view codecId)
{
    if (codecId == "V_VP8")
        return VideoCoding::Vp8;
    if (codecId == "V_VP9")
        return VideoCoding::Vp9;
    if (codecId == "V_AV1")
        return VideoCoding::Av1;
    if (codecId == "V_MPEG4/ISO/AVC")
        return VideoCoding::H264;
    if (codecId == "V_MPEGH/ISO/HEVC")
        return VideoCoding::Hevc;
    return VideoCoding::Other;
}

// The EBML header's DocType names a Matroska file.
void checkHeader(ElementReader &file, const Element &ebml, std::string_view invalidText)
{
    std::string_view docType = "matroska";
    forChildren(file.body(ebml, MaxHeaderBytes), invalidText,
                [&](ElementReader &, const Element &child, Bytes body) {
                    if (child.id == id::DocType)
                        docType = textOf(body);
                });
    if (docType != "webm" && docType != "matroska")
        file.invalid();
}

void readInfo(Bytes body, std::string_view invalidText, ProbedVideo &video)
{
    std::uint64_t scale = 1000000;
    double duration = 0;
    forChildren(body, invalidText, [&](ElementReader &reader, const Element &child, Bytes value) {
        if (child.id == id::TimecodeScale)
            scale = unsignedOf(reader, value);
        else if (child.id == id::Duration)
            duration = floatOf(reader, value);
    });
    const double ms = duration * static_cast<double>(scale) / 1e6;
    video.durationMs = ms > 0 && ms < 1e15 ? static_cast<std::int64_t>(ms) : 0;
}

std::int32_t sideOf(std::uint64_t value)
{
    return value > 0x7FFFFFFF ? 0 : static_cast<std::int32_t>(value);
}

// The shown size of a Video element: its display size in pixels where it gives both
// sides, else its pixel size.
PictureSize videoSize(Bytes body, std::string_view invalidText)
{
    PictureSize pixels, display;
    std::uint64_t unit = 0;
    forChildren(body, invalidText, [&](ElementReader &reader, const Element &child, Bytes value) {
        switch (child.id) {
        case id::PixelWidth: pixels.width = sideOf(unsignedOf(reader, value)); break;
        case id::PixelHeight: pixels.height = sideOf(unsignedOf(reader, value)); break;
        case id::DisplayWidth: display.width = sideOf(unsignedOf(reader, value)); break;
        case id::DisplayHeight: display.height = sideOf(unsignedOf(reader, value)); break;
        case id::DisplayUnit: unit = unsignedOf(reader, value); break;
        default: break;
        }
    });
    return unit == 0 && display.width > 0 && display.height > 0 ? display : pixels;
}

// The first video track's and the first audio track's; true when a video track was read.
bool readTracks(Bytes body, std::string_view invalidText, ProbedVideo &video)
{
    bool haveVideo = false;
    forChildren(body, invalidText, [&](ElementReader &, const Element &entry, Bytes entryBody) {
        if (entry.id != id::TrackEntry)
            return;
        std::uint64_t type = 0;
        std::string codec;
        PictureSize size;
        forChildren(entryBody, invalidText, [&](ElementReader &reader, const Element &child, Bytes value) {
            if (child.id == id::TrackType)
                type = unsignedOf(reader, value);
            else if (child.id == id::CodecId)
                codec = textOf(value);
            else if (child.id == id::Video)
                size = videoSize(value, invalidText);
        });
        if (type == 1 && !haveVideo) {
            haveVideo = true;
            video.size = size;
            video.codec = codec;
            video.coding = codingOf(codec);
        } else if (type == 2 && video.audioCodec.empty()) {
            video.audioCodec = codec;
        }
    });
    return haveVideo;
}

bool segmentChild(std::uint32_t element)
{
    for (const std::uint32_t child : SegmentChildren)
        if (element == child)
            return true;
    return false;
}

// Where an unknown-size Cluster ends: at the first element after it that is one of the
// Segment's own children, its blocks stepped over by their sizes.
std::uint64_t clusterEnd(ElementReader &file, const Element &cluster)
{
    std::optional<std::uint64_t> end;
    int looked = 0;
    file.forEach(cluster.body, cluster.end, MaxClusterChildren, [&](const Element &child) {
        if (segmentChild(child.id))
            end = child.start;
        else if (child.unknownSize || ++looked == MaxClusterChildren)
            file.invalid();
        return !end;
    });
    return end ? *end : cluster.end;
}

} // namespace

ProbedVideo probeWebm(ProbeSource &source, std::string_view invalidText)
{
    ElementReader file(source, invalidText);
    const std::optional<Element> ebml = file.next(0, FileEnd);
    if (!ebml || ebml->id != id::Ebml)
        file.invalid();
    checkHeader(file, *ebml, invalidText);
    std::optional<Element> segment;
    file.forEach(ebml->end, FileEnd, MaxTopElements, [&](const Element &element) {
        if (element.id == id::Segment)
            segment = element;
        return !segment;
    });
    if (!segment)
        file.invalid();

    ProbedVideo video;
    bool info = false, tracks = false;
    std::uint64_t pos = segment->body;
    for (int looked = 0; !(info && tracks) && looked < MaxSegmentChildren; ++looked) {
        const std::optional<Element> child = file.next(pos, segment->end);
        if (!child)
            break;
        if (child->id == id::Info && !info) {
            info = true;
            readInfo(file.body(*child, MaxInfoBytes), invalidText, video);
        } else if (child->id == id::Tracks && !tracks) {
            tracks = readTracks(file.body(*child, MaxTracksBytes), invalidText, video);
            if (!tracks)
                file.invalid();
        } else if (child->unknownSize && child->id != id::Cluster) {
            file.invalid();
        }
        pos = child->unknownSize ? clusterEnd(file, *child) : child->end;
    }
    if (!tracks || video.size.width <= 0 || video.size.height <= 0)
        file.invalid();
    return video;
}

} // namespace pictavo
