#pragma once

#include "cloud/ApiManager.h"
#include "cloud/sync/SyncService.h"
#include "core/Category.h"
#include "library/categories/CategoryDeleteProcessor.h"
#include "library/categories/CategoryGroupToolbarWidget.h"
#include "library/categories/MultiLineCategoryTabs.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <memory>

class CategoryModel;
class CategoryPrompts;
class QDialog;
class QMainWindow;
class QMenu;
class ScriptController;
class ScriptModel;

// Controller of the main window's two-level category strip: the groups
// (group toolbar) and the categories of the current group (multi-row tabs),
// read from the local store. It keeps the toolbar and the tab strip
// consistent, turns the choice of a tab into categoryChanged, which makes
// the script list load, and runs every command on groups and categories.
// Nothing of the current group or category is stored in the settings.
//
// Every command applies the team rules itself (the menus only mirror them):
// a member of a "team_only" team may browse and send but not change the
// library. Colour values from the store reach the widgets only when they
// have the colour-value format; names shown in boxes are plain text.
// Modal steps go through CategoryPrompts, which tests replace.
class CategoryManager : public QObject
{
    Q_OBJECT

public:
    CategoryManager(ScriptController *scriptController, QMainWindow *mainWindow, QObject *parent = nullptr);
    ~CategoryManager() override;

    void setCategoryTabs(MultiLineCategoryTabs *tabs);
    void setCategoryGroupToolbar(CategoryGroupToolbarWidget *toolbar);
    MultiLineCategoryTabs *categoryTabs() const { return m_categoryTabs; }
    CategoryGroupToolbarWidget *categoryGroupToolbar() const { return m_groupToolbar; }

    // The sync service the writes go through (cloud first, then the store).
    // Without one set here, the main window's is used when it has one; with
    // none at all the writes change the local store only.
    void setSyncService(SyncService *service);
    CategoryModel *categoryModel() const { return m_categoryModel; }
    ScriptModel *scriptModel() const { return m_scriptModel; }

    // -1 when no tab is current.
    int getCurrentCategoryId() const;
    // An empty record when no tab is current.
    Category getCurrentCategory() const;
    void clearTabSelection();
    bool findCategoryById(int id, Category *out) const;
    bool findCategoryGroupById(int id, CategoryGroup *out) const;
    QString groupDisplayName(const CategoryGroup &group) const;

    int currentGroupId() const { return m_currentGroupId; }
    QList<Category> displayedCategories() const { return m_displayedCategories; }
    QList<Category> allCategories() const { return m_allCategories; }
    QList<CategoryGroup> categoryGroups() const { return m_categoryGroups; }
    // Where the right-clicked tab's category stands now (-1 when none was
    // right-clicked or it left the strip).
    int contextTabIndex() const;
    bool isDeleteInProgress() const { return m_deleteInProgress; }
    bool isCopyInProgress() const { return m_copyRequestId != 0; }
    CategoryDeleteProcessor *deleteProcessor() const { return m_deleteProcessor; }

    // Selects the tab of that category (changing the group when needed);
    // false when it cannot be shown.
    bool switchToCategoryById(int categoryId);

    // The input without temporary AI categories, in order.
    static QList<Category> filterTemporaryAiCategories(const QList<Category> &categories);
    static bool isAiTempCategoryName(const QString &name);

    void reloadAllCategories();
    void reloadCategoryGroups();
    void rebuildDisplayedCategories();
    void rebuildCategoryTabs(bool reloadGroups);

    // Group toolbar (group selection and order).
    void moveCategoryGroup(int groupId, int direction);

    // Context menus. The build functions make the menu without running it
    // (the caller owns it); the show functions build, run and discard it.
    void showCategoryContextMenu(const QPoint &pos);
    void showGroupContextMenu(int groupId, const QPoint &globalPos);
    std::unique_ptr<QMenu> buildCategoryContextMenu(int index);
    std::unique_ptr<QMenu> buildGroupContextMenu(int groupId);
    std::unique_ptr<QMenu> buildToolbarBlankMenu();
    int countScriptsInScope(bool isGroup, int id) const;
    int countEditableScriptsInScope(bool isGroup, int id) const;

    // Incremental strip updates.
    void removeCategoryTabAt(int index);

    // Adding a category: the dialog with a name and a group.
    bool showAddCategoryDialog(QString *name, int *groupId);
    // Kept for callers of the interface: copies nothing and returns false.
    bool copyCategory(int categoryId, const QString &newName);

    // Groups.
    void addCategoryGroup();
    void renameCategoryGroup(int groupId);
    void deleteCategoryGroup(int groupId);
    void setCategoryGroupColor(int groupId);
    void convertGroupToTeam(int groupId, const QString &groupName, int teamId);
    void convertGroupToPersonal(int groupId, const QString &groupName);

    // Moving a category into another group.
    void moveCategoryToGroup(int categoryId, int groupId);

