// The index page: the template walked line by line, its include markers replaced by the
// fragments, the result streamed to the page file as it is assembled.

#include "album/Album.h"

#include "platform/Error.h"
#include "platform/files.h"
#include "platform/text.h"

#include <utility>

namespace pictavo {

namespace {

bool startsWithUpperCased(std::string_view text, std::string_view token)
{
    if (text.size() < token.size())
        return false;
    for (std::size_t i = 0; i < token.size(); ++i)
        if (upperAscii(text[i]) != token[i])
            return false;
    return true;
}

constexpr std::size_t ChunkSize = 1 << 16;
// An e-mail fragment taken by several markers is kept in memory up to this size, and in an
// unnamed file beyond it.
constexpr std::size_t KeptInMemoryMax = std::size_t(8) << 20;

[[noreturn]] void cannotOpenEmail()
{
    throw Error(std::string("Cannot open file ") + EmailFileName);
}

// Passes bytes on, keeping a copy for the fragment's later uses.
class CopyingSink : public ByteSink {
public:
    CopyingSink(ByteSink &first, ByteSink &second) : first(first), second(second) {}
    void write(std::string_view bytes) override
    {
        first.write(bytes);
        second.write(bytes);
    }

private:
    ByteSink &first;
    ByteSink &second;
};

} // namespace

LineEndsWriter::LineEndsWriter(ByteSink &out) : out(out) {}

bool LineEndsWriter::feed(std::string_view bytes)
{
    if (ended)
        return false;
    for (const char c : bytes) {
        if (c == '\0') {
            ended = true;
            break;
        }
        if (c == '\n' && afterCr) {
            afterCr = false;
            continue;
        }
        afterCr = c == '\r';
        if (c == '\r' || c == '\n') {
            buffer += "\r\n";
            inLine = false;
        } else {
            buffer += c;
            inLine = true;
        }
    }
    if (buffer.size() >= ChunkSize || ended)
        flush();
    return !ended;
}

void LineEndsWriter::finish()
{
    if (inLine && !finished)
        buffer += "\r\n";
    inLine = false;
    finished = true;
    flush();
}

void LineEndsWriter::flush()
{
    out.write(buffer);
    buffer.clear();
}

Marker markerOf(std::string_view line)
{
    // The prefix is compared with its case; the token after it without.
    if (!line.starts_with(MarkerPrefix))
        return Marker::None;
    const std::string_view rest = line.substr(MarkerPrefix.size());
    for (const IncludeMarker &m : IncludeMarkers)
        if (startsWithUpperCased(rest, m.token))
            return m.marker;
    return Marker::None;
}

bool TextFragment::writeTo(ByteSink &out)
{
    out.write(bytes);
    return true;
}

void assemblePage(const LineList &templateLines, const PageFragments &fragments, ByteSink &out)
{
    std::string buffer;
    const auto flush = [&] {
        out.write(buffer);
        buffer.clear();
    };
    for (const std::string &line : templateLines) {
        const Marker marker = markerOf(line);
        if (marker != Marker::None) {
            Fragment *fragment = fragments[static_cast<std::size_t>(marker)];
            flush();
            if (fragment && fragment->writeTo(out))
                continue;
        }
        buffer += line;
        buffer += "\r\n";
        if (buffer.size() >= ChunkSize)
            flush();
    }
    flush();
}

// Keeps what the first use of the e-mail fragment reads: in memory up to KeptInMemoryMax,
// then in an unnamed file (in the picture folder where the file system allows, else in the
// system's temporary folder). Where no such file can be made, memory holds it all.
class EmailFragment::CopyKeeper : public ByteSink {
public:
    CopyKeeper(EmailFragment &fragment, const std::string &folder) : fragment(fragment), folder(folder) {}

    void write(std::string_view bytes) override
    {
        if (!spooling() && fragment.kept.size() + bytes.size() > KeptInMemoryMax)
            openSpool();
        if (!spooling()) {
            fragment.kept.append(bytes);
            return;
        }
        if (writeAll(fragment.spool.get(), bytes) != 0)
            cannotOpenEmail();
        fragment.spooled += bytes.size();
    }

private:
    bool spooling() const { return fragment.spool.get() >= 0; }

    void openSpool()
    {
        FileDescriptor spool;
        if (openUnnamedFile(folder, spool) != 0 || writeAll(spool.get(), fragment.kept) != 0)
            return;
        fragment.spool = std::move(spool);
        fragment.spooled = fragment.kept.size();
        std::string().swap(fragment.kept);
    }

    EmailFragment &fragment;
    const std::string &folder;
};

EmailFragment::EmailFragment(const AlbumFolder &folder, std::size_t uses) : uses(uses)
{
    // Not looked for at all when no marker takes it.
    if (uses == 0)
        return;
    const std::string path = folder.existingFile(EmailFileName);
    if (path.empty())
        return;
    if (file.open(path) != 0)
        cannotOpenEmail();
    spoolFolder = folder.path();
}

bool EmailFragment::writeTo(ByteSink &out)
{
    if (!present())
        return false;
    if (read) {
        writeKept(out);
        return true;
    }
    read = true;
    if (uses > 1) {
        CopyKeeper keeper(*this, spoolFolder);
        CopyingSink both(out, keeper);
        readOnce(both);
    } else {
        readOnce(out);
    }
    file.close();
    return true;
}

void EmailFragment::readOnce(ByteSink &out)
{
    LineEndsWriter lines(out);
    if (readInPieces(file.fd(), [&](std::string_view piece) { return lines.feed(piece); }) != 0)
        cannotOpenEmail();
    lines.finish();
}

void EmailFragment::writeKept(ByteSink &out) const
{
    if (spool.get() < 0) {
        out.write(kept);
        return;
    }
    const auto pass = [&](std::string_view piece) {
        out.write(piece);
        return true;
    };
    if (readInPieces(spool.get(), pass, 0, spooled) != 0)
        cannotOpenEmail();
}

void AssembleIndexPage(State &s, const AlbumFolder &folder)
{
    const MainState &m = s.main;
    const std::string pageName = lowerAscii(m.IndexName) + ".html";
    std::size_t emailMarkers = 0;
    for (const std::string &line : m.TemplateLines)
        emailMarkers += markerOf(line) == Marker::Email ? 1 : 0;
    // Found and opened before the page is begun: a fragment that cannot be opened ends the
    // request with the old page in place.
    EmailFragment email(folder, emailMarkers);
    TextFragment thumbs(m.ThumbBytes);
    TextFragment pictures(m.PictureBytes);
    TextFragment footer(m.FooterBytes);
    PageFragments fragments{};
    fragments[static_cast<std::size_t>(Marker::Thumbs)] = &thumbs;
    fragments[static_cast<std::size_t>(Marker::Pictures)] = &pictures;
    fragments[static_cast<std::size_t>(Marker::Email)] = &email;
    fragments[static_cast<std::size_t>(Marker::Footer)] = &footer;
    AlbumFile page(folder, pageName);
    assemblePage(m.TemplateLines, fragments, page);
    page.commit();
}

} // namespace pictavo
