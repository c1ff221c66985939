// The check's findings about the web copies: a picture that keeps its original, and why
// (from the list in the web folder, or before the first run from what its header tells: an
// animation, libheif not installed, ...), or whose copies' colours may be off; and the weight
// of the copies the page would show.

#include "album/checkparts.h"

#include "album/copyplan.h"
#include "album/webpage.h"
#include "imaging/decode.h"
#include "imaging/kinddecoders.h"
#include "imaging/kinds.h"
#include "platform/Error.h"
#include "platform/files.h"
#include "platform/text.h"

#include <memory>

namespace pictavo {

namespace {

// The size of the plain file name in the web folder; none for anything else or nothing
// (a link is not followed).
std::optional<std::uint64_t> copySize(const WebFolder *web, const std::string &name)
{
    FileInfo info;
    if (web && web->isOpen() && fileInfoAt(web->fd(), name, info, false) == 0 && info.type == FileType::Plain)
        return info.size;
    return std::nullopt;
}

// What the picture at position (from 0) of the list loads on the first view with web
// copies: its thumbnail where the page does not load it late, and its 1x picture where it
// stands on the first screen (the first picture, below no more than a few thumbnails;
// pictureEarly). A copy
// not made yet (or any, without a web folder that can be used) counts as its original, the
// most it can weigh; the original, where it serves both, loads once.
std::uint64_t webBytesOf(const WebFolder *web, const std::string &fileName, const WebCopyPlan &plan,
                         std::uint64_t fileBytes, std::size_t position, bool pictureEarly)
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
    add(pictureEarly && position < LazyPicturesFrom, plan.oneX, WebCopyKind::OneX);
    return bytes;
}

// Why a picture keeps its original, as its header alone tells before any copy is tried
// (the list in the web folder has no word on it before the first run): a picture of a kind
// that is decoded at its own size only, with more pixels than a decode takes.
std::optional<KeptOriginal> keptByHeader(std::optional<PictureKind> kind, PictureSize upright)
{
    const bool ownSizeOnly = kind == PictureKind::Png || kind == PictureKind::Gif || kind == PictureKind::WebP ||
                             kind == PictureKind::Bitmap || kind == PictureKind::Icon;
    if (ownSizeOnly && std::int64_t{upright.width} * upright.height > MaxDecodedPixels)
        return KeptOriginal::TooLarge;
    return std::nullopt;
}

} // namespace

// That the picture keeps its original, and why, or that its copies' colours may be off.
void checkWebCopy(const PictureFindings &add, const std::string &fileName, const WebCopyNote &note)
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
    else if (note.kept == KeptOriginal::Animation)
        add(FindingKind::WebCopy, concat("an animation keeps its original", shown),
            "save a still picture in its place for a web copy");
    else if (note.kept == KeptOriginal::NoHeifLibrary)
        add(FindingKind::WebCopy, concat("the HEIF library is not installed", shown), "apt install libheif1");
    else if (note.kept == KeptOriginal::LongName)
        add(FindingKind::WebCopy,
            concat("the name is ", count(fileName.size(), "byte", "bytes"),
                   ": too long for the names of its web copies", shown),
            "shorten the name");
    if (note.decodedSize)
        add(FindingKind::WebCopy,
            concat("its header and its data disagree on its size: the web copies follow its data, ",
                   decimal(note.decodedSize->width), " x ", decimal(note.decodedSize->height)),
            "save the picture again");
    if (note.brokenProfile)
        add(FindingKind::WebCopy,
            "its colour profile is broken: the web copies take its colours as stored, and may look off",
            "save the picture again with a sound colour profile");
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
    std::vector<WebCopyNote> notes =
        web ? webCopyNotes(*web, folder.path(), pictures) : std::vector<WebCopyNote>(list.size());
    std::vector<WebCopyPlan> plans;
    plans.reserve(list.size());
    for (std::size_t k = 0; k < list.size(); ++k) {
        // A video has no copies: the page shows its original.
        if (facts[k].video) {
            plans.push_back({});
            continue;
        }
        WebCopyPlan plan = planWebCopies(pictures[k].kind, notes[k].decodedSize.value_or(pictures[k].upright));
        if (!notes[k].kept && plan.any())
            notes[k].kept = keptByHeader(pictures[k].kind, pictures[k].upright);
        // Found from the system, not the list: without libheif no HEIF picture gets copies.
        if (plan.any() && decodedByLibheif(pictures[k].kind.value_or(PictureKind::Jpeg)) && !prepareHeifDecoding())
            notes[k].kept = KeptOriginal::NoHeifLibrary;
        if (notes[k].kept)
            plan = WebCopyPlan{{}, {}, {}, plan.thumbShownHeight};
        plan.format = notes[k].format;
        facts[k].web = notes[k];
        facts[k].webBytes = webBytesOf(web.get(), list[k].FileName, plan, facts[k].fileBytes, k,
                                       list.size() <= FirstPictureEarlyUpTo);
        facts[k].originalShown = plan.thumb.width == 0 || plan.oneX.width == 0;
        plans.push_back(plan);
    }
    return plans;
}

} // namespace pictavo
