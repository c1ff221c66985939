#include "app/Check.h"

#include "app/fonts.h"
#include "ui_Check.h"

#include <QFont>
#include <QListWidgetItem>
#include <QPushButton>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string_view>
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

// A button's text as it is shown: each "&" that marks the mnemonic left out, "&&" as "&".
QString withoutMnemonic(const QString &text)
{
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && i + 1 < text.size())
            ++i;
        shown += text[i];
    }
    return shown;
}

// A text of the check as the window shows it: each option of the command line named in
// it gives way to its check box's text, in quotes; one without a box, offered as another
// way after " or ", is left out. Where the text already names the option
// by those words, with the option after them in brackets, the brackets go.
std::string windowWording(std::string text, const std::vector<TfrmCheck::OptionBox> &boxes)
{
    // An option offered after " or " as another way, which the window has no box for, is
    // left out with the "or": the way the window offers is named before it.
    constexpr std::string_view OrOption = " or --";
    for (std::size_t at = text.find(OrOption); at != std::string::npos; at = text.find(OrOption, at + 1)) {
        std::size_t end = at + OrOption.size();
        while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '-'))
            ++end;
        const std::string_view option = std::string_view(text).substr(at + 4, end - at - 4);
        if (std::none_of(boxes.begin(), boxes.end(), [&](const TfrmCheck::OptionBox &b) { return b.option == option; }))
            text.erase(at, end - at);
    }
    for (const TfrmCheck::OptionBox &box : boxes) {
        const std::string label = withoutMnemonic(box.text).toStdString();
        const std::string quoted = "\"" + label + "\"";
        const std::string named = label + " (" + box.option + ")";
        for (std::size_t at = text.find(box.option); at != std::string::npos; at = text.find(box.option, at)) {
            const std::size_t end = at + box.option.size();
            // "--all-kinds" only, not the start of a longer option.
            if (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '-')) {
                at = end;
                continue;
            }
            if (at >= label.size() + 2 && text.compare(at - label.size() - 2, named.size(), named) == 0) {
                const std::size_t from = at - label.size() - 2;
                text.replace(from, named.size(), quoted);
                at = from + quoted.size();
            } else {
                text.replace(at, box.option.size(), quoted);
                at += quoted.size();
            }
        }
    }
    return text;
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

void TfrmCheck::setOptionBoxes(std::vector<OptionBox> boxes)
{
    optionBoxes = std::move(boxes);
}

void TfrmCheck::showReport(const pictavo::CheckReport &report)
{
    chosen = 0;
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
        if (finding.kind != heading) {
            heading = finding.kind;
            auto *title = new QListWidgetItem(QString::fromStdString(std::string(pictavo::findingKindTitle(finding.kind))),
                                              list);
            QFont bold = title->font();
            bold.setBold(true);
            title->setFont(bold);
            title->setFlags(Qt::ItemIsEnabled);
        }
        auto *item = new QListWidgetItem(
            QString::fromStdString(windowWording(pictavo::findingLine(finding), optionBoxes)), list);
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
    lstFindingsSelect();
    ui->lblSummary->setText(QString::fromStdString(windowWording(pictavo::summaryLine(report), optionBoxes)));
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
