// The box reader: box trees walked from bytes built here (nested boxes, 64-bit sizes, boxes
// of size 0, damaged headers), a box of any size stepped over by its header alone, and the
// whole-box read.

#include "imaging/boxes.h"

#include "platform/Error.h"
#include "support/TempFolder.h"
#include "support/bytes_read.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace pictavo {
namespace {

using Data = std::vector<std::uint8_t>;

constexpr const char *Invalid = "Box is not valid";

void putBe(Data &d, std::uint64_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        d.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

Data join(std::initializer_list<Data> parts)
{
    Data d;
    for (const Data &part : parts)
        d.insert(d.end(), part.begin(), part.end());
    return d;
}

// A box with the given size field (the true size when none is given) and, when large, the
// 64-bit size after the type.
Data box(const char *type, const Data &body, std::optional<std::uint32_t> sizeField = {})
{
    Data d;
    putBe(d, sizeField.value_or(static_cast<std::uint32_t>(8 + body.size())), 4);
    d.insert(d.end(), type, type + 4);
    return join({d, body});
}

Data largeBox(const char *type, const Data &body, std::optional<std::uint64_t> size = {})
{
    Data d = box(type, {}, 1);
    putBe(d, size.value_or(16 + body.size()), 8);
    return join({d, body});
}

Data fullBody(std::uint8_t version, std::uint32_t flags, const Data &rest)
{
    Data d{version};
    putBe(d, flags, 3);
    return join({d, rest});
}

std::string typeText(std::uint32_t type)
{
    return {static_cast<char>(type >> 24), static_cast<char>(type >> 16), static_cast<char>(type >> 8),
            static_cast<char>(type)};
}

// "type@start+size" for each box, "+end" for one reaching the end of the file, with the
// children of moov, trak and meta (a full box) in braces and a tkhd's version and flags.
std::string walk(BoxReader &reader, std::uint64_t pos, std::uint64_t end)
{
    std::string text;
    reader.forEach(pos, end, [&](const Box &b) {
        text += (text.empty() ? "" : " ") + typeText(b.type) + "@" + std::to_string(b.start) + "+" +
                (b.end == BoxReader::FileEnd ? "end" : std::to_string(b.end - b.start));
        if (b.type == fourCc("tkhd")) {
            const FullBox full = reader.fullBox(b);
            text += " v" + std::to_string(full.version) + " f" + std::to_string(full.flags);
        }
        const bool full = b.type == fourCc("meta");
        if (full || b.type == fourCc("moov") || b.type == fourCc("trak"))
            text += "{" + walk(reader, b.body + (full ? FullBoxHeaderBytes : 0), b.end) + "}";
        return true;
    });
    return text;
}

std::string walkOf(const Data &file)
{
    PictureBytes source(file);
    BoxReader reader(source, Invalid);
    try {
        return walk(reader, 0, BoxReader::FileEnd);
    } catch (const Error &e) {
        return e.what();
    }
}

struct BoxCase {
    std::string name;
    Data file;
    std::string expected;
};

class BoxWalk : public testing::TestWithParam<BoxCase> {};

TEST_P(BoxWalk, ReadsTheTree)
{
    EXPECT_EQ(walkOf(GetParam().file), GetParam().expected);
}

const Data Ftyp = box("ftyp", Data(8, 'x'));
const Data Tkhd = box("tkhd", fullBody(1, 3, Data(8)));

INSTANTIATE_TEST_SUITE_P(
    Trees, BoxWalk,
    testing::Values(
        BoxCase{"Empty", {}, ""},
        BoxCase{"Nested", join({Ftyp, box("moov", join({box("mvhd", Data(4)), box("trak", Tkhd)}))}),
                "ftyp@0+16 moov@16+48{mvhd@24+12 trak@36+28{tkhd@44+20 v1 f3}}"},
        BoxCase{"FullBoxChildren", box("meta", join({fullBody(0, 0, {}), box("hdlr", Data(4)), box("pitm", {})})),
                "meta@0+32{hdlr@12+12 pitm@24+8}"},
        // A 64-bit size before the film's moov, as a large mdat has, and one on a container.
        BoxCase{"LargeSize", join({Ftyp, largeBox("mdat", Data(5)), largeBox("moov", box("trak", Tkhd))}),
                "ftyp@0+16 mdat@16+21 moov@37+44{trak@53+28{tkhd@61+20 v1 f3}}"},
        BoxCase{"SizeZeroReachesTheFileEnd", join({Ftyp, box("mdat", Data(100), 0)}), "ftyp@0+16 mdat@16+end"},
        BoxCase{"SizeZeroReachesItsParentsEnd", join({box("moov", join({box("trak", Tkhd, 0)})), Ftyp}),
                "moov@0+36{trak@8+28{tkhd@16+20 v1 f3}} ftyp@36+16"},
        BoxCase{"HeaderCutAtTheFileEnd", join({Ftyp, Data{0, 0, 0, 9, 'm'}}), Invalid},
        BoxCase{"HeaderCutAtItsParentsEnd", box("moov", join({box("free", {}), Data{0, 0, 0, 8}})), Invalid},
        BoxCase{"LargeSizeCut", join({Ftyp, box("mdat", {}, 1), Data{0, 0, 0, 0}}), Invalid},
        BoxCase{"SizeSmallerThanItsHeader", join({Ftyp, box("free", Data(8), 7)}), Invalid},
        BoxCase{"LargeSizeSmallerThanItsHeader", join({Ftyp, largeBox("free", Data(8), 12)}), Invalid},
        BoxCase{"ChildRunsPastItsParent", box("moov", box("trak", Data(8), 24)), Invalid},
        BoxCase{"ChildRunsPastAParentOfLargeSize", largeBox("moov", box("trak", Data(8), 24)), Invalid},
        BoxCase{"FullBoxWithoutVersionAndFlags", box("moov", box("tkhd", Data(3))), Invalid}),
    [](const auto &info) { return info.param.name; });

// A box found only within the range it is looked for in, the first of a type among at most
// so many, a body read within its box only, and the whole box in one read: of a known size
// up to the limit, reaching the file's end only within it.
TEST(BoxReaderReads, NextFindBodyAndWhole)
{
    const Data file = join({Ftyp, box("free", Data(4)), box("moov", Data{1, 2, 3, 4, 5})});
    PictureBytes source(file);
    BoxReader reader(source, Invalid);
    EXPECT_EQ(reader.next(16, 28), (Box{fourCc("free"), 16, 24, 28}));
    EXPECT_THROW(reader.next(16, 27), Error);
    EXPECT_FALSE(reader.next(28, 28));
    const std::optional<Box> moov = reader.find(fourCc("moov"), 0, BoxReader::FileEnd);
    ASSERT_TRUE(moov);
    EXPECT_EQ(*moov, (Box{fourCc("moov"), 28, 36, 41}));
    EXPECT_FALSE(reader.find(fourCc("moov"), 0, BoxReader::FileEnd, 2));
    EXPECT_FALSE(reader.find(fourCc("trak"), 0, BoxReader::FileEnd));

    const Bytes body = reader.body(*moov, 1, 4);
    EXPECT_EQ(Data(body.begin(), body.end()), (Data{2, 3, 4, 5}));
    EXPECT_THROW(reader.body(*moov, 1, 5), Error);
    EXPECT_THROW(reader.body(*moov, 6, 0), Error);

    EXPECT_EQ(reader.whole(*moov, 13).size(), 13u);
    EXPECT_THROW(reader.whole(*moov, 12), Error);
    const Box toTheEnd{fourCc("mdat"), 16, 24, BoxReader::FileEnd};
    EXPECT_EQ(reader.whole(toTheEnd, 26).size(), 25u);
    EXPECT_THROW(reader.whole(toTheEnd, 25), Error);
}

// A source that reads into one buffer of its own, as a file's reads do, so that what an
// earlier read gave is overwritten by the next; and counts its reads.
class OverwritingSource final : public ProbeSource {
public:
    explicit OverwritingSource(const Data &file) : file(file) {}
    Bytes read(std::uint64_t offset, std::size_t length) override
    {
        ++reads;
        const std::size_t at = std::min<std::size_t>(static_cast<std::size_t>(offset), file.size());
        buffer.assign(file.begin() + static_cast<std::ptrdiff_t>(at),
                      file.begin() + static_cast<std::ptrdiff_t>(std::min(file.size(), at + length)));
        return buffer;
    }
    const Data &file;
    Data buffer;
    int reads = 0;
};

// Once a box is read whole, the reads within it are answered from its bytes without a call
// on the source; a read elsewhere goes to the source, and those bytes are then no longer
// taken for the box's, which the source has overwritten.
TEST(BoxReaderReads, TheWholeBoxAnswersTheReadsWithinIt)
{
    const Data file = join({Ftyp, box("moov", join({box("mvhd", Data{1, 2, 3, 4}), box("trak", Tkhd)})),
                            box("free", Data{9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9})});
    OverwritingSource source(file);
    BoxReader reader(source, Invalid);
    const Box moov = reader.box(Ftyp.size(), BoxReader::FileEnd);
    reader.whole(moov, 1 << 10);
    const int afterWhole = source.reads;
    const std::string tree = walk(reader, moov.body, moov.end);
    const Box mvhd = reader.box(moov.body, moov.end);
    const Bytes mvhdBody = reader.body(mvhd, 0, 4);
    EXPECT_EQ(Data(mvhdBody.begin(), mvhdBody.end()), (Data{1, 2, 3, 4}));
    EXPECT_EQ(source.reads, afterWhole);

    const Box free = reader.box(moov.end, BoxReader::FileEnd);
    EXPECT_EQ(free.type, fourCc("free"));
    EXPECT_EQ(source.reads, afterWhole + 1);
    const Bytes again = reader.body(mvhd, 0, 4);
    EXPECT_EQ(Data(again.begin(), again.end()), (Data{1, 2, 3, 4}));
    EXPECT_EQ(walk(reader, moov.body, moov.end), tree);
}

class BoxFile : public test::TempFolder {};

// Among the top-level boxes of a file, a moov after 5 GiB of media data is found by reading
// the headers alone.
TEST_F(BoxFile, ABoxOfAnySizeIsSteppedOverByItsHeader)
{
    constexpr std::uint64_t MediaBytes = 5ull << 30;
    const Data head = join({Ftyp, largeBox("mdat", {}, MediaBytes)});
    const Data moov = box("moov", box("trak", Tkhd));
    const int fd = ::open("film", O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
    const auto moovAt = static_cast<off_t>(Ftyp.size() + MediaBytes);
    ASSERT_EQ(::pwrite(fd, moov.data(), moov.size(), moovAt), static_cast<ssize_t>(moov.size()));

    const long long before = test::bytesRead();
    PictureBytes source = PictureBytes::file(fd);
    BoxReader reader(source, Invalid);
    const std::optional<Box> found = reader.find(fourCc("moov"), 0, BoxReader::FileEnd);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->start, static_cast<std::uint64_t>(moovAt));
    EXPECT_EQ(walk(reader, found->body, found->end), "trak@" + std::to_string(moovAt + 8) + "+28{tkhd@" +
                                                         std::to_string(moovAt + 16) + "+20 v1 f3}");
    if (before >= 0) {
        EXPECT_LT(test::bytesRead() - before, 4096);
    }
    ::close(fd);
}

} // namespace
} // namespace pictavo
