// The check's findings about the pictures and their data: what browsers cannot show (or
// only Safari, or a HEIF picture named for the other coding), a JPEG whose data ends
// early, a GPS position that the page publishes, a picture that would stop the album, and
// the files the album leaves out; and the reading of every picture as the album reads it
// (and of the caption of one without a description), which writes nothing.

#include "album/checkparts.h"

#include "core/Common.h"
#include "imaging/captions.h"
#include "imaging/kinds.h"
#include "imaging/picturebytes.h"
#include "platform/Error.h"
#include "platform/files.h"
#include "platform/folder.h"
#include "platform/pool.h"
#include "platform/text.h"

#include <algorithm>

namespace pictavo {

namespace {

// The size of the plain file at path; none for anything else or nothing.
std::optional<std::uint64_t> plainFileSize(const std::string &path)
{
    FileInfo info;
    if (fileInfo(path, info) == 0 && info.type == FileType::Plain)
        return info.size;
    return std::nullopt;
}

// A JPEG file cut off on its way (a copy or download that stopped) lacks the end marker
// FF D9 that closes every whole one. It is mostly in the file's last block; where it is not
// (a phone's motion photo has its film after the picture), the markers are walked to it.
constexpr off_t LastBlockBytes = 4096;

bool lacksJpegEnd(PlainFile &file)
{
    if (file.size() <= 0)
        return false;
    const off_t from = std::max<off_t>(0, file.size() - LastBlockBytes);
    std::string block(static_cast<std::size_t>(file.size() - from), '\0');
    const ssize_t n = file.pread(block.data(), block.size(), from);
    if (n <= 0)
        return false;
    block.resize(static_cast<std::size_t>(n));
    if (block.find("\xFF\xD9") != std::string::npos)
        return false;
    PictureBytes source = PictureBytes::file(file.fd());
    return !reachesJpegEnd(source);
}

// Whether one of the metadata blocks the probe found holds a GPS position.
bool blocksHoldPosition(PlainFile &file, const std::vector<MetadataBlock> &blocks)
{
    PictureBytes source = PictureBytes::file(file.fd());
    return std::any_of(blocks.begin(), blocks.end(),
                       [&](const MetadataBlock &block) { return holdsPosition(source, block); });
}

// The caption of the picture's metadata blocks (for a JPEG file, those its segments hold).
std::optional<std::string> captionOf(PlainFile &file, bool jpeg, const std::vector<MetadataBlock> &blocks)
{
    constexpr std::size_t FirstRead = 4096;
    PictureBytes source = PictureBytes::file(file.fd(), FirstRead);
    return pictureCaption(source, jpeg ? jpegMetadataBlocks(source) : blocks);
}

// What the check reads of the picture besides its measuring: a JPEG's end, the metadata
// blocks of the other kinds, and, where wanted, the caption. A file that cannot be read
// again tells nothing more.
void readData(PictureFacts &facts, const std::string &path, bool jpeg, const std::vector<MetadataBlock> &blocks,
              bool wantsCaption)
{
    PlainFile file;
    if ((!jpeg && blocks.empty()) || file.open(path) != 0)
        return;
    try {
        facts.endsEarly = jpeg && lacksJpegEnd(file);
        facts.hasGps = facts.hasGps || blocksHoldPosition(file, blocks);
        if (wantsCaption)
            facts.caption = captionOf(file, jpeg, blocks);
    } catch (const Error &) {
    }
}

// One picture read as the album reads it, under its lower-cased name, from path; with
// videos (the option Videos), a video by its header.
PictureFacts readPicture(PictureMeasurer &measurer, const std::string &lowered, const std::string &path,
                         bool allKinds, bool videos, bool wantsCaption)
{
    PictureFacts facts;
    try {
        if (const VideoKindRow *video = videos ? videoKindRowOf(lowered) : nullptr) {
            facts.video = measurer.measureVideo(*video, lowered, path);
            facts.size = facts.video->shown();
            facts.fileBytes = plainFileSize(path).value_or(0);
            return facts;
        }
        // The same header reading gives the JPEG's EXIF facts, and the other kinds' coding
        // and where their metadata lies.
        JpegInfo jpeg;
        ProbedPicture probed;
        facts.size = measurer.measure(lowered, path, &jpeg, false, allKinds, &probed);
        facts.hasGps = jpeg.hasGps;
        facts.coding = probed.coding;
        if (facts.size.width <= 0 || facts.size.height <= 0)
            facts.size = {};
        readData(facts, path, pictureKindOf(lowered) == PictureKind::Jpeg, probed.metadata, wantsCaption);
    } catch (const Error &e) {
        facts.error = e.what();
    }
    facts.fileBytes = plainFileSize(path).value_or(0);
    return facts;
}

// What a picture that the page shows as it is needs of the browser: HEIC (by its brands,
// or by its extension where they name no coding) is shown by Safari alone, and a HEIF
// picture under the extension of the other coding is sent as what its name says.
void checkHeifShown(const PictureFindings &add, const std::string &fileName, HeifCoding coding, bool webCopies)
{
    const std::optional<PictureKind> named = pictureKindOf(fileName, true);
    const std::string extension = lowerAscii(std::string(pictureExtensionOf(fileName)));
    const std::string advice = webCopies ? "save it as a JPEG picture" : "turn on web-sized copies";
    if (named == PictureKind::Avif && coding == HeifCoding::Hevc)
        add(FindingKind::SafariOnly,
            "the file is a HEIC picture though named ." + extension + ": browsers other than Safari cannot show it",
            advice);
    else if (named == PictureKind::Heic && coding != HeifCoding::Avif)
        add(FindingKind::SafariOnly, "browsers other than Safari cannot show HEIC pictures", advice);
    else if (named == PictureKind::Heic && coding == HeifCoding::Avif && extension == "heic")
        add(FindingKind::Misnamed,
            "the file is an AVIF picture though named .heic: servers send it as a HEIC picture, which "
            "browsers may refuse",
            "rename it to .avif");
}

} // namespace

void checkPictureData(const PictureFindings &add, const std::string &fileName, const PictureFacts &facts,
                      bool webCopies)
{
    if (pictureKindOf(fileName) == PictureKind::Metafile)
        add(FindingKind::Metafile, "browsers cannot show a metafile",
            "save it as a JPEG picture and take the metafile out of the folder");
    if (facts.endsEarly)
        add(FindingKind::EndsEarly, "the picture's data ends early: browsers show it partly grey", "replace the file");
    if (facts.originalShown)
        checkHeifShown(add, fileName, facts.coding, webCopies);
    if (facts.hasGps)
        add(FindingKind::Location,
            "the picture holds the GPS position where it was taken, and the page links to the file",
            "remove the position from the picture's EXIF and XMP data before publishing");
    if (facts.error)
        add(FindingKind::Stops,
            *facts.error + (isVideoName(fileName) ? ": the album stops at this video" : ": the album stops at this picture"),
            "replace the file or take it out of the folder");
}

void checkVideoData(const PictureFindings &add, const ProbedVideo &video, const PictureFacts &facts,
                    bool webCopies)
{
    if (facts.originalShown && (video.coding == VideoCoding::Hevc || video.coding == VideoCoding::ProRes))
        add(FindingKind::SafariOnly,
            concat("browsers other than Safari cannot play ", video.coding == VideoCoding::Hevc ? "HEVC" : "ProRes",
                   " videos"),
            webCopies ? "save it as an H.264 MP4 video" : "turn on web-sized copies");
    if (facts.originalShown && facts.fileBytes > HeavyVideoBytes) {
        const std::uint64_t seconds = (facts.fileBytes * 8 + ReaderBitsPerSecond / 2) / ReaderBitsPerSecond;
        add(FindingKind::TooHeavy,
            "the video weighs " + megabytes(facts.fileBytes) + " and the page shows it as it is: " +
                count(seconds, "second", "seconds") + " at 10 Mbit/s to load it whole",
            webCopies ? "make a smaller copy of it, or shorten it" : "turn on web-sized copies, or shorten it");
    }
    if (video.hasPlace)
        add(FindingKind::Location, "the video holds the place where it was recorded, and the page links to the file",
            "remove the place from the video's metadata before publishing");
}

// Each file that the album leaves out without the option AllKinds or Videos, with its kind's
// name.
void checkLeftOut(std::vector<Finding> &out, const std::vector<std::string> &leftOut)
{
    for (const std::string &name : leftOut) {
        std::string what;
        if (const PictureKindRow *row = pictureKindRowOf(name, true))
            what = std::string(row->name) +
                   " pictures are included only with Include PNG, GIF, WebP, AVIF and HEIC pictures (--all-kinds)";
        else if (const VideoKindRow *video = videoKindRowOf(name))
            what = std::string(video->name) + "s are included only with Include videos (--videos)";
        else
            continue;
        out.push_back({FindingKind::LeftOut, 0, name, "left out of the album: " + what,
                       "turn that option on to show it"});
    }
}

// On the album's pool of threads; every picture is read, also after one that fails, and its
// facts are put in its own place, so the findings never depend on the threads.
std::vector<PictureFacts> readPictures(const AlbumFolder &folder, const std::vector<TPicRec> &list, unsigned threads,
                                       bool allKinds, bool videos)
{
    std::vector<std::string> listed;
    listed.reserve(list.size());
    for (const TPicRec &pic : list)
        listed.push_back(pic.FileName);
    const NameIndex names(listed);
    std::vector<PictureFacts> facts(list.size());
    forEachIndex<PictureMeasurer>(
        list.size(),
        [&](PictureMeasurer &measurer, std::size_t k) {
            const std::string lowered = lowerAscii(list[k].FileName);
            facts[k] = readPicture(measurer, lowered, joinPath(folder.path(), names.resolve(lowered)), allKinds,
                                   videos, trimControls(list[k].Description).empty());
        },
        {}, threads);
    return facts;
}

} // namespace pictavo
