// Work ahead of the user: the preload of the scripts of every category into
// the data cache (a worker thread with its own database connection), and
// the prebuild of the rows of large cached categories a few per timer tick.

#include "library/ScriptManager.h"

#include "app/MainWindow.h"
#include "cloud/sync/ImageDownloadService.h"
#include "cloud/sync/SyncManager.h"
#include "cloud/sync/SyncService.h"
#include "core/AppSettings.h"
#include "library/ScriptListHelpers.h"
#include "library/ScriptListItem.h"
#include "storage/CategoryModel.h"
#include "storage/DatabaseManager.h"
#include "storage/ScriptModel.h"

#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QJsonObject>
#include <QSqlQuery>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent>
#include <QtDebug>

#include <algorithm>

namespace {

constexpr int kPrebuildMinScripts = 30;
// Rows prebuilt of a category: its first page on a tall screen, not more
// (showing it builds the others as for any category, see
// ScriptManagerRowSlices.cpp; a row holds some 60 KB).
constexpr int kPrebuildRows = 40;
constexpr int kLargeCategoryPicks = 4;
constexpr int kPriorityPicks = 3;
constexpr int kRowsPerTick = 4;
constexpr int kTickMs = 15;
constexpr int kPriorityDelayMs = 350;
constexpr int kLargeStageDelayMs = 2000;
constexpr int kLoadWaitMs = 250;
constexpr int kMaxLoadWaits = 80;
constexpr int kMaxPreloadRetries = 2;

using Candidate = QPair<int, int>;   // category id, script count

void sortByCountDescending(QList<Candidate> *candidates)
{
    std::stable_sort(candidates->begin(), candidates->end(),
                     [](const Candidate &a, const Candidate &b) { return a.second > b.second; });
}

} // namespace

// ================================================================ prebuild

bool ScriptManager::prebuildTouches(int categoryId) const
{
    return categoryId > 0 && (m_prebuildCategoryId == categoryId || m_prebuildQueue.contains(categoryId));
}

void ScriptManager::schedulePrebuildStages()
{
    const QList<int> ids = collectPriorityPrebuildCategories();
    if (!ids.isEmpty()) {
        QTimer::singleShot(kPriorityDelayMs, Qt::PreciseTimer, this, [this, ids]() {
            if (m_backgroundPrebuildEnabled)
                schedulePriorityPrebuildForCategories(ids);
            else
                qInfo().noquote() << "ScriptManager::preloadAllScripts - background prebuild disabled, skip priority prebuild";
        });
    }
    QTimer::singleShot(kLargeStageDelayMs, Qt::CoarseTimer, this, [this]() {
        if (m_backgroundPrebuildEnabled)
            schedulePrebuildLargeCategories();
        else
            qInfo().noquote()
                << "ScriptManager::preloadAllScripts - background prebuild disabled, skip large-category prebuild";
    });
}

QList<int> ScriptManager::collectPriorityPrebuildCategories()
{
    QList<int> result;
    DatabaseManager *db = DatabaseManager::instance();
    if (!db || !db->isInitialized())
        return result;
    for (const CategoryGroup &group : m_categoryModel->getAllCategoryGroups()) {
        if (group.id < 1 || m_categoryModel->isAiTempCategoryGroup(group.id))
            continue;
        for (const Category &category : m_categoryModel->getCategoriesByGroup(group.id)) {
            if (category.id > 0 && !isAiTempCategoryName(category.name)) {
                if (!result.contains(category.id))
                    result.append(category.id);
                break;
            }
        }
    }
    return result;
}

