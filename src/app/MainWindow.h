#pragma once

#include "cloud/sync/SyncManager.h"
#include "core/Category.h"
#include "core/Script.h"
#include "platform/Platform.h"

#include <QElapsedTimer>
#include <QList>
#include <QMainWindow>
#include <QMetaObject>
#include <QPair>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QSystemTrayIcon>

#include <functional>
#include <memory>

class AIAgentManager;
class AutoReplyManager;
class AuthPanel;
class AutoReplyStatusLine;
class CategoryManager;
class DockManager;
class EdgeAutoHideManager;
class GlobalHotkeyManager;
class InternalSidebar;
class ScriptHotkeyPopup;
class ToastNotification;
class DatabaseManager;
class ScriptPreviewManager;
class MainWindowOverlayController;
class MainWindowStartupHost;
class QLabel;
class QPushButton;
class QStatusBar;
class ScriptController;
class ScriptManager;
class ScriptModel;
class ShareService;
class ShellHookFlashBridge;
class SortManager;
class StartupFlowHost;
class UIManager;
class ShareManager;
class TrayController;
class TranslationManager;
class BatchTranslationOptimizer;

// The generated form of the window: the central widget and the status bar.
class Ui_MainWindow
{
public:
    QWidget *centralwidget = nullptr;
    QStatusBar *statusbar = nullptr;

    void setupUi(QMainWindow *window);
};

// The program's top-level window and the owner of its components.
//
// The constructor builds only the shell (form, status-bar style, an empty
// central surface). Sign-in happens on an overlay inside the window; after a
// sign-in the start-up flow (StartupFlowController, through startupHost())
// calls preheatWorkspace, completeFirstShow and hideAuthPanel in that order,
// which create the chrome (UIManager), the category and script managers, the
// status-bar tool row and the session services once per process and fill
// them for the signed-in user; auto-reply is built anew for every sign-in. A
// sign-out or an expired session clears what the workspace shows (keeping
// the managers), ends everything that belongs to the old session (auto-reply
// first, its deferred work, its pending sync return) and shows the overlay
// again; the next sign-in on it restarts the flow through
// reloginPrepared.
//
// GUI thread only.
class MainWindow : public QMainWindow, public SyncManagerHost
{
    Q_OBJECT

public:
    explicit MainWindow(DatabaseManager *databaseManager, QWidget *parent = nullptr);
    ~MainWindow() override;

    // The window as the start-up flow drives it; lives as long as the window.
    StartupFlowHost *startupHost() const;

    // Workspace build after a sign-in (called by the start-up flow).
    void preheatWorkspace(const QList<Category> &categories);
    void completeFirstShow();
    void announceFirstPageIfShown();
    // Start-up work the first page does not need (the hotkeys, reading the
    // other shown categories into the cache): it runs once the first page
    // is shown, or kFirstPageWaitMs after the workspace was if the sign-in
    // overlay stays up that long, so the first page does not wait for it.
    void runAfterFirstPage(std::function<void()> work);
    static constexpr int kFirstPageWaitMs = 2000;
    void ensureWorkspaceManagers();
    void buildStatusBarTools();
    void createSessionServices();
    void retranslateUi();

