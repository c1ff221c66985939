// The memory a decode takes, as the heap sees it, against the bytes it tells the caller's
// memory budget before it takes them: every kind's decode stays within what it told.
//
// The heap is counted by the C library's allocation functions replaced in this test
// program, each passing on to the C library's own and adding up the usable size of the
// blocks held: what the decode's libraries take (libpng, libwebp, libheif and its codecs,
// libjpeg, the colour library) is counted, not only what this system's code asks for.
// Builds with a sanitizer, whose allocator replaces the same functions, skip the test.

#include "imaging/decode.h"
#include "imaging/kinddecoders.h"

#include "support/jpeg_fixture.h"
#include "support/kind_fixtures.h"
#include "support/photo_fixture.h"
#include "support/sanitizer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

namespace {

// The bytes held in blocks of the heap now, and the most since the last reset.
std::atomic<std::int64_t> heapHeld{0};
std::atomic<std::int64_t> heapMost{0};

} // namespace

#if !PICTAVO_SANITIZED
namespace {

void added(void *block)
{
    if (!block)
        return;
    const std::int64_t now = heapHeld += static_cast<std::int64_t>(malloc_usable_size(block));
    for (std::int64_t most = heapMost.load(); now > most && !heapMost.compare_exchange_weak(most, now);)
        ;
}

void removed(void *block)
{
    if (block)
        heapHeld -= static_cast<std::int64_t>(malloc_usable_size(block));
}

} // namespace

