#include "library/ScriptManager.h"

#include "app/MainWindow.h"
#include "app/UIManager.h"
#include "core/AppSettings.h"
#include "dock/GlobalHotkeyManager.h"
#include "cloud/sync/SyncManager.h"
#include "cloud/sync/SyncService.h"
#include "library/ScriptCRUDProcessor.h"
#include "library/ScriptImageProcessor.h"
#include "library/ScriptListHelpers.h"
#include "library/ScriptListItem.h"
#include "library/ScriptListPrompts.h"
#include "library/ScriptPreloadProcessor.h"
#include "library/ScriptRowSupport.h"
#include "library/ScriptSyncProcessor.h"
#include "library/categories/CategoryManager.h"
#include "sending/ScriptController.h"
#include "storage/CategoryModel.h"
#include "storage/DatabaseManager.h"
#include "storage/ScriptModel.h"
#include "ui/panels/ScriptSearchResultList.h"

#include <QContextMenuEvent>
#include <QFutureWatcher>
#include <QMenu>
#include <QMainWindow>
#include <QMessageBox>
#include <QScrollArea>
#include <QSqlError>
#include <QSqlQuery>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QtDebug>

ScriptManager::ScriptManager(ScriptController *controller, SortManager *sortManager, QMainWindow *mainWindow,
                             QObject *parent)
    : QObject(parent)
    , m_scriptController(controller)
    , m_sortManager(sortManager)
    , m_mainWindow(mainWindow)
    , m_categoryModel(new CategoryModel(DatabaseManager::instance(), this))
    , m_showListNumbers(AppSettings::instance().showListNumbers())
{
    m_ownScriptModel = new ScriptModel(DatabaseManager::instance(), this);
    setScriptModel(m_ownScriptModel);
    createProcessors();
    setScriptController(controller);
}

ScriptManager::~ScriptManager()
{
    cancelPrebuild();
    for (const RetiredPage &retired : std::as_const(m_retiredPages)) {
        if (retired.page)
            retired.page->deleteLater();
    }
    if (m_preloadWatcher) {
        // The worker touches no member; its result is simply not waited for
        // beyond its own end.
        disconnect(m_preloadWatcher, nullptr, this, nullptr);
        m_preloadWatcher->waitForFinished();
    }
}

namespace {

// The controller's own models, when the controller offers them: the list then
// reads and follows the same models as the rest of the program.
template <typename Controller>
auto controllerScriptModel(Controller *controller, int) -> decltype(controller->scriptModel())
{
    return controller->scriptModel();
}
template <typename Controller>
ScriptModel *controllerScriptModel(Controller *, long)
{
    return nullptr;
}
template <typename Controller>
auto controllerCategoryModel(Controller *controller, int) -> decltype(controller->categoryModel())
{
    return controller->categoryModel();
}
template <typename Controller>
CategoryModel *controllerCategoryModel(Controller *, long)
{
    return nullptr;
}

} // namespace

namespace {

// The list's own context menu, on the empty part of the list: add a script or
// a bookmark. A right-click on a row is the row's.
class EmptyAreaMenuFilter : public QObject
{
public:
    EmptyAreaMenuFilter(ScriptManager *manager, QWidget *container, std::function<bool()> assistantViewActive)
        : QObject(manager)
        , m_manager(manager)
        , m_container(container)
        , m_assistantViewActive(std::move(assistantViewActive))
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *area = qobject_cast<QWidget *>(watched);
        if (!area || !m_container || event->type() != QEvent::ContextMenu
            || (area != m_container && area->parentWidget() != m_container))
            return false;
        auto *menuEvent = static_cast<QContextMenuEvent *>(event);
        if (area->childAt(menuEvent->pos()) || m_assistantViewActive())
            return false;
        QMenu menu(m_container);
        menu.addAction(QIcon(QStringLiteral(":/icons/add.svg")), ScriptManager::tr("添加话术"), m_manager,
                       &ScriptManager::addScript);
        menu.addAction(QIcon(QStringLiteral(":/icons/bookmark.svg")), ScriptManager::tr("添加书签"), m_manager,
                       [manager = m_manager]() { QMetaObject::invokeMethod(manager, "addBookmark"); });
        menu.exec(menuEvent->globalPos());
        return true;
    }

private:
    ScriptManager *m_manager;
    QPointer<QWidget> m_container;
    std::function<bool()> m_assistantViewActive;
};

} // namespace