void ScriptManager::schedulePriorityPrebuildForCategories(const QList<int> &categoryIds)
{
    if (!m_backgroundPrebuildEnabled) {
        qInfo().noquote() << "ScriptManager::schedulePriorityPrebuildForCategories - background prebuild disabled";
        return;
    }
    if (!m_scriptListWidget || !m_scriptModel || categoryIds.isEmpty())
        return;
    QList<Candidate> candidates;
    QSet<int> seen;
    for (int id : categoryIds) {
        if (id < 1 || seen.contains(id))
            continue;
        seen.insert(id);
        if (id == m_currentCategoryId || m_categoryItemCache.contains(id) || !m_scriptDataCache.contains(id))
            continue;
        const int count = int(m_scriptDataCache.value(id).size());
        if (count >= kPrebuildMinScripts)
            candidates.append({id, count});
    }
    if (candidates.isEmpty()) {
        qInfo().noquote() << "ScriptManager::schedulePriorityPrebuildForCategories - 无命中分类";
        return;
    }
    sortByCountDescending(&candidates);
    candidates = candidates.mid(0, kPriorityPicks);
    QList<int> queue;
    QStringList parts;
    for (const Candidate &candidate : std::as_const(candidates)) {
        if (candidate.first == m_prebuildCategoryId)
            continue;
        queue.append(candidate.first);
        parts.append(QStringLiteral("%1(%2)").arg(candidate.first).arg(candidate.second));
    }
    if (queue.isEmpty()) {
        qInfo().noquote() << "ScriptManager::schedulePriorityPrebuildForCategories - 无新增优先分类";
        return;
    }
    for (int id : std::as_const(m_prebuildQueue)) {
        if (!queue.contains(id))
            queue.append(id);
    }
    m_prebuildQueue = queue;
    m_prebuildWaitCount = 0;
    const bool wasActive = m_prebuildActive;
    m_prebuildActive = true;
    qInfo().noquote() << "ScriptManager::schedulePriorityPrebuildForCategories - priority queue:"
                      << parts.join(QStringLiteral(", "));
    if (!wasActive)
        QTimer::singleShot(kPriorityDelayMs, Qt::PreciseTimer, this, &ScriptManager::prebuildNextItem);
}

void ScriptManager::schedulePrebuildLargeCategories()
{
    if (!m_backgroundPrebuildEnabled) {
        qInfo().noquote() << "ScriptManager::schedulePrebuildLargeCategories - background prebuild disabled";
        return;
    }
    if (!m_scriptListWidget)
        return;
    QList<Candidate> candidates;
    for (auto it = m_scriptDataCache.constBegin(); it != m_scriptDataCache.constEnd(); ++it) {
        if (it.key() > 0 && it.key() != m_currentCategoryId && !m_categoryItemCache.contains(it.key())
            && it.value().size() >= kPrebuildMinScripts)
            candidates.append({it.key(), int(it.value().size())});
    }
    if (candidates.isEmpty()) {
        qInfo().noquote() << "ScriptManager::schedulePrebuildLargeCategories - 无候选分类";
        return;
    }
    sortByCountDescending(&candidates);
    candidates = candidates.mid(0, kLargeCategoryPicks);
    QStringList parts;
    for (const Candidate &candidate : std::as_const(candidates)) {
        if (candidate.first == m_prebuildCategoryId || m_prebuildQueue.contains(candidate.first))
            continue;
        m_prebuildQueue.append(candidate.first);
        parts.append(QStringLiteral("%1(%2)").arg(candidate.first).arg(candidate.second));
    }
    if (parts.isEmpty()) {
        qInfo().noquote() << "ScriptManager::schedulePrebuildLargeCategories - 无新增候选分类";
        return;
    }
    const bool wasActive = m_prebuildActive;
    m_prebuildActive = true;
    m_prebuildWaitCount = 0;
    qInfo().noquote() << "ScriptManager::schedulePrebuildLargeCategories - append queue:"
                      << parts.join(QStringLiteral(", "));
    if (!wasActive)
        QTimer::singleShot(kTickMs, Qt::PreciseTimer, this, &ScriptManager::prebuildNextItem);
}

