// The one EXIF reader: the Orientation and GPSInfo entries of IFD0 and the time the picture
// was taken (IFD0 and the Exif IFD), from a payload read a range at a time (ExifBytes), or
// from a whole payload in memory through the same source adapter as the probes'; the texts
// of an EXIF time; and the words a block holds for a caption (ImageDescription, Make and
// Model of IFD0, the Exif IFD's UserComment).

#include "imaging/jpeg.h"

#include "imaging/captions.h"
#include "imaging/probes/bytes.h"
#include "imaging/probes/source_exif.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace pictavo {

namespace {

constexpr std::size_t ExifPrefixSize = 6; // "Exif\0\0"
constexpr std::size_t TiffHeaderSize = 8;
constexpr std::size_t EntrySize = 12;
// Entries are read this many at a time: IFD0 of a camera's block holds about a dozen.
constexpr std::size_t EntriesPerRead = 32;
constexpr std::uint16_t TiffMagic = 42;
constexpr std::uint16_t OrientationTag = 0x0112;
constexpr std::uint16_t GpsInfoTag = 0x8825;
constexpr std::uint16_t DateTimeTag = 0x0132;
constexpr std::uint16_t ExifIfdTag = 0x8769;
constexpr std::uint16_t DateTimeOriginalTag = 0x9003;
constexpr std::uint16_t OffsetTimeOriginalTag = 0x9011;
constexpr std::uint16_t SubSecTimeOriginalTag = 0x9291;
constexpr std::uint16_t ImageDescriptionTag = 0x010e;
constexpr std::uint16_t MakeTag = 0x010f;
constexpr std::uint16_t ModelTag = 0x0110;
constexpr std::uint16_t UserCommentTag = 0x9286;
constexpr std::uint16_t UndefinedType = 7;
// A UserComment's first 8 bytes name its character code.
constexpr std::size_t CommentCodeBytes = 8;
constexpr std::uint16_t AsciiType = 2;
constexpr std::uint16_t ShortType = 3;
constexpr std::uint16_t LongType = 4;
constexpr std::uint16_t IfdType = 13;
// The texts of a time's entries are read up to this length: "YYYY:MM:DD HH:MM:SS" and its
// zero byte, with room for padding.
constexpr std::size_t MaxTimeText = 32;

struct Order {
    bool bigEndian;

    std::uint16_t u16(Bytes b, std::size_t at) const { return bigEndian ? bytes::be16(b, at) : bytes::le16(b, at); }
    std::uint32_t u32(Bytes b, std::size_t at) const { return bigEndian ? bytes::be32(b, at) : bytes::le32(b, at); }
};

} // namespace

