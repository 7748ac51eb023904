#include "library/categories/CategoryManager.h"

#include "sending/ScriptController.h"
#include "app/MainWindow.h"
#include "app/UIManager.h"
#include "cloud/CloudService.h"
#include "cloud/sync/SyncManager.h"
#include "cloud/sync/SyncService.h"
#include "library/ScriptManager.h"
#include "library/categories/CategoryColors.h"
#include "library/categories/CategoryGroupToolbarWidget.h"
#include "library/categories/CategoryPrompts.h"
#include "library/categories/MultiLineCategoryTabs.h"
#include "platform/Platform.h"
#include "storage/CategoryModel.h"
#include "storage/DatabaseManager.h"
#include "storage/ScriptModel.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QLayout>
#include <QMainWindow>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QtDebug>

CategoryManager::CategoryManager(ScriptController *scriptController, QMainWindow *mainWindow, QObject *parent)
    : QObject(parent)
    , m_scriptController(scriptController)
    , m_mainWindow(mainWindow)
    // The store is read and written through models of the manager's own;
    // their writes go to the cloud first once a sync service is attached.
    , m_categoryModel(new CategoryModel(DatabaseManager::instance(), this))
    , m_scriptModel(new ScriptModel(DatabaseManager::instance(), this))
{
}

CategoryManager::~CategoryManager()
{
    delete m_deleteProcessor;
    m_deleteProcessor = nullptr;
    if (m_copyRequestId != 0)
        ApiManager::instance()->abortRequest(m_copyRequestId);
}

void CategoryManager::setSyncService(SyncService *service)
{
    m_syncService = service;
    m_syncServiceSet = true;
    m_categoryModel->setSyncService(service);
    m_scriptModel->setSyncService(service);
}

// Without a service set by the owner, the main window's is taken when it has
// one (it appears after the session services start).
void CategoryManager::attachSyncService()
{
    if (m_syncServiceSet)
        return;
    auto *window = qobject_cast<MainWindow *>(m_mainWindow);
    SyncService *service = window && window->syncManager() ? window->syncManager()->syncService() : nullptr;
    if (service != m_syncService) {
        m_syncService = service;
        m_categoryModel->setSyncService(service);
        m_scriptModel->setSyncService(service);
    }
}

CategoryPrompts *CategoryManager::prompts() const
{
    return CategoryPrompts::current();
}

QWidget *CategoryManager::dialogParent() const
{
    return m_mainWindow;
}

void CategoryManager::tip(const QString &text) const
{
    prompts()->floatingTip(m_mainWindow, text, 2500);
}

// ---------------------------------------------------------------- widgets

void CategoryManager::setCategoryTabs(MultiLineCategoryTabs *tabs)
{
    m_categoryTabs = tabs;
    if (!tabs)
        return;
    // Attaching the same strip again leaves one connection of each kind.
    disconnect(tabs, nullptr, this, nullptr);
    connectTabSignal();
    tabs->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tabs, &MultiLineCategoryTabs::customContextMenuRequested, this,
            [this](const QPoint &pos) { showCategoryContextMenu(pos); });
    connect(tabs, &MultiLineCategoryTabs::categoryColorChanged, this, [this](int tabIndex, const QString &color) {
        if (tabIndex >= 0 && tabIndex < m_displayedCategories.size())
            updateCategoryColor(m_displayedCategories.at(tabIndex).id, color);
    });
    connect(tabs, &MultiLineCategoryTabs::addButtonClicked, this, &CategoryManager::addCategory);
    tabs->setAddButtonEnabled(!teamOnlyMember());
}

