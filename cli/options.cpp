/*
 * Turns the command line's arguments into a CliParse, which holds either the chosen options or the
 * text of the first usage error, and builds the help text. parseCliOptions walks the arguments
 * once, looks each option's name up in a constant table and hands the matching row with its value
 * to apply, which writes the field of CliOptions. The page settings that are not given stay empty,
 * so the caller can tell "not given" from "switched off" and keep what the folder has stored.
 * Nothing here touches the file system; whether FOLDER exists is for the caller to find out.
 */
#include "cli/options.h"

#include <charconv>

namespace pictavo {

namespace {

// The options that take no value and switch one page setting on or off are one kind,
// Switch, with the setting and the value they give it; the others have a kind of their own.
enum class Kind { Switch, Title, Index, Order, Captions, NoCaptions, Check, Format, Threads, Help, Version };

// One row of the option table. setting and on are read for Kind::Switch alone, and apply follows
// setting without testing it, so a Switch row must name a field; the other rows leave it null.
struct Known {
    std::string_view name;
    Kind kind;
    bool takesValue;
    std::optional<bool> CliOptions::*setting = nullptr;
    bool on = false;
};

// Both options of a pair point at the same field with opposite values, which is what makes the
// last one win: --videos --no-videos leaves videos false. A new on/off option needs just its row
// here and its help text; any other kind needs a case in apply as well.
constexpr Known knownOptions[] = {
    {"--title", Kind::Title, true},
    {"--index", Kind::Index, true},
    {"--headings", Kind::Switch, false, &CliOptions::headings, true},
    {"--no-headings", Kind::Switch, false, &CliOptions::headings, false},
    {"--web-copies", Kind::Switch, false, &CliOptions::webCopies, true},
    {"--no-web-copies", Kind::Switch, false, &CliOptions::webCopies, false},
    {"--all-kinds", Kind::Switch, false, &CliOptions::allKinds, true},
    {"--no-all-kinds", Kind::Switch, false, &CliOptions::allKinds, false},
    {"--order", Kind::Order, true},
    {"--videos", Kind::Switch, false, &CliOptions::videos, true},
    {"--no-videos", Kind::Switch, false, &CliOptions::videos, false},
    {"--captions", Kind::Captions, false},
    {"--no-captions", Kind::NoCaptions, false},
    {"--check", Kind::Check, false},
    {"--format", Kind::Format, true},
    {"--threads", Kind::Threads, true},
    {"--help", Kind::Help, false},
    {"--version", Kind::Version, false},
};

// Compares whole names, dashes included, so a shortened --head is not taken for --headings. The
// pointer leads into the constant table and stays valid for the whole run.
const Known *findOption(std::string_view name)
{
    for (const Known &k : knownOptions)
        if (k.name == name)
            return &k;
    return nullptr;
}

// Returns the usage error, or an empty text.
std::string apply(CliOptions &o, const Known &known, std::string value)
{
    switch (known.kind) {
    case Kind::Switch:
        // The row's member pointer picks the field, so this one case serves all the on/off
        // options.
        o.*known.setting = known.on;
        break;
    case Kind::Title:
        o.title = std::move(value);
        break;
    case Kind::Index:
        o.index = std::move(value);
        break;
    case Kind::Order:
        // Both words fill the optional: --order name is thereby able to replace a stored order by
        // time taken, which leaving the option out would not do.
        if (value == "taken")
            o.orderTaken = true;
        else if (value == "name")
            o.orderTaken = false;
        else
            return "unknown order " + value + " (taken or name)";
        break;
    case Kind::Captions:
        o.captions = true;
        break;
    case Kind::NoCaptions:
        o.captions = false;
        break;
    case Kind::Check:
        // The actions have a rank that does not depend on their order on the command line: Help
        // over Version over Check over Create. Here --check replaces only the initial Create, so
        // --version --check still shows the version.
        if (o.action == CliOptions::Action::Create)
            o.action = CliOptions::Action::Check;
        break;
    case Kind::Format:
        // Whether a format fits the action cannot be told yet, since --check may still follow;
        // parseCliOptions tests that after its loop.
        if (value == "text")
            o.format = CliOptions::Format::Text;
        else if (value == "json")
            o.format = CliOptions::Format::Json;
        else
            return "unknown format " + value + " (text or json)";
        break;
    case Kind::Threads: {
        unsigned n = 0;
        const char *end = value.data() + value.size();
        const auto [at, error] = std::from_chars(value.data(), end, n);
        // from_chars skips no blanks and takes no sign for an unsigned number, so " 4", "+4" and
        // "-1" are refused. For "4x" it succeeds but stops at the x, which the comparison with end
        // catches; a number too large for unsigned comes back as an error.
        if (value.empty() || error != std::errc() || at != end || n == 0 || n > MaxThreads)
            return "invalid thread count " + value + " (1 to " + std::to_string(MaxThreads) + ")";
        o.threads = n;
        break;
    }
    case Kind::Help:
        o.action = CliOptions::Action::Help;
        break;
    case Kind::Version:
        if (o.action != CliOptions::Action::Help)
            o.action = CliOptions::Action::Version;
        break;
    }
    return {};
}

} // namespace

// Expects the arguments without the program's name. It returns at the first error with the options
// only partly filled in, so the caller must look at error before using them.
CliParse parseCliOptions(std::span<const std::string> args)
{
    CliParse result;
    CliOptions &o = result.options;
    bool optionsEnded = false;

    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        // Only the first "--" ends the options; a second one after it is taken as the name of the
        // FOLDER.
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
            continue;
        }
        // A lone "-" is too short to be an option and counts as a FOLDER name, while "-x" comes in
        // here and is refused as unknown.
        if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
            const std::size_t eq = arg.find('=');
            // Without "=", eq is npos and substr gives the whole argument. The first "=" divides,
            // so --title=a=b has the value "a=b".
            const std::string_view name = std::string_view(arg).substr(0, eq);
            const Known *known = arg.starts_with("--") ? findOption(name) : nullptr;
            if (!known) {
                result.error = "unknown option " + std::string(name);
                return result;
            }
            std::string value;
            if (eq != std::string::npos) {
                // The test is for the "=" itself, so --check= is refused too, although its value
                // is empty.
                if (!known->takesValue) {
                    result.error = "option " + std::string(name) + " takes no argument";
                    return result;
                }
                value = arg.substr(eq + 1);
            } else if (known->takesValue) {
                if (i + 1 == args.size()) {
                    result.error = "option " + std::string(name) + " requires an argument";
                    return result;
                }
                // The next argument is the value whatever it looks like: --title -x is "-x".
                value = args[++i];
            }
            // Options take effect as they are read, so a later one overwrites an earlier one.
            result.error = apply(o, *known, std::move(value));
            if (!result.error.empty())
                return result;
            continue;
        }
        // Reached for "" before and after "--" alike, as with a quoted shell variable that is
        // empty.
        if (arg.empty()) {
            result.error = "the FOLDER name is empty";
            return result;
        }
        if (o.folder) {
            result.error = "more than one FOLDER given: " + *o.folder + " and " + arg;
            return result;
        }
        o.folder = arg;
    }
    // Done after the loop so that --format json --check is as good as the other order. With --help
    // or --version a format is let through and has no effect.
    if (o.format && o.action == CliOptions::Action::Create)
        result.error = "option --format goes with --check";
    return result;
}

