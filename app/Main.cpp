#include "app/Main.h"

#include "app/About.h"
#include "app/Check.h"
#include "album/Album.h"
#include "album/check.h"
#include "album/copyplan.h"
#include "core/Common.h"
#include "core/livephotos.h"
#include "core/measuring.h"
#include "app/PicDesc.h"
#include "core/VInfoF.h"
#include "imaging/kinds.h"
#include "platform/folder.h"
#include "platform/mounts.h"
#include "app/fonts.h"
#include "app/guard.h"
#include "ui_Main.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QListWidgetItem>
#include <QPalette>
#include <QProgressDialog>
#include <QPushButton>
#include <QStorageInfo>
#include <QStyle>

#include <algorithm>
#include <filesystem>
#include <utility>

namespace {

QString toQ(const std::string &bytes)
{
    return QString::fromStdString(bytes);
}

// The window's frame, title bar included.
constexpr QSize OuterSize(684, 398);
constexpr QPoint OuterPlace(75, 82);

// The path an entry of DCB1 or DLB1 stands for, kept byte for byte.
constexpr int PathRole = Qt::UserRole;

std::string entryPath(const QVariant &data)
{
    return data.toByteArray().toStdString();
}

QVariant pathData(const std::string &path)
{
    return QByteArray::fromStdString(path);
}

// The text of a field, as bytes: the stored bytes while the field still shows them, so a
// value that is not valid UTF-8 survives a round trip through the field untouched.
std::string fieldBytes(const QString &shown, const std::string &stored)
{
    return shown == toQ(stored) ? stored : shown.toStdString();
}

// Whether a and b name the same folder; false when either cannot be looked at.
bool sameFolder(const std::string &a, const std::string &b)
{
    std::error_code ec;
    return std::filesystem::equivalent(a, b, ec) && !ec;
}

// Passes messages on, but shows an error text only the first time: one cause, such as a
// read-only Pictavo.INI, fails several start-up steps with the same text.
class OnceMessages : public pictavo::Messages {
public:
    explicit OnceMessages(pictavo::Messages &to) : to(to) {}

    void information(const std::string &text) override { to.information(text); }
    void plainMessage(const std::string &text) override { to.plainMessage(text); }
    void errorBox(const std::string &text) override
    {
        if (std::find(shown.begin(), shown.end(), text) != shown.end())
            return;
        shown.push_back(text);
        to.errorBox(text);
    }

private:
    pictavo::Messages &to;
    std::vector<std::string> shown;
};

// What the creation command sees of the main window: the names FLB1 shows, the window's
// messages, the Edit2 field kept showing the index file name as validation leaves it, and a
// progress box while the pictures are measured.
class AlbumWindowUi : public pictavo::AlbumUi {
public:
    AlbumWindowUi(const std::vector<std::string> &names, pictavo::Messages &to, QLineEdit *indexField,
                  const pictavo::PageSettings &page, QWidget *window)
        : names(names), to(to), indexField(indexField), page(page), window(window)
    {
    }

    std::vector<std::string> listedNames() override { return names; }

    // libheif missing is told in the closing message, after "Pictavo created!".
    void information(const std::string &text) override
    {
        showIndexFile();
        if (text == pictavo::HeifLibraryMissingText)
            closingNote = "\n\n" + text + ".";
        else
            to.information(text);
    }
    void plainMessage(const std::string &text) override
    {
        showIndexFile();
        to.plainMessage(text + closingNote);
    }
    void errorBox(const std::string &text) override
    {
        showIndexFile();
        to.errorBox(text);
    }

    // Shows itself once measuring has taken half a second; repaints at most every 50 ms.
    void measuring(int done, int total) override
    {
        if (total <= 0)
            return;
        if (!progress) {
            progress = std::make_unique<QProgressDialog>(QStringLiteral("Measuring the pictures..."), QString(),
                                                         0, total, window);
            progress->setWindowTitle(QCoreApplication::applicationName());
            progress->setWindowModality(Qt::NonModal);
            progress->setCancelButton(nullptr);
            progress->setMinimumDuration(500);
            progress->setValue(0);
            sinceRepaint.start();
        }
        if (done < total && sinceRepaint.elapsed() < 50)
            return;
        sinceRepaint.restart();
        progress->setValue(std::min(done, total));
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }

