#pragma once

// The file layer: the one read primitive with its one loop (a read at an offset made whole),
// the one write loop, line lists, whole-file replacement, the look-ups, opens and removals
// below a folder's descriptor, renaming, and the texts of errno.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace pictavo {

using LineList = std::vector<std::string>;

// The file layer's text for an errno value: "File not found", "Invalid filename",
// "Too many open files", "File access denied", "Disk full", "File too large" or "I/O error %d".
std::string ioErrorText(int err);
inline constexpr const char *ReadBeyondEndText = "Read beyond end of file";
// As ioErrorText, for a failure on path: ENOENT is "Invalid filename" when the folder that
// should hold path does not exist or is not a folder, "File not found" otherwise.
std::string ioErrorTextFor(int err, const std::string &path);

// Splits at CR, LF or CR LF; a last line without a break counts, a break at the very end
// adds no line, a zero byte ends the text.
LineList splitLines(std::string_view text);
// Every line followed by CR LF; an empty list gives an empty text.
std::string joinLines(const LineList &lines);

// A file whose write permission bits are all clear (for every user, root included).
bool isReadOnlyFile(const std::string &path);

// What opening a file that is neither a plain file nor a folder (after following links)
// gives: a FIFO, a device, a socket.
inline constexpr int NotPlainFile = EINVAL;

// One read of up to count bytes into buffer: at offset, or from the current position when
// offset is negative; a read that a signal interrupts is made again. Returns the number of
// bytes read (0 at the end of the file), or -1 with errno set.
ssize_t readSome(int fd, void *buffer, std::size_t count, off_t offset = -1);
// Up to count bytes from offset, read again until count or the end of the file: the number
// read (fewer only at the end), or -1 with errno set.
ssize_t readFully(int fd, void *buffer, std::size_t count, off_t offset);
// Writes all of bytes, a write that a signal interrupts made again. Returns 0, or the errno of
// the failure (ENOSPC for a write that writes nothing).
int writeAll(int fd, std::string_view bytes);

// Closes fd on every path out of a scope.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd(fd) {}
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    // The descriptor passes on; the one left behind holds none.
    FileDescriptor(FileDescriptor &&other) noexcept : fd(std::exchange(other.fd, -1)) {}
    FileDescriptor &operator=(FileDescriptor &&other) noexcept
    {
        if (this != &other) {
            if (fd >= 0)
                ::close(fd);
            fd = std::exchange(other.fd, -1);
        }
        return *this;
    }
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
    int fd = -1;
};

// A file opened for reading, the one way every file of the user's is opened: without
// waiting (a FIFO never stalls the open, and a read never waits for a writer), closed on
// exec, and kept only when it is a plain file once links are followed. The descriptor is
// closed when the object goes.
class PlainFile {
public:
    PlainFile() = default;
    PlainFile(const PlainFile &) = delete;
    PlainFile &operator=(const PlainFile &) = delete;
    ~PlainFile();

    // Opens path. Returns 0, or the errno of the failure: the open's own, EISDIR for a
    // folder, NotPlainFile for anything else that is not a plain file. knownPlain skips the
    // look at the file's kind (and size) where the caller already knows it from the listing.
    int open(const std::string &path, bool knownPlain = false);
    // The same for a path taken from the folder open as folder (AT_FDCWD: the current
    // directory; a whole path is taken as it is), links followed as open follows them: the
    // files of one folder opened by their names, without a walk of the folder's own path each.
    int openAt(int folder, const std::string &path, bool knownPlain = false);
    // Opens name inside the folder open as folder (a descriptor), never following a link
    // there: a link under that name is ELOOP, and nothing outside the folder is read.
    int openIn(int folder, const std::string &name);
    bool isOpen() const { return descriptor >= 0; }
    int fd() const { return descriptor; }
    // The size seen at the open; -1 when the open did not look (knownPlain).
    off_t size() const { return fileSize; }

    // Up to count bytes from offset: the number read (fewer only at the end of the file),
    // or -1 with errno set.
    ssize_t pread(void *buffer, std::size_t count, off_t offset) const;
    // The rest of the file from the current position, at most limit bytes: 0, or the errno
    // of the failure (EFBIG when the file holds more than limit bytes).
    int readAll(std::string &bytes, std::size_t limit = std::string::npos);
    // Closes now: 0, or the errno of a failing close.
    int close();

private:
    int take(int fd, bool knownPlain);

    int descriptor = -1;
    off_t fileSize = -1;
};

// Reads a whole plain file (at most limit bytes) through PlainFile. Returns 0, or the errno
// of the failure as PlainFile gives it; bytes is changed only on success.
int readWholeFile(const std::string &path, std::string &bytes, std::size_t limit = std::string::npos);

