#include "imaging/probes/probes.h"

#include "imaging/probes/bytes.h"
#include "platform/Error.h"

#include <array>
#include <climits>
#include <optional>
#include <cstdint>
#include <string>
#include <vector>

namespace pictavo {

namespace {

// The meta box of a phone's photo is a few KB; one larger than this is not read.
constexpr std::size_t MaxMetaBytes = 1 << 20;
constexpr std::size_t MaxFtypBytes = 4096;
// Top-level boxes looked at for the meta box.
constexpr int MaxTopBoxes = 16;

constexpr std::uint32_t fourCc(const char (&c)[5])
{
    return (static_cast<std::uint32_t>(c[0]) << 24) | (static_cast<std::uint32_t>(c[1]) << 16) |
           (static_cast<std::uint32_t>(c[2]) << 8) | static_cast<std::uint32_t>(c[3]);
}

constexpr std::array<std::uint32_t, 12> Brands = {
    fourCc("mif1"), fourCc("msf1"), fourCc("mif2"), fourCc("miaf"), fourCc("heic"), fourCc("heix"),
    fourCc("heim"), fourCc("heis"), fourCc("hevc"), fourCc("hevx"), fourCc("avif"), fourCc("avis"),
};

// A box inside a span: its type, where its body begins and where it ends.
struct Box {
    std::uint32_t type = 0;
    std::size_t body = 0;
    std::size_t end = 0;
};

// A 2 x 2 matrix of a quarter turn or a mirror, acting on (x, y) with y downwards.
struct Turn {
    int a = 1, b = 0, c = 0, d = 1;
    friend Turn operator*(const Turn &l, const Turn &r)
    {
        return {l.a * r.a + l.b * r.c, l.a * r.b + l.b * r.d, l.c * r.a + l.d * r.c, l.c * r.b + l.d * r.d};
    }
    friend bool operator==(const Turn &, const Turn &) = default;
};

// The EXIF Orientation of each turn: entry k - 1 is orientation k.
constexpr std::array<Turn, 8> Orientations = {{
    {1, 0, 0, 1},   // 1 upright
    {-1, 0, 0, 1},  // 2 mirrored left to right
    {-1, 0, 0, -1}, // 3 half a turn
    {1, 0, 0, -1},  // 4 mirrored top to bottom
    {0, 1, 1, 0},   // 5 transposed
    {0, -1, 1, 0},  // 6 a quarter turn clockwise
    {0, -1, -1, 0}, // 7 transversed
    {0, 1, -1, 0},  // 8 a quarter turn anticlockwise
}};

class Parser {
public:
    explicit Parser(std::string_view invalidText) : invalidText(invalidText) {}

    [[noreturn]] void invalid() const { throw Error(std::string(invalidText)); }

    // The box that begins at pos and must end by end.
    Box box(Bytes b, std::size_t pos, std::size_t end) const
    {
        if (end > b.size() || pos > end || end - pos < 8)
            invalid();
        std::uint64_t size = bytes::be32(b, pos);
        Box box;
        box.type = bytes::be32(b, pos + 4);
        std::size_t header = 8;
        if (size == 1) {
            if (end - pos < 16)
                invalid();
            size = (std::uint64_t{bytes::be32(b, pos + 8)} << 32) | bytes::be32(b, pos + 12);
            header = 16;
        } else if (size == 0) {
            size = end - pos;
        }
        if (size < header || size > end - pos)
            invalid();
        box.body = pos + header;
        box.end = pos + static_cast<std::size_t>(size);
        return box;
    }

