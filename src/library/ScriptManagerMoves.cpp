// Moving rows of the script list: one place up or down (cloud first, then the
// store, then the two rows swapped in place), scripts and bookmark sections
// to another category (the cloud moves them, its answer is applied locally),
// bookmarks and scripts inserted before a row, and the batch reorder dialog.

#include "library/ScriptManager.h"

#include "app/MainWindow.h"
#include "cloud/ApiManager.h"
#include "cloud/sync/ScriptSyncHandler.h"
#include "cloud/sync/SyncManager.h"
#include "cloud/sync/SyncService.h"
#include "core/Global.h"
#include "library/ScriptDragMoveProcessor.h"
#include "library/ScriptListHelpers.h"
#include "library/ScriptListItem.h"
#include "library/ScriptListPrompts.h"
#include "library/ScriptMoveReplyWait.h"
#include "library/categories/CategoryManager.h"
#include "library/categories/widgets/MoveToCategoryDialog.h"
#include "library/categories/widgets/ScriptDragMoveDialog.h"
#include "sending/ScriptController.h"
#include "storage/CategoryModel.h"
#include "storage/ScriptModel.h"
#include "storage/SortManager.h"
#include "ui/editor/BookmarkDialog.h"
#include "ui/editor/ColorDialog.h"
#include "ui/editor/ScriptDialog.h"

#include <QBoxLayout>
#include <QHash>
#include <QJsonObject>
#include <QMainWindow>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QUuid>
#include <QtDebug>

#include <algorithm>

namespace {

// The box layout that holds a row: the list's own, or that of the prebuilt
// page the row sits on.
QBoxLayout *layoutOfRow(ScriptListItem *row)
{
    if (!row || !row->parentWidget())
        return nullptr;
    auto *layout = qobject_cast<QBoxLayout *>(row->parentWidget()->layout());
    return layout && layout->indexOf(row) >= 0 ? layout : nullptr;
}

} // namespace

// ================================================================ up and down

void ScriptManager::moveScriptUp(int scriptId, int currentOrder)
{
    Q_UNUSED(currentOrder)
    moveScriptOneStep(scriptId, true);
}

void ScriptManager::moveScriptDown(int scriptId, int currentOrder)
{
    Q_UNUSED(currentOrder)
    moveScriptOneStep(scriptId, false);
}

// The order moved is the stored order of the script's category, whatever
// the list shows (a search result's menu moves it too).
void ScriptManager::moveScriptOneStep(int scriptId, bool up)
{
    completePendingRows();
    if (refuseInTeamOnlyMode(m_mainWindow, tr("您当前处于团队同步模式，无法移动话术。")))
        return;
    if (refuseTeamScript(scriptId))
        return;
    const Script script = scriptById(scriptId);
    const int categoryId = script.categoryId;
    if (script.id < 1 || categoryId < 1)
        return;

    QList<int> ids;
    for (const Script &stored : scriptsOfCategory(categoryId))
        ids.append(stored.id);
    const int index = int(ids.indexOf(scriptId));
    if (up) {
        if (index < 1)
            return;
        ids.swapItemsAt(index - 1, index);
    } else {
        if (index < 0 || index >= ids.size() - 1)
            return;
        ids.swapItemsAt(index, index + 1);
    }

    bool unknown = false;
    if (!uploadScriptOrder(ScriptOrderSource{m_scriptModel, m_categoryModel}, categoryId, ids, &unknown)) {
        if (unknown) {
            showTip(tr("云端排序未答复，正在按云端顺序更新。"));
            followCloudOrder(categoryId);
        } else {
            showTip(tr("云端排序失败，本地未修改。"));
        }
        return;
    }
    if (!m_scriptModel || !m_scriptModel->batchUpdateScriptOrder(categoryId, ids)) {
        showTip(tr("本地排序更新失败，请刷新后重试。"));
        // The cloud holds the new order: the store takes it from there.
        followCloudOrder(categoryId);
        return;
    }

    if (categoryId == m_currentCategoryId && !m_showingSearchResults) {
        QTimer::singleShot(0, this, [this, scriptId, categoryId, up] {
            if (!swapAdjacentItemsInUI(scriptId, categoryId, up))
                reloadCategoryAfresh(categoryId);
        });
    }
    emit scriptDataModified(categoryId);
}

// The store takes the category's order from the cloud, after an order change
// the cloud may have made without the store; the list follows.
void ScriptManager::followCloudOrder(int categoryId)
{
    readScriptOrderFromCloud(ScriptOrderSource{m_scriptModel, m_categoryModel}, categoryId, this,
                             [this, categoryId](bool read, const QJsonArray &) {
                                 if (!read)
                                     showTip(tr("未能读取云端排序，下次同步时更新。"));
                                 emit scriptDataModified(categoryId);
                                 if (categoryId == m_currentCategoryId && !m_showingSearchResults)
                                     loadScripts(categoryId);
                             });
}

