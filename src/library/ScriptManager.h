#pragma once

#include "core/Category.h"
#include "core/Script.h"
#include "ui/editor/ScriptDialog.h"

#include <QHash>
#include <QJsonArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPoint>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>

template <typename T>
class QFutureWatcher;
class CategoryManager;
class CategoryModel;
class MainWindow;
class QMainWindow;
class QScrollArea;
class QStackedWidget;
class QTimer;
class QVBoxLayout;
class QWidget;
class ScriptController;
class ScriptCRUDProcessor;
class ScriptImageProcessor;
class ScriptListItem;
class ScriptPreloadProcessor;
class ScriptSyncProcessor;
class ScriptModel;
class ScriptSyncHandler;
// Search
class QLineEdit;
class ScriptSearchProcessor;
class ScriptSearchResultList;
class SearchHistoryChipsPanel;
struct MainWindowSemanticSearchResult;
class SortManager;

// The script list of the main window's current category and the command
// facade for its scripts and bookmarks. A plain QObject: it drives the
// scroll area, container and layout that the chrome built, and keeps per
// category the scripts (data cache) and the rows built for them (item cache,
// at most 12 categories and 3000 rows, least recently used out first). Each
// kept category's rows live on a page of their own (a child of the list
// container, laid out once); the list's layout holds only the shown page, so
// going back to a kept category raises its page as it was left (the long
// page left last waits shown beside the list, so that the switch back moves
// it instead of showing each row again). Rows are built only for the
// category shown or prebuilt; eviction drops whole pages. A large category
// first shows the rows that fill the view and builds the next ones while the
// event loop idles, the far ones as the view nears them
// (ScriptManagerRowSlices.cpp).
//
// The store is read through a script and a category model of the manager's
// own unless the owner hands it the shared ones; sending goes through the
// ScriptController, which the owner hands over at construction or later.
class ScriptManager : public QObject
{
    Q_OBJECT

public:
    ScriptManager(ScriptController *controller, SortManager *sortManager, QMainWindow *mainWindow,
                  QObject *parent = nullptr);
    ~ScriptManager() override;

    // Takes over the script list area built by the chrome. Called once.
    void setScriptWidgets(QScrollArea *scrollArea, QWidget *container, QVBoxLayout *layout);

    // The send engine; may be handed over after construction.
    void setScriptController(ScriptController *controller);
    ScriptController *scriptController() const { return m_scriptController; }
    // The model whose writes and deletions the list follows (its
    // scriptDeleted / scriptDeleteFailed signals are connected).
    void setScriptModel(ScriptModel *model);
    ScriptModel *scriptModel() const { return m_scriptModel; }

    int currentCategoryId() const { return m_currentCategoryId; }
    // The rows now shown, in display order.
    QList<ScriptListItem *> scriptItems() const { return m_scriptItems; }
    bool isShowingSearchResults() const { return m_showingSearchResults; }
    QObject *getPreloadProcessor() const;
    // The processors the manager owns (created by the constructor).
    ScriptSyncProcessor *syncProcessor() const { return m_syncProcessor; }
    ScriptCRUDProcessor *crudProcessor() const { return m_crudProcessor; }
    ScriptImageProcessor *imageProcessor() const { return m_imageProcessor; }
    ScriptPreloadProcessor *preloadProcessor() const { return m_preloadProcessor; }

