// The check's findings about descriptions and markup: a description that is missing, one
// that its picture line cuts, tags of a description or of the title that do not balance, and
// the captions in the pictures' files that the album leaves unused.

#include "album/checkparts.h"

#include "core/Common.h"
#include "platform/text.h"

#include <algorithm>
#include <array>

namespace pictavo {

namespace {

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

} // namespace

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

void checkDescription(const PictureFindings &add, const std::string &description, bool descriptionsCut)
{
    if (trimControls(description).empty()) {
        add(FindingKind::NoDescription, "no description: a screen reader reads out the file name instead",
            "write one in the description editor");
    } else {
        const std::size_t written = descriptionLine(description).size();
        if (descriptionsCut && written < DescriptionFrameBytes + description.size()) {
            const std::size_t kept = std::min(description.size(), written - 8);
            const std::string bytes = count(description.size(), "byte", "bytes");
            add(FindingKind::DescriptionCut,
                kept == description.size()
                    ? "the description is " + bytes + ": its picture line loses the closing </Center>"
                    : "the description is " + bytes + ": the page keeps its first " +
                          decimal(static_cast<long long>(kept)) + " and no closing </Center>",
                "shorten it to at most " + decimal(ShortStringMax - DescriptionFrameBytes) + " bytes");
        }
        if (const std::string problem = markupProblem(description); !problem.empty())
            add(FindingKind::BrokenMarkup, "the description's tags do not balance: " + problem,
                "correct them, or write &lt; for a plain \"<\": the description is copied into the page as HTML");
    }
}

void checkTitleMarkup(std::vector<Finding> &out, const std::string &title, const std::string &pageName)
{
    if (const std::string problem = markupProblem(title); !problem.empty())
        out.push_back({FindingKind::BrokenMarkup, 0, pageName, "the title's tags do not balance: " + problem,
                       "correct them, or write &lt; for a plain \"<\": the title is copied into the page as HTML"});
}

void checkCaptions(std::vector<Finding> &out, std::size_t unused, const std::string &pageName)
{
    if (unused == 0)
        return;
    out.push_back({FindingKind::Captions, 0, pageName,
                   unused == 1 ? "1 picture has a caption in its file"
                               : count(unused, "picture", "pictures") + " have captions in their files",
                   "use From picture in the editor or --captions"});
}

} // namespace pictavo
