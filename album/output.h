#pragma once

// Where the album's files go: the picture folder the request writes into, and the writer
// that streams one generated file into it.

#include "platform/files.h"

#include <string>
#include <string_view>

namespace pictavo {

class ListedSideFiles;

// Takes a generated file's bytes as they are made.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual void write(std::string_view bytes) = 0;
};

// Collects the bytes in memory.
class StringSink : public ByteSink {
public:
    void write(std::string_view bytes) override { text.append(bytes); }
    std::string text;
};

// The picture folder of one album request: every file the generator reads or writes is
// named relative to it.
class AlbumFolder {
public:
    // listed, when given, is the request's reading of the folder: the names it saw are
    // found from it.
    explicit AlbumFolder(std::string path, const ListedSideFiles *listed = nullptr);

    const std::string &path() const { return folder; }
    // The path of the file that name (a bare name in the folder) stands for: an existing file
    // whose name differs only in the case of A to Z when there is one, else name itself.
    std::string pathOf(const std::string &name) const;
    // The path of the existing file that name stands for, or empty when there is none (a
    // folder of that name does not count; a FIFO or a device does, and then cannot be read).
    std::string existingFile(const std::string &name) const;

private:
    std::string folder;
    const ListedSideFiles *listed;
};

// One generated file of the album, replaced whole: its bytes are streamed into the new file
// with write() as they are made, never held whole in memory, and commit() puts the new file
// in place of the old one (an old file that already holds these bytes is left untouched).
// Until then, and when the writer is dropped without commit(), the old file stays as it was.
// Each step throws Error("Cannot create file " + name) on failure: the construction when the
// file cannot be made in the folder at all, write() as soon as the bytes cannot be written.
class AlbumFile : public ByteSink {
public:
    AlbumFile(const AlbumFolder &folder, std::string name);
    AlbumFile(const AlbumFile &) = delete;
    AlbumFile &operator=(const AlbumFile &) = delete;

    void write(std::string_view bytes) override;
    void commit();

private:
    [[noreturn]] void fail() const;

    std::string name;
    FileReplacement replacement;
};

// Writes bytes as the file name of folder, replacing it whole.
void writeAlbumFile(const AlbumFolder &folder, const std::string &name, std::string_view bytes);

} // namespace pictavo
