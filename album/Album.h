#pragma once

// The album generator: the creation command, the page template, the three fragments and
// the index page.

#include "core/Messages.h"
#include "core/State.h"

#include "platform/probes/probes.h"

#include <cstddef>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pictavo {

// What the creation command needs of the front end that runs it.
class AlbumUi : public Messages {
public:
    // The names the file list shows now.
    virtual std::vector<std::string> listedNames() = 0;
    // Called before picture done (from 0) of total is measured, and once with done == total.
    virtual void measuring(int done, int total)
    {
        (void)done;
        (void)total;
    }
};

inline constexpr const char *ThumbFileName = "TN.INC";
inline constexpr const char *PicturesFileName = "Pics.INC";
inline constexpr const char *FooterFileName = "DLM.INC";
inline constexpr const char *EmailFileName = "Email.inc";

// The whole command of the "&Create Album" button: validation, descriptions, template,
// fragments, page, "Pictavo created!", then the page settings saved. Returns true when the
// album was created, false when the request was refused. A failure throws Error and ends
// the request where it happens.
bool CreateAlbum(State &s, AlbumUi &ui);
// The same with the request's date and time taken from now.
bool CreateAlbum(State &s, AlbumUi &ui, const std::tm &now);

// Sets CreatedDate and CreatedTime from now, IndexName, may shorten Page.IndexFile, shows
// the information messages, and on acceptance rebuilds PicList from ui.listedNames().
bool ValidateAlbumInput(State &s, AlbumUi &ui);
bool ValidateAlbumInput(State &s, AlbumUi &ui, const std::tm &now);

void PrepareTemplate(State &s);
void WriteThumbnails(State &s);
void WritePictures(State &s, AlbumUi &ui);
void WriteFooter(State &s);
void AssembleIndexPage(State &s);

// The pure parts.
// The part of indexFile after its last "\", ":" or "/".
std::string indexNameAfterSeparators(const std::string &indexFile);
// The index base name of indexFile: after its separators, cut before its first "."; none
// when nothing but characters 0 to 32 is left before the cut (the album is then refused).
std::optional<std::string> indexNameOf(const std::string &indexFile);
LineList defaultTemplate(const std::string &pageTitle, const VInfoFState &v);
// "My Dog.JPG" -> "My%20Dog.JPG": every byte but A-Z a-z 0-9 - . _ ~ as %XX.
std::string percentEncode(std::string_view name);
// & < > " as entities.
std::string escapeHtml(std::string_view text);

// The thumbnail table for list: 4 cells to a row with headings, 8 without.
LineList thumbnailLines(const std::vector<TPicRec> &list, bool headings);

// Gives the size of picture index (from 0) of the list, under its lower-cased name, as the
// measuring records it (0 x 0 when a side is not positive). Throws Error when the picture
// cannot be measured.
using MeasureFn = std::function<PictureSize(std::size_t index, const std::string &loweredName)>;
// The picture section for list, measuring every picture once, in list order.
LineList pictureLines(const std::vector<TPicRec> &list, bool headings, const MeasureFn &measure);
// "<Center>" + description + "</Center>", cut to 255 bytes without splitting a character.
std::string descriptionLine(std::string_view description);

LineList footerLines(const VInfoFState &v, const std::string &createdDate,
                     const std::string &createdTime);

// Which include marker a template line is.
enum class Marker { None, Thumbs, Pictures, Email, Footer };
Marker markerOf(std::string_view line);

// The e-mail fragment's lines, or none when there is no such file. Called anew for each
// e-mail marker.
using EmailReader = std::function<std::optional<LineList>()>;
// The template with every recognised marker replaced by its fragment.
LineList assemblePage(const LineList &templateLines, const LineList &thumbs, const LineList &pictures,
                      const LineList &footer, const EmailReader &readEmail);
// The e-mail fragment of the current directory: "Email.inc" found without regard to case (a
// folder does not count), or none. Throws Error("Cannot open file Email.inc").
std::optional<LineList> readEmailFragment();

} // namespace pictavo
