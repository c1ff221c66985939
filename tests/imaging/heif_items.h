#pragma once

// HEIF files written box by box around one HEVC picture that libheif encoded: the picture
// as the primary item with the properties a test lists, in its order, or as the tile of a
// grid or an overlay whose item data gives the canvas. For headers that disagree with the
// data they describe.

#include "support/kind_fixtures.h"

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace pictavo::test {

inline void appendBe(KindBytes &b, std::uint64_t value, int bytes)
{
    for (int k = bytes - 1; k >= 0; --k)
        b.push_back(static_cast<std::uint8_t>(value >> (8 * k)));
}

inline KindBytes isoBox(std::string_view type, const KindBytes &body)
{
    KindBytes b;
    appendBe(b, body.size() + 8, 4);
    b.insert(b.end(), type.begin(), type.end());
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

inline KindBytes isoFullBox(std::string_view type, std::uint8_t version, std::uint32_t flags, const KindBytes &body)
{
    KindBytes b{version};
    appendBe(b, flags, 3);
    b.insert(b.end(), body.begin(), body.end());
    return isoBox(type, b);
}

inline KindBytes joined(std::initializer_list<KindBytes> parts)
{
    KindBytes b;
    for (const KindBytes &p : parts)
        b.insert(b.end(), p.begin(), p.end());
    return b;
}

inline KindBytes ispeBox(std::uint32_t width, std::uint32_t height)
{
    KindBytes body;
    appendBe(body, width, 4);
    appendBe(body, height, 4);
    return isoFullBox("ispe", 0, 0, body);
}

inline KindBytes irotBox(int quarterTurns)
{
    return isoBox("irot", {static_cast<std::uint8_t>(quarterTurns & 3)});
}

// A clean aperture of width x height about the centre.
inline KindBytes clapBox(std::uint32_t width, std::uint32_t height)
{
    KindBytes body;
    for (const std::uint32_t v : {width, 1u, height, 1u, 0u, 1u, 0u, 1u})
        appendBe(body, v, 4);
    return isoBox("clap", body);
}

// One HEVC picture of a file libheif wrote: its configuration box and its coded data.
struct HevcPicture {
    KindBytes hvcC;
    KindBytes data;
};

inline std::uint32_t be32At(const KindBytes &b, std::size_t at)
{
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

// The first box of the type inside [from, to), searched depth first through the boxes that
// hold boxes; its start, or to.
inline std::size_t findBox(const KindBytes &b, std::string_view type, std::size_t from, std::size_t to)
{
    for (std::size_t at = from; at + 8 <= to && be32At(b, at) >= 8; at += be32At(b, at)) {
        const std::string_view t(reinterpret_cast<const char *>(&b[at + 4]), 4);
        if (t == type)
            return at;
        const std::size_t end = at + be32At(b, at);
        const std::size_t inner = t == "meta" ? at + 12 : at + 8;
        if (t == "meta" || t == "iprp" || t == "ipco") {
            const std::size_t found = findBox(b, type, inner, end);
            if (found != end)
                return found;
        }
    }
    return to;
}

// The picture of a HEIC libheif wrote without alpha or metadata: its one mdat holds it.
inline HevcPicture hevcPictureOf(const KindBytes &heic)
{
    const std::size_t hvcC = findBox(heic, "hvcC", 0, heic.size());
    const std::size_t mdat = findBox(heic, "mdat", 0, heic.size());
    if (hvcC == heic.size() || mdat == heic.size())
        throw std::runtime_error("fixture: no hvcC or mdat");
    return {KindBytes(heic.begin() + hvcC, heic.begin() + hvcC + be32At(heic, hvcC)),
            KindBytes(heic.begin() + mdat + 8, heic.begin() + mdat + be32At(heic, mdat))};
}

// A grid ("grid") or an overlay ("iovl") as the primary item, over the picture as its
// tile, placed tiles times.
struct DerivedItem {
    std::string_view type = "grid";
    KindBytes data;                   // its item data, kept in idat
    std::vector<KindBytes> properties;
    int tiles = 1;
};

// Grid item data: rows x columns of tiles on a canvas of width x height, the sizes of 4
// bytes each where wide, else 2.
inline KindBytes gridData(int rows, int columns, std::uint32_t width, std::uint32_t height, bool wide = false)
{
    KindBytes b{0, static_cast<std::uint8_t>(wide ? 1 : 0), static_cast<std::uint8_t>(rows - 1),
                static_cast<std::uint8_t>(columns - 1)};
    appendBe(b, width, wide ? 4 : 2);
    appendBe(b, height, wide ? 4 : 2);
    return b;
}

// Overlay item data: a canvas of width x height, each of tiles images placed at its top left.
inline KindBytes overlayData(std::uint32_t width, std::uint32_t height, int tiles)
{
    KindBytes b{0, 0};
    appendBe(b, 0xffffffffffffffffu, 8);
    appendBe(b, width, 2);
    appendBe(b, height, 2);
    for (int k = 0; k < tiles; ++k)
        appendBe(b, 0, 4);
    return b;
}

// The file: the picture with its properties (after its hvcC) as item 1, or as item 2, the
// tile of derived, item 1. brand is the file's major brand.
inline KindBytes heifFileOf(const HevcPicture &picture, const std::vector<KindBytes> &pictureProperties,
                            const DerivedItem *derived = nullptr, std::string_view brand = "heic",
                            const KindBytes &afterMeta = {})
{
    const std::uint32_t pictureItem = derived ? 2 : 1;
    KindBytes ipco = picture.hvcC;
    for (const KindBytes &p : pictureProperties)
        ipco.insert(ipco.end(), p.begin(), p.end());
    KindBytes ipma;
    appendBe(ipma, derived ? 2 : 1, 4);
    appendBe(ipma, pictureItem, 2);
    ipma.push_back(static_cast<std::uint8_t>(1 + pictureProperties.size()));
    for (std::size_t k = 0; k <= pictureProperties.size(); ++k)
        ipma.push_back(static_cast<std::uint8_t>((k + 1) | (k == 0 ? 0x80 : 0)));
    if (derived) {
        appendBe(ipma, 1, 2);
        ipma.push_back(static_cast<std::uint8_t>(derived->properties.size()));
        for (std::size_t k = 0; k < derived->properties.size(); ++k) {
            ipma.push_back(static_cast<std::uint8_t>(pictureProperties.size() + 2 + k));
            ipco.insert(ipco.end(), derived->properties[k].begin(), derived->properties[k].end());
        }
    }
    const KindBytes ftyp = isoBox("ftyp", joined({KindBytes(brand.begin(), brand.end()), {0, 0, 0, 0},
                                                  {'m', 'i', 'f', '1'}, KindBytes(brand.begin(), brand.end())}));
    const auto infe = [](std::uint32_t item, std::string_view type) {
        KindBytes body;
        appendBe(body, item, 2);
        appendBe(body, 0, 2);
        body.insert(body.end(), type.begin(), type.end());
        body.push_back(0);
        return isoFullBox("infe", 2, 0, body);
    };
    const auto metaWith = [&](std::uint64_t dataAt) {
        KindBytes iloc{0x44, 0x00};
        appendBe(iloc, derived ? 2 : 1, 2);
        appendBe(iloc, pictureItem, 2);
        appendBe(iloc, 0, 2);   // in the file
        appendBe(iloc, 0, 2);
        appendBe(iloc, 1, 2);
        appendBe(iloc, dataAt, 4);
        appendBe(iloc, picture.data.size(), 4);
        KindBytes iinf;
        appendBe(iinf, derived ? 2 : 1, 2);
        iinf = joined({iinf, infe(pictureItem, "hvc1")});
        KindBytes extra;
        if (derived) {
            appendBe(iloc, 1, 2);
            appendBe(iloc, 1, 2);   // in idat
            appendBe(iloc, 0, 2);
            appendBe(iloc, 1, 2);
            appendBe(iloc, 0, 4);
            appendBe(iloc, derived->data.size(), 4);
            iinf = joined({iinf, infe(1, derived->type)});
            KindBytes dimg;
            appendBe(dimg, 1, 2);
            appendBe(dimg, static_cast<std::uint64_t>(derived->tiles), 2);
            for (int k = 0; k < derived->tiles; ++k)
                appendBe(dimg, 2, 2);
            extra = joined({isoFullBox("iref", 0, 0, isoBox("dimg", dimg)), isoBox("idat", derived->data)});
        }
        const KindBytes hdlr = isoFullBox("hdlr", 0, 0, {0, 0, 0, 0, 'p', 'i', 'c', 't', 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                         0, 0, 0, 0});
        return isoFullBox("meta", 0, 0,
                          joined({hdlr, isoFullBox("pitm", 0, 0, {0, 1}), isoFullBox("iloc", 1, 0, iloc),
                                  isoFullBox("iinf", 0, 0, KindBytes(iinf.begin(), iinf.end())), extra,
                                  isoBox("iprp", joined({isoBox("ipco", ipco), isoFullBox("ipma", 0, 0, ipma)}))}));
    };
    const std::size_t metaSize = metaWith(0).size();
    const std::uint64_t dataAt = ftyp.size() + metaSize + afterMeta.size() + 8;
    return joined({ftyp, metaWith(dataAt), afterMeta, isoBox("mdat", picture.data)});
}

} // namespace pictavo::test
