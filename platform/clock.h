#pragma once

// The user's short date and long time formats, from LC_TIME.

#include <ctime>
#include <string>

namespace pictavo {

// setlocale(LC_ALL, "") once, at program start.
void useUserLocale();

std::tm localNow();
// nl_langinfo(D_FMT) and nl_langinfo(T_FMT), filled by strftime.
std::string shortDate(const std::tm &when);
std::string longTime(const std::tm &when);

} // namespace pictavo
