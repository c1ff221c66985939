#pragma once

// The description editor: one picture of the picture list at a time, with its number, its
// file name (editing it renames the file) and its description, saved into the catalogue; the
// caption the picture's file holds can be put into the description. A video shows its
// poster frame, made off the window's thread, and its length.

#include "app/preview.h"
#include "core/Messages.h"
#include "core/State.h"

#include <QDialog>
#include <QSize>
#include <QString>
#include <QTimer>
#include <QtGlobal>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace Ui {
class TfrmPicDesc;
}

class QCloseEvent;
class QEvent;
class QHideEvent;
class QKeyEvent;
class QShowEvent;

class TfrmPicDesc : public QDialog {
    Q_OBJECT

public:
    TfrmPicDesc(pictavo::State &state, pictavo::Messages &messages, QWidget *parent = nullptr);
    ~TfrmPicDesc() override;

    // Opens maximized, modally; restored, the window takes its design size (grown to hold
    // every control), centred on the screen.
    int exec() override;
    // The same, opening at picture (from 1) instead of picture 1; a number outside the list
    // opens at picture 1.
    int execAt(std::int32_t picture);

    // Whether a picture file was renamed since the window was last shown.
    bool renamedSinceShow() const { return renamed; }

    // How long, in milliseconds, a released Page Up or Page Down key waits for a press that
    // would make the release one of a held key's repeats.
    static constexpr int RepeatPairWait = 50;

    // The unit's operations.
    void ShowPicture(std::int32_t i);
    void NextPicture();
    void PrevPicture();
    void ApplyRename();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // Event handlers.
    void FormShow();
    void btnSaveClick();
    void btnPgUpClick();
    void btnPgDnClick();
    void btnExitClick();
    void FormKeyUp(int key);
    void memDescChange();
    void txtFileNameExit();
    void btnFromPictureClick();
    // The moving photo's clip, in the folder of the rename, given the photo's new name.
    void renameClip(const std::string &clip);
    // The rename's message for the errno of a failed rename to name.
    void showRenameError(int err, const std::string &name);

    // The picture-moving keys act once per hold, on its release (see eventFilter).
    QWidget *firstKeyReceiver() const;
    void keyPressed(const QKeyEvent &key);
    void keyReleased(const QKeyEvent &key);
    void decideRelease();

    void save();
    // The text a save stores: the shown description's own bytes while the user has not
    // edited the memo, else the memo's text with each line break as CR LF.
    std::string descriptionText() const;
    void putDescription(const std::string &description);
    void limitMemo();
    bool refusesWhole(const QString &inserted) const;
    static QString insertedBy(const QKeyEvent *key);
    void memoMenu(QPoint place, QPoint globalPlace);
    void contentsChange(int position, int removed, int added);
    pictavo::TPicRec *entry(std::int32_t i);
    void applyFonts();
    void placeOnScreen();
    // A video's length (from its header) at once, and its poster frame when the poster
    // maker has it; nothing for an empty name. Either stops the poster being made for the
    // picture shown before.
    void startPoster(const std::string &video, std::int64_t lengthMs);
    void showPoster(std::uint64_t ticket, const std::optional<pictavo::VideoPoster> &poster);

    std::unique_ptr<Ui::TfrmPicDesc> ui;
    pictavo::State &state;
    pictavo::Messages &messages;

    std::int32_t CurPic = 0;
    bool DescChanged = false;
    bool RenamePending = false;
    std::string OldPath;
    std::string NewName;
    std::string NewPath;

    // The picture a pending rename belongs to: its folder, its number and its file name when
    // the rename became pending. At apply time the entry is looked for in that folder only.
    struct RenameOwner {
        std::string folder;
        std::int32_t index = 0;
        std::string fileName;
    };
    RenameOwner renameOwner;

    // The description last put into the memo, byte for byte, and whether the user has
    // changed the memo's text since.
    std::string shownDescription;
    bool memoEdited = false;
    // The memo's text after the last change it kept: an edit refused whole leaves it as it
    // was, and is no change.
    QString memoText;
    // The file name last put into the field, byte for byte.
    std::string shownFileName;
    // The caption of the picture on show, from its file (imaging/captions.h); none when it
    // has none, and the button is then disabled.
    std::optional<std::string> shownCaption;
    bool filling = false;  // the memo is being filled by ShowPicture
    bool limiting = false; // the memo's excess is being removed
    int lastChangeEnd = -1;
    int lastChangeAdded = 0;

    // The Page Up or Page Down key pressed last in the window, and where its hold stands.
    struct HeldKey {
        int key = 0;
        bool down = false;           // pressed and not released since
        bool moved = false;          // the hold has moved the editor already
        bool releasePending = false; // released, not yet told from a repeat
        quint64 releasedAt = 0;      // the time stamp of the last release; 0: none
    };
    HeldKey held;
    QTimer releaseWait;

    // The poster being made, for the showing numbered posterTicket.
    pictavo::PosterMaker posterMaker;
    std::uint64_t posterTicket = 0;

    bool renamed = false;
    bool filterInstalled = false;
    std::int32_t openAt = 1; // the picture the next opening shows
    QSize restoredSize;
};