void ScriptManager::setScriptController(ScriptController *controller)
{
    m_scriptController = controller;
    m_syncProcessor->setController(controller);
    m_crudProcessor->setController(controller);
    m_imageProcessor->setController(controller);
    m_preloadProcessor->setController(controller);
    if (!controller)
        return;
    if (ScriptModel *model = controllerScriptModel(controller, 0))
        setScriptModel(model);
    if (CategoryModel *categories = controllerCategoryModel(controller, 0))
        m_categoryModel = categories;
}

void ScriptManager::setScriptModel(ScriptModel *model)
{
    if (!model || model == m_scriptModel)
        return;
    if (m_scriptModel)
        disconnect(m_scriptModel, nullptr, this, nullptr);
    m_scriptModel = model;
    connect(model, &ScriptModel::scriptDeleted, this, &ScriptManager::onScriptDeleted);
    connect(model, &ScriptModel::scriptDeleteFailed, this, &ScriptManager::onScriptDeleteFailed);
}

void ScriptManager::setScriptWidgets(QScrollArea *scrollArea, QWidget *container, QVBoxLayout *layout)
{
    m_scrollArea = scrollArea;
    m_scriptListWidget = container;
    m_scriptListLayout = layout;
    if (container && layout) {
        layout->setAlignment(Qt::AlignTop);
        m_emptyAreaMenuFilter = new EmptyAreaMenuFilter(this, container, [this]() {
            MainWindow *window = mainWindow();
            UIManager *ui = window ? window->uiManager() : nullptr;
            return ui && ui->isAIAssistantViewActive();
        });
        container->installEventFilter(m_emptyAreaMenuFilter);
    }
    // The rows of a long category beyond those built come as the view nears them.
    if (scrollArea) {
        QScrollBar *bar = scrollArea->verticalScrollBar();
        connect(bar, &QScrollBar::valueChanged, this, &ScriptManager::resumePendingRowsNearView);
        connect(bar, &QScrollBar::rangeChanged, this, &ScriptManager::resumePendingRowsNearView);
    }
}

// ---------------------------------------------------------------- processors

