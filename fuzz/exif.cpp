// The EXIF reader's time over any bytes. The first byte chooses: even, the rest is an EXIF
// block, read whole and again through a payload that holds only its first bytes (the turn
// and the GPS pointer stay; a time found then is the whole block's, less what lies beyond
// the held bytes: its subseconds or offset, or the original time, leaving DateTime; nothing
// held, no time); odd, the rest is three texts (date
// and time, subseconds, offset) for the time parser, whose time must write back as the text
// it was read from.

#include "fuzz/fuzz_input.h"
#include "imaging/jpeg.h"

#include <cstdio>
#include <ctime>
#include <string>

namespace {

using namespace pictavo;

// A payload of which only the first heldBytes are held; get reads the rest.
class PartlyHeld final : public ExifBytes {
public:
    PartlyHeld(Bytes bytes, std::size_t heldBytes) : bytes(bytes), heldBytes(heldBytes) {}
    std::size_t size() const override { return bytes.size(); }
    Bytes get(std::size_t at, std::size_t n) override
    {
        return at <= bytes.size() && n <= bytes.size() - at ? bytes.subspan(at, n) : Bytes();
    }
    Bytes held(std::size_t at, std::size_t n) override
    {
        return at <= heldBytes && n <= heldBytes - at ? bytes.subspan(at, n) : Bytes();
    }

private:
    Bytes bytes;
    std::size_t heldBytes;
};

void checkTime(const TakenTime &time)
{
    PICTAVO_FUZZ_CHECK(time.nanoseconds >= 0 && time.nanoseconds < 1'000'000'000);
    PICTAVO_FUZZ_CHECK(time.offsetMinutes >= -14 * 60 && time.offsetMinutes <= 14 * 60);
    PICTAVO_FUZZ_CHECK(time.hasOffset || time.offsetMinutes == 0);
    // Years 1 to 9999.
    PICTAVO_FUZZ_CHECK(time.seconds >= -62135596800LL && time.seconds < 253402300800LL);
}

// The time as an EXIF text, "YYYY:MM:DD HH:MM:SS".
std::string exifText(const TakenTime &time)
{
    const auto seconds = static_cast<std::time_t>(time.seconds);
    std::tm t{};
    PICTAVO_FUZZ_CHECK(gmtime_r(&seconds, &t) != nullptr);
    char text[96];
    std::snprintf(text, sizeof text, "%04d:%02d:%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec);
    return text;
}

void block(Bytes bytes, std::size_t heldBytes)
{
    const ExifTags whole = exifTags(bytes);
    if (whole.taken)
        checkTime(*whole.taken);
    PartlyHeld part(bytes, heldBytes);
    const ExifTags partly = exifTags(part);
    PICTAVO_FUZZ_CHECK(partly.orientation == whole.orientation && partly.hasGps == whole.hasGps);
    PICTAVO_FUZZ_CHECK(whole.taken || !partly.taken);
    if (partly.taken && *partly.taken != *whole.taken) {
        // What lies beyond the held bytes is left out: the original time's subseconds or
        // offset, or the original time itself, leaving DateTime.
        const TakenTime &p = *partly.taken;
        const TakenTime &w = *whole.taken;
        const bool lessOfTheSame = p.seconds == w.seconds && (p.nanoseconds == 0 || p.nanoseconds == w.nanoseconds) &&
                                   (!p.hasOffset || (w.hasOffset && p.offsetMinutes == w.offsetMinutes));
        PICTAVO_FUZZ_CHECK(lessOfTheSame || (!p.hasOffset && p.nanoseconds == 0));
    }
    PartlyHeld none(bytes, 0);
    PICTAVO_FUZZ_CHECK(!exifTags(none).taken);
}

void texts(fuzz::Input &input)
{
    const std::string_view dateTime = input.piece();
    const std::string_view subSeconds = input.piece();
    const std::string_view offset = input.remaining();
    const std::optional<TakenTime> time = parseExifTime(dateTime, subSeconds, offset);
    if (!time)
        return;
    checkTime(*time);
    PICTAVO_FUZZ_CHECK(dateTime.starts_with(exifText(*time)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    fuzz::Input input(data, size);
    const std::uint8_t mode = input.byte();
    if (mode % 2 == 0)
        block({data + 1, size - 1}, (size - 1) * (mode >> 1) / 127);
    else
        texts(input);
    return 0;
}
