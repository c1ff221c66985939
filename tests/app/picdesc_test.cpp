// The description editor, driven through its controls, over pictures in a temporary folder.

#include "core/Common.h"
#include "core/Messages.h"
#include "app/PicDesc.h"
#include "core/State.h"
#include "platform/folder.h"
#include "support/caption_fixture.h"
#include "support/icc_fixture.h"
#include "support/jpeg_fixture.h"
#include "support/kind_fixtures.h"
#include "support/picture_bytes.h"
#include "picture_folder.h"
#include "recording_messages.h"
#include "app/preview.h"
#include "support/video_fixture.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <array>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// Counts the key releases that reach a control.
class ReleaseCounter : public QObject {
public:
    int count = 0;

protected:
    // The filter only watches. It counts the release and hands every event on, so the control
    // behaves as it would without the counter.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyRelease)
            ++count;
        // False lets the event go on to the control; true would swallow it and change the
        // behaviour under test.
        return false;
    }
};

// One entry of a test folder: the constructor of Editor makes a picture file from the name and a
// catalogue record from both fields.
struct Picture {
    std::string name;
    std::string description;
};

// The editor over a folder of pictures, as the main window opens it: the list built from
// the names, the catalogue (written from the descriptions, when any is given) merged in.
class Editor {
public:
    // With storeCatalog false no catalogue file is written, so the descriptions are loaded from a
    // folder without one. The descriptions given in pictures then have no effect.
    explicit Editor(const std::vector<Picture> &pictures, bool storeCatalog = true)
    {
        std::vector<std::string> names;
        std::vector<pictavo::TPicRec> records;
        for (const Picture &p : pictures) {
            // The test is case-sensitive and knows one ending: "Old.bmp" becomes a bitmap, while
            // any other name, such as "Dog.jpeg" or "Sunset.JPG", becomes a JPEG file.
            if (QString::fromStdString(p.name).endsWith(".bmp"))
                folder.bitmap(p.name);
            else
                folder.jpeg(p.name);
            names.push_back(p.name);
            records.push_back({p.name, p.description, 0});
        }
        // The paths must be set before the calls below, which are given the state and no folder of
        // their own.
        state.common.PicDirPath = folder.path();
        state.common.CatalogPath = pictavo::joinPath(folder.path(), pictavo::CatalogName);
        if (storeCatalog)
            folder.write(pictavo::CatalogName, pictavo::encodeCatalog(records));
        // The list comes first, because the descriptions are merged into entries that must already
        // be there.
        pictavo::BuildPicList(state, names);
        pictavo::LoadDescriptions(state);
        // The window works on this very state, not on a copy: pendingRenameAcrossOpenings changes
        // the paths and the list later and the same window follows.
        window = std::make_unique<TfrmPicDesc>(state, messages);
    }

    // Shows the window (its opening shows picture 1) and waits until it has the focus.
    bool open()
    {
        // Tests that check or move the focus need an active window, hence the wait. It returns
        // false after a timeout, which callers turn into a failure with QVERIFY.
        window->show();
        return QTest::qWaitForWindowActive(window.get());
    }

    template <typename T>
    T *control(const char *name) const
    {
        // The names are the object names set in the form and must match exactly, "bntSave"
        // included. An unknown name, or one whose control is of another type, gives a null
        // pointer, which the helpers below do not test for.
        return window->findChild<T *>(QString::fromLatin1(name));
    }
    QLabel *label(const char *name) const { return control<QLabel>(name); }
    QLineEdit *field() const { return control<QLineEdit>("txtFileName"); }
    QPlainTextEdit *memo() const { return control<QPlainTextEdit>("memDesc"); }
    QPushButton *button(const char *name) const { return control<QPushButton>(name); }
    QLabel *picture() const { return control<QLabel>("img1"); }

    void click(const char *name) const { QTest::mouseClick(button(name), Qt::LeftButton); }

    // A key pressed and released on the control that has the focus.
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool autoRepeat = false) const
    {
        // The window's own focus widget is asked, and the window itself stands in when no control
        // has the focus.
        QWidget *target = window->focusWidget() != nullptr ? window->focusWidget() : window.get();
        // The events are built by hand so that press and release can both carry the auto-repeat
        // flag. Their text is empty, so a key sent this way types no character. sendEvent delivers
        // at once, so the effect can be checked on return.
        QKeyEvent press(QEvent::KeyPress, key, modifiers, QString(), autoRepeat);
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, key, modifiers, QString(), autoRepeat);
        QApplication::sendEvent(target, &release);
    }

    // One key event for the control that has the focus, stamped with an X server's time.
    void stampedKey(QEvent::Type type, Qt::Key key, quint64 time, bool markedRepeat) const
    {
        QWidget *target = window->focusWidget() != nullptr ? window->focusWidget() : window.get();
        QKeyEvent event(type, key, Qt::NoModifier, QString(), markedRepeat);
        event.setTimestamp(time);
        QApplication::sendEvent(target, &event);
    }

    // Types text in place of the field's.
    void typeFileName(const QString &text) const
    {
        // The click gives the field the focus. That matters beyond typing: it is leaving the field
        // afterwards that makes a typed name a pending rename. The selection follows the click,
        // since a click would clear it.
        QTest::mouseClick(field(), Qt::LeftButton);
        field()->selectAll();
        // Typing an empty text would send no key and leave the old name, so the selected text is
        // deleted with a key instead.
        if (text.isEmpty())
            QTest::keyClick(field(), Qt::Key_Delete);
        else
            QTest::keyClicks(field(), text);
    }

    void typeInMemo(const QString &text) const
    {
        // Moving the focus here takes it from the field, so a name typed there before becomes
        // pending. The cursor goes to the end, so the text is appended: " changed" after "first"
        // gives "first changed".
        memo()->setFocus();
        memo()->moveCursor(QTextCursor::End);
        QTest::keyClicks(memo(), text);
    }

    QString shownNumber() const { return label("lblPicNo")->text(); }
    // Pictures are numbered from 1 as in the window, so fileName(1) reads PicList[0]. The number
    // must lie between 1 and the size of the list, as nothing checks it.
    std::string fileName(int i) const { return state.common.PicList[static_cast<std::size_t>(i - 1)].FileName; }

    // The order of these members matters: the window is declared last and so destroyed first,
    // while the state and messages it was built on still exist, and the folder goes last of all.
    PictureFolder folder;
    pictavo::State state;
    RecordingMessages messages;
    std::unique_ptr<TfrmPicDesc> window;
};

// A placeable Windows metafile whose bounding box is width x height at 96 units per inch,
// so the box's size in pixels.
std::string placeableMetafile(int width, int height)
{
    // The ten words the checksum covers: the key 0x9AC6CDD7 with its low word first, a zero
    // handle, the box as left, top, right and bottom, the units per inch, and two reserved words.
    // Width and height must fit a signed 16-bit number.
    const std::uint16_t words[10] = {0xCDD7, 0x9AC6, 0, 0, 0, static_cast<std::uint16_t>(width),
                                     static_cast<std::uint16_t>(height), 96, 0, 0};
    std::uint16_t checksum = 0;
    std::string bytes;
    // Writes a word with its low byte first, as the format wants, whatever the byte order of the
    // machine.
    const auto put = [&](std::uint16_t w) {
        bytes += static_cast<char>(w & 0xff);
        bytes += static_cast<char>(w >> 8);
    };
    for (std::uint16_t w : words) {
        // The checksum is the XOR of the ten words. For 200 x 100: 0xCDD7 ^ 0x9AC6 = 0x5711, with
        // 200 it is 0x57D9, with 100 0x57BD and with 96 0x57DD.
        checksum ^= w;
        put(w);
    }
    put(checksum);
    // Sizes here count 16-bit words. The header takes 9 and the closing record 3, hence the total
    // of 12, followed by its zero high word; the later 3 is the longest record. A record added to
    // the file would have to change these figures.
    for (std::uint16_t w : {1, 9, 0x0300, 12, 0, 0, 3, 0, 0}) // metafile header
        put(w);
    // A record starts with its own length in two words, here 3, then the function number; function
    // 0 ends the metafile.
    for (std::uint16_t w : {3, 0, 0}) // the closing record
        put(w);
    return bytes;
}

// Encodes a picture of one colour in memory, with the Qt writer that format names. A format Qt
// cannot write gives an empty string.
std::string imageFile(int width, int height, const char *format)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::darkBlue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes.toStdString();
}

// The two descriptions differ so that a mix-up of entries shows, and the third is empty so that a
// move to it must clear the memo.
const std::vector<Picture> threePictures = {{"a.jpg", "first"}, {"b.jpg", "second"}, {"c.jpg", ""}};

} // namespace

