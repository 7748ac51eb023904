#pragma once

#include <QHash>
#include <QMutex>
#include <QSet>
#include <QSettings>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

// The interface settings of the program: one process-wide object over the
// per-user INI file (organisation "Calvenor", application "settings"). It keeps
// a cached copy of the interface keys; setters clamp the value, and write the
// key only when the cached value changes. Setters never sync: callers that
// must persist at once call sync() themselves.
//
// Other groups of the same file (cloud, autoReply, update, device, server,
// translation, fileBrowser, ui) belong to their owners, which open the file
// with settings objects of their own; this class neither reads nor caches them.
//
// Writes happen on the GUI thread. Worker threads (script formatting, search)
// may read any getter at any time: scalar values are atomics and text values
// are guarded by a mutex, so a read never races a write.
class AppSettings
{
public:
    static AppSettings &instance();

    // The most the settings file holds: far beyond what the program writes.
    static constexpr qint64 kMaxFileBytes = 16 * 1024 * 1024;
    // The settings file's path, found without opening it.
    static QString filePath();
    // At the start, before anything opens the settings: every reader opens
    // the file by its name and reads it whole (and a FIFO there holds the
    // opening for ever), so anything but a regular file of at most
    // kMaxFileBytes at path (a FIFO, a device, a folder, an oversized file)
    // and a file that is no text (bytes that are not UTF-8, or hold a NUL)
    // is renamed aside with a log line naming why; the settings then start
    // from their defaults. False when something was in the way.
    static bool setAsideUnusableFile(const QString &path = filePath());

    // The chat-client keys of the per-client docking switches, in load order.
    static const QStringList &dockAppKeys();

    // The settings file itself, for callers that sync or read keys of their own.
    QSettings &settings() { return store; }
    void sync();
    // Called once per process, on the GUI thread, the first time the file
    // cannot be written (a full disk, a folder that refuses writes); every
    // change is written at the next turn of the event loop, so the first
    // failed change is the one noticed. Without a handler nothing is told.
    void setSaveFailureHandler(std::function<void(const QString &file)> handler);

    // Re-reads every cached key from the file (the constructor calls it).
    void load();

    bool showListNumbers() const { return m_showListNumbers; }
    void setShowListNumbers(bool value);
    bool bookmarkParticipatesInListNumbers() const { return m_bookmarkParticipatesInListNumbers; }
    void setBookmarkParticipatesInListNumbers(bool value);
    bool scriptSingleLineDisplay() const { return m_scriptSingleLineDisplay; }
    void setScriptSingleLineDisplay(bool value);
    bool scriptHoverPreviewEnabled() const { return m_scriptHoverPreviewEnabled; }
    void setScriptHoverPreviewEnabled(bool value);
    int listFontSize() const { return m_listFontSize; }
    void setListFontSize(int value);
    int scriptTitleWidthPercent() const { return m_scriptTitleWidthPercent; }
    void setScriptTitleWidthPercent(int value);
    QString defaultScriptTitleColor() const;
    void setDefaultScriptTitleColor(const QString &value);
    QString defaultScriptTitleTextColor() const;
    void setDefaultScriptTitleTextColor(const QString &value);
    QString defaultBookmarkTitleColor() const;
    void setDefaultBookmarkTitleColor(const QString &value);
    QString defaultBookmarkTitleTextColor() const;
    void setDefaultBookmarkTitleTextColor(const QString &value);
    QString customScriptTitleColor() const;
    void setCustomScriptTitleColor(const QString &value);
    int categoryTabTextChars() const { return m_categoryTabTextChars; }
    void setCategoryTabTextChars(int value);
    bool doubleClickAutoSend() const { return m_doubleClickAutoSend; }
    void setDoubleClickAutoSend(bool value);
    bool frequentPhraseAutoSend() const { return m_frequentPhraseAutoSend; }
    void setFrequentPhraseAutoSend(bool value);
    bool searchToolbarVisible() const { return m_searchToolbarVisible; }
    void setSearchToolbarVisible(bool value);
    bool launchAtStartup() const { return m_launchAtStartup; }
    void setLaunchAtStartup(bool value);
    bool dockFrequentPhrasesEnabled() const { return m_dockFrequentPhrasesEnabled; }
    void setDockFrequentPhrasesEnabled(bool value);
    bool mainFrequentPhrasesPanelEnabled() const { return m_mainFrequentPhrasesPanelEnabled; }
    void setMainFrequentPhrasesPanelEnabled(bool value);
    bool clipHistoryEnabled() const { return m_clipHistoryEnabled; }
    void setClipHistoryEnabled(bool value);
    QString language() const;
    void setLanguage(const QString &value);
    bool hotkeyGlobalEnabled() const { return m_hotkeyGlobalEnabled; }
    void setHotkeyGlobalEnabled(bool value);
    QString dockSide() const;
    void setDockSide(const QString &value);
    bool dockSearchbarEnabled() const { return m_dockSearchbarEnabled; }
    void setDockSearchbarEnabled(bool value);
    bool dockLastActive() const { return m_dockLastActive; }
    void setDockLastActive(bool value);
    bool topEdgeAutoHideLastActive() const { return m_topEdgeAutoHideLastActive; }
    void setTopEdgeAutoHideLastActive(bool value);
    bool dockSideFollowTargetVisibility() const { return m_dockSideFollowTargetVisibility; }
    void setDockSideFollowTargetVisibility(bool value);
    int dockSidePanelWidthLogical() const { return m_dockSidePanelWidthLogical; }
    void setDockSidePanelWidthLogical(int value);
    QString dockSearchBarActivateHotkey() const;
    void setDockSearchBarActivateHotkey(const QString &value);
    QString dockAiRecommendHotkey() const;
    void setDockAiRecommendHotkey(const QString &value);
    QString windowToggleHotkey() const;
    void setWindowToggleHotkey(const QString &value);
    QString topEdgeAutoHideHotkey() const;
    void setTopEdgeAutoHideHotkey(const QString &value);

