// The check before publishing: findings computed from the picture list, the page settings,
// the template and what reading each picture gave; and the reading itself, which writes
// nothing.

#include "album/check.h"

#include "album/Album.h"
#include "album/copyplan.h"
#include "core/Common.h"
#include "imaging/kinds.h"
#include "platform/Error.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/foldedmap.h"
#include "platform/folder.h"
#include "platform/pool.h"
#include "platform/text.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <set>
#include <utility>

namespace pictavo {

namespace {

constexpr std::size_t LongNameBytes = 200;

// "<Center>" and "</Center>" around a description on its picture line.
constexpr std::size_t DescriptionFrameBytes = 8 + 9;

// Elements that never have an end tag.
constexpr std::array<std::string_view, 14> VoidElements = {
    "area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "param", "source", "track", "wbr"};
// Elements whose end tag may be left out: the next element or its parent's end closes them.
constexpr std::array<std::string_view, 18> OptionalEndElements = {
    "p", "li", "dt", "dd", "option", "optgroup", "tr", "td", "th", "thead", "tbody", "tfoot", "colgroup",
    "rt", "rp", "html", "head", "body"};

template <std::size_t N>
bool among(const std::array<std::string_view, N> &names, std::string_view name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool isAsciiLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isTagNameChar(char c)
{
    return isAsciiLetter(c) || (c >= '0' && c <= '9') || c == '-' || c == ':';
}

bool isControl(unsigned char c)
{
    return c < 0x20 || c == 0x7F;
}

// The length of the well-formed UTF-8 character at text[at], or 0 when none starts there.
std::size_t utf8Length(std::string_view text, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char c = byte(at);
    if (c < 0x80)
        return 1;
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        if (c == 0xE0)
            low = 0xA0; // no overlong forms
        if (c == 0xED)
            high = 0x9F; // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        if (c == 0xF0)
            low = 0x90;
        if (c == 0xF4)
            high = 0x8F; // at most U+10FFFF
    } else {
        return 0;
    }
    if (at + length > text.size())
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(at + i);
        if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF))
            return 0;
    }
    return length;
}

std::string hexByte(unsigned char c)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    return {'\\', 'x', hex[c >> 4], hex[c & 0x0F]};
}

std::string jsonString(std::string_view text)
{
    std::string out = "\"";
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04X", c);
            out += buffer;
        } else {
            out += ch;
        }
    }
    out += '"';
    return out;
}

// A tag as written in a text: its name, lower-cased, and how it ends.
struct Tag {
    std::string name;
    std::string written; // the name as written, for messages
    bool closing = false;
    bool selfClosing = false;
};

// The position after the ">" that ends the tag starting at text[from], skipping quoted
// attribute values; npos when no ">" ends it.
std::size_t tagEnd(std::string_view text, std::size_t from)
{
    char quote = 0;
    for (std::size_t i = from; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i + 1;
        }
    }
    return std::string_view::npos;
}

struct MarkerNeed {
    Marker marker;
    const char *line;
    const char *what;
};
constexpr std::array<MarkerNeed, 3> NeededMarkers = {{
    {Marker::Thumbs, "<!--INC TN.INC -->", "the thumbnail table"},
    {Marker::Pictures, "<!--INC Pics.INC -->", "the pictures"},
    {Marker::Footer, "<!--INC DLM.INC -->", "the footer"},
}};

std::string count(std::uint64_t n, std::string_view one, std::string_view many)
{
    return decimal(static_cast<long long>(n)) + " " + std::string(n == 1 ? one : many);
}

