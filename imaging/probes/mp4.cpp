// The probe of MP4 and QuickTime files: the movie box found among the top-level boxes
// (before the media data or after it), its first video track's size, turn and coding, the
// first audio track's coding, the movie's length, and whether its metadata gives a place;
// walked by the one box reader (imaging/boxes.h).
//
// The boxes it reads, each within its parent:
//
// | box                        | what is read                                             |
// |----------------------------|----------------------------------------------------------|
// | moov/mvhd                  | time scale and duration                                  |
// | moov/trak/tkhd             | matrix (9 x 4 at 40, or 52 for version 1), width, height |
// | moov/trak/mdia/hdlr        | handler type at 8: "vide", "soun"                        |
// | moov/trak/mdia/minf/stbl/stsd | the first sample entry's type (and a visual one's size at 24) |
// | moov/udta/\xA9xyz, loci    | present: a place                                         |
// | moov[/udta]/meta/keys, ilst | the ISO 6709 location key and an item for it            |

#include "imaging/probes/probes.h"

#include "imaging/boxes.h"
#include "imaging/probes/bytes.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace pictavo {

namespace {

using bytes::be16;
using bytes::be32;

// Top-level boxes looked at for the movie box, and children looked at in any one box.
constexpr int MaxTopBoxes = 64;
constexpr int MaxChildren = 256;
constexpr std::size_t MaxKeysBytes = 64 << 10;
constexpr std::uint64_t MaxSeconds = std::uint64_t{1} << 45;
constexpr std::string_view LocationKey = "com.apple.quicktime.location.ISO6709";

// The boxes that may begin a file of the kind: its file type box, or for an older
// QuickTime movie one of the others a movie holds at the top.
constexpr std::array<std::uint32_t, 7> FirstBoxes = {
    fourCc("ftyp"), fourCc("moov"), fourCc("mdat"), fourCc("free"), fourCc("skip"), fourCc("wide"), fourCc("pnot"),
};

struct CodingName {
    std::uint32_t type;
    VideoCoding coding;
};

constexpr std::array<CodingName, 13> Codings = {{
    {fourCc("avc1"), VideoCoding::H264},
    {fourCc("avc3"), VideoCoding::H264},
    {fourCc("hvc1"), VideoCoding::Hevc},
    {fourCc("hev1"), VideoCoding::Hevc},
    {fourCc("apch"), VideoCoding::ProRes},
    {fourCc("apcn"), VideoCoding::ProRes},
    {fourCc("apcs"), VideoCoding::ProRes},
    {fourCc("apco"), VideoCoding::ProRes},
    {fourCc("ap4h"), VideoCoding::ProRes},
    {fourCc("ap4x"), VideoCoding::ProRes},
    {fourCc("av01"), VideoCoding::Av1},
    {fourCc("vp08"), VideoCoding::Vp8},
    {fourCc("vp09"), VideoCoding::Vp9},
}};

VideoCoding codingOf(std::uint32_t type)
{
    for (const CodingName &name : Codings)
        if (name.type == type)
            return name.coding;
    return VideoCoding::Other;
}

std::string fourCcText(std::uint32_t type)
{
    std::string text(4, ' ');
    for (int k = 0; k < 4; ++k)
        text[static_cast<std::size_t>(k)] = static_cast<char>((type >> (24 - 8 * k)) & 0xFF);
    return text;
}

std::int32_t signed32(Bytes b, std::size_t at)
{
    return static_cast<std::int32_t>(be32(b, at));
}

// The clockwise turn of a track header's matrix (a b u / c d v / x y w, a to d in 16.16):
// a quarter turn either way, half a turn, else none (a mirror included). A matrix that
// swaps the axes with a mirror swaps the sides as a quarter turn does, and counts as one.
int rotationOf(Bytes matrix)
{
    const std::int32_t a = signed32(matrix, 0), b = signed32(matrix, 4);
    const std::int32_t c = signed32(matrix, 12), d = signed32(matrix, 16);
    if (a == 0 && d == 0 && b != 0 && c != 0)
        return b < 0 && c > 0 ? 270 : 90;
    if (b == 0 && c == 0 && a < 0 && d < 0)
        return 180;
    return 0;
}

// What one track says of itself.
struct Track {
    std::uint32_t handler = 0;
    std::uint32_t sampleType = 0;
    PictureSize headerSize;
    PictureSize entrySize;
    int rotation = 0;
};

class MovieReader {
public:
    explicit MovieReader(BoxReader &file) : file(file) {}