void ScriptManager::createProcessors()
{
    m_syncProcessor = new ScriptSyncProcessor(m_scriptController, m_sortManager, this);
    m_crudProcessor = new ScriptCRUDProcessor(m_scriptController, m_mainWindow.data(), this);
    m_imageProcessor = new ScriptImageProcessor(m_scriptController, this);
    m_preloadProcessor = new ScriptPreloadProcessor(m_scriptController, this, this);
    if (MainWindow *window = mainWindow()) {
        if (SyncManager *sync = window->syncManager())
            m_imageProcessor->setSyncService(sync->syncService());
    }

    ScriptSyncProcessor *sync = m_syncProcessor;
    connect(sync, &ScriptSyncProcessor::syncStateChanged, this, [this](bool syncing) { m_isSyncing = syncing; });
    connect(sync, &ScriptSyncProcessor::syncStateChanged, m_preloadProcessor,
            &ScriptPreloadProcessor::onSyncStateChanged);
    connect(sync, &ScriptSyncProcessor::dataUpdated, this, &ScriptManager::markDataUpdated);
    connect(sync, &ScriptSyncProcessor::addNewScriptToUIRequested, this,
            [this](int categoryId, int scriptId) { addScriptToUIById(categoryId, scriptId, true); });
    connect(sync, &ScriptSyncProcessor::addNewScriptToUIByCloudIdRequested, this,
            [this](int categoryId, int cloudId) { addScriptToUIByCloudId(categoryId, cloudId, true); });
    connect(sync, &ScriptSyncProcessor::addNewScriptToUIRequestedCompat, this, &ScriptManager::addLatestScriptToUI);
    connect(sync, &ScriptSyncProcessor::updateScriptSortOrderInUIRequested, this,
            &ScriptManager::updateScriptSortOrderInUI);
    connect(sync, &ScriptSyncProcessor::updateScriptInUIRequested, this, &ScriptManager::updateScriptInUI);
    connect(sync, &ScriptSyncProcessor::delayedReloadRequested, this, [this](int categoryId) {
        QTimer::singleShot(50, this, [this, categoryId]() { loadScripts(categoryId); });
    });
    connect(sync, &ScriptSyncProcessor::cacheCleared, this, [this]() {
        const QList<int> pages = m_categoryItemCache.keys();
        for (int id : pages)
            invalidateUiCacheForCategory(id);
        ++m_dataCacheGeneration;
        if (m_scriptController)
            m_scriptController->clearScriptCache();
    });

    ScriptCRUDProcessor *crud = m_crudProcessor;
    crud->setLoadedCategoriesProvider([this]() { return listedCategories(); });
    crud->setSyncServiceProvider([this]() -> SyncService * {
        MainWindow *window = mainWindow();
        SyncManager *manager = window ? window->syncManager() : nullptr;
        return manager ? manager->syncService() : nullptr;
    });
    connect(crud, &ScriptCRUDProcessor::scriptSaveRequested, this, &ScriptManager::handleScriptSaveWithChanges);
    connect(crud, &ScriptCRUDProcessor::removeScriptItemRequested, this, &ScriptManager::removeScriptItem);
    connect(crud, &ScriptCRUDProcessor::removeScriptFromDataCacheRequested, this,
            &ScriptManager::removeScriptFromDataCache);
    connect(crud, &ScriptCRUDProcessor::clearCacheForCategoryRequested, this, &ScriptManager::clearCacheForCategory);
    connect(crud, &ScriptCRUDProcessor::loadScriptsRequested, this, &ScriptManager::loadScripts);
    connect(crud, &ScriptCRUDProcessor::updateScriptInUIRequested, this, &ScriptManager::updateScriptInUI);
    connect(crud, &ScriptCRUDProcessor::showErrorMessage, this, [this](const QString &title, const QString &message) {
        showTip(message.isEmpty() ? title : message);
    });
    connect(crud, &ScriptCRUDProcessor::showConfirmDialog, this,
            [this](const QString &title, const QString &message, const std::function<void(bool)> &callback) {
                const bool yes = ScriptListPrompts::question(m_mainWindow, title, message) == QMessageBox::Yes;
                if (callback)
                    callback(yes);
            });

    connect(m_preloadProcessor, &ScriptPreloadProcessor::preloadFailed, this, [](const QString &message) {
        qWarning().noquote() << "ScriptManager: 预加载失败:" << message;
    });
}

QObject *ScriptManager::getPreloadProcessor() const
{
    return m_preloadProcessor;
}

bool ScriptManager::isSyncing() const
{
    return m_syncProcessor ? m_syncProcessor->isSyncing() : m_isSyncing;
}

// ---------------------------------------------------------------- store access

QList<Script> ScriptManager::scriptsOfCategory(int categoryId) const
{
    DatabaseManager *db = DatabaseManager::instance();
    if (!m_scriptModel || !db || !db->isInitialized())
        return {};
    return m_scriptModel->getListScriptsByCategory(categoryId);
}

Script ScriptManager::scriptById(int scriptId) const
{
    DatabaseManager *db = DatabaseManager::instance();
    if (!m_scriptModel || !db || !db->isInitialized() || scriptId < 1)
        return Script();
    return m_scriptModel->getScriptById(scriptId);
}

QList<Category> ScriptManager::allCategories() const
{
    DatabaseManager *db = DatabaseManager::instance();
    if (!db || !db->isInitialized())
        return {};
    return m_categoryModel->getAllCategories();
}

MainWindow *ScriptManager::mainWindow() const
{
    return qobject_cast<MainWindow *>(m_mainWindow.data());
}

QList<Category> ScriptManager::categoryManagerCategories() const
{
    MainWindow *window = mainWindow();
    CategoryManager *categories = window ? window->categoryManager() : nullptr;
    return categories ? categories->allCategories() : QList<Category>();
}

QList<Category> ScriptManager::listedCategories() const
{
    const QList<Category> listed = categoryManagerCategories();
    return listed.isEmpty() ? allCategories() : listed;
}

