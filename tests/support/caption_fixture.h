#pragma once

// Metadata blocks that carry captions, built byte by byte for tests: a TIFF block with
// ImageDescription, Make, Model and UserComment, an XMP packet around a dc:description,
// IPTC datasets in Photoshop's image resources, and the JPEG segments that hold them.

#include "support/jpeg_fixture.h"
#include "support/picture_bytes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pictavo::test {

struct ExifTextFixture {
    bool bigEndian = false;
    std::optional<std::string> description{}; // ImageDescription's text; a zero byte is added
    std::optional<std::string> make{};
    std::optional<std::string> model{};
    std::optional<ByteVector> userComment{};   // UserComment's value: its 8-byte code, then the text
};

inline void putOrdered(ByteVector &out, std::uint64_t value, int size, bool bigEndian)
{
    if (bigEndian)
        putBe(out, value, size);
    else
        putLe(out, value, size);
}

// A bare TIFF block: IFD0 with the texts asked for (and an Exif IFD pointer when there is a
// UserComment), the Exif IFD, then every value after them.
inline ByteVector exifTextBlock(const ExifTextFixture &f)
{
    struct Entry {
        std::uint16_t tag;
        std::uint16_t type;
        ByteVector value;
    };
    const auto ascii = [](const std::string &text) {
        ByteVector v(text.begin(), text.end());
        v.push_back(0);
        return v;
    };
    std::vector<Entry> ifd0;
    if (f.description)
        ifd0.push_back({0x010e, 2, ascii(*f.description)});
    if (f.make)
        ifd0.push_back({0x010f, 2, ascii(*f.make)});
    if (f.model)
        ifd0.push_back({0x0110, 2, ascii(*f.model)});
    const bool exifIfd = f.userComment.has_value();
    const std::size_t ifd0Size = 2 + 12 * (ifd0.size() + exifIfd) + 4;
    const std::size_t exifAt = 8 + ifd0Size;
    const std::size_t exifSize = exifIfd ? 2 + 12 + 4 : 0;
    std::size_t valuesAt = exifAt + exifSize;

    ByteVector out = {static_cast<std::uint8_t>(f.bigEndian ? 'M' : 'I'), static_cast<std::uint8_t>(f.bigEndian ? 'M' : 'I')};
    putOrdered(out, 42, 2, f.bigEndian);
    putOrdered(out, 8, 4, f.bigEndian);
    ByteVector values;
    const auto putEntries = [&](const std::vector<Entry> &entries, bool pointer) {
        putOrdered(out, entries.size() + pointer, 2, f.bigEndian);
        for (const Entry &e : entries) {
            putOrdered(out, e.tag, 2, f.bigEndian);
            putOrdered(out, e.type, 2, f.bigEndian);
            putOrdered(out, e.value.size(), 4, f.bigEndian);
            if (e.value.size() <= 4) {
                ByteVector field = e.value;
                field.resize(4, 0);
                out.insert(out.end(), field.begin(), field.end());
            } else {
                putOrdered(out, valuesAt + values.size(), 4, f.bigEndian);
                values.insert(values.end(), e.value.begin(), e.value.end());
            }
        }
        if (pointer) {
            putOrdered(out, 0x8769, 2, f.bigEndian);
            putOrdered(out, 4, 2, f.bigEndian);
            putOrdered(out, 1, 4, f.bigEndian);
            putOrdered(out, exifAt, 4, f.bigEndian);
        }
        putOrdered(out, 0, 4, f.bigEndian);
    };
    putEntries(ifd0, exifIfd);
    if (exifIfd)
        putEntries({{0x9286, 7, *f.userComment}}, false);
    out.insert(out.end(), values.begin(), values.end());
    return out;
}

