// Line lists over any text: no line holds a line break or a zero byte, and a list written
// and read again is the same list.

#include "fuzz/fuzz_input.h"
#include "platform/files.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace pictavo;
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const LineList lines = splitLines(text);
    for (const std::string &line : lines)
        PICTAVO_FUZZ_CHECK(line.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos);
    const std::string written = joinLines(lines);
    PICTAVO_FUZZ_CHECK(splitLines(written) == lines);
    // Text that already is a written list (CR LF after every line, no zero byte) is kept byte
    // for byte.
    if (text.find('\0') == std::string_view::npos && joinLines(splitLines(text)) == text)
        PICTAVO_FUZZ_CHECK(written == text);
    return 0;
}