QList<Category> ScriptManager::rowBuildCategories() const
{
    QList<Category> categories = categoryManagerCategories();
    if (!categories.isEmpty())
        return categories;
    DatabaseManager *db = DatabaseManager::instance();
    if (!db || !db->isInitialized())
        return categories;
    QSqlQuery query(db->database());
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT id, name FROM categories ORDER BY sort_order ASC, id ASC"))) {
        qWarning().noquote() << "ScriptManager::rowBuildCategories - 查询分类失败:" << query.lastError().text();
        return categories;
    }
    while (query.next()) {
        Category category;
        category.id = query.value(0).toInt();
        category.name = query.value(1).toString();
        categories.append(category);
    }
    return categories;
}

QList<Category> ScriptManager::shownCategories() const
{
    if (MainWindow *window = mainWindow()) {
        if (CategoryManager *categories = window->categoryManager()) {
            const QList<Category> shown = categories->displayedCategories();
            if (!shown.isEmpty())
                return shown;
        }
    }
    return allCategories();
}

int ScriptManager::temporaryAiCategoryId() const
{
    for (const Category &category : allCategories()) {
        if (isAiTempCategoryName(category.name))
            return category.id;
    }
    return -1;
}

void ScriptManager::showTip(const QString &text)
{
    ScriptListPrompts::floatingTip(m_mainWindow, text, 2500);
}

// ---------------------------------------------------------------- commands

// The team-script test of the commands: only a script that exists is
// tested; true when the command was refused.
bool ScriptManager::refuseTeamScript(int scriptId)
{
    const Script script = scriptById(scriptId);
    if (script.id > 0 && isTeamScriptForMember(script)) {
        showTeamScriptPermissionDenied(m_mainWindow);
        return true;
    }
    return false;
}

void ScriptManager::addScript()
{
    if (refuseInTeamOnlyMode(m_mainWindow, tr("您当前处于团队同步模式，无法添加话术。")))
        return;
    m_crudProcessor->setCurrentCategoryId(m_currentCategoryId);
    m_crudProcessor->addScript();
}

void ScriptManager::addScriptToCategory(int categoryId)
{
    if (refuseInTeamOnlyMode(m_mainWindow, tr("您当前处于团队同步模式，无法添加话术。")))
        return;
    m_crudProcessor->setCurrentCategoryId(m_currentCategoryId);
    m_crudProcessor->addScriptToCategory(categoryId);
}

void ScriptManager::editScript(int scriptId)
{
    if (refuseInTeamOnlyMode(m_mainWindow, tr("您当前处于团队同步模式，无法编辑话术。")) || refuseTeamScript(scriptId))
        return;
    m_crudProcessor->setCurrentCategoryId(m_currentCategoryId);
    m_crudProcessor->editScriptById(scriptId);
}

void ScriptManager::deleteScript(int scriptId)
{
    if (refuseInTeamOnlyMode(m_mainWindow, tr("您当前处于团队同步模式，无法删除话术。")) || refuseTeamScript(scriptId))
        return;
    m_crudProcessor->deleteScript(scriptId);
}

void ScriptManager::setScriptColor(int scriptId, const QString &currentColor)
{
    if (refuseInTeamOnlyMode(m_mainWindow, tr("您当前处于团队同步模式，无法设置话术颜色。")) || refuseTeamScript(scriptId))
        return;
    m_crudProcessor->setScriptColor(scriptId, currentColor);
}

void ScriptManager::setScriptTextColor(int scriptId, const QString &currentTextColor)
{
    if (refuseInTeamOnlyMode(m_mainWindow, tr("您当前处于团队同步模式，无法设置话术文字颜色。"))
        || refuseTeamScript(scriptId))
        return;
    m_crudProcessor->setScriptTextColor(scriptId, currentTextColor);
}

void ScriptManager::copyScriptText(int scriptId)
{
    m_crudProcessor->copyScriptText(scriptId);
}

void ScriptManager::copyScriptContent(int scriptId)
{
    m_crudProcessor->copyScriptContent(scriptId);
}