void ScriptManager::settleUnansweredMove(bool wholeSection, int cloudId, int sourceCategoryId, int targetCategoryId,
                                         const QString &failureTip)
{
    // What the source held before: the rows the cloud may have moved.
    QSet<int> sourceCloudIds;
    for (const Script &script : scriptsOfCategory(sourceCategoryId)) {
        if (script.cloudId > 0)
            sourceCloudIds.insert(script.cloudId);
    }
    const Category target = m_categoryModel ? m_categoryModel->getCategoryById(targetCategoryId) : Category();
    readScriptOrderFromCloud(
        ScriptOrderSource{m_scriptModel, m_categoryModel}, targetCategoryId, this,
        [this, wholeSection, cloudId, sourceCategoryId, targetCategoryId, failureTip, sourceCloudIds,
         target](bool read, const QJsonArray &cloudScripts) {
            QJsonArray moved;
            int sortOrder = -1;
            for (const QJsonValue &value : cloudScripts) {
                const QJsonObject row = value.toObject();
                const int id = row.value(QStringLiteral("id")).toInt();
                if (!sourceCloudIds.contains(id))
                    continue;
                const int order = row.value(QStringLiteral("sort_order")).toInt();
                if (id == cloudId)
                    sortOrder = order;
                moved.append(QJsonObject{{QStringLiteral("cloud_id"), id},
                                         {QStringLiteral("new_category_id"), target.cloudId},
                                         {QStringLiteral("new_sort_order"), order}});
            }
            if (!read || sortOrder < 0 || target.cloudId < 1) {
                showTip(read ? failureTip : tr("移动结果未确认，下次同步时更新。"));
                return;
            }
            qInfo().noquote() << "ScriptManager - 移动未答复，但云端已完成，按云端结果更新本地";
            if (wholeSection)
                onBookmarkSectionMoveCompleted(moved, QJsonArray(), QJsonArray());
            else
                onScriptMoveCompleted(cloudId, target.cloudId, sortOrder, QJsonArray(), QJsonArray());
            followCloudOrder(sourceCategoryId);
            followCloudOrder(targetCategoryId);
        });
}

// The rows could not follow a change in place: the category's cached data and
// rows are thrown away and it is loaded again (never skipped as a repeat).
void ScriptManager::reloadCategoryAfresh(int categoryId)
{
    ++m_dataCacheGeneration;
    clearCacheForCategory(categoryId);
    if (m_currentCategoryId == categoryId)
        m_currentCategoryId = -1;
    loadScripts(categoryId);
}

bool ScriptManager::swapAdjacentItemsInUI(int scriptId, int categoryId, bool up)
{
    completePendingRows();
    if (categoryId != m_currentCategoryId || m_scriptItems.isEmpty())
        return false;
    int index = -1;
    for (int i = 0; i < m_scriptItems.size(); ++i) {
        if (m_scriptItems.at(i) && m_scriptItems.at(i)->scriptId() == scriptId) {
            index = i;
            break;
        }
    }
    if (index < 0)
        return false;
    const int neighbour = up ? index - 1 : index + 1;
    if (neighbour < 0 || neighbour >= m_scriptItems.size())
        return false;
    ScriptListItem *row = m_scriptItems.at(index);
    ScriptListItem *other = m_scriptItems.at(neighbour);
    if (!row || !other)
        return false;
    QBoxLayout *layout = layoutOfRow(row);
    if (!layout || layoutOfRow(other) != layout)
        return false;

    const int rowOrder = row->sortOrder();
    row->setSortOrder(other->sortOrder());
    other->setSortOrder(rowOrder);
    m_scriptItems.swapItemsAt(index, neighbour);

    const int rowAt = layout->indexOf(row);
    const int otherAt = layout->indexOf(other);
    const int lower = qMin(rowAt, otherAt);
    layout->removeWidget(row);
    layout->removeWidget(other);
    ScriptListItem *first = m_scriptItems.at(qMin(index, neighbour));
    ScriptListItem *second = m_scriptItems.at(qMax(index, neighbour));
    layout->insertWidget(lower, first);
    layout->insertWidget(lower + 1, second);

    renumberCurrentItems();
    keepShownRowsInCache();

    if (m_scriptDataCache.contains(categoryId)) {
        QList<Script> &cached = m_scriptDataCache[categoryId];
        Script *mine = nullptr;
        Script *theirs = nullptr;
        for (Script &script : cached) {
            if (script.id == row->scriptId())
                mine = &script;
            else if (script.id == other->scriptId())
                theirs = &script;
        }
        if (mine && theirs) {
            std::swap(mine->sortOrder, theirs->sortOrder);
            std::stable_sort(cached.begin(), cached.end(), &ScriptModel::lessBySortOrder);
        }
        applyBookmarkGroupingAndVisibility(categoryId, m_scriptItems, m_scriptDataCache.value(categoryId));
    }
    scheduleDeferredWidthRefresh();
    emit scriptsUpdated(categoryId);
    return true;
}