class PicDescTest : public QObject {
    Q_OBJECT

private slots:
    void opensAtPictureOne();
    void movesByButtonsAndKeys_data();
    void movesByButtonsAndKeys();
    void keyRepeatAndDelivery();
    void heldKeyMovesOnce_data();
    void heldKeyMovesOnce();
    void endsOfTheList();
    void savesWhenMovingOn_data();
    void savesWhenMovingOn();
    void saveButtonAlwaysWrites();
    void closingSavesNothing();
    void escapeDoesNothing();
    void focusStartsInMemo();
    void placedOnScreen();
    void memoLimit_data();
    void memoLimit();
    void untouchedDescriptionKeepsItsBytes();
    void refusedEditIsNoChange_data();
    void refusedEditIsNoChange();
    void refusedKeyKeepsUndo_data();
    void refusedKeyKeepsUndo();
    void menuPastesOnlyWhatFits();
    void failedLoadLeavesEditorHalfMoved();
    void previewSize_data();
    void previewSize();
    void previewKinds_data();
    void previewKinds();
    void previewColours_data();
    void previewColours();
    void previewOtherKinds();
    void previewVideos();
    void videoLength_data();
    void videoLength();
    void editsAVideo();
    void renamesAMovingPhotosClip();
    void showsAVideosPosterFrame();
    void formControls();
    void emptyListTouchesNoEntry();
    void renameByButton_data();
    void renameByButton();
    void renameFailures_data();
    void renameFailures();
    void pendingRenameSurvivesKeyMoves();
    void keyMoveDropsTypedName();
    void acceleratorKeepsFocus();
    void pendingRenameAcrossOpenings();
    void fromPictureIsOneUndoableEdit();
    void fromPictureKeepsTheLimit();
};

void PicDescTest::opensAtPictureOne()
{
    Editor e(threePictures);
    QVERIFY(e.open());
    QCOMPARE(e.window->windowTitle(), QStringLiteral("Pictavo - Image Description"));
    QCOMPARE(e.shownNumber(), QStringLiteral("1"));
    QCOMPARE(e.label("lblPicTot")->text(), QStringLiteral("3"));
    QCOMPARE(e.field()->text(), QStringLiteral("a.jpg"));
    QCOMPARE(e.memo()->toPlainText(), QStringLiteral("first"));

    // Every opening starts again at picture 1.
    e.click("btnPgDn");
    // Being at picture 2 here is what gives the check after the reopening its meaning.
    QCOMPARE(e.shownNumber(), QStringLiteral("2"));
    e.window->hide();
    QVERIFY(e.open());
    QCOMPARE(e.shownNumber(), QStringLiteral("1"));
    QCOMPARE(e.memo()->toPlainText(), QStringLiteral("first"));
    QVERIFY(e.messages.shown.isEmpty());
}

void PicDescTest::movesByButtonsAndKeys_data()
{
    QTest::addColumn<QString>("how");
    // Modifiers travel as an int and are turned back into flags in the test. The buttons row
    // ignores them.
    QTest::addColumn<int>("modifiers");
    QTest::newRow("buttons") << "buttons" << 0;
    QTest::newRow("keys") << "keys" << 0;
    // Page Down and Page Up move with modifiers held as well, so the editor must not ask for the
    // bare key.
    QTest::newRow("keys with Ctrl+Shift") << "keys" << int(Qt::ControlModifier | Qt::ShiftModifier);
}

void PicDescTest::movesByButtonsAndKeys()
{
    QFETCH(QString, how);
    QFETCH(int, modifiers);
    Editor e(threePictures);
    QVERIFY(e.open());
    const auto next = [&] {
        if (how == "buttons")
            e.click("btnPgDn");
        else
            e.key(Qt::Key_PageDown, Qt::KeyboardModifiers(modifiers));
    };
    const auto previous = [&] {
        if (how == "buttons")
            e.click("btnPgUp");
        else
            e.key(Qt::Key_PageUp, Qt::KeyboardModifiers(modifiers));
    };
    next();
    QCOMPARE(e.shownNumber(), QStringLiteral("2"));
    QCOMPARE(e.field()->text(), QStringLiteral("b.jpg"));
    QCOMPARE(e.memo()->toPlainText(), QStringLiteral("second"));
    next();
    QCOMPARE(e.shownNumber(), QStringLiteral("3"));
    // The third description is empty: the memo has to be emptied, not left with "second".
    QCOMPARE(e.memo()->toPlainText(), QString());
    previous();
    QCOMPARE(e.shownNumber(), QStringLiteral("2"));
    QVERIFY(e.messages.shown.isEmpty());
}

// A move happens on the release of the key, not on its press, and only on a release that is not an
// auto-repeat.
void PicDescTest::keyRepeatAndDelivery()
{
    Editor e(threePictures);
    QVERIFY(e.open());
    e.memo()->setFocus();
    // Declared after the editor, the counter is destroyed before it, and Qt drops the filter along
    // with it.
    ReleaseCounter counter;
    e.memo()->installEventFilter(&counter);

    // A held key repeats its release events: none of them moves.
    for (int i = 0; i < 3; ++i)
        e.key(Qt::Key_PageDown, Qt::NoModifier, true);
    QCOMPARE(e.shownNumber(), QStringLiteral("1"));
    // The real release moves once, and the key still reaches the memo.
    e.key(Qt::Key_PageDown);
    QCOMPARE(e.shownNumber(), QStringLiteral("2"));
    // Three repeated releases and the real one make 4: the editor acts on the release without
    // keeping it from the memo.
    QCOMPARE(counter.count, 4);

    // Whatever control has the focus.
    e.button("btnExit")->setFocus();
    e.key(Qt::Key_PageDown);
    QCOMPARE(e.shownNumber(), QStringLiteral("3"));
    e.field()->setFocus();
    e.key(Qt::Key_PageUp);
    QCOMPARE(e.shownNumber(), QStringLiteral("2"));
}

void PicDescTest::heldKeyMovesOnce_data()
{
    // "+D1000" presses Page Down at 1000 ms, "-U1660" releases Page Up, "*" has Qt mark the
    // event as a repeat; "~" waits past the time a release waits for its pair's press; "=2"
    // checks that picture 2 is on show. A held key comes as X sends it: after the first
    // press, pairs of a release and a press with one time stamp, then the last release.
    QTest::addColumn<QString>("events");
    QTest::newRow("held, no repeat marked")
        << "+D1000 -D1660 +D1660 -D1700 +D1700 ~ =1 -D1740 +D1740 -D1780 +D1780 -D1800 ~ =2";
    QTest::newRow("held, some repeats marked") << "+D1000 -D1660* +D1660* -D1700 +D1700 -D1740* +D1740* ~ =1 -D1900 ~ =2";
    QTest::newRow("held, every repeat marked") << "+D1000 -D1660* +D1660* -D1700* +D1700* -D1900 ~ =2";
    QTest::newRow("a pair's press comes late") << "+D1000 -D1660 ~ =2 +D1660 -D1700 +D1700 -D1900 ~ =2";
    QTest::newRow("two presses") << "+D1000 -D1100 ~ =2 +D1300 -D1400 ~ =3";
    QTest::newRow("a press right after a release") << "+D1000 -D1100 +D1101 =2 -D1200 ~ =3";
    QTest::newRow("Page Up held after Page Down")
        << "+D1000 -D1100 +D1200 -D1300 ~ =3 +U1400 -U2060 +U2060 -U2100 +U2100 -U2300 ~ =2";
}

// However long Page Down or Page Up is held, it moves once, when it is let go: the repeats
// move nothing, whether Qt marks them or not.
void PicDescTest::heldKeyMovesOnce()
{
    QFETCH(QString, events);
    Editor e({{"a.jpg", ""}, {"b.jpg", ""}, {"c.jpg", ""}, {"d.jpg", ""}, {"e.jpg", ""}, {"f.jpg", ""}});
    QVERIFY(e.open());
    e.memo()->setFocus();
    for (const QString &step : events.split(u' ')) {
        if (step == u"~") {
            QTest::qWait(TfrmPicDesc::RepeatPairWait * 3);
        } else if (step.startsWith(u'=')) {
            QTRY_COMPARE(e.shownNumber(), step.mid(1));
        } else {
            const bool marked = step.endsWith(u'*');
            const QEvent::Type type = step[0] == u'+' ? QEvent::KeyPress : QEvent::KeyRelease;
            const Qt::Key key = step[1] == u'D' ? Qt::Key_PageDown : Qt::Key_PageUp;
            e.stampedKey(type, key, step.mid(2, step.size() - 2 - (marked ? 1 : 0)).toULongLong(), marked);
        }
    }
    QVERIFY(e.messages.shown.isEmpty());
}

