#pragma once

#include "core/Script.h"
#include "ui/editor/ScriptDialog.h"

#include <QHash>
#include <QJsonArray>
#include <QObject>
#include <QPointer>
#include <QString>

class ScriptController;
class SortManager;

// Saves what the script editor hands over: checks the input, gives it to the
// controller's cloud-first save (the cloud first, the local row after it with
// the server's id and times), tells the editor how it went while the editor
// still exists, turns raw failure texts into short messages, and asks the
// script list by signals to show the new or changed row. It also keeps two
// flags for the list: a sync is running, and script data changed since the
// list last read the store.
//
// One editor save session (from the first save of an opened editor until a
// save succeeds or the editor closes) keeps one client request id for a new
// script, so a save tried again after a time-out in which the cloud did make
// the script finds that script instead of making a second one.
//
// GUI thread only; every signal is meant for direct connections.
class ScriptSyncProcessor : public QObject
{
    Q_OBJECT

public:
    struct ValidationResult
    {
        bool ok = true;
        QString message;
    };

    ScriptSyncProcessor(ScriptController *controller, SortManager *sortManager, QObject *parent = nullptr);
    void setController(ScriptController *controller) { m_controller = controller; }

    void handleScriptSaveWithChanges(ScriptDialog *dialog, const Script &script, int categoryId,
                                     const ScriptDialog::EditChanges &changes);
    // The caller has put the wanted position into the script's sort order.
    void handleScriptSaveWithChangesForInsert(ScriptDialog *dialog, const Script &script, int categoryId,
                                              const ScriptDialog::EditChanges &changes);
    void handleScriptSaveCloudFirst(ScriptDialog *dialog, Script script, int categoryId, bool insertMode,
                                    const QJsonArray &affectedFallback, const ScriptDialog::EditChanges &changes);

    static ValidationResult validateScript(const Script &script);
    // The short message shown for a failure text of the cloud-first save.
    static QString userMessageForError(const QString &error);
    // "save-<ms since the epoch>-<8 lower-case hex digits>".
    static QString newSaveRequestId();

    void prepareScriptForSave(Script &script, int categoryId, bool insertMode);
    void notifyScriptSaved(const Script &script, int categoryId, bool insertMode, int localId,
                           const QJsonArray &affected);
    void handleSyncFailure(const QPointer<ScriptDialog> &dialog, const QString &error);

    bool isSyncing() const { return m_syncing; }
    void setSyncing(bool syncing);
    void markDataUpdated();
    bool hasDataUpdated() const { return m_dataUpdated; }
    void clearDataUpdated() { m_dataUpdated = false; }
    void clearCache();

signals:
    void syncStateChanged(bool isSyncing);
    void dataUpdated();
    void addNewScriptToUIRequested(int categoryId, int scriptId);
    void addNewScriptToUIByCloudIdRequested(int categoryId, int cloudId);
    void addNewScriptToUIRequestedCompat(int categoryId);
    void updateScriptSortOrderInUIRequested(int cloudId, int newSortOrder);
    void updateScriptInUIRequested(int scriptId);
    void delayedReloadRequested(int categoryId);
    void cacheCleared();

private:
    // The client request id of the dialog's save session (a new one when the
    // session starts); a fresh one for a save without dialog.
    QString sessionRequestId(ScriptDialog *dialog);
    void endSession(QObject *dialog);

    ScriptController *m_controller = nullptr;
    SortManager *m_sortManager = nullptr;
    bool m_syncing = false;
    bool m_dataUpdated = false;
    QHash<QObject *, QString> m_sessionRequestIds;
};