void ScriptManager::sortItemsBySortOrder()
{
    completePendingRows();
    std::stable_sort(m_scriptItems.begin(), m_scriptItems.end(), [](ScriptListItem *a, ScriptListItem *b) {
        if (!a || !b)
            return a && !b;   // empty slots last
        return ScriptModel::lessBySortOrder(a->script(), b->script());
    });
    placeRowsInListOrder();
}

// Puts the shown rows into their layout in the order of the list.
void ScriptManager::placeRowsInListOrder()
{
    // Rows are put back where the first of them stood, so that the layout's
    // other widgets keep following the rows.
    QBoxLayout *layout = nullptr;
    int start = -1;
    for (ScriptListItem *row : std::as_const(m_scriptItems)) {
        QBoxLayout *own = layoutOfRow(row);
        if (!own)
            continue;
        if (!layout)
            layout = own;
        if (own != layout)
            continue;
        const int at = layout->indexOf(row);
        start = start < 0 ? at : qMin(start, at);
    }
    if (!layout)
        return;
    for (ScriptListItem *row : std::as_const(m_scriptItems)) {
        if (row && layout->indexOf(row) >= 0)
            layout->removeWidget(row);
    }
    int at = start;
    for (ScriptListItem *row : std::as_const(m_scriptItems)) {
        if (row && row->parentWidget() && row->parentWidget()->layout() == layout)
            layout->insertWidget(at++, row);
    }
    keepShownRowsInCache();
}

void ScriptManager::sortItemsIfNeeded()
{
    completePendingRows();
    if (m_scriptListLayout && m_scriptItems.size() >= 2)
        sortItemsBySortOrder();
}

void ScriptManager::renumberCurrentItems()
{
    completePendingRows();
    renumberScriptItems(m_scriptItems);
}

int ScriptManager::maxSortOrder(int categoryId)
{
    int highest = 0;
    const QList<Script> scripts =
        m_scriptController ? m_scriptController->getScriptsByCategory(categoryId) : scriptsOfCategory(categoryId);
    for (const Script &script : scripts)
        highest = qMax(highest, script.sortOrder);
    return highest;
}

int ScriptManager::moveScriptToPosition(int scriptId, int position)
{
    if (!m_sortManager)
        return 0;
    return moveScriptToPosition(scriptId, position, m_currentCategoryId);
}

int ScriptManager::moveScriptToPosition(int scriptId, int position, int categoryId)
{
    completePendingRows();
    if (!m_sortManager)
        return position;
    return m_sortManager->moveScript(scriptId, categoryId, position) ? 1 : 0;
}

// ================================================================ to another category

QPair<bool, int> ScriptManager::resolveSourceScopeAndGroup(int sourceCategoryId, bool scriptIsTeam,
                                                           const QList<Category> &candidates,
                                                           const CategoryManager *categoryManager)
{
    for (const Category &category : candidates) {
        if (category.id != sourceCategoryId)
            continue;
        const bool team = category.teamId > 0;
        if (category.groupId > 0 || !categoryManager)
            return {team, category.groupId};
        const int current = categoryManager->currentGroupId();
        return {team, current >= 1 ? current : category.groupId};
    }
    if (!categoryManager)
        return {scriptIsTeam, -1};
    const int current = categoryManager->currentGroupId();
    bool team = scriptIsTeam;
    if (current >= 1) {
        for (const CategoryGroup &group : categoryManager->categoryGroups()) {
            if (group.id == current) {
                team = group.teamId > 0;
                break;
            }
        }
    }
    return {team, current};
}