extern "C" {
void *__libc_malloc(std::size_t);
void *__libc_calloc(std::size_t, std::size_t);
void *__libc_realloc(void *, std::size_t);
void *__libc_memalign(std::size_t, std::size_t);
void *__libc_valloc(std::size_t);
void *__libc_pvalloc(std::size_t);
void __libc_free(void *);

void *malloc(std::size_t size)
{
    void *block = __libc_malloc(size);
    added(block);
    return block;
}

void *calloc(std::size_t count, std::size_t size)
{
    void *block = __libc_calloc(count, size);
    added(block);
    return block;
}

void *realloc(void *old, std::size_t size)
{
    const std::int64_t oldSize = old ? static_cast<std::int64_t>(malloc_usable_size(old)) : 0;
    void *block = __libc_realloc(old, size);
    if (!block && size != 0)
        return nullptr;   // the old block stays, counted
    heapHeld -= oldSize;
    added(block);
    return block;
}

void *reallocarray(void *old, std::size_t count, std::size_t size)
{
    std::size_t bytes = 0;
    if (__builtin_mul_overflow(count, size, &bytes)) {
        errno = ENOMEM;
        return nullptr;
    }
    return realloc(old, bytes);
}

void free(void *block)
{
    removed(block);
    __libc_free(block);
}

void *memalign(std::size_t alignment, std::size_t size)
{
    void *block = __libc_memalign(alignment, size);
    added(block);
    return block;
}

void *aligned_alloc(std::size_t alignment, std::size_t size)
{
    return memalign(alignment, size);
}

int posix_memalign(void **out, std::size_t alignment, std::size_t size)
{
    if (alignment < sizeof(void *) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void *block = memalign(alignment, size);
    if (!block)
        return ENOMEM;
    *out = block;
    return 0;
}

void *valloc(std::size_t size)
{
    void *block = __libc_valloc(size);
    added(block);
    return block;
}

void *pvalloc(std::size_t size)
{
    void *block = __libc_pvalloc(size);
    added(block);
    return block;
}
}
#endif

namespace pictavo {
namespace {

struct HeapCase {
    std::string name;
    PictureKind kind;
    std::function<std::vector<std::uint8_t>()> make;
    PictureSize atLeast = {};
};

void PrintTo(const HeapCase &c, std::ostream *os)
{
    *os << c.name;
}

class DecodeHeapTest : public testing::TestWithParam<HeapCase> {
public:
    static void SetUpTestSuite() { prepareHeifDecoding(); }
};

// What one decode from an open file takes at its most above what the heap held before,
// the pixels it gives included; told is what it told before taking it.
std::int64_t heapOfDecode(const HeapCase &c, int fd, std::int64_t &told)
{
    PictureDecoder decoder;
    DecodeRequest request{.atLeast = c.atLeast};
    request.beforeDecoding = [&](std::int64_t bytes) { told = bytes; };
    const std::int64_t before = heapHeld.load();
    heapMost = before;
    std::int64_t most = 0;
    {
        DecodedPicture out;
        EXPECT_TRUE(decoder.decode(c.kind, PictureInput::file(fd), request, out).decoded()) << c.name;
        most = heapMost.load();
    }
    return most - before;
}

// What a decode's libraries hold besides the buffers it tells (their structures, tables and
// a few rows), which the copies count in each worker's overhead.
constexpr std::int64_t LibraryStateBytes = 256 << 10;

TEST_P(DecodeHeapTest, WithinWhatItTold)
{
    if (PICTAVO_SANITIZED)
        GTEST_SKIP() << "the sanitizer's allocator holds the heap";
    const HeapCase &c = GetParam();
    const std::vector<std::uint8_t> bytes = c.make();
    const std::string path = testing::TempDir() + "heap-" + c.name;
    test::writeBytes(path, bytes);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The first decode of a kind loads its library and makes its lasting state.
    std::int64_t told = 0;
    heapOfDecode(c, fd, told);
    told = 0;
    const std::int64_t taken = heapOfDecode(c, fd, told);
    ::close(fd);
    ::unlink(path.c_str());
    ASSERT_GT(told, 0);
    EXPECT_LE(taken, told + LibraryStateBytes) << "the heap took " << taken << " bytes, the decode told " << told << " (a file of " << bytes.size() << " bytes)";
    // And it is a measure of the decode, not of nothing: at least its pixels.
    EXPECT_GE(taken, told / 4) << "the heap took " << taken << " bytes, the decode told " << told << " (a file of " << bytes.size() << " bytes)";
}

constexpr int Width = 1200;
constexpr int Height = 900;

// AVIF is not among them: dav1d allocates a pool of frames larger than it fills, and an AV1
// decode tells the memory it was measured to keep resident.
INSTANTIATE_TEST_SUITE_P(
    Kinds, DecodeHeapTest,
    testing::Values(
        HeapCase{"Png", PictureKind::Png, [] { return test::makePng({.width = Width, .height = Height, .noise = 8}); }},
        HeapCase{"PngAlphaTurned", PictureKind::Png,
                 [] {
                     return test::makePng(
                         {.width = Width, .height = Height, .orientation = 6, .alpha = true, .noise = 8});
                 }},
        HeapCase{"Gif", PictureKind::Gif, [] { return test::makeGif({.width = Width, .height = Height}); }},
        HeapCase{"GifAlpha", PictureKind::Gif,
                 [] { return test::makeGif({.width = Width, .height = Height, .alpha = true}); }},
        HeapCase{"WebpLossy", PictureKind::WebP,
                 [] { return test::makeWebp({.width = Width, .height = Height, .noise = 60}); }},
        HeapCase{"WebpLossyAlpha", PictureKind::WebP,
                 [] { return test::makeWebp({.width = Width, .height = Height, .alpha = true, .noise = 60}); }},
        HeapCase{"WebpLosslessTurned", PictureKind::WebP,
                 [] {
                     return test::makeWebp(
                         {.width = Width, .height = Height, .orientation = 8, .alpha = true, .noise = 20}, true);
                 }},
        HeapCase{"WebpAnimation", PictureKind::WebP,
                 [] {
                     return test::makeWebp({.width = Width, .height = Height, .alpha = true, .noise = 20, .frames = 2},
                                           true);
                 }},
        HeapCase{"Heic", PictureKind::Heic,
                 [] { return test::makeHeif({.width = Width, .height = Height, .noise = 8}); }},
        HeapCase{"HeicAtAHalf", PictureKind::Heic,
                 [] { return test::makeHeif({.width = Width, .height = Height, .noise = 8}); },
                 {Width / 2, Height / 2}},
        HeapCase{"HeicAlpha", PictureKind::Heic,
                 [] { return test::makeHeif({.width = Width, .height = Height, .alpha = true, .noise = 8}); }},
        HeapCase{"JpegTurned", PictureKind::Jpeg,
                 [] { return test::makePhotoJpeg({.width = Width, .height = Height, .orientation = 6}); }},
        HeapCase{"JpegProgressive", PictureKind::Jpeg,
                 [] {
                     return test::makeJpeg({.width = Width, .height = Height, .quality = 90,
                                            .colour = test::Colour::YCbCr, .progressive = true});
                 }}),
    [](const auto &info) { return info.param.name; });

} // namespace
} // namespace pictavo