    // The web-sized copies, with a Cancel button: shows itself after half a second. The box
    // is modal to the window, so its Cancel is the only input the window takes meanwhile.
    bool copying(int done, int total) override
    {
        if (total <= 0)
            return true;
        if (!copyProgress) {
            copyProgress = std::make_unique<QProgressDialog>(QStringLiteral("Making the web-sized copies..."),
                                                             QStringLiteral("Cancel"), 0, total, window);
            copyProgress->setWindowTitle(QCoreApplication::applicationName());
            copyProgress->setWindowModality(Qt::WindowModal);
            copyProgress->setMinimumDuration(500);
            copyProgress->setValue(0);
        }
        copyProgress->setValue(std::min(done, total));
        QCoreApplication::processEvents();
        return !copyProgress->wasCanceled();
    }

    void showIndexFile()
    {
        const QString shown = toQ(page.IndexFile);
        if (indexField->text() != shown)
            indexField->setText(shown);
    }

private:
    const std::vector<std::string> &names;
    pictavo::Messages &to;
    QLineEdit *indexField;
    const pictavo::PageSettings &page;
    QWidget *window;
    std::string closingNote;
    std::unique_ptr<QProgressDialog> progress;
    std::unique_ptr<QProgressDialog> copyProgress;
    QElapsedTimer sinceRepaint;
};

} // namespace