    // Readers for the components and for other windows and tests.
    DatabaseManager *databaseManager() const { return m_databaseManager; }
    ScriptController *scriptController() const { return m_scriptController; }
    UIManager *uiManager() const { return m_uiManager; }
    // The auto-reply status line of the status bar; the session services
    // hand it the auto-reply manager once it exists. Null before the status
    // bar is built.
    AutoReplyStatusLine *autoReplyStatusLine() const { return m_autoReplyStatus; }
    // Auto-reply of the signed-in session: one manager per session, built
    // with the session services at sign-in and ended (switched off, then
    // deleted with its handlers) by a sign-out or an expired session. Null
    // while nobody is signed in.
    AutoReplyManager *autoReplyManager() const { return m_autoReplyManager; }
    // The watcher of WeChat's taskbar flashes; runs only while auto-reply
    // watches WeChat.
    ShellHookFlashBridge *flashBridge() const { return m_flashBridge; }
    void syncFlashBridgeWithAutoReply();
    CategoryManager *categoryManager() const { return m_categoryManager; }
    ScriptManager *scriptManager() const { return m_scriptManager; }
    MainWindowOverlayController *overlayController() const { return m_overlayController; }
    ShareService *shareService() const { return m_shareService; }
    AIAgentManager *aiAgentManager() const { return m_aiAgentManager; }
    TranslationManager *translationManager() const { return m_translationManager; }
    BatchTranslationOptimizer *translationOptimizer() const { return m_translationOptimizer; }
    AuthPanel *authPanelWidget() const;
    QWidget *authOverlayWidget() const { return m_authOverlay; }
    bool isAuthOverlayActive() const { return m_authOverlayActive; }
    bool isAuthOverlayVisible() const;
    bool isFirstShowCompleted() const { return m_firstShowCompleted; }
    bool areSessionServicesCreated() const { return m_sessionServicesCreated; }
    int pendingCategoryIdAfterSync() const { return m_pendingCategoryIdAfterSync; }
    qint64 previewSuppressedUntilMs() const;
    ScriptPreviewManager *previewManager() const { return m_previewManager; }
    // The parent of everything that belongs to the signed-in session only
    // (deferred work, connections made for it); replaced by a fresh one when
    // the session ends.
    QObject *sessionScope() const { return m_sessionScope; }

    // Components built on demand after sign-in (null until then).
    GlobalHotkeyManager *hotkeyManager() const { return m_hotkeyManager; }
    ScriptHotkeyPopup *hotkeyPopup() const { return m_hotkeyPopup; }
    DockManager *dockManager() const { return m_dockManager; }
    EdgeAutoHideManager *edgeAutoHideManager() const { return m_edgeAutoHideManager; }
    InternalSidebar *internalSidebar() const { return m_internalSidebar; }
    ToastNotification *toast() const { return m_toast; }
    quint32 dockGeneration() const { return m_dockGeneration; }
    bool isTopEdgeAutoHideActive() const { return m_topEdgeAutoHideActive; }
    bool isPinnedOnTop() const { return m_pinnedOnTop; }
    bool isAssistantViewActive() const { return m_assistantViewActive; }
    int categoryBeforeAssistant() const { return m_categoryBeforeAssistant; }
    bool isInternalSidebarExpanded() const { return m_internalSidebarExpanded; }
    QRect lastNormalFrameGeometry() const { return m_lastNormalFrameGeometry; }
    bool isLastNormalFrameGeometryValid() const { return m_lastNormalFrameGeometryValid; }

    // Hotkey set-up: once per process, after the first sign-in.
    void initHotkeySystem();
    // The corner notice for the failed hotkeys the flags select.
    void showHotkeyFailureSummary(bool scriptHotkeys, bool dockSearchBar, bool dockAiRecommend, bool windowToggle,
                                  bool topEdgeAutoHide);
    // After the dock hotkeys were registered again: a notice only for a newly
    // failed one.
    void reportDockHotkeyChanges(const QString &previousDockSearchBarError,
                                 const QString &previousDockAiRecommendError);
    // The notice text for failed hotkeys: script failures (hotkey, title) and
    // function failures (effective hotkey, user-facing name). Empty title
    // when there is nothing to tell.
    struct HotkeyFailureNotice
    {
        QString title;
        QString body;
    };
    static HotkeyFailureNotice composeHotkeyFailureNotice(const QList<QPair<QString, QString>> &scriptFailures,
                                                          const QList<QPair<QString, QString>> &functionFailures);

