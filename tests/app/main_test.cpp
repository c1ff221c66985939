// The main window and the about box, driven through their controls.

#include "app/About.h"
#include "app/Main.h"
#include "app/guard.h"
#include "core/Messages.h"
#include "app/PicDesc.h"
#include "core/State.h"
#include "support/jpeg_fixture.h"
#include "support/photo_fixture.h"
#include "support/version.h"
#include "support/video_fixture.h"
#include "controls.h"
#include "picture_folder.h"
#include "recording_messages.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QApplication>
#include <QDir>
#include <QFocusEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

// Compares the entry's stored bytes with the UTF-8 form of path, so the spelling must match
// exactly; a trailing slash or an unresolved link finds nothing. The text the list displays plays
// no part.
QListWidgetItem *folderEntry(QListWidget *list, const QString &path)
{
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->data(Qt::UserRole).toByteArray() == path.toUtf8())
            return list->item(i);
    return nullptr;
}

// Opens the DLB1 entry of path by a double click, as the user does; false when DLB1 shows
// no entry for path.
bool openFolder(TfrmMain &window, const QString &path)
{
    QListWidget *list = control<QListWidget>(window, "DLB1");
    QListWidgetItem *entry = folderEntry(list, path);
    if (!entry)
        return false;
    // visualItemRect gives viewport coordinates, so an entry scrolled out of view would put the
    // click point outside the viewport and the events would miss it.
    list->scrollToItem(entry);
    const QPoint at = list->visualItemRect(entry).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    // True means that the entry was found and clicked, not that the window went there;
    // folderThatCannotBeEntered relies on this difference.
    return true;
}

// The folder that Pictavo.INI names.
QString programIniFolder(const PictureFolder &start)
{
    // MultilineOption lets ^ and $ match at each line, and the lazy group with \r? keeps a
    // carriage return out of the result: "PicDirPath=/x\r\n" gives "/x". Case is ignored because
    // one start-up row spells the key picdirpath. Without such a line the result is an empty
    // string.
    const QRegularExpression line(QStringLiteral("^PicDirPath=(.*?)\r?$"),
                                  QRegularExpression::MultilineOption | QRegularExpression::CaseInsensitiveOption);
    return line.match(QString::fromStdString(start.read("Pictavo.INI"))).captured(1);
}

// The names come in the order of the rows, so comparing the result with a list checks the sorting
// as well as the contents.
QStringList listed(TfrmMain &window)
{
    QStringList names;
    QListWidget *list = control<QListWidget>(window, "FLB1");
    for (int i = 0; i < list->count(); ++i)
        names << list->item(i)->text();
    return names;
}

// What the window shows for its folder: count, button states and the three fields.
struct Shown {
    // Kept as the label's text, so tests compare it with "2" rather than with a number.
    QString count;
    bool create;
    bool editDesc;
    QString title;
    QString index;
    bool headings;
};

Shown shown(TfrmMain &window)
{
    // The values must stand in the order of Shown's fields. The neighbouring bools and strings
    // share their types, so a swapped pair would still compile.
    return {control<QLabel>(window, "Label3")->text(),
            control<QPushButton>(window, "btnCreate")->isEnabled(),
            control<QPushButton>(window, "btnEditDesc")->isEnabled(),
            control<QLineEdit>(window, "Edit1")->text(),
            control<QLineEdit>(window, "Edit2")->text(),
            control<QCheckBox>(window, "cb1")->isChecked()};
}

// A macro and not a function, because QCOMPARE returns from the function it stands in: here a
// mismatch ends the test itself and is reported at the test's own line. wantEnabled is checked
// against both buttons, which are expected to be enabled or disabled together.
#define COMPARE_SHOWN(window, wantCount, wantEnabled, wantTitle, wantIndex, wantHeadings)              \
    do {                                                                                                \
        const Shown now = shown(window);                                                                \
        QCOMPARE(now.count, QString(wantCount));                                                        \
        QCOMPARE(now.create, wantEnabled);                                                              \
        QCOMPARE(now.editDesc, wantEnabled);                                                            \
        QCOMPARE(now.title, QString(wantTitle));                                                        \
        QCOMPARE(now.index, QString(wantIndex));                                                        \
        QCOMPARE(now.headings, wantHeadings);                                                           \
    } while (false)

} // namespace

class MainTest : public QObject {
    Q_OBJECT

private slots:
    void startUp_data();
    void startUp();
    void startUpError();
    void startUpWithoutFolder();
    void outerSize();
    void shrunkWindowShowsEveryControl();
    void folderChange();
    void folderThatCannotBeEntered();
    void createAlbum_data();
    void createAlbum();
    void createAlbumBrokenPicture();
    void aboutBoxTwice();
    void driveSelector();
    void editorRename();
    void webCopiesCheckBox();
    void webCopiesCancel();
    void allKindsCheckBox();
    void orderTakenCheckBox();
    void videosCheckBox();
};