void ScriptManager::copyScriptImage(int scriptId)
{
    m_imageProcessor->copyScriptImage(scriptId);
}

void ScriptManager::copyScriptTextAndImage(int scriptId)
{
    m_imageProcessor->copyScriptTextAndImage(scriptId);
}

void ScriptManager::handleScriptSaveWithChanges(ScriptDialog *dialog, const Script &script, int categoryId,
                                                const ScriptDialog::EditChanges &changes)
{
    m_syncProcessor->handleScriptSaveWithChanges(dialog, script, categoryId, changes);
}

void ScriptManager::handleScriptSaveWithChangesForInsert(ScriptDialog *dialog, const Script &script, int categoryId,
                                                         const ScriptDialog::EditChanges &changes)
{
    m_syncProcessor->handleScriptSaveWithChangesForInsert(dialog, script, categoryId, changes);
}

void ScriptManager::handleScriptSaveWithChangesForInsert(const Script &script, int categoryId)
{
    m_syncProcessor->handleScriptSaveWithChangesForInsert(nullptr, script, categoryId, ScriptDialog::EditChanges());
}

void ScriptManager::handleScriptSaveCloudFirst(ScriptDialog *dialog, const Script &script, int categoryId,
                                               bool insertMode, const QJsonArray &affectedFallback,
                                               const ScriptDialog::EditChanges &changes)
{
    m_syncProcessor->handleScriptSaveCloudFirst(dialog, script, categoryId, insertMode, affectedFallback, changes);
}

void ScriptManager::onScriptDeleteFailed(const QString &error)
{
    m_crudProcessor->onScriptDeleteFailed(error);
}

void ScriptManager::onScriptItemClicked(ScriptListItem *clickedItem)
{
    for (ScriptListItem *item : std::as_const(m_scriptItems)) {
        if (item && item != clickedItem)
            item->setSelected(false);
    }
    if (clickedItem)
        clickedItem->setSelected(true);
}

void ScriptManager::updateScriptItemHotkey(int scriptId, const QString &hotkey)
{
    completePendingRows();
    Q_UNUSED(hotkey)
    for (ScriptListItem *row : std::as_const(m_scriptItems)) {
        if (row && row->scriptId() == scriptId) {
            const Script script = scriptById(scriptId);
            if (script.id > 0)
                row->updateScript(script);
            return;
        }
    }
}

void ScriptManager::updateScriptSortOrderInUI(int cloudId, int newSortOrder)
{
    completePendingRows();
    ScriptListItem *found = nullptr;
    for (ScriptListItem *row : std::as_const(m_scriptItems)) {
        if (row && row->script().cloudId == cloudId) {
            found = row;
            break;
        }
    }
    if (!found) {
        qWarning().noquote() << "ScriptManager::updateScriptSortOrderInUI - 未找到对应的话术项，cloud_id:" << cloudId;
        return;
    }
    found->setSortOrder(newSortOrder);
    if (m_scriptListLayout && m_scriptItems.size() > 1)
        resortScriptItemsBySortOrder();
    renumberScriptItems(m_scriptItems);
    scheduleDeferredWidthRefresh();
}

// ---------------------------------------------------------------- sending

// What a row shows may be older than the store: a stored script is read
// from the store at send time, and one the store no longer holds is not
// sent. Only a temporary script (shown, never stored) goes as its row holds it.
void ScriptManager::sendScriptById(int scriptId, bool direct)
{
    ScriptListItem *shownRow = nullptr;
    for (ScriptListItem *row : std::as_const(m_scriptItems)) {
        if (row && row->scriptId() == scriptId) {
            shownRow = row;
            break;
        }
    }
    Script script;
    if (shownRow && (shownRow->script().isTemporary || scriptId < 1)) {
        script = shownRow->script();
    } else {
        script = scriptById(scriptId);
        if (script.id == 0) {
            qWarning().noquote() << "ScriptManager::sendScriptById - 话术已不在库中，不发送，ID:" << scriptId;
            if (shownRow && m_currentCategoryId > 0 && !m_showingSearchResults)
                loadScripts(m_currentCategoryId);
            return;
        }
    }
    if (script.itemType == 1)
        return;
    if (!m_scriptController || !m_scriptController->sendScriptDirect(script, direct))
        qWarning().noquote() << "ScriptManager::sendScriptById - 发送话术失败或被防重拦截";
}

