// The PNG encoder's failures say why: pixels that do not fit the size, or libpng's message.

#include "imaging/pngencode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pictavo {
namespace {

TEST(PngEncodeFailure, SaysWhy)
{
    std::string out;
    std::string reason;
    const std::vector<std::uint8_t> row(1'000'001, 128);
    // Wider than libpng writes: refused by libpng itself.
    EXPECT_EQ(encodePng(row, 1'000'001, 1, 1, out, &reason), 1);
    EXPECT_EQ(reason, "Invalid IHDR data");
    EXPECT_EQ(encodePng(row, 1000, 1, 1, out, &reason), 1);
    EXPECT_EQ(reason, "the pixels do not fit the size");
    reason.clear();
    EXPECT_EQ(encodePng({row.data(), 1000}, 1000, 1, 1, out, &reason), 0);
    EXPECT_TRUE(reason.empty());
    EXPECT_FALSE(out.empty());
}

} // namespace
} // namespace pictavo
