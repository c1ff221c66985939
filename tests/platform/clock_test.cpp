#include "platform/clock.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>

namespace pictavo {
namespace {

TEST(ClockTest, CLocaleFormats)
{
    std::setlocale(LC_ALL, "C");
    std::tm when {};
    when.tm_year = 2026 - 1900;
    when.tm_mon = 11;
    when.tm_mday = 20;
    when.tm_hour = 21;
    when.tm_min = 35;
    when.tm_sec = 50;
    EXPECT_EQ(shortDate(when), "12/20/26");
    EXPECT_EQ(longTime(when), "21:35:50");

    when.tm_mon = 0;
    when.tm_mday = 2;
    when.tm_hour = 3;
    when.tm_min = 4;
    when.tm_sec = 5;
    EXPECT_EQ(shortDate(when), "01/02/26");
    EXPECT_EQ(longTime(when), "03:04:05");
}

TEST(ClockTest, LocalNowIsTheLocalTimeOfNow)
{
    const std::time_t before = std::time(nullptr);
    std::tm now = localNow();
    const std::time_t after = std::time(nullptr);
    const std::time_t back = std::mktime(&now);
    EXPECT_GE(back, before);
    EXPECT_LE(back, after);
}

TEST(ClockTest, UserLocaleComesFromTheEnvironment)
{
    ::setenv("LC_ALL", "C", 1);
    useUserLocale();
    EXPECT_STREQ(std::setlocale(LC_TIME, nullptr), "C");
    ::unsetenv("LC_ALL");
}

} // namespace
} // namespace pictavo
