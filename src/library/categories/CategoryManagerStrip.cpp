// In-place updates of the category tab strip and the order of the groups.

#include "library/categories/CategoryManager.h"

#include "sending/ScriptController.h"
#include "app/MainWindow.h"
#include "library/ScriptManager.h"
#include "library/categories/CategoryColors.h"
#include "library/categories/CategoryPrompts.h"
#include "platform/Platform.h"
#include "storage/CategoryModel.h"

#include <QPushButton>
#include <QSignalBlocker>
#include <QtDebug>

void CategoryManager::applyTabColor(int index, const QString &color)
{
    if (m_categoryTabs)
        m_categoryTabs->setTabBackgroundColor(index, CategoryColors::safeColorValue(color));
}

void CategoryManager::emitCategoryChangedLater(int categoryId, int delayMs)
{
    tivra::platform::current().clock().singleShot(delayMs, this,
                                                  [this, categoryId] { emit categoryChanged(categoryId); });
}

void CategoryManager::selectDisplayedCategory(int categoryId, bool *found)
{
    *found = false;
    for (int i = 0; i < m_displayedCategories.size(); ++i) {
        if (m_displayedCategories.at(i).id == categoryId) {
            *found = true;
            if (m_categoryTabs->currentIndex() != i)
                m_categoryTabs->setCurrentIndex(i);
            return;
        }
    }
}

void CategoryManager::refreshTextsAndColors()
{
    const int n = qMin(m_categoryTabs->count(), int(m_displayedCategories.size()));
    for (int i = 0; i < n; ++i) {
        const Category &category = m_displayedCategories.at(i);
        if (m_categoryTabs->tabFullText(i) != category.name)
            m_categoryTabs->setTabText(i, category.name);
        applyTabColor(i, category.color);
    }
}

void CategoryManager::refreshCategoriesPartial()
{
    if (!m_categoryTabs) {
        qWarning() << "CategoryManager::refreshCategoriesPartial - 分类标签控件未设置";
        return;
    }
    const int current = m_categoryTabs->currentIndex();
    reloadAllCategories();
    rebuildDisplayedCategories();
    if (m_displayedCategories.isEmpty()) {
        qWarning() << "CategoryManager::refreshCategoriesPartial - 没有找到分类数据";
        return;
    }
    const int keepId = current >= 0 && current < m_displayedCategories.size() ? m_displayedCategories.at(current).id
                                                                              : -1;
    if (keepId == -1 && m_categoryTabs->count() == 0) {
        emit categoriesUpdated();
        return;
    }
    refreshTextsAndColors();
    if (keepId >= 1) {
        bool found = false;
        selectDisplayedCategory(keepId, &found);
    }
    emit categoriesUpdated();
}

void CategoryManager::refreshCategoriesPartialWithFocus(int focusedCategoryId)
{
    if (!m_categoryTabs) {
        qWarning() << "CategoryManager::refreshCategoriesPartialWithFocus - 分类标签控件未设置";
        return;
    }
    reloadAllCategories();
    rebuildDisplayedCategories();
    if (m_displayedCategories.isEmpty()) {
        qWarning() << "CategoryManager::refreshCategoriesPartialWithFocus - 没有找到分类数据";
        return;
    }
    refreshTextsAndColors();
    if (focusedCategoryId >= 1) {
        bool found = false;
        selectDisplayedCategory(focusedCategoryId, &found);
    }
    emit categoriesUpdated();
}

void CategoryManager::refreshCurrentCategory()
{
    const int id = getCurrentCategoryId();
    if (id <= 0) {
        qWarning() << "CategoryManager::refreshCurrentCategory - 无有效当前分类";
        return;
    }
    refreshCategoriesPartialWithFocus(id);
    refreshCurrentScripts();
}

void CategoryManager::updateCategoryNames(const QMap<int, QString> &indexNameMap)
{
    if (indexNameMap.isEmpty() || !m_categoryTabs)
        return;
    if (teamOnlyMember())
        return;
    attachSyncService();
    QMap<int, QString> changes;
    for (auto it = indexNameMap.cbegin(); it != indexNameMap.cend(); ++it) {
        const int index = it.key();
        if (index < 0 || index >= m_displayedCategories.size() || m_displayedCategories.at(index).name == it.value())
            continue;
        if (!m_categoryModel->updateCategory(m_displayedCategories.at(index).id, it.value(), QString(), -1, -1))
            continue;
        m_displayedCategories[index].name = it.value();
        changes.insert(index, it.value());
    }
    if (changes.isEmpty())
        return;
    reloadAllCategories();
    for (auto it = changes.cbegin(); it != changes.cend(); ++it)
        m_categoryTabs->setTabText(it.key(), it.value());
}