namespace {

// What a move's target picker offers and where it opens.
struct MoveTargets
{
    QList<Category> candidates;
    QList<CategoryEntry> entries;
    int groupId = -1;
};

MoveTargets collectMoveTargets(const QList<Category> &candidates, const CategoryManager *categoryManager,
                               int sourceCategoryId, bool scriptIsTeam)
{
    MoveTargets targets;
    targets.candidates = candidates;
    QHash<int, QString> groupNames;
    if (categoryManager) {
        for (const CategoryGroup &group : categoryManager->categoryGroups())
            groupNames.insert(group.id, group.name.trimmed());
    }
    const QPair<bool, int> scope =
        ScriptManager::resolveSourceScopeAndGroup(sourceCategoryId, scriptIsTeam, candidates, categoryManager);
    targets.groupId = scope.second;
    for (const Category &category : candidates) {
        if ((category.teamId > 0) != scope.first)
            continue;
        targets.entries.append({category.id, category.name, category.groupId, groupNames.value(category.groupId)});
    }
    return targets;
}

Category findCategory(const QList<Category> &categories, int id)
{
    for (const Category &category : categories) {
        if (category.id == id)
            return category;
    }
    return Category();
}

// The target's rows by sort order and then id.
QList<Script> sortedScripts(ScriptController *controller, int categoryId)
{
    QList<Script> scripts = controller->getScriptsByCategory(categoryId);
    std::stable_sort(scripts.begin(), scripts.end(), &ScriptModel::lessBySortOrder);
    return scripts;
}

// The picker's answer.
struct MoveChoice
{
    bool accepted = false;
    int categoryId = 0;
    int kind = MoveToCategoryDialog::AtEnd;
    int anchorId = 0;
};

MoveChoice askMoveTarget(QWidget *parent, const MoveTargets &targets, int sourceCategoryId, ScriptController *controller,
                         const QString &title, const QSet<int> &excludedAnchors)
{
    MoveToCategoryDialog dialog(parent);
    if (!title.isEmpty())
        dialog.setWindowTitle(title);
    dialog.setCategoryGroups(targets.entries);
    dialog.setCurrentCategoryId(sourceCategoryId);
    dialog.setCurrentGroupId(targets.groupId);
    if (!excludedAnchors.isEmpty())
        dialog.setExcludedBookmarkIds(excludedAnchors);
    if (controller) {
        QPointer<ScriptController> guarded = controller;
        dialog.setBookmarksProvider([guarded](int categoryId) {
            return guarded ? guarded->getScriptsByCategory(categoryId) : QList<Script>();
        });
    }
    MoveChoice choice;
    if (dialog.exec() != QDialog::Accepted)
        return choice;
    choice.accepted = true;
    choice.categoryId = dialog.selectedCategoryId();
    choice.kind = dialog.insertKind();
    choice.anchorId = dialog.targetBookmarkId();
    return choice;
}

// The sort order of the target's first row (0 for an empty target).
int topSortOrder(ScriptController *controller, int categoryId)
{
    const QList<Script> rows = sortedScripts(controller, categoryId);
    return rows.isEmpty() ? 0 : rows.first().sortOrder;
}

// The sort order at which the cloud is to place a moved row or section in
// the target (-1: the cloud places it, at the end): at the top, the first
// row's; under a bookmark, a single row directly under it and a section
// directly above the next section (or after the last row). False when the
// chosen bookmark is no longer there.
bool landingSortOrder(ScriptController *controller, int categoryId, int kind, int anchorId, bool wholeSection,
                      int *sortOrder)
{
    *sortOrder = -1;
    if (kind == MoveToCategoryDialog::AtTop) {
        if (controller)
            *sortOrder = topSortOrder(controller, categoryId);
        return true;
    }
    if (kind != MoveToCategoryDialog::AtBookmark)
        return true;
    if (!controller)
        return false;
    const QList<Script> rows = sortedScripts(controller, categoryId);
    for (int i = 0; i < rows.size(); ++i) {
        if (rows.at(i).id != anchorId || rows.at(i).itemType != 1)
            continue;
        if (!wholeSection) {
            *sortOrder = rows.at(i).sortOrder + 1;
            return true;
        }
        *sortOrder = rows.last().sortOrder + 1;
        for (int next = i + 1; next < rows.size(); ++next) {
            if (rows.at(next).itemType == 1) {
                *sortOrder = rows.at(next).sortOrder;
                break;
            }
        }
        return true;
    }
    return false;
}

} // namespace

ScriptSyncHandler *ScriptManager::moveSyncHandler(const char *method, bool withLog)
{
    auto log = [method, withLog](const char *what) {
        if (withLog)
            qWarning().noquote() << QStringLiteral("ScriptManager::%1 - %2").arg(QLatin1String(method), QString::fromUtf8(what));
    };
    // The main window's sync service; without one (a list hosted elsewhere)
    // the one the script model writes through, which is the same service in
    // the program.
    SyncService *service = nullptr;
    if (MainWindow *window = mainWindow()) {
        SyncManager *sync = window->syncManager();
        if (!sync) {
            log("SyncManager未找到");
            showTip(tr("同步服务不可用"));
            return nullptr;
        }
        service = sync->syncService();
    } else if (m_scriptModel && m_scriptModel->syncService()) {
        service = m_scriptModel->syncService();
    } else if (!m_mainWindow) {
        log("MainWindow未设置");
        return nullptr;
    }
    if (!service) {
        log("SyncService未找到");
        showTip(tr("同步服务不可用"));
        return nullptr;
    }
    ScriptSyncHandler *handler = service->scriptSyncHandler();
    if (!handler) {
        log("ScriptSyncHandler未找到");
        showTip(tr("同步服务不可用"));
    }
    return handler;
}

