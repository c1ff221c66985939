// The settings files and the picture folder: the program's file in the start directory,
// which remembers the last picture folder, and each folder's file of page settings.

#include "core/Common.h"

#include "platform/Error.h"
#include "platform/folder.h"

#include <exception>
#include <utility>

namespace pictavo {

namespace {

constexpr const char *MainSection = "Main";
constexpr const char *PicDirKey = "PicDirPath";
constexpr const char *OptionsSection = "Options";
constexpr const char *TitleKey = "WebPageTitle";
constexpr const char *IndexKey = "FileName";
constexpr const char *HeadingsKey = "PicHeadings";
constexpr const char *WebCopiesKey = "WebCopies";
constexpr const char *AllKindsKey = "AllKinds";
constexpr const char *VideosKey = "Videos";
constexpr const char *OrderKey = "Order";
constexpr const char *TakenOrder = "Taken";
constexpr const char *NameOrder = "Name";
// Read back for a key that the file does not hold.
constexpr const char *AbsentValue = "\x01";

} // namespace

void TakeStartDir(State &s)
{
    s.main.StartDir = currentDirectory();
    s.common.ProgIniPath = joinPath(s.main.StartDir, ProgIniName);
    s.common.ProgIni = IniFile(s.common.ProgIniPath);
}

void ChooseStartFolder(State &s)
{
    const std::string stored = s.common.ProgIni.readString(MainSection, PicDirKey, s.main.StartDir);
    s.common.PicDirPath = !stored.empty() && isFolder(stored) ? stored : s.main.StartDir;
    s.common.ProgIni.writeString(MainSection, PicDirKey, s.common.PicDirPath);
}

void ApplyPicDir(State &s, const std::string &folder, const std::vector<std::string> &names)
{
    s.common.PicDirPath = folder;
    // A failed write of the program settings file must not leave the paths, the page settings
    // and the picture list of the previous folder beside the new PicDirPath: the other steps
    // run, then the error is raised.
    std::exception_ptr writeFailure;
    try {
        s.common.ProgIni.writeString(MainSection, PicDirKey, s.common.PicDirPath);
    } catch (const Error &) {
        writeFailure = std::current_exception();
    }
    SetPicDirPaths(s, folder);
    LoadDirSettings(s);
    BuildPicList(s, names);
    if (writeFailure)
        std::rethrow_exception(writeFailure);
}

void SetPicDirPaths(State &s, const std::string &folder)
{
    s.common.PicDirPath = folder;
    s.common.CatalogPath = joinPath(folder, CatalogName);
    s.common.DirIniPath = joinPath(folder, DirIniName);
    s.common.DirIni = IniFile(s.common.DirIniPath);
}

PageSettings readPageSettings(const IniFile &ini)
{
    PageSettings page;
    page.PageTitle = ini.readString(OptionsSection, TitleKey, "My Pictavo");
    page.IndexFile = ini.readString(OptionsSection, IndexKey, "album.html");
    page.PicHeadings = ini.readString(OptionsSection, HeadingsKey, "1") == "1";
    page.WebCopies = ini.readString(OptionsSection, WebCopiesKey, "0") == "1";
    page.AllKinds = ini.readString(OptionsSection, AllKindsKey, "0") == "1";
    page.OrderTaken = ini.readString(OptionsSection, OrderKey, NameOrder) == TakenOrder;
    page.Videos = ini.readString(OptionsSection, VideosKey, "0") == "1";
    return page;
}

void LoadDirSettings(State &s)
{
    s.main.Page = readPageSettings(s.common.DirIni);
}

void SaveDirSettings(const State &s)
{
    const PageSettings &page = s.main.Page;
    // The keys in their order, in one replacement of the file: a failure leaves it all old.
    std::vector<IniEntry> entries = {
        {OptionsSection, TitleKey, page.PageTitle},
        {OptionsSection, IndexKey, page.IndexFile},
        {OptionsSection, HeadingsKey, page.PicHeadings ? "1" : "0"},
    };
    // Each option's key once it has been turned on, so a folder that never used it keeps the
    // file it always had.
    for (const auto &[key, on] : {std::pair{WebCopiesKey, page.WebCopies}, std::pair{AllKindsKey, page.AllKinds}})
        if (on || s.common.DirIni.readString(OptionsSection, key, AbsentValue) != AbsentValue)
            entries.push_back({OptionsSection, key, on ? "1" : "0"});
    if (page.OrderTaken || s.common.DirIni.readString(OptionsSection, OrderKey, AbsentValue) != AbsentValue)
        entries.push_back({OptionsSection, OrderKey, page.OrderTaken ? TakenOrder : NameOrder});
    if (page.Videos || s.common.DirIni.readString(OptionsSection, VideosKey, AbsentValue) != AbsentValue)
        entries.push_back({OptionsSection, VideosKey, page.Videos ? "1" : "0"});
    s.common.DirIni.writeStrings(entries);
}

} // namespace pictavo
