// The three generated fragments: the thumbnail table, the picture section and the footer.
// Each is built as a line list from its inputs, then written to its side file. Beside them,
// the page text they are made of: names as links, escaped text, quoted attributes, the alt
// text of a picture and the URLs of its web copies.

#include "album/Album.h"

#include "album/copyplan.h"
#include "album/webpage.h"

#include "core/Common.h"
#include "core/measuring.h"
#include "imaging/kinds.h"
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
    // Lower-casing changes only the displayed text; links are made from FileName as it is spelled.
    return escapeHtml(lowerAscii(fileName));
}

} // namespace

std::string percentEncode(std::string_view name)
{
    std::string out;
    out.reserve(name.size());
    appendPercentEncoded(out, name);
    return out;
}

// Works byte by byte, so a space becomes "%20" and a two-byte UTF-8 letter becomes two escapes.
// "/" is escaped too, so pass a single name, not a path. The list of web copies uses this encoding
// as well, and percentDecode must stay able to undo it.
void appendPercentEncoded(std::string &out, std::string_view name)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    for (const char ch : name) {
        // char may be signed; without the cast, bytes above 127 would give negative indexes into
        // hex.
        const auto c = static_cast<unsigned char>(ch);
        if (unreserved(c)) {
            out += ch;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        }
    }
}

// Each input character is looked at once, so the "&" of an entity just written is not escaped
// again. The single quote is left alone, so attribute values need double quotes, as
// quotedAttribute gives them.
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