namespace {

// Sends one move through the handler with its wait connected first; a
// request that never left this machine is reported at once.
void startMove(ScriptManager *manager, QWidget *tipParent, ScriptSyncHandler *handler,
               ApiManager::ApiEndpoint endpoint, int cloudId, int sourceCategoryId, int targetCategoryId,
               const QString &failurePrefix, const QString &failureFallback, const std::function<void()> &send)
{
    auto *wait = new ScriptMoveReplyWait(manager, tipParent, handler, endpoint, cloudId, sourceCategoryId,
                                         targetCategoryId, failurePrefix, failureFallback);
    ApiManager *api = ApiManager::instance();
    const int before = api ? api->requestsInFlight(endpoint) : 0;
    send();
    if (!api || api->requestsInFlight(endpoint) <= before) {
        const QString error = handler->lastError();
        wait->fail(error);
        return;
    }
    wait->setRequest(api->lastRequestId());
}

// What differs between moving one script and moving a bookmark with its
// section: how the landing is found, the endpoint, the failure texts and the
// handler's request.
struct MoveRequest
{
    bool wholeSection;
    ApiManager::ApiEndpoint endpoint;
    QString failurePrefix;
    QString failureFallback;
    void (ScriptSyncHandler::*send)(int cloudId, int targetCloudCategoryId, int sourceSortOrder, int targetSortOrder);
};

// The end both moves to another category share: the sort order the item
// lands at in the target (a bookmark chosen in the picker may have gone
// meanwhile, which is said), then the request sent with its wait through the
// sync handler, looked up only once the landing is known.
void sendMove(ScriptManager *manager, QWidget *tipParent, ScriptController *controller, const Script &item,
              const Category &target, const MoveChoice &choice, const MoveRequest &request,
              const std::function<ScriptSyncHandler *()> &syncHandler)
{
    int insertSortOrder = -1;
    if (!landingSortOrder(controller, target.id, choice.kind, choice.anchorId, request.wholeSection,
                          &insertSortOrder)) {
        ScriptListPrompts::warning(tipParent, ScriptManager::tr("无法移动"),
                                   ScriptManager::tr("目标书签不存在或已变更，请重新选择落点。"));
        return;
    }

    ScriptSyncHandler *handler = syncHandler();
    if (!handler)
        return;
    const int cloudId = item.cloudId;
    const int targetCloudId = target.cloudId;
    const int sourceSortOrder = item.sortOrder;
    const auto send = request.send;
    startMove(manager, tipParent, handler, request.endpoint, cloudId, item.categoryId, target.id,
              request.failurePrefix, request.failureFallback,
              [=] { (handler->*send)(cloudId, targetCloudId, sourceSortOrder, insertSortOrder); });
}

} // namespace

void ScriptManager::moveScriptToCategory(int scriptId, int sourceCategoryId)
{
    if (refuseInTeamOnlyMode(m_mainWindow, tr("您当前处于团队同步模式，无法移动话术。")))
        return;
    const Script script = scriptById(scriptId);
    if (script.id < 1) {
        qWarning().noquote() << "ScriptManager::moveScriptToCategory - 话术不存在，ID:" << scriptId;
        return;
    }
    if (isTeamScriptForMember(script)) {
        showTeamScriptPermissionDenied(m_mainWindow);
        return;
    }
    CategoryManager *categoryManager = mainWindow() ? mainWindow()->categoryManager() : nullptr;
    const MoveTargets targets =
        collectMoveTargets(listedCategories(), categoryManager, sourceCategoryId, script.teamId > 0);
    if (targets.entries.isEmpty()) {
        qWarning().noquote() << "ScriptManager::moveScriptToCategory - 没有可用的目标分类";
        ScriptListPrompts::warning(m_mainWindow, tr("错误"), tr("没有可用的目标分类"));
        return;
    }

    const MoveChoice choice =
        askMoveTarget(m_mainWindow, targets, sourceCategoryId, m_scriptController, QString(), {});
    if (!choice.accepted)
        return;
    const int targetId = choice.categoryId;
    if (targetId < 1) {
        qWarning().noquote() << "ScriptManager::moveScriptToCategory - 无法找到目标分类";
        return;
    }
    if (script.cloudId < 1) {
        qWarning().noquote() << "ScriptManager::moveScriptToCategory - 话术没有云端ID，无法移动";
        ScriptListPrompts::warning(m_mainWindow, tr("错误"), tr("该话术尚未同步到云端，无法移动"));
        return;
    }
    const Category target = findCategory(targets.candidates, targetId);
    if (target.cloudId < 1) {
        qWarning().noquote() << "ScriptManager::moveScriptToCategory - 目标分类没有云端ID，无法移动";
        ScriptListPrompts::warning(m_mainWindow, tr("错误"), tr("目标分类尚未同步到云端，无法移动"));
        return;
    }

    const MoveRequest request{false, ApiManager::MoveScript, tr("话术移动失败"), tr("话术移动失败，请稍后重试"),
                              &ScriptSyncHandler::moveScript};
    sendMove(this, m_mainWindow, m_scriptController, script, target, choice, request,
             [this] { return moveSyncHandler("moveScriptToCategory", true); });
}

