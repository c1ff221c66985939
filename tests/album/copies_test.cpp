#include "album/copies.h"

#include "album/Album.h"
#include "core/VInfoF.h"
#include "imaging/decode.h"
#include "imaging/jpeg.h"
#include "imaging/jpegencode.h"
#include "imaging/kinds.h"
#include "imaging/resize.h"
#include "platform/Error.h"
#include "platform/files.h"
#include "platform/folder.h"
#include "recording_ui.h"
#include "support/TempFolder.h"
#include "support/fsync_log.h"
#include "support/icc_fixture.h"
#include "support/jpeg_fixture.h"
#include "support/photo_fixture.h"
#include "support/picture_bytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <map>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <fstream>
#include <stop_token>
#include <string>
#include <vector>

namespace pictavo {
namespace {

using test::PhotoFixture;

std::string fileBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::span<const std::uint8_t> bytesOf(const std::string &s)
{
    return {reinterpret_cast<const std::uint8_t *>(s.data()), s.size()};
}

Image decodeFile(const std::string &path, JpegInfo *info = nullptr)
{
    JpegDecoder decoder;
    Image image;
    const std::string file = fileBytes(path);
    EXPECT_EQ(decoder.decode(bytesOf(file), 8, image, info), 0) << path;
    return image;
}

double psnr(const std::vector<std::uint8_t> &a, const std::vector<std::uint8_t> &b)
{
    EXPECT_EQ(a.size(), b.size());
    double sum = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
    }
    const double mse = sum / static_cast<double>(std::max<std::size_t>(1, a.size()));
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// Segment markers from SOI up to the first scan.
std::vector<int> markersOf(const std::string &jpeg)
{
    std::vector<int> markers;
    for (std::size_t at = 2; at + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[at]) == 0xFF;) {
        const int marker = static_cast<unsigned char>(jpeg[at + 1]);
        markers.push_back(marker);
        if (marker == 0xDA)
            break;
        at += 2 + ((static_cast<unsigned char>(jpeg[at + 2]) << 8) | static_cast<unsigned char>(jpeg[at + 3]));
    }
    return markers;
}

// A 24-bit bitmap of the photo pixels.
void writeBitmap(const std::string &path, int width, int height, unsigned seed)
{
    const std::vector<std::uint8_t> rgb = test::photoPixels(width, height, seed);
    test::ByteVector file = test::bmpBytes({.width = width, .height = height});
    const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
    for (int y = height - 1; y >= 0; --y) {
        std::vector<std::uint8_t> row(stride, 0);
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                row[x * 3 + c] = rgb[(static_cast<std::size_t>(y) * width + x) * 3 + 2 - c];
        file.insert(file.end(), row.begin(), row.end());
    }
    std::ofstream(path, std::ios::binary) << test::asText(file);
}

class WebCopies : public test::TempFolder {
protected:
    void SetUp() override
    {
        TempFolder::SetUp();
        test::writePhotoJpeg("wide.jpg", {.width = 1200, .height = 900, .seed = 1});
        test::writePhotoJpeg("Side Ways.JPG", {.width = 1200, .height = 900, .seed = 2, .orientation = 6});
        test::writePhotoJpeg("small.jpg", {.width = 120, .height = 90, .seed = 3});
        writeBitmap("pic.bmp", 1000, 500, 4);
        writeFile("icon.ico", "not read");
        pictures = {{"wide.jpg", PictureKind::Jpeg, {1200, 900}},
                    {"Side Ways.JPG", PictureKind::Jpeg, {900, 1200}},
                    {"small.jpg", PictureKind::Jpeg, {120, 90}},
                    {"pic.bmp", PictureKind::Bitmap, {1000, 500}},
                    {"icon.ico", PictureKind::Icon, {32, 32}}};
    }

    WebCopiesResult run(unsigned threads = 0, PoolProgress progress = {}, std::stop_token stop = {})
    {
        return makeWebCopies(path(), pictures, {threads, std::move(progress), std::move(stop)});
    }

