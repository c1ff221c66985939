#pragma once

// Which files and folders a test's code syncs to the disk. A program that links
// fsync_log.cpp has its own fsync, which notes each call while a log is open and then does
// the real sync; that fsync stands in for libc's everywhere in the program, the libraries
// under test included.

#include <string>
#include <vector>

namespace pictavo::test {

struct FsyncCall {
    std::string path;    // what the descriptor names ("" for a file without a name)
    bool folder = false;
    std::string watched; // the bytes of the watched file at that moment
};

// Notes every fsync of the process while it lives; one at a time.
class FsyncLog {
public:
    // watch: a file whose bytes each call notes (to tell whether a new file already has
    // its name when a folder is synced).
    explicit FsyncLog(std::string watch = {});
    ~FsyncLog();
    FsyncLog(const FsyncLog &) = delete;
    FsyncLog &operator=(const FsyncLog &) = delete;

    std::vector<FsyncCall> calls() const;
    // The calls that synced folder (a path as the kernel names it: absolute, no links).
    std::vector<FsyncCall> foldersSynced(const std::string &folder) const;
};

} // namespace pictavo::test