void ScriptManager::moveBookmarkSectionToCategory(int bookmarkId, int sourceCategoryId)
{
    if (refuseInTeamOnlyMode(m_mainWindow, tr("您当前处于团队同步模式，无法移动书签。")))
        return;
    const Script bookmark = scriptById(bookmarkId);
    if (bookmark.id < 1 || bookmark.itemType != 1) {
        qWarning().noquote() << "ScriptManager::moveBookmarkSectionToCategory - 书签不存在，ID:" << bookmarkId;
        return;
    }
    if (isTeamScriptForMember(bookmark)) {
        showTeamScriptPermissionDenied(m_mainWindow);
        return;
    }
    CategoryManager *categoryManager = mainWindow() ? mainWindow()->categoryManager() : nullptr;
    const MoveTargets targets =
        collectMoveTargets(listedCategories(), categoryManager, sourceCategoryId, bookmark.teamId > 0);
    if (targets.entries.isEmpty()) {
        ScriptListPrompts::warning(m_mainWindow, tr("错误"), tr("没有可用的目标分类"));
        return;
    }

    const MoveChoice choice = askMoveTarget(m_mainWindow, targets, sourceCategoryId, m_scriptController,
                                            tr("移动整段到…"), {bookmarkId});
    if (!choice.accepted)
        return;
    const int targetId = choice.categoryId;
    if (targetId < 1)
        return;
    if (bookmark.cloudId < 1) {
        ScriptListPrompts::warning(m_mainWindow, tr("错误"), tr("该书签尚未同步到云端，无法移动"));
        return;
    }
    const Category target = findCategory(targets.candidates, targetId);
    if (target.cloudId < 1) {
        ScriptListPrompts::warning(m_mainWindow, tr("错误"), tr("目标分类尚未同步到云端，无法移动"));
        return;
    }
    // The section may have changed while the picker was open.
    const Script fresh = scriptById(bookmarkId);
    if (fresh.id < 1 || fresh.itemType != 1) {
        ScriptListPrompts::warning(m_mainWindow, tr("错误"), tr("书签不存在或已变更，请重试。"));
        return;
    }

    const MoveRequest request{true, ApiManager::MoveBookmarkSection, tr("书签区块移动失败"),
                              tr("书签区块移动失败，请稍后重试"), &ScriptSyncHandler::moveBookmarkSection};
    sendMove(this, m_mainWindow, m_scriptController, fresh, target, choice, request,
             [this] { return moveSyncHandler("moveBookmarkSectionToCategory", false); });
}

// ================================================================ bookmarks and insertion

namespace {

// Asks for a bookmark's name and colours; false when the dialog was not
// accepted or the name is empty (which is said).
bool askBookmark(QWidget *parent, const QString &title, QString *name, QString *background, QString *text)
{
    BookmarkDialog dialog(false, parent);
    if (!title.isEmpty())
        dialog.setWindowTitle(title);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    *name = dialog.bookmarkName().trimmed();
    if (name->isEmpty()) {
        ScriptListPrompts::warning(parent, ScriptManager::tr("错误"), ScriptManager::tr("书签名称不能为空"));
        return false;
    }
    *background = ColorDialog::normalizeColorOrGradient(dialog.backgroundColor());
    *text = ColorDialog::normalizeHexColor(dialog.textColor());
    return true;
}

} // namespace

// A new bookmark row saved cloud first (insert: the cloud shifts the rows
// from sortOrder on).
bool ScriptManager::saveBookmark(const QString &name, const QString &background, const QString &textColor,
                                 int categoryId, int sortOrder, bool insert)
{
    if (!m_scriptController)
        return false;
    Script bookmark;
    bookmark.id = 0;
    bookmark.categoryId = categoryId;
    bookmark.title = name;
    bookmark.plainContent.clear();
    bookmark.jsonData = Global::textToContentJson(QString());
    bookmark.color = background;
    bookmark.textColor = textColor;
    bookmark.sortOrder = sortOrder;
    bookmark.itemType = 1;
    bookmark.clientRequestId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    return m_scriptController->addScriptCloudFirst(bookmark, insert);
}

