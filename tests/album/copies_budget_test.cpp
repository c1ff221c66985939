// The web copies within their memory budget: the threads a HEIC decode is given by its
// share of the budget (the default one too), two workers under a budget too tight for both
// decodes at once, and a worker's memory let go after a large picture.
//
// The threads a run starts are counted by pthread_create, replaced in this test program by
// one that counts each call and passes it on to the C library's.

#include "album/copies.h"

#include "support/TempFolder.h"
#include "support/kind_fixtures.h"
#include "support/sanitizer.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <malloc.h>
#include <pthread.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

namespace {

std::atomic<int> threadsStarted{0};

} // namespace

extern "C" int pthread_create(pthread_t *thread, const pthread_attr_t *attributes, void *(*start)(void *),
                              void *argument)
{
    using Create = int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);
    static const auto next = reinterpret_cast<Create>(::dlsym(RTLD_NEXT, "pthread_create"));
    ++threadsStarted;
    return next(thread, attributes, start, argument);
}

namespace pictavo {
namespace {

void writePicture(const std::string &name, const test::KindBytes &bytes)
{
    test::writeFile(name, {reinterpret_cast<const char *>(bytes.data()), bytes.size()});
}

class CopiesBudget : public test::TempFolder {
protected:
    // A run of the copies from nothing; threads counts the threads it started.
    WebCopiesResult runAnew(const WebCopiesRequest &request, int *threads = nullptr)
    {
        std::filesystem::remove_all(path("web"));
        const int before = threadsStarted.load();
        WebCopiesResult result = makeWebCopies(path(), pictures, request);
        if (threads)
            *threads = threadsStarted.load() - before;
        return result;
    }

    std::vector<WebPicture> pictures;
};

// One HEIC picture on a run of 8 threads (the pool runs its one job on the calling thread):
// its decode takes as large a share of the 8 as its memory is of the budget, rounded up.
// Against the default budget a 1200 x 900 photo is small: one thread.
TEST_F(CopiesBudget, LargeHeicGetsSeveralDecodeThreads)
{
    writePicture("phone.heic", test::makeHeif({.width = 1200, .height = 900, .noise = 8}));
    pictures = {{"phone.heic", PictureKind::Heic, {1200, 900}}};
    int threads = 0;
    const WebCopiesResult alone = runAnew({.threads = 8, .memoryBudget = std::int64_t{1} << 40}, &threads);
    EXPECT_EQ(threads, 1);
    const std::int64_t share = alone.peakMemory;   // the decode's and its copies' bytes
    ASSERT_GT(share, 6'000'000);

    struct Case {
        std::int64_t budget;
        int threads;
    };
    for (const Case c : {Case{share, 8}, Case{2 * share, 4}, Case{3 * share, 3}, Case{share * 8 - 1, 2},
                         Case{share * 8, 1}, Case{0, 1}}) {
        const WebCopiesResult result = runAnew({.threads = 8, .memoryBudget = c.budget}, &threads);
        EXPECT_EQ(threads, c.threads) << "a budget of " << c.budget << " for a share of " << share;
        EXPECT_EQ(result.peakMemory, share);
        EXPECT_EQ(result.plans, alone.plans);
    }
}

// Two large pictures on two workers under a budget with room for one decode: the second
// waits for the first, and the run holds one share at a time; with room for both, both.
TEST_F(CopiesBudget, SecondWorkerWaitsUnderATightBudget)
{
    for (const char *name : {"first.png", "second.png"}) {
        writePicture(name, test::makePng({.width = 1600, .height = 1200, .noise = 8}));
        pictures.push_back({name, PictureKind::Png, {1600, 1200}});
    }
    const WebCopiesResult alone = runAnew({.threads = 1});
    const std::int64_t share = alone.peakMemory;
    ASSERT_GT(share, 20'000'000);

    const WebCopiesResult tight = runAnew({.threads = 2, .memoryBudget = share + share / 2});
    EXPECT_EQ(tight.peakMemory, share);
    EXPECT_EQ(tight.picturesCopied, 2u);
    EXPECT_EQ(tight.plans, alone.plans);

    const WebCopiesResult roomy = runAnew({.threads = 2, .memoryBudget = 2 * share});
    EXPECT_LE(roomy.peakMemory, 2 * share);
    EXPECT_EQ(roomy.plans, alone.plans);
}

// The heap in use now: the arenas' blocks and the ones mapped apart.
std::int64_t heapInUse()
{
    const struct mallinfo2 info = ::mallinfo2();
    return static_cast<std::int64_t>(info.uordblks + info.hblkhd);
}

// After a large picture a worker lets its decoder, buffers and copies go: when the next
// picture starts, the heap holds no more than it did before the run, give or take the run's
// own lists; after small pictures it keeps them for the next.
TEST_F(CopiesBudget, WorkerLetsGoAfterALargePicture)
{
    if (PICTAVO_SANITIZED)
        GTEST_SKIP() << "the sanitizer's allocator holds the heap";
    writePicture("large.png", test::makePng({.width = 2000, .height = 1500, .noise = 8}));
    writePicture("small1.png", test::makePng({.width = 400, .height = 300, .noise = 8}));
    writePicture("small2.png", test::makePng({.width = 400, .height = 300, .noise = 8}));
    pictures = {{"large.png", PictureKind::Png, {2000, 1500}},
                {"small1.png", PictureKind::Png, {400, 300}},
                {"small2.png", PictureKind::Png, {400, 300}}};
    std::vector<std::int64_t> held;
    const std::int64_t before = heapInUse();
    WebCopiesRequest request{.threads = 1};
    // On one thread the jobs run on the calling thread, the most work first: progress comes
    // between them.
    request.progress = [&](std::size_t, std::size_t) { held.push_back(heapInUse() - before); };
    runAnew(request);
    ASSERT_EQ(held.size(), 3u);
    // The large picture's decode alone is 9 MB of pixels and as many of rows as stored.
    EXPECT_LT(held[0], 1'000'000) << "held after the large picture";
    EXPECT_GT(held[1], held[0]) << "the tools are kept after a small picture";
}

} // namespace
} // namespace pictavo
