#include "app/Check.h"

#include "app/fonts.h"
#include "ui_Check.h"

#include <QFont>
#include <QListWidgetItem>
#include <QPushButton>

#include <optional>

namespace {

// The picture number a finding's entry stands for; headings hold none.
constexpr int PictureRole = Qt::UserRole;

std::int32_t pictureOf(const QListWidgetItem *item)
{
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
    QListWidget *list = ui->lstFindings;
    list->clear();
    std::optional<pictavo::FindingKind> heading;
    QListWidgetItem *first = nullptr;
    for (const pictavo::Finding &finding : report.findings) {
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
        if (!first)
            first = item;
    }
    if (report.findings.empty())
        new QListWidgetItem(QStringLiteral("Nothing found: the album is ready for the web."), list);
    list->setCurrentItem(first);
    lstFindingsSelect();
    ui->lblSummary->setText(QString::fromStdString(pictavo::summaryLine(report)));
}

void TfrmCheck::lstFindingsActivate(QListWidgetItem *item)
{
    const std::int32_t picture = pictureOf(item);
    if (picture <= 0)
        return;
    chosen = picture;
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