void PicDescTest::endsOfTheList()
{
    Editor e(threePictures);
    QVERIFY(e.open());
    e.key(Qt::Key_PageUp);
    // The recorder puts the kind of message in front of its text, so the comparison covers both. A
    // single entry also shows that nothing else was reported.
    QCOMPARE(e.messages.shown, QStringList{"information: We are at the first image"});
    QCOMPARE(e.shownNumber(), QStringLiteral("1"));

    e.click("btnPgDn");
    e.click("btnPgDn");
    // Emptied so that the next comparison sees only what the move past the last picture reports.
    e.messages.shown.clear();
    // A changed description is saved before the message.
    e.typeInMemo("third");
    e.key(Qt::Key_PageDown);
    QCOMPARE(e.messages.shown, QStringList{"information: We are at the last image"});
    QCOMPARE(e.shownNumber(), QStringLiteral("3"));
    // Record 2 is the third picture. The text is in the catalogue although there was no next
    // picture to move to.
    QCOMPARE(e.folder.catalog().at(2).Description, std::string("third"));
    e.click("btnPgDn");
    // The message comes at each attempt, by button as by key, and is not limited to the first.
    QCOMPARE(e.messages.shown.size(), 2);
}

// Showing a stored description is enough to make the next move write the catalogue, even
// untouched; an empty one is written only after an edit. Erasing counts as an edit, so its empty
// text does reach the file.
void PicDescTest::savesWhenMovingOn_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("edit"); // "", "type", "erase"
    QTest::addColumn<bool>("written");
    QTest::addColumn<QString>("saved");
    QTest::newRow("stored, untouched") << "old" << "" << true << "old";
    QTest::newRow("empty, untouched") << "" << "" << false << "";
    QTest::newRow("empty, typed") << "" << "type" << true << "new";
    QTest::newRow("stored, erased") << "old" << "erase" << true << "";
    QTest::newRow("stored, typed") << "old" << "type" << true << "oldnew";
}

void PicDescTest::savesWhenMovingOn()
{
    QFETCH(QString, stored);
    QFETCH(QString, edit);
    QFETCH(bool, written);
    QFETCH(QString, saved);
    Editor e({{"a.jpg", stored.toStdString()}, {"b.jpg", ""}});
    QVERIFY(e.open());
    // The list is already in memory, so the file can go. If it is there after the move, the move
    // wrote it.
    QFile::remove(QString::fromStdString(e.folder.path(pictavo::CatalogName)));
    if (edit == "type") {
        e.typeInMemo("new");
    } else if (edit == "erase") {
        e.memo()->setFocus();
        e.memo()->selectAll();
        QTest::keyClick(e.memo(), Qt::Key_Delete);
    }
    // A key is used rather than a button, so the focus stays where it is and no rename is
    // involved.
    e.key(Qt::Key_PageDown);
    QCOMPARE(e.shownNumber(), QStringLiteral("2"));
    QCOMPARE(e.folder.exists(pictavo::CatalogName), written);
    if (written) {
        const auto records = e.folder.catalog();
        // The catalogue is written whole, with a record for the picture that was not edited too.
        QCOMPARE(records.size(), std::size_t(2));
        QCOMPARE(QString::fromStdString(records[0].Description), saved);
    }
    // The list in memory must agree with the file. In the row that writes nothing the entry simply
    // keeps what it had.
    QCOMPARE(QString::fromStdString(e.state.common.PicList[0].Description), written ? saved : stored);
}

void PicDescTest::saveButtonAlwaysWrites()
{
    Editor e({{"a.jpg", ""}, {"b.jpg", ""}}, false);
    QVERIFY(e.open());
    QVERIFY(!e.folder.exists(pictavo::CatalogName));
    e.click("bntSave");
    // Both records are written although neither has a description and nothing was edited, and the
    // editor stays at its picture.
    QCOMPARE(e.folder.catalog().size(), std::size_t(2));
    QCOMPARE(e.shownNumber(), QStringLiteral("1"));
    // Exit saves only a change, then closes.
    QFile::remove(QString::fromStdString(e.folder.path(pictavo::CatalogName)));
    // Save has just written everything, so Exit finds no change and the removed file must not come
    // back.
    e.click("btnExit");
    QVERIFY(!e.window->isVisible());
    QVERIFY(!e.folder.exists(pictavo::CatalogName));
}

void PicDescTest::closingSavesNothing()
{
    Editor e(threePictures);
    QVERIFY(e.open());
    // The raw bytes are kept, so even a rewrite with other contents would be noticed.
    const std::string before = e.folder.read(pictavo::CatalogName);
    e.typeInMemo(" changed");
    e.typeFileName("other");
    e.memo()->setFocus(); // the rename becomes pending, and stays so
    // Closing the window is not the Exit button: it drops the edited description and applies no
    // rename. The checks below cover the file, the picture's name and the list in memory.
    e.window->close();
    QVERIFY(!e.window->isVisible());
    QCOMPARE(e.folder.read(pictavo::CatalogName), before);
    QVERIFY(e.folder.exists("a.jpg"));
    QCOMPARE(e.state.common.PicList[0].Description, std::string("first"));
    QVERIFY(e.messages.shown.isEmpty());
}

// Escape is no way out of the editor: what was typed stays, and Exit then keeps it.
void PicDescTest::escapeDoesNothing()
{
    Editor e(threePictures);
    QVERIFY(e.open());
    e.typeInMemo(" changed");
    QTest::keyClick(e.memo(), Qt::Key_Escape);
    e.typeFileName("other");
    QTest::keyClick(e.field(), Qt::Key_Escape);
    QVERIFY(e.window->isVisible());
    QCOMPARE(e.memo()->toPlainText(), QStringLiteral("first changed"));
    QCOMPARE(e.field()->text(), QStringLiteral("other"));

    // The click takes the focus from the field, so "other" becomes a rename and gets the extension
    // .JPG. Exit then saves the description before the window goes.
    e.click("btnExit");
    QVERIFY(!e.window->isVisible());
    QVERIFY(e.folder.exists("other.JPG"));
    QCOMPARE(e.folder.catalog().at(0).Description, std::string("first changed"));
    QVERIFY(e.messages.shown.isEmpty());
}

// Every opening puts the keyboard focus in the memo, wherever it was when the window closed.
void PicDescTest::focusStartsInMemo()
{
    Editor e(threePictures);
    QVERIFY(e.open());
    // The application's focus widget is asked, not the window's remembered one, so the memo must
    // really receive the keyboard.
    QCOMPARE(QApplication::focusWidget(), e.memo());

    e.field()->setFocus();
    // Two ways of closing are tried with the field last in use: here by Exit, where the click
    // moves the focus to the button, and below by closing with the focus still in the field.
    e.click("btnExit");
    QVERIFY(e.open());
    QCOMPARE(QApplication::focusWidget(), e.memo());

    e.field()->setFocus();
    e.window->close();
    QVERIFY(e.open());
    QCOMPARE(QApplication::focusWidget(), e.memo());
    // What is typed now is a description, and no rename was made pending by the opening.
    QTest::keyClicks(QApplication::focusWidget(), "typed ");
    e.click("bntSave");
    QCOMPARE(e.folder.catalog().at(0).Description, std::string("typed first"));
    QVERIFY(e.folder.exists("a.jpg"));
    QVERIFY(e.messages.shown.isEmpty());
}

