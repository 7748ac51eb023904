#include "library/ScriptManager.h"

#include "app/MainWindow.h"
#include "app/UIManager.h"
#include "core/AppSettings.h"
#include "dock/GlobalHotkeyManager.h"
#include "library/ScriptListHelpers.h"
#include "library/ScriptListItem.h"
#include "library/ScriptListPrompts.h"
#include "library/ScriptRowSupport.h"
#include "library/categories/CategoryManager.h"
#include "sending/ScriptController.h"
#include "storage/CategoryModel.h"
#include "storage/DatabaseManager.h"
#include "storage/ScriptModel.h"

#include <QFutureWatcher>
#include <QMainWindow>
#include <QMessageBox>
#include <QScrollArea>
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
    setScriptController(controller);
}

ScriptManager::~ScriptManager()
{
    cancelPrebuild();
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

void ScriptManager::setScriptController(ScriptController *controller)
{
    m_scriptController = controller;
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
    m_categoryPagesStack = nullptr;
    if (container && layout) {
        layout->setAlignment(Qt::AlignTop);
        auto *stack = new QStackedWidget(container);
        stack->setObjectName(QStringLiteral("scriptCategoryPagesStack"));
        stack->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::MinimumExpanding);
        stack->setAttribute(Qt::WA_StyledBackground, true);
        QPalette palette = stack->palette();
        palette.setBrush(QPalette::All, QPalette::Window, QBrush(Qt::white));
        stack->setPalette(palette);
        stack->setAutoFillBackground(true);
        stack->hide();
        layout->addWidget(stack, 0);
        m_categoryPagesStack = stack;
    }
}

// ---------------------------------------------------------------- store access