// The start directory holds a.JPG, b.jpeg and notes.txt; "trip" holds one picture and its
// own page settings.
void MainTest::startUp_data()
{
    QTest::addColumn<QByteArray>("programIni"); // "" = none; "%1" stands for the start dir
    QTest::addColumn<QString>("folder");        // relative to the start dir
    QTest::addColumn<QString>("count");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("index");
    QTest::addColumn<bool>("headings");

    // With no Pictavo.INI the start directory itself is shown with default settings; the count is
    // 2 because notes.txt is not a picture.
    QTest::newRow("first run") << QByteArray() << "." << "2" << "My Pictavo" << "album.html" << true;
    // Title, index and headings all differ from the defaults, so a setting that was not read shows
    // up at once. The ampersand has to reach the title field unchanged.
    QTest::newRow("remembered folder") << QByteArray("[Main]\nPicDirPath=%1/trip\n") << "trip" << "1"
                                       << "Trip & more" << "trip.html" << false;
    // The test creates no folder named gone, so the remembered path leads nowhere and the start
    // directory is used in its place, without a message.
    QTest::newRow("deleted folder") << QByteArray("[Main]\nPicDirPath=%1/gone\n") << "." << "2"
                                    << "My Pictavo" << "album.html" << true;
    // A key without a value counts as no remembered folder and also falls back to the start
    // directory.
    QTest::newRow("empty value") << QByteArray("[main]\npicdirpath=\n") << "." << "2" << "My Pictavo"
                                 << "album.html" << true;
}

void MainTest::startUp()
{
    QFETCH(QByteArray, programIni);
    QFETCH(QString, folder);
    QFETCH(QString, count);
    QFETCH(QString, title);
    QFETCH(QString, index);
    QFETCH(bool, headings);

    PictureFolder start;
    start.jpeg("a.JPG");
    start.jpeg("b.jpeg");
    start.write("notes.txt", "not a picture");
    start.folder("trip");
    start.jpeg("trip/x.jpg");
    const QByteArray tripSettings = "[Options]\r\nWebPageTitle=Trip & more\r\nFileName=trip.html\r\nPicHeadings=0\r\n";
    start.write("trip/PictavoDir.INI", tripSettings.toStdString());
    // The path of the start directory is known only now, so the rows carry %1 in its place. In the
    // first row nothing is written and the file stays absent.
    if (!programIni.isEmpty())
        start.write("Pictavo.INI", programIni.replace("%1", start.shown().toUtf8()).toStdString());

    RecordingMessages messages;
    pictavo::State state;
    TfrmMain window(state, messages);

    // None of the rows may raise a message, not even the one whose remembered folder is gone.
    QCOMPARE(messages.shown, QStringList());
    QCOMPARE(window.windowTitle(), QString::fromStdString("Pictavo, Vers " + pictavo::test::VersionMajor + "." +
                                                          pictavo::test::VersionMinor + ", by Tolvane"));
    // For the folder "." the joined path would end in a dot; canonicalPath removes it and resolves
    // links, which gives the form that QDir::currentPath reports.
    const QString expected = QDir(start.shown(folder.toStdString())).canonicalPath();
    QCOMPARE(QDir::currentPath(), expected);
    QCOMPARE(QString::fromStdString(window.shownFolder()), expected);
    // The buttons are expected to be enabled in every row, since both the start directory and trip
    // hold at least one picture.
    COMPARE_SHOWN(window, count, true, title, index, headings);
    // Start-up writes the folder it settled on back to Pictavo.INI, so a missing, dead or empty
    // entry is replaced by the start directory.
    QCOMPARE(programIniFolder(start), expected);
    if (folder == ".") {
        QCOMPARE(listed(window), QStringList({"a.JPG", "b.jpeg"}));
        // A folder that has pictures but no settings file gets one with the defaults on being
        // shown, with CRLF line ends.
        QCOMPARE(start.read("PictavoDir.INI"),
                 std::string("[Options]\r\nWebPageTitle=My Pictavo\r\nFileName=album.html\r\nPicHeadings=1\r\n"));
    } else {
        // A settings file that already exists must stay byte for byte as it was; showing the
        // folder does not rewrite it.
        QCOMPARE(start.read("trip/PictavoDir.INI"), tripSettings.toStdString());
    }
}

// A read-only Pictavo.INI fails every write of it with one cause: it is reported once, the
// remembered folder is still shown with its settings, and the window works.
void MainTest::startUpError()
{
    PictureFolder start;
    start.folder("trip");
    start.jpeg("trip/x.jpg");
    start.write("Pictavo.INI", "[Main]\r\nPicDirPath=" + start.path("trip") + "\r\n");
    // Mode 0444 denies writing even to the file's owner. Root is not bound by it, so the test
    // needs an ordinary user.
    QVERIFY(::chmod(start.shown("Pictavo.INI").toLocal8Bit().constData(), 0444) == 0);

    RecordingMessages messages;
    pictavo::State state;
    TfrmMain window(state, messages);

    // The whole list is compared, so a second report of the same failure would fail here too.
    QCOMPARE(messages.shown, QStringList({"error: Unable to write to " + start.shown() + "/Pictavo.INI"}));
    COMPARE_SHOWN(window, "1", true, "My Pictavo", "album.html", true);
    // The failed write of the program's file does not keep the folder's own settings file from
    // being written in trip.
    QVERIFY(QByteArray::fromStdString(start.read("trip/PictavoDir.INI")).contains("WebPageTitle=My Pictavo"));

    // Emptied so that the next comparison sees only what Create Album reports, without the
    // start-up error.
    messages.shown.clear();
    QTest::mouseClick(control<QPushButton>(window, "btnCreate"), Qt::LeftButton);
    QCOMPARE(messages.shown, QStringList({"plain: Pictavo created!"}));
    // The page goes into the remembered folder, which shows that the window really moved there
    // despite the error.
    QVERIFY(QFile::exists(start.shown("trip/album.html")));
}