    ProbedVideo read(const Box &moov)
    {
        ProbedVideo video;
        bool haveVideo = false;
        forChildren(moov, [&](const Box &child) {
            switch (child.type) {
            case fourCc("mvhd"):
                video.durationMs = duration(child);
                break;
            case fourCc("trak"): {
                const Track track = readTrack(child);
                if (track.handler == fourCc("vide") && !haveVideo) {
                    haveVideo = true;
                    video.size = track.headerSize.width > 0 && track.headerSize.height > 0 ? track.headerSize
                                                                                          : track.entrySize;
                    video.rotation = track.rotation;
                    video.coding = codingOf(track.sampleType);
                    video.codec = fourCcText(track.sampleType);
                } else if (track.handler == fourCc("soun") && video.audioCodec.empty() && track.sampleType != 0) {
                    video.audioCodec = fourCcText(track.sampleType);
                }
                break;
            }
            case fourCc("udta"):
                video.hasPlace = video.hasPlace || userDataPlace(child);
                break;
            case fourCc("meta"):
                video.hasPlace = video.hasPlace || metadataPlace(child);
                break;
            default:
                break;
            }
        });
        if (!haveVideo || video.size.width <= 0 || video.size.height <= 0)
            file.invalid();
        return video;
    }

private:
    template <typename Visit>
    void forChildren(const Box &parent, std::uint64_t from, Visit &&visit)
    {
        int looked = 0;
        file.forEach(from, parent.end, [&](const Box &child) {
            visit(child);
            return ++looked < MaxChildren;
        });
    }
    template <typename Visit>
    void forChildren(const Box &parent, Visit &&visit)
    {
        forChildren(parent, parent.body, visit);
    }

    std::optional<Box> child(const Box &parent, std::uint32_t type)
    {
        return file.find(type, parent.body, parent.end, MaxChildren);
    }

    std::int64_t duration(const Box &mvhd)
    {
        const bool wide = file.fullBox(mvhd).version == 1;
        const Bytes times = file.body(mvhd, wide ? 20 : 12, wide ? 12 : 8);
        const std::uint32_t scale = be32(times, 0);
        const std::uint64_t length =
            wide ? (std::uint64_t{be32(times, 4)} << 32) | be32(times, 8) : std::uint64_t{be32(times, 4)};
        const bool unknown = wide ? length == ~std::uint64_t{0} : length == 0xFFFFFFFF;
        // A length of more than a million years is none either: its milliseconds would
        // not fit.
        if (scale == 0 || unknown || length / scale > MaxSeconds)
            return 0;
        return static_cast<std::int64_t>(length / scale * 1000 + std::uint64_t{length % scale} * 1000 / scale);
    }

    // The first child of type first and the first of type second, from one walk of the
    // boxes that the two look-ups would have walked: it stops once it has both, or once it
    // has the first and wantSecond(first) says the second is not wanted.
    template <typename WantSecond>
    std::pair<std::optional<Box>, std::optional<Box>> children(const Box &parent, std::uint32_t first,
                                                               std::uint32_t second, WantSecond &&wantSecond)
    {
        std::optional<Box> a, b;
        int looked = 0;
        file.forEach(parent.body, parent.end, [&](const Box &box) {
            if (box.type == first && !a) {
                a = box;
                if (!wantSecond(box))
                    return false;
            } else if (box.type == second && !b) {
                b = box;
            }
            return !(a && b) && ++looked < MaxChildren;
        });
        return {a, b};
    }

