#include "core/measuring.h"

#include "core/Common.h"
#include "support/TempFolder.h"
#include "support/jpeg_fixture.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace pictavo
