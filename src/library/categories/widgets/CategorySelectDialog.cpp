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
    m_groupBox = new QComboBox(this);
    m_categoryBox = new QComboBox(this);
    categorypicker::buildPickerFrame(this, tr("选择分类"), QSize(380, 220),
                                     {{tr("分组"), m_groupBox, 8}, {tr("分类"), m_categoryBox, 10}}, &m_okButton,
                                     &m_cancelButton);

    setStyleSheet(QStringLiteral(
        "CategorySelectDialog {  background-color: #ffffff;  border: 1px solid #E2E5EB;  border-radius: 8px;}"));

    connect(m_groupBox, &QComboBox::currentIndexChanged, this, &CategorySelectDialog::onGroupChanged);
    connect(m_okButton, &QPushButton::clicked, this, &CategorySelectDialog::onOkClicked);
    connect(m_cancelButton, &QPushButton::clicked, this, &CategorySelectDialog::onCancelClicked);
}

void CategorySelectDialog::setCategories(const QList<QPair<int, QString>> &categories)
{
    setFlatList(categories, true);
}

void CategorySelectDialog::setCategories(const QStringList &names)
{
    QList<QPair<int, QString>> numbered;
    for (int i = 0; i < names.size(); ++i)
        numbered.append({i, names.at(i)});
    setFlatList(numbered, false);
}

void CategorySelectDialog::setFlatList(const QList<QPair<int, QString>> &categories, bool withData)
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
    for (const auto &pair : categories) {
        if (withData)
            m_categoryBox->addItem(pair.second, pair.first);
        else
            m_categoryBox->addItem(pair.second);
    }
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