    std::vector<std::string> webFiles() const
    {
        std::vector<std::string> names;
        for (const auto &e : std::filesystem::directory_iterator(path("web")))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::vector<WebPicture> pictures;
};

// Each picture gets the copies of its plan, at the planned size, upright, and carrying
// nothing of the original's metadata; icons and small pictures none.
TEST_F(WebCopies, SizesOrientationAndNoMetadata)
{
    const WebCopiesResult result = run();
    EXPECT_EQ(result.end, PoolEnd::Finished);
    EXPECT_EQ(result.picturesCopied, 3u);
    ASSERT_EQ(result.plans.size(), pictures.size());
    // The bitmap's 2x copy is its own size: it gets no viewer copy.
    EXPECT_EQ(webFiles(), (std::vector<std::string>{
        "Side Ways.JPG.1x.jpg", "Side Ways.JPG.2x.jpg", "Side Ways.JPG.thumb.jpg", "Side Ways.JPG.view.jpg",
        "copies.lst", "pic.bmp.1x.jpg", "pic.bmp.2x.jpg", "pic.bmp.thumb.jpg",
        "wide.jpg.1x.jpg", "wide.jpg.2x.jpg", "wide.jpg.thumb.jpg", "wide.jpg.view.jpg"}));

    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const WebCopyPlan &plan = result.plans[i];
        EXPECT_EQ(plan, planWebCopies(pictures[i].kind, pictures[i].upright)) << pictures[i].fileName;
        for (const WebCopyKind kind : {WebCopyKind::Thumb, WebCopyKind::OneX, WebCopyKind::TwoX, WebCopyKind::Viewer}) {
            if (plan.size(kind).width == 0)
                continue;
            const std::string copy = "web/" + webCopyName(pictures[i].fileName, kind);
            JpegInfo info;
            const Image image = decodeFile(copy, &info);
            EXPECT_EQ(PictureSize(image.width, image.height), plan.size(kind)) << copy;
            EXPECT_EQ(info.orientation, 1) << copy;
            EXPECT_FALSE(info.hasGps) << copy;
            const std::vector<int> markers = markersOf(readFile(copy));
            for (const int m : markers) {
                EXPECT_FALSE(m >= 0xE1 && m <= 0xEF) << copy << ": APP" << m - 0xE0;
                EXPECT_NE(m, 0xFE) << copy << ": comment";
            }
        }
    }
    EXPECT_EQ(result.plans[1].oneX, PictureSize(300, 400));
    EXPECT_EQ(result.plans[1].viewer, PictureSize(900, 1200));

