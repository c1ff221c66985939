// The list of the web copies, both ways. Any bytes read as a list: only a text whose first
// line is the heading gives entries; whatever entries it gives, written and read again, are
// the same entries, and writing those gives the same text; each line is read on its own, so
// a damaged line costs only itself. The same bytes cut into entries (names and settings of
// any bytes, any numbers): written and read back whole.

#include "album/copyplan.h"
#include "fuzz/fuzz_input.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

using pictavo::WebCopyEntry;

std::size_t lineBreaks(std::string_view text)
{
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

template <typename Number>
Number numberOf(pictavo::fuzz::Input &input)
{
    std::uint64_t bits = 0;
    for (int k = 0; k < 8; ++k)
        bits = bits << 8 | input.byte();
    Number value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void readAnyBytes(std::string_view text)
{
    using namespace pictavo;
    const std::vector<WebCopyEntry> entries = parseWebIndex(text);
    // Only a list whose first line is the heading, whole, is read.
    const std::string heading = formatWebIndex({});
    if (!text.starts_with(heading))
        PICTAVO_FUZZ_CHECK(entries.empty());
    const std::string written = formatWebIndex(entries);
    PICTAVO_FUZZ_CHECK(parseWebIndex(written) == entries);
    PICTAVO_FUZZ_CHECK(formatWebIndex(parseWebIndex(written)) == written);
    // The heading, then one line an entry, nothing inside a field breaking its line.
    PICTAVO_FUZZ_CHECK(lineBreaks(written) == entries.size() + 1);
    PICTAVO_FUZZ_CHECK(written.ends_with('\n'));
    // No line of the text gives more than one entry, and the heading none.
    PICTAVO_FUZZ_CHECK(entries.size() <= lineBreaks(text));
    if (entries.empty())
        return;

    // Line by line, each under the heading alone, the same entries in the same order.
    std::vector<WebCopyEntry> byLine;
    std::size_t at = text.find('\n');
    while (at != std::string_view::npos) {
        const std::size_t end = text.find('\n', at + 1);
        const std::string_view line = text.substr(at + 1, end == std::string_view::npos ? std::string_view::npos : end - at - 1);
        const std::vector<WebCopyEntry> one = parseWebIndex(heading + std::string(line));
        PICTAVO_FUZZ_CHECK(one.size() <= 1);
        byLine.insert(byLine.end(), one.begin(), one.end());
        at = end;
    }
    PICTAVO_FUZZ_CHECK(byLine == entries);
}

void writeAnyEntries(pictavo::fuzz::Input input)
{
    using namespace pictavo;
    std::vector<WebCopyEntry> entries;
    while (!input.remaining().empty()) {
        WebCopyEntry e;
        e.copy = input.piece();
        e.source = input.piece();
        e.settings = input.piece();
        e.size = numberOf<std::uint64_t>(input);
        e.mtimeNs = numberOf<std::int64_t>(input);
        entries.push_back(std::move(e));
    }
    const std::string written = formatWebIndex(entries);
    PICTAVO_FUZZ_CHECK(parseWebIndex(written) == entries);
    PICTAVO_FUZZ_CHECK(lineBreaks(written) == entries.size() + 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    readAnyBytes(std::string_view(reinterpret_cast<const char *>(data), size));
    writeAnyEntries(pictavo::fuzz::Input(data, size));
    return 0;
}
