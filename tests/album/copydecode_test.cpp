// The decode a picture's copies plan: what it covers and what the budget counts for it.

#include "album/copyparts.h"

#include "imaging/webpencode.h"

#include <gtest/gtest.h>

namespace pictavo {
namespace {

std::int64_t pixelsOf(PictureSize size)
{
    return std::int64_t{size.width} * size.height;
}

// A photo larger than the viewer's box: the decode covers its viewer copy, the largest, which
// its rows stream into, and the budget counts every copy, the viewer copy among them.
TEST(DecodePlan, CoversAndCountsTheViewerCopy)
{
    const WebPicture photo{"large.jpg", PictureKind::Jpeg, {6000, 4000}};
    const WebCopyPlan plan = planWebCopies(photo.kind, photo.upright);
    const DecodePlan decode = planDecode(photo, plan);
    ASSERT_FALSE(decode.kinds.empty());
    EXPECT_EQ(decode.kinds.front(), WebCopyKind::Viewer);
    EXPECT_EQ(decode.largest, PictureSize(2400, 1600));
    EXPECT_TRUE(decode.streamsFirst);
    EXPECT_GE(decode.copiesBytes,
              3 * (pixelsOf(plan.viewer) + pixelsOf(plan.twoX) + pixelsOf(plan.oneX) + pixelsOf(plan.thumb)));

    // An AVIF's copies may be WebP ones: libwebp's encoder is counted for the viewer copy.
    const WebPicture avif{"large.avif", PictureKind::Avif, {6000, 4000}};
    const DecodePlan alpha = planDecode(avif, planWebCopies(avif.kind, avif.upright));
    EXPECT_FALSE(alpha.streamsFirst);
    EXPECT_GE(alpha.copiesBytes - 4 * (pixelsOf(plan.viewer) + pixelsOf(plan.twoX) + pixelsOf(plan.oneX) +
                                       pixelsOf(plan.thumb)),
              webpEncoderBytes(2400, 1600));

    // A camera photo's viewer copy has its own size: the decode is whole, and is that copy.
    const WebPicture camera{"camera.jpg", PictureKind::Jpeg, {2048, 1536}};
    EXPECT_FALSE(planDecode(camera, planWebCopies(camera.kind, camera.upright)).streamsFirst);
}

} // namespace
} // namespace pictavo
