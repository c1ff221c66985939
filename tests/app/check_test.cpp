// The main window's "Check" button and the findings dialog, driven through their controls.

#include "app/Check.h"
#include "app/Main.h"
#include "app/PicDesc.h"
#include "core/Common.h"
#include "core/State.h"
#include "support/jpeg_fixture.h"
#include "controls.h"
#include "picture_folder.h"
#include "recording_messages.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

namespace {

// The texts of the list's entries.
QStringList entries(QListWidget *list)
{
    // Group headings such as "No description" are items of the list too, so they are counted and
    // returned with the findings.
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

// Null when no entry fits. The steps check for it, since a crash inside an open dialog would hide
// what went wrong. The item belongs to the list and is of no use once the list is filled anew.
QListWidgetItem *entryStartingWith(QListWidget *list, const QString &start)
{
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text().startsWith(start))
            return list->item(i);
    return nullptr;
}

// Plays one step for each modal window in turn: a step runs once the window it waits for is
// the active modal one, and returns false while it is not yet there. A step that never
// comes closes the modal window after a few seconds, so a fault ends in a failure, not a
// hang.
class ModalScript : public QObject {
public:
    using Step = std::function<bool(QWidget *modal)>;

    // Must be made before the click that opens the first window: that click does not return while
    // the window is open, and the timer goes on firing in the window's own event loop.
    explicit ModalScript(std::vector<Step> steps) : steps(std::move(steps))
    {
        connect(&timer, &QTimer::timeout, this, [this] { tick(); });
        timer.start(5);
    }

    // False as well when a step is left unplayed because its window did not come. Once a window
    // had to be closed by force, later steps cannot make up for it.
    bool finished() const { return next == steps.size() && !stuck; }

private:
    void tick()
    {
        QWidget *modal = QApplication::activeModalWidget();
        // The counter moves on after the step has returned. A step must therefore not wait inside
        // a window that the next step is meant to handle, for the ticks in there would call the
        // same step again.
        if (next < steps.size() && modal && modal->isVisible() && steps[next](modal)) {
            ++next;
            ticks = 0;
            return;
        }
        // At 5 ms a tick this is about five seconds without progress. The count is not set back
        // here, so a further window that shows up is closed at the next tick unless a step takes
        // it. Windows left open after the last step end the same way.
        if (++ticks > 1000 && modal) {
            stuck = true;
            modal->close();
        }
    }

    std::vector<Step> steps;
    std::size_t next = 0;
    int ticks = 0;
    bool stuck = false;
    // Declared last and so destroyed first: no tick can come when the steps are already gone.
    QTimer timer;
};

} // namespace

class CheckTest : public QObject {
    Q_OBJECT

private slots:
    void buttonPlacedAndEnabledLikeEditDescriptions_data();
    void buttonPlacedAndEnabledLikeEditDescriptions();
    void findingLeadsToTheEditorAndComesBackRefreshed();
    void recheckedListKeepsThePlace_data();
    void recheckedListKeepsThePlace();
    void findingsNameTheCheckBoxes();
    void optionsGiveWayToBoxes_data();
    void optionsGiveWayToBoxes();
};

void CheckTest::buttonPlacedAndEnabledLikeEditDescriptions_data()
{
    // QFETCH looks the value up by this name and type, so both must match there.
    QTest::addColumn<bool>("withPicture");
    QTest::newRow("a folder with a picture") << true;
    QTest::newRow("a folder without pictures") << false;
}

