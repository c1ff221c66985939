#include "app/PicDesc.h"

#include "ui_PicDesc.h"

#include "core/Common.h"
#include "imaging/captions.h"
#include "core/livephotos.h"
#include "imaging/kinds.h"
#include "platform/files.h"
#include "platform/folder.h"
#include "app/fonts.h"
#include "app/guard.h"
#include "app/preview.h"
#include "platform/text.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QHideEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPixmap>
#include <QScreen>
#include <QShowEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <optional>
#include <cerrno>

using pictavo::guard;

namespace {

constexpr std::size_t MemoLimit = 255;
// Between the controls and the window's edges when it is restored.
constexpr int RestoredMargin = 8;

// A video's length beside its name; nothing when it is not known.
QString lengthText(std::int64_t milliseconds)
{
    return milliseconds > 0 ? QString::fromStdString(pictavo::videoLengthText(milliseconds)) : QString();
}

// The memo shows each CR LF of a description as a line break.
QString memoTextOf(const std::string &description)
{
    QString text = QString::fromUtf8(description.data(), static_cast<qsizetype>(description.size()));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

bool isLineBreak(QChar c)
{
    return c == QChar::ParagraphSeparator || c == QChar::LineSeparator || c == u'\n';
}

// The memo's text as stored: UTF-8, each line break as CR LF.
std::string storedTextOf(const QString &raw)
{
    std::string text;
    text.reserve(static_cast<std::size_t>(raw.size()) + 8);
    qsizetype start = 0;
    for (qsizetype i = 0; i <= raw.size(); ++i) {
        if (i == raw.size() || isLineBreak(raw[i])) {
            text += raw.mid(start, i - start).toStdString();
            if (i < raw.size())
                text += "\r\n";
            start = i + 1;
        }
    }
    return text;
}

// The bytes one character of the memo takes when stored.
std::size_t storedSize(QChar c)
{
    if (isLineBreak(c))
        return 2;
    if (c.unicode() < 0x80)
        return 1;
    if (c.unicode() < 0x800)
        return 2;
    return 3;
}

std::string lastBytes(const std::string &text, std::size_t n)
{
    return text.size() <= n ? text : text.substr(text.size() - n);
}

// The keys that move the editor, on their release.
bool isPictureKey(int key)
{
    return key == Qt::Key_PageDown || key == Qt::Key_PageUp;
}

bool isInvalidFileName(const std::string &name)
{
    return name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos;
}

} // namespace

TfrmPicDesc::TfrmPicDesc(pictavo::State &state, pictavo::Messages &messages, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::TfrmPicDesc>()), state(state), messages(messages)
{
    ui->setupUi(this);
    applyFonts();
    // The picture area is drawn from its top-left corner, which stays put.
    ui->img1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The controls reach beyond the design size: the restored window grows to hold them.
    QRect all(QPoint(0, 0), size());
    for (const QWidget *control : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        all |= control->geometry().adjusted(0, 0, RestoredMargin, RestoredMargin);
    restoredSize = all.size();

    connect(ui->bntSave, &QPushButton::clicked, this, &TfrmPicDesc::btnSaveClick);
    connect(ui->btnPgUp, &QPushButton::clicked, this, &TfrmPicDesc::btnPgUpClick);
    connect(ui->btnPgDn, &QPushButton::clicked, this, &TfrmPicDesc::btnPgDnClick);
    connect(ui->btnExit, &QPushButton::clicked, this, &TfrmPicDesc::btnExitClick);
    connect(ui->btnFromPicture, &QPushButton::clicked, this, &TfrmPicDesc::btnFromPictureClick);
    connect(ui->memDesc, &QPlainTextEdit::textChanged, this, &TfrmPicDesc::memDescChange);
    connect(ui->memDesc->document(), &QTextDocument::contentsChange, this, &TfrmPicDesc::contentsChange);
    releaseWait.setSingleShot(true);
    releaseWait.setInterval(RepeatPairWait);
    connect(&releaseWait, &QTimer::timeout, this, &TfrmPicDesc::decideRelease);
}

TfrmPicDesc::~TfrmPicDesc()
{
    if (filterInstalled)
        qApp->removeEventFilter(this);
}

void TfrmPicDesc::applyFonts()
{
    const QFont text = pictavo::formFont(13);
    for (QWidget *w : {static_cast<QWidget *>(ui->Label1), static_cast<QWidget *>(ui->Label2),
                       static_cast<QWidget *>(ui->Label3), static_cast<QWidget *>(ui->Label4),
                       static_cast<QWidget *>(ui->lblPicNo), static_cast<QWidget *>(ui->lblPicTot),
                       static_cast<QWidget *>(ui->txtFileName), static_cast<QWidget *>(ui->memDesc),
                       static_cast<QWidget *>(ui->btnFromPicture)})
        w->setFont(text);

    // The buttons' display face where it is installed, else a bold face of the system's.
    QFont display = pictavo::formFont(15);
    if (QFontDatabase::hasFamily(QStringLiteral("Signboard")))
        display.setFamily(QStringLiteral("Signboard"));
    else
        display.setBold(true);
    for (QPushButton *b : {ui->bntSave, ui->btnPgUp, ui->btnPgDn, ui->btnExit}) {
        b->setFont(display);
        QPalette palette = b->palette();
        palette.setColor(QPalette::ButtonText, Qt::blue);
        b->setPalette(palette);
        // Enter in the memo is a line break, never a button press.
        b->setAutoDefault(false);
        b->setDefault(false);
    }
}

int TfrmPicDesc::exec()
{
    // The size and place the window is restored to are set while it is not maximized.
    setWindowState(windowState() & ~Qt::WindowMaximized);
    placeOnScreen();
    setWindowState(windowState() | Qt::WindowMaximized);
    return QDialog::exec();
}

int TfrmPicDesc::execAt(std::int32_t picture)
{
    openAt = picture;
    // Reset however the opening ends, so the next plain exec() opens at picture 1.
    struct Reset {
        std::int32_t &openAt;
        ~Reset() { openAt = 1; }
    } reset{openAt};
    return exec();
}

void TfrmPicDesc::placeOnScreen()
{
    const QScreen *where = parentWidget() != nullptr ? parentWidget()->screen() : screen();
    QRect placed(QPoint(0, 0), restoredSize);
    if (where != nullptr)
        placed.moveCenter(where->availableGeometry().center());
    setGeometry(placed);
}

// ---- the unit's operations ----

pictavo::TPicRec *TfrmPicDesc::entry(std::int32_t i)
{
    if (i < 1 || i > state.common.PicCount())
        return nullptr;
    return &state.common.PicList[static_cast<std::size_t>(i - 1)];
}

void TfrmPicDesc::ShowPicture(std::int32_t i)
{
    const pictavo::TPicRec *picture = entry(i);
    if (picture == nullptr)
        return;
    const std::string fileName = picture->FileName;
    const std::string description = picture->Description;

    ui->lblPicNo->setText(QString::number(i));
    ui->lblPicTot->setText(QString::number(state.common.PicCount()));
    shownFileName = fileName;
    ui->txtFileName->setText(QString::fromUtf8(fileName.data(), static_cast<qsizetype>(fileName.size())));

    // A picture that cannot be loaded ends the move here, the editor half moved.
    startPoster({}, 0);
    pictavo::MeasurePicture(state, fileName);

    pictavo::Preview preview;
    try {
        preview = pictavo::loadPreview(fileName, pictavo::PreviewScale::Fitted, state.main.Page.AllKinds,
                                       state.main.Page.Videos);
    } catch (const pictavo::InvalidPicture &) {
        preview = {};
    }
    shownCaption = pictavo::fileCaption(fileName, pictavo::resolveNoCase(fileName));
    ui->btnFromPicture->setEnabled(shownCaption.has_value());

    const pictavo::FitResult fit = pictavo::FitForEditor(preview.size.width, preview.size.height);
    ui->img1->resize(fit.width, fit.height);
    ui->img1->setScaledContents(fit.stretch);
    if (preview.image.isNull())
        ui->img1->clear();
    else
        ui->img1->setPixmap(QPixmap::fromImage(preview.image));
    const bool video = state.main.Page.Videos && pictavo::isVideoName(fileName);
    startPoster(video ? fileName : std::string(), preview.videoMs);

    putDescription(description);
}

void TfrmPicDesc::startPoster(const std::string &video, std::int64_t lengthMs)
{
    const std::uint64_t ticket = ++posterTicket;
    posterMaker.stop();
    ui->lblLength->setText(lengthText(lengthMs));
    if (video.empty())
        return;
    // The outcome comes back to the window's thread; it is dropped there when the editor
    // has moved on, and with the window when it is gone.
    posterMaker.start(video, [this, ticket](std::optional<pictavo::VideoPoster> poster) {
        QMetaObject::invokeMethod(
            this, [this, ticket, poster = std::move(poster)] { showPoster(ticket, poster); }, Qt::QueuedConnection);
    });
}

void TfrmPicDesc::showPoster(std::uint64_t ticket, const std::optional<pictavo::VideoPoster> &poster)
{
    if (ticket != posterTicket || !poster)
        return;
    const pictavo::FitResult fit = pictavo::FitForEditor(poster->size.width, poster->size.height);
    ui->img1->resize(fit.width, fit.height);
    ui->img1->setScaledContents(fit.stretch);
    ui->img1->setPixmap(QPixmap::fromImage(poster->image));
    if (ui->lblLength->text().isEmpty())
        ui->lblLength->setText(lengthText(poster->lengthMs));
}

void TfrmPicDesc::NextPicture()
{
    if (DescChanged)
        save();
    if (CurPic < state.common.PicCount()) {
        ++CurPic;
        ShowPicture(CurPic);
    } else {
        messages.information("We are at the last image");
    }
}

void TfrmPicDesc::PrevPicture()
{
    if (DescChanged)
        save();
    if (CurPic > 1 && entry(CurPic - 1) != nullptr) {
        --CurPic;
        ShowPicture(CurPic);
    } else {
        messages.information("We are at the first image");
    }
}

void TfrmPicDesc::ApplyRename()
{
    if (!RenamePending)
        return;
    RenamePending = false;

    // A name that is no file name of the folder is refused before anything is tried: a "/"
    // would move the file into another folder.
    const bool valid = !isInvalidFileName(NewName);
    // With the option Videos a moving photo's clip takes the photo's new name with it.
    const std::optional<std::string> clip = valid && state.main.Page.Videos
                                                ? pictavo::liveClipOf(renameOwner.folder, renameOwner.fileName)
                                                : std::nullopt;
    const int err = valid ? pictavo::renamePicture(OldPath, NewPath) : EINVAL;
    if (err == 0) {
        renamed = true;
        if (clip)
            renameClip(*clip);
        // The entry is that of the renamed file: in the folder the rename was prepared in,
        // at its number when that still holds the old name, else the first with that name.
        if (state.common.PicDirPath != renameOwner.folder)
            return;
        std::int32_t index = 0;
        const pictavo::TPicRec *atNumber = entry(renameOwner.index);
        if (atNumber != nullptr && atNumber->FileName == renameOwner.fileName) {
            index = renameOwner.index;
        } else {
            for (std::int32_t k = 1; k <= state.common.PicCount(); ++k) {
                if (entry(k)->FileName == renameOwner.fileName) {
                    index = k;
                    break;
                }
            }
        }
        if (index == 0)
            return;
        entry(index)->FileName = pictavo::cutUtf8(NewName, pictavo::ShortStringMax);
        if (index == CurPic) {
            shownFileName = NewName;
            ui->txtFileName->setText(QString::fromUtf8(NewName.data(), static_cast<qsizetype>(NewName.size())));
        }
        return;
    }

    showRenameError(err, NewName);
    ui->txtFileName->setFocus(Qt::OtherFocusReason);
}

void TfrmPicDesc::renameClip(const std::string &clip)
{
    const std::string clipName = pictavo::liveClipName(NewName, clip);
    const int err = pictavo::renamePicture(pictavo::joinPath(renameOwner.folder, clip),
                                           pictavo::joinPath(renameOwner.folder, clipName));
    if (err != 0)
        showRenameError(err, clipName);
}

void TfrmPicDesc::showRenameError(int err, const std::string &name)
{
    switch (err) {
    case ENOENT:
    case ENAMETOOLONG:
    case EINVAL:
    case ENOTDIR:
        messages.plainMessage("Error: " + name + " is not a valid file name!");
        break;
    case EEXIST:
        messages.plainMessage("Error: " + name + " already exists!");
        break;
    default:
        messages.plainMessage("Error #" + std::to_string(err) + " renaming file");
        break;
    }
}

void TfrmPicDesc::save()
{
    pictavo::SaveDescriptions(state, CurPic, descriptionText(), DescChanged);
}

std::string TfrmPicDesc::descriptionText() const
{
    if (!memoEdited)
        return shownDescription;
    return storedTextOf(ui->memDesc->document()->toRawText());
}

void TfrmPicDesc::putDescription(const std::string &description)
{
    filling = true;
    // Emptying the memo is no change of its text; putting in a description is one, unless
    // the description is empty.
    ui->memDesc->blockSignals(true);
    ui->memDesc->clear();
    ui->memDesc->blockSignals(false);
    if (!description.empty())
        ui->memDesc->setPlainText(memoTextOf(description));
    filling = false;
    shownDescription = description;
    memoEdited = false;
    memoText = ui->memDesc->document()->toRawText();
}

// ---- handlers ----

void TfrmPicDesc::FormShow()
{
    guard(messages, [&] {
        renamed = false;
        if (state.common.PicCount() >= 1) {
            CurPic = entry(openAt) != nullptr ? openAt : 1;
            ShowPicture(CurPic);
        } else {
            CurPic = 0; // no picture on show: nothing is read or written
        }
    });
}

void TfrmPicDesc::btnSaveClick()
{
    guard(messages, [&] {
        ApplyRename();
        save();
    });
}

void TfrmPicDesc::btnPgUpClick()
{
    guard(messages, [&] {
        ApplyRename();
        PrevPicture();
    });
}

void TfrmPicDesc::btnPgDnClick()
{
    guard(messages, [&] {
        ApplyRename();
        NextPicture();
    });
}

void TfrmPicDesc::btnExitClick()
{
    guard(messages, [&] {
        ApplyRename();
        if (DescChanged)
            save();
        accept();
    });
}

void TfrmPicDesc::FormKeyUp(int key)
{
    guard(messages, [&] {
        if (key == Qt::Key_PageDown)
            NextPicture();
        else if (key == Qt::Key_PageUp)
            PrevPicture();
    });
}

void TfrmPicDesc::memDescChange()
{
    guard(messages, [&] {
        if (limiting)
            return;
        if (filling) {
            DescChanged = true;
            return;
        }
        limitMemo();
        const QString now = ui->memDesc->document()->toRawText();
        if (now == memoText)
            return; // refused whole at the limit
        memoText = now;
        DescChanged = true;
        memoEdited = true;
    });
}

void TfrmPicDesc::txtFileNameExit()
{
    guard(messages, [&] {
        RenamePending = false;
        const pictavo::TPicRec *picture = entry(CurPic);
        if (picture == nullptr)
            return;
        const std::string &folder = state.common.PicDirPath;
        OldPath = pictavo::joinPath(folder, picture->FileName);
        const std::string ext = pictavo::upperAscii(lastBytes(OldPath, 4));
        // The field's text; while it still shows the file name as it was put there, it
        // stands for that name's own bytes.
        const QString field = ui->txtFileName->text();
        NewName = field == QString::fromUtf8(shownFileName.data(), static_cast<qsizetype>(shownFileName.size()))
                      ? shownFileName
                      : field.toStdString();
        if ((ext == ".JPG" || ext == ".BMP") && pictavo::upperAscii(lastBytes(NewName, 4)) != ext)
            NewName += ext;
        NewPath = pictavo::joinPath(folder, NewName);
        if (!pictavo::equalsNoCase(OldPath, NewPath)) {
            RenamePending = true;
            renameOwner = {folder, CurPic, picture->FileName};
        }
    });
}

// The caption goes in as a paste of it would, at the cursor in place of the selection: one
// edit, which undo takes back; refused whole where none of it fits, cut at the limit where
// only a part does.
void TfrmPicDesc::btnFromPictureClick()
{
    guard(messages, [&] {
        if (!shownCaption)
            return;
        const QString caption = memoTextOf(*shownCaption);
        if (refusesWhole(caption))
            return;
        QTextCursor cursor = ui->memDesc->textCursor();
        cursor.beginEditBlock();
        cursor.insertText(caption);
        cursor.endEditBlock();
        ui->memDesc->setFocus(Qt::OtherFocusReason);
    });
}

// ---- the memo's limit ----

void TfrmPicDesc::contentsChange(int position, int, int added)
{
    lastChangeEnd = position + added;
    lastChangeAdded = added;
}

// At most 255 bytes are stored: what an edit brings in beyond that is cut off at the end of
// what it inserted, never inside a character.
void TfrmPicDesc::limitMemo()
{
    QTextDocument *doc = ui->memDesc->document();
    const std::size_t size = storedTextOf(doc->toRawText()).size();
    if (size <= MemoLimit)
        return;
    std::size_t excess = size - MemoLimit;

    const int last = doc->characterCount() - 1; // the document's closing separator is no text
    // Takes characters back from before position end, at most down to position floor, until
    // excess bytes are gone; returns where the cut begins.
    const auto cutBack = [&](int end, int floor) {
        int pos = end;
        while (excess > 0 && pos > floor) {
            const QChar c = doc->characterAt(pos - 1);
            std::size_t bytes = 0;
            if (c.isLowSurrogate() && pos - 1 > floor && doc->characterAt(pos - 2).isHighSurrogate()) {
                bytes = 4;
                pos -= 2;
            } else {
                bytes = storedSize(c);
                pos -= 1;
            }
            excess = bytes >= excess ? 0 : excess - bytes;
        }
        return pos;
    };
    const auto remove = [&](int from, int to) {
        QTextCursor cursor(doc);
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        cursor.joinPreviousEditBlock();
        cursor.removeSelectedText();
        cursor.endEditBlock();
        return cursor;
    };

    limiting = true;
    const int end = std::clamp(lastChangeEnd, 0, last);
    const int from = cutBack(end, std::clamp(end - lastChangeAdded, 0, end));
    QTextCursor cursor = remove(from, end);
    if (excess > 0) { // more than the edit brought in (a text that was too long already)
        const int tail = doc->characterCount() - 1;
        remove(cutBack(tail, 0), tail);
    }
    limiting = false;
    ui->memDesc->setTextCursor(cursor);
}

// An edit whose text would not fit even in part (a letter typed into a full memo, a paste
// there) never reaches the memo: it changes nothing, its undo history included. What fits
// in part is cut by limitMemo once it is in.
bool TfrmPicDesc::refusesWhole(const QString &inserted) const
{
    if (inserted.isEmpty())
        return false;
    const QTextCursor cursor = ui->memDesc->textCursor();
    const std::size_t kept = storedTextOf(ui->memDesc->document()->toRawText()).size() -
                             storedTextOf(cursor.selectedText()).size();
    const qsizetype first = inserted.front().isHighSurrogate() && inserted.size() > 1 ? 2 : 1;
    return kept + storedTextOf(inserted.left(first)).size() > MemoLimit;
}

// The text a key press puts into the memo; none for a command.
QString TfrmPicDesc::insertedBy(const QKeyEvent *key)
{
    if (key->matches(QKeySequence::Paste))
        return QApplication::clipboard()->text();
    // Keys held with Ctrl, Alt or Meta are commands (undo, select all), not text.
    if ((key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) != 0)
        return {};
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
        return QStringLiteral("\n");
    if (!key->text().isEmpty() && key->text().front().isPrint())
        return key->text();
    return {};
}

// The memo's own menu at a place of its viewport, with Paste disabled when the clipboard's
// text cannot fit at all.
void TfrmPicDesc::memoMenu(QPoint place, QPoint globalPlace)
{
    QMenu *menu = ui->memDesc->createStandardContextMenu(place);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (refusesWhole(QApplication::clipboard()->text()))
        for (QAction *action : menu->actions())
            if (action->objectName() == QLatin1String("edit-paste"))
                action->setEnabled(false);
    menu->popup(globalPlace);
}

// ---- events ----

void TfrmPicDesc::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (event->spontaneous())
        return;
    if (!filterInstalled) {
        // Every key reaches the window before the focused control does.
        qApp->installEventFilter(this);
        filterInstalled = true;
    }
    // Shown as it is, not maximized: at its restored size and place.
    if (!isMaximized())
        placeOnScreen();
    FormShow();
    // Every opening starts in the memo, the first of the tab order.
    ui->memDesc->setFocus(Qt::OtherFocusReason);
}

void TfrmPicDesc::keyPressEvent(QKeyEvent *event)
{
    // Escape is no way out: only the close box closes without saving, and Exit saves.
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TfrmPicDesc::hideEvent(QHideEvent *event)
{
    if (!event->spontaneous() && filterInstalled) {
        qApp->removeEventFilter(this);
        filterInstalled = false;
        // A release still waiting when the window closes moves nothing: the window closed
        // first. The next opening starts with no key held.
        releaseWait.stop();
        held = {};
        startPoster({}, 0);
    }
    QDialog::hideEvent(event);
}

// ---- the picture-moving keys ----

// A key event goes to the focused control, and then up to its parents: it counts when it
// reaches its first receiver, and only when that is in this window.
QWidget *TfrmPicDesc::firstKeyReceiver() const
{
    QWidget *first = QWidget::keyboardGrabber();
    if (first == nullptr)
        first = focusWidget() != nullptr ? focusWidget() : const_cast<TfrmPicDesc *>(this);
    return first->window() == this ? first : nullptr;
}

// X repeats a held key as pairs of a release and a press that carry one time stamp, and Qt
// marks them as repeats only when the press has come in before the release is handled. So
// a release is decided by what follows it: a press of the same key with its time stamp
// makes it a repeat; any other press, a mouse button, or RepeatPairWait without either makes
// it the real one. A press while the key is down, and a release that Qt marks, are repeats
// too. A release without a time stamp cannot be paired and is decided at once.
void TfrmPicDesc::keyPressed(const QKeyEvent &key)
{
    const int code = key.key();
    const quint64 time = key.timestamp();
    if (isPictureKey(code) && code == held.key) {
        if (held.down)
            return;
        if (time != 0 && time == held.releasedAt) {
            // The press of a repeat pair, come in before the wait ended or after it: the hold
            // goes on, and moves no more than it has.
            held.releasePending = false;
            releaseWait.stop();
            held.down = true;
            return;
        }
    }
    decideRelease();
    if (isPictureKey(code))
        held = {code, true, false, false, 0};
}

void TfrmPicDesc::keyReleased(const QKeyEvent &key)
{
    if (!isPictureKey(key.key()) || key.key() != held.key || !held.down || key.isAutoRepeat())
        return;
    held.down = false;
    held.releasedAt = key.timestamp();
    held.releasePending = true;
    if (held.releasedAt == 0)
        decideRelease();
    else
        releaseWait.start();
}

// The release waiting is the real one: the hold moves, once.
void TfrmPicDesc::decideRelease()
{
    if (!held.releasePending)
        return;
    held.releasePending = false;
    releaseWait.stop();
    if (held.moved)
        return;
    held.moved = true;
    FormKeyUp(held.key);
}

bool TfrmPicDesc::eventFilter(QObject *watched, QEvent *event)
{
    // The key goes on to the focused control whatever happens here.
    if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) && watched->isWidgetType() &&
        watched == firstKeyReceiver()) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (event->type() == QEvent::KeyPress)
            keyPressed(*key);
        else
            keyReleased(*key);
    }
    if (event->type() == QEvent::KeyPress && watched == ui->memDesc &&
        refusesWhole(insertedBy(static_cast<QKeyEvent *>(event))))
        return true;
    QWidget *memoArea = ui->memDesc->viewport();
    if (event->type() == QEvent::ContextMenu && (watched == ui->memDesc || watched == memoArea)) {
        const auto *menuEvent = static_cast<QContextMenuEvent *>(event);
        memoMenu(watched == memoArea ? menuEvent->pos() : memoArea->mapFrom(ui->memDesc, menuEvent->pos()),
                 menuEvent->globalPos());
        return true;
    }
    if (event->type() == QEvent::FocusOut && watched == ui->txtFileName) {
        // Leaving the field for another control of the window prepares a rename; the window
        // losing the activation, or a popup menu opening, does not.
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        if (isVisible() && reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            txtFileNameExit();
    } else if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType() &&
               static_cast<QWidget *>(watched)->window() == this) {
        // A click comes after a release the user made before it.
        decideRelease();
    } else if (event->type() == QEvent::ShortcutOverride && watched == firstKeyReceiver() &&
               static_cast<QKeyEvent *>(event)->key() != held.key) {
        // So does an accelerator, whose key press reaches no control.
        decideRelease();
    }
    return QDialog::eventFilter(watched, event);
}