TfrmMain::TfrmMain(pictavo::State &state, pictavo::Messages &messages, QWidget *parent)
    : QMainWindow(parent), ui(std::make_unique<Ui::TfrmMain>()), state(state), messages(messages),
      report(&messages)
{
    ui->setupUi(this);
    move(OuterPlace);
    // However small the window is made, every control stays whole in view, where the form
    // places it.
    QRect controls;
    for (const QWidget *control : ui->centralwidget->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        controls |= control->geometry();
    ui->centralwidget->setMinimumSize(controls.x() + controls.width(), controls.y() + controls.height());

    setFont(pictavo::formFont(13));
    for (QPushButton *button : {ui->btnEditDesc, ui->btnCreate, ui->btnAbout, ui->btnCheck, ui->btnExit})
        button->setFont(pictavo::formFont(16));
    ui->Label1->setFont(pictavo::titleFont(49));
    QPalette blue = ui->Label1->palette();
    blue.setColor(QPalette::WindowText, Qt::blue);
    ui->Label1->setPalette(blue);

    connect(ui->DCB1, &QComboBox::activated, this, &TfrmMain::DCB1Pick);
    connect(ui->DLB1, &QListWidget::itemDoubleClicked, this, &TfrmMain::DLB1Open);
    ui->DLB1->installEventFilter(this);
    connect(ui->btnCreate, &QPushButton::clicked, this, &TfrmMain::btnCreateClick);
    connect(ui->btnEditDesc, &QPushButton::clicked, this, &TfrmMain::btnEditDescClick);
    connect(ui->btnAbout, &QPushButton::clicked, this, &TfrmMain::btnAboutClick);
    connect(ui->btnExit, &QPushButton::clicked, this, &TfrmMain::btnExitClick);
    connect(ui->btnCheck, &QPushButton::clicked, this, &TfrmMain::btnCheckClick);
    connect(ui->cbAllKinds, &QCheckBox::clicked, this, &TfrmMain::cbAllKindsClick);
    connect(ui->cbOrderTaken, &QCheckBox::clicked, this, &TfrmMain::cbOrderTakenClick);
    connect(ui->cbVideos, &QCheckBox::clicked, this, &TfrmMain::cbVideosClick);

    fillDrives();
    FormCreate();
}

TfrmMain::~TfrmMain() = default;

void TfrmMain::setAboutBox(TAboutBox *box)
{
    aboutBox = box;
}

void TfrmMain::setPicDesc(TfrmPicDesc *editor)
{
    picDesc = editor;
}

void TfrmMain::FormCreate()
{
    // Each step is guarded on its own, so that an error is shown and the window still opens
    // for a picture folder whose paths, settings and picture list agree.
    OnceMessages once(messages);
    report = &once;
    // Until a folder is applied the window shows an empty listing, its buttons off.
    showListing();

    pictavo::guard(once, [&] {
        pictavo::GetVersionInfo(state);
        const pictavo::VInfoFState &v = state.vinfo;
        setWindowTitle(toQ(v.ProductName + ", Vers " + v.MajorVersion + "." + v.MinorVersion + ", by " +
                           v.CompanyName));
    });

    bool started = false;
    pictavo::guard(once, [&] {
        pictavo::TakeStartDir(state);
        started = true;
    });
    if (started) {
        // ChooseStartFolder sets PicDirPath before it writes Pictavo.INI.
        pictavo::guard(once, [&] { pictavo::ChooseStartFolder(state); });
        const std::string &startDir = state.main.StartDir;
        const std::string chosen = state.common.PicDirPath.empty() ? startDir : state.common.PicDirPath;

        // FLB1 lists with the picture mask from here on (moveDLB1 lists with it).
        pictavo::guard(once, [&] { moveDLB1(chosen, true); });
        if (dirPath.empty() && chosen != startDir)
            pictavo::guard(once, [&] { moveDLB1(startDir, true); });

        // ApplyPicDir has set DirIni also when its write of Pictavo.INI failed.
        if (!state.common.DirIniPath.empty())
            pictavo::guard(once, [&] { pictavo::SaveDirSettings(state); });
    }

    report = &messages;
}

void TfrmMain::FormActivate()
{
    pictavo::guard(*report, [&] { showCount(); });
}

void TfrmMain::DLB1Change()
{
    pictavo::guard(*report, [&] {
        showListing();
        // The fields show the page settings also when ApplyPicDir fails part-way: it has
        // then still read them for this folder.
        struct PageShown {
            TfrmMain &window;
            ~PageShown() { window.pageToFields(); }
        } pageShown{*this};
        pictavo::ApplyPicDir(state, dirPath, fileNames);
    });
}

void TfrmMain::btnCreateClick()
{
    pictavo::guard(*report, [&] {
        fieldsToPage();
        AlbumWindowUi albumUi(fileNames, *report, ui->Edit2, state.main.Page, this);
        // Validation may cut the index file name; the field shows it however the request ends.
        struct IndexShown {
            AlbumWindowUi &albumUi;
            ~IndexShown() { albumUi.showIndexFile(); }
        } indexShown{albumUi};
        pictavo::CreateAlbum(state, albumUi);
    });
}

void TfrmMain::btnEditDescClick()
{
    pictavo::guard(*report, [&] { openEditor(1); });
}

void TfrmMain::openEditor(std::int32_t picture)
{
    if (!picDesc)
        return;
    pictavo::LoadDescriptions(state);
    picDesc->execAt(picture);
    // A picture given a new name is listed under it again; the page settings stay as
    // typed, and the folder stays the picture folder.
    if (picDesc->renamedSinceShow())
        relist();
}

std::vector<std::string> TfrmMain::folderPictures(const std::string &folder, bool allKinds, bool videos,
                                                  bool orderTaken)
{
    std::vector<std::string> names =
        pictavo::albumEntries(folder, pictavo::listPictures(folder, allKinds, videos), videos);
    return orderTaken ? pictavo::namesInTakenOrder(folder, std::move(names), allKinds, videos, {0, true}) : names;
}

void TfrmMain::relist()
{
    fillFiles(folderPictures(dirPath, ui->cbAllKinds->isChecked(), ui->cbVideos->isChecked(),
                             ui->cbOrderTaken->isChecked()));
    showListing();
    pictavo::BuildPicList(state, fileNames);
}

void TfrmMain::cbAllKindsClick()
{
    // The file list follows the box at once; the setting is saved with the others.
    pictavo::guard(*report, [&] {
        state.main.Page.AllKinds = ui->cbAllKinds->isChecked();
        relist();
    });
}

void TfrmMain::cbOrderTakenClick()
{
    pictavo::guard(*report, [&] {
        state.main.Page.OrderTaken = ui->cbOrderTaken->isChecked();
        relist();
    });
}

void TfrmMain::cbVideosClick()
{
    pictavo::guard(*report, [&] {
        state.main.Page.Videos = ui->cbVideos->isChecked();
        relist();
    });
}

void TfrmMain::btnCheckClick()
{
    pictavo::guard(*report, [&] {
        // The album as it would be made now: with the settings as typed, not yet saved.
        fieldsToPage();
        if (!checkDialog) {
            checkDialog = std::make_unique<TfrmCheck>(this);
            checkDialog->setOptionBoxes({{"--headings", ui->cb1->text()},
                                         {"--web-copies", ui->cbWebCopies->text()},
                                         {"--all-kinds", ui->cbAllKinds->text()},
                                         {"--videos", ui->cbVideos->text()}});
        }
        for (;;) {
            checkDialog->showReport(pictavo::CheckAlbum(state));
            if (checkDialog->exec() != QDialog::Accepted || checkDialog->chosenPicture() <= 0 || !picDesc)
                return;
            openEditor(checkDialog->chosenPicture());
        }
    });
}

void TfrmMain::btnAboutClick()
{
    pictavo::guard(*report, [&] {
        if (!aboutBox)
            return;
        aboutBox->setVersionText(QStringLiteral("Version: ") + toQ(state.vinfo.FileVersion));
        aboutBox->show();
        aboutBox->raise();
        aboutBox->activateWindow();
    });
}

void TfrmMain::btnExitClick()
{
    close();
}

bool TfrmMain::event(QEvent *event)
{
    const bool handled = QMainWindow::event(event);
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::WindowActivate:
        fitFrame();
        break;
    default:
        break;
    }
    return handled;
}

