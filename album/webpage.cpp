// The page of the option WebCopies: its template and its three fragments.

#include "album/webpage.h"

#include "album/copies.h"
#include "album/copyplan.h"
#include "core/Common.h"
#include "core/livephotos.h"
#include "imaging/kinds.h"
#include "platform/folder.h"
#include "platform/text.h"

#include <algorithm>
#include <chrono>
#include <functional>

namespace pictavo {

namespace {

// Where the style's rules for pages that hold a video start.
constexpr std::string_view VideoStyleMark = "/* Pages that hold a video";

// The viewer's words are those the desktops' own catalogues use for them.
constexpr PageWords AllPageWords[] = {
    {"en", "Click on a thumbnail to view the actual picture.",
     "Page created using Pictavo Creator by Tolvane, vers %1, on %2 at %3.", "Picture viewer", "Close",
     "Previous picture", "Next picture", "Original", "Download", "Full Screen", "%1 of %2",
     "%1 %2 %3", "January February March April May June July August September October November December"},
    {"de", "Klicken Sie auf ein Vorschaubild, um das Bild anzusehen.",
     "Seite erstellt mit Pictavo Creator von Tolvane, Version %1, am %2 um %3.", "Bildbetrachter", "Schließen",
     "Vorheriges Bild", "Nächstes Bild", "Original", "Herunterladen", "Vollbild", "%1 von %2",
     "%1. %2 %3", "Januar Februar März April Mai Juni Juli August September Oktober November Dezember"},
    {"fr", "Cliquez sur une vignette pour voir l’image.",
     "Page créée avec Pictavo Creator de Tolvane, version %1, le %2 à %3.", "Visionneuse d’images", "Fermer",
     "Image précédente", "Image suivante", "Original", "Télécharger", "Plein écran", "%1 sur %2",
     "%1 %2 %3", "janvier février mars avril mai juin juillet août septembre octobre novembre décembre"},
    {"es", "Haga clic en una miniatura para ver la imagen.",
     "Página creada con Pictavo Creator de Tolvane, versión %1, el %2 a las %3.", "Visor de imágenes", "Cerrar",
     "Imagen anterior", "Imagen siguiente", "Original", "Descargar", "Pantalla completa", "%1 de %2",
     "%1 de %2 de %3", "enero febrero marzo abril mayo junio julio agosto septiembre octubre noviembre diciembre"},
    {"it", "Fare clic su una miniatura per vedere l’immagine.",
     "Pagina creata con Pictavo Creator di Tolvane, versione %1, il %2 alle %3.", "Visualizzatore di immagini",
     "Chiudi", "Immagine precedente", "Immagine successiva", "Originale", "Scarica", "Schermo intero", "%1 di %2",
     "%1 %2 %3", "gennaio febbraio marzo aprile maggio giugno luglio agosto settembre ottobre novembre dicembre"},
    {"nl", "Klik op een miniatuur om de afbeelding te bekijken.",
     "Pagina gemaakt met Pictavo Creator van Tolvane, versie %1, op %2 om %3.", "Afbeeldingenviewer", "Sluiten",
     "Vorige afbeelding", "Volgende afbeelding", "Origineel", "Downloaden", "Schermvullend", "%1 van %2",
     "%1 %2 %3", "januari februari maart april mei juni juli augustus september oktober november december"},
    {"pt", "Clique numa miniatura para ver a imagem.",
     "Página criada com o Pictavo Creator da Tolvane, versão %1, em %2 às %3.", "Visualizador de imagens",
     "Fechar", "Imagem anterior", "Imagem seguinte", "Original", "Transferir", "Ecrã completo", "%1 de %2",
     "%1 de %2 de %3", "janeiro fevereiro março abril maio junho julho agosto setembro outubro novembro dezembro"},
    {"pt-BR", "Clique em uma miniatura para ver a imagem.",
     "Página criada com o Pictavo Creator da Tolvane, versão %1, em %2 às %3.", "Visualizador de imagens",
     "Fechar", "Imagem anterior", "Próxima imagem", "Original", "Baixar", "Tela cheia", "%1 de %2",
     "%1 de %2 de %3", "janeiro fevereiro março abril maio junho julho agosto setembro outubro novembro dezembro"},
    {"pl", "Kliknij miniaturę, aby zobaczyć zdjęcie.",
     "Strona utworzona programem Pictavo Creator firmy Tolvane, wersja %1, %2 o %3.", "Przeglądarka zdjęć",
     "Zamknij", "Poprzednie zdjęcie", "Następne zdjęcie", "Oryginał", "Pobierz", "Pełny ekran", "%1 z %2",
     "%1 %2 %3", "stycznia lutego marca kwietnia maja czerwca lipca sierpnia września października listopada grudnia"},
};

// Whether the list's entry is a video (the listing holds them only with the option Videos).
bool isVideo(const TPicRec &pic)
{
    return isVideoName(pic.FileName);
}

// pattern with "%1", "%2", ... replaced by the values.
std::string fillIn(std::string_view pattern, std::initializer_list<std::string_view> values)
{
    std::string out;
    for (std::size_t k = 0; k < pattern.size(); ++k) {
        const std::size_t index = k + 1 < pattern.size() && pattern[k] == '%' ? pattern[k + 1] - '1' : values.size();
        if (index < values.size()) {
            out += values.begin()[index];
            ++k;
        } else {
            out += pattern[k];
        }
    }
    return out;
}

// The lang attribute of the page's own texts: "en" where their language is not the page's.
std::string ownLanguage(const PageWords &words, std::string_view language)
{
    return words.language == "en" && language.substr(0, 2) != "en" ? " lang=\"en\"" : "";
}

// The viewer's words, for its script.
std::string viewerWords(const PageWords &words, std::string_view language)
{
    const std::string lang = ownLanguage(words, language).empty() ? "" : R"("lang":"en",)";
    return concat(R"(<script type="application/json" id="viewer-words">{)", lang, R"("viewer":")",
                  words.viewer, R"(","close":")", words.close, R"(","previous":")", words.previous,
                  R"(","next":")", words.next, R"(","original":")", words.original, R"(","download":")",
                  words.download, R"(","fullscreen":")", words.fullScreen, R"(","place":")", words.place,
                  R"("}</script>)");
}

