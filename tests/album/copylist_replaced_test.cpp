// The list of copies against pictures replaced by others of the same byte count: a file of
// another modification time, by as little as a nanosecond, is read again and gets new
// copies; and a WebP animation of one frame gets its copies as the still picture it is.

#include "album/copies.h"

#include "imaging/decode.h"
#include "support/TempFolder.h"
#include "support/kind_fixtures.h"
#include "support/picture_bytes.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <ostream>
#include <string>
#include <vector>

namespace pictavo {
namespace {

void setModified(const std::string &name, const timespec &when)
{
    const timespec times[2] = {when, when};
    ASSERT_EQ(::utimensat(AT_FDCWD, name.c_str(), times, 0), 0) << name;
}

// The centre pixel of a JPEG copy, R, G, B.
std::vector<int> centreOf(const std::string &jpeg)
{
    PictureDecoder decoder;
    DecodedPicture out;
    const DecodeResult r = decoder.decode(
        PictureKind::Jpeg, PictureInput::memory({reinterpret_cast<const std::uint8_t *>(jpeg.data()), jpeg.size()}),
        {}, out);
    if (!r.decoded() || out.layout != PixelLayout::Rgb)
        return {};
    const std::uint8_t *p = &out.pixels[(static_cast<std::size_t>(out.height / 2) * out.width + out.width / 2) * 3];
    return {p[0], p[1], p[2]};
}

struct ReplacedCase {
    std::string name;
    bool damagedFirst;   // the first file's header is broken: it keeps its original
    bool sameContent;    // the same bytes written again
    long nanoseconds;    // the new modification time's, in the same second
    long seconds;        // later by this many seconds
};

void PrintTo(const ReplacedCase &c, std::ostream *os)
{
    *os << c.name;
}

class ReplacedPicture : public test::TempFolder, public testing::WithParamInterface<ReplacedCase> {};

TEST_P(ReplacedPicture, GetsNewCopies)
{
    const ReplacedCase &c = GetParam();
    const std::vector<WebPicture> pictures = {{"scan.bmp", PictureKind::Bitmap, {600, 400}}};
    std::string first = test::bmpFile(600, 400, 40, 120, 200);
    if (c.damagedFirst)
        first[28] = 7;   // 7 bits a pixel
    const std::string second = c.sameContent ? first : test::bmpFile(600, 400, 220, 60, 30);
    ASSERT_EQ(first.size(), second.size());

    writeFile("scan.bmp", first);
    setModified("scan.bmp", {1'700'000'000, 500});
    const WebCopiesResult before = makeWebCopies(path(), pictures, {});
    EXPECT_EQ(before.plans[0].any(), !c.damagedFirst);
    const std::string list = readFile("web/copies.lst");

    writeFile("scan.bmp", second);
    setModified("scan.bmp", {1'700'000'000 + c.seconds, 500 + c.nanoseconds});
    const WebCopiesResult after = makeWebCopies(path(), pictures, {});
    EXPECT_EQ(after.picturesCopied, 1u);
    EXPECT_NE(readFile("web/copies.lst"), list);
    ASSERT_TRUE(after.plans[0].any());
    const std::vector<int> centre = centreOf(readFile("web/" + webCopyName("scan.bmp", WebCopyKind::Thumb)));
    ASSERT_EQ(centre.size(), 3u);
    const std::vector<int> want = c.sameContent ? std::vector<int>{40, 120, 200} : std::vector<int>{220, 60, 30};
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(centre[k], want[k], 6) << k;

    // Unchanged since: nothing to do.
    EXPECT_EQ(makeWebCopies(path(), pictures, {}).picturesCopied, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    SameByteCount, ReplacedPicture,
    testing::Values(ReplacedCase{"OtherPixelsLater", false, false, 0, 60},
                    ReplacedCase{"OtherPixelsANanosecondLater", false, false, 1, 0},
                    ReplacedCase{"SameBytesTouched", false, true, 0, 1},
                    ReplacedCase{"DamagedThenSound", true, false, 0, 60}),
    [](const auto &info) { return info.param.name; });

// An animation of one frame is a still picture: it gets the still's copies, byte for byte,
// and no note that it keeps its original.
class OneFrameAnimation : public test::TempFolder {};

TEST_F(OneFrameAnimation, GetsTheCopiesOfAStill)
{
    const test::KindFixture still{.width = 300, .height = 200};
    test::KindFixture ofOne = still;
    ofOne.webpAnimation = true;
    const test::KindBytes stillBytes = test::makeWebp(still, true);
    const test::KindBytes oneFrame = test::makeWebp(ofOne, true);
    writeFile("still.webp", {reinterpret_cast<const char *>(stillBytes.data()), stillBytes.size()});
    writeFile("frame.webp", {reinterpret_cast<const char *>(oneFrame.data()), oneFrame.size()});
    const std::vector<WebPicture> pictures = {{"frame.webp", PictureKind::WebP, {300, 200}},
                                              {"still.webp", PictureKind::WebP, {300, 200}}};
    const WebCopiesResult result = makeWebCopies(path(), pictures, {});
    ASSERT_TRUE(result.plans[0].any());
    EXPECT_EQ(result.plans[0], result.plans[1]);
    EXPECT_EQ(readFile("web/" + webCopyName("frame.webp", WebCopyKind::Thumb)),
              readFile("web/" + webCopyName("still.webp", WebCopyKind::Thumb)));
    EXPECT_EQ(readFile("web/copies.lst").find(".kept"), std::string::npos);
}

} // namespace
} // namespace pictavo
