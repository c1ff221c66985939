// The web folder and its list: the folder opened below the picture folder without following
// a link, the list the last run left and what it says of each picture, the new list, and
// the removal of the copies no picture needs any more.

#include "album/copyparts.h"

#include "platform/Error.h"
#include "platform/files.h"
#include "platform/folder.h"
#include "platform/text.h"

#include <algorithm>
#include <cerrno>

namespace pictavo {

namespace {

// Whether a listed entry was made from the picture as its file is now.
bool madeFrom(const WebCopyEntry &entry, const WebPicture &picture, const FileFacts &facts)
{
    return entry.source == picture.fileName && entry.size == facts.size && entry.mtimeNs == facts.mtimeNs;
}

// The format of the picture's copies as the list has them: PNG or WebP when it lists a
// planned copy, the largest it lists, as one of those of this picture (what the copies'
// maker found when it decoded the picture), else JPEG as planned. A list of a version
// without viewer copies lists the others. PNG copies of a picture whose copies with
// transparency are WebP ones (an AVIF's, by an older run) are out of date.
WebCopyFormat listedFormat(const ListedCopies &listed, const WebPicture &picture, const WebCopyPlan &plan)
{
    if (!plan.any() || !mayHaveAlpha(picture))
        return plan.format;
    for (const WebCopyKind kind : plannedKinds(plan))
        for (const WebCopyFormat format : {WebCopyFormat::Png, WebCopyFormat::Webp}) {
            const auto entry = listed.find(webCopyName(picture.fileName, kind, format));
            if (entry != listed.end() && entry->second.source == picture.fileName)
                return alphaCopyFormat(picture.kind, format == WebCopyFormat::Webp);
        }
    return plan.format;
}

// Why the list says the picture, unchanged since, keeps its original; none when it does
// not say so. A name too long, and libheif missing, are found anew each time. Only a bitmap has a layout that is
// not decoded: a picture of another kind listed so (by a run that kept the originals of
// pictures with alpha) is read again.
std::optional<KeptOriginal> listedAsKept(const ListedCopies &listed, const WebPicture &picture,
                                         const FileFacts &facts)
{
    const auto entry = listed.find(keptOriginalName(picture.fileName));
    if (entry == listed.end() || !madeFrom(entry->second, picture, facts))
        return std::nullopt;
    const std::optional<KeptOriginal> why = keptOriginalOf(entry->second.settings);
    if (why == KeptOriginal::Layout && picture.kind != PictureKind::Bitmap)
        return std::nullopt;
    // A video whose ffmpeg was missing, ran too long or was killed is tried again.
    const bool foundAnew = why == KeptOriginal::LongName || why == KeptOriginal::NoHeifLibrary ||
                           why == KeptOriginal::NoFfmpeg || why == KeptOriginal::VideoCutShort;
    return foundAnew ? std::nullopt : why;
}

std::string cannotUse(std::string_view why)
{
    return concat("Cannot use ", WebFolderName, ": ", why);
}

// Opens the web folder of folder into web, making it first when it is missing and create
// is set; a missing one is otherwise left closed.
void openWebFolder(const std::string &folder, bool create, FileDescriptor &web)
{
    const std::string path = joinPath(folder, WebFolderName);
    int err = openFolderNoFollow(path, web);
    if (err == ENOENT && create) {
        if (const int made = makeFolder(path); made != 0 && made != EEXIST)
            throw Error(cannotCreateWebFolder(made));
        err = openFolderNoFollow(path, web);
    }
    if (err == 0)
        return;
    FileInfo info;
    if (fileInfo(path, info, false) == 0 && info.type == FileType::Link)
        throw Error(cannotUse("it is a symbolic link"));
    if (err == ENOTDIR || err == ELOOP)
        throw Error(cannotUse("it is not a folder"));
    if (err != ENOENT)
        throw Error(cannotUse(ioErrorText(err)));
}

} // namespace

WebFolder::WebFolder(const std::string &folder, bool create)
{
    openWebFolder(folder, create, descriptor);
    const std::size_t most = isOpen() ? longestNameIn(descriptor.get()) : longestNameIn(folder);
    if (most > 0)
        longestName = most;
}

OldList readOldList(const WebFolder &web)
{
    OldList old;
    PlainFile file;
    old.read = web.isOpen() && file.openIn(web.fd(), WebIndexName) == 0 && file.readAll(old.text) == 0;
    if (!old.read)
        old.text.clear();
    return old;
}

ListedCopies listedCopies(std::string_view text)
{
    ListedCopies listed;
    for (WebCopyEntry &e : parseWebIndex(text))
        listed.insert_or_assign(e.copy, std::move(e));
    return listed;
}

CopyNames::CopyNames(std::vector<std::string> names)
{
    std::sort(names.begin(), names.end());
    std::size_t length = 0;
    for (const std::string &name : names)
        length += name.size();
    text.reserve(length);
    ends.reserve(names.size());
    for (std::string &name : names) {
        text += name;
        ends.push_back(static_cast<std::uint32_t>(text.size()));
        std::string().swap(name);   // each name goes as it is taken
    }
}

bool CopyNames::contains(std::string_view name) const
{
    const auto nameAt = [this](std::size_t k) {
        const std::size_t begin = k == 0 ? 0 : ends[k - 1];
        return std::string_view(text).substr(begin, ends[k] - begin);
    };
    std::size_t low = 0;
    std::size_t high = ends.size();
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (nameAt(middle) < name)
            low = middle + 1;
        else
            high = middle;
    }
    return low < ends.size() && nameAt(low) == name;
}