    // Dock and top-edge switches.
    bool ensureDockManager();
    bool ensureEdgeAutoHideManager();
    void restoreDockingButtons();
    void saveDockLastActive(bool active);
    void saveTopEdgeAutoHideLastActive(bool active);
    bool isSideDockAttached() const;
    bool canTrackNormalGeometry() const;
    void rememberNormalFrameGeometry();
    void suspendEdgeAutoHide();
    void resumeEdgeAutoHide();
    void handleTopEdgeWindowMoved(const QRect &frame);
    QRect nativeFrameGeometry() const;
    void setMaximizeBoxSuppressed(bool restore);

    // Pin on top.
    void applyPinnedOnTop(bool on);
    void updatePinButton(bool pinned);

    // Window events: native messages (decoded by the platform layer), the
    // quit request of the session end or an installer, the off-screen repair
    // and the preparation for a show from the tray.
    bool handleNativeMessage(const tivra::platform::WindowControl::NativeMessage &message, qintptr *result);
    void handleSystemQuitRequest();
    void ensureFrameGeometryOnVisibleScreen();
    void prepareForTrayRestore();

    // Tool-row toggles.
    void updateAssistantButton(bool active);
    void focusSearchShortcut();
    void updatePhrasePanelButton(bool shown);
    void onPhrasePanelButtonClicked();
    void updateSidebarButton(bool open);
    void initInternalSidebar();
    void toggleInternalSidebar();
    void onInternalSidebarToggled(bool expanded);
    void onFileBrowserEnabledChanged(bool enabled);
    void applyInternalSidebarSettings();
    void updateDockButton(bool on);
    void updateTopEdgeHideButton(bool on);
    void refreshTopEdgeHideButtonAvailability();

    int currentCategoryId() const;
    Category currentCategory() const;
    QList<Script> currentCategoryScripts() const;

    // Brings the window back for a second start of the program; the answer
    // of the activation handshake (1).
    qintptr activateFromAnotherInstance();

    // Modal notices of the sign-in glue go through this handler when one is
    // set (tests answer them), else through CustomMessageBox.
    using NoticeHandler = std::function<void(const QString &title, const QString &text)>;
    static void setNoticeHandler(NoticeHandler handler);
    // Boxes that offer a choice (the dock refusal: "去设置" or "确定") answer
    // through this handler when one is set (true: the first choice).
    using ChoiceHandler = std::function<bool(const QString &title, const QString &text)>;
    static void setChoiceHandler(ChoiceHandler handler);

    // SyncManagerHost
    QWidget *syncHostWidget() override { return this; }
    DatabaseManager *syncDatabaseManager() const override { return m_databaseManager; }
    SyncManager *syncManager() const override { return m_syncManager; }
    bool hasScriptManager() const override { return m_scriptManager != nullptr; }
    void setScriptsSyncingState(bool syncing) override;
    void freezeScriptListForReload() override;
    void clearScriptCache() override;
    QObject *scriptPreloadProcessor() const override;
    void preloadAllCategories() override;
    void saveTeamScope(CloudService *cloud) override;

    // Tray and share
public:
    TrayController *trayController() const { return m_trayController; }
    ShareManager *shareManager() const { return m_shareManager; }
    // (Re)builds the tray icon: after the first sign-in, a sign-out and an
    // expired session (the icon is replaced, not added).
    void setupTrayIcon();
    void showTrayMessage(const QString &title, const QString &message, QSystemTrayIcon::MessageIcon icon,
                         int durationMs);
public slots:
    void showShareSendDialog(const QList<int> &categoryIds, const QString &categoryName);
    void showShareSendDialog(const QList<int> &categoryIds);
    void showShareReceiveDialog();
    void showShareImportOverlay(const QString &message);
    void updateShareImportOverlay(const QString &message);
    void hideShareImportOverlay();
    bool isShareImportOverlayActive() const;
private:
    void initTray();
    // Ends the program: the tray icon is hidden first, then "forceQuit" is
    // set, the window hidden and the event loop ended (the UI manager's quit
    // when it exists).
    void quitApplication();
    // Shows, restores and activates the window and brings it to the
    // foreground (a second start, the window hotkey).
    void showInForeground();
    void initShareUi();
    TrayController *m_trayController = nullptr;
    ShareManager *m_shareManager = nullptr;
    // End of tray and share
public:

signals:
    void dockActiveStateChanged(bool active);
    void uiReadyToShow();
    void syncManagerReady();
    void reloginPrepared(AuthPanel *panel);
    // The signed-in workspace shows its first page: the first category's
    // rows (or none) with the sign-in overlay gone. Once per sign-in.
    void firstPageShown();

public slots:
    void refreshUI();
    void forceRefreshFromHidden();
    void refreshCategories() override;
    void refreshCurrentScripts() override;
    void addImportedCategories();