void TfrmMain::fitFrame()
{
    // Once the window system reports the frame, the frame takes the outer size and the
    // client area what is left inside it.
    if (frameFitted || !isVisible())
        return;
    const QSize frame = frameGeometry().size() - size();
    if (frame.isNull())
        return;
    frameFitted = true;
    resize(OuterSize - frame);
}

void TfrmMain::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
    QMainWindow::changeEvent(event);
}

bool TfrmMain::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->DLB1 && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (QListWidgetItem *item = ui->DLB1->currentItem())
                DLB1Open(item);
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TfrmMain::moveDLB1(const std::string &folder, bool always)
{
    if (!always && !dirPath.empty() && sameFolder(folder, dirPath))
        return;
    // The folder's own settings decide which kinds it lists, and in which order.
    const pictavo::PageSettings page =
        pictavo::readPageSettings(pictavo::IniFile(pictavo::joinPath(folder, pictavo::DirIniName)));
    std::vector<std::string> names = folderPictures(folder, page.AllKinds, page.Videos, page.OrderTaken);
    pictavo::changeDirectory(folder);
    dirPath = pictavo::currentDirectory();
    fillFolders();
    fillFiles(std::move(names));
    DLB1Change();
}

void TfrmMain::DLB1Open(QListWidgetItem *item)
{
    pictavo::guard(*report, [&] {
        if (item)
            moveDLB1(entryPath(item->data(PathRole)), false);
    });
}

void TfrmMain::DCB1Pick(int index)
{
    pictavo::guard(*report, [&] { moveDLB1(entryPath(ui->DCB1->itemData(index, PathRole)), false); });
    showDrive();
}