    // The sideways photo's copies show the picture turned upright, not mirrored or upside down.
    for (const auto &[name, kind] : {std::pair{"Side Ways.JPG", WebCopyKind::OneX}, std::pair{"Side Ways.JPG", WebCopyKind::Viewer},
                                     std::pair{"pic.bmp", WebCopyKind::OneX}}) {
        Image original;
        if (std::string(name).ends_with("bmp")) {
            original.rgb = test::photoPixels(1000, 500, 4);
            original.width = 1000;
            original.height = 500;
        } else {
            original = decodeFile(name);
        }
        const Image copy = decodeFile("web/" + webCopyName(name, kind));
        std::vector<std::uint8_t> reference;
        resizeRgb(original.rgb, original.width, original.height, copy.width, copy.height,
                  ResizeFilter::Lanczos3, reference);
        EXPECT_GT(psnr(copy.rgb, reference), 30.0) << name;
    }
}

// A rerun reads no picture and rewrites nothing; a changed picture alone is copied again;
// the copies of a picture that left are removed, and nothing else in the folder is touched.
TEST_F(WebCopies, IncrementalReuseAndRemoval)
{
    run();
    const auto writtenAt = [&](const std::string &name) {
        return std::filesystem::last_write_time(path("web/" + name));
    };
    const auto thumbTime = writtenAt("wide.jpg.thumb.jpg");
    const auto listTime = writtenAt("copies.lst");
    const std::string list = readFile("web/copies.lst");

    EXPECT_EQ(run().picturesCopied, 0u);
    EXPECT_EQ(writtenAt("wide.jpg.thumb.jpg"), thumbTime);
    EXPECT_EQ(writtenAt("copies.lst"), listTime);

    // A new version of a picture (another size on disk) is copied again, alone.
    test::writePhotoJpeg("wide.jpg", {.width = 1200, .height = 900, .seed = 9});
    EXPECT_EQ(run().picturesCopied, 1u);
    EXPECT_NE(readFile("web/copies.lst"), list);

    // A copy deleted by hand, or listed with other settings, is made again.
    std::filesystem::remove(path("web/pic.bmp.2x.jpg"));
    EXPECT_EQ(run().picturesCopied, 1u);
    EXPECT_TRUE(exists("web/pic.bmp.2x.jpg"));
    std::string edited = readFile("web/copies.lst");
    edited.replace(edited.find("300x400"), 7, "301x400");
    writeFile("web/copies.lst", edited);
    EXPECT_EQ(run().picturesCopied, 1u);

    // Side Ways.JPG leaves the folder; files the program did not list stay.
    writeFile("web/notes.txt", "mine");
    writeFile("web/other.jpg.1x.jpg", "not listed");
    pictures.erase(pictures.begin() + 1);
    EXPECT_EQ(run().picturesCopied, 0u);
    EXPECT_EQ(webFiles(), (std::vector<std::string>{
        "copies.lst", "notes.txt", "other.jpg.1x.jpg", "pic.bmp.1x.jpg", "pic.bmp.2x.jpg",
        "pic.bmp.thumb.jpg", "wide.jpg.1x.jpg", "wide.jpg.2x.jpg", "wide.jpg.thumb.jpg", "wide.jpg.view.jpg"}));
    EXPECT_EQ(readFile("web/copies.lst").find("Side"), std::string::npos);
}

// An album whose copies were made before there were viewer copies gets only those on its
// first rerun, as a clean run makes them, and its list becomes a clean run's; its other
// copies are neither read nor written.
TEST_F(WebCopies, AnAlbumWithoutViewerCopiesGetsOnlyThem)
{
    run();
    const std::string clean = readFile("web/copies.lst");
    std::map<std::string, std::string> viewerCopies;
    std::map<std::string, std::filesystem::file_time_type> others;
    for (const std::string &name : webFiles()) {
        if (name.find(".view.") != std::string::npos)
            viewerCopies[name] = readFile("web/" + name);
        else
            others[name] = std::filesystem::last_write_time(path("web/" + name));
    }
    ASSERT_EQ(viewerCopies.size(), 2u);
    std::string older;
    for (const std::string &line : splitLines(clean))
        if (line.find(".view.jpg\t") == std::string::npos)
            older += line + "\n";
    for (const auto &[name, bytes] : viewerCopies)
        std::filesystem::remove(path("web/" + name));
    writeFile("web/copies.lst", older);
    others.erase("copies.lst");

    EXPECT_EQ(run().picturesCopied, 2u);
    for (const auto &[name, bytes] : viewerCopies)
        EXPECT_TRUE(exists("web/" + name) && readFile("web/" + name) == bytes) << name;
    for (const auto &[name, time] : others)
        EXPECT_EQ(std::filesystem::last_write_time(path("web/" + name)), time) << name;
    EXPECT_EQ(readFile("web/copies.lst"), clean);
    EXPECT_EQ(run().picturesCopied, 0u);
}

// The copies and the list are the same bytes whatever the number of threads.
TEST_F(WebCopies, SameBytesOnOneThreadAndMany)
{
    const WebCopiesResult one = run(1);
    std::vector<std::string> bytes;
    for (const std::string &name : webFiles())
        bytes.push_back(readFile("web/" + name));
    std::filesystem::remove_all(path("web"));
    const WebCopiesResult many = run(4);
    EXPECT_EQ(many.plans, one.plans);
    std::vector<std::string> again;
    for (const std::string &name : webFiles())
        again.push_back(readFile("web/" + name));
    EXPECT_EQ(again, bytes);
}

// A copy made again alone (deleted by hand, say) is the same bytes as the one a clean run
// made with the others: each copy comes from the same decode and the same larger copies.
TEST_F(WebCopies, ACopyMadeAgainAloneIsTheCleanRunsBytes)
{
    run();
    std::vector<std::pair<std::string, std::string>> clean;
    for (const std::string &name : webFiles())
        if (isWebCopyName(name))
            clean.emplace_back(name, readFile("web/" + name));
    ASSERT_EQ(clean.size(), 11u);
    for (const auto &[name, bytes] : clean) {
        std::filesystem::remove(path("web/" + name));
        EXPECT_EQ(run().picturesCopied, 1u) << name;
        EXPECT_TRUE(readFile("web/" + name) == bytes) << name;
    }
}

// Each copy's data reaches the disk before its name; the web folder is synced once when
// the copies are in, and only then is the list written, durably: a power cut never leaves
// a list that names copies the folder lost. A rerun with nothing changed syncs nothing.
TEST_F(WebCopies, TheCopiesThenTheFolderThenTheListReachTheDisk)
{
    std::vector<test::FsyncCall> calls;
    {
        const test::FsyncLog log("web/copies.lst");
        run();
        calls = log.calls();
    }
    const std::string web = std::filesystem::canonical(path("web")).string();
    const std::size_t copies = 11;
    ASSERT_EQ(calls.size(), copies + 3);
    for (std::size_t i = 0; i < copies; ++i)
        EXPECT_FALSE(calls[i].folder) << i;
    EXPECT_TRUE(calls[copies].folder && calls[copies].path == web);
    EXPECT_EQ(calls[copies].watched, "") << "the list written before the copies' names are on the disk";
    EXPECT_FALSE(calls[copies + 1].folder);
    EXPECT_EQ(calls[copies + 1].watched, "") << "the list's data synced before it takes its name";
    EXPECT_TRUE(calls[copies + 2].folder && calls[copies + 2].path == web);
    EXPECT_EQ(calls[copies + 2].watched, readFile("web/copies.lst"));

    {
        const test::FsyncLog log;
        EXPECT_EQ(run().picturesCopied, 0u);
        EXPECT_TRUE(log.calls().empty());
    }
    // A copy made again under a list that stays the same: its data, then the folder.
    std::filesystem::remove(path("web/wide.jpg.thumb.jpg"));
    const test::FsyncLog log;
    EXPECT_EQ(run().picturesCopied, 1u);
    calls = log.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_FALSE(calls[0].folder);
    EXPECT_TRUE(calls[1].folder && calls[1].path == web);
}

// A stop after the first picture: its copies are kept and listed, the request ends
// Cancelled, and the next run makes only the others.
TEST_F(WebCopies, StopKeepsTheCopiesMade)
{
    std::stop_source stop;
    const WebCopiesResult stopped = run(1, [&](std::size_t done, std::size_t) {
        if (done == 1)
            stop.request_stop();
    }, stop.get_token());
    EXPECT_EQ(stopped.end, PoolEnd::Cancelled);
    EXPECT_EQ(stopped.picturesCopied, 1u);
    EXPECT_NE(readFile("web/copies.lst").find("wide.jpg.2x.jpg"), std::string::npos);
    EXPECT_FALSE(exists("web/Side Ways.JPG.1x.jpg"));
    EXPECT_EQ(run().picturesCopied, 2u);
}

// A picture that cannot be read ends the request with its error; the copies of the
// pictures before it are made and listed. A damaged picture, and a bitmap of a layout not
// decoded, keep their originals: no copy, and the list says why, so that a rerun does not
// read them again; once one changes, it is read again.
TEST_F(WebCopies, FailureDamageAndUndecodedBitmap)
{
    std::filesystem::remove("Side Ways.JPG");
    try {
        run(1);
        FAIL() << "no error";
    } catch (const PictureError &e) {
        EXPECT_STREQ(e.what(), "File not found");
        EXPECT_EQ(e.pictureName(), "Side Ways.JPG");
    }
    EXPECT_NE(readFile("web/copies.lst").find("wide.jpg.1x.jpg"), std::string::npos);

    writeFile("Side Ways.JPG", std::string("\xFF\xD8\xFF\xC0", 4) + "damaged");
    std::string rle = readFile("pic.bmp");
    rle[30] = 1;   // RLE8
    writeFile("pic.bmp", rle);
    const WebCopiesResult result = run();
    EXPECT_FALSE(result.plans[1].any());
    EXPECT_FALSE(result.plans[3].any());
    EXPECT_FALSE(exists("web/Side Ways.JPG.1x.jpg"));
    EXPECT_FALSE(exists("web/pic.bmp.1x.jpg"));
    const std::vector<WebCopyEntry> list = parseWebIndex(readFile("web/copies.lst"));
    ASSERT_EQ(list.size(), 6u);
    EXPECT_EQ(list[4].copy, "Side Ways.JPG.kept");
    EXPECT_EQ(list[4].settings, "original kept: damaged");
    EXPECT_EQ(list[5].copy, "pic.bmp.kept");
    EXPECT_EQ(list[5].settings, "original kept");

    const WebCopiesResult again = run();
    EXPECT_EQ(again.picturesCopied, 0u);
    EXPECT_EQ(again.plans, result.plans);

    // Another size on disk, so that the change shows whatever the clock's grain.
    writeBitmap("pic.bmp", 1000, 501, 4);
    pictures[3].upright = {1000, 501};
    const WebCopiesResult decoded = run();
    EXPECT_EQ(decoded.picturesCopied, 1u);
    EXPECT_TRUE(decoded.plans[3].any());
    EXPECT_TRUE(exists("web/pic.bmp.1x.jpg"));
    EXPECT_EQ(readFile("web/copies.lst").find("pic.bmp.kept"), std::string::npos);
}

// A JPEG picture whose data ends early is copied as libjpeg decodes it (grey where data is
// missing), as before; its copies are noted in the list so, and a rerun takes them as current.
TEST_F(WebCopies, DataThatEndsEarlyIsCopiedAndNoted)
{
    const std::string whole = readFile("wide.jpg");
    writeFile("wide.jpg", whole.substr(0, whole.size() * 3 / 5));
    ASSERT_EQ(run().end, PoolEnd::Finished);
    EXPECT_TRUE(exists("web/wide.jpg.1x.jpg"));
    const std::string list = readFile("web/copies.lst");
    std::size_t noted = 0;
    for (const WebCopyEntry &e : parseWebIndex(list)) {
        EXPECT_EQ(e.settings.ends_with(EndedEarlyNote), e.source == "wide.jpg") << e.copy;
        noted += e.source == "wide.jpg" ? 1 : 0;
    }
    EXPECT_EQ(noted, 4u);

    const auto listTime = std::filesystem::last_write_time(path("web/copies.lst"));
    EXPECT_EQ(run().picturesCopied, 0u);
    EXPECT_EQ(readFile("web/copies.lst"), list);
    EXPECT_EQ(std::filesystem::last_write_time(path("web/copies.lst")), listTime);
}

// Each copy's PSNR against the careful reference (the upright original at full size,
// reduced by Lanczos-3), beside that of the reference itself encoded at the same quality:
// the first no more than tolerance dB below the second.
void expectNearTheCarefulReference(const std::vector<WebPicture> &pictures, const WebCopiesResult &result,
                                   double tolerance)
{
    JpegEncoder encoder;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const Image original = decodeFile(pictures[i].fileName);
        for (const WebCopyKind kind : {WebCopyKind::Thumb, WebCopyKind::OneX, WebCopyKind::TwoX, WebCopyKind::Viewer}) {
            const PictureSize size = result.plans[i].size(kind);
            if (size.width == 0)
                continue;
            std::vector<std::uint8_t> reference;
            resizeRgb(original.rgb, original.width, original.height, size.width, size.height,
                      ResizeFilter::Lanczos3, reference);
            std::string encoded;
            ASSERT_EQ(encoder.encode(reference, size.width, size.height, WebCopyQuality, encoded), 0);
            JpegDecoder decoder;
            Image referenceCopy;
            ASSERT_EQ(decoder.decode(bytesOf(encoded), 8, referenceCopy), 0);
            const std::string name = "web/" + webCopyName(pictures[i].fileName, kind);
            const double fast = psnr(decodeFile(name).rgb, reference);
            const double careful = psnr(referenceCopy.rgb, reference);
            EXPECT_GE(fast, careful - tolerance) << name << ": " << fast << " dB against " << careful;
        }
    }
}