void appendLines(LineList &lines, std::string_view text)
{
    for (std::string &line : splitLines(text))
        lines.push_back(std::move(line));
}

// A script as the page carries it: without its comment lines, blank lines and indentation,
// which the reader's browser has no use for.
LineList scriptLines(std::string_view script)
{
    LineList lines;
    for (std::string &line : splitLines(script)) {
        line.erase(0, line.find_first_not_of(' '));
        if (!line.empty() && !line.starts_with("//"))
            lines.push_back(std::move(line));
    }
    return lines;
}

void appendScript(LineList &lines, std::string_view script)
{
    for (std::string &line : scriptLines(script))
        lines.push_back(std::move(line));
}

// A moving photo's figure names its clip, for the viewer.
std::string liveAttribute(const std::vector<std::string> &liveClips, std::size_t index)
{
    return index < liveClips.size() && !liveClips[index].empty()
               ? concat(" data-live=", quotedAttribute(liveClips[index]))
               : std::string();
}

// Rules of the style that only some pages take, in the body.
void appendStyle(std::string &out, std::string_view style)
{
    appendLine(out, "<style>");
    for (const std::string &line : splitLines(style))
        appendLine(out, line);
    appendLine(out, "</style>");
}

// The viewer's video part, after the figures: its style and its script.
void appendVideoPart(std::string &out)
{
    appendStyle(out, WebVideoStyle);
    appendLine(out, "<script>");
    for (const std::string &line : scriptLines(WebVideoScript))
        appendLine(out, line);
    appendLine(out, "</script>");
}

// A wall-clock time as its day and its time of day.
struct WallClock {
    std::chrono::sys_days day;
    std::int64_t secondOfDay = 0;
};

WallClock wallClockOf(const TakenTime &time)
{
    constexpr std::int64_t secondsADay = 86400;
    const std::int64_t days = time.seconds >= 0 ? time.seconds / secondsADay
                                                : (time.seconds - secondsADay + 1) / secondsADay;
    return {std::chrono::sys_days{std::chrono::days{days}}, time.seconds - days * secondsADay};
}

std::string padded(std::int64_t value, std::size_t digits)
{
    std::string text = decimal(static_cast<long long>(value < 0 ? -value : value));
    if (text.size() < digits)
        text.insert(0, digits - text.size(), '0');
    return value < 0 ? "-" + text : text;
}