void CategoryManager::addCategoryIncremental(const QString &categoryName)
{
    Q_UNUSED(categoryName)
    if (!m_categoryTabs)
        return;
    const QList<Category> groupList = filterTemporaryAiCategories(m_categoryModel->getCategoriesByGroup(m_currentGroupId));
    if (groupList.size() <= m_displayedCategories.size()) {
        rebuildCategoryTabs(true);
        return;
    }
    QSet<int> shown;
    for (const Category &category : std::as_const(m_displayedCategories))
        shown.insert(category.id);
    QList<Category> newList;
    for (const Category &category : groupList) {
        if (!shown.contains(category.id))
            newList.append(category);
    }
    // Tab i shows element i: new tabs are appended, so the shown categories
    // must keep their places at the front of the group's order. A new
    // category that sorts before one of them takes the full rebuild.
    bool appendable = !newList.isEmpty();
    for (int i = 0; appendable && i < m_displayedCategories.size(); ++i)
        appendable = groupList.at(i).id == m_displayedCategories.at(i).id;
    if (!appendable) {
        const int lastId = newList.isEmpty() ? -1 : newList.last().id;
        if (lastId > 0)
            m_focusCategoryId = lastId;
        rebuildCategoryTabs(true);
        m_focusCategoryId = -1;
        emit categoryDataModified();
        return;
    }
    reloadAllCategories();
    m_displayedCategories = groupList;
    for (const Category &category : std::as_const(newList)) {
        m_categoryTabs->addTab(category.name, category.teamId >= 1);
        applyTabColor(m_categoryTabs->count() - 1, category.color);
    }
    const int lastId = newList.last().id;
    bool found = false;
    selectDisplayedCategory(lastId, &found);
    if (found)
        emitCategoryChangedLater(lastId, 50);
    emit categoriesUpdated();
    emit categoryDataModified();
}

void CategoryManager::createCategoryTab(const Category &category)
{
    if (!m_categoryTabs)
        return;
    m_categoryTabs->addTab(category.name, category.teamId >= 1);
    applyTabColor(m_categoryTabs->count() - 1, category.color);
}

void CategoryManager::removeCategoryTabAt(int index)
{
    if (index < 0 || !m_categoryTabs || index >= m_displayedCategories.size())
        return;
    const int oldCount = m_displayedCategories.size();
    disconnectTabSignal();
    const int removedOrder = m_displayedCategories.at(index).sortOrder;
    m_displayedCategories.removeAt(index);
    for (Category &category : m_displayedCategories) {
        if (category.sortOrder > removedOrder)
            --category.sortOrder;
    }
    m_categoryTabs->removeTab(index);
    const int current = m_categoryTabs->currentIndex();
    const int newId = current >= 0 && current < m_displayedCategories.size() ? m_displayedCategories.at(current).id
                                                                             : -1;
    connectTabSignal();
    if (newId > 0)
        emitCategoryChangedLater(newId, 100);
    else if (oldCount == 1)
        emit categoryChanged(-1);
}

// Exchanges two tabs in place: texts and team marks move with their
// categories, colours follow the list, and the current tab follows the
// category it showed, without a tab signal.
void CategoryManager::swapTabsInPlace(int from, int to)
{
    MultiLineCategoryTabs *tabs = m_categoryTabs;
    const int current = tabs->currentIndex();
    for (int i : {from, to}) {
        const Category &category = m_displayedCategories.at(i);
        tabs->setTabText(i, category.name);
        if (auto *button = dynamic_cast<CategoryButton *>(tabs->tabButton(i)))
            button->setTeam(category.teamId > 0);
        applyTabColor(i, category.color);
    }
    const int newCurrent = current == from ? to : (current == to ? from : current);
    if (newCurrent != current) {
        const QSignalBlocker blocker(tabs);
        tabs->setCurrentIndex(newCurrent);
    }
}

// ---------------------------------------------------------------- groups

void CategoryManager::moveCategoryGroup(int groupId, int direction)
{
    if (teamOnlyMember() || groupId < 1 || direction == 0)
        return;
    attachSyncService();
    reloadCategoryGroups();
    int i = -1;
    for (int k = 0; k < m_categoryGroups.size(); ++k) {
        if (m_categoryGroups.at(k).id == groupId)
            i = k;
    }
    if (i < 0)
        return;
    const int j = i + (direction < 0 ? -1 : 1);
    if (j < 0 || j >= m_categoryGroups.size())
        return;
    // The records as stored (the list shows blank names as the default text).
    CategoryGroup first = m_categoryModel->getCategoryGroupById(m_categoryGroups.at(i).id);
    CategoryGroup second = m_categoryModel->getCategoryGroupById(m_categoryGroups.at(j).id);
    if (first.id < 1 || second.id < 1)
        return;
    const CategoryGroup firstBefore = first;
    std::swap(first.sortOrder, second.sortOrder);
    if (!m_categoryModel->saveCategoryGroup(first)) {
        tip(tr("移动一级分组失败"));
        return;
    }
    if (!m_categoryModel->saveCategoryGroup(second)) {
        tip(tr("移动一级分组失败，正在恢复"));
        // The first group takes its old place back, so two groups never
        // share one position.
        if (!m_categoryModel->saveCategoryGroup(firstBefore))
            qWarning() << "CategoryManager::moveCategoryGroup - 恢复一级分组排序失败, groupId:" << firstBefore.id;
        reloadCategoryGroups();
        if (m_groupToolbar && m_currentGroupId > 0)
            m_groupToolbar->setCurrentGroup(m_currentGroupId);
        rebuildCategoryTabs(true);
        return;
    }
    reloadCategoryGroups();
    m_currentGroupId = groupId;
    if (m_groupToolbar)
        m_groupToolbar->setCurrentGroup(groupId);
    rebuildCategoryTabs(true);
    emit categoryDataModified();
}

// ---------------------------------------------------------------- script manager

QObject *CategoryManager::scriptManagerObject() const
{
    auto *window = qobject_cast<MainWindow *>(m_mainWindow);
    return window ? window->scriptManager() : nullptr;
}

void CategoryManager::clearScriptCacheFor(int categoryId) const
{
    if (auto *manager = qobject_cast<ScriptManager *>(scriptManagerObject()))
        manager->clearCacheForCategory(categoryId);
}

void CategoryManager::refreshCurrentScripts() const
{
    if (auto *manager = qobject_cast<ScriptManager *>(scriptManagerObject()))
        manager->refreshCurrentScripts();
}
