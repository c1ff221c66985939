#include "core/measuring.h"

#include "core/Common.h"
#include "platform/Error.h"
#include "support/TempFolder.h"
#include "support/jpeg_fixture.h"
#include "support/video_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace pictavo {
namespace {

class MeasurePicturesTest : public test::TempFolder {
protected:
    std::vector<PictureSize> measure(const std::vector<std::string> &names, unsigned threads)
    {
        s.common.PicList.clear();
        for (const std::string &name : names)
            s.common.PicList.push_back({name, "", 0});
        return measurePictures(s, path(), {.threads = threads});
    }

    State s;
};

// A picture is measured under its lower-cased name: that file when it is there, else the
// first in byte order of the names that fold alike. The list in the listing order finds it
// beside the picture's own entry; a list in another order looks it up in an index.
TEST_F(MeasurePicturesTest, NamesThatFoldAlikeFindTheFileOfOneLookup)
{
    test::writeJpeg("A.JPG", test::JpegFixture{.width = 10, .height = 1});
    test::writeJpeg("a.jpg", test::JpegFixture{.width = 20, .height = 1});
    test::writeJpeg("B.jpg", test::JpegFixture{.width = 30, .height = 1});
    test::writeJpeg("b.JPG", test::JpegFixture{.width = 40, .height = 1});
    test::writeJpeg("c.JPG", test::JpegFixture{.width = 50, .height = 1});
    const PictureSize a{20, 1}, b{30, 1}, c{50, 1};

    for (const unsigned threads : {1u, 3u}) {
        SCOPED_TRACE(threads);
        EXPECT_EQ(measure({"A.JPG", "a.jpg", "B.jpg", "b.JPG", "c.JPG"}, threads),
                  (std::vector<PictureSize>{a, a, b, b, c}));
        EXPECT_EQ(measure({"c.JPG", "b.JPG", "a.jpg", "B.jpg", "A.JPG"}, threads),
                  (std::vector<PictureSize>{c, b, a, b, a}));
        EXPECT_EQ(s.common.PicWidth, 20); // the last picture's
    }
}

// The pictures are those of the folder given, not of the current directory, which holds
// others under the same names; a folder that cannot be opened finds none of them.
TEST_F(MeasurePicturesTest, MeasuresTheFilesOfTheFolderGiven)
{
    test::writeJpeg("a.jpg", test::JpegFixture{.width = 10, .height = 1});
    std::filesystem::create_directory("sub");
    test::writeJpeg("sub/a.jpg", test::JpegFixture{.width = 20, .height = 1});
    s.common.PicList = {{"a.jpg", "", 0}};
    for (const unsigned threads : {1u, 3u}) {
        SCOPED_TRACE(threads);
        EXPECT_EQ(measurePictures(s, "sub", {.threads = threads}), (std::vector<PictureSize>{{20, 1}}));
        EXPECT_EQ(measurePictures(s, path("sub"), {.threads = threads, .listedPlain = true}),
                  (std::vector<PictureSize>{{20, 1}}));
        try {
            measurePictures(s, "missing", {.threads = threads});
            ADD_FAILURE() << "no error";
        } catch (const PictureError &e) {
            EXPECT_STREQ(e.what(), "Cannot open file a.jpg");
        }
    }
}

// The first failing picture in list order ends the measuring, its error naming it as listed
// while the text stays the measuring's own, whatever the number of threads.
TEST_F(MeasurePicturesTest, FailureNamesTheFirstFailingPicture)
{
    test::writeJpeg("a.jpg", test::JpegFixture{.width = 10, .height = 1});
    writeFile("Sunset.JPG", "plain text");
    writeFile("zebra.bmp", "plain text, longer than any bitmap header would be.");
    for (const unsigned threads : {1u, 3u}) {
        SCOPED_TRACE(threads);
        try {
            measure({"a.jpg", "Gone.JPG", "Sunset.JPG", "zebra.bmp"}, threads);
            ADD_FAILURE() << "no error";
        } catch (const PictureError &e) {
            EXPECT_EQ(e.pictureName(), "Gone.JPG");
            EXPECT_STREQ(e.what(), "Cannot open file gone.jpg");
        }
        try {
            measure({"a.jpg", "Sunset.JPG", "zebra.bmp"}, threads);
            ADD_FAILURE() << "no error";
        } catch (const PictureError &e) {
            EXPECT_EQ(e.pictureName(), "Sunset.JPG");
            EXPECT_THAT(e.what(), testing::StartsWith("JPEG error #"));
        }
    }
}

// With the option Videos a video is measured by its header, its size as shown (turned by its
// track's matrix) in its place in the list; one whose header cannot be read stops the
// measuring, named as a picture is. Without the option a video is of no known kind.
TEST_F(MeasurePicturesTest, VideosAreMeasuredByTheirHeaders)
{
    test::writeJpeg("a.jpg", test::JpegFixture{.width = 10, .height = 1});
    test::Clip turned;
    turned.rotate = 90;
    if (!test::makeClip("IMG_0412.MOV", turned))
        GTEST_SKIP() << "ffmpeg is not installed";
    test::Clip webm;
    webm.width = 48;
    webm.video = {"-c:v", "libvpx", "-deadline", "realtime"};
    webm.audio = {};
    test::makeClip("clip.webm", webm);
    writeFile("broken.mp4", "not a movie at all");

    s.main.Page.Videos = true;
    for (const unsigned threads : {1u, 3u}) {
        SCOPED_TRACE(threads);
        EXPECT_EQ(measure({"a.jpg", "clip.webm", "IMG_0412.MOV"}, threads),
                  (std::vector<PictureSize>{{10, 1}, {48, 32}, {32, 64}}));
        EXPECT_EQ(s.common.PicWidth, 32);
        try {
            measure({"a.jpg", "broken.mp4", "IMG_0412.MOV"}, threads);
            ADD_FAILURE() << "no error";
        } catch (const PictureError &e) {
            EXPECT_EQ(e.pictureName(), "broken.mp4");
            EXPECT_STREQ(e.what(), "MP4 video is not valid");
        }
    }
    s.main.Page.Videos = false;
    EXPECT_THROW(measure({"IMG_0412.MOV"}, 1), PictureError);
}

} // namespace
} // namespace pictavo