void TfrmMain::fillDrives()
{
    std::vector<QString> roots;
    for (const QStorageInfo &volume : QStorageInfo::mountedVolumes()) {
        const QString root = volume.rootPath();
        if (!volume.isValid() || !volume.isReady() || pictavo::isPseudoFileSystem(volume.fileSystemType().toStdString()) ||
            pictavo::isSystemMount(root.toStdString()) || !QFileInfo(root).isDir())
            continue;
        roots.push_back(root);
    }
    std::sort(roots.begin(), roots.end());
    roots.erase(std::unique(roots.begin(), roots.end()), roots.end());

    ui->DCB1->clear();
    const QIcon driveIcon = style()->standardIcon(QStyle::SP_DriveHDIcon);
    for (const QString &root : roots)
        ui->DCB1->addItem(driveIcon, root, pathData(root.toStdString()));
    const QString home = QDir::homePath();
    ui->DCB1->addItem(style()->standardIcon(QStyle::SP_DirHomeIcon), home, pathData(home.toStdString()));
}

void TfrmMain::showDrive()
{
    // The entry whose folder holds DLB1's folder most closely.
    int best = -1;
    std::size_t bestLength = 0;
    for (int i = 0; i < ui->DCB1->count(); ++i) {
        const std::string root = entryPath(ui->DCB1->itemData(i, PathRole));
        if (pictavo::folderHolds(root, dirPath) && (best < 0 || root.size() > bestLength)) {
            best = i;
            bestLength = root.size();
        }
    }
    ui->DCB1->setCurrentIndex(best);
}

void TfrmMain::fillFolders()
{
    QListWidget *list = ui->DLB1;
    list->clear();
    const QIcon open = style()->standardIcon(QStyle::SP_DirOpenIcon);
    const QIcon closed = style()->standardIcon(QStyle::SP_DirClosedIcon);
    const auto entries = pictavo::pathEntries(dirPath);
    int depth = 0;
    QListWidgetItem *current = nullptr;
    for (const auto &[name, path] : entries) {
        current = new QListWidgetItem(open, QString(depth * 2, QLatin1Char(' ')) + toQ(name), list);
        current->setData(PathRole, pathData(path));
        ++depth;
    }
    const std::string base = dirPath == "/" ? std::string() : dirPath;
    for (const std::string &name : pictavo::listSubfolders(dirPath)) {
        auto *item = new QListWidgetItem(closed, QString(depth * 2, QLatin1Char(' ')) + toQ(name), list);
        item->setData(PathRole, pathData(base + "/" + name));
    }
    list->setCurrentItem(current);
    showDrive();
}

void TfrmMain::fillFiles(std::vector<std::string> names)
{
    fileNames = std::move(names);
    ui->FLB1->clear();
    for (const std::string &name : fileNames)
        ui->FLB1->addItem(toQ(name));
}

void TfrmMain::showCount()
{
    ui->Label3->setText(QString::number(fileNames.size()));
}

void TfrmMain::showListing()
{
    showCount();
    ui->btnCreate->setEnabled(!fileNames.empty());
    ui->btnEditDesc->setEnabled(ui->btnCreate->isEnabled());
    ui->btnCheck->setEnabled(ui->btnCreate->isEnabled());
}

void TfrmMain::pageToFields()
{
    const pictavo::PageSettings &page = state.main.Page;
    ui->Edit1->setText(toQ(page.PageTitle));
    ui->Edit2->setText(toQ(page.IndexFile));
    ui->cb1->setChecked(page.PicHeadings);
    ui->cbWebCopies->setChecked(page.WebCopies);
    ui->cbAllKinds->setChecked(page.AllKinds);
    ui->cbOrderTaken->setChecked(page.OrderTaken);
    ui->cbVideos->setChecked(page.Videos);
}

void TfrmMain::fieldsToPage()
{
    pictavo::PageSettings &page = state.main.Page;
    page.PageTitle = fieldBytes(ui->Edit1->text(), page.PageTitle);
    page.IndexFile = fieldBytes(ui->Edit2->text(), page.IndexFile);
    page.PicHeadings = ui->cb1->isChecked();
    page.WebCopies = ui->cbWebCopies->isChecked();
    page.AllKinds = ui->cbAllKinds->isChecked();
    page.OrderTaken = ui->cbOrderTaken->isChecked();
    page.Videos = ui->cbVideos->isChecked();
}
