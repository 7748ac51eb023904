#pragma once

#include "core/Category.h"
#include "core/FrequentPhrase.h"
#include "core/Script.h"
#include "platform/Types.h"
#include "storage/CategoryModel.h"
#include "storage/FrequentPhraseModel.h"
#include "storage/ScriptModel.h"

#include <QJsonArray>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class ClipboardManager;
class CloudService;
class DockManager;
class DatabaseManager;
class ImageFileManager;
class ManualSendLock;
class SendStrategyManager;
class SyncService;
class WindowManager;

// The one object through which the user interface reaches both the local
// library and the send engine.
//
// Library: it holds the category, frequent-phrase and script models and
// forwards to them; operations that keep an error text clear lastError()
// first and copy the model's text into it when they fail. A new script is
// created cloud first (addScriptCloudFirst).
//
// Sending: every send (script, phrase, text, clipboard item, file list, and
// the attachment that follows a script) comes through the send entries and
// one path: it takes the manual-send lock with a token of its own, finds the
// target window, hands the work to the send strategy (which runs one send at
// a time) and releases the lock when its own send completes; the completion
// of any other send frees nothing. An attachment follows the script as a
// file send once the script has been typed, under the same token; the lock is
// held until the file has gone too.
//
// A minimised chat window taken as the target is asked to restore and looked
// at on timers until it is back: the entry has then started the send (the
// lock is held meanwhile) and its outcome comes as sendCompleted. The GUI
// thread never waits for it.
//
// GUI thread only.
class ScriptController : public QObject
{
    Q_OBJECT

public:
    using WindowId = tivra::platform::WindowId;

    // The result of one batch title colour request to the cloud.
    struct BatchTitleColorResult
    {
        bool success = false;
        QString message;
        QJsonArray affectedScripts;
        int count = 0;
    };

    explicit ScriptController(DatabaseManager *databaseManager = nullptr, QObject *parent = nullptr);
    ~ScriptController() override;

    ClipboardManager *clipboardManager() const { return m_clipboard; }
    WindowManager *windowManager() const { return m_windows; }
    SendStrategyManager *sendStrategyManager() const { return m_strategy; }
    ManualSendLock *manualSendLock() const { return m_lock; }
    CategoryModel *categoryModel() { return &m_categoryModel; }
    FrequentPhraseModel *frequentPhraseModel() { return &m_phraseModel; }
    ScriptModel *scriptModel() { return &m_scriptModel; }

    // ---- Wiring ----

    void setSyncService(SyncService *service);
    // The dock, while one exists (null when it goes): sends then go to the
    // docked chat window while it is usable.
    void setDockManager(DockManager *dockManager);
    WindowId getDockTargetWindow() const;
    bool isDatabaseReady() const;
    WindowId getLastTargetWindow() const;
    // The cloud service of the signed-in session; null while the script
    // model has no sync service.
    CloudService *getCloudService() const;
    ImageFileManager *imageFileManager() const;
    void notifyFrequentPhrasesChanged() { emit frequentPhrasesChanged(); }
    void stopWindowTracking();

    QString lastError() const { return m_lastError; }
    int lastSavedScriptId() const { return m_lastSavedScriptId; }
    QJsonArray lastAffectedScripts() const { return m_lastAffectedScripts; }

    // ---- Categories and groups ----

    QList<Category> getAllCategories();
    QList<Category> getCategoriesByGroup(int groupId);
    QList<CategoryGroup> getAllCategoryGroups();
    bool addCategory(const QString &name, const QString &color, int sortOrder, int groupId);
    bool updateCategory(int id, const QString &name, const QString &color, int sortOrder, int groupId);
    bool moveCategoryToGroup(int categoryId, int groupId);
    int getDefaultCategoryGroupId();
    bool isAiTempCategoryGroup(int groupId);
    bool saveCategoryGroup(const CategoryGroup &group);
    bool deleteCategoryGroup(int groupId);
    bool deleteCategory(int id);
    bool moveCategoryUp(int id);
    bool moveCategoryDown(int id);
    bool setCategoryColor(int id, const QString &color);
    bool convertCategoryGroupTeam(int groupId, int teamId);
    bool convertCategoryGroupPersonal(int groupId);
    bool convertCategoryTeam(int categoryId, int teamId);
    bool convertCategoryPersonal(int categoryId);

