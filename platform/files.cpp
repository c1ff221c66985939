// The file layer: errno texts, line lists, the one read primitive and its whole read at an
// offset, the one write loop, plain files opened for reading, whole-file replacement through
// a hidden temporary name, a folder's sync, renaming without replacing.

#include "platform/files.h"

#include "platform/Error.h"
#include "platform/folder.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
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
    case EFBIG:
        return "File too large";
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

bool writeBitsClear(const struct stat &st)
{
    return (st.st_mode & 0222) == 0;
}

constexpr std::size_t BufferSize = 1 << 16;

// The hidden names a new file has between being complete and taking its final name (from
// the start, where the file system cannot make a nameless file). They are few, so a killed
// run's leftover is found by name, without listing the folder. A writer holds an exclusive
// lock on its file while the file has one of these names; an unlocked plain file under one
// of them is a leftover.
constexpr int TemporarySlots = 8;

std::string temporaryPath(const std::string &folder, int slot)
{
    return joinPath(folder, ".pictavo-temp-" + std::to_string(slot));
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes a killed run's file under a hidden temporary name (relative to base): only a
// plain file that no writer holds. Returns whether the name is free now.
bool removeIfLeftover(int base, const std::string &path)
{
    FileDescriptor fd(::openat(base, path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0)
        return errno == ENOENT;
    struct stat held {};
    struct stat named {};
    if (::fstat(fd.get(), &held) != 0 || !S_ISREG(held.st_mode) || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
        return false;
    if (::fstatat(base, path.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    return sameFile(held, named) && ::unlinkat(base, path.c_str(), 0) == 0;
}

// The leftovers under every hidden name of folder (relative to base) but except.
void removeLeftovers(int base, const std::string &folder, const std::string &except = {})
{
    for (int slot = 0; slot < TemporarySlots; ++slot) {
        const std::string path = temporaryPath(folder, slot);
        struct stat st {};
        if (path != except && ::fstatat(base, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            removeIfLeftover(base, path);
    }
}

// Gives one of the hidden temporary names to a new file: make(path) returns 0, EEXIST when
// path is taken, or another errno that ends the attempt. Returns the slot, or -1 with errno
// set.
template <typename Make>
int claimTemporaryName(int base, const std::string &folder, Make make)
{
    for (int slot = 0; slot < TemporarySlots; ++slot) {
        const std::string path = temporaryPath(folder, slot);
        for (int attempt = 0; attempt < 2; ++attempt) {
            const int err = make(path);
            if (err == 0)
                return slot;
            if (err != EEXIST) {
                errno = err;
                return -1;
            }
            if (attempt == 0 && !removeIfLeftover(base, path))
                break;
        }
    }
    errno = EBUSY;
    return -1;
}

// A second name (relative to base) for the nameless file open as fd.
int linkNameless(int fd, int base, const std::string &path)
{
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), base, path.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return 0;
    if (errno != ENOENT || ::access("/proc/self/fd", X_OK) == 0)
        return errno;
    return ::linkat(fd, "", base, path.c_str(), AT_EMPTY_PATH) == 0 ? 0 : errno;
}

} // namespace

// A file system that cannot sync a folder says EINVAL.
int syncFolder(int folder)
{
    return ::fsync(folder) != 0 && errno != EINVAL ? errno : 0;
}

namespace {

// The same for folder relative to base.
int syncFolderAt(int base, const std::string &folder)
{
    FileDescriptor fd(::openat(base, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd.get() < 0 ? errno : syncFolder(fd.get());
}

} // namespace

ssize_t readSome(int fd, void *buffer, std::size_t count, off_t offset)
{
    ssize_t got = 0;
    do
        got = offset < 0 ? ::read(fd, buffer, count) : ::pread(fd, buffer, count, offset);
    while (got < 0 && errno == EINTR);
    return got;
}

ssize_t readFully(int fd, void *buffer, std::size_t count, off_t offset)
{
    auto *at = static_cast<char *>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = readSome(fd, at + done, count - done, offset + static_cast<off_t>(done));
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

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
    return openAt(AT_FDCWD, path, knownPlain);
}

int PlainFile::openAt(int folder, const std::string &path, bool knownPlain)
{
    close();
    // O_NONBLOCK: opening a FIFO returns at once instead of waiting for a writer; on a plain
    // file it changes nothing. O_NOCTTY: a terminal under a file's name never becomes the
    // program's controlling terminal.
    return take(::openat(folder, path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY), knownPlain);
}

int PlainFile::openIn(int folder, const std::string &name)
{
    close();
    return take(::openat(folder, name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW), false);
}

int PlainFile::take(int fd, bool knownPlain)
{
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
    return readFully(descriptor, buffer, count, offset);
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
        const ssize_t got = readSome(descriptor, data.data() + filled, data.size() - filled);
        if (got < 0)
            return errno;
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

FileReplacement::~FileReplacement()
{
    abandon();
}

void FileReplacement::abandon()
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
    if (!tempPath.empty())
        ::unlinkat(base, tempPath.c_str(), 0);
    tempPath.clear();
    if (oldFd >= 0)
        ::close(oldFd);
    oldFd = -1;
    buffer.clear();
    oldBytes.clear();
}

int FileReplacement::fail(int err)
{
    abandon();
    error = err;
    return err;
}

int FileReplacement::begin(const std::string &path, ReplaceOptions opts)
{
    if (begun)
        return fail(EINVAL);
    base = AT_FDCWD;
    target = path;
    folder = folderOf(path);
    return start(opts);
}

int FileReplacement::begin(int folderFd, const std::string &name, ReplaceOptions opts)
{
    if (begun)
        return fail(EINVAL);
    if (name.empty() || name.find('/') != std::string::npos) {
        begun = true;
        return fail(EINVAL);
    }
    base = folderFd;
    target = name;
    folder = ".";
    return start(opts);
}

int FileReplacement::start(ReplaceOptions opts)
{
    begun = true;
    options = opts;
    struct stat st {};
    if (::fstatat(base, target.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(st.st_mode))
            return fail(EISDIR);
        if (S_ISLNK(st.st_mode)) {
            // The link gives way to the new file; a plain file it leads to lends its bits.
            struct stat linked {};
            if (::fstatat(base, target.c_str(), &linked, 0) == 0 && S_ISREG(linked.st_mode)) {
                if (writeBitsClear(linked))
                    return fail(EACCES);
                keepMode = true;
                newMode = linked.st_mode & 0777;
            }
        } else if (!S_ISREG(st.st_mode)) {
            return fail(EACCES);
        } else {
            if (writeBitsClear(st))
                return fail(EACCES);
            keepOwner = keepMode = true;
            newMode = st.st_mode & 07777;
            oldUid = st.st_uid;
            oldGid = st.st_gid;
        }
    } else if (errno != ENOENT) {
        return fail(errno);
    }

    struct stat folderSt {};
    if (::fstatat(base, folder.c_str(), &folderSt, 0) != 0)
        return fail(errno);
    if (!S_ISDIR(folderSt.st_mode))
        return fail(ENOTDIR);
    if (writeBitsClear(folderSt))
        return fail(EACCES);

    if (options.skipIfSame && keepOwner) {
        oldFd = ::openat(base, target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat opened {};
        if (oldFd >= 0 && (::fstat(oldFd, &opened) != 0 || !sameFile(opened, st))) {
            ::close(oldFd);
            oldFd = -1;
        }
        if (oldFd >= 0)
            return 0;
    }
    return startNewFile();
}

int FileReplacement::startNewFile()
{
    const mode_t createMode = keepMode ? 0600 : 0666;
    if (!options.namedTemporary) {
        fd = ::openat(base, folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, createMode);
        if (fd >= 0)
            return ::flock(fd, LOCK_EX) == 0 ? 0 : fail(errno);
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return fail(errno);
    }
    const int slot = claimTemporaryName(base, folder, [&](const std::string &path) {
        const int made = ::openat(base, path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, createMode);
        if (made < 0)
            return errno;
        // Locked, and still under that name (not taken for a leftover before the lock).
        struct stat held {};
        struct stat named {};
        if (::flock(made, LOCK_EX) != 0 || ::fstat(made, &held) != 0 ||
            ::fstatat(base, path.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
            !sameFile(held, named)) {
            ::close(made);
            return EEXIST;
        }
        fd = made;
        return 0;
    });
    if (slot < 0)
        return fail(errno);
    tempPath = temporaryPath(folder, slot);
    return 0;
}

int FileReplacement::writeOut(std::string_view bytes)
{
    const int err = writeAll(fd, bytes);
    return err == 0 ? 0 : fail(err);
}

int FileReplacement::flush()
{
    if (buffer.empty())
        return 0;
    const int err = writeOut(buffer);
    buffer.clear();
    return err;
}

// The new bytes differ from the old file's after the first matched: starts the new file with
// those, copied from the old one.
int FileReplacement::startNewFileWithMatched()
{
    const int old = oldFd;
    oldFd = -1;
    FileDescriptor closer(old);
    if (const int err = startNewFile(); err != 0)
        return err;
    // In the kernel where it can; by reading and writing otherwise.
    off_t at = 0;
    while (at < matched) {
        const ssize_t copied = ::copy_file_range(old, &at, fd, nullptr, static_cast<std::size_t>(matched - at), 0);
        if (copied > 0 || (copied < 0 && errno == EINTR))
            continue;
        if (copied == 0)
            return fail(EIO);
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            return fail(errno);
        break;
    }
    oldBytes.resize(BufferSize);
    while (at < matched) {
        const auto want = static_cast<std::size_t>(std::min<long long>(BufferSize, matched - at));
        const ssize_t got = readSome(old, oldBytes.data(), want, at);
        if (got <= 0)
            return fail(got < 0 ? errno : EIO);
        if (const int err = writeOut(std::string_view(oldBytes.data(), static_cast<std::size_t>(got))); err != 0)
            return err;
        at += got;
    }
    oldBytes.clear();
    oldBytes.shrink_to_fit();
    return 0;
}

// Takes off bytes those leading bytes that equal the old file's at the same place; at the
// first difference, or at the old file's end, ends the comparison and starts the new file.
int FileReplacement::takeMatchingBytes(std::string_view &bytes)
{
    while (!bytes.empty()) {
        const long long bufferedEnd = oldBytesAt + static_cast<long long>(oldBytes.size());
        if (matched >= bufferedEnd) {
            oldBytes.resize(BufferSize);
            const ssize_t got = readSome(oldFd, oldBytes.data(), BufferSize, matched);
            oldBytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
            oldBytesAt = matched;
            if (got <= 0)
                return startNewFileWithMatched();
        }
        const std::string_view old(oldBytes.data() + (matched - oldBytesAt),
                                   oldBytes.size() - static_cast<std::size_t>(matched - oldBytesAt));
        const std::size_t n = std::min(old.size(), bytes.size());
        std::size_t same = n;
        if (std::memcmp(bytes.data(), old.data(), n) != 0)
            same = static_cast<std::size_t>(
                std::mismatch(bytes.begin(), bytes.end(), old.begin(), old.end()).first - bytes.begin());
        matched += static_cast<long long>(same);
        bytes.remove_prefix(same);
        if (same < n)
            return startNewFileWithMatched();
    }
    return 0;
}

int FileReplacement::write(std::string_view bytes)
{
    if (error != 0 || done)
        return error != 0 ? error : EINVAL;
    // Nothing more once complete() has synced the data.
    if (!begun || completed)
        return fail(EINVAL);
    if (oldFd >= 0)
        if (const int err = takeMatchingBytes(bytes); err != 0)
            return err;
    if (bytes.empty())
        return 0;
    if (buffer.size() + bytes.size() <= BufferSize) {
        if (buffer.capacity() < BufferSize)
            buffer.reserve(BufferSize);
        buffer.append(bytes);
        return 0;
    }
    if (const int err = flush(); err != 0)
        return err;
    if (bytes.size() >= BufferSize)
        return writeOut(bytes);
    buffer.append(bytes);
    return 0;
}

// Without wait, only a start: a file system that cannot start the data on its way leaves it
// all to complete().
int FileReplacement::finishWriting(bool wait)
{
    if (error != 0 || done)
        return error != 0 ? error : EINVAL;
    if (!begun)
        return fail(EINVAL);
    if (completed || oldFd >= 0)
        return 0;
    if (const int err = flush(); err != 0)
        return err;
    if (!wait) {
        if (options.sync)
            (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
        return 0;
    }
    int err = 0;
    // The owner is kept where the writer may give the file away; otherwise the new file is
    // the writer's, with the old one's permission bits.
    if (keepOwner && (oldUid != ::geteuid() || oldGid != ::getegid()))
        err = ::fchown(fd, oldUid, oldGid) == 0 || errno == EPERM ? 0 : errno;
    if (err == 0 && keepMode && ::fchmod(fd, newMode) != 0)
        err = errno;
    // The data reaches the disk before the name does, so a crash never leaves an empty file
    // under the old name.
    if (err == 0 && options.sync && ::fsync(fd) != 0)
        err = errno;
    if (err != 0)
        return fail(err);
    completed = true;
    return 0;
}

int FileReplacement::commit()
{
    if (error != 0 || done)
        return error != 0 ? error : EINVAL;
    if (!begun)
        return fail(EINVAL);
    if (oldFd >= 0) {
        struct stat now {};
        if (::fstat(oldFd, &now) == 0 && now.st_size == matched) {
            // Already these bytes: the file stays as it is.
            abandon();
            done = true;
            return 0;
        }
        if (const int err = startNewFileWithMatched(); err != 0)
            return err;
    }
    if (const int err = complete(); err != 0)
        return err;
    if (tempPath.empty()) {
        const int slot =
            claimTemporaryName(base, folder, [&](const std::string &path) { return linkNameless(fd, base, path); });
        if (slot < 0)
            return fail(errno);
        tempPath = temporaryPath(folder, slot);
    }
    // The file is closed, and what its close reports checked, before it takes its name. A
    // second descriptor of the same open file keeps its lock meanwhile, so that the hidden
    // name is never free of the lock while it names the file and another writer cannot take
    // it for a leftover; the close of the first still reports the file's failures (a file
    // system that writes at close does so on every close of a descriptor).
    const int held = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (held < 0)
        return fail(errno);
    const int closing = fd;
    fd = held;
    if (::close(closing) != 0)
        return fail(errno);
    if (::renameat(base, tempPath.c_str(), base, target.c_str()) != 0)
        return fail(errno);
    const std::string used = std::move(tempPath);
    tempPath.clear();
    fd = -1;
    ::close(held);
    done = true;
    // Leftovers of killed runs under the other hidden names go too.
    removeLeftovers(base, folder, used);
    // The new name reaches the disk too, or a power cut could bring the old file back.
    if (options.sync && options.syncFolder)
        if (const int err = syncFolderAt(base, folder); err != 0)
            return error = err;
    return 0;
}

int replaceFile(const std::string &path, std::string_view bytes, ReplaceOptions options)
{
    FileReplacement file;
    if (const int err = file.begin(path, options); err != 0)
        return err;
    if (const int err = file.write(bytes); err != 0)
        return err;
    return file.commit();
}

int replaceFile(int folder, const std::string &name, std::string_view bytes, ReplaceOptions options)
{
    FileReplacement file;
    if (const int err = file.begin(folder, name, options); err != 0)
        return err;
    if (const int err = file.write(bytes); err != 0)
        return err;
    return file.commit();
}

void removeTemporaryLeftovers(int folder)
{
    removeLeftovers(folder, ".");
}

namespace {

void takeInfo(const struct stat &st, FileInfo &info)
{
    info.type = S_ISREG(st.st_mode)   ? FileType::Plain
                : S_ISDIR(st.st_mode) ? FileType::Folder
                : S_ISLNK(st.st_mode) ? FileType::Link
                                      : FileType::Other;
    info.size = static_cast<std::uint64_t>(st.st_size);
    info.modifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

} // namespace

int fileInfoAt(int folder, const std::string &name, FileInfo &info, bool followLink)
{
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, followLink ? 0 : AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    takeInfo(st, info);
    return 0;
}

int openFileInfo(int fd, FileInfo &info)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return errno;
    takeInfo(st, info);
    return 0;
}

int fileInfo(const std::string &path, FileInfo &info, bool followLink)
{
    return fileInfoAt(AT_FDCWD, path, info, followLink);
}

namespace {

int openFolderWith(const std::string &path, int flags, FileDescriptor &folder)
{
    const int fd = ::open(path.c_str(), flags | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    folder = FileDescriptor(fd);
    return 0;
}

} // namespace

int openFolderNoFollow(const std::string &path, FileDescriptor &folder)
{
    return openFolderWith(path, O_RDONLY | O_NOFOLLOW, folder);
}

int openFolderForLookups(const std::string &path, FileDescriptor &folder)
{
    return openFolderWith(path, O_PATH, folder);
}

int makeFolder(const std::string &path)
{
    return ::mkdir(path.c_str(), 0777) == 0 ? 0 : errno;
}

std::size_t longestNameIn(int folder)
{
    const long most = ::fpathconf(folder, _PC_NAME_MAX);
    return most > 0 ? static_cast<std::size_t>(most) : 0;
}

std::size_t longestNameIn(const std::string &path)
{
    const long most = ::pathconf(path.c_str(), _PC_NAME_MAX);
    return most > 0 ? static_cast<std::size_t>(most) : 0;
}

int removeFileIn(int folder, const std::string &name)
{
    return ::unlinkat(folder, name.c_str(), 0) == 0 ? 0 : errno;
}

int openUnnamedFile(const std::string &folder, FileDescriptor &file)
{
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        int err = errno;
        if (std::FILE *f = std::tmpfile()) {
            fd = ::dup(::fileno(f));
            err = errno;
            std::fclose(f);
        }
        if (fd < 0)
            return err;
    }
    file = FileDescriptor(fd);
    return 0;
}

int readInPieces(int fd, const std::function<bool(std::string_view)> &take, off_t offset, std::size_t length)
{
    std::string piece(BufferSize, '\0');
    for (std::size_t done = 0; done < length;) {
        const std::size_t want = std::min(piece.size(), length - done);
        const ssize_t got = readSome(fd, piece.data(), want, offset < 0 ? -1 : offset + static_cast<off_t>(done));
        if (got < 0)
            return errno;
        if (got == 0)
            return length == std::string::npos ? 0 : EIO;
        done += static_cast<std::size_t>(got);
        if (!take(std::string_view(piece.data(), static_cast<std::size_t>(got))))
            break;
    }
    return 0;
}

LineList readLines(const std::string &name)
{
    std::string bytes;
    if (readWholeFile(resolveNoCase(name), bytes) != 0)
        throw Error("Cannot open file " + name);
    return splitLines(bytes);
}

void writeLines(const std::string &name, const LineList &lines, bool skipIfSame)
{
    FileReplacement file;
    int err = file.begin(resolveNoCase(name), {.sync = false, .skipIfSame = skipIfSame});
    for (auto line = lines.begin(); err == 0 && line != lines.end(); ++line) {
        err = file.write(*line);
        if (err == 0)
            err = file.write("\r\n");
    }
    if (err != 0 || file.commit() != 0)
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