namespace {

// Counted in UTF-8 characters, not bytes.
constexpr std::size_t AltMaxCharacters = 125;

// The few entities a description commonly holds, as the characters they stand for.
std::string decodeEntities(std::string_view text)
{
    // One pass only: "&amp;lt;" becomes "&lt;" and is not decoded further. The no-break space
    // becomes a plain blank, which altText can then merge with its neighbours.
    static constexpr std::pair<std::string_view, std::string_view> entities[] = {
        {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&nbsp;", " "}};
    std::string out;
    // No step in the loop header: each turn moves i past a whole entity or a single character.
    for (std::size_t i = 0; i < text.size();) {
        bool replaced = false;
        if (text[i] == '&')
            for (const auto &[entity, character] : entities)
                if (text.substr(i, entity.size()) == entity) {
                    out += character;
                    i += entity.size();
                    replaced = true;
                    break;
                }
        if (!replaced)
            out += text[i++];
    }
    return out;
}

// Bytes of the form 10xxxxxx continue a UTF-8 character and never start one.
bool isContinuationByte(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

} // namespace

// Tags are removed before entities are decoded, so "&lt;b&gt;" survives as the visible text "<b>".
// The result is plain text and still needs escaping, for instance by quotedAttribute.
std::string altText(std::string_view description, const std::string &fileName)
{
    // Tags out, entities in, blanks (line breaks too) run together.
    std::string plain;
    // A ">" outside a tag is kept as text, while a "<" that is never closed drops the rest of the
    // description.
    bool inTag = false;
    for (const char c : description) {
        if (c == '<')
            inTag = true;
        else if (c == '>' && inTag)
            inTag = false;
        else if (!inTag)
            plain += c;
    }
    plain = decodeEntities(plain);
    std::string text;
    for (const char c : plain) {
        const bool blank = c == ' ' || c == '\t' || c == '\r' || c == '\n';
        if (blank) {
            // Leading blanks are skipped and a run leaves one, so at most one blank can remain at
            // the end.
            if (!text.empty() && text.back() != ' ')
                text += ' ';
        } else {
            text += c;
        }
    }
    if (!text.empty() && text.back() == ' ')
        text.pop_back();
    // A description of only tags and blanks falls back to the file name, which is returned at its
    // full length.
    if (text.empty())
        return fileName;

    // At most 125 characters, cut at the last blank when the text is longer.
    std::size_t characters = 0;
    // The full size stands for no cut; the loop changes it only when a 126th character exists.
    std::size_t cut = text.size();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (isContinuationByte(text[i]))
            continue;
        // Tested at the first byte of a character, so the cut never splits a UTF-8 sequence. With
        // 126 ASCII characters, cut becomes 125.
        if (characters == AltMaxCharacters) {
            cut = i;
            break;
        }
        ++characters;
    }
    if (cut == text.size())
        return text;
    // The search includes the position of the cut itself: when character 126 is a blank, the first
    // 125 stay whole. Without any blank the text is cut inside the word.
    const std::size_t blank = text.rfind(' ', cut);
    if (blank != std::string::npos && blank > 0)
        cut = blank;
    text.resize(cut);
    return text;
}

std::string quotedAttribute(std::string_view text)
{
    return concat("\"", escapeHtml(text), "\"");
}

// The slash is added outside the encoding, which would otherwise escape it. The thumbnail of "a
// b.png" becomes "web/a%20b.png.thumb.jpg".
std::string webCopyUrl(const std::string &fileName, WebCopyKind kind, WebCopyFormat format)
{
    return concat(WebFolderName, "/", percentEncode(webCopyName(fileName, kind, format)));
}

void appendThumbnailCell(std::string &out, const TPicRec &pic, std::size_t number, bool headings)
{
    appendLine(out, "    <TD Align=Center>");
    appendLine(out, "      <A HRef=#PVK", decimal(static_cast<long long>(number)), ">");
    // A video (listed only with the option Videos) has no picture to show here: its name,
    // marked as a video, is the link.
    if (isVideoName(pic.FileName))
        appendLine(out, "        <Small Class=video>(video) ", shownName(pic.FileName), "</Small></A>");
    else
        appendLine(out, "        <IMG width=75 align=left  src=", percentEncode(pic.FileName), " Border=0></A>");
    appendLine(out, "      <BR><Small>", headings ? shownName(pic.FileName) : std::string(), "</small>");
    appendLine(out, "    </TD>");
}

std::string thumbnailFragment(const std::vector<TPicRec> &list, bool headings, WebCopyPlans copies)
{
    if (copies)
        return webThumbnailFragment(list, headings, *copies);
    // Cells that show names get more room: four in a row instead of eight.
    const std::size_t rowLength = headings ? 4 : 8;
    std::string out;
    out.reserve(80 + list.size() * 160);
    appendLine(out, "<!-- Thumbnails start here -->");
    appendLine(out, "<Table Border=2 Align=Center>");
    // Numbered backwards: the first picture gets the count, the last 1.
    std::size_t n = list.size();
    // Ten pictures are numbered 10 down to 1 while k runs from 0 to 9.
    for (std::size_t k = 0; k < list.size(); ++k, --n) {
        // Rows are only opened, at k = 0, 4, 8 with headings; HTML lets the next row or the
        // table's end close them. An empty list opens none.
        if (k % rowLength == 0)
            appendLine(out, "  <TR>");
        appendThumbnailCell(out, list[k], n, headings);
    }
    appendLine(out, "</TABLE>");
    appendLine(out, "</P>");
    return out;
}

// The cut is made on the finished line, so the 17 bytes of the two tags count towards
// ShortStringMax. The description goes in unescaped, keeping its own markup.
std::string descriptionLine(std::string_view description)
{
    std::string line;
    line.reserve(8 + description.size() + 9);
    line += "<Center>";
    line += description;
    line += "</Center>";
    return cutUtf8(line, ShortStringMax);
}

void appendPictureEntry(std::string &out, const TPicRec &pic, std::size_t number, PictureSize measured,
                        bool headings)
{
    const std::string link = percentEncode(pic.FileName);
    appendLine(out, "<A Name=PVK", decimal(static_cast<long long>(number)), "></A>");
    if (headings)
        appendLine(out, "<Center><H3>", shownName(pic.FileName), "</H3></Center>");
    const bool landscape = measured.width >= measured.height;
    const PictureSize shown = FitForAlbum(measured.width, measured.height);
    const std::string width = decimal(shown.width);
    const std::string height = decimal(shown.height);
    if (isVideoName(pic.FileName)) {
        // The browser's own controls, no link around them; a browser that cannot play the
        // file offers it as a link instead.
        const std::string video =
            concat("<video controls preload=\"metadata\" src=\"", link, "\" width=\"", width, "\" height=\"", height,
                   landscape ? "\">" : "\" style=\"float: left\">", "<A HRef=", link, ">", shownName(pic.FileName),
                   "</A></video>");
        if (landscape)
            appendLine(out, "  <Center>", video, "</Center>");
        else
            appendLine(out, video);
    } else if (landscape) {
        appendLine(out, "<A HRef=", link, ">");
        appendLine(out, "  <Center><IMG src=", link, " Width=", width, " Height=", height, "></Center></A>");
    } else {
        appendLine(out, "<A HRef=", link, ">");
        appendLine(out, "<IMG align=left src=", link, " Width=", width, " Height=", height, "></A>");
    }
    appendLine(out, descriptionLine(pic.Description));
    if (!landscape)
        appendLine(out, "<BR Clear = Left>");
    appendLine(out, "<HR>");
}

std::string pictureFragment(const std::vector<TPicRec> &list, bool headings, const MeasureFn &measure,
                            WebCopyPlans copies)
{
    if (copies)
        return webPictureFragment(list, headings, measure, *copies);
    std::string out;
    out.reserve(80 + list.size() * 240);
    appendLine(out, "<!-- Pictures start here -->");
    appendLine(out, "<Font size=3>");
    std::size_t n = list.size();
    // measure is called once for each picture, in list order, with its index and lower-cased name.
    // WritePictures answers from the index alone.
    for (std::size_t k = 0; k < list.size(); ++k, --n)
        appendPictureEntry(out, list[k], n, measure(k, lowerAscii(list[k].FileName)), headings);
    appendLine(out, "</TABLE>");
    appendLine(out, "</P>");
    return out;
}

// Date and time arrive as finished text, so equal inputs give equal bytes here.
std::string footerFragment(const VInfoFState &v, const std::string &createdDate, const std::string &createdTime,
                           bool webPage)
{
    if (webPage)
        return webFooterFragment(v, createdDate, createdTime);
    std::string out;
    appendLine(out, "<Font size=1>");
    appendLine(out, "Page created using Pictavo Creator by Tolvane, vers ", v.MajorVersion, ".", v.MinorVersion,
               ", on ", createdDate, " at ", createdTime, ".<BR>");
    appendLine(out, "</Font>");
    return out;
}

void WriteThumbnails(State &s, const AlbumFolder &folder)
{
    s.main.ThumbBytes = s.main.Page.WebCopies
                            ? webThumbnailFragment(s.common.PicList, s.main.Page.PicHeadings, s.main.CopyPlans,
                                                   pageDatesOf(s))
                            : thumbnailFragment(s.common.PicList, s.main.Page.PicHeadings);
    writeAlbumFile(folder, ThumbFileName, s.main.ThumbBytes);
}

namespace {

std::vector<PictureSize> measureWithProgress(State &s, AlbumUi &ui, const AlbumFolder &folder,
                                             std::vector<TakenTime> *taken)
{
    const auto total = static_cast<int>(s.common.PicList.size());
    ui.measuring(0, total);
    // The count reaches the total only once every picture has been measured, as when they
    // are measured one after another. The page of web-sized copies shows the EXIF times.
    std::vector<PictureSize> sizes = measurePictures(
        s, folder.path(), {ui.measuringThreads(), ui.listsPlainFilesNow()}, [&](std::size_t done, std::size_t) {
            if (static_cast<int>(done) < total)
                ui.measuring(static_cast<int>(done), total);
        },
        taken, s.main.Page.WebCopies ? &s.main.PictureTimes : nullptr);
    if (total > 0)
        ui.measuring(total, total);
    return sizes;
}

} // namespace

std::vector<PictureSize> measureListed(State &s, AlbumUi &ui, const AlbumFolder &folder)
{
    if (s.main.PicturesOrdered)
        return s.main.PictureSizes;
    return measureWithProgress(s, ui, folder, nullptr);
}

void OrderPicturesTaken(State &s, AlbumUi &ui, const AlbumFolder &folder)
{
    std::vector<TakenTime> taken;
    std::vector<PictureSize> sizes = measureWithProgress(s, ui, folder, &taken);
    orderPicList(s, sizes, taken, s.main.Page.WebCopies ? &s.main.PictureTimes : nullptr);
    // As a measuring of the list in its new order leaves it.
    if (!sizes.empty())
        recordMeasurement(s, sizes.back());
    s.main.PictureSizes = std::move(sizes);
    s.main.PicturesOrdered = true;
}

void WritePictures(State &s, AlbumUi &ui, const AlbumFolder &folder)
{
    s.main.PictureBytes.clear();
    // With web-sized copies the pictures have been measured by the step that made them.
    const bool copies = s.main.Page.WebCopies;
    const std::vector<PictureSize> sizes = copies ? s.main.PictureSizes : measureListed(s, ui, folder);
    const MeasureFn measure = [&](std::size_t index, const std::string &) { return sizes.at(index); };
    std::string bytes = copies ? webPictureFragment(s.common.PicList, s.main.Page.PicHeadings, measure,
                                                    s.main.CopyPlans, pageDatesOf(s))
                               : pictureFragment(s.common.PicList, s.main.Page.PicHeadings, measure);
    s.main.PictureBytes = std::move(bytes);
    // Written only once every picture has been measured, so a failure keeps an older file.
    writeAlbumFile(folder, PicturesFileName, s.main.PictureBytes);
}

void WriteFooter(State &s, const AlbumFolder &folder)
{
    // Uses the same WebCopies switch as the other two fragments, so all three are in one style.
    s.main.FooterBytes = footerFragment(s.vinfo, s.main.CreatedDate, s.main.CreatedTime, s.main.Page.WebCopies);
    writeAlbumFile(folder, FooterFileName, s.main.FooterBytes);
}

} // namespace pictavo
