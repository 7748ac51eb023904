#pragma once

#include "core/Script.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class AIAssistantWidget;
class AutoReplyManager;
class AutoReplySwitch;
class BookmarkButton;
class BookmarkListPopup;
class CategoryGroupToolbarWidget;
class CategoryManager;
class CategoryUnifiedChromeWidget;
class MainWindowFrequentPhrasePanel;
class MultiLineCategoryTabs;
class QFrame;
class QLineEdit;
class QMainWindow;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class QWidget;
class SettingsDialog;

// The chrome of one main window: every widget of the signed-in window except
// the window shell and its status-bar tool row. setupLayout() fills the main
// window's central widget with a 1 px divider, the category strip (group
// toolbar and multi-row category tabs in one unified chrome), a content stack
// (page 0: search toolbar and script list; page 1: AI assistant, created on
// first use) and the phrase strip. Its signals leave through the main
// window's wiring table.
//
// The main window is taken as a QMainWindow (the program's MainWindow is one);
// its category manager, a QObject child of the window, is found by type.
class UIManager : public QObject
{
    Q_OBJECT

public:
    explicit UIManager(QMainWindow *mainWindow, QObject *parent = nullptr);
    ~UIManager() override;

    // Builds the chrome. Called once, right after construction.
    void setupLayout();

    // "General/searchToolbarVisible" of the settings cache.
    static bool isSearchToolbarVisible();

    // Widgets of the chrome (null before setupLayout).
    QMainWindow *mainWindow() const { return m_mainWindow; }
    QStackedWidget *contentStack() const { return m_contentStack; }
    QWidget *searchPage() const { return m_searchPage; }
    QWidget *toolbar() const { return m_toolbar; }
    QWidget *assistantPage() const { return m_assistantPage; }
    // The AI assistant view (null until the assistant page is first shown).
    AIAssistantWidget *assistantView() const { return m_assistantWidget; }
    // The assistant page can be shown (its view is built on first need).
    bool hasAssistantView() const { return true; }
    CategoryUnifiedChromeWidget *categoryChrome() const { return m_categoryChrome; }
    CategoryGroupToolbarWidget *groupToolbar() const { return m_groupToolbar; }
    QScrollArea *categoryScrollArea() const { return m_categoryScrollArea; }
    QWidget *categoryScrollInner() const { return m_categoryScrollInner; }
    MultiLineCategoryTabs *categoryTabs() const { return m_categoryTabs; }
    QScrollArea *scriptScrollArea() const;
    QWidget *scriptListContainer() const { return m_scriptListContainer; }
    QVBoxLayout *scriptListLayout() const { return m_scriptListLayout; }
    QLineEdit *searchInput() const { return m_searchInput; }
    QPushButton *aiSemanticSearchButton() const { return m_aiSemanticSearchButton; }
    QPushButton *refreshButton() const { return m_refreshButton; }
    QPushButton *addScriptButton() const { return m_addScriptButton; }
    QPushButton *settingsButton() const { return m_settingsButton; }
    QPushButton *helpButton() const { return m_helpButton; }
    // The auto-reply switch of the status bar (null before setupStatusBar).
    AutoReplySwitch *autoReplySwitch() const { return m_autoReplySwitch; }
    BookmarkButton *bookmarkButton() const { return m_bookmarkButton; }
    BookmarkListPopup *bookmarkListPopup() const { return m_bookmarkListPopup; }
    bool isSemanticSearchBusy() const { return m_semanticSearchBusy; }
    bool isScriptScrollBarRevealed() const { return m_scriptScrollBarRevealed; }

    // The application style sheet, set once per process by the first chrome.
    static QString applicationStyleSheet();

    // Text signatures of the three settings groups whose change needs work:
    // items joined by "|", booleans as 0/1.
    static QString buildDockConfigSignature();
    static QString buildDockHotkeyConfigSignature();
    static QString buildGeneralConfigSignature();
    QString dockConfigSignature() const { return m_dockConfigSignature; }
    QString dockHotkeyConfigSignature() const { return m_dockHotkeyConfigSignature; }
    QString generalConfigSignature() const { return m_generalConfigSignature; }
    void refreshConfigSignatures();

    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    void searchRequested(const QString &text);
    void aiSemanticSearchRequested(const QString &text);
    void searchInputChanged(const QString &text);
    void clearSearchRequested();
    void dismissSearchHistoryRequested();
    void emptySearchRepeatClickRequested();
    void searchReopenRequested();
    void addScriptRequested();
    void refreshRequested();
    // Declared for the wiring table; the chrome never emits it.
    void addCategoryRequested();
    void bookmarkNavigationRequested(int scriptId);
    void aiGenerateRequested(const QString &text);
    void clearScriptListRequested();
    void settingsApplied(bool showListNumbers);
    void scriptDisplaySettingsApplied();
    void globalHotkeyEnabledChanged(bool enabled);
    // Declared for the wiring table; the chrome never emits it.
    void forceReloadRequested();
    // The settings window was asked for at a page (-1: the default page);
    // emitted before the window opens or shows that page.
    void settingsWindowRequested(int pageIndex);

public slots:
    void updateReadOnlyStatus();
    void setSemanticSearchBusy(bool busy);
    void updateBookmarkList(const QList<Script> &bookmarks);
    void updateCategoryScrollLimit();
    void applyCategoryScrollLimitNow();
    void showSearchView();
    void showAIAssistantView();
    bool isAIAssistantViewActive() const;
    MainWindowFrequentPhrasePanel *getMainFrequentPhrasePanel() const { return m_frequentPhrasePanel; }
    void onShowBookmarkListRequested();