    // Cache state, for the owner's diagnostics and the tests.
    bool hasDataCache(int categoryId) const { return m_scriptDataCache.contains(categoryId); }
    // Kept data read since the store last changed the category: only such
    // data is shown; older data is read again first.
    bool hasCurrentDataCache(int categoryId) const;
    QList<Script> cachedScripts(int categoryId) const { return m_scriptDataCache.value(categoryId); }
    // A category's scripts read from the store as the data cache keeps them
    // (see ScriptModel::getListScriptsByCategory).
    QList<Script> listScriptsOfCategory(int categoryId) const { return scriptsOfCategory(categoryId); }
    bool hasItemCache(int categoryId) const { return m_categoryItemCache.contains(categoryId); }
    QList<int> itemCacheLru() const { return m_pageCacheLru; }
    int cachedItemCount() const;
    int dataCacheGeneration() const { return m_dataCacheGeneration; }
    bool isCachedPageShown() const { return m_cachedPageShown; }
    int shownPageCategoryId() const { return m_shownPageCategoryId; }
    bool isPrebuildActive() const { return m_prebuildActive; }
    // Rows of the shown category still to be built after its first page
    // (0 when the whole category is on the list).
    int pendingRowCount() const;
    // Builds the rest of the shown category's rows now.
    void completePendingRows();
    // Whether rows of the shown category are being built while the loop
    // idles (false once the rows near the view are there, see
    // kIdleBuiltRows in ScriptManagerRowSlices.cpp).
    bool isBuildingPendingRows() const { return m_pending.sliceScheduled; }
    // Rows (and other children) still on pages no cache keeps any more,
    // which go a few at a time while the loop idles.
    int retiredRowCount() const;
    // Takes every such page apart now (before memory is measured).
    void finishPageTeardown();
    QList<int> prebuildQueue() const { return m_prebuildQueue; }
    bool isPreloadRunning() const;

    static constexpr int kMaxCachedCategories = 12;
    static constexpr int kMaxCachedItems = 3000;

    // Sends the script of this id (from the shown rows, else the store)
    // through the send engine; bookmark rows are never sent.
    void sendScriptById(int scriptId, bool direct);
    // Editor saves, handed to the sync processor.
    void handleScriptSaveWithChanges(ScriptDialog *dialog, const Script &script, int categoryId,
                                     const ScriptDialog::EditChanges &changes);
    void handleScriptSaveWithChangesForInsert(ScriptDialog *dialog, const Script &script, int categoryId,
                                              const ScriptDialog::EditChanges &changes);
    // An insert without an editor (the wanted position in the sort order).
    void handleScriptSaveWithChangesForInsert(const Script &script, int categoryId);
    void handleScriptSaveCloudFirst(ScriptDialog *dialog, const Script &script, int categoryId, bool insertMode,
                                    const QJsonArray &affectedFallback, const ScriptDialog::EditChanges &changes);

    // Incremental updates of the shown list.
    void addLatestScriptToUI(int categoryId);
    void updateScriptInUI(int scriptId);
    void removeScriptFromDataCache(int scriptId, int categoryId);
    void removeScriptItem(int scriptId);

    // Page cache.
    void clearScriptDataCache();

    // Background prebuild: the two stages run after a preload.
    void schedulePrebuildStages();
    QList<int> collectPriorityPrebuildCategories();
    void schedulePriorityPrebuildForCategories(const QList<int> &categoryIds);
    void schedulePrebuildLargeCategories();

    // The image files of a category's scripts, fetched by the download service.
    void triggerImageDownloadAfterScriptsLoaded(int categoryId, const QList<Script> &scripts);

signals:
    // The rows of a category were shown, rebuilt or changed (-1 after a search).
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
    void markDataUpdated();
    void setSyncingState(bool syncing);
    bool isSyncing() const;

    // Caches.
    void clearAllCache();
    void clearCacheForCategory(int categoryId);
    void cacheScriptsForCategory(int categoryId, const QList<Script> &scripts);

    // Background work.
    void disableBackgroundPrebuild();
    void preloadAllScripts(bool scheduleUiPrebuild = true);
    void preloadPriorityScripts(const QList<int> &categoryIds);
    // While held, the shown category's rows beyond its first page wait (the
    // page keeps room for them); a command that needs the whole list still
    // builds them. The start-up holds them until its first page is up.
    void setRowSlicesHeld(bool held);