// What the web copies of a picture say about it: that it keeps its original, and why, or
// that its copies' colours may be off.
template <typename Add>
void checkWebCopy(const Add &add, const std::string &fileName, const WebCopyNote &note)
{
    const std::string_view shown = ": the page shows the original";
    if (note.kept == KeptOriginal::TooLarge)
        add(FindingKind::WebCopy, concat("too large to make web copies of", shown),
            "save a smaller copy of it, at most " + decimal(MaxDecodedPixels / 1'000'000) + " million pixels");
    else if (note.kept == KeptOriginal::Damaged)
        add(FindingKind::WebCopy, concat("the picture is damaged: no web copies could be made of it", shown),
            "replace the file with a sound copy");
    else if (note.kept == KeptOriginal::Layout)
        add(FindingKind::WebCopy, concat("a layout that is not decoded gets no web copies", shown),
            "save it as a JPEG picture");
    else if (note.kept == KeptOriginal::LongName)
        add(FindingKind::WebCopy,
            concat("the name is ", count(fileName.size(), "byte", "bytes"),
                   ": too long for the names of its web copies", shown),
            "shorten the name");
    if (note.brokenProfile)
        add(FindingKind::WebCopy,
            "its colour profile is broken: the web copies take its colours as stored, and may look off",
            "save the picture again with a sound colour profile");
}

// The picture findings of one entry that depend on it alone.
// The page of web-sized copies writes a description whole.
void checkPicture(std::vector<Finding> &out, std::size_t number, const TPicRec &pic, const PictureFacts &facts,
                  bool descriptionsCut, bool webCopies)
{
    const std::string &name = pic.FileName;
    const auto add = [&](FindingKind kind, std::string problem, std::string advice) {
        out.push_back({kind, number, name, std::move(problem), std::move(advice)});
    };

    if (pictureKindOf(pic.FileName) == PictureKind::Metafile)
        add(FindingKind::Metafile, "browsers cannot show a metafile",
            "save it as a JPEG picture and take the metafile out of the folder");
    if (facts.endsEarly)
        add(FindingKind::EndsEarly, "the picture's data ends early: browsers show it partly grey", "replace the file");
    if (pictureKindOf(pic.FileName, true) == PictureKind::Heic && facts.originalShown)
        add(FindingKind::SafariOnly, "browsers other than Safari cannot show HEIC pictures",
            webCopies ? "save it as a JPEG picture" : "turn on web-sized copies");
    if (const std::string problems = nameProblems(pic.FileName); !problems.empty())
        add(FindingKind::BadName, "the name has " + problems + ": links to it break on other systems",
            "rename it");

    if (trimControls(pic.Description).empty()) {
        add(FindingKind::NoDescription, "no description: a screen reader reads out the file name instead",
            "write one in the description editor");
    } else {
        const std::size_t written = descriptionLine(pic.Description).size();
        if (descriptionsCut && written < DescriptionFrameBytes + pic.Description.size()) {
            const std::size_t kept = std::min(pic.Description.size(), written - 8);
            const std::string bytes = count(pic.Description.size(), "byte", "bytes");
            add(FindingKind::DescriptionCut,
                kept == pic.Description.size()
                    ? "the description is " + bytes + ": its picture line loses the closing </Center>"
                    : "the description is " + bytes + ": the page keeps its first " +
                          decimal(static_cast<long long>(kept)) + " and no closing </Center>",
                "shorten it to at most " + decimal(ShortStringMax - DescriptionFrameBytes) + " bytes");
        }
        if (const std::string problem = markupProblem(pic.Description); !problem.empty())
            add(FindingKind::BrokenMarkup, "the description's tags do not balance: " + problem,
                "correct them, or write &lt; for a plain \"<\": the description is copied into the page as HTML");
    }

    if (facts.hasGps)
        add(FindingKind::Location,
            "the picture holds the GPS position where it was taken, and the page links to the file",
            "remove the position from the picture's EXIF data before publishing");
    checkWebCopy(add, pic.FileName, facts.web);
    if (facts.error)
        add(FindingKind::Stops, *facts.error + ": the album stops at this picture",
            "replace the file or take it out of the folder");
}

} // namespace

std::string_view findingKindId(FindingKind kind)
{
    switch (kind) {
    case FindingKind::Refused: return "refused";
    case FindingKind::LeftOut: return "left-out";
    case FindingKind::Metafile: return "metafile";
    case FindingKind::EndsEarly: return "ends-early";
    case FindingKind::SafariOnly: return "safari-only";
    case FindingKind::CaseClash: return "case-clash";
    case FindingKind::BadName: return "bad-name";
    case FindingKind::NoDescription: return "no-description";
    case FindingKind::DescriptionCut: return "description-cut";
    case FindingKind::BrokenMarkup: return "broken-markup";
    case FindingKind::Location: return "location";
    case FindingKind::WebCopy: return "web-copy";
    case FindingKind::TooHeavy: return "too-heavy";
    case FindingKind::Stops: return "stops-album";
    case FindingKind::Template: return "template";
    }
    return "unknown";
}