// The size the window is restored to holds every control, centred on the screen, whether it
// is opened maximized or shown as it is.
void PicDescTest::placedOnScreen()
{
    Editor e(threePictures);
    const auto holdsControls = [&](const QRect &frame) {
        // A child's geometry is relative to the window while the frame is in screen coordinates,
        // so only the size of the frame is used, laid at the origin.
        for (QWidget *control : e.window->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (!QRect(QPoint(0, 0), frame.size()).contains(control->geometry()))
                return false;
        return true;
    };
    const QRect screen = e.window->screen()->availableGeometry();
    const auto centred = [&](const QRect &frame) {
        // The centre of a rectangle is rounded to whole pixels, so a distance of up to 2 in all
        // still counts as centred.
        return (frame.center() - screen.center()).manhattanLength() <= 2;
    };

    QRect restored;
    // exec() blocks until the window closes, so the work is queued beforehand and runs inside its
    // event loop. Without the close() the test would hang there. normalGeometry() gives the size
    // the maximized window would return to.
    QTimer::singleShot(0, e.window.get(), [&] {
        restored = e.window->normalGeometry();
        e.window->close();
    });
    e.window->exec();
    QVERIFY2(holdsControls(restored), qPrintable(QString("%1x%2").arg(restored.width()).arg(restored.height())));
    QVERIFY2(centred(restored), qPrintable(QString("at %1,%2").arg(restored.x()).arg(restored.y())));
    QVERIFY(restored.width() >= 749 && restored.height() >= 474);

    // The second opening uses show(), so the window has its plain size and its geometry can be
    // read directly.
    QVERIFY(e.open());
    QVERIFY(holdsControls(e.window->geometry()));
    QVERIFY(centred(e.window->geometry()));
}

// The limit is 255 bytes of the text as stored: UTF-8, with each line break as CR LF. It is not a
// count of characters.
void PicDescTest::memoLimit_data()
{
    QTest::addColumn<QString>("start");  // typed first
    QTest::addColumn<QString>("insert"); // then pasted at the end
    QTest::addColumn<QByteArray>("stored");
    QTest::newRow("typing stops at 255") << QString(300, u'a') << QString() << QByteArray(255, 'a');
    // 254 + 2 = 256 bytes, one too many, so the break is refused whole and no lone CR is stored.
    QTest::newRow("a line break counts 2") << QString(254, u'a') << QStringLiteral("\n") << QByteArray(254, 'a');
    // 253 + 2 = 255 fills the limit exactly; the second break and the "b" are cut off.
    QTest::newRow("a line break that fits") << QString(253, u'a') << QStringLiteral("\n\nb")
                                             << QByteArray(253, 'a') + "\r\n";
    // The letter takes 2 bytes: 127 of them make 254, and the next would make 256. The cut falls
    // between characters, so 1 byte stays unused.
    QTest::newRow("paste cut at a character") << QString() << QString(200, QChar(0xe9))
                                              << QString(127, QChar(0xe9)).toUtf8();
    // The first character needs 2 bytes where 1 is left, and the paste ends there. The "x" would
    // fit alone but is not taken, as text after a gap is not picked up.
    QTest::newRow("odd byte left over") << QString(254, u'a') << QStringLiteral("\u00e9x")
                                         << QByteArray(254, 'a');
}

void PicDescTest::memoLimit()
{
    QFETCH(QString, start);
    QFETCH(QString, insert);
    QFETCH(QByteArray, stored);
    Editor e(std::vector<Picture>{{"a.jpg", ""}});
    QVERIFY(e.open());
    e.typeInMemo(start);
    if (!insert.isEmpty())
        e.memo()->insertPlainText(insert);
    e.click("bntSave");
    QCOMPARE(QByteArray::fromStdString(e.folder.catalog().at(0).Description), stored);
}

void PicDescTest::untouchedDescriptionKeepsItsBytes()
{
    // Two bytes of this text are not valid UTF-8, so the memo cannot show them as they are and its
    // text no longer equals what is stored.
    const std::string latin1 = "caf\xe9\r\nna\xefve";
    Editor e({{"a.jpg", latin1}, {"b.jpg", "x"}});
    QVERIFY(e.open());
    // Nothing was edited, so Save must write the stored bytes. Taking the memo's text would
    // destroy them.
    e.click("bntSave");
    QCOMPARE(e.folder.catalog().at(0).Description, latin1);
    // Moving on and back shows it again: still untouched, still its own bytes.
    e.key(Qt::Key_PageDown);
    e.key(Qt::Key_PageUp);
    e.click("bntSave");
    QCOMPARE(e.folder.catalog().at(0).Description, latin1);
    // Once edited, the memo's text is what is stored, line break as CR LF.
    e.typeInMemo("!");
    e.click("bntSave");
    // Each unreadable byte was shown as U+FFFD, which is EF BF BD in UTF-8. One edited character
    // makes the whole text come from the memo, so the original bytes are gone.
    QCOMPARE(e.folder.catalog().at(0).Description, std::string("caf\xef\xbf\xbd\r\nna\xef\xbf\xbdve!"));
}

void PicDescTest::refusedEditIsNoChange_data()
{
    QTest::addColumn<bool>("paste");
    QTest::newRow("keystroke") << false;
    QTest::newRow("paste") << true;
}

// A description that fills the memo: an edit refused whole at the limit changes nothing,
// neither the description's own bytes nor whether the next move saves.
void PicDescTest::refusedEditIsNoChange()
{
    QFETCH(bool, paste);
    // Shown, the 85 bytes become 85 replacement characters, and 85 x 3 = 255 bytes leaves no room
    // for even one letter.
    const std::string full(85, '\xe9'); // each shown as a character of 3 bytes
    Editor e({{"a.jpg", full}, {"b.jpg", ""}});
    QVERIFY(e.open());
    const auto refused = [&] {
        e.memo()->setFocus();
        e.memo()->moveCursor(QTextCursor::End);
        if (paste)
            e.memo()->insertPlainText(QStringLiteral("pasted"));
        else
            QTest::keyClick(e.memo(), Qt::Key_X);
    };
    // The text is taken from the memo, since what it shows differs from the bytes in full.
    const QString shown = e.memo()->toPlainText();

    refused();
    QCOMPARE(e.memo()->toPlainText(), shown);
    e.click("bntSave");
    // Had the refused edit been counted as a change, Save would have stored 255 bytes of
    // replacement characters instead of these 85.
    QCOMPARE(e.folder.catalog().at(0).Description, full);

    // The Save above matters for this step: without it the move would write merely because a
    // description was shown, as in savesWhenMovingOn. After it, only an edit could bring the file
    // back.
    QFile::remove(QString::fromStdString(e.folder.path(pictavo::CatalogName)));
    refused();
    e.key(Qt::Key_PageDown);
    QCOMPARE(e.shownNumber(), QStringLiteral("2"));
    QVERIFY(!e.folder.exists(pictavo::CatalogName));
}

void PicDescTest::refusedKeyKeepsUndo_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    // Each row needs room in a full memo: the letter 1 byte, the line break 2, the clipboard's
    // text 6.
    QTest::newRow("letter") << int(Qt::Key_X) << int(Qt::NoModifier);
    QTest::newRow("line break") << int(Qt::Key_Return) << int(Qt::NoModifier);
    QTest::newRow("paste") << int(Qt::Key_V) << int(Qt::ControlModifier);
}

// A key refused at the limit changes nothing, the undo history included: Ctrl+Z still takes
// back the typing before it, and Ctrl+Y brings it again.
void PicDescTest::refusedKeyKeepsUndo()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    Editor e(std::vector<Picture>{{"a.jpg", ""}});
    QVERIFY(e.open());
    QApplication::clipboard()->setText(QStringLiteral("pasted"));
    // 250 + 5 = 255 bytes, exactly the limit.
    const QString full = QString(250, u'a') + QStringLiteral(" tail");
    e.typeInMemo(full);
    QTest::keyClick(e.memo(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(e.memo()->toPlainText(), full);

    QTest::keyClick(e.memo(), Qt::Key_Z, Qt::ControlModifier);
    const QString undone = e.memo()->toPlainText();
    // How much one undo takes back is left to Qt, so the test asks only for a shorter text that
    // full begins with. A refused key left in the history would be undone instead and the text
    // would stay the same length.
    QVERIFY2(undone.size() < full.size() && full.startsWith(undone), qPrintable(undone.right(8)));
    QTest::keyClick(e.memo(), Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(e.memo()->toPlainText(), full);
    e.click("bntSave");
    QCOMPARE(QByteArray::fromStdString(e.folder.catalog().at(0).Description), full.toUtf8());
}

// The memo's menu offers Paste only where the clipboard's text can go in, at least in part:
// a paste from the menu is refused before it reaches the memo, as a key is.
void PicDescTest::menuPastesOnlyWhatFits()
{
    Editor e(std::vector<Picture>{{"a.jpg", ""}});
    QVERIFY(e.open());
    QApplication::clipboard()->setText(QStringLiteral("pasted"));
    e.typeInMemo(QString(255, u'a'));
    // Gives whether Paste is enabled, or an empty value when no menu opened or it has no such
    // entry, so that a missing menu is not taken for a disabled Paste.
    const auto pasteOffered = [&] {
        QWidget *area = e.memo()->viewport();
        // The event goes to the viewport, the child that receives the mouse in a text control. The
        // menu must open without blocking, because the lines below look for it once sendEvent has
        // returned.
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), area->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(area, &event);
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return std::optional<bool>();
        std::optional<bool> enabled;
        for (const QAction *action : menu->actions())
            if (action->objectName() == QLatin1String("edit-paste"))
                enabled = action->isEnabled();
        menu->close();
        return enabled;
    };
    QCOMPARE(pasteOffered(), std::optional<bool>(false));
    // One character less leaves 254 bytes, so 1 byte of the clipboard's 6 can go in and Paste is
    // offered again.
    QTest::keyClick(e.memo(), Qt::Key_Backspace);
    QCOMPARE(pasteOffered(), std::optional<bool>(true));
}

void PicDescTest::failedLoadLeavesEditorHalfMoved()
{
    Editor e({{"a.jpg", "first"}, {"broken.jpg", ""}, {"c.jpg", ""}});
    // Replaces the constructor's picture with one of a known size, so the preview left behind by
    // the failed load can be recognised.
    e.folder.jpeg("a.jpg", 40, 30);
    e.folder.write("broken.jpg", "not a picture at all");
    QVERIFY(e.open());
    QCOMPARE(e.picture()->size(), QSize(40, 30));

    e.click("btnPgDn");
    QCOMPARE(e.messages.shown.size(), 1);
    // Only the start is compared, as the number that follows comes from the decoder.
    QVERIFY2(e.messages.shown[0].startsWith("error: JPEG error #"), qPrintable(e.messages.shown[0]));
    // The number and the file name are set before the picture is loaded and the memo after it. The
    // failure therefore leaves picture 2's number and name beside picture 1's image and text.
    QCOMPARE(e.shownNumber(), QStringLiteral("2"));
    QCOMPARE(e.field()->text(), QStringLiteral("broken.jpg"));
    QCOMPARE(e.picture()->size(), QSize(40, 30));
    QCOMPARE(e.memo()->toPlainText(), QStringLiteral("first"));
    QCOMPARE(e.folder.catalog().at(0).Description, std::string("first"));

    // The move saved first, so the old text is not saved into the broken picture's entry.
    e.click("btnPgDn");
    QCOMPARE(e.shownNumber(), QStringLiteral("3"));
    QCOMPARE(e.state.common.PicList[1].Description, std::string());
}

// A picture is fitted to at most 500 pixels a side and not enlarged: 1000 x 600 is halved to 500 x
// 300, while 400 x 300 keeps its size.
void PicDescTest::previewSize_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("orientation");
    QTest::addColumn<QSize>("shown");
    QTest::addColumn<bool>("stretched");
    QTest::newRow("1000x600") << 1000 << 600 << 0 << QSize(500, 300) << true;
    QTest::newRow("400x300") << 400 << 300 << 0 << QSize(400, 300) << false;
    // Orientation 6 is a quarter turn, applied before fitting: 1000 x 600 becomes 600 x 1000, then
    // 300 x 500.
    QTest::newRow("1000x600 stored sideways") << 1000 << 600 << 6 << QSize(300, 500) << true;
    QTest::newRow("40x20 stored sideways") << 40 << 20 << 8 << QSize(20, 40) << false;
}