    void refreshDockSearchBarHotkey();
    bool isDockActive() const { return m_dockActive; }
    void applyDockActive(bool active);

    void updateBookmarkList();
    void showStatusMessage(const QString &message);
    void clearStatusMessage();

    AuthPanel *showAuthPanel(bool sessionExpired = false, bool focusInput = true);
    void hideAuthPanel();
    void relayoutAuthOverlay();
    void raiseAuthOverlayIfNeeded();
    void handleUserLogout();

    void onCategoryChanged(int categoryId);
    void onFileBrowserFileDoubleClicked(const QString &filePath);
    void onTranslationCompleted(const QString &message);
    void onTranslationError(const QString &error);
    void onSyncRequested();
    void onBookmarkNavigationRequested(int scriptId);
    void onHotkeyChanged(int scriptId, const QString &hotkey);
    void onGlobalHotkeyEnabledChanged(bool enabled);
    void onForceReloadRequested();

    void onLoginExpired(const QString &reason = QString());
    void onReloginPrepared();

    void showAIAssistant();
    // AI assistant glue: the view's request to the agent manager, the
    // manager's answers to the view and the temporary AI category.
    void createAiAgentManager();
    void startAssistRequest(const QString &text);
    void onAssistProcessingStarted();
    void onTempScriptsGenerated(const QList<Script> &tempScripts);
    void onAssistContextFilled(const QString &displayContext);
    void syncAssistantDocked();
    void enterAiAssistantMode();
    void exitAiAssistantMode();
    void onAiAssistantClicked();

    void onDockButtonToggled(bool checked);
    void onTopEdgeButtonToggled(bool checked);
    void onEdgeAutoHideEnabledChanged(bool enabled);
    void onDockAttached();
    void onDockDetached();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool nativeEvent(const QByteArray &eventType, void *message, qintptr *result) override;
    void changeEvent(QEvent *event) override;

private:
    void setupShell();
    void createLibraryManagers();
    void connectLibrarySignals();
    void connectSyncServiceSignals();
    void connectSessionServiceSignals();
    void clearWorkspaceForRelogin();
    void startAutoReplySession();
    void endAutoReplySession();
    void endSessionWork();
    void releaseAfterFirstPageWork();
    void closeOpenDialogs(const char *logPrefix);
    void demoteDockInstance(const char *logLine);
    void restoreAndActivate();
    void armReloginConnection(AuthPanel *panel);
    void reloadFrequentPhraseStrip();
    void setMaximizeButtonEnabled(bool enabled);
    // The ordinary window's flags: no maximise box while it is suppressed.
    Qt::WindowFlags shellWindowFlags() const;
    void notice(const QString &title, const QString &text);
    void connectDockButton();
    void connectEdgeHideButton();
    void scheduleDockEnable(int side, quint32 generation);
    void refuseDockSwitch(const QString &text);
    void switchDockOffAfterDetach();
    void onWindowToggleHotkey();
    void onTopEdgeHotkey();
    void enterAssistantModeInternal();
    void leaveAssistantModeInternal();
    void createToolShortcuts();
    void endSessionHotkeysAndDock();

