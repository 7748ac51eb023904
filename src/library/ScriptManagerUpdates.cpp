// Changes of single scripts brought into the shown list without a full
// reload (with a full load as the fallback), and the local side of moves the
// cloud has already made.

#include "library/ScriptManager.h"

#include "core/AppSettings.h"
#include "library/ScriptCRUDProcessor.h"
#include "library/ScriptListHelpers.h"
#include "library/ScriptListItem.h"
#include "library/ScriptListPrompts.h"
#include "library/ScriptRowSupport.h"
#include "storage/CategoryModel.h"
#include "storage/DatabaseManager.h"
#include "storage/ScriptModel.h"
#include "ui/panels/ScriptSearchResultList.h"

#include <QJsonObject>
#include <QMainWindow>
#include <QSet>
#include <QVBoxLayout>
#include <QtDebug>

#include <algorithm>

// ================================================================ incremental updates

void ScriptManager::addScriptToUIById(int categoryId, int scriptId, bool regroupBookmarks)
{
    completePendingRows();
    if (categoryId != m_currentCategoryId) {
        // A category that is not shown: its kept rows and data would be stale.
        clearCacheForCategory(categoryId);
        return;
    }
    const Script script = scriptById(scriptId);
    if (script.id < 1) {
        qWarning().noquote() << "ScriptManager::addScriptToUIById - 未找到指定的话术，ID:" << scriptId;
        return;
    }
    if (script.categoryId != categoryId) {
        qWarning().noquote() << "ScriptManager::addScriptToUIById - 话术分类不匹配，期望:" << categoryId
                             << "实际:" << script.categoryId << "，回退到全量加载";
        clearCacheForCategory(categoryId);
        loadScripts(categoryId);
        emit scriptDataModified(categoryId);
        return;
    }
    QWidget *parent = rowParent();
    auto *layout = parent ? qobject_cast<QBoxLayout *>(parent->layout()) : nullptr;
    if (m_scriptItems.isEmpty() || !m_scriptListLayout || !layout
        || (m_cachedPageShown && m_shownPageCategoryId != categoryId)) {
        // Nothing of this category to insert into (still loading): load.
        clearCacheForCategory(categoryId);
        loadScripts(categoryId);
        emit scriptDataModified(categoryId);
        return;
    }
    // Onto the shown page (or the list itself when no page is shown).
    auto *row = new ScriptListItem(script, parent);
    connectScriptItemSignals(row);
    const AppSettings &settings = AppSettings::instance();
    m_showListNumbers = settings.showListNumbers();
    m_hoverPreviewEnabled = settings.scriptHoverPreviewEnabled();
    row->setOrderNumberVisible(m_showListNumbers);
    ScriptRowSupport::setHoverPreviewEnabled(row, m_hoverPreviewEnabled);

    // The place comes from the store, read after the write: an insert
    // before a row moved that row and the ones after it, which the shown
    // rows do not know yet.
    const QList<Script> stored = readIntoDataCache(categoryId);
    int layoutIndex = layout->count();
    if (ScriptListItem *first = m_scriptItems.first()) {
        const int at = layout->indexOf(first);
        layoutIndex = at >= 0 ? at : layout->count();
    }
    m_scriptItems.prepend(row);
    layout->insertWidget(qMin(layoutIndex, layout->count()), row);
    row->show();
    alignShownRowsWithStore(stored);
    refreshDisplayOrder();
    if (regroupBookmarks && m_scriptDataCache.contains(categoryId))
        applyBookmarkGroupingAndVisibility(categoryId, m_scriptItems, m_scriptDataCache.value(categoryId));
    emit scriptsUpdated(categoryId);
    emit scriptDataModified(categoryId);
    scheduleDeferredWidthRefresh();
}