void CategoryManager::setCategoryGroupToolbar(CategoryGroupToolbarWidget *toolbar)
{
    m_groupToolbar = toolbar;
    if (!toolbar)
        return;
    connect(toolbar, &CategoryGroupToolbarWidget::currentGroupChanged, this,
            &CategoryManager::onCategoryGroupChanged);
    connect(toolbar, &CategoryGroupToolbarWidget::addGroupButtonClicked, this, &CategoryManager::addCategoryGroup);
    toolbar->setAddGroupEnabled(!teamOnlyMember());
    // The two menus stay connected once however often the toolbar is attached.
    disconnect(toolbar, &CategoryGroupToolbarWidget::groupContextMenuRequested, this,
               &CategoryManager::showGroupContextMenu);
    connect(toolbar, &CategoryGroupToolbarWidget::groupContextMenuRequested, this,
            &CategoryManager::showGroupContextMenu);
    disconnect(toolbar, &CategoryGroupToolbarWidget::toolbarBlankContextMenuRequested, this,
               &CategoryManager::showToolbarBlankMenu);
    connect(toolbar, &CategoryGroupToolbarWidget::toolbarBlankContextMenuRequested, this,
            &CategoryManager::showToolbarBlankMenu);
}

void CategoryManager::connectTabSignal()
{
    if (m_categoryTabs)
        connect(m_categoryTabs, &MultiLineCategoryTabs::currentChanged, this, &CategoryManager::onCategoryTabChanged,
                Qt::UniqueConnection);
}

void CategoryManager::disconnectTabSignal()
{
    if (m_categoryTabs)
        disconnect(m_categoryTabs, &MultiLineCategoryTabs::currentChanged, this,
                   &CategoryManager::onCategoryTabChanged);
}

void CategoryManager::connectTabSignalAfterFirstLoad()
{
    connectTabSignal();
}

// ---------------------------------------------------------------- look-ups

int CategoryManager::getCurrentCategoryId() const
{
    if (!m_categoryTabs || m_displayedCategories.isEmpty())
        return -1;
    const int index = m_categoryTabs->currentIndex();
    if (index < 0 || index >= m_displayedCategories.size())
        return -1;
    return m_displayedCategories.at(index).id;
}

Category CategoryManager::getCurrentCategory() const
{
    const int id = getCurrentCategoryId();
    for (const Category &category : m_displayedCategories) {
        if (category.id == id)
            return category;
    }
    return Category();
}

void CategoryManager::clearTabSelection()
{
    if (m_categoryTabs)
        m_categoryTabs->clearSelection();
}

bool CategoryManager::findCategoryById(int id, Category *out) const
{
    if (!out || id < 1)
        return false;
    for (const QList<Category> *list : {&m_allCategories, &m_displayedCategories}) {
        for (const Category &category : *list) {
            if (category.id == id) {
                *out = category;
                return true;
            }
        }
    }
    return false;
}

bool CategoryManager::findCategoryGroupById(int id, CategoryGroup *out) const
{
    if (!out || id < 1)
        return false;
    for (const CategoryGroup &group : m_categoryGroups) {
        if (group.id == id) {
            *out = group;
            return true;
        }
    }
    return false;
}

QString CategoryManager::groupDisplayName(const CategoryGroup &group) const
{
    const QString name = group.name.trimmed();
    return name.isEmpty() ? tr("默认分类") : name;
}

// ---------------------------------------------------------------- loading

bool CategoryManager::isAiTempCategoryName(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^AI推荐\\s*[\\(（]\\s*临时\\s*[\\)）]$"));
    return pattern.match(name.trimmed()).hasMatch();
}

QList<Category> CategoryManager::filterTemporaryAiCategories(const QList<Category> &categories)
{
    QList<Category> result;
    for (const Category &category : categories) {
        if (!isAiTempCategoryName(category.name))
            result.append(category);
    }
    return result;
}

bool CategoryManager::isAiTempCategoryGroup(int groupId) const
{
    return m_categoryModel && m_categoryModel->isAiTempCategoryGroup(groupId);
}

void CategoryManager::reloadAllCategories()
{
    m_allCategories = filterTemporaryAiCategories(m_categoryModel ? m_categoryModel->getAllCategories()
                                                                  : QList<Category>());
}

void CategoryManager::setPreloadedCategories(const QList<Category> &categories)
{
    m_allCategories = filterTemporaryAiCategories(categories);
    m_categoriesPreloaded = true;
}