namespace {

// The synopsis and what the program does.
std::string_view usageSynopsis()
{
    // The three help sections are joined with nothing between them, so each must end its own last
    // line; the blank line that sets off the option list is the end of this one.
    return "Usage: pictavo-album [--title TEXT] [--index NAME] [--headings | --no-headings]\n"
           "                     [--web-copies | --no-web-copies] [--all-kinds | --no-all-kinds]\n"
           "                     [--order taken|name] [--videos | --no-videos]\n"
           "                     [--captions | --no-captions]\n"
           "                     [--threads N] [FOLDER]\n"
           "       pictavo-album --check [--format text|json] [page options] [FOLDER]\n"
           "       pictavo-album --help | --version\n"
           "\n"
           "Makes the one-page web picture album of the pictures in FOLDER (the current\n"
           "directory when omitted): the index page, its template and its fragments are\n"
           "written into FOLDER.\n"
           "\n"
           "The page settings are read from FOLDER's PictavoDir.INI, with their defaults;\n"
           "each option given replaces one of them for this run. When the album has been\n"
           "created, the settings are saved into PictavoDir.INI.\n"
           "\n";
}

// The options that set the page.
std::string_view usagePageOptions()
{
    return "  --title TEXT    the web page title (--title \"\" gives an empty title, which\n"
           "                  is refused)\n"
           "  --index NAME    the index file name; the page is named after NAME up to its\n"
           "                  first \".\", lower-cased, with \".html\"\n"
           "  --headings      show each picture's file name on the page\n"
           "  --no-headings   do not show the file names; of --headings and --no-headings\n"
           "                  the one given last wins\n"
           "  --web-copies    also make upright, metadata-free copies of the pictures at\n"
           "                  the sizes the page shows them (in FOLDER/web, made again only\n"
           "                  when a picture changes) and let the page show those\n"
           "  --no-web-copies show the original pictures (the default); of the two, the\n"
           "                  one given last wins\n"
           "  --all-kinds     also take PNG, GIF, WebP, AVIF and HEIC pictures (*.png,\n"
           "                  *.gif, *.webp, *.avif, *.heic, *.heif) into the album\n"
           "  --no-all-kinds  only JPEG pictures, bitmaps, icons and metafiles (the\n"
           "                  default); of the two, the one given last wins\n"
           "  --order taken   the pictures in the order they were taken (the EXIF time,\n"
           "                  else the file's modification time); equal times by name\n"
           "  --order name    the pictures by name (the default); the --order given last\n"
           "                  wins\n"
           "  --videos        also take MP4, QuickTime and WebM videos (*.mp4, *.m4v,\n"
           "                  *.mov, *.webm) into the album beside the pictures\n"
           "  --no-videos     pictures only (the default); of the two, the one given last\n"
           "                  wins\n"
           "  --captions      each picture without a description takes the caption its\n"
           "                  file holds (XMP, IPTC, EXIF or PNG text) for the page; the\n"
           "                  catalogue is not changed\n"
           "  --no-captions   only the descriptions written in the editor (the default);\n"
           "                  of the two, the one given last wins\n";
}

// The options of the run, and what is written where.
std::string_view usageRunOptions()
{
    return "  --check         make no album: print what would break, leak or weigh too\n"
           "                  much once the page is on the web, one finding a line,\n"
           "                  grouped by kind, then a summary line; writes no file, and\n"
           "                  the page options given are checked but not saved\n"
           "  --format FORMAT how --check prints: text (the default) or json, one JSON\n"
           "                  object a line, the summary last\n"
           "  --threads N     measure the pictures on at most N threads (the default: one\n"
           "                  a core, at most 8) and make the web copies on at most N\n"
           "                  (the default: one a core); the album is the same for\n"
           "                  every N\n"
           "  --help          show this text and exit\n"
           "  --version       show the program's name and version and exit\n"
           "  --              end of the options: what follows is the FOLDER\n"
           "\n"
           "--title=TEXT, --index=NAME, --format=FORMAT and --threads=N may also be\n"
           "written in one argument.\n"
           "\n"
           "Messages and errors are written to standard error, \"Pictavo created!\" to\n"
           "standard output. When standard error is a terminal, the measuring of the\n"
           "pictures is shown there as it goes.\n"
           "\n"
           "Exit status: 0 when the album was created, 1 when the request was refused or\n"
           "failed, 2 for a usage error. With --check: 0 without findings, 1 with\n"
           "findings, 2 for a usage error or a folder that cannot be read.\n";
}

} // namespace

std::string cliUsageText()
{
    return std::string(usageSynopsis()) + std::string(usagePageOptions()) + std::string(usageRunOptions());
}

// Gives two complete lines, the last newline included, to be written as they are. Starting from a
// std::string makes each + join text.
std::string cliUsageErrorText(std::string_view error)
{
    return std::string(CliProgramName) + ": " + std::string(error) + "\nTry '" + CliProgramName +
           " --help'.\n";
}

} // namespace pictavo