    // Per-client docking switches ("dock/apps/" + client key, default false).
    bool isDockAppEnabled(const QString &clientKey) const;
    void setDockAppEnabled(const QString &clientKey, bool enabled);

    // Collapsed bookmark rows of a category ("bookmarkCollapse/category_<id>"),
    // read lazily per category and served from memory afterwards.
    QSet<int> collapsedBookmarks(int categoryId);
    void setCollapsedBookmarks(int categoryId, const QSet<int> &ids);

    // The auto-send choice of the send in progress when the override is
    // active, else the "double-click sends at once" setting.
    bool effectiveAutoSend() const;

    // Run-time auto-send override, never stored: the script controller sets
    // the value and raises the flag before a send that carries its own choice,
    // and lowers the flag when that send ends or cannot start.
    std::atomic<bool> autoSendOverrideActive{false};
    std::atomic<bool> autoSendOverrideValue{false};

    AppSettings(const AppSettings &) = delete;
    AppSettings &operator=(const AppSettings &) = delete;

private:
    AppSettings();

    void setBool(std::atomic<bool> &member, const char *key, bool value);
    void setInt(std::atomic<int> &member, const char *key, int value, int low, int high);
    void setText(QString &member, const char *key, const QString &value);
    QString readText(const QString &member) const;
    void migrateDefaultBookmarkColor();
    void scheduleSaveCheck();

    QSettings store;
    std::function<void(const QString &)> m_saveFailureHandler;
    std::atomic<bool> m_saveFailureReported{false};
    std::atomic<bool> m_saveCheckScheduled{false};
    mutable QMutex textMutex; // guards the QString members and the hashes below

    std::atomic<bool> m_showListNumbers{false};
    std::atomic<bool> m_bookmarkParticipatesInListNumbers{false};
    std::atomic<bool> m_scriptSingleLineDisplay{true};
    std::atomic<bool> m_scriptHoverPreviewEnabled{true};
    std::atomic<int> m_listFontSize{13};
    std::atomic<int> m_scriptTitleWidthPercent{50};
    QString m_defaultScriptTitleColor;
    QString m_defaultScriptTitleTextColor;
    QString m_defaultBookmarkTitleColor;
    QString m_defaultBookmarkTitleTextColor;
    QString m_customScriptTitleColor;
    std::atomic<int> m_categoryTabTextChars{5};
    std::atomic<bool> m_doubleClickAutoSend{false};
    std::atomic<bool> m_frequentPhraseAutoSend{true};
    std::atomic<bool> m_searchToolbarVisible{true};
    std::atomic<bool> m_launchAtStartup{false};
    std::atomic<bool> m_dockFrequentPhrasesEnabled{true};
    std::atomic<bool> m_mainFrequentPhrasesPanelEnabled{true};
    std::atomic<bool> m_clipHistoryEnabled{true};
    QString m_language;
    std::atomic<bool> m_hotkeyGlobalEnabled{true};
    QString m_dockSide;
    std::atomic<bool> m_dockSearchbarEnabled{true};
    std::atomic<bool> m_dockLastActive{false};
    std::atomic<bool> m_topEdgeAutoHideLastActive{false};
    std::atomic<bool> m_dockSideFollowTargetVisibility{false};
    std::atomic<int> m_dockSidePanelWidthLogical{385};
    QString m_dockSearchBarActivateHotkey;
    QString m_dockAiRecommendHotkey;
    QString m_windowToggleHotkey;
    QString m_topEdgeAutoHideHotkey;

    QHash<QString, bool> dockAppEnabled;
    QHash<int, QSet<int>> collapsedBookmarksByCategory;
    QSet<int> collapsedBookmarksLoaded;
};
