// The check's findings about the pictures and their data: what browsers cannot show (or
// only Safari), a JPEG whose data ends early, a GPS position that the page publishes, a
// picture that would stop the album, and the files the album leaves out; and the reading
// of every picture as the album reads it, which writes nothing.

#include "album/checkparts.h"

#include "core/Common.h"
#include "imaging/kinds.h"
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
// FF D9 that closes every whole one. Looked for in the file's last block only, where it is
// unless much else follows the picture.
constexpr off_t LastBlockBytes = 4096;

bool lacksJpegEnd(const std::string &path)
{
    PlainFile file;
    if (file.open(path) != 0 || file.size() <= 0)
        return false;
    const off_t from = std::max<off_t>(0, file.size() - LastBlockBytes);
    std::string block(static_cast<std::size_t>(file.size() - from), '\0');
    const ssize_t n = file.pread(block.data(), block.size(), from);
    if (n <= 0)
        return false;
    block.resize(static_cast<std::size_t>(n));
    return block.find("\xFF\xD9") == std::string::npos;
}

// One picture read as the album reads it, under its lower-cased name, from path.
PictureFacts readPicture(PictureMeasurer &measurer, const std::string &lowered, const std::string &path,
                         bool allKinds)
{
    PictureFacts facts;
    try {
        // The same header reading gives the JPEG's EXIF facts.
        JpegInfo jpeg;
        facts.size = measurer.measure(lowered, path, &jpeg, false, allKinds);
        facts.hasGps = jpeg.hasGps;
        if (facts.size.width <= 0 || facts.size.height <= 0)
            facts.size = {};
        facts.endsEarly = pictureKindOf(lowered) == PictureKind::Jpeg && lacksJpegEnd(path);
    } catch (const Error &e) {
        facts.error = e.what();
    }
    facts.fileBytes = plainFileSize(path).value_or(0);
    return facts;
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
    if (pictureKindOf(fileName, true) == PictureKind::Heic && facts.originalShown)
        add(FindingKind::SafariOnly, "browsers other than Safari cannot show HEIC pictures",
            webCopies ? "save it as a JPEG picture" : "turn on web-sized copies");
    if (facts.hasGps)
        add(FindingKind::Location,
            "the picture holds the GPS position where it was taken, and the page links to the file",
            "remove the position from the picture's EXIF data before publishing");
    if (facts.error)
        add(FindingKind::Stops, *facts.error + ": the album stops at this picture",
            "replace the file or take it out of the folder");
}

// Each file that the album leaves out without the option AllKinds, with its kind's name.
void checkLeftOut(std::vector<Finding> &out, const std::vector<std::string> &leftOut)
{
    for (const std::string &name : leftOut)
        if (const PictureKindRow *row = pictureKindRowOf(name, true))
            out.push_back({FindingKind::LeftOut, 0, printableName(name),
                           "left out of the album: " + std::string(row->name) +
                               " pictures are included only with Include PNG, GIF, WebP, AVIF and HEIC pictures "
                               "(--all-kinds)",
                           "turn that option on to show it"});
}

// On the album's pool of threads; every picture is read, also after one that fails, and its
// facts are put in its own place, so the findings never depend on the threads.
std::vector<PictureFacts> readPictures(const AlbumFolder &folder, const std::vector<TPicRec> &list, unsigned threads,
                                       bool allKinds)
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
            facts[k] = readPicture(measurer, lowered, joinPath(folder.path(), names.resolve(lowered)), allKinds);
        },
        {}, threads);
    return facts;
}

} // namespace pictavo
