// Makes the pictures of the README: a fixture folder of drawn photos with descriptions, the
// main window and the description editor on it (grabbed from the real windows), and an album
// created there for the browser to show.
//
//   pictavo-screenshots PICTURE_FOLDER OUTPUT_FOLDER
//
// PICTURE_FOLDER is made (it must not exist); the album page in it is "summer.html".

#include "app/About.h"
#include "app/Check.h"
#include "album/check.h"
#include "core/Common.h"
#include "app/Main.h"
#include "core/Messages.h"
#include "app/PicDesc.h"
#include "core/State.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTest>

#include <cstdio>
#include <string>

namespace {

// Sends the program's messages to standard error instead of into a box. Only errorBox sets failed,
// which main reads at the end, so an information message does not change the exit status.
class PrintedMessages : public pictavo::Messages {
public:
    void information(const std::string &text) override { std::fprintf(stderr, "%s\n", text.c_str()); }
    void plainMessage(const std::string &text) override { std::fprintf(stderr, "%s\n", text.c_str()); }
    void errorBox(const std::string &text) override
    {
        std::fprintf(stderr, "error: %s\n", text.c_str());
        failed = true;
    }
    bool failed = false;
};

// One photo to draw; name is also its file name. With sea set, ground is not read, so the sea
// scenes pass an empty QColor() for it.
struct Scene {
    const char *name;
    const char *description;
    int width;
    int height;
    QColor skyTop;
    QColor skyBottom;
    QColor ground;
    bool sea;
};

// A photo-like scene: sky, sun, hills or sea.
QImage drawScene(const Scene &scene)
{
    // A new QImage of this size holds undefined pixels. The sky fill below covers the whole
    // rectangle, so nothing undefined is left under the later shapes.
    QImage image(scene.width, scene.height, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = scene.width;
    const qreal h = scene.height;
    // The gradient ends at 60 % of the height, where the sea begins; below that the fill goes on
    // in skyBottom.
    QLinearGradient sky(0, 0, 0, h * 0.6);
    sky.setColorAt(0, scene.skyTop);
    sky.setColorAt(1, scene.skyBottom);
    p.fillRect(image.rect(), sky);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 220, 90));
    // Both radii are taken from the width, which keeps the sun round in upright scenes too: 640 x
    // 900 gives 44.8 for each.
    p.drawEllipse(QPointF(w * 0.72, h * 0.25), w * 0.07, w * 0.07);
    if (scene.sea) {
        p.fillRect(QRectF(0, h * 0.6, w, h * 0.4), QColor(30, 90, 160));
        p.setBrush(QColor(235, 210, 150));
        QPainterPath beach;
        beach.moveTo(0, h);
        beach.cubicTo(w * 0.3, h * 0.75, w * 0.6, h * 0.85, w, h * 0.8);
        beach.lineTo(w, h);
        beach.closeSubpath();
        p.drawPath(beach);
    } else {
        for (int layer = 0; layer < 3; ++layer) {
            QPainterPath hill;
            // The hill tops step down by layer: for a height of 640 they lie near 288, 365 and
            // 442. Later layers are painted over earlier ones, so the loop must run from far to
            // near.
            const qreal top = h * (0.45 + 0.12 * layer);
            hill.moveTo(0, h);
            hill.lineTo(0, top + h * 0.08);
            hill.cubicTo(w * 0.3, top - h * 0.1, w * 0.6, top + h * 0.12, w, top);
            hill.lineTo(w, h);
            hill.closeSubpath();
            // A factor of 100 leaves the colour as it is; the nearer layers get 130 and 160 and
            // come out darker.
            p.setBrush(scene.ground.darker(100 + 30 * layer));
            p.drawPath(hill);
        }
    }
    // Painting has to end before the image is returned, since p would otherwise still be active on
    // it when the result is handed over.
    p.end();
    return image;
}

