#pragma once

// Names that are there but are no plain files: a FIFO that nobody writes to (a blocking open
// of it waits for ever) and a link to an endless device (reading it never ends). A reader
// must take both for a file it cannot open, at once.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace pictavo::test {

enum class SpecialFile { Fifo, EndlessDevice };

inline const char *specialFileName(SpecialFile kind)
{
    return kind == SpecialFile::Fifo ? "Fifo" : "EndlessDevice";
}

inline void makeSpecialFile(SpecialFile kind, const std::string &name)
{
    if (kind == SpecialFile::Fifo)
        ASSERT_EQ(::mkfifo(name.c_str(), 0644), 0) << name;
    else
        std::filesystem::create_symlink("/dev/zero", name);
}

inline const std::vector<SpecialFile> &specialFiles()
{
    static const std::vector<SpecialFile> kinds = {SpecialFile::Fifo, SpecialFile::EndlessDevice};
    return kinds;
}

// Turns a reader that blocks into a failed test program instead of a hung one: the alarm
// ends the process when the scope has not been left in time. The readers under test return
// at once; nothing waits for the alarm.
class HangGuard {
public:
    explicit HangGuard(unsigned seconds = 20) { ::alarm(seconds); }
    HangGuard(const HangGuard &) = delete;
    HangGuard &operator=(const HangGuard &) = delete;
    ~HangGuard() { ::alarm(0); }
};

} // namespace pictavo::test