void CategoryManager::reloadCategoryGroups()
{
    const QList<CategoryGroup> fetched = m_categoryModel ? m_categoryModel->getAllCategoryGroups()
                                                         : QList<CategoryGroup>();
    m_categoryGroups.clear();
    m_excludedGroupIds.clear();
    for (const CategoryGroup &group : fetched) {
        if (isAiTempCategoryGroup(group.id))
            m_excludedGroupIds.insert(group.id);
        else
            m_categoryGroups.append(group);
    }
    if (!m_categoriesPreloaded)
        reloadAllCategories();
    m_categoriesPreloaded = false;

    for (CategoryGroup &group : m_categoryGroups) {
        if (group.name.trimmed().isEmpty())
            group.name = tr("默认分类");
    }

    if (m_categoryGroups.isEmpty()) {
        m_currentGroupId = -1;
    } else {
        bool found = false;
        for (const CategoryGroup &group : std::as_const(m_categoryGroups))
            found = found || group.id == m_currentGroupId;
        if (m_currentGroupId < 1 || !found)
            m_currentGroupId = m_categoryGroups.first().id;
    }

    if (m_groupToolbar) {
        const QSignalBlocker blocker(m_groupToolbar.data());
        m_groupToolbar->setGroups(toolbarGroups());
        m_groupToolbar->setCurrentGroup(m_currentGroupId < 1 ? -1 : m_currentGroupId);
    }
}

// The groups as the toolbar shows them: a colour value of another format
// gives the default look.
QList<CategoryGroup> CategoryManager::toolbarGroups() const
{
    QList<CategoryGroup> groups = m_categoryGroups;
    for (CategoryGroup &group : groups)
        group.color = CategoryColors::safeColorValue(group.color);
    return groups;
}

void CategoryManager::rebuildDisplayedCategories()
{
    m_displayedCategories.clear();
    if (m_categoryGroups.isEmpty())
        return;
    QSet<int> groupIds;
    for (const CategoryGroup &group : std::as_const(m_categoryGroups))
        groupIds.insert(group.id);
    const int fallback = m_categoryGroups.first().id;
    for (const Category &category : std::as_const(m_allCategories)) {
        int groupId = category.groupId;
        if (m_excludedGroupIds.contains(groupId))
            continue;
        if (groupId < 1 || !groupIds.contains(groupId))
            groupId = fallback;
        if (groupId == m_currentGroupId)
            m_displayedCategories.append(category);
    }
}

bool CategoryManager::mainWindowShowsWorkspace() const
{
    if (!m_mainWindow || !m_mainWindow->isVisible())
        return false;
    if (auto *window = qobject_cast<MainWindow *>(m_mainWindow))
        return !window->isAuthOverlayVisible();
    const QWidget *overlay = m_mainWindow->findChild<QWidget *>(QStringLiteral("authOverlay"));
    return !(overlay && overlay->isVisible());
}