std::string_view findingKindTitle(FindingKind kind)
{
    switch (kind) {
    case FindingKind::Refused: return "The album would be refused";
    case FindingKind::LeftOut: return "Left out of the album";
    case FindingKind::Metafile: return "Browsers cannot show it";
    case FindingKind::EndsEarly: return "Picture data ends early";
    case FindingKind::SafariOnly: return "Only Safari shows it";
    case FindingKind::CaseClash: return "Names that clash without case";
    case FindingKind::BadName: return "Names that travel badly";
    case FindingKind::NoDescription: return "No description";
    case FindingKind::DescriptionCut: return "Description cut on the page";
    case FindingKind::BrokenMarkup: return "Broken markup";
    case FindingKind::Location: return "Location published";
    case FindingKind::WebCopy: return "Web copies";
    case FindingKind::TooHeavy: return "Too heavy";
    case FindingKind::Stops: return "Would stop the album";
    case FindingKind::Template: return "Template";
    }
    return "Unknown";
}

bool isUtf8(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = utf8Length(text, i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

std::string printableName(std::string_view name)
{
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size();) {
        const std::size_t length = utf8Length(name, i);
        const auto c = static_cast<unsigned char>(name[i]);
        if (length == 0 || (length == 1 && isControl(c))) {
            out += hexByte(c);
            ++i;
        } else {
            out.append(name.substr(i, length));
            i += length;
        }
    }
    return out;
}

std::string nameProblems(std::string_view name)
{
    std::vector<std::string> problems;
    if (std::any_of(name.begin(), name.end(), [](char c) { return isControl(static_cast<unsigned char>(c)); }))
        problems.emplace_back("a control character");
    if (!isUtf8(name))
        problems.emplace_back("bytes that are not UTF-8");
    if (!name.empty() && (name.front() == ' ' || name.back() == ' '))
        problems.emplace_back("a blank at its start or end");
    if (name.size() > LongNameBytes)
        problems.push_back(decimal(static_cast<long long>(name.size())) + " bytes (more than " +
                           decimal(static_cast<long long>(LongNameBytes)) + ")");
    std::string joined;
    for (const std::string &p : problems)
        joined += (joined.empty() ? "" : ", ") + p;
    return joined;
}

std::string markupProblem(std::string_view text)
{
    std::vector<Tag> open;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] != '<') {
            ++i;
            continue;
        }
        if (text.substr(i).starts_with("<!--")) {
            const std::size_t end = text.find("-->", i + 4);
            if (end == std::string_view::npos)
                return "a comment \"<!--\" is never ended by \"-->\"";
            i = end + 3;
            continue;
        }
        const bool closing = i + 1 < text.size() && text[i + 1] == '/';
        const std::size_t nameStart = i + 1 + (closing ? 1 : 0);
        if (nameStart >= text.size() || !isAsciiLetter(text[nameStart]))
            return "a \"<\" that opens no tag";
        std::size_t nameEnd = nameStart;
        while (nameEnd < text.size() && isTagNameChar(text[nameEnd]))
            ++nameEnd;
        Tag tag;
        tag.written = std::string(text.substr(nameStart, nameEnd - nameStart));
        tag.name = lowerAscii(tag.written);
        tag.closing = closing;
        const std::size_t end = tagEnd(text, nameEnd);
        if (end == std::string_view::npos)
            return "<" + std::string(closing ? "/" : "") + tag.written + " is not ended by \">\"";
        tag.selfClosing = text[end - 2] == '/';
        i = end;

        if (among(VoidElements, tag.name))
            continue;
        if (!tag.closing) {
            if (!tag.selfClosing)
                open.push_back(std::move(tag));
            continue;
        }
        const auto match = std::find_if(open.rbegin(), open.rend(), [&](const Tag &t) { return t.name == tag.name; });
        if (match == open.rend())
            return "</" + tag.written + "> closes no open tag";
        // Elements still open inside the one closed here must have ended before it.
        for (auto inner = open.rbegin(); inner != match; ++inner)
            if (!among(OptionalEndElements, inner->name))
                return "<" + inner->written + "> is not closed before </" + tag.written + ">";
        open.erase(std::prev(match.base()), open.end());
    }
    for (auto left = open.rbegin(); left != open.rend(); ++left)
        if (!among(OptionalEndElements, left->name))
            return "<" + left->written + "> is never closed";
    return {};
}