bool save(QWidget &widget, const QString &path)
{
    const bool ok = widget.grab().save(path, "PNG");
    if (!ok)
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pictavo Creator"));
    if (argc != 3) {
        std::fprintf(stderr, "usage: pictavo-screenshots PICTURE_FOLDER OUTPUT_FOLDER\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    // Made absolute now because the current directory later changes to the picture folder, where a
    // relative output path would point elsewhere.
    const QString output = QDir(QString::fromLocal8Bit(argv[2])).absolutePath();
    if (QDir(folder).exists() || !QDir().mkpath(folder) || !QDir().mkpath(output)) {
        std::fprintf(stderr, "pictavo-screenshots: %s must be a new folder\n", argv[1]);
        return 2;
    }

    const Scene scenes[] = {
        {"Beach.jpg", "The bay on the first morning, before anyone else was up.", 960, 640,
         QColor(70, 140, 230), QColor(190, 225, 255), QColor(), true},
        {"Hills.jpg", "A walk over the hills behind the village.", 960, 640, QColor(90, 150, 220),
         QColor(220, 235, 250), QColor(90, 160, 70), false},
        {"Lighthouse.jpg", "", 640, 900, QColor(40, 60, 140), QColor(240, 160, 110), QColor(), true},
        {"Meadow.jpg", "Wild flowers everywhere.", 960, 720, QColor(110, 170, 240), QColor(230, 240, 255),
         QColor(120, 180, 60), false},
        {"Sunset.jpg", "The last evening.", 960, 600, QColor(60, 40, 120), QColor(250, 140, 80), QColor(), true},
    };
    // The photos are written before setCurrent: a relative folder would no longer resolve to the
    // same place after it.
    for (const Scene &scene : scenes)
        drawScene(scene).save(folder + "/" + scene.name, "JPEG", 85);
    QDir::setCurrent(folder);

    pictavo::State state;
    PrintedMessages messages;
    TfrmMain window(state, messages);
    // The box and the editor are children of window but live on the stack. Declared after it, they
    // are destroyed first and leave its list of children, so window does not delete them.
    TAboutBox about(&window);
    TfrmPicDesc editor(state, messages, &window);
    window.setAboutBox(&about);
    window.setPicDesc(&editor);

    // The descriptions, stored the way the editor stores them.
    pictavo::LoadDescriptions(state);
    bool changed = true;
    // Pictures are numbered from 1 by their place in scenes, so the table has to stay in the order
    // in which the program lists the files.
    for (int i = 0; i < static_cast<int>(std::size(scenes)); ++i)
        pictavo::SaveDescriptions(state, i + 1, scenes[i].description, changed);

    window.findChild<QLineEdit *>(QStringLiteral("Edit1"))->setText(QStringLiteral("Summer by the sea"));
    window.findChild<QLineEdit *>(QStringLiteral("Edit2"))->setText(QStringLiteral("summer.html"));
    window.show();
    // Runs the event loop for a moment so that the window is laid out and painted before it is
    // grabbed.
    QTest::qWait(100);
    bool ok = save(window, output + "/main-window.png");

    window.findChild<QPushButton *>(QStringLiteral("btnCreate"))->click();

    // The click has to return while the box is still open, because the next lines grab it and hide
    // it.
    window.findChild<QPushButton *>(QStringLiteral("btnAbout"))->click();
    QTest::qWait(100);
    // save stands before ok, so this picture is still attempted after an earlier one has failed.
    ok = save(about, output + "/about-box.png") && ok;
    about.hide();

    pictavo::LoadDescriptions(state);
    editor.resize(820, 560);
    editor.show();
    QTest::qWait(200);
    ok = save(editor, output + "/editor.png") && ok;
    editor.hide();

    // The check's findings, with a title typed with a tag left open.
    state.main.Page.PageTitle = "Summer by the <b>sea";
    TfrmCheck check(&window);
    check.showReport(pictavo::CheckAlbum(state));
    check.resize(760, 300);
    check.show();
    QTest::qWait(100);
    ok = save(check, output + "/check.png") && ok;
    check.hide();

    // Status 0 needs all four pictures saved and no error message on the way; 2 is kept for wrong
    // arguments or folders.
    return ok && !messages.failed ? 0 : 1;
}