// The shown rows take their stored sort orders and stand in the stored
// order (rows the store does not hold go last), on screen and in the kept
// page.
void ScriptManager::alignShownRowsWithStore(const QList<Script> &stored)
{
    completePendingRows();
    QHash<int, int> position;
    position.reserve(stored.size());
    for (int i = 0; i < stored.size(); ++i)
        position.insert(stored.at(i).id, i);
    for (ScriptListItem *row : std::as_const(m_scriptItems)) {
        const int at = row ? position.value(row->scriptId(), -1) : -1;
        if (at >= 0)
            row->setSortOrder(stored.at(at).sortOrder);
    }
    const int last = int(stored.size());
    std::stable_sort(m_scriptItems.begin(), m_scriptItems.end(),
                     [&position, last](ScriptListItem *a, ScriptListItem *b) {
                         const int pa = a ? position.value(a->scriptId(), last) : last + 1;
                         const int pb = b ? position.value(b->scriptId(), last) : last + 1;
                         return pa < pb;
                     });
    placeRowsInListOrder();
}

void ScriptManager::addScriptToUIByCloudId(int categoryId, int cloudId, bool regroupBookmarks)
{
    if (cloudId <= 0 || !m_scriptModel)
        return;
    const int localId = m_scriptModel->getLocalIdByCloudId(cloudId);
    if (localId > 0)
        addScriptToUIById(categoryId, localId, regroupBookmarks);
    else
        qWarning().noquote() << "ScriptManager::addScriptToUIByCloudId - 未找到本地话术，cloudId:" << cloudId;
}

void ScriptManager::addLatestScriptToUI(int categoryId)
{
    completePendingRows();
    const QList<Script> scripts = scriptsOfCategory(categoryId);
    if (scripts.isEmpty()) {
        qWarning().noquote() << "ScriptManager::addLatestScriptToUI - 未找到任何话术";
        return;
    }
    if (m_scriptItems.isEmpty() && scripts.size() == 1) {
        loadScripts(categoryId);
        emit scriptDataModified(categoryId);
        return;
    }
    const auto newest = std::max_element(scripts.begin(), scripts.end(),
                                         [](const Script &a, const Script &b) { return a.id < b.id; });
    addScriptToUIById(categoryId, newest->id, true);
}

void ScriptManager::updateScriptInUI(int scriptId)
{
    completePendingRows();
    const Script script = scriptById(scriptId);
    if (script.id == 0) {
        qWarning().noquote() << "ScriptManager::updateScriptInUI - 未找到话术，ID:" << scriptId;
        return;
    }
    // Shown search results carry their own copy of the record.
    if (m_searchResultList && m_showingSearchResults)
        m_searchResultList->updateScript(script);
    ScriptListItem *row = nullptr;
    for (ScriptListItem *candidate : std::as_const(m_scriptItems)) {
        if (candidate && candidate->scriptId() == scriptId) {
            row = candidate;
            break;
        }
    }
    if (!row) {
        qWarning().noquote() << "ScriptManager::updateScriptInUI - 未找到对应的界面项，ID:" << scriptId;
        // The script's own category keeps no stale copy either.
        if (script.categoryId != m_currentCategoryId)
            clearCacheForCategory(script.categoryId);
        return;
    }
    if (script.categoryId != m_currentCategoryId) {
        // Saved into another category: the row leaves this list.
        removeScriptItem(scriptId);
    } else {
        row->updateScript(script);
        alignShownRowsWithStore(readIntoDataCache(m_currentCategoryId));
    }
    emit scriptsUpdated(m_currentCategoryId);
    emit scriptDataModified(m_currentCategoryId);
    scheduleDeferredWidthRefresh();
}

void ScriptManager::onScriptDeleted(int scriptId, int categoryId)
{
    m_crudProcessor->onScriptDeleted(scriptId, categoryId);
    if (categoryId != m_currentCategoryId)
        clearCacheForCategory(categoryId);
    emit scriptDataModified(categoryId);
}

void ScriptManager::removeScriptFromDataCache(int scriptId, int categoryId)
{
    if (!m_scriptDataCache.contains(categoryId))
        return;
    QList<Script> &cached = m_scriptDataCache[categoryId];
    for (int i = int(cached.size()) - 1; i >= 0; --i) {
        if (cached.at(i).id == scriptId) {
            cached.removeAt(i);
            return;
        }
    }
}

