// The page assembly from any template: every line that is an include marker is replaced by
// its fragment, every other line kept, in order, and the e-mail fragment is read for each
// e-mail marker.

#include "album/Album.h"
#include "fuzz/fuzz_input.h"

#include <optional>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace pictavo;
    fuzz::Input input(data, size);
    const bool hasEmail = input.byte() & 1;
    const LineList email = splitLines(input.piece());
    const LineList templateLines = splitLines(input.remaining());
    const LineList thumbs{"<Table>", "</Table>"};
    const LineList pictures{"<P>picture</P>"};
    const LineList footer{"<HR>", "footer"};

    std::size_t emailReads = 0;
    const LineList page = assemblePage(templateLines, thumbs, pictures, footer, [&] {
        ++emailReads;
        return hasEmail ? std::optional<LineList>(email) : std::nullopt;
    });

    LineList expected;
    std::size_t emailMarkers = 0;
    const auto add = [&](const LineList &lines) { expected.insert(expected.end(), lines.begin(), lines.end()); };
    for (const std::string &line : templateLines) {
        switch (markerOf(line)) {
        case Marker::Thumbs: add(thumbs); break;
        case Marker::Pictures: add(pictures); break;
        case Marker::Footer: add(footer); break;
        case Marker::Email:
            ++emailMarkers;
            if (hasEmail)
                add(email);
            else
                expected.push_back(line);
            break;
        case Marker::None: expected.push_back(line); break;
        }
    }
    PICTAVO_FUZZ_CHECK(page == expected);
    PICTAVO_FUZZ_CHECK(emailReads <= emailMarkers);
    return 0;
}