void PicDescTest::previewSize()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, orientation);
    QFETCH(QSize, shown);
    QFETCH(bool, stretched);
    Editor e({{"big.jpg", ""}, {"small.jpg", ""}});
    e.folder.jpeg("small.jpg", 10, 10);
    // The files are replaced before the opening, which loads the first. The small one comes second
    // so that the label has to shrink again after the move.
    e.folder.jpeg("big.jpg", width, height, orientation);
    QVERIFY(e.open());
    // The top left corner stays at (13, 7); only the size follows the picture.
    QCOMPARE(e.picture()->geometry(), QRect(QPoint(13, 7), shown));
    QCOMPARE(e.picture()->hasScaledContents(), stretched);
    const QPixmap pixmap = e.picture()->pixmap();
    // The decoded picture is upright and never smaller than it is shown.
    QVERIFY(pixmap.width() >= shown.width() && pixmap.height() >= shown.height());
    QCOMPARE(pixmap.width() > pixmap.height(), shown.width() > shown.height());
    // Without stretching, one pixel of the picture is one of the label, so the sizes must match
    // exactly.
    if (!stretched)
        QCOMPARE(pixmap.size(), shown);

    e.click("btnPgDn");
    QCOMPARE(e.picture()->geometry(), QRect(13, 7, 10, 10));
}

void PicDescTest::previewKinds_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("size");  // the picture's own size
    QTest::addColumn<QSize>("image"); // the image drawn
    QTest::addColumn<QString>("error");
    const auto bytes = [](const std::string &b) { return QByteArray::fromStdString(b); };
    QTest::newRow("bitmap") << "x.bmp" << bytes(pictavo::test::bmpFile(30, 20)) << QSize(30, 20) << QSize(30, 20) << "";
    // The file holds a 48 x 48 icon, yet both the reported size and the image are 32 x 32.
    QTest::newRow("icon at the standard size") << "x.ico" << bytes(imageFile(48, 48, "ICO")) << QSize(32, 32)
                                               << QSize(32, 32) << "";
    QTest::newRow("metafile placeholder") << "x.wmf" << bytes(placeableMetafile(200, 100)) << QSize(200, 100)
                                          << QSize(200, 100) << "";
    // The reported size stays that of the metafile, while the image is drawn at a quarter of it:
    // 2000 x 1000 gives 500 x 250.
    QTest::newRow("big metafile drawn fitted") << "x.wmf" << bytes(placeableMetafile(2000, 1000))
                                               << QSize(2000, 1000) << QSize(500, 250) << "";
    // An empty file is no error for a JPEG: the preview has no size and no image.
    QTest::newRow("empty JPEG") << "x.jpg" << QByteArray() << QSize(0, 0) << QSize(0, 0) << "";
    // The extension picks the decoder, not the contents: good JPEG bytes in a .bmp file are
    // refused.
    QTest::newRow("JPEG bytes in a bitmap") << "x.bmp" << bytes(imageFile(8, 8, "JPG")) << QSize() << QSize()
                                            << "invalid: Bitmap image is not valid";
    // An expected text that begins with "invalid:" is compared only as a beginning, so the
    // decoder's number after the # is left open.
    QTest::newRow("not a JPEG") << "x.jpg" << QByteArray("GIF89a") << QSize() << QSize()
                                << "invalid: JPEG error #";
    QTest::newRow("unknown extension") << "x.png" << bytes(imageFile(8, 8, "PNG")) << QSize() << QSize()
                                       << "invalid: Unknown picture file extension (.png)";
    // The test writes no file for this name. The failure is a plain Error, not an InvalidPicture,
    // as the prefix tells.
    QTest::newRow("missing file") << "gone.jpg" << QByteArray() << QSize() << QSize()
                                  << "error: Cannot open file gone.jpg";
}

// With the option, the other kinds are decoded as the copies are: upright, their alpha kept.
void PicDescTest::previewOtherKinds()
{
    PictureFolder folder;
    pictavo::test::writeBytes(folder.path("phone.heic"),
                              pictavo::test::makeHeif({.width = 64, .height = 32, .orientation = 6}));
    pictavo::test::writeBytes(folder.path("shot.png"), pictavo::test::makePng({.width = 30, .height = 20, .alpha = true}));
    pictavo::test::writeBytes(folder.path("bad.webp"), {'R', 'I', 'F', 'F', 0, 0, 0, 0});

    // The names are relative, which works because a PictureFolder makes itself the current
    // directory. The last argument turns on the other kinds.
    const pictavo::Preview heic = pictavo::loadPreview("phone.heic", pictavo::PreviewScale::Fitted, true);
    QCOMPARE(heic.image.size(), QSize(32, 64));
    QCOMPARE(QSize(heic.size.width, heic.size.height), QSize(32, 64));
    // Turned a quarter clockwise: the stored bottom-left corner (no red, full green) is the top left.
    const QColor corner = heic.image.pixelColor(0, 0);
    // The bounds leave room for lossy compression, which does not return the exact colour.
    QVERIFY2(corner.red() < 40 && corner.green() > 215, qPrintable(corner.name()));

    const pictavo::Preview png = pictavo::loadPreview("shot.png", pictavo::PreviewScale::Fitted, true);
    QCOMPARE(png.image.size(), QSize(30, 20));
    QVERIFY(png.image.hasAlphaChannel());
    // PNG is lossless, so the alpha value is compared exactly.
    QCOMPARE(png.image.pixelColor(29, 0).alpha(), 55);

    try {
        pictavo::loadPreview("bad.webp", pictavo::PreviewScale::Fitted, true);
        // Reached only if nothing was thrown. QFAIL ends the test, so the part below runs only
        // after the expected exception.
        QFAIL("a damaged WebP file was shown");
    } catch (const pictavo::InvalidPicture &e) {
        QCOMPARE(QString(e.what()), QString("WebP image is not valid"));
    }
    try {
        // The same file that was decoded above is refused when the option is left at its default.
        pictavo::loadPreview("shot.png");
        QFAIL("a PNG picture was shown without the option");
    } catch (const pictavo::InvalidPicture &e) {
        QCOMPARE(QString(e.what()), QString("Unknown picture file extension (.png)"));
    }
}

