#pragma once
// Splitting one fuzzer input into the pieces a harness needs, so that every byte of the
// input can change what is read.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace pictavo::fuzz {

class Input {
public:
    Input(const std::uint8_t *data, std::size_t size)
        : rest(reinterpret_cast<const char *>(data), size) {}

    // The text up to the next zero byte (or to the end), the zero byte consumed.
    std::string_view piece()
    {
        const std::size_t end = rest.find('\0');
        const std::string_view out = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        return out;
    }

    std::uint8_t byte()
    {
        if (rest.empty())
            return 0;
        const auto b = static_cast<std::uint8_t>(rest.front());
        rest.remove_prefix(1);
        return b;
    }

    std::string_view remaining() const { return rest; }

private:
    std::string_view rest;
};

inline std::span<const std::uint8_t> bytesOf(std::string_view text)
{
    return {reinterpret_cast<const std::uint8_t *>(text.data()), text.size()};
}

// A failed property: aborts, so that the fuzzer keeps the input and the replay fails.
[[noreturn]] void fail(const char *what);

#define PICTAVO_FUZZ_CHECK(condition)                                                          \
    do {                                                                                       \
        if (!(condition))                                                                      \
            ::pictavo::fuzz::fail(#condition);                                                 \
    } while (false)

} // namespace pictavo::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);
