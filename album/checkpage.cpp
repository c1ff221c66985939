// The check's findings about the page: an album that would be refused, a first view that
// weighs too much, a file other than a picture that would stop the album, and a template
// without the markers the page needs or the viewport line; and the template read, and the
// page weighed as the album would write it.

#include "album/checkparts.h"

#include "core/Common.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/text.h"

#include <algorithm>
#include <array>
#include <set>

namespace pictavo {

namespace {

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

// Counts the bytes written to it without keeping them.
class ByteCount : public ByteSink {
public:
    void write(std::string_view bytes) override { count += bytes.size(); }
    std::uint64_t count = 0;
};

} // namespace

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

PicturesLoaded picturesLoaded(const CheckInput &input)
{
    PicturesLoaded loaded;
    std::set<std::string_view> counted;
    for (std::size_t k = 0; k < input.pictures.size(); ++k) {
        const PictureFacts &facts = factsAt(input, k);
        // A video's player loads its header alone until it is played.
        if (facts.video)
            continue;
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

} // namespace pictavo