void ScriptManager::prebuildNextItem()
{
    if (!m_backgroundPrebuildEnabled) {
        cancelPrebuild();
        return;
    }
    if (!m_prebuildActive)
        return;
    if (!m_scriptListWidget || !m_scriptModel) {
        cancelPrebuild();
        return;
    }
    if (m_loadingCategoryId > 0) {
        if (++m_prebuildWaitCount <= kMaxLoadWaits) {
            QTimer::singleShot(kLoadWaitMs, Qt::PreciseTimer, this, &ScriptManager::prebuildNextItem);
        } else {
            qWarning().noquote() << "ScriptManager::prebuildNextItem - 退避超时，放弃后台预构建";
            cancelPrebuild();
        }
        return;
    }
    m_prebuildWaitCount = 0;

    if (m_prebuildCategoryId > 0 && m_categoryItemCache.contains(m_prebuildCategoryId)) {
        qInfo().noquote() << "ScriptManager::prebuildNextItem - 分类已被外部接管，丢弃 prebuild" << ", categoryId="
                          << m_prebuildCategoryId << ", builtSoFar=" << m_prebuildItems.size();
        flushPrebuildPartialToCache();
        m_prebuildCategoryId = -1;
        m_prebuildIndex = 0;
    }
    if (m_prebuildCategoryId < 1) {
        while (!m_prebuildQueue.isEmpty()) {
            const int id = m_prebuildQueue.takeFirst();
            if (!m_categoryItemCache.contains(id) && !m_scriptDataCache.value(id).isEmpty()) {
                m_prebuildCategoryId = id;
                break;
            }
        }
        if (m_prebuildCategoryId < 1) {
            qInfo().noquote() << "ScriptManager::prebuildNextItem - 队列已空，预构建结束";
            cancelPrebuild();
            return;
        }
        m_prebuildIndex = 0;
        m_prebuildItems.reserve(qMin<qsizetype>(m_scriptDataCache.value(m_prebuildCategoryId).size(), kPrebuildRows));
        // Built onto a page of its own that is kept only once complete.
        m_prebuildPage = createPageWidget(m_prebuildCategoryId);
        qInfo().noquote() << "ScriptManager::prebuildNextItem - 开始预构建 categoryId=" << m_prebuildCategoryId
                          << ", scripts=" << m_scriptDataCache.value(m_prebuildCategoryId).size();
    }

    const QList<Script> scripts = m_scriptDataCache.value(m_prebuildCategoryId);
    const qsizetype prebuildEnd = qMin<qsizetype>(scripts.size(), kPrebuildRows);
    const bool filledCategories = m_categoriesCache.isEmpty();
    if (filledCategories) {
        m_categoriesCache = rowBuildCategories();
        m_aiTempCategoryId = -1;
        for (const Category &category : std::as_const(m_categoriesCache)) {
            if (isAiTempCategoryName(category.name)) {
                m_aiTempCategoryId = category.id;
                break;
            }
        }
        m_showListNumbers = AppSettings::instance().showListNumbers();
    }
    QElapsedTimer tick;
    tick.start();
    for (int built = 0; built < kRowsPerTick && m_prebuildIndex < prebuildEnd; ++built, ++m_prebuildIndex) {
        if (!m_prebuildPage)
            break;
        ScriptListItem *row = createScriptItem(scripts.at(m_prebuildIndex), m_prebuildPage);
        if (!row)
            continue;
        if (!m_scriptItems.isEmpty() && m_scriptItems.last() == row)
            m_scriptItems.removeLast();
        // Polished while nobody sees it.
        row->ensurePolished();
        m_prebuildItems.append(row);
    }
    const qint64 tickMs = tick.elapsed();
    if (filledCategories) {
        m_categoriesCache.clear();
        m_aiTempCategoryId = -1;
    }
    if (m_prebuildIndex >= prebuildEnd) {
        if (m_categoryItemCache.contains(m_prebuildCategoryId)) {
            qInfo().noquote() << "ScriptManager::prebuildNextItem - 完成时检测到 cache 已被外部接管，丢弃本批 prebuild items, categoryId="
                              << m_prebuildCategoryId << ", items=" << m_prebuildItems.size();
            flushPrebuildPartialToCache();
        } else {
            const int category = m_prebuildCategoryId;
            if (m_categoryPages.contains(category)) {
                // A page nobody keeps (its rows went): the new one replaces it.
                evictUiCacheForCategory(category);
            }
            m_categoryPages.insert(category, m_prebuildPage);
            m_prebuildPage = nullptr;
            mountItemsOnCategoryPage(category, m_prebuildItems);
            storeUiCacheItems(category, m_prebuildItems);
            qInfo().noquote() << "ScriptManager::prebuildNextItem - 预构建完成并写入 cache, categoryId=" << category
                              << ", items=" << m_prebuildItems.size() << ", 末次帧用时=" << tickMs << "ms";
            m_prebuildItems.clear();
        }
        m_prebuildCategoryId = -1;
        m_prebuildIndex = 0;
    }
    if (m_prebuildQueue.isEmpty() && m_prebuildCategoryId < 1) {
        m_prebuildActive = false;
        qInfo().noquote() << "ScriptManager::prebuildNextItem - 全部分类预构建完成";
        return;
    }
    QTimer::singleShot(kTickMs, Qt::PreciseTimer, this, &ScriptManager::prebuildNextItem);
}