// With the option, a video is shown as a stand-in of its shown size (turned by its track's
// matrix), read from its header; one whose header cannot be read leaves the area empty, as
// a broken picture does. Without the option a video is of no known kind.
void PicDescTest::previewVideos()
{
    PictureFolder folder;
    pictavo::test::Clip turned;
    turned.width = 640;
    turned.height = 360;
    turned.rotate = 90;
    if (!pictavo::test::makeClip(folder.path("IMG_0412.MOV"), turned))
        QSKIP("ffmpeg is not installed");
    folder.write("broken.mp4", "not a movie");

    const pictavo::Preview fitted = pictavo::loadPreview("img_0412.mov", pictavo::PreviewScale::Fitted, false, true);
    QCOMPARE(QSize(fitted.size.width, fitted.size.height), QSize(360, 640));
    QCOMPARE(fitted.image.size(), QSize(281, 500));
    const pictavo::Preview full = pictavo::loadPreview("IMG_0412.MOV", pictavo::PreviewScale::Full, false, true);
    QCOMPARE(full.image.size(), QSize(360, 640));
    QCOMPARE(full.image.pixelColor(0, 0), QColor(0x80, 0x80, 0x80)); // its frame

    const auto invalid = [](const std::string &name, bool videos) {
        try {
            pictavo::loadPreview(name, pictavo::PreviewScale::Fitted, false, videos);
        } catch (const pictavo::InvalidPicture &e) {
            return QString(e.what());
        }
        return QString("(shown)");
    };
    QCOMPARE(invalid("broken.mp4", true), QString("MP4 video is not valid"));
    QCOMPARE(invalid("IMG_0412.MOV", false), QString("Unknown picture file extension (.MOV)"));
    try {
        pictavo::loadPreview("gone.webm", pictavo::PreviewScale::Fitted, false, true);
        QFAIL("a missing video was shown");
    } catch (const pictavo::InvalidPicture &) {
        QFAIL("a missing video is no invalid picture");
    } catch (const pictavo::Error &e) {
        QCOMPARE(QString(e.what()), QString("Cannot open file gone.webm"));
    }
}

void PicDescTest::videoLength_data()
{
    QTest::addColumn<qint64>("milliseconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("none") << qint64(0) << "0:00";
    QTest::newRow("rounded down") << qint64(7499) << "0:07";
    QTest::newRow("rounded up to a minute") << qint64(59500) << "1:00";
    QTest::newRow("minutes") << qint64(750000) << "12:30";
    QTest::newRow("hours") << qint64(3723000) << "1:02:03";
}

void PicDescTest::videoLength()
{
    QFETCH(qint64, milliseconds);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(pictavo::videoLengthText(milliseconds)), text);
}

// With the option the editor shows a video's stand-in at its shown size and takes its
// description and a new name as a picture's.
void PicDescTest::editsAVideo()
{
    Editor e({{"IMG_0412.MOV", "Cake"}, {"z.jpg", ""}});
    pictavo::test::Clip turned;
    turned.rotate = 90;
    if (!pictavo::test::makeClip(e.folder.path("IMG_0412.MOV"), turned))
        QSKIP("ffmpeg is not installed");
    e.state.main.Page.Videos = true;
    QVERIFY(e.open());
    QCOMPARE(e.picture()->geometry(), QRect(13, 7, 32, 64));
    QCOMPARE(e.picture()->pixmap().size(), QSize(32, 64));
    QCOMPARE(e.state.common.PicWidth, 32);
    QCOMPARE(e.memo()->toPlainText(), QStringLiteral("Cake"));

    const std::string bytes = e.folder.read("IMG_0412.MOV");
    e.typeInMemo(" and candles");
    e.typeFileName("Birthday.MOV");
    e.click("bntSave");
    QVERIFY(e.messages.shown.isEmpty());
    QVERIFY(!e.folder.exists("IMG_0412.MOV"));
    QCOMPARE(e.folder.read("Birthday.MOV"), bytes);
    QCOMPARE(e.folder.catalog().at(0), (pictavo::TPicRec{"Birthday.MOV", "Cake and candles", 0}));
}

// With the option a moving photo's clip takes the new name of its photo.
void PicDescTest::renamesAMovingPhotosClip()
{
    Editor e({{"IMG_0412.JPG", "Cake"}, {"z.jpg", ""}});
    if (!pictavo::test::makeClip(e.folder.path("IMG_0412.MOV")))
        QSKIP("ffmpeg is not installed");
    e.state.main.Page.Videos = true;
    QVERIFY(e.open());
    const std::string clip = e.folder.read("IMG_0412.MOV");
    e.typeFileName("Birthday");
    e.click("bntSave");
    QVERIFY(e.messages.shown.isEmpty());
    QVERIFY(e.folder.exists("Birthday.JPG"));
    QVERIFY(!e.folder.exists("IMG_0412.MOV"));
    QCOMPARE(e.folder.read("Birthday.MOV"), clip);

    // Without the option the clip is a file like any other.
    e.state.main.Page.Videos = false;
    e.typeFileName("Party");
    e.click("bntSave");
    QVERIFY(e.folder.exists("Party.JPG"));
    QVERIFY(e.folder.exists("Birthday.MOV"));
}

// With ffmpeg the editor shows a video's poster frame in place of its stand-in, with its
// length beside its name; moving on to a picture before the poster comes leaves the picture
// shown.
void PicDescTest::showsAVideosPosterFrame()
{
    Editor e({{"clip.mp4", ""}, {"z.jpg", ""}});
    pictavo::test::Clip red;
    red.width = 160;
    red.height = 120;
    red.video.insert(red.video.begin(), {"-vf", "drawbox=x=0:y=0:w=iw:h=ih:color=red:t=fill"});
    if (!pictavo::test::makeClip(e.folder.path("clip.mp4"), red))
        QSKIP("ffmpeg is not installed");
    e.state.main.Page.Videos = true;
    QVERIFY(e.open());
    const auto shownRed = [&] {
        const QImage image = e.picture()->pixmap().toImage();
        const QRgb centre = image.isNull() ? 0 : image.pixel(image.width() / 2, image.height() / 2);
        return qRed(centre) > 200 && qGreen(centre) < 60 && qBlue(centre) < 60;
    };
    QTRY_VERIFY_WITH_TIMEOUT(shownRed(), 10000);
    QCOMPARE(e.picture()->pixmap().size(), QSize(160, 120));
    QCOMPARE(e.label("lblLength")->text(), QStringLiteral("0:01"));

    e.click("btnPgDn");
    QCOMPARE(e.label("lblLength")->text(), QString());
    e.click("btnPgUp");
    QVERIFY(!shownRed());
    e.click("btnPgDn");
    QTest::qWait(1000);
    QCOMPARE(e.picture()->pixmap().size(), QSize(16, 8));
    QCOMPARE(e.label("lblLength")->text(), QString());
}

void PicDescTest::previewKinds()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, size);
    QFETCH(QSize, image);
    QFETCH(QString, error);
    PictureFolder folder;
    // For the missing file the folder stays empty, so the load itself has to report it.
    if (name != "gone.jpg")
        folder.write(name.toStdString(), bytes.toStdString());
    try {
        const pictavo::Preview preview = pictavo::loadPreview(name.toStdString());
        // A row that expects an error must not get here, and its text is then shown as the reason
        // for the failure.
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(QSize(preview.size.width, preview.size.height), size);
        QCOMPARE(preview.image.size(), image);
    } catch (const pictavo::InvalidPicture &e) {
        // Every string starts with an empty one, so the second condition is needed: without it an
        // exception in a row that expects none would pass.
        QVERIFY2(("invalid: " + QString::fromStdString(e.what())).startsWith(error) && !error.isEmpty(), e.what());
    } catch (const pictavo::Error &e) {
        QCOMPARE("error: " + QString::fromStdString(e.what()), error);
    }
}

void PicDescTest::previewColours_data()
{
    // The value is an index into the array of profiles in the test, so both must keep the same
    // order.
    QTest::addColumn<int>("profile");   // 0 none, 1 Adobe RGB, 2 Display P3, 3 sRGB
    QTest::newRow("no profile") << 0;
    QTest::newRow("Adobe RGB") << 1;
    QTest::newRow("Display P3") << 2;
    QTest::newRow("sRGB") << 3;
}