void ScriptManager::removeScriptItem(int scriptId)
{
    completePendingRows();
    if (m_searchResultList && m_showingSearchResults)
        m_searchResultList->removeScript(scriptId);
    int index = -1;
    for (int i = 0; i < m_scriptItems.size(); ++i) {
        if (m_scriptItems.at(i) && m_scriptItems.at(i)->scriptId() == scriptId) {
            index = i;
            break;
        }
    }
    if (index < 0) {
        qWarning().noquote() << "ScriptManager: 未找到要删除的话术项，话术ID:" << scriptId;
        return;
    }
    ScriptListItem *row = m_scriptItems.at(index);
    const bool bookmark = row->isBookmark();
    row->hide();
    if (QLayout *layout = row->parentWidget() ? row->parentWidget()->layout() : nullptr) {
        layout->removeWidget(row);
        layout->invalidate();
        layout->activate();
    }
    m_scriptItems.removeAt(index);
    m_cachedItemSet.remove(row);
    if (m_categoryItemCache.contains(m_currentCategoryId)) {
        QList<QPointer<ScriptListItem>> &kept = m_categoryItemCache[m_currentCategoryId];
        kept.erase(std::remove_if(kept.begin(), kept.end(),
                                  [row](const QPointer<ScriptListItem> &p) { return p.data() == row; }),
                   kept.end());
    }
    for (auto &section : m_bookmarkSectionWidgets)
        section.removeAll(row);
    if (m_hoveredItem == row)
        m_hoveredItem = nullptr;
    if (bookmark) {
        m_bookmarkSectionWidgets.remove(scriptId);
        m_collapsedBookmarkIds.remove(scriptId);
        if (m_currentCategoryId > 0) {
            // A deleted bookmark forgets its collapsed state for good.
            QSet<int> collapsed = AppSettings::instance().collapsedBookmarks(m_currentCategoryId);
            if (collapsed.remove(scriptId))
                AppSettings::instance().setCollapsedBookmarks(m_currentCategoryId, collapsed);
        }
    }
    row->setParent(nullptr);
    row->deleteLater();
    // A delete renumbers the rows after it in the store.
    if (m_currentCategoryId >= 1 && !m_showingSearchResults)
        alignShownRowsWithStore(readIntoDataCache(m_currentCategoryId));
    refreshDisplayOrder();
    if (bookmark && m_currentCategoryId >= 1 && m_scriptDataCache.contains(m_currentCategoryId))
        applyBookmarkGroupingAndVisibility(m_currentCategoryId, m_scriptItems, m_scriptDataCache.value(m_currentCategoryId));
    scheduleDeferredWidthRefresh();
}

void ScriptManager::saveTempScript(const Script &tempScript)
{
    int target = m_currentCategoryId;
    if (target > 0 && target == temporaryAiCategoryId())
        target = -1;
    m_crudProcessor->saveTempScript(target, tempScript);
}

// ================================================================ move completion

namespace {

Category categoryByCloudId(const QList<Category> &categories, int cloudId)
{
    for (const Category &category : categories) {
        if (category.cloudId == cloudId)
            return category;
    }
    return Category();
}

} // namespace

void ScriptManager::onScriptMoveCompleted(int scriptCloudId, int newCategoryCloudId, int newSortOrder,
                                          const QJsonArray &affectedScripts, const QJsonArray &targetAffectedScripts)
{
    completePendingRows();
    if (!m_scriptModel || scriptCloudId < 1) {
        qWarning().noquote() << "ScriptManager: ScriptController未设置";
        return;
    }
    const int localId = m_scriptModel->getLocalIdByCloudId(scriptCloudId);
    Script script = localId > 0 ? scriptById(localId) : Script();
    if (script.id < 1) {
        qWarning().noquote() << "ScriptManager: 未找到对应的本地话术，云端ID:" << scriptCloudId;
        showTip(tr("话术移动失败：未找到本地话术"));
        return;
    }
    const int source = script.categoryId;
    const Category target = newCategoryCloudId > 0 ? categoryByCloudId(listedCategories(), newCategoryCloudId)
                                                   : Category();
    if (target.id < 1) {
        qWarning().noquote() << "ScriptManager: 未找到对应的本地分类，云端分类ID:" << newCategoryCloudId;
        showTip(tr("话术移动失败：未找到目标分类"));
        return;
    }
    script.categoryId = target.id;
    script.cloudCategoryId = newCategoryCloudId;
    script.teamId = target.teamId;
    script.sortOrder = newSortOrder;
    if (!m_scriptModel->updateScriptLocalOnly(script, QString())) {
        qWarning().noquote() << "ScriptManager: 本地数据库更新失败";
        showTip(tr("话术移动失败：本地数据库更新失败"));
        return;
    }
    if (!affectedScripts.isEmpty())
        m_scriptModel->updateAffectedScriptsSortOrder(affectedScripts);
    if (!targetAffectedScripts.isEmpty())
        m_scriptModel->updateAffectedScriptsSortOrder(targetAffectedScripts);
    const int current = m_currentCategoryId;
    clearCacheForCategory(source);
    clearCacheForCategory(target.id);
    emit scriptDataModified(source);
    emit scriptDataModified(target.id);
    if (current == source || current == target.id)
        loadScripts(current);
}

