#include "library/ScriptManager.h"

#include "core/AppSettings.h"
#include "library/ScriptListItem.h"
#include "storage/DatabaseManager.h"
#include "storage/ScriptModel.h"

#include <QMainWindow>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtDebug>

ScriptManager::ScriptManager(ScriptController *controller, SortManager *sortManager, QMainWindow *mainWindow,
                             QObject *parent)
    : QObject(parent)
    , m_scriptController(controller)
    , m_sortManager(sortManager)
    , m_mainWindow(mainWindow)
    // The store is read through a script model of the manager's own.
    , m_scriptModel(new ScriptModel(DatabaseManager::instance(), this))
    , m_showListNumbers(AppSettings::instance().showListNumbers())
{
}

ScriptManager::~ScriptManager() = default;

void ScriptManager::setScriptWidgets(QScrollArea *scrollArea, QWidget *container, QVBoxLayout *layout)
{
    m_scrollArea = scrollArea;
    m_scriptListWidget = container;
    m_scriptListLayout = layout;
    if (container && layout)
        layout->setAlignment(Qt::AlignTop);
}

// ---------------------------------------------------------------- loading

void ScriptManager::loadScripts(int categoryId)
{
    if (categoryId < 1) {
        clearScriptItems();
        m_currentCategoryId = categoryId;
        emit scriptsUpdated(categoryId);
        return;
    }
    DatabaseManager *db = DatabaseManager::instance();
    const QList<Script> scripts = db && db->isInitialized() ? m_scriptModel->getScriptsByCategory(categoryId)
                                                            : QList<Script>();
    showScripts(categoryId, scripts);
}

void ScriptManager::loadScriptsImmediately(int categoryId)
{
    loadScripts(categoryId);
}

void ScriptManager::refreshCurrentCategory()
{
    if (m_currentCategoryId > 0)
        loadScripts(m_currentCategoryId);
}

void ScriptManager::refreshCurrentCategoryWithCacheClear()
{
    refreshCurrentCategory();
}

void ScriptManager::refreshCurrentScripts()
{
    refreshCurrentCategory();
}

void ScriptManager::invalidateAndReload()
{
    refreshCurrentCategory();
}

void ScriptManager::freezeScrollAreaForReload()
{
    // Rows are rebuilt from the store on every load; nothing is held that a
    // reload would have to freeze.
}

void ScriptManager::setSyncingState(bool syncing)
{
    m_isSyncing = syncing;
}

void ScriptManager::clearAllCache()
{
    // No category pages are cached: every load reads the store.
}

void ScriptManager::clearCacheForCategory(int categoryId)
{
    Q_UNUSED(categoryId)
}

void ScriptManager::preloadAllScripts(bool scheduleUiPrebuild)
{
    Q_UNUSED(scheduleUiPrebuild)
}

void ScriptManager::preloadPriorityScripts(const QList<int> &categoryIds)
{
    Q_UNUSED(categoryIds)
}

void ScriptManager::showScripts(int categoryId, const QList<Script> &scripts)
{
    const int keepScroll = categoryId == m_currentCategoryId && m_scrollArea
                               ? m_scrollArea->verticalScrollBar()->value()
                               : 0;
    clearScriptItems();
    m_currentCategoryId = categoryId;
    if (m_scriptListWidget && m_scriptListLayout) {
        m_scriptListWidget->setUpdatesEnabled(false);
        int order = 0;
        for (const Script &script : scripts) {
            auto *item = new ScriptListItem(script, m_scriptListWidget);
            if (script.itemType != 1)
                item->setDisplayOrder(++order);
            item->setOrderNumberVisible(m_showListNumbers);
            connectScriptItemSignals(item);
            m_scriptListLayout->addWidget(item);
            m_scriptItems.append(item);
        }
        m_scriptListWidget->setUpdatesEnabled(true);
        if (m_scrollArea && keepScroll > 0)
            m_scrollArea->verticalScrollBar()->setValue(keepScroll);
    }
    emit scriptsUpdated(categoryId);
}

void ScriptManager::connectScriptItemSignals(ScriptListItem *item)
{
    connect(item, &ScriptListItem::doubleClicked, this, &ScriptManager::onScriptDoubleClicked);
    connect(item, &ScriptListItem::clicked, this, &ScriptManager::onScriptItemClicked);
    connect(item, &ScriptListItem::hovered, this, &ScriptManager::onScriptItemHovered);
    connect(item, &ScriptListItem::hoverLeft, this, &ScriptManager::onScriptItemHoverLeft);
}

// ---------------------------------------------------------------- display

void ScriptManager::clearScriptItems()
{
    const bool hadRows = !m_scriptItems.isEmpty();
    m_hoveredItem = nullptr;
    for (ScriptListItem *item : std::as_const(m_scriptItems)) {
        if (m_scriptListLayout)
            m_scriptListLayout->removeWidget(item);
        item->hide();
        item->deleteLater();
    }
    m_scriptItems.clear();
    if (hadRows)
        emit previewCloseRequested();
}

void ScriptManager::applyNumberVisibility(bool showNumbers)
{
    m_showListNumbers = showNumbers;
    for (ScriptListItem *item : std::as_const(m_scriptItems))
        item->setOrderNumberVisible(showNumbers);
}

void ScriptManager::applyScriptDisplaySettings()
{
    for (ScriptListItem *item : std::as_const(m_scriptItems))
        item->refreshContentWidth();
}

void ScriptManager::navigateToScript(int scriptId)
{
    for (ScriptListItem *item : std::as_const(m_scriptItems)) {
        if (item->scriptId() == scriptId) {
            if (m_scrollArea)
                m_scrollArea->ensureWidgetVisible(item);
            onScriptItemClicked(item);
            return;
        }
    }
}

void ScriptManager::onScriptItemClicked(ScriptListItem *clickedItem)
{
    for (ScriptListItem *item : std::as_const(m_scriptItems))
        item->setSelected(item == clickedItem);
}

void ScriptManager::onScriptItemHovered(ScriptListItem *item)
{
    if (m_hoveredItem && m_hoveredItem != item && m_scriptItems.contains(m_hoveredItem))
        m_hoveredItem->setHovered(false);
    m_hoveredItem = item;
    if (item)
        item->setHovered(true);
}

void ScriptManager::onScriptItemHoverLeft(ScriptListItem *item)
{
    if (item)
        item->setHovered(false);
    if (m_hoveredItem == item)
        m_hoveredItem = nullptr;
}

// ---------------------------------------------------------------- not built yet

void ScriptManager::searchScripts(const QString &searchText)
{
    // Keyword search and its result view come with the search panel.
    Q_UNUSED(searchText)
}

void ScriptManager::semanticSearchScripts(const QString &searchText)
{
    // The AI semantic search comes with the search panel.
    Q_UNUSED(searchText)
}

void ScriptManager::handleSearchInput(const QString &searchText)
{
    Q_UNUSED(searchText)
}

void ScriptManager::clearSearch()
{
}

void ScriptManager::dismissSearchHistoryPanel()
{
}

void ScriptManager::toggleEmptySearchHistoryOnRepeatClick()
{
}

void ScriptManager::reopenSearchForCurrentText()
{
}

void ScriptManager::addScript()
{
    // The script editor opens here once it exists.
}

void ScriptManager::onScriptDoubleClicked(int scriptId)
{
    // The send engine takes the script here once it exists.
    Q_UNUSED(scriptId)
}