void CheckTest::buttonPlacedAndEnabledLikeEditDescriptions()
{
    QFETCH(bool, withPicture);
    PictureFolder folder;
    if (withPicture)
        folder.jpeg("a.jpg");
    pictavo::State state;
    RecordingMessages messages;
    // The folder has its content before the window is made, and nothing afterwards tells the
    // window to look again.
    TfrmMain window(state, messages);

    QPushButton *check = control<QPushButton>(window, "btnCheck");
    // The ampersand marks K as the shortcut letter.
    QCOMPARE(check->text(), QString("Chec&k"));
    QCOMPARE(check->isEnabled(), withPicture);
    QCOMPARE(check->isEnabled(), control<QPushButton>(window, "btnEditDesc")->isEnabled());
    // In free space: it covers no other control of the window.
    for (QWidget *other : check->parentWidget()->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        if (other != check)
            QVERIFY2(!check->geometry().intersects(other->geometry()), qPrintable(other->objectName()));
    // Tab order: right after "About", before "Exit".
    QCOMPARE(control<QPushButton>(window, "btnAbout")->nextInFocusChain(), check);
    QCOMPARE(check->nextInFocusChain(), control<QPushButton>(window, "btnExit"));
}

// A finding about a picture opens the editor at that picture; what is fixed there is gone
// from the findings shown when the editor closes. A finding about the page opens nothing.
void CheckTest::findingLeadsToTheEditorAndComesBackRefreshed()
{
    PictureFolder folder;
    folder.jpeg("a.jpg");
    folder.jpeg("b.jpg");
    // Gives a.jpg a description, which leaves b.jpg as the one picture without.
    folder.write("@.VQD", pictavo::encodeCatalog({{"a.jpg", "Sea", 0}}));
    pictavo::State state;
    RecordingMessages messages;
    TfrmMain window(state, messages);
    // The window does not make its editor itself; it has to be handed over before a finding can
    // lead there.
    TfrmPicDesc editor(state, messages, &window);
    window.setPicDesc(&editor);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Taken before the title is typed, to show at the end that neither the check nor the editor
    // stored it.
    const std::string storedSettings = folder.read("PictavoDir.INI");
    // Typed, not saved: the check uses it all the same.
    control<QLineEdit>(window, "Edit1")->setText("Summer <");

    // The steps note what they see and the checks come after the click. QCOMPARE and QVERIFY leave
    // by a plain return, which a step that returns bool cannot contain, and leaving early would
    // keep the dialog open.
    QStringList firstFindings, refreshedFindings;
    QString firstSummary, refreshedSummary, editorOpenedAt, editorName;
    bool pageFindingOpenedNothing = false;
    ModalScript script({
        [&](QWidget *modal) {
            auto *dialog = qobject_cast<TfrmCheck *>(modal);
            if (!dialog)
                return false;
            QListWidget *list = control<QListWidget>(*dialog, "lstFindings");
            firstFindings = entries(list);
            firstSummary = control<QLabel>(*dialog, "lblSummary")->text();
            // The title's finding is about the page: activating it keeps the dialog open.
            QListWidgetItem *page = entryStartingWith(list, "album.html:");
            // Going on without the entry leaves the dialog open; the next step then waits in vain
            // for the editor, the script closes the window, and finished() reports it.
            if (!page)
                return true;
            list->setCurrentItem(page);
            QTest::keyClick(list, Qt::Key_Return);
            // Read straight after the key press: still open, and with no picture to edit the
            // button is off.
            pageFindingOpenedNothing = dialog->isVisible() &&
                                       !control<QPushButton>(*dialog, "btnEdit")->isEnabled();
            QListWidgetItem *missing = entryStartingWith(list, "b.jpg: no description");
            if (!missing) {
                // Closes the dialog without opening the editor, so the later steps stay unplayed
                // and the test fails without waiting for the time limit.
                dialog->reject();
                return true;
            }
            list->setCurrentItem(missing);
            // The dialog gives way to the editor, which the next step sees as the active modal
            // window.
            QTest::keyClick(list, Qt::Key_Return);
            return true;
        },
        [&](QWidget *modal) {
            if (modal != &editor)
                return false;
            editorOpenedAt = control<QLabel>(editor, "lblPicNo")->text();
            editorName = control<QLineEdit>(editor, "txtFileName")->text();
            QTest::keyClicks(control<QPlainTextEdit>(editor, "memDesc"), "Dunes");
            // Nothing is saved explicitly; leaving through this button is enough for the new
            // description to count in the check that follows.
            control<QPushButton>(editor, "btnExit")->click();
            return true;
        },
        [&](QWidget *modal) {
            auto *dialog = qobject_cast<TfrmCheck *>(modal);
            if (!dialog)
                return false;
            refreshedFindings = entries(control<QListWidget>(*dialog, "lstFindings"));
            refreshedSummary = control<QLabel>(*dialog, "lblSummary")->text();
            control<QPushButton>(*dialog, "btnClose")->click();
            return true;
        },
    });
    // Returns when the whole round of dialog, editor and dialog is over, as all three windows are
    // handled from within this click.
    QTest::mouseClick(control<QPushButton>(window, "btnCheck"), Qt::LeftButton);

    // Comes first, because an unplayed step leaves its texts empty and the comparisons below would
    // then point to the wrong cause.
    QVERIFY(script.finished());
    QCOMPARE(messages.shown, QStringList());
    // Four entries but two findings: each group has its heading as an entry. The title finding
    // comes from the text typed above, not from stored settings.
    QCOMPARE(firstFindings,
             QStringList({"No description",
                          "b.jpg: no description: a screen reader reads out the file name instead; write one in the "
                          "description editor",
                          "Broken markup",
                          "album.html: the title's tags do not balance: a \"<\" that opens no tag; correct them, or "
                          "write &lt; for a plain \"<\": the title is copied into the page as HTML"}));
    QCOMPARE(firstSummary, QString("2 pictures, 2 findings, page 0.0 MB"));
    QVERIFY(pageFindingOpenedNothing);
    QCOMPARE(editorOpenedAt, QString("2"));
    QCOMPARE(editorName, QString("b.jpg"));
    // With b.jpg described its whole group is gone, heading included; what is left is the other
    // heading and the title's finding.
    QCOMPARE(refreshedFindings.size(), 2);
    QCOMPARE(refreshedFindings[0], QString("Broken markup"));
    QCOMPARE(refreshedSummary, QString("2 pictures, 1 finding, page 0.0 MB"));
    QCOMPARE(folder.read("PictavoDir.INI"), storedSettings);

    // "Edit Descriptions" still opens at picture 1.
    QString plainOpenedAt;
    // A second script for a new click: the editor was last opened at picture 2 and must not start
    // there again.
    ModalScript plain({[&](QWidget *modal) {
        if (modal != &editor)
            return false;
        plainOpenedAt = control<QLabel>(editor, "lblPicNo")->text();
        editor.close();
        return true;
    }});
    QTest::mouseClick(control<QPushButton>(window, "btnEditDesc"), Qt::LeftButton);
    QVERIFY(plain.finished());
    QCOMPARE(plainOpenedAt, QString("1"));
}

void CheckTest::recheckedListKeepsThePlace_data()
{
    QTest::addColumn<bool>("openedHasMore"); // the picture opened also holds a GPS position
    QTest::addColumn<QString>("selected");
    // The entry that was activated is gone after the fix and p20.jpg has no other, so the
    // selection goes to the one that took its place.
    QTest::newRow("the next finding") << false << "p21.jpg: no description";
    // Here p20.jpg still has a finding, in another group of the list. Staying with the picture
    // comes before staying at the position.
    QTest::newRow("the same picture") << true << "p20.jpg: the picture holds the GPS position";
}

// A finding in the middle of a long list is fixed in the editor: the list checked anew keeps
// the selection where the user was, in view.
void CheckTest::recheckedListKeepsThePlace()
{
    QFETCH(bool, openedHasMore);
    QFETCH(QString, selected);
    PictureFolder folder;
    // None of the 40 pictures has a description, so there are 40 findings of one kind, and the
    // 20th lies well away from both ends of the list.
    for (int i = 1; i <= 40; ++i) {
        pictavo::test::JpegFixture picture;
        // In the second row of data just the picture that is opened gets a position, so that one
        // entry is the only place the selection can follow it to.
        picture.gps = openedHasMore && i == 20;
        pictavo::test::writeJpeg(folder.path(QString::asprintf("p%02d.jpg", i).toStdString()), picture);
    }
    pictavo::State state;
    RecordingMessages messages;
    TfrmMain window(state, messages);
    TfrmPicDesc editor(state, messages, &window);
    window.setPicDesc(&editor);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // Both keep these values if the list comes back without a selection, and the checks at the end
    // then fail.
    QString current;
    bool inView = false;
    ModalScript script({
        [&](QWidget *modal) {
            auto *dialog = qobject_cast<TfrmCheck *>(modal);
            if (!dialog)
                return false;
            QListWidget *list = control<QListWidget>(*dialog, "lstFindings");
            QListWidgetItem *middle = entryStartingWith(list, "p20.jpg: no description");
            if (!middle) {
                dialog->reject();
                return true;
            }
            list->setCurrentItem(middle);
            QTest::keyClick(list, Qt::Key_Return);
            return true;
        },
        [&](QWidget *modal) {
            if (modal != &editor)
                return false;
            QTest::keyClicks(control<QPlainTextEdit>(editor, "memDesc"), "Dunes");
            control<QPushButton>(editor, "btnExit")->click();
            return true;
        },
        [&](QWidget *modal) {
            auto *dialog = qobject_cast<TfrmCheck *>(modal);
            if (!dialog)
                return false;
            QListWidget *list = control<QListWidget>(*dialog, "lstFindings");
            if (QListWidgetItem *item = list->currentItem()) {
                current = item->text();
                // The whole entry must lie inside the visible part; one cut off at the edge does
                // not count as in view.
                inView = list->viewport()->rect().contains(list->visualItemRect(item));
            }
            control<QPushButton>(*dialog, "btnClose")->click();
            return true;
        },
    });
    QTest::mouseClick(control<QPushButton>(window, "btnCheck"), Qt::LeftButton);

    QVERIFY(script.finished());
    // The message shows the entry that was selected instead.
    QVERIFY2(current.startsWith(selected), qPrintable(current));
    QVERIFY(inView);
    // Index 19 is p20.jpg, as the names count from 1. This reads the catalog file, so it shows
    // that the description was stored and not just held by the editor.
    QCOMPARE(folder.catalog().at(19).Description, std::string("Dunes"));
}

// A file left out for want of the option: the dialog names the window's check box where
// the command line's text names the option.
void CheckTest::findingsNameTheCheckBoxes()
{
    PictureFolder folder;
    folder.jpeg("a.jpg");
    folder.write("b.png", "");
    pictavo::State state;
    RecordingMessages messages;
    TfrmMain window(state, messages);
    QStringList findings;
    ModalScript script({[&](QWidget *modal) {
        auto *dialog = qobject_cast<TfrmCheck *>(modal);
        if (!dialog)
            return false;
        findings = entries(control<QListWidget>(*dialog, "lstFindings"));
        dialog->reject();
        return true;
    }});
    QTest::mouseClick(control<QPushButton>(window, "btnCheck"), Qt::LeftButton);

    QVERIFY(script.finished());
    QVERIFY(findings.contains("b.png: left out of the album: PNG pictures are included only with \"Include PNG, GIF, "
                              "WebP, AVIF and HEIC pictures\"; turn that option on to show it"));
    for (const QString &line : findings)
        QVERIFY2(!line.contains("--"), qPrintable(line));
}

void CheckTest::optionsGiveWayToBoxes_data()
{
    QTest::addColumn<QString>("problem");
    QTest::addColumn<QString>("shown");
    QTest::newRow("named by its words") << "only with Web copies (--web-copies)" << "only with \"Web copies\"";
    QTest::newRow("named by the option alone") << "try --web-copies or --all-kinds"
                                               << "try \"Web copies\" or \"All & more\"";
    QTest::newRow("other words before the option") << "with copies (--web-copies)" << "with copies (\"Web copies\")";
    QTest::newRow("a longer option") << "--web-copies-x and --no-web-copies" << "--web-copies-x and --no-web-copies";
    QTest::newRow("another way without a box") << "use From picture in the editor or --captions"
                                               << "use From picture in the editor";
    QTest::newRow("another way with a box") << "turn it on or --web-copies" << "turn it on or \"Web copies\"";
}

// The rule on its own, over findings made up for it: every option of a box gives way to the
// box's text as shown, once per mention; other options stay, but for one offered after "or"
// as another way, which goes with its "or".
void CheckTest::optionsGiveWayToBoxes()
{
    QFETCH(QString, problem);
    QFETCH(QString, shown);
    TfrmCheck dialog;
    dialog.setOptionBoxes({{"--web-copies", "&Web copies"}, {"--all-kinds", "All && &more"}});
    pictavo::CheckReport report;
    report.findings.push_back({pictavo::FindingKind::LeftOut, 0, "x.png", problem.toStdString(), "advice"});
    dialog.showReport(report);
    QCOMPARE(control<QListWidget>(dialog, "lstFindings")->item(1)->text(), "x.png: " + shown + "; advice");
}

// Supplies main with an application object, which has to exist before any window is made.
QTEST_MAIN(CheckTest)
#include "check_test.moc"
