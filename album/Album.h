#pragma once

// The album generator: the creation command, the page template, the three fragments and
// the index page.

#include "Messages.h"
#include "State.h"

#include <ctime>
#include <string>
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
LineList defaultTemplate(const std::string &pageTitle, const VInfoFState &v);
// "My Dog.JPG" -> "My%20Dog.JPG": every byte but A-Z a-z 0-9 - . _ ~ as %XX.
std::string percentEncode(std::string_view name);
// & < > " as entities.
std::string escapeHtml(std::string_view text);

} // namespace pictavo