    // Commands.
    void addScript();
    void addScriptToCategory(int categoryId);
    void editScript(int scriptId);
    void deleteScript(int scriptId);
    void setScriptColor(int scriptId, const QString &currentColor);
    void setScriptTextColor(int scriptId, const QString &currentTextColor);
    void copyScriptText(int scriptId);
    void copyScriptContent(int scriptId);
    void copyScriptImage(int scriptId);
    void copyScriptTextAndImage(int scriptId);
    void onScriptDeleteFailed(const QString &error);
    void onScriptItemClicked(ScriptListItem *clickedItem);
    void updateScriptItemHotkey(int scriptId, const QString &hotkey);
    void updateScriptSortOrderInUI(int cloudId, int newSortOrder);

    // Sending and per-script hotkeys.
    void onScriptDoubleClicked(int scriptId);
    void sendScriptContent(int scriptId);
    void sendScriptContentDirect(int scriptId);
    void setScriptHotkey(int scriptId, const QString &currentHotkey);
    void removeScriptHotkey(int scriptId);

    // Completion of moves done in the cloud.
    void onScriptMoveCompleted(int scriptCloudId, int newCategoryCloudId, int newSortOrder,
                               const QJsonArray &affectedScripts, const QJsonArray &targetAffectedScripts);
    void onBookmarkSectionMoveCompleted(const QJsonArray &movedScripts, const QJsonArray &sourceAffectedScripts,
                                        const QJsonArray &targetAffectedScripts);
    void onDragMoveAccepted(int categoryId);
    // A move to another category that got no answer: the target is read
    // from the cloud, and what the cloud moved is applied here; when it
    // moved nothing, failureTip is shown.
    void settleUnansweredMove(bool wholeSection, int cloudId, int sourceCategoryId, int targetCategoryId,
                              const QString &failureTip);

    // Incremental updates.
    void addScriptToUIById(int categoryId, int scriptId, bool regroupBookmarks = true);
    void addScriptToUIByCloudId(int categoryId, int cloudId, bool regroupBookmarks = true);
    void onScriptDeleted(int scriptId, int categoryId);
    void saveTempScript(const Script &tempScript);

    // Display.
    void clearScriptItems();
    void displayTempScripts(const QList<Script> &scripts);
    void applyNumberVisibility(bool showNumbers);
    void applyScriptDisplaySettings();
    void navigateToScript(int scriptId);
    void onScriptItemHovered(ScriptListItem *item);
    void onScriptItemHoverLeft(ScriptListItem *item);
    void onBookmarkExpandToggled(int bookmarkId);

    // Connection points whose work comes with the search panel and the
    // ordering commands.
    void searchScripts(const QString &searchText);
    void semanticSearchScripts(const QString &searchText);
    void handleSearchInput(const QString &searchText);
    void clearSearch();
    void dismissSearchHistoryPanel();
    void toggleEmptySearchHistoryOnRepeatClick();
    void reopenSearchForCurrentText();

