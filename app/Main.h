#pragma once

// The main window: the folder browser (DCB1, DLB1, FLB1) with the picture count, the three
// page settings fields, and the buttons that create the album, open the description editor,
// show the about box and end the program.

#include "core/Messages.h"
#include "core/State.h"

#include <QMainWindow>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Ui {
class TfrmMain;
}
class QEvent;
class QListWidgetItem;
class TAboutBox;
class TfrmCheck;
class TfrmPicDesc;

class TfrmMain : public QMainWindow {
    Q_OBJECT

public:
    // Runs FormCreate: the window is filled for the chosen picture folder when this returns,
    // also when a start-up step failed (the error has then been shown).
    TfrmMain(pictavo::State &state, pictavo::Messages &messages, QWidget *parent = nullptr);
    ~TfrmMain() override;

    // The windows that the buttons open, made after the main window.
    void setAboutBox(TAboutBox *box);
    void setPicDesc(TfrmPicDesc *editor);

    // The names FLB1 shows, as listed.
    const std::vector<std::string> &listedNames() const { return fileNames; }
    // The folder DLB1 shows.
    const std::string &shownFolder() const { return dirPath; }

    void FormCreate();
    void FormActivate();
    void DLB1Change();
    void btnCreateClick();
    void btnEditDescClick();
    void btnAboutClick();
    void btnExitClick();
    // The check before publishing, in its list dialog. A finding activated there opens the
    // description editor at its picture; when the editor closes, the findings are checked
    // again and shown anew.
    void btnCheckClick();
    // The option AllKinds: the file list shows the other kinds of pictures too, or no longer.
    void cbAllKindsClick();
    // The option Order = Taken: the file list is in the order the pictures were taken, or
    // by name again.
    void cbOrderTakenClick();
    // The option Videos: the file list shows the folder's videos too, or no longer.
    void cbVideosClick();

protected:
    bool event(QEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Moves the folder browser to folder: lists it, makes it the current directory, fills
    // DLB1 and FLB1, then runs DLB1Change. A folder already shown is left alone unless
    // always is set. Throws Error when the folder cannot be entered or listed; nothing has
    // changed then.
    void moveDLB1(const std::string &folder, bool always);
    void DLB1Open(QListWidgetItem *item);
    void DCB1Pick(int index);

    void fillDrives();
    void showDrive();
    void fillFolders();
    void fillFiles(std::vector<std::string> names);
    // The pictures of folder that FLB1 lists with these options: by name, or in the order
    // they were taken; with videos, the videos but the clips of moving photos.
    static std::vector<std::string> folderPictures(const std::string &folder, bool allKinds, bool videos,
                                                   bool orderTaken);
    // FLB1 and PicList listed again for the boxes as they are, the page settings untouched.
    void relist();
    void showCount();
    // The count and the two action buttons, for the names FLB1 shows.
    void showListing();
    void pageToFields();
    void fieldsToPage();
    void fitFrame();
    // LoadDescriptions, then the description editor at picture (from 1); a renamed picture
    // is listed again afterwards.
    void openEditor(std::int32_t picture);

    std::unique_ptr<Ui::TfrmMain> ui;
    pictavo::State &state;
    pictavo::Messages &messages;
    // Where handlers report: messages, or during FormCreate a filter over it.
    pictavo::Messages *report;
    TAboutBox *aboutBox = nullptr;
    TfrmPicDesc *picDesc = nullptr;
    std::unique_ptr<TfrmCheck> checkDialog; // made at the first check
    std::string dirPath;                // DLB1's folder; empty before the first move
    std::vector<std::string> fileNames; // what FLB1 shows
    bool frameFitted = false;           // the frame has taken the outer size
};
