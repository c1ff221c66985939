// The page assembly from any template: every line that is an include marker is replaced by
// its fragment, every other line kept, in order; the e-mail fragment's text, fed in pieces,
// gives the bytes of its lines; the e-mail fragment read from its file gives the same page,
// its file read once however many markers take it.

#include "album/Album.h"
#include "fuzz/fuzz_input.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace {

using namespace pictavo;

// An e-mail fragment held in memory: its text's lines, fed to the writer in pieces of a
// size the input chooses, each time a marker takes it.
class FedFragment : public Fragment {
public:
    FedFragment(std::string_view text, std::size_t piece) : text(text), piece(piece) {}
    bool writeTo(ByteSink &out) override
    {
        LineEndsWriter lines(out);
        for (std::size_t at = 0; at < text.size(); at += piece)
            if (!lines.feed(text.substr(at, piece)))
                break;
        lines.finish();
        return true;
    }

private:
    std::string_view text;
    std::size_t piece;
};

// A folder of this process's own for the e-mail fragment's file, removed at the exit.
class EmailFolder {
public:
    EmailFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "pictavo-fuzz-page-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            pictavo::fuzz::fail("no temporary folder");
        path = pattern;
    }
    ~EmailFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string path;
};

// A new file at path holding text.
void writeNew(const std::string &path, std::string_view text)
{
    ::unlink(path.c_str());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    PICTAVO_FUZZ_CHECK(fd >= 0);
    PICTAVO_FUZZ_CHECK(::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()));
    ::close(fd);
}

// Changes the file at path in place (the same file, as an editor saving over it may):
// every byte it held becomes "x", and a line follows, so its lines are others.
void changeInPlace(const std::string &path, std::size_t size)
{
    const std::string text = std::string(size, 'x') + "changed\r\n";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    PICTAVO_FUZZ_CHECK(fd >= 0);
    PICTAVO_FUZZ_CHECK(::pwrite(fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size()));
    ::close(fd);
}

// The e-mail fragment of the folder; once a marker has taken it, its file is changed, so
// that a later marker that read the file again would give other bytes.
class ChangedAfterFirstUse : public Fragment {
public:
    ChangedAfterFirstUse(EmailFragment &email, std::string path, std::size_t size)
        : email(email), path(std::move(path)), size(size)
    {
    }
    bool writeTo(ByteSink &out) override
    {
        const bool written = email.writeTo(out);
        if (written && !changed) {
            changed = true;
            changeInPlace(path, size);
        }
        return written;
    }

private:
    EmailFragment &email;
    std::string path;
    std::size_t size;
    bool changed = false;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::Input input(data, size);
    const std::uint8_t flags = input.byte();
    const bool hasEmail = flags & 1;
    const std::size_t piece = 1 + (flags >> 1);
    const std::string_view emailText = input.piece();
    const LineList templateLines = splitLines(input.remaining());
    const LineList thumbs{"<Table>", "</Table>"};
    const LineList pictures{"<P>picture</P>"};
    const LineList footer{"<HR>", "footer"};
    const std::string thumbBytes = joinLines(thumbs);
    const std::string pictureBytes = joinLines(pictures);
    const std::string footerBytes = joinLines(footer);

    TextFragment thumbFragment(thumbBytes);
    TextFragment pictureFragment(pictureBytes);
    TextFragment footerFragment(footerBytes);
    FedFragment email(emailText, piece);
    StringSink page;
    assemblePage(templateLines, {&thumbFragment, &pictureFragment, hasEmail ? &email : nullptr, &footerFragment},
                 page);

    LineList expected;
    const LineList emailLines = splitLines(emailText);
    const auto add = [&](const LineList &lines) { expected.insert(expected.end(), lines.begin(), lines.end()); };
    for (const std::string &line : templateLines) {
        switch (markerOf(line)) {
        case Marker::Thumbs: add(thumbs); break;
        case Marker::Pictures: add(pictures); break;
        case Marker::Footer: add(footer); break;
        case Marker::Email:
            if (hasEmail)
                add(emailLines);
            else
                expected.push_back(line);
            break;
        case Marker::None: expected.push_back(line); break;
        }
    }
    PICTAVO_FUZZ_CHECK(page.text == joinLines(expected));

    static const EmailFolder folder;
    const std::string emailPath = folder.path + "/Email.inc";
    if (hasEmail)
        writeNew(emailPath, emailText);
    else
        ::unlink(emailPath.c_str());
    std::size_t emailMarkers = 0;
    for (const std::string &line : templateLines)
        emailMarkers += markerOf(line) == Marker::Email ? 1 : 0;
    EmailFragment fromFile(AlbumFolder(folder.path), emailMarkers);
    ChangedAfterFirstUse changing(fromFile, emailPath, emailText.size());
    StringSink pageFromFile;
    assemblePage(templateLines, {&thumbFragment, &pictureFragment, &changing, &footerFragment}, pageFromFile);
    PICTAVO_FUZZ_CHECK(pageFromFile.text == page.text);
    return 0;
}
