#pragma once

#include "core/FrequentPhrase.h"
#include "storage/PendingPhraseUploads.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class DatabaseManager;
class SyncService;
class FrequentPhraseSyncHandler;

// One cloud request of the phrase model that has not been answered yet, with
// what is needed to undo its local change.
struct FrequentPhrasePendingChange
{
    enum Kind { PendingAdd = 0, PendingUpdate = 1, PendingDelete = 2, PendingReorder = 3 };

    qint64 requestId = 0;
    int kind = PendingAdd;
    FrequentPhrase before;                // the row before the change (empty for add and reorder)
    FrequentPhrase after;                 // the row as written locally (empty for delete and reorder)
    QList<FrequentPhrase> previousOrder;  // the whole list before a move (reorder only)
    int userId = 0;                       // the account the change was made for
    bool hadMark = false;                 // the phrase was already waiting for the cloud...
    PendingPhraseUploads::Entry previousMark;  // ...with this mark
};

// The frequent phrases of the phrase strip (table frequent_phrases). Every
// write is made locally first and then queued to the cloud through the sync
// service's phrase handler. When the cloud confirms, the server's id, order
// and times are written back; when it fails, the local change is undone and
// frequentPhraseSyncFailed tells what was undone. Without a phrase handler the
// phrases are local only.
//
// GUI thread only.
class FrequentPhraseModel : public QObject
{
    Q_OBJECT

public:
    static constexpr int kMaxPhraseLength = 40;  // Unicode code points

    explicit FrequentPhraseModel(DatabaseManager *databaseManager, QObject *parent = nullptr);
    ~FrequentPhraseModel() override;

    // Changes still waiting for the cloud cannot be answered through another
    // handler: they are undone and reported as failed.
    void setSyncService(SyncService *service);

    QList<FrequentPhrase> getAllFrequentPhrases();
    bool addFrequentPhrase(const QString &text);
    bool updateFrequentPhrase(int id, const QString &text);
    bool deleteFrequentPhrase(int id);
    bool moveFrequentPhraseUp(int id);
    bool moveFrequentPhraseDown(int id);

    QString lastError() const { return m_lastError; }
    bool hasPendingOperations() const;
    bool isPhraseSyncing(int id) const;

    // Control and zero-width characters become blanks, then white space is
    // trimmed and inner runs are reduced to one blank.
    static QString normalizePhraseText(const QString &text);

signals:
    void frequentPhrasesChanged();
    void frequentPhraseSyncFailed(const QString &message);

private:
    bool isDatabaseReady() const;
    int currentUserId() const;
    bool belongsToCurrentUser(const FrequentPhrasePendingChange &change) const;

    // The handler of the current sync service, with the model's connections
    // moved to it when it changed since the last use.
    FrequentPhraseSyncHandler *phraseHandler();
    void bindHandler(FrequentPhraseSyncHandler *handler);
    void abandonPendingChanges();

    void onSaveCompleted(qint64 requestId, int localId, bool success, const FrequentPhrase &phrase,
                         const QString &errorMessage);
    void onReorderCompleted(qint64 requestId, bool success, const QList<FrequentPhrase> &phrases,
                            const QString &errorMessage);
    void onDeleteCompleted(qint64 requestId, int localId, int cloudId, bool success, const QString &errorMessage);

    // Undoes the local change of a failed request; returns the message that
    // tells the user what was undone.
    QString undoChange(const FrequentPhrasePendingChange &change, const QString &reason);
    // Removes the change waiting for requestId into *change; false when none waits.
    bool takePendingChange(qint64 requestId, FrequentPhrasePendingChange *change);
    // Undoes a change the cloud refused and tells the views and the user.
    void undoRefusedChange(const FrequentPhrasePendingChange &change, const QString &errorMessage);
    void releaseInFlight(int phraseId, qint64 requestId);

    bool validatePhraseText(const QString &normalized, int excludeId);
    bool frequentPhraseExists(const QString &content, int excludeId);
    FrequentPhrase getFrequentPhraseById(int id);
    // Runs the row write and then mark (which writes the phrase's pending
    // mark), as one unit; without a cloud, only the write.
    static constexpr int kOrderMark = PendingPhraseUploads::kOrderMark;
    bool writeMarkedPending(const std::function<bool()> &write, const std::function<bool(QSqlDatabase)> &mark);
    // The mark a change of phraseId finds, put back by its undo.
    void rememberMark(FrequentPhrasePendingChange &change, int phraseId);
    void restoreMark(const FrequentPhrasePendingChange &change, int phraseId);
    bool insertPhraseRow(FrequentPhrase &phrase, int *newId);
    bool updatePhraseRow(const FrequentPhrase &phrase);
    bool updatePhraseRows(const QList<FrequentPhrase> &phrases);
    bool restorePhraseRow(const FrequentPhrase &phrase);
    bool deletePhraseRow(int id);
    // Puts back the sort orders of a list read before a move, for the rows
    // that still exist; their texts stay as they are now.
    bool restoreOrder(const QList<FrequentPhrase> &previousOrder);
    int nextSortOrder();
    bool requestCloudSave(const FrequentPhrase &before, const FrequentPhrase &after, int kind,
                          const FrequentPhrasePendingChange &seed = FrequentPhrasePendingChange());
    bool requestCloudReorder(const QList<FrequentPhrase> &phrases, qint64 requestId);
    bool moveFrequentPhrase(int id, int delta);

    DatabaseManager *m_databaseManager = nullptr;
    QPointer<SyncService> m_syncService;
    QPointer<FrequentPhraseSyncHandler> m_boundHandler;
    QString m_lastError;
    qint64 m_requestCounter = 0;
    QHash<qint64, FrequentPhrasePendingChange> m_pendingChanges;
    QHash<int, qint64> m_inFlight;
};