namespace {

// The album would be refused without a title or an index file name.
void checkRefusal(std::vector<Finding> &out, const PageSettings &page, bool hasIndexName, const std::string &pageName)
{
    if (trimControls(page.PageTitle).empty())
        out.push_back({FindingKind::Refused, 0, pageName, "the web page title is missing: the album would be refused",
                       "type a title"});
    if (!hasIndexName)
        out.push_back({FindingKind::Refused, 0, pageName,
                       "the index file name is missing: the album would be refused", "type an index file name"});
}

const PictureFacts &factsAt(const CheckInput &input, std::size_t k)
{
    static const PictureFacts unread;
    return k < input.facts.size() ? input.facts[k] : unread;
}

// The first picture of each name once A-Z are folded; the later ones clash with it.
void checkCaseClashes(std::vector<Finding> &out, const std::vector<TPicRec> &pictures)
{
    FoldedMap<std::size_t> firstOfFolded(pictures.size());
    for (std::size_t k = 0; k < pictures.size(); ++k) {
        const TPicRec &pic = pictures[k];
        const auto [first, isNew] = firstOfFolded.emplace(pic.FileName, k);
        if (!isNew && pictures[*first].FileName != pic.FileName)
            out.push_back({FindingKind::CaseClash, k + 1, pic.FileName,
                           "the name differs from " + printableName(pictures[*first].FileName) +
                               " only in letter case: the two collide on a disk that ignores case",
                           "rename one of them"});
    }
}

// Each file that the album leaves out without the option AllKinds, with its kind's name.
void checkLeftOut(std::vector<Finding> &out, const std::vector<std::string> &leftOut)
{
    for (const std::string &name : leftOut)
        if (const PictureKindRow *row = pictureKindRowOf(name, true))
            out.push_back({FindingKind::LeftOut, 0, printableName(name),
                           "left out of the album: " + std::string(row->name) +
                               " pictures are included only with Include PNG, GIF, WebP, AVIF and HEIC pictures "
                               "(--all-kinds)",
                           "turn that option on to show it"});
}

void checkTitleMarkup(std::vector<Finding> &out, const std::string &title, const std::string &pageName)
{
    if (const std::string problem = markupProblem(title); !problem.empty())
        out.push_back({FindingKind::BrokenMarkup, 0, pageName, "the title's tags do not balance: " + problem,
                       "correct them, or write &lt; for a plain \"<\": the title is copied into the page as HTML"});
}

// What the first view loads of the pictures.
struct PicturesLoaded {
    std::uint64_t bytes = 0;
    std::size_t originals = 0;   // without web copies: the files, each counted once
};

PicturesLoaded picturesLoaded(const CheckInput &input)
{
    PicturesLoaded loaded;
    std::set<std::string_view> counted;
    for (std::size_t k = 0; k < input.pictures.size(); ++k) {
        const PictureFacts &facts = factsAt(input, k);
        // Both the thumbnail and the picture point to the same file: it loads once.
        if (input.webCopies)
            loaded.bytes += facts.webBytes;
        else if (counted.insert(input.pictures[k].FileName).second)
            loaded.bytes += facts.fileBytes;
    }
    loaded.originals = counted.size();
    return loaded;
}

void checkWeight(std::vector<Finding> &out, const CheckInput &input, const PicturesLoaded &pictures,
                 std::uint64_t firstViewBytes, const std::string &pageName)
{
    if (firstViewBytes <= HeavyPageBytes)
        return;
    const std::uint64_t seconds = (firstViewBytes * 8 + ReaderBitsPerSecond / 2) / ReaderBitsPerSecond;
    out.push_back({FindingKind::TooHeavy, 0, pageName,
                   "the first view loads " + megabytes(firstViewBytes) + " (the page " +
                       megabytes(input.pageBytes) + ", " +
                       (input.webCopies ? std::string("pictures")
                                        : count(pictures.originals, "picture", "pictures")) +
                       " " +
                       megabytes(pictures.bytes) + "): " + count(seconds, "second", "seconds") +
                       " at 10 Mbit/s",
                   "make smaller copies of the largest pictures, or split the album into several folders"});
}

void checkFileProblems(std::vector<Finding> &out, const std::vector<FileProblem> &problems)
{
    for (const FileProblem &problem : problems)
        out.push_back({FindingKind::Stops, 0, problem.name, problem.error + ": the album stops here",
                       "make the file readable, or remove it"});
}

// Each marker the page needs, once.
void checkTemplate(std::vector<Finding> &out, const LineList &templateLines, const std::string &templateName)
{
    for (const MarkerNeed &need : NeededMarkers) {
        const auto n = static_cast<std::uint64_t>(std::count_if(
            templateLines.begin(), templateLines.end(),
            [&](const std::string &line) { return markerOf(line) == need.marker; }));
        if (n == 0)
            out.push_back({FindingKind::Template, 0, templateName,
                           std::string("the template has no ") + need.line + " line: the page is made without " +
                               need.what,
                           std::string("add the line ") + need.line});
        else if (n > 1)
            out.push_back({FindingKind::Template, 0, templateName,
                           "the template has " + decimal(static_cast<long long>(n)) + " " + need.line + " lines: the page holds " +
                               need.what + " " + decimal(static_cast<long long>(n)) + " times",
                           "keep one of them"});
    }
}

// A template made before web copies were turned on: the page it gives is not fitted to a
// phone's screen.
void checkViewport(std::vector<Finding> &out, const LineList &templateLines, const std::string &templateName)
{
    if (!hasViewportLine(templateLines))
        out.push_back({FindingKind::Template, 0, templateName,
                       "the template was made for desktop browsers only: phones show the page zoomed out",
                       "delete " + printableName(templateName) + " to have a new one made, or add the viewport line"});
}

} // namespace