TEST_F(WebCopies, QualityWithinOneDecibelOfTheCarefulReference)
{
    test::writePhotoJpeg("big.jpg", {.width = 2048, .height = 1536, .seed = 5});
    test::writePhotoJpeg("tall.jpg", {.width = 2048, .height = 1536, .seed = 6, .orientation = 8});
    // Larger than the viewer's box, so that its viewer copy is reduced too.
    test::writePhotoJpeg("large.jpg", {.width = 3200, .height = 2400, .seed = 7});
    pictures = {{"big.jpg", PictureKind::Jpeg, {2048, 1536}}, {"tall.jpg", PictureKind::Jpeg, {1536, 2048}},
                {"large.jpg", PictureKind::Jpeg, {3200, 2400}}};
    expectNearTheCarefulReference(pictures, run(), 1.0);
}

// Where a reduced scale lies at or just above a copy's size (a small picture's thumbnail
// through 1/2, a 2x copy through 1/2, a 2x copy exactly half the picture's sides, and pictures
// whose sides do not divide by 8), the decode keeps
// a margin above the copy, and the copy its detail: within 0.3 dB of the careful reference.
TEST_F(WebCopies, DecodeScaleKeepsAMarginAboveTheCopies)
{
    test::writePhotoJpeg("small.jpg", {.width = 480, .height = 320, .seed = 7, .quality = 95});
    test::writePhotoJpeg("mid.jpg", {.width = 2400, .height = 1800, .seed = 8, .quality = 95});
    test::writePhotoJpeg("odd.jpg", {.width = 451, .height = 300, .seed = 9, .quality = 95});
    test::writePhotoJpeg("odder.jpg", {.width = 1365, .height = 1074, .seed = 10, .quality = 95});
    test::writePhotoJpeg("halves.jpg", {.width = 2560, .height = 1600, .seed = 11, .quality = 95});
    pictures = {{"small.jpg", PictureKind::Jpeg, {480, 320}}, {"mid.jpg", PictureKind::Jpeg, {2400, 1800}},
                {"odd.jpg", PictureKind::Jpeg, {451, 300}}, {"odder.jpg", PictureKind::Jpeg, {1365, 1074}},
                {"halves.jpg", PictureKind::Jpeg, {2560, 1600}}};
    expectNearTheCarefulReference(pictures, run(), 0.3);
}