void ScriptManager::flushPrebuildPartialToCache()
{
    // The unfinished page goes with the rows on it.
    QWidget *page = m_prebuildPage;
    m_prebuildPage = nullptr;
    retirePage(page);
    if (m_prebuildItems.isEmpty())
        return;
    int destroyed = 0;
    for (ScriptListItem *row : std::as_const(m_prebuildItems)) {
        if (row && !m_cachedItemSet.contains(row) && (!page || row->parentWidget() != page)) {
            discardRow(row);
            ++destroyed;
        }
    }
    if (destroyed > 0)
        qInfo().noquote() << "ScriptManager::flushPrebuildPartialToCache - 销毁孤儿 prebuild items" << ", categoryId="
                          << m_prebuildCategoryId << ", destroyed=" << destroyed << ", total=" << m_prebuildItems.size();
    m_prebuildItems.clear();
}

void ScriptManager::cancelPrebuild()
{
    if (!m_prebuildActive && m_prebuildQueue.isEmpty() && m_prebuildCategoryId < 1 && m_prebuildItems.isEmpty())
        return;
    qInfo().noquote() << "ScriptManager::cancelPrebuild - 取消后台预构建" << ", currentCategoryId="
                      << m_prebuildCategoryId << ", pendingItems=" << m_prebuildItems.size()
                      << ", queueSize=" << m_prebuildQueue.size();
    flushPrebuildPartialToCache();
    m_prebuildQueue.clear();
    m_prebuildActive = false;
    m_prebuildWaitCount = 0;
    m_prebuildCategoryId = -1;
    m_prebuildIndex = 0;
}

void ScriptManager::disableBackgroundPrebuild()
{
    if (!m_backgroundPrebuildEnabled)
        return;
    m_backgroundPrebuildEnabled = false;
    cancelPrebuild();
    qInfo().noquote() << "ScriptManager::disableBackgroundPrebuild - reveal 后关闭后台 UI 预构建";
}

// ================================================================ preload

bool ScriptManager::isPreloadRunning() const
{
    return m_preloadWatcher && m_preloadWatcher->isRunning();
}

// The categories the person sees first, read into the data cache without
// holding up the first page: the request is queued here and worked off one
// category per event-loop turn once the caller (the first show, which builds
// the first page right after this call) has returned.
void ScriptManager::preloadPriorityScripts(const QList<int> &categoryIds)
{
    if (!m_scriptModel || categoryIds.isEmpty())
        return;
    const bool idle = m_priorityPreloadQueue.isEmpty();
    for (int id : categoryIds) {
        if (id > 0 && !m_priorityPreloadQueue.contains(id))
            m_priorityPreloadQueue.append(id);
    }
    if (idle && !m_priorityPreloadQueue.isEmpty())
        QTimer::singleShot(0, this, &ScriptManager::runDeferredPriorityPreload);
}

