#pragma once

// What the files that make the web copies share: a picture's file facts and its job, the
// tools a worker keeps and the run its workers share, how a decode for the copies ended, the
// copies planned by picture, and the list as the last run left it. The run is
// album/copies.cpp; the decode, its plan and its budget album/copydecode.cpp; one picture's
// copies album/copymaking.cpp; the web folder and its list album/webfolder.cpp.

#include "album/copies.h"
#include "album/videocopies.h"

#include "imaging/decode.h"
#include "imaging/jpegencode.h"
#include "imaging/resize.h"
#include "imaging/webpencode.h"
#include "platform/pool.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace pictavo {

inline constexpr std::array<WebCopyKind, 4> LargestFirst = {WebCopyKind::Viewer, WebCopyKind::TwoX,
                                                            WebCopyKind::OneX, WebCopyKind::Thumb};

// A picture's size and modification time; zero when it cannot be looked up.
struct FileFacts {
    std::uint64_t size = 0;
    std::int64_t mtimeNs = 0;
};

// One picture's copies to make.
struct CopyJob {
    std::size_t picture = 0;
    std::vector<WebCopyKind> kinds;   // largest first
    FileFacts facts;
    bool video = false;               // a video's playable copy to make
};

// What a job made of its picture. Every picture's is held until the new list is written, so
// it holds no text: the list's entries are made from it then (madeCopyEntry).
struct CopyJobResult {
    std::array<PictureSize, LargestFirst.size()> made{};     // by WebCopyKind: the size of each copy in place, 0 wide if none
    std::optional<KeptOriginal> kept;      // why the picture keeps its original
    std::optional<WebCopyFormat> format;   // of the copies, once the picture is decoded
    // The picture's own size as decoded, where its header gave another: the copies made
    // follow it.
    std::optional<PictureSize> decodedSize;
    bool endedEarly = false;               // the copies were made from data that ends early
    bool brokenProfile = false;            // with the colours as stored
    PictureSize videoMade;                 // a video's playable copy in place, 0 wide if none
    VideoMethod videoMethod = VideoMethod::Encoded;
};
static_assert(std::is_trivially_copyable_v<CopyJobResult>, "a job's result holds no memory of its own");

// The list's entry of a copy the job made, and of a video's playable copy it made.
WebCopyEntry madeCopyEntry(const WebPicture &picture, const FileFacts &facts, WebCopyKind kind,
                           const CopyJobResult &result);
WebCopyEntry madeVideoEntry(const WebPicture &picture, const FileFacts &facts, const CopyJobResult &result);

// Whether the picture is of a kind that may have alpha, and so take PNG or WebP copies.
bool mayHaveAlpha(const WebPicture &picture);
// The copies the plan has for a picture, largest first.
std::vector<WebCopyKind> plannedKinds(const WebCopyPlan &plan);

// ---- a worker and the run ----

// A worker keeps its decoder, encoder and buffers from one picture to the next while they
// are small, and holds their memory in the run's budget meanwhile; after a large picture it
// lets them go, and its share of the budget with them.
inline constexpr std::int64_t KeptToolsBytes = std::int64_t{4} << 20;
// What a working worker's libraries hold besides the buffers its decode and copies count:
// libjpeg's rows and tables, the copy being encoded, the colour transforms, the C library's
// slack. Measured at up to 5 MiB a worker on 15 workers; counted in every share, so that
// the run's resident memory stays within the budget.
inline constexpr std::int64_t WorkerOverheadBytes = std::int64_t{6} << 20;
// The share a worker keeps between small pictures.
inline constexpr std::int64_t KeptShareBytes = KeptToolsBytes + WorkerOverheadBytes;

struct CopyTools {
    PictureDecoder decoder;
    JpegEncoder encoder;
    DecodedPicture decoded;
    std::array<std::vector<std::uint8_t>, LargestFirst.size()> copies;   // by WebCopyKind
    std::string jpeg;
    std::string png;
    WebpCopy webp;
};

struct CopyWorker {
    std::unique_ptr<CopyTools> tools;
    MemoryShare share;   // what the tools hold or may hold
};

