#include "platform/foldedmap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pictavo {
namespace {

TEST(FoldedMapTest, NamesEqualOnceFoldedShareOneValue)
{
    FoldedMap<int> map;
    EXPECT_EQ(map.find("IMG_1.JPG"), nullptr);
    const auto [made, isNew] = map.emplace("IMG_1.JPG", 1);
    EXPECT_TRUE(isNew);
    const auto [found, again] = map.emplace("img_1.jpg", 2);
    EXPECT_FALSE(again);
    EXPECT_EQ(found, made);
    EXPECT_EQ(*found, 1); // the first value stays until it is changed through the pointer
    *found = 3;
    ASSERT_NE(map.find("Img_1.Jpg"), nullptr);
    EXPECT_EQ(*map.find("Img_1.Jpg"), 3);
    EXPECT_EQ(map.size(), 1u);
}

TEST(FoldedMapTest, OnlyAToZFold)
{
    FoldedMap<int> map;
    map.emplace("\xC3\xA9t\xC3\xA9.jpg", 1);
    map.emplace("@", 2);
    EXPECT_EQ(map.find("\xC3\x89t\xC3\xA9.jpg"), nullptr);
    EXPECT_EQ(map.find("`"), nullptr);
    EXPECT_EQ(map.find("a.jpgx"), nullptr);
    EXPECT_EQ(map.find(""), nullptr);
    map.emplace("", 4);
    ASSERT_NE(map.find(""), nullptr);
    EXPECT_EQ(*map.find(""), 4);
}

// Past the room it was made with the table grows, and every name put in before is still found
// with its own value; names alike but for a digit or the case of a letter stay apart or
// together as they should.
TEST(FoldedMapTest, GrowingKeepsEveryEntry)
{
    std::vector<std::string> names;
    for (int i = 0; i < 5000; ++i)
        names.push_back("Photo " + std::to_string(i) + ".JPG");
    FoldedMap<int> map(3);
    for (int i = 0; i < 5000; ++i)
        EXPECT_TRUE(map.emplace(names[static_cast<std::size_t>(i)], i).second);
    EXPECT_EQ(map.size(), 5000u);
    for (int i = 0; i < 5000; ++i) {
        const int *value = map.find(lowerAscii(names[static_cast<std::size_t>(i)]));
        ASSERT_NE(value, nullptr) << i;
        EXPECT_EQ(*value, i);
    }
    EXPECT_EQ(map.find("photo 5000.jpg"), nullptr);
}

} // namespace
} // namespace pictavo
