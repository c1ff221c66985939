#pragma once

// The command line of pictavo-album, read into a value. Pure: no file, no output.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pictavo {

inline constexpr const char *CliProgramName = "pictavo-album";
// The most threads --threads accepts.
inline constexpr unsigned MaxThreads = 64;

struct CliOptions {
    enum class Action { Create, Check, Help, Version };
    enum class Format { Text, Json };
    Action action = Action::Create;
    // How --check prints its findings; none is text.
    std::optional<Format> format;
    // Each page setting given on the command line; none leaves the stored one.
    std::optional<std::string> title;
    std::optional<std::string> index;
    std::optional<bool> headings;
    // How many threads measure the pictures at most; none is the default.
    std::optional<unsigned> threads;
    // The folder option "WebCopies" for this run; none leaves the stored one.
    std::optional<bool> webCopies;
    // The folder option "AllKinds" for this run; none leaves the stored one.
    std::optional<bool> allKinds;
    // The folder option "Order" for this run, true for Taken; none leaves the stored one.
    std::optional<bool> orderTaken;
    // The folder option "Videos" for this run; none leaves the stored one.
    std::optional<bool> videos;

    // --captions: pictures without a description take their files' captions for the page
    // (and the check), the catalogue unchanged; --no-captions or none: they do not.
    bool captions = false;
    // The picture folder; none is the current directory.
    std::optional<std::string> folder;
};

struct CliParse {
    CliOptions options;
    // The usage error, without the program name; empty when the command line is sound.
    std::string error;
};

// Reads the arguments that follow the program name.
CliParse parseCliOptions(std::span<const std::string> args);

// The text of --help.
std::string cliUsageText();
// The two lines printed for a usage error.
std::string cliUsageErrorText(std::string_view error);

} // namespace pictavo