    // ---- Scripts ----

    QList<Script> getScriptsByCategory(int categoryId);
    Script getScriptById(int id);
    QList<Script> getAllScripts();
    // Only id, category id, title and hotkey are filled.
    QList<Script> getScriptsWithHotkeys();
    QList<Script> getScriptsByHotkey(const QString &hotkey);
    QList<Script> getKeywordScriptsByCategory(int categoryId);
    QList<Script> getScriptsByCategoryPaged(int categoryId, int offset, int limit);
    int getScriptCountByCategory(int categoryId);
    QList<Script> searchScripts(const QString &keyword);
    // The keyword search as ranked ids, and the light records of the ids a
    // result list shows (ScriptModel::searchScriptIds, searchRecords).
    QList<int> searchScriptIds(const QString &keyword);
    QList<Script> searchRecords(const QList<int> &ids);
    void mergeScriptsIntoCache(const QList<Script> &scripts);
    void clearScriptCache();
    bool insertScriptAt(int categoryId, const QString &title, const QString &htmlContent, const QString &color,
                        int sortOrder, int itemType);
    bool addScript(const Script &script);
    bool updateScript(const Script &script);
    bool updateScriptLocalOnly(const Script &script);
    bool deleteScript(int id);
    bool batchUpdateScriptOrder(int categoryId, const QList<int> &scriptIds);
    bool updateScriptHotkey(int id, const QString &hotkey);
    bool removeScriptHotkey(int id);
    QString getScriptHotkey(int id);

    // Creates (or, for a script with a cloud id, saves again) the script in
    // the cloud, then writes the local row with the server's id, times and
    // sort order. A new script's images are uploaded first; for an existing
    // one only imagesToUpload. On success lastSavedScriptId() names the row;
    // with reorder, lastAffectedScripts() the neighbours the cloud renumbered.
    // A new script without a client request id gets one that stays the same
    // for a retry of the same script after a failure, so the cloud never
    // makes it twice.
    bool addScriptCloudFirst(const Script &script, bool reorder, const QStringList &imagesToUpload = {});

    // ---- Frequent phrases ----

    QList<FrequentPhrase> getFrequentPhrases();
    bool addFrequentPhrase(const QString &text);
    bool updateFrequentPhrase(int id, const QString &text);
    bool deleteFrequentPhrase(int id);
    bool moveFrequentPhraseUp(int id);
    bool moveFrequentPhraseDown(int id);

    // ---- AI temporary category and batch title colours ----

    static bool isTemporaryAiCategoryName(const QString &name);
    int getTemporaryAiCategoryId();
    void clearTemporaryAiScripts();
    void removeTemporaryAiCategory();
    bool saveTemporaryAiScripts(const QList<Script> &suggestions);
    int saveTemporaryAiScript(const Script &suggestion);
    // scopeType "category" (local category id) or "group" (local group id);
    // field "color" or "text_color". Cloud first, then the local rows; in a
    // group, what the cloud accepted before a failure is applied locally too.
    bool batchUpdateScriptTitleColors(const QString &scopeType, int scopeId, const QString &field,
                                      const QString &value, bool onlyUnset, int itemType, int *outCount = nullptr);
    static BatchTitleColorResult requestBatchTitleColors(const QString &scopeType, int scopeCloudId,
                                                         const QString &field, const QString &value, bool onlyUnset,
                                                         int itemType);
    // The wait for one batch colour reply (30 s in the program).
    static void setBatchColorWaitMs(int ms);

    // ---- Send entries ----