// "2024-05-01".
std::string dateAttribute(std::chrono::sys_days day)
{
    const std::chrono::year_month_day date{day};
    return concat(padded(static_cast<int>(date.year()), 4), "-", padded(static_cast<unsigned>(date.month()), 2), "-",
                  padded(static_cast<unsigned>(date.day()), 2));
}

std::string_view monthName(const PageWords &words, unsigned month)
{
    std::string_view names = words.months;
    for (unsigned k = 1; k < month; ++k)
        names.remove_prefix(std::min(names.size(), names.find(' ') + 1));
    return names.substr(0, names.find(' '));
}

// The day in one of the words' date patterns.
std::string writtenDate(std::chrono::sys_days day, const PageWords &words, std::string_view pattern)
{
    const std::chrono::year_month_day date{day};
    return fillIn(pattern, {decimal(static_cast<unsigned>(date.day())),
                            monthName(words, static_cast<unsigned>(date.month())),
                            decimal(static_cast<int>(date.year()))});
}

// A day as a time element, written in full.
std::string dayElement(std::chrono::sys_days day, const PageWords &words, std::string_view language)
{
    return concat("<time datetime=\"", dateAttribute(day), "\"", ownLanguage(words, language), ">",
                  writtenDate(day, words, words.date), "</time>");
}

// The picture's EXIF time, if it has one.
const TakenTime *takenOf(const PageDates &dates, std::size_t index)
{
    return index < dates.taken.size() && dates.taken[index] ? &*dates.taken[index] : nullptr;
}

// A figure's caption: the description (the user's markup, as in the page of the originals)
// and the time taken; empty when there is neither.
std::string captionOf(const TPicRec &pic, const TakenTime *taken, const PageDates &dates)
{
    const bool described = !trimControls(pic.Description).empty();
    if (!described && !taken)
        return {};
    std::string time;
    if (taken)
        time = concat("<time datetime=\"", timeAttribute(*taken), "\"",
                      ownLanguage(pageWords(dates.language), dates.language), ">",
                      shownTime(*taken, dates.language), "</time>");
    return concat("<figcaption>", described ? pic.Description : std::string(), described && taken ? "<br>" : "",
                  time, "</figcaption>");
}

std::string anchorOf(std::size_t number)
{
    return "PVK" + decimal(static_cast<long long>(number));
}

// The shown name of a picture, which a line may break after "_" and "-": a phone's names
// have no blank, and would otherwise break inside a word.
std::string breakableName(const std::string &fileName)
{
    std::string out;
    for (const char c : escapeHtml(lowerAscii(fileName))) {
        out += c;
        if (c == '_' || c == '-')
            out += "<wbr>";
    }
    return out;
}

// The picture's src, srcset and sizes: the 1x and 2x copies by their widths, so that the
// browser takes the one the shown width and the screen's density need; without copies, the
// original.
std::string pictureSource(const std::string &fileName, const WebCopyPlan &plan, int shownWidth)
{
    if (plan.oneX.width <= 0)
        return "src=" + quotedAttribute(percentEncode(fileName));
    const std::string oneX = webCopyUrl(fileName, WebCopyKind::OneX, plan.format);
    std::string candidates = concat(oneX, " ", decimal(plan.oneX.width), "w");
    // A picture whose 2x copy would be its 1x one has the one candidate.
    if (plan.twoX.width > 0)
        candidates += concat(", ", webCopyUrl(fileName, WebCopyKind::TwoX, plan.format), " ", decimal(plan.twoX.width),
                             "w");
    return concat("src=", quotedAttribute(oneX), " srcset=", quotedAttribute(candidates), " sizes=",
                  quotedAttribute(pictureSizes(shownWidth)));
}

// A video without copies in the thumbnails: its name, marked as a video.
void appendVideoNameCell(std::string &out, const TPicRec &pic, std::size_t number)
{
    appendLine(out, "<li><a href=\"#", anchorOf(number), "\" class=\"video\">(video) ", breakableName(pic.FileName),
               "</a></li>");
}