// After a large picture, also one that failed, a worker lets its tools go and gives their
// share back.
struct LetToolsGoWhenLarge {
    CopyWorker &w;
    ~LetToolsGoWhenLarge()
    {
        if (w.share.size() > KeptShareBytes) {
            w.tools.reset();
            w.share.give();
        }
    }
};

// What a run's workers share.
struct CopyRun {
    const std::string &folder;
    const WebFolder &web;
    MemoryBudget &budget;
    unsigned threads;   // the workers' threads at the most
    std::mutex writing;
    std::stop_token stop = {};   // the request's: a video's programs are killed on it
};

// ---- the decode ----

// What a picture's decode must give its copies.
struct DecodePlan {
    // The copies the decode is for, largest first: all the plan's, whichever the job needs,
    // as each is made from the larger ones (and a picture's copies may turn out of another
    // format, and then are all made).
    std::vector<WebCopyKind> kinds;
    PictureSize largest;           // the width and the height the decode must cover
    std::int64_t copiesBytes = 0;  // what the copies (and the rows' filter) hold besides it
    // The largest copy is made from the decoder's rows as they come (a JPEG stored upright,
    // when that copy covers the others).
    bool streamsFirst = false;
};
DecodePlan planDecode(const WebPicture &picture, const WebCopyPlan &plan);

// How a picture's decode ended: the reason it keeps its original when it is not decoded.
struct CopyDecode {
    std::optional<KeptOriginal> kept;
    bool endedEarly = false;      // the file ran out before its end marker
    bool brokenProfile = false;   // decoded with its colours as stored
    bool streamed = false;        // the largest copy was made as the rows came
};

// Decodes the picture from its open file into the worker's tools, in sRGB, at a scale that
// covers what the plan needs with a margin, once the budget has room for the decode and
// the copies; rows, when the plan streams its first copy, takes the rows as they come.
CopyDecode decodeForCopies(CopyWorker &w, CopyRun &run, const WebPicture &picture, const DecodePlan &plan,
                           ResizedRows *rows);

// The memory the workers share: the request's, or by default the run's budget less what
// the rest of the program holds.
std::int64_t workersBudget(const WebCopiesRequest &request);
// The jobs' order on the pool, the most work first.
std::vector<std::size_t> mostWorkFirst(const std::vector<WebPicture> &pictures, const std::vector<CopyJob> &jobs);

// ---- one picture's copies ----

// Where the picture as decoded is not the size its header gave (a header that disagrees
// with its data on its size or its turn), its copies planned anew from the decoded size,
// in the plan's format, so that none is stretched; none otherwise.
std::optional<WebCopyPlan> planFromDecoded(const WebPicture &picture, const WebCopyPlan &plan, PictureSize decoded);

// One picture's job on a worker: its decode and its copies, within the budget.
void runJob(CopyWorker &w, CopyRun &run, const WebPicture &picture, const WebCopyPlan &plan, const CopyJob &job,
            CopyJobResult &result);

// Makes the copies of job from the picture decoded into the tools (album/copymaking.cpp):
// every copy of the plan in memory, the largest first, each from the smallest picture at
// hand that is at least its size; the ones wanted encoded and put in place.
void makeCopies(CopyTools &t, CopyRun &run, const WebPicture &picture, const WebCopyPlan &plan, const CopyJob &job,
                const CopyDecode &decoded, CopyJobResult &result);

// One video's job on a worker (album/videocopies.cpp): ffprobe, the playable copy and the
// poster's copies, on threads ffmpeg threads. A video whose programs are missing or fail
// keeps its original (result.kept); a stop leaves result without copies or a reason.
void runVideoJob(CopyWorker &w, CopyRun &run, const WebPicture &picture, const WebCopyPlan &plan,
                 const CopyJob &job, unsigned threads, CopyJobResult &result);

// ---- the copies planned, the web folder and its list ----

// By picture, in list order: the copies the page may use, why a picture keeps its original
// (its list entry is keptOriginalEntry's), and the size of a picture decoded to another size
// than its header's (its list entry is decodedSizeEntry's).
struct PictureCopies {
    std::vector<WebCopyPlan> plans;
    std::vector<std::optional<KeptOriginal>> keptOriginals;
    std::vector<std::optional<PictureSize>> decodedSizes;

