#pragma once

// The user's short date and long time formats, from LC_TIME, and the language of the
// messages, from the locale's variables.

#include <ctime>
#include <string>
#include <string_view>

namespace pictavo {

// setlocale(LC_ALL, "") once, at program start.
void useUserLocale();

std::tm localNow();
// nl_langinfo(D_FMT) and nl_langinfo(T_FMT), filled by strftime.
std::string shortDate(const std::tm &when);
std::string longTime(const std::tm &when);

// The language of a locale name as a language tag for HTML's lang: "de_DE.UTF-8" -> "de-DE",
// "sr_RS@latin" -> "sr-RS", "fr" -> "fr"; "en" for an empty name, "C", "POSIX" ("C.UTF-8"
// too) and a name that is no language.
std::string languageTag(std::string_view localeName);
// The language the messages are in: the first set of LC_ALL, LC_MESSAGES and LANG, as
// languageTag gives it.
std::string userLanguage();

} // namespace pictavo