void CategoryManager::rebuildCategoryTabs(bool reloadGroups)
{
    const int previousId = getCurrentCategoryId();
    if (!m_categoryTabs) {
        if (reloadGroups)
            reloadCategoryGroups();
        if (!m_categoryGroups.isEmpty())
            rebuildDisplayedCategories();
        else
            m_displayedCategories.clear();
        return;
    }
    MultiLineCategoryTabs *tabs = m_categoryTabs;

    QWidget *scrollArea = nullptr;
    QWidget *innerHeader = nullptr;
    if (m_mainWindow) {
        scrollArea = m_mainWindow->findChild<QWidget *>(QStringLiteral("categoryScrollArea"));
        innerHeader = m_mainWindow->findChild<QWidget *>(QStringLiteral("categoryScrollInnerHeader"));
        m_mainWindow->setUpdatesEnabled(false);
    }
    tabs->setUpdatesEnabled(false);
    auto restoreUpdates = [this, tabs] {
        tabs->setUpdatesEnabled(true);
        tabs->update();
        if (m_mainWindow) {
            m_mainWindow->setUpdatesEnabled(true);
            m_mainWindow->update();
        }
    };

    if (reloadGroups)
        reloadCategoryGroups();
    if (!m_categoryGroups.isEmpty())
        rebuildDisplayedCategories();
    else
        m_displayedCategories.clear();

    disconnectTabSignal();
    const int oldCount = tabs->count();
    const bool wasVisible = scrollArea && scrollArea->isVisible();
    const int rowHeight = MultiLineCategoryTabs::tabRowHeight() + 2;
    auto pinHeight = [&](int h) {
        for (QWidget *w : {static_cast<QWidget *>(tabs), innerHeader, scrollArea}) {
            if (w) {
                w->setMinimumHeight(h);
                w->setMaximumHeight(h);
            }
        }
    };

    if (oldCount > 0) {
        if (m_mainWindow && m_mainWindow->layout())
            m_mainWindow->layout()->activate();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const int pinned = m_displayedCategories.isEmpty() ? rowHeight : qMax(tabs->height(), rowHeight);
        if (pinned > 0)
            pinHeight(pinned);
        if (scrollArea)
            scrollArea->hide();
        tabs->clear();
    }

    if (m_displayedCategories.isEmpty()) {
        createEmptyStateUI();
        pinHeight(rowHeight);
        if (wasVisible && scrollArea)
            scrollArea->show();
        connectTabSignal();
        restoreUpdates();
        emit categoryChanged(-1);
        emit categoriesUpdated();
        return;
    }

    QMap<int, QString> names;
    QMap<int, bool> teams;
    QMap<int, QString> colors;
    for (int i = 0; i < m_displayedCategories.size(); ++i) {
        const Category &category = m_displayedCategories.at(i);
        names.insert(i, category.name);
        teams.insert(i, category.teamId > 0);
        colors.insert(i, CategoryColors::safeColorValue(category.color));
    }
    tabs->addTabs(names, teams);
    tabs->setTabColors(colors);

    const bool showsWorkspace = mainWindowShowsWorkspace();
    if (showsWorkspace || oldCount > 0) {
        if (showsWorkspace) {
            if (tabs->layout())
                tabs->layout()->activate();
            if (UIManager *ui = m_mainWindow ? m_mainWindow->findChild<UIManager *>() : nullptr)
                ui->applyCategoryScrollLimitNow();
        }
        connectTabSignal();
        int target = -1;
        if (m_focusCategoryId > 0) {
            target = m_focusCategoryId;
            m_focusCategoryId = -1;
        } else if (previousId > 0) {
            target = previousId;
        }
        int index = 0;
        for (int i = 0; target > 0 && i < m_displayedCategories.size(); ++i) {
            if (m_displayedCategories.at(i).id == target) {
                index = i;
                break;
            }
        }
        tabs->setCurrentIndex(index);
    } else {
        // First build behind the sign-in overlay: select without notice; the
        // main window loads the first page itself and then reconnects.
        tabs->setCurrentIndex(0);
        m_pendingCategoryId = m_displayedCategories.first().id;
    }

    tabs->setAddButtonEnabled(!teamOnlyMember());
    if (m_groupToolbar)
        m_groupToolbar->setAddGroupEnabled(!teamOnlyMember());
    emit categoriesUpdated();
    if (wasVisible && scrollArea)
        scrollArea->show();
    restoreUpdates();
}

void CategoryManager::loadCategories()
{
    rebuildCategoryTabs(true);
}

void CategoryManager::loadCategoriesSelecting(int categoryId)
{
    if (categoryId > 0) {
        m_focusCategoryId = categoryId;
        // A category of another group (an imported share, for instance) is
        // shown in its own group rather than left out of view.
        const Category record = m_categoryModel->getCategoryById(categoryId);
        if (record.id > 0 && record.groupId > 0 && record.groupId != m_currentGroupId
            && !isAiTempCategoryGroup(record.groupId)) {
            m_currentGroupId = record.groupId;
        }
    }
    rebuildCategoryTabs(true);
}

void CategoryManager::loadCategoriesAsync()
{
    rebuildCategoryTabs(true);
}

void CategoryManager::createCategoryTabsFromPreloadedData()
{
    rebuildCategoryTabs(true);
}

void CategoryManager::refreshCategories()
{
    rebuildCategoryTabs(true);
}

void CategoryManager::createEmptyStateUI()
{
    if (!m_categoryTabs)
        return;
    m_categoryTabs->refreshMetrics();
    m_categoryTabs->setAddButtonEnabled(!teamOnlyMember());
    if (m_groupToolbar)
        m_groupToolbar->setAddGroupEnabled(!teamOnlyMember());
}