// A video in the picture section: with copies, its playable copy behind its poster, loaded
// only when played, and a link to the original; without, the original itself, as the page
// of the originals shows it (a browser that cannot play it offers the link). The figure
// takes the anchor, as a picture's does, and the picture viewer shows it among them.
void appendVideoFigure(std::string &out, const TPicRec &pic, const WebCopyPlan &plan, PictureSize shown,
                       std::size_t number, bool headings, const std::string &caption, std::string_view language)
{
    appendLine(out, "<figure id=\"", anchorOf(number), "\" class=\"video\">");
    if (headings)
        appendLine(out, "<h2>", breakableName(pic.FileName), "</h2>");
    const std::string size = concat(" width=\"", decimal(shown.width), "\" height=\"", decimal(shown.height), "\"");
    const std::string original = percentEncode(pic.FileName);
    if (plan.video.width > 0) {
        const PageWords &words = pageWords(language);
        appendLine(out, "<video controls preload=\"none\" poster=",
                   quotedAttribute(webCopyUrl(pic.FileName, WebCopyKind::OneX, plan.format)), size, "><source src=",
                   quotedAttribute(concat(WebFolderName, "/", percentEncode(webVideoName(pic.FileName)))),
                   " type=\"video/mp4\"></video>");
        appendLine(out, "<p><a href=", quotedAttribute(original), ownLanguage(words, language), ">", words.original,
                   "</a></p>");
    } else {
        appendLine(out, "<video controls preload=\"metadata\" src=",
                   quotedAttribute(original), size, "><a href=", quotedAttribute(original), ">",
                   breakableName(pic.FileName), "</a></video>");
    }
    if (!caption.empty())
        appendLine(out, caption);
    appendLine(out, "</figure>");
}

} // namespace

std::string_view everyPageStyle()
{
    return WebPageStyle.substr(0, WebPageStyle.find(VideoStyleMark));
}

std::string_view videoPageStyle()
{
    const std::string_view rest = WebPageStyle.substr(std::min(WebPageStyle.size(), WebPageStyle.find(VideoStyleMark)));
    return rest.substr(std::min(rest.size(), rest.find('\n') + 1));
}

const PageWords &pageWords(std::string_view language)
{
    // The longest whose tag is the start of language, up to a "-".
    const PageWords *found = &AllPageWords[0];
    for (const PageWords &words : AllPageWords) {
        const std::size_t size = words.language.size();
        if (language.starts_with(words.language) && (language.size() == size || language[size] == '-') &&
            (found == &AllPageWords[0] || size > found->language.size()))
            found = &words;
    }
    return *found;
}

PageDates pageDatesOf(const State &s)
{
    return {s.main.PictureTimes, s.main.Page.OrderTaken, userLanguage()};
}

std::string timeAttribute(const TakenTime &time)
{
    const WallClock clock = wallClockOf(time);
    std::string out = concat(dateAttribute(clock.day), "T", padded(clock.secondOfDay / 3600, 2), ":",
                             padded(clock.secondOfDay / 60 % 60, 2), ":", padded(clock.secondOfDay % 60, 2));
    if (time.hasOffset) {
        const std::int32_t minutes = time.offsetMinutes < 0 ? -time.offsetMinutes : time.offsetMinutes;
        out += concat(time.offsetMinutes < 0 ? "-" : "+", padded(minutes / 60, 2), ":", padded(minutes % 60, 2));
    }
    return out;
}

std::string shownTime(const TakenTime &time, std::string_view language)
{
    const PageWords &words = pageWords(language);
    const WallClock clock = wallClockOf(time);
    return concat(writtenDate(clock.day, words, words.date), ", ", padded(clock.secondOfDay / 3600, 2), ":",
                  padded(clock.secondOfDay / 60 % 60, 2));
}

std::string dateSpan(const std::vector<std::optional<TakenTime>> &times, std::string_view language)
{
    std::optional<std::chrono::sys_days> first, last;
    for (const std::optional<TakenTime> &time : times) {
        if (!time)
            continue;
        const std::chrono::sys_days day = wallClockOf(*time).day;
        first = first ? std::min(*first, day) : day;
        last = last ? std::max(*last, day) : day;
    }
    if (!first)
        return {};
    const PageWords &words = pageWords(language);
    const std::string end = writtenDate(*last, words, words.date);
    if (*first == *last)
        return end;
    const std::chrono::year_month_day from{*first}, to{*last};
    std::string_view pattern = words.date;
    if (from.year() == to.year())
        pattern = from.month() == to.month() ? pattern.substr(0, pattern.find(' '))
                                             : pattern.substr(0, pattern.find("%2") + 2);
    return concat(writtenDate(*first, words, pattern), " – ", end);
}

