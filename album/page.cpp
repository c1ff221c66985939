// The index page: the template walked line by line, its include markers replaced by the
// fragments.

#include "album/Album.h"

#include "platform/folder.h"
#include "platform/text.h"

#include <array>
#include <utility>

namespace pictavo {

namespace {

constexpr std::string_view MarkerPrefix = "<!--INC ";

// Tried in this order; each is compared over its own length, after the prefix.
constexpr std::array<std::pair<std::string_view, Marker>, 4> MarkerTokens = {{
    {"TN.INC -->", Marker::Thumbs},
    {"PICS.INC -->", Marker::Pictures},
    {"EMAIL.INC -->", Marker::Email},
    {"DLM.INC -->", Marker::Footer},
}};

bool startsWithUpperCased(std::string_view text, std::string_view token)
{
    if (text.size() < token.size())
        return false;
    for (std::size_t i = 0; i < token.size(); ++i)
        if (upperAscii(text[i]) != token[i])
            return false;
    return true;
}

void append(LineList &to, const LineList &from)
{
    to.insert(to.end(), from.begin(), from.end());
}

} // namespace

Marker markerOf(std::string_view line)
{
    // The prefix is compared with its case; the token after it without.
    if (!line.starts_with(MarkerPrefix))
        return Marker::None;
    const std::string_view rest = line.substr(MarkerPrefix.size());
    for (const auto &[token, marker] : MarkerTokens)
        if (startsWithUpperCased(rest, token))
            return marker;
    return Marker::None;
}

LineList assemblePage(const LineList &templateLines, const LineList &thumbs, const LineList &pictures,
                      const LineList &footer, const EmailReader &readEmail)
{
    LineList page;
    page.reserve(templateLines.size() + thumbs.size() + pictures.size() + footer.size());
    for (const std::string &line : templateLines) {
        switch (markerOf(line)) {
        case Marker::Thumbs: append(page, thumbs); break;
        case Marker::Pictures: append(page, pictures); break;
        case Marker::Footer: append(page, footer); break;
        case Marker::Email:
            if (const std::optional<LineList> email = readEmail())
                append(page, *email);
            else
                page.push_back(line);
            break;
        case Marker::None: page.push_back(line); break;
        }
    }
    return page;
}

std::optional<LineList> readEmailFragment()
{
    if (!existsAsNonFolder(resolveNoCase(EmailFileName)))
        return std::nullopt;
    return readLines(EmailFileName);
}

void AssembleIndexPage(State &s)
{
    MainState &m = s.main;
    const std::string pageName = lowerAscii(m.IndexName) + ".html";
    m.EmailLines.clear();
    m.PageLines = assemblePage(m.TemplateLines, m.ThumbLines, m.PictureLines, m.FooterLines, [&] {
        std::optional<LineList> email = readEmailFragment();
        if (email)
            m.EmailLines = *email;
        return email;
    });
    writeLines(pageName, m.PageLines);
}

} // namespace pictavo
