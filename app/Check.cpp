/*
 * Turns a check report into rows under headings and hands back the picture of the row the user
 * activates. A finding's row carries its picture number and its index in the report; activating it
 * stores both and accepts the dialog. The next showReport looks up that index in the previous
 * findings, which it still holds, to place the selection in the new ones.
 */
#include "app/Check.h"

#include "app/fonts.h"
#include "ui_Check.h"

#include <QFont>
#include <QListWidgetItem>
#include <QPushButton>

#include <algorithm>
#include <optional>
#include <utility>

namespace {

// The picture number a finding's entry stands for; headings hold none.
constexpr int PictureRole = Qt::UserRole;
// The finding's place in the report.
constexpr int FindingRole = Qt::UserRole + 1;

// Where the selection goes in the findings after, once the finding before[opened] was opened
// in the editor and the folder checked anew: that finding when it is still there, else the
// first finding about the same picture, else the nearest finding after it (then before it)
// in the old list that is still there.
std::optional<std::size_t> placeAfterOpened(const std::vector<pictavo::Finding> &before, std::size_t opened,
                                            const std::vector<pictavo::Finding> &after)
{
    const auto find = [&](const auto &matches) -> std::optional<std::size_t> {
        const auto at = std::find_if(after.begin(), after.end(), matches);
        if (at == after.end())
            return std::nullopt;
        return static_cast<std::size_t>(at - after.begin());
    };
    // The caller must have checked that opened is below before.size().
    const pictavo::Finding &was = before[opened];
    if (const auto same = find([&](const pictavo::Finding &f) { return f == was; }))
        return same;
    // Only a finding with a picture number above 0 can be opened, so this never pairs two findings
    // that have no picture.
    if (const auto picture = find([&](const pictavo::Finding &f) { return f.picture == was.picture; }))
        return picture;
    // With A, B, C, D before, B opened, and only A and D left, C fails and D gives index 1; A is
    // not tried.
    for (std::size_t k = opened + 1; k < before.size(); ++k)
        if (const auto next = find([&](const pictavo::Finding &f) { return f == before[k]; }))
            return next;
    for (std::size_t k = opened; k-- > 0;)
        if (const auto previous = find([&](const pictavo::Finding &f) { return f == before[k]; }))
            return previous;
    return std::nullopt;
}

std::int32_t pictureOf(const QListWidgetItem *item)
{
    // A row without PictureRole data gives an invalid QVariant, which toInt turns into 0.
    return item ? item->data(PictureRole).toInt() : 0;
}

} // namespace

TfrmCheck::TfrmCheck(QWidget *parent) : QDialog(parent), ui(std::make_unique<Ui::TfrmCheck>())
{
    ui->setupUi(this);
    setFont(pictavo::formFont(13));
    connect(ui->lstFindings, &QListWidget::itemActivated, this, &TfrmCheck::lstFindingsActivate);
    connect(ui->lstFindings, &QListWidget::currentItemChanged, this, &TfrmCheck::lstFindingsSelect);
    connect(ui->btnEdit, &QPushButton::clicked, this, &TfrmCheck::btnEditClick);
    connect(ui->btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

TfrmCheck::~TfrmCheck() = default;

void TfrmCheck::showReport(const pictavo::CheckReport &report)
{
    chosen = 0;
    // Emptied as it is read, so a report shown after a plain close starts at its first finding
    // again.
    const std::optional<std::size_t> wasOpened = std::exchange(opened, std::nullopt);
    const std::vector<pictavo::Finding> before = std::exchange(shown, report.findings);
    std::optional<std::size_t> selected;
    if (wasOpened && *wasOpened < before.size())
        selected = placeAfterOpened(before, *wasOpened, shown);
    QListWidget *list = ui->lstFindings;
    list->clear();
    std::optional<pictavo::FindingKind> heading;
    QListWidgetItem *first = nullptr;
    QListWidgetItem *current = nullptr;
    for (std::size_t k = 0; k < report.findings.size(); ++k) {
        const pictavo::Finding &finding = report.findings[k];
        // The empty optional differs from every kind, so the first finding gets a heading too. One
        // heading appears for each run of equal kinds, so the report must keep its kinds together.
        if (finding.kind != heading) {
            heading = finding.kind;
            auto *title = new QListWidgetItem(QString::fromStdString(std::string(pictavo::findingKindTitle(finding.kind))),
                                              list);
            QFont bold = title->font();
            bold.setBold(true);
            title->setFont(bold);
            title->setFlags(Qt::ItemIsEnabled);
        }
        auto *item = new QListWidgetItem(QString::fromStdString(pictavo::findingLine(finding)), list);
        item->setData(PictureRole, static_cast<int>(finding.picture));
        item->setData(FindingRole, static_cast<qulonglong>(k));
        if (!first)
            first = item;
        if (selected == k)
            current = item;
    }
    if (report.findings.empty())
        new QListWidgetItem(QStringLiteral("Nothing found: the album is ready for the web."), list);
    // A list made current while hidden scrolls to its current item when shown.
    list->setCurrentItem(current ? current : first);
    // Called directly because the signal does not come when the current item stays null, as with
    // an empty report.
    lstFindingsSelect();
    ui->lblSummary->setText(QString::fromStdString(pictavo::summaryLine(report)));
}

void TfrmCheck::lstFindingsActivate(QListWidgetItem *item)
{
    // A null item, a heading and the placeholder row all give 0, so the return below also keeps a
    // null item from being dereferenced.
    const std::int32_t picture = pictureOf(item);
    if (picture <= 0)
        return;
    chosen = picture;
    opened = item->data(FindingRole).toULongLong();
    accept();
}

void TfrmCheck::lstFindingsSelect()
{
    ui->btnEdit->setEnabled(pictureOf(ui->lstFindings->currentItem()) > 0);
}

void TfrmCheck::btnEditClick()
{
    lstFindingsActivate(ui->lstFindings->currentItem());
}