    Ui_MainWindow *ui = nullptr;
    DatabaseManager *m_databaseManager = nullptr;
    // The send-engine facade; the workspace managers take it where it exists.
    ScriptController *m_scriptController = nullptr;
    AIAgentManager *m_aiAgentManager = nullptr;
    SortManager *m_sortManager = nullptr;
    // The store reader behind the current category's scripts and bookmarks.
    ScriptModel *m_scriptModel = nullptr;

    UIManager *m_uiManager = nullptr;
    CategoryManager *m_categoryManager = nullptr;
    ScriptManager *m_scriptManager = nullptr;
    SyncManager *m_syncManager = nullptr;
    ShareService *m_shareService = nullptr;
    TranslationManager *m_translationManager = nullptr;
    BatchTranslationOptimizer *m_translationOptimizer = nullptr;
    MainWindowOverlayController *m_overlayController = nullptr;
    bool m_sessionServicesCreated = false;

    int m_pendingCategoryIdAfterSync = -1;
    ScriptPreviewManager *m_previewManager = nullptr;

    QWidget *m_authOverlay = nullptr;
    QPointer<AuthPanel> m_authPanel;
    bool m_authOverlayActive = false;
    QMetaObject::Connection m_reloginConnection;
    bool m_firstShowCompleted = false;
    bool m_workspaceShown = false;        // completeFirstShow ran for this sign-in
    bool m_firstPageAnnounced = false;    // firstPageShown emitted for this sign-in
    bool m_afterFirstPageReleased = false;   // the work below runs at once
    QList<std::function<void()>> m_afterFirstPage;
    bool m_assistantViewActive = false;
    int m_categoryBeforeAssistant = -1;

    QLabel *m_statusLabel = nullptr;
    AutoReplyStatusLine *m_autoReplyStatus = nullptr;
    AutoReplyManager *m_autoReplyManager = nullptr;
    ShellHookFlashBridge *m_flashBridge = nullptr;
    QPushButton *m_assistantButton = nullptr;
    QPushButton *m_sidebarButton = nullptr;
    QPushButton *m_pinButton = nullptr;
    QPushButton *m_dockButton = nullptr;
    QPushButton *m_topEdgeHideButton = nullptr;
    QPushButton *m_phrasePanelButton = nullptr;
    bool m_statusToolsBuilt = false;

    bool m_maximizeBoxSuppressed = false;
    // The native maximise box was taken out for a caption drag.
    bool m_nativeMaximizeBoxSuppressed = false;
    bool m_captionColorApplied = false;
    bool m_inSizeMove = false;
    bool m_inCaptionDrag = false;
    bool m_edgeCheckPending = false;

    GlobalHotkeyManager *m_hotkeyManager = nullptr;
    ScriptHotkeyPopup *m_hotkeyPopup = nullptr;   // no Qt parent; deleted by the destructor
    DockManager *m_dockManager = nullptr;
    EdgeAutoHideManager *m_edgeAutoHideManager = nullptr;
    bool m_dockActive = false;
    // The dock hotkeys' error texts after the last attachment: a detachment
    // lets the hotkeys go and forgets their errors, so a failure told at one
    // attachment is recognised at the next from these.
    QString m_dockSearchBarErrorSeen;
    QString m_dockAiErrorSeen;
    bool m_topEdgeAutoHideActive = false;
    quint32 m_dockGeneration = 0;
    bool m_pinnedOnTop = false;
    ToastNotification *m_toast = nullptr;
    InternalSidebar *m_internalSidebar = nullptr;
    bool m_internalSidebarExpanded = false;
    bool m_internalSidebarInitialized = false;
    int m_widthBeforeSidebar = 0;
    QRect m_lastNormalFrameGeometry;
    bool m_lastNormalFrameGeometryValid = false;

    QObject *m_sessionScope = nullptr;
    MainWindowStartupHost *m_startupHost = nullptr;
    bool m_refreshing = false;
    // Composes the corner notice now shown again (after a language switch).
    std::function<void()> m_hotkeyNoticeAgain;
};
