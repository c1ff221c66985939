/*
 * Checks the text an error box shows, where the message's last byte settles whether a full stop is
 * added, and that Error hands its message on unchanged as a std::runtime_error.
 */
#include "platform/Error.h"

#include <gtest/gtest.h>

namespace pictavo {
namespace {

struct BoxCase {
    const char *name;
    std::string text;
    std::string shown;
};

class ErrorBoxTextTest : public testing::TestWithParam<BoxCase> {};

TEST_P(ErrorBoxTextTest, AddsClosingFullStopAfterCodesAboveIt)
{
    EXPECT_EQ(errorBoxText(GetParam().text), GetParam().shown);
}

// The border lies at '.', 0x2E: '-' (0x2D) stays bare and '/' (0x2F) gets the stop. The 0xA9 that
// ends the UTF-8 letter must count as unsigned.
INSTANTIATE_TEST_SUITE_P(
    Texts, ErrorBoxTextTest,
    testing::Values(BoxCase{"Empty", "", ""}, BoxCase{"Letter", "Disk full", "Disk full."},
                    BoxCase{"Digit", "I/O error 5", "I/O error 5."},
                    BoxCase{"FullStop", "Done.", "Done."}, BoxCase{"Exclamation", "Pictavo created!", "Pictavo created!"},
                    BoxCase{"Hyphen", "a-", "a-"}, BoxCase{"Slash", "a/", "a/."},
                    BoxCase{"NonAsciiByte", "caf\xC3\xA9", "caf\xC3\xA9."}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ErrorTest, WhatIsTheTextWithoutFullStop)
{
    try {
        throw Error("Cannot open file x.jpg");
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "Cannot open file x.jpg");
    }
}

} // namespace
} // namespace pictavo
