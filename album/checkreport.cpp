// The check's report: each kind of finding's name and heading, a finding and the summary
// as lines of text and as JSON objects.

#include "album/checkparts.h"

#include "platform/text.h"

#include <cstdio>

namespace pictavo {

namespace {

std::string jsonString(std::string_view text)
{
    std::string out = "\"";
    for (const char ch : text) {
        // Where char is signed, a byte from 0x80 up is negative: without the cast, the bytes of a
        // UTF-8 letter would pass the test for control bytes below.
        const auto c = static_cast<unsigned char>(ch);
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04X", c);
            out += buffer;
        } else {
            out += ch;
        }
    }
    out += '"';
    return out;
}

// A name's bytes in hexadecimal, two digits a byte, as its \xNN escapes write them.
std::string hexBytes(std::string_view bytes)
{
    std::string out;
    // Each byte adds exactly two characters, so the string grows without reallocating.
    out.reserve(2 * bytes.size());
    // The first two characters of hexByte's result, the \x, are dropped and the digits kept.
    for (const char c : bytes)
        out += hexByte(static_cast<unsigned char>(c)).substr(2);
    return out;
}

} // namespace

// The singular is for exactly 1: zero takes the plural, as in "0 findings".
std::string count(std::uint64_t n, std::string_view one, std::string_view many)
{
    return decimal(static_cast<long long>(n)) + " " + std::string(n == 1 ? one : many);
}

// These identifiers are the "kind" values that findingJson writes, so rewording one changes the
// JSON; the headings for people are in findingKindTitle.
std::string_view findingKindId(FindingKind kind)
{
    // With no default case, a compiler that checks switches over enumerations can point out a kind
    // added without its name here.
    switch (kind) {
    case FindingKind::Refused: return "refused";
    case FindingKind::LeftOut: return "left-out";
    case FindingKind::Metafile: return "metafile";
    case FindingKind::EndsEarly: return "ends-early";
    case FindingKind::SafariOnly: return "safari-only";
    case FindingKind::Misnamed: return "misnamed";
    case FindingKind::CaseClash: return "case-clash";
    case FindingKind::BadName: return "bad-name";
    case FindingKind::NoDescription: return "no-description";
    case FindingKind::Captions: return "captions";
    case FindingKind::DescriptionCut: return "description-cut";
    case FindingKind::BrokenMarkup: return "broken-markup";
    case FindingKind::Location: return "location";
    case FindingKind::WebCopy: return "web-copy";
    case FindingKind::TooHeavy: return "too-heavy";
    case FindingKind::Stops: return "stops-album";
    case FindingKind::Template: return "template";
    }
    return "unknown";
}

// A new kind needs its case here as well as in findingKindId; without one it falls through to
// "Unknown".
std::string_view findingKindTitle(FindingKind kind)
{
    switch (kind) {
    case FindingKind::Refused: return "The album would be refused";
    case FindingKind::LeftOut: return "Left out of the album";
    case FindingKind::Metafile: return "Browsers cannot show it";
    case FindingKind::EndsEarly: return "Picture data ends early";
    case FindingKind::SafariOnly: return "Only Safari shows it";
    case FindingKind::Misnamed: return "Named for another kind";
    case FindingKind::CaseClash: return "Names that clash without case";
    case FindingKind::BadName: return "Names that travel badly";
    case FindingKind::NoDescription: return "No description";
    case FindingKind::Captions: return "Captions in the files";
    case FindingKind::DescriptionCut: return "Description cut on the page";
    case FindingKind::BrokenMarkup: return "Broken markup";
    case FindingKind::Location: return "Location published";
    case FindingKind::WebCopy: return "Web copies";
    case FindingKind::TooHeavy: return "Too heavy";
    case FindingKind::Stops: return "Would stop the album";
    case FindingKind::Template: return "Template";
    }
    return "Unknown";
}

std::string findingLine(const Finding &finding)
{
    return printableName(finding.name) + ": " + finding.problem + "; " + finding.advice;
}

// Megabytes of a million bytes, to one decimal, in integers alone: 1,250,000 bytes make 13 tenths
// and read "1.3 MB", while 49,999 bytes read "0.0 MB".
std::string megabytes(std::uint64_t bytes)
{
    // Half a tenth is added before the division, which would otherwise round down. Rounding the
    // tenths as a whole lets them carry: 960,000 bytes give 10 tenths, "1.0 MB".
    const std::uint64_t tenths = (bytes + 50'000) / 100'000;
    return decimal(static_cast<long long>(tenths / 10)) + "." + decimal(static_cast<long long>(tenths % 10)) + " MB";
}

std::string summaryLine(const CheckReport &report)
{
    return count(report.pictures, "picture", "pictures") + ", " + count(report.findings.size(), "finding", "findings") +
           ", page " + megabytes(report.firstViewBytes) +
           (report.livePhotos > 0
                ? ", " + count(report.livePhotos, "Live Photo", "Live Photos") + " (a photo and its clip) joined"
                : std::string());
}

std::string findingJson(const Finding &finding)
{
    // A name printed with \xNN escapes is not the file's name: its bytes come too.
    const std::string name = printableName(finding.name);
    // The hexadecimal digits need no escaping, so they are quoted directly. A reader that finds no
    // "nameBytes" can take "name" as the file's exact name.
    const std::string bytes = name == finding.name ? std::string() : ",\"nameBytes\":\"" + hexBytes(finding.name) + "\"";
    // The printed name still goes through jsonString, which doubles the backslash of each \xNN
    // escape so that it reads back as printed.
    return "{\"kind\":" + jsonString(findingKindId(finding.kind)) +
           ",\"picture\":" + decimal(static_cast<long long>(finding.picture)) + ",\"name\":" + jsonString(name) + bytes +
           ",\"problem\":" + jsonString(finding.problem) + ",\"advice\":" + jsonString(finding.advice) + "}";
}

// The page's weight is given here in exact bytes, where summaryLine rounds it. The "livePhotos"
// key is absent when there are none, so a reader has to take its absence as zero.
std::string summaryJson(const CheckReport &report)
{
    return "{\"pictures\":" + decimal(static_cast<long long>(report.pictures)) +
           ",\"findings\":" + decimal(static_cast<long long>(report.findings.size())) +
           ",\"pageBytes\":" + decimal(static_cast<long long>(report.firstViewBytes)) +
           (report.livePhotos > 0 ? ",\"livePhotos\":" + decimal(static_cast<long long>(report.livePhotos))
                                  : std::string()) +
           "}";
}

} // namespace pictavo
