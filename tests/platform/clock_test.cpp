#include "platform/clock.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>

namespace pictavo {
namespace {

// Puts the process's locale and its LC_ALL variable back as they were.
class LocaleRestored {
public:
    LocaleRestored() : locale(std::setlocale(LC_ALL, nullptr))
    {
        if (const char *value = std::getenv("LC_ALL"))
            lcAll = value;
    }
    ~LocaleRestored()
    {
        if (lcAll)
            ::setenv("LC_ALL", lcAll->c_str(), 1);
        else
            ::unsetenv("LC_ALL");
        std::setlocale(LC_ALL, locale.c_str());
    }
    LocaleRestored(const LocaleRestored &) = delete;
    LocaleRestored &operator=(const LocaleRestored &) = delete;

private:
    std::string locale;
    std::optional<std::string> lcAll;
};

TEST(ClockTest, CLocaleFormats)
{
    const LocaleRestored restored;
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
    const LocaleRestored restored;
    ::setenv("LC_ALL", "C", 1);
    useUserLocale();
    EXPECT_STREQ(std::setlocale(LC_TIME, nullptr), "C");
}

} // namespace
} // namespace pictavo