    // Batch title colours of a category or of every category of a group.
    void addBatchTitleColorMenu(QMenu *menu, bool groupScope, int scopeId, int totalCount, int editableCount,
                                bool teamOnly);
    void batchSetTitleColors(bool groupScope, int scopeId, int mode);

signals:
    void categoryChanged(int categoryId);
    void categoriesUpdated();
    void categoryDataModified();
    void translateCategoryRequested();
    // A cloud copy ended (written locally or not).
    void categoryCopyFinished(bool success);

public slots:
    void loadCategories();
    void loadCategoriesSelecting(int categoryId);
    void loadCategoriesAsync();
    void setPreloadedCategories(const QList<Category> &categories);
    void clearDisplayedWorkspaceForRelogin();
    void createCategoryTabsFromPreloadedData();
    void createEmptyStateUI();
    int pendingCategoryId() const { return m_pendingCategoryId; }
    void clearPendingCategoryId() { m_pendingCategoryId = -1; }
    void connectTabSignalAfterFirstLoad();
    void addCategory();
    void editCategory();
    void deleteCategory();
    void copyCategory();
    void translateCategory();
    void setCategoryColor();
    void moveCategoryUp();
    void moveCategoryDown();
    void onCategoryTabChanged(int index);
    void onCategoryGroupChanged(int groupId);
    void addCategoryIncremental(const QString &categoryName);
    void refreshCategories();
    void refreshCategoriesPartial();
    void refreshCurrentCategory();
    void refreshCategoriesPartialWithFocus(int focusedCategoryId);
    void updateCategoryNames(const QMap<int, QString> &indexNameMap);
    void createCategoryTab(const Category &category);
    void updateCategoryColor(int categoryId, const QString &color);
    void openCategoryDragMoveDialog();
    void shareToOthers();
    void shareToMe();
    void notifyCrossWindowSync();
    void showToolbarBlankMenu(const QPoint &globalPos);

private slots:
    void onDeleteProgress(const QString &stage, const QString &message);
    void onDeleteCompleted(const CategoryDeleteProcessor::DeleteResult &result);

private:
    bool isAiTempCategoryGroup(int groupId) const;
    bool refuseForTeamOnly(const QString &text) const;
    bool teamOnlyMember() const;
    bool mainWindowShowsWorkspace() const;
    void connectTabSignal();
    void disconnectTabSignal();
    void attachSyncService();
    CategoryPrompts *prompts() const;
    QWidget *dialogParent() const;
    void tip(const QString &text) const;
    // The category a command acts on: the right-clicked tab, else the current one.
    int targetIndex() const;
    // The team-only refusal, then the target category (a warning when there
    // is none); false when the command stops.
    bool takeTarget(const QString &refusal, Category *target);
    // The group with that id as listed and as stored; false when absent.
    bool storedGroup(int groupId, CategoryGroup *shown, CategoryGroup *stored) const;
    int countInScope(bool isGroup, int id, bool editableOnly) const;
    void applyTabColor(int index, const QString &color);
    void swapTabsInPlace(int from, int to);
    void refreshTextsAndColors();
    void selectDisplayedCategory(int categoryId, bool *found);
    void moveCategoryBy(int direction);
    void emitCategoryChangedLater(int categoryId, int delayMs);
    QList<CategoryGroup> toolbarGroups() const;
    // Cloud copy.
    void sendCloudCopy(int sourceCloudId, const QString &newName);
    void handleCloudCopyReply(const ApiManager::Outcome &outcome, const QString &requestedName);
    bool writeCopiedCategory(const QJsonObject &category, const QJsonArray &scripts, const QString &requestedName);
    // Batch title colours through the cloud, then the store; false with
    // *error set.
    bool batchUpdateScriptTitleColors(bool groupScope, int scopeId, const QString &field, const QString &value,
                                      int *updatedCount, QString *error);
    QObject *scriptManagerObject() const;
    void clearScriptCacheFor(int categoryId) const;
    void refreshCurrentScripts() const;

    ScriptController *m_scriptController = nullptr;
    QMainWindow *m_mainWindow = nullptr;
    CategoryModel *m_categoryModel = nullptr;
    ScriptModel *m_scriptModel = nullptr;
    QPointer<SyncService> m_syncService;
    bool m_syncServiceSet = false;
    QPointer<MultiLineCategoryTabs> m_categoryTabs;
    QPointer<CategoryGroupToolbarWidget> m_groupToolbar;
    QList<Category> m_displayedCategories;
    QList<Category> m_allCategories;
    QList<CategoryGroup> m_categoryGroups;
    QSet<int> m_excludedGroupIds;
    int m_currentGroupId = -1;
    bool m_categoriesPreloaded = false;
    bool m_deleteInProgress = false;
    int m_contextCategoryId = -1;   // the right-clicked tab's category, by identity
    int m_lastTabChangeCategoryId = -1;
    qint64 m_lastTabChangeTime = 0;
    CategoryDeleteProcessor *m_deleteProcessor = nullptr;
    int m_pendingCategoryId = -1;
    int m_focusCategoryId = -1;
    ApiManager::RequestId m_copyRequestId = 0;
};
