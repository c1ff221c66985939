/*
 * Dresses the generated form once, in the constructor, and lets the caller put in the version text
 * before a show. OK only hides the box, so the object, its position and its centred flag carry
 * over from one showing to the next.
 */
#include "app/About.h"

#include "app/fonts.h"
#include "ui_About.h"

#include <QPalette>
#include <QPixmap>
#include <QScreen>

TAboutBox::TAboutBox(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), ui(std::make_unique<Ui::TAboutBox>())
{
    ui->setupUi(this);
    setFixedSize(418, 263);
    ui->ProgramIcon->setPixmap(QPixmap(QStringLiteral(":/pictavo/emblem.jpg")));

    setFont(pictavo::formFont(11));
    ui->ProductName->setFont(pictavo::titleFont(21));
    QPalette blue = ui->ProductName->palette();
    blue.setColor(QPalette::WindowText, Qt::blue);
    ui->ProductName->setPalette(blue);

    connect(ui->OKButton, &QPushButton::clicked, this, &TAboutBox::OKButtonClick);
}

TAboutBox::~TAboutBox() = default;

void TAboutBox::setVersionText(const QString &text)
{
    ui->Version->setText(text);
}

void TAboutBox::OKButtonClick()
{
    hide();
}

void TAboutBox::showEvent(QShowEvent *event)
{
    // Centred on the screen the first time; where the user moves it, it stays.
    if (!centred) {
        // Set even when no screen is known, so the single attempt at centring is spent on the
        // first show.
        centred = true;
        if (const QScreen *where = screen())
            move(where->availableGeometry().center() - rect().center());
    }
    QDialog::showEvent(event);
}
