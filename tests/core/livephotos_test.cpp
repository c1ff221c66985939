// Moving photos: which clips join their photos (by name without regard to case, and by a
// length of at most four seconds in their headers), the listing without them, and the
// clip's name after its photo's rename.

#include "core/livephotos.h"

#include "support/TempFolder.h"
#include "support/jpeg_fixture.h"
#include "support/video_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pictavo {
namespace {

using Names = std::vector<std::string>;

class LivePhotos : public test::TempFolder {};

TEST_F(LivePhotos, JoinShortClipsNamedAsTheirPhotos)
{
    test::Clip clip;
    if (!test::makeClip("IMG_0412.MOV", clip))
        GTEST_SKIP() << "ffmpeg is not installed";
    test::makeClip("IMG_0414.MP4", clip);
    test::makeClip("IMG_0415.MOV", clip);
    clip.seconds = 6;
    test::makeClip("IMG_0413.MOV", clip);
    writeFile("IMG_0416.MOV", "not a movie");
    for (const char *photo : {"IMG_0412.HEIC", "IMG_0413.JPG", "img_0414.jpg", "IMG_0416.JPG"})
        test::writeJpeg(photo, test::JpegFixture{});
    const Names listed = {"IMG_0412.HEIC", "IMG_0412.MOV", "IMG_0413.JPG", "IMG_0413.MOV", "img_0414.jpg",
                          "IMG_0414.MP4",  "IMG_0415.MOV", "IMG_0416.JPG", "IMG_0416.MOV"};

    // The clip of 6 seconds, the one without a photo and the one whose header cannot be read
    // stay entries of their own.
    const std::vector<LivePhoto> found = findLivePhotos(path(), listed);
    EXPECT_EQ(found, (std::vector<LivePhoto>{{"IMG_0412.HEIC", "IMG_0412.MOV"}, {"img_0414.jpg", "IMG_0414.MP4"}}));
    EXPECT_EQ(albumEntries(path(), listed, true), (Names{"IMG_0412.HEIC", "IMG_0413.JPG", "IMG_0413.MOV",
                                                         "img_0414.jpg", "IMG_0415.MOV", "IMG_0416.JPG",
                                                         "IMG_0416.MOV"}));
    EXPECT_EQ(albumEntries(path(), listed, false), listed);
    EXPECT_EQ(liveClipOf(path(), "IMG_0412.HEIC"), "IMG_0412.MOV");
    EXPECT_EQ(liveClipOf(path(), "IMG_0413.JPG"), std::nullopt);
}

TEST(LiveClipName, TakesThePhotosNewNameAndKeepsItsExtension)
{
    EXPECT_EQ(liveClipName("Birthday.HEIC", "IMG_0412.MOV"), "Birthday.MOV");
    EXPECT_EQ(liveClipName("Birthday", "IMG_0412.mov"), "Birthday.mov");
    EXPECT_EQ(liveClipName("cake.2024.jpg", "IMG_0412.MP4"), "cake.2024.MP4");
}

} // namespace
} // namespace pictavo