    // Search: keyword search, the recent-search overlay and the result list.
    bool displaySearchHistory();
    void activateSearchHistory(const QString &query);
    void cancelPendingSearchOnly();
    bool showSearchContextMenuForScriptId(int scriptId, const QPoint &globalPos);

public:
    // Search: the widgets and state of the search view (created on first use).
    ScriptSearchProcessor *searchProcessor();
    ScriptSearchResultList *searchResultList() const { return m_searchResultList; }
    SearchHistoryChipsPanel *searchHistoryPanel() const { return m_searchHistoryPanel; }
    QWidget *searchHost() const { return m_searchHost; }
    QWidget *searchHistoryOverlay() const { return m_historyOverlay; }
    bool isSearchHistoryOverlayShown() const { return m_historyOverlayShown; }
    int searchOriginCategoryId() const { return m_categoryBeforeSearch; }
    bool isSemanticSearchRunning() const;
    QString queuedSemanticQuestion() const { return m_queuedSemanticQuestion; }
    // The search box read and focused by the search (the main window's by
    // default; the dock and the tests may hand their own).
    void setSearchBox(QLineEdit *box);
    // The background question search (the AI assistance's by default).
    using SemanticSearchFunction =
        std::function<MainWindowSemanticSearchResult(const QString &question, const QString &connectionName)>;
    static void setSemanticSearchFunction(SemanticSearchFunction function);

public slots:
    // Moves: one place up or down, to another category, bookmarks and rows
    // inserted before a row, the batch reorder dialog.
    void moveScriptUp(int scriptId, int currentOrder);
    void moveScriptDown(int scriptId, int currentOrder);
    void moveScriptToCategory(int scriptId, int sourceCategoryId);
    void moveBookmarkSectionToCategory(int bookmarkId, int sourceCategoryId);
    void addBookmark();
    void insertBookmarkBefore(int scriptId, int categoryId);
    void insertBeforeScript(int scriptId, int categoryId);
    void openDragMoveDialog(int categoryId);
    void insertScriptItemIncrementally(int categoryId, int insertPosition);

public:
    // Moves: row-order operations.
    bool swapAdjacentItemsInUI(int scriptId, int categoryId, bool up);
    void sortItemsBySortOrder();
    void sortItemsIfNeeded();
    void renumberCurrentItems();
    int maxSortOrder(int categoryId);
    int moveScriptToPosition(int scriptId, int position);
    int moveScriptToPosition(int scriptId, int position, int categoryId);
    // The scope (team or personal) and group a move's target picker opens
    // with, for a row of sourceCategoryId.
    static QPair<bool, int> resolveSourceScopeAndGroup(int sourceCategoryId, bool scriptIsTeam,
                                                       const QList<Category> &candidates,
                                                       const CategoryManager *categoryManager);

private:
    // Moves.
    void moveScriptOneStep(int scriptId, bool up);
    void reloadCategoryAfresh(int categoryId);
    void followCloudOrder(int categoryId);
    ScriptSyncHandler *moveSyncHandler(const char *method, bool withLog);
    bool saveBookmark(const QString &name, const QString &background, const QString &textColor, int categoryId,
                      int sortOrder, bool insert);
    // The row an insert goes before, or an empty script (id 0) once refused with the reason shown.
    Script insertionAnchor(int scriptId, const QString &teamOnlyRefusal);

private:
    // Search.
    void ensureSearchWidgets();
    QLineEdit *searchBox() const;
    QString searchBoxText() const;
    void rememberSearchOrigin();
    void performKeywordSearch(const QString &text);
    void showSearchResultsInList(const QList<Script> &scripts, const QString &keyword, int highlightedScriptId);
    // A keyword search's ranked ids; the list fetches the rows it shows.
    void showSearchHitsInList(const QList<int> &hits, const QString &keyword);
    // Switches the view to the result list (kept focus in the search box).
    void prepareSearchResultList();
    void finishSearchResultList(bool hadFocus);
    void showSearchHost();
    bool isSearchHostShown() const;
    void positionSearchHost();
    void onSearchClearDisplayRequested();
    void leaveSearchView();
    void endSearchMode();
    void ensureListView();
    void showHistoryOverlay(const QStringList &queries);
    void hideHistoryOverlay();
    void positionHistoryOverlay();
    void onHistoryQueryDeleteRequested(const QString &query);
    void onHistoryClearAllRequested();
    void sendSearchResult(int scriptId, bool direct);
    void openSearchResultContextMenu(int row, const QPoint &globalPos);
    void startSemanticSearch(const QString &question);
    void onSemanticSearchFinished();

private slots:
    void onRowPreviewRequested(const QString &html, const QPoint &globalPos, int scriptId);

private:
    // Store access.
    // The scripts of a category as the list keeps them (the list columns).
    QList<Script> scriptsOfCategory(int categoryId) const;
    Script scriptById(int scriptId) const;
    QList<Category> allCategories() const;
    QList<Category> categoryManagerCategories() const;   // none without the chrome's category manager
    QList<Category> listedCategories() const;   // the category manager's, else the store's
    // What a build tells the AI assistant's rows by: the category manager's
    // categories, else the store's ids and names (their other fields empty).
    QList<Category> rowBuildCategories() const;
    QList<Category> shownCategories() const;    // the tabs' categories, else the store's
    int temporaryAiCategoryId() const;
    MainWindow *mainWindow() const;