LineList webTemplate(const std::string &pageTitle, const VInfoFState &v, std::string_view language)
{
    // The title is the user's markup in the heading; the window's title and the description
    // take its text.
    const std::string titleText = escapeHtml(altText(pageTitle, pageTitle));
    const PageWords &words = pageWords(language);
    LineList lines = {
        "<!DOCTYPE html>",
        concat("<html lang=\"", escapeHtml(language), "\">"),
        "<head>",
        R"(<meta charset="utf-8">)",
        R"(<meta name="viewport" content="width=device-width, initial-scale=1">)",
        concat(R"(<meta name="description" content=")", titleText, R"(">)"),
        concat(R"(<meta name="generator" content="Pictavo )", v.MajorVersion, ".", v.MinorVersion, R"(">)"),
        "<title>" + titleText + "</title>",
        // No icon: browsers would ask the server for one that is not there.
        R"(<link rel="icon" href="data:,">)",
        "<style>",
    };
    appendLines(lines, everyPageStyle());
    lines.insert(lines.end(), {
        "</style>",
        "</head>",
        "<body>",
        "<main>",
        "<h1>" + pageTitle + "</h1>",
        concat(R"(<p class="hint")", ownLanguage(words, language), ">", words.hint, "</p>"),
        "<!--INC TN.INC -->",
        "",
        "<!--INC Pics.INC -->",
        "</main>",
        "<footer>",
        "<!--INC Email.INC -->",
        "",
        "<!--INC DLM.INC -->",
        "</footer>",
        viewerWords(words, language),
        "<script>",
    });
    appendScript(lines, WebPageScript);
    lines.insert(lines.end(), {"</script>", "</body>", "</html>"});
    return lines;
}

std::string pictureSizes(int shownWidth)
{
    const std::string padding = decimal(2 * WebPagePadding);
    return concat("(max-width: ", decimal(shownWidth + 2 * WebPagePadding), "px) calc(100vw - ", padding, "px), ",
                  decimal(shownWidth), "px");
}

std::string webThumbnailFragment(const std::vector<TPicRec> &list, bool headings,
                                 const std::vector<WebCopyPlan> &plans, const PageDates &dates)
{
    std::string out;
    out.reserve(80 + list.size() * 200);
    appendLine(out, "<!-- Thumbnails start here -->");
    if (const std::string span = dateSpan(dates.taken, dates.language); !span.empty())
        appendLine(out, "<p class=\"dates\"", ownLanguage(pageWords(dates.language), dates.language), ">", span,
                   "</p>");
    const bool posters = std::any_of(plans.begin(), plans.end(), [](const WebCopyPlan &p) { return p.video.width > 0; });
    if (posters)
        appendStyle(out, videoPageStyle());
    appendLine(out, R"(<ul class="thumbs">)");
    // Numbered backwards, as the pictures' anchors: the first picture gets the count.
    std::size_t n = list.size();
    for (std::size_t k = 0; k < list.size(); ++k, --n) {
        const TPicRec &pic = list[k];
        const WebCopyPlan &plan = plans.at(k);
        if (isVideo(pic) && plan.video.width <= 0) {
            appendVideoNameCell(out, pic, n);
            continue;
        }
        const std::string src = plan.thumb.width > 0 ? webCopyUrl(pic.FileName, WebCopyKind::Thumb, plan.format)
                                                      : percentEncode(pic.FileName);
        // The link's name: the description, and the caption when there is one; a picture
        // without either is named by its file name.
        std::string alt = altText(pic.Description, std::string());
        if (alt.empty() && !headings)
            alt = pic.FileName;
        // The first rows load at once; the rest as the reader scrolls to them.
        // A video's poster carries the play mark, drawn by the style over it.
        const bool poster = plan.video.width > 0;
        appendLine(out, "<li><a href=\"#", anchorOf(n), "\">", poster ? "<span class=\"play\">" : "",
                   "<img src=", quotedAttribute(src), " width=\"75\" height=\"", decimal(plan.thumbShownHeight),
                   "\" alt=", quotedAttribute(alt), k >= LazyThumbnailsFrom ? " loading=\"lazy\"" : "", ">",
                   poster ? "</span>" : "",
                   headings ? concat("<span>", breakableName(pic.FileName), "</span>") : std::string(),
                   "</a></li>");
    }
    appendLine(out, "</ul>");
    return out;
}