void CategoryManager::clearDisplayedWorkspaceForRelogin()
{
    m_allCategories.clear();
    m_displayedCategories.clear();
    m_categoryGroups.clear();
    m_excludedGroupIds.clear();
    m_categoriesPreloaded = false;
    m_currentGroupId = -1;
    m_pendingCategoryId = -1;
    m_focusCategoryId = -1;
    if (m_groupToolbar) {
        const QSignalBlocker blocker(m_groupToolbar.data());
        m_groupToolbar->setGroups({});
        m_groupToolbar->setCurrentGroup(-1);
    }
    if (m_categoryTabs) {
        disconnectTabSignal();
        m_categoryTabs->clear();
        createEmptyStateUI();
    }
}

// ---------------------------------------------------------------- selection

// Followed also while a deletion waits for the cloud: the list shows the
// tab the strip shows, whatever the deletion's outcome.
void CategoryManager::onCategoryTabChanged(int index)
{
    // Repeats are recognised by the category, not the tab position: after a
    // group change tab 0 holds another category, which must load.
    const int categoryId = index >= 0 && index < m_displayedCategories.size() ? m_displayedCategories.at(index).id
                                                                              : -1;
    const qint64 now = tivra::platform::current().clock().wallMs();
    if (categoryId == m_lastTabChangeCategoryId && now - m_lastTabChangeTime <= 99)
        return;
    m_lastTabChangeCategoryId = categoryId;
    m_lastTabChangeTime = now;
    if (categoryId != -1)
        emit categoryChanged(categoryId);
}

void CategoryManager::onCategoryGroupChanged(int groupId)
{
    if (groupId < 1 || groupId == m_currentGroupId)
        return;
    m_currentGroupId = groupId;
    rebuildCategoryTabs(false);
}

bool CategoryManager::switchToCategoryById(int categoryId)
{
    if (categoryId < 1)
        return false;
    if (!m_categoryTabs) {
        qWarning() << "CategoryManager::switchToCategoryById - 分类标签控件未设置";
        return false;
    }
    auto selectDisplayed = [this, categoryId] {
        for (int i = 0; i < m_displayedCategories.size(); ++i) {
            if (m_displayedCategories.at(i).id == categoryId) {
                m_categoryTabs->setCurrentIndex(i);
                return true;
            }
        }
        return false;
    };
    if (selectDisplayed())
        return true;

    Category record;
    if (!findCategoryById(categoryId, &record)) {
        reloadAllCategories();
        if (!findCategoryById(categoryId, &record)) {
            qWarning() << "CategoryManager::switchToCategoryById - 未找到分类ID:" << categoryId;
            return false;
        }
    }
    if (record.groupId < 1) {
        qWarning() << "CategoryManager::switchToCategoryById - 分类缺少有效分组ID:" << categoryId;
        return false;
    }
    if (record.groupId != m_currentGroupId) {
        m_currentGroupId = record.groupId;
        if (m_groupToolbar)
            m_groupToolbar->setCurrentGroup(m_currentGroupId);
        m_focusCategoryId = categoryId;
        rebuildCategoryTabs(true);
        m_focusCategoryId = -1;
    }
    if (selectDisplayed())
        return true;
    qWarning() << "CategoryManager::switchToCategoryById - 未找到分类ID:" << categoryId;
    return false;
}

// ---------------------------------------------------------------- commands

bool CategoryManager::teamOnlyMember() const
{
    const CloudService *cloud = CloudService::instance();
    return cloud && cloud->isTeamOnlyMember();
}

bool CategoryManager::refuseForTeamOnly(const QString &text) const
{
    if (!teamOnlyMember())
        return false;
    prompts()->information(m_mainWindow, tr("权限限制"), text);
    return true;
}

void CategoryManager::translateCategory()
{
    // The translation works on the current category: the tab the menu was
    // opened on becomes current first, so the category translated is the one
    // the user chose and its rows show the result.
    const int index = targetIndex();
    if (index >= 0 && m_displayedCategories.at(index).id != getCurrentCategoryId())
        switchToCategoryById(m_displayedCategories.at(index).id);
    emit translateCategoryRequested();
}

void CategoryManager::notifyCrossWindowSync()
{
    emit categoryDataModified();
}
