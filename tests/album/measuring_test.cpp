// The album made with the pictures measured on several threads: the same files as with one
// thread, the same error, the same progress.

#include "album/Album.h"

#include "core/Common.h"
#include "core/VInfoF.h"
#include "support/error_of.h"
#include "imaging/kinds.h"
#include "platform/folder.h"
#include "recording_ui.h"
#include "support/TempFolder.h"
#include "support/jpeg_fixture.h"
#include "support/picture_bytes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace pictavo {
namespace {

std::tm fixedTime()
{
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 11;
    t.tm_mday = 20;
    t.tm_hour = 9;
    t.tm_isdst = -1;
    return t;
}

constexpr int PictureCount = 48;

std::string pictureName(int i, const char *extension = "jpg")
{
    char name[32];
    std::snprintf(name, sizeof name, "Pic%02d.%s", i, extension);
    return name;
}

class ParallelAlbumTest : public test::TempFolder {
protected:
    void SetUp() override
    {
        TempFolder::SetUp();
        SetPicDirPaths(s, path());
        GetVersionInfo(s);
        s.main.Page = {"Pictures", "album.html", true};
    }

    // Pictures of many sizes and kinds: JPEGs landscape and portrait, some turned by their
    // EXIF block, bitmaps, an empty file (0 x 0), and two names that fold alike.
    void writeMixedFolder()
    {
        for (int i = 0; i < PictureCount; ++i) {
            if (i % 7 == 3) {
                writeFile(pictureName(i, "BMP"),
                          test::asText(test::bmpBytes({.width = 100 + i, .height = -(50 + 3 * i)})));
            } else if (i == 20) {
                writeFile(pictureName(i), "");
            } else {
                test::writeJpeg(pictureName(i), test::JpegFixture{.width = 300 + 37 * i,
                                                                   .height = 900 - 11 * i,
                                                                   .orientation = i % 5 == 0 ? 6 : 0,
                                                                   .exifPadding = i % 5 == 0 ? 5000u : 0u});
            }
        }
        test::writeJpeg("TWIN.JPG", test::JpegFixture{.width = 40, .height = 30});
        test::writeJpeg("Twin.jpg", test::JpegFixture{.width = 30, .height = 40});
        writeFile(CatalogName, encodeCatalog({{"PIC05.JPG", "Five", 0}, {"TWIN.JPG", "Twins", 0}}));
    }

    // The album's files after a request on threads.
    std::map<std::string, std::string> albumWith(unsigned threads, test::RecordingUi &ui)
    {
        ui.threads = threads;
        EXPECT_TRUE(CreateAlbum(s, ui, fixedTime()));
        std::map<std::string, std::string> files;
        for (const char *name : {"album.SRC", ThumbFileName, PicturesFileName, FooterFileName, "album.html", DirIniName})
            files[name] = readFile(name);
        return files;
    }

    State s;
};

TEST_F(ParallelAlbumTest, EveryThreadCountWritesTheFilesOfOneThread)
{
    writeMixedFolder();
    test::RecordingUi one(listPictures(path()));
    const std::map<std::string, std::string> expected = albumWith(1, one);
    const auto lastSize = std::pair{s.common.PicWidth, s.common.PicHeight};
    ASSERT_NE(expected.at(PicturesFileName).find("Height="), std::string::npos);

    for (const unsigned threads : {2u, 3u, 8u}) {
        SCOPED_TRACE(threads);
        s.common.PicWidth = s.common.PicHeight = -1;
        test::RecordingUi ui(listPictures(path()));
        EXPECT_EQ(albumWith(threads, ui), expected);
        EXPECT_EQ(std::pair(s.common.PicWidth, s.common.PicHeight), lastSize);
        EXPECT_EQ(ui.progress, one.progress);
    }
}

TEST_F(ParallelAlbumTest, ProgressCountsEveryPictureOnceInOrder)
{
    writeMixedFolder();
    test::RecordingUi ui(listPictures(path()));
    albumWith(4, ui);
    const int total = PictureCount + 2;
    ASSERT_EQ(ui.progress.size(), static_cast<std::size_t>(total + 1));
    for (int done = 0; done <= total; ++done)
        EXPECT_EQ(ui.progress[static_cast<std::size_t>(done)], std::pair(done, total));
}

// Several pictures fail, the later ones on other threads and often sooner: the request ends
// with the error of the first in list order, and leaves the older picture section.
TEST_F(ParallelAlbumTest, FirstFailingPictureInListOrderIsReported)
{
    for (int i = 0; i < PictureCount; ++i)
        test::writeJpeg(pictureName(i), test::JpegFixture{.width = 10 + i, .height = 20});
    writeFile(pictureName(31), "not a picture");                    // no start of image
    std::vector<std::uint8_t> cut = test::makeJpeg(test::JpegFixture{});
    cut.resize(40);
    writeFile(pictureName(32), test::asText(cut));                  // ends inside its headers
    writeFile(pictureName(33), "");
    writeFile(PicturesFileName, "older\r\n");
    std::vector<std::string> names = listPictures(path());
    names.insert(names.begin() + 40, "Gone.jpg");                   // listed, then removed

    test::RecordingUi one(names);
    one.threads = 1;
    const std::string expected = test::errorOf([&] { CreateAlbum(s, one, fixedTime()); });
    EXPECT_THAT(expected, testing::StartsWith("JPEG error #"));

    for (const unsigned threads : {2u, 4u, 8u}) {
        SCOPED_TRACE(threads);
        test::RecordingUi ui(names);
        ui.threads = threads;
        s.common.PicWidth = s.common.PicHeight = -1;
        EXPECT_EQ(test::errorOf([&] { CreateAlbum(s, ui, fixedTime()); }), expected);
        // The size of the picture before the failing one, as measuring in list order leaves it.
        EXPECT_EQ(std::pair(s.common.PicWidth, s.common.PicHeight), std::pair(10 + 30, 20));
        EXPECT_EQ(readFile(PicturesFileName), "older\r\n");
        EXPECT_THAT(ui.shown, testing::IsEmpty());
        EXPECT_EQ(ui.progress.front(), std::pair(0, static_cast<int>(names.size())));
        for (const auto &[done, total] : ui.progress)
            EXPECT_LT(done, total);
    }
}

} // namespace
} // namespace pictavo
