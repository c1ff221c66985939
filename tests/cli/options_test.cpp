/*
 * Checks how command-line arguments become options, an action or an error text, without running a
 * program. Each parsing test hands a list of strings to parseCliOptions through one helper and
 * looks at the CliParse that comes back. Tests of longer good input assert an empty error before
 * they read the options, while most bad input goes through a table that compares the error text
 * alone. The tests after that table cover the check action, the thread count and the texts shown
 * for a usage error and for help.
 */
#include "cli/options.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace pictavo {
namespace {

// Takes the vector by value so that a test can write its arguments as a braced list. The list
// holds no program name: an empty one stands for a call without arguments.
CliParse parse(std::vector<std::string> args)
{
    return parseCliOptions(args);
}

TEST(CliOptions, NoArgumentsCreatesInTheCurrentDirectoryWithStoredSettings)
{
    const CliParse p = parse({});
    EXPECT_EQ(p.error, "");
    EXPECT_EQ(p.options.action, CliOptions::Action::Create);
    // False here means that no title is held. A title given as empty is a different state, tested
    // below.
    EXPECT_FALSE(p.options.title);
    EXPECT_FALSE(p.options.index);
    EXPECT_FALSE(p.options.headings);
    EXPECT_FALSE(p.options.folder);
}

TEST(CliOptions, EveryOptionInBothSpellings)
{
    // Both lists must give the same result. The second also puts the folder between two options,
    // so its place in the line must not matter.
    for (const auto &args : {std::vector<std::string>{"--title", "Trip", "--index", "t.html", "--no-headings", "pics"},
                             std::vector<std::string>{"--title=Trip", "pics", "--index=t.html", "--no-headings"}}) {
        const CliParse p = parse(args);
        ASSERT_EQ(p.error, "");
        EXPECT_EQ(p.options.title, "Trip");
        EXPECT_EQ(p.options.index, "t.html");
        EXPECT_EQ(p.options.headings, false);
        EXPECT_EQ(p.options.folder, "pics");
    }
}

TEST(CliOptions, EmptyValuesAndValuesThatLookLikeOptionsAreKept)
{
    // Traced from the left: the first --title takes the empty string, --index= takes an empty
    // value, and the second --title takes the next argument whatever it looks like. So "--index"
    // ends up as the title and is not reported as an option without its argument.
    const CliParse p = parse({"--title", "", "--index=", "--title", "--index"});
    ASSERT_EQ(p.error, "");
    EXPECT_EQ(p.options.title, "--index");
    EXPECT_EQ(p.options.index, "");

    // Nothing after the "=" is still a value, unlike a --title that ends the line, which the error
    // table below refuses.
    const CliParse q = parse({"--title="});
    ASSERT_EQ(q.error, "");
    EXPECT_EQ(q.options.title, "");

    // Only the first "=" separates: the rest is the value.
    EXPECT_EQ(parse({"--title=a=b"}).options.title, "a=b");
}

TEST(CliOptions, TheLaterOfAPairOfFlagsWins)
{
    // Each pair is tried in both orders, so a parser that lets one spelling win regardless of its
    // place fails one of the two lines.
    EXPECT_EQ(parse({"--headings", "--no-headings"}).options.headings, false);
    EXPECT_EQ(parse({"--no-headings", "--headings"}).options.headings, true);
    EXPECT_EQ(parse({"--no-web-copies", "--web-copies"}).options.webCopies, true);
    EXPECT_EQ(parse({"--web-copies", "pics", "--no-web-copies"}).options.webCopies, false);
    EXPECT_FALSE(parse({"--headings"}).options.webCopies);
    // A flag with a value is refused, even where the value could be read as "on".
    EXPECT_EQ(parse({"--web-copies=1"}).error, "option --web-copies takes no argument");
    EXPECT_EQ(parse({"--no-all-kinds", "--all-kinds"}).options.allKinds, true);
    EXPECT_EQ(parse({"--all-kinds", "--no-all-kinds"}).options.allKinds, false);
    EXPECT_FALSE(parse({"--web-copies"}).options.allKinds);
    // The order is no pair of flags but one option with a value: "taken" gives true and "name"
    // gives false. The two spellings are mixed to show that they set the same option.
    EXPECT_EQ(parse({"--order", "name", "--order=taken"}).options.orderTaken, true);
    EXPECT_EQ(parse({"--order=taken", "pics", "--order", "name"}).options.orderTaken, false);
    EXPECT_FALSE(parse({"--all-kinds"}).options.orderTaken);
    EXPECT_EQ(parse({"--no-videos", "--videos"}).options.videos, true);
    EXPECT_EQ(parse({"--videos", "pics", "--no-videos"}).options.videos, false);
    EXPECT_FALSE(parse({"--all-kinds"}).options.videos);
}

TEST(CliOptions, DoubleDashEndsTheOptions)
{
    // The option before the "--" still counts, while "--title" after it is a plain folder name and
    // does not ask for a value.
    const CliParse p = parse({"--headings", "--", "--title"});
    ASSERT_EQ(p.error, "");
    EXPECT_EQ(p.options.folder, "--title");
    EXPECT_FALSE(p.options.title);
    // A lone "-" is a folder name, not an option.
    EXPECT_EQ(parse({"-"}).options.folder, "-");
}

TEST(CliOptions, HelpWinsOverVersionInEitherOrder)
{
    // The last argument does not simply win here, as it does for the paired flags: help is the
    // action whether it comes first or last, also after a folder.
    EXPECT_EQ(parse({"--version"}).options.action, CliOptions::Action::Version);
    EXPECT_EQ(parse({"--help", "--version"}).options.action, CliOptions::Action::Help);
    EXPECT_EQ(parse({"--version", "--help"}).options.action, CliOptions::Action::Help);
    EXPECT_EQ(parse({"pics", "--help"}).options.action, CliOptions::Action::Help);
}

// One bad command line. The error must match in full, including the option or value it quotes.
struct ErrorCase {
    const char *name;
    std::vector<std::string> args;
    std::string error;
};

// GoogleTest finds this by the argument's namespace when it prints a parameter, so it must stay in
// the same namespace as ErrorCase.
void PrintTo(const ErrorCase &c, std::ostream *os)
{
    *os << c.name;
}


class CliOptionErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(CliOptionErrors, NameTheFault)
{
    EXPECT_EQ(parse(GetParam().args).error, GetParam().error);
}

// An unknown option is quoted without its value, so --colour=red gives "--colour", and a shortened
// name such as --tit is unknown too. An error stands even when --help follows it. Thread counts
// are quoted as written, so an empty one leaves two spaces in the text. The case names become test
// names: they must be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Usage, CliOptionErrors,
    testing::Values(ErrorCase{"UnknownLong", {"--x"}, "unknown option --x"},
                    ErrorCase{"UnknownWithValue", {"--colour=red"}, "unknown option --colour"},
                    ErrorCase{"ShortOption", {"-h"}, "unknown option -h"},
                    ErrorCase{"Abbreviation", {"--tit", "x"}, "unknown option --tit"},
                    ErrorCase{"TitleWithoutValue", {"pics", "--title"}, "option --title requires an argument"},
                    ErrorCase{"IndexWithoutValue", {"--index"}, "option --index requires an argument"},
                    ErrorCase{"FlagWithValue", {"--headings=1"}, "option --headings takes no argument"},
                    ErrorCase{"TwoFolders", {"a", "b"}, "more than one FOLDER given: a and b"},
                    ErrorCase{"TwoFoldersAfterDoubleDash", {"a", "--", "b"}, "more than one FOLDER given: a and b"},
                    ErrorCase{"EmptyFolder", {""}, "the FOLDER name is empty"},
                    ErrorCase{"ErrorBeforeHelp", {"--x", "--help"}, "unknown option --x"},
                    ErrorCase{"UnknownFormat", {"--check", "--format=csv"}, "unknown format csv (text or json)"},
                    ErrorCase{"UnknownOrder", {"--order", "Taken"}, "unknown order Taken (taken or name)"},
                    ErrorCase{"OrderWithoutValue", {"--order"}, "option --order requires an argument"},
                    ErrorCase{"FormatWithoutCheck", {"--format=json"}, "option --format goes with --check"},
                    ErrorCase{"CheckWithValue", {"--check=all"}, "option --check takes no argument"},
                    ErrorCase{"NoThreads", {"--threads=0"}, "invalid thread count 0 (1 to 64)"},
                    ErrorCase{"TooManyThreads", {"--threads", "65"}, "invalid thread count 65 (1 to 64)"},
                    ErrorCase{"ThreadsNotANumber", {"--threads", "4x"}, "invalid thread count 4x (1 to 64)"},
                    ErrorCase{"ThreadsSigned", {"--threads=+2"}, "invalid thread count +2 (1 to 64)"},
                    ErrorCase{"ThreadsEmpty", {"--threads="}, "invalid thread count  (1 to 64)"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(CliOptions, CheckTakesThePageOptionsAndAFormat)
{
    // --format comes before --check here and is accepted, so whether the two go together can only
    // be judged once the whole line is read.
    const CliParse p = parse({"--title", "T", "pics", "--format", "json", "--check", "--format=text"});
    ASSERT_EQ(p.error, "");
    EXPECT_EQ(p.options.action, CliOptions::Action::Check);
    EXPECT_EQ(p.options.format, CliOptions::Format::Text); // the later wins
    EXPECT_EQ(p.options.title, "T");
    EXPECT_EQ(p.options.folder, "pics");
    EXPECT_EQ(parse({"--check", "--help"}).options.action, CliOptions::Action::Help);
}

TEST(CliOptions, ThreadsLowerTheMeasuringThreads)
{
    // No thread count given is nullopt, not some default number. The highest count allowed, 64, is
    // accepted below, while 0 and 65 are in the error table.
    EXPECT_EQ(parse({}).options.threads, std::nullopt);
    const CliParse p = parse({"--threads", "3", "pics", "--threads=1"});
    ASSERT_EQ(p.error, "");
    EXPECT_EQ(p.options.threads, 1u); // the later wins
    EXPECT_EQ(parse({"--threads=64"}).options.threads, 64u);
}

TEST(CliOptions, UsageErrorTextPointsToHelp)
{
    // The program's name goes before the message, and both lines end in a newline.
    EXPECT_EQ(cliUsageErrorText("unknown option --x"),
              "pictavo-album: unknown option --x\nTry 'pictavo-album --help'.\n");
}

TEST(CliOptions, HelpExplainsEveryOption)
{
    // The texts are only searched for, so their order and layout may change freely. Both flags of
    // a pair need an entry, as "--no-headings" does not contain "--headings". A new option has to
    // be added to this list by hand.
    const std::string help = cliUsageText();
    for (const char *option : {"--title TEXT", "--index NAME", "--headings", "--no-headings", "--help",
                               "--version", "--check", "--format", "--threads N", "--web-copies",
                               "--no-web-copies", "--all-kinds", "--no-all-kinds", "--videos", "--no-videos", "FOLDER", "Exit status"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
}

} // namespace
} // namespace pictavo