    // Loading.
    void completeDatabaseLoad(int categoryId);
    void processLoadedScripts(int categoryId, const QList<Script> &scripts);
    void finalizeBatchCreation(int categoryId, const QList<Script> &scripts, const QList<ScriptListItem *> &rows);
    void hideCurrentScriptItems(bool parkPage = false);
    void beginListRebuild();
    void completeListDisplay();
    void setListUpdatesEnabled(bool enabled);
    void prepareBuild(int categoryId, const QList<Script> &scripts);
    void endBuildState();
    void showCategoryAfterSearch(int categoryId);
    void leaveSearchModeIfActive();
    void ensureScriptListShown();
    void syncScriptListWidth();
    void scheduleDeferredWidthRefresh();
    void onDeferredScriptListWidthRefresh();
    void takeLayoutItemsExceptRows();
    void showEmptyStateWidget();
    bool shouldShowEmptyState(int categoryId) const;

    // Rows.
    // A row for the script, a child of parent (by default the shown page,
    // else the list container), appended to the shown rows.
    ScriptListItem *createScriptItem(const Script &script, QWidget *parent = nullptr);
    QWidget *rowParent() const;
    void connectScriptItemSignals(ScriptListItem *item);
    void precomputeHiddenScripts(int categoryId, const QList<Script> &scripts);
    void applyBookmarkGroupingAndVisibility(int categoryId, const QList<ScriptListItem *> &rows,
                                            const QList<Script> &scripts);
    // Writes the collapsed ids of the category that are among the known
    // bookmark ids (the cached bookmarks of the category when none are given).
    void saveCollapsedBookmarks(int categoryId, QSet<int> knownBookmarkIds);
    void refreshDisplayOrder();
    void resortScriptItemsBySortOrder();
    void placeRowsInListOrder();
    void alignShownRowsWithStore(const QList<Script> &stored);
    void discardRow(ScriptListItem *row);

    // Page cache.
    QWidget *getOrCreateCategoryPage(int categoryId);
    QVBoxLayout *categoryPageLayout(int categoryId) const;
    QWidget *createPageWidget(int categoryId);
    static bool isCategoryPage(const QWidget *widget);
    void mountItemsOnCategoryPage(int categoryId, const QList<ScriptListItem *> &rows);
    bool tryShowCachedCategoryPage(int categoryId, const QList<Script> &scripts);
    void showCategoryPage(int categoryId);
    void placePageBeforeShowing(QWidget *page);
    // Takes the shown page out of the list; a long page switched away from
    // is parked instead of hidden (see parkPage).
    void hideShownPage(bool park = false);
    void parkPage(QWidget *page);
    void unparkPage(QWidget *page);
    bool isParked(const QWidget *page) const;
    // Hides the parked pages but the last `keep` ones.
    void hideParkedPages(int keep = 0);
    void hideParkedPage(QWidget *page);
    void leaveCachedPage();
    void leaveCachedPageIfShown();
    void keepShownRowsInCache();
    QString displaySettingsKey() const;
    void storeUiCacheItems(int categoryId, const QList<ScriptListItem *> &rows);
    void rebuildCachedItemSet();
    void touchPageCacheLru(int categoryId);
    void enforceUiCacheLimit();
    void evictUiCacheForCategory(int categoryId);
    // A page no cache keeps: out of every list and map now, taken apart a
    // few rows at a time while the loop idles (see tearDownRetiredPagesSlice).
    void retirePage(QWidget *page);
    void scheduleTeardownSlice();
    void tearDownRetiredPagesSlice();
    void holdTeardownUntilPainted();
    void releaseTeardownHold();
    void invalidateUiCacheForCategory(int categoryId);
    void dropCategoryData(int categoryId);
    // The store's version of a category now (-1 without a store).
    qint64 storeVersion(int categoryId) const;
    // Keeps scripts of a category read at the given store version, or (by
    // default) just now, within this event-loop turn.
    void putDataCache(int categoryId, const QList<Script> &scripts, qint64 version);
    void putDataCache(int categoryId, const QList<Script> &scripts);
    // Reads the category's scripts from the store into the data cache.
    QList<Script> readIntoDataCache(int categoryId);
    bool refreshKeptDataCache(int categoryId);