    Track readTrack(const Box &trak)
    {
        Track track;
        const auto [tkhd, mdia] = children(trak, fourCc("tkhd"), fourCc("mdia"), [](const Box &) { return true; });
        if (tkhd) {
            const bool wide = file.fullBox(*tkhd).version == 1;
            const Bytes tail = file.body(*tkhd, wide ? 52 : 40, 44);
            track.rotation = rotationOf(tail);
            track.headerSize = {static_cast<std::int32_t>(be32(tail, 36) >> 16),
                                static_cast<std::int32_t>(be32(tail, 40) >> 16)};
        }
        if (!mdia)
            return track;
        const auto isVideoOrSound = [&] { return track.handler == fourCc("vide") || track.handler == fourCc("soun"); };
        // The media information matters only to a video or a sound track.
        const std::optional<Box> minf = children(*mdia, fourCc("hdlr"), fourCc("minf"), [&](const Box &hdlr) {
                                            track.handler = be32(file.body(hdlr, 8, 4), 0);
                                            return isVideoOrSound();
                                        }).second;
        if (!isVideoOrSound())
            return track;
        const std::optional<Box> stbl = minf ? child(*minf, fourCc("stbl")) : std::nullopt;
        const std::optional<Box> stsd = stbl ? child(*stbl, fourCc("stsd")) : std::nullopt;
        if (!stsd || be32(file.body(*stsd, 4, 4), 0) == 0)
            return track;
        // The entries follow the full box header and their count.
        const Box entry = file.box(stsd->body + 8, stsd->end);
        track.sampleType = entry.type;
        if (track.handler == fourCc("vide")) {
            const Bytes size = file.body(entry, 24, 4);
            track.entrySize = {be16(size, 0), be16(size, 2)};
        }
        return track;
    }

    bool userDataPlace(const Box &udta)
    {
        bool place = false;
        forChildren(udta, [&](const Box &box) {
            if (box.type == fourCc("\xA9xyz") || box.type == fourCc("loci"))
                place = place || box.bodySize() > 4;
            else if (box.type == fourCc("meta"))
                place = place || metadataPlace(box);
        });
        return place;
    }

    // A QuickTime meta box holds its children straight away, an ISO one after a full box
    // header: told apart by where the handler box stands.
    std::uint64_t metaChildren(const Box &meta)
    {
        if (meta.bodySize() >= 12 && be32(file.body(meta, 4, 4), 0) != fourCc("hdlr") &&
            be32(file.body(meta, 8, 4), 0) == fourCc("hdlr"))
            return meta.body + FullBoxHeaderBytes;
        return meta.body;
    }

    // The item list holds an item for the location key, or an iTunes-style "\xA9xyz" item.
    bool metadataPlace(const Box &meta)
    {
        std::optional<std::uint32_t> locationKey;
        bool place = false;
        forChildren(meta, metaChildren(meta), [&](const Box &box) {
            if (box.type == fourCc("keys")) {
                locationKey = keyIndex(box, LocationKey);
            } else if (box.type == fourCc("ilst")) {
                forChildren(box, [&](const Box &item) {
                    place = place || item.type == fourCc("\xA9xyz") || (locationKey && item.type == *locationKey);
                });
            }
        });
        return place;
    }

    // The index (from 1) of name among a keys box's keys: each its size (4, itself
    // included), its namespace (4) and its name.
    std::optional<std::uint32_t> keyIndex(const Box &keys, std::string_view name)
    {
        if (keys.bodySize() > MaxKeysBytes || keys.bodySize() < 8)
            return std::nullopt;
        const Bytes body = file.body(keys, 0, static_cast<std::size_t>(keys.bodySize()));
        const std::uint32_t count = be32(body, 4);
        std::size_t at = 8;
        for (std::uint32_t index = 1; index <= count && body.size() - at >= 8; ++index) {
            const std::uint32_t size = be32(body, at);
            if (size < 8 || size > body.size() - at)
                file.invalid();
            const std::string_view key(reinterpret_cast<const char *>(body.data() + at + 8), size - 8);
            if (key == name)
                return index;
            at += size;
        }
        return std::nullopt;
    }

    BoxReader &file;
};

bool knownFirstBox(std::uint32_t type)
{
    for (const std::uint32_t first : FirstBoxes)
        if (type == first)
            return true;
    return false;
}

} // namespace

ProbedVideo probeMp4(ProbeSource &source, std::string_view invalidText)
{
    BoxReader file(source, invalidText);
    if (!knownFirstBox(file.box(0, BoxReader::FileEnd).type))
        file.invalid();
    std::optional<Box> moov = file.find(fourCc("moov"), 0, BoxReader::FileEnd, MaxTopBoxes);
    if (!moov || moov->end == BoxReader::FileEnd)
        file.invalid();
    // One read of the whole movie box, which the walk then reads from what it holds.
    if (moov->end - moov->start <= MaxMovieBytes)
        file.whole(*moov, MaxMovieBytes);
    return MovieReader(file).read(*moov);
}

} // namespace pictavo
