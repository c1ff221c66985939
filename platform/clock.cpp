#include "platform/clock.h"

#include <clocale>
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

} // namespace pictavo
