#pragma once

// The engine of unattended replying. While enabled and monitoring, a check
// timer fires at a jittered interval; each tick visits the enabled platforms
// in a fixed order. A visit runs the platform's step: the popup-client cycle
// for the six popup clients, or a step another unit installs
// (setPlatformStep). One conversation is answered at a time across all
// platforms:
//  - the session lock names the platform whose reply chain runs; a second
//    chain is refused, never takes over;
//  - `sending` marks a send in flight; every send runs under the 15 s send
//    watchdog, and the turn watchdog covers the whole turn (from the lock or
//    `sending` until both are given back): a turn that outlives it with
//    nothing in flight that could still end it is abandoned;
//  - stop and both watchdogs abort the running sender and drop its late
//    completion;
//  - every timer step and visit first checks that this run of monitoring is
//    still the current one, and otherwise only releases what it holds.
// The idle test reads the desktop's last-input time and does not count the
// program's own synthetic input (the input layer records it, see
// platform::ownInput). A chain asks again after every wait, before it
// activates, clicks or types (continueTurn).
//
// Settings are read once at construction and written in full after every
// change (INI file of AppSettings). Nothing here waits on the GUI thread:
// waits are timers, the workbench search runs on the thread pool.

#include "autoreply/AutoReplyHandler.h"
#include "autoreply/AutoReplyReplyPath.h"
#include "autoreply/AutoReplyTables.h"
#include "core/Script.h"
#include "platform/Types.h"

#include <QFutureWatcher>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

class ClipboardManager;
class QSettings;
class DatabaseManager;
class ScriptController;
class WindowManager;

namespace tivra::platform {
class Timer;
}

class AutoReplyManager : public QObject
{
    Q_OBJECT

public:
    using WindowId = tivra::platform::WindowId;

    static constexpr int kSendWatchdogMs = 15000;
    // Longer than the longest turn up to its send: two 45 s vision calls (the
    // unread list, then the chat) plus the waits between the steps. The reply
    // task and the send are bounded on their own and extend it.
    static constexpr int kLockAgeLimitMs = 120000;
    static constexpr int kWeChatFlashWindowMs = 300000;
    static constexpr int kImmediateCheckDelayMs = 50;

    AutoReplyManager(ClipboardManager *clipboard, WindowManager *windows, ScriptController *scripts,
                     DatabaseManager *database, QObject *parent = nullptr);
    // settingsScope: the group of the settings file that holds this manager's
    // settings ("<scope>/autoReply/..."); the main window gives each account
    // its own, since clients and category ids belong to one account's
    // library. Empty: the file's own "autoReply" group.
    AutoReplyManager(ClipboardManager *clipboard, WindowManager *windows, ScriptController *scripts,
                     DatabaseManager *database, const QString &settingsScope, QObject *parent = nullptr);
    ~AutoReplyManager() override;

    // ---- platforms
    static QStringList supportedPlatforms();
    static QString platformDisplayName(const QString &key);

    // ---- plug-ins
    // Installs the handler of a platform (the manager becomes its parent,
    // takes its completions and gives it the stored click geometry). A
    // previous handler of the key is deleted.
    void setHandler(const QString &key, AutoReplyHandler *handler);
    AutoReplyHandler *handler(const QString &key) const;
    // The step a visit of key runs instead of the built-in one.
    void setPlatformStep(const QString &key, std::function<void()> step);
    void setReplyPath(std::unique_ptr<AutoReplyReplyPath> path);
    // Finishes key's sends instead of the built-in completion (the reply
    // queue has been given its turn, sending is off); it reports the outcome
    // and releases the lock itself.
    void setCompletionStep(const QString &key, std::function<void(bool success)> step);
    // Where scripts and categories come from (default: the ScriptController).
    struct ScriptSource
    {
        std::function<QList<Script>(int categoryId)> scriptsOfCategory;
        std::function<bool(int categoryId)> categoryExists;
    };
    void setScriptSource(ScriptSource source);
    // The main database connection the match task clones for its thread
    // (default: the DatabaseManager's; tests name their own).
    QString mainConnectionName() const;
    void setMainConnectionName(const QString &name) { m_mainConnectionName = name; }

    // ---- settings
    int checkInterval() const { return m_checkInterval; }
    bool isAddRandomEmoji() const { return m_addRandomEmoji; }
    bool isIdleTimeEnabled() const { return m_idleTimeEnabled; }
    int idleTimeSeconds() const { return m_idleTimeSeconds; }
    void setCheckInterval(int ms);
    void setAddRandomEmoji(bool on);
    void setIdleTimeEnabled(bool on);
    void setIdleTimeSeconds(int seconds);