    // Window visibility: shown, restored and activated (from the tray, a
    // second start, the window hotkey); hidden (close, hotkey); the program
    // ended (tray quit, session end).
    void showWindow();
    void hideWindow();
    void quitApp();
    // The settings and help buttons in the status bar.
    void setupStatusBar();

    // Settings glue. openSettings keeps at most one settings window, modal
    // over the main window; a request while it is open shows the given page.
    // Auto-reply does not watch while the window is open: its monitoring is
    // stopped when the window opens and started again when it closes, as
    // long as auto-reply is still on and the session still signed in.
    void openSettings(int pageIndex = -1);
    SettingsDialog *settingsDialog() const;
    void onSettingsChanged();
    void applyGeneralSettingsFromStorage();
    void retranslateUi();
    void applyDeferredStyleSheet();
    // Flips the stored phrase-strip switch; the strip follows it. Returns
    // whether the strip is now shown.
    bool togglePhraseStrip();

    // Auto-reply (UIManagerAutoReply.cpp): the main window's manager of the
    // signed-in session (null without one), and the switch brought in line
    // with it.
    AutoReplyManager *getEffectiveAutoReplyManager() const;
    void syncAutoReplyButtonState();

private:
    void pauseAutoReplyForSettings();
    void resumeAutoReplyAfterSettings(AutoReplyManager *manager);
    void applyGlobalStyleSheet();
    void createSearchPage();
    void createScriptScrollArea();
    void setupToolbarIcons();
    void setupConnections();
    void ensureAssistantPage();
    void createAssistantPage();
    void setScriptScrollBarRevealed(bool on);
    void updateScriptScrollBarReveal();
    void updateAiSemanticButtonStyle();
    void scheduleSearchReopen();
    void dismissSearchHistoryIfEmpty();
    void onSearchTextChanged(const QString &text);
    void onSearchReturnPressed();
    void onAiSemanticSearchClicked();
    void onSearchContextMenu(const QPoint &position);
    bool handleSearchInputEvent(QEvent *event);
    CategoryManager *categoryManager() const;

    QMainWindow *m_mainWindow = nullptr;
    QStackedWidget *m_contentStack = nullptr;
    QWidget *m_searchPage = nullptr;
    QVBoxLayout *m_searchPageLayout = nullptr;
    QWidget *m_toolbar = nullptr;
    QWidget *m_assistantPage = nullptr;
    QVBoxLayout *m_assistantLayout = nullptr;
    AIAssistantWidget *m_assistantWidget = nullptr; // the assistant view, once the page exists
    CategoryUnifiedChromeWidget *m_categoryChrome = nullptr;
    CategoryGroupToolbarWidget *m_groupToolbar = nullptr;
    QScrollArea *m_categoryScrollArea = nullptr;
    QWidget *m_categoryScrollInner = nullptr;
    MultiLineCategoryTabs *m_categoryTabs = nullptr;
    // The script list's scroll area, its viewport and its scroll bar, whose
    // events steer the bar's reveal. Held as plain objects: their last events
    // arrive while the area is being destroyed, when it is no scroll area any
    // more; scriptScrollArea() hands out the area only while it is whole.
    QPointer<QObject> m_scriptScrollArea;
    QPointer<QObject> m_scriptViewport;
    QPointer<QObject> m_scriptScrollBar;
    QWidget *m_scriptListContainer = nullptr;
    QVBoxLayout *m_scriptListLayout = nullptr;
    QLineEdit *m_searchInput = nullptr;
    QPushButton *m_aiSemanticSearchButton = nullptr;
    QPushButton *m_refreshButton = nullptr;
    QPushButton *m_addScriptButton = nullptr;
    QFrame *m_toolbarSeparators[2] = {nullptr, nullptr};
    BookmarkButton *m_bookmarkButton = nullptr;
    BookmarkListPopup *m_bookmarkListPopup = nullptr;
    QPushButton *m_settingsButton = nullptr;
    QPushButton *m_helpButton = nullptr;
    MainWindowFrequentPhrasePanel *m_frequentPhrasePanel = nullptr;
    QPointer<SettingsDialog> m_settingsDialog;
    AutoReplySwitch *m_autoReplySwitch = nullptr;

    bool m_semanticSearchBusy = false;
    QString m_dockConfigSignature;
    QString m_dockHotkeyConfigSignature;
    QString m_generalConfigSignature;
    bool m_globalStyleApplied = false;
    bool m_categoryScrollLimitApplying = false;
    bool m_categoryScrollLimitPending = false;
    int m_lastStripWidth = -1;
    int m_lastStripHeight = -1;
    bool m_scriptScrollBarRevealed = false;
    bool m_focusLostToDeactivation = false;
    bool m_searchReopenPending = false;
    bool m_rightClickPending = false;
    bool m_contextMenuOpen = false;
    QString m_lastSearchText;
};
