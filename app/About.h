#pragma once

// The about box: product name, version and where to find help. Modeless, made once at
// start-up and reused; closing it hides it.

#include <QDialog>
#include <QString>

#include <memory>

namespace Ui {
class TAboutBox;
}

class TAboutBox : public QDialog {
    Q_OBJECT

public:
    explicit TAboutBox(QWidget *parent = nullptr);
    ~TAboutBox() override;

    // The Version label's text.
    void setVersionText(const QString &text);

    void OKButtonClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    std::unique_ptr<Ui::TAboutBox> ui;
    bool centred = false;
};