// A UserComment's value: the code's name padded to 8 bytes, then the text.
inline ByteVector userComment(std::string_view code, const ByteVector &text)
{
    ByteVector out(code.begin(), code.end());
    out.resize(8, 0);
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

// Text (ASCII or Latin-1 code points, as bytes) in UTF-16 of one byte order.
inline ByteVector utf16Of(std::u16string_view text, bool bigEndian)
{
    ByteVector out;
    for (const char16_t c : text)
        putOrdered(out, c, 2, bigEndian);
    return out;
}

// An XMP packet whose rdf:Description holds inner (elements) or has attributes.
inline std::string xmpPacket(std::string_view inner, std::string_view attributes = "")
{
    return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
           "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"" +
           std::string(attributes.empty() ? "" : " ") + std::string(attributes) + ">" + std::string(inner) +
           "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
}

// The dc:description element of texts by language, in their order.
inline std::string xmpAlt(const std::vector<std::pair<std::string, std::string>> &byLanguage)
{
    std::string out = "<dc:description><rdf:Alt>";
    for (const auto &[language, text] : byLanguage)
        out += "<rdf:li xml:lang=\"" + language + "\">" + text + "</rdf:li>";
    return out + "</rdf:Alt></dc:description>";
}

// One IPTC-IIM dataset.
inline ByteVector iptcDataset(int record, int dataset, std::string_view data)
{
    ByteVector out = {0x1c, static_cast<std::uint8_t>(record), static_cast<std::uint8_t>(dataset)};
    putBe(out, data.size(), 2);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// Photoshop image resources ("Photoshop 3.0\0"): a resource of another id, then the IPTC
// resource holding datasets.
inline ByteVector photoshopResources(const std::vector<ByteVector> &datasets)
{
    ByteVector out = {'P', 'h', 'o', 't', 'o', 's', 'h', 'o', 'p', ' ', '3', '.', '0', 0};
    const auto resource = [&](std::uint16_t id, const ByteVector &data) {
        out.insert(out.end(), {'8', 'B', 'I', 'M'});
        putBe(out, id, 2);
        out.insert(out.end(), {0, 0}); // an empty name, padded
        putBe(out, data.size(), 4);
        out.insert(out.end(), data.begin(), data.end());
        if (data.size() % 2 != 0)
            out.push_back(0);
    };
    resource(0x03ed, ByteVector(3, 7)); // resolution info stands for the others
    ByteVector iptc;
    for (const ByteVector &d : datasets)
        iptc.insert(iptc.end(), d.begin(), d.end());
    resource(0x0404, iptc);
    return out;
}

// A JPEG segment: FF, the marker, its length, the payload.
inline ByteVector jpegSegment(std::uint8_t marker, const ByteVector &payload)
{
    ByteVector out = {0xff, marker};
    putBe(out, payload.size() + 2, 2);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

inline ByteVector exifSegment(const ByteVector &tiff)
{
    ByteVector payload = {'E', 'x', 'i', 'f', 0, 0};
    payload.insert(payload.end(), tiff.begin(), tiff.end());
    return jpegSegment(0xe1, payload);
}

inline ByteVector xmpSegment(std::string_view packet)
{
    const std::string_view name("http://ns.adobe.com/xap/1.0/\0", 29);
    ByteVector payload(name.begin(), name.end());
    payload.insert(payload.end(), packet.begin(), packet.end());
    return jpegSegment(0xe1, payload);
}

inline ByteVector iptcSegment(const ByteVector &resources)
{
    return jpegSegment(0xed, resources);
}

// A small JPEG picture with the segments after its start marker.
inline ByteVector jpegWith(const std::vector<ByteVector> &segments)
{
    ByteVector jpeg = makeJpeg(JpegFixture{});
    for (auto it = segments.rbegin(); it != segments.rend(); ++it)
        jpeg.insert(jpeg.begin() + 2, it->begin(), it->end());
    return jpeg;
}

// A JPEG picture whose XMP gives it the caption.
inline ByteVector captionedJpeg(std::string_view caption)
{
    return jpegWith({xmpSegment(xmpPacket(xmpAlt({{"x-default", std::string(caption)}})))});
}

} // namespace pictavo::test
