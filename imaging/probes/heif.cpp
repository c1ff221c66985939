// The probe of HEIF files (AVIF, HEIC): the primary item's size and turn, the coding the
// brands name and where the Exif and XMP items lie, from the file type box and the meta box,
// walked in named steps by the one box reader (imaging/boxes.h); and what a decode of it
// decodes (a grid's or an overlay's canvas and tiles).

#include "imaging/probes/probes.h"

#include "imaging/boxes.h"
#include "imaging/probes/bytes.h"
#include "platform/Error.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace pictavo {

namespace {

using bytes::be16;
using bytes::be32;

// The meta box of a phone's photo is a few KB; one larger than this is not read.
constexpr std::size_t MaxMetaBytes = 1 << 20;
constexpr std::size_t MaxFtypBytes = 4096;
// Top-level boxes looked at for the meta box.
constexpr int MaxTopBoxes = 16;

constexpr std::array<std::uint32_t, 12> Brands = {
    fourCc("mif1"), fourCc("msf1"), fourCc("mif2"), fourCc("miaf"), fourCc("heic"), fourCc("heix"),
    fourCc("heim"), fourCc("heis"), fourCc("hevc"), fourCc("hevx"), fourCc("avif"), fourCc("avis"),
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

// What the meta box's children say: the handler, the primary item, the item list, and the
// properties with their associations.
struct MetaItems {
    bool pictures = false;
    std::optional<std::uint32_t> primary;
    std::optional<Box> iinf;
    std::optional<Box> iloc;
    std::optional<Box> idat;
    std::optional<Box> iref;
    std::vector<Box> properties; // the children of every ipco, numbered from 1
    std::vector<Box> ipmas;
};

// What the primary item's properties say, applied in the order of their association.
struct ItemProperties {
    std::optional<PictureSize> coded;
    std::optional<PictureSize> aperture;
    Turn turn;
};

bool knownBrand(std::uint32_t brand)
{
    for (const std::uint32_t known : Brands)
        if (brand == known)
            return true;
    return false;
}

constexpr std::array<std::uint32_t, 6> HevcBrands = {
    fourCc("heic"), fourCc("heix"), fourCc("heim"), fourCc("heis"), fourCc("hevc"), fourCc("hevx"),
};

// The coding a brand names; Unknown for the general ones (mif1, msf1, mif2, miaf).
HeifCoding codingOf(std::uint32_t brand)
{
    if (brand == fourCc("avif") || brand == fourCc("avis"))
        return HeifCoding::Avif;
    for (const std::uint32_t hevc : HevcBrands)
        if (brand == hevc)
            return HeifCoding::Hevc;
    return HeifCoding::Unknown;
}

// What the file type box that begins the file says: its major brand, the coding the brands
// name, and where the next box begins.
struct FileType {
    std::uint32_t major = 0;
    std::uint64_t end = 0;
    HeifCoding coding = HeifCoding::Unknown;
};

// The file type box that begins the file, with a HEIF brand.
FileType checkFileType(BoxReader &file)
{
    const Box ftyp = file.box(0, BoxReader::FileEnd);
    const std::uint64_t size = ftyp.end - ftyp.start;
    if (ftyp.type != fourCc("ftyp") || ftyp.body - ftyp.start != 8 || size < 16 || size > MaxFtypBytes ||
        size % 4 != 0)
        file.invalid();
    const Bytes brands = file.body(ftyp, 0, static_cast<std::size_t>(ftyp.bodySize()));
    const std::uint32_t major = be32(brands, 0);
    bool branded = knownBrand(major);
    HeifCoding coding = codingOf(major);
    for (std::size_t at = 8; at < brands.size(); at += 4) {
        branded = branded || knownBrand(be32(brands, at));
        if (coding == HeifCoding::Unknown)
            coding = codingOf(be32(brands, at));
    }
    if (!branded)
        file.invalid();
    return {major, ftyp.end, coding};
}

// The top-level boxes after the file type box: the meta box, read whole, and whether a
// movie box (an image sequence's tracks) is among them.
struct TopBoxes {
    std::vector<std::uint8_t> meta;
    bool movie = false;
};

TopBoxes readTopBoxes(BoxReader &file, std::uint64_t from)
{
    std::optional<Box> meta;
    TopBoxes top;
    int looked = 0;
    file.forEach(from, BoxReader::FileEnd, [&](const Box &box) {
        if (box.type == fourCc("meta") && !meta)
            meta = box;
        top.movie = top.movie || box.type == fourCc("moov");
        return ++looked < MaxTopBoxes;
    });
    if (!meta)
        file.invalid();
    const Bytes bytes = file.whole(*meta, MaxMetaBytes);
    top.meta.assign(bytes.begin(), bytes.end());
    return top;
}

std::uint32_t primaryItem(BoxReader &meta, const Box &pitm)
{
    const bool narrow = meta.fullBox(pitm).version == 0;
    const Bytes id = meta.body(pitm, FullBoxHeaderBytes, narrow ? 2 : 4);
    return narrow ? be16(id, 0) : be32(id, 0);
}

void readProperties(BoxReader &meta, const Box &iprp, MetaItems &items)
{
    meta.forEach(iprp.body, iprp.end, [&](const Box &part) {
        if (part.type == fourCc("ipco")) {
            meta.forEach(part.body, part.end, [&](const Box &property) {
                items.properties.push_back(property);
                return true;
            });
        } else if (part.type == fourCc("ipma")) {
            items.ipmas.push_back(part);
        }
        return true;
    });
}

// The children of the meta box, which begins the bytes of meta's source and ends at end.
MetaItems readMeta(BoxReader &meta, std::uint64_t end)
{
    const Box metaBox = meta.box(0, end);
    meta.fullBox(metaBox);
    MetaItems items;
    meta.forEach(metaBox.body + FullBoxHeaderBytes, metaBox.end, [&](const Box &child) {
        switch (child.type) {
        case fourCc("hdlr"):
            items.pictures = be32(meta.body(child, 8, 4), 0) == fourCc("pict");
            break;
        case fourCc("pitm"):
            items.primary = primaryItem(meta, child);
            break;
        case fourCc("iinf"):
            items.iinf = child;
            break;
        case fourCc("iloc"):
            items.iloc = child;
            break;
        case fourCc("iprp"):
            readProperties(meta, child, items);
            break;
        case fourCc("idat"):
            items.idat = child;
            break;
        case fourCc("iref"):
            items.iref = child;
            break;
        default:
            break;
        }
        return true;
    });
    return items;
}

// The type of the item as an infe box of iinf lists it (0 for an entry of version 0 or 1,
// which has none); none when no infe box lists it. The boxes after it are not looked at.
std::optional<std::uint32_t> itemType(BoxReader &meta, const Box &iinf, std::uint32_t item)
{
    const std::uint8_t version = meta.body(iinf, 0, 6)[0];
    std::optional<std::uint32_t> type;
    meta.forEach(iinf.body + (version == 0 ? 6 : 8), iinf.end, [&](const Box &infe) {
        if (infe.type == fourCc("infe")) {
            const Bytes entry = meta.body(infe, 0, 8);
            const bool wide = entry[0] >= 3;
            if ((wide ? be32(entry, 4) : be16(entry, 4)) == item)
                type = entry[0] < 2 ? 0 : be32(meta.body(infe, wide ? 10 : 8, 4), 0);
        }
        return !type;
    });
    return type;
}

// An item of iinf that holds metadata.
struct MetadataItem {
    std::uint32_t id = 0;
    MetadataBlock::Form form = MetadataBlock::Form::HeifExif;
};

constexpr std::string_view XmpContentType = "application/rdf+xml";

// The Exif items and the mime items of XMP that iinf lists (infe versions 2 and 3: the
// versions that give an item type).
std::vector<MetadataItem> metadataItems(BoxReader &meta, const Box &iinf)
{
    std::vector<MetadataItem> found;
    const std::uint8_t version = meta.body(iinf, 0, 6)[0];
    meta.forEach(iinf.body + (version == 0 ? 6 : 8), iinf.end, [&](const Box &infe) {
        const std::uint8_t entryVersion = infe.type == fourCc("infe") ? meta.body(infe, 0, 1)[0] : 0;
        if (entryVersion < 2)
            return true;
        const std::size_t idBytes = entryVersion >= 3 ? 4 : 2;
        const Bytes entry = meta.body(infe, FullBoxHeaderBytes, idBytes + 6);
        const std::uint32_t id = idBytes == 4 ? be32(entry, 0) : be16(entry, 0);
        const std::uint32_t type = be32(entry, idBytes + 2);
        if (type == fourCc("Exif")) {
            found.push_back({id, MetadataBlock::Form::HeifExif});
        } else if (type == fourCc("mime")) {
            // The item's name, then its content type, each closed by a zero byte.
            const std::uint64_t from = FullBoxHeaderBytes + idBytes + 6;
            const Bytes rest = meta.body(infe, from, static_cast<std::size_t>(infe.bodySize() - from));
            const std::string_view text(reinterpret_cast<const char *>(rest.data()), rest.size());
            const std::size_t nameEnd = text.find('\0');
            if (nameEnd != std::string_view::npos && text.substr(nameEnd + 1).starts_with(XmpContentType))
                found.push_back({id, MetadataBlock::Form::Xmp});
        }
        return found.size() < MaxMetadataBlocks;
    });
    return found;
}

// The fields of an iloc box, read one after another.
struct IlocFields {
    BoxReader &meta;
    const Box &iloc;
    std::uint64_t at;

    // A field of n bytes: 0 (absent, 0), 2, 4 or 8.
    std::uint64_t next(unsigned n)
    {
        if (n == 0)
            return 0;
        const Bytes b = meta.body(iloc, at, n);
        at += n;
        if (n == 2)
            return be16(b, 0);
        return n == 4 ? be32(b, 0) : (std::uint64_t{be32(b, 0)} << 32) | be32(b, 4);
    }
};

// Where the items lie in the file, from iloc, in its order. Only an item of one extent
// stored in the file itself (construction method 0, data reference 0) is placed.
std::vector<MetadataBlock> placeItems(BoxReader &meta, const Box &iloc, const std::vector<MetadataItem> &items)
{
    std::vector<MetadataBlock> placed;
    const std::uint8_t version = meta.fullBox(iloc).version;
    const Bytes sizes = meta.body(iloc, FullBoxHeaderBytes, 2);
    const unsigned offsetSize = sizes[0] >> 4, lengthSize = sizes[0] & 15, baseSize = sizes[1] >> 4;
    const unsigned indexSize = version >= 1 ? sizes[1] & 15 : 0;
    for (const unsigned size : {offsetSize, lengthSize, baseSize, indexSize})
        if (version > 2 || (size != 0 && size != 4 && size != 8))
            return placed;
    IlocFields f{meta, iloc, FullBoxHeaderBytes + 2};
    const std::uint64_t count = f.next(version < 2 ? 2 : 4);
    for (std::uint64_t k = 0; k < count && placed.size() < items.size(); ++k) {
        const std::uint64_t id = f.next(version < 2 ? 2 : 4);
        const std::uint64_t method = version >= 1 ? f.next(2) & 15 : 0;
        const std::uint64_t reference = f.next(2);
        const std::uint64_t base = f.next(baseSize);
        const std::uint64_t extents = f.next(2);
        std::uint64_t offset = 0, length = 0;
        for (std::uint64_t e = 0; e < extents; ++e) {
            f.next(indexSize);
            offset = f.next(offsetSize);
            length = f.next(lengthSize);
        }
        for (const MetadataItem &item : items)
            if (item.id == id && extents == 1 && method == 0 && reference == 0 && length > 0 &&
                base <= UINT64_MAX - offset)
                placed.push_back({item.form, base + offset, length});
    }
    return placed;
}

// The metadata items and where they lie; none where iinf or iloc cannot be read for them,
// which leaves the picture as it is.
std::vector<MetadataBlock> metadataBlocks(BoxReader &meta, const MetaItems &items)
{
    if (!items.iloc)
        return {};
    try {
        const std::vector<MetadataItem> wanted = metadataItems(meta, *items.iinf);
        return wanted.empty() ? std::vector<MetadataBlock>() : placeItems(meta, *items.iloc, wanted);
    } catch (const Error &) {
        return {};
    }
}

// Appends to numbers the property numbers ipma associates with the item, in its order (0
// for none).
void associatedProperties(BoxReader &meta, const Box &ipma, std::uint32_t item, std::vector<std::size_t> &numbers)
{
    const Bytes head = meta.body(ipma, 0, 8);
    const std::size_t idBytes = head[0] < 1 ? 2 : 4;
    const std::size_t each = (head[3] & 1) != 0 ? 2 : 1;
    const std::uint32_t entries = be32(head, 4);
    std::uint64_t at = 8;
    for (std::uint32_t e = 0; e < entries; ++e) {
        const Bytes entry = meta.body(ipma, at, idBytes + 1);
        const std::uint32_t id = idBytes == 2 ? be16(entry, 0) : be32(entry, 0);
        const std::size_t count = entry[idBytes];
        at += idBytes + 1;
        const Bytes listed = meta.body(ipma, at, count * each);
        at += count * each;
        if (id != item)
            continue;
        for (std::size_t k = 0; k < count; ++k)
            numbers.push_back(each == 2 ? (be16(listed, 2 * k) & 0x7fff) : (listed[k] & 0x7f));
    }
}

std::int32_t sizeField(BoxReader &meta, std::uint32_t value)
{
    if (value > INT32_MAX)
        meta.invalid();
    return static_cast<std::int32_t>(value);
}

void applyProperty(BoxReader &meta, const Box &property, ItemProperties &item)
{
    switch (property.type) {
    case fourCc("ispe"): {
        const Bytes b = meta.body(property, FullBoxHeaderBytes, 8);
        const std::uint32_t width = be32(b, 0), height = be32(b, 4);
        // The first, as a HEIF reader takes it; a second one is not looked at.
        if (!item.coded)
            item.coded = PictureSize{sizeField(meta, width), sizeField(meta, height)};
        break;
    }
    case fourCc("clap"): {
        const Bytes b = meta.body(property, 0, 16);
        const std::uint32_t wn = be32(b, 0), wd = be32(b, 4), hn = be32(b, 8), hd = be32(b, 12);
        if (wd == 0 || hd == 0 || wn > INT32_MAX || hn > INT32_MAX)
            meta.invalid();
        // Rounded to the nearest pixel, as a HEIF reader crops.
        item.aperture = PictureSize{static_cast<std::int32_t>((std::uint64_t{wn} + wd / 2) / wd),
                                    static_cast<std::int32_t>((std::uint64_t{hn} + hd / 2) / hd)};
        break;
    }
    case fourCc("irot"):
        for (int q = 0; q < (meta.body(property, 0, 1)[0] & 3); ++q)
            item.turn = Orientations[7] * item.turn;
        break;
    case fourCc("imir"):
        item.turn = Orientations[(meta.body(property, 0, 1)[0] & 1) == 0 ? 3 : 1] * item.turn;
        break;
    default:
        break;
    }
}

// The item's properties, in the order the ipma boxes associate them.
ItemProperties itemProperties(BoxReader &meta, const MetaItems &items, std::uint32_t itemId)
{
    std::vector<std::size_t> numbers;
    for (const Box &ipma : items.ipmas)
        associatedProperties(meta, ipma, itemId, numbers);
    ItemProperties item;
    for (const std::size_t number : numbers) {
        if (number == 0)
            continue;
        if (number > items.properties.size())
            meta.invalid();
        applyProperty(meta, items.properties[number - 1], item);
    }
    return item;
}

// ---- derived items: a grid of tiles, an overlay of images ----

// A big-endian unsigned field of up to 8 bytes (iloc's offsets and lengths of 0, 4 or 8,
// item IDs of 2 or 4).
std::uint64_t sizedField(BoxReader &meta, const Box &box, std::uint64_t at, unsigned bytes)
{
    if (bytes > 8)
        meta.invalid();
    const Bytes b = meta.body(box, at, bytes);
    std::uint64_t value = 0;
    for (const std::uint8_t byte : b)
        value = (value << 8) | byte;
    return value;
}

// Where an item's data begins, from its first extent in iloc: in the file (construction
// method 0) or in the idat box (method 1), and how many bytes it has there.
struct ItemData {
    bool inIdat = false;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

// The iloc box, after version and flags:
//
// | size                  | meaning                                                   |
// |-----------------------|-----------------------------------------------------------|
// | 1                     | offset size (high 4 bits), length size (low 4 bits)       |
// | 1                     | base offset size (high), index size (low; versions 1, 2)  |
// | 2 (v0, v1) or 4 (v2)  | item count; each item:                                    |
// | 2 (v0, v1) or 4 (v2)  |   item ID                                                 |
// | 2 (v1, v2)            |   construction method in the low 4 bits                   |
// | 2                     |   data reference index                                    |
// | base offset size      |   base offset                                             |
// | 2                     |   extent count; each: index (index size), offset, length  |
std::optional<ItemData> itemData(BoxReader &meta, const Box &iloc, std::uint32_t item)
{
    const std::uint8_t version = meta.fullBox(iloc).version;
    if (version > 2)
        meta.invalid();
    const Bytes sizes = meta.body(iloc, 4, 2);
    const unsigned offsetSize = sizes[0] >> 4, lengthSize = sizes[0] & 15, baseSize = sizes[1] >> 4;
    const unsigned indexSize = version >= 1 ? sizes[1] & 15 : 0;
    const unsigned idBytes = version < 2 ? 2 : 4;
    std::uint64_t at = 6;
    const std::uint64_t count = sizedField(meta, iloc, at, idBytes);
    at += idBytes;
    for (std::uint64_t e = 0; e < count; ++e) {
        const std::uint64_t id = sizedField(meta, iloc, at, idBytes);
        at += idBytes;
        ItemData data;
        if (version >= 1) {
            data.inIdat = (be16(meta.body(iloc, at, 2), 0) & 15) == 1;
            at += 2;
        }
        at += 2;
        const std::uint64_t base = sizedField(meta, iloc, at, baseSize);
        at += baseSize;
        const std::uint16_t extents = be16(meta.body(iloc, at, 2), 0);
        at += 2;
        for (std::uint16_t x = 0; x < extents; ++x) {
            at += indexSize;
            const std::uint64_t offset = sizedField(meta, iloc, at, offsetSize);
            const std::uint64_t length = sizedField(meta, iloc, at + offsetSize, lengthSize);
            at += offsetSize + lengthSize;
            if (x == 0) {
                data.offset = base + offset;
                data.length = length;
            }
        }
        if (id == item)
            return extents > 0 ? std::optional(data) : std::nullopt;
    }
    return std::nullopt;
}

// The first bytes of the item's data, n of them, from the idat box or the file.
std::vector<std::uint8_t> itemBytes(BoxReader &meta, ProbeSource &file, const MetaItems &items, std::uint32_t item,
                                    std::size_t n)
{
    const std::optional<ItemData> data = items.iloc ? itemData(meta, *items.iloc, item) : std::nullopt;
    if (!data || (data->length != 0 && data->length < n))
        meta.invalid();
    Bytes got;
    if (data->inIdat) {
        if (!items.idat)
            meta.invalid();
        got = meta.body(*items.idat, data->offset, n);
    } else {
        got = file.read(data->offset, n);
        if (got.size() < n)
            meta.invalid();
    }
    return {got.begin(), got.end()};
}

// The output size a grid's or an overlay's data gives:
//
// | item  | data                                                                      |
// |-------|---------------------------------------------------------------------------|
// | grid  | version 1, flags 1, rows - 1 (1), columns - 1 (1), output width, height   |
// | iovl  | version 1, flags 1, canvas fill value 8, output width, height, offsets    |
//
// The width and height are of 2 bytes each, or of 4 where flags bit 0 is set.
PictureSize derivedCanvas(BoxReader &meta, ProbeSource &file, const MetaItems &items, std::uint32_t item,
                          std::uint32_t type)
{
    const std::size_t sizeAt = type == fourCc("grid") ? 4 : 10;
    const std::vector<std::uint8_t> head = itemBytes(meta, file, items, item, sizeAt);
    const bool wide = (head[1] & 1) != 0;
    const std::vector<std::uint8_t> size = itemBytes(meta, file, items, item, sizeAt + (wide ? 8 : 4));
    if (wide)
        return {sizeField(meta, be32(size, sizeAt)), sizeField(meta, be32(size, sizeAt + 4))};
    return {be16(size, sizeAt), be16(size, sizeAt + 2)};
}

// The items the derived item is made from, in order, a tile placed twice listed twice: its
// "dimg" references in iref (IDs of 2 bytes for version 0, else 4).
std::vector<std::uint32_t> derivedFrom(BoxReader &meta, const MetaItems &items, std::uint32_t item)
{
    std::vector<std::uint32_t> from;
    if (!items.iref)
        return from;
    const unsigned idBytes = meta.fullBox(*items.iref).version == 0 ? 2 : 4;
    const auto id = [&](const Box &box, std::uint64_t at) {
        return static_cast<std::uint32_t>(sizedField(meta, box, at, idBytes));
    };
    meta.forEach(items.iref->body + FullBoxHeaderBytes, items.iref->end, [&](const Box &reference) {
        if (reference.type != fourCc("dimg") || id(reference, 0) != item)
            return true;
        const std::uint16_t count = be16(meta.body(reference, idBytes, 2), 0);
        for (std::uint16_t k = 0; k < count; ++k)
            from.push_back(id(reference, idBytes + 2 + std::uint64_t{k} * idBytes));
        return true;
    });
    return from;
}

// The picture as stored (its clean aperture where that fits in it) and its turn.
ProbedPicture pictureOf(const ItemProperties &item)
{
    ProbedPicture picture;
    picture.stored = *item.coded;
    if (item.aperture && item.aperture->width <= item.coded->width && item.aperture->height <= item.coded->height)
        picture.stored = *item.aperture;
    for (std::size_t k = 0; k < Orientations.size(); ++k)
        if (Orientations[k] == item.turn)
            picture.orientation = static_cast<int>(k) + 1;
    return picture;
}

// What the file says of its primary item: its properties (coded: the canvas of a derived
// item), the pixels of the coded images decoded for it, and whether the file holds an
// image sequence.
struct Primary {
    ItemProperties properties;
    std::int64_t codedPixels = 0;
    bool derived = false;
    bool sequence = false;
    HeifCoding coding = HeifCoding::Unknown;
    std::vector<MetadataBlock> metadata;
};

std::int64_t pixelsOf(PictureSize size)
{
    return std::int64_t{size.width} * size.height;
}

Primary readPrimary(ProbeSource &source, std::string_view invalidText)
{
    BoxReader file(source, invalidText);
    const FileType fileType = checkFileType(file);
    const TopBoxes top = readTopBoxes(file, fileType.end);
    PictureBytes held(top.meta);
    BoxReader meta(held, invalidText);
    const MetaItems items = readMeta(meta, top.meta.size());
    const std::optional<std::uint32_t> type = items.pictures && items.primary && items.iinf
                                                  ? itemType(meta, *items.iinf, *items.primary)
                                                  : std::nullopt;
    if (!type)
        meta.invalid();
    Primary primary{itemProperties(meta, items, *items.primary), 0, *type == fourCc("grid") || *type == fourCc("iovl"),
                    fileType.major == fourCc("avis") || top.movie, fileType.coding,
                    metadataBlocks(meta, items)};
    ItemProperties &item = primary.properties;
    if (primary.derived) {
        // Its canvas is what is decoded, whatever its ispe says, and each of its images is
        // decoded too: a tile placed many times counts as often (the sum saturates).
        item.coded = derivedCanvas(meta, source, items, *items.primary, *type);
        for (const std::uint32_t from : derivedFrom(meta, items, *items.primary))
            if (const std::optional<PictureSize> coded = itemProperties(meta, items, from).coded)
                primary.codedPixels = std::min(primary.codedPixels + pixelsOf(*coded), INT64_MAX / 2);
    } else if (item.coded) {
        primary.codedPixels = pixelsOf(*item.coded);
    }
    if (!item.coded)
        meta.invalid();
    return primary;
}

} // namespace

// HEIF file (AVIF, HEIC): ISO base media boxes (imaging/boxes.h). "ftyp" comes first, with a
// HEIF brand among its major and compatible brands; the top-level "meta" box describes the
// items:
//
// | box                | body, after version (1) and flags (3) where marked *       |
// |--------------------|------------------------------------------------------------|
// | ftyp               | major brand 4, minor version 4, compatible brands 4 each   |
// | meta *             | child boxes                                                |
// | meta/hdlr *        | pre-defined 4, handler type 4: "pict"                      |
// | meta/pitm *        | the primary item's ID: 2 bytes (version 0) or 4            |
// | meta/iinf *        | entry count 2 (version 0) or 4, then "infe" boxes          |
// | meta/iinf/infe *   | item ID 2 (version 2) or 4 (version 3), protection 2, type 4 |
// |                    | ("Exif", "mime", ...), name; a mime item: its content type |
// | meta/iloc *        | offset, length sizes 4 bits each; base offset size 4 bits,  |
// |                    | index size 4 bits (versions 1, 2); item count 2 (versions  |
// |                    | 0, 1) or 4; each: item ID 2 or 4, construction method 2    |
// |                    | (versions 1, 2), data reference 2, base offset, extent     |
// |                    | count 2, each extent: index, offset, length                |
// | meta/iprp/ipco     | the properties, numbered from 1 in their order             |
// | meta/iprp/ipma *   | entry count 4; each: item ID 2 (version 0) or 4, count 1,  |
// |                    | then that many property numbers of 1 byte (flags bit 0      |
// |                    | clear; high bit "essential") or 2 (set; the same)          |
// | ipco/ispe *        | width 4, height 4: the item as coded                       |
// | ipco/clap          | clean aperture: width N/D, height N/D, offsets (4 each)    |
// | ipco/irot          | angle in bits 0-1: quarter turns anticlockwise             |
// | ipco/imir          | bit 0: 0 mirrors top to bottom, 1 left to right            |
// | meta/iloc *        | where each item's data lies (see itemData)                 |
// | meta/idat          | item data stored in the meta box                           |
// | meta/iref *        | references; "dimg": from item ID, count 2, to item IDs      |
//                        (IDs of 2 bytes, version 0, or 4)
//
// The picture is the primary item's: its "ispe" size (or its clean aperture), turned by its
// "irot" and "imir" in the order "ipma" lists them, as a HEIF reader shows it. A grid or an
// overlay is its canvas, the output size its item data gives, whatever its "ispe" says:
// that is the picture a HEIF reader decodes. The brands tell the coding. An EXIF block among
// the items is not read: its orientation is the one the transforms already apply; where it
// lies (and an XMP item) is recorded from "iinf" and "iloc", for a reader of their metadata. Past the file type box only the top-level boxes' headers are read, then
// the meta box whole in one bounded read, which is walked in memory, and the first bytes
// of a derived item's data where iloc places it in the file.
ProbedPicture probeHeif(ProbeSource &source, std::string_view invalidText)
{
    Primary primary = readPrimary(source, invalidText);
    ProbedPicture picture = pictureOf(primary.properties);
    picture.coding = primary.coding;
    picture.metadata = std::move(primary.metadata);
    return picture;
}

HeifDecoding probeHeifDecoding(ProbeSource &source, std::string_view invalidText)
{
    const Primary primary = readPrimary(source, invalidText);
    return {*primary.properties.coded, pictureOf(primary.properties).upright(), primary.codedPixels, primary.derived,
            primary.sequence};
}

} // namespace pictavo