void ScriptManager::onScriptDoubleClicked(int scriptId)
{
    sendScriptById(scriptId, false);
}

void ScriptManager::sendScriptContent(int scriptId)
{
    sendScriptById(scriptId, false);
}

void ScriptManager::sendScriptContentDirect(int scriptId)
{
    sendScriptById(scriptId, true);
}

// ---------------------------------------------------------------- per-script hotkeys

namespace {

// The stored hotkey of a script, empty when it has none.
QString storedHotkey(ScriptModel *model, int scriptId)
{
    DatabaseManager *db = DatabaseManager::instance();
    if (!model || !db || !db->isInitialized())
        return QString();
    return model->getScriptById(scriptId).hotkey;
}

// Whether a hotkey must be tried against the system before it is saved:
// chords, texts that do not parse, lone Ctrl/Shift keys and hotkeys already
// in use by this program are not probed.
bool needsSystemProbe(GlobalHotkeyManager *hotkeys, const QString &hotkey, uint *modifiers, uint *key)
{
    uint lead = 0;
    uint trail = 0;
    if (GlobalHotkeyManager::parseChordHotkey(hotkey, &lead, &trail))
        return false;
    if (!GlobalHotkeyManager::parseHotkey(hotkey, modifiers, key))
        return false;
    if (*modifiers == 0 && *key >= 0xA0 && *key <= 0xA3)
        return false;
    return !hotkeys->isHotkeyInUse(hotkey);
}

} // namespace

void ScriptManager::storeHotkey(int scriptId, const QString &hotkey, bool *ok)
{
    if (m_scriptModel && m_scriptModel == m_ownScriptModel && !m_scriptModel->hasSyncService()) {
        if (MainWindow *window = mainWindow()) {
            if (SyncManager *sync = window->syncManager())
                m_scriptModel->setSyncService(sync->syncService());
        }
    }
    *ok = m_scriptModel && m_scriptModel->updateScriptHotkey(scriptId, hotkey);
}

void ScriptManager::showStoredHotkey(int scriptId, const QString &hotkey)
{
    updateScriptItemHotkey(scriptId, hotkey);
    updateScriptInUI(scriptId);
    emit hotkeyChanged(scriptId, hotkey);
}

void ScriptManager::setScriptHotkey(int scriptId, const QString &currentHotkey)
{
    Q_UNUSED(currentHotkey)
    const QString oldHotkey = storedHotkey(m_scriptModel, scriptId);
    QString newHotkey;
    if (!ScriptListPrompts::askHotkey(m_mainWindow, oldHotkey, &newHotkey))
        return;
    qInfo().noquote() << "【话术热键设置】保存新配置" << "scriptId =" << scriptId << ", old =" << oldHotkey
                      << ", new =" << newHotkey;

    GlobalHotkeyManager *hotkeys = GlobalHotkeyManager::instance();
    const bool checked = !newHotkey.isEmpty() && hotkeys && hotkeys->isGlobalHotkeysEnabled();
    const QString notActiveTitle = tr("快捷键未生效");
    const QString notActiveText = tr("该快捷键已被系统或其他程序占用，未启用。请更换快捷键。");
    if (checked) {
        uint modifiers = 0;
        uint key = 0;
        QString error;
        if (needsSystemProbe(hotkeys, newHotkey, &modifiers, &key)
            && !GlobalHotkeyManager::canRegisterSystemHotkey(modifiers, key, &error)) {
            qWarning().noquote() << "【话术热键设置】保存前探测失败，跳过云端写入" << "scriptId =" << scriptId
                                 << ", hotkey =" << newHotkey;
            ScriptListPrompts::warning(m_mainWindow, notActiveTitle, notActiveText);
            return;
        }
    }

    bool saved = false;
    storeHotkey(scriptId, newHotkey, &saved);
    if (!saved) {
        qWarning().noquote() << "【话术热键设置】保存失败" << "scriptId =" << scriptId << ", requestedHotkey ="
                             << newHotkey;
        ScriptListPrompts::critical(m_mainWindow, tr("设置失败"), tr("无法保存快捷键设置"));
        return;
    }
    qInfo().noquote() << "【话术热键设置】保存成功" << "scriptId =" << scriptId << ", hotkey =" << newHotkey;
    showStoredHotkey(scriptId, newHotkey);

    // The owner re-registers every hotkey while hotkeyChanged is delivered;
    // a hotkey the system did not take is rolled back.
    hotkeys = GlobalHotkeyManager::instance();
    if (!checked || !hotkeys || !hotkeys->isGlobalHotkeysEnabled())
        return;
    if (hotkeys->scriptHotkeyBindings().value(scriptId) == newHotkey)
        return;
    qWarning().noquote() << "【话术热键设置】运行时未生效，回滚" << "scriptId =" << scriptId << ", hotkey =" << newHotkey;
    ScriptListPrompts::warning(m_mainWindow, notActiveTitle, notActiveText);
    bool restored = false;
    storeHotkey(scriptId, oldHotkey, &restored);
    if (restored) {
        showStoredHotkey(scriptId, oldHotkey);
        return;
    }
    ScriptListPrompts::critical(m_mainWindow, tr("恢复失败"),
                                tr("快捷键未能启用，且无法恢复为原快捷键，请稍后重试或手动清除。"));
    showStoredHotkey(scriptId, storedHotkey(m_scriptModel, scriptId));
}

