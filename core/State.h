#pragma once

// All state of the program's units. main() owns one State; windows and the command-line
// program get a reference to it, and each test makes its own.

#include "imaging/probes/probes.h"
#include "platform/files.h"
#include "platform/inifile.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pictavo {

// One picture: its file name and description, as held in memory and in the catalogue.
struct TPicRec {
    std::string FileName;    // at most 255 bytes
    std::string Description; // at most 255 bytes; may hold CR LF
    std::uint8_t Flag = 0;   // always 0
    friend bool operator==(const TPicRec &, const TPicRec &) = default;
};

// The three page settings of a picture folder.
struct PageSettings {
    std::string PageTitle;
    std::string IndexFile;
    bool PicHeadings = true;
    // The option "WebCopies": web-sized copies of the pictures, shown by the page.
    bool WebCopies = false;
    // The option "AllKinds": PNG, GIF, WebP, AVIF and HEIC pictures listed and in the album.
    bool AllKinds = false;
    // The option "Order" = "Taken": the pictures listed, and in the album, in the order they
    // were taken rather than by name.
    bool OrderTaken = false;
    // The option "Videos": MP4, QuickTime and WebM videos listed and in the album beside the
    // pictures.
    bool Videos = false;
    friend bool operator==(const PageSettings &, const PageSettings &) = default;
};

enum class WebCopyKind { Thumb, OneX, TwoX, Viewer };
// The file format of a picture's copies: JPEG, or for a picture with transparency PNG, or
// WebP where the picture is stored lossily (AVIF, a lossy WebP).
enum class WebCopyFormat { Jpeg, Png, Webp };

// The copies one picture gets; a size of 0 x 0 means none (the original serves there). The
// viewer copy, for the picture viewer on a large screen, is made only beside a 2x copy.
struct WebCopyPlan {
    PictureSize thumb;
    PictureSize oneX;
    PictureSize twoX;
    int thumbShownHeight = 0;   // the thumbnail's height when shown 75 wide
    WebCopyFormat format = WebCopyFormat::Jpeg;
    PictureSize viewer = {};
    PictureSize video = {};     // a video's playable copy, 0 wide if none
    bool any() const
    {
        return thumb.width > 0 || oneX.width > 0 || twoX.width > 0 || viewer.width > 0 || video.width > 0;
    }
    PictureSize size(WebCopyKind kind) const
    {
        switch (kind) {
        case WebCopyKind::Thumb: return thumb;
        case WebCopyKind::OneX: return oneX;
        case WebCopyKind::TwoX: return twoX;
        case WebCopyKind::Viewer: return viewer;
        }
        return {};
    }
    friend bool operator==(const WebCopyPlan &, const WebCopyPlan &) = default;
};

struct CommonState {
    std::string PicDirPath;
    std::string CatalogPath;
    std::string ProgIniPath;
    std::string DirIniPath;
    IniFile ProgIni;
    IniFile DirIni;
    std::vector<TPicRec> PicList;
    // The catalogue file that the last LoadDescriptions bound; SaveDescriptions writes it.
    std::string BoundCatalog;
    std::int32_t PicWidth = 0;
    std::int32_t PicHeight = 0;

    std::int32_t PicCount() const { return static_cast<std::int32_t>(PicList.size()); }
};

struct MainState {
    std::string StartDir;
    bool IsLandscape = false;
    // The page settings; the window mirrors them in Edit1, Edit2 and cb1.
    PageSettings Page;
    // Fixed by one album request, read by its later steps.
    std::string IndexName;
    std::string CreatedDate;
    std::string CreatedTime;
    // With the option WebCopies: each picture's measured size and copies, by list index,
    // from the step that makes the copies.
    std::vector<PictureSize> PictureSizes;
    // With the option WebCopies: each picture's time taken as its EXIF block gives it, by list
    // index, from the same measuring; none for a picture whose bytes read give no time.
    std::vector<std::optional<TakenTime>> PictureTimes;
    // With the option Order = Taken: PicList has been put in the order taken by this request,
    // whose measuring left every picture's size in PictureSizes.
    bool PicturesOrdered = false;
    std::vector<WebCopyPlan> CopyPlans;
    LineList TemplateLines;
    // The fragments, each as the bytes of its side file. The page itself and the e-mail
    // fragment are streamed to the page file and not held.
    std::string ThumbBytes;
    std::string PictureBytes;
    std::string FooterBytes;
};

struct VInfoFState {
    std::string MajorVersion;
    std::string MinorVersion;
    std::string ReleaseNumber;
    std::string BuildNumber;
    std::string FileDescription;
    std::string FileVersion;
    std::string InternalName;
    std::string LegalCopyright;
    std::string ProductDescription;
    std::string ProductVersion;
    std::string ProductName;
    std::string Comments;
    std::string CompanyName;
};

struct State {
    CommonState common;
    MainState main;
    VInfoFState vinfo;
};

} // namespace pictavo