    // The core manual send; true when a sender started, or when the send
    // waits for its minimised target to come back (sendCompleted follows
    // either way).
    bool sendScriptByWindowType(const Script &script, int dedupeHint = 0, bool forceAutoSend = false);
    bool sendScript(const Script &script) { return sendScriptByWindowType(script); }
    bool sendScriptDirect(const Script &script, bool forceAutoSend) { return sendScriptByWindowType(script, 0, forceAutoSend); }
    bool sendScriptToTarget(const Script &script) { return sendScriptByWindowType(script); }
    // overrideMode: > 0 press Enter, 0 do not, < 0 the stored setting.
    bool sendScriptWithAutoSend(const Script &script, int overrideMode);
    bool sendTextContent(const QString &text, int dedupeHint, int overrideMode);
    bool sendScriptToWindow(const Script &script, WindowId window);
    // One script bound to the hotkey is sent to the window; several are
    // offered through multiScriptHotkeyTriggered (once a minimised target is
    // back).
    void dispatchHotkeyScripts(const QString &hotkey, WindowId window);
    // A file send takes the lock like any other send: refused while another
    // send runs, and others are refused while it runs.
    bool sendFilesByWindowType(const QStringList &files, int overrideMode = -1);
    bool sendFileByWindowType(const QString &file) { return sendFilesByWindowType({file}); }
    // Puts the text into the window in front with one paste; refused when one
    // of the program's own windows is in front.
    bool pasteTextToForegroundWindow(const QString &text);
    // Pastes the text into the window used before the program's own (one
    // paste, under the send rule of WindowManager): true when the paste was
    // started; done then gets whether it went in, 100 ms later on the clock.
    bool pasteTextToLastTargetWindow(const QString &text, std::function<void(bool pasted)> done = {});
    bool sendScriptToCurrentWindow(const Script &script);
    // A send into this window (forceAutoSend: with its final Enter).
    bool sendScriptDirectToWindow(const Script &script, WindowId window, bool forceAutoSend);
    bool sendScriptToResolvedTarget(const Script &script);
    bool simulatePaste();
    bool simulateEnter();
    bool setClipboardText(const QString &text);

    // The target: the docked chat window (or the window of its client the
    // agent uses), else the most recent external window; visible and not
    // minimised; 0 when there is none.
    WindowId resolveTargetWindow() const;

    // Whether an attachment path may be sent: it resolves to an existing file
    // inside the user's attachments folder.
    static bool isSendableAttachment(const QString &path);

    // Whether a send of the entries is under way (the lock is held).
    bool isSending() const;

    // Windows titled like one of the program's own.
    static bool isOwnWindowTitle(const QString &title);