// A start directory that is gone: no folder is applied, and the buttons follow the count.
void MainTest::startUpWithoutFolder()
{
    PictureFolder start;
    // The directory is removed before the window is built, so start-up finds no folder that it
    // could list or enter.
    QVERIFY(QDir(start.shown()).removeRecursively());

    RecordingMessages messages;
    pictavo::State state;
    TfrmMain window(state, messages);

    QCOMPARE(messages.shown.size(), 1);
    QVERIFY(messages.shown.front().startsWith("error: "));
    QCOMPARE(listed(window), QStringList());
    // The label has to read "0" and not stay blank, although no folder was applied.
    QCOMPARE(control<QLabel>(window, "Label3")->text(), QString("0"));
    QVERIFY(!control<QPushButton>(window, "btnCreate")->isEnabled());
    QVERIFY(!control<QPushButton>(window, "btnEditDesc")->isEnabled());
}

// The frame, title bar included, takes the window's outer size; the controls keep their
// places in the client area.
void MainTest::outerSize()
{
    PictureFolder start;
    RecordingMessages messages;
    pictavo::State state;
    TfrmMain window(state, messages);
    window.show();
    // The frame belongs to the window system and its size is known only once the window is on
    // screen.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // On a platform that draws no frames both sizes are equal, and the outer size below would
    // prove nothing about the title bar.
    QVERIFY2(window.frameGeometry().size() != window.size(), "the window system reports no frame");
    // Retried for a while, because a window manager may apply the frame and the new size some
    // events after the window is exposed.
    QTRY_COMPARE(window.frameGeometry().size(), QSize(684, 398));
    QCOMPARE(window.frameGeometry().topLeft(), QPoint(75, 82));
    QCOMPARE(control<QPushButton>(window, "btnExit")->geometry(), QRect(491, 327, 61, 26));
    // geometry() counts from the button's parent, mapTo from the window. Equal results mean that
    // the client area starts at the window's own origin, with nothing above it pushing the
    // controls down.
    QCOMPARE(control<QPushButton>(window, "btnExit")->mapTo(&window, QPoint(0, 0)), QPoint(491, 327));
}

// The window cannot be made so small that a control is cut off.
void MainTest::shrunkWindowShowsEveryControl()
{
    PictureFolder start;
    RecordingMessages messages;
    pictavo::State state;
    TfrmMain window(state, messages);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QRect exitPlace = control<QPushButton>(window, "btnExit")->geometry();
    // resize() keeps to the window's minimum size. At a real width of 120 btnExit, whose left edge
    // is at 491, would lie wholly outside.
    window.resize(120, 80);
    QWidget *client = window.centralWidget();
    // Only direct children have a geometry in the client's coordinates; a deeper child's rectangle
    // counts from its own parent and could not be compared with client->rect().
    const auto controls = client->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    // With an empty list the loop below would pass without checking a single control.
    QVERIFY(!controls.isEmpty());
    for (const QWidget *c : controls)
        QVERIFY2(client->rect().contains(c->geometry()), qPrintable(c->objectName()));
    // The controls fitting into the client is not enough: the client itself could reach beyond the
    // window's edge.
    QVERIFY(window.rect().contains(client->geometry()));
    // The controls must fit because the window stays large enough, not because they were moved
    // closer together.
    QCOMPARE(control<QPushButton>(window, "btnExit")->geometry(), exitPlace);
}

void MainTest::folderChange()
{
    PictureFolder start;
    start.jpeg("a.jpg");
    // Only the title is given, so the index name and the headings box must come from the defaults:
    // "album.html" and checked.
    start.write("PictavoDir.INI", "[Options]\nWebPageTitle=Home\n");
    start.folder("empty");
    start.write("empty/readme.txt", "no pictures here");
    start.folder(".hidden");

    RecordingMessages messages;
    pictavo::State state;
    TfrmMain window(state, messages);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QListWidget *folders = control<QListWidget>(window, "DLB1");
    QVERIFY(folderEntry(folders, start.shown("empty")));
    QVERIFY(!folderEntry(folders, start.shown(".hidden")));
    QLineEdit *title = control<QLineEdit>(window, "Edit1");
    COMPARE_SHOWN(window, "1", true, "Home", "album.html", true);

    // Opening the folder already shown changes nothing: the typed title stays.
    title->setText("typed");
    QVERIFY(openFolder(window, start.shown()));
    // The double click left the shown folder as the current entry, so Return opens the same folder
    // again by the keyboard and must also change nothing.
    QTest::keyClick(folders, Qt::Key_Return);
    COMPARE_SHOWN(window, "1", true, "typed", "album.html", true);

    // A single click only selects.
    QListWidgetItem *empty = folderEntry(folders, start.shown("empty"));
    QTest::mouseClick(folders->viewport(), Qt::LeftButton, {}, folders->visualItemRect(empty).center());
    QCOMPARE(QString::fromStdString(window.shownFolder()), start.shown());

    // Another folder: the typed title is lost, that folder's settings are shown.
    QVERIFY(openFolder(window, start.shown("empty")));
    QCOMPARE(QDir::currentPath(), start.shown("empty"));
    QCOMPARE(listed(window), QStringList());
    COMPARE_SHOWN(window, "0", false, "My Pictavo", "album.html", true);
    // A folder without pictures is still remembered as the last one shown.
    QCOMPARE(programIniFolder(start), start.shown("empty"));
    // No settings file is left in a folder merely looked at when it has no pictures, unlike the
    // start folder of the first run in startUp.
    QVERIFY(!QFile::exists(start.shown("empty/PictavoDir.INI")));

    // Back up by the path entry, with the Enter key.
    title->setText("typed again");
    // Making the entry current without clicking it leaves the opening to the Enter key alone. The
    // title afterwards is "Home" from the file, so the typed text was neither kept nor saved.
    folders->setCurrentItem(folderEntry(folders, start.shown()));
    QTest::keyClick(folders, Qt::Key_Enter);
    COMPARE_SHOWN(window, "1", true, "Home", "album.html", true);
    QCOMPARE(messages.shown, QStringList());
}

