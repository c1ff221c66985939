#include "platform/files.h"

#include "platform/Error.h"
#include "platform/folder.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pictavo {

std::string ioErrorText(int err)
{
    switch (err) {
    case ENOENT:
        return "File not found";
    case ENOTDIR:
        return "Invalid filename";
    case EMFILE:
    case ENFILE:
        return "Too many open files";
    case EACCES:
    case EPERM:
    case EROFS:
        return "File access denied";
    case ENOSPC:
    case EDQUOT:
        return "Disk full";
    default:
        return "I/O error " + std::to_string(err);
    }
}

namespace {

// The folder part of path: "." for a bare name, "/" for a name in the root.
std::string folderOf(const std::string &path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    const std::size_t end = path.find_last_not_of('/', slash);
    return end == std::string::npos ? std::string("/") : path.substr(0, end + 1);
}

std::string baseOf(const std::string &path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool writeBitsClear(const struct stat &st)
{
    return (st.st_mode & 0222) == 0;
}

// Closes fd on every path out of a scope.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd(fd) {}
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    ~FileDescriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    int get() const { return fd; }
    // Closes now and reports the errno of a failing close, or 0.
    int close()
    {
        const int result = ::close(fd);
        fd = -1;
        return result == 0 ? 0 : errno;
    }

private:
    int fd;
};

int writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (written == 0)
            return ENOSPC;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

// Creates a new hidden file beside target, ".name.XXXXXX", with the given permission bits
// (the umask applies). Returns the descriptor, or -1 with errno set.
int createTempBeside(const std::string &folder, const std::string &base, mode_t mode, std::string &tempPath)
{
    static constexpr char Digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    auto seed = static_cast<unsigned long long>(
        std::chrono::steady_clock::now().time_since_epoch().count()) ^
                (static_cast<unsigned long long>(::getpid()) << 32);
    for (int attempt = 0; attempt < 100; ++attempt) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        std::string suffix(6, '0');
        unsigned long long bits = seed >> 16;
        for (char &c : suffix) {
            c = Digits[bits % 36];
            bits /= 36;
        }
        tempPath = joinPath(folder, "." + base + "." + suffix);
        const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

} // namespace

std::string ioErrorTextFor(int err, const std::string &path)
{
    if (err == ENOENT && !isFolder(folderOf(path)))
        return ioErrorText(ENOTDIR);
    return ioErrorText(err);
}

LineList splitLines(std::string_view text)
{
    const std::size_t zero = text.find('\0');
    if (zero != std::string_view::npos)
        text = text.substr(0, zero);
    LineList lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t brk = text.find_first_of("\r\n", start);
        if (brk == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            break;
        }
        lines.emplace_back(text.substr(start, brk - start));
        start = brk + 1;
        if (text[brk] == '\r' && start < text.size() && text[start] == '\n')
            ++start;
    }
    return lines;
}

std::string joinLines(const LineList &lines)
{
    std::size_t size = 0;
    for (const std::string &line : lines)
        size += line.size() + 2;
    std::string text;
    text.reserve(size);
    for (const std::string &line : lines) {
        text += line;
        text += "\r\n";
    }
    return text;
}

bool isReadOnlyFile(const std::string &path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && writeBitsClear(st);
}

PlainFile::~PlainFile()
{
    if (descriptor >= 0)
        ::close(descriptor);
}

int PlainFile::open(const std::string &path, bool knownPlain)
{
    close();
    // O_NONBLOCK: opening a FIFO returns at once instead of waiting for a writer; on a plain
    // file it changes nothing. O_NOCTTY: a terminal under a file's name never becomes the
    // program's controlling terminal.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return errno;
    if (!knownPlain) {
        struct stat st {};
        int err = 0;
        if (::fstat(fd, &st) != 0)
            err = errno;
        else if (S_ISDIR(st.st_mode))
            err = EISDIR;
        else if (!S_ISREG(st.st_mode))
            err = NotPlainFile;
        if (err != 0) {
            ::close(fd);
            return err;
        }
        fileSize = st.st_size;
    }
    descriptor = fd;
    return 0;
}