    bool isPlatformEnabled(const QString &key) const;
    int platformCategoryId(const QString &key) const;
    int aiReplyCategoryId(const QString &key) const;
    int replyMode(const QString &key) const;
    bool isAiMode(const QString &key) const { return replyMode(key) == 1; }
    bool isAiFallbackEnabled(const QString &key) const;
    void setPlatformEnabled(const QString &key, bool on);
    void setPlatformCategoryId(const QString &key, int id);
    void setPlatformReplyMode(const QString &key, int mode);
    void setPlatformAiReplyCategoryId(const QString &key, int id);
    void setPlatformAiFallbackEnabled(const QString &key, bool on);

    // Click geometry (held by the handler; defaults without one) and
    // post-click waits, for the platforms of autoreply::clickGeometryTable.
    double clickXRatio(const QString &key) const;
    int clickYOffset(const QString &key) const;
    void setClickXRatio(const QString &key, double ratio);
    void setClickYOffset(const QString &key, int offset);
    int postClickWaitMs(const QString &key) const;
    void setPostClickWaitMs(const QString &key, int ms);

    Script pickRandomScript(int categoryId);
    QString appendRandomEmoji(const QString &text);
    QString validateEnabledPlatformCategories();
    // What the user is told when key was switched off because its reply
    // mode has no category left.
    static QString categoryGoneNotice(const QString &key);
    // False when the category key's reply mode uses was deleted from the
    // library: key is then switched off (the whole of auto-reply when it was
    // the last one on), a turn of key under way ends at once, and
    // platformSwitchedOff tells why. True otherwise, also when no category
    // is set (the reply path reports that itself).
    bool checkPlatformCategory(const QString &key);

    void saveSettings();
    QString settingsScope() const { return m_settingsScope; }

    // ---- loop
    bool isEnabled() const { return m_enabled; }
    bool isMonitoring() const { return m_monitoring; }
    void enable();
    void disable();
    void startMonitoring();
    void stopMonitoring();
    int nextCheckIntervalMs() const;
    void scheduleNextCheck();
    bool isCheckScheduled() const;
    // The run of monitoring (raised by every start and stop); a step of an
    // older run only releases what it holds.
    quint64 currentRun() const { return m_run; }
    bool isCurrentRun(quint64 run) const { return m_monitoring && run == m_run; }
    int userIdleSeconds();
    // The idle test passes (or is switched off).
    bool isUserAway() { return !m_idleTimeEnabled || userIdleSeconds() >= m_idleTimeSeconds; }
    // No other program holds the whole keyboard (a screen locker, an open
    // menu), so a reply's keys could be typed. Asked before the clicks that
    // prepare a reply: nothing is clicked for a reply that could not be
    // typed. When held, key's status says so and the answer is false.
    bool keyboardFree(const QString &key);
    // The status of the last failed send, its reason first: the earlier
    // unsent reply that withheld it, the keyboard taken, the target gone from
    // the front; "回复失败" alone only when none of them is known.
    QString lastReplyFailure() const { return m_lastReplyFailure; }
    // Why key's replies are held (its chat input holds what the program may
    // not send or delete, or cannot be read), for as long as that lasts;
    // empty when they are not.
    QString holdReason(const QString &key) const;
    // Whether key's replies are held because its chat input cannot be read.
    bool isHeldUnreadable(const QString &key) const;
    // The reason of a hold on window's unreadable input.
    static QString unreadableReason(WindowId window);
    // The user lets key's next reply go into that window without the read
    // of its input, once.
    void replyAnyway(const QString &key);
    void emitDetectionStatus(const QString &key, const QString &text);
    // The status of a visit that found nothing new: while key's replies are
    // held, the hold's reason is told instead. Known by the call, not by its
    // text, so that it holds in every interface language.
    void emitNothingNewStatus(const QString &key, const QString &text);
    // A session error (VisionExtractClient::isSessionError) ends auto-reply
    // instead (endOnSessionError).
    void emitError(const QString &key, const QString &text);
    // True when error says the cloud refused the session (or there is none):
    // auto-reply is then switched off at once and the error reported; a
    // chain that got it stops without another step. False otherwise.
    bool endOnSessionError(const QString &key, const QString &error);

