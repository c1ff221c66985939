// The windowed program: the main window over one State, with the about box and the
// description editor made hidden beside it.

#include "app/About.h"
#include "app/Main.h"
#include "app/PicDesc.h"
#include "core/State.h"
#include "platform/clock.h"
#include "app/guard.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // The caption of plain messages and error boxes.
    QApplication::setApplicationName(QStringLiteral("Pictavo Creator"));
    QApplication::setDesktopFileName(QStringLiteral("pictavo"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/pictavo/pictavo.png")));
    // After QApplication, which sets the locale too: dates and times in the user's formats.
    pictavo::useUserLocale();

    pictavo::State state;
    pictavo::BoxMessages messages;
    TfrmMain frmMain(state, messages);
    messages.setParent(&frmMain);
    TAboutBox AboutBox(&frmMain);
    TfrmPicDesc frmPicDesc(state, messages, &frmMain);
    frmMain.setAboutBox(&AboutBox);
    frmMain.setPicDesc(&frmPicDesc);

    frmMain.show();
    return app.exec();
}
