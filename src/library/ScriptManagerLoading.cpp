// Loading of the shown category, the rows, and the per-category caches.

#include "library/ScriptManager.h"

#include "app/MainWindow.h"
#include "app/UIManager.h"
#include "core/AppSettings.h"
#include "library/ScriptImageProcessor.h"
#include "library/ScriptListHelpers.h"
#include "library/ScriptListItem.h"
#include "library/ScriptRowSupport.h"
#include "library/ScriptSyncProcessor.h"
#include "storage/ScriptModel.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QtDebug>

#include <algorithm>

namespace {

const char *boolText(bool value)
{
    return value ? "true" : "false";
}

// Whether a kept row already shows this version of its script.
bool sameShownScript(const Script &a, const Script &b)
{
    return a.id == b.id && a.updatedAt == b.updatedAt && a.sortOrder == b.sortOrder && a.title == b.title
           && a.plainContent == b.plainContent && a.jsonData == b.jsonData && a.imageFiles == b.imageFiles
           && a.color == b.color && a.textColor == b.textColor && a.itemType == b.itemType && a.hotkey == b.hotkey
           && a.matchKeywords == b.matchKeywords && a.attachmentFile == b.attachmentFile && a.teamId == b.teamId
           && a.cloudId == b.cloudId && a.categoryId == b.categoryId;
}

} // namespace

// ================================================================ loading

void ScriptManager::loadScripts(int categoryId)
{
    QElapsedTimer timer;
    timer.start();
    qInfo().noquote() << "ScriptManager::loadScripts - 入口 categoryId =" << categoryId << ", dataCached ="
                      << boolText(m_scriptDataCache.contains(categoryId)) << ", uiCached ="
                      << boolText(m_categoryItemCache.contains(categoryId));
    leaveSearchModeIfActive();
    m_loadingCategoryId = categoryId;

    if (m_scriptDataCache.contains(categoryId) && !m_dataUpdated) {
        const QList<Script> scripts = m_scriptDataCache.value(categoryId);
        m_currentCategoryId = categoryId;
        qInfo().noquote() << "ScriptManager::loadScripts - 走数据缓存路径，准备 processLoadedScripts，elapsed ="
                          << timer.elapsed() << "ms, scripts =" << scripts.size();
        processLoadedScripts(categoryId, scripts);
        m_loadingCategoryId = -1;
        return;
    }
    if (m_dataUpdated) {
        m_scriptDataCache.remove(categoryId);
        ++m_dataCacheGeneration;
        m_dataUpdated = false;
        m_syncProcessor->clearDataUpdated();
    }
    m_currentCategoryId = categoryId;
    qInfo().noquote() << "ScriptManager::loadScripts - 数据缓存未命中，将异步查 DB，elapsed =" << timer.elapsed()
                      << "ms";
    QTimer::singleShot(0, this, [this, categoryId]() { completeDatabaseLoad(categoryId); });
}

void ScriptManager::completeDatabaseLoad(int categoryId)
{
    if (m_loadingCategoryId != categoryId)
        return;
    QElapsedTimer timer;
    timer.start();
    const QList<Script> scripts = scriptsOfCategory(categoryId);
    qInfo().noquote() << "ScriptManager::loadScripts - DB 查询完成 categoryId =" << categoryId << ", scripts ="
                      << scripts.size() << ", dbElapsed =" << timer.elapsed() << "ms";
    if (m_loadingCategoryId == categoryId)
        processLoadedScripts(categoryId, scripts);
}

void ScriptManager::loadScriptsImmediately(int categoryId)
{
    m_loadingCategoryId = categoryId;
    m_currentCategoryId = categoryId;
    m_immediateLoadPending = true;
    // Rows kept for this category are replaced by the full build: they go now
    // rather than staying behind as unreachable hidden children.
    if (m_categoryItemCache.contains(categoryId) && m_shownPageCategoryId != categoryId)
        invalidateUiCacheForCategory(categoryId);
    processLoadedScripts(categoryId, scriptsOfCategory(categoryId));
}

void ScriptManager::refreshCurrentCategory()
{
    if (m_currentCategoryId > 0)
        loadScripts(m_currentCategoryId);
}

void ScriptManager::refreshCurrentScripts()
{
    refreshCurrentCategory();
}

void ScriptManager::refreshCurrentCategoryWithCacheClear()
{
    if (m_currentCategoryId > 0) {
        clearCacheForCategory(m_currentCategoryId);
        loadScripts(m_currentCategoryId);
    }
}

void ScriptManager::invalidateAndReload()
{
    const int category = m_currentCategoryId;
    m_currentCategoryId = -1;
    loadScripts(category);
}

void ScriptManager::freezeScrollAreaForReload()
{
    QWidget *widget = m_scrollArea ? m_scrollArea->widget() : nullptr;
    if (!widget)
        return;
    widget->setUpdatesEnabled(false);
    QPointer<QWidget> guard(widget);
    QTimer::singleShot(3000, widget, [guard]() {
        if (guard && !guard->updatesEnabled())
            guard->setUpdatesEnabled(true);
    });
}

void ScriptManager::markDataUpdated()
{
    m_syncProcessor->markDataUpdated();
}

void ScriptManager::setSyncingState(bool syncing)
{
    m_syncProcessor->setSyncing(syncing);
}

