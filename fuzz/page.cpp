// The page assembly from any template: every line that is an include marker is replaced by
// its fragment, every other line kept, in order; the e-mail fragment's text, fed in pieces,
// gives the bytes of its lines.

#include "album/Album.h"
#include "fuzz/fuzz_input.h"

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
    return 0;
}
