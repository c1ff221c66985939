/*
 * Checks the clock and locale helpers: date and time text, the current local time, and the
 * language tag taken from the environment. The locale and environment variables belong to the
 * whole process, so the tests that change them put them back, either through LocaleRestored or
 * with a list of saved values.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pictavo {
namespace {

// Puts the process's locale and its LC_ALL variable back as they were.
class LocaleRestored {
public:
    // A null locale asks for the current setting without changing it. The text is copied because a
    // later setlocale call may overwrite it.
    LocaleRestored() : locale(std::setlocale(LC_ALL, nullptr))
    {
        if (const char *value = std::getenv("LC_ALL"))
            lcAll = value;
    }
    ~LocaleRestored()
    {
        // An unset variable must be removed again; setting it to empty text would be a different
        // state.
        if (lcAll)
            ::setenv("LC_ALL", lcAll->c_str(), 1);
        else
            ::unsetenv("LC_ALL");
        std::setlocale(LC_ALL, locale.c_str());
    }
    // A copy would restore everything a second time when it is destroyed.
    LocaleRestored(const LocaleRestored &) = delete;
    LocaleRestored &operator=(const LocaleRestored &) = delete;

private:
    std::string locale;
    std::optional<std::string> lcAll;
};

TEST(ClockTest, CLocaleFormats)
{
    // Created before the locale is changed, and given a name so that it lives to the end of the
    // test.
    const LocaleRestored restored;
    std::setlocale(LC_ALL, "C");
    std::tm when {};
    // tm counts years from 1900 and months from 0, so month 11 below is December.
    when.tm_year = 2026 - 1900;
    when.tm_mon = 11;
    when.tm_mday = 20;
    when.tm_hour = 21;
    when.tm_min = 35;
    when.tm_sec = 50;
    EXPECT_EQ(shortDate(when), "12/20/26");
    EXPECT_EQ(longTime(when), "21:35:50");

    // Single digits throughout, to show that each part is padded to two.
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
    // The two readings bracket the call. Times are whole seconds, so equality with either end is
    // allowed.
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

// The encoding and the @ part are dropped, and case is put right: "pt_br.utf8" gives "pt-BR". An
// unusable region leaves the language alone, as in "de_DE-x"; an unusable language, and the names
// C and POSIX, give "en".
TEST(ClockTest, LanguageTagOfALocaleName)
{
    const std::pair<const char *, const char *> cases[] = {
        {"de_DE.UTF-8", "de-DE"}, {"fr", "fr"},          {"pt_br.utf8", "pt-BR"}, {"sr_RS@latin", "sr-RS"},
        {"ca_ES@valencia", "ca-ES"}, {"es_419", "es-419"}, {"EN_us", "en-US"},   {"", "en"},
        {"C", "en"},                {"C.UTF-8", "en"},     {"POSIX", "en"},      {"de_DE-x", "de"},
        {"../etc", "en"},           {"a\"b_CD", "en"},
    };
    for (const auto &[name, tag] : cases)
        EXPECT_EQ(languageTag(name), tag) << name;
}

// The first of LC_ALL, LC_MESSAGES and LANG that is set and not empty.
TEST(ClockTest, UserLanguageFollowsTheLocaleVariablesInOrder)
{
    struct Saved {
        const char *name;
        std::optional<std::string> value;
    };
    std::vector<Saved> saved;
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char *value = std::getenv(name);
        saved.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
    }
    // A null argument unsets the variable, while "" sets it to empty text.
    const auto set = [](const char *lcAll, const char *lcMessages, const char *lang) {
        const std::pair<const char *, const char *> values[] = {
            {"LC_ALL", lcAll}, {"LC_MESSAGES", lcMessages}, {"LANG", lang}};
        for (const auto &[name, value] : values)
            value ? ::setenv(name, value, 1) : ::unsetenv(name);
        return userLanguage();
    };
    EXPECT_EQ(set("nl_NL.UTF-8", "de_DE", "fr_FR"), "nl-NL");
    EXPECT_EQ(set("", "de_DE", "fr_FR"), "de-DE");
    EXPECT_EQ(set(nullptr, nullptr, "fr_FR.UTF-8"), "fr-FR");
    // "C" counts as set, so it wins over the German and French names and gives "en", whereas the
    // empty value above was passed over.
    EXPECT_EQ(set("C", "de_DE", "fr_FR"), "en");
    EXPECT_EQ(set(nullptr, nullptr, nullptr), "en");
    // The checks above are EXPECTs, which carry on after a failure, so this is reached and the
    // variables are put back.
    for (const Saved &s : saved)
        s.value ? ::setenv(s.name, s.value->c_str(), 1) : ::unsetenv(s.name);
}

} // namespace
} // namespace pictavo