void ScriptManager::setListUpdatesEnabled(bool enabled)
{
    QWidget *widget = m_scrollArea ? m_scrollArea->widget() : nullptr;
    if (widget && widget->updatesEnabled() != enabled)
        widget->setUpdatesEnabled(enabled);
}

void ScriptManager::prepareBuild(int categoryId, const QList<Script> &scripts)
{
    QElapsedTimer phase;
    phase.start();
    m_categoriesCache = listedCategories();
    m_aiTempCategoryId = -1;
    for (const Category &category : std::as_const(m_categoriesCache)) {
        if (isAiTempCategoryName(category.name)) {
            m_aiTempCategoryId = category.id;
            break;
        }
    }
    const qint64 categoryMs = phase.restart();
    precomputeHiddenScripts(categoryId, scripts);
    const qint64 hiddenMs = phase.restart();
    const AppSettings &settings = AppSettings::instance();
    m_showListNumbers = settings.showListNumbers();
    m_hoverPreviewEnabled = settings.scriptHoverPreviewEnabled();
    ScriptRowSupport::setBatchSingleLineOverride(settings.scriptSingleLineDisplay());
    qInfo().noquote() << "ScriptManager::processLoadedScripts - prepare done categoryId =" << categoryId
                      << ", scripts =" << scripts.size() << ", categoryCache =" << categoryMs << "ms"
                      << ", precomputeHidden =" << hiddenMs << "ms" << ", settingsCache =" << phase.elapsed() << "ms";
}

void ScriptManager::endBuildState()
{
    m_categoriesCache.clear();
    m_aiTempCategoryId = -1;
    m_loadingCategoryId = -1;
    m_hiddenScriptIds.clear();
    ScriptRowSupport::clearBatchSingleLineOverride();
}

void ScriptManager::processLoadedScripts(int categoryId, const QList<Script> &scripts)
{
    QElapsedTimer total;
    total.start();
    leaveSearchModeIfActive();
    if (!m_scriptListLayout) {
        qWarning().noquote() << "ScriptManager::processLoadedScripts - m_scriptListLayout 为空，跳过处理";
        m_loadingCategoryId = -1;
        setListUpdatesEnabled(true);
        return;
    }
    if (m_loadingCategoryId != categoryId) {
        setListUpdatesEnabled(true);
        return;
    }
    const bool immediate = m_immediateLoadPending;
    m_immediateLoadPending = false;
    prepareBuild(categoryId, scripts);

    if (m_categoryItemCache.contains(categoryId) && !immediate) {
        QList<ScriptListItem *> reusable;
        for (const QPointer<ScriptListItem> &row : m_categoryItemCache.value(categoryId)) {
            if (row)
                reusable.append(row.data());
        }
        const int n = int(qMin(scripts.size(), reusable.size()));
        bool stale = scripts.size() < reusable.size() || n == 0;
        for (int i = 0; !stale && i < n; ++i)
            stale = reusable.at(i)->scriptId() != scripts.at(i).id;
        if (stale) {
            invalidateUiCacheForCategory(categoryId);
        } else {
            bool partial = scripts.size() > reusable.size();
            if (!partial && tryShowCachedCategoryPage(categoryId, scripts)) {
                m_scriptDataCache.insert(categoryId, scripts);
                endBuildState();
                return;
            }
            // Remount the kept rows, updated, and build only the new tail.
            QElapsedTimer phase;
            phase.start();
            leaveCachedPageIfShown();
            setListUpdatesEnabled(false);
            if (m_scriptListWidget && m_scriptListWidget->layout())
                m_scriptListWidget->layout()->setEnabled(false);
            hideCurrentScriptItems();
            const qint64 hideMs = phase.restart();
            m_scriptItems.clear();
            QList<ScriptListItem *> batch;
            batch.reserve(scripts.size());
            for (int i = 0; i < n; ++i) {
                ScriptListItem *row = reusable.at(i);
                row->setParent(m_scriptListWidget);
                if (!sameShownScript(row->script(), scripts.at(i)))
                    row->updateScript(scripts.at(i));
                row->setOrderNumberVisible(m_showListNumbers);
                ScriptRowSupport::refreshContentLabel(row);
                m_scriptListLayout->addWidget(row);
                m_scriptItems.append(row);
                batch.append(row);
            }
            const qint64 mountMs = phase.restart();
            int tailCreated = 0;
            for (int i = n; i < scripts.size(); ++i) {
                if (ScriptListItem *row = createScriptItem(scripts.at(i))) {
                    m_scriptListLayout->addWidget(row);
                    batch.append(row);
                    ++tailCreated;
                }
            }
            const qint64 tailMs = phase.restart();
            if (m_scriptListWidget && m_scriptListWidget->isVisible())
                m_scriptListWidget->hide();
            int shown = 0;
            for (ScriptListItem *row : std::as_const(batch)) {
                const bool hidden = m_hiddenScriptIds.contains(row->scriptId());
                ScriptRowSupport::setRowShown(row, !hidden);
                shown += hidden ? 0 : 1;
            }
            const qint64 showMs = phase.restart();
            m_scriptListLayout->addStretch();
            qInfo().nospace().noquote() << "ScriptManager::processLoadedScripts - reused UI cache"
                                        << ", categoryId=" << categoryId << ", reusable=" << n
                                        << ", tailCreated=" << tailCreated << ", scripts=" << scripts.size()
                                        << ", partial=" << boolText(partial) << ", hide=" << hideMs << "ms"
                                        << ", mount=" << mountMs << "ms" << ", tailCreate=" << tailMs << "ms"
                                        << ", batchShow=" << shown << "/" << showMs << "ms"
                                        << ", total=" << total.elapsed() << "ms";
            finalizeBatchCreation(categoryId, scripts, batch);
            return;
        }
    }

    // Full build.
    QElapsedTimer phase;
    phase.start();
    leaveCachedPageIfShown();
    hideCurrentScriptItems();
    const qint64 hideMs = phase.elapsed();
    if (scripts.isEmpty()) {
        if (shouldShowEmptyState(categoryId))
            showEmptyStateWidget();
        else
            m_scriptListLayout->addStretch();
        endBuildState();
        setListUpdatesEnabled(true);
        qInfo().noquote() << "ScriptManager::processLoadedScripts - empty category, categoryId =" << categoryId
                          << ", hideElapsed =" << hideMs << "ms, total =" << total.elapsed() << "ms";
        emit scriptsUpdated(categoryId);
        return;
    }
    m_imageProcessor->prepareScriptImages(scripts);   // the has-images mark travels with the copies
    setListUpdatesEnabled(false);
    if (m_scriptListWidget) {
        if (m_scriptListWidget->layout())
            m_scriptListWidget->layout()->setEnabled(false);
        if (m_scriptListWidget->isVisible())
            m_scriptListWidget->hide();
    }
    QList<ScriptListItem *> batch;
    batch.reserve(scripts.size());
    scriptItemCreationStats() = ScriptItemCreationStats();
    ScriptRowSupport::resetCreationStats();
    const qint64 createStart = phase.elapsed();
    for (const Script &script : scripts) {
        ScriptListItem *row = createScriptItem(script);
        if (!row)
            continue;
        if (m_hiddenScriptIds.contains(script.id))
            row->hide();
        m_scriptListLayout->addWidget(row);
        batch.append(row);
    }
    m_scriptListLayout->addStretch();
    qInfo().noquote() << "ScriptManager: 全量创建完成，count =" << batch.size() << "/" << scripts.size()
                      << ", categoryId =" << categoryId << ", hideElapsed =" << hideMs << "ms"
                      << ", createElapsed =" << phase.elapsed() - createStart << "ms"
                      << ", total =" << total.elapsed() << "ms";
    qInfo().noquote() << "ScriptManager: 全量创建分项耗时 ->" << formatScriptItemCreationStats(scriptItemCreationStats());
    qInfo().noquote() << "ScriptManager: 全量 ScriptListItem 构造分项 ->" << ScriptRowSupport::creationStatsSummary();
    finalizeBatchCreation(categoryId, scripts, batch);
}