void ScriptManager::onBookmarkSectionMoveCompleted(const QJsonArray &movedScripts,
                                                   const QJsonArray &sourceAffectedScripts,
                                                   const QJsonArray &targetAffectedScripts)
{
    completePendingRows();
    if (!m_scriptModel) {
        qWarning().noquote() << "ScriptManager: ScriptController未设置";
        return;
    }
    const QString incomplete = tr("书签区块移动失败：服务器响应不完整");
    if (movedScripts.isEmpty()) {
        qWarning().noquote() << "ScriptManager: 书签区块移动响应为空";
        showTip(incomplete);
        return;
    }
    const QList<Category> categories = listedCategories();
    Category target;
    int source = 0;
    QList<Script> moved;
    for (const QJsonValue &value : movedScripts) {
        const QJsonObject element = value.toObject();
        const int cloudId = element.value(QStringLiteral("cloud_id")).toInt();
        const int categoryCloudId = element.value(QStringLiteral("new_category_id")).toInt();
        const int sortOrder = element.value(QStringLiteral("new_sort_order")).toInt();
        if (cloudId < 1 || categoryCloudId < 1) {
            showTip(incomplete);
            return;
        }
        if (target.id < 1) {
            target = categoryByCloudId(categories, categoryCloudId);
            if (target.id < 1) {
                showTip(tr("书签区块移动失败：未找到目标分类"));
                return;
            }
        } else if (categoryCloudId != target.cloudId) {
            // One section lands in one category: a reply that names two
            // would leave rows whose two category columns disagree.
            showTip(incomplete);
            return;
        }
        const int localId = m_scriptModel->getLocalIdByCloudId(cloudId);
        Script script = localId > 0 ? scriptById(localId) : Script();
        if (script.id < 1) {
            qWarning().noquote() << "ScriptManager: 书签区块移动后未找到本地话术，cloudId:" << cloudId;
            showTip(tr("书签区块移动失败：未找到本地话术"));
            return;
        }
        if (source < 1)
            source = script.categoryId;
        script.categoryId = target.id;
        script.cloudCategoryId = categoryCloudId;
        script.teamId = target.teamId;
        script.sortOrder = sortOrder;
        moved.append(script);
    }
    if (!m_scriptModel->applyBookmarkSectionMoveLocal(moved, sourceAffectedScripts, targetAffectedScripts, source,
                                                      target.id)) {
        showTip(tr("书签区块移动失败：本地数据库更新失败"));
        return;
    }
    QList<int> changed;
    if (source > 0)
        changed.append(source);
    if (!changed.contains(target.id))
        changed.append(target.id);
    for (int id : std::as_const(changed)) {
        clearCacheForCategory(id);
        readIntoDataCache(id);
        emit scriptDataModified(id);
    }
    if (m_currentCategoryId >= 1 && changed.contains(m_currentCategoryId))
        loadScriptsImmediately(m_currentCategoryId);
}

void ScriptManager::onDragMoveAccepted(int categoryId)
{
    completePendingRows();
    const int current = m_currentCategoryId;
    clearCacheForCategory(categoryId);
    if (current == categoryId)
        loadScripts(categoryId);
    emit scriptDataModified(categoryId);
}
