/*
 * Streams album files into a temporary folder and reads them back, to pin down what the writer
 * leaves on disk: the same bytes whatever the piece size, the old file until commit, and no extra
 * entries. The fixture looks at the folder in two ways, by sorted entry names, which show a
 * leftover, and by inode, which tells a replaced file from an untouched one. The last test makes
 * the system itself refuse the write through a process-wide file size limit, which it has to put
 * back afterwards.
 */
#include "album/Album.h"

#include "support/error_of.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

namespace pictavo {
namespace {

// Bytes that differ from place to place, so a piece written twice or left out shows.
std::string patternBytes(std::size_t size)
{
    std::string bytes;
    bytes.reserve(size);
    for (std::size_t k = 0; bytes.size() < size; ++k)
        bytes += "line " + std::to_string(k) + "\r\n";
    bytes.resize(size);
    return bytes;
}

class AlbumFileTest : public test::TempFolder {
protected:
    std::vector<std::string> entries() const
    {
        std::vector<std::string> names;
        for (const auto &entry : std::filesystem::directory_iterator(path()))
            names.push_back(entry.path().filename().string());
        // A directory iterator gives its entries in no specified order.
        std::sort(names.begin(), names.end());
        return names;
    }

    static ino_t inodeOf(const std::string &name)
    {
        struct stat st {};
        // A failed expectation does not stop the test; st is zeroed, so a missing file then gives
        // inode 0.
        EXPECT_EQ(::stat(name.c_str(), &st), 0) << name;
        return st.st_ino;
    }
};

TEST_F(AlbumFileTest, StreamedInPiecesIsTheFileWrittenWhole)
{
    const std::string bytes = patternBytes(300000);
    // Pieces smaller than, equal to and larger than the writer's own buffer, over an older
    // file that is longer, one that shares the first bytes, and none.
    for (const std::size_t piece : {std::size_t(1), std::size_t(4093), std::size_t(65536), std::size_t(65537),
                                    bytes.size()}) {
        for (const std::string &old : {std::string(), bytes.substr(0, 100000) + "x", bytes + "more"}) {
            std::filesystem::remove("TN.INC");
            if (!old.empty())
                writeFile("tn.inc", old);
            // An older file is called tn.inc while the writer is asked for TN.INC: the file is
            // found in its own spelling and keeps it, so the folder must still hold one entry.
            AlbumFile file(AlbumFolder(path()), "TN.INC");
            for (std::size_t at = 0; at < bytes.size(); at += piece) {
                file.write(std::string_view(bytes).substr(at, piece));
                file.write("");
            }
            file.commit();
            const std::string name = old.empty() ? "TN.INC" : "tn.inc";
            EXPECT_EQ(readFile(name), bytes) << "pieces of " << piece << ", old file of " << old.size();
            EXPECT_EQ(entries(), std::vector<std::string>{name});
            std::filesystem::remove(name);
        }
    }
    writeAlbumFile(AlbumFolder(path()), "Pics.INC", bytes);
    EXPECT_EQ(readFile("Pics.INC"), bytes);
}

TEST_F(AlbumFileTest, WithoutCommitTheOldFileStaysAndNothingIsLeft)
{
    writeFile("album.html", "old page");
    {
        AlbumFile file(AlbumFolder(path()), "album.html");
        file.write(patternBytes(200000));
    }
    EXPECT_EQ(readFile("album.html"), "old page");
    EXPECT_EQ(entries(), std::vector<std::string>{"album.html"});
}

TEST_F(AlbumFileTest, TheSameBytesLeaveTheFileAsItIs)
{
    const std::string bytes = patternBytes(150000);
    writeAlbumFile(AlbumFolder(path()), "DLM.INC", bytes);
    const ino_t first = inodeOf("DLM.INC");
    writeAlbumFile(AlbumFolder(path()), "DLM.INC", bytes);
    EXPECT_EQ(inodeOf("DLM.INC"), first);

    std::string changed = bytes;
    // Same length, and a difference in the last byte alone: a comparison that stopped early would
    // take the files for equal.
    changed.back() = '!';
    writeAlbumFile(AlbumFolder(path()), "DLM.INC", changed);
    EXPECT_NE(inodeOf("DLM.INC"), first);
    EXPECT_EQ(readFile("DLM.INC"), changed);
}

// A fragment of 64 KiB that counts how often the page took it.
class CountedFragment : public Fragment {
public:
    bool writeTo(ByteSink &out) override
    {
        ++taken;
        out.write(bytes);
        return true;
    }
    std::string bytes = patternBytes(65536);
    int taken = 0;
};

TEST_F(AlbumFileTest, AFailingWriteEndsThePageAtOnceAndKeepsTheOldOne)
{
    writeFile("album.html", "old page");
    CountedFragment thumbs;
    const LineList templ(1000, "<!--INC TN.INC -->");
    std::string error;
    {
        // A file size limit of 1 MiB makes the write fail part-way through a 64 MiB page.
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit saved{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        rlimit limited = saved;
        // Lowering the soft limit alone lets the process raise it again. With SIGXFSZ ignored, a
        // write past the limit returns an error instead of ending the process.
        limited.rlim_cur = 1 << 20;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
        error = test::errorOf([&] {
            AlbumFile page(AlbumFolder(path()), "album.html");
            assemblePage(templ, {&thumbs, nullptr, nullptr, nullptr}, page);
            page.commit();
        });
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
    }
    EXPECT_EQ(error, "Cannot create file album.html");
    // 16 fragments of 64 KiB fill the 1 MiB; the bound of 40 leaves room for buffering, far below
    // the 1000 markers.
    EXPECT_LT(thumbs.taken, 40);
    EXPECT_EQ(readFile("album.html"), "old page");
    EXPECT_EQ(entries(), std::vector<std::string>{"album.html"});
}

} // namespace
} // namespace pictavo
