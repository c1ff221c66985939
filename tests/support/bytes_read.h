#pragma once

// How many bytes this process has read so far, by any read call (/proc/self/io's rchar), or
// -1 where the kernel does not say: for tests of how much of a file a reader reads.

#include <fstream>
#include <string>

namespace pictavo::test {

inline long long bytesRead()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return -1;
}

} // namespace pictavo::test
