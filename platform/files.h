#pragma once

// The file layer: line lists, whole-file replacement, renaming, and the texts of errno.

#include <string>
#include <string_view>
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

// Reads a whole file. Returns 0, or the errno of the failure.
int readWholeFile(const std::string &path, std::string &bytes);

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