void ScriptManager::removeScriptHotkey(int scriptId)
{
    const QString oldHotkey = storedHotkey(m_scriptModel, scriptId);
    const QString question = oldHotkey.isEmpty() ? tr("确定要删除这个话术的快捷键吗？")
                                                 : tr("确定要删除快捷键「%1」吗？").arg(oldHotkey);
    if (ScriptListPrompts::question(m_mainWindow, tr("删除快捷键"), question) != QMessageBox::Yes)
        return;
    qInfo().noquote() << "【话术热键设置】删除配置" << "scriptId =" << scriptId << ", old =" << oldHotkey;
    bool removed = false;
    storeHotkey(scriptId, QString(), &removed);
    if (!removed) {
        qWarning().noquote() << "【话术热键设置】删除失败" << "scriptId =" << scriptId << ", old =" << oldHotkey;
        ScriptListPrompts::critical(m_mainWindow, tr("删除失败"), tr("无法删除快捷键设置"));
        return;
    }
    qInfo().noquote() << "【话术热键设置】删除成功" << "scriptId =" << scriptId;
    showStoredHotkey(scriptId, QString());
}

// ---------------------------------------------------------------- display

void ScriptManager::clearScriptItems()
{
    cancelPrebuild();
    leaveCachedPageIfShown();
    m_bookmarkSectionWidgets.clear();
    const QList<ScriptListItem *> shown = m_scriptItems;
    m_scriptItems.clear();
    if (!m_scriptListLayout)
        qWarning().noquote() << "ScriptManager::clearScriptItems - m_scriptListLayout 为空，跳过清除";
    for (ScriptListItem *row : shown)
        discardRow(row);
    QList<int> pages = m_categoryItemCache.keys();
    for (int id : m_categoryPages.keys()) {
        if (!pages.contains(id))
            pages.append(id);
    }
    for (int id : std::as_const(pages))
        evictUiCacheForCategory(id);
    m_categoryItemCache.clear();
    m_categoryPages.clear();
    m_pageDisplayKeys.clear();
    m_cachedItemSet.clear();
    m_pageCacheLru.clear();
    takeLayoutItemsExceptRows();
    m_hoveredItem = nullptr;
}

void ScriptManager::displayTempScripts(const QList<Script> &scripts)
{
    m_categoriesCache = rowBuildCategories();
    m_aiTempCategoryId = m_scriptController ? m_scriptController->getTemporaryAiCategoryId() : -1;
    clearScriptItems();
    if (m_scriptListLayout) {
        for (const Script &script : scripts) {
            ScriptListItem *row = createScriptItem(script);
            if (!row)
                continue;
            int at = -1;
            for (int i = m_scriptListLayout->count() - 1; i >= 0; --i) {
                if (m_scriptListLayout->itemAt(i)->spacerItem()) {
                    at = i;
                    break;
                }
            }
            if (at < 0)
                at = qMax(0, m_scriptListLayout->count() - 1);
            m_scriptListLayout->insertWidget(at, row);
            row->show();
        }
    }
    refreshDisplayOrder();
    m_categoriesCache.clear();
    m_aiTempCategoryId = -1;
}