// ---- the whole command with web copies ----

class WebAlbum : public test::TempFolder {
protected:
    void SetUp() override
    {
        TempFolder::SetUp();
        SetPicDirPaths(s, path());
        GetVersionInfo(s);
        s.main.Page = {"Trip", "album.html", true, true};
        test::writePhotoJpeg("a.jpg", {.width = 1000, .height = 700, .seed = 1});
        test::writePhotoJpeg("b.jpg", {.width = 1000, .height = 700, .seed = 2, .orientation = 6});
    }

    State s;
};

// The whole command in this mode: the template made now fits phones, the page shows the
// copies, the option is saved with the page settings.
TEST_F(WebAlbum, CreatesCopiesAndPage)
{
    test::RecordingUi ui(listPictures(path()));
    ASSERT_TRUE(CreateAlbum(s, ui));
    const auto templateLines = splitLines(readFile("album.SRC"));
    ASSERT_GE(templateLines.size(), 5u);
    EXPECT_EQ(templateLines[0], "<!DOCTYPE html>");
    EXPECT_EQ(templateLines[4], R"(<meta name="viewport" content="width=device-width, initial-scale=1">)");
    const std::string page = readFile("album.html");
    EXPECT_NE(page.find("<img src=\"web/a.jpg.thumb.jpg\""), std::string::npos);
    EXPECT_NE(page.find("<img src=\"web/b.jpg.1x.jpg\""), std::string::npos);
    EXPECT_NE(page.find("<p>Page created using Pictavo Creator"), std::string::npos);
    EXPECT_TRUE(exists("web/b.jpg.2x.jpg"));
    EXPECT_TRUE(readPageSettings(IniFile(path(DirIniName))).WebCopies);

    // An existing template is never changed, in this mode either.
    writeFile("album.SRC", "<!--INC Pics.INC -->\r\n");
    ASSERT_TRUE(CreateAlbum(s, ui));
    EXPECT_EQ(readFile("album.SRC"), "<!--INC Pics.INC -->\r\n");
}