void ScriptManager::addBookmark()
{
    if (refuseInTeamOnlyMode(m_mainWindow, tr("您当前处于团队同步模式，无法添加书签。")))
        return;
    if (m_currentCategoryId < 1) {
        if (m_mainWindow && m_mainWindow->isVisible())
            ScriptListPrompts::warning(m_mainWindow, tr("错误"), tr("请先选择一个分类"));
        return;
    }
    QString name;
    QString background;
    QString textColor;
    if (!askBookmark(m_mainWindow, QString(), &name, &background, &textColor))
        return;
    const int categoryId = m_currentCategoryId;
    if (!saveBookmark(name, background, textColor, categoryId, 0, false)) {
        qWarning().noquote() << "ScriptManager::addBookmark - 书签添加失败";
        showTip(tr("添加书签失败"));
        return;
    }
    const int insertedId = m_scriptController->lastSavedScriptId();
    if (insertedId >= 1)
        addScriptToUIById(categoryId, insertedId, true);
    else
        addLatestScriptToUI(categoryId);
}

Script ScriptManager::insertionAnchor(int scriptId, const QString &teamOnlyRefusal)
{
    // Changing the library is refused here as in every command, not only
    // through the row menu.
    if (refuseInTeamOnlyMode(m_mainWindow, teamOnlyRefusal))
        return Script();
    const Script anchor = scriptById(scriptId);
    if (anchor.id < 1)
        return Script();
    if (isTeamScriptForMember(anchor)) {
        showTeamScriptPermissionDenied(m_mainWindow);
        return Script();
    }
    return anchor;
}

void ScriptManager::insertBookmarkBefore(int scriptId, int categoryId)
{
    completePendingRows();
    const Script anchor = insertionAnchor(scriptId, tr("您当前处于团队同步模式，无法插入书签。"));
    if (anchor.id < 1)
        return;
    QString name;
    QString background;
    QString textColor;
    if (!askBookmark(m_mainWindow, tr("插入书签"), &name, &background, &textColor))
        return;
    if (!saveBookmark(name, background, textColor, categoryId, anchor.sortOrder, true)) {
        qWarning().noquote() << "ScriptManager::insertBookmarkBefore - 书签插入失败";
        showTip(tr("插入书签失败"));
        return;
    }
    const int insertedId = m_scriptController->lastSavedScriptId();
    if (insertedId > 0)
        addScriptToUIById(categoryId, insertedId, false);
    else
        addLatestScriptToUI(categoryId);
    for (const QJsonValue &value : m_scriptController->lastAffectedScripts()) {
        const QJsonObject affected = value.toObject();
        updateScriptSortOrderInUI(affected.value(QStringLiteral("cloud_id")).toInt(),
                                  affected.value(QStringLiteral("sort_order")).toInt(0));
    }
    if (categoryId == m_currentCategoryId && !m_scriptItems.isEmpty()) {
        readIntoDataCache(categoryId);
        applyBookmarkGroupingAndVisibility(categoryId, m_scriptItems, m_scriptDataCache.value(categoryId));
        sortItemsIfNeeded();
        renumberScriptItems(m_scriptItems);
        scheduleDeferredWidthRefresh();
    }
}

namespace {

// The editor's save of an inserted script goes to the manager's insert save,
// with the editor and its changes where the manager takes them.
template <typename Manager>
auto saveInsertedScript(Manager *manager, ScriptDialog *dialog, const Script &script, int categoryId,
                        const ScriptDialog::EditChanges &changes, int)
    -> decltype(manager->handleScriptSaveWithChangesForInsert(dialog, script, categoryId, changes), void())
{
    manager->handleScriptSaveWithChangesForInsert(dialog, script, categoryId, changes);
}
template <typename Manager>
void saveInsertedScript(Manager *manager, ScriptDialog *, const Script &script, int categoryId,
                        const ScriptDialog::EditChanges &, long)
{
    manager->handleScriptSaveWithChangesForInsert(script, categoryId);
}

} // namespace