// APP1 payload of an EXIF block, in the TIFF block's byte order from offset 6 on:
//
// | offset      | size | meaning                                              |
// |-------------|------|------------------------------------------------------|
// | 0           | 6    | "Exif\0\0"                                           |
// | 6           | 2    | byte order, "II" little-endian or "MM" big-endian    |
// | 8           | 2    | 42                                                   |
// | 10          | 4    | IFD0 offset, from offset 6                           |
// | 6 + ifd     | 2    | number of entries                                    |
// | 6 + ifd + 2 | 12 n | entries: tag 2, type 2, count 4, value or offset 4   |
//
// Past IFD0, the Exif IFD (pointed to by tag 0x8769) is read for DateTimeOriginal (0x9003),
// SubSecTimeOriginal (0x9291) and OffsetTimeOriginal (0x9011), ASCII entries whose text lies
// in the value field (4 bytes or fewer) or at the offset it gives; IFD0's DateTime (0x0132)
// is taken when those give no time. These are read only where the payload holds them
// already: a time is never a reason to read more of the file.
//
// The Orientation entry is tag 0x0112, type SHORT, count 1, its value in the first two
// bytes of the value field; only the first such entry counts. A GPSInfo entry (tag 0x8825)
// points to the GPS block: its presence is what is reported. IFD0 may lie anywhere in the
// block; its entries are read from there, and past the TIFF header nothing else but the
// held bytes of the time entries above.
namespace {

// The entries of the IFD at ifd (from base), each as (entries, offset of the entry in them),
// in bounded reads; heldOnly reads none but bytes the payload holds. Entries that lie past
// the payload's end are not there: the scan stops at the first.
template <typename Visit>
void forEachEntry(ExifBytes &payload, std::size_t base, std::uint64_t ifd, Order order, bool heldOnly, Visit &&visit)
{
    const std::size_t size = payload.size();
    if (ifd < TiffHeaderSize || base + ifd + 2 > size)
        return;
    const auto ifdAt = static_cast<std::size_t>(base + ifd);
    const auto read = [&](std::size_t at, std::size_t n) { return heldOnly ? payload.held(at, n) : payload.get(at, n); };
    const Bytes countBytes = read(ifdAt, 2);
    if (countBytes.empty())
        return;
    const std::size_t count = order.u16(countBytes, 0);
    const std::size_t present = std::min(count, (size - ifdAt - 2) / EntrySize);
    for (std::size_t first = 0; first < present; first += EntriesPerRead) {
        const std::size_t n = std::min(EntriesPerRead, present - first);
        const Bytes entries = read(ifdAt + 2 + first * EntrySize, n * EntrySize);
        if (entries.empty())
            return;
        for (std::size_t i = 0; i < n; ++i)
            visit(entries, i * EntrySize);
    }
}

// The bytes of an entry of one-byte values (ASCII, UNDEFINED), up to max of them: in the
// value field for 4 bytes or fewer, else at the offset the field gives; with heldOnly, held
// bytes only. Empty when they are not there.
Bytes valueBytes(ExifBytes &payload, std::size_t base, Order order, Bytes entries, std::size_t at, std::size_t max,
                 bool heldOnly)
{
    const std::size_t count = std::min<std::size_t>(order.u32(entries, at + 4), max);
    if (count <= 4 && order.u32(entries, at + 4) <= 4)
        return entries.subspan(at + 8, count);
    const std::uint64_t offset = order.u32(entries, at + 8);
    if (base + offset > payload.size())
        return {};
    const auto from = static_cast<std::size_t>(base + offset);
    return heldOnly ? payload.held(from, count) : payload.get(from, count);
}

std::string_view textOf(Bytes bytes)
{
    return {reinterpret_cast<const char *>(bytes.data()), bytes.size()};
}

// The text of an ASCII entry (up to MaxTimeText bytes of it), from held bytes only. Empty
// when it is not there.
std::string_view asciiValue(ExifBytes &payload, std::size_t base, Order order, Bytes entries, std::size_t at)
{
    if (order.u16(entries, at + 2) != AsciiType)
        return {};
    return textOf(valueBytes(payload, base, order, entries, at, MaxTimeText, true));
}

// The time of the Exif IFD's original-time entries.
std::optional<TakenTime> originalTime(ExifBytes &payload, std::size_t base, std::uint64_t ifd, Order order)
{
    std::string dateTime, subSeconds, offset;
    forEachEntry(payload, base, ifd, order, true, [&](Bytes entries, std::size_t at) {
        const std::uint16_t tag = order.u16(entries, at);
        std::string *text = tag == DateTimeOriginalTag     ? &dateTime
                            : tag == SubSecTimeOriginalTag ? &subSeconds
                            : tag == OffsetTimeOriginalTag ? &offset
                                                           : nullptr;
        if (text && text->empty())
            *text = asciiValue(payload, base, order, entries, at);
    });
    return parseExifTime(dateTime, subSeconds, offset);
}

// Whether the entry at at is one pointer to an IFD: a LONG or IFD of count 1.
bool isIfdPointer(Order order, Bytes entries, std::size_t at)
{
    const std::uint16_t type = order.u16(entries, at + 2);
    return order.u32(entries, at + 4) == 1 && (type == LongType || type == IfdType);
}

// The byte order of a TIFF header (8 bytes); none when it is no TIFF header.
std::optional<Order> orderOf(Bytes tiff)
{
    if (tiff.size() < TiffHeaderSize || tiff[0] != tiff[1] || (tiff[0] != 'I' && tiff[0] != 'M'))
        return std::nullopt;
    const Order order{tiff[0] == 'M'};
    if (order.u16(tiff, 2) != TiffMagic)
        return std::nullopt;
    return order;
}

// The tags of the TIFF block that begins at base of the payload.
ExifTags tiffTagsAt(ExifBytes &payload, std::size_t base)
{
    ExifTags tags;
    const Bytes tiff = payload.get(base, TiffHeaderSize);
    const std::optional<Order> found = orderOf(tiff);
    if (!found)
        return tags;
    const Order order = *found;

    bool orientationSeen = false;
    std::string dateTime;
    std::optional<std::uint64_t> exifIfd;
    forEachEntry(payload, base, order.u32(tiff, 4), order, false, [&](Bytes entries, std::size_t at) {
        const std::uint16_t tag = order.u16(entries, at);
        if (tag == GpsInfoTag) {
            tags.hasGps = true;
        } else if (tag == OrientationTag && !orientationSeen) {
            orientationSeen = true;
            const std::uint16_t value = order.u16(entries, at + 8);
            if (order.u16(entries, at + 2) == ShortType && order.u32(entries, at + 4) == 1 && value >= 1 && value <= 8)
                tags.orientation = value;
        } else if (tag == DateTimeTag && dateTime.empty()) {
            dateTime = asciiValue(payload, base, order, entries, at);
        } else if (tag == ExifIfdTag && !exifIfd && isIfdPointer(order, entries, at)) {
            exifIfd = order.u32(entries, at + 8);
        }
    });
    if (exifIfd)
        tags.taken = originalTime(payload, base, *exifIfd, order);
    if (!tags.taken)
        tags.taken = parseExifTime(dateTime);
    return tags;
}

// The text without the blanks and zero bytes that pad it at its end.
std::string_view unpadded(std::string_view text)
{
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0'))
        text.remove_suffix(1);
    return text;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The number of the digits at at (count of them), or -1 when one is not a digit.
int digitsAt(std::string_view text, std::size_t at, std::size_t count)
{
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (!isDigit(text[i]))
            return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// Days from 1970-01-01 to the date, in the proleptic Gregorian calendar.
std::int64_t daysFromCivil(int year, int month, int day)
{
    const int y = month <= 2 ? year - 1 : year;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yearOfEra = y - era * 400;
    const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return std::int64_t{era} * 146097 + dayOfEra - 719468;
}

int daysInMonth(int year, int month)
{
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

// The fraction "digits" as nanoseconds (the first nine digits count); none for another form.
std::optional<std::int32_t> subSecondsOf(std::string_view text)
{
    text = unpadded(text);
    if (text.empty() || !std::all_of(text.begin(), text.end(), isDigit))
        return std::nullopt;
    std::int32_t nanoseconds = 0;
    for (std::size_t i = 0; i < 9; ++i)
        nanoseconds = nanoseconds * 10 + (i < text.size() ? text[i] - '0' : 0);
    return nanoseconds;
}

// "+HH:MM" or "-HH:MM", at most 14 hours from UTC, as minutes east; none for another form.
std::optional<std::int32_t> offsetOf(std::string_view text)
{
    text = unpadded(text);
    if (text.size() != 6 || (text[0] != '+' && text[0] != '-') || text[3] != ':')
        return std::nullopt;
    const int hours = digitsAt(text, 1, 2);
    const int minutes = digitsAt(text, 4, 2);
    if (hours < 0 || minutes < 0 || minutes > 59 || hours * 60 + minutes > 14 * 60)
        return std::nullopt;
    return (text[0] == '-' ? -1 : 1) * (hours * 60 + minutes);
}

} // namespace

std::optional<TakenTime> parseExifTime(std::string_view dateTime, std::string_view subSeconds,
                                       std::string_view offset)
{
    dateTime = unpadded(dateTime);
    // YYYY:MM:DD HH:MM:SS
    if (dateTime.size() != 19 || dateTime[4] != ':' || dateTime[7] != ':' || dateTime[10] != ' ' ||
        dateTime[13] != ':' || dateTime[16] != ':')
        return std::nullopt;
    const int year = digitsAt(dateTime, 0, 4);
    const int month = digitsAt(dateTime, 5, 2);
    const int day = digitsAt(dateTime, 8, 2);
    const int hour = digitsAt(dateTime, 11, 2);
    const int minute = digitsAt(dateTime, 14, 2);
    const int second = digitsAt(dateTime, 17, 2);
    // The placeholder of zeros fails here with its month 0.
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour < 0 ||
        hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return std::nullopt;
    TakenTime time;
    time.seconds = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    time.nanoseconds = subSecondsOf(subSeconds).value_or(0);
    if (const std::optional<std::int32_t> minutes = offsetOf(offset)) {
        time.hasOffset = true;
        time.offsetMinutes = *minutes;
    }
    return time;
}

ExifTags exifTags(ExifBytes &payload)
{
    const Bytes prefix = payload.get(0, ExifPrefixSize);
    if (prefix.empty() || std::memcmp(prefix.data(), "Exif\0\0", ExifPrefixSize) != 0)
        return {};
    return tiffTagsAt(payload, ExifPrefixSize);
}

ExifTags tiffTags(ExifBytes &payload)
{
    return tiffTagsAt(payload, 0);
}

ExifTexts exifTexts(ExifBytes &tiff)
{
    ExifTexts texts;
    const std::optional<Order> order = orderOf(tiff.get(0, TiffHeaderSize));
    if (!order)
        return texts;
    const auto ascii = [&](Bytes entries, std::size_t at, std::string &to) {
        if (to.empty() && order->u16(entries, at + 2) == AsciiType)
            to = textOf(valueBytes(tiff, 0, *order, entries, at, MaxCaptionBlockBytes, false));
    };
    std::optional<std::uint64_t> exifIfd;
    forEachEntry(tiff, 0, order->u32(tiff.get(0, TiffHeaderSize), 4), *order, false, [&](Bytes entries, std::size_t at) {
        const std::uint16_t tag = order->u16(entries, at);
        if (tag == ImageDescriptionTag)
            ascii(entries, at, texts.description);
        else if (tag == MakeTag)
            ascii(entries, at, texts.make);
        else if (tag == ModelTag)
            ascii(entries, at, texts.model);
        else if (tag == ExifIfdTag && !exifIfd && isIfdPointer(*order, entries, at))
            exifIfd = order->u32(entries, at + 8);
    });
    if (!exifIfd)
        return texts;
    bool commentSeen = false;
    forEachEntry(tiff, 0, *exifIfd, *order, false, [&](Bytes entries, std::size_t at) {
        if (order->u16(entries, at) != UserCommentTag || commentSeen ||
            order->u16(entries, at + 2) != UndefinedType)
            return;
        commentSeen = true;
        texts.userComment = userCommentText(
            valueBytes(tiff, 0, *order, entries, at, CommentCodeBytes + MaxCaptionBlockBytes, false), order->bigEndian);
    });
    return texts;
}

std::string userCommentText(Bytes comment, bool bigEndian)
{
    if (comment.size() < CommentCodeBytes)
        return {};
    const std::string_view code = textOf(comment.first(CommentCodeBytes));
    const Bytes text = comment.subspan(CommentCodeBytes);
    if (code == std::string_view("ASCII\0\0\0", CommentCodeBytes))
        return utf8OrLatin1(textOf(text).substr(0, textOf(text).find('\0')));
    if (code == std::string_view("UNICODE\0", CommentCodeBytes))
        return utf16Text(text, bigEndian);
    // JIS, and the code of zeros: a comment of no known code
    return {};
}

ExifTags exifTags(Bytes payload)
{
    PictureBytes memory(payload);
    SourcePayload whole(memory, 0, payload.size());
    return exifTags(whole);
}

} // namespace pictavo