void ScriptManager::finalizeBatchCreation(int categoryId, const QList<Script> &scripts,
                                          const QList<ScriptListItem *> &rows)
{
    ScriptRowSupport::clearBatchSingleLineOverride();
    storeUiCacheItems(categoryId, rows);
    QElapsedTimer timer;
    timer.start();
    QLayout *containerLayout = m_scriptListWidget ? m_scriptListWidget->layout() : nullptr;
    if (containerLayout)
        containerLayout->setEnabled(false);
    applyBookmarkGroupingAndVisibility(categoryId, rows, scripts);
    const qint64 bookmarkMs = timer.elapsed();
    refreshDisplayOrder();
    qInfo().noquote() << "finalizeBatch: applyBookmark =" << bookmarkMs << "ms" << ", refreshOrder ="
                      << timer.elapsed() - bookmarkMs << "ms" << ", subtotal =" << timer.elapsed() << "ms";
    m_scriptDataCache.insert(categoryId, scripts);
    endBuildState();
    const qint64 showStart = timer.elapsed();
    ensureScriptListShown();
    syncScriptListWidth();
    const qint64 showMs = timer.elapsed() - showStart;
    if (containerLayout) {
        containerLayout->setEnabled(true);
        containerLayout->activate();
    }
    setListUpdatesEnabled(true);
    syncScriptListWidth();
    for (ScriptListItem *row : rows) {
        if (row)
            row->refreshContentWidth();
    }
    scheduleDeferredWidthRefresh();
    qInfo().noquote() << "finalizeBatch: show =" << showMs << "ms" << ", layoutEnable+activate ="
                      << timer.elapsed() - showStart - showMs << "ms" << ", total =" << timer.elapsed() << "ms";
    emit scriptsUpdated(categoryId);
    qInfo().noquote() << "ScriptManager: finalizeBatchCreation 完成，categoryId =" << categoryId << "items ="
                      << rows.size();
}

void ScriptManager::beginListRebuild()
{
    setListUpdatesEnabled(false);
    if (m_scriptListWidget) {
        if (m_scriptListWidget->layout())
            m_scriptListWidget->layout()->setEnabled(false);
        if (m_scriptListWidget->isVisible())
            m_scriptListWidget->hide();
    }
}

void ScriptManager::completeListDisplay()
{
    ensureScriptListShown();
    syncScriptListWidth();
    if (m_scriptListWidget && m_scriptListWidget->layout()) {
        m_scriptListWidget->layout()->setEnabled(true);
        m_scriptListWidget->layout()->activate();
    }
    setListUpdatesEnabled(true);
    syncScriptListWidth();
    for (ScriptListItem *row : std::as_const(m_scriptItems)) {
        if (row)
            row->refreshContentWidth();
    }
    scheduleDeferredWidthRefresh();
}