struct ReplaceOptions {
    // The data reaches the disk before the new name does, so that not even a crash can leave
    // the file empty, and the folder is synced once the new name is in place, so that a power
    // cut cannot bring the old file back: for the files that hold the user's own work. A
    // failing sync of the folder is returned although the new file is in place.
    bool sync = true;
    // With sync, whether the folder is synced after each new name: a writer that puts many
    // files into one folder clears it and syncs the folder once when they are all in place
    // (syncFolder), so that only each file's data is waited for on its way in.
    bool syncFolder = true;
    // A file whose current bytes are already the new bytes is left as it is: not rewritten,
    // not renamed, not flushed.
    bool skipIfSame = false;
    // The new file gets a name from the start, as on file systems that cannot make a file
    // without a name (where it can, the new file is nameless until it is complete).
    bool namedTemporary = false;
};

// Replaces (or creates) one file whole, from bytes given piece by piece: a new file in the
// same folder, renamed over the old one, keeping the old one's permission bits.
//
// Only a plain file is ever replaced. A symbolic link is itself replaced by the new plain
// file and its target is never touched; the new file takes the target's permission bits
// when the target is a plain file, the default bits otherwise. A folder is refused with
// EISDIR, any other kind of file (a FIFO, a device, a socket) with EACCES. An existing
// read-only file (a link: one to a read-only plain file), or a read-only folder, is refused
// with EACCES before anything is written. A short write is ENOSPC.
//
// The new file has no name until it is complete, then briefly one of a few hidden names
// ".pictavo-temp-N" before it takes the final name; where the file system cannot make a
// nameless file it has that hidden name from the start. A hidden file of that pattern left
// by a killed run is removed by the next replacement in the folder (and by
// removeTemporaryLeftovers). Each call returns 0, or the errno of the failure; a failure sticks
// (later calls return it), and the old file is then whole. Without a successful commit the
// old file stays as it was and nothing new is left behind.
//
// The file is named by a path, or by a name inside a folder open as a descriptor: then
// every step is taken below that descriptor (the folder's own path is never looked up
// again), and the descriptor must stay open until the replacement ends.
class FileReplacement {
public:
    FileReplacement() = default;
    FileReplacement(const FileReplacement &) = delete;
    FileReplacement &operator=(const FileReplacement &) = delete;
    ~FileReplacement();

    int begin(const std::string &path, ReplaceOptions options = {});
    // The same for name (without "/") inside the folder open as folder.
    int begin(int folder, const std::string &name, ReplaceOptions options = {});
    // Buffers; the bytes reach the new file in large pieces.
    int write(std::string_view bytes);
    // Writes out what is buffered and, with sync, waits for the data to reach the disk: the
    // slow part of a commit, which needs none of the hidden names when the new file is
    // nameless, so that writers in one folder can do it at once and take turns only for
    // commit. commit does it when it has not been done (with skipIfSame, while the bytes so
    // far are the old file's, it is left to commit). No write may follow it.
    int complete() { return finishWriting(true); }
    // Writes out what is buffered and, with sync, starts the data on its way to the disk
    // without waiting for it, so that a later complete() waits less (several files started
    // first, then completed, are waited for together).
    int startSync() { return finishWriting(false); }
    // Whether the new file has no name yet (it takes a hidden name only in commit).
    bool nameless() const { return fd >= 0 && tempPath.empty(); }
    // The new file's descriptor, for a writer of its own (a child process it is handed to)
    // that writes the whole file before complete(); write() is then never called.
    int descriptor() const { return fd; }
    // Puts the new file in place of the old one: the new file is closed, and a failure the
    // close reports returned, before it takes the final name.
    int commit();

private:
    int start(ReplaceOptions options);
    int finishWriting(bool wait);
    int startNewFile();
    int startNewFileWithMatched();
    int takeMatchingBytes(std::string_view &bytes);
    int writeOut(std::string_view bytes);
    int flush();
    int fail(int err);
    void abandon();

    // The file and its folder, relative to base: the current directory (AT_FDCWD) when the
    // file is named by a path, the folder's descriptor otherwise.
    int base = AT_FDCWD;
    std::string target;
    std::string folder;
    ReplaceOptions options;
    bool begun = false;
    bool done = false;
    bool completed = false;
    // The old plain file's owner and permission bits are carried over; for a link, only the
    // bits in newMode.
    bool keepOwner = false;
    bool keepMode = false;
    unsigned newMode = 0;
    unsigned oldUid = 0;
    unsigned oldGid = 0;
    // The new file, and its hidden name once it has one.
    int fd = -1;
    std::string tempPath;
    int error = 0;
    // While skipIfSame holds and every byte so far equals the old file's, nothing is written:
    // oldFd is the old file, matched the count of its bytes found equal so far, oldBytes a
    // piece of it read from oldBytesAt.
    int oldFd = -1;
    long long matched = 0;
    long long oldBytesAt = 0;
    std::string oldBytes;
    std::string buffer;
};