    // ---- turn, lock, sending
    bool canScheduleNextCheck() const;
    // False (and a warning) when another platform holds the lock.
    bool acquireSessionLock(const QString &key);
    void releaseSessionLock(const QString &key);
    QString sessionLockPlatform() const { return m_sessionLock; }
    void setSending(bool sending);
    bool isSending() const { return m_sending; }
    void startSendWatchdog();
    bool isSendWatchdogActive() const;
    // The turn watchdog is running (a turn is under way).
    bool isTurnAgeActive() const;
    // Ends the turn under way whatever step it is at, the way a stop does
    // (send aborted, binding given up, marks cleared, a new run for the
    // steps still pending); monitoring goes on.
    void abandonTurn();
    bool mustWaitForTurn(const QString &key);
    bool isAnyOtherPlatformEnabled(const QString &key) const;
    void noteReplySent(const QString &key);
    // Asked by a chain after every wait (a timer, a vision read, reply
    // selection) and right before it activates, clicks or types: true while
    // this run is current, key holds the turn, the user is still away (when
    // the idle test is on) and window, when given, still exists and shows.
    // Otherwise the turn is given up: queued scripts dropped, sending off,
    // lock released, and a status or error says why. Nothing is clicked or
    // restored after a give-up.
    bool continueTurn(const QString &key, WindowId window = 0);
    bool isYieldPending(const QString &key) const;
    int pendingBindCount() const { return m_pendingBindCount; }
    // QQ's first check after it was switched on (set by setPlatformEnabled;
    // the QQ step clears it once it has looked).
    bool isQQFirstCheckPending() const { return m_qqFirstCheckPending; }
    void clearQQFirstCheck() { m_qqFirstCheckPending = false; }

    // Sends one script of key's reply into window under the watchdog; used
    // by the send functions handed to the reply path. The send asks
    // continueTurn before every raise, paste, click and Enter
    // (WindowManager::setSendCheck) and stops at the first no.
    void sendThroughHandler(const QString &key, WindowId window, const Script &script);
    // The reply path ended without sending: sending off, key's client window
    // (when given, still there, auto-reply still on and the user away) back
    // in the state its step found it in, then the lock released. The
    // restore's clicks are steps on timers that ask continueTurn first.
    void finishWithoutReply(const QString &key, const QString &error = QString(), WindowId window = 0);
    // Hands a bound, checked window to reply selection (the reply path).
    void selectAndSendAsync(const QString &key, WindowId window, AutoReplyReplyPath::SendFunction send,
                            const QStringList &messages = QStringList(), const QString &context = QString());
    bool hasPendingReplyTask() const { return m_replyPath && m_replyPath->hasPendingTask(); }

    // ---- WeChat flash state (taskbar flashes of WeChat)
    // A flash came within the last 5 minutes.
    bool isWeChatFlashActive() const;
    // The Agiso conversation being answered was opened from the vision
    // service's reading of the list (not from the assistant's own session
    // list): reply selection then reads it from a screenshot only.
    bool isAgisoVisionRead() const { return m_agisoVisionRead; }
    void setAgisoVisionRead(bool on) { m_agisoVisionRead = on; }
    // A flash was accepted and no WeChat scan has started since.
    bool isWeChatImmediateCheckPending() const { return m_weChatFlashPending; }
    void clearWeChatImmediateCheck() { m_weChatFlashPending = false; }

    // ---- popup binding
    using BoundCallback = std::function<void(WindowId)>;
    // pid: the popup's process as read before its click (the click usually
    // closes the popup); 0: read from the popup now.
    void startAsyncPopupWindowBinding(const QString &key, WindowId popup, BoundCallback onBound,
                                      std::function<void()> onFailed, tivra::platform::ProcessId pid = 0);
    // Pool thread: the workbench of the popup's own process pid, or 0 after
    // the key's budget of attempts 100 ms apart (at once when cancelled).
    static WindowId resolvePopupBoundWindow(WindowId popup, tivra::platform::ProcessId pid, const QString &key,
                                            std::shared_ptr<std::atomic<bool>> cancelled = nullptr);
    static WindowId acceptBindCandidate(const QString &key, WindowManager *windows, WindowId candidate);
    static bool isReminderOrFloatingBarWindow(WindowId window);
    static bool passesPlatformTest(const QString &key, WindowManager *windows, WindowId root);
    // Checks the bound window (replacing it by its root), brings it to the
    // front and calls done(ok, window) once the focus is verified or not.
    // Waits are timers; done never runs after a stop, nor after the turn was
    // given up (continueTurn, asked before the activation and after it).
    void prepareBoundWindow(const QString &key, WindowId window, std::function<void(bool, WindowId)> done);

