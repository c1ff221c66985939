/*
 * Gives the local time, its date and time texts in the user's locale, and the user's language as a
 * tag. useUserLocale has to run before shortDate and longTime, since a process starts in the "C"
 * locale and both take their patterns from the current one. userLanguage reads the environment
 * itself and does not depend on that call.
 */
#include "platform/clock.h"

#include <clocale>
#include <cstdlib>
#include <langinfo.h>

namespace pictavo {

void useUserLocale()
{
    std::setlocale(LC_ALL, "");
}

std::tm localNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm when {};
    ::localtime_r(&now, &when);
    return when;
}

namespace {

// strftime returns 0 when the buffer is too small, so the buffer grows from 64 by fours; at 16384
// a 0 is accepted and the text is empty.
std::string format(const char *pattern, const std::tm &when)
{
    if (pattern == nullptr || *pattern == '\0')
        return {};
    std::string text(64, '\0');
    for (;;) {
        const std::size_t length = std::strftime(text.data(), text.size(), pattern, &when);
        if (length > 0 || text.size() > 4096) {
            text.resize(length);
            return text;
        }
        text.resize(text.size() * 4);
    }
}

} // namespace

std::string shortDate(const std::tm &when)
{
    return format(::nl_langinfo(D_FMT), when);
}

std::string longTime(const std::tm &when)
{
    return format(::nl_langinfo(T_FMT), when);
}

namespace {

// Compares ASCII ranges because isalpha would follow the locale that useUserLocale sets.
bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isAlnum(char c)
{
    return isLetter(c) || (c >= '0' && c <= '9');
}

char lowered(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

char raised(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

} // namespace

// "pt_br.UTF-8" gives "pt-BR"; "C.UTF-8" gives "en", its language being one letter. An unfit
// territory is dropped and the language kept.
std::string languageTag(std::string_view localeName)
{
    // language[_territory][.codeset][@modifier]
    const std::string_view name = localeName.substr(0, localeName.find_first_of(".@"));
    const std::size_t split = name.find('_');
    const std::string_view language = name.substr(0, split);
    // Without the test, npos + 1 would wrap to 0 and the language would be taken as the territory.
    const std::string_view territory = split == std::string_view::npos ? std::string_view() : name.substr(split + 1);
    const auto all = [](std::string_view text, bool (*good)(char)) {
        for (const char c : text)
            if (!good(c))
                return false;
        return true;
    };
    // Two or three letters ("C" and "POSIX" are none), and a territory of letters or digits.
    if (language.size() < 2 || language.size() > 3 || !all(language, isLetter))
        return "en";
    std::string tag;
    for (const char c : language)
        tag += lowered(c);
    if (territory.size() >= 2 && territory.size() <= 3 && all(territory, isAlnum)) {
        tag += '-';
        for (const char c : territory)
            tag += raised(c);
    }
    return tag;
}

// The first variable that is set and not empty decides: LC_ALL=C gives "en" even when LANG is
// fr_FR.
std::string userLanguage()
{
    for (const char *variable : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char *value = std::getenv(variable); value != nullptr && *value != '\0')
            return languageTag(value);
    return "en";
}

} // namespace pictavo