// Replaces (or creates) the file at path with bytes, as one FileReplacement.
int replaceFile(const std::string &path, std::string_view bytes, ReplaceOptions options = {});
// The same for name inside the folder open as folder.
int replaceFile(int folder, const std::string &name, std::string_view bytes, ReplaceOptions options = {});

// Makes the names in the folder open as folder reach the disk (after new files were renamed
// into it, or files removed). Returns 0, or the errno of the failure; a file system that
// cannot sync a folder has nothing to wait for.
int syncFolder(int folder);

// Removes what killed runs left under the hidden temporary names in the folder open as
// folder: unlocked plain files only, as a replacement does.
void removeTemporaryLeftovers(int folder);

// What a look at a file by its name gives.
enum class FileType { Plain, Folder, Link, Other };
struct FileInfo {
    FileType type = FileType::Other;
    std::uint64_t size = 0;
    std::int64_t modifiedNs = 0;   // since 1970, in nanoseconds
};

// Looks up name inside the folder open as folder (AT_FDCWD: the current directory; a whole
// path is taken as it is), following a link at its last step unless followLink is clear (a
// link is then FileType::Link). Returns 0, or the errno of the failure; info is changed
// only on success.
int fileInfoAt(int folder, const std::string &name, FileInfo &info, bool followLink = true);
// The same for path.
int fileInfo(const std::string &path, FileInfo &info, bool followLink = true);
// The same for the file open as fd.
int openFileInfo(int fd, FileInfo &info);

// Opens the folder at path for the *at calls below it (listing, reading, replacing and
// removing its files), never through a link at its last step: a link there, like anything
// else that is not a folder, is ENOTDIR (ELOOP on some systems). Returns 0, or the errno of
// the failure; folder is changed only on success.
int openFolderNoFollow(const std::string &path, FileDescriptor &folder);
// Opens the folder at path (through links) only to look files up and open them below it,
// which needs no right to read the folder's list of names. Returns 0, or the errno of the
// failure; folder is changed only on success.
int openFolderForLookups(const std::string &path, FileDescriptor &folder);
// Makes the folder at path, with the default permission bits. Returns 0, or the errno of
// the failure: EEXIST when the name is taken, by a folder or anything else.
int makeFolder(const std::string &path);
// The longest name a file in the folder open as folder (or at path) may have; 0 when the
// file system does not tell.
std::size_t longestNameIn(int folder);
std::size_t longestNameIn(const std::string &path);
// Removes name from the folder open as folder: a link goes, never what it leads to, and a
// folder is never removed (EISDIR). Returns 0, or the errno of the failure.
int removeFileIn(int folder, const std::string &name);

// Opens a file without a name for reading and writing, gone once it is closed: in folder
// where its file system can make one, else in the system's temporary folder. Returns 0, or
// the errno of the failure; file is changed only on success.
int openUnnamedFile(const std::string &folder, FileDescriptor &file);

// Reads the file open as fd in pieces of at most 64 KiB and hands each to take, which
// returns false to stop the reading: from offset (from the current position when it is
// negative) to the end of the file, or length bytes when length is given. Returns 0, or
// the errno of a failing read; a file that ends before length bytes is EIO.
int readInPieces(int fd, const std::function<bool(std::string_view)> &take, off_t offset = -1,
                 std::size_t length = std::string::npos);

// Reads a line list from name (relative to the current directory, found without regard to
// the case of A to Z). Throws Error("Cannot open file " + name).
LineList readLines(const std::string &name);

// Writes a line list to name, replacing the file whole; an existing file whose name differs
// only in the case of A to Z is the one replaced. Throws Error("Cannot create file " + name).
// The album's files are made anew by every request, so they are replaced without the wait
// for the disk; with skipIfSame a file that already holds these lines is left untouched.
void writeLines(const std::string &name, const LineList &lines, bool skipIfSame = false);

// Renames without ever replacing an existing file. Returns 0, or the errno of the failure.
int renameNoReplace(const std::string &oldPath, const std::string &newPath);
// What renameNoReplace falls back on where the file system cannot rename without replacing:
// a second link to the file under the new name (which fails when that name exists), then
// the old name removed. Where links cannot be made either, the new name is checked, then the
// file renamed.
int renameByLink(const std::string &oldPath, const std::string &newPath);

} // namespace pictavo