    // ---- shutdown
    void beginAsyncCleanup();

signals:
    void statusChanged(bool isRunning);
    void enabledChanged(bool enabled);
    void configurationChanged();
    void autoReplySent(const QString &platform, bool success, const QString &message);
    void errorOccurred(const QString &platform, const QString &error);
    void detectionStatus(const QString &platform, const QString &status);
    void noPlatformEnabled();
    void cleanupFinished();
    // key was switched off by the manager itself; notice says why.
    void platformSwitchedOff(const QString &platform, const QString &notice);

public slots:
    void triggerWeChatImmediateCheck();
    void onCheckTimer();
    // The library changed: every enabled platform whose category is gone is
    // switched off (checkPlatformCategory).
    void checkPlatformCategories();

private:
    // settings
    void loadSettings();
    // The stored click geometry of key, given to its handler (when it has one).
    void applyStoredClickGeometry(QSettings &settings, const QString &key);
    QSettings *openSettings() const;
    void settingsChanged();  // saves, then emits configurationChanged
    // loop
    void visit(const QString &key);
    void runWeChatStep(bool due);
    // turn
    void onSendWatchdogTimeout();
    void onLockAgeTimeout();
    void startTurnClock();
    void abortRunningSend();
    // popup cycle
    void processPopupClient(const QString &key);
    void onPopupClicked(const QString &key, quint64 run, WindowId popup, tivra::platform::ProcessId pid, bool clicked);
    void onPopupBound(const QString &key, quint64 run, WindowId popup, WindowId bound);
    void onPopupBindFailed(const QString &key, WindowId popup);
    void runDelayedReply(const QString &key, quint64 run, WindowId bound);
    // completion
    void onSendCompleted(const QString &key, bool success);
    // cleanup
    void onCleanupPoll();
    void finishCleanup();

    // Handed to the per-client handlers and the reply path.
    ClipboardManager *m_clipboard = nullptr;
    QPointer<WindowManager> m_windows;
    QPointer<ScriptController> m_scripts;
    DatabaseManager *m_database = nullptr;
    ScriptSource m_source;
    QString m_settingsScope;
    QString m_mainConnectionName;

    QHash<QString, QPointer<AutoReplyHandler>> m_handlers;
    QHash<QString, std::function<void()>> m_steps;
    QHash<QString, std::function<void(bool)>> m_completionSteps;
    std::unique_ptr<AutoReplyReplyPath> m_replyPath;

    // settings
    int m_checkInterval = 5000;
    bool m_addRandomEmoji = true;
    bool m_idleTimeEnabled = true;
    int m_idleTimeSeconds = 15;
    QHash<QString, bool> m_platformEnabled;
    QHash<QString, int> m_categoryId;
    QHash<QString, int> m_aiCategoryId;
    QHash<QString, int> m_replyMode;
    QHash<QString, bool> m_aiFallback;
    QHash<QString, int> m_postClickWait;
    int m_lastEmojiIndex = -1;  // guarded by m_emojiMutex (the match task appends too)
    QMutex m_emojiMutex;

    // loop
    tivra::platform::Timer *m_checkTimer = nullptr;
    tivra::platform::Timer *m_sendWatchdog = nullptr;
    tivra::platform::Timer *m_lockAgeTimer = nullptr;
    bool m_enabled = false;
    bool m_monitoring = false;
    quint64 m_run = 0;  // raised by every start and stop of monitoring
    quint32 m_lastUserInputTick = 0;
    qint64 m_weChatFlashAt = -1;  // monotonic ms of the last flash; -1 = none
    bool m_agisoVisionRead = false;
    bool m_weChatFlashPending = false;
    bool m_weChatImmediate = false;
    int m_skippedWeChatVisits = 0;
    int m_qqWeChatAlternation = 0;
    bool m_qqFirstCheckPending = true;

    // turn
    QString m_sessionLock;
    bool m_sending = false;
    QString m_sendInFlight;  // platform whose handler is typing; empty = none
    WindowId m_sendWindow = 0;  // the window it types into
    QString m_lastReplyFailure;
    QHash<QString, WindowId> m_heldWindows;  // a client's window whose input held its reply back
    int m_pendingBindCount = 0;
    QString m_yieldPlatform;

    // binding
    QPointer<QFutureWatcher<WindowId>> m_popupBindWatcher;
    std::shared_ptr<std::atomic<bool>> m_bindCancelled;  // set by a stop: the search gives up

    // cleanup
    bool m_asyncCleanupDone = false;
    tivra::platform::Timer *m_cleanupPoll = nullptr;
    qint64 m_cleanupStartedMs = 0;
};