// A folder removed after it was listed: the error is shown and nothing changes.
void MainTest::folderThatCannotBeEntered()
{
    PictureFolder start;
    start.jpeg("a.jpg");
    start.folder("gone");

    RecordingMessages messages;
    pictavo::State state;
    TfrmMain window(state, messages);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // A marker: applying any folder's settings, even those of the folder already shown, would
    // overwrite this text.
    control<QLineEdit>(window, "Edit1")->setText("typed");
    // Removed after the window filled DLB1, so the entry is still there to be clicked while the
    // folder behind it is not.
    QVERIFY(QDir(start.shown()).rmdir("gone"));

    QVERIFY(openFolder(window, start.shown("gone")));
    QCOMPARE(messages.shown.size(), 1);
    QVERIFY(messages.shown.front().startsWith("error: "));
    // The process's directory and the window's folder must both stay; if only one moved, later
    // file names would be resolved in the wrong place.
    QCOMPARE(QDir::currentPath(), start.shown());
    QCOMPARE(QString::fromStdString(window.shownFolder()), start.shown());
    COMPARE_SHOWN(window, "1", true, "typed", "album.html", true);
}

void MainTest::createAlbum_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("index");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QString>("indexShown");
    QTest::addColumn<QString>("page");     // the page written, "" = none
    QTest::addColumn<QString>("savedName"); // FileName in PictavoDir.INI afterwards

    // The field loses the path up to the last backslash and the extension: "C:\pages\Trip.Html"
    // becomes "Trip". The page is written under the lower-case name trip.html, while the settings
    // keep the spelling "Trip".
    QTest::newRow("created, name cut") << "Trip" << "C:\\pages\\Trip.Html" << QStringList{"plain: Pictavo created!"}
                                       << "Trip" << "trip.html" << "Trip";
    // A title of blanks counts as missing. The index field is still cut from "x.html" to "x", but
    // nothing is saved, so FileName stays at the album.html written on start-up.
    QTest::newRow("title missing") << "  " << "x.html" << QStringList{"information: The web page title is missing!"}
                                   << "x" << "" << "album.html";
    // One click reports both faults, the title first, instead of stopping at the first one.
    QTest::newRow("both missing") << "" << ""
                                  << QStringList{"information: The web page title is missing!",
                                                 "information: The index file name is missing!"}
                                  << "" << "" << "album.html";
}

void MainTest::createAlbum()
{
    QFETCH(QString, title);
    QFETCH(QString, index);
    QFETCH(QStringList, messages);
    QFETCH(QString, indexShown);
    QFETCH(QString, page);
    QFETCH(QString, savedName);

    PictureFolder start;
    start.jpeg("a.jpg");
    RecordingMessages recorded;
    pictavo::State state;
    TfrmMain window(state, recorded);
    // Start-up has already written the defaults, which is where the album.html expected after a
    // refused request comes from.
    QVERIFY(QFile::exists(start.shown("PictavoDir.INI")));

    control<QLineEdit>(window, "Edit1")->setText(title);
    control<QLineEdit>(window, "Edit2")->setText(index);
    // The file holds PicHeadings=1 so far. A 0 found later can therefore only come from a save by
    // Create Album.
    control<QCheckBox>(window, "cb1")->setChecked(false);
    QTest::mouseClick(control<QPushButton>(window, "btnCreate"), Qt::LeftButton);

    QCOMPARE(recorded.shown, messages);
    QCOMPARE(control<QLineEdit>(window, "Edit2")->text(), indexShown);
    // The .SRC and .INC files are looked for as well, so a refused request may not leave partial
    // output behind either.
    const QStringList written = QDir(start.shown()).entryList({"*.html", "*.SRC", "*.INC"}, QDir::Files);
    if (page.isEmpty()) {
        QCOMPARE(written, QStringList());
    } else {
        QVERIFY(written.contains(page));
        QVERIFY(QByteArray::fromStdString(start.read(page.toStdString())).contains(title.toUtf8()));
        QVERIFY(QByteArray::fromStdString(start.read(page.toStdString())).contains("a.jpg"));
    }
    const QByteArray settings = QByteArray::fromStdString(start.read("PictavoDir.INI"));
    QVERIFY2(settings.contains(("FileName=" + savedName + "\r\n").toUtf8()), settings.constData());
    // Settings are saved exactly when a page is made; a refused request leaves the unchecked box
    // out of the file.
    QCOMPARE(settings.contains("PicHeadings=0"), !page.isEmpty());
}