// A picture name too long for its copies' names no longer stops the album: the page is
// written, that picture shown by its original and the others by their copies.
TEST_F(WebAlbum, ALongNameStillMakesThePage)
{
    const std::string longName = std::string(250, 'l') + ".jpg";
    test::writePhotoJpeg(longName, {.width = 1000, .height = 700, .seed = 3});
    test::RecordingUi ui(listPictures(path()));
    ASSERT_TRUE(CreateAlbum(s, ui));
    const std::string page = readFile("album.html");
    EXPECT_NE(page.find("src=\"web/a.jpg.thumb.jpg\""), std::string::npos);
    EXPECT_NE(page.find("src=\"" + longName + "\""), std::string::npos);
    EXPECT_EQ(page.find("web/" + longName), std::string::npos);
}

// Cancel while copying: the request ends without a message and writes no fragment or page;
// the copies made stay for the next run.
TEST_F(WebAlbum, CancelEndsTheRequestKeepingTheCopies)
{
    struct CancellingUi : test::RecordingUi {
        using RecordingUi::RecordingUi;
        bool copying(int, int) override { return false; }
    } ui(listPictures(path()));
    EXPECT_FALSE(CreateAlbum(s, ui));
    EXPECT_TRUE(ui.shown.empty());
    EXPECT_FALSE(exists(ThumbFileName));
    EXPECT_FALSE(exists("album.html"));
    EXPECT_FALSE(exists(DirIniName));
    EXPECT_TRUE(exists("web/copies.lst"));
}

// A photo with a wide-gamut profile gets copies in sRGB, without a profile; a grey one
// gets grey copies of one channel.
TEST_F(WebCopies, CopiesInSrgbAndGreyStaysGrey)
{
    test::JpegFixture wide{.width = 1200, .height = 900, .quality = 98, .colour = test::Colour::YCbCr};
    wide.rgb[0] = 40;
    wide.rgb[1] = 190;
    wide.rgb[2] = 70;
    test::writeJpeg("plain.jpg", wide);
    wide.icc = test::adobeRgbProfile();
    test::writeJpeg("adobe.jpg", wide);
    test::writeJpeg("grey.jpg", {.width = 1200, .height = 900, .colour = test::Colour::Gray});
    pictures = {{"plain.jpg", PictureKind::Jpeg, {1200, 900}},
                {"adobe.jpg", PictureKind::Jpeg, {1200, 900}},
                {"grey.jpg", PictureKind::Jpeg, {1200, 900}}};
    run();

    const Image stored = decodeFile("plain.jpg");
    const std::uint8_t *m = &stored.rgb[(450 * 1200 + 600) * 3];
    const auto want = test::srgbOf(wide.icc, {m[0], m[1], m[2]});
    PictureDecoder decoder;
    for (const WebCopyKind kind : {WebCopyKind::Thumb, WebCopyKind::OneX, WebCopyKind::TwoX}) {
        const std::string adobe = fileBytes("web/" + webCopyName("adobe.jpg", kind));
        EXPECT_EQ(adobe.find("ICC_PROFILE"), std::string::npos);
        DecodedPicture copy;
        ASSERT_TRUE(decoder.decode(PictureKind::Jpeg, PictureInput::memory(bytesOf(adobe)), {}, copy).decoded());
        const std::uint8_t *c = &copy.pixels[((copy.height / 2) * copy.width + copy.width / 2) * 3];
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(c[k], want[k], 3) << webCopyName("adobe.jpg", kind) << " channel " << k;

        const std::string grey = fileBytes("web/" + webCopyName("grey.jpg", kind));
        ASSERT_TRUE(decoder.decode(PictureKind::Jpeg, PictureInput::memory(bytesOf(grey)), {}, copy).decoded());
        EXPECT_EQ(copy.layout, PixelLayout::Grey) << webCopyName("grey.jpg", kind);
        EXPECT_LT(copy.pixels.front(), copy.pixels[copy.width - 1]);   // the gradient, left to right
    }
}

