// The page of the option WebCopies: its template and its three fragments.

#include "album/webpage.h"

#include "album/copyplan.h"
#include "core/Common.h"
#include "platform/text.h"

namespace pictavo {

namespace {

void appendLines(LineList &lines, std::string_view text)
{
    for (std::string &line : splitLines(text))
        lines.push_back(std::move(line));
}

// The viewer's script as the page carries it: without its comment lines and indentation,
// which the reader's browser has no use for.
void appendScript(LineList &lines, std::string_view script)
{
    for (std::string &line : splitLines(script)) {
        line.erase(0, line.find_first_not_of(' '));
        if (!line.starts_with("//"))
            lines.push_back(std::move(line));
    }
}

std::string anchorOf(std::size_t number)
{
    return "PVK" + decimal(static_cast<long long>(number));
}

// The shown name of a picture, which a line may break after "_" and "-": a phone's names
// have no blank, and would otherwise break inside a word.
std::string breakableName(const std::string &fileName)
{
    std::string out;
    for (const char c : escapeHtml(lowerAscii(fileName))) {
        out += c;
        if (c == '_' || c == '-')
            out += "<wbr>";
    }
    return out;
}

} // namespace

LineList webTemplate(const std::string &pageTitle, const VInfoFState &v, std::string_view language)
{
    // The title is the user's markup in the heading; the window's title and the description
    // take its text.
    const std::string titleText = escapeHtml(altText(pageTitle, pageTitle));
    LineList lines = {
        "<!DOCTYPE html>",
        concat("<html lang=\"", escapeHtml(language), "\">"),
        "<head>",
        R"(<meta charset="utf-8">)",
        R"(<meta name="viewport" content="width=device-width, initial-scale=1">)",
        concat(R"(<meta name="description" content=")", titleText, R"(">)"),
        concat(R"(<meta name="generator" content="Pictavo )", v.MajorVersion, ".", v.MinorVersion, R"(">)"),
        "<title>" + titleText + "</title>",
        // No icon: browsers would ask the server for one that is not there.
        R"(<link rel="icon" href="data:,">)",
        "<style>",
    };
    appendLines(lines, WebPageStyle);
    lines.insert(lines.end(), {
        "</style>",
        "</head>",
        "<body>",
        "<main>",
        "<h1>" + pageTitle + "</h1>",
        R"(<p class="hint">Click on a thumbnail to view the actual picture.</p>)",
        "<!--INC TN.INC -->",
        "",
        "<!--INC Pics.INC -->",
        "</main>",
        "<footer>",
        "<!--INC Email.INC -->",
        "",
        "<!--INC DLM.INC -->",
        "</footer>",
        "<script>",
    });
    appendScript(lines, WebPageScript);
    lines.insert(lines.end(), {"</script>", "</body>", "</html>"});
    return lines;
}

std::string pictureSizes(int shownWidth)
{
    const std::string padding = decimal(2 * WebPagePadding);
    return concat("(max-width: ", decimal(shownWidth + 2 * WebPagePadding), "px) calc(100vw - ", padding, "px), ",
                  decimal(shownWidth), "px");
}

std::string webThumbnailFragment(const std::vector<TPicRec> &list, bool headings,
                                 const std::vector<WebCopyPlan> &plans)
{
    std::string out;
    out.reserve(80 + list.size() * 200);
    appendLine(out, "<!-- Thumbnails start here -->");
    appendLine(out, R"(<ul class="thumbs">)");
    // Numbered backwards, as the pictures' anchors: the first picture gets the count.
    std::size_t n = list.size();
    for (std::size_t k = 0; k < list.size(); ++k, --n) {
        const TPicRec &pic = list[k];
        const WebCopyPlan &plan = plans.at(k);
        const std::string src = plan.thumb.width > 0 ? webCopyUrl(pic.FileName, WebCopyKind::Thumb, plan.format)
                                                      : percentEncode(pic.FileName);
        // The link's name: the description, and the caption when there is one; a picture
        // without either is named by its file name.
        std::string alt = altText(pic.Description, std::string());
        if (alt.empty() && !headings)
            alt = pic.FileName;
        // The first rows load at once; the rest as the reader scrolls to them.
        appendLine(out, "<li><a href=\"#", anchorOf(n), "\"><img src=", quotedAttribute(src),
                   " width=\"75\" height=\"", decimal(plan.thumbShownHeight), "\" alt=", quotedAttribute(alt),
                   k >= LazyThumbnailsFrom ? " loading=\"lazy\"" : "", ">",
                   headings ? concat("<span>", breakableName(pic.FileName), "</span>") : std::string(),
                   "</a></li>");
    }
    appendLine(out, "</ul>");
    return out;
}

std::string webPictureFragment(const std::vector<TPicRec> &list, bool headings, const MeasureFn &measure,
                               const std::vector<WebCopyPlan> &plans)
{
    std::string out;
    out.reserve(80 + list.size() * 400);
    appendLine(out, "<!-- Pictures start here -->");
    std::size_t n = list.size();
    for (std::size_t k = 0; k < list.size(); ++k, --n) {
        const TPicRec &pic = list[k];
        const WebCopyPlan &plan = plans.at(k);
        const PictureSize measured = measure(k, lowerAscii(pic.FileName));
        const PictureSize shown = FitForAlbum(measured.width, measured.height);
        appendLine(out, "<figure id=\"", anchorOf(n), "\">");
        if (headings)
            appendLine(out, "<h2>", breakableName(pic.FileName), "</h2>");
        // The 1x and 2x copies by their widths, so that the browser takes the one the shown
        // width and the screen's density need.
        std::string source;
        if (plan.oneX.width > 0) {
            const std::string oneX = webCopyUrl(pic.FileName, WebCopyKind::OneX, plan.format);
            source = concat("src=", quotedAttribute(oneX), " srcset=",
                            quotedAttribute(concat(oneX, " ", decimal(plan.oneX.width), "w, ",
                                                   webCopyUrl(pic.FileName, WebCopyKind::TwoX, plan.format), " ",
                                                   decimal(plan.twoX.width), "w")),
                            " sizes=", quotedAttribute(pictureSizes(shown.width)));
        } else {
            source = "src=" + quotedAttribute(percentEncode(pic.FileName));
        }
        // The first picture at once, early when it shows on the first screen; the others as
        // the reader scrolls to them.
        // A described picture is named by its file name, so that the description is read
        // once, as the caption.
        const bool described = !trimControls(pic.Description).empty();
        std::string loading = k >= LazyPicturesFrom ? " loading=\"lazy\"" : "";
        loading += k > 0 ? " decoding=\"async\""
                   : list.size() <= FirstPictureEarlyUpTo ? " fetchpriority=\"high\""
                                                          : "";
        // With copies, the link to the original gives its width, for the viewer's zoom.
        const std::string width = plan.oneX.width > 0 ? concat(" data-width=\"", decimal(measured.width), "\"") : "";
        appendLine(out, "<a href=", quotedAttribute(percentEncode(pic.FileName)), width, "><img ", source, " width=\"",
                   decimal(shown.width), "\" height=\"", decimal(shown.height), "\" alt=",
                   quotedAttribute(described ? pic.FileName : altText(pic.Description, pic.FileName)), loading,
                   "></a>");
        // The description is the user's markup, as in the page of the originals.
        if (described)
            appendLine(out, "<figcaption>", pic.Description, "</figcaption>");
        appendLine(out, "</figure>");
    }
    return out;
}

std::string webFooterFragment(const VInfoFState &v, const std::string &createdDate, const std::string &createdTime)
{
    std::string out;
    appendLine(out, "<p>Page created using Pictavo Creator by Tolvane, vers ", v.MajorVersion, ".", v.MinorVersion,
               ", on ", createdDate, " at ", createdTime, ".</p>");
    return out;
}

} // namespace pictavo