// The preview shows a photo's colours as the web copies do: converted to sRGB from its
// profile, and marked sRGB.
void PicDescTest::previewColours()
{
    QFETCH(int, profile);
    pictavo::test::JpegFixture f{.width = 640, .height = 480, .quality = 98, .colour = pictavo::test::Colour::YCbCr};
    f.rgb[0] = 40;
    f.rgb[1] = 190;
    f.rgb[2] = 70;
    PictureFolder folder;
    folder.write("plain.jpg", pictavo::test::asText(pictavo::test::makeJpeg(f)));
    const pictavo::test::Icc profiles[] = {{}, pictavo::test::adobeRgbProfile(), pictavo::test::displayP3Profile(),
                                          pictavo::test::srgbProfile()};
    // Set only after plain.jpg was written, so the two files differ in nothing but the profile.
    f.icc = profiles[profile];
    folder.write("photo.jpg", pictavo::test::asText(pictavo::test::makeJpeg(f)));

    // The reference is read back from a decoded JPEG without a profile, not taken from f.rgb. What
    // compression does to the colour is then the same on both sides.
    const QColor stored = pictavo::loadPreview("plain.jpg").image.pixelColor(320, 240);
    const pictavo::Preview preview = pictavo::loadPreview("photo.jpg");
    QCOMPARE(preview.image.colorSpace(), QColorSpace(QColorSpace::SRgb));
    std::array<std::uint8_t, 3> want = {static_cast<std::uint8_t>(stored.red()), static_cast<std::uint8_t>(stored.green()),
                                        static_cast<std::uint8_t>(stored.blue())};
    // Without a profile the stored values are expected as they are.
    if (!f.icc.empty())
        want = pictavo::test::srgbOf(f.icc, {want[0], want[1], want[2]});
    const QColor shown = preview.image.pixelColor(preview.image.width() / 2, preview.image.height() / 2);
    // One level of difference per channel is allowed for rounding in the conversion.
    QVERIFY2(std::abs(shown.red() - want[0]) <= 1 && std::abs(shown.green() - want[1]) <= 1 &&
                 std::abs(shown.blue() - want[2]) <= 1,
             qPrintable(QStringLiteral("shown %1 %2 %3, wanted %4 %5 %6")
                            .arg(shown.red()).arg(shown.green()).arg(shown.blue())
                            .arg(want[0]).arg(want[1]).arg(want[2])));
    // For the two profiles wider than sRGB the colour must visibly change, by more than 10 levels
    // over red and green. This guards against an expected value that was itself not converted.
    if (profile == 1 || profile == 2)
        QVERIFY(std::abs(shown.green() - stored.green()) + std::abs(shown.red() - stored.red()) > 10);
}

void PicDescTest::formControls()
{
    Editor e(threePictures);
    // The modal opening is maximized.
    bool maximized = false;
    // The state is read inside the event loop, while the window is still open; after exec() it
    // would be too late.
    QTimer::singleShot(0, e.window.get(), [&] {
        maximized = e.window->windowState().testFlag(Qt::WindowMaximized);
        e.window->close();
    });
    e.window->exec();
    QVERIFY(maximized);

    QVERIFY(e.open());
    // The Tab key visits the memo, the four buttons and then the field.
    e.memo()->setFocus();
    // The list starts with the control after the memo and ends with the memo, so six Tabs go once
    // round. It also shows that Tab in the memo moves on and types no tab.
    const QList<QWidget *> order = {e.button("bntSave"), e.button("btnPgUp"), e.button("btnPgDn"),
                                    e.button("btnExit"), e.field(), e.memo()};
    for (QWidget *next : order) {
        QTest::keyClick(e.window->focusWidget(), Qt::Key_Tab);
        QCOMPARE(e.window->focusWidget(), next);
    }
    // Enter in the memo is a line break; Enter in the field presses no button.
    e.typeInMemo("x");
    QTest::keyClick(e.memo(), Qt::Key_Return);
    QCOMPARE(e.memo()->toPlainText(), QStringLiteral("firstx\n"));
    e.field()->setFocus();
    // In a dialog Enter can press a default button. The checks below would each notice one: Exit
    // would hide the window, Page Down change the number, and Save put "firstx" into the
    // catalogue.
    QTest::keyClick(e.field(), Qt::Key_Return);
    QVERIFY(e.window->isVisible());
    QCOMPARE(e.shownNumber(), QStringLiteral("1"));
    QCOMPARE(e.folder.catalog().at(0).Description, std::string("first"));
}

void PicDescTest::emptyListTouchesNoEntry()
{
    Editor e(std::vector<Picture>{}, false);
    QVERIFY(e.open());
    e.key(Qt::Key_PageDown);
    e.key(Qt::Key_PageUp);
    // With no pictures the editor is at both ends at once, so each key only reports its end.
    QCOMPARE(e.messages.shown,
             (QStringList{"information: We are at the last image", "information: We are at the first image"}));
    e.typeFileName("x");
    // Typing here takes the focus from the field, so Save comes with a typed name and a typed text
    // but no entry for either. It must do nothing with them and report nothing.
    e.typeInMemo("text");
    e.click("bntSave");
    QCOMPARE(e.messages.shown.size(), 2);
    QVERIFY(e.folder.catalog().empty());
    QVERIFY(e.state.common.PicList.empty());
}

void PicDescTest::renameByButton_data()
{
    QTest::addColumn<QString>("oldName");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("onDisk"); // the file's name afterwards
    QTest::addColumn<bool>("renamed");
    // A name without the file's own extension gets it added in capitals.
    QTest::newRow("extension added") << "Beach.jpg" << "Sunset" << "Sunset.JPG" << true;
    // The extension is recognised in either case, and the name is then used as typed.
    QTest::newRow("own extension kept") << "Beach.jpg" << "sunset.jpg" << "sunset.jpg" << true;
    QTest::newRow("other extension") << "Beach.jpg" << "Sunset.png" << "Sunset.png.JPG" << true;
    // A name that differs only in case counts as the same name: the file is left alone and the
    // field keeps what was typed.
    QTest::newRow("case only") << "Beach.jpg" << "BEACH.JPG" << "Beach.jpg" << false;
    // For a .jpeg file nothing is added, so the new name has no extension at all.
    QTest::newRow("jpeg gets nothing") << "Dog.jpeg" << "Cat" << "Cat" << true;
    QTest::newRow("emptied") << "Beach.jpg" << "" << ".JPG" << true;
    QTest::newRow("bitmap") << "Old.bmp" << "New" << "New.BMP" << true;
}

void PicDescTest::renameByButton()
{
    QFETCH(QString, oldName);
    QFETCH(QString, typed);
    QFETCH(QString, onDisk);
    QFETCH(bool, renamed);
    const std::string old = oldName.toStdString();
    const std::string now = onDisk.toStdString();
    Editor e({{old, "text"}, {"z.jpg", ""}});
    QVERIFY(e.open());
    // The contents identify the file: the same bytes under the new name show that it was renamed
    // and not made anew.
    const std::string bytes = e.folder.read(old);
    e.typeFileName(typed);
    // The click takes the focus from the field, so the typed name is renamed to first.
    e.click("bntSave");
    QVERIFY(e.messages.shown.isEmpty());
    QCOMPARE(e.folder.exists(old), !renamed);
    QCOMPARE(e.folder.read(now), bytes);
    QCOMPARE(e.window->renamedSinceShow(), renamed);
    QCOMPARE(QString::fromStdString(e.fileName(1)), onDisk);
    QCOMPARE(e.field()->text(), renamed ? onDisk : typed);
    // The rename comes before the save, so the catalogue already has the new name.
    QCOMPARE(QString::fromStdString(e.folder.catalog().at(0).FileName), onDisk);
    QCOMPARE(e.fileName(2), std::string("z.jpg"));

    // The next opening starts without a rename.
    e.window->hide();
    QVERIFY(e.open());
    QVERIFY(!e.window->renamedSinceShow());
}

void PicDescTest::renameFailures_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");
    QTest::newRow("existing file") << "Sunset" << "plain: Error: Sunset.JPG already exists!";
    // The comparison with existing names ignores case, and the message quotes the name as typed.
    QTest::newRow("existing file in other case") << "sunset.jpg" << "plain: Error: sunset.jpg already exists!";
    // The extension is added before the name is checked, so it appears in the message.
    QTest::newRow("slash") << "sub/x" << "plain: Error: sub/x.JPG is not a valid file name!";
    // With the extension this is 304 characters, beyond the 255 that common file systems allow.
    QTest::newRow("too long") << QString(300, u'x') << "plain: Error: " + QString(300, u'x') + ".JPG is not a valid file name!";
}

void PicDescTest::renameFailures()
{
    QFETCH(QString, typed);
    QFETCH(QString, message);
    Editor e({{"Beach.jpg", ""}, {"Sunset.JPG", ""}});
    // The folder exists, so a rename into it could succeed if the slash were not refused.
    e.folder.folder("sub");
    const std::string sunset = e.folder.read("Sunset.JPG");
    QVERIFY(e.open());
    e.typeFileName(typed);
    e.click("btnPgDn");
    QCOMPARE(e.messages.shown, QStringList{message});
    QVERIFY(e.folder.exists("Beach.jpg"));
    QCOMPARE(e.folder.read("Sunset.JPG"), sunset);
    QVERIFY(!e.folder.exists("sub/x.JPG"));
    QCOMPARE(e.fileName(1), std::string("Beach.jpg"));
    QVERIFY(!e.window->renamedSinceShow());
    // The button's own action follows, and the focus is in the field.
    QCOMPARE(e.shownNumber(), QStringLiteral("2"));
    QCOMPARE(e.window->focusWidget(), e.field());
    // The failed rename is no longer pending.
    e.click("bntSave");
    QCOMPARE(e.messages.shown.size(), 1);
}

