#pragma once

// The check's findings in a list, grouped by kind under a heading each. Activating a finding
// about a picture (double click, Enter, or "Edit Picture") closes the dialog with that
// picture chosen, so the main window can open the description editor there.

#include "album/check.h"

#include <QDialog>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Ui {
class TfrmCheck;
}
class QListWidgetItem;

class TfrmCheck : public QDialog {
    Q_OBJECT

public:
    explicit TfrmCheck(QWidget *parent = nullptr);
    ~TfrmCheck() override;

    // A check box of the main window and the command-line option it stands for
    // ("--all-kinds"). Its text is the box's, mnemonic included.
    struct OptionBox {
        std::string option;
        QString text;
    };
    // Where a finding names one of these options, the dialog names the box instead.
    void setOptionBoxes(std::vector<OptionBox> boxes);

    // Fills the list and the summary from report; no picture is chosen. The first finding is
    // selected, except after a finding was activated: the list is then the folder checked
    // anew, and the selection stays where the user was (see placeAfterOpened in Check.cpp).
    void showReport(const pictavo::CheckReport &report);
    // The picture number (from 1) of the finding activated; 0 when the dialog was closed.
    std::int32_t chosenPicture() const { return chosen; }

private:
    void lstFindingsActivate(QListWidgetItem *item);
    void lstFindingsSelect();
    void btnEditClick();

    std::unique_ptr<Ui::TfrmCheck> ui;
    std::vector<OptionBox> optionBoxes;
    std::int32_t chosen = 0;
    // The findings listed, and which of them was activated last.
    std::vector<pictavo::Finding> shown;
    std::optional<std::size_t> opened;
};