// The error box of a picture that fails keeps the measuring's text and names the picture
// beside it.
void MainTest::createAlbumBrokenPicture()
{
    PictureFolder start;
    start.jpeg("a.jpg");
    // Long enough to hold a bitmap header, so the picture fails by its content and not by its
    // length.
    start.write("Zebra.BMP", "plain text, longer than any bitmap header would be.");
    pictavo::BoxMessages boxes;
    pictavo::State state;
    TfrmMain window(state, boxes);
    // The receiver has to exist before the window that uses it, so its parent can be set only
    // afterwards.
    boxes.setParent(&window);

    QString text;
    QString informative;
    // Set before the click because the error box holds up the click until it is closed. The timer
    // fires inside the box's own event loop, reads the texts and closes it.
    QTimer::singleShot(0, &window, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        text = box->text();
        informative = box->informativeText();
        box->accept();
    });
    QTest::mouseClick(control<QPushButton>(window, "btnCreate"), Qt::LeftButton);

    QCOMPARE(text, QString("Bitmap image is not valid."));
    QCOMPARE(informative, QString("Zebra.BMP"));
    // One unreadable picture stops the whole album, although a.jpg is in order.
    QVERIFY(!start.exists("album.html"));
}

// One box for the run, shown without blocking and brought back after it was closed.
void MainTest::aboutBoxTwice()
{
    PictureFolder start;
    RecordingMessages messages;
    pictavo::State state;
    TfrmMain window(state, messages);
    // A child of the window that lives on the stack. Declared after the window, it is destroyed
    // first and leaves the parent's child list; the other way round the window would delete it
    // too.
    TAboutBox about(&window);
    window.setAboutBox(&about);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QPushButton *button = control<QPushButton>(window, "btnAbout");

    // The second click meets a box that is already open and must leave it open, not toggle it.
    for (int click = 0; click < 2; ++click) {
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(about.isVisible());
        QVERIFY(!about.isModal());
        QCOMPARE(control<QLabel>(about, "Version")->text(), QString::fromStdString("Version: " + pictavo::test::Version));
    }
    // Counts the boxes below the window: the clicks reused the one handed over and made no other.
    QCOMPARE(window.findChildren<TAboutBox *>().size(), 1);
    QTest::mouseClick(control<QPushButton>(about, "OKButton"), Qt::LeftButton);
    QVERIFY(!about.isVisible());
    // OK only hid the box; the same object must come up again.
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(about.isVisible());
    // Escape closes the box as OK does.
    QTest::keyClick(&about, Qt::Key_Escape);
    QVERIFY(!about.isVisible());
    QCOMPARE(messages.shown, QStringList());
}

// DCB1 offers the root folder and the home folder; picking one moves DLB1 there, picking the
// folder already shown does nothing.
void MainTest::driveSelector()
{
    PictureFolder start;
    pictavo::State state;
    RecordingMessages messages;
    TfrmMain window(state, messages);
    QComboBox *drives = control<QComboBox>(window, "DCB1");
    // The entries carry their paths as UTF-8 bytes, so the search needs a QByteArray too. findData
    // returns -1 when there is no match.
    const int root = drives->findData(QByteArray("/"));
    const int home = drives->findData(QDir::homePath().toUtf8());
    QVERIFY(root >= 0);
    QVERIFY(home >= 0);
    // The entry shown is the volume that holds the start directory.
    const QString volume = QString::fromUtf8(drives->currentData().toByteArray());
    // The added slash makes only whole path parts match: the volume /mnt/a does not hold /mnt/ab.
    // The root is tested apart, because "/" plus a slash would be "//", which starts no normal
    // path.
    QVERIFY2(volume == "/" || start.shown() == volume || start.shown().startsWith(volume + "/"), qPrintable(volume));

    // activated is the signal of a user's choice; setting the index from code would not send it.
    // Sending it by hand does not move the selector itself, so the index checked below is not set
    // by this line.
    emit drives->activated(home);
    QCOMPARE(QString::fromStdString(window.shownFolder()), QDir(QDir::homePath()).canonicalPath());
    QCOMPARE(drives->currentIndex(), home);
    QCOMPARE(programIniFolder(start), QDir(QDir::homePath()).canonicalPath());

    control<QLineEdit>(window, "Edit1")->setText("typed");
    emit drives->activated(home);
    // Choosing the shown folder again must not reload its settings, which would replace the typed
    // title.
    QCOMPARE(control<QLineEdit>(window, "Edit1")->text(), QString("typed"));

    emit drives->activated(root);
    QCOMPARE(QString::fromStdString(window.shownFolder()), QString("/"));
    QCOMPARE(QDir::currentPath(), QString("/"));
    QCOMPARE(messages.shown, QStringList());
}

