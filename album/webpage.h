#pragma once

// The page of the option WebCopies: a template of current HTML for every screen (a grid of
// thumbnails that reflows, each picture a figure, a picture viewer), and the fragments that
// go with it. The include markers stay as in any template, so the page is assembled the same
// way and the user may still edit the template.

#include "core/State.h"

#include "album/Album.h"
#include "platform/clock.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pictavo {

// The page's inline style and the viewer's script, as their files hold them.
extern const std::string_view WebPageStyle;
extern const std::string_view WebPageScript;
// The style's rules for every page (the template's), and those only a page that holds a
// video with copies takes, in its thumbnails: a page without videos is the same to the byte
// whatever the folder held when its template was made.
std::string_view everyPageStyle();
std::string_view videoPageStyle();
// The viewer's video part, which a page carries only when it shows a video or a Live Photo.
extern const std::string_view WebVideoStyle;
extern const std::string_view WebVideoScript;

// The body padding the style gives each side: a picture is shown at most this much narrower
// than the screen.
inline constexpr int WebPagePadding = 16;

// The first picture is fetched before the thumbnails when it shows on the first screen: when
// the thumbnails above it take at most four rows of a phone's three columns. Further down it
// would only hold back the thumbnails the reader sees first.
inline constexpr std::size_t FirstPictureEarlyUpTo = 12;

// The page's own words in one language: the hint under the title, the footer ("%1" the
// version, "%2" the date, "%3" the time), the viewer's labels ("%1 of %2" its place), and
// how a date is written ("%1" the day, "%2" the month's name, "%3" the year; the day alone
// is the pattern up to its first blank, the day and month the pattern up to "%2") with the
// twelve months' names, separated by blanks.
struct PageWords {
    std::string_view language; // a language tag's start: "de", "pt-BR"
    std::string_view hint, footer, viewer, close, previous, next, original, download, fullScreen, place;
    std::string_view date, months;
};

// The words for a language tag: its language and region, else its language, else English.
const PageWords &pageWords(std::string_view language);

// When the pictures were taken, for the page's dates: each picture's EXIF time by list index
// (none, or past the end, for a picture with no EXIF time, which shows no date), whether a
// new day gets a heading (the list is in the order taken), and the page's language.
struct PageDates {
    std::vector<std::optional<TakenTime>> taken;
    bool dayHeadings = false;
    std::string language = userLanguage();
};
// The dates of the request in s: the times its measuring found, the order it chose.
PageDates pageDatesOf(const State &s);
// The datetime attribute of a time taken: "2024-05-01T12:00:07+02:00"; without an offset,
// the local form "2024-05-01T12:00:07".
std::string timeAttribute(const TakenTime &time);
// A time taken in language: "1 May 2024, 12:00".
std::string shownTime(const TakenTime &time, std::string_view language);
// The dates the times span in language, on the clocks they were taken on: "1 May 2024" when
// one day, "1 – 4 May 2024", "30 April – 2 May 2024", "30 December 2023 – 2 January 2024";
// empty when there is no time.
std::string dateSpan(const std::vector<std::optional<TakenTime>> &times, std::string_view language);

// The template of this mode, in language (a language tag, for <html lang>).
LineList webTemplate(const std::string &pageTitle, const VInfoFState &v, std::string_view language);

// The thumbnails as a list that the style lays out as a grid, after the span of the dates
// when a picture has one; plans by list index.
std::string webThumbnailFragment(const std::vector<TPicRec> &list, bool headings,
                                 const std::vector<WebCopyPlan> &plans, const PageDates &dates = {});
// Each picture a figure with its anchor, heading, picture (linked to the original) and
// caption: the description and the time taken. With dates.dayHeadings, each new day's first
// picture is preceded by the day's heading.
// A moving photo's figure names its clip (liveClips by list index, empty for none) for
// the viewer, which plays it while the photo is held.
std::string webPictureFragment(const std::vector<TPicRec> &list, bool headings, const MeasureFn &measure,
                               const std::vector<WebCopyPlan> &plans, const PageDates &dates = {},
                               const std::vector<std::string> &liveClips = {});

// The clips of the moving photos among list, the entries of the picture folder folder, as
// the page plays them, by list index: the clip's playable copy in the web folder when there
// is one, else the clip itself; empty for an entry that is no such photo.
std::vector<std::string> liveClipSources(const std::string &folder, const std::vector<TPicRec> &list);
// In language, the user's as for the template unless given.
std::string webFooterFragment(const VInfoFState &v, const std::string &createdDate,
                              const std::string &createdTime, const std::string &language = userLanguage());

// The sizes attribute of a picture shown shownWidth wide: the screen's width less the
// padding on a narrow screen, its own width on a wider one.
std::string pictureSizes(int shownWidth);

} // namespace pictavo