    // The shown category's rows beyond its first page: built and added to
    // its page in slices while the event loop idles.
    int buildFirstPageRows(const QList<Script> &scripts, int from, QWidget *page, QVBoxLayout *layout,
                           QList<ScriptListItem *> *rows);
    void startPendingRows(int categoryId, const QList<Script> &scripts, int from);
    bool pendingRowsBuildable() const;
    void schedulePendingRowSlice();
    void buildPendingRowSlice();
    bool buildNextPendingRow();
    void queuePendingRow(ScriptListItem *row);
    void takeBackRowsSetAside(const QList<QPointer<ScriptListItem>> &rows);
    void discardRows(const QList<QPointer<ScriptListItem>> &rows);
    void mountPendingRows(int count = -1);
    void placeRowsBelowShownRows(const QList<ScriptListItem *> &rows);
    void finishPendingRows();
    void stopPendingRows();
    void dropPendingRows(int categoryId);
    void numberRowsOfPartialList(const QList<ScriptListItem *> &rows, const QList<Script> &scripts) const;
    bool pendingRowsWanted() const;
    void resumePendingRowsNearView();
    void reservePendingRowsHeight();
    void holdShownPage();
    void clearReservedHeight(int categoryId);

    // Prebuild.
    void prebuildNextItem();
    void flushPrebuildPartialToCache();
    void cancelPrebuild();
    bool prebuildTouches(int categoryId) const;

    // Preload.
    void runDeferredPriorityPreload();
    // Per category: the store's version read before its scripts, and the scripts.
    using PreloadResult = QHash<int, QPair<qint64, QList<Script>>>;
    static PreloadResult loadCategoryScriptsInWorker(const QString &connectionName, const QList<int> &categoryIds);
    void onPreloadAllFinished(bool scheduleUiPrebuild, int generation);

    // Commands.
    void createProcessors();
    bool refuseTeamScript(int scriptId);
    void storeHotkey(int scriptId, const QString &hotkey, bool *ok);
    void showStoredHotkey(int scriptId, const QString &hotkey);
    void showTip(const QString &text);

    // Collaborators.
    ScriptController *m_scriptController = nullptr;
    ScriptSyncProcessor *m_syncProcessor = nullptr;
    ScriptCRUDProcessor *m_crudProcessor = nullptr;
    ScriptImageProcessor *m_imageProcessor = nullptr;
    ScriptPreloadProcessor *m_preloadProcessor = nullptr;
    SortManager *m_sortManager = nullptr;
    QPointer<QMainWindow> m_mainWindow;
    ScriptModel *m_scriptModel = nullptr;
    ScriptModel *m_ownScriptModel = nullptr;
    CategoryModel *m_categoryModel = nullptr;

    // Widgets (the main window's).
    QPointer<QScrollArea> m_scrollArea;
    QPointer<QWidget> m_scriptListWidget;
    QPointer<QVBoxLayout> m_scriptListLayout;
    QPointer<QWidget> m_shownPage;
    QList<QPointer<QWidget>> m_parkedPages;   // long pages left, shown out of the list's view, oldest first
    QObject *m_emptyAreaMenuFilter = nullptr;
    QPointer<QWidget> m_emptyStateWidget;
    QTimer *m_widthRefreshTimer = nullptr;

    // List state.
    bool m_showingSearchResults = false;
    QList<ScriptListItem *> m_scriptItems;
    ScriptListItem *m_hoveredItem = nullptr;
    bool m_cachedPageShown = false;
    int m_shownPageCategoryId = -1;
    int m_currentCategoryId = -1;
    int m_categoryBeforeSearch = -1;
    int m_loadingCategoryId = -1;

