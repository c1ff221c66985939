// The "&Create Album" command: validation of the page settings, then the generator's steps
// in their fixed order; and the captions that pictures without a description take from
// their files where the front end asks for them.

#include "album/Album.h"

#include "core/Common.h"
#include "imaging/captions.h"
#include "platform/clock.h"
#include "platform/folder.h"
#include "platform/pool.h"
#include "platform/text.h"

namespace pictavo {

std::string indexNameAfterSeparators(const std::string &indexFile)
{
    // "/" separates too, so the page and its template never leave the picture folder.
    const std::size_t last = indexFile.find_last_of("\\:/");
    return last == std::string::npos ? indexFile : indexFile.substr(last + 1);
}

std::optional<std::string> indexNameOf(const std::string &indexFile)
{
    std::string name = indexNameAfterSeparators(indexFile);
    if (trimControls(name).empty())
        return std::nullopt;
    if (const std::size_t dot = name.find('.'); dot != std::string::npos)
        name.erase(dot);
    return name;
}

namespace {

// The caption of each picture of list that has no description, by list index.
std::vector<std::optional<std::string>> pictureCaptions(const AlbumFolder &folder, const std::vector<TPicRec> &list,
                                                        unsigned threads)
{
    std::vector<std::string> listed;
    listed.reserve(list.size());
    for (const TPicRec &pic : list)
        listed.push_back(pic.FileName);
    const NameIndex names(listed);
    std::vector<std::optional<std::string>> captions(list.size());
    struct NoWorkerState {};
    forEachIndex<NoWorkerState>(
        list.size(),
        [&](NoWorkerState &, std::size_t k) {
            if (!trimControls(list[k].Description).empty())
                return;
            const std::string lowered = lowerAscii(list[k].FileName);
            captions[k] = fileCaption(lowered, joinPath(folder.path(), names.resolve(lowered)));
        },
        {}, threads);
    return captions;
}

} // namespace

std::size_t TakeCaptions(State &s, const AlbumFolder &folder, unsigned threads)
{
    std::vector<TPicRec> &list = s.common.PicList;
    const std::vector<std::optional<std::string>> captions = pictureCaptions(folder, list, threads);
    std::size_t taken = 0;
    for (std::size_t k = 0; k < list.size(); ++k)
        if (captions[k]) {
            list[k].Description = cutUtf8(*captions[k]);
            ++taken;
        }
    return taken;
}

bool ValidateAlbumInput(State &s, AlbumUi &ui, const std::tm &now)
{
    MainState &m = s.main;
    m.CreatedDate = shortDate(now);
    m.CreatedTime = longTime(now);

    bool accepted = true;
    if (trimControls(m.Page.PageTitle).empty()) {
        ui.information("The web page title is missing!");
        accepted = false;
    }

    const std::optional<std::string> indexName = indexNameOf(m.Page.IndexFile);
    if (!indexName) {
        m.IndexName = indexNameAfterSeparators(m.Page.IndexFile);
        ui.information("The index file name is missing!");
        accepted = false;
    } else {
        m.IndexName = *indexName;
        // A name cut at its dot is what the field shows from now on.
        if (m.IndexName.size() != indexNameAfterSeparators(m.Page.IndexFile).size())
            m.Page.IndexFile = m.IndexName;
    }

    if (accepted)
        BuildPicList(s, ui.listedNames());
    return accepted;
}

bool ValidateAlbumInput(State &s, AlbumUi &ui)
{
    return ValidateAlbumInput(s, ui, localNow());
}

bool CreateAlbum(State &s, AlbumUi &ui, const std::tm &now)
{
    if (!ValidateAlbumInput(s, ui, now))
        return false;
    // The request's one reading of the folder: the pictures, and the catalogue and e-mail
    // fragment found from it where the front end read the folder just now.
    const ListedSideFiles *listed = ui.sideFiles();
    LoadDescriptions(s, listed);
    const AlbumFolder folder(s.common.PicDirPath, listed);
    if (ui.takesCaptions())
        TakeCaptions(s, folder, ui.measuringThreads());
    PrepareTemplate(s, folder);
    s.main.PicturesOrdered = false;
    if (s.main.Page.OrderTaken)
        OrderPicturesTaken(s, ui, folder);
    if (s.main.Page.WebCopies && !MakeWebCopies(s, ui, folder))
        return false;
    WriteThumbnails(s, folder);
    WritePictures(s, ui, folder);
    WriteFooter(s, folder);
    AssembleIndexPage(s, folder);
    ui.plainMessage("Pictavo created!");
    SaveDirSettings(s);
    return true;
}

bool CreateAlbum(State &s, AlbumUi &ui)
{
    return CreateAlbum(s, ui, localNow());
}

} // namespace pictavo
