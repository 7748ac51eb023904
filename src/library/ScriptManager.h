#pragma once

#include "core/Script.h"

#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>

class QMainWindow;
class QScrollArea;
class QVBoxLayout;
class QWidget;
class ScriptController;
class ScriptListItem;
class ScriptModel;
class SortManager;

// The script list of the main window's current category. It drives widgets
// the chrome built (the list's scroll area, the container inside it and that
// container's layout) and fills them with ScriptListItem rows read from the
// local store.
//
// The search, command and sending slots are the connection points of the
// main window's wiring; the ones whose work lives in later parts of the
// library (search views, semantic search, editing, sending) accept their
// calls and do nothing yet.
class ScriptManager : public QObject
{
    Q_OBJECT

public:
    ScriptManager(ScriptController *controller, SortManager *sortManager, QMainWindow *mainWindow,
                  QObject *parent = nullptr);
    ~ScriptManager() override;

    // Takes over the script list area built by the chrome. Called once.
    void setScriptWidgets(QScrollArea *scrollArea, QWidget *container, QVBoxLayout *layout);

    int currentCategoryId() const { return m_currentCategoryId; }
    // The rows now shown, in display order.
    QList<ScriptListItem *> scriptItems() const { return m_scriptItems; }
    bool isShowingSearchResults() const { return m_showingSearchResults; }
    QObject *getPreloadProcessor() const { return nullptr; }

signals:
    // The rows of a category were shown, rebuilt or changed.
    void scriptsUpdated(int categoryId);
    void scriptDataModified(int categoryId);
    void previewRequested(const QString &html, const QPoint &globalPos, int scriptId, ScriptListItem *item);
    void previewCloseRequested();
    void previewSuppressRequested();
    void addCategoryRequested();
    void hotkeyChanged(int scriptId, const QString &hotkey);
    void semanticSearchBusyChanged(bool busy);

public slots:
    // Loading and refresh.
    void loadScripts(int categoryId);
    void loadScriptsImmediately(int categoryId);
    void refreshCurrentCategory();
    void refreshCurrentCategoryWithCacheClear();
    void refreshCurrentScripts();
    void invalidateAndReload();
    void freezeScrollAreaForReload();
    void setSyncingState(bool syncing);
    bool isSyncing() const { return m_isSyncing; }
    void clearAllCache();
    void clearCacheForCategory(int categoryId);
    void preloadAllScripts(bool scheduleUiPrebuild = true);
    void preloadPriorityScripts(const QList<int> &categoryIds);

    // Display.
    void clearScriptItems();
    void applyNumberVisibility(bool showNumbers);
    void applyScriptDisplaySettings();
    void navigateToScript(int scriptId);
    void onScriptItemClicked(ScriptListItem *clickedItem);
    void onScriptItemHovered(ScriptListItem *item);
    void onScriptItemHoverLeft(ScriptListItem *item);

    // Connection points whose work is not built yet.
    void searchScripts(const QString &searchText);
    void semanticSearchScripts(const QString &searchText);
    void handleSearchInput(const QString &searchText);
    void clearSearch();
    void dismissSearchHistoryPanel();
    void toggleEmptySearchHistoryOnRepeatClick();
    void reopenSearchForCurrentText();
    void addScript();
    void onScriptDoubleClicked(int scriptId);

private:
    void showScripts(int categoryId, const QList<Script> &scripts);
    void connectScriptItemSignals(ScriptListItem *item);

    ScriptController *m_scriptController = nullptr;
    SortManager *m_sortManager = nullptr;
    QMainWindow *m_mainWindow = nullptr;
    ScriptModel *m_scriptModel = nullptr;
    QPointer<QScrollArea> m_scrollArea;
    QPointer<QWidget> m_scriptListWidget;
    QPointer<QVBoxLayout> m_scriptListLayout;
    QList<ScriptListItem *> m_scriptItems;
    ScriptListItem *m_hoveredItem = nullptr;
    bool m_showingSearchResults = false;
    int m_currentCategoryId = -1;
    bool m_isSyncing = false;
    bool m_showListNumbers = false;
};