// After the editor has given a picture a new name, FLB1 and the picture list show it; the
// page settings typed in the fields stay as they are.
void MainTest::editorRename()
{
    PictureFolder start;
    start.jpeg("a.jpg");
    start.jpeg("c.jpg");
    pictavo::State state;
    RecordingMessages messages;
    TfrmMain window(state, messages);
    TfrmPicDesc editor(state, messages, &window);
    // The window opens the editor it is given here, so this has to come before btnEditDesc is
    // clicked.
    window.setPicDesc(&editor);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    control<QLineEdit>(window, "Edit1")->setText("typed");

    bool renameTyped = false;
    // Set before the click, which returns only once the editor is closed; the steps run in the
    // editor's event loop.
    QTimer::singleShot(0, &editor, [&] {
        QLineEdit *name = control<QLineEdit>(editor, "txtFileName");
        // Only noted here and verified after the editor has closed, since a failing QVERIFY would
        // leave just the lambda and keep the editor open. It also stays false if the lambda never
        // ran.
        renameTyped = name->text() == "a.jpg";
        name->setText("d.jpg");
        // The new name is taken over when the field loses the focus. Sending the event directly
        // gives the same effect without depending on which window is really active.
        QFocusEvent leave(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(name, &leave);
        control<QPushButton>(editor, "btnExit")->click();
    });
    QTest::mouseClick(control<QPushButton>(window, "btnEditDesc"), Qt::LeftButton);

    QVERIFY(renameTyped);
    QCOMPARE(messages.shown, QStringList());
    QVERIFY(QFile::exists(start.shown("d.jpg")));
    // The renamed picture moves from the first place to the second, because d.jpg sorts after
    // c.jpg; replacing the name in its old row would give the wrong order.
    QCOMPARE(listed(window), QStringList({"c.jpg", "d.jpg"}));
    QCOMPARE(state.common.PicCount(), 2);
    // PicList counts from 0, so index 1 is the second picture. It has to agree with FLB1, as both
    // describe the same folder.
    QCOMPARE(QString::fromStdString(state.common.PicList[1].FileName), QString("d.jpg"));
    COMPARE_SHOWN(window, "2", true, "typed", "album.html", true);
}

// The option's check box sits under the headings check box, next in the tab order, and
// mirrors the folder's setting both ways: shown on start-up, saved by Create Album, whose
// copies it makes.
void MainTest::webCopiesCheckBox()
{
    PictureFolder start;
    pictavo::test::writePhotoJpeg(start.path("photo.jpg"), {.width = 1000, .height = 700});
    // Written before the window is built, so the check box has to pick the setting up during
    // start-up.
    start.write("PictavoDir.INI", "[Options]\r\nWebCopies=1\r\n");
    RecordingMessages recorded;
    pictavo::State state;
    TfrmMain window(state, recorded);
    auto *box = control<QCheckBox>(window, "cbWebCopies");
    auto *headings = control<QCheckBox>(window, "cb1");
    QVERIFY(box->isChecked());
    QCOMPARE(box->text(), QStringLiteral("Make &web-sized copies"));
    QCOMPARE(headings->nextInFocusChain(), static_cast<QWidget *>(box));
    QVERIFY(box->geometry().top() >= headings->geometry().bottom());

    QTest::mouseClick(control<QPushButton>(window, "btnCreate"), Qt::LeftButton);
    // A copy's name is the picture's full name, extension included, followed by .1x.jpg.
    QVERIFY(start.exists("web/photo.jpg.1x.jpg"));
    box->setChecked(false);
    QTest::mouseClick(control<QPushButton>(window, "btnCreate"), Qt::LeftButton);
    QVERIFY(start.read("PictavoDir.INI").find("WebCopies=0\r\n") != std::string::npos);
    // The second run rewrites the page without links to the copies; whether the old copies stay in
    // web/ is not checked here.
    QVERIFY(start.read("album.html").find("web/photo.jpg") == std::string::npos);
}

namespace {

// Inode and time together tell whether a file was touched: replacing it by a renamed new file
// changes the inode, writing into it changes the time.
struct FileStamp {
    ino_t inode;
    // In nanoseconds, since two runs can easily fall within the same second.
    std::int64_t mtimeNs;
    bool operator==(const FileStamp &) const = default;
};

// The copies in web/ with their inode and modification time, hidden files included.
std::map<std::string, FileStamp> webFolderFiles(const PictureFolder &folder)
{
    std::map<std::string, FileStamp> files;
    const QDir web(folder.shown("web"));
    // Hidden files are included because a half-made replacement has a name starting with a dot,
    // which webCopiesCancel looks for.
    for (const QString &name : web.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        struct stat st {};
        // A file that cannot be examined is left out of the map, and a missing web folder gives an
        // empty one.
        if (::stat(QFile::encodeName(web.filePath(name)).constData(), &st) == 0)
            files[name.toStdString()] = {st.st_ino, st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec};
    }
    return files;
}

} // namespace

// The Cancel button of the copies' progress box ends the request as soon as the copies
// begun are done: no message, no page, every copy made whole and listed, and the next
// Create Album keeps those copies and makes the rest.
void MainTest::webCopiesCancel()
{
    PictureFolder start;
    // Enough pictures that work is still left when Cancel is clicked; each gets its own seed.
    constexpr int Photos = 24;
    for (int i = 0; i < Photos; ++i)
        pictavo::test::writePhotoJpeg(start.path(QStringLiteral("p%1.jpg").arg(i, 2, 10, QChar('0')).toStdString()),
                                      {.width = 640, .height = 480, .seed = static_cast<unsigned>(i + 1),
                                       .exifPadding = 0});
    start.write("PictavoDir.INI", "[Options]\r\nWebCopies=1\r\n");
    RecordingMessages recorded;
    pictavo::State state;
    TfrmMain window(state, recorded);

    // The copies' box, once there; Cancel is clicked in the first events it lets through.
    bool cancelled = false;
    // Held in a std::function so that it can name itself and set the next timer. It is captured by
    // reference and so must live for as long as a timer may still call it.
    std::function<void()> cancelWhenShown = [&] {
        // The box belongs to the window only while the copies are being made, and its label tells
        // it from other progress boxes.
        for (QProgressDialog *box : window.findChildren<QProgressDialog *>())
            if (box->labelText() == QStringLiteral("Making the web-sized copies...")) {
                QPushButton *cancel = box->findChild<QPushButton *>();
                QVERIFY(cancel);
                QCOMPARE(cancel->text(), QStringLiteral("Cancel"));
                cancel->click();
                cancelled = true;
                return;
            }
        // No such box yet: look again in the next round of events. Once Cancel was clicked no new
        // timer is set, so the second Create Album below runs undisturbed.
        QTimer::singleShot(0, &window, cancelWhenShown);
    };
    QTimer::singleShot(0, &window, cancelWhenShown);
    QTest::mouseClick(control<QPushButton>(window, "btnCreate"), Qt::LeftButton);

    QVERIFY(cancelled);
    QCOMPARE(recorded.shown, QStringList());
    QVERIFY(!start.exists("album.html"));
    // The cancelled request stops before the page's parts are written, not just before the page
    // itself.
    QVERIFY(!start.exists("TN.INC"));
    const std::string list = start.read("web/copies.lst");
    const auto first = webFolderFiles(start);
    std::size_t copies = 0;
    for (const auto &[name, stamp] : first) {
        if (name == "copies.lst")
            continue;
        QVERIFY2(name.front() != '.', name.c_str());   // no replacement left half done
        // Every finished copy must be in the list already, although the run was broken off.
        QVERIFY2(list.find(name) != std::string::npos, name.c_str());
        ++copies;
    }
    // Guards the loop above: with no copies at all its checks would have passed without testing
    // anything.
    QVERIFY(copies > 0);

    QTest::mouseClick(control<QPushButton>(window, "btnCreate"), Qt::LeftButton);
    QCOMPARE(recorded.shown, QStringList({"plain: Pictavo created!"}));
    const auto second = webFolderFiles(start);
    // Three copies for each picture and copies.lst itself: 3 * 24 + 1 = 73. Hidden files count
    // too, so a leftover would raise the number.
    QCOMPARE(second.size(), std::size_t{3 * Photos + 1});
    // An equal stamp proves that the copy was kept and not made again. The list is left out
    // because it has to grow with the new copies.
    for (const auto &[name, stamp] : first)
        if (name != "copies.lst")
            QVERIFY2(second.at(name) == stamp, name.c_str());
}

// The letters after "&" in the texts of the window's buttons and boxes, lower-cased.
QStringList mnemonicsOf(const TfrmMain &window)
{
    QStringList mnemonics;
    for (const QAbstractButton *button : window.findChildren<QAbstractButton *>()) {
        const qsizetype amp = button->text().indexOf(QLatin1Char('&'));
        if (amp >= 0 && amp + 1 < button->text().size())
            mnemonics << button->text().mid(amp + 1, 1).toLower();
    }
    return mnemonics;
}

// The name of the first visible control of the window that overlaps box, or of box itself when
// it leaves the window's client area; empty when it stands alone inside it.
QString overlapping(const TfrmMain &window, const QWidget *box)
{
    for (const QWidget *other : window.centralWidget()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (other != box && other->isVisible() && other->geometry().intersects(box->geometry()))
            return other->objectName();
    return window.centralWidget()->rect().contains(box->geometry()) ? QString() : box->objectName();
}

// The option's check box sits under the web copies' box with a mnemonic of its own, shows
// the folder's setting, and the file list follows it at once; Create Album saves it.
void MainTest::allKindsCheckBox()
{
    PictureFolder start;
    start.jpeg("a.jpg");
    start.write("b.PNG", "not read by the listing");
    start.folder("more");
    start.jpeg("more/d.jpg");
    start.write("more/c.webp", "");
    start.write("more/PictavoDir.INI", "[Options]\r\nAllKinds=1\r\n");
    RecordingMessages recorded;
    pictavo::State state;
    TfrmMain window(state, recorded);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *box = control<QCheckBox>(window, "cbAllKinds");
    auto *copies = control<QCheckBox>(window, "cbWebCopies");
    QCOMPARE(box->text(), QStringLiteral("&Include PNG, GIF, WebP, AVIF and HEIC pictures"));
    QCOMPARE(copies->nextInFocusChain(), static_cast<QWidget *>(box));
    QVERIFY(box->geometry().top() >= copies->geometry().bottom());
    QCOMPARE(mnemonicsOf(window).count(QStringLiteral("i")), 1);

    QVERIFY(!box->isChecked());
    QCOMPARE(listed(window), QStringList({"a.jpg"}));
    box->click();
    QCOMPARE(listed(window), QStringList({"a.jpg", "b.PNG"}));
    QCOMPARE(state.common.PicCount(), 2);
    QCOMPARE(shown(window).count, QString("2"));
    box->click();
    QCOMPARE(listed(window), QStringList({"a.jpg"}));
    QTest::mouseClick(control<QPushButton>(window, "btnCreate"), Qt::LeftButton);
    QVERIFY(start.read("PictavoDir.INI").find("AllKinds") == std::string::npos);

    QVERIFY(openFolder(window, start.shown("more")));
    QVERIFY(box->isChecked());
    QCOMPARE(listed(window), QStringList({"c.webp", "d.jpg"}));
    box->click();
    QCOMPARE(listed(window), QStringList({"d.jpg"}));
    QTest::mouseClick(control<QPushButton>(window, "btnCreate"), Qt::LeftButton);
    QVERIFY(start.read("more/PictavoDir.INI").find("AllKinds=0\r\n") != std::string::npos);
}

// The option's check box stands where no other control does, with a mnemonic of its own,
// shows the folder's setting; the file list, and the picture list the editor and the album
// follow, are in the order taken while it is on. Create Album saves it.
void MainTest::orderTakenCheckBox()
{
    PictureFolder start;
    start.taken("a.jpg", "2024:05:01 12:00:00");
    start.taken("b.jpg", "2024:05:01 08:00:00");
    start.taken("c.jpg", "2024:05:01 10:00:00");
    start.folder("more");
    start.taken("more/x.jpg", "2024:05:02 09:00:00");
    start.taken("more/y.jpg", "2024:05:01 09:00:00");
    start.write("more/PictavoDir.INI", "[Options]\r\nOrder=Taken\r\n");
    RecordingMessages recorded;
    pictavo::State state;
    TfrmMain window(state, recorded);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *box = control<QCheckBox>(window, "cbOrderTaken");
    QCOMPARE(box->text(), QStringLiteral("Sort by date &taken"));
    QCOMPARE(control<QCheckBox>(window, "cbAllKinds")->nextInFocusChain(), static_cast<QWidget *>(box));
    QCOMPARE(overlapping(window, box), QString());
    QCOMPARE(mnemonicsOf(window).count(QStringLiteral("t")), 1);

    QVERIFY(!box->isChecked());
    QCOMPARE(listed(window), QStringList({"a.jpg", "b.jpg", "c.jpg"}));
    box->click();
    QCOMPARE(listed(window), QStringList({"b.jpg", "c.jpg", "a.jpg"}));
    QCOMPARE(state.common.PicList.front().FileName, std::string("b.jpg"));
    QTest::mouseClick(control<QPushButton>(window, "btnCreate"), Qt::LeftButton);
    QVERIFY(start.read("PictavoDir.INI").find("Order=Taken\r\n") != std::string::npos);
    QVERIFY(start.read("TN.INC").find("src=b.jpg") < start.read("TN.INC").find("src=a.jpg"));
    box->click();
    QCOMPARE(listed(window), QStringList({"a.jpg", "b.jpg", "c.jpg"}));

    QVERIFY(openFolder(window, start.shown("more")));
    QVERIFY(box->isChecked());
    QCOMPARE(listed(window), QStringList({"y.jpg", "x.jpg"}));
}

// The option's check box stands where no other control does, with a mnemonic of its own,
// shows the folder's setting, and the file list takes the folder's videos in at once while
// it is on; Create Album saves it.
void MainTest::videosCheckBox()
{
    PictureFolder start;
    start.jpeg("a.jpg");
    start.write("IMG_0412.MOV", "not read by the listing");
    start.folder("more");
    start.jpeg("more/d.jpg");
    start.write("more/c.webm", "");
    start.write("more/PictavoDir.INI", "[Options]\r\nVideos=1\r\n");
    RecordingMessages recorded;
    pictavo::State state;
    TfrmMain window(state, recorded);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *box = control<QCheckBox>(window, "cbVideos");
    QCOMPARE(box->text(), QStringLiteral("Include &videos"));
    QCOMPARE(control<QCheckBox>(window, "cbOrderTaken")->nextInFocusChain(), static_cast<QWidget *>(box));
    QCOMPARE(overlapping(window, box), QString());
    QCOMPARE(mnemonicsOf(window).count(QStringLiteral("v")), 1);

    QVERIFY(!box->isChecked());
    QCOMPARE(listed(window), QStringList({"a.jpg"}));
    box->click();
    QCOMPARE(listed(window), QStringList({"a.jpg", "IMG_0412.MOV"}));
    QCOMPARE(state.common.PicCount(), 2);
    box->click();
    QCOMPARE(listed(window), QStringList({"a.jpg"}));
    QTest::mouseClick(control<QPushButton>(window, "btnCreate"), Qt::LeftButton);
    QVERIFY(start.read("PictavoDir.INI").find("Videos") == std::string::npos);

    QVERIFY(openFolder(window, start.shown("more")));
    QVERIFY(box->isChecked());
    QCOMPARE(listed(window), QStringList({"c.webm", "d.jpg"}));
    box->click();
    QCOMPARE(listed(window), QStringList({"d.jpg"}));
    QTest::mouseClick(control<QPushButton>(window, "btnCreate"), Qt::LeftButton);
    QVERIFY(start.read("more/PictavoDir.INI").find("Videos=0\r\n") != std::string::npos);

    // A moving photo's short clip is no entry of its own while the box is ticked.
    if (!pictavo::test::makeClip(start.path("more/d.mov")))
        QSKIP("ffmpeg is not installed");
    box->click();
    QCOMPARE(listed(window), QStringList({"c.webm", "d.jpg"}));
    box->click();
    QCOMPARE(listed(window), QStringList({"d.jpg"}));
}

// Supplies main() with the QApplication that widgets need. The .moc file is included after it
// because MainTest is declared in a source file and not in a header.
QTEST_MAIN(MainTest)
#include "main_test.moc"
