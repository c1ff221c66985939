#pragma once

// The file layer: line lists, whole-file replacement, renaming, and the texts of errno.

#include <cerrno>
#include <cstddef>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace pictavo {

using LineList = std::vector<std::string>;

// The file layer's text for an errno value: "File not found", "Invalid filename",
// "Too many open files", "File access denied", "Disk full" or "I/O error %d".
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
    int descriptor = -1;
    off_t fileSize = -1;
};

// Reads a whole plain file (at most limit bytes) through PlainFile. Returns 0, or the errno
// of the failure as PlainFile gives it; bytes is changed only on success.
int readWholeFile(const std::string &path, std::string &bytes, std::size_t limit = std::string::npos);

// Replaces (or creates) the file at path with bytes: a new hidden file in the same folder,
// renamed over the old one, keeping the old one's permission bits. An existing read-only
// file, or a read-only folder, is refused with EACCES before anything is written. A short
// write is ENOSPC. Returns 0, or the errno of the failure; the old file is then whole.
// With sync, the data reaches the disk before the new name does, so that not even a crash
// can leave the file empty: for the files that hold the user's own work.
int replaceFile(const std::string &path, std::string_view bytes, bool sync = true);

// Reads a line list from name (relative to the current directory, found without regard to
// the case of A to Z). Throws Error("Cannot open file " + name).
LineList readLines(const std::string &name);

// Writes a line list to name, replacing the file whole; an existing file whose name differs
// only in the case of A to Z is the one replaced. Throws Error("Cannot create file " + name).
// The album's files are made anew by every request, so they are replaced without the wait
// for the disk.
void writeLines(const std::string &name, const LineList &lines);

// Renames without ever replacing an existing file. Returns 0, or the errno of the failure.
int renameNoReplace(const std::string &oldPath, const std::string &newPath);
// What renameNoReplace falls back on where the file system cannot rename without replacing:
// a second link to the file under the new name (which fails when that name exists), then
// the old name removed. Where links cannot be made either, the new name is checked, then the
// file renamed.
int renameByLink(const std::string &oldPath, const std::string &newPath);

} // namespace pictavo
