#pragma once

// The parts of the check before publishing, one file each by what their findings are
// about: names (album/checknames.cpp); descriptions and markup (album/checkmarkup.cpp);
// pictures and their data (album/checkpictures.cpp); web copies (album/checkcopies.cpp);
// the page, its files and its weight (album/checkpage.cpp). album/check.cpp runs them, and
// album/checkreport.cpp writes the report's lines.

#include "album/check.h"

#include "album/Album.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pictavo {

// Adds the findings of one picture, each with its number (from 1) and its file name.
struct PictureFindings {
    std::vector<Finding> &out;
    std::size_t number;
    const std::string &name;

    void operator()(FindingKind kind, std::string problem, std::string advice) const
    {
        out.push_back({kind, number, name, std::move(problem), std::move(advice)});
    }
};

// The facts of picture k (from 0) of the input; those of an unread picture when it has none.
const PictureFacts &factsAt(const CheckInput &input, std::size_t k);
// "1 byte", "2 bytes".
std::string count(std::uint64_t n, std::string_view one, std::string_view many);
// A byte as \xNN.
std::string hexByte(unsigned char c);

// ---- names ----

// Names that links break on: control characters, bytes that are not UTF-8, blanks at the
// ends, too long.
void checkName(const PictureFindings &add, const std::string &fileName);
// The pictures whose names differ from an earlier one's only in letter case.
void checkCaseClashes(std::vector<Finding> &out, const std::vector<TPicRec> &pictures);

// ---- descriptions and markup ----

// A description that is empty, cut on its picture line (where descriptionsCut: the page of
// the originals), or whose tags do not balance.
void checkDescription(const PictureFindings &add, const std::string &description, bool descriptionsCut);
// A title whose tags do not balance.
void checkTitleMarkup(std::vector<Finding> &out, const std::string &title, const std::string &pageName);
// The captions that pictures without a description have in their files, left unused: one
// finding for the page.
void checkCaptions(std::vector<Finding> &out, std::size_t unused, const std::string &pageName);

// ---- pictures and their data ----

// What browsers cannot show (or only Safari, or a HEIF picture named for the other
// coding), a JPEG whose data ends early, a GPS position published, and the error a picture
// would stop the album with.
void checkPictureData(const PictureFindings &add, const std::string &fileName, const PictureFacts &facts,
                      bool webCopies);
// What browsers other than Safari cannot play (HEVC, ProRes) and a video too heavy to load,
// each where the page shows the video as it is, and a place that its metadata publishes.
void checkVideoData(const PictureFindings &add, const ProbedVideo &video, const PictureFacts &facts,
                    bool webCopies);
// Each file that the album leaves out without the option AllKinds or Videos, with its kind's
// name.
void checkLeftOut(std::vector<Finding> &out, const std::vector<std::string> &leftOut);
// Every picture of list read as the album reads it, on up to threads threads; with videos,
// each video by its header.
std::vector<PictureFacts> readPictures(const AlbumFolder &folder, const std::vector<TPicRec> &list, unsigned threads,
                                       bool allKinds, bool videos = false);

// ---- web copies ----

// What the web copies of a picture say about it.
void checkWebCopy(const PictureFindings &add, const std::string &fileName, const WebCopyNote &note);
// The copies the page of web copies would show, each picture's webBytes and web note set
// from them. A web folder that cannot be used is a file problem, and no copy is counted.
std::vector<WebCopyPlan> weighWebCopies(const AlbumFolder &folder, const std::vector<TPicRec> &list,
                                        std::vector<PictureFacts> &facts, std::vector<FileProblem> &problems);

// ---- the page, its files and its weight ----

// The album would be refused without a title or an index file name.
void checkRefusal(std::vector<Finding> &out, const PageSettings &page, bool hasIndexName, const std::string &pageName);

// What the first view loads of the pictures.
struct PicturesLoaded {
    std::uint64_t bytes = 0;
    std::size_t originals = 0;   // without web copies: the files, each counted once
};
PicturesLoaded picturesLoaded(const CheckInput &input);
void checkWeight(std::vector<Finding> &out, const CheckInput &input, const PicturesLoaded &pictures,
                 std::uint64_t firstViewBytes, const std::string &pageName);
// Each file other than a picture that the album would stop at.
void checkFileProblems(std::vector<Finding> &out, const std::vector<FileProblem> &problems);
// Each marker the page needs, once.
void checkTemplate(std::vector<Finding> &out, const LineList &templateLines, const std::string &templateName);
// A template without the viewport line, for the page of web copies.
void checkViewport(std::vector<Finding> &out, const LineList &templateLines, const std::string &templateName);

// The folder's template for the page and its name as the folder holds it; none when there
// is none or it cannot be read (a file problem).
std::optional<LineList> readTemplate(const AlbumFolder &folder, const PageSettings &page,
                                     std::vector<FileProblem> &problems, std::string &foundName);
// The bytes of the page as the album would write it from templateLines.
std::uint64_t pageWeight(const State &s, const AlbumFolder &folder, const LineList &templateLines,
                         const std::vector<PictureFacts> &facts, WebCopyPlans copies,
                         std::vector<FileProblem> &problems);

} // namespace pictavo
