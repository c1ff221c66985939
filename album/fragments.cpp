// The three generated fragments: the thumbnail table, the picture section and the footer.
// Each is built as a line list from its inputs, then written to its side file.

#include "album/Album.h"

#include "core/Common.h"
#include "platform/folder.h"
#include "platform/text.h"

namespace pictavo {

namespace {

bool unreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// The name a reader sees: lower-cased, with the characters that HTML gives a meaning escaped.
std::string shownName(const std::string &fileName)
{
    return escapeHtml(lowerAscii(fileName));
}

} // namespace

std::string percentEncode(std::string_view name)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(name.size());
    for (const char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if (unreserved(c)) {
            out += ch;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        }
    }
    return out;
}

std::string escapeHtml(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c; break;
        }
    }
    return out;
}

LineList thumbnailLines(const std::vector<TPicRec> &list, bool headings)
{
    const std::size_t rowLength = headings ? 4 : 8;
    LineList lines;
    lines.reserve(4 + list.size() * 5 + list.size() / rowLength + 1);
    lines.emplace_back("<!-- Thumbnails start here -->");
    lines.emplace_back("<Table Border=2 Align=Center>");
    // Numbered backwards: the first picture gets the count, the last 1.
    std::size_t n = list.size();
    for (std::size_t k = 0; k < list.size(); ++k, --n) {
        const TPicRec &pic = list[k];
        if (k % rowLength == 0)
            lines.emplace_back("  <TR>");
        lines.emplace_back("    <TD Align=Center>");
        lines.push_back(concat("      <A HRef=#PVK", decimal(static_cast<long long>(n)), ">"));
        lines.push_back(
            concat("        <IMG width=75 align=left  src=", percentEncode(pic.FileName), " Border=0></A>"));
        lines.push_back(
            concat("      <BR><Small>", headings ? shownName(pic.FileName) : std::string(), "</small>"));
        lines.emplace_back("    </TD>");
    }
    lines.emplace_back("</TABLE>");
    lines.emplace_back("</P>");
    return lines;
}

std::string descriptionLine(std::string_view description)
{
    std::string line;
    line.reserve(8 + description.size() + 9);
    line += "<Center>";
    line += description;
    line += "</Center>";
    return cutUtf8(line, ShortStringMax);
}

LineList pictureLines(const std::vector<TPicRec> &list, bool headings, const MeasureFn &measure)
{
    LineList lines;
    lines.reserve(4 + list.size() * 7);
    lines.emplace_back("<!-- Pictures start here -->");
    lines.emplace_back("<Font size=3>");
    std::size_t n = list.size();
    for (std::size_t k = 0; k < list.size(); ++k, --n) {
        const TPicRec &pic = list[k];
        const std::string lowered = lowerAscii(pic.FileName);
        const std::string link = percentEncode(pic.FileName);
        lines.push_back(concat("<A Name=PVK", decimal(static_cast<long long>(n)), "></A>"));
        if (headings)
            lines.push_back(concat("<Center><H3>", escapeHtml(lowered), "</H3></Center>"));
        lines.push_back(concat("<A HRef=", link, ">"));
        const PictureSize measured = measure(k, lowered);
        const bool landscape = measured.width >= measured.height;
        const PictureSize shown = FitForAlbum(measured.width, measured.height);
        const std::string width = decimal(shown.width);
        const std::string height = decimal(shown.height);
        if (landscape)
            lines.push_back(
                concat("  <Center><IMG src=", link, " Width=", width, " Height=", height, "></Center></A>"));
        else
            lines.push_back(concat("<IMG align=left src=", link, " Width=", width, " Height=", height, "></A>"));
        lines.push_back(descriptionLine(pic.Description));
        if (!landscape)
            lines.emplace_back("<BR Clear = Left>");
        lines.emplace_back("<HR>");
    }
    lines.emplace_back("</TABLE>");
    lines.emplace_back("</P>");
    return lines;
}

LineList footerLines(const VInfoFState &v, const std::string &createdDate,
                     const std::string &createdTime)
{
    return {
        "<Font size=1>",
        concat("Page created using Pictavo Creator by Tolvane, vers ", v.MajorVersion, ".", v.MinorVersion,
               ", on ", createdDate, " at ", createdTime, ".<BR>"),
        "</Font>",
    };
}

void WriteThumbnails(State &s)
{
    s.main.ThumbLines = thumbnailLines(s.common.PicList, s.main.Page.PicHeadings);
    writeLines(ThumbFileName, s.main.ThumbLines);
}

void WritePictures(State &s, AlbumUi &ui)
{
    s.main.PictureLines.clear();
    const auto total = static_cast<int>(s.common.PicList.size());
    // The listing just made holds every file a picture's lower-cased name can resolve to,
    // so one index of it serves every picture's case-free lookup.
    std::vector<std::string> listed;
    listed.reserve(s.common.PicList.size());
    for (const TPicRec &pic : s.common.PicList)
        listed.push_back(pic.FileName);
    const NameIndex names(listed);
    PictureMeasurer measurer;
    LineList lines = pictureLines(s.common.PicList, s.main.Page.PicHeadings,
                                  [&](std::size_t index, const std::string &lowered) {
                                      ui.measuring(static_cast<int>(index), total);
                                      recordMeasurement(s, measurer.measure(lowered, names.resolve(lowered)));
                                      return PictureSize{s.common.PicWidth, s.common.PicHeight};
                                  });
    ui.measuring(total, total);
    s.main.PictureLines = std::move(lines);
    // Written only once every picture has been measured, so a failure keeps an older file.
    writeLines(PicturesFileName, s.main.PictureLines);
}

void WriteFooter(State &s)
{
    s.main.FooterLines = footerLines(s.vinfo, s.main.CreatedDate, s.main.CreatedTime);
    writeLines(FooterFileName, s.main.FooterLines);
}

} // namespace pictavo