void PicDescTest::pendingRenameSurvivesKeyMoves()
{
    Editor e({{"Beach.jpg", "sand"}, {"b.jpg", "second"}});
    QVERIFY(e.open());
    e.typeFileName("Sunset");
    // Leaving the field makes the rename pending, but nothing happens to the file yet.
    QTest::keyClick(e.field(), Qt::Key_Tab);
    QCOMPARE(e.window->focusWidget(), e.memo());
    e.key(Qt::Key_PageDown);
    QCOMPARE(e.shownNumber(), QStringLiteral("2"));
    QVERIFY(e.folder.exists("Beach.jpg"));

    // Pressing a button applies the rename, to the picture it was typed for, although picture 2 is
    // shown by now.
    e.click("bntSave");
    QVERIFY(!e.folder.exists("Beach.jpg"));
    QVERIFY(e.folder.exists("Sunset.JPG"));
    QCOMPARE(e.fileName(1), std::string("Sunset.JPG"));
    // The field belongs to the picture on show, so the new name of picture 1 must not appear in
    // it.
    QCOMPARE(e.field()->text(), QStringLiteral("b.jpg"));
    const auto records = e.folder.catalog();
    QCOMPARE(records.at(0).FileName, std::string("Sunset.JPG"));
    QCOMPARE(records.at(1).FileName, std::string("b.jpg"));
}

void PicDescTest::keyMoveDropsTypedName()
{
    Editor e({{"Beach.jpg", ""}, {"b.jpg", ""}});
    QVERIFY(e.open());
    e.typeFileName("Sunset");
    // The focus does not leave the field, so no rename becomes pending, and the move writes the
    // next name over the typed one.
    e.key(Qt::Key_PageDown); // the field keeps the focus
    QCOMPARE(e.field()->text(), QStringLiteral("b.jpg"));
    e.click("bntSave");
    QVERIFY(e.folder.exists("Beach.jpg"));
    QVERIFY(e.folder.exists("b.jpg"));
    QVERIFY(!e.window->renamedSinceShow());
}

void PicDescTest::acceleratorKeepsFocus()
{
    Editor e({{"Beach.jpg", ""}, {"b.jpg", ""}, {"c.jpg", ""}});
    QVERIFY(e.open());
    e.typeFileName("Sunset");
    // An accelerator presses the button without giving it the focus, so the typed name is dropped
    // here, just as on a key move.
    QTest::keyClick(e.field(), Qt::Key_N, Qt::AltModifier);
    // Qt releases a button pressed by its accelerator only after a short delay, so the result is
    // waited for.
    QTRY_COMPARE(e.shownNumber(), QStringLiteral("2"));
    QCOMPARE(e.window->focusWidget(), e.field());
    QVERIFY(e.folder.exists("Beach.jpg"));

    // A rename made pending by leaving the field is applied by an accelerator.
    e.typeFileName("Bee");
    QTest::keyClick(e.field(), Qt::Key_Tab);
    QTest::keyClick(e.memo(), Qt::Key_S, Qt::AltModifier);
    QTRY_VERIFY(e.folder.exists("Bee.JPG"));
    QCOMPARE(e.fileName(2), std::string("Bee.JPG"));
    QCOMPARE(e.window->focusWidget(), e.memo());
    // The S of the accelerator must not have been typed into the memo.
    QCOMPARE(e.memo()->toPlainText(), QString());
}

void PicDescTest::pendingRenameAcrossOpenings()
{
    Editor e({{"Beach.jpg", ""}, {"b.jpg", ""}});
    QVERIFY(e.open());
    e.typeFileName("Sunset");
    QTest::keyClick(e.field(), Qt::Key_Tab);
    // Closing does not apply the pending rename, but does not forget it either.
    e.window->close();
    QVERIFY(e.folder.exists("Beach.jpg"));

    // Another opening over the same folder: the first button press renames, and the entry
    // of that file learns its new name.
    QVERIFY(e.open());
    e.click("bntSave");
    QVERIFY(e.folder.exists("Sunset.JPG"));
    QCOMPARE(e.fileName(1), std::string("Sunset.JPG"));
    // The renamed file is the picture on show, so this time the field follows.
    QCOMPARE(e.field()->text(), QStringLiteral("Sunset.JPG"));

    // Pending when the list shows another folder: the file is renamed, no entry touched.
    e.typeFileName("Dawn");
    QTest::keyClick(e.field(), Qt::Key_Tab);
    e.window->close();
    const PictureFolder other; // the current directory from here on
    // This file has the name the pending rename starts from. An entry matched by name alone,
    // without its folder, would be changed by mistake.
    other.jpeg("Sunset.JPG");
    const std::string otherPath = other.path();
    e.state.common.PicDirPath = otherPath;
    e.state.common.CatalogPath = pictavo::joinPath(otherPath, pictavo::CatalogName);
    pictavo::BuildPicList(e.state, {"Sunset.JPG"});
    pictavo::LoadDescriptions(e.state);
    QVERIFY(e.open());
    e.click("bntSave");
    // The file is renamed in its first folder although the current directory is now another, so
    // the rename remembers where its file was.
    QVERIFY(e.folder.exists("Dawn.JPG"));
    QCOMPARE(e.fileName(1), std::string("Sunset.JPG"));
    QVERIFY(other.exists("Sunset.JPG"));
    // The flag tells that a file was renamed since the opening, even when no entry of the list
    // changed.
    QVERIFY(e.window->renamedSinceShow());
}

// ---- the caption from the picture's file ----

void writeCaptioned(const Editor &e, const std::string &name, const std::string &caption)
{
    e.folder.write(name, pictavo::test::asText(pictavo::test::captionedJpeg(caption)));
}

// The button is there for a picture whose file has a caption; it puts the caption in as
// one edit, by a click or its accelerator (whose letter no other control takes), and undo
// takes it back; a move saves it as typing would.
void PicDescTest::fromPictureIsOneUndoableEdit()
{
    Editor e({{"a.jpg", ""}, {"b.jpg", ""}, {"c.jpg", ""}});
    writeCaptioned(e, "a.jpg", "Sunset\nat sea");
    writeCaptioned(e, "c.jpg", "Harbour");
    QVERIFY(e.open());
    QPushButton *button = e.button("btnFromPicture");
    QVERIFY(button->isEnabled());
    int takesP = 0;
    for (const QPushButton *b : e.window->findChildren<QPushButton *>())
        takesP += b->text().contains(QStringLiteral("&p"), Qt::CaseInsensitive) ? 1 : 0;
    QCOMPARE(takesP, 1);

    e.click("btnFromPicture");
    QCOMPARE(e.memo()->toPlainText(), QStringLiteral("Sunset\nat sea"));
    QCOMPARE(e.window->focusWidget(), e.memo());
    QTest::keyClick(e.memo(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(e.memo()->toPlainText(), QString());
    QTest::keyClick(e.memo(), Qt::Key_Y, Qt::ControlModifier);
    e.click("btnPgDn");
    QCOMPARE(e.folder.catalog().at(0).Description, std::string("Sunset\r\nat sea"));
    QVERIFY(!button->isEnabled());

    e.click("btnPgDn");
    QVERIFY(button->isEnabled());
    QTest::keyClick(e.memo(), Qt::Key_P, Qt::AltModifier);
    QTRY_COMPARE(e.memo()->toPlainText(), QStringLiteral("Harbour"));
}

// As a paste: a caption that cannot go in at all is refused whole, with nothing to undo;
// one that goes in only in part is cut at 255 bytes, and one undo takes it all back.
void PicDescTest::fromPictureKeepsTheLimit()
{
    Editor e(std::vector<Picture>{{"a.jpg", ""}});
    writeCaptioned(e, "a.jpg", "Sunset at sea");
    QVERIFY(e.open());
    e.typeInMemo(QString(255, u'a'));
    e.click("btnFromPicture");
    QCOMPARE(e.memo()->toPlainText(), QString(255, u'a'));
    QTest::keyClick(e.memo(), Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(e.memo()->toPlainText().size() < 255);

    e.memo()->clear();
    e.typeInMemo(QString(250, u'a'));
    e.click("btnFromPicture");
    QCOMPARE(e.memo()->toPlainText(), QString(250, u'a') + QStringLiteral("Sunse"));
    QTest::keyClick(e.memo(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(e.memo()->toPlainText(), QString(250, u'a'));
}

// Supplies main() with the QApplication that the widgets need. The .moc file is included because
// the class with Q_OBJECT is declared in a source file, not in a header.
QTEST_MAIN(PicDescTest)
#include "picdesc_test.moc"