void ScriptManager::insertBeforeScript(int scriptId, int categoryId)
{
    completePendingRows();
    const Script anchor = insertionAnchor(scriptId, tr("您当前处于团队同步模式，无法插入话术。"));
    if (anchor.id < 1)
        return;
    auto *dialog = new ScriptDialog(m_scriptController, 0, m_mainWindow);
    dialog->setTitleText([] { return tr("插入话术"); });
    dialog->setCategories(listedCategories(), categoryId);
    const int anchorSortOrder = anchor.sortOrder;
    connect(dialog, &ScriptDialog::saveRequestedWithChanges, this,
            [this, dialog, anchorSortOrder, categoryId](const Script &script, const ScriptDialog::EditChanges &changes) {
                Script copy = script;
                copy.sortOrder = anchorSortOrder;
                saveInsertedScript(this, dialog, copy, categoryId, changes, 0);
            });
    SyncService *service = nullptr;
    if (MainWindow *window = mainWindow()) {
        if (SyncManager *sync = window->syncManager())
            service = sync->syncService();
    }
    if (service) {
        QPointer<ScriptDialog> guarded = dialog;
        connect(service, &SyncService::imageUploadProgress, dialog, [guarded](int current, int total, const QString &) {
            if (guarded)
                guarded->onImageUploadProgress(current, total);
        });
    }
    dialog->prepareAndExec();
    dialog->deleteLater();
}

void ScriptManager::openDragMoveDialog(int categoryId)
{
    completePendingRows();
    if (refuseInTeamOnlyMode(m_mainWindow, tr("您当前处于团队同步模式，无法进行拖拽移动。")))
        return;
    const int category = m_currentCategoryId >= 1 ? m_currentCategoryId : categoryId;
    if (category < 1)
        return;
    if (isTeamCategoryForMember(listedCategories(), category)) {
        showTeamScriptPermissionDenied(m_mainWindow);
        return;
    }
    if (m_scriptController)
        readIntoDataCache(category);

    auto *dialog = new ScriptDragMoveDialog(category, m_scriptController, m_mainWindow);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto *processor = new ScriptDragMoveProcessor(dialog);
    processor->setScriptController(m_scriptController);
    QPointer<ScriptDragMoveProcessor> guarded = processor;
    dialog->setSaver(
        [guarded](int id, const QList<int> &orderedIds, const QList<Script> &before) {
            if (guarded)
                guarded->startReorder(id, orderedIds, before);
        },
        [guarded] {
            if (guarded)
                guarded->cancelReorder();
        });
    connect(processor, &ScriptDragMoveProcessor::reorderCompleted, dialog, &ScriptDragMoveDialog::onReorderCompleted);
    connect(processor, &ScriptDragMoveProcessor::reorderFailed, dialog, &ScriptDragMoveDialog::onReorderFailed);
    connect(dialog, &QDialog::accepted, this, [this, category] { onDragMoveAccepted(category); });
    dialog->show();
}

void ScriptManager::insertScriptItemIncrementally(int categoryId, int insertPosition)
{
    completePendingRows();
    const QList<Script> scripts =
        m_scriptController ? m_scriptController->getScriptsByCategory(categoryId) : scriptsOfCategory(categoryId);
    const auto found = std::find_if(scripts.begin(), scripts.end(),
                                    [insertPosition](const Script &script) { return script.sortOrder == insertPosition; });
    if (found == scripts.end() || categoryId != m_currentCategoryId || !m_scriptListLayout) {
        reloadCategoryAfresh(categoryId);
        return;
    }
    int index = int(m_scriptItems.size());
    for (int i = 0; i < m_scriptItems.size(); ++i) {
        if (m_scriptItems.at(i) && m_scriptItems.at(i)->sortOrder() >= insertPosition) {
            index = i;
            break;
        }
    }
    // The layout place: before the row now at that index, else after the
    // last row, else at the end.
    QBoxLayout *layout = m_scriptListLayout;
    int layoutIndex = layout->count();
    if (index < m_scriptItems.size() && layoutOfRow(m_scriptItems.at(index))) {
        layout = layoutOfRow(m_scriptItems.at(index));
        layoutIndex = layout->indexOf(m_scriptItems.at(index));
    } else if (!m_scriptItems.isEmpty() && layoutOfRow(m_scriptItems.last())) {
        layout = layoutOfRow(m_scriptItems.last());
        layoutIndex = layout->indexOf(m_scriptItems.last()) + 1;
    }
    ScriptListItem *row = createScriptItem(*found);
    if (!row) {
        reloadCategoryAfresh(categoryId);
        return;
    }
    // createScriptItem appends the row; it belongs at its index.
    m_scriptItems.removeAll(row);
    m_scriptItems.insert(index, row);
    if (layout->parentWidget() && row->parentWidget() != layout->parentWidget())
        row->setParent(layout->parentWidget());
    layout->insertWidget(layoutIndex, row);
    row->show();
    for (int i = index + 1; i < m_scriptItems.size(); ++i) {
        if (m_scriptItems.at(i))
            m_scriptItems.at(i)->setSortOrder(m_scriptItems.at(i)->sortOrder() + 1);
    }
    renumberScriptItems(m_scriptItems);
    keepShownRowsInCache();
    // The cached data follows the store it was just read from.
    putDataCache(categoryId, scripts);
}
