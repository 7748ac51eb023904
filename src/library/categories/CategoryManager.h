#pragma once

#include "core/Category.h"
#include "library/categories/CategoryGroupToolbarWidget.h"
#include "library/categories/MultiLineCategoryTabs.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>

class CategoryModel;
class QMainWindow;
class ScriptController;

// Controller of the main window's two-level category strip: the groups
// (group toolbar) and the categories of the current group (multi-row tabs),
// read from the local store. It keeps the toolbar and the tab strip
// consistent and turns the choice of a tab into categoryChanged, which makes
// the script list load. Nothing of the current group or category is stored
// in the settings.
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

signals:
    void categoryChanged(int categoryId);
    void categoriesUpdated();
    void categoryDataModified();
    void translateCategoryRequested();

public slots:
    void loadCategories();
    void loadCategoriesSelecting(int categoryId);
    void setPreloadedCategories(const QList<Category> &categories);
    void clearDisplayedWorkspaceForRelogin();
    void createCategoryTabsFromPreloadedData();
    void createEmptyStateUI();
    int pendingCategoryId() const { return m_pendingCategoryId; }
    void clearPendingCategoryId() { m_pendingCategoryId = -1; }
    void connectTabSignalAfterFirstLoad();
    // The add-category flow; only the team-only refusal exists so far.
    void addCategory();
    void translateCategory();
    void onCategoryTabChanged(int index);
    void onCategoryGroupChanged(int groupId);
    void refreshCategories();
    void notifyCrossWindowSync();

private:
    bool isAiTempCategoryGroup(int groupId) const;
    bool refuseForTeamOnly(const QString &text) const;
    bool teamOnlyMember() const;
    bool mainWindowShowsWorkspace() const;
    void connectTabSignal();
    void disconnectTabSignal();

    ScriptController *m_scriptController = nullptr;
    QMainWindow *m_mainWindow = nullptr;
    CategoryModel *m_categoryModel = nullptr;
    QPointer<MultiLineCategoryTabs> m_categoryTabs;
    QPointer<CategoryGroupToolbarWidget> m_groupToolbar;
    QList<Category> m_displayedCategories;
    QList<Category> m_allCategories;
    QList<CategoryGroup> m_categoryGroups;
    QSet<int> m_excludedGroupIds;
    int m_currentGroupId = -1;
    bool m_categoriesPreloaded = false;
    bool m_deleteInProgress = false;
    int m_lastTabChangeIndex = -1;
    qint64 m_lastTabChangeTime = 0;
    int m_pendingCategoryId = -1;
    int m_focusCategoryId = -1;
};
