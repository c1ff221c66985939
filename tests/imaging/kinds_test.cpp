// The video kinds: which names are videos, the container each is read as, and where their
// patterns stand in the listing's mask.

#include "imaging/kinds.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace pictavo {
namespace {

// Checks a table of file names against the video lookup, and the listing's mask against literal
// pattern strings. A row of the table gives a name and the container expected for it; an empty
// container means the name is no video. That one field drives both the yes-or-no answer and the
// lookup of the kind's row.
struct VideoNameCase {
    const char *name;
    std::string file;
    std::optional<VideoContainer> container;
};

class VideoName : public testing::TestWithParam<VideoNameCase> {};

TEST_P(VideoName, TellsTheContainer)
{
    const VideoNameCase &c = GetParam();
    const VideoKindRow *row = videoKindRowOf(c.file);
    EXPECT_EQ(isVideoName(c.file), c.container.has_value());
    // Asserted, so that a wrong null or a wrong row ends the case before the empty optional could
    // be read.
    ASSERT_EQ(row != nullptr, c.container.has_value());
    if (row) {
        EXPECT_EQ(row->container, *c.container);
        EXPECT_EQ(pictureKindRowOf(c.file, true), nullptr) << "a video is no picture kind";
    }
}

// The rows without a container include near misses: in clip.mp4.jpg the video extension is not the
// last one, and in a.mov/clip the dot belongs to the folder.
INSTANTIATE_TEST_SUITE_P(
    , VideoName,
    testing::Values(VideoNameCase{"PhoneMovie", "IMG_0412.MOV", VideoContainer::QuickTime},
                    VideoNameCase{"Mp4", "VID_20240501_120007.mp4", VideoContainer::Mp4},
                    VideoNameCase{"M4vIsMp4", "clip.M4v", VideoContainer::Mp4},
                    VideoNameCase{"WebM", "clip.WebM", VideoContainer::WebM},
                    VideoNameCase{"OtherVideoKind", "clip.mkv", std::nullopt},
                    VideoNameCase{"Picture", "IMG_0412.HEIC", std::nullopt},
                    VideoNameCase{"ExtensionInMiddle", "clip.mp4.jpg", std::nullopt},
                    VideoNameCase{"DotInFolderOnly", "a.mov/clip", std::nullopt},
                    VideoNameCase{"NoDot", "mp4", std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(VideoMask, StandsAfterEveryPicturePattern)
{
    // Compared whole, so the order of the patterns counts too; a new video kind changes this
    // literal and the two below.
    EXPECT_EQ(videoMask(), "*.mp4;*.m4v;*.mov;*.webm");
    EXPECT_EQ(pictureMask(false, true), pictureMask() + ";*.mp4;*.m4v;*.mov;*.webm");
    EXPECT_EQ(pictureMask(true, true), pictureMask(true) + ";*.mp4;*.m4v;*.mov;*.webm");
    EXPECT_EQ(pictureMask(true, false).find("mp4"), std::string::npos);
}

} // namespace
} // namespace pictavo
