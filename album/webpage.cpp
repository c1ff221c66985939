// The page of the option WebCopies: its template and its three fragments.

#include "album/webpage.h"

#include "album/copyplan.h"
#include "core/Common.h"
#include "platform/text.h"

namespace pictavo {

namespace {

// The viewer's words are those the desktops' own catalogues use for them.
constexpr PageWords AllPageWords[] = {
    {"en", "Click on a thumbnail to view the actual picture.",
     "Page created using Pictavo Creator by Tolvane, vers %1, on %2 at %3.", "Picture viewer", "Close",
     "Previous picture", "Next picture", "Original", "Download", "Full Screen", "%1 of %2"},
    {"de", "Klicken Sie auf ein Vorschaubild, um das Bild anzusehen.",
     "Seite erstellt mit Pictavo Creator von Tolvane, Version %1, am %2 um %3.", "Bildbetrachter", "Schließen",
     "Vorheriges Bild", "Nächstes Bild", "Original", "Herunterladen", "Vollbild", "%1 von %2"},
    {"fr", "Cliquez sur une vignette pour voir l’image.",
     "Page créée avec Pictavo Creator de Tolvane, version %1, le %2 à %3.", "Visionneuse d’images", "Fermer",
     "Image précédente", "Image suivante", "Original", "Télécharger", "Plein écran", "%1 sur %2"},
    {"es", "Haga clic en una miniatura para ver la imagen.",
     "Página creada con Pictavo Creator de Tolvane, versión %1, el %2 a las %3.", "Visor de imágenes", "Cerrar",
     "Imagen anterior", "Imagen siguiente", "Original", "Descargar", "Pantalla completa", "%1 de %2"},
    {"it", "Fare clic su una miniatura per vedere l’immagine.",
     "Pagina creata con Pictavo Creator di Tolvane, versione %1, il %2 alle %3.", "Visualizzatore di immagini",
     "Chiudi", "Immagine precedente", "Immagine successiva", "Originale", "Scarica", "Schermo intero", "%1 di %2"},
    {"nl", "Klik op een miniatuur om de afbeelding te bekijken.",
     "Pagina gemaakt met Pictavo Creator van Tolvane, versie %1, op %2 om %3.", "Afbeeldingenviewer", "Sluiten",
     "Vorige afbeelding", "Volgende afbeelding", "Origineel", "Downloaden", "Schermvullend", "%1 van %2"},
    {"pt", "Clique numa miniatura para ver a imagem.",
     "Página criada com o Pictavo Creator da Tolvane, versão %1, em %2 às %3.", "Visualizador de imagens",
     "Fechar", "Imagem anterior", "Imagem seguinte", "Original", "Transferir", "Ecrã completo", "%1 de %2"},
    {"pt-BR", "Clique em uma miniatura para ver a imagem.",
     "Página criada com o Pictavo Creator da Tolvane, versão %1, em %2 às %3.", "Visualizador de imagens",
     "Fechar", "Imagem anterior", "Próxima imagem", "Original", "Baixar", "Tela cheia", "%1 de %2"},
    {"pl", "Kliknij miniaturę, aby zobaczyć zdjęcie.",
     "Strona utworzona programem Pictavo Creator firmy Tolvane, wersja %1, %2 o %3.", "Przeglądarka zdjęć",
     "Zamknij", "Poprzednie zdjęcie", "Następne zdjęcie", "Oryginał", "Pobierz", "Pełny ekran", "%1 z %2"},
};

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

// The viewer's script as the page carries it: without its comment lines, blank lines and
// indentation, which the reader's browser has no use for.
void appendScript(LineList &lines, std::string_view script)
{
    for (std::string &line : splitLines(script)) {
        line.erase(0, line.find_first_not_of(' '));
        if (!line.empty() && !line.starts_with("//"))
            lines.push_back(std::move(line));
    }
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

} // namespace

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
    appendLines(lines, WebPageStyle);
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
                                 const std::vector<WebCopyPlan> &plans)
{
    std::string out;
    out.reserve(80 + list.size() * 200);
    appendLine(out, "<!-- Thumbnails start here -->");
    appendLine(out, R"(<ul class="thumbs">)");
    // Numbered backwards, as the pictures' anchors: the first picture gets the count.
    std::size_t n = list.size();
    for (std::size_t k = 0; k < list.size(); ++k, --n) {
        const TPicRec &pic = list[k];
        const WebCopyPlan &plan = plans.at(k);
        const std::string src = plan.thumb.width > 0 ? webCopyUrl(pic.FileName, WebCopyKind::Thumb, plan.format)
                                                      : percentEncode(pic.FileName);
        // The link's name: the description, and the caption when there is one; a picture
        // without either is named by its file name.
        std::string alt = altText(pic.Description, std::string());
        if (alt.empty() && !headings)
            alt = pic.FileName;
        // The first rows load at once; the rest as the reader scrolls to them.
        appendLine(out, "<li><a href=\"#", anchorOf(n), "\"><img src=", quotedAttribute(src),
                   " width=\"75\" height=\"", decimal(plan.thumbShownHeight), "\" alt=", quotedAttribute(alt),
                   k >= LazyThumbnailsFrom ? " loading=\"lazy\"" : "", ">",
                   headings ? concat("<span>", breakableName(pic.FileName), "</span>") : std::string(),
                   "</a></li>");
    }
    appendLine(out, "</ul>");
    return out;
}

std::string webPictureFragment(const std::vector<TPicRec> &list, bool headings, const MeasureFn &measure,
                               const std::vector<WebCopyPlan> &plans)
{
    std::string out;
    out.reserve(80 + list.size() * 400);
    appendLine(out, "<!-- Pictures start here -->");
    std::size_t n = list.size();
    for (std::size_t k = 0; k < list.size(); ++k, --n) {
        const TPicRec &pic = list[k];
        const WebCopyPlan &plan = plans.at(k);
        const PictureSize measured = measure(k, lowerAscii(pic.FileName));
        // Shown at its 1x copy's size exactly, so that a browser on a screen of density 1
        // shows that copy as it is.
        const PictureSize shown = plan.oneX.width > 0 ? plan.oneX : webShownSize(measured);
        appendLine(out, "<figure id=\"", anchorOf(n), "\">");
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
        // The description is the user's markup, as in the page of the originals.
        if (described)
            appendLine(out, "<figcaption>", pic.Description, "</figcaption>");
        appendLine(out, "</figure>");
    }
    return out;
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
