// The description editor's picture preview of a 6000 x 4000 camera picture: shown by the
// editor (measured, decoded at the reduced scale, fitted, drawn), decoded for the preview
// alone, and decoded at its full size for comparison.

#include "core/Common.h"
#include "app/PicDesc.h"
#include "core/Messages.h"
#include "core/State.h"
#include "platform/folder.h"
#include "support/jpeg_fixture.h"
#include "app/preview.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace {

// The fixture maker's picture (a smooth gradient, little scan data) and a textured colour one,
// nearer a camera's in how much scan data it holds.
constexpr const char *PictureName = "camera.jpg";
constexpr const char *TexturedName = "textured.jpg";

// The name is relative, so the file goes into the current directory, which main has set to the
// temporary folder.
void writeTextured(const char *name)
{
    QImage image(6000, 4000, QImage::Format_RGB32);
    // A fixed seed gives the same noise on every run, so the file sizes and timings of different
    // runs can be compared.
    std::minstd_rand random(7);
    for (int y = 0; y < image.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // One value from 0 to 15 is added to all three channels of a pixel. The slopes below
            // reach 249 at the far edges, so a sum can pass 255 and wrap: 249 + 15 = 264 becomes
            // 8, a sharp step that adds detail.
            const int noise = static_cast<int>(random() % 16);
            row[x] = qRgb((x / 24 + noise) & 0xff, (y / 16 + noise) & 0xff, ((x + y) / 40 + noise) & 0xff);
        }
    }
    image.save(QString::fromLatin1(name), "JPG", 90);
}

// Lets the editor window run with nobody to answer it. An error ends the whole program, because
// timings taken after a failed picture would mean nothing.
class SilentMessages : public pictavo::Messages {
public:
    void information(const std::string &) override {}
    void plainMessage(const std::string &) override {}
    void errorBox(const std::string &text) override
    {
        std::fprintf(stderr, "%s\n", text.c_str());
        std::abort();
    }
};

void previewFitted(benchmark::State &st, const char *name)
{
    for (auto _ : st) {
        pictavo::Preview preview = pictavo::loadPreview(name, pictavo::PreviewScale::Fitted);
        benchmark::DoNotOptimize(preview.image.constBits());
    }
}

void decodeFull(benchmark::State &st, const char *name)
{
    for (auto _ : st) {
        pictavo::Preview preview = pictavo::loadPreview(name, pictavo::PreviewScale::Full);
        benchmark::DoNotOptimize(preview.image.constBits());
    }
}

// The window is built once, outside the timed loop, and shows the same picture again at each
// iteration. It is declared after state and messages, which it is given, and so is destroyed
// before them.
void showPicture(benchmark::State &st, const char *name)
{
    pictavo::State state;
    state.common.PicDirPath = QDir::currentPath().toStdString();
    pictavo::BuildPicList(state, {name});
    SilentMessages messages;
    TfrmPicDesc window(state, messages);
    for (auto _ : st)
        window.ShowPicture(1);
}

} // namespace

int main(int argc, char **argv)
{
    // Has to precede the QApplication, which chooses its platform plugin when constructed. Without
    // a display the offscreen plugin still works, and a value set by the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QTemporaryDir folder;
    // The pictures are written, measured for size and loaded by bare names, so everything below
    // depends on this directory.
    QDir::setCurrent(folder.path());
    pictavo::test::JpegFixture camera;
    camera.width = 6000;
    camera.height = 4000;
    camera.orientation = 1;
    camera.quality = 90;
    pictavo::test::writeJpeg(PictureName, camera);
    writeTextured(TexturedName);

    for (const char *name : {PictureName, TexturedName})
        benchmark::AddCustomContext(std::string(name) + " bytes", std::to_string(QFileInfo(QString::fromLatin1(name)).size()));
    for (const char *name : {PictureName, TexturedName}) {
        // Compares pointers, not text. That is enough because the loop's list holds these same two
        // constants.
        const std::string kind = name == PictureName ? "/gradient" : "/textured";
        // Registered at run time because each benchmark takes a picture name. The functions run
        // only after this loop, and the pointers they keep stay valid because they point to string
        // literals.
        benchmark::RegisterBenchmark(("ShowPicture" + kind).c_str(), showPicture, name)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Preview" + kind + "/fitted").c_str(), previewFitted, name)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Preview" + kind + "/full").c_str(), decodeFull, name)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Steps out of the temporary folder before its destructor removes it, since some systems
    // refuse to delete the current directory.
    QDir::setCurrent(QDir::tempPath());
    return 0;
}