bool hasViewportLine(const LineList &templateLines)
{
    // <meta name="viewport" ...>, the name quoted either way or not at all, in any case.
    return std::any_of(templateLines.begin(), templateLines.end(), [](const std::string &line) {
        const std::string lowered = lowerAscii(line);
        return lowered.find("<meta") != std::string::npos &&
               (lowered.find("name=\"viewport\"") != std::string::npos ||
                lowered.find("name='viewport'") != std::string::npos ||
                lowered.find("name=viewport") != std::string::npos);
    });
}

CheckReport checkAlbum(const CheckInput &input)
{
    CheckReport report;
    report.pictures = input.pictures.size();
    std::vector<Finding> &out = report.findings;
    const std::optional<std::string> indexName = indexNameOf(input.page.IndexFile);
    const std::string pageName = indexName ? lowerAscii(*indexName) + ".html" : std::string("the page");

    checkRefusal(out, input.page, indexName.has_value(), pageName);
    for (std::size_t k = 0; k < input.pictures.size(); ++k)
        checkPicture(out, k + 1, input.pictures[k], factsAt(input, k), !input.webCopies, input.webCopies);
    checkCaseClashes(out, input.pictures);
    checkLeftOut(out, input.leftOut);
    checkTitleMarkup(out, input.page.PageTitle, pageName);
    const PicturesLoaded pictures = picturesLoaded(input);
    report.firstViewBytes = input.pageBytes + pictures.bytes;
    checkWeight(out, input, pictures, report.firstViewBytes, pageName);
    checkFileProblems(out, input.fileProblems);
    if (input.templateLines && indexName) {
        const std::string templateName = input.templateName.empty() ? *indexName + ".SRC" : input.templateName;
        checkTemplate(out, *input.templateLines, templateName);
        if (input.webCopies)
            checkViewport(out, *input.templateLines, templateName);
    }

    // One kind after the other, each in the order found.
    std::stable_sort(out.begin(), out.end(),
                     [](const Finding &a, const Finding &b) { return a.kind < b.kind; });
    return report;
}

