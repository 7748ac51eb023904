#include "library/categories/widgets/CategorySelectDialog.h"

#include "core/StyleHelpers.h"
#include "core/WindowPlacement.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

CategorySelectDialog::CategorySelectDialog(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(tr("选择分类"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/category.png")));
    setModal(true);
    setFixedSize(380, 220);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);

    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(12);
    layout->setContentsMargins(20, 20, 20, 20);
    const QString labelStyle = QStringLiteral("QLabel { color: #333333; font-size: 13px; padding: 0; margin: 0; }");
    auto *groupLabel = new QLabel(tr("分组"), this);
    groupLabel->setStyleSheet(labelStyle);
    auto *categoryLabel = new QLabel(tr("分类"), this);
    categoryLabel->setStyleSheet(labelStyle);
    m_groupBox = new QComboBox(this);
    m_categoryBox = new QComboBox(this);
    categorypicker::setUpPickerBox(m_groupBox, 8);
    categorypicker::setUpPickerBox(m_categoryBox, 10);
    layout->addWidget(groupLabel);
    layout->addWidget(m_groupBox);
    layout->addWidget(categoryLabel);
    layout->addWidget(m_categoryBox);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addStretch();
    m_cancelButton = new QPushButton(tr("取消"), this);
    m_okButton = new QPushButton(tr("确定"), this);
    m_cancelButton->setMinimumSize(80, 36);
    m_okButton->setMinimumSize(80, 36);
    m_okButton->setDefault(true);
    m_okButton->setStyleSheet(primaryButtonStyle());
    m_cancelButton->setStyleSheet(secondaryButtonStyle());
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_okButton);
    layout->addLayout(buttons);

    setStyleSheet(QStringLiteral(
        "CategorySelectDialog {  background-color: #ffffff;  border: 1px solid #E2E5EB;  border-radius: 8px;}"));

    connect(m_groupBox, &QComboBox::currentIndexChanged, this, &CategorySelectDialog::onGroupChanged);
    connect(m_okButton, &QPushButton::clicked, this, &CategorySelectDialog::onOkClicked);
    connect(m_cancelButton, &QPushButton::clicked, this, &CategorySelectDialog::onCancelClicked);
}

void CategorySelectDialog::setCategories(const QList<QPair<int, QString>> &categories)
{
    m_flat = categories;
    m_grouped.clear();
    m_filtered.clear();
    {
        const QSignalBlocker blocker(m_groupBox);
        m_groupBox->clear();
        m_groupBox->setEnabled(false);
    }
    m_categoryBox->clear();
    for (const auto &pair : categories)
        m_categoryBox->addItem(pair.second, pair.first);
}

void CategorySelectDialog::setCategories(const QStringList &names)
{
    m_flat.clear();
    for (int i = 0; i < names.size(); ++i)
        m_flat.append({i, names.at(i)});
    m_grouped.clear();
    m_filtered.clear();
    {
        const QSignalBlocker blocker(m_groupBox);
        m_groupBox->clear();
        m_groupBox->setEnabled(false);
    }
    m_categoryBox->clear();
    m_categoryBox->addItems(names);
}

void CategorySelectDialog::setCategoriesWithGroups(const QList<CategoryEntry> &entries)
{
    m_grouped = entries;
    m_filtered.clear();
    m_flat.clear();
    {
        const QSignalBlocker blocker(m_groupBox);
        m_groupBox->clear();
        m_categoryBox->clear();
        categorypicker::fillGroupRows(m_groupBox, m_grouped);
    }
    rebuildCategoryList();
}

void CategorySelectDialog::rebuildCategoryList()
{
    const int keepId = m_categoryBox->currentIndex() >= 0 ? m_categoryBox->currentData().toInt() : 0;
    m_filtered.clear();
    m_categoryBox->clear();
    const int groupId = m_groupBox->currentIndex() >= 0 ? m_groupBox->currentData().toInt() : 0;
    for (const CategoryEntry &entry : std::as_const(m_grouped)) {
        if (groupId > 0 && entry.groupId != groupId)
            continue;
        m_filtered.append(entry);
        m_categoryBox->addItem(entry.name, entry.id);
    }
    const bool any = m_categoryBox->count() > 0;
    m_categoryBox->setEnabled(any);
    m_okButton->setEnabled(any);
    categorypicker::selectRowWithData(m_categoryBox, keepId);
}

void CategorySelectDialog::setCurrentCategory(int id)
{
    if (grouped()) {
        for (const CategoryEntry &entry : std::as_const(m_grouped)) {
            if (entry.id != id)
                continue;
            {
                const QSignalBlocker blocker(m_groupBox);
                categorypicker::selectRowWithData(m_groupBox, entry.groupId);
            }
            rebuildCategoryList();
            categorypicker::selectRowWithData(m_categoryBox, id);
            return;
        }
    }
    categorypicker::selectRowWithData(m_categoryBox, id);
}

void CategorySelectDialog::setCurrentCategoryByName(const QString &name)
{
    const int row = m_categoryBox->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (row >= 0)
        m_categoryBox->setCurrentIndex(row);
}

void CategorySelectDialog::setTitle(const QString &title)
{
    setWindowTitle(title);
}

void CategorySelectDialog::onGroupChanged(int)
{
    if (grouped())
        rebuildCategoryList();
}

void CategorySelectDialog::onOkClicked()
{
    const int row = m_categoryBox->currentIndex();
    if (grouped()) {
        if (row < 0 || row >= m_filtered.size())
            return;
        m_selectedCategoryId = m_filtered.at(row).id;
        m_selectedCategoryName = m_filtered.at(row).name;
    } else {
        if (row < 0 || row >= m_flat.size())
            return;
        m_selectedCategoryId = m_flat.at(row).first;
        m_selectedCategoryName = m_flat.at(row).second;
    }
    accept();
}

void CategorySelectDialog::onCancelClicked()
{
    reject();
}

void CategorySelectDialog::showEvent(QShowEvent *event)
{
    centerDialogOnMainWindow(this);
    QDialog::showEvent(event);
}