// A picture too large to decode keeps its original, as the list says; one followed by a
// long tail of other bytes gets its copies, reading only the picture.
TEST_F(WebCopies, TooLargeKeepsItsOriginalAndATailIsNotRead)
{
    test::ByteVector bomb = test::makeJpeg({.width = 64, .height = 64, .colour = test::Colour::YCbCr, .progressive = true});
    for (std::size_t at = 2; at + 9 < bomb.size(); at += 2 + ((bomb[at + 2] << 8) | bomb[at + 3]))
        if (bomb[at + 1] == 0xC2) {
            bomb[at + 5] = bomb[at + 7] = 30000 >> 8;   // 30000 x 30000
            bomb[at + 6] = bomb[at + 8] = 30000 & 0xFF;
        }
    test::writeBytes("bomb.jpg", bomb);
    test::writePhotoJpeg("tail.jpg", {.width = 1200, .height = 900, .seed = 11});
    std::filesystem::resize_file("tail.jpg", std::uintmax_t{1} << 32);
    pictures = {{"bomb.jpg", PictureKind::Jpeg, {30000, 30000}}, {"tail.jpg", PictureKind::Jpeg, {1200, 900}}};
    const WebCopiesResult result = run();
    EXPECT_FALSE(result.plans[0].any());
    const std::vector<WebCopyEntry> list = parseWebIndex(readFile("web/copies.lst"));
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list[0].copy, "bomb.jpg.kept");
    EXPECT_EQ(list[0].settings, "original kept: too large");
    EXPECT_FALSE(exists("web/bomb.jpg.thumb.jpg"));
    EXPECT_TRUE(result.plans[1].any());
    EXPECT_TRUE(exists("web/tail.jpg.2x.jpg"));
}

// A web folder that is a link (to a folder outside, or to the picture folder itself) or
// not a folder ends the request with an error naming it, before anything is read, written
// or removed, there or where it leads.
TEST_F(WebCopies, AWebThatIsALinkOrNoFolderIsRefused)
{
    std::filesystem::create_directory("outside");
    writeFile("outside/copies.lst", "pictavo web copies 1\ngone.jpg.1x.jpg\tgone.jpg\t1\t1\tx\n");
    writeFile("outside/gone.jpg.1x.jpg", "another album's copy");
    writeFile("outside/.pictavo-temp-0", "another album's leftover");
    const auto outside = [] {
        std::vector<std::string> names;
        for (const auto &e : std::filesystem::directory_iterator("outside"))
            names.push_back(e.path().filename().string() + "=" + readFile(e.path().string()));
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::vector<std::string> before = outside();
    const std::vector<std::string> mine = {"Side Ways.JPG", "icon.ico", "outside", "pic.bmp", "small.jpg", "wide.jpg"};
    struct Case {
        std::function<void()> make;
        const char *error;
    };
    for (const Case &c : {Case{[] { std::filesystem::create_directory_symlink("outside", "web"); },
                               "Cannot use web: it is a symbolic link"},
                          Case{[] { std::filesystem::create_directory_symlink(".", "web"); },
                               "Cannot use web: it is a symbolic link"},
                          Case{[] { std::filesystem::create_symlink("wide.jpg", "web"); },
                               "Cannot use web: it is a symbolic link"},
                          Case{[] { writeFile("web", "a file"); }, "Cannot use web: it is not a folder"}}) {
        c.make();
        try {
            run();
            ADD_FAILURE() << "no error: " << c.error;
        } catch (const Error &e) {
            EXPECT_STREQ(e.what(), c.error);
        }
        EXPECT_EQ(outside(), before) << c.error;
        std::filesystem::remove("web");
        std::vector<std::string> names;
        for (const auto &e : std::filesystem::directory_iterator("."))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, mine) << c.error;
    }
}

// A picture whose copies' names would not fit in 255 bytes keeps its original, as the list
// says, and the album goes on: the other pictures get their copies, and a rerun has
// nothing to do.
TEST_F(WebCopies, ALongNameKeepsItsOriginal)
{
    const std::string fits = std::string(241, 'f') + ".jpg";   // 245 bytes, "thumb.jpg" makes 255
    const std::string tooLong = std::string(242, 'n') + ".jpg";
    test::writePhotoJpeg(fits, {.width = 1200, .height = 900, .seed = 12});
    test::writePhotoJpeg(tooLong, {.width = 1200, .height = 900, .seed = 13});
    pictures = {{tooLong, PictureKind::Jpeg, {1200, 900}}, {fits, PictureKind::Jpeg, {1200, 900}},
                {"wide.jpg", PictureKind::Jpeg, {1200, 900}}};
    const WebCopiesResult result = run();
    EXPECT_FALSE(result.plans[0].any());
    EXPECT_EQ(result.plans[0].thumbShownHeight, 56);
    EXPECT_TRUE(exists("web/" + webCopyName(fits, WebCopyKind::Thumb)));
    EXPECT_TRUE(exists("web/wide.jpg.2x.jpg"));
    const std::vector<WebCopyEntry> list = parseWebIndex(readFile("web/copies.lst"));
    ASSERT_EQ(list.size(), 9u);
    EXPECT_EQ(list[0].copy, tooLong + ".kept");
    EXPECT_EQ(list[0].settings, "original kept: name too long");

    const std::string text = readFile("web/copies.lst");
    const WebCopiesResult again = run();
    EXPECT_EQ(again.picturesCopied, 0u);
    EXPECT_EQ(again.plans, result.plans);
    EXPECT_EQ(readFile("web/copies.lst"), text);
}

