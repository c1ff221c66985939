// The EXIF reader's times: the texts of a time's three entries, where a block keeps them
// (IFD0's DateTime, the Exif IFD's original time), and the time of a PNG, WebP or HEIF
// picture from the bytes its probe read.

#include "imaging/jpeg.h"
#include "imaging/kinds.h"
#include "imaging/probes/probes.h"

#include "support/jpeg_fixture.h"
#include "support/kind_fixtures.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace pictavo {
namespace {

// Seconds since 1970 with the wall clock read as if it were UTC: midnight of 2024-05-01 is
// 1714521600, and 12:00:07 adds 43207. An offset is kept beside this count and not subtracted from
// it, so the cases with +02:00 and -05:30 expect the same seconds.
constexpr std::int64_t May1At120007 = 1714564807; // 2024-05-01 12:00:07 on its own clock

// The offset is in minutes east. An offset left out and an offset of 0 are different times: the
// flag tells a picture that states +00:00 from one that states nothing.
TakenTime at(std::int64_t seconds, std::int32_t nanoseconds = 0, std::optional<std::int32_t> offset = {})
{
    return {seconds, nanoseconds, offset.has_value(), offset.value_or(0)};
}

struct TextCase {
    const char *name;
    std::string dateTime;
    std::string subSeconds;
    std::string offset;
    // nullopt when the texts give no time at all.
    std::optional<TakenTime> expected;
};

class ExifTimeTexts : public testing::TestWithParam<TextCase> {};

TEST_P(ExifTimeTexts, ReadAsTheWallClockWithItsFractionAndOffset)
{
    const TextCase &c = GetParam();
    // Comparing the whole optional checks seconds, fraction, offset flag and offset at once, and a
    // refused date against nullopt.
    EXPECT_EQ(parseExifTime(c.dateTime, c.subSeconds, c.offset), c.expected);
}

using namespace std::string_literals;

// A fault in the date and time refuses the whole time, while a faulty fraction or offset is
// dropped alone and the rest stands. The fraction's digits count from the decimal point: "042" is
// 42,000,000 ns, "5" is 500,000,000 ns, and digits past the ninth are cut, not rounded. The texts
// with \0 need the s suffix, as a plain literal would end at the zero and the padding would go
// untested.
INSTANTIATE_TEST_SUITE_P(
    Texts, ExifTimeTexts,
    testing::Values(
        TextCase{"Plain", "2024:05:01 12:00:07", "", "", at(May1At120007)},
        TextCase{"PaddedWithZeroAndBlank", "2024:05:01 12:00:07\0 "s, "", "", at(May1At120007)},
        TextCase{"Subseconds", "2024:05:01 12:00:07", "042", "", at(May1At120007, 42'000'000)},
        TextCase{"SubsecondsBeyondNanoseconds", "2024:05:01 12:00:07", "1234567891", "", at(May1At120007, 123'456'789)},
        TextCase{"SubsecondsNotDigitsAreLeftOut", "2024:05:01 12:00:07", "12a", "", at(May1At120007)},
        TextCase{"OffsetEast", "2024:05:01 12:00:07", "5", "+02:00", at(May1At120007, 500'000'000, 120)},
        TextCase{"OffsetWest", "2024:05:01 12:00:07", "", "-05:30", at(May1At120007, 0, -330)},
        TextCase{"OffsetPadded", "2024:05:01 12:00:07", "", "+00:00\0"s, at(May1At120007, 0, 0)},
        TextCase{"OffsetOutOfRangeIsLeftOut", "2024:05:01 12:00:07", "", "+15:00", at(May1At120007)},
        TextCase{"OffsetBlankIsLeftOut", "2024:05:01 12:00:07", "", "   :  ", at(May1At120007)},
        TextCase{"OffsetWithoutSignIsLeftOut", "2024:05:01 12:00:07", "", "02:00", at(May1At120007)},
        TextCase{"LeapDay", "2024:02:29 23:59:59", "", "", at(1709251199)},
        TextCase{"BeforeTheEpoch", "1969:12:31 23:00:00", "", "", at(-3600)},
        TextCase{"PlaceholderOfZeros", "0000:00:00 00:00:00", "", "+01:00", std::nullopt},
        TextCase{"PlaceholderOfBlanks", "    :  :     :  :  ", "", "", std::nullopt},
        TextCase{"Empty", "", "", "", std::nullopt},
        TextCase{"DashesInTheDate", "2024-05-01 12:00:07", "", "", std::nullopt},
        TextCase{"NoSeconds", "2024:05:01 12:00", "", "", std::nullopt},
        TextCase{"LetterInTheMonth", "2024:0a:01 12:00:07", "", "", std::nullopt},
        TextCase{"NoLeapDay", "2023:02:29 12:00:07", "", "", std::nullopt},
        TextCase{"Month13", "2024:13:01 12:00:07", "", "", std::nullopt},
        TextCase{"Hour24", "2024:05:01 24:00:00", "", "", std::nullopt},
        TextCase{"TrailingText", "2024:05:01 12:00:07 PM", "", "", std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

struct BlockCase {
    const char *name;
    test::JpegFixture fixture;
    std::optional<TakenTime> expected;
};

class ExifBlockTimes : public testing::TestWithParam<BlockCase> {};

TEST_P(ExifBlockTimes, TakeTheOriginalTimeElseDateTime)
{
    const BlockCase &c = GetParam();
    const ExifTags tags = exifTags(test::exifBlock(c.fixture));
    EXPECT_EQ(tags.taken, c.expected);
    // The entries beside the times are read as before.
    EXPECT_EQ(tags.orientation, c.fixture.orientation);
    // The fixture's own values are the expected ones, so an error in following the time entries
    // that disturbs the others shows here.
    EXPECT_EQ(tags.hasGps, c.fixture.gps);
}

// The fraction and offset given here belong to the original time, not to DateTime. The turn of 6
// gives the orientation check a value other than upright.
test::JpegFixture timed(std::string dateTime, std::string original = "", std::string subSeconds = "",
                        std::string offset = "")
{
    test::JpegFixture f;
    f.orientation = 6;
    f.dateTime = std::move(dateTime);
    f.original = std::move(original);
    f.subSeconds = std::move(subSeconds);
    f.offset = std::move(offset);
    return f;
}

// The position is switched on as well, so that finding it is checked in this byte order too.
test::JpegFixture bigEndian(test::JpegFixture f)
{
    f.bigEndian = true;
    f.gps = true;
    return f;
}

// The original time wins whenever it can be read, even over a later DateTime. When it is missing
// or a placeholder, DateTime stands in without the original's offset: "+02:00" is then ignored and
// the expected time has none.
INSTANTIATE_TEST_SUITE_P(
    Blocks, ExifBlockTimes,
    testing::Values(
        BlockCase{"None", timed(""), std::nullopt},
        BlockCase{"DateTimeAlone", timed("2024:05:01 12:00:07"), at(May1At120007)},
        BlockCase{"OriginalWithFractionAndOffset", timed("2030:01:01 00:00:00", "2024:05:01 12:00:07", "25", "+02:00"),
                  at(May1At120007, 250'000'000, 120)},
        BlockCase{"BigEndian", bigEndian(timed("", "2024:05:01 12:00:07", "7", "-01:00")),
                  at(May1At120007, 700'000'000, -60)},
        BlockCase{"PlaceholderOriginalGivesDateTime", timed("2024:05:01 12:00:07", "0000:00:00 00:00:00", "", "+02:00"),
                  at(May1At120007)},
        BlockCase{"OffsetAloneIsNotDateTimesOffset", timed("2024:05:01 12:00:07", "", "", "+02:00"),
                  at(May1At120007)}),
    [](const auto &info) { return std::string(info.param.name); });

// A block cut short where its Exif IFD and texts lie keeps what lies before the cut.
TEST(ExifBlockTimes, CutShortBeforeTheTextsGivesNoTimeAndKeepsTheTurn)
{
    std::vector<std::uint8_t> block = test::exifBlock(timed("", "2024:05:01 12:00:07"));
    // The bound is 44 bytes: 6 of Exif identifier, 8 of TIFF header, 2 of entry count, two entries
    // of 12 and 4 for the next IFD's offset. The shortest block tried has 45, so IFD0 is whole in
    // each round and the orientation must survive. The first round lacks just one byte, and that
    // already costs the time.
    for (std::size_t cut = block.size() - 1; cut > 6 + 8 + 2 + 2 * 12 + 4; --cut) {
        block.resize(cut);
        const ExifTags tags = exifTags(block);
        EXPECT_EQ(tags.taken, std::nullopt) << cut;
        EXPECT_EQ(tags.orientation, 6) << cut;
    }
}

struct KindCase {
    // Serves as the file name's extension for the lookup and as the test's name, so it may hold
    // only characters GoogleTest accepts there.
    const char *extension;
    test::KindBytes (*make)(const test::KindFixture &);
};

// Plain wrappers give the three makers one signature for the table; a function pointer cannot
// carry a default argument, such as the one makeHeif leaves out here.
test::KindBytes png(const test::KindFixture &f) { return test::makePng(f); }
test::KindBytes webp(const test::KindFixture &f) { return test::makeWebp(f); }
test::KindBytes heic(const test::KindFixture &f) { return test::makeHeif(f); }

class KindTimes : public testing::TestWithParam<KindCase> {};

// The time of the EXIF block the probe recorded (PNG eXIf, WebP EXIF, HEIF Exif item),
// taken from the bytes at hand.
TEST_P(KindTimes, FromTheBlockTheProbeRecorded)
{
    test::KindFixture f;
    f.taken = "2024:05:01 12:00:07";
    f.takenOffset = "+02:00";
    const test::KindBytes bytes = GetParam().make(f);
    const PictureKindRow *row = pictureKindRowOf(std::string("x.") + GetParam().extension, true);
    MemorySource source(bytes);
    const ProbedPicture picture = row->probeSource(source);
    // The probe notes where the block lies and the time is then read from the same source, so the
    // source has to outlive the probe.
    EXPECT_EQ(heldTakenTime(source, picture.metadata), at(May1At120007, 0, 120));

    // Without a time, and with no block at all.
    f.taken.clear();
    // The position gives the EXIF block something to hold, so that the missing time is what yields
    // nullopt; the empty list below covers having no block.
    f.gps = true;
    const test::KindBytes untimed = GetParam().make(f);
    MemorySource other(untimed);
    EXPECT_EQ(heldTakenTime(other, row->probeSource(other).metadata), std::nullopt);
    EXPECT_EQ(heldTakenTime(other, {}), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Kinds, KindTimes,
                         testing::Values(KindCase{"png", png}, KindCase{"webp", webp}, KindCase{"heic", heic}),
                         [](const auto &info) { return std::string(info.param.extension); });

// A PNG eXIf chunk whose CRC fails gives no time, as it gives no position.
TEST(KindTimes, PngChunkWithABadCrcGivesNone)
{
    test::KindFixture f;
    f.taken = "2024:05:01 12:00:07";
    test::KindBytes bytes = test::makePng(f);
    MemorySource source(bytes);
    const ProbedPicture picture = pictureKindRowOf("x.png", true)->probeSource(source);
    // Stops the test here if the probe recorded no block, as front() on an empty list is
    // undefined.
    ASSERT_EQ(picture.metadata.size(), 1u);
    const MetadataBlock &block = picture.metadata.front();
    // A PNG chunk's CRC follows its data, so offset + length is the CRC's first byte and the EXIF
    // data stays intact. The flip comes after the probe and must reach the source through the
    // shared buffer: it shows that the CRC is checked when the time is read.
    bytes[static_cast<std::size_t>(block.offset + block.length)] ^= 1;
    EXPECT_EQ(heldTakenTime(source, picture.metadata), std::nullopt);
}

} // namespace
} // namespace pictavo