void ScriptManager::runDeferredPriorityPreload()
{
    while (!m_priorityPreloadQueue.isEmpty()) {
        const int id = m_priorityPreloadQueue.takeFirst();
        if (hasCurrentDataCache(id))
            continue;
        readIntoDataCache(id);
        break;
    }
    if (!m_priorityPreloadQueue.isEmpty()) {
        QTimer::singleShot(0, this, &ScriptManager::runDeferredPriorityPreload);
        return;
    }
    qInfo().noquote() << "ScriptManager::preloadPriorityScripts - stage1 done, cached categories ="
                      << m_scriptDataCache.size();
}

void ScriptManager::preloadAllScripts(bool scheduleUiPrebuild)
{
    if (!m_scriptModel || isPreloadRunning())
        return;
    const QList<Category> categories = allCategories();
    if (categories.isEmpty())
        return;
    QList<int> toLoad;
    int cachedCategories = 0;
    qsizetype cachedScripts = 0;
    for (const Category &category : categories) {
        if (isAiTempCategoryName(category.name))
            continue;
        if (hasCurrentDataCache(category.id)) {
            ++cachedCategories;
            cachedScripts += m_scriptDataCache.value(category.id).size();
        } else {
            toLoad.append(category.id);
        }
    }
    const char *prebuildText = scheduleUiPrebuild ? "enabled" : "disabled";
    if (toLoad.isEmpty()) {
        qInfo().noquote() << "ScriptManager::preloadAllScripts - all cached" << cachedCategories << "categories,"
                          << cachedScripts << "scripts, uiPrebuild =" << prebuildText;
        if (scheduleUiPrebuild)
            schedulePrebuildStages();
        m_preloadRetryCount = 0;
        return;
    }
    DatabaseManager *db = DatabaseManager::instance();
    if (!db || !db->database().isOpen()) {
        qWarning().noquote() << "ScriptManager::preloadAllScripts - 数据库未就绪，跳过预加载";
        return;
    }
    const QString connectionName = db->database().connectionName();
    if (!m_preloadWatcher)
        m_preloadWatcher = new QFutureWatcher<PreloadResult>(this);
    const int generation = m_dataCacheGeneration;
    disconnect(m_preloadWatcher, &QFutureWatcherBase::finished, this, nullptr);
    connect(m_preloadWatcher, &QFutureWatcherBase::finished, this,
            [this, scheduleUiPrebuild, generation]() { onPreloadAllFinished(scheduleUiPrebuild, generation); });
    qInfo().noquote() << "ScriptManager::preloadAllScripts - background load start," << toLoad.size()
                      << "categories to load," << cachedCategories << "already cached";
    m_preloadWatcher->setFuture(QtConcurrent::run(&ScriptManager::loadCategoryScriptsInWorker, connectionName, toLoad));
}

ScriptManager::PreloadResult ScriptManager::loadCategoryScriptsInWorker(const QString &connectionName,
                                                                        const QList<int> &categoryIds)
{
    PreloadResult result;
    QSqlDatabase connection;
    if (!DatabaseWorkerConnection::acquire(connectionName, connection)) {
        qWarning().noquote() << "ScriptManager::preloadAllScripts - 工作线程数据库连接失败";
        return result;
    }
    const QString sql = QStringLiteral("SELECT %1 FROM scripts WHERE category_id = :category_id "
                                       "ORDER BY sort_order ASC, id ASC")
                            .arg(ScriptModel::listColumns());
    for (int id : categoryIds) {
        // The version first: a write after it shows as a newer version.
        const qint64 version = ScriptModel::categoryVersion(connection, id);
        if (version < 0)
            continue;
        QSqlQuery query(connection);
        query.setForwardOnly(true);
        if (!query.prepare(sql))
            continue;
        query.bindValue(QStringLiteral(":category_id"), id);
        if (!query.exec())
            continue;
        result.insert(id, qMakePair(version, ScriptModel::readScripts(query)));
    }
    return result;
}