// What a killed run left under the hidden temporary names goes at the start of the next
// run with copies, also when it has nothing else to do; a file a writer holds stays.
TEST_F(WebCopies, LeftoversOfAKilledRunGoFirst)
{
    run();
    writeFile("web/.pictavo-temp-3", "left by a killed run");
    writeFile("web/.pictavo-temp-5", "being written");
    const FileDescriptor held(::open("web/.pictavo-temp-5", O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(::flock(held.get(), LOCK_EX), 0);
    EXPECT_EQ(run().picturesCopied, 0u);
    EXPECT_FALSE(exists("web/.pictavo-temp-3"));
    EXPECT_TRUE(exists("web/.pictavo-temp-5"));
}

// A copy that cannot be written ends the request with the system's reason.
TEST_F(WebCopies, ACopyThatCannotBeWrittenSaysWhy)
{
    std::filesystem::create_directory("web");
    ASSERT_EQ(::chmod("web", 0555), 0);
    try {
        run(1);
        ADD_FAILURE() << "no error";
    } catch (const PictureError &e) {
        EXPECT_STREQ(e.what(), "Cannot create file web/wide.jpg.view.jpg: File access denied");
    }
    ::chmod("web", 0755);
}

// The decodes and copies of a run stay within its memory budget, whatever the threads; a
// picture that needs more than the whole budget is made alone. The copies are the same.
TEST_F(WebCopies, MemoryWithinTheBudget)
{
    for (int i = 0; i < 6; ++i) {
        const std::string name = "photo" + std::to_string(i) + ".jpg";
        test::writePhotoJpeg(name, {.width = 1200, .height = 900, .seed = 20u + i});
        pictures.push_back({name, PictureKind::Jpeg, {1200, 900}});
    }
    const WebCopiesResult alone = makeWebCopies(path(), pictures, {.threads = 1});
    const std::string copy = readFile("web/photo3.jpg.1x.jpg");
    std::filesystem::remove_all("web");
    // A 1200 x 900 photo takes 16.0 MB: its 6.49 MB of copies (its viewer copy, at its own
    // size, among them), its decode of 3.24 MB (held whole: the viewer copy is its pixels)
    // and the 6.29 MB a worker's libraries are given; one turned upright 17.9 MB. Eight
    // threads hold more than one such share at once, and never more than the budget.
    constexpr std::int64_t Budget = 28'000'000;
    const WebCopiesResult budgeted = makeWebCopies(path(), pictures, {.threads = 8, .memoryBudget = Budget});
    EXPECT_GT(budgeted.peakMemory, 18'000'000);
    EXPECT_LE(budgeted.peakMemory, Budget);
    EXPECT_GT(alone.peakMemory, 6'000'000);
    EXPECT_EQ(budgeted.plans, alone.plans);
    EXPECT_EQ(readFile("web/photo3.jpg.1x.jpg"), copy);

    std::filesystem::remove_all("web");
    const WebCopiesResult tight = makeWebCopies(path(), pictures, {.threads = 8, .memoryBudget = 1'000'000});
    EXPECT_EQ(tight.plans, alone.plans);
    EXPECT_LT(tight.peakMemory, Budget);
}

// A picture whose colour profile is broken gets its copies with its colours as stored, and
// the list says so; a rerun finds them up to date.
TEST_F(WebCopies, ABrokenProfileIsNoted)
{
    test::JpegFixture broken{.width = 1200, .height = 900, .colour = test::Colour::YCbCr};
    broken.icc.assign(300, 0x5A);
    test::writeJpeg("broken.jpg", broken);
    pictures = {{"broken.jpg", PictureKind::Jpeg, {1200, 900}}};
    run();
    const std::string text = readFile("web/copies.lst");
    const std::vector<WebCopyEntry> list = parseWebIndex(text);
    ASSERT_EQ(list.size(), 4u);
    for (const WebCopyEntry &e : list)
        EXPECT_TRUE(e.settings.ends_with(BrokenProfileNote)) << e.settings;
    EXPECT_EQ(run().picturesCopied, 0u);
    EXPECT_EQ(readFile("web/copies.lst"), text);
    const WebFolder web(path(), false);
    const std::vector<WebCopyNote> notes = {WebCopyNote{std::nullopt, true}};
    EXPECT_EQ(webCopyNotes(web, path(), pictures), notes);
}

} // namespace
} // namespace pictavo