    // The floating tip of the send entries goes through this handler when
    // one is set (tests read it), else to the screen.
    using TipHandler = std::function<void(const QString &text, int durationMs)>;
    static void setTipHandler(TipHandler handler);
    // A send withheld because its window's input cannot be read asks the
    // user whether to send it there anyway; yes sends the same content once
    // more into the same window, without the read. The question goes
    // through this handler when one is set (tests answer it), else to a box
    // whose Enter answers no (one meant for the chat); answer gets whether
    // the user said yes.
    using QuestionHandler = std::function<void(const QString &text, std::function<void(bool yes)> answer)>;
    static void setQuestionHandler(QuestionHandler handler);

signals:
    void sendCompleted(bool success);
    // A send ended without what it was to do (no Enter, or a part the chat
    // did not take): the reason the tip shows, for the status line too.
    void sendEndedShort(const QString &reason);
    void frequentPhrasesChanged();
    void frequentPhraseSyncFailed(const QString &message);
    void multiScriptHotkeyTriggered(const QString &hotkey, const QList<Script> &scripts, quintptr targetHwnd);

private:
    bool startSend(const Script &script, qint32 key, WindowId target, bool forceAutoSend, int overrideMode,
                   const char *noTargetWarning);
    // The script send under the token into target; false (the lock released)
    // when no sender started.
    bool beginScript(quint64 token, const Script &script, WindowId target, bool forceAutoSend,
                     std::function<bool(WindowId)> again);
    bool startFiles(const QStringList &files, int overrideMode, WindowId target);
    bool beginFiles(quint64 token, const QStringList &files, WindowId target, int overrideMode);
    // Asks whether the send withheld at target (withheld: why) goes there
    // anyway; yes runs again with target.
    void askToSendUnread(WindowId target, const QString &withheld, std::function<bool(WindowId)> again);
    // Runs begin with the target of the send under token: at once, or once a
    // minimised target is back (true then: the send waits, its end comes as
    // sendCompleted). False, with the lock released, when there is none.
    // The resolved attachment the controller sends after the script (empty
    // when there is none or the target's own sender sends it).
    QString attachmentFollowUp(const Script &script, WindowId target) const;
    bool withTarget(quint64 token, WindowId given, const char *noTargetWarning,
                    const std::function<bool(WindowId)> &begin);
    // The target of a send: given, else the resolved one (ready); else a
    // minimised chat window (the docked one or the last one used), asked to
    // restore (restoring); else neither, with a tip that tells the agent why.
    struct TargetChoice
    {
        WindowId ready = 0;
        WindowId restoring = 0;
    };
    TargetChoice chooseTarget(WindowId given, const char *noTargetWarning);
    // Under a window manager a restore is a request the manager carries out
    // in its own time. Looks at the window every kRestorePollMs on the
    // clock's timers until it is back on screen and in front (or back for
    // kRestoreFrontWaitMs since the request; the sender brings it forward
    // then), at most kRestoreWaitMs; then done runs with the window, or with
    // 0 after a tip when it did not come back. Nothing more runs once
    // wanted() answers false or this object is gone.
    void awaitRestored(WindowId window, std::function<bool()> wanted, std::function<void(WindowId)> done);
    struct RestoreWait;
    void pollRestored(const std::shared_ptr<RestoreWait> &wait);
    // How long a restored window may take to come back, how long it may take
    // to come to the front, and how often it is looked at.
    static constexpr int kRestoreWaitMs = 1000;
    static constexpr int kRestoreFrontWaitMs = 200;
    static constexpr int kRestorePollMs = 20;
    void onStrategyFinished(quint64 ticket, bool success);
    void onLockExpired(quint64 token);
    void startAttachment();
    void finishManualSend();
    static WindowId usableWindow(WindowId window);
    void showTip(const QString &text, int durationMs) const;
    // The tip of a send that ended short, and sendEndedShort.
    void tellSendEnd(const QString &text, int durationMs);

    DatabaseManager *m_databaseManager = nullptr;
    CategoryModel m_categoryModel;
    FrequentPhraseModel m_phraseModel;
    ScriptModel m_scriptModel;
    ClipboardManager *m_clipboard = nullptr;
    WindowManager *m_windows = nullptr;
    SendStrategyManager *m_strategy = nullptr;
    ManualSendLock *m_lock = nullptr;
    QPointer<DockManager> m_dockManager;

    QJsonArray m_lastAffectedScripts;
    int m_lastSavedScriptId = 0;
    QString m_lastError;
    QMetaObject::Connection m_syncConnection;

    // The send in progress: its lock token, the strategy's ticket of the step
    // that runs now (the script, or the file), its target and, when an
    // attachment is to follow, the file, its Enter choice and whether the
    // script has been typed and the 500 ms have passed.
    struct ActiveSend
    {
        quint64 token = 0;
        quint64 step = 0;
        WindowId target = 0;
        QString attachment;
        int attachmentEnter = -1;
        bool scriptDone = false;
        bool attachmentDue = false;
        bool attachmentRunning = false;
        // Why the keyboard refused a key batch of this send, told at its end
        // if it fails (a step that waits for the focus may still get through).
        QString keysWithheld;
        std::function<bool(WindowId)> again;  // the step that runs now, into a given window
    };
    ActiveSend m_send;
};