// A row that no cache keeps: taken out of sight and deleted on the next turn.
void ScriptManager::discardRow(ScriptListItem *row)
{
    if (!row)
        return;
    row->hide();
    if (m_scriptListLayout)
        m_scriptListLayout->removeWidget(row);
    row->setParent(nullptr);
    row->deleteLater();
}

void ScriptManager::hideCurrentScriptItems()
{
    emit previewCloseRequested();
    if (!m_scriptListLayout) {
        qWarning().noquote() << "ScriptManager::hideCurrentScriptItems - m_scriptListLayout 为空，跳过操作";
        m_scriptItems.clear();
        m_hoveredItem = nullptr;
        return;
    }
    QElapsedTimer timer;
    timer.start();
    int kept = 0;
    int destroyed = 0;
    const int count = int(m_scriptItems.size());
    for (ScriptListItem *row : std::as_const(m_scriptItems)) {
        if (!row)
            continue;
        row->hide();
        m_scriptListLayout->removeWidget(row);
        if (m_cachedItemSet.contains(row)) {
            ++kept;
        } else {
            row->setParent(nullptr);
            row->deleteLater();
            ++destroyed;
        }
    }
    m_scriptItems.clear();
    takeLayoutItemsExceptRows();
    m_hoveredItem = nullptr;
    qInfo().nospace().noquote() << "ScriptManager::hideCurrentScriptItems - count=" << count << " (kept=" << kept
                                << ", destroyed=" << destroyed << ")" << ", total=" << timer.elapsed() << "ms";
}