CopyNames copiesInFolder(const WebFolder &web)
{
    if (!web.isOpen())
        return {};
    try {
        return CopyNames(listFolderIn(web.fd(), "*.jpg;*.png;*.webp;*.mp4"));
    } catch (const Error &) {
        return {};
    }
}

WebCopyEntry keptOriginalEntry(const WebPicture &picture, const FileFacts &facts, KeptOriginal why)
{
    return {keptOriginalName(picture.fileName), picture.fileName, facts.size, facts.mtimeNs,
            keptOriginalSettings(why)};
}

// The plans of the pictures whose copies the list has as PNG ones take that format. The
// list is read only for an album that has pictures of the kinds that may have alpha.
void takeListedFormats(std::string_view listText, const std::vector<WebPicture> &pictures,
                       std::vector<WebCopyPlan> &plans)
{
    bool any = false;
    for (std::size_t i = 0; i < pictures.size() && !any; ++i)
        any = plans[i].any() && mayHaveAlpha(pictures[i]);
    if (!any || listText.empty())
        return;
    const ListedCopies listed = listedCopies(listText);
    for (std::size_t i = 0; i < pictures.size(); ++i)
        plans[i].format = listedFormat(listed, pictures[i], plans[i]);
}

// The pictures found before to keep their original, and unchanged since: not read again.
void keepKnownOriginals(const std::vector<WebPicture> &pictures, const std::vector<FileFacts> &facts,
                        const ListedCopies &listed, PictureCopies &copies)
{
    for (std::size_t i = 0; i < pictures.size(); ++i)
        if (copies.plans[i].any())
            if (const std::optional<KeptOriginal> why = listedAsKept(listed, pictures[i], facts[i]))
                copies.keepOriginal(i, *why);
}

// Copies of a JPEG whose data ends early are grey where data is missing, and those of a
// picture whose profile is broken in its colours as stored: each says so.
WebCopyEntry madeCopyEntry(const WebPicture &picture, const FileFacts &facts, WebCopyKind kind,
                           const CopyJobResult &result)
{
    const WebCopyFormat format = result.format.value_or(WebCopyFormat::Jpeg);
    std::string settings = webCopySettings(result.made[static_cast<std::size_t>(kind)], format);
    if (result.endedEarly)
        settings += EndedEarlyNote;
    if (result.brokenProfile)
        settings += BrokenProfileNote;
    return {webCopyName(picture.fileName, kind, format), picture.fileName, facts.size, facts.mtimeNs,
            std::move(settings)};
}

WebCopyEntry madeVideoEntry(const WebPicture &picture, const FileFacts &facts, const CopyJobResult &result)
{
    return {webVideoName(picture.fileName), picture.fileName, facts.size, facts.mtimeNs,
            concat(webVideoSettings(result.videoMade), videoMethodNote(result.videoMethod))};
}

namespace {

// Calls each(entry) for every entry of the new list, in order; takes what it lists out of
// listed when take is set.
template <typename Each>
void forNewEntries(const std::vector<WebPicture> &pictures, const PictureCopies &copies,
                   const std::vector<FileFacts> &facts, const std::vector<CopyJob> &jobs,
                   const std::vector<std::optional<CopyJobResult>> &made, ListedCopies &listed, bool take, Each &&each)
{
    const auto give = [&](const WebCopyEntry &entry) {
        each(entry);
        if (take)
            listed.erase(entry.copy);
    };
    std::size_t job = 0;   // the jobs are in list order
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        while (job < jobs.size() && jobs[job].picture < i)
            ++job;
        const CopyJobResult *result = job < jobs.size() && jobs[job].picture == i && made[job] ? &*made[job] : nullptr;
        if (const std::optional<KeptOriginal> why = copies.keptOriginals[i]) {
            give(keptOriginalEntry(pictures[i], facts[i], *why));
            continue;
        }
        for (const WebCopyKind kind : LargestFirst) {
            if (copies.plans[i].size(kind).width <= 0)
                continue;
            if (result && result->made[static_cast<std::size_t>(kind)].width > 0) {
                give(madeCopyEntry(pictures[i], facts[i], kind, *result));
            } else if (auto old = listed.find(webCopyName(pictures[i].fileName, kind, copies.plans[i].format));
                       old != listed.end()) {
                each(old->second);
                if (take)
                    listed.erase(old);
            }
        }
        if (copies.plans[i].video.width > 0) {
            if (result && result->videoMade.width > 0) {
                give(madeVideoEntry(pictures[i], facts[i], *result));
            } else if (auto old = listed.find(webVideoName(pictures[i].fileName)); old != listed.end()) {
                each(old->second);
                if (take)
                    listed.erase(old);
            }
        }
        if (const std::optional<PictureSize> decoded = copies.decodedSizes[i])
            give(decodedSizeEntry(pictures[i], facts[i], *decoded));
    }
}

} // namespace

