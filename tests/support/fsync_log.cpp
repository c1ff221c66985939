/*
 * Puts a process-wide fsync in front of libc's: the definition at the end notes the descriptor,
 * then forwards the call. One Recording holds all state behind a mutex. FsyncLog's constructor
 * opens and empties it and its destructor closes it, so a log object carries no data itself, and a
 * second one made while the first lives would wipe the first one's calls.
 */
#include "support/fsync_log.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

namespace pictavo::test {

namespace {

struct Recording {
    std::mutex mutex;
    bool open = false;
    std::string watch;
    std::vector<FsyncCall> calls;
};

Recording &recording()
{
    static Recording r;
    return r;
}

std::string pathOf(int fd)
{
    char target[PATH_MAX];
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    // readlink adds no terminator, so the text is cut at n. Pipes and sockets read as names
    // without a leading "/", and an unlinked file ends in " (deleted)"; both become "".
    const ssize_t n = ::readlink(self.c_str(), target, sizeof target);
    const std::string path = n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
    return path.starts_with("/") && !path.ends_with(" (deleted)") ? path : std::string();
}

std::string bytesOf(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void note(int fd)
{
    Recording &r = recording();
    const std::lock_guard lock(r.mutex);
    if (!r.open)
        return;
    struct stat st {};
    const bool folder = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    // Runs before the real sync, so the watched bytes are those visible when the sync was asked
    // for.
    r.calls.push_back({pathOf(fd), folder, r.watch.empty() ? std::string() : bytesOf(r.watch)});
}

} // namespace

FsyncLog::FsyncLog(std::string watch)
{
    Recording &r = recording();
    const std::lock_guard lock(r.mutex);
    r.open = true;
    r.watch = std::move(watch);
    r.calls.clear();
}

FsyncLog::~FsyncLog()
{
    Recording &r = recording();
    const std::lock_guard lock(r.mutex);
    r.open = false;
    r.calls.clear();
}

std::vector<FsyncCall> FsyncLog::calls() const
{
    Recording &r = recording();
    const std::lock_guard lock(r.mutex);
    return r.calls;
}

std::vector<FsyncCall> FsyncLog::foldersSynced(const std::string &folder) const
{
    const std::string canonical = std::filesystem::canonical(folder).string();
    std::vector<FsyncCall> found;
    for (const FsyncCall &call : calls())
        if (call.folder && call.path == canonical)
            found.push_back(call);
    return found;
}

} // namespace pictavo::test

// The program's fsync: noted, then libc's.
extern "C" int fsync(int fd)
{
    using Fsync = int (*)(int);
    // RTLD_NEXT skips this definition; a plain lookup could find it again and recurse.
    static const auto real = reinterpret_cast<Fsync>(::dlsym(RTLD_NEXT, "fsync"));
    pictavo::test::note(fd);
    return real(fd);
}