ssize_t PlainFile::pread(void *buffer, std::size_t count, off_t offset) const
{
    auto *at = static_cast<char *>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = ::pread(descriptor, at + done, count - done, offset + static_cast<off_t>(done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

int PlainFile::readAll(std::string &bytes, std::size_t limit)
{
    std::string data;
    // One read more than the size seen at the open tells the end (or a file that grew).
    std::size_t capacity = fileSize > 0 ? static_cast<std::size_t>(fileSize) + 1 : 4096;
    if (limit != std::string::npos && capacity > limit + 1)
        capacity = limit + 1;
    data.resize(capacity);
    std::size_t filled = 0;
    for (;;) {
        if (filled == data.size()) {
            if (limit != std::string::npos && filled > limit)
                return EFBIG;
            std::size_t grown = data.size() * 2;
            if (limit != std::string::npos && grown > limit + 1)
                grown = limit + 1;
            data.resize(grown);
        }
        const ssize_t got = ::read(descriptor, data.data() + filled, data.size() - filled);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    if (limit != std::string::npos && filled > limit)
        return EFBIG;
    data.resize(filled);
    bytes = std::move(data);
    return 0;
}

int PlainFile::close()
{
    if (descriptor < 0)
        return 0;
    const int result = ::close(descriptor);
    descriptor = -1;
    fileSize = -1;
    return result == 0 ? 0 : errno;
}

int readWholeFile(const std::string &path, std::string &bytes, std::size_t limit)
{
    PlainFile file;
    if (const int err = file.open(path); err != 0)
        return err;
    if (const int err = file.readAll(bytes, limit); err != 0)
        return err;
    return 0;
}

int replaceFile(const std::string &path, std::string_view bytes, bool sync)
{
    // A link is followed, so the file it names is the one replaced.
    std::string target = path;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char *real = ::realpath(path.c_str(), nullptr)) {
            target = real;
            std::free(real);
        }
    }

    bool existing = false;
    if (::stat(target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return EISDIR;
        if (writeBitsClear(st))
            return EACCES;
        existing = true;
    } else if (errno != ENOENT) {
        return errno;
    }

    const std::string folder = folderOf(target);
    struct stat folderSt {};
    if (::stat(folder.c_str(), &folderSt) != 0)
        return errno;
    if (!S_ISDIR(folderSt.st_mode))
        return ENOTDIR;
    if (writeBitsClear(folderSt))
        return EACCES;

    std::string tempPath;
    FileDescriptor fd(createTempBeside(folder, baseOf(target), existing ? 0600 : 0666, tempPath));
    if (fd.get() < 0)
        return errno;

    int err = writeAll(fd.get(), bytes);
    if (err == 0 && existing) {
        // The owner is kept where the writer may give the file away; otherwise the new file
        // is the writer's, with the old one's permission bits.
        if (st.st_uid != ::geteuid() || st.st_gid != ::getegid())
            err = ::fchown(fd.get(), st.st_uid, st.st_gid) == 0 || errno == EPERM ? 0 : errno;
        if (err == 0 && ::fchmod(fd.get(), st.st_mode & 07777) != 0)
            err = errno;
    }
    // The data reaches the disk before the name does, so a crash never leaves an empty file
    // under the old name.
    if (err == 0 && sync && ::fsync(fd.get()) != 0)
        err = errno;
    if (const int closeErr = fd.close(); err == 0)
        err = closeErr;
    if (err == 0 && ::rename(tempPath.c_str(), target.c_str()) != 0)
        err = errno;
    if (err != 0)
        ::unlink(tempPath.c_str());
    return err;
}

LineList readLines(const std::string &name)
{
    std::string bytes;
    if (readWholeFile(resolveNoCase(name), bytes) != 0)
        throw Error("Cannot open file " + name);
    return splitLines(bytes);
}

void writeLines(const std::string &name, const LineList &lines)
{
    if (replaceFile(resolveNoCase(name), joinLines(lines), false) != 0)
        throw Error("Cannot create file " + name);
}

int renameNoReplace(const std::string &oldPath, const std::string &newPath)
{
    if (::renameat2(AT_FDCWD, oldPath.c_str(), AT_FDCWD, newPath.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    return renameByLink(oldPath, newPath);
}

int renameByLink(const std::string &oldPath, const std::string &newPath)
{
    if (::link(oldPath.c_str(), newPath.c_str()) == 0) {
        if (::unlink(oldPath.c_str()) == 0)
            return 0;
        const int err = errno;
        ::unlink(newPath.c_str());
        return err;
    }
    const int linkErr = errno;
    if (linkErr != EPERM && linkErr != EOPNOTSUPP)
        return linkErr;
    // No links here (or a folder is moved): check for the new name, then rename.
    struct stat st {};
    if (::lstat(newPath.c_str(), &st) == 0)
        return EEXIST;
    if (errno != ENOENT)
        return errno;
    return ::rename(oldPath.c_str(), newPath.c_str()) == 0 ? 0 : errno;
}

} // namespace pictavo
