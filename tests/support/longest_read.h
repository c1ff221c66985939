#pragma once

// A file in memory read as the probes read one, recording the longest read it was asked
// for: what a bounded reader's reads are checked against.

#include "imaging/picturebytes.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace pictavo::test {

class LongestRead final : public ProbeSource {
public:
    explicit LongestRead(Bytes bytes) : memory(bytes) {}
    Bytes read(std::uint64_t offset, std::size_t length) override
    {
        longest = std::max(longest, length);
        return memory.read(offset, length);
    }
    std::size_t longest = 0;

private:
    PictureBytes memory;
};

} // namespace pictavo::test
