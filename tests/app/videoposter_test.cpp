// The editor's poster of a video: one upright frame made by ffmpeg off the window's thread,
// a stop that kills the program, and nothing without ffmpeg. Clips are made by ffmpeg in a
// temporary folder; the tests that need it are skipped without it.

#include "app/preview.h"
#include "picture_folder.h"
#include "support/video_fixture.h"

#include <QTest>

#include <signal.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace {

// PATH as given while the object lives.
class PathSetting {
public:
    explicit PathSetting(const std::string &path) : old(std::getenv("PATH") ? std::getenv("PATH") : "")
    {
        ::setenv("PATH", path.c_str(), 1);
    }
    ~PathSetting() { ::setenv("PATH", old.c_str(), 1); }

private:
    std::string old;
};

// A 1-second clip whose left half is red, turned by rotate degrees; false without ffmpeg.
bool makeHalfRedClip(const std::string &path, int rotate)
{
    pictavo::test::Clip clip;
    clip.width = 160;
    clip.height = 120;
    clip.video.insert(clip.video.begin(), {"-vf", "drawbox=x=0:y=0:w=iw/2:h=ih:color=red:t=fill"});
    clip.rotate = rotate;
    return pictavo::test::makeClip(path, clip);
}

bool isRed(QRgb pixel)
{
    return qRed(pixel) > 200 && qGreen(pixel) < 60 && qBlue(pixel) < 60;
}

// The poster of the clip in the current folder, made as the editor makes it.
std::optional<pictavo::VideoPoster> posterOf(const std::string &name)
{
    pictavo::PosterMaker maker;
    std::atomic<bool> done = false;
    std::optional<pictavo::VideoPoster> poster;
    if (!maker.start(name, [&](std::optional<pictavo::VideoPoster> made) {
            poster = std::move(made);
            done = true;
        }))
        return std::nullopt;
    for (int waited = 0; !done && waited < 30000; waited += 10)
        QTest::qWait(10);
    maker.stop();
    return poster;
}

} // namespace

class VideoPosterTest : public QObject {
    Q_OBJECT

private slots:
    void posterIsUprightAtItsSize_data();
    void posterIsUprightAtItsSize();
    void withoutFfmpegThereIsNone();
    void stopKillsTheProgram();
};

void VideoPosterTest::posterIsUprightAtItsSize_data()
{
    QTest::addColumn<int>("rotate");
    QTest::addColumn<QSize>("size");
    // Where the clip's red left half is shown, as ffmpeg's own turning and the browsers show
    // it: its side's middle, and the opposite one's. The "rotate" tag of 90 turns the
    // picture a quarter anticlockwise.
    QTest::addColumn<QPoint>("red");
    QTest::addColumn<QPoint>("notRed");
    QTest::newRow("as stored") << 0 << QSize(160, 120) << QPoint(20, 60) << QPoint(140, 60);
    QTest::newRow("turned a quarter") << 90 << QSize(120, 160) << QPoint(60, 140) << QPoint(60, 20);
}

void VideoPosterTest::posterIsUprightAtItsSize()
{
    QFETCH(int, rotate);
    QFETCH(QSize, size);
    QFETCH(QPoint, red);
    QFETCH(QPoint, notRed);
    PictureFolder folder;
    if (!makeHalfRedClip(folder.path("IMG_0412.MOV"), rotate))
        QSKIP("ffmpeg is not installed");

    const std::optional<pictavo::VideoPoster> poster = posterOf("img_0412.mov");
    QVERIFY(poster);
    QCOMPARE(QSize(poster->size.width, poster->size.height), size);
    QCOMPARE(poster->image.size(), size);
    QVERIFY(isRed(poster->image.pixel(red)));
    QVERIFY(!isRed(poster->image.pixel(notRed)));
    QVERIFY(qAbs(poster->lengthMs - 1000) < 100);
}

void VideoPosterTest::withoutFfmpegThereIsNone()
{
    PictureFolder folder;
    folder.write("clip.mp4", "not looked at");
    folder.folder("empty");
    const PathSetting path(folder.path("empty"));
    QVERIFY(!posterOf("clip.mp4"));
}

// A program that waits until it is killed, noting its process id first.
void VideoPosterTest::stopKillsTheProgram()
{
    PictureFolder folder;
    folder.write("clip.mp4", "not looked at");
    folder.folder("bin");
    folder.write("bin/ffprobe", "#!/bin/sh\necho $$ > \"$0.pid\"\nexec /bin/sleep 60\n");
    std::filesystem::permissions(folder.path("bin/ffprobe"), std::filesystem::perms::owner_all);
    const PathSetting path(folder.path("bin"));

    pictavo::PosterMaker maker;
    bool called = false;
    QVERIFY(maker.start("clip.mp4", [&](std::optional<pictavo::VideoPoster>) { called = true; }));
    QTRY_VERIFY_WITH_TIMEOUT(folder.read("bin/ffprobe.pid").ends_with("\n"), 10000);
    const pid_t pid = std::stoi(folder.read("bin/ffprobe.pid"));
    QCOMPARE(::kill(pid, 0), 0);
    maker.stop();
    // Killed and reaped: no such process is left, not even a zombie.
    QCOMPARE(::kill(pid, 0), -1);
    QCOMPARE(errno, ESRCH);
    QVERIFY(!called);
}

QTEST_MAIN(VideoPosterTest)
#include "videoposter_test.moc"
