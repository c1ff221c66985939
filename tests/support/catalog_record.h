#pragma once

// One record of the description catalogue laid out by hand, 513 bytes: the name's length
// and 255 bytes of name, the description's length and 255 bytes of description, the flag
// byte. fill stands after the significant bytes of each text. Both texts must be at most
// 255 bytes.

#include <string>
#include <string_view>

namespace pictavo::test {

inline std::string catalogRecord(std::string_view name, std::string_view description, char fill = '\0',
                                 char flag = 0)
{
    std::string record(513, fill);
    record[0] = static_cast<char>(name.size());
    record.replace(1, name.size(), name);
    record[256] = static_cast<char>(description.size());
    record.replace(257, description.size(), description);
    record[512] = flag;
    return record;
}

} // namespace pictavo::test
