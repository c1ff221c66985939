// The check before publishing, run: the reading of what the album reads, which writes
// nothing, and the findings of each part computed from it, one kind after the other.

#include "album/check.h"

#include "album/checkparts.h"
#include "core/Common.h"
#include "core/livephotos.h"
#include "platform/Error.h"
#include "platform/folder.h"
#include "platform/text.h"

#include <algorithm>

namespace pictavo {

namespace {

// The picture findings of one entry that depend on it alone. The page of web-sized copies
// writes a description whole.
void checkPicture(std::vector<Finding> &out, std::size_t number, const TPicRec &pic, const PictureFacts &facts,
                  bool webCopies)
{
    const PictureFindings add{out, number, pic.FileName};
    checkPictureData(add, pic.FileName, facts, webCopies);
    if (facts.video)
        checkVideoData(add, *facts.video, facts, webCopies);
    checkName(add, pic.FileName);
    checkDescription(add, pic.Description, !webCopies);
    checkWebCopy(add, pic.FileName, facts.web);
}

void loadDescriptions(State &s, std::vector<FileProblem> &problems)
{
    try {
        LoadDescriptions(s);
    } catch (const Error &e) {
        problems.push_back({CatalogName, e.what()});
    }
}

// With takeCaptions, each picture without a description takes the caption its facts hold,
// as TakeCaptions gives it for the album; returns how many captions are left unused.
std::size_t useCaptions(std::vector<TPicRec> &list, const std::vector<PictureFacts> &facts, bool takeCaptions)
{
    std::size_t unused = 0;
    for (std::size_t k = 0; k < list.size() && k < facts.size(); ++k) {
        if (!facts[k].caption)
            continue;
        if (takeCaptions)
            list[k].Description = cutUtf8(*facts[k].caption);
        else
            ++unused;
    }
    return unused;
}

} // namespace

const PictureFacts &factsAt(const CheckInput &input, std::size_t k)
{
    static const PictureFacts unread;
    return k < input.facts.size() ? input.facts[k] : unread;
}

CheckReport checkAlbum(const CheckInput &input)
{
    CheckReport report;
    report.pictures = input.pictures.size();
    report.livePhotos = input.livePhotos;
    std::vector<Finding> &out = report.findings;
    const std::optional<std::string> indexName = indexNameOf(input.page.IndexFile);
    const std::string pageName = indexName ? lowerAscii(*indexName) + ".html" : std::string("the page");

    checkRefusal(out, input.page, indexName.has_value(), pageName);
    for (std::size_t k = 0; k < input.pictures.size(); ++k)
        checkPicture(out, k + 1, input.pictures[k], factsAt(input, k), input.webCopies);
    checkCaseClashes(out, input.pictures);
    checkLeftOut(out, input.leftOut);
    checkCaptions(out, input.unusedCaptions, pageName);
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

CheckReport CheckAlbum(State &s, unsigned threads, bool takeCaptions)
{
    CheckInput input;
    input.page = s.main.Page;
    input.webCopies = s.main.Page.WebCopies;
    loadDescriptions(s, input.fileProblems);
    const AlbumFolder folder(s.common.PicDirPath);
    input.facts = readPictures(folder, s.common.PicList, threads, s.main.Page.AllKinds, s.main.Page.Videos);
    input.unusedCaptions = useCaptions(s.common.PicList, input.facts, takeCaptions);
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
    std::string leftOutMask = s.main.Page.AllKinds ? "" : otherKindsMask();
    if (!s.main.Page.Videos)
        leftOutMask += (leftOutMask.empty() ? "" : ";") + videoMask();
    if (!leftOutMask.empty())
        input.leftOut = listFolder(folder.path(), leftOutMask);
    // The clips that a listing with the option leaves out beside their photos.
    if (s.main.Page.Videos)
        input.livePhotos =
            findLivePhotos(folder.path(), listPictures(folder.path(), s.main.Page.AllKinds, true)).size();
    input.pictures = s.common.PicList;
    return checkAlbum(input);
}

} // namespace pictavo
