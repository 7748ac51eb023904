// Loading of the shown category and building its rows.

#include "library/ScriptManager.h"

#include "app/MainWindow.h"
#include "app/UIManager.h"
#include "core/AppSettings.h"
#include "core/Translations.h"
#include "library/ScriptImageProcessor.h"
#include "library/ScriptListHelpers.h"
#include "library/ScriptListItem.h"
#include "library/ScriptRowSupport.h"
#include "library/ScriptSyncProcessor.h"
#include "storage/DatabaseManager.h"
#include "storage/ScriptModel.h"
#include "core/LogSetup.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <QtDebug>

#include <algorithm>

// ================================================================ loading

void ScriptManager::loadScripts(int categoryId)
{
    QElapsedTimer timer;
    timer.start();
    qInfo().noquote() << "ScriptManager::loadScripts - 入口 categoryId =" << categoryId << ", dataCached ="
                      << boolText(m_scriptDataCache.contains(categoryId)) << ", uiCached ="
                      << boolText(m_categoryItemCache.contains(categoryId));
    leaveSearchModeIfActive();
    holdTeardownUntilPainted();
    m_loadingCategoryId = categoryId;

    if (refreshKeptDataCache(categoryId)) {
        const QList<Script> scripts = m_scriptDataCache.value(categoryId);
        m_currentCategoryId = categoryId;
        qInfo().noquote() << "ScriptManager::loadScripts - 走数据缓存路径，准备 processLoadedScripts，elapsed ="
                          << timer.elapsed() << "ms, scripts =" << scripts.size();
        processLoadedScripts(categoryId, scripts);
        m_loadingCategoryId = -1;
        return;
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

// Drops every kept category whose store version moved on since it was read
// (each load checks its own category anyway).
void ScriptManager::markDataUpdated()
{
    const QList<int> ids = m_scriptDataCache.keys();
    for (int id : ids) {
        if (!hasCurrentDataCache(id))
            dropCategoryData(id);
    }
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
    m_categoriesCache = rowBuildCategories();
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

    if (m_categoryItemCache.contains(categoryId)) {
        if (!immediate && tryShowCachedCategoryPage(categoryId, scripts))
            return;
        // Kept rows that no longer match (fewer scripts, another order, no
        // page) or a load that asks for fresh rows: the page goes whole.
        hideCurrentScriptItems();
        invalidateUiCacheForCategory(categoryId);
    }

    // Full build, onto a page of the category's own while nobody sees it.
    QElapsedTimer phase;
    phase.start();
    hideCurrentScriptItems(true);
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
    QWidget *page = getOrCreateCategoryPage(categoryId);
    QVBoxLayout *pageLayout = page ? categoryPageLayout(categoryId) : nullptr;
    if (!pageLayout) {
        endBuildState();
        return;
    }
    pageLayout->setEnabled(false);
    QList<ScriptListItem *> batch;
    batch.reserve(scripts.size());
    scriptItemCreationStats() = ScriptItemCreationStats();
    ScriptRowSupport::resetCreationStats();
    const qint64 createStart = phase.elapsed();
    // The rows that fill the view now, the others in idle slices.
    const int firstPageEnd = buildFirstPageRows(scripts, 0, page, pageLayout, &batch);
    m_scriptItems = batch;
    startPendingRows(categoryId, scripts, firstPageEnd);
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
    m_pageDisplayKeys.insert(categoryId, displaySettingsKey());
    QElapsedTimer timer;
    timer.start();
    applyBookmarkGroupingAndVisibility(categoryId, rows, scripts);
    const qint64 bookmarkMs = timer.elapsed();
    putDataCache(categoryId, scripts);
    endBuildState();
    if (QLayout *pageLayout = categoryPageLayout(categoryId))
        pageLayout->setEnabled(true);
    showCategoryPage(categoryId);
    refreshDisplayOrder();
    ensureScriptListShown();
    setListUpdatesEnabled(true);
    syncScriptListWidth();
    qInfo().noquote() << "finalizeBatch: applyBookmark =" << bookmarkMs << "ms" << ", total =" << timer.elapsed()
                      << "ms";
    emit scriptsUpdated(categoryId);
    qInfo().noquote() << "ScriptManager: finalizeBatchCreation 完成，categoryId =" << categoryId << "items ="
                      << rows.size();
}

void ScriptManager::beginListRebuild()
{
    hideParkedPages();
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

void ScriptManager::hideCurrentScriptItems(bool parkPage)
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
    const int count = int(m_scriptItems.size());
    const bool pageShown = m_shownPage;
    // The rows of a page stay on it, as they are; rows shown outside a page
    // (the AI assistant's temporary rows) go.
    hideShownPage(parkPage);
    int destroyed = 0;
    for (ScriptListItem *row : std::as_const(m_scriptItems)) {
        if (!row || m_cachedItemSet.contains(row))
            continue;
        discardRow(row);
        ++destroyed;
    }
    m_scriptItems.clear();
    takeLayoutItemsExceptRows();
    m_hoveredItem = nullptr;
    qInfo().nospace().noquote() << "ScriptManager::hideCurrentScriptItems - count=" << count << " (page="
                                << boolText(pageShown) << ", destroyed=" << destroyed << ")"
                                << ", total=" << timer.elapsed() << "ms";
}

// Empties the list's layout: pages are taken out (they stay, hidden), other
// widgets than rows (the empty state) are deleted, rows are released.
void ScriptManager::takeLayoutItemsExceptRows()
{
    if (!m_scriptListLayout)
        return;
    while (QLayoutItem *item = m_scriptListLayout->takeAt(0)) {
        QWidget *widget = item->widget();
        if (widget && isCategoryPage(widget)) {
            if (widget != m_shownPage)
                widget->hide();
        } else if (widget && !qobject_cast<ScriptListItem *>(widget)) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
}

void ScriptManager::showCategoryAfterSearch(int categoryId)
{
    if (categoryId < 1)
        return;
    m_currentCategoryId = categoryId;
    m_loadingCategoryId = categoryId;
    if (refreshKeptDataCache(categoryId))
        processLoadedScripts(categoryId, m_scriptDataCache.value(categoryId));
    else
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
    auto *title = new QLabel(empty);
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: 500; color: #6B7280; margin: 0px;"));
    auto *create = new QPushButton(empty);
    keepTranslated(empty, [title, create] {
        title->setText(tr("还没有话术，创建一个吧"));
        create->setText(tr("创建话术"));
    });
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

ScriptListItem *ScriptManager::createScriptItem(const Script &script, QWidget *parent)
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
    auto *row = new ScriptListItem(copy, parent ? parent : rowParent());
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
    if (m_pending.categoryId > 0 && m_pending.categoryId == m_shownPageCategoryId)
        numberRowsOfPartialList(m_scriptItems, m_pending.scripts);
    else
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
    placeRowsInListOrder();
}