    // Data and caches.
    // Per category: the scripts, and the store's version they were read at
    // (see ScriptModel::categoryVersion). Every entry goes in through
    // putDataCache.
    QMap<int, QList<Script>> m_scriptDataCache;
    QHash<int, qint64> m_dataCacheVersions;
    int m_dataCacheGeneration = 0;
    int m_preloadRetryCount = 0;
    QList<int> m_priorityPreloadQueue;
    QFutureWatcher<PreloadResult> *m_preloadWatcher = nullptr;
    QList<Category> m_categoriesCache;
    int m_aiTempCategoryId = -1;
    bool m_isSyncing = false;
    QSet<int> m_imageDownloadCategories;
    QMap<int, QList<QPointer<ScriptListItem>>> m_categoryItemCache;
    QSet<QWidget *> m_cachedItemSet;
    QMap<int, QPointer<QWidget>> m_categoryPages;
    QMap<int, QString> m_pageDisplayKeys;   // the display settings each page's rows show
    QList<int> m_pageCacheLru;

    // Search.
    ScriptSearchProcessor *m_searchProcessor = nullptr;
    QPointer<QWidget> m_searchHost;
    ScriptSearchResultList *m_searchResultList = nullptr;     // nulled when destroyed
    SearchHistoryChipsPanel *m_searchHistoryPanel = nullptr;  // nulled when destroyed
    QPointer<QWidget> m_historyOverlay;
    QLineEdit *m_searchBoxOverride = nullptr;                 // nulled when destroyed
    QObject *m_overlayGeometryFilter = nullptr;
    bool m_historyOverlayShown = false;
    QFutureWatcher<MainWindowSemanticSearchResult> *m_semanticWatcher = nullptr;
    QString m_runningSemanticQuestion;
    QString m_queuedSemanticQuestion;

    // Bookmarks, display settings and prebuild.
    QMap<int, QList<QWidget *>> m_bookmarkSectionWidgets;
    QSet<int> m_collapsedBookmarkIds;
    QSet<int> m_hiddenScriptIds;
    bool m_showListNumbers = false;
    bool m_hoverPreviewEnabled = true;
    bool m_immediateLoadPending = false;
    QList<int> m_prebuildQueue;
    int m_prebuildCategoryId = -1;
    int m_prebuildIndex = 0;
    QList<ScriptListItem *> m_prebuildItems;
    QPointer<QWidget> m_prebuildPage;   // the page being built, not yet kept
    bool m_prebuildActive = false;
    int m_prebuildWaitCount = 0;
    bool m_backgroundPrebuildEnabled = true;

    // Rows still to come for the shown category (see startPendingRows).
    struct PendingRows
    {
        int categoryId = -1;
        QList<Script> scripts;
        int next = 0;                                 // the next script to build a row for
        QList<QPointer<ScriptListItem>> unmounted;    // built, not yet on the page's layout
        QSet<int> hiddenIds;                          // rows under a collapsed bookmark
        QSet<int> collapsedIds;                       // the collapsed bookmarks
        int aiTempCategoryId = -1;
        bool sliceScheduled = false;
    };
    PendingRows m_pending;
    // Per category left before its rows were all mounted: the rows built
    // after those on its page, in order, children of the page.
    QHash<int, QList<QPointer<ScriptListItem>>> m_rowsSetAside;
    QTimer *m_sliceTimer = nullptr;
    bool m_rowSlicesHeld = false;

    // Pages no cache keeps any more, oldest first: `ready` once the event
    // that retired the page is over (until then one of its rows may still
    // be at work below it on the stack).
    struct RetiredPage
    {
        QPointer<QWidget> page;
        bool ready = false;
    };
    QList<RetiredPage> m_retiredPages;
    QTimer *m_teardownTimer = nullptr;
    QTimer *m_teardownFallbackTimer = nullptr;
    QObject *m_paintWatch = nullptr;
    bool m_teardownHeld = false;   // a category was just shown: no slice before its frame
};