std::string webPictureFragment(const std::vector<TPicRec> &list, bool headings, const MeasureFn &measure,
                               const std::vector<WebCopyPlan> &plans, const PageDates &dates,
                               const std::vector<std::string> &liveClips)
{
    std::string out;
    out.reserve(80 + list.size() * 400);
    appendLine(out, "<!-- Pictures start here -->");
    std::optional<std::chrono::sys_days> lastDay;
    std::size_t n = list.size();
    for (std::size_t k = 0; k < list.size(); ++k, --n) {
        const TPicRec &pic = list[k];
        const WebCopyPlan &plan = plans.at(k);
        const TakenTime *taken = takenOf(dates, k);
        // In the order taken, a new day's first picture comes under the day's heading; a
        // picture without a time leaves the day as it is.
        if (const std::optional<std::chrono::sys_days> day = taken ? std::optional(wallClockOf(*taken).day)
                                                                    : std::nullopt;
            dates.dayHeadings && day && day != lastDay) {
            appendLine(out, "<h2 class=\"day\">", dayElement(*day, pageWords(dates.language), dates.language),
                       "</h2>");
            lastDay = day;
        }
        const PictureSize measured = measure(k, lowerAscii(pic.FileName));
        // Shown at its 1x copy's size exactly, so that a browser on a screen of density 1
        // shows that copy as it is.
        const PictureSize shown = plan.oneX.width > 0 ? plan.oneX : webShownSize(measured);
        if (isVideo(pic)) {
            appendVideoFigure(out, pic, plan, shown, n, headings, captionOf(pic, taken, dates), dates.language);
            continue;
        }
        appendLine(out, "<figure id=\"", anchorOf(n), "\"", liveAttribute(liveClips, k), ">");
        if (headings)
            appendLine(out, "<h2>", breakableName(pic.FileName), "</h2>");
        // The first picture at once and early when it shows on the first screen; further
        // down, and the others, as the reader scrolls to them.
        const bool firstScreen = k == 0 && list.size() <= FirstPictureEarlyUpTo;
        const char *loading = firstScreen ? " fetchpriority=\"high\"" : " loading=\"lazy\" decoding=\"async\"";
        // A described picture is named by its file name, so that the description is read
        // once, as the caption.
        const bool described = !trimControls(pic.Description).empty();
        // With copies, the link to the original gives its width, for the viewer's zoom.
        const std::string width = plan.oneX.width > 0 ? concat(" data-width=\"", decimal(measured.width), "\"") : "";
        appendLine(out, "<a href=", quotedAttribute(percentEncode(pic.FileName)), width, "><img ",
                   pictureSource(pic.FileName, plan, shown.width), " width=\"",
                   decimal(shown.width), "\" height=\"", decimal(shown.height), "\" alt=",
                   quotedAttribute(described ? pic.FileName : altText(pic.Description, pic.FileName)), loading,
                   "></a>");
        if (const std::string caption = captionOf(pic, taken, dates); !caption.empty())
            appendLine(out, caption);
        appendLine(out, "</figure>");
    }
    if (std::any_of(list.begin(), list.end(), isVideo) ||
        std::any_of(liveClips.begin(), liveClips.end(), std::not_fn(&std::string::empty)))
        appendVideoPart(out);
    return out;
}

std::vector<std::string> liveClipSources(const std::string &folder, const std::vector<TPicRec> &list)
{
    std::vector<std::string> sources(list.size());
    for (const LivePhoto &photo : albumLivePhotos(folder, list)) {
        const std::string copy = concat(WebFolderName, "/", webVideoName(photo.clip));
        const std::string source = existsAsNonFolder(joinPath(folder, copy))
                                       ? concat(WebFolderName, "/", percentEncode(webVideoName(photo.clip)))
                                       : percentEncode(photo.clip);
        for (std::size_t k = 0; k < list.size(); ++k)
            if (list[k].FileName == photo.photo)
                sources[k] = source;
    }
    return sources;
}

std::string webFooterFragment(const VInfoFState &v, const std::string &createdDate, const std::string &createdTime,
                              const std::string &language)
{
    const PageWords &words = pageWords(language);
    std::string out;
    appendLine(out, "<p", ownLanguage(words, language), ">",
               fillIn(words.footer, {concat(v.MajorVersion, ".", v.MinorVersion), createdDate, createdTime}), "</p>");
    return out;
}

} // namespace pictavo