// Empties the list's layout: the page stack goes back as its only item,
// other widgets than rows (the empty state) are deleted, rows are released.
void ScriptManager::takeLayoutItemsExceptRows()
{
    if (!m_scriptListLayout)
        return;
    bool hadStack = false;
    while (QLayoutItem *item = m_scriptListLayout->takeAt(0)) {
        QWidget *widget = item->widget();
        if (widget && widget == m_categoryPagesStack) {
            hadStack = true;
        } else if (widget && !qobject_cast<ScriptListItem *>(widget)) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
    if (hadStack)
        m_scriptListLayout->addWidget(m_categoryPagesStack, 0);
}

void ScriptManager::showCategoryAfterSearch(int categoryId)
{
    if (categoryId < 1)
        return;
    m_currentCategoryId = categoryId;
    m_loadingCategoryId = categoryId;
    if (m_scriptDataCache.contains(categoryId)) {
        const QList<Script> scripts = m_scriptDataCache.value(categoryId);
        if (tryShowCachedCategoryPage(categoryId, scripts))
            m_loadingCategoryId = -1;
        else if (m_categoryItemCache.contains(categoryId))
            processLoadedScripts(categoryId, scripts);
        else
            loadScripts(categoryId);
        return;
    }
    loadScripts(categoryId);
}

void ScriptManager::leaveSearchModeIfActive()
{
    // The search view's own exit: the search host is taken out of the
    // scroll area (not deleted with it) and a pending search is dropped.
    endSearchMode();
}

void ScriptManager::ensureScriptListShown()
{
    if (!m_scrollArea || !m_scriptListWidget)
        return;
    if (m_scrollArea->widget() != m_scriptListWidget)
        m_scrollArea->setWidget(m_scriptListWidget);
    m_scriptListWidget->show();
    m_scrollArea->show();
}

void ScriptManager::syncScriptListWidth()
{
    if (!m_scrollArea || !m_scriptListWidget)
        return;
    const int width = m_scrollArea->viewport()->width();
    if (width < 1)
        return;
    if (m_scrollArea->widgetResizable())
        return;   // the scroll area sizes its widget itself
    m_scriptListWidget->setFixedWidth(width);
}

void ScriptManager::scheduleDeferredWidthRefresh()
{
    if (!m_scriptListWidget || !m_scriptListLayout)
        return;
    if (!m_widthRefreshTimer) {
        m_widthRefreshTimer = new QTimer(this);
        m_widthRefreshTimer->setSingleShot(true);
        m_widthRefreshTimer->setInterval(0);
        connect(m_widthRefreshTimer, &QTimer::timeout, this, &ScriptManager::onDeferredScriptListWidthRefresh);
    }
    m_widthRefreshTimer->start();
}

void ScriptManager::onDeferredScriptListWidthRefresh()
{
    syncScriptListWidth();
    for (ScriptListItem *row : std::as_const(m_scriptItems)) {
        if (row && row->isVisible())
            row->refreshContentWidth();
    }
}

bool ScriptManager::shouldShowEmptyState(int categoryId) const
{
    if (categoryId != temporaryAiCategoryId() || categoryId < 1)
        return true;
    MainWindow *window = mainWindow();
    UIManager *ui = window ? window->uiManager() : nullptr;
    return !(ui && ui->isAIAssistantViewActive());
}

void ScriptManager::showEmptyStateWidget()
{
    if (!m_scriptListLayout || !m_scriptListWidget) {
        qCritical().noquote() << "ScriptManager::showEmptyStateWidget - 显示组件未设置";
        return;
    }
    auto *empty = new QWidget(m_scriptListWidget);
    empty->setObjectName(QStringLiteral("emptyStateWidget"));
    empty->setAttribute(Qt::WA_StyledBackground, true);
    QPalette palette = empty->palette();
    palette.setBrush(QPalette::All, QPalette::Window, QBrush(Qt::white));
    empty->setPalette(palette);
    empty->setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(empty);
    layout->setAlignment(Qt::AlignCenter);
    layout->setSpacing(16);
    layout->setContentsMargins(20, 40, 20, 40);
    auto *icon = new QLabel(QStringLiteral("\U0001F4DD"), empty);
    icon->setAlignment(Qt::AlignCenter);
    icon->setStyleSheet(QStringLiteral("font-size: 48px; color: #D1D5DB; margin: 20px;"));
    auto *title = new QLabel(tr("还没有话术，创建一个吧"), empty);
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: 500; color: #6B7280; margin: 0px;"));
    auto *create = new QPushButton(tr("创建话术"), empty);
    create->setObjectName(QStringLiteral("emptyStateCreateButton"));
    create->setCursor(Qt::PointingHandCursor);
    create->setStyleSheet(QStringLiteral(
        "QPushButton#emptyStateCreateButton { background-color: #3B82F6; color: white; border: none;"
        " border-radius: 6px; padding: 10px 24px; font-size: 14px; font-weight: 500; }"
        "QPushButton#emptyStateCreateButton:hover { background-color: #2563EB; }"
        "QPushButton#emptyStateCreateButton:pressed { background-color: #1D4ED8; }"));
    connect(create, &QPushButton::clicked, this, &ScriptManager::addScript);
    layout->addStretch();
    layout->addWidget(icon);
    layout->addWidget(title);
    layout->addWidget(create, 0, Qt::AlignHCenter);
    layout->addStretch();
    m_scriptListLayout->addWidget(empty);
    m_scriptListLayout->addStretch();
    m_emptyStateWidget = empty;
    empty->show();
    ensureScriptListShown();
}

// ================================================================ rows

ScriptListItem *ScriptManager::createScriptItem(const Script &script)
{
    if (!m_scriptListWidget) {
        qWarning().noquote() << "ScriptManager::createScriptItem - m_scriptListWidget 为空，无法创建话术项";
        return nullptr;
    }
    ScriptItemCreationStats &stats = scriptItemCreationStats();
    QElapsedTimer phase;
    phase.start();
    Script copy = script;
    bool aiTemp = m_aiTempCategoryId > 0 && copy.categoryId == m_aiTempCategoryId;
    if (!aiTemp && m_categoriesCache.isEmpty() && m_aiTempCategoryId < 0) {
        // Outside a build (an incremental insert): nothing cached to test by.
    } else if (!aiTemp) {
        for (const Category &category : std::as_const(m_categoriesCache)) {
            if (category.id == copy.categoryId) {
                aiTemp = isAiTempCategoryName(category.name);
                break;
            }
        }
    }
    if (aiTemp)
        copy.isTemporary = true;
    stats.categoryDetectNs += phase.nsecsElapsed();
    phase.restart();
    auto *row = new ScriptListItem(copy, m_scriptListWidget);
    stats.ctorNs += phase.nsecsElapsed();
    phase.restart();
    connectScriptItemSignals(row);
    stats.connectsNs += phase.nsecsElapsed();
    phase.restart();
    m_scriptItems.append(row);
    row->setOrderNumberVisible(m_showListNumbers);
    ScriptRowSupport::setHoverPreviewEnabled(row, m_hoverPreviewEnabled);
    stats.miscNs += phase.nsecsElapsed();
    ++stats.count;
    return row;
}

void ScriptManager::connectScriptItemSignals(ScriptListItem *item)
{
    connect(item, &ScriptListItem::doubleClicked, this, &ScriptManager::onScriptDoubleClicked);
    connect(item, &ScriptListItem::clicked, this, &ScriptManager::onScriptItemClicked);
    connect(item, &ScriptListItem::hovered, this, &ScriptManager::onScriptItemHovered);
    connect(item, &ScriptListItem::hoverLeft, this, &ScriptManager::onScriptItemHoverLeft);
    // The rest of the row's signals, as far as this row widget has them.
    static const QList<ScriptRowSupport::MethodLink> links = ScriptRowSupport::resolveLinks(
        &ScriptManager::staticMetaObject,
        {{"editRequested(int)", "editScript(int)"},
         {"deleteRequested(int)", "deleteScript(int)"},
         {"copyTextRequested(int)", "copyScriptText(int)"},
         {"copyImageRequested(int)", "copyScriptImage(int)"},
         {"copyTextAndImageRequested(int)", "copyScriptTextAndImage(int)"},
         {"sendContentRequested(int)", "sendScriptContent(int)"},
         {"hoverSendRequested(int)", "sendScriptContentDirect(int)"},
         {"setColorRequested(int,QString)", "setScriptColor(int,QString)"},
         {"setTextColorRequested(int,QString)", "setScriptTextColor(int,QString)"},
         {"bookmarkExpandToggled(int)", "onBookmarkExpandToggled(int)"},
         {"setHotkeyRequested(int,QString)", "setScriptHotkey(int,QString)"},
         {"removeHotkeyRequested(int)", "removeScriptHotkey(int)"},
         {"saveTempScriptRequested(Script)", "saveTempScript(Script)"},
         {"closePreview()", "previewCloseRequested()"},
         {"previewSuppressed()", "previewSuppressRequested()"},
         {"requestPreview(QString,QPoint,int)", "onRowPreviewRequested(QString,QPoint,int)"},
         {"moveUpRequested(int,int)", "moveScriptUp(int,int)"},
         {"moveDownRequested(int,int)", "moveScriptDown(int,int)"},
         {"moveToCategoryRequested(int,int)", "moveScriptToCategory(int,int)"},
         {"moveBookmarkSectionRequested(int,int)", "moveBookmarkSectionToCategory(int,int)"},
         {"insertBeforeRequested(int,int)", "insertBeforeScript(int,int)"},
         {"insertBookmarkRequested(int,int)", "insertBookmarkBefore(int,int)"},
         {"dragMoveRequested(int)", "openDragMoveDialog(int)"}});
    ScriptRowSupport::connectLinks(item, this, links);
}

void ScriptManager::onRowPreviewRequested(const QString &html, const QPoint &globalPos, int scriptId)
{
    emit previewRequested(html, globalPos, scriptId, qobject_cast<ScriptListItem *>(sender()));
}

void ScriptManager::precomputeHiddenScripts(int categoryId, const QList<Script> &scripts)
{
    m_hiddenScriptIds.clear();
    m_collapsedBookmarkIds = categoryId > 0 ? AppSettings::instance().collapsedBookmarks(categoryId) : QSet<int>();
    int lastBookmark = -1;
    for (const Script &script : scripts) {
        if (script.itemType == 1) {
            lastBookmark = script.id;
            continue;
        }
        if (lastBookmark > 0 && m_collapsedBookmarkIds.contains(lastBookmark))
            m_hiddenScriptIds.insert(script.id);
    }
}

void ScriptManager::applyBookmarkGroupingAndVisibility(int categoryId, const QList<ScriptListItem *> &rows,
                                                       const QList<Script> &scripts)
{
    QElapsedTimer timer;
    timer.start();
    m_bookmarkSectionWidgets.clear();
    if (rows.isEmpty())
        return;
    m_collapsedBookmarkIds = categoryId > 0 ? AppSettings::instance().collapsedBookmarks(categoryId) : QSet<int>();
    ScriptListItem *bookmark = nullptr;
    int sections = 0;
    int hidden = 0;
    for (ScriptListItem *row : rows) {
        if (!row)
            continue;
        if (row->isBookmark()) {
            bookmark = row;
            m_bookmarkSectionWidgets.insert(row->scriptId(), {});
            ++sections;
            continue;
        }
        if (!bookmark) {
            ScriptRowSupport::setRowShown(row, true);   // under no bookmark: always shown
            continue;
        }
        m_bookmarkSectionWidgets[bookmark->scriptId()].append(row);
    }
    // Collapsed ids of bookmarks that no longer exist are forgotten, in the
    // settings too.
    QSet<int> known;
    for (const Script &script : scripts) {
        if (script.itemType == 1)
            known.insert(script.id);
    }
    for (auto it = m_bookmarkSectionWidgets.constBegin(); it != m_bookmarkSectionWidgets.constEnd(); ++it)
        known.insert(it.key());
    const qsizetype collapsedBefore = m_collapsedBookmarkIds.size();
    m_collapsedBookmarkIds.intersect(known);
    const bool didSave = m_collapsedBookmarkIds.size() != collapsedBefore;
    if (didSave)
        saveCollapsedBookmarks(categoryId, known);
    for (ScriptListItem *row : rows) {
        if (!row || !row->isBookmark())
            continue;
        const QList<QWidget *> section = m_bookmarkSectionWidgets.value(row->scriptId());
        const bool expanded = !m_collapsedBookmarkIds.contains(row->scriptId());
        ScriptRowSupport::setBookmarkToggleVisible(row, !section.isEmpty());
        ScriptRowSupport::setBookmarkExpanded(row, expanded);
        for (QWidget *member : section) {
            ScriptRowSupport::setRowShown(member, expanded);
            hidden += expanded ? 0 : 1;
        }
    }
    qInfo().noquote() << "ScriptManager::applyBookmarkGroupingAndVisibility - items=" << rows.size()
                      << "sections=" << sections << "hidden=" << hidden << "collapsed=" << m_collapsedBookmarkIds.size()
                      << "didSave=" << boolText(didSave) << "elapsed=" << timer.elapsed() << "ms";
}

void ScriptManager::saveCollapsedBookmarks(int categoryId, QSet<int> knownBookmarkIds)
{
    if (categoryId < 1)
        return;
    if (knownBookmarkIds.isEmpty() && m_scriptDataCache.contains(categoryId)) {
        for (const Script &script : m_scriptDataCache.value(categoryId)) {
            if (script.itemType == 1)
                knownBookmarkIds.insert(script.id);
        }
    }
    QSet<int> kept = m_collapsedBookmarkIds;
    if (!knownBookmarkIds.isEmpty())
        kept.intersect(knownBookmarkIds);
    AppSettings::instance().setCollapsedBookmarks(categoryId, kept);
}

void ScriptManager::refreshDisplayOrder()
{
    renumberScriptItems(m_scriptItems);
}

void ScriptManager::resortScriptItemsBySortOrder()
{
    if (!m_scriptListLayout || m_scriptItems.size() < 2)
        return;
    std::stable_sort(m_scriptItems.begin(), m_scriptItems.end(), [](ScriptListItem *a, ScriptListItem *b) {
        if (!a || !b)
            return false;
        return a->sortOrder() < b->sortOrder();
    });
    int index = -1;
    for (ScriptListItem *row : std::as_const(m_scriptItems)) {
        if (!row)
            continue;
        const int at = m_scriptListLayout->indexOf(row);
        if (at < 0)
            continue;
        if (index < 0)
            index = at;
        m_scriptListLayout->removeWidget(row);
    }
    if (index < 0)
        return;
    for (ScriptListItem *row : std::as_const(m_scriptItems)) {
        if (row)
            m_scriptListLayout->insertWidget(index++, row);
    }
}

// ================================================================ page cache

int ScriptManager::cachedItemCount() const
{
    int total = 0;
    for (const auto &rows : m_categoryItemCache)
        total += int(rows.size());
    return total;
}

void ScriptManager::cacheScriptsForCategory(int categoryId, const QList<Script> &scripts)
{
    m_scriptDataCache.insert(categoryId, scripts);
}

void ScriptManager::clearScriptDataCache()
{
    m_scriptDataCache.clear();
    ++m_dataCacheGeneration;
    if (m_scriptModel)
        m_scriptModel->clearScriptCache();
}

QWidget *ScriptManager::getOrCreateCategoryPage(int categoryId)
{
    if (categoryId < 1 || !m_categoryPagesStack)
        return nullptr;
    if (QWidget *page = m_categoryPages.value(categoryId))
        return page;
    auto *page = new QWidget(m_categoryPagesStack);
    page->setObjectName(QStringLiteral("scriptCategoryPage_%1").arg(categoryId));
    page->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    page->setAttribute(Qt::WA_StyledBackground, true);
    QPalette palette = page->palette();
    palette.setBrush(QPalette::All, QPalette::Window, QBrush(Qt::white));
    page->setPalette(palette);
    page->setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(page);
    layout->setAlignment(Qt::AlignTop);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    m_categoryPagesStack->addWidget(page);
    m_categoryPages.insert(categoryId, page);
    return page;
}

QVBoxLayout *ScriptManager::categoryPageLayout(int categoryId) const
{
    QWidget *page = m_categoryPages.value(categoryId);
    return page ? qobject_cast<QVBoxLayout *>(page->layout()) : nullptr;
}

void ScriptManager::mountItemsOnCategoryPage(int categoryId, const QList<ScriptListItem *> &rows)
{
    QWidget *page = getOrCreateCategoryPage(categoryId);
    QVBoxLayout *layout = page ? categoryPageLayout(categoryId) : nullptr;
    if (!layout)
        return;
    while (QLayoutItem *item = layout->takeAt(0))
        delete item;
    for (ScriptListItem *row : rows) {
        if (!row)
            continue;
        row->setParent(page);
        row->setOrderNumberVisible(m_showListNumbers);
        layout->addWidget(row);
    }
    layout->addStretch();
}

bool ScriptManager::tryShowCachedCategoryPage(int categoryId, const QList<Script> &scripts)
{
    QWidget *page = m_categoryPages.value(categoryId);
    if (!m_categoryPagesStack || !page)
        return false;
    QList<ScriptListItem *> rows;
    for (const QPointer<ScriptListItem> &row : m_categoryItemCache.value(categoryId)) {
        if (!row)
            continue;
        row->setOrderNumberVisible(m_showListNumbers);
        ScriptRowSupport::setRowShown(row, !m_hiddenScriptIds.contains(row->scriptId()));
        rows.append(row.data());
    }
    if (rows.isEmpty())
        return false;
    if (!m_cachedPageShown)
        hideCurrentScriptItems();
    if (page->layout())
        page->layout()->invalidate();
    if (m_categoryPagesStack->layout())
        m_categoryPagesStack->layout()->invalidate();
    if (m_scriptListLayout)
        m_scriptListLayout->invalidate();
    m_categoryPagesStack->setCurrentWidget(page);
    m_categoryPagesStack->show();
    page->show();
    m_scriptItems = rows;
    m_cachedPageShown = true;
    m_hoveredItem = nullptr;
    m_shownPageCategoryId = categoryId;
    touchPageCacheLru(categoryId);
    applyBookmarkGroupingAndVisibility(categoryId, rows, scripts);
    refreshDisplayOrder();
    syncScriptListWidth();
    if (m_scriptListLayout)
        m_scriptListLayout->activate();
    if (page->layout())
        page->layout()->activate();
    syncScriptListWidth();
    for (ScriptListItem *row : std::as_const(rows)) {
        row->ensurePolished();
        row->refreshContentWidth();
        row->updateGeometry();
    }
    ensureScriptListShown();
    setListUpdatesEnabled(true);
    page->adjustSize();
    m_categoryPagesStack->updateGeometry();
    emit scriptsUpdated(categoryId);
    qInfo().noquote() << "ScriptManager::tryShowCachedCategoryPage - switched page categoryId =" << categoryId
                      << ", items =" << rows.size();
    scheduleDeferredWidthRefresh();
    return true;
}

void ScriptManager::leaveCachedPage()
{
    if (m_categoryPagesStack)
        m_categoryPagesStack->hide();
    m_cachedPageShown = false;
    m_shownPageCategoryId = -1;
    m_scriptItems.clear();
    m_hoveredItem = nullptr;
}

void ScriptManager::leaveCachedPageIfShown()
{
    if (m_cachedPageShown)
        leaveCachedPage();
}

void ScriptManager::storeUiCacheItems(int categoryId, const QList<ScriptListItem *> &rows)
{
    QList<QPointer<ScriptListItem>> entry;
    entry.reserve(rows.size());
    for (ScriptListItem *row : rows) {
        if (row)
            entry.append(row);
    }
    m_categoryItemCache.insert(categoryId, entry);
    rebuildCachedItemSet();
    touchPageCacheLru(categoryId);
    enforceUiCacheLimit();
}

void ScriptManager::rebuildCachedItemSet()
{
    m_cachedItemSet.clear();
    for (const auto &rows : std::as_const(m_categoryItemCache)) {
        for (const QPointer<ScriptListItem> &row : rows) {
            if (row)
                m_cachedItemSet.insert(row.data());
        }
    }
}

void ScriptManager::touchPageCacheLru(int categoryId)
{
    if (categoryId < 1)
        return;
    m_pageCacheLru.removeAll(categoryId);
    m_pageCacheLru.append(categoryId);
}

void ScriptManager::enforceUiCacheLimit()
{
    const int rounds = int(m_pageCacheLru.size());
    for (int round = 0; round < rounds; ++round) {
        const int items = cachedItemCount();
        if (m_categoryItemCache.isEmpty()
            || (m_categoryItemCache.size() <= kMaxCachedCategories && items <= kMaxCachedItems))
            return;
        int victim = -1;
        for (int id : std::as_const(m_pageCacheLru)) {
            if (id != m_currentCategoryId && id != m_shownPageCategoryId && id != m_prebuildCategoryId
                && m_categoryItemCache.contains(id)) {
                victim = id;
                break;
            }
        }
        if (victim < 0)
            return;
        qInfo().noquote() << "ScriptManager::enforceUiCacheLimit - LRU 淘汰分类 UI 缓存 categoryId=" << victim
                          << ", cachedCategories=" << m_categoryItemCache.size() << ", cachedItems=" << items;
        evictUiCacheForCategory(victim);
        m_pageCacheLru.removeAll(victim);
    }
}

void ScriptManager::evictUiCacheForCategory(int categoryId)
{
    if (m_categoryItemCache.contains(categoryId)) {
        const QList<QPointer<ScriptListItem>> rows = m_categoryItemCache.take(categoryId);
        for (const QPointer<ScriptListItem> &row : rows) {
            if (!row)
                continue;
            m_cachedItemSet.remove(row.data());
            m_scriptItems.removeAll(row.data());
            if (m_hoveredItem == row)
                m_hoveredItem = nullptr;
            discardRow(row.data());
        }
    }
    if (m_categoryPages.contains(categoryId)) {
        const QPointer<QWidget> page = m_categoryPages.take(categoryId);
        if (page) {
            if (m_categoryPagesStack)
                m_categoryPagesStack->removeWidget(page);
            page->deleteLater();
        }
    }
}

void ScriptManager::invalidateUiCacheForCategory(int categoryId)
{
    if (prebuildTouches(categoryId))
        cancelPrebuild();
    // Only the shown list's sections are kept in this map, and only when the
    // shown list is the category that goes.
    if (categoryId == m_currentCategoryId || categoryId == m_shownPageCategoryId)
        m_bookmarkSectionWidgets.clear();
    if (m_cachedPageShown && m_shownPageCategoryId == categoryId)
        leaveCachedPage();
    evictUiCacheForCategory(categoryId);
    m_pageCacheLru.removeAll(categoryId);
}

void ScriptManager::dropCategoryData(int categoryId)
{
    if (m_scriptDataCache.remove(categoryId) > 0)
        ++m_dataCacheGeneration;
}

void ScriptManager::clearCacheForCategory(int categoryId)
{
    if (prebuildTouches(categoryId))
        cancelPrebuild();
    dropCategoryData(categoryId);
    if (m_scriptModel)
        m_scriptModel->clearScriptCache();
    invalidateUiCacheForCategory(categoryId);
}

void ScriptManager::clearAllCache()
{
    cancelPrebuild();
    leaveCachedPageIfShown();
    m_scriptDataCache.clear();
    ++m_dataCacheGeneration;
    // The shown rows stay where they are until the next load takes them out;
    // only the caches let go of them (and delete the ones they kept).
    const QList<ScriptListItem *> shown = m_scriptItems;
    m_scriptItems.clear();
    m_hoveredItem = nullptr;
    const QList<int> ids = m_categoryItemCache.keys();
    for (int id : ids)
        invalidateUiCacheForCategory(id);
    m_categoryItemCache.clear();
    m_cachedItemSet.clear();
    m_pageCacheLru.clear();
    takeLayoutItemsExceptRows();
    // Rows that were shown and that no cache holds any more: nothing refers
    // to them after this, so they go.
    for (ScriptListItem *row : shown) {
        if (row)
            discardRow(row);
    }
    m_dataUpdated = false;
    m_syncProcessor->clearDataUpdated();
}
