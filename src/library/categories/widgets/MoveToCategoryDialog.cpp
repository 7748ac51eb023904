#include "library/categories/widgets/MoveToCategoryDialog.h"

#include "core/StyleHelpers.h"
#include "core/WindowPlacement.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <QVariantMap>

#include <algorithm>


MoveToCategoryDialog::MoveToCategoryDialog(QWidget *parent)
    : QDialog(parent)
{
    m_groupBox = new QComboBox(this);
    m_categoryBox = new QComboBox(this);
    m_positionBox = new QComboBox(this);
    categorypicker::buildPickerFrame(this, tr("选择目标分类"), QSize(380, 280),
                                     {{tr("分组"), m_groupBox, 8}, {tr("分类"), m_categoryBox, 10},
                                      {tr("落点"), m_positionBox, 10}},
                                     &m_okButton, &m_cancelButton);

    setStyleSheet(QStringLiteral(
        "MoveToCategoryDialog {  background-color: #ffffff;  border: 1px solid #E2E5EB;  border-radius: 8px;}"));

    connect(m_groupBox, &QComboBox::currentIndexChanged, this, &MoveToCategoryDialog::onGroupChanged);
    connect(m_categoryBox, &QComboBox::currentIndexChanged, this, &MoveToCategoryDialog::onCategoryChanged);
    connect(m_okButton, &QPushButton::clicked, this, &MoveToCategoryDialog::onOkClicked);
    connect(m_cancelButton, &QPushButton::clicked, this, &MoveToCategoryDialog::onCancelClicked);
}

void MoveToCategoryDialog::setCategoryGroups(const QList<CategoryEntry> &entries)
{
    m_entries = entries;
    m_filtered.clear();
    m_categoryPreselected = false;
    {
        const QSignalBlocker g(m_groupBox);
        const QSignalBlocker c(m_categoryBox);
        m_groupBox->clear();
        m_categoryBox->clear();
        m_positionBox->clear();
        categorypicker::fillGroupRows(m_groupBox, m_entries);
    }
    refillCategories();
}

int MoveToCategoryDialog::selectedEntryId() const
{
    const int row = m_categoryBox->currentIndex();
    return row >= 0 && row < m_filtered.size() ? m_filtered.at(row).id : 0;
}

void MoveToCategoryDialog::refillCategories()
{
    int keepId = selectedEntryId();
    if (keepId < 1)
        keepId = m_preferredCategoryId;
    {
        const QSignalBlocker blocker(m_categoryBox);
        m_filtered.clear();
        m_categoryBox->clear();
        const int groupId = m_groupBox->currentIndex() >= 0 ? m_groupBox->currentData().toInt() : 0;
        for (const CategoryEntry &entry : std::as_const(m_entries)) {
            if (groupId > 0 && entry.groupId != groupId)
                continue;
            m_filtered.append(entry);
            m_categoryBox->addItem(entry.name, entry.id);
        }
        const bool any = m_categoryBox->count() > 0;
        m_categoryBox->setEnabled(any);
        m_okButton->setEnabled(any);
        if (!categorypicker::selectRowWithData(m_categoryBox, keepId) && any)
            m_categoryBox->setCurrentIndex(0);
    }
    rebuildPositions();
}

void MoveToCategoryDialog::setCurrentCategoryId(int categoryId)
{
    m_preferredCategoryId = categoryId;
    m_categoryPreselected = false;
    if (m_entries.isEmpty() || categoryId < 1)
        return;
    const auto it = std::find_if(m_entries.cbegin(), m_entries.cend(),
                                 [categoryId](const CategoryEntry &e) { return e.id == categoryId; });
    if (it == m_entries.cend())
        return;
    {
        const QSignalBlocker blocker(m_groupBox);
        if (!categorypicker::selectRowWithData(m_groupBox, it->groupId))
            return;
    }
    refillCategories();
    {
        const QSignalBlocker blocker(m_categoryBox);
        categorypicker::selectRowWithData(m_categoryBox, categoryId);
    }
    rebuildPositions();
    m_categoryPreselected = true;
}

void MoveToCategoryDialog::setCurrentGroupId(int groupId)
{
    if (m_categoryPreselected || m_entries.isEmpty() || groupId < 1)
        return;
    {
        const QSignalBlocker blocker(m_groupBox);
        if (!categorypicker::selectRowWithData(m_groupBox, groupId))
            return;
    }
    refillCategories();
}

void MoveToCategoryDialog::setExcludedBookmarkIds(const QSet<int> &ids)
{
    m_excludedBookmarks = ids;
    rebuildPositions();
}

void MoveToCategoryDialog::setBookmarksProvider(BookmarksProvider provider)
{
    m_bookmarks = std::move(provider);
    rebuildPositions();
}

void MoveToCategoryDialog::rebuildPositions()
{
    m_positionBox->clear();
    const int categoryId = selectedEntryId();
    if (categoryId < 1) {
        m_positionBox->setEnabled(false);
        return;
    }
    auto point = [](int kind, int bookmarkId) {
        return QVariantMap{{QStringLiteral("kind"), kind}, {QStringLiteral("bookmarkId"), bookmarkId}};
    };
    m_positionBox->addItem(tr("分类末尾"), point(AtEnd, 0));
    QList<Script> scripts = m_bookmarks ? m_bookmarks(categoryId) : QList<Script>();
    std::stable_sort(scripts.begin(), scripts.end(), [](const Script &a, const Script &b) {
        return a.sortOrder != b.sortOrder ? a.sortOrder < b.sortOrder : a.id < b.id;
    });
    if (!scripts.isEmpty())
        m_positionBox->insertItem(0, tr("分类顶部（第一个书签之前）"), point(AtTop, 0));
    int n = 1;
    for (const Script &script : std::as_const(scripts)) {
        if (script.itemType != 1 || m_excludedBookmarks.contains(script.id))
            continue;
        const QString title = script.title.trimmed();
        m_positionBox->insertItem(m_positionBox->count() - 1, title.isEmpty() ? tr("书签 #%1").arg(n) : title,
                                  point(AtBookmark, script.id));
        ++n;
    }
    m_positionBox->setCurrentIndex(m_positionBox->count() - 1);
    m_positionBox->setEnabled(m_positionBox->count() > 0);
}

void MoveToCategoryDialog::onGroupChanged(int)
{
    if (!m_entries.isEmpty())
        refillCategories();
}

void MoveToCategoryDialog::onCategoryChanged(int)
{
    rebuildPositions();
}

void MoveToCategoryDialog::onOkClicked()
{
    const int categoryId = selectedEntryId();
    if (categoryId < 1)
        return;
    m_selectedCategoryId = categoryId;
    const QVariantMap point = m_positionBox->currentData().toMap();
    m_insertKind = point.value(QStringLiteral("kind"), 0).toInt();
    m_targetBookmarkId = point.value(QStringLiteral("bookmarkId"), 0).toInt();
    accept();
}

void MoveToCategoryDialog::onCancelClicked()
{
    reject();
}

void MoveToCategoryDialog::showEvent(QShowEvent *event)
{
    centerDialogOnMainWindow(this);
    QDialog::showEvent(event);
}