void ScriptManager::onPreloadAllFinished(bool scheduleUiPrebuild, int generation)
{
    if (!m_preloadWatcher)
        return;
    const PreloadResult result = m_preloadWatcher->result();
    if (generation != m_dataCacheGeneration) {
        if (m_preloadRetryCount < kMaxPreloadRetries) {
            ++m_preloadRetryCount;
            qInfo().noquote() << "ScriptManager::preloadAllScripts - cache generation changed during load, retry"
                              << m_preloadRetryCount;
            // The watcher reports finished before it stops running: start
            // again once this delivery is over.
            QTimer::singleShot(0, this, [this, scheduleUiPrebuild]() { preloadAllScripts(scheduleUiPrebuild); });
        } else {
            qInfo().noquote()
                << "ScriptManager::preloadAllScripts - generation keeps changing, give up (lazy load will cover)";
            m_preloadRetryCount = 0;
        }
        return;
    }
    m_preloadRetryCount = 0;
    int categories = 0;
    qsizetype scripts = 0;
    int outdated = 0;
    for (auto it = result.constBegin(); it != result.constEnd(); ++it) {
        // A category written while the worker read it is left to its next load.
        if (it.value().first != storeVersion(it.key())) {
            ++outdated;
            continue;
        }
        ++categories;
        scripts += it.value().second.size();
        if (!hasCurrentDataCache(it.key()))
            putDataCache(it.key(), it.value().second, it.value().first);
    }
    if (outdated > 0)
        qInfo().noquote() << "ScriptManager::preloadAllScripts - categories changed while loading, left out:"
                          << outdated;
    qInfo().noquote() << "ScriptManager::preloadAllScripts - background cached" << categories << "categories,"
                      << scripts << "scripts, uiPrebuild =" << (scheduleUiPrebuild ? "enabled" : "disabled");
    if (scheduleUiPrebuild)
        schedulePrebuildStages();
}

void ScriptManager::triggerImageDownloadAfterScriptsLoaded(int categoryId, const QList<Script> &scripts)
{
    if (m_imageDownloadCategories.contains(categoryId))
        return;
    QList<QJsonObject> request;
    request.reserve(scripts.size());
    for (const Script &script : scripts) {
        request.append(QJsonObject{{QStringLiteral("id"), script.id},
                                   {QStringLiteral("content"), script.plainContent},
                                   {QStringLiteral("image_files"), script.imageFiles},
                                   {QStringLiteral("category_id"), script.categoryId}});
    }
    ImageDownloadService *service = nullptr;
    if (MainWindow *window = mainWindow()) {
        if (SyncManager *sync = window->syncManager()) {
            if (SyncService *syncService = sync->syncService())
                service = syncService->imageDownloadService();
        }
    }
    if (!service) {
        qWarning().noquote() << "ScriptManager::triggerImageDownloadAfterScriptsLoaded - 图片下载服务未设置";
        return;
    }
    m_imageDownloadCategories.insert(categoryId);
    // One pair of connections per request, gone with its first outcome.
    auto connections = std::make_shared<QList<QMetaObject::Connection>>();
    auto finish = [this, categoryId, connections]() {
        m_imageDownloadCategories.remove(categoryId);
        for (const QMetaObject::Connection &c : std::as_const(*connections))
            disconnect(c);
    };
    connections->append(connect(service, &ImageDownloadService::imageDownloadCompleted, this, finish));
    connections->append(connect(service, &ImageDownloadService::imageDownloadFailed, this,
                                [categoryId, finish](const QString &error) {
                                    qWarning().noquote() << "ScriptManager - 分类" << categoryId
                                                         << "图片下载失败，清除下载状态:" << error;
                                    finish();
                                }));
    service->collectScriptImageFiles(request);
}
