#pragma once

// The album generator: the creation command, the page template, the three fragments and
// the index page.

#include "core/Messages.h"
#include "core/State.h"

#include "album/output.h"
#include "imaging/probes/probes.h"
#include "platform/folder.h"

#include <array>
#include <cstddef>
#include <ctime>
#include <functional>
#include <optional>
#include <stop_token>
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
    // At most this many threads measure the pictures; 0 is the default (the machine's cores,
    // at most 8).
    virtual unsigned measuringThreads() { return 0; }
    // Whether listedNames() lists the folder anew, keeping only plain files, so that the
    // measuring need not look at each file's kind again.
    virtual bool listsPlainFilesNow() { return false; }
    // What the last listedNames() saw of the catalogue's and the e-mail fragment's names in
    // the same reading of the folder, when it read the folder anew; none otherwise.
    virtual const ListedSideFiles *sideFiles() { return nullptr; }
    // With the option WebCopies: called after the copies of picture done (from 1) of the
    // total that need them have been made, and, while a video's are being made, every tenth
    // of a second (from 0). Returning false asks to stop the request; the copies made are
    // kept.
    virtual bool copying(int done, int total)
    {
        (void)done;
        (void)total;
        return true;
    }
    // A stop asked for on this token (an interrupted command) ends the making of the web
    // copies as a false from copying() does, and kills the programs it runs at once, from the
    // thread that asks.
    virtual std::stop_token stopToken() { return {}; }
    // Whether each picture without a description takes the caption of its file for the
    // page (TakeCaptions), without the catalogue learning of it.
    virtual bool takesCaptions() { return false; }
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

// Each picture of PicList without a description takes its file's caption (imaging/captions.h's
// fileCaption, the file found in folder under its lower-cased name), cut to 255 bytes
// without splitting a character, in memory for the page; the catalogue is not written. The
// files are read on up to threads threads (0: the pool's default). Returns how many did.
std::size_t TakeCaptions(State &s, const AlbumFolder &folder, unsigned threads = 0);

// Sets CreatedDate and CreatedTime from now, IndexName, may shorten Page.IndexFile, shows
// the information messages, and on acceptance rebuilds PicList from ui.listedNames().
bool ValidateAlbumInput(State &s, AlbumUi &ui);
bool ValidateAlbumInput(State &s, AlbumUi &ui, const std::tm &now);

// The generator's steps. Each reads and writes the album's files in folder, the picture
// folder of the request.
void PrepareTemplate(State &s, const AlbumFolder &folder);
// With the option WebCopies: measures every picture, then makes the web-sized copies that
// are missing or out of date (album/copies.h). Returns false when the user stopped it.
bool MakeWebCopies(State &s, AlbumUi &ui, const AlbumFolder &folder);
void WriteThumbnails(State &s, const AlbumFolder &folder);
void WritePictures(State &s, AlbumUi &ui, const AlbumFolder &folder);
void WriteFooter(State &s, const AlbumFolder &folder);
void AssembleIndexPage(State &s, const AlbumFolder &folder);

// The pure parts. A fragment is built as the bytes of its file: every line followed by
// CR LF.
// The part of indexFile after its last "\", ":" or "/".
std::string indexNameAfterSeparators(const std::string &indexFile);
// The index base name of indexFile: after its separators, cut before its first "."; none
// when nothing but characters 0 to 32 is left before the cut (the album is then refused).
std::optional<std::string> indexNameOf(const std::string &indexFile);
// The template made when none exists; with webCopies (the option WebCopies), the page of
// current HTML for every screen (album/webpage.h) in the user's language.
LineList defaultTemplate(const std::string &pageTitle, const VInfoFState &v, bool webCopies = false);
// "My Dog.JPG" -> "My%20Dog.JPG": every byte but A-Z a-z 0-9 - . _ ~ as %XX.
std::string percentEncode(std::string_view name);
// The same, added to the end of out.
void appendPercentEncoded(std::string &out, std::string_view name);
// & < > " as entities.
std::string escapeHtml(std::string_view text);
// The text of an alt attribute (not yet escaped): the description with its tags removed,
// blanks run together, cut at a word to at most 125 characters; the file name when that
// leaves nothing.
std::string altText(std::string_view description, const std::string &fileName);
// A quoted attribute value: '"', the escaped text, '"'.
std::string quotedAttribute(std::string_view text);
// Appends the pieces (texts) as one line of a fragment, followed by CR LF.
template <typename... Pieces>
void appendLine(std::string &out, const Pieces &...pieces)
{
    (out.append(std::string_view(pieces)), ...);
    out += "\r\n";
}
// The URL of a copy from the page: "web/" and the percent-encoded copy name.
std::string webCopyUrl(const std::string &fileName, WebCopyKind kind,
                       WebCopyFormat format = WebCopyFormat::Jpeg);

// The copies of the pictures, by list index, when the page shows web-sized copies (the
// option WebCopies); none for the page of the originals.
using WebCopyPlans = const std::vector<WebCopyPlan> *;