    // The picture's plan loses its copies, and the list notes it.
    void keepOriginal(std::size_t picture, KeptOriginal why)
    {
        WebCopyPlan &plan = plans[picture];
        plan = WebCopyPlan{{}, {}, {}, plan.thumbShownHeight};
        keptOriginals[picture] = why;
        decodedSizes[picture].reset();
    }

    // The picture's copies follow its size as decoded, in the plan's format, and the list
    // notes that size.
    void followDecoded(std::size_t picture, std::optional<PictureKind> kind, PictureSize decoded)
    {
        const WebCopyFormat format = plans[picture].format;
        plans[picture] = planWebCopies(kind, decoded);
        plans[picture].format = format;
        decodedSizes[picture] = decoded;
    }
};

PictureCopies planCopies(const std::vector<WebPicture> &pictures);
// The file facts now of the pictures that have copies planned; zero for the others.
std::vector<FileFacts> factsOfPictures(const std::string &folder, const std::vector<WebPicture> &pictures,
                                       const std::vector<WebCopyPlan> &plans);

// The list as the last run left it.
struct OldList {
    bool read = false;   // the file was there and could be read
    std::string text;    // empty when not
};
OldList readOldList(const WebFolder &web);

// The old list's entries by copy name; a later line of a name overrides an earlier one.
using ListedCopies = std::map<std::string, WebCopyEntry>;
ListedCopies listedCopies(std::string_view text);

// The names of the copies in the web folder, plain files only, from one reading of it
// (every copy is a .jpg, a .png or a .webp); none when it cannot be read. They are held in
// one block, sorted, for as long as the run looks names up (four a picture).
class CopyNames {
public:
    CopyNames() = default;
    explicit CopyNames(std::vector<std::string> names);
    bool contains(std::string_view name) const;

private:
    std::string text;                 // the names one after the other
    std::vector<std::uint32_t> ends;  // where each ends in text
};
CopyNames copiesInFolder(const WebFolder &web);

// The list's entry of a picture that keeps its original.
WebCopyEntry keptOriginalEntry(const WebPicture &picture, const FileFacts &facts, KeptOriginal why);
// The list's entry of a picture's size as decoded, and the size the list gives a picture
// unchanged since; none where it gives none.
WebCopyEntry decodedSizeEntry(const WebPicture &picture, const FileFacts &facts, PictureSize decoded);
std::optional<PictureSize> listedDecodedSize(const ListedCopies &listed, const WebPicture &picture,
                                             const FileFacts &facts);
// The plans of the pictures whose copies the list has as PNG ones take that format.
void takeListedFormats(std::string_view listText, const std::vector<WebPicture> &pictures,
                       std::vector<WebCopyPlan> &plans);
// The pictures found before to keep their original, and unchanged since: not read again.
void keepKnownOriginals(const std::vector<WebPicture> &pictures, const std::vector<FileFacts> &facts,
                        const ListedCopies &listed, PictureCopies &copies);

// The new list's text: the copies made now (by the jobs, in list order, each with its
// result, none for a job not started), the current ones kept, and the out-of-date ones of
// pictures not reached (made again next time). What it takes from listed is taken out, so
// that listed is left with the copies no picture needs. The text is made twice, its length
// first, so that it is held once at its size.
struct NewList {
    std::string text;
    bool empty = true;   // it lists nothing
};
NewList newList(const std::vector<WebPicture> &pictures, const PictureCopies &copies,
                const std::vector<FileFacts> &facts, const std::vector<CopyJob> &jobs,
                const std::vector<std::optional<CopyJobResult>> &made, ListedCopies &listed);
// Removes the copies no picture needs from the web folder.
void removeCopies(const WebFolder &web, const ListedCopies &unneeded);
// Writes the list when it changed, durably: its data, then its name, reach the disk before
// it returns. A folder without one gets one once it lists anything. Returns 0, or the errno
// of a failed write.
int writeNewList(const WebFolder &web, const OldList &old, const NewList &list);

// Makes the names in the web folder (the copies put in, the ones removed) reach the disk.
// Returns 0, or the errno of the failure.
int syncWebFolder(const WebFolder &web);

// "Cannot create file web/name: " and the errno's text.
std::string cannotCreate(const std::string &name, int err);
// "Cannot create file web: " and the errno's text.
std::string cannotCreateWebFolder(int err);

} // namespace pictavo