QList<Script> ScriptManager::scriptsOfCategory(int categoryId) const
{
    DatabaseManager *db = DatabaseManager::instance();
    if (!m_scriptModel || !db || !db->isInitialized())
        return {};
    return m_scriptModel->getScriptsByCategory(categoryId);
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

QList<Category> ScriptManager::listedCategories() const
{
    if (MainWindow *window = mainWindow()) {
        if (CategoryManager *categories = window->categoryManager()) {
            const QList<Category> all = categories->allCategories();
            if (!all.isEmpty())
                return all;
        }
    }
    return allCategories();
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

namespace {

// The script editor and the processors that carry the editing, colouring
// and copying commands are not part of this list yet: each command reports
// that as a missing processor.
void reportMissingProcessor(QWidget *parent, const char *method, bool withBox)
{
    qCritical().noquote() << QStringLiteral("ScriptManager::%1 - CRUD处理器未初始化").arg(QLatin1String(method));
    if (withBox)
        ScriptListPrompts::warning(parent, ScriptManager::tr("错误"), ScriptManager::tr("系统错误：CRUD处理器未初始化"));
}

} // namespace

void ScriptManager::addScript()
{
    if (refuseInTeamOnlyMode(m_mainWindow, tr("您当前处于团队同步模式，无法添加话术。")))
        return;
    reportMissingProcessor(m_mainWindow, "addScript", true);
}

void ScriptManager::addScriptToCategory(int categoryId)
{
    Q_UNUSED(categoryId)
    if (refuseInTeamOnlyMode(m_mainWindow, tr("您当前处于团队同步模式，无法添加话术。")))
        return;
    reportMissingProcessor(m_mainWindow, "addScriptToCategory", true);
}

void ScriptManager::editScript(int scriptId)
{
    if (refuseInTeamOnlyMode(m_mainWindow, tr("您当前处于团队同步模式，无法编辑话术。")) || refuseTeamScript(scriptId))
        return;
    reportMissingProcessor(m_mainWindow, "editScript", true);
}

void ScriptManager::deleteScript(int scriptId)
{
    if (refuseInTeamOnlyMode(m_mainWindow, tr("您当前处于团队同步模式，无法删除话术。")) || refuseTeamScript(scriptId))
        return;
    reportMissingProcessor(m_mainWindow, "deleteScript", true);
}

void ScriptManager::setScriptColor(int scriptId, const QString &currentColor)
{
    Q_UNUSED(currentColor)
    if (refuseInTeamOnlyMode(m_mainWindow, tr("您当前处于团队同步模式，无法设置话术颜色。")) || refuseTeamScript(scriptId))
        return;
    reportMissingProcessor(m_mainWindow, "setScriptColor", false);
}

void ScriptManager::setScriptTextColor(int scriptId, const QString &currentTextColor)
{
    Q_UNUSED(currentTextColor)
    if (refuseInTeamOnlyMode(m_mainWindow, tr("您当前处于团队同步模式，无法设置话术文字颜色。"))
        || refuseTeamScript(scriptId))
        return;
    reportMissingProcessor(m_mainWindow, "setScriptTextColor", false);
}

void ScriptManager::copyScriptText(int scriptId)
{
    Q_UNUSED(scriptId)
    reportMissingProcessor(m_mainWindow, "copyScriptText", false);
}

void ScriptManager::copyScriptContent(int scriptId)
{
    Q_UNUSED(scriptId)
    reportMissingProcessor(m_mainWindow, "copyScriptContent", false);
}

void ScriptManager::copyScriptImage(int scriptId)
{
    Q_UNUSED(scriptId)
    qCritical().noquote() << "ScriptManager::copyScriptImage - 图片处理器未初始化";
}

void ScriptManager::copyScriptTextAndImage(int scriptId)
{
    Q_UNUSED(scriptId)
    qCritical().noquote() << "ScriptManager::copyScriptTextAndImage - 图片处理器未初始化";
}

void ScriptManager::handleScriptSaveWithChangesForInsert(const Script &script, int categoryId)
{
    Q_UNUSED(script)
    Q_UNUSED(categoryId)
    qCritical().noquote() << "ScriptManager::handleScriptSaveWithChangesForInsert - 同步处理器未初始化";
}

void ScriptManager::onScriptDeleteFailed(const QString &error)
{
    qCritical().noquote() << "ScriptManager::onScriptDeleteFailed - CRUD处理器未初始化，执行降级处理";
    showTip(tr("删除话术失败：\n\n%1\n\n话术将保持不变。").arg(error));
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

void ScriptManager::sendScriptById(int scriptId, bool direct)
{
    Script script;
    bool found = false;
    for (ScriptListItem *row : std::as_const(m_scriptItems)) {
        if (row && row->scriptId() == scriptId) {
            script = row->script();
            found = true;
            break;
        }
    }
    if (!found) {
        if (scriptId < 1)
            return;
        script = scriptById(scriptId);
        if (script.id == 0)
            return;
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
    hideCurrentScriptItems();
}

void ScriptManager::applyNumberVisibility(bool showNumbers)
{
    m_showListNumbers = showNumbers;
    for (ScriptListItem *item : std::as_const(m_scriptItems)) {
        if (item)
            item->setOrderNumberVisible(showNumbers);
    }
}

void ScriptManager::applyScriptDisplaySettings()
{
    m_hoverPreviewEnabled = AppSettings::instance().scriptHoverPreviewEnabled();
    for (ScriptListItem *item : std::as_const(m_scriptItems)) {
        if (!item)
            continue;
        ScriptRowSupport::setHoverPreviewEnabled(item, m_hoverPreviewEnabled);
        ScriptRowSupport::refreshContentLabel(item);
        item->refreshContentWidth();
    }
}

void ScriptManager::navigateToScript(int scriptId)
{
    for (ScriptListItem *item : std::as_const(m_scriptItems)) {
        if (item && item->scriptId() == scriptId) {
            if (m_scrollArea)
                m_scrollArea->ensureWidgetVisible(item);
            onScriptItemClicked(item);
            return;
        }
    }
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

void ScriptManager::onBookmarkExpandToggled(int bookmarkId)
{
    if (m_currentCategoryId < 1)
        return;
    QSet<int> collapsed = AppSettings::instance().collapsedBookmarks(m_currentCategoryId);
    if (collapsed.contains(bookmarkId))
        collapsed.remove(bookmarkId);
    else
        collapsed.insert(bookmarkId);
    AppSettings::instance().setCollapsedBookmarks(m_currentCategoryId, collapsed);
    applyBookmarkGroupingAndVisibility(m_currentCategoryId, m_scriptItems, m_scriptDataCache.value(m_currentCategoryId));
}

// ---------------------------------------------------------------- search (with the search panel)

void ScriptManager::searchScripts(const QString &searchText)
{
    Q_UNUSED(searchText)
}

void ScriptManager::semanticSearchScripts(const QString &searchText)
{
    Q_UNUSED(searchText)
}

void ScriptManager::handleSearchInput(const QString &searchText)
{
    Q_UNUSED(searchText)
}

void ScriptManager::clearSearch()
{
    int category = -1;
    if (MainWindow *window = mainWindow())
        category = window->currentCategoryId();
    for (int candidate : {category, m_currentCategoryId, m_categoryBeforeSearch}) {
        if (candidate > 0) {
            showCategoryAfterSearch(candidate);
            break;
        }
    }
    m_categoryBeforeSearch = -1;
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