NewList newList(const std::vector<WebPicture> &pictures, const PictureCopies &copies,
                const std::vector<FileFacts> &facts, const std::vector<CopyJob> &jobs,
                const std::vector<std::optional<CopyJobResult>> &made, ListedCopies &listed)
{
    NewList list;
    std::string line;
    appendWebIndexHeading(line);
    std::size_t length = line.size();
    forNewEntries(pictures, copies, facts, jobs, made, listed, false, [&](const WebCopyEntry &e) {
        line.clear();
        appendWebIndexLine(line, e);
        length += line.size();
        list.empty = false;
    });
    list.text.reserve(length);
    appendWebIndexHeading(list.text);
    forNewEntries(pictures, copies, facts, jobs, made, listed, true,
                  [&](const WebCopyEntry &e) { appendWebIndexLine(list.text, e); });
    return list;
}

// Only files with a copy's name are ever removed, and only inside the web folder (a link
// under such a name goes, never what it leads to). A copy that cannot be removed is left
// where it is, and the request goes on: the new list no longer names it and the page never
// points to it, so it only takes room, and the copies and the page the user asked for are
// all made.
void removeCopies(const WebFolder &web, const ListedCopies &unneeded)
{
    if (!web.isOpen())
        return;
    for (const auto &[copy, entry] : unneeded)
        if (isWebCopyName(copy))
            (void)removeFileIn(web.fd(), copy);
}

// Writes the list when it changed, its data and its name on the disk before it returns; a
// folder without one gets one once it lists anything. Returns 0, or the errno of a failed
// write.
int writeNewList(const WebFolder &web, const OldList &old, const NewList &list)
{
    const std::string &text = list.text;
    if ((!old.read && list.empty) || text == old.text)
        return 0;
    if (!web.isOpen())
        return ENOENT;
    return replaceFile(web.fd(), WebIndexName, text);
}

int syncWebFolder(const WebFolder &web)
{
    return web.isOpen() ? syncFolder(web.fd()) : 0;
}

std::string cannotCreateWebFolder(int err)
{
    return concat("Cannot create file ", WebFolderName, ": ", ioErrorText(err));
}

std::string cannotCreate(const std::string &name, int err)
{
    return concat("Cannot create file ", WebFolderName, "/", name, ": ", ioErrorText(err));
}

std::vector<WebCopyNote> webCopyNotes(const WebFolder &web, const std::string &folder,
                                      const std::vector<WebPicture> &pictures)
{
    std::vector<WebCopyNote> notes(pictures.size());
    const PictureCopies copies = planCopies(pictures);
    const std::vector<FileFacts> facts = factsOfPictures(folder, pictures, copies.plans);
    const ListedCopies listed = listedCopies(readOldList(web).text);
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        if (!copies.plans[i].any())
            continue;
        WebCopyNote &note = notes[i];
        note.kept = copyNamesFit(pictures[i].fileName, web.nameMax())
                        ? listedAsKept(listed, pictures[i], facts[i])
                        : std::optional(KeptOriginal::LongName);
        note.format = note.kept ? WebCopyFormat::Jpeg : listedFormat(listed, pictures[i], copies.plans[i]);
        if (!note.kept)
            note.decodedSize = listedDecodedSize(listed, pictures[i], facts[i]);
        for (const WebCopyKind kind : LargestFirst) {
            const auto entry = listed.find(webCopyName(pictures[i].fileName, kind, note.format));
            if (!note.kept && copies.plans[i].size(kind).width > 0 && entry != listed.end() &&
                madeFrom(entry->second, pictures[i], facts[i]) && entry->second.settings.find(BrokenProfileNote) != std::string::npos)
                note.brokenProfile = true;
        }
    }
    return notes;
}

} // namespace pictavo