    void need(const Box &box, std::size_t bytes) const
    {
        if (box.end - box.body < bytes)
            invalid();
    }

private:
    std::string_view invalidText;
};

bool knownBrand(std::uint32_t brand)
{
    for (const std::uint32_t known : Brands)
        if (brand == known)
            return true;
    return false;
}

} // namespace

// HEIF file (AVIF, HEIC): boxes of size (4, big-endian; 1: a 64-bit size follows, 0: to the
// end of its parent), type (4) and body. "ftyp" comes first, with a HEIF brand among its
// major and compatible brands; the top-level "meta" box describes the items:
//
// | box                | body, after version (1) and flags (3) where marked *       |
// |--------------------|------------------------------------------------------------|
// | ftyp               | major brand 4, minor version 4, compatible brands 4 each   |
// | meta *             | child boxes                                                |
// | meta/hdlr *        | pre-defined 4, handler type 4: "pict"                      |
// | meta/pitm *        | the primary item's ID: 2 bytes (version 0) or 4            |
// | meta/iinf *        | entry count 2 (version 0) or 4, then "infe" boxes          |
// | meta/iinf/infe *   | item ID 2 (version 2) or 4 (version 3), protection 2, type 4 |
// | meta/iprp/ipco     | the properties, numbered from 1 in their order             |
// | meta/iprp/ipma *   | entry count 4; each: item ID 2 (version 0) or 4, count 1,  |
// |                    | then that many property numbers of 1 byte (flags bit 0      |
// |                    | clear; high bit "essential") or 2 (set; the same)          |
// | ipco/ispe *        | width 4, height 4: the item as coded                       |
// | ipco/clap          | clean aperture: width N/D, height N/D, offsets (4 each)    |
// | ipco/irot          | angle in bits 0-1: quarter turns anticlockwise             |
// | ipco/imir          | bit 0: 0 mirrors top to bottom, 1 left to right            |
//
// The picture is the primary item's: its "ispe" size (or its clean aperture), turned by its
// "irot" and "imir" in the order "ipma" lists them, as a HEIF reader shows it. An EXIF
// block among the items is not looked at: its orientation is the one the transforms
// already apply. Only the meta box is read, in one bounded read.
ProbedPicture probeHeif(ProbeSource &source, std::string_view invalidText)
{
    using namespace bytes;
    const Parser parse(invalidText);

    // The file type box, then the top-level boxes up to the meta box.
    Bytes head = source.read(0, 16);
    if (head.size() < 16 || be32(head, 4) != fourCc("ftyp"))
        parse.invalid();
    const std::uint32_t ftypSize = be32(head, 0);
    if (ftypSize < 16 || ftypSize > MaxFtypBytes || ftypSize % 4 != 0)
        parse.invalid();
    const Bytes ftyp = source.read(0, ftypSize);
    if (ftyp.size() < ftypSize)
        parse.invalid();
    bool branded = knownBrand(be32(ftyp, 8));
    for (std::size_t at = 16; at < ftypSize && !branded; at += 4)
        branded = knownBrand(be32(ftyp, at));
    if (!branded)
        parse.invalid();

    std::uint64_t at = ftypSize;
    Bytes meta;
    for (int top = 0; top < MaxTopBoxes && meta.empty(); ++top) {
        head = source.read(at, 16);
        if (head.size() < 8)
            parse.invalid();
        std::uint64_t size = be32(head, 0);
        if (size == 1) {
            if (head.size() < 16)
                parse.invalid();
            size = (std::uint64_t{be32(head, 8)} << 32) | be32(head, 12);
        }
        if (be32(head, 4) == fourCc("meta")) {
            // A size of 0 reaches to the end of the file: what the bounded read gives.
            const std::size_t wanted = size == 0 ? MaxMetaBytes : static_cast<std::size_t>(std::min<std::uint64_t>(size, MaxMetaBytes + 1));
            if (wanted > MaxMetaBytes && size != 0)
                parse.invalid();
            meta = source.read(at, wanted);
            if (size == 0 ? meta.size() == MaxMetaBytes : meta.size() < wanted)
                parse.invalid();
            break;
        }
        if (size < 8)
            parse.invalid(); // a box of no size before the meta box, or one reaching the end
        at += size;
    }
    if (meta.empty())
        parse.invalid();

    const Box metaBox = parse.box(meta, 0, meta.size());
    parse.need(metaBox, 4);
    std::optional<std::uint32_t> primary;
    bool pictures = false;
    std::optional<Box> iinf;
    std::vector<Box> properties;
    std::vector<Box> ipmas;
    for (std::size_t pos = metaBox.body + 4; pos < metaBox.end;) {
        const Box child = parse.box(meta, pos, metaBox.end);
        pos = child.end;
        switch (child.type) {
        case fourCc("hdlr"):
            parse.need(child, 12);
            pictures = be32(meta, child.body + 8) == fourCc("pict");
            break;
        case fourCc("pitm"):
            parse.need(child, meta[child.body] == 0 ? 6 : 8);
            primary = meta[child.body] == 0 ? be16(meta, child.body + 4) : be32(meta, child.body + 4);
            break;
        case fourCc("iinf"):
            iinf = child;
            break;
        case fourCc("iprp"):
            for (std::size_t inner = child.body; inner < child.end;) {
                const Box part = parse.box(meta, inner, child.end);
                inner = part.end;
                if (part.type == fourCc("ipco")) {
                    for (std::size_t p = part.body; p < part.end;) {
                        properties.push_back(parse.box(meta, p, part.end));
                        p = properties.back().end;
                    }
                } else if (part.type == fourCc("ipma")) {
                    ipmas.push_back(part);
                }
            }
            break;
        default:
            break;
        }
    }
    if (!pictures || !primary || !iinf)
        parse.invalid();

    // The primary item must be one of the items.
    parse.need(*iinf, 6);
    bool listed = false;
    for (std::size_t entry = iinf->body + (meta[iinf->body] == 0 ? 6 : 8); entry < iinf->end && !listed;) {
        const Box infe = parse.box(meta, entry, iinf->end);
        entry = infe.end;
        if (infe.type != fourCc("infe"))
            continue;
        parse.need(infe, 8);
        listed = (meta[infe.body] >= 3 ? be32(meta, infe.body + 4) : be16(meta, infe.body + 4)) == *primary;
    }
    if (!listed)
        parse.invalid();

    // Its properties, in the order of their association.
    std::optional<PictureSize> coded;
    std::optional<PictureSize> aperture;
    Turn turn;
    for (const Box &ipma : ipmas) {
        parse.need(ipma, 8);
        const std::uint8_t version = meta[ipma.body];
        const bool wide = (meta[ipma.body + 3] & 1) != 0;
        const std::uint32_t entries = be32(meta, ipma.body + 4);
        std::size_t pos = ipma.body + 8;
        for (std::uint32_t e = 0; e < entries; ++e) {
            const std::size_t idBytes = version < 1 ? 2 : 4;
            if (ipma.end - pos < idBytes + 1)
                parse.invalid();
            const std::uint32_t id = version < 1 ? be16(meta, pos) : be32(meta, pos);
            const std::size_t count = meta[pos + idBytes];
            pos += idBytes + 1;
            const std::size_t each = wide ? 2 : 1;
            if ((ipma.end - pos) / each < count)
                parse.invalid();
            if (id != *primary) {
                pos += count * each;
                continue;
            }
            for (std::size_t k = 0; k < count; ++k, pos += each) {
                const std::size_t index = wide ? (be16(meta, pos) & 0x7fff) : (meta[pos] & 0x7f);
                if (index == 0)
                    continue;
                if (index > properties.size())
                    parse.invalid();
                const Box &property = properties[index - 1];
                switch (property.type) {
                case fourCc("ispe"):
                    parse.need(property, 12);
                    if (be32(meta, property.body + 4) > INT32_MAX || be32(meta, property.body + 8) > INT32_MAX)
                        parse.invalid();
                    coded = PictureSize{static_cast<std::int32_t>(be32(meta, property.body + 4)),
                                        static_cast<std::int32_t>(be32(meta, property.body + 8))};
                    break;
                case fourCc("clap"): {
                    parse.need(property, 16);
                    const std::uint32_t wn = be32(meta, property.body), wd = be32(meta, property.body + 4);
                    const std::uint32_t hn = be32(meta, property.body + 8), hd = be32(meta, property.body + 12);
                    if (wd == 0 || hd == 0 || wn > INT32_MAX || hn > INT32_MAX)
                        parse.invalid();
                    // Rounded to the nearest pixel, as a HEIF reader crops.
                    aperture = PictureSize{static_cast<std::int32_t>((std::uint64_t{wn} + wd / 2) / wd),
                                           static_cast<std::int32_t>((std::uint64_t{hn} + hd / 2) / hd)};
                    break;
                }
                case fourCc("irot"):
                    parse.need(property, 1);
                    for (int q = 0; q < (meta[property.body] & 3); ++q)
                        turn = Orientations[7] * turn;
                    break;
                case fourCc("imir"):
                    parse.need(property, 1);
                    turn = Orientations[(meta[property.body] & 1) == 0 ? 3 : 1] * turn;
                    break;
                default:
                    break;
                }
            }
        }
    }
    if (!coded)
        parse.invalid();

    ProbedPicture picture;
    picture.stored = *coded;
    if (aperture && aperture->width <= coded->width && aperture->height <= coded->height)
        picture.stored = *aperture;
    for (std::size_t k = 0; k < Orientations.size(); ++k)
        if (Orientations[k] == turn)
            picture.orientation = static_cast<int>(k) + 1;
    return picture;
}

} // namespace pictavo
