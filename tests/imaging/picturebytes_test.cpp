// The picture-bytes adapter: the same bytes from a file as from memory for the probes' reads
// and the decoders', a read that the kept bytes hold made without reading the file again,
// and a file that cannot be read.

#include "imaging/picturebytes.h"

#include "platform/Error.h"
#include "support/TempFolder.h"
#include "support/bytes_read.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace pictavo {
namespace {

using Data = std::vector<std::uint8_t>;

constexpr std::size_t FileBytes = 10000;
constexpr std::size_t FirstRead = 4096;

class PictureBytesTest : public test::TempFolder {
protected:
    void SetUp() override
    {
        TempFolder::SetUp();
        for (std::size_t i = 0; i < FileBytes; ++i)
            data.push_back(static_cast<std::uint8_t>(i * 13 + i / 256));
        writeFile("picture", std::string(data.begin(), data.end()));
        fd = ::open("picture", O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
    }
    void TearDown() override
    {
        ::close(fd);
        TempFolder::TearDown();
    }

    Data data;
    int fd = -1;
};

struct Range {
    std::uint64_t offset;
    std::size_t length;
};

// Reads in the page first read, across its end, back at the start, past the end of the file,
// larger than a page, and larger than a page after a larger one, in the room that one left.
constexpr Range Reads[] = {{0, 16},     {8, 100},    {4000, 200},       {4100, 50}, {0, 16},
                           {9990, 100}, {9995, 3},   {10000, 5},        {20000, 5}, {100, 6000},
                           {2000, 3000}, {0, FileBytes + 1}, {50, 5000}};

TEST_F(PictureBytesTest, FileAndMemoryGiveTheSameBytes)
{
    PictureBytes file = PictureBytes::file(fd, FirstRead);
    PictureBytes memory = PictureBytes::memory(data);
    EXPECT_TRUE(file.isFile());
    EXPECT_FALSE(memory.isFile());
    EXPECT_EQ(memory.bytes().data(), data.data());
    for (const Range &r : Reads) {
        const Bytes fromFile = file.read(r.offset, r.length);
        const Bytes fromMemory = memory.read(r.offset, r.length);
        const std::string at = std::to_string(r.offset) + "+" + std::to_string(r.length);
        EXPECT_EQ(Data(fromFile.begin(), fromFile.end()), Data(fromMemory.begin(), fromMemory.end())) << at;
        EXPECT_EQ(fromFile.size(), r.offset >= FileBytes ? 0 : std::min(r.length, FileBytes - r.offset)) << at;

        Data intoFile(r.length), intoMemory(r.length);
        const std::int64_t n = file.read(r.offset, intoFile.data(), r.length);
        EXPECT_EQ(n, memory.read(r.offset, intoMemory.data(), r.length)) << at;
        EXPECT_EQ(n, static_cast<std::int64_t>(fromFile.size())) << at;
        EXPECT_EQ(intoFile, intoMemory) << at;
    }
}

// A header walked a few bytes at a time costs one read of the file.
TEST_F(PictureBytesTest, ReadsThatTheFirstReadHoldsReadNothingMore)
{
    const long long before = test::bytesRead();
    if (before < 0)
        GTEST_SKIP() << "the kernel does not count the bytes read";
    const long long overhead = test::bytesRead() - before;
    PictureBytes file = PictureBytes::file(fd, FirstRead);
    const long long start = test::bytesRead();
    file.read(0, 16);
    for (std::uint64_t at = 16; at + 24 <= FirstRead; at += 200)
        file.read(at, 24);
    const long long read = test::bytesRead() - start - overhead;
    // The counter's own reads vary by a few bytes; a second read of the file would add a page.
    EXPECT_GE(read, static_cast<long long>(FirstRead) - 64);
    EXPECT_LT(read, static_cast<long long>(FirstRead) + 1024);
}

TEST_F(PictureBytesTest, AnUnreadableFileIsAStreamReadError)
{
    const int folder = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    PictureBytes file = PictureBytes::file(folder, FirstRead);
    try {
        file.read(0, 16);
        ADD_FAILURE() << "a folder was read";
    } catch (const Error &e) {
        EXPECT_STREQ(e.what(), "Stream read error");
    }
    std::uint8_t buffer[16];
    errno = 0;
    EXPECT_EQ(file.read(0, buffer, sizeof buffer), -1);
    EXPECT_EQ(errno, EISDIR);
    ::close(folder);
}

} // namespace
} // namespace pictavo
