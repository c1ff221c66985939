// Web copies of HEIF pictures whose header and data disagree on the size or the turn: the
// copies follow the picture as decoded, never stretched into the header's box; the page
// shows the copies' sizes, the list notes the size so that a rerun reads nothing, and the
// check names the picture.

#include "album/copies.h"

#include "album/Album.h"
#include "album/check.h"
#include "core/Common.h"
#include "core/VInfoF.h"
#include "imaging/decode.h"
#include "imaging/heif_items.h"
#include "imaging/kinddecoders.h"
#include "imaging/kinds.h"
#include "platform/folder.h"
#include "recording_ui.h"
#include "support/TempFolder.h"
#include "support/jpeg_fixture.h"
#include "support/kind_fixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace pictavo {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using test::KindBytes;
namespace fs = std::filesystem;

// An HEVC picture of 64 x 64, or of 128 x 64: sizes the encoder codes without padding.
const test::HevcPicture &hevc(int width)
{
    static const test::HevcPicture square = test::hevcPictureOf(test::makeHeif({.width = 64, .height = 64}));
    static const test::HevcPicture wide = test::hevcPictureOf(test::makeHeif({.width = 128, .height = 64}));
    return width == 64 ? square : wide;
}

struct HeaderCase {
    std::string name;
    std::function<KindBytes()> make;
    bool disagrees;   // the probe's size is not the decoded one
};

class HeaderAndData : public test::TempFolder, public testing::WithParamInterface<HeaderCase> {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(prepareHeifDecoding()); }

    static PictureSize sizeOf(PictureKind kind, const std::string &bytes, DecodedPicture &out)
    {
        PictureDecoder decoder;
        const DecodeResult r = decoder.decode(
            kind, PictureInput::memory({reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size()}), {}, out);
        EXPECT_TRUE(r.decoded());
        return {out.width, out.height};
    }

    bool createAlbum(State &s) { return test::createWebAlbum(s, path()); }
};

// Every copy has the decoded picture's own ratio (to the pixel), and its size is the one the
// page gives it.
TEST_P(HeaderAndData, CopiesFollowTheDecodedPicture)
{
    const KindBytes file = GetParam().make();
    test::writeBytes("odd.heic", file);
    DecodedPicture original;
    const PictureSize decoded =
        sizeOf(PictureKind::Heic, std::string(reinterpret_cast<const char *>(file.data()), file.size()), original);
    State s;
    ASSERT_TRUE(createAlbum(s));
    ASSERT_EQ(s.main.CopyPlans.size(), 1u);
    const WebCopyPlan &plan = s.main.CopyPlans[0];
    EXPECT_EQ(plan, planWebCopies(PictureKind::Heic, decoded));
    MemorySource header(file);
    EXPECT_EQ(pictureKindRowOf("odd.heic", true)->probeSource(header).upright() != decoded, GetParam().disagrees);
    EXPECT_EQ(s.main.PictureSizes[0], decoded);
    for (const WebCopyKind kind : {WebCopyKind::Thumb, WebCopyKind::OneX, WebCopyKind::TwoX}) {
        if (plan.size(kind).width == 0)
            continue; // a small picture's 2x copy would be its 1x
        const std::string name = webCopyName("odd.heic", kind);
        DecodedPicture copy;
        const PictureSize size = sizeOf(PictureKind::Jpeg, readFile("web/" + name), copy);
        EXPECT_EQ(size, plan.size(kind)) << name;
        EXPECT_LE(std::abs(size.width * decoded.height - size.height * decoded.width),
                  std::max(decoded.width, decoded.height))
            << name << " " << size.width << "x" << size.height << " of " << decoded.width << "x" << decoded.height;
    }
    const PictureSize oneX = plan.oneX;
    EXPECT_THAT(readFile("album.html"), HasSubstr("width=\"" + std::to_string(oneX.width) + "\" height=\"" +
                                                  std::to_string(oneX.height) + "\""));

    // The check names the picture whose header says another size; a rerun reads nothing and
    // plans the same copies.
    std::vector<std::string> lines;
    for (const Finding &f : CheckAlbum(s).findings)
        lines.push_back(findingLine(f));
    const auto disagreement = HasSubstr("odd.heic: its header and its data disagree on its size");
    if (GetParam().disagrees)
        EXPECT_THAT(lines, testing::Contains(disagreement));
    else
        EXPECT_THAT(lines, testing::Each(Not(disagreement)));
    const auto stamp = fs::last_write_time(path("web/" + webCopyName("odd.heic", WebCopyKind::OneX)));
    const std::string list = readFile("web/copies.lst");
    State again;
    ASSERT_TRUE(createAlbum(again));
    EXPECT_EQ(again.main.CopyPlans, s.main.CopyPlans);
    EXPECT_EQ(readFile("web/copies.lst"), list);
    EXPECT_EQ(fs::last_write_time(path("web/" + webCopyName("odd.heic", WebCopyKind::OneX))), stamp);
}

INSTANTIATE_TEST_SUITE_P(
    Heif, HeaderAndData,
    testing::Values(
        HeaderCase{"IspeWiderThanThePicture",
                   [] { return test::heifFileOf(hevc(64), {test::ispeBox(2368, 64)}); }, true},
        // As a libheif of old writes a turned picture: its ispe is the size shown.
        HeaderCase{"IspeOfTheShownSize",
                   [] { return test::heifFileOf(hevc(128), {test::ispeBox(64, 128), test::irotBox(1)}); }, true},
        HeaderCase{"TurnBeforeIspe",
                   [] { return test::heifFileOf(hevc(128), {test::irotBox(1), test::ispeBox(128, 64)}); }, false},
        HeaderCase{"SecondIspe",
                   [] { return test::heifFileOf(hevc(128), {test::ispeBox(128, 64), test::ispeBox(2368, 64)}); },
                   false},
        HeaderCase{"CropLargerThanThePicture",
                   [] { return test::heifFileOf(hevc(128), {test::ispeBox(128, 64), test::clapBox(200, 200)}); },
                   false}),
    [](const auto &info) { return info.param.name; });

// A picture that no longer disagrees (replaced by a sound one) is planned from its header
// again, and the list's note of its decoded size goes.
TEST_F(HeaderAndData, ASoundReplacementDropsTheNote)
{
    test::writeBytes("odd.heic", test::heifFileOf(hevc(64), {test::ispeBox(2368, 64)}));
    State s;
    ASSERT_TRUE(createAlbum(s));
    ASSERT_THAT(readFile("web/copies.lst"), HasSubstr("odd.heic.decoded\todd.heic\t"));
    test::writeBytes("odd.heic", test::heifFileOf(hevc(128), {test::ispeBox(128, 64)}, nullptr, "heic",
                                                  test::isoBox("free", KindBytes(7, 0))));
    State again;
    ASSERT_TRUE(createAlbum(again));
    EXPECT_EQ(again.main.CopyPlans[0], planWebCopies(PictureKind::Heic, {128, 64}));
    EXPECT_THAT(readFile("web/copies.lst"), Not(HasSubstr("odd.heic.decoded")));
}

} // namespace
} // namespace pictavo