namespace {

// The size of the plain file at path; none for anything else or nothing.
std::optional<std::uint64_t> plainFileSize(const std::string &path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        return static_cast<std::uint64_t>(st.st_size);
    return std::nullopt;
}

void loadDescriptions(State &s, std::vector<FileProblem> &problems)
{
    try {
        LoadDescriptions(s);
    } catch (const Error &e) {
        problems.push_back({CatalogName, e.what()});
    }
}

// A JPEG file cut off on its way (a copy or download that stopped) lacks the end marker
// FF D9 that closes every whole one. Looked for in the file's last block only, where it is
// unless much else follows the picture.
constexpr off_t LastBlockBytes = 4096;

bool lacksJpegEnd(const std::string &path)
{
    PlainFile file;
    if (file.open(path) != 0 || file.size() <= 0)
        return false;
    const off_t from = std::max<off_t>(0, file.size() - LastBlockBytes);
    std::string block(static_cast<std::size_t>(file.size() - from), '\0');
    const ssize_t n = file.pread(block.data(), block.size(), from);
    if (n <= 0)
        return false;
    block.resize(static_cast<std::size_t>(n));
    return block.find("\xFF\xD9") == std::string::npos;
}

// One picture read as the album reads it, under its lower-cased name, from path.
PictureFacts readPicture(PictureMeasurer &measurer, const std::string &lowered, const std::string &path,
                         bool allKinds)
{
    PictureFacts facts;
    try {
        // The same header reading gives the JPEG's EXIF facts.
        JpegInfo jpeg;
        facts.size = measurer.measure(lowered, path, &jpeg, false, allKinds);
        facts.hasGps = jpeg.hasGps;
        if (facts.size.width <= 0 || facts.size.height <= 0)
            facts.size = {};
        facts.endsEarly = pictureKindOf(lowered) == PictureKind::Jpeg && lacksJpegEnd(path);
    } catch (const Error &e) {
        facts.error = e.what();
    }
    facts.fileBytes = plainFileSize(path).value_or(0);
    return facts;
}

// On the album's pool of threads; every picture is read, also after one that fails, and its
// facts are put in its own place, so the findings never depend on the threads.
std::vector<PictureFacts> readPictures(const AlbumFolder &folder, const std::vector<TPicRec> &list, unsigned threads,
                                       bool allKinds)
{
    std::vector<std::string> listed;
    listed.reserve(list.size());
    for (const TPicRec &pic : list)
        listed.push_back(pic.FileName);
    const NameIndex names(listed);
    std::vector<PictureFacts> facts(list.size());
    forEachIndex<PictureMeasurer>(
        list.size(),
        [&](PictureMeasurer &measurer, std::size_t k) {
            const std::string lowered = lowerAscii(list[k].FileName);
            facts[k] = readPicture(measurer, lowered, joinPath(folder.path(), names.resolve(lowered)), allKinds);
        },
        {}, threads);
    return facts;
}

// The folder's template for the page, as the album reads it, and its name as the folder
// holds it; none when there is none (the album then makes one) or it cannot be read (a file
// problem).
std::optional<LineList> readTemplate(const AlbumFolder &folder, const PageSettings &page,
                                     std::vector<FileProblem> &problems, std::string &foundName)
{
    const std::optional<std::string> indexName = indexNameOf(page.IndexFile);
    if (!indexName)
        return std::nullopt;
    const std::string templatePath = *indexName + ".SRC";
    const std::string found = folder.existingFile(templatePath);
    if (found.empty())
        return std::nullopt;
    std::string bytes;
    if (readWholeFile(found, bytes) != 0) {
        problems.push_back({templatePath, "Cannot open file " + templatePath});
        return std::nullopt;
    }
    foundName = found.substr(found.rfind('/') + 1);
    return splitLines(bytes);
}

// The size of the plain file name in the web folder; none for anything else or nothing
// (a link is not followed).
std::optional<std::uint64_t> copySize(const WebFolder *web, const std::string &name)
{
    struct stat st {};
    if (web && web->isOpen() && ::fstatat(web->fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(st.st_mode))
        return static_cast<std::uint64_t>(st.st_size);
    return std::nullopt;
}

// What the picture at position (from 0) of the list loads on the first view with web
// copies: its thumbnail and its 1x picture where the page does not load them late. A copy
// not made yet (or any, without a web folder that can be used) counts as its original, the
// most it can weigh; the original, where it serves both, loads once.
std::uint64_t webBytesOf(const WebFolder *web, const std::string &fileName, const WebCopyPlan &plan,
                         std::uint64_t fileBytes, std::size_t position)
{
    std::uint64_t bytes = 0;
    bool originalLoaded = false;
    const auto original = [&] {
        if (!originalLoaded)
            bytes += fileBytes;
        originalLoaded = true;
    };
    const auto add = [&](bool loaded, PictureSize copy, WebCopyKind kind) {
        if (!loaded)
            return;
        const std::optional<std::uint64_t> made =
            copy.width > 0 ? copySize(web, webCopyName(fileName, kind, plan.format)) : std::nullopt;
        if (made)
            bytes += *made;
        else
            original();
    };
    add(position < LazyThumbnailsFrom, plan.thumb, WebCopyKind::Thumb);
    add(position < LazyPicturesFrom, plan.oneX, WebCopyKind::OneX);
    return bytes;
}

// The copies the page of web copies would show, each picture's webBytes and web note set
// from them. A web folder that cannot be used is a file problem, and no copy is counted.
std::vector<WebCopyPlan> weighWebCopies(const AlbumFolder &folder, const std::vector<TPicRec> &list,
                                        std::vector<PictureFacts> &facts, std::vector<FileProblem> &problems)
{
    std::unique_ptr<WebFolder> web;
    try {
        web = std::make_unique<WebFolder>(folder.path(), false);
    } catch (const Error &e) {
        problems.push_back({WebFolderName, e.what()});
    }
    std::vector<WebPicture> pictures;
    pictures.reserve(list.size());
    for (std::size_t k = 0; k < list.size(); ++k)
        pictures.push_back({list[k].FileName, pictureKindOf(list[k].FileName, true), facts[k].size});
    const std::vector<WebCopyNote> notes =
        web ? webCopyNotes(*web, folder.path(), pictures) : std::vector<WebCopyNote>(list.size());
    std::vector<WebCopyPlan> plans;
    plans.reserve(list.size());
    for (std::size_t k = 0; k < list.size(); ++k) {
        WebCopyPlan plan = planWebCopies(pictures[k].kind, pictures[k].upright);
        if (notes[k].kept)
            plan = WebCopyPlan{{}, {}, {}, plan.thumbShownHeight};
        plan.format = notes[k].format;
        facts[k].web = notes[k];
        facts[k].webBytes = webBytesOf(web.get(), list[k].FileName, plan, facts[k].fileBytes, k);
        facts[k].originalShown = plan.thumb.width == 0 || plan.oneX.width == 0;
        plans.push_back(plan);
    }
    return plans;
}

// Counts the bytes written to it without keeping them.
class ByteCount : public ByteSink {
public:
    void write(std::string_view bytes) override { count += bytes.size(); }
    std::uint64_t count = 0;
};

// The bytes of the page as the album would write it from templateLines.
std::uint64_t pageWeight(const State &s, const AlbumFolder &folder, const LineList &templateLines,
                         const std::vector<PictureFacts> &facts, WebCopyPlans copies,
                         std::vector<FileProblem> &problems)
{
    std::size_t emailMarkers = 0;
    for (const std::string &line : templateLines)
        emailMarkers += markerOf(line) == Marker::Email ? 1 : 0;
    std::optional<EmailFragment> email;
    try {
        email.emplace(folder, emailMarkers);
    } catch (const Error &e) {
        problems.push_back({EmailFileName, e.what()});
    }
    const std::vector<TPicRec> &list = s.common.PicList;
    const bool headings = s.main.Page.PicHeadings;
    const std::tm now = localNow();
    const std::string thumbs = thumbnailFragment(list, headings, copies);
    const std::string pictures =
        pictureFragment(list, headings, [&](std::size_t k, const std::string &) { return facts[k].size; }, copies);
    const std::string footer = footerFragment(s.vinfo, shortDate(now), longTime(now), copies != nullptr);
    TextFragment thumbFragment(thumbs), pictureFragment(pictures), footerFragment(footer);
    ByteCount page;
    try {
        assemblePage(templateLines, {&thumbFragment, &pictureFragment, email ? &*email : nullptr, &footerFragment},
                     page);
    } catch (const Error &e) {
        problems.push_back({EmailFileName, e.what()});
    }
    return page.count;
}

} // namespace

CheckReport CheckAlbum(State &s, unsigned threads)
{
    CheckInput input;
    input.page = s.main.Page;
    input.webCopies = s.main.Page.WebCopies;
    loadDescriptions(s, input.fileProblems);
    const AlbumFolder folder(s.common.PicDirPath);
    input.facts = readPictures(folder, s.common.PicList, threads, s.main.Page.AllKinds);
    input.templateLines = readTemplate(folder, s.main.Page, input.fileProblems, input.templateName);
    const LineList templateLines = input.templateLines
                                       ? *input.templateLines
                                       : defaultTemplate(s.main.Page.PageTitle, s.vinfo, s.main.Page.WebCopies);
    // With web copies the page points to the copies.
    std::vector<WebCopyPlan> plans;
    if (input.webCopies)
        plans = weighWebCopies(folder, s.common.PicList, input.facts, input.fileProblems);
    input.pageBytes = pageWeight(s, folder, templateLines, input.facts, input.webCopies ? &plans : nullptr,
                                 input.fileProblems);
    // What the album leaves out, from a listing of those kinds alone.
    if (!s.main.Page.AllKinds)
        input.leftOut = listFolder(folder.path(), otherKindsMask());
    input.pictures = s.common.PicList;
    return checkAlbum(input);
}

std::string findingLine(const Finding &finding)
{
    return printableName(finding.name) + ": " + finding.problem + "; " + finding.advice;
}

std::string megabytes(std::uint64_t bytes)
{
    const std::uint64_t tenths = (bytes + 50'000) / 100'000;
    return decimal(static_cast<long long>(tenths / 10)) + "." + decimal(static_cast<long long>(tenths % 10)) + " MB";
}

std::string summaryLine(const CheckReport &report)
{
    return count(report.pictures, "picture", "pictures") + ", " + count(report.findings.size(), "finding", "findings") +
           ", page " + megabytes(report.firstViewBytes);
}

namespace {

// A name's bytes in hexadecimal, two digits a byte, as its \xNN escapes write them.
std::string hexBytes(std::string_view bytes)
{
    std::string out;
    out.reserve(2 * bytes.size());
    for (const char c : bytes)
        out += hexByte(static_cast<unsigned char>(c)).substr(2);
    return out;
}

} // namespace

std::string findingJson(const Finding &finding)
{
    // A name printed with \xNN escapes is not the file's name: its bytes come too.
    const std::string name = printableName(finding.name);
    const std::string bytes = name == finding.name ? std::string() : ",\"nameBytes\":\"" + hexBytes(finding.name) + "\"";
    return "{\"kind\":" + jsonString(findingKindId(finding.kind)) +
           ",\"picture\":" + decimal(static_cast<long long>(finding.picture)) + ",\"name\":" + jsonString(name) + bytes +
           ",\"problem\":" + jsonString(finding.problem) + ",\"advice\":" + jsonString(finding.advice) + "}";
}

std::string summaryJson(const CheckReport &report)
{
    return "{\"pictures\":" + decimal(static_cast<long long>(report.pictures)) +
           ",\"findings\":" + decimal(static_cast<long long>(report.findings.size())) +
           ",\"pageBytes\":" + decimal(static_cast<long long>(report.firstViewBytes)) + "}";
}

} // namespace pictavo