// The thumbnail table for list: 4 cells to a row with headings, 8 without; with copies, the
// thumbnails of the page of web-sized copies (album/webpage.h).
std::string thumbnailFragment(const std::vector<TPicRec> &list, bool headings, WebCopyPlans copies = nullptr);
// The five lines of one picture's cell, linking to anchor number.
void appendThumbnailCell(std::string &out, const TPicRec &pic, std::size_t number, bool headings);

// Gives the size of picture index (from 0) of the list, under its lower-cased name, as the
// measuring records it (0 x 0 when a side is not positive). Throws Error when the picture
// cannot be measured.
using MeasureFn = std::function<PictureSize(std::size_t index, const std::string &loweredName)>;
// The sizes of the request's pictures by list index, measured with the progress shown (as
// measurePictures, core/measuring.h); once OrderPicturesTaken has run, the sizes it found.
std::vector<PictureSize> measureListed(State &s, AlbumUi &ui, const AlbumFolder &folder);
// With the option Order = Taken: measures the pictures (as measureListed) and puts PicList in
// the order they were taken, before any fragment is made of it.
void OrderPicturesTaken(State &s, AlbumUi &ui, const AlbumFolder &folder);
// The picture section for list, measuring every picture once, in list order; with copies,
// that of the page of web-sized copies.
std::string pictureFragment(const std::vector<TPicRec> &list, bool headings, const MeasureFn &measure,
                            WebCopyPlans copies = nullptr);
// One picture's lines of the section: its anchor number, its measured size.
void appendPictureEntry(std::string &out, const TPicRec &pic, std::size_t number, PictureSize measured,
                        bool headings);
// "<Center>" + description + "</Center>", cut to 255 bytes without splitting a character.
std::string descriptionLine(std::string_view description);

// With webPage, the footer of the page of web-sized copies.
std::string footerFragment(const VInfoFState &v, const std::string &createdDate, const std::string &createdTime,
                           bool webPage = false);

// The include markers: a template line that begins with MarkerPrefix (compared with its
// case), followed by a token compared over the token's length after A-Z folding of the line.
// The page takes the marker's fragment in place of the whole line. A new fragment is one
// row here and its bytes in PageFragments.
enum class Marker { Thumbs, Pictures, Email, Footer, None };
struct IncludeMarker {
    std::string_view token;
    Marker marker;
};
inline constexpr std::string_view MarkerPrefix = "<!--INC ";
// Tried in this order.
inline constexpr std::array<IncludeMarker, 4> IncludeMarkers = {{
    {"TN.INC -->", Marker::Thumbs},
    {"PICS.INC -->", Marker::Pictures},
    {"EMAIL.INC -->", Marker::Email},
    {"DLM.INC -->", Marker::Footer},
}};
// Which include marker a template line is.
Marker markerOf(std::string_view line);

// What stands in the page in place of a marker.
class Fragment {
public:
    virtual ~Fragment() = default;
    // Writes the fragment's bytes to out; false, with nothing written, when there is no such
    // fragment, and the marker line then stays in the page.
    virtual bool writeTo(ByteSink &out) = 0;
};
// A fragment built in memory.
class TextFragment : public Fragment {
public:
    explicit TextFragment(std::string_view bytes) : bytes(bytes) {}
    bool writeTo(ByteSink &out) override;

private:
    std::string_view bytes;
};
// The fragment of each marker, by its Marker value; none counts as absent.
using PageFragments = std::array<Fragment *, IncludeMarkers.size()>;

// The template with every recognised marker replaced by its fragment, streamed to out.
void assemblePage(const LineList &templateLines, const PageFragments &fragments, ByteSink &out);

// Streams a text as its lines, each followed by CR LF: the bytes joinLines(splitLines(text))
// gives, with the text fed in pieces of any size. A line ends at CR, LF or CR LF, a last
// line without a break counts, and a zero byte ends the text.
class LineEndsWriter {
public:
    explicit LineEndsWriter(ByteSink &out);
    // False once a zero byte has ended the text; later pieces are then not looked at.
    bool feed(std::string_view bytes);
    // Ends the last line; call once, after the last piece.
    void finish();

private:
    void flush();

    ByteSink &out;
    std::string buffer;
    bool afterCr = false;
    bool inLine = false;
    bool ended = false;
    bool finished = false;
};

// The user's e-mail fragment: "Email.inc" of the folder, found without regard to case (a
// folder of that name does not count), read once however often the page takes it, and
// written line by line (each line followed by CR LF). Opening it throws
// Error("Cannot open file Email.inc") (also for a FIFO or a device of that name), as does a
// failure to read it.
class EmailFragment : public Fragment {
public:
    // uses: how many markers will take it.
    EmailFragment(const AlbumFolder &folder, std::size_t uses);
    EmailFragment(const EmailFragment &) = delete;
    EmailFragment &operator=(const EmailFragment &) = delete;

    bool present() const { return file.isOpen() || read; }
    bool writeTo(ByteSink &out) override;

private:
    class CopyKeeper;
    void readOnce(ByteSink &out);
    void writeKept(ByteSink &out) const;

    PlainFile file;
    std::size_t uses;
    std::string spoolFolder;
    bool read = false;
    // What the first use read, for the later ones: in memory, or in an unnamed file when
    // it is large.
    std::string kept;
    FileDescriptor spool;
    std::size_t spooled = 0;
};

} // namespace pictavo