void ScriptManager::applyNumberVisibility(bool showNumbers)
{
    completePendingRows();
    m_showListNumbers = showNumbers;
    refreshDisplayOrder();
    for (ScriptListItem *item : std::as_const(m_scriptItems)) {
        if (item)
            item->setOrderNumberVisible(showNumbers);
    }
}

void ScriptManager::applyScriptDisplaySettings()
{
    m_hoverPreviewEnabled = AppSettings::instance().scriptHoverPreviewEnabled();
    QSet<ScriptListItem *> rows(m_scriptItems.cbegin(), m_scriptItems.cend());
    for (const auto &page : std::as_const(m_categoryItemCache)) {
        for (const QPointer<ScriptListItem> &row : page) {
            if (row)
                rows.insert(row.data());
        }
    }
    for (ScriptListItem *item : std::as_const(rows)) {
        if (!item)
            continue;
        ScriptRowSupport::setHoverPreviewEnabled(item, m_hoverPreviewEnabled);
        ScriptRowSupport::refreshContentLabel(item);
        item->refreshContentWidth();
        item->updateGeometry();
    }
    if (m_searchResultList)
        m_searchResultList->setHoverPreviewEnabled(m_hoverPreviewEnabled);
    if (m_scriptListLayout) {
        m_scriptListLayout->invalidate();
        m_scriptListLayout->activate();
    }
    if (m_scriptListWidget) {
        m_scriptListWidget->updateGeometry();
        m_scriptListWidget->update();
    }
}

void ScriptManager::navigateToScript(int scriptId)
{
    completePendingRows();
    ScriptListItem *target = nullptr;
    for (ScriptListItem *item : std::as_const(m_scriptItems)) {
        if (item && item->scriptId() == scriptId) {
            target = item;
            break;
        }
    }
    if (!target) {
        qWarning().noquote() << "Script item not found for ID:" << scriptId;
        return;
    }
    if (m_scrollArea)
        m_scrollArea->ensureWidgetVisible(target, 50, 50);
    for (ScriptListItem *item : std::as_const(m_scriptItems)) {
        if (item)
            item->setSelected(item == target);
    }
    // The highlight ends after two seconds, if the row is still there.
    QPointer<ScriptListItem> guard(target);
    QTimer::singleShot(2000, this, [guard]() {
        if (guard)
            guard->setSelected(false);
    });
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
    if (!item || m_hoveredItem != item)
        return;
    m_hoveredItem = nullptr;
    item->setHovered(false);
}

void ScriptManager::onBookmarkExpandToggled(int bookmarkId)
{
    completePendingRows();
    m_collapsedBookmarkIds = m_currentCategoryId > 0 ? AppSettings::instance().collapsedBookmarks(m_currentCategoryId)
                                                     : QSet<int>();
    if (!m_collapsedBookmarkIds.remove(bookmarkId))
        m_collapsedBookmarkIds.insert(bookmarkId);
    saveCollapsedBookmarks(m_currentCategoryId, {});
    if (m_currentCategoryId > 0 && m_scriptDataCache.contains(m_currentCategoryId))
        applyBookmarkGroupingAndVisibility(m_currentCategoryId, m_scriptItems, m_scriptDataCache.value(m_currentCategoryId));
    const bool expanded = !m_collapsedBookmarkIds.contains(bookmarkId);
    for (QWidget *row : m_bookmarkSectionWidgets.value(bookmarkId))
        ScriptRowSupport::setRowShown(row, expanded);
    for (ScriptListItem *item : std::as_const(m_scriptItems)) {
        if (item && item->isBookmark() && item->scriptId() == bookmarkId)
            ScriptRowSupport::setBookmarkExpanded(item, expanded);
    }
    scheduleDeferredWidthRefresh();
}
